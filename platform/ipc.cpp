/*
 * Builds named shared memory, events, child control and threads on Linux calls. Creating or
 * opening a named object first checks the name, and opening one also checks its owner and mode. An
 * event is a one-page shared region whose first word is the flag, so it uses the same create and
 * attach functions as plain regions. A Child moves from running to ended to reaped, and its status
 * must be collected before the record is dropped. Timed waits compare against a monotonic
 * deadline, so setting the system clock does not change their length.
 */
#include "platform/ipc.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>

extern char** environ;

namespace ipc {
namespace {

// The length limit leaves room for the slash that object_path adds. An embedded NUL would cut the
// name short at c_str() and so address a different object.
bool valid_name(const std::string& name) {
    return !name.empty() && name.size() < NAME_MAX && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string object_path(const std::string& name) {
    return "/" + name;
}

// Callers pass the operations without the private flag, because waiters and wakers may be in
// different processes. For FUTEX_WAIT the timeout is relative, not a point in time.
long futex(std::uint32_t* word, int op, std::uint32_t value, const timespec* timeout) {
    return syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

// Deadlines are kept in nanoseconds: whole milliseconds would let a wait end up to a
// millisecond before its time whenever a millisecond boundary passes inside it.
constexpr std::int64_t kNsPerMs = 1000000;

std::int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Opens an existing object for reading and writing, only when it belongs to our own user and
// is private to it (an object anyone else could have made or opened is never trusted);
// -1 otherwise.
int open_own_object(const std::string& name, struct stat& st) {
    if (!valid_name(name)) {
        return -1;
    }
    int fd = shm_open(object_path(name).c_str(), O_RDWR, 0);
    if (fd < 0) {
        return -1;
    }
    // The checks look at the opened descriptor rather than the name, so the object checked is the
    // one used afterwards. Any group or other permission refuses it: mode 0640 fails because 0640
    // & 077 is 040.
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
} // namespace

std::size_t page_size() {
    long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

// O_EXCL lets one of several competing creators succeed, and the others get name_taken. The object
// exists with size 0 until ftruncate has run, and shm_attach refuses it in that state.
CreateResult shm_create(const std::string& name, std::size_t size, SharedRegion& out) {
    out = SharedRegion{};
    if (!valid_name(name) || size == 0) {
        return CreateResult::failed;
    }
    std::string path = object_path(name);
    int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        return errno == EEXIST ? CreateResult::name_taken : CreateResult::failed;
    }
    void* address = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
        address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    // The mapping stays valid without the descriptor.
    close(fd);
    if (address == MAP_FAILED) {
        // Removes the name again, or the next attempt to create it would report name_taken for an
        // object nobody can use.
        shm_unlink(path.c_str());
        return CreateResult::failed;
    }
    out.address = address;
    out.size = size;
    return CreateResult::created;
}

// Maps the whole object, not just min_size bytes, and stores the real size in out, which
// shm_detach needs for unmapping.
bool shm_attach(const std::string& name, std::size_t min_size, SharedRegion& out) {
    out = SharedRegion{};
    struct stat st {};
    int fd = open_own_object(name, st);
    if (fd < 0) {
        return false;
    }
    void* address = MAP_FAILED;
    if (st.st_size > 0 && static_cast<std::size_t>(st.st_size) >= min_size) {
        address = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE,
                       MAP_SHARED, fd, 0);
    }
    close(fd);
    if (address == MAP_FAILED) {
        return false;
    }
    out.address = address;
    out.size = static_cast<std::size_t>(st.st_size);
    return true;
}

// Ends this process's mapping but leaves the name in place until shm_remove. Clearing the region
// makes a second call do nothing.
void shm_detach(SharedRegion& region) {
    if (region.address) {
        munmap(region.address, region.size);
    }
    region = SharedRegion{};
}

void shm_remove(const std::string& name) {
    if (valid_name(name)) {
        shm_unlink(object_path(name).c_str());
    }
}

CreateResult shared_file_create(const std::string& name, SharedFile& out) {
    out = SharedFile{};
    if (!valid_name(name)) {
        return CreateResult::failed;
    }
    int fd = shm_open(object_path(name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        return errno == EEXIST ? CreateResult::name_taken : CreateResult::failed;
    }
    out.fd = fd;
    return CreateResult::created;
}

bool shared_file_open(const std::string& name, SharedFile& out) {
    out = SharedFile{};
    struct stat st {};
    int fd = open_own_object(name, st);
    if (fd < 0) {
        return false;
    }
    out.fd = fd;
    return true;
}

// Finding the end and writing there are two steps, so appends to one object must not overlap.
// After a short write the result is false, but the bytes that went in remain.
bool shared_file_append(SharedFile& file, const void* bytes, std::size_t size) {
    if (file.fd < 0) {
        return false;
    }
    off_t end = lseek(file.fd, 0, SEEK_END);
    if (end < 0) {
        return false;
    }
    ssize_t n;
    do {
        n = pwrite(file.fd, bytes, size, end);
    } while (n < 0 && errno == EINTR);
    return n >= 0 && static_cast<std::size_t>(n) == size;
}

// Takes the size once, so bytes appended later are left out. Reading by offset leaves the
// descriptor's position alone, and the final resize drops the unread tail if the object shrank or
// a read failed.
std::string shared_file_contents(SharedFile& file) {
    std::string contents;
    struct stat st {};
    if (file.fd < 0 || fstat(file.fd, &st) != 0 || st.st_size <= 0) {
        return contents;
    }
    contents.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = pread(file.fd, contents.data() + done, contents.size() - done,
                          static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    contents.resize(done);
    return contents;
}

void shared_file_close(SharedFile& file) {
    if (file.fd >= 0) {
        close(file.fd);
    }
    file = SharedFile{};
}

// A new object is filled with zeros, so the event starts unsignalled with no further setup.
CreateResult event_create(const std::string& name, Event& out) {
    out = Event{};
    SharedRegion region;
    CreateResult result = shm_create(name, page_size(), region);
    if (result == CreateResult::created) {
        out.word = static_cast<std::uint32_t*>(region.address);
    }
    return result;
}

bool event_open(const std::string& name, Event& out) {
    out = Event{};
    SharedRegion region;
    if (!shm_attach(name, sizeof(std::uint32_t), region)) {
        return false;
    }
    // Event keeps just the address, and event_close unmaps exactly one page, so an object of
    // another size cannot be accepted here.
    if (region.size != page_size()) {
        shm_detach(region);
        return false;
    }
    out.word = static_cast<std::uint32_t*>(region.address);
    return true;
}

void event_close(Event& event) {
    if (event.word) {
        munmap(event.word, page_size());
    }
    event = Event{};
}

// The store has to come before the wake, because a woken waiter reads the word again and would go
// back to sleep on 0. INT_MAX wakes every waiter, as a manual-reset event requires.
void event_set(Event& event) {
    std::atomic_ref<std::uint32_t>(*event.word).store(1, std::memory_order_release);
    futex(event.word, FUTEX_WAKE, INT_MAX, nullptr);
}

void event_reset(Event& event) {
    std::atomic_ref<std::uint32_t>(*event.word).store(0, std::memory_order_release);
}

bool event_is_set(Event& event) {
    return std::atomic_ref<std::uint32_t>(*event.word).load(std::memory_order_acquire) != 0;
}

// The flag is tested before the time, so a timeout of zero or less still reports an event that is
// already set. The futex result is not needed: a wake, a signal or a timeout all lead back to the
// same two tests.
bool event_wait(Event& event, int timeout_ms) {
    const std::int64_t deadline = now_ns() + (timeout_ms > 0 ? timeout_ms : 0) * kNsPerMs;
    for (;;) {
        if (event_is_set(event)) {
            return true;
        }
        std::int64_t remaining = deadline - now_ns();
        if (remaining <= 0) {
            return false;
        }
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(remaining / 1000000000);
        ts.tv_nsec = static_cast<long>(remaining % 1000000000);
        // Sleeps only while the word is still 0; a set in between returns at once.
        futex(event.word, FUTEX_WAIT, 0, &ts);
    }
}

bool spawn(const std::string& program, const std::vector<std::string>& args, Child& out) {
    out = Child{};
    if (program.empty() || program[0] != '/' || args.empty()) {
        return false;
    }
    // The array borrows the strings in args, which outlive the call, and must end with a null
    // pointer.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) {
        return false;
    }
    // A process group of its own, the signal mask cleared and the host's signal
    // dispositions not handed down.
    sigset_t empty;
    sigset_t defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    // SIGKILL and SIGSTOP are skipped because their dispositions cannot be changed.
    for (int sig = 1; sig < 32; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            sigaddset(&defaults, sig);
        }
    }
    // Group 0 makes the child the leader of a new group numbered by its own pid, so signals sent
    // to the host's group do not reach it.
    bool ok = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                  POSIX_SPAWN_SETSIGDEF) == 0 &&
              posix_spawnattr_setpgroup(&attr, 0) == 0 &&
              posix_spawnattr_setsigmask(&attr, &empty) == 0 &&
              posix_spawnattr_setsigdefault(&attr, &defaults) == 0;
    pid_t pid = -1;
    if (ok) {
        ok = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ) == 0;
    }
    posix_spawnattr_destroy(&attr);
    if (!ok) {
        return false;
    }
    out.pid = pid;
    // When no descriptor can be had, pidfd stays -1 and the functions below fall back to the pid.
    out.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (out.pidfd >= 0) {
        fcntl(out.pidfd, F_SETFD, FD_CLOEXEC);
    }
    return true;
}

bool child_running(Child& child) {
    if (child.pid < 0 || child.ended) {
        return false;
    }
    // A process descriptor becomes readable when the process ends. Polling it does not collect the
    // status, so child_reap still has to run.
    if (child.pidfd >= 0) {
        pollfd p{child.pidfd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
            child.ended = true;
        }
        return !child.ended;
    }
    int status = 0;
    // Here the test itself collects the status, so both flags are set together. ECHILD means that
    // there is nothing left to collect.
    pid_t r = waitpid(child.pid, &status, WNOHANG);
    if (r == child.pid || (r < 0 && errno == ECHILD)) {
        child.ended = true;
        child.reaped = true;
    }
    return !child.ended;
}

bool child_stopped(Child& child) {
    if (!child_running(child)) {
        return false;
    }
    // The child is not collected yet, so its id is still its own.
    std::ifstream stat("/proc/" + std::to_string(child.pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state letter follows the program name, which stands in parentheses and may contain ")"
    // itself, so the last one counts. In "12 (a) b) T 1" it is at index 8 and the state at index
    // 10.
    std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) {
        return false;
    }
    char state = line[close + 2];
    return state == 'T' || state == 't';
}

// A child that was never started counts as ended. With a timeout of 0 the state is still checked
// once.
bool child_wait_end(Child& child, int timeout_ms) {
    if (child.pid < 0 || child.ended) {
        return true;
    }
    const std::int64_t deadline = now_ns() + static_cast<std::int64_t>(timeout_ms) * kNsPerMs;
    if (child.pidfd >= 0) {
        for (;;) {
            // Worked out again on each pass, so an interrupted poll does not lengthen the wait.
            // With 1200000 ns left, poll gets 2 ms.
            std::int64_t remaining = deadline - now_ns();
            pollfd p{child.pidfd, POLLIN, 0};
            // Rounded up: poll counts whole milliseconds.
            int r = poll(
                &p, 1, remaining > 0 ? static_cast<int>((remaining + kNsPerMs - 1) / kNsPerMs) : 0);
            if (r > 0) {
                child.ended = true;
                return true;
            }
            if (r == 0 || errno != EINTR) {
                return false;
            }
        }
    }
    // Without a descriptor the child is checked about every 10 ms, so the wait may run past the
    // deadline by about one such step.
    while (child_running(child)) {
        if (now_ns() >= deadline) {
            return false;
        }
        sleep_ms(10);
    }
    return true;
}

// Does nothing until ended is set, which keeps the blocking waits below from hanging on a running
// child. The reaped flag prevents a second collection, when the pid might already belong to
// another process.
void child_reap(Child& child) {
    if (child.pid < 0 || child.reaped || !child.ended) {
        return;
    }
    if (child.pidfd >= 0) {
        siginfo_t info{};
        // By descriptor, so that no other child of the host is ever collected.
        while (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(child.pidfd), &info,
                      WEXITED) < 0 &&
               errno == EINTR) {
        }
        close(child.pidfd);
        child.pidfd = -1;
    } else {
        int status = 0;
        while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    child.reaped = true;
}

void child_kill_and_reap(Child& child) {
    if (child.pid < 0) {
        return;
    }
    if (child_running(child)) {
        if (child.pidfd >= 0) {
            syscall(SYS_pidfd_send_signal, child.pidfd, SIGKILL, nullptr, 0);
        } else {
            kill(child.pid, SIGKILL);
        }
        // Set by hand because child_reap ignores a child not marked as ended; its wait then lasts
        // until the kill has taken effect.
        child.ended = true;
    }
    child_reap(child);
    if (child.pidfd >= 0) {
        close(child.pidfd);
        child.pidfd = -1;
    }
}

int parent_pid() {
    return static_cast<int>(getppid());
}

bool thread_start(Thread& out, std::size_t stack_size, void* (*body)(void*), void* argument) {
    out = Thread{};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return false;
    }
    // pthread_attr_setstacksize rejects sizes below this minimum, so smaller requests are raised
    // to it.
    const auto minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
    std::size_t size = stack_size < minimum ? minimum : stack_size;
    pthread_t id{};
    bool ok = pthread_attr_setstacksize(&attr, size) == 0 &&
              pthread_create(&id, &attr, body, argument) == 0;
    pthread_attr_destroy(&attr);
    if (ok) {
        out.id = static_cast<unsigned long>(id);
        out.joinable = true;
    }
    return ok;
}

// Blocks until the thread body returns. Clearing the record makes a second call harmless, as a
// thread may be joined just once.
void thread_join(Thread& thread) {
    if (thread.joinable) {
        pthread_join(static_cast<pthread_t>(thread.id), nullptr);
    }
    thread = Thread{};
}

std::string module_path_of(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname || !info.dli_fname[0]) {
        return {};
    }
    // Resolves symbolic links and relative parts, and fails if the file no longer exists under
    // that name. The buffer comes from malloc, so it is copied and then freed.
    char* resolved = realpath(info.dli_fname, nullptr);
    if (!resolved) {
        return {};
    }
    std::string path(resolved);
    std::free(resolved);
    return path;
}

// The regular file test is needed because execute permission on a directory means search
// permission.
bool is_executable_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// At 34 minutes, 56 seconds and 789 ms the parts are 0x220000, 0x3800 and 0x315, giving 0x223B15.
// Milliseconds can need ten bits, so their top two overlap the seconds and the parts cannot always
// be recovered.
std::uint32_t local_time_mix() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    auto ms = static_cast<std::uint32_t>(ts.tv_nsec / 1000000);
    return ms | static_cast<std::uint32_t>(local.tm_sec) << 8 |
           static_cast<std::uint32_t>(local.tm_min) << 16;
}

std::int64_t monotonic_ms() {
    return now_ns() / kNsPerMs;
}

void sleep_ms(int milliseconds) {
    timespec ts{};
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000;
    // nanosleep stores the unslept time back in ts, so a signal does not shorten the total sleep.
    while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
    }
}

} // namespace ipc
