// The ellipse, arc and pie converters, seen by a client that takes Bezier chains and
// moves but no elliptic records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "graphics/converters.h"
#include "graphics/format.h"
#include "graphics/reader.h"
#include "graphics/record_stream.h"
#include "shell/data_segment.h"
#include "tests/support/graphics_builder.h"
#include "tests/support/recording_client.h"

namespace {

using gfxtest::RecordBody;

// Coordinates are kept in long long, so expected values and points read from a record compare
// without narrowing. The defaulted equality is what lets EXPECT_EQ compare whole vectors of
// points.
struct Pt {
    long long x;
    long long y;
    bool operator==(const Pt&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as Pt for failures to show coordinates.
void PrintTo(const Pt& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}

struct RealPt {
    double x;
    double y;
    bool operator==(const RealPt&) const = default;
};

// std::to_string writes fixed notation, so a coordinate such as 2052155173 prints in full;
// streaming the double directly would cut it to six significant digits.
void PrintTo(const RealPt& p, std::ostream* os) {
    *os << "(" << std::to_string(p.x) << ", " << std::to_string(p.y) << ")";
}

std::string describe(const std::vector<Pt>& points) {
    std::string text;
    for (const Pt& p : points) {
        text += "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") ";
    }
    return text;
}

// Takes the integer halves of the points, which suits the integer pictures. Tests of real pictures
// read real_x and real_y from raw_points themselves.
std::vector<Pt> file_points(const gfxtest::RecordedRecord& record) {
    std::vector<Pt> points;
    for (const GraphicsPoint& p : record.raw_points) {
        points.push_back({p.int_x, p.int_y});
    }
    return points;
}

// Builds the body from the fields in the order given, centre, radii, then start and end where the
// record has them. A short list gives a truncated record. The extra bytes follow the last field,
// so a converter that stops at its fields without skipping the rest would leave them to be read as
// the next record.
RecordBody elliptic_body(int number_format, std::vector<Pt> points, int extra_bytes = 0) {
    RecordBody body(number_format);
    for (const Pt& p : points) {
        body.point(static_cast<double>(p.x), static_cast<double>(p.y));
    }
    for (int i = 0; i < extra_bytes; ++i) {
        body.u8(0xEE);
    }
    return body;
}

// The record, then a move to (7, 9) that must arrive intact after it.
gfxtest::ReaderRun run_record(int code, const RecordBody& body) {
    const gfxtest::Bytes file =
        gfxtest::minimal_file({{code, body}, {gr_move_to, RecordBody().point(7, 9)}});
    // The elliptic codes are absent from the client's list, so the record can reach it only as a
    // chain.
    return gfxtest::run_recording_reader(file, {gr_bezier_chain, gr_move_to});
}

// Three quadrants of a circle of radius 50 about (100, 100), from (150, 100) through (100, 50) and
// (50, 100) to (100, 150). Each quadrant is one cubic sharing its end with the next, so there are
// 1 + 3 * 3 = 10 points. Control points lie 50 * 1281 / 2320 = 27.6, rounded to 28, from the axis:
// hence 72 and 128.
const std::vector<Pt> kArcOverAxes = {{150, 100}, {150, 72}, {128, 50}, {100, 50}, {72, 50},
                                      {50, 72},   {50, 100}, {50, 128}, {72, 150}, {100, 150}};

// Four quadrants give 1 + 4 * 3 = 13 points, the last equal to the first. With radii 50 and 30 the
// control offsets are 28 and 17, hence 72 and 128 in x, 83 and 117 in y. The ring runs from (100,
// 70) to (150, 100), the opposite way round from kArcOverAxes.
const std::vector<Pt> kEllipse = {{100, 70},  {128, 70},  {150, 83}, {150, 100}, {150, 117},
                                  {128, 130}, {100, 130}, {72, 130}, {50, 117},  {50, 100},
                                  {50, 83},   {72, 70},   {100, 70}};

struct ConverterCase {
    const char* name;
    int code;
    std::vector<Pt> fields; // centre, radii[, start, end]
    // Filler after the fields; the expected chain must be the same as without it.
    int extra_bytes;
    std::vector<Pt> chain; // empty: nothing is drawn
};

std::vector<ConverterCase> converter_cases() {
    // A pie is one closed chain: a straight side from the arc's end to the centre, another from
    // the centre to the arc's start, then the arc. A straight side is a cubic whose control points
    // coincide with its ends, which is why points repeat.
    std::vector<Pt> pie = {{100, 150}, {100, 150}, {100, 100}, {100, 100},
                           {100, 100}, {150, 100}, {150, 100}};
    // The arc's first point is left out because (150, 100) already ends the second side. That
    // gives 7 + 9 = 16 points, or five cubics.
    pie.insert(pie.end(), kArcOverAxes.begin() + 1, kArcOverAxes.end());
    // Start and end fix only a direction from the centre and are projected onto the ellipse. So
    // (200, 100), 100 units out, becomes (150, 100), and (65, 135), about 49.5 units out, moves by
    // less than half a unit and rounds back to itself. An arc is split at each axis point it
    // crosses: (65, 135) to (135, 135) passes (100, 150) and takes two cubics, while an arc within
    // one quadrant takes one. Cases with no usable geometry expect an empty chain.
    return {
        {"ellipse", gr_ellipse, {{100, 100}, {50, 30}}, 0, kEllipse},
        {"ellipse with a longer body", gr_ellipse, {{100, 100}, {50, 30}}, 4, kEllipse},
        // Negative radii: the same ellipse, its points mirrored.
        {"ellipse with negative radii",
         gr_ellipse,
         {{100, 100}, {-50, -30}},
         0,
         {{100, 130},
          {72, 130},
          {50, 117},
          {50, 100},
          {50, 83},
          {72, 70},
          {100, 70},
          {128, 70},
          {150, 83},
          {150, 100},
          {150, 117},
          {128, 130},
          {100, 130}}},
        // A flat ellipse is drawn as its flat outline.
        {"ellipse with a zero radius",
         gr_ellipse,
         {{100, 100}, {0, 30}},
         0,
         {{100, 70},
          {100, 70},
          {100, 83},
          {100, 100},
          {100, 117},
          {100, 130},
          {100, 130},
          {100, 130},
          {100, 117},
          {100, 100},
          {100, 83},
          {100, 70},
          {100, 70}}},
        {"arc over axis points",
         gr_elliptic_arc,
         {{100, 100}, {50, 50}, {150, 100}, {100, 150}},
         0,
         kArcOverAxes},
        {"alternative arc",
         gr_elliptic_arc_alt,
         {{100, 100}, {50, 50}, {150, 100}, {100, 150}},
         0,
         kArcOverAxes},
        {"arc with points projected onto the ellipse",
         gr_elliptic_arc,
         {{100, 100}, {50, 50}, {200, 100}, {100, 200}},
         0,
         kArcOverAxes},
        {"arc with a longer body",
         gr_elliptic_arc,
         {{100, 100}, {50, 50}, {150, 100}, {100, 150}},
         4,
         kArcOverAxes},
        {"pie", gr_elliptic_pie, {{100, 100}, {50, 50}, {150, 100}, {100, 150}}, 0, pie},
        {"arc inside two quadrants",
         gr_elliptic_arc,
         {{100, 100}, {50, 50}, {65, 135}, {135, 135}},
         0,
         {{65, 135}, {74, 145}, {86, 150}, {100, 150}, {113, 150}, {125, 145}, {135, 135}}},
        {"arc inside one quadrant",
         gr_elliptic_arc,
         {{100, 100}, {50, 50}, {130, 140}, {140, 130}},
         0,
         {{130, 140}, {133, 137}, {137, 133}, {140, 130}}},
        {"arc inside one quadrant, reversed",
         gr_elliptic_arc,
         {{100, 100}, {50, 50}, {140, 130}, {130, 140}},
         0,
         {{140, 130}, {137, 133}, {133, 137}, {130, 140}}},
        // Two points that project to one x: their tangents are parallel, the chord is drawn.
        {"arc between points with parallel tangents",
         gr_elliptic_arc,
         {{100, 100}, {50, 50}, {149, 108}, {149, 109}},
         0,
         {{149, 108}, {149, 109}, {149, 109}, {149, 109}}},
        // Equal start and end: the whole ellipse from that point round to it.
        {"arc with equal ends on an axis point",
         gr_elliptic_arc,
         {{100, 100}, {50, 50}, {150, 100}, {150, 100}},
         0,
         {{150, 100},
          {150, 72},
          {128, 50},
          {100, 50},
          {72, 50},
          {50, 72},
          {50, 100},
          {50, 128},
          {72, 150},
          {100, 150},
          {128, 150},
          {150, 128},
          {150, 100}}},
        {"arc with a zero radius",
         gr_elliptic_arc,
         {{100, 100}, {0, 50}, {150, 100}, {100, 150}},
         0,
         {}},
        {"pie with a zero radius",
         gr_elliptic_pie,
         {{100, 100}, {50, 0}, {150, 100}, {100, 150}},
         0,
         {}},
        {"arc starting at the centre",
         gr_elliptic_arc,
         {{100, 100}, {50, 50}, {100, 100}, {100, 150}},
         0,
         {}},
        {"arc ending at the centre",
         gr_elliptic_arc,
         {{100, 100}, {50, 50}, {150, 100}, {100, 100}},
         0,
         {}},
        {"arc too short for its end point",
         gr_elliptic_arc,
         {{100, 100}, {50, 50}, {150, 100}},
         0,
         {}},
    };
}

TEST(EllipticConverters, RecordsBecomeTheChainsTheirFieldsDescribe) {
    for (const ConverterCase& c : converter_cases()) {
        SCOPED_TRACE(c.name);
        const gfxtest::ReaderRun run =
            run_record(c.code, elliptic_body(0, c.fields, c.extra_bytes));
        ASSERT_EQ(run.exit_code, 0);
        const auto chains = run.records_of(gr_bezier_chain);
        // Drawing nothing is not an error: the exit code is still 0 and the move below still has
        // to arrive.
        if (c.chain.empty()) {
            EXPECT_TRUE(chains.empty());
        } else {
            ASSERT_EQ(chains.size(), 1u);
            // A two-byte point count, then four bytes for each point: 10 points make a length of
            // 42.
            EXPECT_EQ(chains[0].length, static_cast<std::int64_t>(4 * c.chain.size() + 2));
            EXPECT_EQ(file_points(chains[0]), c.chain) << describe(file_points(chains[0]));
            // The converter worked on integers and gave the client its real_output back.
            EXPECT_EQ(chains[0].state.real_output, 1);
        }
        // The record was read exactly to its end: the next one arrives intact.
        const auto moves = run.records_of(gr_move_to);
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_EQ(file_points(moves[0]), (std::vector<Pt>{{7, 9}}));
    }
}

// The whole ellipse from a point inside a quadrant: it leaves the point, runs round
// every quadrant and comes back to it, on the ellipse.
TEST(EllipticConverters, EqualEndsInsideAQuadrantGiveTheWholeEllipse) {
    // The offset (40, 30) has length exactly 50, so the point is already on the circle and
    // projection leaves it where it is.
    const gfxtest::ReaderRun run = run_record(
        gr_elliptic_arc, elliptic_body(0, {{100, 100}, {50, 50}, {140, 130}, {140, 130}}));
    ASSERT_EQ(run.exit_code, 0);
    const auto chains = run.records_of(gr_bezier_chain);
    ASSERT_EQ(chains.size(), 1u);
    const std::vector<Pt> points = file_points(chains[0]);
    // Five cubics, 1 + 5 * 3 points: from the start to the nearest axis point, three full
    // quadrants, and the remainder of the first quadrant back to the start.
    ASSERT_EQ(points.size(), 16u) << describe(points);
    EXPECT_EQ(points.front(), (Pt{140, 130}));
    EXPECT_EQ(points.back(), (Pt{140, 130}));
    bool seen_axis[4] = {false, false, false, false};
    // Every third point lies on the curve. The two between are control points, which sit off the
    // ellipse and would fail the radius check.
    for (std::size_t i = 0; i < points.size(); i += 3) {
        const double r = std::hypot(points[i].x - 100.0, points[i].y - 100.0);
        // One unit of slack covers the rounding of both coordinates to integers.
        EXPECT_NEAR(r, 50.0, 1.0) << describe(points);
        const Pt axes[4] = {{100, 50}, {150, 100}, {100, 150}, {50, 100}};
        for (int a = 0; a < 4; ++a) {
            // Axis points must be hit exactly, without tolerance, since the cubics join there.
            seen_axis[a] = seen_axis[a] || points[i] == axes[a];
        }
    }
    for (bool seen : seen_axis) {
        EXPECT_TRUE(seen) << describe(points);
    }
}

// In a real_64 picture the integer halves of points can sit at the 32-bit limits; the
// construction neither overflows nor fails.
TEST(EllipticConverters, HugeRealPicturesNeitherOverflowNorFail) {
    for (int code : {gr_ellipse, gr_elliptic_arc, gr_elliptic_pie}) {
        SCOPED_TRACE(code);
        gfxtest::GraphicsBuilder file;
        file.signature().picture_header_long(1, 72.0, 0, 0, 500, 300);
        RecordBody body = file.body();
        // Centre plus radius is 2.0e9 + 2.1e9 = 4.1e9 in x, and centre minus radius is -4.1e9 in
        // y, both well past the 32-bit range although each field alone fits it.
        body.point(2.0e9, -2.0e9).point(2.1e9, 2.1e9);
        // An ellipse record ends after centre and radii; arc and pie also carry start and end.
        // Here the start's x, 4.0e9, is itself beyond 32 bits.
        if (code != gr_ellipse) {
            body.point(4.0e9, -1.0e9).point(-1.0e9, 1.0e9);
        }
        file.record(code, body).record(gr_move_to, file.body().point(7, 9)).end();
        const gfxtest::ReaderRun run =
            gfxtest::run_recording_reader(file.bytes(), {gr_bezier_chain, gr_move_to});
        ASSERT_EQ(run.exit_code, 0);
        // Exactly one chain must come out, and the move after it shows that the stream is still in
        // step. The chain's coordinates are not compared here.
        ASSERT_EQ(run.records_of(gr_bezier_chain).size(), 1u);
        ASSERT_EQ(run.records_of(gr_move_to).size(), 1u);
        EXPECT_EQ(run.records_of(gr_move_to)[0].raw_points[0].real_x, 7.0);
    }
}

// A real_64 picture gets its chain in reals too, the record sized by 16-byte points, and
// the fractions of the record's points are kept: the chain runs from the start point
// projected onto the ellipse to the projected end point.
TEST(EllipticConverters, RealPicturesGetChainsOfRealPoints) {
    gfxtest::GraphicsBuilder file;
    file.signature().picture_header_long(1, 72.0, 0, 0, 500, 300);
    // Start and end lie straight along the axes from the centre, so their projections are simple
    // sums: 100.7 + 50.9 = 151.6 in x for the start, and 100.2 + 50.5 = 150.7 in y for the end.
    file.record(gr_elliptic_arc, file.body()
                                     .point(100.7, 100.2)
                                     .point(50.9, 50.5)
                                     .point(150.6, 100.2)
                                     .point(100.7, 150.8))
        .end();
    const gfxtest::ReaderRun run = gfxtest::run_recording_reader(file.bytes(), {gr_bezier_chain});
    ASSERT_EQ(run.exit_code, 0);
    const auto chains = run.records_of(gr_bezier_chain);
    ASSERT_EQ(chains.size(), 1u);
    const std::vector<GraphicsPoint>& points = chains[0].raw_points;
    ASSERT_EQ(points.size(), kArcOverAxes.size());
    // Two doubles for each point plus the two-byte count: 16 * 10 + 2 = 162.
    EXPECT_EQ(chains[0].length, static_cast<std::int64_t>(16 * points.size() + 2));
    constexpr double kStep = 1.0 / 65536;
    EXPECT_NEAR(points.front().real_x, 151.6, kStep);
    EXPECT_NEAR(points.front().real_y, 100.2, kStep);
    EXPECT_NEAR(points[1].real_x, 151.6, kStep);
    // The first control point lies 1281/2320, about 0.552, of the vertical radius from the start:
    // 50.5 * 1281 / 2320 = 27.884, so y is about 72.316. This derived value is allowed twice the
    // tolerance.
    EXPECT_NEAR(points[1].real_y, 100.2 - 50.5 * 1281 / 2320, 2 * kStep);
    EXPECT_NEAR(points.back().real_x, 100.7, kStep);
    EXPECT_NEAR(points.back().real_y, 150.7, kStep);
}

// An ellipse whose box reaches past the 32-bit limits in a real_64 picture (its start and
// end, inside them, are projected onto it): the chain's points keep their whole values
// instead of stopping at the limit.
TEST(EllipticConverters, RealPicturesKeepChainsBeyondThe32BitLimits) {
    constexpr double c = 1.5e9;
    constexpr double r = 1.0e9;
    // The box spans 5e8 to 2.5e9, and 2.5e9 exceeds the signed 32-bit maximum of 2147483647.
    // Control points lie 552155173 from the centre, which is 1e9 * 1281 / 2320 = 552155172.4 taken
    // up to a whole unit: 947844827 on one side and 2052155173 on the other.
    const std::vector<RealPt> arc = {{2.5e9, c}, {2.5e9, 947844827}, {2052155173, 5e8},
                                     {c, 5e8},   {947844827, 5e8},   {5e8, 947844827},
                                     {5e8, c},   {5e8, 2052155173},  {947844827, 2.5e9},
                                     {c, 2.5e9}};
    // The sides stop one point short here, so the whole arc is appended, its first point closing
    // the second side. The layout matches the pie in converter_cases.
    std::vector<RealPt> pie = {{c, 2.5e9}, {c, 2.5e9}, {c, c}, {c, c}, {c, c}, {2.5e9, c}};
    pie.insert(pie.end(), arc.begin(), arc.end());
    for (const auto& [code, expected] :
         {std::pair{gr_elliptic_arc, arc}, std::pair{gr_elliptic_pie, pie}}) {
        SCOPED_TRACE(code);
        gfxtest::GraphicsBuilder file;
        file.signature().picture_header_long(1, 72.0, 0, 0, 500, 300);
        // Start and end are half a radius from the centre, so their largest coordinate is 2.0e9,
        // within 32 bits. Only projection carries them out to 2.5e9.
        file.record(code,
                    file.body().point(c, c).point(r, r).point(c + r / 2, c).point(c, c + r / 2))
            .end();
        const gfxtest::ReaderRun run =
            gfxtest::run_recording_reader(file.bytes(), {gr_bezier_chain});
        ASSERT_EQ(run.exit_code, 0);
        const auto chains = run.records_of(gr_bezier_chain);
        ASSERT_EQ(chains.size(), 1u);
        std::vector<RealPt> points;
        for (const GraphicsPoint& p : chains[0].raw_points) {
            points.push_back({p.real_x, p.real_y});
        }
        // Exact comparison of doubles works because the expected values are whole numbers far
        // below 2^53, so each is represented exactly.
        EXPECT_EQ(points, expected);
    }
}

// What a cubic chain leaves between its points, against the ellipse through them.
double worst_radial_error(const std::vector<Pt>& chain, double cx, double cy, double rx,
                          double ry) {
    double worst = 0;
    // Neighbouring cubics share a point, so the start advances by three while four points are
    // read: 13 points give starts 0, 3, 6 and 9. A chain of fewer than four points would return 0,
    // so callers check the size first.
    for (std::size_t s = 0; s + 3 < chain.size(); s += 3) {
        for (int k = 0; k <= 90; ++k) {
            const double t = k / 90.0;
            const double u = 1 - t;
            // The Bernstein weights of a cubic; they sum to 1 for any t.
            const double b[4] = {u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t};
            double x = 0;
            double y = 0;
            for (int i = 0; i < 4; ++i) {
                x += b[i] * static_cast<double>(chain[s + i].x);
                y += b[i] * static_cast<double>(chain[s + i].y);
            }
            // The point's distance from the centre relative to the ellipse's along the
            // same direction.
            const double relative = std::hypot((x - cx) / rx, (y - cy) / ry);
            // Scaling by the radii turns the ellipse into a unit circle, so a distance of 1 is a
            // perfect fit. The absolute value counts bulges and dents alike.
            worst = std::max(worst, std::fabs(relative - 1));
        }
    }
    return worst;
}

TEST(EllipticConverters, EllipseChainsStayWithinATenthOfAPercent) {
    // With the centre at 16000 the widest box runs from 1000 to 31000, inside signed 16-bit
    // coordinates. Large radii keep rounding from dominating: one unit against the smallest
    // radius, 1500, is under 0.07 percent.
    const Pt radii[] = {{15000, 9000}, {9000, 15000}, {12000, 12000}, {2000, 1500}};
    for (const Pt& r : radii) {
        SCOPED_TRACE(describe({r}));
        const gfxtest::ReaderRun run =
            run_record(gr_ellipse, elliptic_body(0, {{16000, 16000}, r}));
        ASSERT_EQ(run.exit_code, 0);
        const auto chains = run.records_of(gr_bezier_chain);
        ASSERT_EQ(chains.size(), 1u);
        const std::vector<Pt> points = file_points(chains[0]);
        ASSERT_EQ(points.size(), 13u);
        EXPECT_LT(worst_radial_error(points, 16000, 16000, static_cast<double>(r.x),
                                     static_cast<double>(r.y)),
                  0.001);
    }
}

// The emit routine the PDF writer calls itself: order 1 keeps the ring order, 0 reverses.
std::vector<Pt> emitted_chain(int code, int order, int real_output) {
    // The segment is declared before the scope that refers to it, so the scope is destroyed first.
    DataSegment fresh;
    DsScope scope(fresh);
    // The callback yields nothing but -1, so the record read back below is the one the emit call
    // produced.
    open_record_stream([] { return -1; });
    reader_state().real_output = real_output;
    // The corners give the box of a circle of radius 50 about (100, 100).
    GraphicsPoint corner0;
    corner0.int_x = 50;
    corner0.int_y = 50;
    GraphicsPoint corner1;
    corner1.int_x = 150;
    corner1.int_y = 150;
    GraphicsPoint end;
    end.int_x = 135;
    end.int_y = 135;
    GraphicsPoint start;
    start.int_x = 65;
    start.int_y = 135;
    // The end point is passed before the start point; swapping them would select the other part of
    // the ring.
    emit_elliptic_arc_curves(code, corner0, corner1, end, start, order);
    commit_reread_records();
    // The caller's real_output must survive the call, whether it was 0 or 1. The chain is read as
    // 16-bit integers in both cases.
    EXPECT_EQ(reader_state().real_output, real_output);
    EXPECT_EQ(read_record_code(), gr_bezier_chain);
    // The reads must follow the record's layout: code, length, point count, then x before y for
    // each point.
    const std::int32_t length = read_record_length();
    const auto count = static_cast<int>(read_record_u16());
    EXPECT_EQ(length, 4 * count + 2);
    std::vector<Pt> points;
    for (int i = 0; i < count; ++i) {
        const long long x = read_record_s16();
        points.push_back({x, read_record_s16()});
    }
    close_record_stream();
    return points;
}

TEST(EllipticConverters, EmitOrderChoosesTheDirectionOfTheChain) {
    // The same points as the table's arc inside two quadrants, so order 0 matches the direction
    // the arc converter gives its client.
    const std::vector<Pt> reversed = {{65, 135},  {74, 145},  {86, 150}, {100, 150},
                                      {113, 150}, {125, 145}, {135, 135}};
    const std::vector<Pt> forward(reversed.rbegin(), reversed.rend());
    EXPECT_EQ(emitted_chain(gr_elliptic_arc, 0, 0), reversed);
    EXPECT_EQ(emitted_chain(gr_elliptic_arc, 1, 1), forward);
    // A pie written forward runs from the end point along the arc, then through the centre.
    const std::vector<Pt> pie = emitted_chain(gr_elliptic_pie, 1, 0);
    // Seven points of arc, then two straight sides of three more points each.
    ASSERT_EQ(pie.size(), 13u);
    EXPECT_EQ(std::vector<Pt>(pie.begin(), pie.begin() + 7), forward);
    // The sides go from the arc's last point (65, 135) to the centre and on to (135, 135), closing
    // the ring. The table's pie has its sides before the arc instead.
    EXPECT_EQ(
        std::vector<Pt>(pie.begin() + 7, pie.end()),
        (std::vector<Pt>{{65, 135}, {100, 100}, {100, 100}, {100, 100}, {135, 135}, {135, 135}}));
}

} // namespace
