// The 2D camera of the sketch view and the text test scene: orthographic, looking down -z from
// z = 10, showing `orthographicSize` world units of height. The middle button and the pan gesture
// move it; scrolling zooms about the point under the cursor, which stays under the cursor. It
// takes only middle-button pointer events, scrolls and pans; everything else is left to its owner.
// Main thread only.
#pragma once

#include <functional>
#include <optional>

#include "ZintrelGraphics/Model/InputEvent.hpp"
#include "ZintrelGraphics/Model/RenderMath.hpp"

namespace zintrel {

class PanZoomCamera {
public:
    Vec3f position{0, 0, 10};
    float orthographicSize = 100;  // visible height in world units
    float aspectRatio = 1;         // width / height
    float viewWidth = 1920;        // pixels
    float viewHeight = 1080;
    float panSensitivity = 1;
    float zoomSensitivity = 0.05f;
    float minOrthographicSize = 0.1f;
    float maxOrthographicSize = 1000;
    // Called after every zoom and reset (never after a pan), synchronously.
    std::function<void()> onZoomChanged;

    PanZoomCamera() = default;

    // A size without area or not finite is ignored: the last usable size stays.
    void setViewSize(float width, float height);
    // True when the camera used the event.
    bool handleInput(const InputEvent& event);
    // Moves by deltas in view pixels (+y down), so the content follows the pointer. Pan and zoom
    // ignore non-finite input and a view without area, so the position never becomes NaN.
    void pan(float deltaX, float deltaY);
    // Cursor in view pixels from the top-left corner. The size shrinks by zoomSensitivity x delta
    // of itself (linear in the delta), bounded by the limits; the position moves so that the world
    // point under the cursor stays there.
    void zoom(float delta, float cursorX, float cursorY);
    // Back to (0, 0, 10) with the given size, not bounded by the limits.
    void resetView(float orthographicSize_);

    // The translation by -position.
    Mat4f getViewMatrix() const;
    // Orthographic over the visible rectangle with bottom and top exchanged (Vulkan's downward y),
    // near 0.1 and far 100.
    Mat4f getProjectionMatrix() const;

private:
    bool isDragging_ = false;
    std::optional<PointerButton> activeButton_;
};

}  // namespace zintrel
