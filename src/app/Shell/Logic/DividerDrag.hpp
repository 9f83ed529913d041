// The arithmetic of the divider between a window's main area and its chat sidebar: a drag starts
// once the pointer is 10 points from where it was pressed, and from then on the sidebar's width is
// the width it had when the drag began minus the pointer's horizontal travel (moving left widens
// it), kept within 250 to 600 points. The width itself belongs to the caller. Free of any toolkit.
#pragma once

#include <optional>

namespace zintrel {

class DividerDrag {
public:
    static constexpr double minimumDistance = 10;
    static constexpr double minimumWidth = 250;
    static constexpr double maximumWidth = 600;
    // The divider's hit area, and the line and highlight drawn in its middle.
    static constexpr double hitWidth = 10;
    static constexpr double lineWidth = 1;
    static constexpr double highlightWidth = 4;

    // The width clamped: at or below the minimum gives the minimum, above the maximum the maximum
    // (a width that is no number is taken as the minimum).
    static double clampWidth(double width);

    // The pointer went down at `x`, `y` over a sidebar `width` wide.
    void press(double x, double y, double width);
    // The pointer moved to `x`, `y`: the new width once the drag has started, none before (and
    // without a press).
    std::optional<double> move(double x, double y);
    // The pointer went up; the drag, if any, ends.
    void release();

    bool isDragging() const { return dragging_; }

private:
    bool pressed_ = false;
    bool dragging_ = false;
    double startX_ = 0;
    double startY_ = 0;
    double startWidth_ = 0;
};

}  // namespace zintrel
