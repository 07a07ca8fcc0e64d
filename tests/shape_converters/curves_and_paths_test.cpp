// Bezier records and closed paths for clients without callbacks for them.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "graphics/reader.h"
#include "shell/data_segment.h"
#include "shell/shell.h"
#include "tests/shape_converters/shape_support.h"

namespace {

using namespace shapetest;
using gfxtest::RecordingClient;
using gfxtest::run_recording_reader;

// At the halfway parameter the curve is at x = (0 + 3*0 + 3*100 + 100) / 8 = 50 and y = (0 + 3*100
// + 3*100 + 0) / 8 = 75. That is point 10 of the 21, which run from index 0 to 20.
const XY kArch[4] = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};

TEST(BezierConverter, BecomesAPolylineOf21Points) {
    struct Case {
        int format;
        // Only a few of the 21 points are listed: both ends, their neighbours and the middle.
        std::map<int, XY> expected; // by point index
    };
    const Case cases[] = {
        // The second point comes from the stored parameter table, not the exact curve.
        {real_64,
         {{0, {0, 0}}, {1, {0.9, 14.1}}, {10, {50, 75}}, {19, {99.5, 14.1}}, {20, {100, 0}}}},
        // Whole file units, truncated toward zero.
        {integer_16, {{0, {0, 0}}, {1, {0, 14}}, {10, {50, 75}}, {19, {99, 14}}, {20, {100, 0}}}},
    };
    for (const Case& c : cases) {
        const Bytes file = picture(c.format, [](GraphicsBuilder& f) {
            f.record(gr_bezier, points_body(f, {kArch[0], kArch[1], kArch[2], kArch[3]}));
        });
        // With a callback for polylines alone, the Bezier can reach the client only in its
        // converted form.
        const auto run = run_recording_reader(file, {gr_polyline});
        ASSERT_EQ(run.exit_code, 0);
        ASSERT_EQ(run.codes(), std::vector<int>{gr_polyline}) << c.format;
        const std::vector<XY> got = raw_points(run.records[0]);
        ASSERT_EQ(got.size(), 21u);
        // The size assertion above must come first, because got is indexed here without a bounds
        // check.
        for (const auto& [index, point] : c.expected) {
            EXPECT_NEAR(got[index].x, point.x, 1e-9) << c.format << " point " << index;
            EXPECT_NEAR(got[index].y, point.y, 1e-9) << c.format << " point " << index;
        }
    }
}

// What a client with a Bezier callback but none for chains gets: the records in order,
// each Bezier as the indices of its points in the chain.
struct Expected {
    int code;
    // Indices into the chain handed to expect_chain_output. Empty for the records that open and
    // close a path, which carry no points.
    std::vector<int> chain_points;
};

// Builds n points whose x differs from one to the next, so a wrong index in an expectation shows
// up as a wrong coordinate. For n = 4 they are (0, 0), (10, 5), (20, 10), (30, 0). With closed
// set, the last point becomes a copy of the first.
std::vector<XY> chain_of(int n, bool closed) {
    std::vector<XY> points;
    for (int i = 0; i < n; ++i) {
        points.push_back({10.0 * i, 5.0 * (i % 3)});
    }
    // An empty vector has no front or back to copy, and a single point is already equal to itself.
    if (closed && n > 1) {
        points.back() = points.front();
    }
    return points;
}

// Compares a run with the expected records, looking up each expected point by its index in chain.
// A failed ASSERT returns from this helper only, so the calling loop goes on to its next case.
void expect_chain_output(const gfxtest::ReaderRun& run, const std::vector<XY>& chain,
                         const std::vector<Expected>& expected, const std::string& label) {
    ASSERT_EQ(run.exit_code, 0) << label;
    ASSERT_EQ(run.records.size(), expected.size()) << label;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(run.records[i].code, expected[i].code) << label << " record " << i;
        std::vector<XY> want;
        // The lookup is unchecked, so each index must be below chain.size(). A repeated index
        // stands for padding: {3, 4, 4, 4} is a curve that starts at point 3 and fills its other
        // places with point 4.
        for (int k : expected[i].chain_points) {
            want.push_back(chain[k]);
        }
        expect_points(raw_points(run.records[i]), want);
    }
}

