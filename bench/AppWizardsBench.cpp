// The task panels' costs on the main thread and the work they start.
//
// - HeightChangeWizardShare: one height change of the plate's extrude in the extrude panel (edit
//   mode) on a 20-feature part (a 100 × 100 plate and nine holes, each a sketch and an extrude):
//   the panel's and the hub's own share (the part copied, changed and written back, the session's
//   callbacks), with scenes that do nothing. Goal: under 2 ms.
// - HeightChangePreview: what the part view does before it shows the change: the part evaluated
//   and tessellated at the view's preview quality, off the main thread. Goal, with the share
//   above: the preview within 50 ms.
// - SliderDrag60: 60 height changes in a row as a drag sends them; maxStepMs is the longest main-
//   thread step (goal: never over 30 ms) and the last height is checked.
// - HeightChangeShown, SliderDrag60Shown: the same with the application's own part view (not
//   attached to a viewer): a height change until the part view holds the new preview for its
//   cache (goal: 50 ms); a drag of 60 steps paced at 60 a second, maxStepMs the longest main-thread
//   step with the part view's refreshes (goal: 30 ms), lastShownMs the time from the last step to
//   its preview, which must be of the last height.
// - ExportEndToEnd: the export of the end-to-end part (a 60 × 30 × 10 block with a hole of
//   diameter 10 through it) at the export panel's starting quality 67: evaluation, tessellation and
//   the atomic write, as the export's worker runs them. Goal: under 300 ms.
// - ExportFromThePanel: the same export as the panel runs it, from Export (the dialog answered at
//   once) to the outcome back on a main thread that turns its event loop every millisecond meanwhile;
//   maxMainStepMs is the longest the main thread was held by one step (Export itself, each turn of
//   the loop, the completion). Goals: under 300 ms; no main-thread step over 50 ms.
// - MateLiveValue: one live offset change of a coincident mate of the wheel-axle assembly in the
//   mate panel: the mate rebuilt, stored, solved and the placements written. Goal: under 30 ms.
// - MateLiveValueShown: the same change with the application's own part view attached to a
//   headless renderer (lavapipe, 640 × 480) that shows the two parts: from the change until a frame
//   drawn with the new placements is published. Goal: under 30 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include <thread>

#include "EditorHubBenchSupport.hpp"
#include "GraphicsBenchSupport.hpp"
#include "app/Scenes/AppSceneFactory.hpp"
#include "SharedUIModel/PartEvaluation/PartEvaluationService.hpp"
#include "SharedUIModel/UIModel/ExportWizardController.hpp"
#include "SharedUIModel/UIModel/FeatureWizardController.hpp"
#include "SharedUIModel/UIModel/MateCreationController.hpp"
#include "Support/CPUTime.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"
#include "ZintrelGraphics/DocumentScene/VulkanDocumentScene.hpp"
#include "Support/BenchmarkRun.hpp"

namespace zintrel {
namespace {

using namespace benchmarks;
using Clock = std::chrono::steady_clock;

DOdi::Feature extrudeOf(const DOdi::Sketch& sketch, double height, DOdi::BooleanOperation operation) {
    return DOdi::Feature(DOdi::Extrude(UUID::random(), "Extrude", sketch.id(), height, Angle::zero(), operation));
}

DOdi::Sketch sketchOf(const DOdi::Profile& profile) {
    return DOdi::Sketch(UUID::random(), "Sketch", DOdi::SketchPlane::xy, profile.segments, {}, {}, {});
}

// A part of sketches and their extrudes, each extrude's profile cached.
struct PartBuilder {
    DOdi::PartV1_0 part{UUID::random(), "Part", {}, {}, DOdi::UnitSystem::mmgs, {}};
    void add(const DOdi::Profile& profile, double height, DOdi::BooleanOperation operation) {
        const DOdi::Sketch sketch = sketchOf(profile);
        const DOdi::Feature extrude = extrudeOf(sketch, height, operation);
        part.features.emplace_back(sketch);
        part.features.push_back(extrude);
        part.cache.setProfile(extrude.id(), {profile}, {});
    }
};

DOdi::PartV1_0 plateWithNineHoles() {
    PartBuilder builder;
    builder.add(DOdi::Profile::rectangle({0, 0}, 100, 100), 10, DOdi::BooleanOperation::none);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            builder.add(DOdi::Profile::circle({-30.0 + 30 * column, -30.0 + 30 * row}, 4), 10, DOdi::BooleanOperation::subtract);
    builder.part.name = "Plate";
    return builder.part;
}

DOdi::PartV1_0 endToEndPart() {
    PartBuilder builder;
    builder.add(DOdi::Profile::rectangle({0, 0}, 60, 30), 10, DOdi::BooleanOperation::none);
    builder.add(DOdi::Profile::circle({0, 0}, 5), 20, DOdi::BooleanOperation::subtract);
    return builder.part;
}

// A window's hub on a part document, its scenes doing nothing.
struct PartWindow {
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<OpenFileSession> session;
    std::shared_ptr<EditorHub> hub;

