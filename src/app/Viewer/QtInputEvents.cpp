/*
 * Translates one Qt event at a time into a raw input event, keeping no state between calls. The
 * event's type picks the branch and the class it is cast to, with the mouse types going through a
 * helper of their own. An empty result means the event has no raw counterpart, so the caller has
 * to handle it some other way.
 */
#include "app/Viewer/QtInputEvents.hpp"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

namespace zintrel {

namespace {

RawButton rawButton(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton: return RawButton::left;
        case Qt::RightButton: return RawButton::right;
        case Qt::MiddleButton: return RawButton::middle;
        default: return RawButton::other;
    }
}

RawModifiers rawModifiers(Qt::KeyboardModifiers modifiers) {
    // The flags are filled in by position, so this order must match the fields of RawModifiers; a
    // swap of two would still compile.
    return RawModifiers{modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::ControlModifier),
                        modifiers.testFlag(Qt::AltModifier), modifiers.testFlag(Qt::MetaModifier)};
}

std::optional<RawInputEvent> mouseEvent(const QMouseEvent& event, bool windowActive) {
    const QPointF at = event.position();
    switch (event.type()) {
        case QEvent::MouseButtonPress:
            return RawInputEvent::Press{rawButton(event.button()), at.x(), at.y(), rawModifiers(event.modifiers()), 1};
        case QEvent::MouseButtonDblClick:
            return RawInputEvent::DoubleClick{rawButton(event.button()), at.x(), at.y(), rawModifiers(event.modifiers())};
        case QEvent::MouseButtonRelease:
            return RawInputEvent::Release{rawButton(event.button()), at.x(), at.y()};
        case QEvent::MouseMove: {
            const Qt::MouseButtons held = event.buttons();
            // A move reports the buttons held, not one that changed, so the list order settles
            // ties: with left and right both down the drag is a left one.
            for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
                if (held.testFlag(button)) return RawInputEvent::Drag{rawButton(button), at.x(), at.y()};
            }
            // Only buttons outside the list are down here, such as back or forward. Without this
            // test their moves would pass for hovering.
            if (held != Qt::NoButton) return std::nullopt;
            return RawInputEvent::Move{at.x(), at.y(), windowActive};
        }
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<RawInputEvent> rawInputEvent(const QEvent& event, bool windowActive) {
    switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            return mouseEvent(static_cast<const QMouseEvent&>(event), windowActive);
        case QEvent::Wheel: {
            const auto& wheel = static_cast<const QWheelEvent&>(event);
            const QPointF at = wheel.position();
            // Both kinds of delta are handed on because Qt leaves pixelDelta at zero where the
            // device gives no pixel distances. angleDelta counts eighths of a degree, so a common
            // wheel notch of 15 degrees arrives as 120.
            return RawInputEvent::Wheel{static_cast<double>(wheel.pixelDelta().x()),
                                        static_cast<double>(wheel.pixelDelta().y()),
                                        static_cast<double>(wheel.angleDelta().y()), at.x(), at.y()};
        }
        case QEvent::NativeGesture: {
            const auto& gesture = static_cast<const QNativeGestureEvent&>(event);
            const QPointF at = gesture.position();
            if (gesture.gestureType() == Qt::ZoomNativeGesture) {
                // The value is the change since the previous gesture event, not a running total;
                // the same holds for rotation below.
                return RawInputEvent::Magnify{gesture.value(), at.x(), at.y()};
            }
            if (gesture.gestureType() == Qt::RotateNativeGesture) return RawInputEvent::Rotate{gesture.value()};
            return std::nullopt;
        }
        default: return std::nullopt;
    }
}

}  // namespace zintrel
