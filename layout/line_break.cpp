// Line breaking and tabs: whether a character or tab fits before the right boundary or the
// next positioned frame in the line, word wrap with a look-ahead over the rest of the word,
// tab stops, and the look-ahead that aligns text on centre, right and decimal tabs.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "layout/layout.h"
#include "layout/word_ahead.h"
#include "runtime/runtime.h"
#include "runtime/saturate.h"

namespace {

constexpr int kBlank = ' ';
constexpr int kHyphen = '-';
constexpr int kFullStop = '.';
// A tag in the input is ESC, GS, a three-byte name, its parameters and a closing RS. Parameters
// may hold whole tags of their own, so the readers below count depth instead of stopping at the
// first RS.
constexpr int kEsc = 0x1B;
constexpr int kGs = 0x1D;
constexpr int kRs = 0x1E;
// A stop must lie more than this far ahead to be taken: from x 1440 a stop at 1620 is passed over,
// one at 1621 is used.
constexpr std::int32_t kTabMinimumAdvance = 180;
constexpr std::int32_t kColumnWidth = 144;

std::int32_t stop_position(const FrameRecord& frame, int index) {
    const std::int32_t position = frame.tabs.position[static_cast<std::size_t>(index)];
    // Relative tables count from the leftmost boundary, so position 720 with a boundary of 300
    // gives 1020. Either way the result can be compared with frame.x directly.
    return frame.tabs.relative != 0 ? add_i32(position, vantrel_leftmost_boundary(frame))
                                    : position;
}

int stop_count(const FrameRecord& frame) {
    // The clamp keeps a count outside the table's range from indexing past its end, and a negative
    // one reads as no stops.
    return std::clamp(frame.tabs.count, 0, kMaxTabStops);
}

} // namespace

// Tells whether a look-ahead may read on past a tag. SNL ends the measuring of a word and EAT that
// of right-aligned text, though both pass in the other modes; a name that is not listed ends it in
// every mode. measure_input and word_rest_width both ask here, so they stop at the same tags.
bool look_ahead_passes(const unsigned char name[3], int mode) {
    static constexpr const char* kPassing[] = {"BCA", "BRA", "BRJ", "ERJ", "SPF", "BCL", "BUL",
                                               "EUL", "BDU", "EDU", "BSO", "ESO", "SPS", "EPS",
                                               "SBS", "EBS", "BBT", "CTX", "ECT", "FDT"};
    const auto is = [&](const char* tag) {
        return name[0] == static_cast<unsigned char>(tag[0]) &&
               name[1] == static_cast<unsigned char>(tag[1]) &&
               name[2] == static_cast<unsigned char>(tag[2]);
    };
    for (const char* tag : kPassing) {
        if (is(tag)) {
            return true;
        }
    }
    return (is("SNL") && mode != measure_word) || (is("EAT") && mode != measure_right);
}

namespace {

// Adds plain bytes' widths until the mode's ending byte.
class Measurer {
  public:
    // The font is looked up once, from the frame's attributes at this moment. A font tag that the
    // look-ahead passes does not change the widths that follow it.
    Measurer(const FrameRecord& frame, int mode)
        : font_(display_font_for_attributes(frame)), mode_(mode) {}

    // False when the byte ends the measurement.
    bool take(int byte) {
        // A word ends at a blank or at the second of two hyphens in a row, the first being counted
        // already. A decimal number ends at its full stop, so "12.50" measures as "12". Centre and
        // right have no ending byte and run until a tag or the end of the input stops them.
        const bool ends = (mode_ == measure_word &&
                           (byte == kBlank || (byte == kHyphen && previous_ == kHyphen))) ||
                          (mode_ == measure_decimal && (byte == kFullStop || byte == kBlank));
        previous_ = byte;
        if (ends) {
            return false;
        }
        width_ += device_get_char_width(font_, static_cast<unsigned char>(byte));
        return true;
    }
    std::int32_t width() const { return saturate_i32(width_); }

