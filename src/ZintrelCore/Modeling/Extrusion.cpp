// Extrusion entry points: the profile checks in the order a user meets their errors, then the
// prism's faces handed to the solid builder, whose failures come back as ExtrudeError::builderError.
#include "ZintrelCore/Modeling/Extrusion.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>
#include <utility>

#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Modeling/BRepHelpers.hpp"
#include "ZintrelCore/Modeling/ExtrudedFaces.hpp"

namespace zintrel {
namespace {

// "Boundary curve i" or "Curve i of hole h".
std::string curveName(int64_t hole, int64_t index) {
    if (hole < 0) return "Boundary curve " + std::to_string(index);
    return "Curve " + std::to_string(index) + " of hole " + std::to_string(hole);
}

std::string extrudeErrorMessage(const ExtrudeError::Case& value) {
    using E = ExtrudeError;
    return std::visit(
        Overloaded{
            [](const E::HoleNotClosed& e) {
                return "Hole " + std::to_string(e.index) + " does not form a closed loop.";
            },
            [](const E::HoleWrongWinding& e) {
                return "Hole " + std::to_string(e.index) +
                       " has incorrect winding (should be clockwise when viewed from the plane normal).";
            },
            [](const E::BuilderError& e) { return "BRep solid builder error: " + e.error.structuralText(); },
            [](const E::SurfaceCreationFailed& e) { return "Surface creation failed: " + e.reason; },
            [](const E::EmptyCurves&) { return std::string("No curves provided for extrusion."); },
            [](const E::InvalidPlane&) { return std::string("Provided plane is invalid."); },
            [](const E::BoundaryNotClosed&) {
                return std::string("Boundary curves do not form a closed loop.");
            },
            [](const E::CurveShorterThanTolerance& e) {
                std::ostringstream text;
                text << std::setprecision(3) << curveName(e.hole, e.index) << " is " << e.length
                     << " long, shorter than the store tolerance (" << e.tolerance
                     << "): a feature smaller than the modelling tolerance.";
                return text.str();
            },
            [](const E::LoopAtOnePoint& e) {
                std::ostringstream text;
                text << std::setprecision(3)
                     << (e.hole < 0 ? std::string("The boundary") : "Hole " + std::to_string(e.hole))
                     << " lies within " << e.reach << " of one point, within the coincidence distance ("
                     << e.distance << "): a feature smaller than the modelling tolerance.";
                return text.str();
            },
            [](const E::CurveOffPlane& e) {
                std::ostringstream text;
                text << std::setprecision(3) << curveName(e.hole, e.index) << " lies " << e.distance
                     << " off the profile plane, beyond the coincidence distance (" << e.allowed
                     << "): a profile must lie in its plane.";
                return text.str();
            },
            [](const E::BoundaryWrongWinding&) {
                return std::string(
                    "Boundary curves have incorrect winding (should be counter-clockwise when viewed from "
                    "the "
                    "plane normal).");
            },
        },
        value);
}

// The first failing profile check, in the order users meet them: every loop's closure before any
// winding, so an open hole is reported even when the boundary also runs the wrong way.
void checkExtrudeProfile(const std::vector<NURBSCurve>& boundaryCurves,
                         const std::vector<std::vector<NURBSCurve>>& holes, const Plane& plane,
                         double tolerance) {
    using E = ExtrudeError;
    if (boundaryCurves.empty()) throw E(E::EmptyCurves{});
    // A normal or point that is not finite gives no frame to build in.
    if (!plane.isValid() || !isFinite(plane.normal) || !isFinite(plane.point)) throw E(E::InvalidPlane{});
    if (!BRepHelpers::validateClosedLoop(boundaryCurves, BRepHelpers::profileClosureTolerance))
        throw E(E::BoundaryNotClosed{});
    // The loop test fails an empty hole, a gap above the tolerance and a gap that is not a number.
    for (std::size_t h = 0; h < holes.size(); ++h)
        if (!BRepHelpers::validateClosedLoop(holes[h], BRepHelpers::profileClosureTolerance))
            throw E(E::HoleNotClosed{static_cast<int64_t>(h)});
    // A slot narrower than the store tolerance came back as a builder error about an edge of the
    // cap, and a hole 1e-9 across through a plate 0.005 thick as the plate unchanged with a face of
    // the tool left over.
    if (const auto feature = BRepHelpers::featureBelowTolerance(boundaryCurves, holes, tolerance))
        std::visit([](const auto& found) { throw E(found); }, *feature);
    // The caps are made in the plane: a profile 1e-6 off it was refused only by a check of the caps'
    // (u, v) curves that builds without assertions skip, with a logic error naming a pcurve.
    if (const auto off = BRepHelpers::curveOffPlane(boundaryCurves, holes, plane, tolerance)) throw E(*off);
    if (!BRepHelpers::isCounterClockwise(boundaryCurves, plane.normal)) throw E(E::BoundaryWrongWinding{});
    // A hole must wind clockwise seen from the normal, that is counter-clockwise seen from its
    // opposite: like the boundary, a hole of no area or of samples that are not numbers is refused.
    for (std::size_t h = 0; h < holes.size(); ++h)
        if (!BRepHelpers::isCounterClockwise(holes[h], -plane.normal))
            throw E(E::HoleWrongWinding{static_cast<int64_t>(h)});
}

}  // namespace

ExtrudeError::ExtrudeError(Case c) : ZintrelError(extrudeErrorMessage(c)), value_(std::move(c)) {}

ShapeID extrude(BRepDocument& store, const std::vector<NURBSCurve>& boundaryCurves,
                const std::vector<std::vector<NURBSCurve>>& holeCurves, const Plane& plane, double height,
                Angle draftAngle, const std::optional<std::vector<CurveElementType>>& boundaryCurveHints,
                const std::optional<std::vector<std::vector<CurveElementType>>>& holeCurveHints,
                const CancellationToken& cancellation) {
    checkExtrudeProfile(boundaryCurves, holeCurves, plane, store.tolerance());
    cancellation.throwIfCancelled();
    // The whole extrusion either makes its solid or leaves the store as it was.
    BRepDocument::Transaction transaction(store);
    std::vector<TrimmedFace> faces =
        generateTrimmedFaces(boundaryCurves, holeCurves, plane, height, draftAngle, boundaryCurveHints,
                             holeCurveHints, store.tolerance());
    cancellation.throwIfCancelled();
    try {
        // The stage timings are for benchmarks; an extrusion reports only its shape.
        const ShapeID shape = buildSolidWithTiming(store, std::move(faces), store.tolerance()).shape;
        transaction.commit();
        return shape;
    } catch (const SolidBuilderError& error) {
        throw ExtrudeError(ExtrudeError::BuilderError{error});
    }
}

ShapeID extrude(BRepDocument& store, const CompositeNURBSCurve& boundary,
                const std::vector<CompositeNURBSCurve>& holes, const Plane& plane, double height,
                Angle draftAngle, const std::optional<std::vector<CurveElementType>>& boundaryCurveHints,
                const std::optional<std::vector<std::vector<CurveElementType>>>& holeCurveHints,
                const CancellationToken& cancellation) {
    std::vector<std::vector<NURBSCurve>> holeCurves;
    holeCurves.reserve(holes.size());
    for (const CompositeNURBSCurve& hole : holes) holeCurves.push_back(hole.curves());
    return extrude(store, boundary.curves(), holeCurves, plane, height, draftAngle, boundaryCurveHints,
                   holeCurveHints, cancellation);
}

}  // namespace zintrel
