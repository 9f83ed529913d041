// Constrained triangulation: combined point list and constraints, constraints split at points on
// them, Delaunay triangulation, enforcement rounds that cut the triangles a missing constraint
// crosses along it, and removal of the triangles outside the region; the shared polygon predicates.
//
// A missing constraint ab is forced in by taking the triangles its segment crosses, walking the
// rim of their union into a loop, cutting the loop at a and b into two chains and ear-clipping
// each. The ear test accepts counter-clockwise corners only, so the loop is turned
// counter-clockwise before it is cut: a clockwise loop would clip its reflex corners and lay
// triangles outside the cavity.
#include "ZintrelCore/Tessellation/ConstrainedDelaunay.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "ZintrelCore/Tessellation/DelaunayTriangulation.hpp"

namespace zintrel::ConstrainedDelaunay {

using PolygonTriangulation::Edge;
using PolygonTriangulation::Error;
using PolygonTriangulation::Result;
using PolygonTriangulation::Triangle;

namespace {

// Ear clipping below this |den| skips the inside test for a vertex (a flat candidate ear).
constexpr double flatEarDenominator = 1e-20;
// Points near a constraint are sought this many tolerances away from it.
constexpr double nearConstraintFactor = 10;

std::array<Edge, 3> edgesOf(const Triangle& t) { return {Edge(t.v0, t.v1), Edge(t.v1, t.v2), Edge(t.v2, t.v0)}; }

// ---- splitting constraints at points on them ---------------------------------------------------

// Points sorted by x, so that the points within a constraint's box are found by two binary
// searches; the candidates are then taken in increasing index, as a scan of all points would.
class PointsByX {
public:
    explicit PointsByX(std::span<const Vec2d> points) : points_(points), order_(points.size()) {
        std::iota(order_.begin(), order_.end(), int64_t{0});
        std::stable_sort(order_.begin(), order_.end(), [&](int64_t i, int64_t j) { return points_[i].x < points_[j].x; });
    }

