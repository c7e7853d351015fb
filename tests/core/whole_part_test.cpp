// Numbers taken as counts and positions: cut toward zero and held between the ends.
#include "core/whole_part.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks that a double becomes a whole number within given ends, whatever the double holds.
TEST(WholePart, CutTowardZeroAndHeldBetweenTheEnds) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Case { double x; long long low, high, expected; };
    // Not-a-number takes the low end. For 1e300 the ends must be applied before the conversion,
    // since converting a double beyond the range of long long is undefined in C++.
    for (const Case& c : {Case{3.9, 0, 10, 3}, Case{-3.9, -10, 10, -3}, Case{-0.5, 0, 10, 0},
                          Case{10.0, 0, 10, 10}, Case{1e300, 0, 255, 255}, Case{-1e300, -5, 5, -5},
                          Case{infinity, 0, 7, 7}, Case{-infinity, -7, 7, -7}, Case{std::nan(""), -3, 3, -3},
                          Case{1e18, -1'000'000'000'000'000'000, 1'000'000'000'000'000'000,
                               1'000'000'000'000'000'000}}) {
        EXPECT_EQ(core::whole_part_within(c.x, c.low, c.high), c.expected) << c.x << " in " << c.low << ".." << c.high;
    }
}

}  // namespace
