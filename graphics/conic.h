// Conic arcs: the helpers that classify a conic A x² + B xy + C y² + D x + E y + F = 0 and
// bring it into its own axes, and the tessellation that draws an arc of it as a move and
// lines. Shared by the graphics reader's conic arc converter and the 3-D model converter.
//
// Coefficients are six reals in the order A, B, C, D, E, F. A matrix is 16 reals row by
// row acting on column vectors (x, y, z, w); a plane point (x, y) is mapped as (x, y, 0, 1).
#pragma once

#include "graphics/geometry.h"
#include "graphics/graphics_state.h"

// Conic kinds.
constexpr int conic_none = 0; // degenerate, or an ellipse without real points
constexpr int conic_ellipse = 1;
constexpr int conic_hyperbola = 2;
constexpr int conic_parabola = 3;

// The angular and parameter step of the tessellation.
constexpr double kConicStep = 0.3;
// No arc is drawn with more steps than this; longer parabolic arcs take longer steps.
constexpr int kMaxConicSteps = 1000;

// The tolerance within which the conic helpers snap end points: kDefaultModelTolerance
// unless the 3-D model converter's Global Settings set another one for this conversion.
double model_tolerance();
void set_model_tolerance(double tolerance);

// The kind of the conic, from exact zero tests on its invariants.
int classify_conic(const double coefficients[6]);
// Turns the conic so that its xy term vanishes: angle receives the turn, A to E the turned
// conic (B exactly 0; F is unchanged).
void conic_rotation(double coefficients[6], double& angle);
// For a conic without xy term: the offset that removes its linear terms (an ellipse or a
// hyperbola) or its constant term (a parabola); D, E and F take the moved conic.
void conic_centre(double coefficients[6], RealPoint& offset);
// point = matrix x point.
void transform_point_in_place(double point[4], const double matrix[16]);
// Moves the conic and its two end points into the conic's own axes and extends the
// matrix so that it still maps them where it mapped the plane coordinates before. A
// parabola gets the vanishing one of its squared terms exactly 0 before it is moved, so
// rounding left by the turn cannot throw its vertex to infinity. Returns 1.
int conic_to_canonical(double coefficients[6], RealPoint& start, RealPoint& end, double matrix[16]);

// A move or line writer of the tessellation; the result is ignored.
using ConicPointWriter = int (*)(double x, double y);

// Draws the arc from start to end: the move to the start, then lines along the curve to
// the end, each point mapped through the transform (the identity when it is null) with
// coordinates below 3.81e-6 set to 0. A conic of no kind draws nothing. Changes the
// coefficients, the end points and the transform in place; returns 0.
//
// The drawing is finite and bounded: no step starts from or runs to a non-finite value,
// no arc takes more than kMaxConicSteps steps, a point that maps to no finite position is
// left out and the next one starts a new run with a move, and a hyperbolic arc whose ends
// lie on the two branches is drawn as its two pieces, never across the gap between them.
int generate_conic_arc(double coefficients[6], RealPoint& start, RealPoint& end,
                       double transform[16], ConicPointWriter move, ConicPointWriter line);
