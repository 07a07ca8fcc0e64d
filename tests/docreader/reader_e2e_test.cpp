// The reader's tags end to end, through both shipped document filters: the fonts the files
// name, colour and underline in the rendering, the page size, margins moving the text, and
// page numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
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

// The string handed to the PDF filter as its output format; both the fixture and the separate
// margin test pass it unchanged.
constexpr const char* kPdfFormat = "Adobe Acrobat PDF";
constexpr const char* kPsFormat = ""; // the filter's own default paper

// The parameter of the suite. Each TEST_P below runs once per value, and the fixture reads it to
// choose the library, the file extension and the tools that check the result.
enum class Filter { pdf, postscript };

// Used in the failure message of the font test, to tell which of the two filters lacks a font.
const char* filter_name(Filter filter) {
    return filter == Filter::pdf ? "PDF document" : "PostScript";
}

// Builds the whole table as one parameter with the separators already in it: the number of
// entries, two zeros, then id, face and a zero for each font. For {1, "Helvetica"} the fields are
// 1, 0, 0, 1, Helvetica, 0. The count comes from the vector, so it cannot disagree with the
// entries that follow.
std::string font_table(const std::vector<std::pair<int, std::string>>& entries) {
    std::string params = std::to_string(entries.size()) + us + "0" + us + "0";
    for (const auto& [id, face] : entries) {
        params += us + std::to_string(id) + us + face + us + "0";
    }
    return tag("FDT", {params});
}

// The size is in twips, twenty to the point: 240 selects 12 points and 720 selects 36. The id must
// be one that font_table has already put into the document, which is why the tests place the table
// first.
std::string select(int id, int twips) {
    return tag("SPF", {"0", "0", "10", std::to_string(id), std::to_string(twips)});
}

// A test builds a tag stream, convert() writes it to disk and runs the chosen filter on it, and
// render() or page_texts() then reads the output back with outside tools. The helpers branch on
// GetParam(), so one test body can judge both formats. They report failures with EXPECT and still
// return a value, because the ASSERT macros of GoogleTest need a function that returns void.
class ReaderEndToEnd : public testing::TestWithParam<Filter> {
  protected:
    // Converts the document with the filter; the output file's name.
    std::string convert(const std::string& document, const std::string& name) {
        const bool pdf = GetParam() == Filter::pdf;
        // The name chooses both files in the temporary directory, so two conversions in one test
        // need different names to keep both results.
        const std::string input = dir.file(name + ".kvd");
        const std::string output = dir.file(name + (pdf ? ".pdf" : ".ps"));
        pdftools::write_file(input, document);
        // The filter runs in a child process. Whether it finished at all and the code it returned
        // are therefore checked separately.
        const pdftools::ChildConversion run =
            pdftools::convert_in_child(pdftools::filter_library(pdf ? "KVN107T-PDF" : "KVN107T"),
                                       input, output, pdf ? kPdfFormat : kPsFormat);
        EXPECT_TRUE(run.completed) << run.message;
        EXPECT_EQ(run.code, RC_OK);
        // The output must be well formed before a test looks at its contents: qpdf and a renderer
        // judge the PDF, Ghostscript runs the PostScript on letter paper.
        if (pdf) {
            EXPECT_TRUE(pdftools::qpdf_check(output));
            EXPECT_TRUE(pdftools::renders_cleanly(output));
        } else {
            EXPECT_TRUE(pstools::gs_runs_cleanly(output, pstools::letter_paper()));
        }
        return output;
    }

