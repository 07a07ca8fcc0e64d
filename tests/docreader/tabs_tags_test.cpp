// Tab, alignment and ruler tags: the next line's tab table from rulers and tab bitmaps, the
// tab items of TAB, CTB, DTB, AFR and CTX, and the alignments of runs and paragraphs.
#include <string>
#include <vector>

#include "tests/docreader/docreader_fixture.h"
#include "tests/support/item_observer.h"
#include "tests/support/tag_stream.h"

namespace {

using namespace tagstream;
using layouttest::ItemTrace;
using layouttest::TracedItem;

// A tag from a list of parameters built at run time.
std::string tag_of(std::string_view name, const std::vector<std::string>& parameters) {
    // A tag is esc, gs, the name, the parameters with us between them, and rs. Nothing divides the
    // name from the first parameter, so tag_of("RUL", {"1", "45"}) gives RUL1, us, 45 between gs
    // and rs. No us follows the last parameter, and an empty list leaves the bare name.
    std::string bytes{esc, gs};
    bytes += name;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        bytes += i == 0 ? "" : std::string(1, us);
        bytes += parameters[i];
    }
    return bytes + rs;
}

// Takes its left side by value, so the appended result is a new list and the operand stays as it
// was. Both sides must already be vectors, which is why the cases spell out
// std::vector<std::string>{...} around a braced list.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// n must not be negative: the cast to size_t would turn it into an enormous length.
std::vector<std::string> times(int n, const std::string& parameter) {
    return std::vector<std::string>(static_cast<std::size_t>(n), parameter);
}

// A tab bitmap: the first bitmap bytes, the rest of the 32 as 0.
std::vector<std::string> bitmap(const std::vector<std::string>& first) {
    // Takes at most 32 bytes; more would make the padding count negative. The padding matters
    // because parameters count by place: what is appended to a bitmap starts at the 33rd
    // parameter, where NTB takes its type bytes.
    return first + times(32 - static_cast<int>(first.size()), "0");
}

// An expected or actual tab stop in a form that gtest can compare and print.
struct Stop {
    std::int32_t position;
    char type;
    bool operator==(const Stop&) const = default;
};

// Lets a failed comparison print stops as 1440L or 4320R. It must stay in the namespace of Stop,
// where gtest finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Stop& stop) {
    return out << stop.position << stop.type;
}

class TabTagsTest : public doctest::ReaderTest {
  protected:
    // Processes the document; the frame is left as the document left it.
    void process(const std::string& input, int exact_tabs = 0) {
        // The flag is written on every call, so a case with 0 also undoes the 1 of the case before
        // it, and it has to be in place before the tags are processed. A failed ASSERT here leaves
        // only this helper; the calling test goes on.
        feed(input);
        doc_reader_state().exact_tab_positions = exact_tabs;
        ASSERT_EQ(vantrel_begin_processing(), 0);
    }
    // Copies just the first count entries, so whatever lies in the table's arrays behind them has
    // no part in the comparison.
    static std::vector<Stop> stops_of(const TabTable& table) {
        std::vector<Stop> stops;
        for (int i = 0; i < table.count; ++i) {
            const auto at = static_cast<std::size_t>(i);
            stops.push_back({table.position[at], table.type[at]});
        }
        return stops;
    }
};

