// The character tags, the font table and font selection, colours, and the attribute tags
// (bold, italic, capitals, small caps, underline, strike-through, shifted text, revision
// marks, the page number).
#include <cstdint>
#include <string_view>

#include "document/document.h"
#include "document/reader_state.h"
#include "document/tag_support.h"
#include "layout/layout.h"

namespace {

constexpr std::int32_t key_BDU = 0x5482;

constexpr int kFaceNameSize = kFontDefinitionName + 1;
constexpr int kSmallCapsPercent = 80;
constexpr int kSmallCapsEndPercent = 125;
constexpr int kDefaultPitch = 12;
// The colour tag's flags say which missing components are full: red, green, blue.
constexpr int kColourFlagBits[3] = {4, 2, 1};

// A character made by a tag counts as the last character, as a plain byte does.
int send_character(FrameRecord& frame, int code) {
    const int byte = code & 0xFF;
    const int result = reader_add_item(frame, item_character, byte);
    doc_reader_state().last_char = byte;
    return result;
}

int from_437(int code) {
    return translate_code_page_char(437, 850, code) & 0xFF;
}

// An item without a value, after the rest of the tag; the result is not looked at.
int plain_item(int item) {
    eat_tag();
    reader_add_item(reader_current_frame(), item, 0);
    return 0;
}

// Bold or italic on or off: the frame's font in the new style.
int style_item(int attribute, bool on) {
    eat_tag();
    FrameRecord& frame = reader_current_frame();
    const int requested =
        on ? (frame.requested_attributes | attribute) : (frame.requested_attributes & ~attribute);
    const int font = vantrel_set_font_attributes(frame, requested);
    reader_add_item(frame, item_font, font);
    return 0;
}

} // namespace

int tt_HEX() {
    const int code = vantrel_get_hex();
    skip_to_tag_end();
    return send_character(reader_current_frame(), from_437(code));
}

int tt_UCS() {
    FrameRecord& frame = reader_current_frame();
    clear_missing();
    int result = 0;
    for (;;) {
        const int code = vantrel_get_hex();
        if (missing()) {
            break;
        }
        result = send_character(frame, from_437(code));
        if (result < 0) {
            break;
        }
    }
    clear_missing();
    skip_to_tag_end();
    return result;
}

int tt_XCS() {
    const int code = read_extended_char(850);
    if (code < 0) {
        // Neither the code nor a fallback gave a character.
        return 0;
    }
    return send_character(reader_current_frame(), code);
}

int vantrel_get_font_definition_table() {
    clear_missing();
    const int count = vantrel_get_dec();
    vantrel_get_dec();
    vantrel_get_dec();
    vantrel_clear_font_definitions();
    // The count comes from the stream: the entries end where the parameters do.
    for (int entry = 0; entry < count; ++entry) {
        const int id = vantrel_get_dec();
        if (missing()) {
            break;
        }
        char name[kFaceNameSize];
        vantrel_get_string(name, kFaceNameSize);
        vantrel_get_dec();
        // Entries past the table's room are read and dropped.
        vantrel_add_font_definition(id, name);
    }
    clear_missing();
    skip_to_tag_end();
    return 0;
}

int tt_FDT() {
    return vantrel_get_font_definition_table();
}

int tt_SPF() {
    clear_missing();
    vantrel_get_dec();
    vantrel_get_dec();
    int pitch = vantrel_get_dec();
    if (pitch == 0) {
        pitch = kDefaultPitch;
    }
    const int font_id = vantrel_get_dec();
    const int size = vantrel_get_dec();
    std::int32_t points = missing() ? 0 : size / 20;
    // A size under one point would lay every character on the same spot.
    if (points < 1) {
        points = pitch > 0 ? 120 / pitch : 0;
    }
    if (points < 1) {
        points = 1;
    }
    clear_missing();
    skip_to_tag_end();
    std::string_view name = vantrel_get_font_name_from_id(font_id);
    if (name.empty()) {
        name = "Courier";
    }
    FrameRecord& frame = reader_current_frame();
    const int font = vantrel_set_font_and_point_size(frame, name, points);
    reader_add_item(frame, item_font, font);
    return 0;
}

int tt_BCL() {
    const int flags = read_dec_param();
    std::int32_t colour = 0;
    for (const int bit : kColourFlagBits) {
        int component = read_dec_param();
        if (component == -1) {
            component = (flags & bit) != 0 ? 255 : 0;
        }
        colour = (colour << 8) | (component & 0xFF);
    }
    skip_to_tag_end();
    return reader_add_item(reader_current_frame(), item_colour, colour);
}

int tt_ECL() {
    skip_to_tag_end();
    return reader_add_item(reader_current_frame(), item_colour, 0);
}

int tt_BBT() {
    return style_item(attr_bold, true);
}
int tt_EBT() {
    return style_item(attr_bold, false);
}
int tt_ITO() {
    return style_item(attr_italic, true);
}
int tt_ITF() {
    return style_item(attr_italic, false);
}

int tt_BCU() {
    eat_tag();
    reader_current_frame().requested_attributes |= attr_capitals;
    return 0;
}

int tt_ECU() {
    eat_tag();
    reader_current_frame().requested_attributes &= ~attr_capitals;
    return 0;
}

int tt_BCS() {
    eat_tag();
    FrameRecord& frame = reader_current_frame();
    frame.requested_attributes |= attr_capitals;
    const int font = vantrel_scaled_font(frame.font, kSmallCapsPercent);
    ReaderDocState& state = doc_reader_state();
    state.small_caps_original_font = frame.font;
    state.small_caps_font = font;
    reader_add_item(frame, item_font, font);
    return 0;
}

int tt_ECS() {
    eat_tag();
    FrameRecord& frame = reader_current_frame();
    frame.requested_attributes &= ~attr_capitals;
    ReaderDocState& state = doc_reader_state();
    // Scaling back up by 125 percent rounds away from the size before small caps.
    const int font = state.small_caps_font != 0 && frame.font == state.small_caps_font
                         ? state.small_caps_original_font
                         : vantrel_scaled_font(frame.font, kSmallCapsEndPercent);
    state.small_caps_original_font = 0;
    state.small_caps_font = 0;
    reader_add_item(frame, item_font, font);
    return 0;
}

int tt_SUM() {
    const int first = read_dec_param();
    const int mode = read_dec_param();
    skip_to_tag_end();
    reader_current_frame().underline_mode = (first != -1 && mode != -1 && mode < 2) ? 1 : 0;
    return 0;
}

int tt_BUL() {
    if (doc_reader_state().current_tag == key_BDU) {
        reader_current_frame().underline_mode = 0;
    }
    return plain_item(item_underline_on);
}

int tt_EUL() {
    return plain_item(item_underline_off);
}
int tt_BSO() {
    return plain_item(item_strike_on);
}
int tt_ESO() {
    return plain_item(item_strike_off);
}
int tt_SPS() {
    return plain_item(item_superscript_on);
}
int tt_EPS() {
    return plain_item(item_superscript_off);
}
int tt_SBS() {
    return plain_item(item_subscript_on);
}
int tt_EBS() {
    return plain_item(item_subscript_off);
}

int tt_BRL() {
    eat_tag();
    reader_add_item(reader_current_frame(), item_revision_mode, 1);
    return 0;
}

int tt_ERL() {
    eat_tag();
    reader_add_item(reader_current_frame(), item_revision_mode, 0);
    return 0;
}

// The tag is consumed after its item, so nothing of it follows the number on the page.
int tt_PPN() {
    const int result = reader_add_item(reader_current_frame(), item_page_number, 0);
    eat_tag();
    return result < 0 ? result : 0;
}
