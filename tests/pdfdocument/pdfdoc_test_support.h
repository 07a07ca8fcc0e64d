// Shared pieces of the PDF document filter's tests: the device driven through the
// engine's device wrappers with the file written to memory, and readers of what the
// consumers say about a file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "layout/layout.h"
#include "pdfdocument/pdfdocument.h"
#include "postscript/doc_filter.h"
#include "runtime/runtime.h"
#include "tests/runtime/runtime_fixture.h"
#include "tests/support/pdf_tools.h"

namespace pdfdoctest {

// The device installed behind a fresh engine, as the filter installs it; the tests call
// the engine's device wrappers and then write the file into memory.
class DeviceTest : public rt::RuntimeTest {
  protected:
    DeviceTest() {
        vantrel_init_buffers();
        device_init("", kTwipsPerInch);
        pdfdoc_install_device();
    }

    int define(std::string_view name, std::int32_t size, std::int32_t attributes = 0) {
        return device_define_font(0, name, size, attributes);
    }
    void at(std::int32_t x, std::int32_t y) {
        device_set_x(x);
        device_set_y(y);
    }
    void show(std::string_view text) {
        const int stream = vstream_create(256);
        ASSERT_NE(stream, -1);
        for (unsigned char c : text)
            vstream_push(c, stream);
        EXPECT_EQ(device_show_text(stream), 0);
        vstream_delete(stream);
    }
    // The whole file, from the tables and streams the device filled.
    std::string file() {
        std::vector<std::uint8_t> bytes;
        OutputSink& output = document_output_sink();
        output.open_memory(bytes);
        EXPECT_EQ(pdfdoc_write_file(), 0);
        output.close();
        return std::string(bytes.begin(), bytes.end());
    }
    // The file written to the work directory, for the consumers.
    std::string file_on_disk(const std::string& name = "doc.pdf") {
        const std::string path = dir.file(name);
        pdftools::write_file(path, file());
        return path;
    }
};

// The lines of the content stream of page i (from 0) of a file this filter wrote.
inline std::vector<std::string> page_content(const std::string& pdf, int pages, int i) {
    const std::string head = std::to_string(pages + 4 + i) + " 0 obj\r\n";
    const std::size_t object = pdf.find(head);
    if (object == std::string::npos) {
        ADD_FAILURE() << "no object " << head;
        return {};
    }
    const std::size_t start = pdf.find("stream\r\n", object);
    const std::size_t end = pdf.find("endstream\r\n", object);
    if (start == std::string::npos || end == std::string::npos || end < start) {
        ADD_FAILURE() << "object " << head << " holds no stream";
        return {};
    }
    return pdftools::split_lines(pdf.substr(start + 8, end - start - 8));
}

// pdftotext of one page (from 1), in reading order.
inline std::string page_text(const std::string& pdf, int page) {
    EXPECT_TRUE(pdftools::require_tool("pdftotext"));
    const std::string number = std::to_string(page);
    pdftools::CommandResult result =
        pdftools::run_command({"pdftotext", "-f", number, "-l", number, pdf, "-"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return result.out;
}

// The words of a text.
inline std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> list;
    std::string word;
    for (char c : text + " ") {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\f' || c == '\t') {
            if (!word.empty())
                list.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return list;
}

struct FontEntry {
    std::string name;
    std::string encoding;
};
// pdffonts: the fonts of the file, by base name and encoding, in its order.
inline std::vector<FontEntry> fonts_of(const std::string& pdf) {
    EXPECT_TRUE(pdftools::require_tool("pdffonts"));
    pdftools::CommandResult result = pdftools::run_command({"pdffonts", pdf});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::vector<FontEntry> list;
    std::vector<std::string> lines = pdftools::split_lines(result.out);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        std::vector<std::string> fields = words(lines[i]);
        // name, type words ("Type 1"), encoding, emb, sub, uni, object, generation
        if (fields.size() >= 8)
            list.push_back({fields[0], fields[fields.size() - 6]});
    }
    return list;
}

} // namespace pdfdoctest
