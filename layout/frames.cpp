// Frames: the frame table, opening, resetting, finding and closing frames, the parent
// chain and page coordinates, the boundary queries, which headers and footers apply to a
// page, saving the line being built, and positioned frames crossing the line.
#include <algorithm>
#include <cstdint>

#include "layout/layout.h"
#include "runtime/saturate.h"

namespace {

FrameState& frames() {
    return layout_state().frames;
}

constexpr std::int32_t kMainMargin = 720;
constexpr std::int32_t kOtherMargin = 60;
// Bytes of the moved count behind a pushed line.
constexpr int kPushCountBytes = 4;
constexpr std::int32_t kSaveBufferSize = 256;

FrameRecord* main_frame_record() {
    return vantrel_locate_frame(main_frame, 0);
}

// At least 1 even when no columns are in use, so the result can index columns[] directly.
int last_column_in_use(const FrameRecord& frame) {
    return std::clamp(frame.columns_in_use, 1, kMaxColumns);
}

// reanchor_APO sets this flag while it ends the parent's page, and positioned_frame_in_line passes
// over a frame that carries it.
bool held(const FrameRecord& frame) {
    return (frame.kind_id & kFrameHeld) != 0;
}

// Fills the whole table with left stops at one step, two steps, three steps and so on.
void set_default_tabs(TabTable& tabs) {
    tabs = TabTable{};
    tabs.count = kMaxTabStops;
    for (int i = 0; i < kMaxTabStops; ++i) {
        tabs.position[static_cast<std::size_t>(i)] = kDefaultTabStep * (i + 1);
        tabs.type[static_cast<std::size_t>(i)] = 'L';
    }
}

// The header or footer (by kind) drawn on the page: the first of ids 1 and 2 that
// applies. Only it takes room from the main frame.
template <typename F> void for_each_applying(int kind, F&& f) {
    for (std::int32_t id : {1, 2}) {
        if (const FrameRecord* frame = vantrel_locate_frame(kind, id)) {
            if (vantrel_frame_applicable(*frame) != 0) {
                f(*frame);
                return;
            }
        }
    }
}

std::int32_t page_top(const FrameRecord& frame) {
    return frame_absolute_y(frame, 0);
}

// Summed in 64 bits and then saturated, so extreme document values end at the int32 limit instead
// of wrapping round to the other side of the page.
std::int32_t page_bottom(const FrameRecord& frame) {
    return saturate_i32(std::int64_t{page_top(frame)} + frame.height);
}

std::int32_t page_left(const FrameRecord& frame) {
    return frame_absolute_x(frame, 0);
}

std::int32_t page_right(const FrameRecord& frame) {
    return saturate_i32(std::int64_t{page_left(frame)} + frame.width);
}

// Both edges count as inside, which is why vantrel_far_inline_bound has to step to the right edge
// plus 1 to get out of a frame.
bool contains_x(const FrameRecord& positioned, std::int32_t page_x) {
    return page_x >= page_left(positioned) && page_x <= page_right(positioned);
}

} // namespace

// The vector gets its full size here and opening a frame only fills a slot in it, so pointers to
// records stay valid while other frames open and close.
void clear_frame_table() {
    FrameState& f = frames();
    f.records.assign(kMaxFrames, FrameRecord{});
    f.in_use.fill(false);
    f.positioned_open = 0;
}

