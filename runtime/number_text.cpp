// Number texts. The real form takes its digits the way the system always has: the
// integer part one decade at a time from the fraction of each division by ten, the
// fraction one digit at a time by multiplying by ten, then a rounding at the tenth digit.
// Those steps are not the correctly rounded decimal of the value, so the same arithmetic
// is done here, only without the heap and without library calls where a cast gives the
// identical result.
#include "runtime/number_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr int kSignificantDigits = 9;
// The factor that turns the fraction of a tenth back into its digit, with a margin.
constexpr double kDigitFactor = 10.03;
// Below this a whole number's digits come out of the division steps exactly, and nine
// significant digits hold it whole.
constexpr double kWholeFastLimit = 1e9;
// Below this a truncating cast splits a value exactly as modf does.
constexpr double kCastLimit = 9.0e18;
constexpr std::uint64_t kPowersOfTen[] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000, 10000000000};
using number_text_detail::kDigitPairs;
// Integer digits of the largest finite double, and one more.
constexpr int kMaxIntegerDigits = 310;

// modf for non-negative values.
double split(double value, double& whole) {
    if (value < kCastLimit) {
        whole = static_cast<double>(static_cast<std::int64_t>(value));
        return value - whole;
    }
    return std::modf(value, &whole);
}

} // namespace

