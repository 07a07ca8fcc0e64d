// Delegation of a conversion to the helper program, which loads its own copy of this
// library and runs the conversion there.
//
// Nothing here touches the library's conversion state: a delegated conversion may run
// while the conversion that claimed the library runs on another thread. So memory is plain
// allocation, names come from a counter of the session itself, and the helper program's
// existence is asked of the disk.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/ipc.h"
#include "platform/platform.h"
#include "shell/push_state.h"
#include "shell/shell.h"

struct HelperSession {
    std::uint32_t name_counter = 0;
    std::string block_name; // the 8 hex digits of the block
    ipc::SharedRegion region;
    HelperCommandBlock* block = nullptr;
    std::vector<std::string> names; // every shared object created for the session
    ipc::Event primary;
    ipc::Event subordinate;
    ipc::SharedFile file_list; // the temporary files of the helper's conversion
    ipc::Child child;
    int answer_timeout_ms = 10000;
    bool answered = false; // the helper has run: its status left -1
    bool released = false; // the helper and every shared object are gone

    HelperSession() = default;
    HelperSession(const HelperSession&) = delete;
    HelperSession& operator=(const HelperSession&) = delete;
    ~HelperSession() { release(0); }

    void remove_names() {
        for (const std::string& name : names) {
            ipc::shm_remove(name);
        }
        names.clear();
    }

    // Deletes every temporary file the helper's conversion created and did not delete:
    // after a normal end there is none, after the helper died these are its work files.
    void remove_temporary_files() {
        const std::string list = ipc::shared_file_contents(file_list);
        std::vector<std::string> created;
        for (std::size_t at = 0; at < list.size();) {
            std::size_t end = list.find('\0', at);
            if (end == std::string::npos) {
                break; // a record the helper did not finish
            }
            std::string name = list.substr(at + 1, end - at - 1);
            if (list[at] == kHelperFileCreated) {
                created.push_back(std::move(name));
            } else if (list[at] == kHelperFileDeleted) {
                std::erase(created, name);
            }
            at = end + 1;
        }
        for (const std::string& name : created) {
            platform_unlink(name.c_str());
        }
        ipc::shared_file_close(file_list);
    }

    // Lets a helper that has ended its work leave within grace_ms, kills it otherwise,
    // and gives back every shared object and every file its conversion left.
    void release(int grace_ms) {
        if (released) {
            return;
        }
        released = true;
        if (child.pid >= 0) {
            if (grace_ms > 0) {
                ipc::child_wait_end(child, grace_ms);
            }
            ipc::child_kill_and_reap(child);
        }
        remove_temporary_files();
        remove_names();
        ipc::event_close(primary);
        ipc::event_close(subordinate);
        ipc::shm_detach(region);
        block = nullptr;
    }
};

namespace {

constexpr int kPollMs = 20;        // how often the first answer is looked for
constexpr int kWaitSliceMs = 100;  // how often a waiting library checks the helper is alive
constexpr int kExitGraceMs = 5000; // how long a helper that is done may take to leave
constexpr int kNameAttempts = 10;
constexpr char kSubdispWord[] = "subdisp";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Fields both processes write are read and written atomically.
std::int32_t load(std::int32_t& field) {
    return std::atomic_ref<std::int32_t>(field).load(std::memory_order_acquire);
}

void store(std::int32_t& field, std::int32_t value) {
    std::atomic_ref<std::int32_t>(field).store(value, std::memory_order_release);
}

// A string goes into its field only when it fits whole: a cut name would name another
// file. Every string also travels whole behind the block.
template <std::size_t N> void copy_field(char (&field)[N], const char* text) {
    if (text && std::strlen(text) < N) {
        std::memcpy(field, text, std::strlen(text) + 1);
    }
}

void append_string(std::string& to, const char* text) {
    if (text) {
        to += text;
    }
    to += '\0';
}

bool is_subdisp_option(const char* option) {
    if (*option == '/' || *option == '-') {
        ++option;
    }
    for (std::size_t i = 0; i + 1 < sizeof kSubdispWord; ++i) {
        char c = option[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != kSubdispWord[i]) {
            return false;
        }
    }
    return true;
}

std::size_t block_size(std::size_t names_size) {
    std::size_t used = kHelperNamesOffset + sizeof(HelperNamesHeader) + names_size;
    std::size_t page = ipc::page_size();
    return page ? page * (used / page + 1) : used;
}

bool create_block(HelperSession& session, std::size_t names_size) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string hex = make_unique_hex_name(session.name_counter);
        std::string name = hex + kHelperBlockSuffix;
        ipc::CreateResult r = ipc::shm_create(name, block_size(names_size), session.region);
        if (r == ipc::CreateResult::created) {
            session.names.push_back(name);
            session.block_name = hex;
            session.block = static_cast<HelperCommandBlock*>(session.region.address);
            return true;
        }
        if (r == ipc::CreateResult::failed) {
            return false;
        }
    }
    return false;
}