// Takes the lowest free slot, whose index becomes the frame id; frame_id stays -1 on failure.
// parent_id is left at -1, so the caller must link a positioned frame to its parent: until then
// its page coordinates count its own origin alone.
int vantrel_open_frame(int kind, std::int32_t kind_id, std::int32_t origin_x, std::int32_t origin_y,
                       std::int32_t width, std::int32_t height, std::int32_t buffer_size,
                       int& frame_id) {
    frame_id = -1;
    FrameState& f = frames();
    if (f.records.size() != static_cast<std::size_t>(kMaxFrames)) {
        clear_frame_table();
    }
    const auto free_slot = std::find(f.in_use.begin(), f.in_use.end(), false);
    if (free_slot == f.in_use.end()) {
        return status_no_room;
    }
    const int id = static_cast<int>(free_slot - f.in_use.begin());
    const int buffer = vantrel_bufopen(buffer_size);
    if (buffer == -1) {
        return status_no_room;
    }
    FrameRecord& frame = f.records[static_cast<std::size_t>(id)];
    frame = FrameRecord{};
    frame.command_buffer = buffer;
    frame.origin_x = origin_x;
    frame.origin_y = origin_y;
    frame.width = frame.default_width = width;
    frame.height = frame.default_height = height;
    frame.line_spacing = 2;
    set_default_tabs(frame.tabs);
    frame.next_tabs = frame.tabs;
    std::int32_t left = kOtherMargin, right = kOtherMargin;
    std::int32_t top = kOtherMargin, bottom = kOtherMargin;
    if (kind == main_frame) {
        left = right = top = bottom = kMainMargin;
    } else if (kind == header_frame || kind == footer_frame) {
        // Headers and footers take the main frame's default side margins so that their text lines
        // up with the body. If the main frame is not open yet, the constant stands in.
        const FrameRecord* main = main_frame_record();
        left = main != nullptr ? main->default_left_margin : kMainMargin;
        right = main != nullptr ? main->default_right_margin : kMainMargin;
    }
    frame.default_left_margin = left;
    frame.default_right_margin = right;
    frame.default_top_margin = top;
    frame.default_bottom_margin = bottom;
    // The kind must be set before vantrel_prepare_a_blank_frame runs, because the top boundary,
    // the colour and the font it chooses depend on it.
    frame.kind = kind;
    frame.id = id;
    // The PDF document revision numbers its positioned frames itself.
    frame.kind_id =
        kind == APO_frame && layout_state().revision == EngineRevision::standard ? id : kind_id;
    frame.parent_id = -1;
    f.in_use[static_cast<std::size_t>(id)] = true;
    f.positioned_open += kind == APO_frame ? 1 : 0;
    const int status = vantrel_prepare_a_blank_frame(frame);
    // Undoes everything done so far: the buffer, the slot, the count of positioned frames and the
    // record. A failed open thus leaves the table as it was.
    if (status != status_ok) {
        vantrel_bufclose(buffer);
        f.in_use[static_cast<std::size_t>(id)] = false;
        f.positioned_open -= kind == APO_frame ? 1 : 0;
        frame = FrameRecord{};
        return status;
    }
    frame.widest_line_end = frame.x;
    frame_id = id;
    return status_ok;
}

// Starts a frame or a new page of it. The margins are restored first because x and y are then
// taken from the boundaries, which read them; indents, tab stops and column definitions are not
// touched.
int vantrel_prepare_a_blank_frame(FrameRecord& frame) {
    frame.left_margin = frame.default_left_margin;
    frame.right_margin = frame.default_right_margin;
    frame.top_margin = frame.default_top_margin;
    frame.bottom_margin = frame.default_bottom_margin;
    frame.current_column = 1;
    frame.y = vantrel_topmost_boundary(frame);
    frame.x = vantrel_leftmost_boundary(frame);
    frame.refreshed = 0;
    const std::int32_t revision = frame.revision_mode;
    const int status = vantrel_add_to_document(frame, item_revision_mode, &revision);
    if (status != status_ok) {
        return status;
    }
    if (frame.kind != main_frame) {
        frame.colour = 0;
        vantrel_set_default_font_for_frame(frame);
    } else {
        // The main frame goes on with the colour and font noted in the page state, so text running
        // over a page break keeps its look. Font 0 means none was noted, and the default is used.
        const PageState& page = layout_state().page;
        frame.colour = page.main_last_colour;
        frame.font = page.main_last_font;
        if (frame.font == 0) {
            vantrel_set_default_font_for_frame(frame);
        }
    }
    frame.line = LineExtents{};
    frame.previous_line = LineExtents{};
    frame.last_increment = 0;
    frame.largest_increment = 0;
    return status_ok;
}

