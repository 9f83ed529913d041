#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZintrelCore/Support/HintTestSupport.hpp"
#include "ZintrelCore/Support/SurfaceTestSupport.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"

namespace zintrel::pointinversiontests {
namespace {

using hinttest::arc;
using hinttest::arcPoint;
using hinttest::circleMakerTorus;
using hinttest::circleMakerWall;
using hinttest::expectNear;
using hinttest::extrudedFace;
using hinttest::HintedFace;
using hinttest::pi;
using hinttest::planarFace;
using hinttest::revolvedFace;
using surfacetest::scaled;
using hinttest::tolerance;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double degree = pi / 180;

NURBSSurface bilinear(Vec3d p00, Vec3d p10, Vec3d p01, Vec3d p11) {
    return NURBSSurface(1, 1, {{p00, p10}, {p01, p11}}, {{1, 1}, {1, 1}}, {0, 0, 1, 1}, {0, 0, 1, 1}, 1e-9);
}

// The hyperbolic paraboloid (u, v, u·v) over [0, 1]².
NURBSSurface twistedPatch() {
    return bilinear({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1});
}

// A waving rational bicubic 8 × 8 height field over about [0, 7]², knots on [0, 1], uneven weights.
NURBSSurface wavyBicubic() {
    NURBSSurface::ControlNet net(8);
    NURBSSurface::WeightNet weights(8);
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            net[i].push_back(
                {j + 0.2 * std::sin(i), i + 0.2 * std::cos(j), 0.8 * std::sin(0.9 * i) * std::cos(1.3 * j)});
            weights[i].push_back(1.25 + 0.75 * std::sin(i + 2.0 * j));
        }
    }
    const std::vector<double> knots{0, 0, 0, 0, 0.2, 0.4, 0.6, 0.8, 1, 1, 1, 1};
    return NURBSSurface(3, 3, std::move(net), std::move(weights), knots, knots, 1e-9);
}

PointInversionError::ConvergenceFailed convergenceFailure(const auto& invert) {
    try {
        invert();
    } catch (const PointInversionError& error) {
        if (const auto* failed = std::get_if<PointInversionError::ConvergenceFailed>(&error.value()))
            return *failed;
        ADD_FAILURE() << "not convergenceFailed: " << error.description();
        return {};
    }
    ADD_FAILURE() << "no PointInversionError";
    return {};
}

// ---------------------------------------------------------------------------------------------
// Numerical inversion

TEST(InvertPoint, FindsTheParametersOnTheTwistedPatch) {
    const NURBSSurface patch = twistedPatch();
    expectNear(invertPoint(patch, {0.3, 0.7, 0.21}, 1e-9, 50), {0.3, 0.7}, 1e-9);
    expectNear(invertPoint(patch, {0.91, 0.05, 0.0455}, 1e-9, 50), {0.91, 0.05}, 1e-9);
}

TEST(InvertPoint, MapsSampledPointsBackOntoARationalBicubic) {
    const NURBSSurface surface = wavyBicubic();
    std::mt19937 rng{0};
    std::uniform_real_distribution<double> parameter(0, 1);
    for (int i = 0; i < 200; ++i) {
        const Vec2d uv{parameter(rng), parameter(rng)};
        const Vec3d p = surface.point(uv.x, uv.y);
        const Vec2d found = invertPoint(surface, p, 1e-9, 50);
        EXPECT_LT(length(surface.point(found.x, found.y) - p), 1e-9) << uv.x << ", " << uv.y;
        expectNear(found, uv, 1e-8);
    }
}

TEST(InvertPoint, ReturnsAGridSampleWithoutIterating) {
    // Corners and grid samples are found by the start alone: no iteration is needed or allowed.
    const NURBSSurface surface = wavyBicubic();
    EXPECT_EQ(invertPoint(surface, surface.point(1, 1), 1e-9, 0), (Vec2d{1, 1}));
    EXPECT_EQ(invertPoint(surface, surface.point(0, 0), 1e-9, 0), (Vec2d{0, 0}));
    EXPECT_EQ(invertPoint(surface, surface.point(0.5, 0.25), 1e-9, 0), (Vec2d{0.5, 0.25}));
}

TEST(InvertPoint, AZeroOrNegativeBudgetJudgesTheStartAlone) {
    const NURBSSurface patch = twistedPatch();
    for (int64_t budget : {int64_t{0}, int64_t{-1}, std::numeric_limits<int64_t>::min()}) {
        SCOPED_TRACE(budget);
        const auto failure = convergenceFailure([&] {
            invertPoint(patch, {0.313, 0.5, 0.1565}, 1e-9, budget);
        });
        EXPECT_EQ(failure.iterations, 0);
        EXPECT_GT(failure.finalError, 100e-9);
        EXPECT_LT(failure.finalError, 0.01);
        // Within 100 tolerances the start is accepted as it is.
        expectNear(invertPoint(patch, {0.313, 0.5, 0.1565}, 1e-3, budget), {0.313, 0.5}, 0.01);
    }
}

TEST(InvertPoint, ConvergenceFailureCarriesThePointTheBudgetAndTheDistance) {
    // A point a unit above the middle of the twisted patch: its foot point is no closer than about 1.
    const Vec3d off{0.5, 0.5, 1.25};
    const auto failure = convergenceFailure([&] { invertPoint(twistedPatch(), off, 1e-9, 50); });
    EXPECT_EQ(failure.point, off);
    EXPECT_EQ(failure.iterations, 50);
    EXPECT_GT(failure.finalError, 0.5);
    EXPECT_LT(failure.finalError, 1.0);

    try {
        invertPoint(twistedPatch(), off, 1e-9, 50);
    } catch (const PointInversionError& error) {
        const std::string text = error.description();
        const std::string prefix =
            "Point inversion failed to converge for (0.5, 0.5, 1.25) after 50 iterations (error: ";
        EXPECT_EQ(text.substr(0, prefix.size()), prefix);
        EXPECT_EQ(text.back(), ')');
        EXPECT_STREQ(error.what(), text.c_str());
    }
}

