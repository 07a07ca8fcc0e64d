// Module state of the graphics filter's input and output files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/output_sink.h"

struct GfxFileState {
    // Bytes the input reads at a time.
    static constexpr int kInputBlock = 256 * 1024;
    // A temporary input that replaces the intermediate file (empty: none); deleted when
    // the files are closed.
    std::string work_file_name;
    int input_handle = -1;
    int output_handle = -1;
    std::vector<std::uint8_t> input_buffer; // kInputBlock bytes once an input is open
    int input_index = 0;                    // next byte in the input buffer
    int input_count = 0;                    // bytes in the input buffer after the last read
    std::int64_t input_base = 0;            // file offset of the first byte of the input buffer
    std::int64_t input_end = 0;             // file offset just past the last byte read
    OutputSink output;                      // over output_handle while it is open
    std::string output_name;                // copy of the output file's name (empty: none)
};

GfxFileState& gfx_file_state();
