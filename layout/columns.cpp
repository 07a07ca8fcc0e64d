// Columns and table rows: what happens when a newspaper column or a table cell ends, how a
// row that does not fit its page continues through deferred groups, the ruling lines of a
// row, and the end of column mode.
#include <algorithm>
#include <cstdint>

#include "layout/layout.h"
#include "runtime/saturate.h"

namespace {

// Rules sit this far outside the outer column edges.
constexpr std::int32_t kRuleOutset = 30;

// Ends newspaper columns and table cells by writing moves, rules and group commands to the frame's
// command buffer, with the frame's x and y tracked beside them. Mode 1 goes to newspaper_columns
// and other modes to table_rows, and both rule through draw_lines_in_table. A row may run over
// pages: a cell that does not fit opens a deferred group, RowState counts the page the cell has
// reached, and the last cell settles the row's depth and rules. Moves are relative, so a tracked
// position out of step shifts what follows. end_column_mode takes the same path before it clears
// the mode.
std::int32_t difference(std::int32_t to, std::int32_t from) {
    return saturate_i32(std::int64_t{to} - from);
}

std::int32_t middle(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>((std::int64_t{a} + b) / 2);
}

int put(FrameRecord& frame, int code, std::int32_t value = 0, int lead = 0) {
    return write_buffered_command(frame.command_buffer, code, value, lead);
}

// Runs the steps in order until one fails.
template <typename... F> int first_failure(F&&... steps) {
    // The comma fold goes left to right, and once a step fails the later ones are not called, so
    // no command is written after one that was lost.
    int status = status_ok;
    ((status == status_ok ? (status = steps(), 0) : 0), ...);
    return status;
}

int add_item(FrameRecord& frame, int item, std::int32_t value = 0) {
    return vantrel_add_to_document(frame, item, &value);
}

// A failure of an item ends the branch; other statuses do not.
bool failed(int status) {
    return engine_failure(status);
}

// The columns a cell covers: first to last, never beyond the 40th; none when the cell
// starts beyond it.
struct CellColumns {
    int first = 1;
    int last = 0; // last < first: the cell has no bookkeeping
    int span = 1;
    bool within() const { return first <= last; }
};

CellColumns cell_columns(const FrameRecord& frame) {
    CellColumns cell;
    // Column 39 with span 5 is cut to span 2 and last 40. Column 41 keeps span 1 but gets last 0,
    // so loops from first to last do nothing.
    cell.first = std::max(frame.current_column, 1);
    const int left = std::max(kMaxColumns + 1 - cell.first, 1);
    cell.span = std::clamp(frame.cell_span, 1, left);
    cell.last = cell.first <= kMaxColumns ? cell.first + cell.span - 1 : 0;
    return cell;
}

// The columns a row's rules are drawn for.
int ruled_columns(const FrameRecord& frame) {
    return std::clamp(std::min(frame.columns_defined, frame.columns_in_use), 0, kMaxColumns);
}

struct Boundaries {
    const FrameRecord& frame;
    // Must be at least 1 when before() or after() is called, since they read column 1 and column
    // count.
    int count;
    const ColumnEntry& at(int i) const { return frame_column(frame, i); }
    // The x before column i (1-based); bottom rules take the first column's right edge
    // further left.
    std::int32_t before(int i, bool bottom = false) const {
        if (i <= 1) {
            return saturate_i32(std::int64_t{at(1).left_x} - kRuleOutset);
        }
        std::int32_t previous_right = at(i - 1).right_x;
        if (bottom && i == 2) {
            previous_right = saturate_i32(std::int64_t{previous_right} - kRuleOutset);
        }
        // Rules between two columns stand in the middle of the gap. With column 1 ending at 1000
        // and column 2 starting at 1100 that is 1050, or 1035 for a bottom rule, whose previous
        // edge was first moved to 970.
        return middle(at(i).left_x, previous_right);
    }
    std::int32_t after(int i, bool bottom = false) const {
        if (i >= count) {
            return saturate_i32(std::int64_t{at(count).right_x} + kRuleOutset);
        }
        return before(i + 1, bottom);
    }
};

// Runs of neighbouring columns with the same line type (the nibble at shift) become one
// horizontal rule each; x is the position the buffer's replay stands at.
int horizontal_rules(FrameRecord& frame, const Boundaries& edges, int shift, bool bottom,
                     std::int32_t& x) {
    // The loop steps by whole runs: line types 1, 1, 0, 2 give one rule over columns 1 and 2,
    // nothing for 3 and one rule for 4.
    for (int i = 1; i <= edges.count;) {
        const int type = (edges.at(i).border_word >> shift) & 0xF;
        int end = i;
        while (end < edges.count && ((edges.at(end + 1).border_word >> shift) & 0xF) == type) {
            ++end;
        }
        if (type != 0) {
            const std::int32_t from = edges.before(i, bottom);
            const std::int32_t to = edges.after(end, bottom);
            const int status = first_failure(
                [&] { return put(frame, cmd_move_x, difference(from, x)); },
                [&] { return put(frame, cmd_horizontal_rule, difference(to, from), type); });
            if (status != status_ok) {
                return status;
            }
            // A rule is taken to leave the position at its left end, so the next move is measured
            // from there.
            x = from;
        }
        i = end + 1;
    }
    return status_ok;
}

int vertical_rule_at(FrameRecord& frame, std::int32_t at, int type, std::int32_t length,
                     std::int32_t& x) {
    if (type == 0) {
        return status_ok;
    }
    const int status = first_failure([&] { return put(frame, cmd_move_x, difference(at, x)); },
                                     [&] { return put(frame, cmd_vertical_rule, length, type); });
    x = at;
    return status;
}

// The row's last page index is never before the page the row started on, even when no cell
// reached below the row's top.
void settle_last_page(FrameRecord& frame, const RowState& rows) {
    if (frame.last_page_index < rows.row_start_page) {
        frame.last_page_index = rows.row_start_page;
    }
}

int newspaper_columns(FrameRecord& frame, int reason) {
    // Keeps the lowest line of the columns ended so far, so that the closing rules and the text
    // after them lie below the longest one.
    frame.deepest_y = std::max(frame.deepest_y, vantrel_distance_to_line_bottom(frame));
    const int in_use = std::clamp(frame.columns_in_use, 1, kMaxColumns);
    // A free column to the right takes the text on a lack of room or a hard break; in the last
    // column, or for another reason, the columns are ruled off as a whole instead.
    if (frame.current_column < in_use && (reason == reason_no_fit || reason == reason_hard_break)) {
        frame.current_column = std::max(frame.current_column, 0) + 1;
        const int status = put(frame, cmd_move_y, difference(frame.row_top_y, frame.y));
        if (status != status_ok) {
            return status;
        }
        frame.y = frame.row_top_y;
        frame.x = vantrel_left_boundary(frame);
        frame.largest_increment = 0;
        return first_failure([&] { return put(frame, cmd_line_x, frame.x); },
                             [&] { return put(frame, cmd_line_advance, 0); },
                             [&] { return put(frame, cmd_new_line); });
    }
    int status = draw_lines_in_table(frame, rules_whole_row);
    if (status != status_ok) {
        return status;
    }
    if (frame.kind == main_frame && (reason == reason_no_fit || reason == reason_hard_break)) {
        status = output_page();
        if (failed(status)) {
            return status;
        }
        frame.row_top_y = frame.deepest_y = vantrel_topmost_boundary(frame);
        frame.current_column = frame.first_column;
    }
    return status_ok;
}

// First counts off breaks of spanned columns and strips border lines the cell must not draw, then
// records the cell's depth if it ended. The last cell also draws the rules. What follows depends
// on r: text that does not fit opens a deferred group, an ended cell goes on to the next column,
// and an ended row moves below its deepest cell. r is a copy because a hard break in the last cell
// is changed to 2.
int table_rows(FrameRecord& frame, int reason) {
    RowState& rows = layout_state().rows;
    const CellColumns cell = cell_columns(frame);
    int r = reason;
    // A column break inside a cell that spans several columns is ignored.
    if (r > reason_no_fit) {
        // For a cell over three columns the first hard break ends it and sets the count to 2; the
        // next two breaks only count down to 1 and 0 and return.
        if (rows.cells_to_skip != 0) {
            --rows.cells_to_skip;
            if (r == reason_hard_break) {
                return status_ok;
            }
        } else {
            rows.cells_to_skip = cell.span - 1;
        }
        // A leftover count would swallow the first breaks of the next table.
        if (r == reason_column_end) {
            rows.cells_to_skip = 0;
        }
    }
    if (rows.row_page == rows.row_start_page) {
        // border_word holds one line type per side: 0xF000 top, 0x0F00 left, 0x00F0 bottom, 0x000F
        // right. A cell over columns 2 to 4 keeps its left line in column 2 and its right line in
        // 4. A column covered by more than one row loses its bottom line, as the cell goes on
        // below.
        for (int i = cell.first; i <= cell.last; ++i) {
            ColumnEntry& column = frame_column(frame, i);
            if (column.deepest_y >= 0) {
                column.border_word &= ~0xF000;
            }
            if (i != cell.first) {
                column.border_word &= ~0x0F00;
            }
            if (column.rows_covered > 1) {
                column.border_word &= ~0x00F0;
            }
            if (i != cell.last) {
                column.border_word &= ~0x000F;
            }
        }
    }
    if (r > reason_no_fit) {
        const std::int32_t bottom = vantrel_distance_to_line_bottom(frame);
        for (int i = cell.first; i <= cell.last; ++i) {
            ColumnEntry& column = frame_column(frame, i);
            if (bottom > frame.row_top_y || rows.row_page > rows.row_start_page) {
                column.deepest_y = bottom;
                column.page_index = rows.row_page;
            }
            if (column.rows_covered > 0) {
                --column.rows_covered;
            }
            // A merged cell counts towards the row's depth just in the last row it covers. Pages
            // compare before heights: y 500 on page 2 is deeper than y 9000 on page 1.
            if (column.rows_covered == 0 && (column.page_index > frame.last_page_index ||
                                             (column.page_index == frame.last_page_index &&
                                              column.deepest_y > frame.deepest_y))) {
                frame.last_page_index = column.page_index;
                frame.deepest_y = column.deepest_y;
            }
        }
    }
    int status = status_ok;
    const bool last_cell =
        std::int64_t{frame.current_column} + cell.span - 1 >= frame.columns_defined;
    if (last_cell) {
        status = add_item(frame, item_line_start);
        if (failed(status)) {
            return status;
        }
        // The break ends the row as well. The value 2 is tested at the end of this function to
        // start the next row on this row's last page.
        if (r == reason_hard_break) {
            r = 2;
        }
        if (r > reason_hard_break) {
            settle_last_page(frame, rows);
            // The last cell may end on an earlier page than the deepest one. In a row starting on
            // page 1 with last_page_index 3, a last cell ending on page 1 draws rules_first_page,
            // then rules_between, each followed by a deferred group; page 3 gets rules_last_page
            // below.
            while (rows.row_page < frame.last_page_index) {
                status = draw_lines_in_table(frame,
                                             rows.row_page == 1 ? rules_first_page : rules_between);
                if (status == status_ok) {
                    status = put(frame, cmd_deferred_group);
                }
                if (status != status_ok) {
                    return status;
                }
                ++rows.row_page;
                frame.y = vantrel_topmost_boundary(frame);
                status = add_item(frame, item_line_start);
                if (failed(status)) {
                    return status;
                }
            }
        }
        if (frame.column_mode == 2) {
            for (int i = cell.first; i <= cell.last; ++i) {
                ColumnEntry& column = frame_column(frame, i);
                column.deepest_y = -1;
                column.page_index = -1;
                column.rows_covered = 1;
            }
        }
        int part = rules_whole_row;
        if (r <= reason_no_fit) {
            part = rows.row_page == rows.row_start_page ? rules_first_page : rules_between;
        } else {
            part = frame.last_page_index == rows.row_start_page ? rules_whole_row : rules_last_page;
        }
        status = draw_lines_in_table(frame, part);
        if (status != status_ok) {
            return status;
        }
    }
    if (r < 2 && cell.within()) {
        // Back to where this page's part of the cell began: the row's top on the first page, the
        // page's top on later ones.
        const std::int32_t target =
            rows.row_page > rows.row_start_page ? vantrel_topmost_boundary(frame) : frame.row_top_y;
        if (frame.y != target) {
            status = put(frame, cmd_move_y, difference(target, frame.y));
            if (status != status_ok) {
                return status;
            }
        }
    }
    if (r < reason_hard_break && cell.within()) {
        // The rest of the cell's text belongs to the next page.
        status =
            first_failure([&] { return put(frame, cmd_deferred_group); },
                          [&] { return put(frame, cmd_line_advance, frame.largest_increment); });
        if (status != status_ok) {
            return status;
        }
        ++rows.row_page;
    } else if (rows.row_page > rows.row_start_page) {
        status = put(frame, cmd_group_end);
        if (status != status_ok) {
            return status;
        }
    }
    if (r > reason_hard_break) {
        settle_last_page(frame, rows);
        if (frame.last_page_index > rows.row_start_page && frame.kind == main_frame) {
            status = output_page();
            if (failed(status)) {
                return status;
            }
        }
        if (frame.y != frame.deepest_y) {
            status = put(frame, cmd_move_y, difference(frame.deepest_y, frame.y));
            if (status != status_ok) {
                return status;
            }
        }
        frame.y = frame.deepest_y;
        // The next row starts at the frame's own left boundary.
        const int mode = frame.column_mode;
        frame.column_mode = 0;
        status = add_item(frame, item_line_start);
        // Restored before the status test, so a failure does not leave the frame out of column
        // mode.
        frame.column_mode = mode;
        if (failed(status)) {
            return status;
        }
        frame.row_top_y = frame.deepest_y = frame.y;
        frame.current_column = 1;
        rows.row_start_page = rows.row_page = r == 2 ? frame.last_page_index : 1;
    } else {
        if (r == reason_hard_break) {
            frame.current_column = std::min(cell.first + cell.span, kMaxColumns + 1);
            frame.y = frame.row_top_y;
            rows.row_page = rows.row_start_page;
        } else if (cell.within()) {
            // The new deferred group gets the frame's colour and font at its head, so its text
            // does not rely on commands written before the group.
            status = first_failure([&] { return put(frame, cmd_colour, frame.colour); },
                                   [&] { return put(frame, cmd_font, frame.font); });
            if (status != status_ok) {
                return status;
            }
            frame.y = vantrel_topmost_boundary(frame);
        }
        if (cell.within() && frame.x != vantrel_left_boundary(frame)) {
            frame.x = vantrel_left_boundary(frame);
            status = put(frame, cmd_line_x, frame.x);
            if (status != status_ok) {
                return status;
            }
        }
    }
    // 0 after a new cell or row; otherwise how many pages past the row's start the cell is now
    // writing.
    layout_state().page.forced_page_offset = rows.row_page - rows.row_start_page;
    return status_ok;
}

} // namespace

