// Shared pieces of the runtime tests: a fresh data segment per test, a private work
// directory that is removed afterwards, an in-memory host file system with faults on
// demand, and a way to catch the conversion's exits.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/runtime.h"
#include "shell/data_segment.h"
#include "shell/shell.h"
#include "tests/support/temp_files.h"

namespace rt {

// Runs f; the code of the exit that ended it, or -1 when it returned.
template <typename F> int exit_code(F&& f) {
    try {
        f();
    } catch (const ConversionExit& exit) {
        return exit.code;
    }
    return -1;
}

using testfiles::read_file;
using testfiles::TempDir;
using testfiles::write_file;

// A fresh data segment and a work directory; work files land in the directory, named
// from a fixed counter.
class RuntimeTest : public ::testing::Test {
  protected:
    RuntimeTest() {
        ds().options.intermediate_name = dir.file("kvn99int.tmp");
        ds().temp_names.counter = 500000;
    }
    ~RuntimeTest() override {
        vstream_delete_all();
        close_all_files();
        EXPECT_TRUE(dir.work_files().empty()) << "a work file was left behind";
    }

    DataSegment fresh;
    DsScope scope{fresh};
    TempDir dir;
};

// An in-memory host file system served through the IfsTable, in the form with a
// HostContext. Faults make single calls fail.
struct FakeIfs {
    struct File {
        std::string bytes;
    };
    struct Handle {
        std::string name;
        std::size_t position = 0;
    };
    std::map<std::string, File> files;
    std::map<std::intptr_t, Handle> handles;
    std::intptr_t next_handle = 100;
    // Write log: (name, bytes) per IfsWrite call.
    std::vector<std::pair<std::string, std::string>> writes;
    int reads = 0;
    // Faults: the call with this number (1 = the first) gives the result below.
    int fail_read_at = 0;
    int read_fault_result = -1;
    int fail_write_at = 0;
    int write_fault_result = 0;
    int writes_seen = 0;
    bool fail_seek = false;
    bool fail_open = false;
    int open_failures = 0; // the next this many opens fail
    bool every_name_exists = false;

    FakeIfs() = default;
    FakeIfs(const FakeIfs&) = delete;
    FakeIfs& operator=(const FakeIfs&) = delete;
    ~FakeIfs() {
        if (ds().shell.context == this) {
            ds().files.ifs_set = false;
            ds().shell.context = nullptr;
        }
    }

    static FakeIfs& of(void* context) { return *static_cast<FakeIfs*>(context); }

    static std::intptr_t open(void* ctx, const char* name, std::int32_t mode, std::int32_t) {
        FakeIfs& f = of(ctx);
        if (f.fail_open) {
            return -1;
        }
        if (f.open_failures > 0) {
            --f.open_failures;
            return -1;
        }
        auto it = f.files.find(name);
        if (mode == 1 && it == f.files.end()) {
            return -1;
        }
        if (mode == 2 || it == f.files.end()) {
            f.files[name] = File{};
        }
        const std::intptr_t handle = f.next_handle++;
        f.handles[handle] = Handle{name, mode == 4 ? f.files[name].bytes.size() : 0};
        return handle;
    }
    static std::int32_t read(void* ctx, std::intptr_t handle, void* buffer, std::int32_t count) {
        FakeIfs& f = of(ctx);
        ++f.reads;
        if (f.fail_read_at == f.reads) {
            return f.read_fault_result;
        }
        Handle& h = f.handles.at(handle);
        const std::string& bytes = f.files[h.name].bytes;
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(count), bytes.size() - h.position);
        std::memcpy(buffer, bytes.data() + h.position, n);
        h.position += n;
        return static_cast<std::int32_t>(n);
    }
    static std::int32_t write(void* ctx, std::intptr_t handle, const void* buffer,
                              std::int32_t count) {
        FakeIfs& f = of(ctx);
        if (++f.writes_seen == f.fail_write_at) {
            return f.write_fault_result;
        }
        Handle& h = f.handles.at(handle);
        std::string& bytes = f.files[h.name].bytes;
        const std::string data(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
        if (bytes.size() < h.position + data.size()) {
            bytes.resize(h.position + data.size());
        }
        bytes.replace(h.position, data.size(), data);
        h.position += data.size();
        f.writes.emplace_back(h.name, data);
        return count;
    }
    static std::int32_t close(void* ctx, std::intptr_t handle) {
        of(ctx).handles.erase(handle);
        return 0;
    }
    static std::int32_t seek(void* ctx, std::intptr_t handle, std::int32_t offset,
                             std::int32_t origin) {
        FakeIfs& f = of(ctx);
        if (f.fail_seek) {
            return -1;
        }
        Handle& h = f.handles.at(handle);
        const std::size_t base = origin == 0   ? 0
                                 : origin == 1 ? h.position
                                               : f.files[h.name].bytes.size();
        h.position = base + static_cast<std::size_t>(offset);
        return static_cast<std::int32_t>(h.position);
    }
    static std::int32_t remove(void* ctx, const char* name) {
        of(ctx).files.erase(name);
        return 0;
    }
    static std::int32_t size(void* ctx, const char* name) {
        FakeIfs& f = of(ctx);
        auto it = f.files.find(name);
        return it == f.files.end() ? 0 : static_cast<std::int32_t>(it->second.bytes.size());
    }
    static std::int32_t exists(void* ctx, const char* name, std::int32_t) {
        FakeIfs& f = of(ctx);
        return f.every_name_exists || f.files.count(name) != 0 ? 0 : -1;
    }

    // Serves every file of the current data segment from this object.
    void install() {
        FileState& state = ds().files;
        state.ifs = {
            reinterpret_cast<KrvFn>(&FakeIfs::open),  reinterpret_cast<KrvFn>(&FakeIfs::read),
            reinterpret_cast<KrvFn>(&FakeIfs::write), reinterpret_cast<KrvFn>(&FakeIfs::close),
            reinterpret_cast<KrvFn>(&FakeIfs::seek),  reinterpret_cast<KrvFn>(&FakeIfs::remove),
            reinterpret_cast<KrvFn>(&FakeIfs::size),  reinterpret_cast<KrvFn>(&FakeIfs::exists)};
        state.ifs_set = true;
        ds().shell.context = this;
    }
    int work_file_count() const {
        int n = 0;
        for (const auto& [name, file] : files) {
            n += name.find("QZ") != std::string::npos ? 1 : 0;
        }
        return n;
    }
};

} // namespace rt
