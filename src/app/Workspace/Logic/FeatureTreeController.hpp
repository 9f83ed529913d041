// What the sidebar's tree does, without widgets: it builds its rows from the window's hub, binds
// the one selection of the window to a row, keeps which rows are open, opens a newly created item,
// renames an entry in place and turns each row's context-menu actions into labelled commands that
// reach the window's handlers or the hub.
//
// Rows change under a menu or a rename field while it is open (another process saves the linked
// file, the assistant applies a part, the document is locked): a command runs only if its row is
// still there and still offers it, and a rename only lands on an entry that still exists in a
// document that can still be written. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SharedUIModel/UIModel/ContextMenu.hpp"
#include "SharedUIModel/UIModel/FeatureTree.hpp"
#include "app/Shell/Logic/WindowViewArguments.hpp"

namespace zintrel {

// One item of a row's context menu.
struct FeatureTreeMenuItem {
    bool isSeparator = false;
    std::string label;
    bool isDestructive = false;
    std::string identifier;  // empty: none
    ContextMenuAction action;
    bool operator==(const FeatureTreeMenuItem&) const = default;
};

class FeatureTreeController {
public:
    explicit FeatureTreeController(FeatureTreeViewArguments arguments);

    EditorHub& hub() const { return *arguments_.hub; }

    // The rows of the window's document now (reads are tracked).
    std::vector<FeatureTreeNode> buildRoots() const;

    // ---- Selection: the hub's selected feature, the document root when there is none ----
    UUID selectedNodeID() const;
    // The root (or none) selects nothing; any other row selects its id.
    void setSelectedNodeID(const std::optional<UUID>& id);

    // ---- Which rows are open; the document root at first ----
    const std::set<UUID>& expandedNodes() const { return expandedNodes_; }
    bool isExpanded(const UUID& id) const { return expandedNodes_.count(id) != 0; }
    void setExpanded(const UUID& id, bool open);
    // The hub's newly created item changed to `id`: it opens, and the hub forgets it. A change to
    // none does nothing.
    void newlyCreatedChanged(const std::optional<UUID>& id);

    // ---- Renaming in place: one row of the whole tree at a time ----
    const std::optional<UUID>& renamingNodeID() const { return renamingNodeID_; }
    const std::string& renameText() const { return renameText_; }
    void setRenameText(std::string text) { renameText_ = std::move(text); }
    // The row turns into its rename field, holding the row's name.
    void beginRename(const FeatureTreeNode& node);
    // Ends the row's rename (nothing when it is not the row being renamed) and renames the entry
    // when the trimmed text is a new, non-empty name, the entry still exists and the document can
    // still be written.
    void commitRename(const FeatureTreeNode& node);
    // Ends rename mode, renaming nothing (the row being renamed is gone).
    void endRename() { renamingNodeID_.reset(); }

    // ---- A row's feature, double click, context menu ----
    // The current part's feature the row stands for (by its featureID, else its id); none for the
    // roots.
    std::optional<DOdi::Feature> feature(const FeatureTreeNode& node) const;
    // What a double click does: edit an extrude or revolve, open the mate panel on a mate; none
    // for other rows.
    std::function<void()> doubleClickHandler(const FeatureTreeNode& node);
    // The menu items of the row's actions, in order; an action whose condition fails gives none.
    std::vector<FeatureTreeMenuItem> menuItems(const FeatureTreeNode& node) const;
    // Runs the action chosen in the menu of the row with `nodeID`, when that row is still shown
    // and still offers it; nothing otherwise.
    void perform(const UUID& nodeID, const ContextMenuAction& action);

private:
    // The first row with the id in a fresh build, depth first.
    std::optional<FeatureTreeNode> findNode(const UUID& id) const;

    FeatureTreeViewArguments arguments_;
    std::set<UUID> expandedNodes_;
    std::optional<UUID> renamingNodeID_;
    std::string renameText_;
};

}  // namespace zintrel
