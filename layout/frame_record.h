// The frame record: a rectangle of the page with its own position, margins, text state,
// tab stops, column or table state and command buffer. Coordinates in twips, relative to
// the frame's origin, which is relative to the parent frame's origin.
#pragma once

#include <array>
#include <cstdint>

#include "layout/limits.h"

enum FrameKind : int {
    main_frame = 0,
    header_frame = 1,
    footer_frame = 2,
    footnote_frame = 3,
    APO_frame = 4,
    endnote_frame = 5,
};

// Flags that live in the kind-specific id.
inline constexpr std::int32_t kFrameHeld = 0x100;
inline constexpr std::int32_t note_area = 0x200;

// Attribute flags (requested and active).
inline constexpr int attr_bold = 1;
inline constexpr int attr_italic = 2;
inline constexpr int attr_underline = 4;
inline constexpr int attr_strike = 8;
inline constexpr int attr_superscript = 0x10;
inline constexpr int attr_subscript = 0x20;
inline constexpr int attr_capitals = 0x40;

struct TabTable {
    std::int32_t relative = 0; // positions count from the leftmost boundary
    std::int32_t count = 0;
    std::array<std::int32_t, kMaxTabStops> position{};
    std::array<char, kMaxTabStops> type{}; // 'L', 'C', 'R', 'D'
};

struct LineExtents {
    int high_font = 0; // reaches highest above the baseline
    int high_flags = 0;
    int low_font = 0; // reaches lowest below it
    int low_flags = 0;
};

struct ColumnEntry {
    std::int32_t left_x = 0;
    std::int32_t right_x = 0;
    std::int32_t deepest_y = -1;
    std::int32_t page_index = -1;
    std::uint8_t rows_covered = 0;
    std::int32_t border_word = 0;
    std::int32_t span = 0;
    std::int32_t covered = 0;
    std::int32_t saved_border_word = 0;
};

struct FrameRecord {
    // Position.
    std::int32_t x = 0, y = 0;
    std::int32_t origin_x = 0, origin_y = 0;
    std::int32_t width = 0, default_width = 0;
    std::int32_t height = 0, default_height = 0;
    std::int32_t widest_line_end = 0;
    // Margins: current values, reset from the defaults at each new page.
    std::int32_t left_margin = 0, right_margin = 0, top_margin = 0, bottom_margin = 0;
    std::int32_t default_left_margin = 0, default_right_margin = 0;
    std::int32_t default_top_margin = 0, default_bottom_margin = 0;
    // Text state.
    std::int32_t colour = 0; // 0xRRGGBB
    int font = 0;
    std::int32_t line_spacing = 2; // half lines
    // Line extents of the line being built and of the previous line.
    LineExtents line{};
    LineExtents previous_line{};
    std::int32_t last_increment = 0; // -1 at a page start
    std::int32_t largest_increment = 0;
    // Indents: current, and for the next line.
    std::int32_t first_line_indent = 0, left_indent = 0, right_indent = 0;
    std::int32_t next_first_line_indent = 0, next_left_indent = 0, next_right_indent = 0;
    // Alignment: 0 left, 1 centre, 2 right, 3 justified.
    int paragraph_alignment = 0, next_paragraph_alignment = 0;
    int line_alignment = 0, next_line_alignment = 0;
    int continuation = 0;    // the line was started by wrapping
    int indents_scanned = 0; // the reader read ahead for the paragraph indents of this line
    // Buffers and flags.
    int command_buffer = -1;
    int requested_attributes = 0;
    int active_attributes = 0;
    int refreshed = 0;
    int underline_mode = 0; // 0 continuous, 1 words only
    int revision_mode = 0;
    // Tab stops: current, and for the next line.
    TabTable tabs{};
    TabTable next_tabs{};
    // Columns and table rows; columns[1] to columns[kMaxColumns] are used.
    int pending_column_mode = 0;
    int column_mode = 0; // 0 none, 1 newspaper, 2 table rows, 3 rows without frame margins
    int columns_defined = 0;
    int columns_in_use = 0;
    int first_column = 1;
    int current_column = 1;
    int cell_span = 1;
    std::int32_t row_top_y = 0;
    std::int32_t deepest_y = 0;
    std::int32_t last_page_index = 0;
    int table_alignment = 0, row_alignment = 0, cell_alignment = 0;
    std::array<ColumnEntry, kMaxColumns + 1> columns{};
    // Identity.
    std::int32_t kind_id = 0; // kind-specific id with its held and note-area flags
    int id = -1;
    int parent_id = -1;
    int kind = main_frame;
    int variant = 0;
    int page_selection = 0;
    int picture = 0;
    std::int32_t given_width = 0, given_height = 0; // 0: fit to the content
    std::int32_t placed_x = 0, placed_y = 0;
    // Border line types: top bits 12-15, left 8-11, bottom 4-7, right 0-3.
    std::int32_t border_word = 0;
};

// A column or cell entry; an index from the document is clamped to 1..kMaxColumns.
inline ColumnEntry& frame_column(FrameRecord& frame, int index) {
    const int i = index < 1 ? 1 : (index > kMaxColumns ? kMaxColumns : index);
    return frame.columns[static_cast<std::size_t>(i)];
}
inline const ColumnEntry& frame_column(const FrameRecord& frame, int index) {
    return frame_column(const_cast<FrameRecord&>(frame), index);
}
