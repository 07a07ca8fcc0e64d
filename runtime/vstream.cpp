// Virtual streams: byte streams of any length that live in memory while they are small
// and page the upper half of their data area out to a work file of their own when full.
// Used as a stack (push, pop) or as a queue (push, read, unread in front).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/runtime_state.h"
#include "shell/shell.h"

namespace {

constexpr std::int32_t kAllocStep = 128;
// A stream needs a half of at least one byte to page anything out.
constexpr std::int32_t kMinDataSize = 2;
constexpr std::int32_t kFrontMin = 128;
constexpr std::int32_t kFrontMax = 2048;

VStreamState& state() {
    return vstream_state();
}

VirtualStream* stream_at(int slot) {
    VStreamState& vs = state();
    if (slot < 0 || static_cast<std::size_t>(slot) >= vs.table.size()) {
        return nullptr;
    }
    return vs.table[static_cast<std::size_t>(slot)].stream;
}

// Closes the open page file; what the window holds of it is dropped with it.
void close_open_page_file() {
    VStreamState& vs = state();
    if (vs.open_handle != -1) {
        file_close(vs.open_handle);
        VirtualStream* owner = stream_at(vs.open_owner);
        if (owner != nullptr) {
            owner->page_file_handle = -1;
        }
    }
    vs.open_handle = -1;
    vs.open_position = 0;
    vs.open_owner = -1;
    vs.window_count = 0;
    vs.window_dirty_from = -1;
}

// Opens the owner's page file, made first when the owner has none yet: a stream whose
// pages never leave the window never gets one.
void open_page_file(VStreamState& vs) {
    VStreamSlot& entry = vs.table[static_cast<std::size_t>(vs.open_owner)];
    if (entry.page_file_name.empty()) {
        make_temp_file_name(option_record().intermediate_name.c_str(), entry.page_file_name);
    }
    // A name just made was created empty: opened as it is, not truncated again.
    const int handle = file_open(entry.page_file_name.c_str(), 3, 3);
    if (handle == -1) {
        abort_with_error(RC_WORK_FILE);
    }
    vs.open_handle = handle;
    vs.open_position = 0;
    entry.stream->page_file_handle = handle;
}

void seek_open_page_file(VStreamState& vs, std::int64_t offset) {
    if (vs.open_handle == -1) {
        open_page_file(vs);
    }
    if (vs.open_position != offset) {
        if (file_seek(vs.open_handle, offset, 0) != offset) {
            abort_with_error(RC_WRITE_ERROR);
        }
        vs.open_position = offset;
    }
}

void write_open_page_file(VStreamState& vs, std::int64_t offset, const unsigned char* bytes,
                          std::int32_t count) {
    seek_open_page_file(vs, offset);
    const int written = file_write(vs.open_handle, bytes, count);
    if (written < 0) {
        abort_with_error(RC_WRITE_ERROR);
    }
    if (written != count) {
        // A short page would hand stale bytes back later.
        abort_with_error(RC_DISK_FULL);
    }
    vs.open_position += written;
}

// Reads count bytes at offset, of which at least needed must be there: fewer is a
// truncated or unreadable page file, and what is in memory is never taken for its bytes.
std::int32_t read_open_page_file(VStreamState& vs, std::int64_t offset, unsigned char* bytes,
                                 std::int32_t count, std::int32_t needed) {
    seek_open_page_file(vs, offset);
    const int got = file_read(vs.open_handle, bytes, count);
    if (got < needed) {
        abort_with_error(RC_WORK_FILE);
    }
    vs.open_position += got;
    return got;
}

// Gives the open page file what the window gathered for it, and empties the window.
void empty_window(VStreamState& vs) {
    const std::int32_t from = vs.window_dirty_from;
    const std::int32_t count = vs.window_count;
    vs.window_dirty_from = -1;
    vs.window_count = 0;
    if (from >= 0) {
        write_open_page_file(vs, vs.window_offset + from, vs.window.data() + from, count - from);
    }
}

// Whether pages of this size go through the window (made when first needed).
bool window_takes(VStreamState& vs, std::int32_t half) {
    if (half > vs.window_size) {
        return false;
    }
    if (vs.window.size() < static_cast<std::size_t>(vs.window_size)) {
        vs.window.resize(static_cast<std::size_t>(vs.window_size));
    }
    return true;
}

// The open page file changes hands: its owner's pages reach it first.
void hand_over_page_file() {
    VStreamState& vs = state();
    if (vs.open_owner != -1) {
        empty_window(vs);
    }
    close_open_page_file();
}

// The stream's page file is no longer needed: close it when open, delete it.
void drop_page_file(int slot) {
    VStreamState& vs = state();
    if (vs.open_owner == slot) {
        close_open_page_file();
    }
    VStreamSlot& entry = vs.table[static_cast<std::size_t>(slot)];
    if (!entry.page_file_name.empty()) {
        file_delete(entry.page_file_name.c_str());
        entry.page_file_name.clear();
    }
    entry.stream->page_file_handle = -1;
}

// Makes the stream the owner of the open page file (opened when it is first used).
void claim_page_file(int slot) {
    VStreamState& vs = state();
    if (vs.open_owner != slot) {
        hand_over_page_file();
        vs.open_owner = slot;
    }
}

std::int64_t page_offset(const VirtualStream* s, std::int32_t page) {
    return std::int64_t{s->half} * page;
}

// Writes the upper half of the data area as page number pages_written.
void write_page(int slot) {
    VStreamState& vs = state();
    VirtualStream* s = vs.table[static_cast<std::size_t>(slot)].stream;
    claim_page_file(slot);
    const std::int64_t offset = page_offset(s, s->pages_written);
    const unsigned char* page = s->data + s->half;
    if (!window_takes(vs, s->half)) {
        empty_window(vs);
        write_open_page_file(vs, offset, page, s->half);
        return;
    }
    // A page joins the window where it meets or overlaps what the window holds, read or
    // written; anywhere else the window starts again from it.
    if (vs.window_count == 0 || offset < vs.window_offset ||
        offset > vs.window_offset + vs.window_count ||
        offset + s->half > vs.window_offset + vs.window_size) {
        empty_window(vs);
        vs.window_offset = offset;
    }
    const auto at = static_cast<std::int32_t>(offset - vs.window_offset);
    std::memcpy(vs.window.data() + at, page, static_cast<std::size_t>(s->half));
    vs.window_count = std::max(vs.window_count, at + s->half);
    if (vs.window_dirty_from < 0 || at < vs.window_dirty_from) {
        vs.window_dirty_from = at;
    }
}

// Reads page number page into the data area at index at. A queue reads its pages
// forwards, a stack backwards; the window takes what the next reads will want.
void read_page(int slot, std::int32_t page, std::int32_t at, bool forwards) {
    VStreamState& vs = state();
    VirtualStream* s = vs.table[static_cast<std::size_t>(slot)].stream;
    claim_page_file(slot);
    const std::int64_t offset = page_offset(s, page);
    if (vs.window_count > 0 && offset >= vs.window_offset &&
        offset + s->half <= vs.window_offset + vs.window_count) {
        std::memcpy(s->data + at, vs.window.data() + (offset - vs.window_offset),
                    static_cast<std::size_t>(s->half));
        return;
    }
    empty_window(vs);
    if (!window_takes(vs, s->half)) {
        read_open_page_file(vs, offset, s->data + at, s->half, s->half);
        return;
    }
    const std::int64_t start =
        forwards ? offset : std::max<std::int64_t>(0, offset + s->half - vs.window_size);
    // Forwards the file may end before the window does; backwards every byte must be there.
    const auto want =
        static_cast<std::int32_t>(forwards ? vs.window_size : offset + s->half - start);
    vs.window_count =
        read_open_page_file(vs, start, vs.window.data(), want, forwards ? s->half : want);
    vs.window_offset = start;
    std::memcpy(s->data + at, vs.window.data() + (offset - start),
                static_cast<std::size_t>(s->half));
}

} // namespace

