// The drawing entities of the stream (copious data, splines, notes, leaders, dimensions
// and the entities that group or colour others), judged by the records they write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "model3d/model3d.h"
#include "tests/model3d/model3d_run.h"
#include "tests/support/entity_stream_builder.h"
#include "tests/support/gfx_decoder.h"

namespace {

using namespace m3dtest;

// Builds small entity streams as text, converts them and checks the drawing records that come out.
// Most tests turn the records into a line of short words and compare that with a table of expected
// scenes, while circles, arcs and splines are compared point by point with a tolerance. Rows with
// damaged or short data usually add a known line after the entity, because the reader has to give
// up on the bad part and still find what follows. The builders take counts separately from the
// data, so that a stream can announce more than it holds.
std::string num(double v) {
    // Rounding noise such as 6e-17 and a negative zero would otherwise print as something other
    // than "0".
    if (std::fabs(v) < 5e-10) {
        v = 0.0;
    }
    char text[64];
    // Nine significant digits hide the last bits of rounding, so that 0.2 * 1.5 prints as 0.3.
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// The start counts single reals and the length counts pairs: {0, 0, 1, 0} from 0 with 2 pairs
// gives "0,0 1,0". A record that is too short makes at() throw instead of reading past its end.
std::string point_text(const std::vector<double>& reals, std::size_t from, std::size_t pairs) {
    std::string out;
    for (std::size_t i = 0; i < pairs; ++i) {
        out += (i ? " " : "") + num(reals.at(from + 2 * i)) + "," + num(reals.at(from + 2 * i + 1));
    }
    return out;
}

// The drawing records of a run, one word each: P pen, Bn brush, M/L x,y, Yn(...) polyline,
// Gn(...) polygon, Z(...) bezier, An text angle, F height face, T x,y text.
std::string drawn(const std::string& body) {
    const ModelRun run = convert_model(model_file(body));
    // An ASSERT needs a function that returns nothing, so a failed run is reported here and its
    // records are still decoded.
    EXPECT_EQ(run.code, 0);
    std::string out;
    for (const DecodedRecord& r : decode_records(run.bytes)) {
        std::string word;
        switch (r.code) {
        case 3:
            word = "P";
            break;
        case 4:
            word = "B" + std::to_string(r.u16(0));
            break;
        case 8:
            word = "M" + point_text(r.reals(), 0, 1);
            break;
        case 9:
            word = "L" + point_text(r.reals(), 0, 1);
            break;
        case 15:
        case 16: {
            // The points begin after the two bytes of the count.
            const std::vector<double> reals = r.reals(2);
            // The count comes from the record's own field and the points from its length, so a
            // disagreement between them shows in the text.
            word = (r.code == 15 ? "Y" : "G") + std::to_string(r.u16(0)) + "(" +
                   point_text(reals, 0, reals.size() / 2) + ")";
            break;
        }
        case 35:
            word = "Z(" + point_text(r.reals(), 0, 4) + ")";
            break;
        case 22:
            word = "A" + std::to_string(r.u16(0));
            break;
        case 23:
            // The height is a real of 8 bytes, and the name follows it.
            word = "F" + num(r.real(0)) + " " + r.text(8);
            break;
        case 24:
            // Two reals of 8 bytes come before the text, hence the offset of 16.
            word = "T" + point_text(r.reals(), 0, 1) + " " + r.text(16);
            break;
        default:
            // Leaves out records that have no word, so the expected texts need not mention setup
            // records.
            continue;
        }
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}

// Gives the undigested records to tests that need exact reals or colours rather than rounded text.
std::vector<DecodedRecord> records_of(const std::string& body) {
    const ModelRun run = convert_model(model_file(body));
    EXPECT_EQ(run.code, 0);
    return decode_records(run.bytes);
}

// The other header fields keep their defaults, so that a case varies in its form alone.
Header form(int f) {
    Header h;
    h.form = f;
    return h;
}

std::vector<Value> values(std::initializer_list<double> list) {
    return {list.begin(), list.end()};
}

// Added after an entity under test, it shows that reading goes on at the right place. Its
// coordinates are ones the scenes do not otherwise use, so it cannot be mistaken for their own
// output.
const std::string kLine = line(7, 7, 0, 8, 7, 0); // drawn "P M7,7 L8,7"

// Two views of the identity, the second moved by (5, 0), gathered by an associativity.
std::string two_views() {
    // The twelve matrix numbers are three rows of three factors and a shift. With all shifts at 0
    // the views differ only in the position given below.
    const std::string view =
        matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}) + entity(410, Header{}, {1.0});
    // The ">" after each position closes that view, and both views together are the members of the
    // 402 entity.
    return entity(402, form(3), {},
                  view + entity(4040, Header{}, {0, 0}) + ">" + view +
                      entity(4040, Header{}, {5, 0}) + ">");
}

struct SceneCase {
    const char* what;
    std::string body;
    std::string expected;
};

// The trace names the failing row, and EXPECT lets the remaining rows run.
void check_scenes(const std::vector<SceneCase>& cases) {
    for (const SceneCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(drawn(c.body), c.expected);
    }
}

// Point k gets k as x and y and 0 for the rest of its stride. Two points with stride 3 are 0, 0,
// 0, 1, 1, 0, which draws as "M0,0 L1,1".
std::vector<Value> xyz_points(int n, int stride) {
    std::vector<Value> out;
    for (int k = 0; k < n; ++k) {
        for (int i = 0; i < stride; ++i) {
            out.emplace_back(i < 2 ? double(k) : 0.0);
        }
    }
    return out;
}

// The flag tells how many numbers make up a point, and n is written as given, so it may disagree
// with the coordinates. The form replaces the one in base, which serves for other fields such as
// blank.
std::string copious(int f, int flag, int n, const std::vector<Value>& coordinates,
                    const Header& base = {}) {
    Header h = base;
    h.form = f;
    std::vector<Value> v = {Value(flag), Value(n)};
    v.insert(v.end(), coordinates.begin(), coordinates.end());
    return entity(106, h, v);
}

// With flag 1 one depth, here 5, comes before the x, y pairs and is not drawn. Form 20 joins
// points in twos, so a fifth is only moved to. Form 40 passes over the first point and pairs the
// rest. Form 13 draws a curve from points i, i + 1, i + 3, i + 2 and goes on at i + 2: six points
// give the curves 0, 1, 3, 2 and 2, 3, 5, 4, while five leave the second one incomplete and it is
// dropped.
TEST(CopiousData, FormsToRecords) {
    Header blanked;
    // A blanked copious entity is expected to draw as usual, while a blanked note below draws
    // nothing.
    blanked.blank = 1;
    check_scenes({
        {"flag 1, form 11", copious(11, 1, 3, values({5, 0, 0, 1, 0, 1, 1})), "P M0,0 L1,0 L1,1"},
        {"form 20, five points", copious(20, 2, 5, xyz_points(5, 3)), "P M0,0 L1,1 M2,2 L3,3 M4,4"},
        {"form 40, one point", copious(40, 2, 1, xyz_points(1, 3)), "P"},
        {"form 40, four points", copious(40, 2, 4, xyz_points(4, 3)), "P M1,1 L2,2 M3,3"},
        {"form 13, six points", copious(13, 3, 6, xyz_points(6, 6)),
         "P Z(0,0 1,1 3,3 2,2) Z(2,2 3,3 5,5 4,4)"},
        {"form 13, five points", copious(13, 3, 5, xyz_points(5, 6)), "P Z(0,0 1,1 3,3 2,2)"},
        {"form 13, three points", copious(13, 3, 3, xyz_points(3, 6)), "P"},
        {"flag 0", copious(11, 0, 3, xyz_points(3, 3)) + kLine, "P M7,7 L8,7"},
        {"flag 4", copious(11, 4, 3, xyz_points(3, 3)) + kLine, "P M7,7 L8,7"},
        {"blanked", copious(12, 2, 2, xyz_points(2, 3), blanked), "P M0,0 L1,1"},
        // Points the text does not hold are not drawn, and the next entity is read.
        {"short data", copious(12, 2, 5, xyz_points(2, 3)) + kLine, "P M0,0 L1,1 P M7,7 L8,7"},
        {"count beyond 32 bits' worth of data",
         copious(12, 2, 2147483647, xyz_points(2, 3)) + kLine, "P M0,0 L1,1 P M7,7 L8,7"},
        {"ended by its header", "<106,0,0,0,1,1,1,1>" + kLine, "P M7,7 L8,7"},
        {"a partly given point", copious(12, 2, 3, values({1, 1, 0, 2})) + kLine,
         "P M1,1 L2,0 P M7,7 L8,7"},
        {"two views, form 12: the first view's records first",
         two_views() + copious(12, 2, 2, xyz_points(2, 3)), "P M0,0 L1,1 M5,0 L6,1"},
        {"two views, form 20: a pen per view", two_views() + copious(20, 2, 2, xyz_points(2, 3)),
         "P M0,0 L1,1 P M5,0 L6,1"},
    });
}

// Among the ten numbers the second is the height, the third the font code, the fifth the rotation
// and the eighth and ninth the position. A negative nc stands for the real length of the text.
// Giving nc or strings explicitly makes the announced counts differ from what follows.
std::string note(std::initializer_list<double> ten, const std::string& text, int nc = -1,
                 const Header& header = {}, int strings = 1) {
    std::vector<Value> v = {Value(strings), Value(nc < 0 ? int(text.size()) : nc)};
    for (double x : ten) {
        v.emplace_back(x);
    }
    // The text carries its own length, so commas and angle brackets inside it do not end the value
    // or the entity.
    v.push_back(Value::counted(text));
    return entity(212, header, v);
}

// The record holds the opposite turn as a whole number of hundredths of a degree. For 0.5 the
// angle is -0.5 + 2π = 5.78319, times 5729.578 that is 33135.2, and the fraction is cut off to
// give A33135.
std::string angle_word(double a) {
    double angle = -a;
    normalize_angle(angle);
    return "A" + std::to_string(static_cast<int>(angle * 5729.57795131));
}

// The face height is one and a half times the note's, so 0.2 gives 0.3. A font code loses its
// fraction, so 12.9 counts as 12. Codes outside the table, even ones too large for an integer such
// as 1e30, fall back to Courier. The text angle is set before a string and put back to 0 after it,
// so that it does not reach later text. Two views share one pen, and the second shifts the text
// from x 1 to 6.
TEST(GeneralNote, StringsHeightsAnglesAndPositions) {
    Header blanked;
    blanked.blank = 1;
    check_scenes({
        {"identity view", note({1, 0.2, 1, 0, 0, 0, 0, 1, 2, 0}, "Hello"),
         "P A0 F0.3 Courier T1,2 Hello A0"},
        {"rotated by 0.5", note({1, 0.2, 2, 0, 0.5, 0, 0, 1, 2, 0}, "Hi"),
         "P " + angle_word(0.5) + " F0.3 Helvetica T1,2 Hi A0"},
        {"code 12.9", note({1, 0.2, 12.9, 0, 0, 0, 0, 0, 0, 0}, "x"), "P A0 F0.3 Times T0,0 x A0"},
        {"code 1003", note({1, 0.2, 1003, 0, 0, 0, 0, 0, 0, 0}, "x"),
         "P A0 F0.3 Courier T0,0 x A0"},
        {"code -5", note({1, 0.2, -5, 0, 0, 0, 0, 0, 0, 0}, "x"), "P A0 F0.3 Courier T0,0 x A0"},
        {"code 1e30", note({1, 0.2, 1e30, 0, 0, 0, 0, 0, 0, 0}, "x"),
         "P A0 F0.3 Courier T0,0 x A0"},
        {"code 19", note({1, 0.2, 19, 0, 0, 0, 0, 0, 0, 0}, "x"), "P A0 F0.3 Symbol T0,0 x A0"},
        {"code 17", note({1, 0.2, 17, 0, 0, 0, 0, 0, 0, 0}, "x"),
         "P A0 F0.3 Century Schoolbook T0,0 x A0"},
        {"no string", entity(212, Header{}, {0}) + kLine, "P P M7,7 L8,7"},
        {"ended by its header", "<212,0,0,0,1,1,1,1>" + kLine, "P P M7,7 L8,7"},
        {"height 0", note({1, 0, 3, 0, 0.5, 0, 0, 0, 0, 0}, "x"),
         "P " + angle_word(0.5) + " F0 Futura T0,0 x A0"},
        {"delimiters inside the text", note({1, 0.2, 4, 0, 0, 0, 0, 0, 0, 0}, "a,<b>") + kLine,
         "P A0 F0.3 Courier T0,0 a,<b> A0 P M7,7 L8,7"},
        {"text longer than its count", note({1, 0.2, 4, 0, 0, 0, 0, 0, 0, 0}, "Hello", 2) + kLine,
         "P A0 F0.3 Courier T0,0 He A0 P M7,7 L8,7"},
        {"more strings announced than given",
         note({1, 0.2, 4, 0, 0, 0, 0, 0, 0, 0}, "x", -1, {}, 1000000) + kLine,
         "P A0 F0.3 Courier T0,0 x A0 P M7,7 L8,7"},
        {"blanked", note({1, 0.2, 4, 0, 0, 0, 0, 0, 0, 0}, "x", -1, blanked) + kLine,
         "P M7,7 L8,7"},
        {"two views", two_views() + note({1, 0.2, 4, 0, 0, 0, 0, 1, 1, 0}, "v"),
         "P A0 F0.3 Courier T1,1 v A0 F0.3 Courier T6,1 v A0"},
    });
}

// ---- Leaders

std::string leader(int f, std::initializer_list<double> v) {
    // The numbers are the segment count, the arrow's height and width, a depth, the head point and
    // then one end point per segment.
    return entity(214, form(f), values(v));
}

TEST(Leader, ArrowheadFormsAndWhereTheLineStarts) {
    // Head (0, 0), one segment to (10, 0), height 1, width 0.5: the arrow points to -x.
    const std::string head = "M0,0 L10,0";
    // In some forms the line begins at the back of the arrow, one height behind the head, so that
    // it does not run through the shape.
    const std::string base = "M1,0 L10,0";
    // The triangle has its tip on the head and its corners one height back and half the width,
    // 0.25, to either side. Pointing up turns the corner (1, -0.25) into (-0.25, -1). Forms 2 and
    // 3 draw the same triangle with different brushes. Forms without a shape of their own, such as
    // 0 and 12, leave just the line. A segment count of 1e300 must not be converted blindly, and
    // drawing stops where the points run out.
    check_scenes({
        {"form 1", leader(1, {1, 1, 0.5, 0, 0, 0, 10, 0}), "P Y3(1,-0.25 0,0 1,0.25) " + head},
        {"form 2", leader(2, {1, 1, 0.5, 0, 0, 0, 10, 0}),
         "P B9 G4(1,-0.25 0,0 1,0.25 1,-0.25) " + head},
        {"form 3", leader(3, {1, 1, 0.5, 0, 0, 0, 10, 0}),
         "P B1 G4(1,-0.25 0,0 1,0.25 1,-0.25) " + head},
        {"form 4", leader(4, {1, 1, 0.5, 0, 0, 0, 10, 0}), "P " + head},
        {"form 7", leader(7, {1, 1, 0.5, 0, 0, 0, 10, 0}),
         "P Y5(0,-0.25 1,-0.25 1,0.25 0,0.25 0,-0.25) " + base},
        {"form 8", leader(8, {1, 1, 0.5, 0, 0, 0, 10, 0}),
         "P B1 G5(0,-0.25 1,-0.25 1,0.25 0,0.25 0,-0.25) " + head},
        {"form 9", leader(9, {1, 1, 0.5, 0, 0, 0, 10, 0}), "P Y2(-0.5,-0.25 0.5,0.25) " + head},
        {"form 11", leader(11, {1, 1, 0.5, 0, 0, 0, 10, 0}),
         "P B9 G4(1,-0.25 0,0 1,0.25 1,-0.25) " + base},
        {"form 0", leader(0, {1, 1, 0.5, 0, 0, 0, 10, 0}), "P " + head},
        {"form 12", leader(12, {1, 1, 0.5, 0, 0, 0, 10, 0}), "P " + head},
        {"pointing up", leader(1, {1, 1, 0.5, 0, 0, 0, 0, -10}),
         "P Y3(-0.25,-1 0,0 0.25,-1) M0,0 L0,-10"},
        {"two segments", leader(1, {2, 1, 0.5, 0, 0, 0, 10, 0, 10, 5}),
         "P Y3(1,-0.25 0,0 1,0.25) M0,0 L10,0 L10,5"},
        {"no segment", leader(1, {0, 1, 0.5, 0, 0, 0, 10, 0}) + kLine, "P P M7,7 L8,7"},
        {"a count no integer holds", leader(1, {1e300, 1, 0.5, 0, 0, 0, 10, 0}) + kLine,
         "P Y3(1,-0.25 0,0 1,0.25) M0,0 L10,0 P M7,7 L8,7"},
        {"ended by its header", "<214,1,0,0,1,1,1,1>" + kLine, "P P M7,7 L8,7"},
        {"segment ends missing", leader(1, {3, 1, 0.5, 0, 0, 0}) + kLine, "P P M7,7 L8,7"},
    });
}

TEST(Leader, CircleAndIntegralShapes) {
    struct Case {
        int form;
        int code;
        // One entry per expected shape, giving its number of points.
        std::vector<std::size_t> sizes;
        // True when the leader line starts behind the shape instead of at the head.
        bool base;
    };
    for (const Case& c :
         {Case{5, 15, {64}, true}, Case{6, 16, {64}, false}, Case{10, 15, {17, 17}, false}}) {
        SCOPED_TRACE(c.form);
        const auto records = records_of(leader(c.form, {1, 2, 0.5, 0, 0, 0, 10, 0}));
        std::vector<DecodedRecord> shapes;
        std::vector<double> start;
        for (const DecodedRecord& r : records) {
            if (r.code == c.code) {
                shapes.push_back(r);
            }
            // The leader line is the only thing here that begins with a move, so this keeps its
            // starting point.
            if (r.code == 8) {
                start = r.reals();
            }
        }
        // Checked before the loop, because the loop uses the same index for both lists.
        ASSERT_EQ(shapes.size(), c.sizes.size());
        for (std::size_t s = 0; s < shapes.size(); ++s) {
            const std::vector<double> p = shapes[s].reals(2);
            ASSERT_EQ(p.size(), 2 * c.sizes[s]);
            // The outline has to finish at the head itself, which is held to a much tighter
            // tolerance than the points along the curve.
            EXPECT_NEAR(p[p.size() - 2], 0, 1e-12);
            EXPECT_NEAR(p[p.size() - 1], 0, 1e-12);
            if (c.form != 10) {
                // On the circle of diameter 2 behind the head (the arrow points to -x).
                for (std::size_t i = 0; i < p.size(); i += 2) {
                    EXPECT_NEAR(std::hypot(p[i] - 1, p[i + 1]), 1, 1e-5);
                }
            } else {
                // Each curve is a quarter circle of radius 1 about (∓1, 0).
                const double cx = s == 0 ? -1 : 1;
                // The index steps over x, y pairs and leaves out the first and the last point of
                // the curve.
                for (std::size_t i = 2; i + 2 < p.size(); i += 2) {
                    EXPECT_NEAR(std::hypot(p[i] - cx, p[i + 1]), 1, 1e-5);
                }
            }
        }
        ASSERT_EQ(start.size(), 2u);
        // The arrow's height is 2, so a line that starts at the base begins at x = 2.
        EXPECT_NEAR(start[0], c.base ? 2 : 0, 1e-12);
    }
}

// The points of the leader line as angles and radii about the origin.
struct ArcPoint {
    // In radians from 0 up to a full turn.
    double angle;
    double radius;
};
std::vector<std::vector<ArcPoint>> leader_lines(const std::string& body) {
    std::vector<std::vector<ArcPoint>> lines;
    for (const DecodedRecord& r : records_of(body)) {
        // A move starts a new line, and the points after it belong to that line until the next
        // move.
        if (r.code == 8) {
            lines.emplace_back();
        }
        if (r.code == 8 || r.code == 9) {
            const std::vector<double> p = r.reals();
            // atan2 gives values from -π to π, so negative ones are raised by a full turn. The
            // angles used below stay between 0.05 and 2 and do not cross the place where the
            // values jump.
            double a = std::atan2(p[1], p[0]);
            if (a < 0) {
                a += 2 * M_PI;
            }
            lines.back().push_back({a, std::hypot(p[0], p[1])});
        }
    }
    return lines;
}

// The first angle is the head and the others are segment ends, so n segments need n + 1 angles.
// The points lie at the given radius even when the surrounding dimension has a different arc.
std::string polar_leader(double n, std::initializer_list<double> angles, double radius = 5) {
    std::vector<Value> v = {Value(n), Value(0.2), Value(0.1), Value(0.0)};
    for (double a : angles) {
        v.emplace_back(radius * std::cos(a));
        v.emplace_back(radius * std::sin(a));
    }
    return entity(214, form(1), v);
}

// The zeros put the centre of the arc at the origin, and the sixth number is its radius. The
// members stand inside the entity, up to the closing bracket.
std::string angular(double radius, const std::string& members) {
    return entity(202, Header{}, {0, 0, 0, 0, 0, radius, 0, 0}) + members + ">";
}

// Checks one arc run: from a0 to a1 in the direction given, the inner points on the arc
// 0.1 apart, the last exactly at a1.
void expect_arc(const std::vector<ArcPoint>& points, std::size_t from, std::size_t to, double a0,
                double a1, bool counter_clockwise, double radius) {
    ASSERT_LT(to, points.size());
    EXPECT_NEAR(points[from].angle, a0, 1e-9);
    EXPECT_NEAR(points[to].angle, a1, 1e-9);
    // The start is left out of the radius check, because a leader may begin off the arc: in the
    // nested case it starts at radius 5 while its arc has radius 3.
    for (std::size_t i = from + 1; i <= to; ++i) {
        EXPECT_NEAR(points[i].radius, radius, 1e-9);
        const double step = points[i].angle - points[i - 1].angle;
        // The last tenth can coincide with the end angle, as it does at 1.0, and a step of zero
        // length has no direction to check.
        if (std::fabs(step) > 1e-9) {
            EXPECT_EQ(step > 0, counter_clockwise) << i;
        }
        // The first arc point is the second tenth beyond the start.
        EXPECT_LE(std::fabs(step), (i == from + 1 ? 0.2 : 0.1) + 1e-9) << i;
        // The first step depends on where the start lies between two tenths and the last on where
        // the end does, so only the steps between them are exactly 0.1.
        if (i > from + 1 && i < to) {
            EXPECT_NEAR(std::fabs(step), 0.1, 1e-9) << i;
        }
    }
}

TEST(AngularDimension, LeadersRunOnTheArc) {
    {
        SCOPED_TRACE("two leaders: up, then down");
        // The leaders run towards each other, as on a dimension with an arrow at either end: one
        // rises to 1.0 and the other falls from 2.0 to 1.05.
        const auto lines =
            leader_lines(angular(5, polar_leader(1, {0.05, 1.0}) + polar_leader(1, {2.0, 1.05})));
        ASSERT_EQ(lines.size(), 2u);
        expect_arc(lines[0], 0, lines[0].size() - 1, 0.05, 1.0, true, 5);
        EXPECT_NEAR(lines[0][1].angle, 0.2, 1e-9); // the first tenth above the start, plus one
        expect_arc(lines[1], 0, lines[1].size() - 1, 2.0, 1.05, false, 5);
        EXPECT_NEAR(lines[1][1].angle, 1.9, 1e-9);
    }
    {
        SCOPED_TRACE("two segments: counter-clockwise, then clockwise");
        const auto lines = leader_lines(angular(5, polar_leader(2, {0.05, 1.0, 0.5})));
        ASSERT_EQ(lines.size(), 1u);
        std::size_t middle = 0;
        for (std::size_t i = 0; i < lines[0].size(); ++i) {
            // The turning point is the largest angle. It ends the first run and begins the second.
            if (lines[0][i].angle > lines[0][middle].angle) {
                middle = i;
            }
        }
        expect_arc(lines[0], 0, middle, 0.05, 1.0, true, 5);
        expect_arc(lines[0], middle, lines[0].size() - 1, 1.0, 0.5, false, 5);
    }
    {
        SCOPED_TRACE("a leader after the dimension is straight");
        const auto lines =
            leader_lines(angular(5, polar_leader(1, {0.05, 1.0})) + polar_leader(1, {0.05, 1.0}));
        ASSERT_EQ(lines.size(), 2u);
        // Two points mean a single straight segment, so the arc has ended with its dimension.
        EXPECT_EQ(lines[1].size(), 2u);
    }
    {
        SCOPED_TRACE("radius 0: straight and finite");
        const std::string text = drawn(angular(0, polar_leader(1, {0.05, 1.0})));
        // Dividing by a radius of 0 would show up as nan in the text.
        EXPECT_EQ(text.find("nan"), std::string::npos);
        const auto lines = leader_lines(angular(0, polar_leader(1, {0.05, 1.0})));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].size(), 2u);
    }
    {
        SCOPED_TRACE("a nested dimension gives the outer arc back");
        // The inner dimension stands between two leaders of the outer one, so the third leader
        // shows whether the outer radius was restored.
        const auto lines = leader_lines(angular(5, polar_leader(1, {0.05, 1.0}) +
                                                       angular(3, polar_leader(1, {0.05, 1.0})) +
                                                       polar_leader(1, {2.0, 1.05})));
        ASSERT_EQ(lines.size(), 3u);
        expect_arc(lines[1], 0, lines[1].size() - 1, 0.05, 1.0, true, 3);
        // The outer arc, turning clockwise as its first leader left it.
        expect_arc(lines[2], 0, lines[2].size() - 1, 2.0, 1.05, false, 5);
    }
}

