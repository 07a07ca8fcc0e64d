// The PDF-graphics filter's frame: the one-page file and the fragment, option V, the
// MediaBox, malformed pictures, and conversions through the shipped library.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "pdfgraphics/pdfgraphics.h"
#include "runtime/gfx_files.h"
#include "tests/pdfgraphics/pdf_test_support.h"
#include "tests/support/pdf_tools.h"

namespace {

using gfxtest::GraphicsBuilder;
using pdftest::Conversion;
using pdftest::crlf_lines;
using pdftools::TempDir;

// Counts overlapping matches, because the search resumes one character after the last hit and not
// after its end: "aa" is found twice in "aaa".
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A fragment's page content wrapped into a page of a file of our own, so that real
// consumers can judge the content the fragment carries.
std::string wrap_content_in_pdf(const std::string& content, const pdftools::MediaBox& box) {
    // Object n sits at index n - 1, so the references inside these strings depend on the order of
    // the list. The box is cut to whole numbers, and /Resources is left empty, so content that
    // names an image or a colour space has nothing to refer to. The content must end with its own
    // line break, since "endstream" is appended straight after it.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [ " + std::to_string(int(box.x0)) + " " +
            std::to_string(int(box.y0)) + " " + std::to_string(int(box.x1)) + " " +
            std::to_string(int(box.y1)) + " ] /Contents 4 0 R /Resources << >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\r\nstream\r\n" + content +
            "endstream",
    };
    std::string pdf = "%PDF-1.0\r\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at the first digit of "n
        // 0 obj", which is where a cross-reference entry has to lead.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\r\n" + objects[i] + "\r\nendobj\r\n";
    }
    std::size_t xref = pdf.size();
    // The section covers five entries: the free entry 0 and the four objects. Adding an object
    // means changing this 5 and the /Size below.
    pdf += "xref\r\n0 5\r\n0000000000 65535 f\r\n";
    for (std::size_t offset : offsets) {
        std::string digits = std::to_string(offset);
        // A cross-reference entry is exactly 20 bytes: ten offset digits, a space, five generation
        // digits, a space, the letter and CR LF. Readers find entries by multiplying, so the zero
        // padding matters; offset 10 becomes 0000000010.
        pdf += std::string(10 - digits.size(), '0') + digits + " 00000 n\r\n";
    }
    pdf += "trailer\r\n<< /Size 5 /Root 1 0 R >>\r\nstartxref\r\n" + std::to_string(xref) +
           "\r\n%%EOF\r\n";
    return pdf;
}

// MuPDF judges every PDF beside the other renderers: a page it cannot draw whole fails,
// while its notes about its own build do not.
TEST(PdfJudges, MupdfRejectsWhatItCannotDraw) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* content;
        bool clean;
    };
    // The two failing cases are well-formed syntax that names resources the wrapped page does not
    // define. They show that the judge looks at what was drawn and not just at whether the file
    // parses.
    const Case cases[] = {
        {"a stroked line", "0 0 m 10 10 l S\r\n", true},
        {"an image it does not have", "q /Im1 Do Q\r\n", false},
        {"a colour space it does not have", "/CS1 cs 0 0 10 10 re f\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pdftools::write_file(dir.file("page.pdf"),
                             wrap_content_in_pdf(c.content, {0, 0, 100, 100}));
        // The check returns a testing::AssertionResult, which converts to bool only explicitly,
        // hence the cast before comparing it with the expected value.
        EXPECT_EQ(static_cast<bool>(pdftools::mupdf_draws_cleanly(dir.file("page.pdf"))), c.clean);
    }
}

