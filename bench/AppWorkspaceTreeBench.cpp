// The sidebar tree and the toolbar's Constraints menu on Qt's offscreen platform: a document change
// in a 500-feature part (250 sketches, each under its extrude) brought into the tree with every
// extrude open, a row selected and the view scrolled halfway, which must all stay; the rows built
// from the hub alone; and the 18 constraint entries computed again for a selection of 200 segments
// (goals: under 5 ms and under 1 ms).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <QCoreApplication>
#include <QScrollBar>

#include "EditorHubBenchSupport.hpp"
#include "SharedUIModel/UIModel/FeatureTree.hpp"
#include "Support/OffscreenApplication.hpp"
#include "ZintrelCore/Concurrency/MainExecutor.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditor.hpp"
#include "app/Workspace/FeatureTreeView.hpp"
#include "app/Workspace/Logic/ToolbarModel.hpp"

namespace {

using namespace zintrel;
using namespace zintrel::benchmarks;

DOdi::PartV1_0 fiveHundredFeaturePart() {
    std::vector<DOdi::Feature> features;
    for (int i = 0; i < 250; ++i) {
        DOdi::Sketch sketch = square(10 + i);
        sketch.name = "Sketch " + std::to_string(i + 1);
        DOdi::Extrude extrude = extrusion(sketch.id());
        extrude.name = "Extrude " + std::to_string(i + 1);
        features.emplace_back(std::move(sketch));
        features.emplace_back(std::move(extrude));
    }
    return DOdi::PartV1_0(UUID::random(), "Part 1", std::move(features), {}, DOdi::UnitSystem::mmgs, {});
}

// A window's hub on the part, and its tree with every extrude open, the 200th sketch selected and
// the view scrolled halfway.
struct TreeWindow {
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::shared_ptr<OpenFileSession> session;
    std::shared_ptr<EditorHub> hub = idleWindow(main);
    std::unique_ptr<FeatureTreeView> tree;

    TreeWindow() {
        bench::offscreenApplication("AppWorkspaceTreeBench");
        DOdi::PartV1_0 part = fiveHundredFeaturePart();
        SessionServices services;
        services.main = main;
        services.sessionId = "BENCH";
        DOdi::DocumentV1_0 document{DOdi::newDocumentMetadata("Part 1"), part};
        session = OpenFileSession::create(std::move(part), std::nullopt, services);
        session->setDocument(std::move(document));
        hub->documentSessions().setPrimarySession(session);
        FeatureTreeViewArguments arguments;
        arguments.hub = hub;
        tree = std::make_unique<FeatureTreeView>(std::move(arguments));
        tree->resize(250, 700);
        tree->show();
        tree->expandAll();
        const DOdi::PartV1_0 shown = *hub->currentPart();
        hub->documentSessions().setSelectedFeatureID(shown.features[398].id());
        tree->syncNow();
        tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum() / 2);
        QCoreApplication::processEvents();
    }
    ~TreeWindow() {
        tree.reset();
        session->stopAll();
        main->runReady();
    }
};

// Made once for all the benchmarks; its widgets go before the application object.
TreeWindow& treeWindow() {
    static std::unique_ptr<TreeWindow> window;
    if (!window) {
        window = std::make_unique<TreeWindow>();
        bench::onApplicationEnd([] { window.reset(); });
    }
    return *window;
}

void AppWorkspaceTreeDocumentChange(benchmark::State& state) {
    TreeWindow& window = treeWindow();
    const int scroll = window.tree->verticalScrollBar()->value();
    const std::optional<UUID> selected = window.hub->documentSessions().selectedFeatureID();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A feature renamed, as an edit of the part does: one row's content changes.
        window.hub->documentSessions().modifyCurrentPart([&](DOdi::PartV1_0& part) {
            part.features[101].setName("Extrude 51 v" + std::to_string(++round));
        });
        state.ResumeTiming();
        window.tree->syncNow();
    }
    if (window.tree->verticalScrollBar()->value() != scroll ||
        window.hub->documentSessions().selectedFeatureID() != selected ||
        !window.tree->isExpanded(window.tree->indexOfIdentifier("sidebar.feature.Extrude 200"))) {
        state.SkipWithError("the tree lost its scroll position, selection or open rows");
    }
}
BENCHMARK(AppWorkspaceTreeDocumentChange)->Unit(benchmark::kMillisecond);

void AppWorkspaceTreeBuildRows(benchmark::State& state) {
    TreeWindow& window = treeWindow();
    for (auto _ : state) benchmark::DoNotOptimize(FeatureTreeBuilder::buildRootNodes(*window.hub));
}
BENCHMARK(AppWorkspaceTreeBuildRows)->Unit(benchmark::kMillisecond);

void AppWorkspaceConstraintEntries(benchmark::State& state) {
    std::vector<DOdi::ProfileSegment> segments;
    for (int i = 0; i < 200; ++i) segments.push_back(DOdi::ProfileSegment::line({0.0 + i, 0}, {1.0 + i, 0.5 * i}));
    SketchEditor editor(DOdi::Sketch(UUID::random(), "Sketch", DOdi::SketchPlane::xy, std::move(segments), {}, {}, {}), {});
    for (int i = 0; i < 200; ++i) editor.selection.insert(SketchSelection::segment(i));
    for (auto _ : state) benchmark::DoNotOptimize(constraintMenuSections(&editor));
}
BENCHMARK(AppWorkspaceConstraintEntries)->Unit(benchmark::kMicrosecond);

}  // namespace