bool in_column_mode(const FrameRecord& frame) {
    return frame.column_mode != 0;
}

int end_column_mode(FrameRecord& frame) {
    if (frame.current_column < 1 || !in_column_mode(frame)) {
        return status_ok;
    }
    int status = status_ok;
    if (line_holds_content(frame)) {
        status = add_item(frame, item_new_line);
        if (failed(status)) {
            return status;
        }
    }
    status = vantrel_hit_frame_bottom(frame, reason_column_end);
    if (failed(status)) {
        return status;
    }
    if (frame.column_mode != 1) {
        frame.column_mode = 0;
        return status_ok;
    }
    // Cleared before the items below, so that the line start is taken from the frame and not from
    // a column.
    frame.column_mode = 0;
    frame.continuation = 0;
    frame.paragraph_alignment = frame.next_paragraph_alignment;
    frame.deepest_y = std::max(frame.deepest_y, vantrel_distance_to_line_bottom(frame));
    status = add_item(frame, item_move_y, difference(frame.deepest_y, frame.y));
    if (!failed(status)) {
        status = add_item(frame, item_line_start);
    }
    return failed(status) ? status : status_ok;
}

int column_hit_frame_bottom(FrameRecord& frame, int reason) {
    return frame.column_mode == 1 ? newspaper_columns(frame, reason) : table_rows(frame, reason);
}

