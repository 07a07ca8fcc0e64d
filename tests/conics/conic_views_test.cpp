// Conic arcs of a 3-D model in views: the record a view writes holds the projected conic
// and the same part of it; views that distort the conic's axes draw it as moves and lines
// on the projected curve; and a model seen in three views through the PDF-graphics filter
// library puts its ink on the curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "graphics/conic.h"
#include "model3d/model3d.h"
#include "tests/conics/conic_cases.h"
#include "tests/model3d/model3d_run.h"
#include "tests/support/entity_stream_builder.h"
#include "tests/support/gfx_decoder.h"
#include "tests/support/pdf_tools.h"

namespace {

using conictest::Conic;
using conictest::describe;
using conictest::placed_conic;
using conictest::relative_residual;
using m3dtest::DecodedRecord;
using m3dtest::Header;
using m3dtest::Value;

// A full turn in radians, the period of the ellipse parameter t in (a cos t, b sin t).
constexpr double kTurn = 2 * 3.141592653589793;

struct XY {
    double x;
    double y;
};

// A view set up on the context: the transforms a point of the conic's plane passes.
struct ViewSetUp {
    // Both matrices are stored by rows, element (i, j) at 4 * i + j, so the shifts sit at 3, 7 and
    // 11. The entity transform acts first and the view matrix acts on its result.
    Matrix4 entity = kIdentityMatrix;
    Matrix4 view = kIdentityMatrix;
    // Applied after both matrices; the origin is added last and is therefore not scaled itself.
    double scale = 1;
    double origin[2] = {0, 0};
};

// Where the view puts the plane point (x, y) at height zt, computed here on its own.
XY project(const ViewSetUp& v, double x, double y, double zt) {
    // The fourth component of 1 lets the last column of each matrix add its shift.
    const double p[4] = {x, y, zt, 1};
    double e[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            e[i] += v.entity[4 * i + j] * p[j];
        }
    }
    // Two rows of the view matrix are enough: the projection is parallel, so the depth is dropped
    // rather than divided by.
    double d[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 4; ++j) {
            d[i] += v.view[4 * i + j] * e[j];
        }
    }
    return {d[0] * v.scale + v.origin[0], d[1] * v.scale + v.origin[1]};
}

// The plane point that the view puts at (x, y), for views that keep the plane unfolded.
XY unproject(const ViewSetUp& v, double x, double y, double zt) {
    // The projection is affine in x and y, so the images of the origin and of the two unit points
    // define it completely. Their differences are the columns of a 2 x 2 matrix, which is then
    // inverted by Cramer's rule. For a view that doubles x, a = 2, d = 1 and b = c = 0, so det = 2
    // and the drawn point (4, 0) goes back to (1 * 4 / 2, 0) = (2, 0).
    const XY o = project(v, 0, 0, zt);
    const XY ex = project(v, 1, 0, zt);
    const XY ey = project(v, 0, 1, zt);
    const double a = ex.x - o.x, b = ey.x - o.x, c = ex.y - o.y, d = ey.y - o.y;
    // Zero when the plane is seen edge on, where many plane points share one image. Callers must
    // not pass such a view, because the division below would give infinities or NaN.
    const double det = a * d - b * c;
    const double dx = x - o.x, dy = y - o.y;
    return {(d * dx - b * dy) / det, (a * dy - c * dx) / det};
}

// What one call wrote, split by record code: 45 goes to conics, 8 and 9 to moves_and_lines, each
// list in the order of writing. Records with other codes are left out.
struct Drawn {
    std::vector<DecodedRecord> conics;
    std::vector<DecodedRecord> moves_and_lines;
};

// draw_conic_arc_3d through the view, as the converter writes it.
Drawn draw_in_view(const ViewSetUp& v, const double k[6], double zt, XY start, XY end) {
    const ModelRun run = run_in_converter({}, [&] {
        ConversionContext context;
        init_3d_context(context);
        // The view is assigned after init_3d_context, so nothing that call sets up can replace
        // these values.
        context.entity_transform = v.entity;
        context.view_matrix = v.view;
        context.view_scale = v.scale;
        context.draw_origin[0] = v.origin[0];
        context.draw_origin[1] = v.origin[1];
        write_gfx_signature();
        const double s[2] = {start.x, start.y};
        const double e[2] = {end.x, end.y};
        draw_conic_arc_3d(k, zt, s, e, context);
        finish_3d_output();
    });
    // A non-fatal check, since the ASSERT macros return without a value and cannot be used in a
    // function that returns Drawn.
    EXPECT_EQ(run.code, 0);
    Drawn drawn;
    for (const DecodedRecord& r : m3dtest::decode_records(run.bytes)) {
        if (r.code == 45) {
            drawn.conics.push_back(r);
        } else if (r.code == 8 || r.code == 9) {
            drawn.moves_and_lines.push_back(r);
        }
    }
    return drawn;
}

