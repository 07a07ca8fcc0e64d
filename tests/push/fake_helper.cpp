// A stand-in for the helper program that plays one scripted part of the protocol, so that
// the library's side can be watched. The library passes the script where the real helper
// gets the library's file name:
//   fake_helper <mode>:<path> <block name>
// Modes:
//   dump      writes the block as it found it to <path>.block and its arguments to
//             <path>.args; answers a conversion with code 0; serves a push conversion,
//             writing "<command> <length>" lines to <path>.log and the data to <path>.data
//   progress  reports 10, 50 and 150 percent, writes the answers to <path>.answers and
//             ends with 13 when an answer was -1, else with 21
//   never     never answers
//   die       answers that it runs, then dies without a result
//   leave     leaves at once without answering
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ipc.h"
#include "shell/push_state.h"

namespace {

constexpr int kLimitMs = 20000; // the fake never waits longer than this for the library

void store(std::int32_t& field, std::int32_t value) {
    std::atomic_ref<std::int32_t>(field).store(value, std::memory_order_release);
}

std::int32_t load(std::int32_t& field) {
    return std::atomic_ref<std::int32_t>(field).load(std::memory_order_acquire);
}

struct Link {
    ipc::SharedRegion region;
    HelperCommandBlock* block = nullptr;
    ipc::Event primary;
    ipc::Event subordinate;
};

bool attach(const std::string& name, Link& link) {
    if (!ipc::shm_attach(name + kHelperBlockSuffix, sizeof(HelperCommandBlock), link.region)) {
        return false;
    }
    link.block = static_cast<HelperCommandBlock*>(link.region.address);
    return ipc::event_open(link.block->primary_event, link.primary) &&
           ipc::event_open(link.block->subordinate_event, link.subordinate);
}

bool wait_for_library(Link& link) {
    if (!ipc::event_wait(link.subordinate, kLimitMs)) {
        return false;
    }
    ipc::event_reset(link.subordinate);
    return true;
}

void finish(Link& link, std::int32_t code) {
    store(link.block->status, code);
    store(link.block->done, 1);
    ipc::event_set(link.primary);
}

void write_bytes(const std::string& path, const void* bytes, std::size_t size,
                 std::ios::openmode mode = std::ios::binary | std::ios::trunc) {
    std::ofstream out(path, mode);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

int dump(Link& link, const std::string& path, int argc, char** argv) {
    HelperCommandBlock& b = *link.block;
    write_bytes(path + ".block", &b, sizeof b);
    std::string args;
    for (int i = 0; i < argc; ++i) {
        args += argv[i];
        args += '\n';
    }
    write_bytes(path + ".args", args.data(), args.size());
    store(b.status, 0);
    if (b.command == HELPER_CONVERT) {
        finish(link, 0);
        return 0;
    }
    for (;;) {
        if (!wait_for_library(link)) {
            return 1;
        }
        std::int32_t command = b.command;
        std::int32_t length = load(b.data_length);
        std::string line = std::to_string(command) + " " + std::to_string(length) + "\n";
        write_bytes(path + ".log", line.data(), line.size(), std::ios::binary | std::ios::app);
        if (command != HELPER_PUT) {
            finish(link, 0);
            return 0;
        }
        write_bytes(path + ".data", b.data, static_cast<std::size_t>(length),
                    std::ios::binary | std::ios::app);
        ipc::event_set(link.primary);
    }
}

int progress(Link& link, const std::string& path) {
    HelperCommandBlock& b = *link.block;
    store(b.status, 0);
    std::string answers;
    bool cancelled = false;
    for (int percent : {10, 50, 150}) {
        store(b.percent, percent);
        ipc::event_set(link.primary);
        if (!wait_for_library(link)) {
            return 1;
        }
        std::int32_t answer = load(b.status);
        answers += std::to_string(answer) + "\n";
        if (answer == -1) {
            cancelled = true;
            break;
        }
    }
    write_bytes(path + ".answers", answers.data(), answers.size());
    finish(link, cancelled ? 13 : 21);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    std::string script = argv[1];
    std::size_t colon = script.find(':');
    std::string mode = script.substr(0, colon);
    std::string path = colon == std::string::npos ? "" : script.substr(colon + 1);
    if (mode == "leave") {
        return 0;
    }
    if (mode == "never") {
        ipc::sleep_ms(kLimitMs);
        return 0;
    }
    Link link;
    if (!attach(argv[2], link)) {
        return 3;
    }
    if (mode == "die") {
        store(link.block->status, 0);
        ipc::sleep_ms(100);
        _exit(9);
    }
    if (mode == "dump") {
        return dump(link, path, argc, argv);
    }
    if (mode == "progress") {
        return progress(link, path);
    }
    return 4;
}
