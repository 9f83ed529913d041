/*
 * Covers the state the hub keeps or derives for one window: save state and title, observable
 * fields, refresh counters, the published look, the pending camera, the lock callback and the
 * process shared by windows. Two effects of a write are kept apart throughout: whether observers
 * are notified, counted by NotificationCounter, and whether a scene is called, read from the
 * factory's log. Either can happen without the other. Before setupScenes() a wanted refresh can
 * only be remembered as a flag; afterwards it goes to the active scene.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Support/HubTestSupport.hpp"

namespace zintrel {
namespace {

using namespace hubtest;

using StateTest = HubFixture;

// The save state belongs to the primary session, so with none there is nowhere to store it: the
// getters give clean defaults and the setters do nothing, without throwing.
TEST_F(StateTest, WithoutASessionTheSaveStateIsCleanAndWritesAreDropped) {
    const auto h = hub();
    EXPECT_FALSE(h->hasUnsavedChanges());
    EXPECT_FALSE(h->isReadOnly());
    EXPECT_EQ(h->lastSaveError(), std::nullopt);
    EXPECT_EQ(h->currentFileURL(), std::nullopt);
    EXPECT_EQ(h->saveStatus(), SaveStatus::saved());
    EXPECT_EQ(h->windowTitle(), "Untitled - Zintrel CAD");
    h->setHasUnsavedChanges(true);
    h->setIsReadOnly(true);
    h->setLastSaveError("disk full");
    EXPECT_FALSE(h->hasUnsavedChanges());
    EXPECT_FALSE(h->isReadOnly());
    EXPECT_EQ(h->lastSaveError(), std::nullopt);
    EXPECT_FALSE(h->currentDocument());
    EXPECT_FALSE(h->currentPart());
    EXPECT_FALSE(h->isAssemblyDocument());
}

// The title names the document (else the part) and shows the save state, read-only above all.
TEST_F(StateTest, TheWindowTitleFollowsThePrimarySessionsSaveState) {
    const auto h = hub();
    const DOdi::PartV1_0 bracket = part("Bracket");
    h->documentSessions().setPrimarySession(partSession(bracket));
    EXPECT_EQ(h->windowTitle(), "Bracket * - Zintrel CAD");  // never saved
    // A session with both a document and a file path starts out saved, which is why the star is
    // gone from the title.
    const auto s = session(bracket, DOdi::DocumentV1_0{DOdi::newDocumentMetadata("Bracket"), bracket}, folder / "b.zpart");
    h->documentSessions().setPrimarySession(s);
    EXPECT_EQ(h->windowTitle(), "Bracket - Zintrel CAD");
    EXPECT_EQ(h->currentFileURL(), folder / "b.zpart");

    h->markModified();
    EXPECT_EQ(h->windowTitle(), "Bracket * - Zintrel CAD");
    // The document is still modified at this point, so the title shows that a save error outranks
    // the star.
    h->setLastSaveError("No space left on device");
    EXPECT_EQ(h->windowTitle(), "Bracket [Save Error] - Zintrel CAD");
    h->setIsReadOnly(true);
    EXPECT_EQ(h->windowTitle(), "Bracket [Read Only] - Zintrel CAD");
    // Lifting read-only leaves the error in place beneath it; it is markModified that clears it
    // next.
    h->setIsReadOnly(false);
    // Marking modified after a failed auto-save clears the error.
    h->markModified();
    EXPECT_EQ(h->lastSaveError(), std::nullopt);
    EXPECT_EQ(h->windowTitle(), "Bracket * - Zintrel CAD");

    // Without a document the part's name; the document's name wins over it.
    const auto bare = session(part("Loose Part"));
    h->documentSessions().setPrimarySession(bare);
    EXPECT_EQ(h->windowTitle(), "Loose Part * - Zintrel CAD");
    // A drawing holds no part, so the name can only come from the document's metadata.
    bare->setDocument(DOdi::DocumentV1_0{DOdi::newDocumentMetadata("Named Document"), DOdi::Drawing{}});
    EXPECT_EQ(h->windowTitle(), "Named Document * - Zintrel CAD");
}

// The settings are compared exactly, so changing any of them in the hub has to be matched here.
TEST_F(StateTest, TheConstraintBridgeCarriesTheWindowsSolverSettings) {
    const auto h = hub();
    const SketchConstraintBridge& bridge = h->constraintBridge();
    // Both calls give the same object, so a reference to the bridge may be kept for as long as the
    // hub lives.
    EXPECT_EQ(&bridge, &h->constraintBridge());
    EXPECT_EQ(bridge.solver.maxIterations(), 100);
    EXPECT_EQ(bridge.solver.convergenceTolerance(), 1e-10);
    EXPECT_EQ(bridge.solver.divergenceThreshold(), 1e10);
    EXPECT_EQ(bridge.solver.dragScale(), 0.05);
    EXPECT_EQ(bridge.solver.regularizationLambda(), 0.01);
    EXPECT_EQ(bridge.solver.maxStepSize(), 50.0);
    EXPECT_EQ(bridge.solver.maxBacktrackSteps(), 8);
    EXPECT_FALSE(bridge.solver.debugTimingEnabled());
    EXPECT_EQ(bridge.threshold, 1.0);
}

// Values notify only on a change; sessions, callbacks and the undo history on every write.
TEST_F(StateTest, StoredFieldsNotifyByTheObservationRule) {
    const auto h = hub();
    NotificationCounter version([&] { h->sceneSwitching().documentVersion(); });
    NotificationCounter selection([&] { h->documentSessions().selectedFeatureID(); });
    NotificationCounter references([&] { h->windowDocuments().unresolvedReferences(); });
    NotificationCounter primary([&] { h->documentSessions().primarySession(); });
    NotificationCounter undo([&] { h->undoCheckpoints().undoManager(); });
    NotificationCounter warnings([&] { h->windowDocuments().partIdMismatchWarnings(); });
    NotificationCounter mode([&] { h->sceneSwitching().currentEditorMode(); });

    // Each of these writes the value already held: 0, no selection, no references. The sum below
    // is zero only if none of the three notified, as counts cannot be negative.
    Access::setDocumentVersion(*h, 0);
    h->documentSessions().setSelectedFeatureID(std::nullopt);
    h->windowDocuments().setUnresolvedReferences({});
    EXPECT_EQ(version.count() + selection.count() + references.count(), 0);
    Access::setDocumentVersion(*h, 3);
    h->documentSessions().setSelectedFeatureID(UUID::random());
    h->windowDocuments().setUnresolvedReferences({"gone.zpart"});
    EXPECT_EQ(version.count(), 1);
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(references.count(), 1);

    // Null replaces null here and an empty warning list replaces an empty one below, yet both
    // notify: these fields do not compare old with new.
    h->documentSessions().setPrimarySession(nullptr);
    EXPECT_EQ(primary.count(), 1);
    h->pushPartUndoCheckpoint(part("A"));
    EXPECT_EQ(undo.count(), 1);
    h->windowDocuments().setPartIdMismatchWarnings({});
    EXPECT_EQ(warnings.count(), 1);
    // Select is the mode a new hub starts in, so this write changes nothing.
    h->sceneSwitching().setCurrentEditorMode(SketchEditorMode::select());
    EXPECT_EQ(mode.count(), 0);
    h->sceneSwitching().setEditorMode(SketchEditorMode::drawRectangle());  // no scene: only the field
    EXPECT_EQ(mode.count(), 1);

    // Derived values follow what they read: a tracked currentPart hears of a session's part change.
    const auto s = partSession(part("Tracked"));
    h->documentSessions().setPrimarySession(s);
    // Made after the session was assigned, so the single notification can only come from the
    // part's change inside the session.
    NotificationCounter current([&] { h->currentPart(); });
    s->setPart(part("Replaced"));
    EXPECT_EQ(current.count(), 1);
}

// Before the scenes exist every wanted refresh becomes the flag; the mate counter wants none.
TEST_F(StateTest, ChangesBeforeTheScenesExistAskForOneRefreshLater) {
    // The flag depends on the write and not on a change of value: storing 0 over 0 still asks for
    // a refresh. Assigning no session asks for none, while a real session does, as checked after
    // the loop.
    const struct {
        const char* what;
        std::function<void(EditorHub&)> change;
        bool asks;
    } cases[] = {
        {"documentVersion", [](EditorHub& h) { Access::setDocumentVersion(h, 1); }, true},
        {"documentVersion unchanged", [](EditorHub& h) { Access::setDocumentVersion(h, 0); }, true},
        {"assemblyContentVersion", [](EditorHub& h) { Access::setAssemblyContentVersion(h, 1); }, true},
        {"mateVersion", [](EditorHub& h) { Access::setMateVersion(h, 1); }, false},
        {"primarySession none", [](EditorHub& h) { h.documentSessions().setPrimarySession(nullptr); }, false},
    };
    for (const auto& c : cases) {
        // A new hub for each case, since a flag raised by one would hide what the next does.
        const auto h = hub();
        c.change(*h);
        EXPECT_EQ(Access::needsRefreshOnSceneReady(*h), c.asks) << c.what;
    }
    const auto h = hub();
    h->documentSessions().setPrimarySession(partSession(part("A")));
    EXPECT_TRUE(Access::needsRefreshOnSceneReady(*h));
    // Nothing may reach a scene before setupScenes(); the flag is the only trace of the change.
    EXPECT_TRUE(factory->log->calls.empty());
}

// With the scenes: an unchanged counter notifies nobody but still refreshes the active scene; while
// suppressed the counters notify but refresh nothing; the mate counter only moves the parts.
TEST_F(StateTest, CounterObserversRefreshTheActiveScene) {
    const auto h = hub();
    h->documentSessions().setPrimarySession(partSession(part("A")));
    h->setupScenes();
    factory->log->take();

    NotificationCounter version([&] { h->sceneSwitching().documentVersion(); });
    // Writes back the value already held, to separate the refresh, which still happens, from the
    // notification, which does not.
    Access::setDocumentVersion(*h, h->sceneSwitching().documentVersion());
    EXPECT_EQ(version.count(), 0);
    EXPECT_EQ(factory->log->take(), std::vector<std::string>{"document.refresh()"});

    Access::setAssemblyContentVersion(*h, 5);
    EXPECT_EQ(factory->log->take(), std::vector<std::string>{"document.refresh()"});
    // A moved mate changes only where parts stand, so the cheaper transform update is called in
    // place of a full refresh.
    Access::setMateVersion(*h, 2);
    EXPECT_EQ(factory->log->take(), std::vector<std::string>{"document.refreshAssemblyTransforms()"});

    Access::setSuppressDidSetRefresh(*h, true);
    Access::setDocumentVersion(*h, 9);
    Access::setAssemblyContentVersion(*h, 9);
    // One notification, for the 9: the earlier write of the same value did not count, and
    // suppression does not silence observers.
    EXPECT_EQ(version.count(), 1);
    EXPECT_TRUE(factory->log->take().empty());
    // A suppressed refresh is dropped, not put off: no flag is left to bring it back later.
    EXPECT_FALSE(Access::needsRefreshOnSceneReady(*h));
    // The mate counter does not look at the suppression.
    Access::setMateVersion(*h, 3);
    EXPECT_EQ(factory->log->take(), std::vector<std::string>{"document.refreshAssemblyTransforms()"});
}

// The hub publishes the document's look (every assembly part's material and placement, linked
// parts' included) with each write that changes it, and only then: an edit of a part's features
// publishes nothing new, so the scene is not told of it.
TEST_F(StateTest, TheDocumentsLookIsPublishedWhenAMaterialOrAPlacementChanges) {
    AssemblyWindow window = assemblyWindow();
    EditorHub& h = *window.hub;
    const UUID keyP = window.tree.entryP.id();
    const UUID keyE = window.tree.entryE.id();
    // Reads without tracking, so that looking at the value does not subscribe anyone; the counter
    // below uses get(), which does track.
    const auto look = [&] { return h.documentLook().untracked(); };
    ASSERT_TRUE(look());
    EXPECT_EQ(look()->assemblyParts.at(keyP).transform.position, (Vec3d{1, 0, 0}));
    EXPECT_EQ(look()->assemblyParts.at(keyE).properties, window.tree.e.properties);
    // The look must cover each occurrence the hub lists, nested and linked ones too, and not just
    // P and E.
    EXPECT_EQ(look()->assemblyParts.size(), h.allAssemblyPartsWithTransforms().size());
    NotificationCounter published([&] { h.documentLook().get(); });

    // P's features edited: the same look.
    DOdi::Assembly edited = assemblyIn(*window.primary);
    std::get<DOdi::InlinePart>(edited.entries.at(0).kind).part.features.at(1) =
        DOdi::Feature(extrusion("P Extrude", firstFeature(window.tree.p), 9));
    h.updateAssembly(edited, true);
    // The update stored new features and bumped the version, but material and placement are equal
    // to before, so the look is compared and not published again.
    EXPECT_EQ(published.count(), 0);

    // P moved, as a drag's release stores it (the scene shows it already).
    edited.entries.at(0).transform.position = {4, 5, 6};
    // Stored quietly, without a version bump, and still published: the look follows the document's
    // content and not the documentVersion.
    h.updateAssembly(edited, false);
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(look()->assemblyParts.at(keyP).transform.position, (Vec3d{4, 5, 6}));

    // The linked part's material changed in its own session.
    window.sessionE->modifyPart([](DOdi::PartV1_0& e) { e.properties.materialId = "metal.steel.carbon"; });
    EXPECT_EQ(published.count(), 2);
    EXPECT_EQ(look()->assemblyParts.at(keyE).properties.materialId, "metal.steel.carbon");
}

// Re-selecting the same id notifies nobody and still chooses the scene again: here the id named
// nothing at first and names a sketch once the part holds it.
TEST_F(StateTest, AssigningTheSameSelectionRunsTheSceneSwitchAgain) {
    const auto h = hub();
    const DOdi::PartV1_0 initial = part("A");
    h->documentSessions().setPrimarySession(partSession(initial));
    h->setupScenes();
    const DOdi::Sketch later = square("Later");
    // The part does not hold this sketch yet, so the selection names nothing and no sketch can be
    // loaded for it.
    h->documentSessions().setSelectedFeatureID(later.id());
    DOdi::PartV1_0 grown = initial;
    grown.features.push_back(later);
    h->documentSessions().setCurrentPart(grown);
    factory->log->take();

    NotificationCounter selection([&] { h->documentSessions().selectedFeatureID(); });
    // Stopping early because the id is unchanged would leave the window on the 3D view although
    // the sketch now exists.
    h->documentSessions().setSelectedFeatureID(later.id());
    EXPECT_EQ(selection.count(), 0);
    EXPECT_EQ(Access::loadedSketchID(*h), later.id());
    // The sketch is reloaded before the editor mode is set back to select.
    EXPECT_EQ(factory->log->take(), (std::vector<std::string>{"sketch.refreshFromDocument()", "sketch.editorMode = select"}));
}

TEST_F(StateTest, APendingCameraIsAppliedOnceByTheFirstSessionWithAScene) {
    DOdi::CameraState camera;
    camera.distance = 42;
    {
        // Without a scene the camera has nowhere to go, so assigning a session must not use it up.
        const auto h = hub();
        Access::setPendingCameraState(*h, camera);
        h->documentSessions().setPrimarySession(partSession(part("A")));  // no scene yet: the camera waits
        EXPECT_EQ(Access::pendingCameraState(*h), camera);
    }
    const auto h = hub();
    h->setupScenes();
    factory->log->take();
    Access::setPendingCameraState(*h, camera);
    h->documentSessions().setPrimarySession(partSession(part("A")));
    EXPECT_EQ(Access::pendingCameraState(*h), std::nullopt);
    // The camera is applied before the refresh, and the pending value is gone afterwards, so the
    // second session below gets a refresh alone and the user's view is not moved again.
    EXPECT_EQ(factory->log->take(), (std::vector<std::string>{"document.applyCameraState(distance 42)", "document.refresh()"}));
    h->documentSessions().setPrimarySession(partSession(part("B")));
    EXPECT_EQ(factory->log->take(), std::vector<std::string>{"document.refresh()"});
}

TEST_F(StateTest, TheLockTakeOverCallbackFollowsThePrimarySessionAtAssignment) {
    const auto h = hub();
    int heard = 0;
    // The callback is registered with the session that is primary at this moment. With none it is
    // not kept for later, so the session assigned below does not receive it.
    h->setOnLockTakenOver([&heard] { ++heard; });  // no session: nothing registered
    const auto s = partSession(part("A"));
    const UUID otherWindow = UUID::random();
    // Another window's callback under its own key, to check that this hub adds and removes only
    // its own.
    s->modifyOnLockTakenOverCallbacks([&](CallbackMap& callbacks) { callbacks.set(otherWindow, [] {}); });
    h->documentSessions().setPrimarySession(s);
    EXPECT_FALSE(s->onLockTakenOverCallbacks().contains(h->callbackKey()));

    h->setOnLockTakenOver([&heard] { ++heard; });
    ASSERT_TRUE(s->onLockTakenOverCallbacks().contains(h->callbackKey()));
    s->onLockTakenOverCallbacks().run();
    // Both registered callbacks ran, but only the second setOnLockTakenOver counts here; the first
    // one, set without a session, is gone.
    EXPECT_EQ(heard, 1);
    // Null takes this hub's entry out of the map instead of storing an empty callback there, and
    // the other window's entry stays.
    h->setOnLockTakenOver(nullptr);
    EXPECT_FALSE(s->onLockTakenOverCallbacks().contains(h->callbackKey()));
    EXPECT_TRUE(s->onLockTakenOverCallbacks().contains(otherWindow));
}

TEST_F(StateTest, ActiveHubsListLiveWindowsInTheOrderTheyWereMade) {
    auto first = hub();
    auto second = hub();
    auto third = hub();
    EXPECT_NE(first->callbackKey(), second->callbackKey());
    EXPECT_EQ(process->activeHubs(), (std::vector<std::shared_ptr<EditorHub>>{first, second, third}));
    // Dropping the last shared pointer has to end the window, so the process must not keep its
    // hubs alive; the order of the others is unchanged.
    second.reset();
    EXPECT_EQ(process->activeHubs(), (std::vector<std::shared_ptr<EditorHub>>{first, third}));
    // Another application's process lists none of them.
    EXPECT_TRUE(EditorProcess({main}).activeHubs().empty());
}

TEST_F(StateTest, WhatTheWindowsShareIsTheirProcessAndAFreshOneStartsEmpty) {
    EXPECT_EQ(EditorHub::supportedExtensions(), (std::set<std::string>{"zpart", "zassembly", "zdrawing", "zintrel"}));
    // Each value is set away from its default, so the fresh process below would show it if any of
    // them were shared beyond one EditorProcess.
    process->setIsTerminating(true);
    process->setPendingOpenURL(std::filesystem::path("/tmp/a.zpart"));
    process->setPendingRestoreURLs({"/tmp/b.zpart"});
    process->setPendingNewDocumentType(DocumentType::assembly);
    EXPECT_TRUE(process->isTerminating());
    EXPECT_EQ(process->pendingNewDocumentType(), DocumentType::assembly);
    const EditorProcess fresh({main});
    EXPECT_FALSE(fresh.isTerminating());
    EXPECT_EQ(fresh.pendingOpenURL(), std::nullopt);
    EXPECT_TRUE(fresh.pendingRestoreURLs().empty());
    EXPECT_EQ(fresh.pendingNewDocumentType(), std::nullopt);
}

TEST_F(StateTest, TheSelectionVersionWrapsAroundAndErrorsCarryTheirCase) {
    const auto h = hub();
    // Starts at the largest 64-bit value, so the next step wraps to 0. Observers may compare
    // versions for equality but must not expect them to grow.
    Access::setSelectionVersion(*h, std::numeric_limits<std::uint64_t>::max());
    h->setupScenes();
    // The hub follows the sketch scene's selection: a change made in the scene raises the version
    // and sets hasSketchSelection without a call to the hub.
    factory->sketchScene()->selected.set({SketchSelection::endpoint(DOdi::EndpointRef::start(0))});
    EXPECT_EQ(h->sceneSwitching().selectionVersion(), 0u);
    EXPECT_TRUE(h->sceneSwitching().hasSketchSelection());

    const UUID id = UUID::random();
    // Errors compare by their case and its payload, so the tests above can check which id was
    // refused and not just that something was thrown.
    EXPECT_EQ(EditorHubError::sketchNotFound(id), EditorHubError(EditorHubError::SketchNotFound{id}));
    EXPECT_NE(std::string(EditorHubError::sketchNotFound(id).what()).find(id.uuidString()), std::string::npos);
    EXPECT_NE(EditorHubError::noDocument(), EditorHubError::unsupportedDocumentType());
}

}  // namespace
}  // namespace zintrel
