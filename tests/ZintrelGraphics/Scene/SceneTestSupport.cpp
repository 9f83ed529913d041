#include "SceneTestSupport.hpp"

#include <cmath>
#include <cstdlib>
#include <thread>

#include "../Vulkan/VulkanTestSupport.hpp"

// The Vulkan test fixtures (lavapipe pinned, one shared device) are those of the device-layer tests.
#include "../Vulkan/VulkanTestSupport.cpp"

namespace zintrel::test {

SceneUnderTest::SceneUnderTest(uint32_t width, uint32_t height, MSAAQuality msaa)
    : helper(std::make_shared<HeadlessRenderHelper>(sharedDevice(), width, height, msaa)),
      scene(std::make_unique<VulkanScene>(sharedDevice(), helper)) {}

std::shared_ptr<const ReadbackFrame> SceneUnderTest::drawFrame() {
    using namespace std::chrono_literals;
    if (!scene->isRenderThreadRunning()) scene->startRenderThread();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!scene->update()) {
        scene->signalFrame();
        if (std::chrono::steady_clock::now() > deadline) return nullptr;
        std::this_thread::sleep_for(100us);
    }
    const int64_t serial = scene->currentFrame();
    std::shared_ptr<const ReadbackFrame> frame;
    while (!frame && std::chrono::steady_clock::now() < deadline) {
        scene->signalFrame();
        frame = helper->waitForFrame(serial, 20ms);
    }
    return frame;
}

Pixel pixelOf(const Color& color) {
    const auto channel = [](float c) { return static_cast<uint8_t>(std::lround(std::max(std::min(c, 1.0F), 0.0F) * 255)); };
    return {channel(color.r), channel(color.g), channel(color.b), channel(color.a)};
}

std::string describe(const Pixel& pixel) {
    return "(" + std::to_string(pixel[0]) + ", " + std::to_string(pixel[1]) + ", " + std::to_string(pixel[2]) + ", " +
           std::to_string(pixel[3]) + ")";
}

bool near(const Pixel& actual, const Pixel& expected, int tolerance) {
    for (std::size_t i = 0; i < 4; ++i) {
        if (std::abs(int{actual[i]} - int{expected[i]}) > tolerance) return false;
    }
    return true;
}

}  // namespace zintrel::test
