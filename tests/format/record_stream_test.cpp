// The record stream: the reread buffer's order, the writers' conversions, row decoding,
// the body bounds and the end of the input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "graphics/format.h"
#include "graphics/record_stream.h"
#include "runtime/runtime.h"
#include "shell/data_segment.h"
#include "shell/shell.h"
#include "tests/support/graphics_builder.h"
#include "tests/support/memory_input.h"
#include "tests/support/pdf_tools.h"

using gfxtest::Bytes;
using gfxtest::MemoryInput;
using gfxtest::RecordBody;

namespace {

class RecordStreamTest : public ::testing::Test {
  protected:
    DataSegment fresh;
    DsScope scope{fresh};

    ReaderState& reader() { return ds().graphics.reader; }

    // Everything committed, as bytes.
    Bytes drain_queue() {
        Bytes bytes;
        while (!ds().record_stream.reread_queue.empty()) {
            bytes.push_back(static_cast<std::uint8_t>(read_stream_byte()));
        }
        return bytes;
    }

    void use_format(int number_format, int real_output) {
        reader().number_format = number_format;
        reader().real_output = real_output;
    }

    // The current record: the body of the given length starts at the stream's position.
    void begin_body(std::int64_t length) {
        reader().record_length = length;
        reader().consumed = 0;
        begin_record_body();
    }
};

// Reread order. A script of steps over an input "abcdef": 'W' writes the bytes that
// follow up to the next space, 'C' commits, 'R' reads one byte and checks it.
struct OrderCase {
    const char* name;
    const char* script;
};

const OrderCase kOrderCases[] = {
    // Records written while nothing is queued come right after the commit, before the next
    // input byte.
    {"converter with an empty queue", "Ra WAB C RA RB Rb Rc"},
    // Records of a record taken from the queue come before records queued earlier.
    {"converter on a queued record", "WXY C RX WAB C RA RB RY Ra"},
    // Two records committed, a third written while the first is read: third before second.
    {"third record before the second", "W1 W2 C R1 W3 C R3 R2 Ra"},
    // A converter that starts writing while the queue is read and commits after it ran
    // empty (and after it read on into the input): nothing it wrote is stranded.
    {"staged while the queue runs empty", "WX C WA RX Ra WB C RA RB Rb"},
    // A converter may read on while it writes; nothing is readable before its commit.
    {"reads on while writing", "WA Ra Rb WB C RA RB Rc"},
    {"uncommitted bytes are not read", "WA Ra Rb Rc"},
};

TEST_F(RecordStreamTest, ConvertedRecordsAreReadDepthFirst) {
    for (const OrderCase& c : kOrderCases) {
        SCOPED_TRACE(c.name);
        DataSegment segment;
        DsScope inner(segment);
        MemoryInput input(Bytes{'a', 'b', 'c', 'd', 'e', 'f'});
        open_record_stream(input.reader());
        std::string got, expected;
        const std::string script = c.script;
        for (std::size_t i = 0; i < script.size(); ++i) {
            const char op = script[i];
            if (op == 'W') {
                while (i + 1 < script.size() && script[i + 1] != ' ') {
                    write_record_byte(script[++i]);
                }
            } else if (op == 'C') {
                commit_reread_records();
            } else if (op == 'R') {
                expected.push_back(script[++i]);
                got.push_back(static_cast<char>(read_stream_byte()));
            }
        }
        EXPECT_EQ(got, expected);
    }
}

TEST_F(RecordStreamTest, SixteenBitWritesSaturateInsteadOfWrapping) {
    const struct {
        std::int64_t value;
        Bytes u16;
    } cases[] = {
        {0x1234, {0x34, 0x12}}, {65535, {0xFF, 0xFF}},  {65536, {0xFF, 0xFF}},
        {-1, {0xFF, 0xFF}},     {-32768, {0x00, 0x80}}, {-40000, {0x00, 0x80}},
    };
    for (const auto& c : cases) {
        write_record_u16(c.value);
        commit_reread_records();
        EXPECT_EQ(drain_queue(), c.u16) << c.value;
    }
    write_record_u24(0x123456);
    write_record_u24(0x1000000);
    write_record_u24(-1);
    commit_reread_records();
    EXPECT_EQ(drain_queue(), (Bytes{0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00}));
}

struct PointCase {
    const char* name;
    int number_format;
    int real_output;
    GraphicsPoint in;
    Bytes point_bytes;  // write_record_point
    Bytes scalar_bytes; // write_record_scalar (the x component)
    GraphicsPoint out;  // the point after the write
};

Bytes real_bytes(double x, double y) {
    return RecordBody(1).real(x).real(y).bytes();
}

TEST_F(RecordStreamTest, PointsAndScalarsAreWrittenInThePicturesFormat) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const PointCase cases[] = {
        {"integer, client works in reals",
         integer_16,
         1,
         {0, 0, -2.7, 3.9},
         {0xFE, 0xFF, 0x03, 0x00},
         {0x00, 0x00},
         {-2, 3, -2.7, 3.9}},
        {"integer, client works in integers",
         integer_16,
         0,
         {100, -1, 9.0, 9.0},
         {0x64, 0x00, 0xFF, 0xFF},
         {0x64, 0x00},
         {100, -1, 9.0, 9.0}},
        {"integer limits",
         integer_16,
         0,
         {32767, -32768, 0, 0},
         {0xFF, 0x7F, 0x00, 0x80},
         {0xFF, 0x7F},
         {32767, -32768, 0, 0}},
        {"integer beyond the limits",
         integer_16,
         0,
         {32768, -32769, 0, 0},
         {0xFF, 0x7F, 0x00, 0x80},
         {0x00, 0x80},
         {32768, -32769, 0, 0}},
        {"scalar beyond u16",
         integer_16,
         0,
         {70000, 0, 0, 0},
         {0xFF, 0x7F, 0x00, 0x00},
         {0xFF, 0xFF},
         {70000, 0, 0, 0}},
        {"negative scalar",
         integer_16,
         0,
         {-5, 0, 0, 0},
         {0xFB, 0xFF, 0x00, 0x00},
         {0x00, 0x00},
         {-5, 0, 0, 0}},
        {"reals beyond the limits and NaN",
         integer_16,
         1,
         {0, 0, 35000.0, nan},
         {0xFF, 0x7F, 0x00, 0x00},
         {0xB8, 0x88},
         {35000, 0, 35000.0, nan}},
        {"real, client works in reals",
         real_64,
         1,
         {7, 7, 1.5, -2.25},
         real_bytes(1.5, -2.25),
         RecordBody(1).real(1.5).bytes(),
         {7, 7, 1.5, -2.25}},
        {"real, client works in integers",
         real_64,
         0,
         {3, -4, 0.5, 0.5},
         real_bytes(3.0, -4.0),
         RecordBody(1).real(3.0).bytes(),
         {3, -4, 3.0, -4.0}},
    };
    for (const PointCase& c : cases) {
        SCOPED_TRACE(c.name);
        use_format(c.number_format, c.real_output);
        GraphicsPoint point = c.in;
        write_record_point(point);
        commit_reread_records();
        EXPECT_EQ(drain_queue(), c.point_bytes);
        EXPECT_EQ(point.int_x, c.out.int_x);
        EXPECT_EQ(point.int_y, c.out.int_y);
        EXPECT_TRUE(point.real_x == c.out.real_x ||
                    (std::isnan(point.real_x) && std::isnan(c.out.real_x)));
        EXPECT_TRUE(point.real_y == c.out.real_y ||
                    (std::isnan(point.real_y) && std::isnan(c.out.real_y)));

        GraphicsPoint scalar = c.in;
        write_record_scalar(scalar);
        commit_reread_records();
        EXPECT_EQ(drain_queue(), c.scalar_bytes);
    }
}