// Accepts just a pointer to an open slot of the table; null, a foreign pointer or a frame already
// closed gives status_broken and changes nothing. The record is wiped, so the pointer must not be
// used as a frame afterwards.
int vantrel_close_frame(FrameRecord* frame) {
    FrameState& f = frames();
    if (frame == nullptr || f.records.empty() || frame < f.records.data() ||
        frame >= f.records.data() + f.records.size() ||
        !f.in_use[static_cast<std::size_t>(frame - f.records.data())]) {
        return status_broken;
    }
    // Positioned frames inside this one close first, while their parent still exists, since their
    // page coordinates are found through it. The last test keeps a frame that names itself as
    // parent from closing itself again.
    for (int i = 0; i < kMaxFrames; ++i) {
        FrameRecord& child = f.records[static_cast<std::size_t>(i)];
        if (f.in_use[static_cast<std::size_t>(i)] && child.kind == APO_frame &&
            child.parent_id == frame->id && &child != frame) {
            vantrel_close_frame(&child);
        }
    }
    // An unfinished line is ended before the command buffer is closed, otherwise its text would
    // have nowhere to go.
    if (line_holds_content(*frame)) {
        vantrel_add_to_document(*frame, item_new_line, nullptr);
    }
    vantrel_bufclose(frame->command_buffer);
    // The slot number is read before the record is reset, which would turn id into -1.
    const auto slot = static_cast<std::size_t>(frame->id);
    f.positioned_open -= frame->kind == APO_frame && f.positioned_open > 0 ? 1 : 0;
    *frame = FrameRecord{};
    f.in_use[slot] = false;
    return status_ok;
}

FrameRecord* vantrel_find_frame_by_id(int id) {
    FrameState& f = frames();
    if (id < 0 || id >= kMaxFrames || f.records.empty() ||
        !f.in_use[static_cast<std::size_t>(id)]) {
        return nullptr;
    }
    return &f.records[static_cast<std::size_t>(id)];
}

// A main frame matches on kind alone; the other named kinds need an equal kind_id, flags included.
// So the footnote area is found only when note_area is part of the id asked for, and a held frame
// is not found under its plain id.
FrameRecord* vantrel_locate_frame(int kind, std::int32_t kind_id) {
    FrameState& f = frames();
    // Asked several times a line, mostly for kinds that have no frame open: only the open
    // slots are looked at.
    const auto open_end = f.in_use.begin() + static_cast<std::ptrdiff_t>(f.records.size());
    for (auto open = std::find(f.in_use.begin(), open_end, true); open != open_end;
         open = std::find(open + 1, open_end, true)) {
        FrameRecord& frame = f.records[static_cast<std::size_t>(open - f.in_use.begin())];
        if (frame.kind == kind &&
            (kind < header_frame || kind > endnote_frame || frame.kind_id == kind_id)) {
            return &frame;
        }
    }
    return nullptr;
}

// A positioned frame hangs on the frame named by parent_id, all other kinds directly on the main
// frame. Null marks the top of the chain, and also a parent that is closed or is the frame itself.
FrameRecord* parent_frame(const FrameRecord& frame) {
    if (frame.kind == main_frame) {
        return nullptr;
    }
    if (frame.kind == APO_frame) {
        FrameRecord* parent = vantrel_find_frame_by_id(frame.parent_id);
        return parent != &frame ? parent : nullptr;
    }
    return main_frame_record();
}

// in_use is read afresh for each slot, so the function may close frames, even ones further on, and
// they are then skipped. A negative status ends the walk at once.
int vantrel_process_all_frames(FrameFunction function) {
    FrameState& f = frames();
    for (std::size_t i = 0; i < f.records.size(); ++i) {
        if (f.in_use[i]) {
            const int status = function(f.records[i]);
            if (status < 0) {
                return status;
            }
        }
    }
    return 0;
}

// Adds the origins up the parent chain: x 200 in a frame at 1000 whose parent starts at 300 gives
// 1500. Saturation comes last, so a large origin can still be balanced by a negative one higher
// up.
std::int32_t frame_absolute_x(const FrameRecord& frame, std::int32_t x) {
    std::int64_t sum = x;
    const FrameRecord* at = &frame;
    // The chain is at most one frame per slot long; a loop in it ends there.
    for (int step = 0; at != nullptr && step < kMaxFrames; ++step) {
        sum += at->origin_x;
        at = parent_frame(*at);
    }
    return saturate_i32(sum);
}

