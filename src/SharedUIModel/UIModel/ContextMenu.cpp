/*
 * Decides which commands a sidebar row offers, from the row's node kind, whether the primary
 * session is read-only and, for a feature row, the feature found in the current part. Root and
 * mate section rows are settled first, then a read-only document ends the matter, and only then
 * are the editing commands of the other rows chosen. Nothing is carried out here: the result is a
 * list of actions, which can also be turned into text.
 */
#include "SharedUIModel/UIModel/ContextMenu.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "SharedUIModel/EditorHub/EditorHub.hpp"
#include "SharedUIModel/FileSessions/OpenFileSession.hpp"

namespace zintrel {
namespace {

using ActionKind = ContextMenuAction::Kind;
using NodeKind = FeatureTreeNode::NodeKind;

// Without a primary session a document counts as editable.
bool isReadOnly(const EditorHub& hub) {
    const std::shared_ptr<OpenFileSession>& session = hub.documentSessions().primarySession();
    return session && session->isReadOnly();
}

std::vector<ContextMenuAction> featureActions(const FeatureTreeNode& node, const EditorHub& hub) {
    const std::optional<DOdi::PartV1_0> part = hub.currentPart();
    if (!part) return {};
    // The feature is looked up by the node's featureID when it has one, else by the row's own id.
    // The actions below still carry node.id, so the two must not be swapped.
    const UUID& key = node.featureID ? *node.featureID : node.id;
    const auto found = std::find_if(part->features.begin(), part->features.end(),
                                    [&](const DOdi::Feature& feature) { return feature.id() == key; });
    // A row whose feature is no longer in the current part gets no menu.
    if (found == part->features.end()) return {};
    // A sketch offers deletion only; editFeature is for the other features.
    if (found->isSketch()) return {ContextMenuAction::with(ActionKind::deleteFeature, node.id)};
    return {ContextMenuAction::with(ActionKind::editFeature, node.id),
            ContextMenuAction::of(ActionKind::separator),
            ContextMenuAction::with(ActionKind::deleteFeature, node.id)};
}

}  // namespace

std::string describe(const ContextMenuAction& action) {
    // Indexed by the enum's value, so the names must stay in the order of ContextMenuAction::Kind:
    // flipMate has value 7 and reads names[7]. A kind added to the enum needs its name at the same
    // place and a larger array size, or the lookup reads the wrong name or past the end.
    static constexpr std::array<std::string_view, 13> names{
        "editFeature", "deleteFeature",      "renameEntry",       "removeEntry",  "openInNewWindow",
        "duplicateEntry", "editMate",        "flipMate",          "deleteMate",   "showPartProperties",
        "forceOverrideLock", "tryReadWrite", "separator"};
    std::string text(names[static_cast<std::size_t>(action.kind)]);
    if (action.id) text += "(" + action.id->uuidString() + ")";
    return text;
}

std::vector<ContextMenuAction> ContextMenuBuilder::actions(const FeatureTreeNode& node,
                                                           const EditorHub& hub) {
    const bool readOnly = isReadOnly(hub);
    const auto with = [&](ActionKind kind) { return ContextMenuAction::with(kind, node.id); };
    const ContextMenuAction separator = ContextMenuAction::of(ActionKind::separator);
    // Roots come before the read-only check because they keep a menu in a locked document, where
    // the lock commands are offered.
    switch (node.kind) {
        case NodeKind::documentRoot:
        case NodeKind::assemblyRoot:
            if (readOnly) {
                return {with(ActionKind::showPartProperties), separator,
                        ContextMenuAction::of(ActionKind::tryReadWrite),
                        ContextMenuAction::of(ActionKind::forceOverrideLock)};
            }
            return {with(ActionKind::showPartProperties)};
        case NodeKind::mateSection: return {};
        default: break;
    }
    // From here on the commands change the document or, like openInNewWindow, share a menu with
    // ones that do, so a read-only document offers none of them.
    if (readOnly) return {};
    switch (node.kind) {
        case NodeKind::inlinePart:
            return {with(ActionKind::showPartProperties), separator, with(ActionKind::renameEntry), separator,
                    with(ActionKind::removeEntry)};
        case NodeKind::externalPart:
            return {with(ActionKind::renameEntry), with(ActionKind::openInNewWindow),
                    with(ActionKind::duplicateEntry), separator, with(ActionKind::removeEntry)};
        case NodeKind::inlineSubAssembly:
        case NodeKind::externalSubAssembly:
            return {with(ActionKind::renameEntry), with(ActionKind::duplicateEntry), separator,
                    with(ActionKind::removeEntry)};
        case NodeKind::feature:
            return featureActions(node, hub);
        case NodeKind::mate:
            return {with(ActionKind::editMate), with(ActionKind::flipMate), with(ActionKind::deleteMate)};
        default: return {};
    }
}

}  // namespace zintrel
