// Conversions run by the real helper program with the copying test filter library:
// delegated one-shot and push conversions give the bytes an in-library conversion gives,
// progress and cancelling cross the process boundary, and a missing or killed helper
// leaves nothing behind. Tests that run a second conversion in one process do so in a
// child process.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ipc.h"
#include "shell/krv.h"
#include "shell/push_state.h"
#include "tests/push/push_support.h"

namespace {

using pushtest::Watchdog;
namespace fs = std::filesystem;

HelperLaunch real_helper() {
    return HelperLaunch{pushtest::helper_program(), pushtest::copy_library(), 10000};
}

std::vector<std::int32_t>* g_seen = nullptr;
std::int32_t g_cancel_at = -2; // the percent answered with -1

std::int32_t record_progress(void*, std::int32_t percent) {
    g_seen->push_back(percent);
    return percent == g_cancel_at ? -1 : 0;
}

class HelperConversion : public testing::Test {
  protected:
    void TearDown() override {
        EXPECT_TRUE(pushtest::no_session_objects_left(before));
        EXPECT_TRUE(pushtest::no_children_left());
    }
    Watchdog watchdog{120};
    pdftools::TempDir dir;
    std::set<std::string> before = pushtest::session_objects();
};

// The helper runs the whole conversion in its copy of the library; the progress of that
// conversion reaches this process's callback, and an answer of -1 cancels it with 13.
TEST_F(HelperConversion, WholeConversionWithProgressAndCancel) {
    const std::string data = pushtest::test_bytes(5000, 21);
    pdftools::write_file(dir.file("in.bin"), data);
    struct Case {
        std::int32_t cancel_at;
        std::vector<std::int32_t> seen;
        int code;
    };
    const Case cases[] = {{-2, {20, 40, 60, 80, 100}, RC_OK}, {40, {20, 40}, RC_CANCELLED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cancel_at);
        std::vector<std::int32_t> seen;
        g_seen = &seen;
        g_cancel_at = c.cancel_at;
        const char* options[] = {"READ=1000", "PROGRESS", nullptr};
        int marker = 0;
        EXPECT_EQ(helper_convert(real_helper(), dir.file("in.bin").c_str(),
                                 dir.file("out.bin").c_str(), "", options,
                                 reinterpret_cast<KrvFn>(&record_progress), &marker),
                  c.code);
        EXPECT_EQ(seen, c.seen);
        if (c.code == RC_OK) {
            EXPECT_EQ(pdftools::read_file(dir.file("out.bin")), data);
        }
        g_seen = nullptr;
    }
}

// A push conversion in the helper gives the pushed bytes whatever the block size, with a
// final put of length 0 or without.
TEST_F(HelperConversion, PushConversionInTheHelper) {
    const std::string data = pushtest::test_bytes(9000, 23);
    struct Case {
        std::size_t block; // 0: all in one put
        bool final_empty_put;
    };
    const Case cases[] = {{1, true}, {7, false}, {4096, true}, {0, true}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.block << (c.final_empty_put ? " end" : ""));
        std::remove(dir.file("out.bin").c_str());
        const char* options[] = {"READ=3000", nullptr};
        HelperSession* session =
            helper_start(real_helper(), "", dir.file("out.bin").c_str(), "", options);
        ASSERT_NE(session, nullptr);
        std::size_t step = c.block ? c.block : data.size();
        for (std::size_t at = 0; at < data.size(); at += step) {
            EXPECT_EQ(put_helper_block(data.data() + at,
                                       static_cast<std::int32_t>(std::min(step, data.size() - at)),
                                       session),
                      0);
        }
        if (c.final_empty_put) {
            EXPECT_EQ(put_helper_block(data.data(), 0, session), 0);
        }
        EXPECT_EQ(stop_helper_converter(session), 0);
        EXPECT_EQ(pdftools::read_file(dir.file("out.bin")), data);
    }
}

