// The filter stream: buffered byte input with push-back and buffered output over one
// input and one output handle of the file layer.
#include <algorithm>
#include <cstdint>

#include "runtime/runtime.h"
#include "runtime/runtime_state.h"
#include "shell/shell.h"

namespace {

constexpr std::int32_t kUngetCapacity = 1024;
constexpr std::int32_t kSpillStreamSize = 2048;
// Reads past the end raise the end count by 2 from 1; above this the read warns (code 5),
// so the 25th read past the end is the first to warn.
constexpr std::int32_t kEndCountWarn = 50;

// The pointers are nulled so that a repeated call does nothing and stream_put and stream_unget see
// that no buffer exists.
void free_buffers(StreamState& s) {
    mem_free(s.input);
    mem_free(s.output[0]);
    mem_free(s.output[1]);
    mem_free(s.unget);
    s.input = nullptr;
    s.output[0] = nullptr;
    s.output[1] = nullptr;
    s.unget = nullptr;
}

// Loads the next bytes of the input; 0 means the input has ended.
std::int32_t load_input(StreamState& s) {
    const int got = file_read(s.input_handle, s.input, s.buffer_size);
    s.read_position = 0;
    // A failed read leaves the buffer empty, but the negative result is still returned so that
    // callers can tell an error from the end.
    s.input_end = got > 0 ? got : 0;
    return got;
}

// The buffer's last byte was taken: the next bytes come in now, so that the end of the
// input is known before the next read.
void refill_when_used_up(StreamState& s) {
    // Keeps the rule that after a byte is taken, either an unread byte is buffered or end_count is
    // at least 1.
    if (s.read_position != s.input_end) {
        return;
    }
    const std::int32_t got = load_input(s);
    if (got < 0) {
        abort_with_error(RC_READ_ERROR);
    }
    if (got <= 0) {
        s.end_count = 1;
    }
}

} // namespace

int stream_open(int input_handle, int output_handle, std::int32_t size) {
    StreamState& s = stream_state();
    // A cap of -1 means no limit.
    if (s.input_buffer_cap != -1 && size > s.input_buffer_cap) {
        size = s.input_buffer_cap;
    }
    const bool has_input = input_handle != -1;
    const bool has_output = output_handle != -1;
    // When memory is short, all buffers are retried a quarter smaller: a size of 4096 tries 4096,
    // 3072, 2048 and 1024, then gives up at 0. The minimum step of 1 keeps sizes below 4 from
    // looping forever.
    const std::int32_t shrink = std::max<std::int32_t>(size / 4, 1);
    std::int32_t n = size;
    for (;;) {
        if (n <= 0) {
            return RC_NO_MEMORY;
        }
        const std::size_t bytes = static_cast<std::size_t>(n);
        s.input = has_input ? static_cast<unsigned char*>(mem_alloc(bytes)) : nullptr;
        s.output[0] = has_output ? static_cast<unsigned char*>(mem_alloc(bytes)) : nullptr;
        s.output[1] = has_output ? static_cast<unsigned char*>(mem_alloc(bytes)) : nullptr;
        if ((!has_input || s.input != nullptr) &&
            (!has_output || (s.output[0] != nullptr && s.output[1] != nullptr))) {
            break;
        }
        // Gives back whichever buffers of this attempt did succeed before the smaller try.
        free_buffers(s);
        n -= shrink;
    }
    // Based on the requested size, not on the possibly reduced n.
    s.unget_capacity = std::min(size, kUngetCapacity);
    s.unget = static_cast<unsigned char*>(mem_alloc(static_cast<std::size_t>(s.unget_capacity)));
    if (s.unget == nullptr) {
        free_buffers(s);
        return RC_NO_MEMORY;
    }
    s.input_handle = input_handle;
    s.output_handle = output_handle;
    s.buffer_size = n;
    s.read_position = 0;
    s.input_end = 0;
    s.end_count = 0;
    if (has_input) {
        if (load_input(s) < 0) {
            free_buffers(s);
            return RC_READ_ERROR;
        }
        if (s.input_end == 0) {
            // An empty input: the very first read is already one past the end.
            s.end_count = 1;
        }
    }
    s.current_output = 0;
    s.write_position = 0;
    s.held[0] = false;
    s.held[1] = false;
    s.unget_count = 0;
    s.spill_stream = -1;
    return 0;
}

// Serves pushed-back bytes first, newest first, and only then the input buffer. Pushed-back bytes
// are not counted for progress again, but they do pass through the get tap; a read past the end
// returns -1 without reaching it.
int stream_get() {
    StreamState& s = stream_state();
    int byte;
    if (s.unget_count > 0) {
        byte = -1;
        // A count above the capacity only marks that the spill stream is in use. Its bytes are
        // newer than those in the array, so they go first; once it is empty it is deleted and the
        // count drops back to a full array.
        if (s.unget_count > s.unget_capacity) {
            byte = vstream_pop(s.spill_stream);
            if (byte == -1) {
                vstream_delete(s.spill_stream);
                s.spill_stream = -1;
                s.unget_count = s.unget_capacity;
            }
        }
        if (byte == -1) {
            byte = s.unget[--s.unget_count];
        }
    } else {
        progress_count_byte();
        if (s.end_count > 0 || s.read_position >= s.input_end) {
            if (s.end_count <= kEndCountWarn) {
                s.end_count += 2;
            }
            if (s.end_count > kEndCountWarn) {
                abort_with_error(RC_INPUT_ENDED);
            }
            return -1;
        }
        byte = s.input[s.read_position++];
        refill_when_used_up(s);
    }
    if (s.taps_on && s.get_tap != nullptr) {
        s.get_tap(byte);
    }
    return byte;
}

