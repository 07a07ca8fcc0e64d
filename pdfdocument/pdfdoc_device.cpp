// The device behind the page-layout engine: one content stream per page, one text object
// per text run, the position, font and colour written only when they change, and a
// stroked line per rule. Positions arrive in twips (the device resolution is 1440).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "document/code_page.h"
#include "layout/layout.h"
#include "pdfdocument/pdfdocument.h"
#include "postscript/std_fonts.h"
#include "runtime/number_text.h"
#include "runtime/runtime.h"
#include "runtime/saturate.h"
#include "shell/shell.h"

namespace {

constexpr std::int32_t kContentStreamSize = 1023;
// The content sink's buffer: a page's operators reach its stream in runs of this size.
constexpr std::size_t kContentSinkCapacity = 4096;
constexpr std::int32_t kTwipsPerPoint = 20;
constexpr std::int32_t kDefaultPageWidth = 12240;
constexpr std::int32_t kDefaultPageHeight = 15840;

std::int64_t to_points(std::int64_t twips) {
    return twips / kTwipsPerPoint;
}

void set_mode(PdfDocState& state, int mode);

// The position, then the font, then the colour, each only when it differs from what the
// page's content already says.
void sync_text_state(PdfDocState& state) {
    PdfDocOutputState& out = state.out;
    OutputSink& content = state.content;
    const std::int32_t x = device_get_x();
    const std::int32_t y = device_get_y();
    if (!out.text_position_written || x != out.text_x || y != out.text_y) {
        out.text_position_written = true;
        out.text_x = x;
        out.text_y = y;
        put_int_pair_line(content, to_points(x), to_points(std::int64_t{out.page_height} - y),
                          " Td");
    }
    int font = out.current_font;
    if (font < 1 || static_cast<std::size_t>(font) > state.tables.fonts.size()) {
        // A text with no font of ours shows in the fallback font, defined on demand.
        font = define_std_font(state.tables, 0, "", kStdFallbackSize, kStdFallbackStyle);
        if (font == 0)
            font = 1; // every number is taken: any font shows better than none
        out.current_font = font;
    }
    if (font != out.written_font) {
        const StdFontInstance& instance = state.tables.fonts[static_cast<std::size_t>(font) - 1];
        PdfDocPageRecord& page = state.pages.back();
        bool listed = false;
        for (int face : page.faces)
            listed = listed || face == instance.face;
        if (!listed)
            page.faces.push_back(instance.face);
        driver_use_font_metrics(state.tables, font);
        pdfdoc_put_font_name(content, instance.face + 1);
        pdfdoc_put_space(content);
        pdfdoc_put_int(content, instance.size);
        pdfdoc_put_line(content, " Tf");
        out.written_font = font;
    }
    if (!(out.current_colour == out.written_colour)) {
        constexpr float kComponentScale = 1.0f / 255.0f;
        for (int component :
             {out.current_colour.red, out.current_colour.green, out.current_colour.blue}) {
            pdfdoc_put_real(content, component * static_cast<double>(kComponentScale));
            pdfdoc_put_space(content);
        }
        pdfdoc_put_line(content, "rg");
        out.written_colour = out.current_colour;
    }
}

void sync_path_state(PdfDocState& state) {
    PdfDocOutputState& out = state.out;
    const std::int32_t x = device_get_x();
    const std::int32_t y = device_get_y();
    if (out.path_entered || x != out.path_x || y != out.path_y) {
        out.path_x = x;
        out.path_y = y;
        put_int_pair_line(state.content, to_points(x), to_points(std::int64_t{out.page_height} - y),
                          " m");
        out.path_entered = false;
    }
}

void set_mode(PdfDocState& state, int mode) {
    PdfDocOutputState& out = state.out;
    if (mode != out.mode) {
        if (out.mode == pdfdoc_mode_text)
            state.content.put(std::string_view("ET\r\n"));
        if (mode == pdfdoc_mode_text) {
            state.content.put(std::string_view("BT\r\n"));
            out.text_position_written = false;
        }
        if (mode == pdfdoc_mode_path)
            out.path_entered = true;
    }
    out.mode = mode;
    if (mode == pdfdoc_mode_text)
        sync_text_state(state);
}

bool page_open(const PdfDocState& state) {
    return state.out.content_stream != -1 && !state.pages.empty();
}

int rule(std::int64_t end_x, std::int64_t end_y) {
    PdfDocState& state = pdfdoc_state();
    // Outside a page there is nowhere to draw: nothing of it may reach the file.
    if (!page_open(state))
        return 0;
    set_mode(state, pdfdoc_mode_path);
    sync_path_state(state);
    OutputSink& content = state.content;
    put_int_pair_line(content, to_points(end_x), to_points(state.out.page_height - end_y), " l");
    pdfdoc_put_line(content, "S");
    state.out.path_x = saturate_i32(end_x);
    state.out.path_y = saturate_i32(end_y);
    set_mode(state, pdfdoc_mode_none);
    return 0;
}

int select_font(void*, int font) {
    pdfdoc_state().out.current_font = font;
    return 0;
}

int set_colour(void*, int red, int green, int blue) {
    pdfdoc_state().out.current_colour = {red & 0xFF, green & 0xFF, blue & 0xFF};
    return 0;
}

int set_position(void*, std::int32_t) {
    return 0;
}

} // namespace

