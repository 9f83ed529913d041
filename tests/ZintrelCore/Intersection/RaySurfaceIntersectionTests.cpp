#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/HintTestSupport.hpp"
#include "ZintrelCore/Support/SurfaceTestSupport.hpp"
#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Intersection/RaySurfaceIntersection.hpp"
#include "ZintrelCore/Values/AABB.hpp"

namespace zintrel {
namespace {

using hinttest::arc;
using hinttest::expectNear;
using hinttest::extrudedFace;
using hinttest::HintedFace;
using hinttest::planarFace;
using hinttest::revolvedFace;
using surfacetest::scaled;
using hinttest::tolerance;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
const Axis zAxis{{0, 0, 0}, {0, 0, 1}};

// The unit sphere as the revolve builder makes it: the half circle (0, 0, −1) → (1, 0, 0) →
// (0, 0, 1) (angles 270° → 90° counterclockwise in the frame of normal −Y, which measures from +X
// towards +Z) turned about z by a full turn.
HintedFace unitSphere() {
    return revolvedFace("Sphere", arc({0, 0, 0}, 1, 270, 90, {0, -1, 0}), zAxis, Angle::rad(2 * pi));
}

// The torus of major radius 3 and minor radius 1 about z, a full turn of a full circle.
HintedFace fullTorus() {
    return revolvedFace("Torus", arc({3, 0, 0}, 1, 0, 360, {0, -1, 0}), zAxis, Angle::rad(2 * pi));
}

// Where the ray from `origin` along the unit `direction` crosses fullTorus(), up to t = 20: the sign
// changes of the torus's implicit function (ρ − 3)² + z² − 1 along it, located by bisection.
std::vector<double> fullTorusCrossings(Vec3d origin, Vec3d direction) {
    const auto implicit = [&](double t) {
        const Vec3d p = origin + direction * t;
        const double rho = std::hypot(p.x, p.y);
        return (rho - 3) * (rho - 3) + p.z * p.z - 1;
    };
    std::vector<double> roots;
    for (int i = 0; i < 20000; ++i) {
        double a = i * 1e-3;
        double b = a + 1e-3;
        if ((implicit(a) < 0) == (implicit(b) < 0)) continue;
        for (int k = 0; k < 60; ++k) {
            const double m = (a + b) / 2;
            ((implicit(a) < 0) == (implicit(m) < 0) ? a : b) = m;
        }
        roots.push_back(a);
    }
    return roots;
}

// On a face closed in u, u = 0 and u = 1 are the same points.
void expectSameParameters(const NURBSSurface& surface, Vec2d found, Vec2d expected, double within) {
    EXPECT_NEAR(found.y, expected.y, within);
    const double du = std::abs(found.x - expected.x);
    EXPECT_NEAR(surface.isClosedInU() ? std::min(du, 1 - du) : du, 0, within);
}

TEST(IntersectRayAnalytical, SphereHitsAreTheClosedFormRoots) {
    // The ray y = 0, z = 0.3 from x = 5 towards −x meets x² = 1 − 0.09 at t = 5 ∓ √0.91.
    const HintedFace sphere = unitSphere();
    const auto hits = intersectRayAnalytical({5, 0, 0.3}, {-1, 0, 0}, sphere.surface, sphere.hint, tolerance);
    ASSERT_TRUE(hits.has_value());
    ASSERT_EQ(hits->size(), 2u);
    EXPECT_NEAR((*hits)[0].t, 5 - std::sqrt(0.91), 1e-9);
    EXPECT_NEAR((*hits)[1].t, 5 + std::sqrt(0.91), 1e-9);
    for (const RaySurfaceHit& hit : *hits) {
        EXPECT_NEAR(length(hit.point), 1, 1e-9);
        expectNear(sphere.surface.point(hit.uv.x, hit.uv.y), hit.point, 1e-9);
    }
}

// Faces of every analytic kind, built as the solid builders build them.
std::vector<HintedFace> analyticFaces() {
    const CurveElementType coneLine = CurveElementType::Line{{1, 0, 0}, {2, 0, 1}};
    return {
        extrudedFace("Cylinder", arc({1, 2, 3}, 2, 30, 250, {0, 0, 1}), {0, 0, 4}),
        extrudedFace("FullCylinder", arc({0, 0, 0}, 1, 0, 360, {0, 0, -1}), {0, 0, -2}),
        revolvedFace("RevolvedCylinder", CurveElementType::Line{{1, 0, 0}, {1, 0, 2}}, zAxis,
                     Angle::deg(300)),
        unitSphere(),
        revolvedFace("SphereTurnedBackwards", arc({0, 0, 0}, 1.5, 270, 90, {0, -1, 0}), zAxis,
                     Angle::deg(-270)),
        revolvedFace("Cone", coneLine, zAxis, Angle::rad(2 * pi)),
        revolvedFace("ConeTurnedBackwards", coneLine, zAxis, Angle::deg(-100)),
        extrudedFace("DraftedCone", arc({0, 0, 0}, 2, 0, 270, {0, 0, 1}), {0, 0, 3}, Angle::deg(10)),
    };
}

// A line meets a quadric (cylinder, sphere, double cone) in at most two points. The ray through two
// points of the face, starting half their distance before the first, therefore hits exactly those:
// at t = d/2 and 3d/2 for a unit direction, with the parameters the points were made at.
TEST(IntersectRayAnalytical, RayThroughTwoFacePointsHitsExactlyThem) {
    const std::vector<std::pair<Vec2d, Vec2d>> pairs{
        {{0.2, 0.3}, {0.7, 0.6}}, {{0.9, 0.1}, {0.35, 0.85}}, {{0.5, 0.45}, {0.05, 0.5}}};
    for (const HintedFace& face : analyticFaces()) {
        SCOPED_TRACE(face.name);
        for (const auto& [a, b] : pairs) {
            const Vec3d p = face.surface.point(a.x, a.y);
            const Vec3d q = face.surface.point(b.x, b.y);
            const double d = length(q - p);
            const Vec3d direction = (q - p) / d;
            const Vec3d origin = p - direction * (d / 2);
            const auto hits = intersectRayAnalytical(origin, direction, face.surface, face.hint, tolerance);
            ASSERT_TRUE(hits.has_value());
            ASSERT_EQ(hits->size(), 2u);
            EXPECT_NEAR((*hits)[0].t, d / 2, 1e-9);
            EXPECT_NEAR((*hits)[1].t, 3 * d / 2, 1e-9);
            expectNear((*hits)[0].point, p, 1e-9);
            expectNear((*hits)[1].point, q, 1e-9);
            EXPECT_FALSE((*hits)[0].doubleRoot);
            EXPECT_FALSE((*hits)[1].doubleRoot);
            expectSameParameters(face.surface, (*hits)[0].uv, a, 1e-8);
            expectSameParameters(face.surface, (*hits)[1].uv, b, 1e-8);
        }
    }
}

// The route keeps the closed form of a hit's parameters with the surface; the parameters it gives
// are those the hit point inverts to on its own, whether the surface was cast at before or not.
TEST(IntersectRayAnalytical, HitsCarryTheParametersOfTheirOwnInversion) {
    std::mt19937 rng{11};
    std::uniform_real_distribution<double> parameter(0.0, 1.0);
    std::vector<HintedFace> faces = analyticFaces();
    faces.push_back(hinttest::circleMakerWall("WallOfTheCircleMaker", Angle::deg(4)));
    for (const HintedFace& face : faces) {
        SCOPED_TRACE(face.name);
        for (int i = 0; i < 40; ++i) {
            const Vec3d p = face.surface.point(parameter(rng), parameter(rng));
            const Vec3d q = face.surface.point(parameter(rng), parameter(rng));
            if (length(q - p) < 1e-3) continue;
            const Vec3d direction = normalize(q - p);
            // A fresh copy each time as well: it shares what the surface keeps.
            const NURBSSurface copy = face.surface;
            const auto hits = intersectRayAnalytical(p - direction, direction, i % 2 ? copy : face.surface,
                                                     face.hint, tolerance);
            ASSERT_TRUE(hits.has_value());
            ASSERT_GE(hits->size(), 1u);
            for (const RaySurfaceHit& hit : *hits) {
                const auto own = invertHitPointAnalytical(hit.point, face.surface, face.hint, 100 * tolerance);
                ASSERT_TRUE(own.has_value());
                expectNear(hit.uv, *own, 1e-12);
            }
        }
    }
}

// A hint that does not describe the surface it came with gives no parameters that are not the
// surface's own: the closed form is refused for that surface, and each hit is inverted on the
// surface that is there.
TEST(IntersectRayAnalytical, AHintThatDoesNotDescribeItsSurfaceGivesTheSurfacesOwnParameters) {
    // The circle maker's wall (radius 2, height 3) and the same circle swept twice as high, given the
    // first wall's hint: the crossings lie on both, at other heights in v.
    const HintedFace wall = hinttest::circleMakerWall("Wall", Angle::zero());
    const NURBSSurface taller = hinttest::circleMakerWallSurface(6, Angle::zero());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (const double z : {0.5, 1.5, 2.9}) {
            const auto hits = intersectRayAnalytical({-5, 0.3, z}, {1, 0, 0}, taller, wall.hint, tolerance);
            ASSERT_TRUE(hits.has_value());
            ASSERT_EQ(hits->size(), 2u);
            for (const RaySurfaceHit& hit : *hits) {
                expectNear(taller.point(hit.uv.x, hit.uv.y), hit.point, 1e-7);
                EXPECT_NEAR(hit.uv.y, z / 6, 1e-9);
            }
        }
    }
}

TEST(IntersectRaySurfaceNumerical, AgreesWithTheAnalyticRoute) {
    const std::vector<std::pair<Vec3d, Vec3d>> rays{
        {{5, 0.2, 0.3}, normalize(Vec3d{-1, 0.1, 0.05})},
        {{0.1, -4, 0.5}, normalize(Vec3d{0.05, 1, 0.1})},
        {{-3, -3, 0.25}, normalize(Vec3d{1, 1, 0.2})},
        {{0.2, 0.3, -5}, normalize(Vec3d{0.02, 0.1, 1})},
    };
    for (const HintedFace& face : analyticFaces()) {
        SCOPED_TRACE(face.name);
        for (const auto& [origin, direction] : rays) {
            const auto analytic =
                intersectRayAnalytical(origin, direction, face.surface, face.hint, tolerance);
            ASSERT_TRUE(analytic.has_value());
            const auto numerical = intersectRaySurfaceNumerical(origin, direction, face.surface, tolerance);
            ASSERT_EQ(numerical.size(), analytic->size());
            for (std::size_t i = 0; i < numerical.size(); ++i) {
                EXPECT_NEAR(numerical[i].t, (*analytic)[i].t, 1e-8);
                expectNear(numerical[i].point, (*analytic)[i].point, 1e-8);
                expectSameParameters(face.surface, numerical[i].uv, (*analytic)[i].uv, 1e-7);
            }
        }
    }
}

// A ray across a wall of a whole circle just before its seam line (by 1e-9 to 1e-7 of the radius)
// hits it there: the closed form reads an angle that short of a turn as one a rounding short of the
// start, which it keeps, as a parameter just below the range. The hit lies at the range's other
// end; left out, an upright rod on a torus's seam plane turned 37° about its axis lost that hit,
// the torus's outer piece counted one crossing and was taken to lie in the rod, and the subtraction
// kept nothing.
TEST(IntersectRayAnalytical, ARayJustBeforeAWallsSeamHitsItThere) {
    for (const double degrees : {0.0, 37.0, 90.0, 211.0}) {
        const double a = degrees * std::numbers::pi / 180;
        const Vec3d centre = Vec3d{123.4, -56.7, 5.9} + Vec3d{std::cos(a), std::sin(a), 0} * 10;
        const booleantest::HintedLoop circle =
            booleantest::sketchedCircle({centre, {0, 0, 1}, {std::cos(a), std::sin(a), 0}}, {0, 0}, 1);
        // The seam lies where the circle starts (on the plane's own frame, whatever the sketch's axes).
        const Vec3d x = circle.curves.front().point(circle.curves.front().parameterRange().lower) - centre;
        const Vec3d y{-x.y, x.x, 0};
        const NURBSSurface wall =
            NURBSSurface::draftedSweep(circle.curves.front(), NURBSCurve::line(centre, centre + Vec3d{0, 0, 6}, 1e-9),
                                       Angle::zero(), centre, 1e-9);
        const SurfaceGeometry hint(SurfaceGeometry::Extruded{circle.hints.front(), {0, 0, 6}, Angle::zero(), centre});
        for (const double before : {1e-9, 1e-8, 3e-8, 6e-8}) {
            SCOPED_TRACE(std::to_string(degrees) + " degrees, " + std::to_string(before) + " before the seam");
            const Vec3d onWall = centre + x * std::cos(before) - y * std::sin(before) + Vec3d{0, 0, 3};
            const auto hits = intersectRayAnalytical(onWall - x * 5, x, wall, hint, 1e-9);
            ASSERT_TRUE(hits.has_value());
            ASSERT_EQ(hits->size(), 2u);
            EXPECT_NEAR(length((*hits)[1].point - onWall), 0, 1e-9);
            EXPECT_GT((*hits)[1].uv.x, 1 - 1e-6);
            EXPECT_LE((*hits)[1].uv.x, 1);
        }
    }
}

TEST(IntersectRayAnalytical, PlaneHitIsTheClosedFormRoot) {
    // The rectangle x ∈ [0, 4], y = 2, z ∈ [0, 3]: the ray from (1, −3, 1) along (0.5, 1, 0.25)
    // reaches y = 2 at t = 5, at (3.5, 2, 2.25): fractions (0.875, 0.75) of the hint's ranges.
    const HintedFace plane = planarFace("Plane", {0, 2, 0}, {2, 0, 0}, {0, 0, 1}, {0, 4}, {0, 3});
    const auto hits =
        intersectRayAnalytical({1, -3, 1}, {0.5, 1, 0.25}, plane.surface, plane.hint, tolerance);
    ASSERT_TRUE(hits.has_value());
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_NEAR((*hits)[0].t, 5, 1e-12);
    expectNear((*hits)[0].point, {3.5, 2, 2.25}, 1e-12);
    expectNear((*hits)[0].uv, {0.875, 0.75}, 1e-12);
    // Beyond the rectangle (x = 5.5 at y = 2) the plane is not the face.
    EXPECT_TRUE(
        intersectRayAnalytical({3, -3, 1}, {0.5, 1, 0.25}, plane.surface, plane.hint, tolerance)->empty());
    // Parallel to the plane, and pointing away from it: no hits.
    EXPECT_TRUE(intersectRayAnalytical({1, 0, 1}, {1, 0, 0}, plane.surface, plane.hint, tolerance)->empty());
    EXPECT_TRUE(intersectRayAnalytical({1, 0, 1}, {0, -1, 0}, plane.surface, plane.hint, tolerance)->empty());

    // Planes from an extruded line and from a line turned across its axis take the same route.
    const HintedFace strip = extrudedFace("Strip", CurveElementType::Line{{0, 0, 0}, {4, 0, 0}}, {0, 0, 2});
    const auto stripHits =
        intersectRayAnalytical({1, 3, 0.5}, {0, -1, 0}, strip.surface, strip.hint, tolerance);
    ASSERT_EQ(stripHits->size(), 1u);
    EXPECT_NEAR((*stripHits)[0].t, 3, 1e-12);
    expectNear((*stripHits)[0].uv, {0.25, 0.25}, 1e-12);
    const HintedFace annulus =
        revolvedFace("Annulus", CurveElementType::Line{{1, 0, 1}, {3, 0, 1}}, zAxis, Angle::deg(90));
    const auto annulusHits =
        intersectRayAnalytical({2, 0, 4}, {0, 0, -1}, annulus.surface, annulus.hint, tolerance);
    ASSERT_EQ(annulusHits->size(), 1u);
    EXPECT_NEAR((*annulusHits)[0].t, 3, 1e-12);
    expectNear((*annulusHits)[0].uv, {0, 0.5}, 1e-12);
}

TEST(IntersectRayAnalytical, AcceptsARootOneToleranceBehindOnlyOnPlanes) {
    // Both faces meet the ray along +x at t = −ε exactly (ε = 2⁻³⁰, the tolerance): the plane
    // accepts a root a tolerance behind the origin, the cylinder only roots strictly closer.
    const double eps = std::ldexp(1.0, -30);
    const HintedFace plane = planarFace("Plane", {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 1}, {-1, 1});
    const auto planeHits = intersectRayAnalytical({eps, 0, 0}, {1, 0, 0}, plane.surface, plane.hint, eps);
    ASSERT_EQ(planeHits->size(), 1u);
    EXPECT_EQ((*planeHits)[0].t, -eps);
    const HintedFace cylinder = extrudedFace("Cylinder", arc({0, 0, -1}, 1, 0, 360, {0, 0, 1}), {0, 0, 2});
    EXPECT_TRUE(
        intersectRayAnalytical({1 + eps, 0, 0}, {1, 0, 0}, cylinder.surface, cylinder.hint, eps)->empty());
    // A ray starting on the plane hits it at t = 0.
    const auto onPlane =
        intersectRayAnalytical({0, 0.5, 0.5}, {-1, 0, 0}, plane.surface, plane.hint, tolerance);
    ASSERT_EQ(onPlane->size(), 1u);
    EXPECT_EQ((*onPlane)[0].t, 0);
}

TEST(IntersectRayAnalytical, DropsCrossingsOutsideTheFace) {
    // The cylinder of radius 2 about x = 1, y = 2 spans the angles 30° … 250° only: the ray along
    // +x at y = 2 crosses the full cylinder at 180° (inside) and at 0° (outside the face).
    const HintedFace cylinder = extrudedFace("Cylinder", arc({1, 2, 3}, 2, 30, 250, {0, 0, 1}), {0, 0, 4});
    const auto hits =
        intersectRayAnalytical({-5, 2, 5}, {1, 0, 0}, cylinder.surface, cylinder.hint, tolerance);
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_NEAR((*hits)[0].t, 4, 1e-12);
    // Above the face's height both crossings are off the face.
    EXPECT_TRUE(
        intersectRayAnalytical({-5, 2, 7.5}, {1, 0, 0}, cylinder.surface, cylinder.hint, tolerance)->empty());
}

TEST(IntersectRayAnalytical, DegenerateRaysGiveTheirFixedAnswers) {
    const HintedFace cylinder = extrudedFace("Cylinder", arc({0, 0, 0}, 1, 0, 360, {0, 0, 1}), {0, 0, 2});
    // Along the axis: an empty list, not nothing.
    const auto alongAxis =
        intersectRayAnalytical({0.5, 0, -1}, {0, 0, 1}, cylinder.surface, cylinder.hint, tolerance);
    ASSERT_TRUE(alongAxis.has_value());
    EXPECT_TRUE(alongAxis->empty());

    // Tangent to the sphere at its north pole: the double root once.
    const HintedFace sphere = unitSphere();
    const auto tangent =
        intersectRayAnalytical({5, 0, 1}, {-1, 0, 0}, sphere.surface, sphere.hint, tolerance);
    ASSERT_EQ(tangent->size(), 1u);
    EXPECT_NEAR((*tangent)[0].t, 5, 1e-12);
    expectNear((*tangent)[0].uv, {0, 1}, 1e-12);

    // Parallel to a generator of the cone x² + y² = (z + 1)² (apex (0, 0, −1), 45°): the linear
    // equation's one root, 0.25 = 4τ for the point (−1 + τ, 0.5, τ), τ = t/√2.
    const HintedFace cone =
        revolvedFace("Cone", CurveElementType::Line{{1, 0, 0}, {2, 0, 1}}, zAxis, Angle::rad(2 * pi));
    const auto generator =
        intersectRayAnalytical({-1, 0.5, 0}, normalize(Vec3d{1, 0, 1}), cone.surface, cone.hint, tolerance);
    ASSERT_EQ(generator->size(), 1u);
    EXPECT_NEAR((*generator)[0].t, std::sqrt(2.0) / 16, 1e-12);
    expectNear((*generator)[0].point, {-15.0 / 16, 0.5, 1.0 / 16}, 1e-12);

    // A direction of no length meets nothing; nor does a ray of non-numbers.
    for (const HintedFace& face : {cylinder, sphere, cone}) {
        SCOPED_TRACE(face.name);
        EXPECT_TRUE(
            intersectRayAnalytical({5, 0, 0.5}, {0, 0, 0}, face.surface, face.hint, tolerance)->empty());
        EXPECT_TRUE(
            intersectRayAnalytical({nan, 0, 0.5}, {-1, 0, 0}, face.surface, face.hint, tolerance)->empty());
    }
}

TEST(IntersectRayAnalytical, NoClosedFormGivesNothing) {
    const HintedFace torus = fullTorus();
    EXPECT_FALSE(
        intersectRayAnalytical({-10, 0, 0}, {1, 0, 0}, torus.surface, torus.hint, tolerance).has_value());
    EXPECT_FALSE(
        intersectRayAnalytical({-10, 0, 0}, {1, 0, 0}, torus.surface, std::nullopt, tolerance).has_value());
    // A draft about a centre off the arc's axis makes an oblique cone: no closed form either.
    const HintedFace oblique = extrudedFace("Oblique", arc({0, 0, 0}, 1, 0, 180, {0, 0, 1}), {0, 0, 2},
                                            Angle::deg(15), Vec3d{0.4, -0.3, 0});
    EXPECT_FALSE(
        intersectRayAnalytical({0, 5, 1}, {0, -1, 0}, oblique.surface, oblique.hint, tolerance).has_value());
}

TEST(IntersectRaySurfaceNumerical, FindsTheCrossingsOfATorus) {
    // Along the x axis through the torus about z (radii 3 and 1): x = −4, −2, 2, 4.
    const HintedFace torus = fullTorus();
    const auto hits = intersectRaySurfaceNumerical({-10, 0, 0}, {1, 0, 0}, torus.surface, tolerance);
    ASSERT_EQ(hits.size(), 4u);
    const double expected[] = {6, 8, 12, 14};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(hits[i].t, expected[i], 1e-9);
        expectNear(torus.surface.point(hits[i].uv.x, hits[i].uv.y), hits[i].point, 1e-15);
    }
    // A slanted ray: its crossings are the sign changes of the torus's implicit function
    // (ρ − 3)² + z² − 1 along it, located by bisection.
    const Vec3d origin{-6, 0.5, 0.3};
    const Vec3d direction = normalize(Vec3d{1, 0.2, 0.05});
    const std::vector<double> roots = fullTorusCrossings(origin, direction);
    const auto slanted = intersectRaySurfaceNumerical(origin, direction, torus.surface, tolerance);
    ASSERT_EQ(slanted.size(), roots.size());
    for (std::size_t i = 0; i < roots.size(); ++i) EXPECT_NEAR(slanted[i].t, roots[i], 1e-8);
}

