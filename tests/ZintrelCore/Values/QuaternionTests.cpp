/*
 * Checks quaternion products and the turning of a vector, with the scalar part stored last.
 */
#include "ZintrelCore/Values/Quaternion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zintrel {
namespace {

TEST(Quaternion, IdentityTurnsAndProducts) {
    const Vec4d b{0.1, -0.2, 0.3, 0.9};
    EXPECT_EQ(quatMul({0, 0, 0, 1}, b), b);
    // A quaternion holds half the angle it turns by, so pi/4 here is a quarter turn, taking +x to
    // +y.
    const double s = std::sin(std::numbers::pi / 4), c = std::cos(std::numbers::pi / 4);
    const Vec3d turned = applyQuat({0, 0, s, c}, {1, 0, 0});
    EXPECT_NEAR(turned.x, 0, 1e-7);
    EXPECT_NEAR(turned.y, 1, 1e-7);
    EXPECT_NEAR(turned.z, 0, 1e-7);
    // Two quarter turns about z make a half turn.
    const Vec4d half = quatMul({0, 0, s, c}, {0, 0, s, c});
    EXPECT_NEAR(half.z, 1, 1e-6);
    EXPECT_NEAR(half.w, 0, 1e-6);
}

}  // namespace
}  // namespace zintrel
