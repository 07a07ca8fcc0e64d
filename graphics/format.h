// The intermediate graphics file format: record codes, framing, fields.
//
// This header is the one definition of the format. The reader, the record converters,
// the graphics file writer and the test builder all frame records with it.
//
// All multi-byte values are little-endian. A record is a code (u16, bit 15 a flag every
// reader ignores), a record_length (one byte 0-254; or 0xFF and a u16 W; or, when W has
// bit 15 set, 0xFF, W and a second u16 V for (W & 0x7FFF) * 65536 + V) and a body of
// exactly record_length bytes. At the top level the code 0xFFFF ends the file and no
// length follows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Record codes. Codes 0, 6, 7, 10, 11, 21, 53 to 57 and above 60 are defined by no one
// and are skipped by their length.
constexpr int gr_picture_header = 1;
constexpr int gr_colour_table = 2;
constexpr int gr_pen = 3;
constexpr int gr_brush = 4;
constexpr int gr_code_05 = 5;
constexpr int gr_move_to = 8;
constexpr int gr_line_to = 9;
constexpr int gr_single_point = 12;
constexpr int gr_point_list = 13;
constexpr int gr_rectangle = 14;
constexpr int gr_polyline = 15;
constexpr int gr_polygon = 16;
constexpr int gr_elliptic_arc = 17;
constexpr int gr_elliptic_pie = 18;
constexpr int gr_ellipse = 19;
constexpr int gr_bitmap = 20;
constexpr int gr_text_angle = 22;
constexpr int gr_font = 23;
constexpr int gr_text = 24;
constexpr int gr_code_25 = 25;
constexpr int gr_begin_composite = 26;
constexpr int gr_end_composite = 27;
constexpr int gr_elliptic_arc_alt = 28;
constexpr int gr_colour_table_16 = 29;
constexpr int gr_grey_table = 30;
constexpr int gr_signature = 31;
constexpr int gr_text_block = 32;
constexpr int gr_begin_closed_path = 33;
constexpr int gr_end_closed_path = 34;
constexpr int gr_bezier = 35;
constexpr int gr_bitmap_alt = 36;
constexpr int gr_code_37 = 37;
constexpr int gr_bezier_chain = 38;
constexpr int gr_code_39 = 39;
constexpr int gr_code_40 = 40;
constexpr int gr_code_41 = 41;
constexpr int gr_background_colour = 42;
constexpr int gr_image_frame = 43;
constexpr int gr_rounded_rectangle = 44;
constexpr int gr_conic_arc = 45;
constexpr int gr_start_compound_polygon = 46;
constexpr int gr_end_compound_polygon = 47;
constexpr int gr_code_48 = 48;
constexpr int gr_code_49 = 49;
constexpr int gr_code_50 = 50;
constexpr int gr_picture_end = 51;
constexpr int gr_text_style = 52;
constexpr int gr_rotation = 58;
constexpr int gr_code_page = 59;
constexpr int gr_embedded_picture = 60;

// The end code as read (top level), and as it reads once bit 15 is cleared.
constexpr int gr_end = 0xFFFF;
constexpr int kMaskedEndCode = 0x7FFF;

constexpr int kMaxRecordCode = 60;
constexpr int kRecordSlots = kMaxRecordCode + 1; // record_callback_array, indexed by code
constexpr int kRecordCodeFlag = 0x8000;          // set by some writers, ignored by readers
constexpr int kRecordCodeMask = 0x7FFF;

// Record codes as readers see them: bit 15 cleared.
constexpr int masked_record_code(int code) {
    return code & kRecordCodeMask;
}

// True for the codes 1 to 60 that carry a record of their own; false for the holes and
// everything above 60 (skipped by their length).
bool is_defined_record_code(int code);

// record_length forms.
constexpr int kLengthEscape = 0xFF; // first byte of the two longer forms
constexpr std::uint32_t kMaxShortLength = 254;
constexpr std::uint32_t kMaxWordLength = 0x7FFF;
constexpr std::uint32_t kLongLengthFlag = 0x8000; // bit 15 of the first word
constexpr std::uint32_t kMaxRecordLength = 0x7FFFFFFF;
constexpr int kMaxLengthBytes = 5;

