/*
 * Loads the converter library once per process and hands its entry points to the tests as a table
 * of function pointers. Around that table it supplies sample pictures, a conversion from file to
 * file, and one that pushes the input block by block. For leak checks, a test takes a snapshot of
 * handles, threads and directory entries with leftovers() before its work and passes it to
 * nothing_left() afterwards.
 */
#include "tests/host16/host16_support.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/sys16/sys16.h"
#include "tests/support/graphics_builder.h"
#include "tests/support/pdf_tools.h"

namespace host16test {

namespace {

// The pointer type comes from the field passed in, so the cast fits its declaration. One missing
// name turns ok false for good, while the names after it are still looked up.
template <typename Fn> void resolve(void* handle, const char* name, Fn& into, bool& ok) {
    into = reinterpret_cast<Fn>(dlsym(handle, name));
    ok = ok && into != nullptr;
}

Library16 load(bool& ok) {
    Library16 lib;
    ok = false;
    // RTLD_NOW makes an unresolved function fail here instead of at its first call. The handle is
    // not closed, since the pointers in the table are valid only while the library stays loaded.
    void* handle = dlopen(pdftools::filter_library("QPX612T16").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        return lib;
    }
    ok = true;
    resolve(handle, "KVNT", lib.kvnt, ok);
    resolve(handle, "KRVTOEMALLOC", lib.krvtoemalloc, ok);
    resolve(handle, "KRVTO", lib.krvto, ok);
    resolve(handle, "IKRVTO", lib.ikrvto, ok);
    resolve(handle, "KRVTOIFS", lib.krvtoifs, ok);
    resolve(handle, "IKRVTOIFS", lib.ikrvtoifs, ok);
    resolve(handle, "FILTERTO", lib.filterto, ok);
    resolve(handle, "STARTKRVCONVERTER", lib.start, ok);
    resolve(handle, "ISTARTKRVCONVERTER", lib.istart, ok);
    resolve(handle, "PUTKRVTEMPBLOCK", lib.put, ok);
    resolve(handle, "IPUTKRVTEMPBLOCK", lib.iput, ok);
    resolve(handle, "STOPKRVCONVERTER", lib.stop, ok);
    resolve(handle, "ISTOPKRVCONVERTER", lib.istop, ok);
    resolve(handle, "KRVGETINFO", lib.getinfo, ok);
    resolve(handle, "IKRVGETINFO", lib.igetinfo, ok);
    resolve(handle, "FILTERGETDESCRIPTOR", lib.get_descriptor, ok);
    resolve(handle, "FILTERCLEANUP", lib.cleanup, ok);
    resolve(handle, "FILTERRUN", lib.run, ok);
    resolve(handle, "WEP", lib.wep, ok);
    return lib;
}

std::string as_string(const gfxtest::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Linux lists each thread of the process as a directory named by its number; the test on the first
// character skips "." and "..". The result is 0 if the directory cannot be opened.
std::size_t thread_count() {
    std::size_t count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            count += entry->d_name[0] != '.';
        }
        closedir(dir);
    }
    return count;
}

// The library is loaded before the first test, so that what it holds for the whole process
// (its own selector) is there before any test counts handles; and a thread is made and
// joined, so that a sanitizer's own thread, which starts with the first one, is there
// before any test counts threads.
class LoadLibrary : public testing::Environment {
  public:
    void SetUp() override {
        qpx612t16();
        std::thread([] {}).join();
    }
};
// The variable exists for its initializer, which registers the environment before main runs the
// tests. GoogleTest takes ownership of the object and deletes it.
const testing::Environment* const g_load_library =
    testing::AddGlobalTestEnvironment(new LoadLibrary);

} // namespace

// ok is declared before lib because load() writes to it while lib is initialized. A failed load is
// not tried again: each later call reports the failure anew and returns the table with null
// pointers in it.
const Library16& qpx612t16() {
    static bool ok = false;
    static const Library16 lib = load(ok);
    if (!ok) {
        ADD_FAILURE() << "cannot load QPX612T16.so with its 19 exports: " << dlerror();
    }
    return lib;
}

// Tests pick pictures by index, so the order matters: 0 is the example file, 1 the short lines, 2
// the empty one.
std::vector<Picture> pictures() {
    std::vector<Picture> list;
    list.push_back(
        {"example", pdftools::read_file(std::string(KRV_SOURCE_DIR) + "/examples/example.twg")});
    list.push_back({"lines", as_string(gfxtest::short_lines_file())});
    list.push_back({"empty", as_string(gfxtest::minimal_file())});
    return list;
}

Leftovers leftovers(const std::string& directory) {
    qpx612t16(); // the library's own selector is no conversion's
    return {sys16_live_handles(), thread_count(), pdftools::directory_entries(directory)};
}

testing::AssertionResult nothing_left(const Leftovers& before, const std::string& directory) {
    Leftovers now = leftovers(directory);
    // A joined thread leaves /proc/self/task a moment after the join returns: a thread
    // still listed is given a second to go before it counts as left behind.
    for (int wait = 0; wait < 1000 && now.threads > before.threads; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The whole snapshot is taken again, so that handles and files are compared as they stand
        // after the wait too.
        now = leftovers(directory);
    }
    if (now.handles != before.handles) {
        return testing::AssertionFailure()
               << "sys16 handles: " << before.handles << " before, " << now.handles << " now";
    }
    if (now.threads != before.threads) {
        return testing::AssertionFailure()
               << "threads: " << before.threads << " before, " << now.threads << " now";
    }
    if (now.files != before.files) {
        std::ostringstream names;
        for (const std::string& f : now.files) {
            names << f << " ";
        }
        return testing::AssertionFailure() << "files now: " << names.str();
    }
    return testing::AssertionSuccess();
}

// The input is written into the given directory and removed again after the call, so it does not
// show up in a later listing. The option pointers borrow from the caller's strings, and a null
// ends the list.
int convert_bytes(const std::string& bytes, const std::string& directory, const std::string& output,
                  const std::vector<std::string>& options) {
    const std::string input = directory + "/input.twg";
    pdftools::write_file(input, bytes);
    std::vector<const char*> list;
    for (const std::string& o : options) {
        list.push_back(o.c_str());
    }
    list.push_back("DT"); // the input stays for the next conversion
    list.push_back(nullptr);
    int code = qpx612t16().krvto(input.c_str(), output.c_str(), "", list.data(), nullptr);
    std::remove(input.c_str());
    return code;
}

// The block size must be from 1 to 65535: 0 would never advance the loop, and a longer block would
// not fit the 16-bit length. 2500 bytes in blocks of 1000 give puts of 1000, 1000, 500 and 0, so
// four results; empty input gives one.
std::vector<int> push_bytes(const std::string& bytes, std::size_t block,
                            const std::string& output) {
    const Library16& lib = qpx612t16();
    std::vector<int> results;
    Krv16Handle handle = lib.start("", output.c_str(), "", nullptr, nullptr);
    if (handle == 0) {
        ADD_FAILURE() << "the start failed";
        return results;
    }
    for (std::size_t at = 0; at < bytes.size(); at += block) {
        const std::size_t n = std::min(block, bytes.size() - at);
        results.push_back(lib.put(bytes.data() + at, static_cast<uint16_t>(n), handle));
    }
    results.push_back(lib.put(bytes.data(), 0, handle));
    // The converter is stopped whatever the puts returned, so that a failed put does not leave it
    // open.
    EXPECT_EQ(lib.stop(handle), 0);
    return results;
}

} // namespace host16test
