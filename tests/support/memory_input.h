// An in-memory byte source for the graphics reader, which can be cut short at any byte.
//
//   MemoryInput input(bytes, 17);      // the input ends after 17 bytes
//   open_graphics_reader(input.reader());
//
// It also counts the calls made after the end, so a test can see that the end of the
// input is not asked for again and again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace gfxtest {

class MemoryInput {
  public:
    static constexpr std::size_t kNoCut = std::numeric_limits<std::size_t>::max();

    explicit MemoryInput(std::vector<std::uint8_t> bytes, std::size_t cut = kNoCut);

    // The next byte (0 to 255), or -1 once the bytes or the cut are reached.
    int next();
    // A byte reader over this input (valid while the input lives).
    std::function<int()> reader();

    // Bytes handed out so far.
    std::size_t position() const { return position_; }
    // Calls answered with -1.
    std::size_t calls_after_end() const { return calls_after_end_; }
    // The length the input ends at (the bytes' size or the cut, whichever is smaller).
    std::size_t end() const { return end_; }

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t end_;
    std::size_t position_ = 0;
    std::size_t calls_after_end_ = 0;
};

} // namespace gfxtest
