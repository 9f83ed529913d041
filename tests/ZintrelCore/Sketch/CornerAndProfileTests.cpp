/*
 * Checks cutting and restoring the corners of a square sketch, the lengths of segments, and the
 * validation and containment tests of closed profiles. The corner tests compare segments and
 * constraints by index, because inserting a fillet or chamfer renumbers whatever follows it. The
 * profile tests build small outlines by hand and pin the order in which failures are reported and
 * the tolerance around 1e-9. Containment is even–odd counting along a ray towards +x, so the cases
 * concentrate on points where that ray touches a tangent, a joint or an edge.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "ZintrelCore/Sketch/Profile.hpp"
#include "ZintrelCore/Sketch/SegmentGeometry.hpp"
#include "ZintrelCore/Sketch/Sketch.hpp"
#include "ZintrelCore/Support/SketchTestSupport.hpp"

namespace zintrel::DOdi {
namespace {

using namespace sketchtest;

// At a right angle a fillet of radius 2 shortens both sides by 2, so the corner at (10, 0) gives
// way to the points (8, 0) and (10, 2). The returned 1 is the index of the new segment, which
// pushes the old segments 1 to 3 up to 2 to 4.
TEST(Corners, FilletTheFirstCornerOfATiedSquare) {
    Sketch sketch = tiedSquare();
    EXPECT_EQ(sketch.applyFillet(0, 2), std::optional<std::int64_t>(1));
    EXPECT_EQ(sketch.segments()[0], ProfileSegment::line({0, 0}, {8, 0}));
    EXPECT_EQ(sketch.segments()[1], ProfileSegment::fillet({8, 0}, {10, 2}, 2, ArcDirection::counterclockwise));
    EXPECT_EQ(sketch.segments()[2], ProfileSegment::line({10, 2}, {10, 10}));
    // The comparison is ordered. The three untouched ties come first with their indices moved up,
    // for example end 1 to start 2 is now end 2 to start 3. The tie at the cut corner is replaced
    // by one at either end of the fillet, followed by the two tangencies.
    EXPECT_EQ(sketch.constraints(),
              (std::vector{SketchConstraint::coincident(EndpointRef::end(2), EndpointRef::start(3)),
                           SketchConstraint::coincident(EndpointRef::end(3), EndpointRef::start(4)),
                           SketchConstraint::coincident(EndpointRef::end(4), EndpointRef::start(0)),
                           SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::start(1)),
                           SketchConstraint::coincident(EndpointRef::end(1), EndpointRef::start(2)),
                           SketchConstraint::tangent(0, 1), SketchConstraint::tangent(1, 2)}));
    Profile profile{sketch.segments(), std::nullopt};
    EXPECT_EQ(profile.validate(), std::nullopt);
    // Area by dense sampling of the even–odd containment.
    const int n = 2000;
    // The samples are cell centres, the first at 0.0025, so none falls on the sides at 0 and 10,
    // where containment depends on the edge rule.
    int inside = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (profile.contains({(i + 0.5) * 10.0 / n, (j + 0.5) * 10.0 / n})) ++inside;
    // The cut takes away a 2 × 2 corner and gives back a quarter disc of radius 2, whose area is
    // π. One sample stands for 2.5e-5 of area, so the tolerance allows about 40 wrongly counted
    // cells.
    EXPECT_NEAR(inside * 100.0 / (double(n) * n), 100 - 4 + std::numbers::pi, 1e-3);

    // Removing the fillet joins the two lines at the old corner again, with exactly equal
    // coordinates. Segment 0 is then a plain line, so a removal there is refused.
    EXPECT_TRUE(sketch.removeFilletOrChamfer(1));
    Sketch square = tiedSquare();
    EXPECT_EQ(sketch.segments(), square.segments());
    EXPECT_FALSE(sketch.removeFilletOrChamfer(0));
}

// The corner after the last segment joins segment 3 to segment 0 at (0, 0). Its fillet goes to the
// end of the list as segment 4, so the four lines keep their indices and only the reference
// indices behind them move.
TEST(Corners, TheWrappingCornerAppendsAndShiftsReferenceIndices) {
    Sketch sketch = tiedSquare();
    sketch.referenceGeometry.push_back({fixedUUID("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"),
                                        fixedUUID("00000000-0000-0000-0000-000000000002"),
                                        ProfileSegment::line({-3, 0}, {-3, 9}), false});
    // Reference elements are numbered after the segments. With segments 0 to 3 in place, index 4
    // means the reference line, and it becomes 5 once the fillet takes 4.
    sketch.addConstraint(SketchConstraint::parallel(3, 4));
    EXPECT_EQ(sketch.applyFillet(3, 2), std::optional<std::int64_t>(4));
    EXPECT_EQ(sketch.segments()[3], ProfileSegment::line({0, 10}, {0, 2}));
    EXPECT_EQ(sketch.segments()[0], ProfileSegment::line({2, 0}, {10, 0}));
    EXPECT_EQ(sketch.segments()[4].start(), (Vec2d{0, 2}));
    EXPECT_EQ(sketch.segments()[4].end(), (Vec2d{2, 0}));
    EXPECT_NE(std::find(sketch.constraints().begin(), sketch.constraints().end(), SketchConstraint::parallel(3, 5)),
              sketch.constraints().end());
    // The second tangency wraps round, from the appended fillet back to the first segment.
    EXPECT_EQ(sketch.constraints().back(), SketchConstraint::tangent(4, 0));
}

// A chamfer trims the sides just as a fillet does but adds no tangency. The rest covers refusals,
// which must return nullopt.
TEST(Corners, ChamfersAndRefusals) {
    Sketch sketch = tiedSquare();
    EXPECT_EQ(sketch.applyChamfer(0, 2), std::optional<std::int64_t>(1));
    EXPECT_EQ(sketch.segments()[1], ProfileSegment::chamfer({8, 0}, {10, 2}));
    EXPECT_EQ(std::count_if(sketch.constraints().begin(), sketch.constraints().end(),
                            [](const SketchConstraint& c) { return c.kind == SketchConstraint::Kind::tangent; }),
              0);
    const Sketch square = tiedSquare();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A distance of 10 would use up a whole side of the square, so it is refused along with zero,
    // negative and non-finite values.
    for (const double d : {10.0, 0.0, -1.0, nan, inf, -inf}) {
        Sketch copy = square;
        EXPECT_EQ(copy.applyFillet(0, d), std::nullopt) << d;
        EXPECT_EQ(copy.applyChamfer(0, d), std::nullopt) << d;
        // One copy goes through both calls, so this shows that neither refusal left a partial edit
        // behind.
        EXPECT_EQ(copy, square);
    }
    // A circle has no end to trim, although its centre lies on the end of the line. A single line
    // has no neighbour to form a corner with.
    Sketch withCircle = emptySketch({ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::circle({10, 0}, 3)});
    EXPECT_EQ(withCircle.applyFillet(0, 1), std::nullopt);
    Sketch single = emptySketch({ProfileSegment::line({0, 0}, {10, 0})});
    EXPECT_EQ(single.applyFillet(0, 1), std::nullopt);
}

TEST(Corners, SegmentLengths) {
    const double quarter = std::numbers::pi / 2;
    EXPECT_NEAR(segmentLength(ProfileSegment::arc({1, 0}, {0, 1}, 1, ArcDirection::counterclockwise)), quarter, 1e-12);
    // With the direction reversed the arc stays a quarter turn, now about (1, 1) instead of the
    // origin. Direction picks the side of the centre, not the longer way round.
    EXPECT_NEAR(segmentLength(ProfileSegment::arc({1, 0}, {0, 1}, 1, ArcDirection::clockwise)), quarter, 1e-12);
    EXPECT_NEAR(segmentLength(ProfileSegment::circle({0, 0}, 3)), 6 * std::numbers::pi, 1e-12);
    // Half the chord is 2, more than the radius of 1, so no true centre exists and the midpoint of
    // the chord is returned.
    EXPECT_EQ(arcCenterFromEndpoints({0, 0}, {4, 0}, 1, ArcDirection::counterclockwise), (Vec2d{2, 0}));
}

TEST(Profiles, ValidationReportsTheFirstFailure) {
    const auto line = [](Vec2d a, Vec2d b) { return ProfileSegment::line(a, b); };
    const auto circle = ProfileSegment::circle({0, 0}, 1);
    const std::string mixed = "Circle segments cannot be mixed with other segments in a profile";
    // The index reported is that of the circle, 0 here and 2 in the next case, wherever it stands
    // among the lines.
    EXPECT_EQ((Profile{{circle, line({0, 0}, {1, 0})}, {}}).validate(), ProfileError::invalidArc(0, mixed));
    EXPECT_EQ((Profile{{line({0, 0}, {1, 0}), line({1, 0}, {0, 0}), circle}, {}}).validate(),
              ProfileError::invalidArc(2, mixed));
    EXPECT_EQ(Profile::circle({0, 0}, 1).validate(), std::nullopt);
    EXPECT_EQ(Profile{}.validate(), ProfileError::empty());
    const auto arc = [](double r) { return ProfileSegment::arc({0, 0}, {2.5, 0}, r, ArcDirection::clockwise); };
    // An arc needs a radius of at least half its chord, here 2.5 / 2 = 1.25. Falling short by
    // 5e-10 is still accepted below.
    EXPECT_EQ((Profile{{arc(1), line({2.5, 0}, {0, 0})}, {}}).validate(),
              ProfileError::invalidArc(0, "Radius 1.0 is less than minimum required 1.25"));
    EXPECT_EQ((Profile{{arc(1.25 - 5e-10), line({2.5, 0}, {0, 0})}, {}}).validate(), std::nullopt);
    const Profile open{{line({0, 0}, {1, 0}), line({1, 0}, {1, 1}), line({1, 1}, {0, 1e-6})}, {}};
    // The joints meet exactly, so the failure comes from the last end, which misses the first
    // start by 1e-6.
    EXPECT_EQ(open.validate(), ProfileError::notClosed(length(Vec2d{0, 1e-6})));
    const Profile gap{{line({0, 0}, {1, 0}), line({1, 0}, {1, 1}), line({1, 2}, {0, 5})}, {}};
    // Segment 1 ends at (1, 1) and segment 2 starts at (1, 2), a gap of 1 after index 1. The
    // outline is not closed either, but continuity is reported first.
    EXPECT_EQ(gap.validate(), ProfileError::notContinuous(1, 1));
    EXPECT_TRUE((Profile{{line({0, 0}, {1, 0}), line({1, 0}, {5e-10, 0})}, {}}).isClosed(1e-9));
    EXPECT_FALSE((Profile{{line({0, 0}, {1, 0}), line({1, 0}, {2e-9, 0})}, {}}).validate() == std::nullopt);
    // A lone line has no joint to break, so it counts as continuous, yet its ends are 1 apart and
    // it is not closed.
    EXPECT_TRUE((Profile{{line({0, 0}, {1, 0})}, {}}).isContinuous(1e-9));
    EXPECT_FALSE((Profile{{line({0, 0}, {1, 0})}, {}}).isClosed(1e-9));
    Profile repaired{{ProfileSegment::arc({0, 0}, {4, 0}, 1, ArcDirection::clockwise),
                      ProfileSegment::arc({4, 0}, {0, 0}, 3, ArcDirection::clockwise)},
                     {}};
    // Both chords are 4 long, so the smallest radius is 2. The radius of 1 is raised to it, and
    // the radius of 3 already suffices and stays.
    repaired.repairArcRadii();
    EXPECT_EQ(repaired.segments[0].radius(), 2.0);
    EXPECT_EQ(repaired.segments[1].radius(), 3.0);
}

// The ray starts at from and runs towards +x, so parts of the segment to the left of it are not
// counted.
struct RayCase {
    const char* name;
    Vec2d from;
    ProfileSegment segment;
    int crossings;
};

TEST(Profiles, RayCrossingsAndContainment) {
    const auto unit = ProfileSegment::circle({0, 0}, 1);
    const auto upper = ProfileSegment::arc({1, 0}, {-1, 0}, 1, ArcDirection::counterclockwise);
    const RayCase cases[] = {
        {"circle from its centre", {0, 0}, unit, 1},
        {"circle from the left", {-2, 0}, unit, 2},
        {"circle touched at the top", {-2, 1}, unit, 1},
        {"upper half from above the chord", {0, 0.5}, upper, 1},
        {"upper half from below the chord", {0, -0.5}, upper, 0},
        {"horizontal line", {0, 0}, ProfileSegment::line({1, 0}, {2, 0}), 0},
    };
    // From (-2, 1) the ray only grazes the top of the unit circle and counts once. A horizontal
    // line lying along the ray counts zero, which leaves its neighbours to decide the parity.
    for (const RayCase& c : cases) EXPECT_EQ(Profile::countRayIntersections(c.from, c.segment), c.crossings) << c.name;

    const Profile square = Profile::rectangle({0.5, 0.5}, 1, 1);
    // The outline starts at the top right corner and runs counterclockwise, which fixes the
    // segment indices a caller can rely on.
    EXPECT_EQ(Profile::rectangle({0, 0}, 4, 2).segments,
              (std::vector{ProfileSegment::line({2, 1}, {-2, 1}), ProfileSegment::line({-2, 1}, {-2, -1}),
                           ProfileSegment::line({-2, -1}, {2, -1}), ProfileSegment::line({2, -1}, {2, 1})}));
    // The square covers 0 to 1 on both axes. Points on its lower and left edges are inside and
    // those on its upper and right edges outside, so a point on the shared edge of two adjoining
    // squares belongs to one of them.
    EXPECT_TRUE(square.contains({0.5, 0.5}));
    EXPECT_TRUE(square.contains({0.5, 0}));
    EXPECT_FALSE(square.contains({0.5, 1}));
    EXPECT_TRUE(square.contains({0, 0.5}));
    EXPECT_FALSE(square.contains({1, 0.5}));
    EXPECT_FALSE(Profile{}.contains({0, 0}));

    // A circle drawn as two half arcs: the ray through both joints counts once.
    const Profile halves{{upper, ProfileSegment::arc({-1, 0}, {1, 0}, 1, ArcDirection::counterclockwise)}, {}};
    // From the origin the ray leaves through the joint at (1, 0). Counting it for both arcs would
    // give 2 and put the centre outside. From (-2, 0) it passes both joints, which makes 2 and is
    // rightly outside.
    EXPECT_TRUE(halves.contains({0, 0}));
    EXPECT_TRUE(halves.contains({0.5, 0}));
    EXPECT_FALSE(halves.contains({2, 0}));
    EXPECT_FALSE(halves.contains({-2, 0}));
    // A line–arc joint on the ray counts once too.
    const Profile dome{{ProfileSegment::line({-1, -1}, {1, -1}), ProfileSegment::line({1, -1}, {1, 0}), upper,
                        ProfileSegment::line({-1, 0}, {-1, -1})},
                       {}};
    // Here the joint at (1, 0) belongs to the right side and the arc. At height 0.5 the ray
    // instead meets the arc alone, near x = 0.866.
    EXPECT_TRUE(dome.contains({0, 0}));
    EXPECT_TRUE(dome.contains({0, 0.5}));
    EXPECT_FALSE(dome.contains({0, 1.5}));
}

}  // namespace
}  // namespace zintrel::DOdi
