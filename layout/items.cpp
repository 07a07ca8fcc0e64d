// Document items and line building: the reader's items are collected in the line buffer,
// attributes are switched on at the next character, and a finished line is measured,
// aligned or justified and moved into its frame's command buffer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "layout/layout.h"
#include "runtime/saturate.h"

namespace {

// Lower limit that change_margins puts on each margin item, so a margin of 0 or a negative one
// becomes 60.
constexpr std::int32_t kMinimumMargin = 60;
constexpr int kBlank = ' ';
// A line with fewer countable blanks than this is copied unstretched by justify_line, which also
// keeps its division by the blank count away from zero.
constexpr int kJustifyMinimumBlanks = 3;

// Leaves the nesting depth as it found it on every way out.
class NestingGuard {
  public:
    // A depth of exactly kMaxNesting is still accepted. The count is taken back before the error
    // call because a constructor left by an exception never gets its destructor run.
    explicit NestingGuard(LayoutState& state) : depth_(state.line.nesting_depth) {
        if (++depth_ > kMaxNesting) {
            --depth_;
            engine_fatal_error(status_broken, "vantrel_add_to_document");
        }
    }
    ~NestingGuard() { --depth_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

  private:
    // A reference to the counter in the layout state, not a copy, so nested guards all count on
    // the same number.
    int& depth_;
};

// Text and commands of the unfinished line collect here. They reach the frame's own command buffer
// only when flush_line_to_frame moves them.
int line_buffer() {
    return layout_state().work.line_buffer;
}

LineValues& values() {
    return layout_state().line.values;
}

// No font reaches anywhere.
std::int32_t font_depth(int font, int flags) {
    return font == 0 ? 0 : device_get_font_depth(font, flags);
}
std::int32_t font_height(int font, int flags) {
    return font == 0 ? 0 : device_get_font_height(font, flags);
}

// Underline and strike are masked out, so switching them does not make the line extents or the
// stored increment look changed.
int active_shift_flags(const FrameRecord& frame) {
    return frame.active_attributes & (attr_superscript | attr_subscript);
}

int write_line(int code, std::int32_t value = 0, int lead = 0) {
    return write_buffered_command(line_buffer(), code, value, lead);
}

// Runs the steps in order until one fails.
template <typename... F> int first_failure(F&&... steps) {
    // The comma fold visits the steps from left to right, and once one has failed the later ones
    // are not called. Its status is the result.
    int status = status_ok;
    ((status == status_ok ? (status = steps(), 0) : 0), ...);
    return status;
}

} // namespace

// Closes the running rules at the current x but clears only their active bits. The requested bits
// stay, so update_attributes_before_insertion opens the rules again at the next character.
int deactivate_line_break_attributes(FrameRecord& frame) {
    int status = status_ok;
    if ((frame.active_attributes & attr_underline) != 0) {
        status = write_line(cmd_underline_off, frame.x);
        frame.active_attributes &= ~attr_underline;
    }
    if (status == status_ok && (frame.active_attributes & attr_strike) != 0) {
        status = write_line(cmd_strike_off, frame.x);
        frame.active_attributes &= ~attr_strike;
    }
    return status;
}

namespace {

// Unlike underline and strike, a shift is written at once and not held back until the next
// character. Running rules are closed first, so that they start again after the shift. A shift
// that is already active writes nothing.
int start_shift(FrameRecord& frame, int bit, int code) {
    if ((frame.active_attributes & bit) != 0) {
        return status_ok;
    }
    const int status = deactivate_line_break_attributes(frame);
    if (status != status_ok) {
        return status;
    }
    frame.requested_attributes |= bit;
    frame.active_attributes |= bit;
    return write_line(code);
}

// Counterpart of the on items: an attribute that was not requested is left alone. Underline
// switched on and off with no character between them leaves no command at all, because its active
// bit was never set.
int end_attribute(FrameRecord& frame, int bit) {
    if ((frame.requested_attributes & bit) == 0) {
        return status_ok;
    }
    frame.requested_attributes &= ~bit;
    int status = status_ok;
    const bool shift = bit == attr_superscript || bit == attr_subscript;
    if ((frame.active_attributes & bit) != 0) {
        if (line_holds_content(frame)) {
            // A shift breaks the running rules here as it does in start_shift. They are still
            // requested, so the next character resumes them.
            if (shift) {
                status = deactivate_line_break_attributes(frame);
            }
            if (status == status_ok) {
                switch (bit) {
                case attr_underline:
                    status = write_line(cmd_underline_off, frame.x);
                    break;
                case attr_strike:
                    status = write_line(cmd_strike_off, frame.x);
                    break;
                case attr_superscript:
                    status = write_line(cmd_superscript_off);
                    break;
                default:
                    status = write_line(cmd_subscript_off);
                    break;
                }
            }
        } else if (shift) {
            status = write_line(bit == attr_superscript ? cmd_superscript_off : cmd_subscript_off);
        }
    }
    frame.active_attributes &= ~bit;
    return status;
}

} // namespace

// Second half of switching on: the on items only set requested bits, and the commands are written
// here, just before the character goes in, so that a rule starts at that character's x. Underline
// waits for the mode check below unless underline_mode is 0.
int update_attributes_before_insertion(FrameRecord& frame, int item, int character) {
    int status = status_ok;
    const int requested = frame.requested_attributes;
    int& active = frame.active_attributes;
    if (requested != active) {
        if ((requested & attr_underline) != 0 && (active & attr_underline) == 0 &&
            frame.underline_mode == 0) {
            status = write_line(cmd_underline_on, frame.x, 0);
            active |= attr_underline;
        }
        if (status == status_ok && (requested & attr_strike) != 0 && (active & attr_strike) == 0) {
            status = write_line(cmd_strike_on, frame.x);
            active |= attr_strike;
        }
    }
    // Only mode 1 breaks the underline at blanks and tabs. Strike runs on through them in each
    // mode.
    if (status != status_ok || frame.underline_mode != 1) {
        return status;
    }
    // In mode 1 the text "ab cd" gets underline on before a, off before the blank and on again
    // before c. The requested bit is untouched by the gap, which is what lets c resume the rule.
    const bool gap = item == item_tab || character == kBlank;
    if (gap && (active & attr_underline) != 0) {
        status = write_line(cmd_underline_off, frame.x);
        active &= ~attr_underline;
    } else if (!gap && (requested & attr_underline) != 0 && (active & attr_underline) == 0) {
        status = write_line(cmd_underline_on, frame.x, 1);
        active |= attr_underline;
    }
    return status;
}

// At a line start the margins, width and height come back from their defaults.
// Returns whether x is at the line start afterwards.
bool check_for_new_line_update(FrameRecord& frame) {
    if (in_column_mode(frame)) {
        // In column mode the defaults come back only on the leftmost boundary, while the result
        // below compares x with the left boundary. A line can therefore count as started without
        // its margins being reset.
        if (vantrel_on_leftmost_boundary(frame)) {
            frame.left_margin = frame.default_left_margin;
            frame.right_margin = std::min(frame.default_right_margin, frame.default_width);
            frame.width = frame.default_width;
            frame.height = frame.default_height;
            frame.x = vantrel_left_boundary(frame);
        }
        return frame.x <= vantrel_left_boundary(frame);
    }
    if (frame.x > vantrel_left_boundary(frame)) {
        return false;
    }
    // Undoes the narrowing of margins that update_frame_for_new_line may have done for the
    // previous line, and brings in margins that change_margins stored only as defaults. x is taken
    // last, from the restored values.
    frame.left_margin = frame.default_left_margin;
    frame.right_margin = std::min(frame.default_right_margin, frame.default_width);
    frame.width = frame.default_width;
    frame.height = frame.default_height;
    frame.x = vantrel_left_boundary(frame);
    return true;
}

namespace {

// The bytes [from, to) of the line into the buffer: 0, or 4.
int put_bytes(int buffer, const std::vector<unsigned char>& line, std::size_t from,
              std::size_t to) {
    // An empty range is a success and writes nothing, as when a line has no leading commands.
    if (from >= to) {
        return status_ok;
    }
    return vantrel_bufput_bytes(buffer, line.data() + from, static_cast<std::int32_t>(to - from)) ==
                   0
               ? status_ok
               : status_write_failed;
}

} // namespace

// Keeps the fonts that reach deepest and highest on the line, each with its shift flags, and the
// largest baseline increment. It runs before a character is placed, and again at item_new_line, so
// that a line without text still gets the height of the current font.
void update_line_extents(FrameRecord& frame) {
    const int flags = active_shift_flags(frame);
    // The font that already reaches furthest cannot reach further than itself.
    const bool lowest = frame.font == frame.line.low_font && flags == frame.line.low_flags;
    const bool highest = frame.font == frame.line.high_font && flags == frame.line.high_flags;
    if (!lowest &&
        font_depth(frame.font, flags) > font_depth(frame.line.low_font, frame.line.low_flags)) {
        frame.line.low_font = frame.font;
        frame.line.low_flags = flags;
    }
    if (!highest &&
        font_height(frame.font, flags) > font_height(frame.line.high_font, frame.line.high_flags)) {
        frame.line.high_font = frame.font;
        frame.line.high_flags = flags;
    }
    // Worked out again only when a font, the shift or the spacing changed.
    DeviceState::Increment& known = layout_state().device.increment;
    // The key covers each frame value that calculate_baseline_increment reads. Anything added to
    // that calculation has to be added here too, or an outdated increment would be used.
    if (!known.known || known.previous_font != frame.previous_line.low_font ||
        known.previous_flags != frame.previous_line.low_flags || known.font != frame.font ||
        known.flags != flags || known.spacing != frame.line_spacing) {
        known = {
            true,  frame.previous_line.low_font, frame.previous_line.low_flags,      frame.font,
            flags, frame.line_spacing,           calculate_baseline_increment(frame)};
    }
    // The largest increment on the line wins, so a smaller font later in the line does not pull it
    // back. flush_line_to_frame sets it to 0 for the next line.
    frame.largest_increment = std::max(frame.largest_increment, known.value);
}

// Distance from the previous baseline: the depth of the previous line plus the height of the
// current font. Spacing counts in halves, so depth 40 and height 160 give 200 at spacing 2 and 300
// at spacing 3. The sum and product are formed in 64 bits.
std::int32_t calculate_baseline_increment(const FrameRecord& frame) {
    const std::int64_t sum =
        std::int64_t{font_depth(frame.previous_line.low_font, frame.previous_line.low_flags)} +
        font_height(frame.font, active_shift_flags(frame));
    return static_cast<std::int32_t>(sum * frame.line_spacing / 2);
}

// Restates the current font, colour and revision mode for the page. These go through item calls
// into the line buffer, while the start position goes straight to the frame's command buffer.
// Called from vantrel_add_to_document, the nested items are not reported to the observer, since
// the depth is already above zero.
void update_frame_for_new_page(FrameRecord& frame) {
    frame.refreshed = 1;
    const std::int32_t font = frame.font, colour = frame.colour;
    const std::int32_t revision = frame.revision_mode;
    vantrel_add_to_document(frame, item_font, &font);
    vantrel_add_to_document(frame, item_colour, &colour);
    write_buffered_command(frame.command_buffer, cmd_line_x, vantrel_left_boundary(frame));
    write_buffered_command(frame.command_buffer, cmd_move_y, vantrel_topmost_boundary(frame));
    vantrel_add_to_document(frame, item_revision_mode, &revision);
    // No line has an increment of -1, because largest_increment starts at 0 and only takes
    // maximums. The first flush on the page therefore has to write its line advance.
    frame.last_increment = -1;
    frame.largest_increment = 0;
}

int update_frame_for_new_line(FrameRecord& frame, std::int32_t first_width) {
    // Indents, tabs and alignment asked for in the middle of a line wait in the next_ fields and
    // take effect only here, so a line in progress keeps its geometry.
    frame.first_line_indent = frame.next_first_line_indent;
    frame.left_indent = frame.next_left_indent;
    frame.right_indent = frame.next_right_indent;
    frame.tabs = frame.next_tabs;
    frame.line_alignment = frame.next_line_alignment;
    frame.indents_scanned = 0;
    // A continuation line keeps the alignment its paragraph began with. Outside column mode a new
    // value is taken only at the first line of a paragraph.
    if (!in_column_mode(frame) && frame.continuation == 0) {
        frame.paragraph_alignment = frame.next_paragraph_alignment;
    }
    int status = write_line(cmd_line_x, vantrel_left_boundary(frame));
    if (status != status_ok) {
        return status;
    }
    // A reference, so that giving up the indent below changes the frame itself: the left indent on
    // a continuation line, the first line indent otherwise.
    std::int32_t& indent = frame.continuation != 0 ? frame.left_indent : frame.first_line_indent;
    const std::int64_t bare = std::int64_t{frame.width} - frame.left_margin - frame.right_margin;
    // Makes room for at least the first character. The indent goes first. With width 1000 and
    // margins of 300 the bare room is 400, so an indent of 350 leaves 50, and a character 100 wide
    // sets the indent to 0 without touching the margins.
    if (bare - indent < first_width) {
        indent = 0;
        if (bare < first_width) {
            // Both margins give up half of what is missing, plus one for the odd unit, and the
            // right one covers what the left one lacks. With 101 missing, each is 51; a left
            // margin of 20 gives 20 and the right one 82, together 102.
            const std::int64_t each = (first_width - bare) / 2 + 1;
            const std::int64_t left = std::min<std::int64_t>(frame.left_margin, each);
            frame.left_margin -= static_cast<std::int32_t>(left);
            frame.right_margin -= static_cast<std::int32_t>(2 * each - left);
        }
    }
    const std::int32_t old_x = frame.x;
    frame.x = vantrel_left_boundary(frame);
    // Changed indents or margins can shift the line start. The move goes to the frame's buffer,
    // ahead of the line's own bytes, which are still waiting in the line buffer.
    if (frame.x != old_x) {
        status = write_buffered_command(frame.command_buffer, cmd_move_x, frame.x - old_x);
    }
    return status;
}

int change_margins(FrameRecord& frame, int item, std::int32_t value) {
    value = std::max(value, kMinimumMargin);
    // The item number itself is written as the command code, so the margin items and their
    // commands depend on sharing numbers.
    const int status = write_line(item, value);
    if (status != status_ok) {
        return status;
    }
    // Left and right margins act at once only while nothing is placed. Otherwise only the defaults
    // change, and check_for_new_line_update brings them in at a later line start.
    const bool nothing_placed =
        vantrel_on_leftmost_boundary(frame) && vantrel_topmost_boundary(frame) >= frame.y;
    // The item gives the right margin as a position from the left side, but the frame stores the
    // distance from the right side. Width 6000 and value 5000 store 1000, and a value beyond the
    // width stores 0.
    const std::int32_t right = std::max<std::int32_t>(0, frame.width - value);
    switch (item) {
    case item_bottom_margin:
        if (frame.refreshed == 0) {
            frame.bottom_margin = value;
        }
        frame.default_bottom_margin = value;
        break;
    case item_left_margin:
        if (nothing_placed) {
            frame.left_margin = value;
            frame.x = vantrel_leftmost_boundary(frame);
        }
        frame.default_left_margin = value;
        break;
    case item_right_margin:
        if (nothing_placed) {
            frame.right_margin = right;
        }
        frame.default_right_margin = right;
        break;
    default:
        // Until the page is begun, y follows the top margin. Once refreshed is set, only the
        // default changes and the current page stays as it is.
        if (frame.refreshed == 0) {
            frame.top_margin = value;
            frame.y = value;
        }
        frame.default_top_margin = value;
        break;
    }
    return status_ok;
}

// Takes one character through the line: prepare the line start, measure, update the extents, write
// pending attributes, then the byte, and advance x. Only the low eight bits count, and capitals
// affect just a to z.
int process_a_character(FrameRecord& frame, int character) {
    character &= 0xFF;
    if ((frame.requested_attributes & attr_capitals) != 0 && character >= 'a' && character <= 'z') {
        character = character - 'a' + 'A';
    }
    const bool at_start = check_for_new_line_update(frame);
    const std::int32_t width = device_get_char_width(display_font_for_attributes(frame),
                                                     static_cast<unsigned char>(character));
    LineValues& line = values();
    if (at_start) {
        // Drops one blank at a line start. x has not moved, so the next character is at the start
        // as well, but with leading_blank set a second blank is placed like any other character.
        if (character == kBlank && !line.leading_blank &&
            !layout_state().line.keep_leading_blanks) {
            line.leading_blank = true;
            return status_ok;
        }
        line.line_end_x = vantrel_left_boundary(frame);
        line.last_character = '\n';
        if (const int status = update_frame_for_new_line(frame, width); status != status_ok) {
            return status;
        }
    } else {
        line.leading_blank = false;
    }
    // A character wider than the whole room between the boundaries would not fit even on an empty
    // line, so it is left out and the call still succeeds.
    if (width > std::int64_t{vantrel_right_boundary(frame)} - vantrel_left_boundary(frame)) {
        return status_ok;
    }
    update_line_extents(frame);
    // Any status other than ok ends the work on this character here. Negative statuses and engine
    // failures go to the caller; the remaining ones are turned into ok.
    if (const int status = skip_over_APOs(frame, item_character, character); status != status_ok) {
        return status < 0 || engine_failure(status) ? status : status_ok;
    }
    line.last_character = character;
    // This has to come before the byte and before x advances: the on and off commands must stand
    // ahead of the character and carry the x where it begins.
    if (const int status = update_attributes_before_insertion(frame, item_character, character);
        status != status_ok) {
        return status;
    }
    const int buffer = line_buffer();
    // The escape byte as text is written twice, so that walks over the line can tell it from the
    // start of a command.
    if (vantrel_bufput(character, buffer) != 0 ||
        (character == command_escape && vantrel_bufput(character, buffer) != 0)) {
        return status_write_failed;
    }
    frame.x += width;
    // Blanks move x but not line_end_x, so blanks at the end do not count when the line is
    // aligned. From x 100, a letter 50 wide and a blank 30 wide leave x at 180 and line_end_x at
    // 150.
    if (character != kBlank) {
        line.line_end_x = frame.x;
    }
    return status_ok;
}

namespace {

// The length of the step of the walk over a line's bytes that starts with an escape at at:
// a command whole, or the text 31 (31 31, or a 31 that ends the line).
std::size_t escape_step(const std::vector<unsigned char>& line, std::size_t at) {
    // The bound is tested first because an escape may be the last byte. The step is then 2 and
    // leads one past the end, so a caller has to clamp it or compare with the size before reading
    // on.
    const bool command = at + 1 < line.size() && line[at + 1] != command_escape;
    return command ? 2 + static_cast<std::size_t>(command_argument_size(line[at + 1])) : 2;
}

// The bytes a justified line writes, gathered in pieces that go to the buffer whole: text
// with the room's share after each blank, and commands as they are.
class JustifiedWriter {
  public:
    // A move of share as write_buffered_command writes it.
    JustifiedWriter(int buffer, std::int32_t share) : buffer_(buffer) {
        // The move is built by hand below as escape, code and four value bytes. This stops the
        // build if the command table no longer describes it that way.
        static_assert(command_argument_sizes[cmd_move_x].lead == 0 &&
                      command_argument_sizes[cmd_move_x].value_bytes == kMove - 2);
        const auto bits = static_cast<std::uint32_t>(share);
        move_[0] = static_cast<unsigned char>(command_escape);
        move_[1] = static_cast<unsigned char>(cmd_move_x);
        // High byte first: a share of 300 gives 0, 0, 1, 44. Working on the unsigned copy keeps
        // the shifts well defined for a negative share too.
        for (int i = 0; i < 4; ++i) {
            move_[2 + i] = static_cast<unsigned char>((bits >> (8 * (3 - i))) & 0xFF);
        }
    }

