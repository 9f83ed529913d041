// The algebra of entry placements against rotation matrices, and the exclusive-or of identifiers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "DocumentTestSupport.hpp"
#include "ZintrelCore/Values/EntryTransform.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel {
namespace {

using DOdi::EntryTransform;
using doctest::Matrix;
using doctest::multiply;
using doctest::rotate;
using doctest::rotationMatrix;

// A point of the child frame placed by the transform, as the matrix form computes it.
Vec3d place(const EntryTransform& t, Vec3d p) { return rotate(rotationMatrix(t.rotation), p) + t.position; }

// The tolerance is absolute and applies to each component on its own, so callers scale it to the
// size of their coordinates; a tolerance of 0 demands equal values.
void expectNear(Vec3d a, Vec3d b, double tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

class RandomTransforms : public ::testing::Test {
protected:
    // Four normal draws divided by their length give a unit quaternion with no preferred
    // direction, so the rotations are spread evenly. Each position coordinate lies between -100
    // and 100.
    EntryTransform next() {
        std::normal_distribution<double> normal;
        Vec4d q{normal(rng), normal(rng), normal(rng), normal(rng)};
        q = q / std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        std::uniform_real_distribution<double> position(-100, 100);
        return {{position(rng), position(rng), position(rng)}, q};
    }
    // The fixed seed makes a failing iteration repeat on the next run with the same standard
    // library.
    std::mt19937_64 rng{20261212};
};

TEST_F(RandomTransforms, CompositionAndInverseAgreeWithRotationMatrices) {
    for (int i = 0; i < 1000; ++i) {
        const EntryTransform a = next();
        const EntryTransform b = next();
        const Vec3d p{1.5, -2.25, 3};
        const EntryTransform ab = a.composed(b);
        // The coordinates here can reach about 277: 100 from a's position, up to 173 from b's
        // rotated position and 4 from p. The allowed error of 4e-10 is scaled to that size.
        expectNear(place(ab, p), place(a, place(b, p)), 1e-12 * 400);
        const Matrix product = multiply(rotationMatrix(a.rotation), rotationMatrix(b.rotation));
        const Matrix composed = rotationMatrix(ab.rotation);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(composed[r][c], product[r][c], 1e-12);

        const EntryTransform identity = a.composed(a.inverse());
        expectNear(identity.position, {0, 0, 0}, 1e-12 * 100);
        // A quaternion and its negative describe the same rotation, so w may come out as 1 or -1.
        EXPECT_NEAR(std::abs(identity.rotation.w), 1, 1e-12);
        expectNear({identity.rotation.x, identity.rotation.y, identity.rotation.z}, {0, 0, 0}, 1e-12);
        expectNear(place(a.inverse(), place(a, p)), p, 1e-12 * 100);
    }
}

TEST(EntryTransformAlgebra, IdentityIsNeutralAndOrderMatters) {
    // Four halves have squares summing to exactly 1, and every number here is exact in binary,
    // which lets the comparisons below ask for equality without a tolerance.
    const EntryTransform t{{1, 2, 3}, {0.5, 0.5, 0.5, 0.5}};
    EXPECT_EQ(EntryTransform::identity.composed(t), t);
    EXPECT_EQ(t.composed(EntryTransform::identity), t);
    EXPECT_EQ(EntryTransform::identity.inverse(), EntryTransform::identity);

    const double h = std::sqrt(0.5);
    const EntryTransform quarterTurn{{0, 0, 0}, {0, 0, h, h}};
    const EntryTransform child{{1, 0, 0}, {0, 0, 0, 1}};
    // With z and w both sqrt(0.5) the rotation is 90 degrees about z, which carries the child's
    // offset from the x axis to the y axis.
    expectNear(quarterTurn.composed(child).position, {0, 1, 0}, 1e-15);

    const EntryTransform shift{{10, 0, 0}, {0, 0, 0, 1}};
    // The outer transform turns the inner position before adding its own. Here the inner position
    // is zero, so the offset stays (10, 0, 0); in the reverse order the shift itself is turned to
    // (0, 10, 0).
    expectNear(shift.composed(quarterTurn).position, {10, 0, 0}, 0);
    expectNear(quarterTurn.composed(shift).position, {0, 10, 0}, 1e-14);
}

TEST(UUIDXor, IsItsOwnInverseAndZeroWithItself) {
    const UUID x = UUID::random();
    const UUID y = UUID::random();
    EXPECT_EQ(x.xored(y).xored(y), x);
    EXPECT_EQ(x.xored(y), y.xored(x));
    EXPECT_EQ(x.xored(x), UUID());
    // No version bits are set: two random v4 ids combine into version nibble 0.
    EXPECT_EQ(x.xored(y).bytes()[6] >> 4, 0);
}

}  // namespace
}  // namespace zintrel
