// What a user feels of the 3D view in a document window at its default size (1200 x 800), on Qt's
// offscreen platform with the renderer on lavapipe: frames painted per second while the left button
// drags the camera around a part (a pointer move every 8 ms), with the process's CPU time per
// second and the main thread's share; and the CPU time per second of the same window at rest. The
// parts: a plate of 450 x 440 x 10 drilled by 1,980 holes in one feature (1,986 faces), also as a
// saved file brings it back (its meshes stored with it, nothing evaluated), 362 separate boxes from
// one feature (2,172 faces; at rest also 1,001 boxes), and an assembly of four instances of a plate
// of 495 holes, placed two by two (as many holes as the one plate). On lavapipe the GPU's
// work is CPU time of the driver's threads: "cpu_ms_per_frame" is what a frame costs whatever else
// the machine runs, "painted_fps" what this machine gave. Run pinned to two cores (`taskset -c 0,1`) for the
// figures a two-core laptop sees.
#include <benchmark/benchmark.h>

#include <QMouseEvent>

#include "AppWindowBenchSupport.hpp"
#include "Support/BenchmarkRun.hpp"
#include "Support/CPUTime.hpp"
#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "SharedUIModel/PartEvaluation/PartEvaluationService.hpp"
#include "ZintrelGraphics/DocumentScene/VulkanDocumentScene.hpp"

namespace {

using namespace zintrel;
using bench::viewerOf;

// The part of `text` with the regions its one extrude takes: the `boundaries` less the `holes`, as a
// user picks them in the sketch.
DOdi::PartV1_0 withRegions(const std::string& text, std::vector<DOdi::Profile> boundaries,
                           std::vector<DOdi::Profile> holes) {
    DOdi::PartV1_0 part = DSLPRepParser::parseDocument(text);
    for (const DOdi::Feature& feature : part.features) {
        if (const DOdi::Extrude* extrude = feature.extrude()) {
            part.cache.setProfile(extrude->id(), std::move(boundaries), std::move(holes));
            break;
        }
    }
    return part;
}

// A plate drilled by `holes` holes of radius 2 on a 10 mm grid, 45 to a row, all in the plate's
// own sketch: one extrude.
DOdi::PartV1_0 holedPlate(int holes) {
    const int perRow = 45, rows = (holes + perRow - 1) / perRow;
    std::string text = "Document(\"Holed plate\") {\n  Sketch(\"Plate\", plane: .xy) {\n    Rectangle(center: (" +
                       formatDouble(5.0 * perRow) + ", " + formatDouble(5.0 * rows) + "), width: " +
                       formatDouble(10.0 * perRow) + ", height: " + formatDouble(10.0 * rows) + ")\n";
    std::vector<DOdi::Profile> circles;
    for (int i = 0; i < holes; ++i) {
        const Vec2d centre{10.0 * (i % perRow) + 5, 10.0 * (i / perRow) + 5};
        text += "    Circle(center: (" + formatDouble(centre.x) + ", " + formatDouble(centre.y) + "), radius: 2)\n";
        circles.push_back(DOdi::Profile::circle(centre, 2));
    }
    return withRegions(text + "  }\n  .extrude(\"Plate\", height: 10)\n}",
                       {DOdi::Profile::rectangle({5.0 * perRow, 5.0 * rows}, 10.0 * perRow, 10.0 * rows)},
                       std::move(circles));
}

// `count` boxes of 6 x 6 x 6 on a 10 mm grid, 20 to a row, from one sketch: one extrude of as many
// bodies.
DOdi::PartV1_0 separateBoxes(int count) {
    std::string text = "Document(\"Boxes\") {\n  Sketch(\"Squares\", plane: .xy) {\n";
    std::vector<DOdi::Profile> squares;
    for (int i = 0; i < count; ++i) {
        const Vec2d centre{10.0 * (i % 20), 10.0 * (i / 20)};
        text += "    Rectangle(center: (" + formatDouble(centre.x) + ", " + formatDouble(centre.y) +
                "), width: 6, height: 6)\n";
        squares.push_back(DOdi::Profile::rectangle(centre, 6, 6));
    }
    return withRegions(text + "  }\n  .extrude(\"Boxes\", height: 6)\n}", std::move(squares), {});
}

// The plate with 1,980 holes as a saved file brings it back: the geometry evaluated for its features
// stored with it (B-rep, standard mesh, feature hash).
DOdi::PartV1_0 reopenedHoledPlate(int holes) {
    DOdi::PartV1_0 part = holedPlate(holes);
    WorkerPool pool(2);
    PartEvaluationService evaluations(
        PartEvaluationService::Settings{{}, PartEvaluationService::defaultCheckpointRecordBudget, nullptr, &pool});
    const std::shared_ptr<const PartEvaluation> made = evaluations.withStandardMesh(evaluations.evaluate(part));
    part.cache.storeGeometry(made->snapshot, made->mesh, made->featureHash);
    return part;
}

// Four instances of the plate of `holes` holes (one part), two by two, 20 apart.
DOdi::DocumentV1_0 fourPlates(int holes) {
    const DOdi::PartV1_0 plate = holedPlate(holes);
    std::vector<DOdi::AssemblyEntry> entries;
    for (int i = 0; i < 4; ++i) {
        DOdi::AssemblyEntry entry = DOdi::AssemblyEntry::inlinePart(plate);
        entry.transform = {{470.0 * (i % 2), 140.0 * (i / 2), 0}, {0, 0, 0, 1}};
        entries.push_back(std::move(entry));
    }
    return {DOdi::newDocumentMetadata("Plates"), DOdi::Assembly("Plates", std::move(entries), {}, {})};
}

// The application with one window at 1200 x 800 showing a part or an assembly at the standard
// quality, the camera fitted to it and turned a little off the top view.
struct PartWindow {
    bench::RunningApplication app{"AppViewerOrbitBench", {}};
    RootWindow& window = *app.windows->windows().front();
    CADViewerWidget& viewer = viewerOf(window);
    std::shared_ptr<VulkanDocumentScene> scene;
    int64_t faces = 0, triangles = 0;

