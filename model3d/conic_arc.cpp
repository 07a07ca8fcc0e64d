// Conic arcs in every view: one gr_conic_arc per view that keeps the conic's axes
// perpendicular, the reader's tessellation as moves and lines in the others. Circular
// arcs are drawn the same way, as the conic of their circle.
#include <cmath>
#include <vector>

#include "graphics/conic.h"
#include "graphics/geometry.h"
#include "model3d/model3d.h"

namespace {

// Images of the conic's own axes whose angle's cosine is beyond this are not
// perpendicular: the written conic would miss the projected one by about as much.
constexpr double kAxisSkewLimit = 1e-9;

int move_writer(double x, double y) {
    write_move_to(x, y);
    return 0;
}

int line_writer(double x, double y) {
    write_line_to(x, y);
    return 0;
}

// Length in the drawing (x and y) of the image of a column's axis.
double axis_image_length(const Matrix4& m, int column) {
    Vector4 direction = {0.0, 0.0, 0.0, 0.0};
    direction[static_cast<std::size_t>(column)] = 1000.0;
    Vector4 image;
    transform_vector(image, m, direction);
    return std::sqrt(image[0] * image[0] + image[1] * image[1]) / 1000.0;
}

// The drawing images of the first two axes are long enough to carry a conic and stand at
// right angles.
bool axes_kept(const Matrix4& m) {
    const double lx = std::hypot(m[0], m[4]);
    const double ly = std::hypot(m[1], m[5]);
    const double tolerance = model_tolerance();
    if (!(lx >= tolerance && ly >= tolerance)) {
        return false;
    }
    return std::fabs(m[0] * m[1] + m[4] * m[5]) <= kAxisSkewLimit * lx * ly;
}

bool all_finite(const double* values, int n) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(values[i])) {
            return false;
        }
    }
    return true;
}

// The conic as one gr_conic_arc in the drawing of the view m: false, with nothing
// written, when the view does not keep the conic's own axes, or the record would not be
// finite or would not be read as a conic of the same kind.
bool write_view_conic(const double coefficients[6], RealPoint start, RealPoint end, Matrix4 m,
                      int kind) {
    double k[6];
    for (int i = 0; i < 6; ++i) {
        k[i] = coefficients[i];
    }
    conic_to_canonical(k, start, end, m.data());
    if (!axes_kept(m)) {
        return false;
    }
    const double sx = axis_image_length(m, 0);
    const double sy = axis_image_length(m, 1);
    const double o = (m[0] * m[5] < 0.0 || m[1] * m[4] > 0.0) ? -1.0 : 1.0;
    double gamma = m[0] / (o * sx);
    double sigma = m[4] / (o * sx);
    // f: whether the direction below is turned round; a parabola's linear terms must
    // follow it (and the mirror), the symmetric forms do not care.
    double f = 1.0;
    if (gamma < 0.0) {
        gamma = -gamma;
        sigma = -sigma;
        f = -1.0;
    }
    sigma = -sigma;

    const double A = k[0];
    const double C = k[2];
    const double F = k[5];
    double s[6] = {0.0, 0.0, 0.0, 0.0, 0.0, -1.0};
    if (kind == conic_ellipse) {
        const double a = std::sqrt(-F / A) * sx;
        const double b = std::sqrt(-F / C) * sy;
        s[0] = 1 / (a * a);
        s[2] = 1 / (b * b);
    } else if (kind == conic_hyperbola) {
        if (F * A < 0.0 && F * C > 0.0) {
            const double a = std::sqrt(-F / A) * sx;
            const double b = std::sqrt(F / C) * sy;
            s[0] = 1 / (a * a);
            s[2] = -1 / (b * b);
        } else {
            const double a = std::sqrt(F / A) * sx;
            const double b = std::sqrt(-F / C) * sy;
            s[0] = -1 / (a * a);
            s[2] = 1 / (b * b);
        }
    } else if (A != 0.0) {
        // A x² + E y + F = 0 in axes stretched by sx and sy.
        s[0] = A / (sx * sx);
        s[4] = f * k[4] / sy;
        s[5] = F;
    } else {
        // C y² + D x + F = 0.
        s[2] = C / (sy * sy);
        s[3] = f * o * k[3] / sx;
        s[5] = F;
    }

    // Turned to the direction of the view's x axis.
    const double A1 = s[2] * sigma * sigma + s[0] * gamma * gamma;
    const double B1 = 2 * (s[2] - s[0]) * sigma * gamma;
    const double C1 = s[0] * sigma * sigma + s[2] * gamma * gamma;
    const double D1 = s[4] * sigma + s[3] * gamma;
    const double E1 = s[4] * gamma - s[3] * sigma;
    // Moved to the view's origin.
    const double tx = m[3];
    const double ty = m[7];
    const double record[6] = {A1,
                              B1,
                              C1,
                              D1 - 2 * A1 * tx - B1 * ty,
                              E1 - 2 * C1 * ty - B1 * tx,
                              s[5] + A1 * tx * tx + B1 * tx * ty + C1 * ty * ty - D1 * tx -
                                  E1 * ty};
    Vector4 from = {start.x, start.y, 0.0, 1.0};
    Vector4 to = {end.x, end.y, 0.0, 1.0};
    Vector4 S;
    Vector4 E;
    transform_vector(S, m, from);
    transform_vector(E, m, to);
    const double first[2] = {S[0], S[1]};
    const double second[2] = {E[0], E[1]};
    if (!all_finite(record, 6) || !all_finite(first, 2) || !all_finite(second, 2)) {
        return false;
    }
    // The reader recognises a conic by exact tests: a parabola turned in the drawing
    // keeps rounding where its squared terms must cancel, and would be drawn as another
    // kind or not at all.
    if (classify_conic(record) != kind) {
        return false;
    }
    // A mirroring view turns the arc's sense round; the swapped ends keep it on the same
    // part of the curve.
    if (o < 0.0) {
        write_conic_arc(record, second, first);
    } else {
        write_conic_arc(record, first, second);
    }
    return true;
}

} // namespace

