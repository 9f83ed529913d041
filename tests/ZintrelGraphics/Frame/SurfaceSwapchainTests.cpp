// The window presenter on a plain X window, where an X server is at hand (run under xvfb-run; the
// tests skip without DISPLAY or without the X client library at build time). Also the pure image
// count rule.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FrameTestSupport.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Frame/SurfaceRenderHelper.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"
#include "ZintrelGraphics/Vulkan/VulkanInstance.hpp"
#include "ZintrelGraphics/Vulkan/VulkanTestSupport.hpp"

#ifdef ZINTREL_TEST_XCB
#include <xcb/xcb.h>
#include <vulkan/vulkan_xcb.h>
#endif

namespace zintrel {
namespace {

using namespace std::chrono_literals;

TEST(SurfaceSwapchain, ImageCountIsOneAboveTheMinimumWithinTheMaximum) {
    struct Case {
        uint32_t minimum, maximum, expected;
    };
    // A maximum of 0 is Vulkan's way of saying there is no upper limit, so 2 gives 3 and 4 gives 5
    // unclamped. With minimum and maximum both 3, the wanted 4 is cut back to 3.
    for (const Case& c : {Case{2, 0, 3}, Case{3, 3, 3}, Case{1, 8, 2}, Case{4, 0, 5}}) {
        VkSurfaceCapabilitiesKHR capabilities{};
        capabilities.minImageCount = c.minimum;
        capabilities.maxImageCount = c.maximum;
        EXPECT_EQ(swapchainImageCount(capabilities), c.expected) << c.minimum << "/" << c.maximum;
    }
}

#ifdef ZINTREL_TEST_XCB

// A plain top-level X window.
class XcbWindow : public PresentSurface {
public:
    // Creating and mapping only queue requests on the connection, so the constructor ends with a
    // round trip: when it returns, the server has processed both. The connection is borrowed and
    // must outlive the window.
    XcbWindow(xcb_connection_t* connection, uint16_t width, uint16_t height) : connection_(connection) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(connection_, window_);
        sync();
    }
    ~XcbWindow() override {
        xcb_destroy_window(connection_, window_);
        // The destroy request would otherwise sit in the client's output buffer. No reply is
        // awaited.
        xcb_flush(connection_);
    }
    // Asks the server each time rather than remembering the constructor's size, so a resize shows
    // here. The reply is heap memory that the caller of xcb must free.
    std::pair<double, double> drawableSize() const override {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window_), nullptr);
        std::pair<double, double> size{geometry->width, geometry->height};
        free(geometry);
        return size;
    }
    void setDrawableSize(uint32_t width, uint32_t height) override {
        // The values must follow the order of the mask bits, lowest first: width, then height.
        const uint32_t values[] = {width, height};
        xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        sync();
    }
    std::string describe() const override { return "X window " + std::to_string(window_); }
    VkResult createSurface(VkInstance instance, VkSurfaceKHR* surface) override {
        VkXcbSurfaceCreateInfoKHR info{};
        info.sType = VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR;
        info.connection = connection_;
        info.window = window_;
        return vkCreateXcbSurfaceKHR(instance, &info, nullptr, surface);
    }
    // The window's pixel at (x, y) as (r, g, b).
    std::array<uint8_t, 3> pixel(int16_t x, int16_t y) const {
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            connection_, xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, x, y, 1, 1, ~0U), nullptr);
        std::array<uint8_t, 3> rgb{};
        // A failed request yields no reply, and the result then stays black. Neither test colour
        // is black, so a caller polling for one simply tries again. The channels are read as blue,
        // green, red from a four-byte pixel, which assumes a 32-bit little-endian visual.
        if (image != nullptr && xcb_get_image_data_length(image) >= 4) {
            const uint8_t* bgrx = xcb_get_image_data(image);
            rgb = {bgrx[2], bgrx[1], bgrx[0]};
        }
        free(image);
        return rgb;
    }

private:
    // The focus itself is of no interest. The server handles one connection's requests in order,
    // so having this reply means that everything sent earlier has been processed.
    void sync() const { free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
};

