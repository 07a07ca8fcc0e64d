// The PostScript device: prolog, pages, text, fonts, colours and rules.
#include <algorithm>
#include <cstring>

#include "layout/layout.h"
#include "postscript/postscript.h"
#include "runtime/number_text.h"
#include "runtime/runtime.h"
#include "runtime/saturate.h"

namespace {

// Each Latin font re-encoded to ISO Latin-1, except that the straight quote, the hyphen
// and the grave accent print as the glyphs their widths were measured with.
#define KRV_PS_REENCODE(font)                                                                      \
    "/" font " findfont", "dup length dict begin",                                                 \
        "   {1 index /FID ne {def} {pop pop} ifelse} forall",                                      \
        "   /Encoding ISOLatin1Encoding 256 array copy dup 39 /quotesingle put dup 45 "            \
        "/hyphen put dup 96 /grave put def",                                                       \
        "   currentdict", "end", "/ISO" font " exch definefont pop"

constexpr std::int32_t kPageBufferSize = 1023;
// 612 by 792 points after the division by 20.
constexpr std::int32_t kDefaultPageWidth = 12240;  // twips
constexpr std::int32_t kDefaultPageHeight = 15840; // twips

PsDeviceState& st() {
    return ps_state();
}

// Target -1 is the output file itself, so outside a page nothing may be drawn: it would land among
// the finished pages.
bool in_page(const PsDeviceState& s) {
    return s.target != -1;
}

void put_line(int target, std::string_view token) {
    driver_put_token(target, token);
    driver_put_crlf(target);
}

// Text always states its position: the current point after a show or a stroke is not the
// one the engine means.
void ps_sync_state(PsDeviceState& s, OutputSink& sink) {
    // The sink must be the one of s.target, because the lines below mix writes through both.
    put_int_pair_line(sink, twips_to_points(device_get_x()), flip_twips_to_points(device_get_y()),
                      " moveto");
    // The font is written only when it differs from the last one written on this page, which keeps
    // runs of text in one font short.
    if (s.current_font != s.written_font) {
        driver_use_font_metrics(s.tables, s.current_font);
        const StdFontSpec spec = std_font_spec(s.tables, s.current_font);
        driver_put_name(s.target, base_font_name(spec.family, spec.style));
        put_line(s.target, " findfont");
        driver_put_int(s.target, spec.size);
        put_line(s.target, " scalefont");
        put_line(s.target, "setfont");
        s.written_font = s.current_font;
    }
    // The flag forces the first colour of a page out even when it happens to equal written_colour.
    if (!s.colour_written || s.colour != s.written_colour) {
        // Maps 0 to 255 onto 0 to 1 with three truncated decimals: 128 / 255 = 0.5019 prints as
        // 0.501.
        ps_put_fixed(s.target, s.colour.red / 255.0);
        driver_put_space(s.target);
        ps_put_fixed(s.target, s.colour.green / 255.0);
        driver_put_space(s.target);
        ps_put_fixed(s.target, s.colour.blue / 255.0);
        driver_put_space(s.target);
        put_line(s.target, "setrgbcolor");
        s.written_colour = s.colour;
        s.colour_written = true;
    }
}

// Text mode (1) brings the state up to date through the target's sink.
void ps_set_output_mode(PsDeviceState& s, int mode, OutputSink& sink) {
    if (mode == 1)
        ps_sync_state(s, sink);
    s.mode = mode;
}

// For callers that hold no sink yet; the target's sink is looked up only when mode 1 needs it.
void ps_set_output_mode(PsDeviceState& s, int mode) {
    if (mode == 1)
        ps_sync_state(s, driver_sink(s.target));
    s.mode = mode;
}

void write_line_style(PsDeviceState& s) {
    // Width and dash stay in force after a stroke, so they are written only on a change of type.
    // Type 4, for example, gives a dash of 3 at width 1, and a type not listed gives a solid line
    // of width 1.
    if (s.line_type != s.written_line_type) {
        int width = 1;
        int dash = 0;
        switch (s.line_type) {
        case 0:
            width = 0;
            break;
        case 2:
        case 5:
            width = 2;
            break;
        case 3:
            dash = 6;
            break;
        case 4:
            dash = 3;
            break;
        case 6:
            width = 3;
            break;
        default:
            break;
        }
        ps_set_dash(s.target, width, dash);
        s.written_line_type = s.line_type;
    }
    // The start point is stated for every rule, changed style or not, because stroke clears the
    // path and with it the current point.
    put_int_pair_line(driver_sink(s.target), twips_to_points(device_get_x()),
                      flip_twips_to_points(device_get_y()), " moveto");
}

// A rule from the engine's position; the end is computed in twips so that it rounds once.
void draw_rule(PsDeviceState& s, std::int32_t dx, std::int32_t dy, int line_type, bool new_path) {
    // Mode 2 skips the text sync, so neither font nor colour is written here.
    ps_set_output_mode(s, 2);
    s.line_type = line_type;
    if (new_path)
        put_line(s.target, "newpath");
    write_line_style(s);
    // The sum is taken in 64 bits and saturated before use. From x = 30 with dx = 30 the end is 60
    // / 20 = 3 points, whereas converting each part first would give 1 + 1 = 2.
    const std::int64_t x = std::int64_t{device_get_x()} + dx;
    const std::int64_t y = std::int64_t{device_get_y()} + dy;
    put_int_pair_line(driver_sink(s.target), twips_to_points(saturate_i32(x)),
                      flip_twips_to_points(saturate_i32(y)), " lineto");
    put_line(s.target, "stroke");
    s.mode = 0;
}

} // namespace

