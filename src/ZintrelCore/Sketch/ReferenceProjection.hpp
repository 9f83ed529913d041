// Edges of earlier solids projected into a sketch as reference geometry: which edges lie in the
// sketch plane, the segment each becomes, and the matching of a fresh projection against the
// reference elements a sketch already holds, so that elements keep their identity and their place
// in the list (constraints name them by index).
#pragma once

#include <optional>
#include <vector>

#include "ZintrelCore/BRep/BRepSnapshot.hpp"
#include "ZintrelCore/Geometry/AnalyticHints.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Sketch/SketchRecords.hpp"

namespace zintrel::DOdi {

// The tolerance the sketch scene projects with: 100 × 1e-9 as computed in double precision. A hint's
// radius within it of the measured one is kept, and an arc edge whose ends lie within it of each
// other is a closed circle.
inline constexpr double referenceProjectionTolerance = 1.0000000000000001e-7;

// Whether the edge lies in the sketch plane within the tolerance, judged against the unit normal:
// an arc hint by its plane (parallel, facing either way, through a point within the tolerance), a
// line hint by its two ends, a curve without a hint by ten samples from tStart to tEnd.
bool edgeOnPlane(const Edge& edge, const std::optional<CurveElementType>& curveHint, const NURBSCurve& curveGeometry,
                 const SketchPlane& sketchPlane, double tolerance);

// The edge as a segment in sketch coordinates, from the curve's points at tStart and tEnd. With an arc
// hint: a `circle` about the hint's centre when the ends meet (a closed rim), otherwise an `arc`
// between the ends, its radius the hint's when the measured one agrees, its direction flipped when
// the hint's plane faces away from the sketch normal. Otherwise the straight line between the ends,
// also for a curved edge without a hint.
//
// Limit: a segment arc is never more than a half circle, so an arc edge sweeping more than half a
// turn (but not a full one) comes out as the shorter arc between the same ends.
ProfileSegment projectEdgeToSegment(const Edge& edge, const std::optional<CurveElementType>& curveHint,
                                    const NURBSCurve& curveGeometry, const SketchPlane& sketchPlane);

// One unbroken element with a new random id for every edge of the provider that lies in the plane, in
// the provider's edge order. An edge whose curve cannot be looked up, or whose projection has ends that
// are not finite numbers, is left out.
std::vector<ReferenceElement> extractReferenceGeometry(const BRepDataProvider& provider, const SketchPlane& plane,
                                                       const UUID& sourceFeatureId, double tolerance);

// The old elements in their places, each taking the segment of its closest fresh element (judged by
// chord midpoint, direction and length) and keeping its id, or marked broken with its last segment
// when nothing is close or two candidates are nearly as close; then the fresh elements no old one
// took, in order.
std::vector<ReferenceElement> matchReferenceGeometry(const std::vector<ReferenceElement>& oldElements,
                                                     const std::vector<ReferenceElement>& newElements);

}  // namespace zintrel::DOdi
