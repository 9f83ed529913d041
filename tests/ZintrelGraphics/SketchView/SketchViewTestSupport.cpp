/*
 * Builds a sketch view on a recording data source and drives it as a user would, so that tests can
 * speak in sketch units and read back what was drawn. The fixture puts the sketch into a part,
 * makes the view and attaches it to one renderer shared between tests, which is cleared at each
 * attach. Pointer helpers turn sketch points into view positions through the current camera and
 * send them as input events. The shape getters bring the view up to date first and then read its
 * entities from the renderer.
 */
#include "SketchViewTestSupport.hpp"

#include <chrono>
#include <cmath>
#include <thread>

#include "SharedUIModel/PartEvaluation/PartEvaluationService.hpp"
#include "ZintrelGraphics/Vulkan/VulkanTestSupport.hpp"

// The Vulkan fixtures (lavapipe pinned, one shared device) and the frame loop and pixel helpers are
// those of the renderer scene's tests.
#include "ZintrelGraphics/Scene/SceneTestSupport.cpp"

namespace zintrel::sketchviewtest {

namespace {

// The one place that owns the shared renderer. As a static inside a function it exists from its
// first use, whatever the order in which globals are set up.
std::shared_ptr<VulkanScene>& rendererSlot() {
    static std::shared_ptr<VulkanScene> renderer;
    return renderer;
}

// Registered after the device's environment, so it tears down first: the renderer goes before the
// device it was made on.
class RendererEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        const LogCapture quiet;
        // The slot is empty when no test asked for the renderer. Otherwise cleanup runs while the
        // object and its device still exist, and then the reference is dropped.
        if (rendererSlot()) rendererSlot()->cleanup();
        rendererSlot().reset();
    }
};

// The variable exists for its initialiser, which registers the environment before main runs; the
// test framework owns the object from then on. Globals in one source file are initialised from top
// to bottom, so this has to stay below the includes to be registered last.
[[maybe_unused]] const auto* const rendererEnvironment = ::testing::AddGlobalTestEnvironment(new RendererEnvironment);

template <class Record>
std::vector<Record> ofZ(const std::vector<Record>& records, float z) {
    std::vector<Record> out;
    for (const Record& record : records) {
        // An exact comparison, so a test must pass the same float literal the drawing uses, such
        // as 0.2F. The records keep their order, which lets tests index into the result.
        if (record.z == z) out.push_back(record);
    }
    return out;
}

}  // namespace

DOdi::PartV1_0 partOf(std::vector<DOdi::Feature> features, DOdi::Unit unit) {
    return DOdi::PartV1_0(UUID::random(), "Part", std::move(features), DOdi::DocCache{}, DOdi::UnitSystem{unit},
                          DOdi::PartProperties{});
}

// Makes the renderer at the first call and hands out the same one afterwards. Whatever an earlier
// view drew is still in it until an attach clears it.
std::shared_ptr<VulkanScene> sharedRenderer() {
    std::shared_ptr<VulkanScene>& renderer = rendererSlot();
    if (!renderer) {
        const LogCapture quiet;
        const auto helper = std::make_shared<HeadlessRenderHelper>(test::sharedDevice(), 64, 48, MSAAQuality::none);
        renderer = std::make_shared<VulkanScene>(test::sharedDevice(), helper);
    }
    return renderer;
}

ViewUnderTest::ViewUnderTest(const Sketch& sketch, std::vector<DOdi::Feature> features, bool attachNow)
    : ViewUnderTest(sketch, partOf(std::move(features)), attachNow) {}

ViewUnderTest::ViewUnderTest(const Sketch& sketch, DOdi::PartV1_0 part, bool attachNow) {
    std::vector<DOdi::Feature>& features = part.features;
    // The sketch is appended when no feature carries its id, so that the viewed id set below names
    // a feature of the part. A part that already holds the sketch is left as it is, without a
    // duplicate.
    const bool holdsSketch = std::any_of(features.begin(), features.end(),
                                         [&](const DOdi::Feature& f) { return f.id() == sketch.id(); });
    if (!holdsSketch) features.emplace_back(sketch);
    source = std::make_shared<test::RecordingDataSource>(std::move(part));
    source->evaluator = std::make_shared<PartEvaluationService>();
    source->viewedSketchId = sketch.id();
    view = std::make_shared<VulkanSketchScene>(source);
    // The source keeps this callback, so a strong pointer in it would keep the view alive for as
    // long as the source lives.
    source->onDocumentChanged = [weakView = std::weak_ptr<VulkanSketchScene>(view)] {
        if (const auto v = weakView.lock()) v->refreshFromDocument();
    };
    renderer = sharedRenderer();
    if (attachNow) attach();
}

