// Conics for the conic tests: coefficients of a canonical conic placed in the plane, and
// how far a point is from satisfying a conic's equation.
#pragma once

#include <cmath>
#include <string>

namespace conictest {

struct Conic {
    double k[6];
};

inline std::string describe(const double k[6]) {
    std::string text = "(";
    for (int i = 0; i < 6; ++i) {
        text += std::to_string(k[i]) + (i < 5 ? ", " : ")");
    }
    return text;
}

// The conic's value at (x, y) relative to the size of its terms there.
inline double relative_residual(const double k[6], double x, double y) {
    const double terms[6] = {k[0] * x * x, k[1] * x * y, k[2] * y * y, k[3] * x, k[4] * y, k[5]};
    double sum = 0.0;
    double scale = 0.0;
    for (double t : terms) {
        sum += t;
        scale += std::fabs(t);
    }
    return scale == 0.0 ? 0.0 : std::fabs(sum) / scale;
}

// Coefficients of the canonical conic p X² + q Y² + r X + t Y + u = 0 whose axes are
// turned by phi and whose origin is moved to (h, v), all scaled by lambda.
inline Conic placed_conic(double p, double q, double r, double t, double u, double phi, double h,
                          double v, double lambda) {
    const double c = std::cos(phi);
    const double s = std::sin(phi);
    const double a2 = p * c * c + q * s * s;
    const double b2 = 2 * c * s * (p - q);
    const double c2 = p * s * s + q * c * c;
    const double lx = r * c - t * s;
    const double ly = r * s + t * c;
    Conic out{{a2, b2, c2, -2 * a2 * h - b2 * v + lx, -2 * c2 * v - b2 * h + ly,
               a2 * h * h + b2 * h * v + c2 * v * v - lx * h - ly * v + u}};
    for (double& value : out.k) {
        value *= lambda;
    }
    return out;
}

} // namespace conictest
