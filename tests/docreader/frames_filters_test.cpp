// Positioned frames, pictures and the first page's header through both document filters,
// judged by the consumers: a frame's text lies inside its border (pdftotext -bbox against
// the drawn rules), no picture byte reaches a file, and page 1 shows the first-page
// header while later pages show the every-page one.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "shell/krv.h"
#include "tests/support/pdf_tools.h"
#include "tests/support/ps_tools.h"
#include "tests/support/tag_stream.h"

namespace {

using tagstream::tag;

constexpr double kTwipsPerPoint = 20;
constexpr double kPageHeight = 792; // letter, points

struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0; // points, y down from the page top
};

struct Word {
    std::string text;
    Box box;
};

// pdftotext -bbox: the words of every page with their boxes.
std::vector<std::vector<Word>> words_of(const std::string& pdf) {
    std::vector<std::vector<Word>> pages;
    EXPECT_TRUE(pdftools::require_tool("pdftotext"));
    const pdftools::CommandResult run = pdftools::run_command({"pdftotext", "-bbox", pdf, "-"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::regex word(
        R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    for (const std::string& line : pdftools::split_lines(run.out)) {
        std::smatch m;
        if (line.find("<page ") != std::string::npos) {
            pages.emplace_back();
        } else if (std::regex_search(line, m, word) && !pages.empty()) {
            pages.back().push_back(
                {m[5], {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])}});
        }
    }
    return pages;
}

const Word* find_word(const std::vector<Word>& page, const std::string& text) {
    for (const Word& word : page) {
        if (word.text == text) {
            return &word;
        }
    }
    return nullptr;
}

bool inside(const Box& inner, const Box& outer) {
    constexpr double slack = 0.5;
    return inner.x0 >= outer.x0 - slack && inner.x1 <= outer.x1 + slack &&
           inner.y0 >= outer.y0 - slack && inner.y1 <= outer.y1 + slack;
}

std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << "[" << box.x0 << "," << box.y0 << " - " << box.x1 << "," << box.y1 << "]";
}

// The rectangle around every rule the file draws, turned to y down from the page top: a
// line ("l" or "lineto") from the point before it. PostScript's page transform (one
// translate and one scale) is applied.
Box rules_box(const std::string& bytes) {
    double tx = 0, ty = 0, scale = 1;
    std::smatch m;
    if (std::regex_search(bytes, m,
                          std::regex(R"re(\n(-?[0-9.]+) (-?[0-9.]+) translate\r?\n)re"))) {
        tx = std::stod(m[1]);
        ty = std::stod(m[2]);
    }
    if (std::regex_search(bytes, m, std::regex(R"re(\n([0-9.]+) [0-9.]+ scale\r?\n)re"))) {
        scale = std::stod(m[1]);
    }
    Box box{1e9, 1e9, -1e9, -1e9};
    const auto take = [&](const std::string& x, const std::string& y) {
        const double px = tx + scale * std::stod(x);
        const double py = kPageHeight - (ty + scale * std::stod(y));
        box.x0 = std::min(box.x0, px);
        box.x1 = std::max(box.x1, px);
        box.y0 = std::min(box.y0, py);
        box.y1 = std::max(box.y1, py);
    };
    const std::regex segment(
        R"re((-?[0-9.]+) (-?[0-9.]+) (?:m|moveto)\r?\n(-?[0-9.]+) (-?[0-9.]+) (?:l|lineto)\r?\n)re");
    for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), segment);
         it != std::sregex_iterator(); ++it) {
        take((*it)[1], (*it)[2]);
        take((*it)[3], (*it)[4]);
    }
    return box;
}

std::string apo(int wrap, int x, int y, int width, int height) {
    auto d = [](int v) { return std::to_string(v); };
    return tag("APO", {"0", d(wrap), "0", "0", "0", "0", d(width), d(height), d(x), d(y), "120",
                       "120", "120", "120", "1111"});
}

struct Filter {
    const char* name;
    const char* library;
    const char* format;
    const char* output;
};
const Filter kFilters[] = {
    {"PostScript", "KVN107T", "", "out.ps"},
    {"PDF document", "KVN107T-PDF", "Adobe Acrobat PDF", "out.pdf"},
};

class FramesThroughFilters : public testing::Test {
  protected:
    // Converts the document; the output as a PDF file for the consumers (PostScript goes
    // through Ghostscript first), or "" when the conversion failed.
    std::string convert(const Filter& filter, const std::string& document) {
        const std::string input = dir.file("doc.icf");
        const std::string output = dir.file(filter.output);
        pdftools::write_file(input, document);
        const pdftools::ChildConversion run = pdftools::convert_in_child(
            pdftools::filter_library(filter.library), input, output, filter.format);
        EXPECT_TRUE(run.completed) << run.message;
        EXPECT_EQ(run.code, RC_OK);
        if (!run.completed || run.code != RC_OK) {
            return "";
        }
        written = pdftools::read_file(output);
        if (std::string(filter.output) == "out.pdf") {
            EXPECT_TRUE(pdftools::qpdf_check(output));
            EXPECT_TRUE(pdftools::renders_cleanly(output));
            return output;
        }
        EXPECT_TRUE(pstools::gs_runs_cleanly(output, pstools::letter_paper()));
        const std::string pdf = dir.file("from_ps.pdf");
        EXPECT_TRUE(pstools::gs_print_pdf(output, pdf, pstools::letter_paper()));
        return pdf;
    }

