// Frame command bytes for tests: a builder that writes them through the engine's table of
// argument sizes, a decoder that turns bytes back into readable items, and helpers that
// move bytes in and out of engine buffers.
//
//   std::string bytes = cmd::font(3) + cmd::move_x(100) + cmd::text("ab") + cmd::new_line();
//   put_bytes(buffer, bytes);
//   EXPECT_EQ(describe(bytes), "font(3) move_x(100) text(ab) new_line");
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "layout/commands.h"

namespace layouttest {

namespace cmd {
// Text; the byte 31 is written as 31 31.
std::string text(std::string_view bytes);
// Any command, arguments sized by the engine's table.
std::string command(int code, std::int32_t value = 0, int lead = 0);
inline std::string bottom_margin(std::int32_t v) {
    return command(cmd_bottom_margin, v);
}
inline std::string left_margin(std::int32_t v) {
    return command(cmd_left_margin, v);
}
inline std::string right_margin(std::int32_t v) {
    return command(cmd_right_margin, v);
}
inline std::string top_margin(std::int32_t v) {
    return command(cmd_top_margin, v);
}
inline std::string line_start() {
    return command(cmd_line_start);
}
inline std::string new_line() {
    return command(cmd_new_line);
}
inline std::string font(int id) {
    return command(cmd_font, id);
}
inline std::string colour(std::int32_t rgb) {
    return command(cmd_colour, rgb);
}
inline std::string revision(int mode) {
    return command(cmd_revision, mode);
}
inline std::string tab(int type, int column) {
    return command(cmd_tab, (type << 8) | column);
}
inline std::string skip_x(std::int32_t v) {
    return command(cmd_skip_x, v);
}
inline std::string underline_on(int mode, std::int32_t x) {
    return command(cmd_underline_on, x, mode);
}
inline std::string underline_off(std::int32_t x) {
    return command(cmd_underline_off, x);
}
inline std::string strike_on(std::int32_t x) {
    return command(cmd_strike_on, x);
}
inline std::string strike_off(std::int32_t x) {
    return command(cmd_strike_off, x);
}
inline std::string superscript_on() {
    return command(cmd_superscript_on);
}
inline std::string superscript_off() {
    return command(cmd_superscript_off);
}
inline std::string subscript_on() {
    return command(cmd_subscript_on);
}
inline std::string subscript_off() {
    return command(cmd_subscript_off);
}
inline std::string line_x(std::int32_t v) {
    return command(cmd_line_x, v);
}
inline std::string line_advance(std::int32_t v) {
    return command(cmd_line_advance, v);
}
inline std::string move_y(std::int32_t v) {
    return command(cmd_move_y, v);
}
inline std::string move_x(std::int32_t v) {
    return command(cmd_move_x, v);
}
inline std::string vertical_rule(int type, std::int32_t length) {
    return command(cmd_vertical_rule, length, type);
}
inline std::string horizontal_rule(int type, std::int32_t length) {
    return command(cmd_horizontal_rule, length, type);
}
inline std::string page_number() {
    return command(cmd_page_number);
}
inline std::string group_begin() {
    return command(cmd_deferred_group);
}
inline std::string group_end() {
    return command(cmd_group_end);
}
} // namespace cmd

struct DecodedItem {
    bool is_text = false;
    std::string text; // is_text: the text bytes (31 31 as one 31)
    int code = 0;     // otherwise the command
    int lead = 0;
    std::int32_t value = 0;
    bool truncated = false; // the bytes ended inside the escape or its arguments
    bool operator==(const DecodedItem&) const = default;
};

// Text runs and commands in order; a truncated command ends the list.
std::vector<DecodedItem> decode(std::string_view bytes);
// "text(ab) font(3) underline_on(1,100) truncated(move_x)", one item per word.
std::string describe(std::string_view bytes);

// The text runs only, joined.
std::string text_of(std::string_view bytes);

// Appends the bytes to an engine buffer (every put must succeed).
void put_bytes(int buffer, std::string_view bytes);
// Every byte of an engine buffer, which is emptied.
std::string take_bytes(int buffer);
// Every byte of an engine buffer, left as it was.
std::string peek_bytes(int buffer);

} // namespace layouttest
