/*
 * Stands in for an output device under the layout code: its callbacks write each call as a line of
 * text to a log and answer with values the test has preset. Installing it fills the shared device
 * table with the callbacks chosen by a mask and sets the object as their context, so it has to
 * happen before the layout code draws, and the object must outlive that use. Text runs and rules
 * are also stored with the position at the time of the call. Font definitions are the exception to
 * fixed answers, as they build a table whose positions serve as font numbers.
 */
#include "tests/support/recording_device.h"

#include <fstream>
#include <iterator>

#include "layout/layout.h"

namespace layouttest {

namespace {

// Valid only for the context that install() stores, which is the device itself.
RecordingDevice& of(void* context) {
    return *static_cast<RecordingDevice*>(context);
}

// Separates the values with commas and no blanks, so {3, -1, 20} becomes "3,-1,20". Tests compare
// log lines as text, so a change here alters nearly every expected line.
std::string join(std::initializer_list<std::int64_t> values) {
    std::string text;
    for (std::int64_t v : values) {
        if (!text.empty()) {
            text += ",";
        }
        text += std::to_string(v);
    }
    return text;
}

// Every callback that ends here returns the one shared status, so setting it makes all of them
// report the same result. The call is logged before that, even when the status means failure.
int logged(void* context, const std::string& call) {
    RecordingDevice& d = of(context);
    d.log.push_back(call);
    return d.status;
}

// Metric queries are logged only on request, with the answer after an equals sign; the value
// returned is the same either way.
std::int32_t metric(void* context, const std::string& call, std::int32_t value) {
    RecordingDevice& d = of(context);
    if (d.log_metrics) {
        d.log.push_back(call + "=" + std::to_string(value));
    }
    return value;
}

int select_font(void* c, int id) {
    return logged(c, "select_font(" + join({id}) + ")");
}
int set_colour(void* c, int r, int g, int b) {
    return logged(c, "set_colour(" + join({r, g, b}) + ")");
}
int new_line(void* c) {
    return logged(c, "new_line()");
}
int show_text(void* c, const unsigned char* text, std::int32_t length) {
    RecordingDevice& d = of(c);
    // The run is taken by its length, not up to a NUL, so the bytes need no terminator.
    const std::string run(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
    d.log.push_back("show_text(" + run + ")");
    d.texts.push_back({device_get_x(), device_get_y(), run});
    ++d.show_text_calls;
    // The count starts at 1 and 0 turns the failure off: with show_text_fail_at at 3, only the
    // third call returns show_text_failure. The failing run has already been logged and stored by
    // then.
    if (d.show_text_fail_at != 0 && d.show_text_calls == d.show_text_fail_at) {
        return d.show_text_failure;
    }
    return d.show_text_result;
}
int set_y(void* c, std::int32_t v) {
    return logged(c, "set_y(" + join({v}) + ")");
}
int set_x(void* c, std::int32_t v) {
    return logged(c, "set_x(" + join({v}) + ")");
}
int move_y(void* c, std::int32_t v) {
    return logged(c, "move_y(" + join({v}) + ")");
}
int move_x(void* c, std::int32_t v) {
    return logged(c, "move_x(" + join({v}) + ")");
}
int set_line_start(void* c, std::int32_t v) {
    return logged(c, "set_line_start(" + join({v}) + ")");
}
int set_line_advance(void* c, std::int32_t v) {
    return logged(c, "set_line_advance(" + join({v}) + ")");
}
int horizontal_rule(void* c, std::int32_t length, int type, std::int32_t colour) {
    // The leading flag is false for a horizontal rule and true for a vertical one. The colour
    // appears only in the log line.
    of(c).rules.push_back({false, device_get_x(), device_get_y(), length, type});
    return logged(c, "horizontal_rule(" + join({length, type, colour}) + ")");
}
int vertical_rule(void* c, std::int32_t length, int type, std::int32_t colour) {
    of(c).rules.push_back({true, device_get_x(), device_get_y(), length, type});
    return logged(c, "vertical_rule(" + join({length, type, colour}) + ")");
}
int place_picture(void* c, const char* name, std::int32_t x, std::int32_t y, std::int32_t w,
                  std::int32_t h) {
    RecordingDevice& d = of(c);
    d.picture_name = name;
    // The file is read during the call, so a test can still examine its contents if it is deleted
    // afterwards. When it cannot be opened, the flag is false and the bytes are empty. The name is
    // kept in picture_name and left out of the log line.
    std::ifstream in(name, std::ios::binary);
    d.picture_file_existed = static_cast<bool>(in);
    d.picture_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    d.log.push_back("place_picture(" + join({x, y, w, h}) + ")");
    return d.place_picture_result;
}
int begin_page(void* c, std::int32_t w, std::int32_t h) {
    RecordingDevice& d = of(c);
    d.log.push_back("begin_page(" + join({w, h}) + ")");
    return d.begin_page_result;
}
int end_page(void* c) {
    return logged(c, "end_page()");
}
std::int32_t get_char_width(void* c, int id, unsigned char ch) {
    return metric(c, "get_char_width(" + join({id, ch}) + ")", of(c).char_width);
}
std::int32_t get_font_depth(void* c, int id, int flags) {
    RecordingDevice& d = of(c);
    // Bit 0x20 lowers the result by the subscript shift: a depth of -60 with a shift of 30 gives
    // -90. The height query below mirrors this with bit 0x10 and the superscript shift, which is
    // added.
    const std::int32_t value = d.font_depth - ((flags & 0x20) != 0 ? d.subscript_shift : 0);
    return metric(c, "get_font_depth(" + join({id, flags}) + ")", value);
}
std::int32_t get_font_height(void* c, int id, int flags) {
    RecordingDevice& d = of(c);
    const std::int32_t value = d.font_height + ((flags & 0x10) != 0 ? d.superscript_shift : 0);
    return metric(c, "get_font_height(" + join({id, flags}) + ")", value);
}
std::int32_t get_strike_height(void* c, int id) {
    return metric(c, "get_strike_height(" + join({id}) + ")", of(c).strike_height);
}
std::int32_t get_superscript_shift(void* c, int id) {
    return metric(c, "get_superscript_shift(" + join({id}) + ")", of(c).superscript_shift);
}
std::int32_t get_subscript_shift(void* c, int id) {
    return metric(c, "get_subscript_shift(" + join({id}) + ")", of(c).subscript_shift);
}
int swap_fonts(void* c, int a, int b) {
    return logged(c, "swap_fonts(" + join({a, b}) + ")");
}
// Fills in what the new font takes from its parent, then returns the number of an equal font or
// appends a new one. Numbers start at 1, so font n is at index n - 1. The name must not be null,
// because it is joined into the log line.
int define_font(void* c, int parent, const char* name, std::int32_t size, std::int32_t attrs) {
    RecordingDevice& d = of(c);
    d.log.push_back("define_font(" + std::to_string(parent) + "," + name + "," +
                    join({size, attrs}) + ")");
    // A preset result replaces the whole lookup and leaves the font table unchanged. It is an
    // optional, so a preset 0 counts too.
    if (d.define_font_result) {
        return *d.define_font_result;
    }
    RecordedFont font{name, size, attrs};
    // A parent of 0, a negative one or one past the table supplies nothing, and an empty name or a
    // -1 then stays in the font as given.
    if (parent >= 1 && static_cast<std::size_t>(parent) <= d.fonts.size()) {
        const RecordedFont& p = d.fonts[static_cast<std::size_t>(parent - 1)];
        if (font.name.empty()) {
            font.name = p.name;
        }
        if (font.size == -1) {
            font.size = p.size;
        }
        if (font.attributes == -1) {
            font.attributes = p.attributes;
        }
    }
    // Compared after the inherited values are filled in. If font 1 is {"A", 240, 0}, then parent 1
    // with an empty name, size -1 and attributes 1 becomes {"A", 240, 1} and gets number 2; the
    // same request again returns 2.
    for (std::size_t i = 0; i < d.fonts.size(); ++i) {
        const RecordedFont& f = d.fonts[i];
        if (f.name == font.name && f.size == font.size && f.attributes == font.attributes) {
            return static_cast<int>(i + 1);
        }
    }
    d.fonts.push_back(font);
    return static_cast<int>(d.fonts.size());
}

} // namespace

void RecordingDevice::install() {
    DeviceInterface& slots = device_interface();
    // Resetting the whole table first removes the callbacks of an earlier device, so a slot
    // missing from slot_mask is left at its default rather than pointing to an old function.
    slots = DeviceInterface{};
    slots.context = this;
    // A test clears a bit in slot_mask to see how the layout code behaves when the device lacks
    // that call. A new callback needs its own line below, or the mask has no effect on it.
    const auto on = [&](DeviceSlot slot) { return (slot_mask & slot_bit(slot)) != 0; };
    // clang-format off
    if (on(slot_select_font)) slots.select_font = select_font;
    if (on(slot_set_colour)) slots.set_colour = set_colour;
    if (on(slot_new_line)) slots.new_line = new_line;
    if (on(slot_show_text)) slots.show_text = show_text;
    if (on(slot_set_y)) slots.set_y = set_y;
    if (on(slot_set_x)) slots.set_x = set_x;
    if (on(slot_move_y)) slots.move_y = move_y;
    if (on(slot_move_x)) slots.move_x = move_x;
    if (on(slot_set_line_start)) slots.set_line_start = set_line_start;
    if (on(slot_set_line_advance)) slots.set_line_advance = set_line_advance;
    if (on(slot_horizontal_rule)) slots.horizontal_rule = horizontal_rule;
    if (on(slot_vertical_rule)) slots.vertical_rule = vertical_rule;
    if (on(slot_place_picture)) slots.place_picture = place_picture;
    if (on(slot_begin_page)) slots.begin_page = begin_page;
    if (on(slot_end_page)) slots.end_page = end_page;
    if (on(slot_get_char_width)) slots.get_char_width = get_char_width;
    if (on(slot_get_font_depth)) slots.get_font_depth = get_font_depth;
    if (on(slot_get_font_height)) slots.get_font_height = get_font_height;
    if (on(slot_get_strike_height)) slots.get_strike_height = get_strike_height;
    if (on(slot_get_superscript_shift)) slots.get_superscript_shift = get_superscript_shift;
    if (on(slot_get_subscript_shift)) slots.get_subscript_shift = get_subscript_shift;
    if (on(slot_swap_fonts)) slots.swap_fonts = swap_fonts;
    if (on(slot_define_font)) slots.define_font = define_font;
    // clang-format on
}

} // namespace layouttest
