// Bitmaps: their placement, their image objects in both forms, what PDF consumers make of
// them (pdfimages, pixel probes of renderings) and their pixel work files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/pdfimages/images_test_support.h"
#include "tests/support/pdf_tools.h"

namespace {

using imgtest::Bytes;
using imgtest::Conversion;
using imgtest::convert_records;
using imgtest::expect_sound_pdf;
using imgtest::GraphicsBuilder;
using imgtest::RecordBody;
using imgtest::Records;
using pdftools::Rgb;
using pdftools::TempDir;

// These are packed as red, green, blue from the high byte down, the form colour_table() splits
// into three bytes. The Rgb constants below name the same colours as a rendering reports them, for
// comparison with probes.
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFF;
const Rgb kRgbRed{255, 0, 0};
const Rgb kRgbGreen{0, 255, 0};
const Rgb kRgbBlue{0, 0, 255};
const Rgb kRgbWhite{255, 255, 255};
const Rgb kRgbBlack{0, 0, 0};

// The content after the opening colours, a cross-reference of the given number of
// entries, a sound file, and nothing left beside it.
void expect_whole_file(const TempDir& dir, const Conversion& result,
                       const std::vector<std::string>& lines, int entries) {
    // Both lists are joined into one string each, so a missing, extra or reordered operator fails
    // the comparison.
    EXPECT_EQ(imgtest::joined(imgtest::content_lines(result.output)), imgtest::joined(lines));
    // The count includes entry 0, the head of the free list, so 9 entries mean objects 1 to 8 and
    // 7 entries mean objects 1 to 6.
    EXPECT_NE(result.output.find("xref\r\n0 " + std::to_string(entries) + "\r\n"),
              std::string::npos);
    expect_sound_pdf(dir, result);
    // The message is evaluated when the check fails, that is when the list has an element, so
    // front() is not called on an empty list.
    EXPECT_TRUE(result.left_over.empty()) << result.left_over.front();
}

// The 24-bit image of two pixels, red then green (the file holds blue, green, red).
RecordBody two_pixel_image(unsigned resolution) {
    return imgtest::bitmap(2, 1, resolution, 24, {{0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00}});
}

// The image object of two_pixel_image from its "<<" to its "endobj", with the image's
// name and the reference to its length.
std::vector<std::string> two_pixel_image_object(const std::string& name,
                                                const std::string& length) {
    // The length is an indirect reference because it has an object of its own after the image. The
    // data line is the pixels in hex with each one turned to red, green, blue: 00 00 FF becomes
    // ff0000 and 00 FF 00 becomes 00ff00. The ">" is the end mark that ASCIIHexDecode needs.
    return {"<<",
            "/Type /XObject",
            "/Subtype /Image",
            "/Name " + name,
            "/Width 2",
            "/Height 1",
            "/BitsPerComponent 8",
            "/ColorSpace /DeviceRGB",
            "/Interpolate true",
            "/Filter /ASCIIHexDecode",
            "/Length " + length,
            ">>",
            "stream",
            "ff000000ff00",
            ">",
            "endstream",
            "endobj"};
}

// The lists one after the other.
std::vector<std::string> concatenated(std::initializer_list<std::vector<std::string>> lists) {
    std::vector<std::string> all;
    for (const std::vector<std::string>& list : lists)
        all.insert(all.end(), list.begin(), list.end());
    return all;
}

// Pins the output for the simplest image byte by byte. Objects 1 to 6 exist without any image, so
// the image takes number 7 and its length number 8. The other tests of this group rely on that
// numbering when they expect 9 entries, or 7 when no image is written.
TEST(PdfImages, TwentyFourBitImageIsPlacedAndWrittenExactly) {
    TempDir dir;
    Conversion result = convert_records(dir, {{imgtest::kBitmap, two_pixel_image(72)}});
    ASSERT_EQ(result.code, 0);
    // An image fills the unit square, so the matrix carries its size in points: 2 by 1 pixels at
    // 72 dots per inch give 2.0 and 1.0, with the lower left corner at 0 0.
    expect_whole_file(dir, result, {"q", "1 1 1 rg", "2.0 0 0 1.0 0.0 0.0 cm", "/TWGbit0 Do", "Q"},
                      9);
    // The space after "7 0 R" is part of the output and has to stay in the expected line.
    EXPECT_EQ(imgtest::section(result.output, "/Resources <<", "/ProcSet 6 0 R >>"),
              imgtest::crlf_lines(
                  {"/Resources <<", "/XObject <<", "/TWGbit0 7 0 R ", ">>", "/ProcSet 6 0 R >>"}));
    // The length 17 counts the line ends: 12 hex digits, 2 bytes of CRLF, the ">" and 2 more bytes
    // of CRLF.
    EXPECT_EQ(imgtest::section(result.output, "7 0 obj", "xref"),
              imgtest::crlf_lines(concatenated({{"7 0 obj"},
                                                two_pixel_image_object("/TWGbit0", "8 0 R"),
                                                {"8 0 obj", "17", "endobj", "xref"}})));
    // The trailer's size has to agree with the number of cross-reference entries checked above.
    EXPECT_NE(result.output.find("/Size 9\r\n"), std::string::npos);
}

TEST(PdfImages, PlacementFollowsFrameOrResolution) {
    // The two-bitmap case shows that the frame is used up by the first image, as the second falls
    // back to its resolution and gets the next name. The 1-bit case has an extra "1.0 g" before
    // the image is drawn, which the deeper images do not have. The pending move needs its "n"
    // because a path under construction may not be followed by "q".
    imgtest::expect_content({
        {"a resolution of 0 counts as 72 dots per inch",
         {{imgtest::kBitmap, two_pixel_image(0)}},
         {"q", "1 1 1 rg", "2.0 0 0 1.0 0.0 0.0 cm", "/TWGbit0 Do", "Q"}},
        {"the pixels are scaled by the resolution",
         {{imgtest::kBitmap, imgtest::bitmap(100, 50, 144, 8, std::vector<Bytes>(50, Bytes(100)))}},
         {"q", "1 1 1 rg", "50.0 0 0 25.0 0.0 0.0 cm", "/TWGbit0 Do", "Q"}},
        {"a size below a point keeps its fraction: one row at 144 dots per inch",
         {{imgtest::kBitmap, imgtest::bitmap(3, 1, 144, 8, {Bytes(3)})}},
         {"q", "1 1 1 rg", "1.5 0 0 0.5 0.0 0.0 cm", "/TWGbit0 Do", "Q"}},
        {"the alternative bitmap code and a 1-bit image's grey",
         {{imgtest::kBitmapAlt, imgtest::bitmap(16, 2, 72, 1, {{0xF0, 0x0F}, {0x0F, 0xF0}})}},
         {"q", "1 1 1 rg", "16.0 0 0 2.0 0.0 0.0 cm", "1.0 g", "/TWGbit0 Do", "Q"}},
        {"a frame places the image between its corners",
         {{imgtest::kImageFrame, imgtest::image_frame(20, 120, 170, 30)},
          {imgtest::kBitmap, two_pixel_image(72)}},
         {"q", "1 1 1 rg", "150.0 0 0 90.0 20.0 30.0 cm", "/TWGbit0 Do", "Q"}},
        {"corners in the other order give the same place",
         {{imgtest::kImageFrame, imgtest::image_frame(170, 30, 20, 120)},
          {imgtest::kBitmap, two_pixel_image(72)}},
         {"q", "1 1 1 rg", "150.0 0 0 90.0 20.0 30.0 cm", "/TWGbit0 Do", "Q"}},
        {"a frame serves one bitmap only",
         {{imgtest::kImageFrame, imgtest::image_frame(20, 120, 170, 30)},
          {imgtest::kBitmap, two_pixel_image(72)},
          {imgtest::kBitmap, two_pixel_image(72)}},
         {"q", "1 1 1 rg", "150.0 0 0 90.0 20.0 30.0 cm", "/TWGbit0 Do", "Q", "q", "1 1 1 rg",
          "2.0 0 0 1.0 0.0 0.0 cm", "/TWGbit1 Do", "Q"}},
        {"a pending move is ended before the image",
         {{imgtest::kMoveTo, RecordBody().point(5, 5)}, {imgtest::kBitmap, two_pixel_image(72)}},
         {"5.0 5.0 m", "n", "q", "1 1 1 rg", "2.0 0 0 1.0 0.0 0.0 cm", "/TWGbit0 Do", "Q"}},
    });
}

// A point of the page in user space, in points from the picture's origin, and the colour expected
// there.
struct Probe {
    double x, y;
    Rgb colour;
};

// One picture judged twice: by the listing of pdfimages and by the colours of a rendering.
struct PictureCase {
    const char* what;
    Records records;          // drawn over a black square
    const char* colour_space; // as pdfimages names it
    // Kept as text because it is compared with a word of the listing, not with a number.
    const char* bits;
    std::vector<Probe> probes;
};

// Frame (20,20)-(180,180). Renderers interpolate the pixels (the images ask for it), so
// each colour is a run of three pixels and the probes sit on a run's middle pixel: for six
// pixels across at 60 and 140, for nine at 47, 100 and 153.
std::pair<int, RecordBody> full_frame() {
    // The corners are the upper left and the lower right, making a square of 160 points. Six
    // pixels across are 26.7 points each, so the middle pixel of the first run has its centre at
    // 20 + 1.5 * 26.7 = 60. Nine pixels are 17.8 points each, which puts the first centre at 20 +
    // 1.5 * 17.8 = 47. A change of the frame moves all probes that depend on it.
    return {imgtest::kImageFrame, imgtest::image_frame(20, 180, 180, 20)};
}

// Checks the meaning of the pixels independently of the exact bytes written, so an image that is
// well formed but has its channels, nibbles or bit sense swapped fails here.
TEST(PdfImages, ConsumersSeeTheImagesPixels) {
    // The 4-bit row 00 01 11 22 2F reads as indices 0 0 0 1 1 1 2 2 2, and the last F is padding
    // outside the three-colour table. The 1-bit row E0 is three set bits, three clear ones and two
    // of padding. The 16-bit table holds two colours of three words each, red and then blue. In
    // the last case the probe at (10,10) lies outside the frame and must stay black, which shows
    // that the white is limited to the image.
    const std::vector<PictureCase> cases = {
        {"8-bit palette: index 0 is red, index 1 blue",
         {{imgtest::kColourTable, imgtest::colour_table({kRed, kBlue})},
          full_frame(),
          {imgtest::kBitmap, imgtest::bitmap(6, 1, 72, 8, {{0, 0, 0, 1, 1, 1}})}},
         "rgb",
         "8",
         {{60, 100, kRgbRed}, {140, 100, kRgbBlue}}},
        {"4-bit palette, odd width: high nibble first",
         {{imgtest::kColourTable, imgtest::colour_table({kRed, kGreen, kBlue})},
          full_frame(),
          {imgtest::kBitmap, imgtest::bitmap(9, 1, 72, 4, {{0x00, 0x01, 0x11, 0x22, 0x2F}})}},
         "rgb",
         "8",
         {{47, 100, kRgbRed}, {100, 100, kRgbGreen}, {153, 100, kRgbBlue}}},
        {"24-bit pixels keep their colours",
         {full_frame(),
          {imgtest::kBitmap, imgtest::bitmap(6, 1, 72, 24,
                                             {{0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0,
                                               0xFF, 0, 0, 0xFF, 0}})}},
         "rgb",
         "8",
         {{60, 100, kRgbRed}, {140, 100, kRgbGreen}}},
        {"1-bit with a black first colour: a set bit is white",
         {{imgtest::kColourTable, imgtest::colour_table({0x000000, kWhite})},
          full_frame(),
          {imgtest::kBitmap, imgtest::bitmap(6, 1, 72, 1, {{0xE0}})}},
         "gray",
         "1",
         {{60, 100, kRgbWhite}, {140, 100, kRgbBlack}}},
        {"1-bit with a white first colour: a clear bit is white",
         {{imgtest::kColourTable, imgtest::colour_table({kWhite, 0x000000})},
          full_frame(),
          {imgtest::kBitmap, imgtest::bitmap(6, 1, 72, 1, {{0xE0}})}},
         "gray",
         "1",
         {{60, 100, kRgbBlack}, {140, 100, kRgbWhite}}},
        {"a 16-bit colour table feeds the palette",
         {{29, RecordBody().u16(0xFF00).u16(0).u16(0).u16(0).u16(0).u16(0xFF00)},
          full_frame(),
          {imgtest::kBitmap, imgtest::bitmap(6, 1, 72, 8, {{0, 0, 0, 1, 1, 1}})}},
         "rgb",
         "8",
         {{60, 100, kRgbRed}, {140, 100, kRgbBlue}}},
        {"a depth without a layout gives white rows of the declared size",
         {full_frame(),
          {imgtest::kBitmap, imgtest::bitmap(2, 1, 72, 16, {{0x00, 0x00, 0x00, 0x00}})}},
         "rgb",
         "8",
         {{60, 100, kRgbWhite}, {140, 100, kRgbWhite}, {10, 10, kRgbBlack}}},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // A black square under the image, so that white pixels show.
        Records records = {{4, RecordBody().u16(1).colour(0)},
                           {14, RecordBody().point(0, 0).point(200, 200)}};
        // The square has to come first, since later records paint over earlier ones.
        records.insert(records.end(), c.records.begin(), c.records.end());
        Conversion result = convert_records(dir, records);
        // A failed assertion leaves the whole test, so the cases after it do not run.
        ASSERT_EQ(result.code, 0);
        expect_sound_pdf(dir, result);

        std::string listing;
        ASSERT_TRUE(imgtest::run_tool({"pdfimages", "-list", dir.file("out.pdf")}, &listing));
        std::vector<std::vector<std::string>> rows = imgtest::listing_rows(listing);
        // One row means one image object: neither the square nor the frame may add another.
        ASSERT_EQ(rows.size(), 1u) << listing;
        // Guards the indexing below, as column 7 is read from this row.
        ASSERT_GE(rows[0].size(), 8u) << listing;
        // The columns are page, number, type, width, height, colour, components and bits, so index
        // 5 is the colour space and index 7 the bits per component.
        EXPECT_EQ(rows[0][5], c.colour_space) << listing;
        EXPECT_EQ(rows[0][7], c.bits) << listing;

        // At 72 dots per inch one pixel of the rendering covers one point of the page.
        pdftools::Raster raster;
        ASSERT_TRUE(pdftools::render_page(dir.file("out.pdf"), 72, &raster));
        // The comparison allows a tolerance because interpolation and the renderer's rounding can
        // shift a colour slightly.
        for (const Probe& probe : c.probes)
            EXPECT_TRUE(pdftools::near_colour(raster.probe(probe.x, probe.y), probe.colour))
                << "at " << probe.x << "," << probe.y << ": " << raster.probe(probe.x, probe.y);
    }
}

// Three depths and three shapes in one file, so that a size carried over from one image to the
// next would show. The 9-pixel 1-bit row needs a second byte for its last bit, and the 8-bit image
// is listed as rgb because its palette indices are written out as colours.
TEST(PdfImages, ListingGivesEachImagesSize) {
    TempDir dir;
    Conversion result = convert_records(
        dir, {{imgtest::kBitmap, imgtest::bitmap(3, 2, 72, 8, {{1, 2, 3}, {4, 5, 6}})},
              {imgtest::kBitmap, imgtest::bitmap(9, 1, 72, 1, {{0xAA, 0x80}})},
              {imgtest::kBitmap, imgtest::bitmap(1, 4, 72, 24, std::vector<Bytes>(4, Bytes(3)))}});
    ASSERT_EQ(result.code, 0);
    expect_sound_pdf(dir, result);
    std::string listing;
    ASSERT_TRUE(imgtest::run_tool({"pdfimages", "-list", dir.file("out.pdf")}, &listing));
    std::vector<std::vector<std::string>> rows = imgtest::listing_rows(listing);
    const std::vector<std::vector<std::string>> expected = {
        {"3", "2", "rgb", "8"}, {"9", "1", "gray", "1"}, {"1", "4", "rgb", "8"}};
    // The sizes must match before the loop, which indexes both lists with the same i.
    ASSERT_EQ(rows.size(), expected.size()) << listing;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_GE(rows[i].size(), 8u) << listing;
        // Width, height, colour space and bits are picked out of the row; the component count in
        // column 6 is skipped.
        EXPECT_EQ((std::vector<std::string>{rows[i][3], rows[i][4], rows[i][5], rows[i][7]}),
                  expected[i])
            << listing;
    }
}