// Bytes the shortest form of a length takes: 1, 3 or 5. Lengths above kMaxRecordLength
// cannot be written; they take the long form of kMaxRecordLength.
int record_length_size(std::uint32_t length);
// Writes the shortest form of the length into out (kMaxLengthBytes at most) and returns
// its size. Lengths above kMaxRecordLength are written as kMaxRecordLength.
int encode_record_length(std::uint32_t length, std::uint8_t out[kMaxLengthBytes]);
// The length of the three-part form from its two words.
constexpr std::uint32_t combine_long_length(std::uint32_t first_word, std::uint32_t second_word) {
    return ((first_word & 0x7FFF) << 16) | (second_word & 0xFFFF);
}

// Number formats: scalars and points of a picture. Any value other than real_64 reads
// as integer_16.
enum NumberFormat : int {
    integer_16 = 0, // scalar u16, point two s16
    real_64 = 1,    // scalar binary64, point two binary64
};
constexpr int effective_number_format(int value) {
    return value == real_64 ? real_64 : integer_16;
}
constexpr int point_size_of(int number_format) {
    return effective_number_format(number_format) == real_64 ? 16 : 4;
}
constexpr int scalar_size_of(int number_format) {
    return effective_number_format(number_format) == real_64 ? 8 : 2;
}

// A gr_picture_header of this length or less is the short form (units per inch as a
// u16, points in the current format), whatever the current number format.
constexpr int kShortHeaderMaxLength = 12;

// A gr_brush longer than this carries its optional third word.
constexpr int kBrushShortLength = 5;

// Table limits.
constexpr int kMaxTableEntries = 256;

// Bitmap rows: each row is a run of control bytes. A control byte of 128 or more is
// followed by one byte repeated (control - 128) times, a smaller one by that many
// literal bytes.
constexpr int kRleRepeatFlag = 128;
// Bytes one decoded row holds, computed in 64 bits so no width can overflow it.
constexpr std::int64_t bitmap_row_bytes(std::uint32_t width, std::uint32_t bits_per_pixel) {
    return (static_cast<std::int64_t>(width) * bits_per_pixel + 7) / 8;
}
constexpr bool is_bitmap_depth(int bits_per_pixel) {
    return bits_per_pixel == 1 || bits_per_pixel == 4 || bits_per_pixel == 8 ||
           bits_per_pixel == 24;
}

// Version-2 files open with the signature record: 1F 00 12, then "TWG Graphics File" and
// a NUL. The three lead bytes are compared exactly (so 1F 80 12 is refused), the 18 body
// bytes as a NUL-terminated string without regard to letter case.
constexpr std::uint8_t kSignatureLead[3] = {0x1F, 0x00, 0x12};
constexpr char kSignatureText[] = "TWG Graphics File";
constexpr int kSignatureBodySize = 18;
static_assert(sizeof(kSignatureText) == kSignatureBodySize);

// Version-3 files open with 3C 30 30, three bytes that are not examined and this banner,
// compared without regard to letter case; the 3-D entity stream follows.
constexpr std::uint8_t kVersion3Lead[3] = {0x3C, 0x30, 0x30};
constexpr int kVersion3SkippedBytes = 3;
constexpr char kVersion3Banner[] = "KORVAN INTERMEDIATE GRAPHICS 3-D MODEL FILE";
constexpr int kVersion3BannerSize = 43;
static_assert(sizeof(kVersion3Banner) == kVersion3BannerSize + 1);

// Checks on bytes as read (a -1 for the end of the input never matches).
// 2 for the version-2 lead, 3 for the version-3 lead, 0 for anything else.
int header_version_from_lead(const int lead[3]);
bool signature_text_matches(const int body[kSignatureBodySize]);
bool version3_banner_matches(const int banner[kVersion3BannerSize]);

// Reads a file header through next_byte (which returns 0-255, or -1 at the end) and
// returns 2 or 3 for a valid version-2 or version-3 header, 0 otherwise. It reads the
// three lead bytes, and the rest of the header only when the lead is one of the two.
int read_graphics_file_header(const std::function<int()>& next_byte);
