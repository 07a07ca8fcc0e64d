// An in-memory host file system served through an IfsTable, in both call forms (with and
// without the HostContext first), with a log of every call.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shell/krv.h"

struct FakeHostFiles {
    struct Open {
        std::string name;
        std::int64_t position = 0;
    };
    std::map<std::string, std::string> files;
    std::map<std::intptr_t, Open> open;
    std::vector<std::string> log; // "open name mode purpose", "read", "close", ...
    std::intptr_t next_handle = 0x10000;
    std::int32_t max_write = 0x7FFFFFFF; // at most this many bytes per IfsWrite
    int writes_before_failure = -1;      // IfsWrite returns 0 after this many calls
    bool seek_fails = false;             // IfsSeek returns -1
    void* seen_context = nullptr;        // the context of the last call in the context form

    // A NULL-terminated table of the first end_at callbacks.
    std::vector<KrvFn> table(bool with_context, int end_at = 8);

    std::intptr_t do_open(const char* name, std::int32_t mode, std::int32_t purpose);
    std::int32_t do_read(std::intptr_t handle, void* buffer, std::int32_t count);
    std::int32_t do_write(std::intptr_t handle, const void* buffer, std::int32_t count);
    std::int32_t do_close(std::intptr_t handle);
    std::int32_t do_seek(std::intptr_t handle, std::int32_t offset, std::int32_t origin);
    std::int32_t do_delete(const char* name);
    std::int32_t do_size(const char* name);
    std::int32_t do_exists(const char* name, std::int32_t zero);
};

// The instance the plain call form reaches (the context form gets it as its context).
FakeHostFiles*& plain_fake_host();
