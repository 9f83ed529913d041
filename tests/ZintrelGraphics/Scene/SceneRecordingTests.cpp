// The renderer scene's frame flow: what a recorded frame contains (read from the recorder's log),
// when update() records nothing, resizing, starting and stopping, cleanup.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "SceneTestSupport.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"
#include "ZintrelGraphics/Vulkan/VulkanTestSupport.hpp"

namespace zintrel {
namespace {

using test::linesStartingWith;
using test::recordedFrame;
using test::SceneUnderTest;

Mesh triangle() {
    Mesh mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    mesh.indices = {0, 1, 2};
    return mesh;
}

// Vulkan matches clear values to attachments by index, so their number has to follow the sample
// count: three at x4, two without multisampling.
TEST(SceneRecording, ClearValuesFollowTheSampleCount) {
    const LogCapture quiet;
    SceneUnderTest msaa(32, 32, MSAAQuality::x4);
    EXPECT_EQ(recordedFrame(*msaa.scene).front(), "beginRenderPass clearValues=3 depth=1");
    SceneUnderTest plain(32, 32, MSAAQuality::none);
    EXPECT_EQ(recordedFrame(*plain.scene).front(), "beginRenderPass clearValues=2 depth=1");
}

// Checks the order and batching of draws from the recorder's log. The entities are created as
// lines, circle, polygon, yet the log must read polygon, line, circle: the order belongs to the
// frame, not to creation.
TEST(SceneRecording, FlatPrimitivesDrawInOrderAndOnlyWhenVisible) {
    const LogCapture quiet;
    SceneUnderTest scene(32, 32);
    VulkanScene& s = *scene.scene;
    const auto segment = [](float y) { return VulkanLineSegment({0, y}, {10, y}, 0, 1, Color(1, 1, 1, 1)); };
    // Line entities of 2, 0 and 5 segments: one draw of 7 instances.
    s.createLineEntity({segment(1), segment(2)});
    // An entity without segments is accepted and adds no instances; it must not split the batch
    // either.
    s.createLineEntity({});
    const EntityId five = s.createLineEntity({segment(1), segment(2), segment(3), segment(4), segment(5)});
    s.createCircleEntity({VulkanCircle({5, 5}, 0, 4, Color(1, 0, 0, 1), Color(0, 0, 0, 1), 1)});
    s.createPolygonEntity({VulkanPolygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {}, 0, Color(0, 1, 0, 1))});
    std::vector<std::string> draws = linesStartingWith(recordedFrame(s), "draw");
    // The square's four points become two triangles, hence 6 vertices in one instance. A line or
    // circle is a quad of 6 vertices repeated per instance, so the lines give 2 + 0 + 5 = 7.
    EXPECT_EQ(draws, (std::vector<std::string>{"draw polygon vertices=6 instances=1", "draw line vertices=6 instances=7",
                                               "draw circle vertices=6 instances=1"}));
    // A hidden entity adds nothing; shown again it is back in the next frame.
    s.setEntityVisible(five, false);
    // Hiding the entity of five leaves 7 - 5 = 2 instances in the same single draw.
    draws = linesStartingWith(recordedFrame(s), "draw line");
    EXPECT_EQ(draws, (std::vector<std::string>{"draw line vertices=6 instances=2"}));
    s.setEntityVisible(five, true);
    EXPECT_EQ(linesStartingWith(recordedFrame(s), "draw line"),
              (std::vector<std::string>{"draw line vertices=6 instances=7"}));
    // Without a visible line nothing of lines is recorded, not even the pipeline.
    s.clearAllEntities();
    const std::vector<std::string> empty = recordedFrame(s);
    EXPECT_EQ(linesStartingWith(empty, "bindPipeline"), std::vector<std::string>{});
    // An empty scene still begins and ends its render pass, so the picture is cleared. The three
    // clear values come from the fixture's default of x4.
    EXPECT_EQ(empty, (std::vector<std::string>{"beginRenderPass clearValues=3 depth=1", "setViewport 32x32",
                                               "endRenderPass"}));
}

TEST(SceneRecording, OnlyAVisibleGhostMeshClearsTheDepthFirst) {
    const LogCapture quiet;
    SceneUnderTest scene(32, 32);
    VulkanScene& s = *scene.scene;
    s.createLineEntity({VulkanLineSegment({0, 0}, {1, 1}, 0, 1, Color(1, 1, 1, 1))});
    const EntityId ghost = s.createMeshEntity(triangle(), false, false, std::nullopt, Material::brushedAluminum);
    // The mesh is visible but not yet a ghost, so the depth must be left alone; the same entity is
    // switched over below.
    EXPECT_EQ(linesStartingWith(recordedFrame(s), "clearDepth").size(), 0U);
    s.setMeshEntityGhost(ghost, true);
    const std::vector<std::string> log = recordedFrame(s);
    const auto clear = std::find(log.begin(), log.end(), "clearDepth 1");
    // Stops here when there is no clear, since the position compared next would mean nothing.
    ASSERT_NE(clear, log.end());
    EXPECT_LT(clear - log.begin(), std::find(log.begin(), log.end(), "bindPipeline line") - log.begin());
    s.setEntityVisible(ghost, false);
    EXPECT_EQ(linesStartingWith(recordedFrame(s), "clearDepth").size(), 0U);
}

TEST(SceneUpdate, RecordsNothingWhileAFrameWaitsOrNoSlotIsFree) {
    const LogCapture quiet;
    SceneUnderTest scene(16, 16);
    VulkanScene& s = *scene.scene;
    // No render thread takes the first frame: the second update records nothing, reserves nothing.
    EXPECT_TRUE(s.update());
    // The first frame still waits in the mailbox, so this call must refuse before it touches the
    // frame counter or a slot; the next two lines check both.
    EXPECT_FALSE(s.update());
    EXPECT_EQ(s.currentFrame(), 1);
    EXPECT_EQ(s.handOff().frameSync->availableSlots(), 1);
    // No thread was started; the call is here to drop the waiting frame and free its slot, without
    // which the two reservations below could not both succeed.
    s.stopRenderThread();
    // Both slots taken (in flight, as far as the scene can tell) and the mailbox empty.
    ASSERT_TRUE(s.handOff().frameSync->tryReserveSlot());
    ASSERT_TRUE(s.handOff().frameSync->tryReserveSlot());
    // With the mailbox empty, the lack of a free slot is the reason left for refusing, and nothing
    // may be put in the mailbox on the way out.
    EXPECT_FALSE(s.update());
    EXPECT_FALSE(s.handOff().pendingFrame->withLock([](const std::optional<PendingFrame>& f) { return f.has_value(); }));
    s.stopRenderThread();
    // After cleanup nothing is ever recorded again.
    s.cleanup();
    EXPECT_FALSE(s.update());
    // Still 1 after two more refused updates: the counter moves with recorded frames, not with
    // calls.
    EXPECT_EQ(s.currentFrame(), 1);
}

TEST(SceneLifecycle, ConstructionStartStopAndCleanupSayWhatHappened) {
    // Has to exist before the scene, because the transfer bridge line is written during
    // construction.
    const LogCapture capture;
    SceneUnderTest scene(16, 16);
    VulkanScene& s = *scene.scene;
    EXPECT_TRUE(s.handOff().transferBridge);  // lavapipe is single-queue
    s.startRenderThread();
    // Starting and cleaning up are both repeatable: the second call of each only reports that
    // there is nothing to do. Cleanup is called with the thread running, so it has to stop it
    // itself, which is why "Render thread stopped" appears between its own two lines.
    s.startRenderThread();
    s.cleanup();
    s.cleanup();
    const std::vector<std::string> lines = linesStartingWith(capture.consoleLines(), "[VulkanScene]");
    EXPECT_EQ(lines, (std::vector<std::string>{"[VulkanScene] Created transfer bridge for single-queue mode",
                                               "[VulkanScene] Render thread started",
                                               "[VulkanScene] Render thread already running",
                                               "[VulkanScene] Starting cleanup...",
                                               "[VulkanScene] Render thread stopped",
                                               "[VulkanScene] Cleanup complete",
                                               "[VulkanScene] Already cleaned up, skipping"}));
    EXPECT_FALSE(s.isRenderThreadRunning());
    // Cleanup gives up the renderers, so the accessor returns null from here on.
    EXPECT_EQ(s.lineRenderer(), nullptr);
}

// A helper whose second slot has no depth view.
class HelperWithoutSecondDepth : public HeadlessRenderHelper {
public:
    using HeadlessRenderHelper::HeadlessRenderHelper;
    std::optional<VkImageView> depthImageView(int64_t slot) const override {
        if (slot == 1) return std::nullopt;
        return HeadlessRenderHelper::depthImageView(slot);
    }
};

TEST(SceneLifecycle, AMissingDepthViewFailsConstruction) {
    const LogCapture quiet;
    auto helper = std::make_shared<HelperWithoutSecondDepth>(test::sharedDevice(), 16, 16);
    try {
        // The constructor itself must throw; reaching the next line means that a scene was built
        // with only one usable depth buffer.
        VulkanScene scene(test::sharedDevice(), helper);
        FAIL() << "built";
    } catch (const VulkanError& error) {
        // Slots count from 0, so the second one is reported as frame 1.
        EXPECT_EQ(error.description(), "Depth buffer not available for frame 1");
    }
}

TEST(SceneLifecycle, ResizeWhileRunningRestartsAtTheNewSize) {
    const LogCapture capture;
    SceneUnderTest scene(64, 48);
    VulkanScene& s = *scene.scene;
    s.createLineEntity({VulkanLineSegment({-1, 0}, {1, 0}, 0, 200, Color(1, 0, 0, 1))});
    // Besides drawing, this starts the render thread, so the resize below meets a running scene.
    ASSERT_TRUE(scene.drawFrame());
    // Marks where the resize's own lines begin. Without the cut, the search below would find the
    // "Render thread started" of the first start and the order check would fail.
    const std::size_t before = capture.consoleLines().size();
    s.resize(40, 30);
    const std::vector<std::string> all = capture.consoleLines();
    const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    // Gives the index of the first matching line, or the number of lines when there is none.
    const auto at = [&](std::string_view line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    const auto count = static_cast<std::ptrdiff_t>(lines.size());
    EXPECT_LT(at("[VulkanScene] Render thread stopped"), at("[ReadbackTarget] Resized to 40x30"));
    EXPECT_LT(at("[ReadbackTarget] Resized to 40x30"), at("[VulkanScene] Render thread started"));
    // Closes the chain stopped < resized < started < count. A missing line would have the index
    // count, so this last bound also proves that all three were written.
    EXPECT_LT(at("[VulkanScene] Render thread started"), count);
    EXPECT_TRUE(s.isRenderThreadRunning());
    const auto frame = scene.drawFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 40U);
    EXPECT_EQ(frame->height, 30U);
    // A zero size changes nothing; a resize while stopped leaves the thread stopped.
    s.resize(0, 30);
    // The height of 30 was valid, but one zero side is enough for the whole request to be ignored.
    EXPECT_EQ(scene.helper->width(), 40U);
    s.stopRenderThread();
    // A frame recorded while stopped is dropped by the resize: its framebuffers are gone.
    EXPECT_TRUE(s.update());
    s.resize(20, 10);
    EXPECT_FALSE(s.isRenderThreadRunning());
    EXPECT_EQ(scene.helper->height(), 10U);
    EXPECT_FALSE(s.handOff().pendingFrame->withLock([](const std::optional<PendingFrame>& f) { return f.has_value(); }));
    // Drawing starts the stopped thread again, and the frame must come from the new framebuffers.
    const auto resized = scene.drawFrame();
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->width, 20U);
}

