// Input events written as text, for replaying a user's gestures into a scene of the render tool.
// Events are separated by ';' or line feeds; each is a word and its numbers (view points from the
// top-left corner, y down), with optional words after them:
//
//   down X Y [left|middle|right] [shift] [control] [alt] [double]     a press (left by default)
//   up X Y [left|middle|right]                                        a release
//   drag DX DY [left|middle|right]                                    movement while pressed
//   move X Y                                                          movement with nothing pressed
//   scroll DELTA X Y                                                  a wheel step at a place
//   pan DX DY                                                         a trackpad scroll
//   key escape|enter|delete|backspace                                 a key press
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ZintrelGraphics/Model/InputEvent.hpp"

namespace zintrel::render {

// The events in order, or the message naming the first one that is not understood (numbers must
// be finite).
std::variant<std::vector<InputEvent>, std::string> parseEvents(std::string_view text);

}  // namespace zintrel::render