// A bitmap header without rows that claims a picture of the given size.
RecordBody claimed_bitmap(std::uint32_t width, std::uint32_t height, unsigned depth,
                          const Bytes& rows = {}) {
    // The fields are written one by one in the order of the record: both sizes, both resolutions,
    // the depth. The rows are appended as they are, which lets a case claim a size that its data
    // does not match.
    RecordBody body;
    body.u32(width).u32(height).u16(72).u16(72).u16(depth).raw(rows);
    return body;
}

// A bitmap that is dropped must neither fail the conversion nor use up an image name or an object
// number, and it still consumes the frame set before it.
TEST(PdfImages, BitmapsWithoutDrawablePixelsLeaveNoTrace) {
    struct Case {
        const char* what;
        RecordBody bitmap;
    };
    // The sizes are chosen to exceed 32 bits when multiplied: 100000 * 100000 is 10000000000
    // pixels, and a row of 0xFFFFFFFF pixels at 3 bytes each is about 12.9 billion bytes. The
    // depth of 0 takes the path without a layout, where rows would be made up as white, so their
    // number has to be limited as well.
    const std::vector<Case> cases = {
        {"width 0", claimed_bitmap(0, 5, 24, {0x80, 0x00})},
        {"height 0", claimed_bitmap(5, 0, 24, {0x80, 0x00})},
        {"more pixels than the record could hold", claimed_bitmap(100000, 100000, 8, {0xFF, 1})},
        {"a row size beyond any record", claimed_bitmap(0xFFFFFFFF, 1, 24, {0xFF, 1})},
        {"white rows no record could stand for", claimed_bitmap(0xFFFFFFF, 0xFFFFFFF, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The frame belonged to the skipped bitmap; the next one takes the first numbers.
        Conversion result =
            convert_records(dir, {{imgtest::kImageFrame, imgtest::image_frame(20, 120, 170, 30)},
                                  {imgtest::kBitmap, c.bitmap},
                                  {imgtest::kBitmap, two_pixel_image(72)}});
        ASSERT_EQ(result.code, 0);
        // The matrix 2.0 by 1.0 proves that the frame is gone, since with it the image would be
        // 150.0 by 90.0. The name /TWGbit0 and the 9 entries are the same as for a file with this
        // one bitmap alone.
        expect_whole_file(dir, result,
                          {"q", "1 1 1 rg", "2.0 0 0 1.0 0.0 0.0 cm", "/TWGbit0 Do", "Q"}, 9);
        // Object 7 has to be the image itself, so no number was spent on the dropped one.
        EXPECT_NE(result.output.find("7 0 obj\r\n<<\r\n/Type /XObject\r\n"), std::string::npos);
    }
}

// A bitmap whose record claims more bytes than the file holds: its rows would be blank
// from the end of the input on, however many it declares.
TEST(PdfImages, BitmapsCutByTheEndOfTheInputAreDropped) {
    struct Case {
        const char* what;
        unsigned depth;
    };
    // Both kinds of rows are tried, because those without a layout are filled with white and not
    // read from the data.
    for (const Case& c : {Case{"decoded rows", 8}, Case{"rows without a layout", 16}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        GraphicsBuilder file = imgtest::points_picture();
        // The record declares 1000000 bytes but is followed by the end of the file after a single
        // row of 1000. No end record is added either, so the input stops inside the bitmap.
        gfxtest::RecordOptions lying;
        lying.declared_length = 1000000;
        file.record(imgtest::kBitmap, imgtest::bitmap(1000, 1000, 72, c.depth, {Bytes(1000, 7)}),
                    lying);
        Conversion result = imgtest::convert(dir, file.bytes());
        // The cut input still counts as a successful conversion; the page is just empty.
        ASSERT_EQ(result.code, 0);
        // With no image there are objects 1 to 6 and the free entry, 7 in all, and no content
        // after the opening colours.
        expect_whole_file(dir, result, {}, 7);
        EXPECT_EQ(result.output.find("/XObject"), std::string::npos);
    }
}

// Unlike a bitmap cut by the end of the input, this record is complete and merely shorter than its
// declared rows, so the image is kept and the absent row is filled with zeros.
TEST(PdfImages, RowsARecordDoesNotHoldAreBlack) {
    TempDir dir;
    // Two rows declared, one present: the second must not repeat the first.
    Conversion result = convert_records(
        dir, {{imgtest::kBitmap, imgtest::bitmap(1, 2, 72, 24, {{0x00, 0x00, 0xFF}})}});
    ASSERT_EQ(result.code, 0);
    // One pixel per row: ff0000 for the row that is present, then 000000 for the absent one. A row
    // buffer that was not cleared would give ff0000 twice.
    EXPECT_NE(result.output.find("stream\r\nff0000000000\r\n>\r\nendstream"), std::string::npos)
        << result.output;
    expect_sound_pdf(dir, result);
}

TEST(PdfImages, LongStreamsBreakEvery250HexDigits) {
    TempDir dir;
    // 100 pixels of 3 bytes: 300 bytes, so lines of 125, 125 and 50 bytes.
    Bytes row;
    // The cast wraps after 255, so bytes 256 to 299 repeat the values 0 to 43.
    for (int i = 0; i < 300; ++i)
        row.push_back(static_cast<std::uint8_t>(i));
    Conversion result =
        convert_records(dir, {{imgtest::kBitmap, imgtest::bitmap(100, 1, 72, 24, {row})}});
    ASSERT_EQ(result.code, 0);
    // The content stream comes first; the image's stream is the second.
    std::string stream = imgtest::section(
        result.output.substr(result.output.find("/Subtype /Image")), "stream", "endstream");
    std::vector<std::string> lines = pdftools::split_lines(stream);
    // The six lines are "stream", three lines of digits, the ">" and "endstream".
    ASSERT_EQ(lines.size(), 6u) << stream;
    // Each byte takes two digits, so 125 bytes fill a line of 250 and the remaining 50 bytes give
    // 100.
    EXPECT_EQ(lines[1].size(), 250u);
    EXPECT_EQ(lines[2].size(), 250u);
    EXPECT_EQ(lines[3].size(), 100u);
    EXPECT_EQ(lines[4], ">");
    // Blue, green, red in the file: the first pixel 00 01 02 is written 02 01 00.
    EXPECT_EQ(lines[1].substr(0, 12), "020100050403");
    // The sum is 609: three lines of digits with 2 bytes of CRLF each, and 3 for the ">" with its
    // own CRLF. The line ends around it make sure that the number stands alone in its object.
    EXPECT_NE(
        result.output.find("\r\n" + std::to_string(250 + 2 + 250 + 2 + 100 + 2 + 3) + "\r\nendobj"),
        std::string::npos);
    expect_sound_pdf(dir, result);
}

// In this form there is no page file around the resources: each one is announced by comment lines
// with its type and name. The option's 3 and 5 become the first image number and the first font
// number.
TEST(PdfImages, FragmentResourceObjectsCarryTheirLengths) {
    TempDir dir;
    Conversion result = convert_records(
        dir,
        {{imgtest::kBitmap, two_pixel_image(72)}, {imgtest::kFont, imgtest::font(12, "Symbol")}},
        {"/V1 3 5"});
    ASSERT_EQ(result.code, 0);
    // A search backwards from position 0 can match at the start alone, so this tests the first
    // line.
    EXPECT_EQ(result.output.rfind("%Tarnwell PDF Graphics\r\n", 0), 0u);
    std::vector<std::string> expected =
        concatenated({{"%Resource Objects: 1", "%Object Type: Image", "%Object Name: /TWGbit3",
                       "%Stream Length: 0000000017"},
                      two_pixel_image_object("/TWGbit3", "2 0 R"),
                      {"%Object 2", "17", "endobj"}});
    // One font record yields all four members of its family, numbered 5 to 8, although no text
    // uses them. Symbol has no /Encoding line, and its four members share one base font.
    for (int i = 0; i < 4; ++i) {
        std::string name = "/TWGfont" + std::to_string(5 + i);
        for (const std::string& line :
             {std::string("%Object Type: Font"), "%Object Name: " + name, std::string("<<"),
              std::string("/Type /Font"), std::string("/Subtype /Type1"), "/Name " + name,
              std::string("/BaseFont /Symbol"), std::string(">>"), std::string("endobj")})
            expected.push_back(line);
    }
    // From here to the end of the output the match is exact, so nothing may follow the last font.
    std::size_t start = result.output.find("%Resource Objects: 1\r\n");
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(result.output.substr(start), imgtest::crlf_lines(expected));
    EXPECT_TRUE(result.left_over.empty()) << result.left_over.front();
}

// Every conversion that made a pixel work file leaves only its output behind, also when
// it ends with an error after the bitmap (a picture header without units).
TEST(PdfImages, NoPixelWorkFileOutlivesTheConversion) {
    GraphicsBuilder good = imgtest::points_picture();
    good.record(imgtest::kBitmap, two_pixel_image(72))
        .record(imgtest::kBitmap, two_pixel_image(72))
        .end();
    // The second picture header comes after the bitmap, so the work file already exists when the
    // conversion fails.
    GraphicsBuilder failing = imgtest::points_picture();
    failing.record(imgtest::kBitmap, two_pixel_image(72)).picture_header_short(0, 0, 0, 9, 9).end();
    // The expected state of the directory is given in two parts, because the output is reported
    // separately from the other files.
    struct Case {
        const char* what;
        Bytes input;
        int code;
        std::vector<std::string> left; // besides the output; a failed one keeps its input
        bool output;
    };
    const std::vector<Case> cases = {
        {"success", good.bytes(), 0, {}, true},
        {"an error after the bitmap", failing.bytes(), 2, {"picture.twg"}, false},
    };
    // Each input is converted twice, in this process and in a child, with a fresh directory for
    // each run so that one cannot hide what the other left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            TempDir dir;
            Conversion result = imgtest::convert(dir, c.input);
            EXPECT_EQ(result.code, c.code);
            EXPECT_EQ(result.output_exists, c.output);
            EXPECT_EQ(result.left_over, c.left);
        }
        {
            // The shipped library, in a process of its own.
            TempDir dir;
            std::string input = dir.file("picture.twg");
            std::string output = dir.file("out.pdf");
            pdftools::write_file(input, std::string(c.input.begin(), c.input.end()));
            pdftools::ChildConversion run = pdftools::convert_in_child(
                pdftools::filter_library("QPX612T"), input, output, "Adobe PDF Graphics");
            ASSERT_TRUE(run.completed) << run.message;
            EXPECT_EQ(run.code, c.code);
            // On success the input is deleted and just out.pdf remains; on failure just the input
            // does. A single name is expected either way, so the order of the entries does not
            // matter.
            std::vector<std::string> expected = c.left;
            if (c.output)
                expected.push_back("out.pdf");
            EXPECT_EQ(dir.entries(), expected);
            if (c.output) {
                EXPECT_TRUE(pdftools::check_one_page_pdf(output, imgtest::kPictureBox));
            }
        }
    }
}

// What the host's progress callback finds in the output's directory while the conversion
// runs: the pixel work file sits beside the output, private to its owner.
struct WorkFileWatch {
    std::string directory;
    bool cancel = false; // answer -1 once the work file has been seen
    // One name is added per sighting, so the same file can appear several times. The modes run in
    // parallel: modes[i] belongs to names[i].
    std::vector<std::string> names;
    std::vector<unsigned> modes;
};

// The context is the WorkFileWatch given as the last argument of build_filter_arguments. The
// progress value itself is ignored.
std::int32_t watch_work_files(void* context, std::int32_t) {
    auto* watch = static_cast<WorkFileWatch*>(context);
    bool seen = false;
    for (const std::string& name : pdftools::directory_entries(watch->directory)) {
        if (name.rfind("QZ", 0) != 0)
            continue;
        struct stat info {};
        // A file that can no longer be examined is not recorded and does not count as seen.
        if (stat((watch->directory + "/" + name).c_str(), &info) == 0) {
            watch->names.push_back(name);
            // The mask removes the file type and keeps the permission bits.
            watch->modes.push_back(info.st_mode & 0777u);
            seen = true;
        }
    }
    // Cancelling waits for a sighting, so the cancelled run is known to have had a work file to
    // clean up.
    return watch->cancel && seen ? -1 : 0;
}

TEST(PdfImages, PixelWorkFileSitsPrivatelyBesideTheOutput) {
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled by the host" : "to the end");
        TempDir dir;
        // The output gets a directory apart from the input, so finding the work file here shows
        // that it follows the output's path.
        const std::string out_dir = dir.file("pages");
        ASSERT_EQ(mkdir(out_dir.c_str(), 0700), 0);
        GraphicsBuilder file = imgtest::points_picture();
        file.record(imgtest::kBitmap, two_pixel_image(72));
        // Records nobody reads after the bitmap, so that progress is reported while the
        // work file waits for the tail.
        for (int i = 0; i < 40; ++i)
            file.record(61, RecordBody().raw(Bytes(200, 0)));
        file.end();
        const std::string input = dir.file("picture.twg");
        const std::string output = out_dir + "/out.pdf";
        pdftools::write_file(input, std::string(file.bytes().begin(), file.bytes().end()));
        WorkFileWatch watch;
        watch.directory = out_dir;
        watch.cancel = cancel;
        const char* options[] = {nullptr};
        int code = -1;
        {
            // Building the arguments, running and finishing all happen inside this scope, because
            // they share the data segment that it selects. A failure to build skips the run, but
            // finishing is still done.
            DataSegment fresh;
            DsScope scope(fresh);
            int built = build_filter_arguments(input.c_str(), output.c_str(), "Adobe PDF Graphics",
                                               options, reinterpret_cast<KrvFn>(&watch_work_files),
                                               nullptr, nullptr, &watch);
            code = built != 0 ? built : run_filter_main();
            finish_conversion();
        }
        // The callback's -1 ends the conversion with code 13.
        EXPECT_EQ(code, cancel ? 13 : 0);
        // Without a sighting the loop below would check nothing and pass.
        ASSERT_FALSE(watch.names.empty());
        for (std::size_t i = 0; i < watch.names.size(); ++i) {
            // The name has 12 characters: 8 beginning with QZ, then ".TMP".
            EXPECT_EQ(watch.names[i].size(), 12u) << watch.names[i];
            EXPECT_EQ(watch.names[i].substr(8), ".TMP") << watch.names[i];
            EXPECT_EQ(watch.modes[i], 0600u) << watch.names[i];
        }
        // (What a cancelled conversion does with its output is the shell's business.)
        for (const std::string& name : pdftools::directory_entries(out_dir))
            EXPECT_NE(name.rfind("QZ", 0), 0u) << name << " outlived the conversion";
        if (!cancel) {
            EXPECT_TRUE(pdftools::check_one_page_pdf(output, imgtest::kPictureBox));
        }
    }
}

} // namespace
