// Speed of the sketch view, CPU side only (no frame is recorded), on the shared 200-segment sketch
// of 50 slots (400 constraints), held in a part behind the recording data source that takes the
// view's write-backs as the editor hub would (the view takes the sketch back on each). The view is
// 1000 × 500 points showing 100 units of height, attached to a headless renderer scene.
//
// - dragStep: one select-mode drag event on a slot's line: the move, the live solve, the write-back
//   through the data source and the view's refresh, then the frame's rebuild with the entity lists
//   replaced. Goal: under 16 ms.
// - rebuild: the rebuild alone (grid, 200 segments, 400 end markers, glyphs, coincidence markers).
//   Goal: under 2 ms.
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchmarkSketches.hpp"
#include "GraphicsBenchSupport.hpp"
#include "Support/RecordingDataSource.hpp"
#include "ZintrelGraphics/SketchView/VulkanSketchScene.hpp"

namespace {

using namespace zintrel;

struct Setup {
    bench::HeadlessScene renderer{64, 48};
    std::shared_ptr<test::RecordingDataSource> source;
    std::shared_ptr<VulkanSketchScene> view;

    Setup() {
        DOdi::Sketch sketch = benchmarks::slotsSketch();
        SketchConstraintBridge(ConstraintSolver()).solve(sketch);
        source = std::make_shared<test::RecordingDataSource>(DOdi::PartV1_0(
            UUID::random(), "Part", {DOdi::Feature(sketch)}, DOdi::DocCache{}, DOdi::UnitSystem{}, DOdi::PartProperties{}));
        source->viewedSketchId = sketch.id();
        view = std::make_shared<VulkanSketchScene>(source);
        source->onDocumentChanged = [weakView = std::weak_ptr<VulkanSketchScene>(view)] {
            if (const auto v = weakView.lock()) v->refreshFromViewModel();
        };
        view->setViewportSize(1000, 500);
        view->attachToScene(renderer.scene);
        view->update();
    }
    // Centres the camera on the point and presses there (the view's centre).
    void pressAt(Vec2d p) {
        view->panZoomCamera().position.x = static_cast<float>(p.x);
        view->panZoomCamera().position.y = static_cast<float>(p.y);
        view->handleInput(InputEvent::PointerDown{500, 250, PointerButton::left, KeyModifiers::none, 1});
    }
};

// The first line of slot 24, mid-sketch.
constexpr std::size_t draggedSegment = 96;

void dragStep(benchmark::State& state) {
    Setup s;
    const DOdi::ProfileSegment line = s.view->sketch().segments()[draggedSegment];
    s.pressAt((line.start() + line.end()) / 2.0);
    float direction = 1;
    const double cpuBefore = bench::processCPUSeconds();
    for (auto _ : state) {
        s.view->handleInput(InputEvent::PointerDrag{5 * direction, 2.5F * direction, PointerButton::left});
        s.view->update();
        s.source->calls.clear();
        s.source->writtenSketches.clear();
        direction = -direction;
    }
    state.counters["process_cpu_ms"] =
        (bench::processCPUSeconds() - cpuBefore) * 1e3 / static_cast<double>(state.iterations());
    s.view->handleInput(InputEvent::PointerUp{500, 250, PointerButton::left});
}
BENCHMARK(dragStep)->Unit(benchmark::kMillisecond);

void rebuild(benchmark::State& state) {
    Setup s;
    const double cpuBefore = bench::processCPUSeconds();
    for (auto _ : state) {
        s.view->setThemeColors(SketchThemeColors::dark);  // only asks for a rebuild
        s.view->update();
    }
    state.counters["process_cpu_ms"] =
        (bench::processCPUSeconds() - cpuBefore) * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(rebuild)->Unit(benchmark::kMillisecond);

}  // namespace
