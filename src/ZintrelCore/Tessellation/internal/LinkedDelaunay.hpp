// The Delaunay triangulation of a point set with its neighbour links and the triangles reaching the
// enclosing vertices at infinity, as the constrained triangulation starts from it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Concurrency/CancellationToken.hpp"

namespace zintrel::DelaunayTriangulation::detail {

// Corners counter-clockwise (the enclosing vertices taken at infinity), as indices into the input;
// the enclosing vertices are −1, −2 and −3. nbr[i] is the position in the list of the triangle
// across the edge opposite v[i], −1 for none (only beyond the enclosing triangle's own edges).
struct LinkedTriangle {
    std::array<int32_t, 3> v;
    std::array<int32_t, 3> nbr;
};

// The points as the exact predicates take them: scaled by the power of two that brings the largest
// coordinate near 1 when it lies beyond 2^±128 (which changes no sign of any predicate), and every
// coordinate below 2^-180 of the largest taken as 0. The predicates are exact only where their
// products neither overflow nor underflow; beyond that they could contradict each other, and a
// triangulation built on them would not hang together. Points equal here count as one point.
std::vector<Vec2d> exactCoordinates(std::span<const Vec2d> points);

// Every triangle of the working triangulation, finite or not, so that they cover the plane. Throws
// like triangulate: insufficientPoints below 3 points, degenerateInput for a non-finite coordinate;
// CancellationError once the token is cancelled (it is looked at every few hundred points).
std::vector<LinkedTriangle> linkedTriangulation(std::span<const Vec2d> points,
                                                const CancellationToken& cancellation = CancellationToken());

// Whether the corner is an enclosing vertex.
inline bool isAtInfinity(int32_t corner) { return corner < 0; }

}  // namespace zintrel::DelaunayTriangulation::detail
