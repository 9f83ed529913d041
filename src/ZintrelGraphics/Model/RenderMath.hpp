// The renderer's single-precision math: quaternions (x, y, z, w) with the real part last, 3x3 and
// 4x4 matrices stored column by column and acting on column vectors, and the free functions that
// build projection, view and model matrices. Frames are right-handed and look down -z; every
// projection maps depth to 0...1. Sums run left to right so results repeat bit for bit (the build
// forbids fused multiply-adds). Nothing here validates: degenerate arguments give non-finite
// entries, as the callers expect.
#pragma once

#include <cmath>

#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

// The single-precision pi of the renderer's constants: the float just below pi, so pi/4 is
// 0.7853981 and a half turn leaves a real part of 7.54979e-8 rather than 0.
inline constexpr float renderPi = 3.1415925f;

constexpr float dot(Vec4f a, Vec4f b) { return ((a.x * b.x + a.y * b.y) + a.z * b.z) + a.w * b.w; }

// v times the reciprocal of its length, with no test: a zero vector gives NaN components, which
// is what a degenerate camera (eye on its target) must produce.
inline Vec3f unitVector(Vec3f v) {
    const float inverseLength = 1.0f / std::sqrt(dot(v, v));
    return v * inverseLength;
}

struct Quatf {
    float x = 0, y = 0, z = 0, w = 1;  // vector part (x, y, z), real part w

