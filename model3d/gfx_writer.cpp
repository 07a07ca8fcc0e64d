// The graphics file writer of the temporary version-2 file.
#include "model3d/gfx_writer.h"

#include <cmath>
#include <cstring>

#include "graphics/format.h"
#include "runtime/gfx_files.h"
#include "shell/shell.h"

namespace {

// Turns drawing calls into binary records, low byte first, and passes them to a buffered sink held
// in the shared model state. Drawing records start in record_header, which puts the picture header
// ahead of them, and their points go through write_gfx_coordinate, which also widens the running
// box. The calls must run in order: open_3d_output, the signature, the drawing, then
// finish_3d_output. That last call patches the box and turns the file into the converter's input.
constexpr unsigned kFlag = 0x8000;
constexpr int kSignatureLength = 18;
// Two 16-bit words and five 8-byte reals: 4 + 40.
constexpr int kPictureHeaderLength = 44;
constexpr int kPointLength = 16;

GfxWriterState& writer() {
    return model3d_state().writer;
}

double finite_or_zero(double value) {
    return std::isfinite(value) ? value : 0.0;
}

// A picture header must stand right behind the signature before any other record.
void ensure_picture_header() {
    if (!writer().header_written) {
        write_picture_header(kDefaultPictureHeaderWord, 1.0, -kDefaultExtent, -kDefaultExtent,
                             kDefaultExtent, kDefaultExtent);
    }
}

// The signature, the picture header and the end record call write_gfx_record_header directly. If
// the picture header came through here, it would call itself.
void record_header(int code, std::uint32_t length) {
    ensure_picture_header();
    write_gfx_record_header(kFlag | static_cast<unsigned>(code), length);
}

void write_point(double x, double y) {
    write_gfx_coordinate(x, 0);
    write_gfx_coordinate(y, 1);
}

// Widens the box without writing anything, for extremes that are not stored in a record. One bad
// coordinate drops the whole point.
void widen_box(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return;
    }
    double* box = writer().running_box;
    box[0] = x < box[0] ? x : box[0];
    box[1] = y < box[1] ? y : box[1];
    box[2] = x > box[2] ? x : box[2];
    box[3] = y > box[3] ? y : box[3];
}

// The box of the whole conic when it is an ellipse: the extreme x lie where the gradient
// has no y part (2C y + B x + E = 0), the extreme y where it has no x part.
void widen_box_by_ellipse(const double k[6]) {
    const double a = k[0], b = k[1], c = k[2], d = k[3], e = k[4], f = k[5];
    const double j = 4.0 * a * c - b * b;
    // Positive only for an ellipse. Written as a negated test so that NaN also leaves here.
    if (!(j > 0.0)) {
        return;
    }
    const double cx = (b * e - 2.0 * c * d) / j;
    const double cy = (b * d - 2.0 * a * e) / j;
    // The value of the conic's form at the centre, negated: the ellipse is
    // a' u² + b' uv + c' v² = g around the centre.
    const double g = -(a * cx * cx + b * cx * cy + c * cy * cy + d * cx + e * cy + f);
    if (!(g / a > 0.0)) {
        return; // imaginary or a single point
    }
    // For 0.25 x² + y² - 1 = 0, j is 1 and g is 1, so hx is 2 and hy is 1, the two half-axes.
    const double hx = std::sqrt(4.0 * c * g / j);
    const double hy = std::sqrt(4.0 * a * g / j);
    widen_box(cx - hx, cy - hy);
    widen_box(cx + hx, cy + hy);
}

void begin_poly(int code, std::int32_t n) {
    if (n < 0) {
        n = 0;
    }
    // Two bytes for the count and 16 for each point: three points give 50.
    const std::uint64_t length = static_cast<std::uint64_t>(n) * kPointLength + 2;
    record_header(code, static_cast<std::uint32_t>(length));
    write_gfx_u16(static_cast<unsigned>(n) & 0xFFFF);
    // The record's length is now fixed, so add_poly_point counts this down and end_poly_record
    // fills whatever is left.
    writer().points_left = n;
}

} // namespace