std::int32_t frame_absolute_y(const FrameRecord& frame, std::int32_t y) {
    std::int64_t sum = y;
    const FrameRecord* at = &frame;
    for (int step = 0; at != nullptr && step < kMaxFrames; ++step) {
        sum += at->origin_y;
        at = parent_frame(*at);
    }
    return saturate_i32(sum);
}

std::int32_t vantrel_leftmost_boundary(const FrameRecord& frame) {
    return frame.column_mode == 3 ? 0 : frame.left_margin;
}

std::int32_t vantrel_left_boundary(const FrameRecord& frame) {
    const std::int32_t leftmost = vantrel_leftmost_boundary(frame);
    if (!in_column_mode(frame)) {
        // The two indents are alternatives, both measured from the margin: a wrapped line uses
        // left_indent, a paragraph's first line first_line_indent, and they are not added
        // together.
        return saturate_i32(std::int64_t{leftmost} +
                            (frame.continuation ? frame.left_indent : frame.first_line_indent));
    }
    const int column =
        std::min(std::clamp(frame.current_column, 1, kMaxColumns), last_column_in_use(frame));
    const std::int32_t x = frame_column(frame, column).left_x;
    // Only the first column is held inside the left margin; later columns are used where they were
    // defined.
    return frame.current_column <= 1 ? std::max(x, leftmost) : x;
}

std::int32_t vantrel_rightmost_boundary(const FrameRecord& frame) {
    return frame.column_mode == 3 ? frame.width
                                  : saturate_i32(std::int64_t{frame.width} - frame.right_margin);
}

std::int32_t vantrel_right_boundary(const FrameRecord& frame) {
    const std::int32_t rightmost = vantrel_rightmost_boundary(frame);
    if (!in_column_mode(frame)) {
        // A negative right indent is ignored, so text outside columns cannot run past the right
        // margin.
        return frame.right_indent >= 0 ? saturate_i32(std::int64_t{rightmost} - frame.right_indent)
                                       : rightmost;
    }
    const int column = std::clamp(frame.current_column, 1, kMaxColumns);
    // The span is cut so that the last column covered stays in the table: column 2 with span 3
    // ends at the right edge of column 4. If that lies beyond the columns in use, the last one in
    // use gives the edge.
    const int span = std::clamp(frame.cell_span, 1, kMaxColumns + 1 - column);
    const int last = column + span - 1;
    if (last <= last_column_in_use(frame)) {
        return std::min(frame_column(frame, last).right_x, rightmost);
    }
    return frame_column(frame, last_column_in_use(frame)).right_x;
}

std::int32_t vantrel_topmost_boundary(const FrameRecord& frame) {
    std::int32_t top = frame.top_margin;
    if (frame.kind == main_frame) {
        // A header that has grown pushes the body down: with a top margin of 720 and a header
        // whose text ends at 900 with a bottom margin of 60, the body starts at 960. A shorter
        // header changes nothing.
        for_each_applying(header_frame, [&](const FrameRecord& header) {
            top = std::max(top, saturate_i32(std::int64_t{header.bottom_margin} + header.y));
        });
    }
    return top;
}

std::int32_t vantrel_bottommost_boundary(const FrameRecord& frame) {
    std::int32_t bottom = saturate_i32(std::int64_t{frame.height} - frame.bottom_margin);
    if (frame.kind == main_frame) {
        // The same in reverse: on a page 15840 high with a bottom margin of 720 the limit is
        // 15120, and a footer needing 900 + 60 lifts it to 14880.
        for_each_applying(footer_frame, [&](const FrameRecord& footer) {
            const std::int64_t sum = std::int64_t{footer.bottom_margin} + footer.y;
            if (sum > frame.bottom_margin) {
                bottom = std::min(bottom, saturate_i32(frame.height - sum));
            }
        });
    }
    return bottom;
}

