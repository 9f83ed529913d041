// The 2D canvas both NURBS curve views draw on, without Qt: the mapping between world coordinates
// (x to the right, y upwards, z ignored) and canvas points (origin top-left, y downwards), and the
// drawing of a curve as an ordered list of primitives that a painter turns into pixels. The
// mapping fits a world rectangle into the canvas so that its larger side fills 80 % of the
// canvas's smaller side, centred.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

class NURBSCurve;

struct CanvasSize {
    double width = 0;
    double height = 0;

    bool hasArea() const { return width > 0 && height > 0; }
    bool operator==(const CanvasSize&) const = default;
};

struct CanvasPoint {
    double x = 0;
    double y = 0;

    bool operator==(const CanvasPoint&) const = default;
};

// A rectangle of world coordinates: its lower-left corner and its extent.
struct WorldRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    bool operator==(const WorldRect&) const = default;
};

class CanvasMapping {
public:
    // s = min(w, h) · 0.8 / max(width(R), height(R)), centre (w / 2, h / 2).
    CanvasMapping(CanvasSize size, WorldRect world);

    // ((x − midX) · s + cx, (midY − y) · s + cy).
    CanvasPoint toCanvas(Vec3d world) const;
    // The inverse, with z = 0.
    Vec3d toWorld(CanvasPoint point) const;
    double scale() const { return scale_; }

private:
    WorldRect world_;
    CanvasPoint center_;
    double scale_;
};

// One drawing step, in canvas points.
struct CurveStroke {
    enum class Style : std::uint8_t {
        axis,            // gray at opacity 0.3, width 1
        controlPolygon,  // gray, width 1, dashed 5 on 5 off, butt caps, miter joins
        curve,           // blue, width 2
    };
    Style style;
    std::vector<CanvasPoint> points;  // an open polyline
};
// A control point: a red disc of diameter 8 with a black outline of width 1, and its zero-based
// index in black caption text centred 10 points right of and 10 points above it.
struct ControlPointMark {
    CanvasPoint at;
    std::int64_t index;
};
// The curve point of a knot: a green disc of diameter 4.
struct KnotMark {
    CanvasPoint at;
};
using CurvePrimitive = std::variant<CurveStroke, ControlPointMark, KnotMark>;
// Painted in order: later primitives lie on top.
using CurveDrawing = std::vector<CurvePrimitive>;

// The dashed polygon through the points (when there are at least two), then one mark per point.
void appendControlPoints(CurveDrawing& drawing, std::span<const Vec3d> points, const CanvasMapping& mapping);
// The curve's polyline through `sampleCount` evenly spaced points, when that gives at least two.
void appendCurve(CurveDrawing& drawing, const NURBSCurve& curve, std::int64_t sampleCount,
                 const CanvasMapping& mapping);

}  // namespace zintrel