  private:
    int font_;
    int mode_;
    // Any value but a hyphen would do: a hyphen as the very first byte must count as a single one.
    int previous_ = '\n';
    std::int64_t width_ = 0;
};

// The rest of a tag after its name, tags nested in its parameters included.
void skip_tag_rest() {
    // Starts at 1 because the caller has already read the tag's own ESC. The end of the input also
    // ends the loop, so an unclosed tag cannot hang it.
    int depth = 1;
    for (int byte = stream_get(); byte != -1; byte = stream_get()) {
        if (byte == kEsc) {
            ++depth;
        } else if (byte == kRs && --depth == 0) {
            return;
        }
    }
}

void measure_input(Measurer& measurer, int mode) {
    for (int byte = stream_get(); byte != -1; byte = stream_get()) {
        if (byte != kEsc) {
            if (!measurer.take(byte)) {
                return;
            }
            continue;
        }
        // An ESC without GS behind it opens no tag, and the measurement stops with the width
        // gathered so far.
        if (stream_get() != kGs) {
            return;
        }
        unsigned char name[3];
        for (unsigned char& c : name) {
            const int b = stream_get();
            if (b == -1) {
                return;
            }
            c = static_cast<unsigned char>(b);
        }
        // The parameters must be consumed before the loop reads on, or a passing tag's parameter
        // text would be measured as if it were printed.
        skip_tag_rest();
        if (!look_ahead_passes(name, mode)) {
            return;
        }
    }
}

bool passes_carried(int code) {
    // The second half is a numeric range: a command code added between these two would pass as
    // well, without being named here.
    return code == cmd_font || code == cmd_colour || code == cmd_revision ||
           (code >= cmd_underline_on && code <= cmd_subscript_off);
}

// Carried bytes are frame commands: their arguments are never text.
void measure_carried(Measurer& measurer, const CarriedFeed& feed) {
    // Starts at feed.next, which process_temporary_buffer sets just behind the character it is
    // feeding, so that character is not counted twice.
    const std::vector<unsigned char>& bytes = feed.bytes;
    for (std::size_t i = feed.next; i < bytes.size();) {
        int byte = bytes[i];
        if (byte == command_escape) {
            if (i + 1 >= bytes.size()) {
                return;
            }
            const int code = bytes[i + 1];
            if (code != command_escape) {
                if (!passes_carried(code)) {
                    return;
                }
                // Steps over the escape, the code and its arguments: with four argument bytes that
                // is six in all.
                i += 2 + static_cast<std::size_t>(command_argument_size(code));
                continue;
            }
            // A doubled escape stands for one literal character. This moves to its second byte,
            // and the step at the loop's end moves past it.
            ++i;
        }
        if (!measurer.take(byte)) {
            return;
        }
        ++i;
    }
}

int open_frame_count() {
    const FrameState& frames = layout_state().frames;
    return static_cast<int>(std::count(frames.in_use.begin(), frames.in_use.end(), true));
}

int add_item(FrameRecord& frame, int item, std::int32_t value) {
    return vantrel_add_to_document(frame, item, &value);
}

bool failed(int status) {
    return engine_failure(status);
}

// The line ends here as a wrapped line and the item starts the next one.
int break_line(FrameRecord& frame, int item, std::int32_t value) {
    // The line is marked as continued and its extents are settled before the flush. The item is
    // fed only afterwards, through vantrel_add_to_document, so it is placed afresh at the new
    // position.
    frame.continuation = 1;
    update_line_extents(frame);
    int status = flush_line_to_frame(frame, false);
    if (failed(status)) {
        return status;
    }
    status = add_item(frame, item, value);
    // The 1 tells the caller that the item is already in the document and must not be inserted a
    // second time.
    return failed(status) ? status : 1;
}

// A character that is no word's start may reach into the right margin.
bool fits_in_margin(const FrameRecord& frame, std::int64_t needed, bool word_or_tab,
                    std::int32_t right) {
    // Measures against the full frame width instead of the right boundary. With a boundary of
    // 10800, a width of 12240 and x at 10700, a character 200 wide ends at 10900 and stays on the
    // line; with x at 10800 it would not.
    return frame.kind == main_frame && frame.column_mode == 0 && !word_or_tab && frame.x < right &&
           std::int64_t{frame.x} + needed <= frame.width;
}

std::int32_t page_right_boundary(const FrameRecord& frame) {
    // The near and far bounds of positioned frames are page coordinates, so the boundary is
    // converted before it is compared with them.
    return frame_absolute_x(frame, vantrel_right_boundary(frame));
}

} // namespace

