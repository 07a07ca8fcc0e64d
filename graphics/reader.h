// The graphics reader core and the record parsers.
//
// Calling order for a client: open_graphics_reader; fill a record_callback_array;
// install_record_callbacks; set output_scale and real_output in reader_state();
// run_graphics_reader; read picture_box and whatever else it needs; close_graphics_reader.
// Inside a callback: read_record_point then transform_record_point for each point it
// wants, read_record_scalar for scalars, and the parameter records its parser filled
// (reader_state(), reader_pen(), reader_text(), ...).
#pragma once

#include <cstdint>

#include "graphics/graphics_state.h"
#include "graphics/record_stream_state.h"

// Resets the reader, installs the byte reader (read_hex_byte when empty) and checks the
// file's signature; a file that is neither version 2 nor 3 ends the conversion with 9.
void open_graphics_reader(ByteReader byte_reader);
// Reads a version-2 or version-3 file header; sets version and clears real_output on
// success and returns 0, otherwise returns 9.
int check_graphics_signature();
// Converts the 3-D entity stream read from source into a version-2 file and makes that
// file the filter's input file (get_input_byte).
using Version3Converter = void (*)(const ByteReader& source);
// Copies slots 1 to 60 into the dispatch table. A version-3 file is converted here by
// the client's converter; without one it ends the conversion with 9.
void install_record_callbacks(const record_callback_array& callbacks,
                              Version3Converter convert_3d = nullptr);
// The read loop, up to gr_end, a gr_picture_end the client does not take, or the end of
// the input. Returns 0.
int run_graphics_reader(void* client_context);
void close_graphics_reader();

// The next point of the current record, in file units (rotated when a rotation is in
// force): 0, or -1 when the record has no more points (the rest of its body is then
// skipped). A point cut short by the end of the record or of the input is not handed out.
int read_record_point(GraphicsPoint& point);
// Maps a point read by read_record_point into the client's output units.
void transform_record_point(GraphicsPoint& point);
// Reads one scalar of the current record and scales it into the fields of the axis
// (1 = y, any other value = x); nothing happens when the record holds no more bytes. When
// raw is given it receives the scalar as the file holds it (unchanged when none was read).
void read_record_scalar(GraphicsPoint& point, int axis, double* raw = nullptr);
// Reads one scalar of the current record as the file holds it, into both axes' fields
// (the integers truncated); nothing happens when the record holds no more bytes.
void read_raw_record_scalar(GraphicsPoint& point);

// Skips the rest of the current record's body (record_length - consumed bytes, stopping
// at the end of the input); consumed then equals record_length. The field readers of the
// body are read_body_u16 and its siblings (graphics/record_stream.h).
void skip_record_rest();

// The reader's state and parameter records.
ReaderState& reader_state();
GraphicsState& graphics_state();
ReaderPen& reader_pen();
ReaderBrush& reader_brush();
ReaderFont& reader_font();
ReaderText& reader_text();
ReaderBitmap& reader_bitmap();

// A table record's declared count clamped to the entries that may be indexed: 0 to 256,
// 0 when the table was not read.
int usable_table_count();

// The record parsers (parser(code, record length, client context); returns 0).
using RecordParser = int (*)(int code, std::int64_t length, void* context);
// The parser of gr_picture_header: sets the number format, the units per inch and the
// picture box, and with them the mapping. The read loop runs it for every client.
int parse_picture_header(int code, std::int64_t length, void* context);
// The parser of gr_embedded_picture, which the read loop runs for a client whose slot 60
// is filled: it starts a nested picture, or leaves one out that cannot be read (a nested
// picture inside a nested one, a bad signature).
int parse_embedded_picture(int code, std::int64_t length, void* context);
// Ends a nested picture: the saved state comes back.
void restore_embedded_state();
// Decodes a gr_text_block body from the current record into the block (counted strings
// bounded by the body): scalars scaled and corners mapped, or with map_fields false both
// left in file units as the file holds them.
void read_text_block_body(TextBlock& block, bool map_fields = true);
// The parser of a record code, or null (codes 0, 6, 7, 10, 11, 21, 53 to 57, above 60).
RecordParser record_parser_for(int code);
