// Pcurves by surface kind: the planar projection, the closed forms on extruded and revolved faces
// built as extrusion and revolution build them, the fallbacks to the sampled fit, and the entry that
// reads curve and surface from B-rep records.
#include "ZintrelCore/Projection/PCurveDispatch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ZintrelCore/Support/ErrorTestSupport.hpp"
#include "ZintrelCore/Support/HintTestSupport.hpp"
#include "ZintrelCore/Support/PcurveTestSupport.hpp"
#include "ZintrelCore/Projection/PCurveFitting.hpp"
#include "ZintrelCore/Geometry/PlaneFrames.hpp"

namespace zintrel {
namespace {

using hinttest::expectNear;
constexpr double tol = 1e-9;
constexpr double pi = hinttest::pi;
// Closed forms are exact up to the rounding of evaluation on unit-sized models.
constexpr double exact = 1e-12;
const Axis zAxis{{0, 0, 0}, {0, 0, 1}};

using pcurvetest::deviation;
using pcurvetest::Kind;
using pcurvetest::kindName;
using pcurvetest::kindOf;

NURBSCurve line(Vec3d a, Vec3d b) {
    return NURBSCurve::line(a, b, tol);
}

// The full circle of radius r about the origin in z = 0 as the arc maker builds it (four quarters).
NURBSCurve fullCircle(double r) {
    return NURBSCurve::arc({0, 0, 0}, r, Angle::zero(), Angle::deg(360), std::nullopt, tol);
}

// The cut of the cylinder of radius r about z by a plane leaning along x: the points
// (r cos φ, r sin φ, z0 + lean·cos φ) for φ from 30° to 150°, exactly, as the image of a circular
// arc under an affine map. No iso-parameter curve of a cylinder.
NURBSCurve obliqueCut(double r, double z0, double lean) {
    const NURBSCurve arc = NURBSCurve::arc({0, 0, 0}, 1, Angle::deg(30), Angle::deg(150), std::nullopt, tol);
    std::vector<Vec3d> points;
    for (const Vec3d& p : arc.controlPoints()) points.push_back({r * p.x, r * p.y, z0 + lean * p.x});
    return NURBSCurve(arc.degree(), points, arc.weights(), arc.knots(), tol);
}

struct Case {
    std::string name;
    NURBSCurve curve;
    NURBSSurface surface;
    SurfaceType type;
    SeamHint seamHint;
    Kind kind;
    std::optional<std::pair<Vec2d, Vec2d>> ends;  // of a straight pcurve
    // The sampled fit places at most 81 samples, too few for curved (u, v) images to meet 1e-9.
    double tolerance = tol;
};

SurfaceType extruded(const NURBSCurve& profile, Vec3d direction, Angle draft, Vec3d centre) {
    return SurfaceType::Extruded{profile, direction, draft, centre};
}

SurfaceType revolution(const NURBSCurve& profile, const Axis& axis, Angle angle, SeamHint seamHint) {
    return SurfaceType::Revolution{profile, axis, angle, seamHint};
}

// Faces of an extrusion: a straight wall of a long line, the same wall drafted, a cylinder, a
// narrowing cone and a drafted quarter cylinder, with the loop curves the extrusion gives them and
// curves across them.
std::vector<Case> extrudedCases() {
    std::vector<Case> cases;
    const Angle noDraft = Angle::zero();

    // The wall over the line (0, 0, 0) → (10, 0, 0), 4 high: its profile runs at speed 10.
    const NURBSCurve wall = line({0, 0, 0}, {10, 0, 0});
    const NURBSSurface wallSurface = hinttest::draftedSweep(wall, {0, 0, 4}, noDraft, {5, -2, 0});
    const SurfaceType wallType = extruded(wall, {0, 0, 4}, noDraft, {5, -2, 0});
    // An arc on the wall (y = 0) whose middle control point lies above the wall's top.
    const NURBSCurve overTheTop =
        NURBSCurve::arc({5, 0, 2}, 1.9, Angle::deg(45), Angle::deg(135), Plane{{0, 1, 0}, {5, 0, 2}}, tol);
    cases.push_back({"WallSeam",
                     line({0, 0, 0}, {0, 0, 4}),
                     wallSurface,
                     wallType,
                     SeamHint::start,
                     Kind::straight,
                     {{{0, 0}, {0, 1}}}});
    cases.push_back({"WallVerticalInside",
                     line({3.7, 0, 0}, {3.7, 0, 4}),
                     wallSurface,
                     wallType,
                     SeamHint::none,
                     Kind::straight,
                     {{{0.37, 0}, {0.37, 1}}}});
    cases.push_back({"WallTopReversed",
                     line({10, 0, 4}, {0, 0, 4}),
                     wallSurface,
                     wallType,
                     SeamHint::none,
                     Kind::straight,
                     {{{1, 1}, {0, 1}}}});
    cases.push_back({"WallDiagonal",
                     line({2, 0, 1}, {9, 0, 3.5}),
                     wallSurface,
                     wallType,
                     SeamHint::none,
                     Kind::straight,
                     {{{0.2, 0.25}, {0.9, 0.875}}}});
    cases.push_back({"WallArcPolygonLeavesTheFace", overTheTop, wallSurface, wallType, SeamHint::none,
                     Kind::mapped, std::nullopt});

    // The same wall drafted by 10° about a centre behind it: a plane, but the parameters are
    // bilinear, so only iso-parameter lines are straight in (u, v).
    const Angle draft = Angle::deg(10);
    const Vec3d centre{5, -3, 0};
    const NURBSSurface draftedWall = hinttest::draftedSweep(wall, {0, 0, 4}, draft, centre);
    const SurfaceType draftedType = extruded(wall, {0, 0, 4}, draft, centre);
    const NURBSCurve top = wall.scaled(1 + 4 * std::tan(draft.radians()), centre).translated({0, 0, 4});
    cases.push_back({"DraftedTopReversed",
                     top.reversed(),
                     draftedWall,
                     draftedType,
                     SeamHint::none,
                     Kind::straight,
                     {{{1, 1}, {0, 1}}}});
    cases.push_back({"DraftedSeam",
                     line(wall.startPoint(), top.startPoint()),
                     draftedWall,
                     draftedType,
                     SeamHint::start,
                     Kind::straight,
                     {{{0, 0}, {0, 1}}}});
    // An arc in the drafted wall's plane, around the middle of the wall.
    const Vec3d wallNormal = normalize(cross(Vec3d{1, 0, 0}, top.point(0.5) - wall.point(0.5)));
    const Vec3d wallMiddle = (wall.point(0.5) + top.point(0.5)) / 2.0;
    cases.push_back({"DraftedArc",
                     NURBSCurve::arc(wallMiddle, 1.5, Angle::deg(10), Angle::deg(110),
                                     Plane{wallNormal, wallMiddle}, tol),
                     draftedWall, draftedType, SeamHint::none, Kind::sampled, std::nullopt, 1e-5});

    // A cylinder of radius 2 and height 3 extruded from a full circle.
    const NURBSCurve circle = fullCircle(2);
    const NURBSSurface cylinder = hinttest::draftedSweep(circle, {0, 0, 3}, noDraft, {0, 0, 0});
    const SurfaceType cylinderType = extruded(circle, {0, 0, 3}, noDraft, {0, 0, 0});
    const NURBSCurve topCircle = circle.translated({0, 0, 3});
    const Vec3d at50{2 * std::cos(50 * pi / 180), 2 * std::sin(50 * pi / 180), 0};
    cases.push_back({"CylinderBottom",
                     circle,
                     cylinder,
                     cylinderType,
                     SeamHint::none,
                     Kind::straight,
                     {{{0, 0}, {1, 0}}}});
    cases.push_back({"CylinderTop",
                     topCircle,
                     cylinder,
                     cylinderType,
                     SeamHint::none,
                     Kind::straight,
                     {{{0, 1}, {1, 1}}}});
    cases.push_back({"CylinderTopReversed",
                     topCircle.reversed(),
                     cylinder,
                     cylinderType,
                     SeamHint::none,
                     Kind::straight,
                     {{{1, 1}, {0, 1}}}});
    cases.push_back({"CylinderUpAtEnd",
                     line({2, 0, 0}, {2, 0, 3}),
                     cylinder,
                     cylinderType,
                     SeamHint::end,
                     Kind::straight,
                     {{{1, 0}, {1, 1}}}});
    cases.push_back({"CylinderDownAtStart",
                     line({2, 0, 3}, {2, 0, 0}),
                     cylinder,
                     cylinderType,
                     SeamHint::start,
                     Kind::straight,
                     {{{0, 1}, {0, 0}}}});
    cases.push_back({"CylinderVerticalAt50Degrees", line(at50, at50 + Vec3d{0, 0, 3}), cylinder, cylinderType,
                     SeamHint::none, Kind::straight, std::nullopt});
    cases.push_back({"CylinderObliqueCut", obliqueCut(2, 1.5, 0.5), cylinder, cylinderType, SeamHint::none,
                     Kind::sampled, std::nullopt, 1e-5});

    // A cone narrowing by −15° to 3 high: the top circle is scaled by 1 + 3·tan(−15°) ≈ 0.196.
    const Angle narrowing = Angle::deg(-15);
    const double s = 1 + 3 * std::tan(narrowing.radians());
    const NURBSSurface cone = hinttest::draftedSweep(circle, {0, 0, 3}, narrowing, {0, 0, 0});
    const SurfaceType coneType = extruded(circle, {0, 0, 3}, narrowing, {0, 0, 0});
    cases.push_back({"ConeTop",
                     circle.scaled(s, {0, 0, 0}).translated({0, 0, 3}),
                     cone,
                     coneType,
                     SeamHint::none,
                     Kind::straight,
                     {{{0, 1}, {1, 1}}}});
    cases.push_back({"ConeUpAtEnd",
                     line({2, 0, 0}, {2 * s, 0, 3}),
                     cone,
                     coneType,
                     SeamHint::end,
                     Kind::straight,
                     {{{1, 0}, {1, 1}}}});

    // A quarter cylinder drafted by 5° about a centre off its axis.
    const NURBSCurve quarter =
        NURBSCurve::arc({0, 0, 0}, 2, Angle::zero(), Angle::deg(90), std::nullopt, tol);
    const Angle five = Angle::deg(5);
    const Vec3d quarterCentre{0.7, 0.7, 0};
    const NURBSSurface quarterFace = hinttest::draftedSweep(quarter, {0, 0, 1}, five, quarterCentre);
    cases.push_back({"DraftedQuarterTop",
                     quarter.scaled(1 + std::tan(five.radians()), quarterCentre).translated({0, 0, 1}),
                     quarterFace,
                     extruded(quarter, {0, 0, 1}, five, quarterCentre),
                     SeamHint::none,
                     Kind::straight,
                     {{{0, 1}, {1, 1}}}});
    return cases;
}

// Faces of a revolution about z: a ring sector by ±90° and by full turns, a sphere sector, a
// cylinder of a full turn, a torus sector and a disk sector touching the axis, with the loop
// curves the revolution gives them and curves across them.
std::vector<Case> revolutionCases() {
    std::vector<Case> cases;
    const NURBSCurve ring = line({1, 0, 0}, {2, 0, 0});
    for (const double degrees : {90.0, -90.0, 360.0, -360.0}) {
        const std::string sense =
            (degrees < 0 ? "Minus" : "Plus") + std::to_string(static_cast<int>(std::abs(degrees)));
        const Angle angle = Angle::deg(degrees);
        const NURBSSurface surface = NURBSSurface::revolved(ring, zAxis, angle, tol);
        const auto type = [&](SeamHint seamHint) { return revolution(ring, zAxis, angle, seamHint); };
        const NURBSCurve turned = rotateCurve(ring, zAxis, angle).reversed();
        cases.push_back({"Ring" + sense + "Profile",
                         ring,
                         surface,
                         type(SeamHint::start),
                         SeamHint::none,
                         Kind::straight,
                         {{{0, 0}, {0, 1}}}});
        cases.push_back({"Ring" + sense + "Turned",
                         turned,
                         surface,
                         type(SeamHint::end),
                         SeamHint::none,
                         Kind::straight,
                         {{{1, 1}, {1, 0}}}});
        if (std::abs(degrees) == 360) continue;  // a full turn has no circles in its loops
        cases.push_back({"Ring" + sense + "OuterCircle",
                         arcAround(zAxis, {2, 0, 0}, angle, tol),
                         surface,
                         type(SeamHint::none),
                         SeamHint::none,
                         Kind::straight,
                         {{{0, 1}, {1, 1}}}});
        cases.push_back({"Ring" + sense + "InnerCircleBack",
                         arcAround(zAxis, {1, 0, 0}, angle, tol).reversed(),
                         surface,
                         type(SeamHint::none),
                         SeamHint::none,
                         Kind::straight,
                         {{{1, 0}, {0, 0}}}});
        // Part of a circle between the two: its end sits inside a quarter-turn piece.
        cases.push_back({"Ring" + sense + "PartialCircle", arcAround(zAxis, {1.5, 0, 0}, angle * 0.6, tol),
                         surface, type(SeamHint::none), SeamHint::none, Kind::sampled, std::nullopt});
    }

    // A sphere sector: the half circle from the south pole to the north pole in the xz plane,
    // turned by 120°. A latitude circle through a profile parameter between the scan's samples.
    const NURBSCurve meridian =
        NURBSCurve::arc({0, 0, 0}, 1, Angle::deg(-90), Angle::deg(90), Plane{{0, -1, 0}, {0, 0, 0}}, tol);
    const Angle third = Angle::deg(120);
    const NURBSSurface sphere = NURBSSurface::revolved(meridian, zAxis, third, tol);
    const double tau = 0.3141;
    cases.push_back({"SphereLatitude",
                     arcAround(zAxis, meridian.point(tau), third, tol),
                     sphere,
                     revolution(meridian, zAxis, third, SeamHint::none),
                     SeamHint::none,
                     Kind::straight,
                     {{{0, tau}, {1, tau}}}});
    cases.push_back({"SphereMeridianAtEnd",
                     rotateCurve(meridian, zAxis, third).reversed(),
                     sphere,
                     revolution(meridian, zAxis, third, SeamHint::end),
                     SeamHint::none,
                     Kind::straight,
                     {{{1, 1}, {1, 0}}}});

    // A cylinder of a full turn and an oblique cut of it: no iso-parameter curve, so the sampled fit.
    const NURBSCurve side = line({1, 0, 0}, {1, 0, 2});
    cases.push_back({"CylinderObliqueCut", obliqueCut(1, 1, 0.3),
                     NURBSSurface::revolved(side, zAxis, Angle::deg(360), tol),
                     revolution(side, zAxis, Angle::deg(360), SeamHint::none), SeamHint::none, Kind::sampled,
                     std::nullopt, 1e-5});

    // A torus sector: the closed circle about (3, 0, 0) of radius 1 in the xz plane, by 90°. Its
    // profile is closed, so its circles are the lower and upper v boundaries.
    const NURBSCurve tube =
        NURBSCurve::arc({3, 0, 0}, 1, Angle::zero(), Angle::deg(360), Plane{{0, -1, 0}, {3, 0, 0}}, tol);
    const Angle quarterTurn = Angle::deg(90);
    const NURBSSurface torus = NURBSSurface::revolved(tube, zAxis, quarterTurn, tol);
    const auto torusType = [&](SeamHint seamHint) { return revolution(tube, zAxis, quarterTurn, seamHint); };
    cases.push_back({"TorusProfile",
                     tube,
                     torus,
                     torusType(SeamHint::start),
                     SeamHint::none,
                     Kind::straight,
                     {{{0, 0}, {0, 1}}}});
    cases.push_back({"TorusTurned",
                     rotateCurve(tube, zAxis, quarterTurn).reversed(),
                     torus,
                     torusType(SeamHint::end),
                     SeamHint::none,
                     Kind::straight,
                     {{{1, 1}, {1, 0}}}});
    cases.push_back({"TorusEndCircle",
                     arcAround(zAxis, tube.endPoint(), quarterTurn, tol),
                     torus,
                     torusType(SeamHint::vEnd),
                     SeamHint::none,
                     Kind::straight,
                     {{{0, 1}, {1, 1}}}});
    cases.push_back({"TorusStartCircleBack",
                     arcAround(zAxis, tube.startPoint(), quarterTurn, tol).reversed(),
                     torus,
                     torusType(SeamHint::vStart),
                     SeamHint::none,
                     Kind::straight,
                     {{{1, 0}, {0, 0}}}});

    // A disk sector from the axis out to radius 1: the profile's start lies on the axis.
    const NURBSCurve spoke = line({0, 0, 0}, {1, 0, 0});
    const NURBSSurface disk = NURBSSurface::revolved(spoke, zAxis, quarterTurn, tol);
    const auto diskType = [&](SeamHint seamHint) { return revolution(spoke, zAxis, quarterTurn, seamHint); };
    cases.push_back({"DiskProfile",
                     spoke,
                     disk,
                     diskType(SeamHint::start),
                     SeamHint::none,
                     Kind::straight,
                     {{{0, 0}, {0, 1}}}});
    cases.push_back({"DiskTurned",
                     rotateCurve(spoke, zAxis, quarterTurn).reversed(),
                     disk,
                     diskType(SeamHint::end),
                     SeamHint::none,
                     Kind::straight,
                     {{{1, 1}, {1, 0}}}});
    cases.push_back({"DiskRim",
                     arcAround(zAxis, {1, 0, 0}, quarterTurn, tol),
                     disk,
                     diskType(SeamHint::none),
                     SeamHint::none,
                     Kind::straight,
                     {{{0, 1}, {1, 1}}}});
    return cases;
}

// Planar faces, the general kind and the fallbacks of degenerate surface types.
std::vector<Case> otherCases() {
    std::vector<Case> cases;
    const PlaneBasis basis = planeBasis({1, -2, 2});
    const Vec3d origin{0.5, 1, -1};
    const ClosedRange uRange{-3, 4};
    const ClosedRange vRange{1, 2.5};
    const NURBSSurface plane = makePlanarSurface(origin, basis.uAxis, basis.vAxis, uRange, vRange, tol);
    const SurfaceType planar = SurfaceType::Planar{origin, basis.uAxis, basis.vAxis, uRange, vRange};
    const Vec3d centre = origin + basis.uAxis * 0.5 + basis.vAxis * 1.7;
    const NURBSCurve arc = NURBSCurve::arc(centre, 0.6, Angle::deg(20), Angle::deg(250),
                                           Plane{normalize(Vec3d{1, -2, 2}), centre}, tol);
    cases.push_back({"PlanarArc", arc, plane, planar, SeamHint::none, Kind::mapped, std::nullopt});
    cases.push_back({"PlanarWithoutWidth", line(centre, centre + basis.uAxis * 2 - basis.vAxis * 0.5), plane,
                     SurfaceType::Planar{origin, basis.uAxis, basis.vAxis, {2, 2}, vRange}, SeamHint::none,
                     Kind::sampled, std::nullopt});

    // The saddle (u, v, u·v) holds the straight line u = 0.5.
    const NURBSSurface saddle(1, 1, {{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 1}}}, {{1, 1}, {1, 1}},
                              {0, 0, 1, 1}, {0, 0, 1, 1}, tol);
    cases.push_back({"General", line({0.5, 0, 0}, {0.5, 1, 0.5}), saddle, SurfaceType::General{},
                     SeamHint::none, Kind::sampled, std::nullopt});

