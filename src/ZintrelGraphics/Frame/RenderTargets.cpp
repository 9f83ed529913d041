/*
 * Creates the images that frames are drawn into and frees them again. RenderTargetImage makes one
 * image with its memory and, where its usage allows, a view; FrameTargets checks the size against
 * the device limit and then makes one image of each kind per frame slot. A failure throws
 * VulkanError after releasing what was already created, and the lookups by slot only read.
 */
#include "ZintrelGraphics/Frame/RenderTargets.hpp"

#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

// Other raw values, 2 and 8 included, give an empty result instead of being rounded to a supported
// quality.
std::optional<MSAAQuality> msaaQualityFromRawValue(uint32_t rawValue) {
    switch (rawValue) {
    case 1: return MSAAQuality::none;
    case 4: return MSAAQuality::x4;
    default: return std::nullopt;
    }
}

VkSampleCountFlagBits sampleCountOf(MSAAQuality quality) {
    return quality == MSAAQuality::x4 ? VK_SAMPLE_COUNT_4_BIT : VK_SAMPLE_COUNT_1_BIT;
}

void checkImageExtent(const VulkanDevice& device, uint32_t width, uint32_t height) {
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(device.physicalDevice(), &properties);
    const uint32_t limit = properties.limits.maxImageDimension2D;
    // The limit itself is allowed: with a limit of 4096, a width of 4096 passes and 4097 throws.
    // One side over it is enough to fail.
    if (width > limit || height > limit) {
        throw VulkanError(VulkanError::Custom{"Image size " + decimalText(width) + "x" + decimalText(height) +
                                              " exceeds the device limit of " + decimalText(limit)});
    }
}

// The destructor doesn't run when a constructor throws, so each failure below destroys by hand
// what exists at that point. The handles reach the members only at the end, when all steps have
// succeeded.
RenderTargetImage::RenderTargetImage(std::shared_ptr<const VulkanDevice> device, uint32_t width, uint32_t height,
                                     VkFormat format, VkSampleCountFlagBits samples, VkImageUsageFlags usage,
                                     VkImageAspectFlags aspect, bool preferLazy)
    : device_(std::move(device)) {
    const VkDevice vkDevice = device_->device();
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = samples;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImage image = VK_NULL_HANDLE;
    const VkResult created = vkCreateImage(vkDevice, &info, nullptr, &image);
    if (created != VK_SUCCESS || image == VK_NULL_HANDLE) {
        throw VulkanError(VulkanError::ImageCreationFailed{created == VK_SUCCESS ? static_cast<VkResult>(0) : created});
    }

    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(vkDevice, image, &requirements);
    std::optional<uint32_t> type;
    // Vulkan offers lazily allocated memory only to images with transient attachment usage, so
    // preferLazy belongs together with that flag. Where the device has no such memory type, the
    // next line falls back to device-local memory.
    if (preferLazy) type = device_->findMemoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT);
    if (!type) type = device_->findMemoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // A missing memory type and a failed allocation both leave memory null and share the cleanup
    // below.
    if (type) {
        VkMemoryAllocateInfo allocation{};
        allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        allocation.allocationSize = requirements.size;
        allocation.memoryTypeIndex = *type;
        if (vkAllocateMemory(vkDevice, &allocation, nullptr, &memory) != VK_SUCCESS) memory = VK_NULL_HANDLE;
    }
    if (memory == VK_NULL_HANDLE) {
        vkDestroyImage(vkDevice, image, nullptr);
        throw VulkanError(VulkanError::MemoryAllocationFailed{});
    }
    VkResult result = vkBindImageMemory(vkDevice, image, memory, 0);
    // Only an image that is drawn into or sampled may have a view; a plain transfer image has none.
    constexpr VkImageUsageFlags viewUses = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                           VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    const bool viewed = (usage & viewUses) != 0;
    VkImageView view = VK_NULL_HANDLE;
    if (result == VK_SUCCESS && viewed) {
        VkImageViewCreateInfo viewInfo{};
        viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        viewInfo.image = image;
        viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
        viewInfo.format = format;
        viewInfo.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                               VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
        viewInfo.subresourceRange = {aspect, 0, 1, 0, 1};
        result = vkCreateImageView(vkDevice, &viewInfo, nullptr, &view);
        if (result == VK_SUCCESS && view == VK_NULL_HANDLE) result = static_cast<VkResult>(0);
    }
    // A failed bind skips the view and arrives here too, so one cleanup serves both. There is no
    // view to destroy, since creating it is the last step that can fail.
    if (result != VK_SUCCESS || (viewed && view == VK_NULL_HANDLE)) {
        vkFreeMemory(vkDevice, memory, nullptr);
        vkDestroyImage(vkDevice, image, nullptr);
        throw VulkanError(VulkanError::ImageCreationFailed{result});
    }
    image_ = image;
    memory_ = memory;
    view_ = view;
}

