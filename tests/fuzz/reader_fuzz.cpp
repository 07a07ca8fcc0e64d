// Runs the graphics reader with a recording client over arbitrary bytes. The last byte
// of the input also picks the client: which slots it fills, integer or real output, the
// output scale and the target code page, so that the parsers, the converters and every
// mapping are reached.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/format.h"
#include "tests/support/recording_client.h"

namespace {

// The records a drawing client typically takes; the others go to the converters.
const std::vector<int> kDrawingSlots = {
    gr_picture_header, gr_colour_table, gr_pen,         gr_brush,      gr_move_to,
    gr_line_to,        gr_polyline,     gr_polygon,     gr_bitmap,     gr_font,
    gr_text,           gr_bitmap_alt,   gr_image_frame, gr_text_style, gr_rectangle};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int mode = size > 0 ? data[size - 1] : 0;
    gfxtest::RecordingSettings settings;
    settings.real_output = mode & 1;
    settings.output_scale = (mode & 2) != 0 ? 1.0 : 72.0;
    settings.target_code_page = (mode & 4) != 0 ? 850 : 437;
    settings.keep_records = 4096;
    settings.keep_snapshots = false;
    const std::vector<int> slots =
        (mode & 8) != 0 ? gfxtest::RecordingClient::all_slots() : kDrawingSlots;
    const std::vector<std::uint8_t> file(data, data + size);
    gfxtest::run_recording_reader(file, slots, settings);
    return 0;
}
