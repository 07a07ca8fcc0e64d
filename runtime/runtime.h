// The runtime library every filter uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Tracked heap (all blocks of a conversion are freed together) and ASCII text helpers.
void* mem_alloc(std::size_t size);
void mem_free(void* address);
void mem_free_all();
unsigned char to_upper_ascii(unsigned char byte);
int starts_with_nocase(const char* text, const char* prefix);
const char* find_text_nocase(const char* text, const char* pattern);

// Option parser. parse_arguments takes argc - 2 and &argv[2]; slot 1 (the output name)
// sits just before the options.
int parse_arguments(int count, char** options);
unsigned parse_option(const char* text);
unsigned read_options_file(const char* name);
// Copies up to the first NUL, CR or LF into line; returns the position after the line ends.
const char* next_line(const char* text, std::string& line);

// Progress in steps of 2 percent, driven by the bytes the input readers hand out.
void progress_init(std::uint32_t input_size, unsigned flag, int output_deletion_mode);
void progress_start();
void progress_tick();
void progress_step();
void progress_done();
void progress_finish();
void report_progress();
// For input readers: one byte handed out (a tick at every bytes-per-step bytes), and a
// restart of that count when an input is opened.
void progress_count_byte();
// count bytes at once, with the ticks count calls of progress_count_byte would give.
void progress_count_bytes(std::uint32_t count);
void progress_reset_byte_count();

// Temporary names: creates an empty work file "QZnnnnnn.TMP" beside path (registered as
// a temporary file) and puts its name into name. Ends the conversion with 3 when none
// can be created.
int make_temp_file_name(const char* path, std::string& name);
// The counter seed a time stamp (get_time_stamp_bytes) gives: hour, minute, second.
std::uint32_t temp_name_seed(const unsigned char stamp[8]);

// Virtual streams: spillable byte streams named by their slot; -1 is no stream.
int vstream_create(std::int32_t size);
int vstream_alloc(std::int32_t size);
void vstream_push(int byte, int slot);
int vstream_pop(int slot);
int vstream_read(int slot);
void vstream_unread(int byte, int slot);
// As count single pushes, or as reads until count bytes or the end (the bytes read).
void vstream_push_bytes(int slot, const unsigned char* bytes, std::int32_t count);
std::int32_t vstream_read_bytes(int slot, unsigned char* bytes, std::int32_t count);
std::int32_t vstream_size(int slot);
// The size with the bytes pushed back in front (vstream_unread) counted too.
std::int32_t vstream_size_total(int slot);
// Every slot of the stream table is taken.
bool vstream_table_full();
void vstream_delete(int slot);
// Deletes every stream and its page file (the error exits call it).
void vstream_delete_all();

// Filter stream: the buffered byte stream over one input and one output handle.
using StreamTap = void (*)(int byte);
int stream_open(int input_handle, int output_handle, std::int32_t size);
int stream_get();
void stream_unget(int byte);
// The bytes the next gets would take straight from the input buffer: empty while bytes are
// pushed back, a tap is on or the buffer is used up. Valid until the next stream call.
std::span<const unsigned char> stream_peek_buffered();
// Takes the first count bytes of stream_peek_buffered() as count gets would.
void stream_skip_buffered(std::size_t count);
void stream_put(int byte);
void stream_close();
std::int32_t stream_write_checked(int handle, const unsigned char* bytes, std::int32_t count);
void stream_set_taps(StreamTap get_tap, StreamTap unget_tap);
void stream_clear_taps();
void set_input_buffer_cap(std::int32_t size);

// The graphics filter's input and output files and its error exit.
#include "runtime/gfx_files.h"
