// The buffered byte sink.
#include "runtime/output_sink.h"

#include <algorithm>

#include "runtime/runtime.h"
#include "shell/krv.h"
#include "shell/shell.h"

namespace {

// The most one file write takes.
constexpr std::size_t kMaxFileWrite = std::size_t{1} << 30;

} // namespace

// Starts afresh without flushing, so an earlier target must be closed first or its waiting bytes
// are lost. The minimum capacity lets an emptied buffer satisfy the largest reserve.
void OutputSink::open(Kind kind, std::size_t capacity) {
    kind_ = kind;
    buffer_.assign(std::max(capacity, kMaxReserve), 0);
    count_ = 0;
    written_ = 0;
}

void OutputSink::open_file(int handle, SinkFailure on_failure, std::size_t capacity) {
    open(Kind::file, capacity);
    target_ = handle;
    on_failure_ = on_failure;
}

void OutputSink::open_vstream(int slot, std::size_t capacity) {
    open(Kind::vstream, capacity);
    target_ = slot;
}

void OutputSink::open_memory(std::vector<std::uint8_t>& bytes, std::size_t capacity) {
    open(Kind::memory, capacity);
    memory_ = &bytes;
    // Bytes already in the vector count, so position() is an index into the whole vector.
    written_ = static_cast<std::int64_t>(bytes.size());
}

void OutputSink::deliver(const std::uint8_t* bytes, std::size_t n) {
    // Kept because the loops below count n down to zero.
    const auto total = static_cast<std::int64_t>(n);
    switch (kind_) {
    case Kind::file:
        while (n > 0) {
            const std::size_t part = std::min(n, kMaxFileWrite);
            const int written = file_write(target_, bytes, static_cast<std::int32_t>(part));
            // Tested before the cast below, which would turn a negative result into a huge count
            // that passes for a full write.
            if (written < 0)
                on_failure_(RC_WRITE_ERROR);
            // A short write would shift every later offset of the file.
            if (static_cast<std::size_t>(written) < part)
                on_failure_(RC_DISK_FULL);
            bytes += part;
            n -= part;
        }
        break;
    case Kind::vstream:
        while (n > 0) {
            const std::size_t part = std::min(n, kMaxFileWrite);
            vstream_push_bytes(target_, bytes, static_cast<std::int32_t>(part));
            bytes += part;
            n -= part;
        }
        break;
    case Kind::memory:
        memory_->insert(memory_->end(), bytes, bytes + n);
        break;
    case Kind::none:
        return; // a closed sink takes nothing
    }
    written_ += total;
}

void OutputSink::drain() {
    const std::size_t n = count_;
    // Cleared first: a failure that ends the conversion must not find the bytes again.
    count_ = 0;
    deliver(buffer_.data(), n);
}

bool OutputSink::make_room() {
    drain();
    return kind_ != Kind::none;
}

// Earlier bytes are drained first to keep the order. With a capacity of 64 and 40 bytes waiting, a
// put of 30 writes the 40 and keeps the 30, while a put of 64 or more goes straight to the target.
void OutputSink::put_long(const std::uint8_t* bytes, std::size_t n) {
    if (!make_room())
        return;
    if (n < buffer_.size()) {
        std::memcpy(buffer_.data(), bytes, n);
        count_ = n;
    } else {
        deliver(bytes, n);
    }
}

void OutputSink::flush() {
    if (count_ > 0)
        drain();
}

void OutputSink::seek(std::int64_t offset) {
    // The waiting bytes belong at the old offset, so they must be written before the target moves.
    flush();
    if (kind_ != Kind::file)
        return;
    const std::int64_t position = file_seek(target_, offset, 0);
    if (position < 0)
        on_failure_(RC_WRITE_ERROR);
    written_ = position;
}

void OutputSink::close() {
    flush();
    discard();
}

void OutputSink::discard() {
    kind_ = Kind::none;
    target_ = -1;
    memory_ = nullptr;
    count_ = 0;
    written_ = 0;
    // The swap releases the memory and leaves a size of zero, so a later put finds no room and
    // make_room turns it away.
    std::vector<std::uint8_t>().swap(buffer_);
}
