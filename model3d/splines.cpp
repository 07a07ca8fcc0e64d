// Parametric spline curves, rational B-spline curves and parametric spline surfaces.
#include <cmath>
#include <vector>

#include "model3d/model3d.h"

namespace {

// One triangle of the basis recursion: row[j] holds the basis of the current order at
// knot i + j; every value is formed with the same operations the recursion performs.
void raise_basis_order(std::vector<double>& row, double t, const double* knots, int order,
                       std::int64_t i, std::size_t count) {
    // Works in place and needs ascending j: row[j + 1] must still hold the value of the order
    // below when row[j] is replaced. With knots 0, 1, 2, 3 and t = 0.5, raising to order 2 turns
    // row[0] from 1 into 0.5.
    for (std::size_t j = 0; j < count; ++j) {
        const std::int64_t at = i + static_cast<std::int64_t>(j);
        double value = 0.0;
        const double left = knots[at + order - 1] - knots[at];
        // Repeated knots make a span of no width; its term counts as 0 instead of dividing by
        // zero.
        if (left != 0.0) {
            value += (t - knots[at]) / left * row[j];
        }
        const double right = knots[at + order] - knots[at + 1];
        if (right != 0.0) {
            value += (knots[at + order] - t) / right * row[j + 1];
        }
        row[j] = value;
    }
}

// The basis functions of the order starting at knots first … first + count - 1.
std::vector<double> basis_row(double t, const double* knots, int order, std::int64_t first,
                              std::size_t count) {
    // Each raise uses up one value at the end of the row, so order 1 starts with count + order - 1
    // of them: one function of order 4 needs four, then three, two and one.
    std::vector<double> row(count + static_cast<std::size_t>(order), 0.0);
    for (std::size_t j = 0; j < row.size() - 1; ++j) {
        const std::int64_t at = first + static_cast<std::int64_t>(j);
        // The spans are half-open, so a t on an inner knot belongs to the span that starts there,
        // and a t on the last knot belongs to none.
        row[j] = knots[at] <= t && t < knots[at + 1] ? 1.0 : 0.0;
    }
    for (int k = 2; k <= order; ++k) {
        raise_basis_order(row, t, knots, k, first, count + static_cast<std::size_t>(order - k));
    }
    row.resize(count);
    return row;
}

void draw_one_polyline(const PointList& list) {
    draw_point_lists(list, 0);
}

} // namespace

double bspline_basis(double t, const double* knots, int order, int i) {
    if (order < 1) {
        return 0.0;
    }
    return basis_row(t, knots, order, i, 1)[0];
}

bool rational_bspline_point(double out[3], double t, int order, std::int64_t k, const double* knots,
                            const double* weights, const double* control) {
    // There are k + 1 basis functions, one per control point, so knots must hold k + order + 1
    // values, weights k + 1 and control 3(k + 1).
    const std::vector<double> basis =
        basis_row(t, knots, order, 0, static_cast<std::size_t>(k + 1));
    double sum[3] = {0.0, 0.0, 0.0};
    double weight_sum = 0.0;
    for (std::size_t j = 0; j < basis.size(); ++j) {
        const double wb = weights[j] * basis[j];
        for (int c = 0; c < 3; ++c) {
            sum[c] += control[3 * j + static_cast<std::size_t>(c)] * wb;
        }
        weight_sum += wb;
    }
    for (int c = 0; c < 3; ++c) {
        out[c] = weight_sum != 0.0 ? sum[c] / weight_sum : 0.0;
    }
    return weight_sum != 0.0;
}

double bicubic_patch_value(double u, double v, const double coefficients[16], double u_start,
                           double v_start) {
    // The polynomial is in offsets from the patch's own start, not in the surface's parameters.
    // The powers of s and t are built up by multiplication along the loops.
    const double s = u - u_start;
    const double t = v - v_start;
    double result = 0.0;
    double tj = 1.0;
    for (int j = 0; j < 4; ++j) {
        double si = 1.0;
        for (int i = 0; i < 4; ++i) {
            result += coefficients[4 * j + i] * si * tj;
            si *= s;
        }
        tj *= t;
    }
    return result;
}

