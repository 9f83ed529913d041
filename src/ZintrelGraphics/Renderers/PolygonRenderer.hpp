// Filled polygons with holes (sketch regions and the like). Unlike lines and circles the polygons
// are triangulated only when the scene marks the renderer stale: all visible polygons become one
// flat list of triangle corners, each carrying the index of its polygon's colour-and-z record, kept
// in one of two buffer pairs; every frame between rebuilds redraws the current pair with one draw.
// A rebuild writes the pair the previous frame did not read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelGraphics/Model/EntityTable.hpp"
#include "ZintrelGraphics/Renderers/FrameRecorder.hpp"
#include "ZintrelGraphics/Renderers/RendererContext.hpp"
#include "ZintrelGraphics/Renderers/RendererSupport.hpp"

namespace zintrel {

// One polygon's triangles: points and three indices per triangle into them.
struct PolygonTriangles {
    std::vector<Vec2f> points;
    std::vector<int64_t> indices;
};

// `points` without its last point when it repeats the first (squared distance below 1e-8, in
// single precision) and at least 3 points are given.
std::vector<Vec2f> removeClosingPointIfNeeded(std::vector<Vec2f> points);

// The boundary made counter-clockwise and open, holes clockwise and open (holes of fewer than 3
// distinct points left out), triangulated. None for a boundary of fewer than 3 points (silently)
// and when the triangulator refuses the polygon, which prints "[PolygonRenderer] Triangulation
// failed: <reason>"; a polygon with a coordinate that is not finite is refused the same way.
std::optional<PolygonTriangles> triangulatePolygon(const VulkanPolygon& polygon);

// The same without printing: the triangles, nothing for a short boundary, or the refusal's reason.
std::variant<PolygonTriangles, std::monostate, std::string> triangulatePolygonQuietly(const VulkanPolygon& polygon);

class PolygonRenderer {
public:
    static constexpr int64_t minimumVertexCapacity = 128;
    static constexpr int64_t minimumInstanceCapacity = 32;

    // Shaders, layout, per-slot descriptor sets and the pipeline. Throws VulkanError.
    explicit PolygonRenderer(const RendererContext& context);

    // The scene raises it when the polygon table or a polygon entity's visibility changes.
    bool needsRebuild = true;

    // Rebuilds first when stale, then draws the current pair; never throws.
    void render(FrameRecorder& recorder, int64_t frameIndex, const EntityTable<PolygonEntityData>& entities,
                const VulkanBuffer& cameraBuffer);

    int64_t activeBufferIndex() const noexcept { return activeBufferIndex_; }
    int64_t lastVertexCount() const noexcept { return lastVertexCount_; }
    // Capacity in vertices of a pair's vertex buffer (0 while it has none).
    int64_t vertexBufferCapacity(int64_t pair) const { return pairs_.at(static_cast<std::size_t>(pair)).vertices.capacity; }
    // Triangulations run so far, to tell a redraw from a rebuild.
    int64_t rebuildCount() const noexcept { return rebuildCount_; }

private:
    struct BufferPair {
        GrowingBuffer vertices;
        GrowingBuffer instances;
    };
    // False when a buffer could not be made or written (printed); the renderer stays stale.
    bool rebuild(const EntityTable<PolygonEntityData>& entities);

    RendererContext context_;
    std::shared_ptr<VulkanDescriptorSetLayout> layout_;
    std::unique_ptr<PerSlotDescriptors> descriptors_;
    std::shared_ptr<VulkanPipeline> pipeline_;
    std::array<BufferPair, 2> pairs_;
    int64_t activeBufferIndex_ = 0;
    int64_t lastVertexCount_ = 0;
    int64_t rebuildCount_ = 0;
    std::vector<PolygonVertexGPU> vertexScratch_;
    std::vector<PolygonInstanceGPU> instanceScratch_;
};

}  // namespace zintrel
