// The graphics filter's buffered files: positions, patches, the end of the input, the
// error exit and what it leaves behind, and failures of the host's file system.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "runtime/gfx_files.h"
#include "runtime/runtime.h"
#include "shell/data_segment.h"
#include "shell/shell.h"
#include "tests/support/pdf_tools.h"

using pdftools::TempDir;

// Allocation failures on demand: the next allocation of exactly this many bytes fails
// (0: none).
static std::size_t g_fail_allocation_of = 0;

// The size test makes one chosen allocation fail, and other sizes go through as usual. A request
// for 0 bytes becomes 1, since malloc(0) may return null, which would look like exhausted memory
// here.
void* operator new(std::size_t size) {
    if (g_fail_allocation_of != 0 && size == g_fail_allocation_of) {
        // Disarmed before the throw, so the failure happens once and unwinding or cleanup can
        // allocate the same size again. A test can also read the 0 as proof that the failure was
        // reached.
        g_fail_allocation_of = 0;
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

// The replaced operator new takes its blocks from malloc, so free is the matching release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept {
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
#pragma GCC diagnostic pop

namespace {

// Gives a test its own data segment and directory. The order of the members matters: scope refers
// to fresh, so fresh must be constructed before it and destroyed after it.
class GfxFilesTest : public ::testing::Test {
  protected:
    DataSegment fresh;
    DsScope scope{fresh};
    TempDir dir;

    // The conversion code an action ends with, or -1 when it returns.
    template <typename Action> int exit_code(Action action) {
        // Other exceptions, such as std::bad_alloc, are not caught and fail the test. The -1 for a
        // plain return stays distinct from the exit codes expected below.
        try {
            action();
        } catch (const ConversionExit& exit) {
            return exit.code;
        }
        return -1;
    }
};

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // The i / 256 term makes neighbouring 256-byte blocks differ: byte 0 is 0, byte 256 is 1
        // and byte 2048 is 8. With i * 7 alone the data would repeat every 256 bytes, and a
        // position wrong by a whole block would go unnoticed.
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    }
    return bytes;
}

TEST_F(GfxFilesTest, InputOfExactlyOneBufferEndsAfterItsLastByte) {
    const std::string bytes = pattern(2048);
    pdftools::write_file(dir.file("in.gr"), bytes);
    const int input = open_input_file(dir.file("in.gr").c_str());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The cast is needed where char is signed: a byte such as 0xF9 would otherwise compare as
        // a negative number, while the reader returns 0 to 255 and keeps -1 for the end.
        ASSERT_EQ(get_input_byte(), static_cast<unsigned char>(bytes[i])) << i;
    }
    EXPECT_EQ(tell_file(input), 2048);
    EXPECT_EQ(get_input_byte(), -1);
    // A second read past the end must give -1 again, and neither read may move the position from
    // 2048.
    EXPECT_EQ(get_input_byte(), -1);
    EXPECT_EQ(tell_file(input), 2048);
}

TEST_F(GfxFilesTest, InputSeekRestartsReadingAtTheOffset) {
    const std::string bytes = pattern(5000);
    pdftools::write_file(dir.file("in.gr"), bytes);
    const int input = open_input_file(dir.file("in.gr").c_str());
    for (int i = 0; i < 3000; ++i) {
        get_input_byte();
    }
    EXPECT_EQ(seek_file(input, 10), 10);
    EXPECT_EQ(get_input_byte(), static_cast<unsigned char>(bytes[10]));
    EXPECT_EQ(tell_file(input), 11);
    // Offset 4999 is the last byte of 5000, so one read succeeds and the next one meets the end.
    EXPECT_EQ(seek_file(input, 4999), 4999);
    EXPECT_EQ(get_input_byte(), static_cast<unsigned char>(bytes[4999]));
    EXPECT_EQ(get_input_byte(), -1);
}

TEST_F(GfxFilesTest, OutputPositionsAndPatchesLandWhereTheyShould) {
    const std::string path = dir.file("out.pdf");
    const int output = open_output_file(path.c_str());
    const std::string bytes = pattern(3000);
    for (char c : bytes) {
        put_output_byte(static_cast<unsigned char>(c));
    }
    EXPECT_EQ(tell_file(output), 3000);
    EXPECT_EQ(seek_file(output, 100), 100);
    for (int i = 0; i < 10; ++i) {
        put_output_byte('X');
    }
    EXPECT_EQ(tell_file(output), 110);
    // Without the return to 3000, the next byte would overwrite offset 110 instead of extending
    // the file to 3001 bytes.
    EXPECT_EQ(seek_file(output, 3000), 3000);
    put_output_byte('!');
    close_files();
    EXPECT_EQ(gfx_output_handle(), -1);

    std::string expected = bytes + "!";
    expected.replace(100, 10, std::string(10, 'X'));
    EXPECT_EQ(pdftools::read_file(path), expected);
}

