/*
 * Runs the graphics reader over bytes in memory and keeps a copy of what it decoded for each
 * record whose slot is selected. The reader calls back into a client object passed as its context,
 * and the client pulls the points or bitmap rows of the current record out of the shared graphics
 * state. The run function sets up a private data segment, opens the reader, installs the
 * callbacks, applies the settings and runs the loop, in that order. A conversion that exits early
 * still goes through the same closing steps and returns the records gathered until then.
 */
#include "tests/support/recording_client.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "graphics/format.h"
#include "graphics/reader.h"
#include "graphics/record_stream.h"
#include "model3d/model3d.h"
#include "runtime/gfx_files.h"
#include "shell/data_segment.h"
#include "shell/shell.h"

namespace gfxtest {

namespace {

// Rows are decoded only for bitmaps this small; a test never needs more, and arbitrary
// input must not make the client allocate what the record merely claims.
constexpr std::int64_t kMaxRowBytes = 1 << 16;
// Tested before each row, so the total can pass this limit by less than one row, at most 65535
// bytes.
constexpr std::int64_t kMaxDecodedBytes = 1 << 22;

} // namespace

RecordingClient::RecordingClient(std::vector<int> slots, RecordingSettings settings)
    : slots_(std::move(slots)), settings_(settings) {}

std::vector<int> RecordingClient::all_slots() {
    std::vector<int> slots;
    for (int code = 1; code <= kMaxRecordCode; ++code) {
        slots.push_back(code);
    }
    return slots;
}

record_callback_array RecordingClient::callbacks() const {
    record_callback_array array{};
    for (int slot : slots_) {
        // The slot is used directly as an array index, so codes outside 1 to kMaxRecordCode are
        // dropped here. A repeated code just stores the same pointer again, and slots not selected
        // stay empty.
        if (slot >= 1 && slot <= kMaxRecordCode) {
            array[slot] = &RecordingClient::record_callback;
        }
    }
    return array;
}

// A plain function pointer cannot carry an object, so the client comes back as the context given
// to run_graphics_reader. It must be that same pointer type for the cast to hold.
int RecordingClient::record_callback(void* context) {
    static_cast<RecordingClient*>(context)->record_current();
    return 0;
}

void RecordingClient::record_current() {
    const GraphicsState& g = graphics_state();
    const bool bitmap = g.reader.record_code == gr_bitmap || g.reader.record_code == gr_bitmap_alt;
    // Bitmaps pass by this branch whatever the count, because pulling points from one would skip
    // its rows; they are recorded even once keep_records is reached.
    if (records_.size() >= settings_.keep_records && !bitmap) {
        // Read and map the points all the same, so that the reader does the same work.
        GraphicsPoint point;
        while (settings_.read_points && read_record_point(point) == 0) {
            if (settings_.map_points) {
                transform_record_point(point);
            }
        }
        return;
    }
    RecordedRecord record;
    record.code = g.reader.record_code;
    record.length = g.reader.record_length;
    // Copied before any point or row is pulled, since those calls advance the reader and the
    // snapshot has to show what the parser left.
    if (settings_.keep_snapshots) {
        record.state = g.reader;
        record.pen = g.pen;
        record.brush = g.brush;
        record.font = g.font;
        record.text = g.text;
        record.bitmap = g.bitmap;
        record.text_block = g.text_block;
        record.code_48 = g.code_48;
        record.rotation_active = g.rotation_active;
    }
    // A point read past the last point skips the rest of the record, so a bitmap's rows
    // are taken instead of points.
    if (settings_.read_points && !bitmap) {
        GraphicsPoint point;
        while (read_record_point(point) == 0) {
            // The raw copy is stored first because the mapping changes the point in place. Without
            // mapping both lists hold the same values.
            record.raw_points.push_back(point);
            if (settings_.map_points) {
                transform_record_point(point);
            }
            record.points.push_back(point);
        }
    }
    // The width is compared while still in its wider type, before it is narrowed to int for the
    // row decoder.
    if (bitmap && settings_.read_rows && g.bitmap.rows_valid &&
        g.bitmap.bytes_per_row <= kMaxRowBytes) {
        const int row_bytes = static_cast<int>(g.bitmap.bytes_per_row);
        std::int64_t decoded = 0;
        for (std::uint32_t row = 0; row < g.bitmap.height && decoded < kMaxDecodedBytes; ++row) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(row_bytes), 0);
            // A result of 0 ends the rows; the buffer of that attempt is dropped and the earlier
            // rows are kept.
            if (read_rle_row(bytes.data(), row_bytes) == 0) {
                break;
            }
            decoded += row_bytes;
            record.rows.push_back(std::move(bytes));
        }
    }
    records_.push_back(std::move(record));
}

std::vector<RecordedRecord> ReaderRun::records_of(int code) const {
    std::vector<RecordedRecord> found;
    std::copy_if(records.begin(), records.end(), std::back_inserter(found),
                 [code](const RecordedRecord& r) { return r.code == code; });
    return found;
}

std::vector<int> ReaderRun::codes() const {
    std::vector<int> found;
    for (const RecordedRecord& r : records) {
        found.push_back(r.code);
    }
    return found;
}

ReaderRun run_recording_reader(const std::vector<std::uint8_t>& file, std::vector<int> slots,
                               RecordingSettings settings, std::int64_t cut_at) {
    auto segment = std::make_unique<DataSegment>();
    // The scope must come before the first use of the shared state below, so that the settings
    // land in this run's segment. It is declared after the segment and therefore ends before the
    // segment is freed.
    DsScope scope(*segment);
    font_width_state().source = settings.font_width_source;
    // For a file of 50 bytes, a cut_at of -1 gives 50, 10 gives 10 and 80 gives 50.
    const std::size_t available =
        cut_at < 0 ? file.size() : std::min(file.size(), static_cast<std::size_t>(cut_at));
    std::size_t next = 0;
    ByteReader byte_reader = [&file, &next, available]() -> int {
        return next < available ? file[next++] : -1;
    };
    RecordingClient client(std::move(slots), settings);
    ReaderRun run;
    try {
        open_graphics_reader(byte_reader);
        install_record_callbacks(client.callbacks(), convert_3d_input);
        ReaderState& r = reader_state();
        r.output_scale = settings.output_scale;
        r.real_output = settings.real_output;
        r.target_code_page = settings.target_code_page;
        run_graphics_reader(&client);
    } catch (const ConversionExit& exit) {
        run.exit_code = exit.code;
    }
    // Taken before the reader is closed, so the result shows the state at the end of the loop or
    // at the exit.
    run.final_state = reader_state();
    close_graphics_reader();
    // The temporary file of a version-3 input goes with the end of the run.
    close_files();
    close_all_files();
    run.records = std::move(client.records());
    return run;
}

} // namespace gfxtest