TEST(InvertPoint, StopsAtTheFootPointOfAPointOffTheSurface) {
    // Points off the rational bicubic along its normal at (0.3, 0.6), inverted with a budget that
    // could never be spent: the refinement stops where the distance no longer falls, and the
    // verdict is the one of the foot point, accepted within 100 tolerances and refused beyond.
    const NURBSSurface surface = wavyBicubic();
    const auto [foot, normal] = surface.pointAndNormal(0.3, 0.6);
    const int64_t endless = std::numeric_limits<int64_t>::max();
    for (const double offset : {-50e-9, 50e-9, 90e-9}) {
        SCOPED_TRACE(offset);
        expectNear(invertPoint(surface, foot + normal * offset, 1e-9, endless), {0.3, 0.6}, 1e-8);
    }
    for (const double offset : {-1e-3, 150e-9, 0.2}) {
        SCOPED_TRACE(offset);
        const Vec3d p = foot + normal * offset;
        const auto failure = convergenceFailure([&] { invertPoint(surface, p, 1e-9, endless); });
        EXPECT_EQ(failure.iterations, endless);
        EXPECT_NEAR(failure.finalError, std::abs(offset), 1e-10);
    }
    // The same point 1e-3 off is accepted at a tolerance of 2e-5.
    expectNear(invertPoint(surface, foot + normal * 1e-3, 2e-5, 50), {0.3, 0.6}, 1e-8);
}

TEST(InvertPoint, FindsTheSameParametersOnASurfaceAtEveryScale) {
    // A part drawn at a ten-thousandth of its size (a watch's part in metres, a 0.1 mm feature) has
    // surfaces whose partial derivatives are that much shorter; inverted at the tolerance scaled
    // alike, its points must map back onto the parameters they do at scale 1, and points off it onto
    // their foot points, in as few steps: nothing in the inversion may depend on the unit.
    std::mt19937 rng{7};
    std::uniform_real_distribution<double> parameter(0, 1);
    for (const auto& [name, unit] : {std::pair{"twisted patch", twistedPatch()}, std::pair{"bicubic", wavyBicubic()}}) {
        for (const double s : {1e2, 1.0, 1e-2, 1e-3, 1e-4, 1e-5}) {
            SCOPED_TRACE(std::string(name) + " scaled by " + std::to_string(s));
            const NURBSSurface surface = scaled(unit, s);
            const auto expectFound = [&](Vec2d uv, Vec3d p, int64_t budget) {
                try {
                    const Vec2d found = invertPoint(surface, p, 1e-9 * s, budget);
                    EXPECT_LT(length(surface.point(found.x, found.y) - p), 100e-9 * s) << uv.x << ", " << uv.y;
                    expectNear(found, uv, 1e-7);
                } catch (const PointInversionError& error) {
                    ADD_FAILURE() << error.description() << " for " << uv.x << ", " << uv.y;
                }
            };
            for (int i = 0; i < 40; ++i) {
                const Vec2d uv{parameter(rng), parameter(rng)};
                expectFound(uv, surface.point(uv.x, uv.y), 12);
            }
            const auto [foot, normal] = surface.pointAndNormal(0.3, 0.6);
            expectFound({0.3, 0.6}, foot + normal * (50e-9 * s), 50);
        }
    }
}