TEST_F(GfxFilesTest, PositionOfAnotherHandleEndsWith17) {
    pdftools::write_file(dir.file("in.gr"), "x");
    open_input_file(dir.file("in.gr").c_str());
    open_output_file(dir.file("out.pdf").c_str());
    // The two calls treat an unknown handle differently: seek_file returns -1 and the conversion
    // goes on, while tell_file ends it with 17. The test relies on neither open having returned 5.
    EXPECT_EQ(seek_file(5, 0), -1);
    EXPECT_EQ(exit_code([] { tell_file(5); }), 17);
    EXPECT_FALSE(pdftools::file_exists(dir.file("out.pdf"))) << "the error exit keeps no output";
}

TEST_F(GfxFilesTest, FailedOpensEndWith1AndLeaveNothing) {
    EXPECT_EQ(exit_code([&] { open_input_file(dir.file("missing.gr").c_str()); }), 1);

    pdftools::write_file(dir.file("in.gr"), "x");
    open_input_file(dir.file("in.gr").c_str());
    const std::string unreachable = dir.file("no-such-directory/out.pdf");
    EXPECT_EQ(exit_code([&] { open_output_file(unreachable.c_str()); }), 1);
    EXPECT_EQ(gfx_input_handle(), -1) << "the input stays open";
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.gr"});
}

TEST_F(GfxFilesTest, OutputIsDeletedByItsGivenNameWhenNoCopyOfTheNameFits) {
    const std::string path = dir.file("an-output-name-longer-than-any-short-string.pdf");
    // Copying the name needs its length plus a terminator. The failure is armed after path is
    // built, because path's own allocation could have the same size and use it up. The name must
    // be too long for a string's internal buffer, or the copy would allocate nothing.
    g_fail_allocation_of = path.size() + 1;
    EXPECT_EQ(exit_code([&] { open_output_file(path.c_str()); }), 8);
    EXPECT_EQ(g_fail_allocation_of, 0u) << "the name was never copied";
    EXPECT_TRUE(dir.entries().empty()) << "the created output was left behind";
    EXPECT_EQ(gfx_output_handle(), -1);
}

TEST_F(GfxFilesTest, ErrorExitDeletesOutputAndWorkFileButNotTheInput) {
    pdftools::write_file(dir.file("in.gr"), "x");
    pdftools::write_file(dir.file("work.gr"), "y");
    open_input_file(dir.file("in.gr").c_str());
    open_output_file(dir.file("out.pdf").c_str());
    set_work_file_name(dir.file("work.gr").c_str());
    for (int i = 0; i < 5000; ++i) {
        put_output_byte('p');
    }
    EXPECT_EQ(exit_code([] { fail_conversion(4); }), 4);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.gr"});
    EXPECT_EQ(gfx_input_handle(), -1);
    EXPECT_EQ(gfx_output_handle(), -1);
}

TEST_F(GfxFilesTest, NormalEndKeepsTheOutputAndDeletesTheWorkFile) {
    pdftools::write_file(dir.file("work.gr"), "y");
    // The work file is also the open input here, so close_files has to both close and delete it
    // while keeping the output.
    open_input_file(dir.file("work.gr").c_str());
    set_work_file_name(dir.file("work.gr").c_str());
    open_output_file(dir.file("out.pdf").c_str());
    put_output_byte('%');
    close_files();
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.pdf"});
    EXPECT_EQ(pdftools::read_file(dir.file("out.pdf")), "%");
}

// A host file system whose reads, writes and seeks can be made to fail.
struct FakeHost {
    // A log of the bytes in call order, not an image of the file: a seek does not change where the
    // next bytes are appended.
    std::string written;
    // When set, returned as they stand instead of doing the work.
    std::optional<int> write_result;
    std::optional<int> seek_result;
    std::optional<int> read_result;
    std::string content = "abc";
    std::size_t read_position = 0;
    std::vector<std::string> deleted;
};
// The host callbacks are plain functions without a context argument, so they reach the current
// test's fake through this pointer. It must be set before a read, write, seek or delete.
FakeHost* g_host = nullptr;

