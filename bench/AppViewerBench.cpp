// The viewer widget on Qt's offscreen platform, frames paced by its 60 Hz clock: frames of the text
// test scene painted per second at 1280 x 800 with the paint path's own cost, and storms of 10 and
// 100 resizes, one every 10 ms (rebuilds per clock tick, the final frame's size).
#include <benchmark/benchmark.h>

#include <chrono>

#include "Support/OffscreenApplication.hpp"
#include "Support/CPUTime.hpp"
#include "app/Viewer/CADViewerHost.hpp"
#include "app/Viewer/QtFrameClock.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Frame/HeadlessRenderHelper.hpp"
#include "ZintrelGraphics/Scene/TextTestScene.hpp"
#include "Support/BenchmarkRun.hpp"

namespace {

using namespace zintrel;

// The 60 Hz clock, counting its ticks.
class CountingClock final : public FrameClock {
public:
    // The given tick is wrapped, so the widget's frame work runs unchanged between two clock
    // readings. The count rises before the work and the time is added after it, so a tick still
    // running is counted but not yet timed.
    void start(std::function<void()> tick) override {
        clock_.start([this, tick = std::move(tick)] {
            ++ticks;
            const auto started = std::chrono::steady_clock::now();
            tick();
            tickSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        });
    }
    void stop() override { clock_.stop(); }
    bool isRunning() const override { return clock_.isRunning(); }
    // Both totals grow for the clock's whole life; neither start nor stop resets them, so a reader
    // takes the difference of two readings.
    int64_t ticks = 0;
    double tickSeconds = 0;  // spent in the ticks' work on the main thread

private:
    QtFrameClock clock_;
};

// A started viewer showing the text test scene.
struct TextViewer {
    // Members are destroyed in reverse order: the widget goes before the coordinator and host it
    // was made from, and the log capture, built first, outlasts them all.
    LogCapture quiet;
    CADViewerHost host;
    CADViewerHost::Coordinator coordinator;
    std::unique_ptr<CADViewerWidget> widget;
    // Borrowed: the widget owns the clock, so this pointer is good only while the widget lives and
    // keeps that clock.
    CountingClock* clock = nullptr;