// A directory whose full name is at least `length` characters long, made of components
// that each fit a file name.
std::string deep_directory(const std::string& base, std::size_t length) {
    std::string path = base;
    for (char c = 'a'; path.size() < length; ++c) {
        path += "/" + std::string(200, c);
        fs::create_directory(path);
    }
    return path;
}

struct LongNameCase {
    const char* name;
    bool long_input, long_output, long_option, long_format;
};

// Names of any length pass through the helper whole, in a whole conversion and in a push
// conversion: none is cut or refused.
TEST_F(HelperConversion, NamesOfAnyLengthPass) {
    const std::string data = pushtest::test_bytes(4000, 61);
    const std::string deep = deep_directory(dir.path(), 3000);
    const LongNameCase cases[] = {
        {"short", false, false, false, false}, {"input", true, false, false, false},
        {"output", false, true, false, false}, {"option", false, false, true, false},
        {"format", false, false, false, true}, {"all", true, true, true, true},
    };
    for (const LongNameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = (c.long_input ? deep : dir.path()) + "/in.bin";
        const std::string output = (c.long_output ? deep : dir.path()) + "/out.bin";
        const std::string log = (c.long_option ? deep : dir.path()) + "/reads.log";
        const std::string option = "LOG=" + log;
        const std::string format = c.long_format ? std::string(300, 'f') : "";
        for (bool push : {false, true}) {
            SCOPED_TRACE(push ? "push" : "whole");
            pdftools::write_file(input, data);
            std::remove(output.c_str());
            std::remove(log.c_str());
            const char* options[] = {"READ=1000", option.c_str(), nullptr};
            if (push) {
                HelperSession* session =
                    helper_start(real_helper(), "", output.c_str(), format.c_str(), options);
                ASSERT_NE(session, nullptr);
                EXPECT_EQ(
                    put_helper_block(data.data(), static_cast<std::int32_t>(data.size()), session),
                    0);
                EXPECT_EQ(put_helper_block(data.data(), 0, session), 0);
                EXPECT_EQ(stop_helper_converter(session), 0);
            } else {
                EXPECT_EQ(helper_convert(real_helper(), input.c_str(), output.c_str(),
                                         format.c_str(), options, nullptr, nullptr),
                          RC_OK);
            }
            EXPECT_EQ(pdftools::read_file(output), data);
            EXPECT_TRUE(pdftools::file_exists(log));
        }
    }
}

std::int32_t stop_helper_progress(void* context, std::int32_t) {
    auto* stopped = static_cast<int*>(context);
    for (int pid : pushtest::child_pids()) {
        kill(pid, SIGSTOP);
        ++*stopped;
    }
    return 0;
}

// A helper that is stopped and stays stopped longer than the answer timeout is taken for
// one that does not answer: the call gives 16 (a put or stop returns), the helper is
// killed and collected and nothing is left behind.
TEST_F(HelperConversion, StoppedHelperIsTakenForOneThatDoesNotAnswer) {
    const std::string data = pushtest::test_bytes(5000, 67);
    pdftools::write_file(dir.file("in.bin"), data);
    HelperLaunch launch = real_helper();
    launch.answer_timeout_ms = 1000;
    for (bool push : {false, true}) {
        SCOPED_TRACE(push ? "push" : "whole");
        auto began = std::chrono::steady_clock::now();
        int stopped = 0;
        if (push) {
            const char* options[] = {"READ=1000", nullptr};
            HelperSession* session =
                helper_start(launch, "", dir.file("pushed.bin").c_str(), "", options);
            ASSERT_NE(session, nullptr);
            EXPECT_EQ(put_helper_block(data.data(), 1000, session), 0);
            stop_helper_progress(&stopped, 0);
            EXPECT_EQ(put_helper_block(data.data() + 1000, 1000, session), 0);
            EXPECT_EQ(put_helper_block(data.data() + 2000, 1000, session), 0);
            EXPECT_EQ(stop_helper_converter(session), 0);
        } else {
            const char* options[] = {"READ=1000", "PROGRESS", nullptr};
            EXPECT_EQ(helper_convert(launch, dir.file("in.bin").c_str(),
                                     dir.file("out.bin").c_str(), "", options,
                                     reinterpret_cast<KrvFn>(&stop_helper_progress), &stopped),
                      RC_HELPER_OR_MATH);
        }
        EXPECT_EQ(stopped, 1);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(30));
        EXPECT_TRUE(pushtest::no_children_left());
    }
}

