// The number texts every writer formats: written into the caller's buffer, no heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Room for any text below (the longest is a real near the smallest magnitude).
constexpr std::size_t kNumberTextMax = 352;

// The short decimal text of a real: nine significant digits, at least one digit on each
// side of the point, never an exponent ("72.0", "0.05", "-2.5", "1234567890000.0"). A
// non-finite value, which must be caught where it arises, gives "0.0". Returns the
// length; no NUL is written.
std::size_t format_real_text(double value, char* out);
std::string format_real_text(double value);
// The decimal digits of a whole number, with a leading '-' when negative.
std::size_t format_int_text(std::int64_t value, char* out);
// The same, the digits padded with leading zeros to width (the sign comes first). Width
// is at most 64.
std::size_t format_padded_int_text(std::int64_t value, int width, char* out);
