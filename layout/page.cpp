// Page output: when a frame is full, drawing a finished page (headers and footers, the
// main frame, the footnote area, positioned frames) and carrying over to the next page
// what did not fit.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "layout/layout.h"
#include "runtime/runtime.h"

namespace {

constexpr int kExitNoStream = 3;
constexpr int kExitNoMemory = 8;
constexpr std::int32_t kBoxBorder = 0x1111;

FrameRecord* main_frame_record() {
    return vantrel_locate_frame(main_frame, 0);
}

FrameRecord* endnote_area() {
    return vantrel_locate_frame(endnote_frame, note_area);
}

bool held(const FrameRecord& frame) {
    // The held flag shares kind_id with the frame's number, so the code masks it out where it
    // needs the number alone.
    return (frame.kind_id & kFrameHeld) != 0;
}

int is_APO_frame(FrameRecord& frame) {
    // Any nonzero value would serve: vantrel_hit_frame_bottom only asks whether a run over all
    // frames gave something other than 0.
    return frame.kind == APO_frame ? -1 : 0;
}

int shut_down_main_frames(FrameRecord& frame) {
    // The endnote area is spared because vantrel_close_page prints it after this pass and closes
    // it itself.
    if (frame.kind != endnote_frame) {
        vantrel_close_frame(&frame);
    }
    return 0;
}

int set_pending_frame_active(FrameRecord& frame) {
    if (frame.kind == header_frame || frame.kind == footer_frame || frame.kind == APO_frame) {
        // A released header or footer takes over from the one of its kind and number.
        if (frame.kind != APO_frame && held(frame)) {
            // The old frame is looked up while the new one still carries its flag. Once the flag
            // is cleared below, both would have the same kind and number.
            FrameRecord* superseded = vantrel_locate_frame(frame.kind, frame.kind_id & ~kFrameHeld);
            if (superseded != nullptr && superseded != &frame) {
                superseded->x = vantrel_left_boundary(*superseded);
                vantrel_close_frame(superseded);
            }
        }
        frame.kind_id &= ~kFrameHeld;
    }
    return 0;
}

void set_pending_frames_active() {
    vantrel_process_all_frames(set_pending_frame_active);
}

// A frame whose buffer must survive its replay is replayed under prescan.
int replay_kept(FrameRecord& frame) {
    const int buffer = frame.command_buffer;
    if (vantrel_prescan_on(buffer, kPrescanSize) != 0) {
        return status_no_room;
    }
    const int status = flush_frame_to_page(frame);
    // Switched off whether or not the replay succeeded; the replay's own status is what the caller
    // gets.
    vantrel_prescan_off(buffer);
    return status;
}

int apply_HF(FrameRecord& main) {
    const PageState& page = layout_state().page;
    for (int kind : {header_frame, footer_frame}) {
        FrameRecord* chosen = nullptr;
        for (std::int32_t id : {1, 2}) {
            FrameRecord* frame = vantrel_locate_frame(kind, id);
            // Number 1 is tried before number 2 and the first applicable frame is kept, so one
            // header and one footer at most are drawn on a page.
            if (chosen == nullptr && frame != nullptr && vantrel_frame_applicable(*frame) != 0) {
                chosen = frame;
            }
        }
        if (chosen == nullptr) {
            continue;
        }
        const std::int32_t content = chosen->y;
        // A reference into the main frame: raising it for a tall header or footer changes the
        // boundaries used for the rest of the page.
        std::int32_t& margin = kind == header_frame ? main.top_margin : main.bottom_margin;
        std::int32_t distance = kind == header_frame ? page.header_margin : page.footer_margin;
        // With a margin of 1440 and a wanted distance of 720, content 300 high keeps the 720, and
        // content 1000 high is moved out to 440 so that it just fits. Content 1600 high raises the
        // margin to 1600 and gets distance 0.
        if (content < margin) {
            distance = std::min(distance, margin - content);
        } else {
            margin = content;
            distance = 0;
        }
        chosen->origin_x = main.origin_x;
        // A footer is placed from the bottom up: height 15840, content 300 and distance 720 put
        // its top at 14820 below the main frame's origin.
        chosen->origin_y =
            main.origin_y + (kind == header_frame ? distance : main.height - content - distance);
        const int status = replay_kept(*chosen);
        if (engine_failure(status)) {
            return status;
        }
    }
    return status_ok;
}

// The open frames in slot order; a frame closed on the way is skipped.
template <typename F> int for_each_frame(F&& f) {
    // Each slot is looked up only when its turn comes, so the callback may close frames. The first
    // status other than status_ok ends the walk, positive values included.
    for (int id = 0; id < kMaxFrames; ++id) {
        if (FrameRecord* frame = vantrel_find_frame_by_id(id)) {
            if (const int status = f(*frame); status != status_ok) {
                return status;
            }
        }
    }
    return status_ok;
}

bool holds_deferred_group(int buffer) {
    std::vector<unsigned char> bytes;
    // The size is taken before the loop and every byte is read, even after a match, because the
    // buffer is put back in its old order afterwards.
    const std::int32_t size = vantrel_buffer_size(buffer);
    bool found = false;
    bool escape = false;
    std::int32_t skip = 0;
    for (std::int32_t i = 0; i < size; ++i) {
        const int byte = vantrel_bufget(buffer);
        bytes.push_back(static_cast<unsigned char>(byte));
        if (skip > 0) {
            --skip;
        } else if (escape) {
            escape = false;
            found = found || byte == cmd_deferred_group;
            // Argument bytes are skipped: one of them may happen to equal the escape or the
            // group's code. A doubled escape is a literal character and has no arguments.
            skip = byte == command_escape ? 0 : command_argument_size(byte);
        } else if (byte == command_escape) {
            escape = true;
        }
    }
    for (unsigned char byte : bytes) {
        vantrel_bufput(byte, buffer);
    }
    return found;
}

// One page: steps up to the page's end, then what follows it. Returns true in more when
// the carried-over text holds a deferred group, whose page follows at once.
int output_one_page(bool& more) {
    more = false;
    LayoutState& state = layout_state();
    PageState& page = state.page;
    page.forced_page_offset = page.forced_page_count;
    // Finds whichever frame is of the main kind at the moment; during print_endnote_area that is
    // the endnote area.
    FrameRecord* main = main_frame_record();
    if (main == nullptr) {
        return status_broken;
    }
    if (device_begin_page(main->width, main->height) < 0) {
        // Nothing may be drawn outside a page: the conversion ends here.
        engine_fatal_error(vstream_table_full() ? kExitNoStream : kExitNoMemory, "output_page");
    }
    // Headers and footers come first because they may raise the main frame's margins, and the
    // footnote area below is placed by its bottom boundary.
    int status = apply_HF(*main);
    if (engine_failure(status)) {
        return status;
    }
    status = flush_frame_to_page(*main);
    if (engine_failure(status)) {
        return status;
    }
    if (FrameRecord* notes = vantrel_locate_frame(footnote_frame, note_area)) {
        notes->origin_x = main->origin_x;
        notes->origin_y = main->origin_y + vantrel_bottom_boundary(*main);
        status = flush_frame_to_page(*notes);
        // Closed before the status is looked at, so a failed flush does not leave the area open.
        vantrel_close_frame(notes);
        if (engine_failure(status)) {
            return status;
        }
    }
    status = for_each_frame([](FrameRecord& frame) {
        return frame.kind == APO_frame && !held(frame) ? output_APO_frame(frame) : status_ok;
    });
    if (status != status_ok) {
        return status;
    }
    // Positioned frames of the page go with it; those of headers and footers repeat.
    for_each_frame([](FrameRecord& frame) {
        const FrameRecord* parent = parent_frame(frame);
        if (frame.kind == APO_frame && !held(frame) && parent != nullptr &&
            parent->kind == main_frame) {
            vantrel_close_frame(&frame);
        }
        return status_ok;
    });
    status = device_end_page();
    if (status < 0) {
        return status;
    }
    ++page.page_counter;
    ++page.printed_page_number;
    const int carry = state.work.carry_over_buffer;
    if (vantrel_buffer_size(carry) > 0) {
        update_frame_for_new_page(*main);
        // Has to be asked before the next step moves the bytes out of the carry-over buffer.
        const bool group = holds_deferred_group(carry);
        status = move_buffer_bytes(carry, main->command_buffer);
        if (status != status_ok) {
            return status;
        }
        // When text is carried over, the unfinished line is not transferred on this page; the else
        // branch below sets the flag again for the next one.
        page.line_transfer = 0;
        if (group) {
            ++page.forced_page_count;
            ++page.forced_page_offset;
            // Returns ahead of the resets at the end, and output_page then starts the next page at
            // once.
            more = true;
            return status_ok;
        }
    }
    if (page.line_transfer != 0) {
        // The unfinished line goes by way of the carry-over buffer: the frame is made blank first,
        // then the line is fed into it as new text.
        status = move_buffer_bytes(state.work.line_buffer, carry);
        if (status == status_ok) {
            status = vantrel_prepare_a_blank_frame(*main);
        }
        if (status == status_ok) {
            status = process_temporary_buffer(*main);
        }
        if (engine_failure(status)) {
            return status;
        }
        // Held frames are released only now, after the finished page has been drawn without them.
        set_pending_frames_active();
        main->x = vantrel_leftmost_boundary(*main);
        main->widest_line_end = main->x;
        main->y = vantrel_topmost_boundary(*main);
    } else {
        page.line_transfer = 1;
    }
    page.forced_page_count = 0;
    page.forced_page_offset = 0;
    return status_ok;
}

// Publishes the carried bytes of a feed while it runs.
class CarriedFeedScope {
  public:
    explicit CarriedFeedScope(const std::vector<unsigned char>& bytes) {
        // Feeds form a stack because feeding can break a page, which starts a feed of its own. The
        // destructor takes the entry off on every way out, so the outer feed is current again.
        layout_state().line.feeds.push_back(CarriedFeed{bytes, 0});
    }
    ~CarriedFeedScope() { layout_state().line.feeds.pop_back(); }
    CarriedFeedScope(const CarriedFeedScope&) = delete;
    CarriedFeedScope& operator=(const CarriedFeedScope&) = delete;
    void fed_up_to(std::size_t next) { layout_state().line.feeds.back().next = next; }
};

// The endnote area is printed as pages of its own, standing in for the main frame.
int print_endnote_area(FrameRecord& notes) {
    int status = write_buffered_command(notes.command_buffer, cmd_group_end);
    if (status != status_ok) {
        return status;
    }
    FrameRecord* main = main_frame_record();
    if (main != nullptr) {
        // Main and endnote area trade kinds, so that output_page finds the notes when it looks for
        // the main frame. Nothing returns between here and the restoring lines, so the kinds are
        // put back after a failure too.
        main->kind = endnote_frame;
    }
    notes.kind = main_frame;
    // main_frame_record looks for number 0, so the kind alone would not be enough.
    notes.kind_id = 0;
    status = output_page();
    // Commands still in the area's buffer after the first call get one more.
    if (!engine_failure(status) && vantrel_buffer_size(notes.command_buffer) > 0) {
        status = output_page();
    }
    notes.kind = endnote_frame;
    notes.kind_id = note_area;
    if (main != nullptr) {
        main->kind = main_frame;
    }
    return status;
}

} // namespace

