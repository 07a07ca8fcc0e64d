// Pictures with bitmaps and texts for the PDF graphics writer's resource tests, an
// in-process conversion runner and readers of what the PDF tools report.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/graphics_builder.h"
#include "tests/support/pdf_content.h"
#include "tests/support/pdf_tools.h"

namespace imgtest {

using gfxtest::Bytes;
using gfxtest::GraphicsBuilder;
using gfxtest::RecordBody;

constexpr int kColourTable = 2;
constexpr int kPen = 3;
constexpr int kMoveTo = 8;
constexpr int kBitmap = 20;
constexpr int kTextAngle = 22;
constexpr int kFont = 23;
constexpr int kText = 24;
constexpr int kBitmapAlt = 36;
constexpr int kImageFrame = 43;
constexpr int kTextStyle = 52;

// A picture in points: 72 units per inch, the box (0,0)-(200,200), so the MediaBox is
// -18 -18 218 218.
inline GraphicsBuilder points_picture() {
    GraphicsBuilder file;
    file.signature().picture_header_short(72, 0, 0, 200, 200);
    return file;
}
inline const pdftools::MediaBox kPictureBox = {-18, -18, 218, 218};

inline RecordBody colour_table(const std::vector<std::uint32_t>& colours) {
    RecordBody body;
    for (std::uint32_t rgb : colours)
        body.u8((rgb >> 16) & 0xFF).u8((rgb >> 8) & 0xFF).u8(rgb & 0xFF);
    return body;
}
inline RecordBody font(double height, const std::string& face) {
    RecordBody body;
    body.scalar(height).text(face).u8(0);
    return body;
}
inline RecordBody text(double x, double y, const std::string& bytes) {
    RecordBody body;
    body.point(x, y).text(bytes).u8(0);
    return body;
}
inline RecordBody word(unsigned value) {
    RecordBody body;
    body.u16(value);
    return body;
}
inline RecordBody pen(std::uint32_t colour) {
    RecordBody body;
    body.u16(1).colour(colour).scalar(1).scalar(1);
    return body;
}
inline RecordBody bitmap(std::uint32_t width, std::uint32_t height, unsigned resolution,
                         unsigned depth, const std::vector<Bytes>& rows) {
    RecordBody body;
    body.bitmap(width, height, resolution, resolution, depth, rows);
    return body;
}
// Four points: two not interpreted, then the destination corners.
inline RecordBody image_frame(double x0, double y0, double x1, double y1) {
    RecordBody body;
    body.point(0, 0).point(0, 0).point(x0, y0).point(x1, y1);
    return body;
}

// The in-process conversion and the content readers, shared with the path tests.
using pdfcontent::content_lines;
using pdfcontent::Conversion;
using pdfcontent::crlf_lines;
using pdfcontent::joined;
using pdfcontent::section;

// One conversion in this process, through the shell's argument vector and error return,
// on a fresh data segment; the input is deleted by the conversion.
inline Conversion convert(const pdftools::TempDir& dir, const Bytes& input,
                          const std::vector<std::string>& options = {}) {
    return pdfcontent::convert(dir, std::string(input.begin(), input.end()), "Adobe PDF Graphics",
                               options);
}

using Records = std::vector<std::pair<int, RecordBody>>;

// The points picture holding the records, then the end, converted.
inline Conversion convert_records(const pdftools::TempDir& dir, const Records& records,
                                  const std::vector<std::string>& options = {}) {
    GraphicsBuilder file = points_picture();
    for (const auto& [code, body] : records)
        file.record(code, body);
    file.end();
    return convert(dir, file.bytes(), options);
}

// A valid one-page file whose content follows the graphics-object rules.
inline void expect_sound_pdf(const pdftools::TempDir& dir, const Conversion& result) {
    EXPECT_TRUE(pdftools::check_one_page_pdf(dir.file("out.pdf"), kPictureBox));
    EXPECT_TRUE(pdftools::content_operators_in_order(pdftools::content_stream(result.output)));
}

struct ContentCase {
    const char* what;
    Records records;
    std::vector<std::string> lines; // the content after the opening colours
};

// Converts the points picture holding each case's records and compares the content
// stream line by line; every file must also be sound.
inline void expect_content(const std::vector<ContentCase>& cases) {
    for (const ContentCase& c : cases) {
        SCOPED_TRACE(c.what);
        pdftools::TempDir dir;
        Conversion result = convert_records(dir, c.records);
        ASSERT_EQ(result.code, 0);
        EXPECT_EQ(joined(content_lines(result.output)), joined(c.lines));
        expect_sound_pdf(dir, result);
    }
}

// The table rows of a tool's listing after its dashed rule, split into words.
inline std::vector<std::vector<std::string>> listing_rows(const std::string& listing) {
    std::vector<std::vector<std::string>> rows;
    bool past_rule = false;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        if (!past_rule) {
            past_rule = line.rfind("---", 0) == 0;
            continue;
        }
        std::istringstream words(line);
        std::vector<std::string> row;
        for (std::string w; words >> w;)
            row.push_back(w);
        if (!row.empty())
            rows.push_back(row);
    }
    return rows;
}

// Runs a poppler tool on the file; fails when it is missing or complains.
inline testing::AssertionResult run_tool(const std::vector<std::string>& argv, std::string* out) {
    testing::AssertionResult tool = pdftools::require_tool(argv.front());
    if (!tool)
        return tool;
    pdftools::CommandResult result = pdftools::run_command(argv);
    if (result.exit_code != 0 || !result.err.empty())
        return testing::AssertionFailure()
               << argv.front() << " exit " << result.exit_code << ": " << result.err;
    *out = result.out;
    return testing::AssertionSuccess();
}

} // namespace imgtest
