// Push conversions inside the library: the worker thread, the pushed virtual file and the
// stop. Each test runs on a fresh data segment with the copying filter main; the claim of
// the library is left out (begin_push_session), except in the test of the second start,
// which runs in a child process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/data_segment.h"
#include "shell/push_state.h"
#include "shell/shell.h"
#include "tests/push/push_support.h"

namespace {

using pushtest::Watchdog;

class PushWorker : public testing::Test {
  protected:
    Watchdog watchdog{60};
    DataSegment fresh;
    DsScope scope{fresh};
    pdftools::TempDir dir;

    std::string output() const { return dir.file("out.bin"); }

    std::intptr_t start(std::vector<std::string> options = {}) {
        option_texts = std::move(options);
        option_list.clear();
        for (const std::string& option : option_texts) {
            option_list.push_back(option.c_str());
        }
        option_list.push_back(nullptr);
        return begin_push_session(nullptr, nullptr, output().c_str(), "", option_list.data(),
                                  nullptr);
    }

    int put(const std::string& bytes, std::size_t from, std::size_t count) {
        return put_converter_block(nullptr, bytes.data() + from, static_cast<std::int32_t>(count),
                                   1);
    }

    std::vector<int> logged_reads() const {
        std::istringstream in(pdftools::read_file(dir.file("reads.log")));
        std::vector<int> reads;
        for (int n; in >> n;) {
            reads.push_back(n);
        }
        return reads;
    }

