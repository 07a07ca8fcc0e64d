// Virtual streams: stack and queue use across page spills, front streams, the page file's
// life, the window that gathers its pages, the table limit and page-file faults.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

#include "tests/runtime/runtime_fixture.h"

namespace {

using rt::RuntimeTest;

int byte_of(int i) {
    return (i * 7 + 3) & 0xFF;
}

const VirtualStream& record(int slot) {
    return *ds().vstreams.table.at(static_cast<std::size_t>(slot)).stream;
}

class VStreamTest : public RuntimeTest {
  protected:
    // Without the window every page reaches the file as it is written, for the tests
    // that look into the file.
    static void write_through() { ds().vstreams.window_size = 0; }

    // The one page file in the directory, or "" when there is none.
    std::string page_file() {
        const auto files = dir.work_files();
        EXPECT_LE(files.size(), 1u);
        return files.empty() ? "" : dir.file(files.front());
    }
};

TEST_F(VStreamTest, FullDataAreaWritesItsUpperHalf) {
    write_through();
    const int s = vstream_create(4096);
    ASSERT_GE(s, 0);
    EXPECT_EQ(record(s).half, 2048);
    for (int i = 1; i <= 4095; ++i) {
        vstream_push(byte_of(i), s);
    }
    EXPECT_EQ(page_file(), "");
    vstream_push(byte_of(4096), s);
    const std::string page = page_file();
    ASSERT_NE(page, "");
    std::string expected;
    for (int i = 2048; i <= 4095; ++i) {
        expected += static_cast<char>(byte_of(i));
    }
    EXPECT_EQ(rt::read_file(page), expected);
    EXPECT_EQ(record(s).top, 2048);
    EXPECT_EQ(record(s).data[2048], byte_of(4096));
    EXPECT_EQ(vstream_size(s), 4096);
}

TEST_F(VStreamTest, StackPopsNewestFirstAcrossThreePages) {
    write_through();
    const int s = vstream_create(4096);
    const int total = 4095 + 2 * 2048 + 500;
    for (int i = 1; i <= total; ++i) {
        vstream_push(byte_of(i), s);
    }
    ASSERT_EQ(record(s).pages_written, 3);
    for (int i = total; i >= 1; --i) {
        const int pages_before = record(s).pages_written;
        ASSERT_EQ(vstream_pop(s), byte_of(i)) << "byte " << i;
        if (record(s).pages_written != pages_before) {
            EXPECT_EQ(page_file().empty(), record(s).pages_written == 0) << "byte " << i;
        }
    }
    EXPECT_EQ(page_file(), "");
    EXPECT_EQ(vstream_pop(s), -1);
    EXPECT_EQ(vstream_size(s), 0);
}

TEST_F(VStreamTest, QueueReturnsTenThousandBytesInOrder) {
    write_through();
    const int s = vstream_create(4096);
    for (int i = 1; i <= 10000; ++i) {
        vstream_push(byte_of(i), s);
    }
    EXPECT_NE(page_file(), "");
    for (int i = 1; i <= 10000; ++i) {
        ASSERT_EQ(vstream_read(s), byte_of(i)) << "byte " << i;
        ASSERT_EQ(vstream_size(s), 10000 - i) << "byte " << i;
    }
    EXPECT_EQ(page_file(), "");
    EXPECT_EQ(vstream_read(s), -1);
}

TEST_F(VStreamTest, ThreeByteStreamPagesEveryLaterByte) {
    for (const bool as_queue : {false, true}) {
        SCOPED_TRACE(as_queue ? "queue" : "stack");
        write_through();
        const int s = vstream_create(3);
        EXPECT_EQ(record(s).half, 1);
        EXPECT_EQ(record(s).capacity, 2);
        vstream_push('a', s);
        EXPECT_EQ(page_file(), "");
        vstream_push('b', s);
        EXPECT_EQ(rt::read_file(page_file()), "a");
        vstream_push('c', s);
        EXPECT_EQ(rt::read_file(page_file()), "ab");
        const std::string order = as_queue ? "abc" : "cba";
        for (const char expected : order) {
            EXPECT_EQ(as_queue ? vstream_read(s) : vstream_pop(s), expected);
        }
        EXPECT_EQ(page_file(), "");
        vstream_delete(s);
    }
}

TEST_F(VStreamTest, UnreadBeforeAnyReadGoesToAFrontStream) {
    const int s = vstream_create(200);
    vstream_push('a', s);
    vstream_unread('x', s);
    vstream_unread('y', s);
    EXPECT_EQ(ds().vstreams.count, 2);
    ASSERT_TRUE(record(s).front_in_use);
    EXPECT_EQ(record(record(s).front_stream).capacity, 128);
    EXPECT_EQ(vstream_size(s), 1);
    EXPECT_EQ(vstream_read(s), 'y');
    EXPECT_EQ(vstream_read(s), 'x');
    EXPECT_EQ(vstream_read(s), 'a');
    EXPECT_EQ(ds().vstreams.count, 1);
    EXPECT_EQ(vstream_read(s), -1);
}

TEST_F(VStreamTest, UnreadWithoutRoomForAFrontStreamIsOutOfMemory) {
    const int s = vstream_create(16);
    while (vstream_create(16) != -1) {
    }
    EXPECT_EQ(rt::exit_code([&] { vstream_unread('x', s); }), RC_NO_MEMORY);
    EXPECT_EQ(ds().vstreams.count, 0);
}

TEST_F(VStreamTest, FrontStreamSizeFollowsTheStream) {
    const struct {
        std::int32_t size;
        std::int32_t front;
    } cases[] = {{200, 128}, {1000, 500}, {100000, 2048}};
    for (const auto& c : cases) {
        const int s = vstream_create(c.size);
        vstream_unread('x', s);
        EXPECT_EQ(record(record(s).front_stream).capacity, c.front) << c.size;
        vstream_delete(s);
        EXPECT_EQ(ds().vstreams.count, 0);
    }
}

TEST_F(VStreamTest, UnreadAfterReadingGoesBackInPlace) {
    const int s = vstream_create(16);
    for (const char c : std::string("12345")) {
        vstream_push(c, s);
    }
    EXPECT_EQ(vstream_read(s), '1');
    EXPECT_EQ(vstream_read(s), '2');
    vstream_unread('2', s);
    vstream_unread('1', s);
    EXPECT_FALSE(record(s).front_in_use);
    EXPECT_EQ(vstream_size(s), 5);
    std::string rest;
    for (int c; (c = vstream_read(s)) != -1;) {
        rest += static_cast<char>(c);
    }
    EXPECT_EQ(rest, "12345");
}

TEST_F(VStreamTest, AllocationFailureShrinksInStepsOf128) {
    ds().heap.fail_countdown = 1;
    const int s = vstream_create(1000);
    ASSERT_GE(s, 0);
    EXPECT_EQ(record(s).half, (1000 - 128) / 2);
    EXPECT_EQ(vstream_create(0), -1);
    EXPECT_EQ(vstream_create(-5), -1);
    // The smallest stream still pages one byte at a time.
    const int tiny = vstream_create(1);
    vstream_push('p', tiny);
    vstream_push('q', tiny);
    vstream_push('r', tiny);
    EXPECT_EQ(vstream_pop(tiny), 'r');
    EXPECT_EQ(vstream_pop(tiny), 'q');
    EXPECT_EQ(vstream_pop(tiny), 'p');
}

TEST_F(VStreamTest, NoStreamIsHarmless) {
    vstream_push('x', -1);
    vstream_unread('x', 3);
    vstream_delete(-1);
    vstream_delete(42);
    EXPECT_EQ(vstream_pop(-1), -1);
    EXPECT_EQ(vstream_read(9999), -1);
    EXPECT_EQ(vstream_size(-1), 0);
    EXPECT_EQ(ds().vstreams.count, 0);
}

TEST_F(VStreamTest, DeletingRemovesPageFiles) {
    const int a = vstream_create(8);
    const int b = vstream_create(8);
    for (int i = 0; i < 40; ++i) {
        vstream_push(i, a);
        vstream_push(i, b);
    }
    // Taking turns, each stream's pages left the window for its file.
    EXPECT_EQ(dir.work_files().size(), 2u);
    vstream_delete(a);
    EXPECT_EQ(dir.work_files().size(), 1u);
    EXPECT_NE(ds().vstreams.open_owner, a);
    for (int i = 39; i >= 0; --i) {
        ASSERT_EQ(vstream_pop(b), i);
    }
    vstream_delete_all();
    EXPECT_TRUE(dir.work_files().empty());
    EXPECT_EQ(ds().vstreams.open_handle, -1);
}

// Two streams paging at once share the one open page file and take turns owning it.
// A page file beside a long intermediate name lands in that name's directory, whole.
TEST_F(VStreamTest, PageFileBesideALongPath) {
    std::string deep = dir.path();
    for (int i = 0; i < 6; ++i) {
        deep += "/" + std::string(60, static_cast<char>('a' + i));
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    ds().options.intermediate_name = deep + "/kvn99int.tmp";
    write_through();
    const int s = vstream_create(8);
    for (int i = 0; i < 8; ++i) {
        vstream_push(i, s);
    }
    const std::string page = deep + "/QZ500000.TMP";
    EXPECT_EQ(ds().vstreams.table[static_cast<std::size_t>(s)].page_file_name, page);
    EXPECT_EQ(rt::read_file(page), std::string("\x03\x04\x05\x06", 4));
    vstream_delete(s);
    struct stat info;
    EXPECT_NE(stat(page.c_str(), &info), 0);
}

TEST_F(VStreamTest, StreamsTakeTurnsWithThePageFile) {
    const int a = vstream_create(8);
    const int b = vstream_create(8);
    for (int i = 0; i < 300; ++i) {
        vstream_push(byte_of(i), a);
        vstream_push(byte_of(i + 1000), b);
    }
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(vstream_read(a), byte_of(i));
        ASSERT_EQ(vstream_pop(b), byte_of(299 - i + 1000));
    }
}

// Pages wait in the window until it is full or another stream takes the page file, and
// the stream's file is made only then; it holds them in order, and they read back from
// the file or the window alike.
TEST_F(VStreamTest, WindowGathersPagesUntilTheFileChangesHands) {
    ds().vstreams.window_size = 12;
    const int a = vstream_create(8);
    const int b = vstream_create(8);
    std::string pushed;
    const auto push_a = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const int byte = byte_of(static_cast<int>(pushed.size()));
            pushed += static_cast<char>(byte);
            vstream_push(byte, a);
        }
    };
    // The upper halves page out: the oldest three bytes stay at the bottom of the data area.
    push_a(8 + 2 * 4); // three pages of four bytes
    EXPECT_EQ(page_file(), "");
    push_a(4); // the fourth does not fit: the first three go out to a file made for them
    const std::string page = page_file();
    ASSERT_NE(page, "");
    EXPECT_EQ(rt::read_file(page), pushed.substr(3, 12));
    for (int i = 0; i < 8; ++i) {
        vstream_push(i, b);
    }
    // b's first page took the page file: a's fourth page is in the file too.
    EXPECT_EQ(rt::read_file(page), pushed.substr(3, 16));
    std::string back;
    for (int c; (c = vstream_read(a)) != -1;) {
        back += static_cast<char>(c);
    }
    EXPECT_EQ(back, pushed);
    for (int i = 7; i >= 0; --i) {
        ASSERT_EQ(vstream_pop(b), i);
    }
}

