// The engine's document: its work buffers, the main frame, and the fatal exit.
#include "layout/layout.h"
#include "shell/shell.h"

namespace {

// Twips, 1440 to the inch, so the main frame covers 8.5 by 11 inches (12240 / 1440 and 15840 /
// 1440).
constexpr std::int32_t kPageWidth = 12240;
constexpr std::int32_t kPageHeight = 15840;

// Answers 0 whatever the close reports, because vantrel_process_all_frames stops at the first
// negative status and would leave the later frames open.
int close_any_frame(FrameRecord& frame) {
    vantrel_close_frame(&frame);
    return 0;
}

} // namespace

void set_engine_revision(EngineRevision revision) {
    layout_state().revision = revision;
}

void vantrel_set_header_margin(std::int32_t twips) {
    layout_state().page.header_margin = twips;
}

void vantrel_set_footer_margin(std::int32_t twips) {
    layout_state().page.footer_margin = twips;
}

void vantrel_keep_leading_blanks(bool keep) {
    layout_state().line.keep_leading_blanks = keep;
}

int vantrel_open_document() {
    LayoutState& state = layout_state();
    // Nothing of an earlier document may survive: frames, page and line state.
    clear_frame_table();
    // These resets come before vantrel_open_frame, which takes the main frame's starting colour
    // and font from the page state.
    state.page = PageState{};
    state.line = LineState{};
    state.rows = RowState{};
    WorkBuffers& work = state.work;
    for (int* buffer :
         {&work.line_buffer, &work.push_buffer, &work.carry_over_buffer, &work.text_buffer}) {
        *buffer = vantrel_bufopen(kWorkBufferSize);
        if (*buffer == -1) {
            // Nothing can be laid out without them.
            engine_fatal_error(status_no_room, "vantrel_open_document");
        }
    }
    int id = -1;
    const int status =
        vantrel_open_frame(main_frame, 0, 0, 0, kPageWidth, kPageHeight, kWorkBufferSize, id);
    if (status != status_ok) {
        return status;
    }
    FrameRecord* main = vantrel_locate_frame(main_frame, 0);
    if (main == nullptr) {
        return status_broken;
    }
    // Set after the page state was reset above, which would wipe them; a caller's own margins must
    // likewise be set after this function returns.
    state.page.header_margin = 720;
    state.page.footer_margin = 720;
    vantrel_set_default_font_for_frame(*main);
    return status_ok;
}

void release_document() {
    LayoutState& state = layout_state();
    // Frames close while the work buffers are still open, since closing a frame with an unfinished
    // line first adds a new-line item to it.
    vantrel_process_all_frames(close_any_frame);
    WorkBuffers& work = state.work;
    for (int* buffer : {&work.line_buffer, &work.push_buffer, &work.carry_over_buffer}) {
        vantrel_bufclose(*buffer);
        *buffer = -1;
    }
    DeviceState& device = state.device;
    device.registry.clear();
    device.defined.clear();
}

void engine_fatal_error(int code, const char* /*routine*/) {
    exit_conversion(code);
}
