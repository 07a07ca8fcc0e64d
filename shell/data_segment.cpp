#include "shell/data_segment.h"

namespace {
// The library's own instance, and the instance this thread is pointed at (null: the
// library's). These two and the busy flag are the library's only mutable globals.
// The pointer is static TLS even in a library loaded at run time: it is read on every
// state access (one load from the thread's block, not a call into the dynamic loader),
// and LeakSanitizer cannot walk the dynamic TLS that threads of a host running
// conversions side by side leave.
DataSegment g_library_ds;
__attribute__((tls_model("initial-exec"))) thread_local DataSegment* t_ds = nullptr;

inline DataSegment& current() {
    return t_ds ? *t_ds : g_library_ds;
}
} // namespace

DataSegment& ds() {
    return current();
}

DataSegment& library_data_segment() {
    return g_library_ds;
}

void reset_to_load_image(DataSegment& instance) {
    const int variant = instance.shell.language_variant;
    const Host16State library_settings = instance.host16;
    instance = DataSegment();
    instance.shell.language_variant = variant;
    instance.host16.allocator = library_settings.allocator;
    instance.host16.library_selector = library_settings.library_selector;
}

Host16State& host16_state() {
    return current().host16;
}

DsScope::DsScope(DataSegment& instance) : saved_(t_ds) {
    t_ds = &instance;
}

DsScope::~DsScope() {
    t_ds = saved_;
}

// Each subsystem's state, the only place that sees them all.
OptionRecord& option_record() {
    return current().options;
}
ProgressState& progress_state() {
    return current().progress;
}
StreamState& stream_state() {
    return current().stream;
}
VStreamState& vstream_state() {
    return current().vstreams;
}
TempNameState& temp_name_state() {
    return current().temp_names;
}
HeapState& heap_state() {
    return current().heap;
}
GfxFileState& gfx_file_state() {
    return current().gfx_files;
}
RecordStreamState& record_stream_state() {
    return current().record_stream;
}
GraphicsState& graphics_state() {
    return current().graphics;
}
ClosedPathState& closed_path_state() {
    return current().closed_path;
}
PdfWriterState& pdf_state() {
    return current().pdf;
}
LayoutState& layout_state() {
    return current().layout;
}

ReaderDocState& doc_reader_state() {
    return ds().document;
}
StdFontState& std_font_state() {
    return ds().std_fonts;
}
PdfDocState& pdfdoc_state() {
    return ds().pdfdoc;
}
DocFilterState& doc_filter_state() {
    return ds().doc_filter;
}
PsDeviceState& ps_state() {
    return ds().postscript;
}

Model3dState& model3d_state() {
    return ds().model3d;
}

FontWidthState& font_width_state() {
    return ds().font_widths;
}
