// The helper program that runs a delegated conversion in a fresh copy of a filter library.
//
//   KRVMT32W <library file> <block name>
//
// It opens the command block named on its command line, loads the library, runs the
// command through the library's exports, relays progress to the library that started it
// and waits for the host's answer, and writes the result into the block. It links no
// filter code: its copy of the library runs the conversion in-library.
#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ipc.h"
#include "shell/krv.h"
#include "shell/push_state.h"

namespace {

using ConvertFn = int32_t (*)(void*, const char*, const char*, const char*, const char* const*,
                              KrvFn);
using StartFn = intptr_t (*)(const char*, const char*, const char*, const char* const*, IfsTable);
using PutFn = int32_t (*)(const void*, int32_t, intptr_t);
using StopFn = int32_t (*)(intptr_t);

constexpr int kWaitSliceMs = 100;

struct Relay {
    HelperCommandBlock* block = nullptr;
    ipc::Event primary;
    ipc::Event subordinate;
    int parent = -1;
    bool orphaned = false; // the library's process has gone
};

std::int32_t load(std::int32_t& field) {
    return std::atomic_ref<std::int32_t>(field).load(std::memory_order_acquire);
}

void store(std::int32_t& field, std::int32_t value) {
    std::atomic_ref<std::int32_t>(field).store(value, std::memory_order_release);
}

bool is_hex_name(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

bool terminated(const char* field, std::size_t size) {
    return std::memchr(field, 0, size) != nullptr;
}

// An event name as the library writes it: 8 hex digits and the event's suffix.
bool valid_event_name(const char* field, std::size_t size, const char* suffix) {
    if (!terminated(field, size)) {
        return false;
    }
    std::size_t length = std::strlen(field);
    return length == 8 + std::strlen(suffix) && is_hex_name(field, 8) &&
           std::strcmp(field + 8, suffix) == 0;
}

bool valid_block(const HelperCommandBlock& b) {
    if (b.marker != 1 || (b.command != HELPER_CONVERT && b.command != HELPER_START) ||
        !terminated(b.input, sizeof b.input) || !terminated(b.output, sizeof b.output) ||
        !terminated(b.format, sizeof b.format)) {
        return false;
    }
    for (const auto& option : b.options) {
        if (!terminated(option, sizeof option)) {
            return false;
        }
    }
    return valid_event_name(b.primary_event, sizeof b.primary_event, kHelperPrimarySuffix) &&
           valid_event_name(b.subordinate_event, sizeof b.subordinate_event,
                            kHelperSubordinateSuffix);
}

// Waits for the library's next signal while the process that started us lives.
bool wait_for_library(Relay& relay) {
    while (!ipc::event_wait(relay.subordinate, kWaitSliceMs)) {
        if (ipc::parent_pid() != relay.parent) {
            relay.orphaned = true;
            return false;
        }
    }
    ipc::event_reset(relay.subordinate);
    return true;
}

int32_t relay_progress(void* context, int32_t percent) {
    Relay& relay = *static_cast<Relay*>(context);
    if (relay.orphaned) {
        return -1;
    }
    store(relay.block->percent, percent);
    ipc::event_set(relay.primary);
    if (!wait_for_library(relay)) {
        return -1;
    }
    return load(relay.block->status);
}

void finish(Relay& relay, std::int32_t code) {
    store(relay.block->status, code);
    store(relay.block->done, 1);
    ipc::event_set(relay.primary);
}

void serve_push(Relay& relay, intptr_t session, PutFn put, StopFn stop) {
    HelperCommandBlock& b = *relay.block;
    std::vector<unsigned char> data(kHelperDataSize);
    for (;;) {
        if (!wait_for_library(relay)) {
            stop(session);
            return;
        }
        std::int32_t command = b.command;
        std::int32_t length = load(b.data_length);
        if (command == HELPER_PUT && length >= 0 &&
            static_cast<std::size_t>(length) <= kHelperDataSize) {
            std::memcpy(data.data(), b.data, static_cast<std::size_t>(length));
            put(data.data(), length, session);
            ipc::event_set(relay.primary);
            continue;
        }
        stop(session);
        finish(relay, command == HELPER_STOP ? RC_OK : RC_HELPER_OR_MATH);
        return;
    }
}

int run(const std::string& library, const std::string& block_name) {
    Relay relay;
    relay.parent = ipc::parent_pid();
    ipc::SharedRegion region;
    if (!ipc::shm_attach(block_name + kHelperBlockSuffix, sizeof(HelperCommandBlock), region)) {
        return 3;
    }
    relay.block = static_cast<HelperCommandBlock*>(region.address);
    HelperCommandBlock& b = *relay.block;
    if (!valid_block(b) || !ipc::event_open(b.primary_event, relay.primary)) {
        ipc::shm_detach(region);
        return 3;
    }
    if (!ipc::event_open(b.subordinate_event, relay.subordinate)) {
        ipc::event_close(relay.primary);
        ipc::shm_detach(region);
        return 3;
    }

    std::string input(b.input);
    std::string output(b.output);
    std::string format(b.format);
    std::vector<std::string> option_texts;
    for (const auto& option : b.options) {
        if (!option[0]) {
            break;
        }
        option_texts.emplace_back(option);
    }
    std::vector<const char*> options;
    for (const std::string& option : option_texts) {
        options.push_back(option.c_str());
    }
    options.push_back(nullptr);

    int exit_code = 0;
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto convert = handle ? reinterpret_cast<ConvertFn>(dlsym(handle, "iKRVto")) : nullptr;
    auto start = handle ? reinterpret_cast<StartFn>(dlsym(handle, "StartKRVConverter")) : nullptr;
    auto put = handle ? reinterpret_cast<PutFn>(dlsym(handle, "PutKRVTempBlock")) : nullptr;
    auto stop = handle ? reinterpret_cast<StopFn>(dlsym(handle, "StopKRVConverter")) : nullptr;
    if (!convert || !start || !put || !stop) {
        finish(relay, RC_HELPER_OR_MATH);
        exit_code = 4;
    } else if (b.command == HELPER_CONVERT) {
        store(b.status, 0); // running
        int32_t code = convert(&relay, input.c_str(), output.c_str(), format.c_str(),
                               options.data(), reinterpret_cast<KrvFn>(&relay_progress));
        if (!relay.orphaned) {
            finish(relay, code);
        }
    } else {
        intptr_t session =
            start(input.c_str(), output.c_str(), format.c_str(), options.data(), nullptr);
        if (session == 0) {
            finish(relay, RC_HELPER_OR_MATH);
        } else {
            store(b.status, 0); // running
            serve_push(relay, session, put, stop);
        }
    }
    ipc::event_close(relay.primary);
    ipc::event_close(relay.subordinate);
    ipc::shm_detach(region);
    return exit_code;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strlen(argv[2]) != 8 || !is_hex_name(argv[2], 8)) {
        return 2;
    }
    try {
        return run(argv[1], argv[2]);
    } catch (const std::exception&) {
        return 5;
    }
}
