// Engine fonts: the default font, fonts by name and size, bold and italic variants, the
// scaled font of superscript and subscript text, and the document's font definitions.
#include <cstdint>
#include <string>

#include "layout/layout.h"

namespace {

constexpr const char* kDefaultFace = "Courier";
constexpr std::int32_t kDefaultSize = 10;
constexpr int kShiftedTextPercent = 80;

} // namespace

int vantrel_set_default_font_for_frame(FrameRecord& frame) {
    frame.font = device_define_font(0, kDefaultFace, kDefaultSize, 0);
    return frame.font;
}

// Name and size come from the arguments, only bold and italic from the frame. frame.font is left
// alone, so the caller must store the returned id.
int vantrel_set_font_and_point_size(FrameRecord& frame, std::string_view name, std::int32_t size) {
    return device_define_font(0, name, size, frame.requested_attributes & 3);
}

// Replaces just the bold and italic bits in both attribute words: 0x15 with a request for 2
// becomes 0x16, keeping underline and superscript. The new font id is returned, not stored in the
// frame.
int vantrel_set_font_attributes(FrameRecord& frame, int attributes) {
    const int style = attributes & 3;
    frame.requested_attributes = (frame.requested_attributes & ~3) | style;
    frame.active_attributes = (frame.active_attributes & ~3) | style;
    // Without a font of its own there is no name or size to inherit: the default font's.
    if (find_font_record(frame.font) == nullptr) {
        return device_define_font(0, kDefaultFace, kDefaultSize, style);
    }
    return device_define_font(frame.font, "", -1, style);
}

int vantrel_get_font_record(int font_id, FontRecord& record) {
    const FontRecord* found = find_font_record(font_id);
    if (found == nullptr) {
        record = FontRecord{};
        return status_broken;
    }
    record = *found;
    return status_ok;
}

// Rounds a positive size to the nearest whole one, an exact half going down: 12 at 80 percent is
// 960, so 9 with 60 over becomes 10, while 5 at 50 percent is 250 and stays 2.
std::int32_t scaled_point_size(std::int32_t size, int percent) {
    const std::int64_t product = std::int64_t{size} * percent;
    std::int64_t scaled = product / 100;
    if (product % 100 > 50) {
        ++scaled;
    }
    return static_cast<std::int32_t>(scaled);
}

int vantrel_scaled_font(int font_id, int percent) {
    FontRecord record;
    if (vantrel_get_font_record(font_id, record) != status_ok) {
        return font_id;
    }
    return device_define_font(font_id, record.name, scaled_point_size(record.size, percent),
                              record.attributes);
}

// frame.font keeps the full-size font, so repeated calls scale from the same size and do not
// shrink the text further.
int display_font_for_attributes(const FrameRecord& frame) {
    if ((frame.active_attributes & (attr_superscript | attr_subscript)) != 0) {
        return vantrel_scaled_font(frame.font, kShiftedTextPercent);
    }
    return frame.font;
}

void vantrel_clear_font_definitions() {
    layout_state().fonts.definitions.clear();
}

// A repeated id is appended, not replaced; the lookup returns the earliest entry, so the first
// definition wins.
int vantrel_add_font_definition(std::int32_t document_font_id, std::string_view name) {
    std::vector<FontDefinition>& table = layout_state().fonts.definitions;
    if (table.size() >= static_cast<std::size_t>(kFontDefinitions)) {
        return status_no_room;
    }
    table.push_back({document_font_id, std::string(name.substr(0, kFontDefinitionName))});
    return status_ok;
}

// The view points into the table, so use it before definitions are added or cleared. An unknown id
// gives an empty view.
std::string_view vantrel_get_font_name_from_id(std::int32_t document_font_id) {
    for (const FontDefinition& entry : layout_state().fonts.definitions) {
        if (entry.id == document_font_id) {
            return entry.name;
        }
    }
    return {};
}