    // Surface types that do not fit their surface, or whose profile has no parameter range, leave
    // their closed forms to the sampled fit.
    const NURBSCurve wall = line({0, 0, 0}, {10, 0, 0});
    const NURBSSurface wallSurface = hinttest::draftedSweep(wall, {0, 0, 4}, Angle::zero(), {5, -2, 0});
    const NURBSCurve pointLike(1, {{0, 0, 0}, {10, 0, 0}}, {1, 1}, {0, 0, 0, 0}, tol);
    cases.push_back({"ExtrudedProfileWithoutRange", line({3, 0, 0}, {3, 0, 4}), wallSurface,
                     extruded(pointLike, {0, 0, 4}, Angle::zero(), {5, -2, 0}), SeamHint::none, Kind::sampled,
                     std::nullopt});
    cases.push_back({"ExtrudedWrongProfile", line({7, 0, 0}, {7, 0, 4}), wallSurface,
                     extruded(line({0, 0, 0}, {5, 0, 0}), {0, 0, 4}, Angle::zero(), {5, -2, 0}),
                     SeamHint::none, Kind::sampled, std::nullopt});
    const NURBSCurve ring = line({1, 0, 0}, {2, 0, 0});
    const NURBSSurface ringSurface = NURBSSurface::revolved(ring, zAxis, Angle::deg(90), tol);
    cases.push_back({"RevolutionProfileWithoutRange", arcAround(zAxis, {1.5, 0, 0}, Angle::deg(90), tol),
                     ringSurface, revolution(pointLike, zAxis, Angle::deg(90), SeamHint::none),
                     SeamHint::none, Kind::sampled, std::nullopt});
    // Every point read as lying on the start seam: the straight line at u = 0 misses the circle.
    cases.push_back({"RevolutionWrongSeam", arcAround(zAxis, {1.5, 0, 0}, Angle::deg(90), tol), ringSurface,
                     revolution(ring, zAxis, Angle::deg(90), SeamHint::start), SeamHint::none, Kind::sampled,
                     std::nullopt});
    return cases;
}

void checkCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<NURBSCurve2D> fitted;
        try {
            fitted = invertCurveToUV(c.curve, c.surface, c.type, c.tolerance, 3, c.seamHint);
        } catch (const ZintrelError& error) {
            ADD_FAILURE() << error.description();
            continue;
        }
        const NURBSCurve2D& pcurve = *fitted;
        EXPECT_EQ(kindName(kindOf(pcurve, c.curve)), kindName(c.kind));
        // Closed forms reproduce the curve up to rounding; the sampled fit within its tolerance.
        EXPECT_LE(deviation(pcurve, c.curve, c.surface), c.kind == Kind::sampled ? 10 * c.tolerance : exact);
        if (c.ends) {
            expectNear(pcurve.point(pcurve.parameterRange().lower), c.ends->first, exact);
            expectNear(pcurve.point(pcurve.parameterRange().upper), c.ends->second, exact);
        }
    }
}

