#include "ZintrelCore/Boolean/CurvePoints.hpp"

#include <algorithm>
#include <utility>

namespace zintrel {

namespace {

// A Newton step stops where the curve's squared speed (model units² per parameter unit²) is below
// this: the step divides by it, and a curve that stands still there (a pole's row) has no foot to
// move towards.
constexpr double stalledSpeedSquared = 1e-30;

// The nearest point refined from parameter a by Newton steps clamped to the range.
CurvePoint refinedFrom(const NURBSCurve& curve, Vec3d p, double a, int steps) {
    const ClosedRange r = curve.parameterRange();
    for (int step = 0; step < steps; ++step) {
        const auto [point, tangent] = curve.firstDerivatives(a);
        const double speed = dot(tangent, tangent);
        if (speed < stalledSpeedSquared) break;
        a = std::clamp(a - dot(point - p, tangent) / speed, r.lower, r.upper);
    }
    return {a, length(curve.point(a) - p)};
}

}  // namespace

CurvePoint closestOnCurve(const NURBSCurve& curve, Vec3d p, int steps) {
    const ClosedRange r = curve.parameterRange();
    CurvePoint best{r.lower, length(curve.point(r.lower) - p)};
    for (int i = 1; i <= 64; ++i) {
        const double a = r.lower + r.width() * i / 64;
        const double distance = length(curve.point(a) - p);
        if (distance < best.distance) best = {a, distance};
    }
    CurvePoint found = refinedFrom(curve, p, best.param, steps);
    // A closed curve's ends are one point, found at the start's sample: the nearest point may lie
    // just before the end instead (a point beside a rim circle's start, on the side its last span
    // comes in from), where steps from the start stop at the range's end.
    if ((best.param == r.lower || best.param == r.upper) &&
        length(curve.startPoint() - curve.endPoint()) <= best.distance) {
        const CurvePoint other = refinedFrom(curve, p, best.param == r.lower ? r.upper : r.lower, steps);
        if (other.distance < found.distance) found = other;
    }
    return found;
}

CurvesNearby::CurvesNearby(std::vector<NURBSCurve> curves, double distance)
    : curves_(std::move(curves)), distance_(distance) {
    boxes_.reserve(curves_.size());
    for (const NURBSCurve& c : curves_) boxes_.push_back(AABB(c.controlPoints()).expanded(distance));
}

bool CurvesNearby::holds(Vec3d p) const {
    for (size_t k = 0; k < curves_.size(); ++k) {
        if (!boxHolds(boxes_[k], p)) continue;
        if (closestOnCurve(curves_[k], p, 8).distance < distance_) return true;
    }
    return false;
}

std::optional<double> CurvesNearby::nearestWithin(Vec3d p) const {
    std::optional<double> nearest;
    for (size_t k = 0; k < curves_.size(); ++k) {
        if (!boxHolds(boxes_[k], p)) continue;
        const double d = closestOnCurve(curves_[k], p, 8).distance;
        if (d < distance_ && (!nearest || d < *nearest)) nearest = d;
    }
    return nearest;
}

std::optional<Vec3d> CurvesNearby::foot(Vec3d p) const {
    std::optional<Vec3d> foot;
    double nearest = INFINITY;
    for (size_t k = 0; k < curves_.size(); ++k) {
        const CurvePoint closest = closestOnCurve(curves_[k], p, 8);
        if (closest.distance < nearest) {
            nearest = closest.distance;
            foot = curves_[k].point(closest.param);
        }
    }
    return foot;
}

Vec3d PointRegistry::findOrRegister(Vec3d p) {
    const double squared = distance_ * distance_;
    for (const Vec3d& q : points_) {
        if (lengthSquared(q - p) < squared) return q;
    }
    points_.push_back(p);
    return p;
}

}  // namespace zintrel
