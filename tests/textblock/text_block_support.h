// gr_text_block bodies for the text block tests, with every field named and defaulted.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/graphics_builder.h"

namespace textblocktest {

struct TextBlockFields {
    unsigned flags = 0; // bit 0: no wrapping
    unsigned attributes = 0;
    std::string face = "Helvetica";
    std::uint32_t colour = 0; // 0xRRGGBB
    unsigned horizontal_align = 0;
    unsigned vertical_align = 0;
    std::string text;
    unsigned spacing_percent = 0;
    // In file units at 72 units per inch; the body multiplies them by its scale.
    double font_size = 12;
    double line_spacing = 12;
    double x0 = 100, y0 = 250, x1 = 220, y1 = 50; // first corner (left, top), second
    double left_margin = 0;
    double right_margin = 0;
};

// The body, with every length in file units multiplied by scale (20 for a picture at 1440
// units per inch that matches one at 72).
inline gfxtest::RecordBody text_block_body(const gfxtest::GraphicsBuilder& file,
                                           const TextBlockFields& b, double scale = 1) {
    gfxtest::RecordBody body = file.body();
    body.u16(0).u16(b.flags).counted("").u16(b.attributes).counted(b.face).colour(b.colour);
    body.u8(b.horizontal_align).u8(b.vertical_align).counted(b.text).u16(b.spacing_percent);
    body.scalar(b.font_size * scale).scalar(b.line_spacing * scale);
    body.scalar(0).scalar(0).scalar(0);
    body.point(b.x0 * scale, b.y0 * scale).point(b.x1 * scale, b.y1 * scale);
    body.scalar(b.left_margin * scale).scalar(0).scalar(b.right_margin * scale).scalar(0);
    return body;
}

} // namespace textblocktest
