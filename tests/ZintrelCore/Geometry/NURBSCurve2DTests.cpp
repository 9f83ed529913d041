/*
 * Checks that a planar NURBS curve behaves as a thin layer over the 3D curve it wraps. Curves come
 * from the factories, the point-list constructor or a ready 3D curve, then are read back both
 * through the 2D readers and through curve3D(), which alone shows z. Several tests build the same
 * curve directly in 3D with z = 0 and demand equality. Values that doubles hold exactly are
 * compared exactly, while results that round get tolerances that are mostly small multiples of
 * epsilon.
 */
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

namespace zintrel::nurbscurve2dtests {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double eps = std::numeric_limits<double>::epsilon();

void expectNear(Vec2d actual, Vec2d expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

// Goes through the wrapped curve because the 2D readers drop z and would hide a point that had
// left the plane.
void expectFlat(const NURBSCurve2D& curve) {
    for (const Vec3d& p : curve.curve3D().controlPoints()) EXPECT_EQ(p.z, 0);
}

TEST(NURBSCurve2D, LineIsTheUnitRangeSegment) {
    const NURBSCurve2D line = NURBSCurve2D::line({0, 0}, {2, 1}, 1e-9);
    EXPECT_EQ(line.degree(), 1);
    EXPECT_EQ(line.controlPoints(), (std::vector<Vec2d>{{0, 0}, {2, 1}}));
    EXPECT_EQ(line.weights(), (std::vector<double>{1, 1}));
    EXPECT_EQ(line.knots(), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(line.tolerance(), 1e-9);
    EXPECT_EQ(line.parameterRange(), (ClosedRange{0, 1}));
    EXPECT_EQ(line.point(0.5), (Vec2d{1, 0.5}));
    // With degree 1 and equal weights the derivative is constant, end minus start: (2, 1) − (0,
    // 0).
    EXPECT_EQ(line.derivative(0.5), (Vec2d{2, 1}));
    EXPECT_EQ(line.evenlySpacedPoints(3), (std::vector<Vec2d>{{0, 0}, {1, 0.5}, {2, 1}}));
    EXPECT_TRUE(line.isValid());
    EXPECT_FALSE(line.isClosed());
    expectFlat(line);
    EXPECT_EQ(line, NURBSCurve2D(NURBSCurve::line({0, 0, 0}, {2, 1, 0}, 1e-9)));
    // A line between equal points is a degenerate but valid curve, and closed.
    EXPECT_TRUE(NURBSCurve2D::line({3, 4}, {3, 4}, 1e-9).isClosed());
}

TEST(NURBSCurve2D, CirclesAndArcsLieAboutTheirCentreInThePlane) {
    const Vec2d center{3, -2};
    const NURBSCurve2D circle = NURBSCurve2D::circle(center, 1.5, 1e-9);
    expectFlat(circle);
    EXPECT_TRUE(circle.isClosed());
    EXPECT_EQ(circle.point(0), (Vec2d{4.5, -2}));
    // The offset has the circle's radius: 1.2² + 0.9² = 2.25 = 1.5².
    expectNear(circle.point(0.125), center + Vec2d{1.2, 0.9}, 8 * eps);

    const NURBSCurve2D arc = NURBSCurve2D::arc(center, 1.5, Angle::rad(0), Angle::rad(pi / 2), 1e-9);
    expectFlat(arc);
    EXPECT_FALSE(arc.isClosed());
    expectNear(arc.point(1), center + Vec2d{0, 1.5}, 8 * eps);
    // Sixteenths are exact in binary, so both range ends are hit exactly along with 15 inner
    // parameters.
    for (int i = 0; i <= 16; ++i) {
        EXPECT_NEAR(length(arc.point(i / 16.0) - center), 1.5, 16 * eps);
        EXPECT_NEAR(length(circle.point(i / 16.0) - center), 1.5, 16 * eps);
    }
    // Equal angles leave no sweep. Catching by hand lets the error's value be compared, not just
    // its type, and ADD_FAILURE reports a call that returns normally.
    try {
        NURBSCurve2D::arc(center, 1, Angle::rad(0.5), Angle::rad(0.5), 1e-9);
        ADD_FAILURE() << "accepted";
    } catch (const ArcError& e) {
        EXPECT_EQ(e, ArcError(ArcError::InvalidSweepAngle{}));
    }
}

TEST(NURBSCurve2D, InterpolationIsTheLiftedOneFlattened) {
    const std::vector<Vec2d> points{{0, 0}, {1, 0}, {1, 3}, {2, 4}};
    const NURBSCurve2D curve = NURBSCurve2D::interpolating(points, std::nullopt, 3, 1e-9);
    EXPECT_EQ(curve.curve3D(),
              NURBSCurve::interpolating({{0, 0, 0}, {1, 0, 0}, {1, 3, 0}, {2, 4, 0}}, std::nullopt, 3, 1e-9));
    expectFlat(curve);
    EXPECT_EQ(curve.point(0), points.front());
    EXPECT_EQ(curve.point(1), points.back());
    EXPECT_THROW(NURBSCurve2D::interpolating({{1, 1}}, std::nullopt, 3, 1e-9), InterpolationError);
}

TEST(NURBSCurve2D, TransformsMoveTheWrappedCurve) {
    const NURBSCurve2D line = NURBSCurve2D::line({0, 0}, {1, 0}, 1e-9);
    const NURBSCurve2D moved = line.translated({1, 2});
    EXPECT_EQ(moved.controlPoints(), (std::vector<Vec2d>{{1, 2}, {2, 2}}));
    EXPECT_EQ(moved.knots(), line.knots());
    EXPECT_EQ(moved.weights(), line.weights());
    expectFlat(moved);

    const NURBSCurve2D arc = NURBSCurve2D::arc({1, 1}, 2, Angle::rad(0.2), Angle::rad(2.5), 1e-9);
    // Scaling is about the origin, not the arc's own centre: centre (1, 1) goes to (−3, −3) and
    // radius 2 becomes 6.
    const NURBSCurve2D scaled = arc.scaled(-3);
    const NURBSCurve2D reversed = arc.reversed();
    for (int i = 0; i <= 16; ++i) {
        const double t = i / 16.0;
        // Scaled coordinates reach a magnitude of about 9, so the rounding allowance is ten times
        // that of the reversed curve.
        expectNear(scaled.point(t), arc.point(t) * -3.0, 64 * eps * 10);
        expectNear(reversed.point(1 - t), arc.point(t), 64 * eps);
    }
    expectFlat(scaled);
}

TEST(NURBSCurve2D, ReadersDropZAndDerivativesPullTheParameterInside) {
    // A wrapped curve is taken as it is, z included; the 2D readers drop z.
    const NURBSCurve2D lifted(
        NURBSCurve(2, {{0, 0, 5}, {1, 2, 5}, {2, 0, 5}}, {1, 1, 1}, {0, 0, 0, 1, 1, 1}, 1e-9));
    EXPECT_EQ(lifted.controlPoints(), (std::vector<Vec2d>{{0, 0}, {1, 2}, {2, 0}}));
    EXPECT_EQ(lifted.curve3D().controlPoints()[0].z, 5);

    // Order 0 asks for the point alone, hence one entry.
    const std::vector<Vec2d> d = lifted.derivatives(0, 0);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_NE(d[0], (Vec2d{0, 0}));                         // the point at 1e-10, not the first control point
    expectNear(d[0], {2e-10, 4e-10 * (1 - 1e-10)}, 1e-24);  // C(t) = (2t, 4t(1 − t))
    const std::vector<Vec2d> d2 = lifted.derivatives(0.5, 2);
    ASSERT_EQ(d2.size(), 3u);
    // From C(t) above, C′(t) = (2, 4 − 8t), which is (2, 0) at 0.5, and C″ is (0, −8) everywhere.
    expectNear(d2[1], {2, 0}, 8 * eps);
    expectNear(d2[2], {0, -8}, 16 * eps);
    EXPECT_EQ(lifted.derivative(0.5), d2[1]);
    EXPECT_EQ(zeroVec2d, (Vec2d{0, 0}));
}

TEST(NURBSCurve2D, ConstructorLiftsThePointsAndForwardsItsErrors) {
    const NURBSCurve2D curve(2, {{0, 0}, {1, 1}, {2, 0}}, {1, 2, 1}, {0, 0, 0, 1, 1, 1}, 1e-6);
    EXPECT_EQ(curve.curve3D(),
              NURBSCurve(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {1, 2, 1}, {0, 0, 0, 1, 1, 1}, 1e-6));
    try {
        NURBSCurve2D(2, {{0, 0}, {1, 1}}, {1, 1}, {0, 0, 1, 1}, 1e-9);
        ADD_FAILURE() << "accepted";
    } catch (const NURBSCurveError& e) {
        // The fields are degree, knot count and point count: 2 points of degree 2 need 2 + 2 + 1 =
        // 5 knots, but 4 are given.
        EXPECT_EQ(e, NURBSCurveError(NURBSCurveError::InvalidRelation{2, 4, 2}));
    }
    // Equality is that of the wrapped curves, z and tolerance included.
    EXPECT_NE(curve, NURBSCurve2D(NURBSCurve(2, {{0, 0, 1}, {1, 1, 0}, {2, 0, 0}}, {1, 2, 1},
                                             {0, 0, 0, 1, 1, 1}, 1e-6)));
}

}  // namespace
}  // namespace zintrel::nurbscurve2dtests
