// The graphics filter's buffered input and output files and its error exit.
//
// The input is read in large blocks and handed out one byte at a time to the graphics
// reader, counted for progress; the output goes through the output sink, written by the
// PDF graphics writer, which asks for positions and goes back to patch lengths.
#pragma once

#include <cstdint>

#include "runtime/output_sink.h"

// Opens the input (a failure ends the conversion with 1) and restarts the byte count.
int open_input_file(const char* name);
// Creates the output (a failure ends the conversion with 1; no memory for the copy of its
// name with 8, and the created file is deleted by the name given).
int open_output_file(const char* name);
// The next input byte (0 to 255), or -1 at the end of the input (a failed read counts as
// the end).
int get_input_byte();
// Up to count next input bytes into out, counted as get_input_byte counts them; fewer
// only at the end of the input. Returns how many.
int get_input_bytes(std::uint8_t* out, int count);
void put_output_byte(int byte);
// Writes the output buffer; a failed write ends the conversion with 4, a write that puts
// down nothing or only part of the buffer with 10. Returns 0.
int flush_output_buffer();
// The sink over the output file, for writers that put runs of bytes; fetch it once per
// call, not per byte.
OutputSink& gfx_output_sink();
// The offset of the next byte read from the input or written to the output; any other
// handle ends the conversion with 17.
std::int64_t tell_file(int handle);
// Moves the output (after a flush; a failed seek ends the conversion with 4) or the input
// (the buffer is dropped; a failed seek ends it with 2) to the offset from the start.
// Any other handle: -1.
std::int64_t seek_file(int handle, std::int64_t offset);
// The normal end: closes the input, flushes and closes the output, deletes the work file.
void close_files();
// The graphics filter's error exit: closes the input, deletes the work file, closes and
// deletes the output (what is still buffered is not written), then ends the conversion
// with the code. Never returns.
[[noreturn]] void fail_conversion(int code);
// The 3-D model converter makes its temporary file the input: it closes the old input
// (close_input_file), opens the new one with open_input_file and then names it here, so
// that close_files and fail_conversion delete it.
void close_input_file();
void set_work_file_name(const char* name);
// The name the output was opened with ("" when none is open).
const char* gfx_output_name();
// The handles of the two files (-1 when closed).
int gfx_input_handle();
int gfx_output_handle();
