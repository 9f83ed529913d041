/*
 * Draws each visible gizmo entity that has a usable mesh with one indexed draw, tinted through a
 * push constant. A mesh is uploaded the first time its entity is drawn, and its buffers are then
 * reused by entity id until entityRemoved. Ids whose upload failed are remembered and skipped.
 * Because both records are keyed by id alone, entityRemoved must be called when an entity goes, or
 * its buffers stay alive.
 */
#include "ZintrelGraphics/Renderers/GizmoRenderer.hpp"

#include <cstring>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Renderers/MeshRenderer.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

GizmoRenderer::GizmoRenderer(const RendererContext& context) : context_(context) {
    const auto& device = context_.device;
    // Created first because the descriptor sets and the pipeline are both built from this layout.
    layout_ = VulkanDescriptorSetLayout::cameraOnlyLayout(device);
    descriptors_ = std::make_unique<PerSlotDescriptors>(context_, layout_, 1, 0);
    // Culling is off, so triangles show from both sides whatever their winding. The push constant
    // range is one Vec4f for the fragment stage and must match what render pushes.
    pipeline_ = std::make_shared<VulkanPipeline>(
        device,
        withContextPasses(
            context_,
            VulkanPipelineConfig(
                VulkanShader::fromResource(device, "gizmo_vert", VK_SHADER_STAGE_VERTEX_BIT),
                VulkanShader::fromResource(device, "gizmo_frag", VK_SHADER_STAGE_FRAGMENT_BIT),
                VulkanVertexInputDescription::mesh(), layout_, context_.renderPass, 0,
                VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_POLYGON_MODE_FILL, VK_CULL_MODE_NONE,
                VK_FRONT_FACE_COUNTER_CLOCKWISE, 1.0F, context_.sampleCount, true, true, VK_COMPARE_OP_LESS,
                false, false, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR},
                {{VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(Vec4f)}})));
}

void GizmoRenderer::render(FrameRecorder& recorder, int64_t frameIndex, const EntityTable<GizmoEntityData>& entities,
                           const VulkanBuffer& cameraBuffer) {
    if (!pipeline_ || entities.empty()) return;
    // The frame index picks the set, since Vulkan forbids rewriting an ordinary set that a
    // submitted frame may still read. The update also has to come before the bind.
    VulkanDescriptorSet& set = *descriptors_->sets.at(static_cast<std::size_t>(frameIndex));
    set.updateUniformBuffer(0, cameraBuffer);
    recorder.bindPipeline(*pipeline_, "gizmo");
    recorder.bindDescriptorSet(*pipeline_, set);
    entities.forEach([&](const EntityId& id, const GizmoEntityData& data) {
        // Skipped before any upload, so a hidden gizmo costs no buffers until it is first shown.
        if (!data.state.isVisible || !data.mesh) return;
        auto found = buffers_.find(id);
        if (found == buffers_.end()) {
            const Mesh& mesh = *data.mesh;
            // A mesh without triangles is passed over without being refused, so it is looked at
            // again next frame and drawn once it has some.
            if (refused_.contains(id) || !hasTriangles(mesh.vertices.size(), mesh.indices.size())) return;
            try {
                if (const auto problem = meshProblem(mesh.vertices.size(), mesh.indices)) {
                    // Thrown so that a bad mesh and a failed buffer creation share the handler
                    // below.
                    throw VulkanError(VulkanError::Custom{*problem});
                }
                const std::vector<MeshVertexGPU> vertices = *data.makeGPUVertices();
                // Drops an incomplete last triangle: 8 indices give 6 drawn.
                const std::size_t drawn = mesh.indices.size() - mesh.indices.size() % 3;
                Buffers made;
                made.vertices = VulkanBuffer::createVertexBuffer(context_.device, vertices);
                made.indices = VulkanBuffer::createIndexBuffer(
                    context_.device, std::vector<uint32_t>(mesh.indices.begin(), mesh.indices.begin() + static_cast<std::ptrdiff_t>(drawn)));
                made.indexCount = static_cast<uint32_t>(drawn);
                // Stored only once both buffers exist, so a failure partway leaves no half-filled
                // entry.
                found = buffers_.emplace(id, std::move(made)).first;
            } catch (const VulkanError& error) {
                PlatformLog::console("[GizmoRenderer] Failed to upload gizmo mesh: " + error.description());
                // Limits the message to one per entity instead of one per frame. The return leaves
                // the lambda only, so the remaining gizmos are still drawn.
                refused_.insert(id);
                return;
            }
        }
        const Buffers& buffers = found->second;
        // Alpha is fixed at 1; only the red, green and blue of the tint are used.
        const Vec4f color{data.tintColor.r, data.tintColor.g, data.tintColor.b, 1.0F};
        recorder.pushConstants(*pipeline_, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof color, &color);
        recorder.bindVertexBuffer(*buffers.vertices);
        recorder.bindIndexBuffer(*buffers.indices);
        recorder.drawIndexed(buffers.indexCount, 1);
    });
}

void GizmoRenderer::entityRemoved(const EntityId& id) {
    // Forgetting the refusal lets an entity added later under the same id try its upload again.
    refused_.erase(id);
    const auto found = buffers_.find(id);
    if (found == buffers_.end()) return;
    // Frames already recorded may still read these buffers, so ownership goes to the callback when
    // there is one. Without it, the erase below gives up the renderer's hold at once.
    if (context_.retireBuffer) {
        context_.retireBuffer(std::move(found->second.vertices));
        context_.retireBuffer(std::move(found->second.indices));
    }
    buffers_.erase(found);
}

}  // namespace zintrel
