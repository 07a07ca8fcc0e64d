// Positioned frames of the PDF document revision: their ids, their sizes and where they
// are placed. The standard revision places its frames in the reader.
#include <algorithm>
#include <array>
#include <cstdint>

#include "layout/layout.h"
#include "runtime/saturate.h"

namespace {

constexpr std::int32_t kMinimumFitSize = 1440;
// Only the low byte of kind_id is compared as the frame's id; a kind_id of 0x103 counts as id 3.
constexpr std::int32_t kIdBits = 0xFF;

// A positive failure of an item cannot be told from the answers 0 and 1.
int item_result(int status, const char* routine) {
    if (status > 0 && engine_failure(status)) {
        engine_fatal_error(status, routine);
    }
    return status < 0 ? status : status_ok;
}

} // namespace

// Marks the ids held by existing APO frames, then returns the lowest free one, or -1 when all
// kMaxFrames are taken. Nothing is reserved: until a frame carries the id, a second call returns
// the same one.
int next_APO_id() {
    std::array<bool, kMaxFrames> taken{};
    for (int slot = 0; slot < kMaxFrames; ++slot) {
        const FrameRecord* frame = vantrel_find_frame_by_id(slot);
        if (frame != nullptr && frame->kind == APO_frame) {
            const std::int32_t id = frame->kind_id & kIdBits;
            if (id >= 0 && id < kMaxFrames) {
                taken[static_cast<std::size_t>(id)] = true;
            }
        }
    }
    for (int id = 0; id < kMaxFrames; ++id) {
        if (!taken[static_cast<std::size_t>(id)]) {
            return id;
        }
    }
    return -1;
}

// A width or height of 0 asks for the room left between x or y and the boundary; other values stay
// as they are. The floor wins over the boundary: with x 10000 and a boundary of 10500, the 500
// left becomes 1440.
void calculate_APO_coordinates(const FrameRecord& anchor, std::int32_t x, std::int32_t y,
                               std::int32_t& width, std::int32_t& height) {
    if (width == 0) {
        width = std::max(kMinimumFitSize,
                         saturate_i32(std::int64_t{vantrel_rightmost_boundary(anchor)} - x));
    }
    if (height == 0) {
        height = std::max(kMinimumFitSize,
                          saturate_i32(std::int64_t{vantrel_bottommost_boundary(anchor)} - y));
    }
}

// With wrap 1 this only tests whether the rectangle lies inside the anchor, edges included, and
// answers 1 or 0. Otherwise it makes room by ending the line or page, overwrites x and y, and
// answers 1 or a negative status.
int APO_can_fit_on_page(FrameRecord& anchor, int wrap, std::int32_t& x, std::int32_t& y,
                        std::int32_t width, std::int32_t height) {
    if (wrap == 1) {
        return x >= anchor.origin_x && y >= anchor.origin_y &&
                       std::int64_t{anchor.origin_x} + anchor.width >= std::int64_t{x} + width &&
                       std::int64_t{anchor.origin_y} + anchor.height >= std::int64_t{y} + height
                   ? 1
                   : 0;
    }
    const std::int64_t below =
        std::int64_t{vantrel_distance_to_line_bottom(anchor)} + anchor.largest_increment;
    int status = status_ok;
    if (below + height > vantrel_bottommost_boundary(anchor)) {
        if (line_holds_content(anchor)) {
            status = item_result(vantrel_add_to_document(anchor, item_new_line, nullptr),
                                 "APO_can_fit_on_page");
            if (status < 0) {
                return status;
            }
        }
        anchor.continuation = 0;
        anchor.line_alignment = anchor.paragraph_alignment;
        status = item_result(vantrel_close_page(false), "APO_can_fit_on_page");
    } else if (std::int64_t{anchor.x} + width > vantrel_rightmost_boundary(anchor)) {
        status = item_result(vantrel_add_to_document(anchor, item_new_line, nullptr),
                             "APO_can_fit_on_page");
    }
    if (status < 0) {
        return status;
    }
    // Read only now, because a new line or page above can move the anchor's position.
    x = anchor.x;
    y = vantrel_distance_to_line_bottom(anchor);
    return 1;
}

// A width that reaches past the boundary is cut to what the anchor's own width leaves after x,
// never below 0: anchor width 9000 and x 7000 turn 3000 into 2000. The clamp needs a width that is
// not negative.
std::int32_t narrow_APO_width(const FrameRecord& anchor, std::int32_t x, std::int32_t width) {
    if (std::int64_t{x} + width <= vantrel_rightmost_boundary(anchor)) {
        return width;
    }
    const std::int64_t room = std::int64_t{anchor.width} - x;
    return saturate_i32(std::clamp<std::int64_t>(room, 0, width));
}