    // The first page as pixels: pdftoppm for a PDF, Ghostscript for PostScript, 72 dpi.
    pdftools::Raster render(const std::string& file) {
        pdftools::Raster raster;
        // At 72 dpi one pixel is one point, so the pixel limits in the tests can be read as
        // points.
        if (GetParam() == Filter::pdf) {
            EXPECT_TRUE(pdftools::render_page(file, 72, &raster));
            return raster;
        }
        EXPECT_TRUE(pdftools::require_tool("gs"));
        // One file a page; the first is looked at.
        std::vector<std::string> command = {"gs",
                                            "-q",
                                            "-dSAFER",
                                            "-dBATCH",
                                            "-dNOPAUSE",
                                            "-sDEVICE=ppmraw",
                                            "-r72",
                                            "-dTextAlphaBits=1",
                                            "-dGraphicsAlphaBits=1"};
        // The same paper as in the check in convert(), so the picture shows the page under the
        // conditions already accepted there.
        for (const std::string& arg : pstools::letter_paper().args) {
            command.push_back(arg);
        }
        // Ghostscript replaces %d with the page number, counted from 1: the first page of plain.ps
        // becomes plain.ps.1.ppm, the name read below.
        command.push_back("-sOutputFile=" + file + ".%d.ppm");
        command.push_back(file);
        const pdftools::CommandResult run = pdftools::run_command(command);
        const std::string ppm = file + ".1.ppm";
        EXPECT_EQ(run.exit_code, 0) << run.err;
        const std::string bytes = pdftools::read_file(ppm);
        // P6, then width, height and the largest value, with comment lines between.
        std::size_t at = 0;
        std::vector<std::string> header;
        // Collects four words separated by white space. "P6 612 792 255" gives the type, width
        // 612, height 792 and the largest value 255. A comment is skipped to the end of its line,
        // and a header that is cut short ends the loop at the end of the bytes.
        while (header.size() < 4 && at < bytes.size()) {
            if (bytes[at] == '#') {
                at = bytes.find('\n', at);
                at = at == std::string::npos ? bytes.size() : at + 1;
            } else if (std::isspace(static_cast<unsigned char>(bytes[at])) != 0) {
                ++at;
            } else {
                std::size_t end = at;
                while (end < bytes.size() &&
                       std::isspace(static_cast<unsigned char>(bytes[end])) == 0) {
                    ++end;
                }
                header.push_back(bytes.substr(at, end - at));
                at = end;
            }
        }
        // Exactly one byte is skipped, not a run of blanks, because the first pixel bytes may
        // themselves have the value of a blank. After a short header this step moves past the end
        // of the bytes, so the length check below fails even though the computed size is 0.
        ++at; // the one blank after the largest value
        EXPECT_EQ(header.size(), 4u);
        EXPECT_EQ(header.empty() ? "" : header[0], "P6");
        if (header.size() == 4) {
            raster.width = std::atoi(header[1].c_str());
            raster.height = std::atoi(header[2].c_str());
        }
        // Three bytes a pixel. The factors are widened before they are multiplied, so the product
        // is not formed in int.
        const std::size_t size =
            static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(raster.height) * 3;
        const std::size_t start = at;
        EXPECT_GE(bytes.size(), start + size);
        if (bytes.size() >= start + size) {
            raster.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                              bytes.begin() + static_cast<std::ptrdiff_t>(start + size));
        } else {
            // Without pixel data the sizes must go back to zero; otherwise measure() would ask for
            // pixels that are not in the raster.
            raster.width = raster.height = 0;
        }
        return raster;
    }

    // The text of each page, blanks at either end removed.
    std::vector<std::string> page_texts(const std::string& file, int pages) {
        // The result has one entry for each page asked for. A page that is missing in the
        // PostScript output is reported and leaves an empty string, so the later pages keep their
        // places.
        std::vector<std::string> texts;
        std::vector<std::string> ps_pages;
        if (GetParam() == Filter::postscript) {
            // Ghostscript gives the text of all pages in one run, while pdftotext is started again
            // for each page in the loop.
            EXPECT_TRUE(pstools::gs_page_texts(file, pstools::letter_paper(), &ps_pages));
        }
        for (int page = 1; page <= pages; ++page) {
            std::string text;
            if (GetParam() == Filter::pdf) {
                EXPECT_TRUE(pdftools::require_tool("pdftotext"));
                const pdftools::CommandResult run =
                    pdftools::run_command({"pdftotext", "-f", std::to_string(page), "-l",
                                           std::to_string(page), file, "-"});
                EXPECT_EQ(run.exit_code, 0) << run.err;
                text = run.out;
            } else {
                const auto index = static_cast<std::size_t>(page - 1);
                EXPECT_LT(index, ps_pages.size()) << "no page " << page;
                if (index < ps_pages.size()) {
                    text = ps_pages[index];
                }
            }
            // Everything up to the space counts as blank, which includes the form feed pdftotext
            // writes after a page. The unsigned type keeps bytes from 0x80 up from turning
            // negative and being trimmed as well.
            const auto blank = [](unsigned char c) { return c <= ' '; };
            while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) {
                text.pop_back();
            }
            std::size_t first = 0;
            while (first < text.size() && blank(static_cast<unsigned char>(text[first]))) {
                ++first;
            }
            // If the text was nothing but blanks, first is 0 and the string already empty, so this
            // adds an empty entry.
            texts.push_back(text.substr(first));
        }
        return texts;
    }

    // Holds the input, the output and the page images of one test. GoogleTest makes a new fixture
    // for each test, so tests do not share files.
    TempDir dir;
};

