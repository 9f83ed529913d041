// A diagnostic scene of world text: a title, a row of sizes, dimension labels with a non-ASCII
// sign, a multi-line block, punctuation, and one label per anchor, under its own pan-and-zoom
// camera. The application shows it for "--test-text-scene"; the render tool draws it as "text".
#pragma once

#include <memory>
#include <vector>

#include "ZintrelGraphics/Model/PanZoomCamera.hpp"
#include "ZintrelGraphics/Model/SceneEntities.hpp"

namespace zintrel {

class VulkanScene;

class TextTestScene : public Scene {
public:
    // Sets the camera to 1280 x 720 and 10 units of height, pushes it, and creates the test text
    // (replacing what an earlier attachment created). The scene is held weakly.
    void attachToScene(const std::shared_ptr<VulkanScene>& scene);
    void setViewportSize(float width, float height);
    // The camera's input; a change is pushed to the scene.
    void handleInput(const InputEvent& event) override;

    Mat4f getViewMatrix() const { return camera_.getViewMatrix(); }
    Mat4f getProjectionMatrix() const { return camera_.getProjectionMatrix(); }
    const std::vector<EntityId>& textEntityIds() const noexcept { return textEntityIds_; }
    const PanZoomCamera& camera() const noexcept { return camera_; }

private:
    void updateCamera();
    void createTestText();

    std::weak_ptr<VulkanScene> scene_;
    std::vector<EntityId> textEntityIds_;
    PanZoomCamera camera_;
};

}  // namespace zintrel
