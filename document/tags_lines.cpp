// Line and page ends, the source format, line spacing, margins and the page size.
#include <cstdint>

#include "document/document.h"
#include "document/reader_state.h"
#include "document/tag_support.h"
#include "layout/layout.h"
#include "runtime/saturate.h"
#include "shell/shell.h"

namespace {

// Tag handlers here read their parameters in stream order, consume the rest of the tag, and then
// either change the current frame and reader state or add an item to the frame's line. Measures
// that come both in character units and in twips go through twips_or_units, which depends on the
// missing flag: clear_missing comes before the reads, and no other read may slip in before the
// choice. The source format stored by tt_DID later decides how tt_SNL treats a soft line end. Page
// sizes act at once on an untouched page and are otherwise just kept as defaults.
constexpr std::int32_t kLineTwips = 240;
constexpr int kTab = 0x09;

// Character units times their size in twips, without overflow.
std::int32_t units(std::int32_t count, std::int32_t unit) {
    // One operand is widened first, so the product is formed in 64 bits and then limited to 32: 3
    // lines of 240 give 720.
    return saturate_i32(std::int64_t{count} * unit);
}

// The twips value when it is there, else the one in character units.
std::int32_t twips_or_units(std::int32_t count, std::int32_t twips, std::int32_t unit) {
    // A twips value of 0 that is present still wins; the choice rests on the missing flag, not on
    // the value.
    return missing() ? units(count, unit) : twips;
}

bool in_columns(const FrameRecord& frame) {
    return frame.column_mode != 0;
}

// A failing engine status other than a device's ends the conversion; the rest is returned.
int engine_status(int status) {
    // Negative results pass straight through, so callers still have to test for them.
    if (status > 0 && engine_failure(status)) {
        exit_conversion(status);
    }
    return status;
}

// Nothing laid out on the page yet: a new size can take effect at once.
bool page_untouched(const FrameRecord& frame) {
    // y grows down the page, so a y at or above the top boundary means no line has been finished.
    return vantrel_on_leftmost_boundary(frame) && vantrel_topmost_boundary(frame) >= frame.y;
}

} // namespace

// Formats answered with 1 have their soft line ends treated as hard ones by tt_SNL and their
// leading blanks kept by tt_DID.
int vantrel_ascii_style_converter(int source_format) {
    switch (source_format) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 11:
    case 13:
    case 14:
    case 16:
    case 23:
    case 25:
    case 28:
    case 29:
        return 1;
    default:
        return 0;
    }
}

int tt_HNL() {
    FrameRecord& frame = reader_current_frame();
    if (!in_columns(frame)) {
        frame.continuation = 0;
    }
    const int result = reader_add_item(frame, item_new_line, 0);
    // The alignment changes after the new line item is added, so the line being ended goes in
    // under the old paragraph alignment. A pending alignment for a single line ends here too.
    if (!in_columns(frame)) {
        frame.paragraph_alignment = frame.next_paragraph_alignment;
        frame.next_line_alignment = 0;
    }
    eat_tag();
    return result;
}

int tt_SNL() {
    ReaderDocState& state = doc_reader_state();
    // tt_HNL consumes the tag itself, so this path must return without another eat_tag.
    if (vantrel_ascii_style_converter(state.source_format) != 0) {
        return tt_HNL();
    }
    FrameRecord& frame = reader_current_frame();
    int result = 0;
    const int last = state.last_char;
    // The line break stands for a word space: "end" and "of" become "end of". After a tab, blank
    // or hyphen none is added, so "well-" and "known" join directly, and an empty line gets no
    // leading blank.
    if (last != kTab && last != ' ' && last != '-' && line_holds_content(frame)) {
        result = reader_add_item(frame, item_character, ' ');
    }
    eat_tag();
    return result;
}

int tt_DID() {
    const int format = vantrel_get_dec();
    eat_tag();
    doc_reader_state().source_format = format;
    vantrel_keep_leading_blanks(vantrel_ascii_style_converter(format) != 0);
    return 0;
}

int tt_HNP() {
    eat_tag();
    FrameRecord& frame = reader_current_frame();
    if (in_columns(frame)) {
        return 0;
    }
    // An open line is ended before the page is closed; if that fails, the page stays open and the
    // negative result goes back.
    if (line_holds_content(frame)) {
        const int result = reader_add_item(frame, item_new_line, 0);
        if (result < 0) {
            return result;
        }
    }
    frame.continuation = 0;
    frame.paragraph_alignment = frame.next_paragraph_alignment;
    return engine_status(vantrel_close_page(false));
}

int tt_RSP() {
    clear_missing();
    vantrel_get_dec();
    std::int32_t spacing = vantrel_get_dec();
    // The floor of 1 keeps the stored spacing usable as the divisor at the next change.
    if (spacing < 1) {
        spacing = 1;
    }
    if (missing()) {
        engine_fatal_error(2, "tt_RSP");
    }
    eat_tag();
    ReaderDocState& state = doc_reader_state();
    FrameRecord& frame = reader_current_frame();
    // Before any spacing has been set the stored value may be 0, which counts as single spacing
    // and avoids a division by zero.
    const std::int32_t previous = state.previous_line_spacing > 0 ? state.previous_line_spacing : 1;
    // The increment already includes the old spacing, so it is rescaled by the ratio: 480 at
    // spacing 2 becomes 720 at spacing 3. Multiplying before dividing keeps the fraction.
    frame.largest_increment =
        saturate_i32(std::int64_t{frame.largest_increment} * spacing / previous);
    frame.line_spacing = spacing;
    state.previous_line_spacing = spacing;
    return 0;
}

