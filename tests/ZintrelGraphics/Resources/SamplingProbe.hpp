// Reads textures and cube maps back the way shaders see them: their images are sampled only (no
// transfer-source use), so a probe draws one pixel that samples the texture and reads that pixel.
#pragma once

#include <array>
#include <memory>

#include <vulkan/vulkan.h>

#include "ZintrelGraphics/Resources/VulkanCubemap.hpp"
#include "ZintrelGraphics/Resources/VulkanTexture.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"

namespace zintrel::test {

class SamplingProbe {
public:
    explicit SamplingProbe(std::shared_ptr<const VulkanDevice> device);
    ~SamplingProbe();

    // The texture sampled at (u, v), level 0.
    std::array<float, 4> sample(const VulkanTexture& texture, float u, float v);
    // The cube map sampled in a direction at a level.
    std::array<float, 4> sample(const VulkanCubemap& cubemap, std::array<float, 3> direction, float lod);

private:
    struct State;
    std::array<float, 4> draw(const VulkanTexture& texture, const VulkanCubemap& cubemap,
                              const std::array<float, 6>& probe);
    std::unique_ptr<State> state_;
};

}  // namespace zintrel::test
