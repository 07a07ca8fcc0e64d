/*
 * Splits a graphics file into records and reads little-endian numbers out of their bodies,
 * reporting damage as failures of the running test. decode_records() does the framing, and its
 * result feeds record_codes() and drawn_segments(), whereas patched_box() reads fixed file offsets
 * without decoding. The checks are non-fatal EXPECTs, so each is followed by an ordinary test that
 * returns early before bytes beyond the end are touched.
 */
#include "tests/support/gfx_decoder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace m3dtest {

unsigned DecodedRecord::u16(std::size_t at) const {
    EXPECT_LE(at + 2, body.size());
    if (at + 2 > body.size()) {
        return 0;
    }
    return body[at] | (body[at + 1] << 8);
}

std::uint32_t DecodedRecord::u24(std::size_t at) const {
    EXPECT_LE(at + 3, body.size());
    if (at + 3 > body.size()) {
        return 0;
    }
    return body[at] | (body[at + 1] << 8) | (std::uint32_t{body[at + 2]} << 16);
}

double DecodedRecord::real(std::size_t at) const {
    EXPECT_LE(at + 8, body.size());
    if (at + 8 > body.size()) {
        return 0.0;
    }
    std::uint64_t bits = 0;
    // Starting at the highest byte makes the result independent of the host's byte order; the bit
    // pattern is then copied into the double unchanged.
    for (int i = 7; i >= 0; --i) {
        bits = (bits << 8) | body[at + static_cast<std::size_t>(i)];
    }
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string DecodedRecord::text(std::size_t at) const {
    std::string out;
    // Text without a NUL ends with the body, and a start beyond the body gives an empty string;
    // neither fails the test.
    for (std::size_t i = at; i < body.size() && body[i] != 0; ++i) {
        out += static_cast<char>(body[i]);
    }
    return out;
}

std::vector<double> DecodedRecord::reals(std::size_t from) const {
    std::vector<double> out;
    // A remainder of fewer than 8 bytes is ignored: 20 bytes read from offset 4 give two reals.
    for (std::size_t at = from; at + 8 <= body.size(); at += 8) {
        out.push_back(real(at));
    }
    return out;
}

std::vector<DecodedRecord> decode_records(const std::vector<std::uint8_t>& file) {
    std::vector<DecodedRecord> out;
    std::size_t at = 0;
    auto byte = [&](std::size_t i) -> int { return i < file.size() ? file[i] : -1; };
    while (at + 3 <= file.size()) {
        DecodedRecord r;
        r.offset = at;
        const unsigned raw = file[at] | (file[at + 1] << 8);
        at += 2;
        // In 0xFFFF bit 15 belongs to the end code, so it does not count as a flag there.
        r.flagged = (raw & 0x8000) != 0 && raw != 0xFFFF;
        r.code = raw == 0xFFFF ? 0xFFFF : static_cast<int>(raw & 0x7FFF);
        std::uint32_t length = file[at];
        r.length_bytes.push_back(file[at]);
        ++at;
        // 0xFF announces a longer length. FF 2C 01 means 300. If bit 15 of that word is set, its
        // other 15 bits are the high part and a second word the low part: FF 01 80 70 11 means
        // 0x11170, or 70000.
        if (length == 0xFF) {
            const int lo = byte(at), hi = byte(at + 1);
            EXPECT_GE(hi, 0) << "length cut short at " << r.offset;
            // The later byte is the one tested: if it is present, so is the one before it. A
            // record cut short is dropped, and those before it are returned.
            if (hi < 0) {
                return out;
            }
            r.length_bytes.insert(r.length_bytes.end(), {file[at], file[at + 1]});
            const std::uint32_t w = static_cast<std::uint32_t>(lo | (hi << 8));
            at += 2;
            if ((w & 0x8000) != 0) {
                const int lo2 = byte(at), hi2 = byte(at + 1);
                EXPECT_GE(hi2, 0) << "long length cut short at " << r.offset;
                if (hi2 < 0) {
                    return out;
                }
                r.length_bytes.insert(r.length_bytes.end(), {file[at], file[at + 1]});
                length = ((w & 0x7FFF) << 16) | static_cast<std::uint32_t>(lo2 | (hi2 << 8));
                at += 2;
            } else {
                length = w;
            }
        }
        EXPECT_LE(at + length, file.size()) << "body cut short at " << r.offset;
        if (at + length > file.size()) {
            return out;
        }
        r.body.assign(file.begin() + static_cast<long>(at),
                      file.begin() + static_cast<long>(at + length));
        at += length;
        out.push_back(std::move(r));
        if (out.back().code == 0xFFFF) {
            EXPECT_EQ(at, file.size()) << "bytes after the end record";
            return out;
        }
    }
    // Reached when fewer than three bytes remain. An end record needs its length byte here, so a
    // file that stops after a bare FF FF also fails.
    ADD_FAILURE() << "no end record";
    return out;
}

std::vector<int> record_codes(const std::vector<DecodedRecord>& records) {
    std::vector<int> out;
    for (const DecodedRecord& r : records) {
        out.push_back(r.code);
    }
    return out;
}

Box patched_box(const std::vector<std::uint8_t>& file) {
    DecodedRecord header;
    EXPECT_GE(file.size(), 68u);
    if (file.size() < 68) {
        return {0, 0, 0, 0};
    }
    // Offset 36 follows from a 21-byte signature, code (2), length (1), header word (2), number
    // format (2) and a binary64 units per inch (8). The temporary record only lends its real().
    header.body.assign(file.begin() + 36, file.begin() + 68);
    return {header.real(0), header.real(8), header.real(16), header.real(24)};
}

std::vector<Segment> drawn_segments(const std::vector<DecodedRecord>& records) {
    std::vector<Segment> out;
    // The current point starts at (0, 0), so a line before the first move starts there. Points are
    // read as binary64; a body with 16-bit points is too short and fails the test.
    double x = 0, y = 0;
    for (const DecodedRecord& r : records) {
        if (r.code == 8) {
            x = r.real(0);
            y = r.real(8);
        } else if (r.code == 9) {
            const double nx = r.real(0), ny = r.real(8);
            out.push_back({x, y, nx, ny});
            x = nx;
            y = ny;
        }
    }
    return out;
}

} // namespace m3dtest
