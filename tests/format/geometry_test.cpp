// Geometry and number helpers: the decimal text of reals, the snapped trigonometry, angles
// and the saturating truncation.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "graphics/geometry.h"
#include "graphics/graphics_state.h"
#include "shell/data_segment.h"
#include "shell/shell.h"

namespace {

class GeometryTest : public ::testing::Test {
  protected:
    // A new data segment for each test, declared ahead of the scope that uses it so that it
    // outlives the scope.
    DataSegment fresh;
    DsScope scope{fresh};
};

struct TextCase {
    double value;
    const char* text;
};

TEST_F(GeometryTest, RealsAreWrittenAsShortDecimalText) {
    const double inf = std::numeric_limits<double>::infinity();
    // Values are rounded to nine significant digits, and zeros fill the places up to the point:
    // 1234567890123 keeps 123456789 and becomes 1234567890000.0. Zeros after the point don't count
    // as digits, so 1/255 still shows nine, 392156863. Ten nines round up to 1.0, where nine of
    // them stay. At least one digit stands on each side of the point, and negative zero loses its
    // minus.
    const TextCase cases[] = {
        {72, "72.0"},
        {0.5, "0.5"},
        {0.05, "0.05"},
        {100, "100.0"},
        {12.5, "12.5"},
        {1.0 / 3.0, "0.333333333"},
        {2.0 / 3.0, "0.666666667"},
        {-2.5, "-2.5"},
        {-0.25, "-0.25"},
        {1234567890123.0, "1234567890000.0"},
        {0.999999999, "0.999999999"},
        {0.9999999999, "1.0"},
        {0.0, "0.0"},
        {-0.0, "0.0"},
        {128.0 / 255.0, "0.501960784"},
        {1.0 / 255.0, "0.00392156863"},
        {2.9999999999999996, "3.0"},
        {123456789.5, "123456790.0"},
        {1e-7, "0.0000001"},
        {-612.0, "-612.0"},
        // Values that must never reach the text: still a number, never "inf" or a hang.
        {inf, "0.0"},
        {-inf, "0.0"},
        {std::numeric_limits<double>::quiet_NaN(), "0.0"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(format_real_text(c.value), c.text) << c.value;
    }
}

TEST_F(GeometryTest, DigitRoundingCarriesThroughEveryDigit) {
    // Both are results. position tells where the point belongs in the digits: 9.9999999996 rounds
    // to 10.0000000, so the digits are 100000000 with the point after the second. For -0.0125 it
    // is -1, as 0.0125 is 0.125 times 10 to the power -1. sign is 1 for a negative value.
    int position = 0;
    int sign = 0;
    EXPECT_EQ(real_to_digits(9.9999999996, 9, position, sign), "100000000");
    EXPECT_EQ(position, 2);
    EXPECT_EQ(sign, 0);
    EXPECT_EQ(real_to_digits(-0.0125, 3, position, sign), "125");
    EXPECT_EQ(position, -1);
    EXPECT_EQ(sign, 1);
}

// The text is a plain decimal number: an optional minus, digits, a point, digits.
bool is_plain_decimal(const std::string& text) {
    // Starts behind a minus, so a point at i means that no digit comes before it. A second point
    // fails in the loop, because it is neither the first point nor a digit. Empty text has no
    // point and gives false.
    std::size_t i = text[0] == '-' ? 1 : 0;
    const std::size_t point = text.find('.');
    if (point == std::string::npos || point == i || point + 1 == text.size()) {
        return false;
    }
    for (; i < text.size(); ++i) {
        if (i != point && (text[i] < '0' || text[i] > '9')) {
            return false;
        }
    }
    return true;
}

double parse(const std::string& text) {
    double value = 0.0;
    // from_chars takes no notice of the locale, and the check of ptr makes sure that the whole
    // text was a number, not just its start.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(result.ec, std::errc());
    EXPECT_EQ(result.ptr, text.data() + text.size());
    return value;
}

TEST_F(GeometryTest, TextRoundTripsToNineSignificantDigits) {
    std::vector<double> values = {
        1e-6,    3.14159265e-5, 0.000123456789, 0.1,    0.7071067811865476, 1.0, 2.5, 7.77777777,
        65535.0, 123456.789,    987654321.0,    4.2e11, 999999999999.0,     1e12};
    // Multiplying by 7.3 walks through the whole range with changing digits, not just round powers
    // of ten.
    for (double v = 1e-6; v <= 1e12; v *= 7.3) {
        values.push_back(v);
    }
    for (double v : values) {
        for (double signed_value : {v, -v}) {
            const std::string text = format_real_text(signed_value);
            ASSERT_TRUE(is_plain_decimal(text)) << text;
            const double back = parse(text);
            // Rounding to nine digits is off by at most half a unit in the ninth, which is 5e-9 of
            // the value when the digits start at 1.00000000. The extra 0.1e-9 leaves room for the
            // parsing.
            EXPECT_LE(std::fabs(back - signed_value), std::fabs(signed_value) * 5.1e-9)
                << signed_value << " -> " << text;
        }
    }
}

TEST_F(GeometryTest, ExtremeMagnitudesGiveValidText) {
    for (double v : {1e200, -1.7e308, 1e-300, 5e-324, std::numeric_limits<double>::max()}) {
        const std::string text = format_real_text(v);
        ASSERT_TRUE(is_plain_decimal(text)) << v;
        // For 5e-324 the product on the right underflows to 0, so that value must come back
        // exactly.
        EXPECT_LE(std::fabs(parse(text) - v), std::fabs(v) * 1e-8) << v;
    }
}

TEST_F(GeometryTest, TrigonometrySnapsTinyResults) {
    // Compared exactly, because snapping turns the tiny remainders left by an inexact pi into true
    // zeros. Where the cosine vanishes the tangent is a fixed 1e10, positive for both signs of the
    // angle.
    EXPECT_EQ(snapped_sin(kPi), 0.0);
    EXPECT_EQ(snapped_cos(kPi), -1.0);
    EXPECT_EQ(snapped_tan(kHalfPi), 1e10);
    EXPECT_EQ(snapped_tan(-kHalfPi), 1e10);
    EXPECT_EQ(snapped_tan(1e-7), 0.0);
    EXPECT_DOUBLE_EQ(snapped_tan(0.5), std::tan(0.5));
    EXPECT_DOUBLE_EQ(degrees_to_radians(180.0), 3.141592654);

    // A quarter turn takes the x axis to the y axis. The exact 0.0 in x depends on the snapped
    // cosine; a plain one would leave a small remainder.
    RealPoint p{1.0, 0.0};
    rotate_point(p, kHalfPi);
    EXPECT_EQ(p.x, 0.0);
    EXPECT_EQ(p.y, 1.0);
}

TEST_F(GeometryTest, VectorAnglesTakeDyFirst) {
    const struct {
        double dy, dx, angle;
    } cases[] = {
        {1, 0, 1.570796326795},
        {-1, 0, -1.570796326795},
        {0, -1, -3.14159265359},
        {0, 0, 0.0},
        {1, -1, 2.356194490192},
        {-1, -1, -2.356194490192},
        {0, 5, 0.0},
        {1, 1, 0.7853981633974483},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(vector_angle(c.dy, c.dx), c.angle, 1e-11) << c.dy << ", " << c.dx;
    }
    // Differs from std::atan2, which gives plus pi for (0, -1). Code that compares angles must
    // expect minus pi for the negative x axis.
    EXPECT_EQ(vector_angle(0, -1), -kPi);
}

TEST_F(GeometryTest, AnglesNormalizeIntoOneTurn) {
    // The result lies from 0 up to, but not including, a full turn, so a full turn itself becomes
    // 0. 13.0 loses two turns and leaves about 0.4336.
    const struct {
        double in, out;
    } cases[] = {
        {-0.5, 5.78318530718},
        {6.28318530718, 0.0},
        {1.0, 1.0},
        {-12.56637061436, 0.0},
        {13.0, 13.0 - 2 * 6.28318530718},
    };
    for (const auto& c : cases) {
        double angle = c.in;
        normalize_angle(angle);
        EXPECT_NEAR(angle, c.out, 1e-12) << c.in;
    }
    // Huge angles end (a step-by-step loop would never change them) inside the turn.
    for (double huge : {1e300, -1e17, 3e7}) {
        double angle = huge;
        normalize_angle(angle);
        EXPECT_GE(angle, 0.0) << huge;
        EXPECT_LT(angle, kFullTurn) << huge;
    }
    // Infinity has no remainder, so the result is NaN and lies in no range; a caller can't count
    // on a value inside the turn here.
    double infinite = std::numeric_limits<double>::infinity();
    normalize_angle(infinite);
    EXPECT_TRUE(std::isnan(infinite));
}

TEST_F(GeometryTest, CloseCoordinatesSnapTogether) {
    // A coordinate within the tolerance of the same one in the point before takes its value, and
    // one that close to 0 becomes 0. So 1.0000008 turns into 1.0 by way of the second point, while
    // y stays 5.0 there because 2.0 is far off.
    RealPoint points[] = {{1.0, 2.0}, {1.0000001, 5.0}, {1.0000008, 5.0000005}, {2e-7, -3e-7}};
    snap_close_coordinates(points, 4, 1e-6);
    EXPECT_EQ(points[1].x, 1.0);
    EXPECT_EQ(points[1].y, 5.0);
    EXPECT_EQ(points[2].x, 1.0) << "a copied value is copied on";
    EXPECT_EQ(points[2].y, 5.0);
    EXPECT_EQ(points[3].x, 0.0);
    EXPECT_EQ(points[3].y, 0.0);
    snap_close_coordinates(points, 0, 1e-6);

    // Sixteen different values; the last, 15 * 1.5 = 22.5, shows that the copy reaches the end of
    // the matrix.
    double source[16], destination[16] = {};
    for (int i = 0; i < 16; ++i) {
        source[i] = i * 1.5;
    }
    copy_matrix(destination, source);
    EXPECT_EQ(destination[15], 22.5);
}

TEST_F(GeometryTest, TruncationSaturatesAndMapsNanToZero) {
    // Fractions are cut towards zero, so -2.7 gives -2. Converting a double outside the range of
    // int32_t is undefined in C++, so the limits and NaN have to be handled before the cast.
    const struct {
        double in;
        std::int32_t out;
    } cases[] = {
        {-2.7, -2},
        {2.7, 2},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e10, INT32_MAX},
        {-1e10, INT32_MIN},
        {2147483647.5, INT32_MAX},
        {-2147483648.9, INT32_MIN},
        {std::numeric_limits<double>::infinity(), INT32_MAX},
        {-std::numeric_limits<double>::infinity(), INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trunc_to_i32(c.in), c.out) << c.in;
    }
}

// Turns the exception that stands for ending the program into its code; -1 means that the square
// root returned normally.
int exit_code_of(double value) {
    try {
        checked_sqrt(value);
    } catch (const ConversionExit& exit) {
        return exit.code;
    }
    return -1;
}

TEST_F(GeometryTest, SquareRootOfANegativeEndsWithDegenerateGeometry) {
    EXPECT_EQ(checked_sqrt(6.25), 2.5);
    EXPECT_EQ(exit_code_of(-1.0), 16);
    // NaN compares false with everything, so a plain test for less than zero would let it through.
    EXPECT_EQ(exit_code_of(std::numeric_limits<double>::quiet_NaN()), 16);
    // The length comes from the last two members: 3 and -4 give 5.
    GraphicsPoint p{0, 0, 3.0, -4.0};
    EXPECT_EQ(vector_length(p), 5.0);
}

} // namespace