namespace {

// Rounds the ten digits at index nine and writes the text of digits whose point stands
// at position (relative to the first digit); returns the end of the text.
char* finish_real_text(char* digits, int position, char* p) {
    int at = kSignificantDigits;
    digits[at] = static_cast<char>(digits[at] + 5);
    while (at > 0 && digits[at] > '9') {
        digits[at] = '0';
        --at;
        ++digits[at];
    }
    if (digits[0] > '9') {
        digits[0] = '1';
        ++position;
    }
    int count = kSignificantDigits;
    while (count > 1 && digits[count - 1] == '0')
        --count;

    auto put = [&p](const char* text, std::size_t n) {
        std::memcpy(p, text, n);
        p += n;
    };
    if (position <= 0) {
        put("0.", 2);
        std::memset(p, '0', static_cast<std::size_t>(-position));
        p += -position;
        put(digits, static_cast<std::size_t>(count));
    } else if (count <= position) {
        put(digits, static_cast<std::size_t>(count));
        std::memset(p, '0', static_cast<std::size_t>(position - count));
        p += position - count;
        put(".0", 2);
    } else {
        put(digits, static_cast<std::size_t>(position));
        *p++ = '.';
        put(digits + position, static_cast<std::size_t>(count - position));
    }
    return p;
}

// Magnitudes from 8 up to 2^32, where the steps are exact and so can be done in integers:
// the integer part's division steps give its true digits, and the fraction, a whole
// number of units of at most 2^-49, times ten never needs more than 53 bits, so each
// multiplication by ten and each split is exact too. False outside that range.
bool format_mid_range(double magnitude, char*& p) {
    std::uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
    if (exponent < 3 || exponent > 31)
        return false;
    const int shift = 52 - exponent;
    const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
    const std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
    std::uint64_t fraction = mantissa & mask;
    const auto whole = static_cast<std::uint32_t>(mantissa >> shift);
    if (fraction == 0 && whole < kWholeFastLimit) {
        p = std::to_chars(p, p + 12, whole).ptr;
        std::memcpy(p, ".0", 2);
        p += 2;
        return true;
    }
    // The ten digits as one number: the integer part's, then as many of the fraction's as
    // make ten. The fraction's digits are those of fraction * 10^n / 2^shift, which the
    // digit-by-digit multiplication by ten gives too.
    // Its decimal digits from its bit length (log10(2) is about 1233 / 4096).
    const int estimate = ((32 - std::countl_zero(whole)) * 1233) >> 12;
    int position = estimate + (whole < kPowersOfTen[estimate] ? 0 : 1);
    const int fraction_digits = 10 - position;
    const auto scaled = static_cast<std::uint64_t>(
        (static_cast<unsigned __int128>(fraction) * kPowersOfTen[fraction_digits]) >> shift);
    const std::uint64_t ten_digits = whole * kPowersOfTen[fraction_digits] + scaled;
    // The rounding at the tenth digit; a carry out of the first makes it "1" one decade up.
    std::uint64_t nine_digits = (ten_digits + 5) / 10;
    if (nine_digits == kPowersOfTen[9]) {
        nine_digits = kPowersOfTen[8];
        ++position;
    }
    if (position < kSignificantDigits) {
        // The integer part, then the fraction's places less their trailing zeros (at
        // most seven, as the fraction is not zero), two digits at a time.
        int places = kSignificantDigits - position;
        const std::uint64_t places_scale = kPowersOfTen[places];
        std::uint64_t rest = nine_digits % places_scale;
        p = std::to_chars(p, p + 12, nine_digits / places_scale).ptr;
        *p++ = '.';
        if (rest == 0) {
            *p++ = '0';
            return true;
        }
        if (rest % 10000 == 0) {
            rest /= 10000;
            places -= 4;
        }
        if (rest % 100 == 0) {
            rest /= 100;
            places -= 2;
        }
        if (rest % 10 == 0) {
            rest /= 10;
            places -= 1;
        }
        int at = places;
        while (at >= 2) {
            const auto pair = static_cast<std::size_t>(rest % 100) * 2;
            rest /= 100;
            at -= 2;
            p[at] = kDigitPairs[pair];
            p[at + 1] = kDigitPairs[pair + 1];
        }
        if (at == 1) {
            p[0] = static_cast<char>('0' + rest);
        }
        p += places;
        return true;
    }
    int count = kSignificantDigits;
    while (count > 1 && nine_digits % 10 == 0) {
        nine_digits /= 10;
        --count;
    }
    if (count <= position) {
        p = std::to_chars(p, p + 12, nine_digits).ptr;
        std::memset(p, '0', static_cast<std::size_t>(position - count));
        p += position - count;
        std::memcpy(p, ".0", 2);
        p += 2;
        return true;
    }
    const int decimals = count - position;
    p = std::to_chars(p, p + 12, nine_digits / kPowersOfTen[decimals]).ptr;
    *p++ = '.';
    std::uint64_t rest = nine_digits % kPowersOfTen[decimals];
    for (int i = decimals - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    p += decimals;
    return true;
}

} // namespace

std::size_t format_real_text(double value, char* out) {
    if (value == 0.0 || !std::isfinite(value)) {
        std::memcpy(out, "0.0", 3);
        return 3;
    }
    char* p = out;
    if (value < 0.0)
        *p++ = '-';
    const double magnitude = std::fabs(value);
    if (format_mid_range(magnitude, p))
        return static_cast<std::size_t>(p - out);

    double integer_part;
    double fraction = split(magnitude, integer_part);
    if (fraction == 0.0 && magnitude < kWholeFastLimit) {
        p = std::to_chars(p, p + 12, static_cast<std::int64_t>(magnitude)).ptr;
        std::memcpy(p, ".0", 2);
        return static_cast<std::size_t>(p + 2 - out);
    }

    // digits[0..count) are the significant digits; position is where the point stands
    // relative to the first.
    char digits[kMaxIntegerDigits + kSignificantDigits + 2];
    int count = 0;
    int position = 0;
    if (integer_part != 0.0) {
        char reversed[kMaxIntegerDigits];
        while (integer_part != 0.0) {
            const double remainder = split(integer_part / 10.0, integer_part);
            const int digit = static_cast<int>(remainder * kDigitFactor);
            reversed[position++] = static_cast<char>('0' + (digit > 9 ? 9 : digit));
        }
        for (int i = position - 1; i >= 0; --i)
            digits[count++] = reversed[i];
    } else if (fraction > 0.0) {
        while (fraction * 10.0 < 1.0) {
            fraction *= 10.0;
            --position;
        }
    }
    // Digits up to index nine; the last only decides the rounding.
    while (count <= kSignificantDigits) {
        double digit;
        fraction = split(fraction * 10.0, digit);
        digits[count++] = static_cast<char>('0' + static_cast<int>(digit));
    }
    p = finish_real_text(digits, position, p);
    return static_cast<std::size_t>(p - out);
}

std::string format_real_text(double value) {
    char text[kNumberTextMax];
    return std::string(text, format_real_text(value, text));
}

std::size_t number_text_detail::format_any_int_text(std::int64_t value, char* out) {
    return static_cast<std::size_t>(std::to_chars(out, out + 24, value).ptr - out);
}

std::size_t format_padded_int_text(std::int64_t value, int width, char* out) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const char* p = digits;
    char* q = out;
    if (*p == '-')
        *q++ = *p++;
    const int length = static_cast<int>(end - p);
    for (int pad = width - length; pad > 0; --pad)
        *q++ = '0';
    std::memcpy(q, p, static_cast<std::size_t>(length));
    return static_cast<std::size_t>(q + length - out);
}
