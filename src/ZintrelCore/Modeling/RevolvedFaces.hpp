// The faces of a revolved solid: a closed planar profile (a boundary loop and hole loops) turned
// about an axis becomes one side face per profile curve (the surface the curve sweeps) and, unless
// the turn is full, a start cap in the profile plane and an end cap in the turned plane, each with
// its own copies of its boundary curves, ready for the solid builder.
#pragma once

#include <optional>
#include <vector>

#include "ZintrelCore/Geometry/AnalyticHints.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Values/Plane.hpp"
#include "ZintrelCore/Modeling/TrimmedFace.hpp"
#include "ZintrelCore/Values/Angle.hpp"
#include "ZintrelCore/Values/Axis.hpp"

namespace zintrel {

// The trimmed faces bounding the solid swept by turning the profile about the axis by `angle`
// (right-handed about axis.direction, which need not be a unit vector). The boundary winds
// counter-clockwise and every hole clockwise seen from plane.normal; none of this is checked here
// (the revolve entry point checks closure and winding first).
//
// A turn is whole when judgeRevolveTurn says so (the gap its ends would leave at the profile's
// largest radius is below the modelling tolerance): the faces then turn by exactly ±2π, the side
// faces are closed in the turning direction, each bounded by its profile and its turned copy alone
// (seam hints start, end), and there are no caps. A turn judged past a whole one is built as a
// partial turn with coinciding caps (the revolve entry point refuses it first).
//
// `tolerance` is the store's tolerance t (model units), used for every other test:
// - a curve whose points at 0, ¼, ½, ¾ and 1 of its range all lie within t of the axis line sweeps
//   nothing and gets no side face (it still bounds the caps);
// - a curve end within max(1000·t, 1e-10) of the axis is first moved onto it (its foot), for side
//   faces and caps alike, so that surfaces touching the axis meet it exactly there and neighbouring
//   faces share those corners; an end within t of the axis traces no circle.
//
// Order of the list: the side faces of the boundary curves, then those of the hole curves (both in
// input order), then the start cap and the end cap. Partial side loops run along the profile, along
// the circle its end traces (the surface's own boundary circle), back along the turned profile and back along
// the circle of its start (seam hints start, none, end, none; vEnd and vStart on the circles of a closed
// profile curve), leaving out a circle whose point lies on the axis. Side faces carry the revolution of the
// snapped curve, their surface's own profile, as their surface type; the start cap carries the snapped
// boundary and holes reversed, the end cap the turned ones in order; a hole without curves leaves no hole in
// the caps.
//
// Pcurves are handed over, so the builder fits none: a side loop runs around its surface's parameter
// rectangle (u turning from u0 to u1, v along the profile from v0 to v1): the profile (u0, v0) →
// (u0, v1), the end circle (u0, v1) → (u1, v1), the turned profile (u1, v1) → (u1, v0), the start
// circle (u1, v0) → (u0, v0); a cap's loops are projected into its frame.
//
// Orientation: every face is flagged outward-pointing or not from one sign, whether a positive turn
// carries the profile towards plane.normal (σ) times the sign of the angle. Side faces of boundary
// and hole curves alike point out of the solid exactly when that product is negative, the start
// cap's normal (plane.normal) likewise, and the end cap's when it is positive; so the solid comes
// out outward-oriented about either axis direction, for either sign of the angle, with or without
// holes.
//
// Hints (each optional list is used where it holds an entry for the curve; a curve without one gets
// none): a side face gets the revolved surface hint of its curve's hint (seam hint start for a full
// turn); the start cap takes the hints in its loop order, line hints with their ends swapped; the
// end cap takes the hints turned with its curves (line ends, arc centres and planes turned, arc
// angles re-measured in the turned plane's frame, a full circle kept whole).
//
// Throws the errors of the geometry it builds, unchanged: NURBSSurfaceError::RevolutionInvalidAngle
// when |angle| < t or the angle is not a finite number (or beyond the largest revolution built),
// NURBSCurveError from snapping, turning and reversing curves, and what the planar patch
// construction throws.
// How far the profile reaches from the axis (the largest distance of a boundary control point from
// the axis line, which bounds the curves' own) and the modelling tolerance of the part it turns into
// (its size: the larger of that diameter and the profile's own extent).
struct RevolveReach {
    double reach;
    double snap;
};
RevolveReach revolveReach(const std::vector<NURBSCurve>& boundaryCurves, const Axis& axis);

// The turn by `angle` judged by the gap it leaves at the profile's reach (judgeTurn).
TurnJudgement judgeRevolveTurn(const std::vector<NURBSCurve>& boundaryCurves, const Axis& axis, Angle angle);

std::vector<TrimmedFace> generateRevolveTrimmedFaces(
    const std::vector<NURBSCurve>& boundaryCurves, const std::vector<std::vector<NURBSCurve>>& holeCurves,
    const Plane& plane, const Axis& axis, Angle angle,
    const std::optional<std::vector<CurveElementType>>& boundaryCurveHints,
    const std::optional<std::vector<std::vector<CurveElementType>>>& holeCurveHints, double tolerance);

}  // namespace zintrel
