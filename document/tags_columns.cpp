// Column and table tags: column definitions, entering and leaving column mode, column and
// cell breaks, table rows with their cell borders, and table cells with their spans,
// vertical merges and alignment.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "document/document.h"
#include "document/reader_state.h"
#include "document/tag_support.h"
#include "layout/layout.h"
#include "runtime/runtime.h"
#include "runtime/saturate.h"
#include "shell/shell.h"

namespace {

// Keys in the form pack_tag_key builds: HCB is 8 | 3 << 5 | 2 << 10 = 0x0868.
constexpr std::int32_t key_HCB = 0x0868, key_ECM = 0x3465;

// A border word holds one hex digit for each side of a cell; a side counts as present when its
// digit is not zero.
constexpr int kTop = 0xF000, kLeft = 0x0F00, kBottom = 0x00F0, kRight = 0x000F;

// 2 centred (1), 3 right (2), anything else left (0).
int alignment_of(int value) {
    return value == 2 ? 1 : (value == 3 ? 2 : 0);
}

// columns_defined holds the count as the stream gave it, so it is clamped before it serves as a
// column index.
int defined_columns(const FrameRecord& frame) {
    return std::clamp(frame.columns_defined, 0, kMaxColumns);
}

void move_columns(FrameRecord& frame, int n, std::int64_t by) {
    for (int i = 1; i <= n; ++i) {
        ColumnEntry& column = frame_column(frame, i);
        column.left_x = saturate_i32(column.left_x + by);
        column.right_x = saturate_i32(column.right_x + by);
    }
}

std::int32_t difference(std::int32_t a, std::int32_t b) {
    return saturate_i32(std::int64_t{a} - b);
}

// The negated test also catches a NaN, which goes to the lower limit. Both limits are applied
// before the cast, because casting a value out of range is undefined.
std::int32_t scaled(std::int32_t value, float scale) {
    const double product = static_cast<double>(static_cast<float>(value) * scale);
    const double low = std::numeric_limits<std::int32_t>::min();
    const double high = std::numeric_limits<std::int32_t>::max();
    if (!(product >= low)) {
        return product > 0 ? std::numeric_limits<std::int32_t>::max()
                           : std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(std::min(product, high));
}

// Columns defined for the page are moved, then scaled, into a smaller frame.
void fit_columns(FrameRecord& frame, int n) {
    const std::int32_t left = vantrel_leftmost_boundary(frame);
    const std::int32_t right = vantrel_rightmost_boundary(frame);
    // These read the edges anew at each call, since every move below changes what the next test
    // must see. n must be at least 1.
    const auto first = [&] { return frame_column(frame, 1).left_x; };
    const auto last = [&] { return frame_column(frame, n).right_x; };
    if (left > first()) {
        move_columns(frame, n, std::int64_t{left} - first());
    }
    if (right < last()) {
        // Moves left by the overhang, but no further than the slack on the left. Columns from 1440
        // to 8640 in a frame from 0 to 3600 overhang by 5040 and move by 1440, to 0 and 7200.
        const std::int64_t shift =
            std::min(std::int64_t{last()} - right, std::int64_t{first()} - left);
        if (shift > 0) {
            move_columns(frame, n, -shift);
        }
    }
    // Scaled about the first column's left edge, which now lies on the frame's.
    const std::int32_t origin = first();
    const std::int64_t extent = std::int64_t{last()} - origin;
    if (right < last() && extent > 0) {
        // In that example the scale is 3600 / 7200 = 0.5, so an inner edge at 3600 lands on 1800.
        const float scale =
            static_cast<float>(std::int64_t{right} - left) / static_cast<float>(extent);
        const auto fitted = [&](std::int32_t x) {
            return saturate_i32(origin + std::int64_t{scaled(difference(x, origin), scale)});
        };
        for (int i = 2; i <= n; ++i) {
            ColumnEntry& before = frame_column(frame, i - 1);
            ColumnEntry& column = frame_column(frame, i);
            before.right_x = fitted(before.right_x);
            column.left_x = fitted(column.left_x);
        }
        // Set outright, so that rounding cannot leave the last edge short of the frame's or beyond
        // it.
        frame_column(frame, n).right_x = right;
    }
}

// The rest of a covered cell's BCO and its content are dropped up to the HCB or ECM that
// ends it, which is then run.
int skip_covered_cell() {
    eat_tag();
    for (int byte = stream_get(); byte != -1; byte = stream_get()) {
        if (byte != kEsc) {
            continue;
        }
        // This stops right behind the name, where the tag handlers expect the stream, so tt_HCB
        // and tt_ECM can be called as if dispatched.
        const std::int32_t key = read_tag_key();
        if (key == key_HCB) {
            return tt_HCB();
        }
        if (key == key_ECM) {
            FrameRecord& frame = reader_current_frame();
            const int result = tt_ECM();
            frame.indents_scanned = 0;
            return result;
        }
        // Any other tag goes as a whole, so an HCB or ECM embedded in its parameters does not end
        // the cell.
        eat_tag();
    }
    return 0;
}

} // namespace

// Stores the column edges and the mode that tt_BCM later puts into force. Columns still open are
// ended first, because their entries are about to be overwritten.
int tt_CDS() {
    FrameRecord& frame = reader_current_frame();
    if (in_column_mode(frame)) {
        if (const int status = engine_result(end_column_mode(frame)); status < 0) {
            return status;
        }
    }
    ReaderDocState& state = doc_reader_state();
    state.parameter_missing = 0;
    const int flags = vantrel_get_hex();
    const int count = vantrel_get_dec();
    // With bit 8 the bits from 4 up hold the table's alignment: 0x28 gives 2, centred. Without it,
    // bit 0x10 gives every column but the first a left border.
    if ((flags & 8) != 0) {
        frame.pending_column_mode = 3;
        frame.table_alignment = alignment_of(flags >> 4);
    } else {
        frame.pending_column_mode = (flags & 2) != 0 ? 2 : 1;
        for (int i = 1; i <= kMaxColumns; ++i) {
            frame_column(frame, i).border_word = (flags & 0x10) != 0 && i > 1 ? 0x0100 : 0;
        }
    }
    // A count beyond the parameters given stops at the first missing one.
    for (int i = 1; i <= count && !missing(); ++i) {
        const int left = vantrel_get_dec();
        const int right = vantrel_get_dec();
        vantrel_get_dec();
        // Columns past kMaxColumns are still read, to keep the stream in step, but not stored.
        // Left and right are stored only when both were present.
        if (i <= kMaxColumns && !missing()) {
            frame_column(frame, i).left_x = columns_to_twips(left);
            frame_column(frame, i).right_x = columns_to_twips(right);
        }
    }
    // A second list may follow with the same edges directly in twips, replacing the ones converted
    // from whole columns. Its first value tells whether it is there; if not, the flag is cleared
    // and the tag succeeds.
    const int first_left = vantrel_get_dec();
    if (missing()) {
        state.parameter_missing = 0;
    } else {
        for (int i = 1; i <= count && !missing(); ++i) {
            const int left = i == 1 ? first_left : vantrel_get_dec();
            const int right = vantrel_get_dec();
            vantrel_get_dec();
            if (i <= kMaxColumns && !missing()) {
                frame_column(frame, i).left_x = left;
                frame_column(frame, i).right_x = right;
            }
        }
    }
    frame.columns_defined = count;
    eat_tag();
    // Gives -1 only when the second list breaks off, as a missing first value has cleared the
    // flag.
    return state.parameter_missing;
}

int tt_BCM() {
    FrameRecord& frame = reader_current_frame();
    if (frame.columns_defined <= 0) {
        eat_tag();
        return 0;
    }
    int result = 0;
    // Text already on the line is finished and the position moved below it, so that the columns do
    // not start beside it.
    if (line_holds_content(frame)) {
        result = engine_result(reader_add_item(frame, item_new_line, 0));
        if (result < 0) {
            return result;
        }
        const std::int64_t down = std::int64_t{vantrel_distance_to_line_bottom(frame)} - frame.y;
        result = engine_result(reader_add_item(frame, item_move_y, saturate_i32(down)));
        if (result < 0) {
            return result;
        }
        frame.continuation = 0;
        frame.paragraph_alignment = frame.next_paragraph_alignment;
        frame.next_line_alignment = 0;
    }
    frame.cell_span = 1;
    if (vantrel_topmost_boundary(frame) >= frame.height) {
        frame.width = frame.default_width;
        frame.height = frame.default_height;
    }
    frame.left_margin = frame.default_left_margin;
    frame.right_margin = frame.default_right_margin;
    frame.x = vantrel_leftmost_boundary(frame);
    const int n = defined_columns(frame);
    frame.first_column = 1;
    frame.columns_in_use = n;
    // Only the main frame takes the edges as defined. At least one column exists here, as
    // fit_columns needs.
    if (frame.kind != main_frame) {
        fit_columns(frame, n);
    }
    frame.current_column = 1;
    // In mode 3 the borders come with each row from tt_BRO; the other modes keep those set by
    // tt_CDS.
    if (frame.pending_column_mode == 3) {
        for (int i = 1; i <= n; ++i) {
            frame_column(frame, i).border_word = 0;
        }
    }
    frame.column_mode = frame.pending_column_mode;
    frame.previous_line.low_font = 0;
    frame.previous_line.low_flags = 0;
    for (int i = 1; i <= n; ++i) {
        ColumnEntry& column = frame_column(frame, i);
        // -1 marks a column that nothing has reached yet; tt_BCO tests for it when a cell
        // continues.
        column.deepest_y = -1;
        column.page_index = -1;
        column.rows_covered = 1;
        column.span = 1;
    }
    frame.row_top_y = frame.deepest_y = frame.y;
    frame.last_page_index = 0;
    eat_tag();
    return result;
}

// The tag is consumed before the mode ends, so its remaining bytes are gone even if ending fails.
int tt_ECM() {
    eat_tag();
    return engine_result(end_column_mode(reader_current_frame()));
}

int tt_HCB() {
    FrameRecord& frame = reader_current_frame();
    int result = 0;
    if (in_column_mode(frame)) {
        if (line_holds_content(frame)) {
            result = engine_result(reader_add_item(frame, item_new_line, 0));
        }
        // The break is made only if finishing the line succeeded; a negative status skips it and
        // is returned after the tag is consumed.
        if (result == 0) {
            result = engine_result(vantrel_hit_frame_bottom(frame, reason_hard_break));
        }
    }
    eat_tag();
    return result;
}

int tt_BRO() {
    FrameRecord& frame = reader_current_frame();
    doc_reader_state().parameter_missing = 0;
    const int count = std::clamp(vantrel_get_dec(), 0, kMaxColumns);
    vantrel_get_dec();
    vantrel_get_dec();
    if (!in_column_mode(frame)) {
        eat_tag();
        return 0;
    }
    frame.current_column = 1;
    for (int i = 1; i <= count; ++i) {
        const int f = vantrel_get_hex();
        int word = 0;
        word |= f & kTop;
        // An edge shared by two cells is kept once: if the left neighbour has a right border, this
        // left one is dropped. After 0x000F, a cell given as 0x0FF0 keeps 0x00F0. The neighbour
        // was stored one pass earlier, so the loop must run left to right.
        if ((f & kLeft) != 0 &&
            (i == 1 || (frame_column(frame, i - 1).border_word & kRight) == 0)) {
            word |= f & kLeft;
        }
        word |= f & kBottom;
        word |= f & kRight;
        ColumnEntry& column = frame_column(frame, i);
        column.border_word = word;
        // Marks left by spans in the previous row must not hide cells of this one.
        column.covered = 0;
    }
    const int alignment = vantrel_get_dec();
    // A row without a centred or right alignment of its own takes the table's in mode 3 and is
    // left-aligned otherwise.
    if (alignment == 2 || alignment == 3) {
        frame.row_alignment = alignment_of(alignment);
    } else {
        frame.row_alignment = frame.column_mode == 3 ? frame.table_alignment : 0;
    }
    eat_tag();
    return 0;
}

// Sets up one cell: its span, borders, alignment and starting depth. A continuation cell is the
// lower part of a vertical merge and takes its span from the cell that began it.
int tt_BCO() {
    FrameRecord& frame = reader_current_frame();
    if (!in_column_mode(frame)) {
        eat_tag();
        return 0;
    }
    doc_reader_state().parameter_missing = 0;
    const int given = vantrel_get_dec();
    const int span = vantrel_get_dec();
    const int rows = vantrel_get_dec();
    const int continuation = vantrel_get_dec();
    // A column outside the table is never covered.
    if (frame.pending_column_mode == 3 && given >= 1 && given <= kMaxColumns &&
        frame_column(frame, given).covered != 0) {
        // An earlier cell of the row spans this column, so its content has no place of its own.
        return skip_covered_cell();
    }
    const int alignment = vantrel_get_dec();
    const int c = frame.current_column;
    const bool within = c >= 1 && c <= kMaxColumns;
    // Counts the columns from c to the last one: at column 39 it is 2, so a span of 5 becomes 2.
    const int left = within ? kMaxColumns + 1 - c : 1;
    // A span below 1 is one column; none reaches past the 40th.
    frame.cell_span = std::clamp(span, 1, left);
    if (within) {
        ColumnEntry& cell = frame_column(frame, c);
        if (continuation != 0) {
            frame.cell_span = std::clamp(cell.span, 1, left);
            for (int i = c; i < c + frame.cell_span; ++i) {
                ColumnEntry& column = frame_column(frame, i);
                // Borders saved when the merge began are used only where the row gave none. While
                // rows_covered is above 1 the bottom stays off, so no line cuts through the merged
                // cell.
                if (column.saved_border_word != 0 && column.border_word == 0) {
                    column.border_word = column.saved_border_word;
                    if (column.rows_covered > 1) {
                        column.border_word &= ~kBottom;
                    }
                }
            }
        } else {
            cell.span = frame.cell_span;
        }
        const int word = cell.border_word;
        if (word != 0) {
            // Spreads the borders over the span: top and bottom everywhere, left on the first
            // column, right on the last. For 0xFFFF over three columns the words become 0xFFF0,
            // 0xF0F0 and 0xF0FF. If the cell has no right border, the last column keeps its own.
            for (int i = 1; i < frame.cell_span; ++i) {
                ColumnEntry& column = frame_column(frame, c + i);
                int merged = word & ~(kLeft | kRight);
                if (i == frame.cell_span - 1) {
                    merged |= (word & kRight) != 0 ? word & kRight : column.border_word & kRight;
                }
                column.border_word = merged;
            }
            if (frame.cell_span > 1) {
                cell.border_word &= ~kRight;
            }
        }
    }
    frame.cell_alignment = alignment_of(alignment);
    if (within) {
        for (int i = c; i < c + frame.cell_span; ++i) {
            ColumnEntry& column = frame_column(frame, i);
            // A new cell starts with no depth and saves its borders, after the merging above, for
            // later continuation cells. A continuation keeps the depth already reached.
            if (continuation == 0) {
                column.deepest_y = -1;
                column.page_index = -1;
                column.rows_covered = static_cast<std::uint8_t>(rows);
                column.saved_border_word = column.border_word;
            } else if (column.deepest_y < 0) {
                column.deepest_y = 0;
                column.page_index = 0;
            }
        }
        if (continuation == 0) {
            frame.x = vantrel_left_boundary(frame);
        }
        // The first column stays unmarked because it holds the content. The marks make later BCO
        // tags of this row skip their cells, until tt_BRO clears them.
        for (int i = c + 1; i < c + frame.cell_span; ++i) {
            frame_column(frame, i).covered = 1;
        }
    }
    eat_tag();
    return 0;
}
