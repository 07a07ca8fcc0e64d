// Graphics files whose header maps file units 1:1 at the reader's default settings.
#pragma once

#include "graphics/format.h"
#include "tests/support/graphics_builder.h"

namespace gfxtest {

// Signature and a header at 72 units per inch over (0, 0)-(500, 300) (so with the output
// scale of 72 one file unit is one output unit), in the number format: the short header
// for 16-bit points, the long one for real points.
inline GraphicsBuilder identity_file(int number_format = integer_16) {
    GraphicsBuilder file;
    file.signature();
    if (number_format == real_64) {
        file.picture_header_long(real_64, 72, 0, 0, 500, 300);
    } else {
        file.picture_header_short(72, 0, 0, 500, 300);
    }
    return file;
}

} // namespace gfxtest