// A wire: a cylinder far longer than it is wide (radius 1e-4, 6e4 long), so that the partial
// derivative round it is 1e-8 of the one along it everywhere, though the two stand square. Points on
// it and 5e-8 off it along the radius map onto their foot points, known in closed form, as on
// cylinders of everyday proportions. The normal equations were called singular wherever one partial
// was below 1e-7 of the other (as at a pole), and the damped gradient crept along the wire: no point
// of it was found in the step budget.
TEST(InvertPoint, FindsFootPointsOnLongThinCylinders) {
    const Axis zAxis{{0, 0, 0}, {0, 0, 1}};
    for (const double radius : {1e-4, 1e-3, 1.0}) {
        for (const double length : {1.0, 6e4}) {
            const auto wall = arc({0, 0, 0}, radius, 30, 280, {0, 0, 1});
            const CurveElementType::Line side{{radius, 0, 0}, {radius, 0, length}};
            for (const HintedFace& face : {extrudedFace("extruded arc", wall, {0, 0, length}),
                                           revolvedFace("turned line", side, zAxis, Angle::deg(250))}) {
                const bool turned = face.name == "turned line";
                for (int i = 0; i < 6; ++i) {
                    for (int j = 0; j < 5; ++j) {
                        const double angle = (turned ? 10 + 230 * i / 5.0 : 40 + 230 * i / 5.0) * degree;
                        const double height = length * (0.02 + 0.96 * j / 4);
                        const Vec3d radial{std::cos(angle), std::sin(angle), 0};
                        const Vec3d foot = radial * radius + Vec3d{0, 0, height};
                        for (const double off : {0.0, 5e-8, -5e-8}) {
                            SCOPED_TRACE(::testing::Message()
                                         << face.name << ", radius " << radius << ", length " << length
                                         << ", at " << angle << " rad, height " << height << ", off " << off);
                            try {
                                const Vec2d uv = invertPoint(face.surface, foot + radial * off, tolerance,
                                                             inversionIterations);
                                EXPECT_LT(zintrel::length(face.surface.point(uv.x, uv.y) - foot),
                                          10 * tolerance);
                            } catch (const PointInversionError& error) {
                                ADD_FAILURE() << error.description();
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(PointInversionError, DescribesItsCases) {
    using E = PointInversionError;
    EXPECT_EQ(E(E::ConvergenceFailed{{1, 2.5, -3}, 50, 0.125}).description(),
              "Point inversion failed to converge for (1.0, 2.5, -3.0) after 50 iterations (error: 0.125)");
    EXPECT_EQ(E(E::ConvergenceFailed{{0, 0, 0}, 7, 1e-05}).description(),
              "Point inversion failed to converge for (0.0, 0.0, 0.0) after 7 iterations (error: 1e-05)");
    EXPECT_EQ(E(E::InitialGuessFailed{{1e-7, 0.5, 100}}).description(),
              "Could not find initial guess for point inversion: (1e-07, 0.5, 100.0)");
    EXPECT_EQ(E(E::ConvergenceFailed{{1, 2, 3}, 50, 0.5}), E(E::ConvergenceFailed{{1, 2, 3}, 50, 0.5}));
    EXPECT_FALSE(E(E::ConvergenceFailed{{1, 2, 3}, 50, nan}) == E(E::ConvergenceFailed{{1, 2, 3}, 50, nan}));
    EXPECT_FALSE(E(E::InitialGuessFailed{{1, 2, 3}}) == E(E::ConvergenceFailed{{1, 2, 3}, 50, 0.5}));
}

TEST(InvertPoint, ClampsAPointBesideTheSurfaceToTheEdge) {
    // (1.5, 0.3, 0) lies half a unit beyond the edge u = 1 of the unit square: its parameters clamp
    // there, and the half unit is what the failure reports.
    const NURBSSurface square = bilinear({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0});
    const auto failure = convergenceFailure([&] { invertPoint(square, {1.5, 0.3, 0}, 1e-9, 50); });
    EXPECT_NEAR(failure.finalError, 0.5, 1e-12);
    const Vec2d clamped = invertPoint(square, {1.5, 0.3, 0}, 0.01, 50);
    EXPECT_EQ(clamped.x, 1);
    EXPECT_NEAR(clamped.y, 0.3, 1e-9);
}

TEST(InvertPoint, TakesDampedGradientStepsWhereTheNormalEquationsAreSingular) {
    // Both rows of the net coincide: the surface is the segment (0, 0, 0)–(2, 0, 0) for every v, so
    // Sv vanishes and the normal equations are singular everywhere. The damped gradient creeps
    // towards the point (a tenth of the way per step) without dividing by zero.
    const NURBSSurface collapsed = bilinear({0, 0, 0}, {2, 0, 0}, {0, 0, 0}, {2, 0, 0});
    const Vec2d found = invertPoint(collapsed, {0.722, 0, 0}, 1e-6, 50);
    EXPECT_NEAR(found.x, 0.361, 1e-4);
    EXPECT_TRUE(std::isfinite(found.y));
}

TEST(InvertPoint, EndsOnNonFiniteInputWithAFailure) {
    // A NaN point never gets close; the state stops changing and even an enormous budget ends at once.
    const NURBSSurface surface = wavyBicubic();
    for (const Vec3d p : {Vec3d{nan, 0, 0}, Vec3d{inf, 1, 1}, Vec3d{0, -inf, nan}}) {
        const auto failure =
            convergenceFailure([&] { invertPoint(surface, p, 1e-9, std::numeric_limits<int64_t>::max()); });
        EXPECT_FALSE(failure.finalError < 100e-9);
    }
    const auto failure = convergenceFailure([&] { invertPoint(surface, {1, 1, 0}, nan, 50); });
    EXPECT_EQ(failure.iterations, 50);
}

// A point is beyond the inversion's reach only where invertPoint must fail: where it says so,
// invertPoint fails indeed, and where invertPoint succeeds (a point just beside an edge, which
// clamps to it) it never says so. Near the surface, on a surface with a weight not positive (which
// may leave its control box) or for input that is not a number it says nothing.
TEST(IsBeyondInversionReach, OnlyWhereInvertPointMustFail) {
    const NURBSSurface square = bilinear({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0});
    NURBSSurface::ControlNet net{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}}};
    const NURBSSurface negativeWeight(2, 1, net, {{1, -0.5, 1}, {1, -0.5, 1}}, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1},
                                      1e-9);
    struct Case {
        const char* name;
        const NURBSSurface& surface;
        Vec3d point;
        double tolerance;
        bool beyond;
    };
    const Case cases[] = {
        {"far above the square", square, {0.5, 0.5, 3}, 1e-6, true},
        {"far beside the square, in its plane", square, {-4, 0.5, 0}, 1e-6, true},
        {"beyond the acceptance, by a hair", square, {0.5, 0.5, 2.1e-4}, 1e-6, true},
        {"within twice the acceptance above it", square, {0.5, 0.5, 1.9e-4}, 1e-6, false},
        {"beside an edge, within the acceptance", square, {1 + 5e-5, 0.3, 0}, 1e-6, false},
        {"far off, a weight negative", negativeWeight, {1, 0.5, 40}, 1e-6, false},
        {"not a number", square, {nan, 0.5, 0}, 1e-6, false},
        {"a tolerance that is not a number", square, {0.5, 0.5, 3}, nan, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isBeyondInversionReach(c.surface, c.point, c.tolerance), c.beyond);
        if (c.beyond) {
            EXPECT_THROW(invertPoint(c.surface, c.point, c.tolerance, 50), PointInversionError);
        }
    }
    // The point beside the edge inverts onto it.
    EXPECT_EQ(invertPoint(square, {1 + 5e-5, 0.3, 0}, 1e-6, 50).x, 1);
}

// ---------------------------------------------------------------------------------------------
// Analytic inversion on faces built as the solid builders build them

const Axis zAxis{{0, 0, 0}, {0, 0, 1}};

std::vector<HintedFace> hintedFaces() {
    using D = ArcDirection;
    const Vec3d tilted = normalize(Vec3d{1, 2, 2});
    const Axis slanted{{1, -2, 0.5}, {0, 3, 4}};  // not a unit direction
    // Revolution profiles in the plane through the axis: half-planes x > 0 about z.
    const CurveElementType meridian = arc({0, 0, 0}, 1.5, 270, 90, {0, -1, 0});
    const CurveElementType mirroredMeridian = arc({0, 0, 0}, 1.5, 270, 90, {0, 1, 0}, D::clockwise);
    const CurveElementType torusCircle = arc({3, 0, 0}, 1, 0, 360, {0, -1, 0});
    const CurveElementType coneLine = CurveElementType::Line{{1, 0, 0}, {2, 0, 1}};
    return {
        planarFace("Plane", {1, 2, 3}, {2, 0, 0}, {0, 0.5, 0.5}, {-1, 3}, {2, 2.5}),
        extrudedFace("Cylinder", arc({1, 2, 3}, 2, 30, 250, {0, 0, 1}), {0, 0, 4}),
        extrudedFace("TiltedClockwiseCylinder", arc({1, 0, -1}, 0.5, 60, 300, tilted, D::clockwise),
                     tilted * 3.0),
        extrudedFace("FullCircleCylinder", arc({0, 0, 0}, 1, 0, 360, {0, 0, -1}), {0, 0, -2}),
        extrudedFace("Strip", CurveElementType::Line{{0, 0, 0}, {3, 1, 0}}, {0, 0, 2}),
        extrudedFace("WideningCone", arc({0, 0, 0}, 2, 0, 270, {0, 0, 1}), {0, 0, 3}, Angle::deg(10)),
        extrudedFace("NarrowingCone", arc({1, 1, 0}, 2, 45, 45 + 360, {0, 0, 1}), {0, 0, 1.5},
                     Angle::deg(-12), Vec3d{1, 1, 0}),
        extrudedFace("ConeScaledAboutALiftedCentre", arc({0, 0, 0}, 1, 20, 200, {0, 0, 1}), {0, 0, 2},
                     Angle::deg(8), Vec3d{0, 0, 0.75}),
        extrudedFace("ObliqueDraftedArc", arc({0, 0, 0}, 1, 0, 180, {0, 0, 1}), {0, 0, 2}, Angle::deg(15),
                     Vec3d{0.4, -0.3, 0}),
        extrudedFace("DraftedStrip", CurveElementType::Line{{2, 0, 0}, {2, 3, 0}}, {0, 0, 2}, Angle::deg(-20),
                     Vec3d{0, 1, 0}),
        revolvedFace("Sphere", meridian, zAxis, Angle::rad(2 * pi)),
        revolvedFace("SphereFromTheMirroredFrame", mirroredMeridian, zAxis, Angle::deg(200)),
        revolvedFace("SphereTurnedBackwards", meridian, zAxis, Angle::deg(-270)),
        revolvedFace("Torus", torusCircle, zAxis, Angle::rad(2 * pi)),
        revolvedFace("TorusQuarterBackwards", arc({3, 0, 0}, 1, 90, 270, {0, -1, 0}), zAxis, Angle::deg(-90)),
        revolvedFace("TorusAboutASlantedAxis",
                     arc(slanted.origin + Vec3d{2.5, 0, 0}, 0.75, 10, 300,
                         normalize(cross(Vec3d{0, 3, 4}, {1, 0, 0}))),
                     slanted, Angle::deg(135)),
        revolvedFace("RevolvedCone", coneLine, zAxis, Angle::rad(2 * pi)),
        revolvedFace("RevolvedConeBackwards", coneLine, zAxis, Angle::deg(-100)),
        // Profiles through the axis: a cone on both sides of its apex, steeper and flatter than 45°.
        revolvedFace("RevolvedDoubleCone", CurveElementType::Line{{-1, 0, -1}, {2, 0, 2}}, zAxis, Angle::rad(2 * pi)),
        revolvedFace("RevolvedFlatDoubleCone", CurveElementType::Line{{-3, 0, -1}, {6, 0, 2}}, zAxis, Angle::deg(300)),
        revolvedFace("RevolvedCylinder", CurveElementType::Line{{1, 0, 0}, {1, 0, 2}}, zAxis,
                     Angle::deg(300)),
        revolvedFace("RevolvedAnnulus", CurveElementType::Line{{1, 0, 1}, {3, 0, 1}}, zAxis, Angle::deg(45)),
        // A round hole's wall: its circle recorded clockwise from 0 to 2π.
        extrudedFace("HoleWall", arc({1, 2, 0}, 0.5, 0, 360, {0, 0, 1}, D::clockwise), {0, 0, 2}),
        circleMakerWall("WallOfTheCircleMaker", Angle::zero()),
        circleMakerWall("DraftedWallOfTheCircleMaker", Angle::deg(5)),
        circleMakerTorus(),
    };
}

// Whether analytic inversion found the parameters (u, v) of a sampled point. On the seam of a face
// closed in u or v either end of the range will do; on an iso-line collapsed to a point (a pole or an
// apex on the axis) the turning starts at u = 0.
void expectParameters(const NURBSSurface& surface, Vec2d found, double u, double v) {
    // A full circle turned (a torus) is closed in v as well.
    if ((v == 0 || v == 1) && surface.isClosedInV()) {
        EXPECT_NEAR(std::min(found.y, 1 - found.y), 0, 1e-9);
    } else {
        EXPECT_NEAR(found.y, v, 1e-9);
    }
    if ((u == 0 || u == 1) && surface.isClosedInU()) {
        EXPECT_NEAR(std::min(found.x, 1 - found.x), 0, 1e-9);
    } else if (length(surface.point(0, v) - surface.point(0.5, v)) < 1e-12) {
        EXPECT_EQ(found.x, 0);
    } else {
        EXPECT_NEAR(found.x, u, 1e-9);
    }
}

const HintedFace& hintedFace(const std::vector<HintedFace>& faces, const std::string& name) {
    for (const HintedFace& face : faces) {
        if (face.name == name) return face;
    }
    throw std::invalid_argument("no face " + name);
}

// Points a hair beside the seam of a closed face, on either side, where the nearest samples of the
// start are the seam's two copies at equal distances (to rounding): numerical inversion finds them
// from whichever copy it starts, wherever the face lies. Moved off the origin, the copies of a
// revolved disk's seam came out the same point, the start took the copy on the far side, and its
// steps ran into the end of the range there.
// Points near a pole of a ball turned from a half circle, and near a cone's apex, on the surface and
// off it, all round: each is found within the inversion's reach. At the pole the partial along the
// collapsed row vanishes (or is a rounding's worth: the profile's end a hair off the axis), and the
// steps ran round the pole from the meridian the start lay on, or stayed there: points 5e-3 to 0.15
// from the pole, on the surface, failed at a tolerance of 1e-9, and points 2.5e-4 to 1.3e-3 off it
// at 2e-5.
TEST(InvertPoint, FindsPointsBesideAPoleOrAnApex) {
    const HintedFace ball =
        revolvedFace("Ball", arc({0, 0, 0}, 5, 270, 90, {0, -1, 0}), zAxis, Angle::rad(2 * pi));
    const HintedFace cone = revolvedFace("Cone", CurveElementType::Line{{0, 0, 4}, {3, 0, 0}}, zAxis, Angle::rad(2 * pi));
    for (const double within : {1e-9, 2e-5}) {
        const std::vector<double> offsets =
            within < 1e-6 ? std::vector<double>{0, 5e-8} : std::vector<double>{-1.3e-3, -2.5e-4, 2.5e-4, 1.3e-3};
        for (const double polar : {1e-6, 1e-4, 1e-3, 1e-2, 3e-2, 0.1}) {
            for (int k = 0; k < 9; ++k) {
                const double azimuth = 0.1 + 0.7 * k;
                for (const double off : offsets) {
                    // On the ball, about either pole, off along the radius.
                    for (const double pole : {1.0, -1.0}) {
                        const Vec3d direction{std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth),
                                              pole * std::cos(polar)};
                        const Vec3d p = direction * (5 + off);
                        SCOPED_TRACE(::testing::Message() << "ball, polar " << polar << ", azimuth " << azimuth
                                                          << ", off " << off << ", pole " << pole << ", tolerance "
                                                          << within);
                        try {
                            const Vec2d uv = invertPoint(ball.surface, p, within, 50);
                            EXPECT_LT(length(ball.surface.point(uv.x, uv.y) - p), 100 * within);
                        } catch (const PointInversionError& error) {
                            ADD_FAILURE() << error.description();
                        }
                    }
                    // On the cone (apex (0, 0, 4), slope 4 down over 3 out), off along its normal.
                    const Vec3d radial{std::cos(azimuth), std::sin(azimuth), 0};
                    const double s = polar * 5;  // along the side from the apex
                    const Vec3d onCone = Vec3d{0, 0, 4} + (radial * 3.0 + Vec3d{0, 0, -4}) * (s / 5);
                    const Vec3d normal = normalize(radial * 4.0 + Vec3d{0, 0, 3});
                    const Vec3d p = onCone + normal * off;
                    SCOPED_TRACE(::testing::Message() << "cone, " << s << " from the apex, azimuth " << azimuth
                                                      << ", off " << off << ", tolerance " << within);
                    try {
                        const Vec2d uv = invertPoint(cone.surface, p, within, 50);
                        EXPECT_LT(length(cone.surface.point(uv.x, uv.y) - p), 100 * within);
                    } catch (const PointInversionError& error) {
                        ADD_FAILURE() << error.description();
                    }
                }
            }
        }
    }
}

TEST(InvertPoint, FindsPointsBesideTheSeamFromEitherCopyOfIt) {
    const Vec3d offsets[] = {{0, 0, 0}, {123.4, -56.7, 8.9}, {1000, 1000, 1000}};
    std::vector<HintedFace> faces = hintedFaces();
    faces.push_back(revolvedFace("RevolvedDisk", CurveElementType::Line{{5, 0, 0}, {0, 0, 0}}, zAxis, Angle::rad(2 * pi)));
    for (const HintedFace& face : faces) {
        const bool closedU = face.surface.isClosedInU();
        const bool closedV = face.surface.isClosedInV();
        if (!closedU && !closedV) continue;
        for (const Vec3d offset : offsets) {
            SCOPED_TRACE(::testing::Message() << face.name << " moved by " << offset.x);
            const NURBSSurface surface = face.surface.translated(offset);
            for (const double across : {0.3, 0.61}) {
                for (const double beside : {2e-5, 1 - 2e-5}) {
                    std::vector<Vec2d> at;
                    if (closedU) at.push_back({beside, across});
                    if (closedV) at.push_back({across, beside});
                    for (const Vec2d uv : at) {
                        SCOPED_TRACE(::testing::Message() << "at " << uv.x << ", " << uv.y);
                        const Vec3d p = surface.point(uv.x, uv.y);
                        try {
                            const Vec2d found = invertPoint(surface, p, 1e-9, 50);
                            expectNear(surface.point(found.x, found.y), p, 1e-8);
                        } catch (const PointInversionError& error) {
                            ADD_FAILURE() << error.description();
                        }
                    }
                }
            }
        }
    }
}

TEST(InvertPointAnalytical, RecoversTheParametersOfSampledPoints) {
    // Points sampled on each face at known parameters come back with those parameters, and the
    // parameters lead back to the points.
    for (const HintedFace& face : hintedFaces()) {
        SCOPED_TRACE(face.name);
        for (double u : {0.0, 0.13, 0.5, 0.77, 1.0}) {
            for (double v : {0.0, 0.3, 0.61, 1.0}) {
                SCOPED_TRACE(::testing::Message() << "u " << u << ", v " << v);
                const Vec3d p = face.surface.point(u, v);
                const auto found = invertPointAnalytical(face.surface, p, face.hint, tolerance);
                ASSERT_TRUE(found.has_value());
                expectParameters(face.surface, *found, u, v);
                expectNear(face.surface.point(found->x, found->y), p, 1e-9);
            }
        }
    }
}

TEST(InvertPointAnalytical, AgreesWithNumericalInversion) {
    std::mt19937 rng{3};
    std::uniform_real_distribution<double> parameter(0.02, 0.98);
    for (const HintedFace& face : hintedFaces()) {
        SCOPED_TRACE(face.name);
        for (int i = 0; i < 20; ++i) {
            const Vec2d uv{parameter(rng), parameter(rng)};
            const Vec3d p = face.surface.point(uv.x, uv.y);
            const auto analytic = invertPointAnalytical(face.surface, p, face.hint, tolerance);
            ASSERT_TRUE(analytic.has_value());
            expectNear(invertPoint(face.surface, p, tolerance, 50), *analytic, 1e-8);
        }
    }
}

// Points built from the closed forms of the canonical surfaces, not from the NURBS nets: what the
// analytic inversion returns must lead the NURBS face back onto them.
TEST(InvertPointAnalytical, MapsClosedFormPointsOntoTheFaces) {
    const auto expectOnFace = [](const HintedFace& face, Vec3d p) {
        const auto found = invertPointAnalytical(face.surface, p, face.hint, tolerance);
        ASSERT_TRUE(found.has_value()) << face.name;
        expectNear(face.surface.point(found->x, found->y), p, 1e-9);
    };
    const std::vector<HintedFace> faces = hintedFaces();
    const HintedFace& cylinder = hintedFace(faces, "Cylinder");
    const auto cylinderArc = *std::get<SurfaceGeometry::Extruded>(cylinder.hint.value()).profile.arc();
    for (double t : {0.1, 0.35, 0.6, 0.95}) {
        SCOPED_TRACE(t);
        // Cylinder: radius 2 about (1, 2, 3) along z, height 4, angles 30° … 250°.
        const double angle = (30 + 220 * t) * degree;
        expectOnFace(cylinder, arcPoint(cylinderArc, angle) + Vec3d{0, 0, 4 * (1 - t)});
        // Sphere of radius 1.5 about the origin.
        const double latitude = (t - 0.5) * pi;
        const double longitude = 2 * pi * t * 0.9;
        expectOnFace(hintedFace(faces, "Sphere"),
                     Vec3d{std::cos(latitude) * std::cos(longitude), std::cos(latitude) * std::sin(longitude),
                           std::sin(latitude)} *
                         1.5);
        // Torus of major radius 3, minor 1, about z.
        const double around = 2 * pi * t;
        const double tube = 2 * pi * (1 - t) * 0.99;
        const double rho = 3 + std::cos(tube);
        expectOnFace(hintedFace(faces, "Torus"),
                     {rho * std::cos(around), rho * std::sin(around), std::sin(tube)});
        // Cone through (1, 0, 0) and (2, 0, 1) about z: radius 1 + z.
        const double z = t;
        expectOnFace(hintedFace(faces, "RevolvedCone"),
                     {(1 + z) * std::cos(-around), (1 + z) * std::sin(-around), z});
        // Revolved cylinder of radius 1, turned through 300°.
        expectOnFace(hintedFace(faces, "RevolvedCylinder"),
                     {std::cos(300 * degree * t), std::sin(300 * degree * t), 2 * t});
    }
}

TEST(InvertPointAnalytical, AnswersWithTheParametersOfTheCircleActuallyThere) {
    // Equal quarter arcs would put the wall's point (1.6, 1.2, 1.5) at u = 0.103553 and the torus
    // point at v = 0.103553, 0.265 and 0.13 away from the points inverted.
    const HintedFace wall = circleMakerWall("Wall", Angle::zero());
    const Vec3d p = wall.surface.point(0.125, 0.5);
    expectNear(p, {1.6, 1.2, 1.5}, 1e-15);
    const auto onWall = invertPointAnalytical(wall.surface, p, wall.hint, tolerance);
    ASSERT_TRUE(onWall.has_value());
    expectNear(*onWall, {0.125, 0.5}, 1e-12);

    const HintedFace torus = circleMakerTorus();
    const Vec3d q = torus.surface.point(0.3, 0.125);
    const auto onTorus = invertPointAnalytical(torus.surface, q, torus.hint, tolerance);
    ASSERT_TRUE(onTorus.has_value());
    expectNear(*onTorus, {0.3, 0.125}, 1e-12);
}

TEST(InvertPointAnalytical, AnswersNothingWhereTheSurfaceIsNotWhereItsHintSays) {
    // The wall's hint on a wall twice as tall, and a hint whose circle is centred 0.5 beside the
    // wall's: the closed form finds parameters, but the surface there is not at the point, so the
    // caller must fall back.
    const HintedFace wall = circleMakerWall("Wall", Angle::zero());
    const NURBSSurface taller = hinttest::circleMakerWallSurface(6, Angle::zero());
    const Vec3d p = wall.surface.point(0.2, 0.3);
    EXPECT_FALSE(
        invertPointAnalytical(wall.surface, p, hinttest::circleMakerWallHintBeside(), tolerance).has_value());
    const Vec3d q = taller.point(0.6, 0.3);
    EXPECT_FALSE(invertPointAnalytical(taller, q, wall.hint, tolerance).has_value());
}

TEST(InvertPointAnalytical, MeasuresNegativeRevolutionsInTheirOwnSense) {
    // A quarter turn backwards about z sweeps from +X towards −Y. A point at −45° is half-way round
    // it; the same point is nowhere on the quarter turn forwards.
    const CurveElementType line = CurveElementType::Line{{1, 0, 0}, {1, 0, 1}};
    const HintedFace backwards = revolvedFace("Backwards", line, zAxis, Angle::deg(-90));
    const HintedFace forwards = revolvedFace("Forwards", line, zAxis, Angle::deg(90));
    const Vec3d p{std::cos(-pi / 4), std::sin(-pi / 4), 0.25};
    const auto found = invertPointAnalytical(backwards.surface, p, backwards.hint, tolerance);
    ASSERT_TRUE(found.has_value());
    expectNear(*found, {0.5, 0.25}, 1e-12);
    EXPECT_FALSE(invertPointAnalytical(forwards.surface, p, forwards.hint, tolerance).has_value());
}

TEST(InvertPointAnalytical, PlaneGivesFractionsOfTheHintsRanges) {
    const HintedFace face = planarFace("Plane", {0, 0, 0}, {0, 2, 0}, {0, 0, 3}, {0, 10}, {-5, 5});
    const double t = tolerance;
    // The distance limit is 1000 tolerances off the plane, inclusive.
    expectNear(*invertPointAnalytical(face.surface, {999 * t, 2.5, 0}, face.hint, t), {0.25, 0.5}, 1e-15);
    EXPECT_FALSE(invertPointAnalytical(face.surface, {1001 * t, 2.5, 0}, face.hint, t).has_value());
    // Outside the ranges the fractions leave [0, 1]; nothing is clamped.
    expectNear(*invertPointAnalytical(face.surface, {0, -5, 10}, face.hint, t), {-0.5, 1.5}, 1e-15);
}

TEST(InvertPointAnalytical, ExtrusionChecksTheHeightBeforeTheProfile) {
    const HintedFace face = extrudedFace("Cylinder", arc({0, 0, 0}, 1, 0, 90, {0, 0, 1}), {0, 0, 2});
    const double t = tolerance;
    // Height 2 is v = 1; ten tolerances of v beyond (20 tolerances of height) is the last accepted.
    const Vec3d onProfile =
        arcPoint(*std::get<SurfaceGeometry::Extruded>(face.hint.value()).profile.arc(), pi / 4);
    EXPECT_TRUE(invertPointAnalytical(face.surface, onProfile + Vec3d{0, 0, 2 + 19 * t}, face.hint, t));
    EXPECT_FALSE(invertPointAnalytical(face.surface, onProfile + Vec3d{0, 0, 2 + 21 * t}, face.hint, t));
    EXPECT_FALSE(invertPointAnalytical(face.surface, onProfile - Vec3d{0, 0, 21 * t}, face.hint, t));
    // The profile position is then measured on the circle: beyond the quarter arc is off the face.
    EXPECT_FALSE(invertPointAnalytical(face.surface, {-1, 0, 1}, face.hint, t).has_value());
    // The arc's centre line has no angle.
    EXPECT_FALSE(invertPointAnalytical(face.surface, {0, 0, 1}, face.hint, t).has_value());
}

// A disk turned a whole turn, at everyday size and as large as a part at scale 1e4, with the
// tolerance the intersections' fits give its curves (1e-7 of their size): a point short of the seam
// is answered within the ranges, near their end, on the point; a point a few tolerances past the rim
// is on the face, one farther than a hundred (as far as any answer may lie off the surface) is not.
// Measured as angles and parameters, the slacks grew with the disk: 0.01 rad before the seam of the
// large disk came back below the range, where the surface carried on past its seam still reaches
// the point but the parameter is not the one there; a point 2e-7 past the rim of a disk 1.55e4
// across was on it (1e-8 of its radius).
TEST(InvertPointAnalytical, SlacksAtTheSeamAndTheRimAreLengthsAtEverySize) {
    for (const double r : {1.0, 15.5, 1.55e4, 1.55e5}) {
        SCOPED_TRACE(::testing::Message() << "radius " << r);
        const HintedFace disk =
            revolvedFace("Disk", CurveElementType::Line{{0, 0, 0}, {r, 0, 0}}, zAxis, Angle::rad(2 * pi));
        const ClosedRange ru = disk.surface.parameterRangeU();
        const ClosedRange rv = disk.surface.parameterRangeV();
        const double fit = 1e-7 * 2 * r;
        for (const double before : {1e-2, 1e-4}) {
            SCOPED_TRACE(::testing::Message() << before << " rad before the seam");
            const Vec3d p = Vec3d{std::cos(-before), std::sin(-before), 0} * (0.7 * r);
            const auto found = invertPointAnalytical(disk.surface, p, disk.hint, fit);
            ASSERT_TRUE(found.has_value());
            EXPECT_GE(found->x, ru.lower);
            EXPECT_LE(found->x, ru.upper);
            EXPECT_GT(found->x, (ru.lower + ru.upper) / 2);
            expectNear(disk.surface.point(found->x, found->y), p, 1e-12 * r);
        }
        for (const auto& [past, onFace] : {std::pair{5.0, true}, std::pair{200.0, false}}) {
            SCOPED_TRACE(::testing::Message() << past << " tolerances past the rim");
            const Vec3d p = Vec3d{std::cos(1.0), std::sin(1.0), 0} * (r + past * tolerance);
            const auto found = invertPointAnalytical(disk.surface, p, disk.hint, tolerance);
            EXPECT_EQ(found.has_value(), onFace);
            if (found) {
                EXPECT_LE(std::abs(found->y - rv.upper), (rv.upper - rv.lower) * 100 * tolerance / r);
            }
        }
    }
}

TEST(InvertPointAnalytical, ArcAcrossAngleZeroIsHalfWayAtZero) {
    // From 300° to 60° counterclockwise: two pieces of 60°, the joint at 0°.
    const HintedFace face = extrudedFace("AcrossZero", arc({0, 0, 0}, 1, 300, 60, {0, 0, 1}), {0, 0, 1});
    expectNear(*invertPointAnalytical(face.surface, {1, 0, 0.5}, face.hint, tolerance), {0.5, 0.5}, 1e-12);
}

TEST(InvertPointAnalytical, SeamAndAxisPointsTakeTheStartOfTheTurn) {
    const HintedFace sphere =
        revolvedFace("Sphere", arc({0, 0, 0}, 1, 270, 90, {0, -1, 0}), zAxis, Angle::rad(2 * pi));
    const ClosedRange ru = sphere.surface.parameterRangeU();
    // Just below a full turn (within 100 tolerances) is the seam at the start, not the end.
    const double nearlyFull = 2 * pi - 50 * tolerance;
    const auto seam = invertPointAnalytical(sphere.surface, {std::cos(nearlyFull), std::sin(nearlyFull), 0},
                                            sphere.hint, tolerance);
    ASSERT_TRUE(seam.has_value());
    EXPECT_EQ(seam->x, ru.lower);
    // The poles lie on the axis: no angle, the start of the turn.
    for (double z : {-1.0, 1.0}) {
        const auto pole = invertPointAnalytical(sphere.surface, {0, 0, z}, sphere.hint, tolerance);
        ASSERT_TRUE(pole.has_value());
        expectNear(*pole, {ru.lower, z < 0 ? 0.0 : 1.0}, 1e-12);
    }
    // The apex of a revolved cone likewise.
    const HintedFace cone =
        revolvedFace("Cone", CurveElementType::Line{{0, 0, 1}, {1, 0, 0}}, zAxis, Angle::deg(90));
    expectNear(*invertPointAnalytical(cone.surface, {0, 0, 1}, cone.hint, tolerance), {0, 0}, 1e-15);
}

TEST(InvertPointAnalytical, RevolvedArcTurnsFromTheSideOfTheAxisItLiesOn) {
    // A sphere's meridian whose centre sits 1e-8 beyond the axis (ten tolerances): the arc itself
    // lies on +X, so that is where the turning starts, not the side the centre leans to.
    const HintedFace sphere =
        revolvedFace("Sphere", arc({-1e-8, 0, 0}, 1.5, 270, 90, {0, -1, 0}), zAxis, Angle::deg(150));
    for (double u : {0.0, 0.4, 1.0}) {
        for (double v : {0.2, 0.5, 0.9}) {
            const auto found =
                invertPointAnalytical(sphere.surface, sphere.surface.point(u, v), sphere.hint, tolerance);
            ASSERT_TRUE(found.has_value());
            expectNear(*found, {u, v}, 1e-9);
        }
    }
}

TEST(InvertPointAnalytical, RevolvedArcStoredFromANegativeAngleCoversItsWholeSweep) {
    // A sphere's meridian stored from −90° to 90°: points past three quarters of a turn from angle 0
    // measure more than a turn from the start, and still lie on the arc.
    const HintedFace sphere = revolvedFace("Sphere", arc({0, 0, 0}, 2, -90, 90, {0, -1, 0}), zAxis, Angle::rad(2 * pi));
    for (double u : {0.1, 0.6}) {
        for (double v : {0.05, 0.2, 0.8, 0.95}) {
            const auto found =
                invertPointAnalytical(sphere.surface, sphere.surface.point(u, v), sphere.hint, tolerance);
            ASSERT_TRUE(found.has_value()) << u << ", " << v;
            expectNear(*found, {u, v}, 1e-9);
        }
    }
}

TEST(InvertPointAnalytical, RevolvedArcRejectsPointsOffItsCircle) {
    const HintedFace torus =
        revolvedFace("Torus", arc({3, 0, 0}, 1, 0, 360, {0, -1, 0}), zAxis, Angle::rad(2 * pi));
    const double t = tolerance;
    EXPECT_TRUE(invertPointAnalytical(torus.surface, {4 + 1999 * t, 0, 0}, torus.hint, t).has_value());
    EXPECT_FALSE(invertPointAnalytical(torus.surface, {4 + 2001 * t, 0, 0}, torus.hint, t).has_value());
    // An arc whose plane misses the axis does not sweep a torus: no closed form.
    const HintedFace skewed = revolvedFace("Skewed", arc({3, 0, 0}, 1, 0, 180, normalize(Vec3d{0.2, -1, 0})),
                                           zAxis, Angle::deg(90));
    EXPECT_FALSE(
        invertPointAnalytical(skewed.surface, skewed.surface.point(0.3, 0.4), skewed.hint, t).has_value());
}

TEST(InvertPointAnalytical, DegenerateHintsGiveNothing) {
    const Vec3d p{0.5, 0.5, 0};
    const NURBSSurface square = bilinear({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0});
    const auto invert = [&](const SurfaceGeometry& hint, Vec3d point) {
        return invertPointAnalytical(square, point, hint, tolerance);
    };
    EXPECT_FALSE(invertPointAnalytical(square, p, std::nullopt, tolerance).has_value());

    struct Case {
        const char* name;
        SurfaceGeometry hint;
        Vec3d point;
    };
    const CurveElementType line = CurveElementType::Line{{0, 0, 0}, {1, 0, 0}};
    const CurveElementType quarter = arc({0, 0, 0}, 1, 0, 90, {0, 0, 1});
    const Case cases[] = {
        // Ranges of no width have no fractions (rather than parameters that are not numbers).
        {"ZeroWidthURange", SurfaceGeometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2}, {0, 1}}, p},
        {"ZeroWidthVRange", SurfaceGeometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1}, {0, 0}}, p},
        {"ZeroPlaneAxis", SurfaceGeometry::Plane{{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1}, {0, 1}}, p},
        {"NoExtrusionHeight", SurfaceGeometry::Extruded{line, {0, 0, 0}, Angle::zero(), {0, 0, 0}}, p},
        {"PointProfile",
         SurfaceGeometry::Extruded{
             CurveElementType::Line{{0, 0, 0}, {0, 0, 0}}, {0, 0, 1}, Angle::zero(), {0, 0, 0}},
         {0, 0, 0.5}},
        {"ZeroSweepArc",
         SurfaceGeometry::Extruded{arc({0, 0, 0}, 1, 40, 40, {0, 0, 1}), {0, 0, 1}, Angle::zero(), {0, 0, 0}},
         {std::cos(40 * degree), std::sin(40 * degree), 0.5}},
        {"ProfileAlongTheDirection",
         SurfaceGeometry::Extruded{
             CurveElementType::Line{{0, 0, 0}, {0, 1, 1}}, {0, 0, 1}, Angle::zero(), {0, 0, 0}},
         {0, 0.5, 0.5}},
        {"ArcTiltedAgainstTheDirection",
         SurfaceGeometry::Extruded{
             arc({0, 0, 0}, 1, 0, 90, {0, 0.6, 0.8}), {0, 0, 1}, Angle::zero(), {0, 0, 0}},
         {0.5, 0, 0.5}},
        {"ZeroRevolution",
         SurfaceGeometry::Revolved{quarter, zAxis, Angle::zero(), SeamHint::none},
         {1, 0, 0}},
        {"NaNRevolution",
         SurfaceGeometry::Revolved{quarter, zAxis, Angle::rad(nan), SeamHint::none},
         {1, 0, 0}},
        {"InfiniteRevolution",
         SurfaceGeometry::Revolved{line, zAxis, Angle::rad(inf), SeamHint::none},
         {0.5, 0, 0}},
        {"NoAxisDirection",
         SurfaceGeometry::Revolved{line, {{0, 0, 0}, {0, 0, 0}}, Angle::deg(90), SeamHint::none},
         {0.5, 0, 0}},
        {"NaNPoint", SurfaceGeometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1}, {0, 1}}, {nan, 0, 0}},
        {"NaNDraft", SurfaceGeometry::Extruded{quarter, {0, 0, 1}, Angle::rad(nan), {0, 0, 0}}, {1, 0, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(invert(c.hint, c.point).has_value());
    }
}

