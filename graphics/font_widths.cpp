// The font width cache, its built-in data and the measuring of the standard fonts.
#include "graphics/font_widths.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "graphics/face_table.h"
#include "postscript/std_font_widths.h"
#include "runtime/runtime.h"

namespace {

// 32767 points make 655340 twips, so a clamped size converts to twips well within int.
constexpr int kMaxSizePoints = 32767;
constexpr int kTwipsPerPoint = 20;
// What a string measures before any font is current.
constexpr std::int64_t kUnselectedWidth = 120;

// Width in twips at 12 points of each character, for faces that cannot be measured: a
// sans-serif face (kind 1) and a serif one (kind 0). Characters 0 to 31 are 190; space,
// digits, "A", "M", "W", "a", "i", "m" and "w" are fixed values, the others the standard
// Helvetica and Times-Roman widths by their Windows code at about 10/12 of their size, in
// steps of 15 twips (one pixel of a 96-dpi screen).
// clang-format off
constexpr std::uint8_t kSansWidths[256] = {
    190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190,
    190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190,
     45,  60,  75, 105, 105, 180, 135,  45,  60,  60,  75, 120,  60,  60,  60,  60,
    105, 105, 105, 105, 105, 105, 105, 105, 105, 105,  60,  60, 120, 120, 120, 105,
    210, 135, 135, 150, 150, 135, 120, 150, 150,  60, 105, 135, 105, 165, 150, 150,
    135, 150, 150, 135, 120, 150, 135, 195, 135, 135, 120,  60,  60,  60,  90, 105,
     60, 120, 105, 105, 105, 105,  60, 105, 105,  45,  45, 105,  45, 165, 105, 105,
    105, 105,  60, 105,  60, 105, 105, 135, 105, 105, 105,  60,  45,  60, 120,  75,
    105,  75,  45, 105,  60, 195, 105, 105,  60, 195, 135,  60, 195,  75, 120,  75,
     75,  45,  45,  60,  60,  75, 105, 195,  60, 195, 105,  60, 195,  75, 105, 135,
     60,  60, 105, 105, 105, 105,  45, 105,  60, 150,  75, 105, 120,  60, 150,  60,
     75, 120,  60,  60,  60, 105, 105,  60,  60,  60,  75, 105, 165, 165, 165, 120,
    135, 135, 135, 135, 135, 135, 195, 150, 135, 135, 135, 135,  60,  60,  60,  60,
    150, 150, 150, 150, 150, 150, 150, 120, 150, 150, 150, 150, 150, 135, 135, 120,
    105, 105, 105, 105, 105, 105, 180, 105, 105, 105, 105, 105,  60,  60,  60,  60,
    105, 105, 105, 105, 105, 105, 105, 120, 120, 105, 105, 105, 105, 105, 105, 105,
};
constexpr std::uint8_t kSerifWidths[256] = {
    190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190,
    190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190, 190,
     60,  60,  75, 105, 105, 165, 150,  30,  60,  60, 105, 120,  45,  60,  45,  60,
    105, 105, 105, 105, 105, 105, 105, 105, 105, 105,  60,  60, 120, 120, 120,  90,
    180, 135, 135, 135, 150, 120, 105, 150, 150,  60,  75, 150, 120, 180, 150, 150,
    105, 150, 135, 105, 120, 150, 150, 195, 150, 150, 120,  60,  60,  60,  90, 105,
     60,  90, 105,  90, 105,  90,  60, 105, 105,  45,  60, 105,  60, 165, 105, 105,
    105, 105,  60,  75,  60, 105, 105, 165, 105, 105,  90,  90,  45,  90, 105,  75,
    105,  75,  60, 105,  90, 195, 105, 105,  60, 195,  75,  60, 150,  75,  90, 150,
     75,  60,  60,  90,  90,  75, 105, 195,  60, 195,  75,  60, 150,  75,  90, 150,
     45,  60, 105, 105, 105, 105,  45, 105,  60, 150,  60, 105, 120,  60, 150,  60,
     75, 120,  60,  60,  60, 105,  90,  45,  60,  60,  60, 105, 150, 150, 150,  90,
    150, 150, 150, 150, 150, 150, 180, 135, 120, 120, 120, 120,  60,  60,  60,  60,
    150, 150, 150, 150, 150, 150, 150, 120, 150, 150, 150, 150, 150, 150, 105, 105,
     90,  90,  90,  90,  90,  90, 135,  90,  90,  90,  90,  90,  60,  60,  60,  60,
    105, 105, 105, 105, 105, 105, 105, 120, 105, 105, 105, 105, 105, 105, 105, 105,
};
// clang-format on

struct FamilyRow {
    const char* fragment;
    // 0 is the serif table, 1 the sans-serif table, 2 a fixed pitch computed without a table. Rows
    // hold only 1 and 2, since 0 is the result when no fragment matches.
    int kind;
};

constexpr FamilyRow font_family_table[] = {
    {"Helv", 1},    {"Arial", 1}, {"Swiss", 1},   {"Modern", 2},
    {"Courier", 2}, {"Pica", 2},  {"MS Line", 2},
};

// The standard-font family of a PDF face-table family.
int std_family_of(int pdf_family) {
    // The two enumerations are matched by name, so neither depends on the other's numeric values.
    // Times shares the default with any unlisted value.
    switch (pdf_family) {
    case pdf_family_courier:
        return std_family_courier;
    case pdf_family_helvetica:
        return std_family_helvetica;
    case pdf_family_symbol:
        return std_family_symbol;
    case pdf_family_zapf_dingbats:
        return std_family_zapf_dingbats;
    default:
        return std_family_times;
    }
}

// Allocates the slots once and never resizes them afterwards, which keeps the index in current
// valid. On an allocation failure the vector stays empty, so the next selection tries again.
bool set_up_slots(FontWidthState& state) {
    if (!state.slots.empty()) {
        return true;
    }
    try {
        state.slots.resize(kFontWidthSlots);
    } catch (const std::bad_alloc&) {
        state.slots.clear();
        return false;
    }
    return true;
}

// A free slot, else the one used least recently.
int slot_to_fill(const FontWidthState& state) {
    // Needs at least one slot. A slot without a face wins at once, even if its widths are still
    // current because storing its name failed. Otherwise the smallest last_use wins: uses of 7, 3
    // and 9 give index 1.
    int chosen = 0;
    for (int i = 0; i < static_cast<int>(state.slots.size()); ++i) {
        const FontWidthSlot& slot = state.slots[i];
        if (!slot.face) {
            return i;
        }
        if (slot.last_use < state.slots[chosen].last_use) {
            chosen = i;
        }
    }
    return chosen;
}

} // namespace

