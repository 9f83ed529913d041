// One trimmed B-rep face as a small triangle mesh of its own. The face is flattened into its
// surface's parameter plane: its loops become polygons sampled at the shared edge parameters, a
// curved face gets a grid of interior points, the constrained Delaunay triangulation meshes the
// region, the conforming subdivision refines it against the surface, and every parameter point is
// finally placed on the surface with its unit normal. Points on the face's edges take the edges'
// own 3D points, so two faces meeting at an edge share those vertices exactly.
//
// Winding: every emitted triangle runs clockwise seen from the side its vertex normals point to (the
// renderer and the STL writer rely on it), for forward and backward faces and the UV layout alike.
#pragma once

#include <cstdint>
#include <vector>

#include "ZintrelCore/BRep/BRepSnapshot.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Tessellation/EdgeDiscretization.hpp"
#include "ZintrelCore/Tessellation/TriangulationOptions.hpp"

namespace zintrel::Triangulation {

struct FaceTriangulationResult {
    FaceID faceID;
    std::vector<Vec3d> vertices;   // one per parameter point of the final triangulation, in point order
    std::vector<Vec3d> normals;    // unit, one per vertex
    std::vector<int64_t> indices;  // three per triangle, into vertices
    // The largest distance from the exact surface of the triangles as the mesh stores them (corners
    // rounded to single precision); on a planar face, whose triangles lie in its plane, that of its
    // rounded corners.
    double deviation = 0;
    // deviation is within maxError, and no safety limit stopped the refinement.
    bool withinTolerance = true;
};

// One loop in parameter space, in loop order, without a repeated closing point, with the 3D point
// each parameter point stands for: an edge's own point, or on a stretch no edge covers (where a
// closed surface's loop runs along a pole or back across its u range) the surface point there.
struct UVPolygonResult {
    std::vector<Vec2d> points;
    std::vector<Vec3d> positions;
    // The point lies on a pole stretch (its ends included): all of them are one point in 3D.
    std::vector<bool> atPole;
};

struct UVBounds {
    double minU = 0, maxU = 1, minV = 0, maxV = 1;
    bool operator==(const UVBounds&) const = default;
};

// One evaluated vertex of the last stage.
struct VertexResult {
    int64_t index = 0;
    Vec3d position;
    Vec3d normal;
    bool wasCacheHit = false;  // the position came from the cache
};

// Throws DocumentError for a missing face, surface, loop, coedge, pcurve, edge or curve,
// PolygonTriangulation::Error when the region cannot be triangulated, CancellationError when the
// token is cancelled at a refinement iteration or vertex chunk. A face whose loop has fewer than 3
// distinct points, or no area, gives an empty result. faceIndex places the face in the UV layout.
FaceTriangulationResult triangulateFaceToResult(const FaceID& faceID, int64_t faceIndex,
                                                const BRepDataProvider& document, const Options& options,
                                                const EdgeDiscretization& edgeDiscretization,
                                                const SeamDiscretization& seamDiscretization,
                                                const CancellationToken& cancellation);

// The loop's polygon: each coedge's edge parameters (reversed for a backward coedge) carried
// linearly onto its pcurve, and moved along it to where the surface meets the edge's point when the
// two lie more than maxError / 64 apart (curves not parametrised alike); the joint point two coedges share once; closure and consecutive
// duplicates removed. Each stretch where the loop jumps from one coedge's end to a next coedge that
// starts elsewhere, across the u range at nearly constant v, is filled (a coedge's own samples,
// however far apart, are never a stretch to fill): on a pole (a boundary row collapsed to a point) with as
// many points as the face's seam has samples (16 without), all at the pole's vertex; and when the
// loop holds both seam coedges of a closed surface, on a boundary row of some length with points
// spaced for half of maxError along it. Throws DocumentError.
UVPolygonResult buildUVPolygon(const LoopID& loopID, const FaceID& faceID, const NURBSSurface& surface,
                               const BRepDataProvider& document, const EdgeDiscretization& edgeDiscretization,
                               const SeamDiscretization& seamDiscretization, const Options& options);

// Component-wise bounds; (0, 1, 0, 1) for no points.
UVBounds computeUVBounds(const std::vector<Vec2d>& points);

// Not closed in u or v, and its fourth corner and four inner points lie within the tolerance of
// the plane through three corners (or, where those span none, through the widest triangle of the
// samples). A patch whose samples span no plane at all counts as planar.
bool checkIfPlanar(const NURBSSurface& surface, double tolerance);

// Grid intervals + 1 along u (and v), 3 to 8193: as many chords as the most bent of nine iso-curves
// along u (v), spread across v (u), needs to stray at most maxError / 2 (its bending integral
// ∫ √(κ / (8 · maxError / 2)) ds on a 64-chord polyline), so that the grid's triangles, straying
// that much along each direction, stay within maxError across their diagonals as well.
int64_t computeUSamplesForSurface(const NURBSSurface& surface, const Options& options);
int64_t computeVSamplesForSurface(const NURBSSurface& surface, const Options& options);

// The inner nodes of such a grid over the boundary's bounds (sized by the part of the surface
// those bounds cover, every other column shifted by half a step) that lie inside the boundary
// (even-odd) and outside every hole, at least half a grid step (measured in steps along each
// direction) from every loop, a seam included; coarse nodes first, finer ones after. A grid of more
// than 2^22 nodes is made coarser alike in both directions.
std::vector<Vec2d> generateInteriorGridPoints(const NURBSSurface& surface, const std::vector<Vec2d>& boundary,
                                              const std::vector<std::vector<Vec2d>>& holes,
                                              const Options& options);

// Without its last point when that repeats the first within the tolerance.
std::vector<Vec2d> ensureOpenPath(std::vector<Vec2d> points, double tolerance);

// Folds the first hole that shares one run of two or more vertices with the boundary into the
// boundary (the shared run replaced by the hole's free side), since the triangulation cannot take
// a hole touching its boundary. Later holes are left as they are.
void mergeOverlappingHoles(std::vector<Vec2d>& boundary, std::vector<std::vector<Vec2d>>& holes);

}  // namespace zintrel::Triangulation