    // Indices of the points with lo ≤ x ≤ hi, in increasing order.
    std::vector<int64_t> between(double lo, double hi) const {
        const auto first = std::lower_bound(order_.begin(), order_.end(), lo,
                                            [&](int64_t i, double value) { return points_[i].x < value; });
        const auto last = std::upper_bound(order_.begin(), order_.end(), hi,
                                           [&](double value, int64_t i) { return value < points_[i].x; });
        std::vector<int64_t> found(first, last);
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    std::span<const Vec2d> points_;
    std::vector<int64_t> order_;
};

std::vector<Edge> expandConstraintsAtIntermediateVertices(std::span<const Edge> constraints,
                                                          std::span<const Vec2d> points, double t) {
    const double e = nearConstraintFactor * t;
    const PointsByX byX(points);
    std::vector<Edge> result;
    for (const Edge& constraint : constraints) {
        const Vec2d a = points[constraint.a], b = points[constraint.b];
        const Vec2d g = b - a;
        const double l2 = g.x * g.x + g.y * g.y;
        if (l2 <= t * t) {
            result.push_back(constraint);
            continue;
        }
        const double loX = std::min(a.x, b.x) - e, hiX = std::max(a.x, b.x) + e;
        const double loY = std::min(a.y, b.y) - e, hiY = std::max(a.y, b.y) + e;
        std::vector<std::pair<double, int64_t>> onIt;
        for (int64_t k : byX.between(loX, hiX)) {
            if (k == constraint.a || k == constraint.b) continue;
            const Vec2d p = points[k];
            if (!(p.x >= loX && p.x <= hiX && p.y >= loY && p.y <= hiY)) continue;
            const bool near = l2 >= e * e ? std::abs(g.x * (p.y - a.y) - g.y * (p.x - a.x)) / std::sqrt(l2) < e
                                          : (p.x - a.x) * (p.x - a.x) + (p.y - a.y) * (p.y - a.y) < e * e;
            if (!near) continue;
            const double s = (g.x * (p.x - a.x) + g.y * (p.y - a.y)) / l2;
            if (t < s && s < 1 - t) onIt.emplace_back(s, k);
        }
        if (onIt.empty()) {
            result.push_back(constraint);
            continue;
        }
        std::stable_sort(onIt.begin(), onIt.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
        int64_t previous = constraint.a;
        for (const auto& [s, k] : onIt) {
            result.emplace_back(previous, k);
            previous = k;
        }
        result.emplace_back(previous, constraint.b);
    }
    return result;
}

// ---- forcing one constraint in -----------------------------------------------------------------

// The rim edges walked into a loop of vertices, from the first edge's a towards its b; where the
// rim touches itself the first listed neighbour is taken. Nothing when the walk dead-ends or the
// loop has fewer than 3 vertices.
std::optional<std::vector<int64_t>> buildOrderedPolygon(std::span<const Edge> edges) {
    if (edges.empty()) return std::nullopt;
    std::unordered_map<int64_t, std::vector<int64_t>> adjacency;
    for (const Edge& edge : edges) {
        adjacency[edge.a].push_back(edge.b);
        adjacency[edge.b].push_back(edge.a);
    }
    const int64_t start = edges.front().a;
    std::vector<int64_t> polygon{start};
    int64_t previous = -1, current = start;
    for (std::size_t steps = 0;; ++steps) {
        const auto& neighbours = adjacency[current];
        const auto next = std::find_if(neighbours.begin(), neighbours.end(), [&](int64_t v) { return v != previous; });
        if (next == neighbours.end()) return std::nullopt;
        if (*next == start) {
            if (polygon.size() >= 3) return polygon;
            return std::nullopt;
        }
        polygon.push_back(*next);
        if (steps == edges.size()) {
            if (polygon.size() >= 3) return polygon;
            return std::nullopt;
        }
        previous = current;
        current = *next;
    }
}

// Ear clipping that accepts strictly counter-clockwise corners holding no other vertex strictly
// inside; a pass without an ear clips the corner at the front. At most m² steps for m vertices.
std::vector<Triangle> earClipPolygon(std::span<const int64_t> polygon, std::span<const Vec2d> points) {
    const std::size_t m = polygon.size();
    if (m < 3) return {};
    if (m == 3) return {Triangle(polygon[0], polygon[1], polygon[2])};
    std::vector<int64_t> remaining(polygon.begin(), polygon.end());
    std::vector<Triangle> result;
    const std::size_t stepsAllowed = m * m;
    std::size_t steps = 0;
    do {
        const std::size_t r = remaining.size();
        bool clipped = false;
        for (std::size_t i = 0; i < r && !clipped; ++i) {
            const std::size_t iPrev = (i + r - 1) % r, iNext = (i + 1) % r;
            const Vec2d b = points[remaining[iPrev]], c = points[remaining[i]], d = points[remaining[iNext]];
            if (!((c.x - b.x) * (d.y - b.y) - (c.y - b.y) * (d.x - b.x) > 0)) continue;
            const Vec2d e0 = c - b, e1 = d - b;
            const double d00 = dot(e0, e0), d01 = dot(e0, e1), d11 = dot(e1, e1);
            const double den = d00 * d11 - d01 * d01;
            bool holdsVertex = false;
            for (std::size_t j = 0; j < r && !holdsVertex; ++j) {
                if (j == iPrev || j == i || j == iNext) continue;
                if (std::abs(den) < flatEarDenominator) continue;
                const Vec2d w = points[remaining[j]] - b;
                const double d02 = dot(e0, w), d12 = dot(e1, w);
                const double u = (d11 * d02 - d01 * d12) / den;
                const double v = (d00 * d12 - d01 * d02) / den;
                holdsVertex = u > 0 && v > 0 && u + v < 1;
            }
            if (holdsVertex) continue;
            result.emplace_back(remaining[iPrev], remaining[i], remaining[iNext]);
            remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(i));
            clipped = true;
        }
        if (!clipped) {
            result.emplace_back(remaining.back(), remaining[0], remaining[1]);
            remaining.erase(remaining.begin());
        }
        ++steps;
    } while (remaining.size() >= 4 && steps < stepsAllowed);
    if (remaining.size() == 3) result.emplace_back(remaining[0], remaining[1], remaining[2]);
    return result;
}

std::vector<Triangle> insertConstraintEdge(std::vector<Triangle> triangles, std::span<const Vec2d> points,
                                           const Edge& constraint, double t) {
    const int64_t a = constraint.a, b = constraint.b;
    for (const Triangle& tri : triangles)
        if (tri.contains(a) && tri.contains(b)) return triangles;
    const Vec2d pa = points[a], pb = points[b];
    std::vector<bool> crossed(triangles.size(), false);
    bool anyCrossed = false;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        for (const Edge& edge : edgesOf(triangles[i])) {
            if (segmentsIntersectProperly(pa, pb, points[edge.a], points[edge.b], t)) {
                crossed[i] = anyCrossed = true;
                break;
            }
        }
    }
    if (!anyCrossed) return triangles;

