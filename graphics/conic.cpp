// Conic helpers and the tessellation of conic arcs.
#include "graphics/conic.h"

#include <algorithm>
#include <cmath>

#include "graphics/reader.h"

namespace {

constexpr double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

bool finite(double v) {
    return std::isfinite(v);
}

// m := m x t.
void multiply_in_place(double m[16], const double t[16]) {
    double out[16];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) {
                sum += m[4 * i + k] * t[4 * k + j];
            }
            out[4 * i + j] = sum;
        }
    }
    copy_matrix(m, out);
}

// Hands canonical points to the writers, mapped through the transform. A point that maps
// to no finite position is left out, and the curve takes up again with a move: a line
// across the gap would draw what the conic does not hold.
class ArcEmitter {
  public:
    ArcEmitter(const double* transform, ConicPointWriter move, ConicPointWriter line)
        : transform_(transform), move_(move), line_(line) {}

    void move_to(double x, double y) { emit(x, y, true); }
    void line_to(double x, double y) { emit(x, y, false); }

  private:
    void emit(double x, double y, bool new_run) {
        double p[4] = {x, y, 0.0, 1.0};
        transform_point_in_place(p, transform_);
        RealPoint mapped{p[0], p[1]};
        snap_close_coordinates(&mapped, 1, kSnapLimit);
        if (!finite(mapped.x) || !finite(mapped.y)) {
            drawing_ = false;
            return;
        }
        if (new_run || !drawing_) {
            move_(mapped.x, mapped.y);
            drawing_ = true;
        } else {
            line_(mapped.x, mapped.y);
        }
    }

    const double* transform_;
    ConicPointWriter move_;
    ConicPointWriter line_;
    bool drawing_ = false;
};

// Visits t = from + step, from + 2 step, ... (from itself first when include_from) while
// t lies before to, going towards it. Values are accumulated, not multiplied out. Nothing
// is visited from or towards a non-finite value, and never more than kMaxConicSteps
// values; the stepping also ends where a step no longer changes t.
template <class Visit>
void step_towards(double from, double to, double step, bool include_from, Visit visit) {
    if (!finite(from) || !finite(to) || !finite(step) || !(step > 0.0)) {
        return;
    }
    const bool up = to > from;
    double t = include_from ? from : (up ? from + step : from - step);
    for (int n = 0; n < kMaxConicSteps && (up ? t < to : t > to); ++n) {
        visit(t);
        const double next = up ? t + step : t - step;
        if (next == t) {
            break;
        }
        t = next;
    }
}

// Canonical form A x² + C y² + F = 0; the arc runs the way of increasing parameter.
void tessellate_ellipse_arc(const double k[6], const RealPoint& start, const RealPoint& end,
                            ArcEmitter& out) {
    out.move_to(start.x, start.y);
    const double qa = -k[5] / k[0];
    const double qb = -k[5] / k[2];
    const double a = qa >= 0.0 ? std::sqrt(qa) : 0.0;
    const double b = qb >= 0.0 ? std::sqrt(qb) : 0.0;
    double step = kFullTurn / (18.0 * std::max(a, b) + 10.0);
    if (!(step >= kConicStep)) {
        step = kConicStep;
    }
    double t0 = vector_angle(start.y / b, start.x / a);
    normalize_angle(t0);
    double t1 = vector_angle(end.y / b, end.x / a);
    normalize_angle(t1);
    if (!(t1 > t0)) {
        t1 += kFullTurn;
    }
    step_towards(t0, t1, step, true,
                 [&](double t) { out.line_to(a * snapped_cos(t), b * snapped_sin(t)); });
    out.line_to(end.x, end.y);
}

