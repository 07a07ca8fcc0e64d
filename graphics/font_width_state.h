// Module state of the font width cache that the text block converter measures with.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Fills the advance widths in twips of the characters 0 to 255 of a face at a size in
// twips and a style (bit 0 bold, bit 1 italic); 0 when it did, -1 when it cannot measure
// the face (the cache then uses its built-in data).
using FontWidthSource =
    std::function<int(const char* face, int size_twips, int style, int widths[256])>;

struct FontWidthSlot {
    std::optional<std::string> face; // none: the slot is free (or its name was lost)
    int size_twips = 0;
    int style = 0;
    std::array<int, 256> widths{};
    std::uint64_t last_use = 0; // the cache's use counter when the slot was last used
};

struct FontWidthState {
    // The conversion's measurer; empty: the standard fonts' widths.
    FontWidthSource source;
    // The 15 slots, set up on the first selection.
    std::vector<FontWidthSlot> slots;
    // The slot whose widths are current; -1 before the first successful selection.
    int current = -1;
    std::uint64_t use_counter = 0;
};

FontWidthState& font_width_state();
