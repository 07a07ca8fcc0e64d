// The graphics reader core: opening, the signature check, the read loop, and the mapping
// of points and scalars from file units into the client's output units.
#include "graphics/reader.h"

#include <cmath>
#include <limits>

#include "graphics/converters.h"
#include "graphics/format.h"
#include "graphics/geometry.h"
#include "graphics/graphics_state.h"
#include "graphics/record_stream.h"
#include "runtime/gfx_files.h"
#include "runtime/saturate.h"
#include "shell/shell.h"

namespace {

// Malformed input: a mapping without a valid picture header, units per inch that are not
// a positive number, a coordinate that is no finite number.
constexpr int kMalformedInput = 2;
constexpr int kNotAGraphicsFile = 9;

// The records that a rotation always sends to the converters, whatever the client takes.
constexpr int kRotatedRecordCodes[] = {gr_rectangle, gr_elliptic_arc,     gr_elliptic_pie,
                                       gr_ellipse,   gr_elliptic_arc_alt, gr_rounded_rectangle,
                                       gr_conic_arc, gr_text_block};

bool is_rotated_record_code(int code) {
    for (int rotated : kRotatedRecordCodes) {
        if (rotated == code) {
            return true;
        }
    }
    return false;
}

void require_finite(double value) {
    if (!std::isfinite(value)) {
        fail_conversion(kMalformedInput);
    }
}

// Nothing can be mapped before a picture header has given the units.
void require_mapping(const ReaderState& r) {
    if (!r.header_seen || !(r.units_per_inch > 0.0)) {
        fail_conversion(kMalformedInput);
    }
}

void require_mapping() {
    require_mapping(reader_state());
}

// The integer mapping of integer_16 with integer output: v * trunc(scale) / trunc(upi),
// in 64 bits so that no product can overflow, then saturated.
std::int64_t integer_mapping(const ReaderState& r, std::int64_t value, double scale) {
    const std::int64_t divisor = trunc_to_i32(r.units_per_inch);
    if (divisor == 0) {
        fail_conversion(kMalformedInput);
    }
    return value * trunc_to_i32(scale) / divisor;
}

std::int64_t integer_mapping(std::int64_t value, double scale) {
    return integer_mapping(reader_state(), value, scale);
}

// One axis of transform_record_point (inlined there: it runs twice for every point).
[[gnu::always_inline]] inline void map_axis(const ReaderState& r, std::int32_t& int_field,
                                            double& real_field, double scale,
                                            std::int32_t int_offset, double real_offset) {
    if (r.number_format == real_64) {
        const double mapped = real_field * scale / r.units_per_inch;
        require_finite(mapped);
        int_field = add_i32(trunc_to_i32(mapped), int_offset);
        real_field = mapped + real_offset;
    } else if (r.real_output == 0) {
        const std::int32_t quotient = saturate_i32(integer_mapping(r, int_field, scale));
        int_field = add_i32(quotient, int_offset);
        real_field = quotient;
    } else {
        const double mapped = static_cast<double>(int_field) * scale / r.units_per_inch;
        require_finite(mapped);
        int_field = add_i32(trunc_to_i32(mapped), int_offset);
        real_field = mapped + real_offset;
    }
}

// Maps one raw picture corner again after the scale was reduced.
void remap_corner(const GraphicsPoint& raw, int corner) {
    ReaderState& r = reader_state();
    GraphicsPoint point;
    point.int_x = trunc_to_i32(raw.real_x);
    point.int_y = trunc_to_i32(raw.real_y);
    point.real_x = raw.real_x;
    point.real_y = raw.real_y;
    transform_record_point(point);
    r.clip_box[2 * corner] = point.int_x;
    r.clip_box[2 * corner + 1] = point.int_y;
    r.picture_box[2 * corner] = point.real_x;
    r.picture_box[2 * corner + 1] = point.real_y;
}

std::int32_t negated(std::int32_t value) {
    return saturate_i32(-static_cast<std::int64_t>(value));
}

// Fits the nested picture's box, just mapped at the current scale, into the destination
// box: the nested box's first corner lands on the destination's, and its extent fills the
// destination's (fit_flag 0 keeps the aspect ratio with the smaller scale). False when the
// nested box has no width or height, or the destination gives no finite scale.
bool fit_embedded_picture() {
    GraphicsState& g = graphics_state();
    ReaderState& r = g.reader;
    double dest_w;
    double dest_h;
    double src_w;
    double src_h;
    if (r.real_output == 1) {
        dest_w = g.embed_corner.real_x - g.embed_origin.real_x;
        dest_h = g.embed_corner.real_y - g.embed_origin.real_y;
        src_w = r.picture_box[2] - r.picture_box[0];
        src_h = r.picture_box[3] - r.picture_box[1];
    } else {
        dest_w = static_cast<double>(g.embed_corner.int_x) - g.embed_origin.int_x;
        dest_h = static_cast<double>(g.embed_corner.int_y) - g.embed_origin.int_y;
        src_w = static_cast<double>(r.clip_box[2]) - r.clip_box[0];
        src_h = static_cast<double>(r.clip_box[3]) - r.clip_box[1];
    }
    if (src_w == 0.0 || src_h == 0.0) {
        return false;
    }
    // The source extents were mapped at output_scale, so scaling that by destination over
    // source maps the nested file units straight onto the destination.
    double sx = r.output_scale * dest_w / src_w;
    double sy = r.output_scale * dest_h / src_h;
    if (!std::isfinite(sx) || !std::isfinite(sy)) {
        return false;
    }
    if (g.fit_flag == 0) {
        const double smaller = std::min(std::fabs(sx), std::fabs(sy));
        sx = std::copysign(smaller, sx);
        sy = std::copysign(smaller, sy);
    }
    r.x_scale = sx;
    r.y_scale = sy;
    r.output_offset = GraphicsPoint{};
    const GraphicsPoint& raw = g.raw_picture_corners[0];
    GraphicsPoint origin;
    origin.int_x = trunc_to_i32(raw.real_x);
    origin.int_y = trunc_to_i32(raw.real_y);
    origin.real_x = raw.real_x;
    origin.real_y = raw.real_y;
    transform_record_point(origin);
    r.output_offset.int_x = negated(origin.int_x);
    r.output_offset.int_y = negated(origin.int_y);
    r.output_offset.real_x = -origin.real_x;
    r.output_offset.real_y = -origin.real_y;
    return true;
}

} // namespace

