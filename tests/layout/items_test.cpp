// Items and line building: what a line becomes in its frame's command buffer, attributes,
// margins, the nesting guard, and a parent's line surviving a note's.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/layout_fixture.h"

namespace {

using layouttest::describe;
using layouttest::LayoutTest;
using layouttest::peek_bytes;
using layouttest::take_bytes;
namespace cmd = layouttest::cmd;

// Feeds items to the layout engine one at a time and compares the commands that reach the frame. A
// test sets fields of the main frame, adds characters and attribute items, which gather in the
// engine's shared line buffer, and ends the line with item_new_line or flush_line_to_frame. The
// frame's command buffer is then taken and described as readable text. The table tests run their
// cases through one main frame, so a field set by one case still holds in the next unless it is
// set again or reset.
class ItemsTest : public LayoutTest {
  protected:
    ItemsTest() { open_document(); }

    // The engine takes the item's value through a pointer, so the address of the local parameter
    // is passed and holds for the length of the call. The result is the engine's status, 0 on
    // success.
    int add(FrameRecord& frame, int item, std::int32_t value = 0) {
        return vantrel_add_to_document(frame, item, &value);
    }
    void type(FrameRecord& frame, std::string_view text) {
        // Going through unsigned char keeps bytes from 0x80 up positive when they widen to the
        // item value. A failed ASSERT leaves this helper but not the test that called it.
        for (unsigned char c : text) {
            ASSERT_EQ(add(frame, item_character, c), 0);
        }
    }
    // The frame's bytes behind its last line's new_line command, described.
    static std::string last_line(const std::string& bytes) {
        const std::string all = describe(bytes);
        const std::size_t at = all.rfind("new_line");
        // "new_line" has 8 characters and the blank behind it makes 9. When the command is the
        // last thing described there is no such blank, and at + 9 would lie one past the end,
        // where substr throws; the min turns that into an empty result.
        return at == std::string::npos ? all : all.substr(std::min(all.size(), at + 9));
    }
    // Makes the main frame's text room (between the boundaries) the given width.
    void set_room(FrameRecord& frame, std::int32_t room) {
        // With both margins at 720, a room of 1200 gives a width of 2640. The margins are read
        // here, so a test that changes them has to do so before this call.
        frame.width = frame.default_width = room + frame.left_margin + frame.right_margin;
    }
};

TEST_F(ItemsTest, ALineMovesIntoItsFrameBehindItsLeadingCommands) {
    FrameRecord& main = main_frame_record();
    type(main, "ab");
    ASSERT_EQ(add(main, item_new_line), 0);
    const int font = main.font;
    // The commands ahead of new_line set up the page state and the line's place; the text follows
    // them. The font id is read from the frame, not written into the expectation.
    EXPECT_EQ(describe(take_bytes(main.command_buffer)),
              "line_x(720) move_y(720) line_advance(200) revision(0) font(" + std::to_string(font) +
                  ") colour(0) revision(0) line_x(720) new_line text(ab)");
    // After the line x is back at the left margin, and y has gone down by the line advance: 720 +
    // 200 = 920. The widest line end is 720 plus two characters of 100 twips, which also gives
    // 920.
    EXPECT_EQ(main.x, 720);
    EXPECT_EQ(main.y, 920);
    EXPECT_EQ(main.widest_line_end, 920);
    EXPECT_EQ(vantrel_buffer_size(layout_state().work.line_buffer), 0);
}

TEST_F(ItemsTest, LinesAreAlignedAndJustified) {
    struct Case {
        const char* name;
        int alignment;
        std::int32_t room;
        std::string text;
        bool last; // flushed as a paragraph's last line
        std::string expected;
    };
    // Centring halves the free room and drops the odd twip: (1201 - 200) / 2 = 500. Justifying
    // divides the free room by the blanks and leaves the remainder unused: 1903 - 900 = 1003, and
    // 1003 / 4 = 250. In "a b c d " the trailing blank goes first, so 1703 - 700 = 1003 is shared
    // by 3 blanks, 334 each. Two blanks are too few to spread.
    const std::vector<Case> cases = {
        {"centre 1000", 1, 1200, "ab", true, "move_x(500) text(ab)"},
        {"centre 1001", 1, 1201, "ab", true, "move_x(500) text(ab)"},
        {"right", 2, 1201, "ab", true, "move_x(1001) text(ab)"},
        {"left", 0, 1201, "ab", true, "text(ab)"},
        {"trailing blanks do not count", 2, 1201, "ab  ", true, "move_x(1001) text(ab  )"},
        {"justify 4 blanks", 3, 1903, "a b c d e", false,
         "text(a ) move_x(250) text(b ) move_x(250) text(c ) move_x(250) text(d ) move_x(250) "
         "text(e)"},
        {"justify drops trailing blanks", 3, 1703, "a b c d ", false,
         "text(a ) move_x(334) text(b ) move_x(334) text(c ) move_x(334) text(d)"},
        {"2 blanks are not spread", 3, 1500, "a b c", false, "text(a b c)"},
        {"a paragraph's last line is not justified", 3, 1903, "a b c d e", true, "text(a b c d e)"},
    };
    for (const Case& c : cases) {
        FrameRecord& main = main_frame_record();
        set_room(main, c.room);
        main.next_paragraph_alignment = c.alignment;
        type(main, c.text);
        // item_new_line ends the paragraph, while the direct flush with false ends the line as a
        // wrapped one. Alignment 3 gives different results for the two, as the last two cases with
        // "a b c d e" show.
        ASSERT_EQ(c.last ? add(main, item_new_line) : flush_line_to_frame(main, false), 0)
            << c.name;
        EXPECT_EQ(last_line(take_bytes(main.command_buffer)), c.expected) << c.name;
    }
}

TEST_F(ItemsTest, ASixHundredByteLineIsJustifiedWhole) {
    FrameRecord& main = main_frame_record();
    // At 1 twip a character the 600 characters fit the room of 700, so the line reaches the flush
    // in one piece and does not wrap.
    device.char_width = 1;
    set_room(main, 700);
    main.next_paragraph_alignment = 3;
    std::string line;
    for (int i = 0; i < 60; ++i) {
        line += i == 0 ? "" : " ";
        // The large base keeps each word at ten characters: "w" and nine digits.
        line += "w" + std::to_string(100000000 + i);
    }
    // Sixty words and 59 blanks make 659 characters, so this cuts the line and the fill character
    // is not used. A blank stands at every eleventh place, the last at index 593, which leaves 54
    // of them.
    line.resize(600, 'x');
    type(main, line);
    ASSERT_EQ(flush_line_to_frame(main, false), 0);
    // The 54 blanks share the 100 twips left: 1 each.
    std::string expected;
    for (char c : line) {
        expected += cmd::text(std::string(1, c));
        if (c == ' ') {
            expected += cmd::move_x(1);
        }
    }
    const std::string bytes = take_bytes(main.command_buffer);
    // The comparison covers just the tail, because the line's leading commands stand before the
    // text.
    EXPECT_EQ(bytes.substr(bytes.size() - expected.size()), expected);
}

TEST_F(ItemsTest, LeadingBlanks) {
    FrameRecord& main = main_frame_record();
    // The document's first blank is kept; after a line end one blank goes, a second stays.
    type(main, " a");
    ASSERT_EQ(add(main, item_new_line), 0);
    type(main, "  b");
    ASSERT_EQ(add(main, item_new_line), 0);
    // The first line gives " a" and the second, with one of its two blanks gone, " b"; joined they
    // read " a b".
    EXPECT_EQ(layouttest::text_of(take_bytes(main.command_buffer)), " a b");
}

TEST_F(ItemsTest, AttributesBecomeCommandsAtTheCharacters) {
    struct Case {
        const char* name;
        int underline_mode;
        std::vector<std::pair<int, std::int32_t>> items;
        std::string expected; // the line behind its new_line
    };
    const auto ch = [](char c) { return std::pair<int, std::int32_t>{item_character, c}; };
    const std::pair<int, std::int32_t> ul_on{item_underline_on, 0}, ul_off{item_underline_off, 0};
    // The number in an underline or strike-through command is the x where it takes effect: 720 at
    // the line's start and 100 more for each character, so 820 lies behind the first. A change of
    // font or of script position closes the running rule at the current x and opens it again at
    // the same x. The opening command for the first character is missing from the expectations, as
    // it stands before new_line.
    const std::vector<Case> cases = {
        {"words-only underline",
         1,
         {ul_on, ch('a'), ch(' '), ch('b'), ul_off},
         "text(a) underline_off(820) text( ) underline_on(1,920) text(b) underline_off(1020)"},
        {"continuous underline ends with the line",
         0,
         {ul_on, ch('a'), ch(' '), ch('b')},
         "text(a b) underline_off(1020)"},
        {"a font change under strike-through",
         0,
         {{item_strike_on, 0}, ch('a'), {item_font, 2}, ch('b'), {item_strike_off, 0}},
         "text(a) strike_off(820) font(2) strike_on(820) text(b) strike_off(920)"},
        {"superscript ends an underline",
         0,
         {ul_on, ch('a'), {item_superscript_on, 0}, ch('b'), {item_superscript_off, 0}, ch('c')},
         "text(a) underline_off(820) superscript_on underline_on(0,820) text(b) underline_off(920) "
         "superscript_off underline_on(0,920) text(c) underline_off(1020)"},
        {"a font change under superscript",
         0,
         {{item_superscript_on, 0}, ch('a'), {item_font, 2}, {item_superscript_off, 0}},
         "text(a) font(2) superscript_off superscript_on superscript_off"},
        {"an unknown item does nothing",
         0,
         {ch('a'), {13, 5}, {99, 1}, {-4, 0}, ch('b')},
         "text(ab)"},
    };
    for (const Case& c : cases) {
        FrameRecord& main = main_frame_record();
        main.underline_mode = c.underline_mode;
        for (const auto& [item, value] : c.items) {
            ASSERT_EQ(add(main, item, value), 0) << c.name;
        }
        ASSERT_EQ(add(main, item_new_line), 0) << c.name;
        EXPECT_EQ(last_line(take_bytes(main.command_buffer)), c.expected) << c.name;
        // The continuous underline case never turns its underline off. Without this reset the
        // attribute would carry over into the next case's line.
        main.requested_attributes = main.active_attributes = 0;
    }
}

TEST_F(ItemsTest, WordsOnlyUnderlineDrawsARuleUnderEachWord) {
    FrameRecord& main = main_frame_record();
    main.underline_mode = 1;
    ASSERT_EQ(add(main, item_underline_on), 0);
    type(main, "a b");
    ASSERT_EQ(add(main, item_underline_off), 0);
    ASSERT_EQ(add(main, item_new_line), 0);
    // From here on the log holds just what the flush to the page draws.
    device.clear_log();
    ASSERT_EQ(flush_frame_to_page(main), 0);
    // Both words are one character of 100 twips, so their rules log the same entry and counting it
    // is enough.
    EXPECT_EQ(std::count(device.log.begin(), device.log.end(), "horizontal_rule(-100,1,0)"), 2);
}

TEST_F(ItemsTest, MarginsAreAtLeastSixty) {
    struct Case {
        int item;
        std::int32_t value;
        // Pointers to members let one loop check a different pair of fields in each case: the
        // margin in force and the default behind it.
        std::int32_t FrameRecord::*current;
        std::int32_t FrameRecord::*fallback;
        std::int32_t expected;
    };
    // The right margin's value is a position from the left edge, not a width: 11000 on a page
    // 12240 wide leaves 1240. The minimum of 60 applies to that position too, so 20 becomes 60 and
    // the margin 12240 - 60 = 12180.
    const std::vector<Case> cases = {
        {item_left_margin, 20, &FrameRecord::left_margin, &FrameRecord::default_left_margin, 60},
        {item_left_margin, 1000, &FrameRecord::left_margin, &FrameRecord::default_left_margin,
         1000},
        {item_right_margin, 20, &FrameRecord::right_margin, &FrameRecord::default_right_margin,
         12240 - 60},
        {item_right_margin, 11000, &FrameRecord::right_margin, &FrameRecord::default_right_margin,
         1240},
        {item_top_margin, 0, &FrameRecord::top_margin, &FrameRecord::default_top_margin, 60},
        {item_bottom_margin, -5, &FrameRecord::bottom_margin, &FrameRecord::default_bottom_margin,
         60},
    };
    for (const Case& c : cases) {
        FrameRecord& main = main_frame_record();
        ASSERT_EQ(add(main, c.item, c.value), 0);
        EXPECT_EQ(main.*c.current, c.expected) << c.item << " " << c.value;
        EXPECT_EQ(main.*c.fallback, c.expected) << c.item << " " << c.value;
    }
    FrameRecord& main = main_frame_record();
    EXPECT_EQ(main.y, 60) << "the top margin moves y before the page starts";
    // Once a line is on the page only the defaults change.
    type(main, "a");
    ASSERT_EQ(add(main, item_new_line), 0);
    // The cases above left this margin at 1000, so the new value of 2000 can be told from it.
    const std::int32_t left = main.left_margin;
    ASSERT_EQ(add(main, item_left_margin, 2000), 0);
    EXPECT_EQ(main.left_margin, left);
    EXPECT_EQ(main.default_left_margin, 2000);
}

TEST_F(ItemsTest, TheFifteenthNestedCallWorksAndTheSixteenthEndsTheConversion) {
    FrameRecord& main = main_frame_record();
    // The depth is set by hand in place of real nesting. One below the limit, the call still gets
    // its level and gives it back on return.
    layout_state().line.nesting_depth = kMaxNesting - 1;
    EXPECT_EQ(add(main, item_colour, 5), 0);
    EXPECT_EQ(layout_state().line.nesting_depth, kMaxNesting - 1);
    layout_state().line.nesting_depth = kMaxNesting;
    // The refused call ends the conversion with an exit, which exit_code catches and returns as a
    // number.
    EXPECT_EQ(rt::exit_code([&] { add(main, item_colour, 5); }), status_broken);
    // The refused call has not counted itself, so the depth still stands at the limit.
    EXPECT_EQ(layout_state().line.nesting_depth, kMaxNesting);
}

TEST_F(ItemsTest, AnOverflowingFrameDropsItems) {
    FrameRecord& main = main_frame_record();
    const std::string before = peek_bytes(layout_state().work.line_buffer);
    layout_state().line.overflow = true;
    // A dropped item reports success, so the caller carries on; the unchanged line buffer and font
    // show that nothing was done.
    EXPECT_EQ(add(main, item_character, 'a'), 0);
    EXPECT_EQ(add(main, item_font, 3), 0);
    EXPECT_EQ(peek_bytes(layout_state().work.line_buffer), before);
    EXPECT_EQ(main.font, 1);
}

TEST_F(ItemsTest, AParagraphEndingInANoteReferenceKeepsItsAlignment) {
    FrameRecord& notes = open_frame(footnote_frame, note_area, 0, 0, 12240, 3000);
    FrameRecord& main = main_frame_record();
    main.next_paragraph_alignment = 2;
    type(main, "ab");
    // The note's text is built while the paragraph's line waits on the push buffer.
    ASSERT_EQ(push_line_buffer(), 0);
    type(notes, "note text");
    ASSERT_EQ(add(notes, item_new_line), 0);
    ASSERT_EQ(pop_line_buffer(), 0);
    ASSERT_EQ(add(main, item_new_line), 0);
    // The room is 12240 - 2 * 720 = 10800 and the text takes 200, so right alignment moves it by
    // 10600.
    EXPECT_EQ(last_line(take_bytes(main.command_buffer)), "move_x(10600) text(ab)");
    // This is 720 + 200, the end of the text before the alignment's move. The note's nine
    // characters have not widened it.
    EXPECT_EQ(main.widest_line_end, 920);
}

TEST_F(ItemsTest, ALineStartGoesStraightIntoTheFrame) {
    FrameRecord& main = main_frame_record();
    type(main, "a");
    ASSERT_EQ(add(main, item_new_line), 0);
    // Empties the frame of the first line's commands, so that the line start's own commands are
    // all that is compared.
    empty_buffer(main.command_buffer);
    ASSERT_EQ(add(main, item_line_start), 0);
    EXPECT_EQ(describe(take_bytes(main.command_buffer)),
              "line_start line_x(720) line_advance(0) new_line");
    // A line start has no height, in keeping with the line_advance(0) above.
    EXPECT_EQ(main.last_increment, 0);
}

} // namespace
