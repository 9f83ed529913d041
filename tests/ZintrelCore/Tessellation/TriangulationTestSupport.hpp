// Oracles for the planar triangulation tests: exact orientation and in-circle tests on lattice
// points (integers times a power of two, evaluated in 128-bit integers), a check that a triangle
// list tiles a region without overlap, and a plain global-scan Bowyer–Watson insertion to compare
// the located insertion with. The scans over every point or every triangle (quadratic) are
// compiled, optimised, in the library ZintrelSolidChecks (Support/TriangulationTestSupport.cpp):
// built without optimisation with the tests, they were most of those tests' time.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <span>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Tessellation/DelaunayTriangulation.hpp"
#include "ZintrelCore/Tessellation/PolygonTriangulation.hpp"

namespace zintrel::triangulationtest {

__extension__ typedef __int128 Int128;

using PolygonTriangulation::Edge;
using PolygonTriangulation::Triangle;

// Triangles with their indices sorted, the list sorted: two triangulations compare equal when they
// hold the same triangles in any order and any rotation.
inline std::vector<std::array<int64_t, 3>> canonical(std::span<const Triangle> triangles) {
    std::vector<std::array<int64_t, 3>> result;
    for (const Triangle& t : triangles) {
        std::array<int64_t, 3> v{t.v0, t.v1, t.v2};
        std::sort(v.begin(), v.end());
        result.push_back(v);
    }
    std::sort(result.begin(), result.end());
    return result;
}

// Lattice coordinates: every coordinate is an integer multiple of unit (a power of two) below 2^26
// in size, so orientation (2^54) and in-circle (2^110) determinants are exact in 128 bits.
struct Lattice {
    double unit;
    std::vector<std::array<int64_t, 2>> at;

    Lattice(std::span<const Vec2d> points, double unit_) : unit(unit_) {
        for (const Vec2d& p : points) {
            const double x = p.x / unit, y = p.y / unit;
            EXPECT_TRUE(x == std::floor(x) && y == std::floor(y) && std::abs(x) < 67108864 && std::abs(y) < 67108864)
                << "not a lattice point: " << p.x << ", " << p.y;
            at.push_back({static_cast<int64_t>(x), static_cast<int64_t>(y)});
        }
    }

    // Twice the signed area of (a, b, c), positive counter-clockwise.
    Int128 orient(int64_t a, int64_t b, int64_t c) const;

    // Positive when d lies strictly inside the circle through a, b, c (counter-clockwise).
    Int128 inCircle(int64_t a, int64_t b, int64_t c, int64_t d) const;

    // Every point d, in order, with inCircle(a, b, c, d) > 0.
    std::vector<int64_t> pointsInsideCircle(int64_t a, int64_t b, int64_t c) const;

    // Twice the area of the convex hull (monotone chain).
    Int128 doubleHullArea() const;
};

// Checks that the triangles tile a region without overlap: each has positive area, and each edge
// borders at most two triangles, which then lie on opposite sides of it. With the total area equal
// to the region's this makes the triangles a triangulation of it. Returns the total area.
template <class Orient>
double expectNoOverlap(std::span<const Triangle> triangles, const Orient& orientSign) {
    struct Use {
        int count = 0;
        int side = 0;
    };
    std::unordered_map<Edge, Use> uses;
    double area = 0;
    int reported = 0;
    for (const Triangle& t : triangles) {
        const double o = orientSign(t.v0, t.v1, t.v2);
        if (!(std::abs(o) > 0) && reported++ < 5) ADD_FAILURE() << "flat triangle " << t.v0 << " " << t.v1 << " " << t.v2;
        area += std::abs(o) / 2;
        const int turn = o > 0 ? 1 : -1;
        const std::array<std::array<int64_t, 3>, 3> sides{{{t.v0, t.v1, t.v2}, {t.v1, t.v2, t.v0}, {t.v2, t.v0, t.v1}}};
        for (const auto& s : sides) {
            // +1 when the third corner lies left of the edge from its smaller to its larger end.
            const int side = (s[0] < s[1] ? 1 : -1) * turn;
            Use& use = uses[Edge(s[0], s[1])];
            ++use.count;
            if (use.count == 1) use.side = side;
            if ((use.count > 2 || (use.count == 2 && use.side == side)) && reported++ < 5)
                ADD_FAILURE() << "triangles overlap along edge " << s[0] << "-" << s[1];
        }
    }
    return area;
}

inline double expectNoOverlapAt(std::span<const Triangle> triangles, std::span<const Vec2d> points) {
    return expectNoOverlap(triangles, [&](int64_t a, int64_t b, int64_t c) {
        return 2 * DelaunayTriangulation::signedArea(points[a], points[b], points[c]);
    });
}

// The triangulation as plain Bowyer–Watson insertion makes it inside a finite enclosing triangle:
// every insertion tests every triangle's circle and replaces all bad triangles. Quadratic; for
// comparison on inputs where its bad triangles always form one piece and no hull triangle reaches
// the enclosing corners (grids, for instance).
std::vector<Triangle> globalScanDelaunay(std::span<const Vec2d> input, double tolerance);

}  // namespace zintrel::triangulationtest
