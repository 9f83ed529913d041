// Revolution: the faces a profile turned about an axis gives (loops, seam hints, caps, snapping onto
// the axis, hints, orientation flags), whole revolved solids checked as a user would (closed valid
// topology, pcurves ending at their vertices, signed volume against the closed form for either axis
// direction and angle sign, with and without holes), and the revolve entry point's checks with the
// exact texts of its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ZintrelCore/Support/BRepTestSupport.hpp"
#include "ZintrelCore/Support/ErrorTestSupport.hpp"
#include "ZintrelCore/Support/HintTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"
#include "ZintrelCore/Support/TrimmedFaceFixtures.hpp"
#include "ZintrelCore/Geometry/PlaneFrames.hpp"
#include "ZintrelCore/Modeling/Revolution.hpp"
#include "ZintrelCore/Modeling/RevolvedFaces.hpp"
#include "ZintrelCore/Modeling/SolidBuilder.hpp"

namespace zintrel::revolutiontests {
namespace {

using errortest::thrownCase;
using hinttest::expectNear;
using hinttest::pi;

constexpr double storeTolerance = 1e-9;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// Rounding of a few rotations and products of unit-sized coordinates.
constexpr double roundoff = 1e-12;

// The profiles lie in the xz plane. Loops listed counter-clockwise in the (x, z) picture wind
// counter-clockwise seen from −y (x × z = −y), the normal the profile plane gets unless a case flips it.
const Vec3d minusY{0, -1, 0};
const Axis zAxis{{0, 0, 0}, {0, 0, 1}};

Vec3d xz(double x, double z) {
    return {x, 0, z};
}

NURBSCurve line(Vec3d from, Vec3d to) {
    return NURBSCurve::line(from, to, storeTolerance);
}

std::vector<NURBSCurve> polygon(const std::vector<Vec3d>& corners) {
    return solidtest::polygon(corners, storeTolerance);
}

// x ∈ [x0, x1], z ∈ [z0, z1], counter-clockwise seen from −y from the corner (x0, z0).
std::vector<NURBSCurve> rectangle(double x0, double x1, double z0, double z1) {
    return polygon({xz(x0, z0), xz(x1, z0), xz(x1, z1), xz(x0, z1)});
}

// The loop run the other way: curves in reverse order, each reversed.
std::vector<NURBSCurve> reversedLoop(const std::vector<NURBSCurve>& loop) {
    std::vector<NURBSCurve> reversed;
    for (auto it = loop.rbegin(); it != loop.rend(); ++it) reversed.push_back(it->reversed());
    return reversed;
}

// The circle in the xz plane starting at angle `from` (measured from +x towards +z), counter-clockwise
// seen from −y through `sweep` radians.
NURBSCurve xzArc(Vec3d center, double radius, double from, double sweep) {
    return NURBSCurve::arc(center, radius, Angle::rad(from), Angle::rad(from + sweep), Plane{minusY, center},
                           storeTolerance);
}

struct Profile {
    std::vector<NURBSCurve> boundary;
    std::vector<std::vector<NURBSCurve>> holes;
};

std::vector<TrimmedFace> faces(const Profile& profile, Angle angle, const Axis& axis = zAxis,
                               double tolerance = storeTolerance) {
    return generateRevolveTrimmedFaces(profile.boundary, profile.holes, Plane{minusY, {0, 0, 0}}, axis, angle,
                                       std::nullopt, std::nullopt, tolerance);
}

std::vector<SeamHint> seamHintsOf(const TrimmedFace& face) {
    return face.outerLoopSeamHints.value_or(std::vector<SeamHint>{});
}

// ---- Face generation -----------------------------------------------------------------------------------

// The rectangle A-B-C-D with side D-A on the axis, a quarter turn: D-A sweeps nothing; the sides of
// A-B and C-D leave out the circle of their end on the axis; then the two caps.
TEST(RevolvedFaces, SideOnTheAxisQuarterTurnGivesThreeSidesAndTwoCaps) {
    const Profile profile{rectangle(0, 1, 0, 1), {}};
    const std::vector<TrimmedFace> list = faces(profile, Angle::deg(90));
    ASSERT_EQ(list.size(), 5u);
    using enum SeamHint;
    EXPECT_EQ(seamHintsOf(list[0]), (std::vector<SeamHint>{start, none, end}));
    EXPECT_EQ(seamHintsOf(list[1]), (std::vector<SeamHint>{start, none, end, none}));
    EXPECT_EQ(seamHintsOf(list[2]), (std::vector<SeamHint>{start, end, none}));

    // B-C: its profile, the circle of C from the profile plane to the turned one, C-B turned, and the
    // circle of B back.
    const std::vector<NURBSCurve>& loop = list[1].outerLoop;
    EXPECT_EQ(loop[0], profile.boundary[1]);
    expectNear(loop[1].startPoint(), xz(1, 1), roundoff);
    expectNear(loop[1].endPoint(), {0, 1, 1}, roundoff);
    expectNear(loop[2].startPoint(), {0, 1, 1}, roundoff);
    expectNear(loop[2].endPoint(), {0, 1, 0}, roundoff);
    expectNear(loop[3].startPoint(), {0, 1, 0}, roundoff);
    expectNear(loop[3].endPoint(), xz(1, 0), roundoff);
    for (std::size_t i = 0; i < 3; ++i) {
        const TrimmedFace& side = list[i];
        SCOPED_TRACE(i);
        const auto* type = std::get_if<SurfaceType::Revolution>(&side.surfaceType.value());
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->profile, profile.boundary[i]);
        EXPECT_EQ(type->seamHint, none);
        EXPECT_FALSE(side.surfaceHint.has_value());
        EXPECT_TRUE(side.holes.empty());
        ASSERT_TRUE(side.outerLoopPcurves.has_value());
        EXPECT_EQ(side.outerLoopPcurves->size(), side.outerLoop.size());
    }
    // B-C's pcurves run around its parameter rectangle: up the profile at u = 0, along the circle of C,
    // down the turned profile at u = 1 and back along the circle of B.
    const ClosedRange u = list[1].surface.parameterRangeU();
    const ClosedRange v = list[1].surface.parameterRangeV();
    const std::vector<Vec2d> corners{{u.lower, v.lower}, {u.lower, v.upper}, {u.upper, v.upper}, {u.upper, v.lower}};
    for (std::size_t i = 0; i < 4; ++i) {
        const NURBSCurve2D& pcurve = (*list[1].outerLoopPcurves)[i];
        EXPECT_EQ(pcurve.point(pcurve.parameterRange().lower), corners[i]);
        EXPECT_EQ(pcurve.point(pcurve.parameterRange().upper), corners[(i + 1) % 4]);
    }

