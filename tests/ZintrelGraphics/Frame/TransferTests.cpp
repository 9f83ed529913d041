// Uploads on the single queue: the render thread serving the transfer bridge, and the transfer actor
// on top of it; the staging pool of the multi-queue path.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "FrameTestSupport.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Frame/HeadlessRenderHelper.hpp"
#include "ZintrelGraphics/Frame/VulkanTransferActor.hpp"
#include "ZintrelGraphics/Vulkan/VulkanError.hpp"
#include "ZintrelGraphics/Vulkan/VulkanTestSupport.hpp"

namespace zintrel {
namespace {

using namespace std::chrono_literals;
using test::ClearFrameProducer;
using test::sharedDevice;

std::vector<std::byte> bytesCounting(std::size_t count, int start) {
    std::vector<std::byte> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::byte>((start + static_cast<int>(i)) & 0xFF);
    return bytes;
}

std::vector<std::byte> contentsOf(VulkanBuffer& buffer) {
    std::vector<std::byte> bytes(buffer.size());
    std::memcpy(bytes.data(), buffer.map(), bytes.size());
    return bytes;
}

// A running render thread with a bridge, turned by a background ticker as a display clock would.
struct RunningBridge {
    std::shared_ptr<HeadlessRenderHelper> helper = std::make_shared<HeadlessRenderHelper>(sharedDevice(), 16, 16);
    ClearFrameProducer producer{sharedDevice(), helper};
    std::atomic<bool> ticking{true};
    std::thread ticker;

    explicit RunningBridge(RenderThreadBase::SubmitFunction submit = nullptr) {
        if (submit) helper->setSubmitFunction(std::move(submit));
        producer.startRenderThread();
        ticker = std::thread([this] {
            while (ticking) {
                producer.signal();
                std::this_thread::sleep_for(200us);
            }
        });
    }
    ~RunningBridge() {
        ticking = false;
        ticker.join();
    }
    const std::shared_ptr<SingleQueueTransferBridge>& bridge() const { return producer.handOff().transferBridge; }
};

TEST(TransferBridge, TheRenderThreadCopiesAndAnswersEachRequest) {
    // The second of three requests fails to submit: it is answered false and the third still runs.
    const LogCapture capture;
    std::atomic<int> calls{0};
    RunningBridge running([&](VkQueue queue, const VkSubmitInfo& info, VkFence fence) {
        if (++calls == 2) return VK_ERROR_DEVICE_LOST;
        return vkQueueSubmit(queue, 1, &info, fence);
    });
    ASSERT_TRUE(running.bridge());
    const auto device = sharedDevice();
    std::vector<TransferRequest> requests;
    for (int i = 0; i < 3; ++i) {
        auto staging = std::make_shared<VulkanBuffer>(device, 64, VulkanBufferUsage::staging, VulkanMemoryLocation::hostCoherent);
        staging->write(bytesCounting(64, i * 10));
        auto destination = std::make_shared<VulkanBuffer>(device, 64, VulkanBufferUsage::vertex, VulkanMemoryLocation::deviceLocal);
        // lavapipe's device memory is host-visible too: start from zeros to see what the copy wrote.
        destination->write(std::vector<std::byte>(64));
        requests.push_back({UUID::random(), staging, destination, 48});
    }
    // The ticker's frames have no submission of their own until a frame is recorded: all three
    // calls are the copies, in order.
    for (const TransferRequest& request : requests) {
        while (!running.bridge()->tryEnqueue(request)) std::this_thread::yield();
    }
    std::vector<std::optional<bool>> outcomes(3);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (std::size_t i = 0; i < 3; ++i) {
        while (!outcomes[i] && std::chrono::steady_clock::now() < deadline) {
            if (const auto answer = running.bridge()->tryCheckCompleted(requests[i].id)) outcomes[i] = *answer;
            std::this_thread::sleep_for(100us);
        }
    }
    EXPECT_EQ(outcomes, (std::vector<std::optional<bool>>{true, false, true}));
    const std::vector<std::byte> copied = contentsOf(*requests[2].destination);
    const std::vector<std::byte> expected = bytesCounting(64, 20);
    EXPECT_TRUE(std::equal(copied.begin(), copied.begin() + 48, expected.begin()));
    EXPECT_EQ(copied[48], std::byte{0});  // only copySize bytes
    const std::vector<std::string> lines = capture.consoleLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[RenderThread] Failed to submit transfer: VkResult(rawValue: -4)"),
              lines.end());
}

TEST(TransferActor, UploadsThroughTheRenderThreadInSingleQueueMode) {
    const LogCapture capture;
    RunningBridge running;
    VulkanTransferActor actor(sharedDevice(), running.bridge());
    EXPECT_TRUE(actor.singleQueueMode());
    const std::vector<std::byte> data = bytesCounting(1000, 3);
    const BufferId vertices = actor.uploadBuffer(data, VulkanBufferUsage::vertex);
    const std::shared_ptr<VulkanBuffer> buffer = actor.getBuffer(vertices);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->size(), 1000U);
    EXPECT_EQ(contentsOf(*buffer), data);
    // A uniform block arrives too: its buffer takes the copy it could not take with the uniform
    // usage alone (the validation run would report the missing transfer-destination use).
    const BufferId uniforms = actor.uploadBuffer(bytesCounting(64, 9), VulkanBufferUsage::uniform);
    EXPECT_EQ(contentsOf(*actor.getBuffer(uniforms)), bytesCounting(64, 9));
    actor.releaseBuffer(vertices);
    actor.releaseBuffer(vertices);
    EXPECT_FALSE(actor.getBuffer(vertices));
    EXPECT_TRUE(actor.getBuffer(uniforms));
    const std::vector<std::string> lines = capture.consoleLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[VulkanTransferActor] Single-queue mode - transfers via render thread bridge"),
              lines.end());
}

