// The camera of the 3D part and assembly view: a target point, a distance from it and an
// orientation. The eye sits on the camera's local +z axis at `distance` from the target. Pointer
// drags turn it about its own axes (there is no fixed world up), pan the target in the view plane
// with a step that grows with the distance, and scrolling moves the eye nearer or farther within
// fixed limits. Main thread only.
#pragma once

#include <optional>

#include "ZintrelCore/Document/Document.hpp"
#include "ZintrelGraphics/Model/InputEvent.hpp"
#include "ZintrelGraphics/Model/RenderMath.hpp"

namespace zintrel {

class OrbitCamera {
public:
    Vec3f target;
    float distance;
    Quatf rotation;
    float aspectRatio = 16.0f / 9.0f;
    float rotationSensitivity = 0.005f;  // radians per unit of pointer delta
    float panSensitivity = 0.01f;
    float zoomSensitivity = 1.0f;  // distance per unit of scroll delta
    float minDistance = 0.5f;
    float maxDistance = 10000;
    float panDistanceNormalization = 10;
    float minPanDistanceFactor = 0.1f;

    OrbitCamera(Vec3f target_, float distance_) : target(target_), distance(distance_) {}

    void setViewSize(float width, float height) { aspectRatio = width / height; }

    // True when the camera used the event. A drag is routed by the button pressed at pointerDown,
    // not by the one the drag carries: left turns, middle pans, anything else is left alone.
    bool handleInput(const InputEvent& event);

    // Pitch about the camera's own x axis by -deltaY, then yaw about its own y axis by -deltaX,
    // both times rotationSensitivity; the quaternion is not renormalised.
    void rotate(float deltaX, float deltaY);
    // Moves the target along -viewRight for +deltaX and along viewUp for +deltaY.
    void pan(float deltaX, float deltaY);
    // Positive deltas move the eye closer. A step that would leave [minDistance, maxDistance] is
    // dropped rather than clamped.
    void zoom(float delta);
    // A turn about the viewing axis by -angle.
    void roll(float angle);
    // The given target and distance (not range-checked) and the identity rotation; the drag state,
    // sensitivities and limits stay.
    void reset(Vec3f target_, float distance_);

    // The pose a document saves: target, distance and rotation.
    DOdi::CameraState getCameraState() const;
    // Takes the saved pose as it is: the distance is not bounded and the quaternion not
    // normalised. The drag state stays.
    void applyCameraState(const DOdi::CameraState& state);

    Vec3f getPosition() const { return target + act(rotation, {0, 0, 1}) * distance; }
    Vec3f viewRight() const { return act(rotation, {1, 0, 0}); }
    Vec3f viewUp() const { return act(rotation, {0, 1, 0}); }
    Mat4f getViewMatrix() const;
    // Field of view pi/4, near 1, far 10000, y negated for Vulkan.
    Mat4f getProjectionMatrix() const;

private:
    bool isDragging_ = false;
    std::optional<PointerButton> activeButton_;
};

}  // namespace zintrel