TEST_F(RecordStreamTest, PathStoreGivesPointsBackInOrder) {
    create_path_point_buffer();
    use_format(integer_16, 0);
    GraphicsPoint a{-5, 40000, 0.0, 0.0};
    put_path_point(a);
    put_path_u16(0xBEEF);
    put_path_byte(7);
    GraphicsPoint back{};
    get_path_point(back);
    EXPECT_EQ(back.int_x, -5);
    EXPECT_EQ(back.int_y, 32767); // stored as it would be written
    EXPECT_EQ(back.real_x, 0.0);  // integer client: the reals stay
    EXPECT_EQ(get_path_u16(), 0xBEEFu);
    EXPECT_EQ(get_path_byte(), 7);
    EXPECT_EQ(get_path_byte(), -1);

    use_format(integer_16, 1);
    GraphicsPoint b{0, 0, -5.9, 12.2};
    put_path_point(b);
    get_path_point(back);
    EXPECT_EQ(back.int_x, -5);
    EXPECT_EQ(back.real_x, -5.0);
    EXPECT_EQ(back.real_y, 12.0);

    use_format(real_64, 1);
    GraphicsPoint c{0, 0, -7.75, 1e9 + 0.5};
    put_path_point(c);
    get_path_point(back);
    EXPECT_EQ(back.real_x, -7.75);
    EXPECT_EQ(back.real_y, 1e9 + 0.5);
    EXPECT_EQ(back.int_x, -7);
    EXPECT_EQ(back.int_y, 1000000000);
    delete_path_point_buffer();
}

