// Positioned frames and pictures: APO opens a frame anchored in the current one, APF
// closes it, PDS states where the next picture goes and PCT places it as a frame of its
// own. The PDF document revision sizes and places its frames through the engine's
// revision helpers; both revisions close a frame the same way.
#include <algorithm>
#include <cstdint>

#include "document/document.h"
#include "document/reader_state.h"
#include "layout/layout.h"
#include "runtime/saturate.h"
#include "shell/shell.h"

namespace {

constexpr int kExitMissing = 2;
constexpr int kExitBroken = 5;
constexpr std::int32_t key_PDS = 0x4C90;
constexpr std::int32_t kBoxBorder = 0x1111; // a line of type 1 on every side
// Stands in for a picture width or height of 0 in older_PCT.
constexpr std::int32_t kSmallestPicture = 1440;

// tt_APO and tt_PCT ask this before they read any parameter, because the two paths treat
// incomplete tags and stored placements differently.
bool older_revision() {
    return layout_state().revision == EngineRevision::pdf_document;
}

// The values as the tag gave them. A width or height of 0 means that none was given, and the frame
// is later fitted to its text.
struct APOParameters {
    int style = 0;
    int wrap = 0;
    std::int32_t width = 0, height = 0, x = 0, y = 0;
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::int32_t border = 0;
};

// The fifteen parameters and the rest of the tag; false when one is missing. A missing
// border word alone means no border: a borderless frame may end it at RS, which reads
// as missing.
bool read_APO_parameters(APOParameters& p) {
    ReaderDocState& state = doc_reader_state();
    // The flag is tested once, after a whole run of reads, so one left over from an earlier tag
    // would make this tag look incomplete.
    state.parameter_missing = 0;
    p.style = vantrel_get_dec();
    p.wrap = vantrel_get_dec() == 1 ? 1 : 0;
    // Parameters are known only by their position, so the three hex values here and the decimal
    // one after them must be read even though they are not used.
    for (int i = 0; i < 3; ++i) {
        vantrel_get_hex();
    }
    vantrel_get_dec();
    p.width = vantrel_get_dec();
    p.height = vantrel_get_dec();
    p.x = vantrel_get_dec();
    p.y = vantrel_get_dec();
    p.top = vantrel_get_dec();
    p.left = vantrel_get_dec();
    p.bottom = vantrel_get_dec();
    p.right = vantrel_get_dec();
    // Taken before the border word is read, so that a missing border cannot make the tag
    // incomplete.
    const bool complete = state.parameter_missing == 0;
    const int border = read_hex_param();
    p.border = border < 0 ? 0 : border;
    // The tag is consumed even when it is incomplete, which lets older_APO give up and carry on
    // with the text behind it.
    eat_tag();
    return complete;
}

std::int32_t difference(std::int64_t a, std::int64_t b) {
    // The subtraction is done in 64 bits, so two extreme 32-bit values cannot overflow before the
    // result is brought back into range.
    return saturate_i32(a - b);
}

// A failing item while a frame is being placed: the frame cannot be opened.
bool item_failed(int status) {
    // Failures come in two forms, negative results and engine status codes, and both have to be
    // tested.
    return status < 0 || engine_failure(status);
}

bool new_line(FrameRecord& frame) {
    return !item_failed(vantrel_add_to_document(frame, item_new_line, nullptr));
}

// A frame that does not wrap starts at the anchor's x, below its line.
void place_below_line(const FrameRecord& anchor, std::int32_t& x, std::int32_t& y) {
    // Never left of the boundary: an anchor x of 500 with a boundary at 720 gives 720. Both
    // coordinates the caller passed in are overwritten.
    x = std::max(anchor.x, vantrel_left_boundary(anchor));
    y = vantrel_distance_to_line_bottom(anchor);
}

// Callers depend on this not returning: tt_APO, for one, uses its frame pointer right after the
// null check that leads here.
[[noreturn]] void end_with(int code, const char* routine) {
    engine_fatal_error(code, routine);
}

// The text of a frame starts inside its own border: margins count from its origin.
int set_frame_margins(FrameRecord& frame, const APOParameters& p) {
    // The right margin is turned into a distance from the left edge: a frame 5000 wide with a
    // right margin of 200 gets 4800. It uses the frame's own width, which may be narrower than the
    // tag asked for.
    const std::int32_t values[][2] = {{item_left_margin, p.left},
                                      {item_right_margin, difference(frame.width, p.right)},
                                      {item_top_margin, p.top},
                                      {item_bottom_margin, p.bottom}};
    for (const auto& [item, value] : values) {
        const int status = reader_add_item(frame, item, value);
        if (status < 0) {
            return status;
        }
    }
    return 0;
}

// Each side whose line type is not 0 is drawn, as a line of type 1.
std::int32_t on_off_border(std::int32_t word) {
    std::int32_t sides = 0;
    // Each side has four bits of the low half of the word: 0x0302 has two sides set and gives
    // 0x0101.
    for (int shift = 0; shift < 16; shift += 4) {
        if (((word >> shift) & 0xF) != 0) {
            sides |= 1 << shift;
        }
    }
    return sides;
}

void drop_picture_bytes() {
    ReaderDocState& state = doc_reader_state();
    // Cleared first, since the loop runs until a read raises the flag at the end of the bytes; a
    // stale flag would end it before the first byte.
    state.parameter_missing = 0;
    while (state.parameter_missing == 0) {
        vantrel_get_hex_byte();
    }
}

// A picture's frame: placed where its placement says, boxed, drawn without its bytes.
void mark_picture_frame(FrameRecord& frame, const PictureFrameParameters& stored) {
    frame.variant = stored.wrap == 1 ? 1 : 0;
    frame.page_selection = 0;
    // The given size is kept apart from the working width and height, which placement may change.
    // close_an_APO moves the parent by this given height.
    frame.given_width = stored.given_width;
    frame.given_height = stored.given_height;
    frame.placed_x = stored.x;
    frame.placed_y = stored.y;
    frame.border_word = kBoxBorder;
    // Makes close_an_APO finish the frame as it stands instead of measuring text in it.
    frame.picture = 1;
}

void make_current(FrameRecord& frame, const FrameRecord& anchor) {
    frame.parent_id = anchor.id;
    // The anchor's unfinished line is set aside before the frame becomes current; close_an_APO
    // brings it back with pop_line_buffer.
    if (const int status = push_line_buffer(); status != status_ok) {
        end_with(status, "open_an_APO");
    }
    set_reader_current_frame(frame);
}

// The older revision's frames: sized, numbered and placed by the engine's helpers.
int older_APO() {
    APOParameters p;
    // Unlike tt_APO in the other revision, an incomplete tag is passed over and its text stays in
    // the current frame.
    if (!read_APO_parameters(p)) {
        return 0;
    }
    FrameRecord& anchor = reader_current_frame();
    // Worked on as copies, so that p still holds the tag's own values for given_width and
    // given_height below.
    std::int32_t x = p.x, y = p.y, width = p.width, height = p.height;
    calculate_APO_coordinates(anchor, x, y, width, height);
    width = narrow_APO_width(anchor, x, width);
    const int id = next_APO_id();
    if (id < 0) {
        return 0;
    }
    const int fits = APO_can_fit_on_page(anchor, p.wrap, x, y, width, height);
    if (fits < 0) {
        return fits;
    }
    width = narrow_APO_width(anchor, x, width);
    // A frame that does not fit carries kFrameHeld in its id. The lookup after opening has to use
    // the same combined value to find it.
    const std::int32_t kind_id = fits == 1 ? id : id | kFrameHeld;
    int slot = -1;
    vantrel_open_frame(APO_frame, kind_id, x, y, width, height, kWorkBufferSize, slot);
    FrameRecord* frame = vantrel_locate_frame(APO_frame, kind_id);
    if (frame == nullptr) {
        return 0;
    }
    if (p.wrap == 0) {
        frame->origin_x = anchor.x;
        frame->origin_y = anchor.y;
    }
    frame->variant = p.wrap;
    frame->page_selection = 0;
    frame->picture = 0;
    // Stored as given, so a 0 survives and tells close_an_APO to take the size from the text.
    frame->given_width = p.width;
    frame->given_height = p.height;
    frame->placed_x = x;
    frame->placed_y = y;
    // Any style other than 0 draws the full box and ignores the border word.
    frame->border_word = p.style != 0 ? kBoxBorder : on_off_border(p.border);
    make_current(*frame, anchor);
    return set_frame_margins(*frame, p);
}

int older_PCT() {
    // A reference into the reader's state: the default size and the narrowed width set below stay
    // there for a later picture that has no placement of its own.
    PictureFrameParameters& stored = doc_reader_state().picture_frame_parameters;
    FrameRecord& anchor = reader_current_frame();
    if (stored.width == 0) {
        stored.width = kSmallestPicture;
    }
    if (stored.height == 0) {
        stored.height = kSmallestPicture;
    }
    calculate_APO_coordinates(anchor, stored.x, stored.y, stored.width, stored.height);
    stored.width = narrow_APO_width(anchor, stored.x, stored.width);
    const int id = next_APO_id();
    // Stays 0 when no id could be had, so the early return below then reports success and simply
    // leaves the picture out.
    int fits = 0;
    if (id >= 0) {
        fits = APO_can_fit_on_page(anchor, stored.wrap, stored.x, stored.y, stored.width,
                                   stored.height);
    }
    // The picture itself never reaches the page: the box stands in for it.
    drop_picture_bytes();
    eat_tag();
    // Tested only now, because returning before the picture's bytes and tag were consumed would
    // leave them to be read as text.
    if (id < 0 || fits < 0) {
        return fits;
    }
    stored.width = narrow_APO_width(anchor, stored.x, stored.width);
    const std::int32_t kind_id = fits == 1 ? id : id | kFrameHeld;
    int slot = -1;
    vantrel_open_frame(APO_frame, kind_id, stored.x, stored.y, stored.width, stored.height,
                       kWorkBufferSize, slot);
    FrameRecord* frame = vantrel_locate_frame(APO_frame, kind_id);
    if (frame == nullptr) {
        return 0;
    }
    frame->parent_id = anchor.id;
    mark_picture_frame(*frame, stored);
    // Finishing the frame empties the line buffer, which holds the anchor's line.
    int status = push_line_buffer();
    if (status == status_ok) {
        // The frame holds no text, so it is finished at once and never becomes the reader's
        // current frame.
        status = vantrel_hit_frame_bottom(*frame, reason_forced_end);
        if (status < 0) {
            return status;
        }
        if (engine_failure(status)) {
            end_with(status, "tt_PCT");
        }
        status = pop_line_buffer();
    }
    if (status != status_ok) {
        end_with(status, "tt_PCT");
    }
    // Without wrapping, the anchor's text resumes below the box, so the anchor moves down by the
    // frame's height.
    if (frame->variant == 0) {
        return reader_add_item(anchor, item_move_y, frame->height) < 0 ? -1 : 0;
    }
    return 0;
}

int older_PDS() {
    ReaderDocState& state = doc_reader_state();
    state.parameter_missing = 0;
    vantrel_get_dec();
    const int wrap = vantrel_get_dec();
    // Declarators in one declaration are initialised from left to right, which matters because
    // each call takes the next parameter of the tag.
    const std::int32_t x = vantrel_get_dec(), y = vantrel_get_dec();
    const std::int32_t width = vantrel_get_dec(), height = vantrel_get_dec();
    const bool complete = state.parameter_missing == 0;
    eat_tag();
    // An incomplete tag leaves the previous placement in force.
    if (complete) {
        // The size goes in twice: once as the working size that placement may alter and once as
        // given.
        state.picture_frame_parameters = {x, y, width, height, width, height, wrap};
    }
    return 0;
}

} // namespace

