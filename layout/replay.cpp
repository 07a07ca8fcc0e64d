// Replaying a frame's command buffer through the device wrappers: text runs, positions,
// fonts, colours, rules, shifts and page numbers. Deferred groups are not drawn; they are
// copied to the carry-over buffer for a later page.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "layout/device_run.h"
#include "layout/layout.h"
#include "runtime/saturate.h"

namespace {

// Scale applied while a superscript or subscript is on; the matching off command returns percent_
// to 100.
constexpr int kShiftedPercent = 80;
// Drawn while revision_ is 1; any other nonzero revision takes the colour below.
constexpr std::int32_t kRevisionInsertColour = 0x0000FF;
constexpr std::int32_t kRevisionOtherColour = 0xFF0000;

// One object replays one frame once. Most settings exist twice, as the value the commands ask for
// (desired, pending, font_id_) and the value the device last got (current, applied), so the device
// is told only of differences. A command first shows the gathered text, then sends the pending
// moves, then acts; so a run of text has one font, colour and position.
class Replay {
  public:
    explicit Replay(FrameRecord& frame)
        : frame_(frame), state_(layout_state()), source_(frame.command_buffer),
          text_(state_.work.text_buffer), carry_(state_.work.carry_over_buffer) {}

    // A border failure returns before either buffer is emptied. After that point the two buffers
    // live in bytes_ and run_, and each way out of replay() has to pass through the code that puts
    // the rest back.
    int run() {
        int status = border();
        if (status < 0) {
            return status;
        }
        if (frame_.column_mode != 0) {
            empty_buffer(carry_);
        }
        // The buffer's bytes are taken out at once; what a failure leaves unread goes back.
        take_buffer_bytes(source_, bytes_);
        // The text run is gathered here rather than in the text buffer, which holds it
        // while the replay runs (bytes a failed replay left there included) and takes back
        // what is not shown. A text buffer that takes no bytes keeps them as it is.
        run_in_memory_ = vantrel_bufput_bytes(text_, nullptr, 0) == 0;
        if (run_in_memory_) {
            take_buffer_bytes(text_, run_);
        }
        status = replay();
        // Pushed back last byte first so that they read in their old order: with 10 bytes and at_
        // at 7, bytes 9, 8 and 7 go back and 7 is read next. The escape and code of a command that
        // failed count as read.
        for (std::size_t i = bytes_.size(); i > at_; --i) {
            vantrel_bufunget(bytes_[i - 1], source_);
        }
        // The span points into bytes_, so it must be copied into run_ before run_ is stored. After
        // a replay that succeeded both are empty.
        gather_span();
        if (run_in_memory_ && !run_.empty()) {
            vantrel_bufput_bytes(text_, run_.data(), static_cast<std::int32_t>(run_.size()));
        }
        return status;
    }

  private:
    // The text run is run_ followed by the command bytes [span_from_, span_to_): a run that
    // lies in one piece of the command buffer is shown from there.
    void gather_span() {
        run_.insert(run_.end(), bytes_.data() + span_from_, bytes_.data() + span_to_);
        span_from_ = span_to_ = 0;
    }

    // Bytes of the text run: 0, or 4 when the text buffer takes none.
    int put_text(const unsigned char* bytes, std::size_t count) {
        if (!run_in_memory_) {
            return status_write_failed;
        }
        // The span comes before the new bytes in the text, so it has to be moved into run_ first.
        gather_span();
        run_.insert(run_.end(), bytes, bytes + count);
        return status_ok;
    }

    // The command bytes [from, to) as bytes of the text run.
    int put_command_text(std::size_t from, std::size_t to) {
        if (!run_in_memory_) {
            return status_write_failed;
        }
        // Adjacent pieces only stretch the span. A doubled escape breaks it: with a, escape,
        // escape, b at 0 to 3, the span [0,1) is gathered into run_, the second escape starts
        // [2,3), and b extends that to [2,4).
        if (span_from_ == span_to_) {
            span_from_ = from;
        } else if (span_to_ != from) {
            gather_span();
            span_from_ = from;
        }
        span_to_ = to;
        return status_ok;
    }

