#include "ZintrelCore/Tessellation/DelaunayTriangulation.hpp"

#include <numbers>
#include <unordered_set>

#include "ZintrelCore/Support/ErrorTestSupport.hpp"
#include "ZintrelCore/Tessellation/TriangulationTestSupport.hpp"

namespace zintrel::delaunaytriangulationtests {
namespace {

using DelaunayTriangulation::triangulate;
using PolygonTriangulation::Edge;
using PolygonTriangulation::Error;
using PolygonTriangulation::Triangle;
using triangulationtest::canonical;
using Canonical = std::vector<std::array<int64_t, 3>>;

constexpr double tolerance = 1e-9;

// n points of the 2^20 × 2^20 lattice of spacing unit, uniformly at random.
std::vector<Vec2d> randomLatticePoints(std::mt19937_64& rng, int n, double unit) {
    std::uniform_int_distribution<int64_t> coordinate(0, 1048575);
    std::vector<Vec2d> points;
    for (int i = 0; i < n; ++i)
        points.push_back({static_cast<double>(coordinate(rng)) * unit, static_cast<double>(coordinate(rng)) * unit});
    return points;
}

TEST(DelaunayTriangulation, KnownSmallInputs) {
    struct Case {
        const char* name;
        std::vector<Vec2d> points;
        Canonical expected;
    };
    const Case cases[] = {
        {"Triangle", {{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}},
        {"ThreeCollinear", {{0, 0}, {1, 0}, {2, 0}}, {}},
        {"FourCollinear", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {}},
        {"VerticalCollinear", {{5, 0}, {5, 2}, {5, 1}, {5, -7}}, {}},
        // The fourth corner lies on the circle of the first three and so counts as inside it.
        {"UnitSquare", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 3}, {1, 2, 3}}},
        // A repeated point lies on the circle of every triangle around the first copy and takes
        // its place.
        {"RepeatedPoint", {{0, 0}, {1, 0}, {0, 1}, {0, 0}}, {{1, 2, 3}}},
        {"PointOnHullEdge", {{0, 0}, {2, 0}, {0, 2}, {1, 0}}, {{0, 2, 3}, {1, 2, 3}}},
        {"PointInside", {{0, 0}, {4, 0}, {0, 4}, {1, 1}}, {{0, 1, 3}, {0, 2, 3}, {1, 2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto triangles = triangulate(c.points, tolerance);
        EXPECT_EQ(canonical(triangles), c.expected);
        for (const Triangle& t : triangles) EXPECT_TRUE(t.v0 < t.v1 && t.v1 < t.v2);
    }
}

// Three points almost in line, as a straight edge's ends and middle come out of a cap's parameter
// curves, make a flat triangle whose circle holds half the plane; a fourth point beyond their line
// found every triangle around the middle point bad and dropped it. Every point must stay.
TEST(DelaunayTriangulation, NearlyCollinearHullKeepsItsMiddlePoint) {
    const std::vector<Vec2d> points{{0.57575757557392104, 0.090909091900826328},
                                    {0.78787878718089988, 0.54545454534435267},
                                    {0.99999999878787871, 0.99999999878787893},
                                    {0.49999999999999994, 0.60606060580348953},
                                    {1.2121212018161047e-09, 0.2121212128191001},
                                    {0.49999999999999994, 0.10606060701561065},
                                    {0.99999999878787871, 1.2121212018161049e-09},
                                    {0.78787878718089988, 0.045454546556473761}};
    for (const std::size_t count : {std::size_t{4}, points.size()}) {
        SCOPED_TRACE(count);
        std::vector<bool> used(count);
        for (const Triangle& t : triangulate(std::span(points.data(), count), tolerance))
            for (const int64_t corner : t.indices()) used[static_cast<std::size_t>(corner)] = true;
        for (std::size_t i = 0; i < count; ++i) EXPECT_TRUE(used[i]) << i;
    }
}

TEST(DelaunayTriangulation, RefusesTooFewAndNonFinitePoints) {
    using errortest::thrownCase;
    using Case = Error::Case;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(thrownCase<Error>([] { triangulate(std::vector<Vec2d>{{0, 0}, {1, 0}}, tolerance); }),
              Case(Error::InsufficientPoints{"Need at least 3 points for triangulation, got 2"}));
    EXPECT_EQ(thrownCase<Error>([] { triangulate(std::vector<Vec2d>{}, tolerance); }),
              Case(Error::InsufficientPoints{"Need at least 3 points for triangulation, got 0"}));
    EXPECT_EQ(thrownCase<Error>([&] { triangulate(std::vector<Vec2d>{{0, 0}, {1, 0}, {0, 1}, {nan, 2}}, tolerance); }),
              Case(Error::DegenerateInput{"Point 3 has a non-finite coordinate"}));
    EXPECT_EQ(thrownCase<Error>([&] { triangulate(std::vector<Vec2d>{{0, 0}, {1, -inf}, {0, 1}}, tolerance); }),
              Case(Error::DegenerateInput{"Point 1 has a non-finite coordinate"}));
    try {
        triangulate(std::vector<Vec2d>{{0, 0}}, tolerance);
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Need at least 3 points for triangulation, got 1");
    }
}

TEST(DelaunayTriangulation, EnclosingTriangle) {
    using DelaunayTriangulation::createSuperTriangle;
    // A box smaller than 1 each way counts as 1: d = 10 around the middle (0.25, 0.5).
    const std::vector<Vec2d> small{{0, 0.25}, {0.5, 0.75}};
    const auto tiny = createSuperTriangle(small, 10);
    EXPECT_EQ(tiny.points, (std::vector<Vec2d>{{0.25 - 20, 0.5 - 10}, {0.25 + 20, 0.5 - 10}, {0.25, 0.5 + 20}}));
    EXPECT_EQ((std::array<int64_t, 3>{tiny.triangle.v0, tiny.triangle.v1, tiny.triangle.v2}),
              (std::array<int64_t, 3>{0, 1, 2}));
    // The circle passes through all three corners.
    for (const Vec2d& corner : tiny.points)
        EXPECT_NEAR(lengthSquared(corner - tiny.triangle.circumcenter), tiny.triangle.circumradiusSquared, 1e-9);

    const auto wide = createSuperTriangle(std::vector<Vec2d>{{-3, 1}, {5, 2}}, 2);
    EXPECT_EQ(wide.points, (std::vector<Vec2d>{{1 - 32, 1.5 - 16}, {1 + 32, 1.5 - 16}, {1, 1.5 + 32}}));
    EXPECT_EQ(createSuperTriangle({}, 10).points, (std::vector<Vec2d>{{-100, -100}, {100, -100}, {0, 100}}));
}

TEST(DelaunayTriangulation, CircumcircleOfDegenerateTriangleIsInfinite) {
    using DelaunayTriangulation::CircumcircleTriangle;
    const auto flat = CircumcircleTriangle::computeCircumcircle({0, 0}, {1, 1}, {2, 2});
    EXPECT_EQ(flat.center, Vec2d(1, 1));
    EXPECT_EQ(flat.radiusSquared, std::numeric_limits<double>::infinity());
    const auto right = CircumcircleTriangle::computeCircumcircle({0, 0}, {2, 0}, {0, 2});
    EXPECT_EQ(right.center, Vec2d(1, 1));
    EXPECT_EQ(right.radiusSquared, 2);
}

TEST(DelaunayTriangulation, OrientationPredicates) {
    using namespace DelaunayTriangulation;
    EXPECT_EQ(signedArea({0, 0}, {1, 0}, {0, 1}), 0.5);
    EXPECT_EQ(signedArea({0, 0}, {0, 1}, {1, 0}), -0.5);
    EXPECT_TRUE(isCounterClockwise({0, 0}, {1, 0}, {0, 1}, 1e-9));
    EXPECT_FALSE(isCounterClockwise({0, 0}, {1, 0}, {0, 1}, 0.5));
    EXPECT_TRUE(areCollinear({0, 0}, {1, 0}, {2, 1e-12}, 1e-9));
    EXPECT_FALSE(areCollinear({0, 0}, {1, 0}, {2, 1e-6}, 1e-9));
    EXPECT_TRUE(areCoincident({1, 1}, {1 + 5e-10, 1}, 1e-9));
    EXPECT_FALSE(areCoincident({1, 1}, {1 + 1e-9, 1}, 1e-9));
}

TEST(PolygonTriangulationTypes, TrianglesAndEdges) {
    const Triangle t(4, 1, 7);
    EXPECT_EQ(t.indices(), (std::array<int64_t, 3>{4, 1, 7}));
    EXPECT_TRUE(t.contains(7));
    EXPECT_FALSE(t.contains(2));
    EXPECT_EQ(t.edgeOpposite(4), Edge(1, 7));
    EXPECT_EQ(t.edgeOpposite(1), Edge(4, 7));
    EXPECT_EQ(t.edgeOpposite(7), Edge(1, 4));
    EXPECT_EQ(t.edgeOpposite(3), std::nullopt);
    EXPECT_NE(Triangle(0, 1, 2), Triangle(1, 2, 0));

    const Edge e(5, 2);
    EXPECT_EQ(e.a, 2);
    EXPECT_EQ(e.b, 5);
    EXPECT_EQ(e, Edge(2, 5));
    EXPECT_EQ(e.other(2), 5);
    EXPECT_EQ(e.other(5), 2);
    EXPECT_EQ(e.other(3), std::nullopt);

    const std::unordered_set<Triangle> triangles{Triangle(0, 1, 2), Triangle(1, 2, 0), Triangle(0, 1, 2)};
    EXPECT_EQ(triangles.size(), 2u);
    const std::unordered_set<Edge> edges{Edge(1, 2), Edge(2, 1), Edge(1, 3)};
    EXPECT_EQ(edges.size(), 2u);

    const PolygonTriangulation::Result result{{Triangle(0, 1, 2), Triangle(0, 2, 3)}, {}};
    EXPECT_EQ(result.flatIndices(), (std::vector<int64_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_TRUE(PolygonTriangulation::Result{}.flatIndices().empty());
}

// Random lattice points at three scales: the exact in-circle test finds no point strictly inside
// any triangle's circle, and the triangles tile the convex hull. The tolerance is 0 here: a
// positive tolerance deliberately counts points just outside a circle as inside, which on nearly
// cocircular points picks the other diagonal.
TEST(DelaunayTriangulation, RandomPointsAreDelaunayAndCoverTheHull) {
    std::mt19937_64 rng{7};
    for (const double scale : {std::ldexp(1.0, -10), 1.0, std::ldexp(1.0, 10)}) {
        for (const int n : {3, 4, 5, 10, 50, 300, 2000}) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale << ", n " << n);
            const double unit = scale / 1048576;
            const std::vector<Vec2d> points = randomLatticePoints(rng, n, unit);
            const auto triangles = triangulate(points, 0);
            const triangulationtest::Lattice lattice(points, unit);
            for (const Triangle& t : triangles) {
                const bool ccw = lattice.orient(t.v0, t.v1, t.v2) > 0;
                const int64_t a = t.v0, b = ccw ? t.v1 : t.v2, c = ccw ? t.v2 : t.v1;
                const std::vector<int64_t> inside = lattice.pointsInsideCircle(a, b, c);
                if (!inside.empty())
                    ADD_FAILURE() << "point " << inside.front() << " inside the circle of " << a << " " << b << " " << c;
            }
            const double area = triangulationtest::expectNoOverlap(
                triangles, [&](int64_t a, int64_t b, int64_t c) { return static_cast<double>(lattice.orient(a, b, c)); });
            EXPECT_EQ(area, static_cast<double>(lattice.doubleHullArea()) / 2);
        }
    }
}

// The system's tolerance, 1e-9 in squared units, once made every point within 3e-5 of an earlier one
// a repeat and widened every circle by it: of 2,000 points in a square of side 1e-3 only about half
// stayed, and hundreds of edges failed the exact circle test. The tests are exact now: at every
// scale every point belongs to a triangle and no point lies inside any triangle's circle.
TEST(DelaunayTriangulation, SmallCoordinatesKeepEveryPointAndStayDelaunay) {
    std::mt19937_64 rng{13};
    for (const double scale : {std::ldexp(1.0, -10), std::ldexp(1.0, -24), 1.0}) {
        SCOPED_TRACE(scale);
        const double unit = scale / 1048576;
        const std::vector<Vec2d> points = randomLatticePoints(rng, 2000, unit);
        const auto triangles = triangulate(points, tolerance);
        std::vector<bool> used(points.size(), false);
        for (const Triangle& t : triangles)
            for (const int64_t v : t.indices()) used[static_cast<std::size_t>(v)] = true;
        for (std::size_t i = 0; i < points.size(); ++i) {
            // A lattice point drawn twice stands for itself once.
            const bool repeatedLater = std::find(points.begin() + static_cast<std::ptrdiff_t>(i) + 1, points.end(),
                                                 points[i]) != points.end();
            if (!repeatedLater) {
                EXPECT_TRUE(used[i]) << "point " << i << " left out";
            }
        }
        const triangulationtest::Lattice lattice(points, unit);
        int failures = 0;
        for (const Triangle& t : triangles) {
            const bool ccw = lattice.orient(t.v0, t.v1, t.v2) > 0;
            const int64_t a = t.v0, b = ccw ? t.v1 : t.v2, c = ccw ? t.v2 : t.v1;
            failures += static_cast<int>(lattice.pointsInsideCircle(a, b, c).size());
        }
        EXPECT_EQ(failures, 0);
    }
}

// With the system's tolerance the points stay a tiling of their hull at every scale, even where
// the tolerance is larger than the squared radii themselves.
TEST(DelaunayTriangulation, RandomPointsTileTheHullWithTheSystemTolerance) {
    std::mt19937_64 rng{11};
    for (const double scale : {std::ldexp(1.0, -10), 1.0, std::ldexp(1.0, 10)}) {
        for (const int n : {10, 500, 2000}) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale << ", n " << n);
            const double unit = scale / 1048576;
            const std::vector<Vec2d> points = randomLatticePoints(rng, n, unit);
            const auto triangles = triangulate(points, tolerance);
            const triangulationtest::Lattice lattice(points, unit);
            const double area = triangulationtest::expectNoOverlap(
                triangles, [&](int64_t a, int64_t b, int64_t c) { return static_cast<double>(lattice.orient(a, b, c)); });
            EXPECT_EQ(area, static_cast<double>(lattice.doubleHullArea()) / 2);
        }
    }
}

// Grids are cocircular everywhere: which diagonal each square gets depends only on the insertion
// order, so locating points by walking must give exactly the triangles of testing every circle.
TEST(DelaunayTriangulation, GridsMatchTheGlobalScan) {
    for (const int side : {2, 3, 4, 7, 16, 40, 100}) {
        SCOPED_TRACE(side);
        std::vector<Vec2d> points;
        for (int row = 0; row < side; ++row)
            for (int column = 0; column < side; ++column) points.push_back({0.5 * column - 3, 0.5 * row + 1});
        const auto triangles = triangulate(points, tolerance);
        EXPECT_EQ(triangles.size(), static_cast<std::size_t>(2 * (side - 1) * (side - 1)));
        EXPECT_EQ(canonical(triangles), canonical(triangulationtest::globalScanDelaunay(points, tolerance)));
    }
}

// Points on a circle, in order around it: m − 2 triangles filling the polygon, at every radius. At
// radius 1000 and more rounding calls triangles far from the new point bad; those must not join
// its cavity.
TEST(DelaunayTriangulation, PointsOnACircleFillTheirPolygon) {
    for (const int m : {8, 64, 512}) {
        for (const double radius : {1.0, 1000.0, 1e4}) {
            SCOPED_TRACE(::testing::Message() << m << " points, radius " << radius);
            std::vector<Vec2d> points;
            for (int k = 0; k < m; ++k) {
                const double angle = 2 * std::numbers::pi * k / m;
                points.push_back({radius * std::cos(angle), radius * std::sin(angle)});
            }
            double polygonArea = 0;
            for (int k = 0; k < m; ++k) polygonArea += DelaunayTriangulation::signedArea({0, 0}, points[k], points[(k + 1) % m]);
            const auto triangles = triangulate(points, tolerance);
            EXPECT_EQ(triangles.size(), static_cast<std::size_t>(m - 2));
            EXPECT_NEAR(triangulationtest::expectNoOverlapAt(triangles, points), polygonArea, 1e-12 * polygonArea);
        }
    }
}

// A point a hundredth of the extent... closer to a long hull edge than its length squared over
// (200 × extent): a finite enclosing triangle's corner falls inside the circle of the hull
// triangle on that edge, which is then dropped and leaves the hull edge uncovered.
TEST(DelaunayTriangulation, TrianglesCoverTheHullNextToLongEdges) {
    const std::vector<Vec2d> points{{0, 0}, {50, 0}, {100, 0}, {100, 5}, {100, 10}, {50, 10}, {0, 10},
                                    {45, 0.01}, {55, 0.01}, {55, 1.01}, {45, 1.01}};
    const auto triangles = triangulate(points, tolerance);
    EXPECT_NEAR(triangulationtest::expectNoOverlapAt(triangles, points), 1000, 1e-9);
    const auto literal = triangulationtest::globalScanDelaunay(points, tolerance);
    EXPECT_LT(triangulationtest::expectNoOverlapAt(literal, points), 1000 - 1e-3)
        << "the finite enclosing triangle no longer loses hull triangles here";
}

}  // namespace
}  // namespace zintrel::delaunaytriangulationtests

namespace zintrel::delaunaytriangulationtests {
namespace {

// Finite coordinates whose squares and products overflow make every predicate meaningless; the
// triangulation must still end, and every triangle must name points of the input.
TEST(DelaunayTriangulation, OverflowingCoordinatesGiveValidIndices) {
    std::mt19937_64 rng{5};
    std::uniform_real_distribution<double> mantissa(-1, 1);
    std::uniform_int_distribution<int> exponent(-1000, 1020);
    for (int round = 0; round < 20; ++round) {
        std::vector<Vec2d> points;
        for (int i = 0; i < 60; ++i)
            points.push_back({std::ldexp(mantissa(rng), exponent(rng)), std::ldexp(mantissa(rng), exponent(rng))});
        for (const Triangle& t : DelaunayTriangulation::triangulate(points, 1e-9))
            for (const int64_t v : t.indices()) EXPECT_TRUE(v >= 0 && v < 60);
    }
}

}  // namespace
}  // namespace zintrel::delaunaytriangulationtests
