// The lists one rebuild of the sketch view fills, shared by the files that build them.
#pragma once

#include <vector>

#include "ZintrelGraphics/Model/GPULayouts.hpp"
#include "ZintrelGraphics/SketchView/VulkanSketchScene.hpp"

namespace zintrel {

struct VulkanSketchScene::Drawing {
    std::vector<VulkanLineSegment> lines;
    std::vector<VulkanCircle> circles;
    std::vector<VulkanPolygon> polygons;
};

// A sketch point as the renderer takes it.
inline Vec2f toSingle(Vec2d p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }

}  // namespace zintrel
