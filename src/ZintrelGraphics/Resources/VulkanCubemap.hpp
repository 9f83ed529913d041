// A sampled cube image (six square faces with a chain of mip levels) with its memory, cube view and
// a linear clamp-to-edge sampler over every level, filled once at creation like a texture: one
// staging buffer, one one-shot command buffer on the graphics queue, a wait for the queue to go idle.
// Made from face data in memory or from a KTX 1 file (see KTXParser).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <vulkan/vulkan.h>

#include "ZintrelGraphics/Resources/ImageUpload.hpp"

namespace zintrel {

class VulkanDevice;

// Six faces in cube order (+X, -X, +Y, -Y, +Z, -Z), each a list of levels, level 0 first; level L
// of a face holds s x s texels, s = max(1, faceSize >> L).
using CubemapFaceData = std::array<std::vector<std::vector<std::byte>>, 6>;

class VulkanCubemap {
public:
    // Besides the Vulkan failures, throws VulkanError::Custom "Invalid cubemap face data" when the
    // face size or level count is 0, a face lacks a level, the format is unknown or a block's byte
    // count differs from its level's texels: the copy would otherwise read past the staging data.
    VulkanCubemap(std::shared_ptr<const VulkanDevice> device, uint32_t faceSize, uint32_t mipLevels,
                  VkFormat format, const CubemapFaceData& faceData);
    // Reads the whole file (a read failure propagates), parses it and builds the cube image with the
    // file's width as face size and its levels.
    VulkanCubemap(std::shared_ptr<const VulkanDevice> device, const std::filesystem::path& ktxPath);
    ~VulkanCubemap();
    VulkanCubemap(const VulkanCubemap&) = delete;
    VulkanCubemap& operator=(const VulkanCubemap&) = delete;

    const std::shared_ptr<const VulkanDevice>& device() const noexcept { return device_; }
    uint32_t faceSize() const noexcept { return faceSize_; }
    uint32_t mipLevels() const noexcept { return mipLevels_; }
    VkFormat format() const noexcept { return format_; }
    std::optional<VkImage> image() const noexcept { return optionalHandle(handles_.image); }
    std::optional<VkDeviceMemory> memory() const noexcept { return optionalHandle(handles_.memory); }
    std::optional<VkImageView> view() const noexcept { return optionalHandle(handles_.view); }
    std::optional<VkSampler> sampler() const noexcept { return optionalHandle(handles_.sampler); }

private:
    void build(const CubemapFaceData& faceData);

    std::shared_ptr<const VulkanDevice> device_;
    uint32_t faceSize_ = 0;
    uint32_t mipLevels_ = 0;
    VkFormat format_ = VK_FORMAT_UNDEFINED;
    SampledImageHandles handles_;
};

}  // namespace zintrel