int handle_parametric_spline_curve(ConversionContext& context) {
    Model3dState& state = model3d_state();
    read_entity_header(state.current_header, context);
    const EntityHeader header = state.current_header;
    EntityFields fields(context);
    for (int i = 0; i < 3; ++i) {
        fields.integer();
    }
    const std::int64_t n = fields.integer();
    // The n + 1 breakpoints are read just to get past them; the curve is not evaluated between
    // them.
    for (std::int64_t i = 0; i <= n && !fields.ended(); ++i) {
        fields.real_or_zero();
    }
    PointList points;
    for (std::int64_t g = 0; g <= n && !fields.ended(); ++g) {
        double group[12];
        for (double& value : group) {
            value = fields.real_or_zero();
        }
        // Values 0, 4 and 8 of the twelve are the group's x, y and z; the others are not used. The
        // curve is drawn as straight lines between these points.
        Vector4 p = {group[0], group[4], group[8], 1.0};
        points.push_back(project_point(p, context));
    }
    fields.finish();
    // A negative count or an entity without groups ends here, before the first point is looked at.
    if (points.empty()) {
        return 0;
    }
    for (std::size_t v = 0; v < points.front().size(); ++v) {
        set_entity_pen(header, context);
        write_move_to(points[0][v].x, points[0][v].y);
        for (std::size_t i = 1; i < points.size(); ++i) {
            write_line_to(points[i][v].x, points[i][v].y);
        }
    }
    return 0;
}

int handle_rational_bspline_curve(ConversionContext& context) {
    Model3dState& state = model3d_state();
    read_entity_header(state.current_header, context);
    const EntityHeader header = state.current_header;
    EntityFields fields(context);
    const std::int64_t k = fields.integer();
    const std::int64_t m = fields.integer();
    for (int i = 0; i < 4; ++i) {
        fields.integer();
    }
    const std::int64_t order = m + 1;
    // The rest of the entity is consumed before leaving, so the stream stays in step. An m of 29
    // gives order 30 and is still accepted.
    if (k < 0 || m < 0 || order > kMaxSplineOrder) {
        fields.finish();
        return 0;
    }
    // Every array grows as its values arrive; a curve whose text ends early has no
    // parameter range and draws nothing.
    std::vector<double> knots;
    std::vector<double> weights;
    std::vector<double> control;
    // For k = 3 and m = 3 the entity holds 8 knots, 4 weights and 12 control reals, in this order.
    for (std::int64_t i = 0; i < k + m + 2 && !fields.ended(); ++i) {
        knots.push_back(fields.real_or_zero());
    }
    for (std::int64_t i = 0; i < k + 1 && !fields.ended(); ++i) {
        weights.push_back(fields.real_or_zero());
    }
    for (std::int64_t i = 0; i < 3 * (k + 1) && !fields.ended(); ++i) {
        control.push_back(fields.real_or_zero());
    }
    // The range goes through the shared buffer: an empty field keeps the value already there,
    // which may come from an earlier entity.
    double* range = state.parameter_buffer.data();
    // Taken before the range is read: the control points must not have been the entity's last
    // fields, and after the next read the range's start must not have been either.
    const bool complete = !fields.ended();
    fields.real(range[0]);
    const bool has_end = !fields.ended();
    fields.real(range[1]);
    fields.finish();
    set_entity_pen(header, context);
    if (!complete || !has_end) {
        return 0;
    }
    const double v0 = range[0];
    const double v1 = range[1];
    if (!std::isfinite(v0) || !std::isfinite(v1)) {
        return 0;
    }
    // The step of 0.3 parameter units, widened so that no range gives more samples than
    // the cap.
    double step = 0.3;
    // A range of 6000 would need 20000 steps of 0.3, so the step becomes 6000 / 9998, about 0.6. A
    // reversed range fails this test and the loop below, leaving just its two ends.
    if ((v1 - v0) / step > kMaxSplineSamples - 2) {
        step = (v1 - v0) / (kMaxSplineSamples - 2);
    }
    std::vector<double> samples = {v0};
    for (double t = v0 + step; t < v1 && samples.size() < kMaxSplineSamples - 1; t += step) {
        if (t <= samples.back()) {
            break; // the step no longer moves t
        }
        samples.push_back(t);
    }
    // There is at least one knot here, because an entity that ended before its range has already
    // returned.
    const double last_knot = knots.back();
    double end = v1;
    // At the last knot the half-open spans make every basis function 0, so the end is taken 0.01
    // earlier if that is still past the last sample. A range from 0 to 1 with last knot 1 gives 0,
    // 0.3, 0.6, 0.9 and 0.99.
    if (last_knot <= v1 && v1 - 0.01 > samples.back()) {
        end = v1 - 0.01;
    }
    samples.push_back(end);
    PointList list;
    for (const double t : samples) {
        double p[3];
        if (!rational_bspline_point(p, t, static_cast<int>(order), k, knots.data(), weights.data(),
                                    control.data())) {
            continue; // no curve point: outside every knot span
        }
        list.empty() ? new_point_list(list, {p[0], p[1], p[2], 1.0}, context)
                     : append_point_list(list, {p[0], p[1], p[2], 1.0}, context);
    }
    draw_one_polyline(list);
    return 0;
}