int tt_HTM() {
    clear_missing();
    const std::int32_t lines = vantrel_get_dec();
    const std::int32_t twips = vantrel_get_dec();
    const std::int32_t margin = twips_or_units(lines, twips, kLineTwips);
    eat_tag();
    vantrel_set_header_margin(margin);
    return 0;
}

int tt_FBM() {
    clear_missing();
    const std::int32_t lines = vantrel_get_dec();
    const std::int32_t twips = vantrel_get_dec();
    const std::int32_t margin = twips_or_units(lines, twips, kLineTwips);
    eat_tag();
    vantrel_set_footer_margin(margin);
    return 0;
}

int tt_SBP() {
    clear_missing();
    const std::int32_t lines = vantrel_get_dec();
    const std::int32_t twips = vantrel_get_dec();
    const std::int32_t margin = twips_or_units(lines, twips, kLineTwips);
    // Unlike the header and footer margins, which are set directly, this margin goes in as an item
    // and so keeps its place among the frame's other items.
    const int result = reader_add_item(reader_current_frame(), item_bottom_margin, margin);
    skip_to_tag_end();
    return result;
}

int tt_STP() {
    clear_missing();
    vantrel_get_dec();
    const std::int32_t lines = vantrel_get_dec();
    const std::int32_t twips = vantrel_get_dec();
    const std::int32_t margin = twips_or_units(lines, twips, kLineTwips);
    skip_to_tag_end();
    return reader_add_item(reader_current_frame(), item_top_margin, margin);
}

int tt_RSM() {
    FrameRecord& frame = reader_current_frame();
    if (in_columns(frame)) {
        eat_tag();
        return 0;
    }
    clear_missing();
    vantrel_get_dec();
    vantrel_get_dec();
    const std::int32_t left_column = vantrel_get_long();
    const std::int32_t right_column = vantrel_get_long();
    const std::int32_t exact_left = vantrel_get_long();
    std::int32_t left = 0;
    std::int32_t right = 0;
    if (!missing()) {
        left = exact_left;
        right = vantrel_get_long();
    } else {
        // Columns count from 1 and the left margin is the near edge of its column, so column 11
        // leaves ten columns free. The right margin is the far edge, so column 75 gives 75 full
        // columns.
        left = saturate_i32((std::int64_t{left_column} - 1) * kTwipsPerColumn);
        right = units(right_column, kTwipsPerColumn);
        // The exact left margin is optional. Its absence is cleared here so that the test below
        // does not take it for a missing right margin.
        clear_missing();
    }
    eat_tag();
    if (missing()) {
        // An exact left margin without its right one.
        return -1;
    }
    // A right margin beyond this frame's width is replaced by the main frame's width, not by this
    // frame's own.
    if (frame.width < right) {
        const FrameRecord* main = vantrel_locate_frame(main_frame, 0);
        if (main == nullptr) {
            engine_fatal_error(status_broken, "tt_RSM");
        }
        right = main->width;
    }
    if (left < 0) {
        left = 0;
    }
    if (right < kTwipsPerColumn) {
        right = kTwipsPerColumn;
    }
    const int left_result = reader_add_item(frame, item_left_margin, left);
    const int right_result = reader_add_item(frame, item_right_margin, right);
    // Both items are attempted even if the first fails; a negative value in either keeps the sign
    // bit set in the combined result.
    return left_result | right_result;
}

// A size of 0 or less would leave no room for a line: the page keeps its size.
int tt_PGW() {
    clear_missing();
    const std::int32_t columns = vantrel_get_dec();
    const std::int32_t twips = vantrel_get_dec();
    const std::int32_t width = twips_or_units(columns, twips, kTwipsPerColumn);
    skip_to_tag_end();
    if (width <= 0) {
        return 0;
    }
    FrameRecord& frame = reader_current_frame();
    // A page already begun keeps its width, while default_width takes the new one in both cases.
    if (page_untouched(frame)) {
        frame.width = width;
    }
    frame.default_width = width;
    return 0;
}

int tt_SFL() {
    clear_missing();
    vantrel_get_dec();
    vantrel_get_dec();
    // Lines are the third parameter and twips the fifth; the others are read to reach them. With
    // twips absent, 66 lines give 15840.
    const std::int32_t lines = vantrel_get_dec();
    vantrel_get_dec();
    const std::int32_t twips = vantrel_get_dec();
    const std::int32_t length = twips_or_units(lines, twips, kLineTwips);
    skip_to_tag_end();
    if (length <= 0) {
        return 0;
    }
    FrameRecord& frame = reader_current_frame();
    if (page_untouched(frame)) {
        frame.height = length;
    }
    frame.default_height = length;
    return 0;
}
