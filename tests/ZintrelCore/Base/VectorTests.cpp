/*
 * Checks the vector arithmetic and the text written for numbers. Results are compared with exact
 * equality, so a change in the order of operations or in rounding can fail a test even when the
 * mathematics stays the same.
 */
#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Base/Version.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ZintrelCore/Base/NumberFormat.hpp"

namespace zintrel {
namespace {

TEST(Vector, NormalizeDividesAndGivesZeroForDegenerateInput) {
    EXPECT_EQ(normalize(Vec2d{3, 4}), (Vec2d{0.6, 0.8}));
    EXPECT_EQ(normalize(Vec3d{0, 0, 2}), (Vec3d{0, 0, 1}));
    EXPECT_EQ(normalize(Vec3d{}), Vec3d{});
    // One NaN component makes the whole length NaN, and the answer must be the zero vector rather
    // than NaN passed on.
    EXPECT_EQ(normalize(Vec3d{std::nan(""), 1, 0}), Vec3d{});
    // The sum of squares underflows to zero, so the length test fails.
    EXPECT_EQ(normalize(Vec3d{1.5e-162, 1.5e-162, 1.5e-162}), Vec3d{});
    EXPECT_EQ(normalize(Vec3f{0, 3, 4}), (Vec3f{0, 0.6f, 0.8f}));
}

TEST(Vector, NormalizeAssumingNonZeroHasNoGuard) {
    const Vec3d v = normalizeAssumingNonZero(Vec3d{});
    // Dividing 0 by 0 gives NaN, which is unequal even to itself, so isnan has to judge each
    // component.
    EXPECT_TRUE(std::isnan(v.x) && std::isnan(v.y) && std::isnan(v.z));
    EXPECT_EQ(normalizeAssumingNonZero(Vec3d{0, 0, 4}), (Vec3d{0, 0, 1}));
}

TEST(Vector, ProductsFollowTheRightHandRule) {
    EXPECT_EQ(cross(Vec3d{1, 0, 0}, Vec3d{0, 1, 0}), (Vec3d{0, 0, 1}));
    const Vec3d a{1.5, -2, 7};
    EXPECT_EQ(cross(a, a), Vec3d{});
    EXPECT_EQ(dot(Vec3d{1, 2, 3}, Vec3d{4, 5, 6}), 32.0);
    EXPECT_EQ(lengthSquared(Vec2d{3, 4}), 25.0);
    EXPECT_EQ(length(Vec3d{2, 3, 6}), 7.0);
}

// Doubles near 1e16 are 2 apart, so 1e16 + 1 is a tie that rounds back to 1e16.
TEST(Vector, SumsRunLeftToRight) {
    // (1e16 + 1) + (-1e16) loses the 1; a different association would keep it.
    EXPECT_EQ(dot(Vec3d{1e8, 1, 1e8}, Vec3d{1e8, 1, -1e8}), 0.0);
}

TEST(Vector, ConstantsHaveTheirFixedValues) {
    EXPECT_EQ(globalTolerance, 1e-9);
    EXPECT_EQ(zintrelVersion, "0.2.0");
    EXPECT_EQ(zintrelBuildNumber, "1");
}

TEST(NumberFormat, WritesShortestRoundTripText) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {{5, "5.0"},      {0.1, "0.1"},      {-2.5, "-2.5"},
                          {1e-5, "1e-05"}, {1e16, "1e+16"},   {1.25e-7, "1.25e-07"},
                          {0, "0.0"},      {1e300, "1e+300"}, {123456.789, "123456.789"}};
    for (const Case& c : cases) EXPECT_EQ(formatDouble(c.value), c.text) << c.text;
    // Widened to double, 0.4f is about 0.4000000059604645, so the shortest text has to be chosen
    // at float precision.
    EXPECT_EQ(formatFloat(0.4f), "0.4");
    EXPECT_EQ(formatDouble(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(formatDouble(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(formatFixed(-29.999999999999996, 2), "-30.00");
    EXPECT_EQ(formatFixed(90, 2), "90.00");
    EXPECT_EQ(formatVector(Vec3d{1, -0.5, 2e-6}), "(1.0, -0.5, 2e-06)");
}

}  // namespace
}  // namespace zintrel