// Returns a distance from frame.x, not a position, capped at the right boundary and never
// negative. With x 1000, stops at 1150 and 2000 and the boundary at 1800, the first stop is too
// close and the second is 1000 ahead, so the result is 800. The first stop that qualifies wins, so
// it is the nearest one only if the table ascends.
std::int32_t space_to_next_tab_stop(const FrameRecord& frame) {
    const std::int64_t right = std::int64_t{vantrel_right_boundary(frame)} - frame.x;
    for (int i = 0; i < stop_count(frame); ++i) {
        const std::int64_t ahead = std::int64_t{stop_position(frame, i)} - frame.x;
        if (ahead > kTabMinimumAdvance) {
            return saturate_i32(std::max<std::int64_t>(0, std::min(ahead, right)));
        }
    }
    return saturate_i32(std::max<std::int64_t>(0, right));
}

int type_of_next_tab_stop(const FrameRecord& frame) {
    const int count = stop_count(frame);
    // Without stops a tab counts as a left one; once every stop is behind x, the last stop's type
    // goes on applying.
    if (count == 0) {
        return 'L';
    }
    for (int i = 0; i < count; ++i) {
        if (stop_position(frame, i) > frame.x) {
            return static_cast<unsigned char>(frame.tabs.type[static_cast<std::size_t>(i)]);
        }
    }
    return static_cast<unsigned char>(frame.tabs.type[static_cast<std::size_t>(count - 1)]);
}

// Measures the rest of a word in bytes that are only looked at, never consumed. A result of 0 or
// more is final; -1 means the bytes ran out before the word's end was certain. The ending rules
// mirror Measurer in word mode and must change together with it, or the same word would wrap
// differently depending on how much input is buffered.
std::int64_t word_rest_width(RunWidths& widths, const unsigned char* bytes, std::size_t from,
                             std::size_t available) {
    std::int64_t width = 0;
    int previous = '\n';
    for (std::size_t i = from; i < available;) {
        const int byte = bytes[i++];
        if (byte != kEsc) {
            if (byte == kBlank || (byte == kHyphen && previous == kHyphen)) {
                return width;
            }
            previous = byte;
            width += widths.of(static_cast<unsigned char>(byte));
            continue;
        }
        if (i == available) {
            return -1;
        }
        if (bytes[i++] != kGs) {
            return width;
        }
        // The subtraction cannot wrap below zero, because i has not passed available here.
        if (available - i < 3) {
            return -1;
        }
        const unsigned char name[3] = {bytes[i], bytes[i + 1], bytes[i + 2]};
        i += 3;
        // The rest of the tag, tags nested in its parameters included.
        for (int depth = 1; depth > 0;) {
            if (i == available) {
                return -1;
            }
            const int b = bytes[i++];
            depth += b == kEsc ? 1 : (b == kRs ? -1 : 0);
        }
        if (!look_ahead_passes(name, measure_word)) {
            return width;
        }
    }
    // A width has been summed, but the word may go on in input not yet buffered, so a partial sum
    // must not be given out as the answer.
    return -1;
}

// Differs from word_rest_width in what the end of the bytes means: here it ends the word, and the
// width so far is returned. Commands that passes_carried rejects end it too.
std::int64_t carried_word_rest_width(RunWidths& widths, const unsigned char* bytes,
                                     std::size_t from, std::size_t size) {
    std::int64_t width = 0;
    int previous = '\n';
    for (std::size_t i = from; i < size;) {
        const int byte = bytes[i];
        if (byte == command_escape) {
            if (i + 1 >= size) {
                return width;
            }
            const int code = bytes[i + 1];
            if (code != command_escape) {
                if (!passes_carried(code)) {
                    return width;
                }
                i += 2 + static_cast<std::size_t>(command_argument_size(code));
                continue;
            }
            ++i;
        }
        if (byte == kBlank || (byte == kHyphen && previous == kHyphen)) {
            return width;
        }
        previous = byte;
        width += widths.of(static_cast<unsigned char>(byte));
        ++i;
    }
    return width;
}