bool create_file_list(HelperSession& session, std::string& list_name) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = make_unique_hex_name(session.name_counter) + kHelperFileListSuffix;
        ipc::CreateResult r = ipc::shared_file_create(name, session.file_list);
        if (r == ipc::CreateResult::created) {
            session.names.push_back(name);
            list_name = name;
            return true;
        }
        if (r == ipc::CreateResult::failed) {
            return false;
        }
    }
    return false;
}

bool create_event(HelperSession& session, const char* suffix, ipc::Event& event,
                  char (&field)[50]) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = make_unique_hex_name(session.name_counter) + suffix;
        ipc::CreateResult r = ipc::event_create(name, event);
        if (r == ipc::CreateResult::created) {
            session.names.push_back(name);
            copy_field(field, name.c_str());
            ipc::event_reset(event);
            return true;
        }
        if (r == ipc::CreateResult::failed) {
            return false;
        }
    }
    return false;
}

// Creates the block and the events, fills in the command and starts the helper.
// Returns 0 or the conversion code of the failure.
int start_helper(HelperSession& session, const HelperLaunch& launch, std::int32_t command,
                 const char* input, const char* output, const char* format,
                 const char* const* options, bool replace_subdisp) {
    std::size_t option_count = 0;
    while (options && option_count < kHelperOptionSlots && options[option_count]) {
        ++option_count;
    }
    if (launch.program.empty() || launch.library.empty() ||
        !ipc::is_executable_file(launch.program)) {
        return RC_HELPER_OR_MATH;
    }
    session.answer_timeout_ms = launch.answer_timeout_ms;
    std::string list_name;
    if (!create_file_list(session, list_name)) {
        return RC_HELPER_OR_MATH;
    }
    std::vector<const char*> passed(options, options + option_count);
    for (const char*& option : passed) {
        if (replace_subdisp && is_subdisp_option(option)) {
            option = "**";
        }
    }
    std::string names;
    append_string(names, input);
    append_string(names, output);
    append_string(names, format);
    for (const char* option : passed) {
        append_string(names, option);
    }
    append_string(names, list_name.c_str());
    if (names.size() > static_cast<std::size_t>(INT32_MAX) ||
        !create_block(session, names.size())) {
        return RC_HELPER_OR_MATH;
    }
    HelperCommandBlock& b = *session.block;
    b.marker = 1;
    copy_field(b.input, input);
    copy_field(b.output, output);
    copy_field(b.format, format);
    for (std::size_t i = 0; i < option_count; ++i) {
        copy_field(b.options[i], passed[i]);
    }
    auto* base = static_cast<unsigned char*>(session.region.address);
    HelperNamesHeader header{kHelperNamesMarker, static_cast<std::int32_t>(names.size()),
                             static_cast<std::int32_t>(option_count)};
    std::memcpy(base + kHelperNamesOffset, &header, sizeof header);
    std::memcpy(base + kHelperNamesOffset + sizeof header, names.data(), names.size());
    b.command = command;
    store(b.status, -1);
    if (!create_event(session, kHelperPrimarySuffix, session.primary, b.primary_event) ||
        !create_event(session, kHelperSubordinateSuffix, session.subordinate,
                      b.subordinate_event)) {
        return RC_HELPER_OR_MATH;
    }
    if (!ipc::spawn(launch.program, {launch.program, launch.library, session.block_name},
                    session.child)) {
        return RC_HELPER_OR_MATH;
    }
    return 0;
}

