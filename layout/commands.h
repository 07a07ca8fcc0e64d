// The frame command format: text bytes, and commands made of the escape byte 31, a code
// byte and the code's arguments, most significant byte first. The pair 31 31 is the text
// byte 31. The format never leaves the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr int command_escape = 31;

enum CommandCode : int {
    cmd_bottom_margin = 3,
    cmd_left_margin = 4,
    cmd_right_margin = 5,
    cmd_top_margin = 6,
    cmd_line_start = 7,
    cmd_new_line = 8,
    cmd_font = 9,
    cmd_colour = 10,
    cmd_revision = 11,
    cmd_tab = 12,
    cmd_skip_x = 13,
    cmd_underline_on = 14,
    cmd_underline_off = 15,
    cmd_strike_on = 16,
    cmd_strike_off = 17,
    cmd_superscript_on = 18,
    cmd_superscript_off = 19,
    cmd_subscript_on = 20,
    cmd_subscript_off = 21,
    cmd_line_x = 22,
    cmd_line_advance = 23,
    cmd_move_y = 24,
    cmd_move_x = 25,
    cmd_vertical_rule = 26,
    cmd_horizontal_rule = 27,
    cmd_page_number = 28,
    cmd_group_end = 29,
    cmd_deferred_group = 30,
};

// A command's arguments: an optional lead byte (underline mode, rule line type), then a
// value of value_bytes bytes. Positions, lengths and moves take 4 bytes so that no page
// size wraps; font ids take 2 so that every registry id fits.
struct CommandArguments {
    std::uint8_t lead;        // 0 or 1 byte before the value
    std::uint8_t value_bytes; // 0 to 4
    bool value_signed;        // read back sign-extended
    const char* name;         // for diagnostics and the test decoder
};

inline constexpr CommandArguments command_argument_sizes[32] = {
    {0, 0, false, "code_0"},
    {0, 1, false, "code_1"},
    {0, 1, false, "code_2"},
    {0, 4, true, "bottom_margin"},
    {0, 4, true, "left_margin"},
    {0, 4, true, "right_margin"},
    {0, 4, true, "top_margin"},
    {0, 0, false, "line_start"},
    {0, 0, false, "new_line"},
    {0, 2, false, "font"},
    {0, 3, false, "colour"},
    {0, 1, false, "revision"},
    {0, 2, false, "tab"},
    {0, 4, true, "skip_x"},
    {1, 4, true, "underline_on"},
    {0, 4, true, "underline_off"},
    {0, 4, true, "strike_on"},
    {0, 4, true, "strike_off"},
    {0, 0, false, "superscript_on"},
    {0, 0, false, "superscript_off"},
    {0, 0, false, "subscript_on"},
    {0, 0, false, "subscript_off"},
    {0, 4, true, "line_x"},
    {0, 4, true, "line_advance"},
    {0, 4, true, "move_y"},
    {0, 4, true, "move_x"},
    {1, 4, true, "vertical_rule"},
    {1, 4, true, "horizontal_rule"},
    {0, 0, false, "page_number"},
    {0, 0, false, "group_end"},
    {0, 0, false, "deferred_group"},
    {0, 0, false, "escape"},
};

// Argument bytes that follow the code byte.
constexpr int command_argument_size(int code) {
    if (code < 0 || code > 31) {
        return 0;
    }
    return command_argument_sizes[code].lead + command_argument_sizes[code].value_bytes;
}

struct CommandValue {
    int lead = 0;           // the lead byte, 0 when the code has none
    std::int32_t value = 0; // the value, sign-extended when the code's value is signed
};

// Writes 31, the code and its arguments to an engine buffer: 0, or 4 when a byte could
// not be written.
int write_buffered_command(int buffer, int code, std::int32_t value = 0, int lead = 0);
// Reads the arguments of a command whose escape and code were read: 0, or 5 when the
// buffer ends inside them.
int read_command_arguments(int buffer, int code, CommandValue& out);
// The same from bytes taken out of a buffer, from at on (at moves past what was read).
int read_command_arguments(const std::vector<unsigned char>& bytes, std::size_t& at, int code,
                           CommandValue& out);
