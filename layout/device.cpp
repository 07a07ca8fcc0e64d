// The engine's side of the device interface: the device_ wrappers, which track the
// position in twips, convert lengths to and from device units, stand in for empty slots
// and keep the registry of the fonts the device defined.
#include <array>
#include <cstdint>
#include <string>

#include "layout/device_run.h"
#include "layout/layout.h"
#include "runtime/runtime.h"
#include "runtime/saturate.h"
#include "shell/shell.h"

namespace {

// Sits between the engine, which works in twips, and a table of callbacks the device fills in.
// Position calls store the twip position in DeviceState and pass on a converted value, so the
// engine's position holds even where a slot is empty. An empty rule or colour slot returns 0,
// while show_text, begin_page and end_page are required and give -1. Character widths and font
// extents are asked once and then remembered for ids in the registry. device_init must come first,
// since it clears the state, slots included, and sets the resolution the conversions use.
DeviceState& device() {
    return layout_state().device;
}

// Ids start at 1 and index the tables directly, which is why those have kMaxFontId + 1 entries and
// leave entry 0 unused.
bool registry_id(int font_id) {
    return font_id >= 1 && font_id <= kMaxFontId;
}

constexpr int kPicturePiece = 256;

std::int32_t to_device(const DeviceState& d, std::int32_t length) {
    // Multiplied in 64 bits before dividing, which keeps the fraction until the end: 720 twips at
    // 300 units per inch are 720 * 300 / 1440 = 150. The division cuts towards zero.
    return saturate_i32(std::int64_t{length} * d.resolution / kTwipsPerInch);
}

// The font's remembered answer, or null when its id has no place (outside the registry).
std::int32_t* width_entry(DeviceState& d, int font_id, unsigned char character) {
    if (!registry_id(font_id) || d.widths.empty()) {
        return nullptr;
    }
    std::vector<std::int32_t>& table = d.widths[static_cast<std::size_t>(font_id)];
    // A font gets its 256 entries on its first width and they are not resized afterwards, so
    // char_width may hold the returned pointer while it calls the device.
    if (table.empty()) {
        table.assign(256, kMetricUnknown);
    }
    return &table[character];
}

// The remembered width, or kMetricUnknown.
inline std::int32_t known_width(const DeviceState& d, int font_id, unsigned char character) {
    if (!registry_id(font_id) || d.widths.empty()) {
        return kMetricUnknown;
    }
    const std::vector<std::int32_t>& table = d.widths[static_cast<std::size_t>(font_id)];
    return table.empty() ? kMetricUnknown : table[character];
}

// The get_char_width slot must be set; the callers test it. An id outside the registry has nowhere
// to keep the answer, so the device is asked each time.
std::int32_t char_width(DeviceState& d, int font_id, unsigned char character) {
    std::int32_t* known = width_entry(d, font_id, character);
    if (known != nullptr && *known != kMetricUnknown) {
        return *known;
    }
    const std::int32_t width =
        device_to_twips(d.slots.get_char_width(d.slots.context, font_id, character));
    if (known != nullptr) {
        *known = width;
    }
    return width;
}

// Depth (0) or height (1) under the shift flags 0x10 and 0x20; other flags are asked.
template <typename Slot>
std::int32_t extent(DeviceState& d, Slot slot, int which, int font_id, int flags) {
    std::int32_t* known = nullptr;
    if (registry_id(font_id) && (flags & ~0x30) == 0 && !d.extents.empty()) {
        // Eight entries a font: depth takes 0 to 3 and height 4 to 7, so height with flag 0x20 is
        // 1 * 4 + 2 = entry 6.
        known = &d.extents[static_cast<std::size_t>(font_id)]
                          [static_cast<std::size_t>(which * 4 + (flags >> 4))];
        if (*known != kMetricUnknown) {
            return *known;
        }
    }
    const std::int32_t value = device_to_twips(slot(d.slots.context, font_id, flags));
    if (known != nullptr) {
        *known = value;
    }
    return value;
}

// The picture's work file: closed and deleted on every way out.
class PictureFile {
  public:
    explicit PictureFile(std::string name) : name_(std::move(name)) {}
    ~PictureFile() {
        close();
        file_delete(name_.c_str());
    }
    // A copy would close the same handle and delete the same file a second time.
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;
    bool open() {
        handle_ = file_open(name_.c_str(), 2, 3);
        return handle_ != -1;
    }
    bool write(const unsigned char* bytes, std::int32_t count) {
        return file_write(handle_, bytes, count) == count;
    }
    void close() {
        // Resetting the handle makes a second call do nothing: device_place_picture closes early
        // and the destructor closes again.
        if (handle_ != -1) {
            file_close(handle_);
            handle_ = -1;
        }
    }
    const std::string& name() const { return name_; }

