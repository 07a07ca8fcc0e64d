// A coroutine backed by a thread: the body runs on a thread of its own inside a chosen
// DataSegment, and the host's side and the body strictly take turns, so the instance needs
// no lock. Push conversions of both hosting models run on it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>

#include "platform/ipc.h"

struct DataSegment;

// Ends the body inside yield_to_host when the coroutine is cancelled. Not a
// ConversionExit, so nothing but the coroutine's own top frame catches it.
struct CoroutineStop {};

class Coroutine {
  public:
    using Body = int (*)();

    // host_calls_on_host_thread: run_on_host_thread hands host callbacks made by the body
    // to the host's side, which runs them while it waits in start or resume.
    explicit Coroutine(bool host_calls_on_host_thread) : bridged_(host_calls_on_host_thread) {}
    Coroutine(const Coroutine&) = delete;
    Coroutine& operator=(const Coroutine&) = delete;
    // A coroutine still suspended is cancelled and joined.
    ~Coroutine() { cancel(); }

    // Host side: makes the thread that will run the body inside the instance; the body
    // begins with the first resume. False when no thread can be made.
    bool spawn(DataSegment& instance, Body body);
    // Host side: runs the body until it yields or ends; true when it has ended.
    bool resume();
    // Host side: a suspended body ends inside its yield_to_host without running on; the
    // thread is joined. Safe to call at any time on the host's side, and twice.
    void cancel();
    // Body side: hands the turn back to the host until the next resume.
    void yield_to_host();
    // Body side: runs fn on the host's side and waits for it.
    void call_on_host(void (*fn)(void*), void* argument);

    bool finished() const { return finished_; }
    int result() const { return result_; }
    // True on the body's thread while the host calls go to the host's side.
    bool bridges_this_thread() const;

  private:
    static void* thread_main(void* self);
    // Host side, the lock held: waits for the turn, running the host calls meanwhile.
    void wait_for_turn(std::unique_lock<std::mutex>& lock);

    enum class Turn { host, body };

    const bool bridged_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Turn turn_ = Turn::host;
    bool stop_ = false;
    bool finished_ = false;
    bool running_ = false;
    int result_ = 0;
    void (*host_call_)(void*) = nullptr;
    void* host_call_argument_ = nullptr;
    bool host_call_done_ = false;
    DataSegment* instance_ = nullptr;
    Body body_ = nullptr;
    std::thread::id body_thread_;
    ipc::Thread thread_;
};

// The coroutine of the push conversion the current instance runs, when this thread is its
// body and its host calls belong on the host's side; else null.
Coroutine* host_call_bridge();

// Runs fn (a host callback) where host code runs: on the host's side of the push
// conversion's coroutine when it bridges host calls, otherwise right here.
template <typename Fn> auto run_on_host_thread(Fn fn) {
    Coroutine* bridge = host_call_bridge();
    if (!bridge) {
        return fn();
    }
    using Result = std::invoke_result_t<Fn>;
    struct Call {
        Fn* fn;
        Result result{};
        static void run(void* self) {
            Call& call = *static_cast<Call*>(self);
            call.result = (*call.fn)();
        }
    } call{&fn};
    bridge->call_on_host(&Call::run, &call);
    return call.result;
}
