#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Geometry/NURBSSurfaceKernels.hpp"
#include "ZintrelCore/Support/SurfaceTestSupport.hpp"

namespace zintrel::nurbssurfacederivativetests {
namespace {

using surfacetest::expectNear;
using surfacetest::randomSurface;
using surfacetest::twistedPatch;

TEST(NURBSSurfaceDerivatives, TwistedPatchHasItsAnalyticDerivatives) {
    // S(u, v) = (u, v, u·v): Su = (1, 0, v), Sv = (0, 1, u), Suv = (0, 0, 1), Suu = Svv = 0.
    const NURBSSurface s = twistedPatch();
    const auto first = s.partialDerivatives(0.5, 0.5);
    expectNear(first.du, {1, 0, 0.5}, 1e-15);
    expectNear(first.dv, {0, 1, 0.5}, 1e-15);
    const auto second = s.secondDerivatives(0.5, 0.5);
    expectNear(second.duu, {0, 0, 0}, 1e-15);
    expectNear(second.dvv, {0, 0, 0}, 1e-15);
    expectNear(second.duv, {0, 0, 1}, 1e-15);
    expectNear(s.normal(0.5, 0.5), Vec3d{-0.5, -0.5, 1} / std::sqrt(1.5), 1e-15);
    // Principal curvatures of z = xy at (½, ½): the larger magnitude is √(2/3).
    EXPECT_NEAR(s.curvatureMagnitude(0.5, 0.5), std::sqrt(2.0 / 3.0), 1e-12);
    // At the corner (pulled to 1e-10) the saddle has curvatures ±1.
    EXPECT_NEAR(s.curvatureMagnitude(0, 0), 1.0, 1e-9);
}

TEST(NURBSSurfaceDerivatives, ParametersArePulledInsideTheRange) {
    const NURBSSurface s = randomSurface(3, 2, 6, 5, 11);
    const double inside = 1e-10;
    EXPECT_EQ(s.partialDerivatives(0, 0.4), s.partialDerivatives(inside, 0.4));
    EXPECT_EQ(s.partialDerivatives(-3, 0.4), s.partialDerivatives(inside, 0.4));
    EXPECT_EQ(s.secondDerivatives(0.4, 5), s.secondDerivatives(0.4, 1 - inside));
    EXPECT_EQ(s.normal(0.4, -1), s.normal(0.4, inside));

    // A u range 2e-10 wide or narrower is always evaluated at its midpoint.
    const Vec3d o{};
    const NURBSSurface narrow(1, 1, {{o, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 1}}}, {{1, 1}, {1, 1}},
                              {2, 2, 2 + 1e-10, 2 + 1e-10}, {0, 0, 1, 1}, 1e-9);
    const auto atMid = narrow.partialDerivatives(2 + 5e-11, 0.5);
    for (double u : {-7.0, 2.0, 2 + 1e-10, 40.0}) EXPECT_EQ(narrow.partialDerivatives(u, 0.5), atMid) << u;
}

TEST(NURBSSurfaceDerivatives, CurvatureOfCylinderAndPlane) {
    const NURBSSurface cylinder = surfacetest::quarterCylinder();
    const NURBSSurface plane = NURBSSurface::plane(4, 4);
    for (double u : {0.1, 0.35, 0.5, 0.9}) {
        for (double v : {0.2, 0.5, 0.8}) {
            EXPECT_NEAR(cylinder.curvatureMagnitude(u, v), 1.0, 1e-12);
            EXPECT_EQ(plane.curvatureMagnitude(u, v), 0.0);
            expectNear(cylinder.normal(u, v), normalize(cylinder.point(u, v) * Vec3d(1, 1, 0)), 1e-14);
        }
    }
}

TEST(NURBSSurfaceDerivatives, CurvatureFollowsTheSurfacesSize) {
    // The same surface scaled by s curves 1/s as much: the unit cylinder's curvature is 1 and the
    // saddle z = xy's larger one √(2/3) at (½, ½). A part a ten-thousandth the size (a watch's part
    // in metres) curves, it is not flat.
    for (const double s : {1e3, 1.0, 1e-2, 1e-3, 1e-4, 1e-6}) {
        SCOPED_TRACE("scaled by " + std::to_string(s));
        const NURBSSurface cylinder = surfacetest::scaled(surfacetest::quarterCylinder(), s);
        const NURBSSurface saddle = surfacetest::scaled(twistedPatch(), s);
        for (double u : {0.1, 0.5, 0.9}) EXPECT_NEAR(cylinder.curvatureMagnitude(u, 0.5) * s, 1.0, 1e-12) << u;
        EXPECT_NEAR(saddle.curvatureMagnitude(0.5, 0.5) * s, std::sqrt(2.0 / 3.0), 1e-12);
    }
}

TEST(NURBSSurfaceDerivatives, DegenerateNormalFallsBackToZ) {
    // Both rows equal: the surface does not move in v, so du × dv vanishes everywhere.
    const NURBSSurface flat = surfacetest::bilinear({0, 0, 0}, {1, 2, 3}, {0, 0, 0}, {1, 2, 3});
    for (double u : {0.0, 0.3, 1.0}) {
        EXPECT_EQ(flat.normal(u, 0.5), (Vec3d{0, 0, 1}));
        EXPECT_EQ(flat.pointAndNormal(u, 0.5).normal, (Vec3d{0, 0, 1}));
        EXPECT_EQ(flat.curvatureMagnitude(u, 0.5), 0.0);
    }
}

TEST(NURBSSurfaceDerivatives, PointAndNormalUsesTheEdgeRuleOnlyOnEdges) {
    const NURBSSurface s = randomSurface(3, 3, 8, 8, 5);
    const ClosedRange ru = s.parameterRangeU();
    // On an edge: exactly the two separate calls.
    for (double v : {0.0, 0.5, 1.0}) {
        const auto onEdge = s.pointAndNormal(ru.lower, v);
        EXPECT_EQ(onEdge.point, s.point(ru.lower, v));
        EXPECT_EQ(onEdge.normal, s.normal(ru.lower, v));
    }
    // Inside: one pass, agreeing with the two calls to rounding.
    const auto inside = s.pointAndNormal(0.37, 0.61);
    expectNear(inside.point, s.point(0.37, 0.61), 1e-14);
    EXPECT_EQ(inside.normal, s.normal(0.37, 0.61));
    // Outside by more than the edge tolerance: the point at the pulled parameter, where point()
    // alone extrapolates.
    const auto outside = s.pointAndNormal(ru.lower - 1, 0.5);
    expectNear(outside.point, s.point(ru.lower + 1e-10, 0.5), 1e-14);
    EXPECT_GT(length(outside.point - s.point(ru.lower - 1, 0.5)), 1e-3);
}

// Central differences of point() for the first derivatives and of partialDerivatives() for the
// second, on rational surfaces of several degrees. Step h gives a truncation error of order h²
// times the third derivatives and a rounding error of order ε/h.
TEST(NURBSSurfaceDerivatives, AgreeWithFiniteDifferences) {
    struct Case {
        int64_t degreeU, degreeV, nU, nV;
    };
    const Case cases[] = {{3, 3, 8, 8}, {2, 1, 4, 3}, {1, 3, 5, 6}, {4, 5, 7, 8}, {2, 2, 3, 3}};
    std::mt19937 rng{3};
    std::uniform_real_distribution<double> parameter(0.1, 0.9);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.degreeU << "x" << c.degreeV);
        const NURBSSurface s =
            randomSurface(c.degreeU, c.degreeV, c.nU, c.nV, 40 + uint32_t(c.degreeU * 10 + c.degreeV));
        for (int sample = 0; sample < 20; ++sample) {
            const double u = parameter(rng);
            const double v = parameter(rng);
            const double h1 = 1e-6;
            const Vec3d du = (s.point(u + h1, v) - s.point(u - h1, v)) / (2 * h1);
            const Vec3d dv = (s.point(u, v + h1) - s.point(u, v - h1)) / (2 * h1);
            const auto first = s.partialDerivatives(u, v);
            expectNear(first.du, du, 1e-5 * (1 + length(du)));
            expectNear(first.dv, dv, 1e-5 * (1 + length(dv)));

            const double h2 = 1e-5;
            const auto second = s.secondDerivatives(u, v);
            const Vec3d duu =
                (s.partialDerivatives(u + h2, v).du - s.partialDerivatives(u - h2, v).du) / (2 * h2);
            const Vec3d dvv =
                (s.partialDerivatives(u, v + h2).dv - s.partialDerivatives(u, v - h2).dv) / (2 * h2);
            const Vec3d duv =
                (s.partialDerivatives(u, v + h2).du - s.partialDerivatives(u, v - h2).du) / (2 * h2);
            expectNear(second.duu, duu, 1e-4 * (1 + length(duu)));
            expectNear(second.dvv, dvv, 1e-4 * (1 + length(dvv)));
            expectNear(second.duv, duv, 1e-4 * (1 + length(duv)));
        }
    }
}

