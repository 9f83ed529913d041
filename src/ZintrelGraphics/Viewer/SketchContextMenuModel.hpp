// The sketch view's context menu as a plain list of items, built from what the sketch editor
// reports at a right click: the constraint kinds its selection allows, the constraints and the
// fillets or chamfers removable at the clicked place, and whether each selected segment is
// construction geometry. A presenter turns the list into the window system's menu; choosing an
// item hands its raw value or index back to the active sketch scene.
//
// Sections, in order, each only when it has entries: "Add Constraint" (a disabled heading, then one
// item per kind), "Remove Constraint" (a heading, then "Remove <label>" per entry), the fillets and
// chamfers ("Remove <label>" each, no heading), and one construction toggle. One separator stands
// between two consecutive sections and nowhere else. A menu with no enabled item is not shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZintrelGraphics/Viewer/ViewerScenes.hpp"

namespace zintrel {

struct SketchContextMenuItem {
    enum class Kind { heading, separator, applyConstraint, removeConstraint, removeFilletOrChamfer, toggleConstruction };

    Kind kind;
    std::string title;     // empty for a separator
    std::string rawValue;  // applyConstraint: the constraint kind's raw value
    int64_t index = 0;     // removeConstraint, removeFilletOrChamfer: the entry's index as the editor counts it

    bool isEnabled() const { return kind != Kind::heading && kind != Kind::separator; }
    bool operator==(const SketchContextMenuItem&) const = default;
};

class SketchContextMenuModel {
public:
    // A removable constraint, fillet or chamfer: its index, handed back unchanged, and its label.
    struct RemovableEntry {
        int64_t index;
        std::string label;
    };

    // "Unset Construction" when every selected segment is construction geometry, "Make
    // Construction" when none is, "Toggle Construction" otherwise.
    static std::string constructionTitle(const std::vector<bool>& selectedConstructionFlags);

    // The menu's items; empty when nothing would be enabled.
    static std::vector<SketchContextMenuItem> build(
        const std::vector<ViewerSketchScene::ConstraintKindItem>& applicableKinds,
        const std::vector<RemovableEntry>& removableConstraints,
        const std::vector<RemovableEntry>& removableFilletChamfers,
        const std::vector<bool>& selectedConstructionFlags);
};

}  // namespace zintrel
