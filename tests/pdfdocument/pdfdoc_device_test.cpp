// The PDF document device and file writer, driven through the engine's device wrappers:
// the token writers, the exact file of a one-page "Hi" document, what each text object
// and rule writes, the page resources and font objects, and the faults this device
// mends (text at the origin, text without a font, symbolic fonts, tiny pages, a page
// that finds no stream).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "layout/layout.h"
#include "pdfdocument/pdfdocument.h"
#include "tests/pdfdocument/pdfdoc_test_support.h"
#include "tests/support/pdf_content.h"
#include "tests/support/pdf_tools.h"

namespace {

using pdfcontent::crlf_lines;
using pdfdoctest::DeviceTest;
using pdfdoctest::page_content;
using Lines = std::vector<std::string>;

// Runs one writer against a sink that collects into memory. The vector is declared before the sink
// and so outlives it, and the sink is closed before the bytes are read. Building the string from
// the range keeps zero bytes, which a C string would cut off.
template <typename F> std::string written(F&& write) {
    std::vector<std::uint8_t> bytes;
    OutputSink sink;
    sink.open_memory(bytes);
    write(sink);
    sink.close();
    return std::string(bytes.begin(), bytes.end());
}

TEST(PdfDocTokens, RealsStringsAndPaddedNumbers) {
    struct RealCase {
        double value;
        const char* text;
    };
    // Values below one have no digit before the point, and what lies past three decimals is cut
    // off, not rounded: 128 / 255 is 0.50196 and gives .501, where rounding would give .502.
    for (const RealCase& c : {RealCase{0.5, ".500"},
                              {1.0, "1.000"},
                              {0.0, ".000"},
                              {-0.5, "-.500"},
                              {12.25, "12.250"},
                              {0.0004, ".000"},
                              {128 * static_cast<double>(1.0f / 255.0f), ".501"}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(written([&](OutputSink& s) { pdfdoc_put_real(s, c.value); }), c.text);
    }
    struct StringCase {
        std::string text;
        std::string written;
    };
    const auto times = [](const std::string& text, int n) {
        std::string all;
        for (int i = 0; i < n; ++i)
            all += text;
        return all;
    };
    // Parentheses and the backslash get a backslash, so a text such as ) Tj (x cannot end the
    // string early. Backspace, newline, form feed and return have letter escapes; the tab, the
    // zero byte, 0x80 and 0xE9 become three octal digits, while 0x7F passes unchanged. The
    // zero-byte case states its length, or the text would stop at the a. In the last case four
    // bytes become nine, 300 times over, so 1200 bytes give 2702 with the outer parentheses.
    for (const StringCase& c : {StringCase{"a(b)\\c", "(a\\(b\\)\\\\c)"},
                                {"\t", "(\\011)"},
                                {"\xE9", "(\\351)"},
                                {"\b\n\f\r", "(\\b\\n\\f\\r)"},
                                {"~\x7F\x80", "(~\x7F\\200)"},
                                {") Tj (x", "(\\) Tj \\(x)"},
                                {std::string("a\0b", 3), "(a\\000b)"},
                                // Escapes of every length and plain bytes taking turns.
                                {times("(\xE9\na", 300), "(" + times("\\(\\351\\na", 300) + ")"}}) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(written([&](OutputSink& s) {
                      pdfdoc_put_string(s, reinterpret_cast<const unsigned char*>(c.text.data()),
                                        c.text.size());
                  }),
                  c.written);
    }
    // A short number is filled with zeros on the left, as the ten-digit offsets of the xref table
    // need. A long one keeps its last digits, so 1234567 in a width of 5 is 34567.
    EXPECT_EQ(written([](OutputSink& s) { pdfdoc_put_padded_int(s, 538, 10); }), "0000000538");
    EXPECT_EQ(written([](OutputSink& s) { pdfdoc_put_padded_int(s, 1234567, 5); }), "34567");
    EXPECT_EQ(written([](OutputSink& s) { pdfdoc_put_font_name(s, 12); }), "/F12");
    EXPECT_EQ(written([](OutputSink& s) { pdfdoc_put_reference(s, 7); }), "7 0 R");
}

TEST(PdfDocTokens, BaseFontNamesOfEveryFamilyAndStyle) {
    // Rows are families and columns are styles, where 1 is bold, 2 is italic and 3 is both. The
    // two symbolic families have one name for all four styles.
    const char* expected[5][4] = {
        {"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"},
        {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"},
        {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"},
        {"Symbol", "Symbol", "Symbol", "Symbol"},
        {"ZapfDingbats", "ZapfDingbats", "ZapfDingbats", "ZapfDingbats"},
    };
    for (int family = 0; family < 5; ++family)
        for (int style = 0; style < 4; ++style)
            EXPECT_EQ(pdfdoc_base_font_name(family, style), expected[family][style]);
    // Both arguments are out of range: the unknown family falls back to Courier, and style 5
    // counts by its low two bits, 5 & 3 = 1, which is bold.
    EXPECT_EQ(pdfdoc_base_font_name(9, 5), "Courier-Bold");
}

class PdfDocDevice : public DeviceTest {};

TEST_F(PdfDocDevice, HiDocumentIsTheExactFile) {
    // Sizes and positions are in twips, 20 to the point, so this page is 612 by 792 points.
    ASSERT_EQ(device_begin_page(12240, 15840), 0);
    device_select_font(define("Times", 12));
    // 1440 twips are 72 points. The engine measures y down from the top and PDF up from the
    // bottom, so y becomes 792 - 72 = 720.
    at(1440, 1440);
    show("Hi");
    ASSERT_EQ(device_end_page(), 0);
    const std::string pdf = file();
    // Lengths and offsets count two bytes for each line end. The five stream lines take 4 + 11 +
    // 11 + 9 + 4 = 39 bytes. Object 1 starts at 10, after the first line, and its 72 bytes put
    // object 2 at 82. Object 7 starts at 481 and takes 118 bytes, which gives startxref 599. An
    // xref entry is 20 bytes with its line end, as the format requires. A line that changes length
    // moves the offsets after it.
    EXPECT_EQ(pdf, crlf_lines({"%PDF-1.0",
                               "1 0 obj",
                               "<<",
                               "/Type /Catalog",
                               "/Pages 3 0 R",
                               "/Outlines 2 0 R",
                               ">>",
                               "endobj",
                               "2 0 obj",
                               "<<",
                               "/Type /Outlines",
                               "/Count 0",
                               ">>",
                               "endobj",
                               "3 0 obj",
                               "<<",
                               "/Type /Pages",
                               "/Count 1",
                               "/Kids [ 4 0 R ]",
                               ">>",
                               "endobj",
                               "4 0 obj",
                               "<<",
                               "/Type /Page",
                               "/Parent 3 0 R",
                               "/Resources <<",
                               "/Font <<",
                               "/F1 7 0 R",
                               ">>",
                               "/ProcSet 6 0 R",
                               ">>",
                               "/MediaBox [ 0 0 612 792 ]",
                               "/Contents 5 0 R",
                               ">>",
                               "endobj",
                               "5 0 obj",
                               "<</Length 39>>",
                               "stream",
                               "BT",
                               "72 720 Td",
                               "/F1 12 Tf",
                               "(Hi) Tj",
                               "ET",
                               "endstream",
                               "endobj",
                               "6 0 obj",
                               "[ /PDF /Text ]",
                               "endobj",
                               "7 0 obj",
                               "<<",
                               "/Type /Font",
                               "/Subtype /Type1",
                               "/Name /F1",
                               "/BaseFont /Times-Roman",
                               "/Encoding /WinAnsiEncoding",
                               ">>",
                               "endobj",
                               "xref",
                               "0 8",
                               "0000000000 65535 f",
                               "0000000010 00000 n",
                               "0000000082 00000 n",
                               "0000000134 00000 n",
                               "0000000200 00000 n",
                               "0000000357 00000 n",
                               "0000000448 00000 n",
                               "0000000481 00000 n",
                               "trailer",
                               "<<",
                               "/Size 8",
                               "/Root 1 0 R",
                               ">>",
                               "startxref",
                               "599",
                               "%%EOF"}));
    const std::string path = dir.file("hi.pdf");
    pdftools::write_file(path, pdf);
    EXPECT_TRUE(pdftools::check_one_page_pdf(path, {0, 0, 612, 792}));
    EXPECT_EQ(pdfdoctest::words(pdfdoctest::page_text(path, 1)), Lines{"Hi"});
}

// Position, font and colour are written when they change, and every page states its own.
TEST_F(PdfDocDevice, TextObjectsWriteWhatChanged) {
    const int times = define("Times", 12);
    ASSERT_EQ(device_begin_page(12240, 15840), 0);
    device_select_font(times);
    at(1440, 1440);
    show("one");
    at(1440, 1700);
    // 1700 twips are 85 points, so this text goes to 792 - 85 = 707. The font is the same and gets
    // no new Tf.
    show("two");
    // Red is the high byte: 0x80, 0 and 0xFF become .501 .000 1.000.
    device_set_colour(0x8000FF);
    at(2880, 1700);
    show("three");
    device_end_page();
    ASSERT_EQ(device_begin_page(12240, 15840), 0);
    // No font is selected on this page. The one chosen on the first page is still current, but PDF
    // graphics state does not carry over from one page's content to the next, so Tf has to be
    // written again.
    at(1440, 1440);
    show("four");
    device_end_page();
    const std::string pdf = file();
    // Each text object has its own Td with the full position, because BT resets the text matrix
    // and nothing is left to be relative to.
    EXPECT_EQ(
        page_content(pdf, 2, 0),
        (Lines{"BT", "72 720 Td", "/F1 12 Tf", "(one) Tj", "ET", "BT", "72 707 Td", "(two) Tj",
               "ET", "BT", "144 707 Td", ".501 .000 1.000 rg", "(three) Tj", "ET"}));
    // The colour is black again on a new page; the font is stated again.
    EXPECT_EQ(page_content(pdf, 2, 1), (Lines{"BT", "72 720 Td", "/F1 12 Tf", "(four) Tj", "ET"}));
    const std::string path = dir.file("doc.pdf");
    pdftools::write_file(path, pdf);
    EXPECT_TRUE(pdftools::qpdf_check(path));
    EXPECT_TRUE(pdftools::renders_cleanly(path));
    int pages = 0;
    pdftools::MediaBox box;
    ASSERT_TRUE(pdftools::pdfinfo_read(path, &pages, &box));
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(pdfdoctest::words(pdfdoctest::page_text(path, 2)), Lines{"four"});
}

// A text at the engine's origin is at the top left of the page, not at the PDF origin.
TEST_F(PdfDocDevice, TextAtTheOriginIsAtTheTopLeft) {
    ASSERT_EQ(device_begin_page(12240, 15840), 0);
    device_select_font(define("Helvetica", 10));
    // Zero is a position like any other, the top edge, and maps to 792 - 0 = 792.
    at(0, 0);
    show("corner");
    device_end_page();
    const std::string pdf = file();
    EXPECT_EQ(page_content(pdf, 1, 0), (Lines{"BT", "0 792 Td", "/F1 10 Tf", "(corner) Tj", "ET"}));
}

// Rules are stroked lines from the current position, each its own path; a page of rules
// alone refers to a ProcSet array of /PDF alone.
TEST_F(PdfDocDevice, RulesAndTheirPageResources) {
    ASSERT_EQ(device_begin_page(12240, 15840), 0);
    device_select_font(define("Times", 12));
    at(1440, 1440);
    show("text");
    device_end_page();
    ASSERT_EQ(device_begin_page(12240, 15840), 0);
    at(1440, 2880);
    // Both rules start at (72, 648), so the first one has not moved the current position. 1440
    // twips across end at x = 72 + 72 = 144, and 720 down end at y = 648 - 36 = 612.
    device_horizontal_rule(1440, 1, 0xFF0000);
    device_vertical_rule(720, 1, 0);
    device_end_page();
    ASSERT_EQ(device_begin_page(12240, 15840), 0);
    device_end_page();
    const std::string pdf = file();
    EXPECT_EQ(page_content(pdf, 3, 1),
              (Lines{"72 648 m", "144 648 l", "S", "72 648 m", "72 612 l", "S"}));
    // Pages 4 5 6, streams 7 8 9, ProcSets 10 (text) and 11 (none), the font 12.
    EXPECT_NE(pdf.find("10 0 obj\r\n[ /PDF /Text ]\r\nendobj"), std::string::npos);
    EXPECT_NE(pdf.find("11 0 obj\r\n[ /PDF ]\r\nendobj"), std::string::npos);
    // The searched text runs from the ProcSet to the Contents reference, which ties an array to
    // one page: streams 7, 8 and 9 belong to the first, second and third page. The page of rules
    // and the empty page share array 11.
    EXPECT_NE(pdf.find("/ProcSet 10 0 R\r\n>>\r\n/MediaBox [ 0 0 612 792 ]\r\n/Contents 7 0 R"),
              std::string::npos);
    EXPECT_NE(pdf.find("/ProcSet 11 0 R\r\n>>\r\n/MediaBox [ 0 0 612 792 ]\r\n/Contents 8 0 R"),
              std::string::npos);
    EXPECT_NE(pdf.find("/ProcSet 11 0 R\r\n>>\r\n/MediaBox [ 0 0 612 792 ]\r\n/Contents 9 0 R"),
              std::string::npos);
    // Twelve objects and the free entry 0 make 13, so there is no further object.
    EXPECT_NE(pdf.find("/Size 13\r\n"), std::string::npos);
    const std::string path = dir.file("rules.pdf");
    pdftools::write_file(path, pdf);
    EXPECT_TRUE(pdftools::qpdf_check(path));
    EXPECT_TRUE(pdftools::renders_cleanly(path));
}

// Names of one family in one style are one face and one font object; sizes are instances.
TEST_F(PdfDocDevice, FacesAreSharedAcrossNamesAndSizes) {
    const int arial = define("Arial", 10);
    const int helvetica = define("Helvetica", 12);
    const int again = define("Helvetica", 10);
    // A defined font is a face at a size. Arial 10 and Helvetica 12 differ by size alone, and
    // asking for Helvetica 10 gives back the number that Arial 10 got.
    EXPECT_NE(arial, helvetica);
    EXPECT_EQ(again, arial);
    ASSERT_EQ(device_begin_page(12240, 15840), 0);
    device_select_font(arial);
    at(1440, 1440);
    show("ten");
    device_select_font(helvetica);
    at(1440, 2000);
    show("twelve");
    device_end_page();
    const std::string pdf = file();
    EXPECT_EQ(page_content(pdf, 1, 0),
              (Lines{"BT", "72 720 Td", "/F1 10 Tf", "(ten) Tj", "ET", "BT", "72 692 Td",
                     "/F1 12 Tf", "(twelve) Tj", "ET"}));
    // Objects 1 to 7 and the free entry 0, as in the one-page document with a single font; a
    // second font object would make it 9.
    EXPECT_NE(pdf.find("/Size 8\r\n"), std::string::npos);
}

// Every family in every style names its base font (a face of its own each, Symbol and
// ZapfDingbats in every style too); Symbol and ZapfDingbats carry no
// encoding, show their bytes as they are, and leave ink; Latin text shows the characters
// of code page 850 as the same characters.
TEST_F(PdfDocDevice, EveryFamilyAndStyleNamesItsBaseFont) {
    // The names follow the family order of pdfdoc_base_font_name, so the fonts are defined in the
    // same order in which the expected list is built below. Wingdings becomes ZapfDingbats.
    const char* names[] = {"Times New Roman", "Arial", "Courier New", "Symbol", "Wingdings"};
    ASSERT_EQ(device_begin_page(12240, 15840), 0);
    std::int32_t y = 1440;
    for (const char* name : names) {
        for (int style = 0; style < 4; ++style) {
            device_select_font(define(name, 12, style));
            at(1440, y);
            show("abc \x82t\x82");
            // 15 points a line: the twentieth text lies at 7140 twips, 357 points down, still
            // inside the page.
            y += 300;
        }
    }
    device_end_page();
    const std::string path = file_on_disk();
    const std::string pdf = pdftools::read_file(path);
    EXPECT_TRUE(pdftools::qpdf_check(path));
    EXPECT_TRUE(pdftools::renders_cleanly(path));
    std::vector<std::string> expected;
    for (int family = 0; family < 5; ++family)
        for (int style = 0; style < 4; ++style)
            expected.push_back(std::string(pdfdoc_base_font_name(family, style)));
    std::vector<std::string> listed;
    for (const pdfdoctest::FontEntry& font : pdfdoctest::fonts_of(path)) {
        listed.push_back(font.name);
        EXPECT_EQ(font.encoding == "WinAnsi", font.name != "Symbol" && font.name != "ZapfDingbats")
            << font.name << " " << font.encoding;
    }
    EXPECT_EQ(listed, expected);
    // The Latin runs show é; the symbolic runs keep the byte 0x82.
    EXPECT_NE(pdf.find("(abc \\351t\\351) Tj"), std::string::npos);
    EXPECT_NE(pdf.find("(abc \\202t\\202) Tj"), std::string::npos);
    const std::string text = pdfdoctest::page_text(path, 1);
    EXPECT_NE(text.find("abc été"), std::string::npos) << text;
}

// Counts the dark pixels of the rendered page by the red channel alone, which is enough for black
// text on white. The rendering is checked with EXPECT because ASSERT needs a function that returns
// void.
int ink_pixels(const std::string& pdf) {
    pdftools::Raster raster;
    EXPECT_TRUE(pdftools::render_page(pdf, 72, &raster));
    int ink = 0;
    for (int row = 0; row < raster.height; ++row)
        for (int column = 0; column < raster.width; ++column)
            ink += raster.at(column, row).r < 128 ? 1 : 0;
    return ink;
}

TEST_F(PdfDocDevice, SymbolicFontsLeaveInk) {
    for (const char* name : {"Symbol", "Wingdings"}) {
        SCOPED_TRACE(name);
        {
            // Each font gets a state and a file of its own, so the ink counted comes from that
            // font alone. The new state has no buffers or device yet, hence the setup repeated
            // below. The scope is declared after the segment and so ends before it.
            DataSegment fresh_state;
            DsScope state_scope(fresh_state);
            ds().options.intermediate_name = dir.file("kvn99int.tmp");
            vantrel_init_buffers();
            device_init("", kTwipsPerInch);
            pdfdoc_install_device();
            ASSERT_EQ(device_begin_page(12240, 15840), 0);
            device_select_font(define(name, 24));
            at(1440, 1440);
            show("abcdefg");
            device_end_page();
            const std::string path = file_on_disk(std::string(name) + ".pdf");
            EXPECT_TRUE(pdftools::renders_cleanly(path));
            EXPECT_NE(pdftools::read_file(path).find(
                          "/BaseFont /" +
                          std::string(name == std::string("Symbol") ? "Symbol" : "ZapfDingbats")),
                      std::string::npos);
            // A file can be well formed and still show nothing, so the glyphs themselves are
            // checked by what they leave on the page.
            EXPECT_GT(ink_pixels(path), 100);
            // The streams are dropped inside the block, while this state is still the current one.
            vstream_delete_all();
        }
    }
}

// A text with no font of the device's shows in Courier 10.
TEST_F(PdfDocDevice, TextWithoutAFontShowsInCourier) {
    ASSERT_EQ(device_begin_page(12240, 15840), 0);
    // Neither number comes from a define in this test. Both lead to the same fallback font, so the
    // second text writes no new Tf; its Td is repeated at the same position because a new text
    // object starts from the origin again.
    for (int font : {0, 77}) {
        device_select_font(font);
        at(1440, 1440);
        show("plain");
    }
    device_end_page();
    const std::string path = file_on_disk();
    const std::string pdf = pdftools::read_file(path);
    EXPECT_EQ(page_content(pdf, 1, 0), (Lines{"BT", "72 720 Td", "/F1 10 Tf", "(plain) Tj", "ET",
                                              "BT", "72 720 Td", "(plain) Tj", "ET"}));
    EXPECT_NE(pdf.find("/BaseFont /Courier\r\n"), std::string::npos);
    EXPECT_TRUE(pdftools::renders_cleanly(path));
}

// A page of less than a point either way is the default page; an empty run writes nothing.
TEST_F(PdfDocDevice, TinyPagesAreTheDefaultPage) {
    struct Case {
        std::int32_t width, height;
    };
    // 20 twips make a point, so 19 falls just short of one. One such side is enough to bring in
    // the default of 612 by 792, and zero and negative sizes count as too small.
    for (const Case& c : {Case{0, 0}, Case{19, 15840}, Case{12240, -5}}) {
        ASSERT_EQ(device_begin_page(c.width, c.height), 0);
        device_select_font(define("Times", 12));
        at(1440, 1440);
        // This must not leave an empty pair of BT and ET behind.
        show("");
        show("x");
        device_end_page();
    }
    const std::string path = file_on_disk();
    const std::string pdf = pdftools::read_file(path);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(page_content(pdf, 3, i), (Lines{"BT", "72 720 Td", "/F1 12 Tf", "(x) Tj", "ET"}));
    int pages = 0;
    pdftools::MediaBox box;
    ASSERT_TRUE(pdftools::pdfinfo_read(path, &pages, &box));
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(box.x1, 612);
    EXPECT_EQ(box.y1, 792);
    EXPECT_TRUE(pdftools::qpdf_check(path));
}

// A page whose content stream cannot be made ends the conversion with 3 (no stream left)
// before anything of it is drawn; nothing is drawn outside a page.
TEST_F(PdfDocDevice, APageWithoutAStreamEndsTheConversion) {
    // No page is open for these two calls. They must return without drawing and without starting a
    // page, as the list of pages is still empty at the end.
    show("before any page");
    device_horizontal_rule(100, 1, 0);
    std::vector<int> taken;
    // Streams are taken until the table is full, so that the page finds none for its content.
    while (!vstream_table_full())
        taken.push_back(vstream_create(16));
    EXPECT_EQ(rt::exit_code([] { device_begin_page(12240, 15840); }), RC_WORK_FILE);
    // Checked after the exit: the page that failed must not stay in the list half made.
    EXPECT_TRUE(pdfdoc_state().pages.empty());
}

} // namespace
