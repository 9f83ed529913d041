// The document scene on lavapipe with a recording data source: first attach and progressive
// refresh of a cube, the stored geometry reused, the hand-off's rules between passes and
// refreshes, what followers of its processing are told, failures, self-healing, cancellation at
// every checkpoint, and dropping the scene while its passes run.
#include <gtest/gtest.h>

#include <thread>

#include "DocumentSceneTestSupport.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Tessellation/DisplayPassOptions.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"

namespace zintrel::test {
namespace {

using Q = TriangulationQuality;
using C = RefreshCheckpoint;

DOdi::PartV1_0 cube() { return DOdi::Primitives::cube(10); }

// The cube with only its sketch: nothing to show in 3D.
DOdi::PartV1_0 onlySketches() {
    DOdi::PartV1_0 part = cube();
    part.features.erase(std::remove_if(part.features.begin(), part.features.end(),
                                       [](const DOdi::Feature& f) { return !std::holds_alternative<DOdi::Sketch>(f.value()); }),
                        part.features.end());
    return part;
}

// The cube with its chosen profiles forgotten: evaluation fails in every pass.
DOdi::PartV1_0 unevaluable() {
    DOdi::PartV1_0 part = cube();
    part.cache.featureProfiles.clear();
    return part;
}

TEST(DocumentScene, TheFirstAttachOfACubeRefreshesProgressivelyAndFillsTheCacheOnce) {
    DocumentSceneBench bench(cube());
    bench.renderer->camera.cameraPosition = {7, 7, 7};
    bench.scene->attachToScene(bench.renderer);
    // Three entities of the scene's own and the gizmo (three arrows and three labels).
    EXPECT_TRUE(bench.scene->meshEntityId() && bench.renderer->hasMeshEntity(*bench.scene->meshEntityId()));
    EXPECT_TRUE(bench.scene->lineEntityId() && bench.renderer->lineEntity(*bench.scene->lineEntityId()));
    EXPECT_TRUE(bench.scene->selectionMeshEntityId() &&
                bench.renderer->meshEntity(*bench.scene->selectionMeshEntityId())->isSelection);
    EXPECT_EQ(bench.renderer->gizmoEntityCount(), 3U);
    EXPECT_EQ(bench.renderer->textEntityCount(), 3U);
    EXPECT_EQ(bench.scene->refreshGeneration(), 1);
    EXPECT_EQ(bench.renderer->camera.cameraPosition, (Vec3f{7, 7, 7}));  // no camera push yet
    EXPECT_EQ(bench.renderer->clearColor(), (ClearColor{0.15F, 0.15F, 0.18F, 1.0F}));
    EXPECT_TRUE(bench.scene->isProcessing());

    ASSERT_TRUE(bench.pumpUntil([&] { return bench.scene->currentDisplayedQuality() == Q::standard; }));
    ASSERT_TRUE(bench.pumpUntilSettled());
    EXPECT_EQ(bench.processing->told(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(bench.scene->isProcessing());
    // The standard mesh shown is the one the window's part evaluation made and published, for the
    // hub to store.
    const std::shared_ptr<const PartEvaluation> published = bench.evaluations->latest();
    ASSERT_TRUE(published && published->mesh);
    EXPECT_EQ(published->mesh, bench.scene->cachedMesh());
    EXPECT_TRUE(published->isOf(*bench.source->part));
    // What is shown is the standard mesh, and the camera follows the orbit camera every frame.
    ASSERT_TRUE(shownMesh(bench));
    EXPECT_EQ(shownMesh(bench)->indices, bench.scene->cachedMesh()->indices);
    EXPECT_EQ(bench.renderer->camera.cameraPosition, bench.scene->orbitCamera().getPosition());
    EXPECT_EQ(bench.linesStartingWith("│  📐 Vulkan Document Scene Refresh (Standard)").size(), 1U);
}

// A part storing geometry for its features as they are, as a reopened file brings it: nothing is
// evaluated, the finer passes show the stored mesh, and the preview pass tessellates the stored
// shape coarsely, which stands in for the stored mesh while the camera moves (a flat part's preview
// is no coarser: nothing stands in).
TEST(DocumentScene, AnUnchangedPartShowsItsStoredGeometryAndItsStoredShapeStandsInCoarser) {
    for (const bool curved : {true, false}) {
        SCOPED_TRACE(curved ? "cylinder" : "cube");
        DocumentSceneBench first(curved ? DOdi::Primitives::cylinder(5, 10) : cube());
        first.scene->attachToScene(first.renderer);
        ASSERT_TRUE(first.pumpUntilSettled());
        DOdi::PartV1_0 stored = *first.source->part;
        const std::shared_ptr<const PartEvaluation> published = first.evaluations->latest();
        stored.cache.storeGeometry(published->snapshot, published->mesh, published->featureHash);

        DocumentSceneBench bench(stored);
        bench.scene->attachToScene(bench.renderer);
        ASSERT_TRUE(bench.pumpUntilSettled());
        EXPECT_TRUE(bench.evaluationLog.evaluated().empty());
        EXPECT_EQ(bench.linesStartingWith("[CACHE] HIT (preview) — skipping evaluate, triangulating the cached").size(),
                  1U);
        EXPECT_EQ(bench.linesStartingWith("[CACHE] HIT (semiPreview) — skipping evaluate + triangulate").size(), 1U);
        EXPECT_EQ(bench.linesStartingWith("[CACHE] HIT (standard) — skipping evaluate + triangulate").size(), 1U);
        EXPECT_TRUE(bench.linesStartingWith("[CACHE] MISS").empty());
        for (const std::string& line : bench.linesStartingWith("│  🔧 Evaluate:")) {
            EXPECT_EQ(line, "│  🔧 Evaluate:          0.00 µs");
        }
        EXPECT_EQ(bench.scene->currentDisplayedQuality(), Q::standard);
        EXPECT_EQ(bench.scene->cachedMesh(), published->mesh);
        const std::optional<MeshEntityData> entity = bench.renderer->meshEntity(*bench.scene->meshEntityId());
        ASSERT_TRUE(entity);
        EXPECT_EQ(entity->mesh, published->mesh);
        // The stored B-rep tessellated at the preview's settings apart from the scene.
        const Mesh coarse = Triangulation::triangulate(BRepDocument(*published->snapshot, DOdi::evaluationTolerance),
                                                       displayPassOptions(Q::preview, false));
        if (!curved) {
            EXPECT_EQ(coarse.indices.size(), published->mesh->indices.size());
            EXPECT_FALSE(entity->standIn);
            continue;
        }
        ASSERT_LT(coarse.indices.size(), published->mesh->indices.size());
        ASSERT_TRUE(entity->standIn);
        EXPECT_TRUE(*entity->standIn == coarse);
        EXPECT_FLOAT_EQ(entity->standInDeviation, 0.1F);
    }
}

// A part storing geometry for its features, as a reopened file brings it.
DOdi::PartV1_0 storedCylinder() {
    DocumentSceneBench first(DOdi::Primitives::cylinder(5, 10));
    first.scene->attachToScene(first.renderer);
    EXPECT_TRUE(first.pumpUntilSettled());
    DOdi::PartV1_0 stored = *first.source->part;
    const std::shared_ptr<const PartEvaluation> published = first.evaluations->latest();
    stored.cache.storeGeometry(published->snapshot, published->mesh, published->featureHash);
    return stored;
}

// The coarse pass of a part shown from its stored geometry tessellates the stored shape; it waits
// until the stored mesh is on screen, so that the first picture of a reopened file never shares
// the cores with it: the refresh's task ends without it, a refresh superseded before its part
// showed never makes it, and closing the document while it runs cancels it, storing nothing.
TEST(DocumentScene, AStoredPartsCoarsePassStartsOnlyOnceItsStoredMeshShows) {
    const DOdi::PartV1_0 stored = storedCylinder();
    const std::string coarsePass = "[CACHE] HIT (preview) — skipping evaluate, triangulating the cached";
    {
        SCOPED_TRACE("shown");
        DocumentSceneBench bench(stored);
        bench.scene->attachToScene(bench.renderer);
        ASSERT_TRUE(bench.scene->refreshTask());
        bench.scene->refreshTask()->wait();
        EXPECT_TRUE(bench.linesStartingWith(coarsePass).empty()) << "made before the stored mesh showed";
        EXPECT_FALSE(bench.scene->heldPassesRunning());
        ASSERT_TRUE(bench.pumpUntilSettled());
        EXPECT_EQ(bench.scene->currentDisplayedQuality(), Q::standard);
        EXPECT_EQ(bench.linesStartingWith(coarsePass).size(), 1U);
        const std::optional<MeshEntityData> entity = bench.renderer->meshEntity(*bench.scene->meshEntityId());
        ASSERT_TRUE(entity);
        EXPECT_TRUE(entity->standIn);
        EXPECT_TRUE(bench.evaluationLog.evaluated().empty());
    }
    {
        SCOPED_TRACE("superseded before it showed");
        DocumentSceneBench bench(stored);
        bench.scene->attachToScene(bench.renderer);
        bench.scene->refreshTask()->wait();
        bench.scene->refresh();
        ASSERT_TRUE(bench.pumpUntilSettled());
        EXPECT_EQ(bench.scene->refreshGeneration(), 2);
        EXPECT_EQ(bench.linesStartingWith(coarsePass).size(), 1U) << "the superseded refresh's coarse pass ran";
        const std::optional<MeshEntityData> entity = bench.renderer->meshEntity(*bench.scene->meshEntityId());
        ASSERT_TRUE(entity);
        EXPECT_TRUE(entity->standIn);
    }
    {
        SCOPED_TRACE("closed while it runs");
        DocumentSceneBench bench(stored);
        bench.gate.hold(C::passStart, {Q::preview});
        bench.scene->attachToScene(bench.renderer);
        ASSERT_TRUE(bench.pumpUntil([&] { return bench.scene->currentDisplayedQuality() == Q::standard; }));
        // The semi-preview's and the standard's, and the coarse pass's, held there.
        ASSERT_TRUE(bench.gate.waitForArrivals(C::passStart, 3));
        const std::shared_ptr<ShownParts> shown = bench.scene->shownParts();
        ASSERT_TRUE(shown);
        bench.scene.reset();
        bench.gate.open();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (shown->running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_FALSE(shown->running());
        EXPECT_TRUE(bench.linesStartingWith(coarsePass).empty());
        // Only the coarse pass is the shown parts' to wait for: the semi-preview's and the standard's
        // passes may still be running (or be cancelled with the scene) when it has ended.
        EXPECT_EQ(bench.gate.arrivals(C::beforeStore, Q::preview), 0) << "the cancelled coarse pass stored its mesh";
    }
}

TEST(DocumentScene, APartOfOnlySketchesShowsAnEmptyScene) {
    DocumentSceneBench bench(onlySketches());
    bench.scene->attachToScene(bench.renderer);
    EXPECT_EQ(bench.linesStartingWith("🔵 VulkanDocumentScene: No 3D features in document, showing empty scene").size(), 1U);
    EXPECT_FALSE(bench.scene->isProcessing());
    EXPECT_TRUE(bench.processing->told().empty());
    EXPECT_EQ(bench.scene->refreshGeneration(), 0);
    EXPECT_FALSE(shownMesh(bench));
}

TEST(DocumentScene, AStandardMeshIsNeverReplacedByTheSameRefreshsPreview) {
    // Two passes only, so that nothing but the preview can arrive after the standard.
    DocumentSceneBench bench(cube(), {Q::preview, Q::standard});
    bench.gate.hold(C::beforeStore, {Q::preview});
    bench.scene->attachToScene(bench.renderer);
    ASSERT_TRUE(bench.pumpUntil([&] { return bench.scene->currentDisplayedQuality() == Q::standard; }));
    bench.gate.open();
    ASSERT_TRUE(bench.pumpUntilSettled());
    EXPECT_EQ(bench.linesStartingWith("⏭️ VulkanDocumentScene: Skipping preview quality (already showing standard)").size(),
              1U);
    EXPECT_EQ(bench.scene->currentDisplayedQuality(), Q::standard);
}

// While the camera moves, the part's entity may draw the preview pass's mesh in place of a finer
// one: only its own refresh's, only when it is coarser, never once a newer refresh's mesh shows,
// and again after the view was left and came back.
TEST(DocumentScene, ThePreviewMeshStandsInForTheFinerMeshesOfItsOwnRefresh) {
    DocumentSceneBench bench(DOdi::Primitives::cylinder(5, 10));
    const auto entity = [&] { return bench.renderer->meshEntity(*bench.scene->meshEntityId()); };
    // The preview pass's mesh of the refresh: the one shown first, when the preview shows first.
    std::shared_ptr<const Mesh> preview;
    bench.gate.hold(C::beforeStore, {Q::semiPreview, Q::standard});
    bench.scene->attachToScene(bench.renderer);
    ASSERT_TRUE(bench.pumpUntil([&] { return bench.scene->cachedMesh() != nullptr; }));
    preview = bench.scene->cachedMesh();
    EXPECT_FALSE(entity()->standIn) << "the preview shown stands in for nothing";
    bench.gate.open();
    ASSERT_TRUE(bench.pumpUntilSettled());
    ASSERT_EQ(bench.scene->currentDisplayedQuality(), Q::standard);
    EXPECT_EQ(entity()->standIn, preview);
    EXPECT_LT(preview->indices.size(), bench.scene->cachedMesh()->indices.size());
    EXPECT_FLOAT_EQ(entity()->standInDeviation, 0.1F);

    // A newer refresh whose preview comes last: its finer mesh shows without the older stand-in,
    // and its own preview stands in once it arrives (skipped for display).
    bench.gate.hold(C::beforeStore, {Q::preview});
    bench.source->part = DOdi::Primitives::cylinder(8, 10);
    bench.scene->refresh();
    ASSERT_TRUE(bench.pumpUntil([&] { return bench.scene->currentDisplayedQuality() == Q::standard; }));
    EXPECT_FALSE(entity()->standIn);
    bench.gate.open();
    ASSERT_TRUE(bench.pumpUntilSettled());
    ASSERT_TRUE(entity()->standIn);
    const auto bounds = VulkanDocumentScene::computeSingleMeshBounds(*entity()->standIn);
    ASSERT_TRUE(bounds);
    EXPECT_NEAR(bounds->maxExtent, 16.0F, 0.1F);
    EXPECT_LT(entity()->standIn->indices.size(), bench.scene->cachedMesh()->indices.size());

    // A refresh whose passes all store before a frame takes any: the finer result takes the preview's
    // place in the slot, yet the preview still stands in.
    bench.gate.hold(C::beforeStore);
    bench.source->part = DOdi::Primitives::cylinder(6, 10);
    bench.scene->refresh();
    ASSERT_TRUE(bench.gate.waitForArrivals(C::beforeStore, 3));
    bench.gate.open();
    ASSERT_TRUE(bench.pumpUntilSettled());
    ASSERT_EQ(bench.scene->currentDisplayedQuality(), Q::standard);
    ASSERT_TRUE(entity()->standIn);
    EXPECT_NEAR(VulkanDocumentScene::computeSingleMeshBounds(*entity()->standIn)->maxExtent, 12.0F, 0.1F);

    // Coming back to the view shows the cached mesh with its stand-in.
    const std::shared_ptr<const Mesh> standIn = entity()->standIn;
    bench.renderer->clearAllEntities();
    bench.scene->attachToScene(bench.renderer);
    EXPECT_EQ(entity()->standIn, standIn);
}

// A flat part's preview is as fine as its standard mesh: nothing stands in for it, and a part of
// only the standard pass has nothing to stand in either.
TEST(DocumentScene, NothingStandsInWhereThePreviewIsNoCoarser) {
    for (const bool onlyStandard : {false, true}) {
        SCOPED_TRACE(onlyStandard);
        DocumentSceneBench bench(onlyStandard ? DOdi::Primitives::cylinder(5, 10) : cube(),
                                 onlyStandard ? std::vector<Q>{Q::standard} : standardPasses());
        bench.scene->attachToScene(bench.renderer);
        ASSERT_TRUE(bench.pumpUntilSettled());
        ASSERT_EQ(bench.scene->currentDisplayedQuality(), Q::standard);
        EXPECT_FALSE(bench.renderer->meshEntity(*bench.scene->meshEntityId())->standIn);
    }
}

TEST(DocumentScene, NothingOfAnOlderRefreshShowsOnceANewerOneStarted) {
    DocumentSceneBench bench(cube());
    bench.gate.hold(C::beforeStore);
    bench.scene->attachToScene(bench.renderer);
    ASSERT_TRUE(bench.gate.waitForArrivals(C::beforeStore, 3));
    const DetachedTask older = *bench.scene->refreshTask();
    // The second refresh's passes go straight through; the first's are released only afterwards.
    bench.gate.stopHoldingNewArrivals();
    DOdi::PartV1_0 wider = DOdi::Primitives::box(20, 10, 10);
    bench.source->part = wider;
    bench.scene->refresh();
    EXPECT_EQ(bench.scene->refreshGeneration(), 2);
    EXPECT_TRUE(older.isCancelled());
    ASSERT_TRUE(bench.pumpUntil([&] { return bench.scene->currentDisplayedQuality() == Q::standard; }));
    bench.gate.open();
    older.wait();
    ASSERT_TRUE(bench.pumpUntilSettled());
    // Every mesh shown was the wider box's: 20 units along x.
    const auto bounds = VulkanDocumentScene::computeSingleMeshBounds(*bench.scene->cachedMesh());
    ASSERT_TRUE(bounds);
    EXPECT_NEAR(bounds->maxExtent, 20.0F, 1e-3F);
    // The latest published result is the wider box's too: the cancelled refresh published nothing.
    EXPECT_TRUE(bench.evaluations->latest()->isOf(wider));
}

TEST(DocumentScene, ASlowFirstRefreshIsNotHealedWhileItRuns) {
    DocumentSceneBench bench(cube());
    bench.gate.hold(C::passStart);
    bench.scene->attachToScene(bench.renderer);
    ASSERT_TRUE(bench.gate.waitForArrivals(C::passStart, 3));
    for (int second = 0; second < 5; ++second) {
        bench.time.advance(1.0);
        bench.scene->update();
    }
    EXPECT_TRUE(bench.linesStartingWith("⚠️ VulkanDocumentScene: Self-healing").empty());
    EXPECT_EQ(bench.scene->refreshGeneration(), 1);
    bench.gate.open();
    ASSERT_TRUE(bench.pumpUntil([&] { return bench.scene->cachedMesh() != nullptr; }));
}

TEST(DocumentScene, AFailureInEveryPassIsReportedOnceAndKeepsTheMeshOnScreen) {
    DocumentSceneBench bench(cube());
    std::vector<std::string> errors;
    bench.scene->onError = [&](const std::exception& error) { errors.emplace_back(error.what()); };
    bench.scene->attachToScene(bench.renderer);
    ASSERT_TRUE(bench.pumpUntilSettled());
    const std::shared_ptr<const Mesh> shown = bench.scene->cachedMesh();
    ASSERT_TRUE(shown);

    // All three passes fail before the next frame.
    bench.source->part = unevaluable();
    bench.scene->refresh();
    bench.scene->refreshTask()->wait();
    bench.processing->forget();
    bench.scene->update();
    bench.scene->update();
    const auto failures = bench.linesStartingWith("❌ VulkanDocumentScene: Refresh failed: ");
    ASSERT_EQ(failures.size(), 1U);
    EXPECT_EQ(errors.size(), 1U);
    EXPECT_EQ(failures[0], "❌ VulkanDocumentScene: Refresh failed: " + errors[0]);
    EXPECT_TRUE(bench.scene->lastError());
    EXPECT_EQ(bench.scene->cachedMesh(), shown);
    EXPECT_EQ(shownMesh(bench)->indices, shown->indices);
    EXPECT_EQ(bench.processing->told(), std::vector<bool>{false});
}

// While a sketch is open its view's frames only end this scene's refresh: the scene's own update()
// does not run. Its processing (the rebuilding notice) still ends when the refresh has finished,
// and a failure is still reported; the mesh shows at the scene's next frame.
TEST(DocumentScene, ARefreshFinishedWhileAnotherViewShowsEndsProcessingThere) {
    DocumentSceneBench bench(cube());
    std::vector<std::string> errors;
    bench.scene->onError = [&](const std::exception& error) { errors.emplace_back(error.what()); };
    bench.gate.hold(C::beforeStore, {Q::standard});
    bench.scene->attachToScene(bench.renderer);
    ASSERT_TRUE(bench.gate.waitForArrivals(C::beforeStore, 1));
    // The standard pass still runs: the scene stays processing.
    bench.scene->endRefreshWhileHidden();
    EXPECT_TRUE(bench.scene->isProcessing());
    bench.gate.open();
    bench.scene->refreshTask()->wait();
    bench.scene->endRefreshWhileHidden();
    EXPECT_FALSE(bench.scene->isProcessing());
    EXPECT_EQ(bench.processing->told(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(bench.scene->cachedMesh());
    bench.scene->update();
    EXPECT_EQ(bench.scene->currentDisplayedQuality(), Q::standard);
    EXPECT_TRUE(shownMesh(bench));
    EXPECT_EQ(bench.processing->told(), (std::vector<bool>{true, false}));

    // A refresh that fails in every pass, finished while the other view shows: reported once, there.
    bench.processing->forget();
    bench.source->part = unevaluable();
    bench.scene->refresh();
    bench.scene->refreshTask()->wait();
    bench.scene->endRefreshWhileHidden();
    EXPECT_FALSE(bench.scene->isProcessing());
    EXPECT_EQ(bench.processing->told(), (std::vector<bool>{true, false}));
    EXPECT_EQ(errors.size(), 1U);
    bench.scene->update();
    EXPECT_EQ(errors.size(), 1U);
    EXPECT_EQ(bench.linesStartingWith("❌ VulkanDocumentScene: Refresh failed: ").size(), 1U);
}

// Processing is state the window's rebuilding notice follows: each step that starts or ends it tells
// a follower, on this (the main) thread, and a refresh's later passes, a newer refresh started
// while one runs and the scene dropped mid-work tell nothing more.
TEST(DocumentScene, EveryWriterOfProcessingTellsItsFollowers) {
    const struct {
        const char* writer;
        std::optional<DOdi::PartV1_0> part;  // none: the wheel-axle assembly
        std::function<void(DocumentSceneBench& bench)> steps;
        std::vector<bool> told;
    } cases[] = {
        {"a refresh started", cube(),
         [](DocumentSceneBench& bench) {
             bench.gate.hold(C::passStart);
             bench.scene->attachToScene(bench.renderer);
         },
         {true}},
        {"its meshes shown", cube(),
         [](DocumentSceneBench& bench) {
             bench.scene->attachToScene(bench.renderer);
             EXPECT_TRUE(bench.pumpUntilSettled());
         },
         {true, false}},
        {"its passes finished while another view shows", cube(),
         [](DocumentSceneBench& bench) {
             bench.scene->attachToScene(bench.renderer);
             bench.scene->refreshTask()->wait();
             bench.scene->endRefreshWhileHidden();
         },
         {true, false}},
        {"its failure reported", unevaluable(),
         [](DocumentSceneBench& bench) {
             bench.scene->attachToScene(bench.renderer);
             bench.scene->refreshTask()->wait();
             bench.scene->update();
         },
         {true, false}},
        {"cancelled by a newer one", cube(),
         [](DocumentSceneBench& bench) {
             bench.gate.hold(C::passStart);
             bench.scene->attachToScene(bench.renderer);
             EXPECT_TRUE(bench.gate.waitForArrivals(C::passStart, 3));
             bench.gate.stopHoldingNewArrivals();
             bench.scene->refresh();
             EXPECT_EQ(bench.processing->told(), std::vector<bool>{true});
             bench.gate.open();
             EXPECT_TRUE(bench.pumpUntilSettled());
         },
         {true, false}},
        {"an assembly's parts shown", std::nullopt,
         [](DocumentSceneBench& bench) {
             bench.scene->attachToScene(bench.renderer);
             EXPECT_TRUE(bench.pumpUntil([&] { return !bench.scene->isProcessing(); }));
         },
         {true, false}},
        {"a part with nothing to show", onlySketches(),
         [](DocumentSceneBench& bench) { bench.scene->attachToScene(bench.renderer); }, {}},
        {"the scene dropped mid-work", cube(),
         [](DocumentSceneBench& bench) {
             bench.gate.hold(C::afterEvaluate);
             bench.scene->attachToScene(bench.renderer);
             EXPECT_TRUE(bench.gate.waitForArrivals(C::afterEvaluate, 3));
             const DetachedTask task = *bench.scene->refreshTask();
             bench.scene.reset();
             bench.gate.open();
             task.wait();
         },
         {true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        DocumentSceneBench bench(c.part);
        if (!c.part) holdAssembly(*bench.source, wheelAxle());
        c.steps(bench);
        EXPECT_EQ(bench.processing->told(), c.told);
        if (bench.scene) {
            EXPECT_EQ(bench.scene->isProcessing(), !c.told.empty() && c.told.back());
        }
    }
}

TEST(DocumentScene, AThrowingPassNeverStopsTheOthers) {
    DocumentSceneBench bench(cube());
    bench.gate.failAt(Q::semiPreview, C::afterEvaluate, [] { throw std::runtime_error("semi-preview broke"); });
    bench.scene->attachToScene(bench.renderer);
    ASSERT_TRUE(bench.pumpUntilSettled());
    EXPECT_EQ(bench.scene->currentDisplayedQuality(), Q::standard);
    EXPECT_EQ(bench.linesStartingWith("❌ VulkanDocumentScene: Refresh failed: semi-preview broke").size(), 1U);
    EXPECT_TRUE(bench.evaluations->latest()->mesh);
}

TEST(DocumentScene, ACancelledRefreshStopsAtEveryCheckpointAndStoresNothing) {
    for (const C checkpoint : {C::passStart, C::beforeEvaluate, C::afterEvaluate, C::afterTriangulate, C::beforeStore}) {
        SCOPED_TRACE(static_cast<int>(checkpoint));
        DocumentSceneBench bench(cube());
        bench.gate.hold(checkpoint);
        bench.scene->attachToScene(bench.renderer);
        ASSERT_TRUE(bench.gate.waitForArrivals(checkpoint, 3));
        const DetachedTask task = *bench.scene->refreshTask();
        task.cancel();
        bench.gate.open();
        task.wait();
        EXPECT_FALSE(bench.scene->boxes().pendingUpdate->withLock(
            [](const std::optional<PendingMeshUpdate>& slot) { return slot.has_value(); }));
        EXPECT_FALSE(bench.scene->boxes().pendingError->withLock([](const std::exception_ptr& e) { return e; }));
        // No pass went past the checkpoint it was held at.
        if (checkpoint != C::beforeStore) {
            EXPECT_EQ(bench.gate.arrivals(C::beforeStore), 0);
        }
    }
}

TEST(DocumentScene, DroppingTheSceneWhilePassesRunIsClean) {
    std::optional<DetachedTask> task;
    {
        DocumentSceneBench bench(cube());
        bench.gate.hold(C::afterEvaluate);
        bench.scene->attachToScene(bench.renderer);
        ASSERT_TRUE(bench.gate.waitForArrivals(C::afterEvaluate, 3));
        task = bench.scene->refreshTask();
        bench.scene.reset();
        EXPECT_TRUE(task->isCancelled());
        bench.gate.open();
        task->wait();
    }
    EXPECT_TRUE(task->isFinished());
}

TEST(DocumentScene, SelfHealingRefreshesAMissingMeshAfterTwoSecondsAtMostOnceEach) {
    DocumentSceneBench bench(cube(), {Q::preview});
    bench.scene->refresh();  // before any attach: results wait, nothing to show them in
    ASSERT_TRUE(bench.pumpUntilSettled());
    EXPECT_FALSE(bench.scene->cachedMesh());
    bench.time.advance(1.5);
    bench.scene->update();
    EXPECT_TRUE(bench.linesStartingWith("⚠️ VulkanDocumentScene: Self-healing").empty());
    bench.time.advance(1.0);
    bench.scene->update();
    bench.scene->update();
    EXPECT_EQ(bench.linesStartingWith("⚠️ VulkanDocumentScene: Self-healing refresh (geometry expected but missing)").size(),
              1U);
    EXPECT_EQ(bench.scene->refreshGeneration(), 2);
}

}  // namespace
}  // namespace zintrel::test
