// The filter main of the PDF document filter, over the run both document filters share:
// the engine lays the whole document out through the device, then the file pass writes
// the PDF through the run's output sink.
#include <cstdint>

#include "document/document.h"
#include "layout/layout.h"
#include "pdfdocument/pdfdocument.h"
#include "postscript/doc_filter.h"
#include "postscript/std_fonts.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"
#include "shell/shell.h"

namespace {

constexpr std::int32_t kDeviceResolution = 1440;

} // namespace

int pdfdoc_filter_main(int argc, char** argv) {
    if (argc < 2 || argv == nullptr || argv[1] == nullptr)
        exit_conversion(RC_CANNOT_OPEN);
    parse_arguments(argc - 2, argv + 2);
    exit_conversion(run_document_filter(argv[1], pdfdoc_run_document));
}

int pdfdoc_run_document() {
    PdfDocState& state = pdfdoc_state();
    state.tables = {};
    state.pages.clear();
    state.procsets.clear();
    state.out = {};
    reset_std_font_state();
    set_engine_revision(EngineRevision::pdf_document);
    // No picture reaches this device, so no picture file is ever made.
    device_init("", kDeviceResolution);
    pdfdoc_install_device();
    int result = process_document();
    if (result < 0)
        return result;
    // The file always has a page tree.
    if (state.pages.empty()) {
        pdfdoc_begin_page(nullptr, 12240, 15840);
        pdfdoc_end_page(nullptr);
    }
    result = pdfdoc_write_file();
    if (result < 0)
        return result;
    for (PdfDocPageRecord& page : state.pages) {
        if (page.content_stream != -1)
            vstream_delete(page.content_stream);
    }
    state.pages.clear();
    return result;
}