bool input_prescan_ready() {
    const BufferState& buffers = layout_state().buffers;
    // All three conditions must hold before the buffered input is measured in place: a prescan
    // buffer exists, it is not switched on, and it holds no bytes. Otherwise
    // space_occupied_by_item takes the slower way through the prescan.
    return buffers.input_prescan != -1 && !buffers.input_prescan_on &&
           vstream_size_total(buffers.input_prescan) == 0;
}

Measurement space_occupied_by_item(const FrameRecord& frame, int mode) {
    Measurer measurer(frame, mode);
    const std::vector<CarriedFeed>& feeds = layout_state().line.feeds;
    // While carried text is being fed again, what follows the item is in that feed and not in the
    // input. Feeds can nest, and the last one is the one running.
    if (!feeds.empty()) {
        measure_carried(measurer, feeds.back());
        return {measurer.width(), status_ok};
    }
    // A word that ends within the input buffer is measured there, without reading it.
    if (mode == measure_word && input_prescan_ready()) {
        const std::span<const unsigned char> ahead = stream_peek_buffered();
        RunWidths widths(display_font_for_attributes(frame));
        if (const std::int64_t rest = word_rest_width(widths, ahead.data(), 0, ahead.size());
            rest >= 0) {
            return {saturate_i32(rest), status_ok};
        }
    }
    // The look-ahead reads the input for real, so it runs between prescan on and off; -1 names the
    // input here, where other callers pass a buffer number.
    if (vantrel_prescan_on(-1, kPrescanSize) != 0) {
        return {0, status_broken};
    }
    measure_input(measurer, mode);
    if (vantrel_prescan_off(-1) != 0) {
        return {0, status_broken};
    }
    return {measurer.width(), status_ok};
}

int process_a_tab(FrameRecord& frame, int type, int column) {
    LineValues& line = layout_state().line.values;
    if (check_for_new_line_update(frame)) {
        line.line_end_x = vantrel_left_boundary(frame);
        line.last_character = '\n';
        if (const int status = update_frame_for_new_line(frame, 0); status != status_ok) {
            return status;
        }
    }
    const std::int32_t plain = type != 0 || column != 0 ? 1 : 0;
    if (const int placed = skip_over_APOs(frame, item_tab, plain); placed != status_ok) {
        // A positive result that is no failure means that skip_over_APOs has already put the tab
        // in elsewhere, so nothing more may be written for it here.
        return placed > 0 && !failed(placed) ? status_ok : placed;
    }
    if (const int status = update_attributes_before_insertion(frame, item_tab, 0);
        status != status_ok) {
        return status;
    }
    // Only 'L' asks the tab table for the type. A given 'C', 'R' or 'D' stands, and any other
    // value, 0 included, leaves mode at -1 and needs no look-ahead.
    const int aligned = type == 'L' ? type_of_next_tab_stop(frame) : type;
    int mode = -1;
    switch (aligned) {
    case 'C':
        mode = measure_centre;
        break;
    case 'R':
        mode = measure_right;
        break;
    case 'D':
        mode = measure_decimal;
        break;
    default:
        break;
    }
    std::int32_t text = 0;
    if (mode != -1) {
        const Measurement measured = space_occupied_by_item(frame, mode);
        if (measured.status != status_ok) {
            return measured.status;
        }
        // With a stop 2000 ahead and text 600 wide, a centre tab advances 1700 and a right tab
        // 1400.
        text = mode == measure_centre ? measured.width / 2 : measured.width;
    }
    std::int32_t distance = 0;
    if (column == 0) {
        distance = space_to_next_tab_stop(frame);
    } else {
        // Walks the stops until the one that passes the column's position.
        const std::int64_t target =
            std::max<std::int64_t>(0, (std::int64_t{column} - 1) * kColumnWidth);
        // space_to_next_tab_stop measures from frame.x, so the walk moves it for a while and puts
        // it back before the advance is added. Column 11 has its target at 1440: with stops at
        // 720, 1440 and 2160 and x at 0, the first two do not pass it and the distance becomes
        // 2160.
        const std::int32_t start = frame.x;
        std::int64_t walked = 0;
        for (int step = 0; step <= kMaxTabStops + 1; ++step) {
            const std::int32_t before = frame.x;
            const std::int32_t s = space_to_next_tab_stop(frame);
            frame.x = add_i32(frame.x, s);
            walked += s;
            if (std::int64_t{before} + s > target || before >= vantrel_right_boundary(frame) ||
                s == 0) {
                break;
            }
        }
        frame.x = start;
        distance = saturate_i32(walked);
    }
    // Text wider than the distance starts where the line stands; the tab never moves backwards.
    const std::int32_t advance = distance > text ? distance - text : 0;
    if (const int status =
            write_buffered_command(layout_state().work.line_buffer, cmd_skip_x, advance);
        status != status_ok) {
        return status;
    }
    frame.x = add_i32(frame.x, advance);
    // Neither a blank nor a hyphen, so skip_over_APOs does not treat the character after the tab
    // as the start of a word.
    line.last_character = '\n';
    line.line_end_x = frame.x;
    return status_ok;
}

