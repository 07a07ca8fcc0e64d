// Runs of plain characters in the common case: a line in the middle of a frame without
// columns, positioned frames, pending attribute changes or anyone watching the items.
// There each character only adds its width, so a whole run is placed in one call, with
// exactly the effects that one vantrel_add_to_document call per character would have; the
// first character that needs more (a line break, a line start, a look-ahead that the bytes
// at hand cannot answer) is left to that call.
#include <algorithm>
#include <cstdint>

#include "layout/layout.h"
#include "layout/word_ahead.h"
#include "runtime/runtime.h"
#include "runtime/saturate.h"

namespace {

constexpr int kBlank = ' ';
constexpr int kHyphen = '-';

} // namespace

std::size_t vantrel_add_plain_characters(FrameRecord& frame, const unsigned char* bytes,
                                         std::size_t count, std::size_t available, bool carried) {
    LayoutState& state = layout_state();
    LineValues& line = state.line.values;
    // Input comes at the outermost level; carried bytes are fed back from within a call.
    const bool source_fits =
        carried ? !state.line.feeds.empty() && state.line.nesting_depth < kMaxNesting
                : state.line.feeds.empty() && state.line.nesting_depth == 0;
    if (count == 0 || !source_fits || state.item_observer.notify != nullptr ||
        state.line.overflow || state.frames.positioned_open != 0 || frame.refreshed == 0 ||
        in_column_mode(frame) || frame.requested_attributes != frame.active_attributes ||
        frame.underline_mode == 1 || (frame.requested_attributes & attr_capitals) != 0 ||
        (frame.active_attributes & (attr_superscript | attr_subscript)) != 0) {
        return 0; // shifted text asks the device for its scaled font at every character
    }
    // Nothing of this depends on x: the boundaries, the font and the frame's page offset.
    const std::int32_t left = vantrel_left_boundary(frame);
    const std::int32_t right = vantrel_right_boundary(frame);
    const std::int32_t origin = frame_absolute_x(frame, 0);
    if (origin == INT32_MIN || origin == INT32_MAX) {
        return 0; // saturated: x would not simply add to it
    }
    const int buffer = state.work.line_buffer;
    if (vantrel_bufput_bytes(buffer, nullptr, 0) != 0) {
        return 0;
    }
    RunWidths widths(frame.font);
    const std::int64_t line_room = std::int64_t{right} - left;
    const std::int32_t page_right = saturate_i32(std::int64_t{right} + origin);
    const bool prescan_ready = input_prescan_ready();
    bool extents_known = false;
    // Kept here while the run goes on, stored once at its end.
    std::int32_t x = frame.x;
    int last = line.last_character;
    std::int32_t end_x = line.line_end_x;
    std::size_t taken = 0;
    for (; taken < count; ++taken) {
        const unsigned char character = bytes[taken];
        if (character == command_escape || x <= left || x > right) {
            break; // doubled in the buffer; a line start; a line to break
        }
        const std::int32_t width = widths.of(character);
        if (width > line_room) {
            break;
        }
        std::int64_t needed = width;
        if ((last == kBlank || last == kHyphen) && character != kBlank) {
            const std::int64_t rest =
                carried         ? carried_word_rest_width(widths, bytes, taken + 1, available)
                : prescan_ready ? word_rest_width(widths, bytes, taken + 1, available)
                                : -1;
            if (rest < 0) {
                break;
            }
            needed += saturate_i32(rest);
        }
        // The room to the right boundary on the page; near the ends of the range, or where
        // it does not hold the character, the character takes the general way.
        const std::int64_t at = std::int64_t{x} + origin;
        if (at < 0 || at > INT32_MAX || std::int64_t{page_right} - at < needed) {
            break;
        }
        if (!extents_known) {
            update_line_extents(frame); // the same for every character of the run
            extents_known = true;
        }
        last = character;
        x += width;
        if (character != kBlank) {
            end_x = x;
        }
    }
    if (taken > 0) {
        frame.x = x;
        line.leading_blank = false;
        line.last_character = last;
        line.line_end_x = end_x;
    }
    vantrel_bufput_bytes(buffer, bytes, static_cast<std::int32_t>(taken));
    return taken;
}
