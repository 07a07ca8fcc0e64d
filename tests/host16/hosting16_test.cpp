// How the 16-bit model hosts its conversions: the host callbacks of a push conversion run
// on the host's thread that made the put, a put or stop from inside one of them does
// nothing, and single-instance mode runs one conversion at a time on the library's own
// instance, each from the library's load-time state.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/sys16/sys16.h"
#include "tests/host16/host16_support.h"
#include "tests/shell/fake_host_files.h"
#include "tests/support/pdf_tools.h"

namespace {

using host16test::convert_bytes;
using host16test::leftovers;
using host16test::nothing_left;
using host16test::pictures;
using host16test::qpx612t16;

// The host's files, each call's thread, and what a callback does re-entrantly.
struct HostedFiles {
    FakeHostFiles files;
    std::vector<std::thread::id> threads;
    Krv16Handle handle = 0;
    bool reenter = false;
    std::vector<int> reentrant_results;

    void note() {
        threads.push_back(std::this_thread::get_id());
        if (reenter && handle != 0) {
            const auto& lib = qpx612t16();
            reentrant_results.push_back(lib.iput(this, "x", 1, handle));
            reentrant_results.push_back(lib.istop(this, handle));
        }
    }
};

HostedFiles* hosted(void* context) {
    return static_cast<HostedFiles*>(context);
}

extern "C" intptr_t h_open(void* c, const char* name, int32_t mode, int32_t purpose) {
    hosted(c)->note();
    return hosted(c)->files.do_open(name, mode, purpose);
}
extern "C" int32_t h_read(void* c, intptr_t h, void* buffer, int32_t count) {
    hosted(c)->note();
    return hosted(c)->files.do_read(h, buffer, count);
}
extern "C" int32_t h_write(void* c, intptr_t h, const void* buffer, int32_t count) {
    hosted(c)->note();
    return hosted(c)->files.do_write(h, buffer, count);
}
extern "C" int32_t h_close(void* c, intptr_t h) {
    hosted(c)->note();
    return hosted(c)->files.do_close(h);
}
extern "C" int32_t h_seek(void* c, intptr_t h, int32_t offset, int32_t origin) {
    hosted(c)->note();
    return hosted(c)->files.do_seek(h, offset, origin);
}
extern "C" int32_t h_delete(void* c, const char* name) {
    hosted(c)->note();
    return hosted(c)->files.do_delete(name);
}
extern "C" int32_t h_size(void* c, const char* name) {
    hosted(c)->note();
    return hosted(c)->files.do_size(name);
}
extern "C" int32_t h_exists(void* c, const char* name, int32_t zero) {
    hosted(c)->note();
    return hosted(c)->files.do_exists(name, zero);
}

const Krv16Fn kHostedTable[] = {reinterpret_cast<Krv16Fn>(h_open),
                                reinterpret_cast<Krv16Fn>(h_read),
                                reinterpret_cast<Krv16Fn>(h_write),
                                reinterpret_cast<Krv16Fn>(h_close),
                                reinterpret_cast<Krv16Fn>(h_seek),
                                reinterpret_cast<Krv16Fn>(h_delete),
                                reinterpret_cast<Krv16Fn>(h_size),
                                reinterpret_cast<Krv16Fn>(h_exists),
                                nullptr};

std::string one_shot_file(const std::string& bytes) {
    pdftools::TempDir dir;
    EXPECT_EQ(convert_bytes(bytes, dir.path(), dir.file("one.pdf")), 0);
    return pdftools::read_file(dir.file("one.pdf"));
}

// A push conversion writing through the host's IfsTable: every callback runs on the
// thread whose put resumed the conversion, here a new thread for each put; the host's
// file is the one-shot file.
TEST(Hosting16, PushCallbacksRunOnTheHostsThread) {
    const std::string data = pictures()[1].bytes;
    const auto& lib = qpx612t16();
    HostedFiles host;
    host.handle = lib.istart(&host, "", "OUT.PDF", "", nullptr, kHostedTable);
    ASSERT_NE(host.handle, 0);
    std::vector<std::thread::id> putters;
    auto put_from_new_thread = [&](const char* block, uint16_t length) {
        const std::size_t before = host.threads.size();
        std::thread putter([&] { EXPECT_EQ(lib.iput(&host, block, length, host.handle), 0); });
        const std::thread::id id = putter.get_id();
        putter.join();
        for (std::size_t i = before; i < host.threads.size(); ++i) {
            EXPECT_EQ(host.threads[i], id) << "call " << i;
        }
    };
    for (std::size_t at = 0; at < data.size(); at += 500) {
        put_from_new_thread(data.data() + at,
                            static_cast<uint16_t>(std::min<std::size_t>(500, data.size() - at)));
    }
    put_from_new_thread(data.data(), 0);
    EXPECT_FALSE(host.threads.empty());
    const std::size_t before_stop = host.threads.size();
    EXPECT_EQ(lib.istop(&host, host.handle), 0);
    for (std::size_t i = before_stop; i < host.threads.size(); ++i) {
        EXPECT_EQ(host.threads[i], std::this_thread::get_id());
    }
    EXPECT_EQ(host.files.files["OUT.PDF"], one_shot_file(data));
}

// A put or a stop the host makes from inside one of the conversion's own callbacks finds
// the conversion busy and does nothing; the conversion goes on undisturbed.
TEST(Hosting16, ReentrantPutAndStopDoNothing) {
    const std::string data = pictures()[0].bytes;
    const auto& lib = qpx612t16();
    HostedFiles host;
    host.handle = lib.istart(&host, "", "OUT.PDF", "", nullptr, kHostedTable);
    ASSERT_NE(host.handle, 0);
    host.reenter = true;
    EXPECT_EQ(lib.iput(&host, data.data(), static_cast<uint16_t>(data.size()), host.handle), 0);
    EXPECT_EQ(lib.iput(&host, data.data(), 0, host.handle), 0);
    host.reenter = false;
    ASSERT_FALSE(host.reentrant_results.empty());
    EXPECT_EQ(host.reentrant_results, std::vector<int>(host.reentrant_results.size(), 0));
    EXPECT_EQ(lib.istop(&host, host.handle), 0);
    EXPECT_EQ(host.files.files["OUT.PDF"], one_shot_file(data));
}

// Single-instance mode: one conversion at a time on the library's own instance; a push
// conversion can be put to and stopped, another conversion meanwhile is refused, and
// every conversion starts from the library's load-time state.
TEST(Hosting16, SingleInstanceMode) {
    pdftools::TempDir dir;
    const auto& lib = qpx612t16();
    const std::string data = pictures()[0].bytes;
    const std::string expected = one_shot_file(data);
    auto before = leftovers(dir.path());
    sys16_set_win_flags(0x80000000u);
    const std::string out = dir.file("push.pdf");
    Krv16Handle handle = lib.start("", out.c_str(), "", nullptr, nullptr);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(lib.put(data.data(), 100, handle), 0);
    // The library's instance is taken.
    EXPECT_EQ(lib.start("", dir.file("b.pdf").c_str(), "", nullptr, nullptr), 0);
    EXPECT_EQ(convert_bytes(data, dir.path(), dir.file("c.pdf")), 8);
    EXPECT_EQ(lib.put(data.data() + 100, static_cast<uint16_t>(data.size() - 100), handle), 0);
    EXPECT_EQ(lib.put(data.data(), 0, handle), 0);
    EXPECT_EQ(lib.stop(handle), 0);
    EXPECT_EQ(pdftools::read_file(out), expected);
    std::remove(out.c_str());
    // A fragment first (option V), then a conversion without options: the second gets a
    // whole file, not the first one's settings.
    EXPECT_EQ(convert_bytes(data, dir.path(), dir.file("fragment.pdf"), {"/V1"}), 0);
    EXPECT_NE(pdftools::read_file(dir.file("fragment.pdf")), expected);
    EXPECT_EQ(convert_bytes(data, dir.path(), dir.file("whole.pdf")), 0);
    EXPECT_EQ(pdftools::read_file(dir.file("whole.pdf")), expected);
    std::remove(dir.file("fragment.pdf").c_str());
    std::remove(dir.file("whole.pdf").c_str());
    sys16_set_win_flags(0);
    EXPECT_TRUE(nothing_left(before, dir.path()));
}

} // namespace
