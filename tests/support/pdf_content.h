// An in-process conversion runner for the PDF writer's tests, and readers of the file it
// writes: the content stream's lines, sections of the file, texts joined from lines.
//
// The test program's build profile decides which filter main the conversion runs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/data_segment.h"
#include "shell/shell.h"
#include "tests/support/pdf_tools.h"

namespace pdfcontent {

struct Conversion {
    int code = -1;
    bool output_exists = false;
    std::string output;                 // the bytes written
    std::vector<std::string> left_over; // what the conversion left in its directory
};

// Runs one conversion through the shell's argument vector and error return, in this
// process on a fresh data segment. The input is deleted by the conversion unless "DT" is
// among the options.
inline Conversion convert(const pdftools::TempDir& dir, const std::string& input_bytes,
                          const std::string& format = "Adobe PDF Graphics",
                          const std::vector<std::string>& options = {},
                          const std::string& output_name = "out.pdf") {
    std::string input = dir.file("picture.twg");
    std::string output = dir.file(output_name);
    pdftools::write_file(input, input_bytes);
    std::vector<const char*> list;
    for (const std::string& option : options)
        list.push_back(option.c_str());
    list.push_back(nullptr);
    Conversion result;
    {
        DataSegment fresh;
        DsScope scope(fresh);
        int built = build_filter_arguments(input.c_str(), output.c_str(), format.c_str(),
                                           list.data(), nullptr, nullptr, nullptr, nullptr);
        result.code = built != 0 ? built : run_filter_main();
        finish_conversion();
    }
    result.output_exists = pdftools::file_exists(output);
    if (result.output_exists)
        result.output = pdftools::read_file(output);
    for (const std::string& name : dir.entries())
        if (name != output_name)
            result.left_over.push_back(name);
    return result;
}

// The content stream's lines after the two opening colour lines, or the failure.
inline std::vector<std::string> content_lines(const std::string& pdf) {
    std::vector<std::string> lines = pdftools::split_lines(pdftools::content_stream(pdf));
    if (lines.size() >= 2 && lines[0] == "0 0 0 RG" && lines[1] == "0 0 0 rg")
        lines.erase(lines.begin(), lines.begin() + 2);
    else
        ADD_FAILURE() << "content stream does not open with the black stroke and fill";
    return lines;
}

// The lines, each followed by the line end.
inline std::string ended_lines(const std::vector<std::string>& lines, const char* line_end) {
    std::string text;
    for (const std::string& line : lines)
        text += line + line_end;
    return text;
}

// The lines, each ended by LF.
inline std::string joined(const std::vector<std::string>& lines) {
    return ended_lines(lines, "\n");
}

// The lines, each ended by CR LF (as the writer ends them).
inline std::string crlf_lines(const std::vector<std::string>& lines) {
    return ended_lines(lines, "\r\n");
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

} // namespace pdfcontent
