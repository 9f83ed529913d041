#include "SharedUIModel/UIModel/ContextMenu.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "SharedUIModel/EditorHub/RootViewModel.hpp"
#include "SharedUIModel/FileSessions/OpenFileSession.hpp"

namespace zintrel {
namespace {

using Kind = ContextMenuAction::Kind;
using NodeKind = FeatureTreeNode::NodeKind;

// Without a primary session a document counts as editable.
bool isReadOnly(const RootViewModel& viewModel) {
    const std::shared_ptr<OpenFileSession>& session = viewModel.primarySession();
    return session && session->isReadOnly();
}

std::vector<ContextMenuAction> featureActions(const FeatureTreeNode& node, const RootViewModel& viewModel) {
    const std::optional<DOdi::PartV1_0> part = viewModel.currentPart();
    if (!part) return {};
    const UUID& key = node.featureID ? *node.featureID : node.id;
    const auto found = std::find_if(part->features.begin(), part->features.end(),
                                    [&](const DOdi::Feature& feature) { return feature.id() == key; });
    if (found == part->features.end()) return {};
    if (found->isSketch()) return {ContextMenuAction::with(Kind::deleteFeature, node.id)};
    return {ContextMenuAction::with(Kind::editFeature, node.id), ContextMenuAction::of(Kind::separator),
            ContextMenuAction::with(Kind::deleteFeature, node.id)};
}

}  // namespace

std::string describe(const ContextMenuAction& action) {
    static constexpr std::array<std::string_view, 13> names{
        "editFeature", "deleteFeature",      "renameEntry",       "removeEntry",  "openInNewWindow",
        "duplicateEntry", "editMate",        "flipMate",          "deleteMate",   "showPartProperties",
        "forceOverrideLock", "tryReadWrite", "separator"};
    std::string text(names[static_cast<std::size_t>(action.kind)]);
    if (action.id) text += "(" + action.id->uuidString() + ")";
    return text;
}

std::vector<ContextMenuAction> ContextMenuBuilder::actions(const FeatureTreeNode& node, const RootViewModel& viewModel) {
    const bool readOnly = isReadOnly(viewModel);
    const auto with = [&](Kind kind) { return ContextMenuAction::with(kind, node.id); };
    const ContextMenuAction separator = ContextMenuAction::of(Kind::separator);
    switch (node.kind) {
        case NodeKind::documentRoot:
        case NodeKind::assemblyRoot:
            if (readOnly) {
                return {with(Kind::showPartProperties), separator, ContextMenuAction::of(Kind::tryReadWrite),
                        ContextMenuAction::of(Kind::forceOverrideLock)};
            }
            return {with(Kind::showPartProperties)};
        case NodeKind::mateSection: return {};
        default: break;
    }
    if (readOnly) return {};
    switch (node.kind) {
        case NodeKind::inlinePart:
            return {with(Kind::showPartProperties), separator, with(Kind::renameEntry), separator, with(Kind::removeEntry)};
        case NodeKind::externalPart:
            return {with(Kind::renameEntry), with(Kind::openInNewWindow), with(Kind::duplicateEntry), separator,
                    with(Kind::removeEntry)};
        case NodeKind::inlineSubAssembly:
        case NodeKind::externalSubAssembly:
            return {with(Kind::renameEntry), with(Kind::duplicateEntry), separator, with(Kind::removeEntry)};
        case NodeKind::feature: return featureActions(node, viewModel);
        case NodeKind::mate: return {with(Kind::editMate), with(Kind::flipMate), with(Kind::deleteMate)};
        default: return {};
    }
}

}  // namespace zintrel
