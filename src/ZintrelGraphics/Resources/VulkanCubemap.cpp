/*
 * Creates a cube image from six faces of mip levels and owns its Vulkan handles until destruction.
 * Both constructors set the size, level count and format first and then call build, which relies
 * on them. There the face data is checked and packed into one block with matching copy regions,
 * before the functions of ImageUpload create the image, view and sampler and copy the block in.
 */
#include "ZintrelGraphics/Resources/VulkanCubemap.hpp"

#include <algorithm>

#include "ZintrelGraphics/Resources/KTXParser.hpp"
#include "ZintrelGraphics/Resources/ResourceBytes.hpp"
#include "ZintrelGraphics/Resources/VulkanTexture.hpp"
#include "ZintrelGraphics/Vulkan/ResourceLocator.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

namespace {

using resourcebytes::levelExtent;

}  // namespace

VulkanCubemap::VulkanCubemap(std::shared_ptr<const VulkanDevice> device, uint32_t faceSize, uint32_t mipLevels,
                             VkFormat format, const CubemapFaceData& faceData)
    : device_(std::move(device)), faceSize_(faceSize), mipLevels_(mipLevels), format_(format) {
    build(faceData);
}

VulkanCubemap::VulkanCubemap(std::shared_ptr<const VulkanDevice> device, const std::filesystem::path& ktxPath)
    : device_(std::move(device)) {
    const ParsedKTX parsed = KTXParser::parse(ResourceLocator::readFile(ktxPath));
    faceSize_ = parsed.width;
    mipLevels_ = parsed.mipLevels;
    format_ = parsed.format;
    build(parsed.faces);
}

// The device is still alive here, because device_ is destroyed only after this body has run.
VulkanCubemap::~VulkanCubemap() { handles_.release(device_->device()); }

void VulkanCubemap::build(const CubemapFaceData& faceData) {
    const std::optional<uint32_t> texel = texelByteSize(format_);
    // The upper bound of 32 keeps the shift defined. The last level must still have a texel: a
    // face size of 256 allows 9 levels, as 256 >> 8 is 1, but not 10.
    bool valid = texel.has_value() && faceSize_ > 0 && mipLevels_ > 0 && mipLevels_ <= 32 &&
                 (faceSize_ >> (mipLevels_ - 1)) > 0;
    // Concatenated face by face, level by level within a face; one region per block. Allocated
    // once: grown block by block, the megabyte of the lighting set's levels was copied over again at
    // every doubling.
    std::vector<std::byte> staged;
    std::vector<VkBufferImageCopy> regions;
    std::size_t stagedSize = 0;
    for (const auto& levels : faceData)
        for (const std::vector<std::byte>& block : levels) stagedSize += block.size();
    staged.reserve(stagedSize);
    regions.reserve(6 * static_cast<std::size_t>(mipLevels_));
    // Testing `valid` first also keeps `*texel` from being read for an unknown format, and ends
    // the outer loop after a bad level.
    for (uint32_t face = 0; valid && face < 6; ++face) {
        if (faceData[face].size() != mipLevels_) {
            valid = false;
            break;
        }
        for (uint32_t level = 0; level < mipLevels_; ++level) {
            const uint32_t extent = levelExtent(faceSize_, level);
            const std::vector<std::byte>& block = faceData[face][level];
            if (block.size() != static_cast<uint64_t>(extent) * extent * *texel) {
                valid = false;
                break;
            }
            VkBufferImageCopy region{};
            // Taken before the block is appended, so it is where the block starts. With 8-byte
            // texels, a face size of 4 and 3 levels, the blocks take 128, 32 and 8 bytes, so the
            // second face starts at 168.
            region.bufferOffset = staged.size();
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, face, 1};
            region.imageExtent = {extent, extent, 1};
            regions.push_back(region);
            staged.insert(staged.end(), block.begin(), block.end());
        }
    }
    if (!valid) throw VulkanError(VulkanError::Custom{"Invalid cubemap face data"});

    try {
        createSampledImage(*device_,
                           sampledImageInfo(format_, faceSize_, faceSize_, mipLevels_, 6,
                                            VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT),
                           handles_);
        createSampledView(*device_, VK_IMAGE_VIEW_TYPE_CUBE, format_, mipLevels_, 6,
                          "Failed to create cubemap image view", handles_);
        createLinearClampSampler(*device_, static_cast<float>(mipLevels_ - 1), "Failed to create cubemap sampler",
                                 handles_);
        uploadToImage(device_, handles_.image, staged, regions, mipLevels_, 6);
    } catch (...) {
        // The destructor does not run when a constructor throws, so handles made so far must be
        // released here.
        handles_.release(device_->device());
        throw;
    }
}

}  // namespace zintrel