TEST(PdfFile, MinimalPictureIsTheExactOnePageFile) {
    TempDir dir;
    GraphicsBuilder picture;
    // At 72 units to the inch one file unit is one point, so the 100 by 100 picture needs no
    // scaling and gets only the 18-point margins: -18 to 118.
    picture.signature().header(72, 0, 0, 100, 100);
    Conversion result = pdftest::convert(dir, picture.file());
    ASSERT_EQ(result.code, 0);
    // The order of the objects is part of what is compared. The content stream, object 4, comes
    // before its length, object 5, and before the page, object 3, so the length is written once
    // the content is done. The cross-reference table goes by object number, which is why 231 for
    // object 3 stands ahead of 131 for object 4. The length 20 is two colour lines of eight
    // characters plus CR LF each.
    const std::string expected = crlf_lines({"%PDF-1.0",
                                             "1 0 obj",
                                             "<<",
                                             "/Type /Catalog",
                                             "/Pages 2 0 R",
                                             ">>",
                                             "endobj",
                                             "2 0 obj",
                                             "<<",
                                             "/Type /Pages",
                                             "/Kids [ 3 0 R ]",
                                             "/Count 1",
                                             ">>",
                                             "endobj",
                                             "4 0 obj",
                                             "<<",
                                             "/Length 5 0 R",
                                             ">>",
                                             "stream",
                                             "0 0 0 RG",
                                             "0 0 0 rg",
                                             "endstream",
                                             "endobj",
                                             "5 0 obj",
                                             "20",
                                             "endobj",
                                             "3 0 obj",
                                             "<<",
                                             "/Type /Page",
                                             "/MediaBox [ -18 -18 118 118 ]",
                                             "/Parent 2 0 R",
                                             "/Contents 4 0 R",
                                             "/Resources <<",
                                             "/ProcSet 6 0 R >>",
                                             ">>",
                                             "endobj",
                                             "6 0 obj",
                                             "[/PDF /Text]",
                                             "endobj",
                                             "xref",
                                             "0 7",
                                             "0000000000 65535 f",
                                             "0000000010 00000 n",
                                             "0000000065 00000 n",
                                             "0000000231 00000 n",
                                             "0000000131 00000 n",
                                             "0000000210 00000 n",
                                             "0000000366 00000 n",
                                             "trailer",
                                             "<<",
                                             "/Size 7",
                                             "/Root 1 0 R",
                                             ">>",
                                             "startxref",
                                             "397",
                                             "%%EOF"});
    EXPECT_EQ(result.output, expected);
    // The table starts at byte 397 and takes 151 bytes with its two heading lines; the trailer
    // through %%EOF adds 62, which gives 610. A change of line ending or padding shows up here at
    // once.
    EXPECT_EQ(result.output.size(), 610u);
    // The conversion deletes the intermediate file it was given and leaves nothing else.
    EXPECT_TRUE(result.left_over.empty()) << result.left_over.front();
    std::string pdf = dir.file("out.pdf");
    EXPECT_TRUE(pdftools::check_one_page_pdf(pdf, {-18, -18, 118, 118}));
}

TEST(PdfFile, SmallPictureGetsAPageOfAtLeastAnInchWithMargins) {
    TempDir dir;
    GraphicsBuilder picture;
    picture.signature().header(72, 100, 100, 110, 110);
    picture.pen(1, 0x0000FF, 1, 1).move(100, 100).line(110, 110);
    Conversion result = pdftest::convert(dir, picture.file());
    ASSERT_EQ(result.code, 0);
    // The picture is 10 points wide, 62 short of an inch. Half of that, 31, goes to each side,
    // giving 69 to 141, and the 18-point margins then make it 51 to 159.
    EXPECT_NE(result.output.find("/MediaBox [ 51 51 159 159 ]\r\n"), std::string::npos);
    EXPECT_TRUE(pdftools::check_one_page_pdf(dir.file("out.pdf"), {51, 51, 159, 159}));
}

