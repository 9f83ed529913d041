#include "RenderScenes.hpp"

#include <cmath>

#include "ZintrelGraphics/Model/RenderMath.hpp"

namespace zintrel::render {

namespace {

// Polygons lie behind lines, lines behind circles.
constexpr float polygonZ = 0.1F, lineZ = 0.3F, circleZ = 0.5F;

void buildFlat(VulkanScene& scene, uint32_t width, uint32_t height) {
    setPixelCamera(scene, width, height);
    const auto at = [&](float x, float y) { return pixelToWorld(x, y, height); };
    const float row = flat::lineRow + 0.5F;
    std::vector<VulkanLineSegment> lines{
        {at(flat::lineStartX, row), at(flat::lineEndX, row), lineZ, flat::lineWidth, flat::lineColor}};
    // A fan of thinner slanted lines under the circle (none horizontal or vertical, so the circle's
    // rim stays clear to the left, right, top and bottom).
    for (int i = 0; i < 6; ++i) {
        const float angle = (static_cast<float>(i) + 0.5F) * renderPi / 6.0F;
        const Vec2f centre = at(flat::circleX, flat::circleY);
        const Vec2f reach{60.0F * std::cos(angle), 60.0F * std::sin(angle)};
        lines.emplace_back(centre - reach, centre + reach, lineZ, 1.5F, Color(0.2F, 0.2F, 0.2F, 1.0F));
    }
    scene.createLineEntity(std::move(lines));
    scene.createCircleEntity({VulkanCircle(at(flat::circleX, flat::circleY), circleZ, flat::circleRadius,
                                           flat::circleFill, flat::circleOutline, flat::circleOutlineWidth),
                              VulkanCircle(at(260, 300), circleZ, 8, Color(1, 1, 1, 1), Color(0.8F, 0.1F, 0.1F, 1), 2)});
    scene.createPolygonEntity({ringPolygon(height), clockwiseClosedSquare(height)});
}

}  // namespace

std::vector<std::string> sceneNames() { return {"flat"}; }

bool buildScene(std::string_view name, VulkanScene& scene, uint32_t width, uint32_t height) {
    if (name == "flat") {
        buildFlat(scene, width, height);
        return true;
    }
    return false;
}

void setPixelCamera(VulkanScene& scene, uint32_t width, uint32_t height) {
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    // Bottom and top exchanged: Vulkan's y runs down the screen while world y runs up.
    const Mat4f projection = matrix_ortho_right_hand(0, w, h, 0, 0.1F, 100.0F);
    const Mat4f view = Mat4f::fromRows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -10}, {0, 0, 0, 1});
    scene.setCamera(view, projection, {0, 0, 10});
}

Vec2f pixelToWorld(float x, float y, uint32_t height) { return {x, static_cast<float>(height) - y}; }

VulkanPolygon ringPolygon(uint32_t height) {
    const auto at = [&](float x, float y) { return pixelToWorld(x, y, height); };
    using namespace flat;
    // Counter-clockwise with y up: bottom-left, bottom-right, top-right, top-left.
    std::vector<Vec2f> outer{at(ringLeft, ringBottom), at(ringRight, ringBottom), at(ringRight, ringTop),
                             at(ringLeft, ringTop)};
    std::vector<Vec2f> hole{at(holeLeft, holeBottom), at(holeLeft, holeTop), at(holeRight, holeTop),
                            at(holeRight, holeBottom)};
    return VulkanPolygon(std::move(outer), {std::move(hole)}, polygonZ, ringColor);
}

VulkanPolygon clockwiseClosedSquare(uint32_t height) {
    const auto at = [&](float x, float y) { return pixelToWorld(x, y, height); };
    using namespace flat;
    std::vector<Vec2f> points{at(squareLeft, squareBottom), at(squareLeft, squareTop), at(squareRight, squareTop),
                              at(squareRight, squareBottom), at(squareLeft, squareBottom)};
    return VulkanPolygon(std::move(points), {}, polygonZ, squareColor);
}

}  // namespace zintrel::render
