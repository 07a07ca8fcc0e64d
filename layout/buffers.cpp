// Engine buffers: a table of virtual streams read as queues, with look-ahead ("prescan")
// that records what is read and later puts all of it back in front.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "layout/layout.h"
#include "runtime/runtime.h"
#include "shell/krv.h"
#include "shell/shell.h"

namespace {

// Keeps a fixed table of slots, each with one stream and, while its prescan is on, a second stream
// that collects the bytes read from the first. A buffer number is the slot's index; stream == -1
// marks a free slot and prescan == -1 one that is not recording. Turning a prescan off puts the
// collected bytes back in reverse, so the queue reads as before. While a slot records, puts,
// ungets and unputs are refused, since they would change the queue beneath the record. Number -1
// means the input in the prescan calls and stream_put in vantrel_write_int.
BufferState& buffers() {
    return layout_state().buffers;
}

// Null covers both a number outside the table and a free slot, so callers need one test. The range
// is checked first because a negative number cast to size_t would index far past the table.
BufferSlot* open_slot(int buffer) {
    if (buffer < 0 || buffer >= kBufferSlots) {
        return nullptr;
    }
    BufferSlot& slot = buffers().table[static_cast<std::size_t>(buffer)];
    return slot.stream == -1 ? nullptr : &slot;
}

// A stream the engine cannot do without: when none can be had the conversion ends, with
// 3 when the stream table is full and with 8 when memory ran out.
int create_stream(std::int32_t size) {
    const int stream = vstream_create(size);
    if (stream == -1) {
        exit_conversion(vstream_table_full() ? RC_WORK_FILE : RC_NO_MEMORY);
    }
    return stream;
}

void record_input_byte(int byte) {
    if (byte >= 0) {
        vstream_push(byte, buffers().input_prescan);
    }
}

void ignore_byte(int) {}

// Bytes moved at once between buffers.
constexpr std::int32_t kMoveChunk = 4096;

} // namespace

void vantrel_init_buffers() {
    BufferState& b = buffers();
    b = BufferState{};
    b.input_prescan = create_stream(kPrescanSize);
}

int vantrel_bufopen(std::int32_t size) {
    BufferState& b = buffers();
    for (std::size_t i = 0; i < b.table.size(); ++i) {
        if (b.table[i].stream == -1) {
            b.table[i].stream = create_stream(size);
            b.table[i].prescan = -1;
            return static_cast<int>(i);
        }
    }
    return -1;
}

int vantrel_bufclose(int buffer) {
    BufferSlot* slot = open_slot(buffer);
    if (slot == nullptr) {
        return -1;
    }
    // Turning the prescan off also deletes its stream, which would stay behind if only the slot's
    // own stream were deleted.
    if (slot->prescan != -1) {
        const int status = vantrel_prescan_off(buffer);
        if (status != 0) {
            return status;
        }
    }
    vstream_delete(slot->stream);
    slot->stream = -1;
    return 0;
}

int vantrel_standard_buffer(int buffer) {
    const BufferSlot* slot = open_slot(buffer);
    return slot == nullptr ? -1 : slot->stream;
}

int vantrel_bufget(int buffer) {
    const BufferSlot* slot = open_slot(buffer);
    if (slot == nullptr) {
        return -1;
    }
    const int byte = vstream_read(slot->stream);
    if (byte != -1 && slot->prescan != -1) {
        vstream_push(byte, slot->prescan);
    }
    return byte;
}

int vantrel_bufput(int byte, int buffer) {
    const BufferSlot* slot = open_slot(buffer);
    if (slot == nullptr || slot->prescan != -1) {
        return -1;
    }
    // The mask keeps a stored byte within 0 to 255: -1 goes in as 255 and cannot be read back as
    // the end marker.
    vstream_push(byte & 0xFF, slot->stream);
    return 0;
}

int vantrel_bufput_bytes(int buffer, const unsigned char* bytes, std::int32_t count) {
    const BufferSlot* slot = open_slot(buffer);
    if (slot == nullptr || slot->prescan != -1) {
        return -1;
    }
    vstream_push_bytes(slot->stream, bytes, count);
    return 0;
}

std::int32_t vantrel_bufget_bytes(int buffer, unsigned char* bytes, std::int32_t count) {
    const BufferSlot* slot = open_slot(buffer);
    if (slot == nullptr) {
        return 0;
    }
    const std::int32_t got = vstream_read_bytes(slot->stream, bytes, count);
    if (slot->prescan != -1) {
        vstream_push_bytes(slot->prescan, bytes, got);
    }
    return got;
}

void take_buffer_bytes(int buffer, std::vector<unsigned char>& bytes) {
    std::size_t used = bytes.size();
    for (;;) {
        // With 10 bytes held, the first pass asks for 10 and gets them, the second asks for 1 and
        // gets 0, which ends the loop. Asking for at least 1 is what makes an empty or closed
        // buffer give a short read.
        const std::int32_t want = std::max<std::int32_t>(vantrel_buffer_size(buffer), 1);
        bytes.resize(used + static_cast<std::size_t>(want));
        const std::int32_t got = vantrel_bufget_bytes(buffer, bytes.data() + used, want);
        used += static_cast<std::size_t>(got);
        if (got < want) {
            break;
        }
    }
    bytes.resize(used);
}