// The arguments go both ways: on return they hold the wrap, position and size really used. A null
// result means failure, possibly after the anchor has already gained a new line. On success the
// new frame is the current one.
FrameRecord* open_an_APO(int& wrap, std::int32_t& x, std::int32_t& y, std::int32_t& width,
                         std::int32_t& height) {
    FrameRecord& anchor = reader_current_frame();
    const bool column_mode = anchor.column_mode != 0;
    const std::int32_t given_height = height;
    // Wrapping is honoured only directly in the main frame and outside columns; elsewhere the
    // frame is placed below the line.
    if (anchor.kind != main_frame || column_mode) {
        wrap = 0;
    }
    if (wrap == 0) {
        // An unfinished line has to be ended first, since place_below_line measures from the
        // bottom of the current line.
        if (line_holds_content(anchor) && !new_line(anchor)) {
            return nullptr;
        }
        place_below_line(anchor, x, y);
    }
    // Zero takes all the room to the right: x at 1000 and a boundary at 9000 give 8000. This has
    // to follow the placement, which may have changed x.
    if (width == 0) {
        width = difference(
            column_mode ? vantrel_right_boundary(anchor) : vantrel_rightmost_boundary(anchor), x);
    }
    if (height == 0) {
        height = difference(vantrel_bottommost_boundary(anchor), y);
    }
    width = narrow_APO_width(anchor, x, width);
    // Sums of a position and a size are formed in 64 bits, because tag values can be large enough
    // to overflow 32.
    if (std::int64_t{y} + height > vantrel_bottommost_boundary(anchor)) {
        if (reanchor_APO(anchor) == 1) {
            // After reanchoring, the bottom boundary is asked for again: a given height is
            // restored and an open one takes the new remaining room.
            height = given_height != 0 ? given_height
                                       : difference(vantrel_bottommost_boundary(anchor), y);
        }
        // Whatever still passes the anchor's own height is cut off: y at 12000 and height 5000 in
        // an anchor of 15000 leave 3000.
        if (std::int64_t{y} + height > anchor.height) {
            height = difference(anchor.height, y);
        }
    }
    bool fits = true;
    if (wrap == 1) {
        // A wrapped frame keeps the position it asked for. If one of its four edges lies outside
        // the anchor it is not moved but marked as held further down.
        fits = x >= anchor.origin_x && y >= anchor.origin_y &&
               frame_absolute_x(anchor, anchor.width) >= std::int64_t{x} + width &&
               frame_absolute_y(anchor, anchor.height) >= std::int64_t{y} + height;
    } else if (std::int64_t{y} + height > vantrel_bottommost_boundary(anchor)) {
        if (line_holds_content(anchor) && !new_line(anchor)) {
            return nullptr;
        }
        // A nested frame is not ended to make room, so the new frame is shortened to what is left.
        // The main frame is ended instead and the position taken afresh.
        if (anchor.kind != main_frame) {
            height = difference(vantrel_bottommost_boundary(anchor), y);
        } else {
            anchor.continuation = 0;
            anchor.paragraph_alignment = anchor.next_paragraph_alignment;
            if (item_failed(vantrel_hit_frame_bottom(anchor, reason_no_fit))) {
                return nullptr;
            }
            place_below_line(anchor, x, y);
        }
    } else if (std::int64_t{x} + width > vantrel_rightmost_boundary(anchor)) {
        // Too wide for the room beside x: the frame moves below a new line and keeps its size.
        if (!new_line(anchor)) {
            return nullptr;
        }
        place_below_line(anchor, x, y);
    }
    int slot = -1;
    // Opened with id 0; the slot handed back is what finds the record.
    if (vantrel_open_frame(APO_frame, 0, x, y, width, height, kWorkBufferSize, slot) != status_ok) {
        return nullptr;
    }
    FrameRecord* frame = vantrel_find_frame_by_id(slot);
    if (frame == nullptr) {
        return nullptr;
    }
    if (!fits) {
        frame->kind_id |= kFrameHeld;
    }
    frame->parent_id = anchor.id;
    // If the anchor's line cannot be set aside, the new frame is closed again and the anchor
    // remains current.
    if (push_line_buffer() != status_ok) {
        vantrel_close_frame(frame);
        return nullptr;
    }
    set_reader_current_frame(*frame);
    return frame;
}