void restore_embedded_state() {
    GraphicsState& g = graphics_state();
    if (g.inside_embedded && g.saved_reader) {
        g.reader = *g.saved_reader;
    }
    g.saved_reader.reset();
    g.inside_embedded = 0;
}

namespace {

void end_embedded_picture(std::int64_t length) {
    GraphicsState& g = graphics_state();
    g.embed_origin = GraphicsPoint{};
    restore_embedded_state();
    skip_record_bytes(length);
    g.reader.record_length = 0;
    g.reader.consumed = 0;
}

// Leaves out the rest of a nested picture: its records up to and with its end are
// skipped by their lengths (an embedded picture inside lies within its record's body).
void skip_embedded_picture() {
    for (;;) {
        const bool ended_before = stream_input_ended();
        const int code = masked_record_code(read_record_code());
        if (!ended_before && stream_input_ended()) {
            break;
        }
        const std::int64_t length = read_record_length();
        if (code == kMaskedEndCode) {
            end_embedded_picture(length);
            return;
        }
        skip_record_bytes(length);
        if (stream_input_ended()) {
            break;
        }
    }
    end_embedded_picture(0);
}

} // namespace

ReaderState& reader_state() {
    return graphics_state().reader;
}

ReaderPen& reader_pen() {
    return graphics_state().pen;
}

ReaderBrush& reader_brush() {
    return graphics_state().brush;
}

ReaderFont& reader_font() {
    return graphics_state().font;
}

ReaderText& reader_text() {
    return graphics_state().text;
}

ReaderBitmap& reader_bitmap() {
    return graphics_state().bitmap;
}

int usable_table_count() {
    const int count = reader_state().table_count;
    return (count < 0 || count > kMaxTableEntries) ? 0 : count;
}

void open_graphics_reader(ByteReader byte_reader) {
    GraphicsState& g = graphics_state();
    g = GraphicsState{};
    open_record_stream(std::move(byte_reader));
    g.reader_open = 1;
    if (check_graphics_signature() != 0) {
        close_graphics_reader();
        exit_conversion(kNotAGraphicsFile);
    }
}

int check_graphics_signature() {
    const int version = read_graphics_file_header([] { return read_stream_byte(); });
    if (version != 2 && version != 3) {
        return kNotAGraphicsFile;
    }
    ReaderState& r = reader_state();
    r.version = version;
    r.real_output = 0;
    return 0;
}

