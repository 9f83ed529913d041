// What producers of trimmed faces share about pcurves: the exact projections of planar loops, and the
// cheap check that pcurves known in closed form agree with their curves.
#include "ZintrelCore/Modeling/TrimmedFace.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Projection/PCurveDispatch.hpp"
#include "ZintrelCore/Projection/PCurveFitting.hpp"

namespace zintrel {
namespace {

#ifdef NDEBUG
constexpr bool checksGivenPcurves = false;
#else
constexpr bool checksGivenPcurves = true;
#endif

// A closed-form pcurve misses its curve by rounding only; the builder's fitting accepts its closed
// forms up to this many tolerances, so a given pcurve may not stray further.
constexpr double givenPcurveSlack = 100;
// Start, middle and end.
constexpr int givenPcurveCheckIntervals = 2;
// Far from the origin the doubles themselves lie further apart than the tolerance: rounding there
// moves an evaluated point by a few units in the last place of its coordinates, so the check allows
// this many of them at the curve's size as well (unitless multiple of the machine epsilon).
constexpr double givenPcurveRoundingUlps = 64;

// The largest magnitude of the curve's control point coordinates (model units).
double coordinateSize(const NURBSCurve& curve) {
    double size = 0;
    for (const Vec3d& p : curve.controlPoints())
        size = std::max(size, std::max(std::abs(p.x), std::max(std::abs(p.y), std::abs(p.z))));
    return size;
}

// The projections of one loop, or nothing when a curve has none.
std::optional<std::vector<NURBSCurve2D>> projectedLoop(const std::vector<NURBSCurve>& loop,
                                                       const SurfaceType::Planar& frame) {
    std::vector<NURBSCurve2D> pcurves;
    pcurves.reserve(loop.size());
    for (const NURBSCurve& curve : loop) {
        std::optional<NURBSCurve2D> pcurve = planarPcurve(curve, frame);
        if (!pcurve) return std::nullopt;
        pcurves.push_back(std::move(*pcurve));
    }
    return pcurves;
}

void checkLoop(const std::vector<NURBSCurve>& loop, const std::vector<NURBSCurve2D>& pcurves,
               const NURBSSurface& surface, double tolerance, const std::string& which,
               const std::vector<bool>& reversed = {}) {
    if (pcurves.size() != loop.size()) return;  // not used: the builder fits the loop
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const bool backwards = i < reversed.size() && reversed[i];
        const double deviation = maxPCurveDeviation(
            pcurves[i], backwards ? curveRunBackwards(loop[i]) : loop[i], surface, givenPcurveCheckIntervals);
        const double allowed =
            std::max(givenPcurveSlack * tolerance,
                     givenPcurveRoundingUlps * std::numeric_limits<double>::epsilon() * coordinateSize(loop[i]));
        // Input that is not finite measures no deviation; the builder refuses it with its own error.
        if (std::isfinite(deviation) && deviation > allowed)
            throw std::logic_error("given pcurve " + std::to_string(i) + " of the " + which + " strays " +
                                   formatDouble(deviation) + " from its curve");
    }
}

}  // namespace

void setPlanarPcurves(TrimmedFace& face) {
    const auto* frame = std::get_if<SurfaceType::Planar>(&face.surfaceType.value());
    if (frame == nullptr) return;
    face.outerLoopPcurves = projectedLoop(face.outerLoop, *frame);
    face.holePcurves.emplace();
    face.holePcurves->reserve(face.holes.size());
    for (const std::vector<NURBSCurve>& hole : face.holes)
        face.holePcurves->push_back(projectedLoop(hole, *frame).value_or(std::vector<NURBSCurve2D>{}));
}

NURBSCurve curveRunBackwards(const NURBSCurve& curve) {
    const ClosedRange range = curve.parameterRange();
    const std::span<const Vec3d> curvePoints = curve.controlPoints();
    const std::span<const double> curveWeights = curve.weights();
    std::vector<Vec3d> points(curvePoints.begin(), curvePoints.end());
    std::vector<double> weights(curveWeights.begin(), curveWeights.end());
    std::vector<double> knots;
    for (const double k : curve.knots()) knots.push_back(range.lower + range.upper - k);
    std::ranges::reverse(points);
    std::ranges::reverse(weights);
    std::ranges::reverse(knots);
    return NURBSCurve(curve.degree(), points, weights, knots, curve.tolerance());
}

NURBSCurve curveAsRun(const TrimmedFace& face, std::size_t loop, std::size_t i) {
    const NURBSCurve& curve = loop == 0 ? face.outerLoop[i] : face.holes[loop - 1][i];
    return runsBackwards(face, loop, i) ? curveRunBackwards(curve) : curve;
}

void checkGivenPcurves(const TrimmedFace& face, double tolerance) {
    if constexpr (!checksGivenPcurves) return;
    if (face.outerLoopPcurves)
        checkLoop(face.outerLoop, *face.outerLoopPcurves, face.surface, tolerance, "outer loop",
                  face.outerLoopReversed);
    if (!face.holePcurves) return;
    for (std::size_t h = 0; h < face.holes.size() && h < face.holePcurves->size(); ++h)
        checkLoop(face.holes[h], (*face.holePcurves)[h], face.surface, tolerance, "hole " + std::to_string(h));
}

}  // namespace zintrel
