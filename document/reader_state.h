// Module state of the intermediate document reader.
#pragma once

#include <array>
#include <cstdint>

#include "layout/limits.h"

// Where the next picture goes: stored by the placement tag, written back by the picture
// tag with the values it placed, so that a second picture reuses them.
struct PictureFrameParameters {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    std::int32_t given_width = 0, given_height = 0;
    int wrap = 0;
};

// The scratch list that tab bitmaps fill before they become a tab table.
struct TabStopList {
    int count = 0;
    std::array<std::int32_t, 256> position{};
    std::array<char, 256> type{};
    std::array<unsigned char, 256> leader{};
};

struct ReaderDocState {
    // The frame that receives the reader's items, by its id in the engine's frame table.
    int current_frame = -1;
    std::int32_t current_tag = 0; // key of the tag being dispatched
    int last_char = ' ';          // the last plain character laid out
    int parameter_missing = 0;    // -1 once a reader found its parameter missing
    // A right or centred tab of AFR or CTX waits for its EAT or ECT.
    int flush_right_tab_pending = 0;
    int centre_tab_pending = 0;
    TabStopList tab_stop_list;
    // Set by each filter main, kept across conversions' resets.
    int exact_tab_positions = 0;
    int source_format = 0;         // the document's source format (DID), 0 until set
    int previous_line_spacing = 1; // half lines, of the last spacing change
    // Small caps: the font before the start tag and the font it selected (0: none), so that
    // the end tag can bring back the exact size instead of scaling up again.
    int small_caps_original_font = 0;
    int small_caps_font = 0;
    PictureFrameParameters picture_frame_parameters;
};

ReaderDocState& doc_reader_state();
// Back to the start of a conversion, except exact_tab_positions.
void reset_reader_state();
