// Constrained triangulation: combined point list, the exact Delaunay triangulation of all points,
// every boundary and hole edge forced in by walking through the triangles it crosses (cut at every
// point lying exactly on it), and the region read off by each loop's crossing parity; the shared
// polygon predicates.
#include "ZintrelCore/Tessellation/ConstrainedDelaunay.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "ZintrelCore/Tessellation/DelaunayTriangulation.hpp"
#include "ZintrelCore/Tessellation/internal/ConstrainedTriangulation.hpp"

namespace zintrel::ConstrainedDelaunay {

using PolygonTriangulation::Edge;
using PolygonTriangulation::Error;
using PolygonTriangulation::Result;
using PolygonTriangulation::Triangle;

namespace {

// ---- point in polygon pieces -------------------------------------------------------------------

// p within the tolerance of the segment cd: inside its box enlarged by t, then within t of c for a
// segment shorter than t, else within t of the line through c and d.
bool isNearEdge(Vec2d p, Vec2d c, Vec2d d, double t) {
    if (!(p.x >= std::min(c.x, d.x) - t && p.x <= std::max(c.x, d.x) + t && p.y >= std::min(c.y, d.y) - t &&
          p.y <= std::max(c.y, d.y) + t))
        return false;
    const double dx = d.x - c.x, dy = d.y - c.y;
    if (dx * dx + dy * dy < t * t) return (p.x - c.x) * (p.x - c.x) + (p.y - c.y) * (p.y - c.y) < t * t;
    return std::abs((p.y - c.y) * (d.x - c.x) - (d.y - c.y) * (p.x - c.x)) / std::sqrt(dx * dx + dy * dy) < t;
}

}  // namespace

Result triangulate(std::span<const Vec2d> boundary, std::span<const std::vector<Vec2d>> holes,
                   std::span<const Vec2d> interiorPoints, double tolerance) {
    (void)tolerance;  // every predicate is exact
    const auto n = static_cast<int64_t>(boundary.size());
    if (n < 3) throw Error(Error::InsufficientPoints{"Boundary must have at least 3 points, got " + std::to_string(n)});

    std::vector<Vec2d> points(boundary.begin(), boundary.end());
    std::vector<std::pair<int64_t, int64_t>> loops{{0, n}};  // first point and count of each loop
    for (const auto& hole : holes) {
        if (hole.size() < 3) continue;
        loops.emplace_back(static_cast<int64_t>(points.size()), static_cast<int64_t>(hole.size()));
        points.insert(points.end(), hole.begin(), hole.end());
    }
    points.insert(points.end(), interiorPoints.begin(), interiorPoints.end());

    detail::ConstrainedTriangulation triangulation(points);
    for (std::size_t loop = 0; loop < loops.size(); ++loop) {
        const auto [first, count] = loops[loop];
        for (int64_t k = 0; k < count; ++k)
            triangulation.insertSegment(first + k, first + (k + 1) % count, static_cast<int>(loop));
    }
    return {triangulation.region(), std::move(points)};
}

bool segmentsIntersectProperly(Vec2d a, Vec2d b, Vec2d c, Vec2d d, double tolerance) {
    const auto side = [](Vec2d q, Vec2d r, Vec2d p) { return (r.y - q.y) * (p.x - q.x) - (p.y - q.y) * (r.x - q.x); };
    const auto opposite = [&](double s1, double s2) {
        return (s1 > tolerance && s2 < -tolerance) || (s1 < -tolerance && s2 > tolerance);
    };
    return opposite(side(a, b, c), side(a, b, d)) && opposite(side(c, d, a), side(c, d, b));
}

bool pointInPolygon(Vec2d p, std::span<const Vec2d> polygon, double tolerance) {
    const std::size_t n = polygon.size();
    if (n < 3) return false;
    bool inside = false;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2d c = polygon[i];
        const Vec2d d = polygon[i == 0 ? n - 1 : i - 1];
        if (isNearEdge(p, c, d, tolerance)) return true;
        if ((p.y < d.y) != (p.y < c.y) && p.x < c.x + (p.y - c.y) * (d.x - c.x) / (d.y - c.y)) inside = !inside;
    }
    return inside;
}

double signedPolygonArea(std::span<const Vec2d> polygon) {
    const std::size_t n = polygon.size();
    if (n < 3) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2d p = polygon[i], q = polygon[(i + 1) % n];
        sum += p.x * q.y - q.x * p.y;
    }
    return 0.5 * sum;
}

bool isCounterClockwise(std::span<const Vec2d> polygon) {
    return polygon.size() >= 3 && signedPolygonArea(polygon) > 0;
}

std::vector<Vec2d> ensureCounterClockwise(std::span<const Vec2d> polygon) {
    std::vector<Vec2d> result(polygon.begin(), polygon.end());
    if (!isCounterClockwise(polygon)) std::reverse(result.begin(), result.end());
    return result;
}

std::vector<Vec2d> ensureClockwise(std::span<const Vec2d> polygon) {
    std::vector<Vec2d> result(polygon.begin(), polygon.end());
    if (isCounterClockwise(polygon)) std::reverse(result.begin(), result.end());
    return result;
}

}  // namespace zintrel::ConstrainedDelaunay
