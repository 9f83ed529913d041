/*
 * Turns pointer positions into sidebar widths, measured from the point and width that press()
 * stored.
 */
#include "app/Shell/Logic/DividerDrag.hpp"

#include <cmath>

namespace zintrel {

double DividerDrag::clampWidth(double width) {
    // Negated so that NaN, for which > is false, also gives the minimum.
    if (!(width > minimumWidth)) return minimumWidth;
    return width > maximumWidth ? maximumWidth : width;
}

void DividerDrag::press(double x, double y, double width) {
    pressed_ = true;
    dragging_ = false;
    startX_ = x;
    startY_ = y;
    startWidth_ = width;
}

std::optional<double> DividerDrag::move(double x, double y) {
    if (!pressed_) return std::nullopt;
    if (!dragging_ && std::hypot(x - startX_, y - startY_) < minimumDistance) return std::nullopt;
    dragging_ = true;
    // Pressed at x 500 with width 300, a move to x 480 gives 320.
    return clampWidth(startWidth_ - (x - startX_));
}

void DividerDrag::release() {
    pressed_ = false;
    dragging_ = false;
}

}  // namespace zintrel
