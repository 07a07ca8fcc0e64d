// The filter main's run that both document filters share.
#include "postscript/doc_filter.h"

#include <exception>

#include "document/document.h"
#include "runtime/runtime.h"
#include "runtime/runtime_state.h"
#include "shell/shell.h"

namespace {

constexpr std::int32_t kStreamBufferSize = 4096;

// A write to the output failed: the error exit closes the files and deletes the output.
void output_write_failed(int code) {
    abort_with_error(code);
    exit_conversion(code);
}

// Whatever ends the conversion inside the run leaves no partial document behind: the
// pages are buffered until the end, so the file would hold the prolog at most.
void drop_output() noexcept {
    try {
        DocFilterState& d = doc_filter_state();
        d.page.discard();
        d.page_slot = -1;
        d.output.discard();
        StreamState& stream = stream_state();
        if (stream.output_handle != -1) {
            file_close(stream.output_handle);
            stream.output_handle = -1;
            d.output_handle = -1;
        }
        if (progress_state().output_deletion_mode == 2 && !d.output_name.empty()) {
            file_delete(d.output_name.c_str());
        }
    } catch (...) {
        // The conversion is ending already; the shell's clean-up closes what is left.
    }
}

class OutputGuard {
  public:
    OutputGuard() : uncaught_(std::uncaught_exceptions()) {}
    ~OutputGuard() {
        if (std::uncaught_exceptions() > uncaught_)
            drop_output();
    }
    OutputGuard(const OutputGuard&) = delete;
    OutputGuard& operator=(const OutputGuard&) = delete;

  private:
    int uncaught_;
};

} // namespace

int run_document_filter(const char* output_name, DocumentRun run) {
    DocFilterState& d = doc_filter_state();
    d = DocFilterState{};
    d.output_name = output_name;
    OptionRecord& options = option_record();
    progress_init(file_size(options.intermediate_name.c_str()), options.flags & 1u, 2);

    const int output = file_open(output_name, 2, 2);
    if (output < 0)
        driver_fatal_error(RC_CANNOT_OPEN);
    d.output_handle = output;
    const int input = file_open(options.intermediate_name.c_str(), 1, 1);
    if (input < 0) {
        driver_close_files();
        driver_fatal_error(RC_WORK_FILE);
    }
    d.input_handle = input;
    const int opened = stream_open(d.input_handle, d.output_handle, kStreamBufferSize);
    if (opened != 0) {
        driver_close_files();
        driver_fatal_error(opened == RC_READ_ERROR ? RC_READ_ERROR : RC_NO_MEMORY);
    }
    d.output.open_file(d.output_handle, output_write_failed);

    int result;
    {
        OutputGuard guard;
        result = run();
    }

    progress_done();
    d.page.close();
    d.page_slot = -1;
    d.output.close();
    stream_close();
    driver_close_files();
    file_delete(option_record().intermediate_name.c_str());
    return result;
}

OutputSink& document_output_sink() {
    return doc_filter_state().output;
}

int process_document() {
    int result = vantrel_begin_processing();
    if (result < 0)
        return result;
    result = vantrel_end_processing();
    return result < 0 ? result : 0;
}

void driver_close_files() {
    DocFilterState& d = doc_filter_state();
    for (int* handle : {&d.output_handle, &d.input_handle}) {
        if (*handle != -1) {
            file_close(*handle);
            *handle = -1;
        }
    }
}

void driver_fatal_error(int code) {
    exit_conversion(code);
}
