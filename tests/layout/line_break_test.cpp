// Line breaking and tabs: tab stops, the look-ahead over the input and over carried bytes,
// tab alignment, word wrap with the recording device's fixed widths (100 twips a
// character), and lines around positioned frames set up directly in the engine.
#include <string>
#include <vector>

#include "tests/support/layout_fixture.h"
#include "tests/support/tag_stream.h"

namespace {

using layouttest::decode;
using layouttest::DecodedItem;
using layouttest::describe;
using layouttest::LayoutTest;
using layouttest::peek_bytes;
using layouttest::put_bytes;
using layouttest::take_bytes;
using tagstream::tag;
namespace cmd = layouttest::cmd;

// Runs text through the layout engine and checks where tabs land and where lines break. Most tests
// write their input to a file and open it as the engine's stream, because the engine looks ahead
// in that stream to measure a word or a tab's text; others put a line's bytes into the carry-over
// buffer and have them laid out again. Results are read from the line buffer while the line is
// still open, or from the frame's command buffer once it has ended. A stream has to be closed
// before a test feeds the next one, and tab position and stops are set anew for each case.
struct Stop {
    std::int32_t position;
    char type;
};

// A text run of a line and where it lies (twips, frame x).
struct TextRun {
    std::int32_t left, right;
    std::string text;
    // Comparing whole vectors of runs with EXPECT_EQ needs this operator.
    bool operator==(const TextRun&) const = default;
};

// Lets a failed expectation print a run as, say, "[720,2720 aaaa ]" and not as raw bytes. It has
// to stay in the namespace of TextRun, where the test library finds it by the argument's type.
std::ostream& operator<<(std::ostream& out, const TextRun& run) {
    return out << "[" << run.left << "," << run.right << " " << run.text << "]";
}

class LineBreakTest : public LayoutTest {
  protected:
    LineBreakTest() { open_document(); }
    // Closes the stream even when a failed ASSERT leaves a test early. It also runs after tests
    // that closed their stream themselves or never opened one.
    ~LineBreakTest() override { stream_close(); }