// The tessellation the reader makes of a record, as a polyline.
std::vector<XY>* polyline_sink = nullptr;
// Serves as both the move and the line callback. It has no parameter for a destination, so the
// points travel through polyline_sink, which must be set before the generator runs.
int collect(double x, double y) {
    polyline_sink->push_back({x, y});
    return 0;
}
// Expects at least ten numbers: the six coefficients, then the start and the end. They are copied
// into locals because the record is const and must stay as decoded for the caller's further
// checks.
std::vector<XY> read_as_polyline(const std::vector<double>& record) {
    double k[6] = {record[0], record[1], record[2], record[3], record[4], record[5]};
    RealPoint s{record[6], record[7]};
    RealPoint e{record[8], record[9]};
    std::vector<XY> points;
    // The sink points at a local vector, so it is cleared again before the function returns.
    // Sharing one pointer also means that two readings cannot run at the same time.
    polyline_sink = &points;
    generate_conic_arc(k, s, e, nullptr, collect, collect);
    polyline_sink = nullptr;
    return points;
}

// Shortest distance from p to any segment of the line; longest receives the length of the longest
// segment, which callers use to judge how coarse the polyline is. With fewer than two points there
// are no segments, so the result is INFINITY and longest is 0.
double distance_to_polyline(const std::vector<XY>& line, XY p, double* longest) {
    double best = INFINITY;
    *longest = 0;
    // Written as i + 1 < size because size() - 1 would wrap round to a huge value for an empty
    // line.
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const XY a = line[i];
        const XY b = line[i + 1];
        const double lx = b.x - a.x, ly = b.y - a.y;
        const double length2 = lx * lx + ly * ly;
        *longest = std::max(*longest, std::sqrt(length2));
        // The position of p's foot along the segment, 0 at a and 1 at b. Repeated points give a
        // segment of zero length, where the division would yield NaN, so t = 0 measures to the
        // point itself.
        double t = length2 == 0 ? 0 : ((p.x - a.x) * lx + (p.y - a.y) * ly) / length2;
        // Keeps the foot on the segment. For a = (0, 0), b = (2, 0) and p = (3, 0), t is 6 / 4 =
        // 1.5, clamped to 1, and the distance is 1 to the end instead of 0 to the endless line.
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(p.x - (a.x + t * lx), p.y - (a.y + t * ly)));
    }
    return best;
}

// An arc of a model conic: its coefficients, its ends, a point midway along it, for an
// ellipse a point midway along the rest of it, and points anywhere on the conic.
struct ModelArc {
    const char* kind_name;
    int kind;
    Conic conic;
    XY start{}, end{}, middle{};
    // Set for ellipses alone: two ends split an ellipse into two arcs, so a test must also see
    // that the wrong one is not drawn.
    bool has_opposite = false;
    XY opposite{0, 0};
    double minor = 0; // the smaller half-axis of an ellipse
    std::vector<XY> samples{};
};

// Turns the point (x, y) by phi about the origin and then moves it by (h, v). This is the same
// placement that placed_conic applies to the coefficients, so a point of the canonical curve sent
// through here with the same phi, h and v satisfies the placed equation.
XY turned(double phi, double h, double v, double x, double y) {
    return {h + x * std::cos(phi) - y * std::sin(phi), v + x * std::sin(phi) + y * std::cos(phi)};
}

