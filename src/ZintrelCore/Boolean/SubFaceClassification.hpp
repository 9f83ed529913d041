// Where each sub-face of one operand lies relative to the other solid: on one of its faces (and
// whether the two face the same way), inside it or outside it. A sample point well inside the
// sub-face is tested against the other solid's faces for coincidence; otherwise a ray from just off
// it along the outward normal is cast and the crossings with the other solid's faces are counted,
// odd meaning inside. Only crossings within a face's trims count, and a point over a face's hole is
// not on that face. A ray that grazes a face it hits (at a sine under 1e-3: tangent to a hole's
// wall, say) tells nothing by its parity, and is cast again from the same point along fixed
// directions tilted off the normal until one crosses every face cleanly. The store is only read. A piece that cannot be classified (no point of it shown
// to lie inside it, a ray that cannot be tested) is an error, never a guess.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Boolean/BooleanTypes.hpp"
#include "ZintrelCore/Boolean/SSITrimming.hpp"
#include "ZintrelCore/Boolean/SubFace.hpp"
#include "ZintrelCore/Geometry/SurfaceClassification.hpp"
#include "ZintrelCore/Values/AABB.hpp"

namespace zintrel {

// Counters and stage timings (milliseconds) of one classification call.
struct ClassifyTimingInfo {
    double collectMs = 0;
    double sampleMs = 0;
    double coincidenceMs = 0;
    double rayMs = 0;
    int64_t subFaceCount = 0;
    int64_t otherSurfaceCount = 0;
    int64_t numericalRays = 0;
    int64_t coinPreFilterCount = 0;
    int64_t coinPreFilterRejectCount = 0;
    int64_t coinPlanePathCount = 0;
    int64_t coinGeneralPathCount = 0;
    double coinInvertAnalyticalMs = 0;
    double coinInvertNewtonMs = 0;
    int64_t coinInvertNewtonCount = 0;
    double coinSurfPointMs = 0;
    double coinTrimMs = 0;
    double coinDerivMs = 0;
    int64_t coinTrimCallCount = 0;
};

// A sample of a sub-face: the point, the unit normal Su × Sv there (zero where degenerate) and the
// parameters it was taken from.
struct FaceSampleResult {
    Vec3d point;
    Vec3d normal;
    Vec2d uv;
};

// The plane of a flat face: its unit normal n, and n · p for its points p.
struct FacePlane {
    Vec3d normal;
    double offset = 0;
};

// A face of the other solid as the classifier uses it.
struct OtherSurface {
    NURBSSurface surface;
    bool isForward = true;
    std::optional<SurfaceGeometry> hint;
    TrimLoops trimLoops;  // outer loop first, then holes
    // The box of the surface's control points, which holds the surface; a point farther than the
    // coincidence distance outside it lies on no part of the surface.
    std::optional<AABB> box;
    // Whether the v range's lower (upper) end collapses to one point, a pole: the trims pass there
    // only as a jump, and a ray through the pole crosses the face at any u.
    bool poleAtLowerV = false;
    bool poleAtUpperV = false;
    // Where set, trimLoops is left empty and the face's loops are read from the store the first time
    // a test needs them: a ray or a sample point meets few of a large solid's faces, and reading
    // every face's loops would cost more than the tests. The store must not change meanwhile.
    std::optional<FaceID> loopsInStore;
    const BRepDocument* store = nullptr;
    mutable std::optional<TrimLoops> loopsRead;
    // closedInU and closedInV once worked out.
    mutable std::optional<bool> closedInUFound;
    mutable std::optional<bool> closedInVFound;
    // plane() once worked out.
    mutable std::optional<std::optional<FacePlane>> planeFound;
    // The canonical surface the hint amounts to, once worked out.
    mutable std::optional<AnalyticSurfaceKind> kindFound;

    // The face's loops, outer first: trimLoops, or those of the face in the store.
    const TrimLoops& loops() const;
    // Whether the surface closes on itself across its u (or v) range ends: a seam there is no edge.
    // Sampled the first time a hit on the face asks, as most faces of a large solid are never hit.
    bool closedInU() const;
    bool closedInV() const;
    // The plane the face lies in, nothing for a face that is not flat; worked out the first time a
    // ray asks.
    const std::optional<FacePlane>& plane() const;
    // How far the point lies from the cylinder, sphere, cone or torus the hint amounts to (the face
    // strays from it by classificationLengthTolerance at most); nothing for other faces.
    std::optional<double> distanceFromCanonical(Vec3d point) const;
};

// One classification per sub-face, in order, against the faces of the other solid found in the
// store (missing faces or surfaces are skipped), with the call's counters and timings. Where those
// faces close a solid, `solidBox` may hold its box: a sub-face whose surface's control box keeps
// farther than the coincidence distance (10·tolerance) from it lies outside, with no sample or ray.
// Against no faces everything lies outside. Throws BooleanError (classificationFailure) for a
// sub-face without a sample point and for a ray that cannot be tested against some face; where
// `nameOf` is given, the message starts with its name for the sub-face's index and ": ".
std::pair<std::vector<FaceClassification>, ClassifyTimingInfo> classifySubFacesWithTiming(
    const std::vector<SubFace>& subFaces, const std::vector<FaceID>& otherFaceIDs,
    const BRepDocument& document, double tolerance, const std::optional<AABB>& solidBox = std::nullopt,
    const std::function<std::string(size_t)>& nameOf = {});

// The faces of the other solid found in the store, as the classifier uses them (missing faces or
// surfaces are skipped), their loops left in the store until a test needs them.
std::vector<OtherSurface> collectOtherSurfaces(const std::vector<FaceID>& otherFaceIDs, const BRepDocument& document);

// Whether the point, a little along the direction from it, lies in the solid of the faces: the
// parity of a ray's crossings, as a sub-face's sample is classified.
bool insideTheOtherSolid(Vec3d point, Vec3d direction, const std::vector<OtherSurface>& others, double tolerance);

// A point of a sub-face that no intersection curve cuts lying on the other side of the other
// solid's boundary than the sub-face's classification says: the face then crosses that boundary
// along a curve the intersection missed. Points of a 4 × 4 grid over the surface's parameters,
// inside the sub-face and clear of its loops as sampling takes them, off the other solid's faces,
// are tested by rays along and against the normal, and count only where both rays agree. Nothing
// where every point agrees, or for a sub-face on the other solid's boundary.
std::optional<Vec3d> pointAcrossTheOtherSolid(const SubFace& subFace, const FaceClassification& classification,
                                              const std::vector<OtherSurface>& others, double tolerance);

// A point well inside the sub-face and outside its holes; nothing when the outer loop has no curves,
// none of its points can be placed in the surface's parameter plane, or no candidate (the loop's
// (u, v) centroid last) can be shown to lie inside the sub-face.
std::optional<FaceSampleResult> getSubFaceSamplePoint(const SubFace& subFace, double tolerance);

// The first other face the point lies on (within 10·tolerance, inside its outer loop and outside its
// holes): onBoundary, sameSense when the outward normals agree. Nothing when it lies on none.
std::optional<FaceClassification> checkSubFaceCoincidence(Vec3d samplePoint, Vec3d sampleNormal, bool normalOutward,
                                                          const std::vector<OtherSurface>& otherSurfaces,
                                                          double tolerance, ClassifyTimingInfo& timing);

// Nonzero winding of the closed polygon about the point, half-open in v; false below 3 vertices.
bool pointInsideUVPolygon(Vec2d point, const std::vector<Vec2d>& polygon);

}  // namespace zintrel
