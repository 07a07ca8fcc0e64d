// Pens and brushes from the entity header, and the Global Settings entity.
#include <cmath>

#include "model3d/model3d.h"

namespace {

// Indexed by the colour numbers 0 to 8; 0 and 1 are both black.
constexpr std::uint32_t standard_colour_table[9] = {
    0x000000, 0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// Index = colour number / 10; entry 0 is never used.
constexpr std::uint32_t hue_table[22] = {0x000000, 0xFF0000, 0xFF7F00, 0xFFBF00, 0x7FD000, 0xFFFF00,
                                         0xBFFF00, 0xBFFF00, 0x00FF00, 0x00FF7F, 0x00FFFF, 0x1FFFFF,
                                         0x3FFFFF, 0x3FBFFF, 0x00BFFF, 0x007FFF, 0x0000FF, 0x7F00FF,
                                         0xBF00FF, 0xBF3FFF, 0xFF3FFF, 0xFF00FF};

// Indexed by line font 0 to 5: 3 gives style 5, and 5 gives 3. Style 0 is left for blanked
// entities.
constexpr int line_font_style_table[6] = {1, 1, 2, 5, 4, 3};

constexpr double kDefaultExtentAfterSettings = 15.0;

} // namespace

// Tens choose the hue, so 57 uses entry 5, 0xFFFF00. Numbers outside the ranges give black.
std::uint32_t map_colour_number(std::int32_t n) {
    if (n == -1) {
        return model3d_state().definition_colour;
    }
    if (n >= 0 && n <= 8) {
        return standard_colour_table[n];
    }
    // 220 to 249 would index past the hues: they are unmapped, like 9.
    if (n >= 10 && n / 10 <= 21) {
        return hue_table[n / 10];
    }
    if (n >= 250 && n <= 255) {
        // Integer division gives rising greys: 250 is 255 / 6 = 42, or 0x2A2A2A; 254 is 127; 255
        // is white.
        const std::uint32_t grey = 255u / static_cast<std::uint32_t>(256 - n);
        return grey * 0x010101u;
    }
    return 0x000000;
}

int line_font_style(std::int32_t line_font) {
    return line_font >= 0 && line_font <= 5 ? line_font_style_table[line_font] : 1;
}

double entity_pen_width(const EntityHeader& header, const ConversionContext& context) {
    // Weight 4 of 8 graduations with a maximum of 2.0 gives 1.0. Zero graduations give infinity or
    // NaN, which becomes 0.
    const double width = static_cast<double>(header.line_weight) * context.max_line_width /
                         context.weight_graduations;
    return std::isfinite(width) ? std::fabs(width) : 0.0;
}

void set_entity_pen(const EntityHeader& header, const ConversionContext& context) {
    const std::uint32_t colour = map_colour_number(header.colour_number);
    // A blanked entity still writes a pen, with style 0, so the previous entity's pen does not
    // stay in force.
    const int style = header.blank_flag != 0 ? 0 : line_font_style(header.line_font);
    const double width = entity_pen_width(header, context);
    write_pen(static_cast<unsigned>(style), colour, width, width);
}

void set_entity_fill(const EntityHeader& header, int pattern) {
    // A blanked entity fills nothing.
    const int used = header.blank_flag != 0 ? kHollowBrush : pattern;
    write_brush(static_cast<unsigned>(used), map_colour_number(header.colour_number));
}

int handle_global_settings(ConversionContext& context) {
    Model3dState& state = model3d_state();
    double* p = state.parameter_buffer.data();
    read_3d_reals(p, 6, context);
    // The sign is dropped because the picture header spans -extent to extent: -20 gives a box from
    // -20 to 20.
    context.extent = p[1] == 0.0 ? kDefaultExtentAfterSettings : std::fabs(p[1]);
    set_model_tolerance(p[2] == 0.0 ? kDefaultModelTolerance : p[2]);
    // Zero, negative and NaN scales all become 1.
    context.view_scale = p[3] > 0.0 ? p[3] : 1.0;
    // This is the divisor in entity_pen_width(), so zero is replaced; a negative value stays, and
    // its sign is removed there.
    context.weight_graduations = p[4] == 0.0 ? 1.0 : p[4];
    context.max_line_width = p[5];
    // Only the first picture header is written; later settings change values only.
    write_picture_header(kDefaultPictureHeaderWord, 1.0, -context.extent, -context.extent,
                         context.extent, context.extent);
    write_pen(1, 0x000001, 1.0, 1.0);
    return 0;
}