    explicit PartWindow(DOdi::PartV1_0 part) {
        if (!prepare()) return;
        window.hub()->documentSessions().modifyCurrentPart([&](DOdi::PartV1_0& shown) {
            shown.features = std::move(part.features);
            shown.cache = std::move(part.cache);
        });
        show([&] { return scene->currentDisplayedQuality() == TriangulationQuality::standard; });
        if (!scene) return;
        if (const auto& snapshot = scene->cachedSnapshot()) faces = static_cast<int64_t>(snapshot->faces().size());
        triangles = static_cast<int64_t>(scene->cachedMesh()->indices.size() / 3);
    }
    explicit PartWindow(DOdi::DocumentV1_0 assembly) {
        if (!prepare()) return;
        const std::size_t parts = std::get<DOdi::Assembly>(assembly.content).entries.size();
        const std::shared_ptr<OpenFileSession> session = window.hub()->process().fileRegistry().createUnsaved("Plates");
        session->setDocument(std::move(assembly));
        window.hub()->documentSessions().setPrimarySession(session);
        window.hub()->documentSessions().setSelectedFeatureID(std::nullopt);
        show([&] {
            return scene->assemblyEntityIds().size() == parts &&
                   scene->pendingPartUpdates()->withLock([](const std::vector<PerPartMeshUpdate>& l) { return l.empty(); });
        });
        if (!scene) return;
        for (const auto& [key, snapshot] : scene->assemblySnapshotCache()) faces += static_cast<int64_t>(snapshot->faces().size());
        for (const auto& [key, mesh] : scene->assemblyUntransformedMeshCache())
            triangles += static_cast<int64_t>(mesh->indices.size() / 3);
    }

    bool prepare() {
        window.resize(1200, 800);
        const auto adapter = std::dynamic_pointer_cast<DocumentSceneAdapter>(window.hub()->sceneSwitching().documentScene());
        if (adapter) scene = adapter->scene();
        return scene != nullptr;
    }
    // Waits until the refresh has finished (with the coarse passes it held until the parts showed)
    // and `shown` holds, then fits the camera.
    template <class Shown>
    void show(Shown shown) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!shown() || scene->isProcessing() || (scene->refreshTask() && !scene->refreshTask()->isFinished()) ||
               scene->heldPassesRunning()) {
            if (std::chrono::steady_clock::now() > deadline) {
                scene.reset();
                return;
            }
            bench::runEventsFor(std::chrono::milliseconds(20));
        }
        bench::runEventsFor(std::chrono::milliseconds(100));
        scene->resetCamera();
        drag(QPoint(0, -12), 10);
        bench::sleepInEventsFor(std::chrono::milliseconds(500));
    }

    // A press at the view's centre, `steps` moves of `step` each 8 ms apart, and the release.
    void drag(QPoint step, int steps) {
        QPoint at = viewer.rect().center();
        const auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent event(type, QPointF(at), viewer.mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
            QCoreApplication::sendEvent(&viewer, &event);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
        for (int i = 0; i < steps; ++i) {
            at += step;
            send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
            bench::sleepInEventsFor(std::chrono::milliseconds(8));
        }
        send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    }
};