// Makes an ellipse for 0, a hyperbola for 1 and a parabola for any other value. Each branch builds
// the coefficients and the points from the same parameters, the points through a parametric form,
// so they can check the coefficients independently.
ModelArc random_arc(int which, std::mt19937_64& random) {
    std::uniform_real_distribution<double> unit(0, 1);
    auto between = [&](double lo, double hi) { return lo + (hi - lo) * unit(random); };
    const double phi = between(-3.14, 3.14);
    const double h = between(-5, 5);
    const double v = between(-5, 5);
    // Multiplying all coefficients by one non-zero factor leaves the curve as it is. The factor
    // lies between 0.1 and 10 with either sign, so the code under test cannot count on a
    // normalised or positive equation.
    const double lambda = (unit(random) < 0.5 ? -1 : 1) * std::pow(10.0, between(-1, 1));
    ModelArc arc;
    if (which == 0) {
        const double a = between(0.5, 5);
        // At most a, which is what makes b the smaller half-axis stored in minor below.
        const double b = a * between(0.3, 1);
        arc.kind_name = "ellipse";
        arc.kind = conic_ellipse;
        arc.conic = placed_conic(1 / (a * a), 1 / (b * b), 0, 0, -1, phi, h, v, lambda);
        auto at = [&](double t) { return turned(phi, h, v, a * std::cos(t), b * std::sin(t)); };
        const double t0 = between(0, kTurn);
        // From 1 to 4 radians, so some arcs are shorter than half a turn and some longer; choosing
        // the shorter way between the ends would fail on the latter.
        const double span = between(1, 4);
        arc.start = at(t0);
        arc.end = at(t0 + span);
        arc.middle = at(t0 + span / 2);
        arc.has_opposite = true;
        // The undrawn part runs from t0 + span to t0 + kTurn, and its middle is half a turn past
        // the arc's middle. With t0 = 0 and span = 2 the middle is at 1 and the opposite at about
        // 4.14, halfway between 2 and 6.28.
        arc.opposite = at(t0 + span / 2 + kTurn / 2);
        arc.minor = b;
        // Spread over the whole ellipse, not just the arc, because the coefficients must describe
        // the full curve.
        for (int i = 0; i < 16; ++i) {
            arc.samples.push_back(at(kTurn * i / 16));
        }
    } else if (which == 1) {
        const double a = between(0.5, 5);
        const double b = between(0.5, 5);
        // Both ends and the middle use the same side, since the two branches do not meet and an
        // arc has to stay on one of them.
        const double side = unit(random) < 0.5 ? -1 : 1;
        arc.kind_name = "hyperbola";
        arc.kind = conic_hyperbola;
        arc.conic = placed_conic(1 / (a * a), -1 / (b * b), 0, 0, -1, phi, h, v, lambda);
        auto at = [&](double u, double branch) {
            return turned(phi, h, v, branch * a * std::cosh(u), b * std::sinh(u));
        };
        const double u0 = between(-1.5, 0.5);
        const double span = between(0.3, 1.5);
        arc.start = at(u0, side);
        arc.end = at(u0 + span, side);
        arc.middle = at(u0 + span / 2, side);
        // Nine parameters from -2 to 2 on each branch: the projected equation has to hold for the
        // branch without the arc as well.
        for (int i = -4; i <= 4; ++i) {
            arc.samples.push_back(at(0.5 * i, 1));
            arc.samples.push_back(at(0.5 * i, -1));
        }
    } else {
        // A parabola in the conic's standard position, opening along y or along x.
        const double p = between(0.1, 2) * (unit(random) < 0.5 ? -1 : 1);
        // Chooses between p X² - Y = 0 and p Y² - X = 0 about the vertex (h, v). The sign of p
        // decides which way the curve opens, and phi is not used here.
        const bool along_y = unit(random) < 0.5;
        arc.kind_name = "parabola";
        arc.kind = conic_parabola;
        arc.conic = along_y ? placed_conic(p, 0, 0, -1, 0, 0, h, v, lambda)
                            : placed_conic(0, p, -1, 0, 0, 0, h, v, lambda);
        // Solves the equation for its linear variable: opening along y, the point at distance w
        // from the axis lies p * w * w from the vertex. With p = 0.5 and w = 2 that is (h + 2, v +
        // 2).
        auto at = [&](double w) {
            return along_y ? XY{h + w, v + p * w * w} : XY{h + p * w * w, v + w};
        };
        const double w0 = between(-3, 1);
        const double span = between(0.5, 3);
        arc.start = at(w0);
        arc.end = at(w0 + span);
        arc.middle = at(w0 + span / 2);
        for (int i = -8; i <= 8; ++i) {
            arc.samples.push_back(at(0.5 * i));
        }
    }
    return arc;
}

// A view that keeps the plane's shape: turned in the plane by the entity transform,
// then turned (or, when aligned, not) and perhaps mirrored by the view, scaled and moved;
// the z axis goes anywhere.
ViewSetUp random_conformal_view(std::mt19937_64& random, bool aligned) {
    std::uniform_real_distribution<double> unit(0, 1);
    auto between = [&](double lo, double hi) { return lo + (hi - lo) * unit(random); };
    ViewSetUp v;
    // With aligned set, both turns are zero and the drawing's axes stay parallel to the model's.
    // Mirroring, scaling and shifts still vary.
    const double beta = aligned ? 0 : between(-3.14, 3.14);
    v.entity = {std::cos(beta),
                -std::sin(beta),
                0,
                between(-3, 3),
                std::sin(beta),
                std::cos(beta),
                0,
                between(-3, 3),
                0,
                0,
                1,
                between(-3, 3),
                0,
                0,
                0,
                1};
    const double alpha = aligned ? 0 : between(-3.14, 3.14);
    const double mirror_x = unit(random) < 0.5 ? -1 : 1;
    // Reaches the depth row alone and so has no effect on the drawing. With mirror_x = 1 and
    // mirror_z = -1 the 3 x 3 determinant is negative although the plane is not mirrored, so a
    // swap of the ends decided by that determinant would be caught.
    const double mirror_z = unit(random) < 0.5 ? -1 : 1;
    const double c = std::cos(alpha);
    const double s = std::sin(alpha);
    // The first two columns, cut to the drawing's two rows, are perpendicular unit vectors, which
    // is what keeps the conic's shape. The random third column multiplies a z that is the same for
    // every point of the plane, so it merely shifts the drawing.
    v.view = {c * mirror_x,
              -s,
              between(-1, 1),
              0,
              s * mirror_x,
              c,
              between(-1, 1),
              0,
              0,
              0,
              mirror_z,
              0,
              0,
              0,
              0,
              1};
    // Kept positive, so that mirror_x alone decides whether the view mirrors.
    v.scale = between(0.2, 5);
    v.origin[0] = between(-10, 10);
    v.origin[1] = between(-10, 10);
    return v;
}