// ---- Dimensions, associativities, attributes

TEST(GroupingEntities, MembersViewsAndColours) {
    Header minus_one;
    // Colour -1 refers to the colour definition that came before the entity.
    minus_one.colour = -1;
    const std::string header_only_dimension = "<216,0,0,0,1,1,1,1>";
    // The views of an associativity serve only the entity right after it: the first line is drawn
    // twice, 5 apart, and the second line once. An associativity without views leaves the next
    // entity as it is. Members of a dimension are drawn in their order, each with its own pen.
    // When the header itself ends the dimension, everything up to the next closing bracket is
    // passed over and drawing resumes with the line after it.
    check_scenes({
        {"linear dimension members",
         entity(216, Header{}, {0, 0, 0}) + note({1, 0.2, 4, 0, 0, 0, 0, 0, 0, 0}, "12") +
             copious(40, 2, 3, xyz_points(3, 3)) + leader(4, {1, 1, 0.5, 0, 0, 0, 2, 0}) +
             leader(4, {1, 1, 0.5, 0, 3, 3, 2, 3}) + ">" + kLine,
         "P A0 F0.3 Courier T0,0 12 A0 P M1,1 L2,2 P M0,0 L2,0 P M3,3 L2,3 P M7,7 L8,7"},
        {"a dimension ended inside its header swallows its members",
         header_only_dimension + kLine + ">" + line(1, 1, 0, 2, 1, 0) + ">", "P M1,1 L2,1"},
        {"every dimension type takes members",
         entity(206, Header{}, {0}) + kLine + ">" + entity(210, Header{}, {0}) + kLine + ">" +
             entity(218, Header{}, {0}) + ">" + entity(220, Header{}, {0}) + ">" +
             entity(222, Header{}, {0}) + ">" + entity(228, Header{}, {0}) + kLine + ">",
         "P M7,7 L8,7 P M7,7 L8,7 P M7,7 L8,7"},
        {"associativity with two views", two_views() + line(0, 0, 0, 1, 0, 0) + kLine,
         "P M0,0 L1,0 M5,0 L6,0 P M7,7 L8,7"},
        {"associativity without views", entity(402, form(3), {}, "") + line(0, 0, 0, 1, 0, 0),
         "P M0,0 L1,0"},
        {"associativity of form 1", entity(402, form(1), {2, 3, 4}) + line(0, 0, 0, 1, 0, 0),
         "P M0,0 L1,0"},
        {"tabulated cylinder draws its directrix",
         entity(122, Header{}, {0, 1, 2, 3}) + line(0, 0, 0, 1, 0, 0), "P M0,0 L1,0"},
        {"line font definition", entity(304, Header{}, {1, 2, 3}) + kLine, "P M7,7 L8,7"},
    });
    struct ColourCase {
        const char* what;
        // The components are percentages.
        double r, g, b;
        std::uint32_t expected;
    };
    // A percentage is scaled to 255 and cut off, so 50 gives 127.5 and then 0x7F. Values outside 0
    // to 100 are brought to the nearer end first, which also keeps 1e300 from reaching the integer
    // conversion.
    for (const ColourCase& c : {ColourCase{"100, 50, 0", 100, 50, 0, 0xFF7F00},
                                ColourCase{"out of range", 150, -20, 100.5, 0xFF00FF},
                                ColourCase{"101 red", 101, 0, 0, 0xFF0000},
                                ColourCase{"huge and tiny", 1e300, -1e300, 1e-300, 0xFF0000}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint32_t> colours;
        // Two lines follow one definition, which shows that it stays in force after its first use.
        for (const DecodedRecord& r :
             records_of(entity(314, Header{}, {c.r, c.g, c.b, Value::counted("NAME")}) +
                        line(0, 0, 0, 1, 0, 0, minus_one) + line(0, 0, 0, 1, 0, 0, minus_one))) {
            if (r.code == 3) {
                // The pen's colour begins after its first two bytes.
                colours.push_back(r.u24(2));
            }
        }
        EXPECT_EQ(colours, (std::vector<std::uint32_t>{c.expected, c.expected}));
    }
}

// ---- Splines

// The rational B-spline entity: K, M, knots, weights, control points, range.
std::string bspline(int k, int m, const std::vector<double>& knots, const std::vector<double>& w,
                    const std::vector<double>& control, double v0, double v1) {
    // K and M are written without a check against the lists. A complete entity needs K + M + 2
    // knots, K + 1 weights and 3 * (K + 1) coordinates, so K = 1 and M = 1 take 4, 2 and 6.
    std::vector<Value> v = {Value(k), Value(m), Value(0), Value(0), Value(0), Value(0)};
    for (const auto* list : {&knots, &w, &control}) {
        for (double x : *list) {
            v.emplace_back(x);
        }
    }
    v.emplace_back(v0);
    v.emplace_back(v1);
    v.insert(v.end(), {Value(0), Value(0), Value(1)});
    return entity(126, Header{}, v);
}

// Points of all lines go into one flat list, so a line added after the curve shows up as two more
// points at the end.
std::vector<std::vector<double>> polyline_points(const std::string& body) {
    std::vector<std::vector<double>> points;
    for (const DecodedRecord& r : records_of(body)) {
        if (r.code == 8 || r.code == 9) {
            points.push_back(r.reals());
        }
    }
    return points;
}

TEST(Splines, RationalBsplineSamples) {
    struct Case {
        const char* what;
        std::vector<double> knots;
        std::vector<double> weights;
        double v0, v1;
        std::vector<double> xs; // of the samples, on the line from (0, 0) to (10, 0)
    };
    // As x is 10 times the parameter on the plain line, the samples lie at 0, 0.3, 0.6, 0.9 and
    // 0.99. The last one stops short of the end because the end is the last knot. With knots up to
    // 2 the end at 1 can be evaluated, which gives x = 5. With one weight at 0 the samples all
    // fall on the other control point, and with both at 0 there is no point to draw.
    const std::vector<Case> cases = {
        {"the line", {0, 0, 1, 1}, {1, 1}, 0, 1, {0, 3, 6, 9, 9.9}},
        {"last knot beyond the range", {0, 0, 2, 2}, {1, 1}, 0, 1, {0, 1.5, 3, 4.5, 5}},
        {"range shorter than 0.01", {0, 0, 1, 1}, {1, 1}, 0.5, 0.505, {5, 5.05}},
        // The end at the last knot lies outside every span: no spike at the origin.
        {"end at the last knot", {0, 0, 1, 1}, {1, 1}, 0.995, 1, {9.95}},
        {"zero weights", {0, 0, 1, 1}, {0, 0}, 0, 1, {}},
        {"one zero weight", {0, 0, 1, 1}, {1, 0}, 0, 1, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto points = polyline_points(
            bspline(1, 1, c.knots, c.weights, {0, 0, 0, 10, 0, 0}, c.v0, c.v1) + kLine);
        // Has to stop the test, because the loop and the check after it index by the expected
        // size.
        ASSERT_EQ(points.size(), c.xs.size() + 2); // and the line after it
        for (std::size_t i = 0; i < c.xs.size(); ++i) {
            EXPECT_NEAR(points[i][0], c.xs[i], 1e-9) << i;
            EXPECT_NEAR(points[i][1], 0, 1e-12) << i;
        }
        EXPECT_EQ(points[c.xs.size()], (std::vector<double>{7, 7}));
    }
    struct Huge {
        const char* what;
        double v0, v1;
    };
    // A fixed step of 0.3 fails on these ranges. It would take over three billion samples for the
    // first. At 1e17 neighbouring doubles are 16 apart, so adding 0.3 changes nothing and a loop
    // would not advance. The length of the last range, 2e308, overflows to infinity.
    for (const Huge& h : {Huge{"a billion units", 0, 1e9}, Huge{"beyond the step", 1e17, 2e17},
                          Huge{"the whole double range", -1e308, 1e308}}) {
        SCOPED_TRACE(h.what);
        const auto points = polyline_points(
            bspline(1, 1, {h.v0, h.v0, h.v1, h.v1}, {1, 1}, {0, 0, 0, 10, 0, 0}, h.v0, h.v1));
        ASSERT_GE(points.size(), 2u);
        EXPECT_LE(points.size(), std::size_t(kMaxSplineSamples));
        for (std::size_t i = 1; i < points.size(); ++i) {
            // The curve is a straight line from 0 to 10, so samples that go back or beyond 10
            // would reveal a wrong parameter.
            EXPECT_GE(points[i][0], points[i - 1][0]);
            EXPECT_LE(points[i][0], 10);
        }
    }
    {
        SCOPED_TRACE("an order too high draws nothing, quickly");
        // The list has 82 entries, just what K = 40 and M = 40 require, and the weights and
        // control points are complete too. The curve is therefore refused for its order and not
        // for missing data.
        std::vector<double> knots(2 * 31 + 2 * 10, 0.0);
        for (std::size_t i = 31; i < knots.size(); ++i) {
            knots[i] = 1;
        }
        EXPECT_EQ(drawn(bspline(40, 40, knots, std::vector<double>(41, 1.0),
                                std::vector<double>(123, 1.0), 0, 1) +
                        kLine),
                  "P M7,7 L8,7");
    }
}

// De Boor's algorithm: an evaluation independent of the basis functions.
std::vector<double> de_boor(double t, int degree, const std::vector<double>& knots,
                            const std::vector<std::vector<double>>& homogeneous) {
    std::size_t span = static_cast<std::size_t>(degree);
    // Finds the span that holds t. The limit on the number of control points keeps the last span
    // in use when t reaches the end.
    while (span + 1 < homogeneous.size() && knots[span + 1] <= t) {
        ++span;
    }
    std::vector<std::vector<double>> d;
    for (int j = 0; j <= degree; ++j) {
        // Only degree + 1 control points influence a span, and they are copied because the rounds
        // below overwrite them.
        d.push_back(
            homogeneous[span - static_cast<std::size_t>(degree) + static_cast<std::size_t>(j)]);
    }
    for (int r = 1; r <= degree; ++r) {
        // Runs downwards so that entry j - 1 still holds the value of the previous round when
        // entry j is computed.
        for (int j = degree; j >= r; --j) {
            const std::size_t i =
                span - static_cast<std::size_t>(degree) + static_cast<std::size_t>(j);
            // The divisor is greater than 0 because the inner knots strictly increase and t lies
            // within the span.
            const double alpha =
                (t - knots[i]) / (knots[i + static_cast<std::size_t>(degree - r) + 1] - knots[i]);
            for (std::size_t c = 0; c < 4; ++c) {
                d[static_cast<std::size_t>(j)][c] =
                    (1 - alpha) * d[static_cast<std::size_t>(j - 1)][c] +
                    alpha * d[static_cast<std::size_t>(j)][c];
            }
        }
    }
    const std::vector<double>& p = d[static_cast<std::size_t>(degree)];
    // The coordinates were multiplied by their weights, so the blended weight has to be divided
    // out at the end.
    return {p[0] / p[3], p[1] / p[3], p[2] / p[3]};
}

TEST(Splines, BasisAgainstAnIndependentEvaluation) {
    // A fixed seed repeats the same curves on each run, so a failing trial number can be found
    // again.
    std::mt19937_64 random(26);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int trial = 0; trial < 200; ++trial) {
        const int degree = 1 + trial % 5;
        // Adds 0 to 5 to the smallest K the degree allows, so the inner knots number from none to
        // five.
        const int k = degree + static_cast<int>(unit(random) * 6);
        // Clamped, strictly increasing inner knots.
        std::vector<double> knots;
        for (int i = 0; i <= degree; ++i) {
            knots.push_back(0);
        }
        double at = 0;
        for (int i = 0; i < k - degree; ++i) {
            // The gap of at least 0.2 keeps neighbouring knots apart, which both evaluations need
            // for their divisions.
            at += 0.2 + unit(random);
            knots.push_back(at);
        }
        at += 0.2 + unit(random);
        // The end knot is repeated degree + 1 times like the start, for K + degree + 2 knots in
        // all.
        for (int i = 0; i <= degree; ++i) {
            knots.push_back(at);
        }
        std::vector<double> weights;
        std::vector<double> control;
        std::vector<std::vector<double>> homogeneous;
        for (int j = 0; j <= k; ++j) {
            // Weights of at least 0.5 keep the sum in the denominator well away from 0.
            const double w = 0.5 + unit(random);
            const double x = unit(random) * 10 - 5;
            const double y = unit(random) * 10 - 5;
            const double z = unit(random) * 10 - 5;
            weights.push_back(w);
            control.insert(control.end(), {x, y, z});
            homogeneous.push_back({x * w, y * w, z * w, w});
        }
        // The factor keeps t below the last knot, where the basis functions would all be 0.
        const double t = unit(random) * at * 0.999;
        double sum = 0;
        for (int j = 0; j <= k; ++j) {
            // The basis function takes the order, which is the degree plus one. Inside the range
            // the functions must add up to 1.
            sum += bspline_basis(t, knots.data(), degree + 1, j);
        }
        EXPECT_NEAR(sum, 1.0, 1e-12) << trial;
        double p[3];
        ASSERT_TRUE(rational_bspline_point(p, t, degree + 1, k, knots.data(), weights.data(),
                                           control.data()));
        const std::vector<double> expected = de_boor(t, degree, knots, homogeneous);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(p[c], expected[static_cast<std::size_t>(c)], 1e-9) << trial;
        }
        // The last knot lies outside every half-open span.
        for (int j = 0; j <= k; ++j) {
            EXPECT_EQ(bspline_basis(at, knots.data(), degree + 1, j), 0.0);
        }
    }
}

