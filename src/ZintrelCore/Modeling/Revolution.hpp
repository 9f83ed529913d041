// Revolution: a closed planar profile turned about an axis into a solid of a B-rep store. The
// profile is checked (closure, then winding, boundary before holes), its faces are generated and the
// solid builder makes the shape. Failures of the checks and of the builder are RevolveErrors with
// localisable English texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"
#include "ZintrelCore/Geometry/AnalyticHints.hpp"
#include "ZintrelCore/Geometry/CompositeNURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Modeling/BRepHelpers.hpp"
#include "ZintrelCore/Values/Angle.hpp"
#include "ZintrelCore/Values/Axis.hpp"
#include "ZintrelCore/Values/Plane.hpp"

namespace zintrel {

// Why a revolve failed. The description is the case's English text looked up in the application's
// table of localised strings (the English text is the key and the fallback), with the hole index or
// the reason put in. Two errors are equal when they are the same case with equal payloads.
class RevolveError : public ZintrelError {
public:
    // "Hole #%d does not form a closed loop." index: the hole's position in the hole list, from 0.
    struct HoleNotClosed {
        int64_t index;
        bool operator==(const HoleNotClosed&) const = default;
    };
    // "Hole #%d has the wrong winding order (expected CW)."
    struct HoleWrongWinding {
        int64_t index;
        bool operator==(const HoleWrongWinding&) const = default;
    };
    // "Failed to create surface during revolve: %@". Raised when the body would sweep through itself
    // (a turn past a full revolution, a profile across the axis); the surface maker's own errors
    // pass through unchanged.
    struct SurfaceCreationFailed {
        std::string reason;
        bool operator==(const SurfaceCreationFailed&) const = default;
    };
    // "Failed to create topology during revolve: %@", the reason "Builder error: " and the solid
    // builder's error as its case with labelled payload.
    struct TopologyCreationFailed {
        std::string reason;
        bool operator==(const TopologyCreationFailed&) const = default;
    };
    // "No curves provided to revolve."
    struct EmptyCurves {
        bool operator==(const EmptyCurves&) const = default;
    };
    // "The provided plane for revolution is invalid."
    struct InvalidPlane {
        bool operator==(const InvalidPlane&) const = default;
    };
    // "The axis of revolution is invalid or has zero length."
    struct InvalidAxis {
        bool operator==(const InvalidAxis&) const = default;
    };
    // "The boundary curves do not form a closed loop."
    struct BoundaryNotClosed {
        bool operator==(const BoundaryNotClosed&) const = default;
    };
    // "Boundary curves have the wrong winding order (expected CCW)."
    struct BoundaryWrongWinding {
        bool operator==(const BoundaryWrongWinding&) const = default;
    };
    // "Curve #%d of %@ is %@ long, shorter than the store tolerance (%@): a feature smaller than the
    // modelling tolerance.", the curve's index, its loop ("the boundary" or "hole #%d"), its length
    // and the tolerance put in: a slot sketched that narrow, which the builder would take for an
    // edge of no length (BRepHelpers.hpp).
    using CurveShorterThanTolerance = BRepHelpers::CurveShorterThanTolerance;
    // "All of %@ lies within %@ of one point, within the coincidence distance (%@): a feature
    // smaller than the modelling tolerance.", the loop, its reach and the distance put in: a pin or
    // hole sketched narrower than the distance within which the booleans take points for one.
    using LoopAtOnePoint = BRepHelpers::LoopAtOnePoint;
    // "Curve #%d of %@ lies %@ off the profile plane, beyond the coincidence distance (%@): a profile
    // must lie in its plane.", the curve's index, its loop, its farthest control point's distance
    // from the plane and the distance put in: the caps are made in the plane, and would not meet the
    // sides turned from the curves (BRepHelpers.hpp).
    using CurveOffPlane = BRepHelpers::CurveOffPlane;
    using Case = std::variant<HoleNotClosed, HoleWrongWinding, SurfaceCreationFailed, TopologyCreationFailed,
                              EmptyCurves, InvalidPlane, InvalidAxis, BoundaryNotClosed, BoundaryWrongWinding,
                              CurveShorterThanTolerance, LoopAtOnePoint, CurveOffPlane>;

