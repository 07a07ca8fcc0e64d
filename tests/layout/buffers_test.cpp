// Engine buffers: integers, prescan of a buffer and of the input, refusals, the table's
// limits and the size of a buffer with bytes pushed back in front.
#include <string>
#include <vector>

#include "tests/support/layout_fixture.h"

namespace {

using layouttest::LayoutTest;
using layouttest::put_bytes;
using layouttest::take_bytes;

// Exercises the numbered byte buffers from both ends, and the prescan that lets a reader look
// ahead and then have the bytes back. During a prescan the bytes read are recorded, and ending it
// puts them in front of what is left; a buffer refuses changes in the meantime. The same two
// prescan calls serve the input stream when the buffer number is -1, which the second fixture sets
// up from a file. Most failures are reported as -1, but running out of virtual streams ends the
// conversion.
class BuffersTest : public LayoutTest {};

TEST_F(BuffersTest, WriteIntWritesTheLowBytesMostSignificantFirst) {
    struct Case {
        std::int32_t value;
        int n;
        int result;
        std::string bytes;
    };
    // Only the lowest n bytes are kept, so -2 in three bytes is FF FF FE. A count of 0 or 5 is
    // refused and must leave the buffer empty.
    const std::vector<Case> cases = {
        {0x1234, 2, 0, "\x12\x34"},
        {-2, 3, 0, std::string("\xFF\xFF\xFE", 3)},
        {0x7F, 1, 0, "\x7F"},
        {0x12345678, 4, 0, "\x12\x34\x56\x78"},
        {-1, 4, 0, std::string(4, '\xFF')},
        {5, 0, -1, ""},
        {5, 5, -1, ""},
    };
    for (const Case& c : cases) {
        const int buffer = vantrel_bufopen(64);
        EXPECT_EQ(vantrel_write_int(buffer, c.value, c.n), c.result) << c.value << " " << c.n;
        EXPECT_EQ(take_bytes(buffer), c.bytes) << c.value << " " << c.n;
        vantrel_bufclose(buffer);
    }
}

TEST_F(BuffersTest, ReadIntSignExtendsTwoBytesAndTakesWhatIsLeft) {
    struct Case {
        std::string bytes;
        int value;
        std::int32_t left;
    };
    // Two bytes make a signed number, FF FE being -2, and a third byte stays in the buffer. A
    // single byte is not sign-extended, so C8 gives 200. An empty buffer gives 0, which the caller
    // cannot tell from a stored zero. The explicit length keeps the zero byte of 80 00, where a
    // plain literal would end.
    const std::vector<Case> cases = {
        {std::string("\xFF\xFE", 2), -2, 0},
        {"\x7F\xFF", 32767, 0},
        {std::string("\x80\x00", 2), -32768, 0},
        {"\x12\x34\x56", 0x1234, 1},
        {"", 0, 0},
        {"\xC8", 200, 0},
    };
    for (const Case& c : cases) {
        const int buffer = vantrel_bufopen(64);
        put_bytes(buffer, c.bytes);
        EXPECT_EQ(vantrel_read_int(buffer), c.value) << c.bytes.size();
        EXPECT_EQ(vantrel_buffer_size(buffer), c.left);
        vantrel_bufclose(buffer);
    }
}

TEST_F(BuffersTest, PrescanOfABufferPutsBackWhatWasReadInItsOrder) {
    const int buffer = vantrel_bufopen(64);
    put_bytes(buffer, "abc");
    ASSERT_EQ(vantrel_prescan_on(buffer, 64), 0);
    EXPECT_EQ(vantrel_prescan_on(buffer, 64), -1) << "already prescanning";
    EXPECT_EQ(vantrel_bufget(buffer), 'a');
    EXPECT_EQ(vantrel_bufget(buffer), 'b');
    ASSERT_EQ(vantrel_prescan_off(buffer), 0);
    EXPECT_EQ(vantrel_prescan_off(buffer), -1) << "no prescan left to end";
    // The recorded "ab" is back in front of the unread "c", which makes 3 bytes again.
    EXPECT_EQ(vantrel_buffer_size(buffer), 3);
    EXPECT_EQ(take_bytes(buffer), "abc");
}

TEST_F(BuffersTest, ChangesAreRefusedWhilePrescanIsOn) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing; the buffer
        // comes in as the argument.
        int (*change)(int buffer);
    };
    const std::vector<Case> cases = {
        {"put", [](int b) { return vantrel_bufput('x', b); }},
        {"unget", [](int b) { return vantrel_bufunget('x', b); }},
        {"unput", [](int b) { return vantrel_bufunput(b); }},
        {"write_int", [](int b) { return vantrel_write_int(b, 0x4142, 2); }},
    };
    for (const Case& c : cases) {
        const int buffer = vantrel_bufopen(64);
        put_bytes(buffer, "abc");
        ASSERT_EQ(vantrel_prescan_on(buffer, 64), 0);
        EXPECT_EQ(c.change(buffer), -1) << c.name;
        // The prescan has to end before the contents are compared, since bytes read during it
        // would only be recorded and put back.
        ASSERT_EQ(vantrel_prescan_off(buffer), 0);
        EXPECT_EQ(take_bytes(buffer), "abc") << c.name;
        vantrel_bufclose(buffer);
    }
}

