// Feeds arbitrary document bytes to a window's editor hub as its assembly, with every link of the
// tree answered by a session: links to assemblies by the same document again (so the file is
// linked into itself, at every depth), links to parts by a part of the tree. The hub then selects
// each id the tree names (entries, parts, features, and features namespaced by their entries),
// reads and writes the current part, flattens the tree and builds the sidebar's rows with their
// menus. Every walk must end, every read stay in bounds, and the flattened tree must name each
// occurrence in both of its forms.
//
// A second window then runs the editing commands on every id the tree names: entries duplicated,
// renamed (empty and long names too) and removed, parts and sub-assemblies added, the document
// renamed, the stored mates flipped and removed and a lock added. Ids may repeat at any depth,
// name nothing or name the wrong kind of thing. Every command must end; the history must hold one
// step per command that took one, and undoing them all must give back the document byte for byte
// as it was read, redoing them the edited one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "HubSessions.hpp"
#include "SharedUIModel/UIModel/ContextMenu.hpp"
#include "SharedUIModel/UIModel/FeatureTree.hpp"
#include "ZintrelCore/Coding/PayloadCoding.hpp"

namespace zintrel {
namespace {

using fuzzing::HubSessions;

// How many ids of the tree are tried as selections and how many rows get their menu, so that one
// input stays quick.
constexpr std::size_t maximumSelections = 64;
constexpr std::size_t maximumMenuRows = 4096;

// How many ids are edited and how many mates solved again, so that one input stays quick (a solve
// evaluates the parts of its level).
constexpr std::size_t maximumEditedIds = 24;
constexpr std::size_t maximumMateEdits = 2;
constexpr std::size_t maximumEntriesForSolves = 16;

struct TreeIds {
    std::vector<UUID> ids;
    std::vector<const DOdi::FileReference*> partLinks;
    std::vector<const DOdi::FileReference*> assemblyLinks;
    const DOdi::PartV1_0* anyPart = nullptr;
    std::vector<UUID> mates;
    std::size_t entries = 0;
};

void collect(const DOdi::Assembly& assembly, TreeIds& tree, int depth = 0) {
    if (depth > 64) return;
    const auto addPart = [&](const DOdi::PartV1_0& part, const UUID& entryId) {
        if (tree.anyPart == nullptr) tree.anyPart = &part;
        tree.ids.push_back(part.id());
        for (const DOdi::Feature& feature : part.features) {
            tree.ids.push_back(feature.id());
            tree.ids.push_back(feature.id().xored(entryId));
        }
    };
    for (const DOdi::AssemblyMate& mate : assembly.mates) tree.mates.push_back(mate.id());
    for (const DOdi::AssemblyEntry& entry : assembly.entries) {
        ++tree.entries;
        tree.ids.push_back(entry.id());
        if (const auto* inline_ = std::get_if<DOdi::InlinePart>(&entry.kind)) addPart(inline_->part, entry.id());
        if (const DOdi::Assembly* sub = entry.subAssembly()) collect(*sub, tree, depth + 1);
        if (const auto* link = std::get_if<DOdi::ExternalPart>(&entry.kind)) tree.partLinks.push_back(&link->reference);
        if (const auto* link = std::get_if<DOdi::ExternalAssembly>(&entry.kind)) tree.assemblyLinks.push_back(&link->reference);
        if (const auto* instance = std::get_if<DOdi::PartInstance>(&entry.kind)) {
            tree.ids.push_back(instance->partId);
            const auto shared = assembly.sharedParts.find(instance->partId);
            if (shared != assembly.sharedParts.end()) addPart(shared->second, entry.id());
        }
    }
}

void exercise(const DOdi::DocumentV1_0& document, const DOdi::Assembly& assembly) {
    HubSessions sessions;
    TreeIds tree;
    collect(assembly, tree);
    const auto hub = sessions.window();
    hub->documentSessions().setLinkedSessions(
        sessions.answer(document, tree.assemblyLinks, tree.partLinks, tree.anyPart));
    hub->documentSessions().setPrimarySession(sessions.open(sessions.placeholder(), document));

    const auto parts = hub->allAssemblyPartsWithTransforms();
    const auto paths = hub->assemblyComponentPathMap();
    for (const auto& record : parts) {
        const auto found = paths.find(record.id);
        if (found == paths.end()) std::abort();
        UUID derived = found->second.leafEntryId;
        for (const UUID& ancestor : found->second.componentPath) derived = derived.xored(ancestor);
        if (derived != record.id) std::abort();
    }
    if (hub->allAssemblyParts().size() != parts.size() || hub->allAssemblyPartsWithIds().size() != parts.size()) std::abort();

    if (tree.ids.size() > maximumSelections) tree.ids.resize(maximumSelections);
    for (const UUID& id : tree.ids) {
        hub->documentSessions().setSelectedFeatureID(id);
        const PartPath path = hub->documentSessions().selectedPartPath();
        (void)hub->documentSessions().documentContext();
        (void)hub->assemblyVisibilityScope(path);
        (void)hub->documentSessions().selectedFeature();
        const std::optional<DOdi::PartV1_0> current = hub->currentPart();
        hub->pushUndoCheckpoint();
        if (current && !path.empty()) {
            DOdi::PartV1_0 renamed = *current;
            renamed.name += "*";
            // A part read from somewhere is written back there.
            if (!hub->documentSessions().setCurrentPart(renamed)) std::abort();
        }
    }
    DOdi::Assembly copy = assembly;
    hub->resolveLinkedEntries(copy);
    if (copy.entries.size() != assembly.entries.size()) std::abort();

    // The sidebar's rows and every row's menu: a linked assembly leading back into itself ends.
    const std::vector<FeatureTreeNode> roots = FeatureTreeBuilder::buildRootNodes(*hub);
    if (roots.size() != 1 || roots[0].kind != FeatureTreeNode::NodeKind::assemblyRoot) std::abort();
    std::vector<const FeatureTreeNode*> rows{&roots[0]};
    for (std::size_t i = 0; i < rows.size() && i < maximumMenuRows; ++i) {
        (void)ContextMenuBuilder::actions(*rows[i], *hub);
        (void)rows[i]->accessibilityID();
        if (const auto& children = rows[i]->children)
            for (const FeatureTreeNode& row : *children) rows.push_back(&row);
    }

    sessions.stopAll();
}

Bytes encoded(const OpenFileSession& session) { return PayloadEncoder().encode(*session.document()); }

void edit(const DOdi::DocumentV1_0& document, const DOdi::Assembly& assembly) {
    HubSessions sessions;
    const auto session = sessions.open(sessions.placeholder(), document);
    const Bytes original = encoded(*session);

    const auto hub = sessions.window();
    hub->documentSessions().setPrimarySession(session);

    TreeIds tree;
    collect(assembly, tree);
    if (tree.ids.size() > maximumEditedIds) tree.ids.resize(maximumEditedIds);
    const bool solves = tree.entries <= maximumEntriesForSolves;

    std::size_t steps = 0;
    for (std::size_t i = 0; i < tree.ids.size(); ++i) {
        const UUID& id = tree.ids[i];
        (void)hub->assemblyEditing().partId(id);
        switch (i % 3) {
            case 0: {
                const bool topLevel = std::ranges::any_of(hub->currentAssembly()->entries,
                                                          [&](const DOdi::AssemblyEntry& entry) { return entry.id() == id; });
                hub->assemblyEditing().duplicateAssemblyEntry(id);
                steps += topLevel ? 1 : 0;
                break;
            }
            case 1:
                hub->assemblyEditing().renameAssemblyEntry(
                    id, i % 2 == 0 ? std::string() : std::string(1000, 'n'));
                ++steps;
                break;
            default:
                hub->assemblyEditing().removeAssemblyEntry(id);
                ++steps;
                break;
        }
        if (hub->undoCheckpoints().undoManager().undoStack().size() != steps) std::abort();
    }
    hub->assemblyEditing().addInlinePart();
    hub->assemblyEditing().addInlineSubAssembly();
    hub->assemblyEditing().renameDocument("Renamed");
    steps += 3;
    for (std::size_t i = 0; i < tree.mates.size() && i < maximumMateEdits; ++i) {
        if (solves) {
            hub->assemblyEditing().flipMate(tree.mates[i]);
            ++steps;
        }
        hub->assemblyEditing().removeMate(tree.mates[i]);
        ++steps;
    }
    if (solves && !hub->currentAssembly()->entries.empty()) {
        // The hub hands its assembly out by value: keep the id, not a reference into the copy.
        const UUID firstId = hub->currentAssembly()->entries.front().id();
        const DOdi::GeometricReference held(firstId, UUID(), DOdi::FaceSelector::extrudeTop());
        hub->assemblyEditing().addMate(DOdi::AssemblyMate(UUID::random(), DOdi::MateKind::lock, held,
                                                          std::nullopt, std::nullopt, false));
        ++steps;
    }
    if (hub->undoCheckpoints().undoManager().undoStack().size() != steps) std::abort();

    const Bytes edited = encoded(*session);
    while (hub->undoCheckpoints().undoManager().canUndo()) hub->undoCheckpoints().undo();
    if (encoded(*session) != original) std::abort();
    while (hub->undoCheckpoints().undoManager().canRedo()) hub->undoCheckpoints().redo();
    if (encoded(*session) != edited) std::abort();

    sessions.stopAll();
}

}  // namespace
}  // namespace zintrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    try {
        const DOdi::DocumentV1_0 document = PayloadDecoder().decode<DOdi::DocumentV1_0>(std::span(data, size));
        if (const auto* assembly = std::get_if<DOdi::Assembly>(&document.content)) {
            exercise(document, *assembly);
            edit(document, *assembly);
        }
    } catch (const DecodingError&) {
    }
    return 0;
}
