// The Filter API: the library describes itself in shared blocks, and FILTERRUN runs one
// conversion whose every file is one of the host's streams, reached through a table of
// virtual files. FILTERRUN runs on a fresh copy of the library's instance of its own, on
// the host's thread, so each host request is a plain call of the host's callback.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "host16/host16.h"
#include "runtime/runtime.h"
#include "shell/data_segment.h"

namespace {

// Describes the library's formats to a host and runs a conversion whose file calls are redirected
// to the host's callbacks. filter_run checks the host record and starts run_in_instance, where
// enter_filter_mode stores the record, builds the entry table and installs the file backend and
// progress report. From then on file calls reach the filter_ functions, which look up an entry and
// forward to the host_ wrappers. All of them share host16_state(), so the table must stand before
// run_filter_main starts and stay until finish_conversion is done. Errors of the host collect in
// host_error, which normally outranks the conversion code.
constexpr const char kInputFormatName[] = "KRV Intermediate Format";
// Serves both as the input argument of the conversion and as the name of entry 1, which is how
// opening the input reaches the host's stream.
constexpr const char kIntermediateName[] = "KVN99INT.TMP";
constexpr std::uint16_t kOutputStream = 2;
constexpr std::uint16_t kInputStream = 1;
constexpr std::int32_t kTempStreamHint = 5000;
// All five bits are needed: 0x0F is refused, 0x11F is accepted because further bits are ignored.
constexpr std::uint32_t kRequiredHostFlags = 0x1F;
constexpr std::int16_t kInterfaceVersion = 5;

// ---------------------------------------------------------------------------------------
// Host requests. A missing callback answers with its request's failure value.

const FilterHostRecord& host() {
    return host16_state().host;
}

std::uint16_t host_open_stream(const char* name) {
    return host().HostOpenStream ? host().HostOpenStream(name) : 0;
}

std::uint16_t host_create_temp_stream(std::int32_t hint) {
    return host().HostCreateTempStream ? host().HostCreateTempStream(hint) : 0;
}

// Without a callback the -1 counts as a read error, so filter_read ends the conversion.
std::int32_t host_read_stream(std::uint16_t stream, void* buffer, std::int32_t position,
                              std::int32_t count, std::int32_t* bytes_read) {
    if (!host().HostReadStream) {
        return -1;
    }
    return host().HostReadStream(stream, buffer, position, count, bytes_read, host().HostUserData);
}

std::int32_t host_write_stream(std::uint16_t stream, const void* buffer, std::int32_t position,
                               std::int32_t count) {
    if (!host().HostWriteStream) {
        return -1;
    }
    return host().HostWriteStream(stream, buffer, position, count, host().HostUserData);
}

std::int32_t host_stream_size(std::uint16_t stream) {
    return host().HostStreamSize ? host().HostStreamSize(stream) : 0;
}

void host_release_stream(std::uint16_t stream) {
    if (host().HostReleaseTempStream) {
        host().HostReleaseTempStream(stream);
    }
}

std::int32_t host_stream_exists(const char* name) {
    return host().HostStreamExists ? host().HostStreamExists(name) : -1;
}

// ---------------------------------------------------------------------------------------
// The virtual file table

FilterFileEntry* entry_at(int index) {
    // Turns a file index into an entry. A failed open's -1, or any index once the table is
    // dropped, gives null, and callers rely on that instead of checking the range themselves.
    Host16State& state = host16_state();
    if (!state.files || index < 0 || index >= kFilterFiles) {
        return nullptr;
    }
    return &state.files[index];
}

// The name alone decides whether filter_open creates a temporary stream or opens a named one;
// filter_file_exists uses the same test.
bool is_temporary_name(const char* name) {
    return find_text_nocase(name, "TMP") != nullptr;
}

bool same_name(const FilterFileEntry& entry, const char* name) {
    return entry.name && std::strcmp(entry.name, name) == 0;
}

// The first entry in use (open or closed) from `from` on with this name, or -1.
int find_entry(const char* name, int from) {
    // Needs the table in place. Starting at 0 includes the host's own two streams, starting at 2
    // searches work files only.
    Host16State& state = host16_state();
    for (int i = from; i < kFilterFiles; ++i) {
        if (state.files[i].state != 0 && same_name(state.files[i], name)) {
            return i;
        }
    }
    return -1;
}

// Only for entries from 2 on: the names of entries 0 and 1 were not allocated with mem_alloc. The
// reset sets state to 0, which makes the slot available again.
void free_entry(FilterFileEntry& entry) {
    mem_free(entry.name);
    entry = FilterFileEntry{};
}

// The host's end of a failed read or write: the conversion ends, and FILTERRUN reports
// the host's own error. Memory is freed by the end of the conversion, not here: the
// streams and the registry still use it while the conversion unwinds.
[[noreturn]] void end_with_host_error(std::int32_t error) {
    // Stored first because the next call does not return; run_in_instance picks the value up
    // afterwards.
    host16_state().host_error = error;
    exit_conversion(0);
}

std::int32_t entry_size(FilterFileEntry& entry) {
    // The host is asked once. After that filter_write keeps the number current, and replacing the
    // stream sets it back to -1.
    if (entry.size == -1) {
        entry.size = host_stream_size(entry.stream);
    }
    return entry.size;
}

bool init_filter_files() {
    Host16State& state = host16_state();
    void* table = mem_alloc(sizeof(FilterFileEntry) * kFilterFiles);
    if (!table) {
        return false;
    }
    state.files = static_cast<FilterFileEntry*>(table);
    // The allocated block is raw memory, so each entry is constructed in place; otherwise size
    // would not start at -1 and state not at 0.
    for (int i = 0; i < kFilterFiles; ++i) {
        ::new (&state.files[i]) FilterFileEntry{};
    }
    // Entries 0 and 1 name the host's own streams; their names live in the instance.
    state.files[0].name = state.output_name.data();
    state.files[0].stream = kOutputStream;
    // Both host streams count as in use from the start, so lookups by name find them before
    // anything has opened them.
    state.files[0].state = 1;
    state.files[1].name = const_cast<char*>(kIntermediateName);
    state.files[1].stream = kInputStream;
    state.files[1].state = 1;
    state.files_in_use = 2;
    return true;
}

// Tries the two host streams, then a work file already known, then a free slot. Mode 4 starts at
// the end, other modes at 0, and mode 2 also replaces a temporary file's stream. Returns the
// entry's index, or -1.
int filter_open(const char* name, int mode) {
    Host16State& state = host16_state();
    if (!name) {
        return -1;
    }
    int index;
    if (state.output_name == name) {
        index = 0;
    } else if (std::strcmp(name, kIntermediateName) == 0) {
        index = 1;
    } else if ((index = find_entry(name, 2)) != -1) {
        // A work file closed and opened again keeps its data, unless it is created anew.
        FilterFileEntry& entry = state.files[index];
        if (mode == 2 && entry.temporary) {
            // The new stream is obtained before the old one is released, so a failure here leaves
            // the entry with its data.
            const std::uint16_t fresh = host_create_temp_stream(kTempStreamHint);
            if (fresh == 0) {
                return -1;
            }
            host_release_stream(entry.stream);
            entry.stream = fresh;
            entry.size = -1;
        }
    } else {
        index = -1;
        for (int i = 2; i < kFilterFiles; ++i) {
            // Closed files keep their slots until deleted, so at most 98 work files can exist at a
            // time (100 entries less the host's two).
            if (state.files[i].state == 0) {
                index = i;
                break;
            }
        }
        if (index == -1) {
            return -1;
        }
        const std::size_t length = std::strlen(name);
        auto* copy = static_cast<char*>(mem_alloc(length + 1));
        if (!copy) {
            return -1;
        }
        std::memcpy(copy, name, length + 1);
        const bool temporary = is_temporary_name(name);
        const std::uint16_t stream =
            temporary ? host_create_temp_stream(kTempStreamHint) : host_open_stream(name);
        // The slot has not been touched yet, so freeing the name copy is all there is to undo.
        if (stream == 0) {
            mem_free(copy);
            return -1;
        }
        FilterFileEntry& entry = state.files[index];
        entry = FilterFileEntry{};
        entry.name = copy;
        entry.stream = stream;
        entry.temporary = temporary;
    }
    FilterFileEntry& entry = state.files[index];
    // State 0 means a new slot or a host stream that was deleted earlier. Reopening a closed file
    // must not count it twice.
    if (entry.state == 0) {
        ++state.files_in_use;
    }
    entry.state = 1;
    // Appending to a stream of 300 bytes starts at 300. The position is kept here and sent with
    // each request.
    entry.position = mode == 4 ? entry_size(entry) : 0;
    return index;
}

int filter_read(int index, void* buffer, std::int32_t count) {
    FilterFileEntry* entry = entry_at(index);
    if (!entry || entry->state != 1 || count < 0) {
        return -1;
    }
    std::int32_t got = 0;
    const std::int32_t error =
        host_read_stream(entry->stream, buffer, entry->position, count, &got);
    // Any nonzero answer ends the conversion, so the code below runs only after a successful read.
    if (error != 0) {
        end_with_host_error(error);
    }
    // The host's count is taken only as far as the buffer reaches.
    got = std::clamp(got, 0, count);
    // Advances by what arrived: 40 bytes of a requested 100, read at 200, leave the position at
    // 240.
    entry->position += got;
    return got;
}

int filter_write(int index, const void* buffer, std::int32_t count) {
    FilterFileEntry* entry = entry_at(index);
    // Position -1 marks an entry whose write failed, which refuses further writes while the
    // conversion is ending.
    if (!entry || entry->state != 1 || entry->position == -1 || count < 0) {
        return -1;
    }
    const std::int32_t error = host_write_stream(entry->stream, buffer, entry->position, count);
    if (error != 0) {
        entry->position = -1;
        end_with_host_error(error);
    }
    // The callback reports no byte count, so success is taken to mean that the whole count was
    // written.
    entry->position += count;
    if (entry->size != -1) {
        // Overwriting inside a file must not shrink it: 50 bytes written at 100 in a file of 500
        // leave the size at 500. An unknown size stays -1 and is asked for later.
        entry->size = std::max(entry->size, entry->position);
    }
    return count;
}

int filter_close(int index) {
    FilterFileEntry* entry = entry_at(index);
    if (!entry) {
        return -1;
    }
    if (entry->state == 1) {
        // The host is not told. Name and stream stay in the entry, so a later open finds the data
        // again; closing twice also gives 0.
        entry->state = 2;
    }
    return 0;
}

// Only moves the stored position and works on closed files too. A refused seek leaves the old
// position.
std::int64_t filter_seek(int index, std::int64_t offset, int origin) {
    FilterFileEntry* entry = entry_at(index);
    if (!entry || entry->state == 0) {
        return -1;
    }
    std::int64_t position;
    switch (origin) {
    case 0:
        position = offset;
        break;
    case 1:
        position = static_cast<std::int64_t>(entry->position) + offset;
        break;
    case 2:
        position = static_cast<std::int64_t>(entry_size(*entry)) + offset;
        // Seeking too far back from the end stops at the start: size 100 with offset -150 gives 0.
        // With the other origins a negative position is refused.
        if (position < 0) {
            position = 0;
        }
        break;
    default:
        return -1;
    }
    // The host's callbacks take 32-bit positions. Positions beyond the end of the file are
    // allowed.
    if (position < 0 || position > std::numeric_limits<std::int32_t>::max()) {
        return -1;
    }
    entry->position = static_cast<std::int32_t>(position);
    return position;
}

int filter_delete(const char* name) {
    if (!name) {
        return 0;
    }
    const int index = find_entry(name, 0);
    if (index == -1) {
        return 0;
    }
    Host16State& state = host16_state();
    FilterFileEntry& entry = state.files[index];
    // A work file gives up its stream and its slot. The host's own two streams keep name and
    // stream, so the same name can be opened again.
    if (index >= 2) {
        host_release_stream(entry.stream);
        free_entry(entry);
    } else {
        entry.state = 0;
    }
    // find_entry returns only entries in use, so each one is counted down once. Unknown names have
    // already left with 0.
    --state.files_in_use;
    return 0;
}

std::uint32_t filter_file_size(const char* name) {
    if (!name) {
        return 0;
    }
    int index = find_entry(name, 0);
    if (index == -1) {
        // An unlisted name is opened to get a stream whose size can be asked for. If that fails,
        // the -1 makes entry_at return null and the size is 0.
        index = filter_open(name, 1);
    }
    FilterFileEntry* entry = entry_at(index);
    return entry ? static_cast<std::uint32_t>(entry_size(*entry)) : 0;
}

int filter_file_exists(const char* name) {
    if (!name) {
        return -1;
    }
    // Work-file names are always free, so a temporary name takes its first candidate.
    if (is_temporary_name(name)) {
        return -1;
    }
    return host_stream_exists(name) == 0 ? 0 : -1;
}

// The initialisers are matched by position, so their order must follow the members of FileBackend.
const FileBackend kFilterFileTable = {
    filter_open, filter_read,   filter_write,     filter_close,
    filter_seek, filter_delete, filter_file_size, filter_file_exists,
};

// Any nonzero answer cancels. It is recorded as host_error 1, which FILTERRUN then returns in
// place of the conversion code.
std::int32_t filter_report_progress(std::int32_t percent) {
    const FilterProgressFn progress = host().HostProgress;
    const std::int32_t answer = progress ? progress(static_cast<std::int16_t>(percent)) : 0;
    host16_state().host_error = answer != 0 ? 1 : 0;
    return answer != 0 ? -1 : 0;
}

// The value of the format with exactly this name (the last of equal names), or "".
std::string format_value(const char* format) {
    std::string value;
    FormatTable table;
    load_format_table(table);
    // The loop does not stop at a match, which is why the last of equal names wins. A null format
    // skips it and leaves the value empty.
    for (int i = 0; format && i < table.count; ++i) {
        if (table.formats[i].name == format) {
            value = std::string(table.formats[i].value);
        }
    }
    free_format_table(table);
    return value;
}

// Borrows the host's pointers for the length of one filter_run call; enter_filter_mode makes the
// copies that the instance keeps.
struct RunRequest {
    const FilterHostRecord* host;
    const char* output;
    const char* format;
};

// FILTERRUN inside its own instance.
std::int32_t run_in_instance(void* argument) {
    const RunRequest& request = *static_cast<RunRequest*>(argument);
    Host16State& state = host16_state();
    int code;
    try {
        // The format goes in as its value, so the argument vector's format slot takes it.
        const std::string value = format_value(request.format);
        code = build_filter_arguments(kIntermediateName, request.output, value.c_str(), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
        if (code == RC_OK) {
            // The table and backend are set up only once the arguments are built, and the
            // conversion starts only when both have worked.
            code =
                enter_filter_mode(*request.host, request.output) ? run_filter_main() : RC_NO_MEMORY;
        }
    } catch (...) {
        code = code_of_current_exception();
    }
    // The end releases every temporary stream the conversion still holds.
    try {
        // Has to come before the table and backend are taken away, since deleting the remaining
        // work files goes through them.
        finish_conversion();
    } catch (...) {
    }
    state.files = nullptr;
    state.files_in_use = 0;
    set_file_backend(nullptr);
    // Codes from 20 up are reported as -1, even over an error of the host. Below that, code 13
    // with host_error 1 gives 1, and code 5 with host_error 0 gives 5.
    if (code >= 20) {
        state.host_error = -1;
    }
    return state.host_error != 0 ? state.host_error : code;
}

} // namespace

bool enter_filter_mode(const FilterHostRecord& record, const char* output) {
    Host16State& state = host16_state();
    state.host = record;
    state.host_error = 0;
    // Must be set before init_filter_files, which stores a pointer into this string as the name of
    // entry 0. Assigning it again later could leave that pointer dangling.
    state.output_name = output;
    if (!init_filter_files()) {
        return false;
    }
    state.filter_mode = true;
    // Installed only after the table exists, because the backend's functions index it.
    set_file_backend(&kFilterFileTable);
    set_progress_bridge(filter_report_progress);
    return true;
}

// Fills only the fields whose bits are set and leaves the others as the host passed them. When a
// list cannot be allocated, its field becomes null.
void filter_get_descriptor(FilterDescriptor* descriptor) {
    if (!descriptor) {
        return;
    }
    const std::uint32_t bits = descriptor->RequestBits;
    if (bits & FILTER_INPUT_FORMAT_LIST) {
        auto** list = static_cast<char**>(alloc_shared_block(2 * sizeof(char*)));
        if (list) {
            list[0] = copy_to_shared_block(kInputFormatName);
            list[1] = nullptr;
        }
        descriptor->InputFormatList = list;
    }
    if (bits & FILTER_OUTPUT_FORMAT_LIST) {
        FormatTable table;
        load_format_table(table);
        // One slot more than there are formats, for the closing null.
        auto** list = static_cast<char**>(
            alloc_shared_block((static_cast<std::size_t>(table.count) + 1) * sizeof(char*)));
        if (list) {
            int filled = 0;
            for (; filled < table.count; ++filled) {
                const std::string name(table.formats[filled].name);
                list[filled] = copy_to_shared_block(name.c_str());
                if (!list[filled]) {
                    // filled stays on the failed slot, so the null written after the loop ends the
                    // list there and filter_cleanup can still walk it.
                    break;
                }
            }
            list[filled] = nullptr;
        }
        free_format_table(table);
        descriptor->OutputFormatList = list;
    }
    if (bits & FILTER_COPYRIGHT_LINE) {
        descriptor->CopyrightLine =
            copy_to_shared_block(kBuildProfile.copyright ? kBuildProfile.copyright : "");
    }
    if (bits & FILTER_INTERFACE_VERSION) {
        descriptor->InterfaceVersion = kInterfaceVersion;
    }
    if (bits & FILTER_RESERVED_WORD) {
        descriptor->ReservedWord = 0;
    }
}

// Goes by RequestBits as it stands now, so the host must leave the bits as they were when the
// descriptor was filled.
void filter_cleanup(FilterDescriptor* descriptor) {
    if (!descriptor) {
        return;
    }
    const std::uint32_t bits = descriptor->RequestBits;
    for (std::uint32_t bit : {FILTER_INPUT_FORMAT_LIST, FILTER_OUTPUT_FORMAT_LIST}) {
        // A reference to the descriptor's own field, so that setting it to null below reaches the
        // host's record and a second cleanup skips the list.
        char**& list = bit == FILTER_INPUT_FORMAT_LIST ? descriptor->InputFormatList
                                                       : descriptor->OutputFormatList;
        if (!(bits & bit) || !list) {
            continue;
        }
        // A list ends at its first null, also when it was cut short.
        for (char** name = list; *name; ++name) {
            // The names go before the list, because the list block holds the only pointers to
            // them.
            free_shared_block(*name);
        }
        free_shared_block(list);
        list = nullptr;
    }
    if ((bits & FILTER_COPYRIGHT_LINE) && descriptor->CopyrightLine) {
        free_shared_block(descriptor->CopyrightLine);
        descriptor->CopyrightLine = nullptr;
    }
}

std::int32_t filter_run(const FilterHostRecord* host, const char* output, const char* format) {
    // Refused before any callback is called. A null format passes this check and is handled by
    // format_value.
    if (!host || (host->HostFlags & kRequiredHostFlags) != kRequiredHostFlags || !output) {
        return -1;
    }
    RunRequest request{host, output, format};
    return run_on_fresh_copy(run_in_instance, &request, -1);
}
