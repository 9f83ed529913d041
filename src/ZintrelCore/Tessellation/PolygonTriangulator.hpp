// The checked entry to the constrained triangulation for code that fills polygons: the boundary
// must run counter-clockwise and be open, every hole must have 3 or more points, run clockwise and
// be open. Also a validation that reports structural problems of a polygon with holes without
// triangulating. Pure functions.
#pragma once

#include <span>
#include <vector>

#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Tessellation/PolygonTriangulation.hpp"

namespace zintrel::PolygonTriangulator {

// Checks, in order, and throws the first failure as PolygonTriangulation::Error: boundary of fewer
// than 3 points (insufficientPoints), boundary area ≤ 0 (invalidWindingOrder), boundary ends closer
// than the tolerance (closedPolygon); then for each hole in turn fewer than 3 points, a positive
// area, ends closer than the tolerance. Then the constrained triangulation of the same arguments,
// whose errors pass through. Self-intersections and overlapping holes are not checked.
PolygonTriangulation::Result triangulate(std::span<const Vec2d> boundary, std::span<const std::vector<Vec2d>> holes,
                                         std::span<const Vec2d> interiorPoints, double tolerance);
PolygonTriangulation::Result triangulate(std::span<const Vec2d> boundary, std::span<const std::vector<Vec2d>> holes,
                                         double tolerance);
PolygonTriangulation::Result triangulate(std::span<const Vec2d> polygon, double tolerance);

// flatIndices of the corresponding triangulate.
std::vector<int64_t> triangulateIndices(std::span<const Vec2d> boundary, std::span<const std::vector<Vec2d>> holes,
                                        double tolerance);
std::vector<int64_t> triangulateIndices(std::span<const Vec2d> polygon, double tolerance);

// Every problem found, in this order: too few points (then nothing else is checked), crossing
// boundary edges, crossing edges of each hole, holes with no point inside or on the boundary, pairs
// of holes that touch, cross or nest. Only proper crossings count. Never throws.
PolygonTriangulation::ValidationResult validate(std::span<const Vec2d> boundary,
                                                std::span<const std::vector<Vec2d>> holes, double tolerance);

}  // namespace zintrel::PolygonTriangulator
