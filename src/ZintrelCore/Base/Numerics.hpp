// Small numeric helpers shared by the kernel's iterative and closed-form geometry.
#pragma once

#include <algorithm>
#include <cmath>

#include "ZintrelCore/Base/ClosedRange.hpp"

namespace zintrel {

inline constexpr double pi = 3.141592653589793;
inline constexpr double halfPi = 1.5707963267948966;
inline constexpr double twoPi = 6.283185307179586;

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