int output_page() {
    bool more = true;
    int status = status_ok;
    // Each deferred group carried over gives one more page, in a row.
    while (more) {
        status = output_one_page(more);
        if (engine_failure(status)) {
            return status;
        }
    }
    return status;
}

int output_APO_frame(FrameRecord& frame) {
    if (held(frame)) {
        return status_ok;
    }
    const FrameRecord* parent = parent_frame(frame);
    // A positioned frame whose parent is not the main frame is drawn again on later pages, so its
    // buffer is replayed under prescan and keeps its bytes.
    const bool repeat = parent != nullptr && parent->kind != main_frame;
    const int buffer = frame.command_buffer;
    if (repeat && vantrel_prescan_on(buffer, kPrescanSize) != 0) {
        return status_no_room;
    }
    int status = status_ok;
    if (frame.picture != 0) {
        const std::int32_t x = frame_absolute_x(frame, 0), y = frame_absolute_y(frame, 0);
        status = device_set_x(x);
        if (status >= 0) {
            status = device_set_y(y);
        }
        if (status >= 0 && device_place_picture(buffer, x, y, frame.width, frame.height) != 1) {
            // If the picture cannot be placed, its data is dropped first, since the flush would
            // otherwise replay it as frame commands. What remains is the empty frame with its
            // border.
            empty_buffer(buffer);
            frame.border_word = kBoxBorder;
            status = flush_frame_to_page(frame);
        }
    } else {
        status = flush_frame_to_page(frame);
    }
    if (repeat) {
        vantrel_prescan_off(buffer);
    }
    // Positive results that are no failure become status_ok, because for_each_frame stops at
    // anything else and the remaining frames would not be drawn.
    return status < 0 || engine_failure(status) ? status : status_ok;
}

