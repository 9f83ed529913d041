// Delaunay triangulation of points in the plane by incremental Bowyer–Watson insertion inside an
// enclosing triangle, with the orientation predicates of the triangulation family.
//
// Points are inserted in input order; that order decides which diagonal a set of cocircular points
// gets, because a point on a triangle's circle counts as inside. The orientation and circle tests
// are exact, so the result is the Delaunay triangulation of the points at any scale of
// coordinates. The three enclosing vertices take part in the circle test as points at infinity, so
// the triangles always cover the convex hull of the input whatever its shape. Pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Tessellation/PolygonTriangulation.hpp"

namespace zintrel::DelaunayTriangulation {

// The triangles of the points, each listing its indices in increasing order (not oriented). Points
// equal in both coordinates to a later point, or on a line with all others, belong to no
// triangle; every other point belongs to one. The tolerance is accepted for the family's
// signature; the exact tests need none.
// Throws PolygonTriangulation::Error: insufficientPoints for fewer than 3 points, degenerateInput
// for a point with a non-finite coordinate.
// Expected cost O(n log n) for points in random order, each located by a walk from a triangle
// made near it; O(n^1.5) when they arrive in an order far from any locality.
std::vector<PolygonTriangulation::Triangle> triangulate(std::span<const Vec2d> points, double tolerance);

// 0.5 × ((b − a) × (c − a)): positive when a, b, c turn counter-clockwise.
double signedArea(Vec2d a, Vec2d b, Vec2d c);
bool isCounterClockwise(Vec2d a, Vec2d b, Vec2d c, double tolerance);  // signedArea > tolerance
bool areCollinear(Vec2d a, Vec2d b, Vec2d c, double tolerance);        // |signedArea| < tolerance
bool areCoincident(Vec2d a, Vec2d b, double tolerance);                // squared distance < tolerance²

// A triangle of the working list with its circle, computed once when it is made.
struct CircumcircleTriangle {
    int64_t v0 = 0, v1 = 0, v2 = 0;
    Vec2d circumcenter;
    double circumradiusSquared = 0;  // +infinity for a degenerate triangle

    struct Circle {
        Vec2d center;
        double radiusSquared;
    };
    // With D = 2 (a.x (b.y − c.y) + b.x (c.y − a.y) + c.x (a.y − b.y)): the centroid and an infinite
    // radius when |D| < 1e-12, else the circumcentre and the squared distance of a from it.
    static Circle computeCircumcircle(Vec2d a, Vec2d b, Vec2d c);
};

// The enclosing triangle of the points: s = the larger side of their bounding box (1 when ≤ 1),
// d = s × margin, vertices (mid.x − 2d, mid.y − d), (mid.x + 2d, mid.y − d), (mid.x, mid.y + 2d)
// around the box's middle; a fixed ±100 triangle for no points.
struct SuperTriangle {
    std::vector<Vec2d> points;
    CircumcircleTriangle triangle;
};
SuperTriangle createSuperTriangle(std::span<const Vec2d> points, double margin);

}  // namespace zintrel::DelaunayTriangulation