RenderTargetImage::~RenderTargetImage() {
    const VkDevice vkDevice = device_->device();
    // The view refers to the image, so it goes first; it is null for an image made for transfers
    // only. device_ is still held here, so the device outlives all three handles.
    if (view_ != VK_NULL_HANDLE) vkDestroyImageView(vkDevice, view_, nullptr);
    vkDestroyImage(vkDevice, image_, nullptr);
    vkFreeMemory(vkDevice, memory_, nullptr);
}

FrameTargets::FrameTargets(const std::shared_ptr<const VulkanDevice>& device, int64_t framesInFlight, uint32_t width,
                           uint32_t height, VkFormat format, VkFormat depthFormat, VkSampleCountFlagBits sampleCount)
    : width_(width), height_(height) {
    // Runs before any image is created. If a later image fails, the ones already in the vectors
    // are released with them.
    checkImageExtent(*device, width, height);
    // Two slots make four images without MSAA, intermediate and depth, and six with it.
    const bool msaa = sampleCount != VK_SAMPLE_COUNT_1_BIT;
    for (int64_t slot = 0; slot < framesInFlight; ++slot) {
        // The intermediate image is read by the presenter's copy afterwards.
        intermediate_.push_back(std::make_unique<RenderTargetImage>(
            device, width, height, format, VK_SAMPLE_COUNT_1_BIT,
            VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_IMAGE_ASPECT_COLOR_BIT));
    }
    if (msaa) {
        // Resolved within the pass and never stored: transient, lazily backed where the device can.
        for (int64_t slot = 0; slot < framesInFlight; ++slot) {
            msaa_.push_back(std::make_unique<RenderTargetImage>(
                device, width, height, format, sampleCount,
                VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
                VK_IMAGE_ASPECT_COLOR_BIT, true));
        }
    }
    // Depth takes the sample count being drawn with, while the intermediate image stays at one
    // sample: a depth buffer has to match the colour image it is used with.
    for (int64_t slot = 0; slot < framesInFlight; ++slot) {
        depth_.push_back(std::make_unique<RenderTargetImage>(device, width, height, depthFormat, sampleCount,
                                                             VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                                                             VK_IMAGE_ASPECT_DEPTH_BIT));
    }
}

VkImage FrameTargets::intermediateImage(int64_t slot) const {
    // at() throws std::out_of_range for a slot that doesn't exist; a negative slot turns into a
    // huge index in the cast and is caught the same way.
    return intermediate_.at(static_cast<std::size_t>(slot))->image();
}

VkImageView FrameTargets::intermediateView(int64_t slot) const {
    return intermediate_.at(static_cast<std::size_t>(slot))->view();
}

std::optional<VkImageView> FrameTargets::msaaView(int64_t slot) const {
    // msaa_ stays empty when the targets were built with one sample per pixel, and callers then
    // get no view rather than an out-of-range error.
    if (msaa_.empty()) return std::nullopt;
    return msaa_.at(static_cast<std::size_t>(slot))->view();
}

VkImageView FrameTargets::depthView(int64_t slot) const { return depth_.at(static_cast<std::size_t>(slot))->view(); }

}  // namespace zintrel