    // The rim: edges of the crossed triangles counted once, in order of first appearance.
    std::unordered_map<Edge, std::size_t> counts;
    std::vector<Edge> order;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        if (!crossed[i]) continue;
        for (const Edge& edge : edgesOf(triangles[i]))
            if (counts[edge]++ == 0) order.push_back(edge);
    }
    std::vector<Edge> rim;
    for (const Edge& edge : order)
        if (counts[edge] == 1) rim.push_back(edge);

    auto polygon = buildOrderedPolygon(rim);
    if (!polygon) return triangles;
    std::vector<Vec2d> loop;
    for (int64_t v : *polygon) loop.push_back(points[v]);
    if (signedPolygonArea(loop) < 0) std::reverse(polygon->begin(), polygon->end());

    const auto j = std::find(polygon->begin(), polygon->end(), a);
    const auto k = std::find(polygon->begin(), polygon->end(), b);
    if (j == polygon->end() || k == polygon->end()) return triangles;
    const std::size_t n = polygon->size();
    const auto chainBetween = [&](std::size_t from, std::size_t to) {
        std::vector<int64_t> chain{(*polygon)[from]};
        for (std::size_t i = from; i != to;) {
            i = (i + 1) % n;
            chain.push_back((*polygon)[i]);
        }
        return chain;
    };
    const auto jIndex = static_cast<std::size_t>(j - polygon->begin());
    const auto kIndex = static_cast<std::size_t>(k - polygon->begin());
    const std::vector<int64_t> chain1 = chainBetween(jIndex, kIndex);
    const std::vector<int64_t> chain2 = chainBetween(kIndex, jIndex);

    std::vector<Triangle> result;
    for (std::size_t i = 0; i < triangles.size(); ++i)
        if (!crossed[i]) result.push_back(triangles[i]);
    for (const auto* chain : {&chain1, &chain2})
        for (const Triangle& tri : earClipPolygon(*chain, points)) result.push_back(tri);
    return result;
}

std::unordered_set<Edge> edgeSetOf(std::span<const Triangle> triangles) {
    std::unordered_set<Edge> edges;
    edges.reserve(3 * triangles.size());
    for (const Triangle& t : triangles)
        for (const Edge& e : edgesOf(t)) edges.insert(e);
    return edges;
}

// Rounds of forcing in every missing constraint, at most three per constraint. A round after the
// first that leaves the triangle count unchanged and some of its constraints still missing ends
// the rounds: nothing more will change.
std::vector<Triangle> enforceConstraints(std::vector<Triangle> triangles, std::span<const Vec2d> points,
                                         std::vector<Edge> constraints, double t) {
    std::sort(constraints.begin(), constraints.end(),
              [](const Edge& p, const Edge& q) { return p.a != q.a ? p.a < q.a : p.b < q.b; });
    constraints.erase(std::unique(constraints.begin(), constraints.end()), constraints.end());
    const std::size_t rounds = 3 * constraints.size();
    for (std::size_t round = 0; round < rounds; ++round) {
        const auto present = edgeSetOf(triangles);
        std::vector<Edge> missing;
        for (const Edge& c : constraints)
            if (!present.contains(c)) missing.push_back(c);
        if (missing.empty()) break;
        const std::size_t count = triangles.size();
        for (const Edge& c : missing) triangles = insertConstraintEdge(std::move(triangles), points, c, t);
        if (triangles.size() == count && round > 0) {
            const auto after = edgeSetOf(triangles);
            if (std::any_of(missing.begin(), missing.end(), [&](const Edge& c) { return !after.contains(c); })) break;
        }
    }
    return triangles;
}

// ---- exterior removal --------------------------------------------------------------------------

// A polygon with its bounding box: a point outside the box by more than the tolerance (plus a
// margin for the rounding of the crossing rule's intersection) is outside the polygon and near
// none of its edges, so the edge tests are skipped for it with the same answer.
struct BoxedPolygon {
    std::vector<Vec2d> points;
    Vec2d lo, hi;
    double margin;