struct RowCase {
    const char* name;
    int row_bytes;
    Bytes record; // the body bytes from the row on, then what follows
    std::int64_t body_left;
    Bytes row;     // the row buffer afterwards (pre-filled with 0xEE)
    int taken;     // bytes the decoder took
    int next_byte; // the stream's next byte afterwards
};

TEST_F(RecordStreamTest, RowsDecodeWithinTheRowAndTheRecord) {
    const RowCase cases[] = {
        {"repeat run", 3, {0x83, 0x07, 0x5A}, 2, {0x07, 0x07, 0x07}, 2, 0x5A},
        {"literal run", 3, {0x03, 0x01, 0x02, 0x03, 0x5A}, 4, {0x01, 0x02, 0x03}, 4, 0x5A},
        {"a run of 0 still takes its value byte",
         2,
         {0x80, 0xAA, 0x02, 0x01, 0x02, 0x5A},
         5,
         {0x01, 0x02},
         5,
         0x5A},
        {"repeat beyond the row is read, not stored",
         2,
         {0x85, 0x09, 0x5A},
         2,
         {0x09, 0x09},
         2,
         0x5A},
        {"literal beyond the row is read, not stored",
         2,
         {0x04, 0x01, 0x02, 0x03, 0x04, 0x5A},
         5,
         {0x01, 0x02},
         5,
         0x5A},
        {"row cut by the end of the record",
         4,
         {0x05, 0x01, 0x02, 0x5A, 0x5B},
         3,
         {0x01, 0x02, 0xEE, 0xEE},
         3,
         0x5A},
        {"record already used up", 2, {0x82, 0x01, 0x5A}, 0, {0xEE, 0xEE}, 0, 0x82},
        {"row cut by the end of the input", 4, {0x04, 0x01}, 100, {0x01, 0xEE, 0xEE, 0xEE}, 2, -1},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        DataSegment segment;
        DsScope inner(segment);
        MemoryInput input(c.record);
        open_record_stream(input.reader());
        begin_body(c.body_left);
        Bytes row(static_cast<std::size_t>(c.row_bytes), 0xEE);
        EXPECT_EQ(read_rle_row(row.data(), c.row_bytes), c.taken);
        EXPECT_EQ(ds().graphics.reader.consumed, c.taken);
        EXPECT_EQ(row, Bytes(c.row.begin(), c.row.end()));
        EXPECT_EQ(read_stream_byte(), c.next_byte);
    }
}

TEST_F(RecordStreamTest, BuilderRowsDecodeToTheirBytes) {
    Bytes decoded;
    for (int i = 0; i < 300; ++i) {
        decoded.push_back(static_cast<std::uint8_t>(i < 140 ? 0x11 : (i % 7)));
    }
    decoded.insert(decoded.end(), {1, 1, 2, 2, 2, 3});
    const Bytes coded = RecordBody().rle_row(decoded).bytes();
    MemoryInput input(coded);
    open_record_stream(input.reader());
    begin_body(static_cast<std::int64_t>(coded.size()));
    Bytes row(decoded.size(), 0);
    EXPECT_EQ(read_rle_row(row.data(), static_cast<int>(row.size())),
              static_cast<int>(coded.size()));
    EXPECT_EQ(row, decoded);
}

TEST_F(RecordStreamTest, EndOfInputIsStickyAndInventsNoBytes) {
    MemoryInput input(Bytes{0x01, 0x02});
    open_record_stream(input.reader());
    EXPECT_EQ(read_stream_byte(), 0x01);
    EXPECT_EQ(read_stream_byte(), 0x02);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(read_stream_byte(), -1);
    }
    EXPECT_TRUE(stream_input_ended());
    EXPECT_EQ(input.calls_after_end(), 1u) << "the byte reader was asked again after its end";
    // A length of two thousand million bytes ends at the end of the input at once.
    skip_record_bytes(0x7FFFFFFF);
    EXPECT_EQ(input.calls_after_end(), 1u);
    // Committed records are still read after the input has ended.
    write_record_u16(gr_end);
    commit_reread_records();
    begin_body(2);
    EXPECT_EQ(read_body_u16(), static_cast<std::uint32_t>(gr_end));
    EXPECT_FALSE(record_cut_short());
}