    // The start cap runs the profile backwards in the profile plane, the end cap the turned profile
    // forwards in the turned plane (y z), both over the same ranges with the cap margin.
    const TrimmedFace& startCap = list[3];
    const TrimmedFace& endCap = list[4];
    EXPECT_EQ(startCap.outerLoop, reversedLoop(profile.boundary));
    ASSERT_EQ(endCap.outerLoop.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        expectNear(endCap.outerLoop[i].startPoint(),
                   rotatePoint(profile.boundary[i].startPoint(), zAxis, Angle::deg(90)), roundoff);
    const auto* startFrame = std::get_if<SurfaceType::Planar>(&startCap.surfaceType.value());
    const auto* endFrame = std::get_if<SurfaceType::Planar>(&endCap.surfaceType.value());
    ASSERT_NE(startFrame, nullptr);
    ASSERT_NE(endFrame, nullptr);
    // A cap's patch reaches twice the coincidence distance past its curves: beyond it, so that a line
    // reaching over the patch and the cap's edge are two places.
    const double margin = 2 * coincidenceDistance(storeTolerance);
    EXPECT_EQ(startFrame->uRange, (ClosedRange{0 - margin, 1 + margin}));
    EXPECT_EQ(startFrame->vRange, endFrame->vRange);
    expectNear(cross(endFrame->uAxis, endFrame->vAxis), {1, 0, 0}, roundoff);
    EXPECT_FALSE(startCap.outerLoopSeamHints.has_value());
    EXPECT_TRUE(startCap.surfaceHint.has_value());
}

// A positive quarter turn about +z carries the xz profile towards +y, away from the plane normal −y:
// the sides and the start cap (normal −y) point out of the solid, the end cap's normal (+x) points in.
// Turning the other way, or about −z, flips every flag together.
TEST(RevolvedFaces, FlagsEveryFaceFromTheOneSweepSense) {
    const Profile ring{rectangle(1, 4, 0, 3), {reversedLoop(rectangle(2, 3, 1, 2))}};
    struct Case {
        const char* name;
        Axis axis;
        double degrees;
        bool sidesOutward;
    };
    const Case cases[] = {
        {"PlusZPositive", zAxis, 90, true},
        {"PlusZNegative", zAxis, -90, false},
        {"MinusZPositive", {{0, 0, 0}, {0, 0, -1}}, 90, false},
        {"MinusZNegative", {{0, 0, 0}, {0, 0, -3}}, -90, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TrimmedFace> list = faces(ring, Angle::deg(c.degrees), c.axis);
        ASSERT_EQ(list.size(), 10u);
        for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(list[i].normalOutward, c.sidesOutward) << i;
        EXPECT_EQ(list[8].normalOutward, c.sidesOutward);
        EXPECT_EQ(list[9].normalOutward, !c.sidesOutward);
    }
}

TEST(RevolvedFaces, FullTurnHasTwoCurveSeamLoopsAndNoCaps) {
    const Profile profile{rectangle(0, 1, 0, 1), {}};
    const std::vector<CurveElementType> hints{
        CurveElementType::Line{xz(0, 0), xz(1, 0)}, CurveElementType::Line{xz(1, 0), xz(1, 1)},
        CurveElementType::Line{xz(1, 1), xz(0, 1)}, CurveElementType::Line{xz(0, 1), xz(0, 0)}};
    for (const double degrees : {360.0, -360.0}) {
        SCOPED_TRACE(degrees);
        const Angle angle = Angle::deg(degrees);
        const std::vector<TrimmedFace> list =
            generateRevolveTrimmedFaces(profile.boundary, {}, Plane{minusY, {0, 0, 0}}, zAxis, angle, hints,
                                        std::nullopt, storeTolerance);
        ASSERT_EQ(list.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(list[i].outerLoop.size(), 2u);
            EXPECT_EQ(list[i].outerLoop[0], profile.boundary[i]);
            expectNear(list[i].outerLoop[1].startPoint(), profile.boundary[i].endPoint(), roundoff);
            EXPECT_EQ(seamHintsOf(list[i]), (std::vector<SeamHint>{SeamHint::start, SeamHint::end}));
            EXPECT_EQ(list[i].surfaceHint,
                      (SurfaceGeometry::Revolved{hints[i], zAxis, angle, SeamHint::start}));
        }
    }
}

// A turn is whole when the gap its ends would leave at the profile's largest radius (here 1) is
// below the modelling tolerance (1e-4 for a part of this size), whichever way it turns and on either
// side of 2π: then it turns by exactly 2π and has no caps. A wider gap keeps both caps.
TEST(RevolvedFaces, WholeTurnIsJudgedByTheGapItLeaves) {
    const Profile profile{rectangle(0, 1, 0, 1), {}};
    const double tolerance = 1e-6;
    for (const double turn : {2 * pi + 0.5e-4, -2 * pi - 0.5e-4, 2 * pi - 0.9e-4, -(2 * pi - 1e-9)}) {
        SCOPED_TRACE(turn);
        const std::vector<TrimmedFace> list = faces(profile, Angle::rad(turn), zAxis, tolerance);
        ASSERT_EQ(list.size(), 3u);
        const auto* revolved = std::get_if<SurfaceType::Revolution>(&list[0].surfaceType.value());
        ASSERT_NE(revolved, nullptr);
        EXPECT_EQ(revolved->angle.radians(), std::copysign(2 * pi, turn));
        expectNear(list[0].outerLoop[1].startPoint(), list[0].outerLoop[0].endPoint(), 1e-15);
    }
    EXPECT_EQ(faces(profile, Angle::rad(2 * pi - 2e-4), zAxis, tolerance).size(), 5u);
}

// One closed curve off the axis: the surface closes in v too, so the circles its joint traces are
// seams at the ends of the v range.
TEST(RevolvedFaces, ClosedProfileCurveGetsSeamHintsOnItsCircles) {
    const Profile profile{{xzArc(xz(3, 0), 1, 0, 2 * pi)}, {}};
    const std::vector<TrimmedFace> list = faces(profile, Angle::deg(90));
    ASSERT_EQ(list.size(), 3u);
    using enum SeamHint;
    EXPECT_EQ(seamHintsOf(list[0]), (std::vector<SeamHint>{start, vEnd, end, vStart}));
    EXPECT_EQ(list[1].outerLoop.size(), 1u);
    EXPECT_EQ(list[2].outerLoop.size(), 1u);
}

// An end point within 1000 tolerances of the axis is moved onto it, for the side faces and the caps
// alike: no circle is traced for it, the surface row it starts collapses onto the axis, the caps end
// exactly where the sides do, and the surface type describes the surface as built.
TEST(RevolvedFaces, EndsNearTheAxisAreSnappedForSidesAndCapsAlike) {
    const double near = 500 * storeTolerance;
    const Profile triangle{polygon({xz(near, 0), xz(1, 0), xz(1, 1)}), {}};
    const std::vector<TrimmedFace> list = faces(triangle, Angle::deg(90));
    ASSERT_EQ(list.size(), 5u);
    const TrimmedFace& bottom = list[0];
    EXPECT_EQ(bottom.outerLoop.size(), 3u);
    EXPECT_EQ(bottom.outerLoop[0].startPoint(), xz(0, 0));
    for (const Vec3d& p : bottom.surface.controlPoints()[0]) EXPECT_EQ(p, xz(0, 0));
    EXPECT_EQ(std::get<SurfaceType::Revolution>(bottom.surfaceType.value()).profile, bottom.outerLoop[0]);
    EXPECT_EQ(list[2].outerLoop.size(), 3u);
    EXPECT_EQ(list[3].outerLoop[0].startPoint(), xz(0, 0));  // the start cap's slope, reversed
    EXPECT_EQ(list[4].outerLoop[0].startPoint(), xz(0, 0));  // the end cap's turned bottom
    EXPECT_EQ(list[4].outerLoop[2].endPoint(), xz(0, 0));

    // Beyond the snapping distance nothing moves.
    const Profile far{polygon({xz(2000 * storeTolerance, 0), xz(1, 0), xz(1, 1)}), {}};
    EXPECT_EQ(faces(far, Angle::deg(90))[0].outerLoop.size(), 4u);
}

// Without curve hints the side faces have no surface hint and no face has curve hints; the caps
// always carry their plane.
TEST(RevolvedFaces, WithoutHintsOnlyTheCapsCarryTheirPlanes) {
    const Profile ring{rectangle(1, 4, 0, 3), {reversedLoop(rectangle(2, 3, 1, 2))}};
    const std::vector<TrimmedFace> list = faces(ring, Angle::deg(120));
    ASSERT_EQ(list.size(), 10u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].surfaceHint.has_value(), i >= 8);
        EXPECT_FALSE(list[i].outerLoopHints.has_value());
        EXPECT_FALSE(list[i].holeHints.has_value());
    }
    const auto* plane = std::get_if<SurfaceGeometry::Plane>(&list[8].surfaceHint->value());
    ASSERT_NE(plane, nullptr);
    const double margin = 2 * coincidenceDistance(storeTolerance);
    EXPECT_EQ(plane->uRange, (ClosedRange{1 - margin, 4 + margin}));
}

// The start cap carries the hints in its loop order (a line from A to B followed by an arc becomes the
// arc, unchanged, followed by the line from B to A); the end cap carries them turned with its curves,
// so each names its curve's ends.
TEST(RevolvedFaces, CapsCarryTheHintsOfTheirOwnCurves) {
    const CurveElementType::Arc arc = hinttest::arc(xz(1, 0), 1, 0, 180, minusY);
    const CurveElementType::Line diameter{xz(0, 0), xz(2, 0)};
    const Profile halfDisc{{line(diameter.start, diameter.end), hinttest::arcCurve(arc)}, {}};
    const Axis axis{{-1, 0, 0}, {0, 0, 1}};
    const Angle angle = Angle::deg(-70);
    const std::vector<TrimmedFace> list = generateRevolveTrimmedFaces(
        halfDisc.boundary, {}, Plane{minusY, {0, 0, 0}}, axis, angle,
        std::vector<CurveElementType>{diameter, arc}, std::nullopt, storeTolerance);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].surfaceHint, (SurfaceGeometry::Revolved{diameter, axis, angle, SeamHint::none}));
    EXPECT_EQ(list[1].surfaceHint, (SurfaceGeometry::Revolved{arc, axis, angle, SeamHint::none}));

    const TrimmedFace& startCap = list[2];
    ASSERT_TRUE(startCap.outerLoopHints.has_value());
    EXPECT_EQ(*startCap.outerLoopHints, (std::vector<std::optional<CurveElementType>>{
                                            arc, CurveElementType::Line{diameter.end, diameter.start}}));
    EXPECT_FALSE(startCap.holeHints.has_value());

    const TrimmedFace& endCap = list[3];
    ASSERT_TRUE(endCap.outerLoopHints.has_value());
    ASSERT_EQ(endCap.outerLoopHints->size(), 2u);
    const CurveElementType::Line* turnedLine = (*endCap.outerLoopHints)[0]->line();
    const CurveElementType::Arc* turnedArc = (*endCap.outerLoopHints)[1]->arc();
    ASSERT_NE(turnedLine, nullptr);
    ASSERT_NE(turnedArc, nullptr);
    expectNear(turnedLine->start, endCap.outerLoop[0].startPoint(), roundoff);
    expectNear(turnedLine->end, endCap.outerLoop[0].endPoint(), roundoff);
    expectNear(hinttest::arcPoint(*turnedArc, turnedArc->startAngle.radians()),
               endCap.outerLoop[1].startPoint(), roundoff);
    expectNear(hinttest::arcPoint(*turnedArc, turnedArc->endAngle.radians()), endCap.outerLoop[1].endPoint(),
               roundoff);
    expectNear(hinttest::arcPoint(*turnedArc, turnedArc->startAngle.radians() + turnedArc->sweep() / 2),
               endCap.outerLoop[1].point(0.5), 1e-9);
    EXPECT_EQ(turnedArc->sweep(), arc.sweep());
    EXPECT_EQ(turnedArc->radius, arc.radius);
}

