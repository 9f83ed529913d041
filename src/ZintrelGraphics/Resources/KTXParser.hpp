// The KTX version 1 reader of the lighting cube maps: little-endian, uncompressed, four-channel
// half-float (RGBA16F) cube maps with a mip chain. Every refusal is a VulkanError::Custom whose text
// names the cause ("KTX truncated at face 3 mip 2"); the reader never logs.
//
// Besides the format's own rules the reader refuses what a cube image could not be made of without
// reading past the data: faces that are not square or have no texels, a face block shorter than its
// level's texels, more levels than the face size has, and level sizes whose byte counts overflow.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <vulkan/vulkan.h>

namespace zintrel {

struct ParsedKTX {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipLevels = 1;
    VkFormat format = VK_FORMAT_R16G16B16A16_SFLOAT;
    // Per face (+X, -X, +Y, -Y, +Z, -Z), one byte block per level, level 0 first.
    std::array<std::vector<std::vector<std::byte>>, 6> faces;
};

struct KTXParser {
    static constexpr std::array<uint8_t, 12> identifier = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31,
                                                           0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    static constexpr uint32_t glHalfFloat = 0x140B;
    static constexpr uint32_t glRGBA = 0x1908;
    static constexpr uint32_t glRGBA16F = 0x881A;

    static ParsedKTX parse(std::span<const std::byte> data);
};

}  // namespace zintrel