void tessellate_hyperbola_arc(const double k[6], const RealPoint& start, const RealPoint& end,
                              ArcEmitter& out) {
    out.move_to(start.x, start.y);
    const double A = k[0];
    const double C = k[2];
    const double F = k[5];
    // The branch a point lies on: the sign of the coordinate the hyperbola opens along.
    // Where consecutive points change branch the drawing starts again with a move.
    int branch = 0;
    auto line_on = [&](double x, double y, int point_branch) {
        if (point_branch != branch) {
            out.move_to(x, y);
        } else {
            out.line_to(x, y);
        }
        branch = point_branch;
    };
    if (F * A < 0.0 && F * C > 0.0) {
        // x²/a² - y²/b² = 1, opening along x.
        const double a = std::sqrt(-F / A);
        const double b = std::sqrt(F / C);
        const double t0 = std::atan(start.y / b) + (start.x < 0.0 ? kPi : 0.0);
        const double t1 = std::atan(end.y / b) + (end.x < 0.0 ? kPi : 0.0);
        branch = start.x < 0.0 ? -1 : 1;
        step_towards(t0, t1, kConicStep, false, [&](double t) {
            const double c = snapped_cos(t);
            line_on(a / c, b * snapped_tan(t), c < 0.0 ? -1 : 1);
        });
        line_on(end.x, end.y, end.x < 0.0 ? -1 : 1);
    } else if (F * A > 0.0 && F * C < 0.0) {
        // y²/b² - x²/a² = 1, opening along y.
        const double a = std::sqrt(F / A);
        const double b = std::sqrt(-F / C);
        const double t0 = std::atan(start.x / a) + (start.y < 0.0 ? kPi : 0.0);
        const double t1 = std::atan(end.x / a) + (end.y < 0.0 ? kPi : 0.0);
        branch = start.y < 0.0 ? -1 : 1;
        step_towards(t0, t1, kConicStep, false, [&](double t) {
            const double c = snapped_cos(t);
            line_on(a * snapped_tan(t), b / c, c < 0.0 ? -1 : 1);
        });
        line_on(end.x, end.y, end.y < 0.0 ? -1 : 1);
    } else {
        out.line_to(end.x, end.y);
    }
}

// Steps of kConicStep along the coordinate from start to end; an arc that would take
// more than kMaxConicSteps of them takes that many longer ones.
double parabola_step(double from, double to) {
    if (std::fabs(to - from) / kConicStep > kMaxConicSteps) {
        return std::fabs(to / kMaxConicSteps - from / kMaxConicSteps);
    }
    return kConicStep;
}

void tessellate_parabola_arc(const double k[6], const RealPoint& start, const RealPoint& end,
                             ArcEmitter& out) {
    out.move_to(start.x, start.y);
    const double A = k[0];
    const double C = k[2];
    const double D = k[3];
    const double E = k[4];
    if (A != 0.0 && E != 0.0) {
        // y = -(A / E) x²
        const double q = -(A / E);
        step_towards(start.x, end.x, parabola_step(start.x, end.x), false,
                     [&](double x) { out.line_to(x, q * x * x); });
    } else if (C != 0.0 && D != 0.0) {
        // x = -(C / D) y²
        const double q = -(C / D);
        step_towards(start.y, end.y, parabola_step(start.y, end.y), false,
                     [&](double y) { out.line_to(q * y * y, y); });
    }
    out.line_to(end.x, end.y);
}

} // namespace

double model_tolerance() {
    return graphics_state().model_tolerance;
}

void set_model_tolerance(double tolerance) {
    graphics_state().model_tolerance = tolerance;
}

int classify_conic(const double k[6]) {
    const double A = k[0];
    const double B = k[1];
    const double C = k[2];
    const double D = k[3];
    const double E = k[4];
    const double F = k[5];
    const double det = A * (C * F - E * E / 4) - (B / 2) * (B * F / 2 - D * E / 4) +
                       (D / 2) * (B * E / 4 - C * D / 2);
    const double J = A * C - B * B / 4;
    const double I = A + C;
    if (J > 0.0 && I * det < 0.0) {
        return conic_ellipse;
    }
    if (J < 0.0 && det != 0.0) {
        return conic_hyperbola;
    }
    if (J == 0.0 && det != 0.0) {
        return conic_parabola;
    }
    return conic_none;
}

