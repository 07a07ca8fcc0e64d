// Fonts and text: the text objects' operators, the font resources, and what PDF
// consumers make of them (pdffonts, pdftotext, renderings).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/pdfimages/images_test_support.h"
#include "tests/support/pdf_tools.h"

namespace {

using imgtest::Conversion;
using imgtest::convert_records;
using imgtest::expect_sound_pdf;
using imgtest::RecordBody;
using imgtest::Records;
using pdftools::TempDir;

// The lines of a text object in black at (10, 20) in the given font, matrix and string.
std::vector<std::string> text_object(const std::string& font_line, const std::string& position,
                                     const std::vector<std::string>& string_lines,
                                     const std::string& fill = "0.0 0.0 0.0 rg") {
    // The order is that of the output: fill colour, text mode 0 for filling, font, then position.
    // The position line is passed in whole because turned text uses "Tm" with a matrix instead of
    // "Td".
    std::vector<std::string> lines = {"BT", fill, "0 Tr", font_line, position};
    // A long string spans several lines, all of which belong before the closing "ET".
    lines.insert(lines.end(), string_lines.begin(), string_lines.end());
    lines.push_back("ET");
    return lines;
}

// The alphabet does not divide the line length of 250 evenly: byte 250 is a "q" and byte 500 a
// "g". A byte lost or doubled at a break therefore changes the text visibly, and no letter needs
// escaping.
std::string repeated_letters(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

TEST(PdfText, TextObjectsAreExact) {
    // 600 bytes give two full lines of 250 and a rest of 100, so the break is tested twice.
    const std::string six_hundred = repeated_letters(600);
    // The angle 9000 is a quarter turn, so it counts hundredths of a degree; the matrix 0 -1 1 0
    // makes the baseline run down the page. The style word is added to the family's first number:
    // 3 gives font 3, bold and italic, while 1 and 2 give bold and italic alone. A backslash at
    // the end of a line inside a string joins it to the next, so the breaks of a long text do not
    // become part of it.
    imgtest::expect_content({
        {"a text in the font record's family and height",
         {{imgtest::kFont, imgtest::font(14, "Times New Roman")},
          {imgtest::kText, imgtest::text(10, 20, "Hi")}},
         text_object("/TWGfont0 14.0 Tf", "10.0 20.0 Td", {"(Hi) Tj"})},
        {"parentheses and backslashes are escaped",
         {{imgtest::kFont, imgtest::font(12, "Arial")},
          {imgtest::kText, imgtest::text(10, 20, "a(b)c\\d")}},
         text_object("/TWGfont0 12.0 Tf", "10.0 20.0 Td", {"(a\\(b\\)c\\\\d) Tj"})},
        {"a long text continues after every 250th byte",
         {{imgtest::kFont, imgtest::font(12, "Arial")},
          {imgtest::kText, imgtest::text(10, 20, six_hundred)}},
         text_object("/TWGfont0 12.0 Tf", "10.0 20.0 Td",
                     {"(" + six_hundred.substr(0, 250) + "\\", six_hundred.substr(250, 250) + "\\",
                      six_hundred.substr(500) + ") Tj"})},
        {"a quarter turn writes its matrix",
         {{imgtest::kFont, imgtest::font(12, "Arial")},
          {imgtest::kTextAngle, imgtest::word(9000)},
          {imgtest::kText, imgtest::text(10, 20, "up")}},
         text_object("/TWGfont0 12.0 Tf", "0.0 -1.0 1.0 0.0 10.0 20.0 Tm", {"(up) Tj"})},
        {"a text before any font record is set in Times at 12 points",
         {{imgtest::kText, imgtest::text(10, 20, "x")}},
         text_object("/TWGfont0 12.0 Tf", "10.0 20.0 Td", {"(x) Tj"})},
        {"the style word picks the family's member",
         {{imgtest::kFont, imgtest::font(10, "Arial")},
          {imgtest::kFont, imgtest::font(10, "Helvetica Narrow")},
          {imgtest::kTextStyle, imgtest::word(3)},
          {imgtest::kText, imgtest::text(10, 20, "bi")},
          {imgtest::kTextStyle, imgtest::word(1)},
          {imgtest::kText, imgtest::text(10, 20, "b")},
          {imgtest::kTextStyle, imgtest::word(2)},
          {imgtest::kText, imgtest::text(10, 20, "i")}},
         [] {
             // The expected numbers stay below 4 because Arial and Helvetica Narrow share one
             // family; a second family would have started at 4. The lambda is called on the spot,
             // since the braces of a case cannot append one list to another.
             std::vector<std::string> lines =
                 text_object("/TWGfont3 10.0 Tf", "10.0 20.0 Td", {"(bi) Tj"});
             for (const auto& more : {text_object("/TWGfont1 10.0 Tf", "10.0 20.0 Td", {"(b) Tj"}),
                                      text_object("/TWGfont2 10.0 Tf", "10.0 20.0 Td", {"(i) Tj"})})
                 lines.insert(lines.end(), more.begin(), more.end());
             return lines;
         }()},
        {"a later family takes the next four numbers; a known one its own again",
         {{imgtest::kFont, imgtest::font(10, "Courier New")},
          {imgtest::kFont, imgtest::font(10, "Symbol")},
          {imgtest::kText, imgtest::text(10, 20, "s")},
          {imgtest::kFont, imgtest::font(10, "Fixedsys")},
          {imgtest::kText, imgtest::text(10, 20, "c")}},
         [] {
             // Courier New holds numbers 0 to 3 although no text uses it, so Symbol starts at 4.
             // Fixedsys maps to the Courier family that is already known and returns to 0 without
             // new fonts.
             std::vector<std::string> lines =
                 text_object("/TWGfont4 10.0 Tf", "10.0 20.0 Td", {"(s) Tj"});
             auto more = text_object("/TWGfont0 10.0 Tf", "10.0 20.0 Td", {"(c) Tj"});
             lines.insert(lines.end(), more.begin(), more.end());
             return lines;
         }()},
        {"the text is filled in the pen colour",
         {{imgtest::kPen, imgtest::pen(0xFF0000)}, {imgtest::kText, imgtest::text(10, 20, "r")}},
         [] {
             // The pen's width, stroke colour and dash are written before the text begins. The
             // text then fills with the stroke colour, so the pen's red appears a second time as
             // "rg".
             std::vector<std::string> lines = {"1.0 w", "1.0 0.0 0.0 RG", "[] 0 d"};
             auto text =
                 text_object("/TWGfont0 12.0 Tf", "10.0 20.0 Td", {"(r) Tj"}, "1.0 0.0 0.0 rg");
             lines.insert(lines.end(), text.begin(), text.end());
             lines.push_back("0.0 0.0 0.0 rg"); // the brush's colour again
             return lines;
         }()},
        {"a fill after a text is in the brush colour again",
         {{imgtest::kPen, imgtest::pen(0xFF0000)},
          {4, RecordBody().u16(1).colour(0x0000FF)},
          {imgtest::kText, imgtest::text(10, 20, "r")},
          {16, RecordBody().u16(3).point(0, 0).point(50, 0).point(50, 50)}},
         [] {
             // The brush's blue is set before the text, replaced by the pen's red inside it, and
             // has to be written again after "ET". Without that second line the polygon would be
             // filled in red.
             std::vector<std::string> lines = {"1.0 w", "1.0 0.0 0.0 RG", "[] 0 d",
                                               "0.0 0.0 1.0 rg"};
             auto text =
                 text_object("/TWGfont0 12.0 Tf", "10.0 20.0 Td", {"(r) Tj"}, "1.0 0.0 0.0 rg");
             lines.insert(lines.end(), text.begin(), text.end());
             // "B*" fills and strokes in one step, so both the restored fill colour and the pen's
             // stroke colour take effect here.
             for (const char* line :
                  {"0.0 0.0 1.0 rg", "0.0 0.0 m", "50.0 0.0 l", "50.0 50.0 l", "B*"})
                 lines.push_back(line);
             return lines;
         }()},
        {"a pending move is ended before the text",
         {{imgtest::kMoveTo, RecordBody().point(5, 5)},
          {imgtest::kText, imgtest::text(10, 20, "m")}},
         [] {
             // A text object may not begin while a path is open, so the lone move is discarded
             // with "n", which paints nothing.
             std::vector<std::string> lines = {"5.0 5.0 m", "n"};
             auto text = text_object("/TWGfont0 12.0 Tf", "10.0 20.0 Td", {"(m) Tj"});
             lines.insert(lines.end(), text.begin(), text.end());
             return lines;
         }()},
    });
}

// Two font records make two families of four. All eight fonts are written although the one text
// uses a single font of the second family.
TEST(PdfText, FontObjectsAndDictionaryAreExact) {
    TempDir dir;
    Conversion result = convert_records(dir, {{imgtest::kFont, imgtest::font(10, "Arial")},
                                              {imgtest::kFont, imgtest::font(10, "Zapf Dingbats")},
                                              {imgtest::kText, imgtest::text(10, 20, "z")}});
    ASSERT_EQ(result.code, 0);
    std::vector<std::string> dictionary = {"/Resources <<", "/Font <<"};
    // Fonts follow the six fixed objects, so font i is object 7 + i: /TWGfont0 is object 7 and
    // /TWGfont7 is object 14. Each line ends in a space that belongs to the output.
    for (int i = 0; i < 8; ++i)
        dictionary.push_back("/TWGfont" + std::to_string(i) + " " + std::to_string(7 + i) +
                             " 0 R ");
    dictionary.push_back(">>");
    dictionary.push_back("/ProcSet 6 0 R >>");
    EXPECT_EQ(imgtest::section(result.output, "/Resources <<", "/ProcSet 6 0 R >>"),
              imgtest::crlf_lines(dictionary));
    // Object 10 is the fourth member of the first family, bold and oblique. It names an encoding,
    // whereas the ZapfDingbats object below has no such line, because a symbolic font keeps its
    // built-in one.
    EXPECT_EQ(imgtest::section(result.output, "10 0 obj", "endobj"),
              imgtest::crlf_lines({"10 0 obj", "<<", "/Type /Font", "/Subtype /Type1",
                                   "/Name /TWGfont3", "/BaseFont /Helvetica-BoldOblique",
                                   "/Encoding /WinAnsiEncoding", ">>", "endobj"}));
    EXPECT_EQ(imgtest::section(result.output, "11 0 obj", "endobj"),
              imgtest::crlf_lines({"11 0 obj", "<<", "/Type /Font", "/Subtype /Type1",
                                   "/Name /TWGfont4", "/BaseFont /ZapfDingbats", ">>", "endobj"}));
    // The 15 entries are the free one, the six fixed objects and the eight fonts.
    EXPECT_NE(result.output.find("xref\r\n0 15\r\n"), std::string::npos);
    expect_sound_pdf(dir, result);
}

// pdffonts lists each font of the page with its encoding.
TEST(PdfText, FontListingNamesTheBaseFonts) {
    struct Case {
        const char* what;
        Records records;
        std::vector<std::vector<std::string>> fonts; // base font, encoding
    };
    // Builds the expected rows of one family, whose members all have the same encoding.
    auto family = [](const std::vector<std::string>& names, const std::string& encoding) {
        std::vector<std::vector<std::string>> rows;
        for (const std::string& name : names)
            rows.push_back({name, encoding});
        return rows;
    };
    // The first case expects four rows and not eight, which shows that both faces share one set of
    // font objects. The lower-case "courier new" shows that a face is found whatever its case.
    // Symbol has no bold or italic member, so its base font is listed four times.
    const std::vector<Case> cases = {
        {"Arial and Helvetica Narrow are one family",
         {{imgtest::kFont, imgtest::font(10, "Arial")},
          {imgtest::kFont, imgtest::font(10, "Helvetica Narrow")}},
         family({"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"},
                "WinAnsi")},
        {"an unknown face is set in Times",
         {{imgtest::kFont, imgtest::font(10, "Wingdings")}},
         family({"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"}, "WinAnsi")},
        {"Courier",
         {{imgtest::kFont, imgtest::font(10, "courier new")}},
         family({"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"}, "WinAnsi")},
        {"Symbol keeps its own encoding",
         {{imgtest::kFont, imgtest::font(10, "Symbol")}},
         family({"Symbol", "Symbol", "Symbol", "Symbol"}, "Symbol")},
        {"a text before any font record",
         {{imgtest::kText, imgtest::text(10, 20, "x")}},
         family({"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"}, "WinAnsi")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Conversion result = convert_records(dir, c.records);
        ASSERT_EQ(result.code, 0);
        expect_sound_pdf(dir, result);
        std::string listing;
        // The listing is read from the finished file, so this also proves that the tool finds the
        // fonts through the page's resources.
        ASSERT_TRUE(imgtest::run_tool({"pdffonts", dir.file("out.pdf")}, &listing));
        std::vector<std::vector<std::string>> rows = imgtest::listing_rows(listing);
        std::vector<std::vector<std::string>> fonts;
        // name, "Type", "1", encoding, ...
        for (const auto& row : rows)
            fonts.push_back({row.at(0), row.size() > 3 ? row[3] : ""});
        // The lists are compared in order, so the members must appear as regular, bold, italic and
        // bold italic.
        EXPECT_EQ(fonts, c.fonts) << listing;
    }
}

// Checks the escapes and line breaks from the reader's side: the extracted text must hold the
// plain characters again, without the added backslashes.
TEST(PdfText, TextExtractionRecoversTheTexts) {
    TempDir dir;
    // 300 letters exceed the line length of 250, so the string contains one break, and finding it
    // whole shows that the break left no trace. The font is lowered to 1 point for this text,
    // because at 12 points the letters would run far beyond the 200-point picture.
    const std::string long_text = repeated_letters(300);
    Conversion result =
        convert_records(dir, {{imgtest::kFont, imgtest::font(12, "Helvetica")},
                              {imgtest::kText, imgtest::text(10, 150, "Hello (world)")},
                              {imgtest::kText, imgtest::text(10, 100, "back\\slash")},
                              {imgtest::kFont, imgtest::font(1, "Helvetica")},
                              {imgtest::kText, imgtest::text(10, 50, long_text)}});
    ASSERT_EQ(result.code, 0);
    expect_sound_pdf(dir, result);
    std::string text;
    // "-raw" keeps the order of the content stream, and the "-" sends the text to standard output,
    // where run_tool collects it.
    ASSERT_TRUE(imgtest::run_tool({"pdftotext", "-raw", dir.file("out.pdf"), "-"}, &text));
    EXPECT_NE(text.find("Hello (world)"), std::string::npos) << text;
    EXPECT_NE(text.find("back\\slash"), std::string::npos) << text;
    EXPECT_NE(text.find(long_text), std::string::npos) << text;
}

// Dark pixels of a rendering inside a box of user space.
int dark_pixels(const pdftools::Raster& raster, double x0, double y0, double x1, double y1) {
    // Samples the box every half point, its upper bounds excluded. In a rendering at 144 dots per
    // inch that is one sample per pixel; at another resolution the result would no longer be a
    // count of pixels.
    int count = 0;
    for (double y = y0; y < y1; y += 0.5)
        for (double x = x0; x < x1; x += 0.5) {
            pdftools::Rgb pixel = raster.probe(x, y);
            // A negative red is left out because the sum would otherwise pass for dark. The limit
            // of 200 for the three channels together is an average of about 67 out of 255, which
            // lets in the lighter edges of black glyphs no further than that.
            if (pixel.r >= 0 && pixel.r + pixel.g + pixel.b < 200)
                ++count;
        }
    return count;
}

// A symbolic font with a wrong encoding can be listed correctly and still draw nothing, so this
// test looks at the ink. Times goes through the same checks as an ordinary font.
TEST(PdfText, SymbolicFontsDrawTheirGlyphs) {
    for (const char* face : {"Symbol", "ZapfDingbats", "Times"}) {
        SCOPED_TRACE(face);
        TempDir dir;
        Conversion result = convert_records(dir, {{imgtest::kFont, imgtest::font(40, face)},
                                                  {imgtest::kText, imgtest::text(20, 100, "abg")}});
        ASSERT_EQ(result.code, 0);
        expect_sound_pdf(dir, result);
        pdftools::Raster raster;
        // 144 dots per inch match the half-point steps of dark_pixels.
        ASSERT_TRUE(pdftools::render_page(dir.file("out.pdf"), 144, &raster));
        // The box starts 10 points below the baseline at 100, to include descenders, and is wide
        // enough for three glyphs 40 points high. It has 200 * 100 = 20000 samples, so more than
        // 50 dark ones is a low bar that any drawn text clears.
        EXPECT_GT(dark_pixels(raster, 20, 90, 120, 140), 50);
        // Nothing dark elsewhere.
        EXPECT_EQ(dark_pixels(raster, 130, 0, 200, 200), 0);
    }
}

} // namespace

namespace {

// First numbers near the largest a name can carry are capped so that every font and image
// the conversion makes gets a name of its own: qpdf finds no key twice in a dictionary.
TEST(PdfResourceNames, FirstNumbersNearTheLimitStillGiveDistinctNames) {
    // 2147483647 is the largest signed 32-bit number, so counting up from it for the next font or
    // image would overflow unless the start is lowered first.
    const std::string v = "/V0 2147483647 2147483647";
    TempDir dir;
    Conversion result =
        convert_records(dir,
                        {{imgtest::kFont, imgtest::font(10, "Arial")},
                         {imgtest::kText, imgtest::text(10, 20, "a")},
                         {imgtest::kFont, imgtest::font(10, "Courier New")},
                         {imgtest::kText, imgtest::text(10, 40, "c")},
                         {imgtest::kFont, imgtest::font(10, "Symbol")},
                         {imgtest::kText, imgtest::text(10, 60, "s")},
                         {imgtest::kBitmap, imgtest::bitmap(2, 1, 72, 8, {{0, 255}})},
                         {imgtest::kBitmap, imgtest::bitmap(2, 1, 72, 8, {{255, 0}})}},
                        {v});
    ASSERT_EQ(result.code, 0);
    expect_sound_pdf(dir, result);
    std::vector<std::string> names;
    // The names are collected from the objects themselves, fonts and images alike, so a clash
    // between any two of them is found.
    for (const std::string& line : pdftools::split_lines(result.output)) {
        if (line.starts_with("/Name "))
            names.push_back(line.substr(6));
    }
    EXPECT_EQ(names.size(), 14u); // three families of four fonts, two images
    std::vector<std::string> sorted = names;
    // Sorting brings equal names together, which is what adjacent_find needs. The copy leaves the
    // names in file order for the failure message.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
        << testing::PrintToString(names);
}

// A text fills in the pen colour; a shape filled after it takes the brush colour, as the
// same shape does without the text.
TEST(PdfText, AShapeAfterATextIsFilledWithTheBrush) {
    // A square of 80 points around (100,100), well away from the text at (10,20), so the probe at
    // its centre meets neither glyphs nor the outline.
    const Records shape = {
        {16, RecordBody().u16(4).point(60, 60).point(140, 60).point(140, 140).point(60, 140)}};
    // The run without the text is the control: both must give the same colour.
    for (bool with_text : {false, true}) {
        SCOPED_TRACE(with_text ? "after a text" : "alone");
        // Pen and brush differ, red and blue, so the colour of the square tells which of them
        // filled it.
        Records records = {{imgtest::kPen, imgtest::pen(0xFF0000)},
                           {4, RecordBody().u16(1).colour(0x0000FF)}};
        if (with_text)
            records.push_back({imgtest::kText, imgtest::text(10, 20, "r")});
        // The shape goes in last, after the optional text, as its fill colour is what the text
        // could have changed.
        records.insert(records.end(), shape.begin(), shape.end());
        TempDir dir;
        Conversion result = convert_records(dir, records);
        ASSERT_EQ(result.code, 0);
        expect_sound_pdf(dir, result);
        pdftools::Raster raster;
        ASSERT_TRUE(pdftools::render_page(dir.file("out.pdf"), 72, &raster));
        // Blue is the brush. If the text's fill colour stayed in force, the centre would be red.
        EXPECT_TRUE(pdftools::near_colour(raster.probe(100, 100), {0, 0, 255}))
            << raster.probe(100, 100);
    }
}

} // namespace
