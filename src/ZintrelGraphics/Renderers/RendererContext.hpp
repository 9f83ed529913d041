// What an entity renderer needs of the renderer scene that owns it: the device, the render pass its
// pipelines draw in and that pass's sample count, the number of frame slots, and the way to retire
// a GPU buffer that recorded frames may still read. The scene outlives its renderers, so they need
// no reference to it beyond this.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <vulkan/vulkan.h>

namespace zintrel {

class VulkanBuffer;
class VulkanDevice;

struct RendererContext {
    std::shared_ptr<const VulkanDevice> device;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkSampleCountFlagBits sampleCount = VK_SAMPLE_COUNT_1_BIT;
    // With multisampling, the single-sample pass of moving frames: every pipeline gets a twin for it.
    VkRenderPass singleSampleRenderPass = VK_NULL_HANDLE;
    int64_t maxFramesInFlight = 2;
    // Keeps the buffer until every frame recorded so far has completed.
    std::function<void(std::shared_ptr<VulkanBuffer>)> retireBuffer;
};

}  // namespace zintrel
