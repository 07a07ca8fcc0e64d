// Conversions of the 16-bit model side by side: push conversions of different pictures on
// different host threads, interleaved every way, give the files they give one at a time.
// Also run under ThreadSanitizer (ctest label "tsan").
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys16/sys16.h"
#include "tests/host16/host16_support.h"
#include "tests/support/pdf_tools.h"

namespace {

using host16test::leftovers;
using host16test::nothing_left;
using host16test::pictures;
using host16test::qpx612t16;

struct Job {
    std::string bytes;
    std::size_t block;
    std::string output;
    std::string expected;
};

// Two conversions of each picture, in different block sizes, each with the file it gives
// alone.
std::vector<Job> jobs(const pdftools::TempDir& dir) {
    std::vector<Job> list;
    const std::size_t blocks[] = {97, 1000, 4096, 13};
    int n = 0;
    for (const host16test::Picture& picture : pictures()) {
        const std::string alone = dir.file("alone-" + picture.name + ".pdf");
        host16test::push_bytes(picture.bytes, 65535, alone);
        const std::string expected = pdftools::read_file(alone);
        std::remove(alone.c_str());
        for (int copy = 0; copy < 2; ++copy, ++n) {
            list.push_back({picture.bytes, blocks[n % 4],
                            dir.file("job" + std::to_string(n) + ".pdf"), expected});
        }
    }
    return list;
}

void check_outputs(const std::vector<Job>& list) {
    for (const Job& job : list) {
        EXPECT_EQ(pdftools::read_file(job.output), job.expected) << job.output;
        std::remove(job.output.c_str());
    }
}

// Every conversion on a host thread of its own, all at once; one-shot conversions run
// beside them.
TEST(Interleaved16, EachOnItsOwnThread) {
    pdftools::TempDir dir;
    std::vector<Job> list = jobs(dir);
    auto before = leftovers(dir.path());
    std::atomic<int> go{0};
    std::vector<std::thread> threads;
    for (const Job& job : list) {
        threads.emplace_back([&job, &go] {
            const auto& lib = qpx612t16();
            while (go.load() == 0) {
                std::this_thread::yield();
            }
            Krv16Handle handle = lib.start("", job.output.c_str(), "", nullptr, nullptr);
            ASSERT_NE(handle, 0);
            for (std::size_t at = 0; at < job.bytes.size(); at += job.block) {
                const auto n = static_cast<uint16_t>(std::min(job.block, job.bytes.size() - at));
                EXPECT_EQ(lib.put(job.bytes.data() + at, n, handle), 0);
            }
            EXPECT_EQ(lib.put(job.bytes.data(), 0, handle), 0);
            EXPECT_EQ(lib.stop(handle), 0);
        });
    }
    const std::string one_shot_input = dir.file("in.twg");
    pdftools::write_file(one_shot_input, pictures()[1].bytes);
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            while (go.load() == 0) {
                std::this_thread::yield();
            }
            std::vector<const char*> options = {"DT", nullptr};
            const std::string out = dir.file("one" + std::to_string(i) + ".pdf");
            EXPECT_EQ(
                qpx612t16().krvto(one_shot_input.c_str(), out.c_str(), "", options.data(), nullptr),
                0);
        });
    }
    go.store(1);
    for (std::thread& t : threads) {
        t.join();
    }
    check_outputs(list);
    for (int i = 0; i < 2; ++i) {
        const std::string out = dir.file("one" + std::to_string(i) + ".pdf");
        EXPECT_EQ(pdftools::read_file(out), list[2].expected);
        std::remove(out.c_str());
    }
    std::remove(one_shot_input.c_str());
    EXPECT_TRUE(nothing_left(before, dir.path()));
}

// The puts of all conversions in turn, each put from a new host thread: a conversion is
// resumed from another thread than the one it last ran for.
TEST(Interleaved16, PutsInTurnFromChangingThreads) {
    pdftools::TempDir dir;
    std::vector<Job> list = jobs(dir);
    auto before = leftovers(dir.path());
    const auto& lib = qpx612t16();
    std::vector<Krv16Handle> handles;
    std::vector<std::size_t> at(list.size(), 0);
    for (const Job& job : list) {
        handles.push_back(lib.start("", job.output.c_str(), "", nullptr, nullptr));
        ASSERT_NE(handles.back(), 0);
    }
    for (bool more = true; more;) {
        more = false;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (at[i] > list[i].bytes.size()) {
                continue;
            }
            more = true;
            const Job& job = list[i];
            const std::size_t n = std::min(job.block, job.bytes.size() - at[i]);
            int result = -100;
            std::thread([&] {
                result = lib.put(job.bytes.data() + at[i], static_cast<uint16_t>(n), handles[i]);
            }).join();
            EXPECT_EQ(result, 0);
            // After the last block comes the put of length 0.
            at[i] += n == 0 ? 1 : n;
        }
    }
    for (Krv16Handle handle : handles) {
        std::thread([&] { EXPECT_EQ(lib.stop(handle), 0); }).join();
    }
    check_outputs(list);
    EXPECT_TRUE(nothing_left(before, dir.path()));
}

} // namespace