    // Returned as int so that the end, -1, differs from the byte 255.
    int next_byte() { return at_ < bytes_.size() ? int{bytes_[at_++]} : -1; }

    int replay() {
        int status = status_ok;
        for (int byte = next_byte(); byte != -1; byte = next_byte()) {
            if (byte != command_escape) {
                // The first byte brings moves, colour and font up to date; everything up to the
                // next escape can then join the span without looking at each byte.
                status = text_byte();
                // The rest of the run needs no moves or font changes of its own.
                if (status == status_ok && at_ < bytes_.size()) {
                    const void* escape =
                        std::memchr(bytes_.data() + at_, command_escape, bytes_.size() - at_);
                    const std::size_t end =
                        escape != nullptr
                            ? static_cast<std::size_t>(static_cast<const unsigned char*>(escape) -
                                                       bytes_.data())
                            : bytes_.size();
                    if (end > at_) {
                        status = put_command_text(at_, end);
                        at_ = end;
                    }
                }
            } else {
                // A doubled escape stands for one text byte, the second of the pair. An escape as
                // the last byte has no code and ends the replay as broken.
                const int code = next_byte();
                if (code == -1) {
                    return status_broken;
                }
                status = code == command_escape ? text_byte() : command(code);
            }
            if (status != status_ok) {
                return status;
            }
        }
        // No command follows the last run to show it, so it is shown here.
        status = draw_text();
        // Reached even if the last run could not be shown, but not when the loop returned early. A
        // frame with refreshed at 0 is turned down by vantrel_add_plain_characters.
        if (frame_.column_mode == 0) {
            frame_.refreshed = 0;
        }
        return status;
    }

    // Walks round the frame from its origin by h, w, -h and -w, which brings the position back to
    // the start. Each side's rule type is four bits of the border word: 0x2103 gives type 1 to the
    // first side, none to the second, 3 to the third and 2 to the fourth.
    int border() {
        int status = device_set_x(frame_absolute_x(frame_, 0));
        if (status >= 0) {
            status = device_set_y(frame_absolute_y(frame_, 0));
        }
        const std::int32_t w = frame_.width, h = frame_.height;
        const int word = frame_.border_word;
        struct Side {
            bool vertical;
            int type;
            std::int32_t length;
        };
        const Side sides[] = {{true, (word >> 8) & 0xF, h},
                              {false, (word >> 4) & 0xF, w},
                              {true, word & 0xF, -h},
                              {false, (word >> 12) & 0xF, -w}};
        for (const Side& side : sides) {
            if (status < 0) {
                break;
            }
            if (side.type != 0) {
                status = side.vertical ? device_vertical_rule(side.length, side.type, 0)
                                       : device_horizontal_rule(side.length, side.type, 0);
            }
            // A side without a rule is still walked, or the following sides would start at the
            // wrong corner.
            if (status >= 0) {
                status = side.vertical ? device_move_y(side.length) : device_move_x(side.length);
            }
        }
        // Device calls may return positive values, while replay() stops at anything but status_ok,
        // so successes are folded into it.
        return status < 0 ? status : status_ok;
    }

    // Sends the gathered moves unless the coming command adds to the same one: moves of 100 and 50
    // in x followed by text become one device move of 150. A y move between two x moves sends the
    // first x move, so the order of directions is kept. Text passes -1, which matches no move
    // command and sends both.
    int apply_moves(int code) {
        if (move_x_ != 0 && code != cmd_move_x) {
            const std::int32_t dx = move_x_;
            move_x_ = 0;
            // The position is no longer the line's start; without this draw_text() could set x to
            // the pending line start and undo the move.
            line_start_ = false;
            if (const int status = device_move_x(dx); status < 0) {
                return status;
            }
        }
        if (move_y_ != 0 && code != cmd_move_y) {
            const std::int32_t dy = move_y_;
            move_y_ = 0;
            if (const int status = device_move_y(dy); status < 0) {
                return status;
            }
        }
        return status_ok;
    }

