/*
 * Builds a GPU image that shaders can sample and fills it from bytes in host memory. Callers go in
 * order: sampledImageInfo describes the image, createSampledImage makes it and binds its memory, a
 * view and a sampler are added, and uploadToImage copies the texels in. The state passed along is
 * the caller's SampledImageHandles, which the create functions fill and release empties. The
 * create functions throw VulkanError without undoing earlier steps, so after a failure the caller
 * has to call release, as VulkanCubemap::build does.
 */
#include "ZintrelGraphics/Resources/ImageUpload.hpp"

#include <memory>
#include <string>

#include "ZintrelGraphics/Vulkan/VulkanBuffer.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

namespace {

[[noreturn]] void imageNotCreated() { throw VulkanError(VulkanError::Custom{"Image not created"}); }

// Holds what both barriers of an upload have in common; the caller still sets the access masks and
// layouts. The ignored queue families mean that no ownership moves between queues. `levels` and
// `layers` must cover the whole image, since a part left out would stay in its old layout.
VkImageMemoryBarrier wholeImageBarrier(VkImage image, uint32_t levels, uint32_t layers) {
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, layers};
    return barrier;
}

// The temporary pool, destroyed on every path out of the upload.
struct TemporaryPool {
    VkDevice device = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
    ~TemporaryPool() {
        // The pool is null when its creation failed. Destroying it also frees the command buffer
        // allocated from it, which therefore needs no cleanup of its own.
        if (pool != VK_NULL_HANDLE) vkDestroyCommandPool(device, pool, nullptr);
    }
};

}  // namespace

// The view has to go before the image it refers to, and the memory comes last, once no image is
// bound to it. Resetting the fields to null makes a second call do nothing.
void SampledImageHandles::release(VkDevice device) noexcept {
    if (sampler != VK_NULL_HANDLE) vkDestroySampler(device, sampler, nullptr);
    if (view != VK_NULL_HANDLE) vkDestroyImageView(device, view, nullptr);
    if (image != VK_NULL_HANDLE) vkDestroyImage(device, image, nullptr);
    if (memory != VK_NULL_HANDLE) vkFreeMemory(device, memory, nullptr);
    *this = {};
}

VkImageCreateInfo sampledImageInfo(VkFormat format, uint32_t width, uint32_t height, uint32_t levels, uint32_t layers,
                                   VkImageCreateFlags flags) {
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.flags = flags;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {width, height, 1};
    info.mipLevels = levels;
    info.arrayLayers = layers;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    // The copy in uploadToImage needs the transfer usage and the shaders need the sampled one;
    // Vulkan fixes both at creation.
    info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    return info;
}

void createSampledImage(const VulkanDevice& device, const VkImageCreateInfo& info, SampledImageHandles& handles) {
    // Vulkan leaves an image beyond the device's size limit undefined rather than failing it; a
    // lookup table or picture read from a file may ask for one.
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(device.physicalDevice(), &properties);
    // Cube images have a limit of their own, so the flag given to sampledImageInfo decides which
    // one applies.
    const uint32_t limit = (info.flags & VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT) != 0
                               ? properties.limits.maxImageDimensionCube
                               : properties.limits.maxImageDimension2D;
    if (info.extent.width > limit || info.extent.height > limit) {
        throw VulkanError(VulkanError::Custom{"Image size " + decimalText(info.extent.width) + "x" +
                                              decimalText(info.extent.height) + " exceeds the device limit of " +
                                              decimalText(limit)});
    }
    const VkDevice vkDevice = device.device();
    VkImage image = VK_NULL_HANDLE;
    const VkResult created = vkCreateImage(vkDevice, &info, nullptr, &image);
    // A null image despite VK_SUCCESS also counts as a failure and is reported with code 0.
    if (created != VK_SUCCESS || image == VK_NULL_HANDLE) {
        throw VulkanError(VulkanError::ImageCreationFailed{created == VK_SUCCESS ? static_cast<VkResult>(0) : created});
    }
    // Stored before anything below can throw, so that the caller's release also destroys an image
    // that never got its memory.
    handles.image = image;

    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(vkDevice, image, &requirements);
    // Each bit of memoryTypeBits stands for one memory type the image may live in. Only a
    // device-local one among them will do; there is no fallback to another kind.
    const std::optional<uint32_t> type =
        device.findMemoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (!type) throw VulkanError(VulkanError::MemoryAllocationFailed{});
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = requirements.size;
    allocation.memoryTypeIndex = *type;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (vkAllocateMemory(vkDevice, &allocation, nullptr, &memory) != VK_SUCCESS || memory == VK_NULL_HANDLE) {
        throw VulkanError(VulkanError::MemoryAllocationFailed{});
    }
    handles.memory = memory;
    // The image has this allocation to itself, hence offset 0. Binding must come before a view is
    // made or texels are copied.
    const VkResult bound = vkBindImageMemory(vkDevice, image, memory, 0);
    if (bound != VK_SUCCESS) throw VulkanError(VulkanError::ImageCreationFailed{bound});
}

