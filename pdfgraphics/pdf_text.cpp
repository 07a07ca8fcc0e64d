// Fonts and text: the face table, the font resources and the text objects.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "graphics/graphics.h"
#include "pdfgraphics/pdf_resources.h"
#include "pdfgraphics/pdf_state.h"
#include "pdfgraphics/pdfgraphics.h"
#include "runtime/runtime.h"

namespace {

// Turns font, angle, style and text records into PDF text. Angle and style records only store
// values in the shared writer state; a text record combines them with the current font into one
// BT/ET object. A family is registered on first use as four consecutive resources, so a member is
// found by adding 0 to 3 to current_font. The font objects are written from that list later, once
// the page content has ended.
constexpr int kFamilyMembers = 4;
constexpr int kFamilies = 5;
// The shared limit must be exactly 5 * 4 = 20, so adding a family here does not build until that
// constant follows.
static_assert(kFamilies * kFamilyMembers == kPdfMaxFontResources);

// Plain, bold, italic, bold italic.
constexpr const char* pdf_base_font_groups[kFamilies][kFamilyMembers] = {
    {"/Times-Roman", "/Times-Bold", "/Times-Italic", "/Times-BoldItalic"},
    {"/Courier", "/Courier-Bold", "/Courier-Oblique", "/Courier-BoldOblique"},
    {"/Helvetica", "/Helvetica-Bold", "/Helvetica-Oblique", "/Helvetica-BoldOblique"},
    {"/Symbol", "/Symbol", "/Symbol", "/Symbol"},
    {"/ZapfDingbats", "/ZapfDingbats", "/ZapfDingbats", "/ZapfDingbats"},
};

// Before any font record a text is set in this many points.
constexpr double kDefaultFontHeight = 12.0;
// Bytes of a text after which its string continues on the next line.
constexpr int kTextLineBytes = 250;

constexpr int kStyleBold = 1;
constexpr int kStyleItalic = 2;

// The member of the family a style word picks.
int style_member(int style) {
    // Other bits of the style word are masked off: style 6 leaves only the italic bit and gives
    // member 2.
    switch (style & (kStyleBold | kStyleItalic)) {
    case kStyleBold | kStyleItalic:
        return 3;
    case kStyleBold:
        return 1;
    case kStyleItalic:
        return 2;
    default:
        return 0;
    }
}

// The symbolic fonts draw their glyphs only through their built-in encodings.
bool has_builtin_encoding(int family) {
    return family == pdf_family_symbol || family == pdf_family_zapf_dingbats;
}

void write_text_string(const ReaderText& text) {
    pdf_write_text("(", 0);
    int written = 0;
    for (unsigned char byte : text.bytes) {
        // The string ends at the first zero byte, even when more bytes follow it.
        if (byte == 0)
            break;
        // Inside a PDF literal string a backslash starts an escape and parentheses delimit, so all
        // three are written escaped.
        if (byte == '\\' || byte == '(' || byte == ')')
            put_output_byte('\\');
        put_output_byte(byte);
        // Counts text bytes, not the added backslashes. A backslash before the line end is PDF's
        // continuation mark, so the break adds nothing to the shown text.
        if (++written % kTextLineBytes == 0) {
            put_output_byte('\\');
            pdf_write_line_end();
        }
    }
    pdf_write_line(") Tj");
}

} // namespace

const char* pdf_base_font_name(int family, int member) {
    // An unknown family falls back to Times and an unknown member to plain, which keeps both table
    // indexes in range.
    if (family < 0 || family >= kFamilies)
        family = pdf_family_times;
    if (member < 0 || member >= kFamilyMembers)
        member = 0;
    return pdf_base_font_groups[family][member];
}

void pdf_use_font_family(PdfWriterState& state, int family) {
    for (std::size_t i = 0; i < state.resources.size(); ++i) {
        const PdfResource& resource = state.resources[i];
        // Members are registered plain first, so the first match is the plain member that
        // current_font must point to.
        if (resource.kind == pdf_resource_font && resource.family == family) {
            state.current_font = static_cast<int>(i);
            return;
        }
    }
    // Taken before the members are appended: with two images already in the list, first is 2 and
    // the family fills 2 to 5.
    const int first = static_cast<int>(state.resources.size());
    for (int member = 0; member < kFamilyMembers; ++member) {
        PdfResource font;
        font.kind = pdf_resource_font;
        // Object numbers come from the counter images share; the number in the name has its own
        // counter.
        font.object_number = pdf_take_numbers(state.next_object_number, 1);
        font.name = "/TWGfont" + std::to_string(pdf_take_numbers(state.next_font_number, 1));
        font.file_name = pdf_base_font_name(family, member);
        font.family = family;
        state.resources.push_back(font);
    }
    state.current_font = first;
}