// The wall of radius 2 about z from z = 0 to z = 10, turned from its line by a full turn.
HintedFace revolvedWall() {
    return revolvedFace("RevolvedWall", CurveElementType::Line{{2, 0, 0}, {2, 0, 10}}, zAxis, Angle::rad(2 * pi));
}

TEST(IntersectRaySurfaceNumerical, CountsOnlyCrossingsAheadOfTheOrigin) {
    // Rays from just inside a sphere and a wall: the crossings 0.1 behind the origin are no hits
    // (Newton from the grid samples near them used to return them).
    struct Case {
        HintedFace face;
        Vec3d origin;
        double t;
    };
    const Case cases[] = {{unitSphere(), {0.9, 0, 0}, 1.9}, {revolvedWall(), {1.9, 0, 5}, 3.9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face.name);
        const Vec3d direction{-1, 0, 0};
        const auto analytic = intersectRayAnalytical(c.origin, direction, c.face.surface, c.face.hint, tolerance);
        const auto numerical = intersectRaySurfaceNumerical(c.origin, direction, c.face.surface, tolerance);
        ASSERT_TRUE(analytic.has_value());
        ASSERT_EQ(analytic->size(), 1u);
        ASSERT_EQ(numerical.size(), 1u);
        EXPECT_NEAR((*analytic)[0].t, c.t, 1e-9);
        EXPECT_NEAR(numerical[0].t, c.t, 1e-9);
    }
}