// The darkest channel decides, so coloured ink counts too: pure red (255, 0, 0) has a minimum of 0
// and is inked, white has 255 and is not.
bool inked(const pdftools::Rgb& c) {
    return std::min({c.r, c.g, c.b}) < 128;
}

// A red pixel is also an inked one, so a red underline adds to both figures in Ink.
bool red(const pdftools::Rgb& c) {
    return c.r > 180 && c.g < 80 && c.b < 80;
}

// The longest horizontal run of inked pixels, and how many pixels are red.
struct Ink {
    int longest_run = 0;
    int red_pixels = 0;
};

// The run starts again at each row and at each pixel without ink. A row with 3 inked pixels, a gap
// and 5 more gives 5. An empty raster gives zeros.
Ink measure(const pdftools::Raster& raster) {
    Ink ink;
    for (int row = 0; row < raster.height; ++row) {
        int run = 0;
        for (int column = 0; column < raster.width; ++column) {
            const pdftools::Rgb c = raster.at(column, row);
            run = inked(c) ? run + 1 : 0;
            ink.longest_run = std::max(ink.longest_run, run);
            ink.red_pixels += red(c) ? 1 : 0;
        }
    }
    return ink;
}

TEST_P(ReaderEndToEnd, EveryFamilyAndStyleNamesItsFont) {
    const std::vector<std::pair<int, std::string>> faces = {
        {1, "Times"}, {2, "Helvetica"}, {3, "Courier"}, {4, "Symbol"}, {5, "Dingbats"}};
    std::string document = font_table(faces);
    for (int id = 1; id <= 3; ++id) {
        // Two styles are switched on and off so that they overlap: a has neither, b the first, c
        // both and d the second. That is one letter for each of the four faces expected of a
        // family.
        document += select(id, 240) + "a" + tag("BBT") + "b" + tag("ITO") + "c" + tag("EBT") + "d" +
                    tag("ITF") + tag("HNL");
    }
    // The two symbol fonts are used once each, as the lists below expect no styled variants of
    // them.
    document += select(4, 240) + "abc" + tag("HNL") + select(5, 240) + "abc" + tag("HNL");
    const std::string file = convert(document, "fonts");
    std::vector<std::string> expected;
    std::set<std::string> listed;
    if (GetParam() == Filter::pdf) {
        expected = {"Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
                    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
                    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
                    "Symbol",      "ZapfDingbats"};
        ASSERT_TRUE(pdftools::require_tool("pdffonts"));
        const pdftools::CommandResult run = pdftools::run_command({"pdffonts", file});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        std::istringstream lines(run.out);
        std::string line;
        // The first two lines of pdffonts are the column titles and the dashes below them. The
        // loop body is empty because getline in the condition already discards them.
        for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {
        }
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string name;
            // The font name is the first column. It is compared whole, so an embedded subset with
            // a prefix such as ABCDEF+ would not match.
            words >> name;
            listed.insert(name);
        }
    } else {
        expected = {"ISOTimes-Roman",
                    "ISOTimes-Bold",
                    "ISOTimes-Italic",
                    "ISOTimes-BoldItalic",
                    "ISOHelvetica",
                    "ISOHelvetica-Bold",
                    "ISOHelvetica-Oblique",
                    "ISOHelvetica-BoldOblique",
                    "ISOCourier",
                    "ISOCourier-Bold",
                    "ISOCourier-Oblique",
                    "ISOCourier-BoldOblique",
                    "Symbol",
                    "ZapfDingbats"};
        const std::string program = pdftools::read_file(file);
        for (const std::string& name : expected) {
            // The slash in front and the operator behind make the match exact: a program that only
            // finds ISOHelvetica-Bold does not count as using ISOHelvetica.
            if (program.find("/" + name + " findfont") != std::string::npos) {
                listed.insert(name);
            }
        }
    }
    // Only absence is a failure; further fonts in the output are accepted.
    for (const std::string& name : expected) {
        EXPECT_TRUE(listed.count(name) == 1) << filter_name(GetParam()) << " lacks " << name;
    }
}

