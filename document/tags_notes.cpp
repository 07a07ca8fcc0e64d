// Header, footer and note tags: each opens a frame of its own that takes the group's
// content, and at the group's end finishes it and returns to the main frame. Headers and
// footers stay for the pages they apply to; notes are collected into their note area.
#include <cstdint>
#include <string>

#include "document/document.h"
#include "document/reader_state.h"
#include "document/tag_support.h"
#include "layout/layout.h"
#include "runtime/saturate.h"
#include "shell/shell.h"

namespace {

// An opening tag creates a frame beside the main one, makes it the reader's current frame and
// pushes the main line's buffer, so that following text builds up in the new frame. The end tag
// finishes that frame while its own line is still in the buffer, then return_to_main switches back
// and pops. Pushes and pops must stay balanced, or the main text resumes with the wrong line. Bits
// in kind_id tell a held header or footer from a current one, and a note area from a single note.
// Negative statuses end a handler early.
constexpr std::int32_t kFrameBufferSize = 4096;
// One inch, used above and below the first endnote.
constexpr std::int32_t kFirstEndnoteMargin = 1440;
constexpr std::int32_t key_FNT = 0x51C6;
constexpr int kExitMissingParameter = 2;

std::int32_t down_to_column(std::int32_t twips) {
    // Rounds down to a whole column: ten columns and 5 twips become ten columns.
    return twips - twips % kTwipsPerColumn;
}

FrameRecord& main_frame_or_exit(const char* routine) {
    FrameRecord* main = vantrel_locate_frame(main_frame, 0);
    if (main == nullptr) {
        // The pointer is dereferenced right after this, so the fatal error must not return.
        engine_fatal_error(status_broken, routine);
    }
    return *main;
}

int add(FrameRecord& frame, int item, std::int32_t value = 0) {
    return engine_result(reader_add_item(frame, item, value));
}

// A frame at the main frame's origin, as wide as it and half as high; a failure to open
// it is a negative status.
int open_beside_main(int kind, const FrameRecord& main, FrameRecord*& opened) {
    int id = -1;
    const int status = vantrel_open_frame(kind, 0, main.origin_x, main.origin_y, main.width,
                                          main.height / 2, kFrameBufferSize, id);
    if (status != status_ok) {
        // Callers test for negative values, so a positive engine status such as 5 comes back as
        // -5.
        return status < 0 ? status : -status;
    }
    opened = vantrel_find_frame_by_id(id);
    if (opened == nullptr) {
        engine_fatal_error(status_broken, "vantrel_open_frame");
    }
    return 0;
}

bool content_on_page(const FrameRecord& main) {
    // The counterpart of page_untouched in the line tags: text on the current line or a finished
    // line above it counts as content.
    return !vantrel_on_leftmost_boundary(main) || main.y > vantrel_topmost_boundary(main);
}

int superscript_number(FrameRecord& frame, std::int64_t number) {
    // The number 12 becomes four items: superscript on, "1", "2", superscript off. A failure part
    // way returns at once, without the closing item.
    int result = add(frame, item_superscript_on);
    for (char digit : std::to_string(number)) {
        if (result < 0) {
            return result;
        }
        result = add(frame, item_character, static_cast<unsigned char>(digit));
    }
    return result < 0 ? result : add(frame, item_superscript_off);
}

// Closes a frame whose lines are all finished; the line buffer belongs to another frame.
int close_finished(FrameRecord& frame) {
    // With x back at the left boundary the frame shows no line in progress, so the shared buffer
    // is not taken for its own.
    frame.x = vantrel_left_boundary(frame);
    return engine_result(vantrel_close_frame(&frame));
}

int get_header_footer_info(int kind) {
    ReaderDocState& state = doc_reader_state();
    state.parameter_missing = 0;
    FrameRecord& main = main_frame_or_exit("get_header_footer_info");
    FrameRecord* frame = nullptr;
    if (const int status = open_beside_main(kind, main, frame); status < 0) {
        return status;
    }
    // The new frame must be current and the main line set aside before any margin item is added,
    // since the items below go into the line buffer.
    set_reader_current_frame(*frame);
    if (const int status = engine_result(push_line_buffer()); status < 0) {
        return status;
    }
    vantrel_get_dec();
    vantrel_get_dec();
    const int left = vantrel_get_dec();
    const int right = vantrel_get_dec();
    const int alignment = vantrel_get_dec();
    // One test covers all five parameters, including the first two, whose values are dropped.
    if (missing()) {
        engine_fatal_error(kExitMissingParameter, "get_header_footer_info");
    }
    int status = add(*frame, item_left_margin, columns_to_twips(left));
    if (status == 0) {
        status = add(*frame, item_right_margin, columns_to_twips(right));
    }
    if (status < 0) {
        return status;
    }
    // Parameter 0 gives alignment 1, 2 gives 2 and the rest give 0, the same values tt_BCA, tt_BRA
    // and tt_ERJ set.
    frame->next_paragraph_alignment = alignment == 0 ? 1 : (alignment == 2 ? 2 : 0);
    eat_tag();
    return 0;
}

bool is_header_or_footer(const FrameRecord& frame) {
    return frame.kind == header_frame || frame.kind == footer_frame;
}

bool is_note(const FrameRecord& frame) {
    // The area that collects notes has the same kind as a note, so the note_area bit is what keeps
    // tt_EFN from ending the area itself.
    return (frame.kind == footnote_frame || frame.kind == endnote_frame) &&
           (frame.kind_id & note_area) == 0;
}

// Back to the main frame and its line.
int return_to_main(FrameRecord& main) {
    set_reader_current_frame(main);
    return engine_result(pop_line_buffer());
}

std::int32_t lowest_depth(const FrameRecord& frame) {
    // A line with no lowest font recorded has no depth, and the device is not asked.
    return frame.line.low_font == 0
               ? 0
               : device_get_font_depth(frame.line.low_font, frame.line.low_flags);
}

} // namespace