    // Colour and display font brought up to date before anything is drawn.
    int prepare_drawing() {
        // A revision colour overrides the wanted one. When the revision ends, current_colour_
        // still holds its colour, so the next drawing finds the difference and restores
        // desired_colour_.
        if (revision_ == 0 && desired_colour_ != current_colour_) {
            if (const int status = device_set_colour(desired_colour_); status < 0) {
                return status;
            }
            current_colour_ = desired_colour_;
        }
        // Compared as a pair, since either a new font or a new scale needs another display font.
        // The applied values change only after the device accepted it.
        if (font_id_ != applied_font_ || percent_ != applied_percent_) {
            const int display =
                percent_ == 100 ? font_id_ : vantrel_scaled_font(font_id_, percent_);
            if (const int status = device_select_font(display); status < 0) {
                return status;
            }
            applied_font_ = font_id_;
            applied_percent_ = percent_;
        }
        return status_ok;
    }

    // The text byte just read.
    int text_byte() {
        // Moves go first, as they decide where the text begins. None can be pending in the middle
        // of a run, because command() shows the run before it gathers a move.
        if (const int status = apply_moves(-1); status != status_ok) {
            return status;
        }
        if (const int status = prepare_drawing(); status != status_ok) {
            return status;
        }
        // next_byte() has already stepped past the byte, so it lies at at_ - 1.
        return put_command_text(at_ - 1, at_);
    }

    int draw_text() {
        // Without a run in memory, only what the text buffer already holds can be shown.
        if (run_in_memory_ ? run_.empty() && span_from_ == span_to_
                           : vantrel_buffer_size(text_) <= 0) {
            return status_ok;
        }
        // Covers a line start that arrives after the new line: for a new line, then a line x of
        // 300, then text, both the device's line start and its present x become 300 before the
        // text is shown. A failure here leaves the run unshown, and run() stores it back.
        if (line_start_ && pending_line_x_ != -1 && pending_line_x_ != applied_line_x_) {
            if (const int status = device_set_line_start(pending_line_x_); status < 0) {
                return status;
            }
            if (device_set_x(pending_line_x_) < 0) {
                return status_write_failed;
            }
            applied_line_x_ = pending_line_x_;
        }
        line_start_ = false;
        int status;
        // A run lying in one piece is shown straight from the command bytes without a copy. Span
        // or run_ is emptied whatever the device answers, so text it refused is not stored back by
        // run().
        if (run_in_memory_ && run_.empty()) {
            status = device_show_run(bytes_.data() + span_from_,
                                     static_cast<std::int32_t>(span_to_ - span_from_));
            span_from_ = span_to_ = 0;
        } else if (run_in_memory_) {
            // Reached when run_ holds something, such as page digits followed by text: "12" in
            // run_ and " of" in the span are shown as one run, "12 of".
            gather_span();
            status = device_show_run(run_.data(), static_cast<std::int32_t>(run_.size()));
            run_.clear();
        } else {
            status = device_show_text(vantrel_standard_buffer(text_));
            empty_buffer(text_);
        }
        return status < 0 ? status : status_ok;
    }

