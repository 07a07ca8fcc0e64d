// Support of the 16-bit-model tests: the library's exports as a host loads them, the test
// pictures, a record of what a conversion may leave behind, and a Filter API host whose
// streams live in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host16/krv16.h"

namespace host16test {

// The 19 exports of a 16-bit-model library, loaded with dlopen.
struct Library16 {
    decltype(&KVNT) kvnt = nullptr;
    decltype(&KRVTOEMALLOC) krvtoemalloc = nullptr;
    decltype(&KRVTO) krvto = nullptr;
    decltype(&IKRVTO) ikrvto = nullptr;
    decltype(&KRVTOIFS) krvtoifs = nullptr;
    decltype(&IKRVTOIFS) ikrvtoifs = nullptr;
    decltype(&FILTERTO) filterto = nullptr;
    decltype(&STARTKRVCONVERTER) start = nullptr;
    decltype(&ISTARTKRVCONVERTER) istart = nullptr;
    decltype(&PUTKRVTEMPBLOCK) put = nullptr;
    decltype(&IPUTKRVTEMPBLOCK) iput = nullptr;
    decltype(&STOPKRVCONVERTER) stop = nullptr;
    decltype(&ISTOPKRVCONVERTER) istop = nullptr;
    decltype(&KRVGETINFO) getinfo = nullptr;
    decltype(&IKRVGETINFO) igetinfo = nullptr;
    decltype(&FILTERGETDESCRIPTOR) get_descriptor = nullptr;
    decltype(&FILTERCLEANUP) cleanup = nullptr;
    decltype(&FILTERRUN) run = nullptr;
    decltype(&WEP) wep = nullptr;
};
// QPX612T16.so of the build, loaded once per test program; fails the test when it cannot.
const Library16& qpx612t16();

struct Picture {
    std::string name;
    std::string bytes;
};
// Pictures of different sizes and contents: the example, many lines, an empty picture, an
// image.
std::vector<Picture> pictures();

// What exists now that a conversion could leave behind: sys16 handles, threads, files.
struct Leftovers {
    std::uint32_t handles = 0;
    std::size_t threads = 0;
    std::vector<std::string> files; // of the directory watched
};
Leftovers leftovers(const std::string& directory);
// The same as before: nothing was left.
testing::AssertionResult nothing_left(const Leftovers& before, const std::string& directory);

// A one-shot KRVTO of the bytes into output; the code.
int convert_bytes(const std::string& bytes, const std::string& directory, const std::string& output,
                  const std::vector<std::string>& options = {});

// Pushes the bytes in blocks of the given size, then a put of length 0, then stops: the
// results of every put, the last one the empty put's.
std::vector<int> push_bytes(const std::string& bytes, std::size_t block, const std::string& output);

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

    // The record whose callbacks reach this host (only one host may run at a time).
    FilterHostRecord record(std::uint32_t flags = 0x1F);
    std::vector<std::uint16_t> released() const;
    std::vector<std::uint16_t> created() const;
};

} // namespace host16test