// One header line plus 7 lines for each of the 13 fonts gives 92 entries; ps_put_lines stops at
// the null entry.
extern const char* const ps_prolog[] = {
    "%!",
    KRV_PS_REENCODE("Courier"),
    KRV_PS_REENCODE("Courier-Bold"),
    KRV_PS_REENCODE("Courier-Oblique"),
    KRV_PS_REENCODE("Courier-BoldOblique"),
    KRV_PS_REENCODE("Helvetica"),
    KRV_PS_REENCODE("Helvetica-Bold"),
    KRV_PS_REENCODE("Helvetica-Oblique"),
    KRV_PS_REENCODE("Helvetica-BoldOblique"),
    KRV_PS_REENCODE("Times-Roman"),
    KRV_PS_REENCODE("Times-Bold"),
    KRV_PS_REENCODE("Times-Italic"),
    KRV_PS_REENCODE("Times-BoldItalic"),
    KRV_PS_REENCODE("Symbol"),
    nullptr,
};

// Truncates towards zero: 39 gives 1 and -39 gives -1.
std::int32_t twips_to_points(std::int32_t twips) {
    return twips / 20;
}

// The engine measures y down from the top in twips, PostScript up from the bottom. On a page 15840
// high, y = 1440 gives (15840 - 1440) / 20 = 720. The 64-bit subtraction cannot overflow for
// extreme positions.
std::int32_t flip_twips_to_points(std::int32_t y) {
    return static_cast<std::int32_t>((std::int64_t{st().page_height} - y) / 20);
}

int ps_run_document() {
    PsDeviceState& s = st();
    // The paper options were set before the run, so they are carried across the reset of
    // everything else.
    const PaperOptions paper = s.paper;
    s = PsDeviceState{};
    s.paper = paper;
    reset_std_font_state();

    int result = ps_put_lines(-1, ps_prolog);
    if (result < 0)
        return result;
    device_init(doc_filter_state().output_name.c_str(), kTwipsPerInch);
    ps_install_device(device_interface());

    result = process_document();
    if (result < 0)
        return result;
    // A document that produced no page still gets one blank page of the default size.
    if (s.pages.empty()) {
        ps_begin_page(nullptr, kDefaultPageWidth, kDefaultPageHeight);
        ps_end_page(nullptr);
    }
    for (const PsPage& page : s.pages) {
        result = ps_copy_page(page.buffer);
        if (result < 0)
            return result;
    }
    // The buffers are deleted only after every page has been copied; a negative status above
    // returns before this point.
    for (PsPage& page : s.pages) {
        vstream_delete(page.buffer);
        page.buffer = -1;
    }
    s.pages.clear();
    return result;
}