// Each curve after the first starts at the point where the previous one ended, so 7 points give
// 0-3 and 3-6. The enclosing pair appears when the last point equals the first. A single point
// meets that condition trivially and gives the pair with no curve inside, while an empty chain
// gives nothing.
TEST(BezierChainConverter, SplitsIntoCurves) {
    struct Case {
        std::string label;
        std::vector<XY> points;
        int count; // as declared; -1 for the number of points
        std::vector<Expected> expected;
    };
    const std::vector<Case> cases = {
        {"7 closed",
         chain_of(7, true),
         -1,
         {{gr_begin_closed_path, {}},
          {gr_bezier, {0, 1, 2, 3}},
          {gr_bezier, {3, 4, 5, 6}},
          {gr_end_closed_path, {}}}},
        {"7 open", chain_of(7, false), -1, {{gr_bezier, {0, 1, 2, 3}}, {gr_bezier, {3, 4, 5, 6}}}},
        {"5", chain_of(5, false), -1, {{gr_bezier, {0, 1, 2, 3}}, {gr_bezier, {3, 4, 4, 4}}}},
        {"1", chain_of(1, false), -1, {{gr_begin_closed_path, {}}, {gr_end_closed_path, {}}}},
        {"0", {}, -1, {}},
        // A count beyond the body: the missing points repeat the last one read.
        {"count 7, 5 points",
         chain_of(5, false),
         7,
         {{gr_bezier, {0, 1, 2, 3}}, {gr_bezier, {3, 4, 4, 4}}}},
        // ... and adds no curves made of the last point alone.
        {"count 65535, 5 points",
         chain_of(5, false),
         65535,
         {{gr_bezier, {0, 1, 2, 3}}, {gr_bezier, {3, 4, 4, 4}}}},
        {"count 65535, 1 point",
         chain_of(1, false),
         65535,
         {{gr_begin_closed_path, {}}, {gr_end_closed_path, {}}}},
    };
    for (const Case& c : cases) {
        const Bytes file = picture(real_64, [&](GraphicsBuilder& f) {
            f.record(gr_bezier_chain, counted_points_body(f, c.points, c.count));
            f.record(gr_line_to, points_body(f, {{1, 2}})); // the next record is intact
        });
        // The two closed-path callbacks are needed to see the enclosure. Without them the reader
        // would collect the path into a polygon instead of handing over its records.
        const auto run = run_recording_reader(
            file, {gr_bezier, gr_begin_closed_path, gr_end_closed_path, gr_line_to});
        // The point of the trailing line_to is appended to the chain so that the same index lookup
        // covers it. It lands at index c.points.size(), the number of points really in the body,
        // even where the declared count is 65535.
        std::vector<XY> points = c.points;
        points.push_back({1, 2});
        std::vector<Expected> expected = c.expected;
        expected.push_back({gr_line_to, {static_cast<int>(c.points.size())}});
        expect_chain_output(run, points, expected, c.label);
    }
}