void createSampledView(const VulkanDevice& device, VkImageViewType type, VkFormat format, uint32_t levels,
                       uint32_t layers, std::string_view failureText, SampledImageHandles& handles) {
    if (handles.image == VK_NULL_HANDLE) imageNotCreated();
    VkImageViewCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = handles.image;
    info.viewType = type;
    info.format = format;
    info.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                       VK_COMPONENT_SWIZZLE_IDENTITY};
    // The range starts at level 0 and layer 0, so the counts must not exceed those the image was
    // created with; a cube view needs 6 layers.
    info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, layers};
    VkImageView view = VK_NULL_HANDLE;
    const VkResult result = vkCreateImageView(device.device(), &info, nullptr, &view);
    if (result != VK_SUCCESS || view == VK_NULL_HANDLE) {
        throw VulkanError(VulkanError::Custom{std::string(failureText) + ": " + vkResultText(result)});
    }
    handles.view = view;
}

void createLinearClampSampler(const VulkanDevice& device, float maxLod, std::string_view failureText,
                              SampledImageHandles& handles) {
    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.magFilter = VK_FILTER_LINEAR;
    info.minFilter = VK_FILTER_LINEAR;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.mipLodBias = 0.0F;
    // With anisotropy off maxAnisotropy has no effect, and neither has the border colour below
    // while all three axes clamp to the edge.
    info.anisotropyEnable = VK_FALSE;
    info.maxAnisotropy = 1.0F;
    info.compareEnable = VK_FALSE;
    info.compareOp = VK_COMPARE_OP_ALWAYS;
    info.minLod = 0.0F;
    // Caps the mip level that sampling can reach: a cube map of 9 levels passes 8.
    info.maxLod = maxLod;
    info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    info.unnormalizedCoordinates = VK_FALSE;
    VkSampler sampler = VK_NULL_HANDLE;
    const VkResult result = vkCreateSampler(device.device(), &info, nullptr, &sampler);
    if (result != VK_SUCCESS || sampler == VK_NULL_HANDLE) {
        throw VulkanError(VulkanError::Custom{std::string(failureText) + ": " + vkResultText(result)});
    }
    handles.sampler = sampler;
}

void uploadToImage(const std::shared_ptr<const VulkanDevice>& device, VkImage image, std::span<const std::byte> bytes,
                   std::span<const VkBufferImageCopy> regions, uint32_t levels, uint32_t layers) {
    if (image == VK_NULL_HANDLE) imageNotCreated();
    // Declared before the pool and so destroyed after it: the command buffer that names this
    // buffer is gone before the buffer itself is.
    VulkanBuffer staging(device, static_cast<int64_t>(bytes.size()), VulkanBufferUsage::staging,
                         VulkanMemoryLocation::hostCoherent);
    staging.write(bytes);

    const VkDevice vkDevice = device->device();
    TemporaryPool pool{vkDevice};
    VkCommandPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    // Command buffers may only be submitted to queues of their pool's family, so this must match
    // the graphics queue used below.
    poolInfo.queueFamilyIndex = device->graphicsQueueFamily();
    const VkResult poolResult = vkCreateCommandPool(vkDevice, &poolInfo, nullptr, &pool.pool);
    if (poolResult != VK_SUCCESS || pool.pool == VK_NULL_HANDLE) {
        // Forces the handle to null so that the destructor of `pool` does not destroy a pool that
        // was never made.
        pool.pool = VK_NULL_HANDLE;
        throw VulkanError(VulkanError::Custom{"Failed to create command pool: " + vkResultText(poolResult)});
    }
    VkCommandBufferAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocation.commandPool = pool.pool;
    allocation.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocation.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    if (vkAllocateCommandBuffers(vkDevice, &allocation, &commands) != VK_SUCCESS || commands == VK_NULL_HANDLE) {
        throw VulkanError(VulkanError::Custom{"Failed to allocate command buffer"});
    }

    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(commands, &begin);

    VkImageMemoryBarrier toCopy = wholeImageBarrier(image, levels, layers);
    toCopy.srcAccessMask = 0;
    toCopy.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    // Leaving the undefined layout lets the driver drop the old contents, so the regions should
    // fill every level and layer. With nothing earlier to wait for, the source access mask is 0
    // and the source stage is the top of the pipe.
    toCopy.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    toCopy.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr,
                         0, nullptr, 1, &toCopy);
    vkCmdCopyBufferToImage(commands, staging.buffer(), image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                           static_cast<uint32_t>(regions.size()), regions.data());
    // Makes the copied texels visible to shader reads and moves the image to the layout for
    // sampling. The barrier names only the fragment stage as reader; sampling in another stage
    // would need that stage added to the mask.
    VkImageMemoryBarrier toRead = wholeImageBarrier(image, levels, layers);
    toRead.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toRead.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    toRead.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    toRead.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &toRead);
    vkEndCommandBuffer(commands);

    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    vkQueueSubmit(device->graphicsQueue(), 1, &submit, VK_NULL_HANDLE);
    // The staging buffer and the pool are destroyed on return, so the GPU must have finished with
    // them by then. This waits for all work on the graphics queue, not just this copy, which makes
    // an upload costly in the middle of rendering.
    vkQueueWaitIdle(device->graphicsQueue());
}

}  // namespace zintrel
