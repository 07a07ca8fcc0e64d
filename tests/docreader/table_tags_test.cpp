// Column and table tags through the reader: column definitions, column mode in the main
// frame and in a narrower header, cell borders of rows and merged cells, covered cells, and
// values from the document that lie outside the table.
#include <string>
#include <utility>
#include <vector>

#include "tests/docreader/docreader_fixture.h"
#include "tests/support/item_observer.h"
#include "tests/support/tag_stream.h"

namespace {

using namespace tagstream;
using layouttest::ItemTrace;
using Columns = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Starts each test with an open document and the main frame current. A test passes tags to read()
// and then inspects the frame record that the reader changed, through columns_of() and
// borders_of() or directly. The record is shared by all reads of one test, so a later stream
// starts from what an earlier one left.
class TableTagsTest : public doctest::ReaderTest {
  protected:
    TableTagsTest() {
        // State from an earlier test is cleared before the document is opened. The main frame is
        // made current last, so that the tags read next apply to it.
        reset_reader_state();
        EXPECT_EQ(vantrel_open_document(), 0);
        set_reader_current_frame(main_frame_record());
    }
    // Reads the stream to its end: 0, or the first negative step.
    int read(const std::string& input) {
        feed(input);
        // One step at a time until 255, which marks the end of the input. The stream is closed on
        // both ways out, because a test may feed another one afterwards, also after an error.
        for (int step = process_ICF(); step != 255; step = process_ICF()) {
            if (step < 0) {
                stream_close();
                return step;
            }
        }
        stream_close();
        return 0;
    }
    // Columns are numbered from 1, so column i lands at index i - 1 of the result.
    static Columns columns_of(const FrameRecord& frame, int n) {
        Columns out;
        for (int i = 1; i <= n; ++i) {
            out.emplace_back(frame_column(frame, i).left_x, frame_column(frame, i).right_x);
        }
        return out;
    }
    // The raw border words of columns 1 to n, four hexadecimal digits each. The row and cell test
    // below shows what each digit stands for.
    static std::vector<int> borders_of(const FrameRecord& frame, int n) {
        std::vector<int> out;
        for (int i = 1; i <= n; ++i) {
            out.push_back(frame_column(frame, i).border_word);
        }
        return out;
    }
};

// Two columns in column units of 144 twips: 1 to 30 gives 144 to 4320, and 33 to 62 gives 4752 to
// 8928.
const std::string two_columns = tag("CDS", {"0", "2", "1", "30", "2", "33", "62", "0"});

TEST_F(TableTagsTest, ColumnDefinitionsAreRecordedForTheNextColumnMode) {
    struct Case {
        const char* what;
        std::string input;
        int result;
        // The mode a later begin tag would start. The definition alone stores it and leaves
        // column_mode at 0.
        int pending_mode;
        // Its length also sets how many columns are compared, so a case lists just the ones it
        // makes a claim about.
        Columns columns;
        std::vector<int> borders; // of columns 1 to 3
    };
    // The cases run one after another on the same frame, so each definition must also replace what
    // the previous one left: the rules of the third case have to be gone in the fourth. In the
    // list that ends early the first pair is complete and becomes 1000 to 4000, while the second
    // lacks its right edge and keeps 4752 to 8928 from the column units.
    const std::vector<Case> cases = {
        {"columns in column units", two_columns, 0, 1, {{144, 4320}, {4752, 8928}}, {0, 0, 0}},
        {"a list in twips replaces them",
         tag("CDS",
             {"0", "2", "1", "30", "2", "33", "62", "0", "1000", "4000", "0", "5000", "9000", "0"}),
         0,
         1,
         {{1000, 4000}, {5000, 9000}},
         {0, 0, 0}},
        {"a rule before every column but the first",
         tag("CDS", {"10", "2", "1", "30", "2", "33", "62", "0"}),
         0,
         1,
         {{144, 4320}, {4752, 8928}},
         {0, 0x0100, 0x0100}},
        {"table rows", tag("CDS", {"2", "1", "1", "30", "0"}), 0, 2, {{144, 4320}}, {0, 0, 0}},
        {"table rows without frame margins",
         tag("CDS", {"28", "1", "0", "30", "0"}),
         0,
         3,
         {{0, 4320}},
         {0, 0, 0}},
        {"a twips list that ends early ends processing",
         tag("CDS", {"0", "2", "1", "30", "2", "33", "62", "0", "1000", "4000", "0", "5000"}),
         -1,
         1,
         {{1000, 4000}, {4752, 8928}},
         {0, 0, 0}},
        {"a count far beyond the columns given stops at their end",
         tag("CDS", {"0", "2147483647", "1", "30", "2"}),
         0,
         1,
         {{144, 4320}},
         {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameRecord& main = main_frame_record();
        EXPECT_EQ(read(c.input), c.result);
        EXPECT_EQ(main.pending_column_mode, c.pending_mode);
        EXPECT_EQ(main.column_mode, 0) << "only a begin tag starts column mode";
        EXPECT_EQ(columns_of(main, static_cast<int>(c.columns.size())), c.columns);
        EXPECT_EQ(borders_of(main, 3), c.borders);
    }
    EXPECT_EQ(main_frame_record().table_alignment, 1);
}

TEST_F(TableTagsTest, ColumnModeBeginsOnlyWithColumnsDefined) {
    // The trace has to exist before the stream is read, to record the items as they are produced.
    ItemTrace trace;
    // With no definition before it the begin tag has no effect, and the letter is set as ordinary
    // text.
    EXPECT_EQ(read(tag("BCM") + "a"), 0);
    EXPECT_EQ(main_frame_record().column_mode, 0);
    EXPECT_EQ(trace.text(), "a");
}

TEST_F(TableTagsTest, ColumnModeAfterTextEndsTheLineAndMovesBelowIt) {
    ItemTrace trace;
    EXPECT_EQ(read("abc" + two_columns + tag("BCM")), 0);
    const FrameRecord& main = main_frame_record();
    EXPECT_EQ(main.column_mode, 1);
    EXPECT_EQ(main.current_column, 1);
    EXPECT_EQ(main.columns_in_use, 2);
    // The recording device's fonts reach 50 twips below the baseline.
    ASSERT_GE(trace.items.size(), 5u);
    // Items 0 to 2 are the letters a, b and c; the line end and the downward move must follow them
    // in this order.
    EXPECT_EQ(trace.items[3], (layouttest::TracedItem{main_frame, item_new_line, 0}));
    EXPECT_EQ(trace.items[4], (layouttest::TracedItem{main_frame, item_move_y, 50}));
    // The first row begins where the move ended, below the descenders of the text above.
    EXPECT_EQ(main.row_top_y, main.y);
    EXPECT_EQ(main.y, 720 + 200 + 50);
    // In the main frame the columns keep their values, unlike in the narrower header of the next
    // test.
    EXPECT_EQ(columns_of(main, 2), (Columns{{144, 4320}, {4752, 8928}})) << "used as given";
}

TEST_F(TableTagsTest, ColumnsAreFittedIntoANarrowerHeader) {
    // A header from 1440 to 2880 twips; columns 0-1440 and 1440-2880 are moved onto its left
    // edge and then scaled to its width.
    EXPECT_EQ(read(tag("HF2", {"0", "0", "10", "20", "1"}) +
                   tag("CDS", {"0", "2", "0", "10", "0", "10", "20", "0", "0", "1440", "0", "1440",
                               "2880", "0"}) +
                   tag("BCM")),
              0);
    // The header tag makes its frame current, and the column tags after it apply there and not to
    // the main frame.
    const FrameRecord& header = reader_current_frame();
    ASSERT_EQ(header.kind, header_frame);
    EXPECT_EQ(header.column_mode, 1);
    // Moved by 1440 the columns span 1440 to 4320, which is 2880 wide. The header has 1440, so
    // distances from the left edge are halved: 2880 becomes 2160 and 4320 becomes 2880.
    EXPECT_EQ(columns_of(header, 2), (Columns{{1440, 2160}, {2160, 2880}}));
}

// The digits of a border word are, from the left, the top, left, bottom and right line. In the
// first case 1111 keeps its right line, so the next cell drops its left one and becomes 1011.
TEST_F(TableTagsTest, RowsAndCellsSetTheBordersOfTheirCells) {
    const std::string table =
        tag("CDS", {"8", "3", "1", "10", "0", "10", "20", "0", "20", "30", "0"}) + tag("BCM");
    struct Case {
        const char* what;
        std::string input;
        std::vector<int> borders;
    };
    // In the two-column span the line between the columns disappears: column 1 goes from 1111 to
    // 1110 and column 2 has no left line. In the three-column span the top and bottom of the first
    // cell are carried across, and the 3 given for the last column stays as the right edge, hence
    // 1013. In the last case the second of three rows is reached, so the bottom digit is cleared
    // and 1101 remains.
    const std::vector<Case> cases = {
        {"a right line suppresses the next cell's left line",
         tag("BRO", {"3", "0", "0", "1111", "1111", "2222", "0"}),
         {0x1111, 0x1011, 0x2022}},
        {"each nibble taken as given",
         tag("BRO", {"3", "0", "0", "1000", "0100", "0010", "0"}),
         {0x1000, 0x0100, 0x0010}},
        {"a cell spanning two columns",
         tag("BRO", {"3", "0", "0", "1111", "1111", "0", "0"}) +
             tag("BCO", {"1", "2", "1", "0", "0"}),
         {0x1110, 0x1011, 0}},
        {"a spanning cell whose own right line is none takes the last column's",
         tag("BRO", {"3", "0", "0", "1110", "0", "0003", "0"}) +
             tag("BCO", {"1", "3", "1", "0", "0"}),
         {0x1110, 0x1010, 0x1013}},
        {"a cell continued from above keeps no bottom line while rows remain",
         tag("BRO", {"1", "0", "0", "1111", "0"}) + tag("BCO", {"1", "1", "3", "0", "0"}) +
             tag("HCB") + tag("BRO", {"1", "0", "0", "0", "0"}) +
             tag("BCO", {"1", "1", "3", "1", "0"}),
         {0x1101, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read(table + c.input), 0);
        EXPECT_EQ(borders_of(main_frame_record(), 3), c.borders);
        // Leaves column mode after the borders were read, so that the table in front of the next
        // case begins afresh.
        EXPECT_EQ(read(tag("ECM")), 0);
    }
}

TEST_F(TableTagsTest, CellsCoveredByASpanAreSkippedToTheirBreak) {
    ItemTrace trace;
    // The first cell spans all three columns, so cells 2 and 3 of that row are covered. Their text
    // is dropped up to each cell's break, also with a style tag in between. The new row ends the
    // cover, and its first cell prints again.
    EXPECT_EQ(read(tag("CDS", {"8", "3", "1", "10", "0", "10", "20", "0", "20", "30", "0"}) +
                   tag("BCM") + tag("BRO", {"3", "0", "0", "1111", "1111", "1111", "0"}) +
                   tag("BCO", {"1", "3", "1", "0", "0"}) + "wide" + tag("HCB") +
                   tag("BCO", {"2", "1", "1", "0", "0"}) + "hidden" + tag("HCB") +
                   tag("BCO", {"3", "1", "1", "0", "0"}) + "gone" + tag("BBT") + tag("HCB") +
                   tag("BRO", {"3", "0", "0", "0", "0", "0", "0"}) +
                   tag("BCO", {"1", "1", "1", "0", "0"}) + "next" + tag("HCB") + tag("ECM") +
                   "after"),
              0);
    EXPECT_EQ(trace.text(), "widenextafter");
    EXPECT_EQ(main_frame_record().column_mode, 0);
}

TEST_F(TableTagsTest, CellValuesOutsideTheTableStayInsideIt) {
    const std::string table = tag("CDS", {"8", "2", "1", "10", "0", "10", "20", "0"}) + tag("BCM") +
                              tag("BRO", {"2", "0", "0", "1111", "1111", "0"});
    // Spans of 1000 and 0 lie above and below what a table can hold. The columns add zero, numbers
    // beyond the two defined and the largest int, where adding a span would overflow.
    for (const char* cell : {"1000", "0"}) {
        for (const char* column : {"0", "99", "45", "2147483647"}) {
            SCOPED_TRACE(std::string("span ") + cell + " column " + column);
            // The second cell is given as a continuation from above, and one more break follows
            // than there are cells. Reading must still reach the end without an error.
            EXPECT_EQ(read(table + tag("BCO", {column, cell, "300", "0", "0"}) + "x" + tag("HCB") +
                           tag("BCO", {column, cell, "1", "1", "0"}) + "y" + tag("HCB") +
                           tag("HCB") + tag("ECM")),
                      0);
            const FrameRecord& main = main_frame_record();
            EXPECT_EQ(main.column_mode, 0);
            // Whatever the document asked for, the stored span is at least one column and no more
            // than the record has room for.
            EXPECT_GE(main.cell_span, 1);
            EXPECT_LE(main.cell_span, kMaxColumns);
        }
    }
    // Reversed columns in a header leave nothing to scale.
    EXPECT_EQ(read(tag("HF2", {"0", "0", "10", "20", "1"}) +
                   tag("CDS", {"0", "2", "0", "10", "0", "10", "20", "0", "9000", "100", "0", "50",
                               "10", "0"}) +
                   tag("BCM") + "z" + tag("ECM") + tag("HFX", {"0", "4", "0", "0"})),
              0);
}

} // namespace
