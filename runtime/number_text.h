// The number texts every writer formats: written into the caller's buffer, no heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/output_sink.h"

// Room for any text below (the longest is a real near the smallest magnitude).
constexpr std::size_t kNumberTextMax = 352;

// The short decimal text of a real: nine significant digits, at least one digit on each
// side of the point, never an exponent ("72.0", "0.05", "-2.5", "1234567890000.0"). A
// non-finite value, which must be caught where it arises, gives "0.0". Returns the
// length; no NUL is written.
std::size_t format_real_text(double value, char* out);
std::string format_real_text(double value);
// The decimal digits of a whole number, with a leading '-' when negative.
inline std::size_t format_int_text(std::int64_t value, char* out);
// The same, the digits padded with leading zeros to width (the sign comes first). Width
// is at most 64.
std::size_t format_padded_int_text(std::int64_t value, int width, char* out);

namespace number_text_detail {

// "00" to "99", two characters each.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233"
    "34353637383940414243444546474849505152535455565758596061626364656667"
    "6869707172737475767778798081828384858687888990919293949596979899";

// format_int_text for any value.
std::size_t format_any_int_text(std::int64_t value, char* out);

} // namespace number_text_detail

// The short numbers most texts hold are written here, two digits at a time.
inline std::size_t format_int_text(std::int64_t value, char* out) {
    using number_text_detail::kDigitPairs;
    if (value < 0 || value >= 10000)
        return number_text_detail::format_any_int_text(value, out);
    const auto v = static_cast<unsigned>(value);
    if (v < 10) {
        out[0] = static_cast<char>('0' + v);
        return 1;
    }
    if (v < 100) {
        std::memcpy(out, kDigitPairs + 2 * v, 2);
        return 2;
    }
    if (v < 1000) {
        out[0] = static_cast<char>('0' + v / 100);
        std::memcpy(out + 1, kDigitPairs + 2 * (v % 100), 2);
        return 3;
    }
    std::memcpy(out, kDigitPairs + 2 * (v / 100), 2);
    std::memcpy(out + 2, kDigitPairs + 2 * (v % 100), 2);
    return 4;
}

// Two whole numbers and an operator on a line of their own ("72 720 Td" and CR LF),
// formatted in place in the sink.
template <std::size_t N>
void put_int_pair_line(OutputSink& sink, std::int64_t a, std::int64_t b, const char (&op)[N]) {
    constexpr std::size_t kIntText = 20; // "-9223372036854775808"
    static_assert(2 * kIntText + 1 + (N - 1) + 2 <= OutputSink::kMaxReserve);
    std::uint8_t* const start = sink.reserve(OutputSink::kMaxReserve);
    char* p = reinterpret_cast<char*>(start);
    p += format_int_text(a, p);
    *p++ = ' ';
    p += format_int_text(b, p);
    std::memcpy(p, op, N - 1);
    p += N - 1;
    *p++ = '\r';
    *p++ = '\n';
    sink.commit(static_cast<std::size_t>(reinterpret_cast<std::uint8_t*>(p) - start));
}
