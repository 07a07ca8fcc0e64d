// Module state of options, progress, the filter stream, virtual streams and temporary names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct OptionRecord {
    const char* output_name = nullptr;              // slot 1 of the ArgumentVector
    std::string intermediate_name = "kvn99int.tmp"; // option T=
    std::string v_text = "0";                       // option V, at most 29 characters
    unsigned flags = 1;
    int delete_intermediate = 1; // option DT sets 0
    int continuation = 0;        // 2 after option S, 1 after option X: bare words append
    std::string s_text;          // option S and its continuation words
    std::string x_text;          // option X and its continuation words
};

struct ProgressState {
    int output_deletion_mode = 0; // 2: an error exit deletes the output
    int percent = 0;              // last value reported
    int steps = 0;                // hundredths of the input counted, 0..100
    std::uint32_t bytes_per_step = 1;
    std::uint32_t byte_count = 0; // bytes handed out since the last step
};

using StreamTapFn = void (*)(int byte);

struct StreamState {
    int input_handle = -1;
    int output_handle = -1;
    std::int32_t buffer_size = 0;
    unsigned char* input = nullptr; // tracked block
    std::int32_t read_position = 0;
    std::int32_t input_end = 0;
    std::int32_t end_count = 0; // 0 until the input ran out; then 1 + 2 per read past it
    unsigned char* output[2] = {nullptr, nullptr};
    int current_output = 0;
    std::int32_t write_position = 0;
    bool held[2] = {false, false};
    unsigned char* unget = nullptr;
    std::int32_t unget_capacity = 0;
    std::int32_t unget_count = 0; // capacity + 1 while the spill stream is in use
    int spill_stream = -1;
    bool taps_on = false;
    StreamTapFn get_tap = nullptr;
    StreamTapFn unget_tap = nullptr;
    std::int32_t input_buffer_cap = -1; // kept across conversions
};

// One stream; lives at the start of its tracked block, its data area right behind it.
struct VirtualStream {
    unsigned char* data;
    std::int32_t top;           // index of the newest byte, 0 when empty (bytes from 1 up)
    std::int32_t read_position; // index of the last byte taken from the front
    std::int32_t pages_written;
    std::int32_t pages_read;
    std::int32_t half;
    std::int32_t capacity;
    std::int32_t front_in_use;
    std::int32_t front_stream;
    std::int32_t page_file_handle;
};

struct VStreamSlot {
    VirtualStream* stream = nullptr;
    std::string page_file_name; // set when the first page is written
};

struct VStreamState {
    std::vector<VStreamSlot> table; // grows up to the build profile's limit
    int count = 0;
    // The one page file that is open at any time.
    int open_handle = -1;
    std::int64_t open_position = 0;
    int open_owner = -1;
    // A window onto the open page file: pages written are gathered here and go out in one
    // write when the window is full or the file changes hands; a page read brings the
    // pages the next reads will want with it. Small writes and reads of a page's size cost
    // the system far more than the bytes they carry. Pages larger than the window go
    // straight to the file.
    std::int32_t window_size = 64 * 1024;
    std::vector<unsigned char> window; // window_size bytes once a page is written
    std::int64_t window_offset = 0;    // file offset of window[0]
    std::int32_t window_count = 0;     // bytes of the file held from window_offset
    // From this index on the window may hold bytes the file has not got yet (-1: none).
    std::int32_t window_dirty_from = -1;
};

struct TempNameState {
    std::uint32_t counter = 0; // 0: not seeded yet
};

// Each module's state (defined with the DataSegment; fetch once per call on hot paths).
OptionRecord& option_record();
ProgressState& progress_state();
StreamState& stream_state();
VStreamState& vstream_state();
TempNameState& temp_name_state();
