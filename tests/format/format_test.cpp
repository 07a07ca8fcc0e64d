// Record framing and file headers: the bytes every writer puts down and every reader
// accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/format.h"
#include "graphics/record_stream.h"
#include "shell/data_segment.h"
#include "tests/support/graphics_builder.h"
#include "tests/support/memory_input.h"

using gfxtest::Bytes;
using gfxtest::GraphicsBuilder;
using gfxtest::MemoryInput;

namespace {

// Put right behind the bytes under test: reading it next proves that the reader stopped at exactly
// the right place.
constexpr std::uint8_t kSentinel = 0x5A;

struct LengthCase {
    std::uint32_t length;
    Bytes bytes;
};

// Lengths up to 254 take one byte. 0xFF announces a longer form, so 255 itself can't be a single
// byte. Up to 32767 a low-byte-first word follows. Above that come two words, the high one first
// with bit 15 set as the mark: 65536 has high word 1, written 01 80, and low word 0, written 00
// 00.
const std::vector<LengthCase> kShortestLengths = {
    {0, {0x00}},
    {18, {0x12}},
    {254, {0xFE}},
    {255, {0xFF, 0xFF, 0x00}},
    {300, {0xFF, 0x2C, 0x01}},
    {32767, {0xFF, 0xFF, 0x7F}},
    {32768, {0xFF, 0x00, 0x80, 0x00, 0x80}},
    {65536, {0xFF, 0x01, 0x80, 0x00, 0x00}},
    {0x7FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
};

class FormatTest : public ::testing::Test {
  protected:
    // Each test gets a new fixture and so its own data segment. It is declared before the scope
    // that refers to it, so the scope is destroyed first.
    DataSegment fresh;
    DsScope scope{fresh};
};

TEST_F(FormatTest, LengthsTakeTheirShortestFormBothWays) {
    for (const LengthCase& c : kShortestLengths) {
        SCOPED_TRACE(c.length);
        // Has room for the longest form; the returned size says how many of its bytes count.
        std::uint8_t out[kMaxLengthBytes] = {};
        const int size = encode_record_length(c.length, out);
        EXPECT_EQ(Bytes(out, out + size), c.bytes);
        EXPECT_EQ(record_length_size(c.length), static_cast<int>(c.bytes.size()));
        // The test builder follows the same rules on its own.
        EXPECT_EQ(gfxtest::encode_length(c.length), c.bytes);

        Bytes input = c.bytes;
        input.push_back(kSentinel);
        MemoryInput memory(input);
        open_record_stream(memory.reader());
        EXPECT_EQ(read_record_length(), static_cast<std::int32_t>(c.length));
        EXPECT_EQ(read_stream_byte(), kSentinel) << "the length took a byte too many or few";
    }
}

TEST_F(FormatTest, ReaderAcceptsLongerFormsThanNeeded) {
    // The reader follows the marks and does not ask whether a shorter form would do: 5 may come as
    // one word or as a high word of 0 and a low word of 5. In 0x10005 both words count, 1 * 65536
    // + 5.
    const std::vector<LengthCase> cases = {
        {5, {0xFF, 0x05, 0x00}},
        {5, {0xFF, 0x00, 0x80, 0x05, 0x00}},
        {254, {0xFF, 0xFE, 0x00}},
        {0x10005, {0xFF, 0x01, 0x80, 0x05, 0x00}},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.length);
        Bytes input = c.bytes;
        input.push_back(kSentinel);
        MemoryInput memory(input);
        open_record_stream(memory.reader());
        EXPECT_EQ(read_record_length(), static_cast<std::int32_t>(c.length));
        EXPECT_EQ(read_stream_byte(), kSentinel);
    }
}

TEST_F(FormatTest, RecordHeaderWriterUsesTheShortestForm) {
    // The header is the code as a low-byte-first word, then the length. A flag in bit 15 is
    // written as given, so code 9 becomes 09 80.
    write_record_header(gr_text, 300);
    write_record_header(gr_line_to | kRecordCodeFlag, 255);
    write_record_header(gr_polygon, 32768);
    // Makes the records just written the input of the stream, so the loop below can read them back
    // without opening one.
    commit_reread_records();
    const Bytes expected = {0x18, 0x00, 0xFF, 0x2C, 0x01,              // gr_text, 300
                            0x09, 0x80, 0xFF, 0xFF, 0x00,              // flagged gr_line_to
                            0x10, 0x00, 0xFF, 0x00, 0x80, 0x00, 0x80}; // gr_polygon, 32768
    Bytes got;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        got.push_back(static_cast<std::uint8_t>(read_stream_byte()));
    }
    EXPECT_EQ(got, expected);
}

TEST_F(FormatTest, ReadersIgnoreBit15OfACode) {
    // Three codes: 0x8018, 0x7FFF and 0xFFFF. Masking clears bit 15, so an end code that has been
    // masked is 0x7FFF and must be compared with kMaskedEndCode; gr_end matches the unmasked code.
    MemoryInput memory({0x18, 0x80, 0xFF, 0x7F, 0xFF, 0xFF});
    open_record_stream(memory.reader());
    EXPECT_EQ(masked_record_code(read_record_code()), gr_text);
    EXPECT_EQ(masked_record_code(read_record_code()), kMaskedEndCode);
    EXPECT_EQ(read_record_code(), gr_end);
}

