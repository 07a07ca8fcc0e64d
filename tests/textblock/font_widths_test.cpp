// The font width cache with a counting fake measurer, its built-in data, and the
// production measurer on the standard fonts' widths.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "graphics/font_widths.h"
#include "postscript/std_font_widths.h"
#include "shell/data_segment.h"

namespace {

struct Measured {
    std::string face;
    int size_twips;
    int style;
};

// A fresh conversion whose measurer logs every call and gives each character a width that
// tells the font apart: 1000 * call number + character code.
class CountingSource {
  public:
    CountingSource() : segment_(std::make_unique<DataSegment>()), scope_(*segment_) {
        font_width_state().source = [this](const char* face, int size_twips, int style,
                                           int widths[256]) {
            calls.push_back({face, size_twips, style});
            if (fail) {
                return -1;
            }
            for (int c = 0; c < 256; ++c) {
                widths[c] = 1000 * static_cast<int>(calls.size()) + c;
            }
            return 0;
        };
    }
    std::vector<Measured> calls;
    bool fail = false;

  private:
    std::unique_ptr<DataSegment> segment_;
    DsScope scope_;
};

struct Selection {
    const char* face;
    int points;
    int style;
};

TEST(FontWidthCache, HitsAndMissesByFaceCaseSizeAndStyle) {
    struct Case {
        const char* what;
        std::vector<Selection> selections;
        int measured; // calls of the measurer for the whole sequence
    };
    const Case cases[] = {
        {"same face, size and style twice", {{"Arial", 12, 0}, {"Arial", 12, 0}}, 1},
        {"another letter case", {{"Arial", 12, 0}, {"ARIAL", 12, 0}}, 2},
        {"another size", {{"Arial", 12, 0}, {"Arial", 10, 0}}, 2},
        {"another style", {{"Arial", 12, 0}, {"Arial", 12, 1}}, 2},
        {"back to the first after others",
         {{"Arial", 12, 0}, {"Times", 12, 0}, {"Courier", 9, 2}, {"Arial", 12, 0}},
         3},
        {"sizes beyond the limits clamp to the same slot",
         {{"Arial", 40000, 0}, {"Arial", 32767, 0}, {"Arial", -5, 0}, {"Arial", 0, 0}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountingSource source;
        for (const Selection& s : c.selections) {
            ASSERT_EQ(select_text_font(s.face, s.points, s.style), 0);
        }
        EXPECT_EQ(static_cast<int>(source.calls.size()), c.measured);
    }
    // The measurer is asked for twips (points * 20), with the clamped size.
    CountingSource source;
    select_text_font("Arial", 12, 3);
    select_text_font("Arial", 99999, 0);
    ASSERT_EQ(source.calls.size(), 2u);
    EXPECT_EQ(source.calls[0].size_twips, 240);
    EXPECT_EQ(source.calls[0].style, 3);
    EXPECT_EQ(source.calls[1].size_twips, 32767 * 20);
}

TEST(FontWidthCache, SixteenFontsReMeasureTheLeastRecentlyUsed) {
    CountingSource source;
    const auto face = [](int i) { return "Face" + std::to_string(i); };
    for (int i = 0; i < kFontWidthSlots; ++i) {
        select_text_font(face(i).c_str(), 12, 0);
    }
    // Face0 is used again, so Face1 is now the least recently used.
    select_text_font(face(0).c_str(), 12, 0);
    ASSERT_EQ(static_cast<int>(source.calls.size()), kFontWidthSlots);
    select_text_font("Sixteenth", 12, 0); // evicts Face1
    select_text_font(face(0).c_str(), 12, 0);
    EXPECT_EQ(static_cast<int>(source.calls.size()), kFontWidthSlots + 1) << "Face0 was kept";
    select_text_font(face(1).c_str(), 12, 0);
    ASSERT_EQ(static_cast<int>(source.calls.size()), kFontWidthSlots + 2) << "Face1 was evicted";
    EXPECT_EQ(source.calls.back().face, face(1));
    // Face1's return evicted Face2; every other font is still held.
    for (int i = 3; i < kFontWidthSlots; ++i) {
        select_text_font(face(i).c_str(), 12, 0);
    }
    select_text_font("Sixteenth", 12, 0);
    EXPECT_EQ(static_cast<int>(source.calls.size()), kFontWidthSlots + 2);
    // The widths current are those of the slot selected last.
    select_text_font(face(0).c_str(), 12, 0);
    EXPECT_EQ(text_width("A"), 1000 * 1 + 'A');
}

TEST(FontWidthCache, BuiltInDataWhenTheFaceCannotBeMeasured) {
    struct Case {
        const char* face;
        int points;
        const char* text;
        std::int64_t width;
    };
    const Case cases[] = {
        // Fixed pitch: 12 twips per point, every character.
        {"Courier New", 10, "W", 120},
        {"courier", 10, "i.", 240},
        {"MS LineDraw", 24, "\x01", 288},
        {"Modern", 12, "m", 144},
        // Sans-serif table at 12 points unchanged, and scaled (truncating) at 10.
        {"Arial", 12, " ", 45},
        {"Helvetica", 12, "0AMWaimw", 105 + 135 + 165 + 195 + 120 + 45 + 165 + 135},
        {"Swiss 721", 10, "W", 195 * 12 * 10 / 144},
        // Any other face: the serif table.
        {"Garamond", 12, " 9AMWaimw", 60 + 105 + 135 + 180 + 195 + 90 + 45 + 165 + 165},
        {"Times New Roman", 7, "M", 180 * 12 * 7 / 144},
        {"", 12, "\x1f", 190},
        // Size 0 gives nothing.
        {"Arial", 0, "WWW", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.points));
        CountingSource source;
        source.fail = true;
        ASSERT_EQ(select_text_font(c.face, c.points, 0), 0);
        EXPECT_EQ(text_width(c.text), c.width);
    }
    // A source that never measures serves the same data.
    auto segment = std::make_unique<DataSegment>();
    DsScope scope(*segment);
    font_width_state().source = no_font_widths;
    select_text_font("Courier", 10, 0);
    EXPECT_EQ(text_width("abc"), 360);
}

TEST(FontWidthCache, BytesAreUnsignedAndNothingSelectedMeasures120) {
    CountingSource source;
    EXPECT_EQ(text_width("any text at all"), 120);
    EXPECT_EQ(text_width(""), 120);
    select_text_font("Arial", 12, 0);
    EXPECT_EQ(text_width("\xe9"), 1000 + 233);
    EXPECT_EQ(text_width("\xff\x01"), 1000 + 255 + 1000 + 1);
    EXPECT_EQ(text_width(""), 0);
}

TEST(StandardFontWidths, TheFacesAreMeasuredInTheFontsTheyAreDrawnIn) {
    struct Case {
        const char* face;
        int style;
        int points;
        unsigned char byte;
        int twips;
    };
    const Case cases[] = {
        // 1/1000-em widths * size in twips, rounded: Helvetica "W" 944, Times space 250.
        {"Arial", 0, 12, 'W', 227},
        {"Helvetica", 0, 10, 'W', 189},
        {"Times New Roman", 0, 12, ' ', 60},
        {"Unknown face", 0, 12, ' ', 60},   // Times, as the writer draws it
        {"Arial", 1, 12, 'W', 227},         // Helvetica-Bold "W" 944
        {"Arial", 1, 12, 'a', 133},         // Helvetica-Bold "a" 556
        {"Times", 1, 12, 'W', 240},         // Times-Bold "W" 1000
        {"Times", 2, 12, 'a', 120},         // Times-Italic "a" 500
        {"Courier New", 0, 12, 'i', 144},   // every Courier glyph is 600
        {"Fixedsys", 3, 24, 'M', 288},      // "Fix" is Courier too
        {"Arial", 0, 12, 0xE9, 133},        // WinAnsi e acute, as the PDF encodes it
        {"Arial", 0, 12, 0x80, 133},        // WinAnsi Euro 556
        {"Arial", 0, 12, 0x81, 84},         // unused code: the bullet, 350
        {"Arial", 0, 12, 0x05, 0},          // control codes draw nothing
        {"Symbol", 0, 12, 'a', 151},        // Symbol's alpha 631 by its own code
        {"ZapfDingbats", 0, 12, 0x21, 234}, // a1 974
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.byte));
        int widths[256];
        ASSERT_EQ(base14_font_widths(c.face, c.points * 20, c.style, widths), 0);
        EXPECT_EQ(widths[c.byte], c.twips);
    }
    // The production source is what a conversion measures with.
    auto segment = std::make_unique<DataSegment>();
    DsScope scope(*segment);
    select_text_font("Arial Bold", 12, 1);
    EXPECT_EQ(text_width("W"), 227);
}

