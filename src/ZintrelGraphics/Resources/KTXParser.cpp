/*
 * Turns the bytes of a KTX cube map into one byte block per face and level, ready for
 * VulkanCubemap. Parsing first checks the header fields, then walks the levels with a running byte
 * position, each level being a size word followed by six faces. Every length is checked against
 * the data before it is read, and the first mismatch throws, so a caller never sees a partial
 * result.
 */
#include "ZintrelGraphics/Resources/KTXParser.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "ZintrelGraphics/Resources/ResourceBytes.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

namespace {

using resourcebytes::levelExtent;
using resourcebytes::readU32;
using resourcebytes::refuse;

// Four channels of two bytes each.
constexpr uint64_t texelBytes = 8;

std::string number(uint64_t value) { return decimalText(static_cast<long long>(value)); }

// Bytes missing to the next multiple of 4: a count of 6 gives 2, while 8 gives 0 thanks to the
// outer remainder.
uint64_t padTo4(uint64_t count) { return (4 - count % 4) % 4; }

}  // namespace

ParsedKTX KTXParser::parse(std::span<const std::byte> data) {
    // The header takes 64 bytes, and readU32 does no bounds check, so this must precede the header
    // reads below, the last of which covers bytes 60 to 63.
    if (data.size() < 64) refuse("KTX file too small");
    if (std::memcmp(data.data(), identifier.data(), identifier.size()) != 0) refuse("Invalid KTX magic bytes");
    // A file written in big-endian order would read as 0x01020304 here.
    if (readU32(data, 12) != 0x04030201U) refuse("KTX file has unsupported endianness");

    const uint32_t glType = readU32(data, 16);
    const uint32_t glTypeSize = readU32(data, 20);
    const uint32_t glFormat = readU32(data, 24);
    const uint32_t glInternalFormat = readU32(data, 28);
    const uint32_t pixelWidth = readU32(data, 36);
    const uint32_t pixelHeight = readU32(data, 40);
    const uint32_t numberOfFaces = readU32(data, 52);
    // A level count of 0 is read as one level.
    const uint32_t levels = std::max(1U, readU32(data, 56));
    const uint32_t bytesOfKeyValueData = readU32(data, 60);

    if (numberOfFaces != 6) refuse("KTX file is not a cubemap (faces=" + number(numberOfFaces) + ")");
    // Either the sized internal format or the pair of type and format is enough.
    const bool accepted = glInternalFormat == glRGBA16F || (glType == glHalfFloat && glFormat == glRGBA);
    if (!accepted) {
        // KTX marks compressed data with type 0, type size 1 and format 0; it gets a message of
        // its own.
        if (glType == 0 && glTypeSize == 1 && glFormat == 0) {
            refuse("Compressed KTX format not supported (glInternalFormat=" + number(glInternalFormat) + ")");
        }
        refuse("Unsupported KTX format: glType=" + number(glType) + " glFormat=" + number(glFormat) +
               " glInternal=" + number(glInternalFormat));
    }

    // A cube image has square faces of at least one texel, and no more levels than halving the face
    // down to 1x1 gives; the copy regions read faceSize x faceSize texels per face.
    if (pixelWidth != pixelHeight) {
        refuse("KTX cubemap faces are not square (width=" + number(pixelWidth) + " height=" + number(pixelHeight) +
               ")");
    }
    if (pixelWidth == 0) refuse("KTX cubemap has no texels (width=0)");
    // Counts the levels down to 1x1: for a width of 256, 256 >> 8 is 1 and 256 >> 9 is 0, so the
    // result is 9. The bound of 32 avoids an undefined shift by the full width of the type.
    uint32_t fullChain = 1;
    while (fullChain < 32 && (pixelWidth >> fullChain) != 0) ++fullChain;
    if (levels > fullChain) {
        refuse("KTX file has more mip levels than its size allows (levels=" + number(levels) + " width=" +
               number(pixelWidth) + ")");
    }

    ParsedKTX result;
    result.width = pixelWidth;
    result.height = pixelHeight;
    result.mipLevels = levels;
    result.format = VK_FORMAT_R16G16B16A16_SFLOAT;

    const uint64_t size = data.size();
    // Kept in 64 bits so that a huge key-value length cannot wrap around and pass the size checks
    // below.
    uint64_t position = 64 + static_cast<uint64_t>(bytesOfKeyValueData);
    for (uint32_t level = 0; level < levels; ++level) {
        if (size < position + 4) refuse("KTX truncated at mip " + number(level));
        const uint64_t imageSize = readU32(data, static_cast<std::size_t>(position));
        // Both extents are at most 2^32 - 1, so their product times 8 could exceed 64 bits; the
        // faces are square and at most 2^31 wide here, but the check keeps the bound explicit.
        const uint64_t w = levelExtent(pixelWidth, level);
        const uint64_t h = levelExtent(pixelHeight, level);
        if (w > (uint64_t{1} << 30U) || w * h > (uint64_t{1} << 59U)) {
            refuse("KTX level size overflows at mip " + number(level));
        }
        const uint64_t levelBytes = w * h * texelBytes;
        if (imageSize < levelBytes) {
            refuse("KTX image size too small at mip " + number(level) + " (imageSize=" + number(imageSize) +
                   " expected=" + number(levelBytes) + ")");
        }
        // After the check above this equals levelBytes, so each stored block has exactly the size
        // that VulkanCubemap::build demands.
        const uint64_t faceBytes = std::min(levelBytes, imageSize);
        const uint64_t facePadding = padTo4(faceBytes);
        uint64_t start = position + 4;
        for (uint32_t face = 0; face < 6; ++face) {
            if (size < start + faceBytes) refuse("KTX truncated at face " + number(face) + " mip " + number(level));
            const std::byte* first = data.data() + start;
            result.faces[face].emplace_back(first, first + faceBytes);
            start += faceBytes + facePadding;
        }
        // Rounds the position up to a multiple of 4, where the next level's size word is expected.
        position = start + padTo4(start);
    }
    return result;
}

}  // namespace zintrel
