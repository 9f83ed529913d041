// The faces of an extruded prism, straight or drafted, as trimmed faces for the solid builder: the
// bottom cap in the sketch plane, the top cap at the requested height and one side face swept from
// each profile curve. A pure computation on values; the extrusion entry point (Extrusion.hpp) checks
// the profile first and hands the list to the builder.
#pragma once

#include <optional>
#include <vector>

#include "ZintrelCore/Geometry/AnalyticHints.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Values/Plane.hpp"
#include "ZintrelCore/Modeling/TrimmedFace.hpp"
#include "ZintrelCore/Values/Angle.hpp"

namespace zintrel {

// The faces of the profile extruded along the unit normal n of plane.normal by `height` (negative:
// against n), in this order: the bottom cap, the top cap, then one side face per boundary curve and
// then per hole curve, hole by hole: 2 + (number of curves) faces. The profile is taken as checked:
// closed loops, the boundary counter-clockwise and the holes clockwise seen from n.
//
// Geometry (tolerance: the store's, model units, given to every maker):
// - The scaling centre c is the mean of the boundary curves' control points, a curve's last point
//   left out when it repeats its first (closer than the tolerance).
// - The far profile is every curve scaled about c by s = NURBSSurface::draftedSweepScale(draftAngle,
//   |height|) and moved by n·height: the drafted sweep's own law, so the far curves are exactly the
//   far rows of the side surfaces on either side of the plane.
// - Caps: planar patches in the frame planeBasis(plane.normal) (uAxis × vAxis = n), the bottom about
//   plane.point, the top about plane.point + n·height, each spanning its curves' control points with
//   a margin of 10·tolerance. The bottom's loops are the profile's run backwards (the curves last to
//   first, each reversed), the top's the far curves in order.
// - Side face of a curve B with far curve T: the drafted sweep of B along the straight rail from the
//   origin to n·height, bounded by [B, the line from B's end to T's end, T reversed, the line from T's
//   start to B's start]. On a closed curve the two lines are its seam: seam hints [none, end, none,
//   start].
// Every loop runs opposite to its neighbours along each shared curve, and every face is flagged
// outward: the bottom cap when height < 0, the top cap and the sides when height ≥ 0.
//
// Hints: with a hint list the caps carry the hints of their loops (line hints of the bottom run
// backwards; the top's lines and arcs mapped onto the far profile), and each side face the extruded
// surface hint of its curve with the hints of its four loop curves (the reversed far curve's only
// when it is a line). A curve without an entry in its list is treated as having no hint.
//
// Pcurves are handed over, so the builder fits none: a cap's loops projected into its frame, and a
// side face's loop the boundary of its parameter rectangle, [(u0, v0) → (u1, v0), (u1, v0) → (u1, v1),
// (u1, v1) → (u0, v1), (u0, v1) → (u0, v0)] with u0 … u1 B's parameter range and v0 … v1 the rail's.
//
// Throws ExtrudeError::surfaceCreationFailed("draft angle closes the profile before the requested
// height") when s ≤ 0, ExtrudeError::emptyCurves when the boundary has no control points at all, and
// the curve and surface makers' errors unchanged.
std::vector<TrimmedFace> generateTrimmedFaces(
    const std::vector<NURBSCurve>& boundaryCurves, const std::vector<std::vector<NURBSCurve>>& holeCurves,
    const Plane& plane, double height, Angle draftAngle,
    const std::optional<std::vector<CurveElementType>>& boundaryCurveHints,
    const std::optional<std::vector<std::vector<CurveElementType>>>& holeCurveHints, double tolerance);

}  // namespace zintrel