void install_record_callbacks(const record_callback_array& callbacks,
                              Version3Converter convert_3d) {
    GraphicsState& g = graphics_state();
    g.callbacks = record_callback_array{};
    for (int code = 1; code <= kMaxRecordCode; ++code) {
        g.callbacks[code] = callbacks[code];
    }
    if (g.reader.version == 3) {
        if (convert_3d == nullptr) {
            fail_conversion(kNotAGraphicsFile);
        }
        // The entity stream goes on right behind the banner; the converter's version-2
        // file, now the filter's input, is read from its first byte without a signature
        // check.
        convert_3d([] { return read_stream_byte(); });
        open_record_stream(get_input_byte);
    }
}

int run_graphics_reader(void* client_context) {
    GraphicsState& g = graphics_state();
    g.client_context = client_context;
    for (;;) {
        ReaderState& r = g.reader;
        r.consumed = 0;
        // An exhausted input reads as gr_end; one that ends inside a code or a length
        // ends the loop the same way.
        const bool ended_before = stream_input_ended();
        int code = read_record_code();
        if (code == gr_end && !g.inside_embedded) {
            return 0;
        }
        if (!ended_before && stream_input_ended()) {
            return 0;
        }
        code = masked_record_code(code);
        if (code == gr_picture_end && g.callbacks[gr_picture_end] == nullptr) {
            return 0;
        }
        const std::int64_t length = read_record_length();
        if (!ended_before && stream_input_ended()) {
            return 0;
        }
        begin_record_body();
        if (code == kMaskedEndCode && g.inside_embedded) {
            end_embedded_picture(length);
            continue;
        }
        if (code <= kMaxRecordCode) {
            const bool rotated = g.rotation_enabled && is_rotated_record_code(code);
            const RecordParser parser = record_parser_for(code);
            // The picture header sets the mapping, so it is parsed whether or not the
            // client takes it.
            const bool taken = g.callbacks[code] != nullptr || code == gr_picture_header;
            if (!rotated && parser != nullptr && taken) {
                g.rotation_active = g.rotation_enabled;
                parser(code, length, client_context);
            } else {
                g.rotation_active = 0;
                convert_record(code, length);
            }
        } else {
            skip_record_bytes(length);
        }
        g.rotation_active = 0;
        g.reader.consumed = 0;
    }
}

void close_graphics_reader() {
    GraphicsState& g = graphics_state();
    close_record_stream();
    g.text.bytes.clear();
    g.text.bytes.shrink_to_fit();
    g.text_block.reset();
    g.code_48.reset();
    g.saved_reader.reset();
    g.reader_open = 0;
}

void skip_record_rest() {
    ReaderState& r = reader_state();
    const std::int64_t left = body_bytes_left();
    if (left > 0) {
        skip_record_bytes(left);
    }
    if (r.consumed < r.record_length) {
        r.consumed = r.record_length;
    }
}

int read_record_point(GraphicsPoint& point) {
    GraphicsState& g = graphics_state();
    ReaderState& r = g.reader;
    const int size = point_size_of(r.number_format);
    if (r.points_read >= r.points_in_record || r.record_length - r.consumed < size ||
        record_cut_short()) {
        skip_record_rest();
        return -1;
    }
    ++r.points_read;
    double x;
    double y;
    std::int32_t ix = 0;
    std::int32_t iy = 0;
    bool whole;
    if (r.number_format == real_64) {
        whole = read_body_real_pair(x, y);
    } else {
        whole = read_body_s16_pair(ix, iy);
        x = ix;
        y = iy;
    }
    if (!whole) {
        // The end of the input cut the point short: it is not handed out.
        return -1;
    }
    require_finite(x);
    require_finite(y);
    if (g.rotation_active) {
        const double cx = g.rotation_centre.real_x;
        const double cy = g.rotation_centre.real_y;
        RealPoint turned{x - cx, y - cy};
        rotate_point(turned, g.rotation_angle);
        x = cx + turned.x;
        y = cy + turned.y;
        require_finite(x);
        require_finite(y);
        if (r.number_format != real_64) {
            ix = trunc_to_i32(x);
            iy = trunc_to_i32(y);
        }
    }
    if (r.number_format == real_64) {
        point.real_x = x;
        point.real_y = y;
        point.int_x = trunc_to_i32(x);
        point.int_y = trunc_to_i32(y);
    } else {
        point.int_x = ix;
        point.int_y = iy;
        point.real_x = ix;
        point.real_y = iy;
    }
    return 0;
}