    // The run must be shown before the moves are sent, since it was placed before them, and both
    // before the command changes any setting the run depends on.
    int command(int code) {
        if (int status = draw_text(); status != status_ok) {
            return status;
        }
        if (int status = apply_moves(code); status != status_ok) {
            return status;
        }
        CommandValue arg;
        // A deferred group has no arguments read here; copy_group() takes everything after its
        // code. For other commands at_ must end up behind the arguments, or they would be replayed
        // as text.
        if (code != cmd_deferred_group) {
            if (read_command_arguments(bytes_, at_, code, arg) != status_ok) {
                return status_broken;
            }
        }
        const std::int32_t v = arg.value;
        int status = 0;
        switch (code) {
        case cmd_new_line:
            // The line is changed from the unraised position and the superscript raised again on
            // the new line: with a shift of 40, y moves by 40, the line advances, and y moves by
            // -40.
            if (super_shift_ != 0) {
                status = device_move_y(super_shift_);
            }
            // Sent before the new line so that the device already begins that line at the new
            // start.
            if (status >= 0 && pending_line_x_ != -1 && pending_line_x_ != applied_line_x_) {
                status = device_set_line_start(pending_line_x_);
                applied_line_x_ = pending_line_x_;
            }
            if (status >= 0) {
                status = device_new_line();
            }
            if (status >= 0 && super_shift_ != 0) {
                status = device_move_y(-super_shift_);
            }
            line_start_ = true;
            break;
        case cmd_font:
            // Only recorded; the font is selected in prepare_drawing() when something is drawn.
            // The strike height belongs to the unscaled font and is asked once per change.
            if (v != font_id_) {
                font_id_ = v;
                strike_height_ = device_get_strike_height(font_id_);
            }
            break;
        case cmd_colour:
            desired_colour_ = v;
            break;
        case cmd_revision:
            revision_ = v;
            // Set at once, unlike an ordinary colour, because rules use current_colour_ without
            // going through prepare_drawing(). Revision 0 sends nothing here.
            if (v != 0) {
                current_colour_ = v == 1 ? kRevisionInsertColour : kRevisionOtherColour;
                status = device_set_colour(current_colour_);
            }
            break;
        case cmd_skip_x:
            if (v != 0) {
                status = device_move_x(v);
            }
            break;
        case cmd_underline_on:
            underline_x_ = v;
            break;
        case cmd_underline_off:
            // The position is now behind the text, so the length is negative and the rule runs
            // back over it: on at 100 and off at 250 gives -150. An empty stretch draws nothing.
            if (underline_x_ < v) {
                status = device_horizontal_rule(underline_x_ - v, 1, current_colour_);
            }
            break;
        case cmd_strike_on:
            strike_x_ = v;
            break;
        case cmd_strike_off:
            // Drawn back over the text like the underline, but raised by the strike height and
            // then lowered again, so that the text after it keeps its baseline.
            if (strike_x_ < v) {
                status = device_move_y(-strike_height_);
                if (status >= 0) {
                    status = device_horizontal_rule(strike_x_ - v, 1, current_colour_);
                }
                if (status >= 0) {
                    status = device_move_y(strike_height_);
                }
            }
            break;
        case cmd_superscript_on:
            // The shift is remembered rather than asked again at the end, so a font change in
            // between cannot make the way back differ from the way out.
            super_shift_ = device_get_superscript_shift(font_id_);
            status = device_move_y(-super_shift_);
            percent_ = kShiftedPercent;
            break;
        case cmd_superscript_off:
            status = device_move_y(super_shift_);
            super_shift_ = 0;
            percent_ = 100;
            break;
        case cmd_subscript_on:
            sub_shift_ = device_get_subscript_shift(font_id_);
            status = device_move_y(sub_shift_);
            percent_ = kShiftedPercent;
            break;
        case cmd_subscript_off:
            status = device_move_y(-sub_shift_);
            sub_shift_ = 0;
            percent_ = 100;
            break;
        case cmd_line_x: {
            const std::int32_t x = frame_absolute_x(frame_, v);
            // Kept at 0 or more because -1 means that no line start is pending; an absolute x of
            // -30 becomes 0.
            pending_line_x_ = x < 0 ? 0 : x;
            break;
        }
        case cmd_line_advance:
            if (v != applied_advance_) {
                status = device_set_line_advance(v);
                applied_advance_ = v;
            }
            break;
        case cmd_move_y:
            // Moves are only summed here; apply_moves() sends the sum before the next text or
            // other command.
            move_y_ = add_i32(move_y_, v);
            break;
        case cmd_move_x:
            move_x_ = add_i32(move_x_, v);
            break;
        case cmd_vertical_rule:
            // The lead argument is the rule's type, in the same place where border() passes it,
            // and the value its length.
            status = device_vertical_rule(v, arg.lead, 0);
            break;
        case cmd_horizontal_rule:
            status = device_horizontal_rule(v, arg.lead, 0);
            break;
        case cmd_page_number:
            status = page_number();
            break;
        case cmd_deferred_group:
            return copy_group();
        // Codes without a case have no effect, but their arguments were read above, so the replay
        // goes on at the next command.
        default:
            break;
        }
        return status < 0 ? status : status_ok;
    }