// Hint lists are used where they hold an entry: a hole whose hint list is missing gets absent hints
// in the caps, and a hole without curves leaves the caps with its hints, keeping the lists parallel.
TEST(RevolvedFaces, HoleHintListsStayParallelToTheCapHoles) {
    const std::vector<NURBSCurve> hole = reversedLoop(rectangle(2, 3, 1, 2));
    std::vector<CurveElementType> holeHints;
    for (const NURBSCurve& c : hole)
        holeHints.push_back(CurveElementType::Line{c.startPoint(), c.endPoint()});
    const std::vector<TrimmedFace> list = generateRevolveTrimmedFaces(
        rectangle(1, 4, 0, 3), {{}, hole, hole}, Plane{minusY, {0, 0, 0}}, zAxis, Angle::deg(90),
        std::nullopt, std::vector<std::vector<CurveElementType>>{{}, holeHints}, storeTolerance);
    ASSERT_EQ(list.size(), 14u);
    const TrimmedFace& startCap = list[12];
    EXPECT_FALSE(startCap.outerLoopHints.has_value());
    ASSERT_EQ(startCap.holes.size(), 2u);
    ASSERT_TRUE(startCap.holeHints.has_value());
    ASSERT_EQ(startCap.holeHints->size(), 2u);
    EXPECT_EQ((*startCap.holeHints)[0][0],
              (CurveElementType::Line{holeHints[3].line()->end, holeHints[3].line()->start}));
    EXPECT_EQ((*startCap.holeHints)[1], (std::vector<std::optional<CurveElementType>>(4)));
    EXPECT_EQ(list[4].surfaceHint,
              (SurfaceGeometry::Revolved{holeHints[0], zAxis, Angle::deg(90), SeamHint::none}));
    EXPECT_FALSE(list[8].surfaceHint.has_value());
}

