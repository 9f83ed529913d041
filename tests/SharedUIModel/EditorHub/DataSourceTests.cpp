/*
 * Exercises the hub as the scenes' data source: it takes edited assemblies and sketches back,
 * inlines linked entries into a copy, finds the part behind an entry and turns a selected path
 * into a visibility scope. Most tests start from assemblyWindow(), whose top-level entries are, by
 * index, P, S, E, L and M: E and L are links with a loaded session, M a link without one, S an
 * inline assembly holding Q and I. Writes are judged from three sides: the sessions' documents,
 * the notification counts and the scene calls in the factory's log, which is emptied with take()
 * before the step under test.
 */
#include <gtest/gtest.h>

#include "Support/HubTestSupport.hpp"

namespace zintrel {
namespace {

using namespace hubtest;

using DataSourceTest = HubFixture;

// Quietly: the scene, which shows the assembly already, rebuilds nothing and no version moves, though
// the session tells of its write as of any other; a write after it rebuilds again.
TEST_F(DataSourceTest, UpdateAssemblyStoresQuietlyOrWithOneBump) {
    // This window needs live scenes, or the refreshes expected below could not reach the log.
    const AssemblyWindow w = assemblyWindow(true);
    NotificationCounter changed([&w] { w.hub->sceneSwitching().documentVersion(); });
    NotificationCounter written([&w] { w.primary->contentVersion(); });
    NotificationCounter document([&] { w.primary->document(); });
    factory->log->take();

    DOdi::Assembly moved = w.tree.root;
    moved.entries[0].transform.position = {9, 9, 9};
    w.hub->updateAssembly(moved, false);
    EXPECT_EQ(assemblyIn(*w.primary), moved);
    EXPECT_EQ(w.hub->sceneSwitching().documentVersion(), 0);
    EXPECT_EQ(changed.count(), 0);
    // The quiet write still moves the session's contentVersion; only the hub's documentVersion and
    // the scene are left alone.
    EXPECT_EQ(written.count(), 1);
    EXPECT_TRUE(factory->log->take().empty());
    EXPECT_EQ(document.count(), 1);  // the document's observers still hear of it
    // An edit that changes nothing still counts as a write. It shows that the quiet update held
    // back just its own refresh and left no lasting suppression behind.
    w.primary->modifyDocument([](std::optional<DOdi::DocumentV1_0>&) {});
    EXPECT_EQ(factory->log->take(), std::vector<std::string>{"document.refresh()"});

    moved.entries[0].transform.position = {8, 8, 8};
    w.hub->updateAssembly(moved, true);
    EXPECT_EQ(assemblyIn(*w.primary), moved);
    EXPECT_EQ(w.hub->sceneSwitching().documentVersion(), 1);
    EXPECT_EQ(changed.count(), 1);
    // Three session writes so far: the quiet update, the empty edit and this update. The
    // documentVersion is only 1, because neither of the first two moved it.
    EXPECT_EQ(written.count(), 3);
    // One refresh, not two. A session write refreshes the scene by itself, as the empty edit
    // showed, and so does a moved documentVersion, so an update that does both must not add them
    // up.
    EXPECT_EQ(factory->log->take(), std::vector<std::string>{"document.refresh()"});
    EXPECT_FALSE(w.primary->hasUnsavedChanges());  // the caller marks modified
    EXPECT_FALSE(w.hub->undoCheckpoints().undoManager().canUndo());

    // A part document, or none, takes no assembly.
    const auto h = hub();
    // With no session at all the call must return without throwing, even when a version bump is
    // asked for.
    h->updateAssembly(moved, true);
    const DOdi::PartV1_0 body = part("Body");
    h->documentSessions().setPrimarySession(partSession(body));
    h->updateAssembly(moved, true);
    EXPECT_EQ(h->currentDocument()->content, DOdi::DocumentContent(body));
    // The refused updates asked for a bump, yet the version stays at 0: it moves only when
    // something was stored.
    EXPECT_EQ(h->sceneSwitching().documentVersion(), 0);
}

// Loaded linked parts and one level of linked assemblies become inline in the caller's copy, with
// their entries' ids and transforms; links inside a linked assembly, and links without a session,
// stay links; the hub's own document is untouched.
TEST_F(DataSourceTest, ResolvingLinkedEntriesInlinesWhatIsLoaded) {
    const AssemblyWindow w = assemblyWindow();
    const SyntheticAssembly& t = w.tree;
    DOdi::Assembly linked = t.l;
    const DOdi::PartV1_0 deeper = part("Deeper");
    // This link sits inside L and gets a loaded session below, so if it stays a link the reason is
    // its depth and not a part that could not be found.
    linked.entries.push_back(DOdi::AssemblyEntry::externalPart({"deeper.zpart", deeper.id(), std::nullopt}));
    w.sessionL->setDocument(DOdi::DocumentV1_0{DOdi::newDocumentMetadata("L"), linked});
    const DOdi::PartV1_0 nested = part("Nested");
    // Linked sessions are keyed by the id of the linked content, the same id the external
    // reference carries.
    w.hub->documentSessions().modifyLinkedSessions([&](LinkedSessions& sessions) {
        sessions[deeper.id()] = partSession(deeper);
        sessions[nested.id()] = partSession(nested);
    });

    DOdi::Assembly copy = t.root;
    std::get<DOdi::InlineAssembly>(copy.entries[1].kind)
        .assembly->entries.push_back(DOdi::AssemblyEntry::externalPart({"nested.zpart", nested.id(), std::nullopt}));
    // Resolves in place: the copy passed in is rewritten, and its entries keep their count and
    // order, so they can be compared index by index with the root.
    w.hub->resolveLinkedEntries(copy);

    ASSERT_EQ(copy.entries.size(), t.root.entries.size());
    for (std::size_t i = 0; i < copy.entries.size(); ++i) {
        EXPECT_EQ(copy.entries[i].id(), t.root.entries[i].id());
        EXPECT_EQ(copy.entries[i].transform, t.root.entries[i].transform);
    }
    EXPECT_EQ(std::get<DOdi::InlinePart>(copy.entries[2].kind).part, t.e);
    const DOdi::Assembly& inlined = *std::get<DOdi::InlineAssembly>(copy.entries[3].kind).assembly;
    // L's content comes from its session as it stands now, including the link added after the
    // window was built.
    EXPECT_EQ(inlined, linked);
    EXPECT_TRUE(std::holds_alternative<DOdi::ExternalPart>(inlined.entries[1].kind));
    EXPECT_TRUE(std::holds_alternative<DOdi::ExternalPart>(copy.entries[4].kind));  // M: no session
    const DOdi::Assembly& s = *std::get<DOdi::InlineAssembly>(copy.entries[1].kind).assembly;
    EXPECT_EQ(std::get<DOdi::InlinePart>(s.entries[2].kind).part, nested);
    EXPECT_EQ(assemblyIn(*w.primary), t.root);
}

// Only an entry that stands for a part gives one: P inline, E through its session. Assemblies,
// links without a session, entries nested in S and unknown ids all give nullopt rather than an
// error.
TEST_F(DataSourceTest, ThePartOfAnEntryIsFoundAtTheTopLevelOnly) {
    const AssemblyWindow w = assemblyWindow();
    const SyntheticAssembly& t = w.tree;
    EXPECT_EQ(w.hub->resolvePartForEntry(t.entryP.id()), t.p);
    EXPECT_EQ(w.hub->resolvePartForEntry(t.entryE.id()), t.e);
    EXPECT_EQ(w.hub->resolvePartForEntry(t.entryM.id()), std::nullopt);
    EXPECT_EQ(w.hub->resolvePartForEntry(t.entryS.id()), std::nullopt);
    EXPECT_EQ(w.hub->resolvePartForEntry(t.entryL.id()), std::nullopt);
    EXPECT_EQ(w.hub->resolvePartForEntry(t.entryQ.id()), std::nullopt);  // inside S
    EXPECT_EQ(w.hub->resolvePartForEntry(UUID::random()), std::nullopt);

    const DOdi::PartV1_0 wheel = part("Wheel");
    // A part instance holds just the id of a definition kept in the assembly's own part table. The
    // orphan names an id with no definition there, so it must resolve to nothing.
    const DOdi::AssemblyEntry instance = DOdi::AssemblyEntry::partInstance(wheel.id());
    const DOdi::AssemblyEntry orphan = DOdi::AssemblyEntry::partInstance(UUID::random());
    const auto h = hub();
    EXPECT_EQ(h->resolvePartForEntry(instance.id()), std::nullopt);
    h->documentSessions().setPrimarySession(
        assemblySession(DOdi::Assembly("Axle", {instance, orphan}, {{wheel.id(), wheel}}, {})));
    EXPECT_EQ(h->resolvePartForEntry(instance.id()), wheel);
    EXPECT_EQ(h->resolvePartForEntry(orphan.id()), std::nullopt);
}

// An edited sketch goes into the current part where it lives: its feature replaced in place, the
// profiles of the features using it refreshed, the part written through currentPart.
TEST_F(DataSourceTest, AnEditedSketchIsWrittenIntoTheCurrentPart) {
    const DOdi::Sketch sketch = square("Profile");
    DOdi::PartV1_0 body(UUID::random(), "Body", {sketch, extrusion("Pad", sketch.id())}, {}, DOdi::UnitSystem::mmgs, {});
    const auto h = hub();
    // Without a document there is no current part to write into, and the call throws instead of
    // dropping the edit.
    EXPECT_THROW(h->updateCurrentSketch(sketch), EditorHubError);
    h->documentSessions().setPrimarySession(partSession(body));
    h->setupScenes();
    h->documentSessions().setSelectedFeatureID(sketch.id());
    factory->log->take();
    NotificationCounter changed([&h] { h->sceneSwitching().documentVersion(); });

    // The same id with a new size: the id decides which feature is replaced, so the extrude that
    // refers to it keeps a valid sketch.
    const DOdi::Sketch wider = square("Profile", sketch.id(), 20);
    // The edit enters through the scene, which passes it on to the hub, so the whole way back from
    // the editor is covered.
    factory->sketchScene()->updateSketch(wider);
    EXPECT_EQ(h->currentPart()->features[0], DOdi::Feature(wider));
    EXPECT_EQ(h->currentlyViewingSketch(), wider);
    EXPECT_EQ(h->sceneSwitching().documentVersion(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(h->hasUnsavedChanges());
    EXPECT_FALSE(h->undoCheckpoints().undoManager().canUndo());
    // The sketch scene is active, so it reloads; the session's writes refresh the 3D view.
    const auto calls = factory->log->take();
    // Counted rather than compared with the whole log, since refreshes of the 3D view may stand
    // beside it.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "sketch.refreshFromDocument()"), 1);

    const DOdi::Sketch stranger = square("Stranger");
    // A copy taken before the refused writes, to show that a throw leaves the part as it was.
    const DOdi::PartV1_0 before = *h->currentPart();
    try {
        h->updateCurrentSketch(stranger);
        ADD_FAILURE() << "an unknown sketch was accepted";
    } catch (const EditorHubError& error) {
        EXPECT_EQ(error, EditorHubError::sketchNotFound(stranger.id()));
    }
    // The id of an extrude names no sketch either.
    const DOdi::Sketch posing = square("Posing", body.features[1].id());
    // Matching the id is not enough: the feature found must be a sketch, otherwise this write
    // would replace the extrude and break the part.
    EXPECT_THROW(h->updateCurrentSketch(posing), EditorHubError);
    EXPECT_EQ(*h->currentPart(), before);
    EXPECT_EQ(h->sceneSwitching().documentVersion(), 1);
}

TEST_F(DataSourceTest, AnEditedSketchOfALinkedPartIsWrittenIntoItsSessionOnly) {
    const AssemblyWindow w = assemblyWindow();
    const SyntheticAssembly& t = w.tree;
    // In an assembly the selected feature decides which part is current. Selecting E's first
    // feature makes the linked part E the target of the write.
    w.hub->documentSessions().setSelectedFeatureID(firstFeature(t.e));
    const DOdi::Sketch edited = square("E Sketch", firstFeature(t.e), 3);
    w.hub->updateCurrentSketch(edited);
    EXPECT_EQ(*w.sessionE->part().sketch(edited.id()), edited);
    // The linked session is marked as changed by the write itself, whereas the window's own part
    // above was left for the caller to mark.
    EXPECT_TRUE(w.sessionE->hasUnsavedChanges());
    EXPECT_EQ(assemblyIn(*w.primary), t.root);
    EXPECT_FALSE(w.primary->hasUnsavedChanges());
    EXPECT_EQ(assemblyIn(*w.sessionL), t.l);

    // Nothing selected in an assembly: no current part.
    w.hub->documentSessions().setSelectedFeatureID(std::nullopt);
    try {
        w.hub->updateCurrentSketch(edited);
        ADD_FAILURE() << "a sketch was written without a current part";
    } catch (const EditorHubError& error) {
        // The window does have a document, but without a current part the error is the same
        // noDocument.
        EXPECT_EQ(error, EditorHubError::noDocument());
    }
}

// The scope of each path of the synthetic assembly.
TEST_F(DataSourceTest, TheVisibilityScopeFollowsTheSelectedPath) {
    AssemblyWindow w = assemblyWindow();
    const SyntheticAssembly& t = w.tree;
    // An occurrence inside an assembly is identified by its entry's id xored with the id of the
    // entry holding it: path {1, 0} gives Q xor S. Top-level entries keep their own id, even M,
    // which has no session. Paths that lead nowhere fall back to all(): the empty one, {9} past
    // the last entry, {0, 0} into a part, {3, 5} past the end of L.
    const struct {
        PartPath path;
        AssemblyVisibilityScope scope;
    } cases[] = {
        {{0}, AssemblyVisibilityScope::singlePart(t.entryP.id())},
        {{1}, AssemblyVisibilityScope::subAssembly(t.entryS.id())},
        {{1, 0}, AssemblyVisibilityScope::singlePart(t.entryQ.id().xored(t.entryS.id()))},
        {{1, 1}, AssemblyVisibilityScope::singlePart(t.entryI.id().xored(t.entryS.id()))},
        {{3}, AssemblyVisibilityScope::subAssembly(t.entryL.id())},
        {{3, 0}, AssemblyVisibilityScope::singlePart(t.entryR.id().xored(t.entryL.id()))},
        {{4}, AssemblyVisibilityScope::singlePart(t.entryM.id())},
        {{}, AssemblyVisibilityScope::all()},
        {{9}, AssemblyVisibilityScope::all()},
        {{0, 0}, AssemblyVisibilityScope::all()},
        {{3, 5}, AssemblyVisibilityScope::all()},
    };
    for (const auto& c : cases) EXPECT_EQ(w.hub->assemblyVisibilityScope(c.path), c.scope) << c.scope.description();

    // The scope's ids are the ids the collections give the occurrences.
    const auto paths = w.hub->assemblyComponentPathMap();
    EXPECT_TRUE(paths.contains(t.entryR.id().xored(t.entryL.id())));

    // L's session missing: the path into it shows everything, the path cut at it shows L.
    w.hub->documentSessions().modifyLinkedSessions(
        [&](LinkedSessions& sessions) { sessions.erase(t.linkedAssemblyKey); });
    // Going into L needs its document to find R, while stopping at L needs just the entry's id.
    // That is why the longer path falls back to everything and the shorter one does not.
    EXPECT_EQ(w.hub->assemblyVisibilityScope({3, 0}), AssemblyVisibilityScope::all());
    EXPECT_EQ(w.hub->assemblyVisibilityScope({3}), AssemblyVisibilityScope::subAssembly(t.entryL.id()));

    // A part document has no scope.
    const auto h = hub();
    h->documentSessions().setPrimarySession(partSession(part("Body")));
    EXPECT_EQ(h->assemblyVisibilityScope({0}), AssemblyVisibilityScope::all());
}

// R has one entry id in L's document, so that id alone could not tell its two occurrences apart.
// Xoring it with the id of each linking entry does.
TEST_F(DataSourceTest, TwoUsesOfOneLinkedAssemblyGiveItsPartTwoIds) {
    SyntheticAssembly t;
    const DOdi::AssemblyEntry again = DOdi::AssemblyEntry::externalAssembly({"l.zassembly", t.linkedAssemblyKey, std::nullopt});
    // The root already holds entries 0 to 4, so the second link becomes index 5 and its R is
    // reached by path {5, 0}.
    t.root.entries.push_back(again);
    const auto h = hub();
    h->documentSessions().setLinkedSessions({{t.linkedAssemblyKey, assemblySession(t.l)}});
    h->documentSessions().setPrimarySession(assemblySession(t.root));
    const UUID first = t.entryR.id().xored(t.entryL.id());
    const UUID second = t.entryR.id().xored(again.id());
    const auto paths = h->assemblyComponentPathMap();
    EXPECT_TRUE(paths.contains(first));
    EXPECT_TRUE(paths.contains(second));
    EXPECT_EQ(h->assemblyVisibilityScope({3, 0}), AssemblyVisibilityScope::singlePart(first));
    EXPECT_EQ(h->assemblyVisibilityScope({5, 0}), AssemblyVisibilityScope::singlePart(second));
    // Starts inside L with the linking entry's id handed in as already passed, and must reach the
    // same id as path {5, 0} taken from the root.
    EXPECT_EQ(EditorHub::computeScope({0}, t.l, {}, {again.id()}), AssemblyVisibilityScope::singlePart(second));
}

}  // namespace
}  // namespace zintrel
