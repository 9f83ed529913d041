/*
 * Maps each raw window-system event to at most one InputEvent. The variant's case picks the
 * handler: presses, drags and releases go through member functions that keep state, while moves,
 * wheel steps and gestures are converted from the event alone. Those member functions share the
 * pressed flags and the last position, so events must be fed in the order they happened: a press
 * sets the flag and the point from which the next drag measures. An event that is dropped comes
 * back as an empty TranslatedInput.
 */
#include "ZintrelGraphics/Viewer/InputTranslator.hpp"

#include <cmath>
#include <numbers>

#include "ZintrelCore/Base/Overloaded.hpp"

namespace zintrel {

namespace {

// The empty result for `other` lets press, drag and release return before they touch any state, so
// an extra button cannot shift the origin of a drag in progress.
std::optional<PointerButton> pointerButton(RawButton button) {
    switch (button) {
        case RawButton::left: return PointerButton::left;
        case RawButton::middle: return PointerButton::middle;
        case RawButton::right: return PointerButton::right;
        case RawButton::other: return std::nullopt;
    }
    // Reached only by a value outside the enumerators, which is treated like `other`.
    return std::nullopt;
}

TranslatedInput deliver(InputEvent event) { return TranslatedInput{std::move(event), false}; }

}  // namespace

KeyModifiers InputTranslator::modifiersOf(const RawModifiers& raw) {
    KeyModifiers modifiers;
    if (raw.shift) modifiers.insert(KeyModifiers::shift);
    if (raw.control) modifiers.insert(KeyModifiers::control);
    if (raw.alt) modifiers.insert(KeyModifiers::alt);
    return modifiers;
}

TranslatedInput InputTranslator::translate(const RawInputEvent& raw) {
    return std::visit(
        Overloaded{
            [&](const RawInputEvent::Press& e) { return press(e.button, e.x, e.y, e.modifiers, e.clickCount); },
            [&](const RawInputEvent::DoubleClick& e) { return press(e.button, e.x, e.y, e.modifiers, 2); },
            [&](const RawInputEvent::Drag& e) { return drag(e.button, e.x, e.y); },
            [&](const RawInputEvent::Release& e) { return release(e.button, e.x, e.y); },
            [&](const RawInputEvent::Move& e) {
                // Neither outcome stores the position, so hovering leaves the drag origin alone;
                // the next press sets it.
                if (!e.windowActive) return TranslatedInput{};
                return deliver(InputEvent::PointerMove{static_cast<float>(e.x), static_cast<float>(e.y)});
            },
            [&](const RawInputEvent::Wheel& e) {
                // A non-zero delta on either axis is enough, and the wheel angle is then ignored.
                if (e.pixelDeltaX != 0 || e.pixelDeltaY != 0) {
                    return deliver(InputEvent::Pan{static_cast<float>(e.pixelDeltaX), static_cast<float>(e.pixelDeltaY)});
                }
                // Fractions of a notch are kept: 120 gives 1, -60 gives -0.5. An event with all
                // deltas zero still delivers a scroll of 0.
                return deliver(InputEvent::Scroll{static_cast<float>(e.angleDeltaY / wheelUnitsPerNotch),
                                                  static_cast<float>(e.x), static_cast<float>(e.y)});
            },
            [&](const RawInputEvent::Magnify& e) {
                const float amount = static_cast<float>(e.change) * pinchScale;
                // The threshold applies after scaling: a change of 0.02 becomes 1.1 and passes,
                // 0.00001 becomes 0.00055 and is dropped. The negated comparison also drops NaN,
                // which `<=` would let through.
                if (!(std::fabs(amount) > pinchThreshold)) return TranslatedInput{};
                return deliver(InputEvent::Scroll{amount, static_cast<float>(e.x), static_cast<float>(e.y)});
            },
            [&](const RawInputEvent::Rotate& e) {
                const auto radians = static_cast<float>(e.degrees * (std::numbers::pi / 180.0));
                // Compared before the 1.5 factor: 2 degrees are about 0.0349 rad and deliver about
                // 0.0524, while 0.005 degrees are about 0.00009 rad and are dropped.
                if (!(std::fabs(radians) > rotationThreshold)) return TranslatedInput{};
                return deliver(InputEvent::Rotate{radians * rotationScale});
            },
        },
        raw.value);
}

TranslatedInput InputTranslator::press(RawButton button, double x, double y, const RawModifiers& modifiers,
                                       int64_t clickCount) {
    const std::optional<PointerButton> pointer = pointerButton(button);
    if (!pointer) return {};
    lastX_ = x;
    lastY_ = y;
    switch (*pointer) {
        case PointerButton::left: leftPressed_ = true; break;
        case PointerButton::right: rightPressed_ = true; break;
        // The middle button's presses never count as a double click.
        case PointerButton::middle: middlePressed_ = true; clickCount = 1; break;
    }
    TranslatedInput out = deliver(InputEvent::PointerDown{static_cast<float>(x), static_cast<float>(y), *pointer,
                                                          modifiersOf(modifiers), clickCount});
    out.requestsFocus = *pointer == PointerButton::left;
    return out;
}

TranslatedInput InputTranslator::drag(RawButton button, double x, double y) {
    const std::optional<PointerButton> pointer = pointerButton(button);
    if (!pointer) return {};
    // Subtracting in double and narrowing afterwards keeps small steps exact at large coordinates.
    // After a press at (10, 10), a drag to (13, 9) gives (3, -1), and one on to (13, 12) gives (0,
    // 3). All buttons share one last position, so with two held each drag measures from the latest
    // event of either.
    const auto deltaX = static_cast<float>(x - lastX_);
    const auto deltaY = static_cast<float>(y - lastY_);
    lastX_ = x;
    lastY_ = y;
    const bool pressed = *pointer == PointerButton::left    ? leftPressed_
                         : *pointer == PointerButton::right ? rightPressed_
                                                            : middlePressed_;
    if (!pressed) return {};
    return deliver(InputEvent::PointerDrag{deltaX, deltaY, *pointer});
}

TranslatedInput InputTranslator::release(RawButton button, double x, double y) {
    const std::optional<PointerButton> pointer = pointerButton(button);
    if (!pointer) return {};
    switch (*pointer) {
        case PointerButton::left: leftPressed_ = false; break;
        case PointerButton::right: rightPressed_ = false; break;
        case PointerButton::middle: middlePressed_ = false; break;
    }
    // Delivered even when no press was recorded, so a consumer can see an up without a down.
    return deliver(InputEvent::PointerUp{static_cast<float>(x), static_cast<float>(y), *pointer});
}

}  // namespace zintrel
