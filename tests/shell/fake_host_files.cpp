/*
 * Keeps whole files as strings in a map and serves them through two sets of eight C callbacks that
 * end in the same do_ methods. The context callbacks find their FakeHostFiles in the first
 * argument; the plain ones go through one static pointer, which table sets, so they reach the host
 * whose plain table was built last. An open stores the name and a position under a new handle, and
 * reads, writes and seeks look that entry up and move its position.
 */
#include "fake_host_files.h"

#include <algorithm>
#include <cstring>

FakeHostFiles*& plain_fake_host() {
    static FakeHostFiles* host = nullptr;
    return host;
}

// Mode 1 gives 0 for a missing file, mode 2 empties the file, and other modes create it only if it
// is missing. With "abc" stored, mode 3 keeps it and starts at 0, mode 4 starts at 3.
std::intptr_t FakeHostFiles::do_open(const char* name, std::int32_t mode, std::int32_t purpose) {
    log.push_back("open " + std::string(name) + " " + std::to_string(mode) + " " +
                  std::to_string(purpose));
    auto it = files.find(name);
    if (mode == 1 && it == files.end()) {
        return 0;
    }
    if (mode == 2 || it == files.end()) {
        files[name].clear();
    }
    std::intptr_t handle = next_handle++;
    open[handle] = {name, mode == 4 ? static_cast<std::int64_t>(files[name].size()) : 0};
    return handle;
}

std::int32_t FakeHostFiles::do_read(std::intptr_t handle, void* buffer, std::int32_t count) {
    log.push_back("read");
    auto it = open.find(handle);
    if (it == open.end()) {
        return -1;
    }
    const std::string& bytes = files[it->second.name];
    // Limits the count to what is left: 6 bytes at position 4 with a count of 5 give 2. The inner
    // max turns a position beyond the end into 0 bytes rather than a negative length.
    std::int64_t n = std::min<std::int64_t>(
        count,
        std::max<std::int64_t>(0, static_cast<std::int64_t>(bytes.size()) - it->second.position));
    std::memcpy(buffer, bytes.data() + it->second.position, static_cast<std::size_t>(n));
    it->second.position += n;
    return static_cast<std::int32_t>(n);
}

std::int32_t FakeHostFiles::do_write(std::intptr_t handle, const void* buffer, std::int32_t count) {
    log.push_back("write");
    auto it = open.find(handle);
    if (it == open.end()) {
        return -1;
    }
    // A value of 3 lets three writes through and makes the fourth return 0; the default of -1
    // passes both tests and is never counted down.
    if (writes_before_failure == 0) {
        return 0;
    }
    if (writes_before_failure > 0) {
        --writes_before_failure;
    }
    std::int32_t n = std::min(count, max_write);
    std::string& bytes = files[it->second.name];
    auto position = static_cast<std::size_t>(it->second.position);
    // Grows the string before the copy and fills any gap with zeros: 2 bytes at position 5 of a
    // 3-byte file make it 7 long.
    if (bytes.size() < position + static_cast<std::size_t>(n)) {
        bytes.resize(position + static_cast<std::size_t>(n));
    }
    std::memcpy(bytes.data() + position, buffer, static_cast<std::size_t>(n));
    it->second.position += n;
    return n;
}

std::int32_t FakeHostFiles::do_close(std::intptr_t handle) {
    log.push_back("close");
    open.erase(handle);
    return 0;
}

std::int32_t FakeHostFiles::do_seek(std::intptr_t handle, std::int32_t offset,
                                    std::int32_t origin) {
    log.push_back("seek");
    auto it = open.find(handle);
    if (it == open.end() || seek_fails) {
        return -1;
    }
    // An origin other than 0 and 1 counts from the end.
    std::int64_t base = origin == 0   ? 0
                        : origin == 1 ? it->second.position
                                      : static_cast<std::int64_t>(files[it->second.name].size());
    it->second.position = base + offset;
    return static_cast<std::int32_t>(it->second.position);
}

// Gives 0 for a missing name too. A handle still open on the name stays usable, and its next read
// or write brings the file back, empty, through operator[].
std::int32_t FakeHostFiles::do_delete(const char* name) {
    log.push_back("delete " + std::string(name));
    files.erase(name);
    return 0;
}

