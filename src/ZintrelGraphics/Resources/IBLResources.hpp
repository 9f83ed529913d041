// The three image-based-lighting textures the mesh shading samples: the irradiance cube map, the
// prefiltered environment cube map with its mip chain, and the split-sum BRDF lookup table. They are
// files of "Resources/IBL" found through the resource locator and loaded together: all or nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

namespace zintrel {

class VulkanDevice;
class VulkanCubemap;
class VulkanTexture;

// The lookup-table file: width and height (unsigned 32-bit little-endian), then exactly
// width x height RGBA16F texels, row 0 first. `texels` points into the parsed bytes.
struct BRDFLookupTable {
    uint32_t width = 0;
    uint32_t height = 0;
    std::span<const std::byte> texels;

    // Throws VulkanError::Custom "BRDF LUT file too small" (under 8 bytes), "BRDF LUT size mismatch:
    // expected N bytes, got M" (the texel bytes differ from width x height x 8), or "BRDF LUT is
    // empty (0x0)" / "BRDF LUT size overflows" for a table no texture can be made of.
    static BRDFLookupTable parse(std::span<const std::byte> data);
};

class IBLResources {
public:
    static constexpr const char* subdirectory = "Resources/IBL";

    // Locates and loads "irradiance.ktx", "prefiltered.ktx" and "brdf_lut.bin", in this order; the
    // first failure stops the sequence (later files are not looked up), releases what was made and
    // propagates unchanged.
    explicit IBLResources(std::shared_ptr<const VulkanDevice> device);
    // The same with the locator's executable folder given (absent: only the source tree below the
    // working directory is searched).
    IBLResources(std::shared_ptr<const VulkanDevice> device, const std::optional<std::filesystem::path>& executableFolder);

    const std::shared_ptr<VulkanCubemap>& irradianceMap() const noexcept { return irradianceMap_; }
    const std::shared_ptr<VulkanCubemap>& prefilteredMap() const noexcept { return prefilteredMap_; }
    const std::shared_ptr<VulkanTexture>& brdfLUT() const noexcept { return brdfLUT_; }

    // Reads a lookup-table file into a VK_FORMAT_R16G16B16A16_SFLOAT texture.
    static std::shared_ptr<VulkanTexture> loadBRDFLUT(std::shared_ptr<const VulkanDevice> device,
                                                      const std::filesystem::path& path);

private:
    std::shared_ptr<VulkanCubemap> irradianceMap_;
    std::shared_ptr<VulkanCubemap> prefilteredMap_;
    std::shared_ptr<VulkanTexture> brdfLUT_;
};

}  // namespace zintrel
