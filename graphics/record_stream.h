// The record stream and the reread buffer: the byte layer under the graphics reader.
//
// Every byte the reader takes comes through read_stream_byte: first the records the
// converters wrote and committed (the reread buffer), then the client's byte reader.
// The end of the input is sticky: once the byte reader has answered -1 it is not asked
// again, and every further input byte reads as -1.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/record_stream_state.h"

struct GraphicsPoint;

// Opening and closing (the reader calls these): installs the byte reader (empty:
// read_hex_byte), empties the reread buffer and clears the end of input.
void open_record_stream(ByteReader reader);
void close_record_stream();

// Byte source.
int read_stream_byte();
// The default byte reader: two hexadecimal characters of the runtime's input stream make
// one byte; the end of that stream, a unit separator (0x1F) or a character that is no hex
// digit give -1.
int read_hex_byte();
// True once the client's byte reader has reported the end of the input.
bool stream_input_ended();

// Raw field readers: little-endian, through read_stream_byte, neither bounded by the
// record nor counted in consumed (the body readers below are both). At the end of the
// input they pass the -1 bytes on (a u16 then reads 0xFFFF), so the read loop sees an
// exhausted input as gr_end.
int read_record_u8();
std::uint32_t read_record_u16();
std::int32_t read_record_s16();
std::uint32_t read_record_u24();
std::uint32_t read_record_u32();
std::array<std::uint8_t, 8> read_record_8_bytes();
double bytes_to_real(const std::array<std::uint8_t, 8>& bytes);
int read_record_code();
// A record_length in any of its forms, non-shortest ones included.
std::int32_t read_record_length();
// Reads and drops n bytes; stops at the end of the input.
void skip_record_bytes(std::int64_t n);

// Body readers: read a field of the current record (ReaderState's record_length and
// consumed) and add the bytes they took to consumed. A field that what is left of the
// body does not hold whole is not taken from the stream: it reads as 0 and marks the
// record cut short, so a short record never takes bytes of the next one. A field the end
// of the input cuts short reads as 0 and marks the record cut short too.
std::uint32_t read_body_u8();
std::uint32_t read_body_u16();
std::int32_t read_body_s16();
std::uint32_t read_body_u24();
std::uint32_t read_body_u32();
double read_body_real();
// Two fields in one read, as the two single reads would take them (a point's x and y);
// false when the record was cut short.
bool read_body_s16_pair(std::int32_t& first, std::int32_t& second);
bool read_body_real_pair(double& first, double& second);
// Bytes of the current body not yet consumed (0 when consumed has reached the length).
std::int64_t body_bytes_left();
// True when the rest of the body holds the bytes and the stream has not run dry.
bool record_body_holds(std::int64_t bytes);
// True when a body read of the current record found too few bytes; begin_record_body,
// which the reader calls as it starts each record, clears the mark.
bool record_cut_short();
void begin_record_body();

// Decodes one run-length-coded bitmap row of the current record into row (row_bytes
// long), bounded by the body; returns the record bytes it took (added to consumed), or 0
// without reading when the body is used up. Bytes of a run beyond the row are read and
// counted but not stored.
int read_rle_row(std::uint8_t* row, int row_bytes);

// Writers into the reread buffer, for the record converters. What they write becomes
// readable at commit_reread_records. 16-bit values outside their field saturate instead
// of wrapping.
void write_record_byte(int b);
// Writes the low 16 bits of values from -32768 to 65535 (so both s16 and u16 fields can
// be written); larger values give 0xFFFF, smaller ones 0x8000.
void write_record_u16(std::int64_t v);
// Values above 0xFFFFFF give 0xFFFFFF, negative ones 0.
void write_record_u24(std::int64_t v);
// The code as a u16 and the length in its shortest form.
void write_record_header(int code, std::uint32_t length);
std::array<std::uint8_t, 8> real_to_bytes(double x);
// Points and scalars in the picture's number_format, from the fields real_output says
// the client works with:
//   real_64:    real_output 1 writes the reals; 0 first sets the reals to the integers.
//   integer_16: real_output 1 first sets the integers to the reals truncated toward zero;
//               then the integers are written, points saturated to -32768..32767 and
//               scalars to 0..65535.
void write_record_scalar(GraphicsPoint& point); // the x component
void write_record_point(GraphicsPoint& point);  // x, then y
// Makes everything written since the last commit readable, in front of any records still
// waiting in the buffer: the output of a record is read before older queued records and
// before the next input record.
void commit_reread_records();

// The closed-path converter's point store (first in, first out).
void create_path_point_buffer();
void delete_path_point_buffer();
void put_path_byte(int b);
void put_path_u16(std::uint32_t v);
int get_path_byte(); // -1 when the store is empty
std::uint32_t get_path_u16();
std::array<std::uint8_t, 8> get_path_8_bytes();
// Stores the point as write_record_point would write it, and takes it back:
// real_64 into the reals and their truncations into the integers; integer_16 as signed
// values into the integers and, when real_output is 1, into the reals too.
void put_path_point(GraphicsPoint& point);
void get_path_point(GraphicsPoint& point);
