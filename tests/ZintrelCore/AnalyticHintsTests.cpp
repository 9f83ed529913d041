/*
 * Checks the value types that describe arcs, curve elements, surfaces and seams analytically,
 * comparing each with results worked out by hand. The first tests fix how a plane normal yields
 * the axes arc angles are measured from, and how two angles and a direction give a sweep. The
 * later ones fix that equality is exact, down to a profile nested in a surface, and that a seam
 * hint hashes and is named by its ordinal. The tests share no mutable state, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "HintTestSupport.hpp"
#include "ZintrelCore/AnalyticHints.hpp"

namespace zintrel {
namespace {

using hinttest::arc;
using hinttest::pi;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(ArcFrame, MeasuresFromTheReferenceOfTheNormal) {
    struct Case {
        const char* name;
        Vec3d normal;
        Vec3d x;
        Vec3d y;
    };
    // Off the Z axis, each expected x is Z × normal and y is normal × x: for +Y, Z × Y gives (-1,
    // 0, 0), and Y × (-X) gives +Z. For ±Z that first product is zero, so +X is the reference
    // instead, and only y changes sign with the normal.
    const Case cases[] = {
        {"PlusZ", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {"MinusZ", {0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
        {"PlusX", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {"MinusY", {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {"PlusY", {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ArcFrame frame = arcFrame(c.normal);
        EXPECT_EQ(frame.xAxis, c.x);
        EXPECT_EQ(frame.yAxis, c.y);
    }
}

TEST(ArcFrame, UsesTheGeneralFrameJustOutsideTheZThreshold) {
    // The curve makers switch to the ±Z frame within 1e-9; the hint within 1e-10. A unit normal with
    // n.z = 1 − 5e-10 is ±Z for the makers but takes the general branch here, whose reference turns
    // a quarter away from +X. Angles written and read through arcFrame stay consistent regardless.
    const double z = 1 - 5e-10;
    // The x component makes the length 1: 1 − z² is about 1e-9, so x is about 3.2e-5, a very
    // slight tilt from +Z.
    const Vec3d normal{std::sqrt(1 - z * z), 0, z};
    const ArcFrame frame = arcFrame(normal);
    EXPECT_EQ(frame.xAxis, (Vec3d{0, 1, 0}));
    EXPECT_NEAR(dot(frame.yAxis, normal), 0, 1e-15);
    EXPECT_NEAR(length(frame.yAxis), 1, 1e-15);
}

TEST(CurveElementType, SweepRunsInTheArcsDirection) {
    using D = ArcDirection;
    struct Case {
        const char* name;
        double start;
        double end;
        D direction;
        double sweep;
    };
    // A negative difference gains a full turn: counterclockwise from 300° to 60° is 60 − 300 + 360
    // = 120°, and clockwise from 60° to 300° is the same. Equal angles sweep 0, while 0 to 2π
    // sweeps the whole circle, so the two must not be reduced to the same angle.
    const Case cases[] = {
        {"FullCircle", 0, 2 * pi, D::counterclockwise, 2 * pi},
        {"UpperHalfCounterclockwise", 3 * pi / 2, pi / 2, D::counterclockwise, pi},
        {"SameAnglesClockwise", 3 * pi / 2, pi / 2, D::clockwise, pi},
        {"AcrossZero", 300 * pi / 180, 60 * pi / 180, D::counterclockwise, 2 * pi / 3},
        {"ClockwiseAcrossZero", 60 * pi / 180, 300 * pi / 180, D::clockwise, 2 * pi / 3},
        {"EqualAngles", 1, 1, D::clockwise, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CurveElementType::Arc a{
            {0, 0, 0}, 1, Angle::rad(c.start), Angle::rad(c.end), Plane{{0, 0, 1}, {0, 0, 0}}, c.direction};
        EXPECT_NEAR(a.sweep(), c.sweep, 1e-15);
    }
}

TEST(CurveElementType, EqualityIsExactFieldByField) {
    const CurveElementType base = arc({1, 2, 3}, 2, 10, 80, {0, 0, 1});
    EXPECT_EQ(base, CurveElementType(arc({1, 2, 3}, 2, 10, 80, {0, 0, 1})));

    // The same arc with another plane point, and the mirrored description with the opposite normal
    // (its angles run the other way), are different records.
    auto movedPlanePoint = *base.arc();
    movedPlanePoint.plane.point = {5, 5, 5};
    EXPECT_NE(base, CurveElementType(movedPlanePoint));
    auto flipped = *base.arc();
    flipped.plane.normal = {0, 0, -1};
    EXPECT_NE(base, CurveElementType(flipped));

    // Doubles compare as doubles: −0 equals 0, NaN equals nothing, not even itself.
    const CurveElementType zero = CurveElementType::Line{{0, 0, 0}, {1, 0, 0}};
    EXPECT_EQ(zero, CurveElementType(CurveElementType::Line{{-0.0, 0, 0}, {1, -0.0, 0}}));
    const CurveElementType notANumber = CurveElementType::Line{{nan, 0, 0}, {1, 0, 0}};
    // Both operands are one object, so an equality that took a shortcut on identical addresses
    // would fail here.
    EXPECT_NE(notANumber, notANumber);
    // A difference of 1e-300 would vanish under any practical tolerance, so this holds only for
    // exact comparison.
    EXPECT_NE(zero, CurveElementType(CurveElementType::Line{{0, 0, 0}, {1, 0, 1e-300}}));
}

TEST(SurfaceGeometry, EqualityComparesCasesAndNestedProfiles) {
    const CurveElementType line = CurveElementType::Line{{0, 0, 0}, {1, 0, 0}};
    const Axis z{{0, 0, 0}, {0, 0, 1}};
    const SurfaceGeometry revolved = SurfaceGeometry::Revolved{line, z, Angle::deg(90), SeamHint::none};
    EXPECT_EQ(revolved, SurfaceGeometry(SurfaceGeometry::Revolved{line, z, Angle::deg(90), SeamHint::none}));
    EXPECT_NE(revolved, SurfaceGeometry(SurfaceGeometry::Revolved{line, z, Angle::deg(90), SeamHint::end}));
    // Only the nested profile differs from the first surface, so equality has to descend into it.
    EXPECT_NE(revolved, SurfaceGeometry(SurfaceGeometry::Revolved{arc({0, 0, 0}, 1, 0, 90, {0, -1, 0}), z,
                                                                  Angle::deg(90), SeamHint::none}));
    EXPECT_NE(revolved,
              SurfaceGeometry(SurfaceGeometry::Extruded{line, {0, 0, 1}, Angle::zero(), {0, 0, 0}}));
    const SurfaceGeometry plane = SurfaceGeometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1}, {0, 2}};
    EXPECT_NE(plane,
              SurfaceGeometry(SurfaceGeometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1}, {0, 3}}));
}

TEST(SeamHint, HashesByOrdinalAndNamesItsCases) {
    // The order matters: each position serves below as the expected ordinal, for the hash as well
    // as the name.
    const SeamHint hints[] = {SeamHint::none, SeamHint::start, SeamHint::end, SeamHint::vStart,
                              SeamHint::vEnd};
    const char* names[] = {"none", "start", "end", "vStart", "vEnd"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(std::hash<SeamHint>{}(hints[i]), std::hash<std::size_t>{}(i));
        EXPECT_EQ(seamHintCaseNames[static_cast<std::size_t>(hints[i])], names[i]);
    }
}

}  // namespace
}  // namespace zintrel