TEST_F(BuffersTest, ClosingAPrescannedBufferEndsItsPrescan) {
    const int buffer = vantrel_bufopen(64);
    put_bytes(buffer, "ab");
    ASSERT_EQ(vantrel_prescan_on(buffer, 64), 0);
    // One byte is read so that the prescan has something recorded at the moment the buffer is
    // closed.
    vantrel_bufget(buffer);
    EXPECT_EQ(vantrel_bufclose(buffer), 0);
    EXPECT_EQ(vantrel_bufopen(64), buffer) << "the slot is free again";
    // Neither the recorded "a" nor the unread "b" shows up in the next buffer that gets the slot.
    EXPECT_EQ(vantrel_buffer_size(buffer), 0);
}

TEST_F(BuffersTest, SizeCountsBytesPushedBackInFrontOfAnEmptiedHalf) {
    // Reading across the middle of the data area moves the rest down, so the prescanned
    // bytes cannot go back in place and land in a front stream.
    const int buffer = vantrel_bufopen(4096);
    std::string bytes;
    for (int i = 0; i < 3000; ++i) {
        // The repeating alphabet makes lost or swapped bytes show in the comparison.
        bytes += static_cast<char>('a' + i % 26);
    }
    put_bytes(buffer, bytes);
    // 2047 reads stop one byte short of 2048, half of the 4096 asked for, so the ten reads under
    // prescan cross the middle. Ending the prescan must bring the size back to 953.
    for (int i = 0; i < 2047; ++i) {
        vantrel_bufget(buffer);
    }
    ASSERT_EQ(vantrel_prescan_on(buffer, 4096), 0);
    for (int i = 0; i < 10; ++i) {
        vantrel_bufget(buffer);
    }
    ASSERT_EQ(vantrel_prescan_off(buffer), 0);
    EXPECT_EQ(vantrel_buffer_size(buffer), 3000 - 2047);
    EXPECT_EQ(take_bytes(buffer), bytes.substr(2047));
}

TEST_F(BuffersTest, TheTableHoldsTwoHundredFiftySixBuffers) {
    std::vector<int> ids;
    for (int i = 0; i < kBufferSlots; ++i) {
        ids.push_back(vantrel_bufopen(16));
        // The numbers can match i only because no buffer is open when the test starts and free
        // slots are given out from 0 upwards.
        ASSERT_EQ(ids.back(), i);
    }
    EXPECT_EQ(vantrel_bufopen(16), -1) << "the 257th";
    EXPECT_EQ(vantrel_bufclose(100), 0);
    EXPECT_EQ(vantrel_bufopen(16), 100) << "the lowest free slot";
    // 256 is one past the last slot. The prescan calls are left out of this loop because for them
    // -1 names the input.
    for (int bad : {-1, 256, -7}) {
        EXPECT_EQ(vantrel_bufclose(bad), -1);
        EXPECT_EQ(vantrel_bufget(bad), -1);
        EXPECT_EQ(vantrel_bufput('a', bad), -1);
        EXPECT_EQ(vantrel_buffer_size(bad), -1);
    }
}

