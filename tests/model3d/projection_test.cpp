// Transforms, projection into views, drawing attributes, and the grouping, placement and
// view entities, judged by the records the converter writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "model3d/model3d.h"
#include "tests/model3d/model3d_run.h"
#include "tests/support/entity_stream_builder.h"
#include "tests/support/gfx_decoder.h"

namespace {

using namespace m3dtest;

// Row-major, so the first row picks y and the second picks x: the point (1, 2, 3) becomes (2, 1,
// 3).
constexpr Matrix4 kSwapXY = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Keeps the records in stream order, so an index such as pens[1] means the second one written.
std::vector<DecodedRecord> records_of(const std::vector<DecodedRecord>& records, int code) {
    std::vector<DecodedRecord> out;
    for (const DecodedRecord& r : records) {
        if (r.code == code) {
            out.push_back(r);
        }
    }
    return out;
}

// The 1e-12 margin absorbs rounding, but the order of the segments and their direction still have
// to match. The size check comes first because it leaves this helper on a mismatch, before either
// vector could be indexed past its end.
void expect_segments(const std::vector<Segment>& got, const std::vector<Segment>& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(got[i].x0, expected[i].x0, 1e-12);
        EXPECT_NEAR(got[i].y0, expected[i].y0, 1e-12);
        EXPECT_NEAR(got[i].x1, expected[i].x1, 1e-12);
        EXPECT_NEAR(got[i].y1, expected[i].y1, 1e-12);
    }
}