void transform_record_point(GraphicsPoint& point) {
    const GraphicsState& g = graphics_state();
    const ReaderState& r = g.reader;
    require_mapping(r);
    map_axis(r, point.int_x, point.real_x, r.x_scale, r.output_offset.int_x,
             r.output_offset.real_x);
    map_axis(r, point.int_y, point.real_y, r.y_scale, r.output_offset.int_y,
             r.output_offset.real_y);
    if (g.inside_embedded) {
        point.int_x = add_i32(point.int_x, g.embed_origin.int_x);
        point.int_y = add_i32(point.int_y, g.embed_origin.int_y);
        point.real_x += g.embed_origin.real_x;
        point.real_y += g.embed_origin.real_y;
    }
}

void read_raw_record_scalar(GraphicsPoint& point) {
    const ReaderState& r = reader_state();
    if (r.consumed >= r.record_length || record_cut_short()) {
        return;
    }
    const double value =
        r.number_format == real_64 ? read_body_real() : static_cast<double>(read_body_u16());
    if (record_cut_short()) {
        return;
    }
    point.real_x = value;
    point.real_y = value;
    point.int_x = trunc_to_i32(value);
    point.int_y = point.int_x;
}

void read_record_scalar(GraphicsPoint& point, int axis, double* raw) {
    ReaderState& r = reader_state();
    if (r.consumed >= r.record_length || record_cut_short()) {
        return;
    }
    require_mapping();
    const bool y_axis = axis == 1;
    const double scale = y_axis ? r.y_scale : r.x_scale;
    std::int32_t& int_field = y_axis ? point.int_y : point.int_x;
    double& real_field = y_axis ? point.real_y : point.real_x;
    if (r.number_format == real_64) {
        const double value = read_body_real();
        if (record_cut_short()) {
            return;
        }
        if (raw != nullptr) {
            *raw = value;
        }
        require_finite(value);
        const double mapped = value * scale / r.units_per_inch;
        require_finite(mapped);
        real_field = mapped;
        int_field = trunc_to_i32(mapped);
        return;
    }
    const std::uint32_t value = read_body_u16();
    if (record_cut_short()) {
        return;
    }
    if (raw != nullptr) {
        *raw = value;
    }
    if (r.real_output == 0) {
        int_field = saturate_i32(integer_mapping(value, scale));
        real_field = int_field;
    } else {
        const double mapped = static_cast<double>(value) * scale / r.units_per_inch;
        require_finite(mapped);
        real_field = mapped;
        int_field = trunc_to_i32(mapped);
    }
}

