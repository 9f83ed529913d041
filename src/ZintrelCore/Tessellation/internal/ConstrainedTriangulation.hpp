// A constrained Delaunay triangulation that keeps its neighbour links while segments are forced
// into it: the Delaunay triangulation of all points (exact predicates, input order), then each
// segment walked from one end to the other through the triangles it crosses, which are replaced by
// the Delaunay triangulations of the two polygons on either side of it. A point lying exactly on a
// segment cuts it there. Every segment belongs to a numbered loop, and the region is read by
// parity: a triangle lies inside loop k when a path to it from infinity crosses loop k's segments
// an odd number of times. No tolerance anywhere: every point stays and every segment that no
// earlier segment crosses becomes an edge.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"
#include "ZintrelCore/Tessellation/PolygonTriangulation.hpp"

namespace zintrel::ConstrainedDelaunay::detail {

class ConstrainedTriangulation {
public:
    // Throws PolygonTriangulation::Error as the Delaunay triangulation does, and CancellationError
    // once the token is cancelled while the points go in. Every test is made on the points as the
    // Delaunay triangulation takes them (DelaunayTriangulation::detail::exactCoordinates), so that
    // the walks along segments agree with the triangles they walk.
    explicit ConstrainedTriangulation(std::span<const Vec2d> points,
                                      const CancellationToken& cancellation = CancellationToken());

    // The point that stands for point i in the triangulation: i itself, or the later point with
    // the same coordinates that took its place.
    int64_t representative(int64_t i) const { return representative_[static_cast<std::size_t>(i)]; }

    // Forces the segment between the two points in, as part of loop `loop` (0 to 63; later loops
    // share bit 63). False when a segment forced in earlier crosses it, or its ends are not in the
    // triangulation; it is then left out from the crossing on.
    bool insertSegment(int64_t a, int64_t b, int loop);

    // The finite triangles, counter-clockwise, inside loop 0 and inside no other loop.
    std::vector<PolygonTriangulation::Triangle> region() const;

    // Every finite triangle, counter-clockwise.
    std::vector<PolygonTriangulation::Triangle> allTriangles() const;

    // Every edge a segment was forced into (the pieces of a cut segment each), once each.
    std::vector<PolygonTriangulation::Edge> constrainedEdges() const;

private:
    struct Triangle {
        std::array<int32_t, 3> v;    // counter-clockwise; negative for the enclosing vertices
        std::array<int32_t, 3> nbr;  // across the edge opposite v[i]; −1 for none
        std::array<uint64_t, 3> loops{0, 0, 0};  // per edge: the loops crossing it an odd number of times
        uint8_t constrained = 0;                  // per edge: bit i for the edge opposite v[i]
    };

    static int cornerOf(const Triangle& t, int32_t vertex);
    Vec2d at(int32_t vertex) const { return points_[static_cast<std::size_t>(vertex)]; }
    void markEdge(int32_t triangle, int edge, int loop);
    bool forceEdge(int32_t a, int32_t b, int loop, int32_t& reached);
    void replaceCavity(const std::vector<int32_t>& crossed, int32_t a, int32_t e, const std::vector<int32_t>& left,
                       const std::vector<int32_t>& right, int loop);

    std::vector<Vec2d> points_;  // as the exact predicates take them (exactCoordinates)
    std::vector<Triangle> triangles_;
    std::vector<int32_t> vertexTriangle_;  // one triangle at each point, −1 for a point left out
    std::vector<int64_t> representative_;
};

}  // namespace zintrel::ConstrainedDelaunay::detail
