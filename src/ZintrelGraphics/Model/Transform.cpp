#include "ZintrelGraphics/Model/Transform.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace zintrel {

namespace {

// The turn that carries unit vector a onto unit vector b. Nearly equal directions give the
// identity; nearly opposite ones a half turn about an axis perpendicular to a (its cross product
// with x, or with y when a lies close to x).
Quatf quaternionFromTo(Vec3f a, Vec3f b) {
    const float d = dot(a, b);
    if (std::fabs(d - 1.0f) < 0.0001f) return Quatf::identity();
    if (std::fabs(d + 1.0f) < 0.0001f) {
        const Vec3f axis = std::fabs(a.x) < 0.9f ? unitVector(cross(a, Vec3f{1, 0, 0}))
                                                 : unitVector(cross(a, Vec3f{0, 1, 0}));
        return quaternionAxisAngle(axis, renderPi);
    }
    return quaternionAxisAngle(unitVector(cross(a, b)), std::acos(d));
}

}  // namespace

Transform::Transform(const DOdi::EntryTransform& entry)
    : position(static_cast<float>(entry.position.x), static_cast<float>(entry.position.y),
               static_cast<float>(entry.position.z)) {
    // Normalised in double before narrowing: a stored quaternion large enough to overflow a float
    // sum of squares still gives its rotation, and one without a finite direction the identity.
    const Vec4d& q = entry.rotation;
    if (!(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w))) return;
    const double largest = std::max({std::abs(q.x), std::abs(q.y), std::abs(q.z), std::abs(q.w)});
    if (largest == 0) return;
    const double x = q.x / largest, y = q.y / largest, z = q.z / largest, w = q.w / largest;
    const double length = std::sqrt(x * x + y * y + z * z + w * w);
    rotation = {static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length),
                static_cast<float>(w / length)};
}

void Transform::look(Vec3f at, Vec3f from) {
    rotation = quaternionFromTo(unitVector(from), unitVector(position - at));
}

Camera::Camera(Vec3f position, float fov_, float aspectRatio_, float near_, float far_)
    : fov(fov_), near(near_), far(far_), aspectRatio(aspectRatio_) {
    transform.position = position;
}

Mat4f Camera::getProjectionMatrix() const {
    if (!isOrthographic) return matrix_perspective_right_hand(fov, aspectRatio, near, far);
    const float halfHeight = orthographicSize * 0.5f;
    const float halfWidth = halfHeight * aspectRatio;
    return matrix_ortho_right_hand(-halfWidth, halfWidth, -halfHeight, halfHeight, near, far);
}

}  // namespace zintrel

std::size_t std::hash<zintrel::Transform>::operator()(const zintrel::Transform& transform) const noexcept {
    std::size_t seed = 0;
    // Adding 0 turns -0 into +0, so values that compare equal mix in equal bits.
    const auto mix = [&seed](float value) {
        seed ^= std::hash<float>{}(value + 0.0f) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    for (const float v : {transform.position.x, transform.position.y, transform.position.z, transform.scale.x,
                          transform.scale.y, transform.scale.z, transform.rotation.x, transform.rotation.y,
                          transform.rotation.z, transform.rotation.w})
        mix(v);
    seed ^= std::hash<bool>{}(transform.isStatic) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    for (const zintrel::Transform& instance : transform.instancedWith)
        seed ^= (*this)(instance) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