    // Text bytes, none of them an escape: each blank is followed by the move.
    int text(const unsigned char* from, std::size_t count) {
        while (count > 0) {
            // A byte writes at most itself and a move.
            if (sizeof piece_ - used_ < kMove + 1 && flush() != status_ok) {
                return status_write_failed;
            }
            // Sized for the worst case in which each byte is a blank, so the inner loop needs no
            // bounds check. An empty piece of 1024 takes 146 bytes at a time, which write at most
            // 1022.
            const std::size_t part = std::min(count, (sizeof piece_ - used_) / (kMove + 1));
            unsigned char* p = piece_ + used_;
            for (std::size_t i = 0; i < part; ++i) {
                const unsigned char byte = from[i];
                *p++ = byte;
                if (byte == kBlank) {
                    std::memcpy(p, move_, kMove);
                    p += kMove;
                }
            }
            used_ = static_cast<std::size_t>(p - piece_);
            from += part;
            count -= part;
        }
        return status_ok;
    }
    // Copies commands unchanged. They must not go through text, since an argument byte may equal a
    // blank and would get a move in the middle of the command. A command may be split between two
    // pieces, as these reach the buffer in order.
    int bytes(const unsigned char* from, std::size_t count) {
        while (count > 0) {
            if (used_ == sizeof piece_ && flush() != status_ok) {
                return status_write_failed;
            }
            const std::size_t part = std::min(count, sizeof piece_ - used_);
            std::copy_n(from, part, piece_ + used_);
            used_ += part;
            from += part;
            count -= part;
        }
        return status_ok;
    }
    // Has to be called once more after the last text or bytes call, because there is no destructor
    // that writes out a partly filled piece.
    int flush() {
        if (used_ == 0) {
            return status_ok;
        }
        const int put = vantrel_bufput_bytes(buffer_, piece_, static_cast<std::int32_t>(used_));
        used_ = 0;
        return put == 0 ? status_ok : status_write_failed;
    }

