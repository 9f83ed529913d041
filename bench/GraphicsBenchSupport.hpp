// What the renderer benchmarks share: one device on lavapipe (pinned unless the caller chose a
// driver), a headless scene, and the loop that pushes frames through the render thread.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "Support/CPUTime.hpp"
#include "Support/VulkanDriverHold.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Frame/HeadlessRenderHelper.hpp"
#include "ZintrelGraphics/Scene/VulkanScene.hpp"
#include "ZintrelGraphics/Vulkan/VulkanDevice.hpp"
#include "ZintrelGraphics/Vulkan/VulkanInstance.hpp"

namespace zintrel::bench {

inline std::shared_ptr<const VulkanDevice> sharedDevice() {
    static const std::shared_ptr<const VulkanDevice> device = [] {
        setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
        // The device lives until the program's end, when the loader would unload the driver.
        test::holdVulkanDriversLoaded();
        const LogCapture quiet;
        return std::make_shared<VulkanDevice>(std::make_shared<VulkanInstance>());
    }();
    return device;
}

// A scene over a headless helper with 4x multisampling; its console lines are kept from the output.
struct HeadlessScene {
    LogCapture quiet;
    std::shared_ptr<HeadlessRenderHelper> helper;
    std::shared_ptr<VulkanScene> scene;

    HeadlessScene(uint32_t width, uint32_t height)
        : helper(std::make_shared<HeadlessRenderHelper>(sharedDevice(), width, height, MSAAQuality::x4)),
          scene(std::make_shared<VulkanScene>(sharedDevice(), helper)) {}
    ~HeadlessScene() { scene->cleanup(); }

    // Records and pushes frames until `count` more are published, as a display clock that ticks as
    // fast as frames are taken would.
    void runFrames(int64_t count) {
        if (!scene->isRenderThreadRunning()) scene->startRenderThread();
        const int64_t target = scene->currentFrame() + count;
        while (scene->currentFrame() < target) {
            if (!scene->update()) helper->waitForFrame(scene->currentFrame() - 1, std::chrono::milliseconds(2));
            scene->signalFrame();
        }
        while (!helper->waitForFrame(target, std::chrono::milliseconds(2))) scene->signalFrame();
    }

    // The benchmark loop of frame rates: 5 frames per iteration after one to warm up (uploads,
    // first layouts), reported as "fps" and the process's CPU time per frame.
    void measureFrames(benchmark::State& state) {
        runFrames(1);
        constexpr int64_t framesPerIteration = 5;
        const double cpuBefore = processCPUSeconds();
        for (auto _ : state) runFrames(framesPerIteration);
        const double frames = static_cast<double>(state.iterations() * framesPerIteration);
        state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
        state.counters["process_cpu_ms_per_frame"] = (processCPUSeconds() - cpuBefore) * 1e3 / frames;
    }
};

}  // namespace zintrel::bench
