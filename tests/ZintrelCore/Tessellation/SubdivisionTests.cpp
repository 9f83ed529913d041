// Conforming refinement of a face's parameter-space triangles: the cut table, refinement that
// leaves no T-junction and never splits a frozen edge, the statistics of its iterations, and the
// two ways it stops at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numbers>

#include "ZintrelCore/Tessellation/Subdivision.hpp"

namespace zintrel::Triangulation {
namespace {

// The quarter cylinder of radius 1 about z: u turns from +x to +y, v rises by 1.
NURBSSurface quarterCylinder() {
    // The middle control point's weight is the cosine of half the quarter turn, which makes the
    // quadratic an exact arc: at u = 0.5, x = (0.25 + 0.5w) / (0.5 + 0.5w) = 0.7071, so the point
    // lies on the unit circle. With a weight of 1 it would be a parabola.
    const double w = std::sqrt(0.5);
    return NURBSSurface(2, 1, {{{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
                        {{1, w, 1}, {1, w, 1}}, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1}, 1e-9);
}

// The unit square as two triangles, (0, 1, 2) and (0, 2, 3), counter-clockwise.
std::vector<Vec2d> squarePoints() {
    return {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
}
std::vector<UVTriangle> squareTriangles() {
    return {{0, 1, 2}, {0, 2, 3}};
}

// Error bound, depth and task count are what the tests vary; the remaining settings are the same
// for all of them.
Options withDepth(int64_t depth, double maxError = 0.01, int64_t tasks = 5) {
    return Options(maxError, depth, 1e-6, 0, false, 1, 4, tasks);
}

// Signed area by half the cross product of two sides: positive when the corners run
// counter-clockwise, zero when they are collinear. Triangle (0, 1, 2) of the unit square gives (1
// · 1 − 0 · 1) / 2 = 0.5.
double uvArea(const UVTriangle& t, const std::vector<Vec2d>& p) {
    const Vec2d a = p[t.v0], b = p[t.v1], c = p[t.v2];
    return ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
}

TEST(SplitTriangleWithEdges, CutsAlongTheSplitEdgesKeepingOrientation) {
    // Triangle (0, 1, 2) with split points 10 on (0, 1), 11 on (1, 2), 12 on (2, 0).
    struct Case {
        bool ab, bc, ca;
        // Compared as a vector, so the order of the pieces counts as well as their corners.
        std::vector<UVTriangle> expected;
    };
    // All eight combinations of the three flags; each split edge adds one triangle. Two splits cut
    // off a corner and leave a quadrilateral, so these rows also fix its diagonal: 10–2, 10–2 and
    // 0–11 in turn.
    const Case cases[] = {
        {false, false, false, {{0, 1, 2}}},
        {true, false, false, {{0, 10, 2}, {10, 1, 2}}},
        {false, true, false, {{0, 1, 11}, {0, 11, 2}}},
        {false, false, true, {{0, 1, 12}, {12, 1, 2}}},
        {true, true, false, {{0, 10, 2}, {10, 1, 11}, {10, 11, 2}}},
        {true, false, true, {{0, 10, 12}, {10, 1, 2}, {10, 2, 12}}},
        {false, true, true, {{0, 1, 11}, {0, 11, 12}, {12, 11, 2}}},
        {true, true, true, {{0, 10, 12}, {10, 1, 11}, {12, 11, 2}, {10, 11, 12}}},
    };
    // Thirteen slots let the ids 10 to 12 index the midpoints directly; slots 3 to 9 are not used
    // by any triangle.
    std::vector<Vec2d> points(13);
    points[0] = {0, 0};
    points[1] = {2, 0};
    points[2] = {0, 2};
    points[10] = {1, 0};
    points[11] = {1, 1};
    points[12] = {0, 1};
    for (const Case& c : cases) {
        EdgeMap map;
        // An unsplit edge is entered too, with no split point, so these cases differ from the
        // empty map tried after the loop.
        const auto add = [&map](int64_t a, int64_t b, bool split, int64_t at) {
            map[EdgeKey(a, b)] = {
                EdgeKey(a, b), {0}, split ? std::optional<int64_t>(at) : std::nullopt, std::nullopt};
        };
        add(0, 1, c.ab, 10);
        add(1, 2, c.bc, 11);
        add(2, 0, c.ca, 12);
        const std::vector<UVTriangle> cut = splitTriangleWithEdges({0, 1, 2}, map);
        EXPECT_EQ(cut, c.expected);
        for (const UVTriangle& t : cut) EXPECT_GT(uvArea(t, points), 0);
    }
    // Edges missing from the map count as unsplit, and the triangle comes back whole.
    EXPECT_EQ(splitTriangleWithEdges({0, 1, 2}, EdgeMap{}), (std::vector<UVTriangle>{{0, 1, 2}}));
}

TEST(Subdivision, NoDepthLeavesEverythingAlone) {
    std::vector<UVTriangle> triangles = squareTriangles();
    std::vector<Vec2d> points = squarePoints();
    SubdivisionTimingData timing;
    PositionCache cache;
    // The surface does call for refinement: the chord of the quarter arc strays 1 − cos 45° = 0.29
    // from it, far over the 0.01 allowed. Only the depth of 0 can keep the triangles as they are.
    subdivideTrianglesConformingWithTiming(triangles, points, quarterCylinder(), withDepth(0), {}, {}, 0,
                                           timing, cache, CancellationToken());
    EXPECT_EQ(triangles, squareTriangles());
    EXPECT_EQ(points, squarePoints());
    EXPECT_EQ(timing.iterations, 0);
    EXPECT_TRUE(timing.perIterationTiming.empty());
    EXPECT_TRUE(cache.empty());
}

// Twelve edges of a fan of six triangles on a plane: measured in four batches of three, none split.
TEST(Subdivision, FlatPatchIsMeasuredOnceAndNotSplit) {
    std::vector<Vec2d> points{{0.5, 0.5}};
    std::vector<UVTriangle> triangles;
    for (int k = 0; k < 6; ++k) {
        const double angle = k * 2 * std::numbers::pi / 6;
        points.push_back({0.5 + 0.4 * std::cos(angle), 0.5 + 0.4 * std::sin(angle)});
        // Corner 0 is the centre and 1 to 6 the rim; the modulo closes the fan, the last triangle
        // being (0, 6, 1).
        triangles.push_back({0, 1 + k, 1 + (k + 1) % 6});
    }
    const std::vector<UVTriangle> before = triangles;
    SubdivisionTimingData timing;
    PositionCache cache;
    subdivideTrianglesConformingWithTiming(triangles, points, NURBSSurface::plane(4, 4), withDepth(4), {}, {},
                                           0, timing, cache, CancellationToken());
    EXPECT_EQ(triangles, before);
    // A pass that splits nothing ends the refinement, though the depth would allow four.
    EXPECT_EQ(timing.iterations, 1);
    ASSERT_EQ(timing.perIterationTiming.size(), 1u);
    // Six spokes and six rim edges: a spoke shared by two triangles is measured once.
    EXPECT_EQ(timing.perIterationTiming[0].edgesChecked, 12);
    EXPECT_EQ(timing.perIterationTiming[0].edgesSplit, 0);
    // These figures agree with sharing 12 edges among 5 tasks: 12 / 5 rounded up is 3 per batch,
    // which fills 4 batches.
    EXPECT_EQ(timing.perIterationTiming[0].batchCount, 4);
    EXPECT_EQ(timing.perIterationTiming[0].edgesPerBatch, 3);
    EXPECT_EQ(timing.totalBatches, 4);
    EXPECT_EQ(timing.targetTasks, 5);
    EXPECT_EQ(cache.size(), points.size());
}

// Refined against a quarter cylinder with the square's left edge frozen: no triangle edge ends in
// the middle of another (every edge has one or two triangles, two inside), the frozen edge is still
// one edge, and every edge the refinement measured is within the error at its fifths.
TEST(Subdivision, RefinementConformsAndLeavesFrozenEdgesWhole) {
    const NURBSSurface surface = quarterCylinder();
    std::vector<UVTriangle> triangles = squareTriangles();
    std::vector<Vec2d> points = squarePoints();
    const EdgeKeySet frozen{EdgeKey(0, 3)};
    SubdivisionTimingData timing;
    PositionCache cache;
    subdivideTrianglesConformingWithTiming(triangles, points, surface, withDepth(8, 0.001), frozen, {}, 0,
                                           timing, cache, CancellationToken());
    // A chord turning by θ strays 1 − cos(θ/2), within 0.001 up to about 0.089 radians, so the
    // quarter turn needs at least 18 chords.
    ASSERT_GT(triangles.size(), 8u);

    // Keyed by direction: neighbours wound alike run along their common edge in opposite
    // directions.
    std::map<std::pair<int64_t, int64_t>, int> uses;
    for (const UVTriangle& t : triangles) {
        EXPECT_GT(uvArea(t, points), 0);
        ++uses[{t.v0, t.v1}];
        ++uses[{t.v1, t.v2}];
        ++uses[{t.v2, t.v0}];
    }
    const auto onSquareBoundary = [&](int64_t a, int64_t b) {
        const Vec2d p = points[a], q = points[b];
        // Exact comparison, so points added on a side must keep its coordinate at exactly 0 or 1.
        return (p.x == q.x && (p.x == 0 || p.x == 1)) || (p.y == q.y && (p.y == 0 || p.y == 1));
    };
    for (const auto& [edge, count] : uses) {
        EXPECT_EQ(count, 1);
        // At a T-junction the long edge on one side faces two short ones on the other, and none of
        // the three finds its reverse.
        const bool paired = uses.contains({edge.second, edge.first});
        EXPECT_EQ(paired, !onSquareBoundary(edge.first, edge.second)) << edge.first << "-" << edge.second;
    }
    EXPECT_TRUE(uses.contains({3, 0}) || uses.contains({0, 3}));

    double worst = 0;
    for (const auto& [edge, count] : uses) {
        // A frozen edge may not be split whatever its error, so it is exempt from the bound.
        if (EdgeKey(edge.first, edge.second) == EdgeKey(0, 3)) continue;
        const Vec3d a = surface.point(points[edge.first].x, points[edge.first].y);
        const Vec3d b = surface.point(points[edge.second].x, points[edge.second].y);
        for (const double t : {0.2, 0.4, 0.6, 0.8}) {
            const Vec2d q = points[edge.first] + t * (points[edge.second] - points[edge.first]);
            // Surface and chord are compared at the same parameter t, so uneven spacing along the
            // curve counts as error along with the bulge.
            worst = std::max(worst, length(surface.point(q.x, q.y) - (a + t * (b - a))));
        }
    }
    EXPECT_LE(worst, 0.001);
    EXPECT_EQ(static_cast<int64_t>(timing.perIterationTiming.size()), timing.iterations);
    int64_t batches = 0;
    for (const IterationTimingData& iteration : timing.perIterationTiming) batches += iteration.batchCount;
    EXPECT_EQ(batches, timing.totalBatches);
    // The last pass found nothing to split, so refinement ended by meeting the error and not by
    // running out of depth.
    EXPECT_EQ(timing.perIterationTiming.back().edgesSplit, 0);
}

TEST(Subdivision, CancelledBeforeAnIterationThrows) {
    std::vector<UVTriangle> triangles = squareTriangles();
    std::vector<Vec2d> points = squarePoints();
    SubdivisionTimingData timing;
    PositionCache cache;
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(subdivideTrianglesConformingWithTiming(triangles, points, quarterCylinder(), withDepth(4),
                                                        {}, {}, 0, timing, cache, cancelled),
                 CancellationError);
    // The throw comes before any cut, leaving the caller's triangles as they were.
    EXPECT_EQ(triangles, squareTriangles());
}

}  // namespace
}  // namespace zintrel::Triangulation
