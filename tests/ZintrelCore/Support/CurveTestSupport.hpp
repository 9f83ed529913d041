// Test access to the private parts of NURBSCurve: the stored-fields constructor (the decoder's
// path, which is the only way to hold a curve that fails validation), the span search, the two
// evaluation paths and whether a reversal is kept. One definition for every test file that needs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "ZintrelCore/Geometry/NURBSCurve.hpp"

namespace zintrel {

struct NURBSCurveTestAccess {
    static NURBSCurve stored(int64_t degree, std::vector<Vec3d> controlPoints, std::vector<double> weights,
                             std::vector<double> knots, std::vector<Vec4d> homogeneous, ClosedRange range) {
        return NURBSCurve(NURBSCurve::StoredFields{}, degree, std::move(controlPoints), std::move(weights),
                          std::move(knots), 1e-9, std::move(homogeneous), range);
    }
    static int64_t findSpan(const NURBSCurve& curve, double u) { return curve.findSpan(u); }
    static Vec3d arbitraryPerpendicular(Vec3d v) { return NURBSCurve::arbitraryPerpendicular(v); }
    static Vec3d point(const NURBSCurve& curve, double t, bool general) {
        return curve.point(
            t, general ? NURBSCurve::EvaluationPath::general : NURBSCurve::EvaluationPath::fastest);
    }
    static std::vector<Vec3d> derivatives(const NURBSCurve& curve, double t, int64_t count, bool general) {
        std::vector<Vec3d> out(static_cast<size_t>(count) + 1);
        curve.derivatives(
            t, out, general ? NURBSCurve::EvaluationPath::general : NURBSCurve::EvaluationPath::fastest);
        return out;
    }
    // Whether the curve's lists hold a reversal made from them, to be handed out again.
    static bool keepsReversal(const NURBSCurve& curve) {
        return curve.lists_ && curve.lists_.reversed().get() != nullptr;
    }
};

}  // namespace zintrel