// Runs a host in a child process: loads the library, and runs conversions through its
// exports.
struct Host {
    void* handle = nullptr;
    decltype(&KRVto) convert = nullptr;
    decltype(&iKRVto) convert_with_context = nullptr;
    decltype(&StartKRVConverter) start = nullptr;
    decltype(&PutKRVTempBlock) put = nullptr;
    decltype(&StopKRVConverter) stop = nullptr;

    std::string load(const std::string& library) {
        handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            return std::string("dlopen: ") + dlerror();
        }
        convert = reinterpret_cast<decltype(convert)>(dlsym(handle, "KRVto"));
        convert_with_context =
            reinterpret_cast<decltype(convert_with_context)>(dlsym(handle, "iKRVto"));
        start = reinterpret_cast<decltype(start)>(dlsym(handle, "StartKRVConverter"));
        put = reinterpret_cast<decltype(put)>(dlsym(handle, "PutKRVTempBlock"));
        stop = reinterpret_cast<decltype(stop)>(dlsym(handle, "StopKRVConverter"));
        return convert && convert_with_context && start && put && stop ? "" : "missing exports";
    }

    int one_shot(const std::string& in, const std::string& out) {
        const char* options[] = {"READ=700", nullptr};
        return convert(in.c_str(), out.c_str(), "", options, nullptr);
    }

    // A push conversion of the data in blocks of 1000 bytes; the session value or 0.
    std::intptr_t push(const std::string& data, const std::string& out) {
        std::intptr_t session = start("", out.c_str(), "", nullptr, nullptr);
        if (session == 0) {
            return 0;
        }
        for (std::size_t at = 0; at < data.size(); at += 1000) {
            put(data.data() + at,
                static_cast<std::int32_t>(std::min<std::size_t>(1000, data.size() - at)), session);
        }
        put(data.data(), 0, session);
        stop(session);
        return session;
    }
};

// Runs body in a child process that has loaded a fresh copy of the test library.
testing::AssertionResult in_child_with_library(const std::function<std::string(Host&)>& body) {
    return pushtest::in_child([&]() -> std::string {
        Host host;
        const std::string problem = host.load(pushtest::copy_library());
        return problem.empty() ? body(host) : problem;
    });
}

void copy_program(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all);
}

// The first conversion of a host process runs in the library, the second and third and a
// push conversion after them in the helper; all give the same bytes. The library may lie
// in a directory with a blank in its name.
TEST_F(HelperConversion, LaterConversionsOfAProcessRunInTheHelper) {
    const std::string data = pushtest::test_bytes(6000, 29);
    pdftools::write_file(dir.file("in.bin"), data);
    const std::string blank_dir = dir.file("lib dir");
    fs::create_directory(blank_dir);
    copy_program(pushtest::copy_library(), blank_dir + "/KRVPUSHT.so");
    copy_program(pushtest::helper_program(), blank_dir + "/KRVMT32W");

    for (const std::string& library : {pushtest::copy_library(), blank_dir + "/KRVPUSHT.so"}) {
        SCOPED_TRACE(library);
        EXPECT_TRUE(pushtest::in_child([&]() -> std::string {
            Host host;
            std::string problem = host.load(library);
            if (!problem.empty()) {
                return problem;
            }
            std::string report;
            for (int i = 1; i <= 3; ++i) {
                std::string out = dir.file("out" + std::to_string(i) + ".bin");
                int code = host.one_shot(dir.file("in.bin"), out);
                if (code != 0 || pdftools::read_file(out) != data) {
                    report +=
                        "conversion " + std::to_string(i) + " gave " + std::to_string(code) + "; ";
                }
            }
            std::intptr_t session = host.push(data, dir.file("pushed.bin"));
            if (session == 0 || session == 1) {
                report += "the push start was not delegated; ";
            }
            if (pdftools::read_file(dir.file("pushed.bin")) != data) {
                report += "the delegated push gave other bytes; ";
            }
            if (!pushtest::no_children_left()) {
                report += "a helper was not collected; ";
            }
            return report;
        }));
    }
}

