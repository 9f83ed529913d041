#include "ZintrelGraphics/Viewer/CADViewerController.hpp"

#include <exception>
#include <string>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Scene/TextTestScene.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"
#include "ZintrelGraphics/Viewer/ViewerScenes.hpp"

namespace zintrel {

void CADViewerController::initialize(std::shared_ptr<VulkanScene> vulkanScene, float width, float height) {
    vulkanScene_ = std::move(vulkanScene);
    lastWidth_ = width;
    lastHeight_ = height;
    if (onSceneReady) onSceneReady(vulkanScene_);
    if (pendingScene_) {
        std::shared_ptr<Scene> pending = std::move(pendingScene_);
        pendingScene_.reset();
        try {
            setScene(std::move(pending));
        } catch (const std::exception& error) {
            PlatformLog::console(std::string("[CADViewerController] Failed to attach pending scene: ") + error.what());
        }
    }
}

void CADViewerController::setScene(std::shared_ptr<Scene> scene) {
    if (!vulkanScene_) {
        pendingScene_ = scene;
        appScene_ = std::move(scene);
        return;
    }
    vulkanScene_->clearAllEntities();
    appScene_ = scene;
    if (auto* sketch = dynamic_cast<ViewerSketchScene*>(scene.get())) {
        sketch->setViewportSize(lastWidth_, lastHeight_);
        sketch->attachToScene(vulkanScene_);
    } else if (auto* document = dynamic_cast<ViewerDocumentScene*>(scene.get())) {
        document->setViewportSize(lastWidth_, lastHeight_);
        document->attachToScene(vulkanScene_);
    } else if (auto* text = dynamic_cast<TextTestScene*>(scene.get())) {
        text->setViewportSize(lastWidth_, lastHeight_);
        text->attachToScene(vulkanScene_);
    } else if (auto* torus = dynamic_cast<ViewerTorusScene*>(scene.get())) {
        torus->attachToScene(vulkanScene_);
    }
}

void CADViewerController::resize(float width, float height) {
    lastWidth_ = width;
    lastHeight_ = height;
    Scene* scene = appScene_.get();
    if (auto* sketch = dynamic_cast<ViewerSketchScene*>(scene)) {
        sketch->setViewportSize(width, height);
    } else if (auto* document = dynamic_cast<ViewerDocumentScene*>(scene)) {
        document->setViewportSize(width, height);
    } else if (auto* text = dynamic_cast<TextTestScene*>(scene)) {
        text->setViewportSize(width, height);
    }
    if (onResize) onResize(static_cast<double>(width), static_cast<double>(height));
}

void CADViewerController::handleInput(const InputEvent& event) {
    // Held for the call: a scene may switch the viewer's scene from inside its input handling.
    if (const std::shared_ptr<Scene> scene = appScene_) scene->handleInput(event);
    if (onInputEvent) onInputEvent(event);
}

void CADViewerController::cleanup() {
    appScene_.reset();
    pendingScene_.reset();
    vulkanScene_.reset();
}

void CADViewerController::update() {
    if (!vulkanScene_) return;
    // Held for the frame, so a scene switched away inside its own update stays alive until it returns.
    const std::shared_ptr<VulkanScene> vulkanScene = vulkanScene_;
    const std::shared_ptr<Scene> scene = appScene_;
    if (auto* sketch = dynamic_cast<ViewerSketchScene*>(scene.get())) {
        sketch->update();
        vulkanScene->setCamera(sketch->getViewMatrix(), sketch->getProjectionMatrix(), {0, 0, 0});
    } else if (auto* document = dynamic_cast<ViewerDocumentScene*>(scene.get())) {
        document->update();
    } else if (auto* text = dynamic_cast<TextTestScene*>(scene.get())) {
        vulkanScene->setCamera(text->getViewMatrix(), text->getProjectionMatrix(), {0, 0, 0});
    }
    // Only a change is drawn: a view at rest records nothing and its presenter shows what it has.
    // After moving frames, the frame at rest comes once the camera has stayed put a moment.
    if (vulkanScene->isFrameDue()) vulkanScene->update();
    vulkanScene->signalFrame();
}

}  // namespace zintrel