TEST_F(BuffersTest, AFreeSlotRefusesEveryOperation) {
    const int buffer = vantrel_bufopen(16);
    // The number stays within the table, so the refusals below come from the slot being free and
    // not from a range check.
    ASSERT_EQ(vantrel_bufclose(buffer), 0);
    EXPECT_EQ(vantrel_bufclose(buffer), -1);
    EXPECT_EQ(vantrel_bufget(buffer), -1);
    EXPECT_EQ(vantrel_bufput('a', buffer), -1);
    EXPECT_EQ(vantrel_bufunget('a', buffer), -1);
    EXPECT_EQ(vantrel_bufunput(buffer), -1);
    EXPECT_EQ(vantrel_buffer_size(buffer), -1);
    EXPECT_EQ(vantrel_prescan_on(buffer, 16), -1);
}

TEST_F(BuffersTest, UngetAndUnputWorkOnTheFrontAndTheBack) {
    const int buffer = vantrel_bufopen(64);
    put_bytes(buffer, "bc");
    // The buffer goes from "bc" to "abc", and taking the last byte off leaves "ab".
    EXPECT_EQ(vantrel_bufunget('a', buffer), 0);
    EXPECT_EQ(vantrel_bufunput(buffer), 'c');
    EXPECT_EQ(take_bytes(buffer), "ab");
    EXPECT_EQ(vantrel_bufunput(buffer), -1);
}

TEST_F(BuffersTest, NoVirtualStreamLeftEndsTheConversionWithThree) {
    // Uses up the virtual streams first. The next bufopen then has a free slot but no stream
    // behind it, and it ends the program instead of returning -1 as it does for a full table.
    while (vstream_create(16) != -1) {
    }
    EXPECT_EQ(rt::exit_code([] { vantrel_bufopen(16); }), RC_WORK_FILE);
}

class InputPrescanTest : public LayoutTest {
  protected:
    // The file must exist before file_open, and the stream is opened on the number that returns.
    void open_input(const std::string& bytes) {
        rt::write_file(dir.file("input.bin"), bytes);
        input = file_open(dir.file("input.bin").c_str(), 1, 0);
        ASSERT_NE(input, -1);
        ASSERT_EQ(stream_open(input, -1, 64), 0);
    }
    // Runs after a failed assertion too, so the input stream does not stay open for the next test.
    ~InputPrescanTest() override { stream_close(); }
    // Stops early at -1, the end of the input, so a large n reads whatever is left. The value is
    // tested as an int before it is narrowed, because a char holding 0xFF could compare equal to
    // -1.
    std::string read(int n) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            const int byte = stream_get();
            if (byte == -1) {
                break;
            }
            out += static_cast<char>(byte);
        }
        return out;
    }
    int input = -1;
};

TEST_F(InputPrescanTest, EverythingReadIsReadAgainAfterThePrescan) {
    open_input("defgh");
    EXPECT_EQ(read(1), "d");
    // The byte pushed back last is read first, so the input now continues with "cdefgh".
    stream_unget('d');
    stream_unget('c'); // pending push-back is delivered through stream_get and recorded
    ASSERT_EQ(vantrel_prescan_on(-1, 64), 0);
    EXPECT_EQ(vantrel_prescan_on(-1, 64), -1) << "one input prescan at a time";
    EXPECT_EQ(read(3), "cde");
    stream_unget('e'); // read again below, and so recorded again
    EXPECT_EQ(read(2), "ef");
    ASSERT_EQ(vantrel_prescan_off(-1), 0);
    // The recording holds c, d, e, then e and f from the second read. The unread "gh" follows,
    // which gives "cdeefgh" with the e twice.
    EXPECT_EQ(read(10), "cdeefgh");
    EXPECT_EQ(vantrel_prescan_off(-1), -1);
}

TEST_F(InputPrescanTest, ALaterPrescanReusesTheRecordingStream) {
    open_input("abcdef");
    // Both rounds expect "ab" because the first one gives its bytes back. Anything left over in
    // the recording would show in the second round or in the final read.
    for (const char* expected : {"ab", "ab"}) {
        ASSERT_EQ(vantrel_prescan_on(-1, 64), 0);
        EXPECT_EQ(read(2), expected);
        ASSERT_EQ(vantrel_prescan_off(-1), 0);
    }
    EXPECT_EQ(read(10), "abcdef");
}

} // namespace
