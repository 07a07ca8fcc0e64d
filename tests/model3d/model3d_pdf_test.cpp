// 3-D models through the PDF-graphics filter library: the PDF passes every consumer, its
// page is the patched box with the margins, the rendering shows each view where it
// belongs, and no temporary file outlives the conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tests/model3d/model3d_run.h"
#include "tests/support/entity_stream_builder.h"
#include "tests/support/gfx_decoder.h"
#include "tests/support/pdf_tools.h"

namespace {

using namespace m3dtest;
using pdftools::MediaBox;

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

struct Converted {
    int code = -1;
    std::vector<std::string> left_behind; // directory entries after the conversion
};

// Converts the model in a child process with the input and output in one directory.
Converted convert(const std::vector<std::uint8_t>& model, pdftools::TempDir& dir) {
    const std::string input = dir.file("model.twg");
    pdftools::write_file(input, text_of(model));
    const auto run = pdftools::convert_in_child(pdftools::filter_library("QPX612T"), input,
                                                dir.file("out.pdf"), "Adobe PDF Graphics");
    EXPECT_TRUE(run.completed) << run.message;
    return {run.code, dir.entries()};
}

// The page the PDF writer makes of a box in inches: 72 points an inch, 18 more each side.
MediaBox page_of(const Box& box) {
    return {std::trunc(box.x0 * 72) - 18, std::trunc(box.y0 * 72) - 18,
            std::trunc(box.x1 * 72) + 18, std::trunc(box.y1 * 72) + 18};
}

const char kMinimalBody[] = "<1000,1,10,0.0001,1,8,0.016>\n"
                            "<110,0,0,0,1,1,2,1,0,0,0,2,1,0>\n"
                            "<100,0,0,0,2,1,1,1,0,0,0,1,0,1,0>\n"
                            "<212,0,0,0,1,1,1,1,1,5,1.0,0.2,1,0,0,0,0,0,0,0,5HHello>\n";

TEST(ModelsInPdf, PagesAreThePatchedBoxWithMargins) {
    struct Case {
        const char* what;
        std::string body;
        MediaBox expected;
    };
    const std::vector<Case> cases = {
        {"the minimal body", kMinimalBody, {-90, -90, 162, 90}},
        {"a line (0, 0)-(2, 1)", line(0, 0, 0, 2, 1, 0), {-18, -18, 162, 90}},
        // The box of nothing drawn comes reversed; the page is made of it with its corners
        // ordered.
        {"nothing drawn", global_settings(1, 10, 0, 1, 1, 0), {-738, -738, 738, 738}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> model = model_file(c.body);
        const ModelRun in_memory = convert_model(model);
        ASSERT_EQ(in_memory.code, 0);
        const Box box = patched_box(in_memory.bytes);
        if (box.x0 <= box.x1) {
            const MediaBox from_box = page_of(box);
            EXPECT_EQ(from_box.x0, c.expected.x0);
            EXPECT_EQ(from_box.y0, c.expected.y0);
            EXPECT_EQ(from_box.x1, c.expected.x1);
            EXPECT_EQ(from_box.y1, c.expected.y1);
        }
        pdftools::TempDir dir;
        const Converted run = convert(model, dir);
        ASSERT_EQ(run.code, 0);
        // The intermediate file and the temporary one are gone.
        EXPECT_EQ(run.left_behind, std::vector<std::string>{"out.pdf"});
        EXPECT_TRUE(pdftools::check_one_page_pdf(dir.file("out.pdf"), c.expected));
        const std::string content =
            pdftools::content_stream(pdftools::read_file(dir.file("out.pdf")));
        EXPECT_TRUE(pdftools::content_operators_in_order(content));
    }
}

std::string view_in_drawing(std::initializer_list<double> orientation, double x, double y) {
    return matrix(orientation) + entity(410, Header{}, {1.0}) + entity(4040, Header{}, {x, y}) +
           ">";
}

// A cube of side 2 seen from the front, from above and from the side: each view is its
// outline, where the drawing puts it, and nothing is drawn anywhere else.
TEST(ModelsInPdf, CubeInThreeViews) {
    std::string edges;
    const double s = 2;
    for (double a : {0.0, s}) {
        for (double b : {0.0, s}) {
            edges += line(0, a, b, s, a, b) + line(a, 0, b, a, s, b) + line(a, b, 0, a, b, s);
        }
    }
    const std::string body =
        global_settings(1, 3, 0, 1, 1, 0.04) +
        entity(404, Header{}, {},
               view_in_drawing({1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0}, 0, 0) +      // front: x, z
                   view_in_drawing({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 0, 3) +  // top: x, y
                   view_in_drawing({0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0}, 3, 0)) + // side: y, z
        entity_without_header(3000, {}, edges);
    pdftools::TempDir dir;
    const Converted run = convert(model_file(body), dir);
    ASSERT_EQ(run.code, 0);
    const std::string pdf = dir.file("out.pdf");
    ASSERT_TRUE(pdftools::check_one_page_pdf(pdf, {-18, -18, 378, 378}));
    struct Region {
        const char* what;
        double x0, y0; // lower left corner in points; each view is 144 points square
    };
    const Region regions[] = {{"front", 0, 0}, {"top", 0, 216}, {"side", 216, 0}};
    const pdftools::Rgb white{255, 255, 255};
    const pdftools::Rgb black{0, 0, 0};
    pdftools::for_every_renderer(pdf, 72, [&](const pdftools::Raster& raster) {
        for (const Region& r : regions) {
            SCOPED_TRACE(r.what);
            // The middle of each edge is inked, the middle of the face is not.
            EXPECT_TRUE(pdftools::near_colour(raster.probe(r.x0 + 72, r.y0 + 0.5), black));
            EXPECT_TRUE(pdftools::near_colour(raster.probe(r.x0 + 72, r.y0 + 143.5), black));
            EXPECT_TRUE(pdftools::near_colour(raster.probe(r.x0 + 0.5, r.y0 + 72), black));
            EXPECT_TRUE(pdftools::near_colour(raster.probe(r.x0 + 143.5, r.y0 + 72), black));
            EXPECT_EQ(raster.probe(r.x0 + 72, r.y0 + 72), white);
        }
        // Every inked pixel lies on the outline of a view (within the pen's half width and
        // a pixel or two).
        const double margin = 0.04 * 72 / 2 + 2;
        int inked = 0;
        int stray = 0;
        for (int row = 0; row < raster.height; ++row) {
            for (int column = 0; column < raster.width; ++column) {
                if (raster.at(column, row) == white) {
                    continue;
                }
                ++inked;
                const double x = raster.box.x0 + column + 0.5;
                const double y = raster.box.y1 - row - 0.5;
                bool on_outline = false;
                for (const Region& r : regions) {
                    const bool inside_outer = x > r.x0 - margin && x < r.x0 + 144 + margin &&
                                              y > r.y0 - margin && y < r.y0 + 144 + margin;
                    const bool inside_inner = x > r.x0 + margin && x < r.x0 + 144 - margin &&
                                              y > r.y0 + margin && y < r.y0 + 144 - margin;
                    on_outline = on_outline || (inside_outer && !inside_inner);
                }
                if (!on_outline && stray++ == 0) {
                    ADD_FAILURE() << "ink at (" << x << ", " << y << ")";
                }
            }
        }
        EXPECT_EQ(stray, 0);
        EXPECT_GT(inked, 0);
    });
}

// The temporary file is gone after a conversion that fails once the model is converted
// (a coordinate beyond what the page can take).
TEST(ModelsInPdf, NoTemporaryFileOutlivesAFailedConversion) {
    pdftools::TempDir dir;
    const Converted run = convert(model_file(line(0, 0, 0, 1e308, 1, 0)), dir);
    EXPECT_NE(run.code, 0);
    for (const std::string& name : run.left_behind) {
        EXPECT_NE(name.substr(0, 2), "QZ") << name;
    }
}

std::string deep_model() {
    constexpr int kLevels = 100000;
    std::string body;
    for (int i = 0; i < kLevels; ++i) {
        body += "<2000,";
    }
    body += line(0, 0, 0, 1, 1, 0) + std::string(kLevels, '>');
    for (int i = 0; i < kLevels; ++i) {
        body += matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});
    }
    return body + line(0, 0, 0, 2, 1, 0);
}

// Nesting far beyond the limit ends cleanly in a one-shot conversion and in a push
// conversion, whose worker has a stack of its own.
TEST(ModelsInPdf, DeepNestingEndsCleanlyAlsoOnThePushWorker) {
    const std::vector<std::uint8_t> model = model_file(deep_model());
    {
        pdftools::TempDir dir;
        const Converted run = convert(model, dir);
        ASSERT_EQ(run.code, 0);
        EXPECT_TRUE(pdftools::check_one_page_pdf(dir.file("out.pdf"), {-18, -18, 162, 90}));
    }
    pdftools::TempDir dir;
    const std::string input = dir.file("model.twg");
    pdftools::write_file(input, text_of(model));
    const pdftools::CommandResult pushed = pdftools::run_command(
        {pdftools::build_dir() + "/bin/krvhost", "--quiet", "--push", "4096", "--format",
         "Adobe PDF Graphics", pdftools::filter_library("QPX612T"), input, dir.file("out.pdf")});
    ASSERT_EQ(pushed.exit_code, 0) << pushed.out << pushed.err;
    EXPECT_TRUE(pdftools::check_one_page_pdf(dir.file("out.pdf"), {-18, -18, 162, 90}));
    for (const std::string& name : dir.entries()) {
        EXPECT_NE(name.substr(0, 2), "QZ") << name;
    }
}

// A model with every entity type the converter handles passes every consumer; its note
// is text of the page, and ink lies on the sampled spline and along the leader and in its
// solid arrowhead, with none beside them.
TEST(ModelsInPdf, EveryEntityTypeConverts) {
    const std::vector<std::uint8_t> model = model_file(every_entity_body());
    const ModelRun inside = convert_model(model);
    ASSERT_EQ(inside.code, 0);
    pdftools::TempDir dir;
    const Converted run = convert(model, dir);
    ASSERT_EQ(run.code, 0);
    const std::string pdf = dir.file("out.pdf");
    ASSERT_TRUE(pdftools::check_one_page_pdf(pdf, page_of(patched_box(inside.bytes))));
    ASSERT_TRUE(pdftools::require_tool("pdftotext"));
    const pdftools::CommandResult text = pdftools::run_command({"pdftotext", pdf, "-"});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    EXPECT_NE(text.out.find("Hello3D"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("42"), std::string::npos) << text.out;

    // The quadratic B-spline from (0, 3) over (2, 5) to (4, 3), independently evaluated.
    auto spline = [](double t) {
        const double a = (1 - t) * (1 - t);
        const double b = 2 * t * (1 - t);
        const double c = t * t;
        return std::pair<double, double>{b * 2 + c * 4, a * 3 + b * 5 + c * 3};
    };
    const pdftools::Rgb white{255, 255, 255};
    const pdftools::Rgb black{0, 0, 0};
    pdftools::for_every_renderer(pdf, 144, [&](const pdftools::Raster& raster) {
        // Ink midway along each chord of the polyline the samples 0, 0.3, 0.6, 0.9 and 0.99
        // make (the vertices themselves are where separately stroked chords meet); none half
        // an inch below.
        const double samples[] = {0, 0.3, 0.6, 0.9, 0.99};
        for (int i = 0; i + 1 < 5; ++i) {
            const auto [xa, ya] = spline(samples[i]);
            const auto [xb, yb] = spline(samples[i + 1]);
            const double x = (xa + xb) / 2;
            const double y = (ya + yb) / 2;
            EXPECT_TRUE(pdftools::near_colour(raster.probe(x * 72, y * 72), black))
                << x << ", " << y;
            EXPECT_EQ(raster.probe(x * 72, (y - 0.5) * 72), white) << x << ", " << y;
        }
        // Along the leader, inside the solid arrowhead, and beside both.
        EXPECT_TRUE(pdftools::near_colour(raster.probe(8 * 72, 72), black));
        EXPECT_TRUE(pdftools::near_colour(raster.probe(6.35 * 72, 1.05 * 72), black));
        EXPECT_TRUE(pdftools::near_colour(raster.probe(6.35 * 72, 0.95 * 72), black));
        EXPECT_EQ(raster.probe(6.35 * 72, 1.3 * 72), white);
        EXPECT_EQ(raster.probe(8 * 72, 1.3 * 72), white);
        EXPECT_EQ(raster.probe(5.8 * 72, 72), white); // before the head
    });
}

} // namespace
