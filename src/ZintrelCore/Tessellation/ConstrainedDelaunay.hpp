// Constrained triangulation of a planar region: an outer boundary, holes and interior points. The
// Delaunay triangulation of all points gets every boundary and hole edge forced in (the triangles
// an edge crosses are replaced by a cut along it), and the triangles whose centroid lies outside
// the boundary or in a hole are dropped. Also the polygon predicates the triangulation family
// shares. Pure functions; every tolerance is the caller's (the system passes 1e-9).
#pragma once

#include <span>
#include <vector>

#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Tessellation/PolygonTriangulation.hpp"

namespace zintrel::ConstrainedDelaunay {

// The result's points are the boundary, then every hole of 3 or more points (shorter holes are
// dropped entirely), then the interior points, all in order, also those no triangle uses. The
// orientation of boundary and holes does not matter. An edge that cannot be forced in is left
// out. Throws PolygonTriangulation::Error: insufficientPoints for a boundary of fewer than 3
// points, degenerateInput for a non-finite coordinate (the index in the combined list).
PolygonTriangulation::Result triangulate(std::span<const Vec2d> boundary, std::span<const std::vector<Vec2d>> holes,
                                         std::span<const Vec2d> interiorPoints, double tolerance);

// Segment ab crosses segment cd at one interior point of both: the cross products
// side(q, r, p) = (r.y − q.y)(p.x − q.x) − (p.y − q.y)(r.x − q.x) of each segment's ends against
// the other segment must lie beyond ±tolerance on opposite sides (area units, not distances).
// Touching ends, collinear overlaps and crossings within the tolerance band do not count.
bool segmentsIntersectProperly(Vec2d a, Vec2d b, Vec2d c, Vec2d d, double tolerance);

// Inside by the crossing rule, or within the tolerance (a distance) of an edge. False for fewer
// than 3 points.
bool pointInPolygon(Vec2d p, std::span<const Vec2d> polygon, double tolerance);

// The shoelace area, positive counter-clockwise; 0 for fewer than 3 points.
double signedPolygonArea(std::span<const Vec2d> polygon);
bool isCounterClockwise(std::span<const Vec2d> polygon);
// Unchanged when it has 3 or more points and a positive area, otherwise reversed (so fewer than 3
// points, or a zero area, come back reversed).
std::vector<Vec2d> ensureCounterClockwise(std::span<const Vec2d> polygon);
// Reversed when it has 3 or more points and a positive area, otherwise unchanged.
std::vector<Vec2d> ensureClockwise(std::span<const Vec2d> polygon);

}  // namespace zintrel::ConstrainedDelaunay