    TextViewer(int width, int height) {
        bench::offscreenApplication("AppViewerBench");
        // The scene callback is set before the widget is made, so it is in place whenever the host
        // asks for a scene.
        host.onSetScene = [](const CADViewerHost::SetSceneFunction& setScene) {
            setScene(std::make_shared<TextTestScene>());
        };
        widget.reset(host.makeWidget(coordinator));
        auto counting = std::make_unique<CountingClock>();
        // The pointer is taken before the move, which leaves the unique_ptr empty.
        clock = counting.get();
        widget->setFrameClock(std::move(counting));
        widget->resize(width, height);
        widget->show();
    }
};

void BM_PaintedFramesTextScene(benchmark::State& state) {
    TextViewer viewer(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    bench::runEventsFor(std::chrono::milliseconds(500));  // the pipelines are built and the first frames out
    int64_t frames = 0, ticks = 0;
    double seconds = 0, paintSeconds = 0, cpuSeconds = 0, tickSeconds = 0;
    for (auto _ : state) {
        // Readings taken here and subtracted after the run keep the warm-up frames out of the
        // totals.
        const int64_t framesBefore = viewer.widget->paintedFrames(), ticksBefore = viewer.clock->ticks;
        const double tickBefore = viewer.clock->tickSeconds;
        const double paintBefore = viewer.widget->paintSeconds(), cpuBefore = bench::processCPUSeconds();
        const auto started = std::chrono::steady_clock::now();
        bench::runEventsFor(std::chrono::seconds(1));
        // The elapsed time is measured, not taken as one second, because an event handler can run
        // past the end of the wait.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        frames += viewer.widget->paintedFrames() - framesBefore;
        ticks += viewer.clock->ticks - ticksBefore;
        paintSeconds += viewer.widget->paintSeconds() - paintBefore;
        cpuSeconds += bench::processCPUSeconds() - cpuBefore;
        tickSeconds += viewer.clock->tickSeconds - tickBefore;
    }
    // Mean time per tick: 60 ticks that took 0.12 s together give 2 ms. With no ticks it is 0
    // instead of a division by zero.
    state.counters["tick_ms"] = ticks == 0 ? 0.0 : 1e3 * tickSeconds / static_cast<double>(ticks);
    state.counters["painted_fps"] = static_cast<double>(frames) / seconds;
    state.counters["ticks_per_s"] = static_cast<double>(ticks) / seconds;
    state.counters["paint_ms"] = frames == 0 ? 0.0 : 1e3 * paintSeconds / static_cast<double>(frames);
    // CPU time of the whole process per second of wall time: 1.0 is one core kept busy, and
    // several threads can push it higher.
    state.counters["cpu_s_per_s"] = cpuSeconds / seconds;
}
BENCHMARK(BM_PaintedFramesTextScene)->Args({1280, 800})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::iterations(3));

void BM_ResizeStorm(benchmark::State& state) {
    const int resizes = static_cast<int>(state.range(0));
    TextViewer viewer(640, 400);
    bench::runEventsFor(std::chrono::milliseconds(300));
    int64_t rebuilds = 0, ticks = 0, finalSizeOK = 0, storms = 0;
    for (auto _ : state) {
        const int64_t rebuildsBefore = viewer.widget->appliedResizes(), ticksBefore = viewer.clock->ticks;
        // The sizes, one every 10 ms.
        for (int i = 1; i <= resizes; ++i) {
            // The width grows by 3 at each step, so no two sizes in a row are equal, while the
            // height cycles between 400 and 416. Ten resizes end at 670 x 402, a hundred at 940 x
            // 402.
            viewer.widget->resize(640 + 3 * i, 400 + 2 * (i % 9));
            bench::runEventsFor(std::chrono::milliseconds(10));
        }
        // Both counts are closed before the wait below, so ticks and rebuilds that happen while
        // the last size settles are left out.
        const int64_t stormTicks = viewer.clock->ticks - ticksBefore;
        const int64_t stormRebuilds = viewer.widget->appliedResizes() - rebuildsBefore;
        // Then until the newest frame shows the final size.
        const QSize final = viewer.widget->size();
        // The deadline ends the wait if no frame of the final size arrives.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::shared_ptr<const ReadbackFrame> frame;
        while (std::chrono::steady_clock::now() < deadline) {
            bench::runEventsFor(std::chrono::milliseconds(5));
            frame = std::static_pointer_cast<HeadlessRenderHelper>(viewer.widget->renderHelper())->readbackTarget()->newestFrame();
            if (frame && static_cast<int>(frame->width) == final.width() && static_cast<int>(frame->height) == final.height()) break;
        }
        finalSizeOK += frame && static_cast<int>(frame->width) == final.width() ? 1 : 0;
        rebuilds += stormRebuilds;
        ticks += stormTicks;
        ++storms;
        // Back to the starting size, so that the next storm's first resize is again a change; the
        // rebuilds this causes fall before the next storm's first reading.
        viewer.widget->resize(640, 400);
        bench::runEventsFor(std::chrono::milliseconds(100));
    }
    // Read beside ticks_per_storm: resizes come every 10 ms and 60 Hz ticks about every 16.7 ms,
    // so a rebuild count near the tick count, not the resize count, shows resizes being merged.
    state.counters["rebuilds_per_storm"] = static_cast<double>(rebuilds) / static_cast<double>(storms);
    state.counters["ticks_per_storm"] = static_cast<double>(ticks) / static_cast<double>(storms);
    state.counters["final_size_ok"] = static_cast<double>(finalSizeOK) / static_cast<double>(storms);
}
BENCHMARK(BM_ResizeStorm)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::iterations(2));

}  // namespace
