// Module state of the shell's host bindings and argument vector; the file layer and its
// FileRegistry.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/krv.h"

// The argc and argv handed to a filter main. argv points into this object (the fixed
// slots) and into tracked blocks (the host options). A copy starts empty, since the copy's
// heap holds none of the blocks: every conversion builds its own. A move takes the blocks
// along with the heap and points the fixed slots at their new place.
struct ArgumentVector {
    std::string empty_slot;                // slot 0
    std::string output_slot;               // slot 1
    std::string format_slot = "/V0";       // slot 2
    std::string binary_slot = "/B";        // slot 3
    std::string intermediate_slot = "/T="; // slot 4 when the input name is given
    bool intermediate_used = false;
    int argc = 0;
    std::vector<char*> argv; // argc entries and a null

    ArgumentVector() = default;
    ArgumentVector(const ArgumentVector&) : ArgumentVector() {}
    ArgumentVector& operator=(const ArgumentVector& other) {
        if (this != &other) {
            *this = ArgumentVector();
        }
        return *this;
    }
    ArgumentVector(ArgumentVector&& other) noexcept { take(other); }
    ArgumentVector& operator=(ArgumentVector&& other) noexcept {
        if (this != &other) {
            take(other);
        }
        return *this;
    }

    // Points the fixed slots of argv at this object's strings.
    void point_fixed_slots() {
        if (argv.size() < 4) {
            return;
        }
        argv[0] = empty_slot.data();
        argv[1] = output_slot.data();
        argv[2] = format_slot.data();
        argv[3] = binary_slot.data();
        if (intermediate_used && argv.size() > 4) {
            argv[4] = intermediate_slot.data();
        }
    }

  private:
    void take(ArgumentVector& other) noexcept {
        empty_slot = std::move(other.empty_slot);
        output_slot = std::move(other.output_slot);
        format_slot = std::move(other.format_slot);
        binary_slot = std::move(other.binary_slot);
        intermediate_slot = std::move(other.intermediate_slot);
        intermediate_used = other.intermediate_used;
        argc = other.argc;
        argv = std::move(other.argv);
        point_fixed_slots();
        other.argc = 0;
        other.argv.clear();
    }
};

struct ShellState {
    KrvFn progress = nullptr;           // the host's ProgressCallback, or null
    void* context = nullptr;            // the HostContext: first argument of every host callback
    KrvHostAllocFn allocator = nullptr; // KRVTOEMalloc's allocator: kept, never called
    ArgumentVector arguments;
    int language_variant = 0; // set by information query type 8
    // Takes every progress report in place of the call above when set: the host's answer,
    // -1 to cancel.
    std::int32_t (*progress_bridge)(std::int32_t percent) = nullptr;
};

// Where an open file of the file layer lives.
enum class FileOrigin : unsigned char { none, system, host, backend };

struct OpenFile {
    FileOrigin origin = FileOrigin::none;
    int descriptor = -1; // system files
    int host_slot = -1;  // host files: index into FileState::host_handles; backend: its index
};

struct FileBackend;

// A FileRegistry entry for a temporary file: its name is deleted when the conversion ends.
struct NamedFileEntry {
    int handle = -1;
    bool named = false;
    std::string name;
};

// Supplies the 8 time-stamp bytes in place of the system clock (tests).
using TimeStampFn = void (*)(unsigned char out[8]);

constexpr int kHostHandleSlots = 25;
constexpr int kPlainHandleSlots = 10;

// The file layer. Handles the filters see are indices into open_files (never a raw
// descriptor or host slot, and never 999). open_files owns its system descriptors: a
// copy starts with no open file, no host handle and an empty registry, and destruction
// closes the descriptors still open.
struct FileState {
    std::array<KrvFn, 8> ifs{}; // the host's IfsTable, copied
    bool ifs_set = false;       // at least one callback was copied
    TimeStampFn time_source = nullptr;
    // The host's table of files every file goes to when there is no IfsTable; never
    // copied, a copy starts on the system's files.
    const FileBackend* backend = nullptr;

    std::array<std::intptr_t, kHostHandleSlots> host_handles{}; // 0: free
    std::vector<OpenFile> open_files;
    std::vector<NamedFileEntry> named_entries; // FileRegistry: temporary names (grows)
    std::vector<int> plain_handles;            // FileRegistry: handles closed at the end (grows)

    FileState() = default;
    FileState(const FileState& other);
    FileState(FileState&& other) noexcept;
    FileState& operator=(const FileState& other);
    FileState& operator=(FileState&& other) noexcept;
    ~FileState();

    void close_descriptors() noexcept;
};
