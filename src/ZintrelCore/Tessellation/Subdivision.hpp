// Conforming refinement of one face's parameter-space triangulation until its edges follow the
// surface: each iteration measures, for every edge that may be split, how far the straight 3D chord
// between the edge's ends strays from the surface, gives every edge that strays by more than
// maxError one new point, and cuts every triangle along its split edges. A split point belongs to
// its edge, so the two triangles on either side of it are cut at the same point and no T-junction
// appears.
//
// Where the face's surface is a plane, cylinder, cone, sphere or torus, the chord's distance from
// it is known in closed form (SurfaceDistance): the chord is measured at its fifths and its middle,
// and split in the middle of its parameters. Otherwise the nearest surface point is sought from
// the one at the same fraction of the parameters by one Gauss-Newton step (never measuring closer
// than the surface is), and the edge is split in the middle of its parameters as well.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"
#include "ZintrelCore/Geometry/AnalyticHints.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Tessellation/TriangulationOptions.hpp"

namespace zintrel::Triangulation {

// A triangle by indices into a face's list of parameter points; every split keeps its orientation.
struct UVTriangle {
    int64_t v0 = 0, v1 = 0, v2 = 0;
    bool operator==(const UVTriangle&) const = default;
};

// An undirected edge: v0 holds the smaller index.
struct EdgeKey {
    int64_t v0 = 0, v1 = 0;
    EdgeKey() = default;
    EdgeKey(int64_t a, int64_t b) : v0(a < b ? a : b), v1(a < b ? b : a) {}
    bool operator==(const EdgeKey&) const = default;
};

struct EdgeKeyHash {
    std::size_t operator()(const EdgeKey& key) const noexcept;
};

using EdgeKeySet = std::unordered_set<EdgeKey, EdgeKeyHash>;

// One edge of an iteration's edge map.
struct EdgeInfo {
    EdgeKey key;
    std::vector<int64_t> triangleIndices;     // the triangles using the edge, in the order met
    std::optional<int64_t> splitVertexIndex;  // the point added on the edge in this iteration
    std::optional<Vec2d> splitUV;             // where it is to be split

    bool operator==(const EdgeInfo&) const = default;
};

using EdgeMap = std::unordered_map<EdgeKey, EdgeInfo, EdgeKeyHash>;

// The verdict on one edge.
struct EdgeDeviationResult {
    EdgeKey key;
    bool shouldSplit = false;
    std::optional<Vec2d> splitUV;  // present whenever the edge was measured along its length or is split
    int64_t surfacePointCalls = 0;
    int64_t cacheHits = 0;  // end positions found in a cache, 0 to 2
    // The surface point at splitUV, already evaluated as the sample that strayed most; it becomes
    // the split point's cached position.
    std::optional<Vec3d> splitPoint;
};

// The surface positions of a face's parameter points, by point index, as evaluated so far. Points
// are only ever appended, so an index keeps its position for the whole tessellation of the face.
class PositionCache {
public:
    const Vec3d* find(int64_t index) const {
        const auto i = static_cast<std::size_t>(index);
        return i < known_.size() && known_[i] ? &positions_[i] : nullptr;
    }
    void store(int64_t index, Vec3d position);
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

private:
    std::vector<Vec3d> positions_;
    std::vector<bool> known_;
    std::size_t count_ = 0;
};

// The distance of a point from the canonical surface a face's hint describes (plane, cylinder, cone,
// sphere, torus), in closed form: the deviation of a mesh point from the exact surface.
class SurfaceDistance {
public:
    // Nothing for a surface with no hint, a general one, or one whose NURBS net strays from its
    // hint's surface (checked at a grid of its points) by more than a millionth of its size.
    static std::optional<SurfaceDistance> of(const std::optional<SurfaceGeometry>& hint, const NURBSSurface& surface);

