// Feeds arbitrary document bytes to a window's hub and builds the sidebar's rows from it: an
// assembly has every linked assembly answered by the same document again (a file linked into
// itself, at every depth) and every linked part by a part of the tree; a part document shows the
// part. The build must end, and every row's context menu be computed with the document editable
// and read-only (read-only: nothing but the root's properties and lock commands). The rows then go
// through the sidebar's outline twice, against an empty outline and against the rows of another
// selection: the outline must end holding exactly the rows built, in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "HubSessions.hpp"
#include "SharedUIModel/UIModel/ContextMenu.hpp"
#include "SharedUIModel/UIModel/FeatureTree.hpp"
#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "app/Workspace/Logic/FeatureOutline.hpp"

namespace zintrel {
namespace {

using fuzzing::HubSessions;

constexpr std::size_t maximumMenus = 256;

struct Traits {
    static const UUID& id(const FeatureTreeNode& node) { return node.id; }
    static std::optional<std::vector<FeatureTreeNode>> takeChildren(FeatureTreeNode& node) {
        std::optional<std::vector<FeatureTreeNode>> children = std::move(node.children);
        node.children.reset();
        return children;
    }
    static bool sameRow(const FeatureTreeNode& a, const FeatureTreeNode& b) { return a.name == b.name && a.kind == b.kind; }
};
using TreeOutline = Outline<FeatureTreeNode, Traits>;

void links(const DOdi::Assembly& assembly, std::vector<const DOdi::FileReference*>& parts,
           std::vector<const DOdi::FileReference*>& assemblies, const DOdi::PartV1_0*& anyPart, int depth = 0) {
    if (depth > 64) return;
    for (const DOdi::AssemblyEntry& entry : assembly.entries) {
        if (const auto* inline_ = std::get_if<DOdi::InlinePart>(&entry.kind); inline_ && !anyPart) anyPart = &inline_->part;
        if (const DOdi::Assembly* sub = entry.subAssembly()) links(*sub, parts, assemblies, anyPart, depth + 1);
        if (const auto* link = std::get_if<DOdi::ExternalPart>(&entry.kind)) parts.push_back(&link->reference);
        if (const auto* link = std::get_if<DOdi::ExternalAssembly>(&entry.kind)) assemblies.push_back(&link->reference);
    }
}

void visit(const std::vector<FeatureTreeNode>& nodes, const std::function<void(const FeatureTreeNode&)>& each) {
    for (const FeatureTreeNode& node : nodes) {
        each(node);
        if (node.children) visit(*node.children, each);
    }
}

// The outline holds exactly `nodes`, level by level.
bool holds(const std::vector<std::unique_ptr<TreeOutline::Item>>& items, const std::vector<FeatureTreeNode>& nodes) {
    if (items.size() != nodes.size()) return false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const TreeOutline::Item& item = *items[i];
        if (item.node.id != nodes[i].id || item.node.name != nodes[i].name || item.row != static_cast<int>(i)) return false;
        if (item.hasChildList != nodes[i].children.has_value()) return false;
        if (!holds(item.children, nodes[i].children.value_or(std::vector<FeatureTreeNode>{}))) return false;
    }
    return true;
}

void exercise(const DOdi::DocumentV1_0& document) {
    HubSessions sessions;
    const auto hub = sessions.window();
    LinkedSessions linked;
    const DOdi::PartV1_0* shown = std::get_if<DOdi::PartV1_0>(&document.content);
    if (const auto* assembly = std::get_if<DOdi::Assembly>(&document.content)) {
        std::vector<const DOdi::FileReference*> partLinks, assemblyLinks;
        links(*assembly, partLinks, assemblyLinks, shown);
        linked = sessions.answer(document, assemblyLinks, partLinks, shown);
        std::vector<std::string> unresolved;
        for (const DOdi::FileReference* link : partLinks) unresolved.push_back(link->relativePath);
        hub->windowDocuments().setUnresolvedReferences(std::move(unresolved));
    }
    hub->documentSessions().setLinkedSessions(linked);
    hub->documentSessions().setPrimarySession(
        sessions.open(shown ? *shown : sessions.placeholder(), document));

    const std::vector<FeatureTreeNode> roots = FeatureTreeBuilder::buildRootNodes(*hub);
    if (roots.size() > 1) std::abort();
    std::vector<FeatureTreeNode> rows;
    visit(roots, [&](const FeatureTreeNode& node) {
        if (rows.size() < maximumMenus) rows.push_back(node);
    });
    for (const bool readOnly : {false, true}) {
        hub->setIsReadOnly(readOnly);
        for (const FeatureTreeNode& row : rows) {
            const std::vector<ContextMenuAction> actions = ContextMenuBuilder::actions(row, *hub);
            if (readOnly && !row.isDocument && !actions.empty()) std::abort();
            if (!actions.empty() && (actions.front().kind == ContextMenuAction::Kind::separator ||
                                     actions.back().kind == ContextMenuAction::Kind::separator))
                std::abort();
        }
    }

    TreeOutline outline;
    outline.update(roots, nullptr);
    if (!holds(outline.roots(), roots)) std::abort();
    // Another selection may name a part of the tree, whose features then offer their commands.
    if (rows.size() > 1) hub->documentSessions().setSelectedFeatureID(rows[rows.size() / 2].id);
    const std::vector<FeatureTreeNode> again = FeatureTreeBuilder::buildRootNodes(*hub);
    outline.update(again, nullptr);
    if (!holds(outline.roots(), again)) std::abort();

    sessions.stopAll();
}

}  // namespace
}  // namespace zintrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    try {
        exercise(PayloadDecoder().decode<DOdi::DocumentV1_0>(std::span(data, size)));
    } catch (const DecodingError&) {
    }
    return 0;
}
