// Columns and table rows: newspaper columns, cells with spans, rows running over pages, and
// the rules of a row, as the device draws them and as the frame's buffer holds them.
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/layout_fixture.h"

namespace layouttest {
void PrintTo(const RecordingDevice::TextAt& t, std::ostream* out) {
    *out << "(" << t.x << "," << t.y << " " << t.text << ")";
}
void PrintTo(const RecordingDevice::RuleAt& r, std::ostream* out) {
    *out << (r.vertical ? "down" : "across") << "(" << r.x << "," << r.y << " " << r.length
         << " type " << r.type << ")";
}
} // namespace layouttest

namespace {

using layouttest::LayoutTest;
using layouttest::RecordingDevice;
using Text = RecordingDevice::TextAt;
using Rule = RecordingDevice::RuleAt;

struct Column {
    std::int32_t left = 0, right = 0;
    int border = 0;
};

struct Page {
    std::vector<Text> texts;
    std::vector<Rule> rules;
    bool operator==(const Page&) const = default;
};
void PrintTo(const Page& page, std::ostream* out) {
    *out << "texts " << testing::PrintToString(page.texts) << " rules "
         << testing::PrintToString(page.rules);
}

class ColumnsTest : public LayoutTest {
  protected:
    ColumnsTest() { open_document(); }

    // Four lines fit a page: baselines 920, 1170, 1420 and 1670; the bottom boundary is 1720.
    FrameRecord& small_main() {
        FrameRecord& main = main_frame_record();
        main.height = main.default_height = 2440;
        return main;
    }
    // What the column tags leave when column mode begins.
    static void begin_columns(FrameRecord& frame, int mode, const std::vector<Column>& columns) {
        frame.pending_column_mode = frame.column_mode = mode;
        frame.columns_defined = frame.columns_in_use = static_cast<int>(columns.size());
        frame.first_column = frame.current_column = 1;
        frame.cell_span = 1;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            ColumnEntry& column = frame_column(frame, static_cast<int>(i) + 1);
            column.left_x = columns[i].left;
            column.right_x = columns[i].right;
            column.border_word = columns[i].border;
            column.deepest_y = column.page_index = -1;
            column.rows_covered = 1;
            column.span = 1;
        }
        frame.row_top_y = frame.deepest_y = frame.y;
        frame.last_page_index = 0;
    }
    int add(FrameRecord& frame, int item, std::int32_t value = 0) {
        return vantrel_add_to_document(frame, item, &value);
    }
    void line(FrameRecord& frame, std::string_view text) {
        for (unsigned char c : text) {
            ASSERT_EQ(add(frame, item_character, c), 0);
        }
        ASSERT_EQ(add(frame, item_new_line), 0);
    }
    // A hard column or cell break, as the break tag makes it.
    void hard_break(FrameRecord& frame) {
        if (line_holds_content(frame)) {
            ASSERT_EQ(add(frame, item_new_line), 0);
        }
        ASSERT_EQ(vantrel_hit_frame_bottom(frame, reason_hard_break), 0);
    }
    void finish() {
        ASSERT_EQ(vantrel_hit_frame_bottom(main_frame_record(), reason_forced_end), 0);
        ASSERT_EQ(vantrel_close_page(true), 0);
    }
    // Text and rules of each page.
    std::vector<Page> pages() const {
        std::vector<Page> out;
        std::size_t text = 0, rule = 0;
        for (const std::string& call : device.log) {
            if (call.rfind("begin_page", 0) == 0) {
                out.emplace_back();
            } else if (call.rfind("show_text(", 0) == 0) {
                out.back().texts.push_back(device.texts.at(text++));
            } else if (call.rfind("horizontal_rule(", 0) == 0 ||
                       call.rfind("vertical_rule(", 0) == 0) {
                out.back().rules.push_back(device.rules.at(rule++));
            }
        }
        return out;
    }
};

Rule down(std::int32_t x, std::int32_t y, std::int32_t length, int type = 1) {
    return {true, x, y, length, type};
}
Rule across(std::int32_t x, std::int32_t y, std::int32_t length, int type = 1) {
    return {false, x, y, length, type};
}

TEST_F(ColumnsTest, TextRunsDownOneNewspaperColumnAndOnIntoTheNext) {
    FrameRecord& main = small_main();
    // A rule between the columns, as the column definition draws it.
    begin_columns(main, 1, {{720, 4320, 0}, {4752, 8928, 0x0100}});
    line(main, "a1");
    line(main, "a2");
    hard_break(main);
    for (const char* text : {"b1", "b2", "b3", "b4", "b5"}) {
        line(main, text);
    }
    ASSERT_EQ(end_column_mode(main), 0);
    line(main, "after");
    finish();
    const std::vector<Page> expected = {
        {{{720, 920, "a1"},
          {720, 1170, "a2"},
          {4752, 920, "b1"},
          {4752, 1170, "b2"},
          {4752, 1420, "b3"},
          {4752, 1670, "b4"}},
         {down(4536, 720, 1000)}},
        // The full second column ended the page; the columns' end moves below the deepest
        // line (the device gives no font, too, a depth of 50), back at the frame's margin.
        {{{720, 920, "b5"}, {720, 1220, "after"}}, {down(4536, 720, 250)}},
    };
    EXPECT_EQ(pages(), expected);
}

