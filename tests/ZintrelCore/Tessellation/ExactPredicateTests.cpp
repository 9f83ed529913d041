// The in-circle test's exact evaluation where the points' differences are not themselves exact
// doubles (corners of very different magnitudes): the four corners of an axis-aligned rectangle lie
// on one circle whatever their coordinates, so the answer is known without the predicate: 0 for the
// rectangle, and with one corner moved a unit in the last place along y, outside (−1) when moved
// away from the opposite side and inside (+1) when moved towards it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ZintrelCore/Tessellation/internal/ExactPredicates.hpp"

namespace zintrel {
namespace {

TEST(ExactInCircle, CornersOfARectangleOfMixedMagnitudesLieOnOneCircle) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 40; ++k) {
        // Left and bottom sides near zero, right and top far off: the differences round.
        const double x1 = 1e-3 * (1 + k / 7.0) - 0.5 * (k % 3), x2 = 12345.678901 + 977.31 * k;
        const double y1 = -3.3e-2 * k + 1e-9 * (k % 5), y2 = 9876.54321 * (k + 1) + 0.1;
        // The rounding error of p − q, exactly (Knuth's two-difference).
        const auto roundingOf = [](double p, double q) {
            const double difference = p - q, qVirtual = p - difference, pVirtual = difference + qVirtual;
            return (p - pVirtual) + (qVirtual - q);
        };
        ASSERT_NE(roundingOf(x2, x1), 0) << "the case must have inexact differences";
        const Vec2d a{x1, y1}, b{x2, y1}, c{x2, y2};  // counter-clockwise
        EXPECT_EQ(Triangulation::exact::inCircle(a, b, c, {x1, y2}), 0) << k;
        EXPECT_EQ(Triangulation::exact::inCircle(a, b, c, {x1, std::nextafter(y2, inf)}), -1) << k;
        EXPECT_EQ(Triangulation::exact::inCircle(a, b, c, {x1, std::nextafter(y2, -inf)}), 1) << k;
        // The same circle with the corners taken in another order: the sign follows the turn.
        EXPECT_EQ(Triangulation::exact::inCircle(b, c, {x1, y2}, a), 0) << k;
        EXPECT_EQ(Triangulation::exact::inCircle(c, b, a, {x1, std::nextafter(y2, inf)}), 1) << k;
    }
}

// A point inserted again is asked about every triangle round its first copy: it lies on each of
// their circles (0), however its coordinates' magnitudes mix; a unit in the last place off the copy
// it lies inside the circle when moved towards the circle's centre and outside when moved away.
// The corners are those of a cap of a shaft 5 m across whose point a hair off its axis was inserted
// twice (the answers were found there by the exact evaluation, at half the meshing's cost).
TEST(ExactInCircle, APointOnACornerOfTheTriangleLiesOnItsCircle) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const Vec2d a{1.5308084989341916e-13, -2500}, b{384.19759765845095, 2485.2173679743873},
                c{103.72275134907582, 2498.9240433169798};  // counter-clockwise, the centre near (0, 0)
    using Triangulation::exact::inCircle;
    for (const Vec2d corner : {a, b, c}) {
        EXPECT_EQ(inCircle(a, b, c, corner), 0);
        EXPECT_EQ(inCircle(c, b, a, corner), 0);
    }
    EXPECT_EQ(inCircle(a, b, c, {a.x, std::nextafter(a.y, inf)}), 1);
    EXPECT_EQ(inCircle(a, b, c, {a.x, std::nextafter(a.y, -inf)}), -1);
    EXPECT_EQ(inCircle(c, b, a, {a.x, std::nextafter(a.y, inf)}), -1);
    EXPECT_EQ(inCircle(a, b, c, {b.x, std::nextafter(b.y, -inf)}), 1);
    EXPECT_EQ(inCircle(a, b, c, {std::nextafter(b.x, inf), b.y}), -1);
    // Two corners of one rectangle given twice and a third: no circle, the determinant 0.
    EXPECT_EQ(inCircle(a, a, {b.x, a.y}, {b.x, b.y}), 0);
}

}  // namespace
}  // namespace zintrel
