/*
 * Answers a filter's stream requests from byte strings in memory and logs each request before
 * acting on it, so a failed call shows in the log too. Reads and writes find their host through
 * the user pointer; the other callbacks are given none and go through g_host. record() points both
 * routes at the same host, so it must come before the run, and the host must stay at its address
 * until the run ends.
 */
#include "tests/host16/fake_filter_host.h"

#include <algorithm>
#include <cstring>

namespace host16test {

namespace {

FakeFilterHost* g_host = nullptr;

int32_t host_read(uint16_t stream, void* buffer, int32_t position, int32_t count,
                  int32_t* bytes_read, void* user) {
    auto& host = *static_cast<FakeFilterHost*>(user);
    host.requests.push_back("read " + std::to_string(stream));
    // Calls count from 1, so a fail_read_at of 0 never matches. A failed read leaves buffer and
    // bytes_read untouched.
    if (++host.reads == host.fail_read_at) {
        return host.io_error;
    }
    const std::string& data = host.streams[stream];
    // Both clamps stop at the stream's end: of 2500 bytes, position 2000 and count 1000 give n
    // 500, and a position past the end gives n 0.
    std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(position), data.size());
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), data.size() - at);
    if (host.max_read > 0) {
        n = std::min<std::size_t>(n, static_cast<std::size_t>(host.max_read));
    }
    std::memcpy(buffer, data.data() + at, n);
    *bytes_read = static_cast<int32_t>(n) + host.read_lie;
    return 0;
}

int32_t host_write(uint16_t stream, const void* buffer, int32_t position, int32_t count,
                   void* user) {
    auto& host = *static_cast<FakeFilterHost*>(user);
    host.requests.push_back("write " + std::to_string(stream));
    if (++host.writes == host.fail_write_at) {
        return host.io_error;
    }
    std::string& data = host.streams[stream];
    // A write can grow the stream but not shorten it: 5 bytes at position 10 of a 4-byte stream
    // make it 15 long, with zeros in bytes 4 to 9.
    if (data.size() < static_cast<std::size_t>(position) + static_cast<std::size_t>(count)) {
        data.resize(static_cast<std::size_t>(position) + static_cast<std::size_t>(count));
    }
    std::memcpy(data.data() + position, buffer, static_cast<std::size_t>(count));
    return 0;
}

int32_t host_progress(int16_t percent) {
    g_host->requests.push_back("progress " + std::to_string(percent));
    return ++g_host->progress_calls == g_host->answer_progress_at ? g_host->progress_answer : 0;
}

uint16_t host_open(const char* name) {
    g_host->requests.push_back(std::string("open ") + name);
    return 0; // the conversions here open no stream by name
}

int32_t host_size(uint16_t stream) {
    g_host->requests.push_back("size " + std::to_string(stream));
    return static_cast<int32_t>(g_host->streams[stream].size());
}

uint16_t host_create(int32_t hint) {
    // The log keeps the hint, not the new number, so created() tells how many streams were asked
    // for rather than which.
    g_host->requests.push_back("create " + std::to_string(hint));
    std::uint16_t stream = g_host->next_stream++;
    g_host->streams[stream];
    return stream;
}

int32_t host_release(uint16_t stream) {
    g_host->requests.push_back("release " + std::to_string(stream));
    g_host->streams.erase(stream);
    return 0;
}

int32_t host_exists(const char* name) {
    g_host->requests.push_back(std::string("exists ") + name);
    return -1;
}

std::vector<std::uint16_t> numbers_after(const std::vector<std::string>& requests,
                                         const std::string& word) {
    std::vector<std::uint16_t> out;
    for (const std::string& r : requests) {
        // The added space keeps a word from matching a longer one, and rfind from 0 looks only at
        // the start of the entry.
        if (r.rfind(word + " ", 0) == 0) {
            out.push_back(static_cast<std::uint16_t>(std::stoi(r.substr(word.size() + 1))));
        }
    }
    return out;
}

} // namespace

FilterHostRecord FakeFilterHost::record(std::uint32_t flags) {
    g_host = this;
    FilterHostRecord r{};
    r.HostFlags = flags;
    r.HostReadStream = host_read;
    r.HostWriteStream = host_write;
    r.HostProgress = host_progress;
    r.HostOpenStream = host_open;
    r.HostStreamSize = host_size;
    r.HostCreateTempStream = host_create;
    r.HostReleaseTempStream = host_release;
    r.HostStreamExists = host_exists;
    r.HostUserData = this;
    return r;
}

std::vector<std::uint16_t> FakeFilterHost::released() const {
    return numbers_after(requests, "release");
}

std::vector<std::uint16_t> FakeFilterHost::created() const {
    return numbers_after(requests, "create");
}

} // namespace host16test
