/*
 * Serves bytes from an owned vector up to a fixed end and counts the requests made past it.
 */
#include "tests/support/memory_input.h"

#include <utility>

namespace gfxtest {

// A cut beyond the size changes nothing: 3 bytes with a cut of 17 end at 3.
MemoryInput::MemoryInput(std::vector<std::uint8_t> bytes, std::size_t cut)
    : bytes_(std::move(bytes)), end_(cut < bytes_.size() ? cut : bytes_.size()) {}

int MemoryInput::next() {
    if (position_ >= end_) {
        ++calls_after_end_;
        return -1;
    }
    return bytes_[position_++];
}

std::function<int()> MemoryInput::reader() {
    return [this] { return next(); };
}

} // namespace gfxtest
