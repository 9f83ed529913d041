// Document windows on Qt's offscreen platform with the application's scenes on lavapipe, in a
// running application (one window already open): a new window built and shown with its document,
// and then until its viewer has painted its first frame (a new part and the Test Scene part); a
// change of the hub followed by the content's re-sync; a task panel built and shown.
#include <benchmark/benchmark.h>

#include "AppWindowBenchSupport.hpp"
#include "EditorHubBenchSupport.hpp"
#include "Support/CPUTime.hpp"
#include "Support/BenchmarkRun.hpp"

namespace {

using namespace zintrel;
using bench::viewerOf;

struct RunningApplication : bench::RunningApplication {
    explicit RunningApplication(std::vector<std::string> arguments,
                                std::shared_ptr<SceneFactory> sceneFactory = std::make_shared<AppSceneFactory>())
        : bench::RunningApplication("AppShellBench", std::move(arguments), std::move(sceneFactory)) {}
};

void BM_WindowToFirstFrame(benchmark::State& state, std::vector<std::string> arguments) {
    RunningApplication app(std::move(arguments));
    double shownSeconds = 0, frameSeconds = 0, cpuSeconds = 0;
    int64_t windows = 0, missed = 0;
    for (auto _ : state) {
        const double cpuBefore = bench::processCPUSeconds();
        const auto started = std::chrono::steady_clock::now();
        RootWindow* window = app.windows->makeDocumentWindow();
        window->show();
        const auto shown = std::chrono::steady_clock::now();
        missed += RunningApplication::waitForFirstFrame(*window) ? 0 : 1;
        const auto painted = std::chrono::steady_clock::now();
        cpuSeconds += bench::processCPUSeconds() - cpuBefore;
        shownSeconds += std::chrono::duration<double>(shown - started).count();
        frameSeconds += std::chrono::duration<double>(painted - started).count();
        ++windows;
        state.PauseTiming();
        window->close();
        bench::runEventsFor(std::chrono::milliseconds(100));
        state.ResumeTiming();
    }
    const auto perWindow = [&](double seconds) { return 1e3 * seconds / static_cast<double>(windows); };
    state.counters["shown_ms"] = perWindow(shownSeconds);
    state.counters["first_frame_ms"] = perWindow(frameSeconds);
    state.counters["cpu_ms"] = perWindow(cpuSeconds);
    state.counters["missed"] = static_cast<double>(missed);
}
BENCHMARK_CAPTURE(BM_WindowToFirstFrame, newPart, std::vector<std::string>{})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::iterations(10));
BENCHMARK_CAPTURE(BM_WindowToFirstFrame, testScene, std::vector<std::string>{"--test-scene"})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::iterations(10));

// The document scene's processing flips and the content shows or hides its rebuilding notice: the
// write, its observers (the hub's busy state reads it), and the one turn of the event loop in which
// the view re-syncs. The window's scenes do nothing but hold that value.
void BM_HubChangeResync(benchmark::State& state) {
    RunningApplication app({}, std::make_shared<benchmarks::IdleSceneFactory>());
    RootWindow& window = *app.windows->windows().front();
    const QWidget* notice = window.findChild<QWidget*>("content.rebuildingNotice");
    const auto scene = std::dynamic_pointer_cast<benchmarks::IdleDocumentScene>(
        window.hub()->sceneSwitching().documentScene());
    if (!scene) {
        state.SkipWithError("the window has no idle document scene");
        return;
    }
    bool processing = false;
    int64_t missed = 0;
    for (auto _ : state) {
        processing = !processing;
        scene->processing.set(processing);
        QCoreApplication::processEvents();
        missed += notice->isVisibleTo(&window) == processing ? 0 : 1;
    }
    state.counters["missed"] = static_cast<double>(missed);
}
BENCHMARK(BM_HubChangeResync)->Unit(benchmark::kMicrosecond);

// A task panel (the export panel's stand-in) made in its frame when its flag turns true and shown.
void BM_PanelBuiltAndShown(benchmark::State& state) {
    RunningApplication app({});
    RootWindow& window = *app.windows->windows().front();
    auto& content = static_cast<CADContentView&>(*window.content());
    int64_t missed = 0;
    for (auto _ : state) {
        window.state().isShowingExportWizard.set(true);
        QCoreApplication::processEvents();
        missed += content.panel(CADContentView::Panel::exportPart) != nullptr ? 0 : 1;
        state.PauseTiming();
        window.state().isShowingExportWizard.set(false);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["missed"] = static_cast<double>(missed);
}
BENCHMARK(BM_PanelBuiltAndShown)->Unit(benchmark::kMicrosecond);

}  // namespace