int ps_copy_page(int buffer) {
    // The page's work file goes as soon as its bytes are out.
    DocFilterState& d = doc_filter_state();
    OutputSink& out = d.output;
    // For -1 the bytes come from the filter stream's input, which has no virtual stream to read in
    // blocks.
    if (buffer == -1) {
        for (int byte = driver_get_byte(buffer); byte != -1; byte = driver_get_byte(buffer))
            out.put(static_cast<std::uint8_t>(byte));
        return driver_put_crlf(-1);
    }
    // What driver_get_byte does byte by byte, in runs: the page's sink is flushed first.
    if (d.page_slot == buffer)
        d.page.flush();
    std::uint8_t run[4096];
    for (std::int32_t got;
         (got = vstream_read_bytes(buffer, run, static_cast<std::int32_t>(sizeof run))) > 0;)
        out.put(run, static_cast<std::size_t>(got));
    return driver_put_crlf(-1);
}

void ps_page_transform(int target, std::int32_t width, std::int32_t height,
                       const PaperOptions& paper) {
    double w = width;
    double h = height;
    const double margin = paper.margin;
    // The printable area, with the margin taken off both sides: paper of 612 by 792 with margin 36
    // leaves 540 by 720.
    const double pw = paper.width - 2.0 * margin;
    const double ph = paper.height - 2.0 * margin;
    bool rotate = false;
    double scale = 1;
    if (w > pw || h > ph) {
        // Turned only when the page is too large and page and paper have opposite orientations; a
        // square page or square paper never turns. Swapping w and h then lets the scale be
        // computed as for an upright page.
        rotate = (h > w && paper.height < paper.width) || (h < w && paper.height > paper.width);
        if (rotate)
            std::swap(w, h);
        // The scale is written to three places; a page so large that it would print as 0
        // would leave nothing drawable (Ghostscript stops at the first show).
        scale = std::max(std::min(pw / w, ph / h), 0.001);
    }
    if (rotate) {
        // After the turn x runs up the paper and y to the left, so the origin must move to the
        // right edge. A 792 by 612 page on 612 by 792 paper with margin 36 has w = 612 after the
        // swap and scale 540 / 612, giving -540 - 72 = -612.
        put_line(target, "90 rotate");
        driver_put_token(target, "0 ");
        ps_put_fixed(target, -(w * scale) - 2.0 * margin);
        put_line(target, " translate");
    }
    // Comes after the turn, so it follows the turned axes, and before the scale, so the margin
    // keeps its full size.
    if (paper.margin != 0) {
        driver_put_int(target, paper.margin);
        driver_put_space(target);
        driver_put_int(target, paper.margin);
        put_line(target, " translate");
    }
    // A page that fits keeps scale 1 and is not enlarged.
    if (scale != 1) {
        ps_put_fixed(target, scale);
        driver_put_space(target);
        ps_put_fixed(target, scale);
        put_line(target, " scale");
    }
}

int ps_begin_page(void*, std::int32_t width, std::int32_t height) {
    PsDeviceState& s = st();
    // A page of no size cannot be fitted to the paper.
    if (width / 20 < 1 || height / 20 < 1) {
        // Both sides are replaced even when only one is too small; 19 twips already count as 0
        // points.
        width = kDefaultPageWidth;
        height = kDefaultPageHeight;
    }
    // An unfinished page is closed first, so that it still gets its showpage and its buffer is
    // written out.
    if (in_page(s))
        ps_end_page(nullptr);
    s.page_width = width;
    s.page_height = height;
    const int buffer = vstream_create(kPageBufferSize);
    if (buffer == -1) {
        // A page drawn anywhere but into its own buffer would come out of order.
        abort_with_error(vstream_table_full() ? RC_WORK_FILE : RC_NO_MEMORY);
    }
    s.pages.push_back({width / 20, height / 20, buffer});
    // showpage resets colour, line width and dash, so what the last page wrote no longer holds.
    // Clearing these makes the first text and the first rule of this page state everything again.
    s.written_font = -1;
    s.colour_written = false;
    s.written_line_type = -1;
    // The engine's choices start afresh too: a font or colour selected before this call does not
    // carry over into the page.
    s.current_font = 0;
    s.line_type = 0;
    s.colour = PsColour{};
    s.target = buffer;
    ps_page_transform(s.target, width / 20, height / 20, s.paper);
    s.mode = 0;
    return 0;
}

