/*
 * Recovers the geometry that a segment leaves implicit: an arc stores its ends, radius and
 * direction, so its centre is worked out anew for each query. The tangent and length functions all
 * reach arcs through that one centre calculation, and so agree on which circle an arc belongs to.
 * Nothing is cached and no state is shared.
 */
#include "ZintrelCore/Sketch/SegmentGeometry.hpp"

#include <cmath>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"

namespace zintrel::DOdi {
namespace {
constexpr double coincidentEnds = 1e-12;

Vec2d arcCenter(const ProfileSegment& s) {
    return arcCenterFromEndpoints(s.start(), s.end(), s.radius(), s.direction());
}
Vec2d radial(Vec2d point, Vec2d center) {
    const double len = length(point - center);
    return len > 0 ? (point - center) / len : Vec2d{0, 0};
}
}  // namespace

Vec2d arcCenterFromEndpoints(Vec2d start, Vec2d end, double radius, ArcDirection direction) {
    const double half = length(end - start) / 2;
    const Vec2d middle = (start + end) / 2.0;
    // The negated comparison also catches a NaN radius, which then yields the midpoint instead of
    // spreading.
    if (half <= coincidentEnds || !(radius >= half - arcRadiusAllowance(half))) return middle;
    // The allowance lets a radius slightly below half the chord through, so the clamp keeps the
    // root real. Ends (0, 0) and (2, 0) with radius 1.25 give k = 0.75 and a counterclockwise
    // centre of (1, 0.75).
    const double k = std::sqrt(std::max(radius * radius - half * half, 0.0));
    const Vec2d u = (end - start) / (2 * half);
    return direction == ArcDirection::counterclockwise ? middle + k * Vec2d{-u.y, u.x} : middle + k * Vec2d{u.y, -u.x};
}

Vec2d segmentDirectionAtStart(const ProfileSegment& s) {
    if (s.isCircle()) return {0, 0};
    if (s.isGeometricallyLine()) {
        const double len = length(s.end() - s.start());
        return len > coincidentEnds ? (s.end() - s.start()) / len : Vec2d{0, 0};
    }
    const Vec2d n = radial(s.start(), arcCenter(s));
    return s.direction() == ArcDirection::counterclockwise ? Vec2d{-n.y, n.x} : Vec2d{n.y, -n.x};
}

Vec2d segmentDirectionAtEnd(const ProfileSegment& s) {
    if (s.isCircle()) return {0, 0};
    if (s.isGeometricallyLine()) {
        const double len = length(s.start() - s.end());
        return len > coincidentEnds ? (s.start() - s.end()) / len : Vec2d{0, 0};
    }
    const Vec2d n = radial(s.end(), arcCenter(s));
    return s.direction() == ArcDirection::counterclockwise ? Vec2d{n.y, -n.x} : Vec2d{-n.y, n.x};
}

double segmentLength(const ProfileSegment& s) {
    if (s.isGeometricallyLine()) return length(s.end() - s.start());
    if (s.isCircle()) return twoPi * s.radius();
    const Vec2d c = arcCenter(s);
    const Vec2d a = s.start() - c;
    const Vec2d b = s.end() - c;
    // The raw difference may cross the ±180° seam: counterclockwise from 170° to −170° gives
    // −340°, which a full turn corrects to 20°.
    double sweep = std::atan2(b.y, b.x) - std::atan2(a.y, a.x);
    if (s.direction() == ArcDirection::counterclockwise) {
        if (sweep <= 0) sweep += twoPi;
    } else if (sweep >= 0) {
        sweep -= twoPi;
    }
    return s.radius() * std::abs(sweep);
}

}  // namespace zintrel::DOdi
