// Picking the faces of a part: the face a ray meets first (analytic or numerical ray–surface
// intersection, each hit tested against the face's trimming loops in parameter space), the sketch
// plane of a planar face, a world ray carried into an assembly entry's frame, and the map from an
// evaluated part's faces back to the extrude or revolve feature that made each of them. Pure
// functions of their arguments; none of them throws: a record the provider cannot find only leaves
// its face out.
#pragma once

#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "ZintrelCore/BRep/BRepSnapshot.hpp"
#include "ZintrelCore/Document/Mates.hpp"
#include "ZintrelCore/Document/Part.hpp"
#include "ZintrelCore/Values/EntryTransform.hpp"

namespace zintrel::HitTesting {

struct Ray {
    Vec3d origin;
    Vec3d direction;  // unit, or zero when given without length

    // The direction is divided by its length; one of no length is stored as the zero vector.
    Ray(Vec3d rayOrigin, Vec3d rayDirection);

    Vec3d point(double t) const { return origin + direction * t; }
    // The ray in the entry's own frame: the entry's rotation (a unit quaternion; its conjugate
    // serves as the inverse) undone about its position. The map is rigid, so distances along the
    // ray stay world distances.
    Ray inverseTransformed(const DOdi::EntryTransform& transform) const;

    bool operator==(const Ray&) const = default;
};

struct HitResult {
    UUID faceId;
    double distance;  // the ray parameter of the hit: its distance from the origin for a unit direction

    bool operator==(const HitResult&) const = default;
};

// The face the ray meets first at t > 0, or nothing. Every face is intersected (no bounding-box
// rejection); of two hits at the same distance the face met first in the provider's order stays.
// A hit on a face's boundary, or within a ten-millionth of its loops' extent in parameter space of
// it, belongs to the face: where a closed surface's parametrisation starts (a seam, a torus's
// equator, a pole, an apex) a hit lands exactly there.
// A face whose surface, face record, outer loop or one of its coedges or pcurves is missing is never
// hit; a hole loop that cannot be read is ignored.
std::optional<HitResult> hitTest(const BRepDataProvider& document, const Ray& ray);

// The plane of a face whose surface classifies as a plane: the hint's origin, its normal turned
// with a backward face, its u axis as unit x axis. Nothing for a face that is missing, curved or
// has no hint.
std::optional<DOdi::SketchPlane> sketchPlaneForFace(const FaceID& face, const BRepDataProvider& document);
std::optional<DOdi::SketchPlane> sketchPlaneForFace(const UUID& face, const BRepDataProvider& document);

// Non-zero winding: inside when the polygon winds about the point, whichever way it runs. A polygon
// of fewer than 3 points holds nothing.
bool pointInPolygon(Vec2d point, std::span<const Vec2d> boundary);
// Inside the boundary and outside every hole of 3 points or more.
bool pointInPolygonWithHoles(Vec2d point, std::span<const Vec2d> boundary,
                             const std::vector<std::vector<Vec2d>>& holes);

// Which face of which feature a B-rep face is.
struct FeatureFace {
    UUID featureId;  // the extrude or revolve
    DOdi::FaceSelector faceSelector;

    bool operator==(const FeatureFace&) const = default;
};

// Every face of the evaluated part's B-rep that can be traced to a feature, by face UUID, found by
// comparing the faces' analytic hints with the features, their sketch planes and cached profiles
// (positions within 0.01 for everyday parts, following the part's size beyond them as modelScale
// says, the nearest feature where several lie that close; directions within an absolute cosine of
// 0.99):
//  - a planar face at an extrude's sketch origin moved by its height is that extrude's top, one at
//    its sketch origin its bottom (top first and the first extrude where equally near), else one whose
//    origin lies on a revolve's axis is that revolve's top (forward face) or bottom;
//  - a face extruded along an extrude's direction whose profile matches one of the extrude's curve
//    hints (boundary first, then holes) is that side; any other extruded face takes the next side
//    index of the first extrude;
//  - a cylindrical or conical face revolved about a revolve's axis is its outer face when it looks
//    away from the axis, its inner face when it looks towards it. Spheres, tori, rings and faces
//    without a hint stay out.
std::unordered_map<UUID, FeatureFace> buildFaceMap(const BRepDataProvider& snapshot,
                                                   const DOdi::PartV1_0& part);

}  // namespace zintrel::HitTesting