// Without the helper program beside the library, the second conversion gives 16, a push
// start gives 0, and no file or shared object is left behind.
TEST_F(HelperConversion, MissingHelperGives16AndLeavesNothing) {
    const std::string data = pushtest::test_bytes(3000, 31);
    pdftools::write_file(dir.file("in.bin"), data);
    const std::string alone = dir.file("alone");
    fs::create_directory(alone);
    copy_program(pushtest::copy_library(), alone + "/KRVPUSHT.so");
    EXPECT_TRUE(pushtest::in_child([&]() -> std::string {
        Host host;
        std::string problem = host.load(alone + "/KRVPUSHT.so");
        if (!problem.empty()) {
            return problem;
        }
        std::string report;
        if (host.one_shot(dir.file("in.bin"), dir.file("out1.bin")) != 0) {
            report += "the first conversion failed; ";
        }
        int second = host.one_shot(dir.file("in.bin"), dir.file("out2.bin"));
        if (second != RC_HELPER_OR_MATH) {
            report += "the second conversion gave " + std::to_string(second) + "; ";
        }
        if (host.push(data, dir.file("pushed.bin")) != 0) {
            report += "a push start without a helper did not fail; ";
        }
        return report;
    }));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"alone", "in.bin", "out1.bin"}));
    EXPECT_EQ(pdftools::directory_entries(alone), std::vector<std::string>{"KRVPUSHT.so"});
}

// A host that ignores SIGCHLD has its children collected by the system; delegation still
// works and does not wait for a child that can no longer be collected.
TEST_F(HelperConversion, HostThatIgnoresChildSignals) {
    const std::string data = pushtest::test_bytes(3000, 53);
    pdftools::write_file(dir.file("in.bin"), data);
    EXPECT_TRUE(pushtest::in_child([&]() -> std::string {
        signal(SIGCHLD, SIG_IGN);
        Host host;
        std::string problem = host.load(pushtest::copy_library());
        if (!problem.empty()) {
            return problem;
        }
        std::string report;
        for (int i = 1; i <= 2; ++i) {
            std::string out = dir.file("out" + std::to_string(i) + ".bin");
            if (host.one_shot(dir.file("in.bin"), out) != 0 || pdftools::read_file(out) != data) {
                report += "conversion " + std::to_string(i) + " failed; ";
            }
        }
        if (host.push(data, dir.file("pushed.bin")) == 0 ||
            pdftools::read_file(dir.file("pushed.bin")) != data) {
            report += "the delegated push failed; ";
        }
        return report;
    }));
}

std::int32_t kill_helper_progress(void* context, std::int32_t) {
    auto* killed = static_cast<int*>(context);
    for (int pid : pushtest::child_pids()) {
        kill(pid, SIGKILL);
        ++*killed;
    }
    return 0;
}