int open_3d_output(const char* name) {
    GfxWriterState& w = writer();
    // Clears the header flag, box and pending points of an earlier run before the new file is
    // opened.
    w = GfxWriterState{};
    const int handle = file_open(name, 2, 3);
    w.file_name = name;
    if (handle < 0) {
        fail_conversion(RC_CANNOT_OPEN);
    }
    w.handle = handle;
    w.open = true;
    w.sink.open_file(handle, fail_conversion, GFX_BUFFER_SIZE);
    return handle;
}

void put_gfx_byte(int byte) {
    writer().sink.put(static_cast<std::uint8_t>(byte));
}

void flush_gfx_output() {
    writer().sink.flush();
}

std::int64_t seek_gfx_output(int handle, std::int64_t offset) {
    GfxWriterState& w = writer();
    // Only the writer's own open handle may be moved; otherwise the result is -1 and the position
    // stays.
    if (!w.open || handle != w.handle) {
        return -1;
    }
    w.sink.seek(offset);
    return w.sink.position();
}

void finish_3d_output() {
    // Even an empty drawing needs the header, because the box is patched into it below.
    ensure_picture_header();
    write_gfx_record_header(0xFFFF, 0);
    GfxWriterState& w = writer();
    // The offset counts 21 bytes of signature record, 3 of picture record header, two words and
    // the units value: 21 + 3 + 4 + 8 = 36. A change to any of these lengths must change it too.
    seek_gfx_output(w.handle, BOX_PATCH_OFFSET);
    // Written as plain reals, because write_gfx_coordinate would alter the box while it is being
    // read.
    for (double value : w.running_box) {
        write_gfx_8_bytes(value);
    }
    flush_gfx_output();
    reopen_gfx_output_as_input();
}

void reopen_gfx_output_as_input() {
    GfxWriterState& w = writer();
    if (!w.open || w.handle < 0) {
        w.open = false;
        return;
    }
    // The sink and the handle are let go before the same name is opened again for reading.
    w.sink.close();
    file_close(w.handle);
    w.handle = -1;
    w.open = false;
    close_input_file();
    const int input = open_input_file(w.file_name.c_str());
    // The file stays a temporary one while it is read, so that every end deletes it.
    forget_handle(input);
    remember_temp_name(w.file_name.c_str(), input);
    set_work_file_name(w.file_name.c_str());
}

void write_gfx_u8(unsigned value) {
    put_gfx_byte(static_cast<int>(value & 0xFF));
}

void write_gfx_u16(unsigned value) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value & 0xFF),
                                   static_cast<std::uint8_t>((value >> 8) & 0xFF)};
    writer().sink.put(bytes, 2);
}

void write_gfx_u24(std::uint32_t value) {
    write_gfx_u16(value & 0xFFFF);
    write_gfx_u8((value >> 16) & 0xFF);
}

void write_gfx_8_bytes(double value) {
    value = finite_or_zero(value);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) {
        // Shifting fixes the byte order in the file whatever the machine's own order is.
        bytes[i] = static_cast<std::uint8_t>((bits >> (8 * i)) & 0xFF);
    }
    writer().sink.put(bytes, 8);
}

void write_gfx_string(const char* text) {
    OutputSink& sink = writer().sink;
    // The closing zero byte is written too, and the lengths of font and text records count it.
    sink.put(text, std::strlen(text) + 1);
}

void write_gfx_record_header(unsigned code, std::uint32_t length) {
    write_gfx_u16(code);
    // A length byte of 255 announces a longer form, so 254 is the largest short length. 300 is
    // written as FF 2C 01. Above 0x7FFF the top bit of the first word marks a second one: 70000
    // becomes FF, then the words 0x8001 and 0x1170, high part first.
    if (length <= 254) {
        write_gfx_u8(length);
    } else if (length <= 0x7FFF) {
        write_gfx_u8(0xFF);
        write_gfx_u16(length);
    } else {
        write_gfx_u8(0xFF);
        write_gfx_u16(0x8000 | ((length >> 16) & 0x7FFF));
        write_gfx_u16(length & 0xFFFF);
    }
}

void write_gfx_coordinate(double value, int axis) {
    if (std::isfinite(value)) {
        double* box = writer().running_box;
        const int lo = axis == 1 ? 1 : 0;
        if (value < box[lo]) {
            box[lo] = value;
        }
        // Not an else branch: from the default inverted bounds 12 and -12, a first value of 3 must
        // set both.
        if (value > box[lo + 2]) {
            box[lo + 2] = value;
        }
    }
    write_gfx_8_bytes(value);
}