// The public calls take the unrolled low-degree paths; the kernels called with runtime degrees
// take the general one. Both run the same operations in the same order.
TEST(NURBSSurfaceDerivatives, LowDegreePathsMatchTheGeneralPathBitForBit) {
    std::mt19937 rng{9};
    std::uniform_real_distribution<double> parameter(-0.2, 1.2);
    for (int64_t p = 1; p <= 3; ++p) {
        for (int64_t q = 1; q <= 3; ++q) {
            SCOPED_TRACE(::testing::Message() << p << "x" << q);
            const NURBSSurface s = randomSurface(p, q, p + 4, q + 3, uint32_t(100 + p * 10 + q));
            std::vector<double> us{0, 1, 5e-11, 1 - 5e-11};
            std::vector<double> vs{0, 1, 5e-11, 1 - 5e-11};
            for (int i = 0; i < 40; ++i) {
                us.push_back(parameter(rng));
                vs.push_back(parameter(rng));
            }
            for (std::size_t i = 0; i < us.size(); ++i) {
                const double u = us[i];
                const double v = vs[(i * 7) % vs.size()];
                EXPECT_EQ(s.point(u, v), surfacekernels::point(s, p, q, u, v));
                const auto general = surfacekernels::firstAndSecondDerivatives(s, p, q, u, v);
                const auto partials = s.partialDerivatives(u, v);
                EXPECT_EQ(partials.du, general.first.du);
                EXPECT_EQ(partials.dv, general.first.dv);
                EXPECT_EQ(s.secondDerivatives(u, v), general.second);
                EXPECT_EQ(s.pointAndNormal(u, v), surfacekernels::pointAndNormal(s, p, q, u, v));
            }
        }
    }
}