// The first matching row decides, and a null name is searched as an empty one.
int builtin_font_kind(const char* face) {
    const char* name = face != nullptr ? face : "";
    for (const FamilyRow& row : font_family_table) {
        if (find_text_nocase(name, row.fragment) != nullptr) {
            return row.kind;
        }
    }
    return 0;
}

void builtin_font_widths(const char* face, int size_points, int widths[256]) {
    const int kind = builtin_font_kind(face);
    const std::uint8_t* table = kind == 1 ? kSansWidths : kSerifWidths;
    for (int c = 0; c < 256; ++c) {
        // Table entries are twips at 12 points, so the factor is size / 12. Multiplying before
        // dividing keeps the precision and the result is truncated: a sans-serif "A" of 135 at 10
        // points gives 16200 / 144 = 112. Fixed pitch is 0.6 of the size, 120 twips at 10 points.
        // There is no clamp here; select_text_font passes a size already limited.
        widths[c] = kind == 2 ? 12 * size_points : table[c] * 12 * size_points / 144;
    }
}

int base14_font_widths(const char* face, int size_twips, int style, int widths[256]) {
    const int font = std_font_of(std_family_of(pdf_font_family_for_face(face)), style);
    const std::uint16_t* em_widths = std_font_encoded_widths(font);
    // A negative size becomes 0 and gives zero widths. The 64-bit type keeps the product below
    // from overflowing at the largest size, whatever 16-bit width the table holds.
    const std::int64_t size = std::clamp(size_twips, 0, kMaxSizePoints * kTwipsPerPoint);
    for (int c = 0; c < 256; ++c) {
        // Widths are in thousandths of the font size, and adding 500 rounds to the nearest twip:
        // 278 at 240 twips is 66720, which gives 67.
        widths[c] = static_cast<int>((em_widths[c] * size + 500) / 1000);
    }
    return 0;
}

