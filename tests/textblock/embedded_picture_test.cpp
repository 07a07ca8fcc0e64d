// Embedded pictures through a test client that fills the embedded-picture slot (the
// recording client on every slot): the nested picture's points land in the destination
// box, and the outer picture reads on in its own state afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "graphics/format.h"
#include "tests/support/graphics_builder.h"
#include "tests/support/identity_file.h"
#include "tests/support/recording_client.h"

namespace {

using gfxtest::Bytes;
using gfxtest::GraphicsBuilder;
using gfxtest::RecordingClient;

// A point compared exactly, without tolerance; the cases are chosen so that the mapped coordinates
// are whole numbers, which integer output can hold too.
struct XY {
    double x;
    double y;
    bool operator==(const XY&) const = default;
};

// Lets a failed comparison of point lists print coordinates; it sits in the namespace of XY so
// that googletest finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const XY& p) {
    return out << "(" << p.x << ", " << p.y << ")";
}

// A nested version-2 file: signature, a short header, a move to each point, and the end
// of an embedded picture.
Bytes nested_file(unsigned units_per_inch, double x0, double y0, double x1, double y1,
                  const std::vector<XY>& moves,
                  const std::function<void(GraphicsBuilder&)>& more = {}) {
    GraphicsBuilder nested;
    nested.signature().picture_header_short(units_per_inch, x0, y0, x1, y1);
    for (const XY& p : moves) {
        nested.record(gr_move_to, nested.body().point(p.x, p.y));
    }
    // Extra records go after the moves and before the end, so they still belong to the nested
    // picture. The default is an empty function, which would throw if called.
    if (more) {
        more(nested);
    }
    nested.end_embedded();
    return nested.bytes();
}

// One embedded picture and the moves it should produce. The expected list holds only the nested
// picture's points; the test itself appends the outer move that follows.
struct Case {
    const char* what;
    int fit_flag;
    XY dest0;
    XY dest1;
    Bytes nested; // the bytes after the flag and the corners
    std::vector<XY> expected;
};

// The outer picture's move after the embedded one. It shows both that reading resumed at the right
// byte and that the outer mapping returned: left in the first case's nested mapping, it would
// arrive as (110, 120).
const XY kSentinel{10, 20};

std::vector<Case> cases() {
    const Bytes square = nested_file(72, 0, 0, 100, 100, {{100, 100}, {50, 50}});
    std::vector<Case> all;
    // The box is 200 by 100 and the square 100 by 100, so the smaller scale, 1, serves both axes
    // and the square sits at the box's first corner: (50, 50) becomes (150, 150), with the right
    // half left unused.
    all.push_back({"fit 0 keeps the square's shape in a box twice as wide",
                   0,
                   {100, 100},
                   {300, 200},
                   square,
                   {{200, 200}, {150, 150}}});
    // Each axis has its own scale here, 2 across and 1 up, so (50, 50) becomes (100 + 50 * 2, 100
    // + 50) = (200, 150).
    all.push_back({"fit 1 stretches the square to the box",
                   1,
                   {100, 100},
                   {300, 200},
                   square,
                   {{300, 200}, {200, 150}}});
    // The nested box's own corner is subtracted first: (150, 150) lies 100 into a 200-unit box on
    // both axes, halfway, and lands halfway along the destination at (200, 150). The units per
    // inch do not enter the result.
    all.push_back({"a nested box away from the origin at its own units per inch",
                   1,
                   {100, 100},
                   {300, 200},
                   nested_file(144, 50, 50, 250, 250, {{50, 50}, {250, 250}, {150, 150}}),
                   {{100, 100}, {300, 200}, {200, 150}}});
    // The record ends right after the corners, so there is no signature to read; the outer move
    // must still follow.
    all.push_back({"no nested file", 0, {100, 100}, {300, 200}, {}, {}});
    {
        // The right lead, a wrong text, then bytes that read as a move if the skip of the
        // rest came up short.
        const std::string broken("\x1f\x00\x12TWG Graphics Fxle\x00\x08\x00\x04\x01\x00\x01\x00",
                                 28);
        const Bytes bad(broken.begin(), broken.end());
        all.push_back({"a nested signature that fails late", 0, {100, 100}, {300, 200}, bad, {}});
        all.push_back({"a nested file that is no graphics file",
                       0,
                       {100, 100},
                       {300, 200},
                       {'h', 'e', 'l', 'l', 'o', 8, 0, 4, 1, 0, 1, 0},
                       {}});
    }
    {
        // The innermost move to (1, 1) must not show up in any form. The nested move to (20, 20)
        // comes after that picture, so its arrival at (120, 120) shows that the skip ended exactly
        // at the inner record's end and kept the middle picture's mapping.
        const Bytes inner = nested_file(72, 0, 0, 10, 10, {{1, 1}});
        const Bytes outer =
            nested_file(72, 0, 0, 100, 100, {{10, 10}}, [&inner](GraphicsBuilder& f) {
                f.record(gr_embedded_picture, f.body().u16(1).point(0, 0).point(50, 50).raw(inner));
                f.record(gr_move_to, f.body().point(20, 20));
            });
        all.push_back({"a picture inside the nested picture is left out whole",
                       1,
                       {100, 100},
                       {200, 200},
                       outer,
                       {{110, 110}, {120, 120}}});
    }
    // Both x corners are 40, so there is no width to divide by when scaling to the destination;
    // its move is dropped, not placed somewhere arbitrary.
    all.push_back({"a nested box without width is left out",
                   1,
                   {100, 100},
                   {300, 200},
                   nested_file(72, 40, 0, 40, 100, {{40, 50}}),
                   {}});
    {
        // The closing end carries a body, which would read as a record if it were left.
        Bytes ended = nested_file(72, 0, 0, 100, 100, {{100, 100}});
        // The last byte written is the end record's length; setting it to 3 makes it cover the
        // three bytes appended next.
        ended.back() = 3;
        ended.insert(ended.end(), {0x08, 0x00, 0x04});
        all.push_back({"the body of the nested end is skipped by its length",
                       1,
                       {100, 100},
                       {300, 200},
                       ended,
                       {{300, 200}}});
    }
    return all;
}

