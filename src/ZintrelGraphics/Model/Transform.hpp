// The placement of every drawable entity and of the plain value camera: position, per-axis scale
// and rotation, with the matrices and directions derived from them. Camera is a self-contained
// perspective or orthographic camera; the views themselves use OrbitCamera and PanZoomCamera.
#pragma once

#include <cstddef>
#include <vector>

#include "ZintrelCore/Values/EntryTransform.hpp"
#include "ZintrelGraphics/Model/RenderMath.hpp"

namespace zintrel {

// Named directions of the local frame: right-handed, looking down -z.
namespace Direction {
inline constexpr Vec3f zero{0, 0, 0};
inline constexpr Vec3f one{1, 1, 1};
inline constexpr Vec3f forward{0, 0, -1};
inline constexpr Vec3f backward{0, 0, 1};
inline constexpr Vec3f left{-1, 0, 0};
inline constexpr Vec3f right{1, 0, 0};
inline constexpr Vec3f up{0, 1, 0};
inline constexpr Vec3f down{0, -1, 0};
}  // namespace Direction

struct Transform {
    Vec3f position{0, 0, 0};
    Vec3f scale{1, 1, 1};
    Quatf rotation;  // the identity
    // Carried with the transform; both take part in equality and hashing.
    bool isStatic = false;
    std::vector<Transform> instancedWith;

    // Position 0, scale 1, the identity rotation: what every new entity starts with.
    Transform() = default;
    static Transform blank() { return {}; }
    Transform(Vec3f position_, Vec3f scale_, Quatf rotation_)
        : position(position_), scale(scale_), rotation(rotation_) {}
    // An assembly entry's placement: the position in single precision, scale 1, the rotation
    // normalised; a zero quaternion stands for no rotation.
    explicit Transform(const DOdi::EntryTransform& entry);

    // Translation * rotation * scale.
    Mat4f matrix() const { return transformMatrix(position, scale, rotation); }
    // The inverse placement without the scale: R(rotation^-1) * T(-position).
    Mat4f viewMatrix() const { return viewTransformMatrix(-position, scale, inverse(rotation)); }

    Vec3f forward() const { return act(rotation, Direction::forward); }
    Vec3f backward() const { return act(rotation, Direction::backward); }
    Vec3f left() const { return act(rotation, Direction::left); }
    Vec3f right() const { return act(rotation, Direction::right); }
    Vec3f up() const { return act(rotation, Direction::up); }
    Vec3f down() const { return act(rotation, Direction::down); }

    // Turns the transform so that its local direction `from` points from `at` towards the
    // transform's own position; `from` = backward makes forward() point at `at`. Only the
    // rotation changes.
    void look(Vec3f at, Vec3f from);

    // All five fields, the list element by element; -0 equals +0.
    bool operator==(const Transform&) const = default;
};

// A value camera: perspective unless isOrthographic, then orthographicSize is the visible height.
struct Camera {
    Transform transform;
    float fov = renderPi / 4;  // vertical, radians
    float near = 0.1f;
    float far = 100;
    float aspectRatio = 1;  // width / height
    bool isOrthographic = false;
    float orthographicSize = 10;

    Camera() = default;
    Camera(Vec3f position, float fov_, float aspectRatio_, float near_, float far_);

    Vec3f position() const { return transform.position; }
    void setPosition(Vec3f position) { transform.position = position; }

    Mat4f getViewMatrix() const { return transform.viewMatrix(); }
    // Neither branch flips y.
    Mat4f getProjectionMatrix() const;
};

}  // namespace zintrel

template <>
struct std::hash<zintrel::Transform> {
    // Mixes the same fields as equality, in the same order; -0 and +0 hash alike.
    std::size_t operator()(const zintrel::Transform& transform) const noexcept;
};