int process_temporary_buffer(FrameRecord& frame) {
    LayoutState& state = layout_state();
    const int carry = state.work.carry_over_buffer;
    // The bytes are taken out first: feeding them may break a page, which uses the buffer.
    std::vector<unsigned char> bytes;
    for (int byte = vantrel_bufget(carry); byte != -1; byte = vantrel_bufget(carry)) {
        bytes.push_back(static_cast<unsigned char>(byte));
    }
    // The request for capitals is lifted so that it does not act on the carried characters. The
    // loop leaves by its condition or by break, so the request is restored after a failure as
    // well.
    const int capitals = frame.requested_attributes & attr_capitals;
    frame.requested_attributes &= ~attr_capitals;
    frame.active_attributes &= ~(attr_underline | attr_strike);
    int status = status_ok;
    const auto feed = [&](int item, std::int32_t value) {
        return vantrel_add_to_document(frame, item, &value);
    };
    // The look-ahead of a re-fed character measures the carried bytes behind it.
    CarriedFeedScope carried(bytes);
    for (std::size_t i = 0; i < bytes.size() && !engine_failure(status);) {
        if (bytes[i] != command_escape) {
            std::size_t plain = i + 1;
            while (plain < bytes.size() && bytes[plain] != command_escape) {
                ++plain;
            }
            // Offers the whole run up to the next escape, together with the count of all bytes
            // left. Fewer may be taken; with none taken, the first byte goes through the ordinary
            // path below and the run is tried again behind it.
            const std::size_t taken = vantrel_add_plain_characters(
                frame, bytes.data() + i, plain - i, bytes.size() - i, true);
            if (taken > 0) {
                i += taken;
                carried.fed_up_to(i);
                continue;
            }
            // Reported before the character is fed, because its word is measured during the call
            // and must begin with the byte behind it.
            carried.fed_up_to(i + 1);
            status = feed(item_character, bytes[i]);
            ++i;
            continue;
        }
        if (i + 1 >= bytes.size()) {
            // An escape as the last byte has no code, which makes the buffer damaged rather than
            // finished.
            status = status_broken;
            break;
        }
        const int code = bytes[i + 1];
        if (code == command_escape) {
            carried.fed_up_to(i + 2);
            status = feed(item_character, command_escape);
            i += 2;
            continue;
        }
        // The mask keeps the index between 0 and 31 whatever byte was carried.
        const auto& args = command_argument_sizes[code & 31];
        const std::size_t size = static_cast<std::size_t>(command_argument_size(code));
        // The arguments must lie wholly within the bytes before any of them is read.
        if (i + 2 + size > bytes.size()) {
            status = status_broken;
            break;
        }
        std::uint32_t bits = 0;
        for (std::size_t k = args.lead; k < size; ++k) {
            // The high byte comes first: 0x01 0x2C gives 300.
            bits = (bits << 8) | bytes[i + 2 + k];
        }
        std::int32_t value = static_cast<std::int32_t>(bits);
        if (args.value_signed && args.value_bytes > 0 && args.value_bytes < 4) {
            const std::uint32_t sign = 1u << (8 * args.value_bytes - 1);
            // Extends the sign of a short value. The two bytes 0xFF38 are 65336; flipping the sign
            // bit gives 32568, and taking off 32768 leaves -200. Four-byte values have their sign
            // from the cast already.
            value = static_cast<std::int32_t>((bits ^ sign) - sign);
        }
        const int lead = args.lead != 0 ? bytes[i + 2] : 0;
        switch (code) {
        case cmd_bottom_margin:
        case cmd_left_margin:
        case cmd_right_margin:
        case cmd_top_margin:
        case cmd_move_x:
        case cmd_font:
        case cmd_colour:
        case cmd_revision:
            status = feed(code, value);
            break;
        case cmd_line_start:
        case cmd_new_line:
        case cmd_page_number:
        case cmd_underline_off:
        case cmd_strike_off:
        case cmd_superscript_on:
        case cmd_superscript_off:
        case cmd_subscript_on:
        case cmd_subscript_off:
            status = vantrel_add_to_document(frame, code, nullptr);
            break;
        case cmd_underline_on:
            // The mode travels in the lead byte and is handed over through the frame, since the
            // command itself is issued without a value.
            frame.underline_mode = lead;
            status = vantrel_add_to_document(frame, code, nullptr);
            break;
        case cmd_strike_on:
            status = vantrel_add_to_document(frame, code, nullptr);
            break;
        case cmd_tab:
        case cmd_skip_x:
            // Written straight to the line buffer instead of being fed, so the search for room in
            // skip_over_APOs is not run for them.
            status = write_buffered_command(state.work.line_buffer, code, value, lead);
            // A carried skip still takes its room in the line.
            if (code == cmd_skip_x) {
                frame.x += value;
                state.line.values.line_end_x = frame.x;
            }
            break;
        default:
            break; // positions and groups of the old page mean nothing on the new one
        }
        i += 2 + size;
    }
    frame.requested_attributes |= capitals;
    return status;
}

