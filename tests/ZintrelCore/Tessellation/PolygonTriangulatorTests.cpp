/*
 * Pins down how a polygon with holes is refused, triangulated and validated. The triangulating
 * calls throw on the first fault they find in the loops, while validate gathers its faults in a
 * list and returns them. Triangulation itself is checked against ConstrainedDelaunay, called with
 * the same arguments, and against areas worked out by hand. The tests share a 4 by 4 square and
 * two holes that lie apart inside it, so the expected numbers depend on those coordinates.
 */
#include "ZintrelCore/Tessellation/PolygonTriangulator.hpp"

#include "ZintrelCore/Support/ErrorTestSupport.hpp"
#include "ZintrelCore/Tessellation/ConstrainedDelaunay.hpp"
#include "ZintrelCore/Tessellation/TriangulationTestSupport.hpp"

namespace zintrel::polygontriangulatortests {
namespace {

using PolygonTriangulation::Error;
using PolygonTriangulation::ValidationError;
using PolygonTriangulation::ValidationResult;
using Loop = std::vector<Vec2d>;

constexpr double tolerance = 1e-9;

// Counter-clockwise, as triangulate demands of a boundary; its area is 16.
const Loop square{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
const Loop clockwiseSquare{{0, 0}, {0, 4}, {4, 4}, {4, 0}};
const Loop hole0{{1, 1}, {1, 2}, {2, 2}, {2, 1}};  // clockwise
// Clockwise too, with an area of 1 like hole0. Reading it backwards gives the counter-clockwise
// hole the refusal cases need.
const Loop hole1{{2.5, 2.5}, {2.5, 3.5}, {3.5, 3.5}, {3.5, 2.5}};

TEST(PolygonTriangulator, RefusesBadLoopsWithTheirTexts) {
    struct Case {
        const char* name;
        Loop boundary;
        std::vector<Loop> holes;
        Error::Case expected;
    };
    // Each case shows which check comes first. Two points enclose no area, yet the count is
    // reported, not the winding. Three points on a line have zero area, which does not count as
    // counter-clockwise for a boundary. The closed loops wind the right way, so only the repeated
    // end point is left to refuse.
    const Case cases[] = {
        {"ShortBoundary", {{0, 0}, {1, 0}}, {}, Error::InsufficientPoints{"Boundary must have at least 3 points, got 2"}},
        {"ClockwiseBoundary", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, {}, Error::InvalidWindingOrder{"Boundary must be counter-clockwise"}},
        {"FlatBoundary", {{0, 0}, {1, 0}, {2, 0}}, {}, Error::InvalidWindingOrder{"Boundary must be counter-clockwise"}},
        {"ClosedBoundary", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, {}, Error::ClosedPolygon{"Boundary must be open (first point != last point)"}},
        {"ShortHole", square, {{{1, 1}, {2, 2}}}, Error::InsufficientPoints{"Hole 0 must have at least 3 points, got 2"}},
        {"CounterClockwiseSecondHole", square, {hole0, Loop(hole1.rbegin(), hole1.rend())}, Error::InvalidWindingOrder{"Hole 1 must be clockwise"}},
        {"ClosedHole", square, {hole0, {{3, 3}, {3, 3.5}, {3.5, 3.5}, {3, 3}}}, Error::ClosedPolygon{"Hole 1 must be open (first point != last point)"}},
        // The checks of hole 0 all come before those of hole 1.
        {"HoleOrder", square, {{{1, 1}, {1.5, 1.5}}, Loop(hole1.rbegin(), hole1.rend())}, Error::InsufficientPoints{"Hole 0 must have at least 3 points, got 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errortest::thrownCase<Error>([&] { PolygonTriangulator::triangulate(c.boundary, c.holes, tolerance); }),
                  c.expected);
        EXPECT_EQ(errortest::thrownCase<Error>([&] { PolygonTriangulator::triangulateIndices(c.boundary, c.holes, tolerance); }),
                  c.expected);
    }
    try {
        PolygonTriangulator::triangulate(clockwiseSquare, tolerance);
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Boundary must be counter-clockwise");
    }
    // A hole of zero area passes its orientation check.
    EXPECT_NO_THROW(PolygonTriangulator::triangulate(square, std::vector<Loop>{{{1, 1}, {2, 2}, {3, 3}}}, tolerance));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Points are numbered through boundary, holes and extra points in turn: the square takes 0 to
    // 3 and there are no holes, so the extra point is number 4.
    EXPECT_EQ(errortest::thrownCase<Error>([&] { PolygonTriangulator::triangulate(square, std::vector<Loop>{}, Loop{{nan, 1}}, tolerance); }),
              Error::Case(Error::DegenerateInput{"Point 4 has a non-finite coordinate"}));
}

TEST(PolygonTriangulator, TriangulatesThroughTheConstrainedTriangulation) {
    const std::vector<int64_t> flat = PolygonTriangulator::triangulateIndices(Loop{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, tolerance);
    ASSERT_EQ(flat.size(), 6u);
    std::vector<PolygonTriangulation::Triangle> triangles{{flat[0], flat[1], flat[2]}, {flat[3], flat[4], flat[5]}};
    // The four corners lie on one circle, so either diagonal would be a Delaunay answer; the test
    // fixes the one from 1 to 3.
    EXPECT_EQ(triangulationtest::canonical(triangles), (std::vector<std::array<int64_t, 3>>{{0, 1, 3}, {1, 2, 3}}));

    const std::vector<Loop> holes{hole0, hole1};
    const auto result = PolygonTriangulator::triangulate(square, holes, Loop{{3, 1}}, tolerance);
    EXPECT_EQ(result, ConstrainedDelaunay::triangulate(square, holes, Loop{{3, 1}}, tolerance));
    // Four boundary corners, twice four hole corners and the one extra point: 4 + 8 + 1 = 13.
    EXPECT_EQ(result.points.size(), 13u);
    // The triangles must cover the square less its holes: 16 - 1 - 1 = 14.
    EXPECT_NEAR(triangulationtest::expectNoOverlapAt(result.triangles, result.points), 14, 1e-12);
    EXPECT_EQ(PolygonTriangulator::triangulateIndices(square, holes, tolerance),
              PolygonTriangulator::triangulate(square, holes, tolerance).flatIndices());
}

// Unlike triangulate, validate accepts a clockwise boundary.
TEST(PolygonTriangulator, Validation) {
    using V = ValidationError;
    struct Case {
        const char* name;
        Loop boundary;
        std::vector<Loop> holes;
        std::vector<ValidationError> expected;  // empty: valid
    };
    // Edge i runs from point i to the next, and the last edge returns to point 0. In BowTie edges
    // 0 and 2 cross at (1, 1); for a hole, its own index comes before the two edges. Loops short
    // of points yield only their count errors. NestedHoles have no crossing edges and
    // CrossingHoles have no corner inside one another, so overlap needs both a containment and an
    // edge test.
    const Case cases[] = {
        {"Square", square, {}, {}},
        {"ClockwiseSquare", clockwiseSquare, {}, {}},
        {"SquareWithHoles", square, {hole0, hole1}, {}},
        {"TooFewPoints", {{0, 0}, {1, 0}}, {{{1, 1}}},
         {V::InsufficientPoints{"Boundary must have at least 3 points"}, V::InsufficientPoints{"Hole 0 must have at least 3 points, has 1"}}},
        {"BowTie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, {}, {V::SelfIntersectingBoundary{0, 2}}},
        // The closing edge 3 crosses edge 1.
        {"CrossingClosingEdge", {{0, 0}, {4, 0}, {4, 4}, {6, 2}}, {}, {V::SelfIntersectingBoundary{1, 3}}},
        {"SelfIntersectingHole", square, {hole0, {{2.5, 2.5}, {3.5, 3.5}, {3.5, 2.5}, {2.5, 3.5}}}, {V::SelfIntersectingHole{1, 0, 2}}},
        {"HoleOutside", square, {hole0, {{5, 5}, {5, 6}, {6, 6}}}, {V::HoleOutsideBoundary{1}}},
        // One corner inside is enough: a hole across the boundary is not reported.
        {"HoleAcrossTheBoundary", square, {{{3, 3}, {3, 5}, {5, 5}, {5, 3}}}, {}},
        {"HolesSharingAVertex", square, {hole0, {{2, 2}, {2, 3}, {3, 3}, {3, 2}}}, {V::OverlappingHoles{0, 1}}},
        {"NestedHoles", square, {{{0.5, 0.5}, {0.5, 3.5}, {3.5, 3.5}, {3.5, 0.5}}, hole0}, {V::OverlappingHoles{0, 1}}},
        {"CrossingHoles", square, {{{1, 1.5}, {1, 2.5}, {3, 2.5}, {3, 1.5}}, {{1.5, 1}, {1.5, 3}, {2.5, 3}, {2.5, 1}}}, {V::OverlappingHoles{0, 1}}},
        {"EverythingAtOnce", {{0, 0}, {4, 4}, {4, 0}, {0, 4}}, {{{9, 9}, {9, 10}, {10, 10}}, {{9.5, 9.5}, {9.5, 9.8}, {9.8, 9.8}}},
         {V::SelfIntersectingBoundary{0, 2}, V::HoleOutsideBoundary{0}, V::HoleOutsideBoundary{1}, V::OverlappingHoles{0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ValidationResult result = PolygonTriangulator::validate(c.boundary, c.holes, tolerance);
        EXPECT_EQ(result.isValid(), c.expected.empty());
        // The lists are compared in order: boundary faults first, then those of single holes, then
        // overlapping pairs.
        EXPECT_EQ(result.errors(), c.expected);
    }
    EXPECT_TRUE(ValidationResult::valid().isValid());
    EXPECT_TRUE(ValidationResult::valid().errors().empty());
}

}  // namespace
}  // namespace zintrel::polygontriangulatortests