TEST(RevolvedFaces, AngleBelowTheToleranceOrNotFiniteFailsInTheSurfaceMaker) {
    const Profile profile{rectangle(1, 2, 0, 1), {}};
    for (const double radians : {0.0, 0.5e-9, -0.5e-9, nan, inf, -inf, 1e300}) {
        SCOPED_TRACE(radians);
        EXPECT_EQ(thrownCase<NURBSSurfaceError>([&] { faces(profile, Angle::rad(radians)); }),
                  NURBSSurfaceError::Case{NURBSSurfaceError::RevolutionInvalidAngle{}});
    }
}

// ---- Whole solids --------------------------------------------------------------------------------------

// A profile in the xz plane with what its solids must have: the moment ∫ x dA of its region about the
// z axis (volume = |turn| × moment) and the counts of a partial and of a full turn.
struct SolidCase {
    const char* name;
    Profile profile;
    double moment;
    solidtest::TopologyCounts partial;
    solidtest::TopologyCounts full;
};

std::vector<SolidCase> solidCases() {
    const double sqrtHalf = std::sqrt(0.5);
    return {
        // x ∈ [1, 2], z ∈ [0, 1]: moment 1.5 (a quarter turn gives 3π/4, a full one 3π).
        {"Rectangle", {rectangle(1, 2, 0, 1), {}}, 1.5, {6, 12, 8}, {4, 4, 4}},
        // x ∈ [1, 4], z ∈ [0, 3] less x ∈ [2, 3], z ∈ [1, 2]: 22.5 − 2.5 (a quarter turn gives 10π).
        {"SquareRing",
         {rectangle(1, 4, 0, 3), {reversedLoop(rectangle(2, 3, 1, 2))}},
         20,
         {10, 24, 16},
         {8, 8, 8}},
        // One side on the axis: no face for it; a full turn is a cylinder of three faces.
        {"SideOnAxis", {rectangle(0, 1, 0, 1), {}}, 0.5, {5, 9, 6}, {3, 3, 4}},
        // Half a unit disc against the axis: a wedge of a ball, or the ball.
        {"HalfDisc",
         {{xzArc(xz(0, 0), 1, -pi / 2, pi), line(xz(0, 1), xz(0, -1))}, {}},
         2.0 / 3,
         {3, 3, 2},
         {1, 1, 2}},
        // A disc of radius 1 about (3, 0, 0), one closed curve: a bent cylinder, or the torus.
        {"Disc", {{xzArc(xz(3, 0), 1, 0, 2 * pi)}, {}}, 3 * pi, {3, 3, 2}, {1, 1, 1}},
        // A square standing on a corner, its sides slanted lines, with a round hole.
        {"DiamondWithRoundHole",
         {polygon({xz(2, -1), xz(3, 0), xz(2, 1), xz(1, 0)}), {{xzArc(xz(2, 0), sqrtHalf / 2, 0, -2 * pi)}}},
         2 * 2 - pi * 0.125 * 2,
         {7, 15, 10},
         {5, 5, 5}},
    };
}

// Where the profile plane and axis go: as built, or carried by one rigid motion (which moves the
// solid, so its volume and counts stay).
struct Placement {
    const char* name;
    Vec3d normalSign;  // the profile plane's normal is ±y; loops are run backwards for +y
    Axis tilt;         // the rigid turn applied to everything, with `shift` added
    double tiltDegrees;
    Vec3d shift;
};

NURBSCurve placed(const NURBSCurve& curve, const Placement& placement) {
    return rotateCurve(curve, placement.tilt, Angle::deg(placement.tiltDegrees)).translated(placement.shift);
}

std::vector<NURBSCurve> placedLoop(const std::vector<NURBSCurve>& loop, const Placement& placement) {
    std::vector<NURBSCurve> result;
    for (const NURBSCurve& c : placement.normalSign.y > 0 ? reversedLoop(loop) : loop)
        result.push_back(placed(c, placement));
    return result;
}

// The shape made, or a failure naming the error, so that the loop's trace tells the case.
template <class Make>
std::optional<ShapeID> built(const Make& make) {
    try {
        return make();
    } catch (const ZintrelError& error) {
        ADD_FAILURE() << error.description();
        return std::nullopt;
    }
}

TEST(Revolution, BuildsClosedOutwardSolidsOfTheExactVolume) {
    const Placement placements[] = {
        {"MinusYNormal", minusY, zAxis, 0, {0, 0, 0}},
        {"PlusYNormal", {0, 1, 0}, zAxis, 0, {0, 0, 0}},
        {"Tilted", minusY, {{0, 0, 0}, {1, 2, 3}}, 37, {0.5, -2, 3}},
    };
    for (const SolidCase& c : solidCases()) {
        for (const Placement& placement : placements) {
            for (const double axisSign : {1.0, -1.0}) {
                for (const double degrees : {90.0, -90.0, 270.0, 360.0, -360.0}) {
                    SCOPED_TRACE(std::string(c.name) + " " + placement.name + " axis " +
                                 (axisSign > 0 ? "+z" : "-z") + " by " + std::to_string(degrees));
                    const Angle tilt = Angle::deg(placement.tiltDegrees);
                    const Axis axis{rotatePoint(zAxis.origin, placement.tilt, tilt) + placement.shift,
                                    rotateVector(Vec3d{0, 0, axisSign}, placement.tilt, tilt)};
                    const Plane plane{rotateVector(placement.normalSign, placement.tilt, tilt),
                                      rotatePoint({0, 0, 0}, placement.tilt, tilt) + placement.shift};
                    std::vector<std::vector<NURBSCurve>> holes;
                    for (const auto& hole : c.profile.holes) holes.push_back(placedLoop(hole, placement));

                    BRepDocument store(storeTolerance);
                    const std::optional<ShapeID> shape = built([&] {
                        return revolve(store, placedLoop(c.profile.boundary, placement), holes, plane, axis,
                                       Angle::deg(degrees));
                    });
                    if (!shape) continue;
                    const bool full = std::abs(degrees) == 360;
                    solidtest::expectClosedValidSolid(store, full ? c.full : c.partial, 1e-7);
                    const double expected = std::abs(degrees) * pi / 180 * c.moment;
                    EXPECT_NEAR(solidtest::signedVolume(store, *shape), expected, 1e-6 * expected);
                }
            }
        }
    }
}

