// The word look-ahead over input bytes already at hand: the same width the look-ahead
// would find by reading the input, without reading it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "layout/layout.h"

// The font's widths as they are asked for: what the device interface remembers is read
// straight from its table, the rest is asked through it (and remembered there).
class RunWidths {
  public:
    explicit RunWidths(int font) : font_(font) { find_table(); }
    std::int32_t of(unsigned char character) {
        if (table_ != nullptr) {
            const std::int32_t known = table_[character];
            if (known != kMetricUnknown) {
                return known;
            }
        }
        const std::int32_t width = device_get_char_width(font_, character);
        find_table(); // the first width asked makes the font's table
        return width;
    }

  private:
    void find_table() {
        const DeviceState& d = layout_state().device;
        const auto at = static_cast<std::size_t>(font_);
        table_ = d.slots.get_char_width && font_ >= 1 && font_ <= kMaxFontId &&
                         at < d.widths.size() && !d.widths[at].empty()
                     ? d.widths[at].data()
                     : nullptr;
    }

    int font_;
    const std::int32_t* table_ = nullptr;
};

// The width of the rest of a word in bytes[from, available) as the word look-ahead
// measures it, passing the tags it passes; -1 when the bytes end before it does.
std::int64_t word_rest_width(RunWidths& widths, const unsigned char* bytes, std::size_t from,
                             std::size_t available);

// The same over carried bytes, which end at their end: commands that change the font,
// colour, revision or an attribute are passed, any other ends the word.
std::int64_t carried_word_rest_width(RunWidths& widths, const unsigned char* bytes,
                                     std::size_t from, std::size_t size);

// The input's look-ahead could start now (what vantrel_prescan_on checks).
bool input_prescan_ready();
