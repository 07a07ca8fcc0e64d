// The filter stream: buffered input and its end, push-back and its spill stream, the two
// output buffers, taps, and the faults of the files underneath.
#include "tests/runtime/runtime_fixture.h"

namespace {

using rt::RuntimeTest;

// 13 is odd, so i * 13 + 5 passes through each byte value once in every 256 bytes. It starts 5,
// 18, 31, and index 98 gives 255, so the 100-byte inputs also show that a data byte of 255 is not
// taken for the -1 of the end.
std::string pattern(std::size_t n) {
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) {
        bytes += static_cast<char>((i * 13 + 5) & 0xFF);
    }
    return bytes;
}

class FilterStreamTest : public RuntimeTest {
  protected:
    // Opens the stream over host files: "in" holding input (when given) and "out".
    int open(const std::string* input, bool with_output, std::int32_t size) {
        host.install();
        int in = -1;
        int out = -1;
        if (input != nullptr) {
            host.files["in"] = {*input};
            in = file_open("in", 1, 1);
        }
        if (with_output) {
            out = file_open("out", 2, 2);
        }
        return stream_open(in, out, size);
    }
    std::string read_all() {
        std::string bytes;
        // The result stays an int until it is compared with -1; narrowed to char first, a byte of
        // 255 could look like the end.
        for (int c; (c = stream_get()) != -1;) {
            bytes += static_cast<char>(c);
        }
        return bytes;
    }

    rt::FakeIfs host;
};