    pdftools::TempDir dir;
    std::string written; // the filter's own output
};

TEST_F(FramesThroughFilters, AFramesTextLiesInsideItsBorder) {
    // A wrapping frame keeps the tag's place: 4 by 1 inches at 4, 2.5 inches.
    const std::string document = apo(1, 5760, 3600, 5760, 1440) + "Framed words" + tag("APF");
    const Box frame{5760 / kTwipsPerPoint, 3600 / kTwipsPerPoint, 11520 / kTwipsPerPoint,
                    5040 / kTwipsPerPoint};
    for (const Filter& filter : kFilters) {
        SCOPED_TRACE(filter.name);
        const std::string pdf = convert(filter, document);
        ASSERT_NE(pdf, "");
        const Box drawn = rules_box(written);
        if (std::string(filter.output) == "out.pdf") {
            // Drawn where the tag put it; the PostScript page is scaled into the paper.
            EXPECT_NEAR(drawn.x0, frame.x0, 1) << drawn;
            EXPECT_NEAR(drawn.y0, frame.y0, 1) << drawn;
            EXPECT_NEAR(drawn.x1, frame.x1, 1) << drawn;
            EXPECT_NEAR(drawn.y1, frame.y1, 1) << drawn;
        }
        EXPECT_GT(drawn.x1 - drawn.x0, 200) << "a border is drawn " << drawn;
        const std::vector<std::vector<Word>> pages = words_of(pdf);
        ASSERT_EQ(pages.size(), 1u);
        for (const char* text : {"Framed", "words"}) {
            const Word* word = find_word(pages[0], text);
            ASSERT_NE(word, nullptr) << text;
            EXPECT_TRUE(inside(word->box, drawn)) << text << " " << word->box << " in " << drawn;
        }
    }
}

TEST_F(FramesThroughFilters, NoPictureByteReachesTheFile) {
    // Bytes that no writer has a reason to produce, in an order none would.
    const std::string picture = "51A7C0DE9F3B51A7C0DE9F3B";
    const std::string bytes = "\x51\xA7\xC0\xDE\x9F\x3B";
    const std::string document = "Before " +
                                 tag("PDS", {"0", "0", "1440", "1440", "2880", "1440"}) +
                                 tag("PCT", {picture}) + " after";
    for (const Filter& filter : kFilters) {
        SCOPED_TRACE(filter.name);
        const std::string pdf = convert(filter, document);
        ASSERT_NE(pdf, "");
        EXPECT_EQ(written.find(bytes), std::string::npos);
        EXPECT_EQ(written.find(picture), std::string::npos) << "nor as hex digits";
        const std::vector<std::vector<Word>> pages = words_of(pdf);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_NE(find_word(pages[0], "Before"), nullptr);
        EXPECT_NE(find_word(pages[0], "after"), nullptr) << "the text around it goes on";
    }
}

TEST_F(FramesThroughFilters, PageOneShowsTheFirstPageHeaderAndLaterPagesTheOther) {
    const std::string header_open = tag("HF2", {"0", "0", "5", "80", "1"});
    // The every-page header is five lines tall, the first-page one a single line.
    const std::string tall =
        "Everypage" + tag("HNL") + "b" + tag("HNL") + "c" + tag("HNL") + "d" + tag("HNL") + "e";
    const std::string document = header_open + tall + tag("HFX", {"0", "4", "0", "0"}) +
                                 header_open + "Firstpage" + tag("HFX", {"0", "5", "0", "1"}) +
                                 "One" + tag("HNP") + "Two" + tag("HNP") + "Three";
    for (const Filter& filter : kFilters) {
        SCOPED_TRACE(filter.name);
        const std::string pdf = convert(filter, document);
        ASSERT_NE(pdf, "");
        const std::vector<std::vector<Word>> pages = words_of(pdf);
        ASSERT_EQ(pages.size(), 3u);
        const char* bodies[] = {"One", "Two", "Three"};
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            const Word* body = find_word(pages[i], bodies[i]);
            ASSERT_NE(body, nullptr);
            const Word* first = find_word(pages[i], "Firstpage");
            const Word* every = find_word(pages[i], "Everypage");
            const Word* header = i == 0 ? first : every;
            EXPECT_EQ(i == 0 ? every : first, nullptr);
            ASSERT_NE(header, nullptr);
            EXPECT_LT(header->box.y1, body->box.y0) << "above the text";
        }
        // The body starts below the drawn header only: on page 1 no room is left for the
        // header that is not drawn there.
        EXPECT_LT(find_word(pages[0], "One")->box.y0 - find_word(pages[0], "Firstpage")->box.y0,
                  20);
    }
}

} // namespace
