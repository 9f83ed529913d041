// Feeds arbitrary bytes to the KTX cube-map reader: it refuses with a VulkanError or returns six
// faces whose blocks hold exactly their levels' square texels, ready for an upload that reads no
// byte past them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ZintrelGraphics/Resources/KTXParser.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const zintrel::ParsedKTX parsed = zintrel::KTXParser::parse(std::as_bytes(std::span<const std::uint8_t>(data, size)));
        if (parsed.width != parsed.height || parsed.width == 0) __builtin_trap();
        for (const auto& face : parsed.faces) {
            if (face.size() != parsed.mipLevels) __builtin_trap();
            for (std::uint32_t level = 0; level < parsed.mipLevels; ++level) {
                const std::uint64_t extent = std::max(1U, parsed.width >> level);
                if (face[level].size() != extent * extent * 8) __builtin_trap();
            }
        }
    } catch (const zintrel::VulkanError&) {
    }
    return 0;
}
