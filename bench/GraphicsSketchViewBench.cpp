// Speed of the sketch view, CPU side only (no frame is recorded), on the shared 200-segment sketch
// of 50 slots (400 constraints), held in a part behind the recording data source that takes the
// view's write-backs as the editor hub would (the view takes the sketch back on each). The view is
// 1000 × 500 points showing 100 units of height, attached to a headless renderer scene.
//
// - dragStep: one select-mode drag event on a slot's line: the move, the live solve, the write-back
//   through the data source and the view's refresh, then the frame's rebuild with the entity lists
//   replaced. Goal: under 16 ms.
// - rebuild: the rebuild alone (grid, 200 segments, 400 end markers, coincidence markers, the 200
//   tangency letters in their pooled texts, which exist after the first rebuild). Goal: under 2 ms
//   for a sketch, under 3 ms with 400 constraints and 200 texts (this sketch).
// - enterRegionSelection: on a 20 × 20 grid of unit-10 squares sharing their edges (840 lines), the
//   finder built and all 400 regions found. Goal: under 25 ms.
// - hoverStep: in region selection on that grid, a pointer move into the next square (the region
//   under the pointer looked up among the 401 found on entering, the hovered region changed).
//   Goal: under 1 ms.
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchmarkSketches.hpp"
#include "GraphicsBenchSupport.hpp"
#include "Support/RecordingDataSource.hpp"
#include "ZintrelGraphics/SketchView/VulkanSketchScene.hpp"

namespace {

using namespace zintrel;

// 20 × 20 squares of 10 from the origin, every edge its own line and shared by its neighbours.
DOdi::Sketch gridOfSquares() {
    std::vector<DOdi::ProfileSegment> segments;
    for (int row = 0; row <= 20; ++row) {
        for (int k = 0; k < 20; ++k) {
            const double a = 10.0 * k;
            const double b = 10.0 * row;
            segments.push_back(DOdi::ProfileSegment::line({a, b}, {a + 10, b}));
            segments.push_back(DOdi::ProfileSegment::line({b, a}, {b, a + 10}));
        }
    }
    return DOdi::Sketch(UUID::random(), "Grid", DOdi::SketchPlane::xy, std::move(segments), {}, {}, {});
}

struct Setup {
    bench::HeadlessScene renderer{64, 48};
    std::shared_ptr<test::RecordingDataSource> source;
    std::shared_ptr<VulkanSketchScene> view;

    explicit Setup(DOdi::Sketch sketch = benchmarks::slotsSketch()) {
        SketchConstraintBridge(ConstraintSolver()).solve(sketch);
        source = std::make_shared<test::RecordingDataSource>(DOdi::PartV1_0(
            UUID::random(), "Part", {DOdi::Feature(sketch)}, DOdi::DocCache{}, DOdi::UnitSystem{}, DOdi::PartProperties{}));
        source->viewedSketchId = sketch.id();
        view = std::make_shared<VulkanSketchScene>(source);
        source->onDocumentChanged = [weakView = std::weak_ptr<VulkanSketchScene>(view)] {
            if (const auto v = weakView.lock()) v->refreshFromDocument();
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
    std::size_t writes = 0;
    const double cpuBefore = bench::processCPUSeconds();
    for (auto _ : state) {
        s.view->handleInput(InputEvent::PointerDrag{5 * direction, 2.5F * direction, PointerButton::left});
        s.view->update();
        writes += s.source->writtenSketches.size();
        s.source->calls.clear();
        s.source->writtenSketches.clear();
        direction = -direction;
    }
    state.counters["process_cpu_ms"] =
        (bench::processCPUSeconds() - cpuBefore) * 1e3 / static_cast<double>(state.iterations());
    state.counters["writes_per_step"] = static_cast<double>(writes) / static_cast<double>(state.iterations());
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

void enterRegionSelection(benchmark::State& state) {
    Setup s(gridOfSquares());
    const double cpuBefore = bench::processCPUSeconds();
    for (auto _ : state) {
        s.view->enterRegionSelectionMode(false);
        benchmark::DoNotOptimize(s.view->cachedRegions().size());
    }
    state.counters["process_cpu_ms"] =
        (bench::processCPUSeconds() - cpuBefore) * 1e3 / static_cast<double>(state.iterations());
    state.counters["regions"] = static_cast<double>(s.view->cachedRegions().size());
}
BENCHMARK(enterRegionSelection)->Unit(benchmark::kMillisecond);

void hoverStep(benchmark::State& state) {
    Setup s(gridOfSquares());
    s.view->enterRegionSelectionMode(false);
    // The camera over square (10, 10); the pointer one square either side of the view's centre (5
    // points per unit).
    s.view->panZoomCamera().position.x = 105;
    s.view->panZoomCamera().position.y = 105;
    float x = 475;
    const double cpuBefore = bench::processCPUSeconds();
    for (auto _ : state) {
        s.view->handleInput(InputEvent::PointerMove{x, 250});
        x = x == 475 ? 525 : 475;
    }
    state.counters["process_cpu_ms"] =
        (bench::processCPUSeconds() - cpuBefore) * 1e3 / static_cast<double>(state.iterations());
    if (!s.view->hoveredRegion()) state.SkipWithError("nothing hovered");
}
BENCHMARK(hoverStep)->Unit(benchmark::kMicrosecond);

}  // namespace
