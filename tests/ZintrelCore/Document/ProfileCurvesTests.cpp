// Profiles to oriented curve loops, and hints that describe each curve as it runs.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "ZintrelCore/Document/EvaluationError.hpp"
#include "ZintrelCore/Document/ProfileCurves.hpp"
#include "ZintrelCore/Modeling/BRepHelpers.hpp"
#include "ZintrelCore/Support/SketchTestSupport.hpp"

namespace zintrel::DOdi {
namespace {

const ArcDirection ccw = ArcDirection::counterclockwise;
const ArcDirection cw = ArcDirection::clockwise;

Sketch sketchOn(const SketchPlane& plane) {
    Sketch sketch = sketchtest::emptySketch();
    sketch.plane = plane;
    return sketch;
}

Profile lines(std::vector<Vec2d> corners) {
    Profile profile;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        profile.segments.push_back(ProfileSegment::line(corners[i], corners[(i + 1) % corners.size()]));
    }
    return profile;
}

// A rectangle 10 × 6 drawn clockwise whose corner at (10, 6) is a fillet of radius 2.
Profile clockwiseFilletedRectangle() {
    Profile profile;
    profile.segments = {ProfileSegment::line({0, 0}, {0, 6}), ProfileSegment::line({0, 6}, {8, 6}),
                        ProfileSegment::fillet({8, 6}, {10, 4}, 2, cw), ProfileSegment::line({10, 4}, {10, 0}),
                        ProfileSegment::line({10, 0}, {0, 0})};
    return profile;
}

double wrapped(double angle) {
    const double turned = std::fmod(angle, 2 * std::numbers::pi);
    return turned < 0 ? turned + 2 * std::numbers::pi : turned;
}

// The hint describes the curve as it runs: the curve starts and ends where the hint does, and its
// interior points lie on the hint's line or circle at fractions that grow along the curve.
void expectDescribes(const CurveElementType& hint, const NURBSCurve& curve) {
    const ClosedRange range = curve.parameterRange();
    const auto at = [&](double f) { return curve.point(range.lower + f * (range.upper - range.lower)); };
    double previous = 0;
    if (const auto* line = hint.line()) {
        EXPECT_LT(length(at(0) - line->start), 1e-9);
        EXPECT_LT(length(at(1) - line->end), 1e-9);
        for (int i = 1; i < 10; ++i) {
            const Vec3d p = at(i / 10.0);
            const Vec3d d = line->end - line->start;
            const double f = dot(p - line->start, d) / dot(d, d);
            EXPECT_LT(length(line->start + f * d - p), 1e-9);
            EXPECT_GT(f, previous);
            previous = f;
        }
        return;
    }
    const auto& arc = *hint.arc();
    const ArcFrame frame = arcFrame(arc.plane.normal);
    const auto pointAt = [&](double angle) {
        return arc.center + arc.radius * (std::cos(angle) * frame.xAxis + std::sin(angle) * frame.yAxis);
    };
    EXPECT_LT(length(at(0) - pointAt(arc.startAngle.radians())), 1e-9);
    EXPECT_LT(length(at(1) - pointAt(arc.endAngle.radians())), 1e-9);
    for (int i = 1; i < 10; ++i) {
        const Vec3d p = at(i / 10.0);
        EXPECT_NEAR(length(p - arc.center), arc.radius, 1e-9);
        const double theta = std::atan2(dot(p - arc.center, frame.yAxis), dot(p - arc.center, frame.xAxis));
        const double start = arc.startAngle.radians();
        const double f = (arc.direction == ccw ? wrapped(theta - start) : wrapped(start - theta)) / arc.sweep();
        EXPECT_GT(f, previous);
        EXPECT_LT(f, 1);
        previous = f;
    }
}

void expectDescribesLoop(const std::vector<CurveElementType>& hints, const std::vector<NURBSCurve>& loop) {
    ASSERT_EQ(hints.size(), loop.size());
    for (std::size_t i = 0; i < hints.size(); ++i) {
        SCOPED_TRACE(i);
        expectDescribes(hints[i], loop[i]);
    }
}

SketchPlane tiltedPlane() {
    const Vec3d normal = normalize(Vec3d{1, 2, 2});
    const Vec3d xAxis = normalize(cross(Vec3d{0, 0, 1}, normal));
    return SketchPlane{{1, -2, 3}, normal, xAxis};
}

TEST(ProfileCurves, HintsOfReversedBoundariesAndHolesDescribeTheirCurves) {
    for (const SketchPlane& plane : {SketchPlane::xy, SketchPlane::xz, tiltedPlane()}) {
        const Sketch sketch = sketchOn(plane);
        const Profile boundary = clockwiseFilletedRectangle();
        const Profile counterclockwiseHole = lines({{3, 2}, {6, 2}, {4, 4}});
        const Profile circleHole = Profile::circle({2, 2}, 1);
        const CurveLoops loops = toNURBSCurves(sketch, {boundary}, {counterclockwiseHole, circleHole});
        ASSERT_EQ(loops.boundaries.size(), 1u);
        ASSERT_EQ(loops.holes.size(), 2u);
        EXPECT_TRUE(BRepHelpers::isCounterClockwise(loops.boundaries[0], plane.normal));
        EXPECT_FALSE(BRepHelpers::isCounterClockwise(loops.holes[0], plane.normal));
        EXPECT_FALSE(BRepHelpers::isCounterClockwise(loops.holes[1], plane.normal));

        const auto boundaryHints = boundaryCurveHints(sketch, boundary);
        ASSERT_TRUE(boundaryHints.has_value());
        expectDescribesLoop(*boundaryHints, loops.boundaries[0]);
        const auto holeHints = holeCurveHints(sketch, {counterclockwiseHole, circleHole});
        ASSERT_EQ(holeHints.size(), 2u);
        expectDescribesLoop(holeHints[0], loops.holes[0]);
        expectDescribesLoop(holeHints[1], loops.holes[1]);

        // The fillet, now third from the end, runs counterclockwise about the normal.
        const auto* fillet = (*boundaryHints)[2].arc();
        ASSERT_NE(fillet, nullptr);
        EXPECT_EQ(fillet->direction, ccw);
        // A reversed circle runs the full turn clockwise.
        const auto* circle = holeHints[1][0].arc();
        ASSERT_NE(circle, nullptr);
        EXPECT_EQ(circle->direction, cw);
        EXPECT_EQ(circle->startAngle.radians(), 0);
        EXPECT_EQ(circle->endAngle.radians(), 2 * std::numbers::pi);
    }
}

// The plane turned by `radians` about `axis` (Rodrigues' formula), its origin moved to `origin`.
SketchPlane turnedPlane(const SketchPlane& plane, Vec3d axis, double radians, Vec3d origin) {
    const Vec3d k = normalize(axis);
    const auto turned = [&](Vec3d d) {
        return d * std::cos(radians) + cross(k, d) * std::sin(radians) + k * (dot(k, d) * (1 - std::cos(radians)));
    };
    return {origin, turned(plane.normal), turned(plane.xAxis)};
}

// A whole circle starts where its sketch's x axis points from its centre, however the plane is
// turned in space, so that turning a drawing turns its circles' seams with it; its hint runs the
// whole turn from that start, as boundary and as hole. A start taken from the normal alone swings
// about it when the plane is turned by a hair about a slanted axis (by a fraction of a turn at 1e-6
// rad), and a seam drawn onto an edge of the part stands a hair beside it.
TEST(ProfileCurves, AWholeCircleStartsOnItsSketchsXAxis) {
    std::vector<SketchPlane> planes;
    for (const double radians : {1e-9, 1e-6, 3e-5, 1e-4, 0.7, std::numbers::pi / 2, std::numbers::pi - 1e-7})
        planes.push_back(turnedPlane(SketchPlane::xy, {1, 2, 3}, radians, {12.5, -3, 1000}));
    for (const double radians : {0.3, 2.5, 4.0})
        planes.push_back(turnedPlane(tiltedPlane(), tiltedPlane().normal, radians, tiltedPlane().origin));
    const Vec2d centre{2, -1};
    const double radius = 3;
    for (const SketchPlane& plane : planes) {
        SCOPED_TRACE(::testing::Message() << "normal " << plane.normal.x << ", " << plane.normal.y << ", "
                                          << plane.normal.z << "; x axis " << plane.xAxis.x << ", "
                                          << plane.xAxis.y << ", " << plane.xAxis.z);
        const Sketch sketch = sketchOn(plane);
        const Profile circle = Profile::circle(centre, radius);
        const CurveLoops loops = toNURBSCurves(sketch, {circle}, {circle});
        ASSERT_EQ(loops.boundaries.size(), 1u);
        ASSERT_EQ(loops.holes.size(), 1u);
        const Vec3d start = plane.point(centre + Vec2d{radius, 0});
        for (const NURBSCurve& curve : {loops.boundaries[0][0], loops.holes[0][0]}) {
            EXPECT_LT(length(curve.startPoint() - start), 1e-12 * 1000);
            EXPECT_LT(length(curve.endPoint() - start), 1e-12 * 1000);
        }
        const auto boundaryHints = boundaryCurveHints(sketch, circle);
        ASSERT_TRUE(boundaryHints.has_value());
        expectDescribesLoop(*boundaryHints, loops.boundaries[0]);
        expectDescribesLoop(holeCurveHints(sketch, {circle})[0], loops.holes[0]);
    }
}

TEST(ProfileCurves, LoopsAlreadyOrientedComeBackUnchanged) {
    const Sketch sketch = sketchOn(SketchPlane::xy);
    const Profile counterclockwise = lines({{0, 0}, {4, 0}, {4, 3}, {0, 3}});
    const Profile clockwise = lines({{0, 0}, {0, 3}, {4, 3}, {4, 0}});
    const CurveLoops loops = toNURBSCurves(sketch, {counterclockwise}, {clockwise});
    for (const auto& [loop, profile] : {std::pair{&loops.boundaries[0], &counterclockwise},
                                        std::pair{&loops.holes[0], &clockwise}}) {
        ASSERT_EQ(loop->size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(loop->at(i).point(0), sketch.plane.point(profile->segments[i].start()));
        }
    }
    EXPECT_EQ(*boundaryCurveHints(sketch, counterclockwise), toCurveHints(counterclockwise, sketch.plane));
    EXPECT_EQ(holeCurveHints(sketch, {clockwise})[0], toCurveHints(clockwise, sketch.plane));

    // The clockwise rectangle as a boundary: four curves in reverse order, each running backwards,
    // and line hints with exchanged ends.
    const auto reversed = toNURBSCurves(sketch, {clockwise}, {}).boundaries[0];
    const auto hints = *boundaryCurveHints(sketch, clockwise);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& segment = clockwise.segments[3 - i];
        EXPECT_LT(length(reversed[i].point(0) - sketch.plane.point(segment.end())), 1e-12);
        EXPECT_EQ(hints[i], CurveElementType(CurveElementType::Line{sketch.plane.point(segment.end()),
                                                                     sketch.plane.point(segment.start())}));
    }
}

