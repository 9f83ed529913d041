// Points of curves in space near given points: the nearest point of one curve, whether a point lies
// on any of a set of curves (a face's boundary, say), answered from the curves' control boxes
// wherever the point keeps clear of them, and a set of points that snaps each new one to the first
// it already holds nearby.
#pragma once

#include <optional>
#include <vector>

#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Values/AABB.hpp"

namespace zintrel {

// Whether the point lies in the box, its faces included.
inline bool boxHolds(const AABB& box, Vec3d p) {
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

struct CurvePoint {
    double param = 0;
    double distance = 0;
};

// The point of the curve nearest to p: the first of 65 evenly spaced samples at the smallest
// distance, refined by up to `steps` Newton steps clamped to the curve's range.
CurvePoint closestOnCurve(const NURBSCurve& curve, Vec3d p, int steps = 5);

// A set of curves with their control boxes widened by `distance`: a point outside every box lies
// farther than that from every curve (a curve lies within the hull of its control points).
class CurvesNearby {
public:
    CurvesNearby() = default;
    CurvesNearby(std::vector<NURBSCurve> curves, double distance);

    bool empty() const { return curves_.empty(); }
    // Whether some curve passes within the distance of p.
    bool holds(Vec3d p) const;
    // How far p lies from the nearest curve, where one passes within the distance; else nothing.
    std::optional<double> nearestWithin(Vec3d p) const;
    // The point of the curves nearest p, however far (nothing when there is no curve).
    std::optional<Vec3d> foot(Vec3d p) const;
    double distance() const { return distance_; }

private:
    std::vector<NURBSCurve> curves_;
    std::vector<AABB> boxes_;
    double distance_ = 0;
};

// Points registered in order; a point within the distance of one already held is that one.
class PointRegistry {
public:
    explicit PointRegistry(double distance) : distance_(distance) {}

    // The first registered point strictly closer than the distance to p, else p, registered.
    Vec3d findOrRegister(Vec3d p);
    const std::vector<Vec3d>& points() const { return points_; }
    double distance() const { return distance_; }

private:
    double distance_;
    std::vector<Vec3d> points_;
};

}  // namespace zintrel
