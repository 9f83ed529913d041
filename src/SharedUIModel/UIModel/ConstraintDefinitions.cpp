/*
 * Supplies the rows of the constraint palette and finds one by its kind. Both group tables build
 * their rows through one helper, and the combined table copies those two, so a row added to a
 * group also reaches the combined table and the lookup. The order in which rows are written is the
 * order callers receive them.
 */
#include "SharedUIModel/UIModel/ConstraintDefinitions.hpp"

#include <algorithm>

namespace zintrel {
namespace {

using ConstraintKind = SketchEditorConstraintKind;

// Palette icons name a symbol of their own; their Windows icon is the generic link (a pin for
// Fixed) and they have no emoji.
ConstraintDefinition row(ConstraintKind kind, const char* label, const char* symbol,
                         std::optional<std::string> shortcut = std::nullopt) {
    // The group a row belongs to is not passed on: the constructor derives isDimensional from the
    // kind, whichever table the row is written in.
    return {kind, label, PlatformIcon(symbol, kind == ConstraintKind::fixed ? "pin" : "link", ""),
            std::move(shortcut)};
}

}  // namespace

// Inside the class the plain name isDimensional means the bool member, so the call needs its
// namespace to reach the function.
ConstraintDefinition::ConstraintDefinition(SketchEditorConstraintKind kind_, std::string label_, PlatformIcon icon_,
                                           std::optional<std::string> shortcutKey_)
    : kind(kind_),
      label(std::move(label_)),
      icon(std::move(icon_)),
      shortcutKey(std::move(shortcutKey_)),
      isDimensional(zintrel::isDimensional(kind_)) {}

// The shortcut letters c, h and v here and d in the dimensional table are all different; a new
// shortcut has to differ from those four to stay unambiguous.
const std::vector<ConstraintDefinition>& ConstraintDefinitions::geometric() {
    static const std::vector<ConstraintDefinition> table{
        row(ConstraintKind::coincident, "Coincident", "circle.circle.fill", "c"),
        row(ConstraintKind::horizontal, "Horizontal", "arrow.left.and.right", "h"),
        row(ConstraintKind::vertical, "Vertical", "arrow.up.and.down", "v"),
        row(ConstraintKind::parallel, "Parallel", "equal"),
        row(ConstraintKind::perpendicular, "Perpendicular", "arrow.turn.right.up"),
        row(ConstraintKind::tangent, "Tangent", "point.topleft.filled.down.to.point.bottomright.curvepath"),
        row(ConstraintKind::equalLength, "Equal Length", "ruler"),
        row(ConstraintKind::equalRadius, "Equal Radius", "circle.dashed"),
        row(ConstraintKind::pointOnLine, "Point on Line",
            "point.topleft.down.to.point.bottomright.filled.curvepath"),
        row(ConstraintKind::pointOnCircle, "Point on Circle", "circle.dotted"),
        row(ConstraintKind::fixed, "Fixed", "pin.fill"),
    };
    return table;
}

// Symbols are no key to a row: Radius and Diameter share theirs with Equal Radius, so rows are
// told apart by kind.
const std::vector<ConstraintDefinition>& ConstraintDefinitions::dimensional() {
    static const std::vector<ConstraintDefinition> table{
        row(ConstraintKind::distance, "Distance", "arrow.left.and.right.text.horizontal", "d"),
        row(ConstraintKind::horizontalDistance, "Horizontal Distance",
            "arrow.left.and.right.text.horizontal"),
        row(ConstraintKind::verticalDistance, "Vertical Distance", "arrow.up.and.down.text.vertical"),
        row(ConstraintKind::lineLength, "Line Length", "ruler.fill"),
        row(ConstraintKind::radius, "Radius", "circle.dashed"),
        row(ConstraintKind::diameter, "Diameter", "circle.dashed"),
        row(ConstraintKind::angle, "Angle", "angle"),
    };
    return table;
}

const std::vector<ConstraintDefinition>& ConstraintDefinitions::all() {
    // Calling the two group functions here builds their tables first if need be, so it does not
    // matter which table is asked for first. The 11 geometric rows take indices 0 to 10 and the 7
    // dimensional ones 11 to 17.
    static const std::vector<ConstraintDefinition> table = [] {
        std::vector<ConstraintDefinition> rows = geometric();
        rows.insert(rows.end(), dimensional().begin(), dimensional().end());
        return rows;
    }();
    return table;
}

// Searches the combined table from the front and returns a copy, which the caller may change
// without touching the table.
std::optional<ConstraintDefinition> ConstraintDefinitions::definition(SketchEditorConstraintKind kind) {
    const std::vector<ConstraintDefinition>& rows = all();
    const auto found = std::find_if(rows.begin(), rows.end(), [kind](const ConstraintDefinition& r) { return r.kind == kind; });
    if (found == rows.end()) return std::nullopt;
    return *found;
}

}  // namespace zintrel
