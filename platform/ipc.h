// Our layer over the system's inter-process calls: named shared memory, named manual-reset
// events, starting and watching a child process, threads with a chosen stack, the file
// name of a loaded module and a few clock and file queries.
//
// Names given here are plain names without a leading "/"; every named object is created
// exclusively with mode 0600 and is close-on-exec in this process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ipc {

std::size_t page_size();

enum class CreateResult { created, name_taken, failed };

// A named shared memory object mapped read-write into this process.
struct SharedRegion {
    void* address = nullptr;
    std::size_t size = 0;
};

// Creates the object (zero-filled, `size` bytes) and maps it; name_taken when it exists.
CreateResult shm_create(const std::string& name, std::size_t size, SharedRegion& out);
// Maps an existing object that holds at least `min_size` bytes.
bool shm_attach(const std::string& name, std::size_t min_size, SharedRegion& out);
void shm_detach(SharedRegion& region);
// Removes the name; a missing name is not an error.
void shm_remove(const std::string& name);

// A named shared object used as a file: written and read through a descriptor, so that it
// may grow, and still readable after the other process has gone.
struct SharedFile {
    int fd = -1;
};
CreateResult shared_file_create(const std::string& name, SharedFile& out); // empty
bool shared_file_open(const std::string& name, SharedFile& out);
// Appends the bytes in one write; false when not all went in.
bool shared_file_append(SharedFile& file, const void* bytes, std::size_t size);
std::string shared_file_contents(SharedFile& file);
void shared_file_close(SharedFile& file);

// A named manual-reset event: one 32-bit word in a shared object of its own, waited on
// with a futex, so that it works across processes and no lock can be left held by a
// process that dies.
struct Event {
    std::uint32_t* word = nullptr;
};

CreateResult event_create(const std::string& name, Event& out); // not signalled
bool event_open(const std::string& name, Event& out);
void event_close(Event& event);
void event_set(Event& event);
void event_reset(Event& event);
bool event_is_set(Event& event);
// True when the event is (or becomes) signalled within timeout_ms milliseconds.
bool event_wait(Event& event, int timeout_ms);

// A child process, watched through a process descriptor when the system has one, so that
// it is never confused with an unrelated process that later gets the same id.
struct Child {
    int pid = -1;
    int pidfd = -1;
    bool ended = false;  // known to have ended
    bool reaped = false; // its exit status has been collected (by us or by someone else)
};

// Starts the program (an absolute path; no shell, no search) with exactly these arguments
// (args[0] included) in a process group of its own.
bool spawn(const std::string& program, const std::vector<std::string>& args, Child& out);
bool child_running(Child& child);
// True while the child is stopped by a signal (and not yet continued).
bool child_stopped(Child& child);
// True when the child has ended within timeout_ms milliseconds.
bool child_wait_end(Child& child, int timeout_ms);
// Kills the child (when it still runs) and collects its exit status; safe to call twice.
void child_kill_and_reap(Child& child);
// Collects the status of a child that has ended, without waiting for one that runs.
void child_reap(Child& child);

// The parent of this process at the time of the call.
int parent_pid();

// A joinable thread with a stack of at least stack_size bytes.
struct Thread {
    unsigned long id = 0;
    bool joinable = false;
};
bool thread_start(Thread& out, std::size_t stack_size, void* (*body)(void*), void* argument);
void thread_join(Thread& thread);

// The full, resolved file name of the loaded module (library or program) that holds the
// address; empty when unknown.
std::string module_path_of(const void* address);
// True for a regular file this process may execute.
bool is_executable_file(const std::string& path);

// The local time of day mixed into one word: milliseconds | seconds << 8 | minutes << 16.
std::uint32_t local_time_mix();
// A monotonic clock in milliseconds.
std::int64_t monotonic_ms();
void sleep_ms(int milliseconds);

} // namespace ipc
