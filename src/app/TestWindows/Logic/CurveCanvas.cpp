/*
 * Converts between world and canvas coordinates and turns points and curves into drawing
 * primitives. Both append functions map through the CanvasMapping they are given and add to the
 * end of the caller's list, so the order of the calls decides what lies on top.
 */
#include "app/TestWindows/Logic/CurveCanvas.hpp"

#include <algorithm>

#include "ZintrelCore/Geometry/NURBSCurve.hpp"

namespace zintrel {

namespace {

// The share of the canvas's smaller side that the world rectangle's larger side fills.
constexpr double fillFraction = 0.8;

CurveStroke polyline(CurveStroke::Style style, std::span<const Vec3d> points, const CanvasMapping& mapping) {
    CurveStroke stroke{style, {}};
    stroke.points.reserve(points.size());
    for (const Vec3d& p : points) stroke.points.push_back(mapping.toCanvas(p));
    return stroke;
}

}  // namespace

// A 200 × 200 canvas showing the world from -5 to 5 has scale 200 · 0.8 / 10 = 16, so world (5, 5)
// lands at (180, 20). The world rectangle needs a side above zero, as its larger side is the
// divisor, and toWorld needs a canvas with area, since it divides by the scale.
CanvasMapping::CanvasMapping(CanvasSize size, WorldRect world)
    : world_(world),
      center_{size.width / 2, size.height / 2},
      scale_(std::min(size.width, size.height) * fillFraction / std::max(world.width, world.height)) {}

CanvasPoint CanvasMapping::toCanvas(Vec3d world) const {
    return {(world.x - world_.midX()) * scale_ + center_.x, (world_.midY() - world.y) * scale_ + center_.y};
}

Vec3d CanvasMapping::toWorld(CanvasPoint point) const {
    return {world_.midX() + (point.x - center_.x) / scale_, world_.midY() + (center_.y - point.y) / scale_,
            0};
}

void appendControlPoints(CurveDrawing& drawing, std::span<const Vec3d> points, const CanvasMapping& mapping) {
    if (points.size() >= 2)
        drawing.emplace_back(polyline(CurveStroke::Style::controlPolygon, points, mapping));
    // Marks follow the polygon so that they cover its corners.
    for (std::size_t i = 0; i < points.size(); ++i) {
        drawing.emplace_back(ControlPointMark{mapping.toCanvas(points[i]), static_cast<std::int64_t>(i)});
    }
}

void appendCurve(CurveDrawing& drawing, const NURBSCurve& curve, std::int64_t sampleCount,
                 const CanvasMapping& mapping) {
    const std::vector<Vec3d> samples = curve.evenlySpacedPoints(sampleCount);
    if (samples.size() >= 2) drawing.emplace_back(polyline(CurveStroke::Style::curve, samples, mapping));
}

}  // namespace zintrel
