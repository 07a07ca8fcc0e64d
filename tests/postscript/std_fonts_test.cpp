// The standard-font module: typeface families, base-font names, scaled metrics, the metric
// callbacks over a device's face and font tables, and the width data against the fonts'
// own metric files.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "postscript/std_fonts.h"
#include "shell/data_segment.h"

namespace {

class StdFonts : public testing::Test {
  protected:
    DataSegment fresh;
    DsScope scope{fresh};
};

TEST_F(StdFonts, TypefaceNamesFindTheirFamily) {
    struct Case {
        std::string name;
        int family;
    };
    const Case cases[] = {
        {"Times New Roman", 0},
        {"Arial", 1},
        {"Courier New", 2}, // by its start
        {"Wingdings", 4},
        {"", 0},
        {"Arial Black", 0}, // no table name holds it, and no known start
        {"T", 0},
        {"S", 1}, // Swiss comes before System and Symbol
        {"Helv", 1},
        {"HelveticaNarrow", 1},
        {"helvetica", 1},
        {"Symbol", 3},
        {"Chancery", 2},
        {"System", 2},
        {"ZapfDingbats", 0}, // no table name holds it whole
        {"Ding Bats", 4},
        {"avant garde", 1},
        {"Palatino", 0},
        {"Roman", 0},
        {"x", 0},
        // Only the first 31 characters count, blanks included.
        {std::string(28, ' ') + "Symbol", 3}, // "Sym"
        {std::string(29, ' ') + "Symbol", 2}, // "Sy": System
        {"Courier" + std::string(40, 'x'), 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(font_family_from_name(c.name), c.family) << '"' << c.name << '"';
    }
    EXPECT_EQ(typeface_family_table().size(), 21u);
}

TEST_F(StdFonts, BaseFontNames) {
    struct Case {
        int family, style;
        const char* name;
    };
    const Case cases[] = {
        {0, 0, "ISOTimes-Roman"},
        {0, 1, "ISOTimes-Bold"},
        {0, 2, "ISOTimes-Italic"},
        {0, 3, "ISOTimes-BoldItalic"},
        {1, 0, "ISOHelvetica"},
        {1, 2, "ISOHelvetica-Oblique"},
        {1, 3, "ISOHelvetica-BoldOblique"},
        {2, 0, "ISOCourier"},
        {2, 1, "ISOCourier-Bold"},
        {2, 3, "ISOCourier-BoldOblique"},
        // Symbol and ZapfDingbats print in their own encodings, in every style.
        {3, 0, "Symbol"},
        {3, 3, "Symbol"},
        {4, 1, "ZapfDingbats"},
        // Only the bold and italic bits count; an unknown family prints as Courier.
        {0, 5, "ISOTimes-Bold"},
        {1, 6, "ISOHelvetica-Oblique"},
        {7, 0, "ISOCourier"},
        {-1, 2, "ISOCourier-Oblique"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base_font_name(c.family, c.style), c.name) << c.family << "/" << c.style;
    }
}

TEST_F(StdFonts, ScaledWidths) {
    struct Case {
        const char* face;
        int style;
        std::int32_t size;
        unsigned char character;
        std::int32_t width;
    };
    const Case cases[] = {
        {"Times", 0, 12, ' ', 60},      {"Times", 0, 12, 'A', 173},
        {"Times", 0, 10, 'A', 144},                                // 1730 / 12 = 144 remainder 2
        {"Times", 0, 9, ' ', 45},       {"Times", 0, 11, 'a', 97}, // 1166 / 12 = 97 remainder 2
        {"Times", 0, 5, 'a', 44},       {"Times", 0, 5, 'm', 77},  // remainder 6 stays
        {"Helvetica", 0, 5, 'W', 94},   {"Times", 0, 7, 'W', 132}, // remainder 10 rounds up
        {"Helvetica", 0, 12, 'W', 226}, {"Times", 1, 12, 'W', 240},
        {"Times", 0, 12, 1, 226}, // control characters are as wide as W
        {"Times", 0, 12, 31, 226},      {"Times", 0, 12, 0x82, 106}, // e acute
        {"Times", 0, 12, 0xB3, 144}, // a box-drawing character the font lacks
        {"Times", 0, 12, 0x7F, 144},    {"Times", 0, 12, 0xFF, 60}, // no-break space
        {"Times", 0, 12, 0xEE, 120},                                // as the underscore
        {"Times", 0, 12, 0xF2, 120},    {"Times", 0, 12, '\'', 43}, // the straight quote
        {"Times", 0, 12, '`', 79},                                  // the grave accent
        {"Times", 0, 12, '-', 79},                                  // the hyphen
        {"Times", 7, 12, 'W', 226},                                 // any other style is plain
        {"Courier", 0, 24, 'i', 288},   {"Symbol", 3, 24, 'a', 288},
        {"Dingbats", 0, 24, 0xE0, 288}, {"Courier", 1, 10, 0x82, 120},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(select_font_metrics(c.face, c.size, c.style), 0);
        EXPECT_EQ(std_char_width(c.character), c.width)
            << c.face << " " << c.style << " " << c.size << "pt byte " << int{c.character};
    }
}

TEST_F(StdFonts, HeightsDepthsAndShifts) {
    struct Case {
        const char* face;
        std::int32_t size;
        std::int32_t ascent, descent, shift;
    };
    const Case cases[] = {
        {"Times New Roman", 12, 222, 69, 85},
        {"Times New Roman", 10, 185, 57, 71}, // 690 / 12: remainder 6; 850 / 12: remainder 10
        {"Helvetica", 12, 227, 72, 84},
        {"Helvetica", 10, 189, 60, 70},
        {"Courier", 24, 408, 138, 170},
        {"Symbol", 12, 204, 69, 85},
        {"Dingbats", 1, 17, 6, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.face << " " << c.size);
        for (int style = 0; style < 4; ++style) {
            select_font_metrics(c.face, c.size, style);
            EXPECT_EQ(std_font_height(), c.ascent);
            EXPECT_EQ(std_font_depth(), c.descent);
            EXPECT_EQ(std_font_shift(), c.shift);
            EXPECT_EQ(std_superscript_shift(), c.shift);
            EXPECT_EQ(std_subscript_shift(), c.shift);
        }
    }
}

// The metric callbacks of a device: by font number through its tables, the fallback
// Courier 10 plain for numbers outside them, 0 below 1 where the slot says so, and the
// superscript and subscript adjustment made once.
TEST_F(StdFonts, MetricCallbacksReadTheDeviceTables) {
    FaceFontTables tables;
    const int times12 = define_std_font(tables, 0, "Times New Roman", 12, 0);
    const int helv_bold10 = define_std_font(tables, 0, "Arial", 10, 1);
    ASSERT_EQ(times12, 1);
    ASSERT_EQ(helv_bold10, 2);
    DeviceInterface slots;
    install_std_font_metrics(slots, tables);
    void* context = slots.context;
    ASSERT_EQ(context, static_cast<const void*>(&tables));

    EXPECT_EQ(slots.get_char_width(context, times12, 'A'), 173);
    EXPECT_EQ(slots.get_char_width(context, helv_bold10, 'W'), 188); // 226 at 12 points
    EXPECT_EQ(slots.get_font_height(context, times12, 0), 222);
    EXPECT_EQ(slots.get_font_height(context, times12, 0x10), 222 + 85);
    EXPECT_EQ(slots.get_font_depth(context, times12, 0), 69);
    EXPECT_EQ(slots.get_font_depth(context, times12, 0x20), 69 - 85);
    EXPECT_EQ(slots.get_font_depth(context, times12, 0x10), 69);
    EXPECT_EQ(slots.get_strike_height(context, helv_bold10), 70);
    EXPECT_EQ(slots.get_superscript_shift(context, helv_bold10), 70);
    EXPECT_EQ(slots.get_subscript_shift(context, helv_bold10), 70);

    // Outside the tables: Courier 10 plain (width 120, height 170).
    for (int font : {0, -1, 3, 501}) {
        SCOPED_TRACE(font);
        EXPECT_EQ(slots.get_char_width(context, font, 'i'), 120);
    }
    EXPECT_EQ(slots.get_font_height(context, 3, 0), 170);
    EXPECT_EQ(slots.get_strike_height(context, 3), 71);
    for (int font : {0, -1}) {
        EXPECT_EQ(slots.get_font_height(context, font, 0x10), 0);
        EXPECT_EQ(slots.get_font_depth(context, font, 0x20), 0);
        EXPECT_EQ(slots.get_strike_height(context, font), 0);
        EXPECT_EQ(slots.get_superscript_shift(context, font), 0);
        EXPECT_EQ(slots.get_subscript_shift(context, font), 0);
    }
}

// A number measured before it was defined gets its own metrics once defined.
TEST_F(StdFonts, ANumberMeasuredBeforeItsDefinitionIsMeasuredAnew) {
    FaceFontTables tables;
    DeviceInterface slots;
    install_std_font_metrics(slots, tables);
    EXPECT_EQ(slots.get_char_width(slots.context, 1, 'W'), 120); // Courier 10
    ASSERT_EQ(define_std_font(tables, 0, "Times", 12, 0), 1);
    EXPECT_EQ(slots.get_char_width(slots.context, 1, 'W'), 226);
}

TEST_F(StdFonts, DefineFontFindsOrAddsFacesAndFonts) {
    FaceFontTables tables;
    EXPECT_EQ(define_std_font(tables, 0, "Times", 12, 0), 1);
    EXPECT_EQ(define_std_font(tables, 0, "Times New Roman", 12, 0), 1); // same face and size
    EXPECT_EQ(define_std_font(tables, 0, "Times", 10, 0), 2);
    EXPECT_EQ(tables.faces.size(), 1u);
    // The parent gives what the call leaves open.
    EXPECT_EQ(define_std_font(tables, 2, "", -1, 1), 3);
    StdFontSpec spec = std_font_spec(tables, 3);
    EXPECT_EQ(spec.family, 0);
    EXPECT_EQ(spec.style, 1);
    EXPECT_EQ(spec.size, 10);
    EXPECT_EQ(define_std_font(tables, 3, "Arial", -1, -1), 4);
    spec = std_font_spec(tables, 4);
    EXPECT_EQ(spec.family, 1);
    EXPECT_EQ(spec.style, 1);
    EXPECT_EQ(spec.size, 10);
    // No defined parent: the fallback font's values.
    EXPECT_EQ(define_std_font(tables, 77, "", -1, -1), 5);
    spec = std_font_spec(tables, 5);
    EXPECT_EQ(spec.family, 2);
    EXPECT_EQ(spec.style, 0);
    EXPECT_EQ(spec.size, 10);
    // Sizes below 1 point become 1 point; only the bold and italic bits make the style.
    const int tiny = define_std_font(tables, 0, "Times", 0, 0x1F);
    spec = std_font_spec(tables, tiny);
    EXPECT_EQ(spec.size, 1);
    EXPECT_EQ(spec.style, 3);
    EXPECT_EQ(base_font_name(spec.family, spec.style), "ISOTimes-BoldItalic");
}

TEST_F(StdFonts, EveryFaceFitsAndFontsStopAtTheEngineLimit) {
    FaceFontTables tables;
    const char* names[] = {"Times", "Helvetica", "Courier", "Symbol", "Dingbats"};
    for (const char* name : names) {
        for (int style = 0; style < 4; ++style) {
            const int font = define_std_font(tables, 0, name, 12, style);
            ASSERT_GT(font, 0);
            const StdFontSpec spec = std_font_spec(tables, font);
            EXPECT_EQ(spec.family, font_family_from_name(name));
            EXPECT_EQ(spec.style, style);
        }
    }
    EXPECT_EQ(tables.faces.size(), static_cast<std::size_t>(kStdMaxFaces));
    for (std::int32_t size = 13; tables.fonts.size() < static_cast<std::size_t>(kMaxFontId);
         ++size) {
        ASSERT_GT(define_std_font(tables, 0, "Times", size, 0), 0);
    }
    EXPECT_EQ(define_std_font(tables, 0, "Times", 9999, 0), 0);
    EXPECT_EQ(define_std_font(tables, 0, "Times", 12, 0), 1); // existing fonts still found
}

TEST_F(StdFonts, ShiftStringLeft) {
    char text[] = "abcdef";
    shift_string_left(text, 2);
    EXPECT_STREQ(text, "cdef");
    shift_string_left(text, 0);
    EXPECT_STREQ(text, "cdef");
    shift_string_left(text, 10);
    EXPECT_STREQ(text, "");
}

// The width data equals width * 240 / 1000 of the glyph in the fonts' metric files, for a
// sample of characters in every Latin style.
TEST_F(StdFonts, WidthsMatchTheMetricFiles) {
    const std::string dir = "/usr/share/fonts/type1/urw-base35/";
    const struct {
        const char* file;
        const char* face;
        int style;
    } fonts[] = {
        {"NimbusRoman-Regular", "Times", 0},    {"NimbusRoman-Bold", "Times", 1},
        {"NimbusRoman-Italic", "Times", 2},     {"NimbusRoman-BoldItalic", "Times", 3},
        {"NimbusSans-Regular", "Helvetica", 0}, {"NimbusSans-Bold", "Helvetica", 1},
        {"NimbusSans-Italic", "Helvetica", 2},  {"NimbusSans-BoldItalic", "Helvetica", 3},
    };
    // Code page 850 bytes and the glyphs they stand for.
    const std::pair<unsigned char, const char*> sample[] = {
        {' ', "space"},
        {'A', "A"},
        {'W', "W"},
        {'a', "a"},
        {'m', "m"},
        {'-', "hyphen"},
        {'\'', "quotesingle"},
        {'`', "grave"},
        {'~', "asciitilde"},
        {0x80, "Ccedilla"},
        {0x81, "udieresis"},
        {0x82, "eacute"},
        {0x9C, "sterling"},
        {0x9E, "multiply"},
        {0xA8, "questiondown"},
        {0xB8, "copyright"},
        {0xD0, "eth"},
        {0xE1, "germandbls"},
        {0xE6, "mu"},
        {0xF0, "hyphen"},
        {0xF5, "section"},
        {0xFD, "twosuperior"},
        {0xFF, "space"},
    };
    for (const auto& font : fonts) {
        std::ifstream afm(dir + font.file + ".afm");
        if (!afm) {
            GTEST_SKIP() << "fonts-urw-base35 is not installed";
        }
        std::map<std::string, int> widths;
        std::string line;
        while (std::getline(afm, line)) {
            if (!line.starts_with("C "))
                continue;
            std::istringstream fields(line);
            std::string word, name;
            int width = -1;
            while (fields >> word) {
                if (word == "WX")
                    fields >> width;
                else if (word == "N")
                    fields >> name;
            }
            widths.emplace(name, width);
        }
        select_font_metrics(font.face, 12, font.style);
        for (const auto& [byte, glyph] : sample) {
            ASSERT_TRUE(widths.count(glyph)) << font.file << " has no " << glyph;
            EXPECT_EQ(std_char_width(byte), widths[glyph] * 240 / 1000)
                << font.file << " byte " << int{byte} << " " << glyph;
        }
    }
}

} // namespace