// A corner within (t, 1000 t] of the axis: sides and caps both end on the axis, so the solid closes
// and is the one whose corner lies on the axis.
TEST(Revolution, CornerJustOffTheAxisStillBuilds) {
    for (const double offset : {2 * storeTolerance, 500 * storeTolerance, 1000 * storeTolerance}) {
        SCOPED_TRACE(offset);
        BRepDocument store(storeTolerance);
        const ShapeID shape = revolve(store, polygon({xz(offset, 0), xz(1, 0), xz(1, 1)}), {},
                                      Plane{minusY, {0, 0, 0}}, zAxis, Angle::deg(90));
        solidtest::expectClosedValidSolid(store, {5, 8, 5}, 1e-7);
        // ∫ x dA over the triangle 0 ≤ z ≤ x ≤ 1 is 1/3.
        EXPECT_NEAR(solidtest::signedVolume(store, shape), pi / 6, 1e-6 * pi / 6);
    }
}

// A side within (t, 1000 t] of the axis, at one end or both (as a section drawn on a plane written to
// ten decimals leaves its side on the axis): its ends snap onto the axis, and it sweeps nothing, as
// a side on the axis does; a face for it would be a tube thinner than the snapping distance.
TEST(Revolution, SideJustOffTheAxisSweepsNothing) {
    for (const double offset : {2 * storeTolerance, 500 * storeTolerance, 1000 * storeTolerance}) {
        for (const bool bothEnds : {true, false}) {
            for (const double degrees : {90.0, 360.0}) {
                SCOPED_TRACE(::testing::Message() << offset << (bothEnds ? " at both ends" : " at one end")
                                                  << " by " << degrees << " degrees");
                BRepDocument store(storeTolerance);
                const ShapeID shape =
                    revolve(store, polygon({xz(offset, 0), xz(1, 0), xz(1, 1), xz(bothEnds ? offset : 0, 1)}),
                            {}, Plane{minusY, {0, 0, 0}}, zAxis, Angle::deg(degrees));
                // As the side on the axis: a quarter turn has three sides and two caps, a whole
                // turn a cylinder of three faces.
                solidtest::expectClosedValidSolid(
                    store,
                    degrees == 360 ? solidtest::TopologyCounts{3, 3, 4} : solidtest::TopologyCounts{5, 9, 6},
                    1e-7);
                // The unit square turned about its side: ∫ x dA = 1/2.
                const double expected = degrees * pi / 180 / 2;
                EXPECT_NEAR(solidtest::signedVolume(store, shape), expected, 1e-9 * expected);
            }
        }
    }
}

TEST(Revolution, CompositeProfilesBuildTheSameSolidAsTheirMemberLists) {
    const std::vector<NURBSCurve> boundary = rectangle(1, 4, 0, 3);
    const std::vector<NURBSCurve> hole = reversedLoop(rectangle(2, 3, 1, 2));
    BRepDocument fromLists(storeTolerance);
    BRepDocument fromComposites(storeTolerance);
    const ShapeID a = revolve(fromLists, boundary, {hole}, Plane{minusY, {0, 0, 0}}, zAxis, Angle::deg(135));
    const ShapeID b = revolve(fromComposites, CompositeNURBSCurve(boundary), {CompositeNURBSCurve(hole)},
                              Plane{minusY, {0, 0, 0}}, zAxis, Angle::deg(135));
    EXPECT_EQ(fromComposites.faceCount(), fromLists.faceCount());
    EXPECT_EQ(fromComposites.edgeCount(), fromLists.edgeCount());
    EXPECT_EQ(fromComposites.vertexCount(), fromLists.vertexCount());
    EXPECT_EQ(solidtest::signedVolume(fromComposites, b), solidtest::signedVolume(fromLists, a));
}

// ---- Checks and errors ---------------------------------------------------------------------------------

