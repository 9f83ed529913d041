/*
 * Pins down the value types that sketches are built from: planes, profile segments, endpoints and
 * errors. The geometry tests fix how points map between sketch and model space, how a segment
 * reacts when one end is replaced, and what position an index yields. The error tests fix the
 * exact texts and the encoded form, so a change in wording, rounding or key names shows up here.
 * Each test stands alone and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <string>

#include "ZintrelCore/Coding/JSONCoding.hpp"
#include "ZintrelCore/Sketch/Profile.hpp"
#include "ZintrelCore/Sketch/Sketch.hpp"
#include "ZintrelCore/Support/SerializationTestSupport.hpp"
#include "ZintrelCore/Support/SketchTestSupport.hpp"

namespace zintrel::DOdi {
namespace {

using namespace sketchtest;
using zintrel::testing::jsonRoundTrip;
using zintrel::testing::payloadRoundTrip;

TEST(SketchRecords, PresetPlanesMapSketchPointsIntoModelSpaceAndBack) {
    EXPECT_EQ(SketchPlane::xy.point(Vec2d{2, 3}), (Vec3d{2, 3, 0}));
    // The second sketch coordinate becomes model z on this plane, and y stays 0.
    EXPECT_EQ(SketchPlane::xz.point(Vec2d{2, 3}), (Vec3d{2, 0, 3}));
    EXPECT_EQ(SketchPlane::yz.point(Vec2d{2, 3}), (Vec3d{0, 2, 3}));
    // The inner call lifts the 2D point into model space and the outer one, the overload for 3D
    // points, brings it back. The two must cancel out on each plane.
    for (const SketchPlane* plane : {&SketchPlane::xy, &SketchPlane::xz, &SketchPlane::yz})
        EXPECT_EQ(plane->point(plane->point(Vec2d{2, 3})), (Vec2d{2, 3}));
    // The distance from the plane is dropped.
    EXPECT_EQ(SketchPlane::xy.point(Vec3d{4, 5, 7}), (Vec2d{4, 5}));
}

TEST(SketchRecords, MovingAnArcEndRaisesTheRadiusJustPastHalfTheNewChord) {
    // The radius is exactly half the chord of 2, the smallest that can span it, so any longer
    // chord forces a larger one.
    const auto small = ProfileSegment::arc({0, 0}, {2, 0}, 1.0, ArcDirection::clockwise);
    EXPECT_EQ(small.withEnd({4, 0}), ProfileSegment::arc({0, 0}, {4, 0}, 2.001, ArcDirection::clockwise));
    // Replacing the start follows the same rule: from (-2, 0) to (2, 0) the chord is 4, so the
    // radius becomes 2.001.
    EXPECT_EQ(small.withStart({-2, 0}), ProfileSegment::arc({-2, 0}, {2, 0}, 2.001, ArcDirection::clockwise));
    // Half the new chord is 2, well within a radius of 5, so the radius stays. It is only ever
    // raised when it is too small.
    const auto large = ProfileSegment::fillet({0, 0}, {2, 0}, 5.0, ArcDirection::counterclockwise);
    EXPECT_EQ(large.withEnd({4, 0}), ProfileSegment::fillet({0, 0}, {4, 0}, 5.0, ArcDirection::counterclockwise));
    const auto circle = ProfileSegment::circle({1, 1}, 2);
    // A circle has no separate ends: setting either one moves the centre and keeps the radius.
    EXPECT_EQ(circle.withEnd({3, 3}), ProfileSegment::circle({3, 3}, 2));
    EXPECT_EQ(circle.withStart({3, 3}), ProfileSegment::circle({3, 3}, 2));
    EXPECT_EQ(circle.start(), (Vec2d{1, 1}));
    EXPECT_EQ(circle.end(), (Vec2d{1, 1}));
    EXPECT_EQ(ProfileSegment::chamfer({0, 0}, {1, 1}).translated({1, 2}), ProfileSegment::chamfer({1, 2}, {2, 3}));
    EXPECT_EQ(circle.translated({1, 2}), ProfileSegment::circle({2, 3}, 2));

    // A chord past 1e154 overflows when squared; the radius still comes out finite.
    const auto far = small.withEnd({1e200, 0});
    // Squaring 1e200 exceeds the range of a double and gives infinity, so the chord length can't
    // be taken as a plain root of squares.
    ASSERT_TRUE(std::isfinite(far.radius()));
    // Half of 1e200 is 5e199; the small margin added to half the chord is lost at this size.
    EXPECT_DOUBLE_EQ(far.radius(), 5e199);
}

TEST(SketchRecords, PositionsFollowTheIndexDomain) {
    Sketch sketch = fullSketch();  // five segments, one reference element
    // Valid indices are -1 for the origin, 0 to 4 for segments and 5 for the reference element.
    // Anything outside yields (0, 0), so a caller can't tell a bad index from the origin by the
    // position alone.
    EXPECT_EQ(sketch.position(EndpointRef::origin), (Vec2d{0, 0}));
    EXPECT_EQ(sketch.position(EndpointRef::end(-2)), (Vec2d{0, 0}));
    EXPECT_EQ(sketch.position(EndpointRef::end(6)), (Vec2d{0, 0}));
    EXPECT_EQ(sketch.position(EndpointRef::end(5)), (Vec2d{-5, 5}));
    EXPECT_EQ(sketch.position(EndpointRef::start(2)), (Vec2d{20, 20}));
    EXPECT_EQ(sketch.position(EndpointRef::end(2)), (Vec2d{20, 20}));
    EXPECT_EQ(EndpointRef::start(2), (EndpointRef{2, EndpointRef::Endpoint::start}));
    // The index alone decides, so -1 is the origin even when the endpoint says end.
    EXPECT_TRUE((EndpointRef{-1, EndpointRef::Endpoint::end}).isOrigin());
}

// Both conditions are needed: two circles fail on the count, and a single arc fails on the kind.
TEST(SketchRecords, OnlyAProfileOfOneCircleIsASingleCircle) {
    EXPECT_TRUE(Profile::circle({0, 0}, 1).isSingleCircle());
    EXPECT_FALSE((Profile{{ProfileSegment::circle({0, 0}, 1), ProfileSegment::circle({5, 0}, 1)}, {}}).isSingleCircle());
    EXPECT_FALSE(
        (Profile{{ProfileSegment::arc({0, 0}, {1, 0}, 1, ArcDirection::clockwise)}, {}}).isSingleCircle());
}

TEST(SketchErrors, TextsAreExactAndLocaleFree) {
    // Gaps are printed with four decimals, so 0.000012 shows as 0.0000 and 12.34567 rounds to
    // 12.3457. shortestDecimal does not round to a fixed width: it keeps 1.2499999995 and writes
    // whole numbers with a trailing .0. The escaped bytes are an em dash in UTF-8, and the space
    // after them ends the last hex escape.
    const struct {
        std::string actual;
        std::string expected;
    } cases[] = {
        {ProfileError::empty().description(), "Profile has no segments"},
        {ProfileError::notContinuous(3, 0.000012).description(), "Profile is not continuous: gap of 0.0000 at segment 3"},
        {ProfileError::notClosed(12.34567).description(),
         "Profile is not closed: gap of 12.3457 between last and first segment"},
        {ProfileError::invalidArc(2, "why").description(), "Invalid arc at segment 2: why"},
        {ConstraintError::invalidSegmentIndex(-4).description(), "Invalid segment index: -4"},
        {ConstraintError::alreadyCoincident(EndpointRef::end(2), EndpointRef::start(5)).description(),
         "Endpoints are already coincident: segment 2.end and segment 5.start"},
        {ConstraintError::notALineSegment(1).description(),
         "Segment 1 is not a line segment (constraint only valid for lines)"},
        {ConstraintError::notAnArcSegment(1).description(), "Segment 1 is not an arc segment (constraint only valid for arcs)"},
        {ConstraintError::notACircleSegment(1).description(),
         "Segment 1 is not a circle segment (constraint only valid for circles)"},
        {ConstraintError::duplicateConstraint().description(), "Duplicate constraint: this constraint already exists"},
        {SketchError::invalidBoundary(ProfileError::empty()).description(),
         "Invalid boundary profile: Profile has no segments"},
        {SketchError::invalidHole(1, ProfileError::notClosed(0.25)).description(),
         "Invalid hole profile at index 1: Profile is not closed: gap of 0.2500 between last and first segment"},
        {SketchError::noProfile().description(), "No profile resolved for sketch \xE2\x80\x94 select a region first"},
        {shortestDecimal(1.0), "1.0"},
        {shortestDecimal(1.25), "1.25"},
        {shortestDecimal(0.5), "0.5"},
        {shortestDecimal(1e-10), "1e-10"},
        {shortestDecimal(1.25 - 5e-10), "1.2499999995"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
    // Equality compares the stored gap, not the text. Both gaps print as 0.1000, so equal
    // descriptions do not mean equal errors.
    EXPECT_NE(ProfileError::notClosed(0.1), ProfileError::notClosed(0.10000000001));
    EXPECT_EQ(ProfileError::notClosed(0.1).description(), ProfileError::notClosed(0.10000000001).description());
}

TEST(SketchErrors, EveryCaseRoundTripsThroughBothBackEnds) {
    const ProfileError profileErrors[] = {ProfileError::empty(), ProfileError::notContinuous(3, 0.5),
                                          ProfileError::notClosed(1e-6), ProfileError::invalidArc(2, "Radius 1.0")};
    for (const ProfileError& e : profileErrors) {
        EXPECT_EQ(payloadRoundTrip(e), e);
        EXPECT_EQ(jsonRoundTrip(e), e);
        // A hole error wraps a profile error, so this checks that the nested value and the index
        // beside it both survive.
        const SketchError hole = SketchError::invalidHole(4, e);
        EXPECT_EQ(payloadRoundTrip(hole), hole);
        EXPECT_EQ(jsonRoundTrip(SketchError::invalidBoundary(e)), SketchError::invalidBoundary(e));
    }
    const ConstraintError constraintErrors[] = {
        ConstraintError::invalidSegmentIndex(-4),
        ConstraintError::alreadyCoincident(EndpointRef::end(2), EndpointRef::start(5)),
        ConstraintError::notALineSegment(1), ConstraintError::notAnArcSegment(2),
        ConstraintError::notACircleSegment(3), ConstraintError::duplicateConstraint()};
    for (const ConstraintError& e : constraintErrors) {
        EXPECT_EQ(payloadRoundTrip(e), e);
        EXPECT_EQ(jsonRoundTrip(e), e);
    }
    // Sorted keys fix the order of the output, which an exact text comparison relies on.
    JSONEncoder sorted;
    sorted.options.sortedKeys = true;
    // A case without values still gets an empty object, while an unnamed value is stored under _0.
    // Round trips alone would miss a format change made to encoder and decoder together, so the
    // literal text is checked here.
    EXPECT_EQ(sorted.encode(SketchError::noProfile()), R"({"noProfile":{}})");
    EXPECT_EQ(JSONDecoder().decode<SketchError>(R"({"noProfile":{}})"), SketchError::noProfile());
    EXPECT_EQ(sorted.encode(ConstraintError::invalidSegmentIndex(7)), R"({"invalidSegmentIndex":{"_0":7}})");
}

}  // namespace
}  // namespace zintrel::DOdi