  private:
    std::string name_;
    int handle_ = -1;
};

} // namespace

int device_init(const char* base_path, std::int32_t resolution) {
    DeviceState& d = device();
    d = DeviceState{};
    d.base_path = base_path != nullptr ? base_path : "";
    d.widths.resize(kMaxFontId + 1);
    std::array<std::int32_t, 8> unknown;
    unknown.fill(kMetricUnknown);
    d.extents.assign(kMaxFontId + 1, unknown);
    if (resolution <= 0) {
        return -1; // a device without a resolution would divide by zero
    }
    d.resolution = resolution;
    return 0;
}

DeviceInterface& device_interface() {
    return device().slots;
}

std::int32_t twips_to_device(std::int32_t length) {
    return to_device(device(), length);
}

std::int32_t device_to_twips(std::int32_t length) {
    // The inverse of to_device, with a loss from both cuts: at 300 units per inch 5 twips become 1
    // unit and 1 unit becomes 4 twips. The resolution must not be 0, so device_init has to succeed
    // first.
    return saturate_i32(std::int64_t{length} * kTwipsPerInch / device().resolution);
}

std::int32_t device_get_x() {
    const DeviceState& d = device();
    return to_device(d, d.x);
}

std::int32_t device_get_y() {
    const DeviceState& d = device();
    return to_device(d, d.y);
}

int device_select_font(int font_id) {
    DeviceState& d = device();
    d.selected_font = font_id;
    return d.slots.select_font ? d.slots.select_font(d.slots.context, font_id) : 0;
}

int device_set_colour(std::int32_t colour) {
    DeviceState& d = device();
    if (!d.slots.set_colour) {
        return 0;
    }
    return d.slots.set_colour(d.slots.context, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF,
                              colour & 0xFF);
}

int device_new_line() {
    DeviceState& d = device();
    if (!d.slots.new_line) {
        // Without a slot the break is made of a move to the line start and one down, and those
        // calls update the tracked position themselves. A positive status does not stop it.
        const int status = device_set_x(d.line_start);
        if (status < 0) {
            return status;
        }
        return device_move_y(d.line_advance);
    }
    const int status = d.slots.new_line(d.slots.context);
    d.x = d.line_start;
    d.y = saturate_i32(std::int64_t{d.y} + d.line_advance);
    return status;
}

namespace {

// The text's width in the selected font, then the text to the device.
int show_bytes(DeviceState& d, const unsigned char* text, std::int32_t size) {
    // Summed in 64 bits and limited once at the end. Without a width slot it stays 0 and the text
    // does not advance x.
    std::int64_t width = 0;
    if (d.slots.get_char_width) {
        const int font = d.selected_font;
        // The font's remembered widths, when it has a place for them.
        const std::int32_t* table = nullptr;
        if (registry_id(font) && !d.widths.empty() &&
            !d.widths[static_cast<std::size_t>(font)].empty()) {
            table = d.widths[static_cast<std::size_t>(font)].data();
        }
        for (std::int32_t i = 0; i < size; ++i) {
            const unsigned char byte = text[i];
            const std::int32_t known = table != nullptr ? table[byte] : kMetricUnknown;
            if (known != kMetricUnknown) {
                width += known;
                continue;
            }
            width += char_width(d, font, byte);
            // The first width asked makes the font's table.
            if (table == nullptr && registry_id(font) && !d.widths.empty()) {
                table = d.widths[static_cast<std::size_t>(font)].data();
            }
        }
    }
    const int status = d.slots.show_text(d.slots.context, text, size);
    d.x = saturate_i32(d.x + width);
    return status;
}

} // namespace

int device_show_text(int vstream) {
    DeviceState& d = device();
    if (!d.slots.show_text) {
        return -1;
    }
    // Exactly the bytes the stream holds, those pushed back in front included.
    const std::int32_t size = vstream_size_total(vstream);
    // One byte more, so that even an empty run hands the device a valid pointer.
    d.text.resize(static_cast<std::size_t>(size) + 1);
    if (vstream_read_bytes(vstream, d.text.data(), size) != size) {
        return -1;
    }
    return show_bytes(d, d.text.data(), size);
}

