// The 16-bit conversion runner: every conversion works on a fresh copy of the library's
// DataSegment, so conversions see nothing of each other. One-shot conversions run on the
// host's thread inside their copy; push conversions run on the shared coroutine, whose
// host callbacks come back to the host's thread. Live conversions are entered in a
// registry, against which every handle a host gives is checked.
#include <mutex>
#include <new>

#include "host16/host16.h"
#include "platform/sys16/sys16.h"
#include "runtime/runtime.h"
#include "shell/data_segment.h"
#include "shell/push_state.h"

static_assert(alignof(DataSegment) <= 16, "a global block is 16-byte aligned");

namespace {

struct LiveConversion {
    std::uint16_t handle = 0;
    DataSegment* instance = nullptr;
    bool push = false;
    bool busy = false; // an export works on it right now
};

// What the library keeps for the whole process: the registry, the selector of its own
// instance, and whether a single-instance conversion runs on that instance. The mutex
// guards these and every read or write of the library's own instance.
struct Host16Library {
    std::mutex mutex;
    LiveConversion live[kRegistrySize];
    int count = 0;
    std::uint16_t selector = 0;
    bool library_instance_in_use = false;
};
Host16Library g_host16;

__attribute__((constructor)) void init_library_instance() {
    g_host16.selector = sys16_global_alloc(kCopyFlags, 0);
    DsScope scope(library_data_segment());
    host16_state().library_selector = g_host16.selector;
}

__attribute__((destructor)) void end_library_instance() {
    sys16_global_free(g_host16.selector);
}

LiveConversion* find_live(std::uint16_t handle) {
    for (int i = 0; handle != 0 && i < g_host16.count; ++i) {
        if (g_host16.live[i].handle == handle) {
            return &g_host16.live[i];
        }
    }
    return nullptr;
}

// The push conversion of the handle, marked busy; null when there is none or an export
// works on it already (a put from inside one of its own host callbacks).
DataSegment* claim_push_conversion(std::uint16_t handle) {
    std::lock_guard<std::mutex> lock(g_host16.mutex);
    LiveConversion* live = find_live(handle);
    if (!live || !live->push || live->busy) {
        return nullptr;
    }
    live->busy = true;
    return live->instance;
}

void unclaim_push_conversion(std::uint16_t handle) {
    std::lock_guard<std::mutex> lock(g_host16.mutex);
    if (LiveConversion* live = find_live(handle)) {
        live->busy = false;
    }
}

// Takes the push conversion of the handle out of the registry; null as for a claim.
DataSegment* take_push_conversion(std::uint16_t handle) {
    std::lock_guard<std::mutex> lock(g_host16.mutex);
    LiveConversion* live = find_live(handle);
    if (!live || !live->push || live->busy) {
        return nullptr;
    }
    DataSegment* instance = live->instance;
    // Registration order is kept: the later entries move up.
    for (LiveConversion* next = live + 1; next < g_host16.live + g_host16.count; ++next) {
        next[-1] = *next;
    }
    g_host16.live[--g_host16.count] = LiveConversion{};
    return instance;
}

// Single-instance mode: the library's own instance, reset to its load image (keeping the
// library-level settings), when no other conversion runs on it; null otherwise.
DataSegment* claim_library_instance() {
    std::lock_guard<std::mutex> lock(g_host16.mutex);
    if (g_host16.library_instance_in_use) {
        return nullptr;
    }
    DataSegment& library = library_data_segment();
    reset_to_load_image(library);
    g_host16.library_instance_in_use = true;
    return &library;
}

// A conversion's start on a new instance: a copy, or the library's own in single-instance
// mode; null when neither can be had.
DataSegment* new_instance() {
    return single_instance_mode() ? claim_library_instance() : clone_data_segment();
}

std::uint16_t handle_of(DataSegment& instance) {
    DsScope scope(instance);
    const Host16State& host16 = host16_state();
    return host16.copy_handle ? host16.copy_handle : g_host16.selector;
}

int run_one_shot(DataSegment& instance, const char* input, const char* output, const char* format,
                 const char* const* options, KrvFn progress, IfsTable ifs, std::uint16_t host_ds,
                 Krv16HostAllocFn allocator, void* context) {
    DsScope scope(instance);
    try {
        int code =
            build_filter_arguments(input, output, format, options, progress, ifs, nullptr, context);
        Host16State& host16 = host16_state();
        host16.host_ds = host_ds;
        host16.allocator = allocator;
        set_progress_bridge(progress ? bridge_progress_to_host : nullptr);
        if (code == RC_OK) {
            code = run_filter_main();
        }
        return code;
    } catch (...) {
        return code_of_current_exception();
    }
}

} // namespace

bool single_instance_mode() {
    return (sys16_get_win_flags() & kSingleInstanceFlag) != 0;
}

DataSegment* clone_data_segment() {
    Krv16HostAllocFn allocator;
    {
        std::lock_guard<std::mutex> lock(g_host16.mutex);
        DsScope scope(library_data_segment());
        allocator = host16_state().allocator;
    }
    const auto size = static_cast<std::uint32_t>(sizeof(DataSegment));
    const std::uint16_t handle =
        allocator ? allocator(kCopyFlags, size) : sys16_global_alloc(kCopyFlags, size);
    if (handle == 0) {
        return nullptr;
    }
    void* memory = sys16_global_size(handle) >= size ? sys16_global_lock(handle) : nullptr;
    if (!memory) {
        sys16_global_free(handle);
        return nullptr;
    }
    DataSegment* copy = nullptr;
    try {
        std::lock_guard<std::mutex> lock(g_host16.mutex);
        copy = ::new (memory) DataSegment(library_data_segment());
    } catch (...) {
        sys16_global_unlock(handle);
        sys16_global_free(handle);
        return nullptr;
    }
    DsScope scope(*copy);
    host16_state().library_selector = g_host16.selector;
    host16_state().copy_handle = handle;
    return copy;
}

