/*
 * Assembles graphics files for tests in two layers: RecordBody collects the bytes of one body, and
 * GraphicsBuilder frames bodies with code and length and appends them to the file. Both return
 * themselves for chaining. The number format decides how point() and scalar() write, and body()
 * hands the builder's current format to a new body, so a header that changes it must come before
 * the bodies that depend on it. Values are not checked against a picture's bounds or a record's
 * expected layout.
 */
#include "tests/support/graphics_builder.h"

#include <cstring>
#include <stdexcept>

namespace gfxtest {

namespace {

// Writes the lowest size bytes, least significant first, and drops higher bits silently: 0x0102 in
// two bytes is 02 01. The integer writers above this helper's width therefore wrap and do not
// fail.
void put_le(Bytes& out, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

} // namespace

RecordBody& RecordBody::u8(unsigned v) {
    put_le(bytes_, v, 1);
    return *this;
}

RecordBody& RecordBody::u16(unsigned v) {
    put_le(bytes_, v, 2);
    return *this;
}

RecordBody& RecordBody::s16(int v) {
    // Negative values are stored in two's complement, so -4 becomes FC FF.
    put_le(bytes_, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)), 2);
    return *this;
}

RecordBody& RecordBody::u24(std::uint32_t v) {
    put_le(bytes_, v, 3);
    return *this;
}

RecordBody& RecordBody::u32(std::uint32_t v) {
    put_le(bytes_, v, 4);
    return *this;
}

RecordBody& RecordBody::real(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put_le(bytes_, bits, 8);
    return *this;
}

RecordBody& RecordBody::colour(std::uint32_t rgb) {
    bytes_.push_back(static_cast<std::uint8_t>(rgb & 0xFF));         // blue
    bytes_.push_back(static_cast<std::uint8_t>((rgb >> 8) & 0xFF));  // green
    bytes_.push_back(static_cast<std::uint8_t>((rgb >> 16) & 0xFF)); // red
    return *this;
}

RecordBody& RecordBody::counted(std::string_view text) {
    // Only the low 16 bits of the size are written, though all the text follows, so the two agree
    // up to 65535 bytes.
    u16(static_cast<unsigned>(text.size()));
    // The parameter hides the method of the same name, hence this->.
    return this->text(text);
}

RecordBody& RecordBody::text(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
}

