/*
 * Checks the conversions from double to integer at the ends of each type's range, where one step
 * decides between a value and a refusal. integer_from_double must give nothing outside the range,
 * and saturate_to_integer the nearer end, or 0 for a NaN.
 */
#include "base/numbers.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace tulmo::base {
namespace {

TEST(IntegerFromDouble, OnlyWhatFits) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(integer_from_double<std::int64_t>(-2.9), -2);
    EXPECT_EQ(integer_from_double<std::int64_t>(-9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(integer_from_double<std::int64_t>(9223372036854775808.0), std::nullopt);
    // Doubles just below 2^63 are 1024 apart, so this is the largest one that fits.
    EXPECT_EQ(integer_from_double<std::int64_t>(9223372036854774784.0), 9223372036854774784);
    // Truncation toward zero makes this 0, so an unsigned type takes values down to, but not
    // including, -1.0.
    EXPECT_EQ(integer_from_double<std::uint64_t>(-0.5), 0u);
    EXPECT_EQ(integer_from_double<std::uint64_t>(-1.0), std::nullopt);
    EXPECT_EQ(integer_from_double<std::uint64_t>(18446744073709549568.0), 18446744073709549568u);
    EXPECT_EQ(integer_from_double<std::uint64_t>(18446744073709551616.0), std::nullopt);
    EXPECT_EQ(integer_from_double<std::uint8_t>(255.9), 255);
    EXPECT_EQ(integer_from_double<std::uint8_t>(256.0), std::nullopt);
    for (double v : {1e308, -1e308, kInf, -kInf, kNaN})
        EXPECT_EQ(integer_from_double<std::int32_t>(v), std::nullopt) << v;
}

TEST(SaturateToInteger, HoldsToTheEnds) {
    EXPECT_EQ(saturate_to_integer<std::int64_t>(1e308), INT64_MAX);
    EXPECT_EQ(saturate_to_integer<std::int64_t>(-1e308), INT64_MIN);
    EXPECT_EQ(saturate_to_integer<std::uint32_t>(-5.0), 0u);
    EXPECT_EQ(saturate_to_integer<std::uint32_t>(std::numeric_limits<double>::quiet_NaN()), 0u);
    // In range, so it is truncated to -12, not floored to -13.
    EXPECT_EQ(saturate_to_integer<std::int16_t>(-12.7), -12);
}

}  // namespace
}  // namespace tulmo::base
