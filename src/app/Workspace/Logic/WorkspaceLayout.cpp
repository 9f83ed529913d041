/*
 * Places floating panels by clamping plain numbers, with a fallback for values that are not
 * finite.
 */
#include "app/Workspace/Logic/WorkspaceLayout.hpp"

#include <algorithm>
#include <cmath>

namespace zintrel {

WizardPanelFrameRect WizardPanelFrameRect::forContent(double contentHeight) {
    WizardPanelFrameRect rect;
    if (std::isfinite(contentHeight)) rect.height = std::clamp(contentHeight, minimumHeight, maximumHeight);
    return rect;
}

ViewPoint ConstraintValueBar::centre(ViewPoint position, bool flippable, double areaWidth, double areaHeight) {
    const double assumedWidth = flippable ? 190 : 160;
    const double x = std::isfinite(position.x) ? position.x : 0;
    const double y = std::isfinite(position.y) ? position.y : 0;
    // With the flip button and x = 10, 10 − 95 = −85 is raised to 4, so the centre lands at 4 + 95
    // = 99.
    double left = std::max(x - assumedWidth / 2, inset);
    left = std::min(left, areaWidth - assumedWidth - inset);
    double top = std::max(y - height - lift, inset);
    top = std::min(top, areaHeight - height - inset);
    return {left + assumedWidth / 2, top + height / 2};
}

}  // namespace zintrel
