// Pictures with bitmaps and texts for the PDF graphics writer's resource tests, an
// in-process conversion runner and readers of what the PDF tools report.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "shell/data_segment.h"
#include "shell/shell.h"
#include "tests/support/graphics_builder.h"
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

struct Conversion {
    int code = -1;
    bool output_exists = false;
    std::string output;
    std::vector<std::string> left_over; // entries of the directory besides the output
};

// One conversion in this process, through the shell's argument vector and error return,
// on a fresh data segment; the input is deleted by the conversion.
inline Conversion convert(const pdftools::TempDir& dir, const Bytes& input,
                          const std::vector<std::string>& options = {}) {
    const std::string input_name = dir.file("picture.twg");
    const std::string output_name = dir.file("out.pdf");
    pdftools::write_file(input_name, std::string(input.begin(), input.end()));
    std::vector<const char*> list;
    for (const std::string& option : options)
        list.push_back(option.c_str());
    list.push_back(nullptr);
    Conversion result;
    {
        DataSegment fresh;
        DsScope scope(fresh);
        int built =
            build_filter_arguments(input_name.c_str(), output_name.c_str(), "Adobe PDF Graphics",
                                   list.data(), nullptr, nullptr, nullptr, nullptr);
        result.code = built != 0 ? built : run_filter_main();
        finish_conversion();
    }
    result.output_exists = pdftools::file_exists(output_name);
    if (result.output_exists)
        result.output = pdftools::read_file(output_name);
    for (const std::string& name : dir.entries())
        if (name != "out.pdf")
            result.left_over.push_back(name);
    return result;
}

// The content stream's lines after the opening "0 0 0 RG" and "0 0 0 rg".
inline std::vector<std::string> content_lines(const std::string& pdf) {
    std::vector<std::string> lines = pdftools::split_lines(pdftools::content_stream(pdf));
    if (lines.size() >= 2 && lines[0] == "0 0 0 RG" && lines[1] == "0 0 0 rg")
        lines.erase(lines.begin(), lines.begin() + 2);
    else
        ADD_FAILURE() << "content stream does not open with the black stroke and fill";
    return lines;
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// The text from the line that equals first up to and including the line that equals
// last (CR LF kept), or empty when first is missing.
inline std::string section(const std::string& text, const std::string& first,
                           const std::string& last) {
    std::size_t start = text.find(first + "\r\n");
    if (start == std::string::npos)
        return {};
    std::size_t end = text.find(last + "\r\n", start);
    if (end == std::string::npos)
        return text.substr(start);
    return text.substr(start, end + last.size() + 2 - start);
}

inline std::string crlf_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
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
