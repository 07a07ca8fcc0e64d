// A background colour and a rounded rectangle through the PDF-graphics filter library:
// the file passes the PDF checkers and the rendering shows the rounding.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/pdfgraphics/pdf_test_support.h"
#include "tests/support/pdf_tools.h"

namespace {

using gfxtest::GraphicsBuilder;
using pdftools::Rgb;

// 16-bit little-endian words, as points (s16) or counts and table entries (u16).
std::string words(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    }
    return out;
}

std::string colour(std::uint32_t rgb) {
    // The file holds blue, green, red.
    return {static_cast<char>(rgb & 0xFF), static_cast<char>((rgb >> 8) & 0xFF),
            static_cast<char>((rgb >> 16) & 0xFF)};
}

// Converts the picture through the library in a child process, checks the file with the
// PDF tools and renders it at 72 dpi.
testing::AssertionResult convert_and_render(const GraphicsBuilder& picture,
                                            const pdftools::MediaBox& box,
                                            pdftools::Raster* raster) {
    pdftools::TempDir dir;
    const std::string input = dir.file("in.twg");
    const std::string output = dir.file("out.pdf");
    pdftools::write_file(input, picture.file());
    const auto run = pdftools::convert_in_child(pdftools::filter_library("QPX612T"), input, output,
                                                "Adobe PDF Graphics");
    if (!run.completed)
        return testing::AssertionFailure() << run.message;
    if (run.code != 0)
        return testing::AssertionFailure() << "conversion code " << run.code;
    if (testing::AssertionResult checked = pdftools::check_one_page_pdf(output, box); !checked)
        return checked;
    if (!pdftools::render_page(output, 72, raster))
        return testing::AssertionFailure() << "the page did not render";
    return testing::AssertionSuccess();
}

TEST(ConvertersInPdf, BackgroundAndRoundedRectangle) {
    const Rgb blue{0, 0, 255};
    const Rgb red{255, 0, 0};
    const Rgb white{255, 255, 255};
    GraphicsBuilder picture = pdftest::points_picture(); // (0, 0)-(200, 200), in points
    picture.record(42, colour(0x0000FF));                // background
    picture.pen(0, 0, 0, 0);                             // no outline
    picture.brush(1, 0xFF0000);
    // (20, 20)-(180, 180) with corners of radius 40, centred at 60 and 140.
    picture.record(44, words({20, 20, 180, 180, 40, 40}));

    pdftools::Raster raster;
    ASSERT_TRUE(convert_and_render(picture, pdftest::kPointsPictureBox, &raster));
    struct Probe {
        const char* what;
        double x;
        double y;
        Rgb expected;
    };
    // The shape is symmetric, so the probes hold whichever way the y axis runs.
    const Probe probes[] = {
        {"centre", 100, 100, red},
        {"middle of an edge", 100, 23, red},
        {"middle of another edge", 23, 100, red},
        {"inside a rounding", 35, 35, red},
        {"corner outside the rounding", 24, 24, blue},
        {"other corners outside the rounding", 176, 24, blue},
        {"", 24, 176, blue},
        {"", 176, 176, blue},
        {"background beside the shape", 10, 100, blue},
        {"outside the picture box", -10, -10, white},
    };
    for (const Probe& p : probes) {
        EXPECT_TRUE(pdftools::near_colour(raster.probe(p.x, p.y), p.expected))
            << p.what << " at (" << p.x << ", " << p.y << "): " << raster.probe(p.x, p.y);
    }
}

// An 8-bit bitmap of one row, four pixels of palette entry 0 then four of entry 1, drawn
// into the square (x, y)-(x + 100, y + 100) of the picture.
void split_bitmap(GraphicsBuilder& picture, int x, int y) {
    picture.record(43, words({0, 0, 0, 0, x, y, x + 100, y + 100}));
    std::string body;
    body += words({8, 0, 1, 0});                // width and height as u32
    body += words({72, 72, 8});                 // resolutions, bits per pixel
    body += std::string("\x84\x00\x84\x01", 4); // two repeat runs
    picture.record(20, body);
}

// The grey and 16-bit colour tables reach the image palette as colour tables.
TEST(ConvertersInPdf, ConvertedTablesFeedTheImagePalette) {
    const Rgb white{255, 255, 255};
    const Rgb black{0, 0, 0};
    const Rgb red{255, 0, 0};
    const Rgb blue{0, 0, 255};
    GraphicsBuilder picture;
    picture.signature().header(72, 0, 0, 400, 200);
    picture.record(30, words({0, 0, 3})); // white, black
    split_bitmap(picture, 0, 50);
    picture.record(29, words({0xFFFF, 0x0000, 0x0000, 0x0000, 0x0000, 0xFFFF})); // red, blue
    split_bitmap(picture, 200, 50);

    pdftools::Raster raster;
    ASSERT_TRUE(convert_and_render(picture, {-18, -18, 418, 218}, &raster));
    // Probes inside each half, away from where the renderer blends the two colours.
    const struct {
        double x;
        Rgb expected;
    } probes[] = {{25, white}, {75, black}, {225, red}, {275, blue}, {150, white}};
    for (const auto& p : probes) {
        EXPECT_TRUE(pdftools::near_colour(raster.probe(p.x, 100), p.expected))
            << "at x " << p.x << ": " << raster.probe(p.x, 100);
    }
}

} // namespace
