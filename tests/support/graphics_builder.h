// Builds intermediate graphics files byte by byte for tests, straight from the format's
// rules and on purpose independent of the product's own writers and format header: a
// fault there must not be mirrored here.
//
//   GraphicsBuilder file;
//   file.signature().picture_header_short(72, 0, 0, 500, 300);
//   file.record(8, file.body().point(10, 20));
//   file.end();
//   std::vector<std::uint8_t> bytes = file.bytes();
//
// Lengths take their shortest form unless a record asks for another one. Points and
// scalars follow the builder's number format (0: s16 points and u16 scalars, 1: binary64),
// which a long-form picture header switches.
//
// The drawing records have their own calls for pictures drawn in tests and benchmarks:
//
//   GraphicsBuilder picture;
//   picture.signature().header(72, 0, 0, 200, 200).pen(1, 0xFF0000, 1, 1).move(10, 20);
//   write(picture.file()); // with the closing end
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gfxtest {

using Bytes = std::vector<std::uint8_t>;

struct Pt {
    double x;
    double y;
};

// The body of one record.
class RecordBody {
  public:
    explicit RecordBody(int number_format = 0) : number_format_(number_format) {}

    RecordBody& u8(unsigned v);
    RecordBody& u16(unsigned v);
    RecordBody& s16(int v);
    RecordBody& u24(std::uint32_t v);
    RecordBody& u32(std::uint32_t v);
    RecordBody& real(double v);
    // 0xRRGGBB; the file holds blue, green, red.
    RecordBody& colour(std::uint32_t rgb);
    RecordBody& angle(unsigned hundredths_of_degree) { return u16(hundredths_of_degree); }
    // u16 length, then the bytes.
    RecordBody& counted(std::string_view text);
    // The bytes as they stand (no length, no NUL).
    RecordBody& text(std::string_view text);
    RecordBody& raw(std::initializer_list<std::uint8_t> bytes);
    RecordBody& raw(const Bytes& bytes);
    // A point or scalar in the body's number format.
    RecordBody& point(double x, double y);
    RecordBody& scalar(double v);
    // One bitmap row run-length coded from its decoded bytes: runs of three or more equal
    // bytes become repeat runs, the rest literal runs (each at most 127 bytes).
    RecordBody& rle_row(const Bytes& decoded);
    // A gr_bitmap body: width and height (u32), resolutions and depth (u16), then each row
    // run-length coded.
    RecordBody& bitmap(std::uint32_t width, std::uint32_t height, unsigned x_resolution,
                       unsigned y_resolution, unsigned bits_per_pixel,
                       const std::vector<Bytes>& rows);

    int number_format() const { return number_format_; }
    const Bytes& bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }

  private:
    int number_format_;
    Bytes bytes_;
};

// How a record's length is written.
enum class LengthForm {
    shortest, // what every writer must use
    byte,     // one byte (the length must be at most 255; 255 is not a valid length byte)
    word,     // 0xFF and a u16
    long_form // 0xFF and two u16, the first with bit 15 set
};

struct RecordOptions {
    bool flag_bit15 = false; // set bit 15 of the code, as some writers do
    LengthForm length_form = LengthForm::shortest;
    // When not negative, the length written in place of the body's size (for lying
    // lengths); the body is written as it stands.
    std::int64_t declared_length = -1;
};

// The length bytes of a record_length in the given form.
Bytes encode_length(std::uint32_t length, LengthForm form = LengthForm::shortest);

class GraphicsBuilder {
  public:
    explicit GraphicsBuilder(int number_format = 0) : number_format_(number_format) {}

