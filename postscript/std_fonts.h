// The standard-font module: the typeface families, the base-font names, the built-in
// metrics of the standard fonts and the metric callbacks both document devices install.
//
// Metrics are in twips, scaled from their 12-point values to the font's size: p = v *
// size; p / 12, plus 1 when the remainder is above 6. The module keeps one current
// selection (std_font_state()); every query answers from it.
//
// A device keeps a FaceFontTables in its own state and hands it to
// install_std_font_metrics, which makes it the device interface's context; the metric
// callbacks read the tables through that context and nothing else. A font number outside
// the tables uses the fallback font, Courier 10 plain, in the metrics and in the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "layout/device.h"
#include "layout/limits.h"
#include "postscript/std_font_state.h"
#include "postscript/std_font_widths.h"

inline constexpr int kStdFamilyCount = 5;
inline constexpr int kStdStyleCount = 4;
// Every family in every style: a face table can never hold more.
inline constexpr int kStdMaxFaces = kStdFamilyCount * kStdStyleCount;
inline constexpr int kStdFontNameLength = 31; // characters of a typeface name compared

// The fallback font.
inline constexpr int kStdFallbackFamily = std_family_courier;
inline constexpr int kStdFallbackStyle = 0;
inline constexpr std::int32_t kStdFallbackSize = 10;

struct TypefaceFamily {
    const char* name;
    int family;
};
// The 21 typeface names in their search order.
std::span<const TypefaceFamily> typeface_family_table();

struct StdStyleMetrics {
    const std::uint8_t* widths; // 224 widths of the characters 32 to 255, or null
    int fixed_width;            // 100 or more: the width of every character
    int ascent;
    int descent;
    int shift; // strike-through height, superscript and subscript shift
};
struct StdFontMetrics {
    const char* name;
    StdStyleMetrics styles[kStdStyleCount]; // plain, bold, italic, bold italic
};
// The record of a family (0 to 4); any other number gives Times.
StdFontMetrics std_font_metrics(int family);

// The family of a typeface name: a table name that begins with the name (blanks removed,
// letter case ignored), else one that contains it, else by the name's start ("Times",
// "Helv", "Cour"), else Times.
int font_family_from_name(std::string_view name);
// The PostScript name of the font a family and style print with: the re-encoded Latin
// fonts ("ISOTimes-BoldItalic", "ISOHelvetica", "ISOCourier-Oblique"), and Symbol and
// ZapfDingbats as they are, in their own encodings, for every style. Styles count by their
// bits 1 and 2 only.
std::string_view base_font_name(int family, int style);
// Latin text is written in ISO 8859-1; Symbol and ZapfDingbats take the bytes as they are.
bool std_family_is_latin(int family);

// Makes the metrics of the name's family in the style (1 bold, 2 italic, 3 bold italic,
// anything else plain), at the size in points, the current selection; returns 0.
int select_font_metrics(std::string_view name, std::int32_t size, int style);
// The queries of the current selection. A character below 32 is as wide as "W".
std::int32_t std_char_width(unsigned char character);
std::int32_t std_font_depth();
std::int32_t std_font_height();
std::int32_t std_font_shift();
std::int32_t std_superscript_shift();
std::int32_t std_subscript_shift();
// A 12-point value scaled to the size.
std::int32_t std_scale(int value, std::int32_t size);

// Moves a NUL-ended text n characters to the left in place (all of it when n passes its
// end).
void shift_string_left(char* text, std::size_t n);

// What a font number prints with: its face and size, or the fallback font for a number
// outside the tables.
struct StdFontSpec {
    int family = kStdFallbackFamily;
    int style = kStdFallbackStyle;
    std::int32_t size = kStdFallbackSize;
};
StdFontSpec std_font_spec(const FaceFontTables& tables, int font);

// The define_font of both document devices: the font number of a face and size, defined
// on first use. A defined parent gives the defaults, else the fallback font does; a
// non-empty name sets the family, a size of 0 or more the size (raised to 1 point), and
// attributes of 0 or more the style (bits 1 and 2). 0 when the table holds kMaxFontId
// fonts already.
int define_std_font(FaceFontTables& tables, int parent, std::string_view name, std::int32_t size,
                    std::int32_t attributes);

// Makes the metrics of a font number the current selection unless they already are; a
// writer that selects a font for its output calls it too, so the remembered number always
// names the current selection.
void driver_use_font_metrics(const FaceFontTables& tables, int font);
void driver_select_metrics(const FaceFontTables& tables, int font);
// Forgets the selection (the start of a conversion).
void reset_std_font_state();

// The metric callbacks; context is the device's const FaceFontTables.
std::int32_t driver_get_char_width(void* context, int font, unsigned char character);
std::int32_t driver_get_font_depth(void* context, int font, int flags);
std::int32_t driver_get_font_height(void* context, int font, int flags);
std::int32_t driver_get_strike_height(void* context, int font);
std::int32_t driver_get_superscript_shift(void* context, int font);
std::int32_t driver_get_subscript_shift(void* context, int font);
// Fills the six metric slots and makes the tables the interface's context.
void install_std_font_metrics(DeviceInterface& slots, const FaceFontTables& tables);
