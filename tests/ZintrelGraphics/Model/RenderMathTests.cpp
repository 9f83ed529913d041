#include "ZintrelGraphics/Model/RenderMath.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "ModelTestSupport.hpp"

#include "ZintrelGraphics/Model/Transform.hpp"

namespace zintrel {
namespace {

Vec3f projectToNDC(const Mat4f& m, Vec3f p) {
    const Vec4f clip = m * Vec4f(p.x, p.y, p.z, 1);
    return {clip.x / clip.w, clip.y / clip.w, clip.z / clip.w};
}

TEST(RenderMath, PiIsTheFloatJustBelowPi) {
    EXPECT_EQ(renderPi, std::nextafter(static_cast<float>(std::numbers::pi), 0.0f));
    EXPECT_EQ(renderPi / 4, 0.7853981f);
}

TEST(RenderMath, QuaternionProductAppliesTheRightFactorFirst) {
    const Quatf quarterZ = quaternionAxisAngle({0, 0, 1}, renderPi / 2);
    const Quatf quarterX = quaternionAxisAngle({1, 0, 0}, renderPi / 2);
    // x first (y goes to z), then z (z stays): y ends on z. The other order: y goes to -x, then x stays.
    expectNear(act(quarterZ * quarterX, {0, 1, 0}), {0, 0, 1}, 1e-6f);
    expectNear(act(quarterX * quarterZ, {0, 1, 0}), {-1, 0, 0}, 1e-6f);
    // act does not divide by the norm: a quaternion of length 2 scales by 4.
    expectNear(act(Quatf(0, 0, 0, 2), {1, 2, 3}), {4, 8, 12}, 0);
    const Quatf q(1, 2, 3, 4);
    const Quatf product = q * inverse(q);
    EXPECT_NEAR(product.x, 0, 1e-6f);
    EXPECT_NEAR(product.w, 1, 1e-6f);
    EXPECT_EQ(conjugate(q), Quatf(-1, -2, -3, 4));
}

TEST(RenderMath, PerspectiveMatchesHandValuesAndMapsNearAndFarToZeroAndOne) {
    const Mat4f p = matrix_perspective_right_hand(renderPi / 4, 2, 1, 10000);
    const float ys = 1.0f / std::tan(renderPi / 8);
    EXPECT_NEAR(ys, 2.4142f, 1e-4f);
    expectNear(p, Mat4f::fromColumns({ys / 2, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, -1.0001f, -1}, {0, 0, -1.0001f, 0}),
               1e-4f);
    EXPECT_NEAR(projectToNDC(p, {0, 0, -1}).z, 0, 1e-6f);
    EXPECT_NEAR(projectToNDC(p, {0, 0, -10000}).z, 1, 1e-6f);
    EXPECT_EQ(Mat4f::perspective(renderPi / 4, 2, 1, 10000), p);
}

TEST(RenderMath, OrthographicProjectionsByHand) {
    const Mat4f rh = matrix_ortho_right_hand(-4, 4, -2, 2, 1, 11);
    expectNear(rh, Mat4f::fromRows({0.25f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, -0.1f, -0.1f}, {0, 0, 0, 1}), 1e-7f);
    // Symmetric bounds: the translation is zero (either sign).
    EXPECT_EQ(std::fabs(rh(0, 3)), 0.0f);
    EXPECT_EQ(std::fabs(rh(1, 3)), 0.0f);
    // Right-handed: looking down -z, the near plane maps to depth 0 and the far plane to 1.
    EXPECT_NEAR(projectToNDC(rh, {0, 0, -1}).z, 0, 1e-7f);
    EXPECT_NEAR(projectToNDC(rh, {0, 0, -11}).z, 1, 1e-6f);
    const Mat4f lh = matrix_ortho_left_hand(0, 10, 0, 5, 1, 11);
    expectNear(lh, Mat4f::fromRows({0.2f, 0, 0, -1}, {0, 0.4f, 0, -1}, {0, 0, 0.1f, -0.1f}, {0, 0, 0, 1}), 1e-7f);
    EXPECT_NEAR(projectToNDC(lh, {0, 0, 11}).z, 1, 1e-6f);
}

TEST(RenderMath, LookAtByHand) {
    // Eye on +x looking at the origin with y up: the view's x axis is world -z, its z axis world +x.
    const Mat4f view = matrix_look_at_right_hand({5, 0, 0}, {0, 0, 0}, {0, 1, 0});
    expectNear(view, Mat4f::fromRows({0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, -5}, {0, 0, 0, 1}), 1e-6f);
    EXPECT_EQ(Mat4f::lookAt({5, 0, 0}, {0, 0, 0}, {0, 1, 0}), view);
    // The eye on its target is not validated: the entries are not finite.
    const Mat4f degenerate = matrix_look_at_right_hand({1, 1, 1}, {1, 1, 1}, {0, 1, 0});
    EXPECT_FALSE(std::isfinite(degenerate(0, 0)));
}

TEST(RenderMath, ModelAndViewTransformMatrices) {
    EXPECT_EQ(transformMatrix({5, 6, 7}, {2, 3, 4}, Quatf::identity()),
              Mat4f::fromColumns({2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {5, 6, 7, 1}));
    const Quatf quarterZ = quaternionAxisAngle({0, 0, 1}, renderPi / 2);
    // Translation * rotation * scale: the scaled x axis turns onto y, then moves.
    const Mat4f model = transformMatrix({1, 0, 0}, {2, 1, 1}, quarterZ);
    const Vec4f moved = model * Vec4f(1, 0, 0, 1);
    expectNear({moved.x, moved.y, moved.z}, {1, 2, 0}, 1e-6f);
    // Rotation * translation, whatever the scale.
    const Mat4f view = viewTransformMatrix({1, 0, 0}, {1, 1, 1}, quarterZ);
    EXPECT_EQ(view, viewTransformMatrix({1, 0, 0}, {9, -3, 0}, quarterZ));
    expectNear({view(0, 3), view(1, 3), view(2, 3)}, {0, 1, 0}, 1e-6f);
    const Mat3f upper = matrix3x3_upper_left(model);
    expectNear(upper.columns[0], {0, 2, 0}, 1e-6f);
    expectNear(upper.columns[2], {0, 0, 1}, 0);
}

TEST(RenderMath, ProjectThenUnprojectReturnsThePoint) {
    Transform placement({1, 2, 30}, {1, 1, 1}, quaternionAxisAngle(unitVector({1, 1, 0}), 0.3f));
    const Mat4f viewProjection =
        matrix_perspective_right_hand(renderPi / 4, 1.5f, 0.5f, 500) * placement.viewMatrix();
    // The inverse of the view-projection by Gauss-Jordan elimination in double precision: the left
    // block ends diagonal, so row r of the inverse is the right block's row over its pivot.
    double a[4][8] = {};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) a[r][c] = viewProjection(r, c);
        a[r][4 + r] = 1;
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        std::swap(a[col], a[pivot]);
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            const double f = a[r][col] / a[col][col];
            for (int k = 0; k < 8; ++k) a[r][k] -= f * a[col][k];
        }
    }
    for (const Vec3f point : {Vec3f{0, 0, 0}, Vec3f{3, -4, 10}, Vec3f{-20, 5, -100}}) {
        const Vec3f ndc = projectToNDC(viewProjection, point);
        EXPECT_GE(ndc.z, 0);
        EXPECT_LE(ndc.z, 1);
        double back[4] = {};
        const double in[4] = {ndc.x, ndc.y, ndc.z, 1};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) back[r] += a[r][4 + c] / a[r][r] * in[c];
        expectNear({static_cast<float>(back[0] / back[3]), static_cast<float>(back[1] / back[3]),
                    static_cast<float>(back[2] / back[3])},
                   point, 2e-3f);
    }
}

}  // namespace
}  // namespace zintrel
