// Headers, footers, notes, newspaper columns and tables end to end through the shipped
// document filters: the text of each page, where words stand, and the table's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "shell/krv.h"
#include "tests/support/pdf_tools.h"
#include "tests/support/ps_tools.h"
#include "tests/support/tag_stream.h"

namespace {

using namespace tagstream;
using pdftools::TempDir;

// Builds small tagged documents, converts them with a document filter and checks the resulting PDF
// from outside, through its text, its word positions and its drawn lines. EndToEnd holds the
// shared work: convert writes the input, runs the filter and returns the path of a PDF, which the
// other helpers then read. One fixture takes the filter from the test parameter; the other is for
// the test that reads rules straight from the PDF content. Tests check the page count or the
// number of rules before they rely on positions. Vertical positions count downwards from the top
// of the page, so a smaller y stands higher.
constexpr const char* kPdfFormat = "Adobe Acrobat PDF";
constexpr const char* kPsFormat = "PostScript (BETA)";
// PDF content counts y upwards from the bottom edge, the word boxes downwards from the top.
// Subtracting from this height converts either way, so it must match the height of the pages the
// filter writes.
constexpr double kPageHeight = 792.0;

enum class Filter { pdf, postscript };

// The flags that decide on which pages the header appears come in the closing tag, after the text.
// The test below uses 0x08 for odd pages and 0x11 for even ones.
std::string header(unsigned flags, const std::string& text) {
    return tag("HF2", {"0", "0", "5", "80", "1"}) + text + tag("HFX", {"0", hex(flags), "0", "0"});
}
std::string footer(unsigned flags, const std::string& text) {
    return tag("HF1", {"0", "0", "5", "80", "1"}) + text + tag("HFX", {"0", hex(flags), "0", "0"});
}
// The whole note stands in the text at the place of its reference. The tests use type 0 for
// footnotes and 2 for endnotes; type and number are written in hexadecimal.
std::string note(unsigned type, unsigned number, const std::string& text) {
    return tag("FNT", {hex(type), "0", hex(number), "0", "0", "0", "0", "0", "0", "5", "80"}) +
           text + tag("EFN");
}
std::string line(const std::string& text) {
    return text + tag("HNL");
}
// Padding to three digits gives words of equal length up to 999: 7 with the prefix w becomes w007.
// A prefix too long for the buffer would be cut, not written past its end.
std::string numbered(const char* prefix, int n) {
    char word[32];
    std::snprintf(word, sizeof word, "%s%03d", prefix, n);
    return word;
}

// A word as pdftotext -bbox places it, in points from the page's top left.
struct Word {
    std::string text;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// A stroked segment of the content, in points from the page's top left.
struct Segment {
    // The ends keep the order in which they were drawn, so the first may lie below or to the right
    // of the second. Code that needs the upper or left end has to take the minimum.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Exact comparison works because both ends come from numbers parsed, and for y converted, in
    // the same way. A slanted line is neither vertical nor horizontal.
    bool vertical() const { return x0 == x1; }
    bool horizontal() const { return y0 == y1; }
};

// This is deliberately no googletest fixture itself: the classes below join it with either
// TestWithParam or Test, and a base of its own would give them two Test parts.
class EndToEnd {
  protected:
    // Converts the document with the filter; the PDF file the checks read: the filter's own,
    // or the PostScript as Ghostscript prints it into a PDF file.
    std::string convert(const std::string& document, const std::string& name, Filter filter) {
        // The filter decides the library, the file extension and the format name together; these
        // have to fit each other.
        const bool pdf = filter == Filter::pdf;
        const std::string input = dir.file(name + ".kvd");
        const std::string output = dir.file(name + (pdf ? ".pdf" : ".ps"));
        pdftools::write_file(input, document);
        const pdftools::ChildConversion run =
            pdftools::convert_in_child(pdftools::filter_library(pdf ? "KVN107T-PDF" : "KVN107T"),
                                       input, output, pdf ? kPdfFormat : kPsFormat);
        // The checks here are EXPECT, since ASSERT can only be used in functions returning void.
        // After a failure the function goes on and still returns a path, so callers should assert
        // on what they read from it.
        EXPECT_TRUE(run.completed) << run.message;
        EXPECT_EQ(run.code, RC_OK);
        std::string judged = output;
        if (!pdf) {
            // The printed copy gets a second extension, as in headers.ps.pdf, and so does not
            // overwrite the filter's own output.
            judged = output + ".pdf";
            EXPECT_TRUE(pstools::gs_print_pdf(output, judged, pstools::Paper{}));
        }
        EXPECT_TRUE(pdftools::qpdf_check(judged));
        EXPECT_TRUE(pdftools::renders_cleanly(judged));
        return judged;
    }
    int page_count(const std::string& file) {
        // Starting from 0 means that a read which fills in nothing cannot pass for a document with
        // pages.
        int pages = 0;
        pdftools::MediaBox box;
        EXPECT_TRUE(pdftools::pdfinfo_read(file, &pages, &box));
        return pages;
    }
    std::string page_text(const std::string& file, int page) {
        EXPECT_TRUE(pdftools::require_tool("pdftotext"));
        const std::string number = std::to_string(page);
        // First and last page are the same number, which limits the output to one page, counted
        // from 1. The dash sends the text to standard output.
        const pdftools::CommandResult run =
            pdftools::run_command({"pdftotext", "-f", number, "-l", number, file, "-"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        return run.out;
    }
    std::vector<Word> page_words(const std::string& file, int page) {
        EXPECT_TRUE(pdftools::require_tool("pdftotext"));
        const std::string number = std::to_string(page);
        const pdftools::CommandResult run =
            pdftools::run_command({"pdftotext", "-bbox", "-f", number, "-l", number, file, "-"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        std::vector<Word> words;
        const std::string& out = run.out;
        // Goes from one word element to the next; starting one character further on keeps the
        // search from finding the same element again.
        for (std::size_t at = out.find("<word "); at != std::string::npos;
             at = out.find("<word ", at + 1)) {
            // Finds the first such key at or after the current element, so it relies on the
            // element having all four attributes. The number begins after the key, the equals sign
            // and the quote, and atof stops at the closing quote.
            const auto attribute = [&](const char* key) {
                const std::size_t p = out.find(std::string(key) + "=\"", at);
                return std::atof(out.c_str() + p + std::string(key).size() + 2);
            };
            // The text is taken as it stands in the markup, without decoding entities, so test
            // words should do without characters such as an ampersand.
            const std::size_t open = out.find('>', at) + 1;
            const std::size_t close = out.find("</word>", open);
            words.push_back({out.substr(open, close - open), attribute("xMin"), attribute("yMin"),
                             attribute("xMax"), attribute("yMax")});
        }
        return words;
    }
    // Compares whole words and returns the first match, or null. The pointer leads into the
    // caller's vector, which must stay alive and unchanged while it is used; do not pass a
    // temporary.
    static const Word* find_word(const std::vector<Word>& words, const std::string& text) {
        for (const Word& word : words) {
            if (word.text == text) {
                return &word;
            }
        }
        return nullptr;
    }
    // Every stroked segment of the file (its pages' content streams are not compressed).
    static std::vector<Segment> segments(const std::string& file) {
        std::istringstream in(pdftools::read_file(file));
        std::vector<Segment> out;
        // The current point of the path, set by m and moved along by l.
        double x = 0, y = 0;
        std::string text;
        while (std::getline(in, text)) {
            if (!text.empty() && text.back() == '\r') {
                text.pop_back();
            }
            double a = 0, b = 0;
            char op[3] = {};
            // Expects one operator per line behind two numbers. A rectangle such as "10 20 30 40
            // re" also yields three fields, but the third is "30", which is neither m nor l and is
            // passed over.
            if (std::sscanf(text.c_str(), "%lf %lf %2s", &a, &b, op) != 3 || text.size() < 3) {
                continue;
            }
            const std::string name(op);
            if (name == "m") {
                x = a;
                y = b;
            } else if (name == "l") {
                // "72 720 m" followed by "540 720 l" gives a segment from (72, 72) to (540, 72).
                // The numbers are used as written, with no transformation applied, so they have to
                // be page coordinates already.
                out.push_back({x, kPageHeight - y, a, kPageHeight - b});
                // The end becomes the next start, so that a chain of l operators gives connected
                // segments.
                x = a;
                y = b;
            }
        }
        return out;
    }

    // googletest makes a new fixture for each test, so document names only need to differ within
    // one test.
    TempDir dir;
};

class ColumnsEndToEnd : public EndToEnd, public testing::TestWithParam<Filter> {
  protected:
    // This hides the base's version with three parameters, hence the qualified call. Tests with a
    // parameter pass only document and name.
    std::string convert(const std::string& document, const std::string& name) {
        return EndToEnd::convert(document, name, GetParam());
    }
};

// The rules' places are read from the content, which only this filter's file holds plainly.
class ColumnsEndToEndPdf : public EndToEnd, public testing::Test {};

TEST_P(ColumnsEndToEnd, HeadersAndFootersStandOnThePagesTheyBelongTo) {
    // Headers and footer come before the first line of text, so they are already known when page 1
    // is laid out.
    const std::string file = convert(
        header(0x08, "Odd header") + header(0x11, "Even header") + footer(0x06, "Every footer") +
            line("Page one") + tag("HNP") + line("Page two") + tag("HNP") + line("Page three"),
        "headers");
    ASSERT_EQ(page_count(file), 3);
    const struct {
        int page;
        const char* header;
        const char* absent;
        const char* body;
    } pages[] = {{1, "Odd header", "Even", "Page one"},
                 {2, "Even header", "Odd", "Page two"},
                 {3, "Odd header", "Even", "Page three"}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        const std::string text = page_text(file, p.page);
        const std::size_t head = text.find(p.header);
        const std::size_t body = text.find(p.body);
        const std::size_t foot = text.find("Every footer");
        ASSERT_NE(head, std::string::npos) << text;
        ASSERT_NE(body, std::string::npos) << text;
        ASSERT_NE(foot, std::string::npos) << text;
        EXPECT_LT(head, body);
        EXPECT_LT(body, foot);
        // One word of the other header is enough to detect it. "Even" does not match inside "Every
        // footer", which stands on all three pages.
        EXPECT_EQ(text.find(p.absent), std::string::npos) << text;
    }
}

TEST_P(ColumnsEndToEnd, FootnotesStandAtTheFootOfTheirPage) {
    const std::string file =
        convert("Text" + note(0, 1, "Footnote one") + line(" goes on") + tag("HNP") + "Second" +
                    note(0, 2, "Footnote two") + tag("HNL"),
                "footnotes");
    ASSERT_EQ(page_count(file), 2);
    const struct {
        int page;
        const char* body;
        const char* number;
        const char* other;
    } pages[] = {{1, "Text", "one", "two"}, {2, "Second", "two", "one"}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        const std::vector<Word> words = page_words(file, p.page);
        const Word* body = find_word(words, p.body);
        const Word* notes = find_word(words, "Footnote");
        ASSERT_NE(body, nullptr);
        ASSERT_NE(notes, nullptr);
        // Together the two limits pin down both ends of the page: the body starts in the top 150
        // points, and the note more than 550 points below it on a page of 792.
        EXPECT_LT(body->y0, 150.0);
        EXPECT_GT(notes->y0 - body->y0, 550.0) << "at the foot of the page";
        EXPECT_NE(find_word(words, p.number), nullptr);
        EXPECT_EQ(find_word(words, p.other), nullptr);
    }
}

TEST_P(ColumnsEndToEnd, EndnotesFollowTheLastBodyPage) {
    const std::string file =
        convert("Body one" + note(2, 1, "Endnote one") + tag("HNL") + tag("HNP") + "Body two" +
                    note(2, 2, "Endnote two") + tag("HNL"),
                "endnotes");
    // Two pages of body and one for the notes. The notes do not fill up the space left on page 2.
    ASSERT_EQ(page_count(file), 3);
    for (int page = 1; page <= 2; ++page) {
        EXPECT_EQ(page_text(file, page).find("Endnote"), std::string::npos) << page;
    }
    const std::vector<Word> notes = page_words(file, 3);
    const Word* one = find_word(notes, "one");
    const Word* two = find_word(notes, "two");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_LT(one->y0, two->y0) << "in the order of their references";
    // Counting catches a note that is printed twice, which looking for "one" and "two" would not
    // notice.
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                            [](const Word& w) { return w.text == "Endnote"; }),
              2);
    EXPECT_EQ(find_word(notes, "Body"), nullptr);
}

TEST_P(ColumnsEndToEnd, TextFlowsDownTheFirstColumnAndThenTheSecond) {
    // Column edges are in tenths of an inch, 7.2 points each: 30 is the 216 points and 33 the
    // 237.6 points named below.
    std::string document = tag("CDS", {"0", "2", "1", "30", "2", "33", "62", "0"}) + tag("BCM");
    constexpr int kWords = 500;
    for (int i = 1; i <= kWords; ++i) {
        document += numbered("w", i) + " ";
    }
    document += tag("ECM") + line("After");
    const std::string file = convert(document, "newspaper");
    // The text after the columns goes below the full first column: onto the next page.
    ASSERT_EQ(page_count(file), 2);
    const std::vector<Word> words = page_words(file, 1);
    // The first column ends at 216 points, the second starts at 237.6 (the PostScript filter
    // prints the page a little smaller, moved in from the paper's edges).
    int last_first = 0;
    const Word* top = nullptr;
    const Word* second_top = nullptr;
    // Goes through the words in the order written, not in the order found on the page. All 500
    // must be on page 1, so the number has to overfill the first column without overfilling the
    // second.
    for (int i = 1; i <= kWords; ++i) {
        const Word* word = find_word(words, numbered("w", i));
        ASSERT_NE(word, nullptr) << i;
        // 229 lies in the gap between the columns. A word ending before it belongs to the first
        // column and must directly follow the last one counted there; if w300 went to the second
        // column and w301 to the first, the check would fail.
        if (word->x1 < 229.0) {
            EXPECT_EQ(last_first, i - 1) << "the first column holds the first words, in order";
            last_first = i;
            top = top != nullptr ? top : word;
        } else {
            // A word reaching across the gap fails here, as it ends beyond 229 but starts before
            // it.
            EXPECT_GT(word->x0, 229.0) << i;
            second_top = second_top != nullptr ? second_top : word;
        }
    }
    ASSERT_NE(top, nullptr);
    ASSERT_NE(second_top, nullptr);
    EXPECT_GT(last_first, kWords / 2) << "the first column is full before the second begins";
    EXPECT_NEAR(second_top->y0, top->y0, 1.0) << "the second column begins at the top";
    const std::vector<Word> next = page_words(file, 2);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].text, "After");
    // The first word of the first column serves as the measure of the margin, so no fixed position
    // is needed.
    EXPECT_NEAR(next[0].x0, top->x0, 1.0) << "back at the page's margin";
}

TEST_F(ColumnsEndToEndPdf, RuledCellsHoldTheirText) {
    const std::string table = tag("CDS", {"2", "2", "1", "30", "1", "31", "60", "0"}) + tag("BCM") +
                              tag("BRO", {"2", "0", "0", "1111", "1111", "0"}) +
                              tag("BCO", {"1", "1", "1", "0", "0"}) + "Alpha beta" + tag("HCB") +
                              tag("BCO", {"2", "1", "1", "0", "0"}) + "Gamma delta" + tag("HCB") +
                              tag("ECM") + line("After");
    const std::string file = convert(table, "table", Filter::pdf);
    const std::vector<Segment> rules = segments(file);
    std::vector<double> columns; // x of the vertical rules
    std::vector<double> rows;    // y of the horizontal rules
    for (const Segment& s : rules) {
        if (s.vertical()) {
            columns.push_back(s.x0);
        } else if (s.horizontal()) {
            rows.push_back(s.y0);
        }
    }
    std::sort(columns.begin(), columns.end());
    // A line drawn more than once counts once, but only if its position is exactly equal. Two
    // cells that put their common side at slightly different places would give four columns
    // instead of three.
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // These have to be ASSERT: the indexes below, up to columns[2] and rows[1], depend on the
    // counts.
    ASSERT_EQ(columns.size(), 3u) << "the outer sides and the line between the cells";
    ASSERT_EQ(rows.size(), 2u) << "one rule above the row and one below";
    const std::vector<Word> words = page_words(file, 1);
    const struct {
        const char* word;
        int cell;
    } cells[] = {{"Alpha", 0}, {"beta", 0}, {"Gamma", 1}, {"delta", 1}};
    for (const auto& c : cells) {
        SCOPED_TRACE(c.word);
        const Word* word = find_word(words, c.word);
        ASSERT_NE(word, nullptr);
        // Cell n lies between columns[n] and columns[n + 1], so "Gamma" in cell 1 must stand
        // between the middle line and the right side.
        EXPECT_GT(word->x0, columns[c.cell]);
        EXPECT_LT(word->x1, columns[c.cell + 1]);
        EXPECT_GT(word->y0, rows[0]);
        EXPECT_LT(word->y1, rows[1]);
    }
    const Word* after = find_word(words, "After");
    ASSERT_NE(after, nullptr);
    EXPECT_GT(after->y0, rows[1]) << "the text after the table starts below it";
    // Every side meets the rules above and below the row at its ends.
    for (const Segment& s : rules) {
        if (s.vertical()) {
            EXPECT_EQ(std::min(s.y0, s.y1), rows[0]);
            EXPECT_EQ(std::max(s.y0, s.y1), rows[1]);
        } else {
            // Each horizontal rule must run across the whole table; one drawn in a piece per cell
            // would fail.
            EXPECT_EQ(std::min(s.x0, s.x1), columns.front());
            EXPECT_EQ(std::max(s.x0, s.x1), columns.back());
        }
    }
    // The rules are drawn where the content puts them, joined at the corners.
    pdftools::for_every_renderer(file, 144, [&](const pdftools::Raster& raster) {
        const auto inked = [&](double x, double y) {
            // probe takes y from the bottom of the page, so the positions are turned back. The
            // darkest of the three channels decides, which lets a coloured rule count as ink too.
            const pdftools::Rgb c = raster.probe(x, kPageHeight - y);
            return std::min({c.r, c.g, c.b}) < 128;
        };
        for (double x : columns) {
            for (double y : rows) {
                // A quarter point inside the corner, where the side meets the rule.
                const double in_x = x == columns.back() ? x - 0.25 : x + 0.25;
                const double in_y = y == rows.back() ? y - 0.25 : y + 0.25;
                EXPECT_TRUE(inked(in_x, in_y)) << "corner " << x << "," << y;
            }
            EXPECT_TRUE(inked(x, (rows[0] + rows[1]) / 2)) << "side at " << x;
        }
        for (double y : rows) {
            EXPECT_TRUE(inked((columns[0] + columns[1]) / 2, y)) << "rule at " << y;
            EXPECT_TRUE(inked((columns[1] + columns[2]) / 2, y)) << "rule at " << y;
        }
    });
}

TEST_P(ColumnsEndToEnd, ARowRunningOverAPageBreakContinuesOnTheNextPage) {
    std::string first_cell;
    constexpr int kLines = 90;
    for (int i = 1; i <= kLines; ++i) {
        first_cell += line(numbered("Line", i));
    }
    const std::string file =
        convert(tag("CDS", {"2", "2", "1", "30", "0", "30", "60", "0"}) + tag("BCM") +
                    tag("BRO", {"2", "0", "0", "1111", "1111", "0"}) +
                    tag("BCO", {"1", "1", "1", "0", "0"}) + first_cell + tag("HCB") +
                    tag("BCO", {"2", "1", "1", "0", "0"}) + "Short cell" + tag("HCB") + tag("ECM") +
                    line("After table"),
                "row");
    ASSERT_EQ(page_count(file), 2);
    const std::vector<Word> one = page_words(file, 1);
    const std::vector<Word> two = page_words(file, 2);
    ASSERT_NE(find_word(one, "Line001"), nullptr);
    // In the input the second cell comes after all 90 lines of the first, so the layout has to
    // return from page 2 to page 1 to place it.
    ASSERT_NE(find_word(one, "Short"), nullptr) << "the other cell stays on the row's first page";
    ASSERT_NE(find_word(two, numbered("Line", kLines)), nullptr);
    ASSERT_NE(find_word(two, "After"), nullptr);
    // Every line once, the first ones on page 1 and the rest on page 2, in order.
    int last_on_first = 0;
    for (int i = 1; i <= kLines; ++i) {
        const bool on_one = find_word(one, numbered("Line", i)) != nullptr;
        const bool on_two = find_word(two, numbered("Line", i)) != nullptr;
        // The two flags must differ, which rejects both a line lost at the break and a line
        // printed on both pages.
        EXPECT_NE(on_one, on_two) << i;
        if (on_one) {
            // Fails if a line on page 1 follows one that was moved to page 2, so the break splits
            // the cell at a single place.
            EXPECT_EQ(last_on_first, i - 1) << i;
            last_on_first = i;
        }
    }
    EXPECT_GT(last_on_first, 30);
    const Word* continued = find_word(two, numbered("Line", last_on_first + 1));
    ASSERT_NE(continued, nullptr);
    EXPECT_LT(continued->y0, 150.0) << "the cell goes on at the top of the next page";
    // Both words were asserted to be on page 2 above, which is why the pointers are used here
    // without a check.
    EXPECT_GT(find_word(two, "After")->y0, find_word(two, numbered("Line", kLines))->y0);
}

INSTANTIATE_TEST_SUITE_P(DocumentFilters, ColumnsEndToEnd, testing::Values(Filter::pdf),
                         [](const testing::TestParamInfo<Filter>& info) {
                             // googletest accepts only letters, digits and underscores in this
                             // suffix, so the format names with their blanks could not be used.
                             return info.param == Filter::pdf ? "Pdf" : "PostScript";
                         });

} // namespace
