// The record parsers: each decodes the fixed fields of its record into the reader's
// parameter records, tells the point reader how many points the record holds, calls the
// client's callback and skips whatever neither it nor the callback took.
//
// Every field is read with the body readers, which never read past the record: a field
// the record does not hold reads as 0. A record whose fields the end of the input cut
// short is not handed to the client.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <string>

#include "document/code_page.h"
#include "graphics/format.h"
#include "graphics/graphics_state.h"
#include "graphics/reader.h"
#include "graphics/record_stream.h"
#include "runtime/gfx_files.h"
#include "runtime/saturate.h"

namespace {

constexpr int kMaxFaceBytes = 50;
// The text buffer of a gr_text grows with the bytes that really arrive; this much is set
// aside at once, whatever the record claims.
constexpr std::int64_t kTextReserve = 4096;

constexpr int kNoMemory = 8;

// The buffers a parser fills for its callback; without memory for them the conversion
// ends with 8 through the graphics filter's exit, which also removes the output.
template <typename Decode> void with_record_memory(Decode decode) {
    // Only std::bad_alloc becomes the exit code 8. Any other exception passes through, and so does
    // one thrown by a client callback, because the parsers call the client outside this wrapper.
    try {
        decode();
    } catch (const std::bad_alloc&) {
        fail_conversion(kNoMemory);
    }
}

// Must run before any field of the record is read: it sets the code that call_client looks up and
// the length of the current body. It does not touch consumed, which finish_record put back to 0
// after the record before.
void begin_record(int code, std::int64_t length, int points) {
    ReaderState& r = reader_state();
    r.record_code = code;
    r.record_length = length;
    r.points_in_record = points;
    r.points_read = 0;
}

// Both conditions are needed. A record that is merely too short for its fields is also marked as
// cut, yet it still goes to the client with those fields as 0; only when the input itself has
// ended is it held back.
bool cut_by_end_of_input() {
    return record_cut_short() && stream_input_ended();
}

void call_client(void* context) {
    // The slot is indexed directly, so record_code must be 0 to 60 here. The codes
    // record_parser_for knows all lie in that range.
    const RecordCallback callback = graphics_state().callbacks[reader_state().record_code];
    if (callback != nullptr && !cut_by_end_of_input()) {
        callback(context);
    }
}

void finish_record() {
    // The skip has to come before consumed is cleared, since consumed is the count of body bytes
    // already taken from this record.
    skip_record_rest();
    reader_state().consumed = 0;
}

// The common ending of every parser: the callback, then the skip of what is left.
void finish_with_client(void* context) {
    // The callback runs while the rest of the body is still unread, so it can take points or
    // bitmap rows from it. Whatever it leaves is then skipped, which puts the input at the next
    // record.
    call_client(context);
    finish_record();
}

int read_u16_field() {
    return static_cast<int>(read_body_u16());
}

std::uint8_t read_u8_field() {
    return static_cast<std::uint8_t>(read_body_u8());
}

// Up to count body bytes, stopping at the end of the body or of the input.
template <typename Sink> void read_body_bytes(std::int64_t count, Sink sink) {
    // A count larger than the body is cut to what the body holds. With a count of 10 and 4 bytes
    // left, the sink gets 4 bytes.
    const std::int64_t take = std::min(count, body_bytes_left());
    for (std::int64_t i = 0; i < take; ++i) {
        const std::uint8_t byte = read_u8_field();
        // Tested before the sink is called, so the value returned at the end of the input is not
        // stored as if it were data.
        if (cut_by_end_of_input()) {
            return;
        }
        sink(byte);
    }
    // One read beyond the body sets the same mark a missing field would set. Callers for which a
    // shorter run is normal must therefore limit count to body_bytes_left() themselves, as
    // parse_font does.
    if (take < count) {
        read_body_u8(); // marks the record as cut short
    }
}

// A counted string: a u16 n, then n bytes (as many as the body holds).
std::string read_counted_string() {
    const std::uint32_t count = read_body_u16();
    std::string text;
    // Limited by the body, so a count of 65535 in a record with 10 bytes left reserves room for
    // 10.
    text.reserve(std::min<std::int64_t>(count, body_bytes_left()));
    read_body_bytes(count, [&text](std::uint8_t byte) { text.push_back(static_cast<char>(byte)); });
    return text;
}

// The common sequence for records whose fields are all read by the callback.
int parse_points_only(int code, std::int64_t length, int points, void* context) {
    begin_record(code, length, points);
    finish_with_client(context);
    return 0;
}

// Any body such a record does carry is left for the callback and then skipped.
int parse_no_fields(int code, std::int64_t length, void* context) {
    return parse_points_only(code, length, 0, context);
}

int parse_one_point(int code, std::int64_t length, void* context) {
    return parse_points_only(code, length, 1, context);
}

int parse_two_points(int code, std::int64_t length, void* context) {
    return parse_points_only(code, length, 2, context);
}

int parse_three_points(int code, std::int64_t length, void* context) {
    return parse_points_only(code, length, 3, context);
}

int parse_four_points(int code, std::int64_t length, void* context) {
    return parse_points_only(code, length, 4, context);
}

int parse_five_points(int code, std::int64_t length, void* context) {
    return parse_points_only(code, length, 5, context);
}

// Point lists, polylines, polygons and Bezier chains: a count, then the points.
int parse_counted_points(int code, std::int64_t length, void* context) {
    begin_record(code, length, 0);
    // Read after begin_record, which sets the length the body readers work against, and then
    // replaces the 0 given there. The value is the one the file declares, 0 to 65535.
    reader_state().points_in_record = read_u16_field();
    finish_with_client(context);
    return 0;
}

int parse_compound_polygon_mark(int code, std::int64_t length, void* context) {
    parse_no_fields(code, length, context);
    // Set to 0 again after the callback, so that a count changed during the callback does not
    // outlast the record.
    reader_state().points_in_record = 0;
    return 0;
}

int parse_colour_table(int code, std::int64_t length, void* context) {
    begin_record(code, length, 0);
    ReaderState& r = reader_state();
    // Three bytes an entry: a length of 9 gives 3 entries, and 10 also gives 3 with the odd byte
    // skipped at the end. 768 bytes fill the table; above 256 entries nothing is stored and the
    // table keeps its earlier contents, while table_count still holds the declared number.
    r.table_count = static_cast<int>(length / 3);
    if (r.table_count <= kMaxTableEntries) {
        for (int i = 0; i < r.table_count; ++i) {
            // Three separate statements, because C++ does not fix the order in which the operands
            // of one expression are evaluated and the bytes must be taken in file order. The bytes
            // 12 34 56 (hex) become 0x123456.
            const std::uint32_t red = read_body_u8();
            const std::uint32_t green = read_body_u8();
            const std::uint32_t blue = read_body_u8();
            r.colour_table[i] = red << 16 | green << 8 | blue;
        }
    }
    finish_with_client(context);
    return 0;
}

int parse_colour_table_16(int code, std::int64_t length, void* context) {
    begin_record(code, length, 0);
    ReaderState& r = reader_state();
    // Six bytes an entry, so 1536 bytes make the full 256. table_count is shared by the three
    // kinds of table and describes whichever came last.
    r.table_count = static_cast<int>(length / 6);
    if (r.table_count <= kMaxTableEntries) {
        for (int i = 0; i < r.table_count; ++i) {
            r.colour_table_16[i].red = static_cast<std::uint16_t>(read_body_u16());
            r.colour_table_16[i].green = static_cast<std::uint16_t>(read_body_u16());
            r.colour_table_16[i].blue = static_cast<std::uint16_t>(read_body_u16());
        }
    }
    finish_with_client(context);
    return 0;
}

int parse_grey_table(int code, std::int64_t length, void* context) {
    begin_record(code, length, 0);
    ReaderState& r = reader_state();
    // The first word is the exponent and the rest are entries: a length of 514 gives (514 - 2) / 2
    // = 256. An empty body gives -1, which passes the limit test below but runs the loop zero
    // times.
    r.table_count = static_cast<int>((length - 2) / 2);
    r.grey_exponent = read_u16_field();
    if (r.table_count <= kMaxTableEntries) {
        for (int i = 0; i < r.table_count; ++i) {
            r.grey_table[i] = static_cast<std::uint16_t>(read_body_u16());
        }
    }
    finish_with_client(context);
    return 0;
}

int parse_pen(int code, std::int64_t length, void* context) {
    begin_record(code, length, 1);
    ReaderPen& pen = reader_pen();
    // Cleared as a whole, so a field that this record does not set cannot keep the value of the
    // last pen.
    pen = ReaderPen{};
    pen.style = read_u16_field();
    pen.colour = read_body_u24();
    read_record_scalar(pen.width, 0, &pen.raw_width_x);
    read_record_scalar(pen.width, 1, &pen.raw_width_y);
    finish_with_client(context);
    return 0;
}

int parse_brush(int code, std::int64_t length, void* context) {
    begin_record(code, length, 0);
    ReaderBrush& brush = reader_brush();
    brush.pattern = read_u16_field();
    brush.colour = read_body_u24();
    // The pattern (2 bytes) and the colour (3) make up the short length of 5; a record with the
    // third word has 7. All three fields are assigned on every path, so the brush needs no reset
    // first.
    brush.optional_word = length > kBrushShortLength ? read_u16_field() : 0;
    finish_with_client(context);
    return 0;
}

int parse_code_05(int code, std::int64_t length, void* context) {
    begin_record(code, length, 1);
    ReaderState& r = reader_state();
    r.code_05_word = read_u16_field();
    // Cleared so that parts of the point the two scalar reads do not write hold 0, not the values
    // of an earlier record.
    r.code_05_scalars = GraphicsPoint{};
    read_record_scalar(r.code_05_scalars, 0);
    read_record_scalar(r.code_05_scalars, 1);
    r.code_05_colour = read_body_u24();
    finish_with_client(context);
    return 0;
}

int parse_bitmap(int code, std::int64_t length, void* context) {
    begin_record(code, length, 0);
    // The parser takes only the 14 bytes of fixed fields. The rows stay in the body for the
    // callback to read.
    ReaderBitmap& bitmap = reader_bitmap();
    bitmap.width = read_body_u32();
    bitmap.height = read_body_u32();
    bitmap.x_resolution = read_u16_field();
    bitmap.y_resolution = read_u16_field();
    bitmap.bits_per_pixel = read_u16_field();
    // Rounded up to whole bytes: a width of 10 at 4 bits is (40 + 7) / 8 = 5 bytes.
    bitmap.bytes_per_row =
        bitmap_row_bytes(bitmap.width, static_cast<std::uint32_t>(bitmap.bits_per_pixel));
    // A width of 0 gives 0 bytes a row and fails the lower limit; a very large width at 24 bits
    // fails the upper one. The callback is called even when this is false, so the client has to
    // test it before decoding.
    bitmap.rows_valid = is_bitmap_depth(bitmap.bits_per_pixel) && bitmap.bytes_per_row >= 1 &&
                        fits_i32(bitmap.bytes_per_row);
    finish_with_client(context);
    return 0;
}

int parse_text_angle(int code, std::int64_t length, void* context) {
    begin_record(code, length, 0);
    reader_state().text_angle_word = read_u16_field();
    finish_with_client(context);
    return 0;
}

int parse_font(int code, std::int64_t length, void* context) {
    begin_record(code, length, 0);
    // A new font drops bold and italic, so a gr_text_style counts only when it follows the gr_font
    // it is meant for.
    reader_text().style = 0;
    ReaderFont& font = reader_font();
    font.height = GraphicsPoint{};
    read_record_scalar(font.height, 1);
    font.face.clear();
    // Once set it stays set: bytes after the NUL are still read but not kept. For "Arial", a NUL
    // and two more bytes, all 8 are consumed and the face is "Arial". The count passed below is
    // also limited to the body, so a short name does not mark the record as cut.
    bool ended = false;
    // The name ends at the writer's NUL; at most 50 bytes are kept, the rest is skipped.
    read_body_bytes(std::min<std::int64_t>(kMaxFaceBytes, body_bytes_left()),
                    [&font, &ended](std::uint8_t byte) {
                        ended = ended || byte == 0;
                        if (!ended) {
                            font.face.push_back(static_cast<char>(byte));
                        }
                    });
    finish_with_client(context);
    return 0;
}

int parse_text(int code, std::int64_t length, void* context) {
    begin_record(code, length, 1);
    const ReaderState& r = reader_state();
    ReaderText& text = reader_text();
    text.position = GraphicsPoint{};
    // The position is mapped only when the read reports 0.
    if (read_record_point(text.position) == 0) {
        transform_record_point(text.position);
    }
    text.bytes.clear();
    // Taken after the position has been read, so everything still in the body is text; the record
    // has no separate text count.
    const std::int64_t count = body_bytes_left();
    const int from = r.file_code_page;
    const int to = r.target_code_page;
    with_record_memory([&] {
        // The extra byte is for the NUL added below. A record claiming 1,000,000 bytes of text
        // starts with room for 4097.
        text.bytes.reserve(static_cast<std::size_t>(std::min(count, kTextReserve)) + 1);
        read_body_bytes(count, [&text, from, to](std::uint8_t byte) {
            int translated = byte;
            // Bytes below 0x80 are the same in both pages as far as this step goes and pass
            // unchanged; with equal pages nothing is translated.
            if (byte >= 0x80 && from != to) {
                translated = translate_code_page_char(from, to, byte);
                // A page without a table keeps its bytes rather than losing them.
                if (translated < 0 || translated > 0xFF) {
                    translated = byte;
                }
            }
            text.bytes.push_back(static_cast<unsigned char>(translated));
        });
        // Set before the closing NUL is added, so that NUL is not counted but one in the file is:
        // for "AB" and the writer's NUL, length is 3 and the buffer holds 4 bytes.
        text.length = static_cast<int>(text.bytes.size());
        text.bytes.push_back(0);
    });
    // The two halves of finish_with_client are called separately so that the buffer can be
    // released in between. A client that needs the text later must copy it during the callback.
    call_client(context);
    text.bytes.clear();
    // clear() alone keeps the capacity, so one long text would hold its memory until the next.
    text.bytes.shrink_to_fit();
    finish_record();
    return 0;
}

int parse_code_25(int code, std::int64_t length, void* context) {
    begin_record(code, length, 0);
    reader_state().code_25_colour = read_body_u24();
    finish_with_client(context);
    return 0;
}

int parse_background_colour(int code, std::int64_t length, void* context) {
    begin_record(code, length, 0);
    reader_state().background_colour = read_body_u24();
    finish_with_client(context);
    return 0;
}

int parse_text_block(int code, std::int64_t length, void* context) {
    begin_record(code, length, 2);
    GraphicsState& g = graphics_state();
    with_record_memory([&g] {
        // emplace() builds a fresh block, so no field carries over from an earlier text block. The
        // callback finds it in graphics_state().text_block, which is empty again once this parser
        // returns.
        g.text_block.emplace();
        read_text_block_body(*g.text_block);
    });
    call_client(context);
    finish_record();
    g.text_block.reset();
    return 0;
}

int parse_code_39(int code, std::int64_t length, void* context) {
    begin_record(code, length, 1);
    ReaderState& r = reader_state();
    r.code_39_word = read_u16_field();
    for (int& value : r.code_39_values) {
        value = read_body_s16();
    }
    // The result of the read below is not checked, so the point is cleared first and cannot show
    // an earlier record's values.
    r.code_39_point = GraphicsPoint{};
    read_record_point(r.code_39_point);
    finish_with_client(context);
    return 0;
}

int parse_code_40(int code, std::int64_t length, void* context) {
    begin_record(code, length, 0);
    reader_state().code_40_word = read_u16_field();
    finish_with_client(context);
    return 0;
}

int parse_code_41(int code, std::int64_t length, void* context) {
    begin_record(code, length, 0);
    reader_state().code_41_word = read_u16_field();
    finish_with_client(context);
    return 0;
}

int parse_code_48(int code, std::int64_t length, void* context) {
    // None of the reads below takes a point: the two announced here are left in the body for the
    // callback.
    begin_record(code, length, 2);
    GraphicsState& g = graphics_state();
    with_record_memory([&g] {
        Code48Record& record = g.code_48.emplace();
        record.first_string = read_counted_string();
        record.word1 = static_cast<std::uint16_t>(read_body_u16());
        record.byte1 = read_u8_field();
        record.word2 = static_cast<std::uint16_t>(read_body_u16());
        record.second_string = read_counted_string();
        for (GraphicsPoint& scalar : record.scalars) {
            read_record_scalar(scalar, 0);
        }
        record.bytes[0] = read_u8_field();
        record.bytes[1] = read_u8_field();
        record.kind = static_cast<std::uint16_t>(read_body_u16());
        // The kind decides how many words and then bytes follow: kinds 1 to 4 take 4 bytes in all,
        // 7 takes 3, 8 takes 7 and 9 takes 5. Any other kind leaves both counts at 0 and reads
        // nothing more. Neither count may exceed 3, the size of the two arrays; elements not read
        // stay 0 from emplace().
        int words = 0;
        int bytes = 0;
        if (record.kind >= 1 && record.kind <= 4) {
            words = 1;
            bytes = 2;
        } else if (record.kind == 7) {
            bytes = 3;
        } else if (record.kind == 8) {
            words = 3;
            bytes = 1;
        } else if (record.kind == 9) {
            words = 2;
            bytes = 1;
        }
        for (int i = 0; i < words; ++i) {
            record.kind_words[i] = static_cast<std::uint16_t>(read_body_u16());
        }
        for (int i = 0; i < bytes; ++i) {
            record.kind_bytes[i] = read_u8_field();
        }
    });
    call_client(context);
    finish_record();
    g.code_48.reset();
    return 0;
}

int parse_code_49(int code, std::int64_t length, void* context) {
    // The five words come first; the one point after them is left to the callback.
    begin_record(code, length, 1);
    for (int& word : reader_state().code_49_words) {
        word = read_u16_field();
    }
    finish_with_client(context);
    return 0;
}

int parse_code_50(int code, std::int64_t length, void* context) {
    // Three words, then two points that the callback may read.
    begin_record(code, length, 2);
    for (int& word : reader_state().code_50_words) {
        word = read_u16_field();
    }
    finish_with_client(context);
    return 0;
}

int parse_picture_end(int code, std::int64_t length, void* context) {
    begin_record(code, length, 0);
    reader_state().picture_end_word = read_u16_field();
    finish_with_client(context);
    return 0;
}

int parse_text_style(int code, std::int64_t length, void* context) {
    begin_record(code, length, 0);
    // Stays in force for the texts that follow until another gr_text_style replaces it or a
    // gr_font sets it back to 0.
    reader_text().style = read_u16_field();
    finish_with_client(context);
    return 0;
}

// The angle is kept; the centre is left to the callback, so the record holds one point.
int parse_rotation(int code, std::int64_t length, void* context) {
    begin_record(code, length, 1);
    reader_state().rotation_angle_word = read_u16_field();
    finish_with_client(context);
    return 0;
}

// Switches the text's code page; the client's slot only turns this handling on and is
// never called.
int parse_code_page(int code, std::int64_t length, void*) {
    begin_record(code, length, 0);
    ReaderState& r = reader_state();
    // A missing field would read as 0 and be taken for a page number, so a body under two bytes
    // leaves the current page alone. The test after the read does the same for an input that ends
    // inside the field.
    if (body_bytes_left() >= 2) {
        const int page = read_u16_field();
        if (!cut_by_end_of_input()) {
            // Affects the gr_text records after this one, whose bytes parse_text translates from
            // this page to target_code_page.
            r.file_code_page = page;
        }
    }
    finish_record();
    return 0;
}

} // namespace

