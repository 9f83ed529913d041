// What the readers of the renderer's resource files share: refusing a file with a message, reading
// its little-endian words, and the size of a mipmap level.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel::resourcebytes {

[[noreturn]] inline void refuse(std::string message) {
    throw VulkanError(VulkanError::Custom{std::move(message)});
}

// The little-endian 32-bit word at `offset` (the caller has checked that four bytes are there).
inline uint32_t readU32(std::span<const std::byte> data, std::size_t offset) {
    uint8_t bytes[4];
    std::memcpy(bytes, data.data() + offset, 4);
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8U) |
           (static_cast<uint32_t>(bytes[2]) << 16U) | (static_cast<uint32_t>(bytes[3]) << 24U);
}

// The extent of mipmap level `level` of an image `size` texels across: halved per level, at least 1.
inline uint32_t levelExtent(uint32_t size, uint32_t level) {
    return level >= 32 ? 1U : std::max(1U, size >> level);
}

}  // namespace zintrel::resourcebytes