// Lets a caller read a run of bytes in place. An empty span does not always mean the end of the
// input: pushed-back bytes or an active get tap also give one, since a direct read would bypass
// them, so the caller has to go on with stream_get.
std::span<const unsigned char> stream_peek_buffered() {
    const StreamState& s = stream_state();
    if (s.unget_count > 0 || s.end_count > 0 || (s.taps_on && s.get_tap != nullptr) ||
        s.read_position >= s.input_end) {
        return {};
    }
    return {s.input + s.read_position, static_cast<std::size_t>(s.input_end - s.read_position)};
}

// The count must not exceed the length of the last peeked span, because the refill triggers only
// on an exact match with input_end. Using up the buffer overwrites it, so that span must not be
// used afterwards.
void stream_skip_buffered(std::size_t count) {
    StreamState& s = stream_state();
    // At the end of the input both positions are 0, so going on would read again and set end_count
    // back to 1.
    if (count == 0) {
        return;
    }
    progress_count_bytes(static_cast<std::uint32_t>(count));
    s.read_position += static_cast<std::int32_t>(count);
    refill_when_used_up(s);
}

void stream_unget(int byte) {
    StreamState& s = stream_state();
    if (s.taps_on && s.unget_tap != nullptr) {
        s.unget_tap(byte);
    }
    if (s.unget == nullptr) {
        return;
    }
    if (s.unget_count < s.unget_capacity) {
        s.unget[s.unget_count++] = static_cast<unsigned char>(byte);
        return;
    }
    // The array is full: with a capacity of 1024, the 1025th byte creates the spill stream and the
    // count stays at 1025 however many more follow.
    if (s.unget_count == s.unget_capacity) {
        s.spill_stream = vstream_create(kSpillStreamSize);
        if (s.spill_stream == -1) {
            abort_with_error(RC_NO_MEMORY);
        }
        s.unget_count = s.unget_capacity + 1;
    }
    vstream_push(byte, s.spill_stream);
}

// Fills two buffers in turn. A full buffer is held in memory and written only when the other one
// fills too: with 1024-byte buffers, byte 2048 causes the first write, of bytes 1 to 1024.
void stream_put(int byte) {
    StreamState& s = stream_state();
    unsigned char* buffer = s.output[s.current_output];
    if (buffer == nullptr) {
        return;
    }
    buffer[s.write_position++] = static_cast<unsigned char>(byte);
    if (s.write_position < s.buffer_size) {
        return;
    }
    const int other = 1 - s.current_output;
    // The held buffer is the older one, so writing it first keeps the file in order and frees it
    // for the next bytes.
    if (s.held[other]) {
        stream_write_checked(s.output_handle, s.output[other], s.buffer_size);
        s.held[other] = false;
    }
    s.held[s.current_output] = true;
    s.current_output = other;
    s.write_position = 0;
}

void stream_close() {
    StreamState& s = stream_state();
    if (s.output_handle != -1 && s.output[0] != nullptr) {
        const int other = 1 - s.current_output;
        if (s.held[other]) {
            // The flag, and the write position below, are reset before their writes so that an
            // error exit that closes the stream again cannot write the same bytes twice.
            s.held[other] = false;
            stream_write_checked(s.output_handle, s.output[other], s.buffer_size);
        }
        if (s.write_position > 0) {
            const std::int32_t used = s.write_position;
            s.write_position = 0;
            stream_write_checked(s.output_handle, s.output[s.current_output], used);
        }
    }
    free_buffers(s);
    s.unget_count = 0;
    s.read_position = 0;
    s.input_end = 0;
    // The filter main closes the files; an error exit after this must not close them again.
    s.input_handle = -1;
    s.output_handle = -1;
}

// Returns only when the whole count was written; a negative result and a short write end with
// different codes.
std::int32_t stream_write_checked(int handle, const unsigned char* bytes, std::int32_t count) {
    const int written = file_write(handle, bytes, count);
    if (written < 0) {
        abort_with_error(RC_WRITE_ERROR);
    }
    if (written != count) {
        // Nothing, or only part, reached the file.
        abort_with_error(RC_DISK_FULL);
    }
    return written;
}

void stream_set_taps(StreamTap get_tap, StreamTap unget_tap) {
    StreamState& s = stream_state();
    s.get_tap = get_tap;
    s.unget_tap = unget_tap;
    // One switch serves both taps; either pointer may be null, which leaves that direction
    // untapped.
    s.taps_on = true;
}

void stream_clear_taps() {
    stream_state().taps_on = false;
}

void set_input_buffer_cap(std::int32_t size) {
    // Takes effect at the next stream_open; buffers already allocated keep their size.
    stream_state().input_buffer_cap = size;
}