int close_an_APO(FrameRecord& frame) {
    // The parent and the values below are fetched up front, because the frame's record is not read
    // again once it has been ended or closed.
    FrameRecord* parent = parent_frame(frame);
    int status = 0;
    bool kept = true;
    const bool wraps = frame.variant == 1;
    const std::int32_t given_height = frame.given_height;
    const bool picture = frame.picture != 0;
    std::int32_t height = 0;
    if (picture) {
        status = vantrel_hit_frame_bottom(frame, reason_forced_end);
        if (status < 0) {
            return status;
        }
        height = given_height;
    } else {
        // The last line must be ended before measuring, or its height would be missing from the
        // frame.
        if (line_holds_content(frame)) {
            if (const int ended = reader_add_item(frame, item_new_line, 0); ended < 0) {
                return ended;
            }
        }
        // Fitted to the text: a last line ending at 2400 with a bottom margin of 100 gives 2500.
        // The width below is found in the same way from the widest line.
        if (frame.given_height == 0) {
            frame.height = frame.default_height = saturate_i32(
                std::int64_t{vantrel_distance_to_line_bottom(frame)} + frame.bottom_margin);
        }
        if (frame.given_width == 0) {
            frame.width = frame.default_width =
                saturate_i32(std::int64_t{frame.left_margin} + frame.widest_line_end);
        }
        height = frame.height;
        // A frame without any extent is dropped rather than placed, and the parent then does not
        // move down for it.
        if (frame.height <= 0 || frame.width <= 0) {
            vantrel_close_frame(&frame);
            kept = false;
        } else {
            status = vantrel_hit_frame_bottom(frame, reason_forced_end);
            if (status < 0) {
                return status;
            }
        }
    }
    if (engine_failure(status)) {
        end_with(status, "close_an_APO");
    }
    if (parent == nullptr) {
        end_with(kExitBroken, "close_an_APO");
    }
    // Undoes the opening: the parent becomes current again and gets its set-aside line back before
    // any item is added to it.
    set_reader_current_frame(*parent);
    int result = pop_line_buffer();
    if (engine_failure(result)) {
        end_with(result, "close_an_APO");
    }
    // A wrapped frame leaves the parent's position alone; otherwise the text continues below the
    // frame.
    if (kept && !wraps) {
        result = reader_add_item(*parent, item_move_y, height);
        if (result < 0) {
            return result;
        }
        if (parent->kind != main_frame || parent->column_mode != 0) {
            result = reader_add_item(*parent, item_new_line, 0);
            if (result < 0) {
                return result;
            }
        }
    }
    // The frame's text may have changed colour and font, so the parent's own are set again before
    // its text goes on.
    result = reader_add_item(*parent, item_colour, parent->colour);
    if (result >= 0) {
        result = reader_add_item(*parent, item_font, parent->font);
    }
    return result < 0 ? result : 0;
}

