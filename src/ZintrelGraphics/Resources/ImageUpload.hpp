// What textures and cube maps share: a device-local optimal-tiling image with its memory, its view,
// the linear clamp-to-edge sampler, and the one-shot staged upload that leaves the image in the
// shader-read layout. Each step stores its handle in the caller's fields as soon as it exists, so a
// construction that fails half-way releases what it made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include <vulkan/vulkan.h>

namespace zintrel {

class VulkanDevice;

struct SampledImageHandles {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;

    // Destroys, each only if present: sampler, view, image, then frees the memory.
    void release(VkDevice device) noexcept;
};

// A handle as the wrappers report it: absent while null.
template <class Handle>
std::optional<Handle> optionalHandle(Handle handle) {
    return handle == VK_NULL_HANDLE ? std::nullopt : std::optional<Handle>(handle);
}

// The create info of a sampled image filled by transfer: 2D, optimal tiling, one sample, exclusive,
// undefined initial layout; `flags` marks cube images.
VkImageCreateInfo sampledImageInfo(VkFormat format, uint32_t width, uint32_t height, uint32_t levels, uint32_t layers,
                                   VkImageCreateFlags flags);

// vkCreateImage, device-local memory, bind at 0. Throws ImageCreationFailed (create or bind),
// MemoryAllocationFailed, or Custom "Image size WxH exceeds the device limit of N" for an extent
// beyond the device's 2D (or cube) image limit.
void createSampledImage(const VulkanDevice& device, const VkImageCreateInfo& info, SampledImageHandles& handles);

// A colour view over `levels` levels and `layers` layers. Throws Custom "<failureText>: VkResult(...)",
// or Custom "Image not created" when there is no image.
void createSampledView(const VulkanDevice& device, VkImageViewType type, VkFormat format, uint32_t levels,
                       uint32_t layers, std::string_view failureText, SampledImageHandles& handles);

// Linear filters, linear mipmaps, clamp to edge, no anisotropy, lod 0 to `maxLod`.
void createLinearClampSampler(const VulkanDevice& device, float maxLod, std::string_view failureText,
                              SampledImageHandles& handles);

// Copies `bytes` into the image through a host-coherent staging buffer of exactly their size and
// one one-shot command buffer of a temporary transient pool on the graphics queue: barrier to the
// copy layout over every level and layer, the regions, barrier to the shader-read layout; then waits
// for the graphics queue to be idle. `bytes` must not be empty and every region must lie inside it.
void uploadToImage(const std::shared_ptr<const VulkanDevice>& device, VkImage image, std::span<const std::byte> bytes,
                   std::span<const VkBufferImageCopy> regions, uint32_t levels, uint32_t layers);

}  // namespace zintrel