// Red underlined capitals I: red ink, and one rule longer than any stroke of the letters.
TEST_P(ReaderEndToEnd, ColourAndUnderlineShowInTheRendering) {
    const std::string start = font_table({{1, "Helvetica"}}) + select(1, 720);
    const Ink plain = measure(render(convert(start + "IIIIIIII" + tag("HNL"), "plain")));
    // Same letters, font and size as the plain document, so a difference in the measurements comes
    // from the colour and the underline.
    const Ink marked = measure(render(convert(start + tag("BCL", {"0", "255", "0", "0"}) +
                                                  tag("BUL") + "IIIIIIII" + tag("EUL") + tag("HNL"),
                                              "marked")));
    EXPECT_EQ(plain.red_pixels, 0);
    EXPECT_GT(marked.red_pixels, 200);
    EXPECT_LT(plain.longest_run, 20);
    EXPECT_GE(marked.longest_run, 60);
}

TEST_P(ReaderEndToEnd, PageSizeTagsSizeThePage) {
    // 14400 twips are 720 points and 10080 twips are 504 points, the width and height checked
    // below.
    const std::string size = tag("PGW", {"0", "14400"}) + tag("SFL", {"0", "0", "0", "0", "10080"});
    const std::string file = convert(size + "Wide" + tag("HNL"), "size");
    if (GetParam() == Filter::pdf) {
        int pages = 0;
        pdftools::MediaBox box;
        ASSERT_TRUE(pdftools::pdfinfo_read(file, &pages, &box));
        EXPECT_EQ(pages, 1);
        EXPECT_EQ(box.x1 - box.x0, 720);
        EXPECT_EQ(box.y1 - box.y0, 504);
        return;
    }
    // 720 by 504 points does not fit upright on letter paper with its 18-point margin: the
    // page is turned and scaled to the printable height.
    const std::string program = pdftools::read_file(file);
    EXPECT_NE(program.find("90 rotate"), std::string::npos);
    EXPECT_NE(program.find("18 18 translate"), std::string::npos);
    // Letter paper less the margins leaves 576 by 756 points. Turned, the long side allows 756 /
    // 720 = 1.05 and the short side 576 / 504 = 1.14; the smaller factor is used so that both
    // sides fit.
    EXPECT_NE(program.find("1.050 1.050 scale"), std::string::npos);
    // 7200 twips are 360 points each way, which fits upright. Such a page is neither turned nor
    // enlarged to fill the paper.
    const std::string fits = convert(
        tag("PGW", {"0", "7200"}) + tag("SFL", {"0", "0", "0", "0", "7200"}) + "Small", "fits");
    const std::string small = pdftools::read_file(fits);
    EXPECT_EQ(small.find("rotate"), std::string::npos);
    // The line ending is part of the search, so only a line that ends with the operator counts.
    EXPECT_EQ(small.find(" scale\r\n"), std::string::npos);
}