// The cases fix the order of the steps: fractions are cut off, the corners are sorted, a side
// shorter than 72 is widened, and 18 is added all round. For x from -50.7 to -10.9 that gives -50
// to -10, then -66 to 6, then -84 to 24; rounding down instead would start from -51. For a side of
// 71 the missing point halves to 0, so the low edge stays and the high edge moves to 72.
TEST(PdfMediaBox, WidensToAnInchAndAddsMargins) {
    constexpr double kHuge = 1e12;
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    struct Case {
        double x0, y0, x1, y1;
        // The expected edges are held in 64 bits, so the limits of a 32-bit integer can be listed
        // and compared without wrapping.
        std::int64_t lx, ly, hx, hy;
    } cases[] = {
        {0, 0, 100, 100, -18, -18, 118, 118},
        {100, 100, 110, 110, 51, 51, 159, 159},
        {0, 0, 72, 72, -18, -18, 90, 90},                       // exactly an inch: unchanged
        {0, 0, 71, 71, -18, -18, 90, 90},                       // odd shortfall rounds toward zero
        {0, 0, 500, 10, -18, -49, 518, 59},                     // wide and flat
        {100, 100, 0, 0, -18, -18, 118, 118},                   // corners reversed
        {0, 72000, 72000, 0, -18, -18, 72018, 72018},           // one axis reversed
        {-50.7, -30.2, -10.9, 80.5, -84, -48, 24, 98},          // truncation toward zero
        {-kHuge, -kHuge, kHuge, kHuge, kMin, kMin, kMax, kMax}, // saturates
        {std::nan(""), 0, 100, 100, -18, -18, 118, 118},        // NaN reads as 0
    };
    for (const Case& c : cases) {
        // With the huge corners, the margin would push an edge past the 32-bit range; the result
        // has to stop at the limit and not wrap round to the other sign.
        PdfMediaBox box = pdf_media_box(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(box.x0, c.lx) << c.x0 << ' ' << c.y0 << ' ' << c.x1 << ' ' << c.y1;
        EXPECT_EQ(box.y0, c.ly) << c.x0 << ' ' << c.y0 << ' ' << c.x1 << ' ' << c.y1;
        EXPECT_EQ(box.x1, c.hx) << c.x0 << ' ' << c.y0 << ' ' << c.x1 << ' ' << c.y1;
        EXPECT_EQ(box.y1, c.hy) << c.x0 << ' ' << c.y0 << ' ' << c.x1 << ' ' << c.y1;
    }
}

// The text is up to three words parted by single spaces: the form, the first image number and the
// first font number. Missing or unreadable words read as 0, and a word is read up to its first
// non-digit, so "4x" gives 4. Only a first number of exactly 1 selects the fragment: "2 7 9" keeps
// the full form yet still takes 7 and 9.
TEST(PdfModeOptions, ModeAndFirstNumbers) {
    struct Case {
        const char* text;
        int fragment, image, font;
    } cases[] = {
        {"", 0, 0, 0},
        {"0", 0, 0, 0},
        {"1", 1, 0, 0},
        {"1 3 5", 1, 3, 5},
        {"1 3", 1, 3, 0},
        {"x", 0, 0, 0},
        {"2 7 9", 0, 7, 9},
        {"01 4x 6", 1, 4, 6},
        {"1 99999999999 5", 1, kPdfMaxFirstImageNumber, 5},
        {"0 2147483647 2147483647", 0, kPdfMaxFirstImageNumber, kPdfMaxFirstFontNumber},
        {"1  5", 1, 0, 5}, // an empty second word reads 0
    };
    for (const Case& c : cases) {
        // Numbers too large to hold are capped, not rejected, and the words after them are still
        // read: in "1 99999999999 5" the font number stays 5.
        PdfModeOptions mode = pdf_parse_mode_options(c.text);
        EXPECT_EQ(mode.fragment, c.fragment) << '"' << c.text << '"';
        EXPECT_EQ(mode.first_image_number, c.image) << '"' << c.text << '"';
        EXPECT_EQ(mode.first_font_number, c.font) << '"' << c.text << '"';
    }
}

// Taking numbers returns the counter's old value and moves the counter on by the count. From one
// below the maximum, taking 2 would overflow, so the counter stops at the maximum; the next call
// returns that same maximum and leaves the counter there.
TEST(PdfModeOptions, NumbersTakenFromACounterSaturate) {
    int counter = std::numeric_limits<std::int32_t>::max() - 1;
    EXPECT_EQ(pdf_take_numbers(counter, 2), std::numeric_limits<std::int32_t>::max() - 1);
    EXPECT_EQ(counter, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(pdf_take_numbers(counter, 1), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(counter, std::numeric_limits<std::int32_t>::max());
}

TEST(PdfOutputHelpers, WriteTheirTextExactly) {
    TempDir dir;
    std::string path = dir.file("helpers.out");
    {
        // The writers take no file argument; they write to the output file opened inside this
        // scope. The inner block ends that scope before the file is read back.
        DataSegment fresh;
        DsScope scope(fresh);
        open_output_file(path.c_str());
        // The second argument decides whether CR LF follows the text: "ab" gets a line break and
        // "c" does not, so the number after it lands on the same line.
        pdf_write_text("ab", 1);
        pdf_write_text("c", 0);
        pdf_write_int(0);
        pdf_write_text("|", 0);
        // The lowest 32-bit value has no positive counterpart in 32 bits, so a writer that negated
        // it at that width before taking digits would go wrong here.
        pdf_write_int(-2147483648LL);
        pdf_write_text("|", 0);
        pdf_write_padded_int(397, 10);
        pdf_write_text("|", 0);
        pdf_write_padded_int(12345678901LL, 10); // never cut
        pdf_write_text("|", 0);
        // Reals keep at least one decimal, so 72 is written "72.0", and have trailing zeros
        // dropped, so 0.05 stays short. One third stops after nine decimals.
        for (double value : {72.0, 0.5, 0.05, -2.5, 0.0, 1.0 / 3.0}) {
            pdf_write_real(value);
            pdf_write_text("|", 0);
        }
        for (int byte : {0x0a, 0xff, 0x00})
            pdf_write_hex_byte(byte);
        pdf_write_text("|", 0);
        // Red is the high byte and each part is divided by 255: 0x80 is 128, and 128 / 255 is
        // written 0.501960784.
        pdf_write_colour(0xFF8000);
        // The file is closed before it is read back, so that text still held in a buffer reaches
        // the disk and the comparison sees the whole output.
        close_files();
    }
    EXPECT_EQ(pdftools::read_file(path), "ab\r\nc0|-2147483648|0000000397|12345678901|"
                                         "72.0|0.5|0.05|-2.5|0.0|0.333333333|0aff00|"
                                         "1.0 0.501960784 0.0");
}

TEST(PdfFragment, HeadLengthAndTail) {
    TempDir dir;
    GraphicsBuilder picture;
    // The corners have different offsets and signs, so a mix-up between the four head lines shows.
    // The head gives the bare picture box, while the page used further down adds 18 on each side:
    // -10 to 150 becomes -28 to 168.
    picture.signature().header(72, -10, 20, 150, 130);
    picture.pen(1, 0xFF0000, 2, 2).move(0, 30).line(100, 120);
    // A target format that is no format name becomes option V itself.
    Conversion result = pdftest::convert(dir, picture.file(), "1 3 5");
    ASSERT_EQ(result.code, 0);
    const std::string& out = result.output;
    const std::string head = crlf_lines({"%Tarnwell PDF Graphics", "%LowerX: -10.0",
                                         "%LowerY: 20.0", "%UpperX: 150.0", "%UpperY: 130.0"});
    ASSERT_EQ(out.compare(0, head.size(), head), 0) << out;
    const std::string label = "%Length: ";
    ASSERT_EQ(out.compare(head.size(), label.size(), label), 0) << out;
    std::size_t digits_at = head.size() + label.size();
    // The content is located by position and not by a search, which works because the length field
    // has a fixed width of ten digits.
    std::size_t content_at = digits_at + 12; // ten digits and CR LF
    ASSERT_EQ(out.substr(digits_at + 10, 2), "\r\n");
    const std::string tail = "%Resource Objects: 0\r\n";
    // This has to be an ASSERT: if the output were shorter than head and tail together, the
    // unsigned subtraction below would wrap to a huge size.
    ASSERT_GE(out.size(), content_at + tail.size());
    ASSERT_EQ(out.substr(out.size() - tail.size()), tail);
    std::size_t content_size = out.size() - tail.size() - content_at;
    // The length counts just the bytes between the length line and the resource line, with the CR
    // LF of the last operator included.
    EXPECT_EQ(out.substr(digits_at, 10),
              std::string(10 - std::to_string(content_size).size(), '0') +
                  std::to_string(content_size));
    std::string content = out.substr(content_at, content_size);
    EXPECT_EQ(pdftest::joined(pdftools::split_lines(content)),
              "0 0 0 RG\n0 0 0 rg\n2.0 w\n1.0 0.0 0.0 RG\n[] 0 d\n0.0 30.0 m\n100.0 120.0 l\nS\n");
    // The search is case-sensitive, so the "Objects" in the tail line does not count as "obj".
    for (const char* absent : {"stream", "obj", "xref", "trailer"})
        EXPECT_EQ(out.find(absent), std::string::npos) << absent;
    // The content itself is good page content.
    std::string wrapped = dir.file("wrapped.pdf");
    // The fragment has no page of its own, so the box passed here is worked out by hand from the
    // picture's corners, margins included.
    pdftools::write_file(wrapped, wrap_content_in_pdf(content, {-28, 2, 168, 148}));
    EXPECT_TRUE(pdftools::check_one_page_pdf(wrapped, {-28, 2, 168, 148}));
}

// The form follows from the number that the format text leads to. A text that is no name in the
// format table is itself read as option V, so "x" parses as 0 and gives the full file, while "1 3"
// gives a fragment.
TEST(PdfFile, OptionVSelectsTheForm) {
    struct Case {
        const char* format;
        std::vector<std::string> options;
        bool fragment;
    } cases[] = {
        {"Adobe PDF Graphics", {}, false}, // the format table's value "0"
        {"", {}, false},
        {"0", {}, false},
        {"x", {}, false},
        {"1", {}, true},
        {"1 3", {}, true},
        {"Adobe PDF Graphics", {"/V1 3 5"}, true}, // a host option V overrides slot 2
    };
    for (const Case& c : cases) {
        TempDir dir;
        Conversion result =
            pdftest::convert(dir, pdftest::points_picture().file(), c.format, c.options);
        ASSERT_EQ(result.code, 0) << c.format;
        // Calling rfind with position 0 can match only at the very start, so this tests a prefix
        // without searching the whole output.
        EXPECT_EQ(
            result.output.rfind(c.fragment ? "%Tarnwell PDF Graphics\r\n" : "%PDF-1.0\r\n", 0), 0u)
            << c.format;
        // A fragment has no catalog, page or cross-reference table, so the one-page check applies
        // to the full form alone.
        if (!c.fragment) {
            EXPECT_TRUE(
                pdftools::check_one_page_pdf(dir.file("out.pdf"), pdftest::kPointsPictureBox))
                << c.format;
        }
    }
}

TEST(PdfFile, RealPointsAreMappedAndNegativeValuesKeepTheirDigits) {
    TempDir dir;
    GraphicsBuilder picture;
    // At 144 units to the inch coordinates and pen width are halved: -21 becomes -10.5 and width 2
    // becomes 1.0. The value -0.1 becomes -0.05, whose whole part is 0, so the sign would be lost
    // if it were taken from the whole part. The box shrinks to -50 to 50 before the margins.
    picture.signature().real_header(144.0, -100.0, -100.0, 100.0, 100.0);
    picture.pen(1, 0x000000, 2.0, 1.0).move(-21.0, 41.0).line(-0.1, -300.5);
    Conversion result = pdftest::convert(dir, picture.file());
    ASSERT_EQ(result.code, 0);
    std::vector<std::string> lines = pdftest::content_lines(result.output);
    EXPECT_EQ(pdftest::joined(lines),
              "1.0 w\n0.0 0.0 0.0 RG\n[] 0 d\n-10.5 20.5 m\n-0.05 -150.25 l\nS\n");
    EXPECT_TRUE(pdftools::check_one_page_pdf(dir.file("out.pdf"), {-68, -68, 68, 68}));
}

TEST(PdfFile, ContentBeforeThePictureHeaderIsMalformed) {
    // The length is given because the signature holds zero bytes; built from the literal alone,
    // the string would end at the first of them.
    const std::string signature("\x1f\x00\x12TWG Graphics File\x00", 21);
    GraphicsBuilder body;
    body.signature().header(72, 0, 0, 100, 100);
    // In the pen and move cases a valid header does follow: substr(21) drops the second signature
    // and leaves the header record. They fail because of the order, not because the header is
    // absent.
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"signature only", signature + "\xff\xff"},
        {"input ends after the signature", signature},
        {"a pen first",
         GraphicsBuilder().signature().pen(1, 0, 1, 1).raw(body.unfinished().substr(21)).file()},
        {"a move first",
         GraphicsBuilder().signature().move(5, 5).raw(body.unfinished().substr(21)).file()},
        {"a brush first", GraphicsBuilder().signature().brush(1, 0xFF).file()},
        {"a begin closed path first", GraphicsBuilder().signature().begin_closed().file()},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Conversion result = pdftest::convert(dir, c.file);
        EXPECT_EQ(result.code, 2) << c.what;
        // A failed conversion must not leave an empty or half-made PDF that a caller could take
        // for a result.
        EXPECT_FALSE(result.output_exists) << c.what;
        // The intermediate file stays when a conversion fails; nothing else is left.
        EXPECT_EQ(result.left_over, std::vector<std::string>{"picture.twg"}) << c.what;
    }
}

TEST(PdfFile, ALaterPictureHeaderOnlyChangesTheMapping) {
    TempDir dir;
    GraphicsBuilder picture;
    picture.signature().header(72, 0, 0, 200, 200);
    picture.move(10, 10).line(20, 20);
    picture.header(144, 0, 0, 200, 200); // half the size from here on
    // The current point is kept in points, not in file units. The path drawn so far is stroked,
    // and the new one starts at 20, 20 as already mapped, while the target 100, 100 becomes 50, 50
    // under the new header.
    picture.line(100, 100);
    Conversion result = pdftest::convert(dir, picture.file());
    ASSERT_EQ(result.code, 0);
    EXPECT_EQ(count_of(result.output, "%PDF-1.0"), 1u);
    EXPECT_EQ(count_of(result.output, "0 0 0 RG"), 1u);
    EXPECT_EQ(count_of(result.output, "stream\r\n"), 2u); // "stream" and "endstream"
    std::vector<std::string> lines = pdftest::content_lines(result.output);
    // The opening colour lines, counted once in the output above, are not among the lines compared
    // here, so the expected text starts with the path.
    EXPECT_EQ(pdftest::joined(lines), "10.0 10.0 m\n20.0 20.0 l\nS\n20.0 20.0 m\n50.0 50.0 l\nS\n");
    // The page box follows the later header: 200 units at 144 to the inch are 100 points, so the
    // box ends at 118. With the first header it would end at 218.
    EXPECT_TRUE(pdftools::check_one_page_pdf(dir.file("out.pdf"), {-18, -18, 118, 118}));
}

// Cutting the file at each length from 0 to one byte short of the whole gives three ranges: inside
// the signature the code is 9, inside the header it is 2 with no output, and from there on the
// conversion succeeds with a complete file, even though the input stops early.
TEST(PdfFile, APictureCutAtAnyByteEndsWithACodeAndAWholeFile) {
    GraphicsBuilder picture = pdftest::points_picture();
    // The picture strings together many kinds of record, closed and compound paths and a rotation
    // among them, so that cuts fall inside each and also between a path's start and its end.
    picture.pen(2, 0xFF0000, 2, 2).brush(1, 0x00FF00).move(10, 10).line(20, 20);
    picture.rect(30, 30, 60, 50)
        .polyline({{1, 1}, {2, 2}, {3, 1}})
        .polygon({{5, 5}, {9, 5}, {7, 9}});
    picture.bezier({0, 0}, {10, 30}, {20, 30}, {30, 0})
        .chain({{40, 40}, {50, 60}, {60, 60}, {70, 40}});
    picture.arc(18, {100, 100}, {40, 30}, {140, 100}, {100, 130}).ellipse({150, 150}, {20, 10});
    picture.begin_closed().move(5, 5).line(9, 9).end_closed();
    picture.start_compound().rect(0, 0, 9, 9).end_compound().rotation(4500, {100, 100});
    picture.rect(10, 10, 20, 20);
    const std::string whole = picture.file();
    constexpr std::size_t kSignatureEnd = 21;
    // The integer header record takes 15 bytes, so 36 is the first cut that leaves it whole and
    // the first that must give a page. The test relies on points_picture starting with the
    // signature and this header.
    constexpr std::size_t kHeaderEnd = kSignatureEnd + 15;
    // Many cuts give the same file; each distinct one goes through the real consumers.
    std::set<std::string> judged;
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        TempDir dir;
        Conversion result = pdftest::convert(dir, whole.substr(0, cut));
        if (cut < kSignatureEnd) {
            EXPECT_EQ(result.code, 9); // not a graphics file
            continue;
        }
        if (cut < kHeaderEnd) {
            EXPECT_EQ(result.code, 2); // no picture header: no page
            EXPECT_FALSE(result.output_exists);
            continue;
        }
        ASSERT_EQ(result.code, 0);
        EXPECT_EQ(result.output.rfind("%PDF-1.0\r\n", 0), 0u);
        EXPECT_EQ(result.output.substr(result.output.size() - 7), "%%EOF\r\n");
        EXPECT_EQ(count_of(result.output, "%PDF-1.0"), 1u);
        // This runs for each successful cut: a path or text block left open when the input stops
        // must still be finished in the content stream.
        EXPECT_TRUE(pdftools::content_operators_in_order(pdftools::content_stream(result.output)));
        // insert reports whether the output was new, so the slower page check is run once per
        // distinct file.
        if (judged.insert(result.output).second) {
            EXPECT_TRUE(
                pdftools::check_one_page_pdf(dir.file("out.pdf"), pdftest::kPointsPictureBox));
        }
    }
    // A few of the cuts through real consumers.
    for (std::size_t cut : {kHeaderEnd + 5, whole.size() / 2, whole.size() - 3}) {
        TempDir dir;
        ASSERT_EQ(pdftest::convert(dir, whole.substr(0, cut)).code, 0) << cut;
        EXPECT_TRUE(pdftools::check_one_page_pdf(dir.file("out.pdf"), pdftest::kPointsPictureBox))
            << cut;
    }
}

