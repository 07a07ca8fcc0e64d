// Paths and colours: the content-stream operators each drawing record gives, and what a
// reader of the page sees (pixel probes of pdftoppm renderings).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "pdfgraphics/pdfgraphics.h"
#include "tests/pdfgraphics/pdf_test_support.h"
#include "tests/support/pdf_tools.h"

namespace {

using gfxtest::GraphicsBuilder;
using gfxtest::Pt;
using pdftest::Conversion;
using pdftools::Rgb;
using pdftools::TempDir;

// Builds small pictures record by record, converts them to PDF in-process inside a temporary
// directory, and checks the result in three ways. Most tests go through expect_content, which
// compares the content stream as text, operator by operator. Tests of curve accuracy turn the
// stream back into cubic segments with bezier_segments and measure points on them. The last test
// renders the page and probes pixels. The temporary directory has to outlive the checks, because
// out.pdf is read back from it after the conversion.
const char* const kBeginClosed = "%----- Begin Closed Path -----";
// The markers are PDF comments, so they paint nothing, but they are compared as lines like the
// operators. Their wording and their place in the stream are therefore part of the expected
// output.
const char* const kEndClosed = "%----- End Closed Path -----";
const char* const kStartCompound = "%----- Start Compound Polygon -----";
const char* const kEndCompound = "%----- End Compound Polygon -----";

// The 200-point picture with what draw adds, converted.
Conversion convert_drawn(const TempDir& dir, const std::function<void(GraphicsBuilder&)>& draw) {
    // The signature and the header are already in the builder, so draw only appends records. One
    // file unit is one point here, which is why the numbers in the cases reappear unscaled in the
    // expected operators.
    GraphicsBuilder picture = pdftest::points_picture();
    draw(picture);
    return pdftest::convert(dir, picture.file());
}

struct PathCase {
    const char* what;
    std::function<void(GraphicsBuilder&)> draw;
    std::vector<std::string> lines; // the content after "0 0 0 RG" and "0 0 0 rg"
};

// Draws each case on the 200-point picture and compares the content stream line by line;
// every file must also be one a PDF consumer accepts and renders without a complaint.
void expect_content(const std::vector<PathCase>& cases) {
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A directory for each case keeps an out.pdf left by an earlier case from passing the
        // checks of a later one.
        TempDir dir;
        Conversion result = convert_drawn(dir, c.draw);
        // A fatal failure leaves this helper, so the remaining cases of the same list are not run
        // after it.
        ASSERT_EQ(result.code, 0);
        // Both lists are compared as one text, so a missing, extra or reordered line fails and the
        // message shows the two streams whole.
        EXPECT_EQ(pdftest::joined(pdftest::content_lines(result.output)), pdftest::joined(c.lines));
        EXPECT_TRUE(pdftools::content_operators_in_order(pdftools::content_stream(result.output)));
        EXPECT_TRUE(pdftools::check_one_page_pdf(dir.file("out.pdf"), pdftest::kPointsPictureBox));
    }
}

// Both squares run round in the same direction. Under the nonzero winding rule the inner one would
// be filled too (its count is 2); under the even-odd rule it is a hole, so this pair depends on
// the starred paint operators.
const std::vector<Pt> kSquare = {{10, 10}, {90, 10}, {90, 90}, {10, 90}};
const std::vector<Pt> kInnerSquare = {{30, 30}, {70, 30}, {70, 70}, {30, 70}};

