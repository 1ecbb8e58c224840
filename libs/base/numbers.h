#pragma once

// Numbers from outside made integers. A JSON number or a tool's figure may be
// any double (1e308, -1e300, a NaN from a text parse), and converting one
// outside the integer's range is undefined behaviour in C++ (a garbage value
// in practice: 1e308 minutes became -9223372036854775808), so the range is
// checked before the conversion.

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>

namespace tulmo::base {

// `v` truncated toward zero, when that fits `T`; nothing for a NaN, an
// infinity or a value beyond the range.
template <std::integral T>
std::optional<T> integer_from_double(double v) {
    // 2^digits is one past the largest value and exact as a double; the
    // lowest value of a signed type is its negation, also exact.
    const double past_max = std::ldexp(1.0, std::numeric_limits<T>::digits);
    const bool below = std::is_signed_v<T> ? !(v >= -past_max) : !(v > -1.0);
    if (std::isnan(v) || below || !(v < past_max)) return std::nullopt;
    return static_cast<T>(v);
}

// The same, with a value beyond the range held to the nearer end and a NaN 0.
template <std::integral T>
T saturate_to_integer(double v) {
    if (std::isnan(v)) return 0;
    if (auto n = integer_from_double<T>(v)) return *n;
    return v < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}

}  // namespace tulmo::base