// Over one iteration's seconds: painted frames, the process's and the main thread's CPU seconds.
struct Interval {
    int64_t frames = 0;
    double seconds = 0, cpu = 0, mainCPU = 0;

    template <class Work>
    void measure(CADViewerWidget& viewer, Work work) {
        const int64_t framesBefore = viewer.paintedFrames();
        const double cpuBefore = bench::processCPUSeconds(), mainBefore = bench::threadCPUSeconds();
        const auto started = std::chrono::steady_clock::now();
        work();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        frames += viewer.paintedFrames() - framesBefore;
        cpu += bench::processCPUSeconds() - cpuBefore;
        mainCPU += bench::threadCPUSeconds() - mainBefore;
    }
};

template <class Document>
void orbit(benchmark::State& state, Document (*make)(int), int count) {
    PartWindow shown(make(count));
    if (!shown.scene) {
        state.SkipWithError("the part was not shown at the standard quality");
        return;
    }
    Interval moving;
    for (auto _ : state) {
        // Two seconds of a steady turn, 250 pointer moves of 4 px.
        moving.measure(shown.viewer, [&] { shown.drag(QPoint(4, 0), 250); });
    }
    state.counters["faces"] = static_cast<double>(shown.faces);
    state.counters["triangles"] = static_cast<double>(shown.triangles);
    state.counters["painted_fps"] = static_cast<double>(moving.frames) / moving.seconds;
    state.counters["ms_per_frame"] = moving.frames == 0 ? 0.0 : 1e3 * moving.seconds / static_cast<double>(moving.frames);
    state.counters["cpu_s_per_s"] = moving.cpu / moving.seconds;
    state.counters["cpu_ms_per_frame"] = moving.frames == 0 ? 0.0 : 1e3 * moving.cpu / static_cast<double>(moving.frames);
    state.counters["main_cpu_s_per_s"] = moving.mainCPU / moving.seconds;
}

void rest(benchmark::State& state, DOdi::PartV1_0 (*make)(int), int count) {
    PartWindow shown(make(count));
    if (!shown.scene) {
        state.SkipWithError("the part was not shown at the standard quality");
        return;
    }
    // The frames the turn into view left behind are painted first.
    for (int64_t painted = -1; painted != shown.viewer.paintedFrames();) {
        painted = shown.viewer.paintedFrames();
        bench::sleepInEventsFor(std::chrono::milliseconds(500));
    }
    Interval resting;
    for (auto _ : state) resting.measure(shown.viewer, [] { bench::sleepInEventsFor(std::chrono::seconds(3)); });
    state.counters["painted_fps"] = static_cast<double>(resting.frames) / resting.seconds;
    state.counters["cpu_s_per_s"] = resting.cpu / resting.seconds;
}

void BM_OrbitHoledPlate(benchmark::State& state) { orbit(state, holedPlate, static_cast<int>(state.range(0))); }
BENCHMARK(BM_OrbitHoledPlate)->Arg(45)->Arg(1980)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::iterations(3));

void BM_OrbitReopenedHoledPlate(benchmark::State& state) {
    orbit(state, reopenedHoledPlate, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_OrbitReopenedHoledPlate)->Arg(45)->Arg(1980)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::iterations(3));

void BM_OrbitFourPlates(benchmark::State& state) { orbit(state, fourPlates, static_cast<int>(state.range(0))); }
BENCHMARK(BM_OrbitFourPlates)->Arg(45)->Arg(495)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::iterations(3));

void BM_OrbitSeparateBoxes(benchmark::State& state) { orbit(state, separateBoxes, static_cast<int>(state.range(0))); }
BENCHMARK(BM_OrbitSeparateBoxes)->Arg(20)->Arg(362)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::iterations(3));

void BM_RestHoledPlate(benchmark::State& state) { rest(state, holedPlate, static_cast<int>(state.range(0))); }
BENCHMARK(BM_RestHoledPlate)->Arg(45)->Arg(1980)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::iterations(2));

void BM_RestSeparateBoxes(benchmark::State& state) { rest(state, separateBoxes, static_cast<int>(state.range(0))); }
BENCHMARK(BM_RestSeparateBoxes)->Arg(20)->Arg(362)->Arg(1001)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench::iterations(2));

}  // namespace