TEST(InvertCurveToUV, ReproducesCurvesOnExtrudedFaces) {
    checkCases(extrudedCases());
}

TEST(InvertCurveToUV, ReproducesCurvesOnRevolvedFacesTurnedEitherWay) {
    checkCases(revolutionCases());
}

TEST(InvertCurveToUV, ReproducesCurvesOnPlanarAndGeneralFacesAndFallsBack) {
    checkCases(otherCases());
}

TEST(InvertCurveToUV, PlanarPcurveIsTheProjectionInFractionsOfTheRanges) {
    const NURBSSurface plane = makePlanarSurface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 10}, {0, 5}, tol);
    const SurfaceType type = SurfaceType::Planar{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 10}, {0, 5}};
    const NURBSCurve curve = line({1, 2, 0}, {7, 4, 0});
    const NURBSCurve2D pcurve = invertCurveToUV(curve, plane, type, tol, 3, SeamHint::none);
    EXPECT_EQ(pcurve.controlPoints(), (std::vector<Vec2d>{{1.0 / 10, 2.0 / 5}, {7.0 / 10, 4.0 / 5}}));
    EXPECT_EQ(pcurve.knots(), curve.knots());
    EXPECT_EQ(pcurve.weights(), curve.weights());
    EXPECT_EQ(pcurve.tolerance(), 1e-9);
}

