// Colour and grey tables, background colours, rectangles and rounded rectangles for
// clients without callbacks for them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/shape_converters/shape_support.h"

namespace {

using namespace shapetest;
using gfxtest::run_recording_reader;

// The colour table a client reads after the converter, as 0xRRGGBB entries.
std::vector<std::uint32_t> converted_table(int code, const Bytes& body_bytes,
                                           std::int64_t* length) {
    // The record under test has no callback in this client, so the reader sends it to the
    // converter, and the client sees a gr_colour_table in its place. The gr_line_to behind it has
    // a callback and shows that the reader still finds the next record when the table body is too
    // short or has bytes left over.
    const Bytes file = picture(integer_16, [&](GraphicsBuilder& f) {
        f.record(code, f.body().raw(body_bytes));
        f.record(gr_line_to, f.body().point(1, 2));
    });
    const auto run = run_recording_reader(file, {gr_colour_table, gr_line_to});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.codes(), (std::vector<int>{gr_colour_table, gr_line_to}));
    // The EXPECT above lets the function go on, so this check keeps records[0] in range. *length
    // then stays as the caller set it.
    if (run.records.size() != 2) {
        return {};
    }
    const auto& table = run.records[0];
    *length = table.length;
    // The length counts bytes, three to an entry, while the recorded state holds one 0xRRGGBB
    // number per entry. A length of 6 therefore reads two entries.
    std::vector<std::uint32_t> entries;
    for (std::int64_t i = 0; i < table.length / 3; ++i) {
        entries.push_back(table.state.colour_table[i]);
    }
    return entries;
}

