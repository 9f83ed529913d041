// Compiled once, optimised, into the check library ZintrelSolidChecks (see SolidTestSupport.cpp):
// the scans of every point for every triangle's circle, and the global-scan insertion, are
// quadratic in the points of the triangulation tests' inputs (thousands).
#include "ZintrelCore/Tessellation/TriangulationTestSupport.hpp"

namespace zintrel::triangulationtest {

// Twice the signed area of triangle abc, by the cross product of its sides from a: positive when
// the corners run counterclockwise, negative when clockwise, 0 when they are collinear or two
// coincide. (0, 0), (1, 0), (0, 1) gives 1·1 − 0·0 = 1.
Int128 Lattice::orient(int64_t a, int64_t b, int64_t c) const {
    const Int128 bx = at[b][0] - at[a][0], by = at[b][1] - at[a][1];
    const Int128 cx = at[c][0] - at[a][0], cy = at[c][1] - at[a][1];
    return bx * cy - by * cx;
}

// The in-circle determinant with d moved to the origin: for counterclockwise a, b, c it is
// positive when d lies strictly inside their circle and 0 on it, so also for d equal to a corner.
// A clockwise triangle flips the sign. The value grows with the fourth power of the coordinate
// differences, hence the wide integers.
Int128 Lattice::inCircle(int64_t a, int64_t b, int64_t c, int64_t d) const {
    const Int128 ax = at[a][0] - at[d][0], ay = at[a][1] - at[d][1];
    const Int128 bx = at[b][0] - at[d][0], by = at[b][1] - at[d][1];
    const Int128 cx = at[c][0] - at[d][0], cy = at[c][1] - at[d][1];
    const Int128 a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    return ax * (by * c2 - b2 * cy) - ay * (bx * c2 - b2 * cx) + a2 * (bx * cy - by * cx);
}

// Builds the hull as a monotone chain over the points sorted by x, then y: the lower side left to
// right, then the upper side back.
Int128 Lattice::doubleHullArea() const {
    std::vector<int64_t> order(at.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int64_t>(i);
    std::sort(order.begin(), order.end(), [&](int64_t p, int64_t q) { return at[p] < at[q]; });
    std::vector<int64_t> hull;
    for (int pass = 0; pass < 2; ++pass) {
        const std::size_t base = hull.size();
        // Popping at 0 as well drops collinear and repeated points; base keeps the second pass
        // from eating into the first chain.
        for (int64_t i : order) {
            while (hull.size() >= base + 2 && orient(hull[hull.size() - 2], hull.back(), i) <= 0) hull.pop_back();
            hull.push_back(i);
        }
        // The chain's last point starts the next chain, so it would otherwise appear twice.
        hull.pop_back();
        std::reverse(order.begin(), order.end());
    }
    Int128 area = 0;
    // A fan from the first corner; fewer than three hull points leave the area 0.
    for (std::size_t i = 0; i + 2 < hull.size(); ++i) area += orient(hull[0], hull[i + 1], hull[i + 2]);
    return area;
}

std::vector<int64_t> Lattice::pointsInsideCircle(int64_t a, int64_t b, int64_t c) const {
    std::vector<int64_t> inside;
    for (int64_t d = 0; d < static_cast<int64_t>(at.size()); ++d)
        if (inCircle(a, b, c, d) > 0) inside.push_back(d);
    return inside;
}

// Inserts the points one by one, testing each against every triangle's circle. The super
// triangle's corners take indices 0 to 2, so input point i is w[i + 3].
std::vector<Triangle> globalScanDelaunay(std::span<const Vec2d> input, double tolerance) {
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
                // Compacts in place: kept never passes the element being read.
                triangles[kept++] = t;
            }
        }
        triangles.resize(kept);
        std::sort(edges.begin(), edges.end());
        for (std::size_t i = 0; i < edges.size(); ++i) {
            // An edge of two removed triangles lies inside the cavity; one that occurs once is on
            // its rim. Storing the smaller index first makes both copies equal, and sorting makes
            // them adjacent.
            const bool shared = (i > 0 && edges[i - 1] == edges[i]) || (i + 1 < edges.size() && edges[i + 1] == edges[i]);
            if (shared) continue;
            const auto [a, b] = edges[i];
            const auto c = CircumcircleTriangle::computeCircumcircle(w[a], w[b], w[k]);
            // Corners go in by index, a < b < k, not by winding, so the triangles may run either
            // way round.
            triangles.push_back({a, b, k, c.center, c.radiusSquared});
        }
    }
    std::vector<Triangle> result;
    for (const CircumcircleTriangle& t : triangles)
        if (t.v0 >= 3 && t.v1 >= 3 && t.v2 >= 3) result.emplace_back(t.v0 - 3, t.v1 - 3, t.v2 - 3);
    return result;
}

}  // namespace zintrel::triangulationtest
