/*
 * Builds a fixed set of coloured line segments, two crossing axes and a closed ring, and hands
 * them to a renderer scene as a single entity.
 */
#include "ZintrelGraphics/DocumentScene/TorusTestScene.hpp"

#include <cmath>

#include "ZintrelGraphics/Scene/VulkanScene.hpp"

namespace zintrel {

std::vector<VulkanLineSegment> TorusTestScene::testSegments() {
    std::vector<VulkanLineSegment> segments{
        VulkanLineSegment({-5, 0}, {5, 0}, 0, 3, Color(1, 0, 0, 1)),
        VulkanLineSegment({0, -5}, {0, 5}, 0, 3, Color(0, 1, 0, 1)),
    };
    const Color ring(0, 0.5F, 1, 1);
    // Point i of the ring: i = 8 is a quarter turn, (0, 3) up to rounding. The last piece ends at
    // i = 32, a full turn, which closes the ring.
    const auto at = [](int i) {
        const float angle = 2.0F * renderPi * static_cast<float>(i) / static_cast<float>(ringSegments);
        return Vec2f{ringRadius * std::cos(angle), ringRadius * std::sin(angle)};
    };
    for (int i = 0; i < ringSegments; ++i) segments.emplace_back(at(i), at(i + 1), 0.1F, 2, ring);
    return segments;
}

void TorusTestScene::attachToScene(const std::shared_ptr<VulkanScene>& scene) {
    scene_ = scene;
    scene->setClearColor({0.2F, 0.3F, 0.4F, 1.0F});
    lineEntityId_ = scene->createLineEntity(testSegments());
}

}  // namespace zintrel
