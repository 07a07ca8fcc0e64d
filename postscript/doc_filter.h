// What both document filters (PostScript and PDF) share: the filter main's files and run,
// and the token writers of their page writers.
//
// A target is -1 for the output file or the slot of a virtual stream (a page buffer).
// Every writer returns 0 (a failed write ends the conversion through the error exit with
// the output deleted, so no writer ever sees one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "postscript/doc_filter_state.h"

// ---------------------------------------------------------------------------------------
// The filter main's run.

using DocumentRun = int (*)();
// Starts progress (output deletion mode 2) over the intermediate file, creates the output
// (code 1 when it cannot be), opens the intermediate (3), sets up the filter stream over
// both with 4096-byte buffers (8), calls run, and closes everything again; the
// intermediate is deleted unless option DT keeps it. Returns the run's result. Any exit
// that ends the conversion inside the run closes and deletes the output first, so that no
// partial document survives a failure.
int run_document_filter(const char* output_name, DocumentRun run);
// The output file's sink while the run lasts (target -1), for a writer that writes the
// file in one pass of its own.
OutputSink& document_output_sink();
// Runs the reader and the engine over the whole input (the device must be set up): 0, or
// the negative status of the reader or the engine.
int process_document();
// Closes the output and the intermediate file.
void driver_close_files();
// Ends the conversion through the shell's error exit.
[[noreturn]] void driver_fatal_error(int code);

// ---------------------------------------------------------------------------------------
// Token writers.

// The sink a target's bytes go through (the page's sink moves to the target), for a writer
// that formats a whole line in place.
OutputSink& driver_sink(int target);
int ps_put_byte(int byte, int target);
// The next byte of the target, -1 at its end: the filter stream's input for -1, else the
// virtual stream (what was written to it before is read back).
int driver_get_byte(int target);
int driver_put_space(int target);
int driver_put_crlf(int target);
int driver_put_int(int target, std::int64_t value);
// The real with exactly three decimals, truncated ("12.250", "-1.500"); a value that is
// not finite writes 0.000.
int ps_put_fixed(int target, double value);
// Each text of a list ended by a null entry, each followed by CR LF.
int ps_put_lines(int target, const char* const* list);
int ps_open_bracket(int target);
int ps_close_bracket(int target);
// "[ ", " dash dash " when dash is not 0, " ] 0 setdash" and "width setlinewidth", each
// line ended by CR LF.
int ps_set_dash(int target, int width, int dash);
// A string literal: "(", ")", backslash, backspace, line feed, form feed and carriage
// return as octal escapes, 32 to 126 as they are, and every other byte as the octal escape
// of its ISO 8859-1 character (a blank when code page 850 has none) for Latin text, or of
// the byte itself for the fonts that take their own encodings.
int ps_put_string(int target, const unsigned char* text, std::size_t length, bool latin);
int ps_put_string(OutputSink& sink, const unsigned char* text, std::size_t length, bool latin);
// The value's three lowest octal digits, with leading zeros.
void octal_digits(int value, char out[3]);
int driver_put_name(int target, std::string_view name);
int driver_put_token(int target, std::string_view token);
std::int64_t absolute_value(std::int64_t value);
// Writes out what waits for the target's virtual stream and stops writing to it.
void doc_end_target(int target);
