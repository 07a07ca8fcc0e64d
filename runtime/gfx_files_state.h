// Module state of the graphics filter's input and output files.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct GfxFileState {
    static constexpr int kBufferSize = 2048;
    // A temporary input that replaces the intermediate file (empty: none); deleted when
    // the files are closed.
    std::string work_file_name;
    int input_handle = -1;
    int output_handle = -1;
    std::array<std::uint8_t, kBufferSize> input_buffer{};
    int input_index = 0;         // next byte in the input buffer
    int input_count = 0;         // bytes in the input buffer after the last read
    std::int64_t input_base = 0; // file offset of the first byte of the input buffer
    std::int64_t input_end = 0;  // file offset just past the last byte read
    std::array<std::uint8_t, kBufferSize> output_buffer{};
    int output_count = 0;            // bytes waiting in the output buffer
    std::int64_t output_written = 0; // bytes already written to the output file
    std::string output_name;         // copy of the output file's name (empty: none)
};