// Reads the body strictly in file order, so fields nobody interprets must still be read to reach
// the ones after them. begin_record must have been called for the record. With map_fields false
// the scalars are read raw, without regard to the axis, and the corners are left unmapped.
void read_text_block_body(TextBlock& block, bool map_fields) {
    const auto scalar = [map_fields](GraphicsPoint& point, int axis) {
        if (map_fields) {
            read_record_scalar(point, axis);
        } else {
            read_raw_record_scalar(point);
        }
    };
    const auto corner = [map_fields](GraphicsPoint& point) {
        // The read stands first on purpose: with the operands swapped, a false map_fields would
        // skip it and every later field would be taken from the wrong place.
        if (read_record_point(point) == 0 && map_fields) {
            transform_record_point(point);
        }
    };
    block.word = static_cast<std::uint16_t>(read_body_u16());
    block.flags = static_cast<std::uint16_t>(read_body_u16());
    block.first_string = read_counted_string();
    block.attributes = static_cast<std::uint16_t>(read_body_u16());
    block.face = read_counted_string();
    const std::uint32_t colour = read_body_u24();
    // Each cast keeps the low 8 bits: 0x123456 shifted right by 8 is 0x1234, which gives a green
    // of 0x34.
    block.red = static_cast<std::uint8_t>(colour >> 16);
    block.green = static_cast<std::uint8_t>(colour >> 8);
    block.blue = static_cast<std::uint8_t>(colour);
    block.horizontal_align = read_u8_field();
    block.vertical_align = read_u8_field();
    block.text = read_counted_string();
    block.spacing_percent = static_cast<std::uint16_t>(read_body_u16());
    scalar(block.font_size, 1);
    scalar(block.line_spacing, 1);
    for (GraphicsPoint& unused : block.unused_scalars) {
        scalar(unused, 0);
    }
    corner(block.first_corner);
    corner(block.second_corner);
    scalar(block.left_margin, 0);
    scalar(block.unused_y1, 1);
    scalar(block.right_margin, 0);
    scalar(block.unused_y2, 1);
}

