/*
 * Serves the sidebar's tree from the window's hub: it builds rows on request, and passes user
 * commands on to the handlers in `arguments_` or to the hub itself. Selection lives in the hub,
 * while the open rows, the row being renamed and its text live here. Rows are not cached, so a
 * command chosen earlier is checked against a fresh build before it runs. A rename goes through
 * beginRename, edits of the text, then commitRename, which closes the field before deciding
 * whether anything is renamed.
 */
#include "app/Workspace/Logic/FeatureTreeController.hpp"

#include <algorithm>
#include <exception>

#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "app/Workspace/Logic/FeatureRowModel.hpp"

namespace zintrel {
namespace {

using Kind = ContextMenuAction::Kind;

// Tests a node before its children, so a parent wins over a descendant with the same id. The
// result points into `nodes` and is valid only while that vector lives unchanged.
const FeatureTreeNode* findIn(const std::vector<FeatureTreeNode>& nodes, const UUID& id) {
    for (const FeatureTreeNode& node : nodes) {
        if (node.id == id) return &node;
        if (node.children) {
            if (const FeatureTreeNode* found = findIn(*node.children, id)) return found;
        }
    }
    return nullptr;
}

// An absent handler makes its command do nothing.
template <class Callback, class... Args>
void call(const Callback& callback, const Args&... args) {
    // Invoking an empty std::function throws std::bad_function_call, hence the test.
    if (callback) callback(args...);
}

}  // namespace

// `arguments.hub` must be set and outlive the controller's use of it: hub() dereferences it
// without a check.
FeatureTreeController::FeatureTreeController(FeatureTreeViewArguments arguments)
    : arguments_(std::move(arguments)), expandedNodes_{FeatureTreeNode::documentID()} {}

std::vector<FeatureTreeNode> FeatureTreeController::buildRoots() const {
    return FeatureTreeBuilder::buildRootNodes(hub());
}

// The hub stores "nothing selected" where the tree shows the document row as selected.
// setSelectedNodeID makes the reverse translation, so the document row's id is not stored in the
// hub as a feature.
UUID FeatureTreeController::selectedNodeID() const {
    return hub().documentSessions().selectedFeatureID().value_or(FeatureTreeNode::documentID());
}

void FeatureTreeController::setSelectedNodeID(const std::optional<UUID>& id) {
    if (!id || *id == FeatureTreeNode::documentID()) {
        hub().documentSessions().setSelectedFeatureID(std::nullopt);
    } else {
        hub().documentSessions().setSelectedFeatureID(*id);
    }
}

// The id is not checked against the tree. A row that disappears leaves its id in the set and is
// open again if it returns; rows that share an id open and close together.
void FeatureTreeController::setExpanded(const UUID& id, bool open) {
    if (open) {
        expandedNodes_.insert(id);
    } else {
        expandedNodes_.erase(id);
    }
}

// Clearing the hub's value is itself a change. If the caller watches that value, this runs again
// with none, and the early return ends the cycle. The row is marked open before the clearing, so
// such a nested call already sees it open.
void FeatureTreeController::newlyCreatedChanged(const std::optional<UUID>& id) {
    if (!id) return;
    expandedNodes_.insert(*id);
    hub().documentSessions().setNewlyCreatedFeatureID(std::nullopt);
}

// Starting on a second row replaces the first row's id and text without committing them; a later
// commitRename for the first row then fails its id check.
void FeatureTreeController::beginRename(const FeatureTreeNode& node) {
    renameText_ = node.name;
    renamingNodeID_ = node.id;
}

void FeatureTreeController::commitRename(const FeatureTreeNode& node) {
    if (renamingNodeID_ != node.id) return;
    // Rename mode ends before any check, so the field closes even when the name is refused. A
    // second commit for the same row finds no id and does nothing, and the handler below runs with
    // the rename already over.
    renamingNodeID_.reset();
    // With the name "Part A", the text " Part B " yields "Part B", while " Part A " yields none
    // and the handler is not called.
    const std::optional<std::string> name = renameToCommit(renameText_, node.name);
    if (!name) return;
    // The document may have been locked by another process, or the entry removed, while the field
    // was open: renaming then would only push an undo step that changes nothing, or write into a
    // document that cannot be saved.
    const EditorHub& hub = this->hub();
    if (hub.isReadOnly()) return;
    const std::optional<DOdi::Assembly> assembly = hub.currentAssembly();
    // Entries are looked up in the current assembly, so with no assembly there is nothing to
    // rename.
    if (!assembly || !AssemblyEditing::findEntry(*assembly, node.id)) return;
    call(arguments_.onRenameEntry, node.id, *name);
}

std::optional<DOdi::Feature> FeatureTreeController::feature(const FeatureTreeNode& node) const {
    if (node.isDocument) return std::nullopt;
    const std::optional<DOdi::PartV1_0> part = hub().currentPart();
    if (!part) return std::nullopt;
    // A row may stand for a feature under an id of its own; `featureID` then names the feature,
    // and the row's id is the fallback.
    const UUID& key = node.featureID ? *node.featureID : node.id;
    const auto found = std::find_if(part->features.begin(), part->features.end(),
                                    [&](const DOdi::Feature& feature) { return feature.id() == key; });
    if (found == part->features.end()) return std::nullopt;
    // Returned by value, since `part` is local and a reference into it would dangle.
    return *found;
}

// The handler captures `this`, so it must not outlive the controller. It also holds its own copy
// of the feature, as it was when the handler was made. Other rows, sketches included, get an empty
// function, which the caller has to test before calling.
std::function<void()> FeatureTreeController::doubleClickHandler(const FeatureTreeNode& node) {
    if (const std::optional<DOdi::Feature> edited = feature(node); edited && !edited->isSketch()) {
        return [this, edited = *edited] { call(arguments_.onEditFeature, edited); };
    }
    if (node.kind == FeatureTreeNode::NodeKind::mate) {
        return [this, id = node.id] { call(arguments_.onEditMate, id); };
    }
    return nullptr;
}

std::vector<FeatureTreeMenuItem> FeatureTreeController::menuItems(const FeatureTreeNode& node) const {
    std::vector<FeatureTreeMenuItem> items;
    const std::optional<DOdi::Feature> rowFeature = feature(node);
    for (const ContextMenuAction& action : ContextMenuBuilder::actions(node, hub())) {
        const auto item = [&](std::string label, bool destructive = false, std::string identifier = {}) {
            // The action is stored with its label so that perform can later compare the chosen
            // action with those offered.
            items.push_back({false, std::move(label), destructive, std::move(identifier), action});
        };
        switch (action.kind) {
            case Kind::editFeature:
                // The action must name the very feature the row resolves to; an action without an
                // id never equals it and gives no item. Deleting asks only that the row resolves
                // to a feature.
                if (rowFeature && rowFeature->id() == action.id) item("Edit");
                break;
            case Kind::deleteFeature:
                if (rowFeature) item("Delete", true, "contextMenu.deleteFeature");
                break;
            case Kind::renameEntry: item("Rename"); break;
            case Kind::removeEntry: item("Remove", true); break;
            case Kind::openInNewWindow: item("Open in New Window"); break;
            case Kind::duplicateEntry: item("Duplicate"); break;
            case Kind::editMate: item("Edit Mate", false, "contextMenu.editMate"); break;
            case Kind::flipMate: item("Flip Direction", false, "contextMenu.flipMate"); break;
            case Kind::deleteMate: item("Delete Mate", true, "contextMenu.deleteMate"); break;
            case Kind::showPartProperties: item("Properties"); break;
            case Kind::forceOverrideLock: item("Force Override"); break;
            case Kind::tryReadWrite: item("Try Read/Write"); break;
            case Kind::separator: items.push_back({true, {}, false, {}, action}); break;
        }
    }
    return items;
}

std::optional<FeatureTreeNode> FeatureTreeController::findNode(const UUID& id) const {
    const std::vector<FeatureTreeNode> roots = buildRoots();
    const FeatureTreeNode* found = findIn(roots, id);
    if (found == nullptr) return std::nullopt;
    // Copied out because `roots`, which `found` points into, ends with this call.
    return *found;
}

void FeatureTreeController::perform(const UUID& nodeID, const ContextMenuAction& action) {
    // The row as it is now: gone, or no longer offering the command (its document locked, its
    // feature deleted), means the user's choice no longer names anything.
    const std::optional<FeatureTreeNode> node = findNode(nodeID);
    if (!node) return;
    // Goes through menuItems rather than the builder's raw actions, so the conditions that drop an
    // item from the menu also block its command here. A delete whose feature is gone stops at this
    // point.
    const std::vector<FeatureTreeMenuItem> offered = menuItems(*node);
    const bool stillOffered = std::any_of(offered.begin(), offered.end(), [&](const FeatureTreeMenuItem& item) {
        return !item.isSeparator && item.action == action;
    });
    if (!stillOffered) return;
    // An action without an id of its own applies to the row it was chosen on.
    const UUID id = action.id.value_or(nodeID);
    switch (action.kind) {
        case Kind::editFeature:
            // The handler takes the feature itself, so it is read again from the current part
            // rather than taken from the time the menu opened.
            if (const auto edited = feature(*node)) call(arguments_.onEditFeature, *edited);
            break;
        case Kind::deleteFeature:
            if (const auto deleted = feature(*node)) call(arguments_.onDeleteFeature, *deleted);
            break;
        // Uses the fresh node, so the field starts with the row's present name even if it changed
        // while the menu was open.
        case Kind::renameEntry: beginRename(*node); break;
        case Kind::removeEntry: call(arguments_.onRemoveEntry, id); break;
        case Kind::openInNewWindow: call(arguments_.onOpenInNewWindow, id); break;
        case Kind::duplicateEntry: call(arguments_.onDuplicateEntry, id); break;
        case Kind::editMate: call(arguments_.onEditMate, id); break;
        case Kind::flipMate: call(arguments_.onFlipMate, id); break;
        case Kind::deleteMate: call(arguments_.onRemoveMate, id); break;
        case Kind::showPartProperties: call(arguments_.onPartProperties, id); break;
        // The two lock commands act on the hub's window documents directly; no handler in
        // `arguments_` is told of them.
        case Kind::forceOverrideLock:
            try {
                hub().windowDocuments().forceOverrideLock();
            } catch (const std::exception&) {
                // The document stays read-only; the tree shows that, and nothing else.
            }
            break;
        case Kind::tryReadWrite:
            (void)hub().windowDocuments().tryAcquireLock();
            break;
        case Kind::separator: break;
    }
}

}  // namespace zintrel