RecordBody& RecordBody::raw(std::initializer_list<std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

RecordBody& RecordBody::raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

RecordBody& RecordBody::point(double x, double y) {
    if (number_format_ == 1) {
        return real(x).real(y);
    }
    // Coordinates are cut towards zero, not rounded: 10.9 becomes 10 and -10.9 becomes -10. A
    // point takes 4 bytes here and 16 in the binary64 format.
    return s16(static_cast<int>(x)).s16(static_cast<int>(y));
}

RecordBody& RecordBody::scalar(double v) {
    if (number_format_ == 1) {
        return real(v);
    }
    // The step through int keeps a negative value defined; -1 comes out as FF FF.
    return u16(static_cast<unsigned>(static_cast<int>(v)));
}

// Bytes that do not repeat collect in literal until a run or the end of the row flushes them. For
// 5 5 5 5 7 8 the output is 132 5, then 2 7 8.
RecordBody& RecordBody::rle_row(const Bytes& decoded) {
    std::size_t i = 0;
    Bytes literal;
    auto flush_literal = [&] {
        if (!literal.empty()) {
            bytes_.push_back(static_cast<std::uint8_t>(literal.size()));
            bytes_.insert(bytes_.end(), literal.begin(), literal.end());
            literal.clear();
        }
    };
    while (i < decoded.size()) {
        std::size_t run = 1;
        // The cap keeps 128 + run within one byte. 128 equal bytes become a repeat of 127 and one
        // literal byte.
        while (i + run < decoded.size() && decoded[i + run] == decoded[i] && run < 127) {
            ++run;
        }
        if (run >= 3) {
            // Pending literals come earlier in the row, so they must be written before the run.
            flush_literal();
            bytes_.push_back(static_cast<std::uint8_t>(128 + run));
            bytes_.push_back(decoded[i]);
            i += run;
            continue;
        }
        // Only one byte is taken even from a pair; the next pass looks again from the following
        // byte.
        literal.push_back(decoded[i]);
        ++i;
        if (literal.size() == 127) {
            flush_literal();
        }
    }
    flush_literal();
    return *this;
}

RecordBody& RecordBody::bitmap(std::uint32_t width, std::uint32_t height, unsigned x_resolution,
                               unsigned y_resolution, unsigned bits_per_pixel,
                               const std::vector<Bytes>& rows) {
    u32(width).u32(height).u16(x_resolution).u16(y_resolution).u16(bits_per_pixel);
    // Rows follow each other without a separator, and neither their number nor their width is
    // compared with the stated size, so the caller has to keep them in step.
    for (const Bytes& row : rows) {
        rle_row(row);
    }
    return *this;
}

Bytes encode_length(std::uint32_t length, LengthForm form) {
    if (form == LengthForm::shortest) {
        // The one-byte form stops at 254 because 0xFF introduces the longer forms. 300 gives FF 2C
        // 01, and 70000 gives FF 01 80 70 11.
        form = length <= 254 ? LengthForm::byte
                             : (length <= 0x7FFF ? LengthForm::word : LengthForm::long_form);
    }
    Bytes out;
    switch (form) {
    case LengthForm::byte:
        // 255 is let through when this form is asked for, which writes a lone FF that readers take
        // as the start of a longer length.
        if (length > 255) {
            throw std::invalid_argument("length does not fit one byte");
        }
        out.push_back(static_cast<std::uint8_t>(length));
        break;
    case LengthForm::word:
        if (length > 0x7FFF) {
            throw std::invalid_argument("length does not fit the word form");
        }
        out.push_back(0xFF);
        put_le(out, length, 2);
        break;
    case LengthForm::long_form:
    case LengthForm::shortest:
        out.push_back(0xFF);
        // Bit 15 marks the long form, which leaves 31 bits for the length; a higher bit would
        // merge with the mark.
        put_le(out, 0x8000 | (length >> 16), 2);
        put_le(out, length & 0xFFFF, 2);
        break;
    }
    return out;
}

GraphicsBuilder& GraphicsBuilder::signature() {
    raw({0x1F, 0x00, 0x12});
    const char text[] = "TWG Graphics File";
    // sizeof counts the NUL, so the signature is 3 + 18 = 21 bytes.
    bytes_.insert(bytes_.end(), text, text + sizeof text); // with its NUL
    return *this;
}

GraphicsBuilder& GraphicsBuilder::version3_header(std::string_view banner) {
    raw({0x3C, 0x30, 0x30, ' ', ' ', ' '});
    bytes_.insert(bytes_.end(), banner.begin(), banner.end());
    return *this;
}

GraphicsBuilder& GraphicsBuilder::record(int code, const RecordBody& body, RecordOptions options) {
    const unsigned word = static_cast<unsigned>(code) | (options.flag_bit15 ? 0x8000u : 0u);
    put_le(bytes_, word, 2);
    // A declared length replaces only the number in the record; the body is still written whole,
    // so the two can disagree on purpose.
    const auto length = options.declared_length >= 0
                            ? static_cast<std::uint32_t>(options.declared_length)
                            : static_cast<std::uint32_t>(body.size());
    const Bytes length_bytes = encode_length(length, options.length_form);
    bytes_.insert(bytes_.end(), length_bytes.begin(), length_bytes.end());
    bytes_.insert(bytes_.end(), body.bytes().begin(), body.bytes().end());
    return *this;
}

GraphicsBuilder& GraphicsBuilder::picture_header_short(unsigned units_per_inch, double x0,
                                                       double y0, double x1, double y1) {
    // The corners use the builder's current format, which this call neither changes nor records in
    // the file.
    return record(1, body().u16(0).u16(units_per_inch).point(x0, y0).point(x1, y1));
}

GraphicsBuilder& GraphicsBuilder::picture_header_long(int number_format, double units_per_inch,
                                                      double x0, double y0, double x1, double y1) {
    // Set before the corners are written, so that they and all later bodies use the new format. A
    // number other than 1 is encoded like 0, yet still written to the header as given.
    number_format_ = number_format == 1 ? 1 : 0;
    RecordBody header(number_format_);
    header.u16(0).u16(static_cast<unsigned>(number_format)).scalar(units_per_inch);
    header.point(x0, y0).point(x1, y1);
    return record(1, header);
}

GraphicsBuilder& GraphicsBuilder::end() {
    // No length byte follows the code, unlike in end_embedded().
    return raw({0xFF, 0xFF});
}

GraphicsBuilder& GraphicsBuilder::end_embedded() {
    return raw({0xFF, 0xFF, 0x00});
}

GraphicsBuilder& GraphicsBuilder::raw(std::initializer_list<std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

GraphicsBuilder& GraphicsBuilder::raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

GraphicsBuilder& GraphicsBuilder::raw(std::string_view bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

GraphicsBuilder& GraphicsBuilder::record(int code, std::string_view body) {
    // The bytes become the body unchanged, without a count or NUL; only the record's own length is
    // added.
    return record(code, RecordBody(number_format_).text(body));
}

GraphicsBuilder& GraphicsBuilder::header(unsigned units_per_inch, double x0, double y0, double x1,
                                         double y1) {
    // Resets a builder left in binary64 format, since the short header does not switch formats
    // itself.
    number_format_ = 0;
    return picture_header_short(units_per_inch, x0, y0, x1, y1);
}

GraphicsBuilder& GraphicsBuilder::real_header(double units_per_inch, double x0, double y0,
                                              double x1, double y1) {
    return picture_header_long(1, units_per_inch, x0, y0, x1, y1);
}

GraphicsBuilder& GraphicsBuilder::pen(int style, std::uint32_t rgb, double width_x,
                                      double width_y) {
    // The widths follow the number format: the body has 2 + 3 + 2 + 2 = 9 bytes with 16-bit
    // scalars and 21 with binary64.
    return record(
        3, body().u16(static_cast<unsigned>(style)).colour(rgb).scalar(width_x).scalar(width_y));
}

GraphicsBuilder& GraphicsBuilder::brush(int pattern, std::uint32_t rgb) {
    return record(4, body().u16(static_cast<unsigned>(pattern)).colour(rgb));
}

GraphicsBuilder& GraphicsBuilder::rotation(unsigned hundredths_of_degree, Pt centre) {
    return record(58, body().angle(hundredths_of_degree).point(centre.x, centre.y));
}

// For records whose code fixes the number of points, so no count is written. A move to (10, 20) in
// 16-bit format is 08 00 04 0A 00 14 00.
GraphicsBuilder& GraphicsBuilder::points_record(int code, const std::vector<Pt>& points) {
    RecordBody b = body();
    for (const Pt& p : points) {
        b.point(p.x, p.y);
    }
    return record(code, b);
}

GraphicsBuilder& GraphicsBuilder::counted_points(int code, const std::vector<Pt>& points) {
    RecordBody b = body();
    // The count comes before the points, so three 16-bit points make a body of 2 + 12 = 14 bytes.
    b.u16(static_cast<unsigned>(points.size()));
    for (const Pt& p : points) {
        b.point(p.x, p.y);
    }
    return record(code, b);
}

std::string GraphicsBuilder::file() const {
    // The end is added to a copy, so more records can follow. After end() the result would hold
    // the end code twice.
    return unfinished() + "\xff\xff";
}

std::string GraphicsBuilder::unfinished() const {
    return std::string(bytes_.begin(), bytes_.end());
}

Bytes minimal_file(const std::vector<std::pair<int, RecordBody>>& records) {
    GraphicsBuilder file;
    // The header is in 16-bit format; the bodies passed in were built separately and must use that
    // format too.
    file.signature().picture_header_short(72, 0, 0, 500, 300);
    for (const auto& [code, body] : records) {
        file.record(code, body);
    }
    file.end();
    return file.bytes();
}

Bytes short_lines_file() {
    GraphicsBuilder lines;
    lines.signature().picture_header_short(72, 0, 0, 500, 300);
    // Each record takes 2 + 1 + 4 = 7 bytes, so 700 pairs make 9800 bytes, beyond 2 × 4096. The
    // remainders keep x within 10 to 490 and y within 20 to 280, inside the header's box.
    for (int i = 0; i < 700; ++i) {
        lines.record(8, lines.body().point(10 + i % 400, 20 + i % 250));
        lines.record(9, lines.body().point(490 - i % 400, 280 - i % 250));
    }
    lines.end();
    return lines.bytes();
}

} // namespace gfxtest