TEST(PdfPaths, PenBrushAndLines) {
    // Outside a closed path a line or Bezier is painted as soon as it is drawn, so the next one
    // needs a fresh "m" at the pen position, which starts at (0, 0). A move with nothing drawn
    // from it is ended with "n", because a colour or another operator may not stand inside an open
    // path. Colours are 0xRRGGBB divided by 255: 0x80 is 128 / 255 = 0.501960784.
    expect_content({
        {"a pen, a move and a line",
         [](GraphicsBuilder& p) { p.pen(1, 0xFF0000, 1, 1).move(10, 20).line(30, 40); },
         {"1.0 w", "1.0 0.0 0.0 RG", "[] 0 d", "10.0 20.0 m", "30.0 40.0 l", "S"}},
        {"the larger pen width; a style above 5 is solid",
         [](GraphicsBuilder& p) { p.pen(7, 0x0000FF, 2, 3); },
         {"3.0 w", "0.0 0.0 1.0 RG", "[] 0 d"}},
        {"the dash of each pen style",
         [](GraphicsBuilder& p) {
             // Width, colour and dash are written again for each pen, even where the values have
             // not changed, so the four pens give twelve lines.
             p.pen(2, 0, 1, 1).pen(3, 0, 1, 1).pen(4, 0, 1, 1).pen(5, 0, 1, 1);
         },
         {"1.0 w", "0.0 0.0 0.0 RG", "[18 6] 0 d", "1.0 w", "0.0 0.0 0.0 RG", "[3] 0 d", "1.0 w",
          "0.0 0.0 0.0 RG", "[9 6 3 6] 0 d", "1.0 w", "0.0 0.0 0.0 RG", "[9 6 3 6 3 6] 0 d"}},
        {"a brush writes its colour in fractions of 255",
         [](GraphicsBuilder& p) { p.brush(1, 0x80FF00); },
         {"0.501960784 1.0 0.0 rg"}},
        {"a move after a move discards the first",
         [](GraphicsBuilder& p) { p.move(10, 20).move(30, 40); },
         {"10.0 20.0 m", "n", "30.0 40.0 m", "n"}},
        {"a line after a painted line starts at the pen position",
         [](GraphicsBuilder& p) { p.move(0, 0).line(10, 0).line(10, 10); },
         {"0.0 0.0 m", "10.0 0.0 l", "S", "10.0 0.0 m", "10.0 10.0 l", "S"}},
        {"a line after a Bezier continues from its end",
         [](GraphicsBuilder& p) {
             // The Bezier record brings its own start, so no move is needed. Its end (30, 0)
             // becomes the pen position from which the line opens a new path.
             p.bezier({0, 0}, {10, 10}, {20, 10}, {30, 0}).line(40, 40);
         },
         {"0.0 0.0 m", "10.0 10.0 20.0 10.0 30.0 0.0 c", "S", "30.0 0.0 m", "40.0 40.0 l", "S"}},
        {"negative coordinates keep their digits",
         [](GraphicsBuilder& p) { p.move(-10, -20).line(-30, -40); },
         {"-10.0 -20.0 m", "-30.0 -40.0 l", "S"}},
        {"a pending move is ended before a colour",
         [](GraphicsBuilder& p) { p.move(10, 10).brush(1, 0xFF0000); },
         {"10.0 10.0 m", "n", "1.0 0.0 0.0 rg"}},
        {"the last record a move: the path is ended",
         [](GraphicsBuilder& p) { p.move(1, 2).line(3, 4).move(50, 50); },
         {"1.0 2.0 m", "3.0 4.0 l", "S", "50.0 50.0 m", "n"}},
        {"a line without its point writes nothing",
         [](GraphicsBuilder& p) { p.record(9, "").line(10, 10); },
         {"0.0 0.0 m", "10.0 10.0 l", "S"}},
    });
}

TEST(PdfPaths, ShapesAndThePaintRule) {
    // The paint operator follows from the shape and the current pen and brush: "B*" with both
    // visible, "f*" without a pen, "n" with neither, and "S" for open shapes whatever the brush.
    // Pen style 0 draws nothing and writes no operators, while brush style 9 does not fill but
    // still writes its colour.
    expect_content({
        {"a polygon is filled and stroked, a polyline stroked",
         [](GraphicsBuilder& p) {
             p.polygon({{10, 10}, {50, 10}, {30, 40}}).polyline({{0, 0}, {5, 5}});
         },
         {"10.0 10.0 m", "50.0 10.0 l", "30.0 40.0 l", "B*", "0.0 0.0 m", "5.0 5.0 l", "S"}},
        {"no pen: a filled rectangle",
         [](GraphicsBuilder& p) { p.pen(0, 0, 1, 1).brush(1, 0xFF0000).rect(10, 30, 50, 10); },
         {"1.0 0.0 0.0 rg", "10.0 10.0 m", "10.0 10.0 40.0 20.0 re", "f*"}},
        {"a rectangle from any pair of opposite corners",
         [](GraphicsBuilder& p) {
             // The rectangle is written from its smaller x and y with a positive width and height:
             // corners 50,30 and 10,10 give origin 10 10 and size 40 by 20, the same as the other
             // two orders.
             p.rect(10, 10, 50, 30).rect(50, 10, 10, 30).rect(50, 30, 10, 10);
         },
         {"10.0 10.0 m", "10.0 10.0 40.0 20.0 re", "B*", "10.0 10.0 m", "10.0 10.0 40.0 20.0 re",
          "B*", "10.0 10.0 m", "10.0 10.0 40.0 20.0 re", "B*"}},
        {"no pen and no fill: the polygon's path is ended, not painted",
         [](GraphicsBuilder& p) {
             p.pen(0, 0xFF0000, 1, 1).brush(9, 0x00FF00).polygon({{10, 10}, {50, 10}, {30, 40}});
         },
         {"0.0 1.0 0.0 rg", "10.0 10.0 m", "50.0 10.0 l", "30.0 40.0 l", "n"}},
        {"an invisible line is ended, never stroked by the next pen",
         [](GraphicsBuilder& p) {
             // The unseen path must be closed off with "n" before the second pen is written. Left
             // open, it would be painted by the "S" of the second line, and the pen's operators
             // would stand inside a path.
             p.pen(0, 0xFF0000, 1, 1).move(0, 0).line(100, 100);
             p.pen(1, 0x0000FF, 1, 1).move(0, 100).line(100, 0);
         },
         {"0.0 0.0 m", "100.0 100.0 l", "n", "1.0 w", "0.0 0.0 1.0 RG", "[] 0 d", "0.0 100.0 m",
          "100.0 0.0 l", "S"}},
        {"a Bezier chain back at its start is filled, an open one stroked",
         [](GraphicsBuilder& p) {
             // A chain has one start point and three points for each curve, so seven points make
             // two curves. The last point equals the first, which makes it a closed shape and
             // gives "B*"; the next chain ends at (100, 10) instead of (60, 10) and is stroked.
             p.chain({{10, 10}, {20, 40}, {40, 40}, {50, 10}, {40, 0}, {20, 0}, {10, 10}});
             p.chain({{60, 10}, {70, 40}, {90, 40}, {100, 10}});
         },
         {"10.0 10.0 m", "20.0 40.0 40.0 40.0 50.0 10.0 c", "40.0 0.0 20.0 0.0 10.0 10.0 c", "B*",
          "60.0 10.0 m", "70.0 40.0 90.0 40.0 100.0 10.0 c", "S"}},
        {"records without points write nothing and keep the pen position",
         [](GraphicsBuilder& p) { p.polyline({}).polygon({}).chain({}).line(10, 10); },
         {"0.0 0.0 m", "10.0 10.0 l", "S"}},
    });
}

