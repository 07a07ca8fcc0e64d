// The record converter dispatch. No converter is part of the reader yet: every record
// that goes to the converters is skipped by its length.
#include "graphics/converters.h"

#include "graphics/reader.h"
#include "graphics/record_stream.h"

void convert_record(int code, std::int64_t length) {
    ReaderState& r = reader_state();
    r.record_code = code;
    r.record_length = length;
    skip_record_bytes(length);
    r.consumed = 0;
}
