/*
 * Lets a user build a B-spline by placing and dragging control points. Pointer positions are
 * converted to world coordinates before they are stored, and each redraw maps them back and
 * rebuilds the curve from the current points and degree. Nothing derived from the points is
 * cached, so an edit needs no invalidation, just another redraw.
 */
#include "app/TestWindows/Logic/NURBSMakerController.hpp"

#include <algorithm>
#include <cmath>

namespace zintrel {

namespace {

constexpr double drawnCurveTolerance = 1e-9;

}  // namespace

std::vector<double> NURBSMakerController::generateUniformClampedKnots(std::int64_t controlPointCount,
                                                                      std::int64_t degree) {
    // The clamp to 0 matters for a degree below -1, where the conversion to size_t would otherwise
    // give a huge count.
    std::vector<double> knots(static_cast<std::size_t>(std::max<std::int64_t>(degree + 1, 0)), 0.0);
    if (controlPointCount > degree + 1) {
        // For 6 points and degree 3, m is 3 and the interior knots are 1/3 and 2/3, so the total
        // is 4 + 2 + 4 = 10 = 6 + 3 + 1.
        const std::int64_t m = controlPointCount - degree;
        for (std::int64_t k = 1; k < m; ++k) knots.push_back(static_cast<double>(k) / static_cast<double>(m));
    }
    knots.insert(knots.end(), static_cast<std::size_t>(std::max<std::int64_t>(degree + 1, 0)), 1.0);
    return knots;
}

std::optional<NURBSCurve> NURBSMakerController::createCurve() const {
    const auto n = static_cast<std::int64_t>(controlPoints_.size());
    // At the initial degree 3, three points still draw their polygon and marks, but the curve
    // appears with the fourth.
    if (n < degree_ + 1) return std::nullopt;
    try {
        return NURBSCurve(degree_, controlPoints_, std::vector<double>(controlPoints_.size(), 1.0),
                          generateUniformClampedKnots(n, degree_), drawnCurveTolerance);
    } catch (const NURBSCurveError&) {
        return std::nullopt;
    }
}

Vec3d NURBSMakerController::screenToWorld(CanvasPoint point, CanvasSize size) const {
    return CanvasMapping(size, worldBounds).toWorld(point);
}

void NURBSMakerController::addControlPoint(CanvasPoint point, CanvasSize size) {
    // Without area the mapping's scale is zero or negative, and converting back to world
    // coordinates divides by it.
    if (!size.hasArea()) return;
    controlPoints_.push_back(screenToWorld(point, size));
}

void NURBSMakerController::handleDragChanged(CanvasPoint location, CanvasSize size) {
    if (!size.hasArea()) return;
    // The search runs only while no point is held, so a dragged point passing over others does not
    // swap with them.
    if (!draggedPointIndex_) {
        const CanvasMapping mapping(size, worldBounds);
        for (std::size_t i = 0; i < controlPoints_.size(); ++i) {
            const CanvasPoint at = mapping.toCanvas(controlPoints_[i]);
            // Measured on the canvas, not in world units, so the pick radius looks the same at
            // every canvas size. The first match wins even if a later point is nearer.
            if (std::hypot(at.x - location.x, at.y - location.y) <= controlPointHitRadius) {
                draggedPointIndex_ = i;
                break;
            }
        }
    }
    if (draggedPointIndex_) controlPoints_[*draggedPointIndex_] = screenToWorld(location, size);
}

void NURBSMakerController::handleDragEnded(CanvasPoint location, CanvasSize size) {
    if (!size.hasArea()) return;
    if (!draggedPointIndex_) {
        addControlPoint(location, size);
        return;
    }
    controlPoints_[*draggedPointIndex_] = screenToWorld(location, size);
    draggedPointIndex_.reset();
}

void NURBSMakerController::setDegree(std::int64_t degree) {
    // Raising the degree keeps the points; if they become too few, the curve is absent until more
    // are added.
    degree_ = std::max(std::min(degree, maximumDegree), minimumDegree);
}

CurveDrawing NURBSMakerController::draw(CanvasSize size) {
    // Kept for gestureSize, so that pointer positions are read with the same mapping the last
    // drawing used.
    canvasSize_ = size;
    const CanvasMapping mapping(size, worldBounds);
    CurveDrawing drawing;
    if (controlPoints_.empty()) {
        drawing.emplace_back(
            CurveStroke{CurveStroke::Style::axis, {{0, size.height / 2}, {size.width, size.height / 2}}});
        drawing.emplace_back(
            CurveStroke{CurveStroke::Style::axis, {{size.width / 2, 0}, {size.width / 2, size.height}}});
    }
    appendControlPoints(drawing, controlPoints_, mapping);
    if (const std::optional<NURBSCurve> curve = createCurve())
        appendCurve(drawing, *curve, curveSampleCount, mapping);
    return drawing;
}

}  // namespace zintrel
