// Extrusion: a closed planar profile (an outer loop of curves with optional hole loops) pushed along
// its plane's normal, optionally with drafted walls, into a solid of a B-rep store. The profile is
// checked for closure and winding, its prism's faces are generated (ExtrudedFaces.hpp) and the solid
// builder turns them into one closed shape. Part evaluation builds every extrude feature this way,
// so ExtrudeError is what a user sees when one fails.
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
#include "ZintrelCore/Modeling/SolidBuilder.hpp"
#include "ZintrelCore/Values/Angle.hpp"
#include "ZintrelCore/Values/Plane.hpp"

namespace zintrel {

// Why an extrusion failed. `index` is the hole's position in the hole list, from 0.
class ExtrudeError : public ZintrelError {
public:
    // "Hole i does not form a closed loop."
    struct HoleNotClosed {
        int64_t index;
        bool operator==(const HoleNotClosed&) const = default;
    };
    // "Hole i has incorrect winding (should be clockwise when viewed from the plane normal)."
    struct HoleWrongWinding {
        int64_t index;
        bool operator==(const HoleWrongWinding&) const = default;
    };
    // "BRep solid builder error: " and the builder error's structural text
    // (SolidBuilderError::structuralText). Compares as SolidBuilderError does: integer payloads only.
    struct BuilderError {
        SolidBuilderError error;
        bool operator==(const BuilderError&) const = default;
    };
    // "Surface creation failed: " and the reason. Raised when a draft closes the profile before the
    // requested height.
    struct SurfaceCreationFailed {
        std::string reason;
        bool operator==(const SurfaceCreationFailed&) const = default;
    };
    // "No curves provided for extrusion."
    struct EmptyCurves {
        bool operator==(const EmptyCurves&) const = default;
    };
    // "Provided plane is invalid."
    struct InvalidPlane {
        bool operator==(const InvalidPlane&) const = default;
    };
    // "Boundary curves do not form a closed loop."
    struct BoundaryNotClosed {
        bool operator==(const BoundaryNotClosed&) const = default;
    };
    // "Boundary curves have incorrect winding (should be counter-clockwise when viewed from the
    // plane normal)."
    struct BoundaryWrongWinding {
        bool operator==(const BoundaryWrongWinding&) const = default;
    };
    // "Boundary curve i is l long, shorter than the store tolerance (t): a feature smaller than the
    // modelling tolerance." or, for a hole's curve, "Curve i of hole h is …" (`hole` −1 for the
    // boundary): a slot or hole sketched narrower than the store tolerance, whose curve the builder
    // would take for an edge of zero length (BRepHelpers.hpp).
    using CurveShorterThanTolerance = BRepHelpers::CurveShorterThanTolerance;
    // "The boundary lies within d of one point, within the coincidence distance (c): a feature
    // smaller than the modelling tolerance." or, for a hole, "Hole h lies …" (`hole` −1 for the
    // boundary): a pin or hole sketched narrower than the distance within which the booleans take
    // points for one, whose every curve is longer than the store tolerance. A boolean took the hole's
    // circle for a point and its wall for a face that meets nothing.
    using LoopAtOnePoint = BRepHelpers::LoopAtOnePoint;
    // "Boundary curve i lies d off the profile plane, beyond the coincidence distance (c): a profile
    // must lie in its plane." or, for a hole's curve, "Curve i of hole h lies …" (`hole` −1 for the
    // boundary), d its farthest control point's distance from the plane: the caps are made in the
    // plane, and would not meet the walls pushed from the curves (BRepHelpers.hpp).
    using CurveOffPlane = BRepHelpers::CurveOffPlane;
    using Case = std::variant<HoleNotClosed, HoleWrongWinding, BuilderError, SurfaceCreationFailed,
                              EmptyCurves, InvalidPlane, BoundaryNotClosed, BoundaryWrongWinding,
                              CurveShorterThanTolerance, LoopAtOnePoint, CurveOffPlane>;

    // The description is the English text quoted with each case.
    explicit ExtrudeError(Case c);
    const Case& value() const { return value_; }
    bool operator==(const ExtrudeError& other) const { return value_ == other.value_; }

private:
    Case value_;
};

// Extrudes the profile in the plane by `height` (model units along the unit normal; negative heights
// go against it) and returns the new solid's shape. `boundaryCurves` is the outer loop, curve after
// curve, counter-clockwise seen from the tip of plane.normal; each hole loop runs clockwise. A
// non-zero draft leans the walls: each cross-section at distance d from the plane is the profile
// scaled by 1 + d·tan(draftAngle) about the centroid of the profile's control points (a positive
// draft widens the far end, whichever way the extrusion goes). The optional hint lists give the line
// or arc each curve was made as, index for index (a curve without an entry gets none); they are
// stored with the edges and faces made from the curve.
//
// Checks, in this order, each failing with its case before anything is built: no boundary curves
// (emptyCurves); a normal of length ≤ 1e-9, or a normal or point that is not finite (invalidPlane);
// a gap above 1e-9 between consecutive boundary curves, the last to the first included
// (boundaryNotClosed); the first hole without curves or with such a gap (holeNotClosed); the first
// curve of the boundary, then of the holes in turn, shorter than the store tolerance as the solid
// builder measures an edge (curveShorterThanTolerance); a loop within the coincidence distance of
// one point (loopAtOnePoint); the first curve, boundary then holes, with a control point beyond the
// coincidence distance of the plane (curveOffPlane); a boundary
// that is not counter-clockwise seen from the normal (boundaryWrongWinding); the first hole that is
// not clockwise (holeWrongWinding). A gap that is not a number counts as open, and a loop of no area
// or whose samples are not numbers winds neither way. Then: surfaceCreationFailed when the
// draft shrinks the profile to nothing at or before the requested height; NURBSCurveError and
// NURBSSurfaceError of the geometry makers unwrapped; builderError for the solid builder's failures
// (a height of 0, for one, leaves zero-length walls: degenerateEdge); DocumentError unwrapped.
// The extrusion is one transaction of the store: after any failure the store holds exactly what it
// held before the call. The token is looked at once the profile is checked and again before the
// solid is built: a cancelled one throws CancellationError, the store as it was.
ShapeID extrude(BRepDocument& store, const std::vector<NURBSCurve>& boundaryCurves,
                const std::vector<std::vector<NURBSCurve>>& holeCurves, const Plane& plane, double height,
                Angle draftAngle, const std::optional<std::vector<CurveElementType>>& boundaryCurveHints = {},
                const std::optional<std::vector<std::vector<CurveElementType>>>& holeCurveHints = {},
                const CancellationToken& cancellation = CancellationToken());

// The same with each loop given as a chain: exactly the extrusion of the chains' member curves.
ShapeID extrude(BRepDocument& store, const CompositeNURBSCurve& boundary,
                const std::vector<CompositeNURBSCurve>& holes, const Plane& plane, double height,
                Angle draftAngle, const std::optional<std::vector<CurveElementType>>& boundaryCurveHints = {},
                const std::optional<std::vector<std::vector<CurveElementType>>>& holeCurveHints = {},
                const CancellationToken& cancellation = CancellationToken());

}  // namespace zintrel