// The right factor of the product acts first: x = 1 is stretched to 2 and then moved by 10 to 12.
// With a fourth component of 0 the translation column drops out, so the same x ends at 2.
// Normalizing divides by the length of the first three components, 5 for (3, 0, 4), keeps the
// fourth, and leaves a zero vector as it is instead of dividing by 0.
TEST(Matrices, ProductOrderAndVectors) {
    const Matrix4 translate = {1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Matrix4 stretch = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Matrix4 ts;
    multiply_matrix(ts, translate, stretch);
    Vector4 p = {1, 1, 0, 1};
    Vector4 out;
    transform_vector(out, ts, p); // stretched first, then moved
    EXPECT_EQ(out, (Vector4{12, 1, 0, 1}));
    Vector4 direction = {1, 1, 0, 0};
    transform_vector(out, ts, direction);
    EXPECT_EQ(out, (Vector4{2, 1, 0, 0}));
    Vector4 v = {3, 0, 4, 1};
    normalize_vector(v);
    EXPECT_EQ(v, (Vector4{0.6, 0, 0.8, 1}));
    Vector4 zero = {0, 0, 0, 1};
    normalize_vector(zero);
    EXPECT_EQ(zero, (Vector4{0, 0, 0, 1}));
}

// Each case projects one point and lists the nodes expected back: a single node when no views are
// recorded or while inside a Drawing or View, otherwise one node per view in list order. The
// comparisons are exact, which holds because the coordinates and scales are small whole numbers.
TEST(Projection, SingleAndPerViewProjection) {
    struct Case {
        const char* what;
        std::function<void(ConversionContext&, std::vector<ViewRecord>&)> set_up;
        Vector4 point;
        std::vector<PointNode> expected;
    };
    ViewRecord a;
    a.origin[0] = 1;
    ViewRecord b;
    // This view swaps, then scales, then adds its origin: (1, 2, 3) becomes (2, 1, 3), then (4, 2,
    // 6), and at last (9, 8, 6). The origin shifts x and y here, while z is only scaled.
    b.view_matrix = kSwapXY;
    b.scale = 2;
    b.origin[0] = 5;
    b.origin[1] = 6;
    // The scale applies before the origin: (1, 2, 3) doubles to (2, 4, 6) and moves to (12, 14,
    // 6). A direction, with 0 as its fourth component, stops at (2, 4, 6).
    auto scaled = [](ConversionContext& c, std::vector<ViewRecord>&) {
        c.view_scale = 2;
        c.draw_origin[0] = 10;
        c.draw_origin[1] = 10;
    };
    // The views are captured by value, so each call assigns fresh copies. The Drawing and
    // standalone View cases call it too, which shows that a filled list is ignored in those
    // states.
    auto two_views = [a, b](ConversionContext&, std::vector<ViewRecord>& views) { views = {a, b}; };
    // The placement case fixes the order of its steps through the point (1, 1, 0): the entity
    // transform gives x = 2, the scale gives (4, 2), the translation makes y = 7, and the
    // composite swaps to (7, 4). Scaling before the entity transform would give x = 3 instead of 4
    // and so fail.
    const std::vector<Case> cases = {
        {"scale and origin", scaled, {0, 0, 0, 1}, {{10, 10, 0}}},
        {"scale and origin", scaled, {1, 2, 3, 1}, {{12, 14, 6}}},
        {"a direction gets no origin", scaled, {1, 2, 3, 0}, {{2, 4, 6}}},
        {"two views, oldest first", two_views, {1, 2, 3, 1}, {{2, 2, 3}, {9, 8, 6}}},
        {"a direction in two views", two_views, {1, 2, 3, 0}, {{1, 2, 3}, {4, 2, 6}}},
        {"inside a Drawing: its own view",
         [=](ConversionContext& c, std::vector<ViewRecord>& views) {
             two_views(c, views);
             c.in_drawing = 1;
         },
         {1, 2, 3, 1},
         {{1, 2, 3}}},
        {"inside a standalone View: its own view",
         [=](ConversionContext& c, std::vector<ViewRecord>& views) {
             two_views(c, views);
             c.in_view = 1;
             c.view_matrix = kSwapXY;
         },
         {1, 2, 3, 1},
         {{2, 1, 3}}},
        {"placement order: entity transform, scale, translation, composite",
         [](ConversionContext& c, std::vector<ViewRecord>&) {
             c.entity_transform[3] = 1;       // move x by 1
             c.subfigure_scale[0] = 2;        // then stretch x by 2
             c.subfigure_scale[5] = 2;        // and y
             c.subfigure_translation[7] = 5;  // then move y by 5
             c.subfigure_composite = kSwapXY; // then swap
         },
         {1, 1, 0, 1},
         {{7, 4, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PointNodes nodes;
        run_in_converter({}, [&] {
            ConversionContext context;
            // The defaults go in before set_up, so that the fields a case assigns are the ones in
            // force when the point is projected.
            init_3d_context(context);
            c.set_up(context, model3d_state().view_list);
            Vector4 p = c.point;
            nodes = project_point(p, context);
        });
        ASSERT_EQ(nodes.size(), c.expected.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            EXPECT_EQ(nodes[i].x, c.expected[i].x) << i;
            EXPECT_EQ(nodes[i].y, c.expected[i].y) << i;
            EXPECT_EQ(nodes[i].z, c.expected[i].z) << i;
        }
    }
}

// Five points with x from 1 to 5 are drawn as one list. Mode 1 takes them in pairs, a move (8) and
// then a line (9), so the odd fifth point leaves a move on its own; mode 0 makes one move and
// joins the rest by lines. With two views the whole sequence is written for the first view and
// then again for the second.
TEST(Projection, PointListsInEveryView) {
    struct Case {
        int mode;
        int views;
        std::vector<int> codes;
    };
    const std::vector<Case> cases = {
        {1, 0, {8, 9, 8, 9, 8}},
        {0, 0, {8, 9, 9, 9, 9}},
        {1, 2, {8, 9, 8, 9, 8, 8, 9, 8, 9, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.views);
        const ModelRun run = run_in_converter({}, [&] {
            ConversionContext context;
            init_3d_context(context);
            for (int v = 0; v < c.views; ++v) {
                ViewRecord view;
                // The origins 100 and 200 tell the two views apart in the x values read back.
                view.origin[0] = 100 * (v + 1);
                model3d_state().view_list.push_back(view);
            }
            write_gfx_signature();
            PointList list;
            new_point_list(list, {1, 0, 0, 1}, context);
            for (int i = 2; i <= 5; ++i) {
                append_point_list(list, {static_cast<double>(i), 0, 0, 1}, context);
            }
            draw_point_lists(list, c.mode);
            finish_3d_output();
        });
        const auto records = decode_records(run.bytes);
        std::vector<int> codes;
        std::vector<double> xs;
        for (const DecodedRecord& r : records) {
            if (r.code == 8 || r.code == 9) {
                codes.push_back(r.code);
                xs.push_back(r.real(0));
            }
        }
        EXPECT_EQ(codes, c.codes);
        // The first x is point 1 in the first view, 1 + 100, and the last is point 5 in the second
        // view, 5 + 200.
        if (c.views == 2) {
            EXPECT_EQ(xs.front(), 101.0);
            EXPECT_EQ(xs.back(), 205.0);
        }
    }
}

// The cases sit on the edges of ranges, such as 249 and 250 or 255 and 256. Numbers below 0 and
// above 255 give black, except that -1 takes the current definition colour, which is black in a
// fresh run.
TEST(Attributes, ColourNumbers) {
    struct Case {
        std::int32_t number;
        std::uint32_t colour;
    };
    const std::vector<Case> cases = {
        {-2, 0x000000},  {-1, 0x000000},  {0, 0x000000},   {2, 0xFF0000},
        {8, 0xFFFFFF},   {9, 0x000000},   {15, 0xFF0000},  {160, 0x0000FF},
        {219, 0xFF00FF}, {220, 0x000000}, {249, 0x000000}, {250, 0x2A2A2A},
        {254, 0x7F7F7F}, {255, 0xFFFFFF}, {256, 0x000000}, {-2147483647 - 1, 0x000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // Starts at 1, a value no case expects, so a colour left unset fails even where black is
        // expected.
        std::uint32_t colour = 1;
        run_in_converter({}, [&] { colour = map_colour_number(c.number); });
        EXPECT_EQ(colour, c.colour);
    }
    std::uint32_t defined = 0;
    run_in_converter({}, [&] {
        model3d_state().definition_colour = 0xFF7F00;
        defined = map_colour_number(-1);
    });
    EXPECT_EQ(defined, 0xFF7F00u);
}

// The line font picks the pen style: font 3 gives style 5, font 5 gives style 3, and 7 and -1 fall
// back to style 1. A set blank flag gives style 0 although the font is 2. The width is weight /
// graduations * maximum width, taken by magnitude: 3 / 4 * 0.02 = 0.015, also when one of the
// three is negative.
TEST(Attributes, PensFromTheHeader) {
    struct Case {
        const char* what;
        Header header;
        double graduations;
        double max_width;
        unsigned style;
        double width;
    };
    const std::vector<Case> cases = {
        {"font 0", {0, 0, 0, 1, 0, 1, 1}, 1, 0.01, 1, 0.01},
        {"font 2", {0, 0, 0, 1, 2, 1, 1}, 1, 0.01, 2, 0.01},
        {"font 3", {0, 0, 0, 1, 3, 1, 1}, 1, 0.01, 5, 0.01},
        {"font 4", {0, 0, 0, 1, 4, 1, 1}, 1, 0.01, 4, 0.01},
        {"font 5", {0, 0, 0, 1, 5, 1, 1}, 1, 0.01, 3, 0.01},
        {"font 7", {0, 0, 0, 1, 7, 1, 1}, 1, 0.01, 1, 0.01},
        {"font -1", {0, 0, 0, 1, -1, 1, 1}, 1, 0.01, 1, 0.01},
        {"blanked", {0, 0, 1, 1, 2, 1, 1}, 1, 0.01, 0, 0.01},
        {"weight 3 of 4 graduations at 0.02", {0, 0, 0, 1, 1, 3, 1}, 4, 0.02, 1, 0.015},
        {"negative weight", {0, 0, 0, 1, 1, -3, 1}, 4, 0.02, 1, 0.015},
        {"negative maximum", {0, 0, 0, 1, 1, 3, 1}, 4, -0.02, 1, 0.015},
        {"negative graduations", {0, 0, 0, 1, 1, 3, 1}, -4, 0.02, 1, 0.015},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body = global_settings(1, 10, 0, 1, c.graduations, c.max_width) +
                                 line(0, 0, 0, 1, 0, 0, c.header);
        const ModelRun run = convert_model(model_file(body));
        ASSERT_EQ(run.code, 0);
        const auto pens = records_of(decode_records(run.bytes), 3);
        // The settings entity writes a pen of its own ahead of the line's, so the pen under test
        // is the second. The width stands in the record twice, at offsets 5 and 13, and both
        // copies must agree.
        ASSERT_EQ(pens.size(), 2u);
        EXPECT_EQ(pens[1].u16(0), c.style);
        EXPECT_EQ(pens[1].real(5), c.width);
        EXPECT_EQ(pens[1].real(13), c.width);
    }
    // Before any Global Settings: 1.0 graduations and width 0.0, the thinnest line.
    const ModelRun early = convert_model(model_file(line(0, 0, 0, 1, 0, 0, {0, 0, 0, 1, 1, 5, 1})));
    const auto pens = records_of(decode_records(early.bytes), 3);
    // Without a settings entity the line's pen is the only one, and even weight 5 gives width 0
    // because the maximum is 0.
    ASSERT_EQ(pens.size(), 1u);
    EXPECT_EQ(pens[0].real(5), 0.0);
}

// The header keeps its colour and the fill argument stays 1 between the two calls, so the change
// of brush style from 1 to 9 comes from the blank flag alone.
TEST(Attributes, BlankedAreasFillNothing) {
    const ModelRun run = run_in_converter({}, [] {
        write_gfx_signature();
        EntityHeader header;
        header.colour_number = 2;
        set_entity_fill(header, 1);
        header.blank_flag = 1;
        set_entity_fill(header, 1);
        finish_3d_output();
    });
    const auto brushes = records_of(decode_records(run.bytes), 4);
    ASSERT_EQ(brushes.size(), 2u);
    EXPECT_EQ(brushes[0].u16(0), 1u);
    EXPECT_EQ(brushes[0].u24(2), 0xFF0000u);
    EXPECT_EQ(brushes[1].u16(0), 9u);
}

// Values that cannot be used are replaced: an extent loses its sign, an extent of 0 becomes 15, a
// tolerance of 0 becomes 3.81e-6, and a scale of 0 or below and graduations of 0 become 1. In the
// last case six empty parameters follow a line whose values 7, 7, 0.5, 2, 0, 0 are still in the
// buffer, so the settings take extent 7, tolerance 0.5 and scale 2, and the graduations of 0 turn
// into 1.
TEST(Attributes, GlobalSettings) {
    struct Case {
        const char* what;
        std::string body;
        double extent;
        double tolerance;
        double view_scale;
        double graduations;
        double max_width;
    };
    const std::vector<Case> cases = {
        {"as given", global_settings(1, 8, 0.001, 2, 4, 0.02), 8, 0.001, 2, 4, 0.02},
        {"negative extent", global_settings(1, -8, 0, 1, 1, 0), 8, 3.81e-6, 1, 1, 0},
        {"zero extent, tolerance and graduations", global_settings(1, 0, 0, 0, 0, 0.5), 15, 3.81e-6,
         1, 1, 0.5},
        {"negative model scale", global_settings(1, 5, 0, -2, 1, 0), 5, 3.81e-6, 1, 1, 0},
        {"empty parameters keep the buffer",
         line(7, 7, 0.5, 2, 0, 0) +
             entity_without_header(1000, {Value::text(""), Value::text(""), Value::text(""),
                                          Value::text(""), Value::text(""), Value::text("")}),
         7, 0.5, 2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the run so that its fields can be compared afterwards; convert_model
        // gives no access to the context it works with.
        ConversionContext seen;
        double tolerance = 0;
        const std::vector<std::uint8_t> file = model_file(c.body, false);
        // convert_entity_list is called directly here, so the 49 preamble bytes that convert_model
        // would drop have to be dropped by hand.
        const std::vector<std::uint8_t> stream(file.begin() + 49, file.end());
        const ModelRun run = run_in_converter(stream, [&] {
            init_3d_context(seen);
            write_gfx_signature();
            convert_entity_list(seen);
            // Read inside the body, since model_tolerance takes no context and has to be asked
            // while this run's state is in place.
            tolerance = model_tolerance();
            finish_3d_output();
        });
        ASSERT_EQ(run.code, 0);
        EXPECT_EQ(seen.extent, c.extent);
        EXPECT_EQ(tolerance, c.tolerance);
        EXPECT_EQ(seen.view_scale, c.view_scale);
        EXPECT_EQ(seen.weight_graduations, c.graduations);
        EXPECT_EQ(seen.max_line_width, c.max_width);
        const auto records = decode_records(run.bytes);
        // Guards the index below. The second record is the same in every case: no setting, valid
        // or replaced, changes its 999, 1 or 1.0.
        ASSERT_GE(records.size(), 2u);
        ASSERT_EQ(records[1].code, 1);
        EXPECT_EQ(records[1].u16(0), 999u);
        EXPECT_EQ(records[1].u16(2), 1u);
        EXPECT_EQ(records[1].real(4), 1.0);
    }
}

// The segments are listed in the order the converter writes them, start point first, because they
// are compared by position.
struct Scene {
    const char* what;
    std::string body;
    std::vector<Segment> segments;
};

// A failed ASSERT_EQ returns from this function, so a run that ends with a nonzero code leaves the
// later scenes untried. A mismatch in expect_segments leaves only that helper, and the next scene
// still runs.
void check_scenes(const std::vector<Scene>& scenes) {
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.what);
        const ModelRun run = convert_model(model_file(s.body));
        ASSERT_EQ(run.code, 0);
        expect_segments(drawn_segments(decode_records(run.bytes)), s.segments);
    }
}

// The order of the pieces matters: the matrix acts on the 410 entity behind it, the 4040 entity
// gives that view its origin, and the final '>' ends the view's member list. The orientation is
// three rows of four numbers, the fourth in each row being a translation.
std::string view_in_drawing(std::initializer_list<double> orientation, double scale, double x,
                            double y) {
    return matrix(orientation) + entity(410, Header{}, {scale}) + entity(4040, Header{}, {x, y}) +
           ">";
}

TEST(GroupsAndViews, Scenes) {
    // The line from (1, 0) to (1, 1) lies off the origin and is not symmetric in x and y, so a
    // move, a stretch in x or a swap each gives different coordinates.
    const std::string l = line(1, 0, 0, 1, 1, 0);
    // The first view moves by (10, 0). The second swaps, doubles and moves by (0, 20), so (1, 0)
    // becomes (0, 22) and (1, 1) becomes (2, 22). The line in the 2000 group is the annotation and
    // keeps its own coordinates, untouched by either view.
    const std::string drawing =
        entity(404, Header{}, {},
               view_in_drawing({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 1, 10, 0) +
                   view_in_drawing({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}, 2, 0, 20) +
                   entity_without_header(2000, {}, line(0, 0, 0, 0, 1, 0)));
    // The '>' closes the View's own list, and the line behind it is the one entity drawn through
    // the View: (1, 0) swaps to (0, 1), triples to (0, 3) and moves to (1, 4). A further line is
    // back at the model scale of 2 and runs from (2, 0) to (2, 2).
    const std::string standalone = matrix({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}) +
                                   entity(410, Header{}, {3}) + entity(4040, Header{}, {1, 1}) +
                                   ">" + l;
    // In the matrix chain x = 1 is stretched to 2 and then moved to 12, while the second line
    // stays at 1 because the chain covers one entity. Nested instances also work from the inside:
    // (1, 1) times 2 plus (1, 0) is (3, 2), and that times 3 plus (0, 5) is (9, 11). The last
    // parameter of a Plane tells whether a bounding curve follows; with 1 the curve shares the
    // Plane's matrix and lands at x = 11.
    const std::vector<Scene> scenes = {
        {"a matrix chain acts innermost first",
         matrix({1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0}) +
             matrix({2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}) + l + l,
         {{12, 0, 12, 1}, {1, 0, 1, 1}}},
        {"a matrix followed by '>' transforms nothing and takes the '>'",
         matrix({1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0}) + ">" + l,
         {{1, 0, 1, 1}}},
        {"nested subfigure instances",
         entity(408, Header{}, {0, 5, 0, 3}) + entity(408, Header{}, {1, 0, 0, 2}) +
             line(1, 1, 0, 0, 0, 0) + ">>",
         {{9, 11, 3, 5}}},
        {"a Drawing with two views: geometry after it twice, annotation inside once",
         drawing + l,
         {{0, 0, 0, 1}, {11, 0, 11, 1}, {0, 22, 2, 22}}},
        {"a standalone View draws one entity through it, then restores the model view",
         global_settings(1, 10, 0, 2, 1, 0) + standalone + l,
         {{1, 4, 4, 4}, {2, 0, 2, 2}}},
        {"a Plane without a bounding curve takes nothing behind it",
         entity(108, Header{}, {0, 0, 1, 0, 0}) + l,
         {{1, 0, 1, 1}}},
        {"a Plane's bounding curve follows it",
         matrix({1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0}) + entity(108, Header{}, {0, 0, 1, 0, 1}) + l,
         {{11, 0, 11, 1}}},
        {"a point's cross",
         entity(116, Header{}, {2, 3, 0}),
         {{2.0625, 3, 1.9375, 3}, {2, 3.0625, 2, 2.9375}}},
    };
    check_scenes(scenes);
}

TEST(GroupsAndViews, ViewsRecordedInADrawing) {
    // The third view puts z in the place of y. The line lies at z = 0, so there it turns flat and
    // runs from (30, 30) to (31, 30).
    const std::string drawing =
        entity(404, Header{}, {},
               view_in_drawing({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 1, 10, 0) +
                   view_in_drawing({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}, 2, 0, 20) +
                   view_in_drawing({1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0}, 1, 30, 30));
    const ModelRun run = convert_model(model_file(drawing + line(0, 0, 0, 1, 1, 0)));
    ASSERT_EQ(run.code, 0);
    ASSERT_EQ(run.views.size(), 0u); // freed at the end
    const auto records = decode_records(run.bytes);
    // One pen, then a move and a line per view, oldest view first.
    EXPECT_EQ(record_codes(records), (std::vector<int>{31, 1, 3, 8, 9, 8, 9, 8, 9, 0xFFFF}));
    expect_segments(drawn_segments(records), {{10, 0, 11, 1}, {0, 20, 2, 22}, {30, 30, 31, 30}});
}

// Codes 26 and 27 open and close a composite, even one without members. The pen comes from the
// members and not from the composite, so the empty one has no code 3 and the full one has a pen
// ahead of each line.
TEST(GroupsAndViews, CompositeCurvesBracketTheirMembers) {
    const ModelRun empty = convert_model(model_file(entity(102, Header{}, {0}) + ">"));
    EXPECT_EQ(record_codes(decode_records(empty.bytes)), (std::vector<int>{31, 1, 26, 27, 0xFFFF}));
    const ModelRun full = convert_model(model_file(
        entity(102, Header{}, {2}) + line(0, 0, 0, 1, 0, 0) + line(1, 0, 0, 1, 1, 0) + ">"));
    EXPECT_EQ(record_codes(decode_records(full.bytes)),
              (std::vector<int>{31, 1, 26, 3, 8, 9, 3, 8, 9, 27, 0xFFFF}));
}

// After the first parameter come the centre, the start and the end as x, y pairs. A start on the
// centre makes the radius 0, so no arc is written after the pen and brush. The end (1, 0.000001)
// must be replaced by the start (1, 0), because the 1e-12 margin would reject the value as given.
TEST(CircularArcs, RadiusZeroAndNearlyClosedArcs) {
    struct Case {
        const char* what;
        std::string body;
        std::vector<int> codes_before_geometry; // the records up to the conic arc
        std::vector<double> ends;               // the conic arc's start and end
    };
    const std::vector<Case> cases = {
        {"start on the centre: pen and brush only",
         entity(100, Header{}, {0, 1, 1, 1, 1, 2, 2}),
         {31, 1, 3, 4, 0xFFFF},
         {}},
        {"an end a hair from the start closes the circle",
         entity(100, Header{}, {0, 0, 0, 1, 0, 1, 0.000001}),
         {31, 1, 3, 4, 45},
         {1, 0, 1, 0}},
        {"a quarter",
         entity(100, Header{}, {0, 0, 0, 1, 0, 0, 1}),
         {31, 1, 3, 4, 45},
         {1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ModelRun run = convert_model(model_file(c.body));
        ASSERT_EQ(run.code, 0);
        const auto records = decode_records(run.bytes);
        const auto codes = record_codes(records);
        // Guards the iterator range built below. Just the leading codes are compared, since more
        // records follow the conic arc.
        ASSERT_GE(codes.size(), c.codes_before_geometry.size());
        EXPECT_EQ(
            std::vector<int>(codes.begin(),
                             codes.begin() + static_cast<long>(c.codes_before_geometry.size())),
            c.codes_before_geometry);
        // An arc is an outline, so its brush has style 9, the one that blanked areas get. A
        // missing brush makes at(0) throw instead of reading past the end.
        EXPECT_EQ(records_of(records, 4).at(0).u16(0), 9u);
        // The arc has to appear as one conic record and not as a chain of short lines.
        EXPECT_TRUE(drawn_segments(records).empty());
        const auto arcs = records_of(records, 45);
        ASSERT_EQ(arcs.size(), c.ends.empty() ? 0u : 1u);
        if (!arcs.empty()) {
            // The unit circle about the origin, in an unscaled view.
            const std::vector<double> reals = arcs[0].reals();
            ASSERT_EQ(reals.size(), 10u);
            // The first six reals are the coefficients of x², xy, y², x, y and the constant, here
            // x² + y² - 1 = 0. The remaining four are the start and end points.
            const double circle[6] = {1, 0, 1, 0, 0, -1};
            for (int i = 0; i < 6; ++i) {
                EXPECT_NEAR(reals[i], circle[i], 1e-12) << i;
            }
            for (int i = 0; i < 4; ++i) {
                EXPECT_NEAR(reals[6 + i], c.ends[i], 1e-12) << i;
            }
        }
    }
}

} // namespace
