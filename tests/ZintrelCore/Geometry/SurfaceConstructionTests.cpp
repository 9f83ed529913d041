#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Support/SurfaceTestSupport.hpp"

namespace zintrel::surfaceconstructiontests {
namespace {

using surfacetest::expectNear;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

NURBSCurve line(Vec3d from, Vec3d to, double tolerance = 1e-9) {
    return NURBSCurve(1, {from, to}, {1, 1}, {0, 0, 1, 1}, tolerance);
}

// The quarter of the unit circle in the xz plane from the equator (1, 0, 0) up to the pole (0, 0, 1).
NURBSCurve quarterMeridian() {
    const double w = std::sqrt(2.0) / 2;
    return NURBSCurve(2, {{1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {1, w, 1}, {0, 0, 0, 1, 1, 1}, 1e-9);
}

const Axis zAxis{{0, 0, 0}, {0, 0, 1}};

NURBSSurfaceError::Case errorOf(const auto& build) {
    try {
        build();
    } catch (const NURBSSurfaceError& error) {
        return error.value();
    }
    ADD_FAILURE() << "no NURBSSurfaceError";
    return NURBSSurfaceError::EmptyControlPoints{};
}

// ---------------------------------------------------------------------------------------------
// Preview surfaces

TEST(PreviewSurfaces, PlaneIsACentredRectangleFacingUp) {
    const NURBSSurface plane = NURBSSurface::plane(4, 4);
    const NURBSSurface::ControlNet corners{{{-2, -2, 0}, {2, -2, 0}}, {{-2, 2, 0}, {2, 2, 0}}};
    EXPECT_EQ(plane.controlPoints(), corners);
    EXPECT_EQ(plane.knotsU(), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(plane.tolerance(), 1e-9);
    EXPECT_EQ(plane.point(0.5, 0.5), (Vec3d{0, 0, 0}));
    EXPECT_EQ(plane.normal(0.3, 0.8), (Vec3d{0, 0, 1}));
    // A negative size mirrors the net; a zero size is degenerate but accepted.
    EXPECT_EQ(NURBSSurface::plane(-2, 6).controlPoints()[0][0], (Vec3d{1, -3, 0}));
    EXPECT_EQ(NURBSSurface::plane(0, 0).point(0.5, 0.5), (Vec3d{0, 0, 0}));
}

TEST(PreviewSurfaces, HemisphereLiesOnItsSphere) {
    const NURBSSurface unit = NURBSSurface::hemisphere(1);
    EXPECT_EQ(unit.degreeU(), 3);
    EXPECT_EQ(unit.weights()[1][1], 0.1111111111111111);
    EXPECT_EQ(unit.weights()[0][1], 0.3333333333333333);
    expectNear(unit.point(0, 0.5), {1, 0, 0}, 1e-15);
    expectNear(unit.point(0.5, 0.5), {0, 1, 0}, 1e-15);
    expectNear(unit.point(1, 0.5), {-1, 0, 0}, 1e-15);
    expectNear(unit.point(0.25, 0.25), {0.48, 0.36, 0.8}, 1e-15);
    for (double u : {0.0, 0.3, 0.75}) {
        expectNear(unit.point(u, 0), {0, 0, 1}, 1e-15);
        expectNear(unit.point(u, 1), {0, 0, -1}, 1e-15);
    }

    std::mt19937 rng{0};
    std::uniform_real_distribution<double> parameter(0, 1);
    for (double radius : {1.0, 1.5, 1e-3}) {
        SCOPED_TRACE(radius);
        const NURBSSurface sphere = NURBSSurface::hemisphere(radius);
        for (int i = 0; i < 1000; ++i) {
            const double u = parameter(rng);
            const double v = parameter(rng);
            const auto [p, normal] = sphere.pointAndNormal(u, v);
            EXPECT_NEAR(length(p), radius, 4e-15 * radius);
            EXPECT_GE(p.y, -1e-15 * radius);
            // Away from the poles the normal is radial (pointing inwards: u turns from +x to −x
            // over +y while v runs from the north pole south).
            if (v > 0.01 && v < 0.99) expectNear(normal, -p / radius, 1e-9);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Ruled surfaces

TEST(RuledSurface, JoinsTwoCurvesRowByRow) {
    const NURBSCurve a = line({0, 0, 0}, {1, 0, 0});
    const NURBSCurve b = line({0, 1, 0}, {1, 1, 1});
    const NURBSSurface s = NURBSSurface::ruled(a, b);
    EXPECT_EQ(s.degreeU(), 1);
    EXPECT_EQ(s.degreeV(), 1);
    EXPECT_EQ(s.controlPoints(),
              (NURBSSurface::ControlNet{copiedList(a.controlPoints()), copiedList(b.controlPoints())}));
    EXPECT_EQ(s.knotsV(), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(s, surfacetest::twistedPatch());
    // Its v edges are the two curves again.
    EXPECT_EQ(s.boundaryVMin(), a);
    EXPECT_EQ(s.boundaryVMax(), b);
}

TEST(RuledSurface, RefusesCurvesOfDifferentDegreeOrCount) {
    const NURBSCurve quadratic3(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {1, 1, 1}, {0, 0, 0, 1, 1, 1}, 1e-9);
    const NURBSCurve quadratic5(2, std::vector<Vec3d>(5, Vec3d{}), std::vector<double>(5, 1.0),
                                {0, 0, 0, 0.3, 0.6, 1, 1, 1}, 1e-9);
    const NURBSCurve linear = line({0, 0, 0}, {1, 0, 0});
    using E = NURBSSurfaceError;
    EXPECT_EQ(errorOf([&] { NURBSSurface::ruled(quadratic3, linear); }),
              E::Case(E::RuledSurfaceIncompatibleCurves{2, 1, 3, 2}));
    EXPECT_EQ(errorOf([&] { NURBSSurface::ruled(quadratic3, quadratic5); }),
              E::Case(E::RuledSurfaceIncompatibleCurves{2, 2, 3, 5}));
    // Curves without control points pass the comparison and fail the surface's own validation.
    const NURBSCurve empty(1, {}, {}, {3, 3}, 1e-9);
    EXPECT_EQ(errorOf([&] { NURBSSurface::ruled(empty, empty); }), E::Case(E::EmptyControlPoints{}));
}

TEST(RuledSurface, TakesKnotsAndToleranceFromTheFirstCurve) {
    const NURBSCurve a(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {1, 2, 1}, {0, 0, 0, 1, 1, 1}, 1e-6);
    const NURBSCurve b(2, {{0, 0, 1}, {1, 1, 1}, {2, 0, 1}}, {1, 1, 1}, {0, 0, 0, 4, 4, 4}, 1e-3);
    const NURBSSurface s = NURBSSurface::ruled(a, b);
    EXPECT_EQ(s.knotsU(), a.knots());
    EXPECT_EQ(s.weights(), (NURBSSurface::WeightNet{{1, 2, 1}, {1, 1, 1}}));
    EXPECT_EQ(s.tolerance(), 1e-6);
    EXPECT_EQ(NURBSSurface::ruled(a, b, 0.25).tolerance(), 0.25);
}

// ---------------------------------------------------------------------------------------------
// Surfaces of revolution

TEST(RevolvedSurface, QuarterTurnOfALineIsAQuarterCylinder) {
    const NURBSSurface s = NURBSSurface::revolved(line({1, 0, 0}, {1, 0, 1}), zAxis, Angle::deg(90));
    ASSERT_EQ(s.controlPoints().size(), 2u);
    ASSERT_EQ(s.controlPoints()[0].size(), 3u);
    expectNear(s.controlPoints()[0][0], {1, 0, 0}, 1e-15);
    expectNear(s.controlPoints()[0][1], {1, 1, 0}, 1e-15);
    expectNear(s.controlPoints()[0][2], {0, 1, 0}, 1e-15);
    expectNear(s.controlPoints()[1][2], {0, 1, 1}, 1e-15);
    EXPECT_NEAR(s.weights()[0][1], 0.7071067811865476, 1e-16);
    EXPECT_EQ(s.weights()[0][0], 1.0);
    EXPECT_EQ(s.weights()[1][2], 1.0);
    EXPECT_EQ(s.knotsU(), (std::vector<double>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(s.knotsV(), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(s.degreeU(), 2);
    EXPECT_EQ(s.degreeV(), 1);
    for (int i = 0; i <= 16; ++i) {
        for (double v : {0.0, 0.4, 1.0}) {
            const Vec3d p = s.point(i / 16.0, v);
            EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-15);
            EXPECT_NEAR(p.z, v, 1e-15);
        }
    }
    // A negative angle turns the other way.
    const NURBSSurface back = NURBSSurface::revolved(line({1, 0, 0}, {1, 0, 1}), zAxis, Angle::deg(-90));
    expectNear(back.controlPoints()[0][2], {0, -1, 0}, 1e-15);
}

TEST(RevolvedSurface, UsesOneArcPerQuarterTurnOrLess) {
    struct Case {
        double degrees;
        std::size_t rowLength;
        std::vector<double> knotsU;
    };
    const Case cases[] = {
        {45, 3, {0, 0, 0, 1, 1, 1}},
        {135, 5, {0, 0, 0, 0.5, 0.5, 1, 1, 1}},
        {180, 5, {0, 0, 0, 0.5, 0.5, 1, 1, 1}},
        {270, 7, {0, 0, 0, 1.0 / 3, 1.0 / 3, 2.0 / 3, 2.0 / 3, 1, 1, 1}},
        {360, 9, {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1}},
        {-200, 7, {0, 0, 0, 1.0 / 3, 1.0 / 3, 2.0 / 3, 2.0 / 3, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        const Angle angle = Angle::deg(c.degrees);
        const NURBSSurface s = NURBSSurface::revolved(line({2, 0, 0}, {2, 0, 3}), zAxis, angle);
        EXPECT_EQ(s.controlPoints()[0].size(), c.rowLength);
        EXPECT_EQ(s.knotsU(), c.knotsU);
        const double segments = static_cast<double>(c.rowLength / 2);
        EXPECT_NEAR(s.weights()[1][1], std::cos(angle.radians() / segments / 2), 1e-16);
        // The far edge is the profile turned through the whole angle.
        expectNear(s.point(1, 0.5), {2 * std::cos(angle.radians()), 2 * std::sin(angle.radians()), 1.5},
                   1e-14);
    }
}

TEST(RevolvedSurface, FullTurnOfAMeridianIsASphere) {
    const NURBSSurface dome = NURBSSurface::revolved(quarterMeridian(), zAxis, Angle::fullRotation());
    ASSERT_EQ(dome.controlPoints()[0].size(), 9u);
    // The row of the pole collapses onto it; nothing snaps the seam, but it closes to rounding.
    for (const Vec3d& p : dome.controlPoints()[2]) EXPECT_EQ(p, (Vec3d{0, 0, 1}));
    for (std::size_t i = 0; i < 3; ++i)
        expectNear(dome.controlPoints()[i].back(), dome.controlPoints()[i].front(), 1e-15);
    EXPECT_TRUE(dome.isClosedInU());
    EXPECT_FALSE(dome.isClosedInV());

    std::mt19937 rng{0};
    std::uniform_real_distribution<double> parameter(0, 1);
    for (int i = 0; i < 500; ++i) {
        const double u = parameter(rng);
        const double v = parameter(rng);
        const auto [p, normal] = dome.pointAndNormal(u, v);
        EXPECT_NEAR(length(p), 1.0, 1e-15);
        EXPECT_GE(p.z, -1e-15);
        // u turns counter-clockwise about +z and v climbs to the pole: du × dv points outwards.
        if (v < 0.99) {
            expectNear(normal, p, 1e-9);
        }
        // Every point of a sphere is umbilic: H² − K is zero, and its rounding error comes out
        // through the square root, about √ε. Near the pole the first fundamental form degenerates
        // and more digits go.
        if (v < 0.9) {
            EXPECT_NEAR(dome.curvatureMagnitude(u, v), 1.0,
                        4 * std::sqrt(std::numeric_limits<double>::epsilon()));
        }
    }
}

// A dome started again a hair past its seam, inside an arc and on an arc's joint: the same points,
// on the unit sphere, the new surface at (s, v) the old one at (s + u, v) taken round; its new
// seam closes and runs through the column at u.
TEST(RevolvedSurface, ADomeReseamedKeepsItsPoints) {
    const NURBSSurface dome = NURBSSurface::revolved(quarterMeridian(), zAxis, Angle::fullRotation());
    for (const double at : {1e-7, 0.3, 0.5, 1 - 1e-7}) {
        SCOPED_TRACE(at);
        const NURBSSurface moved = dome.reseamedInU(at);
        EXPECT_EQ(moved.parameterRangeU().lower, 0);
        EXPECT_EQ(moved.parameterRangeU().upper, 1);
        EXPECT_TRUE(moved.isClosedInU());
        for (int i = 0; i <= 20; ++i)
            for (int j = 0; j <= 10; ++j) {
                const double s = i / 20.0;
                const double v = j / 10.0;
                const double u = s + at > 1 ? s + at - 1 : s + at;
                expectNear(moved.point(s, v), dome.point(u, v), 1e-12);
                EXPECT_NEAR(length(moved.point(s, v)), 1.0, 1e-14);
            }
    }
    EXPECT_EQ(dome.reseamedInU(0), dome);
}

TEST(RevolvedSurface, PointsOnTheAxisBecomePoles) {
    // (0, 0, 2) lies on the z axis; a point within the tolerance of it counts as on it too.
    const NURBSCurve profile(1, {{0, 0, 2}, {1e-10, 0, 1}, {1, 0, 0}}, {1, 3, 1}, {0, 0, 0.5, 1, 1}, 1e-9);
    const NURBSSurface s = NURBSSurface::revolved(profile, zAxis, Angle::deg(90));
    EXPECT_EQ(s.controlPoints()[0], std::vector<Vec3d>(3, Vec3d{0, 0, 2}));
    EXPECT_EQ(s.controlPoints()[1], std::vector<Vec3d>(3, Vec3d{1e-10, 0, 1}));
    EXPECT_EQ(s.weights()[1][0], 3.0);
    EXPECT_EQ(s.weights()[1][1], s.weights()[0][1] * 3);
    // With no tolerance at all, a point exactly on the axis is still a pole rather than NaN.
    const NURBSSurface untolerant =
        NURBSSurface::revolved(line({0, 0, 2}, {1, 0, 0}), zAxis, Angle::deg(90), 0.0);
    EXPECT_EQ(untolerant.controlPoints()[0], std::vector<Vec3d>(3, Vec3d{0, 0, 2}));
}

TEST(RevolvedSurface, RefusesAnglesItCannotBuild) {
    const NURBSCurve profile = line({1, 0, 0}, {1, 0, 1});
    const double quarterTurn = std::numbers::pi / 2;
    const double largest = static_cast<double>(NURBSSurface::maxRevolutionSegments) * quarterTurn;
    using E = NURBSSurfaceError;
    for (double radians : {0.0, -5e-10, nan, inf, -inf, 1e300, std::nextafter(largest, inf)}) {
        SCOPED_TRACE(radians);
        EXPECT_EQ(errorOf([&] { NURBSSurface::revolved(profile, zAxis, Angle::rad(radians)); }),
                  E::Case(E::RevolutionInvalidAngle{}));
    }
    // Exactly the tolerance is enough for one segment; the largest revolution is still built.
    EXPECT_EQ(NURBSSurface::revolved(profile, zAxis, Angle::rad(1e-9)).controlPoints()[0].size(), 3u);
    EXPECT_EQ(NURBSSurface::revolved(profile, zAxis, Angle::rad(-largest)).controlPoints()[0].size(),
              static_cast<std::size_t>(2 * NURBSSurface::maxRevolutionSegments + 1));
    // A tolerance argument replaces the profile's.
    EXPECT_EQ(errorOf([&] { NURBSSurface::revolved(profile, zAxis, Angle::deg(1), 0.1); }),
              E::Case(E::RevolutionInvalidAngle{}));
    EXPECT_EQ(NURBSSurface::revolved(profile, zAxis, Angle::deg(1), 1e-3).tolerance(), 1e-3);
    EXPECT_EQ(NURBSSurface::revolved(line({1, 0, 0}, {1, 0, 1}, 1e-7), zAxis, Angle::deg(1)).tolerance(),
              1e-7);
}

TEST(RevolvedSurface, AxisLengthAndPlacementDoNotMatter) {
    const NURBSCurve profile = quarterMeridian();
    const NURBSSurface unit = NURBSSurface::revolved(profile, zAxis, Angle::deg(200));
    const NURBSSurface long_ = NURBSSurface::revolved(profile, {{0, 0, 0}, {0, 0, 7.5}}, Angle::deg(200));
    // Moving the profile and the axis together moves the surface.
    const Vec3d offset{3, -2, 5};
    std::vector<Vec3d> moved;
    for (const Vec3d& p : profile.controlPoints()) moved.push_back(p + offset);
    const NURBSCurve movedProfile(2, moved, profile.weights(), profile.knots(), 1e-9);
    const NURBSSurface shifted = NURBSSurface::revolved(movedProfile, {offset, {0, 0, 1}}, Angle::deg(200));
    for (double u : {0.0, 0.3, 0.77, 1.0}) {
        for (double v : {0.0, 0.5, 0.9}) {
            expectNear(long_.point(u, v), unit.point(u, v), 1e-15);
            expectNear(shifted.point(u, v), unit.point(u, v) + offset, 1e-14);
        }
    }
    // A tilted axis: every point keeps its distance from the axis line.
    const Axis tilted{{1, 1, 0}, {1, 2, 2}};
    const NURBSSurface cone = NURBSSurface::revolved(line({3, 0, 0}, {0, 0, 4}), tilted, Angle::deg(300));
    const Vec3d a = normalize(tilted.direction);
    const auto distanceToAxis = [&](Vec3d p) { return length(cross(p - tilted.origin, a)); };
    for (double v : {0.0, 0.25, 1.0}) {
        const double expected = distanceToAxis(cone.point(0, v));
        for (double u : {0.1, 0.5, 0.9}) EXPECT_NEAR(distanceToAxis(cone.point(u, v)), expected, 1e-14);
    }
}

TEST(RevolvedSurface, ZeroAxisDirectionCollapsesOntoTheOrigin) {
    const NURBSSurface s =
        NURBSSurface::revolved(line({1, 0, 0}, {1, 0, 1}), {{0, 0, 0}, {0, 0, 0}}, Angle::deg(90));
    for (const auto& row : s.controlPoints()) {
        for (const Vec3d& p : row) EXPECT_EQ(p, (Vec3d{0, 0, 0}));
    }
}

}  // namespace
}  // namespace zintrel::surfaceconstructiontests