void conic_rotation(double k[6], double& angle) {
    const double A = k[0];
    const double B = k[1];
    const double C = k[2];
    const double D = k[3];
    const double E = k[4];
    const double theta = vector_angle(-B, C - A) / 2;
    const double c = snapped_cos(theta);
    const double s = snapped_sin(theta);
    k[0] = A * c * c + B * s * c + C * s * s;
    k[1] = 0.0;
    k[2] = A * s * s - B * s * c + C * c * c;
    k[3] = D * c + E * s;
    k[4] = E * c - D * s;
    angle = theta;
}

void conic_centre(double k[6], RealPoint& offset) {
    double& A = k[0];
    double& C = k[2];
    double& D = k[3];
    double& E = k[4];
    double& F = k[5];
    offset = {0.0, 0.0};
    if (D != 0.0 && A != 0.0) {
        offset.x = -D / (2 * A);
        F = F - D * D / (4 * A);
        D = 0.0;
    }
    if (E != 0.0 && C != 0.0) {
        offset.y = -E / (2 * C);
        F = F - E * E / (4 * C);
        E = 0.0;
    }
    if (A == 0.0 && D != 0.0 && F != 0.0) {
        offset.x = -F / D;
        F = 0.0;
    } else if (C == 0.0 && E != 0.0 && F != 0.0) {
        offset.y = -F / E;
        F = 0.0;
    }
}

void transform_point_in_place(double point[4], const double matrix[16]) {
    double t[4];
    for (int i = 0; i < 4; ++i) {
        t[i] = matrix[4 * i] * point[0] + matrix[4 * i + 1] * point[1] +
               matrix[4 * i + 2] * point[2] + matrix[4 * i + 3] * point[3];
    }
    for (int i = 0; i < 4; ++i) {
        point[i] = t[i];
    }
}

int conic_to_canonical(double k[6], RealPoint& start, RealPoint& end, double matrix[16]) {
    const int kind = classify_conic(k);
    const double tolerance = model_tolerance();
    double t[16];
    copy_matrix(t, kIdentity);
    double theta = 0.0;
    conic_rotation(k, theta);
    const double c = snapped_cos(theta);
    const double s = snapped_sin(theta);
    rotate_point(start, -theta);
    snap_close_coordinates(&start, 1, tolerance);
    rotate_point(end, -theta);
    snap_close_coordinates(&end, 1, tolerance);
    t[0] = c;
    t[1] = -s;
    t[4] = s;
    t[5] = c;
    if (kind == conic_parabola) {
        // The turn leaves rounding where one squared term must vanish; centring would
        // divide by it.
        if (std::fabs(k[0]) < std::fabs(k[2])) {
            k[0] = 0.0;
        } else {
            k[2] = 0.0;
        }
    }
    RealPoint g{0.0, 0.0};
    conic_centre(k, g);
    start.x -= g.x;
    start.y -= g.y;
    end.x -= g.x;
    end.y -= g.y;
    rotate_point(g, theta);
    t[3] = g.x;
    t[7] = g.y;
    multiply_in_place(matrix, t);
    return 1;
}

int generate_conic_arc(double coefficients[6], RealPoint& start, RealPoint& end,
                       double transform[16], ConicPointWriter move, ConicPointWriter line) {
    const int kind = classify_conic(coefficients);
    if (kind == conic_none) {
        return 0;
    }
    double identity[16];
    if (transform == nullptr) {
        copy_matrix(identity, kIdentity);
        transform = identity;
    }
    conic_to_canonical(coefficients, start, end, transform);
    ArcEmitter out(transform, move, line);
    if (kind == conic_ellipse) {
        tessellate_ellipse_arc(coefficients, start, end, out);
    } else if (kind == conic_hyperbola) {
        tessellate_hyperbola_arc(coefficients, start, end, out);
    } else {
        tessellate_parabola_arc(coefficients, start, end, out);
    }
    return 0;
}
