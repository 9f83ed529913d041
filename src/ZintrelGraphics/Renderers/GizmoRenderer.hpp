// Gizmo entities: small solid meshes in one flat colour each (the axis gizmo's arrows), drawn after
// the meshes in a screen corner by their shader. One vertex and one index buffer per entity, made at
// its first visible draw and kept; no material, no model matrix, no re-upload. A mesh with an index
// beyond its vertices is refused once, as the mesh renderer does.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ZintrelGraphics/Model/EntityTable.hpp"
#include "ZintrelGraphics/Renderers/FrameRecorder.hpp"
#include "ZintrelGraphics/Renderers/RendererContext.hpp"
#include "ZintrelGraphics/Renderers/RendererSupport.hpp"

namespace zintrel {

class GizmoRenderer {
public:
    // Shaders, layout, per-slot descriptor sets and the pipeline. Throws VulkanError.
    explicit GizmoRenderer(const RendererContext& context);

    // Records nothing for an empty table. Never throws.
    void render(FrameRecorder& recorder, int64_t frameIndex, const EntityTable<GizmoEntityData>& entities,
                const VulkanBuffer& cameraBuffer);
    // The entity left the scene: its buffers are retired.
    void entityRemoved(const EntityId& id);
    std::size_t bufferCount() const noexcept { return 2 * buffers_.size(); }

private:
    struct Buffers {
        std::shared_ptr<VulkanBuffer> vertices;
        std::shared_ptr<VulkanBuffer> indices;
        uint32_t indexCount = 0;
    };

    RendererContext context_;
    std::shared_ptr<VulkanDescriptorSetLayout> layout_;
    std::unique_ptr<PerSlotDescriptors> descriptors_;
    std::shared_ptr<VulkanPipeline> pipeline_;
    std::unordered_map<EntityId, Buffers> buffers_;
    std::unordered_set<EntityId> refused_;
};

}  // namespace zintrel
