// Module state of the steps both document filters share: their files and the targets the
// token writers write to.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "runtime/output_sink.h"

struct DocFilterState {
    std::string output_name;
    int output_handle = -1;
    int input_handle = -1;
    OutputSink output;  // target -1, the output file
    OutputSink page;    // the page buffer being written, a virtual stream
    int page_slot = -1; // the virtual stream page writes to, -1 none
    // Code page 850 to ISO 8859-1, -1 where there is no character; filled on first use.
    bool latin1_ready = false;
    std::array<std::int16_t, 256> latin1{};
};

DocFilterState& doc_filter_state();