// Declines every face and leaves the array untouched. Installed as the source, it makes
// select_text_font use the built-in tables throughout.
int no_font_widths(const char*, int, int, int*) {
    return -1;
}

// A source that is set has the last word: its failure is returned as it is and does not lead to
// the standard fonts' widths.
int query_font_widths(const char* face, int size_twips, int style, int widths[256]) {
    const FontWidthState& state = font_width_state();
    if (state.source) {
        return state.source(face, size_twips, style, widths);
    }
    return base14_font_widths(face, size_twips, style, widths);
}

// Makes a face, size and style current for text_width, measuring only when no slot holds that
// combination. It returns -1 only when the slots cannot be allocated, and the earlier selection
// then stays as it was.
int select_text_font(const char* face, int size_points, int style) {
    FontWidthState& state = font_width_state();
    if (!set_up_slots(state)) {
        return -1;
    }
    const char* name = face != nullptr ? face : "";
    // Clamping comes before the lookup, so sizes of -5 and 0 share one slot.
    const int points = std::clamp(size_points, 0, kMaxSizePoints);
    const int twips = points * kTwipsPerPoint;
    // Counting up first gives each selection a larger stamp than any stored so far, which the
    // choice of the least recently used slot relies on.
    ++state.use_counter;
    for (int i = 0; i < static_cast<int>(state.slots.size()); ++i) {
        FontWidthSlot& slot = state.slots[i];
        // The name is compared exactly, case included, so "Arial" and "ARIAL" take separate slots
        // even where they measure alike.
        if (slot.face && *slot.face == name && slot.size_twips == twips && slot.style == style) {
            slot.last_use = state.use_counter;
            state.current = i;
            return 0;
        }
    }
    const int index = slot_to_fill(state);
    FontWidthSlot& slot = state.slots[index];
    // The old name goes before the widths are overwritten, so the slot cannot be found under its
    // former face if measuring ends in an exception.
    slot.face.reset();
    if (query_font_widths(name, twips, style, slot.widths.data()) != 0) {
        // All 256 entries are rewritten, so nothing remains of what a failing source may have
        // filled in.
        builtin_font_widths(name, points, slot.widths.data());
    }
    slot.size_twips = twips;
    slot.style = style;
    slot.last_use = state.use_counter;
    state.current = index;
    try {
        // Storing the name comes last because it is what lets the lookup find the slot; size,
        // style and widths are complete by then.
        slot.face = name;
    } catch (const std::bad_alloc&) {
        // The widths serve this selection; the slot is not found again.
        slot.face.reset();
    }
    return 0;
}

// Adds up the advances of single bytes in twips, without kerning. With a font current, an empty
// string measures 0; a null one gets the fixed fallback width.
std::int64_t text_width(const char* text) {
    const FontWidthState& state = font_width_state();
    if (state.current < 0 || text == nullptr) {
        return kUnselectedWidth;
    }
    const std::array<int, 256>& widths = state.slots[state.current].widths;
    std::int64_t sum = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        // Where char is signed, byte 0xE9 would index at -23; the cast makes it 233.
        sum += widths[static_cast<unsigned char>(*p)];
    }
    return sum;
}