    // 1F 00 12, "TWG Graphics File" and a NUL.
    GraphicsBuilder& signature();
    // 3C 30 30, three unexamined bytes, the banner (as given, so tests can use any case).
    GraphicsBuilder& version3_header(std::string_view banner);
    // A record: code, length, body.
    GraphicsBuilder& record(int code, const RecordBody& body, RecordOptions options = {});
    GraphicsBuilder& record(int code) { return record(code, body()); }
    // The short header: header word 0, units per inch as a u16, two corner points in the
    // current number format.
    GraphicsBuilder& picture_header_short(unsigned units_per_inch, double x0, double y0, double x1,
                                          double y1);
    // The long header: header word 0, the number format, units per inch as a scalar and the
    // corners in that format; later points follow the new format.
    GraphicsBuilder& picture_header_long(int number_format, double units_per_inch, double x0,
                                         double y0, double x1, double y1);
    // The top-level end (FF FF), and the end of an embedded picture (FF FF 00).
    GraphicsBuilder& end();
    GraphicsBuilder& end_embedded();
    GraphicsBuilder& raw(std::initializer_list<std::uint8_t> bytes);
    GraphicsBuilder& raw(const Bytes& bytes);
    GraphicsBuilder& raw(std::string_view bytes);
    // A record whose body is given as bytes in a string.
    GraphicsBuilder& record(int code, std::string_view body);

    // Drawing records. header is the short header and switches to 16-bit points;
    // real_header is the long one with binary64 points.
    GraphicsBuilder& header(unsigned units_per_inch, double x0, double y0, double x1, double y1);
    GraphicsBuilder& real_header(double units_per_inch, double x0, double y0, double x1, double y1);
    GraphicsBuilder& pen(int style, std::uint32_t rgb, double width_x, double width_y);
    GraphicsBuilder& brush(int pattern, std::uint32_t rgb);
    GraphicsBuilder& move(double x, double y) { return points_record(8, {{x, y}}); }
    GraphicsBuilder& line(double x, double y) { return points_record(9, {{x, y}}); }
    GraphicsBuilder& rect(double x1, double y1, double x2, double y2) {
        return points_record(14, {{x1, y1}, {x2, y2}});
    }
    GraphicsBuilder& polyline(const std::vector<Pt>& points) { return counted_points(15, points); }
    GraphicsBuilder& polygon(const std::vector<Pt>& points) { return counted_points(16, points); }
    GraphicsBuilder& bezier(Pt a, Pt b, Pt c, Pt d) { return points_record(35, {a, b, c, d}); }
    GraphicsBuilder& chain(const std::vector<Pt>& points) { return counted_points(38, points); }
    GraphicsBuilder& ellipse(Pt centre, Pt radii) { return points_record(19, {centre, radii}); }
    // code 17 (arc), 18 (pie) or 28 (alternative arc)
    GraphicsBuilder& arc(int code, Pt centre, Pt radii, Pt start, Pt end) {
        return points_record(code, {centre, radii, start, end});
    }
    GraphicsBuilder& rotation(unsigned hundredths_of_degree, Pt centre);
    GraphicsBuilder& begin_closed() { return record(33); }
    GraphicsBuilder& end_closed() { return record(34); }
    GraphicsBuilder& start_compound() { return record(46); }
    GraphicsBuilder& end_compound() { return record(47); }

    // The bytes so far with the closing end (FF FF) after them, leaving the builder as it
    // is; and the bytes so far alone.
    std::string file() const;
    std::string unfinished() const;

    // An empty body in the current number format.
    RecordBody body() const { return RecordBody(number_format_); }
    int number_format() const { return number_format_; }
    void set_number_format(int number_format) { number_format_ = number_format; }
    const Bytes& bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }

  private:
    GraphicsBuilder& points_record(int code, const std::vector<Pt>& points);
    GraphicsBuilder& counted_points(int code, const std::vector<Pt>& points);

    int number_format_;
    Bytes bytes_;
};

// A complete version-2 file: signature, a short header at 72 units per inch spanning
// (0, 0)-(500, 300), the given records and the end.
Bytes minimal_file(const std::vector<std::pair<int, RecordBody>>& records = {});

// The same frame holding 700 short lines: many small records, more than two blocks of 4096
// bytes, for conversions fed in blocks.
Bytes short_lines_file();

} // namespace gfxtest