// Two conversions in a row: the chain becomes a Bezier, and that Bezier, having no callback
// either, becomes a polyline.
TEST(BezierChainConverter, ReachesPolylinesWhenTheClientTakesNoCurves) {
    const std::vector<XY> chain = {{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    const Bytes file = picture(real_64, [&](GraphicsBuilder& f) {
        f.record(gr_bezier_chain, counted_points_body(f, chain));
    });
    const auto run = run_recording_reader(file, {gr_polyline, gr_begin_closed_path});
    ASSERT_EQ(run.exit_code, 0);
    // The chain is open, (0, 0) against (100, 0), so no path is begun although the client has a
    // callback for it.
    ASSERT_EQ(run.codes(), std::vector<int>{gr_polyline});
    const auto got = raw_points(run.records[0]);
    ASSERT_EQ(got.size(), 21u);
    EXPECT_NEAR(got[10].x, 50, 1e-9);
    EXPECT_NEAR(got[10].y, 75, 1e-9);
}

// The curves come out as they do with memory, but the begin and end records are missing. The
// single closed point therefore gives no record at all, since the enclosure was its entire output.
TEST(BezierChainConverter, WithoutMemoryForTheChainDropsOnlyTheEnclosure) {
    struct Case {
        std::string label;
        std::vector<XY> points;
        int count;
        std::vector<Expected> expected;
    };
    const std::vector<Case> cases = {
        {"7 closed", chain_of(7, true), -1, {{gr_bezier, {0, 1, 2, 3}}, {gr_bezier, {3, 4, 5, 6}}}},
        {"5", chain_of(5, false), -1, {{gr_bezier, {0, 1, 2, 3}}, {gr_bezier, {3, 4, 4, 4}}}},
        {"count 65535, 5 points",
         chain_of(5, false),
         65535,
         {{gr_bezier, {0, 1, 2, 3}}, {gr_bezier, {3, 4, 4, 4}}}},
        {"1", chain_of(1, false), -1, {}},
    };
    for (const Case& c : cases) {
        const Bytes file = picture(real_64, [&](GraphicsBuilder& f) {
            f.record(gr_bezier_chain, counted_points_body(f, c.points, c.count));
        });
        // The reader is driven by hand here because the allocation failure has to be armed between
        // opening it and running it. The heap belongs to the current data segment, so the scope
        // must be in place before ds() is used.
        DataSegment segment;
        DsScope scope(segment);
        std::size_t next = 0;
        // Declared outside the try block so that what was recorded before a ConversionExit can
        // still be examined afterwards.
        RecordingClient client({gr_bezier, gr_begin_closed_path, gr_end_closed_path});
        gfxtest::ReaderRun run;
        try {
            open_graphics_reader([&]() -> int { return next < file.size() ? file[next++] : -1; });
            install_record_callbacks(client.callbacks());
            reader_state().output_scale = 72;
            reader_state().real_output = 1;
            // Set as the last step before the run, so that nothing allocated while opening the
            // reader or installing callbacks can use up the countdown.
            ds().heap.fail_countdown = 1; // the chain's buffer
            run_graphics_reader(&client);
        } catch (const ConversionExit& exit) {
            // The code is kept rather than swallowed: expect_chain_output requires 0, so a nonzero
            // exit fails the case.
            run.exit_code = exit.code;
        }
        // Placed after the handler so that the reader is closed on both the normal and the exit
        // route, while the data segment is still in scope.
        close_graphics_reader();
        run.records = client.records();
        expect_chain_output(run, c.points, c.expected, "no memory, " + c.label);
    }
}

// Closed paths, for a client with callbacks for polygons, pens and brushes only.
const std::vector<int> kPathClient = {gr_polygon, gr_pen, gr_brush, gr_line_to};

void begin_path(GraphicsBuilder& f) {
    f.record(gr_begin_closed_path);
}
void end_path(GraphicsBuilder& f) {
    f.record(gr_end_closed_path);
}
// The body is started from f, so the coordinates are written in the picture's own number format
// and the same helper serves real and integer pictures.
void move(GraphicsBuilder& f, double x, double y) {
    f.record(gr_move_to, f.body().point(x, y));
}
void line(GraphicsBuilder& f, double x, double y) {
    f.record(gr_line_to, f.body().point(x, y));
}
// The contents are fixed, as the tests look only at whether a brush arrives and at its place among
// the records.
void brush(GraphicsBuilder& f) {
    f.record(gr_brush, f.body().u16(1).colour(0x336699).u16(0));
}

// A closed chain for a client that takes neither curves nor closed paths: the curves the
// chain becomes are read back by the closed-path collection and joined into one polygon.
TEST(BezierChainConverter, ClosedChainReachesAPolygonThroughTheCollection) {
    // The last point repeats the first, which makes the chain closed. Its seven points form two
    // curves that share (100, 0).
    const std::vector<XY> chain = {{0, 0},   {0, 100},   {100, 100}, {100, 0},
                                   {200, 0}, {200, 100}, {0, 0}};
    for (int format : {real_64, integer_16}) {
        const Bytes file = picture(format, [&](GraphicsBuilder& f) {
            f.record(gr_bezier_chain, counted_points_body(f, chain));
            line(f, 7, 8);
        });
        // With no callback for curves, polylines or closed paths, the begin record that the chain
        // turns into starts the collection, which then takes in the flattened curves up to the
        // matching end.
        const auto run = run_recording_reader(file, {gr_polygon, gr_line_to});
        ASSERT_EQ(run.exit_code, 0) << format;
        ASSERT_EQ(run.codes(), (std::vector<int>{gr_polygon, gr_line_to})) << format;
        const auto got = raw_points(run.records[0]);
        // Two curves of 21 points; the last equals the first, so no closing point.
        ASSERT_EQ(got.size(), 42u) << format;
        // Points 0 to 20 belong to the first curve and 21 to 41 to the second, so the shared (100,
        // 0) appears twice. The middle of the second curve is x = (100 + 3*200 + 3*200 + 0) / 8 =
        // 162.5 and y = (0 + 0 + 3*100 + 0) / 8 = 37.5, which an integer picture delivers as (162,
        // 37).
        const std::pair<int, XY> expected[] = {
            {0, {0, 0}},    {10, {50, 75}},      {20, {100, 0}},
            {21, {100, 0}}, {31, {162.5, 37.5}}, {41, {0, 0}},
        };
        for (const auto& [index, point] : expected) {
            // Whole file units, truncated toward zero, in an integer picture.
            const double x = format == integer_16 ? std::trunc(point.x) : point.x;
            const double y = format == integer_16 ? std::trunc(point.y) : point.y;
            EXPECT_NEAR(got[index].x, x, 1e-9) << format << " point " << index;
            EXPECT_NEAR(got[index].y, y, 1e-9) << format << " point " << index;
        }
        expect_points(raw_points(run.records[1]), {{7, 8}});
    }
}

// The first point is added again at the end only if the last point differs from it in both x and
// y. Sharing one coordinate is enough to leave the outline as it is. Other records inside the path
// reach the client before the polygon, which can be written only once the path has ended.
TEST(ClosedPathCollection, JoinsTheMembersIntoOnePolygon) {
    struct Case {
        std::string label;
        std::function<void(GraphicsBuilder&)> members;
        std::vector<int> codes;
        std::vector<XY> polygon; // checked when the codes hold a polygon
    };
    const std::vector<Case> cases = {
        {"last point differs in x and y: closed with the first",
         [](GraphicsBuilder& f) {
             move(f, 0, 0);
             line(f, 100, 0);
             line(f, 100, 100);
         },
         {gr_polygon},
         {{0, 0}, {100, 0}, {100, 100}, {0, 0}}},
        {"last point shares x with the first: not closed",
         [](GraphicsBuilder& f) {
             move(f, 0, 0);
             line(f, 100, 0);
             line(f, 0, 100);
         },
         {gr_polygon},
         {{0, 0}, {100, 0}, {0, 100}}},
        {"last point equals the first",
         [](GraphicsBuilder& f) {
             move(f, 0, 0);
             line(f, 100, 0);
             line(f, 0, 0);
         },
         {gr_polygon},
         {{0, 0}, {100, 0}, {0, 0}}},
        {"closing point is the first",
         [](GraphicsBuilder& f) {
             // The path starts away from the origin, so a closing point of (0, 0) would not pass
             // for the first point here as it could in the cases above.
             move(f, 10, 50);
             line(f, 30, 10);
             line(f, 50, 80);
         },
         {gr_polygon},
         {{10, 50}, {30, 10}, {50, 80}, {10, 50}}},
        {"a move inside is just the next corner; flagged codes count",
         [](GraphicsBuilder& f) {
             move(f, 0, 0);
             // The flag sets the top bit of the record code, so the collection has to recognise
             // the code without that bit or this corner would be lost.
             f.record(gr_line_to, f.body().point(40, 0), {.flag_bit15 = true});
             move(f, 40, 40);
             f.record(gr_polyline, counted_points_body(f, {{20, 60}, {5, 50}}));
         },
         {gr_polygon},
         {{0, 0}, {40, 0}, {40, 40}, {20, 60}, {5, 50}, {0, 0}}},
        {"a brush is passed on ahead of the polygon",
         [](GraphicsBuilder& f) {
             move(f, 0, 0);
             brush(f);
             line(f, 100, 0);
             line(f, 0, 100);
         },
         {gr_brush, gr_polygon},
         {{0, 0}, {100, 0}, {0, 100}}},
        {"records nobody reads are passed on and skipped",
         [](GraphicsBuilder& f) {
             move(f, 0, 0);
             // Bodies of different lengths check that unknown records are stepped over by their
             // stated length. A wrong step would garble the line and brush that follow.
             f.record(7, f.body().raw({1, 2, 3}));
             f.record(70, f.body().raw({4}));
             line(f, 100, 0);
             brush(f);
             line(f, 0, 100);
         },
         {gr_brush, gr_polygon},
         {{0, 0}, {100, 0}, {0, 100}}},
        {"a path begun inside joins the outline, and its end ends only itself",
         [](GraphicsBuilder& f) {
             move(f, 0, 0);
             // Nesting has to be counted: the depth goes 1, 2, 3, then back to 2 and 1, and only
             // the end written by the test loop brings it to 0. Stopping at an earlier end would
             // send the last line to the client as a separate line_to.
             begin_path(f);
             line(f, 100, 0);
             begin_path(f);
             end_path(f);
             end_path(f);
             line(f, 0, 100);
         },
         {gr_polygon},
         {{0, 0}, {100, 0}, {0, 100}}},
        {"no point: no polygon, the brush still read",
         [](GraphicsBuilder& f) { brush(f); },
         {gr_brush},
         {}},
        {"empty path: nothing", [](GraphicsBuilder&) {}, {}, {}},
    };
    for (const Case& c : cases) {
        for (int format : {real_64, integer_16}) {
            const Bytes file = picture(format, [&](GraphicsBuilder& f) {
                begin_path(f);
                c.members(f);
                end_path(f);
                // The client takes line_to directly, so this record shows that reading resumes
                // exactly behind the path's end and that collection is over.
                line(f, 7, 8); // after the path, read as usual
            });
            const auto run = run_recording_reader(file, kPathClient);
            const std::string label = c.label + (format == real_64 ? " (reals)" : " (integers)");
            ASSERT_EQ(run.exit_code, 0) << label;
            std::vector<int> codes = c.codes;
            codes.push_back(gr_line_to);
            ASSERT_EQ(run.codes(), codes) << label;
            const auto polygons = run.records_of(gr_polygon);
            // Two cases produce no polygon: the path holding only a brush and the empty path.
            if (!polygons.empty()) {
                expect_points(raw_points(polygons[0]), c.polygon);
            }
            expect_points(raw_points(run.records.back()), {{7, 8}});
        }
    }
}

// The client takes neither curves nor polylines, so curves are flattened on their way into the
// outline. Every case ends at y = 0, the y of its first point, so no closing point is added to the
// counts.
TEST(ClosedPathCollection, CurvesAddTheirFlattenedPoints) {
    struct Case {
        std::string label;
        std::function<void(GraphicsBuilder&)> member;
        std::size_t points;
        XY last;
    };
    const std::vector<Case> cases = {
        {"bezier",
         [](GraphicsBuilder& f) {
             f.record(gr_bezier, points_body(f, {kArch[0], kArch[1], kArch[2], kArch[3]}));
         },
         21,
         {100, 0}},
        // Two segments of 21 points each; the joining point repeats.
        {"chain of 7",
         [](GraphicsBuilder& f) {
             f.record(gr_bezier_chain,
                      counted_points_body(
                          f, {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {20, 0}, {20, 10}, {30, 0}}));
         },
         42,
         {30, 0}},
        {"chain of 3 adds nothing",
         [](GraphicsBuilder& f) {
             // Three points are too few for a curve here, so the line supplies the only point, and
             // an outline of one point still becomes a polygon.
             f.record(gr_bezier_chain, counted_points_body(f, {{0, 0}, {0, 10}, {10, 10}}));
             line(f, 5, 0);
         },
         1,
         {5, 0}},
    };
    for (const Case& c : cases) {
        const Bytes file = picture(real_64, [&](GraphicsBuilder& f) {
            begin_path(f);
            c.member(f);
            end_path(f);
        });
        const auto run = run_recording_reader(file, kPathClient);
        ASSERT_EQ(run.exit_code, 0) << c.label;
        ASSERT_EQ(run.codes(), std::vector<int>{gr_polygon}) << c.label;
        const auto got = raw_points(run.records[0]);
        ASSERT_EQ(got.size(), c.points) << c.label;
        EXPECT_NEAR(got.back().x, c.last.x, 1e-9) << c.label;
        EXPECT_NEAR(got.back().y, c.last.y, 1e-9) << c.label;
    }
}

// The pen outside the path goes straight to the client, while the one inside first passes through
// the collection. Comparing the two catches a second scaling: at this output scale a width of 6
// becomes 12 when scaled once and 24 when scaled twice.
TEST(ClosedPathCollection, PenKeepsItsFileWidthsAndIsScaledOnce) {
    for (int format : {real_64, integer_16}) {
        const Bytes file = picture(format, [](GraphicsBuilder& f) {
            auto pen = [&f] {
                f.record(gr_pen, f.body().u16(2).colour(0xFF0000).scalar(6).scalar(9));
            };
            pen();
            begin_path(f);
            move(f, 0, 0);
            pen();
            line(f, 100, 0);
            line(f, 0, 100);
            end_path(f);
        });
        gfxtest::RecordingSettings settings;
        settings.output_scale = 144; // two output units per file unit
        const auto run = run_recording_reader(file, kPathClient, settings);
        ASSERT_EQ(run.exit_code, 0);
        ASSERT_EQ(run.codes(), (std::vector<int>{gr_pen, gr_pen, gr_polygon}));
        const ReaderPen& outside = run.records[0].pen;
        const ReaderPen& inside = run.records[1].pen;
        EXPECT_EQ(inside.style, 2);
        EXPECT_EQ(inside.colour, 0xFF0000u);
        EXPECT_DOUBLE_EQ(inside.width.real_x, outside.width.real_x);
        EXPECT_DOUBLE_EQ(inside.width.real_y, outside.width.real_y);
        EXPECT_EQ(inside.width.int_x, outside.width.int_x);
        EXPECT_EQ(inside.width.int_y, outside.width.int_y);
    }
}

// A polygon's count is a u16: a longer outline keeps its first points and is still closed.
TEST(ClosedPathCollection, LongOutlinesStayWithinThePolygonCount) {
    // Mirrors all that the path holds: the moved-to point and two polylines of 35000, 70001 points
    // in all. Each polyline fits a u16 count by itself, but their sum does not.
    std::vector<XY> collected = {{0, 0}};
    const Bytes file = picture(integer_16, [&](GraphicsBuilder& f) {
        begin_path(f);
        move(f, 0, 0);
        for (int part = 0; part < 2; ++part) {
            std::vector<XY> points;
            for (int i = 0; i < 35000; ++i) {
                // x runs from 1 to 400 and y is 1 or 2, so no point shares a coordinate with (0,
                // 0) and the outline needs closing wherever it is cut. y also tells the two
                // polylines apart.
                points.push_back({static_cast<double>(1 + i % 400), static_cast<double>(1 + part)});
            }
            f.record(gr_polyline, counted_points_body(f, points));
            collected.insert(collected.end(), points.begin(), points.end());
        }
        end_path(f);
    });
    const auto run = run_recording_reader(file, kPathClient);
    ASSERT_EQ(run.exit_code, 0);
    ASSERT_EQ(run.codes(), std::vector<int>{gr_polygon});
    const auto got = raw_points(run.records[0]);
    ASSERT_EQ(got.size(), 65535u);
    // One of the 65535 places is reserved for the closing point, leaving 65534 collected ones. The
    // last kept is point 30532 of the second polyline, (133, 2).
    std::vector<XY> expected(collected.begin(), collected.begin() + 65534);
    expected.push_back({0, 0});
    expect_points(got, expected);
}

// A path the file ends inside: the collection stops there, keeps its points and the
// read loop ends where the file did.
TEST(ClosedPathCollection, StopsAtTheEndOfTheInput) {
    // Built step by step instead of through picture(), because the cuts below need the byte
    // offsets before and after the end code. The path is deliberately never ended.
    GraphicsBuilder f;
    f.signature().picture_header_short(72, 0, 0, 500, 300);
    begin_path(f);
    move(f, 0, 0);
    line(f, 100, 0);
    line(f, 100, 100);
    const std::size_t members_end = f.size();
    f.end();
    const std::size_t after_end = f.size();
    // The client has a brush callback, so reading past the end code would show up as an extra
    // record.
    brush(f); // after the file's end: never read
    const Bytes bytes = f.bytes();
    const std::vector<XY> polygon = {{0, 0}, {100, 0}, {100, 100}, {0, 0}};

    struct Case {
        std::string label;
        // Offset at which the input is cut off, or -1 to leave it whole.
        std::int64_t cut_at;
    };
    // In this integer picture the last line_to takes 7 bytes: 2 of code, 1 of length and 4 of
    // point. Cutting 4 bytes before members_end leaves code and length without the point, and
    // cutting 5 before leaves only the code. One byte after members_end is half of the two-byte
    // end code.
    const Case cases[] = {
        {"end code inside the path", -1},
        {"input ends inside the path", static_cast<std::int64_t>(members_end)},
        {"input ends inside the end code", static_cast<std::int64_t>(members_end + 1)},
        {"input ends before a member's point", static_cast<std::int64_t>(members_end - 4)},
        {"input ends inside a member's length", static_cast<std::int64_t>(members_end - 5)},
        {"end code then nothing", static_cast<std::int64_t>(after_end)},
    };
    for (const Case& c : cases) {
        const auto run = run_recording_reader(bytes, kPathClient, {}, c.cut_at);
        ASSERT_EQ(run.exit_code, 0) << c.label;
        ASSERT_EQ(run.codes(), std::vector<int>{gr_polygon}) << c.label;
        // What remains ends at (100, 0), which shares y with the first point, so this shorter
        // outline gets no closing point, unlike the full one.
        if (c.cut_at == static_cast<std::int64_t>(members_end - 4) ||
            c.cut_at == static_cast<std::int64_t>(members_end - 5)) {
            // The last line_to lost its point.
            expect_points(raw_points(run.records[0]), {{0, 0}, {100, 0}});
        } else {
            expect_points(raw_points(run.records[0]), polygon);
        }
    }
}

} // namespace