int device_show_run(const unsigned char* text, std::int32_t length) {
    DeviceState& d = device();
    if (!d.slots.show_text) {
        return -1;
    }
    return show_bytes(d, text, length);
}

int device_set_y(std::int32_t y) {
    DeviceState& d = device();
    d.y = y;
    return d.slots.set_y ? d.slots.set_y(d.slots.context, to_device(d, y)) : 0;
}

int device_set_x(std::int32_t x) {
    DeviceState& d = device();
    d.x = x;
    return d.slots.set_x ? d.slots.set_x(d.slots.context, to_device(d, x)) : 0;
}

int device_move_y(std::int32_t dy) {
    DeviceState& d = device();
    const std::int32_t y = saturate_i32(std::int64_t{d.y} + dy);
    if (!d.slots.move_y) {
        d.y = y; // what device_set_y does
        return d.slots.set_y ? d.slots.set_y(d.slots.context, to_device(d, y)) : 0;
    }
    d.y = y;
    return d.slots.move_y(d.slots.context, to_device(d, dy));
}

int device_move_x(std::int32_t dx) {
    DeviceState& d = device();
    const std::int32_t x = saturate_i32(std::int64_t{d.x} + dx);
    if (!d.slots.move_x) {
        d.x = x; // what device_set_x does
        return d.slots.set_x ? d.slots.set_x(d.slots.context, to_device(d, x)) : 0;
    }
    d.x = x;
    return d.slots.move_x(d.slots.context, to_device(d, dx));
}

int device_set_line_start(std::int32_t x) {
    DeviceState& d = device();
    d.line_start = x;
    if (!d.slots.set_line_start) {
        // A device that breaks lines itself must learn the line start, so a missing slot is a
        // failure then. Otherwise device_new_line uses d.line_start and nothing is lost.
        return d.slots.new_line ? -1 : 0;
    }
    return d.slots.set_line_start(d.slots.context, to_device(d, x));
}

int device_set_line_advance(std::int32_t dy) {
    DeviceState& d = device();
    d.line_advance = dy;
    if (!d.slots.set_line_advance) {
        return d.slots.new_line ? -1 : 0;
    }
    return d.slots.set_line_advance(d.slots.context, to_device(d, dy));
}

int device_horizontal_rule(std::int32_t length, int line_type, std::int32_t colour) {
    DeviceState& d = device();
    if (!d.slots.horizontal_rule) {
        return 0;
    }
    // The tracked x stays at the rule's start, which agrees with horizontal_rules in
    // layout/columns.cpp, where the next move is measured from the left end.
    return d.slots.horizontal_rule(d.slots.context, to_device(d, length), line_type, colour);
}

int device_vertical_rule(std::int32_t length, int line_type, std::int32_t colour) {
    DeviceState& d = device();
    if (!d.slots.vertical_rule) {
        return 0;
    }
    return d.slots.vertical_rule(d.slots.context, to_device(d, length), line_type, colour);
}

// Copies the buffer into a work file and hands the device its name. The file is gone when this
// returns, so the device must be done with it by then. Position and size are passed on
// unconverted.
int device_place_picture(int buffer, std::int32_t x, std::int32_t y, std::int32_t width,
                         std::int32_t height) {
    DeviceState& d = device();
    if (!d.slots.place_picture) {
        return 0;
    }
    std::string name;
    make_temp_file_name(d.base_path.c_str(), name);
    PictureFile file(std::move(name));
    if (!file.open()) {
        return -1;
    }
    unsigned char piece[kPicturePiece];
    bool written = true;
    for (;;) {
        std::int32_t count = 0;
        int byte = 0;
        // Room is tested before a byte is fetched, so none is lost between pieces. 600 bytes go
        // out as 256, 256 and 88; exactly 256 need a second pass, which finds the end with count 0
        // and writes nothing.
        while (count < kPicturePiece && (byte = vantrel_bufget(buffer)) != -1) {
            piece[count++] = static_cast<unsigned char>(byte);
        }
        if (count > 0 && written && !file.write(piece, count)) {
            written = false; // the rest is drained and dropped
        }
        if (byte == -1) {
            break;
        }
    }
    file.close();
    if (!written) {
        return -1;
    }
    const int result =
        d.slots.place_picture(d.slots.context, file.name().c_str(), x, y, width, height);
    // The device's 0 becomes 1, a positive result becomes 0 and a negative one -1, so callers must
    // not test for the device's own values.
    return result == 0 ? 1 : (result > 0 ? 0 : -1);
}