std::int32_t vantrel_bottom_boundary(const FrameRecord& frame) {
    std::int32_t bottom = vantrel_bottommost_boundary(frame);
    // The footnote area takes its filled height, notes->y, from the bottom of the body. With a
    // forced page offset the notes are left out of the sum.
    if (frame.kind == main_frame && layout_state().page.forced_page_offset == 0) {
        if (const FrameRecord* notes = vantrel_locate_frame(footnote_frame, note_area)) {
            bottom = saturate_i32(std::int64_t{bottom} - notes->y);
        }
    }
    return bottom;
}

bool vantrel_on_leftmost_boundary(const FrameRecord& frame) {
    return frame.x <= vantrel_left_boundary(frame) &&
           (!in_column_mode(frame) || frame.current_column <= 1);
}

// Despite the name, the result is a y position in the frame, not a distance: the baseline plus the
// depth of the previous line's lowest font.
std::int32_t vantrel_distance_to_line_bottom(const FrameRecord& frame) {
    return saturate_i32(
        std::int64_t{frame.y} +
        device_get_font_depth(frame.previous_line.low_font, frame.previous_line.low_flags));
}

// Also a y position in the frame, here measured up from the baseline with the highest font of the
// line being built.
std::int32_t distance_to_line_top(const FrameRecord& frame) {
    return saturate_i32(std::int64_t{frame.y} -
                        device_get_font_height(frame.line.high_font, frame.line.high_flags));
}

// Judged by position alone: x has moved right of where the line starts. Changing the indent or the
// column therefore changes the answer for the same x.
bool line_holds_content(const FrameRecord& frame) {
    return vantrel_left_boundary(frame) < frame.x;
}

// Decides by the page number including any forced offset. Variant 1 is for page 1 alone and
// variant 2 for every page but that one; frames other than headers and footers always apply.
int vantrel_frame_applicable(const FrameRecord& frame) {
    if (frame.kind != header_frame && frame.kind != footer_frame) {
        return 1;
    }
    const PageState& page = layout_state().page;
    const std::int64_t n = std::int64_t{page.page_counter} + page.forced_page_offset;
    if (n == 1) {
        if (frame.variant == 2) {
            return 0;
        }
        // A first-page-only frame of the kind shuts the other one out of the first page.
        if (frame.variant != 1) {
            const std::int32_t other_id = (frame.kind_id & 0xFF) == 0 ? 1 : 2;
            const FrameRecord* other = vantrel_locate_frame(frame.kind, other_id);
            if (other != nullptr && other != &frame && other->variant == 1) {
                return 0;
            }
        }
    } else if (frame.variant == 1) {
        return 0;
    }
    // page_selection 1 keeps a frame to even pages and 2 to odd ones; other values put no limit on
    // it.
    if (n % 2 != 0 && frame.page_selection == 1) {
        return 0;
    }
    if (n % 2 == 0 && frame.page_selection == 2) {
        return 0;
    }
    return 1;
}

// Sets the current line aside so that another frame can build its own. Bytes are taken from the
// end, so "abc" lies in the push buffer as "cba" followed by its count; pushes may nest, as
// pop_line_buffer undoes the latest first.
int push_line_buffer() {
    const WorkBuffers& work = layout_state().work;
    std::int32_t count = 0;
    for (int byte = vantrel_bufunput(work.line_buffer); byte != -1;
         byte = vantrel_bufunput(work.line_buffer)) {
        if (vantrel_bufput(byte, work.push_buffer) != 0) {
            return status_write_failed;
        }
        ++count;
    }
    if (vantrel_write_int(work.push_buffer, count, kPushCountBytes) != 0) {
        return status_write_failed;
    }
    LineState& line = layout_state().line;
    line.pushed.push_back(line.values);
    line.values = LineValues{};
    return status_ok;
}

