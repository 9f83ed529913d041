/*
 * Drives undo and redo through an editor hub and checks what each step leaves in the sessions, the
 * document version and the scene's call log. A typical test builds a window or session, attaches a
 * recorder, pushes a checkpoint, edits, discards what the edit itself caused, and only then steps.
 * That order matters, because the counters run on and would otherwise mix the edit's notifications
 * with the step's. The later tests cover linked parts, whose sessions can disappear, and steps
 * that must change nothing.
 */
#include <gtest/gtest.h>

#include "Support/HubTestSupport.hpp"

namespace zintrel {
namespace {

using namespace hubtest;

using UndoRedoTest = HubFixture;

// What one undo or redo step did, as the window's callbacks saw it.
struct StepRecord {
    // A list rather than a flag, so that no call ({}), one call ({false}) and a repeated call
    // ({false, false}) stay distinguishable.
    std::vector<bool> performed;  // the arguments of onUndoRedoPerformed
    int documentChanged = 0;  // the notifications of documentVersion
    int contentWritten = 0;   // the notifications of the primary session's content version
};

// Turns running counters into per-step figures. The hub's callback captures this object's address,
// so a recorder must stay where it was built and outlive every undo or redo made on its hub.
class Recorder {
public:
    Recorder(EditorHub& hub, OpenFileSession& primary)
        : documentChanges_([&hub] { hub.sceneSwitching().documentVersion(); }),
          contentWrites_([&primary] { primary.contentVersion(); }) {
        hub.undoCheckpoints().setOnUndoRedoPerformed(
            [this](bool transformOnly) { record.performed.push_back(transformOnly); });
    }
    StepRecord take() {
        // The counter is never reset; the difference from the last reading is what counts. With 3
        // notifications so far and 2 already taken this gives 1, and a second take() straight
        // after gives 0.
        record.documentChanged = documentChanges_.count() - documentChangesTaken_;
        documentChangesTaken_ = documentChanges_.count();
        record.contentWritten = contentWrites_.count() - contentWritesTaken_;
        contentWritesTaken_ = contentWrites_.count();
        // Leaves an empty record behind, so the performed calls of one step do not show up in the
        // next.
        return std::exchange(record, {});
    }