int vantrel_hit_frame_bottom(FrameRecord& frame, int reason) {
    LayoutState& state = layout_state();
    const bool is_note_area = frame.kind == endnote_frame && (frame.kind_id & note_area) != 0;
    // The reasons are ordered: those above reason_no_fit end the text here, so the line is
    // finished first and nothing is carried on.
    if (reason > reason_no_fit) {
        if (line_holds_content(frame)) {
            // Flushed the way a line end is: a flush that broke the page leaves the line
            // carried onto the new one, and that flush places it.
            int status = flush_line_to_frame(frame, false);
            if (!engine_failure(status) && line_holds_content(frame)) {
                status = flush_line_to_frame(frame, false);
            }
            if (engine_failure(status)) {
                return status;
            }
        }
        if (reason == reason_forced_end && in_column_mode(frame)) {
            if (const int status = end_column_mode(frame); engine_failure(status)) {
                return status;
            }
        }
        state.line.overflow = false;
        // Both buffers are emptied so that the move and the feed at the end of this function find
        // nothing to repeat.
        empty_buffer(state.work.line_buffer);
        empty_buffer(state.work.carry_over_buffer);
        frame.x = vantrel_leftmost_boundary(frame);
    } else if (frame.kind != main_frame && !is_note_area &&
               (frame.column_mode != 1 ||
                frame.current_column >= std::clamp(frame.columns_in_use, 1, kMaxColumns))) {
        // Reached by a frame other than the main one and the note area, with no column left to go
        // on in. Outside column mode it may first be anchored anew: 1 means it moved and the call
        // is repeated, 0 means it stays, and anything else is passed on.
        if (frame.column_mode != 1) {
            const int moved = reanchor_APO(frame);
            if (moved == 1) {
                return vantrel_hit_frame_bottom(frame, reason);
            }
            if (moved != 0) {
                return moved;
            }
        }
        // The frame is full but the page is not broken for it: the flag records the overflow and
        // the call succeeds.
        state.line.overflow = true;
        return status_ok;
    }
    // Asked only now, since end_column_mode above may have taken the frame out of its columns.
    const bool columns = in_column_mode(frame);
    if (!columns) {
        state.page.forced_page_offset = 0;
    }
    int status = status_ok;
    if (columns) {
        status = column_hit_frame_bottom(frame, reason);
    } else if (is_note_area) {
        if (reason == reason_no_fit) {
            // A full note area prints nothing yet. The group command marks where its page ends,
            // and text starts again at the top; print_endnote_area puts the pages out later.
            status = write_buffered_command(frame.command_buffer, cmd_deferred_group);
            frame.y = vantrel_topmost_boundary(frame);
            frame.x = vantrel_leftmost_boundary(frame);
        } else {
            status = print_endnote_area(frame);
        }
    } else if (frame.kind == main_frame) {
        // A column end or a forced end gives no page while y is still at the top, but a hard break
        // gives one even then.
        const bool something = frame.y > vantrel_topmost_boundary(frame);
        if (reason == reason_no_fit || reason == reason_hard_break ||
            ((reason == reason_column_end || reason == reason_forced_end) && something)) {
            status = output_page();
        } else if (reason == reason_forced_end && vantrel_process_all_frames(is_APO_frame) != 0) {
            status = output_page();
        }
    }
    if (engine_failure(status)) {
        return status;
    }
    // Cleared before the carried line is fed, so that its heights are not mixed with those of the
    // line before the break.
    frame.line = LineExtents{};
    frame.previous_line = LineExtents{};
    frame.last_increment = -1;
    frame.largest_increment = 0;
    // The unfinished line goes through the carry-over buffer into the new column or page. It is
    // fed, not copied, so it is broken again to fit the new place.
    const int moved = move_buffer_bytes(state.work.line_buffer, state.work.carry_over_buffer);
    if (moved != status_ok) {
        return moved;
    }
    const int fed = process_temporary_buffer(frame);
    return engine_failure(fed) ? fed : status;
}

int vantrel_close_page(bool final_close) {
    FrameRecord* main = main_frame_record();
    if (!final_close) {
        return main == nullptr ? status_broken : output_page();
    }
    int status = status_ok;
    if (main != nullptr &&
        (!vantrel_on_leftmost_boundary(*main) || main->y > vantrel_topmost_boundary(*main))) {
        status = output_page();
    }
    // Comes before the endnotes, so that no main frame is left to compete with the area when it
    // takes that role.
    vantrel_process_all_frames(shut_down_main_frames);
    if (FrameRecord* notes = endnote_area()) {
        const int printed = vantrel_hit_frame_bottom(*notes, reason_forced_end);
        // The first failure is the one reported, yet the endnotes are still tried and the document
        // is released in either case.
        if (!engine_failure(status)) {
            status = printed;
        }
        vantrel_close_frame(notes);
    }
    release_document();
    return engine_failure(status) ? status : status_ok;
}
