// Oracles for the planar triangulation tests: exact orientation and in-circle tests on lattice
// points (integers times a power of two, evaluated in 128-bit integers), a check that a triangle
// list tiles a region without overlap, and a plain global-scan Bowyer–Watson insertion to compare
// the located insertion with.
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
    Int128 orient(int64_t a, int64_t b, int64_t c) const {
        const Int128 bx = at[b][0] - at[a][0], by = at[b][1] - at[a][1];
        const Int128 cx = at[c][0] - at[a][0], cy = at[c][1] - at[a][1];
        return bx * cy - by * cx;
    }

    // Positive when d lies strictly inside the circle through a, b, c (counter-clockwise).
    Int128 inCircle(int64_t a, int64_t b, int64_t c, int64_t d) const {
        const Int128 ax = at[a][0] - at[d][0], ay = at[a][1] - at[d][1];
        const Int128 bx = at[b][0] - at[d][0], by = at[b][1] - at[d][1];
        const Int128 cx = at[c][0] - at[d][0], cy = at[c][1] - at[d][1];
        const Int128 a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
        return ax * (by * c2 - b2 * cy) - ay * (bx * c2 - b2 * cx) + a2 * (bx * cy - by * cx);
    }

    // Twice the area of the convex hull (monotone chain).
    Int128 doubleHullArea() const {
        std::vector<int64_t> order(at.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int64_t>(i);
        std::sort(order.begin(), order.end(), [&](int64_t p, int64_t q) { return at[p] < at[q]; });
        std::vector<int64_t> hull;
        for (int pass = 0; pass < 2; ++pass) {
            const std::size_t base = hull.size();
            for (int64_t i : order) {
                while (hull.size() >= base + 2 && orient(hull[hull.size() - 2], hull.back(), i) <= 0) hull.pop_back();
                hull.push_back(i);
            }
            hull.pop_back();
            std::reverse(order.begin(), order.end());
        }
        Int128 area = 0;
        for (std::size_t i = 0; i + 2 < hull.size(); ++i) area += orient(hull[0], hull[i + 1], hull[i + 2]);
        return area;
    }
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
inline std::vector<Triangle> globalScanDelaunay(std::span<const Vec2d> input, double tolerance) {
    using DelaunayTriangulation::CircumcircleTriangle;
    const auto super = DelaunayTriangulation::createSuperTriangle(input, 10);
    std::vector<Vec2d> w = super.points;
    w.insert(w.end(), input.begin(), input.end());
    std::vector<CircumcircleTriangle> triangles{super.triangle};
    std::vector<std::pair<int64_t, int64_t>> edges;
    for (int64_t k = 3; k < static_cast<int64_t>(w.size()); ++k) {
        const Vec2d p = w[k];
        edges.clear();
        std::size_t kept = 0;
        for (const CircumcircleTriangle& t : triangles) {
            const double dx = p.x - t.circumcenter.x, dy = p.y - t.circumcenter.y;
            if (dx * dx + dy * dy <= t.circumradiusSquared + tolerance) {
                for (auto [a, b] : {std::pair{t.v0, t.v1}, std::pair{t.v1, t.v2}, std::pair{t.v2, t.v0}})
                    edges.emplace_back(std::min(a, b), std::max(a, b));
            } else {
                triangles[kept++] = t;
            }
        }
        triangles.resize(kept);
        std::sort(edges.begin(), edges.end());
        for (std::size_t i = 0; i < edges.size(); ++i) {
            const bool shared = (i > 0 && edges[i - 1] == edges[i]) || (i + 1 < edges.size() && edges[i + 1] == edges[i]);
            if (shared) continue;
            const auto [a, b] = edges[i];
            const auto c = CircumcircleTriangle::computeCircumcircle(w[a], w[b], w[k]);
            triangles.push_back({a, b, k, c.center, c.radiusSquared});
        }
    }
    std::vector<Triangle> result;
    for (const CircumcircleTriangle& t : triangles)
        if (t.v0 >= 3 && t.v1 >= 3 && t.v2 >= 3) result.emplace_back(t.v0 - 3, t.v1 - 3, t.v2 - 3);
    return result;
}

}  // namespace zintrel::triangulationtest