TEST_F(FilterStreamTest, InputIsDeliveredWholeThenEnds) {
    // Reads expected with a 16-byte buffer. A short read is not yet the end, so an empty one has
    // to follow: 24 bytes take reads of 16, 8 and 0, and 100 bytes take six full reads, one of 4
    // and the empty one, 8 in all.
    const struct {
        std::size_t length;
        int reads;
    } cases[] = {{0, 1}, {16, 2}, {24, 3}, {100, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        host.reads = 0;
        const std::string input = pattern(c.length);
        ASSERT_EQ(open(&input, false, 16), 0);
        EXPECT_EQ(read_all(), input);
        EXPECT_EQ(host.reads, c.reads);
        EXPECT_EQ(stream_get(), -1);
        EXPECT_EQ(host.reads, c.reads) << "read again after the end";
        stream_close();
    }
}

// From the 25th read past the end on, each read also warns (code 5); the conversion goes
// on and nothing beyond the data is delivered.
TEST_F(FilterStreamTest, ReadingPastTheEndGoesOn) {
    for (const std::size_t length : {std::size_t{0}, std::size_t{5}}) {
        SCOPED_TRACE(length);
        const std::string input = pattern(length);
        ASSERT_EQ(open(&input, false, 16), 0);
        EXPECT_EQ(read_all(), input); // the first read past the end
        // A lambda that returns normally gives -1 here, so none of the warnings may end the run.
        // Counting starts at 2 because read_all made the first read past the end.
        EXPECT_EQ(rt::exit_code([] {
                      for (int i = 2; i <= 200; ++i) {
                          EXPECT_EQ(stream_get(), -1) << "read past the end " << i;
                      }
                  }),
                  -1);
        stream_close();
    }
}

TEST_F(FilterStreamTest, PushBackSpillsPastItsStack) {
    const std::string input = "tail";
    ASSERT_EQ(open(&input, false, 4096), 0);
    const std::string pushed = pattern(1030);
    for (std::size_t i = 0; i < pushed.size(); ++i) {
        stream_unget(static_cast<unsigned char>(pushed[i]));
        // The 1025th push-back, i = 1024, creates the spill stream, and that one stream serves the
        // rest too.
        EXPECT_EQ(ds().vstreams.count, i < 1024 ? 0 : 1) << "push-back " << i;
    }
    std::string back;
    for (std::size_t i = 0; i < pushed.size(); ++i) {
        back += static_cast<char>(stream_get());
    }
    // Push-back stays last in, first out across the border between stack and spill stream; the
    // unread file input follows only after it.
    EXPECT_EQ(back, std::string(pushed.rbegin(), pushed.rend()));
    EXPECT_EQ(ds().vstreams.count, 0) << "the spill stream outlived its bytes";
    EXPECT_EQ(read_all(), "tail");
    stream_close();
}

TEST_F(FilterStreamTest, PushBackWithoutRoomForASpillStreamIsOutOfMemory) {
    const std::string input = "x";
    ASSERT_EQ(open(&input, false, 16), 0);
    // Uses up the spill streams beforehand: the stack still takes its 16 bytes, but the 17th
    // push-back finds no stream to create.
    while (vstream_create(16) != -1) {
    }
    for (int i = 0; i < 16; ++i) {
        stream_unget('a');
    }
    EXPECT_EQ(rt::exit_code([] { stream_unget('b'); }), RC_NO_MEMORY);
    stream_close();
}

TEST_F(FilterStreamTest, SmallStreamHasASmallerStack) {
    const std::string input = "x";
    ASSERT_EQ(open(&input, true, 600), 0);
    for (int i = 0; i < 600; ++i) {
        stream_unget('a');
    }
    EXPECT_EQ(ds().vstreams.count, 0);
    stream_unget('b');
    EXPECT_EQ(ds().vstreams.count, 1);
    EXPECT_EQ(stream_get(), 'b');
    EXPECT_EQ(stream_get(), 'a');
    stream_close();
}

TEST_F(FilterStreamTest, OutputKeepsTheNewestFullBuffer) {
    ASSERT_EQ(open(nullptr, true, 16), 0);
    const std::string output = pattern(40);
    for (std::size_t i = 0; i < output.size(); ++i) {
        stream_put(static_cast<unsigned char>(output[i]));
        // A full buffer is held back until the other one is full as well. Byte 16 therefore writes
        // nothing, byte 32 writes the first 16 bytes, and the close writes the held 16 and then
        // the last 8.
        EXPECT_EQ(host.writes.size(), i + 1 < 32 ? 0u : 1u) << "put " << i;
    }
    stream_close();
    ASSERT_EQ(host.writes.size(), 3u);
    EXPECT_EQ(host.writes[0].second, output.substr(0, 16));
    EXPECT_EQ(host.writes[1].second, output.substr(16, 16));
    EXPECT_EQ(host.writes[2].second, output.substr(32, 8));
    EXPECT_EQ(host.files["out"].bytes, output);
}

TEST_F(FilterStreamTest, ExactBuffersAreWrittenWholeAtClose) {
    ASSERT_EQ(open(nullptr, true, 16), 0);
    const std::string output = pattern(64);
    for (const char c : output) {
        stream_put(static_cast<unsigned char>(c));
    }
    stream_close();
    EXPECT_EQ(host.writes.size(), 4u);
    EXPECT_EQ(host.files["out"].bytes, output);
}

// The taps are lambdas without captures, so they record into globals, which the test clears first.
std::string g_get_tap;
std::string g_unget_tap;

TEST_F(FilterStreamTest, TapsSeeEveryByteReadAndPushedBack) {
    g_get_tap.clear();
    g_unget_tap.clear();
    const std::string input = "abc";
    ASSERT_EQ(open(&input, false, 16), 0);
    stream_set_taps([](int b) { g_get_tap += static_cast<char>(b); },
                    [](int b) { g_unget_tap += static_cast<char>(b); });
    EXPECT_EQ(stream_get(), 'a');
    stream_unget('a');
    EXPECT_EQ(stream_get(), 'a');
    EXPECT_EQ(stream_get(), 'b');
    stream_clear_taps();
    EXPECT_EQ(stream_get(), 'c');
    EXPECT_EQ(stream_get(), -1);
    // A byte read again after a push-back reaches the get tap again, hence the second a. The c was
    // read after stream_clear_taps and is not recorded.
    EXPECT_EQ(g_get_tap, "aab");
    EXPECT_EQ(g_unget_tap, "a");
    stream_close();
}

TEST_F(FilterStreamTest, WriteFaultsEndTheConversion) {
    // A write that returns 0 means a full disk, and -1 a write error.
    for (const auto& [result, code] : {std::pair{0, RC_DISK_FULL}, {-1, RC_WRITE_ERROR}}) {
        SCOPED_TRACE(result);
        host.writes_seen = 0;
        host.fail_write_at = 1;
        host.write_fault_result = result;
        ASSERT_EQ(open(nullptr, true, 16), 0);
        EXPECT_EQ(rt::exit_code([] {
                      // The first write comes with the 32nd byte, so fewer puts would never meet
                      // the fault.
                      for (int i = 0; i < 32; ++i) {
                          stream_put('z');
                      }
                  }),
                  code);
        EXPECT_EQ(ds().stream.output_handle, -1);
        stream_close();
    }
}

TEST_F(FilterStreamTest, ReadFaults) {
    const std::string input = pattern(40);
    // The first read belongs to stream_open, so its fault comes back as a return value and not as
    // an exit.
    host.fail_read_at = 1;
    EXPECT_EQ(open(&input, false, 16), RC_READ_ERROR);
    host.reads = 0;
    host.fail_read_at = 2;
    ASSERT_EQ(open(&input, false, 16), 0);
    std::string got;
    EXPECT_EQ(rt::exit_code([&] {
                  for (int i = 0; i < 40; ++i) {
                      got += static_cast<char>(stream_get());
                  }
              }),
              RC_READ_ERROR);
    // The refill runs while the last byte of a buffer is being fetched, before that byte is
    // returned. When read 2 fails, the 16th call exits and only 15 bytes have arrived.
    EXPECT_EQ(got, input.substr(0, 15));
    stream_close();
}

TEST_F(FilterStreamTest, BuffersShrinkWhenMemoryIsShort) {
    const std::string input = pattern(30);
    // Makes the first allocation fail; the open then settles for buffers of 12 bytes instead of 16
    // and still succeeds.
    ds().heap.fail_countdown = 1;
    ASSERT_EQ(open(&input, true, 16), 0);
    EXPECT_EQ(ds().stream.buffer_size, 12);
    EXPECT_EQ(read_all(), input);
    stream_close();
    // Three buffers, then the push-back stack, which cannot be had.
    ds().heap.fail_countdown = 4;
    EXPECT_EQ(open(&input, true, 16), RC_NO_MEMORY);
}

TEST_F(FilterStreamTest, InputBufferCapLimitsTheSize) {
    set_input_buffer_cap(3000);
    const std::string input = pattern(7000);
    host.reads = 0;
    ASSERT_EQ(open(&input, true, 4096), 0);
    EXPECT_EQ(ds().stream.buffer_size, 3000);
    EXPECT_EQ(read_all(), input);
    // The 7000 bytes arrive as 3000, 3000, 1000 and an empty read.
    EXPECT_EQ(host.reads, 4);
    stream_close();
    EXPECT_EQ(ds().stream.input_buffer_cap, 3000);
}

// Bytes read from the input count for progress; bytes pushed back and read again do not.
TEST_F(FilterStreamTest, ReadsCountForProgress) {
    const std::string input = pattern(100);
    ASSERT_EQ(open(&input, false, 16), 0);
    progress_init(100, 1, 1);
    for (int i = 0; i < 20; ++i) {
        stream_get();
    }
    // Progress goes by bytes delivered, not by buffers fetched: two 16-byte buffers have been read
    // by now, yet the figure is 20 of 100.
    EXPECT_EQ(ds().progress.percent, 20);
    for (int i = 0; i < 5; ++i) {
        stream_unget('u');
    }
    for (int i = 0; i < 5; ++i) {
        stream_get();
    }
    EXPECT_EQ(ds().progress.percent, 20);
    stream_close();
}

class FilterStreamFilesTest : public RuntimeTest {};

TEST_F(FilterStreamFilesTest, SystemFilesRoundTrip) {
    const std::string input = pattern(10000);
    rt::write_file(dir.file("in.bin"), input);
    const int in = file_open(dir.file("in.bin").c_str(), 1, 1);
    const int out = file_open(dir.file("out.bin").c_str(), 2, 2);
    ASSERT_EQ(stream_open(in, out, 4096), 0);
    for (int c; (c = stream_get()) != -1;) {
        stream_put(c);
    }
    // The close writes the output still held in the buffers, so it has to come before the
    // file_close calls.
    stream_close();
    EXPECT_EQ(ds().stream.input_handle, -1);
    file_close(in);
    file_close(out);
    EXPECT_EQ(rt::read_file(dir.file("out.bin")), input);
}

} // namespace
