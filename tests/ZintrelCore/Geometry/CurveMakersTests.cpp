#include <gtest/gtest.h>

#include <array>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"

namespace zintrel::curvemakerstests {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double eps = std::numeric_limits<double>::epsilon();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
const double halfRootTwo = std::sqrt(2.0) / 2;
const double rootThree = std::sqrt(3.0);

void expectNear(Vec3d actual, Vec3d expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

std::vector<double> parametersAcross(const NURBSCurve& curve, int count) {
    const ClosedRange range = curve.parameterRange();
    std::vector<double> result;
    for (int i = 0; i <= count; ++i) result.push_back(range.lower + range.width() * i / count);
    return result;
}

// Angular extent of a degree-2 arc made by angles: pieces of at most a quarter turn.
int64_t pieceCount(const NURBSCurve& arc) {
    return (static_cast<int64_t>(arc.controlPoints().size()) - 1) / 2;
}

// A right-handed orthonormal frame (u, v, n) about a unit normal n, independent of the makers' own.
struct Frame {
    Vec3d u, v, n;
    Vec3d at(Vec3d origin, double radius, double angle) const {
        return origin + radius * std::cos(angle) * u + radius * std::sin(angle) * v;
    }
};

Frame frameAbout(Vec3d normal) {
    const Vec3d n = normalize(normal);
    const Vec3d helper = std::fabs(n.x) < 0.9 ? Vec3d{1, 0, 0} : Vec3d{0, 1, 0};
    const Vec3d u = normalize(cross(helper, n));
    return {u, cross(n, u), n};
}

template <class Make>
void expectArcError(Make make, const ArcError::Case& expected) {
    try {
        make();
        ADD_FAILURE() << "accepted";
    } catch (const ArcError& e) {
        EXPECT_EQ(e, ArcError(expected)) << e.description();
    }
}

// ---- ArcDirection

TEST(ArcDirection, CaseNamesAndHashFollowTheCaseIndex) {
    EXPECT_EQ(arcDirectionCaseNames[static_cast<size_t>(ArcDirection::counterclockwise)], "counterclockwise");
    EXPECT_EQ(arcDirectionCaseNames[static_cast<size_t>(ArcDirection::clockwise)], "clockwise");
    const std::hash<ArcDirection> hash;
    EXPECT_EQ(hash(ArcDirection::clockwise), std::hash<size_t>{}(1));
    EXPECT_NE(hash(ArcDirection::clockwise), hash(ArcDirection::counterclockwise));
}

// ---- Line and square

TEST(CurveMakers, LineRunsFromItsFirstToItsSecondPointOnTheUnitRange) {
    const NURBSCurve line = NURBSCurve::line({1, 2, 3}, {4, 6, 3}, 1e-6);
    EXPECT_EQ(line.degree(), 1);
    EXPECT_EQ(line.controlPoints(), (std::vector<Vec3d>{{1, 2, 3}, {4, 6, 3}}));
    EXPECT_EQ(line.weights(), (std::vector<double>{1, 1}));
    EXPECT_EQ(line.knots(), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(line.tolerance(), 1e-6);
    EXPECT_EQ(line.point(0.5), (Vec3d{2.5, 4, 3}));
    // Equal end points are a curve of zero length, not an error.
    EXPECT_EQ(NURBSCurve::line({1, 1, 1}, {1, 1, 1}, 1e-9).point(0.3), (Vec3d{1, 1, 1}));
}

TEST(CurveMakers, SquareRunsCounterclockwiseThroughItsCornersAtQuarterParameters) {
    const NURBSCurve square = NURBSCurve::square(4, 1e-9);
    const std::vector<Vec3d> corners{{2, 2, 0}, {-2, 2, 0}, {-2, -2, 0}, {2, -2, 0}, {2, 2, 0}};
    EXPECT_EQ(square.degree(), 1);
    EXPECT_EQ(square.controlPoints(), corners);
    EXPECT_EQ(square.weights(), std::vector<double>(5, 1.0));
    EXPECT_EQ(square.knots(), (std::vector<double>{0, 0, 0.25, 0.5, 0.75, 1, 1}));
    for (size_t i = 0; i < corners.size(); ++i) EXPECT_EQ(square.point(0.25 * i), corners[i]);
    EXPECT_EQ(square.point(0.125), (Vec3d{0, 2, 0}));
}

// ---- Arc by centre and angles

TEST(CurveMakers, QuarterArcIsOneRationalBezierPiece) {
    const NURBSCurve arc =
        NURBSCurve::arc({0, 0, 0}, 1, Angle::rad(0), Angle::rad(pi / 2), std::nullopt, 1e-9);
    EXPECT_EQ(arc.degree(), 2);
    ASSERT_EQ(arc.controlPoints().size(), 3u);
    // cos(π/2) is 6e-17, not 0, and the middle point is (r / w)·cos(π/4): both within an ulp or two.
    expectNear(arc.controlPoints()[0], {1, 0, 0}, 0);
    expectNear(arc.controlPoints()[1], {1, 1, 0}, 2 * eps);
    expectNear(arc.controlPoints()[2], {0, 1, 0}, 2 * eps);
    EXPECT_EQ(arc.weights(), (std::vector<double>{1, 0.7071067811865476, 1}));
    EXPECT_EQ(arc.knots(), (std::vector<double>{0, 0, 0, 1, 1, 1}));
    expectNear(arc.point(0.5), {halfRootTwo, halfRootTwo, 0}, 2 * eps);

    const NURBSCurve clockwise =
        NURBSCurve::arc({0, 0, 0}, 1, Angle::rad(0), Angle::rad(-pi / 2), std::nullopt, 1e-9);
    expectNear(clockwise.controlPoints()[1], {1, -1, 0}, 2 * eps);
    EXPECT_EQ(clockwise.weights(), arc.weights());
}

TEST(CurveMakers, ArcSweepsAreReducedByWholeTurnsAndSplitIntoQuarterTurns) {
    struct Case {
        const char* name;
        double sweep;
        int64_t pieces;
        double endAngle;  // where the arc ends, modulo a turn
    };
    const Case cases[] = {
        {"QuarterTurn", pi / 2, 1, pi / 2},
        {"JustOverAQuarter", pi / 2 + 1e-6, 2, pi / 2 + 1e-6},
        {"HalfTurn", pi, 2, pi},
        {"ClockwiseThreeQuarters", -1.5 * pi, 3, 0.5 * pi},
        {"FullTurn", 2 * pi, 4, 0},
        {"TwoTurnsStayAFullTurn", 4 * pi, 4, 0},
        {"TwoAndAHalfQuarters", 2.5 * pi, 1, pi / 2},
        {"ClockwiseTwoAndAHalfQuarters", -2.5 * pi, 1, -pi / 2},
        // Only the sweep before the reduction must reach 1e-9: a turn and a sliver is the sliver.
        {"FullTurnAndASliver", 2 * pi + 5e-10, 1, 5e-10},
        {"FortyTurnsAndAThird", 80 * pi + pi / 3, 1, pi / 3},
    };
    const Vec3d center{1, -2, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double start = 0;
        const NURBSCurve arc =
            NURBSCurve::arc(center, 2, Angle::rad(start), Angle::rad(start + c.sweep), std::nullopt, 1e-9);
        ASSERT_EQ(pieceCount(arc), c.pieces);
        std::vector<double> knots{0, 0, 0};
        for (int64_t i = 1; i < c.pieces; ++i)
            knots.insert(knots.end(), 2, static_cast<double>(i) / c.pieces);
        knots.insert(knots.end(), 3, 1.0);
        EXPECT_EQ(arc.knots(), knots);
        // The angles carry the rounding of their own magnitude, and the reduction one rounding per turn.
        const double tolerance = 64 * eps * 2 * (2 + std::fabs(c.sweep));
        expectNear(arc.startPoint(), center + Vec3d{2 * std::cos(start), 2 * std::sin(start), 0}, tolerance);
        expectNear(arc.endPoint(),
                   center + Vec3d{2 * std::cos(start + c.endAngle), 2 * std::sin(start + c.endAngle), 0},
                   tolerance);
        for (double t : parametersAcross(arc, 40)) {
            const Vec3d p = arc.point(t);
            EXPECT_NEAR(length(p - center), 2, tolerance);
            EXPECT_NEAR(p.z, 3, 4 * eps * 3);
        }
    }
}

// Sweeps of many turns are reduced in one step instead of a turn at a time, which would take
// ages for 1e17 and never end for 1e300 (a turn is below their rounding step).
TEST(CurveMakers, HugeSweepsAreReducedInOneStep) {
    const double sweeps[] = {1e17, -1e17, 1e300, -1e300, 129 * pi + 0.25, std::ldexp(2 * pi, 60)};
    for (double sweep : sweeps) {
        SCOPED_TRACE(sweep);
        const NURBSCurve arc =
            NURBSCurve::arc({0, 0, 0}, 1, Angle::rad(0), Angle::rad(sweep), std::nullopt, 1e-9);
        EXPECT_GE(pieceCount(arc), 1);
        EXPECT_LE(pieceCount(arc), 4);
        for (double t : parametersAcross(arc, 16)) EXPECT_NEAR(length(arc.point(t)), 1, 8 * eps);
    }
    // A whole number of turns, however many, is a full circle.
    const NURBSCurve turns =
        NURBSCurve::arc({0, 0, 0}, 1, Angle::rad(0), Angle::rad(std::ldexp(2 * pi, 60)), std::nullopt, 1e-9);
    EXPECT_EQ(pieceCount(turns), 4);
    expectNear(turns.endPoint(), {1, 0, 0}, 4 * eps);
}

TEST(CurveMakers, ArcOnAPlaneIsCentredOnThePlanesPointAndTurnsAboutItsNormal) {
    // The normal (0, 0, −1) flips v: a positive sweep from angle 0 runs from o + (r, 0, 0) towards
    // o + (0, −r, 0), counterclockwise about the normal. The centre argument only cancels out.
    const Vec3d o{5, 6, 7};
    const Plane down{{0, 0, -1}, o};
    const NURBSCurve arc = NURBSCurve::arc({100, -40, 3}, 2, Angle::rad(0), Angle::rad(pi / 2), down, 1e-9);
    const double tolerance = 64 * eps * 100;
    expectNear(arc.startPoint(), o + Vec3d{2, 0, 0}, tolerance);
    expectNear(arc.endPoint(), o + Vec3d{0, -2, 0}, tolerance);

    // On tilted unit normals the arc keeps its radius about o, stays in the plane and starts and
    // ends where the plane's frame puts the angles.
    const Vec3d normals[] = {{0, 1, 0}, {1, 0, 0}, {1, 2, 3}, {-0.3, 0.2, -0.9}};
    for (Vec3d normal : normals) {
        SCOPED_TRACE(::testing::Message() << normal.x << ", " << normal.y << ", " << normal.z);
        const Vec3d n = normalize(normal);
        const Plane plane{n, o};
        const NURBSCurve tilted =
            NURBSCurve::arc({0, 0, 0}, 3, Angle::rad(-0.4), Angle::rad(2.2), plane, 1e-9);
        const NURBSCurve flat =
            NURBSCurve::arc({0, 0, 0}, 3, Angle::rad(-0.4), Angle::rad(2.2), std::nullopt, 1e-9);
        const Vec3d u = tilted.startPoint() - o;  // 3·(cos(−0.4)·u + sin(−0.4)·v)
        for (double t : parametersAcross(tilted, 24)) {
            const Vec3d p = tilted.point(t);
            EXPECT_NEAR(length(p - o), 3, 64 * eps * 10);
            EXPECT_NEAR(dot(p - o, n), 0, 64 * eps * 10);
            // The same turn as the flat arc: the angle from the start agrees.
            const Vec3d q = flat.point(t);
            EXPECT_NEAR(dot(p - o, u) / 9, std::cos(std::atan2(q.y, q.x) + 0.4), 64 * eps);
        }
    }
}

// The plane frame is the arc frame of the normal's direction, whatever its length: a normal whose z
// is 1 but which leans far off +Z takes the general frame, not the XY one (whose circle would leave
// the plane), and a short normal along Z the XY frame.
TEST(CurveMakers, CircleOnAPlaneStartsAtItsFrameAxis) {
    struct Case {
        const char* name;
        Vec3d normal;
        Vec3d u;  // the circle starts at o + r·u
        Vec3d v;  // and passes o + r·v a quarter of the way
    };
    const Case cases[] = {
        {"Up", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {"Down", {0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
        {"AlongY", {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
        {"AlongX", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"TiltedWithZOne", {0.6, 0, 1}, {0, 1, 0}, Vec3d{-1, 0, 0.6} / std::sqrt(1.36)},
        {"ShortNormal", {0, 0, 0.5}, {1, 0, 0}, {0, 1, 0}},
    };
    const Vec3d o{1, 2, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NURBSCurve circle = NURBSCurve::circle(2, Plane{c.normal, o}, 1e-9);
        EXPECT_EQ(circle.controlPoints().front(), o + 2.0 * c.u);
        EXPECT_EQ(circle.controlPoints()[3], o - 2.0 * c.u);
        expectNear(circle.point(0.25), o + 2.0 * c.v, 8 * eps);
    }
}

// ---- Circle and ellipse

TEST(CurveMakers, CircleIsTwoHalfCirclesOfSevenPoints) {
    const NURBSCurve circle = NURBSCurve::circle(2, std::nullopt, 1e-9);
    EXPECT_EQ(circle.controlPoints(),
              (std::vector<Vec3d>{
                  {2, 0, 0}, {2, 2, 0}, {-2, 2, 0}, {-2, 0, 0}, {-2, -2, 0}, {2, -2, 0}, {2, 0, 0}}));
    EXPECT_EQ(circle.weights(), (std::vector<double>{1, 0.5, 0.5, 1, 0.5, 0.5, 1}));
    EXPECT_EQ(circle.knots(), (std::vector<double>{0, 0, 0, 0.25, 0.5, 0.5, 0.75, 1, 1, 1}));

    const NURBSCurve unit = NURBSCurve::circle(1, std::nullopt, 1e-9);
    expectNear(unit.point(0.125), {0.8, 0.6, 0}, 1e-15);
    expectNear(unit.point(0.25), {0, 1, 0}, 1e-15);
    expectNear(unit.point(0.5), {-1, 0, 0}, 1e-15);
    expectNear(unit.point(0.75), {0, -1, 0}, 1e-15);

    const double radii[] = {1e-4, 1, 250};
    for (double r : radii) {
        SCOPED_TRACE(r);
        const NURBSCurve c = NURBSCurve::circle(r, std::nullopt, 1e-9);
        for (double t : parametersAcross(c, 64)) EXPECT_NEAR(length(c.point(t)), r, 8 * eps * r);
    }
    // The unweighted mean counts the closing point twice.
    expectNear(circle.controlPointCentroid(), {2.0 / 7, 0, 0}, eps);
}

TEST(CurveMakers, EllipsePlacementPrefersBothAxesThenThePlaneThenTheCentre) {
    const Vec3d center{1, 1, 1};
    const NURBSCurve plain =
        NURBSCurve::ellipse(2, 1, center, std::nullopt, std::nullopt, std::nullopt, 1e-9);
    EXPECT_EQ(plain.controlPoints(), (std::vector<Vec3d>{{3, 1, 1},
                                                         {3, 2, 1},
                                                         {1, 2, 1},
                                                         {-1, 2, 1},
                                                         {-1, 1, 1},
                                                         {-1, 0, 1},
                                                         {1, 0, 1},
                                                         {3, 0, 1},
                                                         {3, 1, 1}}));
    const double s = 0.7071067811865475;
    EXPECT_EQ(plain.weights(), (std::vector<double>{1, s, 1, s, 1, s, 1, s, 1}));
    EXPECT_EQ(plain.knots(), (std::vector<double>{0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1}));
    EXPECT_EQ(plain.point(0.25), (Vec3d{1, 2, 1}));
    EXPECT_EQ(plain.point(0.5), (Vec3d{-1, 1, 1}));

    // A single axis is ignored.
    EXPECT_EQ(NURBSCurve::ellipse(2, 1, center, Vec3d{0, 5, 0}, std::nullopt, std::nullopt, 1e-9), plain);

    // Both axes: taken as passed, not normalised, and the plane is not used.
    const NURBSCurve axes =
        NURBSCurve::ellipse(2, 1, center, Vec3d{0, 2, 0}, Vec3d{0, 0, 3}, Plane{{1, 0, 0}, {9, 9, 9}}, 1e-9);
    EXPECT_EQ(axes.controlPoints()[0], (Vec3d{1, 5, 1}));
    EXPECT_EQ(axes.controlPoints()[2], (Vec3d{1, 1, 4}));

    // A plane: about its point in its frame, the centre argument unused.
    const NURBSCurve onPlane =
        NURBSCurve::ellipse(2, 1, center, std::nullopt, std::nullopt, Plane{{1, 0, 0}, {9, 9, 9}}, 1e-9);
    EXPECT_EQ(onPlane.controlPoints()[0], (Vec3d{9, 11, 9}));
    EXPECT_EQ(onPlane.controlPoints()[2], (Vec3d{9, 9, 10}));

    // The literal weight keeps the curve on the ellipse to within about 1e-16 relative.
    for (double t : parametersAcross(plain, 64)) {
        const Vec3d p = plain.point(t) - center;
        EXPECT_NEAR((p.x / 2) * (p.x / 2) + p.y * p.y, 1, 1e-15);
    }
}

// ---- Arc through two points

TEST(CurveMakers, ArcThroughTwoPointsTakesTheShorterArcCounterclockwise) {
    // From (0, 0, 0) to (2, 0, 0) with radius 2 about +Z: the centre is (1, √3, 0), left of the
    // chord; the arcs about it sweep π/3 and 5π/3, and their middles are opposite.
    const Plane up{{0, 0, 1}, {0, 0, 0}};
    struct Case {
        const char* name;
        double radius;
        ArcDirection direction;
        Vec3d middle;
        double endSlack;  // how far the ends may miss the given points
    };
    const Case cases[] = {
        {"ShortCounterclockwise", 2, ArcDirection::counterclockwise, {1, rootThree - 2, 0}, 0},
        {"LongClockwise", 2, ArcDirection::clockwise, {1, rootThree + 2, 0}, 0},
        // At exactly half the chord the two arcs tie: counterclockwise runs clockwise over the top.
        {"HalfCircleCounterclockwise", 1, ArcDirection::counterclockwise, {1, 1, 0}, 0},
        {"HalfCircleClockwise", 1, ArcDirection::clockwise, {1, -1, 0}, 0},
        // Up to 1e-9 short of half the chord still gives the half circle about the chord's middle,
        // of the radius asked for: its ends fall short of the points by the difference.
        {"SlightlyShortRadius", 1 - 5e-10, ArcDirection::counterclockwise, {1, 1 - 5e-10, 0}, 5e-10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NURBSCurve arc = NURBSCurve::arc({0, 0, 0}, {2, 0, 0}, c.radius, c.direction, up, 1e-9);
        const double tolerance = 64 * eps * 4;
        expectNear(arc.startPoint(), {0, 0, 0}, tolerance + c.endSlack);
        expectNear(arc.endPoint(), {2, 0, 0}, tolerance + c.endSlack);
        expectNear(arc.midPoint(), c.middle, tolerance);
    }
    const NURBSCurve shortArc =
        NURBSCurve::arc({0, 0, 0}, {2, 0, 0}, 2, ArcDirection::counterclockwise, up, 1e-9);
    EXPECT_EQ(pieceCount(shortArc), 1);  // π/3
    EXPECT_EQ(pieceCount(NURBSCurve::arc({0, 0, 0}, {2, 0, 0}, 2, ArcDirection::clockwise, up, 1e-9)), 4);
}

// Arcs built from a known circle on a tilted plane: the maker must find that circle again.
TEST(CurveMakers, ArcThroughTwoPointsLiesOnTheCircleItWasTakenFrom) {
    std::mt19937 rng{0};
    std::uniform_real_distribution<double> unit(-1, 1);
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        const Frame frame = frameAbout({unit(rng), unit(rng), unit(rng) + 2});
        const Vec3d centre{10 * unit(rng), 10 * unit(rng), 10 * unit(rng)};
        const double radius = 0.5 + 4 * (unit(rng) + 1);
        // A counterclockwise sweep below π, so the centre lies left of the chord.
        const double a = pi * unit(rng);
        const double b = a + 0.2 + 2.8 * (unit(rng) + 1) / 2;
        const Vec3d from = frame.at(centre, radius, a);
        const Vec3d to = frame.at(centre, radius, b);
        const Plane plane{frame.n, {0, 0, 0}};
        const double tolerance = 1e-12 * 32;

        const NURBSCurve minor =
            NURBSCurve::arc(from, to, radius, ArcDirection::counterclockwise, plane, 1e-9);
        const NURBSCurve major = NURBSCurve::arc(from, to, radius, ArcDirection::clockwise, plane, 1e-9);
        for (const NURBSCurve* arc : {&minor, &major}) {
            expectNear(arc->startPoint(), from, tolerance);
            expectNear(arc->endPoint(), to, tolerance);
            for (double t : parametersAcross(*arc, 24))
                EXPECT_NEAR(length(arc->point(t) - centre), radius, tolerance);
        }
        expectNear(minor.midPoint(), frame.at(centre, radius, (a + b) / 2), tolerance);
        expectNear(major.midPoint(), frame.at(centre, radius, (a + b) / 2 + pi), tolerance);
    }
}

TEST(CurveMakers, ArcThroughTwoPointsWithoutAPlaneRunsAboutZAtTheirHeight) {
    const NURBSCurve shortArc =
        NURBSCurve::arc({0, 0, 4}, {2, 0, 4}, 2, ArcDirection::counterclockwise, 1e-9);
    const double tolerance = 64 * eps * 4;
    expectNear(shortArc.startPoint(), {0, 0, 4}, tolerance);
    expectNear(shortArc.endPoint(), {2, 0, 4}, tolerance);
    expectNear(shortArc.midPoint(), {1, rootThree - 2, 4}, tolerance);
    const NURBSCurve longArc = NURBSCurve::arc({0, 0, 4}, {2, 0, 4}, 2, ArcDirection::clockwise, 1e-9);
    expectNear(longArc.midPoint(), {1, rootThree + 2, 4}, tolerance);
    const NURBSCurve half = NURBSCurve::arc({0, 0, 4}, {2, 0, 4}, 1, ArcDirection::counterclockwise, 1e-9);
    expectNear(half.midPoint(), {1, 1, 4}, tolerance);

    // With the plane +Z through any point the two makers agree.
    std::mt19937 rng{1};
    std::uniform_real_distribution<double> unit(-5, 5);
    for (int trial = 0; trial < 10; ++trial) {
        const double z = unit(rng);
        const Vec3d from{unit(rng), unit(rng), z};
        const Vec3d to{unit(rng), unit(rng), z};
        const double radius = length(to - from) * 0.75;
        for (ArcDirection direction : {ArcDirection::counterclockwise, ArcDirection::clockwise}) {
            const NURBSCurve free = NURBSCurve::arc(from, to, radius, direction, 1e-9);
            const NURBSCurve planar =
                NURBSCurve::arc(from, to, radius, direction, Plane{{0, 0, 1}, {}}, 1e-9);
            EXPECT_EQ(free.knots(), planar.knots());
            for (double t : parametersAcross(free, 8)) expectNear(free.point(t), planar.point(t), 1e-12);
        }
    }
}

TEST(CurveMakers, RefusedArcsThrowTheirArcError) {
    using E = ArcError;
    const Plane up{{0, 0, 1}, {0, 0, 0}};
    const Vec3d o{0, 0, 0};
    const Vec3d x2{2, 0, 0};
    struct Case {
        const char* name;
        std::function<void()> make;
        E::Case expected;
    };
    const auto byAngles = [](double start, double end) {
        return [=] { NURBSCurve::arc({0, 0, 0}, 1, Angle::rad(start), Angle::rad(end), std::nullopt, 1e-9); };
    };
    const auto ccw = ArcDirection::counterclockwise;
    const Case cases[] = {
        {"RadiusTooSmall", [&] { NURBSCurve::arc(o, x2, 0.5, ccw, up, 1e-9); }, E::RadiusTooSmall{0.5, 1}},
        {"RadiusTooSmallWithoutPlane", [&] { NURBSCurve::arc(o, x2, 0.5, ccw, 1e-9); },
         E::RadiusTooSmall{0.5, 1}},
        {"JustBeyondTheSlack", [&] { NURBSCurve::arc(o, x2, 1 - 2e-9, ccw, up, 1e-9); },
         E::RadiusTooSmall{1 - 2e-9, 1}},
        {"SamePoints", [&] { NURBSCurve::arc(o, o, 1, ccw, up, 1e-9); }, E::CoincidentPoints{}},
        {"SamePointsWithoutPlane", [&] { NURBSCurve::arc(x2, x2, 1, ccw, 1e-9); }, E::CoincidentPoints{}},
        {"ChordAlongTheNormal",
         [&] {
             NURBSCurve::arc(o, {0, 0, 1}, 2, ccw, up, 1e-9);
         },
         E::CoincidentPoints{}},
        {"ZeroNormal",
         [&] {
             NURBSCurve::arc(o, x2, 2, ccw, Plane{{0, 0, 0}, o}, 1e-9);
         },
         E::CoincidentPoints{}},
        {"NaNNormal",
         [&] {
             NURBSCurve::arc(o, x2, 2, ccw, Plane{{nan, 0, 1}, o}, 1e-9);
         },
         E::CoincidentPoints{}},
        {"NaNPoint",
         [&] {
             NURBSCurve::arc(o, {nan, 0, 0}, 2, ccw, up, 1e-9);
         },
         E::CoincidentPoints{}},
        // Without a plane the arc turns about +Z: a chord along Z has no direction to turn, and
        // would otherwise give a full circle through neither point.
        {"ChordAlongZWithoutPlane",
         [&] {
             NURBSCurve::arc(o, {0, 0, 2}, 2, ArcDirection::clockwise, 1e-9);
         },
         E::CoincidentPoints{}},
        {"NearlyAlongZWithoutPlane",
         [&] {
             NURBSCurve::arc(o, {1e-10, 0, 2}, 2, ccw, 1e-9);
         },
         E::CoincidentPoints{}},
        {"EqualAngles", byAngles(1, 1), E::InvalidSweepAngle{}},
        {"SweepBelowTheMinimum", byAngles(0, 5e-10), E::InvalidSweepAngle{}},
        {"NaNStart", byAngles(nan, 1), E::InvalidSweepAngle{}},
        {"InfiniteEnd", byAngles(0, inf), E::InvalidSweepAngle{}},
        {"NegativeInfiniteEnd", byAngles(0, -inf), E::InvalidSweepAngle{}},
        {"InfiniteBoth", byAngles(inf, inf), E::InvalidSweepAngle{}},
        {"SweepOverflows", byAngles(-1.7e308, 1.7e308), E::InvalidSweepAngle{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectArcError(c.make, c.expected);
    }
    EXPECT_NE(ArcError(E::RadiusTooSmall{0.5, 1}), ArcError(E::RadiusTooSmall{0.5, 2}));
    EXPECT_EQ(ArcError(E::RadiusTooSmall{0.5, 1}).description(),
              "ArcError.radiusTooSmall(radius: 0.5, minimumRequired: 1.0)");
}

// ---- Transforms

TEST(CurveTransforms, MovedCurvesEvaluateToTheMovedPoints) {
    const NURBSCurve curve = NURBSCurve(3, {{0, 0, 0}, {1, 2, 0}, {3, 3, 1}, {4, 1, 2}, {6, 0, 0}},
                                        {1, 0.5, 2, 1, 0.8}, {0, 0, 0, 0, 0.4, 1, 1, 1, 1}, 1e-7);
    const Vec3d offset{-3, 0.5, 10};
    const Vec3d center{1, 1, 1};
    const NURBSCurve moved = curve.translated(offset);
    const NURBSCurve grown = curve.scaled(2.5);
    const NURBSCurve mirrored = curve.scaled(-0.5, center);
    const NURBSCurve collapsed = curve.scaled(0, center);
    for (const NURBSCurve* copy : {&moved, &grown, &mirrored, &collapsed}) {
        EXPECT_EQ(copy->degree(), curve.degree());
        EXPECT_EQ(copy->weights(), curve.weights());
        EXPECT_EQ(copy->knots(), curve.knots());
        EXPECT_EQ(copy->tolerance(), curve.tolerance());
    }
    for (double t : parametersAcross(curve, 30)) {
        SCOPED_TRACE(t);
        const Vec3d p = curve.point(t);
        expectNear(moved.point(t), p + offset, 64 * eps * 10);
        expectNear(grown.point(t), p * 2.5, 64 * eps * 15);
        expectNear(mirrored.point(t), (p - center) * -0.5 + center, 64 * eps * 10);
        expectNear(collapsed.point(t), center, 4 * eps);
    }
    EXPECT_EQ(moved.controlPoints()[1], (Vec3d{-2, 2.5, 10}));
}

TEST(CurveTransforms, ReversedCurveRunsBackOverTheSameRange) {
    const NURBSCurve curve(1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {1, 2, 3}, {0, 0, 0.3, 1, 1}, 1e-9);
    const NURBSCurve back = curve.reversed();
    EXPECT_EQ(back.knots(), (std::vector<double>{0, 0, 0.7, 1, 1}));
    EXPECT_EQ(back.weights(), (std::vector<double>{3, 2, 1}));
    EXPECT_EQ(back.controlPoints(), (std::vector<Vec3d>{{1, 1, 0}, {1, 0, 0}, {0, 0, 0}}));

    // The knots mirror about the middle of the range, not of the first and last knots.
    const NURBSCurve shifted(1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {1, 1, 1}, {2, 2, 3, 5, 5}, 1e-9);
    EXPECT_EQ(shifted.reversed().knots(), (std::vector<double>{2, 2, 4, 5, 5}));

    const NURBSCurve rational = NURBSCurve(3, {{0, 0, 0}, {1, 2, 0}, {3, 3, 1}, {4, 1, 2}, {6, 0, 0}},
                                           {1, 0.5, 2, 1, 0.8}, {1, 1, 1, 1, 1.4, 3, 3, 3, 3}, 1e-9);
    const NURBSCurve reversed = rational.reversed();
    EXPECT_EQ(reversed.parameterRange(), rational.parameterRange());
    EXPECT_EQ(reversed.reversed(), rational);
    for (double t : parametersAcross(rational, 30)) {
        SCOPED_TRACE(t);
        expectNear(reversed.point(4 - t), rational.point(t), 64 * eps * 10);
    }
}

// A curve about to be discarded is transformed in its own lists: field for field (caches included)
// the same curve as the copying transform gives, for a rational curve on a shifted range too.
TEST(CurveTransforms, TransformsOfADiscardedCurveEqualTheCopyingOnes) {
    const NURBSCurve rational(3, {{0, 0, 0}, {1, 2, 0}, {3, 3, 1}, {4, 1, 2}, {6, 0, 0}}, {1, 0.5, 2, 1, 0.8},
                              {1, 1, 1, 1, 1.4, 3, 3, 3, 3}, 1e-9);
    const NURBSCurve line = NURBSCurve::line({0, 0, 0}, {1, 2, 3}, 1e-7);
    const Vec3d offset{-3, 0.5, 10};
    const Vec3d center{1, 1, 1};
    for (const NURBSCurve* curve : {&rational, &line}) {
        EXPECT_EQ(NURBSCurve(*curve).translated(offset), curve->translated(offset));
        EXPECT_EQ(NURBSCurve(*curve).scaled(-0.5, center), curve->scaled(-0.5, center));
        EXPECT_EQ(NURBSCurve(*curve).reversed(), curve->reversed());
        EXPECT_EQ(NURBSCurve(*curve).scaled(2, center).translated(offset).reversed(),
                  curve->scaled(2, center).translated(offset).reversed());
        for (double t : parametersAcross(*curve, 7)) {
            const std::vector<Vec3d> d = curve->derivatives(t, 1);
            EXPECT_EQ(curve->firstDerivatives(t), (std::array<Vec3d, 2>{d[0], d[1]}));
        }
    }
}

NURBSCurve rationalCubicOnShiftedRange() {
    return NURBSCurve(3, {{0, 0, 0}, {1, 2, 0}, {3, 3, 1}, {4, 1, 2}, {6, 0, 0}}, {1, 0.5, 2, 1, 0.8},
                      {1, 1, 1, 1, 1.4, 3, 3, 3, 3}, 1e-9);
}

// The transforms of a discarded curve, which write in its lists when no copy shares them.
std::vector<std::pair<const char*, std::function<NURBSCurve(NURBSCurve&&)>>> transformsInPlace() {
    const Vec3d offset{-3, 0.5, 10};
    return {
        {"translated", [offset](NURBSCurve&& c) { return std::move(c).translated(offset); }},
        {"scaled", [offset](NURBSCurve&& c) { return std::move(c).scaled(2, offset); }},
        {"reversed", [](NURBSCurve&& c) { return std::move(c).reversed(); }},
    };
}

// Copies share a curve's lists; a discarded copy transformed in place writes on lists of its own:
// the curve it was copied from, and another copy of it, keep their points.
TEST(CurveTransforms, TransformingADiscardedCopyLeavesTheCurveItCameFrom) {
    const auto make = rationalCubicOnShiftedRange;
    for (const auto& [name, transform] : transformsInPlace()) {
        SCOPED_TRACE(name);
        const NURBSCurve curve = make();
        const NURBSCurve other = curve;
        NURBSCurve copy = curve;
        const NURBSCurve transformed = transform(std::move(copy));
        EXPECT_NE(transformed, make());
        EXPECT_EQ(curve, make());
        EXPECT_EQ(other, make());
    }
}

// A rational cubic of more control points than a curve keeps its reversal for (a traced curve's
// length), along a helix, with uneven knots on a shifted range.
NURBSCurve longRationalCubic() {
    const std::size_t count = NURBSCurve::maxKeptReversal + 24;
    std::vector<Vec3d> points;
    std::vector<double> weights;
    for (std::size_t i = 0; i < count; ++i) {
        const double a = 0.3 * static_cast<double>(i);
        points.push_back({std::cos(a), std::sin(a), 0.1 * a});
        weights.push_back(1 + 0.25 * static_cast<double>(i % 3));
    }
    std::vector<double> knots{2, 2, 2, 2};
    for (std::size_t j = 0; j + 4 < count; ++j)
        knots.push_back(3 + static_cast<double>(j) + 0.1 * static_cast<double>(j % 2));
    const double last = knots.back() + 1;
    knots.insert(knots.end(), {last, last, last, last});
    return NURBSCurve(3, points, weights, knots, 1e-9);
}

// A curve keeps its reversal once made (a short one) or reverses afresh each time (a long one).
// Changed afterwards, in its own lists or in a copy of them, it is reversed afresh: field for field
// the reversal of the changed curve made from scratch.
TEST(CurveTransforms, ACurveChangedAfterItsReversalReversesAsChanged) {
    const std::vector<std::pair<const char*, NURBSCurve (*)()>> curves{{"short", rationalCubicOnShiftedRange},
                                                                       {"long", longRationalCubic}};
    for (const auto& [curveName, make] : curves) {
        for (const auto& [name, transform] : transformsInPlace()) {
            SCOPED_TRACE(std::string(curveName) + " " + name);
            const NURBSCurve expected = transform(make()).reversed();
            // Its lists its own: changed in place.
            NURBSCurve alone = make();
            EXPECT_EQ(alone.reversed(), make().reversed());
            const NURBSCurve changedAlone = transform(std::move(alone));
            EXPECT_EQ(changedAlone.reversed(), expected);
            // Its lists shared with a copy: changed in lists of its own.
            NURBSCurve shared = make();
            const NURBSCurve copy = shared;
            EXPECT_EQ(copy.reversed(), make().reversed());
            const NURBSCurve changedShared = transform(std::move(shared));
            EXPECT_EQ(changedShared.reversed(), expected);
            EXPECT_EQ(copy.reversed(), make().reversed());
        }
    }
}

TEST(CurveTransforms, CentroidIsTheUnweightedMeanOfTheControlPoints) {
    const NURBSCurve curve(1, {{0, 0, 0}, {3, 0, 0}, {3, 6, 9}}, {1, 5, 1}, {0, 0, 0.5, 1, 1}, 1e-9);
    EXPECT_EQ(curve.controlPointCentroid(), (Vec3d{2, 2, 3}));
    EXPECT_EQ(NURBSCurve(1, {}, {}, {3, 3}, 1e-9).controlPointCentroid(), (Vec3d{0, 0, 0}));
}

// ---- One copy of lists made many times over --------------------------------------------------

// A curve passed through a pool takes the lists of an earlier curve exactly when they hold the same
// bytes; either way every curve reads, evaluates and is written exactly as when made alone.
TEST(CurveListsPool, EqualBytesShareOneCopyAndNothingElseChanges) {
    const auto line = [](Vec3d from, Vec3d to, double tolerance) { return NURBSCurve::line(from, to, tolerance); };
    struct Case {
        const char* name;
        NURBSCurve first;
        NURBSCurve second;
        bool shares;
    };
    const std::vector<Case> cases{
        {"the same line", line({0, 0, 0}, {1, 0, 0}, 1e-9), line({0, 0, 0}, {1, 0, 0}, 1e-9), true},
        {"another tolerance", line({0, 0, 0}, {1, 0, 0}, 1e-9), line({0, 0, 0}, {1, 0, 0}, 1e-6), true},
        {"another point", line({0, 0, 0}, {1, 0, 0}, 1e-9), line({0, 0, 0}, {1, 1e-300, 0}, 1e-9), false},
        {"a zero of the other sign", line({0, 0, 0}, {1, 0, 0}, 1e-9), line({0, -0.0, 0}, {1, 0, 0}, 1e-9),
         false},
        {"the same cubic", rationalCubicOnShiftedRange(), rationalCubicOnShiftedRange(), true},
        {"the cubic reversed twice", rationalCubicOnShiftedRange(),
         rationalCubicOnShiftedRange().reversed().reversed(), true},
        {"another weight", rationalCubicOnShiftedRange(),
         NURBSCurve(3, {{0, 0, 0}, {1, 2, 0}, {3, 3, 1}, {4, 1, 2}, {6, 0, 0}}, {1, 0.5, 2, 1, 0.9},
                    {1, 1, 1, 1, 1.4, 3, 3, 3, 3}, 1e-9),
         false},
        {"a line and a degree-1 polyline", line({0, 0, 0}, {1, 0, 0}, 1e-9),
         NURBSCurve(1, {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}}, {1, 1, 1}, {0, 0, 0.5, 1, 1}, 1e-9), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurveListsPool pool;
        const NURBSCurve first = pool.shared(c.first);
        const NURBSCurve second = pool.shared(c.second);
        EXPECT_EQ(first.controlPoints().data() == second.controlPoints().data(), c.shares);
        const std::pair<const NURBSCurve*, const NURBSCurve*> pooledAndAlone[]{{&first, &c.first},
                                                                              {&second, &c.second}};
        for (const auto& [pooled, alone] : pooledAndAlone) {
            EXPECT_EQ(PayloadEncoder().encode(*pooled), PayloadEncoder().encode(*alone));
            EXPECT_EQ(pooled->tolerance(), alone->tolerance());
            EXPECT_EQ(pooled->point(0.3), alone->point(0.3));
        }
    }
}

// A curve whose lists a pool shared, changed in place afterwards, writes on lists of its own: the
// curve it shares them with keeps its points.
TEST(CurveListsPool, ChangingASharingCurveLeavesTheOtherAsMade) {
    for (const auto& [name, transform] : transformsInPlace()) {
        SCOPED_TRACE(name);
        CurveListsPool pool;
        const NURBSCurve kept = pool.shared(rationalCubicOnShiftedRange());
        NURBSCurve changed = pool.shared(rationalCubicOnShiftedRange());
        ASSERT_EQ(kept.controlPoints().data(), changed.controlPoints().data());
        EXPECT_EQ(transform(std::move(changed)), transform(rationalCubicOnShiftedRange()));
        EXPECT_EQ(kept, rationalCubicOnShiftedRange());
        EXPECT_EQ(kept.reversed(), rationalCubicOnShiftedRange().reversed());
    }
}

}  // namespace
}  // namespace zintrel::curvemakerstests