TEST_F(VStreamTest, TruncatedPageFileIsAnError) {
    write_through();
    const int s = vstream_create(4096);
    for (int i = 1; i <= 4096; ++i) {
        vstream_push(byte_of(i), s);
    }
    ASSERT_EQ(truncate(page_file().c_str(), 100), 0);
    for (int i = 1; i <= 2047; ++i) {
        ASSERT_EQ(vstream_read(s), byte_of(i));
    }
    EXPECT_EQ(rt::exit_code([&] { vstream_read(s); }), RC_WORK_FILE);
    EXPECT_EQ(ds().vstreams.count, 0);
}

// A fault armed before the pages go out, before they come back, or when another stream
// takes the page file from pages the window still holds (the only case with the window:
// pages that cannot reach their file then end the conversion as a page written at once
// would).
TEST_F(VStreamTest, PageFileFaultsEndTheConversion) {
    enum class Armed { before_paging, on_read_back, at_hand_over };
    const struct {
        const char* what;
        void (*arm)(rt::FakeIfs&);
        Armed when;
        int code;
    } cases[] = {
        {"nothing written", [](rt::FakeIfs& f) { f.fail_write_at = 1; }, Armed::before_paging,
         RC_DISK_FULL},
        {"write error",
         [](rt::FakeIfs& f) {
             f.fail_write_at = 1;
             f.write_fault_result = -1;
         },
         Armed::before_paging, RC_WRITE_ERROR},
        {"cannot create", [](rt::FakeIfs& f) { f.fail_open = true; }, Armed::before_paging,
         RC_WORK_FILE},
        {"seek fails", [](rt::FakeIfs& f) { f.fail_seek = true; }, Armed::on_read_back,
         RC_WRITE_ERROR},
        {"short read-back",
         [](rt::FakeIfs& f) {
             f.fail_read_at = f.reads + 1;
             f.read_fault_result = 2;
         },
         Armed::on_read_back, RC_WORK_FILE},
        {"read error",
         [](rt::FakeIfs& f) {
             f.fail_read_at = f.reads + 1;
             f.read_fault_result = -1;
         },
         Armed::on_read_back, RC_WORK_FILE},
        {"window write fails", [](rt::FakeIfs& f) { f.fail_write_at = 1; }, Armed::at_hand_over,
         RC_DISK_FULL},
        {"window's file cannot be made", [](rt::FakeIfs& f) { f.fail_open = true; },
         Armed::at_hand_over, RC_WORK_FILE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataSegment fresh_case;
        DsScope case_scope(fresh_case);
        rt::FakeIfs host;
        host.install();
        ds().options.intermediate_name = "w/kvn99int.tmp";
        ds().temp_names.counter = 1;
        if (c.when != Armed::at_hand_over) {
            write_through();
        }
        const int s = vstream_create(8);
        const int other = vstream_create(8);
        if (c.when == Armed::before_paging) {
            c.arm(host);
        }
        const int code = rt::exit_code([&] {
            for (int i = 1; i <= 8; ++i) {
                vstream_push(i, s);
            }
            if (c.when != Armed::before_paging) {
                c.arm(host);
            }
            if (c.when == Armed::at_hand_over) {
                for (int i = 1; i <= 8; ++i) {
                    vstream_push(i, other);
                }
            }
            for (int i = 8; i >= 1; --i) {
                EXPECT_EQ(vstream_pop(s), i);
            }
        });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(ds().vstreams.count, 0);
        EXPECT_EQ(host.work_file_count(), 0);
    }
}

// Random pushes, pops, reads and unreads on small streams, which page almost at once,
// agree with a double-ended queue; two streams run side by side to share the page file.
// Each runs without a window, with windows of a few pages (not a whole number of them)
// and with the window of a conversion.
TEST_F(VStreamTest, RandomUseAgreesWithAQueueModel) {
    for (const std::int32_t window : {0, 10, 200, VStreamState{}.window_size})
        for (const std::int32_t size : {3, 8, 100, 300}) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", window " << window);
            ds().vstreams.window_size = window;
            std::mt19937 random(static_cast<unsigned>(size) * 7919u);
            int slots[2] = {vstream_create(size), vstream_create(size)};
            std::deque<int> model[2];
            const int phase = 8 * size + 200;
            for (int step = 0; step < 20000; ++step) {
                const int which = static_cast<int>(random() % 2);
                const int s = slots[which];
                std::deque<int>& m = model[which];
                // Phases of growth and of shrinking, long enough to spill several pages and
                // to take them all back again.
                const bool growing = (step / phase) % 2 == 0;
                const unsigned op = random() % 100;
                const int value = static_cast<int>(random() % 256);
                if (op < (growing ? 60u : 20u)) {
                    vstream_push(value, s);
                    m.push_back(value);
                } else if (op < (growing ? 75u : 55u)) {
                    const int expected = m.empty() ? -1 : m.back();
                    if (!m.empty()) {
                        m.pop_back();
                    }
                    ASSERT_EQ(vstream_pop(s), expected) << "pop at step " << step;
                } else if (op < 90) {
                    const int expected = m.empty() ? -1 : m.front();
                    if (!m.empty()) {
                        m.pop_front();
                    }
                    ASSERT_EQ(vstream_read(s), expected) << "read at step " << step;
                } else {
                    vstream_unread(value, s);
                    m.push_front(value);
                }
            }
            for (int which = 0; which < 2; ++which) {
                while (!model[which].empty()) {
                    ASSERT_EQ(vstream_read(slots[which]), model[which].front());
                    model[which].pop_front();
                }
                EXPECT_EQ(vstream_read(slots[which]), -1);
            }
            vstream_delete_all();
            EXPECT_TRUE(dir.work_files().empty());
        }
}

