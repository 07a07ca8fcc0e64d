// Line, point and circular arc.
#include <cmath>

#include "graphics/geometry.h"
#include "model3d/model3d.h"

// Each handler reads its header and reals into the shared model state, sets the pen and draws the
// entity in every view. Lines and points are projected here or through a point list, while an arc
// is turned into conic coefficients and passed to draw_conic_arc_3d. The parameter buffer is
// reused by later entities, so its values hold only during the call.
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
    // The offsets are added before projection, so the mark's size is in model units. The first
    // pair of points lies along x and the second along y, both at the point's own z.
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
    const double x1 = p[1];
    const double y1 = p[2];
    RealPoint ends[2] = {{p[3], p[4]}, {p[5], p[6]}};
    const double tolerance = model_tolerance();
    snap_close_coordinates(ends, 2, tolerance);
    set_entity_pen(state.current_header, context);
    set_entity_fill(state.current_header, kHollowBrush);
    // Measured after snapping and from the start point alone, so the circle passes exactly through
    // the snapped start.
    const double r = std::hypot(ends[0].x - x1, ends[0].y - y1);
    // A radius within tolerance, or NaN, draws no curve. With centre (1, 2) and start (4, 6), r is
    // 5 and the coefficients are 1, 0, 1, -2, -4, -20.
    if (r > tolerance) {
        // The conic of the circle.
        const double k[6] = {1, 0, 1, -2 * x1, -2 * y1, x1 * x1 + y1 * y1 - r * r};
        const double start[2] = {ends[0].x, ends[0].y};
        const double end[2] = {ends[1].x, ends[1].y};
        draw_conic_arc_3d(k, zt, start, end, context);
    }
    return 0;
}