// Takes the signed area spanned by the images of the two unit vectors; a negative one means the
// view reverses the sense of rotation. For the x-mirror they are (-1, 0) and (0, 1), giving -1.
// Subtracting the image of the origin removes the shifts, including the one that zt causes. An
// edge-on view gives zero and does not count as mirrored.
bool mirrors(const ViewSetUp& v, double zt) {
    const XY o = project(v, 0, 0, zt);
    const XY ex = project(v, 1, 0, zt);
    const XY ey = project(v, 0, 1, zt);
    return (ex.x - o.x) * (ey.y - o.y) - (ey.x - o.x) * (ex.y - o.y) < 0;
}

void expect_near_point(double x, double y, XY expected, double reach, const char* what) {
    EXPECT_NEAR(x, expected.x, reach) << what;
    EXPECT_NEAR(y, expected.y, reach) << what;
}

// The one record the view wrote holds the projected conic, its ends (swapped where the
// view mirrors) and the part of the curve between them.
void check_record(const DecodedRecord& record, const ModelArc& arc, const ViewSetUp& v, double zt) {
    const std::vector<double> r = record.reals();
    // Fatal, because the elements up to r[9] are read below without further checks.
    ASSERT_EQ(r.size(), 10u);
    for (const XY& p : arc.samples) {
        // The residual is relative to the size of the terms, so the same limit serves whatever
        // factor the record's coefficients carry.
        const XY d = project(v, p.x, p.y, zt);
        ASSERT_LE(relative_residual(r.data(), d.x, d.y), 1e-9)
            << describe(r.data()) << " at (" << d.x << ", " << d.y << ")";
    }
    const XY s = project(v, arc.start.x, arc.start.y, zt);
    const XY e = project(v, arc.end.x, arc.end.y, zt);
    // Grows with the coordinates, as rounding does; the term with the scale keeps it from
    // shrinking to nothing when the projected ends lie near the origin.
    const double reach =
        1e-9 * (std::fabs(s.x) + std::fabs(s.y) + std::fabs(e.x) + std::fabs(e.y) + v.scale * 10);
    // The ellipse arcs here run anticlockwise from start to end. A mirror turns that into
    // clockwise, and exchanging the ends makes the record name the same part of the curve again
    // instead of the rest of it.
    const bool swapped = mirrors(v, zt);
    expect_near_point(r[6], r[7], swapped ? e : s, reach, "first end");
    expect_near_point(r[8], r[9], swapped ? s : e, reach, "second end");
    const std::vector<XY> line = read_as_polyline(r);
    double longest = 0;
    const XY middle = project(v, arc.middle.x, arc.middle.y, zt);
    const double off_middle = distance_to_polyline(line, middle, &longest);
    // The middle lies on the curve while the polyline cuts across it, so a gap is expected. On a
    // circle of radius 1 with strokes 0.3 radians apart, the gap is at most about 0.011 and the
    // limit 0.25 * 0.3 = 0.075.
    EXPECT_LE(off_middle, 0.25 * longest + reach) << "the middle of the arc is not drawn";
    if (arc.has_opposite) {
        const XY opposite = project(v, arc.opposite.x, arc.opposite.y, zt);
        // If the wrong part were drawn, this distance would be close to zero. The limit is half
        // the smaller half-axis in drawing units, hence the factor v.scale.
        EXPECT_GE(distance_to_polyline(line, opposite, &longest), 0.5 * arc.minor * v.scale)
            << "the rest of the ellipse is drawn";
    }
}

