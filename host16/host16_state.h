// Module state of the 16-bit host binding: what a conversion's copy of the data segment
// knows of itself, and the Filter API's virtual file table.
#pragma once

#include <cstdint>
#include <string>

#include "host16/krv16.h"

// One of the Filter API's virtual files.
struct FilterFileEntry {
    char* name = nullptr;     // a tracked copy of the name it was opened under
    std::uint16_t stream = 0; // the host's stream handle
    std::int32_t position = 0;
    std::int32_t size = -1;  // -1 until asked of the host
    std::uint16_t state = 0; // 0 free, 1 open, 2 closed
    bool temporary = false;  // a host temporary stream, released when the file is deleted
};

struct Host16State {
    std::uint16_t library_selector = 0;   // the library's own data segment
    std::uint16_t copy_handle = 0;        // this copy's global handle; 0 on the library's own
    std::uint16_t host_ds = 0;            // FILTERTO's word, loaded around a progress call
    Krv16HostAllocFn allocator = nullptr; // KRVTOEMALLOC's, for the copies and shared blocks

    // The Filter API.
    FilterHostRecord host{};
    bool filter_mode = false;
    std::int32_t host_error = 0;
    FilterFileEntry* files = nullptr; // kFilterFiles entries, one tracked block
    int files_in_use = 0;
    std::string output_name;
};

Host16State& host16_state();
