// The 16-bit allocators and directory search inside the shared code, and the Filter API's
// virtual file table under the file layer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "host16/host16.h"
#include "platform/sys16/sys16.h"
#include "runtime/runtime.h"
#include "shell/data_segment.h"
#include "tests/host16/fake_filter_host.h"
#include "tests/support/pdf_tools.h"

namespace {

// A fresh instance for each test, as a conversion has.
class Memory16 : public testing::Test {
  protected:
    Memory16() : instance_(std::make_unique<DataSegment>()), scope_(*instance_) {
        reset_file_registry();
    }
    ~Memory16() override { finish_conversion(); }

    std::unique_ptr<DataSegment> instance_;
    DsScope scope_;
};

// Small virtual streams are enlarged; the limit is checked before.
TEST_F(Memory16, VirtualStreamSizes) {
    struct Case {
        std::int32_t asked;
        std::int32_t data; // -1: refused
    } cases[] = {{1000, 5000},   {2999, 14995},  {3000, 9000},   {5000, 15000},
                 {6000, 12000},  {10000, 20000}, {14999, 29998}, {15000, 15000},
                 {20000, 20000}, {0, -1},        {-5, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const int slot = vstream_create(c.asked);
        if (c.data == -1) {
            EXPECT_EQ(slot, -1);
            continue;
        }
        ASSERT_GE(slot, 0);
        const VirtualStream& s = *ds().vstreams.table[static_cast<std::size_t>(slot)].stream;
        EXPECT_EQ(s.half, c.data / 2);
        EXPECT_EQ(s.capacity, 2 * (c.data / 2));
        vstream_delete(slot);
    }
}

// When the enlarged size cannot be had, 128 bytes less are tried.
TEST_F(Memory16, VirtualStreamRetriesSmaller) {
    ds().heap.fail_countdown = 1;
    const int slot = vstream_create(1000);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(ds().vstreams.table[static_cast<std::size_t>(slot)].stream->half, (5000 - 128) / 2);
}

TEST_F(Memory16, VirtualStreamLimit) {
    for (int i = 0; i < 500; ++i) {
        ASSERT_GE(vstream_create(16), 0) << i;
    }
    EXPECT_EQ(vstream_create(16), -1);
}

// Plain blocks come from the heap, or as global blocks in single-instance mode, with the
// handle high byte first before the address; both aligned.
TEST_F(Memory16, PlainBlocks) {
    const auto handles = sys16_live_handles();
    for (bool single : {false, true}) {
        SCOPED_TRACE(single);
        sys16_set_win_flags(single ? kSingleInstanceFlag : 0);
        auto* block = static_cast<unsigned char*>(global_or_heap_alloc(10));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
        const auto handle = static_cast<std::uint16_t>(block[-2] << 8 | block[-1]);
        if (single) {
            ASSERT_NE(handle, 0);
            EXPECT_EQ(sys16_global_size(handle), 10u + kBlockPrefix);
            EXPECT_EQ(sys16_live_handles(), handles + 1);
        } else {
            EXPECT_EQ(handle, 0);
            EXPECT_EQ(sys16_live_handles(), handles);
        }
        std::memset(block, 0xAB, 10);
        // The tracked heap runs on the same blocks.
        void* tracked = mem_alloc(100);
        ASSERT_NE(tracked, nullptr);
        global_or_heap_free(block);
        mem_free(tracked);
        EXPECT_EQ(sys16_live_handles(), handles);
    }
    sys16_set_win_flags(0);
}

// Shared blocks keep their handle low byte first; only such blocks are freed.
TEST_F(Memory16, SharedBlocks) {
    const auto handles = sys16_live_handles();
    char* text = copy_to_shared_block("KRV Intermediate Format");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "KRV Intermediate Format");
    const auto* bytes = reinterpret_cast<unsigned char*>(text);
    const auto handle = static_cast<std::uint16_t>(bytes[-2] | bytes[-1] << 8);
    EXPECT_EQ(sys16_live_handles(), handles + 1);
    void* memory = sys16_global_lock(handle);
    sys16_global_unlock(handle);
    EXPECT_EQ(static_cast<unsigned char*>(memory) + kBlockPrefix, bytes);
    // A block of someone else's whose prefix names this handle is not freed.
    auto foreign = std::make_unique<unsigned char[]>(64);
    foreign[14] = bytes[-2];
    foreign[15] = bytes[-1];
    free_shared_block(foreign.get() + 16);
    EXPECT_EQ(sys16_live_handles(), handles + 1);
    free_shared_block(text);
    EXPECT_EQ(sys16_live_handles(), handles);
    free_shared_block(nullptr);
}

// The directory search behind file_exists and file_size: regular files only, the exact
// name, the low 32 bits of the size.
TEST_F(Memory16, DirectorySearch) {
    pdftools::TempDir dir;
    pdftools::write_file(dir.file("plain.tmp"), "12345");
    mkdir(dir.file("folder").c_str(), 0700);
    const std::string accented = dir.file("caf\xE9\x81.twg");
    pdftools::write_file(accented, "abc");
    const std::string sparse = dir.file("sparse");
    int fd = open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, (off_t{1} << 32) + 5), 0);
    close(fd);
    ASSERT_EQ(symlink(dir.file("gone").c_str(), dir.file("dangling").c_str()), 0);
    struct Case {
        std::string name;
        int exists;
        std::uint32_t size;
    } cases[] = {
        {dir.file("plain.tmp"), 0, 5},
        {dir.file("folder"), -1, 0},
        {dir.file("missing"), -1, 0},
        {accented, 0, 3},
        {sparse, 0, 5},
        {dir.file("dangling"), -1, 0},
        {dir.file("*.tmp"), -1, 0},
        {dir.file("plain.???"), -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file_exists(c.name.c_str()), c.exists);
        EXPECT_EQ(file_size(c.name.c_str()), c.size);
    }
    // No memory for the search's copy of the name: not found.
    ds().heap.fail_countdown = 1;
    EXPECT_EQ(file_exists(dir.file("plain.tmp").c_str()), -1);
}