int ps_end_page(void*) {
    PsDeviceState& s = st();
    // Makes a second call harmless, as when the page was already closed by ps_begin_page.
    if (!in_page(s))
        return 0;
    s.mode = 0;
    driver_put_crlf(s.target);
    put_line(s.target, "showpage");
    // Must run while s.target still names the buffer; it writes out the waiting bytes that
    // ps_copy_page will read later.
    doc_end_target(s.target);
    s.target = -1;
    return 0;
}

int ps_show_text(void*, const unsigned char* text, std::int32_t length) {
    PsDeviceState& s = st();
    if (!in_page(s) || length <= 0)
        return 0;
    // Looked up once and used for the whole string, with the state written ahead of it into the
    // same buffer.
    OutputSink& sink = driver_sink(s.target);
    ps_set_output_mode(s, 1, sink);
    const StdFontSpec spec = std_font_spec(s.tables, s.current_font);
    // The family decides how bytes above 126 are escaped: through ISO 8859-1 for Latin fonts,
    // unchanged for those with their own encoding.
    ps_put_string(sink, text, static_cast<std::size_t>(length), std_family_is_latin(spec.family));
    sink.put(std::string_view(" show\r\n"));
    s.mode = 0;
    return 0;
}

int ps_horizontal_rule(void*, std::int32_t length, int line_type, std::int32_t) {
    PsDeviceState& s = st();
    if (in_page(s))
        draw_rule(s, length, 0, line_type, true);
    return 0;
}

int ps_vertical_rule(void*, std::int32_t length, int line_type, std::int32_t) {
    PsDeviceState& s = st();
    // Adding length to y makes the rule run down the page, since a larger y flips to a smaller
    // PostScript coordinate.
    if (in_page(s))
        draw_rule(s, 0, length, line_type, false);
    return 0;
}

int ps_define_font(void*, int parent, const char* name, std::int32_t size,
                   std::int32_t attributes) {
    return define_std_font(st().tables, parent, name != nullptr ? name : "", size, attributes);
}

// Only records the choice. The font reaches the page with the next text, so selections that are
// replaced before any text leave no output.
int driver_select_font(void*, int font) {
    st().current_font = font;
    return 0;
}

int driver_set_colour(void*, int red, int green, int blue) {
    // Clamping keeps the later division by 255 within 0 to 1: 300 becomes 255 and -5 becomes 0.
    // Like the font, the colour is written with the next text.
    st().colour = {std::clamp(red, 0, 255), std::clamp(green, 0, 255), std::clamp(blue, 0, 255)};
    return 0;
}

// Nothing to store: text and rules ask device_get_x and device_get_y for the position at the
// moment they draw.
int driver_set_x(void*, std::int32_t) {
    return 0;
}

int driver_set_y(void*, std::int32_t) {
    return 0;
}

void ps_install_device(DeviceInterface& slots) {
    // Runs first, so the assignments below win for any slot that both would set.
    install_std_font_metrics(slots, st().tables);
    slots.select_font = driver_select_font;
    slots.set_colour = driver_set_colour;
    slots.show_text = ps_show_text;
    slots.set_y = driver_set_y;
    slots.set_x = driver_set_x;
    slots.horizontal_rule = ps_horizontal_rule;
    slots.vertical_rule = ps_vertical_rule;
    slots.begin_page = ps_begin_page;
    slots.end_page = ps_end_page;
    slots.define_font = ps_define_font;
}
