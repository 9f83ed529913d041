// Small numeric helpers shared by the kernel's iterative and closed-form geometry.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ZintrelCore/Base/ClosedRange.hpp"

namespace zintrel {

// The kernel's one π and its turns, all from the standard library's.
inline constexpr double pi = std::numbers::pi;
inline constexpr double halfPi = pi / 2;
inline constexpr double twoPi = 2 * pi;

// x clamped into the range; a NaN x stays NaN (the minimum is taken first, then the maximum).
inline double clampToRange(double x, ClosedRange range) {
    return std::max(std::min(x, range.upper), range.lower);
}

// Both equal, or both not a number: an iteration state that no longer changes, so that further
// steps would only repeat it (this ends NaN iterations at once).
inline bool isSameValue(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

}  // namespace zintrel
