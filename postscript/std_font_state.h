// Module state of the standard-font module, and the face and font tables a document device
// keeps in its own state for the metric callbacks to read.
#pragma once

#include <cstdint>
#include <vector>

// A face: a family (0 Times, 1 Helvetica, 2 Courier, 3 Symbol, 4 ZapfDingbats) in a style
// (bit value 1 bold, 2 italic).
struct StdFace {
    int family = 0;
    int style = 0;
};

// A font: a face in a size of whole points.
struct StdFontInstance {
    int face = 0; // index into FaceFontTables::faces
    std::int32_t size = 0;
};

// A device's faces in order of first use and its fonts, font number n being fonts[n - 1].
struct FaceFontTables {
    std::vector<StdFace> faces;
    std::vector<StdFontInstance> fonts;
};

// The metrics the queries answer from, in twips at 12 points; before any selection those
// of the fallback font, Courier 10 plain.
struct StdSelection {
    const std::uint8_t* widths = nullptr; // characters 32 to 255; null with a fixed width
    int fixed_width = 144;                // applies when 100 or more
    int ascent = 204;
    int descent = 69;
    int shift = 85;
    std::int32_t size = 10; // points
};

struct StdFontState {
    StdSelection selection;
    int selected_font = -1; // the font number the selection was made for, -1 none
};

StdFontState& std_font_state();
