#include "ZintrelCore/Values/EntryTransform.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zintrel::DOdi {
namespace {

TEST(EntryTransform, IdentityIsZeroPositionAndTheUnitQuaternion) {
    static_assert(EntryTransform::identity.position == Vec3d{0, 0, 0});
    static_assert(EntryTransform::identity.rotation == Vec4d{0, 0, 0, 1});
    EXPECT_EQ(EntryTransform{}, EntryTransform::identity);
}

TEST(EntryTransform, EqualityIsExactAndComponentwise) {
    const EntryTransform placed{{1, 2, 3}, {0, 0, 0.7071067811865476, 0.7071067811865476}};
    EXPECT_EQ(placed, (EntryTransform{{1, 2, 3}, {0, 0, 0.7071067811865476, 0.7071067811865476}}));
    // Not normalised on construction: a scaled quaternion is a different transform.
    EXPECT_NE(placed, (EntryTransform{{1, 2, 3}, {0, 0, 1, 1}}));
    EXPECT_NE(placed, (EntryTransform{{1, 2, 3.0000000000000004}, placed.rotation}));
    EXPECT_EQ((EntryTransform{{-0.0, 0, 0}, {0, 0, -0.0, 1}}), EntryTransform::identity);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const EntryTransform broken{{nan, 0, 0}, {0, 0, 0, 1}};
    EXPECT_NE(broken, broken);
}

}  // namespace
}  // namespace zintrel::DOdi
