// Line ends, source format, line spacing, margins and the page size.
#include <string>
#include <vector>

#include "tests/docreader/tag_run.h"

namespace {

using namespace tagstream;
using doctest::FrameStep;
using doctest::TagCase;

// Runs short inputs through the reader and compares the items written to the main frame with an
// expected list, such as text, line ends and margin changes. A case may prepare the frame
// beforehand and check its fields afterwards. Effects that the items don't show, such as page
// sizes, page counts and dropped blanks, are read from the layout state or from the device, and
// for the device the run is made with true as its second argument.
class LineTagsTest : public doctest::TagRunTest {};

const std::string TAB(1, '\t');

TEST_F(LineTagsTest, SoftLineEnds) {
    // A soft line end turns into a word space only if the line has text that doesn't already end
    // in a hyphen, a blank or a tab. The source format decides first: formats 2 and 29 make it a
    // real line end, format 3 does not. A DID without its value sets the format back to 0, so the
    // earlier 2 no longer counts.
    const std::vector<TagCase> cases = {
        {"after a letter: a word space", "ab" + tag("SNL") + "cd", {"text(ab cd)"}},
        {"after a hyphen: nothing", "ab-" + tag("SNL") + "cd", {"text(ab-cd)"}},
        {"after a blank: nothing more", "ab " + tag("SNL") + "cd", {"text(ab cd)"}},
        {"after a tab character: nothing", "ab" + TAB + tag("SNL") + "cd", {"text(ab<09>cd)"}},
        {"at the start of a line: nothing", tag("SNL") + "ab", {"text(ab)"}},
        {"after a hard line end: nothing",
         "ab" + tag("HNL") + tag("SNL") + "cd",
         {"text(ab)", "new_line", "text(cd)"}},
        {"an ASCII-style source: a hard line end",
         tag("DID", {"2"}) + "ab" + tag("SNL") + "cd",
         {"text(ab)", "new_line", "text(cd)"}},
        {"another ASCII-style source",
         tag("DID", {"29"}) + "ab" + tag("SNL"),
         {"text(ab)", "new_line"}},
        {"source format 3: a word space",
         tag("DID", {"3"}) + "ab" + tag("SNL") + "cd",
         {"text(ab cd)"}},
        {"DID without its id: format 0",
         tag("DID", {"2"}) + tag("DID") + "ab" + tag("SNL") + "c",
         {"text(ab c)"}},
    };
    for (const TagCase& c : cases) {
        run(c);
    }
}

TEST_F(LineTagsTest, AsciiStyleSources) {
    // The range runs past 29, the highest format that counts, so larger numbers are checked to
    // give 0 too.
    for (int format = 0; format <= 40; ++format) {
        const bool ascii = format == 1 || format == 2 || format == 4 || format == 8 ||
                           format == 11 || format == 13 || format == 14 || format == 16 ||
                           format == 23 || format == 25 || format == 28 || format == 29;
        EXPECT_EQ(vantrel_ascii_style_converter(format), ascii ? 1 : 0) << format;
    }
}

// A source laid out with blanks keeps the blank that starts a line.
TEST_F(LineTagsTest, AsciiStyleSourcesKeepLeadingBlanks) {
    // Both runs expect the same items, because the blank is still recorded in the frame; only the
    // text given to the device shows whether it was dropped.
    run({"kept",
         tag("DID", {"1"}) + "  ab" + tag("HNL") + " cd",
         {"text(  ab)", "new_line", "text( cd)"}},
        true);
    std::string kept;
    for (const auto& text : device.texts) {
        // The bar after each piece keeps the line boundaries visible, so a blank that moved from
        // one line to the other would be noticed.
        kept += text.text + "|";
    }
    run({"dropped once",
         tag("DID", {"3"}) + "  ab" + tag("HNL") + " cd",
         {"text(  ab)", "new_line", "text( cd)"}},
        true);
    std::string dropped;
    for (const auto& text : device.texts) {
        dropped += text.text + "|";
    }
    EXPECT_EQ(kept, "  ab| cd|");
    EXPECT_EQ(dropped, "  ab|cd|");
}

TEST_F(LineTagsTest, HardLineEnds) {
    // Gives the fields that a hard line end changes values other than 0, so that a reset can be
    // told from a field that was never touched.
    const FrameStep alignments = [](FrameRecord& main) {
        main.next_paragraph_alignment = 1;
        main.next_line_alignment = 2;
        main.continuation = 1;
    };
    run({"the next paragraph's alignment applies",
         "ab" + tag("HNL"),
         {"text(ab)", "new_line"},
         alignments,
         [](FrameRecord& main) {
             EXPECT_EQ(main.paragraph_alignment, 1);
             EXPECT_EQ(main.next_line_alignment, 0);
             EXPECT_EQ(main.continuation, 0);
         }});
    // A line end in column mode still writes its item but leaves the waiting alignments for later.
    // The check sets the mode back to 0 once it has looked at them.
    run({"in column mode the alignments stay",
         tag("HNL"),
         {"new_line"},
         [&](FrameRecord& main) {
             alignments(main);
             main.column_mode = 1;
         },
         [](FrameRecord& main) {
             EXPECT_EQ(main.paragraph_alignment, 0);
             EXPECT_EQ(main.next_line_alignment, 2);
             main.column_mode = 0;
         }});
}

// A page output starts the next page with the frame's revision mode again.
TEST_F(LineTagsTest, HardPageEnds) {
    struct Row {
        const char* what;
        std::string input;
        std::vector<std::string> items;
        std::size_t pages;
    };
    // Each break adds one page to the first, so one break gives 2 and two give 3. A line end is
    // added only if the line holds text: after HNL or another break there is none to finish. The
    // second of two breaks writes two more revision items, for the empty page and the one after
    // it.
    const std::vector<Row> rows = {
        {"a break after text",
         "ab" + tag("HNP") + "cd",
         {"text(ab)", "new_line", "revision(0)", "text(cd)"},
         2},
        {"a break on an empty line adds no line end",
         "ab" + tag("HNL") + tag("HNP") + "cd",
         {"text(ab)", "new_line", "revision(0)", "text(cd)"},
         2},
        {"a break right after a break: an empty page",
         "ab" + tag("HNP") + tag("HNP") + "cd",
         {"text(ab)", "new_line", "revision(0)", "revision(0)", "revision(0)", "text(cd)"},
         3},
    };
    for (const Row& row : rows) {
        run({row.what, row.input, row.items}, true);
        EXPECT_EQ(device_calls("begin_page(").size(), row.pages) << row.what;
    }
    // In a table the break leaves no trace: the text joins into "abcd" and the page counter stays
    // at 1.
    run({"a break in a table changes nothing",
         "ab" + tag("HNP") + "cd",
         {"text(abcd)"},
         [](FrameRecord& main) {
             main.column_mode = 2;
             main.columns_in_use = 1;
         },
         [](FrameRecord&) { EXPECT_EQ(layout_state().page.page_counter, 1); }});
}

TEST_F(LineTagsTest, LineSpacing) {
    // A known starting increment makes the scaling visible as plain multiples of 300.
    const auto start = [](FrameRecord& main) { main.largest_increment = 300; };
    const auto expect = [](std::int32_t increment, std::int32_t spacing) {
        // The values are captured by copy because the returned check runs after this call has
        // ended, when references to its parameters would dangle.
        return [increment, spacing](FrameRecord& main) {
            EXPECT_EQ(main.largest_increment, increment);
            EXPECT_EQ(main.line_spacing, spacing);
        };
    };
    // The increment is scaled by the new spacing over the old one, which starts at 1: 300 * 2 / 1
    // = 600, then 600 * 4 / 2 = 1200. Going from 4 to 3 gives 1200 * 3 / 4 = 900. A spacing of 0
    // is taken as 1, so it never becomes a divisor of 0, and a product too large for 32 bits stops
    // at 2147483647. Without the spacing the conversion ends with code 2.
    const std::vector<TagCase> cases = {
        {"the first change divides by 1", tag("RSP", {"0", "2"}), {}, start, expect(600, 2)},
        {"4 after 2 doubles",
         tag("RSP", {"0", "2"}) + tag("RSP", {"0", "4"}),
         {},
         start,
         expect(1200, 4)},
        {"3 after 4", tag("RSP", {"0", "4"}) + tag("RSP", {"0", "3"}), {}, start, expect(900, 3)},
        {"0 counts as 1", tag("RSP", {"0", "0"}), {}, start, expect(300, 1)},
        {"a huge spacing does not overflow",
         tag("RSP", {"0", "2147483647"}),
         {},
         start,
         expect(2147483647, 2147483647)},
        {"the spacing missing", tag("RSP", {"0"}), {}, nullptr, nullptr, 2, true},
        {"nothing at all", tag("RSP"), {}, nullptr, nullptr, 2, true},
    };
    for (const TagCase& c : cases) {
        run(c);
    }
}

TEST_F(LineTagsTest, HeaderAndFooterMargins) {
    struct Row {
        std::string input;
        std::int32_t header, footer;
    };
    // A line counts 240 twips, so 5 lines give 1200 and 2 give 480, while 3 lines equal the
    // default of 720. A second parameter is in twips and wins over the lines, even if the first is
    // empty.
    const std::vector<Row> rows = {
        {"", 720, 720},
        {tag("HTM", {"3"}), 720, 720},
        {tag("HTM", {"3", "1000"}), 1000, 720},
        {tag("HTM", {"5"}) + tag("FBM", {"2"}), 1200, 480},
        {tag("FBM", {"3", "1500"}), 720, 1500},
        {tag("HTM", {"", "900"}), 900, 720},
    };
    for (const Row& row : rows) {
        run({"margins", row.input, {}, nullptr, [&row](FrameRecord&) {
                 EXPECT_EQ(layout_state().page.header_margin, row.header) << row.input;
                 EXPECT_EQ(layout_state().page.footer_margin, row.footer) << row.input;
             }});
    }
}

TEST_F(LineTagsTest, PageMargins) {
    // The matching check puts the mode back to 0, so the frame does not stay in column mode after
    // the case.
    const FrameStep column_mode = [](FrameRecord& main) { main.column_mode = 1; };
    const FrameStep leave_columns = [](FrameRecord& main) { main.column_mode = 0; };
    // The left margin is the start of its column and the right margin the end of its own: (11 - 1)
    // * 144 = 1440, but 75 * 144 = 10800. Column 0 on the left would give -144 and is raised to 0.
    // On the right, column 100 would give 14400 and is cut to the page width of 12240. 20000000
    // columns exceed 32 bits, so the left margin stops at 2147483647. Exact twips replace the
    // columns when both are present.
    const std::vector<TagCase> cases = {
        {"bottom in lines", tag("SBP", {"2"}), {"bottom_margin(480)"}},
        {"bottom in twips", tag("SBP", {"2", "1000"}), {"bottom_margin(1000)"}},
        {"top in lines", tag("STP", {"0", "3"}), {"top_margin(720)"}},
        {"top in twips", tag("STP", {"0", "3", "900"}), {"top_margin(900)"}},
        {"left and right in columns",
         tag("RSM", {"0", "0", "11", "75"}),
         {"left_margin(1440)", "right_margin(10800)"}},
        {"exact left and right",
         tag("RSM", {"0", "0", "11", "75", "2000", "9000"}),
         {"left_margin(2000)", "right_margin(9000)"}},
        {"left column 0 clamps to 0, right column 0 to 144",
         tag("RSM", {"0", "0", "0", "0"}, true),
         {"left_margin(0)", "right_margin(144)"}},
        {"a right margin past the frame: the main frame's width",
         tag("RSM", {"0", "0", "1", "100"}),
         {"left_margin(0)", "right_margin(12240)"}},
        {"an exact left without an exact right",
         tag("RSM", {"0", "0", "11", "75", "2000"}) + "x",
         {},
         nullptr,
         nullptr,
         -1},
        {"in column mode nothing changes",
         tag("RSM", {"0", "0", "11", "75"}) + "x",
         {"text(x)"},
         column_mode,
         leave_columns},
        {"huge columns do not overflow",
         tag("RSM", {"0", "0", "20000000", "20000000"}),
         {"left_margin(2147483647)", "right_margin(12240)"}},
    };
    for (const TagCase& c : cases) {
        run(c);
    }
}

TEST_F(LineTagsTest, PageMarginsMoveTheText) {
    run({"margins",
         tag("RSM", {"0", "0", "11", "75"}) + tag("STP", {"0", "0", "2000"}) + "ab",
         {"left_margin(1440)", "right_margin(10800)", "top_margin(2000)", "text(ab)"}},
        true);
    ASSERT_FALSE(device.texts.empty());
    EXPECT_EQ(device.texts[0].x, 1440);
    // Only a lower bound, since the position is a baseline and the letters rise above it from the
    // top margin.
    EXPECT_GT(device.texts[0].y, 2000);
}

TEST_F(LineTagsTest, PageSize) {
    // Takes the current and the default size separately: a change in the middle of a page alters
    // only the default, which the next page takes over.
    const auto size = [](std::int32_t width, std::int32_t default_width, std::int32_t height,
                         std::int32_t default_height) {
        return [=](FrameRecord& main) {
            EXPECT_EQ(main.width, width);
            EXPECT_EQ(main.default_width, default_width);
            EXPECT_EQ(main.height, height);
            EXPECT_EQ(main.default_height, default_height);
        };
    };
    // PGW counts columns of 144 twips, 50 * 144 = 7200, and SFL lines of 240, 60 * 240 = 14400,
    // unless a value in twips is given. Before any text both sizes change at once; after "ab" the
    // page keeps 12240 and only the default becomes 14400. A size of 0 is ignored, as is
    // 4294967000, which is -296 as a signed 32-bit number.
    const std::vector<TagCase> cases = {
        {"width in twips at the start",
         tag("PGW", {"0", "14400"}),
         {},
         nullptr,
         size(14400, 14400, 15840, 15840)},
        {"width in columns", tag("PGW", {"50"}), {}, nullptr, size(7200, 7200, 15840, 15840)},
        {"width in the middle of a page: from the next page on",
         "ab" + tag("PGW", {"0", "14400"}),
         {"text(ab)"},
         nullptr,
         size(12240, 14400, 15840, 15840)},
        {"length in twips",
         tag("SFL", {"0", "0", "0", "0", "20160"}),
         {},
         nullptr,
         size(12240, 12240, 20160, 20160)},
        {"length in lines",
         tag("SFL", {"0", "0", "60"}),
         {},
         nullptr,
         size(12240, 12240, 14400, 14400)},
        {"length after a line: from the next page on",
         "ab" + tag("HNL") + tag("SFL", {"0", "0", "60"}),
         {"text(ab)", "new_line"},
         nullptr,
         size(12240, 12240, 15840, 14400)},
        {"width 0 keeps the page",
         tag("PGW", {"0", "0"}),
         {},
         nullptr,
         size(12240, 12240, 15840, 15840)},
        {"width without parameters keeps the page",
         tag("PGW"),
         {},
         nullptr,
         size(12240, 12240, 15840, 15840)},
        {"length 0 keeps the page",
         tag("SFL", {"0", "0", "0", "0", "0"}),
         {},
         nullptr,
         size(12240, 12240, 15840, 15840)},
        {"a negative length keeps the page",
         tag("SFL", {"0", "0", "0", "0", "4294967000"}),
         {},
         nullptr,
         size(12240, 12240, 15840, 15840)},
    };
    for (const TagCase& c : cases) {
        run(c);
    }
}

TEST_F(LineTagsTest, PageSizeReachesTheDevice) {
    // The first sizes arrive before any text and so apply to page one. The width of 8640 comes
    // after "ab" and waits for the page break, while the length of 10080 carries over to the
    // second page.
    run({"page size then a page break",
         tag("PGW", {"0", "14400"}) + tag("SFL", {"0", "0", "0", "0", "10080"}) + "ab" +
             tag("PGW", {"0", "8640"}) + tag("HNP") + "cd",
         {"text(ab)", "new_line", "revision(0)", "text(cd)"}},
        true);
    EXPECT_EQ(device_calls("begin_page("),
              (std::vector<std::string>{"begin_page(14400,10080)", "begin_page(8640,10080)"}));
}

} // namespace
