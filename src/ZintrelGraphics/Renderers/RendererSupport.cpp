/*
 * Builds the pipeline and descriptor sets of the flat primitives and manages their growing,
 * host-written buffers. A renderer makes its pipeline and per-slot sets once from the same layout;
 * on upload it calls reserve(), writes through the returned pointer and then calls
 * flushIfNeeded().
 */
#include "ZintrelGraphics/Renderers/RendererSupport.hpp"

#include <algorithm>

namespace zintrel {

std::shared_ptr<VulkanPipeline> makeFlatPipeline(const RendererContext& context, std::string_view vertexShader,
                                                 std::string_view fragmentShader,
                                                 VulkanVertexInputDescription vertexInput,
                                                 std::shared_ptr<VulkanDescriptorSetLayout> layout) {
    auto vertex = VulkanShader::fromResource(context.device, vertexShader, VK_SHADER_STAGE_VERTEX_BIT);
    auto fragment = VulkanShader::fromResource(context.device, fragmentShader, VK_SHADER_STAGE_FRAGMENT_BIT);
    // With depth writes and LESS, a fragment at the same depth as one already drawn is rejected,
    // so of coplanar shapes the first drawn stays on top. Alpha blends with ONE rather than
    // SRC_ALPHA: 0.5 over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
    return std::make_shared<VulkanPipeline>(
        context.device,
        withContextPasses(
            context, VulkanPipelineConfig(std::move(vertex), std::move(fragment), std::move(vertexInput),
                                          std::move(layout), context.renderPass, 0,
                                          VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_POLYGON_MODE_FILL,
                                          VK_CULL_MODE_NONE, VK_FRONT_FACE_COUNTER_CLOCKWISE, 1.0F,
                                          context.sampleCount, true, true, VK_COMPARE_OP_LESS, false, true,
                                          VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                          VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                          {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR}, {})));
}

PerSlotDescriptors::PerSlotDescriptors(const RendererContext& context,
                                       const std::shared_ptr<VulkanDescriptorSetLayout>& layout,
                                       uint32_t uniformsPerSet, uint32_t storagePerSet) {
    const auto slots = static_cast<uint32_t>(context.maxFramesInFlight);
    std::vector<std::pair<VkDescriptorType, uint32_t>> sizes;
    // Vulkan requires a nonzero count in every pool size, so unused types are left out. One
    // uniform buffer per set with two slots asks for 2.
    if (uniformsPerSet > 0) sizes.emplace_back(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, uniformsPerSet * slots);
    if (storagePerSet > 0) sizes.emplace_back(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, storagePerSet * slots);
    pool = std::make_shared<VulkanDescriptorPool>(context.device, slots, sizes);
    for (uint32_t slot = 0; slot < slots; ++slot) sets.push_back(std::make_unique<VulkanDescriptorSet>(pool, layout));
}

void* GrowingBuffer::reserve(const std::shared_ptr<const VulkanDevice>& device, int64_t count, int64_t minimum,
                             std::size_t recordSize, VulkanBufferUsage usage) {
    if (!buffer || capacity < count) {
        // With a minimum of 128, 40 records make room for 128 and 100 for 200; a later demand of
        // 201 makes 402. Old contents are not copied, so the caller must write all its records
        // again.
        const int64_t grown = std::max(minimum, 2 * count);
        buffer = std::make_shared<VulkanBuffer>(device, grown * static_cast<int64_t>(recordSize), usage,
                                                VulkanMemoryLocation::hostCoherent);
        // Set only once the new buffer exists, so a throw above leaves the old buffer and its
        // capacity matching.
        capacity = grown;
    }
    return buffer->map();
}

void flushIfNeeded(VulkanBuffer& buffer) {
    // Writes to memory that is not coherent may stay invisible to the GPU until flushed, so this
    // must follow the copy.
    if (buffer.memoryLocation() == VulkanMemoryLocation::hostVisible) buffer.flush(0, VK_WHOLE_SIZE);
}

}  // namespace zintrel
