// The centre of a profile arc as the part builder and the part encoder both place it, so that a
// corner the builder rounds is found again, to the last bit, when the part is printed.
#pragma once

#include <algorithm>
#include <cmath>

#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Geometry/CurveMakers.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"

namespace zintrel::detail {

// On the chord's bisector, left of the chord for a counterclockwise arc and right for a clockwise
// one; the chord's midpoint for a chord shorter than 2e-9 or a radius that does not reach half the
// chord (within arcRadiusAllowance: a half circle).
inline Vec2d arcCenter(Vec2d start, Vec2d end, double radius, ArcDirection direction) {
    const Vec2d chord = end - start;
    const double c = length(chord);
    const double half = c * 0.5;
    const Vec2d mid = (start + end) * 0.5;
    if (!(half > 1e-9) || !(radius >= half - arcRadiusAllowance(half))) return mid;
    const Vec2d u = c > 0 ? chord / c : Vec2d{0, 0};
    const double h = std::sqrt(std::max(radius * radius - half * half, 0.0));
    if (direction == ArcDirection::counterclockwise) return mid + h * Vec2d{-u.y, u.x};
    return mid + h * Vec2d{u.y, -u.x};
}

}  // namespace zintrel::detail
