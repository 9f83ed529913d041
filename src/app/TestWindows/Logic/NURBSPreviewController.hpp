// What the read-only NURBS curve preview draws, without Qt: a given curve fitted to its canvas,
// with its control polygon and numbered control points and the curve points of its knots when
// asked. The fit frames the control points and the curve samples with a margin of a tenth of their
// larger extent on every side. Main thread only (the widget is NURBSPreviewView).
#pragma once

#include <cstdint>

#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "app/TestWindows/Logic/CurveCanvas.hpp"

namespace zintrel {

class NURBSPreviewController {
public:
    NURBSPreviewController(NURBSCurve curve, std::int64_t pointCount, bool showControlPoints, bool showKnots);

    // The control points and `pointCount` curve samples, x and y only: their extremes widened by
    // p = max(extent x, extent y) · 0.1 on every side. No points give x −1, y −1, 2 × 2; points
    // that all coincide (within the curve's tolerance) give the 2 × 2 square centred on them (its
    // scale would be unbounded); a
    // coordinate that is not a number is passed over, and an infinite one gives x −1, y −1, 2 × 2.
    WorldRect calculateBounds() const;

    // The curve's polyline (blue), then, when asked, the control polygon and points, then, when
    // asked, a green marker at the curve point of every knot inside the parameter range (repeated
    // knots give repeated markers).
    CurveDrawing draw(CanvasSize size) const;

    const NURBSCurve& curve() const { return curve_; }
    std::int64_t pointCount() const { return pointCount_; }
    bool showControlPoints() const { return showControlPoints_; }
    bool showKnots() const { return showKnots_; }

private:
    NURBSCurve curve_;
    std::int64_t pointCount_;
    bool showControlPoints_;
    bool showKnots_;
};

}  // namespace zintrel
