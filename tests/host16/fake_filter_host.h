// A Filter API host whose streams live in memory, for the tests of the 16-bit model.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host16/krv16.h"

namespace host16test {

// A Filter API host with its streams in memory. Stream 1 is the intermediate input and
// stream 2 the output; temporary streams get the next numbers. Every request is recorded.
struct FakeFilterHost {
    std::map<std::uint16_t, std::string> streams;
    std::vector<std::string> requests; // "read 1", "create 5000", "release 3", "progress 40", ...
    std::uint16_t next_stream = 3;
    int reads = 0;
    int writes = 0;
    int progress_calls = 0;
    // Scripted faults (0: none): the read or write of that number fails with the error;
    // the progress call of that number answers progress_answer; every read claims
    // read_lie more bytes than it gave.
    int fail_read_at = 0;
    int fail_write_at = 0;
    std::int32_t io_error = 0;
    int answer_progress_at = 0;
    std::int32_t progress_answer = 0;
    std::int32_t read_lie = 0;
    // At most this many bytes per read (0: as many as asked).
    std::int32_t max_read = 0;

    // The record whose callbacks reach this host (only one host may run at a time).
    FilterHostRecord record(std::uint32_t flags = 0x1F);
    std::vector<std::uint16_t> released() const;
    std::vector<std::uint16_t> created() const;
};

} // namespace host16test