int tt_HF1() {
    return get_header_footer_info(footer_frame);
}

int tt_HF2() {
    return get_header_footer_info(header_frame);
}

int tt_HFX() {
    FrameRecord& frame = reader_current_frame();
    // Only a header or footer being defined has an end.
    if (!is_header_or_footer(frame)) {
        eat_tag();
        return 0;
    }
    FrameRecord& main = main_frame_or_exit("tt_HFX");
    // Once the page has content, a new definition is marked as held. The mark is part of its id,
    // so it does not displace the unheld definition of the same number.
    const std::int32_t later = content_on_page(main) ? kFrameHeld : 0;
    ReaderDocState& state = doc_reader_state();
    state.parameter_missing = 0;
    vantrel_get_dec();
    const int flags = vantrel_get_hex();
    if (missing()) {
        engine_fatal_error(kExitMissingParameter, "tt_HFX");
    }
    // Bit 0 selects number 1 or 2, bit 1 header or footer, and the higher bits the pages. Flags of
    // 11 mean number 2, a footer and page selection 2.
    const std::int32_t number = (flags & 1) + 1;
    const int expected = (flags & 2) != 0 ? footer_frame : header_frame;
    if (frame.kind == expected) {
        // The earlier definition with the same number and held state is closed before the page
        // bits are looked at, so flags of 0 to 3, which abandon the new frame, also remove the old
        // one. The lookup may find the frame being ended, which must survive.
        if (FrameRecord* older = vantrel_locate_frame(expected, number | later);
            older != nullptr && older != &frame) {
            if (const int status = close_finished(*older); status < 0) {
                return status;
            }
        }
        if (flags >= 4 && flags <= 7) {
            frame.page_selection = 0;
        } else if (flags >= 8 && flags <= 11) {
            frame.page_selection = 2;
        } else if (flags >= 16 && flags <= 19) {
            frame.page_selection = 1;
        } else {
            // Abandoned: its unfinished line is dropped, and so is the frame, which no
            // page would ever draw.
            empty_buffer(layout_state().work.line_buffer);
            if (const int status = close_finished(frame); status < 0) {
                return status;
            }
            const int status = return_to_main(main);
            eat_tag();
            return status;
        }
        vantrel_get_dec();
        const int variant = vantrel_get_dec();
        frame.variant = variant == 1 || variant == 2 ? variant : 0;
    } else {
        // When the flags name the other kind, the frame keeps the kind it was opened with and gets
        // default selection and variant; its number still comes from the flags.
        frame.page_selection = 0;
        frame.variant = 0;
    }
    // The id is assigned after the search for an older definition, which uses the same number and
    // mark.
    frame.kind_id = number | later;
    frame.y = vantrel_distance_to_line_bottom(frame);
    if (frame.kind == footer_frame) {
        frame.origin_y = main.height;
    }
    // The frame is finished while its line is still in the buffer; popping first would put the
    // main line there instead.
    if (const int status = engine_result(vantrel_hit_frame_bottom(frame, reason_forced_end));
        status < 0) {
        return status;
    }
    const int status = return_to_main(main);
    eat_tag();
    return status;
}

