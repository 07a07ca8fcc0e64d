// Geometry and number helpers.
#include "graphics/geometry.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "graphics/graphics_state.h"
#include "runtime/runtime.h"
#include "shell/krv.h"

namespace {

double snapped(double value) {
    return std::fabs(value) < kSnapLimit ? 0.0 : value;
}

// Beyond this magnitude adding or subtracting turns one at a time takes too long (and
// from about 1e16 on it no longer changes the value at all).
constexpr double kStepwiseNormalizeLimit = 1e6;

constexpr int kMaxDigits = 126;

} // namespace

double snapped_sin(double angle) {
    return snapped(std::sin(angle));
}

double snapped_cos(double angle) {
    return snapped(std::cos(angle));
}

double snapped_tan(double angle) {
    const double c = snapped_cos(angle);
    if (c == 0.0) {
        return kSteepTangent;
    }
    return snapped(snapped_sin(angle) / c);
}

void normalize_angle(double& angle) {
    if (!(std::fabs(angle) < kStepwiseNormalizeLimit)) {
        // fmod is exact; the result then takes the same last steps as the loop below.
        // Non-finite angles become NaN here instead of looping for ever.
        angle = std::fmod(angle, kFullTurn);
    }
    while (angle < 0.0) {
        angle += kFullTurn;
    }
    while (angle >= kFullTurn) {
        angle -= kFullTurn;
    }
}

double vector_angle(double dy, double dx) {
    if (dx == 0.0) {
        if (dy == 0.0) {
            return 0.0;
        }
        return dy < 0.0 ? -kHalfPi : kHalfPi;
    }
    double angle = dy == 0.0 ? 0.0 : std::atan(dy / dx);
    if (dx < 0.0) {
        if (angle >= 0.0) {
            angle -= kPi;
        } else {
            angle += kPi;
        }
    }
    return angle;
}

void rotate_point(RealPoint& point, double angle) {
    const double c = snapped_cos(angle);
    const double s = snapped_sin(angle);
    const double x = point.x * c - point.y * s;
    const double y = point.x * s + point.y * c;
    point.x = x;
    point.y = y;
}

double degrees_to_radians(double degrees) {
    return degrees * kDegreePi / 180.0;
}

void copy_matrix(double destination[16], const double source[16]) {
    for (int i = 0; i < 16; ++i) {
        destination[i] = source[i];
    }
}

void snap_close_coordinates(RealPoint* points, int n, double tolerance) {
    for (int i = 0; i < n; ++i) {
        if (std::fabs(points[i].x) < tolerance) {
            points[i].x = 0.0;
        }
        if (std::fabs(points[i].y) < tolerance) {
            points[i].y = 0.0;
        }
    }
    for (int i = 0; i + 1 < n; ++i) {
        if (std::fabs(points[i].x - points[i + 1].x) < tolerance) {
            points[i + 1].x = points[i].x;
        }
        if (std::fabs(points[i].y - points[i + 1].y) < tolerance) {
            points[i + 1].y = points[i].y;
        }
    }
}

double vector_length(const GraphicsPoint& point) {
    return checked_sqrt(point.real_x * point.real_x + point.real_y * point.real_y);
}

double checked_sqrt(double value) {
    // NaN fails the test too: it would otherwise travel on into coordinates.
    if (!(value >= 0.0)) {
        fail_conversion(RC_HELPER_OR_MATH);
    }
    return std::sqrt(value);
}

std::string real_to_digits(double value, int ndigits, int& decimal_position, int& sign) {
    if (ndigits > kMaxDigits) {
        ndigits = kMaxDigits;
    }
    if (ndigits < 0) {
        ndigits = 0;
    }
    sign = value < 0.0 ? 1 : 0;
    decimal_position = 0;
    std::string digits;
    if (!std::isfinite(value)) {
        // The integer-part loop below would never end; callers keep such values away.
        return std::string(static_cast<std::size_t>(ndigits), '0');
    }
    double integer_part;
    double fraction = std::modf(std::fabs(value), &integer_part);
    if (integer_part != 0.0) {
        // One digit per decade, taken from the fraction of each division by ten.
        std::string reversed;
        while (integer_part != 0.0) {
            double remainder = std::modf(integer_part / 10.0, &integer_part);
            const int digit = static_cast<int>(remainder * kDigitFactor);
            reversed.push_back(static_cast<char>('0' + (digit > 9 ? 9 : digit)));
            ++decimal_position;
        }
        digits.assign(reversed.rbegin(), reversed.rend());
    } else if (fraction > 0.0) {
        while (fraction * 10.0 < 1.0) {
            fraction *= 10.0;
            --decimal_position;
        }
    }
    // Digits at positions 0 to ndigits; the last only decides the rounding.
    while (static_cast<int>(digits.size()) <= ndigits) {
        double digit;
        fraction = std::modf(fraction * 10.0, &digit);
        digits.push_back(static_cast<char>('0' + static_cast<int>(digit)));
    }
    int position = ndigits;
    digits[static_cast<std::size_t>(position)] += 5;
    while (position > 0 && digits[static_cast<std::size_t>(position)] > '9') {
        digits[static_cast<std::size_t>(position)] = '0';
        --position;
        ++digits[static_cast<std::size_t>(position)];
    }
    if (digits[0] > '9') {
        digits[0] = '1';
        ++decimal_position;
    }
    digits.resize(static_cast<std::size_t>(ndigits));
    return digits;
}
