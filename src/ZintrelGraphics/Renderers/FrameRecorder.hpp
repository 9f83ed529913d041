// What the renderer scene and its renderers record a frame with: a thin layer over the frame's
// command buffer that forwards each command to Vulkan and, when a log is attached, also notes it as
// one short line ("bindPipeline line", "draw line vertices=6 instances=7"). The log lets the
// recording rules (clear values, the ghost pass's depth clear, draw order) be checked without
// reading a command buffer back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <vulkan/vulkan.h>

namespace zintrel {

class VulkanBuffer;
class VulkanDescriptorSet;
class VulkanPipeline;

class FrameRecorder {
public:
    explicit FrameRecorder(VkCommandBuffer commandBuffer, std::vector<std::string>* log = nullptr)
        : commandBuffer_(commandBuffer), log_(log) {}

    VkCommandBuffer commandBuffer() const noexcept { return commandBuffer_; }

    // Logged as "beginRenderPass clearValues=N depth=D" (D the depth clear value, when there is one).
    void beginRenderPass(const VkRenderPassBeginInfo& info);
    void endRenderPass();
    void setViewportAndScissor(uint32_t width, uint32_t height);
    // Clears the depth attachment over the whole area inside the pass: "clearDepth D".
    void clearDepth(uint32_t width, uint32_t height, float depth);

    // Binds a pipeline; later draws are logged under `label`.
    void bindPipeline(const VulkanPipeline& pipeline, std::string_view label);
    // The render pass begun is the single-sample one: pipelines bind their single-sample twins.
    void setSingleSample(bool singleSample) noexcept { singleSample_ = singleSample; }
    void bindDescriptorSet(const VulkanPipeline& pipeline, const VulkanDescriptorSet& set);
    void bindVertexBuffer(const VulkanBuffer& buffer);
    void bindIndexBuffer(const VulkanBuffer& buffer);
    // Logged as "push <label> <offset>: <the block's floats>".
    void pushConstants(const VulkanPipeline& pipeline, VkShaderStageFlags stages, uint32_t offset, uint32_t size,
                       const void* data);
    void setDepthBias(float constantFactor, float clamp, float slopeFactor);
    void draw(uint32_t vertexCount, uint32_t instanceCount);
    void drawIndexed(uint32_t indexCount, uint32_t instanceCount);

private:
    void note(std::string line);

    VkCommandBuffer commandBuffer_;
    std::vector<std::string>* log_;
    bool singleSample_ = false;
    std::string label_;
};

}  // namespace zintrel