int pop_line_buffer() {
    const WorkBuffers& work = layout_state().work;
    std::uint32_t count = 0;
    for (int i = 0; i < kPushCountBytes; ++i) {
        const int byte = vantrel_bufunput(work.push_buffer);
        if (byte == -1) {
            return status_broken;
        }
        // The first byte taken back is the lowest: a count of 300 comes back as 0x2C, then 0x01,
        // then two zeros.
        count |= static_cast<std::uint32_t>(byte) << (8 * i);
    }
    // Taking the reversed bytes from the end puts them back in their first order. They are
    // appended, so the line buffer must be empty or its old content stays in front.
    for (std::uint32_t i = 0; i < count; ++i) {
        const int byte = vantrel_bufunput(work.push_buffer);
        if (byte == -1) {
            return status_broken;
        }
        if (vantrel_bufput(byte, work.line_buffer) != 0) {
            return status_write_failed;
        }
    }
    LineState& line = layout_state().line;
    if (!line.pushed.empty()) {
        line.values = line.pushed.back();
        line.pushed.pop_back();
    }
    return status_ok;
}

// Tests the band the line will fill once it has moved down by the largest increment. With y 1000,
// height 200, depth 50 and increment 240 the band is 1040 to 1290 before origins are added;
// touching an edge counts.
bool baseline_intersects(const FrameRecord& frame, const FrameRecord& positioned) {
    const std::int64_t increment = frame.largest_increment;
    const std::int32_t band_top =
        frame_absolute_y(frame, saturate_i32(distance_to_line_top(frame) + increment));
    const std::int32_t band_bottom =
        frame_absolute_y(frame, saturate_i32(vantrel_distance_to_line_bottom(frame) + increment));
    const std::int32_t top = page_top(positioned);
    const std::int32_t bottom = page_bottom(positioned);
    const auto in_band = [&](std::int32_t y) { return y >= band_top && y <= band_bottom; };
    // The third test catches a tall frame that starts above the band and ends below it, with
    // neither edge inside.
    return in_band(top) || in_band(bottom) || (top <= band_top && bottom >= band_bottom);
}

bool positioned_frame_in_line(const FrameRecord& frame, const FrameRecord& positioned) {
    return positioned.kind == APO_frame && !held(positioned) && &positioned != &frame &&
           baseline_intersects(frame, positioned);
}

namespace {

template <typename F> void for_each_in_line(const FrameRecord& frame, F&& f) {
    FrameState& state = frames();
    // With no positioned frame open, the common case of plain text skips the font measuring done
    // for each slot.
    if (state.positioned_open == 0) {
        return;
    }
    for (std::size_t i = 0; i < state.records.size(); ++i) {
        if (state.in_use[i] && positioned_frame_in_line(frame, state.records[i])) {
            f(state.records[i]);
        }
    }
}

} // namespace

// Where positioned frames overlap, the one in the lowest slot is returned.
FrameRecord* vantrel_APO_inline_is_in(const FrameRecord& frame, std::int32_t page_x) {
    FrameRecord* found = nullptr;
    for_each_in_line(frame, [&](FrameRecord& positioned) {
        if (found == nullptr && contains_x(positioned, page_x)) {
            found = &positioned;
        }
    });
    return found;
}

// Works in page coordinates. Across, it gives how far text may run right from page_x; otherwise it
// gives the y below which the line is clear. In a main frame, -1 means page_x lies inside a
// positioned frame and vantrel_far_inline_bound must find the way out.
std::int32_t vantrel_near_bound(const FrameRecord& frame, std::int32_t page_x, bool across) {
    std::int32_t right = frame_absolute_x(frame, vantrel_right_boundary(frame));
    // Past the right boundary the answer is page_x itself, so the room left is 0 and not negative.
    if (right < page_x) {
        right = page_x;
    }
    const std::int32_t page_y = frame_absolute_y(frame, frame.y);
    if (frame.kind != main_frame) {
        return across ? right : page_y;
    }
    if (vantrel_APO_inline_is_in(frame, page_x) != nullptr) {
        return -1;
    }
    if (across) {
        std::int32_t nearest = right;
        for_each_in_line(frame, [&](const FrameRecord& positioned) {
            const std::int32_t left = page_left(positioned);
            // Frames starting left of page_x are already behind the text. With a right boundary at
            // 11520 and a frame starting at 4000, text at 1000 may run to 4000.
            if (left >= page_x) {
                nearest = std::min(nearest, left);
            }
        });
        return nearest;
    }
    std::int32_t lowest = page_y;
    if (!in_column_mode(frame)) {
        for_each_in_line(frame, [&](const FrameRecord& positioned) {
            // Only frames with page_selection 0 push the line down.
            if (positioned.page_selection == 0) {
                lowest = std::max(lowest, page_bottom(positioned));
            }
        });
    }
    return lowest;
}