TEST(TransferActor, RefusalsAndFailuresStoreNothing) {
    const LogCapture quiet;
    const auto expectFailure = [](auto&& upload, std::string_view text) {
        try {
            upload();
            ADD_FAILURE() << "uploaded";
        } catch (const VulkanError& error) {
            EXPECT_EQ(error.description(), text);
        }
    };
    {
        VulkanTransferActor withoutBridge(sharedDevice(), nullptr);
        expectFailure([&] { withoutBridge.uploadBuffer(bytesCounting(8, 0), VulkanBufferUsage::vertex); },
                      "Single-queue mode requires a transfer bridge");
        expectFailure([&] { withoutBridge.uploadBuffer({}, VulkanBufferUsage::vertex); }, "Cannot upload empty buffer");
    }
    {
        // Every copy submission fails: the render thread reports it and the upload fails with it.
        RunningBridge running([](VkQueue, const VkSubmitInfo&, VkFence) { return VK_ERROR_OUT_OF_HOST_MEMORY; });
        VulkanTransferActor actor(sharedDevice(), running.bridge());
        expectFailure([&] { actor.uploadBuffer(bytesCounting(8, 0), VulkanBufferUsage::index); }, "Transfer failed");
    }
    {
        // Nobody serves the bridge: a cancelled caller leaves with the cancellation.
        auto bridge = std::make_shared<SingleQueueTransferBridge>();
        VulkanTransferActor actor(sharedDevice(), bridge);
        CancellationToken cancel;
        std::thread canceller([&] {
            std::this_thread::sleep_for(20ms);
            cancel.cancel();
        });
        EXPECT_THROW(actor.uploadBuffer(bytesCounting(8, 0), VulkanBufferUsage::vertex, cancel), TransferCancelledError);
        canceller.join();
        // The request still sits in the bridge with its buffers, for a render thread to finish.
        EXPECT_EQ(bridge->dequeueAll().size(), 1U);
    }
}

TEST(StagingBufferPool, SizesArePowersOfTwoFromSixtyFourKibibytes) {
    EXPECT_EQ(stagingBufferSize(1), 65'536U);
    EXPECT_EQ(stagingBufferSize(65'536), 65'536U);
    EXPECT_EQ(stagingBufferSize(65'537), 131'072U);
    EXPECT_EQ(stagingBufferSize(1'000'000), 1'048'576U);
}

TEST(StagingBufferPool, FirstFitReuseAndGrowth) {
    StagingBufferPool pool(sharedDevice());
    const auto first = pool.acquire(100);
    const auto second = pool.acquire(100);  // the first is in use: a second entry
    EXPECT_NE(first->buffer(), second->buffer());
    EXPECT_EQ(first->size(), 65'536U);
    pool.release(first);
    EXPECT_EQ(pool.acquire(100)->buffer(), first->buffer());
    const auto large = pool.acquire(200'000);  // larger than every entry: a third
    EXPECT_EQ(large->size(), 262'144U);
    EXPECT_EQ(pool.count(), 3U);
    pool.release(second);
    pool.release(std::make_shared<VulkanBuffer>(sharedDevice(), 4, VulkanBufferUsage::staging,
                                                VulkanMemoryLocation::hostCoherent));  // not pooled: ignored
    EXPECT_EQ(pool.acquire(65'536)->buffer(), second->buffer());
    EXPECT_EQ(pool.count(), 3U);
}

}  // namespace
}  // namespace zintrel
