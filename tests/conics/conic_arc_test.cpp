// The conic arc converter, seen by a client that takes moves and lines but no conic arcs:
// the records its tessellation writes for arcs of each kind, for degenerate and hostile
// coefficients, and under a rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/conic.h"
#include "graphics/format.h"
#include "graphics/reader.h"
#include "shell/data_segment.h"
#include "shell/shell.h"
#include "tests/support/graphics_builder.h"
#include "tests/support/identity_file.h"

namespace {

struct XY {
    double x;
    double y;
};

struct Drawn {
    int code;
    double x;
    double y;
};

std::string describe(const std::vector<Drawn>& drawn) {
    std::string text;
    for (const Drawn& d : drawn) {
        text += (d.code == gr_move_to ? "m(" : "l(") + std::to_string(d.x) + ", " +
                std::to_string(d.y) + ") ";
    }
    return text;
}

gfxtest::RecordBody conic_body(const gfxtest::GraphicsBuilder& file, const double k[6], XY start,
                               XY end) {
    return file.body()
        .point(k[0], k[1])
        .point(k[2], k[3])
        .point(k[4], k[5])
        .point(start.x, start.y)
        .point(end.x, end.y);
}

// A client that takes moves and lines (and, when asked, conic arcs) and keeps only each
// record's code and point in file units: long drawings stay small.
struct LightClient {
    std::vector<Drawn> drawn;
    static int take(void* context) {
        GraphicsPoint p;
        if (read_record_point(p) == 0) {
            static_cast<LightClient*>(context)->drawn.push_back(
                {reader_state().record_code, p.real_x, p.real_y});
        }
        return 0;
    }
};

// The moves and lines the client gets for one gr_conic_arc, in file units. A move to
// (7, 9) follows the arc in the file and must arrive intact after it; it is not returned.
// around adds records before and after the arc.
std::vector<Drawn>
draw(int number_format, const double k[6], XY start, XY end,
     std::vector<int> slots = {gr_move_to, gr_line_to},
     const std::function<void(gfxtest::GraphicsBuilder&, bool before)>& around = {}) {
    gfxtest::GraphicsBuilder file = gfxtest::identity_file(number_format);
    if (around) {
        around(file, true);
    }
    file.record(gr_conic_arc, conic_body(file, k, start, end));
    if (around) {
        around(file, false);
    }
    file.record(gr_move_to, file.body().point(7, 9));
    file.end();
    const gfxtest::Bytes& bytes = file.bytes();

    auto segment = std::make_unique<DataSegment>();
    DsScope scope(*segment);
    LightClient client;
    record_callback_array callbacks{};
    for (int code : slots) {
        callbacks[code] = LightClient::take;
    }
    std::size_t next = 0;
    try {
        open_graphics_reader([&]() -> int { return next < bytes.size() ? bytes[next++] : -1; });
        install_record_callbacks(callbacks);
        reader_state().output_scale = 72;
        reader_state().real_output = 1;
        run_graphics_reader(&client);
    } catch (const ConversionExit& exit) {
        ADD_FAILURE() << "the conversion ended with " << exit.code;
    }
    close_graphics_reader();
    std::vector<Drawn>& drawn = client.drawn;
    if (drawn.empty() || drawn.back().code != gr_move_to || drawn.back().x != 7 ||
        drawn.back().y != 9) {
        ADD_FAILURE() << "the record after the arc did not arrive: " << describe(drawn);
    } else {
        drawn.pop_back();
    }
    return drawn;
}

void expect_drawn(const std::vector<Drawn>& got, const std::vector<Drawn>& expected,
                  double tolerance) {
    ASSERT_EQ(got.size(), expected.size()) << describe(got);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].code, expected[i].code) << "record " << i;
        EXPECT_NEAR(got[i].x, expected[i].x, tolerance) << "record " << i;
        EXPECT_NEAR(got[i].y, expected[i].y, tolerance) << "record " << i;
    }
}

constexpr double kCircle[6] = {1, 0, 1, 0, 0, -10000};

TEST(ConicArcConverter, QuarterCircleInBothNumberFormats) {
    const int m = gr_move_to;
    const int l = gr_line_to;
    expect_drawn(draw(real_64, kCircle, {100, 0}, {0, 100}),
                 {{m, 100, 0},
                  {l, 100, 0},
                  {l, 95.53, 29.55},
                  {l, 82.53, 56.46},
                  {l, 62.16, 78.33},
                  {l, 36.24, 93.20},
                  {l, 7.07, 99.75},
                  {l, 0, 100}},
                 0.005);
    expect_drawn(draw(integer_16, kCircle, {100, 0}, {0, 100}),
                 {{m, 100, 0},
                  {l, 100, 0},
                  {l, 95, 29},
                  {l, 82, 56},
                  {l, 62, 78},
                  {l, 36, 93},
                  {l, 7, 99},
                  {l, 0, 100}},
                 0);
}