std::int32_t FakeHostFiles::do_size(const char* name) {
    log.push_back("size " + std::string(name));
    auto it = files.find(name);
    return it == files.end() ? 0 : static_cast<std::int32_t>(it->second.size());
}

std::int32_t FakeHostFiles::do_exists(const char* name, std::int32_t zero) {
    log.push_back("exists " + std::string(name) + " " + std::to_string(zero));
    return files.count(name) ? 0 : -1;
}

namespace {

// Records the context so that a test can tell this call form from the plain one, which leaves
// seen_context alone.
FakeHostFiles& from(void* context) {
    auto* host = static_cast<FakeHostFiles*>(context);
    host->seen_context = context;
    return *host;
}

extern "C" {
std::intptr_t plain_open(const char* n, std::int32_t m, std::int32_t p) {
    return plain_fake_host()->do_open(n, m, p);
}
std::int32_t plain_read(std::intptr_t h, void* b, std::int32_t c) {
    return plain_fake_host()->do_read(h, b, c);
}
std::int32_t plain_write(std::intptr_t h, const void* b, std::int32_t c) {
    return plain_fake_host()->do_write(h, b, c);
}
std::int32_t plain_close(std::intptr_t h) {
    return plain_fake_host()->do_close(h);
}
std::int32_t plain_seek(std::intptr_t h, std::int32_t o, std::int32_t w) {
    return plain_fake_host()->do_seek(h, o, w);
}
std::int32_t plain_delete(const char* n) {
    return plain_fake_host()->do_delete(n);
}
std::int32_t plain_size(const char* n) {
    return plain_fake_host()->do_size(n);
}
std::int32_t plain_exists(const char* n, std::int32_t z) {
    return plain_fake_host()->do_exists(n, z);
}
std::intptr_t ctx_open(void* x, const char* n, std::int32_t m, std::int32_t p) {
    return from(x).do_open(n, m, p);
}
std::int32_t ctx_read(void* x, std::intptr_t h, void* b, std::int32_t c) {
    return from(x).do_read(h, b, c);
}
std::int32_t ctx_write(void* x, std::intptr_t h, const void* b, std::int32_t c) {
    return from(x).do_write(h, b, c);
}
std::int32_t ctx_close(void* x, std::intptr_t h) {
    return from(x).do_close(h);
}
std::int32_t ctx_seek(void* x, std::intptr_t h, std::int32_t o, std::int32_t w) {
    return from(x).do_seek(h, o, w);
}
std::int32_t ctx_delete(void* x, const char* n) {
    return from(x).do_delete(n);
}
std::int32_t ctx_size(void* x, const char* n) {
    return from(x).do_size(n);
}
std::int32_t ctx_exists(void* x, const char* n, std::int32_t z) {
    return from(x).do_exists(n, z);
}
}

} // namespace

std::vector<KrvFn> FakeHostFiles::table(bool with_context, int end_at) {
    std::vector<KrvFn> slots;
    if (with_context) {
        slots = {reinterpret_cast<KrvFn>(ctx_open),  reinterpret_cast<KrvFn>(ctx_read),
                 reinterpret_cast<KrvFn>(ctx_write), reinterpret_cast<KrvFn>(ctx_close),
                 reinterpret_cast<KrvFn>(ctx_seek),  reinterpret_cast<KrvFn>(ctx_delete),
                 reinterpret_cast<KrvFn>(ctx_size),  reinterpret_cast<KrvFn>(ctx_exists)};
    } else {
        // The plain callbacks receive no context, so the pointer must be set before their first
        // call and the host must outlive their use.
        plain_fake_host() = this;
        slots = {reinterpret_cast<KrvFn>(plain_open),  reinterpret_cast<KrvFn>(plain_read),
                 reinterpret_cast<KrvFn>(plain_write), reinterpret_cast<KrvFn>(plain_close),
                 reinterpret_cast<KrvFn>(plain_seek),  reinterpret_cast<KrvFn>(plain_delete),
                 reinterpret_cast<KrvFn>(plain_size),  reinterpret_cast<KrvFn>(plain_exists)};
    }
    // With end_at 2 only open and read remain before the null; the default of 8 gives nine
    // elements.
    slots.resize(static_cast<std::size_t>(end_at));
    slots.push_back(nullptr);
    return slots;
}
