// Document windows on Qt's offscreen platform with the application's scenes on lavapipe, in a
// running application (one window already open): a new window built and shown with its document,
// and then until its viewer has painted its first frame (a new part and the Test Scene part); a
// change of the hub followed by the content's re-sync; a task panel built and shown.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <QApplication>

#include "BenchmarkDocuments.hpp"
#include "EditorHubBenchSupport.hpp"
#include "app/Scenes/AppSceneFactory.hpp"
#include "app/Shell/QtFileDialogs.hpp"
#include "app/Shell/QtMainExecutor.hpp"
#include "app/Shell/QtSettings.hpp"
#include "app/Shell/QtWindowManager.hpp"
#include "Support/OffscreenApplication.hpp"
#include "Support/CPUTime.hpp"
#include "app/Workspace/CADContentView.hpp"
#include "app/Workspace/WorkspaceViews.hpp"
#include "SharedUIModel/FileSessions/FileRegistry.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "Support/BenchmarkRun.hpp"

namespace {

using namespace zintrel;
namespace fs = std::filesystem;

// The user's data and settings go to a folder of the benchmark's own.
const fs::path& scratch() {
    static const fs::path folder = benchmarks::scratchFolder("zintrel-shell-bench");
    return folder;
}

// The application.
QApplication& application() {
    static QApplication& app = []() -> QApplication& {
        setenv("XDG_DATA_HOME", (scratch() / "data").c_str(), 1);
        return bench::offscreenApplication("AppShellBench");
    }();
    return app;
}

CADViewerWidget& viewerOf(RootWindow& window) { return *static_cast<CADContentView*>(window.content())->viewer(); }

// Windows of a run with the given switches; one is open before the first measurement.
struct RunningApplication {
    LogCapture quiet;
    std::shared_ptr<QtWindowManager> windows;

    explicit RunningApplication(std::vector<std::string> arguments,
                                std::shared_ptr<SceneFactory> sceneFactory = std::make_shared<AppSceneFactory>()) {
        application();
        ShellServices services;
        services.arguments = {"zintrel"};
        services.arguments.insert(services.arguments.end(), arguments.begin(), arguments.end());
        services.fileDialogs = std::make_shared<QtFileDialogs>();
        services.autoAccept = std::make_shared<AutoAcceptSetting>(
            std::make_shared<QtSettings>(QString::fromStdString((scratch() / "settings.ini").string())));
        services.sceneFactory = std::move(sceneFactory);
        // The file sessions' main-thread work runs on the application's event loop.
        services.process =
            std::make_shared<EditorProcess>(FileRegistry::Configuration{std::make_shared<QtMainExecutor>()});
        windows = QtWindowManager::create(std::move(services), workspaceViews());
        RootWindow* first = windows->makeDocumentWindow();
        first->show();
        waitForFirstFrame(*first);
    }
    ~RunningApplication() {
        for (RootWindow* window : windows->windows()) window->close();
        bench::runEventsFor(std::chrono::milliseconds(200));
    }
    static bool waitForFirstFrame(RootWindow& window) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (viewerOf(window).paintedFrames() == 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        return true;
    }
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
