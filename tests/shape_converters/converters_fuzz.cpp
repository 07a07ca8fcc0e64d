// Fuzz target: arbitrary records after a valid signature and picture header, read by a
// client that takes only the simple records, so that every converter runs on them.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

#include "graphics/format.h"
#include "graphics/graphics_state.h"
#include "graphics/reader.h"
#include "shell/data_segment.h"
#include "shell/shell.h"

namespace {

int pull_points(void*) {
    GraphicsPoint point;
    while (read_record_point(point) == 0) {
        transform_record_point(point);
    }
    return 0;
}

void put_u16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Codes the structured mode picks from: the converters' records, what they write and
// what closed paths hold, the end code, and codes nobody defines.
constexpr unsigned kCodes[] = {
    gr_colour_table,
    gr_pen,
    gr_brush,
    gr_move_to,
    gr_line_to,
    gr_rectangle,
    gr_polyline,
    gr_polygon,
    gr_elliptic_arc,
    gr_elliptic_pie,
    gr_ellipse,
    gr_text_angle,
    gr_elliptic_arc_alt,
    gr_colour_table_16,
    gr_grey_table,
    gr_begin_closed_path,
    gr_end_closed_path,
    gr_bezier,
    gr_bezier_chain,
    gr_background_colour,
    gr_rounded_rectangle,
    gr_conic_arc,
    gr_rotation,
    gr_begin_closed_path | 0x8000,
    0xFFFF,
    7,
    70,
};

// Structured mode: each record is a code selector, a body length (0 to 127) and that
// many body bytes (fewer at the end of the data), framed as the format says.
void append_structured(std::vector<std::uint8_t>& file, const std::uint8_t* data,
                       std::size_t size) {
    std::size_t i = 0;
    while (i + 2 <= size) {
        const unsigned selector = data[i++];
        const unsigned code = selector < std::size(kCodes) ? kCodes[selector] : selector;
        put_u16(file, code);
        if (code == 0xFFFF) {
            continue;
        }
        const std::size_t length = data[i++] & 0x7F;
        file.push_back(static_cast<std::uint8_t>(length));
        for (std::size_t k = 0; k < length && i < size; ++k) {
            file.push_back(data[i++]);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte picks the number format, the client's real_output and whether the
    // rest is raw bytes or structured records.
    const bool reals = (data[0] & 1) != 0;
    const int real_output = (data[0] >> 1) & 1;
    const bool structured = (data[0] & 4) != 0;
    std::vector<std::uint8_t> file = {0x1F, 0x00, 0x12};
    for (char c : std::string_view("TWG Graphics File")) {
        file.push_back(static_cast<std::uint8_t>(c));
    }
    file.push_back(0);
    put_u16(file, gr_picture_header);
    if (reals) {
        // Long header: word 0, format 1, 72 units per inch, (0, 0)-(500, 300).
        std::vector<std::uint8_t> body;
        put_u16(body, 0);
        put_u16(body, 1);
        for (double v : {72.0, 0.0, 0.0, 500.0, 300.0}) {
            const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
            body.insert(body.end(), b, b + 8);
        }
        file.push_back(static_cast<std::uint8_t>(body.size()));
        file.insert(file.end(), body.begin(), body.end());
    } else {
        file.push_back(12);
        for (unsigned v : {0u, 72u, 0u, 0u, 500u, 300u}) {
            put_u16(file, v);
        }
    }
    if (structured) {
        append_structured(file, data + 1, size - 1);
    } else {
        file.insert(file.end(), data + 1, data + size);
    }

    DataSegment segment;
    DsScope scope(segment);
    std::size_t next = 0;
    record_callback_array callbacks{};
    for (int code : {gr_colour_table, gr_pen, gr_brush, gr_move_to, gr_line_to, gr_polyline,
                     gr_polygon, gr_text, gr_end_closed_path}) {
        callbacks[code] = pull_points;
    }
    try {
        open_graphics_reader([&]() -> int { return next < file.size() ? file[next++] : -1; });
        install_record_callbacks(callbacks);
        reader_state().output_scale = 72;
        reader_state().real_output = real_output;
        run_graphics_reader(nullptr);
    } catch (const ConversionExit&) {
    }
    close_graphics_reader();
    return 0;
}
