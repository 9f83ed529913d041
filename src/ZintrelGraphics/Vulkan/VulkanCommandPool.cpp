/*
 * Creates a command pool on one queue family, hands out primary buffers from it, and records a
 * small set of commands into such buffers. The pool shares ownership of the device, so the device
 * is still there when the destructor destroys the pool. The recorder holds only a buffer handle
 * and tracks no state, so the caller keeps the order: begin, then barriers, copies and render
 * passes, then end before submission. Image copies must be recorded outside a render pass.
 */
#include "ZintrelGraphics/Vulkan/VulkanCommandPool.hpp"

#include <algorithm>

#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

namespace {

// Pool creation and buffer allocation share this error. The result it carries can be VK_SUCCESS,
// when the call succeeded but gave back a null handle.
[[noreturn]] void poolFailed(VkResult result) {
    throw VulkanError(VulkanError::CommandPoolCreationFailed{result});
}

}  // namespace

// `device` is copied, not moved: the order of argument evaluation is unspecified, so a move could
// empty it before the family is read.
VulkanCommandPool::VulkanCommandPool(std::shared_ptr<const VulkanDevice> device)
    : VulkanCommandPool(device, device->graphicsQueueFamily()) {}

VulkanCommandPool::VulkanCommandPool(std::shared_ptr<const VulkanDevice> device, uint32_t queueFamilyIndex)
    : device_(std::move(device)) {
    VkCommandPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Without this flag vkResetCommandBuffer would be invalid on these buffers, and so would
    // beginning one again without resetting the whole pool.
    info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    info.queueFamilyIndex = queueFamilyIndex;
    VkCommandPool pool = VK_NULL_HANDLE;
    const VkResult result = vkCreateCommandPool(device_->device(), &info, nullptr, &pool);
    // A constructor that throws does not run its destructor, so a failed creation never reaches
    // vkDestroyCommandPool.
    if (result != VK_SUCCESS || pool == VK_NULL_HANDLE) poolFailed(result);
    pool_ = pool;
}

VulkanCommandPool::~VulkanCommandPool() { vkDestroyCommandPool(device_->device(), pool_, nullptr); }

VkCommandBuffer VulkanCommandPool::allocateCommandBuffer() {
    std::vector<VkCommandBuffer> buffers = allocateCommandBuffers(1);
    // Null handles are dropped by the call above, so an empty vector here means that Vulkan
    // reported success but gave no buffer.
    if (buffers.empty()) poolFailed(VK_SUCCESS);
    return buffers.front();
}

std::vector<VkCommandBuffer> VulkanCommandPool::allocateCommandBuffers(uint32_t count) {
    // Vulkan requires a buffer count above zero.
    if (count == 0) return {};
    VkCommandBufferAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    info.commandPool = pool_;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = count;
    std::vector<VkCommandBuffer> buffers(count, VK_NULL_HANDLE);
    const VkResult result = vkAllocateCommandBuffers(device_->device(), &info, buffers.data());
    if (result != VK_SUCCESS) poolFailed(result);
    // The result can be shorter than `count`, so go by its size.
    std::erase(buffers, VK_NULL_HANDLE);
    return buffers;
}

void VulkanCommandRecorder::begin(VkCommandBufferUsageFlags flags) const {
    VkCommandBufferBeginInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    info.flags = flags;
    vkBeginCommandBuffer(commandBuffer, &info);
}

void VulkanCommandRecorder::end() const { vkEndCommandBuffer(commandBuffer); }

// Flags of 0 let the buffer keep its memory for the next recording.
void VulkanCommandRecorder::reset() const { vkResetCommandBuffer(commandBuffer, 0); }

void VulkanCommandRecorder::beginRenderPass(VkRenderPass renderPass, VkFramebuffer framebuffer, VkRect2D renderArea,
                                            const float (&clearColor)[4]) const {
    VkClearValue clear{};
    // Fills the float member of the clear union, which suits float and normalised colour formats,
    // not integer ones.
    std::copy(std::begin(clearColor), std::end(clearColor), clear.color.float32);
    VkRenderPassBeginInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    info.renderPass = renderPass;
    info.framebuffer = framebuffer;
    info.renderArea = renderArea;
    info.clearValueCount = 1;
    info.pClearValues = &clear;
    vkCmdBeginRenderPass(commandBuffer, &info, VK_SUBPASS_CONTENTS_INLINE);
}

void VulkanCommandRecorder::endRenderPass() const { vkCmdEndRenderPass(commandBuffer); }

void VulkanCommandRecorder::transitionImageLayout(VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout,
                                                  VkPipelineStageFlags srcStageMask, VkPipelineStageFlags dstStageMask,
                                                  VkAccessFlags srcAccessMask, VkAccessFlags dstAccessMask) const {
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = srcAccessMask;
    barrier.dstAccessMask = dstAccessMask;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    // The fields are aspect, first mip, mip count, first layer, layer count. The copy regions
    // below use a shorter struct: aspect, mip, first layer, layer count.
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(commandBuffer, srcStageMask, dstStageMask, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

// Records no barrier: both images must already be in the given layouts, with earlier writes to
// `src` made visible to the transfer.
void VulkanCommandRecorder::copyImage(VkImage src, VkImageLayout srcLayout, VkImage dst, VkImageLayout dstLayout,
                                      uint32_t width, uint32_t height) const {
    VkImageCopy region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.extent = {width, height, 1};
    vkCmdCopyImage(commandBuffer, src, srcLayout, dst, dstLayout, 1, &region);
}

void VulkanCommandRecorder::copyImageToHostBuffer(VkImage src, VkBuffer dst, uint32_t width, uint32_t height) const {
    // The zeroed row length and image height make Vulkan pack rows by the extent: 100 x 50 texels
    // of 4 bytes fill 20000 bytes from offset 0.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {width, height, 1};
    vkCmdCopyImageToBuffer(commandBuffer, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst, 1, &region);
    // Waiting on a fence alone does not make transfer writes visible to the host; this barrier
    // does.
    VkBufferMemoryBarrier toHost{};
    toHost.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
    toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.buffer = dst;
    toHost.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1,
                         &toHost, 0, nullptr);
}

}  // namespace zintrel
