// Scenes on lavapipe for the renderer tests: a headless helper and a VulkanScene over the shared
// device, and the loop that gets one frame through the render thread.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <string>

#include "ZintrelGraphics/Frame/HeadlessRenderHelper.hpp"
#include "ZintrelGraphics/Model/OrbitCamera.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"

namespace zintrel::test {

using Pixel = std::array<uint8_t, 4>;

struct SceneUnderTest {
    std::shared_ptr<HeadlessRenderHelper> helper;
    std::shared_ptr<VulkanScene> scene;

    explicit SceneUnderTest(uint32_t width = 64, uint32_t height = 48, MSAAQuality msaa = MSAAQuality::x4);
    // Records a frame (signalling until a slot is free) and waits until it is published; null
    // after half a minute without it. Starts the render thread when it is not running. The frame
    // shows every change made before the call.
    std::shared_ptr<const ReadbackFrame> drawFrame();
};

// The colour as the 8-bit pixel a frame of it shows.
Pixel pixelOf(const Color& color);
// The lines of `lines` that start with `prefix`, in order.
std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, std::string_view prefix);
// Records one frame with the recorder's log attached and returns the log; the frame is dropped
// again (no render thread takes it), which also frees its slot.
std::vector<std::string> recordedFrame(VulkanScene& scene);

// The pixel (x right, y down) a world point lands on under the scene's camera.
Vec2f projectToPixel(const CameraUniforms& camera, Vec3f point, uint32_t width, uint32_t height);
inline Pixel at(const ReadbackFrame& frame, Vec2f pixel) {
    return frame.rgba(static_cast<uint32_t>(pixel.x), static_cast<uint32_t>(pixel.y));
}

// The share of pixels whose every channel is within `tolerance` of the golden picture's (0 when the
// sizes differ or the golden cannot be read). With ZINTREL_KEEP_PICTURES set, the frame is written
// beside the golden as "<name>.actual.png" for a look.
double goldenAgreement(const ReadbackFrame& frame, const std::string& goldenName, int tolerance = 3);

// "(r, g, b, a)", for failure messages.
std::string describe(const Pixel& pixel);
// True when every channel is within `tolerance` of the expected one.
bool near(const Pixel& actual, const Pixel& expected, int tolerance = 2);

}  // namespace zintrel::test
