// Line, point and circular arc.
#include <cmath>

#include "graphics/geometry.h"
#include "model3d/model3d.h"

namespace {

// Segments of a full turn of a tessellated circle.
constexpr int kCircleSegments = 72;

} // namespace

int handle_line(ConversionContext& context) {
    Model3dState& state = model3d_state();
    read_entity_header(state.current_header, context);
    double* p = state.parameter_buffer.data();
    read_3d_reals(p, 6, context);
    Vector4 start = {p[0], p[1], p[2], 1.0};
    Vector4 end = {p[3], p[4], p[5], 1.0};
    const PointNodes from = project_point(start, context);
    const PointNodes to = project_point(end, context);
    set_entity_pen(state.current_header, context);
    for (std::size_t v = 0; v < from.size() && v < to.size(); ++v) {
        write_move_to(from[v].x, from[v].y);
        write_line_to(to[v].x, to[v].y);
    }
    return 0;
}

int handle_point(ConversionContext& context) {
    Model3dState& state = model3d_state();
    read_entity_header(state.current_header, context);
    double* p = state.parameter_buffer.data();
    read_3d_reals(p, 3, context);
    set_entity_pen(state.current_header, context);
    const double h = POINT_MARK_HALF_SIZE;
    PointList list;
    new_point_list(list, {p[0] + h, p[1], p[2], 1.0}, context);
    append_point_list(list, {p[0] - h, p[1], p[2], 1.0}, context);
    append_point_list(list, {p[0], p[1] + h, p[2], 1.0}, context);
    append_point_list(list, {p[0], p[1] - h, p[2], 1.0}, context);
    draw_point_lists(list, 1);
    return 0;
}

int handle_circular_arc(ConversionContext& context) {
    Model3dState& state = model3d_state();
    read_entity_header(state.current_header, context);
    double* p = state.parameter_buffer.data();
    read_3d_reals(p, 7, context);
    const double zt = p[0];
    const double centre[2] = {p[1], p[2]};
    RealPoint ends[2] = {{p[3], p[4]}, {p[5], p[6]}};
    snap_close_coordinates(ends, 2, state.model_tolerance);
    set_entity_pen(state.current_header, context);
    set_entity_fill(state.current_header, kHollowBrush);
    const double r = std::hypot(ends[0].x - centre[0], ends[0].y - centre[1]);
    if (r > state.model_tolerance) {
        const double start[2] = {ends[0].x, ends[0].y};
        const double end[2] = {ends[1].x, ends[1].y};
        draw_circular_arc_3d(context, zt, centre, start, end);
    }
    return 0;
}

void draw_circular_arc_3d(const ConversionContext& context, double zt, const double centre[2],
                          const double start[2], const double end[2]) {
    const double dx = start[0] - centre[0];
    const double dy = start[1] - centre[1];
    const double r = std::hypot(dx, dy);
    const double a0 = std::atan2(dy, dx);
    double sweep = std::atan2(end[1] - centre[1], end[0] - centre[0]) - a0;
    if (sweep <= 0.0) {
        sweep += kFullTurn;
    }
    const bool full = start[0] == end[0] && start[1] == end[1];
    if (!std::isfinite(r) || !std::isfinite(sweep)) {
        return;
    }
    if (full) {
        sweep = kFullTurn;
    }
    int segments = static_cast<int>(std::ceil(sweep / (kFullTurn / kCircleSegments)));
    segments = segments < 1 ? 1 : segments;
    PointList list;
    new_point_list(list, {start[0], start[1], zt, 1.0}, context);
    for (int k = 1; k <= segments; ++k) {
        if (k == segments) {
            const double* last = full ? start : end;
            const double a1 = std::atan2(last[1] - centre[1], last[0] - centre[0]);
            append_point_list(list,
                              {centre[0] + r * std::cos(a1), centre[1] + r * std::sin(a1), zt, 1.0},
                              context);
            break;
        }
        const double a = a0 + sweep * k / segments;
        append_point_list(list, {centre[0] + r * std::cos(a), centre[1] + r * std::sin(a), zt, 1.0},
                          context);
    }
    draw_point_lists(list, 0);
}
