// The document scene's pictures through the render tool's named scenes: a refreshed cube framed by
// resetCamera(), the torus test scene, input replayed before the capture, and the tool's event
// scripts.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "RenderEvents.hpp"
#include "RenderScenes.hpp"
#include "SceneTestSupport.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Vulkan/VulkanTestSupport.hpp"

namespace zintrel {
namespace {

using test::describe;
using test::near;
using test::Pixel;

std::shared_ptr<const ReadbackFrame> drawDriven(const char* name, uint32_t width, uint32_t height,
                                                const std::vector<InputEvent>& events = {}) {
    const auto helper = std::make_shared<HeadlessRenderHelper>(test::sharedDevice(), width, height, MSAAQuality::x4);
    auto drawn = render::renderNamedScene(test::sharedDevice(), helper, name, width, height, events, 3);
    if (const auto* message = std::get_if<std::string>(&drawn)) {
        ADD_FAILURE() << *message;
        return nullptr;
    }
    return std::get<std::shared_ptr<const ReadbackFrame>>(drawn);
}

// The document scene's background, 0.15, 0.15, 0.18.
const Pixel background{38, 38, 46, 255};

// The rows of column x that are not background.
int coveredRows(const ReadbackFrame& frame, uint32_t x) {
    int rows = 0;
    for (uint32_t y = 0; y < frame.height; ++y) rows += near(frame.rgba(x, y), background, 2) ? 0 : 1;
    return rows;
}

TEST(DocumentPicture, ACubeIsFramedInTheMiddleOfTheView) {
    const LogCapture quiet;
    const auto frame = drawDriven("part:cube", 320, 240);
    ASSERT_TRUE(frame);
    EXPECT_FALSE(near(frame->rgba(160, 120), background, 2)) << describe(frame->rgba(160, 120));
    // The gizmo sits in the bottom-left corner; the other corners show the background.
    for (const auto& [x, y] : {std::pair{3U, 3U}, {316U, 3U}, {316U, 236U}}) {
        EXPECT_TRUE(near(frame->rgba(x, y), background, 2)) << x << "," << y << " " << describe(frame->rgba(x, y));
    }
    // Framed at 2.5 times its size, a face of the cube spans about 60 % of the view's height.
    const double share = coveredRows(*frame, 160) / 240.0;
    EXPECT_GT(share, 0.55);
    EXPECT_LT(share, 0.65);
}

TEST(DocumentPicture, TheTorusRingCrossesEveryRayFromTheCentre) {
    const LogCapture quiet;
    const auto frame = drawDriven("torus", 320, 240);
    ASSERT_TRUE(frame);
    const Pixel ring{0, 128, 255, 255};
    // 12 units of height over 240 pixels: the ring of radius 3 lies 60 pixels from the centre.
    for (int k = 0; k < 32; ++k) {
        const double angle = (k + 0.5) * 2 * std::numbers::pi / 32;  // off the axes
        bool crossed = false;
        for (double r = 50; r <= 70 && !crossed; r += 0.5) {
            const auto x = static_cast<uint32_t>(std::lround(160 + r * std::cos(angle)));
            const auto y = static_cast<uint32_t>(std::lround(120 - r * std::sin(angle)));
            crossed = near(frame->rgba(x, y), ring, 3);
        }
        EXPECT_TRUE(crossed) << "ray " << k;
    }
    EXPECT_TRUE(near(frame->rgba(110, 120), Pixel{255, 0, 0, 255}, 3)) << describe(frame->rgba(110, 120));
    EXPECT_TRUE(near(frame->rgba(160, 40), Pixel{0, 255, 0, 255}, 3)) << describe(frame->rgba(160, 40));
}

TEST(DocumentPicture, ReplayedInputTurnsTheViewBeforeTheCapture) {
    const LogCapture quiet;
    const auto still = drawDriven("part:cube", 160, 120);
    const auto script = render::parseEvents("down 80 60; drag 100 0; up 180 60");
    ASSERT_TRUE(std::holds_alternative<std::vector<InputEvent>>(script));
    const auto turned = drawDriven("part:cube", 160, 120, std::get<std::vector<InputEvent>>(script));
    ASSERT_TRUE(still && turned);
    // Seen face on, the cube is as wide as it is high; turned half a radian about the vertical, a side
    // face shows beside the front one and the cube looks wider.
    int stillWidth = 0, turnedWidth = 0;
    for (uint32_t x = 0; x < 160; ++x) {
        stillWidth += near(still->rgba(x, 60), background, 2) ? 0 : 1;
        turnedWidth += near(turned->rgba(x, 60), background, 2) ? 0 : 1;
    }
    EXPECT_GT(turnedWidth, stillWidth + 5);
}

TEST(RenderEvents, AlsoReadsRotationsClickCountsAndComments) {
    const auto events = render::parseEvents("# turn, then press twice\nrotate 0.15\ndown 10 20 3\n");
    ASSERT_TRUE(std::holds_alternative<std::vector<InputEvent>>(events));
    const auto& list = std::get<std::vector<InputEvent>>(events);
    ASSERT_EQ(list.size(), 2U);
    EXPECT_EQ(std::get<InputEvent::Rotate>(list[0].value).angle, 0.15F);
    EXPECT_EQ(std::get<InputEvent::PointerDown>(list[1].value).clickCount, 3);
    for (const char* bad : {"rotate", "rotate 1 2", "rotate nan", "down 1 2 0", "down 1 2 -1"}) {
        EXPECT_TRUE(std::holds_alternative<std::string>(render::parseEvents(bad))) << bad;
    }
}

}  // namespace
}  // namespace zintrel
