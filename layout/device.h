// The device interface: the slots a page writer fills. Every slot may stay empty; the
// engine reaches them only through the device_ wrappers. context is handed back as the
// first argument of every slot, so a device needs no globals.
#pragma once

#include <cstdint>

enum DeviceSlot : int {
    slot_select_font,
    slot_set_colour,
    slot_new_line,
    slot_show_text,
    slot_set_y,
    slot_set_x,
    slot_move_y,
    slot_move_x,
    slot_set_line_start,
    slot_set_line_advance,
    slot_horizontal_rule,
    slot_vertical_rule,
    slot_place_picture,
    slot_begin_page,
    slot_end_page,
    slot_get_char_width,
    slot_get_font_depth,
    slot_get_font_height,
    slot_get_strike_height,
    slot_get_superscript_shift,
    slot_get_subscript_shift,
    slot_swap_fonts,
    slot_define_font,
    device_slot_count
};

// Lengths and positions are in device units unless stated. Statuses: 0 or positive
// success, negative failure.
struct DeviceInterface {
    void* context = nullptr;
    int (*select_font)(void* context, int font_id) = nullptr;
    int (*set_colour)(void* context, int red, int green, int blue) = nullptr;
    int (*new_line)(void* context) = nullptr;
    // Text in the engine's code page (850), not NUL-ended.
    int (*show_text)(void* context, const unsigned char* text, std::int32_t length) = nullptr;
    int (*set_y)(void* context, std::int32_t y) = nullptr;
    int (*set_x)(void* context, std::int32_t x) = nullptr;
    int (*move_y)(void* context, std::int32_t dy) = nullptr;
    int (*move_x)(void* context, std::int32_t dx) = nullptr;
    int (*set_line_start)(void* context, std::int32_t x) = nullptr;
    int (*set_line_advance)(void* context, std::int32_t dy) = nullptr;
    // Rules always receive the line type and the colour 0xRRGGBB; a device may ignore them.
    int (*horizontal_rule)(void* context, std::int32_t length, int line_type,
                           std::int32_t colour) = nullptr;
    int (*vertical_rule)(void* context, std::int32_t length, int line_type,
                         std::int32_t colour) = nullptr;
    // The rectangle in twips. 0 drawn, positive not drawn, negative failure.
    int (*place_picture)(void* context, const char* file_name, std::int32_t x, std::int32_t y,
                         std::int32_t width, std::int32_t height) = nullptr;
    int (*begin_page)(void* context, std::int32_t width, std::int32_t height) = nullptr;
    int (*end_page)(void* context) = nullptr;
    std::int32_t (*get_char_width)(void* context, int font_id, unsigned char character) = nullptr;
    // Below the baseline, less the subscript shift when flags hold 0x20.
    std::int32_t (*get_font_depth)(void* context, int font_id, int flags) = nullptr;
    // Above the baseline, plus the superscript shift when flags hold 0x10.
    std::int32_t (*get_font_height)(void* context, int font_id, int flags) = nullptr;
    std::int32_t (*get_strike_height)(void* context, int font_id) = nullptr;
    std::int32_t (*get_superscript_shift)(void* context, int font_id) = nullptr;
    std::int32_t (*get_subscript_shift)(void* context, int font_id) = nullptr;
    int (*swap_fonts)(void* context, int first, int second) = nullptr; // never called
    // Name at most 30 characters, empty: the parent's; size and attributes -1: the
    // parent's. A font id, 0 when the font cannot be defined.
    int (*define_font)(void* context, int parent_id, const char* name, std::int32_t size,
                       std::int32_t attributes) = nullptr;
};
