// The font width cache: the widths of every character of a face at a size, for the text
// block converter's wrapping and alignment. Widths are in twips (1440 per inch). The last
// 15 fonts measured are kept; the least recently used one makes room for a new one.
#pragma once

#include <cstdint>

#include "graphics/font_width_state.h"

constexpr int kFontWidthSlots = 15;

// Makes the widths of the face (compared case-sensitively) at the size in points (clamped
// to 0 to 32767) and the style current, measuring them when no slot holds them: 0, or -1
// when the cache could not be set up (nothing is current then).
int select_text_font(const char* face, int size_points, int style);
// The sum of the current widths of the bytes of the NUL-terminated text, each byte taken
// as 0 to 255; 120 when no widths are current.
std::int64_t text_width(const char* text);
// Measures through the conversion's source (the standard fonts' widths when it has none).
int query_font_widths(const char* face, int size_twips, int style, int widths[256]);

// The production source: the face is drawn in the standard font the PDF graphics writer's
// face table picks for it, so its widths are those of that font's glyphs for the bytes as
// the writer encodes them, rounded to whole twips. It always succeeds.
int base14_font_widths(const char* face, int size_twips, int style, int widths[256]);
// A source that cannot measure any face, so the built-in data serves.
int no_font_widths(const char* face, int size_twips, int style, int widths[256]);

// The built-in data when a face cannot be measured: the kind of the face (1 proportional
// sans-serif, 2 fixed pitch, 0 any other: proportional serif) and the widths it gives at a
// size in points.
int builtin_font_kind(const char* face);
void builtin_font_widths(const char* face, int size_points, int widths[256]);
