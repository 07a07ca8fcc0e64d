// Push conversions: the host hands the intermediate data over block by block while the
// filter main runs on a worker thread and pulls it through handle 999. The host's thread
// and the worker strictly take turns (runtime/coroutine.h), so the conversion state needs
// no lock.
#include <algorithm>
#include <cstring>
#include <memory>

#include "runtime/coroutine.h"
#include "runtime/runtime.h"
#include "shell/data_segment.h"
#include "shell/push_state.h"
#include "shell/shell.h"

namespace {

// The session value of the push conversion running in this library.
constexpr std::intptr_t kLocalSession = 1;
constexpr std::int32_t kPushInputCap = 3000;

bool is_helper_session(std::intptr_t session) {
    return session != 0 && session != kLocalSession;
}

bool host_calls_on_host_thread() {
    const HostingModel* model = kBuildProfile.hosting;
    return model && model->host_calls_on_host_thread;
}

} // namespace

int read_pushed_block(void* buffer, std::int32_t count) {
    PushState& push = ds().push;
    Coroutine* channel = push.channel.get();
    if (count < 0 || (!buffer && count > 0)) {
        return -1;
    }
    while (push.position >= push.length) {
        // After a put of length 0 the data has ended for good: every read finds the end,
        // as on a file, and the conversion finishes inside that put.
        if (push.end_of_data || !channel) {
            return 0;
        }
        channel->yield_to_host();
    }
    std::int32_t n = std::min(count, push.length - push.position);
    if (n > 0) {
        std::memcpy(buffer, push.block + push.position, static_cast<std::size_t>(n));
    }
    push.position += n;
    return n;
}

namespace {

std::intptr_t open_push_session(void* context, const char* input, const char* output,
                                const char* format, const char* const* options, IfsTable ifs) {
    if (build_filter_arguments(input, output, format, options, nullptr, ifs, nullptr, context) !=
        RC_OK) {
        finish_conversion();
        return 0;
    }
    PushState& push = ds().push;
    push.worker_started = false;
    reset_file_registry();
    set_input_buffer_cap(kPushInputCap);
    push.virtual_file = true;
    push.started = true;
    push.finished = false;
    push.end_of_data = false;
    push.block = nullptr;
    push.length = 0;
    push.position = 0;
    push.result = -1;
    // A worker that cannot be had is known at once: the start fails, and no put or stop
    // finds a session to serve. The worker runs the filter main only once the first block
    // comes.
    push.channel = std::make_shared<Coroutine>(host_calls_on_host_thread());
    if (!push.channel->spawn(ds(), run_filter_main)) {
        push.channel.reset();
        finish_conversion();
        push.started = false;
        push.virtual_file = false;
        return 0;
    }
    return kLocalSession;
}

} // namespace

std::intptr_t begin_push_session(void* context, const char* input, const char* output,
                                 const char* format, const char* const* options, IfsTable ifs) {
    try {
        return open_push_session(context, input, output, format, options, ifs);
    } catch (const std::bad_alloc&) {
        // A start that runs out of memory gives back what it took and fails. Nothing can
        // throw once the worker runs, so there is none to release here.
        PushState& push = ds().push;
        push.channel.reset();
        finish_conversion();
        push.started = false;
        push.virtual_file = false;
        return 0;
    }
}

std::intptr_t start_converter(void* context, const char* input, const char* output,
                              const char* format, const char* const* options, IfsTable ifs) {
    if (!claim_filter_instance()) {
        return reinterpret_cast<std::intptr_t>(
            start_helper_converter(input, output, format, options, ifs));
    }
    return begin_push_session(context, input, output, format, options, ifs);
}

PutResult push_block(void* context, const void* block, std::int32_t length, int* code) {
    PushState& push = ds().push;
    if (!push.started || push.finished) {
        return PutResult::ignored;
    }
    if (length < 0 || (!block && length > 0)) {
        return PutResult::ignored;
    }
    if (!push.channel) {
        return PutResult::ignored;
    }
    ds().shell.context = context;
    push.block = static_cast<const unsigned char*>(block);
    push.length = length;
    push.position = 0;
    if (length == 0) {
        push.end_of_data = true;
    }
    push.worker_started = true;
    if (!push.channel->resume()) {
        return PutResult::wants_more;
    }
    push.result = push.channel->result();
    push.finished = true;
    if (code) {
        *code = push.result;
    }
    return PutResult::ended;
}

void stop_push_worker() {
    PushState& push = ds().push;
    if (push.channel) {
        push.channel->cancel();
        push.channel.reset();
    }
}

void end_push_session(void* context) {
    PushState& push = ds().push;
    ds().shell.context = context;
    // The worker goes first: it may be asleep inside a read of the conversion it is
    // running, and must not wake to released files and memory.
    stop_push_worker();
    finish_conversion();
    push.finished = true;
    push.block = nullptr;
    push.length = 0;
    push.position = 0;
}

int put_converter_block(void* context, const void* block, std::int32_t length,
                        std::intptr_t session) {
    if (is_helper_session(session)) {
        return put_helper_block(block, length, reinterpret_cast<HelperSession*>(session));
    }
    if (session != 0) {
        push_block(context, block, length, nullptr);
    }
    return 0;
}

int stop_converter(void* context, std::intptr_t session) {
    if (is_helper_session(session)) {
        return stop_helper_converter(reinterpret_cast<HelperSession*>(session));
    }
    if (session == 0 || !ds().push.started) {
        return 0;
    }
    end_push_session(context);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Exports. None lets an exception through to the host.

KRV_EXPORT intptr_t StartKRVConverter(const char* input, const char* output, const char* format,
                                      const char* const* options, IfsTable ifs) {
    try {
        return start_converter(nullptr, input, output, format, options, ifs);
    } catch (...) {
        return 0;
    }
}

KRV_EXPORT intptr_t iStartKRVConverter(void* context, const char* input, const char* output,
                                       const char* format, const char* const* options,
                                       IfsTable ifs) {
    try {
        return start_converter(context, input, output, format, options, ifs);
    } catch (...) {
        return 0;
    }
}

KRV_EXPORT int32_t PutKRVTempBlock(const void* block, int32_t length, intptr_t session) {
    try {
        return put_converter_block(nullptr, block, length, session);
    } catch (...) {
        return 0;
    }
}

KRV_EXPORT int32_t iPutKRVTempBlock(void* context, const void* block, int32_t length,
                                    intptr_t session) {
    try {
        return put_converter_block(context, block, length, session);
    } catch (...) {
        return 0;
    }
}

KRV_EXPORT int32_t StopKRVConverter(intptr_t session) {
    try {
        return stop_converter(nullptr, session);
    } catch (...) {
        return 0;
    }
}

KRV_EXPORT int32_t iStopKRVConverter(void* context, intptr_t session) {
    try {
        return stop_converter(context, session);
    } catch (...) {
        return 0;
    }
}