int vstream_alloc(std::int32_t size) {
    VStreamState& vs = state();
    const int limit = kBuildProfile.max_virtual_streams;
    if (size <= 0 || vs.count >= limit) {
        return -1;
    }
    if (vs.table.size() < static_cast<std::size_t>(limit)) {
        vs.table.resize(static_cast<std::size_t>(limit));
    }
    std::size_t slot = 0;
    while (slot < vs.table.size() && vs.table[slot].stream != nullptr) {
        ++slot;
    }
    if (slot == vs.table.size()) {
        return -1;
    }
    std::int32_t obtained = std::max(size, kMinDataSize);
    const HostingModel* model = kBuildProfile.hosting;
    if (model && model->virtual_stream_size) {
        obtained = model->virtual_stream_size(size);
        if (obtained < kMinDataSize) {
            return -1;
        }
    }
    void* block = nullptr;
    while (obtained >= kMinDataSize) {
        block = mem_alloc(sizeof(VirtualStream) + static_cast<std::size_t>(obtained));
        if (block != nullptr) {
            break;
        }
        obtained -= kAllocStep;
    }
    if (block == nullptr) {
        return -1;
    }
    VirtualStream* s = new (block) VirtualStream{};
    s->data = reinterpret_cast<unsigned char*>(s + 1);
    s->half = obtained / 2;
    s->capacity = 2 * s->half;
    s->front_stream = -1;
    s->page_file_handle = -1;
    vs.table[slot].stream = s;
    vs.table[slot].page_file_name.clear();
    ++vs.count;
    return static_cast<int>(slot);
}

