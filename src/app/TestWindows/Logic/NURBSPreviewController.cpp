/*
 * Draws a fixed curve scaled to fit the canvas. Each draw first measures the curve's control
 * points and samples to get a world rectangle, builds the mapping from it, then appends the curve,
 * the control points and the knot marks in that order, so marks lie over the line. The bounds must
 * always have a positive side, because the mapping divides by the larger one.
 */
#include "app/TestWindows/Logic/NURBSPreviewController.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace zintrel {

namespace {

constexpr WorldRect emptyBounds{-1, -1, 2, 2};
constexpr double marginFraction = 0.1;
constexpr double coincidentFraction = 1e-12;

}  // namespace

NURBSPreviewController::NURBSPreviewController(NURBSCurve curve, std::int64_t pointCount,
                                               bool showControlPoints, bool showKnots)
    : curve_(std::move(curve)),
      pointCount_(pointCount),
      showControlPoints_(showControlPoints),
      showKnots_(showKnots) {}

WorldRect NURBSPreviewController::calculateBounds() const {
    // Control points go in first because the coincident case below relies on points.front() being
    // one. Samples are measured as well, so the rectangle covers both.
    std::vector<Vec3d> points = copiedList(curve_.controlPoints());
    const std::vector<Vec3d> samples = curve_.evenlySpacedPoints(pointCount_);
    points.insert(points.end(), samples.begin(), samples.end());
    if (points.empty()) return emptyBounds;
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    for (const Vec3d& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const double extentX = maxX - minX, extentY = maxY - minY;
    // A NaN coordinate loses every min and max comparison and is skipped. If all are NaN, the
    // extent stays at minus infinity and ends here, as does any infinite coordinate.
    if (!std::isfinite(extentX) || !std::isfinite(extentY)) return emptyBounds;
    // Samples of a curve whose control points coincide scatter by rounding alone; spread within the
    // curve's own tolerance (or a few units in the last place of the coordinates) is one point.
    const double magnitude = std::max({1.0, std::abs(minX), std::abs(maxX), std::abs(minY), std::abs(maxY)});
    const double tolerance = std::isfinite(curve_.tolerance()) ? curve_.tolerance() : 0.0;
    // With tolerance 1e-9 and coordinates up to 5, the limit is 1e-9; at 10000 the rounding share,
    // 1e-8, takes over.
    if (std::max(extentX, extentY) <= std::max(tolerance, magnitude * coincidentFraction)) {
        // Centred on the first point (a control point) rather than on the scattered extremes.
        const Vec3d& first = points.front();
        const bool firstIsFinite = std::isfinite(first.x) && std::isfinite(first.y);
        // A point at (3, 4) gives the rectangle from (2, 3) to (4, 5), which puts it mid-canvas.
        return {(firstIsFinite ? first.x : minX) - 1, (firstIsFinite ? first.y : minY) - 1, 2, 2};
    }
    // The larger extent sets the margin on both axes, so a flat curve gets some height: x from 0
    // to 10 at y = 0 gives p = 1 and a 12 × 2 rectangle.
    const double p = std::max(extentX, extentY) * marginFraction;
    return {minX - p, minY - p, extentX + 2 * p, extentY + 2 * p};
}

CurveDrawing NURBSPreviewController::draw(CanvasSize size) const {
    const CanvasMapping mapping(size, calculateBounds());
    CurveDrawing drawing;
    appendCurve(drawing, curve_, pointCount_, mapping);
    if (showControlPoints_) appendControlPoints(drawing, curve_.controlPoints(), mapping);
    if (showKnots_) {
        const ClosedRange range = curve_.parameterRange();
        for (const double knot : curve_.knots()) {
            // Knots outside the parameter range are skipped, as the curve is evaluated only within
            // it. A repeated knot adds one mark per repetition, all at the same place.
            if (range.contains(knot)) drawing.emplace_back(KnotMark{mapping.toCanvas(curve_.point(knot))});
        }
    }
    return drawing;
}

}  // namespace zintrel
