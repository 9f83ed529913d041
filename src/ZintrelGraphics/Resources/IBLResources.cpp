/*
 * Loads the image-based lighting set as textures: two KTX cubemaps and a BRDF table from a raw
 * binary file. The constructor loads all three or throws, and the table's bytes pass through
 * parse, which checks their size before anything is uploaded.
 */
#include "ZintrelGraphics/Resources/IBLResources.hpp"

#include <cstring>
#include <vector>

#include "ZintrelGraphics/Resources/ResourceBytes.hpp"
#include "ZintrelGraphics/Resources/VulkanCubemap.hpp"
#include "ZintrelGraphics/Resources/VulkanTexture.hpp"
#include "ZintrelGraphics/Vulkan/ResourceLocator.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"

namespace zintrel {

namespace {

using resourcebytes::readU32;
using resourcebytes::refuse;

}  // namespace

// Expects two 32-bit sizes followed by 8 bytes per texel, so a 2 x 2 table is exactly 8 + 32 = 40
// bytes.
BRDFLookupTable BRDFLookupTable::parse(std::span<const std::byte> data) {
    if (data.size() < 8) refuse("BRDF LUT file too small");
    BRDFLookupTable table;
    table.width = readU32(data, 0);
    table.height = readU32(data, 4);
    // width x height fits in 64 bits; times 8 it may not, and a signed count must hold it.
    const uint64_t texels = static_cast<uint64_t>(table.width) * table.height;
    // Tested before the multiplication: 2^59 texels times 8 is 2^62, which still fits a signed
    // 64-bit count.
    if (texels > (uint64_t{1} << 59U)) refuse("BRDF LUT size overflows");
    const uint64_t expected = texels * 8;
    const uint64_t actual = data.size() - 8;
    if (actual != expected) {
        refuse("BRDF LUT size mismatch: expected " + decimalText(static_cast<long long>(expected)) + " bytes, got " +
               decimalText(static_cast<long long>(actual)));
    }
    // A table with no texels passes the size test but no texture has a zero extent.
    if (texels == 0) {
        refuse("BRDF LUT is empty (" + decimalText(table.width) + "x" + decimalText(table.height) + ")");
    }
    // A view, not a copy: the caller's bytes must outlive the table.
    table.texels = data.subspan(8);
    return table;
}

IBLResources::IBLResources(std::shared_ptr<const VulkanDevice> device)
    : IBLResources(std::move(device), ResourceLocator::executableFolder()) {}

IBLResources::IBLResources(std::shared_ptr<const VulkanDevice> device,
                           const std::optional<std::filesystem::path>& executableFolder) {
    const auto locate = [&](const char* name, const char* ext) {
        return ResourceLocator::locate(name, ext, subdirectory, executableFolder);
    };
    irradianceMap_ = std::make_shared<VulkanCubemap>(device, locate("irradiance", "ktx"));
    prefilteredMap_ = std::make_shared<VulkanCubemap>(device, locate("prefiltered", "ktx"));
    // device is moved only in this last use, since both cubemaps above still need it.
    brdfLUT_ = loadBRDFLUT(std::move(device), locate("brdf_lut", "bin"));
}

std::shared_ptr<VulkanTexture> IBLResources::loadBRDFLUT(std::shared_ptr<const VulkanDevice> device,
                                                         const std::filesystem::path& path) {
    // Held in a local so that the bytes table.texels points at stay alive while the texture is
    // constructed.
    const std::vector<std::byte> file = ResourceLocator::readFile(path);
    const BRDFLookupTable table = BRDFLookupTable::parse(file);
    // Four 16-bit floats per texel match the 8 bytes that parse counts.
    return std::make_shared<VulkanTexture>(std::move(device), table.width, table.height, table.texels,
                                           VK_FORMAT_R16G16B16A16_SFLOAT);
}

}  // namespace zintrel
