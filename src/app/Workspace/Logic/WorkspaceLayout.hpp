// Where the floating parts of a document window's content go, in points in the viewer area (origin
// top-left, y downwards): a task panel's frame, and the bar of the constraint value field. Free of
// any toolkit.
#pragma once

#include "app/Workspace/Logic/CADContentController.hpp"

namespace zintrel {

// A task panel: 280 wide, as high as its content asks within 300 to 600, 12 in from the top-left
// corner of the viewer area.
struct WizardPanelFrameRect {
    static constexpr double width = 280;
    static constexpr double minimumHeight = 300;
    static constexpr double maximumHeight = 600;
    static constexpr double margin = 12;
    static constexpr double cornerRadius = 8;

    double x = margin;
    double y = margin;
    double height = minimumHeight;

    // For content that would be `contentHeight` high (a height that is no number counts as none).
    static WizardPanelFrameRect forContent(double contentHeight);
};

// The constraint value field's bar: a capsule 28 high, 166 wide with the flip button and 140 without.
struct ConstraintValueBar {
    static constexpr double height = 28;
    static constexpr double widthWithFlip = 166;
    static constexpr double widthWithoutFlip = 140;
    static constexpr double inset = 4;  // from the area's edges
    static constexpr double lift = 8;   // from the dimension point up to the bar's bottom edge

    static double width(bool flippable) { return flippable ? widthWithFlip : widthWithoutFlip; }
    // The bar's centre for a request at `position` in an area `areaWidth` × `areaHeight`: centred
    // above the point, kept 4 in from the edges, measured with the width the placement assumes
    // (190 with the flip button, 160 without); the right and bottom bounds win in a small area. A
    // position that is no number counts as the area's top-left corner.
    static ViewPoint centre(ViewPoint position, bool flippable, double areaWidth, double areaHeight);
};

}  // namespace zintrel
