// A sampled 2D image with its memory, view and linear clamp-to-edge sampler, filled once at
// creation through a staging buffer and a one-shot command buffer on the graphics queue; the
// constructor returns after the queue has gone idle, with the image in the shader-read layout.
// Made from texel bytes, from a PNG file (8-bit RGBA, a linear format), or as the 1x1 white
// placeholder. Construction blocks and submits from the calling thread: nothing else may use the
// graphics queue meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include <vulkan/vulkan.h>

#include "ZintrelGraphics/Resources/ImageUpload.hpp"

namespace zintrel {

class VulkanDevice;

// Bytes per texel of the uncompressed formats textures are made of; absent for any other format.
std::optional<uint32_t> texelByteSize(VkFormat format);

class VulkanTexture {
public:
    // A width x height texture of `format` filled with `data`, rows tightly packed, row 0 first.
    // Besides the Vulkan failures, throws VulkanError::Custom when the size is 0 in either direction
    // ("Texture size must be at least 1x1"), when the format is not one `texelByteSize` knows
    // ("Unsupported texture format: N") or when `data` holds fewer bytes than the texels need
    // ("Texture data too small: expected N bytes, got M"): the copy must never read past the data.
    VulkanTexture(std::shared_ptr<const VulkanDevice> device, uint32_t width, uint32_t height,
                  std::span<const std::byte> data, VkFormat format);
    // Reads and decodes the PNG file: a read failure propagates; an undecodable file prints
    // "[VulkanTexture] Failed to decode PNG: <message>" and throws Custom "Failed to decode PNG at <path>".
    VulkanTexture(std::shared_ptr<const VulkanDevice> device, const std::filesystem::path& pngPath);
    ~VulkanTexture();
    VulkanTexture(const VulkanTexture&) = delete;
    VulkanTexture& operator=(const VulkanTexture&) = delete;

    // 1x1 VK_FORMAT_R8G8B8A8_UNORM, the texel FF FF FF FF.
    static std::shared_ptr<VulkanTexture> createWhiteTexture(std::shared_ptr<const VulkanDevice> device);

    const std::shared_ptr<const VulkanDevice>& device() const noexcept { return device_; }
    uint32_t width() const noexcept { return width_; }
    uint32_t height() const noexcept { return height_; }
    VkFormat format() const noexcept { return format_; }
    std::optional<VkImage> image() const noexcept { return optionalHandle(handles_.image); }
    std::optional<VkDeviceMemory> memory() const noexcept { return optionalHandle(handles_.memory); }
    std::optional<VkImageView> view() const noexcept { return optionalHandle(handles_.view); }
    std::optional<VkSampler> sampler() const noexcept { return optionalHandle(handles_.sampler); }

private:
    void build(std::span<const std::byte> data);

    std::shared_ptr<const VulkanDevice> device_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    VkFormat format_ = VK_FORMAT_UNDEFINED;
    SampledImageHandles handles_;
};

}  // namespace zintrel
