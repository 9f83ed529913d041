// The arc hint's angle convention: its reference frame and its sweep.
#include "ZintrelCore/AnalyticHints.hpp"

#include <cmath>

namespace zintrel {
namespace {

constexpr double twoPi = 6.283185307179586;
// How close n.z must come to ±1 for the normal to count as ±Z (unit normals).
constexpr double axisAlignedNormalTolerance = 1e-10;

}  // namespace

ArcFrame arcFrame(Vec3d normal) {
    if (std::abs(normal.z - 1) < axisAlignedNormalTolerance) return {{1, 0, 0}, {0, 1, 0}};
    if (std::abs(normal.z + 1) < axisAlignedNormalTolerance) return {{1, 0, 0}, {0, -1, 0}};
    const Vec3d x = normalize(Vec3d{-normal.y, normal.x, 0});
    return {x, cross(normal, x)};
}

double CurveElementType::Arc::sweep() const {
    const double start = startAngle.radians();
    const double end = endAngle.radians();
    const double difference = direction == ArcDirection::counterclockwise ? end - start : start - end;
    return difference < 0 ? difference + twoPi : difference;
}

}  // namespace zintrel
