// Profile loop checks: closure by end-to-start gaps, winding by the area vector of a sampled polygon.
#include "ZintrelCore/Modeling/BRepHelpers.hpp"

#include <algorithm>
#include <cstddef>

namespace zintrel::BRepHelpers {
namespace {

// Samples per curve: the budget shared by the curves, but never fewer than the floor each.
constexpr std::size_t loopSampleBudget = 32;
constexpr std::size_t fewestSamplesPerCurve = 8;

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
    std::vector<Vec3d> samples;
    samples.reserve(perCurve * curves.size());
    for (const NURBSCurve& curve : curves) {
        const ClosedRange range = curve.parameterRange();
        for (std::size_t j = 0; j < perCurve; ++j) {
            samples.push_back(curve.point(range.lower + (range.width() * static_cast<double>(j)) /
                                                            static_cast<double>(perCurve)));
        }
    }
    // Twice the polygon's area vector, summed about its first sample: about the origin the terms
    // are as large as the coordinates squared and cancel to their rounding, which turned a hole
    // 1e-4 across sketched 1e4 from the origin clockwise (each term 1e8, its rounding 1e-8, the
    // area 8e-9).
    Vec3d twiceArea{0, 0, 0};
    const Vec3d first = samples.front();
    for (std::size_t k = 1; k + 1 < samples.size(); ++k) {
        twiceArea += cross(samples[k] - first, samples[k + 1] - first);
    }
    return dot(twiceArea, viewedFrom) > 0;
}

}  // namespace zintrel::BRepHelpers