std::vector<Matrix4> conic_view_transforms(const ConversionContext& context, double zt) {
    Vector4 x_axis = {1.0, 0.0, 0.0, 0.0};
    Vector4 y_axis = {0.0, 1.0, 0.0, 0.0};
    Vector4 z_axis = {0.0, 0.0, 1.0, 0.0};
    Vector4 origin = {0.0, 0.0, zt, 1.0};
    const PointNodes xs = project_point(x_axis, context);
    const PointNodes ys = project_point(y_axis, context);
    const PointNodes zs = project_point(z_axis, context);
    const PointNodes os = project_point(origin, context);
    std::vector<Matrix4> transforms;
    for (std::size_t v = 0; v < xs.size() && v < ys.size() && v < zs.size() && v < os.size(); ++v) {
        transforms.push_back({xs[v].x, ys[v].x, zs[v].x, os[v].x, xs[v].y, ys[v].y, zs[v].y,
                              os[v].y, xs[v].z, ys[v].z, zs[v].z, os[v].z, 0.0, 0.0, 0.0, 1.0});
    }
    return transforms;
}

int conic_usable(const Matrix4& m) {
    const double a = m[0];
    const double b = m[1];
    const double c = m[4];
    const double d = m[5];
    // A plane axis seen end on leaves no conic to write.
    const double tolerance = model_tolerance();
    if (!(std::hypot(a, c) >= tolerance && std::hypot(b, d) >= tolerance)) {
        return 0;
    }
    if (a == 0.0 && (c == 0.0 || d == 0.0)) {
        return 1;
    }
    if (b == 0.0 && (d == 0.0 || c == 0.0)) {
        return 1;
    }
    return std::fabs(a / d + c / b) < tolerance ? 1 : 0;
}

void draw_conic_arc_3d(const double coefficients[6], double zt, const double start[2],
                       const double end[2], const ConversionContext& context) {
    const int kind = classify_conic(coefficients);
    if (kind == conic_none) {
        return;
    }
    for (const Matrix4& view : conic_view_transforms(context, zt)) {
        if (conic_usable(view) &&
            write_view_conic(coefficients, {start[0], start[1]}, {end[0], end[1]}, view, kind)) {
            continue;
        }
        double k[6];
        for (int i = 0; i < 6; ++i) {
            k[i] = coefficients[i];
        }
        RealPoint s = {start[0], start[1]};
        RealPoint e = {end[0], end[1]};
        Matrix4 m = view;
        generate_conic_arc(k, s, e, m.data(), move_writer, line_writer);
    }
}

int handle_conic_arc(ConversionContext& context) {
    Model3dState& state = model3d_state();
    read_entity_header(state.current_header, context);
    double* p = state.parameter_buffer.data();
    read_3d_reals(p, 11, context);
    const double k[6] = {p[0], p[1], p[2], p[3], p[4], p[5]};
    const double zt = p[6];
    RealPoint ends[2] = {{p[7], p[8]}, {p[9], p[10]}};
    snap_close_coordinates(ends, 2, model_tolerance());
    set_entity_pen(state.current_header, context);
    set_entity_fill(state.current_header, kHollowBrush);
    if (classify_conic(k) == state.current_header.entity_form) {
        const double start[2] = {ends[0].x, ends[0].y};
        const double end[2] = {ends[1].x, ends[1].y};
        draw_conic_arc_3d(k, zt, start, end, context);
    }
    return 0;
}