TEST(ProfileCurves, QuarterArcHasItsCentreAtTheOrigin) {
    const auto segment = ProfileSegment::arc({1, 0}, {0, 1}, 1, ccw);
    const NURBSCurve curve = toNURBSCurve(segment, SketchPlane::xy);
    EXPECT_LT(length(curve.point(curve.parameterRange().lower) - Vec3d{1, 0, 0}), 1e-12);
    const Vec3d middle = curve.point((curve.parameterRange().lower + curve.parameterRange().upper) / 2);
    EXPECT_NEAR(length(middle), 1, 1e-12);
    EXPECT_NEAR(middle.x, middle.y, 1e-12);
    const auto hint = toCurveHint(segment, SketchPlane::xy);
    ASSERT_NE(hint.arc(), nullptr);
    EXPECT_LT(length(hint.arc()->center), 1e-12);
    EXPECT_NEAR(hint.arc()->startAngle.radians(), 0, 1e-12);
    EXPECT_NEAR(hint.arc()->endAngle.radians(), std::numbers::pi / 2, 1e-12);
    EXPECT_EQ(hint.arc()->direction, ccw);
}

// An arc whose ends, written to ten decimals, lie a hair (5.5e-11) closer than its diameter: a
// little less than half a circle, its centre 8.3e-6 off the chord's middle (the square root of
// that hair). Drawn on the planes a part placed elsewhere is written on (their axes to ten
// decimals, a hair off unit length and square), the hint still describes the curve: one centre.
TEST(ProfileCurves, AnArcNearlyHalfACircleOnAPlaneWrittenToTenDecimalsHasOneCentre) {
    const auto segment = ProfileSegment::arc({7.7671886177, 1.1383237578}, {7.0154241189, 3.5226161346}, 1.25, ccw);
    const SketchPlane planes[] = {
        SketchPlane::xy,
        {{1000.0489675105, -2000.0242349874, 1505.9997512322},
         {0.0081612517, -0.0040391646, 0.9999585387},
         {0.9999336619, 0.0081612517, -0.0081280827}},
        {{-3999.8559246564, 2502.339733659, 3005.523123093},
         {0.0240125573, 0.3899556098, 0.9205205155},
         {0.8648848763, 0.4537079094, -0.2147633201}},
        {{0, 0, 6}, {0, 0, 1}, {0.8660254038, 0.5, 0}},
    };
    for (const SketchPlane& plane : planes) {
        SCOPED_TRACE(plane.xAxis.x);
        expectDescribes(toCurveHint(segment, plane), toNURBSCurve(segment, plane));
    }
}