    double operator()(Vec3d p) const { return std::abs(signedDistance(p)); }
    // The same with a sign, the same on either side of one face: negative behind the plane's
    // normal and inside a cylinder, sphere or torus.
    double signedDistance(Vec3d p) const;
    // A cylinder, a cone or a plane: straight along one family of lines, so the boundary samples
    // alone already follow it in that direction.
    bool isRuled() const { return kind_ != Kind::sphere && kind_ != Kind::torus; }
    bool isPlane() const { return kind_ == Kind::plane; }

private:
    enum class Kind { plane, cylinder, cone, sphere, torus };
    Kind kind_ = Kind::plane;
    Vec3d origin_;     // plane origin, axis origin, cone apex, sphere or torus centre
    Vec3d direction_;  // plane normal or axis direction (unit)
    double radius_ = 0;       // cylinder, sphere, torus minor radius
    double majorRadius_ = 0;  // torus
    double sinHalf_ = 0, cosHalf_ = 0;  // cone
};

// How far one refinement goes and how it measures. The defaults are the plain conforming
// subdivision: measured at the fifths of each edge's parameters, at most maxDepth iterations.
struct RefinementSettings {
    const SurfaceDistance* distance = nullptr;  // closed-form distance from the exact surface
    std::optional<int64_t> iterationLimit;      // in place of options.maxDepth()
    // Also refine where a triangle's centroid strays more than maxError while its edges do not:
    // its longest edge that may be split is split.
    bool checkCentroids = false;
    // Also split the third edge of a triangle whose other two edges are frozen and run on almost
    // straight through their common corner (three consecutive points of one curved boundary, the
    // triangle lying in the neighbouring face rather than on this one's surface).
    bool splitFins = false;
    // Fewest edges one parallel batch measures (fewer batches for small faces).
    std::size_t minimumBatch = 1;
    // No iteration starts once the face has this many points.
    std::size_t pointLimit = std::size_t{1} << 30;
};

struct IterationTimingData {
    double iterationTime = 0;   // seconds
    int64_t triangleCount = 0;  // at the start of the iteration
    int64_t edgesChecked = 0;
    int64_t edgesSplit = 0;
    int64_t surfacePointCalls = 0;
    int64_t cacheHits = 0;
    int64_t batchCount = 0;
    int64_t edgesPerBatch = 0;
};

// Statistics of one refinement, summed over its iterations (times in seconds).
struct SubdivisionTimingData {
    int64_t iterations = 0;
    double buildEdgeMapTime = 0;
    double measureDeviationTime = 0;
    double addSplitVerticesTime = 0;
    double rebuildTrianglesTime = 0;
    int64_t edgesChecked = 0;
    int64_t edgesSplit = 0;
    int64_t surfacePointCalls = 0;
    int64_t cacheHits = 0;
    std::vector<IterationTimingData> perIterationTiming;
    int64_t totalBatches = 0;
    int64_t targetTasks = 0;
    // The largest deviation measured on an edge (or centroid) that was left as it is.
    double largestDeviation = 0;
    // A limit (iterations or points) ended the refinement while some edge still strayed more than
    // maxError.
    bool stoppedShort = false;
};

// Refines in place, iterations `depth`, depth + 1, … while below the iteration limit
// (options.maxDepth() unless the settings name one) and the point limit. Each iteration first looks
// at the token (throwing CancellationError, the lists as the last finished iteration left them),
// then measures every edge that is neither frozen nor known from an earlier iteration of this call
// to follow the surface (its ends and so its samples are the same, so its verdict would be too) in
// at most targetDeviationTasks parallel batches (each batch looks at the token too), and splits
// every edge that strays more than maxError. An edge shorter than minEdgeLength in 3D is never
// split, nor is a frozen one. Points are only appended. The cache supplies the end positions it
// holds and receives every position evaluated. Stops when an iteration splits nothing.
//
// polePoints marks the points (by index; none past its size) that lie on a pole of the surface,
// where a whole stretch of parameter space is one 3D point and u says nothing. An edge from a pole
// is measured, and split, along the iso-curve of its other end's u: the curve the 3D edge follows
// (a meridian), rather than a spiral whose new points would lean the triangles at the pole over.
void subdivideTrianglesConformingWithTiming(std::vector<UVTriangle>& triangles, std::vector<Vec2d>& points,
                                            const NURBSSurface& surface, const Options& options,
                                            const EdgeKeySet& frozenEdges,
                                            const std::vector<bool>& polePoints, int64_t depth,
                                            SubdivisionTimingData& timing, PositionCache& positionCache,
                                            const CancellationToken& cancellation,
                                            const RefinementSettings& settings = {});

// The distance from a point to a surface without closed form, from a parameter point near the one
// nearest to it: the smaller of the distances to the surface point there and to that point moved
// by one Gauss-Newton step towards the target, so never closer than the point is. Counts its
// surface evaluations into surfacePointCalls.
double distanceNear(const NURBSSurface& surface, Vec2d guess, Vec3d target, int64_t& surfacePointCalls);

// The triangle (a, b, c) cut along those of its edges whose entry holds a split point, into 1 to 4
// triangles of its orientation.
std::vector<UVTriangle> splitTriangleWithEdges(const UVTriangle& triangle, const EdgeMap& edgeMap);

}  // namespace zintrel::Triangulation
