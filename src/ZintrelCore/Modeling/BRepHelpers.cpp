// Profile loop checks: closure by end-to-start gaps, winding by the area vector of a sampled polygon,
// features below the modelling tolerance by curve lengths and the coincidence of points, a profile
// in its plane by its control points' feet.
#include "ZintrelCore/Modeling/BRepHelpers.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Modeling/SolidBuilder.hpp"

namespace zintrel::BRepHelpers {
namespace {

// Samples per curve: the budget shared by the curves, but never fewer than the floor each.
constexpr std::size_t loopSampleBudget = 32;
constexpr std::size_t fewestSamplesPerCurve = 8;

std::optional<CurveShorterThanTolerance> curveShorterThanTolerance(const std::vector<NURBSCurve>& loop,
                                                                   int64_t hole, double tolerance) {
    for (std::size_t i = 0; i < loop.size(); ++i)
        if (isDegenerateEdge(loop[i], tolerance))
            return CurveShorterThanTolerance{hole, static_cast<int64_t>(i), edgeLength(loop[i]), tolerance};
    return std::nullopt;
}

std::optional<LoopAtOnePoint> loopAtOnePoint(const std::vector<NURBSCurve>& loop, int64_t hole,
                                             double tolerance) {
    if (loop.empty()) return std::nullopt;
    const Vec3d start = loop.front().startPoint();
    double reach = 0;
    for (const NURBSCurve& curve : loop) {
        for (const Vec3d& p : curve.controlPoints()) {
            if (!samePoint(p, start, tolerance)) return std::nullopt;
            reach = std::max(reach, length(p - start));
        }
    }
    return LoopAtOnePoint{hole, reach, coincidenceDistance(tolerance)};
}

std::optional<CurveOffPlane> loopOffPlane(const std::vector<NURBSCurve>& loop, int64_t hole,
                                          const Plane& plane, double tolerance) {
    const Vec3d n = normalize(plane.normal);
    for (std::size_t i = 0; i < loop.size(); ++i) {
        bool off = false;
        double distance = 0;
        for (const Vec3d& p : loop[i].controlPoints()) {
            const double height = dot(p - plane.point, n);
            if (!std::isfinite(height)) continue;
            off = off || !samePoint(p, p - n * height, tolerance);
            distance = std::max(distance, std::abs(height));
        }
        if (off)
            return CurveOffPlane{hole, static_cast<int64_t>(i), distance, coincidenceDistance(tolerance)};
    }
    return std::nullopt;
}

}  // namespace

bool validateClosedLoop(const std::vector<NURBSCurve>& curves, double tolerance) {
    if (curves.empty()) return false;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const NURBSCurve& next = curves[(i + 1) % curves.size()];
        const double gap = length(next.point(next.parameterRange().lower) -
                                  curves[i].point(curves[i].parameterRange().upper));
        // Written so that a gap (or a tolerance) that is not a number fails.
        if (!(gap <= tolerance)) return false;
    }
    return true;
}

bool isCounterClockwise(const std::vector<NURBSCurve>& curves, Vec3d viewedFrom) {
    if (curves.empty()) return false;
    const std::size_t perCurve = std::max(fewestSamplesPerCurve, loopSampleBudget / curves.size());
    // Twice the polygon's area vector, summed about its first sample: about the origin the terms
    // are as large as the coordinates squared and cancel to their rounding, which turned a hole
    // 1e-4 across sketched 1e4 from the origin clockwise (each term 1e8, its rounding 1e-8, the
    // area 8e-9). The samples are taken as the sum goes, never kept: a list of them took 0.8 MB of
    // fresh pages in a 4096-gon's first build.
    Vec3d twiceArea{0, 0, 0};
    std::optional<Vec3d> first;
    std::optional<Vec3d> previous;
    for (const NURBSCurve& curve : curves) {
        const ClosedRange range = curve.parameterRange();
        for (std::size_t j = 0; j < perCurve; ++j) {
            const Vec3d sample = curve.point(range.lower + (range.width() * static_cast<double>(j)) /
                                                               static_cast<double>(perCurve));
            if (!first) {
                first = sample;
                continue;
            }
            if (previous) twiceArea += cross(*previous - *first, sample - *first);
            previous = sample;
        }
    }
    return dot(twiceArea, viewedFrom) > 0;
}

std::optional<FeatureBelowTolerance> featureBelowTolerance(const std::vector<NURBSCurve>& boundary,
                                                           const std::vector<std::vector<NURBSCurve>>& holes,
                                                           double tolerance) {
    if (const auto curve = curveShorterThanTolerance(boundary, -1, tolerance)) return *curve;
    for (std::size_t h = 0; h < holes.size(); ++h)
        if (const auto curve = curveShorterThanTolerance(holes[h], static_cast<int64_t>(h), tolerance))
            return *curve;
    if (const auto loop = loopAtOnePoint(boundary, -1, tolerance)) return *loop;
    for (std::size_t h = 0; h < holes.size(); ++h)
        if (const auto loop = loopAtOnePoint(holes[h], static_cast<int64_t>(h), tolerance)) return *loop;
    return std::nullopt;
}

std::optional<CurveOffPlane> curveOffPlane(const std::vector<NURBSCurve>& boundary,
                                           const std::vector<std::vector<NURBSCurve>>& holes,
                                           const Plane& plane, double tolerance) {
    if (const auto curve = loopOffPlane(boundary, -1, plane, tolerance)) return curve;
    for (std::size_t h = 0; h < holes.size(); ++h)
        if (const auto curve = loopOffPlane(holes[h], static_cast<int64_t>(h), plane, tolerance))
            return curve;
    return std::nullopt;
}

}  // namespace zintrel::BRepHelpers
