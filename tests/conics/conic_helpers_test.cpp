// The conic helpers: classification, the turn that removes the xy term, the centring, and
// the move of a conic into its own axes, checked on the known cases and on many random
// conics of each kind mapped back into the plane.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "graphics/conic.h"
#include "shell/data_segment.h"
#include "tests/conics/conic_cases.h"

namespace {

class ConicHelpers : public ::testing::Test {
  protected:
    std::unique_ptr<DataSegment> segment = std::make_unique<DataSegment>();
    DsScope scope{*segment};
};

using conictest::Conic;
using conictest::describe;
using conictest::placed_conic;
using conictest::relative_residual;

TEST_F(ConicHelpers, ClassifiesByExactInvariants) {
    const struct {
        const char* what;
        Conic conic;
        int kind;
    } cases[] = {
        {"circle x²+y²-4x-2y+1", {{1, 0, 1, -4, -2, 1}}, conic_ellipse},
        {"x²-y²-1", {{1, 0, -1, 0, 0, -1}}, conic_hyperbola},
        {"y²-4x", {{0, 0, 1, -4, 0, 0}}, conic_parabola},
        {"turned parabola (x+2y)²+x", {{1, 4, 4, 1, 0, 0}}, conic_parabola},
        {"x²+y² (a point)", {{1, 0, 1, 0, 0, 0}}, conic_none},
        {"x²-y² (two lines)", {{1, 0, -1, 0, 0, 0}}, conic_none},
        {"x²+y²+1 (no real points)", {{1, 0, 1, 0, 0, 1}}, conic_none},
        {"all zero", {{0, 0, 0, 0, 0, 0}}, conic_none},
        {"a line", {{0, 0, 0, 1, 1, 1}}, conic_none},
        {"xy-1", {{0, 1, 0, 0, 0, -1}}, conic_hyperbola},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classify_conic(c.conic.k), c.kind) << c.what;
    }
}

TEST_F(ConicHelpers, TurnRemovesTheXyTerm) {
    const struct {
        const char* what;
        Conic conic;
        double angle;
        double a;
        double c;
    } cases[] = {
        {"A = C, B > 0", {{1, 1, 1, 0, 0, -1}}, -kHalfPi / 2, 0.5, 1.5},
        {"A = C, B < 0", {{1, -1, 1, 0, 0, -1}}, kHalfPi / 2, 0.5, 1.5},
        {"B = 0, C > A", {{1, 0, 2, 3, 4, -1}}, 0.0, 1.0, 2.0},
        {"B = 0, C < A", {{2, 0, 1, 3, 4, -1}}, -kHalfPi, 1.0, 2.0},
    };
    for (const auto& c : cases) {
        Conic turned = c.conic;
        double angle = 99.0;
        conic_rotation(turned.k, angle);
        EXPECT_DOUBLE_EQ(angle, c.angle) << c.what;
        EXPECT_EQ(turned.k[1], 0.0) << c.what;
        EXPECT_NEAR(turned.k[0], c.a, 1e-12) << c.what;
        EXPECT_NEAR(turned.k[2], c.c, 1e-12) << c.what;
        EXPECT_EQ(turned.k[5], c.conic.k[5]) << c.what << ": F is unchanged";
    }
    // The linear terms turn with the conic: for B = 0 and C < A the quarter turn takes
    // D x + E y to E x - D y.
    Conic quarter{{2, 0, 1, 3, 4, -1}};
    double angle = 0.0;
    conic_rotation(quarter.k, angle);
    EXPECT_NEAR(quarter.k[3], -4.0, 1e-12);
    EXPECT_NEAR(quarter.k[4], 3.0, 1e-12);
}

TEST_F(ConicHelpers, CentringMovesTheWorkedExamples) {
    Conic circle{{1, 0, 1, -4, -2, 1}};
    RealPoint offset{9, 9};
    conic_centre(circle.k, offset);
    EXPECT_EQ(offset.x, 2.0);
    EXPECT_EQ(offset.y, 1.0);
    EXPECT_EQ(circle.k[3], 0.0);
    EXPECT_EQ(circle.k[4], 0.0);
    EXPECT_EQ(circle.k[5], -4.0);

    Conic parabola{{0, 0, 1, -4, 0, 8}};
    conic_centre(parabola.k, offset);
    EXPECT_EQ(offset.x, 2.0);
    EXPECT_EQ(offset.y, 0.0);
    EXPECT_EQ(parabola.k[5], 0.0);
    EXPECT_EQ(parabola.k[3], -4.0);
}

