/*
 * Checks EntryTransform's default value and its equality, which compares components as numbers and
 * not as bit patterns.
 */
#include "ZintrelCore/Values/EntryTransform.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zintrel::DOdi {
namespace {

TEST(EntryTransform, IdentityIsZeroPositionAndTheUnitQuaternion) {
    // Checked while compiling, so the identity must stay usable in constant expressions.
    static_assert(EntryTransform::identity.position == Vec3d{0, 0, 0});
    static_assert(EntryTransform::identity.rotation == Vec4d{0, 0, 0, 1});
    EXPECT_EQ(EntryTransform{}, EntryTransform::identity);
}

TEST(EntryTransform, NegativeZeroEqualsZeroAndNaNEqualsNothing) {
    EXPECT_EQ((EntryTransform{{-0.0, 0, 0}, {0, 0, -0.0, 1}}), EntryTransform::identity);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const EntryTransform broken{{nan, 0, 0}, {0, 0, 0, 1}};
    // One NaN component is enough to make a transform unequal even to itself.
    EXPECT_NE(broken, broken);
}

}  // namespace
}  // namespace zintrel::DOdi