namespace {

// One edge of a patch: u fixed and v from v_from to v_to, or the other way round.
void draw_patch_edge(const double coefficients[3][16], double u_start, double v_start, double fixed,
                     double from, double to, bool along_v, const ConversionContext& context) {
    std::vector<double> values = {from};
    // Four equal steps: from 0 to 1 the samples are 0, 0.25, 0.5, 0.75 and 1. An edge that does
    // not ascend keeps just its two ends, and the size limit bounds the loop whatever the
    // rounding.
    const double step = (to - from) / 4;
    for (double x = from + step; x < to && values.size() < 8; x += step) {
        if (!(x > values.back())) {
            break;
        }
        values.push_back(x);
    }
    values.push_back(to);
    PointList list;
    for (const double x : values) {
        const double u = along_v ? fixed : x;
        const double v = along_v ? x : fixed;
        Vector4 p = {bicubic_patch_value(u, v, coefficients[0], u_start, v_start),
                     bicubic_patch_value(u, v, coefficients[1], u_start, v_start),
                     bicubic_patch_value(u, v, coefficients[2], u_start, v_start), 1.0};
        list.empty() ? new_point_list(list, p, context) : append_point_list(list, p, context);
    }
    draw_one_polyline(list);
}

} // namespace

int handle_parametric_spline_surface(ConversionContext& context) {
    Model3dState& state = model3d_state();
    read_entity_header(state.current_header, context);
    set_entity_pen(state.current_header, context);
    EntityFields fields(context);
    fields.integer();
    fields.integer();
    const std::int64_t m = fields.integer();
    const std::int64_t n = fields.integer();
    std::vector<double> tu;
    std::vector<double> tv;
    // One breakpoint more than patches in each direction, as patch i spans tu[i] to tu[i + 1].
    for (std::int64_t i = 0; i <= m && !fields.ended(); ++i) {
        tu.push_back(fields.real_or_zero());
    }
    for (std::int64_t i = 0; i <= n && !fields.ended(); ++i) {
        tv.push_back(fields.real_or_zero());
    }
    for (std::int64_t i = 0; i < m && !fields.ended(); ++i) {
        for (std::int64_t j = 0; j < n && !fields.ended(); ++j) {
            double coefficients[3][16];
            // The 48 reals are 16 coefficients for x, then 16 for y, then 16 for z. The patches
            // come with v running fastest.
            for (auto& row : coefficients) {
                for (double& value : row) {
                    value = fields.real_or_zero();
                }
            }
            const std::size_t iu = static_cast<std::size_t>(i);
            const std::size_t jv = static_cast<std::size_t>(j);
            if (iu + 1 >= tu.size() || jv + 1 >= tv.size()) {
                continue;
            }
            // A patch draws its edges at its lower u and lower v; an edge shared with the next
            // patch is left to that patch.
            draw_patch_edge(coefficients, tu[iu], tv[jv], tu[iu], tv[jv], tv[jv + 1], true,
                            context);
            draw_patch_edge(coefficients, tu[iu], tv[jv], tv[jv], tu[iu], tu[iu + 1], false,
                            context);
        }
        // Each row of patches is followed by 48 further reals that are not drawn. They must be
        // consumed for the next row to start at its own coefficients: with n = 2 a row takes 144
        // reals.
        for (int drop = 0; drop < 48 && !fields.ended(); ++drop) {
            fields.real_or_zero();
        }
    }
    fields.finish();
    return 0;
}
