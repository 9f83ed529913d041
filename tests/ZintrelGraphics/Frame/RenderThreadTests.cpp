// Frames recorded on the main thread reaching CPU images through the render thread and the
// readback presenter: colours per frame, back-pressure, failed submissions, resizing, retired
// resources and the thread's name.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "FrameTestSupport.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Frame/HeadlessRenderHelper.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"
#include "ZintrelGraphics/Vulkan/VulkanTestSupport.hpp"

namespace zintrel {
namespace {

using namespace std::chrono_literals;
using test::ClearFrameProducer;
using test::sharedDevice;
using Pixel = std::array<uint8_t, 4>;

constexpr ClearColor red{1, 0, 0, 1};
constexpr ClearColor blue{0, 0, 1, 1};
constexpr Pixel redPixel{255, 0, 0, 255};
constexpr Pixel bluePixel{0, 0, 255, 255};

bool contains(const std::vector<std::string>& lines, std::string_view line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::shared_ptr<HeadlessRenderHelper> headless(uint32_t width = 64, uint32_t height = 48,
                                               MSAAQuality msaa = MSAAQuality::x4) {
    return std::make_shared<HeadlessRenderHelper>(sharedDevice(), width, height, msaa);
}

// Records a frame of the colour (signalling until a slot is free) and waits until it is published;
// null after half a minute without it.
std::shared_ptr<const ReadbackFrame> frameAfterUpdate(ClearFrameProducer& producer, HeadlessRenderHelper& helper,
                                                      const ClearColor& color) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!producer.update(color)) {
        producer.signal();
        if (std::chrono::steady_clock::now() > deadline) return nullptr;
        std::this_thread::sleep_for(100us);
    }
    producer.signal();
    return helper.waitForFrame(producer.newestSerial(), 30s);
}

TEST(ReadbackTarget, RefusesEmptyAndOversizedTargets) {
    const LogCapture quiet;
    try {
        HeadlessRenderHelper helper(sharedDevice(), 0, 600);
        FAIL() << "made";
    } catch (const VulkanError& error) {
        EXPECT_EQ(error.description(), "Invalid target size: 0x600");
    }
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(sharedDevice()->physicalDevice(), &properties);
    const uint32_t beyond = properties.limits.maxImageDimension2D + 1;
    EXPECT_THROW(HeadlessRenderHelper(sharedDevice(), beyond, 4), VulkanError);
    EXPECT_FALSE(msaaQualityFromRawValue(2));
    EXPECT_EQ(msaaQualityFromRawValue(4), MSAAQuality::x4);
}

TEST(ReadbackTarget, ViewsPerSlotFollowTheSampleCount) {
    const LogCapture quiet;
    auto plain = headless(16, 16, MSAAQuality::none);
    EXPECT_FALSE(plain->msaaEnabled());
    EXPECT_EQ(plain->msaaImageView(1), std::nullopt);
    EXPECT_EQ(plain->renderTargetImageView(1), plain->resolveImageView(1));
    EXPECT_NE(plain->resolveImageView(0), plain->resolveImageView(1));
    auto msaa = headless(16, 16, MSAAQuality::x4);
    EXPECT_EQ(msaa->sampleCount(), VK_SAMPLE_COUNT_4_BIT);
    EXPECT_EQ(msaa->renderTargetImageView(1), msaa->msaaImageView(1));
    EXPECT_NE(msaa->renderTargetImageView(1), msaa->resolveImageView(1));
    EXPECT_EQ(msaa->imageCount(), 2);
}

TEST(RenderThread, EveryFrameShowsItsOwnColour) {
    // 100 frames alternating red and blue as fast as the hand-off takes them: every published image
    // carries its own frame's colour, and no more than two frames are ever recorded but unfinished.
    const LogCapture quiet;
    auto helper = headless();
    ClearFrameProducer producer(sharedDevice(), helper);
    std::mutex lock;
    std::vector<std::pair<int64_t, Pixel>> published;
    helper->readbackTarget()->setFrameObserver([&](const ReadbackFrame& frame) {
        std::lock_guard guard(lock);
        published.emplace_back(frame.serial, frame.rgba(frame.width / 2, frame.height / 2));
    });
    producer.startRenderThread();
    int64_t mostOutstanding = 0;
    int refusedWhileFull = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (producer.newestSerial() < 100 && std::chrono::steady_clock::now() < deadline) {
        // Odd frames red, even ones blue.
        const auto nextColor = [&] { return producer.newestSerial() % 2 == 0 ? red : blue; };
        if (producer.update(nextColor())) {
            const int64_t completed = producer.retired()->completedSerial();
            mostOutstanding = std::max(mostOutstanding, producer.newestSerial() - completed);
            // Unless the thread took the frame meanwhile, the mailbox is full: nothing is recorded.
            // Not past the last frame: where the thread took the hundredth meanwhile, a 101st would
            // be recorded.
            if (producer.newestSerial() < 100 && !producer.update(nextColor())) ++refusedWhileFull;
        }
        producer.signal();
        std::this_thread::sleep_for(50us);
    }
    ASSERT_EQ(producer.newestSerial(), 100);
    ASSERT_TRUE(helper->waitForFrame(100, 5s));
    producer.stopRenderThread();
    helper->readbackTarget()->setFrameObserver(nullptr);

    EXPECT_GT(refusedWhileFull, 0);
    EXPECT_LE(mostOutstanding, 2);
    ASSERT_EQ(published.size(), 100U);
    for (std::size_t i = 0; i < published.size(); ++i) {
        const auto& [serial, pixel] = published[i];
        EXPECT_EQ(serial, static_cast<int64_t>(i) + 1);
        EXPECT_EQ(pixel, serial % 2 == 1 ? redPixel : bluePixel) << "frame " << serial;
    }
}

TEST(RenderThread, WithoutARunningThreadOneFrameWaitsAndTheRestAreRefused) {
    const LogCapture quiet;
    auto helper = headless();
    ClearFrameProducer producer(sharedDevice(), helper);
    EXPECT_TRUE(producer.update(red));
    EXPECT_FALSE(producer.update(blue));
    EXPECT_EQ(producer.handOff().frameSync->availableSlots(), 1);
    // The waiting frame is taken once a thread runs.
    producer.startRenderThread();
    producer.signal();
    const auto frame = helper->waitForFrame(1, 5s);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->rgba(0, 0), redPixel);
}