// ---------------------------------------------------------------------------------------------
// The closed form made ready for many points of one surface

TEST(PreparedAnalyticInversion, AnswersAsTheClosedFormDoesOnEveryFace) {
    // Points on each face, beside it within the ranges' slack, and off it: where the prepared form
    // answers and its answer leads back onto the point, invertPointAnalytical gives the same
    // parameters; where invertPointAnalytical answers, so does the prepared form.
    std::mt19937 rng{7};
    std::uniform_real_distribution<double> parameter(-0.05, 1.05);
    std::uniform_real_distribution<double> offset(-1e-7, 1e-7);
    for (const HintedFace& face : hintedFaces()) {
        SCOPED_TRACE(face.name);
        const auto prepared = PreparedAnalyticInversion::make(face.surface, face.hint, tolerance);
        ASSERT_TRUE(prepared.has_value());
        for (int i = 0; i < 200; ++i) {
            const Vec2d uv{parameter(rng), parameter(rng)};
            const Vec3d p = face.surface.point(std::clamp(uv.x, 0.0, 1.0), std::clamp(uv.y, 0.0, 1.0)) +
                            Vec3d{offset(rng), offset(rng), offset(rng)};
            SCOPED_TRACE(::testing::Message() << "u " << uv.x << ", v " << uv.y);
            const auto expected = invertPointAnalytical(face.surface, p, face.hint, tolerance);
            const auto found = prepared->parameters(p);
            if (expected) {
                ASSERT_TRUE(found.has_value());
                expectNear(face.surface.point(found->x, found->y), face.surface.point(expected->x, expected->y),
                           1e-12);
                EXPECT_NEAR(found->y, expected->y, 1e-12);
                // Beside a pole the turning of a point a rounding error off the axis is rounding
                // noise itself: there the points agree, not the angles.
                if (length(face.surface.partialDerivatives(expected->x, expected->y).du) > 1e-3) {
                    EXPECT_NEAR(found->x, expected->x, 1e-12);
                }
            } else if (found) {
                // Refused by the closed form: off the surface, or past an edge of it farther than
                // the ranges' slack in space.
                const Vec3d at = face.surface.point(found->x, found->y);
                const Vec3d edge =
                    face.surface.point(std::clamp(found->x, 0.0, 1.0), std::clamp(found->y, 0.0, 1.0));
                EXPECT_TRUE(length(at - p) > 100 * tolerance || length(at - edge) > 100 * tolerance);
            }
        }
    }
}

