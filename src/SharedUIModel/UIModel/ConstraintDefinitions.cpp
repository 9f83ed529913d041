#include "SharedUIModel/UIModel/ConstraintDefinitions.hpp"

#include <algorithm>

namespace zintrel {
namespace {

using Kind = SketchEditorConstraintKind;

// Palette icons name a symbol of their own; their Windows icon is the generic link (a pin for
// Fixed) and they have no emoji.
ConstraintDefinition row(Kind kind, const char* label, const char* symbol, std::optional<std::string> shortcut = std::nullopt) {
    return {kind, label, PlatformIcon(symbol, kind == Kind::fixed ? "pin" : "link", ""), std::move(shortcut)};
}

}  // namespace

ConstraintDefinition::ConstraintDefinition(SketchEditorConstraintKind kind_, std::string label_, PlatformIcon icon_,
                                           std::optional<std::string> shortcutKey_)
    : kind(kind_),
      label(std::move(label_)),
      icon(std::move(icon_)),
      shortcutKey(std::move(shortcutKey_)),
      isDimensional(zintrel::isDimensional(kind_)) {}

const std::vector<ConstraintDefinition>& ConstraintDefinitions::geometric() {
    static const std::vector<ConstraintDefinition> table{
        row(Kind::coincident, "Coincident", "circle.circle.fill", "c"),
        row(Kind::horizontal, "Horizontal", "arrow.left.and.right", "h"),
        row(Kind::vertical, "Vertical", "arrow.up.and.down", "v"),
        row(Kind::parallel, "Parallel", "equal"),
        row(Kind::perpendicular, "Perpendicular", "arrow.turn.right.up"),
        row(Kind::tangent, "Tangent", "point.topleft.filled.down.to.point.bottomright.curvepath"),
        row(Kind::equalLength, "Equal Length", "ruler"),
        row(Kind::equalRadius, "Equal Radius", "circle.dashed"),
        row(Kind::pointOnLine, "Point on Line", "point.topleft.down.to.point.bottomright.filled.curvepath"),
        row(Kind::pointOnCircle, "Point on Circle", "circle.dotted"),
        row(Kind::fixed, "Fixed", "pin.fill"),
    };
    return table;
}

const std::vector<ConstraintDefinition>& ConstraintDefinitions::dimensional() {
    static const std::vector<ConstraintDefinition> table{
        row(Kind::distance, "Distance", "arrow.left.and.right.text.horizontal", "d"),
        row(Kind::horizontalDistance, "Horizontal Distance", "arrow.left.and.right.text.horizontal"),
        row(Kind::verticalDistance, "Vertical Distance", "arrow.up.and.down.text.vertical"),
        row(Kind::lineLength, "Line Length", "ruler.fill"),
        row(Kind::radius, "Radius", "circle.dashed"),
        row(Kind::diameter, "Diameter", "circle.dashed"),
        row(Kind::angle, "Angle", "angle"),
    };
    return table;
}

const std::vector<ConstraintDefinition>& ConstraintDefinitions::all() {
    static const std::vector<ConstraintDefinition> table = [] {
        std::vector<ConstraintDefinition> rows = geometric();
        rows.insert(rows.end(), dimensional().begin(), dimensional().end());
        return rows;
    }();
    return table;
}

std::optional<ConstraintDefinition> ConstraintDefinitions::definition(SketchEditorConstraintKind kind) {
    const std::vector<ConstraintDefinition>& rows = all();
    const auto found = std::find_if(rows.begin(), rows.end(), [kind](const ConstraintDefinition& r) { return r.kind == kind; });
    if (found == rows.end()) return std::nullopt;
    return *found;
}

}  // namespace zintrel
