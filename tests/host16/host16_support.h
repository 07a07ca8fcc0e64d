// Support of the 16-bit-model tests: the library's exports as a host loads them, the test
// pictures, and a record of what a conversion may leave behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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

} // namespace host16test