    explicit RevolveError(Case c);
    const Case& value() const { return value_; }
    bool operator==(const RevolveError& other) const { return value_ == other.value_; }

private:
    Case value_;
};

// Turns the profile about the axis by `angle` (right-handed about axis.direction; a full turn when
// within the store tolerance of ±2π) and builds the solid into the store; returns its shape.
//
// The boundary must wind counter-clockwise and every hole clockwise seen from plane.normal. Checks,
// in this order, the first failure ending the call with the store unchanged:
//  1. emptyCurves: no boundary curves;
//  2. invalidPlane: a normal not longer than 1e-9, or a normal or point that is not finite;
//  3. invalidAxis: a direction not longer than the store tolerance, or a direction or origin that is
//     not finite;
//  4. boundaryNotClosed: a gap above 1e-9 from a boundary curve's end to the next one's start (the
//     last to the first included; a gap that is not a number fails);
//  5. holeNotClosed(h): the first hole without curves or with such a gap; every hole's closure is
//     tested before any winding;
//  6. curveShorterThanTolerance, then loopAtOnePoint: a feature of the profile smaller than the
//     modelling tolerance, as the extrusion refuses it (BRepHelpers::featureBelowTolerance);
//  7. curveOffPlane: the first curve, boundary then holes, with a control point beyond the
//     coincidence distance of the plane, as the extrusion refuses it (BRepHelpers::curveOffPlane);
//  8. boundaryWrongWinding: the boundary not counter-clockwise seen from plane.normal;
//  9. holeWrongWinding(h): the first hole not clockwise seen from plane.normal (a hole of no area,
//     or whose samples are not numbers, included);
// 10. surfaceCreationFailed: a finite angle beyond a full turn (past 2π + the store tolerance), or a
//     boundary reaching to both sides of the axis beyond the snapping distance, either of which
//     would sweep the profile through the body it makes.
// Then the faces come from generateRevolveTrimmedFaces (its errors pass through unchanged, for
// example NURBSSurfaceError::RevolutionInvalidAngle for |angle| below the store tolerance or an angle
// that is not finite) and the solid from buildSolidWithTiming at the store tolerance, its timings
// dropped. A SolidBuilderError becomes topologyCreationFailed; other errors of the build pass
// unchanged. The revolution is one transaction of the store: after any failure the store holds
// exactly what it held before the call. The token is looked at once the profile is checked and again
// before the solid is built: a cancelled one throws CancellationError, the store as it was.
//
// The closure tests use 1e-9 whatever the store tolerance; the axis test, the feature check, the face
// generation and the builder use the store's.
ShapeID revolve(
    BRepDocument& store, const std::vector<NURBSCurve>& boundaryCurves,
    const std::vector<std::vector<NURBSCurve>>& holeCurves, const Plane& plane, const Axis& axis, Angle angle,
    const std::optional<std::vector<CurveElementType>>& boundaryCurveHints = std::nullopt,
    const std::optional<std::vector<std::vector<CurveElementType>>>& holeCurveHints = std::nullopt,
    const CancellationToken& cancellation = CancellationToken());

// The same over composite curves: exactly the steps above on the member curves of the boundary and
// of each hole.
ShapeID revolve(
    BRepDocument& store, const CompositeNURBSCurve& boundary, const std::vector<CompositeNURBSCurve>& holes,
    const Plane& plane, const Axis& axis, Angle angle,
    const std::optional<std::vector<CurveElementType>>& boundaryCurveHints = std::nullopt,
    const std::optional<std::vector<std::vector<CurveElementType>>>& holeCurveHints = std::nullopt,
    const CancellationToken& cancellation = CancellationToken());

}  // namespace zintrel