TEST(PdfTools, AMissingToolIsAFailureThatSaysWhatToInstall) {
    testing::AssertionResult missing = pdftools::require_tool("no-such-pdf-tool");
    EXPECT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("is not installed"), std::string::npos);
    // The positive case makes qpdf a requirement for this test: on a machine without it the test
    // fails and is not skipped.
    EXPECT_TRUE(pdftools::require_tool("qpdf"));
}

// The valid cases hold things a simple word scan would trip over: a comment, a dash array, and a
// string whose escaped bracket is followed by an "m" that is text and not an operator. The failing
// ones cover path operators with no current point, state changes within a path, paths inside text,
// and q and Q that do not pair up.
TEST(PdfTools, ContentOrderCheckerFindsOperatorsOutOfPlace) {
    struct Case {
        const char* content;
        bool in_order;
    } cases[] = {
        {"0 0 0 RG\r\n1.0 w\r\n[18 6] 0 d\r\n% note\r\n0 0 m 1 1 l h B*\r\n", true},
        {"1 1 10 10 re f* BT /F1 12 Tf 1 0 0 rg (a\\) m) Tj ET q 1 0 0 1 0 0 cm Q", true},
        {"0 0 m 1 1 l 1.0 w S", false}, // state inside a path
        {"0 0 m 1 1 l", false},         // the content ends inside a path
        {"h", false},                   // no current point
        {"S", false},
        {"BT 0 0 m ET", false},
        {"q 0 0 m n", false},
        {"Q", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<bool>(pdftools::content_operators_in_order(c.content)), c.in_order)
            << c.content;
}

TEST(PdfExample, TheExamplePictureIsItsGeneratorsAndConverts) {
    TempDir dir;
    const std::string examples = KRV_EXAMPLES_DIR;
    const std::string committed = pdftools::read_file(examples + "/example.twg");
    ASSERT_FALSE(committed.empty());
    std::string regenerated = dir.file("regenerated.twg");
    // The generator must give the same bytes on each run, since its output is compared with the
    // stored picture byte for byte. Changing the script means storing a new example.twg with it.
    pdftools::CommandResult made =
        pdftools::run_command({"python3", examples + "/make_example.py", regenerated});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(pdftools::read_file(regenerated), committed);
    std::remove(regenerated.c_str());

    Conversion result = pdftest::convert(dir, committed);
    ASSERT_EQ(result.code, 0);
    EXPECT_TRUE(pdftools::check_one_page_pdf(dir.file("out.pdf"), {-18, -18, 450, 306}));
    EXPECT_TRUE(pdftools::content_operators_in_order(pdftools::content_stream(result.output)));
    pdftools::Raster raster;
    // At 72 dots to the inch one pixel is one point, so positions on the raster compare directly
    // with page units.
    ASSERT_TRUE(pdftools::render_page(dir.file("out.pdf"), 72, &raster));
    // Inside the red rectangle (file units 40..240 by 220..360, 100 to the inch).
    EXPECT_TRUE(pdftools::near_colour(raster.probe(100, 200), {224, 32, 32}))
        << raster.probe(100, 200);
}

// Progress callback for the cancel test: 0 lets the conversion go on, and -1 from 50 percent
// onwards asks it to stop.
int32_t cancel_at_half(int32_t percent) {
    return percent >= 50 ? -1 : 0;
}

TEST(PdfLibrary, ACancelledConversionKeepsWhatItWrote) {
    TempDir dir;
    GraphicsBuilder picture = pdftest::points_picture();
    // The 200 extra lines give the conversion enough records to be part-way through when the
    // callback asks it to stop.
    for (int i = 0; i < 200; ++i)
        picture.move(i % 200, 0).line(i % 200, 200);
    std::string input = dir.file("in.twg");
    std::string output = dir.file("out.pdf");
    pdftools::write_file(input, picture.file());
    pdftools::ChildConversion run =
        pdftools::convert_in_child(pdftools::filter_library("QPX612T"), input, output,
                                   "Adobe PDF Graphics", {}, cancel_at_half);
    ASSERT_TRUE(run.completed) << run.message;
    EXPECT_EQ(run.code, 13);
    // The graphics filter keeps a partly written output; the intermediate file goes.
    ASSERT_TRUE(pdftools::file_exists(output));
    EXPECT_EQ(pdftools::read_file(output).rfind("%PDF-1.0\r\n", 0), 0u);
    // The input goes although the conversion did not finish. That differs from a malformed
    // picture, where it is kept, as the "drawing before the header" case of the next test shows.
    EXPECT_FALSE(pdftools::file_exists(input));
}

// Conversions through QPX612T.so as a host runs them: one library per process.
TEST(PdfLibrary, ConvertsThroughTheExports) {
    struct Case {
        const char* what;
        std::string file; // empty: no input file at all
        std::string format;
        std::vector<std::string> options;
        int code;
        bool output, input_kept;
        const char* starts_with;
    } cases[] = {
        {"full form",
         pdftest::points_picture().pen(1, 0xFF, 2, 2).move(1, 1).line(9, 9).file(),
         "Adobe PDF Graphics",
         {},
         0,
         true,
         false,
         "%PDF-1.0\r\n"},
        {"option DT keeps the input",
         pdftest::points_picture().file(),
         "Adobe PDF Graphics",
         {"/DT"},
         0,
         true,
         true,
         "%PDF-1.0\r\n"},
        {"fragment form",
         pdftest::points_picture().file(),
         "1",
         {},
         0,
         true,
         false,
         "%Tarnwell PDF Graphics\r\n"},
        {"drawing before the header",
         GraphicsBuilder().signature().move(1, 1).file(),
         "Adobe PDF Graphics",
         {},
         2,
         false,
         true,
         ""},
        {"missing input", "", "Adobe PDF Graphics", {}, 1, false, false, ""},
    };
    std::string library = pdftools::filter_library("QPX612T");
    for (const Case& c : cases) {
        TempDir dir;
        std::string input = dir.file("in.twg");
        std::string output = dir.file("out.pdf");
        // An empty string stands for a missing file, so this table cannot describe an input that
        // exists but has no bytes.
        if (!c.file.empty())
            pdftools::write_file(input, c.file);
        pdftools::ChildConversion run =
            pdftools::convert_in_child(library, input, output, c.format, c.options);
        ASSERT_TRUE(run.completed) << c.what << ": " << run.message;
        EXPECT_EQ(run.code, c.code) << c.what;
        EXPECT_EQ(pdftools::file_exists(output), c.output) << c.what;
        EXPECT_EQ(pdftools::file_exists(input), c.input_kept) << c.what;
        if (c.output) {
            std::string bytes = pdftools::read_file(output);
            EXPECT_EQ(bytes.rfind(c.starts_with, 0), 0u) << c.what;
            // Fragments are left out of the page check by looking at the bytes themselves, so the
            // table needs no separate flag for the form.
            if (bytes.rfind("%PDF", 0) == 0) {
                EXPECT_TRUE(pdftools::check_one_page_pdf(output, pdftest::kPointsPictureBox))
                    << c.what;
            }
        }
        std::vector<std::string> left = dir.entries();
        // Counting the entries catches stray temporary files that the two existence checks above
        // would miss. With a missing input nothing at all may be left.
        std::size_t expected = (c.output ? 1u : 0u) + (c.input_kept ? 1u : 0u);
        EXPECT_EQ(left.size(), expected) << c.what;
    }
}

} // namespace

