// The record converters.
#pragma once

#include <cstdint>

// Handles a record of code 1 to 60 that goes to the converters: its code and length have
// been read and its body is next in the record stream. Converts the record, or skips its
// body when the code has no converter; consumed is 0 afterwards.
void convert_record(int code, std::int64_t length);