TEST(StandardFontWidths, CodePage850TablesAtTwelvePoints) {
    struct Case {
        int font;
        unsigned char byte;
        int twips;
    };
    const Case cases[] = {
        {std_font_times_roman, ' ', 60},   {std_font_times_roman, 'A', 173},
        {std_font_times_roman, 'a', 106},  {std_font_times_roman, 'm', 186},
        {std_font_times_roman, 'W', 226},  {std_font_times_bold, 'W', 240},
        {std_font_helvetica, 'W', 226},    {std_font_times_roman, 39, 43}, // quotesingle
        {std_font_times_roman, 96, 79},                                    // grave
        {std_font_times_roman, 0x82, 106}, // e acute in code page 850
        {std_font_times_roman, 0xB3, 144}, // box drawing: not among the glyphs
        {std_font_helvetica, 0x7F, 144},   {std_font_times_roman, 0xFF, 60}, // no-break space
        {std_font_times_roman, 0xEE, 120},                                   // underscore's width
        {std_font_times_roman, 0xF2, 120}, {std_font_courier_bold_oblique, 'W', 144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.font) + " " + std::to_string(c.byte));
        const std::uint8_t* widths = std_font_cp850_widths(c.font);
        ASSERT_NE(widths, nullptr);
        EXPECT_EQ(widths[c.byte - 32], c.twips);
    }
    EXPECT_EQ(std_font_cp850_widths(std_font_symbol), nullptr);
    EXPECT_STREQ(std_font_base_name(std_font_of(std_family_helvetica, 3)), "Helvetica-BoldOblique");
    EXPECT_STREQ(std_font_base_name(std_font_of(std_family_zapf_dingbats, 1)), "ZapfDingbats");
}

} // namespace