TEST(SurfaceSwapchain, PresentsFramesOnAnXWindowAndSurvivesAFailedSubmission) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X server (DISPLAY unset)";
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        // xcb_connect hands back a connection object even on failure, and it still has to be
        // released.
        xcb_disconnect(connection);
        GTEST_SKIP() << "X server not reachable";
    }
    const LogCapture capture;
    {
        // Everything that uses the connection lives in this inner block, because the window's
        // destructor sends requests and must run before the disconnect below.
        auto window = std::make_shared<XcbWindow>(connection, 160, 120);
        auto instance = std::make_shared<VulkanInstance>(std::vector<std::string>{"VK_KHR_xcb_surface"});
        auto device = std::make_shared<VulkanDevice>(instance);
        auto swapchain = std::make_shared<SurfaceSwapchain>(instance, device, window, 2, MSAAQuality::x4);
        EXPECT_EQ(swapchain->width(), 160U);
        EXPECT_GE(swapchain->imageCount(), 2);
        auto helper = std::make_shared<SurfaceRenderHelper>(swapchain);
        // The 21st submission (frame 11's rendering) fails; the frame is abandoned soundly and
        // presented cleared.
        std::atomic<int> calls{0};
        helper->setSubmitFunction([&](VkQueue queue, const VkSubmitInfo& info, VkFence fence) {
            // Calls 1 to 20 belong to the first ten frames, two each, so call 21 is the first of
            // frame 11. Only that one call is refused; later ones reach the real queue. The
            // counter is captured by reference and so must outlive the render thread's last
            // submission.
            if (++calls == 21) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
            return vkQueueSubmit(queue, 1, &info, fence);
        });
        test::ClearFrameProducer producer(device, helper);
        producer.startRenderThread();
        // Counts serials rather than loop turns, so a turn that records no frame is just repeated.
        // The second loop keeps signalling to let the render thread notice finished frames. Both
        // loops share one 20-second deadline, and missing it returns false instead of hanging.
        const auto runFrames = [&](int64_t count, const ClearColor& color) {
            const int64_t target = producer.newestSerial() + count;
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (producer.newestSerial() < target && std::chrono::steady_clock::now() < deadline) {
                producer.update(color);
                producer.signal();
                std::this_thread::sleep_for(1ms);
            }
            while (helper->renderThread()->completedSerial() < target && std::chrono::steady_clock::now() < deadline) {
                producer.signal();
                std::this_thread::sleep_for(1ms);
            }
            return helper->renderThread()->completedSerial() >= target;
        };
        // A completed frame reaches the window when the X server has taken the presented image: the
        // pixel is read until it shows the colour (or the wait ends and the check says what it was).
        const auto pixelOnceShown = [&](int16_t x, int16_t y, std::array<uint8_t, 3> wanted) {
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            std::array<uint8_t, 3> seen = window->pixel(x, y);
            while (seen != wanted && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(5ms);
                seen = window->pixel(x, y);
            }
            return seen;
        };
        // Sixty frames take the run past the refused submission, so reaching the target also shows
        // that the completed serial moves on beyond the abandoned frame.
        ASSERT_TRUE(runFrames(60, {0, 1, 0, 1}));
        EXPECT_EQ(pixelOnceShown(80, 60, {0, 255, 0}), (std::array<uint8_t, 3>{0, 255, 0}));

        producer.resize(100, 80);
        EXPECT_EQ(swapchain->width(), 100U);
        // The new colour shares no channel value with the green before it, so a stale image cannot
        // pass the check. The pixel read is the centre of the resized 100 by 80 window.
        ASSERT_TRUE(runFrames(10, {1, 0, 1, 1}));
        EXPECT_EQ(pixelOnceShown(50, 40, {255, 0, 255}), (std::array<uint8_t, 3>{255, 0, 255}));

        const auto start = std::chrono::steady_clock::now();
        // Stopped explicitly so that the time to stop can be measured, while the helper and the
        // submission counter are still alive.
        producer.stopRenderThread();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    }
    xcb_disconnect(connection);
    // Read after the block has closed, so messages logged during teardown are included.
    const std::vector<std::string> lines = capture.consoleLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[SurfaceRenderThread] vkQueueSubmit (render) failed: " +
                            std::to_string(VK_ERROR_OUT_OF_DEVICE_MEMORY)),
              lines.end());
    // Matches part of a line, unlike the whole-line search above, so a present failure counts
    // whatever prefix or result code surrounds it.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("Present failed") != std::string::npos; }),
              0);
}

#endif

}  // namespace
}  // namespace zintrel