TEST(RenderThread, AFailedSubmissionDropsTheFrameAndReleasesItsSlot) {
    // The third frame's submission fails. Its fence was already reset for it: left so, the next
    // frame in that slot (and stop()) would wait for ever. The frame is dropped instead.
    const LogCapture capture;
    auto helper = headless();
    std::atomic<int> calls{0};
    helper->setSubmitFunction([&](VkQueue queue, const VkSubmitInfo& info, VkFence fence) {
        if (++calls == 3) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        return vkQueueSubmit(queue, 1, &info, fence);
    });
    ClearFrameProducer producer(sharedDevice(), helper);
    producer.startRenderThread();
    ASSERT_TRUE(frameAfterUpdate(producer, *helper, red));
    ASSERT_TRUE(frameAfterUpdate(producer, *helper, blue));
    ASSERT_TRUE(producer.update(red));
    producer.signal();
    // Frame 3 never shows; once the thread has dealt with it both slots come back.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (helper->renderThread()->completedSerial() < 3 && std::chrono::steady_clock::now() < deadline) {
        producer.signal();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(helper->renderThread()->completedSerial(), 3);
    for (int turn = 0; turn < 3; ++turn) producer.signal();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(producer.handOff().frameSync->availableSlots(), 2);
    EXPECT_EQ(helper->readbackTarget()->newestFrame()->serial, 2);
    // Both slots keep working afterwards.
    const auto fourth = frameAfterUpdate(producer, *helper, blue);
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->serial, 4);
    const auto fifth = frameAfterUpdate(producer, *helper, red);
    ASSERT_TRUE(fifth);
    EXPECT_EQ(fifth->rgba(3, 3), redPixel);

    const auto start = std::chrono::steady_clock::now();
    producer.stopRenderThread();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(contains(capture.consoleLines(),
                         "[ReadbackRenderThread] vkQueueSubmit (render) failed: " +
                             std::to_string(VK_ERROR_OUT_OF_DEVICE_MEMORY)));
}