TEST_F(RecordStreamTest, BodyReadersStopAtTheRecordsEnd) {
    // A 3-byte body followed by the next record's bytes.
    MemoryInput input(Bytes{0x34, 0x12, 0x99, 0x08, 0x00});
    open_record_stream(input.reader());
    begin_body(3);
    EXPECT_TRUE(record_body_holds(3));
    EXPECT_EQ(read_body_u16(), 0x1234u);
    EXPECT_FALSE(record_cut_short());
    EXPECT_EQ(body_bytes_left(), 1);
    EXPECT_EQ(read_body_u16(), 0u) << "a field the body does not hold reads as 0";
    EXPECT_TRUE(record_cut_short());
    EXPECT_EQ(reader().consumed, 2);
    EXPECT_EQ(read_body_u8(), 0x99u);
    EXPECT_EQ(body_bytes_left(), 0);
    EXPECT_EQ(read_body_real(), 0.0);
    EXPECT_EQ(read_record_code(), gr_move_to) << "the next record lost bytes to a short body";

    begin_body(1);
    EXPECT_FALSE(record_cut_short());
}

TEST_F(RecordStreamTest, BodyReadersStopAtTheEndOfTheInput) {
    const Bytes body = RecordBody().s16(-2).u24(0xABCDEF).bytes();
    MemoryInput input(Bytes{body.begin(), body.end() - 1});
    open_record_stream(input.reader());
    begin_body(100); // the length claims more than the file holds
    EXPECT_EQ(read_body_s16(), -2);
    EXPECT_EQ(read_body_u24(), 0u);
    EXPECT_TRUE(record_cut_short());
    EXPECT_EQ(read_body_u32(), 0u);
    EXPECT_EQ(input.calls_after_end(), 1u);
}

TEST_F(RecordStreamTest, RawReadersMatchTheFieldLayout) {
    const Bytes body = RecordBody(1)
                           .u8(0xAB)
                           .u16(0xBEEF)
                           .s16(-300)
                           .u24(0x123456)
                           .u32(0xDEADBEEF)
                           .real(-1.25)
                           .colour(0x102030)
                           .bytes();
    MemoryInput input(body);
    open_record_stream(input.reader());
    EXPECT_EQ(read_record_u8(), 0xAB);
    EXPECT_EQ(read_record_u16(), 0xBEEFu);
    EXPECT_EQ(read_record_s16(), -300);
    EXPECT_EQ(read_record_u24(), 0x123456u);
    EXPECT_EQ(read_record_u32(), 0xDEADBEEFu);
    EXPECT_EQ(bytes_to_real(read_record_8_bytes()), -1.25);
    EXPECT_EQ(read_record_u24(), 0x102030u) << "a colour is a u24 of 0xRRGGBB";
    EXPECT_EQ(real_to_bytes(-1.25), (std::array<std::uint8_t, 8>{0, 0, 0, 0, 0, 0, 0xF4, 0xBF}));
}

TEST_F(RecordStreamTest, DefaultReaderTakesHexPairsFromTheInputStream) {
    const struct {
        const char* text;
        Bytes bytes; // read before the end of the input
    } cases[] = {
        {"0A1fFF7e", {0x0A, 0x1F, 0xFF, 0x7E}},
        {"414", {0x41}}, // a lone digit at the end is no byte
        {"41\x1F"
         "42",
         {0x41}},         // a unit separator ends the data
        {"41G0", {0x41}}, // so does a character that is no hex digit
        {"", {}},
    };
    pdftools::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DataSegment segment;
        DsScope inner(segment);
        pdftools::write_file(dir.file("hex.txt"), c.text);
        const int handle = file_open(dir.file("hex.txt").c_str(), 1, 1);
        ASSERT_GE(handle, 0);
        ASSERT_EQ(stream_open(handle, -1, 64), 0);
        open_record_stream({});
        Bytes got;
        for (int byte = read_stream_byte(); byte != -1; byte = read_stream_byte()) {
            got.push_back(static_cast<std::uint8_t>(byte));
        }
        EXPECT_EQ(got, c.bytes);
        EXPECT_EQ(read_stream_byte(), -1);
        stream_close();
        file_close(handle);
    }
}

} // namespace
