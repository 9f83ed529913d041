/*
 * Builds headless scenes on the shared test device, gets frames out of them and judges the pixels.
 * A frame goes one of two ways: drawFrame uses the render thread and waits for the published
 * picture, while recordedFrame expects no running thread, keeps the command log and drops the
 * frame. Both go through the scene's hand-off, where a frame left waiting makes the next update()
 * return false. The remaining helpers compare pixels with colours, projected points or golden
 * pictures.
 */
#include "SceneTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ZintrelGraphics/Resources/PNGImage.hpp"

#include "Support/BuildPaths.hpp"

#include "ZintrelGraphics/Vulkan/VulkanTestSupport.hpp"

// The Vulkan test fixtures (lavapipe pinned, one shared device) are those of the device-layer tests.
#include "ZintrelGraphics/Vulkan/VulkanTestSupport.cpp"

namespace zintrel::test {

// The scene is built from the helper member, so the helper must stay declared first in the struct:
// members are initialised in declaration order.
SceneUnderTest::SceneUnderTest(uint32_t width, uint32_t height, MSAAQuality msaa)
    : helper(std::make_shared<HeadlessRenderHelper>(sharedDevice(), width, height, msaa)),
      scene(std::make_shared<VulkanScene>(sharedDevice(), helper)) {}

std::shared_ptr<const ReadbackFrame> SceneUnderTest::drawFrame() {
    using namespace std::chrono_literals;
    if (!scene->isRenderThreadRunning()) scene->startRenderThread();
    // One deadline covers both loops, so waiting for a slot shortens the time left for publishing.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!scene->update()) {
        scene->signalFrame();
        if (std::chrono::steady_clock::now() > deadline) return nullptr;
        std::this_thread::sleep_for(100us);
    }
    // Read after the successful update(), so it names the frame just recorded and an older picture
    // is not taken for it.
    const int64_t serial = scene->currentFrame();
    std::shared_ptr<const ReadbackFrame> frame;
    while (!frame && std::chrono::steady_clock::now() < deadline) {
        scene->signalFrame();
        frame = helper->waitForFrame(serial, 20ms);
    }
    return frame;
}

Pixel pixelOf(const Color& color) {
    // Clamps before scaling, so 1.2 gives 255 instead of wrapping; 0.5 gives 127.5, rounded to
    // 128.
    const auto channel = [](float c) { return static_cast<uint8_t>(std::lround(std::max(std::min(c, 1.0F), 0.0F) * 255)); };
    return {channel(color.r), channel(color.g), channel(color.b), channel(color.a)};
}

std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, std::string_view prefix) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (line.starts_with(prefix)) out.push_back(line);
    }
    return out;
}

std::vector<std::string> recordedFrame(VulkanScene& scene) {
    std::vector<std::string> log;
    scene.setRecordingLog(&log);
    EXPECT_TRUE(scene.update());
    // The log is a local, so the scene must let go of its address before this function returns.
    scene.setRecordingLog(nullptr);
    scene.stopRenderThread();
    return log;
}

Vec2f projectToPixel(const CameraUniforms& camera, Vec3f point, uint32_t width, uint32_t height) {
    const Vec4f clip = camera.projection * (camera.view * Vec4f{point.x, point.y, point.z, 1.0F});
    // Divides by w, then maps -1..1 to the picture: at a height of 480, -0.5 lands on row 120.
    // There is no flip, as Vulkan's y already runs down. The point must lie in front of the
    // camera.
    return {(clip.x / clip.w + 1.0F) * 0.5F * static_cast<float>(width),
            (clip.y / clip.w + 1.0F) * 0.5F * static_cast<float>(height)};
}

double goldenAgreement(const ReadbackFrame& frame, const std::string& goldenName, int tolerance) {
    const std::filesystem::path golden = std::filesystem::path(buildpaths::sourceDir) / "tests/ZintrelGraphics/Scene/goldens" / (goldenName + ".png");
    const RGBAImage actual{frame.width, frame.height, frame.rgbaPixels()};
    // Written before the golden is read, so a picture is there even when no golden exists yet.
    if (std::getenv("ZINTREL_KEEP_PICTURES") != nullptr) {
        const std::vector<std::byte> png = encodePNG(actual);
        std::ofstream(golden.parent_path() / (goldenName + ".actual.png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    std::ifstream file(golden, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto decoded = decodePNG(std::as_bytes(std::span(bytes.data(), bytes.size())));
    const auto* expected = std::get_if<RGBAImage>(&decoded);
    if (expected == nullptr || expected->width != frame.width || expected->height != frame.height) return 0;
    std::size_t agreeing = 0;
    const std::size_t pixels = std::size_t{frame.width} * frame.height;
    for (std::size_t p = 0; p < pixels; ++p) {
        bool same = true;
        for (std::size_t c = 0; c < 4; ++c) {
            // Widened to int so that the difference can be negative. At a tolerance of 3, 100
            // agrees with 103 but not with 104, and one channel that is off rules out the pixel.
            same = same && std::abs(int{actual.pixels[4 * p + c]} - int{expected->pixels[4 * p + c]}) <= tolerance;
        }
        agreeing += same ? 1 : 0;
    }
    // At 640x480, a share of 0.995 leaves room for 1536 differing pixels out of 307200.
    return static_cast<double>(agreeing) / static_cast<double>(pixels);
}

std::string describe(const Pixel& pixel) {
    // to_string promotes the bytes to int, so they print as numbers, not characters.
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
