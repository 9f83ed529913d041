// Feeds arbitrary bytes to the lighting lookup-table reader: it refuses with a VulkanError or
// returns a table of at least one texel whose bytes are exactly width x height x 8.
#include <cstddef>
#include <cstdint>
#include <span>

#include "ZintrelGraphics/Resources/IBLResources.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto table =
            zintrel::BRDFLookupTable::parse(std::as_bytes(std::span<const std::uint8_t>(data, size)));
        if (table.width == 0 || table.height == 0) __builtin_trap();
        if (table.texels.size() != std::uint64_t{table.width} * table.height * 8) __builtin_trap();
    } catch (const zintrel::VulkanError&) {
    }
    return 0;
}