double pdf_text_font_height(const PdfWriterState& state) {
    // fonts_used is set only by a font record, so a family registered by a text alone still gets
    // the default height.
    return state.fonts_used ? reader_font().height.real_y : kDefaultFontHeight;
}

int pdf_select_font(void*) {
    PdfWriterState& state = pdf_state();
    // Nothing is written here; the next text object names the font in its own Tf.
    pdf_use_font_family(state, pdf_font_family_for_face(reader_font().face.c_str()));
    state.fonts_used = 1;
    return 0;
}

int pdf_text_angle(void*) {
    const double hundredths = reader_state().text_angle_word;
    // The word counts hundredths of a degree and the sign is turned round: 9000 becomes -pi/2.
    pdf_state().text_angle = -(hundredths / 100.0) * kPi / 180.0;
    return 0;
}

int pdf_text_style(void*) {
    pdf_state().text_style = reader_text().style;
    return 0;
}

int pdf_text(void*) {
    pdf_require_head();
    PdfWriterState& state = pdf_state();
    // A text before any font record is set in the font records' default family.
    if (state.current_font < 0)
        pdf_use_font_family(state, pdf_family_times);
    const ReaderText& text = reader_text();

    // Must come before BT: the fill colour call below would otherwise end a waiting move with an
    // "n" inside the text object.
    pdf_end_pending_path(state);
    pdf_write_line("BT");
    state.fill_colour = state.pen_colour;
    pdf_write_fill_colour(state);
    // Mode 0 fills the glyphs, which is why the pen colour has just been set as the fill colour.
    pdf_write_line("0 Tr");

    // With the plain member at index 4, a bold italic style selects index 7.
    const std::size_t font = static_cast<std::size_t>(state.current_font) +
                             static_cast<std::size_t>(style_member(state.text_style));
    pdf_write_text(state.resources[font].name.c_str(), 0);
    pdf_write_text(" ", 0);
    pdf_write_real(pdf_text_font_height(state));
    pdf_write_line(" Tf");

    const double x = text.position.real_x;
    const double y = text.position.real_y;
    if (state.text_angle != 0.0) {
        const double c = snapped_cos(state.text_angle);
        const double s = snapped_sin(state.text_angle);
        // The matrix is c s -s c x y; at -pi/2 that is 0 -1 1 0 x y.
        for (double value : {c, s, -s, c, x}) {
            pdf_write_real(value);
            pdf_write_text(" ", 0);
        }
        pdf_write_real(y);
        pdf_write_line(" Tm");
    } else {
        // BT resets the text matrix to identity, so this offset is the absolute position.
        pdf_write_real(x);
        pdf_write_text(" ", 0);
        pdf_write_real(y);
        pdf_write_line(" Td");
    }
    write_text_string(text);
    pdf_write_line("ET");
    // A text is filled in the pen colour; shapes after it are filled with the brush.
    if (state.brush_colour != state.pen_colour) {
        // When the two colours are equal the text's own rg already suits later shapes and nothing
        // is written.
        state.fill_colour = state.brush_colour;
        pdf_write_fill_colour(state);
    }
    return 0;
}

void pdf_write_font_object(PdfWriterState& state, PdfResource& resource) {
    if (state.fragment) {
        pdf_write_line("%Object Type: Font");
        pdf_write_text("%Object Name: ", 0);
        pdf_write_line(resource.name.c_str());
    } else {
        // Starting the object also notes where it begins for the cross-reference table, which the
        // fragment form does not have.
        pdf_begin_object(state, resource.object_number);
    }
    pdf_write_line("<<");
    pdf_write_line("/Type /Font");
    pdf_write_line("/Subtype /Type1");
    pdf_write_text("/Name ", 0);
    pdf_write_line(resource.name.c_str());
    pdf_write_text("/BaseFont ", 0);
    // For a font resource, file_name holds the base font name and not a file.
    pdf_write_line(resource.file_name.c_str());
    if (!has_builtin_encoding(resource.family))
        pdf_write_line("/Encoding /WinAnsiEncoding");
    pdf_write_line(">>");
    pdf_write_line("endobj");
}