TEST(ProfileCurves, SegmentFailuresAndRadiusRepair) {
    // A radius a hair below half the chord is accepted; the centre is the chord's midpoint.
    EXPECT_NO_THROW(toNURBSCurve(ProfileSegment::arc({0, 0}, {2, 0}, 1 - 1e-12, ccw), SketchPlane::xy));
    EXPECT_THROW(toNURBSCurve(ProfileSegment::arc({1, 1}, {1, 1}, 1, ccw), SketchPlane::xy), ArcError);
    const auto small = ProfileSegment::arc({0, 0}, {2, 0}, 0.9, ccw);
    try {
        toNURBSCurve(small, SketchPlane::xy);
        FAIL() << "a radius below half the chord converted";
    } catch (const ArcError& error) {
        EXPECT_EQ(error, ArcError(ArcError::RadiusTooSmall{0.9, 1}));
    }
    // Through the sketch the copy is repaired first; the hints come from the repaired arc too, so
    // the hint's radius is the curve's.
    Profile halfDisc;
    halfDisc.segments = {small, ProfileSegment::line({2, 0}, {0, 0})};
    const Sketch sketch = sketchOn(SketchPlane::xy);
    const auto loops = toNURBSCurves(sketch, {halfDisc}, {});
    const auto hints = *boundaryCurveHints(sketch, halfDisc);
    expectDescribesLoop(hints, loops.boundaries[0]);
    EXPECT_EQ(halfDisc.segments[0].radius(), 0.9);
}

