// The record converter dispatch, and the rotation that gr_rotation sets.
#include <cstdint>

#include "graphics/convert_support.h"
#include "graphics/converters.h"
#include "graphics/format.h"
#include "graphics/graphics_state.h"
#include "graphics/reader.h"
#include "graphics/record_stream.h"

namespace {

struct ConverterEntry {
    int code;
    RecordConverter converter;
};

// The converters by record code, one per code; a code without an entry is skipped by its
// length.
// clang-format off
constexpr ConverterEntry kRecordConverterTable[] = {
    {gr_text_angle, convert_text_angle},
    {gr_grey_table, convert_grey_table},
    {gr_colour_table_16, convert_colour_table_16},
    {gr_bezier_chain, convert_bezier_chain},
    {gr_bezier, convert_bezier},
    {gr_begin_closed_path, convert_closed_path},
    {gr_background_colour, convert_background_colour},
    {gr_elliptic_arc, convert_elliptic_arc},
    {gr_rounded_rectangle, convert_rounded_rectangle},
    {gr_rectangle, convert_rotated_rectangle},
    {gr_ellipse, convert_ellipse},
    {gr_elliptic_pie, convert_elliptic_arc},
    {gr_conic_arc, convert_conic_arc},
    {gr_rotation, set_rotation},
    {gr_text_block, convert_text_block},
    {gr_elliptic_arc_alt, convert_elliptic_arc},
};
// clang-format on

// Hundredths of a degree to radians, one constant; the angle turns the other way round
// from the record's.
constexpr double kRotationFactor = 3.14159265359 / 18000;

using convert_support::describe_record;

} // namespace

RecordConverter record_converter_for(int code) {
    for (const ConverterEntry& entry : kRecordConverterTable) {
        if (entry.code == code) {
            return entry.converter;
        }
    }
    return nullptr;
}

void convert_record(int code, std::int64_t length) {
    ReaderState& r = reader_state();
    r.record_code = code;
    r.record_length = length;
    if (const RecordConverter converter = record_converter_for(code)) {
        converter(code, length);
    } else {
        skip_record_bytes(length);
    }
    r.consumed = 0;
}

int set_rotation(int code, std::int64_t length) {
    describe_record(code, length, 1);
    const std::uint32_t word = read_body_u16();
    GraphicsPoint centre;
    const bool complete = !record_cut_short() && read_record_point(centre) == 0;
    skip_record_rest();
    // A record too short for its angle and centre leaves the rotation as it was.
    if (complete) {
        GraphicsState& g = graphics_state();
        g.rotation_word = static_cast<int>(word);
        g.rotation_angle = -(static_cast<double>(word) * kRotationFactor);
        g.rotation_centre = centre;
        g.rotation_enabled = g.rotation_angle != 0 ? 1 : 0;
    }
    return 0;
}

int convert_text_angle(int code, std::int64_t length) {
    describe_record(code, length, 0);
    read_body_u16();
    skip_record_rest();
    return 0;
}