int draw_lines_in_table(FrameRecord& frame, int part) {
    // part tells which ends of the row lie on this page. An end cut by the page gets no horizontal
    // rule, and the vertical ones run to the page boundary there.
    const bool continued_from_above = part == rules_between || part == rules_last_page;
    const bool continues_below = part == rules_between || part == rules_first_page;
    const std::int32_t top =
        continued_from_above ? vantrel_topmost_boundary(frame) : frame.row_top_y;
    const std::int32_t bottom = continues_below ? vantrel_bottom_boundary(frame) : frame.deepest_y;
    const std::int32_t left = vantrel_left_boundary(frame);
    // x follows the position the written commands leave, starting at the outset line; the last
    // move below uses it to return to the left boundary.
    std::int32_t x = saturate_i32(std::int64_t{left} - kRuleOutset);
    int status = first_failure([&] { return put(frame, cmd_line_x, x); },
                               [&] { return put(frame, cmd_line_advance, 0); },
                               [&] { return put(frame, cmd_new_line); },
                               [&] { return put(frame, cmd_move_y, difference(top, frame.y)); });
    if (status != status_ok) {
        return status;
    }
    const Boundaries edges{frame, ruled_columns(frame)};
    const std::int32_t height = difference(bottom, top);
    if (edges.count > 0) {
        if (!continued_from_above) {
            status = horizontal_rules(frame, edges, 12, false, x);
        }
        for (int i = 1; i <= edges.count && status == status_ok; ++i) {
            const int word = edges.at(i).border_word;
            status = vertical_rule_at(frame, edges.before(i), (word >> 8) & 0xF, height, x);
            if (status == status_ok) {
                status = vertical_rule_at(frame, edges.after(i), word & 0xF, height, x);
            }
        }
    }
    if (status == status_ok) {
        // Vertical rules leave the tracked height at the top, so one move covers the whole height
        // before the bottom rule.
        status = put(frame, cmd_move_y, height);
    }
    frame.y = bottom;
    if (status == status_ok && edges.count > 0 && !continues_below) {
        status = horizontal_rules(frame, edges, 4, true, x);
    }
    if (status == status_ok) {
        status = put(frame, cmd_move_x, difference(left, x));
    }
    frame.x = left;
    return status;
}
