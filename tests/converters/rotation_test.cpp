// The converter dispatch and the rotation of gr_rotation, seen by a recording client.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "graphics/format.h"
#include "tests/support/graphics_builder.h"
#include "tests/support/recording_client.h"

namespace {

using gfxtest::RecordBody;

struct RealPt {
    double x;
    double y;
    bool operator==(const RealPt&) const = default;
};

void PrintTo(const RealPt& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}

// Points as the client got them, mapped (the picture maps file units one to one) and in
// the real fields; the integer fields must agree with them.
std::vector<RealPt> client_points(const gfxtest::RecordedRecord& record) {
    std::vector<RealPt> points;
    for (const GraphicsPoint& p : record.points) {
        EXPECT_EQ(p.int_x, static_cast<std::int32_t>(p.real_x));
        EXPECT_EQ(p.int_y, static_cast<std::int32_t>(p.real_y));
        points.push_back({p.real_x, p.real_y});
    }
    return points;
}

RecordBody rotation(unsigned word, double cx, double cy) {
    return RecordBody().angle(word).point(cx, cy);
}

// A quarter turn about (100, 100): (x, y) becomes (100 + (y - 100), 100 - (x - 100)).
RealPt quarter_turn(RealPt p) {
    return {100 + (p.y - 100), 100 - (p.x - 100)};
}

TEST(Rotation, TurnsThePointsHandedToTheClient) {
    struct Case {
        const char* name;
        RecordBody rotation;
        int code;
        RealPt point;
        RealPt expected;
    };
    const Case cases[] = {
        {"quarter turn, move", rotation(9000, 100, 100), gr_move_to, {110, 100}, {100, 90}},
        {"quarter turn, line", rotation(9000, 100, 100), gr_line_to, {100, 110}, {110, 100}},
        {"half turn", rotation(18000, 100, 100), gr_move_to, {110, 100}, {90, 100}},
        {"word 0: no rotation", rotation(0, 100, 100), gr_move_to, {110, 100}, {110, 100}},
        // The 4 bytes after the centre are skipped; the rotation holds.
        {"longer body",
         rotation(9000, 100, 100).u32(0xDEADBEEF),
         gr_move_to,
         {110, 100},
         {100, 90}},
        // Too short for its centre: the record changes nothing.
        {"no centre", RecordBody().angle(9000), gr_move_to, {110, 100}, {110, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const gfxtest::Bytes file = gfxtest::minimal_file(
            {{gr_rotation, c.rotation}, {c.code, RecordBody().point(c.point.x, c.point.y)}});
        const gfxtest::ReaderRun run = gfxtest::run_recording_reader(file, {c.code});
        ASSERT_EQ(run.exit_code, 0);
        ASSERT_EQ(run.records.size(), 1u);
        EXPECT_EQ(client_points(run.records[0]), std::vector<RealPt>{c.expected});
    }
}

// The rectangle from (0, 0) to (10, 20) under a quarter turn about (100, 100) reaches the
// client's polygon callback as its five corners, turned; once a word of 0 ends the
// rotation, the next rectangle reaches the rectangle callback as it stands.
TEST(Rotation, RectangleReachesTheClientAsTheTurnedPolygon) {
    const RecordBody rectangle = RecordBody().point(0, 0).point(10, 20);
    const gfxtest::Bytes file = gfxtest::minimal_file({
        {gr_rotation, rotation(9000, 100, 100)},
        {gr_rectangle, rectangle},
        {gr_rotation, rotation(0, 0, 0)},
        {gr_rectangle, rectangle},
    });
    const gfxtest::ReaderRun run = gfxtest::run_recording_reader(file, {gr_rectangle, gr_polygon});
    ASSERT_EQ(run.exit_code, 0);
    ASSERT_EQ(run.codes(), (std::vector<int>{gr_polygon, gr_rectangle}));
    EXPECT_EQ(client_points(run.records[0]),
              (std::vector<RealPt>{{0, 200}, {0, 190}, {20, 190}, {20, 200}, {0, 200}}));
    EXPECT_EQ(client_points(run.records[1]), (std::vector<RealPt>{{0, 0}, {10, 20}}));
}

// Shapes that cannot be turned point by point go to their converters even when the client
// takes them, and arrive as chains of turned points; a word of 0 ends the rotation.
TEST(Rotation, ShapesReachTheClientAsTurnedChainsUntilTheRotationEnds) {
    const RecordBody ellipse = RecordBody().point(100, 100).point(50, 30);
    const RecordBody arc =
        RecordBody().point(100, 100).point(50, 50).point(150, 100).point(100, 150);
    const gfxtest::Bytes file = gfxtest::minimal_file({
        {gr_rotation, rotation(9000, 100, 100)},
        {gr_ellipse, ellipse},
        {gr_elliptic_arc, arc},
        {gr_elliptic_arc_alt, arc},
        {gr_rotation, rotation(0, 0, 0)},
        {gr_ellipse, ellipse},
    });
    const gfxtest::ReaderRun run = gfxtest::run_recording_reader(
        file, {gr_ellipse, gr_elliptic_arc, gr_elliptic_arc_alt, gr_bezier_chain});
    ASSERT_EQ(run.exit_code, 0);
    ASSERT_EQ(run.codes(),
              (std::vector<int>{gr_bezier_chain, gr_bezier_chain, gr_bezier_chain, gr_ellipse}));

    const std::vector<RealPt> ellipse_chain = {
        {100, 70}, {128, 70}, {150, 83}, {150, 100}, {150, 117}, {128, 130}, {100, 130},
        {72, 130}, {50, 117}, {50, 100}, {50, 83},   {72, 70},   {100, 70}};
    std::vector<RealPt> turned;
    for (const RealPt& p : ellipse_chain) {
        turned.push_back(quarter_turn(p));
    }
    EXPECT_EQ(client_points(run.records[0]), turned);
    EXPECT_EQ(run.records[0].rotation_active, 1);

    const std::vector<RealPt> arc_chain = {{150, 100}, {150, 72}, {128, 50}, {100, 50}, {72, 50},
                                           {50, 72},   {50, 100}, {50, 128}, {72, 150}, {100, 150}};
    std::vector<RealPt> turned_arc;
    for (const RealPt& p : arc_chain) {
        turned_arc.push_back(quarter_turn(p));
    }
    EXPECT_EQ(client_points(run.records[1]), turned_arc);
    EXPECT_EQ(client_points(run.records[2]), turned_arc);

    // After the rotation ends the ellipse reaches the client's own callback unchanged.
    EXPECT_EQ(client_points(run.records[3]), (std::vector<RealPt>{{100, 100}, {50, 30}}));
    EXPECT_EQ(run.records[3].rotation_active, 0);
}

// Records whose code has no converter and no callback are skipped by their length; a
// gr_text_angle without a callback is consumed with no effect.
TEST(ConverterDispatch, RecordsNobodyTakesAreConsumedWithoutEffect) {
    struct Case {
        const char* name;
        int code;
        RecordBody body;
    };
    const Case cases[] = {
        {"text angle", gr_text_angle, RecordBody().angle(4500)},
        {"code 5", gr_code_05, RecordBody().u16(1).scalar(2).scalar(3).colour(0x123456)},
        {"single point", gr_single_point, RecordBody().point(40, 50)},
        {"undefined code", 53, RecordBody().u32(0x01020304)},
        {"code page", gr_code_page, RecordBody().u16(850)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const gfxtest::Bytes file =
            gfxtest::minimal_file({{c.code, c.body}, {gr_move_to, RecordBody().point(7, 9)}});
        const gfxtest::ReaderRun run = gfxtest::run_recording_reader(file, {gr_move_to});
        ASSERT_EQ(run.exit_code, 0);
        ASSERT_EQ(run.records.size(), 1u);
        EXPECT_EQ(client_points(run.records[0]), (std::vector<RealPt>{{7, 9}}));
        EXPECT_EQ(run.final_state.text_angle_word, 0);
        EXPECT_EQ(run.final_state.file_code_page, 437);
    }
}

} // namespace