// Clears first, because the shared renderer may still hold the entities of an earlier view or
// attach. The size is set before attaching, so the new editor starts with it. Tests call this
// again to get a fresh editor on the same view.
void ViewUnderTest::attach(float width, float height) {
    renderer->clearAllEntities();
    view->setViewportSize(width, height);
    view->attachToScene(renderer);
}

// Converts by the camera as it is now, so a point stays correct after a pan or zoom. With a view
// of 1000 by 500 and a height of 100 units there are 5 points per unit, and x = 5 lands at 525.
float ViewUnderTest::viewX(double x) const {
    const PanZoomCamera& camera = view->panZoomCamera();
    const double pointsPerUnit = camera.viewHeight / camera.orthographicSize;
    return static_cast<float>((x - camera.position.x) * pointsPerUnit + camera.viewWidth / 2);
}

// View positions count downwards and sketch positions upwards, hence the subtraction: y = 5 lands
// at 250 - 25 = 225.
float ViewUnderTest::viewY(double y) const {
    const PanZoomCamera& camera = view->panZoomCamera();
    const double pointsPerUnit = camera.viewHeight / camera.orthographicSize;
    return static_cast<float>(camera.viewHeight / 2 - (y - camera.position.y) * pointsPerUnit);
}

void ViewUnderTest::press(Vec2d p, PointerButton button, KeyModifiers modifiers) {
    view->handleInput(InputEvent::PointerDown{viewX(p.x), viewY(p.y), button, modifiers, 1});
}

void ViewUnderTest::release(Vec2d p, PointerButton button) {
    view->handleInput(InputEvent::PointerUp{viewX(p.x), viewY(p.y), button});
}

// A drag carries a distance and not a position, so it is scaled and turned over but never shifted
// by the camera: (5, 0) becomes 25 points to the right.
void ViewUnderTest::drag(Vec2d delta, PointerButton button) {
    const PanZoomCamera& camera = view->panZoomCamera();
    const double pointsPerUnit = camera.viewHeight / camera.orthographicSize;
    view->handleInput(InputEvent::PointerDrag{static_cast<float>(delta.x * pointsPerUnit),
                                              static_cast<float>(-delta.y * pointsPerUnit), button});
}

void ViewUnderTest::move(Vec2d p) { view->handleInput(InputEvent::PointerMove{viewX(p.x), viewY(p.y)}); }

// Sends no move beforehand. Where a test depends on a hovered region, it must call move first.
void ViewUnderTest::click(Vec2d p, KeyModifiers modifiers) {
    press(p, PointerButton::left, modifiers);
    release(p);
}

std::vector<VulkanLineSegment> ViewUnderTest::lines() {
    // Entities are rebuilt by update, so without it the list could be from before the last input.
    // The call also clears the view's rebuild flag. The view must have been attached, since the
    // entity id is read unchecked.
    view->update();
    const std::optional<LineEntityData> entity = renderer->lineEntity(*view->lineEntityId());
    return entity ? entity->segments : std::vector<VulkanLineSegment>{};
}

std::vector<VulkanCircle> ViewUnderTest::circles() {
    view->update();
    const std::optional<CircleEntityData> entity = renderer->circleEntity(*view->circleEntityId());
    return entity ? entity->circles : std::vector<VulkanCircle>{};
}

std::vector<VulkanPolygon> ViewUnderTest::polygons() {
    view->update();
    const std::optional<PolygonEntityData> entity = renderer->polygonEntity(*view->polygonEntityId());
    return entity ? entity->polygons : std::vector<VulkanPolygon>{};
}

std::vector<VulkanLineSegment> atZ(const std::vector<VulkanLineSegment>& lines, float z) { return ofZ(lines, z); }
std::vector<VulkanCircle> atZ(const std::vector<VulkanCircle>& circles, float z) { return ofZ(circles, z); }

// The view must already be attached to this renderer's scene. Its entities and the camera have to
// be in place before the frame is drawn, and the caller checks the result for null.
std::shared_ptr<const ReadbackFrame> drawView(test::SceneUnderTest& renderer, VulkanSketchScene& view) {
    view.update();
    renderer.scene->setCamera(view.getViewMatrix(), view.getProjectionMatrix(), {0, 0, 0});
    return renderer.drawFrame();
}

}  // namespace zintrel::sketchviewtest