// Points of the canonical conic k (in its own axes) spread along the curve.
std::vector<RealPoint> canonical_points(const double k[6], int kind) {
    std::vector<RealPoint> points;
    const double A = k[0];
    const double C = k[2];
    const double D = k[3];
    const double E = k[4];
    const double F = k[5];
    for (int i = 0; i < 24; ++i) {
        const double t = -3.0 + 0.25 * i;
        if (kind == conic_ellipse) {
            points.push_back({std::sqrt(-F / A) * std::cos(t), std::sqrt(-F / C) * std::sin(t)});
        } else if (kind == conic_hyperbola) {
            const double side = i % 2 == 0 ? 1.0 : -1.0;
            if (F * A < 0) {
                points.push_back(
                    {side * std::sqrt(-F / A) * std::cosh(t), std::sqrt(F / C) * std::sinh(t)});
            } else {
                points.push_back(
                    {std::sqrt(F / A) * std::sinh(t), side * std::sqrt(-F / C) * std::cosh(t)});
            }
        } else if (A != 0) {
            points.push_back({4 * t, -(A / E) * 16 * t * t});
        } else {
            points.push_back({-(C / D) * 16 * t * t, 4 * t});
        }
    }
    return points;
}

// What the canonical form must hold: no xy term; no linear terms for an ellipse or a
// hyperbola; for a parabola one squared term, the linear term across it and no constant.
testing::AssertionResult canonical_shape(const double k[6], int kind) {
    if (k[1] != 0.0) {
        return testing::AssertionFailure() << "xy term left";
    }
    if (kind == conic_parabola) {
        const bool x_squared = k[0] != 0.0 && k[2] == 0.0 && k[3] == 0.0 && k[4] != 0.0;
        const bool y_squared = k[2] != 0.0 && k[0] == 0.0 && k[4] == 0.0 && k[3] != 0.0;
        if (!(x_squared || y_squared) || k[5] != 0.0) {
            return testing::AssertionFailure() << "parabola not canonical";
        }
    } else if (k[3] != 0.0 || k[4] != 0.0) {
        return testing::AssertionFailure() << "linear terms left";
    }
    return testing::AssertionSuccess();
}

// Brings the conic into its own axes and checks that canonical points mapped back through
// the matrix satisfy the original equation, and that the matrix still takes the end
// points where they were.
void check_round_trip(const Conic& original, int kind, const RealPoint& start) {
    ASSERT_EQ(classify_conic(original.k), kind) << describe(original.k);
    Conic k = original;
    RealPoint s = start;
    RealPoint e = start;
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(conic_to_canonical(k.k, s, e, m), 1);
    ASSERT_TRUE(canonical_shape(k.k, kind)) << describe(original.k) << " -> " << describe(k.k);
    for (const RealPoint& p : canonical_points(k.k, kind)) {
        double v[4] = {p.x, p.y, 0, 1};
        transform_point_in_place(v, m);
        ASSERT_LE(relative_residual(original.k, v[0], v[1]), 1e-9)
            << describe(original.k) << " at (" << v[0] << ", " << v[1] << ")";
    }
    double back[4] = {s.x, s.y, 0, 1};
    transform_point_in_place(back, m);
    const double reach = 1e-9 * (std::fabs(start.x) + std::fabs(start.y)) + 1e-5;
    EXPECT_NEAR(back[0], start.x, reach) << describe(original.k);
    EXPECT_NEAR(back[1], start.y, reach) << describe(original.k);
}

