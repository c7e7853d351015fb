// A number taken as a count, a position or a code: its whole part, cut toward zero and held
// between two ends, so that huge, infinite or not-a-number arguments never overflow.
#pragma once

namespace core {

// The whole part of x, at least low and at most high; not a number gives low.
constexpr long long whole_part_within(double x, long long low, long long high) {
    if (!(x >= static_cast<double>(low))) return low;
    if (x >= static_cast<double>(high)) return high;
    return static_cast<long long>(x);
}

}  // namespace core
