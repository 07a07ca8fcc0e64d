// Geometry and number helpers of the graphics reader, the record converters, the PDF
// graphics writer and the 3-D model converter.
//
// Angles use the system's own decimal values of pi; with -ffp-contract=off they give the
// same results everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/number_text.h"
#include "runtime/saturate.h"

struct GraphicsPoint;

constexpr double kSnapLimit = 3.81e-6;
constexpr double kPi = 3.14159265359;
constexpr double kHalfPi = 1.570796326795;
constexpr double kFullTurn = 6.28318530718;
constexpr double kDegreePi = 3.141592654; // degrees_to_radians only
constexpr double kSteepTangent = 1e10;
constexpr double kDigitFactor = 10.03;

// Two reals, as the point rotation and the coordinate snapping take them.
struct RealPoint {
    double x;
    double y;
};

// trunc_to_i32, the conversion of every real into an integer coordinate, is with the
// saturating conversions.

double snapped_sin(double angle);
double snapped_cos(double angle);
double snapped_tan(double angle);
// Brings the angle into [0, kFullTurn).
void normalize_angle(double& angle);
// The direction of (dx, dy) in radians, in [-kPi, kPi). Note the order: dy first.
double vector_angle(double dy, double dx);
// Turns the point about the origin (counter-clockwise for a positive angle, y up).
void rotate_point(RealPoint& point, double angle);
double degrees_to_radians(double degrees);
void copy_matrix(double destination[16], const double source[16]);
// Coordinates below the tolerance in magnitude become 0; then each point takes the x or
// y of its predecessor when it lies within the tolerance of it.
void snap_close_coordinates(RealPoint* points, int n, double tolerance);
// Length of the point's real fields as a vector.
double vector_length(const GraphicsPoint& point);
// Square root; a negative (or undefined) argument ends the conversion with 16.
double checked_sqrt(double value);

// The value in ndigits significant decimal digits (at most 126): decimal_position is
// where the decimal point stands relative to the first digit, sign 1 for a negative
// value. Defined for finite values.
std::string real_to_digits(double value, int ndigits, int& decimal_position, int& sign);
// format_real_text, the short text every real of the output is written as, is in the
// number-text module.