// Waits for the helper's first answer. Once it has answered it holds the block and both
// events open, so their names are removed at once: nothing is left behind even if this
// process dies.
bool wait_for_answer(HelperSession& session) {
    if (session.released) {
        return false;
    }
    if (session.answered) {
        return true;
    }
    for (int waited = 0;; waited += kPollMs) {
        if (load(session.block->status) != -1) {
            break;
        }
        if (!ipc::child_running(session.child)) {
            if (load(session.block->status) != -1) {
                break;
            }
            return false;
        }
        if (waited >= session.answer_timeout_ms) {
            return false;
        }
        ipc::sleep_ms(kPollMs);
    }
    session.answered = true;
    session.remove_names();
    return true;
}

// Waits for the primary event while the helper lives, and resets it. A helper that stays
// stopped longer than the answer timeout does not answer either: it would hold the host
// for ever.
bool wait_for_helper(HelperSession& session) {
    std::int64_t stopped_since = -1;
    for (;;) {
        if (ipc::event_wait(session.primary, kWaitSliceMs) ||
            (!ipc::child_running(session.child) && ipc::event_is_set(session.primary))) {
            ipc::event_reset(session.primary);
            return true;
        }
        if (!ipc::child_running(session.child)) {
            return false;
        }
        if (!ipc::child_stopped(session.child)) {
            stopped_since = -1;
        } else if (stopped_since < 0) {
            stopped_since = ipc::monotonic_ms();
        } else if (ipc::monotonic_ms() - stopped_since >= session.answer_timeout_ms) {
            return false;
        }
    }
}

std::int32_t call_progress(KrvFn progress, void* context, std::int32_t percent) {
    if (context) {
        return reinterpret_cast<KrvProgressCtxFn>(progress)(context, percent);
    }
    return reinterpret_cast<KrvProgressFn>(progress)(percent);
}

int run_helper_convert(const HelperLaunch& launch, const char* input, const char* output,
                       const char* format, const char* const* options, KrvFn progress,
                       void* context) {
    std::unique_ptr<HelperSession> session(new (std::nothrow) HelperSession);
    if (!session) {
        return RC_NO_MEMORY;
    }
    int code = start_helper(*session, launch, HELPER_CONVERT, input, output, format, options, true);
    if (code != 0) {
        return code;
    }
    if (!wait_for_answer(*session)) {
        return RC_HELPER_OR_MATH;
    }
    // The done flag starts 0 with the block; it is not cleared here, since a quick helper
    // may already have set it.
    HelperCommandBlock& b = *session->block;
    for (;;) {
        if (!wait_for_helper(*session)) {
            return RC_HELPER_OR_MATH;
        }
        if (load(b.done) == 1) {
            break;
        }
        if (progress) {
            std::int32_t percent = std::clamp(load(b.percent), 0, 100);
            store(b.status, call_progress(progress, context, percent));
        }
        ipc::event_set(session->subordinate);
    }
    int result = load(b.status);
    session->release(kExitGraceMs);
    return result;
}

} // namespace