// Gives the first x at or after page_x where text can go on, or one past the right margin, limit,
// when the line has no such place.
std::int32_t vantrel_far_inline_bound(const FrameRecord& frame, std::int32_t page_x) {
    if (frame.kind != main_frame) {
        return page_x;
    }
    const std::int32_t limit =
        saturate_i32(std::int64_t{frame_absolute_x(frame, vantrel_rightmost_boundary(frame))} + 1);
    if (vantrel_APO_inline_is_in(frame, page_x) == nullptr) {
        const std::int32_t own_x = frame_absolute_x(frame, frame.x);
        // The near bound equals the frame's own x only when that x is at or past the right
        // boundary, so no room is left on this line.
        return vantrel_near_bound(frame, own_x, true) != own_x ? page_x : limit;
    }
    std::int32_t x = page_x;
    // Each step moves right past one frame, so there are at most as many as frames.
    for (int step = 0; step < kMaxFrames && x < limit; ++step) {
        const FrameRecord* positioned = vantrel_APO_inline_is_in(frame, x);
        if (positioned == nullptr) {
            break;
        }
        // Overlapping frames are crossed one after another: from 1500, frames at 1000 to 3000 and
        // 2500 to 4000 lead to 3001 and then 4001.
        x = std::min(limit, saturate_i32(std::int64_t{page_right(*positioned)} + 1));
    }
    return x;
}

// Moves a positioned frame that fits its content to the top of the parent's next page. Returns 1
// when moved, 0 when it does not qualify or already starts at the top, else a failure status. The
// parent's line must be the latest one pushed, as it is popped here.
int reanchor_APO(FrameRecord& frame) {
    FrameRecord* parent = parent_frame(frame);
    if (frame.kind != APO_frame || held(frame) || parent == nullptr || parent->kind != main_frame ||
        frame.given_height != 0 || in_column_mode(*parent) ||
        page_top(frame) <= frame_absolute_y(*parent, vantrel_topmost_boundary(*parent))) {
        return 0;
    }
    const WorkBuffers& work = layout_state().work;
    // Held from here on, so that ending the parent's page lays its last line without flowing round
    // this frame, and a nested call for it returns at once.
    frame.kind_id |= kFrameHeld;
    const int saved = vantrel_bufopen(kSaveBufferSize);
    if (saved == -1) {
        frame.kind_id &= ~kFrameHeld;
        return status_no_room;
    }
    // The positioned frame's own line waits aside while the parent's page is ended.
    int status = move_buffer_bytes(work.line_buffer, saved);
    if (status == status_ok) {
        status = pop_line_buffer();
    }
    // The parent's unfinished line goes out on the old page before that page is ended.
    if (status == status_ok && line_holds_content(*parent)) {
        status = vantrel_add_to_document(*parent, item_new_line, nullptr);
        // Positive results that are not failures are folded into status_ok, because the following
        // steps run only on exactly that value.
        status = engine_failure(status) ? status : status_ok;
    }
    if (status == status_ok) {
        parent->continuation = 0;
        parent->paragraph_alignment = parent->next_paragraph_alignment;
        status = vantrel_hit_frame_bottom(*parent, 0);
        status = engine_failure(status) ? status : status_ok;
    }
    if (status == status_ok) {
        // Restores the order the caller left: the parent's line pushed, this frame's own line in
        // the line buffer.
        status = push_line_buffer();
    }
    if (status == status_ok) {
        status = move_buffer_bytes(saved, work.line_buffer);
    }
    vantrel_bufclose(saved);
    if (status != status_ok) {
        return status;
    }
    // Read after the page has ended, since the new page may have another header or footer. The
    // height then reaches from there to the parent's bottom boundary.
    frame.origin_y = vantrel_topmost_boundary(*parent);
    frame.height = frame.default_height =
        saturate_i32(std::int64_t{vantrel_bottom_boundary(*parent)} - frame.origin_y);
    frame.kind_id &= ~kFrameHeld;
    return 1;
}
