// The door through which items reach the engine, in the form frames and fonts need today;
// line building and page output take it over.
#include "layout/layout.h"

namespace {

// Leaves the nesting depth as it found it on every way out.
class NestingGuard {
  public:
    NestingGuard() : depth_(layout_state().line.nesting_depth) {
        if (++depth_ > kMaxNesting) {
            --depth_;
            engine_fatal_error(status_broken, "vantrel_add_to_document");
        }
    }
    ~NestingGuard() { --depth_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

  private:
    int& depth_;
};

} // namespace

int vantrel_add_to_document(FrameRecord& frame, int item, const std::int32_t* value) {
    NestingGuard nesting;
    LayoutState& state = layout_state();
    if (state.line.overflow) {
        return status_ok;
    }
    const int line = state.work.line_buffer;
    switch (item) {
    case item_revision_mode:
        frame.revision_mode = value != nullptr ? *value : 0;
        return write_buffered_command(line, cmd_revision, frame.revision_mode);
    case item_new_line: {
        // The line moves into the frame as it stands.
        int status = move_buffer_bytes(line, frame.command_buffer);
        if (status == status_ok) {
            status = write_buffered_command(frame.command_buffer, cmd_new_line);
        }
        frame.x = vantrel_left_boundary(frame);
        return status;
    }
    default:
        return status_ok;
    }
}

int vantrel_hit_frame_bottom(FrameRecord&, int) {
    return status_ok;
}