// Moves and lines on the projected conic, from the start to the end.
void check_tessellated(const std::vector<DecodedRecord>& drawn, const ModelArc& arc,
                       const ViewSetUp& v, double zt) {
    // Guards front() and back(), and asks for at least one line after the move.
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_EQ(drawn.front().code, 8);
    // The ends are not exchanged for a mirroring view here: the points themselves show which part
    // is drawn, so the run goes from start to end in each view.
    const XY s = project(v, arc.start.x, arc.start.y, zt);
    const XY e = project(v, arc.end.x, arc.end.y, zt);
    // The added 1e-5 is wider than the one in check_record because the tessellation snaps its ends
    // within the model tolerance, 3.81e-6 by default.
    const double reach = 1e-9 * (std::fabs(s.x) + std::fabs(s.y) + v.scale * 10) + 1e-5;
    // x is read at 0 and y at 8, one double further on.
    expect_near_point(drawn.front().real(0), drawn.front().real(8), s, reach, "start");
    expect_near_point(drawn.back().real(0), drawn.back().real(8), e, reach, "end");
    for (const DecodedRecord& r : drawn) {
        // Taking the drawn point back into the plane lets it be tested against the model's own
        // coefficients, without working out the projected conic. This needs a view with a non-zero
        // determinant, which the conformal views have.
        const XY p = unproject(v, r.real(0), r.real(8), zt);
        ASSERT_LE(relative_residual(arc.conic.k, p.x, p.y), 1e-9);
    }
}

TEST(ConicViews, RandomConformalViewsKeepTheArc) {
    std::mt19937_64 random(133);
    std::uniform_real_distribution<double> height(-3, 3);
    for (int i = 0; i < 200; ++i) {
        for (int which = 0; which < 3; ++which) {
            const ModelArc arc = random_arc(which, random);
            // A parabola is sure to keep its record only where the drawing's axes are the
            // model's: elsewhere its squared terms rarely cancel exactly in the record.
            const bool aligned = which == 2 && i % 2 == 0;
            const ViewSetUp v = random_conformal_view(random, aligned);
            const double zt = height(random);
            SCOPED_TRACE(std::string(arc.kind_name) + " case " + std::to_string(i));
            const Drawn drawn = draw_in_view(v, arc.conic.k, zt, arc.start, arc.end);
            // Ellipses, hyperbolas and aligned parabolas must give exactly one record. A parabola
            // in a turned view may give either form, but not a mixture: once a conic record is
            // present, moves and lines are an error.
            if (which < 2 || aligned || !drawn.conics.empty()) {
                ASSERT_EQ(drawn.conics.size(), 1u);
                EXPECT_TRUE(drawn.moves_and_lines.empty());
                check_record(drawn.conics[0], arc, v, zt);
            } else {
                check_tessellated(drawn.moves_and_lines, arc, v, zt);
            }
        }
    }
}

// Widens a 3 x 3 matrix given by rows to a 4 x 4 one without shifts. Exactly nine numbers are
// expected; the count is not checked.
Matrix4 rows(std::initializer_list<double> nine) {
    const std::vector<double> r(nine);
    return {r[0], r[1], r[2], 0, r[3], r[4], r[5], 0, r[6], r[7], r[8], 0, 0, 0, 0, 1};
}