// Tangent rays and rays through a cone's apex: each touches or crosses the surface at one point, so
// each route gives one hit there (the numerical route's Newton stops anywhere along the stretch
// where a touching ray stays within the tolerance, and on the torus's outer equator at either end
// of the profile's range). Tangent points lie on the sphere, the revolved wall and the torus; the
// cone is 45° about z with its apex at the origin. So does a ray across a tube thinner than the
// tolerance (a line 2e-9 from the axis turned about it, as a section's side on the axis drawn on a
// plane written to ten decimals turns), which crosses it twice 4e-9 apart, its surface's normal
// along the ray. The analytic route marks each such hit a double root: it may pass from one side
// of the surface to the other or not.
TEST(IntersectRay, ATouchingOrApexRayHitsOnce) {
    const HintedFace cone =
        revolvedFace("Cone", CurveElementType::Line{{0, 0, 0}, {2, 0, 2}}, zAxis, Angle::rad(2 * pi));
    const HintedFace tube =
        revolvedFace("Tube", CurveElementType::Line{{2e-9, 0, 0}, {2e-9, 0, 10}}, zAxis, Angle::rad(2 * pi));
    const double angle = 37 * pi / 180;
    const Vec3d around{std::cos(angle), std::sin(angle), 0};
    const Vec3d along{-std::sin(angle), std::cos(angle), 0};
    struct Case {
        const char* name;
        HintedFace face;
        Vec3d touching;
        Vec3d direction;
        bool analytic;
        bool numerical;  // the apex is a collapsed row, where Newton's system is singular
    };
    const Case cases[] = {
        {"ConeApex", cone, {0, 0, 0}, normalize(Vec3d{4, 0, 5}), true, false},
        {"ConeApexAcross", cone, {0, 0, 0}, normalize(Vec3d{1, 2, 7}), true, false},
        {"SphereEquator", unitSphere(), around, along, true, true},
        {"SphereSlanted", unitSphere(), around, normalize(along + Vec3d{0, 0, 0.3}), true, true},
        {"WallSide", revolvedWall(), around * 2.0 + Vec3d{0, 0, 5}, normalize(along + Vec3d{0, 0, 0.2}), true,
         true},
        {"WallSideLevel", revolvedWall(), around * 2.0 + Vec3d{0, 0, 3}, along, true, true},
        {"TorusOutside", fullTorus(), around * 4.0, along, false, true},
        {"AcrossATubeThinnerThanTheTolerance", tube, {0, 0, 5}, around, true, false},
        {"AcrossATubeAHairOffItsAxis", tube, along * 1e-9 + Vec3d{0, 0, 5}, around, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double t = c.name == std::string("ConeApex") ? std::sqrt(41.0) : 3.7;
        const Vec3d origin = c.touching - c.direction * t;
        if (c.analytic) {
            const auto analytic = intersectRayAnalytical(origin, c.direction, c.face.surface, c.face.hint, tolerance);
            ASSERT_TRUE(analytic.has_value());
            ASSERT_EQ(analytic->size(), 1u);
            EXPECT_NEAR((*analytic)[0].t, t, 1e-6);
            EXPECT_TRUE((*analytic)[0].doubleRoot);
        }
        if (c.numerical) {
            const auto numerical = intersectRaySurfaceNumerical(origin, c.direction, c.face.surface, tolerance);
            ASSERT_EQ(numerical.size(), 1u);
            EXPECT_NEAR(numerical[0].t, t, 1e-4);
        }
    }
}

// A ray through two random points of a wall, starting 0.5 to 3.5 before the first (origin, direction).
std::pair<Vec3d, Vec3d> rayThroughTwoPointsOf(const HintedFace& wall, std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(0, 1);
    const Vec3d p = wall.surface.point(unit(rng), unit(rng));
    const Vec3d q = wall.surface.point(unit(rng), unit(rng));
    const Vec3d direction = normalize(q - p);
    return {p - direction * (0.5 + 3 * unit(rng)), direction};
}

// Seeded random rays through two points of a wall, from before the first: many run nearly along
// the wall, crossing it twice close together between the start grid's samples (at either side of
// the seam too), where the grid's chords pass inside both crossings and the samples nearest the ray
// all lead Newton to one of them. The numerical route must find what the analytic route finds.
TEST(IntersectRaySurfaceNumerical, FindsBothCrossingsOfRaysAlongAWall) {
    const std::vector<HintedFace> walls{
        extrudedFace("ExtrudedWall", arc({0, 0, 0}, 1, 0, 360, {0, 0, 1}), {0, 0, 2}),
        revolvedFace("RevolvedWall", CurveElementType::Line{{1, 0, 0}, {1, 0, 2}}, zAxis, Angle::rad(2 * pi)),
    };
    for (const HintedFace& wall : walls) {
        SCOPED_TRACE(wall.name);
        std::mt19937 rng{11};
        int missed = 0;
        for (int i = 0; i < 1500; ++i) {
            const auto [origin, direction] = rayThroughTwoPointsOf(wall, rng);
            const auto analytic = intersectRayAnalytical(origin, direction, wall.surface, wall.hint, tolerance);
            ASSERT_TRUE(analytic.has_value());
            const auto numerical = intersectRaySurfaceNumerical(origin, direction, wall.surface, tolerance);
            ASSERT_EQ(numerical.size(), analytic->size()) << "ray " << i;
            for (std::size_t k = 0; k < numerical.size(); ++k) {
                if (!(std::abs(numerical[k].t - (*analytic)[k].t) < 1e-7)) ++missed;
            }
        }
        EXPECT_EQ(missed, 0);
    }
}

// The same rays through the same surfaces scaled by s (origin, surface and tolerance alike) cross
// them at s times the distances: nothing in the numerical route may depend on the unit, as a part
// drawn a ten-thousandth the size (a watch's part in metres) is the same part. The crossings at
// scale 1 come from the closed forms (the torus's implicit function, the walls' analytic route).
TEST(IntersectRaySurfaceNumerical, FindsTheSameCrossingsAtEveryScale) {
    const HintedFace torus = fullTorus();
    const Vec3d origin{-6, 0.5, 0.3};
    const Vec3d direction = normalize(Vec3d{1, 0.2, 0.05});
    const std::vector<double> roots = fullTorusCrossings(origin, direction);
    ASSERT_EQ(roots.size(), 4u);
    // Rays nearly along a wall cross it twice close together: the second crossing is found from the
    // first (its curvature) and told apart from it by a few Gauss-Newton steps on the surface.
    const HintedFace wall =
        revolvedFace("RevolvedWall", CurveElementType::Line{{1, 0, 0}, {1, 0, 2}}, zAxis, Angle::rad(2 * pi));
    struct WallRay {
        Vec3d origin;
        Vec3d direction;
        std::vector<double> t;
    };
    std::vector<WallRay> wallRays;
    std::mt19937 rng{11};
    while (wallRays.size() < 200) {
        const auto [o, d] = rayThroughTwoPointsOf(wall, rng);
        const auto analytic = intersectRayAnalytical(o, d, wall.surface, wall.hint, tolerance);
        ASSERT_TRUE(analytic.has_value());
        WallRay ray{o, d, {}};
        for (const RaySurfaceHit& hit : *analytic) ray.t.push_back(hit.t);
        wallRays.push_back(std::move(ray));
    }
    for (const double s : {1e2, 1.0, 1e-2, 1e-3, 1e-4, 1e-5}) {
        SCOPED_TRACE("scaled by " + std::to_string(s));
        const auto hits = intersectRaySurfaceNumerical(origin * s, direction, scaled(torus.surface, s), tolerance * s);
        ASSERT_EQ(hits.size(), roots.size());
        for (std::size_t i = 0; i < roots.size(); ++i) EXPECT_NEAR(hits[i].t, roots[i] * s, 1e-8 * s);
        const NURBSSurface scaledWall = scaled(wall.surface, s);
        int wrongCount = 0;
        int missed = 0;
        for (const WallRay& ray : wallRays) {
            const auto numerical = intersectRaySurfaceNumerical(ray.origin * s, ray.direction, scaledWall, tolerance * s);
            if (numerical.size() != ray.t.size()) {
                ++wrongCount;
                continue;
            }
            for (std::size_t k = 0; k < numerical.size(); ++k) {
                if (!(std::abs(numerical[k].t - ray.t[k] * s) < 1e-7 * s)) ++missed;
            }
        }
        EXPECT_EQ(wrongCount, 0);
        EXPECT_EQ(missed, 0);
    }
}

TEST(IntersectRaySurfaceNumerical, RejectsRaysThatMissTheBoxOrPointAway) {
    const HintedFace sphere = unitSphere();
    EXPECT_TRUE(intersectRaySurfaceNumerical({5, 0, 2}, {-1, 0, 0}, sphere.surface, tolerance).empty());
    EXPECT_TRUE(intersectRaySurfaceNumerical({5, 0, 0.3}, {1, 0, 0}, sphere.surface, tolerance).empty());
    EXPECT_TRUE(intersectRaySurfaceNumerical({nan, 0, 0.3}, {-1, 0, 0}, sphere.surface, tolerance).empty());
}

TEST(RayIntersectsAABB, SlabTest) {
    const AABB box({0, 0, 0}, {1, 2, 3});
    struct Case {
        const char* name;
        Vec3d origin;
        Vec3d direction;
        bool expected;
    };
    const Case cases[] = {
        {"Through", {-1, 1, 1}, {1, 0, 0}, true},
        {"FromInside", {0.5, 1, 1}, {0, 0, -1}, true},
        {"Behind", {2, 1, 1}, {1, 0, 0}, false},
        {"ParallelOutsideTheSlab", {-1, 2.5, 1}, {1, 0, 0}, false},
        {"ParallelOnTheSlabFace", {-1, 2, 3}, {1, 0, 0}, true},
        {"Diagonal", {-1, -1, -1}, normalize(Vec3d{1, 1, 1}), true},
        {"Skew", {-1, -1, 5}, normalize(Vec3d{1, 1, 0}), false},
        {"TouchingACorner", {2, -1, 0}, {-1, 1, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rayIntersectsAABB(c.origin, c.direction, box), c.expected);
    }
}

TEST(NewtonRefineRaySurface, ConvergesFromAStartNearTheCrossing) {
    const HintedFace sphere = unitSphere();
    const auto hit =
        newtonRefineRaySurface({5, 0, 0.3}, {-1, 0, 0}, sphere.surface, 0.05, 0.55, tolerance, 20);
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->t, 5 - std::sqrt(0.91), 1e-9);
    expectNear(sphere.surface.point(hit->uv.x, hit->uv.y), hit->point, 0);
    // A non-unit direction scales t, not the crossing.
    const auto scaled =
        newtonRefineRaySurface({5, 0, 0.3}, {-4, 0, 0}, sphere.surface, 0.05, 0.55, tolerance, 20);
    ASSERT_TRUE(scaled.has_value());
    EXPECT_NEAR(scaled->t, (5 - std::sqrt(0.91)) / 4, 1e-9);
}

TEST(NewtonRefineRaySurface, BudgetsSingularSystemsAndNonNumbersEndWithoutAHit) {
    const HintedFace plane = planarFace("Plane", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1}, {0, 1});
    // With no budget (or a negative one) only the start is judged, within ten tolerances.
    for (int64_t budget : {int64_t{0}, int64_t{-5}}) {
        SCOPED_TRACE(budget);
        EXPECT_TRUE(
            newtonRefineRaySurface({0.5, 0.5, 1}, {0, 0, -1}, plane.surface, 0.5, 0.5, tolerance, budget));
        EXPECT_FALSE(
            newtonRefineRaySurface({0.5, 0.5, 1}, {0, 0, -1}, plane.surface, 0.4, 0.5, tolerance, budget));
    }
    // A ray in the plane's own direction: [Su, Sv, −d] is singular.
    EXPECT_FALSE(newtonRefineRaySurface({0, 0.5, 1}, {1, 0, 0}, plane.surface, 0.5, 0.5, tolerance, 20));
    // Non-numbers end at once even with an endless budget.
    EXPECT_FALSE(newtonRefineRaySurface({nan, 0.5, 1}, {0, 0, -1}, plane.surface, 0.5, 0.5, tolerance,
                                        std::numeric_limits<int64_t>::max()));
    EXPECT_FALSE(newtonRefineRaySurface({0.5, 0.5, 1}, {0, 0, -1}, plane.surface, nan, 0.5, tolerance,
                                        std::numeric_limits<int64_t>::max()));
}

TEST(InvertHitPointAnalytical, FallsBackToNumericalInversion) {
    const HintedFace sphere = unitSphere();
    const Vec3d p = sphere.surface.point(0.3, 0.6);
    const auto analytic = invertHitPointAnalytical(p, sphere.surface, sphere.hint, 100 * tolerance);
    const auto numerical = invertHitPointAnalytical(p, sphere.surface, std::nullopt, 100 * tolerance);
    ASSERT_TRUE(analytic.has_value());
    ASSERT_TRUE(numerical.has_value());
    expectNear(*analytic, {0.3, 0.6}, 1e-12);
    expectNear(*numerical, {0.3, 0.6}, 1e-6);
    // A point off the surface inverts neither way.
    EXPECT_FALSE(invertHitPointAnalytical(p * 1.5, sphere.surface, sphere.hint, 100 * tolerance).has_value());
}

}  // namespace
}  // namespace zintrel