TEST_F(ColumnsTest, ACellSpanningThreeColumnsIgnoresTheNextTwoBreaks) {
    FrameRecord& main = small_main();
    begin_columns(main, 3, {{0, 2880}, {2880, 5760}, {5760, 8640}, {8640, 11520}});
    main.cell_span = 3;
    line(main, "wide");
    hard_break(main);
    EXPECT_EQ(main.current_column, 4);
    hard_break(main);
    hard_break(main);
    EXPECT_EQ(main.current_column, 4);
    main.cell_span = 1;
    line(main, "d");
    hard_break(main);
    EXPECT_EQ(main.current_column, 1) << "the row ended";
    main.x = vantrel_left_boundary(main); // as the next cell's tag sets it
    line(main, "next");
    finish();
    ASSERT_EQ(pages().size(), 1u);
    EXPECT_EQ(pages()[0].texts,
              (std::vector<Text>{{0, 920, "wide"}, {8640, 920, "d"}, {0, 1170, "next"}}));
}

TEST_F(ColumnsTest, TableRowsWithoutFrameMarginsStartAtTheFrameEdge) {
    struct Case {
        int mode;
        std::int32_t x;
    };
    for (const Case c : {Case{2, 720}, Case{3, 0}}) {
        SCOPED_TRACE(c.mode);
        device.texts.clear();
        FrameRecord& main = small_main();
        begin_columns(main, c.mode, {{0, 5760}, {5760, 11520}});
        line(main, "cell");
        hard_break(main);
        hard_break(main);
        ASSERT_EQ(end_column_mode(main), 0);
        ASSERT_EQ(vantrel_close_page(false), 0);
        ASSERT_FALSE(device.texts.empty());
        EXPECT_EQ(device.texts[0], (Text{c.x, 920, "cell"}));
    }
}

TEST_F(ColumnsTest, ARowWhoseFirstCellRunsOneAndAHalfPages) {
    FrameRecord& main = small_main();
    begin_columns(main, 2, {{720, 5760, 0x1111}, {5760, 11520, 0x1011}});
    for (const char* text : {"a1", "a2", "a3", "a4", "a5", "a6"}) {
        line(main, text);
    }
    hard_break(main);
    line(main, "b1");
    hard_break(main);
    ASSERT_EQ(end_column_mode(main), 0);
    line(main, "after");
    finish();
    // Page 1 holds the row's first part: its top rule and the sides down to the page's
    // bottom boundary; page 2 its last part: the sides from the top and the bottom rule.
    const std::vector<Page> expected = {
        {{{720, 920, "a1"},
          {720, 1170, "a2"},
          {720, 1420, "a3"},
          {720, 1670, "a4"},
          {5760, 920, "b1"}},
         {across(690, 720, 10860), down(690, 720, 1000), down(5760, 720, 1000),
          down(11550, 720, 1000)}},
        {{{720, 920, "a5"}, {720, 1170, "a6"}, {720, 1470, "after"}},
         {down(690, 720, 500), down(5760, 720, 500), down(11550, 720, 500),
          across(690, 1220, 10860)}},
    };
    EXPECT_EQ(pages(), expected);
}

TEST_F(ColumnsTest, NeighbouringCellsOfOneLineTypeShareARule) {
    FrameRecord& main = main_frame_record();
    begin_columns(main, 2, {{1000, 2000, 0x1010}, {2000, 3000, 0x1020}, {3000, 4000, 0x2020}});
    main.current_column = 3;
    main.row_top_y = 1000;
    main.deepest_y = main.y = 1500;
    const int buffer = main.command_buffer;
    layouttest::take_bytes(buffer);
    ASSERT_EQ(draw_lines_in_table(main, rules_whole_row), 0);
    // Top: one rule over the first two cells, one over the third. Bottom: the first cell
    // alone, its boundary with the second 15 twips left of the top rules' one.
    EXPECT_EQ(layouttest::describe(layouttest::take_bytes(buffer)),
              "line_x(2970) line_advance(0) new_line move_y(-500) "
              "move_x(-2000) horizontal_rule(1,2030) move_x(2030) horizontal_rule(2,1030) "
              "move_y(500) "
              "move_x(-2030) horizontal_rule(1,1015) move_x(1015) horizontal_rule(2,2045) "
              "move_x(1015)");
    EXPECT_EQ(main.y, 1500);
}

TEST_F(ColumnsTest, SpansAndColumnsBeyondTheTableStayInsideIt) {
    FrameRecord& main = small_main();
    std::vector<Column> columns;
    for (int i = 0; i < kMaxColumns; ++i) {
        columns.push_back({720 + 250 * i, 720 + 250 * (i + 1), 0x1111});
    }
    begin_columns(main, 3, columns);
    main.columns_defined = 45; // five cells beyond the 40th
    main.cell_span = 1000;
    line(main, "x");
    for (int i = 0; i < 60; ++i) {
        hard_break(main);
        EXPECT_LE(main.current_column, kMaxColumns + 1);
    }
    main.current_column = 45;
    main.cell_span = 1000;
    hard_break(main);
    EXPECT_EQ(main.current_column, 1) << "the cell beyond the 40th ended the row";
    ASSERT_EQ(end_column_mode(main), 0);
    finish();
}

} // namespace