TEST(PdfPaths, ClosedPathsAndCompoundPolygons) {
    // Between the begin and end records the shapes add to one path and painting waits for the end.
    // An end without a begin still writes its marker but must not disturb the state: the pen after
    // it is obeyed and the line is painted at once.
    expect_content({
        {"a closed path joins its pieces into one outline",
         [](GraphicsBuilder& p) {
             // The first line continues straight from the move, but a later piece first writes a
             // line to its own start. That is why 50.0 10.0 and 50.0 50.0 appear twice; the
             // repeats have no length and keep the outline in one piece.
             p.begin_closed().move(10, 10).line(50, 10).line(50, 50);
             p.bezier({50, 50}, {40, 60}, {20, 60}, {10, 10}).end_closed();
         },
         {kBeginClosed, "10.0 10.0 m", "50.0 10.0 l", "50.0 10.0 l", "50.0 50.0 l", "50.0 50.0 l",
          "40.0 60.0 20.0 60.0 10.0 10.0 c", "B*", kEndClosed}},
        {"a move inside a closed path joins it instead of discarding it",
         [](GraphicsBuilder& p) {
             p.begin_closed().move(10, 10).bezier({10, 10}, {20, 40}, {40, 40}, {50, 10});
             p.end_closed();
         },
         {kBeginClosed, "10.0 10.0 m", "10.0 10.0 l", "20.0 40.0 40.0 40.0 50.0 10.0 c", "B*",
          kEndClosed}},
        {"a pen and a brush inside a closed path change nothing",
         [](GraphicsBuilder& p) {
             // Pen and brush operators are not allowed inside a path, so both records are dropped,
             // not postponed. The "B*" shows that the brush without a fill had no effect, and the
             // line after the end is stroked with no new width or colour.
             p.begin_closed().pen(2, 0x00FF00, 5, 5).brush(9, 0).move(10, 10).line(20, 20);
             p.end_closed().line(30, 30);
         },
         {kBeginClosed, "10.0 10.0 m", "20.0 20.0 l", "B*", kEndClosed, "20.0 20.0 m",
          "30.0 30.0 l", "S"}},
        {"nested closed paths are painted by the outermost end",
         [](GraphicsBuilder& p) {
             // The inner end only closes the outline with "h". Painting there would use up the
             // path before the outer end, which is the one that writes "B*".
             p.begin_closed().begin_closed().move(10, 10).line(20, 10).line(20, 20);
             p.end_closed().end_closed();
         },
         {kBeginClosed, kBeginClosed, "10.0 10.0 m", "20.0 10.0 l", "20.0 10.0 l", "20.0 20.0 l",
          "h", kEndClosed, "B*", kEndClosed}},
        {"a compound polygon closes each piece and fills them once, even-odd",
         [](GraphicsBuilder& p) {
             // Each polygon is closed with "h" and left in the path, so a single "B*" sees both
             // outlines and the even-odd rule can cut the inner square out.
             p.start_compound().polygon(kSquare).polygon(kInnerSquare).end_compound();
         },
         {kStartCompound, "10.0 10.0 m", "90.0 10.0 l", "90.0 90.0 l", "10.0 90.0 l", "h",
          "30.0 30.0 m", "70.0 30.0 l", "70.0 70.0 l", "30.0 70.0 l", "h", "B*", kEndCompound}},
        {"rectangles and closed chains inside a compound polygon",
         [](GraphicsBuilder& p) {
             // The rectangle also gets an "h", although "re" closes itself. The chain returns to
             // its start, so it counts as a closed outline and waits for the common paint.
             p.start_compound().rect(0, 0, 100, 100);
             p.chain({{10, 10}, {20, 40}, {40, 40}, {50, 10}, {40, 0}, {20, 0}, {10, 10}});
             p.end_compound();
         },
         {kStartCompound, "0.0 0.0 m", "0.0 0.0 100.0 100.0 re", "h", "10.0 10.0 m",
          "20.0 40.0 40.0 40.0 50.0 10.0 c", "40.0 0.0 20.0 0.0 10.0 10.0 c", "h", "B*",
          kEndCompound}},
        {"a move inside a compound polygon keeps the outlines collected so far",
         [](GraphicsBuilder& p) {
             // Ending the unused move with "n", as happens outside a compound polygon, would throw
             // away the first triangle too. The move is left in the path, and the "m" of the next
             // polygon follows it.
             p.start_compound().polygon({{10, 10}, {90, 10}, {90, 90}}).move(5, 5);
             p.polygon({{30, 30}, {70, 30}, {70, 70}}).end_compound();
         },
         {kStartCompound, "10.0 10.0 m", "90.0 10.0 l", "90.0 90.0 l", "h", "5.0 5.0 m",
          "30.0 30.0 m", "70.0 30.0 l", "70.0 70.0 l", "h", "B*", kEndCompound}},
        {"no pen and no fill: a compound polygon is ended at its end record",
         [](GraphicsBuilder& p) {
             // Even with nothing to paint, the path stays open until the end record, and there it
             // is ended by "n" in place of "B*".
             p.pen(0, 0, 1, 1).brush(9, 0).start_compound();
             p.polygon({{10, 10}, {50, 10}, {30, 40}}).end_compound();
         },
         {"0.0 0.0 0.0 rg", kStartCompound, "10.0 10.0 m", "50.0 10.0 l", "30.0 40.0 l", "h", "n",
          kEndCompound}},
        {"a polyline inside a compound polygon is stroked at once",
         [](GraphicsBuilder& p) {
             // The stroke uses up the path, so nothing is pending at the end record and it writes
             // its marker alone.
             p.start_compound().polyline({{10, 10}, {20, 20}}).end_compound();
         },
         {kStartCompound, "10.0 10.0 m", "20.0 20.0 l", "S", kEndCompound}},
        {"empty closed paths and compound polygons paint nothing",
         [](GraphicsBuilder& p) { p.begin_closed().end_closed().start_compound().end_compound(); },
         {kBeginClosed, kEndClosed, kStartCompound, kEndCompound}},
        {"a stray end of a closed path changes nothing",
         [](GraphicsBuilder& p) { p.end_closed().pen(2, 0, 1, 1).move(0, 0).line(10, 10); },
         {kEndClosed, "1.0 w", "0.0 0.0 0.0 RG", "[18 6] 0 d", "0.0 0.0 m", "10.0 10.0 l", "S"}},
        {"a stray end of a compound polygon changes nothing",
         [](GraphicsBuilder& p) { p.end_compound().brush(1, 0xFF).rect(0, 0, 10, 10); },
         {kEndCompound, "0.0 0.0 1.0 rg", "0.0 0.0 m", "0.0 0.0 10.0 10.0 re", "B*"}},
        {"a picture that ends inside a closed path ends the path",
         [](GraphicsBuilder& p) { p.begin_closed().move(10, 10).line(20, 20); },
         {kBeginClosed, "10.0 10.0 m", "20.0 20.0 l", "n"}},
    });
}