void release_conversion(DataSegment& instance) {
    std::uint16_t handle;
    {
        DsScope scope(instance);
        handle = host16_state().copy_handle;
        try {
            stop_push_worker();
            finish_conversion();
        } catch (...) {
            // Whatever the host's callbacks did, the copy goes.
        }
    }
    if (handle == 0) {
        std::lock_guard<std::mutex> lock(g_host16.mutex);
        g_host16.library_instance_in_use = false;
        return;
    }
    instance.~DataSegment();
    sys16_global_unlock(handle);
    sys16_global_free(handle);
}

int register_conversion(std::uint16_t handle, DataSegment* instance, bool push) {
    std::lock_guard<std::mutex> lock(g_host16.mutex);
    if (g_host16.count == kRegistrySize) {
        return -1;
    }
    g_host16.live[g_host16.count++] = {handle, instance, push, !push};
    return 0;
}

int is_live_conversion(std::uint16_t handle) {
    std::lock_guard<std::mutex> lock(g_host16.mutex);
    return find_live(handle) ? 1 : 0;
}

void unregister_conversion(std::uint16_t handle) {
    std::lock_guard<std::mutex> lock(g_host16.mutex);
    LiveConversion* live = find_live(handle);
    if (!live) {
        return;
    }
    for (LiveConversion* next = live + 1; next < g_host16.live + g_host16.count; ++next) {
        next[-1] = *next;
    }
    g_host16.live[--g_host16.count] = LiveConversion{};
}

int coroutine_convert_entry(const char* input, const char* output, const char* format,
                            const char* const* options, KrvFn progress, IfsTable ifs,
                            std::uint16_t host_ds, Krv16HostAllocFn allocator, void* context) {
    DsScope library_scope(library_data_segment());
    DataSegment* instance = new_instance();
    if (!instance) {
        return RC_NO_MEMORY;
    }
    // A full registry does not stop a one-shot conversion; it only stays unlisted.
    const std::uint16_t handle = handle_of(*instance);
    const bool registered = register_conversion(handle, instance, false) == 0;
    int code = run_one_shot(*instance, input, output, format, options, progress, ifs, host_ds,
                            allocator, context);
    if (registered) {
        unregister_conversion(handle);
    }
    release_conversion(*instance);
    return code;
}

std::int32_t run_on_fresh_copy(std::int32_t (*body)(void*), void* argument,
                               std::int32_t no_memory) {
    DsScope library_scope(library_data_segment());
    DataSegment* instance = new_instance();
    if (!instance) {
        return no_memory;
    }
    std::int32_t result;
    {
        DsScope scope(*instance);
        result = body(argument);
    }
    release_conversion(*instance);
    return result;
}

std::int32_t on_library_instance(std::int32_t (*body)(void*), void* argument) {
    std::lock_guard<std::mutex> lock(g_host16.mutex);
    DsScope scope(library_data_segment());
    return body(argument);
}

std::uint16_t coroutine_start_converter(void* context, const char* input, const char* output,
                                        const char* format, const char* const* options,
                                        IfsTable ifs) {
    DsScope library_scope(library_data_segment());
    DataSegment* instance = new_instance();
    if (!instance) {
        return 0;
    }
    std::intptr_t session = 0;
    {
        DsScope scope(*instance);
        try {
            session = begin_push_session(context, input, output, format, options, ifs);
        } catch (...) {
            session = 0;
        }
    }
    const std::uint16_t handle = handle_of(*instance);
    // A conversion that could not be listed could never be put to or stopped.
    if (session == 0 || register_conversion(handle, instance, true) != 0) {
        release_conversion(*instance);
        return 0;
    }
    return handle;
}

int coroutine_put_block(void* context, const void* block, std::uint16_t length,
                        std::uint16_t handle) {
    DsScope library_scope(library_data_segment());
    DataSegment* instance = claim_push_conversion(handle);
    if (!instance) {
        return 0;
    }
    PutResult result;
    int code = 0;
    {
        DsScope scope(*instance);
        try {
            result = push_block(context, block, length, &code);
        } catch (...) {
            result = PutResult::ended;
            code = code_of_current_exception();
        }
    }
    unclaim_push_conversion(handle);
    if (result != PutResult::ended) {
        return 0;
    }
    return code == RC_OK ? 0 : -code;
}

int coroutine_stop_converter(void* context, std::uint16_t handle) {
    DsScope library_scope(library_data_segment());
    DataSegment* instance = take_push_conversion(handle);
    if (!instance) {
        return 0;
    }
    {
        DsScope scope(*instance);
        try {
            end_push_session(context);
        } catch (...) {
            // The conversion is released below all the same.
        }
    }
    release_conversion(*instance);
    return 0;
}

std::int32_t bridge_progress_to_host(std::int32_t percent) {
    const KrvFn progress = host_progress_callback();
    if (!progress) {
        return 0;
    }
    void* context = host_context();
    const Host16State& host16 = host16_state();
    const std::uint16_t previous =
        sys16_load_ds(host16.host_ds ? host16.host_ds : host16.library_selector);
    const auto pct = static_cast<std::int16_t>(percent);
    std::int16_t answer;
    if (context) {
        answer = reinterpret_cast<Krv16ProgressCtxFn>(progress)(context, pct);
    } else {
        answer = reinterpret_cast<Krv16ProgressFn>(progress)(pct);
    }
    sys16_load_ds(previous);
    return answer == -1 ? -1 : 0;
}