// Runs of bytes pushed and read at once agree with the same model, mixed with single
// reads and unreads, across page spills, front streams and the middle of the data area.
TEST_F(VStreamTest, RunsOfBytesAgreeWithAQueueModel) {
    for (const std::int32_t window : {0, 10, 2000, VStreamState{}.window_size})
        for (const std::int32_t size : {3, 8, 100, 1023}) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", window " << window);
            ds().vstreams.window_size = window;
            std::mt19937 random(static_cast<unsigned>(size) * 104729u);
            const int s = vstream_create(size);
            std::deque<int> model;
            std::vector<unsigned char> run;
            for (int step = 0; step < 6000; ++step) {
                const bool growing = (step / 200) % 2 == 0;
                const unsigned op = random() % 100;
                const auto length = static_cast<std::int32_t>(random() % (2 * size + 5));
                if (op < (growing ? 45u : 15u)) {
                    run.resize(static_cast<std::size_t>(length));
                    for (unsigned char& byte : run) {
                        byte = static_cast<unsigned char>(random());
                        model.push_back(byte);
                    }
                    vstream_push_bytes(s, run.data(), length);
                } else if (op < 80) {
                    run.assign(static_cast<std::size_t>(length) + 1, 0);
                    const std::int32_t got = vstream_read_bytes(s, run.data(), length);
                    ASSERT_EQ(got, std::min<std::int32_t>(length,
                                                          static_cast<std::int32_t>(model.size())))
                        << "step " << step;
                    for (std::int32_t i = 0; i < got; ++i) {
                        ASSERT_EQ(run[static_cast<std::size_t>(i)], model.front())
                            << "step " << step;
                        model.pop_front();
                    }
                } else if (op < 90) {
                    const int expected = model.empty() ? -1 : model.front();
                    if (!model.empty()) {
                        model.pop_front();
                    }
                    ASSERT_EQ(vstream_read(s), expected) << "read at step " << step;
                } else {
                    const int value = static_cast<int>(random() % 256);
                    vstream_unread(value, s);
                    model.push_front(value);
                }
                ASSERT_EQ(vstream_size_total(s), static_cast<std::int32_t>(model.size()));
            }
            std::vector<unsigned char> rest(model.size() + 1);
            ASSERT_EQ(vstream_read_bytes(s, rest.data(), static_cast<std::int32_t>(rest.size())),
                      static_cast<std::int32_t>(model.size()));
            EXPECT_TRUE(std::equal(model.begin(), model.end(), rest.begin()));
            EXPECT_EQ(vstream_read(s), -1);
            vstream_delete_all();
            EXPECT_TRUE(dir.work_files().empty());
        }
}

} // namespace
