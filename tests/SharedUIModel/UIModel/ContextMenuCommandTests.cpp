// Context-menu commands carried out as the sidebar carries them out: the action taken from the
// row's menu, run through the window's hub, and the tree built again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SharedUIModel/UIModel/ContextMenu.hpp"
#include "SharedUIModel/UIModel/FeatureTree.hpp"
#include "Support/LifecycleTestSupport.hpp"
#include "Support/PeerProcess.hpp"

namespace zintrel::contextmenucommandtests {
namespace {

using namespace hubtest;
using Kind = ContextMenuAction::Kind;

const FeatureTreeNode& child(const FeatureTreeNode& node, std::size_t index) { return node.children.value().at(index); }

std::vector<std::string> namesOf(const FeatureTreeNode& node) {
    std::vector<std::string> names;
    for (const FeatureTreeNode& row : node.children.value_or(std::vector<FeatureTreeNode>{})) names.push_back(row.name);
    return names;
}

// The action of that kind in the row's menu; it must be offered.
ContextMenuAction offered(Kind kind, const FeatureTreeNode& row, const EditorHub& hub) {
    for (const ContextMenuAction& action : ContextMenuBuilder::actions(row, hub)) {
        if (action.kind == kind) return action;
    }
    ADD_FAILURE() << describe(ContextMenuAction::of(kind)) << " is not offered for " << row.name;
    return ContextMenuAction::of(Kind::separator);
}

// What the sidebar does with a chosen action; features are found through the row's own feature id.
void carryOut(const ContextMenuAction& action, const FeatureTreeNode& row, EditorHub& hub) {
    const auto feature = [&]() -> DOdi::Feature {
        const UUID id = row.featureID.value_or(row.id);
        const DOdi::PartV1_0 part = hub.currentPart().value();
        for (const DOdi::Feature& candidate : part.features)
            if (candidate.id() == id) return candidate;
        throw std::logic_error("no such feature");
    };
    AssemblyEditing& assembly = hub.assemblyEditing();
    DocumentSessions& sessions = hub.documentSessions();
    WindowDocuments& documents = hub.windowDocuments();
    switch (action.kind) {
        case Kind::renameEntry:
            assembly.renameAssemblyEntry(*action.id, row.name + " renamed");
            break;
        case Kind::duplicateEntry:
            assembly.duplicateAssemblyEntry(*action.id);
            break;
        case Kind::removeEntry:
            assembly.removeAssemblyEntry(*action.id);
            break;
        case Kind::flipMate:
            assembly.flipMate(*action.id);
            break;
        case Kind::deleteMate:
            assembly.removeMate(*action.id);
            break;
        case Kind::editFeature:
            EXPECT_EQ(sessions.startEditingFeature(feature()), WizardRequest::extrude);
            break;
        case Kind::deleteFeature:
            sessions.deleteFeature(feature());
            break;
        case Kind::tryReadWrite:
            (void)documents.tryAcquireLock();
            break;
        case Kind::forceOverrideLock:
            documents.forceOverrideLock();
            break;
        default: FAIL() << "the views carry out " << describe(action);
    }
}

class ContextMenuCommandTest : public LifecycleFixture {
protected:
    FeatureTreeNode tree(const EditorHub& hub) { return FeatureTreeBuilder::buildRootNodes(hub).at(0); }
    void run(Kind kind, const FeatureTreeNode& row, EditorHub& hub) { carryOut(offered(kind, row, hub), row, hub); }
};

TEST_F(ContextMenuCommandTest, EntryMateAndFeatureCommandsChangeTheTree) {
    AssemblyWindow w = assemblyWindow();
    EditorHub& hub = *w.hub;
    const SyntheticAssembly& t = w.tree;

    // Rename Q inside S, duplicate the linked part E, remove the instance inside S.
    run(Kind::renameEntry, child(child(tree(hub), 1), 0), hub);
    EXPECT_EQ(namesOf(child(tree(hub), 1)), (std::vector<std::string>{"Q renamed", "X"}));
    run(Kind::duplicateEntry, child(tree(hub), 2), hub);
    EXPECT_EQ(namesOf(tree(hub)), (std::vector<std::string>{"P", "S", "e", "e", "l", "M"}));
    EXPECT_EQ(child(tree(hub), 3).children, child(tree(hub), 2).children);  // one session serves both
    run(Kind::removeEntry, child(child(tree(hub), 1), 1), hub);
    EXPECT_EQ(namesOf(child(tree(hub), 1)), std::vector<std::string>{"Q renamed"});

    // A mate between P and E: flipped and deleted from its row.
    hub.assemblyEditing().addMate(DOdi::AssemblyMate(
        UUID::random(), DOdi::MateKind::coincident,
        DOdi::GeometricReference(t.entryP.id(), t.p.features[1].id(), DOdi::FaceSelector::extrudeTop()),
        DOdi::GeometricReference(t.entryE.id(), t.e.features[1].id(), DOdi::FaceSelector::extrudeBottom()),
        std::nullopt, false));
    const FeatureTreeNode mates = tree(hub).children->back();
    ASSERT_EQ(mates.kind, FeatureTreeNode::NodeKind::mateSection);
    run(Kind::flipMate, child(mates, 0), hub);
    EXPECT_TRUE(hub.currentAssembly()->mates.at(0).flipped);
    run(Kind::deleteMate, child(mates, 0), hub);
    EXPECT_EQ(tree(hub).children->back().name, "M");  // no "Mates" row any more

    // P's features, once P is being edited: the extrude opens its wizard on its sketch; deleting
    // the sketch leaves the extrude as a leaf.
    hub.documentSessions().setSelectedFeatureID(t.entryP.id());
    const FeatureTreeNode extrude = child(child(tree(hub), 0), 0);
    run(Kind::editFeature, extrude, hub);
    EXPECT_EQ(hub.documentSessions().selectedFeatureID(), t.p.features[0].id());
    hub.documentSessions().setSelectedFeatureID(t.entryP.id());
    run(Kind::deleteFeature, child(extrude, 0), hub);
    EXPECT_EQ(child(child(tree(hub), 0), 0).children, std::nullopt);

    // Every command above was one undo step; undoing them all gives the tree of the start back.
    while (hub.undoCheckpoints().undoManager().canUndo()) hub.undoCheckpoints().undo();
    EXPECT_EQ(*hub.currentAssembly(), t.root);
}

// A file another process holds: its root offers only the lock commands. Asking again while the
// holder lives changes nothing; taking the lock makes the tree editable.
TEST_F(ContextMenuCommandTest, TheLockCommandsOfAReadOnlyRoot) {
    const fs::path path = folder.path() / "held.zpart";
    write(path, partFile(part("Held")));
    sessiontest::PeerProcess peer;
    ASSERT_EQ(peer.ask("lock " + path.string()), "locked");
    const auto h = hub();
    ASSERT_EQ(load(*h, path), nullptr);
    const std::vector<ContextMenuAction> locked{ContextMenuAction::with(Kind::showPartProperties, FeatureTreeNode::documentID()),
                                                ContextMenuAction::of(Kind::separator), ContextMenuAction::of(Kind::tryReadWrite),
                                                ContextMenuAction::of(Kind::forceOverrideLock)};
    EXPECT_EQ(ContextMenuBuilder::actions(tree(*h), *h), locked);
    EXPECT_EQ(tree(*h).statusText, "Read Only");
    EXPECT_TRUE(ContextMenuBuilder::actions(child(tree(*h), 0), *h).empty());

    run(Kind::tryReadWrite, tree(*h), *h);
    EXPECT_TRUE(h->isReadOnly());
    EXPECT_EQ(ContextMenuBuilder::actions(tree(*h), *h), locked);

    run(Kind::forceOverrideLock, tree(*h), *h);
    EXPECT_FALSE(h->isReadOnly());
    EXPECT_FALSE(tree(*h).statusText);
    EXPECT_EQ(ContextMenuBuilder::actions(tree(*h), *h),
              std::vector<ContextMenuAction>{ContextMenuAction::with(Kind::showPartProperties, FeatureTreeNode::documentID())});
    EXPECT_EQ(ContextMenuBuilder::actions(child(tree(*h), 0), *h).size(), 3u);  // the extrude: edit, divider, delete
    h->windowDocuments().closeSession();
}

}  // namespace
}  // namespace zintrel::contextmenucommandtests