TEST(ConicViews, ViewCases) {
    const double circle[6] = {1, 0, 1, 0, 0, -1};
    // Half-axes 2 and 1, as 0.25 X² + Y² = 1, turned by 0.5 radians. Doubling x then leaves these
    // axes no longer perpendicular, so the view has to fall back to moves and lines.
    const Conic turned_ellipse = placed_conic(0.25, 1, 0, 0, -1, 0.5, 0, 0, 1);
    // The same ellipse unturned. Doubling x stretches it along its own axis, the axes stay
    // perpendicular and a record is still expected, with the end (2, 0) moved to (4, 0).
    const Conic level_ellipse = placed_conic(0.25, 1, 0, 0, -1, 0, 0, 0, 1);
    // The ends of the two half-axes, (2, 0) and (0, 1) in the ellipse's own axes, placed with the
    // same turn as the coefficients.
    const XY on_turned = turned(0.5, 0, 0, 2, 0);
    const XY on_turned_too = turned(0.5, 0, 0, 0, 1);
    auto view = [](Matrix4 m, double scale = 1) {
        ViewSetUp v;
        v.view = m;
        v.scale = scale;
        return v;
    };
    using Check = std::function<void(const Drawn&)>;
    auto record_with_ends = [](XY first, XY second) {
        // Captures by value, since the check runs in the loop below, long after the parameters of
        // this call are gone.
        return Check([=](const Drawn& d) {
            ASSERT_EQ(d.conics.size(), 1u);
            EXPECT_TRUE(d.moves_and_lines.empty());
            const std::vector<double> r = d.conics[0].reals();
            expect_near_point(r[6], r[7], first, 1e-12, "first end");
            expect_near_point(r[8], r[9], second, 1e-12, "second end");
        });
    };
    // Moves and lines only, every point where the check puts it.
    auto tessellated = [](std::function<void(double x, double y)> on_curve) {
        return Check([=](const Drawn& d) {
            EXPECT_TRUE(d.conics.empty());
            // A move and at least two lines, so a single chord between the ends does not pass.
            ASSERT_GE(d.moves_and_lines.size(), 3u);
            for (const DecodedRecord& r : d.moves_and_lines) {
                on_curve(r.real(0), r.real(8));
            }
        });
    };
    const struct {
        const char* what;
        ViewSetUp v;
        // Points into the coefficient arrays declared above, which have to outlive the table.
        const double* k;
        double zt;
        XY start;
        XY end;
        Check check;
    } cases[] = {
        {"identity view at scale 2",
         view(kIdentityMatrix, 2),
         circle,
         0,
         {1, 0},
         {0, 1},
         [](const Drawn& d) {
             ASSERT_EQ(d.conics.size(), 1u);
             const std::vector<double> r = d.conics[0].reals();
             // At scale 2 the circle x² + y² = 1 becomes x²/4 + y²/4 = 1, so the squared terms
             // turn into 0.25 while the constant stays -1, and the ends move to (2, 0) and (0, 2).
             // These values are exact in binary, which allows the comparison without a tolerance.
             const double expected[10] = {0.25, 0, 0.25, 0, 0, -1, 2, 0, 0, 2};
             for (int i = 0; i < 10; ++i) {
                 EXPECT_EQ(r[i], expected[i]) << i;
             }
         }},
        {"oblique view",
         view(rows({1, 0, 0, 0.5, 1, 0, 0, 0, 1})),
         circle,
         0,
         {1, 0},
         {0, 1},
         tessellated([](double x, double y) {
             // The view sends (x, y) to (x, y + 0.5 x). Subtracting 0.5 x undoes the shear, and
             // the result must lie on the unit circle again.
             EXPECT_NEAR(x * x + (y - 0.5 * x) * (y - 0.5 * x), 1, 1e-9);
         })},
        {"edge-on view: a straight run",
         view(rows({1, 0, 0, 0, 0, 1, 0, -1, 0})),
         circle,
         0,
         {1, 0},
         {0, 1},
         tessellated([](double x, double y) {
             // The view's second row picks z, which is 0 over the whole plane, so the circle
             // collapses onto the x axis. The quarter from (1, 0) to (0, 1) covers x from 1 down
             // to 0, and anything outside that range would belong to the rest of the circle.
             EXPECT_EQ(y, 0);
             EXPECT_GE(x, -1e-9);
             EXPECT_LE(x, 1 + 1e-9);
         })},
        {"x-scaled view of a turned ellipse", view(rows({2, 0, 0, 0, 1, 0, 0, 0, 1})),
         turned_ellipse.k, 0, on_turned, on_turned_too, tessellated([&](double x, double y) {
             // Halving x undoes the view before the point is put into the unprojected equation.
             EXPECT_LE(relative_residual(turned_ellipse.k, x / 2, y), 1e-9);
         })},
        {"x-scaled view of an ellipse along the axes",
         view(rows({2, 0, 0, 0, 1, 0, 0, 0, 1})),
         level_ellipse.k,
         0,
         {2, 0},
         {0, 1},
         record_with_ends({4, 0}, {0, 1})},
        {"z-mirror: the ends stay",
         view(rows({1, 0, 0, 0, 1, 0, 0, 0, -1})),
         circle,
         0,
         {1, 0},
         {0, 1},
         record_with_ends({1, 0}, {0, 1})},
        {"x-mirror: the end comes first",
         view(rows({-1, 0, 0, 0, 1, 0, 0, 0, 1})),
         circle,
         0,
         {1, 0},
         {0, 1},
         record_with_ends({0, 1}, {-1, 0})},
        {"ZT = 5 seen along y",
         view(rows({1, 0, 0, 0, 0, 1, 0, 1, 0})),
         circle,
         5,
         {1, 0},
         {0, 1},
         tessellated([](double x, double y) {
             // The vertical coordinate is the model's z, here the conic's height, so the run lies
             // at 5 rather than at 0.
             EXPECT_EQ(y, 5);
             EXPECT_GE(x, -1e-9);
             EXPECT_LE(x, 1 + 1e-9);
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(draw_in_view(c.v, c.k, c.zt, c.start, c.end));
    }
}

// The conic arc entity: drawn only when its form names the kind its coefficients have,
// and empty fields keep the previous entity's values.
TEST(ConicViews, ConicArcEntities) {
    using m3dtest::entity;
    // The six coefficients of the unit circle, the height 0, then the start (1, 0) and the end (0,
    // 1).
    const std::vector<Value> quarter = {1, 0, 1, 0, 0, -1, 0, 1, 0, 0, 1};
    // As many fields as quarter has, so the second arc leaves every one of them empty.
    const std::vector<Value> empty(11, Value::text(""));
    const struct {
        const char* what;
        std::string body;
        std::vector<int> codes; // pens, brushes, conic arcs, moves and lines
        int conic_arcs;
    } cases[] = {
        {"a circle of form 1", entity(104, Header{1}, quarter), {3, 4, 45}, 1},
        {"a hyperbola of form 1: pen and brush only",
         entity(104, Header{1}, {1, 0, -1, 0, 0, -1, 0, 1, 0, 1, 0}),
         {3, 4},
         0},
        {"the second arc's empty fields keep the first's values",
         entity(104, Header{1}, quarter) + entity(104, Header{1}, empty),
         {3, 4, 45, 3, 4, 45},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ModelRun run = convert_model(m3dtest::model_file(c.body));
        ASSERT_EQ(run.code, 0);
        const auto records = m3dtest::decode_records(run.bytes);
        std::vector<int> codes;
        std::vector<std::vector<double>> arcs;
        for (const DecodedRecord& r : records) {
            // Other records are skipped, so the comparison covers just the order of pens, brushes
            // and drawing. Codes 8 and 9 are kept to expose an arc that was drawn as lines
            // instead.
            if (r.code == 3 || r.code == 4 || r.code == 45 || r.code == 8 || r.code == 9) {
                codes.push_back(r.code);
            }
            if (r.code == 45) {
                arcs.push_back(r.reals());
            }
        }
        EXPECT_EQ(codes, c.codes);
        ASSERT_EQ(arcs.size(), static_cast<std::size_t>(c.conic_arcs));
        for (const std::vector<double>& a : arcs) {
            // The fields of quarter without the height. The second arc must match them too, which
            // shows that its coefficients and ends were carried over from the first.
            const double expected[10] = {1, 0, 1, 0, 0, -1, 1, 0, 0, 1};
            for (int i = 0; i < 10; ++i) {
                EXPECT_NEAR(a[i], expected[i], 1e-12) << i;
            }
        }
    }
}

// The orientation is given as three rows of four numbers, and (x, y) is where the view's origin
// lands in the drawing. The top view at (0, 3), for example, shows the circle's centre (1, 1) at
// (1, 4).
std::string view_in_drawing(std::initializer_list<double> orientation, double x, double y) {
    return m3dtest::matrix(orientation) + m3dtest::entity(410, Header{}, {1.0}) +
           m3dtest::entity(4040, Header{}, {x, y}) + ">";
}

// A circle in a level plane and an arc of a turned ellipse in an upright one, in a
// drawing with a front view (x, z), a top view (x, y) and a side view (y, z): each view
// shows each conic as a curve or, seen edge on, as a straight stroke, in its place.
TEST(ConicViews, CircleAndEllipseInThreeViewsThroughThePdfFilter) {
    using m3dtest::entity;
    // The circle: centre (1, 1), radius 0.8, at z = 0.2, whole.
    const std::string circle = entity(100, Header{}, {0.2, 1, 1, 1.8, 1, 1.8, 1});
    // The ellipse: half-axes 0.8 and 0.5 turned by 0.4 about (1.2, 1.2) in its plane, from
    // the parameter 0 to 4; its plane is put upright at y = 2.2 by the matrix.
    const double phi = 0.4;
    const Conic ellipse = placed_conic(1 / 0.64, 1 / 0.25, 0, 0, -1, phi, 1.2, 1.2, 1);
    // Gives points in the ellipse's plane. They serve as front view positions unchanged, because
    // the upright matrix turns the plane's y into the model's z and the front view shows (x, z)
    // with no offset.
    auto on_ellipse = [&](double t) {
        return turned(phi, 1.2, 1.2, 0.8 * std::cos(t), 0.5 * std::sin(t));
    };
    const XY start = on_ellipse(0);
    const XY end = on_ellipse(4);
    std::vector<Value> values(ellipse.k, ellipse.k + 6);
    // The order matters: the height 2.2 comes first, then both ends, as in the fields of the conic
    // arc entity above.
    for (double v : {2.2, start.x, start.y, end.x, end.y}) {
        values.push_back(v);
    }
    const std::string upright =
        m3dtest::matrix({1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0}) + entity(104, Header{1}, values);
    const std::string body =
        m3dtest::global_settings(1, 3, 0, 1, 1, 0.06) +
        entity(404, Header{}, {},
               view_in_drawing({1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0}, 0, 0) +      // front
                   view_in_drawing({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 0, 3) +  // top
                   view_in_drawing({0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0}, 3, 0)) + // side
        m3dtest::entity_without_header(3000, {}, circle + upright);

    pdftools::TempDir dir;
    const std::string input = dir.file("model.twg");
    const std::string pdf = dir.file("out.pdf");
    const std::vector<std::uint8_t> model = m3dtest::model_file(body);
    pdftools::write_file(input, std::string(model.begin(), model.end()));
    const auto run = pdftools::convert_in_child(pdftools::filter_library("QPX612T"), input, pdf,
                                                "Adobe PDF Graphics");
    ASSERT_TRUE(run.completed) << run.message;
    ASSERT_EQ(run.code, 0);
    int pages = 0;
    pdftools::MediaBox box;
    ASSERT_TRUE(pdftools::pdfinfo_read(pdf, &pages, &box));
    // The page holds every view (all within (0.2, 0.2)-(5.2, 5.2) inches) with its margin.
    EXPECT_LE(box.x0, std::trunc(0.2 * 72) - 18);
    EXPECT_LE(box.y0, std::trunc(0.2 * 72) - 18);
    // There are 72 points to the inch: 5.2 * 72 = 374.4 is cut to 374, and with the margin of 18
    // the right edge must reach at least 392.
    EXPECT_GE(box.x1, std::trunc(5.2 * 72) + 18);
    EXPECT_GE(box.y1, std::trunc(4.8 * 72) + 18);
    ASSERT_TRUE(pdftools::check_one_page_pdf(pdf, box));
    ASSERT_TRUE(
        pdftools::content_operators_in_order(pdftools::content_stream(pdftools::read_file(pdf))));

    struct Probe {
        std::string what;
        XY at; // inches
        bool ink;
    };
    std::vector<Probe> probes;
    // Between the corners of the reader's strokes, which lie 0.3 radians apart.
    for (double a = 0.4; a < kTurn; a += 0.9) {
        probes.push_back({"top: circle at " + std::to_string(a),
                          {1 + 0.8 * std::cos(a), 4 + 0.8 * std::sin(a)},
                          true});
    }
    probes.push_back({"top: inside the circle", {1, 4}, false});
    // 0.6 from the centre, so 0.2 inside the stroke: a filled circle or one drawn too small would
    // put ink here.
    probes.push_back({"top: inside the circle near its edge", {1.6, 4}, false});
    // All three lie inside the drawn range of 0 to 4; the 5.2 below falls in the gap between 4 and
    // a full turn.
    for (double t : {0.5, 2.0, 3.5}) {
        probes.push_back({"front: ellipse at " + std::to_string(t), on_ellipse(t), true});
    }
    probes.push_back({"front: the rest of the ellipse", on_ellipse(5.2), false});
    probes.push_back({"front: inside the ellipse", {1.2, 1.2}, false});
    // The circle spans 0.2 to 1.8 in both x and y at z = 0.2. Edge on it is therefore a level
    // stroke at 0.2 in the front view, and the same stroke moved right by 3 in the side view.
    for (double x : {0.4, 1.0, 1.6}) {
        probes.push_back({"front: the circle edge on", {x, 0.2}, true});
        probes.push_back({"side: the circle edge on", {3 + x, 0.2}, true});
    }
    probes.push_back({"front: beyond the circle edge on", {1.0, 0.4}, false});
    // The ellipse stands at y = 2.2. The top view adds 3 to that, making a level stroke at 5.2,
    // and the side view adds 3 to the horizontal y, making an upright stroke at x = 5.2 whose
    // height is the plane's y.
    probes.push_back({"top: the ellipse edge on", {on_ellipse(1.0).x, 5.2}, true});
    probes.push_back({"side: the ellipse edge on", {5.2, on_ellipse(2.0).y}, true});
    probes.push_back({"side: between the strokes", {4.0, 1.0}, false});
    probes.push_back({"between the views", {2.5, 2.5}, false});

    const pdftools::Rgb white{255, 255, 255};
    const pdftools::Rgb black{0, 0, 0};
    pdftools::for_every_renderer(pdf, 144, [&](const pdftools::Raster& raster) {
        for (const Probe& p : probes) {
            // The probes are held in inches and the raster is asked in points, so (1.0, 0.4) is
            // looked up at (72, 28.8).
            const pdftools::Rgb seen = raster.probe(p.at.x * 72, p.at.y * 72);
            EXPECT_TRUE(pdftools::near_colour(seen, p.ink ? black : white, 60))
                << p.what << " (" << p.at.x << ", " << p.at.y << "): " << seen;
        }
    });
}

} // namespace