std::string make_unique_hex_name(std::uint32_t& counter) {
    auto base = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&counter));
    std::uint32_t value = (base ^ ipc::local_time_mix()) + counter;
    ++counter;
    std::string name;
    for (int byte = 0; byte < 4; ++byte) {
        unsigned b = (value >> (8 * byte)) & 0xFF;
        name += kHexDigits[b >> 4];
        name += kHexDigits[b & 0xF];
    }
    return name;
}

bool default_helper_launch(HelperLaunch& out) {
    out.library = ipc::module_path_of(reinterpret_cast<const void*>(&default_helper_launch));
    std::size_t slash = out.library.rfind('/');
    if (out.library.empty() || slash == std::string::npos) {
        return false;
    }
    out.program = out.library.substr(0, slash + 1) + kHelperProgramName;
    return true;
}

int helper_convert(const HelperLaunch& launch, const char* input, const char* output,
                   const char* format, const char* const* options, KrvFn progress, void* context) {
    try {
        return run_helper_convert(launch, input, output, format, options, progress, context);
    } catch (const std::bad_alloc&) {
        return RC_NO_MEMORY;
    }
}

int convert_through_helper(const char* input, const char* output, const char* format,
                           const char* const* options, KrvFn progress, IfsTable, void* context) {
    try {
        HelperLaunch launch;
        if (!default_helper_launch(launch)) {
            return RC_HELPER_OR_MATH;
        }
        return helper_convert(launch, input, output, format, options, progress, context);
    } catch (const std::bad_alloc&) {
        return RC_NO_MEMORY;
    }
}

HelperSession* helper_start(const HelperLaunch& launch, const char* input, const char* output,
                            const char* format, const char* const* options) {
    try {
        std::unique_ptr<HelperSession> session(new (std::nothrow) HelperSession);
        if (!session || start_helper(*session, launch, HELPER_START, input, output, format, options,
                                     false) != 0) {
            return nullptr;
        }
        return session.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

HelperSession* start_helper_converter(const char* input, const char* output, const char* format,
                                      const char* const* options, IfsTable) {
    try {
        HelperLaunch launch;
        if (!default_helper_launch(launch)) {
            return nullptr;
        }
        return helper_start(launch, input, output, format, options);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

int put_helper_block(const void* block, std::int32_t length, HelperSession* session) {
    if (!session || length < 0 || (!block && length > 0)) {
        return 0;
    }
    if (!wait_for_answer(*session)) {
        session->release(0);
        return 0;
    }
    HelperCommandBlock& b = *session->block;
    const auto* bytes = static_cast<const unsigned char*>(block);
    // A put of length 0 goes over as one command too: it is the end of the data.
    do {
        if (load(b.done) == 1) {
            session->release(kExitGraceMs);
            return 0;
        }
        auto chunk = static_cast<std::int32_t>(
            std::min<std::size_t>(static_cast<std::size_t>(length), kHelperDataSize));
        b.command = HELPER_PUT;
        if (chunk > 0) {
            std::memcpy(b.data, bytes, static_cast<std::size_t>(chunk));
        }
        store(b.data_length, chunk);
        ipc::event_set(session->subordinate);
        if (!wait_for_helper(*session)) {
            session->release(0);
            return 0;
        }
        bytes += chunk;
        length -= chunk;
    } while (length > 0);
    return 0;
}

int stop_helper_converter(HelperSession* session) {
    if (!session) {
        return 0;
    }
    std::unique_ptr<HelperSession> owned(session);
    if (!owned->released && !owned->answered && load(owned->block->status) != -1) {
        // It has answered, though no put has looked yet: it gets the stop command.
        wait_for_answer(*owned);
    }
    if (owned->released || !owned->answered) {
        // A helper that never answered is stopped and everything is given back.
        return 0;
    }
    HelperCommandBlock& b = *owned->block;
    if (load(b.done) != 1) {
        b.command = HELPER_STOP;
        ipc::event_set(owned->subordinate);
        if (!wait_for_helper(*owned)) {
            return 0;
        }
    }
    owned->release(kExitGraceMs);
    return 0;
}
