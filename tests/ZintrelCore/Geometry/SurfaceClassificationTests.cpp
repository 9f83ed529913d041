#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZintrelCore/Support/HintTestSupport.hpp"
#include "ZintrelCore/Geometry/SurfaceClassification.hpp"

namespace zintrel::surfaceclassificationtests {
namespace {

using hinttest::arc;
using hinttest::expectNear;
using hinttest::extrudedFace;
using hinttest::HintedFace;
using hinttest::pi;
using hinttest::planarFace;
using hinttest::revolvedFace;
using Kind = AnalyticSurfaceKind;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
const Axis zAxis{{0, 0, 0}, {0, 0, 1}};

// Distance from x to the canonical surface (the whole, unbounded surface; both nappes of a cone).
double distanceTo(const Kind& kind, Vec3d x) {
    struct Distance {
        Vec3d x;
        double operator()(const Kind::Plane& p) const { return std::abs(dot(x - p.origin, p.normal)); }
        double operator()(const Kind::Cylinder& c) const {
            const Vec3d w = x - c.axisOrigin;
            return std::abs(length(w - c.axisDirection * dot(w, c.axisDirection)) - c.radius);
        }
        double operator()(const Kind::Sphere& s) const { return std::abs(length(x - s.center) - s.radius); }
        double operator()(const Kind::Cone& c) const {
            const Vec3d w = x - c.apex;
            const double z = dot(w, c.axisDirection);
            const double rho = length(w - c.axisDirection * z);
            return std::abs(rho * c.halfAngle.cos() - std::abs(z) * c.halfAngle.sin());
        }
        double operator()(const Kind::Torus& t) const {
            const Vec3d w = x - t.center;
            const double z = dot(w, t.axisDirection);
            const double rho = length(w - t.axisDirection * z);
            return std::abs(std::hypot(rho - t.majorRadius, z) - t.minorRadius);
        }
        double operator()(const Kind::General&) const { return std::numeric_limits<double>::quiet_NaN(); }
    };
    return std::visit(Distance{x}, kind.value());
}

// The largest distance of a 9 × 9 sample of the face from the surface it is classified as.
double largestDeviation(const HintedFace& face, const Kind& kind) {
    double largest = 0;
    for (int i = 0; i <= 8; ++i) {
        for (int j = 0; j <= 8; ++j)
            largest = std::max(largest, distanceTo(kind, face.surface.point(i / 8.0, j / 8.0)));
    }
    return largest;
}

// The classification's payload; a different case fails the test through the exception.
template <class Case>
Case expectKind(const Kind& kind) {
    if (!std::holds_alternative<Case>(kind.value()))
        throw std::runtime_error("classified as case " + std::to_string(kind.value().index()));
    return std::get<Case>(kind.value());
}

bool isGeneral(const Kind& kind) {
    return std::holds_alternative<Kind::General>(kind.value());
}

TEST(ClassifySurface, NoHintIsGeneral) {
    EXPECT_TRUE(isGeneral(classifySurface(std::nullopt)));
}

TEST(ClassifySurface, FacesLieOnTheSurfacesTheyAreCalled) {
    // Faces built as the solid builders build them, each sampled against the implicit form of its
    // classification; the expected case index follows the declaration order of the kinds.
    struct Case {
        HintedFace face;
        std::size_t kindIndex;
    };
    const std::size_t plane = 0, cylinder = 1, sphere = 2, cone = 3, torus = 4;
    const Vec3d tilted = normalize(Vec3d{1, 2, 2});
    const CurveElementType meridian = arc({0, 0, 0}, 1.5, 270, 90, {0, -1, 0});
    const std::vector<Case> cases{
        {planarFace("Plane", {1, 2, 3}, {2, 0, 0}, {0, 0.5, 0.5}, {-1, 3}, {2, 2.5}), plane},
        {extrudedFace("Cylinder", arc({1, 2, 3}, 2, 30, 250, {0, 0, 1}), {0, 0, 4}), cylinder},
        {extrudedFace("TiltedCylinder", arc({1, 0, -1}, 0.5, 60, 300, tilted, ArcDirection::clockwise),
                      tilted * -3.0),
         cylinder},
        {extrudedFace("Strip", CurveElementType::Line{{0, 0, 0}, {3, 1, 0}}, {0, 0, 2}), plane},
        {extrudedFace("WideningCone", arc({0, 0, 0}, 2, 0, 270, {0, 0, 1}), {0, 0, 3}, Angle::deg(10)), cone},
        {extrudedFace("NarrowingCone", arc({1, 1, 0}, 2, 45, 405, {0, 0, 1}), {0, 0, 1.5}, Angle::deg(-12)),
         cone},
        {extrudedFace("NarrowingPastTheApex", arc({0, 0, 0}, 0.5, 0, 360, {0, 0, 1}), {0, 0, 4},
                      Angle::deg(-30)),
         cone},
        {extrudedFace("TiltedWideningCone", arc({1, 0, -1}, 0.5, 0, 200, tilted), tilted * 2.0,
                      Angle::deg(25)),
         cone},
        {extrudedFace("ConeScaledAboutALiftedCentre", arc({0, 0, 0}, 1, 20, 200, {0, 0, 1}), {0, 0, 2},
                      Angle::deg(8), Vec3d{0, 0, 0.75}),
         cone},
        {revolvedFace("Sphere", meridian, zAxis, Angle::rad(2 * pi)), sphere},
        {revolvedFace("PartialSphereMirroredFrame",
                      arc({0, 0, 2}, 1.5, 270, 90, {0, 1, 0}, ArcDirection::clockwise), zAxis,
                      Angle::deg(-120)),
         sphere},
        {revolvedFace("Torus", arc({3, 0, 0}, 1, 0, 360, {0, -1, 0}), zAxis, Angle::rad(2 * pi)), torus},
        {revolvedFace("TorusAboutASlantedAxis",
                      arc(Vec3d{3.5, -2, 0.5}, 0.75, 10, 300, normalize(cross(Vec3d{0, 3, 4}, {1, 0, 0}))),
                      Axis{{1, -2, 0.5}, {0, 3, 4}}, Angle::deg(135)),
         torus},
        {revolvedFace("RevolvedCone", CurveElementType::Line{{1, 0, 0}, {2, 0, 1}}, zAxis, Angle::deg(300)),
         cone},
        {revolvedFace("RevolvedCylinder", CurveElementType::Line{{1, 0, 0}, {1, 0, 2}}, zAxis,
                      Angle::deg(90)),
         cylinder},
        {revolvedFace("RevolvedAnnulus", CurveElementType::Line{{1, 0, 1}, {3, 0, 1}}, zAxis, Angle::deg(45)),
         plane},
        {revolvedFace("LineCrossingTheAxis", CurveElementType::Line{{1, 0, 0}, {-2, 0, 3}}, zAxis,
                      Angle::deg(180)),
         cone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face.name);
        const Kind kind = classifySurface(c.face.hint);
        ASSERT_EQ(kind.value().index(), c.kindIndex);
        EXPECT_LT(largestDeviation(c.face, kind), 1e-9);
    }
}

TEST(ClassifySurface, PlaneHintKeepsItsAxes) {
    const auto p = expectKind<Kind::Plane>(
        classifySurface(SurfaceGeometry::Plane{{1, 2, 3}, {2, 0, 0}, {0, 3, 0}, {0, 1}, {0, 1}}));
    EXPECT_EQ(p.origin, (Vec3d{1, 2, 3}));
    EXPECT_EQ(p.normal, (Vec3d{0, 0, 1}));
    EXPECT_EQ(p.uAxis, (Vec3d{2, 0, 0}));
    EXPECT_EQ(p.vAxis, (Vec3d{0, 3, 0}));
}

TEST(ClassifySurface, StraightExtrusionsAreCylindersAndPlanes) {
    const CurveElementType circle = arc({1, 2, 0}, 3, 0, 360, {0, 0, 1});
    for (double draft : {0.0, 0.5e-10, -0.5e-10}) {
        SCOPED_TRACE(draft);
        const auto c = expectKind<Kind::Cylinder>(
            classifySurface(SurfaceGeometry::Extruded{circle, {0, 0, 5}, Angle::rad(draft), {7, 7, 7}}));
        EXPECT_EQ(c.axisOrigin, (Vec3d{1, 2, 0}));
        EXPECT_EQ(c.axisDirection, (Vec3d{0, 0, 1}));
        EXPECT_EQ(c.radius, 3);
    }
    const auto p = expectKind<Kind::Plane>(classifySurface(SurfaceGeometry::Extruded{
        CurveElementType::Line{{1, 0, 0}, {4, 0, 0}}, {0, 0, 2}, Angle::zero(), {0, 0, 0}}));
    EXPECT_EQ(p.origin, (Vec3d{1, 0, 0}));
    EXPECT_EQ(p.normal, (Vec3d{0, -1, 0}));
    EXPECT_EQ(p.uAxis, (Vec3d{1, 0, 0}));
    EXPECT_EQ(p.vAxis, (Vec3d{0, 0, 1}));
    EXPECT_TRUE(isGeneral(classifySurface(SurfaceGeometry::Extruded{
        CurveElementType::Line{{1, 0, 0}, {4, 0, 0}}, {0, 0, 2}, Angle::deg(5), {0, 0, 0}})));
}

// The drafted sweep scales each cross-section about the scaling centre by 1 + tan(draft)·h: for a
// circle of radius r about its centre that is the right cone whose radius r·(1 + t·h) reaches 0 at
// h = −1/t, with half angle atan(|r·t|) — not a cone of half angle `draft` with its apex r/t away.
TEST(ClassifySurface, DraftedArcIsTheConeTheSweepBuilds) {
    struct Case {
        const char* name;
        double radius;
        double draftDegrees;
        double height;
    };
    const Case cases[] = {{"Widening", 10, 5, 10},
                          {"Narrowing", 10, -5, 10},
                          {"SmallWidening", 0.25, 30, 2},
                          {"NarrowingPastTheApex", 1, -40, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HintedFace face = extrudedFace(c.name, arc({1, -2, 3}, c.radius, 0, 360, {0, 0, 1}),
                                             {0, 0, c.height}, Angle::deg(c.draftDegrees));
        const Kind kind = classifySurface(face.hint);
        const auto cone = expectKind<Kind::Cone>(kind);
        const double t = std::tan(c.draftDegrees * pi / 180);
        expectNear(cone.apex, Vec3d{1, -2, 3 - 1 / t}, 1e-12 * std::abs(1 / t));
        EXPECT_EQ(cone.axisDirection, (Vec3d{0, 0, 1}));
        EXPECT_NEAR(cone.halfAngle.radians(), std::atan(std::abs(c.radius * t)), 1e-15);
        EXPECT_LT(largestDeviation(face, kind), 1e-9 * c.radius);

        // The cone the draft angle alone would suggest misses the face.
        const double r = c.radius;
        const Kind literal =
            Kind::Cone{Vec3d{1, -2, 3} + Vec3d{0, 0, r / t}, {0, 0, 1}, Angle::deg(c.draftDegrees)};
        EXPECT_GT(largestDeviation(face, literal), 0.01 * r);
    }
}

TEST(ClassifySurface, DraftedArcScaledAboutAnotherCentreIsGeneral) {
    // A hole's wall drafted about the centroid of the outer outline: the cross-sections drift
    // sideways with height, an oblique cone.
    const CurveElementType hole = arc({3, 1, 0}, 0.5, 0, 360, {0, 0, 1}, ArcDirection::clockwise);
    EXPECT_TRUE(
        isGeneral(classifySurface(SurfaceGeometry::Extruded{hole, {0, 0, 2}, Angle::deg(5), {0, 0, 0}})));
    // Without a draft the centre plays no part.
    expectKind<Kind::Cylinder>(
        classifySurface(SurfaceGeometry::Extruded{hole, {0, 0, 2}, Angle::zero(), {0, 0, 0}}));
    // A centre off the axis by a hair, whose drift over the height stays far inside the bound, is
    // still the cone.
    expectKind<Kind::Cone>(
        classifySurface(SurfaceGeometry::Extruded{hole, {0, 0, 2}, Angle::deg(5), {3 + 1e-9, 1, 0}}));
}

TEST(ClassifySurface, DegenerateExtrusionsAreGeneral) {
    const CurveElementType quarter = arc({0, 0, 0}, 1, 0, 90, {0, 0, 1});
    const SurfaceGeometry::Extruded cases[] = {
        {quarter, {0, 0, 0.5e-10}, Angle::deg(5), {0, 0, 0}},
        {quarter, {0, 0, 0}, Angle::zero(), {0, 0, 0}},
        // The arc's plane tilted against the direction: elliptic cross-sections.
        {arc({0, 0, 0}, 1, 0, 90, normalize(Vec3d{0, 0.1, 1})), {0, 0, 1}, Angle::zero(), {0, 0, 0}},
        {arc({0, 0, 0}, 1, 0, 90, {0, 0, 0}), {0, 0, 1}, Angle::zero(), {0, 0, 0}},
        {quarter, {0, 0, 1}, Angle::rad(nan), {0, 0, 0}},
    };
    for (const auto& hint : cases) EXPECT_TRUE(isGeneral(classifySurface(hint)));
}

TEST(ClassifySurface, RevolvedArcIsASphereOnlyWithItsCentreOnTheAxis) {
    const auto quarterAt = [](double offAxis) {
        return SurfaceGeometry::Revolved{arc({offAxis, 0, 2}, 1, 0, 90, {0, -1, 0}), zAxis, Angle::deg(90),
                                         SeamHint::none};
    };
    for (double offAxis : {0.0, 1e-7}) {
        SCOPED_TRACE(offAxis);
        const auto s = expectKind<Kind::Sphere>(classifySurface(quarterAt(offAxis)));
        EXPECT_EQ(s.center, (Vec3d{0, 0, 2}));
        EXPECT_EQ(s.radius, 1);
    }
    const auto t = expectKind<Kind::Torus>(classifySurface(quarterAt(1e-5)));
    EXPECT_EQ(t.center, (Vec3d{0, 0, 2}));
    EXPECT_EQ(t.axisDirection, (Vec3d{0, 0, 1}));
    EXPECT_EQ(t.majorRadius, 1e-5);
    EXPECT_EQ(t.minorRadius, 1);

    // An arc whose plane does not contain the axis sweeps neither.
    const CurveElementType tiltedArc = arc({3, 0, 0}, 1, 0, 180, normalize(Vec3d{0.3, -1, 0}));
    EXPECT_TRUE(isGeneral(
        classifySurface(SurfaceGeometry::Revolved{tiltedArc, zAxis, Angle::deg(90), SeamHint::none})));
    const CurveElementType flatCircle = arc({0, 0, 0}, 1, 0, 360, {0, 0, 1});
    EXPECT_TRUE(isGeneral(
        classifySurface(SurfaceGeometry::Revolved{flatCircle, zAxis, Angle::deg(90), SeamHint::none})));
    EXPECT_TRUE(isGeneral(classifySurface(SurfaceGeometry::Revolved{
        arc({1, 0, 0}, 1, 0, 90, {0, -1, 0}), {{0, 0, 0}, {0, 0, 0}}, Angle::deg(90), SeamHint::none})));
}

TEST(ClassifySurface, RevolvedLineIsAConeThroughWhereItMeetsTheAxis) {
    const auto revolve = [](Vec3d a, Vec3d b) {
        return classifySurface(
            SurfaceGeometry::Revolved{CurveElementType::Line{a, b}, zAxis, Angle::deg(30), SeamHint::end});
    };
    const auto cone = expectKind<Kind::Cone>(revolve({1, 0, 0}, {2, 0, 1}));
    expectNear(cone.apex, {0, 0, -1}, 1e-15);
    EXPECT_EQ(cone.axisDirection, (Vec3d{0, 0, 1}));
    EXPECT_NEAR(cone.halfAngle.radians(), pi / 4, 1e-15);
    // The same line run the other way, and a line crossing the axis.
    expectNear(expectKind<Kind::Cone>(revolve({2, 0, 1}, {1, 0, 0})).apex, {0, 0, -1}, 1e-15);
    expectNear(expectKind<Kind::Cone>(revolve({0, 2, 0}, {0, -1, 3})).apex, {0, 0, 2}, 1e-15);
}

TEST(ClassifySurface, RevolvedLinesAreJudgedByHowFarTheFaceStrays) {
    const auto revolve = [](Vec3d a, Vec3d b) {
        return classifySurface(
            SurfaceGeometry::Revolved{CurveElementType::Line{a, b}, zAxis, Angle::deg(90), SeamHint::none});
    };
    const auto tiltedLine = [](double length, double degrees) {
        const double angle = degrees * pi / 180;
        return std::pair{Vec3d{1, 0, 0}, Vec3d{1 + length * std::sin(angle), 0, length * std::cos(angle)}};
    };
    {
        // A unit line 0.0001° off the axis strays under a micrometre from its cylinder.
        const auto [a, b] = tiltedLine(1, 0.0001);
        const auto c = expectKind<Kind::Cylinder>(revolve(a, b));
        EXPECT_EQ(c.axisOrigin, (Vec3d{0, 0, 0}));
        EXPECT_NEAR(c.radius, 1, 1e-6);
    }
    {
        // A 1000-unit line 0.01° off the axis is 0.17 units wider at its top: a cone, though its
        // direction is within the cosine 0.999999 of the axis.
        const auto [a, b] = tiltedLine(1000, 0.01);
        const auto c = expectKind<Kind::Cone>(revolve(a, b));
        EXPECT_NEAR(c.halfAngle.degrees(), 0.01, 1e-9);
    }
    {
        const auto p = expectKind<Kind::Plane>(revolve({1, 0, 2}, {3, 0, 2}));
        EXPECT_EQ(p.origin, (Vec3d{0, 0, 2}));
        EXPECT_EQ(p.normal, (Vec3d{0, 0, 1}));
        EXPECT_EQ(p.uAxis, (Vec3d{1, 0, 0}));
        EXPECT_EQ(p.vAxis, (Vec3d{0, 1, 0}));
        // Through the axis at its midpoint, the frame takes an end's radial direction.
        const auto through = expectKind<Kind::Plane>(revolve({-1, 0, 2}, {1, 0, 2}));
        EXPECT_EQ(length(through.uAxis), 1);
    }
    // Skew to the axis (never meeting it) sweeps a hyperboloid: equal or unequal end distances.
    EXPECT_TRUE(isGeneral(revolve({1, -1, 0}, {1, 1, 1})));
    EXPECT_TRUE(isGeneral(revolve({1, -1, 0}, {2, 1, 1})));
    EXPECT_TRUE(isGeneral(revolve({1, 1e-5, 0}, {2, 0, 1})));
}

}  // namespace
}  // namespace zintrel::surfaceclassificationtests
