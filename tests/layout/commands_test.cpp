// The frame command format: what the engine writes, what it reads back, and the test
// decoder agreeing with both.
#include <string>
#include <vector>

#include "tests/support/layout_fixture.h"

namespace {

using layouttest::decode;
using layouttest::describe;
using layouttest::LayoutTest;
using layouttest::put_bytes;
using layouttest::take_bytes;
namespace cmd = layouttest::cmd;

// Checks the byte form of frame commands by writing them with the engine and comparing the result
// with literal bytes, with the test's own builder and with its decoder. A command is the escape
// 0x1F, its code, a lead byte for the codes that have one, and a value of zero to four bytes with
// the highest byte first. Sizes come from the code, so a reader must take the escape and the code
// off the buffer before it asks for the arguments.
class CommandsTest : public LayoutTest {};

TEST_F(CommandsTest, CommandsAreWrittenWithTheirArgumentSizes) {
    struct Case {
        int code;
        std::int32_t value;
        int lead;
        std::string bytes;
        std::string described;
    };
    // 300 is 01 2C in two bytes, and -300 is FF FF FE D4 in four, after its lead byte 2. The tab
    // packs two numbers into one value: 'R' is 0x52, so 0x5205 is 20997. Literals that contain a
    // zero byte carry their length, or the string would end there.
    const std::vector<Case> cases = {
        {cmd_new_line, 0, 0, "\x1F\x08", "new_line"},
        {cmd_font, 300, 0, "\x1F\x09\x01\x2C", "font(300)"},
        {cmd_colour, 0xFF8000, 0, std::string("\x1F\x0A\xFF\x80\x00", 5), "colour(16744448)"},
        {cmd_revision, 2, 0, "\x1F\x0B\x02", "revision(2)"},
        {cmd_tab, ('R' << 8) | 5, 0, "\x1F\x0C\x52\x05", "tab(20997)"},
        {cmd_move_x, -100, 0, "\x1F\x19\xFF\xFF\xFF\x9C", "move_x(-100)"},
        {cmd_left_margin, 40000, 0, std::string("\x1F\x04\x00\x00\x9C\x40", 6),
         "left_margin(40000)"},
        {cmd_underline_on, 100, 1, std::string("\x1F\x0E\x01\x00\x00\x00\x64", 7),
         "underline_on(1,100)"},
        {cmd_horizontal_rule, -300, 2, "\x1F\x1B\x02\xFF\xFF\xFE\xD4", "horizontal_rule(2,-300)"},
        {cmd_deferred_group, 0, 0, "\x1F\x1E", "deferred_group"},
    };
    for (const Case& c : cases) {
        const int buffer = vantrel_bufopen(64);
        ASSERT_EQ(write_buffered_command(buffer, c.code, c.value, c.lead), 0) << c.described;
        const std::string written = take_bytes(buffer);
        EXPECT_EQ(written, c.bytes) << c.described;
        EXPECT_EQ(cmd::command(c.code, c.value, c.lead), c.bytes) << c.described;
        EXPECT_EQ(describe(written), c.described);
        // Read back by the engine.
        put_bytes(buffer, written);
        // These two reads are needed, since read_command_arguments expects the buffer to start at
        // the arguments.
        ASSERT_EQ(vantrel_bufget(buffer), command_escape);
        ASSERT_EQ(vantrel_bufget(buffer), c.code);
        CommandValue read;
        ASSERT_EQ(read_command_arguments(buffer, c.code, read), 0) << c.described;
        EXPECT_EQ(read.value, c.value) << c.described;
        EXPECT_EQ(read.lead, c.lead) << c.described;
        // An empty buffer shows that the reader took exactly as many bytes as the writer put in.
        EXPECT_EQ(vantrel_buffer_size(buffer), 0);
        vantrel_bufclose(buffer);
    }
}

TEST_F(CommandsTest, ATruncatedArgumentIsBrokenNotAValue) {
    const std::string whole = cmd::horizontal_rule(1, 5000);
    // The whole command is 7 bytes: escape, code, lead and four value bytes. Cuts from 2 to 6
    // therefore leave 0 to 4 of the 5 argument bytes. The engine is given only those, while the
    // decoder gets the escape and the code as well.
    for (std::size_t cut = 2; cut < whole.size(); ++cut) {
        const int buffer = vantrel_bufopen(64);
        put_bytes(buffer, whole.substr(2, cut - 2));
        CommandValue read;
        EXPECT_EQ(read_command_arguments(buffer, cmd_horizontal_rule, read), 5) << cut;
        EXPECT_EQ(describe(whole.substr(0, cut)), "truncated(horizontal_rule)") << cut;
        vantrel_bufclose(buffer);
    }
    EXPECT_EQ(describe("ab\x1F"), "text(ab) truncated(escape)");
}

TEST_F(CommandsTest, TheEscapeInTextAndInArgumentsIsKeptApart) {
    // An escape within text is written twice. The literal is split after \x1F because a following
    // b would be read as another hex digit.
    const std::string bytes = cmd::text("a\x1F"
                                        "b") +
                              cmd::group_begin() + cmd::move_x(0x1F1D) + cmd::text("\x1D") +
                              cmd::group_end();
    EXPECT_EQ(bytes.substr(0, 4), "a\x1F\x1F"
                                  "b");
    EXPECT_EQ(describe(bytes), "text(a\x1F"
                               "b) deferred_group move_x(7965) text(\x1D) group_end");
    const auto items = decode(bytes);
    ASSERT_EQ(items.size(), 5u);
    // 7965 is 0x1F1D, so its bytes contain the escape value. They are taken by argument size and
    // must not be read as the start of a command.
    EXPECT_EQ(items[2].code, cmd_move_x);
    EXPECT_EQ(items[2].value, 7965);
}

TEST_F(CommandsTest, EveryCodeRoundTripsThroughTheEngineAndTheDecoder) {
    for (int code = 3; code <= 30; ++code) {
        const int buffer = vantrel_bufopen(64);
        const CommandArguments& args = command_argument_sizes[code];
        // The value has to fit the code's size to come back unchanged: 200 for one byte, 0x4321
        // for two or more, and a negative number where the value is signed.
        const std::int32_t value =
            args.value_signed ? -1234 : (args.value_bytes == 1 ? 200 : 0x4321);
        const int lead = args.lead != 0 ? 3 : 0;
        // Codes without a value are given 0, which is also what the decoder reports for them.
        ASSERT_EQ(write_buffered_command(buffer, code, args.value_bytes ? value : 0, lead), 0);
        const auto items = decode(take_bytes(buffer));
        ASSERT_EQ(items.size(), 1u) << code;
        EXPECT_EQ(items[0].code, code);
        EXPECT_EQ(items[0].value, args.value_bytes ? value : 0) << code;
        EXPECT_EQ(items[0].lead, lead) << code;
        vantrel_bufclose(buffer);
    }
}

TEST_F(CommandsTest, AWriteIntoABufferUnderPrescanFailsWithFour) {
    const int buffer = vantrel_bufopen(64);
    ASSERT_EQ(vantrel_prescan_on(buffer, 64), 0);
    // The buffer's own refusal is -1; the command writer reports it as 4.
    EXPECT_EQ(write_buffered_command(buffer, cmd_new_line), 4);
    vantrel_prescan_off(buffer);
}

} // namespace
