// Module state of options, progress, the filter stream, virtual streams and temporary names.
#pragma once

#include <string>

struct OptionRecord {
    const char* output_name = nullptr;              // slot 1 of the ArgumentVector
    std::string intermediate_name = "kvn99int.tmp"; // option T=
    std::string v_text = "0";                       // option V, at most 29 characters
    unsigned flags = 1;
    int delete_intermediate = 1; // option DT sets 0
};

struct ProgressState {
    int output_deletion_mode = 0; // 2: an error exit deletes the output
};

struct StreamState {
    int input_handle = -1;
    int output_handle = -1;
};

struct VStreamState {};

struct TempNameState {};
