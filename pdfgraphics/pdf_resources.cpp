// The page's resources: images and fonts.
//
// The image, font and text callbacks, the resource dictionaries and the resource objects
// are not built yet: until they are, no resource is ever created, so the page's
// Resources hold only the ProcSet and the tail writes no resource object.
#include "pdfgraphics/pdfgraphics.h"
#include "shell/shell.h"

void pdf_install_resource_callbacks(PdfCallback*) {}

void pdf_write_resource_dicts(PdfWriterState&) {}

void pdf_write_resource_objects(PdfWriterState&) {}

void pdf_free_resources(PdfWriterState& state) {
    for (const PdfResource& resource : state.resources)
        if (resource.kind == pdf_resource_image && !resource.file_name.empty())
            file_delete(resource.file_name.c_str());
    state.resources.clear();
    state.current_font = -1;
}