// A coordinate takes four numbers, of which the first is the position, so a point fills twelve.
// The 9s would move the drawing visibly if they were used.
std::vector<Value> spline_groups(std::initializer_list<std::array<double, 3>> points) {
    std::vector<Value> v;
    for (const auto& p : points) {
        for (int c = 0; c < 3; ++c) {
            v.emplace_back(p[static_cast<std::size_t>(c)]);
            for (int i = 0; i < 3; ++i) {
                v.emplace_back(9.0); // coefficients that do not shape the drawing
            }
        }
    }
    return v;
}

// Takes n apart from the lists. A complete curve has n + 1 breakpoints and n + 1 groups, the last
// group giving the end point.
std::string spline_curve(int n, std::vector<Value> breakpoints, std::vector<Value> groups) {
    std::vector<Value> v = {Value(3), Value(3), Value(3), Value(n)};
    v.insert(v.end(), breakpoints.begin(), breakpoints.end());
    v.insert(v.end(), groups.begin(), groups.end());
    return entity(112, Header{}, v);
}

// A surface of m × n patches with breakpoints 0, 1, …; every patch's x is s, y is t.
std::string surface(int m, int n, int patches_given, bool extra) {
    std::vector<Value> v = {Value(1), Value(1), Value(m), Value(n)};
    for (int i = 0; i <= m; ++i) {
        v.emplace_back(double(i));
    }
    for (int j = 0; j <= n; ++j) {
        v.emplace_back(double(j));
    }
    // May be fewer than the m * n patches announced, to imitate a stream that ends early.
    for (int p = 0; p < patches_given; ++p) {
        for (int c = 0; c < 48; ++c) {
            // The 48 numbers are 16 each for x, y and z. Entry 1 is the factor of s in x, and
            // entry 16 + 4 the factor of t in y.
            v.emplace_back(c == 1 || c == 16 + 4 ? 1.0 : 0.0);
        }
        // A row is complete after n patches, and one further block of 48 numbers follows it in the
        // stream. Its large values would be obvious if they were drawn.
        if (extra && (p + 1) % n == 0) {
            for (int c = 0; c < 48; ++c) {
                v.emplace_back(1e6); // dropped after each row
            }
        }
    }
    return entity(114, Header{}, v);
}

