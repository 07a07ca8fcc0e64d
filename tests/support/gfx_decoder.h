// Decodes version-2 intermediate graphics files into records for tests, straight from
// the format's rules and independent of the product's reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace m3dtest {

struct DecodedRecord {
    int code = 0;           // bit 15 masked away; 0xFFFF stays for the end record
    bool flagged = false;   // bit 15 was set
    std::size_t offset = 0; // of the code in the file
    std::vector<std::uint8_t> length_bytes;
    std::vector<std::uint8_t> body;

    unsigned u16(std::size_t at) const;
    std::uint32_t u24(std::size_t at) const;
    double real(std::size_t at) const;
    std::string text(std::size_t at) const; // up to the NUL
    // The record's reals from a byte offset on (for points).
    std::vector<double> reals(std::size_t from = 0) const;
};

// Records up to and including the end record (code 0xFFFF, length byte 0). A record cut
// short fails the calling test.
std::vector<DecodedRecord> decode_records(const std::vector<std::uint8_t>& file);
std::vector<int> record_codes(const std::vector<DecodedRecord>& records);

// A picture box the decoder read at bytes 36 to 67 (min x, min y, max x, max y).
struct Box {
    double x0, y0, x1, y1;
};
Box patched_box(const std::vector<std::uint8_t>& file);

// Moves and lines as segments, for geometry checks: every gr_line_to from the point of
// the gr_move_to or gr_line_to before it.
struct Segment {
    double x0, y0, x1, y1;
};
std::vector<Segment> drawn_segments(const std::vector<DecodedRecord>& records);

} // namespace m3dtest
