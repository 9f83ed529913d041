// Qt's pointer, wheel and gesture events as the neutral raw events of the input translator. One
// function serves the viewer widget and the native child window that covers it in the surface mode,
// whose coordinates are the widget's.
#pragma once

#include <optional>

#include "ZintrelGraphics/Viewer/InputTranslator.hpp"

class QEvent;

namespace zintrel {

// The raw event of a mouse press, double click, move, release, wheel or native pinch or rotation
// gesture; nothing for any other event (and for a gesture's begin and end). A move with a button
// held is a drag of the first of left, right and middle that is down; a move with only other
// buttons held is nothing.
std::optional<RawInputEvent> rawInputEvent(const QEvent& event, bool windowActive);

}  // namespace zintrel
