// The picture in points of the PDF graphics writer's tests and the in-process conversion
// runner.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/graphics_builder.h"
#include "tests/support/pdf_content.h"
#include "tests/support/pdf_tools.h"

namespace pdftest {

// A picture in points: one file unit is one point, the box (0,0) to (200,200), so the
// MediaBox is -18 -18 218 218.
inline gfxtest::GraphicsBuilder points_picture() {
    gfxtest::GraphicsBuilder p;
    p.signature().header(72, 0, 0, 200, 200);
    return p;
}
inline const pdftools::MediaBox kPointsPictureBox = {-18, -18, 218, 218};

// The in-process conversion and the content readers, shared with the image tests (the
// test program's profile runs the PDF-graphics filter main).
using pdfcontent::content_lines;
using pdfcontent::Conversion;
using pdfcontent::convert;
using pdfcontent::crlf_lines;
using pdfcontent::joined;

} // namespace pdftest