TEST(RenderThread, ResizeWhileRunningRestartsTheThreadAtTheNewSize) {
    const LogCapture capture;
    auto helper = headless(64, 48);
    ClearFrameProducer producer(sharedDevice(), helper);
    producer.startRenderThread();
    const auto before = frameAfterUpdate(producer, *helper, red);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->width, 64U);
    capture.consoleLines();
    const LogCapture lines;
    producer.resize(40, 30);
    EXPECT_TRUE(helper->isRenderThreadRunning());
    const std::vector<std::string> printed = lines.consoleLines();
    const auto at = [&](std::string_view line) { return std::find(printed.begin(), printed.end(), line) - printed.begin(); };
    EXPECT_LT(at("[HeadlessRenderHelper] Render thread stopped"), at("[ReadbackTarget] Resized to 40x30"));
    EXPECT_LT(at("[ReadbackTarget] Resized to 40x30"), at("[HeadlessRenderHelper] Render thread started"));
    EXPECT_LT(at("[HeadlessRenderHelper] Render thread started"), static_cast<std::ptrdiff_t>(printed.size()));
    const auto after = frameAfterUpdate(producer, *helper, blue);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->width, 40U);
    EXPECT_EQ(after->height, 30U);
    EXPECT_EQ(after->rgba(39, 29), bluePixel);
    // A zero size changes nothing.
    producer.resize(0, 300);
    EXPECT_EQ(helper->width(), 40U);
}

TEST(RenderThread, StartingTwiceAndStoppingIdleSayWhatHappened) {
    const LogCapture capture;
    auto helper = headless();
    ClearFrameProducer producer(sharedDevice(), helper);
    helper->stopRenderThread();
    helper->startRenderThread(producer.handOff());
    helper->startRenderThread(producer.handOff());
    helper->stopRenderThread();
    const std::vector<std::string> lines = capture.consoleLines();
    const std::vector<std::string> helperLines = [&] {
        std::vector<std::string> out;
        for (const std::string& line : lines) {
            if (line.starts_with("[HeadlessRenderHelper]")) out.push_back(line);
        }
        return out;
    }();
    EXPECT_EQ(helperLines, (std::vector<std::string>{"[HeadlessRenderHelper] Render thread stopped",
                                                     "[HeadlessRenderHelper] Render thread started",
                                                     "[HeadlessRenderHelper] Render thread already running",
                                                     "[HeadlessRenderHelper] Render thread stopped"}));
    EXPECT_TRUE(contains(lines, "[RenderThread] Initialized with single-queue transfer support"));
    EXPECT_TRUE(contains(lines, "[RenderThread] Exiting render loop"));
    EXPECT_TRUE(contains(lines, "[RenderThread] Stopped"));
}

TEST(RenderThread, TheThreadIsNamedWithinLinuxsLimit) {
    const LogCapture quiet;
    auto helper = headless();
    ClearFrameProducer producer(sharedDevice(), helper);
    producer.startRenderThread();
    ASSERT_TRUE(frameAfterUpdate(producer, *helper, red));
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    EXPECT_TRUE(contains(names, "Zintrel.Render"));
}

TEST(RenderThread, RetiredResourcesOutliveEveryFrameThatMayUseThem) {
    // Three resources retired after every recorded frame, while that frame still waits in the
    // mailbox, tagged with it: each must still exist until the thread has seen that frame complete.
    const LogCapture quiet;
    auto helper = headless(32, 32);
    ClearFrameProducer producer(sharedDevice(), helper);
    struct Probe {
        int64_t tag;
        const DeferredDeletionQueue* queue;
        std::atomic<int64_t>* early;
        ~Probe() {
            if (queue->completedSerial() < tag) early->fetch_add(1);
        }
    };
    std::atomic<int64_t> early{0};
    std::size_t mostPending = 0;
    producer.startRenderThread();
    while (producer.newestSerial() < 300) {
        if (producer.update(producer.newestSerial() % 2 ? red : blue)) {
            for (int k = 0; k < 3; ++k) {
                producer.retired()->retire(std::shared_ptr<Probe>(new Probe{
                                               producer.newestSerial(), producer.retired().get(), &early}),
                                           producer.newestSerial());
            }
            mostPending = std::max(mostPending, producer.retired()->size());
        }
        producer.signal();
        std::this_thread::sleep_for(50us);
    }
    ASSERT_TRUE(helper->waitForFrame(300, 5s));
    producer.stopRenderThread();
    EXPECT_EQ(early, 0);
    EXPECT_EQ(producer.retired()->size(), 0U);
    // Only the frames not yet complete hold entries: at most three frames' worth.
    EXPECT_LE(mostPending, 9U);
}

}  // namespace
}  // namespace zintrel
