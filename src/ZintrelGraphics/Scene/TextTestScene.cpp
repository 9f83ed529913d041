/*
 * Fills a scene with a fixed list of text samples and drives its camera. Attaching stores the
 * scene, sets the camera and creates the text; later viewport changes and input go to the local
 * camera, whose matrices are then copied into the scene. The scene is held weakly and locked for
 * each use, so a camera update after it is gone changes the local camera alone.
 */
#include "ZintrelGraphics/Scene/TextTestScene.hpp"

#include <string>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

namespace {

struct TestText {
    std::string text;
    float fontSize;
    Color color;
    TextAnchor anchor;
    Vec2f position;
};

// Returns 19 entries: the title, five sizes, two dimensions, the multi-line block, the punctuation
// and nine anchor labels.
std::vector<TestText> testTexts() {
    const Color white(1, 1, 1, 1), dimension(0.2F, 0.8F, 1.0F, 1), block(1.0F, 0.8F, 0.2F, 1),
        punctuation(0.8F, 0.8F, 0.8F, 1), anchorColor(0.5F, 1.0F, 0.5F, 1);
    std::vector<TestText> texts{{"MSDF Text Rendering Test", 0.5F, white, TextAnchor::topCenter, {0, 4}}};
    const std::pair<float, const char*> sizes[] = {{0.1F, "0.1 EM"}, {0.2F, "0.2 EM"}, {0.3F, "0.3 EM"}, {0.4F, "0.4 EM"},
                                                   {0.5F, "0.5 EM"}};
    // The five rows sit 0.4 apart, at y = 2.0, 1.6, 1.2, 0.8 and 0.4, whatever their font size.
    float y = 2.0F;
    for (const auto& [size, label] : sizes) {
        texts.push_back({std::string("Zintrel CAD - ") + label, size, white, TextAnchor::centerLeft, {-4, y}});
        y -= 0.4F;
    }
    texts.push_back({"10.00 mm", 0.15F, dimension, TextAnchor::center, {3, 1}});
    // The escape takes exactly four hex digits, so the digits 25.40 after it stay ordinary text.
    texts.push_back({"\u220525.40", 0.15F, dimension, TextAnchor::center, {3, 0.5F}});
    texts.push_back({"Line 1\nLine 2\nLine 3", 0.2F, block, TextAnchor::topLeft, {-4, -1}});
    texts.push_back({"!@#$%^&*()[]{}|", 0.2F, punctuation, TextAnchor::bottomCenter, {0, -3}});
    struct AnchorLabel {
        TextAnchor anchor;
        const char* label;
        Vec2f offset;
    };
    const AnchorLabel anchors[] = {
        {TextAnchor::topLeft, "TL", {-1.5F, -1.5F}},      {TextAnchor::topCenter, "TC", {0, -1.5F}},
        {TextAnchor::topRight, "TR", {1.5F, -1.5F}},      {TextAnchor::centerLeft, "CL", {-1.5F, -2.5F}},
        {TextAnchor::center, "C", {0, -2.5F}},            {TextAnchor::centerRight, "CR", {1.5F, -2.5F}},
        {TextAnchor::bottomLeft, "BL", {-1.5F, -3.5F}},   {TextAnchor::bottomCenter, "BC", {0, -3.5F}},
        {TextAnchor::bottomRight, "BR", {1.5F, -3.5F}}};
    for (const AnchorLabel& a : anchors) {
        // The offsets count from (3, 1): TL lands at (1.5, -0.5) and BR at (4.5, -2.5).
        texts.push_back({a.label, 0.15F, anchorColor, a.anchor, Vec2f{3, 1} + a.offset});
    }
    return texts;
}

}  // namespace

void TextTestScene::attachToScene(const std::shared_ptr<VulkanScene>& scene) {
    // Must come first: both the camera push and the text creation below lock this pointer and do
    // nothing useful without it.
    scene_ = scene;
    camera_.viewWidth = 1280;
    camera_.viewHeight = 720;
    camera_.aspectRatio = 1280.0F / 720.0F;
    camera_.orthographicSize = 10;
    updateCamera();
    createTestText();
    PlatformLog::console("[TextTestScene] Attached and created test text entities");
}

// The size and the ratio change together before the push, so the projection is not built from a
// mix of old and new values. For 1920 x 1080 the ratio is about 1.78.
void TextTestScene::setViewportSize(float width, float height) {
    camera_.viewWidth = width;
    camera_.viewHeight = height;
    camera_.aspectRatio = width / height;
    updateCamera();
}

void TextTestScene::handleInput(const InputEvent& event) {
    // The camera reports whether the event changed it; other events cause no push.
    if (camera_.handleInput(event)) updateCamera();
}

void TextTestScene::updateCamera() {
    if (const std::shared_ptr<VulkanScene> scene = scene_.lock()) {
        // The assignment is enough to get a new frame, because the scene compares its camera with
        // the one it last drew. The position stays at the origin whatever the pan.
        scene->camera = CameraUniforms(camera_.getViewMatrix(), camera_.getProjectionMatrix(), {0, 0, 0});
    }
}

void TextTestScene::createTestText() {
    const std::shared_ptr<VulkanScene> scene = scene_.lock();
    if (!scene) {
        PlatformLog::console("[TextTestScene] ERROR: No vulkanScene available");
        return;
    }
    PlatformLog::console("[TextTestScene] Creating test text entities...");
    // The old entities go before the list is cleared, since the list is the record of which ones
    // belong here. Repeated creation therefore does not pile up text in the scene.
    for (const EntityId& id : textEntityIds_) scene->removeTextEntity(id);
    textEntityIds_.clear();
    for (const TestText& t : testTexts()) {
        const EntityId id = scene->createTextEntity(t.text, t.fontSize, t.color, t.anchor);
        scene->setTextPosition(id, {t.position.x, t.position.y, 0});
        textEntityIds_.push_back(id);
    }
    PlatformLog::console("[TextTestScene] Created " + decimalText(static_cast<long long>(textEntityIds_.size())) +
                         " text entities");
}

}  // namespace zintrel