TEST(RevolveError, DescribesEveryCaseWithItsEnglishText) {
    using R = RevolveError;
    const struct {
        R::Case error;
        const char* text;
    } cases[] = {
        {R::HoleNotClosed{1}, "Hole #1 does not form a closed loop."},
        {R::HoleWrongWinding{12}, "Hole #12 has the wrong winding order (expected CW)."},
        {R::SurfaceCreationFailed{"no patch"}, "Failed to create surface during revolve: no patch"},
        {R::TopologyCreationFailed{"Builder error: noFaces"},
         "Failed to create topology during revolve: Builder error: noFaces"},
        {R::EmptyCurves{}, "No curves provided to revolve."},
        {R::InvalidPlane{}, "The provided plane for revolution is invalid."},
        {R::InvalidAxis{}, "The axis of revolution is invalid or has zero length."},
        {R::BoundaryNotClosed{}, "The boundary curves do not form a closed loop."},
        {R::BoundaryWrongWinding{}, "Boundary curves have the wrong winding order (expected CCW)."},
        {R::CurveShorterThanTolerance{-1, 2, 5e-10, 1e-9},
         "Curve #2 of the boundary is 5e-10 long, shorter than the store tolerance (1e-09): a feature "
         "smaller "
         "than the modelling tolerance."},
        {R::CurveShorterThanTolerance{1, 0, 1.23456e-10, 1e-9},
         "Curve #0 of hole #1 is 1.23e-10 long, shorter than the store tolerance (1e-09): a feature smaller "
         "than the modelling tolerance."},
        {R::LoopAtOnePoint{-1, 4.47213e-9, 1e-8},
         "All of the boundary lies within 4.47e-09 of one point, within the coincidence distance (1e-08): a "
         "feature smaller than the modelling tolerance."},
        {R::LoopAtOnePoint{3, 2e-9, 1e-8},
         "All of hole #3 lies within 2e-09 of one point, within the coincidence distance (1e-08): a feature "
         "smaller than the modelling tolerance."},
        {R::CurveOffPlane{-1, 2, 1.23456e-6, 1e-8},
         "Curve #2 of the boundary lies 1.23e-06 off the profile plane, beyond the coincidence distance "
         "(1e-08): "
         "a profile must lie in its plane."},
        {R::CurveOffPlane{0, 1, 0.1, 1e-8},
         "Curve #1 of hole #0 lies 0.1 off the profile plane, beyond the coincidence distance (1e-08): a "
         "profile "
         "must lie in its plane."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(R(c.error).description(), c.text);
        EXPECT_STREQ(R(c.error).what(), c.text);
    }
    EXPECT_EQ(R(R::HoleNotClosed{1}), R(R::HoleNotClosed{1}));
    EXPECT_NE(R(R::HoleNotClosed{1}), R(R::HoleWrongWinding{1}));
    EXPECT_NE(R(R::TopologyCreationFailed{"a"}), R(R::TopologyCreationFailed{"b"}));
}

// A profile with its plane and axis that the revolve checks refuse, the error they must give and the
// store tolerance to revolve at.
struct RefusedProfile {
    const char* name;
    std::vector<NURBSCurve> boundary;
    std::vector<std::vector<NURBSCurve>> holes;
    Plane plane;
    Axis axis;
    RevolveError::Case error;
    double tolerance = storeTolerance;
};

// Each case fails with its error and leaves the store empty.
void expectRefused(const std::vector<RefusedProfile>& cases) {
    for (const RefusedProfile& c : cases) {
        SCOPED_TRACE(c.name);
        BRepDocument store(c.tolerance);
        EXPECT_EQ(thrownCase<RevolveError>(
                      [&] { revolve(store, c.boundary, c.holes, c.plane, c.axis, Angle::deg(90)); }),
                  c.error);
        EXPECT_EQ(store.vertexCount() + store.faceCount() + store.shapeCount(), 0);
    }
}

// Each check in the order a user meets them, the first failure winning.
TEST(Revolve, ChecksTheProfileInOrder) {
    using R = RevolveError;
    const Plane plane{minusY, {0, 0, 0}};
    const std::vector<NURBSCurve> square = rectangle(1, 2, 0, 1);
    const std::vector<NURBSCurve> clockwise = reversedLoop(square);
    std::vector<NURBSCurve> open = square;
    open.pop_back();
    const std::vector<NURBSCurve> hole = reversedLoop(rectangle(1.25, 1.75, 0.25, 0.75));
    std::vector<NURBSCurve> openHole = hole;
    openHole.pop_back();
    std::vector<NURBSCurve> gappy = square;
    gappy.back() = line(xz(1, 1), xz(1, 1e-6));
    const Axis noAxis{{0, 0, 0}, {0, 0, 0}};
    const Axis shortAxis{{0, 0, 0}, {0, 0, 0.002}};

    expectRefused({
        {"EmptyBeforePlane", {}, {}, Plane{{0, 0, 0}, {0, 0, 0}}, zAxis, R::EmptyCurves{}},
        {"PlaneBeforeAxis", square, {}, Plane{{0, 0, 1e-9}, {0, 0, 0}}, noAxis, R::InvalidPlane{}},
        {"AxisBeforeClosure", open, {}, plane, noAxis, R::InvalidAxis{}},
        {"AxisAtTheStoreTolerance", square, {}, plane, {{0, 0, 0}, {0, 0, 0.0005}}, R::InvalidAxis{}, 1e-3},
        {"ClosureAt1e-9WhateverTheStore", gappy, {}, plane, shortAxis, R::BoundaryNotClosed{}, 1e-3},
        {"OpenBeforeClockwise", reversedLoop(open), {}, plane, zAxis, R::BoundaryNotClosed{}},
        {"HoleClosureBeforeBoundaryWinding", clockwise, {openHole}, plane, zAxis, R::HoleNotClosed{0}},
        {"SecondHoleOpen", square, {hole, openHole}, plane, zAxis, R::HoleNotClosed{1}},
        {"EmptyHole", square, {hole, {}}, plane, zAxis, R::HoleNotClosed{1}},
        {"OffThePlaneBeforeWinding",
         clockwise,
         {hole},
         Plane{minusY, {0, 1e-3, 0}},
         zAxis,
         R::CurveOffPlane{-1, 0, 1e-3, 1e-8}},
        {"ClockwiseBoundary", clockwise, {hole}, plane, zAxis, R::BoundaryWrongWinding{}},
        {"WoundAboutTheOtherNormal",
         square,
         {},
         Plane{{0, 1, 0}, {0, 0, 0}},
         zAxis,
         R::BoundaryWrongWinding{}},
        {"CounterClockwiseHole", square, {hole, reversedLoop(hole)}, plane, zAxis, R::HoleWrongWinding{1}},
        {"HoleOfNoArea",
         square,
         {{line(xz(1.2, 0.5), xz(1.8, 0.5)), line(xz(1.8, 0.5), xz(1.2, 0.5))}},
         plane,
         zAxis,
         R::HoleWrongWinding{0}},
    });

    // The store tolerance of 1e-3 still accepts an axis of length 0.002.
    BRepDocument coarse(1e-3);
    EXPECT_NO_THROW(revolve(coarse, square, {}, plane, shortAxis, Angle::deg(90)));
}

// Surface errors of the face generation pass through as they are; builder errors become
// topologyCreationFailed quoting the builder's case. A corner open by 5e-10 closes for the profile
// check (1e-9 whatever the store) but not for the builder at a store tolerance of 1e-12: the start
// cap, the face after the four sides, is refused.
TEST(Revolve, PassesSurfaceErrorsAndWrapsBuilderErrors) {
    const Plane plane{minusY, {0, 0, 0}};
    BRepDocument store(storeTolerance);
    EXPECT_EQ(thrownCase<NURBSSurfaceError>(
                  [&] { revolve(store, rectangle(1, 2, 0, 1), {}, plane, zAxis, Angle::rad(0)); }),
              NURBSSurfaceError::Case{NURBSSurfaceError::RevolutionInvalidAngle{}});
    EXPECT_EQ(store.vertexCount(), 0);

    std::vector<NURBSCurve> ajar = rectangle(1, 2, 0, 1);
    ajar.back() = line(xz(1, 1), xz(1, 5e-10));
    BRepDocument fine(1e-12);
    try {
        revolve(fine, ajar, {}, plane, zAxis, Angle::deg(90));
        ADD_FAILURE() << "a profile open by 5e-10 built at a store tolerance of 1e-12";
    } catch (const RevolveError& error) {
        const std::string reason = "Builder error: loopNotClosed(faceIndex: 4, loopIndex: 0, gap: 5e-10)";
        EXPECT_EQ(error, RevolveError(RevolveError::TopologyCreationFailed{reason}));
        EXPECT_EQ(error.description(), "Failed to create topology during revolve: " + reason);
    }
    EXPECT_EQ(fine.vertexCount(), 0);
}

// Coordinates, angles and gaps that are not numbers end in the checks' or the surface maker's errors,
// never in undefined conversions (the sanitizer run would report one).
TEST(Revolve, RefusesValuesThatAreNotFinite) {
    using R = RevolveError;
    const Plane plane{minusY, {0, 0, 0}};
    const std::vector<NURBSCurve> square = rectangle(1, 2, 0, 1);
    std::vector<NURBSCurve> nanCorner = square;
    nanCorner[1] = line(xz(2, 0), xz(nan, 1));
    std::vector<NURBSCurve> bulging = square;
    bulging[1] =
        NURBSCurve(2, {xz(2, 0), xz(inf, 0.5), xz(2, 1)}, {1, 1, 1}, {0, 0, 0, 1, 1, 1}, storeTolerance);
    std::vector<NURBSCurve> nanBulge = square;
    nanBulge[1] =
        NURBSCurve(2, {xz(2, 0), xz(nan, 0.5), xz(2, 1)}, {1, 1, 1}, {0, 0, 0, 1, 1, 1}, storeTolerance);
    const std::vector<NURBSCurve> nanHole = polygon({xz(1.2, 0.2), xz(1.2, nan), xz(1.8, 0.8), xz(1.8, 0.2)});
    std::vector<NURBSCurve> nanBulgingHole = reversedLoop(rectangle(1.2, 1.8, 0.2, 0.8));
    nanBulgingHole[0] =
        NURBSCurve(2, {nanBulgingHole[0].startPoint(), xz(nan, 0.5), nanBulgingHole[0].endPoint()}, {1, 1, 1},
                   {0, 0, 0, 1, 1, 1}, storeTolerance);

    expectRefused({
        {"NaNNormal", square, {}, Plane{{nan, -1, 0}, {0, 0, 0}}, zAxis, R::InvalidPlane{}},
        {"InfiniteNormal", square, {}, Plane{{0, -inf, 0}, {0, 0, 0}}, zAxis, R::InvalidPlane{}},
        {"InfinitePlanePoint", square, {}, Plane{minusY, {0, inf, 0}}, zAxis, R::InvalidPlane{}},
        {"NaNDirection", square, {}, plane, {{0, 0, 0}, {0, 0, nan}}, R::InvalidAxis{}},
        {"InfiniteDirection", square, {}, plane, {{0, 0, 0}, {0, 0, inf}}, R::InvalidAxis{}},
        {"NaNOrigin", square, {}, plane, {{nan, 0, 0}, {0, 0, 1}}, R::InvalidAxis{}},
        {"NaNCorner", nanCorner, {}, plane, zAxis, R::BoundaryNotClosed{}},
        {"NaNHoleCorner", square, {nanHole}, plane, zAxis, R::HoleNotClosed{0}},
        {"InfiniteControlPoint", bulging, {}, plane, zAxis, R::BoundaryWrongWinding{}},
        {"NaNControlPoint", nanBulge, {}, plane, zAxis, R::BoundaryWrongWinding{}},
        {"NaNHoleControlPoint", square, {nanBulgingHole}, plane, zAxis, R::HoleWrongWinding{0}},
        {"NaNStoreTolerance", square, {}, plane, zAxis, R::InvalidAxis{}, nan},
    });
    for (const double radians : {nan, inf, -inf}) {
        SCOPED_TRACE(radians);
        BRepDocument store(storeTolerance);
        EXPECT_EQ(thrownCase<NURBSSurfaceError>(
                      [&] { revolve(store, square, {}, plane, zAxis, Angle::rad(radians)); }),
                  NURBSSurfaceError::Case{NURBSSurfaceError::RevolutionInvalidAngle{}});
    }
}

// A turn past a full revolution, or a profile reaching to both sides of the axis, would sweep the
// profile through the body it makes: the revolve is refused and the store stays empty. Points within
// the snapping distance of the axis count as on it, and exact full turns build.
TEST(Revolve, RefusesBodiesThatWouldSweepThroughThemselves) {
    using R = RevolveError;
    const Plane plane{minusY, {0, 0, 0}};
    const R::Case pastFullTurn = R::SurfaceCreationFailed{"the angle exceeds a full turn"};
    const R::Case crossing = R::SurfaceCreationFailed{"the profile crosses the axis of revolution"};
    struct Case {
        const char* name;
        std::vector<NURBSCurve> boundary;
        double radians;
        std::optional<R::Case> error;
    };
    const Case cases[] = {
        {"ThreeHalfTurns", rectangle(1, 2, 0, 1), 3 * pi, pastFullTurn},
        // Past a whole turn by an overlap of 2e-3 at the rim; by 2e-6 it is a whole turn.
        {"PastAFullTurnBackwards", rectangle(1, 2, 0, 1), -(2 * pi + 1e-3), pastFullTurn},
        {"JustPastAFullTurnBackwards", rectangle(1, 2, 0, 1), -(2 * pi + 1e-6), std::nullopt},
        {"HugeFiniteAngle", rectangle(1, 2, 0, 1), -1e300, pastFullTurn},
        {"ExactFullTurn", rectangle(1, 2, 0, 1), 2 * pi, std::nullopt},
        {"AcrossTheAxis", rectangle(-1, 1, 0, 1), pi / 2, crossing},
        {"AcrossTheAxisFullTurn", rectangle(-0.5, 2, 0, 1), 2 * pi, crossing},
        {"WithinTheSnapDistanceOfTheAxis", rectangle(-1e-7, 1, 0, 1), pi / 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRepDocument store(storeTolerance);
        const auto make = [&] { revolve(store, c.boundary, {}, plane, zAxis, Angle::rad(c.radians)); };
        if (!c.error) {
            EXPECT_NO_THROW(make());
            continue;
        }
        EXPECT_EQ(thrownCase<RevolveError>(make), *c.error);
        EXPECT_EQ(store.vertexCount() + store.faceCount() + store.shapeCount(), 0);
    }
}

// A feature of the profile smaller than the modelling tolerance is refused by name, as the extrusion
// refuses it, and the store keeps what it held (a body on the same scale): a loop whose curves are
// each longer than the store tolerance but which lies within the coincidence distance (ten store
// tolerances) of one point, which the booleans would take for a point (whether the loop stands on
// the axis, where its turn is a ball the size of a point, or off it, a ring as thin), and a curve
// shorter than the store tolerance, which came back as a builder error about an edge of a cap.
// At scales 1e-3 to 1e3 of the profile and of where the loop lies; the loop keeps its size.
TEST(Revolve, RefusesByNameAFeatureSmallerThanTheModellingTolerance) {
    using R = RevolveError;
    const Plane plane{minusY, {0, 0, 0}};
    const double distance = 10 * storeTolerance;
    // A circle of radius r has its control points round the square about it: the farthest from its
    // start lies between the point across (2 r) and the corners across (√5 r).
    const double r = 2e-9;
    const double side = 3e-9;
    const double shortSide = 5e-10;
    const std::string smaller = ": a feature smaller than the modelling tolerance.";
    struct Case {
        std::string name;
        Profile profile;
        R::Case expected;    // the payload's numbers are bounds below
        double least, most;  // of the reach or the curve's length
        std::string head;
    };
    for (const double s : {1e-3, 1.0, 1e3}) {
        // Coordinates near 2 s round by about 2 s × 2.2e-16, which the reach's bounds allow.
        const double slack = 1e-14 * std::max(1.0, s);
        const std::vector<NURBSCurve> square = rectangle(s, 2 * s, 0, s);
        const Case cases[] = {
            {"CircleAtTheOrigin",
             {{xzArc(xz(0, 0), r, 0, 2 * pi)}, {}},
             R::LoopAtOnePoint{-1, 0, distance},
             2 * r - slack,
             std::sqrt(5.0) * r + slack,
             "All of the boundary lies within "},
            {"CircleOnTheAxis",
             {{xzArc(xz(0, 2 * s), r, 0, 2 * pi)}, {}},
             R::LoopAtOnePoint{-1, 0, distance},
             2 * r - slack,
             std::sqrt(5.0) * r + slack,
             "All of the boundary lies within "},
            {"CircleOffTheAxis",
             {{xzArc(xz(1.5 * s, 0.5 * s), r, 0, 2 * pi)}, {}},
             R::LoopAtOnePoint{-1, 0, distance},
             2 * r - slack,
             std::sqrt(5.0) * r + slack,
             "All of the boundary lies within "},
            // Straight sides: the corner across, exactly but for the rounding.
            {"SquareOffTheAxis",
             {rectangle(1.5 * s, 1.5 * s + side, 0.5 * s, 0.5 * s + side), {}},
             R::LoopAtOnePoint{-1, 0, distance},
             std::sqrt(2.0) * side - slack,
             std::sqrt(2.0) * side + slack,
             "All of the boundary lies within "},
            {"HoleOffTheAxis",
             {square, {{xzArc(xz(1.5 * s, 0.5 * s), r, 0, -2 * pi)}}},
             R::LoopAtOnePoint{0, 0, distance},
             2 * r - slack,
             std::sqrt(5.0) * r + slack,
             "All of hole #0 lies within "},
            {"SecondHoleOffTheAxis",
             {square,
              {reversedLoop(rectangle(1.2 * s, 1.4 * s, 0.2 * s, 0.4 * s)),
               reversedLoop(rectangle(1.5 * s, 1.5 * s + side, 0.5 * s, 0.5 * s + side))}},
             R::LoopAtOnePoint{1, 0, distance},
             std::sqrt(2.0) * side - slack,
             std::sqrt(2.0) * side + slack,
             "All of hole #1 lies within "},
            // A corner cut by a side shorter than the store tolerance, off the axis and on it.
            {"ShortSideOffTheAxis",
             {polygon({xz(s, 0), xz(2 * s, 0), xz(2 * s, shortSide), xz(2 * s, s), xz(s, s)}), {}},
             R::CurveShorterThanTolerance{-1, 1, 0, storeTolerance},
             shortSide * (1 - 1e-6),
             shortSide * (1 + 1e-6),
             "Curve #1 of the boundary is "},
            {"ShortSideOnTheAxis",
             {polygon({xz(0, 0), xz(s, 0), xz(s, s), xz(0, s), xz(0, s - shortSide)}), {}},
             R::CurveShorterThanTolerance{-1, 3, 0, storeTolerance},
             shortSide * (1 - 1e-3),
             shortSide * (1 + 1e-3),
             "Curve #3 of the boundary is "},
            {"ShortSideOfAHole",
             {square,
              {polygon({xz(1.2 * s, 0.2 * s), xz(1.2 * s, 0.4 * s), xz(1.4 * s, 0.4 * s),
                        xz(1.4 * s + shortSide, 0.4 * s), xz(1.4 * s, 0.2 * s)})}},
             R::CurveShorterThanTolerance{0, 2, 0, storeTolerance},
             shortSide * (1 - 1e-3),
             shortSide * (1 + 1e-3),
             "Curve #2 of hole #0 is "},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " at scale " << s);
            BRepDocument store(storeTolerance);
            revolve(store, square, {}, plane, zAxis, Angle::deg(-90));
            const BRepSnapshot before = store.snapshot();
            std::optional<RevolveError> error;
            try {
                revolve(store, c.profile.boundary, c.profile.holes, plane, zAxis, Angle::deg(90));
                ADD_FAILURE() << "made";
            } catch (const RevolveError& e) {
                error = e;
            } catch (const ZintrelError& e) {
                ADD_FAILURE() << "refused unnamed: " << e.description();
            }
            breptest::expectSameStore(store, before);
            if (!error) continue;
            const std::string text = error->description();
            EXPECT_EQ(text.substr(0, c.head.size()), c.head) << text;
            EXPECT_TRUE(text.ends_with(smaller)) << text;
            if (error->value().index() != c.expected.index()) {
                ADD_FAILURE() << "refused as another case: " << text;
                continue;
            }
            if (const auto* loop = std::get_if<R::LoopAtOnePoint>(&error->value())) {
                const auto& expected = std::get<R::LoopAtOnePoint>(c.expected);
                EXPECT_EQ(loop->hole, expected.hole);
                EXPECT_EQ(loop->distance, expected.distance);
                EXPECT_GE(loop->reach, c.least);
                EXPECT_LE(loop->reach, c.most);
            } else {
                const auto& curve = std::get<R::CurveShorterThanTolerance>(error->value());
                const auto& expected = std::get<R::CurveShorterThanTolerance>(c.expected);
                EXPECT_EQ(curve.hole, expected.hole);
                EXPECT_EQ(curve.index, expected.index);
                EXPECT_EQ(curve.tolerance, expected.tolerance);
                EXPECT_GE(curve.length, c.least);
                EXPECT_LE(curve.length, c.most);
            }
        }
    }
}

// Whatever stage a revolution fails in (the profile checks, the sweep checks, the surface maker or
// the builder), the store holds exactly what it held: here an earlier body on the same corners,
// which a later revolution reuses. (The builder's own table covers failures after the merge.)
TEST(Revolve, EveryFailureLeavesTheStoreAsItWas) {
    const Plane plane{minusY, {0, 0, 0}};
    const std::vector<NURBSCurve> square = rectangle(1, 2, 0, 1);
    std::vector<NURBSCurve> withPoint = square;
    withPoint.insert(withPoint.begin() + 1, line(xz(2, 0), xz(2, 0)));
    struct Case {
        const char* name;
        std::vector<NURBSCurve> boundary;
        double radians;
    };
    const Case cases[] = {
        {"ClockwiseBoundary", reversedLoop(square), pi / 2},
        {"PastAFullTurn", square, 3 * pi},
        {"ZeroAngle", square, 0},
        {"ZeroLengthSide", withPoint, pi / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRepDocument store(storeTolerance);
        revolve(store, square, {}, plane, zAxis, Angle::rad(-pi / 2));
        const BRepSnapshot before = store.snapshot();
        EXPECT_THROW(revolve(store, c.boundary, {}, plane, zAxis, Angle::rad(c.radians)), ZintrelError);
        breptest::expectSameStore(store, before);

        revolve(store, square, {}, plane, zAxis, Angle::rad(pi / 2));
        EXPECT_EQ(store.shapeCount(), 2);
    }
}

// Ten billion units from the axis the doubles of the profile lie about 2e-6 apart, far coarser
// than the store tolerance: the turn builds a solid or fails with a typed error of the kernel, never
// with an internal consistency fault.
TEST(Revolve, ProfileFarFromTheAxisBuildsOrFailsWithATypedError) {
    const Plane plane{minusY, {0, 0, 0}};
    BRepDocument store(storeTolerance);
    try {
        revolve(store, rectangle(1e10, 1e10 + 1, 0, 1), {}, plane, zAxis, Angle::rad(pi / 2));
    } catch (const ZintrelError&) {
    }
}

}  // namespace
}  // namespace zintrel::revolutiontests
