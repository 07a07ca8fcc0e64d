// Tabs, alignment and line breaking end to end through both shipped document filters: where
// pdftotext -bbox finds the words of tabbed columns, centred and flush-right runs and
// justified lines, and a long paragraph wrapped at word boundaries with no word lost.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "shell/krv.h"
#include "tests/support/pdf_tools.h"
#include "tests/support/ps_tools.h"
#include "tests/support/tag_stream.h"

namespace {

using namespace tagstream;
using pdftools::TempDir;

constexpr const char* kPdfFormat = "Adobe Acrobat PDF";
constexpr const char* kPsFormat = "PostScript (BETA)";
// Courier at 12 points: every character 7.2 points wide.
constexpr double kCharWidth = 7.2;
constexpr double kLeftMargin = 36.0;   // 720 twips
constexpr double kRightMargin = 576.0; // 11520 twips

struct Word {
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    std::string text;
};

std::string courier_12() {
    return tag("FDT",
               {std::string("1") + us + "0" + us + "0" + us + "1" + us + "Courier" + us + "0"}) +
           tag("SPF", {"0", "0", "10", "1", "240"});
}

double attribute(const std::string& line, const std::string& key) {
    const std::size_t at = line.find(key + "=\"");
    return at == std::string::npos ? -1.0 : std::atof(line.c_str() + at + key.size() + 2);
}

// The words of the first page with their boxes, in pdftotext's reading order.
std::vector<Word> words_of(const std::string& pdf) {
    std::vector<Word> words;
    EXPECT_TRUE(pdftools::require_tool("pdftotext"));
    const pdftools::CommandResult run =
        pdftools::run_command({"pdftotext", "-f", "1", "-l", "1", "-bbox", pdf, "-"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (const std::string& line : pdftools::split_lines(run.out)) {
        const std::size_t open = line.find("<word ");
        if (open == std::string::npos) {
            continue;
        }
        const std::size_t text = line.find('>', open);
        const std::size_t close = line.find("</word>", text);
        if (text == std::string::npos || close == std::string::npos) {
            continue;
        }
        words.push_back({attribute(line, "xMin"), attribute(line, "yMin"), attribute(line, "xMax"),
                         attribute(line, "yMax"), line.substr(text + 1, close - text - 1)});
    }
    return words;
}

const Word* find_word(const std::vector<Word>& words, const std::string& text) {
    for (const Word& word : words) {
        if (word.text == text) {
            return &word;
        }
    }
    ADD_FAILURE() << "no word " << text;
    return nullptr;
}

// The words grouped by line (their top), top to bottom.
std::vector<std::vector<Word>> lines_of(const std::vector<Word>& words) {
    std::map<long, std::vector<Word>> by_top;
    for (const Word& word : words) {
        by_top[std::lround(word.y_min * 10)].push_back(word);
    }
    std::vector<std::vector<Word>> lines;
    for (auto& [top, line] : by_top) {
        lines.push_back(line);
    }
    return lines;
}

enum class Filter { pdf, postscript };

// Where a page point lands on the judged file's page: the PostScript filter moves the page in
// from the paper's edges and may print it smaller.
struct Placement {
    double offset = 0;
    double scale = 1;
    double x(double page_x) const { return offset + page_x * scale; }
    double length(double page_length) const { return page_length * scale; }
};

// The program's "m m translate" and "s s scale" before its first text.
Placement placement_of(const std::string& program) {
    Placement placement;
    for (const std::string& line : pdftools::split_lines(program)) {
        const std::size_t translate = line.find(" translate");
        const std::size_t scale = line.find(" scale");
        if (translate != std::string::npos && line.find("rotate") == std::string::npos &&
            translate + 10 == line.size()) {
            placement.offset = std::atof(line.c_str());
        } else if (scale != std::string::npos && scale + 6 == line.size()) {
            placement.scale = std::atof(line.c_str());
        }
        if (line.find(" show") != std::string::npos) {
            break;
        }
    }
    return placement;
}

class TabsEndToEnd : public testing::TestWithParam<Filter> {
  protected:
    // Converts the document with the filter; the PDF file the checks read: the filter's own,
    // or the PostScript as Ghostscript prints it into a PDF file.
    std::string convert(const std::string& document, const std::string& name) {
        const bool pdf = GetParam() == Filter::pdf;
        const std::string input = dir.file(name + ".kvd");
        const std::string output = dir.file(name + (pdf ? ".pdf" : ".ps"));
        pdftools::write_file(input, document);
        const pdftools::ChildConversion run =
            pdftools::convert_in_child(pdftools::filter_library(pdf ? "KVN107T-PDF" : "KVN107T"),
                                       input, output, pdf ? kPdfFormat : kPsFormat);
        EXPECT_TRUE(run.completed) << run.message;
        EXPECT_EQ(run.code, RC_OK);
        std::string judged = output;
        if (!pdf) {
            place = placement_of(pdftools::read_file(output));
            judged = output + ".pdf";
            EXPECT_TRUE(pstools::gs_print_pdf(output, judged, pstools::Paper{}));
        }
        EXPECT_TRUE(pdftools::qpdf_check(judged));
        EXPECT_TRUE(pdftools::renders_cleanly(judged));
        return judged;
    }

    TempDir dir;
    Placement place;
};

TEST_P(TabsEndToEnd, TabbedColumnsStandAtTheirStops) {
    // Stops from the page's left edge: left at 144 points, centre at 288, right at 432,
    // decimal at 504.
    const std::string ruler =
        tag("RUL", {"1", "4", "2880", "5760", "8640", "10080", "L", "C", "R", "D", "", "", "", ""},
            final_us);
    const std::vector<std::vector<std::string>> rows = {
        {"Left", "Mid", "Right", "123.45"},
        {"Longer", "Centred", "R", "7.5"},
        {"L", "Widest-one", "Rightmost", "98765.4321"},
    };
    std::string document = courier_12() + ruler;
    for (const auto& row : rows) {
        for (const std::string& cell : row) {
            document += tag("TAB", {"0"}) + cell;
        }
        document += tag("HNL");
    }
    const std::vector<Word> words = words_of(convert(document, "columns"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        const Word* left = find_word(words, row[0]);
        const Word* centre = find_word(words, row[1]);
        const Word* right = find_word(words, row[2]);
        const Word* decimal = find_word(words, row[3]);
        ASSERT_TRUE(left && centre && right && decimal);
        EXPECT_NEAR(left->x_min, place.x(144.0), 1.0);
        EXPECT_NEAR((centre->x_min + centre->x_max) / 2, place.x(288.0), 1.0);
        EXPECT_NEAR(right->x_max, place.x(432.0), 1.0);
        const double point =
            decimal->x_min + place.length(kCharWidth * static_cast<double>(row[3].find('.')));
        EXPECT_NEAR(point, place.x(504.0), 1.0);
    }
}

TEST_P(TabsEndToEnd, CentredAndFlushRightRunsStandWhereTheyBelong) {
    const std::string document = courier_12() + "Plain left" + tag("HNL") + tag("CTX", {"2", "0"}) +
                                 "Centred run" + tag("ECT") + tag("HNL") + tag("AFR", {"0", "0"}) +
                                 "Flush right" + tag("EAT") + tag("HNL") + tag("BCA") +
                                 "Centred paragraph" + tag("HNL") + tag("BRA") + "Right paragraph" +
                                 tag("HNL") + tag("ERJ") + "Left again" + tag("HNL");
    const std::vector<std::vector<Word>> lines = lines_of(words_of(convert(document, "runs")));
    ASSERT_EQ(lines.size(), 6u);
    const double middle = place.x((kLeftMargin + kRightMargin) / 2);
    const double left_margin = place.x(kLeftMargin);
    const double right_margin = place.x(kRightMargin);
    const auto centre_of = [](const std::vector<Word>& line) {
        return (line.front().x_min + line.back().x_max) / 2;
    };
    EXPECT_NEAR(lines[0].front().x_min, left_margin, 1.0);
    EXPECT_NEAR(centre_of(lines[1]), middle, 1.0);
    EXPECT_NEAR(lines[2].back().x_max, right_margin, 1.0);
    EXPECT_NEAR(centre_of(lines[3]), middle, 1.0);
    EXPECT_NEAR(lines[4].back().x_max, right_margin, 1.0);
    EXPECT_NEAR(lines[5].front().x_min, left_margin, 1.0);
    EXPECT_EQ(lines[1].front().text, "Centred");
    EXPECT_EQ(lines[2].back().text, "right");
}

constexpr const char* kStems[] = {
    "a",   "line",  "breaks", "at",  "word",  "borders", "never", "inside", "longer",     "words",
    "and", "keeps", "each",   "one", "whole", "text",    "of",    "the",    "paragraphs", "x"};

// Words of varied lengths, from a fixed generator.
std::vector<std::string> paragraph_words(int count) {
    std::vector<std::string> words;
    unsigned state = 12345;
    for (int i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        const unsigned pick = (state >> 16) % (sizeof(kStems) / sizeof(kStems[0]));
        words.push_back(std::string(kStems[pick]) + (i % 7 == 6 ? "." : ""));
    }
    return words;
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

TEST_P(TabsEndToEnd, JustifiedLinesShareTheirRightEdge) {
    const std::vector<std::string> input = paragraph_words(90);
    const std::vector<std::vector<Word>> lines = lines_of(
        words_of(convert(courier_12() + tag("BRJ") + joined(input) + tag("HNL"), "justified")));
    ASSERT_GE(lines.size(), 4u);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        EXPECT_NEAR(lines[i].front().x_min, place.x(kLeftMargin), 1.0);
        // Each blank takes the same share of the free room: the remainder (less than a twip
        // a blank) stays at the end, and the file places each run at a whole point.
        const double blanks = static_cast<double>(lines[i].size() - 1);
        EXPECT_LE(lines[i].back().x_max, place.x(kRightMargin) + 0.1);
        EXPECT_GE(lines[i].back().x_max,
                  place.x(kRightMargin) - 1.0 - place.length(blanks / 20) - 0.05);
        EXPECT_LT(blanks / 20, 2.0);
    }
    // The paragraph's last line is not spread.
    EXPECT_LT(lines.back().back().x_max, place.x(kRightMargin) - 20);
}

TEST_P(TabsEndToEnd, ALongParagraphWrapsAtWordBoundaries) {
    const std::vector<std::string> input = paragraph_words(400);
    const std::string pdf = convert(courier_12() + joined(input) + tag("HNL"), "wrapped");
    const std::vector<Word> words = words_of(pdf);
    std::vector<std::string> extracted;
    for (const Word& word : words) {
        extracted.push_back(word.text);
        EXPECT_LE(word.x_max, place.x(kRightMargin) + 1.0) << word.text;
    }
    EXPECT_EQ(joined(extracted), joined(input));
    EXPECT_GE(lines_of(words).size(), 30u);
}

INSTANTIATE_TEST_SUITE_P(DocumentFilters, TabsEndToEnd,
                         testing::Values(Filter::pdf, Filter::postscript),
                         [](const testing::TestParamInfo<Filter>& info) {
                             return info.param == Filter::pdf ? "Pdf" : "PostScript";
                         });

} // namespace
