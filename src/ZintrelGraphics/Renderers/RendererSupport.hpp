// What the entity renderers share: their pipelines' fixed state, the growth rule of their
// per-frame buffers, and the upload of records into persistently mapped memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <vulkan/vulkan.h>

#include "ZintrelGraphics/Renderers/RendererContext.hpp"
#include "ZintrelGraphics/Vulkan/VulkanBuffer.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDescriptors.hpp"
#include "ZintrelGraphics/Vulkan/VulkanPipeline.hpp"

namespace zintrel {

// The config with the context's single-sample pass, so the pipeline gets its twin for moving frames.
inline VulkanPipelineConfig withContextPasses(const RendererContext& context, VulkanPipelineConfig config) {
    config.singleSampleRenderPass = context.singleSampleRenderPass;
    return config;
}

// The pipeline of the flat primitives (lines, circles, polygons): triangle lists, filled, no
// culling, depth test and write with LESS, alpha blending, the scene's sample count, dynamic
// viewport and scissor, no push constants.
std::shared_ptr<VulkanPipeline> makeFlatPipeline(const RendererContext& context, std::string_view vertexShader,
                                                 std::string_view fragmentShader,
                                                 VulkanVertexInputDescription vertexInput,
                                                 std::shared_ptr<VulkanDescriptorSetLayout> layout);

// One descriptor set per frame slot from a pool sized for `uniformsPerSet` uniform buffers and
// `storagePerSet` storage buffers each.
struct PerSlotDescriptors {
    std::shared_ptr<VulkanDescriptorPool> pool;
    std::vector<std::unique_ptr<VulkanDescriptorSet>> sets;

    PerSlotDescriptors(const RendererContext& context, const std::shared_ptr<VulkanDescriptorSetLayout>& layout,
                       uint32_t uniformsPerSet, uint32_t storagePerSet);
};

// A buffer that grows to twice the demand (at least `minimum` records) and never shrinks.
struct GrowingBuffer {
    std::shared_ptr<VulkanBuffer> buffer;
    int64_t capacity = 0;  // in records

    // Makes sure `count` records of `recordSize` bytes fit; a new buffer replaces the old one, which
    // goes at once (callers only grow buffers no frame in flight reads). Returns the mapped memory.
    // Throws the buffer's VulkanError.
    void* reserve(const std::shared_ptr<const VulkanDevice>& device, int64_t count, int64_t minimum,
                  std::size_t recordSize, VulkanBufferUsage usage);
};

// Flushes the whole buffer when its memory is host-visible but not coherent.
void flushIfNeeded(VulkanBuffer& buffer);

}  // namespace zintrel