int vstream_create(std::int32_t size) {
    return vstream_alloc(size);
}

void vstream_push(int byte, int slot) {
    VirtualStream* s = stream_at(slot);
    if (s == nullptr) {
        return;
    }
    ++s->top;
    if (s->top >= s->capacity) {
        write_page(slot);
        ++s->pages_written;
        s->top = s->half;
    }
    s->data[s->top] = static_cast<unsigned char>(byte);
}

int vstream_pop(int slot) {
    VirtualStream* s = stream_at(slot);
    if (s == nullptr) {
        return -1;
    }
    if (s->top <= s->read_position) {
        if (s->front_in_use) {
            const int byte = vstream_read(s->front_stream);
            if (byte != -1) {
                return byte;
            }
            vstream_delete(s->front_stream);
            s->front_in_use = 0;
            s->front_stream = -1;
        }
        return -1;
    }
    const std::int32_t index = s->top;
    const int byte = s->data[index];
    --s->top;
    if (index <= s->half && s->pages_written > s->pages_read) {
        read_page(slot, s->pages_written - 1, s->half, false);
        --s->pages_written;
        s->top = s->capacity - 1;
        if (s->pages_written == s->pages_read) {
            // Every page is back in memory (a queue may have read some from the front).
            drop_page_file(slot);
            s->pages_written = 0;
            s->pages_read = 0;
        }
    }
    return byte;
}

int vstream_read(int slot) {
    VirtualStream* s = stream_at(slot);
    if (s == nullptr) {
        return -1;
    }
    if (s->front_in_use) {
        const int byte = vstream_pop(s->front_stream);
        if (byte != -1) {
            return byte;
        }
        vstream_delete(s->front_stream);
        s->front_in_use = 0;
        s->front_stream = -1;
    }
    if (s->top <= s->read_position) {
        if (s->pages_written > 0) {
            drop_page_file(slot);
        }
        s->top = 0;
        s->read_position = 0;
        s->pages_written = 0;
        s->pages_read = 0;
        return -1;
    }
    ++s->read_position;
    if (s->read_position == s->half) {
        if (s->pages_written > s->pages_read) {
            read_page(slot, s->pages_read, 0, true);
            ++s->pages_read;
            s->read_position = 0;
            if (s->pages_read == s->pages_written) {
                drop_page_file(slot);
                s->pages_written = 0;
                s->pages_read = 0;
            }
        } else {
            const std::int32_t moved = s->top - s->read_position + 1;
            std::memmove(s->data, s->data + s->read_position, static_cast<std::size_t>(moved));
            s->top -= s->read_position;
            s->read_position = 0;
        }
    }
    return s->data[s->read_position];
}

