/*
 * Drives the hub's undo checkpoints and reads back what reached the undo stack. A test installs
 * its sessions, selects a feature where the case needs one, then pushes, because the push looks at
 * the primary session, the selection and the linked sessions as they stand at that moment. The
 * result is read from the top of the undo manager's stack, whose snapshot is a part, a linked part
 * or a whole document. The session's unsaved flag and auto-save task show whether the push also
 * marked it.
 */
#include <gtest/gtest.h>

#include "Support/HubTestSupport.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel {
namespace {

using namespace hubtest;

using CheckpointTest = HubFixture;
using Kind = DocumentUndoManager::SnapshotKind;

// What the general checkpoint snapshots, by what is being edited, and that it marks the primary
// session modified (dirty, auto-save due) exactly when it took one.
TEST_F(CheckpointTest, TheCheckpointSnapshotsWhatIsBeingEdited) {
    {
        // Part document: the session's own part is snapshotted. The scope keeps these names apart
        // from the assembly cases below.
        const auto h = hub();
        const DOdi::PartV1_0 body = part("Body");
        const auto s = partSession(body);
        h->documentSessions().setPrimarySession(s);
        // Pushed straight into the manager, past the hub, so the session stays unmarked until the
        // push under test.
        h->undoCheckpoints().modifyUndoManager([](DocumentUndoManager& m) { m.pushCheckpoint(part("Old")); });
        ASSERT_TRUE(h->undoCheckpoints().undoManager().canUndo());
        h->undoCheckpoints().modifyUndoManager(
            [&](DocumentUndoManager& m) { m.undo(body); });  // something to redo
        ASSERT_TRUE(h->undoCheckpoints().undoManager().canRedo());
        // The undo above emptied the undo stack and filled redo, so this push must leave the body
        // as the top entry and drop the redo entry.
        h->pushUndoCheckpoint();
        EXPECT_EQ(h->undoCheckpoints().undoManager().topUndoKind(), Kind::part);
        EXPECT_EQ(
            std::get<DocumentUndoManager::PartSnapshot>(h->undoCheckpoints().undoManager().undoStack().back())
                .part->value(),
            body);
        EXPECT_FALSE(h->undoCheckpoints().undoManager().canRedo());
        EXPECT_TRUE(s->hasUnsavedChanges());
        EXPECT_TRUE(s->autoSaveTask().has_value());
        EXPECT_EQ(h->windowTitle(), "Body * - Zintrel CAD");
    }

    // The expected snapshot for each selection; linkedName is set only for Kind::linkedPart and
    // decides below which snapshot alternative is read.
    const struct {
        const char* what;
        // A function rather than an id, because every case builds its own window and the id must
        // come from that window's tree.
        std::function<UUID(const SyntheticAssembly&)> selected;
        Kind kind;
        std::optional<std::string> linkedName;
    } cases[] = {
        {"an inline part", [](const SyntheticAssembly& t) { return firstFeature(t.p); }, Kind::document, std::nullopt},
        {"a shared part", [](const SyntheticAssembly& t) { return firstFeature(t.x); }, Kind::document, std::nullopt},
        {"the linked part E", [](const SyntheticAssembly& t) { return t.e.id(); }, Kind::linkedPart, "E"},
        {"R inside the linked assembly", [](const SyntheticAssembly& t) { return firstFeature(t.r).xored(t.entryL.id()); },
         Kind::document, std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh window per case, so an earlier case's snapshot or unsaved flag cannot satisfy a
        // later one.
        const AssemblyWindow w = assemblyWindow();
        w.hub->documentSessions().setSelectedFeatureID(c.selected(w.tree));
        w.hub->pushUndoCheckpoint();
        EXPECT_EQ(w.hub->undoCheckpoints().undoManager().topUndoKind(), c.kind) << c.what;
        if (c.linkedName) {
            const auto& snapshot = std::get<DocumentUndoManager::LinkedPartSnapshot>(
                w.hub->undoCheckpoints().undoManager().undoStack().back());
            EXPECT_EQ(snapshot.partId, w.tree.e.id()) << c.what;
            EXPECT_EQ(snapshot.part->name(), *c.linkedName) << c.what;
        } else {
            // Comparing with the live document works because taking a checkpoint leaves the
            // document itself unchanged.
            const auto& snapshot = std::get<DocumentUndoManager::DocumentSnapshot>(
                w.hub->undoCheckpoints().undoManager().undoStack().back());
            EXPECT_EQ(*snapshot.document, *w.primary->document()) << c.what;
        }
        // The primary session is the one marked, also for a linked part's checkpoint.
        EXPECT_TRUE(w.primary->hasUnsavedChanges()) << c.what;
        EXPECT_FALSE(w.sessionE->hasUnsavedChanges()) << c.what;
    }

    // E's session gone: the whole document is snapshotted instead.
    AssemblyWindow w = assemblyWindow();
    w.hub->documentSessions().setSelectedFeatureID(w.tree.e.id());
    // Only the session goes; the link to E stays in the tree and stays selected, so the fallback
    // is decided by the missing session.
    w.hub->documentSessions().modifyLinkedSessions(
        [&](LinkedSessions& sessions) { sessions.erase(w.tree.e.id()); });
    w.hub->pushUndoCheckpoint();
    EXPECT_EQ(w.hub->undoCheckpoints().undoManager().topUndoKind(), Kind::document);
}

TEST_F(CheckpointTest, ALinkedPartInsideAnInlineSubAssemblyIsSnapshottedInItsSession) {
    SyntheticAssembly t;
    const DOdi::PartV1_0 f = part("F");
    // Entry 1 is the inline sub-assembly. F's link is appended before the root is handed to the
    // session, so the session's document contains it.
    std::get<DOdi::InlineAssembly>(t.root.entries[1].kind)
        .assembly->entries.push_back(DOdi::AssemblyEntry::externalPart({"f.zpart", f.id(), std::nullopt}));
    const auto h = hub();
    h->documentSessions().setLinkedSessions({{f.id(), partSession(f)}});
    h->documentSessions().setPrimarySession(assemblySession(t.root));
    // Selects a feature of F, not F's own id, so the hub must first work out which linked part
    // owns it.
    h->documentSessions().setSelectedFeatureID(f.features[1].id());
    h->pushUndoCheckpoint();
    ASSERT_EQ(h->undoCheckpoints().undoManager().topUndoKind(), Kind::linkedPart);
    EXPECT_EQ(h->undoCheckpoints().undoManager().topUndoLinkedPartId(), f.id());
}

TEST_F(CheckpointTest, WithNothingToSnapshotNothingIsPushedOrMarked) {
    const auto h = hub();
    // Without a primary session both calls must do nothing, rather than fail or leave an empty
    // snapshot.
    h->pushUndoCheckpoint();
    h->markModified();
    EXPECT_FALSE(h->undoCheckpoints().undoManager().canUndo());
    EXPECT_FALSE(h->hasUnsavedChanges());

    // An assembly document whose session lost its document.
    const auto s = assemblySession(SyntheticAssembly().root);
    h->documentSessions().setPrimarySession(s);
    s->setDocument(std::nullopt);
    h->pushUndoCheckpoint();
    EXPECT_TRUE(h->undoCheckpoints()
                    .undoManager()
                    .canUndo());  // no assembly any more: the session's part is the current part
    EXPECT_EQ(h->undoCheckpoints().undoManager().topUndoKind(), Kind::part);
}

TEST_F(CheckpointTest, ExplicitCheckpointsPushWithoutMarking) {
    const auto h = hub();
    const auto s = partSession(part("Body"));
    h->documentSessions().setPrimarySession(s);
    // Explicit pushes store the value they are given, whatever the session holds: "Before Drag"
    // differs from the session's "Body".
    h->pushPartUndoCheckpoint(part("Before Drag"));
    h->pushDocumentUndoCheckpoint(*s->document());
    // Both entries are kept, with the document on top because it was pushed last.
    EXPECT_EQ(h->undoCheckpoints().undoManager().undoStack().size(), 2u);
    EXPECT_EQ(h->undoCheckpoints().undoManager().topUndoKind(), Kind::document);
    EXPECT_FALSE(s->hasUnsavedChanges());
    EXPECT_FALSE(s->autoSaveTask().has_value());
}

}  // namespace
}  // namespace zintrel
