// The palette of the sketch view: one colour for every kind of element it draws. The view reads
// single fields at each rebuild, so a field changed between rebuilds shows at the next one. Two
// presets; a new sketch view starts dark. Only the translucent fills (region hover, boundary and
// hole, the preview of the segment being drawn, the selection box) have an alpha below 1.
#pragma once

#include "ZintrelCore/Values/Color.hpp"

namespace zintrel {

struct SketchThemeColors {
    Color gridMinor;
    Color gridMajor;
    Color axisX;  // the horizontal axis of the sketch plane
    Color axisY;  // the vertical axis
    Color axisZ;
    Color sketchGeometry;  // fully constrained segments
    Color constructionGeometry;
    Color constrainedGeometry;  // kept in the palette; no element of the view uses it
    Color underConstrainedGeometry;
    Color overConstrainedGeometry;
    Color selected;  // selected segments and the chosen revolve axis
    Color hovered;
    Color constraint;  // constraint glyphs and their texts
    Color coincidentIndicator;
    Color snapPreview;
    Color selectedEndpoint;
    Color regionHover;
    Color regionHoverOutline;
    Color regionBoundary;
    Color regionBoundaryOutline;
    Color regionHole;  // kept in the palette; holes show as cut-outs of the boundary fills
    Color regionHoleOutline;
    Color axisHighlight;  // kept in the palette; the chosen axis is drawn in `selected`
    Color point;
    Color origin;
    Color previewGeometry;
    Color handleFill;
    Color handleOutline;
    Color boxSelection;
    Color referenceGeometry;
    Color brokenReference;
    Color ghostBody;  // the solid of the earlier features behind the sketch
    Color background;

    static const SketchThemeColors light;
    static const SketchThemeColors dark;

    bool operator==(const SketchThemeColors&) const = default;
};

inline constexpr SketchThemeColors SketchThemeColors::light{
    .gridMinor{0.78F, 0.8F, 0.82F, 1},
    .gridMajor{0.65F, 0.68F, 0.72F, 1},
    .axisX{0.85F, 0.25F, 0.25F, 1},
    .axisY{0.25F, 0.7F, 0.3F, 1},
    .axisZ{0.25F, 0.45F, 0.85F, 1},
    .sketchGeometry{0.15F, 0.18F, 0.22F, 1},
    .constructionGeometry{0.65F, 0.45F, 0.15F, 1},
    .constrainedGeometry{0.15F, 0.55F, 0.2F, 1},
    .underConstrainedGeometry{0.2F, 0.45F, 0.85F, 1},
    .overConstrainedGeometry{0.85F, 0.15F, 0.15F, 1},
    .selected{1, 0.55F, 0.1F, 1},
    .hovered{0.1F, 0.65F, 0.95F, 1},
    .constraint{0.6F, 0.2F, 0.65F, 1},
    .coincidentIndicator{0.75F, 0.25F, 0.75F, 1},
    .snapPreview{0.2F, 0.8F, 0.4F, 1},
    .selectedEndpoint{0.2F, 0.75F, 0.95F, 1},
    .regionHover{0.5F, 0.75F, 1, 0.25F},
    .regionHoverOutline{0.3F, 0.6F, 0.95F, 1},
    .regionBoundary{0.3F, 0.7F, 0.95F, 0.3F},
    .regionBoundaryOutline{0.2F, 0.55F, 0.9F, 1},
    .regionHole{0.15F, 0.15F, 0.18F, 0.85F},
    .regionHoleOutline{0.95F, 0.5F, 0.2F, 1},
    .axisHighlight{0.95F, 0.8F, 0.2F, 1},
    .point{0.25F, 0.28F, 0.32F, 1},
    .origin{0.95F, 0.55F, 0.1F, 1},
    .previewGeometry{0.3F, 0.5F, 0.9F, 0.7F},
    .handleFill{0.95F, 0.95F, 0.97F, 1},
    .handleOutline{0.1F, 0.1F, 0.1F, 1},
    .boxSelection{0, 0.4F, 0.9F, 0.3F},
    .referenceGeometry{0.72F, 0.52F, 0.2F, 1},
    .brokenReference{0.85F, 0.3F, 0.3F, 1},
    .ghostBody{0.72F, 0.74F, 0.78F, 1},
    .background{0.88F, 0.89F, 0.91F, 1},
};

inline constexpr SketchThemeColors SketchThemeColors::dark{
    .gridMinor{0.22F, 0.24F, 0.28F, 1},
    .gridMajor{0.32F, 0.35F, 0.4F, 1},
    .axisX{0.92F, 0.35F, 0.35F, 1},
    .axisY{0.35F, 0.82F, 0.4F, 1},
    .axisZ{0.4F, 0.55F, 0.95F, 1},
    .sketchGeometry{0.88F, 0.9F, 0.92F, 1},
    .constructionGeometry{0.85F, 0.65F, 0.25F, 1},
    .constrainedGeometry{0.4F, 0.82F, 0.45F, 1},
    .underConstrainedGeometry{0.5F, 0.7F, 1, 1},
    .overConstrainedGeometry{1, 0.25F, 0.25F, 1},
    .selected{1, 0.6F, 0.15F, 1},
    .hovered{0.3F, 0.85F, 1, 1},
    .constraint{0.75F, 0.4F, 0.85F, 1},
    .coincidentIndicator{0.9F, 0.4F, 0.9F, 1},
    .snapPreview{0.4F, 0.95F, 0.55F, 1},
    .selectedEndpoint{0.3F, 0.85F, 1, 1},
    .regionHover{0.4F, 0.7F, 1, 0.3F},
    .regionHoverOutline{0.5F, 0.8F, 1, 1},
    .regionBoundary{0.4F, 0.75F, 1, 0.35F},
    .regionBoundaryOutline{0.45F, 0.8F, 1, 1},
    .regionHole{0.12F, 0.12F, 0.14F, 0.9F},
    .regionHoleOutline{1, 0.6F, 0.3F, 1},
    .axisHighlight{1, 0.9F, 0.3F, 1},
    .point{0.82F, 0.84F, 0.88F, 1},
    .origin{1, 0.6F, 0.15F, 1},
    .previewGeometry{0.5F, 0.7F, 1, 0.7F},
    .handleFill{0.12F, 0.12F, 0.14F, 1},
    .handleOutline{0.9F, 0.9F, 0.9F, 1},
    .boxSelection{0.2F, 0.6F, 1, 0.5F},
    .referenceGeometry{0.85F, 0.65F, 0.25F, 1},
    .brokenReference{1, 0.4F, 0.35F, 1},
    .ghostBody{0.2F, 0.22F, 0.26F, 1},
    .background{0.11F, 0.12F, 0.15F, 1},
};

}  // namespace zintrel
