/*
 * Keeps tests that fork or run sessions from hanging or leaving things behind. in_child runs a
 * body in a forked process and carries its verdict back through a pipe, while the parent keeps the
 * deadline. The leftover check compares /dev/shm with a snapshot that the caller must take before
 * its sessions start, and uses /proc to tell this program's objects from those of others. The
 * remaining functions give repeatable data and the paths of the programs and library that tests
 * use.
 */
#include "tests/push/push_support.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace pushtest {

Watchdog::Watchdog(unsigned seconds) {
    // A process has a single alarm, so a second Watchdog replaces the time of the first, and
    // destroying either cancels it for both. Keep one alive at a time.
    alarm(seconds);
}

Watchdog::~Watchdog() {
    alarm(0);
}

testing::AssertionResult in_child(const std::function<std::string()>& body,
                                  unsigned timeout_seconds) {
    int fds[2];
    if (pipe(fds) != 0) {
        return testing::AssertionFailure() << "pipe failed";
    }
    // Output still buffered here would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        return testing::AssertionFailure() << "fork failed";
    }
    if (pid == 0) {
        close(fds[0]);
        // A forked child does not inherit the pending alarm, so it sets its own, 5 seconds behind
        // the parent's deadline: 65 for the default 60.
        alarm(timeout_seconds + 5);
        std::string report = body();
        report.insert(0, "R"); // marks a body that returned
        (void)!write(fds[1], report.data(), report.size());
        // _exit skips the exit handlers and static destructors copied from the parent.
        _exit(0);
    }
    // While the parent held a write end, read would never report the end of the data.
    close(fds[1]);
    std::string report;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    bool timed_out = false;
    for (;;) {
        // The time left is worked out anew on each pass, so signals and partial reads do not
        // extend the deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            timed_out = r == 0;
            break;
        }
        char chunk[512];
        ssize_t got = read(fds[0], chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        report.append(chunk, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    if (timed_out) {
        // The kill must come before waitpid, which would otherwise wait for the hung child.
        kill(pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timed_out) {
        return testing::AssertionFailure() << "the child hung and was killed";
    }
    // A body that went well sends just "R". No data at all means that the child ended before its
    // body returned.
    if (report.empty() || report[0] != 'R') {
        return testing::AssertionFailure()
               << "the child died"
               << (WIFSIGNALED(status) ? " of signal " + std::to_string(WTERMSIG(status)) : "");
    }
    report.erase(0, 1);
    if (!report.empty()) {
        return testing::AssertionFailure() << report;
    }
    return testing::AssertionSuccess();
}

std::set<std::string> session_objects() {
    std::set<std::string> names;
    if (DIR* dir = opendir("/dev/shm")) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.find(":KRV") != std::string::npos) {
                names.insert(name);
            }
        }
        closedir(dir);
    }
    return names;
}

namespace {

// The parent of a process, or -1 when it has gone.
long parent_of(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold spaces or ')', so the fields are
    // counted from the last one: "12 (a) b) S 7" gives parent 7.
    std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 > line.size()) {
        return -1;
    }
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    long parent = -1;
    rest >> state >> parent;
    return parent;
}

// Removes from names every object that a process other than this one and its children
// has mapped: a session of another test program running at the same time, which this
// test cannot have left behind. An object nobody maps is left in names.
void drop_held_elsewhere(std::set<std::string>& names) {
    const long me = static_cast<long>(getpid());
    DIR* proc = opendir("/proc");
    if (!proc) {
        return;
    }
    while (dirent* entry = readdir(proc)) {
        std::string pid = entry->d_name;
        if (names.empty()) {
            break;
        }
        // The digit test must come before stol, which throws on names such as "self".
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos ||
            std::stol(pid) == me || parent_of(pid) == me) {
            continue;
        }
        std::ifstream maps("/proc/" + pid + "/maps");
        const std::string prefix = "/dev/shm/";
        for (std::string line; std::getline(maps, line);) {
            std::size_t at = line.find(prefix);
            if (at == std::string::npos) {
                continue;
            }
            std::string name = line.substr(at + prefix.size());
            const std::string deleted = " (deleted)";
            // The kernel adds this suffix to the path of a mapped file that has been unlinked.
            if (name.ends_with(deleted)) {
                name.erase(name.size() - deleted.size());
            }
            names.erase(name);
        }
    }
    closedir(proc);
}

} // namespace

testing::AssertionResult no_session_objects_left(const std::set<std::string>& before) {
    std::set<std::string> left;
    // 150 rounds with 100 ms of sleep wait about 15 seconds; the failure lists what the last round
    // found.
    for (int attempt = 0; attempt < 150; ++attempt) {
        left.clear();
        for (const std::string& name : session_objects()) {
            if (!before.count(name)) {
                left.insert(name);
            }
        }
        drop_held_elsewhere(left);
        if (left.empty()) {
            return testing::AssertionSuccess();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << "shared objects left behind:";
    for (const std::string& name : left) {
        failure << " " << name;
    }
    return failure;
}

std::vector<int> child_pids() {
    std::vector<int> pids;
    const long me = static_cast<long>(getpid());
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        std::string pid = entry->d_name;
        if (!pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos &&
            parent_of(pid) == me) {
            pids.push_back(std::stoi(pid));
        }
    }
    if (proc) {
        closedir(proc);
    }
    return pids;
}

bool no_children_left() {
    int status = 0;
    // waitpid gives 0 while a child still runs and a pid when it collects one, so a finished child
    // makes this call false and is gone for the next.
    return waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

std::string test_bytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        // Unsigned arithmetic wraps, so a seed gives the same bytes each time. Bits 16 to 23 are
        // taken because the low bits of such a generator repeat quickly.
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return bytes;
}

std::string helper_program() {
    return pdftools::build_dir() + "/lib/KRVMT32W";
}

std::string fake_helper_program() {
    return pdftools::build_dir() + "/bin/krv_fake_helper";
}

std::string copy_library() {
    return pdftools::filter_library("KRVPUSHT");
}

} // namespace pushtest