TEST(PdfPaths, ArcsAndPiesBecomeBezierChains) {
    // Both points lie on the axes through the centre, so the arc is three exact quarters: from the
    // right through the smallest y and the left to the largest y. The usual quarter-circle factor
    // of about 0.5523 gives 27.6 for a radius of 50, seen here as 28 in control points such as 72
    // and 128.
    const Pt centre{100, 100}, radii{50, 50}, start{150, 100}, end{100, 150};
    // The chain runs from the end nearer the pen. From (100, 160) the arc's end is 10 away and its
    // start about 78, so the curve is reversed; from (0, 0) both are equally far and the start
    // wins. A pie uses the same curves but begins with two straight sides through the centre,
    // written as curves whose control points sit on their ends.
    expect_content({
        {"an arc runs from its start to its end",
         [&](GraphicsBuilder& p) { p.arc(17, centre, radii, start, end); },
         {"150.0 100.0 m", "150.0 72.0 128.0 50.0 100.0 50.0 c", "72.0 50.0 50.0 72.0 50.0 100.0 c",
          "50.0 128.0 72.0 150.0 100.0 150.0 c", "S"}},
        {"the alternative arc is drawn like the arc",
         [&](GraphicsBuilder& p) { p.arc(28, centre, radii, start, end); },
         {"150.0 100.0 m", "150.0 72.0 128.0 50.0 100.0 50.0 c", "72.0 50.0 50.0 72.0 50.0 100.0 c",
          "50.0 128.0 72.0 150.0 100.0 150.0 c", "S"}},
        {"an arc starts at the end nearer the pen",
         [&](GraphicsBuilder& p) { p.move(100, 160).arc(17, centre, radii, start, end); },
         {"100.0 160.0 m", "n", "100.0 150.0 m", "72.0 150.0 50.0 128.0 50.0 100.0 c",
          "50.0 72.0 72.0 50.0 100.0 50.0 c", "128.0 50.0 150.0 72.0 150.0 100.0 c", "S"}},
        {"an arc record longer than its points is drawn the same and read past whole",
         [&](GraphicsBuilder& p) {
             std::string body;
             // The numbers are 16-bit with the low byte first: centre, radii, start and end, then
             // two sevens beyond what an arc needs.
             for (int v : {100, 100, 50, 50, 150, 100, 100, 150, 7, 7})
                 body += {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
             // The line after the arc is the check on reading: it can come out from (100, 150) to
             // (10, 10) only if the two spare numbers were skipped with the record.
             p.record(17, body).line(10, 10);
         },
         {"150.0 100.0 m", "150.0 72.0 128.0 50.0 100.0 50.0 c", "72.0 50.0 50.0 72.0 50.0 100.0 c",
          "50.0 128.0 72.0 150.0 100.0 150.0 c", "S", "100.0 150.0 m", "10.0 10.0 l", "S"}},
        {"an arc whose start is its end is the whole ellipse, stroked, never filled",
         [&](GraphicsBuilder& p) { p.brush(1, 0xFF).arc(17, centre, radii, start, start); },
         {"0.0 0.0 1.0 rg", "150.0 100.0 m", "150.0 72.0 128.0 50.0 100.0 50.0 c",
          "72.0 50.0 50.0 72.0 50.0 100.0 c", "50.0 128.0 72.0 150.0 100.0 150.0 c",
          "128.0 150.0 150.0 128.0 150.0 100.0 c", "S"}},
        {"a pie is closed through the centre and filled",
         [&](GraphicsBuilder& p) { p.arc(18, centre, radii, start, end); },
         {"100.0 150.0 m", "100.0 150.0 100.0 100.0 100.0 100.0 c",
          "100.0 100.0 150.0 100.0 150.0 100.0 c", "150.0 72.0 128.0 50.0 100.0 50.0 c",
          "72.0 50.0 50.0 72.0 50.0 100.0 c", "50.0 128.0 72.0 150.0 100.0 150.0 c", "B*"}},
    });
}

TEST(PdfPaths, RotationTurnsEveryPointAboutItsCentre) {
    expect_content({
        {"moves and lines are turned by a quarter turn about (100, 100)",
         [](GraphicsBuilder& p) {
             // An offset (x, y) from the centre becomes (y, -x). The point (110, 100) is (10, 0)
             // away and lands at (0, -10), that is (100, 90); (100, 110) lands at (110, 100).
             p.rotation(9000, {100, 100}).move(110, 100).line(100, 110);
         },
         {"100.0 90.0 m", "110.0 100.0 l", "S"}},
        {"a rectangle under a rotation arrives as the rotated polygon of its corners",
         [](GraphicsBuilder& p) {
             // The "re" operator cannot express a turned rectangle, so the four corners are turned
             // one by one and the first is repeated to close the outline. Corner (10, 0) is (-90,
             // -100) from the centre, becomes (-100, 90) and so lands at (0, 190).
             p.rotation(9000, {100, 100}).rect(0, 0, 10, 20);
         },
         {"0.0 200.0 m", "0.0 190.0 l", "20.0 190.0 l", "20.0 200.0 l", "0.0 200.0 l", "B*"}},
        {"a rotation of 0 ends it: the rectangle is drawn as a rectangle again",
         [](GraphicsBuilder& p) {
             // A rotation stays in force for the records after it until one with angle 0 arrives.
             p.rotation(9000, {100, 100}).rotation(0, {0, 0}).rect(0, 0, 10, 20);
         },
         {"0.0 0.0 m", "0.0 0.0 10.0 20.0 re", "B*"}},
    });
}

TEST(PdfPaths, DegenerateArcsNeverEndTheConversion) {
    // These shapes leave the direction or size of the curve undefined, for example a start at the
    // centre or a radius of zero. The expected curves are not spelled out; what counts is that the
    // conversion ends with code 0 and a valid page.
    struct Case {
        const char* what;
        int code;
        Pt centre, radii, start, end;
    } cases[] = {
        {"zero radii", 17, {100, 100}, {0, 0}, {150, 100}, {100, 150}},
        {"zero x radius", 18, {100, 100}, {0, 40}, {150, 100}, {100, 150}},
        {"start equals end on an axis", 17, {100, 100}, {50, 50}, {150, 100}, {150, 100}},
        {"start equals end inside a quadrant", 18, {100, 100}, {50, 50}, {135, 135}, {135, 135}},
        {"start at the centre", 17, {100, 100}, {50, 50}, {100, 100}, {100, 150}},
        {"negative radii", 28, {100, 100}, {-50, -30}, {150, 100}, {100, 130}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Conversion result = convert_drawn(dir, [&c](GraphicsBuilder& p) {
            // The line after the arc serves as a sentinel: its "l" and "S" must be the last two
            // lines whatever the arc wrote before them.
            p.pen(1, 0xFF, 1, 1).arc(c.code, c.centre, c.radii, c.start, c.end).line(10, 10);
        });
        ASSERT_EQ(result.code, 0);
        std::vector<std::string> lines = pdftest::content_lines(result.output);
        // Whatever the arc gave, the picture goes on after it.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back(), "S");
        EXPECT_EQ(lines[lines.size() - 2], "10.0 10.0 l");
        EXPECT_TRUE(pdftools::check_one_page_pdf(dir.file("out.pdf"), pdftest::kPointsPictureBox));
    }
}

// The cubic segments of a content stream, as (start, control, control, end).
std::vector<std::vector<Pt>> bezier_segments(const std::vector<std::string>& lines) {
    std::vector<std::vector<Pt>> segments;
    // The position follows "m", "l" and "c" but not "re" or "h", so the result holds for curves
    // that come after one of the first three.
    Pt current{0, 0};
    for (const std::string& line : lines) {
        std::istringstream in(line);
        // The stream writes a point as its decimal sign, so parsing must not depend on the global
        // locale.
        in.imbue(std::locale::classic());
        std::vector<double> numbers;
        double value;
        // Operands come before their operator in a content stream, so numbers are collected until
        // the first word that is not one.
        while (in >> value)
            numbers.push_back(value);
        // The failed read of a number leaves the stream in an error state; without this the
        // operator after it could not be read.
        in.clear();
        std::string op;
        in >> op;
        if ((op == "m" || op == "l") && numbers.size() == 2) {
            current = {numbers[0], numbers[1]};
        } else if (op == "c" && numbers.size() == 6) {
            Pt end{numbers[4], numbers[5]};
            // A "c" carries three points only, so its start is the point where the previous
            // operator stopped.
            segments.push_back({current, {numbers[0], numbers[1]}, {numbers[2], numbers[3]}, end});
            current = end;
        }
    }
    return segments;
}

// An arc whose box reaches past the 32-bit limits of file units (a real picture of 72e7
// units to the inch, so 1e9 units are 100 points) is drawn where it is, not wrapped round.
TEST(PdfPaths, ArcsBeyondThe32BitLimitsStayWhereTheyAre) {
    TempDir dir;
    GraphicsBuilder picture;
    // With 72e7 units to the inch a point is 1e7 units, so the page measures 300 points.
    picture.signature().real_header(72e7, 0, 0, 3e9, 3e9);
    // Start and end give directions from the centre and need not lie on the curve. The start is at
    // 200, 150 in points, but the radius of 100 about (150, 150) puts the first point at 250, 150.
    // The right edge of the arc's box is 2.5e9 units, past the signed 32-bit limit of 2147483647.
    picture.arc(17, {1.5e9, 1.5e9}, {1e9, 1e9}, {2e9, 1.5e9}, {1.5e9, 2e9});
    Conversion result = pdftest::convert(dir, picture.file());
    ASSERT_EQ(result.code, 0);
    std::vector<std::string> lines = pdftest::content_lines(result.output);
    ASSERT_FALSE(lines.empty());
    // No pen or brush record was added, so the stream opens directly with the arc's "m".
    EXPECT_EQ(lines.front(), "250.0 150.0 m");
    EXPECT_EQ(lines.back(), "S");
    std::vector<std::vector<Pt>> segments = bezier_segments(lines);
    ASSERT_EQ(segments.size(), 3u) << pdftest::joined(lines);
    EXPECT_EQ(segments.back()[3].x, 150.0);
    EXPECT_EQ(segments.back()[3].y, 250.0);
    // The control points are tested along with the ends. A cubic stays within the hull of its four
    // points, so this keeps the whole curve inside the box of 50 to 250.
    for (const std::vector<Pt>& s : segments) {
        for (const Pt& p : s) {
            EXPECT_TRUE(p.x >= 50 && p.x <= 250 && p.y >= 50 && p.y <= 250)
                << p.x << ", " << p.y << "\n"
                << pdftest::joined(lines);
        }
    }
    EXPECT_TRUE(pdftools::check_one_page_pdf(dir.file("out.pdf"), {-18, -18, 318, 318}));
}

TEST(PdfPaths, EllipseStaysWithinATenthOfAPercent) {
    TempDir dir;
    // 10 file units to the point: an ellipse of 80 by 50 points about (100, 100).
    GraphicsBuilder picture;
    picture.signature().header(720, 0, 0, 2000, 2000);
    // The radii of 800 and 500 units are 80 and 50 points, and the pen is one point wide.
    picture.pen(1, 0x0000FF, 10, 10).brush(9, 0).ellipse({1000, 1000}, {800, 500});
    Conversion result = pdftest::convert(dir, picture.file());
    ASSERT_EQ(result.code, 0);
    std::vector<std::vector<Pt>> segments = bezier_segments(pdftest::content_lines(result.output));
    ASSERT_EQ(segments.size(), 4u);
    for (const std::vector<Pt>& s : segments) {
        // Samples at 33 positions include both ends of the quarter, and the steps of 1/32 are
        // exact in binary.
        for (int step = 0; step <= 32; ++step) {
            double t = step / 32.0, u = 1 - t;
            double x = u * u * u * s[0].x + 3 * u * u * t * s[1].x + 3 * u * t * t * s[2].x +
                       t * t * t * s[3].x;
            double y = u * u * u * s[0].y + 3 * u * u * t * s[1].y + 3 * u * t * t * s[2].y +
                       t * t * t * s[3].y;
            // 1.0 on the true ellipse, along the ray from the centre through the point.
            double radius = std::hypot((x - 100.0) / 80.0, (y - 100.0) / 50.0);
            // A cubic can follow a quarter circle to about 0.03 percent, so a limit of 0.1 percent
            // leaves some room for rounding the coordinates.
            EXPECT_NEAR(radius, 1.0, 0.001) << "t " << t << " at " << x << ", " << y;
        }
    }
}

// A real picture of one file unit to the inch: arcs and ellipses of a radius of about a
// unit keep their shape instead of snapping to whole units (72-point steps).
TEST(PdfPaths, SmallCurvesOfRealPicturesLieOnTheirEllipse) {
    struct CurveCase {
        const char* what;
        std::function<void(GraphicsBuilder&)> draw;
        Pt centre;   // in points
        Pt radii;    // in points
        Pt first;    // the chain's first point, in points
        Pt last;     // its last point on the curve, in points
        bool closed; // the whole ellipse
    };
    const std::vector<CurveCase> cases = {
        {"arc of radius 1.0 over a quarter",
         [](GraphicsBuilder& g) {
             // Both ends are equally far from the pen at (0, 0), so the chain keeps the record's
             // order and begins at (3, 2), which is 216, 144 in points.
             g.arc(17, {2, 2}, {1, 1}, {3, 2}, {2, 3});
         },
         {144, 144},
         {72, 72},
         {216, 144},
         {144, 216},
         false},
        {"arc of radius 1.0 inside quadrants",
         [](GraphicsBuilder& g) {
             // The end (1.4, 1.2) is nearer the pen at (0, 0) than the start (2.8, 2.6), so the
             // chain runs backwards and its first point is 100.8, 86.4.
             g.arc(17, {2, 2}, {1, 1}, {2.8, 2.6}, {1.4, 1.2});
         },
         {144, 144},
         {72, 72},
         {100.8, 86.4},
         {201.6, 187.2},
         false},
        {"ellipse of radius 0.5",
         [](GraphicsBuilder& g) {
             // A whole ellipse begins and ends at its smallest y: 2 - 0.5 = 1.5 units, or 108
             // points.
             g.ellipse({2, 2}, {0.5, 0.5});
         },
         {144, 144},
         {36, 36},
         {144, 108},
         {144, 108},
         true},
        {"ellipse of 0.75 by 0.25",
         [](GraphicsBuilder& g) {
             g.ellipse({1.5, 2.5}, {0.75, 0.25});
         },
         {108, 180},
         {54, 18},
         {108, 162},
         {108, 162},
         true},
    };
    for (const CurveCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        GraphicsBuilder picture;
        // One unit is 72 points, so the box of 4 units is 288 points wide, and the margin of 18
        // gives the 306 checked at the end.
        picture.signature().real_header(1, 0, 0, 4, 4);
        c.draw(picture);
        Conversion result = pdftest::convert(dir, picture.file());
        ASSERT_EQ(result.code, 0);
        std::vector<std::string> lines = pdftest::content_lines(result.output);
        std::vector<std::vector<Pt>> segments = bezier_segments(lines);
        // The checks below take the first and last segment, which an empty list does not have.
        ASSERT_FALSE(segments.empty()) << pdftest::joined(lines);
        // On the true curve along the ray from the centre: the start and end points project
        // onto it, so they are compared after the projection.
        const auto on_curve = [&](double x, double y) {
            return std::hypot((x - c.centre.x) / c.radii.x, (y - c.centre.y) / c.radii.y);
        };
        const auto projected = [&](Pt p) {
            const double n = on_curve(p.x, p.y);
            // Dividing the offset from the centre by its scaled length n moves the point along its
            // ray onto the ellipse. The point must not be the centre itself, where n is zero.
            return Pt{c.centre.x + (p.x - c.centre.x) / n, c.centre.y + (p.y - c.centre.y) / n};
        };
        const Pt first = projected(c.first);
        const Pt last = projected(c.last);
        EXPECT_NEAR(segments.front()[0].x, first.x, 0.01) << pdftest::joined(lines);
        EXPECT_NEAR(segments.front()[0].y, first.y, 0.01) << pdftest::joined(lines);
        EXPECT_NEAR(segments.back()[3].x, last.x, 0.01) << pdftest::joined(lines);
        EXPECT_NEAR(segments.back()[3].y, last.y, 0.01) << pdftest::joined(lines);
        if (!c.closed) {
            EXPECT_EQ(lines.back(), "S") << pdftest::joined(lines); // an arc is never filled
        }
        for (const std::vector<Pt>& s : segments) {
            for (int step = 0; step <= 32; ++step) {
                double t = step / 32.0, u = 1 - t;
                double x = u * u * u * s[0].x + 3 * u * u * t * s[1].x + 3 * u * t * t * s[2].x +
                           t * t * t * s[3].x;
                double y = u * u * u * s[0].y + 3 * u * u * t * s[1].y + 3 * u * t * t * s[2].y +
                           t * t * t * s[3].y;
                // The sampled points catch a curve that bulges or flattens between correct ends,
                // which the comparison of the end points would miss.
                EXPECT_NEAR(on_curve(x, y), 1.0, 0.002)
                    << "t " << t << " at " << x << ", " << y << "\n"
                    << pdftest::joined(lines);
            }
        }
        EXPECT_TRUE(pdftools::check_one_page_pdf(dir.file("out.pdf"), {-18, -18, 306, 306}));
    }
}

// Pictures checked by what a reader of the page sees.
struct Probe {
    // Positions are in the picture's own points, the same coordinates the draw function uses.
    double x, y;
    Rgb colour;
};
const Rgb kWhite{255, 255, 255};
const Rgb kRed{255, 0, 0};
const Rgb kBlue{0, 0, 255};
const Rgb kGreen{0, 255, 0};
const Rgb kBlack{0, 0, 0};

TEST(PdfPaths, RenderedPicturesShowEachShapeWhereItIs) {
    struct Case {
        const char* what;
        std::function<void(GraphicsBuilder&)> draw;
        std::vector<Probe> probes;
    } cases[] = {
        {"a filled red rectangle",
         [](GraphicsBuilder& p) { p.pen(0, 0, 1, 1).brush(1, 0xFF0000).rect(50, 150, 150, 50); },
         {{100, 100, kRed},
          {53, 53, kRed},
          {147, 147, kRed},
          {47, 100, kWhite},
          {100, 153, kWhite},
          {20, 20, kWhite}}},
        {"a blue stroked ellipse",
         [](GraphicsBuilder& p) {
             // The stroke is 4 points wide and centred on the outline, so at x = 160 it covers 158
             // to 162 and the probe falls in its middle.
             p.pen(1, 0x0000FF, 4, 4).brush(9, 0).ellipse({100, 100}, {60, 40});
         },
         {{160, 100, kBlue},
          {40, 100, kBlue},
          {100, 140, kBlue},
          {100, 60, kBlue},
          {100, 100, kWhite},
          {180, 100, kWhite},
          {100, 160, kWhite}}},
        {"a green pie: three quarters of the disc",
         [](GraphicsBuilder& p) {
             // The missing quarter lies where x and y are both above 100. The probe at (130, 130)
             // is about 42 from the centre, inside the radius of 60, so white there shows that the
             // pie is not a full disc.
             p.pen(0, 0, 1, 1)
                 .brush(1, 0x00FF00)
                 .arc(18, {100, 100}, {60, 60}, {160, 100}, {100, 160});
         },
         {{70, 70, kGreen},
          {70, 130, kGreen},
          {130, 70, kGreen},
          {130, 130, kWhite},
          {100, 30, kWhite},
          {175, 175, kWhite}}},
        {"a dashed polyline: 18 on, 6 off",
         [](GraphicsBuilder& p) {
             // From x = 20 the dashes cover 20 to 38 and 44 to 62, with gaps at 38 to 44 and 62 to
             // 68. The probes at 29, 41, 53 and 65 are the middles of these four stretches.
             p.pen(2, 0x000000, 4, 4).polyline({{20, 100}, {180, 100}});
         },
         {{29, 100, kBlack},
          {41, 100, kWhite},
          {53, 100, kBlack},
          {65, 100, kWhite},
          {29, 110, kWhite}}},
        {"a compound polygon with a hole",
         [](GraphicsBuilder& p) {
             p.pen(0, 0, 1, 1).brush(1, 0x0000FF).start_compound();
             p.polygon({{40, 40}, {160, 40}, {160, 160}, {40, 160}});
             // Both squares run in the same direction, so the white probes at (100, 100) and (90,
             // 110) depend on even-odd filling.
             p.polygon({{80, 80}, {120, 80}, {120, 120}, {80, 120}}).end_compound();
         },
         {{60, 60, kBlue},
          {140, 140, kBlue},
          {100, 100, kWhite},
          {90, 110, kWhite},
          {20, 100, kWhite},
          {170, 170, kWhite}}},
        {"an invisible line stays invisible when a visible one follows",
         [](GraphicsBuilder& p) {
             p.pen(0, 0xFF0000, 4, 4).move(20, 20).line(180, 20);
             // Had the first line stayed in the path, this line's stroke would paint it blue too,
             // and the probe at (100, 20) would see it.
             p.pen(1, 0x0000FF, 4, 4).move(20, 180).line(180, 180);
         },
         {{100, 20, kWhite}, {100, 180, kBlue}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Conversion result = convert_drawn(dir, c.draw);
        ASSERT_EQ(result.code, 0);
        std::string pdf = dir.file("out.pdf");
        // This check is fatal so that a broken file is reported here and not as a row of wrong
        // colours.
        ASSERT_TRUE(pdftools::check_one_page_pdf(pdf, pdftest::kPointsPictureBox));
        EXPECT_TRUE(pdftools::content_operators_in_order(pdftools::content_stream(result.output)));
        pdftools::Raster raster;
        // At 72 dots to the inch one pixel is one point, so the probes are placed away from edges,
        // where blended colours are likely.
        ASSERT_TRUE(pdftools::render_page(pdf, 72, &raster));
        for (const Probe& probe : c.probes) {
            Rgb seen = raster.probe(probe.x, probe.y);
            EXPECT_TRUE(pdftools::near_colour(seen, probe.colour))
                << "at " << probe.x << ", " << probe.y << ": " << seen << ", expected "
                << probe.colour;
        }
    }
}

} // namespace