// A helper killed in the middle of a conversion gives 16 within a few seconds; the helper
// is collected and nothing is left behind.
TEST_F(HelperConversion, KilledHelperGives16WithoutAHang) {
    const std::string data = pushtest::test_bytes(5000, 37);
    pdftools::write_file(dir.file("in.bin"), data);
    EXPECT_TRUE(in_child_with_library([&](Host& host) -> std::string {
        if (host.one_shot(dir.file("in.bin"), dir.file("out1.bin")) != 0) {
            return "the first conversion failed";
        }
        int killed = 0;
        const char* options[] = {"READ=1000", "PROGRESS", nullptr};
        auto began = std::chrono::steady_clock::now();
        int code = host.convert_with_context(&killed, dir.file("in.bin").c_str(),
                                             dir.file("out2.bin").c_str(), "", options,
                                             reinterpret_cast<KrvFn>(&kill_helper_progress));
        auto took = std::chrono::steady_clock::now() - began;
        std::string report;
        if (killed != 1) {
            report += "killed " + std::to_string(killed) + " helpers; ";
        }
        if (code != RC_HELPER_OR_MATH) {
            report += "the conversion gave " + std::to_string(code) + "; ";
        }
        if (took > std::chrono::seconds(8)) {
            report += "it took too long; ";
        }
        if (!pushtest::no_children_left()) {
            report += "the helper was not collected; ";
        }
        return report;
    }));
}

// While the conversion that claimed the library runs on one host thread, another thread's
// conversion is delegated and finishes; neither disturbs the other.
struct Overlap {
    std::mutex mutex;
    std::condition_variable changed;
    bool delegated_done = false;
};

std::int32_t wait_for_delegated(void* context, std::int32_t) {
    auto* overlap = static_cast<Overlap*>(context);
    std::unique_lock<std::mutex> lock(overlap->mutex);
    overlap->changed.wait_for(lock, std::chrono::seconds(20),
                              [overlap] { return overlap->delegated_done; });
    return 0;
}

TEST_F(HelperConversion, DelegationRunsBesideTheClaimingConversion) {
    const std::string data = pushtest::test_bytes(5000, 47);
    pdftools::write_file(dir.file("in.bin"), data);
    EXPECT_TRUE(in_child_with_library([&](Host& host) -> std::string {
        Overlap overlap;
        int first = -1;
        std::thread claiming([&] {
            const char* options[] = {"READ=1000", "PROGRESS", nullptr};
            first = host.convert_with_context(&overlap, dir.file("in.bin").c_str(),
                                              dir.file("first.bin").c_str(), "", options,
                                              reinterpret_cast<KrvFn>(&wait_for_delegated));
        });
        // The claiming conversion has begun once its output exists.
        for (int i = 0; i < 2000 && !pdftools::file_exists(dir.file("first.bin")); ++i) {
            ipc::sleep_ms(5);
        }
        int second = host.one_shot(dir.file("in.bin"), dir.file("second.bin"));
        {
            std::lock_guard<std::mutex> lock(overlap.mutex);
            overlap.delegated_done = true;
        }
        overlap.changed.notify_all();
        claiming.join();
        std::string report;
        if (first != 0 || second != 0) {
            report += "codes " + std::to_string(first) + " and " + std::to_string(second) + "; ";
        }
        if (pdftools::read_file(dir.file("first.bin")) != data ||
            pdftools::read_file(dir.file("second.bin")) != data) {
            report += "an output differs from the input; ";
        }
        return report;
    }));
}

// A host that leaves without stopping its push conversion: the library's exit releases
// the worker, which waits for a block, and the process ends instead of hanging.
TEST_F(HelperConversion, UnstoppedPushEndsWithTheProcess) {
    const std::string data = pushtest::test_bytes(4000, 43);
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(30);
        Host host;
        if (!host.load(pushtest::copy_library()).empty()) {
            _exit(1);
        }
        std::intptr_t session = host.start("", dir.file("out.bin").c_str(), "", nullptr, nullptr);
        host.put(data.data(), 2000, session);
        std::exit(session == 1 ? 7 : 2); // runs the library's exit code
    }
    int status = 0;
    // Generous: a loaded machine may take long to start the process; a hang never ends.
    for (int waited = 0; waited < 1200 && waitpid(pid, &status, WNOHANG) == 0; ++waited) {
        usleep(50000);
    }
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the host process hung at its exit";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the host process died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_EQ(pdftools::read_file(dir.file("out.bin")), data.substr(0, 2000));
}

} // namespace
