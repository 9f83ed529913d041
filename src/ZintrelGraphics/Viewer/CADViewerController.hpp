// The main-thread glue between the viewer widget, the renderer scene and the active application
// scene. The widget makes one controller per viewer, hands it the renderer scene once Vulkan is up,
// forwards size changes and translated input, and calls update() once per frame-clock tick; the
// controller decides which scene is shown, keeps its viewport and camera in step with the view,
// runs its per-frame work, has the renderer scene record a frame when something drawn changed, and
// wakes the render thread. The clock paces frames without forcing them: a view at rest draws none.
//
// Scenes are told apart by kind, tested in this order: the sketch scene, the document scene, the
// text test scene, the torus test scene (see ViewerScenes.hpp). Any other Scene receives input but
// gets no viewport, camera or per-frame handling. A scene switch empties the renderer scene's
// entity tables before the new scene attaches; the outgoing scene is not told, and the identifiers
// it kept go stale. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "ZintrelGraphics/Model/SceneEntities.hpp"

namespace zintrel {

class VulkanScene;

class CADViewerController {
public:
    CADViewerController() = default;
    CADViewerController(const CADViewerController&) = delete;
    CADViewerController& operator=(const CADViewerController&) = delete;

    // Called once the renderer scene is stored, before the pending scene attaches.
    std::function<void(const std::shared_ptr<VulkanScene>&)> onSceneReady;
    // At the end of every resize, with the size widened to double.
    std::function<void(double width, double height)> onResize;
    // After the active scene has handled each event (whether or not it used it).
    std::function<void(const InputEvent&)> onInputEvent;

    // Stores the renderer scene and the size, calls onSceneReady and attaches the pending scene.
    // An attach failure prints "[CADViewerController] Failed to attach pending scene: ..." and
    // leaves the failed scene active; nothing is thrown.
    void initialize(std::shared_ptr<VulkanScene> vulkanScene, float width, float height);
    // Before initialize (or after cleanup) the scene becomes pending and active at once (it gets
    // input). Otherwise the renderer scene is emptied, the scene becomes active and is attached by
    // kind. An attach failure propagates with the renderer scene already emptied and the new scene
    // active.
    void setScene(std::shared_ptr<Scene> scene);
    // Records the size; sketch, document and text scenes get it; then onResize.
    void resize(float width, float height);
    // The active scene first, then onInputEvent (also without a scene).
    void handleInput(const InputEvent& event);
    // Forgets the active scene, the pending scene and the renderer scene, in that order.
    void cleanup();
    // Per tick: the active scene's frame work and camera, one recorded frame when anything drawn
    // changed (and a slot is free), and always a signal to the render thread. Nothing before
    // initialize or after cleanup.
    void update();

    const std::shared_ptr<VulkanScene>& vulkanScene() const noexcept { return vulkanScene_; }
    const std::shared_ptr<Scene>& appScene() const noexcept { return appScene_; }
    const std::shared_ptr<Scene>& pendingScene() const noexcept { return pendingScene_; }
    float lastWidth() const noexcept { return lastWidth_; }
    float lastHeight() const noexcept { return lastHeight_; }

private:
    std::shared_ptr<VulkanScene> vulkanScene_;
    std::shared_ptr<Scene> appScene_;
    std::shared_ptr<Scene> pendingScene_;
    float lastWidth_ = 800.0F;
    float lastHeight_ = 600.0F;
};

}  // namespace zintrel
