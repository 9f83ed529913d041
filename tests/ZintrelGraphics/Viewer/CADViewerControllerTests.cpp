// The viewer controller between a real renderer scene (lavapipe) and recording scenes of each kind.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "ViewerTestSupport.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Scene/TextTestScene.hpp"
#include "ZintrelGraphics/Viewer/CADViewerController.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel::test {
namespace {

// A single left press at (10, 20), shared by the tests that only need to know whether input
// arrives and who receives it.
const InputEvent click = InputEvent::PointerDown{10, 20, PointerButton::left, KeyModifiers::none, 1};

// Each test gets a fresh controller, renderer and journal. The scenes a test makes all write to
// that one journal, so its order is the order of calls across scenes, not just within one.
class CADViewerControllerTest : public ::testing::Test {
protected:
    // Declared first, so it is built before the renderer and controller and destroyed after them,
    // which puts their setup and teardown inside its lifetime.
    const LogCapture quiet;
    // Tests clear this journal between steps and never replace it, because scenes made earlier
    // were handed this same object.
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    RendererUnderTest renderer;
    // Declared after the renderer, so it is destroyed first, while the renderer scene it may still
    // refer to exists.
    CADViewerController controller;

    // The name becomes the prefix of the scene's journal entries: a scene made as "second" notes
    // "second.attachToScene".
    template <class S>
    std::shared_ptr<S> make(const std::string& name) {
        return std::make_shared<S>(name, journal);
    }
};

TEST_F(CADViewerControllerTest, ASceneSetBeforeInitializeGetsInputAtOnceAndAttachesWithInitializesSize) {
    const auto first = make<RecordingDocumentScene>("first");
    const auto second = make<RecordingDocumentScene>("second");
    controller.setScene(first);
    // Nothing is attached yet, so this only replaces the pending scene. From here on, input and
    // the later attach concern the second scene alone.
    controller.setScene(second);
    controller.resize(300, 200);  // only recorded: initialize brings its own size
    EXPECT_EQ(controller.lastWidth(), 300.0F);
    controller.handleInput(click);
    EXPECT_EQ(second->events.size(), 1U);
    // Drops whatever the steps above noted, so that the comparison below covers only what
    // initialize causes.
    journal->clear();

    std::vector<std::string> order;
    controller.onSceneReady = [&](const std::shared_ptr<VulkanScene>& scene) {
        EXPECT_EQ(scene, renderer.scene);
        order.push_back("ready");
    };
    controller.initialize(renderer.scene, 640, 480);
    order.insert(order.end(), journal->begin(), journal->end());
    // The first scene was replaced before it was ever attached.
    EXPECT_EQ(order, (Journal{"ready", "second.setViewportSize(640 x 480)", "second.attachToScene"}));
    // Attaching uses up the pending scene: it moves out of the waiting place and stays on as the
    // active one.
    EXPECT_EQ(controller.pendingScene(), nullptr);
    EXPECT_EQ(controller.appScene(), second);
    // A recording scene sets attachedTo only at the end of a successful attach, so null here means
    // the replaced scene never got that far.
    EXPECT_EQ(first->attachedTo.lock(), nullptr);
}

TEST_F(CADViewerControllerTest, SetSceneAttachesByKind) {
    // The size given here is what later setScene calls pass on, hence 320 x 240 in the expected
    // entries.
    controller.initialize(renderer.scene, 320, 240);
    struct Case {
        std::shared_ptr<Scene> scene;
        Journal expected;
    };
    // The plain scene has to stay last, because the click after the loop is expected to reach it.
    const Case cases[] = {
        {make<RecordingSketchScene>("sketch"), {"sketch.setViewportSize(320 x 240)", "sketch.attachToScene"}},
        {make<RecordingDocumentScene>("document"), {"document.setViewportSize(320 x 240)", "document.attachToScene"}},
        // No viewport for the torus: its camera stays as the previous scene left it.
        {make<RecordingTorusScene>("torus"), {"torus.attachToScene"}},
        {make<RecordingPlainScene>("plain"), {}},
    };
    for (const Case& c : cases) {
        // The last expected entry names the round in failure messages. The plain scene expects no
        // entries, and back() on an empty vector is undefined, so it gets a fixed name.
        SCOPED_TRACE(c.expected.empty() ? "plain" : c.expected.back());
        // A marker left in the renderer scene for each round. If setScene stopped emptying the
        // scene, its id would still resolve below.
        const EntityId stale = renderer.scene->createLineEntity({});
        journal->clear();
        controller.setScene(c.scene);
        EXPECT_EQ(*journal, c.expected);
        // The renderer scene was emptied before the new scene attached.
        EXPECT_FALSE(renderer.scene->lineEntity(stale).has_value());
        EXPECT_EQ(controller.appScene(), c.scene);
    }
    // A scene of an unknown kind still gets input.
    controller.handleInput(click);
    EXPECT_EQ(journal->back(), "plain.handleInput");
}

TEST_F(CADViewerControllerTest, TheTextTestSceneGetsTheViewportBeforeItAttaches) {
    controller.initialize(renderer.scene, 800, 600);
    const auto text = std::make_shared<TextTestScene>();
    controller.setScene(text);
    // The controller is already initialized, so setScene attached the scene at once and its texts
    // exist without any update.
    EXPECT_EQ(text->textEntityIds().size(), 19U);
    // Attaching assumes 1280 x 720 until the next resize.
    EXPECT_EQ(text->camera().viewWidth, 1280.0F);
    // This is the size initialize was given, but the text scene takes it only now: the width goes
    // from 1280 to 800 and the aspect ratio becomes 800 / 600, about 1.33.
    controller.resize(800, 600);
    EXPECT_FLOAT_EQ(text->camera().aspectRatio, 800.0F / 600.0F);
    // Resets the renderer's camera first, so that the matches below can only come from update
    // copying the scene's matrices.
    renderer.scene->camera = CameraUniforms{};
    controller.update();
    EXPECT_EQ(renderer.scene->camera.projection, text->getProjectionMatrix());
    EXPECT_EQ(renderer.scene->camera.view, text->getViewMatrix());
}

TEST_F(CADViewerControllerTest, AnAttachFailurePropagatesWithTheSceneActiveButInitializeOnlyPrintsIt) {
    controller.initialize(renderer.scene, 100, 100);
    const auto failing = make<RecordingSketchScene>("sketch");
    failing->failAttach = true;
    // Created before the failing call to show that the old contents are gone even when the attach
    // then throws: the scene is emptied first and not restored.
    const EntityId earlier = renderer.scene->createLineEntity({});
    EXPECT_THROW(controller.setScene(failing), VulkanError);
    // The scene became active before its attach was tried, and the exception does not undo that. A
    // caller that catches it still has the failing scene in the controller.
    EXPECT_EQ(controller.appScene(), failing);
    EXPECT_FALSE(renderer.scene->lineEntity(earlier).has_value());

    // A second controller takes the other route: the scene is set first and attached by
    // initialize, which catches the error where setScene lets it through.
    CADViewerController fresh;
    fresh.setScene(failing);
    const LogCapture capture;
    EXPECT_NO_THROW(fresh.initialize(renderer.scene, 100, 100));
    // The tail of the line is the exception's own text, built by the recording scene from its
    // name, so the cause survives even though the exception does not.
    EXPECT_EQ(capture.consoleLines(),
              (std::vector<std::string>{"[CADViewerController] Failed to attach pending scene: sketch cannot attach"}));
    // As with setScene, the failed scene stays active, and the controller keeps the renderer
    // scene, so it counts as initialized.
    EXPECT_EQ(fresh.appScene(), failing);
    EXPECT_EQ(fresh.vulkanScene(), renderer.scene);
}

TEST_F(CADViewerControllerTest, ResizeReachesSketchDocumentAndTextScenesThenTheCallback) {
    std::vector<std::pair<double, double>> sizes;
    controller.onResize = [&](double w, double h) { sizes.emplace_back(w, h); };
    controller.initialize(renderer.scene, 100, 100);
    for (const std::shared_ptr<Scene>& scene : std::vector<std::shared_ptr<Scene>>{
             make<RecordingSketchScene>("sketch"), make<RecordingDocumentScene>("document"),
             make<RecordingTorusScene>("torus"), make<RecordingPlainScene>("plain")}) {
        controller.setScene(scene);
        // Attaching may already have noted a viewport size, so only what resize itself causes is
        // compared.
        journal->clear();
        // Fractional sizes show that nothing is rounded to whole pixels on the way to the scene or
        // the callback.
        controller.resize(1279.6F, 720.2F);
        // Scene and RecordingBase are reached through the same object. The cast to a reference
        // throws if a scene without RecordingBase is ever added to the list.
        const auto& name = dynamic_cast<RecordingBase&>(*scene).name;
        const Journal expected = name == "sketch" || name == "document"
                                     ? Journal{name + ".setViewportSize(1279.6 x 720.2)"}
                                     : Journal{};
        EXPECT_EQ(*journal, expected) << name;
    }
    // One call for each of the four resizes, torus and plain included. The callback was set before
    // initialize, so the count also shows that initialize and setScene do not trigger it. Stopping
    // here on a mismatch keeps back() away from an empty vector.
    ASSERT_EQ(sizes.size(), 4U);
    // The callback gets floats widened to double, and 1279.6F widened is not the double 1279.6.
    // The expected values take the same route, so exact comparison works.
    EXPECT_EQ(sizes.back(), std::make_pair(static_cast<double>(1279.6F), static_cast<double>(720.2F)));
}

TEST_F(CADViewerControllerTest, UpdateRunsTheScenesFrameWorkThenRecordsAndSignals) {
    // Before initialize nothing happens at all.
    controller.update();
    EXPECT_EQ(renderer.scene->currentFrame(), 0);
    controller.initialize(renderer.scene, 64, 48);

    // No scene: a frame is still recorded.
    controller.update();
    EXPECT_EQ(renderer.scene->currentFrame(), 1);
    renderer.scene->stopRenderThread();  // drops the untaken frame, frees the slots

    const auto sketch = make<RecordingSketchScene>("sketch");
    // View and projection get different translations, so swapping the two in the controller would
    // fail the test.
    sketch->view = transformMatrix({1, 2, 3}, {1, 1, 1}, Quatf::identity());
    sketch->projection = transformMatrix({4, 5, 6}, {1, 1, 1}, Quatf::identity());
    controller.setScene(sketch);
    // A marker position: the sketch scene's update must overwrite it with zero, while the document
    // scene below must leave the same marker alone.
    renderer.scene->camera.cameraPosition = {7, 8, 9};
    journal->clear();
    controller.update();
    EXPECT_EQ(*journal, Journal{"sketch.update"});
    EXPECT_EQ(renderer.scene->camera.view, sketch->view);
    EXPECT_EQ(renderer.scene->camera.projection, sketch->projection);
    EXPECT_EQ(renderer.scene->camera.cameraPosition, (Vec3f{0, 0, 0}));
    // The frame count runs on across stopRenderThread and scene changes, so each update in this
    // test adds one to the previous total.
    EXPECT_EQ(renderer.scene->currentFrame(), 2);
    renderer.scene->stopRenderThread();

    // The document scene writes its own camera (once attached): the controller leaves it alone.
    const auto document = make<RecordingDocumentScene>("document");
    controller.setScene(document);
    // Set after setScene, so that nothing done while attaching can hide a write by update.
    renderer.scene->camera.cameraPosition = {7, 8, 9};
    journal->clear();
    controller.update();
    EXPECT_EQ(*journal, Journal{"document.update"});
    EXPECT_EQ(renderer.scene->camera.cameraPosition, (Vec3f{7, 8, 9}));
    EXPECT_EQ(renderer.scene->currentFrame(), 3);
    renderer.scene->stopRenderThread();

    const auto torus = make<RecordingTorusScene>("torus");
    controller.setScene(torus);
    journal->clear();
    controller.update();
    // The controller calls nothing on the torus scene during update, yet a frame is still
    // recorded, as the count below shows.
    EXPECT_TRUE(journal->empty());
    EXPECT_EQ(renderer.scene->currentFrame(), 4);
}

TEST_F(CADViewerControllerTest, InputGoesToTheSceneThenTheCallbackEvenWithoutAScene) {
    std::vector<std::string> order;
    controller.onInputEvent = [&](const InputEvent& event) {
        EXPECT_TRUE(std::holds_alternative<InputEvent::PointerDown>(event.value));
        order.push_back("callback");
    };
    controller.handleInput(click);
    EXPECT_EQ(order, std::vector<std::string>{"callback"});
    const auto scene = make<RecordingPlainScene>("plain");
    // The controller is never initialized in this test, so the scene is only pending. Input
    // reaches it all the same, and its one journal entry comes from the click.
    controller.setScene(scene);
    order.clear();
    controller.handleInput(click);
    order.insert(order.begin(), journal->begin(), journal->end());
    EXPECT_EQ(order, (std::vector<std::string>{"plain.handleInput", "callback"}));
}

// The clock paces frames without forcing them: a tick records a frame only when something drawn
// changed since the last one, and then at once. Each case changes one thing (or sets a value to what
// it is) and counts the frames the next tick records, then checks that the view is at rest again.
TEST_F(CADViewerControllerTest, AViewAtRestRecordsNothingAndEachChangeOneFrameAtTheNextTick) {
    controller.initialize(renderer.scene, 64, 48);
    const auto sketch = make<RecordingSketchScene>("sketch");
    controller.setScene(sketch);
    VulkanScene& scene = *renderer.scene;
    const Color red(1, 0, 0, 1), blue(0, 0, 1, 1);
    // The entities are created before the render thread starts and before the first tick, so they
    // all belong to the first picture and cost no frames of their own.
    const EntityId line = scene.createLineEntity({VulkanLineSegment({0, 0}, {1, 1}, 0, 2, red)});
    const EntityId label = scene.createTextEntity("A", 12, red, TextAnchor::center);
    const EntityId mesh = scene.createMeshEntity(std::nullopt, false, false, std::nullopt, Material::brushedAluminum);
    scene.startRenderThread();
    // Frames one tick records, each waited for until it is shown.
    const auto framesOfATick = [&] {
        // Counts by difference, so frames recorded before the tick, such as the one a case below
        // drops on purpose, are left out.
        const int64_t before = scene.currentFrame();
        controller.update();
        const int64_t recorded = scene.currentFrame() - before;
        // Waits only if something was recorded, since otherwise no new frame would come. A null
        // result after 20 seconds counts as a failure.
        if (recorded > 0) EXPECT_NE(renderer.helper->waitForFrame(scene.currentFrame(), std::chrono::seconds(20)), nullptr);
        return recorded;
    };
    // An assertion, because every count below is measured from a picture that has been shown and
    // is at rest.
    ASSERT_EQ(framesOfATick(), 1);  // the first picture
    for (int tick = 0; tick < 5; ++tick) ASSERT_EQ(framesOfATick(), 0) << "tick " << tick << " of a view at rest";

    struct Case {
        const char* name;
        std::function<void()> change;
        int64_t frames;
    };
    // The cases run in order on the same entities and build on each other. Moving the label to (1,
    // 2, 0) costs one frame, and placing it there again costs none only because the case before
    // did it. The line is already hidden when it is removed, and that still costs one.
    const Case cases[] = {
        {"the camera moves", [&] { sketch->view = transformMatrix({1, 0, 0}, {1, 1, 1}, Quatf::identity()); }, 1},
        {"the camera is set where it is", [&] { scene.camera.view = sketch->view; }, 0},
        {"a line gets other segments", [&] { scene.updateLineEntity(line, {VulkanLineSegment({0, 0}, {2, 1}, 0, 2, red)}); }, 1},
        {"a line gets the segments it has", [&] { scene.updateLineEntity(line, {VulkanLineSegment({0, 0}, {2, 1}, 0, 2, red)}); }, 0},
        {"a line is hidden", [&] { scene.setEntityVisible(line, false); }, 1},
        {"a hidden line is hidden", [&] { scene.setEntityVisible(line, false); }, 0},
        {"a label moves", [&] { scene.setTextPosition(label, {1, 2, 0}); }, 1},
        {"a label is placed where it is", [&] { scene.setTextPosition(label, {1, 2, 0}); }, 0},
        {"a label is given its own text and colour", [&] { scene.updateTextEntity(label, "A", 12, red, TextAnchor::center); }, 0},
        {"a label is recoloured", [&] { scene.updateTextEntity(label, std::nullopt, std::nullopt, blue, std::nullopt); }, 1},
        {"a mesh is tinted", [&] { scene.setMeshTintColor(mesh, blue); }, 1},
        {"a mesh is tinted as it is", [&] { scene.setMeshTintColor(mesh, blue); }, 0},
        {"a mesh gets its material", [&] { scene.updateMeshMaterial(mesh, Material::brushedAluminum); }, 0},
        {"the clear colour changes", [&] { scene.setClearColor({0, 0, 0, 1}); }, 1},
        {"the clear colour is set to what it is", [&] { scene.setClearColor({0, 0, 0, 1}); }, 0},
        {"an entity is created", [&] { scene.createCircleEntity({}); }, 1},
        {"a line is removed", [&] { scene.removeLineEntity(line); }, 1},
        {"a removed line is removed", [&] { scene.removeLineEntity(line); }, 0},
        {"the view is resized", [&] { scene.resize(80, 40); }, 1},
        {"a frame is asked for", [&] { scene.requestFrame(); }, 1},
        // A frame recorded while no thread ran, and dropped when the thread stopped, was never shown.
        {"a recorded frame is dropped",
         [&] {
             // With the thread stopped, update records the hidden label but nobody takes that
             // frame, and the second stop drops it. The restarted view must therefore record again
             // at the next tick, although nothing has changed since.
             scene.stopRenderThread();
             scene.setEntityVisible(label, false);
             controller.update();
             scene.stopRenderThread();
             scene.startRenderThread();
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(framesOfATick(), c.frames);
        // One frame uses up the change. This second tick also makes sure that the next case starts
        // from rest.
        EXPECT_EQ(framesOfATick(), 0);
    }
}

TEST_F(CADViewerControllerTest, CleanupForgetsEverythingAndLaterScenesWaitAgain) {
    controller.initialize(renderer.scene, 64, 48);
    controller.setScene(make<RecordingDocumentScene>("document"));
    controller.cleanup();
    EXPECT_EQ(controller.appScene(), nullptr);
    EXPECT_EQ(controller.vulkanScene(), nullptr);
    controller.update();
    // Read through the fixture's own pointer, as the controller has let go of the scene. Zero
    // shows that update recorded nothing after cleanup, just as before initialize.
    EXPECT_EQ(renderer.scene->currentFrame(), 0);
    const auto later = make<RecordingTorusScene>("torus");
    journal->clear();
    controller.setScene(later);
    EXPECT_TRUE(journal->empty());
    // The scene waits instead of attaching, since the controller has no renderer scene until
    // initialize is called again.
    EXPECT_EQ(controller.pendingScene(), later);
}

}  // namespace
}  // namespace zintrel::test