// Every open succeeds with the same handle, so a test using this host should keep one file open at
// a time.
std::intptr_t host_open(const char*, std::int32_t, std::int32_t) {
    return 42;
}
std::int32_t host_read(std::intptr_t, void* buffer, std::int32_t count) {
    if (g_host->read_result) {
        return *g_host->read_result;
    }
    std::int32_t n = 0;
    // Gives a short count when the content runs out, then 0: with "abc" and a large count, the
    // first call returns 3 and the next 0.
    while (n < count && g_host->read_position < g_host->content.size()) {
        static_cast<char*>(buffer)[n++] = g_host->content[g_host->read_position++];
    }
    return n;
}
std::int32_t host_write(std::intptr_t, const void* buffer, std::int32_t count) {
    // A forced result returns before the append, so a failed write leaves nothing in written.
    if (g_host->write_result) {
        return *g_host->write_result;
    }
    g_host->written.append(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
    return count;
}
std::int32_t host_close(std::intptr_t) {
    return 0;
}
std::int32_t host_seek(std::intptr_t, std::int32_t offset, std::int32_t) {
    // The origin argument is ignored and the offset is returned as the new position, which fits
    // seeks from the start of the file.
    return g_host->seek_result ? *g_host->seek_result : offset;
}
std::int32_t host_delete(const char* name) {
    g_host->deleted.emplace_back(name);
    return 0;
}

class HostFilesTest : public GfxFilesTest {
  protected:
    FakeHost host;

    void SetUp() override {
        g_host = &host;
        FileState& files = ds().files;
        // The casts drop the signatures, so the compiler no longer checks them. A callback's
        // parameters and return type must match what the file code calls it with.
        files.ifs[IFS_OPEN] = reinterpret_cast<KrvFn>(host_open);
        files.ifs[IFS_READ] = reinterpret_cast<KrvFn>(host_read);
        files.ifs[IFS_WRITE] = reinterpret_cast<KrvFn>(host_write);
        files.ifs[IFS_CLOSE] = reinterpret_cast<KrvFn>(host_close);
        files.ifs[IFS_SEEK] = reinterpret_cast<KrvFn>(host_seek);
        files.ifs[IFS_DELETE] = reinterpret_cast<KrvFn>(host_delete);
        files.ifs_set = true;
    }
    void TearDown() override { g_host = nullptr; }
};

TEST_F(HostFilesTest, WriteFailuresEndTheConversionAndDeleteTheOutput) {
    const struct {
        int write_result;
        int code;
    } cases[] = {{-1, 4}, {-7, 4}, {0, 10}};
    for (const auto& c : cases) {
        open_output_file("out.pdf");
        put_output_byte('a');
        // Set after the byte is put, so the failure comes when close_files writes the buffer.
        // Negative results end with 4, and a write that takes 0 bytes ends with 10.
        host.write_result = c.write_result;
        EXPECT_EQ(exit_code([] { close_files(); }), c.code) << c.write_result;
        EXPECT_EQ(host.deleted, std::vector<std::string>{"out.pdf"});
        EXPECT_EQ(gfx_output_handle(), -1);
        // Clears the forced result and the deletion list for the next case, which expects exactly
        // one name. Assigning in place keeps the address in g_host valid.
        host = FakeHost{};
    }
}

TEST_F(HostFilesTest, FailedOutputSeekEndsWith4BeforeAnyOffsetGoesWrong) {
    const int output = open_output_file("out.pdf");
    for (int i = 0; i < 50; ++i) {
        put_output_byte('a');
    }
    host.seek_result = -1;
    EXPECT_EQ(exit_code([&] { seek_file(output, 10); }), 4);
    EXPECT_EQ(host.written.size(), 50u) << "the buffer is written before the seek";
}

TEST_F(HostFilesTest, FailedReadIsTheEndOfTheInput) {
    open_input_file("in.gr");
    EXPECT_EQ(get_input_byte(), 'a');
    EXPECT_EQ(get_input_byte(), 'b');
    EXPECT_EQ(get_input_byte(), 'c');
    // The read now reports an error instead of 0 bytes. The reader must treat both as the end,
    // without an error exit, and leave the position at 3.
    host.read_result = -1;
    EXPECT_EQ(get_input_byte(), -1);
    EXPECT_EQ(get_input_byte(), -1);
    EXPECT_EQ(tell_file(gfx_input_handle()), 3);
}

std::vector<int> g_percents;
std::int32_t record_percent(std::int32_t percent) {
    g_percents.push_back(percent);
    return 0;
}

TEST_F(GfxFilesTest, InputBytesDriveProgress) {
    pdftools::write_file(dir.file("in.gr"), pattern(1000));
    // The list is global and outlives the fixture, so percentages from an earlier run must be
    // dropped.
    g_percents.clear();
    ds().shell.progress = reinterpret_cast<KrvFn>(record_percent);
    progress_init(1000, 0, 1);
    open_input_file(dir.file("in.gr").c_str());
    for (int i = 0; i < 40; ++i) {
        get_input_byte();
    }
    // Reports come in steps of 2 percent, which is 20 of the 1000 bytes, so 40 bytes give 0, 2 and
    // 4.
    EXPECT_EQ(g_percents, (std::vector<int>{0, 2, 4}));
    while (get_input_byte() != -1) {
    }
    EXPECT_EQ(g_percents.back(), 98);
    // The values 0, 2, 4 up to 98 make 50 reports; reading the whole input does not report 100.
    EXPECT_EQ(g_percents.size(), 50u);
    ds().shell.progress = nullptr;
}

} // namespace
