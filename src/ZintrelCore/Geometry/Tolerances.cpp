// The tolerance decisions of Tolerances.hpp.
#include "ZintrelCore/Geometry/Tolerances.hpp"

#include <cmath>

namespace zintrel {

ArcFrame arcFrame(Vec3d normal) {
    const Vec3d n = normalize(normal);
    if (std::abs(std::abs(n.z) - 1) < planeFrameAxisTolerance) {
        // +X less its part along the normal: exactly +X for ±Z, so the frame is (+X, ±Y) there.
        const Vec3d x = normalize(Vec3d{1, 0, 0} - n * n.x);
        return {x, cross(n, x)};
    }
    const Vec3d x = normalize(Vec3d{-n.y, n.x, 0});
    return {x, cross(n, x)};
}

}  // namespace zintrel
