// The one buffered byte sink every writer writes through: over a handle of the file
// layer, over a virtual stream, or over memory (tests).
//
// Bytes wait in one large buffer and reach the target when it fills, at flush, at seek
// and at close. The sink owns no target: its opener closes the handle or deletes the
// stream after closing the sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

// Ends the conversion with the code of a failed write (4, or 10 when the target took
// nothing); never returns.
using SinkFailure = void (*)(int code);

class OutputSink {
  public:
    static constexpr std::size_t kDefaultCapacity = 256 * 1024;
    // The least capacity, and the most one reserve may ask for.
    static constexpr std::size_t kMaxReserve = 64;

    // A write that fails ends the conversion through on_failure.
    void open_file(int handle, SinkFailure on_failure, std::size_t capacity = kDefaultCapacity);
    void open_vstream(int slot, std::size_t capacity = kDefaultCapacity);
    // Appends to bytes, which must outlive the sink's use.
    void open_memory(std::vector<std::uint8_t>& bytes, std::size_t capacity = kDefaultCapacity);
    bool is_open() const { return kind_ != Kind::none; }

    void put(std::uint8_t byte) {
        if (count_ == buffer_.size() && !make_room())
            return;
        buffer_[count_++] = byte;
    }
    void put(const void* bytes, std::size_t n) {
        if (n <= buffer_.size() - count_) {
            std::memcpy(buffer_.data() + count_, bytes, n);
            count_ += n;
        } else {
            put_long(static_cast<const std::uint8_t*>(bytes), n);
        }
    }
    void put(std::string_view text) { put(text.data(), text.size()); }
    // Room for n bytes (at most kMaxReserve) to be formatted in place; commit then counts
    // those that were used. A closed sink hands out room that goes nowhere.
    std::uint8_t* reserve(std::size_t n) {
        if (n > buffer_.size() - count_ && !make_room())
            return spare_;
        return buffer_.data() + count_;
    }
    void commit(std::size_t n) {
        if (kind_ != Kind::none)
            count_ += n;
    }
    // Each byte of the text as write(byte, at) puts it at at, in at most MaxBytes bytes,
    // returning where it ended: formatted in place, a piece of the text at a time.
    template <std::size_t MaxBytes, typename Write>
    void put_mapped(const unsigned char* text, std::size_t length, Write&& write) {
        static_assert(MaxBytes >= 1 && MaxBytes <= kMaxReserve);
        constexpr std::size_t kPiece = kMaxReserve / MaxBytes;
        for (std::size_t from = 0; from < length; from += kPiece) {
            const std::size_t to = from + kPiece < length ? from + kPiece : length;
            std::uint8_t* const start = reserve(MaxBytes * (to - from));
            std::uint8_t* p = start;
            for (std::size_t i = from; i < to; ++i) {
                p = write(text[i], p);
            }
            commit(static_cast<std::size_t>(p - start));
        }
    }

    // The offset of the next byte from the start of the target.
    std::int64_t position() const { return written_ + static_cast<std::int64_t>(count_); }
    void flush();
    // Writes what waits and moves to the offset (file targets only; other targets
    // cannot go back). A failed seek ends the conversion with 4.
    void seek(std::int64_t offset);
    // Writes what waits and leaves the target.
    void close();
    // Leaves the target without writing what waits (the error exits).
    void discard();

  private:
    enum class Kind { none, file, vstream, memory };

    void open(Kind kind, std::size_t capacity);
    void drain();
    // Drains the buffer; false when the sink is closed.
    bool make_room();
    void put_long(const std::uint8_t* bytes, std::size_t n);
    void deliver(const std::uint8_t* bytes, std::size_t n);

    Kind kind_ = Kind::none;
    int target_ = -1; // handle or stream slot
    SinkFailure on_failure_ = nullptr;
    std::vector<std::uint8_t>* memory_ = nullptr;
    std::vector<std::uint8_t> buffer_; // its size is the capacity
    std::size_t count_ = 0;            // bytes waiting in the buffer
    std::int64_t written_ = 0;         // offset of the buffer's first byte
    std::uint8_t spare_[kMaxReserve] = {};
};