// Wraps the case in an outer picture whose number format varies, while the nested bytes go in raw
// exactly as built, so the two pictures may store their coordinates differently.
Bytes outer_file(int number_format, const Case& c) {
    GraphicsBuilder file = gfxtest::identity_file(number_format);
    file.record(gr_embedded_picture, file.body()
                                         .u16(static_cast<unsigned>(c.fit_flag))
                                         .point(c.dest0.x, c.dest0.y)
                                         .point(c.dest1.x, c.dest1.y)
                                         .raw(c.nested));
    file.record(gr_move_to, file.body().point(kSentinel.x, kSentinel.y));
    file.end();
    return file.bytes();
}

// Runs every case under both outer number formats and both output kinds, since a nested picture
// could disturb either setting. A failed ASSERT ends the whole test, while a failed EXPECT lets
// the remaining combinations run.
TEST(EmbeddedPictures, NestedPointsLandInTheirBoxAndTheOuterStateComesBack) {
    for (int number_format : {integer_16, real_64}) {
        for (int real_output : {1, 0}) {
            for (const Case& c : cases()) {
                SCOPED_TRACE(std::string(c.what) +
                             (number_format == real_64 ? ", real outer" : "") +
                             (real_output == 0 ? ", integer output" : ""));
                gfxtest::RecordingSettings settings;
                settings.real_output = real_output;
                const gfxtest::ReaderRun run = gfxtest::run_recording_reader(
                    outer_file(number_format, c), RecordingClient::all_slots(), settings);
                ASSERT_EQ(run.exit_code, 0);
                std::vector<XY> moves;
                for (const gfxtest::RecordedRecord& r : run.records_of(gr_move_to)) {
                    ASSERT_EQ(r.points.size(), 1u);
                    const GraphicsPoint& p = r.points[0];
                    // Only the pair of coordinates that matches the requested output kind is read.
                    moves.push_back(real_output == 1 ? XY{p.real_x, p.real_y}
                                                     : XY{static_cast<double>(p.int_x),
                                                          static_cast<double>(p.int_y)});
                }
                std::vector<XY> expected = c.expected;
                expected.push_back(kSentinel);
                // Comparing whole lists also catches extra moves, such as skipped bytes read as
                // records, and moves out of order.
                EXPECT_EQ(moves, expected);
                // The nested header never reaches the client, and the outer box is back.
                EXPECT_EQ(run.records_of(gr_picture_header).size(), 1u);
                // The client fills this slot, yet the record is replaced by its contents and never
                // delivered as such.
                EXPECT_EQ(run.records_of(gr_embedded_picture).size(), 0u);
                // These are the far corner of the outer picture's box; a nested box left in place
                // would show its own corner, such as 100 by 100.
                EXPECT_EQ(run.final_state.picture_box[2], 500.0);
                EXPECT_EQ(run.final_state.picture_box[3], 300.0);
                EXPECT_EQ(run.final_state.number_format, number_format);
                EXPECT_EQ(run.final_state.real_output, real_output);
            }
        }
    }
}

} // namespace