    // Goes through a real file, since the stream reads from a file handle. Each call overwrites
    // the same file, so the earlier stream must be closed by then.
    void feed(const std::string& bytes) {
        rt::write_file(dir.file("input.icf"), bytes);
        const int input = file_open(dir.file("input.icf").c_str(), 1, 0);
        ASSERT_NE(input, -1);
        ASSERT_EQ(stream_open(input, -1, 256), 0);
    }
    // Reads what is left of the input up to the end mark -1. Tests use it to show that a
    // look-ahead has put back what it read; afterwards the stream is used up.
    std::string rest() {
        std::string out;
        for (int byte = stream_get(); byte != -1; byte = stream_get()) {
            out += static_cast<char>(byte);
        }
        return out;
    }
    int add(FrameRecord& frame, int item, std::int32_t value = 0) {
        return vantrel_add_to_document(frame, item, &value);
    }
    // Lays the input out as the reader does with plain text: one character at a time.
    void type_input(FrameRecord& frame) {
        // The byte is taken off the stream before it is added, so the engine's look-ahead starts
        // at the character behind it and finds the rest of the word still unread.
        for (int byte = stream_get(); byte != -1; byte = stream_get()) {
            ASSERT_EQ(add(frame, item_character, byte), 0);
        }
    }
    static void set_tabs(FrameRecord& frame, const std::vector<Stop>& stops, int relative) {
        // Starting from an empty table removes the stops of an earlier case. The list must not
        // hold more than kMaxTabStops entries, as the loop below does not check.
        frame.next_tabs = TabTable{};
        frame.next_tabs.relative = relative;
        frame.next_tabs.count = static_cast<std::int32_t>(stops.size());
        for (std::size_t i = 0; i < stops.size(); ++i) {
            frame.next_tabs.position[i] = stops[i].position;
            frame.next_tabs.type[i] = stops[i].type;
        }
        // The same table goes into the one in force and the one for the next paragraph, so it
        // makes no difference which of them a measurement reads.
        frame.tabs = frame.next_tabs;
    }
    static void set_room(FrameRecord& frame, std::int32_t room) {
        frame.width = frame.default_width = room + frame.left_margin + frame.right_margin;
    }
    // The text of each line the frame received.
    static std::vector<std::string> lines_of(const std::string& bytes) {
        std::vector<std::string> lines;
        for (const DecodedItem& item : decode(bytes)) {
            // Each new_line command opens a new entry, and text before the first one is left out.
            // Several text items in one line are joined, so commands between them do not split the
            // result.
            if (!item.is_text && item.code == cmd_new_line) {
                lines.emplace_back();
            } else if (item.is_text && !lines.empty()) {
                lines.back() += item.text;
            }
        }
        return lines;
    }
    // The runs of a line's bytes from x, with moves and skips, 100 twips a character.
    static std::vector<TextRun> runs_of(const std::string& bytes, std::int32_t x) {
        std::vector<TextRun> runs;
        for (const DecodedItem& item : decode(bytes)) {
            if (item.is_text) {
                // Relies on the recording device's width of 100 twips; a test that changed
                // char_width would get wrong places here.
                const auto width = static_cast<std::int32_t>(100 * item.text.size());
                runs.push_back({x, x + width, item.text});
                x += width;
            } else if (item.code == cmd_move_x || item.code == cmd_skip_x) {
                // Moves and skips are relative and shift the next run. A line_x command is
                // ignored, which is why the caller passes the line's starting x.
                x += item.value;
            }
        }
        return runs;
    }
    // Peeking leaves the line in place, so it can still be continued or ended afterwards.
    std::string line_bytes() { return peek_bytes(layout_state().work.line_buffer); }
};

TEST_F(LineBreakTest, TabStopsGiveDistanceAndType) {
    struct Case {
        const char* name;
        std::int32_t x;
        std::vector<Stop> stops; // empty: the frame's default stops
        int relative;
        std::int32_t distance;
        char type;
    };
    // A stop counts for the distance only if it is more than 180 twips away: from 650 the stop at
    // 720 is 70 ahead, so the result is 1440 - 650 = 790. The type has no such limit: from 1260
    // the distance goes to 2000, yet the type is still the R of the stop at 1440. The right
    // boundary is 12240 - 720 = 11520, which gives 8520 from 3000. A relative stop at 720 lies at
    // 1440, so 440 from 1000.
    const std::vector<Case> cases = {
        {"default stops, x 650: 720 is too close", 650, {}, 0, 790, 'L'},
        {"default stops, x 720", 720, {}, 0, 720, 'L'},
        {"181 twips ahead is far enough", 1259, {{1440, 'R'}}, 0, 181, 'R'},
        {"180 twips ahead is not", 1260, {{1440, 'R'}, {2000, 'C'}}, 0, 740, 'R'},
        {"past the last stop: to the right boundary, last type",
         3000,
         {{1440, 'R'}, {2000, 'C'}},
         0,
         8520,
         'C'},
        {"no stops", 1000, {{0, 'L'}}, 0, 10520, 'L'},
        {"a stop beyond the right boundary stops there", 11000, {{20000, 'D'}}, 0, 520, 'D'},
        {"relative stops count from the leftmost boundary", 1000, {{720, 'C'}}, 1, 440, 'C'},
        {"absolute stops count from 0", 1000, {{1440, 'C'}, {2160, 'R'}}, 0, 440, 'C'},
    };
    for (const Case& c : cases) {
        FrameRecord& main = main_frame_record();
        // Nothing brings the default stops back once set_tabs has replaced them, so the cases with
        // an empty list must come first.
        if (!c.stops.empty()) {
            set_tabs(main, c.stops, c.relative);
            // A first stop at 0 marks the case without stops: the count drops to 0, but the
            // entry's type stays in the table and is the one expected.
            if (c.stops.front().position == 0) {
                main.tabs.count = 0;
            }
        }
        main.x = c.x;
        EXPECT_EQ(space_to_next_tab_stop(main), c.distance) << c.name;
        EXPECT_EQ(type_of_next_tab_stop(main), c.type) << c.name;
    }
}

TEST_F(LineBreakTest, TabsAlignTheTextThatFollows) {

    struct Case {
        const char* name;
        std::vector<Stop> stops;
        int type;
        int column;
        std::string input;
        std::int32_t skip;
    };
    const std::string twenty(20, 'x'); // 2000 twips
    const std::string forty(40, 'x');
    const std::vector<Stop> stop_4320 = {{4320, 'L'}};
    // The line starts at 720, so the stop at 4320 is d = 3600 away. A right tab takes off the
    // text's whole width, 3600 - 300 = 3300 for "abc", and a centred one half of it. Text wider
    // than d gives 0, not a move to the left. A column stands for (column - 1) * 144 twips, so
    // column 11 is exactly 1440; the stop there is passed and x ends at 2160, a skip of 1440.
    const std::vector<Case> cases = {
        {"left", stop_4320, 'L', 0, "ab", 3600},
        {"centre on a 2000-twip text: d - 1000", stop_4320, 'C', 0, twenty, 2600},
        {"right: d - w", stop_4320, 'R', 0, "abc" + tag("HNL") + "de", 3300},
        {"right longer than the distance: 0", stop_4320, 'R', 0, forty, 0},
        {"decimal: up to the full stop", stop_4320, 'D', 0, "12.50", 3400},
        {"decimal: up to a blank", stop_4320, 'D', 0, "125 00", 3300},
        {"L takes the next stop's type", {{4320, 'R'}}, 'L', 0, "abc" + tag("HNL"), 3300},
        {"passing tags do not end the measurement", stop_4320, 'R', 0,
         "ab" + tag("BUL") + "cd" + tag("EUL") + tag("SPF", {"0", "0", "10", "1", "240"}) + "ef" +
             tag("SNL") + "g" + tag("TAB", {"0"}),
         2900},
        {"an ending tag ends it", stop_4320, 'R', 0, "ab" + tag("TAB", {"0"}) + "cdef", 3400},
        {"EAT ends a right tab's text", stop_4320, 'R', 0, "ab" + tag("EAT") + "cdef", 3400},
        {"EAT passes in a centred text", stop_4320, 'C', 0, "ab" + tag("EAT") + "cd" + tag("HNL"),
         3400},
        {"ESC without GS ends it", stop_4320, 'R', 0, "ab" + tagstream::raw({0x1B, 'c'}) + "de",
         3400},
        {"column 1 is the next stop", {}, 0, 1, "ab", 720},
        {"column 10 (1296): the stop past it", {}, 0, 10, "ab", 720},
        {"column 11 (1440): the walk passes the stop on it", {}, 0, 11, "ab", 1440},
        {"column 30 (4176): the walk's distance", {}, 0, 30, "ab", 3600},
        {"column centred", {}, 'C', 30, "abcd", 3400},
    };
    // The frame's page state first, so that the line holds only the tab's commands.
    FrameRecord& frame = main_frame_record();
    ASSERT_EQ(add(frame, item_move_x, 0), 0);
    take_bytes(layout_state().work.line_buffer);
    for (const Case& c : cases) {
        feed(c.input);
        FrameRecord& main = main_frame_record();
        if (!c.stops.empty()) {
            set_tabs(main, c.stops, 0);
        } else {
            // Clears both tables first. The stops at every 720 twips then go into next_tabs alone,
            // and tabs stays at a count of 0.
            set_tabs(main, {}, 0);
            main.next_tabs.count = kMaxTabStops;
            for (int i = 0; i < kMaxTabStops; ++i) {
                main.next_tabs.position[static_cast<std::size_t>(i)] = 720 * (i + 1);
                main.next_tabs.type[static_cast<std::size_t>(i)] = 'L';
            }
        }
        // The type's character sits above the low eight bits and the column in them: 'C' with
        // column 30 is 67 * 256 + 30 = 17182. A type or column of 0 means that part is not given.
        ASSERT_EQ(add(main, item_tab, (c.type << 8) | c.column), 0) << c.name;
        EXPECT_EQ(describe(take_bytes(layout_state().work.line_buffer)),
                  "tab(" + std::to_string((c.type << 8) | c.column) + ") line_x(720) skip_x(" +
                      std::to_string(c.skip) + ")")
            << c.name;
        EXPECT_EQ(main.x, 720 + c.skip) << c.name;
        // Only the tab was added, so the whole input must still be there although the engine read
        // ahead to measure it.
        EXPECT_EQ(rest(), c.input) << c.name << ": the look-ahead consumed input";
        stream_close();
        // The line is not ended between cases, so x still stands behind the tab. The next case
        // counts its distances from 720 again.
        main.x = vantrel_left_boundary(main);
    }
}

TEST_F(LineBreakTest, AMeasurementThatCannotStartIsNoWidth) {
    feed("abc");
    FrameRecord& main = main_frame_record();
    set_tabs(main, {{4320, 'R'}}, 0);
    // A look-ahead of the input is already running.
    ASSERT_EQ(vantrel_prescan_on(-1, kPrescanSize), 0);
    // The width of 0 alone would look like an empty text; the status is what tells the caller that
    // nothing was measured.
    const Measurement measured = space_occupied_by_item(main, measure_right);
    EXPECT_EQ(measured.width, 0);
    EXPECT_EQ(measured.status, status_broken);
    // The right tab fails with that status instead of advancing by a made-up width.
    EXPECT_EQ(add(main, item_tab, 'R' << 8), status_broken);
    // The look-ahead started by the test has to end before the input is read for real. That "abc"
    // is then complete shows that neither failed attempt used up a byte.
    ASSERT_EQ(vantrel_prescan_off(-1), 0);
    EXPECT_EQ(rest(), "abc");
}

TEST_F(LineBreakTest, WordsWrapWhole) {
    struct Case {
        const char* name;
        std::int32_t room;
        std::string text;
        std::vector<std::string> lines;
    };
    // A room of 1000 holds ten characters. In "aaaa bb-cccccccc" the word is measured across its
    // hyphen, 1100 twips, and does not fit behind "aaaa ", so it moves; on the new line "cccccccc"
    // is measured by itself, 300 + 800 is too much, and it moves again. With two hyphens the
    // measured word is just "bb-", which ends at 800 and stays, while "-cccc" needs 500 more.
    const std::vector<Case> cases = {
        {"a word that does not fit moves whole",
         1000,
         "aaaa bbbb cccc dd",
         {"aaaa bbbb ", "cccc dd"}},
        {"a word that fits stays", 1000, "aaaa bbb c", {"aaaa bbb c"}},
        {"a long word breaks where a character no longer fits",
         1000,
         "abcdefghijklmn",
         {"abcdefghij", "klmn"}},
        {"the main frame lets a character into the right margin",
         950,
         "abcdefghijklmn",
         {"abcdefghij", "klmn"}},
        {"after a hyphen the rest is the next word",
         1000,
         "aaaa bb-cccccccc",
         {"aaaa ", "bb-", "cccccccc"}},
        {"a hyphenated word moves whole when it fits a line",
         1000,
         "aaaa bb-ccccc",
         {"aaaa ", "bb-ccccc"}},
        {"a double hyphen ends the measured word; the second hyphen starts the next",
         1000,
         "aaaa bb--cccc",
         {"aaaa bb-", "-cccc"}},
    };
    for (const Case& c : cases) {
        FrameRecord& main = main_frame_record();
        set_room(main, c.room);
        // Discards what the frame already holds, so that lines_of sees this case's lines alone.
        take_bytes(main.command_buffer);
        feed(c.text);
        type_input(main);
        ASSERT_EQ(add(main, item_new_line), 0) << c.name;
        EXPECT_EQ(lines_of(take_bytes(main.command_buffer)), c.lines) << c.name;
        // Frees the stream for the next case's feed.
        stream_close();
    }
}

TEST_F(LineBreakTest, OutsideTheMainFrameNothingReachesIntoTheMargin) {
    // This frame's margins are 60 each, so a width of 950 + 120 leaves a room of 950. Nine
    // characters end at 900 and the tenth would end at 1000; the main frame accepts it in the same
    // room, this one does not.
    FrameRecord& note = open_frame(footnote_frame, 0, 0, 0, 950 + 120, 4000);
    take_bytes(note.command_buffer);
    feed("abcdefghijklmn");
    type_input(note);
    ASSERT_EQ(add(note, item_new_line), 0);
    EXPECT_EQ(lines_of(take_bytes(note.command_buffer)),
              (std::vector<std::string>{"abcdefghi", "jklmn"}));
}

TEST_F(LineBreakTest, ACarriedLineIsMeasuredByItsCommands) {
    // The font ids and the move hold 0x20 and 0x1B in their arguments: they are no blank
    // and no escape of the text.
    FrameRecord& main = main_frame_record();
    set_room(main, 1000);
    take_bytes(main.command_buffer);
    feed(std::string(30, 'z')); // the document input is not what a re-fed line measures
    put_bytes(layout_state().work.carry_over_buffer,
              cmd::text("aaaa bb") + cmd::font(0x120) + cmd::text("cc") + cmd::font(0x11B) +
                  cmd::text("dd") + cmd::move_x(0x11B) + cmd::text("e"));
    ASSERT_EQ(process_temporary_buffer(main), 0);
    ASSERT_EQ(add(main, item_new_line), 0);
    EXPECT_EQ(lines_of(take_bytes(main.command_buffer)),
              (std::vector<std::string>{"aaaa ", "bbccdde"}));
    // Had the measurement read the stream, the z characters would have counted as part of the
    // word. All 30 are still unread.
    EXPECT_EQ(rest(), std::string(30, 'z'));
}

TEST_F(LineBreakTest, ACarriedLinePassesTextEscapesAndEndsAtOtherCommands) {
    struct Case {
        const char* name;
        std::string carried;
        std::vector<std::string> lines;
    };
    // The literals are split behind \x1f because a hex escape takes in every hex digit that
    // follows, and c is one. In the last case the move ends the word at "bb", which fits at 700.
    // The characters behind it are not measured as a new word, so they fill the line up to ten and
    // just the last c wraps.
    const std::vector<Case> cases = {
        // 31 31 is a character: "bb", 31 and "ccc" make a word of 600 twips.
        {"31 31 is measured",
         cmd::text("aaaa bb\x1f"
                   "ccc"),
         {"aaaa ", "bb\x1f"
                   "ccc"}},
        {"colour, revision and attributes pass",
         cmd::text("aaaa bb") + cmd::colour(0x1B2020) + cmd::revision(1) +
             cmd::underline_on(1, 0x1B20) + cmd::text("cccc"),
         {"aaaa ", "bbcccc"}},
        {"a move ends the word",
         cmd::text("aaaa bb") + cmd::move_x(0) + cmd::text("cccc"),
         {"aaaa bbccc", "c"}},
    };
    for (const Case& c : cases) {
        FrameRecord& main = main_frame_record();
        set_room(main, 1000);
        take_bytes(main.command_buffer);
        // An empty input leaves the look-ahead nothing to find in the stream, so the carried bytes
        // alone decide the breaks.
        feed("");
        put_bytes(layout_state().work.carry_over_buffer, c.carried);
        ASSERT_EQ(process_temporary_buffer(main), 0) << c.name;
        ASSERT_EQ(add(main, item_new_line), 0) << c.name;
        EXPECT_EQ(lines_of(take_bytes(main.command_buffer)), c.lines) << c.name;
        stream_close();
    }
}

// A positioned frame anchored in the main frame, at page x and y.
class AroundFramesTest : public LineBreakTest {
  protected:
    FrameRecord& positioned(std::int32_t x, std::int32_t y, std::int32_t width,
                            std::int32_t height) {
        FrameRecord& main = main_frame_record();
        FrameRecord& apo = open_frame(APO_frame, 0, x, y, width, height);
        // Ties the frame to the main frame, whose text is the text that has to run around it.
        apo.parent_id = main.id;
        return apo;
    }
};

TEST_F(AroundFramesTest, TextJumpsAcrossAFrameInTheMiddle) {
    // Covers x 3000 to 5000 and y 600 to 1200, so the first line at y 720 runs into it.
    positioned(3000, 600, 2000, 600);
    FrameRecord& main = main_frame_record();
    feed("aaaa bbbb cccc dddd eeee ffff gggg hhhh");
    type_input(main);
    // The line has not been ended, so its bytes are still in the line buffer. They start at the
    // left boundary, 720.
    const std::vector<TextRun> runs = runs_of(line_bytes(), 720);
    ASSERT_FALSE(runs.empty());
    bool right_of_it = false;
    for (const TextRun& run : runs) {
        // A run may end exactly on the left edge but must start past the right one.
        EXPECT_TRUE(run.right <= 3000 || run.left > 5000) << run;
        right_of_it = right_of_it || run.left > 5000;
    }
    EXPECT_TRUE(right_of_it);
    // The word that met the frame's left edge went on just right of its right edge.
    EXPECT_EQ(runs, (std::vector<TextRun>{{720, 2720, "aaaa bbbb cccc dddd "},
                                          {5001, 6901, "eeee ffff gggg hhhh"}}));
    EXPECT_EQ(main.y, 720); // still the first line
}

TEST_F(AroundFramesTest, AFrameAcrossTheWholeWidthMovesTheLineBelowIt) {
    positioned(0, 600, 12240, 1000);
    FrameRecord& main = main_frame_record();
    feed("aaaa bbbb");
    type_input(main);
    ASSERT_EQ(add(main, item_new_line), 0);
    const std::string bytes = take_bytes(main.command_buffer);
    // No room is left on either side, so the line moves down from 720 by 881 to 1601, one twip
    // below the frame. Its own height of 200 then gives the 1801 checked below.
    EXPECT_NE(describe(bytes).find("move_y(881)"), std::string::npos) << describe(bytes);
    EXPECT_EQ(lines_of(bytes), (std::vector<std::string>{"aaaa bbbb"}));
    // The line's top just below the frame's bottom edge (1600).
    EXPECT_EQ(main.y, 1801);
}

TEST_F(AroundFramesTest, AFrameAtTheRightEdgeWrapsTheLineBesideIt) {
    // The frame reaches from y 600 to 1600, so both lines, at 720 and 920, lie beside it. Its left
    // edge at 2000 leaves 2000 - 720 = 1280 twips; "cccc" behind "aaaa bbbb " would need 1400.
    positioned(2000, 600, 10240, 1000);
    FrameRecord& main = main_frame_record();
    feed("aaaa bbbb cccc dddd");
    type_input(main);
    ASSERT_EQ(add(main, item_new_line), 0);
    // 1280 twips beside the frame: one word and a blank, or two words, a line.
    EXPECT_EQ(lines_of(take_bytes(main.command_buffer)),
              (std::vector<std::string>{"aaaa bbbb ", "cccc dddd"}));
}

} // namespace
