// Crossings of (u, v) curves and the point-in-trim-loop test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "ZintrelCore/Boolean/UVCurveIntersection.hpp"

namespace zintrel {
namespace {

constexpr double tol = 1e-9;

NURBSCurve2D segment(Vec2d a, Vec2d b) {
    return NURBSCurve2D::line(a, b, tol);
}

TEST(UVCurveIntersection, SegmentsCrossInClosedForm) {
    const auto crossing = tryLineLineIntersection(segment({0, 0}, {2, 2}), segment({0, 2}, {2, 0}), tol);
    ASSERT_TRUE(crossing);
    ASSERT_EQ(crossing->size(), 1u);
    EXPECT_DOUBLE_EQ((*crossing)[0].paramOnFirst, 0.5);
    EXPECT_DOUBLE_EQ((*crossing)[0].paramOnSecond, 0.5);
    EXPECT_EQ((*crossing)[0].point, (Vec2d{1, 1}));
    // Collinear overlap and parallel segments: an answer, and no crossing.
    const auto collinear = tryLineLineIntersection(segment({0, 0}, {2, 0}), segment({1, 0}, {3, 0}), tol);
    ASSERT_TRUE(collinear);
    EXPECT_TRUE(collinear->empty());
    // An end just short of the other segment still counts, with its parameter just past the end.
    const auto shortEnd = tryLineLineIntersection(segment({0, 0}, {1 - 1e-10, 0}), segment({1, -1}, {1, 1}), tol);
    ASSERT_TRUE(shortEnd);
    ASSERT_EQ(shortEnd->size(), 1u);
    EXPECT_GT((*shortEnd)[0].paramOnFirst, 1.0);
    // A curve that is no segment has no closed form.
    EXPECT_FALSE(tryLineLineIntersection(NURBSCurve2D::circle({0, 0}, 1, tol), segment({0, 0}, {1, 1}), tol));
}

// Curves that touch without crossing: a circle touching a segment, a circle inside another touching
// it, two circles side by side; the touching point inside both curves or at an end of either (a
// hole's seam vertex). The distance is flat about the touching point, so a search on it alone
// settles the point only to about √(ε × radius); the crossing found lies on the touching point to
// rounding, at every scale.
struct TouchingCase {
    const char* name;
    NURBSCurve2D first;
    NURBSCurve2D second;
    Vec2d touching;
};

std::vector<TouchingCase> touchingCases(double k) {
    const double halfPi = std::numbers::pi / 2;
    const auto arc = [&](Vec2d c, double r, double from, double to) {
        return NURBSCurve2D::arc(c * k, r * k, Angle::rad(from), Angle::rad(to), tol);
    };
    return {
        {"circle on a segment", arc({0.6, 0.5}, 0.4, 0, 2 * halfPi), segment(Vec2d{0.6, 0.9} * k, Vec2d{0.2, 0.9} * k),
         Vec2d{0.6, 0.9} * k},
        {"circle on a segment's end", arc({0.6, 0.5}, 0.4, 0, 2 * halfPi), segment(Vec2d{0.6, 0.9} * k, Vec2d{0.9, 0.9} * k),
         Vec2d{0.6, 0.9} * k},
        {"quarter circle ending on a segment", arc({0.6, 0.5}, 0.4, 0, halfPi),
         segment(Vec2d{0.2, 0.9} * k, Vec2d{1.0, 0.9} * k), Vec2d{0.6, 0.9} * k},
        {"circle touching a segment between its samples", arc({0.5, 0.4}, 0.4, 0, -2.3107),
         segment(Vec2d{0, 0} * k, Vec2d{1, 0} * k), Vec2d{0.5, 0} * k},
        {"circle inside a circle", arc({0.4, 0.5}, 0.2, halfPi, 3 * halfPi), arc({0.3, 0.5}, 0.1, halfPi, 3 * halfPi),
         Vec2d{0.2, 0.5} * k},
        {"circle inside a circle at both starts", arc({0.4, 0.5}, 0.2, 0, 2 * halfPi), arc({0.5, 0.5}, 0.1, 0, 2 * halfPi),
         Vec2d{0.6, 0.5} * k},
        {"circles side by side", arc({0.3, 0.5}, 0.1, -halfPi, halfPi), arc({0.5, 0.5}, 0.1, halfPi, 3 * halfPi),
         Vec2d{0.4, 0.5} * k},
        {"circle inside a circle at an odd angle", arc({0.5, 0.5}, 0.25, 0, 2 * halfPi),
         arc({0.5 + 0.15 * 0.7986355100472928, 0.5 + 0.15 * 0.6018150231520483}, 0.1, 0, 2 * halfPi),
         Vec2d{0.5 + 0.25 * 0.7986355100472928, 0.5 + 0.25 * 0.6018150231520483} * k},
    };
}

TEST(UVCurveIntersection, CurvesThatTouchMeetAtTheTouchingPoint) {
    for (const double k : {1.0, 100.0, 0.1}) {
        for (const TouchingCase& c : touchingCases(k)) {
            SCOPED_TRACE(std::string(c.name) + " scaled by " + std::to_string(k));
            for (const bool swapped : {false, true}) {
                const auto crossings = swapped ? numericalIntersection(c.second, c.first, tol)
                                               : numericalIntersection(c.first, c.second, tol);
                ASSERT_EQ(crossings.size(), 1u);
                EXPECT_LT(length(crossings[0].point - c.touching), 1e-11 * std::max(1.0, k));
            }
        }
    }
}

// A curve that leaves a segment to the fourth order (a loop on a hole's wall where it touches the
// hole's rim), drawn from a point of the stretch where it keeps within the tolerance of the
// segment: Newton stops anywhere along that run, but the curve meets the segment at its start, the
// vertex a cut ending there has in space.
TEST(UVCurveIntersection, ACurveLeavingASegmentAlongWhichItRunsMeetsItAtItsEnd) {
    for (const double from : {0.002, 0.004, 0.005}) {
        SCOPED_TRACE(from);
        std::vector<Vec2d> points;
        for (int i = 0; i <= 40; ++i) {
            const double d = from + (0.1 - from) * i / 40;
            points.push_back({0.5 + d, d * d * d * d});
        }
        const NURBSCurve2D leaving = NURBSCurve2D::interpolating(points, std::nullopt, 3, tol);
        const NURBSCurve2D side = segment({0.45, 0}, {0.65, 0});
        for (const bool swapped : {false, true}) {
            const auto crossings = swapped ? numericalIntersection(side, leaving, tol) : numericalIntersection(leaving, side, tol);
            ASSERT_EQ(crossings.size(), 1u);
            EXPECT_LT(length(crossings[0].point - points.front()), 1e-12);
        }
    }
}

// Crossings lie on both curves to rounding, not only within the tolerance: a crossing becomes a
// vertex that every face meeting there must reach, and a parameter unit of a face may span many
// model units (a plate's side of 10 parameterised 0 … 1 carried the tolerance 1e-9 to 7e-9 in
// space, off the vertex its neighbours reached). Circles of both makings: the circle maker's two
// half circles and four quarter arcs.
TEST(UVCurveIntersection, SampledCrossingsLieOnBothCurves) {
    const NURBSCurve quarters = NURBSCurve::arc({0, 0, 0}, 1, Angle::zero(), Angle::rad(2 * std::numbers::pi),
                                                std::nullopt, tol);
    for (const NURBSCurve2D& circle : {NURBSCurve2D::circle({0, 0}, 1, tol), NURBSCurve2D(quarters)}) {
        for (const double height : {0.5, -0.3, 0.8, 0.123456789}) {
            SCOPED_TRACE(height);
            const NURBSCurve2D line = segment({-2, height}, {2, height});
            const auto crossings = numericalIntersection(circle, line, tol);
            ASSERT_EQ(crossings.size(), 2u);
            for (const auto& c : crossings) {
                EXPECT_LT(length(circle.point(c.paramOnFirst) - line.point(c.paramOnSecond)), 1e-15);
                EXPECT_NEAR(std::abs(c.point.x), std::sqrt(1 - height * height), 1e-15);
                EXPECT_NEAR(c.point.y, height, 1e-15);
            }
        }
    }
}

// A long cut across a small hole crosses the hole's circle twice, 0.02 apart, well within 1/32 of
// the long curve's length. Both crossings must come back: merging them by distance alone would
// leave the cut ending inside the hole.
TEST(UVCurveIntersection, CloseCrossingsOfALongCurveStayApart) {
    const NURBSCurve2D longCut = NURBSCurve2D::interpolating({{-50, 0}, {0, 0.001}, {50, 0}}, std::nullopt, 2, tol);
    const NURBSCurve2D hole = NURBSCurve2D::circle({3, 0}, 0.01, tol);
    const auto crossings = numericalIntersection(longCut, hole, tol);
    ASSERT_EQ(crossings.size(), 2u);
    EXPECT_NEAR(std::abs(crossings[0].point.x - crossings[1].point.x), 0.02, 1e-4);
}

TEST(UVCurveIntersection, NewtonRefusesParallelTangents) {
    const NURBSCurve2D a = segment({0, 0}, {1, 0});
    const NURBSCurve2D b = segment({0, 1}, {1, 1});
    EXPECT_FALSE(newtonRefine2D(a, b, 0.5, 0.5, tol, 20));
    EXPECT_FALSE(newtonRefine2D(a, segment({0.5, -1}, {0.5, 1}), 0.2, 0.2, tol, 0));
    const auto found = newtonRefine2D(a, segment({0.5, -1}, {0.5, 1}), 0.2, 0.2, tol, 20);
    ASSERT_TRUE(found);
    EXPECT_NEAR(found->paramOnFirst, 0.5, 1e-12);
}

TEST(UVCurveIntersection, PointInsideLoopByWinding) {
    const std::vector<NURBSCurve2D> square{segment({0, 0}, {1, 0}), segment({1, 0}, {1, 1}),
                                           segment({1, 1}, {0, 1}), segment({0, 1}, {0, 0})};
    std::vector<NURBSCurve2D> clockwise;
    for (auto it = square.rbegin(); it != square.rend(); ++it) clockwise.push_back(it->reversed());
    for (const auto& loop : {square, clockwise}) {
        EXPECT_TRUE(pointInsideUVTrimLoop({0.5, 0.5}, loop));
        EXPECT_FALSE(pointInsideUVTrimLoop({1.5, 0.5}, loop));
        EXPECT_FALSE(pointInsideUVTrimLoop({-0.5, 0.5}, loop));
    }
    EXPECT_FALSE(pointInsideUVTrimLoop({0.5, 0.5}, {}));
    EXPECT_TRUE(pointInsideUVTrimLoop({0.0, 0.0}, {NURBSCurve2D::circle({0, 0}, 1, tol)}));
    EXPECT_FALSE(pointInsideUVTrimLoop({0.0, 1.1}, {NURBSCurve2D::circle({0, 0}, 1, tol)}));
}

// A box's answers to whether a point lies farther than a reach, or at least that far, are those of
// its distance compared, wherever the point lies: inside, level with the box along an axis, off a
// corner, exactly at the reach, or not a number.
TEST(UVCurveIntersection, BoxReachAgreesWithItsDistance) {
    const ControlBox box{{0, 0}, {1, 2}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Vec2d> points{{0.5, 1},  {1.5, 1},      {0.5, -0.25}, {4, 6},   {1.3, 2.4},
                                    {-3, -4},  {1 + 1e-12, 1}, {nan, 1},     {1.5, nan}, {1e300, 1e300}};
    for (const Vec2d p : points) {
        for (const double reach : {0.0, 0.25, 0.5, 5.0, box.distanceTo(p), nan}) {
            SCOPED_TRACE(testing::Message() << "(" << p.x << ", " << p.y << ") reach " << reach);
            EXPECT_EQ(box.isFartherThan(p, reach), box.distanceTo(p) > reach);
            EXPECT_EQ(box.isAtLeast(p, reach), box.distanceTo(p) >= reach);
        }
    }
    EXPECT_EQ(box.distanceTo({4, 6}), 5);
    EXPECT_EQ(box.distanceTo({1.5, 1}), 0.5);
    // On the side of a box whose corner is −0 the distance is +0, as hypot gives it.
    EXPECT_FALSE(std::signbit(ControlBox{{-0.0, -0.0}, {1, 2}}.distanceTo({0, 0})));
}

// One degree-1 curve through all four corners of an L-shaped outline: read as a single chord from
// its first to its last point, the notch and the body would both be misjudged.
TEST(UVCurveIntersection, DegreeOnePolylineCountsEveryStep) {
    const NURBSCurve2D outline(1, {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}},
                               {1, 1, 1, 1, 1, 1, 1}, {0, 0, 1, 2, 3, 4, 5, 6, 6}, tol);
    EXPECT_TRUE(pointInsideUVTrimLoop({0.5, 1.5}, {outline}));
    EXPECT_TRUE(pointInsideUVTrimLoop({1.5, 0.5}, {outline}));
    EXPECT_FALSE(pointInsideUVTrimLoop({1.5, 1.5}, {outline}));
}

// A loop that closes only to rounding (its last point a unit in the last place below its first):
// a point level with the gap is still inside, as it is for a loop that closes exactly.
TEST(UVCurveIntersection, LoopClosingToRoundingHasNoGap) {
    const double below = std::nextafter(0.5, 0.0);
    const double further = std::nextafter(below, 0.0);
    const NURBSCurve2D almostClosed(1, {{1, 0.5}, {0, 1}, {0, 0}, {1, further}}, {1, 1, 1, 1}, {0, 0, 1, 2, 3, 3}, tol);
    EXPECT_TRUE(pointInsideUVTrimLoop({0.5, below}, {almostClosed}));
    EXPECT_TRUE(pointInsideUVTrimLoop({0.5, 0.5}, {almostClosed}));
    EXPECT_FALSE(pointInsideUVTrimLoop({1.5, below}, {almostClosed}));
    // The centre of a circle, level with the circle's start and end.
    EXPECT_TRUE(pointInsideUVTrimLoop({std::nextafter(0.5, 0.0), std::nextafter(0.5, 0.0)},
                                      {NURBSCurve2D::circle({0.5, 0.5}, 0.5, tol)}));
}

// Loops of (u, v) curves and the closed form of what they enclose: the winding test follows the
// curves themselves, so every point of a grid over the loop, and points a hair inside and outside
// its curves, fall as the closed form says; chords through samples of a whole circle drawn as one
// curve, or of a three-quarter turn, leave lenses between curve and chord where they would not.
struct EnclosingCase {
    std::string name;
    std::vector<NURBSCurve2D> loop;
    std::function<bool(Vec2d)> inside;
    std::function<double(Vec2d)> distance;  // to the loop
};

void PrintTo(const EnclosingCase& c, std::ostream* os) { *os << c.name; }

std::vector<EnclosingCase> enclosingCases() {
    const Vec2d c{0.5, 0.5};
    const double r = 0.45;
    const auto inCircle = [=](Vec2d p) { return length(p - c) < r; };
    const auto toCircle = [=](Vec2d p) { return std::abs(length(p - c) - r); };
    // The disc less its quarter at angles in (270°, 360°): a three-quarter turn closed through the
    // centre.
    const auto inPie = [=](Vec2d p) { return length(p - c) < r && !(p.x > c.x && p.y < c.y); };
    const auto toSegment = [](Vec2d p, Vec2d a, Vec2d b) {
        const double f = std::clamp(dot(p - a, b - a) / lengthSquared(b - a), 0.0, 1.0);
        return length(p - (a + (b - a) * f));
    };
    const Vec2d east{0.95, 0.5};
    const Vec2d south{0.5, 0.05};
    const auto toPie = [=](Vec2d p) {
        const Vec2d d = p - c;
        // The arc where p lies in its angles, else its nearer end.
        const double toArc = d.x > 0 && d.y < 0 ? std::min(length(p - east), length(p - south)) : std::abs(length(d) - r);
        return std::min({toArc, toSegment(p, south, c), toSegment(p, c, east)});
    };
    const NURBSCurve2D whole = NURBSCurve2D::circle(c, r, tol);
    const NURBSCurve2D upper = NURBSCurve2D::arc(c, r, Angle::deg(0), Angle::deg(180), tol);
    const NURBSCurve2D lower = NURBSCurve2D::arc(c, r, Angle::deg(180), Angle::deg(360), tol);
    const NURBSCurve2D threeQuarters = NURBSCurve2D::arc(c, r, Angle::deg(0), Angle::deg(270), tol);
    // An ellipse of semi-axes 0.45 and 0.2 tilted by 30°, one curve.
    const double ca = std::cos(std::numbers::pi / 6), sa = std::sin(std::numbers::pi / 6);
    const NURBSCurve2D ellipse(NURBSCurve::ellipse(0.45, 0.2, {0.5, 0.5, 0}, Vec3d{ca, sa, 0}, Vec3d{-sa, ca, 0},
                                                   std::nullopt, tol));
    const auto ellipseValue = [=](Vec2d p) {
        const Vec2d d = p - c;
        const double x = (d.x * ca + d.y * sa) / 0.45;
        const double y = (-d.x * sa + d.y * ca) / 0.2;
        return x * x + y * y;
    };
    return {
        {"AWholeCircleAsOneCurve", {whole}, inCircle, toCircle},
        {"AWholeCircleClockwise", {whole.reversed()}, inCircle, toCircle},
        {"ACircleInTwoHalves", {upper, lower}, inCircle, toCircle},
        {"AThreeQuarterTurnClosedThroughItsCentre",
         {threeQuarters, segment(south, c), segment(c, east)}, inPie, toPie},
        // The distance to an ellipse is not closed; how far its implicit value is from 1, scaled
        // by the semi-minor axis, keeps the points it leaves out clear of the curve.
        {"ATiltedEllipseAsOneCurve", {ellipse}, [=](Vec2d p) { return ellipseValue(p) < 1; },
         [=](Vec2d p) { return 0.1 * std::abs(ellipseValue(p) - 1); }},
    };
}

class UVLoopWindingEncloses : public ::testing::TestWithParam<EnclosingCase> {};

TEST_P(UVLoopWindingEncloses, WhatTheLoopsCurvesEncloseWhereverAPointLies) {
    const EnclosingCase& k = GetParam();
    const UVLoopWinding loop(k.loop);
    std::vector<Vec2d> points;
    for (int i = 0; i <= 60; ++i) {
        for (int j = 0; j <= 60; ++j) points.push_back({i / 60.0, j / 60.0});
    }
    // A hair inside and outside the curves, all the way round, and near the centre.
    for (int a = 0; a < 720; ++a) {
        const double angle = a * std::numbers::pi / 360;
        for (const double f : {1 - 1e-9, 1 + 1e-9, 0.999, 1.001, 0.98, 0.5})
            points.push_back(Vec2d{0.5, 0.5} + Vec2d{std::cos(angle), std::sin(angle)} * (0.45 * f));
    }
    for (const Vec2d& p : points) {
        if (k.distance(p) < 1e-11) continue;
        EXPECT_EQ(loop.contains(p), k.inside(p)) << p.x << ' ' << p.y;
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, UVLoopWindingEncloses, ::testing::ValuesIn(enclosingCases()),
                         [](const ::testing::TestParamInfo<EnclosingCase>& param) { return param.param.name; });

}  // namespace
}  // namespace zintrel