// The picture header: sets the number format, the units and the picture box, and so the
// whole mapping. Parsed for every client; the client's slot 1 is called when filled.
int parse_picture_header(int code, std::int64_t length, void* context) {
    GraphicsState& g = graphics_state();
    ReaderState& r = g.reader;
    const int was_inside = g.inside_embedded;
    g.inside_embedded = 0;
    r.x_scale = r.output_scale;
    r.y_scale = r.output_scale;
    r.record_code = code;
    r.record_length = length;
    const bool long_form = length > kShortHeaderMaxLength;
    double units;
    r.header_word = static_cast<int>(read_body_u16());
    if (long_form) {
        const int format_word = static_cast<int>(read_body_u16());
        r.number_format = effective_number_format(format_word);
        units = r.number_format == real_64 ? read_body_real() : read_body_u16();
        if (format_word != real_64 && format_word != integer_16) {
            // A format the picture does not name: its units word is read and dropped, and
            // file units are taken as output units.
            units = r.output_scale;
        }
    } else {
        // Twelve bytes hold a word, the units and two 4-byte points: a short header is
        // always in integer_16.
        r.number_format = integer_16;
        units = read_body_u16();
    }
    // Derived from the format in every case: converters size the records they write with
    // it, and a size left over from an earlier real_64 picture would misframe them.
    r.point_size = point_size_of(r.number_format);
    if (record_cut_short() && stream_input_ended()) {
        g.inside_embedded = was_inside;
        return 0;
    }
    if (!std::isfinite(units) || !(units > 0.0)) {
        fail_conversion(kMalformedInput);
    }
    r.units_per_inch = units;
    r.header_seen = 1;
    r.points_in_record = 2;
    r.points_read = 0;
    for (int corner = 0; corner < 2; ++corner) {
        GraphicsPoint point;
        read_record_point(point);
        g.raw_picture_corners[corner] = point;
        transform_record_point(point);
        r.clip_box[2 * corner] = point.int_x;
        r.clip_box[2 * corner + 1] = point.int_y;
        r.picture_box[2 * corner] = point.real_x;
        r.picture_box[2 * corner + 1] = point.real_y;
    }
    double dx;
    double dy;
    if (long_form && r.number_format == real_64) {
        dx = std::fabs(r.picture_box[2] - r.picture_box[0]);
        dy = std::fabs(r.picture_box[3] - r.picture_box[1]);
    } else if (long_form) {
        dx = static_cast<double>(static_cast<std::int64_t>(r.clip_box[2]) - r.clip_box[0]);
        dy = static_cast<double>(static_cast<std::int64_t>(r.clip_box[3]) - r.clip_box[1]);
    } else {
        dx = r.picture_box[2] - r.picture_box[0];
        dy = r.picture_box[3] - r.picture_box[1];
    }
    const double extent = dy >= dx ? dy : dx;
    if (extent > r.max_extent) {
        r.output_scale *= long_form ? r.max_extent / (extent + 10.0) : r.max_extent / extent;
        r.x_scale = r.output_scale;
        r.y_scale = r.output_scale;
        remap_corner(g.raw_picture_corners[0], 0);
        remap_corner(g.raw_picture_corners[1], 1);
    }
    // The fit maps the nested box's corner as the nested picture's own, without the
    // destination's origin.
    if (was_inside && !fit_embedded_picture()) {
        g.inside_embedded = was_inside;
        skip_record_rest();
        skip_embedded_picture();
        return 0;
    }
    g.inside_embedded = was_inside;
    if (!g.inside_embedded && !(record_cut_short() && stream_input_ended()) &&
        g.callbacks[gr_picture_header] != nullptr) {
        g.callbacks[gr_picture_header](context);
    }
    skip_record_rest();
    r.consumed = 0;
    return 0;
}

// An embedded picture, for a client whose slot 60 is filled (the slot itself is never
// called): the destination box is mapped in the current state, the state is saved, and
// the nested picture's records, which follow in the stream, are read by the loop until
// the nested gr_end restores the state.
int parse_embedded_picture(int code, std::int64_t length, void*) {
    GraphicsState& g = graphics_state();
    ReaderState& r = g.reader;
    r.record_code = code;
    r.record_length = length;
    r.points_read = 0;
    r.points_in_record = 2;
    // One level is saved: a picture inside a nested picture is left out whole.
    if (g.inside_embedded) {
        skip_record_rest();
        r.consumed = 0;
        return 0;
    }
    const int fit_flag = static_cast<int>(read_body_u16());
    GraphicsPoint origin;
    GraphicsPoint corner;
    if (record_cut_short() || read_record_point(origin) != 0 || read_record_point(corner) != 0) {
        skip_record_rest();
        r.consumed = 0;
        return 0;
    }
    transform_record_point(origin);
    transform_record_point(corner);
    g.fit_flag = fit_flag;
    g.embed_origin = origin;
    g.embed_corner = corner;
    g.saved_reader = r;
    g.inside_embedded = 1;
    ReaderState& nested = g.reader;
    nested.output_offset.int_x = 0;
    nested.output_offset.int_y = 0;
    if (body_bytes_left() > 0) {
        // The signature is read within the record's body, so a short or broken nested file
        // never takes bytes of the records after it.
        std::int64_t taken = 0;
        const std::int64_t available = body_bytes_left();
        const int version = read_graphics_file_header([&taken, available]() -> int {
            if (taken >= available) {
                return -1;
            }
            ++taken;
            return read_stream_byte();
        });
        if (version == 2) {
            // A nested picture starts as a file of its own does, in its own number format
            // and code page; the client's real_output stays.
            nested.version = 2;
            nested.number_format = integer_16;
            nested.point_size = point_size_of(integer_16);
            nested.file_code_page = 437;
            nested.consumed = 0;
            return 0;
        }
        const std::int64_t rest = available - taken;
        restore_embedded_state();
        g.embed_origin = GraphicsPoint{};
        skip_record_bytes(rest);
        g.reader.consumed = 0;
        return 0;
    }
    restore_embedded_state();
    g.embed_origin = GraphicsPoint{};
    g.reader.consumed = 0;
    return 0;
}