int tt_APO() {
    if (older_revision()) {
        return older_APO();
    }
    APOParameters p;
    if (!read_APO_parameters(p)) {
        end_with(kExitMissing, "tt_APO");
    }
    int wrap = p.wrap;
    std::int32_t x = p.x, y = p.y, width = p.width, height = p.height;
    FrameRecord* frame = open_an_APO(wrap, x, y, width, height);
    if (frame == nullptr) {
        end_with(kExitBroken, "tt_APO");
    }
    // The wrap as open_an_APO settled it, which can be 0 although the tag asked for 1.
    frame->variant = wrap;
    frame->page_selection = 0;
    frame->picture = 0;
    frame->given_width = p.width;
    frame->given_height = p.height;
    frame->placed_x = x;
    frame->placed_y = y;
    if (p.style == 0) {
        frame->border_word = p.border;
    } else if (p.style == 2) {
        // With style 2 the text fills the whole frame; a right value of 0 puts the right margin at
        // the full width.
        p.top = p.left = p.bottom = p.right = 0;
    }
    return set_frame_margins(*frame, p);
}

int tt_APF() {
    // Nothing is touched unless a positioned frame is open.
    FrameRecord& frame = reader_current_frame();
    // A parent is required as well, since close_an_APO has to return to it.
    if (frame.kind != APO_frame || parent_frame(frame) == nullptr) {
        end_with(kExitBroken, "tt_APF");
    }
    const int result = close_an_APO(frame);
    eat_tag();
    return result;
}