void write_gfx_signature() {
    write_gfx_record_header(kFlag | gr_signature, kSignatureLength);
    write_gfx_string(kSignatureText);
}

void write_picture_header(unsigned word, double units_per_inch, double x0, double y0, double x1,
                          double y1) {
    GfxWriterState& w = writer();
    // The first header stands, whether it came from a caller or was the default. Writing another
    // would also reset the running box.
    if (w.header_written) {
        return;
    }
    w.header_written = true;
    write_gfx_record_header(kFlag | gr_picture_header, kPictureHeaderLength);
    write_gfx_u16(word);
    write_gfx_u16(1); // reals
    write_gfx_8_bytes(units_per_inch);
    write_gfx_8_bytes(x0);
    write_gfx_8_bytes(y0);
    write_gfx_8_bytes(x1);
    write_gfx_8_bytes(y1);
    // Inverted, so that the first coordinate sets both bounds of its axis.
    w.running_box[0] = finite_or_zero(x1);
    w.running_box[1] = finite_or_zero(y1);
    w.running_box[2] = finite_or_zero(x0);
    w.running_box[3] = finite_or_zero(y0);
}

void write_pen(unsigned style, std::uint32_t colour, double width_x, double width_y) {
    // 2 + 3 + 8 + 8 bytes. The widths are sizes, not positions, so they are written without
    // touching the box.
    record_header(gr_pen, 21);
    write_gfx_u16(style);
    write_gfx_u24(colour);
    write_gfx_8_bytes(width_x);
    write_gfx_8_bytes(width_y);
}

void write_brush(unsigned pattern, std::uint32_t colour) {
    record_header(gr_brush, 7);
    write_gfx_u16(pattern);
    write_gfx_u24(colour);
    write_gfx_u16(0);
}

void write_move_to(double x, double y) {
    record_header(gr_move_to, kPointLength);
    write_point(x, y);
}

void write_line_to(double x, double y) {
    record_header(gr_line_to, kPointLength);
    write_point(x, y);
}

void begin_polyline_record(std::int32_t n) {
    begin_poly(gr_polyline, n);
}

void begin_polygon_record(std::int32_t n) {
    begin_poly(gr_polygon, n);
}

int add_poly_point(double x, double y) {
    GfxWriterState& w = writer();
    // Points beyond the announced count are refused with -1, since they would run past the
    // record's length.
    if (w.points_left <= 0) {
        return -1;
    }
    --w.points_left;
    write_point(x, y);
    return 0;
}

void end_poly_record() {
    GfxWriterState& w = writer();
    // Missing points are filled with zeros to match the announced length. They bypass write_point
    // so that the origin does not enter the box.
    for (; w.points_left > 0; --w.points_left) {
        write_gfx_8_bytes(0.0);
        write_gfx_8_bytes(0.0);
    }
}

void write_text_angle(unsigned angle) {
    record_header(gr_text_angle, 2);
    write_gfx_u16(angle);
}

void write_font(double height, const char* face_name) {
    record_header(gr_font, static_cast<std::uint32_t>(std::strlen(face_name) + 9));
    write_gfx_8_bytes(height);
    write_gfx_string(face_name);
}

void write_text(double x, double y, const char* text) {
    record_header(gr_text, static_cast<std::uint32_t>(std::strlen(text) + 17));
    write_point(x, y);
    write_gfx_string(text);
}

void write_begin_composite() {
    record_header(gr_begin_composite, 0);
}

void write_end_composite() {
    record_header(gr_end_composite, 0);
}

void write_bezier(const double points[8]) {
    // The handles widen the box as well. The curve stays within the hull of its four points, so
    // the box covers it but may be larger than needed.
    record_header(gr_bezier, 64);
    for (int i = 0; i < 4; ++i) {
        write_point(points[2 * i], points[2 * i + 1]);
    }
}

void write_conic_arc(const double coefficients[6], const double start[2], const double end[2]) {
    // Six coefficients and two points: 48 + 32 bytes.
    record_header(gr_conic_arc, 80);
    for (int i = 0; i < 6; ++i) {
        write_gfx_8_bytes(coefficients[i]);
    }
    write_point(start[0], start[1]);
    write_point(end[0], end[1]);
    // The end points alone would miss most of a full ellipse.
    widen_box_by_ellipse(coefficients);
}