    constexpr Quatf() = default;
    constexpr Quatf(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr Quatf(Vec3f vector, float real) : x(vector.x), y(vector.y), z(vector.z), w(real) {}

    constexpr Vec3f imag() const { return {x, y, z}; }
    constexpr Vec4f vector() const { return {x, y, z, w}; }
    static constexpr Quatf identity() { return {0, 0, 0, 1}; }

    // Componentwise: -0 equals +0, a NaN equals nothing.
    bool operator==(const Quatf&) const = default;
};

// The Hamilton product: a * b applies b first, then a.
constexpr Quatf operator*(Quatf a, Quatf b) {
    return {((a.w * b.x + a.x * b.w) + a.y * b.z) - a.z * b.y,
            ((a.w * b.y - a.x * b.z) + a.y * b.w) + a.z * b.x,
            ((a.w * b.z + a.x * b.y) - a.y * b.x) + a.z * b.w,
            ((a.w * b.w - a.x * b.x) - a.y * b.y) - a.z * b.z};
}
constexpr Quatf operator*(Quatf q, float s) { return {q.x * s, q.y * s, q.z * s, q.w * s}; }

constexpr Quatf conjugate(Quatf q) { return {-q.x, -q.y, -q.z, q.w}; }
constexpr float lengthSquared(Quatf q) { return dot(q.vector(), q.vector()); }
// The conjugate over the squared length.
constexpr Quatf inverse(Quatf q) { return conjugate(q) * (1.0f / lengthSquared(q)); }

// The vector part of q * (v, 0) * conjugate(q), not divided by the norm: an exact rotation for a
// unit quaternion.
constexpr Vec3f act(Quatf q, Vec3f v) { return (q * Quatf(v, 0.0f) * conjugate(q)).imag(); }

// The turn by `angle` radians about `axis`, which is used as passed (callers pass unit axes).
inline Quatf quaternionAxisAngle(Vec3f axis, float angle) {
    return {axis * std::sin(angle * 0.5f), std::cos(angle * 0.5f)};
}

struct Mat3f {
    Vec3f columns[3]{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    bool operator==(const Mat3f&) const = default;
};

struct Mat4f {
    Vec4f columns[4]{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static constexpr Mat4f identity() { return {}; }
    static constexpr Mat4f fromColumns(Vec4f c0, Vec4f c1, Vec4f c2, Vec4f c3) {
        Mat4f m;
        m.columns[0] = c0;
        m.columns[1] = c1;
        m.columns[2] = c2;
        m.columns[3] = c3;
        return m;
    }
    // From rows as written on paper.
    static constexpr Mat4f fromRows(Vec4f r0, Vec4f r1, Vec4f r2, Vec4f r3) {
        return fromColumns({r0.x, r1.x, r2.x, r3.x}, {r0.y, r1.y, r2.y, r3.y}, {r0.z, r1.z, r2.z, r3.z},
                           {r0.w, r1.w, r2.w, r3.w});
    }
    constexpr float operator()(int row, int column) const { return columns[column][row]; }

    // Forward to matrix_look_at_right_hand and matrix_perspective_right_hand.
    static Mat4f lookAt(Vec3f eye, Vec3f center, Vec3f up);
    static Mat4f perspective(float fovYRadians, float aspectRatio, float nearZ, float farZ);

    bool operator==(const Mat4f&) const = default;
};

constexpr Vec4f operator*(const Mat4f& m, Vec4f v) {
    return ((m.columns[0] * v.x + m.columns[1] * v.y) + m.columns[2] * v.z) + m.columns[3] * v.w;
}
constexpr Mat4f operator*(const Mat4f& a, const Mat4f& b) {
    return Mat4f::fromColumns(a * b.columns[0], a * b.columns[1], a * b.columns[2], a * b.columns[3]);
}

// The 4x4 rotation matrix of a unit quaternion: columns act(q, x), act(q, y), act(q, z).
constexpr Mat4f rotationMatrix(Quatf q) {
    const Vec3f c0 = act(q, {1, 0, 0}), c1 = act(q, {0, 1, 0}), c2 = act(q, {0, 0, 1});
    return Mat4f::fromColumns({c0.x, c0.y, c0.z, 0}, {c1.x, c1.y, c1.z, 0}, {c2.x, c2.y, c2.z, 0}, {0, 0, 0, 1});
}

// Right-handed perspective: the camera looks down -z; depth 0 at nearZ and 1 at farZ. Y is not
// flipped; callers that want Vulkan's downward y negate entry (1, 1) themselves.
inline Mat4f matrix_perspective_right_hand(float fovyRadians, float aspectRatio, float nearZ, float farZ) {
    const float ys = 1.0f / std::tan(fovyRadians * 0.5f);
    const float xs = ys / aspectRatio;
    const float zs = farZ / (nearZ - farZ);
    return Mat4f::fromColumns({xs, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, zs, -1}, {0, 0, zs * nearZ, 0});
}

constexpr Mat4f matrix_ortho_right_hand(float left, float right, float bottom, float top, float nearZ,
                                        float farZ) {
    return Mat4f::fromRows({2.0f / (right - left), 0, 0, (left + right) / (left - right)},
                           {0, 2.0f / (top - bottom), 0, (bottom + top) / (bottom - top)},
                           {0, 0, -1.0f / (farZ - nearZ), nearZ / (nearZ - farZ)}, {0, 0, 0, 1});
}

constexpr Mat4f matrix_ortho_left_hand(float left, float right, float bottom, float top, float nearZ,
                                       float farZ) {
    return Mat4f::fromRows({2.0f / (right - left), 0, 0, (left + right) / (left - right)},
                           {0, 2.0f / (top - bottom), 0, (bottom + top) / (bottom - top)},
                           {0, 0, 1.0f / (farZ - nearZ), nearZ / (nearZ - farZ)}, {0, 0, 0, 1});
}

// The view matrix of an eye at `eye` looking at `center`; the third axis points back at the eye,
// and the up axis is not normalised again after the cross product.
inline Mat4f matrix_look_at_right_hand(Vec3f eye, Vec3f center, Vec3f up) {
    const Vec3f z = unitVector(eye - center);
    const Vec3f x = unitVector(cross(up, z));
    const Vec3f y = cross(z, x);
    return Mat4f::fromRows({x.x, x.y, x.z, -dot(x, eye)}, {y.x, y.y, y.z, -dot(y, eye)},
                           {z.x, z.y, z.z, -dot(z, eye)}, {0, 0, 0, 1});
}

// Translation * rotation * scale: the rotation's columns scaled per axis, then the position.
constexpr Mat4f transformMatrix(Vec3f pos, Vec3f scale, Quatf rot) {
    Mat4f m = rotationMatrix(rot);
    m.columns[0] *= scale.x;
    m.columns[1] *= scale.y;
    m.columns[2] *= scale.z;
    m.columns[3] = {pos.x, pos.y, pos.z, 1};
    return m;
}

// Rotation * translation; the scale takes no part (it is there so callers pass a whole transform).
constexpr Mat4f viewTransformMatrix(Vec3f pos, Vec3f /*scale*/, Quatf rot) {
    Mat4f m = rotationMatrix(rot);
    m.columns[3] = m * Vec4f(pos.x, pos.y, pos.z, 1);
    return m;
}

constexpr Mat3f matrix3x3_upper_left(const Mat4f& m) {
    Mat3f result;
    for (int i = 0; i < 3; ++i) result.columns[i] = {m.columns[i].x, m.columns[i].y, m.columns[i].z};
    return result;
}

inline Mat4f Mat4f::lookAt(Vec3f eye, Vec3f center, Vec3f up) { return matrix_look_at_right_hand(eye, center, up); }
inline Mat4f Mat4f::perspective(float fovYRadians, float aspectRatio, float nearZ, float farZ) {
    return matrix_perspective_right_hand(fovYRadians, aspectRatio, nearZ, farZ);
}

}  // namespace zintrel