TEST(PreparedAnalyticInversion, RefusesAHintThatDoesNotDescribeItsSurface) {
    // The same mismatches as for invertPointAnalytical: a circle beside the wall's, and the wall's
    // hint on a wall twice as tall. Checked once, on the surface's own points.
    const HintedFace wall = circleMakerWall("Wall", Angle::zero());
    const NURBSSurface taller = hinttest::circleMakerWallSurface(6, Angle::zero());
    EXPECT_TRUE(PreparedAnalyticInversion::make(wall.surface, wall.hint, tolerance).has_value());
    EXPECT_FALSE(
        PreparedAnalyticInversion::make(wall.surface, hinttest::circleMakerWallHintBeside(), tolerance).has_value());
    EXPECT_FALSE(PreparedAnalyticInversion::make(taller, wall.hint, tolerance).has_value());
    // No hint, and a hint without a closed form (an arc revolved about an axis its plane misses).
    EXPECT_FALSE(PreparedAnalyticInversion::make(wall.surface, std::nullopt, tolerance).has_value());
    const HintedFace skewed = revolvedFace("Skewed", arc({3, 0, 0}, 1, 0, 180, normalize(Vec3d{0.2, -1, 0})),
                                           zAxis, Angle::deg(90));
    EXPECT_FALSE(PreparedAnalyticInversion::make(skewed.surface, skewed.hint, tolerance).has_value());
}

}  // namespace
}  // namespace zintrel::pointinversiontests
