// The filter main of the PDF document filter: the engine lays the whole document out
// through the device, then the file pass writes the PDF.
#include <cstdint>

#include "document/document.h"
#include "layout/layout.h"
#include "pdfdocument/pdfdocument.h"
#include "postscript/std_fonts.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"
#include "shell/shell.h"

namespace {

constexpr std::int32_t kStreamBufferSize = 4096;
constexpr std::int32_t kDeviceResolution = 1440;

void close_both(int& output, int& input) {
    if (input != -1)
        file_close(input);
    if (output != -1)
        file_close(output);
    input = -1;
    output = -1;
}

} // namespace

int pdfdoc_filter_main(int argc, char** argv) {
    int code = 0;
    if (argc < 2 || argv == nullptr || argv[1] == nullptr)
        exit_conversion(RC_CANNOT_OPEN);
    parse_arguments(argc - 2, argv + 2);
    const char* output_name = argv[1];
    OptionRecord& options = option_record();
    progress_init(file_size(options.intermediate_name.c_str()), options.flags & 1u, 2);
    int output = file_open_raw(output_name, 2);
    int input = -1;
    if (output == -1)
        exit_conversion(RC_CANNOT_OPEN);
    input = file_open_raw(options.intermediate_name.c_str(), 1);
    if (input == -1) {
        close_both(output, input);
        exit_conversion(RC_WORK_FILE);
    }
    if (stream_open(input, output, kStreamBufferSize) != 0) {
        close_both(output, input);
        exit_conversion(RC_NO_MEMORY);
    }
    PdfDocState& state = pdfdoc_state();
    state.output.open_file(output, abort_with_error);
    code = pdfdoc_run_document();
    state.output.close();
    progress_done();
    stream_close();
    close_both(output, input);
    file_delete(options.intermediate_name.c_str());
    exit_conversion(code);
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
    int result = vantrel_begin_processing();
    if (result < 0)
        return result;
    result = vantrel_end_processing();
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
