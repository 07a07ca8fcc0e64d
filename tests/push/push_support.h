// Support of the push and helper tests: watchdogs, child processes, the shared objects a
// session leaves, test data.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/pdf_tools.h"

namespace pushtest {

// Ends the whole test program when a test hangs, so that a hang fails instead of stalling.
class Watchdog {
  public:
    explicit Watchdog(unsigned seconds);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
};

// Runs body in a forked child (a library runs one conversion per process in itself). The
// body returns "" when all went well, else what went wrong; a crash or a child that does
// not end within timeout_seconds (it is killed) is a failure too.
testing::AssertionResult in_child(const std::function<std::string()>& body,
                                  unsigned timeout_seconds = 60);

// The named shared objects of helper sessions present now.
std::set<std::string> session_objects();
// Every session object present now and not in before is gone within seconds. Other
// test programs may be running sessions of their own meanwhile, for as long as the load
// of the machine makes them take: an object another process still has mapped is theirs.
testing::AssertionResult no_session_objects_left(const std::set<std::string>& before);
// The processes whose parent is this process.
std::vector<int> child_pids();
// Every child process of this process has been collected.
bool no_children_left();

std::string test_bytes(std::size_t size, unsigned seed);
std::string helper_program();      // the helper program beside the libraries
std::string fake_helper_program(); // the scripted stand-in
std::string copy_library();        // the copying test filter library

} // namespace pushtest