// Expects a code with bit 15 already cleared: 0x8003 would not match gr_pen. A new record code
// needs a case here, a place in is_defined_record_code and, above 60, a larger kMaxRecordCode and
// callback array.
RecordParser record_parser_for(int code) {
    switch (code) {
    case gr_picture_header:
        return parse_picture_header;
    case gr_colour_table:
        return parse_colour_table;
    case gr_pen:
        return parse_pen;
    case gr_brush:
        return parse_brush;
    case gr_code_05:
        return parse_code_05;
    case gr_move_to:
    case gr_line_to:
    case gr_single_point:
        return parse_one_point;
    case gr_point_list:
    case gr_polyline:
    case gr_polygon:
    case gr_bezier_chain:
        // These four hold their number of points in the body; the shapes below have a fixed number
        // given by their code.
        return parse_counted_points;
    case gr_rectangle:
    case gr_ellipse:
        return parse_two_points;
    case gr_rounded_rectangle:
        return parse_three_points;
    case gr_elliptic_arc:
    case gr_elliptic_pie:
    case gr_elliptic_arc_alt:
    case gr_bezier:
    case gr_image_frame:
        return parse_four_points;
    case gr_conic_arc:
        return parse_five_points;
    case gr_bitmap:
    case gr_bitmap_alt:
        return parse_bitmap;
    case gr_text_angle:
        return parse_text_angle;
    case gr_font:
        return parse_font;
    case gr_text:
        return parse_text;
    case gr_code_25:
        return parse_code_25;
    case gr_begin_composite:
    case gr_end_composite:
    case gr_begin_closed_path:
    case gr_end_closed_path:
    case gr_code_37:
    case gr_signature:
        // The text of a gr_signature is not checked here; it is skipped like any other body the
        // callback does not read.
        return parse_no_fields;
    case gr_colour_table_16:
        return parse_colour_table_16;
    case gr_grey_table:
        return parse_grey_table;
    case gr_text_block:
        return parse_text_block;
    case gr_code_39:
        return parse_code_39;
    case gr_code_40:
        return parse_code_40;
    case gr_code_41:
        return parse_code_41;
    case gr_background_colour:
        return parse_background_colour;
    case gr_start_compound_polygon:
    case gr_end_compound_polygon:
        return parse_compound_polygon_mark;
    case gr_code_48:
        return parse_code_48;
    case gr_code_49:
        return parse_code_49;
    case gr_code_50:
        return parse_code_50;
    case gr_picture_end:
        return parse_picture_end;
    case gr_text_style:
        return parse_text_style;
    case gr_rotation:
        return parse_rotation;
    case gr_code_page:
        return parse_code_page;
    case gr_embedded_picture:
        return parse_embedded_picture;
    default:
        // Reached for exactly the codes is_defined_record_code refuses, so a caller must test for
        // null before calling the parser.
        return nullptr;
    }
}
