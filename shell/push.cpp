// Push conversions: the host hands the intermediate data over block by block while the
// filter main runs on a worker thread and pulls it through handle 999. The host's thread
// and the worker strictly alternate through two manual-reset events, so the conversion
// state needs no lock.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/ipc.h"
#include "runtime/runtime.h"
#include "shell/data_segment.h"
#include "shell/push_state.h"
#include "shell/shell.h"

namespace {

// The session value of the push conversion running in this library.
constexpr std::intptr_t kLocalSession = 1;
// The filter mains were written for small stacks; 64-bit frames need far more.
constexpr std::size_t kWorkerStackSize = 8u << 20;
constexpr std::int32_t kPushInputCap = 3000;

// Ends the worker inside its read when a stop abandons the conversion. Not a
// ConversionExit, so nothing but the worker's own top frame catches it.
struct WorkerStop {};

class ManualResetEvent {
  public:
    void set() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            signalled_ = true;
        }
        cv_.notify_all();
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = false;
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return signalled_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

bool is_helper_session(std::intptr_t session) {
    return session != 0 && session != kLocalSession;
}

} // namespace

struct PushChannel {
    ManualResetEvent convert;   // wakes the worker
    ManualResetEvent hand_back; // wakes the host's put
    std::atomic<bool> stop_request{false};
    ipc::Thread worker;
    DataSegment* instance = nullptr;

    PushChannel() = default;
    PushChannel(const PushChannel&) = delete;
    PushChannel& operator=(const PushChannel&) = delete;
    // A session that is never stopped still has its worker released and joined.
    ~PushChannel() { release_worker(); }

    // Wakes the worker with the stop request and joins it: a worker waiting for a block
    // ends inside its read, one whose filter main has ended simply leaves.
    void release_worker() {
        if (!worker.joinable) {
            return;
        }
        stop_request.store(true);
        convert.set();
        ipc::thread_join(worker);
    }
};

namespace {

void* converter_thread(void* argument) {
    PushChannel& channel = *static_cast<PushChannel*>(argument);
    DsScope scope(*channel.instance);
    // Started with the session, the worker runs the filter main only once the first
    // block comes; a stop before it ends it here.
    channel.convert.wait();
    channel.convert.reset();
    if (channel.stop_request.load()) {
        return nullptr;
    }
    int code;
    try {
        code = run_filter_main();
    } catch (const WorkerStop&) {
        // Abandoned by a stop: the stop releases the conversion once this thread is gone.
        return nullptr;
    } catch (...) {
        code = code_of_current_exception();
    }
    PushState& push = ds().push;
    push.result = code;
    push.finished = true;
    // The put waiting for this conversion returns; the thread stays until the stop.
    channel.hand_back.set();
    channel.convert.wait();
    return nullptr;
}

} // namespace

int read_pushed_block(void* buffer, std::int32_t count) {
    PushState& push = ds().push;
    PushChannel* channel = push.channel.get();
    if (count < 0 || (!buffer && count > 0)) {
        return -1;
    }
    while (push.position >= push.length) {
        // After a put of length 0 the data has ended for good: every read finds the end,
        // as on a file, and the conversion finishes inside that put.
        if (push.end_of_data || !channel) {
            return 0;
        }
        channel->hand_back.set();
        channel->convert.wait();
        channel->convert.reset();
        if (channel->stop_request.load()) {
            throw WorkerStop{};
        }
    }
    std::int32_t n = std::min(count, push.length - push.position);
    if (n > 0) {
        std::memcpy(buffer, push.block + push.position, static_cast<std::size_t>(n));
    }
    push.position += n;
    return n;
}

std::intptr_t begin_push_session(void* context, const char* input, const char* output,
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
    // finds a session to serve.
    push.channel = std::make_shared<PushChannel>();
    push.channel->instance = &ds();
    if (!ipc::thread_start(push.channel->worker, kWorkerStackSize, converter_thread,
                           push.channel.get())) {
        push.channel.reset();
        finish_conversion();
        push.started = false;
        push.virtual_file = false;
        return 0;
    }
    return kLocalSession;
}

std::intptr_t start_converter(void* context, const char* input, const char* output,
                              const char* format, const char* const* options, IfsTable ifs) {
    if (!claim_filter_instance()) {
        return reinterpret_cast<std::intptr_t>(
            start_helper_converter(input, output, format, options, ifs));
    }
    return begin_push_session(context, input, output, format, options, ifs);
}

int put_converter_block(void* context, const void* block, std::int32_t length,
                        std::intptr_t session) {
    if (is_helper_session(session)) {
        return put_helper_block(block, length, reinterpret_cast<HelperSession*>(session));
    }
    PushState& push = ds().push;
    if (session == 0 || !push.started || push.finished) {
        return 0;
    }
    if (length < 0 || (!block && length > 0)) {
        return 0;
    }
    if (!push.channel) {
        return 0;
    }
    ds().shell.context = context;
    push.block = static_cast<const unsigned char*>(block);
    push.length = length;
    push.position = 0;
    if (length == 0) {
        push.end_of_data = true;
    }
    push.worker_started = true;
    push.channel->hand_back.reset();
    push.channel->convert.set();
    push.channel->hand_back.wait();
    return 0;
}

int stop_converter(void* context, std::intptr_t session) {
    if (is_helper_session(session)) {
        return stop_helper_converter(reinterpret_cast<HelperSession*>(session));
    }
    PushState& push = ds().push;
    if (session == 0 || !push.started) {
        return 0;
    }
    ds().shell.context = context;
    // The worker goes first: it may be asleep inside a read of the conversion it is
    // running, and must not wake to released files and memory.
    if (push.channel) {
        push.channel->release_worker();
        push.channel.reset();
    }
    finish_conversion();
    push.finished = true;
    push.block = nullptr;
    push.length = 0;
    push.position = 0;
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
