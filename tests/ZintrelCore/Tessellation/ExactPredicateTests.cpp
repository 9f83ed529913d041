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

}  // namespace
}  // namespace zintrel