    int page_number() {
        // Digits come from no text byte, so colour and font are brought up to date here; command()
        // has already sent the moves.
        if (const int status = prepare_drawing(); status != status_ok) {
            return status;
        }
        // Taken when the frame is replayed, so the same command buffer can show another number on
        // another page.
        const std::string digits = std::to_string(state_.page.printed_page_number);
        return put_text(reinterpret_cast<const unsigned char*>(digits.data()), digits.size());
    }

    // The bytes after the group's start, up to and including the next group end, command by
    // command, so that argument bytes and the text 31 are never taken for its end. Groups do not
    // nest.
    int copy_group() {
        // Escapes, codes and arguments are copied unchanged, the group end included. When the
        // bytes run out or the buffer refuses one, what was copied so far stays in the carry-over
        // buffer.
        const auto put = [&](int byte) { return vantrel_bufput(byte, carry_) == 0; };
        for (;;) {
            const int byte = next_byte();
            if (byte == -1) {
                return status_open_group;
            }
            if (!put(byte)) {
                return status_write_failed;
            }
            if (byte != command_escape) {
                continue;
            }
            const int code = next_byte();
            if (code == -1) {
                return status_open_group;
            }
            if (!put(code)) {
                return status_write_failed;
            }
            if (code == cmd_group_end) {
                return status_ok;
            }
            for (int i = command_argument_size(code); i > 0; --i) {
                const int arg = next_byte();
                if (arg == -1) {
                    return status_open_group;
                }
                if (!put(arg)) {
                    return status_write_failed;
                }
            }
        }
    }

    FrameRecord& frame_;
    LayoutState& state_;
    const int source_, text_, carry_;
    // -1 equals no wanted colour at the start, so the first drawing sends one.
    std::int32_t current_colour_ = -1, desired_colour_ = 0;
    std::int32_t revision_ = 0;
    int applied_font_ = 0, applied_percent_ = 100;
    int font_id_ = 0, percent_ = 100;
    std::int32_t strike_height_ = 0;
    // -1 means none asked for, or none sent yet.
    std::int32_t pending_line_x_ = -1, applied_line_x_ = -1, applied_advance_ = -1;
    std::int32_t move_x_ = 0, move_y_ = 0;
    std::int32_t super_shift_ = 0, sub_shift_ = 0;
    std::int32_t underline_x_ = 0, strike_x_ = 0;
    // True until text is shown or an x move is sent on the line.
    bool line_start_ = true;
    std::vector<unsigned char> bytes_; // the command buffer's bytes
    std::size_t at_ = 0;               // the next of them
    // False when the text buffer takes no bytes; putting text then fails.
    bool run_in_memory_ = false;
    std::vector<unsigned char> run_; // the text run not yet shown, but for its span
    std::size_t span_from_ = 0, span_to_ = 0;
};

} // namespace

int flush_frame_to_page(FrameRecord& frame) {
    // Pending moves, shifts and colours end with the object, so the next frame starts from the
    // defaults.
    return Replay(frame).run();
}