int vantrel_bufunget(int byte, int buffer) {
    const BufferSlot* slot = open_slot(buffer);
    // A recorded byte comes back when the prescan ends; ungetting it as well would put it in
    // twice.
    if (slot == nullptr || slot->prescan != -1) {
        return -1;
    }
    vstream_unread(byte & 0xFF, slot->stream);
    return 0;
}

int vantrel_bufunput(int buffer) {
    const BufferSlot* slot = open_slot(buffer);
    if (slot == nullptr || slot->prescan != -1) {
        return -1;
    }
    return vstream_pop(slot->stream);
}

std::int32_t vantrel_buffer_size(int buffer) {
    const BufferSlot* slot = open_slot(buffer);
    if (slot == nullptr) {
        return -1;
    }
    return vstream_size_total(slot->stream);
}

int vantrel_prescan_on(int buffer, std::int32_t size) {
    BufferState& b = buffers();
    if (buffer == -1) {
        if (b.input_prescan == -1) {
            b.input_prescan = vstream_create(size);
            if (b.input_prescan == -1) {
                return -1;
            }
        } else if (b.input_prescan_on || vstream_size_total(b.input_prescan) > 0) {
            // Leftover bytes would be put back into the input as if this look-ahead had read them,
            // so the stream must be empty to serve again.
            return -1;
        }
        b.input_prescan_on = true;
        stream_set_taps(record_input_byte, ignore_byte);
        return 0;
    }
    BufferSlot* slot = open_slot(buffer);
    if (slot == nullptr || slot->prescan != -1) {
        return -1;
    }
    slot->prescan = create_stream(size);
    return 0;
}

int vantrel_prescan_off(int buffer) {
    BufferState& b = buffers();
    if (buffer == -1) {
        if (!b.input_prescan_on) {
            return -1;
        }
        // Taps off first: the bytes pushed back are not recorded again.
        stream_clear_taps();
        b.input_prescan_on = false;
        // Last in, first out: after reading A, B, C the pops give C, B, A, and A ends up in front
        // again. The emptied stream is kept for the next input prescan.
        for (int byte = vstream_pop(b.input_prescan); byte != -1;
             byte = vstream_pop(b.input_prescan)) {
            stream_unget(byte);
        }
        return 0;
    }
    BufferSlot* slot = open_slot(buffer);
    if (slot == nullptr || slot->prescan == -1) {
        return -1;
    }
    for (int byte = vstream_pop(slot->prescan); byte != -1; byte = vstream_pop(slot->prescan)) {
        vstream_unread(byte, slot->stream);
    }
    vstream_delete(slot->prescan);
    slot->prescan = -1;
    return 0;
}

int vantrel_write_int(int buffer, std::int32_t value, int n) {
    if (n < 1 || n > 4) {
        return -1;
    }
    // Unsigned shifts make the bytes of a negative value well defined: -2 with n 2 goes out as FF
    // FE, which vantrel_read_int turns back into -2 through its 16-bit cast.
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = n - 1; i >= 0; --i) {
        const int byte = static_cast<int>((bits >> (8 * i)) & 0xFF);
        if (buffer == -1) {
            stream_put(byte);
        } else if (vantrel_bufput(byte, buffer) != 0) {
            return -1;
        }
    }
    return 0;
}

// Reads two bytes, high first. An empty buffer gives 0, the same as a stored zero, and a lone byte
// is returned as it is, 0 to 255, without sign.
int vantrel_read_int(int buffer) {
    const int high = vantrel_bufget(buffer);
    if (high == -1) {
        return 0;
    }
    const int low = vantrel_bufget(buffer);
    if (low == -1) {
        return high;
    }
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((high << 8) | low));
}

void empty_buffer(int buffer) {
    unsigned char chunk[kMoveChunk];
    while (vantrel_bufget_bytes(buffer, chunk, kMoveChunk) == kMoveChunk) {
    }
}

int move_buffer_bytes(int source, int target) {
    if (vantrel_bufput_bytes(target, nullptr, 0) != 0) {
        // Nothing can be written: the first byte is taken and lost, as a put would lose it.
        return vantrel_bufget(source) == -1 ? status_ok : status_write_failed;
    }
    unsigned char chunk[kMoveChunk];
    for (;;) {
        const std::int32_t got = vantrel_bufget_bytes(source, chunk, kMoveChunk);
        vantrel_bufput_bytes(target, chunk, got);
        // 10000 bytes move as 4096, 4096 and 1808; exactly 4096 need one more read, which gives 0.
        if (got < kMoveChunk) {
            return status_ok;
        }
    }
}
