// The word look-ahead over input bytes already at hand: the same width the look-ahead
// would find by reading the input, without reading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "layout/layout.h"

// The font's widths as they are asked for: what the device interface remembers is read
// straight from its table, the rest is asked through it (and remembered there).
class RunWidths {
  public:
    explicit RunWidths(int font) : font_(font) {
        DeviceState& d = layout_state().device;
        if (d.slots.get_char_width && font >= 1 && font <= kMaxFontId &&
            static_cast<std::size_t>(font) < d.widths.size()) {
            table_ = &d.widths[static_cast<std::size_t>(font)];
        }
    }
    std::int32_t of(unsigned char character) const {
        if (table_ != nullptr && !table_->empty()) {
            const std::int32_t known = (*table_)[character];
            if (known != kMetricUnknown) {
                return known;
            }
        }
        return device_get_char_width(font_, character);
    }

  private:
    int font_;
    const std::vector<std::int32_t>* table_ = nullptr;
};

// The width of the rest of a word in bytes[from, available) as the word look-ahead
// measures it, passing the tags it passes; -1 when the bytes end before it does.
std::int64_t word_rest_width(const RunWidths& widths, const unsigned char* bytes, std::size_t from,
                             std::size_t available);

// The same over carried bytes, which end at their end: commands that change the font,
// colour, revision or an attribute are passed, any other ends the word.
std::int64_t carried_word_rest_width(const RunWidths& widths, const unsigned char* bytes,
                                     std::size_t from, std::size_t size);

// The input's look-ahead could start now (what vantrel_prescan_on checks).
bool input_prescan_ready();