TEST(InvertCurveToUV, TheCallsSeamHintIsNotReadOnRevolvedFaces) {
    // The revolution's own hint says where a curve lies; the argument would put a circle on a seam.
    const NURBSCurve ring = line({1, 0, 0}, {2, 0, 0});
    const NURBSSurface surface = NURBSSurface::revolved(ring, zAxis, Angle::deg(90), tol);
    const NURBSCurve circle = arcAround(zAxis, {2, 0, 0}, Angle::deg(90), tol);
    const SurfaceType type = revolution(ring, zAxis, Angle::deg(90), SeamHint::none);
    EXPECT_EQ(invertCurveToUV(circle, surface, type, tol, 3, SeamHint::start),
              invertCurveToUV(circle, surface, type, tol, 3, SeamHint::none));
}

TEST(InvertCurveToUV, CurvesThatAreNotNumbersGetATypedError) {
    const double nan = std::nan("");
    const NURBSCurve broken = line({0.5, 0, 0}, {nan, 1, 0.5});
    const NURBSCurve ring = line({1, 0, 0}, {2, 0, 0});
    const NURBSCurve wall = line({0, 0, 0}, {10, 0, 0});
    const NURBSSurface plane = makePlanarSurface({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1}, {0, 1}, tol);
    const std::vector<std::pair<NURBSSurface, SurfaceType>> faces{
        {plane, SurfaceType::Planar{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1}, {0, 1}}},
        {hinttest::draftedSweep(wall, {0, 0, 4}, Angle::zero(), {5, -2, 0}),
         extruded(wall, {0, 0, 4}, Angle::zero(), {5, -2, 0})},
        {NURBSSurface::revolved(ring, zAxis, Angle::deg(90), tol),
         revolution(ring, zAxis, Angle::deg(90), SeamHint::none)},
        {plane, SurfaceType::General{}},
    };
    for (const auto& [surface, type] : faces) {
        EXPECT_THROW(invertCurveToUV(broken, surface, type, tol, 3, SeamHint::none), ZintrelError);
    }
    // Only the exact projection of planar faces needs no tolerance.
    for (std::size_t i = 1; i < faces.size(); ++i) {
        EXPECT_THROW(invertCurveToUV(ring, faces[i].first, faces[i].second, nan, 3, SeamHint::none),
                     ZintrelError);
    }
}

}  // namespace
}  // namespace zintrel
