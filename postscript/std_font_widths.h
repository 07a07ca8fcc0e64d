// The advance widths of the 14 standard fonts every PostScript and PDF reader has: the one
// source of glyph widths for the writers that print with these fonts and for the graphics
// reader that measures text for them. The data is generated (gen_std_font_widths.py).
#pragma once

#include <cstdint>

// The fonts: Times, Helvetica and Courier in the styles plain, bold, italic (oblique) and
// bold italic, then Symbol and ZapfDingbats.
enum StdFont : int {
    std_font_times_roman = 0,
    std_font_times_bold,
    std_font_times_italic,
    std_font_times_bold_italic,
    std_font_helvetica,
    std_font_helvetica_bold,
    std_font_helvetica_oblique,
    std_font_helvetica_bold_oblique,
    std_font_courier,
    std_font_courier_bold,
    std_font_courier_oblique,
    std_font_courier_bold_oblique,
    std_font_symbol,
    std_font_zapf_dingbats,
    std_font_count
};
// The Latin fonts (Times, Helvetica, Courier) come first.
constexpr int std_latin_font_count = 12;

// Families in the order the standard-font module numbers them.
enum StdFontFamily : int {
    std_family_times = 0,
    std_family_helvetica = 1,
    std_family_courier = 2,
    std_family_symbol = 3,
    std_family_zapf_dingbats = 4,
};

// The font of a family in a style (bit value 1 bold, 2 italic; other bits are ignored);
// Symbol and ZapfDingbats have one font for every style, an unknown family is Times.
constexpr int std_font_of(int family, int style) {
    const int member = style & 3;
    switch (family) {
    case std_family_helvetica:
        return std_font_helvetica + member;
    case std_family_courier:
        return std_font_courier + member;
    case std_family_symbol:
        return std_font_symbol;
    case std_family_zapf_dingbats:
        return std_font_zapf_dingbats;
    default:
        return std_font_times_roman + member;
    }
}

// 256 widths in 1/1000 em, by the code the font is drawn with in a PDF: WinAnsiEncoding for
// the Latin fonts (codes below 32 draw nothing and have 0; unused codes from 32 on draw the
// bullet), the font's built-in encoding for Symbol and ZapfDingbats (0 where it has no
// glyph). Null for a number that names no font.
const std::uint16_t* std_font_encoded_widths(int font);

// 224 widths in twips at 12 points of the characters 32 to 255 that code page 850 assigns
// to the bytes (index: byte - 32), each 1/1000-em width * 240 / 1000, truncated. Byte 255
// (no-break space) has the space's width, bytes 238 and 242 the underscore's, 240 (soft
// hyphen) the hyphen's; byte 127 and the box-drawing, block and shade characters, which
// the fonts lack, have 144. Latin fonts only: null for Symbol, ZapfDingbats or a number
// that names no font.
const std::uint8_t* std_font_cp850_widths(int font);

// The font's PostScript name ("Helvetica-BoldOblique"), or null.
const char* std_font_base_name(int font);
