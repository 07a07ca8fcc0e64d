/*
 * Passes control between a host thread and a body thread through one mutex, one condition variable
 * and a turn flag. After spawn, resume gives the turn to the body and blocks until yield_to_host
 * or the end of thread_main gives it back. While the host waits, it also serves callbacks that the
 * body posts with call_on_host. A stop request travels the same way, as a turn whose wake-up ends
 * the body.
 */
#include "runtime/coroutine.h"

#include "shell/data_segment.h"
#include "shell/shell.h"

namespace {

// The filter mains were written for small stacks; 64-bit frames need far more.
constexpr std::size_t kBodyStackSize = 8u << 20;

} // namespace

void* Coroutine::thread_main(void* self) {
    Coroutine& co = *static_cast<Coroutine*>(self);
    DsScope scope(*co.instance_);
    bool stopped = false;
    int result = 0;
    {
        std::unique_lock<std::mutex> lock(co.mutex_);
        co.body_thread_ = std::this_thread::get_id();
        // A cancel before the first resume also ends this wait, with stop_ set, so the body is
        // never entered.
        co.changed_.wait(lock, [&] { return co.turn_ == Turn::body; });
        stopped = co.stop_;
    }
    if (!stopped) {
        try {
            result = co.body_();
        } catch (const CoroutineStop&) {
            stopped = true;
        } catch (...) {
            result = code_of_current_exception();
        }
    }
    std::lock_guard<std::mutex> lock(co.mutex_);
    co.result_ = stopped ? 0 : result;
    co.finished_ = true;
    co.running_ = false;
    co.turn_ = Turn::host;
    co.changed_.notify_all();
    return nullptr;
}

void Coroutine::wait_for_turn(std::unique_lock<std::mutex>& lock) {
    while (turn_ == Turn::body) {
        // The body clears host_call_ only once it wakes, so the done flag keeps this loop from
        // running the same call twice.
        if (host_call_ && !host_call_done_) {
            void (*fn)(void*) = host_call_;
            void* argument = host_call_argument_;
            // The callback runs unlocked because it may reach code that takes this mutex, such as
            // bridges_this_thread.
            lock.unlock();
            fn(argument);
            lock.lock();
            host_call_done_ = true;
            changed_.notify_all();
            continue;
        }
        changed_.wait(lock);
    }
}

bool Coroutine::spawn(DataSegment& instance, Body body) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable || finished_) {
        return false;
    }
    instance_ = &instance;
    body_ = body;
    // Set before the thread exists; the new thread cannot pass its first lock until spawn returns.
    running_ = true;
    if (!ipc::thread_start(thread_, kBodyStackSize, &Coroutine::thread_main, this)) {
        running_ = false;
        return false;
    }
    return true;
}

bool Coroutine::resume() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!finished_ && thread_.joinable) {
        turn_ = Turn::body;
        changed_.notify_all();
        wait_for_turn(lock);
    }
    return finished_;
}

void Coroutine::cancel() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable) {
        return;
    }
    if (!finished_) {
        stop_ = true;
        turn_ = Turn::body;
        changed_.notify_all();
        // Callbacks posted while the body unwinds are still served here.
        wait_for_turn(lock);
    }
    lock.unlock();
    ipc::thread_join(thread_);
}

void Coroutine::yield_to_host() {
    std::unique_lock<std::mutex> lock(mutex_);
    turn_ = Turn::host;
    changed_.notify_all();
    changed_.wait(lock, [&] { return turn_ == Turn::body; });
    if (stop_) {
        throw CoroutineStop{};
    }
}

void Coroutine::call_on_host(void (*fn)(void*), void* argument) {
    std::unique_lock<std::mutex> lock(mutex_);
    host_call_ = fn;
    host_call_argument_ = argument;
    host_call_done_ = false;
    changed_.notify_all();
    changed_.wait(lock, [&] { return host_call_done_; });
    host_call_ = nullptr;
    host_call_argument_ = nullptr;
}

bool Coroutine::bridges_this_thread() const {
    if (!bridged_) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The running_ test matters because a thread id can be reused after the body's thread has
    // ended.
    return running_ && std::this_thread::get_id() == body_thread_;
}

Coroutine* host_call_bridge() {
    Coroutine* co = ds().push.channel.get();
    return co && co->bridges_this_thread() ? co : nullptr;
}
