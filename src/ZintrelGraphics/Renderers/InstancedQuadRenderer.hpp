// The line and circle renderers: one design in two copies. Every visible primitive becomes one
// instance record in the frame slot's storage buffer, and all of them are drawn with one instanced
// draw of the six-corner unit quad; the shaders size the quads in pixels through the viewport
// block. Nothing is cached between frames: each recorded frame gathers the instances again.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "ZintrelGraphics/Model/EntityTable.hpp"
#include "ZintrelGraphics/Renderers/FrameRecorder.hpp"
#include "ZintrelGraphics/Renderers/RendererContext.hpp"
#include "ZintrelGraphics/Renderers/RendererSupport.hpp"

namespace zintrel {

struct LineRendererKind {
    using Entity = LineEntityData;
    using Instance = LineInstanceGPU;
    static constexpr std::string_view label = "line";
    static constexpr std::string_view vertexShader = "dynamic_line_vert";
    static constexpr std::string_view fragmentShader = "dynamic_line_frag";
    static constexpr std::string_view failureLine = "[LineRenderer] Failed to update instance buffer: ";
};

struct CircleRendererKind {
    using Entity = CircleEntityData;
    using Instance = CircleInstanceGPU;
    static constexpr std::string_view label = "circle";
    static constexpr std::string_view vertexShader = "dynamic_circle_vert";
    static constexpr std::string_view fragmentShader = "dynamic_circle_frag";
    static constexpr std::string_view failureLine = "[CircleRenderer] Failed to update instance buffer: ";
};

template <class Kind>
class InstancedQuadRenderer {
public:
    using Entity = typename Kind::Entity;
    using Instance = typename Kind::Instance;
    static constexpr int64_t minimumCapacity = 64;

    // The unit quad, shaders, layout, per-slot descriptor sets and the pipeline. Throws VulkanError
    // (a missing shader: "Resource not found: ...").
    explicit InstancedQuadRenderer(const RendererContext& context);

    // Records one instanced draw of every visible entity's primitives, or nothing when there are
    // none. Never throws: a buffer failure prints one line and skips this frame's draw.
    void render(FrameRecorder& recorder, int64_t frameIndex, const EntityTable<Entity>& entities,
                const VulkanBuffer& cameraBuffer, const VulkanBuffer& viewportBuffer);

    // The slot's instance buffer capacity in instances (0 before its first draw).
    int64_t instanceBufferCapacity(int64_t slot) const { return instanceBuffers_.at(static_cast<std::size_t>(slot)).capacity; }
    // Bytes of the slot's instance buffer (0 before its first draw).
    uint64_t instanceBufferSize(int64_t slot) const;

private:
    RendererContext context_;
    std::shared_ptr<VulkanBuffer> quadVertexBuffer_;
    std::shared_ptr<VulkanDescriptorSetLayout> layout_;
    std::unique_ptr<PerSlotDescriptors> descriptors_;
    std::shared_ptr<VulkanPipeline> pipeline_;
    std::vector<GrowingBuffer> instanceBuffers_;
};

using LineRenderer = InstancedQuadRenderer<LineRendererKind>;
using CircleRenderer = InstancedQuadRenderer<CircleRendererKind>;

extern template class InstancedQuadRenderer<LineRendererKind>;
extern template class InstancedQuadRenderer<CircleRendererKind>;

}  // namespace zintrel
