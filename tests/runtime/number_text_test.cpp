// The number-text module against the digit algorithm it must reproduce: the real form
// over millions of values (random magnitudes, whole numbers, the writer's typical
// quotients, decade and rounding boundaries, the extremes), and the integer forms.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "graphics/geometry.h"
#include "runtime/number_text.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The text as the digit algorithm (real_to_digits) defines it, built the plain way.
std::string reference_real_text(double value) {
    if (value == 0.0 || !std::isfinite(value))
        return "0.0";
    int position = 0;
    int sign = 0;
    std::string digits = real_to_digits(value, 9, position, sign);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string text = sign ? "-" : "";
    if (position <= 0)
        return text + "0." + std::string(static_cast<std::size_t>(-position), '0') + digits;
    const auto whole = static_cast<std::size_t>(position);
    if (digits.size() <= whole)
        return text + digits + std::string(whole - digits.size(), '0') + ".0";
    return text + digits.substr(0, whole) + "." + digits.substr(whole);
}

// Millions of values normally, a few hundred thousand under the sanitizers.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kDivisor = 12;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kDivisor = 12;
#else
constexpr int kDivisor = 1;
#endif
#else
constexpr int kDivisor = 1;
#endif

// Compares one value; counts the mismatches and shows the first few.
struct Comparison {
    int failures = 0;
    void check(double value) {
        char text[kNumberTextMax];
        const std::size_t n = format_real_text(value, text);
        const std::string expected = reference_real_text(value);
        if (std::string(text, n) != expected && ++failures <= 10)
            ADD_FAILURE() << value << " (" << std::hexfloat << value << std::defaultfloat
                          << "): " << std::string(text, n) << " instead of " << expected;
    }
    void check_both_signs(double value) {
        check(value);
        check(-value);
    }
};

TEST(NumberText, RealTextMatchesTheDigitAlgorithmEverywhere) {
    Comparison c;
    std::mt19937_64 random(20261227);
    // Any bit pattern: every exponent, denormals, the extremes.
    for (int i = 0; i < 160000 / kDivisor; ++i) {
        std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        c.check(value);
    }
    // Random magnitudes across the decades the output meets.
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> decade(-12, 16);
    for (int i = 0; i < 800000 / kDivisor; ++i)
        c.check_both_signs(mantissa(random) * std::pow(10.0, decade(random)));
    // Whole numbers, the fast path's ground, up to where nine digits round them.
    for (std::int64_t v = 0; v < 800000 / kDivisor; ++v)
        c.check_both_signs(static_cast<double>(v));
    std::uniform_int_distribution<std::int64_t> whole(0, 10000000000000LL);
    for (int i = 0; i < 400000 / kDivisor; ++i)
        c.check_both_signs(static_cast<double>(whole(random)));
    // The writer's quotients: file units mapped to points, colour bytes, halves.
    for (int v = 0; v < 160000 / kDivisor; ++v) {
        c.check_both_signs(v * 72.0 / 1000.0);
        c.check_both_signs(v * 72.0 / 1440.0 + 0.5);
        c.check_both_signs((v % 256) / 255.0);
        c.check_both_signs(v / 64.0);
    }
    // Decade boundaries and their neighbours, and values halfway at the tenth digit.
    for (int e = -320; e <= 308; ++e) {
        const double p = std::pow(10.0, e);
        for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, kInf)})
            c.check_both_signs(v);
    }
    std::uniform_int_distribution<std::int64_t> nine_digits(100000000, 999999999);
    for (int i = 0; i < 200000 / kDivisor; ++i) {
        const double half =
            (static_cast<double>(nine_digits(random)) + 0.5) * std::pow(10.0, decade(random) - 9);
        for (double v : {half, std::nextafter(half, 0.0), std::nextafter(half, kInf)})
            c.check_both_signs(v);
    }
    for (double v : {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                     std::numeric_limits<double>::denorm_min(), 9.0e18, 9.2233720368547758e18, 1e9,
                     999999999.0, 999999999.5, 0.9999999995, 1e12 - 1})
        c.check_both_signs(v);
    EXPECT_EQ(c.failures, 0);
}

TEST(NumberText, NonFiniteValuesAndZeroGiveZero) {
    for (double v :
         {0.0, -0.0, std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(format_real_text(v), "0.0") << v;
}

TEST(NumberText, IntegerFormsAndTheirPadding) {
    const struct {
        std::int64_t value;
        int width;
        const char* plain;
        const char* padded;
    } cases[] = {
        {0, 10, "0", "0000000000"},
        {7, 3, "7", "007"},
        {-42, 5, "-42", "-00042"},
        {1234567890, 10, "1234567890", "1234567890"},
        {12345678901, 10, "12345678901", "12345678901"},
        {std::numeric_limits<std::int64_t>::min(), 10, "-9223372036854775808",
         "-9223372036854775808"},
        {std::numeric_limits<std::int64_t>::max(), 24, "9223372036854775807",
         "000009223372036854775807"},
    };
    for (const auto& c : cases) {
        char text[kNumberTextMax];
        EXPECT_EQ(std::string(text, format_int_text(c.value, text)), c.plain);
        EXPECT_EQ(std::string(text, format_padded_int_text(c.value, c.width, text)), c.padded);
    }
}

TEST(NumberText, ShortIntegersAroundEveryDigitCount) {
    // The digit counts of the short numbers are told apart by value: each border is crossed.
    for (std::int64_t value = -1100; value <= 101000; ++value) {
        char text[kNumberTextMax];
        ASSERT_EQ(std::string(text, format_int_text(value, text)), std::to_string(value));
    }
}

} // namespace
