// Sketch profiles as 3D NURBS curves on the sketch plane, and the analytic hint of each curve (the
// line or circular arc it is). The solid builders take boundary loops counterclockwise and hole
// loops clockwise about the plane normal; every hint describes its own curve as that curve runs, so
// a loop that had to be reversed has its hints reversed with it. Pure functions, tolerance 1e-9.
#pragma once

#include <optional>
#include <vector>

#include "ZintrelCore/Geometry/AnalyticHints.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Sketch/Profile.hpp"
#include "ZintrelCore/Sketch/Sketch.hpp"

namespace zintrel::DOdi {

inline constexpr double profileCurveTolerance = 1e-9;

// The curve from the segment's start to its end (a circle is one closed curve, counterclockwise
// about the plane normal), drawn through the plane's axes made square (the x axis less its part along
// the normal), so that the curve lies in the plane however its axes were written. Throws ArcError (coincident ends, a radius below half the chord beyond
// 1e-9, too small a sweep) or NURBSCurveError; nothing is repaired here.
NURBSCurve toNURBSCurve(const ProfileSegment& segment, const SketchPlane& plane);
// The segment's hint as the segment runs: a line from start to end, an arc with the segment's own
// direction (a circle: 0 to 2π counterclockwise). Never fails.
CurveElementType toCurveHint(const ProfileSegment& segment, const SketchPlane& plane);

// The segments in order; the first error ends the call unchanged.
std::vector<NURBSCurve> toNURBSCurves(const Profile& profile, const SketchPlane& plane);
std::vector<CurveElementType> toCurveHints(const Profile& profile, const SketchPlane& plane);

// The same hint for the curve run backwards: a line's ends exchanged; an arc's angles exchanged
// and its direction flipped (a full circle becomes 0 to 2π clockwise).
CurveElementType reversedHint(const CurveElementType& hint);

struct CurveLoops {
    std::vector<std::vector<NURBSCurve>> boundaries;
    std::vector<std::vector<NURBSCurve>> holes;
};

// One oriented loop per profile, in input order: each profile is radius-repaired (a copy), validated
// (EvaluationError::invalidSketch with invalidBoundary, or invalidHole and the hole's position),
// converted, and reversed where a boundary is not counterclockwise or a hole is. The first failure
// ends the call; conversion errors pass unchanged.
CurveLoops toNURBSCurves(const Sketch& sketch, const std::vector<Profile>& boundaryProfiles,
                         const std::vector<Profile>& holeProfiles);

// The hints of a boundary's oriented loop, made from the radius-repaired profile: reversed with the
// loop when the loop was reversed. A profile that does not convert keeps its segment order. Always
// present.
std::optional<std::vector<CurveElementType>> boundaryCurveHints(const Sketch& sketch, const Profile& profile);
std::vector<std::optional<std::vector<CurveElementType>>> boundaryCurveHints(const Sketch& sketch,
                                                                              const std::vector<Profile>& profiles);
// The hints of each hole's oriented (clockwise) loop, in the same way.
std::vector<std::vector<CurveElementType>> holeCurveHints(const Sketch& sketch, const std::vector<Profile>& profiles);

}  // namespace zintrel::DOdi
