// General notes: each string as a text angle, a font and the text, in every view.
#include <algorithm>
#include <cmath>
#include <string>

#include "graphics/geometry.h"
#include "model3d/model3d.h"

namespace {

// Converts a note entity string by string: a character count, ten reals and the counted text. The
// start and a second point one text height along model x are projected together, and their offset
// in each view gives both the text's angle there and its font size. The angle and the font are
// written before the text they apply to.
constexpr double kCentidegreesPerRadian = 5729.57795131;

std::int32_t clamped_font_code(double code) {
    // Out of range and NaN codes are no face's code.
    if (!(code > -2147483648.0 && code < 2147483648.0)) {
        // No case of note_face_name matches -1, so such a code gets the default face. Codes in
        // range lose their fraction: 17.9 selects 17.
        return -1;
    }
    return static_cast<std::int32_t>(code);
}

} // namespace

const char* note_face_name(std::int32_t code) {
    switch (code) {
    case 0:
    case 19:
    case 1001:
    case 1002:
        return "Symbol";
    case 2:
    case 18:
        return "Helvetica";
    case 3:
        return "Futura";
    case 6:
    case 12:
    case 13:
    case 14:
        return "Times";
    case 17:
        return "Century Schoolbook";
    default:
        return "Courier";
    }
}

void note_font_name(std::int32_t font_code, double height) {
    write_font(height, note_face_name(font_code));
}

int handle_general_note(ConversionContext& context) {
    Model3dState& state = model3d_state();
    read_entity_header(state.current_header, context);
    const EntityHeader header = state.current_header;
    if (header.blank_flag != 0) {
        // The entity must still be consumed, nested parts included, so that the next read starts
        // at the following entity.
        skip_3d_entity(context);
        return 0;
    }
    EntityFields fields(context);
    const std::int32_t strings = fields.integer();
    set_entity_pen(header, context);
    std::string text;
    for (std::int32_t s = 0; s < strings && !fields.ended(); ++s) {
        const std::int32_t nc = std::clamp(fields.integer(), std::int32_t{0}, kMaxNoteText);
        double r[10];
        for (double& value : r) {
            value = fields.real_or_zero();
        }
        // The capacity is one more than the count because one less than the capacity is kept.
        fields.text(text, static_cast<std::size_t>(nc) + 1);
        const double height = r[1];
        const std::int32_t font_code = clamped_font_code(r[2]);
        const double rotation = r[4];
        Vector4 direction = {r[7] + height, r[8], r[9], 1.0};
        Vector4 start = {r[7], r[8], r[9], 1.0};
        const PointNodes d = project_point(direction, context);
        const PointNodes p = project_point(start, context);
        for (std::size_t v = 0; v < d.size() && v < p.size(); ++v) {
            const double dx = d[v].x - p[v].x;
            const double dy = d[v].y - p[v].y;
            // The projected baseline angle and the note's own rotation are added first, then
            // negated as one.
            double angle = -(vector_angle(dy, dx) + rotation);
            normalize_angle(angle);
            // Hundredths of a degree, cut to a whole number: 1.5 radians gives 8594. The clamp
            // keeps a full turn from reaching 36000.
            const std::int32_t word = std::clamp(trunc_to_i32(angle * kCentidegreesPerRadian),
                                                 std::int32_t{0}, std::int32_t{35999});
            write_text_angle(static_cast<unsigned>(word));
            // The size follows the projected height: a height of 2 in a view that halves lengths
            // gives 1, hence a size of 1.5.
            note_font_name(font_code, std::sqrt(dx * dx + dy * dy) * 1.5);
            write_text(p[v].x, p[v].y, text.c_str());
        }
        // Text written later would otherwise inherit this string's rotation.
        write_text_angle(0);
    }
    fields.finish();
    return 0;
}