    explicit PartWindow(DOdi::PartV1_0 part, std::optional<DOdi::DocumentV1_0> document = std::nullopt,
                        std::shared_ptr<SceneFactory> scenes = std::make_shared<IdleSceneFactory>())
        : hub(EditorHub::create(std::make_shared<EditorProcess>(FileRegistry::Configuration{main}),
                                std::move(scenes))) {
        SessionServices services;
        services.main = main;
        services.sessionId = "BENCH";
        session = OpenFileSession::create(part, std::nullopt, services);
        session->setDocument(document ? std::move(document) : DOdi::DocumentV1_0{DOdi::newDocumentMetadata(part.name), part});
        hub->documentSessions().setPrimarySession(session);
        hub->setupScenes();
    }
    // What the end queued on the main executor holds the session and the hub: it runs, or they and
    // their documents are never freed.
    ~PartWindow() {
        session->stopAll();
        main->runReady();
    }
};

// The extrude panel editing the plate's extrude.
std::shared_ptr<FeatureWizardController> plateEditor(PartWindow& window) {
    const DOdi::Feature plate = window.hub->currentPart()->features[1];
    FeatureWizardArguments arguments;
    arguments.hub = window.hub;
    arguments.isPresented = WizardBinding<bool>::holding(true);
    arguments.sketchScene = window.hub->sceneSwitching().sketchScene();
    arguments.documentScene = window.hub->sceneSwitching().documentScene();
    arguments.editingFeatureBinding = WizardBinding<std::optional<DOdi::Feature>>::holding(plate);
    arguments.isEditingBinding = WizardBinding<bool>::holding(true);
    auto editor = FeatureWizardController::create(std::move(arguments));
    editor->appear();
    return editor;
}

void HeightChangeWizardShare(benchmark::State& state) {
    LogCapture quiet;
    PartWindow window(plateWithNineHoles());
    const auto editor = plateEditor(window);
    double height = 10;
    for (auto _ : state) {
        height = height == 10 ? 12 : 10;
        editor->setExtrudeHeight(height);
    }
    editor->cancelWizard();
    editor->disappear();
}
BENCHMARK(HeightChangeWizardShare)->Unit(benchmark::kMillisecond);

void HeightChangePreview(benchmark::State& state) {
    DOdi::PartV1_0 part = plateWithNineHoles();
    double height = 10;
    std::size_t triangles = 0;
    for (auto _ : state) {
        height = height == 10 ? 12 : 10;
        part.features[1].extrude()->height = height;
        const DOdi::EvaluatedPart evaluated = DOdi::evaluate(part);
        triangles = Triangulation::triangulate(*evaluated.store, Triangulation::Options::preview()).indices.size() / 3;
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(HeightChangePreview)->Unit(benchmark::kMillisecond)->UseRealTime();

void SliderDrag60(benchmark::State& state) {
    LogCapture quiet;
    PartWindow window(plateWithNineHoles());
    double longest = 0;
    for (auto _ : state) {
        const auto editor = plateEditor(window);
        for (int step = 1; step <= 60; ++step) {
            const auto start = Clock::now();
            editor->setExtrudeHeight(10 + step * 0.5);
            longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        if (window.hub->currentPart()->features[1].extrude()->height != 40) state.SkipWithError("the drag did not end on its last height");
        editor->cancelWizard();
        editor->disappear();
        window.hub->undoCheckpoints().setUndoManager({});
    }
    state.counters["maxStepMs"] = longest;
}
BENCHMARK(SliderDrag60)->Unit(benchmark::kMillisecond);

// The application's part view behind the hub's window.
std::shared_ptr<VulkanDocumentScene> partView(PartWindow& window) {
    return std::static_pointer_cast<DocumentSceneAdapter>(window.hub->sceneSwitching().documentScene())
        ->scene();
}

// Waits until the part view's newest refresh has made its results (they wait for a frame); its time.
double untilShown(PartWindow& window, Clock::time_point since) {
    const std::shared_ptr<VulkanDocumentScene> view = partView(window);
    while (view->refreshTask() && !view->refreshTask()->isFinished())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Lets the part view finish its refresh, outside the timed part.
void settle(PartWindow& window) {
    const std::shared_ptr<VulkanDocumentScene> view = partView(window);
    if (const auto task = view->refreshTask()) task->wait();
    view->endRefreshWhileHidden();
}

void HeightChangeShown(benchmark::State& state) {
    LogCapture quiet;
    PartWindow window(plateWithNineHoles(), std::nullopt, std::make_shared<AppSceneFactory>());
    const auto editor = plateEditor(window);
    settle(window);
    double height = 10;
    for (auto _ : state) {
        height = height == 10 ? 12 : 10;
        const auto start = Clock::now();
        editor->setExtrudeHeight(height);
        state.SetIterationTime(untilShown(window, start) / 1000);
        state.PauseTiming();
        settle(window);
        state.ResumeTiming();
    }
    editor->cancelWizard();
    editor->disappear();
    settle(window);
}
BENCHMARK(HeightChangeShown)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench::iterations(20));

void SliderDrag60Shown(benchmark::State& state) {
    LogCapture quiet;
    PartWindow window(plateWithNineHoles(), std::nullopt, std::make_shared<AppSceneFactory>());
    double longest = 0;
    double lastShown = 0;
    std::vector<double> steps;
    double longestCpu = 0;
    for (auto _ : state) {
        const auto editor = plateEditor(window);
        settle(window);
        Clock::time_point last;
        for (int step = 1; step <= 60; ++step) {
            last = Clock::now();
            const double cpuStart = bench::threadCPUSeconds();
            editor->setExtrudeHeight(10 + step * 0.5);
            steps.push_back(std::chrono::duration<double, std::milli>(Clock::now() - last).count());
            longest = std::max(longest, steps.back());
            longestCpu = std::max(longestCpu, 1e3 * (bench::threadCPUSeconds() - cpuStart));
            std::this_thread::sleep_until(last + std::chrono::microseconds(16667));
        }
        lastShown = std::max(lastShown, untilShown(window, last));
        const DOdi::PartV1_0 shown = *window.hub->currentPart();
        if (shown.features[1].extrude()->height != 40 || !shown.cache.holdsGeometryFor(shown.computeFeatureHash()))
            state.SkipWithError("the drag did not end on its last height");
        editor->cancelWizard();
        editor->disappear();
        settle(window);
        window.hub->undoCheckpoints().setUndoManager({});
    }
    state.counters["maxStepMs"] = longest;
    std::sort(steps.begin(), steps.end());
    state.counters["medianStepMs"] = steps.empty() ? 0 : steps[steps.size() / 2];
    state.counters["maxStepCpuMs"] = longestCpu;
    state.counters["lastShownMs"] = lastShown;
}
BENCHMARK(SliderDrag60Shown)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::iterations(3));

void ExportEndToEnd(benchmark::State& state) {
    const DOdi::PartV1_0 part = endToEndPart();
    const std::filesystem::path target = std::filesystem::temp_directory_path() / "zintrel-export-bench.stl";
    const double maximumError = ExportWizardState::sliderValueToDetailLevel(ExportWizardController::initialQuality);
    for (auto _ : state) {
        // A window's evaluation of its own each time: the export evaluates the part, as from a fresh window.
        PartEvaluationService evaluations;
        ExportWizardController::exportPart(evaluations, part, maximumError, target);
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(target));
    std::filesystem::remove(target);
}
BENCHMARK(ExportEndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

void ExportFromThePanel(benchmark::State& state) {
    LogCapture quiet;
    PartWindow window(endToEndPart());
    const std::filesystem::path target = std::filesystem::temp_directory_path() / "zintrel-export-panel-bench.stl";
    const auto dialogs = std::make_shared<ScriptedFileDialogs>();
    bool finished = false;
    double longestStep = 0;
    double cpu = 0;
    // Runs one step on the main thread; how long it held the thread.
    const auto step = [&longestStep](const std::function<void()>& work) {
        const auto start = Clock::now();
        work();
        longestStep = std::max(longestStep, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    };
    for (auto _ : state) {
        finished = false;
        dialogs->answers.push_back(target);
        ExportWizardArguments arguments;
        arguments.hub = window.hub;
        arguments.isPresented = WizardBinding<bool>::holding(true);
        arguments.onExportCompleted = [&finished](const std::string&) { finished = true; };
        arguments.onExportFailed = [&finished, &state](const std::string& message) {
            finished = true;
            state.SkipWithError(message.c_str());
        };
        arguments.fileDialogs = dialogs;
        arguments.mainExecutor = window.main;
        const auto panel = ExportWizardController::create(std::move(arguments));
        const double cpuBefore = bench::processCPUSeconds();
        step([&] { panel->performExport(); });
        while (!finished) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            step([&] { window.main->runReady(); });
        }
        cpu += bench::processCPUSeconds() - cpuBefore;
    }
    state.counters["maxMainStepMs"] = longestStep;
    state.counters["processCpuMs"] = 1e3 * cpu / static_cast<double>(state.iterations());
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(target));
    std::filesystem::remove(target);
}
BENCHMARK(ExportFromThePanel)->Unit(benchmark::kMillisecond)->UseRealTime();

// A coincident mate of the wheel-axle assembly (the axle's top on the wheel's bottom, offset 0).
DOdi::AssemblyMate wheelAxleMate(const DOdi::DocumentV1_0& document) {
    const DOdi::Assembly& assembly = std::get<DOdi::Assembly>(document.content);
    const auto extrude = [](const DOdi::AssemblyEntry& entry) { return std::get<DOdi::InlinePart>(entry.kind).part.features[1].id(); };
    return DOdi::AssemblyMate(UUID::random(), DOdi::MateKind::coincident,
                              DOdi::GeometricReference(assembly.entries[0].id(), extrude(assembly.entries[0]), DOdi::FaceSelector::extrudeTop()),
                              DOdi::GeometricReference(assembly.entries[1].id(), extrude(assembly.entries[1]), DOdi::FaceSelector::extrudeBottom()),
                              0.0, false);
}

// The mate panel editing the mate, opened.
std::shared_ptr<MateCreationController> mateEditor(PartWindow& window, const DOdi::AssemblyMate& mate) {
    MateCreationArguments arguments;
    arguments.hub = window.hub;
    arguments.isPresented = WizardBinding<bool>::holding(true);
    arguments.documentScene = window.hub->sceneSwitching().documentScene();
    arguments.editingMate = mate;
    auto panel = MateCreationController::create(std::move(arguments));
    panel->appear();
    return panel;
}

void MateLiveValue(benchmark::State& state) {
    LogCapture quiet;
    const DOdi::DocumentV1_0 document = DOdi::wheelAxleAssemblyDocument();
    PartWindow window(plateWithNineHoles(), document);
    const DOdi::AssemblyMate mate = wheelAxleMate(document);
    window.hub->assemblyEditing().addMate(mate);
    const auto panel = mateEditor(window, mate);
    double offset = 0;
    for (auto _ : state) {
        offset = offset == 0 ? 1 : 0;
        panel->setMateValue(offset);
    }
    panel->cancel();
    panel->disappear();
}
BENCHMARK(MateLiveValue)->Unit(benchmark::kMillisecond);

void MateLiveValueShown(benchmark::State& state) {
    bench::HeadlessScene headless(640, 480);
    LogCapture quiet;
    const DOdi::DocumentV1_0 document = DOdi::wheelAxleAssemblyDocument();
    PartWindow window(plateWithNineHoles(), document, std::make_shared<AppSceneFactory>());
    const std::shared_ptr<VulkanDocumentScene> view = partView(window);
    view->attachToScene(headless.scene);
    // Both parts on screen before the first change.
    while (view->assemblyEntityIds().size() < 2) {
        view->update();
        headless.runFrames(1);
    }
    const DOdi::AssemblyMate mate = wheelAxleMate(document);
    window.hub->assemblyEditing().addMate(mate);
    headless.runFrames(2);
    const auto panel = mateEditor(window, mate);
    const UUID wheel = std::get<DOdi::Assembly>(document.content).entries[1].id();
    double offset = 0;
    double cpu = 0;
    for (auto _ : state) {
        offset = offset == 0 ? 1 : 0;
        const double cpuBefore = bench::processCPUSeconds();
        panel->setMateValue(offset);
        headless.runFrames(1);
        cpu += bench::processCPUSeconds() - cpuBefore;
    }
    // The wheel's bottom sits on the axle's top (z = 20) at the last offset.
    const double shownZ = view->assemblyTransformCache().at(wheel).position.z;
    if (std::abs(std::abs(shownZ - 20) - offset) > 1e-9) state.SkipWithError("the view does not show the last offset");
    state.counters["processCpuMs"] = 1e3 * cpu / static_cast<double>(state.iterations());
    panel->cancel();
    panel->disappear();
    headless.scene->clearAllEntities();
}
BENCHMARK(MateLiveValueShown)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zintrel
