// A test client of the graphics reader that logs the records of selected slots: what
// their parsers decoded, and every point the record holds, as read and as mapped.
//
//   gfxtest::ReaderRun run = gfxtest::run_recording_reader(file.bytes(), {gr_move_to});
//   EXPECT_EQ(run.exit_code, 0);
//   EXPECT_EQ(run.records_of(gr_move_to)[0].points[0].int_x, 10);
//
// run_recording_reader works in a DataSegment of its own, so a test needs no scope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "graphics/font_width_state.h"
#include "graphics/graphics_state.h"

namespace gfxtest {

struct RecordedRecord {
    int code = 0;
    std::int64_t length = 0;
    // The reader's state and parameter records as the parser left them for the callback
    // (left at their defaults when the settings keep no snapshots).
    ReaderState state;
    ReaderPen pen;
    ReaderBrush brush;
    ReaderFont font;
    ReaderText text; // bytes: the text and its NUL, as the callback saw them
    ReaderBitmap bitmap;
    std::optional<TextBlock> text_block;
    std::optional<Code48Record> code_48;
    int rotation_active = 0;
    // The points the callback pulled with read_record_point, and the same mapped with
    // transform_record_point (when the settings ask for mapping).
    std::vector<GraphicsPoint> raw_points;
    std::vector<GraphicsPoint> points;
    // Bitmap rows decoded with read_rle_row (when the record's rows are valid and small).
    std::vector<std::vector<std::uint8_t>> rows;
};

struct RecordingSettings {
    double output_scale = 72.0;
    int real_output = 1;
    int target_code_page = 437;
    bool read_points = true;
    bool map_points = true;
    bool read_rows = true;
    // Records after this many are still read and mapped but not kept, so that a fuzz
    // target's long drawings stay within its memory.
    std::size_t keep_records = SIZE_MAX;
    // False keeps only each record's code, length, points and rows, not the copies of the
    // reader's state and parameter records: a fuzz target reads none of them, and copying
    // them for every record made its long inputs slow.
    bool keep_snapshots = true;
    // The conversion's font measurer (empty: the standard fonts' widths).
    FontWidthSource font_width_source;
};

class RecordingClient {
  public:
    explicit RecordingClient(std::vector<int> slots, RecordingSettings settings = {});

    // Every slot from 1 to 60.
    static std::vector<int> all_slots();

    // The callback array with the recording callback in the selected slots.
    record_callback_array callbacks() const;
    const RecordingSettings& settings() const { return settings_; }
    const std::vector<RecordedRecord>& records() const { return records_; }
    std::vector<RecordedRecord>& records() { return records_; }

  private:
    static int record_callback(void* context);
    void record_current();

    std::vector<int> slots_;
    RecordingSettings settings_;
    std::vector<RecordedRecord> records_;
};

struct ReaderRun {
    // 0 when the reader ran to its end, else the code the conversion ended with.
    int exit_code = 0;
    std::vector<RecordedRecord> records;
    // The reader's state after the loop (or at the exit).
    ReaderState final_state;

    std::vector<RecordedRecord> records_of(int code) const;
    std::vector<int> codes() const;
};

// Opens the reader on the bytes (the first cut_at bytes when cut_at is not negative),
// installs a recording client on the slots, runs the loop and closes the reader.
ReaderRun run_recording_reader(const std::vector<std::uint8_t>& file, std::vector<int> slots,
                               RecordingSettings settings = {}, std::int64_t cut_at = -1);

} // namespace gfxtest
