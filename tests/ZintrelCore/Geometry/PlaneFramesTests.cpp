// Plane frames, planar patches, projections into a frame, boundary pcurves, rotations about an axis
// and arcs about an axis.
#include "ZintrelCore/Geometry/PlaneFrames.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "ZintrelCore/Support/ErrorTestSupport.hpp"
#include "ZintrelCore/Support/HintTestSupport.hpp"

namespace zintrel::planeframestests {
namespace {

using hinttest::expectNear;
// Rounding of a few products of unit-sized numbers.
constexpr double roundoff = 1e-14;

TEST(PlaneBasis, GivesTheDocumentedFrames) {
    struct Case {
        const char* name;
        Vec3d normal;
        Vec3d uAxis;
        Vec3d vAxis;
    };
    const double n95 = 0.95 / std::sqrt(0.95 * 0.95 + 0.31 * 0.31);
    const double n31 = 0.31 / std::sqrt(0.95 * 0.95 + 0.31 * 0.31);
    const Case cases[] = {
        {"PlusZ", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {"LongPlusZ", {0, 0, 5}, {1, 0, 0}, {0, 1, 0}},
        {"MinusZ", {0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
        {"PlusX", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        // |n.x| ≥ 0.9 after normalising: the helper is +Y, already perpendicular to n.
        {"NearX", {0.95, 0, 0.31}, {0, 1, 0}, {-n31, 0, n95}},
        {"Zero", {0, 0, 0}, {1, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlaneBasis basis = planeBasis(c.normal);
        expectNear(basis.uAxis, c.uAxis, roundoff);
        expectNear(basis.vAxis, c.vAxis, roundoff);
    }
}

TEST(PlaneBasis, IsRightHandedAndOrthonormalForAnyNormal) {
    std::mt19937 rng{7};
    std::uniform_real_distribution<double> coordinate(-3, 3);
    for (int i = 0; i < 200; ++i) {
        const Vec3d normal{coordinate(rng), coordinate(rng), coordinate(rng)};
        SCOPED_TRACE(i);
        const PlaneBasis basis = planeBasis(normal);
        EXPECT_NEAR(length(basis.uAxis), 1, roundoff);
        EXPECT_NEAR(length(basis.vAxis), 1, roundoff);
        EXPECT_NEAR(dot(basis.uAxis, basis.vAxis), 0, roundoff);
        expectNear(cross(basis.uAxis, basis.vAxis), normalize(normal), roundoff);
    }
}

TEST(MakePlanarSurface, SpansTheRectangleOfTheRangesOnUnitParameters) {
    const NURBSSurface patch = makePlanarSurface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 2}, {0, 3}, 1e-9);
    EXPECT_EQ(patch.point(0.5, 0.5), (Vec3d{0.5, 1.5, 0}));
    EXPECT_EQ(patch.parameterRangeU(), (ClosedRange{0, 1}));
    EXPECT_EQ(patch.parameterRangeV(), (ClosedRange{0, 1}));
    EXPECT_EQ(patch.controlPoints(),
              (NURBSSurface::ControlNet{{{-1, 0, 0}, {2, 0, 0}}, {{-1, 3, 0}, {2, 3, 0}}}));
    EXPECT_EQ(patch.weights(), (NURBSSurface::WeightNet{{1, 1}, {1, 1}}));
    EXPECT_EQ(patch.knotsU(), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(patch.knotsV(), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(patch.tolerance(), 1e-9);
}

TEST(MakePlanarSurface, FollowsATiltedFrameAndFacesAlongUCrossV) {
    const Vec3d origin{1, -2, 3};
    const PlaneBasis basis = planeBasis({1, 2, 2});
    const ClosedRange uRange{-0.5, 4};
    const ClosedRange vRange{2, 2.5};
    const NURBSSurface patch = makePlanarSurface(origin, basis.uAxis, basis.vAxis, uRange, vRange, 1e-9);
    for (const double s : {0.0, 0.3, 1.0}) {
        for (const double t : {0.0, 0.6, 1.0}) {
            const double u = uRange.lower + s * uRange.width();
            const double v = vRange.lower + t * vRange.width();
            expectNear(patch.point(s, t), origin + basis.uAxis * u + basis.vAxis * v, roundoff);
        }
    }
    expectNear(patch.normal(0.5, 0.5), normalize(Vec3d{1, 2, 2}), roundoff);
}

TEST(ProjectToUV, UsesTheAxesAsGiven) {
    EXPECT_EQ(projectToUV({1, 2, 3}, {1, 1, 1}, {0, 1, 0}, {0, 0, 1}), (Vec2d{1, 2}));
    // Axes that are not unit vectors scale the coordinates: nothing normalises them.
    EXPECT_EQ(projectToUV({1, 2, 3}, {1, 1, 1}, {0, 2, 0}, {0, 0, -3}), (Vec2d{2, -6}));
}

TEST(ProjectCurveToUV, IsTheExactImageOfARationalCurve) {
    // A quarter circle of radius 2 in a tilted plane, projected into a frame of that plane.
    const Vec3d normal = normalize(Vec3d{0.2, -0.4, 1});
    const Vec3d centre{1, 2, 3};
    const NURBSCurve quarter =
        NURBSCurve::arc(centre, 2, Angle::deg(10), Angle::deg(100), Plane{normal, centre}, 1e-6);
    const PlaneBasis basis = planeBasis(normal);
    const Vec3d origin{0.5, 0.5, 2.8};
    const NURBSCurve2D image = projectCurveToUV(quarter, origin, basis.uAxis, basis.vAxis);

    EXPECT_EQ(image.degree(), quarter.degree());
    EXPECT_EQ(image.weights(), quarter.weights());
    EXPECT_EQ(image.knots(), quarter.knots());
    EXPECT_EQ(image.tolerance(), 1e-9);  // not the curve's
    for (int i = 0; i <= 16; ++i) {
        const double t = i / 16.0;
        expectNear(image.point(t), projectToUV(quarter.point(t), origin, basis.uAxis, basis.vAxis), roundoff);
    }
}

TEST(BoundaryPcurves, RunAlongTheFourSidesOfTheParameterDomain) {
    // Ranges 0 … 2 in u and 1 … 3 in v.
    const NURBSSurface surface(1, 1, {{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}}, {{1, 1}, {1, 1}},
                               {0, 0, 2, 2}, {1, 1, 3, 3}, 1e-6);
    struct Case {
        const char* name;
        NURBSCurve2D (*make)(const NURBSSurface&);
        Vec2d from;
        Vec2d to;
    };
    const Case cases[] = {
        {"UMin", makeUMinPcurve, {0, 1}, {0, 3}},
        {"UMax", makeUMaxPcurve, {2, 1}, {2, 3}},
        {"VMin", makeVMinPcurve, {0, 1}, {2, 1}},
        {"VMax", makeVMaxPcurve, {0, 3}, {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NURBSCurve2D pcurve = c.make(surface);
        EXPECT_EQ(pcurve, NURBSCurve2D(1, {c.from, c.to}, {1, 1}, {0, 0, 1, 1}, 1e-9));
    }
}

TEST(Rotation, TurnsRightHandedAboutTheNormalisedAxis) {
    expectNear(rotatePoint({1, 0, 0}, Axis{{0, 0, 0}, {0, 0, 2}}, Angle::deg(90)), {0, 1, 0}, roundoff);
    expectNear(rotatePoint({1, 0, 0}, Axis{{0, 0, 0}, {0, 0, -1}}, Angle::deg(90)), {0, -1, 0}, roundoff);
    // About a line away from the origin: the point keeps its height along the axis.
    expectNear(rotatePoint({3, 1, 7}, Axis{{1, 1, 0}, {0, 0, 1}}, Angle::deg(180)), {-1, 1, 7}, roundoff);
    // Vectors ignore the axis origin.
    expectNear(rotateVector({1, 0, 0}, Axis{{5, 5, 5}, {0, 0, 1}}, Angle::deg(180)), {-1, 0, 0}, roundoff);
}

TEST(Rotation, KeepsDistancesToTheAxisAndUndoesItself) {
    std::mt19937 rng{11};
    std::uniform_real_distribution<double> coordinate(-5, 5);
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        const Axis axis{{coordinate(rng), coordinate(rng), coordinate(rng)},
                        {coordinate(rng), coordinate(rng), coordinate(rng)}};
        const Vec3d p{coordinate(rng), coordinate(rng), coordinate(rng)};
        const Angle angle = Angle::rad(coordinate(rng));
        const Vec3d turned = rotatePoint(p, axis, angle);
        const AxisFrame frame(axis);
        EXPECT_NEAR(length(frame.radial(turned)), length(frame.radial(p)), 1e-12);
        EXPECT_NEAR(frame.axial(turned), frame.axial(p), 1e-12);
        expectNear(rotatePoint(turned, axis, -angle), p, 1e-12);
        // A point turns as the vector from the axis origin does.
        expectNear(turned - axis.origin, rotateVector(p - axis.origin, axis, angle), 1e-12);
    }
}

TEST(RotateCurve, TurnsEveryPointAndKeepsTheRest) {
    const NURBSCurve arc =
        NURBSCurve::arc({1, 0, 2}, 0.5, Angle::deg(0), Angle::deg(200), std::nullopt, 1e-7);
    const Axis axis{{0, 1, 0}, {1, 1, 1}};
    const Angle angle = Angle::deg(-70);
    const NURBSCurve turned = rotateCurve(arc, axis, angle);
    EXPECT_EQ(turned.degree(), arc.degree());
    EXPECT_EQ(turned.weights(), arc.weights());
    EXPECT_EQ(turned.knots(), arc.knots());
    EXPECT_EQ(turned.tolerance(), arc.tolerance());
    for (int i = 0; i <= 20; ++i) {
        const double t = i / 20.0;
        expectNear(turned.point(t), rotatePoint(arc.point(t), axis, angle), 1e-12);
    }
}

TEST(ArcAround, RunsFromThePointToWhereTheRotationTakesIt) {
    expectNear(arcAround(Axis{{0, 0, 0}, {0, 0, 1}}, {2, 0, 1}, Angle::deg(90), 1e-9).endPoint(), {0, 2, 1},
               roundoff);
    expectNear(arcAround(Axis{{0, 0, 0}, {0, 0, -1}}, {2, 0, 1}, Angle::deg(90), 1e-9).endPoint(), {0, -2, 1},
               roundoff);

    struct Case {
        const char* name;
        Axis axis;
        Vec3d through;
        double degrees;
        double frameTilt = 0;  // how far the arc maker's plane may lean from the true one (radians)
    };
    const Case cases[] = {
        {"QuarterAboutZ", {{0, 0, 0}, {0, 0, 1}}, {2, 0, 1}, 90},
        {"NegativeAboutZ", {{0, 0, 0}, {0, 0, 1}}, {2, 0, 1}, -120},
        {"MinusZ", {{1, 1, 0}, {0, 0, -3}}, {0, 3, -2}, 135},
        {"TiltedThreeQuarters", {{1, -1, 2}, {1, 2, -0.5}}, {4, 0, 1}, 270},
        {"TiltedFullTurn", {{0, 0, 0}, {-0.3, 0.1, 1}}, {1, 2, 3}, 360},
        {"AlongX", {{0, 0, 0}, {1, 0, 0}}, {5, 0, -2}, -45},
        // Within 1e-9 of ±Z the arc maker takes the XY plane and frame; the start angle must follow
        // it, and the arc leans from the true circle by the axis's tilt.
        {"AlmostZ", {{0, 0, 0}, {1e-10, 0, 1}}, {2, 0.5, 0}, 60, 1e-10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Angle angle = Angle::deg(c.degrees);
        const NURBSCurve arc = arcAround(c.axis, c.through, angle, 1e-9);
        const AxisFrame frame(c.axis);
        const double radius = length(frame.radial(c.through));
        const double scale = (1e-14 + c.frameTilt) * (1 + length(c.through));
        expectNear(arc.startPoint(), c.through, scale);
        expectNear(arc.endPoint(), rotatePoint(c.through, c.axis, angle), scale);
        // The pieces are symmetric about the middle of the sweep, so half the parameter is half the turn.
        expectNear(arc.point(0.5), rotatePoint(c.through, c.axis, angle / 2.0), scale);
        for (int i = 0; i <= 32; ++i) {
            const Vec3d p = arc.point(i / 32.0);
            EXPECT_NEAR(length(frame.radial(p)), radius, scale);
            EXPECT_NEAR(frame.axial(p), frame.axial(c.through), scale);
        }
    }
}

TEST(ArcAround, IsTheIsoCurveOfTheSurfaceRevolvedByTheSameAngle) {
    // The circle an end point of a profile traces and the surface the profile sweeps share their
    // parameter, which is what lets a side face's circle have a straight pcurve.
    const Axis axis{{0, 0, 0}, {0, 0.6, 0.8}};
    const NURBSCurve profile = NURBSCurve::line({1, 0, 0}, {2, 1, 0.5}, 1e-9);
    for (const double degrees : {50.0, -200.0, 360.0}) {
        SCOPED_TRACE(degrees);
        const NURBSSurface surface = NURBSSurface::revolved(profile, axis, Angle::deg(degrees), 1e-9);
        const NURBSCurve arc = arcAround(axis, profile.endPoint(), Angle::deg(degrees), 1e-9);
        for (int i = 0; i <= 40; ++i) {
            const double u = i / 40.0;
            expectNear(arc.point(u), surface.point(u, 1), 1e-13);
        }
    }
}

// The sweep is measured as end − start angle, and start + angle can round so that the difference
// exceeds a quarter turn by an ulp: the arc then needs two pieces and no longer matches the row of
// the surface revolved by the same angle. Over many start directions and tilted axes a quarter turn
// either way must stay one quadratic piece (three control points).
TEST(ArcAround, AQuarterTurnIsOnePieceWhateverTheStartAngle) {
    const Vec3d axes[] = {{0, 0, 1}, {0.3, -0.2, 1}, {1, 1, 1}, {-0.7, 0.1, 0.4}};
    for (const Vec3d& direction : axes)
        for (int k = 0; k < 64; ++k) {
            const double t = 0.1 * k;
            const Vec3d through = Vec3d{std::cos(t), std::sin(t), 0.37 * k} * 1.7 + Vec3d{0.2, -0.4, 0.9};
            for (const double degrees : {90.0, -90.0}) {
                const NURBSCurve arc =
                    arcAround(Axis{{0.2, -0.4, 0.1}, direction}, through, Angle::deg(degrees), 1e-9);
                EXPECT_EQ(arc.controlPoints().size(), 3u)
                    << "axis " << direction.x << "," << direction.y << "," << direction.z << " k " << k << " "
                    << degrees;
            }
        }
}

TEST(ArcAround, APointOnTheAxisGivesACurveOfNoLength) {
    const NURBSCurve dot3 = arcAround(Axis{{0, 0, 0}, {0, 0, 1}}, {5e-10, 0, 4}, Angle::deg(90), 1e-9);
    EXPECT_EQ(dot3, NURBSCurve::line({5e-10, 0, 4}, {5e-10, 0, 4}, 1e-9));
    // No sweep is needed there either.
    EXPECT_NO_THROW(arcAround(Axis{{0, 0, 0}, {0, 0, 1}}, {0, 0, 4}, Angle::zero(), 1e-9));
}

TEST(ArcAround, RefusesASweepOfNothing) {
    const auto thrown = errortest::thrownCase<ArcError>([] {
        arcAround(Axis{{0, 0, 0}, {0, 0, 1}}, {1, 0, 0}, Angle::rad(5e-10), 1e-9);
    });
    EXPECT_EQ(thrown, ArcError::Case(ArcError::InvalidSweepAngle{}));
    EXPECT_EQ(errortest::thrownCase<ArcError>([] {
                  arcAround(Axis{{0, 0, 0}, {0, 0, 1}}, {1, 0, 0}, Angle::rad(std::nan("")), 1e-9);
              }),
              ArcError::Case(ArcError::InvalidSweepAngle{}));
}

}  // namespace
}  // namespace zintrel::planeframestests
