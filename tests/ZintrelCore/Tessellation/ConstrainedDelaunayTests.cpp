#include "ZintrelCore/Tessellation/ConstrainedDelaunay.hpp"

#include <map>
#include <random>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Support/ErrorTestSupport.hpp"
#include "ZintrelCore/Tessellation/DelaunayTriangulation.hpp"
#include "ZintrelCore/Tessellation/TriangulationTestSupport.hpp"

namespace zintrel::constraineddelaunaytests {
namespace {

using ConstrainedDelaunay::pointInPolygon;
using ConstrainedDelaunay::segmentsIntersectProperly;
using ConstrainedDelaunay::signedPolygonArea;
using PolygonTriangulation::Edge;
using PolygonTriangulation::Error;
using PolygonTriangulation::Result;
using PolygonTriangulation::Triangle;
using triangulationtest::canonical;
using Loop = std::vector<Vec2d>;
using Canonical = std::vector<std::array<int64_t, 3>>;

constexpr double tolerance = 1e-9;

Result triangulate(const Loop& boundary, const std::vector<Loop>& holes = {}, const Loop& interior = {}) {
    return ConstrainedDelaunay::triangulate(boundary, holes, interior, tolerance);
}

double areaOf(const Result& result) { return triangulationtest::expectNoOverlapAt(result.triangles, result.points); }

bool hasEdge(const Result& result, Edge edge) {
    return std::any_of(result.triangles.begin(), result.triangles.end(), [&](const Triangle& t) {
        return Edge(t.v0, t.v1) == edge || Edge(t.v1, t.v2) == edge || Edge(t.v2, t.v0) == edge;
    });
}

TEST(ConstrainedDelaunay, KnownRegions) {
    struct Case {
        const char* name;
        Loop boundary;
        std::vector<Loop> holes;
        Loop interior;
        std::size_t pointCount;
        std::size_t triangleCount;
        double area;
    };
    const Case cases[] = {
        {"SquareWithHole", {{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{{1, 1}, {1, 3}, {3, 3}, {3, 1}}}, {}, 8, 8, 12},
        {"LShape", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, {}, {}, 6, 4, 3},
        {"Pentagon", {{3, 4}, {6, 6}, {2, 4}, {0, 5}, {3, 2}}, {}, {}, 5, 3, 3.5},
        {"PointOnAnEdge", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {}, {{1, 0}}, 5, 3, 4},
        {"InteriorPointOutside", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {}, {{5, 5}}, 5, 2, 4},
        // A hole of two points is no hole: neither its points nor its edges take part.
        {"TwoPointHole", {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {{{0.5, 0.5}, {1.5, 1.5}}}, {}, 4, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = triangulate(c.boundary, c.holes, c.interior);
        EXPECT_EQ(result.points.size(), c.pointCount);
        EXPECT_EQ(result.triangles.size(), c.triangleCount);
        EXPECT_NEAR(areaOf(result), c.area, 1e-12);
        for (std::size_t i = 0; i < c.boundary.size(); ++i) EXPECT_EQ(result.points[i], c.boundary[i]);
    }
}

TEST(ConstrainedDelaunay, ForcesMissingBoundaryEdges) {
    // The Delaunay triangles of this boundary lack the edge 1-2, which the edge 0-3 crosses.
    const Loop pentagon{{3, 4}, {6, 6}, {2, 4}, {0, 5}, {3, 2}};
    const auto delaunay = DelaunayTriangulation::triangulate(pentagon, tolerance);
    EXPECT_FALSE(hasEdge({delaunay, pentagon}, Edge(1, 2)));
    EXPECT_EQ(canonical(triangulate(pentagon).triangles), (Canonical{{0, 1, 2}, {0, 2, 4}, {2, 3, 4}}));

    // A point on the edge 0-1 splits it into 0-4 and 4-1; every triangle then uses the point.
    const Result split = triangulate({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {}, {{1, 0}});
    EXPECT_TRUE(hasEdge(split, Edge(0, 4)));
    EXPECT_TRUE(hasEdge(split, Edge(1, 4)));
    for (const Triangle& t : split.triangles) EXPECT_TRUE(t.contains(4));

    const Result holed = triangulate({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{{1, 1}, {1, 3}, {3, 3}, {3, 1}}});
    for (const Triangle& t : holed.triangles) {
        const Vec2d centroid = (holed.points[t.v0] + holed.points[t.v1] + holed.points[t.v2]) / 3.0;
        EXPECT_FALSE(centroid.x > 1 && centroid.x < 3 && centroid.y > 1 && centroid.y < 3);
    }
}

TEST(ConstrainedDelaunay, RefusesShortBoundariesAndNonFiniteCoordinates) {
    using errortest::thrownCase;
    EXPECT_EQ(thrownCase<Error>([] { triangulate({{0, 0}, {1, 0}}); }),
              Error::Case(Error::InsufficientPoints{"Boundary must have at least 3 points, got 2"}));
    // Index 5 of the combined list: four boundary points, then the interior point.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(thrownCase<Error>([&] { triangulate({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {}, {{1, 1}, {nan, 1}}); }),
              Error::Case(Error::DegenerateInput{"Point 5 has a non-finite coordinate"}));
}

TEST(ConstrainedDelaunay, Predicates) {
    EXPECT_TRUE(segmentsIntersectProperly({0, 0}, {2, 2}, {0, 2}, {2, 0}, tolerance));
    EXPECT_FALSE(segmentsIntersectProperly({0, 0}, {2, 2}, {2, 2}, {3, 0}, tolerance));  // shared end
    EXPECT_FALSE(segmentsIntersectProperly({0, 0}, {2, 0}, {1, 0}, {1, 1}, tolerance));  // touching
    EXPECT_FALSE(segmentsIntersectProperly({0, 0}, {2, 0}, {1, -1e-10}, {1, 1}, tolerance));  // within the band
    EXPECT_FALSE(segmentsIntersectProperly({0, 0}, {2, 0}, {1, 0}, {3, 0}, tolerance));  // collinear overlap

    const Loop square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    struct Case {
        Vec2d p;
        bool inside;
    };
    for (const Case& c : {Case{{0.5, 0.5}, true}, Case{{1, 1}, true}, Case{{0.5, -0.5e-9}, true},
                          Case{{0.5, -2e-9}, false}, Case{{2, 0.5}, false}, Case{{-0.5, 0.5}, false}}) {
        SCOPED_TRACE(::testing::Message() << c.p.x << ", " << c.p.y);
        EXPECT_EQ(pointInPolygon(c.p, square, tolerance), c.inside);
    }
    EXPECT_FALSE(pointInPolygon({0, 0}, Loop{{0, 0}, {1, 0}}, tolerance));

    const Loop clockwise(square.rbegin(), square.rend());
    EXPECT_EQ(signedPolygonArea(square), 1);
    EXPECT_EQ(signedPolygonArea(clockwise), -1);
    EXPECT_EQ(signedPolygonArea(Loop{{0, 0}, {1, 0}}), 0);
    EXPECT_TRUE(ConstrainedDelaunay::isCounterClockwise(square));
    EXPECT_FALSE(ConstrainedDelaunay::isCounterClockwise(clockwise));
    EXPECT_FALSE(ConstrainedDelaunay::isCounterClockwise(Loop{{0, 0}, {1, 0}}));
    EXPECT_EQ(ConstrainedDelaunay::ensureCounterClockwise(clockwise), square);
    EXPECT_EQ(ConstrainedDelaunay::ensureCounterClockwise(square), square);
    EXPECT_EQ(ConstrainedDelaunay::ensureCounterClockwise(Loop{{0, 0}, {1, 0}}), (Loop{{1, 0}, {0, 0}}));
    EXPECT_EQ(ConstrainedDelaunay::ensureClockwise(square), clockwise);
    EXPECT_EQ(ConstrainedDelaunay::ensureClockwise(clockwise), clockwise);
    EXPECT_EQ(ConstrainedDelaunay::ensureClockwise(Loop{{0, 0}, {1, 0}}), (Loop{{0, 0}, {1, 0}}));
}

// ---- polygons with holes and interior points ----------------------------------------------------

struct Region {
    std::string name;
    Loop boundary;
    std::vector<Loop> holes;
    Loop interior;  // every one strictly inside the region
};

Loop circle(Vec2d center, double radius, int count, bool clockwise) {
    Loop loop;
    for (int k = 0; k < count; ++k) {
        const double angle = (clockwise ? -1 : 1) * twoPi * k / count;
        loop.push_back({center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)});
    }
    return loop;
}

Region star(std::mt19937_64& rng, int spikes) {
    std::uniform_real_distribution<double> jitter(0.9, 1.1);
    Region r{"Star" + std::to_string(spikes), {}, {}, {}};
    for (int k = 0; k < 2 * spikes; ++k) {
        const double angle = twoPi * k / (2 * spikes);
        const double radius = (k % 2 == 0 ? 10.0 : 4.0) * jitter(rng);
        r.boundary.push_back({radius * std::cos(angle), radius * std::sin(angle)});
    }
    r.holes = {circle({-1.5, 0}, 1, 12, true), circle({1.5, 0.5}, 0.8, 9, true)};
    std::uniform_real_distribution<double> coordinate(-3.2, 3.2);
    while (r.interior.size() < 40) {
        const Vec2d p{coordinate(rng), coordinate(rng)};
        if (length(p) < 3.3 && length(p - Vec2d{-1.5, 0}) > 1.1 && length(p - Vec2d{1.5, 0.5}) > 0.9) r.interior.push_back(p);
    }
    return r;
}

// A spine along the bottom with 50 teeth 0.6 wide and 8 high; square holes in the spine, a point in
// every tooth.
Region comb() {
    Region r{"Comb", {{0, 0}, {100, 0}, {100, 2}}, {}, {}};
    for (int k = 49; k >= 0; --k) {
        const double x = 2.0 * k + 0.7;
        r.boundary.insert(r.boundary.end(), {{x + 0.6, 2}, {x + 0.6, 10}, {x, 10}, {x, 2}});
    }
    r.boundary.push_back({0, 2});
    for (int k = 0; k < 10; ++k) {
        const double x = 10.0 * k + 4;
        r.holes.push_back({{x, 0.5}, {x, 1.5}, {x + 1, 1.5}, {x + 1, 0.5}});
    }
    for (int k = 0; k < 50; ++k) r.interior.push_back({2.0 * k + 1.0, 6.0 + 0.01 * k});
    return r;
}

// A band 0.5 wide wound two and a half times around the origin, sampled finely along both sides,
// with small round holes and a row of points along its middle.
Region spiral() {
    Region r{"Spiral", {}, {}, {}};
    const int samples = 200;
    const double turns = 2.5;
    const auto centre = [&](double s) {
        const double angle = twoPi * turns * s;
        const double radius = 1 + 2 * turns * s;
        return std::pair{Vec2d{radius * std::cos(angle), radius * std::sin(angle)}, radius};
    };
    Loop inner;
    for (int i = 0; i <= samples; ++i) {
        const double s = static_cast<double>(i) / samples;
        const auto [p, radius] = centre(s);
        r.boundary.push_back(p * ((radius + 0.25) / radius));
        inner.push_back(p * ((radius - 0.25) / radius));
    }
    r.boundary.insert(r.boundary.end(), inner.rbegin(), inner.rend());
    for (const double s : {0.2, 0.5, 0.8}) r.holes.push_back(circle(centre(s).first, 0.1, 10, true));
    for (int i = 1; i < 40; ++i) {
        const double s = i / 40.0 + 0.0123;
        if (std::abs(s - 0.2) > 0.03 && std::abs(s - 0.5) > 0.03 && std::abs(s - 0.8) > 0.03)
            r.interior.push_back(centre(s).first);
    }
    return r;
}

// Every loop edge appears among the triangles' edges, split at the points that lie on it.
void expectLoopEdges(const Result& result, std::size_t first, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        const auto a = static_cast<int64_t>(first + k), b = static_cast<int64_t>(first + (k + 1) % count);
        const Vec2d pa = result.points[a], pb = result.points[b];
        std::vector<std::pair<double, int64_t>> chain{{0, a}, {1, b}};
        for (int64_t i = 0; i < static_cast<int64_t>(result.points.size()); ++i) {
            const Vec2d p = result.points[i];
            const double along = dot(p - pa, pb - pa) / lengthSquared(pb - pa);
            if (i != a && i != b && along > 0 && along < 1 &&
                std::abs(DelaunayTriangulation::signedArea(pa, pb, p)) < 1e-12 * lengthSquared(pb - pa))
                chain.emplace_back(along, i);
        }
        std::sort(chain.begin(), chain.end());
        for (std::size_t i = 0; i + 1 < chain.size(); ++i)
            EXPECT_TRUE(hasEdge(result, Edge(chain[i].second, chain[i + 1].second)))
                << "loop edge " << a << "-" << b << " lacks its piece " << chain[i].second << "-" << chain[i + 1].second;
    }
}

TEST(ConstrainedDelaunay, PolygonsWithHolesAndInteriorPoints) {
    std::mt19937_64 rng{3};
    std::vector<Region> regions{star(rng, 5), star(rng, 17), star(rng, 60), comb(), spiral()};
    for (const Region& region : regions) {
        SCOPED_TRACE(region.name);
        ASSERT_GT(signedPolygonArea(region.boundary), 0);
        const Result result = triangulate(region.boundary, region.holes, region.interior);
        double expectedArea = signedPolygonArea(region.boundary);
        std::size_t loopVertices = region.boundary.size();
        for (const Loop& hole : region.holes) {
            ASSERT_LT(signedPolygonArea(hole), 0);
            expectedArea += signedPolygonArea(hole);
            loopVertices += hole.size();
        }
        EXPECT_NEAR(areaOf(result), expectedArea, 1e-12 * expectedArea);
        EXPECT_EQ(result.triangles.size(), loopVertices + 2 * region.holes.size() - 2 + 2 * region.interior.size());
        expectLoopEdges(result, 0, region.boundary.size());
        std::size_t first = region.boundary.size();
        for (const Loop& hole : region.holes) {
            expectLoopEdges(result, first, hole.size());
            first += hole.size();
        }
    }
}

// A 100 × 10 rectangle sampled only at its corners and the middles of its sides, with a 10 × 1
// hole a small gap above the long bottom side: the circles of the thin triangles between hole and
// side reach far beyond the rectangle. No boundary edge may go missing (a crack in a face mesh).
TEST(ConstrainedDelaunay, ThinWallsKeepTheirBoundary) {
    const Loop boundary{{0, 0}, {50, 0}, {100, 0}, {100, 5}, {100, 10}, {50, 10}, {0, 10}, {0, 5}};
    for (const double gap : {1.0, 0.1, 0.01, 0.001}) {
        SCOPED_TRACE(gap);
        const Loop hole{{45, gap}, {45, gap + 1}, {55, gap + 1}, {55, gap}};
        const Result result = triangulate(boundary, {hole});
        EXPECT_NEAR(areaOf(result), 990, 1e-9);
        expectLoopEdges(result, 0, boundary.size());
        expectLoopEdges(result, boundary.size(), hole.size());
    }
}

// Two faces meeting along x = 10, the shared side sampled alike in both, each with a hole close
// to it: both meshes must hold every piece of the shared side, or the model shows a crack.
TEST(ConstrainedDelaunay, NeighboursShareTheirCommonSide) {
    Loop shared;
    for (int k = 0; k <= 4; ++k) shared.push_back({10, 2.5 * k});
    Loop left{{0, 0}};
    left.insert(left.end(), shared.begin(), shared.end());
    left.push_back({0, 10});
    Loop right(shared.rbegin(), shared.rend());
    right.insert(right.end(), {{20, 0}, {20, 10}});
    const Loop leftHole{{9.99, 4}, {8, 4}, {8, 6}, {9.99, 6}};
    const Loop rightHole{{10.01, 4}, {10.01, 6}, {12, 6}, {12, 4}};
    const Result a = triangulate(left, {leftHole});
    const Result b = triangulate(right, {rightHole});
    EXPECT_NEAR(areaOf(a), 100 - 2 * 1.99, 1e-9);
    EXPECT_NEAR(areaOf(b), 100 - 2 * 1.99, 1e-9);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(hasEdge(a, Edge(1 + k, 2 + k)));
        EXPECT_TRUE(hasEdge(b, Edge(k, k + 1)));
    }
}

// Each directed edge of the triangles at most once: triangles that overlap, or a walk that filled a
// cavity which was no polygon, use some edge twice the same way. Exact at any magnitude.
void expectNoDirectedEdgeTwice(const Result& result) {
    std::map<std::pair<int64_t, int64_t>, int> uses;
    for (const Triangle& t : result.triangles) {
        for (const int64_t v : t.indices()) ASSERT_TRUE(v >= 0 && static_cast<std::size_t>(v) < result.points.size());
        ++uses[{t.v0, t.v1}];
        ++uses[{t.v1, t.v2}];
        ++uses[{t.v2, t.v0}];
    }
    for (const auto& [edge, count] : uses) EXPECT_EQ(count, 1) << edge.first << " -> " << edge.second;
}

// Points whose magnitudes span the doubles (the fuzzer's boundary: nine points from 5e-322 to
// 1.3e286, then the origin). Scaled for the exact tests, the smallest underflowed, their products
// even more, so the Delaunay triangulation's tests contradicted each other and left a neighbour
// link one-sided; the walk forcing the boundary in then crossed into a triangle that lacked the
// corner it had just dropped and shifted by, and indexed with, −1. Coordinates below 2^-180 of
// the largest now count as 0 for every test, the walk tests the same coordinates as the
// triangulation it walks, and it leaves a segment out rather than follow a link that does not
// hold the edge it crosses.
TEST(ConstrainedDelaunay, PointsOfExtremeMagnitudeStillMakeATriangulation) {
    Loop fuzzed{{-0x1.28d686f4a25p+380, -0x1.691936e4621fcp+444}, {0x1.eb9946f4a25p-962, 0x1.6e1bc97724d28p-335},
                {0x1.e09e4bf9a755p+307, 0x1.6310ce7c29d78p+950},  {-0x1.e59340feac5ap-456, -0x1.6815c3712edc8p+187},
                {-0x1.1ac87623a15fp+878, 0x1.9d4af8a65401bp-528}, {0x1.1fcd7b28d6843p+99, 0x1.6d1ac8762936ep-576},
                {0x1.ef9d4af8a654p+50, 0x1.621fcd7b28d68p+741},   {0x1.0dbb691936e93p-431, -0x1.1ac87b9946f4ap+878},
                {0x1.9d4af8a65401bp-528, 0x0.0000000000068p-1022}, {0, 0}};
    expectNoDirectedEdgeTwice(ConstrainedDelaunay::triangulate(fuzzed, {}, {}, 0));
    std::mt19937_64 rng{17};
    std::uniform_real_distribution<double> mantissa(-1, 1);
    std::uniform_int_distribution<int> exponent(-1074, 1020);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        Loop boundary, hole, interior;
        const auto point = [&] { return Vec2d{std::ldexp(mantissa(rng), exponent(rng)), std::ldexp(mantissa(rng), exponent(rng))}; };
        for (int i = 0; i < 14; ++i) boundary.push_back(point());
        for (int i = 0; i < 5; ++i) hole.push_back(point());
        for (int i = 0; i < 6; ++i) interior.push_back(point());
        const std::vector<Loop> holes{hole};
        expectNoDirectedEdgeTwice(ConstrainedDelaunay::triangulate(boundary, holes, interior, 0));
    }
}

}  // namespace
}  // namespace zintrel::constraineddelaunaytests
