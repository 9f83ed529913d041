// Recording stand-ins of the three scene kinds the viewer controller knows, and a renderer scene on
// lavapipe for the controller to drive. Each stand-in notes its calls in a shared journal, so a
// test can check what ran and in which order.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZintrelGraphics/Frame/HeadlessRenderHelper.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"
#include "ZintrelGraphics/Viewer/ViewerScenes.hpp"

namespace zintrel::test {

using Journal = std::vector<std::string>;

// "name.call" for every call, and the events received.
struct RecordingBase {
    explicit RecordingBase(std::string name_, std::shared_ptr<Journal> journal_)
        : name(std::move(name_)), journal(std::move(journal_)) {}
    void note(const std::string& call) const { journal->push_back(name + "." + call); }
    void receive(const InputEvent& event) {
        note("handleInput");
        events.push_back(event);
    }
    void attach(const std::shared_ptr<VulkanScene>& scene);
    void viewport(float width, float height) const;

    std::string name;
    std::shared_ptr<Journal> journal;
    std::vector<InputEvent> events;
    std::weak_ptr<VulkanScene> attachedTo;
    bool failAttach = false;
};

class RecordingPlainScene final : public Scene, public RecordingBase {
public:
    using RecordingBase::RecordingBase;
    void handleInput(const InputEvent& event) override { receive(event); }
};

class RecordingDocumentScene final : public ViewerDocumentScene, public RecordingBase {
public:
    using RecordingBase::RecordingBase;
    void handleInput(const InputEvent& event) override { receive(event); }
    void setViewportSize(float width, float height) override { viewport(width, height); }
    void attachToScene(const std::shared_ptr<VulkanScene>& scene) override { attach(scene); }
    void update() override { note("update"); }
};

class RecordingTorusScene final : public ViewerTorusScene, public RecordingBase {
public:
    using RecordingBase::RecordingBase;
    void handleInput(const InputEvent& event) override { receive(event); }
    void attachToScene(const std::shared_ptr<VulkanScene>& scene) override { attach(scene); }
};

class RecordingSketchScene final : public ViewerSketchScene, public RecordingBase {
public:
    using RecordingBase::RecordingBase;
    void handleInput(const InputEvent& event) override { receive(event); }
    void setViewportSize(float width, float height) override { viewport(width, height); }
    void attachToScene(const std::shared_ptr<VulkanScene>& scene) override { attach(scene); }
    void update() override { note("update"); }
    Mat4f getViewMatrix() const override { return view; }
    Mat4f getProjectionMatrix() const override { return projection; }

    bool hasEditor() const override { return editor; }
    std::vector<ConstraintKindItem> applicableConstraintKinds() const override { return kinds; }
    std::vector<bool> selectedSegmentConstructionFlags() const override { return constructionFlags; }
    void applyConstraintFromMenu(const std::string& rawValue, std::optional<Vec2f> screenPosition) override;
    void removeConstraint(int64_t index) override { note("removeConstraint(" + std::to_string(index) + ")"); }
    void removeFilletOrChamfer(int64_t index) override {
        note("removeFilletOrChamfer(" + std::to_string(index) + ")");
    }
    void toggleConstruction() override { note("toggleConstruction"); }

    Mat4f view = Mat4f::identity();
    Mat4f projection = Mat4f::identity();
    bool editor = true;
    std::vector<ConstraintKindItem> kinds;
    std::vector<bool> constructionFlags;
};

// "W x H" with the floats as the controller passed them.
std::string sizeText(float width, float height);
// The event as text, its case and payload in order: "pointerDown(10, 590, left, 0, 1)" (the
// modifiers as their raw byte), "scroll(0.55, 20, 30)", "keyDown(escape, 0)".
std::string describe(const InputEvent& event);

// A renderer scene over the program's shared lavapipe device, drawing into CPU images.
struct RendererUnderTest {
    std::shared_ptr<HeadlessRenderHelper> helper;
    std::shared_ptr<VulkanScene> scene;

    explicit RendererUnderTest(uint32_t width = 64, uint32_t height = 48);
};

}  // namespace zintrel::test
