/*
 * Sends each command to the command buffer at once and, with a log attached, adds a text line for
 * most of them; descriptor set and buffer binds leave no line. Two pieces of state link the calls.
 * The label from bindPipeline names later pushes and draws, so the pipeline is bound before them.
 * The single-sample flag affects both the render pass line and the pipeline variant, so it must be
 * set before either call.
 */
#include "ZintrelGraphics/Renderers/FrameRecorder.hpp"

#include <charconv>
#include <cstring>

#include "ZintrelGraphics/Vulkan/VulkanBuffer.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDescriptors.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"
#include "ZintrelGraphics/Vulkan/VulkanPipeline.hpp"

namespace zintrel {

namespace {

// Gives the shortest text that reads back as the same float, independent of locale: 0.1F becomes
// "0.1" and 1.0F becomes "1". to_chars writes no terminator, so the string is cut at the returned
// end.
std::string number(float value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

}  // namespace

void FrameRecorder::note(std::string line) {
    // Callers that build a line from values test log_ themselves first, which spares the
    // formatting when nothing is logged.
    if (log_ != nullptr) log_->push_back(std::move(line));
}

void FrameRecorder::beginRenderPass(const VkRenderPassBeginInfo& info) {
    vkCmdBeginRenderPass(commandBuffer_, &info, VK_SUBPASS_CONTENTS_INLINE);
    if (log_ == nullptr) return;
    std::string line = "beginRenderPass clearValues=" + decimalText(info.clearValueCount);
    // The last clear value is read as the depth one, so callers must put depth after the colours.
    // With no clear values the array is not touched.
    if (info.clearValueCount > 0) line += " depth=" + number(info.pClearValues[info.clearValueCount - 1].depthStencil.depth);
    if (singleSample_) line += " single-sample";
    note(std::move(line));
}

void FrameRecorder::endRenderPass() {
    vkCmdEndRenderPass(commandBuffer_);
    note("endRenderPass");
}

void FrameRecorder::setViewportAndScissor(uint32_t width, uint32_t height) {
    // Depth maps to 0 to 1 and the height is positive, so y is not flipped here. Pipelines with
    // dynamic viewport and scissor need this call before their first draw.
    const VkViewport viewport{0.0F, 0.0F, static_cast<float>(width), static_cast<float>(height), 0.0F, 1.0F};
    const VkRect2D scissor{{0, 0}, {width, height}};
    vkCmdSetViewport(commandBuffer_, 0, 1, &viewport);
    vkCmdSetScissor(commandBuffer_, 0, 1, &scissor);
    if (log_ != nullptr) note("setViewport " + decimalText(width) + "x" + decimalText(height));
}

// Vulkan allows this clear only inside a render pass. Colour already drawn stays, while later
// draws are tested against the fresh depth.
void FrameRecorder::clearDepth(uint32_t width, uint32_t height, float depth) {
    VkClearAttachment attachment{};
    attachment.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    attachment.colorAttachment = 0;
    attachment.clearValue.depthStencil = {depth, 0};
    VkClearRect rect{};
    rect.rect = {{0, 0}, {width, height}};
    rect.baseArrayLayer = 0;
    rect.layerCount = 1;
    vkCmdClearAttachments(commandBuffer_, 1, &attachment, 1, &rect);
    if (log_ != nullptr) note("clearDepth " + number(depth));
}

void FrameRecorder::bindPipeline(const VulkanPipeline& pipeline, std::string_view label) {
    pipeline.bind(commandBuffer_, singleSample_);
    // Copied even without a log, so the caller's text need not outlive the call.
    label_ = label;
    if (log_ != nullptr) note("bindPipeline " + label_);
}

void FrameRecorder::bindDescriptorSet(const VulkanPipeline& pipeline, const VulkanDescriptorSet& set) {
    pipeline.bindDescriptorSet(commandBuffer_, set);
}

void FrameRecorder::bindVertexBuffer(const VulkanBuffer& buffer) {
    const VkBuffer handle = buffer.buffer();
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(commandBuffer_, 0, 1, &handle, &offset);
}

void FrameRecorder::bindIndexBuffer(const VulkanBuffer& buffer) {
    // Indices are read as 32-bit, so the buffer must hold uint32_t values.
    vkCmdBindIndexBuffer(commandBuffer_, buffer.buffer(), 0, VK_INDEX_TYPE_UINT32);
}

void FrameRecorder::pushConstants(const VulkanPipeline& pipeline, VkShaderStageFlags stages, uint32_t offset,
                                  uint32_t size, const void* data) {
    vkCmdPushConstants(commandBuffer_, pipeline.layout(), stages, offset, size, data);
    if (log_ == nullptr) return;
    // Every push constant block of the renderers is made of floats.
    std::string line = "push " + label_ + " " + decimalText(offset) + ":";
    // Steps through whole floats: a 16-byte block logs four numbers, and a tail shorter than four
    // bytes is pushed but not logged.
    for (uint32_t i = 0; i + 4 <= size; i += 4) {
        float value = 0;
        // Copying the bytes avoids any demand on the alignment or type behind data.
        std::memcpy(&value, static_cast<const std::byte*>(data) + i, sizeof value);
        line += " " + number(value);
    }
    note(std::move(line));
}

void FrameRecorder::setDepthBias(float constantFactor, float clamp, float slopeFactor) {
    vkCmdSetDepthBias(commandBuffer_, constantFactor, clamp, slopeFactor);
    // The clamp reaches Vulkan but is left out of the line, which lists the constant factor and
    // then the slope factor.
    if (log_ != nullptr) note("setDepthBias " + number(constantFactor) + " " + number(slopeFactor));
}

void FrameRecorder::draw(uint32_t vertexCount, uint32_t instanceCount) {
    vkCmdDraw(commandBuffer_, vertexCount, instanceCount, 0, 0);
    if (log_ != nullptr) {
        note("draw " + label_ + " vertices=" + decimalText(vertexCount) + " instances=" + decimalText(instanceCount));
    }
}

void FrameRecorder::drawIndexed(uint32_t indexCount, uint32_t instanceCount) {
    vkCmdDrawIndexed(commandBuffer_, indexCount, instanceCount, 0, 0, 0);
    if (log_ != nullptr) {
        note("drawIndexed " + label_ + " indices=" + decimalText(indexCount) + " instances=" +
             decimalText(instanceCount));
    }
}

}  // namespace zintrel