// pdftotext -bbox gives the first word's box: the margins move it right and down.
TEST(ReaderEndToEndPdf, MarginsMoveTheText) {
    TempDir dir;
    ASSERT_TRUE(pdftools::require_tool("pdftotext"));
    // Converts a document and returns the left and top edge of its first word in points, measured
    // from the top left corner of the page.
    const auto first_word = [&](const std::string& document, const std::string& name) {
        const std::string input = dir.file(name + ".kvd");
        const std::string output = dir.file(name + ".pdf");
        pdftools::write_file(input, document);
        const pdftools::ChildConversion run = pdftools::convert_in_child(
            pdftools::filter_library("KVN107T-PDF"), input, output, kPdfFormat);
        EXPECT_TRUE(run.completed) << run.message;
        EXPECT_EQ(run.code, RC_OK);
        const pdftools::CommandResult box =
            pdftools::run_command({"pdftotext", "-bbox", output, "-"});
        EXPECT_EQ(box.exit_code, 0) << box.err;
        const std::size_t word = box.out.find("<word ");
        EXPECT_NE(word, std::string::npos) << box.out;
        // The search starts at the word, past the attributes of the page. For xMin="72.0" the
        // number begins 4 + 2 characters after the match, and atof stops at the closing quote. A
        // missing attribute gives -1, which the position checks on the moved text reject.
        const auto attribute = [&](const std::string& key) {
            const std::size_t at = box.out.find(key + "=\"", word);
            return at == std::string::npos ? -1.0
                                           : std::atof(box.out.c_str() + at + key.size() + 2);
        };
        return std::pair<double, double>{attribute("xMin"), attribute("yMin")};
    };
    const auto plain = first_word("Hello" + tag("HNL"), "plain");
    // The word should start 72 points from the left, the width of the ten columns of 7.2 points
    // before column 11, and 2880 twips from the top, which is 144 points.
    const auto moved = first_word(tag("RSM", {"0", "0", "11", "75"}) +
                                      tag("STP", {"0", "0", "2880"}) + "Hello" + tag("HNL"),
                                  "moved");
    EXPECT_NEAR(moved.first, 72.0, 1.0);
    EXPECT_NEAR(moved.first - plain.first, 72.0 - plain.first, 1.0);
    EXPECT_GT(moved.second, 144.0 - 1.0);
    // The top of the word's box need not lie exactly on the margin, so about one line of play is
    // allowed below it.
    EXPECT_LT(moved.second, 144.0 + 14.0);
    // The default position must be far higher, or the check above could pass without the margin
    // tag having worked.
    EXPECT_GT(moved.second - plain.second, 100.0);
}

// Each page prints its own number and nothing after it.
TEST_P(ReaderEndToEnd, PageNumbersCountThePages) {
    std::string document;
    for (int page = 0; page < 3; ++page) {
        // The page break goes between pages and not after the last, so three numbers stand on
        // three pages.
        document += (page > 0 ? tag("HNP") : "") + "Page " + tag("PPN") + tag("HNL");
    }
    const std::string file = convert(document, "numbers");
    EXPECT_EQ(page_texts(file, 3), (std::vector<std::string>{"Page 1", "Page 2", "Page 3"}));
}

// A character without a cell in the engine's page does not cut the text that follows.
TEST_P(ReaderEndToEnd, TextAfterAnUntranslatableCharacterStays) {
    const std::string file = convert("ab" + tag("UCS", {"9E"}) + "cd" + tag("HNL"), "peseta");
    const std::vector<std::string> text = page_texts(file, 1);
    // Stops here if the size is wrong, since the next lines index the first entry.
    ASSERT_EQ(text.size(), 1u);
    // What is printed between ab and cd is left open; only the text on both sides has to survive.
    EXPECT_EQ(text[0].substr(0, 2), "ab");
    EXPECT_NE(text[0].find("cd"), std::string::npos) << text[0];
}

// The generator gives the runs readable names, ending in /Pdf and /PostScript instead of an index.
INSTANTIATE_TEST_SUITE_P(BothFilters, ReaderEndToEnd,
                         testing::Values(Filter::pdf, Filter::postscript),
                         [](const testing::TestParamInfo<Filter>& info) {
                             return info.param == Filter::pdf ? "Pdf" : "PostScript";
                         });

} // namespace
