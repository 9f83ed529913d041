// Scenes on lavapipe for the renderer tests: a headless helper and a VulkanScene over the shared
// device, and the loop that gets one frame through the render thread.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>

#include "ZintrelGraphics/Frame/HeadlessRenderHelper.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"

namespace zintrel::test {

using Pixel = std::array<uint8_t, 4>;

struct SceneUnderTest {
    std::shared_ptr<HeadlessRenderHelper> helper;
    std::unique_ptr<VulkanScene> scene;

    explicit SceneUnderTest(uint32_t width = 64, uint32_t height = 48, MSAAQuality msaa = MSAAQuality::x4);
    // Records a frame (signalling until a slot is free) and waits until it is published; null
    // after a few seconds without it. Starts the render thread when it is not running.
    std::shared_ptr<const ReadbackFrame> drawFrame();
};

// The colour as the 8-bit pixel a frame of it shows.
Pixel pixelOf(const Color& color);
// "(r, g, b, a)", for failure messages.
std::string describe(const Pixel& pixel);
// True when every channel is within `tolerance` of the expected one.
bool near(const Pixel& actual, const Pixel& expected, int tolerance = 2);

}  // namespace zintrel::test
