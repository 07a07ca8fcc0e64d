// The page's resources: the callbacks that create them, the page's resource dictionaries
// and the resource objects in the full and the fragment form.
#include <algorithm>

#include "graphics/graphics.h"
#include "pdfgraphics/pdf_resources.h"
#include "pdfgraphics/pdfgraphics.h"
#include "shell/shell.h"

namespace {

bool holds_kind(const PdfWriterState& state, int kind) {
    return std::any_of(state.resources.begin(), state.resources.end(),
                       [kind](const PdfResource& resource) { return resource.kind == kind; });
}

void write_dictionary(const PdfWriterState& state, const char* opening, int kind) {
    pdf_write_line(opening);
    for (const PdfResource& resource : state.resources) {
        if (resource.kind != kind)
            continue;
        pdf_write_text(resource.name.c_str(), 0);
        pdf_write_text(" ", 0);
        pdf_write_int(resource.object_number);
        pdf_write_line(" 0 R ");
    }
    pdf_write_line(">>");
}

} // namespace

void pdf_install_resource_callbacks(PdfCallback* slots) {
    slots[gr_colour_table] = pdf_colour_table;
    slots[gr_image_frame] = pdf_image_frame;
    slots[gr_bitmap] = pdf_bitmap;
    slots[gr_bitmap_alt] = pdf_bitmap;
    slots[gr_font] = pdf_select_font;
    slots[gr_text_angle] = pdf_text_angle;
    slots[gr_text_style] = pdf_text_style;
    slots[gr_text] = pdf_text;
}

void pdf_write_resource_dicts(PdfWriterState& state) {
    if (state.images_used && holds_kind(state, pdf_resource_image))
        write_dictionary(state, "/XObject <<", pdf_resource_image);
    // A text before any font record registers its family without a font record, so the
    // fonts themselves decide.
    if (holds_kind(state, pdf_resource_font))
        write_dictionary(state, "/Font <<", pdf_resource_font);
}

void pdf_write_resource_objects(PdfWriterState& state) {
    for (PdfResource& resource : state.resources) {
        if (resource.kind == pdf_resource_image)
            pdf_write_image_object(state, resource);
        else
            pdf_write_font_object(state, resource);
    }
}

void pdf_free_resources(PdfWriterState& state) {
    for (const PdfResource& resource : state.resources)
        if (resource.kind == pdf_resource_image && !resource.file_name.empty())
            file_delete(resource.file_name.c_str());
    state.resources.clear();
    state.current_font = -1;
}