    std::vector<std::string> option_texts;
    std::vector<const char*> option_list;
};

struct PushCase {
    const char* name;
    std::size_t block_size; // 0: the whole data in one put
    bool final_empty_put;   // end the data with a put of length 0
    int extra_reads;        // reads the filter makes after the end
};

// Every block size gives the same bytes as the input, and with a final put of length 0 the
// conversion ends inside that put, however often the reader reads past the end.
TEST_F(PushWorker, BlocksOfEverySizeArriveWholeAndInOrder) {
    const PushCase cases[] = {
        {"1 byte", 1, true, 0},
        {"7 bytes", 7, true, 0},
        {"4096", 4096, true, 0},
        {"whole", 0, true, 0},
        {"whole, no end", 0, false, 0},
        {"7, no end", 7, false, 0},
        {"reads past end", 4096, true, 30},
    };
    const std::string data = pushtest::test_bytes(10000, 3);
    for (const PushCase& c : cases) {
        SCOPED_TRACE(c.name);
        DataSegment each;
        DsScope inner(each);
        ASSERT_EQ(start({"READ=3000", "EXTRA=" + std::to_string(c.extra_reads)}), 1);
        std::size_t step = c.block_size ? c.block_size : data.size();
        for (std::size_t at = 0; at < data.size(); at += step) {
            EXPECT_EQ(put(data, at, std::min(step, data.size() - at)), 0);
            EXPECT_FALSE(ds().push.finished) << "ended before the data did, at " << at;
        }
        if (c.final_empty_put) {
            EXPECT_EQ(put(data, 0, 0), 0);
            EXPECT_TRUE(ds().push.finished);
            EXPECT_EQ(ds().push.result, RC_OK);
        } else {
            EXPECT_FALSE(ds().push.finished); // the filter still waits for data
        }
        EXPECT_EQ(stop_converter(nullptr, 1), 0);
        EXPECT_EQ(pdftools::read_file(output()), data);
    }
}

// A read that asks for more than the block holds gets the rest of the block only; the
// next read waits for the next put.
TEST_F(PushWorker, ReadGetsOnlyTheRestOfTheBlock) {
    const std::string data = pushtest::test_bytes(50, 5);
    ASSERT_EQ(start({"READ=20", "LOG=" + dir.file("reads.log")}), 1);
    for (std::size_t at = 0; at < data.size(); at += 7) {
        put(data, at, std::min<std::size_t>(7, data.size() - at));
    }
    put(data, 0, 0);
    EXPECT_EQ(stop_converter(nullptr, 1), 0);
    std::vector<int> expected(7, 7);
    expected.push_back(1);
    expected.push_back(0);
    EXPECT_EQ(logged_reads(), expected);
    EXPECT_EQ(pdftools::read_file(output()), data);
}

// A stop while the worker waits for data ends the worker inside its read and releases the
// conversion's files; later puts do nothing.
TEST_F(PushWorker, StopInTheMiddleAbandonsTheConversion) {
    const std::string data = pushtest::test_bytes(8000, 7);
    ASSERT_EQ(start({"READ=1000"}), 1);
    put(data, 0, 4000);
    EXPECT_FALSE(ds().push.finished);
    EXPECT_EQ(stop_converter(nullptr, 1), 0);
    EXPECT_FALSE(ds().push.channel);
    EXPECT_EQ(pdftools::read_file(output()), data.substr(0, 4000));
    EXPECT_EQ(put(data, 4000, 4000), 0);
    EXPECT_EQ(pdftools::read_file(output()), data.substr(0, 4000));
}

TEST_F(PushWorker, StopWithoutAPutStartsNoWorker) {
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(stop_converter(nullptr, 1), 0);
    EXPECT_FALSE(ds().push.worker_started);
    EXPECT_FALSE(pdftools::file_exists(output()));
    EXPECT_EQ(put("abc", 0, 3), 0);
    EXPECT_FALSE(ds().push.worker_started);
}

// Puts that cannot be served (after the end, a negative length, a null block, an unknown
// session) return at once and leave the conversion where it was.
TEST_F(PushWorker, UnservablePutsReturnAtOnce) {
    const std::string data = pushtest::test_bytes(100, 9);
    EXPECT_EQ(put(data, 0, 10), 0); // before the start
    EXPECT_FALSE(ds().push.worker_started);
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(put(data, 0, 40), 0);
    EXPECT_EQ(put_converter_block(nullptr, data.data(), -5, 1), 0);
    EXPECT_EQ(put_converter_block(nullptr, nullptr, 10, 1), 0);
    EXPECT_EQ(put_converter_block(nullptr, data.data() + 40, 10, 0), 0);
    EXPECT_EQ(put(data, 40, 60), 0);
    EXPECT_EQ(put(data, 0, 0), 0);
    EXPECT_TRUE(ds().push.finished);
    EXPECT_EQ(put(data, 0, 10), 0); // after the end
    EXPECT_EQ(stop_converter(nullptr, 1), 0);
    EXPECT_EQ(pdftools::read_file(output()), data);
}

// The put's context reaches the filter's callbacks, as the start's did.
TEST_F(PushWorker, PutContextReplacesTheStartContext) {
    int start_context = 0;
    int put_context = 0;
    ASSERT_EQ(begin_push_session(&start_context, nullptr, output().c_str(), "", nullptr, nullptr),
              1);
    EXPECT_EQ(ds().shell.context, &start_context);
    put_converter_block(&put_context, "xy", 2, 1);
    EXPECT_EQ(ds().shell.context, &put_context);
    stop_converter(nullptr, 1);
}

// A library that was claimed hands a second push start to the helper program; beside this
// test program there is none, so the start fails.
TEST(PushStart, SecondStartInTheProcessGoesToTheHelper) {
    pdftools::TempDir dir;
    std::string out = dir.file("out.bin");
    EXPECT_TRUE(pushtest::in_child([&]() -> std::string {
        DataSegment fresh;
        DsScope scope(fresh);
        if (start_converter(nullptr, nullptr, out.c_str(), "", nullptr, nullptr) != 1) {
            return "the first start did not run in the library";
        }
        std::intptr_t second = start_converter(nullptr, nullptr, out.c_str(), "", nullptr, nullptr);
        stop_converter(nullptr, 1);
        return second == 0 ? "" : "the second start did not fail without a helper";
    }));
}

// The address space this process has mapped now, in bytes.
rlim_t mapped_bytes() {
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    statm >> pages;
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Under a memory limit that leaves no room for the worker's stack, the start fails with
// the failure value at once; a later put and the stop do nothing and return, and no
// output is made.
TEST(PushStart, StartWithoutRoomForTheWorkerFails) {
    pdftools::TempDir dir;
    std::string out = dir.file("out.bin");
    EXPECT_TRUE(pushtest::in_child([&]() -> std::string {
        DataSegment fresh;
        DsScope scope(fresh);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = mapped_bytes() + (2u << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            return "the limit could not be set";
        }
        std::intptr_t session =
            begin_push_session(nullptr, nullptr, out.c_str(), "", nullptr, nullptr);
        std::string report;
        if (session != 0) {
            report += "the start gave " + std::to_string(session) + "; ";
        }
        if (put_converter_block(nullptr, "abc", 3, 1) != 0 ||
            put_converter_block(nullptr, "", 0, 1) != 0 || stop_converter(nullptr, 1) != 0) {
            report += "a put or the stop did not give 0; ";
        }
        if (ds().push.worker_started) {
            report += "a put took the session for a running one; ";
        }
        if (pdftools::file_exists(out)) {
            report += "an output was made; ";
        }
        return report;
    }));
}

} // namespace
