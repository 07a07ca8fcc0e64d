// Saturating and checked conversions between integer widths and from reals: a value
// outside the target's range becomes the nearest limit instead of wrapping.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// The value limited to [low, high].
constexpr std::int64_t saturate_to(std::int64_t value, std::int64_t low, std::int64_t high) {
    return value < low ? low : (value > high ? high : value);
}

constexpr std::int32_t saturate_i32(std::int64_t value) {
    return static_cast<std::int32_t>(saturate_to(value, kInt32Min, kInt32Max));
}

// The sum, saturated into 32 bits.
constexpr std::int32_t add_i32(std::int32_t a, std::int32_t b) {
    return saturate_i32(std::int64_t{a} + b);
}

// True when the value is exactly representable as an int32_t.
constexpr bool fits_i32(std::int64_t value) {
    return value >= kInt32Min && value <= kInt32Max;
}

// Truncation toward zero into 32 bits, saturating at the limits; NaN gives 0. Every
// conversion of a real into an integer coordinate goes through it.
inline std::int32_t trunc_to_i32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}
