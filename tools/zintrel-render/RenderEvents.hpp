// Input events written as text, for replaying a user's gestures into a scene of the render tool.
// Events are separated by ';' or line feeds; each is a word and its numbers (view points from the
// top-left corner, y down), with optional words after them; one starting with '#' is a comment:
//
//   down X Y [left|middle|right] [shift] [control] [alt] [double|COUNT]  a press (left, 1 click by default)
//   up X Y [left|middle|right]                                        a release
//   drag DX DY [left|middle|right]                                    movement while pressed
//   move X Y                                                          movement with nothing pressed
//   scroll DELTA X Y                                                  a wheel step at a place
//   pan DX DY                                                         a trackpad scroll
//   rotate ANGLE                                                      a rotation step (radians x 1.5)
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
