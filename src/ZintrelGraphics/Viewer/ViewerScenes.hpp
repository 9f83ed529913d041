// The application scenes as the viewer controller reaches them. The Scene interface carries only
// input; everything else the controller does to a scene depends on its kind, and these are the
// kinds it knows besides the text test scene: the document scene (the part or assembly in 3D), the
// sketch scene (one sketch under edit) and the torus test scene. Each lists only what the
// controller and the viewer's context menu call, so the scenes that implement them (and the editor
// hub that drives those scenes) stay free to grow. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelGraphics/Model/RenderMath.hpp"
#include "ZintrelGraphics/Model/SceneEntities.hpp"

namespace zintrel {

class VulkanScene;

class ViewerDocumentScene : public Scene {
public:
    // Keeps the size, sets the camera's aspect ratio and, once attached, writes the renderer
    // scene's camera. Never fails.
    virtual void setViewportSize(float width, float height) = 0;
    // Binds to the renderer scene (weakly) and creates the scene's entities there; throws what
    // entity creation throws.
    virtual void attachToScene(const std::shared_ptr<VulkanScene>& scene) = 0;
    // Once per frame: applies finished background work and, once attached, writes the camera.
    // Never blocks, never fails.
    virtual void update() = 0;
};

class ViewerSketchScene : public Scene {
public:
    // One constraint kind the editor's selection allows: its menu title and its stable raw value.
    struct ConstraintKindItem {
        std::string label;
        std::string rawValue;
    };

    virtual void setViewportSize(float width, float height) = 0;
    virtual void attachToScene(const std::shared_ptr<VulkanScene>& scene) = 0;
    // Once per frame; writes no camera (the controller does, from the two matrices).
    virtual void update() = 0;
    virtual Mat4f getViewMatrix() const = 0;
    virtual Mat4f getProjectionMatrix() const = 0;

    // What the context menu reads. Without an editor (no sketch under edit) the menu shows nothing.
    virtual bool hasEditor() const = 0;
    // In the kinds' declaration order.
    virtual std::vector<ConstraintKindItem> applicableConstraintKinds() const = 0;
    // One flag per selected segment: whether it is construction geometry.
    virtual std::vector<bool> selectedSegmentConstructionFlags() const = 0;

    // What the menu's items do. A raw value that names no kind does nothing; the position (view
    // points, top-left origin) is where a dimensional kind places its value input. An index
    // outside the lists does nothing.
    virtual void applyConstraintFromMenu(const std::string& rawValue, std::optional<Vec2f> screenPosition) = 0;
    virtual void removeConstraint(int64_t index) = 0;
    virtual void removeFilletOrChamfer(int64_t index) = 0;
    virtual void toggleConstruction() = 0;
};

// A diagnostic scene that is only attached: no viewport, camera or per-frame work.
class ViewerTorusScene : public Scene {
public:
    virtual void attachToScene(const std::shared_ptr<VulkanScene>& scene) = 0;
};

}  // namespace zintrel
