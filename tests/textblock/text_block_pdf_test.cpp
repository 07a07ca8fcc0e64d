// Text blocks through the PDF-graphics filter library, measured with the standard fonts'
// widths: the PDF passes the checkers, the wrapped lines come out of pdftotext in order,
// and MuPDF draws the bold and italic runs in the bold and italic fonts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/format.h"
#include "tests/support/graphics_builder.h"
#include "tests/support/pdf_tools.h"
#include "tests/textblock/text_block_support.h"

namespace {

using gfxtest::GraphicsBuilder;
using textblocktest::text_block_body;
using textblocktest::TextBlockFields;

// Positions and sizes in points; the picture holds them at 1440 units per inch.
constexpr double kScale = 20;

TextBlockFields block(const char* face, unsigned align, std::string text, double x0, double y0,
                      double x1, double y1) {
    TextBlockFields fields;
    fields.face = face;
    fields.horizontal_align = align;
    fields.text = std::move(text);
    fields.font_size = 12;
    fields.line_spacing = 14;
    fields.x0 = x0;
    fields.y0 = y0;
    fields.x1 = x1;
    fields.y1 = y1;
    return fields;
}

std::string picture_bytes() {
    GraphicsBuilder file;
    file.signature().picture_header_short(1440, 0, 0, 432 * kScale, 288 * kScale);
    // Courier is 7.2 points a character at 12 points, so a box of 150 points wraps after
    // at most 21 characters (150 * 1.03 = 154.5).
    const TextBlockFields paragraph =
        block("Courier New", 0,
              "pack my box with five dozen liquor jugs\nsphinx of black quartz judge my vow", 20,
              270, 170, 150);
    const TextBlockFields centred = block("Arial", 2,
                                          "centred \x10"
                                          "at1\x10"
                                          "bold\x10"
                                          "at0\x10 words",
                                          200, 270, 420, 230);
    const TextBlockFields right = block("Times New Roman", 1,
                                        "right \x10"
                                        "at2\x10"
                                        "italic",
                                        200, 200, 420, 160);
    for (const TextBlockFields* fields : {&paragraph, &centred, &right}) {
        file.record(gr_text_block, text_block_body(file, *fields, kScale));
    }
    file.end();
    return std::string(file.bytes().begin(), file.bytes().end());
}

// The lines of a text, blanks at their ends dropped, empty ones left out.
std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::string line : pdftools::split_lines(text)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\f'))
            line.pop_back();
        while (!line.empty() && (line.front() == ' ' || line.front() == '\f'))
            line.erase(line.begin());
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// The font MuPDF's structured text gives the first character of the word.
std::string font_of_word(const std::string& stext, const std::string& word) {
    std::string chars;
    for (char c : word)
        chars += std::string("c=\"") + c + "\"";
    std::string font;
    std::size_t pos = 0;
    // Each span names its font, then lists its characters one element each.
    while ((pos = stext.find("<font name=\"", pos)) != std::string::npos) {
        pos += 12;
        const std::size_t end = stext.find('"', pos);
        font = stext.substr(pos, end - pos);
        const std::size_t next = stext.find("<font name=\"", end);
        std::string span =
            stext.substr(end, next == std::string::npos ? std::string::npos : next - end);
        std::string seen;
        for (std::size_t c = span.find("c=\""); c != std::string::npos;
             c = span.find("c=\"", c + 1))
            seen += span.substr(c, 5);
        if (seen.find(chars) != std::string::npos)
            return font;
    }
    return "";
}

TEST(TextBlockPdf, WrappedAlignedAndStyledBlocks) {
    pdftools::TempDir dir;
    const std::string input = dir.file("in.twg");
    const std::string output = dir.file("out.pdf");
    pdftools::write_file(input, picture_bytes());
    const auto run = pdftools::convert_in_child(pdftools::filter_library("QPX612T"), input, output,
                                                "Adobe PDF Graphics");
    ASSERT_TRUE(run.completed) << run.message;
    ASSERT_EQ(run.code, 0);
    ASSERT_TRUE(pdftools::check_one_page_pdf(output, {-18, -18, 450, 306}));
    ASSERT_TRUE(pdftools::require_tool("mutool"));
    const pdftools::CommandResult drawn =
        pdftools::run_command({"mutool", "draw", "-q", "-F", "stext", "-o", "-", output});
    ASSERT_EQ(drawn.exit_code, 0) << drawn.err;
    // Only the build's own note that it lacks colour management may appear.
    for (const std::string& line : pdftools::split_lines(drawn.err))
        EXPECT_NE(line.find("ICC support is not available"), std::string::npos) << line;

    ASSERT_TRUE(pdftools::require_tool("pdftotext"));
    const pdftools::CommandResult text =
        pdftools::run_command({"pdftotext", "-layout", output, "-"});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    std::vector<std::string> lines = text_lines(text.out);
    // The paragraph's wrapped lines, in order, each on its own line beside the other blocks.
    const std::vector<std::string> wrapped = {"pack my box with five", "dozen liquor jugs",
                                              "sphinx of black", "quartz judge my vow"};
    std::size_t found = 0;
    for (const std::string& line : lines)
        if (found < wrapped.size() && line.rfind(wrapped[found], 0) == 0)
            ++found;
    EXPECT_EQ(found, wrapped.size()) << text.out;
    EXPECT_NE(text.out.find("centred bold words"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("right italic"), std::string::npos) << text.out;

    EXPECT_EQ(font_of_word(drawn.out, "bold"), "Helvetica-Bold") << drawn.out;
    EXPECT_EQ(font_of_word(drawn.out, "centred"), "Helvetica") << drawn.out;
    EXPECT_EQ(font_of_word(drawn.out, "italic"), "Times-Italic") << drawn.out;
    EXPECT_EQ(font_of_word(drawn.out, "right"), "Times-Roman") << drawn.out;
    EXPECT_EQ(font_of_word(drawn.out, "pack"), "Courier") << drawn.out;
}

} // namespace
