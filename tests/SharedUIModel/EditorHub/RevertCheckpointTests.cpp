#include <gtest/gtest.h>

#include "Support/HubTestSupport.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"

namespace zintrel {
namespace {

using namespace hubtest;

using RevertCheckpointTest = HubFixture;
using Kind = DocumentUndoManager::SnapshotKind;
using Scope = UndoCheckpoints::CheckpointScope;

DOdi::PartV1_0 withFeature(DOdi::PartV1_0 part, const std::string& name) {
    part.features.emplace_back(extrusion(name, firstFeature(part)));
    return part;
}

// A panel's checkpoint goes back while it is the newest, taking its change with it and leaving
// the redo steps; under a newer checkpoint, or once undone, it is left alone.
TEST_F(RevertCheckpointTest, ThePanelsCheckpointGoesBackOnlyWhileItIsTheNewest) {
    const auto h = hub();
    const DOdi::PartV1_0 body = part("Body");
    const auto s = partSession(body);
    h->documentSessions().setPrimarySession(s);
    // One step done and undone: something to redo that a take-back must not lose. A fresh push
    // would empty it, so the redo entry is put there after the panel's push.
    const std::optional<UndoCheckpointToken> token = h->undoCheckpoints().pushRevertibleUndoCheckpoint();
    ASSERT_TRUE(token.has_value());
    EXPECT_TRUE(h->undoCheckpoints().isNewestUndoCheckpoint(*token));
    h->documentSessions().setCurrentPart(withFeature(body, "Preview"));
    h->undoCheckpoints().modifyUndoManager([&](DocumentUndoManager& m) {
        m.pushCheckpoint(part("Redone"));
        m.undo(part("Elsewhere"));
    });
    ASSERT_TRUE(h->undoCheckpoints().undoManager().canRedo());
    const std::int64_t version = h->sceneSwitching().documentVersion();

    EXPECT_TRUE(h->undoCheckpoints().revertUndoCheckpoint(*token));
    EXPECT_EQ(*h->currentPart(), body);
    EXPECT_FALSE(h->undoCheckpoints().undoManager().canUndo());
    EXPECT_TRUE(h->undoCheckpoints().undoManager().canRedo());
    EXPECT_EQ(h->sceneSwitching().documentVersion(), version + 1);
    EXPECT_TRUE(s->hasUnsavedChanges());  // an auto-save may have written the preview meanwhile
    EXPECT_FALSE(h->undoCheckpoints().revertUndoCheckpoint(*token));

    // Under a newer checkpoint nothing changes.
    const UndoCheckpointToken again = *h->undoCheckpoints().pushRevertibleUndoCheckpoint();
    h->documentSessions().setCurrentPart(withFeature(body, "Preview"));
    h->pushUndoCheckpoint();
    h->documentSessions().setCurrentPart(withFeature(withFeature(body, "Preview"), "Assistant"));
    EXPECT_FALSE(h->undoCheckpoints().isNewestUndoCheckpoint(again));
    EXPECT_FALSE(h->undoCheckpoints().revertUndoCheckpoint(again));
    EXPECT_EQ(h->currentPart()->features.size(), 4u);
    EXPECT_EQ(h->undoCheckpoints().undoManager().undoStack().size(), 2u);

    // Undone and pushed again by someone else: the token names the old entry, not the new one.
    h->undoCheckpoints().undo();
    h->undoCheckpoints().undo();
    h->pushUndoCheckpoint();
    EXPECT_FALSE(h->undoCheckpoints().revertUndoCheckpoint(again));
    EXPECT_EQ(h->undoCheckpoints().undoManager().undoStack().size(), 1u);
}

// Redo puts an entry back under a new serial; clearing the history forgets every serial, and
// serials are never given twice, also across undo, redo and clear.
TEST_F(RevertCheckpointTest, SerialsAreNeverGivenTwice) {
    DocumentUndoManager m;
    EXPECT_FALSE(m.topUndoToken().has_value());
    m.pushCheckpoint(part("A"));
    const UndoCheckpointToken first = *m.topUndoToken();
    m.pushCheckpoint(part("B"));
    const UndoCheckpointToken second = *m.topUndoToken();
    EXPECT_NE(first, second);
    m.undo(part("C"));
    EXPECT_EQ(m.topUndoToken(), first);
    m.redo(part("B"));
    EXPECT_NE(m.topUndoToken(), second);
    EXPECT_FALSE(m.takeTopUndo(second).has_value());
    EXPECT_EQ(m.undoStack().size(), 2u);
    const UndoCheckpointToken redone = *m.topUndoToken();
    const std::optional<DocumentUndoManager::Snapshot> taken = m.takeTopUndo(redone);
    ASSERT_TRUE(taken.has_value());
    // Redo files the value on screen (B) on the undo stack.
    EXPECT_EQ(std::get<DocumentUndoManager::PartSnapshot>(*taken).part->name(), "B");
    EXPECT_EQ(m.topUndoToken(), first);
    m.clear();
    m.pushCheckpoint(part("D"));
    EXPECT_NE(m.topUndoToken(), first);
    EXPECT_NE(m.topUndoToken(), redone);
}

// Each kind of checkpoint goes back to its own place: the part inside the assembly document, the
// linked file's session, and the whole document when asked for.
TEST_F(RevertCheckpointTest, EachKindGoesBackWhereItLives) {
    {
        const AssemblyWindow w = assemblyWindow();
        w.hub->documentSessions().setSelectedFeatureID(firstFeature(w.tree.p));
        const DOdi::DocumentV1_0 before = *w.primary->document();
        const UndoCheckpointToken token = *w.hub->undoCheckpoints().pushRevertibleUndoCheckpoint();
        EXPECT_EQ(w.hub->undoCheckpoints().undoManager().topUndoKind(), Kind::document);
        w.hub->documentSessions().setCurrentPart(withFeature(*w.hub->currentPart(), "Preview"));
        ASSERT_NE(*w.primary->document(), before);
        EXPECT_TRUE(w.hub->undoCheckpoints().revertUndoCheckpoint(token));
        EXPECT_EQ(*w.primary->document(), before);
    }
    {
        const AssemblyWindow w = assemblyWindow();
        w.hub->documentSessions().setSelectedFeatureID(w.tree.e.id());
        const UndoCheckpointToken token = *w.hub->undoCheckpoints().pushRevertibleUndoCheckpoint();
        EXPECT_EQ(w.hub->undoCheckpoints().undoManager().topUndoKind(), Kind::linkedPart);
        w.hub->documentSessions().setCurrentPart(withFeature(w.tree.e, "Preview"));
        EXPECT_TRUE(w.hub->undoCheckpoints().revertUndoCheckpoint(token));
        EXPECT_EQ(w.sessionE->part(), w.tree.e);
        EXPECT_FALSE(w.hub->undoCheckpoints().undoManager().canUndo());
    }
    {
        // The whole document while a linked part is selected: what the mate panel takes.
        const AssemblyWindow w = assemblyWindow();
        w.hub->documentSessions().setSelectedFeatureID(w.tree.e.id());
        const UndoCheckpointToken token =
            *w.hub->undoCheckpoints().pushRevertibleUndoCheckpoint(Scope::wholeDocument);
        EXPECT_EQ(w.hub->undoCheckpoints().undoManager().topUndoKind(), Kind::document);
        EXPECT_TRUE(w.hub->undoCheckpoints().revertUndoCheckpoint(token));
    }
    {
        // Nothing to snapshot: no token, nothing pushed.
        const auto h = hub();
        EXPECT_FALSE(h->undoCheckpoints().pushRevertibleUndoCheckpoint().has_value());
        EXPECT_FALSE(h->undoCheckpoints().pushRevertibleUndoCheckpoint(Scope::wholeDocument).has_value());
        EXPECT_FALSE(h->undoCheckpoints().undoManager().canUndo());
    }
    {
        // A part checkpoint whose part is no longer current (nothing selected in the assembly)
        // stays in the history.
        const AssemblyWindow w = assemblyWindow();
        w.hub->documentSessions().setSelectedFeatureID(w.tree.e.id());
        w.hub->undoCheckpoints().modifyUndoManager(
            [&](DocumentUndoManager& m) { m.pushCheckpoint(w.tree.p); });
        const UndoCheckpointToken token = *w.hub->undoCheckpoints().undoManager().topUndoToken();
        w.hub->documentSessions().setSelectedFeatureID(std::nullopt);
        EXPECT_FALSE(w.hub->undoCheckpoints().revertUndoCheckpoint(token));
        EXPECT_TRUE(w.hub->undoCheckpoints().undoManager().canUndo());
    }
}

// Live changes of one mate share the panel's one checkpoint: updateMate without an undo step
// changes and solves like the command, and the take-back returns the mate and the placements.
TEST_F(RevertCheckpointTest, LiveMateChangesShareOneCheckpoint) {
    const DOdi::DocumentV1_0 document = DOdi::wheelAxleAssemblyDocument();
    const auto h = hub();
    const auto s = session(part("Placeholder"), document);
    h->documentSessions().setPrimarySession(s);
    const DOdi::Assembly& initial = std::get<DOdi::Assembly>(document.content);
    const DOdi::AssemblyEntry& axle = initial.entries[0];
    const DOdi::AssemblyEntry& wheel = initial.entries[1];
    const UUID axleExtrude = std::get<DOdi::InlinePart>(axle.kind).part.features[1].id();
    const UUID wheelExtrude = std::get<DOdi::InlinePart>(wheel.kind).part.features[1].id();
    DOdi::AssemblyMate mate(UUID::random(), DOdi::MateKind::coincident,
                            DOdi::GeometricReference(axle.id(), axleExtrude, DOdi::FaceSelector::extrudeTop()),
                            DOdi::GeometricReference(wheel.id(), wheelExtrude, DOdi::FaceSelector::extrudeBottom()), 0.0, false);
    h->assemblyEditing().addMate(mate);
    const DOdi::DocumentV1_0 added = *s->document();
    const std::size_t steps = h->undoCheckpoints().undoManager().undoStack().size();
    const std::int64_t mateVersion = h->sceneSwitching().mateVersion();

    const UndoCheckpointToken token =
        *h->undoCheckpoints().pushRevertibleUndoCheckpoint(Scope::wholeDocument);
    for (double offset : {1.0, 2.0, 3.0}) {
        mate.value = offset;
        h->assemblyEditing().updateMate(mate, AssemblyEditing::MateUndoStep::none);
    }
    EXPECT_EQ(h->undoCheckpoints().undoManager().undoStack().size(), steps + 1);
    EXPECT_EQ(h->sceneSwitching().mateVersion(), mateVersion + 3);
    const DOdi::Assembly& changed = std::get<DOdi::Assembly>(s->document()->content);
    EXPECT_EQ(changed.mates[0].value, 3.0);
    EXPECT_NEAR(std::abs(changed.entries[1].transform.position.z - 20), 3.0, 1e-9);  // solved at every change

    EXPECT_TRUE(h->undoCheckpoints().revertUndoCheckpoint(token));
    EXPECT_EQ(*s->document(), added);
    EXPECT_EQ(h->undoCheckpoints().undoManager().undoStack().size(), steps);
}

}  // namespace
}  // namespace zintrel