int tt_FNT() {
    ReaderDocState& state = doc_reader_state();
    state.parameter_missing = 0;
    const int type = vantrel_get_hex();
    const int high = vantrel_get_hex();
    const int low = vantrel_get_hex();
    if (missing()) {
        engine_fatal_error(kExitMissingParameter, "tt_FNT");
    }
    // Two bytes, high one first: 1 and 2A hex give 256 + 42 = 298.
    const std::int64_t number = std::int64_t{high} * 256 + low;
    // Six values are read past to reach the margins.
    for (int i = 0; i < 6; ++i) {
        vantrel_get_hex();
    }
    FrameRecord& referring = reader_current_frame();
    std::int32_t left = columns_to_twips(vantrel_get_dec());
    std::int32_t right = columns_to_twips(vantrel_get_dec());
    // The flag has not been cleared since the number was read, so a gap in any later value, not
    // just a margin, selects the referring frame's margins. A right margin is passed on as a
    // position from the left edge: width 12240 less a margin of 1440 gives 10800, then rounded
    // down to a column.
    if (missing()) {
        // The note takes the text width of the frame it is referenced in.
        left = down_to_column(referring.left_margin);
        right =
            down_to_column(saturate_i32(std::int64_t{referring.width} - referring.right_margin));
    }
    eat_tag();
    int kind = 0;
    if (type == 0) {
        kind = footnote_frame;
    } else if (type == 2) {
        kind = endnote_frame;
    } else {
        // Other types open no frame and leave no reference number in the text.
        return vantrel_eat_ICF(key_FNT);
    }
    // The reference number belongs to the referring text, so it goes in before that line is pushed
    // aside.
    int result = superscript_number(referring, number);
    if (result < 0) {
        return result;
    }
    const int pushed = push_line_buffer();
    FrameRecord& main = main_frame_or_exit("tt_FNT");
    FrameRecord* note = nullptr;
    if (const int status = open_beside_main(kind, main, note); status < 0) {
        return status;
    }
    set_reader_current_frame(*note);
    if (const int status = engine_result(pushed); status < 0) {
        return status;
    }
    result = add(*note, item_left_margin, left);
    if (result == 0) {
        result = add(*note, item_right_margin, right);
    }
    // The area comes into being when tt_EFN ends the first endnote, so until then none is found.
    // That first endnote gets an inch above and below; later ones and footnotes get 0.
    const bool first_endnote =
        kind == endnote_frame && vantrel_locate_frame(endnote_frame, note_area) == nullptr;
    const std::int32_t margin = first_endnote ? kFirstEndnoteMargin : 0;
    if (result == 0) {
        result = add(*note, item_top_margin, margin);
    }
    if (result == 0) {
        result = add(*note, item_bottom_margin, margin);
    }
    return result < 0 ? result : superscript_number(*note, number);
}

int tt_EFN() {
    eat_tag();
    FrameRecord& note = reader_current_frame();
    // Only a note being written has an end.
    if (!is_note(note)) {
        return 0;
    }
    int status = 0;
    // An open last line is ended first, so that the new line added further down is an empty one in
    // the default font and colour 0, whatever font the note ended in.
    if (line_holds_content(note)) {
        if (status = add(note, item_new_line); status < 0) {
            return status;
        }
    }
    vantrel_set_default_font_for_frame(note);
    note.colour = 0;
    if (status = add(note, item_colour, 0); status < 0) {
        return status;
    }
    if (status = add(note, item_font, note.font); status < 0) {
        return status;
    }
    if (status = add(note, item_new_line); status < 0) {
        return status;
    }
    FrameRecord& main = main_frame_or_exit("tt_EFN");
    if (status = engine_result(vantrel_hit_frame_bottom(note, reason_forced_end)); status < 0) {
        return status;
    }
    FrameRecord* area = vantrel_locate_frame(note.kind, note_area);
    set_reader_current_frame(main);
    // A footnote must share the page with the line that refers to it, so the space that line needs
    // is reserved first. With the bottom at 14400, y 13000, increment 240 and depth 60, 1100 twips
    // are left and a note of 1200 does not fit.
    if (note.kind == footnote_frame) {
        const std::int64_t room =
            std::int64_t{main.largest_increment} + lowest_depth(main) + main.y;
        if (vantrel_bottom_boundary(main) - room < note.y) {
            // The note does not fit below the line: the page is broken first.
            if (status = engine_result(pop_line_buffer()); status < 0) {
                return status;
            }
            if (status = engine_result(vantrel_hit_frame_bottom(main, reason_no_fit)); status < 0) {
                return status;
            }
            if (status = engine_result(push_line_buffer()); status < 0) {
                return status;
            }
            // The break may have finished the old page's note area, so the earlier pointer is not
            // relied on.
            area = vantrel_locate_frame(note.kind, note_area);
        }
    } else if (area != nullptr && std::int64_t{vantrel_bottom_boundary(*area)} - area->y < note.y) {
        // A full endnote area is broken by itself; the main page is left as it is.
        if (status = engine_result(vantrel_hit_frame_bottom(*area, reason_no_fit)); status < 0) {
            return status;
        }
    }
    if (area == nullptr) {
        // The first note becomes the area. It was opened at half the main frame's height, so
        // doubling restores the full height: 7920 becomes 15840.
        note.kind_id |= note_area;
        note.height = saturate_i32(std::int64_t{note.height} * 2);
        note.default_height = saturate_i32(std::int64_t{note.default_height} * 2);
    } else {
        // The note's commands move to the area before the note is closed, and the area's y then
        // grows by the note's height so that the next note is placed below.
        if (status = engine_result(move_buffer_bytes(note.command_buffer, area->command_buffer));
            status < 0) {
            return status;
        }
        area->y = saturate_i32(std::int64_t{area->y} + note.y);
        if (status = close_finished(note); status < 0) {
            return status;
        }
    }
    return return_to_main(main);
}
