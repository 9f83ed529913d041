/*
 * Pins down how boxes, angles, axes and planes behave, mostly by exact comparison of doubles, so a
 * changed order of arithmetic or a changed tolerance shows up as a failure. Each test builds its
 * own values; the constant unit box is the one thing that several of the box tests share. The
 * weight lies on edge cases: empty and NaN input, touching faces, lines of no length, signed zero
 * and offsets around 1e-9.
 */
#include "ZintrelCore/Values/AABB.hpp"
#include "ZintrelCore/Values/Angle.hpp"
#include "ZintrelCore/Values/Axis.hpp"
#include "ZintrelCore/Values/CoreInfo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include "ZintrelCore/Values/Plane.hpp"

namespace zintrel {
namespace {

const AABB unitBox{{0, 0, 0}, {1, 1, 1}};

TEST(AABB, FromPointsTakesComponentwiseExtremes) {
    // An empty list gives a box with both corners at the default vector, not inverted or infinite
    // bounds.
    const AABB empty(std::vector<Vec3d>{});
    EXPECT_EQ(empty.min, Vec3d{});
    EXPECT_EQ(empty.max, Vec3d{});
    const AABB single(std::vector<Vec3d>{{4, -2, 7}});
    EXPECT_EQ(single.min, (Vec3d{4, -2, 7}));
    EXPECT_EQ(single.max, (Vec3d{4, -2, 7}));
    const AABB two(std::vector<Vec3d>{{1, 5, -2}, {3, 0, 4}});
    EXPECT_EQ(two.min, (Vec3d{1, 0, -2}));
    EXPECT_EQ(two.max, (Vec3d{3, 5, 4}));
    // A NaN component never replaces a bound.
    const AABB withNaN(std::vector<Vec3d>{{1, 1, 1}, {std::nan(""), 2, 0}});
    // The NaN x is passed over, while the same point's y = 2 and z = 0 still move the bounds.
    EXPECT_EQ(withNaN.min, (Vec3d{1, 1, 0}));
    EXPECT_EQ(withNaN.max, (Vec3d{1, 2, 1}));
}

TEST(AABB, MeasuresAndCombines) {
    const AABB box{{0, 0, 0}, {2, 3, 6}};
    EXPECT_EQ(box.center(), (Vec3d{1, 1.5, 3}));
    EXPECT_EQ(box.diagonalLength(), 7.0);
    EXPECT_EQ(box.expanded(1).min, (Vec3d{-1, -1, -1}));
    // A negative margin shrinks the box: the corner (2, 3, 6) moves in to (1, 2, 5).
    EXPECT_EQ(box.expanded(-1).max, (Vec3d{1, 2, 5}));
    const AABB u = unitBox.unionWith({{-1, 0.5, 0.5}, {0.5, 2, 0.5}});
    EXPECT_EQ(u.min, (Vec3d{-1, 0, 0}));
    EXPECT_EQ(u.max, (Vec3d{1, 2, 1}));
}

TEST(AABB, IntersectionOfTouchingBoxesIsFlatAndOfSeparatedBoxesNothing) {
    // The boxes share just the face x = 1, so the result has no thickness in x but is still a box.
    const auto flat = unitBox.intersection({{1, 0, 0}, {2, 1, 1}});
    ASSERT_TRUE(flat.has_value());
    EXPECT_EQ(flat->min, (Vec3d{1, 0, 0}));
    EXPECT_EQ(flat->max, (Vec3d{1, 1, 1}));
    EXPECT_FALSE(unitBox.intersection({{0, 0, 1.0000001}, {1, 1, 2}}).has_value());
    const auto overlap = unitBox.intersection({{0.5, -1, 0.25}, {3, 0.5, 0.75}});
    ASSERT_TRUE(overlap.has_value());
    EXPECT_EQ(overlap->min, (Vec3d{0.5, 0, 0.25}));
    EXPECT_EQ(overlap->max, (Vec3d{1, 0.5, 0.75}));
}

TEST(AABB, ClipLineKeepsThePartInsideTheBox) {
    struct Case {
        const char* name;
        Vec3d start, end;
        std::optional<std::pair<Vec3d, Vec3d>> expected;
    };
    const Case cases[] = {
        {"Crossing", {-1, 0.5, 0.5}, {2, 0.5, 0.5}, std::pair{Vec3d{0, 0.5, 0.5}, Vec3d{1, 0.5, 0.5}}},
        {"Inside", {0.2, 0.2, 0.2}, {0.8, 0.7, 0.6}, std::pair{Vec3d{0.2, 0.2, 0.2}, Vec3d{0.8, 0.7, 0.6}}},
        {"EndsOnFace", {-1, 0.5, 0.5}, {0, 0.5, 0.5}, std::pair{Vec3d{0, 0.5, 0.5}, Vec3d{0, 0.5, 0.5}}},
        {"ParallelOutside", {2, 0.5, 0.5}, {2, 0.5, 3}, std::nullopt},
        {"ParallelOnFace", {0, 0.5, -1}, {0, 0.5, 2}, std::pair{Vec3d{0, 0.5, 0}, Vec3d{0, 0.5, 1}}},
        {"ZeroLengthInside",
         {0.5, 0.5, 0.5},
         {0.5, 0.5, 0.5},
         std::pair{Vec3d{0.5, 0.5, 0.5}, Vec3d{0.5, 0.5, 0.5}}},
        {"ZeroLengthOutside", {1.5, 0.5, 0.5}, {1.5, 0.5, 0.5}, std::nullopt},
        {"Missing", {-1, 2, 0.5}, {2, 2.5, 0.5}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clipped = unitBox.clipLine(c.start, c.end);
        // Stops the test on a mismatch; past this point a clipped line implies an expected one, so
        // reading c.expected below is valid.
        ASSERT_EQ(clipped.has_value(), c.expected.has_value());
        if (!clipped) continue;
        EXPECT_EQ(clipped->start, c.expected->first);
        EXPECT_EQ(clipped->end, c.expected->second);
    }
}

TEST(Angle, ConvertsWithTheProductBeforeTheDivision) {
    EXPECT_EQ(Angle::deg(180), Angle::straightAngle());
    EXPECT_EQ(Angle::rad(Angle::pi / 2).degrees(), 90.0);
    // The last digit is the rounding left by going to radians and back; another order of
    // operations may round differently and fail here.
    EXPECT_EQ(Angle::deg(-30).degrees(), -29.999999999999996);
    EXPECT_EQ(Angle::deg(90).description(), "90.00\u00B0");
    EXPECT_EQ(Angle::deg(-30).description(), "-30.00\u00B0");
    // Angles aren't wrapped into one turn.
    EXPECT_EQ(Angle::rad(3 * Angle::pi).radians(), 3 * Angle::pi);
    EXPECT_EQ(Angle::fullRotation().radians(), 2 * std::numbers::pi);
    EXPECT_EQ(Angle::rightAngle().radians(), std::numbers::pi / 2);
}

TEST(Angle, ArithmeticAndOrdering) {
    EXPECT_EQ(Angle::rad(1) + Angle::rad(2), Angle::rad(3));
    EXPECT_EQ(Angle::rad(1) - Angle::rad(2), Angle::rad(-1));
    EXPECT_EQ(2.0 * Angle::rad(1.5), Angle::rad(3));
    EXPECT_EQ(Angle::rad(3) / 2.0, Angle::rad(1.5));
    EXPECT_TRUE(std::isinf((Angle::rad(1) / 0.0).radians()));
    // -0.0 equals 0.0, so the two must also hash alike.
    EXPECT_EQ(Angle::rad(0), -Angle::rad(0));
    EXPECT_EQ(std::hash<Angle>{}(Angle::rad(0)), std::hash<Angle>{}(-Angle::rad(0)));
    EXPECT_LT(Angle::rad(1), Angle::rad(2));
    const Angle nan = Angle::rad(std::numeric_limits<double>::quiet_NaN());
    // With NaN, <= and >= act as the negations of > and <, so both hold although equality doesn't.
    EXPECT_FALSE(nan < Angle::zero());
    EXPECT_FALSE(nan > Angle::zero());
    EXPECT_TRUE(nan <= Angle::zero());
    EXPECT_TRUE(nan >= Angle::zero());
    EXPECT_FALSE(nan == nan);
}

TEST(Axis, KeepsItsDirectionAsGiven) {
    const Axis axis{{1, 2, 3}, {0, 0, 2}};
    EXPECT_EQ(axis.direction, (Vec3d{0, 0, 2}));
    EXPECT_NE(axis, (Axis{{1, 2, 3}, {0, 0, 1}}));
    EXPECT_EQ(ZintrelCoreInfo::version, "0.2.0");
    EXPECT_EQ(ZintrelCoreInfo::buildNumber, "1");
}

TEST(Plane, ValidityIsAStrictLengthTest) {
    // The length must exceed 1e-9: a normal of just that length fails, one of 2e-9 passes.
    EXPECT_FALSE((Plane{{0, 0, 1e-9}, {}}).isValid());
    EXPECT_TRUE((Plane{{0, 0, 2e-9}, {}}).isValid());
    EXPECT_FALSE((Plane{{std::nan(""), 0, 1}, {}}).isValid());
}

TEST(Plane, GeometricEqualityIgnoresNormalLengthSenseAndPoint) {
    const Plane a{{0, 0, 1}, {0, 0, 0}};
    const Plane b{{0, 0, -5}, {3, 4, 0}};
    // The normal of b is reversed and five times as long, but its point (3, 4, 0) also lies in z =
    // 0.
    EXPECT_TRUE(a.isEqual(b));
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.isEqual({{std::sin(1e-3), 0, std::cos(1e-3)}, {0, 0, 0}}));
    // An offset of 1e-9 along the normal still counts as the same plane, 2e-9 doesn't.
    EXPECT_FALSE(a.isEqual({{0, 0, 1}, {0, 0, 2e-9}}));
    EXPECT_TRUE(a.isEqual({{0, 0, 1}, {0, 0, 1e-9}}));
    const Plane zero{{0, 0, 0}, {0, 0, 0}};
    // A plane without a usable normal isn't geometrically equal even to itself.
    EXPECT_FALSE(zero.isEqual(zero));
}

}  // namespace
}  // namespace zintrel