// Degrees above 3 take only the general path. An affine image of the parameter plane is
// reproduced by any net whose points lie on it, so every point lies on that plane and every normal
// is the plane's.
TEST(NURBSSurfaceDerivatives, HighDegreePlanarNetsStayOnTheirPlane) {
    const Vec3d planeNormal = normalize(Vec3d{-2, -3, 1});  // the plane z = 2x + 3y + 1
    std::mt19937 rng{21};
    std::uniform_real_distribution<double> coordinate(-1, 1);
    std::uniform_real_distribution<double> weight(0.5, 2);
    std::uniform_real_distribution<double> parameter(0.01, 0.99);
    for (int64_t degree : {4, 6, 9}) {
        SCOPED_TRACE(degree);
        const int64_t n = degree + 2;
        NURBSSurface::ControlNet net(static_cast<std::size_t>(n));
        NURBSSurface::WeightNet weights(static_cast<std::size_t>(n));
        for (auto& row : net) {
            for (int64_t j = 0; j < n; ++j) {
                const double x = coordinate(rng);
                const double y = coordinate(rng);
                row.push_back({x, y, 2 * x + 3 * y + 1});
            }
        }
        for (auto& row : weights) {
            for (int64_t j = 0; j < n; ++j) row.push_back(weight(rng));
        }
        const auto knots = surfacetest::clampedKnots(degree, n, rng);
        const NURBSSurface s(degree, degree, net, weights, knots, knots, 1e-9);
        for (int i = 0; i < 20; ++i) {
            const double u = parameter(rng);
            const double v = parameter(rng);
            const auto [p, normal] = s.pointAndNormal(u, v);
            EXPECT_NEAR(p.z, 2 * p.x + 3 * p.y + 1, 1e-12);
            const Vec3d oriented = dot(normal, planeNormal) < 0 ? -normal : normal;
            expectNear(oriented, planeNormal, 1e-9);
            EXPECT_NEAR(s.curvatureMagnitude(u, v), 0.0, 1e-6);
        }
    }
}

}  // namespace
}  // namespace zintrel::nurbssurfacederivativetests
