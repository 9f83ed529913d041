/*
 * Checks how Transform turns a position, scale and rotation into matrices and directions, and how
 * Camera derives its view and projection matrices. Rotations are judged by the directions they
 * produce or by their quaternion parts, with a small tolerance where rounding is expected. Other
 * tests cover building a Transform from an entry with double-precision values, and the agreement
 * of equality and hash that unordered containers rely on.
 */
#include "ZintrelGraphics/Model/Transform.hpp"

#include <cmath>
#include <limits>
#include <unordered_set>

#include <gtest/gtest.h>

#include "ModelTestSupport.hpp"

namespace zintrel {
namespace {

TEST(Transform, BlankIsTheIdentityBothWays) {
    const Transform blank = Transform::blank();
    EXPECT_EQ(blank.matrix(), Mat4f::identity());
    EXPECT_EQ(blank.viewMatrix(), Mat4f::identity());
    EXPECT_EQ(blank.forward(), Direction::forward);
}

TEST(Transform, ViewMatrixUndoesThePlacement) {
    // The scale of 5 shows that viewMatrix leaves scale out: the point is placed with scale 1
    // below, so a view matrix that also undid the scale would not bring it back to local.
    const Transform t({1, -2, 3}, {5, 5, 5}, quaternionAxisAngle(unitVector({1, 2, 2}), 1.1f));
    const Vec3f local{0.5f, 0.25f, -4};
    const Vec4f world = transformMatrix(t.position, {1, 1, 1}, t.rotation) * Vec4f(local.x, local.y, local.z, 1);
    const Vec4f back = t.viewMatrix() * world;
    expectNear({back.x, back.y, back.z}, local, 1e-5f);
}

TEST(Transform, QuarterTurnAboutYTurnsTheDirections) {
    const float half = std::sqrt(0.5f);
    // Sine and cosine of 45 degrees, which as a quaternion make a 90 degree turn about +y: forward
    // (0, 0, -1) goes to (-1, 0, 0).
    const Transform t({0, 0, 0}, {1, 1, 1}, {0, half, 0, half});
    expectNear(t.forward(), {-1, 0, 0}, 1e-6f);
    expectNear(t.right(), {0, 0, -1}, 1e-6f);
    expectNear(t.up(), {0, 1, 0}, 1e-6f);
    expectNear(t.backward(), {1, 0, 0}, 1e-6f);
}

TEST(Transform, LookTurnsOnlyTheRotation) {
    Transform t({0, 0, 10}, {2, 2, 2}, quaternionAxisAngle({1, 0, 0}, 0.7f));
    t.look({0, 0, 0}, Direction::backward);  // backward already points from the target to the position
    // The earlier turn of 0.7 about x is replaced, not added to, or the result would not be the
    // identity.
    EXPECT_EQ(t.rotation, Quatf::identity());
    EXPECT_EQ(t.scale, Vec3f(2, 2, 2));

    t.position = {3, 4, 0};
    // The offset from target to position is (3, 4, 0) with length 5, so backward becomes (0.6,
    // 0.8, 0) and forward its opposite.
    t.look({0, 0, 0}, Direction::backward);
    expectNear(t.forward(), {-0.6f, -0.8f, 0}, 1e-6f);

    // Opposite directions: a half turn about backward x (1, 0, 0) = +y, whose real part is the
    // cosine of the single-precision half pi.
    t.position = {0, 0, -5};
    t.look({0, 0, 0}, Direction::backward);
    // The tolerance is far smaller than the value itself, so an exact zero would fail.
    EXPECT_NEAR(t.rotation.w, 7.54979e-8f, 1e-12f);
    expectNear(t.rotation.imag(), {0, 1, 0}, 1e-6f);
    expectNear(t.forward(), {0, 0, 1}, 1e-6f);
    // With from close to x, the cross product with y is the axis.
    t.position = {-5, 0, 0};
    t.look({0, 0, 0}, Direction::right);
    expectNear(t.rotation.imag(), {0, 0, 1}, 1e-6f);
}

TEST(Transform, FromEntryTransform) {
    struct Row {
        Vec4d rotation;
        Quatf expected;
    };
    const float half = std::sqrt(0.5f);
    // Input rotations need not have unit length: {0, 3, 0, 3} has length of about 4.243, so both
    // parts become 0.7071. All zeros have no length to divide by and give the identity.
    for (const Row& row : {Row{{0, 0, 0, 0}, {0, 0, 0, 1}}, Row{{0, 0, 0, 2}, {0, 0, 0, 1}},
                           Row{{0, 3, 0, 3}, {0, half, 0, half}}, Row{{0, 0, 0, 1}, {0, 0, 0, 1}},
                           // Past the float range of a sum of squares, and past double's too.
                           Row{{0, 3e19, 0, 3e19}, {0, half, 0, half}}, Row{{0, 1e300, 0, 1e300}, {0, half, 0, half}},
                           // No finite direction: placed without turning.
                           Row{{0, std::numeric_limits<double>::infinity(), 0, 1}, {0, 0, 0, 1}},
                           Row{{std::nan(""), 0, 0, 1}, {0, 0, 0, 1}}}) {
        const Transform t(DOdi::EntryTransform{{1.5, -2, 3}, row.rotation});
        EXPECT_EQ(t.position, Vec3f(1.5f, -2, 3));
        EXPECT_EQ(t.scale, Vec3f(1, 1, 1));
        EXPECT_NEAR(t.rotation.x, row.expected.x, 1e-7f);
        EXPECT_NEAR(t.rotation.y, row.expected.y, 1e-7f);
        EXPECT_NEAR(t.rotation.w, row.expected.w, 1e-7f);
        EXPECT_FALSE(t.isStatic);
        EXPECT_TRUE(t.instancedWith.empty());
    }
    // A zero quaternion places without turning: the matrix is a pure translation.
    const Transform zero(DOdi::EntryTransform{{0, 0, 0}, {0, 0, 0, 0}});
    EXPECT_EQ(zero.matrix(), Mat4f::identity());
}

TEST(Transform, EqualityAndHashCoverEveryField) {
    Transform a({1, 2, 3}, {1, 1, 1}, Quatf::identity());
    Transform b = a;
    b.instancedWith.push_back(Transform::blank());
    EXPECT_NE(a, b);
    Transform c = a;
    c.isStatic = true;
    EXPECT_NE(a, c);
    // The two zeros compare equal but differ in their sign bit, so a hash over the raw bits would
    // break the rule that equal keys hash alike.
    Transform negativeZero({-0.0f, 2, 3}, {1, 1, 1}, Quatf::identity());
    Transform positiveZero({0.0f, 2, 3}, {1, 1, 1}, Quatf::identity());
    EXPECT_EQ(negativeZero, positiveZero);
    EXPECT_EQ(std::hash<Transform>{}(negativeZero), std::hash<Transform>{}(positiveZero));
    // The second a is dropped, while b and c stay because each differs from a in one field.
    const std::unordered_set<Transform> set{a, b, c, a};
    EXPECT_EQ(set.size(), 3u);
}

TEST(Camera, DefaultsAndProjections) {
    const Camera defaults;
    EXPECT_EQ(defaults.fov, 0.7853981f);
    EXPECT_EQ(defaults.getProjectionMatrix(), matrix_perspective_right_hand(0.7853981f, 1, 0.1f, 100));
    EXPECT_EQ(defaults.getViewMatrix(), Mat4f::identity());

    Camera camera({0, 0, 5}, 1.0f, 2, 0.5f, 50);
    EXPECT_FALSE(camera.isOrthographic);
    EXPECT_EQ(camera.orthographicSize, 10);
    EXPECT_EQ(camera.position(), Vec3f(0, 0, 5));
    // The view matrix moves the world by the negated camera position, which puts the origin 5
    // units ahead, along -z.
    EXPECT_EQ(camera.getViewMatrix().columns[3], Vec4f(0, 0, -5, 1));
    camera.isOrthographic = true;
    const Mat4f ortho = camera.getProjectionMatrix();
    // The orthographic size is the full height of the view: 10 high and, at aspect 2, 20 wide,
    // which gives 2 / 20 = 0.1 across and 2 / 10 = 0.2 up.
    EXPECT_FLOAT_EQ(ortho(0, 0), 0.1f);
    EXPECT_FLOAT_EQ(ortho(1, 1), 0.2f);  // not flipped
}

}  // namespace
}  // namespace zintrel
