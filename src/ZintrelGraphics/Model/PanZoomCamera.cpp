/*
 * Converts between view pixels and world units for a camera that shifts and scales but does not
 * turn: one pixel covers orthographicSize / viewHeight units. Drags and pan gestures shift the
 * position; scrolling changes size and position together. Both matrices are computed from those
 * fields on request, so a change shows at the next call.
 */
#include "ZintrelGraphics/Model/PanZoomCamera.hpp"

#include <cmath>
#include <variant>

#include "ZintrelCore/Base/Overloaded.hpp"

namespace zintrel {

namespace {

bool usableViewSize(float width, float height) {
    // The comparisons with 0 already reject NaN; the finite tests are needed for infinity.
    return std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0;
}

}  // namespace

void PanZoomCamera::setViewSize(float width, float height) {
    // A minimised or not yet laid out view reports no area; keeping the last usable size keeps
    // the position finite, where a division by zero would leave every later pan and zoom NaN.
    if (!usableViewSize(width, height)) return;
    viewWidth = width;
    viewHeight = height;
    aspectRatio = width / height;
}

bool PanZoomCamera::handleInput(const InputEvent& event) {
    return std::visit(
        Overloaded{
            [this](const InputEvent::PointerDown& down) {
                if (down.button != PointerButton::middle) return false;
                isDragging_ = true;
                activeButton_ = PointerButton::middle;
                return true;
            },
            [this](const InputEvent::PointerUp& up) {
                // Releasing another button leaves a middle drag running.
                if (up.button != PointerButton::middle) return false;
                isDragging_ = false;
                activeButton_.reset();
                return true;
            },
            [this](const InputEvent::PointerDrag& drag) {
                // A drag whose press did not reach this camera is refused.
                if (drag.button != PointerButton::middle || !isDragging_) return false;
                pan(drag.deltaX, drag.deltaY);
                return true;
            },
            [](const InputEvent::PointerMove&) { return false; },
            [this](const InputEvent::Scroll& scroll) {
                zoom(scroll.delta, scroll.x, scroll.y);
                return true;
            },
            [this](const InputEvent::Pan& gesture) {
                pan(gesture.deltaX, gesture.deltaY);
                return true;
            },
            [](const InputEvent::Rotate&) { return false; },
            [](const InputEvent::KeyDown&) { return false; },
        },
        event.value);
}

void PanZoomCamera::pan(float deltaX, float deltaY) {
    // The size is tested again because the view fields are public and can be set without
    // setViewSize.
    if (!usableViewSize(viewWidth, viewHeight) || !std::isfinite(deltaX) || !std::isfinite(deltaY)) return;
    // With size 100 and height 1080 a pixel is about 0.0926 units, so 108 pixels move the camera
    // by 10. The signs below differ because view y grows downwards and world y upwards.
    const float unitsPerPixel = orthographicSize / viewHeight * panSensitivity;
    position.x -= unitsPerPixel * deltaX;
    position.y += unitsPerPixel * deltaY;
}

void PanZoomCamera::zoom(float delta, float cursorX, float cursorY) {
    if (!usableViewSize(viewWidth, viewHeight) || !std::isfinite(delta) || !std::isfinite(cursorX) ||
        !std::isfinite(cursorY)) {
        return;
    }
    // Maps the cursor to -1...1 with y up: x 1440 in a width of 1920 gives 0.5.
    const float ndcX = cursorX / viewWidth * 2 - 1;
    const float ndcY = 1 - cursorY / viewHeight * 2;
    const float oldSize = orthographicSize;
    // A delta of 2 takes size 100 to 90; from 20 upwards the product is zero or negative and the
    // lower limit replaces it.
    float newSize = oldSize * (1 - zoomSensitivity * delta);
    if (newSize <= minOrthographicSize) newSize = minOrthographicSize;
    // Written so that a NaN size gives the upper limit, as the comparison leaves it.
    newSize = newSize < maxOrthographicSize ? newSize : maxOrthographicSize;
    orthographicSize = newSize;
    // The shift uses the bounded size, so at a limit, where the size no longer changes, the
    // position does not drift. From 100 to 90 with the cursor at 0.5 and aspect 16/9 it is 0.5 *
    // 10 * 0.5 * 16/9, about 4.44 units.
    position.x += ndcX * (oldSize - newSize) * 0.5f * aspectRatio;
    position.y += ndcY * (oldSize - newSize) * 0.5f;
    // Runs after size and position are both updated, and also when a limit left them unchanged.
    if (onZoomChanged) onZoomChanged();
}

void PanZoomCamera::resetView(float orthographicSize_) {
    position = {0, 0, 10};
    orthographicSize = orthographicSize_;
    if (onZoomChanged) onZoomChanged();
}

Mat4f PanZoomCamera::getViewMatrix() const {
    Mat4f view;
    view.columns[3] = {-position.x, -position.y, -position.z, 1};
    return view;
}

Mat4f PanZoomCamera::getProjectionMatrix() const {
    const float halfHeight = orthographicSize * 0.5f;
    const float halfWidth = halfHeight * aspectRatio;
    return matrix_ortho_right_hand(-halfWidth, halfWidth, halfHeight, -halfHeight, 0.1f, 100);
}

}  // namespace zintrel