void vstream_push_bytes(int slot, const unsigned char* bytes, std::int32_t count) {
    VirtualStream* s = stream_at(slot);
    if (s == nullptr) {
        return;
    }
    while (count > 0) {
        // What fits below the top of the data area goes in at once; the byte that
        // reaches it pages out as a single push does.
        const std::int32_t room = std::min(count, s->capacity - 1 - s->top);
        if (room <= 0) {
            vstream_push(*bytes++, slot);
            --count;
            continue;
        }
        std::memcpy(s->data + s->top + 1, bytes, static_cast<std::size_t>(room));
        s->top += room;
        bytes += room;
        count -= room;
    }
}

std::int32_t vstream_read_bytes(int slot, unsigned char* bytes, std::int32_t count) {
    VirtualStream* s = stream_at(slot);
    if (s == nullptr) {
        return 0;
    }
    std::int32_t got = 0;
    while (got < count) {
        // Bytes below the middle of the data area come at once; the front stream, the
        // middle and the end take the single read's way.
        const std::int32_t ready = s->front_in_use
                                       ? 0
                                       : std::min({count - got, s->top - s->read_position,
                                                   s->half - 1 - s->read_position});
        if (ready <= 0) {
            const int byte = vstream_read(slot);
            if (byte == -1) {
                break;
            }
            bytes[got++] = static_cast<unsigned char>(byte);
            continue;
        }
        std::memcpy(bytes + got, s->data + s->read_position + 1, static_cast<std::size_t>(ready));
        s->read_position += ready;
        got += ready;
    }
    return got;
}

void vstream_unread(int byte, int slot) {
    VirtualStream* s = stream_at(slot);
    if (s == nullptr) {
        return;
    }
    if (!s->front_in_use && s->read_position > 0) {
        s->data[s->read_position] = static_cast<unsigned char>(byte);
        --s->read_position;
        return;
    }
    if (!s->front_in_use) {
        const std::int32_t size = std::clamp(s->capacity / 2, kFrontMin, kFrontMax);
        const int front = vstream_alloc(size);
        if (front == -1) {
            abort_with_error(RC_NO_MEMORY);
        }
        s->front_stream = front;
        s->front_in_use = 1;
    }
    vstream_push(byte, s->front_stream);
}

std::int32_t vstream_size(int slot) {
    const VirtualStream* s = stream_at(slot);
    if (s == nullptr) {
        return 0;
    }
    const std::int64_t size = std::int64_t{s->top} +
                              std::int64_t{s->pages_written - s->pages_read} * s->half -
                              s->read_position;
    return static_cast<std::int32_t>(std::min<std::int64_t>(size, INT32_MAX));
}

std::int32_t vstream_size_total(int slot) {
    const VirtualStream* s = stream_at(slot);
    if (s == nullptr) {
        return 0;
    }
    const std::int64_t front = s->front_in_use ? vstream_size(s->front_stream) : 0;
    return static_cast<std::int32_t>(std::min<std::int64_t>(vstream_size(slot) + front, INT32_MAX));
}

bool vstream_table_full() {
    return state().count >= kBuildProfile.max_virtual_streams;
}

void vstream_delete(int slot) {
    VirtualStream* s = stream_at(slot);
    if (s == nullptr) {
        return;
    }
    if (s->front_in_use) {
        vstream_delete(s->front_stream);
        s->front_in_use = 0;
    }
    drop_page_file(slot);
    VStreamState& vs = state();
    vs.table[static_cast<std::size_t>(slot)].stream = nullptr;
    mem_free(s);
    --vs.count;
}

void vstream_delete_all() {
    VStreamState& vs = state();
    if (vs.count != 0) {
        for (std::size_t slot = 0; slot < vs.table.size(); ++slot) {
            vstream_delete(static_cast<int>(slot));
        }
        vs.count = 0;
        close_open_page_file();
    }
    // The window goes with the streams it served.
    std::vector<unsigned char>().swap(vs.window);
}
