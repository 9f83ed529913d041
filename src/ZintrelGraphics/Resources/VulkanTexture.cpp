/*
 * Turns texel bytes or a decoded PNG into a sampled image that shaders can read. Both constructors
 * set the device, size and format and then go through build, which checks the data against the
 * size and format before it creates an image, view and sampler and uploads the texels. The Vulkan
 * handles gather in one struct, which is released by the destructor, or by build itself when a
 * step fails.
 */
#include "ZintrelGraphics/Resources/VulkanTexture.hpp"

#include <string>
#include <variant>

#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Resources/PNGImage.hpp"
#include "ZintrelGraphics/Vulkan/ResourceLocator.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

// The sixteen-bit and 32-bit float cases follow from channels times channel size: four 16-bit
// channels make 8 bytes, four 32-bit ones 16. build multiplies by this number, so a wrong entry
// would make its size check pass too little data.
std::optional<uint32_t> texelByteSize(VkFormat format) {
    switch (format) {
    case VK_FORMAT_R8_UNORM: return 1;
    case VK_FORMAT_R8G8_UNORM: return 2;
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_SRGB:
    case VK_FORMAT_B8G8R8A8_UNORM:
    case VK_FORMAT_B8G8R8A8_SRGB:
    case VK_FORMAT_R32_SFLOAT: return 4;
    case VK_FORMAT_R16G16B16A16_SFLOAT:
    case VK_FORMAT_R32G32_SFLOAT: return 8;
    case VK_FORMAT_R32G32B32A32_SFLOAT: return 16;
    default: return std::nullopt;
    }
}

VulkanTexture::VulkanTexture(std::shared_ptr<const VulkanDevice> device, uint32_t width, uint32_t height,
                             std::span<const std::byte> data, VkFormat format)
    : device_(std::move(device)), width_(width), height_(height), format_(format) {
    build(data);
}

VulkanTexture::VulkanTexture(std::shared_ptr<const VulkanDevice> device, const std::filesystem::path& pngPath)
    : device_(std::move(device)), format_(VK_FORMAT_R8G8B8A8_UNORM) {
    const std::vector<std::byte> file = ResourceLocator::readFile(pngPath);
    std::variant<RGBAImage, std::string> decoded = decodePNG(file);
    // The message points into the decoded variant, so it is printed and used before that variant
    // goes out of scope.
    if (const std::string* message = std::get_if<std::string>(&decoded)) {
        PlatformLog::console("[VulkanTexture] Failed to decode PNG: " + *message);
        throw VulkanError(VulkanError::Custom{"Failed to decode PNG at " + pngPath.string()});
    }
    const RGBAImage& image = std::get<RGBAImage>(decoded);
    width_ = image.width;
    height_ = image.height;
    // The span borrows the pixels of the local image, which stays alive until build has returned.
    build(std::as_bytes(std::span<const uint8_t>(image.pixels)));
}

// The body runs before the members are destroyed, so the shared device still exists when the
// handles are released.
VulkanTexture::~VulkanTexture() { handles_.release(device_->device()); }

std::shared_ptr<VulkanTexture> VulkanTexture::createWhiteTexture(std::shared_ptr<const VulkanDevice> device) {
    constexpr std::byte white[4] = {std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}};
    // One texel of four bytes is exactly what build asks for at 1x1 in this format.
    return std::make_shared<VulkanTexture>(std::move(device), 1, 1, white, VK_FORMAT_R8G8B8A8_UNORM);
}

void VulkanTexture::build(std::span<const std::byte> data) {
    // A Vulkan image has no zero extent, and the copy reads width x height texels from the data.
    if (width_ == 0 || height_ == 0) throw VulkanError(VulkanError::Custom{"Texture size must be at least 1x1"});
    const std::optional<uint32_t> texel = texelByteSize(format_);
    if (!texel) {
        throw VulkanError(VulkanError::Custom{"Unsupported texture format: " +
                                              decimalText(static_cast<long long>(format_))});
    }
    // At most 2^32 * 2^32 * 16 would overflow 64 bits; texel counts beyond 2^48 are refused first.
    const uint64_t texels = static_cast<uint64_t>(width_) * height_;
    const uint64_t needed = texels * *texel;
    // The product above may have wrapped, but then the texel count is past the limit and is
    // refused here. Within it the largest need is 2^48 * 16 = 2^52 bytes. A 256 x 256 RGBA texture
    // needs 262144.
    if (texels > (uint64_t{1} << 48U) || data.size() < needed) {
        throw VulkanError(VulkanError::Custom{"Texture data too small: expected " +
                                              decimalText(static_cast<long long>(needed)) + " bytes, got " +
                                              decimalText(static_cast<long long>(data.size()))});
    }
    // A constructor that throws gets no destructor call, so whatever was created before the
    // failure has to be released here.
    try {
        createSampledImage(*device_, sampledImageInfo(format_, width_, height_, 1, 1, 0), handles_);
        createSampledView(*device_, VK_IMAGE_VIEW_TYPE_2D, format_, 1, 1, "Failed to create image view", handles_);
        createLinearClampSampler(*device_, 0.0F, "Failed to create sampler", handles_);
        VkBufferImageCopy region{};
        // The buffer offset, row length and image height stay zero from the initialisation, which
        // Vulkan reads as tightly packed rows from the start of the buffer.
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {width_, height_, 1};
        // Surplus bytes are cut off, so the upload gets just the texels of the one mip level and
        // layer.
        uploadToImage(device_, handles_.image, data.first(static_cast<std::size_t>(needed)), {&region, 1}, 1, 1);
    } catch (...) {
        handles_.release(device_->device());
        throw;
    }
}

}  // namespace zintrel
