// A diagnostic scene: the X and Y axes and a ring of radius 3 in the XY plane, drawn as one line
// entity, under whatever camera the renderer scene holds. It ignores all input. The render tool
// draws it as "torus".
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "ZintrelGraphics/Viewer/ViewerScenes.hpp"

namespace zintrel {

class TorusTestScene final : public ViewerTorusScene {
public:
    static constexpr int ringSegments = 32;
    static constexpr float ringRadius = 3;

    // The 34 segments: the X axis (red), the Y axis (green), then the ring's 32 pieces, each from
    // angle 2 pi i / 32 to the next, in (0, 0.5, 1).
    static std::vector<VulkanLineSegment> testSegments();

    // Sets the clear colour to (0.2, 0.3, 0.4) and creates the line entity; a second attachment
    // makes another and keeps only its identifier. The scene is held weakly.
    void attachToScene(const std::shared_ptr<VulkanScene>& scene) override;
    void handleInput(const InputEvent&) override {}

    const std::optional<EntityId>& lineEntityId() const noexcept { return lineEntityId_; }

private:
    std::weak_ptr<VulkanScene> scene_;
    std::optional<EntityId> lineEntityId_;
};

}  // namespace zintrel
