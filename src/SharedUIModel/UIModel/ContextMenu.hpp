// The context menu of a sidebar row as data: which commands the row offers, in order, with the
// dividers between their groups. Every command carries the row's id (namespaced for rows inside a
// repeated occurrence); whoever carries it out resolves it. A document another process has locked
// offers nothing but its root's properties and the two lock commands.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SharedUIModel/UIModel/FeatureTree.hpp"

namespace zintrel {

class EditorHub;

struct ContextMenuAction {
    enum class Kind {
        editFeature,
        deleteFeature,
        renameEntry,
        removeEntry,
        openInNewWindow,
        duplicateEntry,
        editMate,
        flipMate,
        deleteMate,
        showPartProperties,
        forceOverrideLock,
        tryReadWrite,
        separator,
    };

    Kind kind = Kind::separator;
    // The row's id for the first ten kinds; none for the lock commands and the separator.
    std::optional<UUID> id;

    static ContextMenuAction with(Kind kind, const UUID& id) { return {kind, id}; }
    static ContextMenuAction of(Kind kind) { return {kind, std::nullopt}; }
    bool operator==(const ContextMenuAction&) const = default;
};

// The case name: "editFeature", "separator", ... for logs and test output.
std::string describe(const ContextMenuAction& action);

struct ContextMenuBuilder {
    // The actions of the row's menu for the window's current document; empty: no menu.
    static std::vector<ContextMenuAction> actions(const FeatureTreeNode& node, const EditorHub& hub);
};

}  // namespace zintrel