TEST_F(ConicHelpers, RandomConicsMapBackOntoThemselves) {
    std::mt19937_64 random(20261227);
    std::uniform_real_distribution<double> axis(0.5, 50.0);
    std::uniform_real_distribution<double> turn(-kPi, kPi);
    std::uniform_real_distribution<double> shift(-100.0, 100.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto scale = [&] {
        const double magnitude = std::pow(10.0, -2.0 + 4.0 * unit(random));
        return unit(random) < 0.5 ? -magnitude : magnitude;
    };
    for (int i = 0; i < 400; ++i) {
        const double a = axis(random);
        const double b = axis(random);
        const double phi = turn(random);
        const double h = shift(random);
        const double v = shift(random);
        const RealPoint start{shift(random), shift(random)};
        SCOPED_TRACE("case " + std::to_string(i));
        check_round_trip(placed_conic(1 / (a * a), 1 / (b * b), 0, 0, -1, phi, h, v, scale()),
                         conic_ellipse, start);
        const double sign = i % 2 == 0 ? 1.0 : -1.0;
        check_round_trip(
            placed_conic(sign / (a * a), -sign / (b * b), 0, 0, -1, phi, h, v, scale()),
            conic_hyperbola, start);
        // Parabolas along the axes, either way open, with real coefficients.
        if (i % 2 == 0) {
            check_round_trip(placed_conic(a, 0, 0, -b, 0, 0, h, v, scale()), conic_parabola, start);
        } else {
            check_round_trip(placed_conic(0, a, -b, 0, 0, 0, h, v, scale()), conic_parabola, start);
        }
    }
}

// Parabolas (m x + n y)² + D x + E y + F = 0 with small integers classify exactly, and
// their turn leaves rounding where a squared term must vanish.
TEST_F(ConicHelpers, TurnedParabolasMapBackOntoThemselves) {
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> small(-9, 9);
    int checked = 0;
    while (checked < 400) {
        const int m = small(random);
        const int n = small(random);
        const Conic conic{{double(m * m), double(2 * m * n), double(n * n), double(small(random)),
                           double(small(random)), double(small(random))}};
        if (m == 0 || n == 0 || classify_conic(conic.k) != conic_parabola) {
            continue;
        }
        SCOPED_TRACE(describe(conic.k));
        check_round_trip(conic, conic_parabola, {double(small(random)), double(small(random))});
        ++checked;
    }
}

// The matrix the move extends is multiplied on the right: an outer map applies after the
// conic's own placement.
TEST_F(ConicHelpers, TheMoveExtendsTheGivenMatrix) {
    const Conic conic = placed_conic(0.25, 1, 0, 0, -1, 0.7, 3, -2, 2);
    Conic k1 = conic;
    Conic k2 = conic;
    RealPoint s1{1, 2}, e1{3, 4}, s2{1, 2}, e2{3, 4};
    double own[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const double outer[16] = {2, -1, 0, 5, 0.5, 3, 0, -7, 0, 0, 1, 4, 0, 0, 0, 1};
    double extended[16];
    copy_matrix(extended, outer);
    conic_to_canonical(k1.k, s1, e1, own);
    conic_to_canonical(k2.k, s2, e2, extended);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double expected = 0;
            for (int q = 0; q < 4; ++q) {
                expected += outer[4 * i + q] * own[4 * q + j];
            }
            EXPECT_NEAR(extended[4 * i + j], expected, 1e-12) << i << ", " << j;
        }
    }
}

// The tessellation's writers for the tolerance test: each point lands in the sink.
std::vector<RealPoint>* tolerance_sink = nullptr;
int collect_point(double x, double y) {
    tolerance_sink->push_back({x, y});
    return 0;
}

// The ends are snapped within the model tolerance in the conic's own axes: an end that far
// from the start's axis makes the arc a full turn, a farther one a short arc.
TEST_F(ConicHelpers, EndsSnapWithinTheModelTolerance) {
    EXPECT_EQ(model_tolerance(), 3.81e-6);
    auto points_drawn = [](double tolerance) {
        set_model_tolerance(tolerance);
        std::vector<RealPoint> points;
        tolerance_sink = &points;
        double k[6] = {1, 0, 1, 0, 0, -10000};
        RealPoint start{100, 0};
        RealPoint end{100, 5e-5};
        generate_conic_arc(k, start, end, nullptr, collect_point, collect_point);
        tolerance_sink = nullptr;
        return points.size();
    };
    EXPECT_EQ(points_drawn(3.81e-6), 3u); // the move, the start again, the end
    EXPECT_EQ(points_drawn(1e-4), 23u);   // the move, 21 steps round, the end
}

} // namespace
