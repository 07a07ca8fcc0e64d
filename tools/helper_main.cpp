// The helper program that runs a delegated conversion in a fresh copy of a filter library.
//
//   KRVMT32W <library file> <block name>
//
// It opens the command block named on its command line, loads the library, runs the
// command through the library's exports, relays progress to the library that started it
// and waits for the host's answer, and writes the result into the block. It links no
// filter code: its copy of the library runs the conversion in-library.
//
// It serves the conversion's files itself, through the library's file table, and records
// every temporary work file in the list the library gave it: should this process die, the
// library deletes what the list still holds.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/ipc.h"
#include "platform/platform.h"
#include "shell/krv.h"
#include "shell/push_state.h"

namespace {

using ConvertFn = int32_t (*)(void*, const char*, const char*, const char*, const char* const*,
                              KrvFn, IfsTable);
using StartFn = intptr_t (*)(void*, const char*, const char*, const char*, const char* const*,
                             IfsTable);
using PutFn = int32_t (*)(void*, const void*, int32_t, intptr_t);
using StopFn = int32_t (*)(void*, intptr_t);

// Each wait is cut into slices of this length so that the loss of the starting process is noticed
// between them.
constexpr int kWaitSliceMs = 100;
constexpr int kWorkFile = 3; // the purpose of a temporary work file

// One Relay lives for the whole run, and its address is the context handed to the library's
// exports. The file functions and the progress callback get their state back through it. This side
// sets primary and waits on subordinate.
struct Relay {
    HelperCommandBlock* block = nullptr;
    ipc::Event primary;
    ipc::Event subordinate;
    // Taken at the start of run; a different parent pid later means that the starting process has
    // ended.
    int parent = -1;
    bool orphaned = false; // the library's process has gone
    ipc::SharedFile file_list;
    std::string directory;            // the working directory, for names given relative to it
    std::set<std::string> work_files; // created and not yet deleted, absolute names
};

// ---------------------------------------------------------------------------------------
// The conversion's files. Handles are descriptors plus one: 0 is the table's failure.

Relay& relay_of(void* context) {
    // The cast holds only while the library passes on the same context pointer that run gave to
    // its exports.
    return *static_cast<Relay*>(context);
}

// Only a prefix is added, nothing is resolved: in /tmp, "a" becomes "/tmp/a" but "./a" becomes
// "/tmp/./a", and the set of work files treats these as two names.
std::string absolute_name(const Relay& relay, const char* name) {
    return name[0] == '/' ? std::string(name) : relay.directory + "/" + name;
}

// An entry is the kind character, the name and a closing NUL that separates it from the next. It
// is built whole first so that it goes out in a single append.
void record(Relay& relay, char kind, const std::string& name) {
    std::string entry(1, kind);
    entry += name;
    entry += '\0';
    ipc::shared_file_append(relay.file_list, entry.data(), entry.size());
}

// Turns the table's mode and purpose into an access kind, opens the file and notes a new work file
// in the set and the shared list. A null name, an unknown mode and a failed open all return 0.
intptr_t serve_open(void* context, const char* name, int32_t mode, int32_t purpose) {
    Relay& relay = relay_of(context);
    if (!name) {
        return 0;
    }
    const bool work = purpose == kWorkFile;
    std::string absolute = absolute_name(relay, name);
    PlatformAccess access;
    switch (mode) {
    case 1:
        access = PlatformAccess::read;
        break;
    case 2:
        // A work file is created only under a new name, or again under one this
        // conversion made: never over someone else's file.
        access = !work                              ? PlatformAccess::create
                 : relay.work_files.count(absolute) ? PlatformAccess::create_private
                                                    : PlatformAccess::create_exclusive;
        break;
    case 3:
    // Modes 3 and 4 open alike; mode 4 then moves to the end of the file.
    case 4:
        access = work ? PlatformAccess::read_write_private : PlatformAccess::read_write;
        break;
    default:
        return 0;
    }
    int fd = platform_open(name, access);
    if (fd < 0) {
        return 0;
    }
    if (mode == 4) {
        platform_seek(fd, 0, 2);
    }
    // Recording waits until the open has succeeded, so a name that couldn't be opened is never
    // listed. insert reports whether the name is new, which keeps a work file opened again from
    // being listed twice.
    if (work && (mode == 2 || mode == 3) && relay.work_files.insert(absolute).second) {
        record(relay, kHelperFileCreated, absolute);
    }
    return static_cast<intptr_t>(fd) + 1;
}

int32_t serve_read(void*, intptr_t handle, void* buffer, int32_t count) {
    return static_cast<int32_t>(
        platform_read(static_cast<int>(handle - 1), buffer, static_cast<std::size_t>(count)));
}

int32_t serve_write(void*, intptr_t handle, const void* buffer, int32_t count) {
    bool no_space = false;
    std::size_t done = platform_write(static_cast<int>(handle - 1), buffer,
                                      static_cast<std::size_t>(count), &no_space);
    // When nothing was written, 0 stands for a full disk and -1 for another failure. A partial
    // write returns its shorter count.
    if (done == 0) {
        return no_space ? 0 : -1;
    }
    return static_cast<int32_t>(done);
}

int32_t serve_close(void*, intptr_t handle) {
    return platform_close(static_cast<int>(handle - 1));
}

int32_t serve_seek(void*, intptr_t handle, int32_t offset, int32_t origin) {
    std::int64_t position = platform_seek(static_cast<int>(handle - 1), offset, origin);
    // The table's positions are 32 bits wide, so one beyond INT32_MAX is reported as -1 rather
    // than cut to a wrong value.
    return position > INT32_MAX ? -1 : static_cast<int32_t>(position);
}

int32_t serve_delete(void* context, const char* name) {
    Relay& relay = relay_of(context);
    if (!name) {
        return -1;
    }
    int result = platform_unlink(name);
    std::string absolute = absolute_name(relay, name);
    // Only a successful unlink of a file this conversion made is recorded. If the unlink fails,
    // the name stays in the set and no deletion is listed, so the library still counts it as a
    // leftover.
    if (result == 0 && relay.work_files.erase(absolute)) {
        record(relay, kHelperFileDeleted, absolute);
    }
    return result;
}

// A missing name or file gives 0, the same as an empty file, and sizes above INT32_MAX are held at
// that value.
int32_t serve_size(void*, const char* name) {
    std::uint64_t size = 0;
    if (!name || !platform_file_size(name, &size)) {
        return 0;
    }
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

// The result is 0 when the file exists and -1 when it doesn't, so it must not be read as a
// boolean.
int32_t serve_exists(void*, const char* name, int32_t) {
    std::uint64_t size = 0;
    return name && platform_file_size(name, &size) ? 0 : -1;
}

// All entries are cast to one type, so the position alone tells the functions apart. The order
// must not change, each function's signature must match what its slot is called with, and the null
// closes the table.
const KrvFn kFileTable[] = {
    reinterpret_cast<KrvFn>(&serve_open),
    reinterpret_cast<KrvFn>(&serve_read),
    reinterpret_cast<KrvFn>(&serve_write),
    reinterpret_cast<KrvFn>(&serve_close),
    reinterpret_cast<KrvFn>(&serve_seek),
    reinterpret_cast<KrvFn>(&serve_delete),
    reinterpret_cast<KrvFn>(&serve_size),
    reinterpret_cast<KrvFn>(&serve_exists),
    nullptr,
};

// ---------------------------------------------------------------------------------------
// The command block

std::int32_t load(std::int32_t& field) {
    // The fields are plain integers in memory shared with another process. The acquire load pairs
    // with a release store, so whatever was written before that store is visible after this read.
    return std::atomic_ref<std::int32_t>(field).load(std::memory_order_acquire);
}

void store(std::int32_t& field, std::int32_t value) {
    std::atomic_ref<std::int32_t>(field).store(value, std::memory_order_release);
}

// Only upper-case digits pass. A length of 0 would pass too, so the callers check the length
// themselves.
bool is_hex_name(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// The search stays within the field, so that later code may treat it as a C string without running
// past its end.
bool terminated(const char* field, std::size_t size) {
    return std::memchr(field, 0, size) != nullptr;
}

// An event name as the library writes it: 8 hex digits and the event's suffix.
bool valid_event_name(const char* field, std::size_t size, const char* suffix) {
    if (!terminated(field, size)) {
        return false;
    }
    std::size_t length = std::strlen(field);
    // The length is compared first; only then is it certain that eight digits and the suffix are
    // there to read.
    return length == 8 + std::strlen(suffix) && is_hex_name(field, 8) &&
           std::strcmp(field + 8, suffix) == 0;
}

// Checks everything that run later reads as a string or opens by name. Only the two commands that
// begin a conversion are accepted here; the put and stop commands arrive later, in serve_push.
// Every option slot must be terminated, even those after the first empty one.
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
    // A timeout is no failure in itself, since the host may take long to answer. The wait goes on
    // until the signal comes or the parent pid changes.
    while (!ipc::event_wait(relay.subordinate, kWaitSliceMs)) {
        if (ipc::parent_pid() != relay.parent) {
            relay.orphaned = true;
            return false;
        }
    }
    // Cleared before returning, so that the next wait answers to a new signal and not to this one.
    ipc::event_reset(relay.subordinate);
    return true;
}

// The conversion stands still while the host decides: the percentage is stored, primary is set,
// and the status found after the library's signal becomes the result. Once orphaned, it returns -1
// without waiting.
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

// The status is stored before done, both with release order, so a reader that sees done as 1 also
// sees the final code. The signal comes last.
void finish(Relay& relay, std::int32_t code) {
    store(relay.block->status, code);
    store(relay.block->done, 1);
    ipc::event_set(relay.primary);
}

// Runs a push session in lockstep: the library fills the block and signals, this side consumes the
// chunk and signals back. Any command other than a valid put ends the session.
void serve_push(Relay& relay, intptr_t session, PutFn put, StopFn stop) {
    HelperCommandBlock& b = *relay.block;
    // Chunks are copied here first, so put works on private memory and not on the shared block.
    std::vector<unsigned char> data(kHelperDataSize);
    for (;;) {
        // With the library's process gone nobody reads a status, so the session is stopped without
        // calling finish.
        if (!wait_for_library(relay)) {
            stop(&relay, session);
            return;
        }
        std::int32_t command = b.command;
        std::int32_t length = load(b.data_length);
        // The length comes from the other process and is checked for sign and size before it
        // drives the copy.
        if (command == HELPER_PUT && length >= 0 &&
            static_cast<std::size_t>(length) <= kHelperDataSize) {
            std::memcpy(data.data(), b.data, static_cast<std::size_t>(length));
            put(&relay, data.data(), length, session);
            // Set only after put has returned, because the library may refill the block from then
            // on.
            ipc::event_set(relay.primary);
            continue;
        }
        // A stop command, an unknown one and a put with a bad length all end here; only the stop
        // command reports RC_OK.
        stop(&relay, session);
        finish(relay, command == HELPER_STOP ? RC_OK : RC_HELPER_OR_MATH);
        return;
    }
}

// The strings of the command: whole from behind the block when the library put them
// there, else from the block's fields.
struct Command {
    std::string input, output, format, file_list;
    std::vector<std::string> options;
};

// Reads the strings behind the block: a header, then NUL-ended input, output, format, options and
// file list, in that order. Any mismatch returns false before command is touched, and run falls
// back to the fixed fields.
bool read_names(const ipc::SharedRegion& region, Command& command) {
    const auto* base = static_cast<const unsigned char*>(region.address);
    HelperNamesHeader header{};
    // This has to come before the subtraction below, which is unsigned and would wrap for a
    // smaller region.
    if (region.size < kHelperNamesOffset + sizeof header) {
        return false;
    }
    // The header is copied so that the checks and the later uses see the same values, even if the
    // shared memory changes.
    std::memcpy(&header, base + kHelperNamesOffset, sizeof header);
    const std::size_t room = region.size - kHelperNamesOffset - sizeof header;
    if (header.marker != kHelperNamesMarker || header.size < 0 ||
        static_cast<std::size_t>(header.size) > room || header.option_count < 0 ||
        static_cast<std::size_t>(header.option_count) > kHelperOptionSlots) {
        return false;
    }
    const char* at = reinterpret_cast<const char*>(base + kHelperNamesOffset + sizeof header);
    const char* end = at + header.size;
    std::vector<std::string> strings;
    while (at < end) {
        const void* nul = std::memchr(at, 0, static_cast<std::size_t>(end - at));
        if (!nul) {
            return false;
        }
        strings.emplace_back(at);
        at = static_cast<const char*>(nul) + 1;
    }
    // Four strings are fixed and the rest are options. With two options there are six strings:
    // options at 3 and 4, the file list at 5.
    if (strings.size() != 4 + static_cast<std::size_t>(header.option_count)) {
        return false;
    }
    command.input = strings[0];
    command.output = strings[1];
    command.format = strings[2];
    command.options.assign(strings.begin() + 3, strings.end() - 1);
    command.file_list = strings.back();
    return true;
}

// Relies on valid_block having found a terminator in each field. The list ends at the first empty
// option, and file_list stays empty, so the library's own files are used.
void read_fields(const HelperCommandBlock& b, Command& command) {
    command.input = b.input;
    command.output = b.output;
    command.format = b.format;
    for (const auto& option : b.options) {
        if (!option[0]) {
            break;
        }
        command.options.emplace_back(option);
    }
}

// Returns 3 when the block or its events can't be used and 4 when the library or one of its
// exports is missing. A failed conversion still returns 0, because its code travels in the block's
// status.
int run(const std::string& library, const std::string& block_name) {
    Relay relay;
    relay.parent = ipc::parent_pid();
    ipc::SharedRegion region;
    if (!ipc::shm_attach(block_name + kHelperBlockSuffix, sizeof(HelperCommandBlock), region)) {
        return 3;
    }
    relay.block = static_cast<HelperCommandBlock*>(region.address);
    HelperCommandBlock& b = *relay.block;
    // The block is validated first, since the event names opened next come out of it.
    if (!valid_block(b) || !ipc::event_open(b.primary_event, relay.primary)) {
        ipc::shm_detach(region);
        return 3;
    }
    if (!ipc::event_open(b.subordinate_event, relay.subordinate)) {
        ipc::event_close(relay.primary);
        ipc::shm_detach(region);
        return 3;
    }

    Command command;
    if (!read_names(region, command)) {
        command = Command{};
        read_fields(b, command);
    }
    // Without the list, or without a working directory to make names absolute, the
    // library's own files serve the conversion.
    const bool serve_files = !command.file_list.empty() &&
                             ipc::shared_file_open(command.file_list, relay.file_list) && [&] {
                                 // Called with a null buffer, getcwd allocates the result itself,
                                 // hence the free below.
                                 char* cwd = getcwd(nullptr, 0);
                                 if (!cwd) {
                                     return false;
                                 }
                                 relay.directory = cwd;
                                 std::free(cwd);
                                 return true;
                             }();
    IfsTable files = serve_files ? kFileTable : nullptr;
    std::vector<const char*> options;
    // These pointers refer to the strings in command.options, which must stay unchanged until the
    // conversion ends.
    for (const std::string& option : command.options) {
        options.push_back(option.c_str());
    }
    options.push_back(nullptr);

    int exit_code = 0;
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a conversion.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto convert = handle ? reinterpret_cast<ConvertFn>(dlsym(handle, "iKRVtoIFS")) : nullptr;
    auto start = handle ? reinterpret_cast<StartFn>(dlsym(handle, "iStartKRVConverter")) : nullptr;
    auto put = handle ? reinterpret_cast<PutFn>(dlsym(handle, "iPutKRVTempBlock")) : nullptr;
    auto stop = handle ? reinterpret_cast<StopFn>(dlsym(handle, "iStopKRVConverter")) : nullptr;
    // The result is reported through finish as well, so that a library waiting on primary is
    // woken.
    if (!convert || !start || !put || !stop) {
        finish(relay, RC_HELPER_OR_MATH);
        exit_code = 4;
    } else if (b.command == HELPER_CONVERT) {
        store(b.status, 0); // running
        int32_t code =
            convert(&relay, command.input.c_str(), command.output.c_str(), command.format.c_str(),
                    options.data(), reinterpret_cast<KrvFn>(&relay_progress), files);
        // Once orphaned there is no one left to read the result.
        if (!relay.orphaned) {
            finish(relay, code);
        }
    } else {
        intptr_t session = start(&relay, command.input.c_str(), command.output.c_str(),
                                 command.format.c_str(), options.data(), files);
        // A session of 0 means the start failed; there is nothing to stop, so only the error is
        // reported.
        if (session == 0) {
            finish(relay, RC_HELPER_OR_MATH);
        } else {
            store(b.status, 0); // running
            serve_push(relay, session, put, stop);
        }
    }
    ipc::shared_file_close(relay.file_list);
    ipc::event_close(relay.primary);
    ipc::event_close(relay.subordinate);
    ipc::shm_detach(region);
    return exit_code;
}

} // namespace

// Exits with 2 for bad arguments and 5 for a standard exception, otherwise with the result of run.
// The block name must be exactly eight upper-case hexadecimal digits, and its length is checked
// before the digits are read.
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