TEST(Splines, SplineCurvesAndSurfaces) {
    // A patch is drawn as two edges in steps of a quarter, first along t with s at 0 and then
    // along s with t at 0. Parameters count from the patch's own corner, so the second row repeats
    // the first one's coordinates. A curve without segments is a single move to its point. The
    // surface announcing 100000 by 100000 patches must stop after the one it holds.
    check_scenes({
        {"spline curve without segments", spline_curve(0, {Value(0.0)}, spline_groups({{4, 5, 0}})),
         "P M4,5"},
        {"spline curve of two segments",
         spline_curve(2, {Value(0.0), Value(1.0), Value(2.0)},
                      spline_groups({{0, 0, 0}, {1, 2, 0}, {3, 1, 0}})),
         "P M0,0 L1,2 L3,1"},
        {"spline curve ended by its header", "<112,0,0,0,1,1,1,1>" + kLine, "P M7,7 L8,7"},
        {"B-spline ended by its header", "<126,0,0,0,1,1,1,1>" + kLine, "P P M7,7 L8,7"},
        {"surface ended by its header", "<114,0,0,0,1,1,1,1>" + kLine, "P P M7,7 L8,7"},
        {"spline curve announcing more than it holds",
         spline_curve(1000000, {Value(0.0), Value(1.0)}, {}) + kLine, "P M7,7 L8,7"},
        {"one patch", surface(1, 1, 1, true),
         "P M0,0 L0,0.25 L0,0.5 L0,0.75 L0,1 M0,0 L0.25,0 L0.5,0 L0.75,0 L1,0"},
        {"two rows", surface(2, 1, 2, true),
         "P M0,0 L0,0.25 L0,0.5 L0,0.75 L0,1 M0,0 L0.25,0 L0.5,0 L0.75,0 L1,0 "
         "M0,0 L0,0.25 L0,0.5 L0,0.75 L0,1 M0,0 L0.25,0 L0.5,0 L0.75,0 L1,0"},
        {"a surface announcing more than it holds", surface(100000, 100000, 1, false) + kLine,
         "P M0,0 L0,0.25 L0,0.5 L0,0.75 L0,1 M0,0 L0.25,0 L0.5,0 L0.75,0 L1,0 P M7,7 L8,7"},
    });
    // Only coefficient 15 of x: both drawn edges have x = 0.
    std::vector<Value> v = {Value(1),   Value(1),   Value(1),   Value(1),
                            Value(0.0), Value(1.0), Value(0.0), Value(1.0)};
    for (int c = 0; c < 48; ++c) {
        // Entry 15 belongs to the product of both cubes, which vanishes wherever s or t is 0.
        v.emplace_back(c == 15 ? 1.0 : 0.0);
    }
    for (const auto& p : polyline_points(entity(114, Header{}, v))) {
        EXPECT_EQ(p[0], 0.0);
    }
    // With both breakpoints at 1 the local parameters are 3 - 1 = 2 and 2 - 1 = 1, so the single
    // term gives 2³ * 1³ = 8.
    EXPECT_EQ(bicubic_patch_value(
                  3, 2,
                  std::array<double, 16>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}.data(), 1,
                  1),
              8.0);
}

} // namespace