void pdfdoc_install_device() {
    PdfDocState& state = pdfdoc_state();
    for (int byte = 0; byte < 256; ++byte) {
        int shown = byte;
        if (byte < 32 || byte >= 128) {
            shown = translate_code_page_char(850, 819, byte);
            if (shown < 32 || shown > 255)
                shown = ' ';
        }
        state.latin_text[static_cast<std::size_t>(byte)] = static_cast<std::uint8_t>(shown);
    }
    DeviceInterface& slots = device_interface();
    slots.select_font = select_font;
    slots.set_colour = set_colour;
    slots.show_text = pdfdoc_show_text;
    slots.set_y = set_position;
    slots.set_x = set_position;
    slots.horizontal_rule = pdfdoc_horizontal_rule;
    slots.vertical_rule = pdfdoc_vertical_rule;
    slots.begin_page = pdfdoc_begin_page;
    slots.end_page = pdfdoc_end_page;
    slots.define_font = pdfdoc_define_font;
    install_std_font_metrics(slots, state.tables);
}

int pdfdoc_begin_page(void*, std::int32_t width, std::int32_t height) {
    PdfDocState& state = pdfdoc_state();
    // A page the engine did not end is ended here, so that no two pages share a stream.
    if (state.out.content_stream != -1)
        pdfdoc_end_page(nullptr);
    // A page too small to hold a point is the default page.
    if (width < kTwipsPerPoint || height < kTwipsPerPoint) {
        width = kDefaultPageWidth;
        height = kDefaultPageHeight;
    }
    const int stream = vstream_create(kContentStreamSize);
    if (stream == -1) {
        // Drawing the page elsewhere would put it outside the file's structure: the
        // conversion ends, and its output goes.
        abort_with_error(vstream_table_full() ? RC_WORK_FILE : RC_NO_MEMORY);
    }
    PdfDocPageRecord record;
    record.width = width / kTwipsPerPoint;
    record.height = height / kTwipsPerPoint;
    record.content_stream = stream;
    try {
        state.pages.push_back(std::move(record));
        state.content.open_vstream(stream, kContentSinkCapacity);
    } catch (...) {
        vstream_delete(stream);
        throw;
    }
    PdfDocOutputState& out = state.out;
    out.page_width = width;
    out.page_height = height;
    out.written_font = 0;
    out.text_position_written = false;
    out.text_x = 0;
    out.text_y = 0;
    out.path_x = 0;
    out.path_y = 0;
    out.current_colour = {};
    // A new content stream starts in black.
    out.written_colour = {};
    out.content_stream = stream;
    out.mode = pdfdoc_mode_none;
    return 0;
}

int pdfdoc_end_page(void*) {
    PdfDocState& state = pdfdoc_state();
    if (!page_open(state))
        return 0;
    set_mode(state, pdfdoc_mode_none);
    const unsigned flags = state.pages.back().procset;
    bool known = false;
    for (unsigned set : state.procsets)
        known = known || set == flags;
    if (!known)
        state.procsets.push_back(flags);
    pdfdoc_close_content();
    return 0;
}

void pdfdoc_close_content() {
    PdfDocState& state = pdfdoc_state();
    if (state.content.is_open())
        state.content.close();
    state.out.content_stream = -1;
    state.out.mode = pdfdoc_mode_none;
}

int pdfdoc_show_text(void*, const unsigned char* text, std::int32_t length) {
    PdfDocState& state = pdfdoc_state();
    if (!page_open(state) || length <= 0)
        return 0;
    set_mode(state, pdfdoc_mode_text);
    const StdFontInstance& instance =
        state.tables.fonts[static_cast<std::size_t>(state.out.written_font) - 1];
    const int family = state.tables.faces[static_cast<std::size_t>(instance.face)].family;
    OutputSink& content = state.content;
    if (family == std_family_symbol || family == std_family_zapf_dingbats) {
        // These fonts take the bytes as their own codes.
        pdfdoc_put_string(content, text, static_cast<std::size_t>(length));
    } else {
        // The engine's text is code page 850; the font's encoding is the Windows one.
        std::vector<unsigned char>& shown = state.shown_text;
        const auto count = static_cast<std::size_t>(length);
        // Kept at its largest size: the run is its first count bytes.
        if (shown.size() < count)
            shown.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            shown[i] = state.latin_text[text[i]];
        pdfdoc_put_string(content, shown.data(), count);
    }
    content.put(std::string_view(" Tj\r\n"));
    state.pages.back().procset |= kPdfDocProcSetText;
    set_mode(state, pdfdoc_mode_none);
    return 0;
}

int pdfdoc_horizontal_rule(void*, std::int32_t length, int, std::int32_t) {
    return rule(std::int64_t{device_get_x()} + length, device_get_y());
}

int pdfdoc_vertical_rule(void*, std::int32_t length, int, std::int32_t) {
    return rule(device_get_x(), std::int64_t{device_get_y()} + length);
}

int pdfdoc_define_font(void*, int parent, const char* name, std::int32_t size,
                       std::int32_t attributes) {
    PdfDocState& state = pdfdoc_state();
    return define_std_font(state.tables, parent, name ? std::string_view(name) : "", size,
                           attributes);
}