TEST(SceneLifecycle, AFailedResizeRecordsNothingUntilAResizeSucceeds) {
    const LogCapture quiet;
    SceneUnderTest scene(32, 24);
    VulkanScene& s = *scene.scene;
    ASSERT_TRUE(scene.drawFrame());
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(test::sharedDevice()->physicalDevice(), &properties);
    // One pixel wider than the device's largest 2D image, so the new targets cannot be created and
    // the resize throws.
    EXPECT_THROW(s.resize(properties.limits.maxImageDimension2D + 1, 8), VulkanError);
    // The thread was running before the attempt. After a failure it stays stopped, and update()
    // refuses to record, since there are no targets of a valid size to draw into.
    EXPECT_FALSE(s.isRenderThreadRunning());
    EXPECT_FALSE(s.update());
    s.resize(24, 16);
    // A resize leaves a stopped thread stopped, so recovering takes both steps: a resize that
    // succeeds, then a start.
    s.startRenderThread();
    const auto frame = scene.drawFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 24U);
}

TEST(SceneLifecycle, TheClearColourReachesTheNextFrameAndTheRenderThreadsCopy) {
    const LogCapture quiet;
    SceneUnderTest scene(16, 16);
    scene.scene->setClearColor({0, 0, 0, 1});
    // The shared copy must change at once, before a frame has been recorded.
    EXPECT_EQ(scene.scene->handOff().clearColor->withLock([](const ClearColor& c) { return c; }),
              (ClearColor{0, 0, 0, 1}));
    const auto frame = scene.drawFrame();
    ASSERT_TRUE(frame);
    // The scene has no entities, so the middle of the 16x16 picture shows the bare clear colour: 0
    // stays 0 and the alpha of 1 becomes 255.
    EXPECT_EQ(frame->rgba(8, 8), (test::Pixel{0, 0, 0, 255}));
}

}  // namespace
}  // namespace zintrel
