// The word look-ahead over input bytes already at hand: the same width the look-ahead
// would find by reading the input, without reading it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "layout/layout.h"

// The font's widths as they are asked for: the device is asked once per byte value.
class RunWidths {
  public:
    explicit RunWidths(int font) : font_(font) { known_.fill(kMetricUnknown); }
    std::int32_t of(unsigned char character) {
        std::int32_t& width = known_[character];
        if (width == kMetricUnknown) {
            width = device_get_char_width(font_, character);
        }
        return width;
    }

  private:
    int font_;
    std::array<std::int32_t, 256> known_;
};

// The width of the rest of a word in bytes[from, available) as the word look-ahead
// measures it, passing the tags it passes; -1 when the bytes end before it does.
std::int64_t word_rest_width(RunWidths& widths, const unsigned char* bytes, std::size_t from,
                             std::size_t available);

// The input's look-ahead could start now (what vantrel_prescan_on checks).
bool input_prescan_ready();
