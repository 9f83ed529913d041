#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "Support/HubTestSupport.hpp"
#include "Support/ValueFollower.hpp"
#include "ZintrelCore/Document/Primitives.hpp"

namespace zintrel {
namespace {

using namespace hubtest;
using scenetest::RecordingDocumentScene;
using scenetest::RecordingSketchScene;
using Calls = std::vector<std::string>;

// A part of two sketches, each extruded: S1, E1, S2, E2.
struct TwoSketchPart {
    DOdi::Sketch s1 = square("S1");
    DOdi::Sketch s2 = square("S2", UUID::random(), 4);
    DOdi::Extrude e1 = extrusion("E1", s1.id());
    DOdi::Extrude e2 = extrusion("E2", s2.id());
    DOdi::PartV1_0 part{UUID::random(), "Bracket", {s1, e1, s2, e2}, {}, DOdi::UnitSystem::mmgs, {}};
};

class SceneTest : public HubFixture {
protected:
    // Which scene a hub has made active: "sketch", "document" or "none".
    static std::string activeSceneName(const EditorHub& hub) {
        const std::shared_ptr<SceneControl>& scene = hub.sceneSwitching().activeScene();
        if (!scene) return "none";
        return std::dynamic_pointer_cast<RecordingSketchScene>(scene) ? "sketch" : "document";
    }
    // Records which scene the window was told to show, and checks after every step that exactly
    // one is active: the sketch scene exactly while a sketch is loaded.
    struct Window {
        explicit Window(std::shared_ptr<EditorHub> made)
            : hub(std::move(made)), reported([raw = hub.get()] { return activeSceneName(*raw); }) {}
        std::shared_ptr<EditorHub> hub;
        test::ValueFollower<std::string> reported;
    };
    std::unique_ptr<Window> window(const std::shared_ptr<OpenFileSession>& primary) {
        auto w = std::make_unique<Window>(hub());
        w->hub->documentSessions().setPrimarySession(primary);
        return w;
    }
    // A window with its scenes: the synthetic assembly's, or a part document's of `part`.
    struct ScenesWindow {
        std::shared_ptr<EditorHub> hub;
        std::optional<AssemblyWindow> assembly;
        SyntheticAssembly tree() const { return assembly ? assembly->tree : SyntheticAssembly(); }
    };
    ScenesWindow scenesWindow(bool assembly, const DOdi::PartV1_0& part) {
        ScenesWindow w;
        if (assembly) {
            w.assembly = assemblyWindow(true);
            w.hub = w.assembly->hub;
        } else {
            w.hub = hub();
            w.hub->documentSessions().setPrimarySession(partSession(part));
            w.hub->setupScenes();
        }
        return w;
    }
    void expectOneActiveScene(const Window& w) {
        if (w.reported.told().empty()) return;
        EXPECT_EQ(w.reported.told().back() == "sketch", Access::loadedSketchID(*w.hub).has_value());
    }
};

// The script of the part: scenes made with a waiting camera, then sketches and extrudes selected.
TEST_F(SceneTest, SelectionsChooseTheActiveSceneWithTheFewestCalls) {
    const TwoSketchPart p;
    const auto primary = partSession(p.part);
    const auto w = window(primary);
    NotificationCounter documentChanged([&w] { w->hub->sceneSwitching().documentVersion(); });
    DOdi::CameraState camera;
    camera.distance = 12;
    Access::setPendingCameraState(*w->hub, camera);

    w->hub->sceneSwitching().invalidateScene();
    EXPECT_TRUE(Access::needsRefreshOnSceneReady(*w->hub));
    EXPECT_EQ(documentChanged.count(), 1);
    w->hub->setupScenes();
    EXPECT_EQ(factory->log->take(), (Calls{"factory.makeDocumentScene", "factory.makeSketchScene",
                                           "document.applyCameraState(distance 12)", "document.refresh()"}));
    EXPECT_FALSE(Access::needsRefreshOnSceneReady(*w->hub));
    EXPECT_EQ(Access::pendingCameraState(*w->hub), std::nullopt);
    const auto sketchScene = factory->sketchScene();

    const struct {
        const char* what;
        UUID selected;
        Calls calls;
        std::vector<std::string> reported;
    } steps[] = {
        {"select S1", p.s1.id(),
         {"sketch.refreshFromDocument()", "sketch.editorMode = select"}, {"sketch"}},
        {"select S1 again", p.s1.id(), {}, {}},
        {"select E1", p.e1.id(), {"document.refresh()"}, {"document"}},
        {"select E2", p.e2.id(), {}, {}},
        {"pick the circle tool", p.e2.id(), {"sketch.editorMode = drawCircle"}, {}},
        {"select S2", p.s2.id(),
         {"sketch.refreshFromDocument()", "sketch.editorMode = drawCircle"}, {"sketch"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        w->reported.forget();
        if (std::string(step.what) == "pick the circle tool") {
            w->hub->sceneSwitching().setEditorMode(SketchEditorMode::drawCircle());
        } else {
            w->hub->documentSessions().setSelectedFeatureID(step.selected);
        }
        EXPECT_EQ(factory->log->take(), step.calls);
        EXPECT_EQ(w->reported.told(), step.reported);
        expectOneActiveScene(*w);
    }
    EXPECT_EQ(sketchScene->sketch->id(), p.s2.id());
    EXPECT_EQ(Access::loadedSketchID(*w->hub), p.s2.id());

    // A replaced document rebuilds once, in the active scene; both counters move.
    const std::int64_t document = w->hub->sceneSwitching().documentVersion();
    const std::int64_t content = w->hub->sceneSwitching().assemblyContentVersion();
    w->hub->sceneSwitching().invalidateScene();
    EXPECT_EQ(w->hub->sceneSwitching().documentVersion(), document + 1);
    EXPECT_EQ(w->hub->sceneSwitching().assemblyContentVersion(), content + 1);
    EXPECT_EQ(factory->log->take(), Calls{"sketch.refreshFromDocument()"});
    EXPECT_EQ(documentChanged.count(), 2);
    w->hub->documentSessions().setSelectedFeatureID(std::nullopt);
    factory->log->take();
    w->hub->sceneSwitching().invalidateScene();
    EXPECT_EQ(factory->log->take(), Calls{"document.refresh()"});

    // Undo and redo: a transform-only step leaves the scenes alone, a full one rebuilds both.
    w->hub->undoCheckpoints().onUndoRedoPerformed()(true);
    EXPECT_TRUE(factory->log->take().empty());
    w->hub->undoCheckpoints().onUndoRedoPerformed()(false);
    EXPECT_EQ(factory->log->take(),
              (Calls{"sketch.refreshFromDocument()", "document.refreshMaterial()", "document.refresh()"}));
}

// One write of the hub rebuilds the document scene once, however many of its steps ask for it (the
// session's part and its document, the version counter, the undo step's own refresh): each rebuild
// restarts the part's evaluation. The sketch scene, when it is the one shown, is refreshed too.
TEST_F(SceneTest, AWriteRefreshesTheDocumentSceneOnce) {
    const TwoSketchPart p;
    const Calls shown{"document.refresh()"};
    const Calls sketchShown{"sketch.refreshFromDocument()", "document.refresh()"};
    const auto renamed = [](EditorHub& h) {
        DOdi::PartV1_0 part = *h.currentPart();
        part.name += " changed";
        return part;
    };
    const struct {
        const char* what;
        bool assembly;
        std::function<std::optional<UUID>(const SyntheticAssembly&)> selected;
        std::function<void(EditorHub&)> write;
        Calls calls;
    } cases[] = {
        {"a part document", false, nullptr,
         [&](EditorHub& h) { h.documentSessions().setCurrentPart(renamed(h)); }, shown},
        {"a part document while its sketch is shown", false,
         [&](const SyntheticAssembly&) { return p.s1.id(); },
         [&](EditorHub& h) { h.documentSessions().setCurrentPart(renamed(h)); }, sketchShown},
        {"the whole document", false, nullptr,
         [](EditorHub& h) { h.documentSessions().setCurrentDocument(h.currentDocument()); }, shown},
        {"an undone part write",
         false,
         nullptr,
         [&](EditorHub& h) {
             h.pushUndoCheckpoint();
             h.documentSessions().setCurrentPart(renamed(h));
             factory->log->take();
             h.undoCheckpoints().undo();
         },
         {"sketch.refreshFromDocument()", "document.refreshMaterial()", "document.refresh()"}},
        {"an inline part of the assembly", true,
         [](const SyntheticAssembly& t) { return t.p.features[1].id(); },
         [&](EditorHub& h) { h.documentSessions().setCurrentPart(renamed(h)); }, shown},
        {"a linked part of the assembly", true,
         [](const SyntheticAssembly& t) { return t.e.features[1].id(); },
         [&](EditorHub& h) { h.documentSessions().setCurrentPart(renamed(h)); }, shown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScenesWindow w = scenesWindow(c.assembly, p.part);
        const std::shared_ptr<EditorHub>& h = w.hub;
        if (c.selected) h->documentSessions().setSelectedFeatureID(c.selected(w.tree()));
        factory->log->take();
        c.write(*h);
        EXPECT_EQ(factory->log->take(), c.calls);
    }
}

// In an assembly a part of another place re-scopes the document scene without rebuilding it.
TEST_F(SceneTest, SelectingPartsOfAnAssemblyReScopesTheDocumentScene) {
    const AssemblyWindow w = assemblyWindow(true);
    const SyntheticAssembly& t = w.tree;
    test::ValueFollower<std::string> reported([&w] { return activeSceneName(*w.hub); });
    factory->log->take();

    w.hub->documentSessions().setSelectedFeatureID(t.p.features[1].id());
    EXPECT_EQ(factory->log->take(), Calls{"document.setPartVisibility(" + t.entryP.id().uuidString() + ")"});
    w.hub->documentSessions().setSelectedFeatureID(t.q.features[1].id());
    EXPECT_EQ(factory->log->take(), Calls{"document.setPartVisibility(" + t.entryQ.id().xored(t.entryS.id()).uuidString() + ")"});
    w.hub->documentSessions().setSelectedFeatureID(t.q.id());  // the same part: nothing
    EXPECT_TRUE(factory->log->take().empty());
    EXPECT_TRUE(reported.told().empty());

    // Out of a sketch of Q and back to the document scene: a refresh, then Q's scope again.
    w.hub->documentSessions().setSelectedFeatureID(firstFeature(t.q));
    factory->log->take();
    w.hub->documentSessions().setSelectedFeatureID(t.entryS.id());
    EXPECT_EQ(factory->log->take(),
              (Calls{"document.refresh()", "document.setScopedVisibility(" + t.entryS.id().uuidString() + ")"}));
    EXPECT_EQ(reported.told().size(), 2u);
    EXPECT_FALSE(w.hub->sceneSwitching().hasSketchSelection());
}

// Every switch of scene tells the followers of the active scene, a sketch viewed after another
// (the same scene shown again) included; a selection that keeps the scene, or only re-scopes the
// document scene, tells nothing.
TEST_F(SceneTest, EveryWriterOfTheActiveSceneTellsItsFollowers) {
    const TwoSketchPart p;
    const struct {
        const char* writer;
        bool assembly;
        std::function<void(EditorHub& hub, const SyntheticAssembly& tree)> write;
        std::vector<std::string> told;
    } cases[] = {
        {"a sketch selected",
         false,
         [&](EditorHub& h, const SyntheticAssembly&) {
             h.documentSessions().setSelectedFeatureID(p.s1.id());
         },
         {"sketch"}},
        {"the same sketch again",
         false,
         [&](EditorHub& h, const SyntheticAssembly&) {
             h.documentSessions().setSelectedFeatureID(p.s1.id());
             h.documentSessions().setSelectedFeatureID(p.s1.id());
         },
         {"sketch"}},
        {"another sketch after a sketch",
         false,
         [&](EditorHub& h, const SyntheticAssembly&) {
             h.documentSessions().setSelectedFeatureID(p.s1.id());
             h.documentSessions().setSelectedFeatureID(p.s2.id());
         },
         {"sketch", "sketch"}},
        {"an extrude after a sketch",
         false,
         [&](EditorHub& h, const SyntheticAssembly&) {
             h.documentSessions().setSelectedFeatureID(p.s1.id());
             h.documentSessions().setSelectedFeatureID(p.e1.id());
         },
         {"sketch", "document"}},
        {"nothing selected after a sketch",
         false,
         [&](EditorHub& h, const SyntheticAssembly&) {
             h.documentSessions().setSelectedFeatureID(p.s1.id());
             h.documentSessions().setSelectedFeatureID(std::nullopt);
         },
         {"sketch", "document"}},
        {"an extrude while the document scene shows",
         false,
         [&](EditorHub& h, const SyntheticAssembly&) {
             h.documentSessions().setSelectedFeatureID(p.e2.id());
         },
         {}},
        {"a new sketch",
         false,
         [](EditorHub& h, const SyntheticAssembly&) {
             h.documentSessions().createSketch(DOdi::SketchPlane::xy,
                                               h.documentSessions().generateSketchName());
         },
         {"sketch"}},
        {"a part of another place in an assembly",
         true,
         [](EditorHub& h, const SyntheticAssembly& t) {
             h.documentSessions().setSelectedFeatureID(t.q.features[1].id());
         },
         {}},
        {"an entry after a sketch of an assembly's part",
         true,
         [](EditorHub& h, const SyntheticAssembly& t) {
             h.documentSessions().setSelectedFeatureID(firstFeature(t.q));
             h.documentSessions().setSelectedFeatureID(t.entryS.id());
         },
         {"sketch", "document"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        const ScenesWindow w = scenesWindow(c.assembly, p.part);
        const std::shared_ptr<EditorHub>& h = w.hub;
        test::ValueFollower<std::string> active([&h] { return activeSceneName(*h); });
        c.write(*h, w.tree());
        EXPECT_EQ(active.told(), c.told);
        if (!c.told.empty()) {
            EXPECT_EQ(activeSceneName(*h), c.told.back());
        }
    }
}

TEST_F(SceneTest, FacePickingTurnsOnKeepingTheHandlerAndOffClearingBoth) {
    const auto h = hub();
    h->sceneSwitching().startFaceSelection();  // no scene: nothing
    h->sceneSwitching().stopFaceSelection();
    EXPECT_FALSE(h->sceneSwitching().faceSelectionActive());
    h->setupScenes();
    const auto scene = factory->documentScene();
    scene->onPlanarFaceClicked = [](const DOdi::SketchPlane&) {};
    factory->log->take();

    h->sceneSwitching().startFaceSelection();
    EXPECT_EQ(factory->log->take(), (Calls{"document.clearFaceSelection()", "document.faceSelectionEnabled = true"}));
    EXPECT_TRUE(h->sceneSwitching().faceSelectionActive());
    EXPECT_TRUE(scene->onPlanarFaceClicked);
    h->sceneSwitching().stopFaceSelection();
    EXPECT_EQ(factory->log->take(), (Calls{"document.faceSelectionEnabled = false", "document.setOnPlanarFaceClicked(none)",
                                           "document.setOnNoFaceClicked(none)"}));
    EXPECT_FALSE(scene->onPlanarFaceClicked);

    std::optional<DOdi::SketchPlane> picked;
    h->sceneSwitching().startFaceSelection([&picked](const DOdi::SketchPlane& plane) { picked = plane; });
    scene->onPlanarFaceClicked(DOdi::SketchPlane::xz);
    EXPECT_EQ(picked, DOdi::SketchPlane::xz);

    h->sceneSwitching().toggleWireframe();
    h->sceneSwitching().toggleUVPreview();
    EXPECT_TRUE(scene->wireframe);
    EXPECT_TRUE(scene->uvPreview);
}

// The scene callbacks reach the hub's observable state; the session's writes reach the scenes.
TEST_F(SceneTest, InstalledCallbacksFeedTheHubAndTheScenes) {
    const auto primary = partSession(part("A"));
    const auto h = hub();
    h->documentSessions().setPrimarySession(primary);
    test::ValueFollower<bool> dirty([&h] { return h->hasUnsavedChanges(); });
    h->setupScenes();
    const auto document = factory->documentScene();
    const auto sketch = factory->sketchScene();
    factory->log->take();

    document->processing.set(true);
    EXPECT_TRUE(h->sceneSwitching().isSceneProcessing());
    document->onError(std::runtime_error("Evaluation failed"));
    EXPECT_EQ(h->sceneSwitching().lastSceneError(), "Evaluation failed");

    sketch->selected.set({SketchSelection::endpoint(DOdi::EndpointRef::end(1))});
    EXPECT_TRUE(h->sceneSwitching().hasSketchSelection());
    EXPECT_EQ(h->sceneSwitching().selectionVersion(), 1u);
    sketch->selected.set({});  // nothing selected
    EXPECT_FALSE(h->sceneSwitching().hasSketchSelection());
    EXPECT_EQ(h->sceneSwitching().selectionVersion(), 2u);

    // Segments selected count when no point is.
    sketch->selected.set({SketchSelection::segment(2)});
    EXPECT_TRUE(h->sceneSwitching().hasSketchSelection());
    EXPECT_EQ(h->sceneSwitching().selectionVersion(), 3u);

    // The editor's own tool changes and requests reach the window.
    sketch->tool.set(SketchEditorMode::drawLine());
    EXPECT_EQ(h->sceneSwitching().currentEditorMode(), SketchEditorMode::drawLine());
    std::vector<std::string> heard;
    h->sceneSwitching().setOnShowSketchContextMenu(
        [&heard](const std::vector<EditorAction::ConstraintEntry>& constraints,
                 const std::vector<EditorAction::ConstraintEntry>& filletChamfers, float x, float y) {
            heard.push_back(constraints.at(0).label + " " + filletChamfers.at(0).label + " " +
                            std::to_string(x + y));
        });
    h->sceneSwitching().setOnRequestConstraintValueInput([&heard](std::int64_t index, double value,
                                                                  DOdi::UnitKind kind, bool flippable,
                                                                  float x, float y) {
        heard.push_back(std::to_string(index) + " " + std::to_string(value) + " " +
                        (kind == DOdi::UnitKind::angle ? "angle" : "length") + (flippable ? " flips " : " ") +
                        std::to_string(x * y));
    });
    sketch->onShowSketchContextMenu({{0, "Horizontal"}}, {{3, "Fillet"}}, 1, 2);
    sketch->onRequestConstraintValueInput(4, 12.5, DOdi::UnitKind::angle, true, 2, 3);
    EXPECT_EQ(heard, (std::vector<std::string>{"Horizontal Fillet 3.000000", "4 12.500000 angle flips 6.000000"}));

    // The window's tool goes to the scene also when it is the current one, telling nobody.
    NotificationCounter mode([&] { h->sceneSwitching().currentEditorMode(); });
    factory->log->take();
    h->sceneSwitching().setEditorMode(SketchEditorMode::drawLine());
    EXPECT_EQ(mode.count(), 0);
    h->sceneSwitching().setEditorMode(SketchEditorMode::filletChamfer(FilletChamferSubMode::fillet(2)));
    h->sceneSwitching().setEditorMode(SketchEditorMode::filletChamfer(FilletChamferSubMode::fillet(3)));
    EXPECT_EQ(mode.count(), 2);
    EXPECT_EQ(factory->log->take(), (Calls{"sketch.editorMode = drawLine", "sketch.editorMode = filletChamfer",
                                           "sketch.editorMode = filletChamfer"}));

    // The sketch view's frames end the document scene's refresh; no geometry was stored meanwhile.
    EXPECT_FALSE(sketch->pollDocumentCache());
    EXPECT_EQ(factory->log->take(), Calls{"document.endRefreshWhileHidden()"});

    primary->setPart(part("B"));
    EXPECT_EQ(factory->log->take(), Calls{"document.refresh()"});
    primary->setHasUnsavedChanges(true);
    EXPECT_EQ(dirty.told(), std::vector<bool>{true});
    document->camera.distance = 7;
    EXPECT_EQ(primary->buildDocumentForSave().metadata.cameraState, document->camera);

    // Setting the scenes up again replaces them; the session's writes refresh the new one, once.
    h->setupScenes();
    factory->log->take();
    primary->setPart(part("C"));
    EXPECT_EQ(factory->documentScenes.size(), 2u);
    EXPECT_NE(std::static_pointer_cast<DocumentSceneControl>(document), h->sceneSwitching().documentScene());
    EXPECT_EQ(factory->log->take(), Calls{"document.refresh()"});
}

// The window's busy state is the document scene's own value: a follower of the hub is told of each
// change the scene makes, and scenes made again mid-work leave no stale notice (the old scene's
// later writes tell nothing).
TEST_F(SceneTest, TheBusyStateFollowsEveryWriterOfTheScenesValue) {
    using Scene = RecordingDocumentScene;
    const struct {
        const char* writer;
        std::function<void(EditorHub& hub, Scene& scene)> steps;
        std::vector<bool> told;
    } cases[] = {
        {"a rebuild started", [](EditorHub&, Scene& scene) { scene.processing.set(true); }, {true}},
        {"started and finished",
         [](EditorHub&, Scene& scene) {
             scene.processing.set(true);
             scene.processing.set(false);
         },
         {true, false}},
        {"a newer rebuild while one runs",
         [](EditorHub&, Scene& scene) {
             scene.processing.set(true);
             scene.processing.set(true);
         },
         {true}},
        {"the scenes made again mid-work",
         [](EditorHub& hub, Scene& scene) {
             scene.processing.set(true);
             hub.setupScenes();
             scene.processing.set(false);
         },
         {true, false}},
        {"the new scene's rebuild",
         [this](EditorHub& hub, Scene&) {
             hub.setupScenes();
             factory->documentScene()->processing.set(true);
         },
         {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        const auto h = hub();
        h->documentSessions().setPrimarySession(partSession(part("A")));
        EXPECT_FALSE(h->sceneSwitching().isSceneProcessing());  // no scene yet
        h->setupScenes();
        const std::shared_ptr<Scene> scene = factory->documentScene();
        test::ValueFollower<bool> busy([&h] { return h->sceneSwitching().isSceneProcessing(); });
        c.steps(*h, *scene);
        EXPECT_EQ(busy.told(), c.told);
        EXPECT_EQ(h->sceneSwitching().isSceneProcessing(), c.told.back());
    }
}

// The window's tool follows every write of the sketch scene's: the window's command, the editor's
// own changes, in a scene made again too. A scene made is no change: the window keeps the tool it
// chose before, and writes of a scene it no longer holds tell it nothing.
TEST_F(SceneTest, TheWindowsToolFollowsEveryWriterOfTheScenesTool) {
    using Mode = SketchEditorMode;
    const struct {
        const char* writer;
        std::function<void(EditorHub& hub)> beforeScenes;
        std::function<void(EditorHub& hub, RecordingSketchScene& scene)> write;
        std::vector<std::string> told;
        std::string tool;
    } cases[] = {
        {"the window's command",
         nullptr,
         [](EditorHub& hub, RecordingSketchScene&) { hub.sceneSwitching().setEditorMode(Mode::drawLine()); },
         {"drawLine"},
         "drawLine"},
        {"the editor by itself",
         nullptr,
         [](EditorHub&, RecordingSketchScene& scene) { scene.tool.set(Mode::drawArc()); },
         {"drawArc"},
         "drawArc"},
        {"a tool left by the editor",
         nullptr,
         [](EditorHub& hub, RecordingSketchScene& scene) {
             hub.sceneSwitching().setEditorMode(Mode::drawCircle());
             scene.tool.set(Mode::select());
         },
         {"drawCircle", "select"},
         "select"},
        {"the tool it has",
         nullptr,
         [](EditorHub& hub, RecordingSketchScene&) { hub.sceneSwitching().setEditorMode(Mode::select()); },
         {},
         "select"},
        {"a tool chosen before the scenes",
         [](EditorHub& hub) { hub.sceneSwitching().setEditorMode(Mode::drawRectangle()); },
         [](EditorHub&, RecordingSketchScene&) {},
         {},
         "drawRectangle"},
        {"scenes made again, then the new editor",
         nullptr,
         [this](EditorHub& hub, RecordingSketchScene& old) {
             hub.sceneSwitching().setEditorMode(Mode::drawLine());
             hub.setupScenes();
             old.tool.set(Mode::drawArc());
             factory->sketchScene()->tool.set(Mode::drawCircle());
         },
         {"drawLine", "drawCircle"},
         "drawCircle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        const auto h = hub();
        h->documentSessions().setPrimarySession(partSession(part("A")));
        if (c.beforeScenes) c.beforeScenes(*h);
        h->setupScenes();
        const std::shared_ptr<RecordingSketchScene> scene = factory->sketchScene();
        test::ValueFollower<std::string> tool(
            [&h] { return scenetest::modeName(h->sceneSwitching().currentEditorMode()); });
        c.write(*h, *scene);
        EXPECT_EQ(tool.told(), c.told);
        EXPECT_EQ(scenetest::modeName(h->sceneSwitching().currentEditorMode()), c.tool);
    }
}

// The window's selection flag and counter follow every report of the sketch scene's selection, one
// that leaves it as it was too; scenes made again report nothing, nor does a scene the window no
// longer holds.
TEST_F(SceneTest, TheWindowsSelectionFollowsEveryReportOfTheScenes) {
    using Selection = std::set<SketchSelection>;
    const Selection point = {SketchSelection::endpoint(DOdi::EndpointRef::end(1))};
    const Selection segments = {SketchSelection::segment(0), SketchSelection::segment(2)};
    const struct {
        const char* writer;
        std::function<void(EditorHub& hub, RecordingSketchScene& scene)> write;
        bool selected;
        std::uint64_t reports;
    } cases[] = {
        {"a point selected", [&](EditorHub&, RecordingSketchScene& scene) { scene.selected.set(point); }, true, 1},
        {"segments selected", [&](EditorHub&, RecordingSketchScene& scene) { scene.selected.set(segments); }, true, 1},
        {"selected, then cleared",
         [&](EditorHub&, RecordingSketchScene& scene) {
             scene.selected.set(segments);
             scene.selected.set({});
         },
         false, 2},
        {"the same selection reported again",
         [&](EditorHub&, RecordingSketchScene& scene) {
             scene.selected.set(point);
             scene.selected.set(point);
         },
         true, 2},
        {"scenes made again, the old one reporting",
         [&](EditorHub& hub, RecordingSketchScene& old) {
             hub.setupScenes();
             old.selected.set(point);
         },
         false, 0},
        {"scenes made again, the new one reporting",
         [&](EditorHub& hub, RecordingSketchScene&) {
             hub.setupScenes();
             factory->sketchScene()->selected.set(segments);
         },
         true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        const auto h = hub();
        h->documentSessions().setPrimarySession(partSession(part("A")));
        h->setupScenes();
        const std::shared_ptr<RecordingSketchScene> scene = factory->sketchScene();
        c.write(*h, *scene);
        EXPECT_EQ(h->sceneSwitching().hasSketchSelection(), c.selected);
        EXPECT_EQ(h->sceneSwitching().selectionVersion(), c.reports);
    }
}

// A window released while callbacks are still on their way: each finds nothing and does nothing.
TEST_F(SceneTest, CallbacksOfAReleasedWindowDoNothing) {
    const auto primary = partSession(part("A"));
    auto h = hub();
    h->documentSessions().setPrimarySession(primary);
    h->setupScenes();
    auto document = factory->documentScene();
    auto sketch = factory->sketchScene();
    auto error = document->onError;
    auto menu = sketch->onShowSketchContextMenu;
    auto value = sketch->onRequestConstraintValueInput;
    auto poll = sketch->pollDocumentCache;
    auto undone = h->undoCheckpoints().onUndoRedoPerformed();
    const std::weak_ptr<EditorHub> weakHub = h;

    // Queued on the main executor, as the views and the frame clock would deliver them.
    main->post([=] {
        error(std::runtime_error("late"));
        menu({}, {}, 0, 0);
        value(0, 1, DOdi::UnitKind::length, false, 0, 0);
        undone(false);
    });
    h.reset();
    EXPECT_TRUE(weakHub.expired());
    factory->log->take();
    main->runReady();
    // The scenes' values, which nobody follows any more.
    document->processing.set(true);
    sketch->tool.set(SketchEditorMode::drawArc());
    sketch->selected.set({SketchSelection::endpoint(DOdi::EndpointRef::start(0))});
    primary->setPart(part("B"));
    primary->setHasUnsavedChanges(true);
    EXPECT_EQ(primary->buildDocumentForSave().metadata.cameraState, std::nullopt);
    EXPECT_TRUE(factory->log->take().empty());
    EXPECT_TRUE(document->dataSource.expired());

    // The scenes themselves go with the hub; a poll held past them answers false.
    const std::weak_ptr<RecordingDocumentScene> weakDocument = document;
    document.reset();
    sketch.reset();
    EXPECT_TRUE(weakDocument.expired());
    EXPECT_FALSE(poll());
}

// Ids naming nothing, paths past the tree and sketches with non-finite points make no call the
// scene switch does not list, and nothing fails.
TEST_F(SceneTest, BadInputMakesOnlyTheListedCalls) {
    const AssemblyWindow w = assemblyWindow(true);
    factory->log->take();
    w.hub->documentSessions().setSelectedFeatureID(UUID::random());
    EXPECT_EQ(factory->log->take(), Calls{"document.setPartVisibility(none)"});
    w.hub->documentSessions().setSelectedFeatureID(UUID::random());
    EXPECT_TRUE(factory->log->take().empty());
    const auto scene = factory->documentScene();
    w.hub->applyAssemblyVisibilityScope({42, 7}, *scene);
    EXPECT_EQ(factory->log->take(), Calls{"document.setPartVisibility(none)"});

    // A sketch whose points are not finite is written as it is (its part then has no feature hash).
    const TwoSketchPart p;
    DOdi::PartV1_0 cached = p.part;
    cached.cache.setProfile(p.e1.id(), {DOdi::Profile{p.s1.segments(), std::vector<std::int64_t>{0, 1, 2, 3}}}, {});
    const auto h = hub();
    h->documentSessions().setPrimarySession(partSession(cached));
    h->setupScenes();
    h->documentSessions().setSelectedFeatureID(p.s1.id());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const DOdi::Sketch broken(p.s1.id(), "S1", DOdi::SketchPlane::xy,
                              {DOdi::ProfileSegment::line({0, 0}, {nan, 0}), DOdi::ProfileSegment::line({nan, 0}, {10, inf}),
                               DOdi::ProfileSegment::line({10, inf}, {0, 10}), DOdi::ProfileSegment::line({0, 10}, {0, 0})},
                              {}, {}, {});
    factory->log->take();
    h->updateCurrentSketch(broken);
    ASSERT_TRUE(h->currentlyViewingSketch());
    EXPECT_FALSE(*h->currentlyViewingSketch() == p.s1);
    EXPECT_FALSE(h->currentPart()->computeFeatureHash().has_value());
    for (const std::string& call : factory->log->take())
        EXPECT_TRUE(call == "sketch.refreshFromDocument()" || call == "document.refresh()") << call;
}

// The window's part evaluation publishes each result on the main thread; the hub stores one with
// its mesh in the open part's cache when it was made from what the part is, once, as a shown write
// (no scene rebuilds for it), and the sketch view hears of it at its next poll. Nothing else is
// stored: a failure, an evaluation without its mesh, another part of the window's, or what the
// part was before it changed.
TEST_F(SceneTest, ThePublishedGeometryOfTheOpenPartIsStoredInItAndNothingElse) {
    const DOdi::PartV1_0 cube = DOdi::Primitives::cube(10);
    DOdi::PartV1_0 taller = cube;
    taller.features[1].extrude()->height = 20;
    DOdi::PartV1_0 noProfiles = cube;
    noProfiles.cache.featureProfiles.clear();
    const struct {
        const char* what;
        std::function<void(EditorHub&, OpenFileSession&)> publish;
        bool stored;
    } cases[] = {
        {"the part's evaluation with its mesh",
         [&](EditorHub& hub, OpenFileSession&) { hub.partEvaluations()->evaluateWithMesh(cube); }, true},
        {"the evaluation alone", [&](EditorHub& hub, OpenFileSession&) { hub.partEvaluations()->evaluate(cube); }, false},
        {"another part", [&](EditorHub& hub, OpenFileSession&) { hub.partEvaluations()->evaluateWithMesh(taller); },
         false},
        {"a failure",
         [&](EditorHub& hub, OpenFileSession& session) {
             session.setPart(noProfiles);
             hub.partEvaluations()->evaluate(noProfiles);
         },
         false},
        {"what the part was, published after it changed",
         [&](EditorHub& hub, OpenFileSession& session) {
             hub.partEvaluations()->evaluateWithMesh(cube);
             session.setPart(taller);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScenesWindow w = scenesWindow(false, cube);
        const std::shared_ptr<OpenFileSession> session = w.hub->documentSessions().primarySession();
        c.publish(*w.hub, *session);
        EXPECT_FALSE(session->part().cache.cachedMesh);  // not before the main thread's turn
        factory->log->take();
        main->runReady();
        // Stored or not, no scene was rebuilt for it (a shown write).
        EXPECT_EQ(factory->log->take(), Calls{});
        const DOdi::DocCache& cache = session->part().cache;
        const std::shared_ptr<const PartEvaluation> published = w.hub->partEvaluations()->published().get();
        ASSERT_TRUE(published);
        EXPECT_EQ(published, w.hub->partEvaluations()->latest());
        EXPECT_EQ(cache.cachedMesh != nullptr, c.stored);
        EXPECT_EQ(factory->sketchScene()->pollDocumentCache(), c.stored);
        EXPECT_FALSE(factory->sketchScene()->pollDocumentCache());
        if (!c.stored) continue;
        EXPECT_EQ(cache.cachedMesh, published->mesh);
        EXPECT_EQ(cache.cachedBRep, published->snapshot);
        EXPECT_TRUE(cache.holdsGeometryFor(cube.computeFeatureHash()));
        // Published again (asked for again), it is not stored again.
        const std::uint64_t version = session->contentVersion();
        w.hub->partEvaluations()->evaluateWithMesh(cube);
        main->runReady();
        EXPECT_EQ(session->contentVersion(), version);
    }
}

}  // namespace
}  // namespace zintrel
