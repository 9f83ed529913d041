// Boxes: the formulas keep the order of operations the kernel's results rely on.
#include "ZintrelCore/Values/AABB.hpp"

#include <cmath>

namespace zintrel {
namespace {

// Below this the segment counts as parallel to a pair of box faces.
constexpr double parallelDirectionTolerance = 1e-14;

// On a tie or a NaN the comparison is false and b's component is taken, so argument order matters.
Vec3d componentMin(Vec3d a, Vec3d b) {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
}
Vec3d componentMax(Vec3d a, Vec3d b) {
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
}

}  // namespace

AABB::AABB(std::span<const Vec3d> points) {
    if (points.empty()) return;
    // Both corners start at the first point, so the loop can begin at 1.
    min = max = points.front();
    for (std::size_t i = 1; i < points.size(); ++i) include(points[i]);
}

// Each face moves by the margin: 0..10 with margin -6 becomes 6..4, an inverted box.
AABB AABB::expanded(double margin) const {
    return {min - Vec3d(margin), max + Vec3d(margin)};
}

Vec3d AABB::center() const {
    return (min + max) * 0.5;
}

double AABB::diagonalLength() const {
    return length(max - min);
}

AABB AABB::unionWith(const AABB& other) const {
    return {componentMin(min, other.min), componentMax(max, other.max)};
}

std::optional<AABB> AABB::intersection(const AABB& other) const {
    const Vec3d lo = componentMax(min, other.min);
    const Vec3d hi = componentMin(max, other.max);
    // A box inverted on some axis also ends here, since lo is at least its min and hi at most its
    // max.
    if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z) return std::nullopt;
    return AABB(lo, hi);
}

std::optional<AABB::Segment> AABB::clipLine(Vec3d start, Vec3d end) const {
    const Vec3d d = end - start;
    double tmin = 0;
    double tmax = 1;
    for (int axis = 0; axis < 3; ++axis) {
        // Skips the division by a near-zero component; the start alone then decides for this axis.
        if (std::fabs(d[axis]) < parallelDirectionTolerance) {
            if (start[axis] < min[axis] || start[axis] > max[axis]) return std::nullopt;
            continue;
        }
        const double t1 = (min[axis] - start[axis]) / d[axis];
        const double t2 = (max[axis] - start[axis]) / d[axis];
        // A negative direction meets the max face first, so the two parameters are put in order.
        const double nearT = t1 < t2 ? t1 : t2;
        const double farT = t1 < t2 ? t2 : t1;
        tmin = nearT > tmin ? nearT : tmin;
        tmax = farT < tmax ? farT : tmax;
        if (tmax < tmin) return std::nullopt;
    }
    // For x from -5 to 15 against 0..10, d is 20 and the parameters 0.25 and 0.75 give 0 and 10.
    return Segment{start + d * tmin, start + d * tmax};
}

}  // namespace zintrel
