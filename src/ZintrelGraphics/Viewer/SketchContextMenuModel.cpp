/*
 * Builds the sketch view's context menu in two passes. The first gathers each kind of entry into a
 * section of its own, skipping kinds without entries; the second joins the sections and puts the
 * separators between them. Because no empty section is ever stored, the joining pass needs no
 * checks for stray separators.
 */
#include "ZintrelGraphics/Viewer/SketchContextMenuModel.hpp"

#include <algorithm>

namespace zintrel {

std::string SketchContextMenuModel::constructionTitle(const std::vector<bool>& selectedConstructionFlags) {
    const auto construction = std::count(selectedConstructionFlags.begin(), selectedConstructionFlags.end(), true);
    // Tested first, so an empty list (0 of 0) would also read "Unset Construction"; build calls
    // this only with at least one flag. One true flag out of two gives "Toggle Construction".
    if (construction == static_cast<std::ptrdiff_t>(selectedConstructionFlags.size())) return "Unset Construction";
    if (construction == 0) return "Make Construction";
    return "Toggle Construction";
}

std::vector<SketchContextMenuItem> SketchContextMenuModel::build(
    const std::vector<ViewerSketchScene::ConstraintKindItem>& applicableKinds,
    const std::vector<RemovableEntry>& removableConstraints, const std::vector<RemovableEntry>& removableFilletChamfers,
    const std::vector<bool>& selectedConstructionFlags) {
    using Kind = SketchContextMenuItem::Kind;
    std::vector<std::vector<SketchContextMenuItem>> sections;
    if (!applicableKinds.empty()) {
        auto& section = sections.emplace_back();
        section.push_back({Kind::heading, "Add Constraint"});
        for (const auto& kind : applicableKinds) section.push_back({Kind::applyConstraint, kind.label, kind.rawValue});
    }
    if (!removableConstraints.empty()) {
        auto& section = sections.emplace_back();
        section.push_back({Kind::heading, "Remove Constraint"});
        for (const auto& entry : removableConstraints) {
            // The empty third initializer fills rawValue, so that entry.index lands in the index
            // field.
            section.push_back({Kind::removeConstraint, "Remove " + entry.label, {}, entry.index});
        }
    }
    if (!removableFilletChamfers.empty()) {
        auto& section = sections.emplace_back();
        for (const auto& entry : removableFilletChamfers) {
            section.push_back({Kind::removeFilletOrChamfer, "Remove " + entry.label, {}, entry.index});
        }
    }
    if (!selectedConstructionFlags.empty()) {
        sections.push_back({{Kind::toggleConstruction, constructionTitle(selectedConstructionFlags)}});
    }
    std::vector<SketchContextMenuItem> items;
    for (auto& section : sections) {
        // Skipped before the first section only, so four sections get three separators.
        if (!items.empty()) items.push_back({Kind::separator, {}});
        items.insert(items.end(), section.begin(), section.end());
    }
    return items;
}

}  // namespace zintrel