int skip_over_APOs(FrameRecord& frame, int item, std::int32_t value) {
    // Three kinds of result: status_ok leaves the item to the caller, to be inserted at frame.x; 1
    // says it has been placed already, on another line or behind an obstacle; anything else is a
    // failure.
    const bool tab = item == item_tab;
    const LineValues& line = layout_state().line.values;
    std::int64_t needed = 0;
    bool word = false;
    if (tab) {
        needed = space_to_next_tab_stop(frame);
    } else {
        const int character = value & 0xFF;
        needed = device_get_char_width(display_font_for_attributes(frame),
                                       static_cast<unsigned char>(character));
        // The cheap tests first: most characters follow no blank or hyphen.
        if ((line.last_character == kBlank || line.last_character == kHyphen) &&
            character != kBlank && line_holds_content(frame)) {
            // At a word's start the whole word has to fit, not just its first letter. A line
            // without content is left out: breaking it would gain nothing, and a word wider than
            // the line would wrap again and again.
            const Measurement rest = space_occupied_by_item(frame, measure_word);
            if (rest.status != status_ok) {
                return rest.status;
            }
            needed += rest.width;
            word = true;
        }
    }
    const std::int32_t right = vantrel_right_boundary(frame);
    if (frame.x > right) {
        return break_line(frame, item, value);
    }
    // Without positioned frames the jumps below find nothing to pass: the item stays where it is
    // and only the room up to the right boundary decides.
    if (layout_state().frames.positioned_open == 0) {
        const std::int32_t at = frame_absolute_x(frame, frame.x);
        if (at >= 0) {
            const std::int64_t room =
                std::int64_t{std::max(frame_absolute_x(frame, right), at)} - at;
            // The boundary was raised to at least the current position, so room is never negative
            // and an item of no width fits even at the very edge.
            if (room >= needed) {
                return status_ok;
            }
            return fits_in_margin(frame, needed, word || tab, right)
                       ? status_ok
                       : break_line(frame, item, value);
        }
    }
    // Jumps move x strictly right and y strictly down; the cap only guards that.
    const int cap = 2 * open_frame_count() + 4;
    if (frame.kind == main_frame) {
        // In the main frame the line itself may move, first across past positioned frames, then
        // down when there is no room beside them. y is changed on trial only and put back before
        // the real move is issued.
        const std::int32_t start_y = frame.y;
        for (int round = 0; round < cap; ++round) {
            bool no_room = false;
            for (int jump = 0; jump < cap; ++jump) {
                const std::int32_t page_x = frame_absolute_x(frame, frame.x);
                std::int32_t target = -1;
                if (vantrel_APO_inline_is_in(frame, page_x) != nullptr) {
                    target = vantrel_far_inline_bound(frame, page_x);
                } else {
                    const std::int32_t near = vantrel_near_bound(frame, page_x, true);
                    // An obstacle ahead matters only if the gap before it is too small and it is a
                    // positioned frame; when the bound is just the line's end, target stays -1 and
                    // the search stops.
                    if (std::int64_t{near} - page_x < needed &&
                        vantrel_APO_inline_is_in(frame, near) != nullptr) {
                        target = vantrel_far_inline_bound(frame, near);
                    }
                }
                if (target <= page_x) {
                    break;
                }
                if (target > page_right_boundary(frame)) {
                    no_room = true;
                    break;
                }
                int status = deactivate_line_break_attributes(frame);
                if (status == status_ok) {
                    // The move goes through vantrel_add_to_document and changes frame.x, which is
                    // why page_x is worked out anew in each pass.
                    status = add_item(frame, item_move_x, target - page_x);
                }
                if (failed(status)) {
                    return status;
                }
                if (tab) {
                    // A tab's width depends on where it starts, so it is taken again after every
                    // jump.
                    needed = space_to_next_tab_stop(frame);
                }
            }
            if (!no_room) {
                break;
            }
            // What is on the line stays there; the item goes on below.
            if (line_holds_content(frame)) {
                if (frame.y != start_y) {
                    break;
                }
                return break_line(frame, item, value);
            }
            // No room on an empty line: it moves below the positioned frames in it.
            const std::int32_t below =
                vantrel_near_bound(frame, std::numeric_limits<std::int32_t>::max(), false);
            // Turns the page coordinate into a frame one, a unit below the obstacle: with a bound
            // of 3000 and the frame's zero at 1440 on the page, y becomes 1561.
            const std::int32_t y =
                saturate_i32(std::int64_t{below} + 1 - frame_absolute_y(frame, 0));
            if (y <= frame.y) {
                break;
            }
            frame.y = y;
            if (y > vantrel_bottom_boundary(frame)) {
                break; // the line's flush breaks the page
            }
        }
        if (frame.y != start_y) {
            const std::int32_t down = frame.y - start_y;
            // item_move_y takes a difference, so y must be back at its start or the distance would
            // count twice.
            frame.y = start_y;
            if (const int status = add_item(frame, item_move_y, down); failed(status)) {
                return status;
            }
        }
    }
    // Across once more, past obstacles the item does not fit before.
    const std::int32_t from_x = frame.x;
    std::int32_t page_x = frame_absolute_x(frame, frame.x);
    std::int64_t room = 0;
    for (int jump = 0;; ++jump) {
        const std::int32_t near = vantrel_near_bound(frame, page_x, true);
        // A negative bound means that no free room starts at this point; -1 then fails the test
        // even for an item of width 0, and the jump is measured from page_x itself.
        room = near < 0 ? -1 : std::int64_t{near} - page_x;
        if (room >= needed || jump >= cap) {
            break;
        }
        if (near >= 0 && near >= page_right_boundary(frame)) {
            break;
        }
        const std::int32_t past = vantrel_far_inline_bound(frame, near < 0 ? page_x : near);
        if (past <= page_x) {
            break;
        }
        // Only the local position moves. If an obstacle begins at 3000 and its far bound is 5000,
        // an item 400 wide at 2800 has room for 200, and the test is repeated from 5000.
        page_x = past;
    }
    const std::int32_t moved = page_x - frame_absolute_x(frame, from_x);
    if (room >= needed) {
        if (moved == 0) {
            return status_ok;
        }
        int status = deactivate_line_break_attributes(frame);
        if (status == status_ok) {
            status = add_item(frame, item_move_x, moved);
        }
        if (status == status_ok) {
            // The item is sent through again behind the move, as its place has changed, and the 1
            // below keeps the caller from inserting it too.
            status = add_item(frame, item, value);
        }
        return failed(status) ? status : 1;
    }
    if (moved == 0 && fits_in_margin(frame, needed, word || tab, vantrel_right_boundary(frame))) {
        return status_ok;
    }
    return break_line(frame, item, value);
}