int device_begin_page(std::int32_t width, std::int32_t height) {
    DeviceState& d = device();
    if (!d.slots.begin_page) {
        return -1;
    }
    return d.slots.begin_page(d.slots.context, to_device(d, width), to_device(d, height));
}

int device_end_page() {
    DeviceState& d = device();
    return d.slots.end_page ? d.slots.end_page(d.slots.context) : -1;
}

std::int32_t device_get_char_width(int font_id, unsigned char character) {
    DeviceState& d = device();
    if (!d.slots.get_char_width) {
        return 0;
    }
    const std::int32_t known = known_width(d, font_id, character);
    return known != kMetricUnknown ? known : char_width(d, font_id, character);
}

std::int32_t device_get_font_depth(int font_id, int flags) {
    DeviceState& d = device();
    if (!d.slots.get_font_depth) {
        return 0;
    }
    return extent(d, d.slots.get_font_depth, 0, font_id, flags);
}

std::int32_t device_get_font_height(int font_id, int flags) {
    DeviceState& d = device();
    if (!d.slots.get_font_height) {
        return 0;
    }
    return extent(d, d.slots.get_font_height, 1, font_id, flags);
}

std::int32_t device_get_strike_height(int font_id) {
    DeviceState& d = device();
    if (!d.slots.get_strike_height) {
        return 0;
    }
    // Strike height and the two shifts below are asked of the device on each call; nothing
    // remembers them here.
    return device_to_twips(d.slots.get_strike_height(d.slots.context, font_id));
}

std::int32_t device_get_superscript_shift(int font_id) {
    DeviceState& d = device();
    if (!d.slots.get_superscript_shift) {
        return 0;
    }
    return device_to_twips(d.slots.get_superscript_shift(d.slots.context, font_id));
}

std::int32_t device_get_subscript_shift(int font_id) {
    DeviceState& d = device();
    if (!d.slots.get_subscript_shift) {
        return 0;
    }
    return device_to_twips(d.slots.get_subscript_shift(d.slots.context, font_id));
}

const FontRecord* find_font_record(int font_id) {
    const DeviceState& d = device();
    if (!registry_id(font_id) || static_cast<std::size_t>(font_id) >= d.defined.size() ||
        !d.defined[static_cast<std::size_t>(font_id)]) {
        return nullptr;
    }
    return &d.registry[static_cast<std::size_t>(font_id)];
}

int device_define_font(int parent_id, std::string_view name, std::int32_t size,
                       std::int32_t attributes) {
    DeviceState& d = device();
    if (!d.slots.define_font) {
        return 0;
    }
    // The copy also ends the name with a zero byte, which a string_view does not promise and
    // c_str() needs to give the device.
    const std::string cut(name.substr(0, kFontNameLength));
    // The device gets size and attributes as given, -1 included; parent values are filled in only
    // for the record below.
    const int id = d.slots.define_font(d.slots.context, parent_id, cut.c_str(), size, attributes);
    if (id <= 0) {
        return 0; // a failing device defines no font
    }
    // Ids beyond the registry are used as they are, but have no record.
    if (!registry_id(id) || find_font_record(id) != nullptr) {
        return id;
    }
    FontRecord record{cut, size, attributes};
    // A parent without a record is no parent: there is nothing to inherit.
    if (const FontRecord* parent = parent_id != 0 ? find_font_record(parent_id) : nullptr) {
        // An empty name, a size of -1 and attributes of -1 each mean the parent's. A child with no
        // name, size -1 and attributes 1 of a parent of size 24 records the parent's name, size 24
        // and its own attributes 1.
        if (record.name.empty()) {
            record.name = parent->name;
        }
        if (size == -1) {
            record.size = parent->size;
        }
        if (attributes == -1) {
            record.attributes = parent->attributes;
        }
    }
    // Both tables get their full size once, with the first record, so pointers from
    // find_font_record stay valid as later fonts are added. The parent pointer is not affected
    // either: a parent is found only when the tables exist.
    if (d.defined.empty()) {
        d.registry.resize(kMaxFontId + 1);
        d.defined.resize(kMaxFontId + 1);
    }
    d.registry[static_cast<std::size_t>(id)] = std::move(record);
    d.defined[static_cast<std::size_t>(id)] = true;
    return id;
}
