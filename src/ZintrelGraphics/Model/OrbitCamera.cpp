/*
 * Turns input events into changes of a pose (target, distance, quaternion) and computes the view
 * and projection matrices from it on request, caching nothing. A press records the button that
 * routes the drags after it, and a release clears it; scroll, pan and rotate gestures act without
 * a press. Turns and pans take their axes from the current rotation, so each step depends on the
 * ones before it.
 */
#include "ZintrelGraphics/Model/OrbitCamera.hpp"

#include <variant>

#include "ZintrelCore/Base/Overloaded.hpp"

namespace zintrel {

bool OrbitCamera::handleInput(const InputEvent& event) {
    return std::visit(
        Overloaded{
            [this](const InputEvent::PointerDown& down) {
                isDragging_ = true;
                // A second press during a drag replaces the button, and the drags that follow are
                // routed by the new one.
                activeButton_ = down.button;
                return true;
            },
            [this](const InputEvent::PointerUp&) {
                // The release of whichever button ends the drag.
                isDragging_ = false;
                activeButton_.reset();
                return true;
            },
            [this](const InputEvent::PointerDrag& drag) {
                if (!isDragging_ || !activeButton_) return false;
                if (*activeButton_ == PointerButton::left) {
                    rotate(drag.deltaX, drag.deltaY);
                    return true;
                }
                if (*activeButton_ == PointerButton::middle) {
                    pan(drag.deltaX, drag.deltaY);
                    return true;
                }
                return false;
            },
            [](const InputEvent::PointerMove&) { return false; },
            [this](const InputEvent::Scroll& scroll) {
                zoom(scroll.delta);
                return true;
            },
            [this](const InputEvent::Pan& gesture) {
                pan(gesture.deltaX, gesture.deltaY);
                return true;
            },
            [this](const InputEvent::Rotate& gesture) {
                roll(gesture.angle);
                return true;
            },
            [](const InputEvent::KeyDown&) { return false; },
        },
        event.value);
}

void OrbitCamera::rotate(float deltaX, float deltaY) {
    // The local axis is carried into world space and the turn multiplied on the left. The yaw
    // below reads the rotation already pitched here, so swapping the two lines changes the result.
    // At the default sensitivity a delta of 100 turns by 0.5 radians.
    rotation = quaternionAxisAngle(act(rotation, {1, 0, 0}), -deltaY * rotationSensitivity) * rotation;
    rotation = quaternionAxisAngle(act(rotation, {0, 1, 0}), -deltaX * rotationSensitivity) * rotation;
}

void OrbitCamera::roll(float angle) {
    rotation = quaternionAxisAngle(act(rotation, {0, 0, 1}), -angle) * rotation;
}

void OrbitCamera::pan(float deltaX, float deltaY) {
    // A NaN distance compares unordered and falls back to the minimum factor.
    const float scaled = distance / panDistanceNormalization;
    // At distance 50 the factor is 50 / 10 = 5, so a delta of 20 moves the target 20 * 0.01 * 5 =
    // 1 unit; below distance 1 it stays at 0.1, so close-up panning does not stall.
    const float factor = scaled > minPanDistanceFactor ? scaled : minPanDistanceFactor;
    target += viewRight() * (-deltaX * panSensitivity * factor) + viewUp() * (deltaY * panSensitivity * factor);
}

void OrbitCamera::zoom(float delta) {
    const float candidate = distance - zoomSensitivity * delta;
    // At distance 1 a delta of 1 gives 0, below 0.5, so the distance stays 1. A NaN candidate
    // fails the comparisons and is dropped too.
    if (minDistance <= candidate && candidate <= maxDistance) distance = candidate;
}

void OrbitCamera::reset(Vec3f target_, float distance_) {
    target = target_;
    distance = distance_;
    rotation = Quatf::identity();
}

DOdi::CameraState OrbitCamera::getCameraState() const {
    DOdi::CameraState state;
    state.target = target;
    state.distance = distance;
    state.rotation = rotation.vector();
    return state;
}

void OrbitCamera::applyCameraState(const DOdi::CameraState& state) {
    target = state.target;
    distance = state.distance;
    rotation = {state.rotation.x, state.rotation.y, state.rotation.z, state.rotation.w};
}

Mat4f OrbitCamera::getViewMatrix() const {
    const Vec3f eye = getPosition();
    const Vec3f f = unitVector(target - eye);
    // The eye lies on the local z axis, so for a unit rotation f and the up axis are perpendicular
    // and the cross products need no normalising. A distance of 0 puts the eye on the target and
    // fills the matrix with NaN.
    const Vec3f s = cross(f, viewUp());
    const Vec3f u = cross(s, f);
    return Mat4f::fromRows({s.x, s.y, s.z, -dot(s, eye)}, {u.x, u.y, u.z, -dot(u, eye)},
                           {-f.x, -f.y, -f.z, dot(f, eye)}, {0, 0, 0, 1});
}

Mat4f OrbitCamera::getProjectionMatrix() const {
    Mat4f projection = matrix_perspective_right_hand(renderPi / 4, aspectRatio, 1, 10000);
    projection.columns[1].y = -projection.columns[1].y;
    return projection;
}

}  // namespace zintrel