namespace {

// An input that is a FIFO nobody writes to is opened at once and reads as empty: the
// conversion ends as it does for an empty file, instead of waiting in the open for ever.
TEST(PdfInput, FifoWithoutAWriterReadsAsEmpty) {
    TempDir dir;
    // Opening a FIFO for reading normally blocks until some process opens it for writing, and none
    // does here.
    ASSERT_EQ(mkfifo(dir.file("fifo.twg").c_str(), 0600), 0);
    pdftools::write_file(dir.file("empty.twg"), "");
    const std::string library = pdftools::filter_library("QPX612T");
    // The run on a real empty file supplies the expected code, so the test compares the two inputs
    // and does not fix a number of its own.
    pdftools::ChildConversion empty = pdftools::convert_in_child(library, dir.file("empty.twg"),
                                                                 dir.file("empty.pdf"), "", {"DT"});
    ASSERT_TRUE(empty.completed) << empty.message;
    auto began = std::chrono::steady_clock::now();
    pdftools::ChildConversion fifo =
        pdftools::convert_in_child(library, dir.file("fifo.twg"), dir.file("fifo.pdf"), "", {"DT"});
    ASSERT_TRUE(fifo.completed) << fifo.message;
    EXPECT_EQ(fifo.code, empty.code);
    // The limit is generous so that a slow machine passes; it is there to tell a conversion that
    // ends by itself from one that was stuck waiting.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60));
}

} // namespace