// The virtual file table under the file layer: work files are the host's temporary
// streams, kept over a close and reopen, created anew by a create, released when deleted.
TEST_F(Memory16, FilterFiles) {
    host16test::FakeFilterHost host;
    host.streams[1] = "input";
    FilterHostRecord record = host.record();
    ASSERT_TRUE(enter_filter_mode(record, "OUT.PDF"));
    const char* work = "QZ000001.TMP";
    EXPECT_EQ(file_exists(work), -1);
    EXPECT_TRUE(host.requests.empty()); // a temporary name is never asked of the host
    int h = file_open(work, 2, 3);
    ASSERT_GE(h, 0);
    EXPECT_EQ(file_write(h, "abc", 3), 3);
    EXPECT_EQ(file_close(h), 0);
    h = file_open(work, 3, 3);
    char buffer[8] = {};
    EXPECT_EQ(file_read(h, buffer, 8), 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(file_seek(h, 0, 2), 3);
    EXPECT_EQ(file_write(h, "de", 2), 2);
    EXPECT_EQ(file_size(work), 5u);
    EXPECT_EQ(file_close(h), 0);
    EXPECT_EQ(host.created().size(), 1u);
    // Created anew: empty, on a new stream; the old one is given back.
    h = file_open(work, 2, 3);
    EXPECT_EQ(file_read(h, buffer, 8), 0);
    EXPECT_EQ(host.created().size(), 2u);
    EXPECT_EQ(host.released().size(), 1u);
    file_close(h);
    file_delete(work);
    EXPECT_EQ(host.released().size(), 2u);
    // The input and the output are the host's streams 1 and 2.
    h = file_open("KVN99INT.TMP", 1, 1);
    EXPECT_EQ(file_read(h, buffer, 8), 5);
    const int out = file_open("OUT.PDF", 2, 2);
    EXPECT_EQ(file_write(out, "%PDF", 4), 4);
    EXPECT_EQ(host.streams[2], "%PDF");
    EXPECT_EQ(host.released().size(), 2u);
}

// Virtual streams page to work files of the host and get every byte back, also when their
// page files are closed and reopened in turn.
TEST_F(Memory16, VirtualStreamsPageThroughTheHost) {
    host16test::FakeFilterHost host;
    FilterHostRecord record = host.record();
    ASSERT_TRUE(enter_filter_mode(record, "OUT.PDF"));
    const int a = vstream_create(128);
    const int b = vstream_create(128);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    for (int i = 0; i < 10000; ++i) {
        vstream_push(i % 251, a);
        vstream_push((i * 7) % 253, b);
    }
    EXPECT_FALSE(host.created().empty());
    for (int i = 9999; i >= 0; --i) {
        ASSERT_EQ(vstream_pop(a), i % 251) << i;
        ASSERT_EQ(vstream_pop(b), (i * 7) % 253) << i;
    }
    vstream_delete_all();
    close_all_files();
    EXPECT_EQ(host.created().size(), host.released().size());
}

} // namespace
