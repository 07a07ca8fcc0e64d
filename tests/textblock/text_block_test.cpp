// The rich text block converter through the recording client, with a measurer that
// makes every character half an em wide (6 file units at 12 points and 72 units per
// inch), so the expected layout can be worked out by hand. Every case runs in a picture
// at 72 and at 1440 units per inch and must place its records identically in output
// units.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "graphics/format.h"
#include "tests/support/graphics_builder.h"
#include "tests/support/recording_client.h"
#include "tests/textblock/text_block_support.h"

namespace {

using gfxtest::Bytes;
using gfxtest::GraphicsBuilder;
using gfxtest::RecordingSettings;
using textblocktest::text_block_body;
using textblocktest::TextBlockFields;

// The face is ignored, so only the size decides a width: 240 twips (12 points) gives 120 in each
// entry, which is 6 points, and 20 points gives 10.
int half_em_widths(const char*, int size_twips, int, int widths[256]) {
    for (int c = 0; c < 256; ++c) {
        widths[c] = size_twips / 2;
    }
    return 0;
}

// Records written before the block, in file units at 72 units per inch (scaled like the
// block).
using Before = std::function<void(GraphicsBuilder&, double scale)>;

// The default box holds the default block, whose corners are (100, 250) and (220, 50). block_file
// scales it together with the block.
struct PictureBox {
    double x0 = 0, y0 = 0, x1 = 500, y1 = 300;
};

// Sizes in the attribute runs are file units too: "{N}" in a text stands for N at 72
// units per inch.
std::string scaled_text(const std::string& text, double scale) {
    std::string out;
    std::size_t p = 0;
    while (p < text.size()) {
        const std::size_t open = text.find('{', p);
        const std::size_t close = open == std::string::npos ? open : text.find('}', open);
        // An open brace without its partner is handled like no brace at all: the rest of the text
        // is copied unchanged and the loop ends.
        if (close == std::string::npos) {
            out += text.substr(p);
            break;
        }
        out += text.substr(p, open - p);
        // stoi stops at the closing brace by itself. At scale 20, "{40}" becomes "800", and a
        // fractional product would be cut to an integer.
        out += std::to_string(static_cast<int>(std::stoi(text.substr(open + 1)) * scale));
        p = close + 1;
    }
    return out;
}

// The fields are taken by value because their text is rewritten for the scale, while the caller's
// copy is used again for the next scale. The other lengths are scaled in text_block_body.
Bytes block_file(TextBlockFields fields, double scale, const Before& before = {},
                 PictureBox box = {}) {
    fields.text = scaled_text(fields.text, scale);
    GraphicsBuilder file;
    // Resolution and box grow by the same factor, so the picture keeps its physical size: at scale
    // 20, 500 units at 72 per inch become 10000 at 1440.
    file.signature().picture_header_short(static_cast<unsigned>(72 * scale), box.x0 * scale,
                                          box.y0 * scale, box.x1 * scale, box.y1 * scale);
    // An empty function tests false, so most cases write nothing here. A record that is written
    // comes ahead of the block, so its pen or rotation is already in force when the block is read.
    if (before) {
        before(file, scale);
    }
    file.record(gr_text_block, text_block_body(file, fields, scale));
    file.end();
    return file.bytes();
}

// %g prints 238.0 as "238" and keeps six significant digits, which hides tiny rounding differences
// between the two scales.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The records the client got, one line each, with sizes and positions in output units
// (points).
std::vector<std::string> trace(const Bytes& file) {
    RecordingSettings settings;
    settings.font_width_source = half_em_widths;
    const gfxtest::ReaderRun run = gfxtest::run_recording_reader(
        file, {gr_pen, gr_text_angle, gr_font, gr_text, gr_text_style}, settings);
    // An EXPECT is used because an ASSERT can't return from a function with a result. After a
    // failure the lines are still collected and compared.
    EXPECT_EQ(run.exit_code, 0);
    std::vector<std::string> lines;
    for (const gfxtest::RecordedRecord& r : run.records) {
        char colour[16];
        switch (r.code) {
        case gr_pen:
            std::snprintf(colour, sizeof colour, "%06X", r.pen.colour);
            lines.push_back(std::string("pen ") + colour + " w " + number(r.pen.width.real_x) +
                            "," + number(r.pen.width.real_y));
            break;
        case gr_text_angle:
            lines.push_back("angle " + std::to_string(r.state.text_angle_word));
            break;
        case gr_font:
            lines.push_back("font " + r.font.face + " " + number(r.font.height.real_y));
            break;
        case gr_text_style:
            // The style is printed in hexadecimal, so "style 10" in the expected lines means 0x10.
            std::snprintf(colour, sizeof colour, "%X", static_cast<unsigned>(r.text.style));
            lines.push_back(std::string("style ") + colour);
            break;
        case gr_text: {
            // The length counts one byte more than the visible text, so the range ends one short
            // of it.
            const std::string text(r.text.bytes.begin(), r.text.bytes.begin() + r.text.length - 1);
            const GraphicsPoint& p = r.text.position;
            lines.push_back("text '" + text + "' " + number(p.real_x) + "," + number(p.real_y));
            break;
        }
        default:
            break;
        }
    }
    return lines;
}

using Lines = std::vector<std::string>;

// The expected lines are in points and serve both scales. The member before stands last with a
// default so that a case without preceding records can leave it out.
struct Case {
    const char* what;
    TextBlockFields fields;
    Lines expected;
    Before before = {};
};

TextBlockFields with_text(std::string text) {
    TextBlockFields fields;
    fields.text = std::move(text);
    return fields;
}

// These are the records a default block writes ahead of its first text. A case that changes the
// first pen or font has to spell out its whole list instead.
const Lines kStart = {"pen 000000 w 0,0", "font Helvetica 12", "style 10"};

Lines start_then(const Lines& more) {
    Lines lines = kStart;
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

// The default box is 120 points wide, so a line holds 20 characters of 6 points. Baselines start
// at 250 - 12 = 238 and fall by 12. Each push_back stores a copy of the fields, so changing them
// afterwards leaves earlier cases alone.
std::vector<Case> cases() {
    std::vector<Case> all;
    all.push_back({"the first run writes pen, font and style", with_text("Hello"),
                   start_then({"text 'Hello' 100,238"})});
    {
        Case c{"pen widths come back as read, and the pen colour returns at the end",
               with_text("Hello"),
               {"pen 336699 w 2,3", "pen 000000 w 2,3", "font Helvetica 12", "style 10",
                "text 'Hello' 100,238", "pen 336699 w 2,3"}};
        c.before = [](GraphicsBuilder& f, double scale) {
            f.record(gr_pen, f.body().u16(0).colour(0x336699).scalar(2 * scale).scalar(3 * scale));
        };
        all.push_back(c);
    }
    {
        // 120 percent of 10 is 12, which puts the first baseline at 238. The item raises the step
        // to 15, giving 223 and then 208, so it also holds for the line after its own.
        TextBlockFields fields = with_text("one\n\x10ln150\x10two\nthree");
        fields.spacing_percent = 120;
        fields.font_size = 10;
        all.push_back({"percentage 120 of size 10 spaces by 12, an ln item sets it to 150",
                       fields,
                       {"pen 000000 w 0,0", "font Helvetica 10", "style 10", "text 'one' 100,238",
                        "text 'two' 100,223", "text 'three' 100,208"}});
    }
    {
        // Two lines take 24 of the 200 points of height. Bottom alignment puts the last baseline
        // on y1 = 50. Centring leaves 88 above the text, so the first baseline is 250 - 88 - 12 =
        // 150.
        TextBlockFields fields = with_text("first\nsecond");
        fields.vertical_align = 2;
        all.push_back({"bottom alignment starts two lines at y1 + 24", fields,
                       start_then({"text 'first' 100,62", "text 'second' 100,50"})});
        fields.vertical_align = 1;
        all.push_back({"centred vertically", fields,
                       start_then({"text 'first' 100,150", "text 'second' 100,138"})});
    }
    // The item's digits run blue, green, red, the reverse of the pen's order. The literal is split
    // because c and b are hexadecimal digits and would otherwise be read as part of the \x10
    // escape.
    all.push_back({"a cl item of 0000FF is red",
                   with_text("a\x10"
                             "cl0000FF\x10"
                             "b"),
                   start_then({"text 'a' 100,238", "pen FF0000 w 0,0", "text 'b' 106,238",
                               "pen 000000 w 0,0"})});
    {
        // The first 11 characters take 66 points, and a second word would pass 120. The remaining
        // 19 take 114 and fit on one line. With wrapping off, all 30 stay together.
        TextBlockFields fields = with_text("abcdefghij abcdefghij abcdefgh");
        all.push_back(
            {"a line wider than the box wraps after its last fitting space", fields,
             start_then({"text 'abcdefghij ' 100,238", "text 'abcdefghij abcdefgh' 100,226"})});
        fields.flags = 1;
        all.push_back({"bit 0 of the second word never wraps", fields,
                       start_then({"text 'abcdefghij abcdefghij abcdefgh' 100,238"})});
    }
    {
        // A width of 10 holds one character of 6 points but not two.
        TextBlockFields fields = with_text("abc");
        fields.x1 = 110;
        all.push_back({"a word wider than the box is cut after each character", fields,
                       start_then({"text 'a' 100,238", "text 'b' 100,226", "text 'c' 100,214"})});
        // At 40 points the character is 20 wide in a box of 10, and it is still placed. The item
        // comes before any text, so the first font record already has size 40.
        fields.text = "\x10sz{40}\x10W";
        all.push_back({"a single character wider than the line stays on it",
                       fields,
                       {"pen 000000 w 0,0", "font Helvetica 40", "style 10", "text 'W' 100,238"}});
        fields.x0 = 110;
        fields.x1 = 100;
        fields.text = "ab cd";
        all.push_back({"corners in reverse order give a negative width: every run is cut", fields,
                       start_then({"text 'ab ' 110,238", "text 'c' 110,226", "text 'd' 110,214"})});
    }
    // A comma joins two items in one group. The new font needs no second record on the next line,
    // and the baseline step stays 12 although the size is now 20.
    all.push_back({"fn and sz change face and size, also on the next line",
                   with_text("x\x10"
                             "fnTimes,sz{20}\x10"
                             "y\nzw"),
                   start_then({"text 'x' 100,238", "font Times 20", "text 'y' 106,238",
                               "text 'zw' 100,226"})});
    {
        // The text is 24 wide: flush right it starts at 220 - 24 = 196, and centred at 100 + 96 /
        // 2 = 148.
        TextBlockFields fields = with_text("abcd");
        fields.horizontal_align = 1;
        all.push_back({"right alignment", fields, start_then({"text 'abcd' 196,238"})});
        fields.horizontal_align = 2;
        all.push_back({"centred", fields, start_then({"text 'abcd' 148,238"})});
        fields.horizontal_align = 0;
        // The item stands in mid-line but moves the whole line: "ab" starts at 196 as well, and
        // "cd" follows 12 further on.
        fields.text = "ab\x10js1\x10"
                      "cd";
        all.push_back({"a js item aligns the wrapped line it ends", fields,
                       start_then({"text 'ab' 196,238", "text 'cd' 208,238"})});
        fields.text = "abcd";
        fields.horizontal_align = 1;
        // Right alignment puts the run at 700 - 24 = 676, beyond the picture's right edge at 500.
        fields.x0 = 400;
        fields.x1 = 700;
        all.push_back(
            {"a run outside the picture box keeps its pen, font and style", fields, kStart});
    }
    {
        // The margin leaves 90 points, exactly the 15 characters of "the quick brown". The space
        // after them stays on the line without counting against the width.
        TextBlockFields fields = with_text("the quick brown fox jumps");
        fields.left_margin = 30;
        all.push_back(
            {"a margin narrows the wrap but does not move the text", fields,
             start_then({"text 'the quick brown ' 100,238", "text 'fox jumps' 100,226"})});
    }
    // The explicit length of 7 keeps the NUL in the string; built from the bare literal, it would
    // end before it.
    all.push_back({"a trailing line break and NUL end the text",
                   with_text(std::string("Hello\n\0", 7)), start_then({"text 'Hello' 100,238"})});
    {
        // The turn is a quarter clockwise about (160, 150). The unrotated start (100, 238) lies at
        // (-60, 88) from that centre, which becomes (88, 60) and so (248, 210).
        Case c{"under a rotation the texts are turned and the text angle is set and restored",
               with_text("Hello"),
               {"angle 9000", "pen 000000 w 0,0", "font Helvetica 12", "style 10",
                "text 'Hello' 248,210", "angle 0"}};
        c.before = [](GraphicsBuilder& f, double scale) {
            f.record(gr_rotation, f.body().u16(9000).point(160 * scale, 150 * scale));
        };
        all.push_back(c);
    }
    {
        // Zero width differs from the negative width above: not even the pen, font and style
        // appear.
        TextBlockFields fields = with_text("Hello");
        fields.x0 = fields.x1;
        all.push_back({"a box without width writes nothing", fields, {}});
    }
    return all;
}

TEST(TextBlockConverter, RecordsAtSeventyTwoAndAt1440UnitsPerInch) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(trace(block_file(c.fields, 1, c.before)), c.expected);
        EXPECT_EQ(trace(block_file(c.fields, 20, c.before)), c.expected)
            << "at 1440 units per inch";
    }
}

