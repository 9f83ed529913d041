// The frame hand-off on lavapipe: frames per second of an empty scene through the render thread and
// the readback presenter (4x multisampling), and what the hand-off itself costs per frame: the GPU
// copy of the resolved image into the host buffer and the copy into the published CPU image.
#include <benchmark/benchmark.h>

#include "GraphicsBenchSupport.hpp"
#include "Support/CPUTime.hpp"
#include "ZintrelGraphics/Frame/RenderThreadBase.hpp"
#include "ZintrelGraphics/Vulkan/VulkanCommandPool.hpp"

namespace {

using namespace zintrel;

void BM_HeadlessFramesEmptyScene(benchmark::State& state) {
    bench::HeadlessScene headless(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
    headless.measureFrames(state);
}
BENCHMARK(BM_HeadlessFramesEmptyScene)->Args({640, 480})->Args({1280, 800})->Unit(benchmark::kMillisecond)->UseRealTime();

// The hand-off's own work per frame, measured alone on the same target: record the read-back copy,
// submit it and wait, then copy the host buffer into a published CPU image. "publish_ms" is the
// CPU part on the calling thread.
void BM_ReadbackCopyPerFrame(benchmark::State& state) {
    const LogCapture quiet;
    const auto device = bench::sharedDevice();
    ReadbackTarget target(device, 2, static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)),
                          MSAAQuality::x4);
    VulkanCommandPool pool(device);
    const VulkanCommandRecorder recorder{pool.allocateCommandBuffer()};
    const VkFence fence = createFence(*device, false, "Failed to create fence: ");
    // The intermediate image starts undefined; bring it into the layout the pass leaves it in.
    recorder.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
    recorder.transitionImageLayout(target.intermediateImage(0), VK_IMAGE_LAYOUT_UNDEFINED,
                                   VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                   VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0,
                                   VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
    recorder.end();
    device->submit(recorder.commandBuffer, fence);
    vkWaitForFences(device->device(), 1, &fence, VK_TRUE, UINT64_MAX);
    double publishSeconds = 0;
    int64_t serial = 0;
    for (auto _ : state) {
        vkResetFences(device->device(), 1, &fence);
        recorder.reset();
        recorder.begin(VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT);
        target.recordReadback(recorder.commandBuffer, 0);
        recorder.end();
        device->submit(recorder.commandBuffer, fence);
        vkWaitForFences(device->device(), 1, &fence, VK_TRUE, UINT64_MAX);
        const double before = bench::threadCPUSeconds();
        target.publish(0, ++serial);
        publishSeconds += bench::threadCPUSeconds() - before;
    }
    vkDestroyFence(device->device(), fence, nullptr);
    state.counters["publish_ms"] = publishSeconds * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadbackCopyPerFrame)->Args({640, 480})->Args({1280, 800})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
