// Module state of the PostScript device.
#pragma once

#include <cstdint>
#include <vector>

#include "postscript/std_font_state.h"

// The paper the pages are fitted to, in points.
struct PaperOptions {
    std::int32_t width = 612;
    std::int32_t height = 792;
    std::int32_t margin = 18;
};

struct PsPage {
    std::int32_t width = 0;  // points
    std::int32_t height = 0; // points
    int buffer = -1;         // virtual stream
};

struct PsColour {
    int red = 0, green = 0, blue = 0;
    bool operator==(const PsColour&) const = default;
};

struct PsDeviceState {
    int target = -1; // -1 the output file, else the current page's buffer
    std::vector<PsPage> pages;
    std::int32_t page_width = 0, page_height = 0; // twips
    FaceFontTables tables;
    int current_font = 0;
    PsColour colour;
    int written_font = -1; // -1 none
    bool colour_written = false;
    PsColour written_colour;
    int line_type = 0;
    int written_line_type = -1; // -1 none
    int mode = 0;               // 0 none, 1 text, 2 path
    PaperOptions paper;
};

PsDeviceState& ps_state();