TEST_F(FormatTest, UndefinedCodesAreTheHolesAndEverythingAbove60) {
    const std::vector<int> holes = {0, 6, 7, 10, 11, 21, 53, 54, 55, 56, 57};
    // Runs past both ends of the defined range, negative values included.
    for (int code = -1; code <= 70; ++code) {
        const bool hole =
            code < 1 || code > 60 || std::find(holes.begin(), holes.end(), code) != holes.end();
        EXPECT_EQ(is_defined_record_code(code), !hole) << code;
    }
}

TEST_F(FormatTest, SizesFollowTheNumberFormat) {
    // A point is two scalars, so its size is twice the scalar's in both formats.
    EXPECT_EQ(point_size_of(integer_16), 4);
    EXPECT_EQ(scalar_size_of(integer_16), 2);
    EXPECT_EQ(point_size_of(real_64), 16);
    EXPECT_EQ(scalar_size_of(real_64), 8);
    // Any value other than real_64 reads as integer_16.
    EXPECT_EQ(point_size_of(2), 4);
    EXPECT_EQ(point_size_of(-1), 4);
}

TEST_F(FormatTest, BitmapRowSizeNeverOverflows) {
    // Rows are rounded up to whole bytes and no further: 3 pixels of 4 bits are 12 bits, so 2
    // bytes. The last width needs 64-bit arithmetic, since its bit count doesn't fit in 32 bits.
    struct Row {
        std::uint32_t width, bits;
        std::int64_t bytes;
    } rows[] = {
        {9, 1, 2},  {8, 1, 1},  {3, 4, 2},
        {3, 24, 9}, {0, 24, 0}, {0xFFFFFFFFu, 24, 12884901885LL}, // (4294967295 * 24 + 7) / 8
    };
    for (const Row& row : rows) {
        EXPECT_EQ(bitmap_row_bytes(row.width, row.bits), row.bytes) << row.width;
    }
}

struct HeaderCase {
    const char* name;
    Bytes bytes;
    // The version the header check should return; 0 means the file is refused.
    int version;
};

// In the signature, bytes 0 and 1 are the code, byte 2 is the length 18, and bytes 3 to 20 are the
// text with its closing NUL. The index must lie within these 21 bytes.
Bytes v2_signature_with(std::size_t index, std::uint8_t value) {
    Bytes bytes = GraphicsBuilder().signature().bytes();
    bytes[index] = value;
    return bytes;
}

std::string lower(std::string text) {
    for (char& c : text) {
        // tolower is undefined for negative values other than EOF, hence the cast to unsigned char
        // first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

TEST_F(FormatTest, FileHeadersAreRecognisedOrRefused) {
    const std::string banner = kVersion3Banner;
    // Letter case is ignored in both texts, but code, length, closing NUL and full banner length
    // must match. A file that ends inside its header gives 0, just like one with wrong bytes.
    const std::vector<HeaderCase> cases = {
        {"version 2", GraphicsBuilder().signature().bytes(), 2},
        {"version 2 in lower case",
         GraphicsBuilder()
             .raw({0x1F, 0x00, 0x12})
             .raw(Bytes{'t', 'w', 'g', ' ', 'g', 'r', 'a', 'p', 'h', 'i', 'c', 's', ' ', 'f', 'i',
                        'l', 'e', 0})
             .bytes(),
         2},
        {"signature code with bit 15", v2_signature_with(1, 0x80), 0},
        {"signature length 17", v2_signature_with(2, 0x11), 0},
        {"no NUL after the text", v2_signature_with(20, ' '), 0},
        {"a letter changed", v2_signature_with(3, 'X'), 0},
        {"signature cut short", Bytes{0x1F, 0x00, 0x12, 'T', 'W', 'G'}, 0},
        {"version 3", GraphicsBuilder().version3_header(banner).bytes(), 3},
        {"version 3 banner in lower case", GraphicsBuilder().version3_header(lower(banner)).bytes(),
         3},
        {"version 3 banner cut short",
         GraphicsBuilder().version3_header(banner.substr(0, 42)).bytes(), 0},
        {"version 3 banner altered",
         GraphicsBuilder().version3_header("X" + banner.substr(1)).bytes(), 0},
        {"empty file", Bytes{}, 0},
        {"three bytes of garbage", Bytes{0x00, 0x01, 0x02}, 0},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryInput memory(c.bytes);
        EXPECT_EQ(read_graphics_file_header(memory.reader()), c.version);
    }
}

TEST_F(FormatTest, HeaderCheckReadsNoFurtherThanTheHeader) {
    // The records start right after the header, and the same input is read on from there, so the
    // check must not take even one byte ahead. Both versions are tried, as their headers differ in
    // form.
    GraphicsBuilder file;
    file.signature().raw({kSentinel});
    MemoryInput memory(file.bytes());
    ASSERT_EQ(read_graphics_file_header(memory.reader()), 2);
    EXPECT_EQ(memory.next(), kSentinel);

    GraphicsBuilder v3;
    v3.version3_header(kVersion3Banner).raw({kSentinel});
    MemoryInput memory3(v3.bytes());
    ASSERT_EQ(read_graphics_file_header(memory3.reader()), 3);
    EXPECT_EQ(memory3.next(), kSentinel);
}

} // namespace
