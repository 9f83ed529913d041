// The application's scene factory under a real hub: the hub drives the part display and the sketch
// view through the adapters, and what the recording stand-ins of the hub's own tests record as
// calls shows here as the real scenes' state, frame after frame on lavapipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Support/HubTestSupport.hpp"
#include "Support/ValueFollower.hpp"
#include "ZintrelCore/Concurrency/Observation.hpp"
#include "ZintrelGraphics/Frame/HeadlessRenderHelper.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"
#include "ZintrelGraphics/Viewer/CADViewerController.hpp"
#include "ZintrelGraphics/Vulkan/VulkanTestSupport.hpp"
#include "app/Scenes/AppSceneFactory.hpp"

// The Vulkan fixtures (lavapipe pinned, one shared device) of the device-layer tests.
#include "ZintrelGraphics/Vulkan/VulkanTestSupport.cpp"

namespace zintrel {
namespace {

using namespace hubtest;

// A window of the hub's: a viewer controller on a headless renderer that attaches the scene the hub
// makes active, as the document window does.
class SceneAdapterTest : public HubFixture {
protected:
    std::shared_ptr<AppSceneFactory> appFactory = std::make_shared<AppSceneFactory>();
    std::shared_ptr<HeadlessRenderHelper> helper =
        std::make_shared<HeadlessRenderHelper>(test::sharedDevice(), 96, 64, MSAAQuality::x4);
    std::shared_ptr<VulkanScene> renderer = std::make_shared<VulkanScene>(test::sharedDevice(), helper);
    CADViewerController viewer;
    std::shared_ptr<EditorHub> window;
    LogCapture log;

    SceneAdapterTest() { viewer.initialize(renderer, 96, 64); }
    ~SceneAdapterTest() override {
        // Refreshes still running finish before the renderer goes.
        const auto document = documentAdapter();
        const std::optional<DetachedTask> task = document ? document->scene()->refreshTask() : std::nullopt;
        viewer.cleanup();
        window.reset();
        if (task) task->wait();
        renderer->cleanup();
    }

    // A hub on the application's factory, showing `primary`, its scenes set up and attached.
    void open(const std::shared_ptr<OpenFileSession>& primary) {
        // Nothing here opens a file: the registry's executor is never run.
        window = EditorHub::create(
            std::make_shared<EditorProcess>(FileRegistry::Configuration{std::make_shared<ManualExecutor>()}),
            appFactory);
        followActiveScene();
        window->documentSessions().setPrimarySession(primary);
        window->setupScenes();
        viewer.setScene(viewerSceneFor(window->sceneSwitching().documentScene()));
    }
    // The viewer shows every scene the hub makes active, as the window's content has it do.
    void followActiveScene() {
        withTracking([this] { (void)window->sceneSwitching().activeScene(); },
                     [this] {
                         followActiveScene();
                         viewer.setScene(viewerSceneFor(window->sceneSwitching().activeScene()));
                     });
    }
    std::shared_ptr<DocumentSceneAdapter> documentAdapter() const {
        return window
                   ? std::dynamic_pointer_cast<DocumentSceneAdapter>(window->sceneSwitching().documentScene())
                   : nullptr;
    }
    std::shared_ptr<SketchSceneAdapter> sketchAdapter() const {
        return std::dynamic_pointer_cast<SketchSceneAdapter>(window->sceneSwitching().sketchScene());
    }
    // Frames until `done` holds; false after a minute.
    bool framesUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            viewer.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool settled() {
        const auto task = documentAdapter()->scene()->refreshTask();
        return framesUntil([&] {
                   return !window->sceneSwitching().isSceneProcessing() && (!task || task->isFinished());
               }) &&
               framesUntil([&] { return documentAdapter()->scene()->meshEntityId().has_value(); });
    }
};

// A part of two sketches, each extruded: S1, E1, S2, E2.
struct TwoSketchPart {
    DOdi::Sketch s1 = square("S1");
    DOdi::Sketch s2 = square("S2", UUID::random(), 4);
    DOdi::Extrude e1 = extrusion("E1", s1.id());
    DOdi::Extrude e2 = extrusion("E2", s2.id(), 8);
    DOdi::PartV1_0 part{UUID::random(), "Bracket", {s1, e1, s2, e2}, {}, DOdi::UnitSystem::mmgs, {}};