// The first box swaps only top and bottom, the second swaps both directions. The case beyond the
// right edge shows that the picture limits still apply when the corners are swapped.
TEST(TextBlockConverter, APictureBoxInEitherCornerOrderHoldsTheText) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        const PictureBox reversed{0, 300, 500, 0};
        EXPECT_EQ(trace(block_file(c.fields, 1, c.before, reversed)), c.expected);
        const PictureBox mirrored{500, 300, 0, 0};
        EXPECT_EQ(trace(block_file(c.fields, 20, c.before, mirrored)), c.expected);
    }
}

// With a spacing of 1, line i has its baseline at 600 - i, from 599 down to 100. The picture is
// made 700 high because the default 300 would leave the upper lines outside it.
TEST(TextBlockConverter, EveryLineOfAFiveHundredLineBlockIsLaidOut) {
    TextBlockFields fields;
    fields.x0 = 0;
    fields.y0 = 600;
    fields.x1 = 400;
    fields.y1 = 0;
    fields.line_spacing = 1;
    Lines expected = start_then({});
    for (int i = 1; i <= 500; ++i) {
        fields.text += "line" + std::to_string(i) + (i < 500 ? "\n" : "");
        expected.push_back("text 'line" + std::to_string(i) + "' 0," + std::to_string(600 - i));
    }
    const PictureBox tall{0, 0, 500, 700};
    EXPECT_EQ(trace(block_file(fields, 1, {}, tall)), expected);
    EXPECT_EQ(trace(block_file(fields, 20, {}, tall)), expected);
}

} // namespace