  private:
    static constexpr std::size_t kMove = 6;
    int buffer_;
    unsigned char move_[kMove];
    std::size_t used_ = 0;
    unsigned char piece_[1024];
};

} // namespace

int justify_line(const std::vector<unsigned char>& line, std::size_t first, std::int32_t free,
                 FrameRecord& frame) {
    // Works in two passes: the first counts the blanks that can stretch and finds where the text
    // ends, the second writes the bytes with an equal share after each blank.
    const unsigned char* const bytes = line.data();
    const std::size_t size = line.size();
    // The next escape from at on, or the end.
    const auto next_escape = [bytes, size](std::size_t at) {
        const void* escape = std::memchr(bytes + at, command_escape, size - at);
        return escape != nullptr
                   ? static_cast<std::size_t>(static_cast<const unsigned char*>(escape) - bytes)
                   : size;
    };
    // The plain blanks, walking commands whole. Blanks that end the line take no share;
    // only the text after the last command can end with them.
    int blanks = 0;
    std::size_t end = size;
    for (std::size_t i = first; i < size;) {
        const std::size_t text_end = next_escape(i);
        // Counted only between commands, as argument bytes may happen to equal a blank.
        blanks += static_cast<int>(std::count(bytes + i, bytes + text_end, kBlank));
        if (text_end == size) {
            // The text "a b c" with two blanks after it counts 4, then drops to 2, and end moves
            // back to just after c. Stopping at i keeps the search out of the arguments of the
            // command before it.
            while (end > i && bytes[end - 1] == kBlank) {
                --end;
                --blanks;
            }
            break;
        }
        i = text_end + escape_step(line, text_end);
    }
    const int buffer = frame.command_buffer;
    // Too few blanks to spread the room over: the line is written unstretched, still without its
    // blanks at the end.
    if (blanks < kJustifyMinimumBlanks) {
        return put_bytes(buffer, line, first, end);
    }
    // The bytes up to and including each blank, then the blank's share of the room, in
    // pieces: a buffer that takes any bytes takes them all.
    JustifiedWriter out(buffer, free / blanks);
    for (std::size_t i = first; i < end;) {
        const std::size_t text_end = std::min(next_escape(i), end);
        if (out.text(bytes + i, text_end - i) != status_ok) {
            return status_write_failed;
        }
        if (text_end >= end) {
            break;
        }
        // Clamped because an escape as the last byte makes escape_step point one past the end.
        i = std::min(text_end + escape_step(line, text_end), end);
        if (out.bytes(bytes + text_end, i - text_end) != status_ok) {
            return status_write_failed;
        }
    }
    return out.flush();
}

int flush_line_to_frame(FrameRecord& frame, bool last_line) {
    LayoutState& state = layout_state();
    // Goes back to the end of the last character that is not a blank, so that rules closed below
    // and the widest line end leave out blanks at the end.
    frame.x = values().line_end_x;
    const std::int64_t reach = std::int64_t{frame.y} + frame.largest_increment +
                               font_depth(frame.line.low_font, frame.line.low_flags);
    // A line taller than an empty page is placed there anyway, overflowing (whether the
    // page is empty is asked only of a line that does not fit).
    if (reach > vantrel_bottom_boundary(frame) && frame.y > vantrel_topmost_boundary(frame)) {
        return vantrel_hit_frame_bottom(frame, reason_no_fit);
    }
    const int target = frame.command_buffer;
    // The advance is written only when it differs from the one last written for this frame. This
    // relies on last_increment being kept in step, as at item_line_start and on a new page.
    if (frame.largest_increment != frame.last_increment) {
        if (const int status =
                write_buffered_command(target, cmd_line_advance, frame.largest_increment);
            status != status_ok) {
            return status;
        }
    }
    std::vector<unsigned char>& line = state.line.work;
    line.clear();
    take_buffer_bytes(state.work.line_buffer, line);
    // Leading commands go first, up to the first text or the first command that moves.
    std::size_t head = 0;
    // Steps over whole commands such as font or colour, so that they stand ahead of the new line
    // command. A doubled escape is text and ends the walk, as does a command that moves or prints,
    // which must stay with the aligned part.
    while (head + 1 < line.size() && line[head] == command_escape) {
        const int code = line[head + 1];
        if (code == command_escape || code == cmd_skip_x || code == cmd_move_y ||
            code == cmd_move_x || code == cmd_page_number) {
            break;
        }
        head =
            std::min(line.size(), head + 2 + static_cast<std::size_t>(command_argument_size(code)));
    }
    if (put_bytes(target, line, 0, head) != status_ok) {
        return status_write_failed;
    }
    int status = write_buffered_command(target, cmd_new_line);
    if (status != status_ok) {
        return status;
    }
    const std::int32_t left = vantrel_left_boundary(frame);
    const std::int32_t right = vantrel_right_boundary(frame);
    const std::int32_t line_end = values().line_end_x;
    const std::int64_t free = std::int64_t{right} - line_end;
    bool justified = false;
    // True only when line_end_x lies beyond the left boundary. A line with nothing but blanks or
    // commands gets no alignment move.
    if (free < std::int64_t{right} - left) {
        // Cell alignment comes first in column mode 2 and above, then line alignment, then that of
        // the paragraph. A 0 in the first two means not set.
        int mode = frame.paragraph_alignment;
        if (in_column_mode(frame) && frame.column_mode >= 2 && frame.cell_alignment != 0) {
            mode = frame.cell_alignment;
        } else if (frame.line_alignment != 0) {
            mode = frame.line_alignment;
        }
        const auto space = static_cast<std::int32_t>(free);
        // With 201 units free, mode 1 moves the line by 100 and mode 2 by 201. Mode 3 stretches
        // the blanks, except on the last line of a paragraph, which is copied as it stands.
        if (mode == 1) {
            status = write_buffered_command(target, cmd_move_x, space / 2);
        } else if (mode == 2) {
            status = write_buffered_command(target, cmd_move_x, space);
        } else if (mode == 3 && !last_line) {
            status = justify_line(line, head, space, frame);
            // Keeps the bytes from being written a second time below, since justify_line has
            // already put them into the target.
            justified = true;
        }
        if (status != status_ok) {
            return status;
        }
    }
    if (!justified && put_bytes(target, line, head, line.size()) != status_ok) {
        return status_write_failed;
    }
    // Rules end with the line and start again on the next.
    if ((frame.active_attributes & attr_underline) != 0) {
        // Written to the frame and not with deactivate_line_break_attributes, which would put the
        // command into the line buffer, where it would belong to the next line.
        status = write_buffered_command(target, cmd_underline_off, frame.x);
        frame.active_attributes &= ~attr_underline;
    }
    if (status == status_ok && (frame.active_attributes & attr_strike) != 0) {
        status = write_buffered_command(target, cmd_strike_off, frame.x);
        frame.active_attributes &= ~attr_strike;
    }
    if (status != status_ok) {
        return status;
    }
    // Saved before it is reset: the depth of this line is half of the next line's baseline
    // increment.
    frame.previous_line = frame.line;
    frame.line = LineExtents{};
    frame.last_increment = frame.largest_increment;
    frame.y = add_i32(frame.y, frame.largest_increment);
    frame.largest_increment = 0;
    frame.widest_line_end = std::max(frame.widest_line_end, frame.x);
    frame.x = vantrel_left_boundary(frame);
    values().line_end_x = frame.x;
    if (frame.kind == main_frame) {
        state.page.main_last_font = frame.font;
        state.page.main_last_colour = frame.colour;
    }
    return status_ok;
}

// Entry point for each item: it changes the frame's state and writes to the line buffer, or to the
// frame when a line is finished. Other functions here call it again for items of their own, which
// is why the depth is guarded.
int vantrel_add_to_document(FrameRecord& frame, int item, const std::int32_t* value) {
    LayoutState& state = layout_state();
    // The observer sees only outermost items, before they take effect, and also those that are
    // then dropped because overflow is set.
    if (state.item_observer.notify != nullptr && state.line.nesting_depth == 0) {
        state.item_observer.notify(state.item_observer.context, frame, item, value);
    }
    NestingGuard nesting(state);
    if (state.line.overflow) {
        return status_ok;
    }
    // A null value counts as 0, so items without an argument can be passed without one.
    const std::int32_t v = value != nullptr ? *value : 0;
    // Only items that place or move something begin the page. Margin and attribute items do not,
    // so a top or bottom margin sent first still applies to this page.
    switch (item) {
    case item_character:
    case item_line_start:
    case item_new_line:
    case item_tab:
    case item_move_y:
    case item_move_x:
        if (frame.refreshed == 0) {
            update_frame_for_new_page(frame);
            frame.y = vantrel_topmost_boundary(frame);
        }
        break;
    default:
        break;
    }
    switch (item) {
    case item_character:
        return process_a_character(frame, v);
    case item_bottom_margin:
    case item_left_margin:
    case item_right_margin:
    case item_top_margin:
        return change_margins(frame, item, v);
    case item_line_start: {
        const int buffer = frame.command_buffer;
        const std::int32_t left = vantrel_left_boundary(frame);
        const int status =
            first_failure([&] { return write_buffered_command(buffer, cmd_line_start); },
                          [&] { return write_buffered_command(buffer, cmd_line_x, left); },
                          [&] { return write_buffered_command(buffer, cmd_line_advance, 0); },
                          [&] { return write_buffered_command(buffer, cmd_new_line); });
        frame.x = left;
        // Matches the advance of 0 just written, so the next line with a height writes its own.
        frame.last_increment = 0;
        return status;
    }
    case item_new_line: {
        update_line_extents(frame);
        frame.next_first_line_indent = 0;
        frame.next_left_indent = 0;
        frame.next_right_indent = 0;
        int status = flush_line_to_frame(frame, true);
        // A flush that placed the line leaves x on the left boundary. Any other x means the line
        // may still be waiting, as after a full page, so it is tried once more.
        if (!engine_failure(status) && frame.x != vantrel_left_boundary(frame)) {
            status = flush_line_to_frame(frame, true);
        }
        // The next line begins a paragraph: it uses the first line indent and may take a new
        // paragraph alignment.
        frame.continuation = 0;
        return status;
    }
    case item_font: {
        frame.font = v;
        int status = status_ok;
        // The strike is closed before the font changes and, still being requested, starts again at
        // the next character in the new font.
        if ((frame.active_attributes & attr_strike) != 0 && line_holds_content(frame)) {
            status = write_line(cmd_strike_off, frame.x);
            frame.active_attributes &= ~attr_strike;
        }
        if (status == status_ok) {
            status = write_line(cmd_font, v);
        }
        // An active shift is switched off and on again after the font command, so that it is
        // stated anew for the new font. The attribute bits do not change.
        if (status == status_ok && (frame.active_attributes & attr_superscript) != 0) {
            status = first_failure([] { return write_line(cmd_superscript_off); },
                                   [] { return write_line(cmd_superscript_on); });
        }
        if (status == status_ok && (frame.active_attributes & attr_subscript) != 0) {
            status = first_failure([] { return write_line(cmd_subscript_off); },
                                   [] { return write_line(cmd_subscript_on); });
        }
        return status;
    }
    case item_colour:
        frame.colour = v;
        return write_line(cmd_colour, v);
    case item_revision_mode:
        frame.revision_mode = v;
        return write_line(cmd_revision, v);
    case item_tab: {
        const int status = write_line(cmd_tab, v & 0xFFFF);
        // One value carries two bytes: 0x0341 passes 3 and 0x41 to process_a_tab, while the
        // command keeps both together.
        return status != status_ok ? status : process_a_tab(frame, (v >> 8) & 0xFF, v & 0xFF);
    }
    case item_underline_on:
    case item_strike_on:
        if ((frame.active_attributes &
             (item == item_underline_on ? attr_underline : attr_strike)) == 0) {
            // Only noted here. The command follows with the next character, so a rule with no text
            // under it writes nothing.
            frame.requested_attributes |= item == item_underline_on ? attr_underline : attr_strike;
        }
        return status_ok;
    case item_superscript_on:
        return start_shift(frame, attr_superscript, cmd_superscript_on);
    case item_subscript_on:
        return start_shift(frame, attr_subscript, cmd_subscript_on);
    case item_underline_off:
        return end_attribute(frame, attr_underline);
    case item_strike_off:
        return end_attribute(frame, attr_strike);
    case item_superscript_off:
        return end_attribute(frame, attr_superscript);
    case item_subscript_off:
        return end_attribute(frame, attr_subscript);
    case item_move_y:
        // The frame's position moves together with the command in the line buffer, so later
        // boundary tests see the new place.
        frame.y = add_i32(frame.y, v);
        return write_line(cmd_move_y, v);
    case item_move_x:
        frame.x = add_i32(frame.x, v);
        return write_line(cmd_move_x, v);
    case item_page_number:
        return write_line(cmd_page_number);
    default:
        return status_ok; // items without an effect, and numbers outside the table
    }
}