    BoxedPolygon(std::vector<Vec2d> polygon, double t) : points(std::move(polygon)) {
        lo = hi = points.empty() ? Vec2d{} : points[0];
        for (const Vec2d& p : points) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
        }
        margin = t + 1e-12 * (std::abs(lo.x) + std::abs(hi.x) + std::abs(lo.y) + std::abs(hi.y));
    }

    bool holds(Vec2d p, double t) const {
        if (p.x < lo.x - margin || p.x > hi.x + margin || p.y < lo.y - margin || p.y > hi.y + margin) return false;
        return pointInPolygon(p, points, t);
    }
};

std::vector<Triangle> removeExteriorTriangles(std::span<const Triangle> triangles, std::span<const Vec2d> points,
                                              std::span<const int64_t> boundaryIndices,
                                              std::span<const std::vector<int64_t>> holeIndicesList, double t) {
    const auto polygonAt = [&](std::span<const int64_t> indices) {
        std::vector<Vec2d> polygon;
        for (int64_t i : indices) polygon.push_back(points[i]);
        return BoxedPolygon(std::move(polygon), t);
    };
    const BoxedPolygon boundary = polygonAt(boundaryIndices);
    std::vector<BoxedPolygon> holes;
    for (const auto& hole : holeIndicesList)
        if (hole.size() >= 3) holes.push_back(polygonAt(hole));
    std::vector<Triangle> kept;
    for (const Triangle& tri : triangles) {
        const Vec2d centroid = (points[tri.v0] + points[tri.v1] + points[tri.v2]) / 3.0;
        if (!boundary.holds(centroid, t)) continue;
        // Within the tolerance of a hole's edge counts as in the hole.
        if (std::any_of(holes.begin(), holes.end(), [&](const BoxedPolygon& h) { return h.holds(centroid, t); })) continue;
        kept.push_back(tri);
    }
    return kept;
}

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
    const auto n = static_cast<int64_t>(boundary.size());
    if (n < 3) throw Error(Error::InsufficientPoints{"Boundary must have at least 3 points, got " + std::to_string(n)});

    std::vector<Vec2d> points(boundary.begin(), boundary.end());
    std::vector<Edge> constraints;
    for (int64_t i = 0; i < n; ++i) constraints.emplace_back(i, (i + 1) % n);
    std::vector<int64_t> boundaryIndices(static_cast<std::size_t>(n));
    std::iota(boundaryIndices.begin(), boundaryIndices.end(), int64_t{0});
    std::vector<std::vector<int64_t>> holeIndicesList;
    for (const auto& hole : holes) {
        if (hole.size() < 3) continue;
        const auto s = static_cast<int64_t>(points.size());
        const auto m = static_cast<int64_t>(hole.size());
        points.insert(points.end(), hole.begin(), hole.end());
        std::vector<int64_t> indices;
        for (int64_t k = 0; k < m; ++k) {
            constraints.emplace_back(s + k, s + (k + 1) % m);
            indices.push_back(s + k);
        }
        holeIndicesList.push_back(std::move(indices));
    }
    points.insert(points.end(), interiorPoints.begin(), interiorPoints.end());

    // The Delaunay step refuses non-finite coordinates, which splitting would have to order.
    std::vector<Triangle> triangles = DelaunayTriangulation::triangulate(points, tolerance);
    const std::vector<Edge> split = expandConstraintsAtIntermediateVertices(constraints, points, tolerance);
    triangles = enforceConstraints(std::move(triangles), points, split, tolerance);
    triangles = removeExteriorTriangles(triangles, points, boundaryIndices, holeIndicesList, tolerance);
    return {std::move(triangles), std::move(points)};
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