    StepRecord record;

private:
    // Each write of the document tells the followers of its version once.
    NotificationCounter documentChanges_;
    int documentChangesTaken_ = 0;
    NotificationCounter contentWrites_;
    int contentWritesTaken_ = 0;
};

TEST_F(UndoRedoTest, AFeatureRenamedInAPartDocumentComesBackAndGoesAgain) {
    const auto h = hub();
    const DOdi::PartV1_0 original = part("Body");
    const auto s = partSession(original);
    h->documentSessions().setPrimarySession(s);
    Recorder recorder(*h, *s);

    h->pushUndoCheckpoint();
    // Relies on the fixture's part having an extrude as its second feature, since the pointer from
    // extrude() is used unchecked.
    ASSERT_TRUE(h->documentSessions().modifyCurrentPart(
        [](DOdi::PartV1_0& p) { p.features[1].extrude()->name = "Renamed"; }));
    const DOdi::PartV1_0 renamed = *h->currentPart();
    // Clears the mark so that finding it set after undo() can only be the step's doing.
    s->setHasUnsavedChanges(false);
    recorder.take();

    h->undoCheckpoints().undo();
    EXPECT_EQ(*h->currentPart(), original);
    // The current part and the content stored in the session's document are checked separately,
    // since the undone value has to reach both.
    EXPECT_EQ(std::get<DOdi::PartV1_0>(s->document()->content), original);
    EXPECT_TRUE(s->hasUnsavedChanges());
    EXPECT_TRUE(s->autoSaveTask().has_value());
    const StepRecord undone = recorder.take();
    EXPECT_EQ(undone.performed, std::vector<bool>{false});
    EXPECT_EQ(undone.documentChanged, 1);

    h->undoCheckpoints().redo();
    EXPECT_EQ(*h->currentPart(), renamed);
    EXPECT_EQ(recorder.take().performed, std::vector<bool>{false});
    // The single checkpoint moved to the redo stack on undo and back again on redo, so one step
    // can be undone and none redone.
    EXPECT_TRUE(h->undoCheckpoints().undoManager().canUndo());
    EXPECT_FALSE(h->undoCheckpoints().undoManager().canRedo());
}

// An assembly step takes the light path exactly when only placements (or the assembly record's
// own name) differ; anything else the document holds rebuilds.
TEST_F(UndoRedoTest, AssemblyStepsTakeTheLightPathOnlyWhenOnlyPlacementsChanged) {
    // Each edit is applied to a copy of the window's document; light is the expected answer both
    // of isTransformOnlyChange and of the callback's argument.
    const struct {
        const char* what;
        std::function<void(DOdi::DocumentV1_0&)> edit;
        bool light;
    } cases[] = {
        {"an entry moved",
         [](DOdi::DocumentV1_0& d) { std::get<DOdi::Assembly>(d.content).entries[1].transform.position = {1, 2, 3}; }, true},
        {"only the assembly record renamed", [](DOdi::DocumentV1_0& d) { std::get<DOdi::Assembly>(d.content).name = "Other"; },
         true},
        {"a mate added",
         [](DOdi::DocumentV1_0& d) {
             auto& a = std::get<DOdi::Assembly>(d.content);
             a.mates.emplace_back(UUID::random(), DOdi::MateKind::lock,
                                  DOdi::GeometricReference(a.entries[0].id(), UUID::random(), DOdi::FaceSelector::extrudeTop()),
                                  std::nullopt, std::nullopt, false);
         },
         false},
        {"the document renamed", [](DOdi::DocumentV1_0& d) { d.metadata.name = "Renamed"; }, false},
        {"an entry's link renamed",
         [](DOdi::DocumentV1_0& d) {
             // std::get throws on another alternative, so this case needs the fixture's entry 2 to
             // be an external part.
             std::get<DOdi::ExternalPart>(std::get<DOdi::Assembly>(d.content).entries[2].kind).reference.displayName = "E2";
         },
         false},
        {"an entry removed", [](DOdi::DocumentV1_0& d) { std::get<DOdi::Assembly>(d.content).entries.pop_back(); }, false},
    };
    for (const auto& c : cases) {
        // A new window for each case keeps one case's history and edits out of the next.
        const AssemblyWindow w = assemblyWindow(true);
        Recorder recorder(*w.hub, *w.primary);
        const DOdi::DocumentV1_0 before = *w.primary->document();
        w.hub->pushUndoCheckpoint();
        DOdi::DocumentV1_0 after = before;
        c.edit(after);
        if (c.light) {
            // As a drag writes it: stored without notification.
            w.hub->updateAssembly(std::get<DOdi::Assembly>(after.content), false);
        } else {
            w.hub->documentSessions().setCurrentDocument(after);
        }
        EXPECT_EQ(UndoCheckpoints::isTransformOnlyChange(after, before), c.light) << c.what;
        recorder.take();
        // The log belongs to the fixture and is shared by all cases, so calls made by the setup
        // and the edit are drained before the steps are counted.
        factory->log->take();

        // Undo has to come first, because it files the state that redo then brings back.
        for (const bool isUndo : {true, false}) {
            const std::int64_t version = w.hub->sceneSwitching().documentVersion();
            isUndo ? w.hub->undoCheckpoints().undo() : w.hub->undoCheckpoints().redo();
            EXPECT_EQ(*w.primary->document(), isUndo ? before : after) << c.what;
            const StepRecord step = recorder.take();
            const std::vector<std::string> calls = factory->log->take();
            EXPECT_EQ(step.performed, std::vector<bool>{c.light}) << c.what;
            EXPECT_TRUE(w.primary->hasUnsavedChanges()) << c.what;
            EXPECT_TRUE(w.primary->autoSaveTask().has_value()) << c.what;
            if (c.light) {
                // The session tells of its write once; the scene, which moves the entries itself,
                // rebuilds nothing for it.
                EXPECT_EQ(step.contentWritten, 1) << c.what;
                EXPECT_EQ(count(calls, "document.refreshAssemblyTransforms()"), 1) << c.what;
                EXPECT_EQ(count(calls, "document.refresh()"), 0) << c.what;
                EXPECT_EQ(w.hub->sceneSwitching().documentVersion(), version) << c.what;
                EXPECT_EQ(step.documentChanged, 0) << c.what;
            } else {
                EXPECT_EQ(count(calls, "document.refreshAssemblyTransforms()"), 0) << c.what;
                // The number of refreshes is left open, but the version must rise by exactly one
                // per step: from 4, undo gives 5 and redo 6.
                EXPECT_GE(count(calls, "document.refresh()"), 1) << c.what;
                EXPECT_EQ(w.hub->sceneSwitching().documentVersion(), version + 1) << c.what;
                EXPECT_EQ(step.documentChanged, 1) << c.what;
            }
        }
    }
}

TEST_F(UndoRedoTest, IsTransformOnlyChangeComparesEverythingButPlacements) {
    const SyntheticAssembly t;
    const DOdi::DocumentV1_0 a{DOdi::newDocumentMetadata("A", Date(1)), t.root};
    EXPECT_TRUE(UndoCheckpoints::isTransformOnlyChange(a, a));
    // A document holding a part never counts as a placement change, not even when compared with
    // itself.
    const DOdi::DocumentV1_0 asPart{a.metadata, t.p};
    EXPECT_FALSE(UndoCheckpoints::isTransformOnlyChange(asPart, asPart));
    EXPECT_FALSE(UndoCheckpoints::isTransformOnlyChange(a, asPart));

    DOdi::DocumentV1_0 b = a;
    // Metadata counts in full: a different modification time alone is enough to rule out the light
    // path.
    b.metadata.modifiedAt = Date(2);
    EXPECT_FALSE(UndoCheckpoints::isTransformOnlyChange(a, b));
    b = a;
    std::get<DOdi::Assembly>(b.content).sharedParts.emplace(t.x.id(), t.x);
    EXPECT_FALSE(UndoCheckpoints::isTransformOnlyChange(a, b));
    b = a;
    auto& entries = std::get<DOdi::Assembly>(b.content).entries;
    // The same entries in another order are a change, so entries are compared by position.
    std::swap(entries[0], entries[2]);
    EXPECT_FALSE(UndoCheckpoints::isTransformOnlyChange(a, b));
    b = a;
    // The assembly's own id is ignored, as its name is, so a new id together with a rotated entry
    // still qualifies.
    std::get<DOdi::Assembly>(b.content).id = UUID::random();
    std::get<DOdi::Assembly>(b.content).entries[0].transform.rotation = {0, 0, 1, 0};
    EXPECT_TRUE(UndoCheckpoints::isTransformOnlyChange(a, b));
}

TEST_F(UndoRedoTest, ALinkedPartComesBackIntoItsSession) {
    AssemblyWindow w = assemblyWindow();
    Recorder recorder(*w.hub, *w.primary);
    // Selecting this feature makes the linked part the current one, so the checkpoint and the edit
    // below concern sessionE and not the primary's document.
    w.hub->documentSessions().setSelectedFeatureID(w.tree.e.id());
    w.hub->pushUndoCheckpoint();
    ASSERT_TRUE(w.hub->documentSessions().modifyCurrentPart([](DOdi::PartV1_0& p) { p.name = "E edited"; }));
    const DOdi::PartV1_0 edited = w.sessionE->part();
    w.primary->setHasUnsavedChanges(false);
    // Both sessions start unmarked, because undoing a linked part must mark the part's session and
    // the primary one.
    w.sessionE->setHasUnsavedChanges(false);
    recorder.take();

    w.hub->undoCheckpoints().undo();
    EXPECT_EQ(w.sessionE->part(), w.tree.e);
    EXPECT_TRUE(w.sessionE->hasUnsavedChanges());
    EXPECT_TRUE(w.sessionE->autoSaveTask().has_value());
    EXPECT_TRUE(w.primary->hasUnsavedChanges());
    EXPECT_TRUE(w.primary->autoSaveTask().has_value());
    const StepRecord step = recorder.take();
    EXPECT_EQ(step.performed, std::vector<bool>{false});
    // Two sessions are marked as changed, yet followers of the document version hear of it once.
    EXPECT_EQ(step.documentChanged, 1);

    w.hub->undoCheckpoints().redo();
    EXPECT_EQ(w.sessionE->part(), edited);

    // Its session let go: the step stays in the history and nothing happens.
    w.hub->undoCheckpoints().undo();
    w.hub->documentSessions().modifyLinkedSessions(
        [&](LinkedSessions& sessions) { sessions.erase(w.tree.e.id()); });
    const auto redoCount = w.hub->undoCheckpoints().undoManager().redoStack().size();
    w.primary->setHasUnsavedChanges(false);
    recorder.take();
    // Created after the session is erased, so it counts only what the redo below does to the
    // history.
    NotificationCounter history([&] { w.hub->undoCheckpoints().undoManager(); });
    w.hub->undoCheckpoints().redo();
    EXPECT_EQ(w.hub->undoCheckpoints().undoManager().redoStack().size(), redoCount);
    EXPECT_FALSE(w.primary->hasUnsavedChanges());
    EXPECT_TRUE(recorder.take().performed.empty());
    // An equal stack size would also result from taking the step off and putting it back; the
    // count shows that the history was not written at all.
    EXPECT_EQ(history.count(), 0);
}

TEST_F(UndoRedoTest, NothingToUndoDoesNothingAtAll) {
    const auto h = hub();
    h->undoCheckpoints().undo();  // no session either
    const auto s = partSession(part("Body"));
    h->documentSessions().setPrimarySession(s);
    Recorder recorder(*h, *s);
    NotificationCounter history([&] { h->undoCheckpoints().undoManager(); });
    const std::int64_t version = h->sceneSwitching().documentVersion();
    h->undoCheckpoints().undo();
    h->undoCheckpoints().redo();
    EXPECT_FALSE(s->hasUnsavedChanges());
    EXPECT_FALSE(s->autoSaveTask().has_value());
    EXPECT_TRUE(recorder.take().performed.empty());
    EXPECT_EQ(h->sceneSwitching().documentVersion(), version);
    EXPECT_EQ(history.count(), 0);

    // A part snapshot with no current part (an assembly with nothing selected) stays where it is.
    AssemblyWindow w = assemblyWindow();
    // Files a part snapshot directly, although no part is selected. Undo exchanges the snapshot
    // for the current part, and here there is none to exchange, so the step must remain undoable.
    w.hub->pushPartUndoCheckpoint(part("Lost"));
    w.hub->undoCheckpoints().undo();
    EXPECT_TRUE(w.hub->undoCheckpoints().undoManager().canUndo());
    EXPECT_FALSE(w.primary->hasUnsavedChanges());
}

}  // namespace
}  // namespace zintrel