    // Each extrude's profile is its whole square, as a region pick caches it.
    TwoSketchPart() {
        part.cache.setProfile(e1.id(), {DOdi::Profile{s1.segments(), std::nullopt}}, {});
        part.cache.setProfile(e2.id(), {DOdi::Profile{s2.segments(), std::nullopt}}, {});
    }
};

TEST_F(SceneAdapterTest, TheFactoryMakesRendererScenesTheViewerCanShow) {
    const auto document = appFactory->makeDocumentScene({});
    const auto sketch = appFactory->makeSketchScene({});
    EXPECT_NE(std::dynamic_pointer_cast<VulkanDocumentScene>(viewerSceneFor(document)), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<VulkanSketchScene>(viewerSceneFor(sketch)), nullptr);
    // A stand-in of the tests, or nothing, has no renderer scene behind it.
    scenetest::RecordingSceneFactory recording;
    EXPECT_EQ(viewerSceneFor(recording.makeDocumentScene({})), nullptr);
    EXPECT_EQ(viewerSceneFor(nullptr), nullptr);
    // Without a sketch loaded the sketch view has no editor, and its commands do nothing.
    EXPECT_EQ(sketch->editor(), nullptr);
    EXPECT_FALSE(sketch->hasSelection());
    EXPECT_FALSE(sketch->canPaste());
    sketch->deleteSelection();
    sketch->exitTool();
}

// The hub's own scene script (select S1, again, E1, E2, the circle tool, S2), on the real scenes.
TEST_F(SceneAdapterTest, TheHubsSceneScriptReachesTheRealScenes) {
    const TwoSketchPart p;
    open(partSession(p.part));
    const auto document = documentAdapter();
    const auto sketch = sketchAdapter();
    ASSERT_NE(document, nullptr);
    ASSERT_NE(sketch, nullptr);
    EXPECT_EQ(viewer.appScene(), document->scene());
    // setupScenes refreshed the part: it is evaluated and drawn; processing went on and off.
    ASSERT_TRUE(settled());
    EXPECT_FALSE(window->sceneSwitching().isSceneProcessing());
    EXPECT_EQ(window->sceneSwitching().lastSceneError(), std::nullopt);
    const std::int64_t firstGeneration = document->scene()->refreshGeneration();
    EXPECT_GE(firstGeneration, 1);

    window->documentSessions().setSelectedFeatureID(p.s1.id());
    EXPECT_EQ(viewer.appScene(), sketch->scene());
    ASSERT_NE(sketch->editor(), nullptr);  // attached, so the editor exists
    EXPECT_EQ(sketch->scene()->sketch().id(), p.s1.id());
    EXPECT_EQ(sketch->scene()->editorMode(), SketchEditorMode::select());

    window->documentSessions().setSelectedFeatureID(p.e1.id());
    EXPECT_EQ(viewer.appScene(), document->scene());
    EXPECT_GT(document->scene()->refreshGeneration(), firstGeneration);

    window->sceneSwitching().setEditorMode(SketchEditorMode::drawCircle());
    window->documentSessions().setSelectedFeatureID(p.s2.id());
    EXPECT_EQ(viewer.appScene(), sketch->scene());
    EXPECT_EQ(sketch->scene()->sketch().id(), p.s2.id());
    EXPECT_EQ(sketch->scene()->editorMode(), SketchEditorMode::drawCircle());

    // The editor going back to select by itself (Escape) reaches the hub through the adapter.
    sketch->exitTool();
    EXPECT_EQ(window->sceneSwitching().currentEditorMode(), SketchEditorMode::select());
}

TEST_F(SceneAdapterTest, ViewCommandsAndCameraRequestsReachTheScenes) {
    const TwoSketchPart p;
    open(partSession(p.part));
    ASSERT_TRUE(settled());
    const auto document = documentAdapter();

    window->sceneSwitching().toggleWireframe();
    EXPECT_TRUE(document->scene()->showWireframe());
    EXPECT_TRUE(document->showWireframe());
    window->performEditAction(EditAction::toggleWireframe());
    EXPECT_FALSE(document->scene()->showWireframe());
    const std::int64_t generation = document->scene()->refreshGeneration();
    window->sceneSwitching().toggleUVPreview();
    EXPECT_TRUE(document->scene()->debugUVPreview());
    EXPECT_GT(document->scene()->refreshGeneration(), generation);  // a new preview refreshes
    window->sceneSwitching().toggleUVPreview();
    ASSERT_TRUE(settled());

    // The camera: a saved view round-trips, a reset frames the part again.
    DOdi::CameraState saved = document->getCameraState();
    saved.distance = 333;
    document->applyCameraState(saved);
    EXPECT_FLOAT_EQ(document->getCameraState().distance, 333.0F);
    window->performEditAction(EditAction::resetCamera());
    EXPECT_LT(document->getCameraState().distance, 333.0F);

    // The session's camera provider reads the real scene.
    EXPECT_EQ(window->documentSessions().primarySession()->buildDocumentForSave().metadata.cameraState,
              document->getCameraState());

    // Face picking switches the scene's mode on and off.
    window->sceneSwitching().startFaceSelection([](const DOdi::SketchPlane&) {});
    EXPECT_TRUE(document->scene()->faceSelectionEnabled());
    EXPECT_TRUE(window->sceneSwitching().faceSelectionActive());
    window->sceneSwitching().stopFaceSelection();
    EXPECT_FALSE(document->scene()->faceSelectionEnabled());

    // In the sketch view the camera commands move its pan-and-zoom camera.
    window->documentSessions().setSelectedFeatureID(p.s1.id());
    const auto sketch = sketchAdapter();
    sketch->scene()->panZoomCamera().position = {40, 30, 10};
    window->performEditAction(EditAction::resetCamera());
    EXPECT_EQ(sketch->scene()->panZoomCamera().position, (Vec3f{0, 0, 10}));
}

TEST_F(SceneAdapterTest, SketchEditsWriteBackThroughTheHubAndCommandsFollowTheSelection) {
    const TwoSketchPart p;
    open(partSession(p.part));
    window->documentSessions().setSelectedFeatureID(p.s1.id());
    const auto sketch = sketchAdapter();
    ASSERT_NE(sketch->editor(), nullptr);

    // A click on a segment selects it, which reaches the hub through the adapter: the hub knows
    // there is a selection.
    const std::uint64_t version = window->sceneSwitching().selectionVersion();
    const test::ValueFollower<std::set<SketchSelection>> reports([&] { return sketch->selection(); });
    const PanZoomCamera& camera = sketch->scene()->panZoomCamera();
    const double pointsPerUnit = camera.viewHeight / camera.orthographicSize;
    const float x = static_cast<float>((5 - camera.position.x) * pointsPerUnit + camera.viewWidth / 2);  // (5, 0)
    const float y = static_cast<float>(camera.viewHeight / 2 + camera.position.y * pointsPerUnit);
    sketch->handleInput(InputEvent::PointerDown{x, y, PointerButton::left, KeyModifiers::none, 1});
    sketch->handleInput(InputEvent::PointerUp{x, y, PointerButton::left});
    EXPECT_EQ(sketch->selection(), std::set<SketchSelection>{SketchSelection::segment(0)});
    EXPECT_TRUE(window->sceneSwitching().hasSketchSelection());
    ASSERT_FALSE(reports.told().empty());
    EXPECT_EQ(window->sceneSwitching().selectionVersion(),
              version + reports.told().size());  // once per report
    EXPECT_TRUE(sketch->hasSelection());
    EXPECT_TRUE(window->canPerformEditAction(EditAction::copy()));
    EXPECT_TRUE(window->canPerformEditAction(EditAction::delete_()));

    // Copy fills the clipboard every editor shares; delete removes the segment from the document.
    window->performEditAction(EditAction::copy());
    EXPECT_TRUE(sketch->canPaste());
    window->performEditAction(EditAction::delete_());
    ASSERT_TRUE(window->currentlyViewingSketch());
    EXPECT_EQ(window->currentlyViewingSketch()->segments().size(), 3U);
    EXPECT_TRUE(window->hasUnsavedChanges());
    EXPECT_TRUE(window->undoCheckpoints().undoManager().canUndo());

    // A sketch handed in by a command is written into the part.
    DOdi::Sketch edited = *window->currentlyViewingSketch();
    edited.name = "Renamed";
    sketch->updateSketch(edited);
    EXPECT_EQ(window->currentlyViewingSketch()->name, "Renamed");

    // Undo rebuilds both scenes from the document: the segment is back in the view.
    window->undoCheckpoints().undo();
    window->undoCheckpoints().undo();
    EXPECT_EQ(sketch->scene()->sketch().segments().size(), 4U);
}

// A sketch edit while the sketch view is shown refreshes the part view, whose entities went from
// the renderer when the viewer switched: it leaves the renderer alone, printing no "not found"
// warning on each edit (nor when the sketch panel's closing clears the face highlight), and makes
// its entities afresh when it is shown again.
TEST_F(SceneAdapterTest, ASketchEditWhileTheSketchViewIsShownLeavesThePartViewsOldEntitiesAlone) {
    const DOdi::Sketch base = square("Base");
    open(partSession(DOdi::PartV1_0(UUID::random(), "Flat", {base}, {}, DOdi::UnitSystem::mmgs, {})));
    const auto document = documentAdapter();
    const std::optional<EntityId> partMesh = document->scene()->meshEntityId();
    ASSERT_TRUE(partMesh.has_value());
    window->documentSessions().setSelectedFeatureID(base.id());
    ASSERT_EQ(viewer.appScene(), sketchAdapter()->scene());
    EXPECT_FALSE(renderer->hasMeshEntity(*partMesh));
    log.clear();

    for (const double radius : {2.0, 3.0}) {
        DOdi::Sketch edited = *window->currentlyViewingSketch();
        edited.addSegment(DOdi::ProfileSegment::circle({5, 5}, radius));
        window->updateCurrentSketch(edited);
    }
    document->clearFaceSelection();
    viewer.update();
    EXPECT_EQ(window->currentlyViewingSketch()->segments().size(), 6U);
    const std::vector<std::string> lines = log.consoleLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("not found") != std::string::npos; }),
              0)
        << ::testing::PrintToString(lines);
    // The edits did refresh the part view (a sketch alone shows an empty scene).
    EXPECT_GE(std::count(lines.begin(), lines.end(),
                         "🔵 VulkanDocumentScene: No 3D features in document, showing empty scene"),
              2);

    window->documentSessions().setSelectedFeatureID(std::nullopt);
    ASSERT_EQ(viewer.appScene(), document->scene());
    ASSERT_TRUE(document->scene()->meshEntityId().has_value());
    EXPECT_TRUE(renderer->hasMeshEntity(*document->scene()->meshEntityId()));
}

TEST_F(SceneAdapterTest, AFailedRebuildBecomesTheHubsSceneError) {
    // An extrude of a sketch that is not in the part cannot be evaluated.
    const DOdi::Extrude orphan = extrusion("Orphan", UUID::random());
    open(partSession(DOdi::PartV1_0(UUID::random(), "Broken", {orphan}, {}, DOdi::UnitSystem::mmgs, {})));
    ASSERT_TRUE(framesUntil([&] { return window->sceneSwitching().lastSceneError().has_value(); }));
    EXPECT_FALSE(window->sceneSwitching().lastSceneError()->empty());
    EXPECT_TRUE(framesUntil([&] { return !window->sceneSwitching().isSceneProcessing(); }));
}

}  // namespace
}  // namespace zintrel
