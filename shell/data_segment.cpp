#include "shell/data_segment.h"

namespace {
// The library's own instance, and the instance this thread is pointed at (null: the
// library's). These two and the busy flag are the library's only mutable globals.
// The pointer is static TLS even in a library loaded at run time: it is read on every
// state access, and LeakSanitizer cannot walk the dynamic TLS that threads of a host
// running conversions side by side leave.
DataSegment g_library_ds;
__attribute__((tls_model("initial-exec"))) thread_local DataSegment* t_ds = nullptr;
} // namespace

DataSegment& ds() {
    return t_ds ? *t_ds : g_library_ds;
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
    return ds().host16;
}

DsScope::DsScope(DataSegment& instance) : saved_(t_ds) {
    t_ds = &instance;
}

DsScope::~DsScope() {
    t_ds = saved_;
}

LayoutState& layout_state() {
    return ds().layout;
}

Model3dState& model3d_state() {
    return ds().model3d;
}

FontWidthState& font_width_state() {
    return ds().font_widths;
}