TEST_F(TabTagsTest, RulersAndBitmapsMakeTheNextLinesTabTable) {
    struct Case {
        const char* name;
        std::string input;
        // Goes to exact_tab_positions. With 1, an NTB that carries a count and positions uses
        // these in place of its bitmap columns; without a count the columns still stand.
        int exact_tabs;
        int relative;
        std::vector<Stop> stops;
    };
    // Positions 100 to 4500 with no letters behind them, so the stops come out as left stops. The
    // table takes 40, which makes 4000 the last one kept.
    std::vector<std::string> forty_five;
    for (int i = 1; i <= 45; ++i) {
        forty_five.push_back(std::to_string(100 * i));
    }
    std::vector<Stop> first_forty;
    for (int i = 1; i <= 40; ++i) {
        first_forty.push_back({100 * i, 'L'});
    }
    // Bitmap parameters are hexadecimal, the top bit is the leftmost column and a column is 144
    // units wide: 81 sets columns 0 and 7, giving 0 and 7 * 144 = 1008. Type nibbles go to the
    // stops in order, not to the columns: E0 sets columns 0, 1 and 2, and types 18 20 give them 1
    // (C), 8 (V, removed) and 2 (R), leaving 0C and 288R. In STB the bitmap follows 20 other
    // parameters, so 40 there is column 1, at 144.
    const std::vector<Case> cases = {
        {"a V stop is removed",
         tag("RUL", {"1", "3", "1440", "2880", "4320", "L", "V", "R", "", "", ""}),
         0,
         0,
         {{1440, 'L'}, {4320, 'R'}}},
        {"two adjacent V stops are both removed",
         tag("RUL", {"1", "4", "1440", "2880", "3600", "4320", "L", "V", "V", "R"}, final_us),
         0,
         0,
         {{1440, 'L'}, {4320, 'R'}}},
        {"N and an empty letter are left stops; a first parameter of 0 is relative",
         tag("RUL", {"0", "3", "720", "1440", "2160", "N", "", "C"}, final_us),
         0,
         1,
         {{720, 'L'}, {1440, 'L'}, {2160, 'C'}}},
        {"letters end at a missing one",
         tag("RUL", {"1", "2", "720", "1440", "D", "C"}),
         0,
         0,
         {{720, 'D'}, {1440, 'L'}}},
        {"45 stops keep the first 40",
         tag_of("RUL", std::vector<std::string>{"1", "45"} + forty_five), 0, 0, first_forty},
        {"a huge count ends at the first missing position",
         tag("RUL", {"1", "2147483647", "720", "1440"}),
         0,
         0,
         {{720, 'L'}, {1440, 'L'}}},
        {"an NTB right after a ruler is ignored",
         tag("RUL", {"1", "1", "1000", "R"}, final_us) + tag("NTB", {"FF"}),
         0,
         0,
         {{1000, 'R'}}},
        {"bitmap 0x81: columns 0 and 7", tag("NTB", {"81"}), 0, 0, {{0, 'N'}, {1008, 'N'}}},
        {"exact positions on, but no count: columns",
         tag("NTB", {"81"}),
         1,
         0,
         {{0, 'N'}, {1008, 'N'}}},
        {"second bitmap byte, types by nibbles",
         tag_of("NTB", bitmap({"0", "C0"}) + std::vector<std::string>{"23"}),
         0,
         0,
         {{1152, 'R'}, {1296, 'D'}}},
        {"a V type is removed",
         tag_of("NTB", bitmap({"E0"}) + std::vector<std::string>{"18", "20"}),
         0,
         0,
         {{0, 'C'}, {288, 'R'}}},
        {"TBT makes decimal stops",
         tag("NTB", {"81"}) + tag("TBT", {"2", "0", "10"}),
         0,
         0,
         {{0, 'N'}, {1008, 'D'}}},
        {"STB starts the list afresh",
         tag("NTB", {"81"}) + tag_of("STB", times(20, "0") + std::vector<std::string>{"40"}),
         0,
         0,
         {{144, 'N'}}},
        {"exact positions replace the columns",
         tag_of("NTB", bitmap({"81"}) + times(20, "0") + times(40, "0") +
                           std::vector<std::string>{"3", "500", "1500", "2500"}),
         1,
         0,
         {{500, 'N'}, {1500, 'N'}, {2500, 'N'}}},
        {"a missing exact position cuts the list",
         tag_of("NTB", bitmap({"E0"}) + times(20, "0") + times(40, "0") +
                           std::vector<std::string>{"3", "500"}),
         1,
         0,
         {{500, 'N'}}},
        {"without an exact count the columns stay",
         tag_of("NTB", bitmap({"81"}) + times(20, "0") + times(40, "0")),
         1,
         0,
         {{0, 'N'}, {1008, 'N'}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The character after the tags shows that text on the current line does not use up the
        // table meant for the next one.
        process(c.input + "x", c.exact_tabs);
        const FrameRecord& main = main_frame_record();
        EXPECT_EQ(main.next_tabs.relative, c.relative);
        EXPECT_EQ(stops_of(main.next_tabs), c.stops);
        stream_close();
    }
}

TEST_F(TabTagsTest, TabTagsInsertTabItems) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<TracedItem> items;
    };
    // A tab item's value holds the type letter above the low byte and the column in it: tab('R',
    // 60) is 82 * 256 + 60 = 21052. This is why columns stop at 255; 300 would carry into the
    // letter and read as 'S' with column 44.
    const auto tab = [](int type, int column) {
        return TracedItem{main_frame, item_tab, (type << 8) | column};
    };
    const TracedItem x{main_frame, item_character, 'x'};
    // The first AFR parameter is a decimal character code, 46 for the full stop and 44 for the
    // comma, unlike the hexadecimal bitmaps of NTB.
    const std::vector<Case> cases = {
        {"TAB 1 inserts nothing", tag("TAB", {"1"}) + "x", {x}},
        {"TAB 0: a tab to the next stop", tag("TAB", {"0"}) + "x", {tab('L', 0), x}},
        {"TAB without a parameter", tag("TAB") + "x", {tab('L', 0), x}},
        {"CTB", tag("CTB") + "x", {tab('C', 0), x}},
        {"DTB", tag("DTB") + "x", {tab('D', 0), x}},
        {"AFR with a full stop: a right tab at the column",
         tag("AFR", {"46", "60"}) + "x",
         {tab('R', 60), x}},
        {"AFR with a comma", tag("AFR", {"44", "12"}) + "x", {tab('R', 12), x}},
        {"AFR's column is at most 255", tag("AFR", {"46", "300"}) + "x", {tab('R', 255), x}},
        {"CTX 1: a centred tab at the column", tag("CTX", {"1", "40"}) + "x", {tab('C', 40), x}},
        {"CTX's column is at most 255", tag("CTX", {"1", "1000"}) + "x", {tab('C', 255), x}},
        {"AFR 0: no tab", tag("AFR", {"0", "0"}) + "x", {x}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        feed(c.input);
        // Made anew for each case and before processing starts, so it gathers the items of this
        // document alone.
        ItemTrace trace;
        ASSERT_EQ(vantrel_begin_processing(), 0);
        std::vector<TracedItem> tabs_and_text;
        // Drops other kinds of item, which these cases do not describe, but keeps the order of
        // tabs and text, so a tab after the x would fail.
        for (const TracedItem& item : trace.items) {
            if (item.item == item_tab || item.item == item_character) {
                tabs_and_text.push_back(item);
            }
        }
        EXPECT_EQ(tabs_and_text, c.items);
        stream_close();
    }
}

TEST_F(TabTagsTest, RunsAndParagraphsAreAligned) {
    struct Case {
        const char* name;
        std::string input;
        int column_mode;
        // Expected values after the last step: 1 is centred and 2 flush right, and BRJ gives 3. A
        // mode other than 0 sends the alignment of BCA and BRJ to the cell instead of the next
        // paragraph.
        int line_alignment, next_line_alignment, paragraph, cell;
        int right_pending, centre_pending;
    };
    const std::vector<Case> cases = {
        {"AFR 0 makes the text up to EAT flush right", tag("AFR", {"0", "0"}) + "ab" + tag("EAT"),
         0, 2, 0, 0, 0, 0, 0},
        {"AFR with a full stop: EAT changes no alignment",
         tag("AFR", {"46", "60"}) + "ab" + tag("EAT"), 0, 0, 0, 0, 0, 0, 0},
        {"until EAT the right tab is pending", tag("AFR", {"46", "60"}) + "ab", 0, 0, 0, 0, 0, 1,
         0},
        {"a flush-right run's line takes it at its start, EAT keeps it",
         tag("AFR", {"65", "0"}) + "ab", 0, 2, 2, 0, 0, 0, 0},
        {"CTX 2 centres the text up to ECT", tag("CTX", {"2", "0"}) + "ab" + tag("ECT"), 0, 1, 0, 0,
         0, 0, 0},
        {"CTX 1: ECT changes no alignment", tag("CTX", {"1", "40"}) + "ab" + tag("ECT"), 0, 0, 0, 0,
         0, 0, 0},
        {"BCA: the next paragraph centred", tag("BCA") + "ab", 0, 0, 0, 1, 0, 0, 0},
        {"BRA", tag("BRA"), 0, 0, 0, 2, 0, 0, 0},
        {"BRJ", tag("BRJ"), 0, 0, 0, 3, 0, 0, 0},
        {"ERJ", tag("BRJ") + tag("ERJ"), 0, 0, 0, 0, 0, 0, 0},
        {"BCA in table mode centres the cell", tag("BCA"), 2, 0, 0, 0, 1, 0, 0},
        {"BRJ in column mode", tag("BRJ"), 1, 0, 0, 0, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        feed(c.input);
        // Opens the document and steps through it by hand, because column_mode has to be set after
        // opening and before the first tag is read.
        reset_reader_state();
        ASSERT_EQ(vantrel_open_document(), 0);
        FrameRecord& main = main_frame_record();
        set_reader_current_frame(main);
        main.column_mode = c.column_mode;
        main.columns_in_use = 1;
        // 255 marks the end of the document and 0 asks for another step; any other result ends the
        // test.
        for (int step = process_ICF(); step != 255; step = process_ICF()) {
            ASSERT_EQ(step, 0);
        }
        EXPECT_EQ(main.line_alignment, c.line_alignment);
        EXPECT_EQ(main.next_line_alignment, c.next_line_alignment);
        EXPECT_EQ(main.next_paragraph_alignment, c.paragraph);
        EXPECT_EQ(main.cell_alignment, c.cell);
        EXPECT_EQ(doc_reader_state().flush_right_tab_pending, c.right_pending);
        EXPECT_EQ(doc_reader_state().centre_tab_pending, c.centre_pending);
        // The record is shared, so the mode set by hand is taken back before the next case.
        main.column_mode = 0;
        stream_close();
    }
}

} // namespace