// Checks on the drawn records of a case.
using Check = std::function<void(const std::vector<Drawn>&)>;

// The angle of the point's parameter on an ellipse of half-axes a and b (the polar angle
// on a circle).
double angle_of(const Drawn& d, double a = 1, double b = 1) {
    double angle = std::atan2(d.y / b, d.x / a);
    return angle < 0 ? angle + 2 * kPi : angle;
}

// Each line joins two points of the same sign of the coordinate (x or y) the hyperbola
// opens along, and every point lies on the curve.
Check on_branches(double (*value)(double x, double y), bool along_x) {
    return [value, along_x](const std::vector<Drawn>& drawn) {
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(drawn[0].code, gr_move_to);
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_NEAR(value(drawn[i].x, drawn[i].y), 0.0, 1e-9) << describe(drawn);
            if (i > 0 && drawn[i].code == gr_line_to) {
                const double before = along_x ? drawn[i - 1].x : drawn[i - 1].y;
                const double here = along_x ? drawn[i].x : drawn[i].y;
                EXPECT_GT(before * here, 0.0) << "a line across the branches: " << describe(drawn);
            }
        }
    };
}

TEST(ConicArcConverter, ArcsOfEachKind) {
    const double ellipse[6] = {1, 0, 4, 0, 0, -400}; // x²/400 + y²/100 = 1
    const double hyperbola[6] = {1, 0, -1, 0, 0, -1};
    const double upright[6] = {-1, 0, 4, 0, 0, -4}; // y² - x²/4 = 1
    const double parabola[6] = {1, 0, 0, 0, -1, 0}; // y = x²
    const double turned[6] = {1, 2, 1, 10, -10, 0}; // (x + y)² + 10 x - 10 y = 0
    const double nothing[6] = {0, 0, 0, 0, 0, 0};
    const double ring[6] = {1, 0, 1, 0, 0, 1}; // no real points
    auto hyperbola_value = [](double x, double y) { return x * x - y * y - 1; };
    auto upright_value = [](double x, double y) { return y * y - x * x / 4 - 1; };
    const struct {
        const char* what;
        const double* k;
        XY start;
        XY end;
        Check check;
    } cases[] = {
        {"the long way round a circle",
         kCircle,
         {0, 100},
         {100, 0},
         [](const std::vector<Drawn>& d) {
             ASSERT_EQ(d.size(), 18u) << describe(d);
             EXPECT_EQ(d[0].code, gr_move_to);
             for (std::size_t i = 1; i < d.size(); ++i) {
                 EXPECT_EQ(d[i].code, gr_line_to);
                 EXPECT_NEAR(std::hypot(d[i].x, d[i].y), 100, 1e-9);
             }
             // 0.3 radians apart from the top, through (-100, 0) and (0, -100).
             for (int i = 1; i <= 16; ++i) {
                 EXPECT_NEAR(angle_of(d[i]), kHalfPi + 0.3 * (i - 1), 1e-9) << i;
             }
             EXPECT_EQ(d[17].x, 100);
             EXPECT_EQ(d[17].y, 0);
         }},
        {"start equal to end: a full turn",
         ellipse,
         {0, 10},
         {0, 10},
         [](const std::vector<Drawn>& d) {
             ASSERT_GE(d.size(), 3u);
             double swept = 0;
             for (std::size_t i = 1; i < d.size(); ++i) {
                 EXPECT_NEAR(d[i].x * d[i].x / 400 + d[i].y * d[i].y / 100, 1, 1e-9);
                 double step = angle_of(d[i], 20, 10) - angle_of(d[i - 1], 20, 10);
                 if (step < 0) {
                     step += 2 * kPi;
                 }
                 EXPECT_LE(step, 0.3 + 1e-9) << describe(d);
                 swept += step;
             }
             EXPECT_NEAR(swept, 2 * kPi, 1e-9);
         }},
        {"all zero: nothing",
         nothing,
         {1, 2},
         {3, 4},
         [](const std::vector<Drawn>& d) { EXPECT_TRUE(d.empty()) << describe(d); }},
        {"no real points: nothing",
         ring,
         {1, 2},
         {3, 4},
         [](const std::vector<Drawn>& d) { EXPECT_TRUE(d.empty()) << describe(d); }},
        {"parabola from x 0 to 3",
         parabola,
         {0, 0},
         {3, 9},
         [](const std::vector<Drawn>& d) {
             ASSERT_EQ(d.size(), 12u) << describe(d);
             double x = 0;
             for (int i = 1; i <= 10; ++i) {
                 x += 0.3;
                 EXPECT_EQ(d[i].x, x) << i;
                 EXPECT_NEAR(d[i].y, x * x, 1e-12) << i;
             }
             EXPECT_EQ(d[10].x, 2.9999999999999996);
             EXPECT_EQ(d[11].x, 3);
             EXPECT_EQ(d[11].y, 9);
         }},
        {"turned parabola",
         turned,
         {0, 0},
         {-10, 0},
         [](const std::vector<Drawn>& d) {
             ASSERT_GE(d.size(), 10u) << describe(d);
             for (const Drawn& p : d) {
                 const double s = p.x + p.y;
                 EXPECT_NEAR(s * s + 10 * p.x - 10 * p.y, 0, 1e-9) << describe(d);
             }
         }},
        {"hyperbola on one branch",
         hyperbola,
         {1, 0},
         {std::cosh(1.0), std::sinh(1.0)},
         on_branches(hyperbola_value, true)},
        {"hyperbola from branch to branch",
         hyperbola,
         {1, 0},
         {-1, 0},
         [&](const std::vector<Drawn>& d) {
             on_branches(hyperbola_value, true)(d);
             int moves = 0;
             for (const Drawn& p : d) {
                 moves += p.code == gr_move_to ? 1 : 0;
             }
             EXPECT_EQ(moves, 2) << "one run per branch: " << describe(d);
             EXPECT_EQ(d.back().code, gr_line_to);
             EXPECT_EQ(d.back().x, -1);
         }},
        {"hyperbola opening along y",
         upright,
         {0, 1},
         {-4, -std::sqrt(5.0)},
         on_branches(upright_value, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(draw(real_64, c.k, c.start, c.end));
    }
}

// Coefficients and ends at the limits: the conversion ends, the drawing is bounded and
// every point is a finite position.
TEST(ConicArcConverter, HostileCoefficientsGiveABoundedFiniteDrawing) {
    const struct {
        const char* what;
        double k[6];
        XY start;
        XY end;
    } cases[] = {
        {"parabola over two thousand million units",
         {1, 0, 0, 0, -1, 0},
         {-1e9, 1e18},
         {1e9, 1e18}},
        {"parabola where a step no longer moves",
         {1, 0, 0, 0, -1, 0},
         {1e17, 1e34},
         {1e17 + 1000, 1e34}},
        {"parabola across the whole range of reals", {1, 0, 0, 0, -1, 0}, {-1e308, 0}, {1e308, 0}},
        {"huge coefficients", {1e300, 0, 1e300, 1e300, -1e300, -1e300}, {1, 1}, {-1, 1}},
        {"tiny coefficients", {1e-300, 0, 1e-300, 0, 0, -1e-300}, {1, 0}, {0, 1}},
        {"ellipse with a vanishing axis", {1, 0, 1e300, 0, 0, -1}, {1, 0}, {-1, 0}},
        {"hyperbola reaching out of range", {1e-300, 0, -1, 0, 0, -1}, {1e150, 0}, {1, 1e300}},
        {"turned hyperbola far out", {3, 7, -2, 1e200, 1e200, 1}, {1e100, -1e100}, {-1e100, 1e100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Drawn> drawn = draw(real_64, c.k, c.start, c.end);
        EXPECT_LE(drawn.size(), static_cast<std::size_t>(kMaxConicSteps) + 3);
        for (const Drawn& d : drawn) {
            EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y));
        }
        if (!drawn.empty()) {
            EXPECT_EQ(drawn[0].code, gr_move_to);
        }
    }
}

// While a rotation is in force a conic arc goes to the converter even for a client that
// takes conic arcs, and its moves and lines are turned about the centre.
TEST(ConicArcConverter, RotationTurnsTheTessellatedArc) {
    const std::vector<Drawn> drawn =
        draw(real_64, kCircle, {100, 0}, {0, 100}, {gr_conic_arc, gr_move_to, gr_line_to},
             [](gfxtest::GraphicsBuilder& file, bool before) {
                 file.rotation(before ? 9000 : 0, {0, 0});
             });
    ASSERT_EQ(drawn.size(), 8u) << describe(drawn);
    EXPECT_EQ(drawn[0].code, gr_move_to);
    EXPECT_NEAR(drawn[0].x, 0, 1e-9);
    EXPECT_NEAR(drawn[0].y, -100, 1e-9);
    EXPECT_NEAR(drawn.back().x, 100, 1e-9);
    EXPECT_NEAR(drawn.back().y, 0, 1e-9);
    for (const Drawn& d : drawn) {
        EXPECT_NEAR(std::hypot(d.x, d.y), 100, 1e-9);
        EXPECT_GE(d.x, -1e-9);
        EXPECT_LE(d.y, 1e-9);
    }
}

} // namespace