// Low byte first, and the upper cast keeps bits 8 to 15 only: 0x1234 becomes 34 12.
Bytes words(std::initializer_list<unsigned> values) {
    Bytes out;
    for (unsigned v : values) {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

// Bytes that do not make up a whole entry are dropped, and a body too short for even one entry
// still gives a table, of length 0, instead of an error or a missing record.
TEST(TableConverters, ColourAndGreyTablesBecomeColourTables) {
    struct Case {
        std::string label;
        int code;
        Bytes body;
        std::vector<std::uint32_t> entries;
    };
    // In the 16-bit table three words make one entry, so 0xFFFF, 0x8000, 0x00FF gives FF, 80, 00.
    // In the grey table the first word is the exponent and each further word a level. The expected
    // greys fit 255 less the whole part of 127.5 * level / 10^exponent, not going below 0: level
    // 43 with exponent 2 takes off 54 and leaves 201, which is 0xC9. A repeated 43 moves one step
    // to 0xCA and the third returns to 0xC9, since only neighbours need to differ, while repeated
    // white stays white.
    const Case cases[] = {
        {"16-bit colours keep their high bytes",
         gr_colour_table_16,
         words({0xFFFF, 0x8000, 0x00FF, 0x1234, 0x0000, 0xFF00}),
         {0xFF8000, 0x1200FF}},
        {"16-bit table with 2 bytes over",
         gr_colour_table_16,
         words({0xFFFF, 0x8000, 0x00FF, 0x1234, 0x0000, 0xFF00, 0xABCD}),
         {0xFF8000, 0x1200FF}},
        {"16-bit table shorter than an entry", gr_colour_table_16, words({1, 2}), {}},
        {"grey, exponent 2", gr_grey_table, words({2, 0, 50, 100}), {0xFFFFFF, 0xC0C0C0, 0x808080}},
        // Equal levels in a row are told apart.
        {"grey, equal zeros", gr_grey_table, words({0, 0, 0}), {0xFFFFFF, 0xFFFFFF}},
        {"grey, equal values",
         gr_grey_table,
         words({2, 43, 43, 43}),
         {0xC9C9C9, 0xCACACA, 0xC9C9C9}},
        {"grey, past black", gr_grey_table, words({0, 3}), {0x000000}},
        // 10 to the 10th wraps in 32 bits; from the 32nd power on the divisor is 0.
        {"grey, exponent 10", gr_grey_table, words({10, 65535, 0}), {0xFFFFFF, 0xFFFFFF}},
        {"grey, exponent 31", gr_grey_table, words({31, 65535}), {0xFFFFFF}},
        {"grey, exponent 32",
         gr_grey_table,
         words({32, 65535, 1, 2}),
         {0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
        {"grey, exponent 65535", gr_grey_table, words({65535, 7}), {0xFFFFFF}},
        {"grey, no values", gr_grey_table, words({2}), {}},
        {"grey, odd byte over", gr_grey_table, Bytes{2, 0, 50, 0, 9}, {0xC0C0C0}},
        {"grey, shorter than the exponent", gr_grey_table, Bytes{2}, {}},
    };
    for (const Case& c : cases) {
        // Starting at -1 keeps a run that delivered no table from passing for one that delivered
        // an empty table, whose length is 0.
        std::int64_t length = -1;
        const auto entries = converted_table(c.code, c.body, &length);
        EXPECT_EQ(entries, c.entries) << c.label;
        EXPECT_EQ(length, static_cast<std::int64_t>(3 * c.entries.size())) << c.label;
    }
}

// The client has callbacks for the brush and the rectangle but none for the background, so the
// converter must deliver the colour as a brush first and then a rectangle as large as the header's
// box.
TEST(TableConverters, BackgroundColourFillsThePictureBox) {
    struct Case {
        int format;
        int real_output;
    };
    for (const Case c :
         {Case{integer_16, 1}, Case{integer_16, 0}, Case{real_64, 1}, Case{real_64, 0}}) {
        GraphicsBuilder f;
        f.signature();
        // The real picture takes the long header form, which is given the number format; the other
        // takes the short form.
        if (c.format == real_64) {
            f.picture_header_long(real_64, 72, 0, 0, 1000, 800);
        } else {
            f.picture_header_short(72, 0, 0, 1000, 800);
        }
        f.record(gr_background_colour, f.body().colour(0x12AB34));
        f.end();
        gfxtest::RecordingSettings settings;
        settings.real_output = c.real_output;
        const auto run = run_recording_reader(f.bytes(), {gr_brush, gr_rectangle}, settings);
        const std::string label =
            std::to_string(c.format) + ", real_output " + std::to_string(c.real_output);
        ASSERT_EQ(run.exit_code, 0) << label;
        ASSERT_EQ(run.codes(), (std::vector<int>{gr_brush, gr_rectangle})) << label;
        EXPECT_EQ(run.records[0].brush.pattern, 1) << label;
        EXPECT_EQ(run.records[0].brush.colour, 0x12AB34u) << label;
        EXPECT_EQ(run.records[0].brush.optional_word, 0) << label;
        // The first corner pairs the smaller x with the larger y of the header's box and the
        // second the reverse. The integer halves are checked in all four cases, so they must be
        // filled even when the client works in reals.
        const auto& corners = run.records[1].raw_points;
        ASSERT_EQ(corners.size(), 2u) << label;
        EXPECT_EQ(corners[0].int_x, 0) << label;
        EXPECT_EQ(corners[0].int_y, 800) << label;
        EXPECT_EQ(corners[1].int_x, 1000) << label;
        EXPECT_EQ(corners[1].int_y, 0) << label;
    }
}

// In a picture of reals the rectangle carries both halves of the header's corners, and
// the client gets the half it works in.
TEST(TableConverters, BackgroundColourKeepsTheCornersOfARealPicture) {
    for (int real_output : {1, 0}) {
        GraphicsBuilder f;
        f.signature().picture_header_long(real_64, 72, 0.5, -20.75, 1000.25, 800.5);
        f.record(gr_background_colour, f.body().colour(0x12AB34));
        f.end();
        gfxtest::RecordingSettings settings;
        settings.real_output = real_output;
        const auto run = run_recording_reader(f.bytes(), {gr_brush, gr_rectangle}, settings);
        ASSERT_EQ(run.exit_code, 0) << real_output;
        ASSERT_EQ(run.codes(), (std::vector<int>{gr_brush, gr_rectangle})) << real_output;
        // Integers come from cutting off the fraction towards zero, so -20.75 gives -20 and not
        // -21. raw_points reads the real fields in both runs, which means that a client working in
        // integers finds the whole values there too.
        const std::vector<XY> expected = real_output == 1
                                             ? std::vector<XY>{{0.5, 800.5}, {1000.25, -20.75}}
                                             : std::vector<XY>{{0, 800}, {1000, -20}};
        expect_points(raw_points(run.records[1]), expected);
    }
}

// The path starts at the first corner, runs along x before y and repeats its first point at the
// end to close itself: four corners and one repeat.
TEST(TableConverters, RectangleBecomesAPolygonOfFivePoints) {
    for (int format : {integer_16, real_64}) {
        const Bytes file = picture(format, [](GraphicsBuilder& f) {
            f.record(gr_rectangle, points_body(f, {{10, 20}, {110, 70}}));
        });
        const auto run = run_recording_reader(file, {gr_polygon});
        ASSERT_EQ(run.exit_code, 0);
        ASSERT_EQ(run.codes(), std::vector<int>{gr_polygon});
        expect_points(raw_points(run.records[0]),
                      {{10, 20}, {110, 20}, {110, 70}, {10, 70}, {10, 20}});
    }
}

// The 85 points are one start point and then, four times over, the far end of a straight edge
// followed by 20 points round a corner: 1 + 4 * 21. The corners therefore end at indices 21, 42,
// 63 and 84, and the last point equals the first.
TEST(TableConverters, RoundedRectangleBecomesAPolygonOf85Points) {
    struct Case {
        std::string label;
        int format;
        std::vector<XY> record; // two corners and the radii
        std::vector<std::pair<int, XY>> expected;
        double tolerance;
    };
    // With radius 10 the first corner is centred at (90, 40) and advances 4.5 degrees a point, so
    // point 2 is (90 + 10 sin 4.5, 40 + 10 cos 4.5) = (90.785, 49.969). In the swapped case the
    // radii of 80 are cut to 50 and 25, which leaves no straight edge, and points 0 and 1
    // coincide. Radii of 0 keep the count at 85 by repeating each corner.
    const Case cases[] = {
        {"circular corners",
         real_64,
         {{0, 0}, {100, 50}, {10, 10}},
         {{0, {10, 50}},
          {1, {90, 50}},
          {2, {90.785, 49.969}},
          {3, {91.564, 49.877}},
          {21, {100, 40}},
          {22, {100, 10}},
          {42, {90, 0}},
          {63, {0, 10}},
          {84, {10, 50}}},
         5e-4},
        // The corner's last offset is cos(90 degrees) with the system's pi, a hair below
        // 0, so (100, 40) truncates to (100, 39).
        {"circular corners, integers",
         integer_16,
         {{0, 0}, {100, 50}, {10, 10}},
         {{0, {10, 50}},
          {1, {90, 50}},
          {2, {90, 49}},
          {3, {91, 49}},
          {21, {100, 39}},
          {84, {10, 50}}},
         0},
        {"corners swapped, radii cut to half the size",
         real_64,
         {{100, 50}, {0, 0}, {80, 80}},
         {{0, {50, 50}}, {1, {50, 50}}, {2, {50.625, 49.998}}, {21, {100, 25}}, {84, {50, 50}}},
         5e-4},
        {"no rounding",
         real_64,
         {{0, 0}, {100, 50}, {0, 0}},
         {{0, {0, 50}},
          {1, {100, 50}},
          {21, {100, 50}},
          {22, {100, 0}},
          {42, {100, 0}},
          {43, {0, 0}},
          {63, {0, 0}},
          {64, {0, 50}},
          {84, {0, 50}}},
         0},
    };
    for (const Case& c : cases) {
        const Bytes file = picture(c.format, [&](GraphicsBuilder& f) {
            f.record(gr_rounded_rectangle, points_body(f, c.record));
        });
        const auto run = run_recording_reader(file, {gr_polygon});
        ASSERT_EQ(run.exit_code, 0) << c.label;
        ASSERT_EQ(run.codes(), std::vector<int>{gr_polygon}) << c.label;
        const auto got = raw_points(run.records[0]);
        // The indices below go up to 84, so a wrong count has to stop the test before got is
        // indexed.
        ASSERT_EQ(got.size(), 85u) << c.label;
        for (const auto& [index, point] : c.expected) {
            EXPECT_NEAR(got[index].x, point.x, c.tolerance) << c.label << " point " << index;
            EXPECT_NEAR(got[index].y, point.y, c.tolerance) << c.label << " point " << index;
        }
    }
}

} // namespace