TEST(ProfileCurves, InvalidProfilesNameTheSketchAndTheHole) {
    const Sketch sketch = sketchOn(SketchPlane::xy);
    const Profile square = lines({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    try {
        toNURBSCurves(sketch, {Profile{}}, {});
        FAIL();
    } catch (const EvaluationError& error) {
        EXPECT_EQ(error, EvaluationError::invalidSketch(sketch.id(), SketchError::invalidBoundary(ProfileError::empty())));
        EXPECT_EQ(error.description().rfind("Invalid sketch " + sketch.id().uuidString() + ": ", 0), 0u);
    }
    Profile open = square;
    open.segments.pop_back();
    try {
        toNURBSCurves(sketch, {square}, {square, open});
        FAIL();
    } catch (const EvaluationError& error) {
        ASSERT_TRUE(error.sketchError().has_value());
        EXPECT_EQ(error.sketchError()->kind(), SketchError::Kind::invalidHole);
        EXPECT_EQ(error.sketchError()->index(), 1);
    }
    // A profile that does not convert keeps its hints in segment order.
    EXPECT_EQ(*boundaryCurveHints(sketch, Profile{{ProfileSegment::arc({1, 1}, {1, 1}, 1, cw)}, std::nullopt}),
              toCurveHints(Profile{{ProfileSegment::arc({1, 1}, {1, 1}, 1, cw)}, std::nullopt}, sketch.plane));
}

}  // namespace
}  // namespace zintrel::DOdi
