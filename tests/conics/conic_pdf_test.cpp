// Conic arcs through the PDF-graphics filter library: the file passes the checkers and
// every renderer puts the ink on the curves, on the chosen part of each, and nowhere else.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/graphics_builder.h"
#include "tests/support/pdf_tools.h"

namespace {

using pdftools::Rgb;

constexpr double kPi = 3.141592653589793;

struct XY {
    double x;
    double y;
};

void conic(gfxtest::GraphicsBuilder& file, const double k[6], XY start, XY end) {
    file.record(45, file.body()
                        .point(k[0], k[1])
                        .point(k[2], k[3])
                        .point(k[4], k[5])
                        .point(start.x, start.y)
                        .point(end.x, end.y));
}

// A point of the ellipse of half-axes a and b about (cx, cy), its axes turned by phi, at
// the parameter t.
XY on_ellipse(double cx, double cy, double a, double b, double phi, double t) {
    const double x = a * std::cos(t);
    const double y = b * std::sin(t);
    return {cx + x * std::cos(phi) - y * std::sin(phi), cy + x * std::sin(phi) + y * std::cos(phi)};
}

// The coefficients of that ellipse.
std::vector<double> ellipse_coefficients(double cx, double cy, double a, double b, double phi) {
    const double c = std::cos(phi);
    const double s = std::sin(phi);
    const double p = 1 / (a * a);
    const double q = 1 / (b * b);
    const double A = p * c * c + q * s * s;
    const double B = 2 * c * s * (p - q);
    const double C = p * s * s + q * c * c;
    return {A,
            B,
            C,
            -2 * A * cx - B * cy,
            -2 * C * cy - B * cx,
            A * cx * cx + B * cx * cy + C * cy * cy - 1};
}

// The parabola ((x - 80) - (y - 220))² = 40 ((x - 80) + (y - 220)): its axis runs at 45
// degrees from the vertex (80, 220); the point of parameter t has x - y = t - 140.
constexpr double kTurnedParabola[6] = {1, -2, 1, 240, -320, 31600};
XY on_parabola(double t) {
    return {(160 + t + t * t / 40) / 2, (440 - t + t * t / 40) / 2};
}

// The hyperbola (x - 220)² - (y - 220)² = 400, right branch at the parameter u.
constexpr double kHyperbola[6] = {1, 0, -1, -440, 440, -400};
XY on_hyperbola(double u) {
    return {220 + 20 * std::cosh(u), 220 + 20 * std::sinh(u)};
}

TEST(ConicArcsInPdf, InkLiesOnTheArcs) {
    gfxtest::GraphicsBuilder file;
    file.signature().real_header(72, 0, 0, 300, 300).pen(1, 0x000000, 6, 6);
    // A full circle of radius 50 about (80, 80): start and end coincide.
    const double circle[6] = {1, 0, 1, -160, -160, 10300};
    conic(file, circle, {130, 80}, {130, 80});
    // Half of a turned ellipse about (220, 80), from the parameter 0 to pi the short way.
    const double phi = 0.5;
    const std::vector<double> ellipse = ellipse_coefficients(220, 80, 60, 25, phi);
    conic(file, ellipse.data(), on_ellipse(220, 80, 60, 25, phi, 0),
          on_ellipse(220, 80, 60, 25, phi, kPi));
    conic(file, kTurnedParabola, on_parabola(-40), on_parabola(40));
    conic(file, kHyperbola, on_hyperbola(-1.2), on_hyperbola(1.2));

    pdftools::TempDir dir;
    const std::string input = dir.file("in.twg");
    const std::string output = dir.file("out.pdf");
    pdftools::write_file(input, file.file());
    const auto run = pdftools::convert_in_child(pdftools::filter_library("QPX612T"), input, output,
                                                "Adobe PDF Graphics");
    ASSERT_TRUE(run.completed) << run.message;
    ASSERT_EQ(run.code, 0);
    ASSERT_TRUE(pdftools::check_one_page_pdf(output, {-18, -18, 318, 318}));
    ASSERT_TRUE(pdftools::content_operators_in_order(
        pdftools::content_stream(pdftools::read_file(output))));

    struct Probe {
        std::string what;
        XY at;
        bool ink;
    };
    std::vector<Probe> probes;
    // Between the corners of the strokes, which lie 0.3 radians apart.
    for (double angle = 0.4; angle < 2 * kPi; angle += 0.9) {
        probes.push_back({"circle at " + std::to_string(angle),
                          {80 + 50 * std::cos(angle), 80 + 50 * std::sin(angle)},
                          true});
    }
    probes.push_back({"circle centre", {80, 80}, false});
    probes.push_back({"inside the circle", {80 + 40, 80}, false});
    probes.push_back({"outside the circle", {80, 80 - 60}, false});
    for (double t : {0.3, 1.0, kPi / 2, 2.2, 2.9}) {
        probes.push_back(
            {"ellipse arc at " + std::to_string(t), on_ellipse(220, 80, 60, 25, phi, t), true});
    }
    for (double t : {3.6, 3 * kPi / 2, 5.5}) {
        probes.push_back({"other half of the ellipse at " + std::to_string(t),
                          on_ellipse(220, 80, 60, 25, phi, t), false});
    }
    probes.push_back({"ellipse centre", {220, 80}, false});
    for (double t : {-35.0, -20.0, 0.0, 15.0, 35.0}) {
        probes.push_back({"parabola at " + std::to_string(t), on_parabola(t), true});
    }
    probes.push_back({"parabola beyond its end", on_parabola(60), false});
    probes.push_back({"inside the parabola", {90, 230}, false});
    probes.push_back({"behind the parabola's vertex", {70, 210}, false});
    for (double u : {-1.0, -0.4, 0.0, 0.6, 1.1}) {
        probes.push_back({"hyperbola at " + std::to_string(u), on_hyperbola(u), true});
    }
    probes.push_back({"between the branches", {220, 220}, false});
    probes.push_back({"the other branch", {200, 220}, false});
    probes.push_back({"hyperbola beyond its end", on_hyperbola(1.6), false});

    const Rgb black{0, 0, 0};
    const Rgb white{255, 255, 255};
    pdftools::for_every_renderer(output, 144, [&](const pdftools::Raster& raster) {
        for (const Probe& p : probes) {
            const Rgb seen = raster.probe(p.at.x, p.at.y);
            EXPECT_TRUE(pdftools::near_colour(seen, p.ink ? black : white, 60))
                << p.what << " (" << p.at.x << ", " << p.at.y << "): " << seen;
        }
    });
}

} // namespace
