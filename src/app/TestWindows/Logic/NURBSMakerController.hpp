// What the NURBS maker test window does, without Qt: the control points a user clicks onto a square
// canvas and drags around, the degree picked from 1 to 9, and at every redraw a clamped, uniform,
// non-rational B-spline of those points built through the kernel and drawn over its dashed control
// polygon. The widget (NURBSMakerTestView) forwards its pointer events and paints the drawing.
//
// Pointer rules: the change handler runs at pointer-down and for every movement; while no point is
// dragged it picks up the first point (in insertion order) within 15 canvas points of the pointer,
// and a picked point follows the pointer. At pointer-up a dragged point is put down where the
// pointer is; otherwise a new point is added there. So a click on empty canvas adds a point where
// the button is released, a click on a point moves it and adds nothing, and a press on empty canvas
// dragged over a point picks it up in passing. Both handlers ignore a canvas without area.
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "app/TestWindows/Logic/CurveCanvas.hpp"

namespace zintrel {

class NURBSMakerController {
public:
    // The world window the canvas shows.
    static constexpr WorldRect worldBounds{-5, -5, 10, 10};
    // Pick distance for starting a drag, in canvas points.
    static constexpr double controlPointHitRadius = 15;
    static constexpr std::int64_t minimumDegree = 1;
    static constexpr std::int64_t maximumDegree = 9;
    static constexpr std::int64_t initialDegree = 3;
    static constexpr std::int64_t curveSampleCount = 100;

    // degree + 1 zeros, then (when n > degree + 1) the interior knots k / m for k = 1 … m − 1 with
    // m = n − degree, then degree + 1 ones: n + degree + 1 knots once n ≥ degree + 1. Example:
    // n = 5, degree 3 gives 0, 0, 0, 0, 0.5, 1, 1, 1, 1.
    static std::vector<double> generateUniformClampedKnots(std::int64_t controlPointCount,
                                                           std::int64_t degree);

    // The curve of the current points and degree (unit weights, uniform clamped knots, tolerance
    // 1e-9), or none with fewer than degree + 1 points or when the kernel refuses it.
    std::optional<NURBSCurve> createCurve() const;

    // The inverse of the canvas mapping of worldBounds on a canvas of that size, with z = 0.
    Vec3d screenToWorld(CanvasPoint point, CanvasSize size) const;
    // Appends the world point under `point`, when the size has area.
    void addControlPoint(CanvasPoint point, CanvasSize size);
    void handleDragChanged(CanvasPoint location, CanvasSize size);
    void handleDragEnded(CanvasPoint location, CanvasSize size);
    // The size both handlers use: the size of the last redraw once it has a width, else the size
    // the view lays the canvas out at.
    CanvasSize gestureSize(CanvasSize laidOut) const { return canvasSize_.width > 0 ? canvasSize_ : laidOut; }

    // Empties the point list; the degree and the drag state stay.
    void clear() { controlPoints_.clear(); }
    // The picker offers 1 to 9; other values are kept within that range.
    void setDegree(std::int64_t degree);

    // One redraw: stores the size, then the gray axes through the centre (only without points), the
    // control polygon and points, and the curve of 100 samples on top.
    CurveDrawing draw(CanvasSize size);

    const std::vector<Vec3d>& controlPoints() const { return controlPoints_; }
    std::int64_t degree() const { return degree_; }
    const std::optional<std::size_t>& draggedPointIndex() const { return draggedPointIndex_; }
    CanvasSize canvasSize() const { return canvasSize_; }

private:
    std::vector<Vec3d> controlPoints_;
    CanvasSize canvasSize_;
    std::int64_t degree_ = initialDegree;
    std::optional<std::size_t> draggedPointIndex_;
};

}  // namespace zintrel
