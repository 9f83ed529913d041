// The double-precision quaternion operations of assembly placements, quaternions as (x, y, z, w):
// turning a vector, the product, the conjugate. Picking carries rays into a part's frame with
// them and a drag turns and moves entries with them.
#pragma once

#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

// v turned by the quaternion q = (x, y, z, w), not normalised first:
// 2 (u·v) u + (w² − u·u) v + 2 w (u × v).
Vec3d applyQuat(const Vec4d& q, Vec3d v);
// The Hamilton product a ⊗ b (b applied first).
Vec4d quatMul(const Vec4d& a, const Vec4d& b);
// (−x, −y, −z, w).
constexpr Vec4d conjugateQuat(const Vec4d& q) {
    return {-q.x, -q.y, -q.z, q.w};
}

}  // namespace zintrel
