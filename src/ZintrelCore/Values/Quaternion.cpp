// The quaternion operations of placements.
#include "ZintrelCore/Values/Quaternion.hpp"

namespace zintrel {

Vec3d applyQuat(const Vec4d& q, Vec3d v) {
    const Vec3d u{q.x, q.y, q.z};
    const double s = q.w;
    // The result grows with the square of q's length: (0, 0, 1, 0) takes (1, 0, 0) to (-1, 0, 0),
    // while (0, 0, 2, 0) takes it to (-4, 0, 0).
    return u * (2.0 * dot(u, v)) + v * (s * s - dot(u, u)) + cross(u, v) * (2.0 * s);
}

Vec4d quatMul(const Vec4d& a, const Vec4d& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

}  // namespace zintrel
