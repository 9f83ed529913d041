// The pictures the render tool draws, by name, each at known pixel places so tests can check them
// by their pixels. Every scene sets the camera for the given view size and creates its entities.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ZintrelGraphics/Scene/VulkanScene.hpp"

namespace zintrel::render {

// The names `buildScene` knows, in the order the tool lists them.
std::vector<std::string> sceneNames();

// Sets up `scene` for the named picture at width x height pixels; false for an unknown name
// (nothing changed).
bool buildScene(std::string_view name, VulkanScene& scene, uint32_t width, uint32_t height);

// The flat scenes' camera: an orthographic view in which one world unit is one pixel, world x to
// the right and world y up from the bottom edge; so pixel (x, y) from the top-left corner is world
// (x, height - y).
void setPixelCamera(VulkanScene& scene, uint32_t width, uint32_t height);
Vec2f pixelToWorld(float x, float y, uint32_t height);

// Where the flat scene puts things, in pixels from the top-left corner (y down).
namespace flat {
inline constexpr Color lineColor{0.9F, 0.1F, 0.1F, 1.0F};
inline constexpr float lineRow = 100;  // a horizontal line along the centre of this row
inline constexpr float lineWidth = 3;
inline constexpr float lineStartX = 40, lineEndX = 600;

inline constexpr Color circleFill{1.0F, 0.85F, 0.1F, 1.0F};
inline constexpr Color circleOutline{0.1F, 0.1F, 0.3F, 1.0F};
inline constexpr float circleX = 160, circleY = 300, circleRadius = 20, circleOutlineWidth = 3;

inline constexpr Color ringColor{0.1F, 0.6F, 0.2F, 1.0F};
// A square from (360, 180) to (560, 380) with a square hole from (420, 240) to (500, 320).
inline constexpr float ringLeft = 360, ringTop = 180, ringRight = 560, ringBottom = 380;
inline constexpr float holeLeft = 420, holeTop = 240, holeRight = 500, holeBottom = 320;

inline constexpr Color squareColor{0.5F, 0.2F, 0.7F, 1.0F};
// The same kind of square listed clockwise and closed by a repeated first point.
inline constexpr float squareLeft = 60, squareTop = 380, squareRight = 140, squareBottom = 460;
}  // namespace flat

// The flat scene's polygons: the square with a hole (counter-clockwise, holes clockwise) and the
// clockwise closed square.
VulkanPolygon ringPolygon(uint32_t height);
VulkanPolygon clockwiseClosedSquare(uint32_t height);

}  // namespace zintrel::render
