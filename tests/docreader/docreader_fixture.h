// A fresh engine with a recording device and a tagged document as the filter stream's
// input.
#pragma once

#include <string>

#include "document/document.h"
#include "document/reader_state.h"
#include "tests/support/layout_fixture.h"

namespace doctest {

class ReaderTest : public layouttest::LayoutTest {
  protected:
    ~ReaderTest() override { stream_close(); }

    void feed(const std::string& bytes) {
        rt::write_file(dir.file("input.icf"), bytes);
        const int input = file_open(dir.file("input.icf").c_str(), 1, 0);
        ASSERT_NE(input, -1);
        ASSERT_EQ(stream_open(input, -1, 256), 0);
    }
    // What is left of the input.
    std::string rest() {
        std::string out;
        for (int byte = stream_get(); byte != -1; byte = stream_get()) {
            out += static_cast<char>(byte);
        }
        return out;
    }
};

} // namespace doctest
