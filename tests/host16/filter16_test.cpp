// The Filter API of the 16-bit-model PDF-graphics library as a host uses it: the
// descriptor and its cleanup, and FILTERRUN over the host's streams, with the host's
// errors, a cancelling progress answer and missing host pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sys16/sys16.h"
#include "tests/host16/fake_filter_host.h"
#include "tests/host16/host16_support.h"
#include "tests/support/pdf_tools.h"

namespace {

using host16test::convert_bytes;
using host16test::FakeFilterHost;
using host16test::pictures;
using host16test::qpx612t16;

std::string one_shot_file(const std::string& bytes) {
    pdftools::TempDir dir;
    EXPECT_EQ(convert_bytes(bytes, dir.path(), dir.file("one.pdf")), 0);
    return pdftools::read_file(dir.file("one.pdf"));
}

// A host with the picture as its stream 1.
FakeFilterHost host_of(const std::string& bytes) {
    FakeFilterHost host;
    host.streams[1] = bytes;
    return host;
}

std::int32_t run(FakeFilterHost& host, const char* format = "Adobe PDF Graphics",
                 std::uint32_t flags = 0x1F) {
    FilterHostRecord record = host.record(flags);
    return qpx612t16().run(&record, "OUT.PDF", format);
}

bool has_request(const FakeFilterHost& host, const std::string& request) {
    return std::find(host.requests.begin(), host.requests.end(), request) != host.requests.end();
}

// Stream 2 holds the file a one-shot conversion writes; the host sees the size of the
// input first and progress up to 100, and gets every temporary stream back.
TEST(FilterRun, GivesTheOneShotFile) {
    for (const host16test::Picture& picture : pictures()) {
        for (const char* format : {"Adobe PDF Graphics", "no such format"}) {
            SCOPED_TRACE(picture.name + ", " + format);
            const auto handles = sys16_live_handles();
            FakeFilterHost host = host_of(picture.bytes);
            ASSERT_EQ(run(host, format), 0);
            EXPECT_EQ(host.streams[2], one_shot_file(picture.bytes));
            ASSERT_FALSE(host.requests.empty());
            EXPECT_EQ(host.requests.front(), "size 1");
            EXPECT_TRUE(has_request(host, "progress 0"));
            EXPECT_TRUE(has_request(host, "progress 100"));
            std::vector<std::uint16_t> created = host.created();
            std::vector<std::uint16_t> released = host.released();
            std::sort(released.begin(), released.end());
            EXPECT_EQ(released.size(), created.size());
            EXPECT_EQ(std::count(released.begin(), released.end(), 1), 0);
            EXPECT_EQ(std::count(released.begin(), released.end(), 2), 0);
            EXPECT_EQ(sys16_live_handles(), handles);
        }
    }
    pdftools::TempDir dir;
    FakeFilterHost host = host_of(pictures()[0].bytes);
    ASSERT_EQ(run(host), 0);
    pdftools::write_file(dir.file("run.pdf"), host.streams[2]);
    EXPECT_TRUE(pdftools::qpdf_check(dir.file("run.pdf")));
    EXPECT_TRUE(pdftools::renders_cleanly(dir.file("run.pdf")));
}

// Every one of the five host flags is required; without one nothing is asked of the host.
TEST(FilterRun, HostFlags) {
    struct Case {
        std::uint32_t flags;
        std::int32_t result;
    } cases[] = {{0x1F, 0},  {0xFF, 0},  {0x0F, -1}, {0x17, -1},  {0x1B, -1},
                 {0x1D, -1}, {0x1E, -1}, {0, -1},    {0xFFE0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        FakeFilterHost host = host_of(pictures()[2].bytes);
        EXPECT_EQ(run(host, "Adobe PDF Graphics", c.flags), c.result);
        if (c.result == -1) {
            EXPECT_TRUE(host.requests.empty());
        }
    }
}

// The host's own failures and answers come back as FILTERRUN's result, and nothing more is
// read or written after a failed read or write.
TEST(FilterRun, HostErrorsAndCancellation) {
    const std::string picture = pictures()[1].bytes;
    struct Case {
        const char* name;
        int read_at, write_at;
        std::int32_t error;
        int progress_at;
        std::int32_t answer;
        std::int32_t result;
    } cases[] = {
        {"the first read fails", 1, 0, 0x1234, 0, 0, 0x1234},
        {"a later read fails", 3, 0, 0x7654321, 0, 0, 0x7654321},
        {"a read fails with -1", 1, 0, -1, 0, 0, -1},
        {"the first write fails", 0, 1, 0x4321, 0, 0, 0x4321},
        {"progress answers 7", 0, 0, 0, 3, 7, 1},
        {"progress answers -1", 0, 0, 0, 1, -1, 1},
        {"progress answers 0", 0, 0, 0, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto handles = sys16_live_handles();
        FakeFilterHost host = host_of(picture);
        host.fail_read_at = c.read_at;
        host.fail_write_at = c.write_at;
        host.io_error = c.error;
        host.answer_progress_at = c.progress_at;
        host.progress_answer = c.answer;
        host.max_read = 1000; // so that the picture takes several reads
        EXPECT_EQ(run(host), c.result);
        if (c.read_at || c.write_at) {
            const std::string failed = c.read_at ? "read " : "write ";
            auto last = std::find_if(host.requests.rbegin(), host.requests.rend(),
                                     [&](const std::string& r) { return r.rfind(failed, 0) == 0; });
            for (auto after = host.requests.rbegin(); after != last; ++after) {
                EXPECT_NE(after->rfind("read ", 0), 0u) << *after;
                EXPECT_NE(after->rfind("write ", 0), 0u) << *after;
            }
        }
        EXPECT_EQ(sys16_live_handles(), handles);
    }
    // A cancelled run leaves nothing that spoils the next one.
    FakeFilterHost again = host_of(picture);
    EXPECT_EQ(run(again), 0);
    EXPECT_EQ(again.streams[2], one_shot_file(picture));
}

// A host that claims more bytes than it gave is held to what the buffer holds.
TEST(FilterRun, ReadCountsAreClamped) {
    FakeFilterHost host = host_of(pictures()[0].bytes);
    host.read_lie = 100000;
    const std::int32_t result = run(host);
    EXPECT_TRUE(result == 0 || result == 2 || result == 9) << result;
}

// Missing host pieces: no record or output name runs nothing; a missing callback answers
// with its request's failure.
TEST(FilterRun, NullHostPieces) {
    const auto& lib = qpx612t16();
    FakeFilterHost host = host_of(pictures()[0].bytes);
    FilterHostRecord record = host.record();
    EXPECT_EQ(lib.run(nullptr, "OUT.PDF", "Adobe PDF Graphics"), -1);
    EXPECT_EQ(lib.run(&record, nullptr, "Adobe PDF Graphics"), -1);
    EXPECT_TRUE(host.requests.empty());
    EXPECT_EQ(lib.run(&record, "OUT.PDF", nullptr), 0);

    const std::string expected = one_shot_file(pictures()[0].bytes);
    struct Case {
        const char* name;
        void (*clear)(FilterHostRecord&);
        std::int32_t result;
    } cases[] = {
        {"no progress", [](FilterHostRecord& r) { r.HostProgress = nullptr; }, 0},
        {"no size", [](FilterHostRecord& r) { r.HostStreamSize = nullptr; }, 0},
        {"no exists", [](FilterHostRecord& r) { r.HostStreamExists = nullptr; }, 0},
        {"no release", [](FilterHostRecord& r) { r.HostReleaseTempStream = nullptr; }, 0},
        {"no read", [](FilterHostRecord& r) { r.HostReadStream = nullptr; }, -1},
        {"no write", [](FilterHostRecord& r) { r.HostWriteStream = nullptr; }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFilterHost other = host_of(pictures()[0].bytes);
        FilterHostRecord partial = other.record();
        c.clear(partial);
        EXPECT_EQ(lib.run(&partial, "OUT.PDF", "Adobe PDF Graphics"), c.result);
        if (c.result == 0) {
            EXPECT_EQ(other.streams[2], expected);
        }
    }
}

// A run leaves the library's own instance as it was: a one-shot conversion afterwards uses
// the disk, not the host of the run before.
TEST(FilterRun, LeavesOtherConversionsAlone) {
    FakeFilterHost host = host_of(pictures()[0].bytes);
    ASSERT_EQ(run(host), 0);
    const std::size_t requests = host.requests.size();
    pdftools::TempDir dir;
    EXPECT_EQ(convert_bytes(pictures()[0].bytes, dir.path(), dir.file("disk.pdf")), 0);
    EXPECT_EQ(pdftools::read_file(dir.file("disk.pdf")), host.streams[2]);
    EXPECT_EQ(host.requests.size(), requests);
}

std::vector<std::string> format_names() {
    std::vector<std::string> names;
    const auto& lib = qpx612t16();
    for (int32_t i = 0; i < lib.getinfo(1, 0, nullptr); ++i) {
        char name[100] = {};
        lib.getinfo(3, static_cast<uint16_t>(i), name);
        names.push_back(name);
    }
    return names;
}

std::vector<std::string> list_of(char** list) {
    std::vector<std::string> out;
    for (; list && *list; ++list) {
        out.push_back(*list);
    }
    return out;
}

// The address was handed out as a shared block: the handle in the two bytes before it
// (low byte first) leads back to it, and the block is aligned.
bool is_shared_block(const void* address) {
    const auto* bytes = static_cast<const unsigned char*>(address);
    const auto handle = static_cast<std::uint16_t>(bytes[-2] | bytes[-1] << 8);
    void* memory = sys16_global_lock(handle);
    sys16_global_unlock(handle);
    return memory && static_cast<const unsigned char*>(memory) + 16 == bytes &&
           reinterpret_cast<std::uintptr_t>(address) % 16 == 0;
}

// Each request bit fills its field and no other; the cleanup gives every block back.
TEST(FilterDescriptor, RequestBits) {
    const auto& lib = qpx612t16();
    char sentinel_name[] = "sentinel";
    char* sentinel_list[] = {sentinel_name, nullptr};
    for (std::uint32_t bits : {0x01u, 0x02u, 0x04u, 0x08u, 0x10u, 0x0Cu, 0x1Fu}) {
        SCOPED_TRACE(bits);
        const auto handles = sys16_live_handles();
        FilterDescriptor d{bits, sentinel_list, sentinel_list, sentinel_name, 77, 88};
        lib.get_descriptor(&d);
        if (bits & 0x01) {
            EXPECT_EQ(list_of(d.InputFormatList),
                      std::vector<std::string>{"KRV Intermediate Format"});
            EXPECT_TRUE(is_shared_block(d.InputFormatList));
            EXPECT_TRUE(is_shared_block(d.InputFormatList[0]));
        } else {
            EXPECT_EQ(d.InputFormatList, sentinel_list);
        }
        if (bits & 0x02) {
            EXPECT_EQ(list_of(d.OutputFormatList), format_names());
            for (char** name = d.OutputFormatList; *name; ++name) {
                EXPECT_TRUE(is_shared_block(*name));
            }
        } else {
            EXPECT_EQ(d.OutputFormatList, sentinel_list);
        }
        if (bits & 0x04) {
            ASSERT_NE(d.CopyrightLine, sentinel_name);
            EXPECT_NE(std::strstr(d.CopyrightLine, "Copyright"), nullptr);
            EXPECT_TRUE(is_shared_block(d.CopyrightLine));
        } else {
            EXPECT_EQ(d.CopyrightLine, sentinel_name);
        }
        EXPECT_EQ(d.InterfaceVersion, bits & 0x08 ? 5 : 77);
        EXPECT_EQ(d.ReservedWord, bits & 0x10 ? 0 : 88);
        EXPECT_GT(sys16_live_handles(), handles - (bits & 0x07 ? 0 : 1));
        lib.cleanup(&d);
        EXPECT_EQ(sys16_live_handles(), handles);
    }
}

// The cleanup frees a list cut short by a failed allocation up to its end, and leaves alone
// what the library never handed out.
TEST(FilterDescriptor, CleanupFreesOnlyWhatWasHandedOut) {
    const auto& lib = qpx612t16();
    const auto handles = sys16_live_handles();
    // Room for the list and its first name only.
    sys16_limit_allocations(2);
    FilterDescriptor cut{0x02, nullptr, nullptr, nullptr, 0, 0};
    lib.get_descriptor(&cut);
    sys16_limit_allocations(-1);
    ASSERT_NE(cut.OutputFormatList, nullptr);
    EXPECT_EQ(list_of(cut.OutputFormatList).size(), 1u);
    lib.cleanup(&cut);
    EXPECT_EQ(sys16_live_handles(), handles);

    // A block of the host's own, with a prefix of zeros.
    auto* foreign = static_cast<unsigned char*>(std::aligned_alloc(16, 64));
    std::memset(foreign, 0, 64);
    char* text = reinterpret_cast<char*>(foreign + 16);
    FilterDescriptor other{0x04, nullptr, nullptr, text, 0, 0};
    lib.cleanup(&other);
    lib.cleanup(nullptr);
    EXPECT_EQ(sys16_live_handles(), handles);
    std::free(foreign);
}

} // namespace
