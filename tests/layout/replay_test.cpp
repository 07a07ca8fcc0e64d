// Replaying command buffers into the recording device: the calls each command gives, the
// deferred groups set aside for a later page, and the statuses of broken buffers.
#include <string>
#include <vector>

#include "tests/support/layout_fixture.h"

namespace {

using layouttest::LayoutTest;
using layouttest::peek_bytes;
using layouttest::put_bytes;
using Log = std::vector<std::string>;
namespace cmd = layouttest::cmd;

// Loads raw command bytes into a frame, flushes the frame to the recording device and compares the
// calls that come out. The constructor opens a document and gives its main frame a size of 1000 by
// 2000, so that the border moves are easy to recognise in the log. The replay helper separates the
// entries for position and border from those the commands cause. Deferred groups do not reach the
// log but land in the carry-over buffer, which the tests read or empty themselves because it
// outlasts a single replay.
class ReplayTest : public LayoutTest {
  protected:
    ReplayTest() {
        open_document();
        FrameRecord& main = main_frame_record();
        main.width = 1000;
        main.height = 2000;
    }
    // Replays the bytes in the frame; the log after the frame's position and border.
    int replay(FrameRecord& frame, const std::string& bytes, Log& after_border) {
        // A replay that stopped early may have left bytes behind, and they would otherwise run
        // ahead of the new ones.
        empty_buffer(frame.command_buffer);
        put_bytes(frame.command_buffer, bytes);
        device.clear_log();
        const int status = flush_frame_to_page(frame);
        // Without border lines a frame logs six entries before its content: set_x, set_y and the
        // four moves around the border. The minimum keeps the start inside the log when a failure
        // ended it sooner.
        after_border.assign(device.log.begin() + std::min<std::ptrdiff_t>(6, device.log.size()),
                            device.log.end());
        return status;
    }
    int carry() { return layout_state().work.carry_over_buffer; }
};

TEST_F(ReplayTest, CommandsBecomeDeviceCalls) {
    const int courier = device_define_font(0, "Times", 240, 0);
    ASSERT_GT(courier, 0);
    const std::string select = "select_font(" + std::to_string(courier) + ")";
    // The superscript case makes the device define a smaller font, which gets the id after this
    // one. The expected ids hold only while no other font is defined in between.
    const std::string select_small = "select_font(" + std::to_string(courier + 1) + ")";
    // The smaller size is four fifths of the original, 240 * 0.8 = 192.
    const std::string define_small = "define_font(" + std::to_string(courier) + ",Times,192,0)";
    // The page number case expects this 7 as ordinary text.
    layout_state().page.printed_page_number = 7;
    struct Case {
        const char* name;
        std::string bytes;
        Log expected;
    };
    // Text without a colour command is drawn in black. The call comes once, before the first text
    // of a replay, and is not repeated while the colour stays the same.
    const std::string black = "set_colour(0,0,0)";
    // State is sent late and only when needed. Moves of 100 and 50 leave as one move_x(150) when
    // text follows, and of two colours in a row only the second is sent. An underline is drawn
    // when it ends, from there back to its start: 100 - 400 = -300. A raised position is undone
    // before a new line and restored after it, so that the line advance starts from the true
    // baseline. Revision mode 0 brings back the colour set earlier, 0x102030, as 16, 32, 48.
    const std::vector<Case> cases = {
        {"text", cmd::text("ab"), {black, "show_text(ab)"}},
        {"the text byte 31", cmd::text("a\x1F"), {black, "show_text(a\x1F)"}},
        {"moves are coalesced",
         cmd::move_x(100) + cmd::move_x(50) + cmd::move_y(10) + cmd::move_y(5) + cmd::text("a"),
         {"move_x(150)", "move_y(15)", black, "show_text(a)"}},
        {"colour waits for text",
         cmd::colour(0x102030) + cmd::colour(0x405060) + cmd::text("a"),
         {"set_colour(64,80,96)", "show_text(a)"}},
        {"revision colours",
         cmd::colour(0x102030) + cmd::revision(1) + cmd::text("a") + cmd::revision(2) +
             cmd::text("b") + cmd::revision(0) + cmd::text("c"),
         {"set_colour(0,0,255)", "show_text(a)", "set_colour(255,0,0)", "show_text(b)",
          "set_colour(16,32,48)", "show_text(c)"}},
        {"underline drawn leftward",
         cmd::text("a") + cmd::underline_on(0, 100) + cmd::text("b") + cmd::underline_off(400),
         {black, "show_text(a)", "show_text(b)", "horizontal_rule(-300,1,0)"}},
        {"an empty underline draws nothing",
         cmd::underline_on(0, 400) + cmd::text("b") + cmd::underline_off(400),
         {black, "show_text(b)"}},
        {"strike-through at the strike height",
         cmd::font(courier) + cmd::strike_on(100) + cmd::text("b") + cmd::strike_off(400),
         {black, select, "show_text(b)", "move_y(-40)", "horizontal_rule(-300,1,0)", "move_y(40)"}},
        {"superscript around a new line",
         cmd::font(courier) + cmd::superscript_on() + cmd::text("a") + cmd::new_line() +
             cmd::text("b") + cmd::superscript_off() + cmd::text("c"),
         {"move_y(-30)", black, define_small, select_small, "show_text(a)", "move_y(30)",
          "new_line()", "move_y(-30)", "show_text(b)", "move_y(30)", select, "show_text(c)"}},
        {"subscript",
         cmd::font(courier) + cmd::subscript_on() + cmd::subscript_off(),
         {"move_y(60)", "move_y(-60)"}},
        {"line start and advance",
         cmd::line_x(720) + cmd::line_advance(170) + cmd::new_line() + cmd::line_advance(170) +
             cmd::text("a"),
         {"set_line_advance(170)", "set_line_start(720)", "new_line()", black, "show_text(a)"}},
        {"a line x after the new line applies before the text",
         cmd::new_line() + cmd::line_x(360) + cmd::text("a"),
         {"new_line()", black, "set_line_start(360)", "set_x(360)", "show_text(a)"}},
        {"a negative line x is 0",
         cmd::line_x(-50) + cmd::new_line(),
         {"set_line_start(0)", "new_line()"}},
        {"skip", cmd::skip_x(200) + cmd::skip_x(0), {"move_x(200)"}},
        {"rules",
         cmd::vertical_rule(2, 500) + cmd::horizontal_rule(3, -70),
         {"vertical_rule(500,2,0)", "horizontal_rule(-70,3,0)"}},
        {"page number",
         cmd::text("p") + cmd::page_number(),
         {black, "show_text(p)", "show_text(7)"}},
        {"font id 300",
         cmd::font(300) + cmd::text("a"),
         {black, "select_font(300)", "show_text(a)"}},
        {"margins and tabs draw nothing",
         cmd::left_margin(100) + cmd::tab('L', 3) + cmd::line_start() + cmd::text("a"),
         {black, "show_text(a)"}},
    };
    FrameRecord& main = main_frame_record();
    for (const Case& c : cases) {
        Log log;
        EXPECT_EQ(replay(main, c.bytes, log), 0) << c.name;
        EXPECT_EQ(log, c.expected) << c.name;
        // A successful replay empties the main frame's buffer.
        EXPECT_EQ(vantrel_buffer_size(main.command_buffer), 0) << c.name << ": consumed";
    }
}

TEST_F(ReplayTest, TheBorderEndsBackAtTheTopLeftCorner) {
    FrameRecord& main = main_frame_record();
    main.origin_x = 300;
    main.origin_y = 400;
    // The four hexadecimal digits give the thickness of the four sides, the highest one that of
    // the top line.
    main.border_word = 0x1111;
    Log rest;
    ASSERT_EQ(replay(main, "", rest), 0);
    // A rule leaves the position where it was, so a move of the same length follows it to reach
    // the next corner. The moves add up to 0 in both directions.
    EXPECT_EQ(device.log,
              (Log{"set_x(300)", "set_y(400)", "vertical_rule(2000,1,0)", "move_y(2000)",
                   "horizontal_rule(1000,1,0)", "move_x(1000)", "vertical_rule(-2000,1,0)",
                   "move_y(-2000)", "horizontal_rule(-1000,1,0)", "move_x(-1000)"}));
    EXPECT_EQ(device_get_x(), 300);
    EXPECT_EQ(device_get_y(), 400);
    main.border_word = 0x2000; // the top line only; the other sides still move
    ASSERT_EQ(replay(main, "", rest), 0);
    EXPECT_EQ(device.log, (Log{"set_x(300)", "set_y(400)", "move_y(2000)", "move_x(1000)",
                               "move_y(-2000)", "horizontal_rule(-1000,2,0)", "move_x(-1000)"}));
}

TEST_F(ReplayTest, ADeferredGroupIsCopiedWholeToTheCarryOver) {
    // The move of 7965 twips holds the bytes 31 29, and the text 31 is followed by 29.
    const std::string group = cmd::group_begin() + cmd::text("x\x1F\x1D") + cmd::move_x(7965) +
                              cmd::font(300) + cmd::group_end();
    FrameRecord& main = main_frame_record();
    Log log;
    // Plain text stands on both sides of the group to show that the replay picks up again right
    // after its end.
    ASSERT_EQ(replay(main, cmd::text("a") + group + cmd::text("b"), log), 0);
    EXPECT_EQ(log, (Log{"set_colour(0,0,0)", "show_text(a)", "show_text(b)"}));
    // The start command takes two bytes and is dropped. The end command stays in the copy, and the
    // values 31 and 29 inside text and arguments must not be taken for one.
    EXPECT_EQ(layouttest::take_bytes(carry()), group.substr(2)) << "what follows the start";
    // Groups do not nest: a second begin is copied as it stands and the first end closes.
    const std::string two = cmd::group_begin() + cmd::text("p") + cmd::group_begin() +
                            cmd::text("q") + cmd::group_end();
    // The first end has already closed the group, so the one after r stands alone. It draws
    // nothing and is no error.
    ASSERT_EQ(replay(main, two + cmd::text("r") + cmd::group_end(), log), 0);
    EXPECT_EQ(layouttest::take_bytes(carry()), two.substr(2));
    EXPECT_EQ(log.back(), "show_text(r)");
}

TEST_F(ReplayTest, BrokenBuffersGiveTheirStatus) {
    struct Case {
        const char* name;
        std::string bytes;
        int status;
    };
    const std::string move = cmd::move_x(100);
    // Running out of bytes gives status_broken outside a group and status_open_group inside one,
    // even when the cut falls within an argument. The font id has two bytes, so the third case
    // holds just the first of them.
    const std::vector<Case> cases = {
        {"ends after the escape", cmd::text("a") + "\x1F", status_broken},
        {"ends before the font id", "\x1F\x09", status_broken},
        {"ends inside the font id", "\x1F\x09\x01", status_broken},
        {"ends before the revision mode", "\x1F\x0B", status_broken},
        {"ends inside a move", move.substr(0, 4), status_broken},
        {"ends inside a group", cmd::group_begin() + cmd::text("a"), status_open_group},
        {"ends inside an argument in a group", cmd::group_begin() + move.substr(0, 3),
         status_open_group},
    };
    FrameRecord& main = main_frame_record();
    for (const Case& c : cases) {
        Log log;
        EXPECT_EQ(replay(main, c.bytes, log), c.status) << c.name;
        // A case that ends inside a group can leave part of it here, which would mix with the next
        // case.
        empty_buffer(carry());
    }
}

TEST_F(ReplayTest, AFailingDeviceStopsTheReplay) {
    FrameRecord& main = main_frame_record();
    // The second text call fails. It is still logged, but the new line and the text after it are
    // not.
    device.show_text_fail_at = 2;
    device.show_text_failure = -3;
    Log log;
    EXPECT_EQ(
        replay(main,
               cmd::text("a") + cmd::new_line() + cmd::text("b") + cmd::new_line() + cmd::text("c"),
               log),
        -3);
    EXPECT_EQ(log, (Log{"set_colour(0,0,0)", "show_text(a)", "new_line()", "show_text(b)"}));
    // A failing move stops it too.
    device.show_text_fail_at = 0;
    // Another call than text now gives the failure, and its status comes back unchanged as well.
    device.status = -2;
    EXPECT_EQ(replay(main, cmd::text("a") + cmd::move_x(5) + cmd::text("b"), log), -2);
}

TEST_F(ReplayTest, ANestedPositionedFrameStartsItsLinesAtItsPagePosition) {
    FrameRecord& outer = open_frame(APO_frame, 0, 1000, 100, 4000, 3000);
    outer.parent_id = main_frame_record().id;
    // Its offsets count from the outer frame, so its left edge on the page is 1000 + 500 = 1500.
    FrameRecord& inner = open_frame(APO_frame, 0, 500, 50, 2000, 1000);
    inner.parent_id = outer.id;
    Log log;
    ASSERT_EQ(replay(inner, cmd::line_x(100) + cmd::new_line() + cmd::text("a"), log), 0);
    EXPECT_EQ(device.log.front(), "set_x(1500)");
    // A line x counts from the frame's own edge, and the device gets it in page terms: 1500 + 100
    // = 1600.
    EXPECT_EQ(log.front(), "set_line_start(1600)");
}

TEST_F(ReplayTest, AFrameInColumnsDropsTheCarryOverAndStaysRefreshed) {
    FrameRecord& main = main_frame_record();
    // Bytes left from earlier work show whether the flush clears the carry-over when the frame is
    // in columns.
    put_bytes(carry(), "stale");
    main.column_mode = 1;
    main.refreshed = 1;
    Log log;
    ASSERT_EQ(replay(main, cmd::text("a"), log), 0);
    EXPECT_EQ(vantrel_buffer_size(carry()), 0);
    EXPECT_EQ(main.refreshed, 1);
    // The same text outside columns shows that the column mode alone decides whether refreshed is
    // kept.
    main.column_mode = 0;
    ASSERT_EQ(replay(main, cmd::text("a"), log), 0);
    EXPECT_EQ(main.refreshed, 0) << "re-issues its state at its next item";
}

} // namespace
