// Turns the pointer, wheel and gesture events of a window system into the viewer's InputEvent
// values. The window system's events arrive as neutral raw values (RawInputEvent): positions in
// view points with the origin at the top-left corner and y growing downwards, the modifier keys
// held, the button by role. The translator keeps what the translation needs between events: which
// buttons are down and where the pointer last was.
//
// Rules:
// - A left press asks for keyboard focus; no other event does.
// - The second press of a double click arrives as a double click: it becomes a press with click
//   count 2 (the middle button always reports 1).
// - A drag reports the movement since the last press or drag position; it is delivered only while
//   its button is down (the position is kept either way).
// - Other buttons than left, middle and right produce nothing, nor do their drags and releases.
// - A wheel step of a mouse wheel (120 units a notch) is a zoom amount, `scroll`; a precise
//   two-axis delta (a trackpad) is `pan`.
// - A pinch step (magnification change) times 55 is a `scroll` when its size exceeds 0.001; a
//   rotation step in degrees becomes radians and, when above 0.0001 rad, `rotate` of 1.5 times it.
// - Pointer moves without a button count only while the view's window is active.
// - Modifiers: Shift, Control and Alt; Meta (the logo key) and everything else are dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "ZintrelGraphics/Model/InputEvent.hpp"

namespace zintrel {

enum class RawButton { left, middle, right, other };

struct RawModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool meta = false;
};

struct RawInputEvent {
    struct Press {
        RawButton button;
        double x, y;
        RawModifiers modifiers;
        int64_t clickCount = 1;
    };
    // The window system's "double click": the second press of it.
    struct DoubleClick {
        RawButton button;
        double x, y;
        RawModifiers modifiers;
    };
    struct Drag {
        RawButton button;
        double x, y;
    };
    struct Release {
        RawButton button;
        double x, y;
    };
    struct Move {
        double x, y;
        bool windowActive;
    };
    // Either a precise pixel delta (non-zero when the device has one) or wheel angle steps in
    // eighths of a degree (120 a notch).
    struct Wheel {
        double pixelDeltaX, pixelDeltaY;
        double angleDeltaY;
        double x, y;
    };
    // One step of a pinch: the magnification change since the previous step.
    struct Magnify {
        double change;
        double x, y;
    };
    // One step of a two-finger rotation, in degrees.
    struct Rotate {
        double degrees;
    };
    using Case = std::variant<Press, DoubleClick, Drag, Release, Move, Wheel, Magnify, Rotate>;

    Case value;

    template <class Payload>
        requires std::is_constructible_v<Case, Payload>
    RawInputEvent(Payload payload) : value(payload) {}
};

struct TranslatedInput {
    std::optional<InputEvent> event;  // nothing to deliver when absent
    bool requestsFocus = false;       // the view should take keyboard focus first
};

class InputTranslator {
public:
    static constexpr double wheelUnitsPerNotch = 120.0;
    static constexpr float pinchScale = 55.0F;
    static constexpr float pinchThreshold = 0.001F;
    static constexpr float rotationThreshold = 0.0001F;  // radians
    static constexpr float rotationScale = 1.5F;

    TranslatedInput translate(const RawInputEvent& raw);

    bool isLeftButtonPressed() const noexcept { return leftPressed_; }
    bool isRightButtonPressed() const noexcept { return rightPressed_; }
    bool isMiddleButtonPressed() const noexcept { return middlePressed_; }

    static KeyModifiers modifiersOf(const RawModifiers& raw);

private:
    TranslatedInput press(RawButton button, double x, double y, const RawModifiers& modifiers, int64_t clickCount);
    TranslatedInput drag(RawButton button, double x, double y);
    TranslatedInput release(RawButton button, double x, double y);

    bool leftPressed_ = false;
    bool rightPressed_ = false;
    bool middlePressed_ = false;
    double lastX_ = 0;
    double lastY_ = 0;
};

}  // namespace zintrel