int tt_PCT() {
    const bool placement = doc_reader_state().current_tag == key_PDS;
    if (older_revision()) {
        return placement ? older_PDS() : older_PCT();
    }
    ReaderDocState& state = doc_reader_state();
    PictureFrameParameters& stored = state.picture_frame_parameters;
    if (placement) {
        state.parameter_missing = 0;
        // This revision does not wrap pictures: the tag's wrap value is read below only to keep
        // the positions in step.
        stored.wrap = 0;
        vantrel_get_dec();
        vantrel_get_dec();
        stored.x = vantrel_get_dec();
        stored.y = vantrel_get_dec();
        stored.width = stored.given_width = vantrel_get_dec();
        stored.height = stored.given_height = vantrel_get_dec();
        if (state.parameter_missing != 0) {
            end_with(kExitMissing, "tt_APO");
        }
        eat_tag();
        return 0;
    }
    // The stored values are passed by reference, so the position and size finally used are there
    // for mark_picture_frame to copy.
    FrameRecord* frame = open_an_APO(stored.wrap, stored.x, stored.y, stored.width, stored.height);
    if (frame == nullptr) {
        end_with(kExitBroken, "tt_PCT");
    }
    mark_picture_frame(*frame, stored);
    state.parameter_missing = 0;
    for (;;) {
        const int byte = vantrel_get_hex_byte();
        // The read that raises the flag delivers no picture byte, so its result is not stored.
        if (state.parameter_missing != 0) {
            break;
        }
        if (vantrel_bufput(byte, frame->command_buffer) != 0) {
            end_with(status_write_failed, "tt_PCT");
        }
    }
    eat_tag();
    // Nothing else goes into a picture's frame, so it is closed within the same tag and the anchor
    // is current again afterwards.
    return close_an_APO(*frame);
}
