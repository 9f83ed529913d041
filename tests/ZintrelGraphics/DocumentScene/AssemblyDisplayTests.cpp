// The assembly display on lavapipe with the recording data source: the wheel-axle assembly shown
// part by part at its placements and framed once, pruning, re-placing without uploads, the rules
// between passes (the collector, a coarser pass appended late, superseded refreshes), failing
// parts, the visibility scope and bounds, finding the part under the pointer, and the pictures.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "DocumentSceneTestSupport.hpp"
#include "RenderScenes.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Tessellation/DisplayPassOptions.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"
#include "ZintrelGraphics/DocumentScene/ScenePicking.hpp"
#include "ZintrelGraphics/Vulkan/VulkanTestSupport.hpp"

namespace zintrel::test {
namespace {

using Q = TriangulationQuality;
using C = RefreshCheckpoint;

// The keys of the wheel-axle's two parts, in entry order.
struct WheelAxleKeys {
    UUID axle, wheel;
};
WheelAxleKeys keysOf(const RecordingDataSource& source) {
    return {source.assembly->entries.at(0).id(), source.assembly->entries.at(1).id()};
}

// A bench showing `assembly` with the given passes, attached and refreshed until every result was
// applied.
struct AssemblyView {
    DocumentSceneBench bench;

    explicit AssemblyView(DOdi::Assembly assembly, std::vector<Q> passes = {Q::standard}, bool settle = true)
        : bench(std::nullopt, std::move(passes)) {
        holdAssembly(*bench.source, std::move(assembly));
        bench.scene->setViewportSize(320, 240);
        if (!settle) return;
        bench.scene->attachToScene(bench.renderer);
        EXPECT_TRUE(settled());
    }
    bool settled() {
        return bench.pumpUntil([&] {
            const bool finished = (!bench.scene->refreshTask() || bench.scene->refreshTask()->isFinished()) &&
                                  !bench.scene->heldPassesRunning();
            return finished && bench.scene->pendingPartUpdates()->withLock(
                                   [](const std::vector<PerPartMeshUpdate>& list) { return list.empty(); });
        });
    }
    std::size_t waiting() const {
        return bench.scene->pendingPartUpdates()->withLock([](const std::vector<PerPartMeshUpdate>& l) { return l.size(); });
    }
};

DOdi::AssemblyEntry placed(DOdi::AssemblyEntry entry, Vec3d position, Vec4d rotation = {0, 0, 0, 1}) {
    entry.transform = {position, rotation};
    return entry;
}

DOdi::PartV1_0 sketchesOnly() {
    DOdi::PartV1_0 part = DOdi::Primitives::cube(10);
    std::erase_if(part.features, [](const DOdi::Feature& f) { return !std::holds_alternative<DOdi::Sketch>(f.value()); });
    part.name = "Only sketches";
    return part;
}

TEST(AssemblyDisplay, AnUnchangedPartIsEvaluatedOnceWhateverTheRefreshesAndInstances) {
    DOdi::Assembly assembly = wheelAxle();
    // A second axle: two instances of one part beside one of another.
    const DOdi::PartV1_0 axle = std::get<DOdi::InlinePart>(assembly.entries.at(0).kind).part;
    assembly.entries.push_back(placed(DOdi::AssemblyEntry::inlinePart(axle), {-15, 0, 0}));
    AssemblyView view(std::move(assembly), {Q::preview, Q::semiPreview, Q::standard});
    DocumentSceneBench& bench = view.bench;
    for (int again = 0; again < 2; ++again) {
        bench.scene->refresh();
        ASSERT_TRUE(view.settled());
    }
    ASSERT_EQ(bench.scene->assemblyEntityIds().size(), 3U);
    EXPECT_EQ(bench.evaluationLog.evaluated(), (std::map<std::string, int>{{"Axle", 1}, {"Wheel", 1}}));
    // A taller wheel: the wheel alone is evaluated again.
    DOdi::PartV1_0& wheel = std::get<DOdi::InlinePart>(bench.source->assembly->entries.at(1).kind).part;
    for (DOdi::Feature& feature : wheel.features) {
        if (DOdi::Extrude* extrude = feature.extrude()) extrude->height = 4;
    }
    bench.source->onAssemblyStored();
    bench.scene->refresh();
    ASSERT_TRUE(view.settled());
    EXPECT_EQ(bench.evaluationLog.evaluated(), (std::map<std::string, int>{{"Axle", 1}, {"Wheel", 2}}));
}

TEST(AssemblyDisplay, TheWheelAndAxleShowAtTheirPlacementsAndTheCameraIsFittedOnce) {
    AssemblyView view(wheelAxle(), {Q::standard}, false);
    DocumentSceneBench& bench = view.bench;
    const WheelAxleKeys keys = keysOf(*bench.source);
    // Both parts in the first batch, so that the first fit sees both.
    bench.gate.hold(C::beforeStore);
    bench.scene->attachToScene(bench.renderer);
    ASSERT_TRUE(bench.gate.waitForArrivals(C::beforeStore, 2));
    bench.gate.open();
    bench.scene->refreshTask()->wait();
    bench.scene->update();

    ASSERT_EQ(bench.scene->assemblyEntityIds().size(), 2U);
    EXPECT_EQ(assemblyEntity(bench, keys.axle)->state.transform.position, (Vec3f{0, 0, 0}));
    EXPECT_EQ(assemblyEntity(bench, keys.wheel)->state.transform.position, (Vec3f{15, 0, 0}));
    EXPECT_EQ(bench.scene->assemblyMeshCacheCount(), 2U);
    for (const UUID& key : {keys.axle, keys.wheel}) {
        EXPECT_TRUE(bench.scene->assemblySnapshotCache().contains(key));
        EXPECT_EQ(bench.scene->assemblyFaceMap().at(key).size(), 3U);  // side, top, bottom
    }
    EXPECT_EQ(bench.processing->told(), (std::vector<bool>{true, false}));
    // The axle spans x -1...1 and z 0...20, the wheel x 10...20: framed about the middle at 2.5 x 21.
    const OrbitCamera& camera = bench.scene->orbitCamera();
    EXPECT_NEAR(camera.target.x, 9.5, 1e-3);
    EXPECT_NEAR(camera.target.y, 0, 1e-3);
    EXPECT_NEAR(camera.target.z, 10, 1e-3);
    EXPECT_NEAR(camera.distance, 2.5 * 21, 1e-2);
    EXPECT_EQ(camera.rotation, Quatf::identity());
    EXPECT_TRUE(bench.scene->hasAutoFitAssemblyCamera());
    EXPECT_EQ(bench.renderer->camera.cameraPosition, camera.getPosition());

    // A second refresh keeps the view the user made.
    bench.scene->orbitCamera().distance = 99;
    bench.scene->refresh();
    ASSERT_TRUE(view.settled());
    EXPECT_EQ(bench.scene->orbitCamera().distance, 99);
    EXPECT_EQ(bench.scene->assemblyEntityIds().size(), 2U);
}

TEST(AssemblyDisplay, APartThatLeavesLosesItsEntityAndEveryTableEntryAndSketchesShowNothing) {
    DOdi::Assembly assembly = wheelAxle();
    assembly.entries.push_back(DOdi::AssemblyEntry::inlinePart(sketchesOnly()));
    AssemblyView view(std::move(assembly));
    DocumentSceneBench& bench = view.bench;
    const WheelAxleKeys keys = keysOf(*bench.source);
    const UUID sketchKey = bench.source->assembly->entries.at(2).id();
    ASSERT_EQ(bench.scene->assemblyEntityIds().size(), 2U);
    EXPECT_FALSE(bench.scene->assemblyEntityIds().contains(sketchKey));
    const EntityId wheelEntity = bench.scene->assemblyEntityIds().at(keys.wheel);

    bench.source->assembly->entries.erase(bench.source->assembly->entries.begin() + 1);
    bench.source->onAssemblyStored();
    bench.scene->refresh();
    EXPECT_FALSE(bench.renderer->hasMeshEntity(wheelEntity));
    const auto& s = *bench.scene;
    EXPECT_FALSE(s.assemblyEntityIds().contains(keys.wheel));
    EXPECT_FALSE(s.assemblyUntransformedMeshCache().contains(keys.wheel));
    EXPECT_FALSE(s.assemblyTransformCache().contains(keys.wheel));
    EXPECT_FALSE(s.assemblySnapshotCache().contains(keys.wheel));
    EXPECT_FALSE(s.assemblyFaceMap().contains(keys.wheel));
    EXPECT_FALSE(s.assemblyComponentPathMap().contains(keys.wheel));
    EXPECT_FALSE(s.assemblyMaterialCache().contains(keys.wheel));
    // The axle keeps its entity and goes on showing its mesh meanwhile.
    EXPECT_TRUE(assemblyEntity(bench, keys.axle) && assemblyEntity(bench, keys.axle)->mesh);
    ASSERT_TRUE(view.settled());
    EXPECT_EQ(bench.scene->assemblyEntityIds().size(), 1U);

    // With nothing solid left the view empties, and the next assembly is framed anew.
    bench.source->assembly->entries = {DOdi::AssemblyEntry::inlinePart(sketchesOnly())};
    bench.source->onAssemblyStored();
    bench.scene->refresh();
    EXPECT_TRUE(bench.scene->assemblyEntityIds().empty());
    EXPECT_EQ(bench.scene->assemblyMeshCacheCount(), 0U);
    EXPECT_FALSE(bench.scene->hasAutoFitAssemblyCamera());
    EXPECT_EQ(bench.linesStartingWith("🔵 VulkanDocumentScene: No 3D features in assembly parts, showing empty scene").size(), 1U);
}

TEST(AssemblyDisplay, ReplacingPartsMovesEntitiesWithoutAnUpload) {
    AssemblyView view(wheelAxle());
    DocumentSceneBench& bench = view.bench;
    const WheelAxleKeys keys = keysOf(*bench.source);
    const std::shared_ptr<const Mesh> shown = assemblyEntity(bench, keys.wheel)->mesh;
    const int64_t generation = bench.scene->refreshGeneration();
    bench.source->assembly->entries.at(1).transform = {{0, 0, 20}, {0, 0, 0, 1}};
    bench.source->onAssemblyStored();
    bench.scene->refreshAssemblyTransforms();
    EXPECT_EQ(assemblyEntity(bench, keys.wheel)->state.transform.position, (Vec3f{0, 0, 20}));
    EXPECT_EQ(assemblyEntity(bench, keys.wheel)->mesh, shown);
    EXPECT_EQ(bench.scene->assemblyTransformCache().at(keys.wheel).position, (Vec3d{0, 0, 20}));
    EXPECT_EQ(bench.scene->refreshGeneration(), generation);
    EXPECT_FALSE(bench.scene->refreshTask()->isFinished() && view.waiting() > 0);

    // Re-attaching shows the cached parts at once, at their placements, without a refresh.
    bench.renderer->clearAllEntities();
    bench.scene->attachToScene(bench.renderer);
    EXPECT_EQ(bench.scene->refreshGeneration(), generation);
    ASSERT_EQ(bench.scene->assemblyEntityIds().size(), 2U);
    EXPECT_EQ(assemblyEntity(bench, keys.wheel)->state.transform.position, (Vec3f{0, 0, 20}));
    EXPECT_EQ(assemblyEntity(bench, keys.wheel)->mesh, shown);
}

TEST(AssemblyDisplay, ASemiPreviewAfterTheStandardPassIsRefusedByTheCollector) {
    AssemblyView view(wheelAxle(), {Q::semiPreview, Q::standard}, false);
    DocumentSceneBench& bench = view.bench;
    bench.gate.hold(C::afterTriangulate, {Q::semiPreview});
    bench.scene->attachToScene(bench.renderer);
    ASSERT_TRUE(bench.gate.waitForArrivals(C::beforeStore, 2));  // both standard passes accepted
    ASSERT_TRUE(bench.pumpUntil([&] { return bench.scene->assemblyMeshCacheCount() == 2 && view.waiting() == 0; }));
    bench.gate.open();
    bench.scene->refreshTask()->wait();
    EXPECT_EQ(view.waiting(), 0U);
    EXPECT_EQ(bench.gate.arrivals(C::beforeStore), 2);
}

TEST(AssemblyDisplay, APreviewAcceptedEarlierButAppendedAfterTheStandardIsNotApplied) {
    AssemblyView view(wheelAxle(), {Q::preview, Q::standard}, false);
    DocumentSceneBench& bench = view.bench;
    const WheelAxleKeys keys = keysOf(*bench.source);
    // The previews are accepted first and held between acceptance and the append. Passes run side
    // by side, so on a busy machine a part's standard pass could reach the collector before its
    // preview, which would then be refused: the standard passes start evaluating only once both
    // previews are in.
    bench.gate.hold(C::beforeStore, {Q::preview});
    bench.gate.failAt(Q::standard, C::beforeEvaluate, [&bench] { (void)bench.gate.waitForArrivals(C::beforeStore, 2); });
    bench.scene->attachToScene(bench.renderer);
    ASSERT_TRUE(bench.gate.waitForArrivals(C::beforeStore, 4));
    ASSERT_TRUE(bench.pumpUntil([&] { return bench.scene->assemblyMeshCacheCount() == 2 && view.waiting() == 0; }));
    const std::shared_ptr<const Mesh> axle = assemblyEntity(bench, keys.axle)->mesh;
    const std::shared_ptr<const Mesh> wheel = assemblyEntity(bench, keys.wheel)->mesh;
    bench.gate.open();
    bench.scene->refreshTask()->wait();
    EXPECT_EQ(view.waiting(), 2U);  // the two previews, after the standard meshes
    bench.scene->update();
    EXPECT_EQ(view.waiting(), 0U);
    EXPECT_EQ(assemblyEntity(bench, keys.axle)->mesh, axle);
    EXPECT_EQ(assemblyEntity(bench, keys.wheel)->mesh, wheel);
    EXPECT_EQ(bench.scene->assemblyUntransformedMeshCache().at(keys.wheel), wheel);
}

// While the camera moves, each part's entity may draw its part's preview mesh of the refresh in
// place of its finer mesh. The stand-in is in part space, as the mesh is: the entity's placement
// places both. It stands in whether the preview came first and was shown, or came after the finer
// pass and was refused for display; also for a part shown from the geometry it stores (nothing
// evaluated, its stored shape tessellated coarsely); and again after the view comes back.
TEST(AssemblyDisplay, EachPartsPreviewStandsInForItsFinerMeshOfTheSameRefresh) {
    struct Case {
        const char* name;
        bool previewLast;
        bool wheelStored;
    };
    for (const Case c : {Case{"passes as they come", false, false}, Case{"the previews after the finer meshes", true, false},
                         Case{"the wheel shown from its stored geometry", false, true}}) {
        SCOPED_TRACE(c.name);
        DOdi::Assembly assembly = wheelAxle();
        std::shared_ptr<const Mesh> storedWheel;
        if (c.wheelStored) {
            // As a saved file brings it: the wheel's published geometry stored with it.
            WorkerPool pool(2);
            PartEvaluationService made(
                PartEvaluationService::Settings{{}, PartEvaluationService::defaultCheckpointRecordBudget, nullptr, &pool});
            DOdi::PartV1_0& wheel = std::get<DOdi::InlinePart>(assembly.entries.at(1).kind).part;
            const std::shared_ptr<const PartEvaluation> published = made.withStandardMesh(made.evaluate(wheel));
            wheel.cache.storeGeometry(published->snapshot, published->mesh, published->featureHash);
            storedWheel = published->mesh;
        }
        AssemblyView view(std::move(assembly),
                          c.previewLast ? std::vector<Q>{Q::preview, Q::standard}
                                        : std::vector<Q>{Q::preview, Q::semiPreview, Q::standard},
                          false);
        DocumentSceneBench& bench = view.bench;
        const WheelAxleKeys keys = keysOf(*bench.source);
        if (c.previewLast) bench.gate.hold(C::passStart, {Q::preview});
        bench.scene->attachToScene(bench.renderer);
        if (c.previewLast) {
            ASSERT_TRUE(bench.gate.waitForArrivals(C::beforeStore, 2));
            ASSERT_TRUE(bench.pumpUntil([&] { return bench.scene->assemblyMeshCacheCount() == 2 && view.waiting() == 0; }));
            EXPECT_FALSE(assemblyEntity(bench, keys.wheel)->standIn) << "no preview has come";
            bench.gate.open();
        }
        ASSERT_TRUE(view.settled());
        std::map<UUID, std::shared_ptr<const Mesh>> standIns;
        for (const UUID& key : {keys.axle, keys.wheel}) {
            const std::optional<MeshEntityData> entity = assemblyEntity(bench, key);
            ASSERT_TRUE(entity && entity->mesh);
            // The part's shape tessellated at the preview's settings apart from the scene.
            const Mesh coarse =
                Triangulation::triangulate(BRepDocument(*bench.scene->assemblySnapshotCache().at(key), DOdi::evaluationTolerance),
                                           displayPassOptions(Q::preview, false));
            ASSERT_LT(coarse.indices.size(), entity->mesh->indices.size());
            ASSERT_TRUE(entity->standIn);
            EXPECT_TRUE(*entity->standIn == coarse);
            EXPECT_FLOAT_EQ(entity->standInDeviation, 0.1F);
            standIns[key] = entity->standIn;
        }
        if (c.wheelStored) {
            EXPECT_EQ(bench.evaluationLog.evaluated(), (std::map<std::string, int>{{"Axle", 1}}));
            EXPECT_EQ(assemblyEntity(bench, keys.wheel)->mesh, storedWheel);
        }
        bench.renderer->clearAllEntities();
        bench.scene->attachToScene(bench.renderer);
        for (const UUID& key : {keys.axle, keys.wheel}) EXPECT_EQ(assemblyEntity(bench, key)->standIn, standIns.at(key));
    }
}

TEST(AssemblyDisplay, UpdatesOfASupersededRefreshAreSkippedYetTheirBatchEndsTheBusyState) {
    AssemblyView view(wheelAxle());
    DocumentSceneBench& bench = view.bench;
    const WheelAxleKeys keys = keysOf(*bench.source);
    const std::shared_ptr<const Mesh> shown = assemblyEntity(bench, keys.wheel)->mesh;
    bench.gate.hold(C::passStart);
    bench.scene->refresh();
    EXPECT_TRUE(bench.scene->isProcessing());
    PerPartMeshUpdate stale;
    stale.entryId = keys.wheel;
    stale.untransformedMesh = std::make_shared<const Mesh>();
    stale.generation = bench.scene->refreshGeneration() - 1;
    bench.scene->pendingPartUpdates()->withLock([&](std::vector<PerPartMeshUpdate>& list) { list.push_back(stale); });
    bench.scene->update();
    EXPECT_FALSE(bench.scene->isProcessing());
    EXPECT_EQ(bench.processing->told(), (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(assemblyEntity(bench, keys.wheel)->mesh, shown);

    // An update of the current refresh whose mesh has no vertices: the bounds measure nothing.
    PerPartMeshUpdate empty = stale;
    empty.generation = bench.scene->refreshGeneration();
    bench.scene->pendingPartUpdates()->withLock([&](std::vector<PerPartMeshUpdate>& list) { list.push_back(empty); });
    bench.scene->update();
    EXPECT_EQ(bench.scene->computeAssemblyBounds({keys.wheel}), std::nullopt);
    EXPECT_TRUE(bench.scene->computeAllAssemblyBounds());  // the axle still measures
    bench.gate.open();
}

TEST(AssemblyDisplay, APartThatFailsToEvaluateIsSkippedInEveryPassWhileTheOthersShow) {
    DOdi::Assembly assembly = wheelAxle();
    DOdi::PartV1_0 broken = DOdi::Primitives::cube(10);
    broken.name = "Broken";
    broken.cache.featureProfiles.clear();
    assembly.entries.push_back(DOdi::AssemblyEntry::inlinePart(std::move(broken)));
    AssemblyView view(std::move(assembly), standardPasses());
    DocumentSceneBench& bench = view.bench;
    const auto skipped = bench.linesStartingWith("⚠️ VulkanDocumentScene: Skipping part 'Broken' (");
    ASSERT_EQ(skipped.size(), 3U);
    std::set<std::string> qualities;
    for (const std::string& line : skipped) qualities.insert(line.substr(line.find('(') + 1, line.find(')') - line.find('(') - 1));
    EXPECT_EQ(qualities, (std::set<std::string>{"preview", "semiPreview", "standard"}));
    EXPECT_EQ(bench.scene->assemblyEntityIds().size(), 2U);
    EXPECT_FALSE(bench.scene->lastError());
}

// Part A at the top level, sub-assembly S (30 along x) holding part B and sub-assembly T, which
// holds part C (30 along y within T). Cubes of 10.
struct Nested {
    DOdi::Assembly assembly;
    UUID a, s, t, keyB, keyC;
};
Nested nested() {
    DOdi::AssemblyEntry c = placed(DOdi::AssemblyEntry::inlinePart(DOdi::Primitives::cube(10)), {0, 30, 0});
    DOdi::AssemblyEntry b = DOdi::AssemblyEntry::inlinePart(DOdi::Primitives::cube(10));
    const UUID cId = c.id(), bId = b.id();
    DOdi::AssemblyEntry t = DOdi::AssemblyEntry::inlineAssembly(DOdi::Assembly("T", {std::move(c)}, {}, {}));
    const UUID tId = t.id();
    DOdi::AssemblyEntry s = placed(
        DOdi::AssemblyEntry::inlineAssembly(DOdi::Assembly("S", {std::move(b), std::move(t)}, {}, {})), {30, 0, 0});
    const UUID sId = s.id();
    DOdi::AssemblyEntry a = DOdi::AssemblyEntry::inlinePart(DOdi::Primitives::cube(10));
    const UUID aId = a.id();
    std::vector<DOdi::AssemblyEntry> entries;
    entries.push_back(std::move(a));
    entries.push_back(std::move(s));
    return {DOdi::Assembly("Nested", std::move(entries), {}, {}), aId, sId, tId, bId.xored(sId), cId.xored(tId).xored(sId)};
}

// The reads through which the scene once pulled parts and placements back from the data source.
int partReads(const RecordingDataSource& source) {
    return source.count("currentPart") + source.count("resolvePartForEntry") +
           source.count("allAssemblyPartsWithTransforms") + source.count("currentAssembly");
}

// The scene follows the look the data source publishes: a new material of the part inside two
// sub-assemblies and a new placement of a top-level part reach their entities at the next frame,
// nothing refreshed and no part read. (The scene used to ask for each entry's part by its key,
// which names no top-level entry for a nested part: that part kept its old material.)
TEST(AssemblyDisplay, EntitiesFollowThePublishedMaterialsAndPlacementsAtTheNextFrame) {
    const Nested n = nested();
    AssemblyView view(n.assembly);
    DocumentSceneBench& bench = view.bench;
    const int64_t generation = bench.scene->refreshGeneration();
    for (CADDocumentDataSource::PartWithTransform& entry : bench.source->assemblyParts) {
        if (entry.id == n.keyC) entry.part.properties.materialId = "metal.steel.carbon";
        if (entry.id == n.a) entry.transform = {{0, 0, 20}, {0, 0, 0, 1}};
    }
    const int reads = partReads(*bench.source);
    bench.scene->update();
    const MaterialAppearance steel = MaterialDatabase::material("metal.steel.carbon").appearance();
    const auto baseColorOf = [&](const UUID& key) -> std::optional<Vec3f> {
        const std::optional<MeshEntityData> entity = assemblyEntity(bench, key);
        const auto* material = entity ? std::get_if<Material::Pbr>(&entity->material.value) : nullptr;
        return material ? std::optional<Vec3f>(material->baseColor) : std::nullopt;
    };
    EXPECT_EQ(baseColorOf(n.keyC), steel.baseColor);
    EXPECT_EQ(assemblyEntity(bench, n.a)->state.transform.position, (Vec3f{0, 0, 20}));
    EXPECT_EQ(bench.scene->assemblyTransformCache().at(n.a).position, (Vec3d{0, 0, 20}));
    EXPECT_EQ(partReads(*bench.source), reads);
    EXPECT_EQ(bench.scene->refreshGeneration(), generation);

    // Shown again after the view comes back, from what the scene kept.
    bench.renderer->clearAllEntities();
    bench.scene->attachToScene(bench.renderer);
    EXPECT_EQ(baseColorOf(n.keyC), steel.baseColor);
    EXPECT_EQ(assemblyEntity(bench, n.a)->state.transform.position, (Vec3f{0, 0, 20}));
}

std::set<UUID> visibleKeys(const DocumentSceneBench& bench) {
    std::set<UUID> visible;
    for (const auto& [key, entity] : bench.scene->assemblyEntityIds()) {
        if (bench.renderer->meshEntity(entity)->state.isVisible) visible.insert(key);
    }
    return visible;
}

TEST(AssemblyScope, APartOrASubAssemblyAtAnyDepthNarrowsTheViewAndBoundsStillCountEverything) {
    const Nested n = nested();
    AssemblyView view(n.assembly);
    DocumentSceneBench& bench = view.bench;
    ASSERT_EQ(bench.scene->assemblyEntityIds().size(), 3U);
    const auto all = bench.scene->computeAllAssemblyBounds();
    ASSERT_TRUE(all);
    EXPECT_NEAR(all->maxExtent, 40, 1e-4);  // x -5 ... 35, y -5 ... 35

    bench.scene->setPartVisibility(n.a);
    EXPECT_EQ(visibleKeys(bench), (std::set<UUID>{n.a}));
    EXPECT_EQ(bench.scene->computeAllAssemblyBounds(), all);
    bench.scene->setScopedVisibility(n.s);
    EXPECT_EQ(visibleKeys(bench), (std::set<UUID>{n.keyB, n.keyC}));
    bench.scene->setScopedVisibility(n.t);
    EXPECT_EQ(visibleKeys(bench), (std::set<UUID>{n.keyC}));
    bench.scene->setPartVisibility(std::nullopt);
    EXPECT_EQ(visibleKeys(bench), (std::set<UUID>{n.a, n.keyB, n.keyC}));
    // Scopes naming nothing known hide everything.
    bench.scene->setPartVisibility(UUID::random());
    EXPECT_TRUE(visibleKeys(bench).empty());
    bench.scene->setScopedVisibility(UUID::random());
    EXPECT_TRUE(visibleKeys(bench).empty());
    // A part arriving later takes the scope as it is then; a refresh widens it again.
    bench.scene->setScopedVisibility(n.s);
    bench.scene->refresh();
    EXPECT_EQ(bench.scene->visibilityScope(), VulkanDocumentScene::VisibilityScope(VulkanDocumentScene::AllParts{}));

    EXPECT_EQ(bench.scene->computeAssemblyBounds({}), std::nullopt);
    EXPECT_EQ(bench.scene->computeAssemblyBounds({UUID::random()}), std::nullopt);
    const auto c = bench.scene->computeAssemblyBounds({n.keyC});
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->center.x, 30, 1e-4);
    EXPECT_NEAR(c->center.y, 30, 1e-4);
    EXPECT_TRUE(view.settled());
}

TEST(AssemblyScope, ATurnedPartAddsItsTurnedExtent) {
    // A 20 x 2 x 2 bar (x -10...10, z 0...2) turned a quarter about y: it stands along z.
    const double h = std::sqrt(0.5);
    DOdi::Assembly assembly("Turned", {}, {}, {});
    assembly.entries.push_back(placed(DOdi::AssemblyEntry::inlinePart(DOdi::Primitives::box(20, 2, 2)), {0, 0, 0}, {0, h, 0, h}));
    AssemblyView view(std::move(assembly));
    const auto bounds = view.bench.scene->computeAllAssemblyBounds();
    ASSERT_TRUE(bounds);
    EXPECT_NEAR(bounds->maxExtent, 20, 1e-4);
    EXPECT_NEAR(bounds->center.x, 1, 1e-4);
    EXPECT_NEAR(bounds->center.z, 0, 1e-4);
}

// Where a world point shows in the view, by the camera the scene draws with.
Vec2f screenOf(const OrbitCamera& camera, Vec3f world, float width, float height) {
    const Vec4f clip = camera.getProjectionMatrix() * (camera.getViewMatrix() * Vec4f(world.x, world.y, world.z, 1));
    return {(clip.x / clip.w + 1) * 0.5F * width, (clip.y / clip.w + 1) * 0.5F * height};
}

TEST(AssemblyHitTest, TheNearestVisiblePartUnderThePointerIsHitWhereItIsDrawn) {
    // Two cubes one above the other, and a 20 x 2 x 2 bar turned a quarter about z (along y).
    const double h = std::sqrt(0.5);
    DOdi::Assembly assembly("Stack", {}, {}, {});
    assembly.entries.push_back(DOdi::AssemblyEntry::inlinePart(DOdi::Primitives::cube(4)));
    assembly.entries.push_back(placed(DOdi::AssemblyEntry::inlinePart(DOdi::Primitives::cube(4)), {0, 0, 10}));
    assembly.entries.push_back(placed(DOdi::AssemblyEntry::inlinePart(DOdi::Primitives::box(20, 2, 2)), {20, 0, 0}, {0, 0, h, h}));
    AssemblyView view(std::move(assembly));
    DocumentSceneBench& bench = view.bench;
    const UUID lower = bench.source->assembly->entries[0].id(), upper = bench.source->assembly->entries[1].id();
    const UUID bar = bench.source->assembly->entries[2].id();
    bench.scene->resetCamera(Vec3f{10, 0, 0}, 80);
    const OrbitCamera& camera = bench.scene->orbitCamera();
    const Vec2f centre = screenOf(camera, {0, 0, 14}, 320, 240);
    EXPECT_EQ(bench.scene->hitTestAssemblyParts(centre.x, centre.y), upper);
    bench.scene->setPartVisibility(lower);
    EXPECT_EQ(bench.scene->hitTestAssemblyParts(centre.x, centre.y), lower);  // the hidden one is passed through
    bench.scene->setPartVisibility(std::nullopt);
    // The bar lies along y where it is drawn; along x, where its unturned mesh lies, is empty.
    const Vec2f along = screenOf(camera, {20, 8, 2}, 320, 240);
    const Vec2f across = screenOf(camera, {28, 0, 2}, 320, 240);
    EXPECT_EQ(bench.scene->hitTestAssemblyParts(along.x, along.y), bar);
    EXPECT_EQ(bench.scene->hitTestAssemblyParts(across.x, across.y), std::nullopt);
    EXPECT_EQ(bench.scene->hitTestAssemblyParts(2, 2), std::nullopt);
}

TEST(AssemblyHitTest, PartsResolveToTheirOutermostEntryAndSubAssembliesDragAllTheirLeaves) {
    const Nested n = nested();
    AssemblyView view(n.assembly);
    const VulkanDocumentScene& scene = *view.bench.scene;
    EXPECT_EQ(scene.resolveTopLevelEntryId(n.keyC), n.s);
    EXPECT_EQ(scene.resolveTopLevelEntryId(n.keyB), n.s);
    EXPECT_EQ(scene.resolveTopLevelEntryId(n.a), n.a);
    const UUID unknown = UUID::random();
    EXPECT_EQ(scene.resolveTopLevelEntryId(unknown), unknown);
    const std::vector<UUID> moving = scene.entityIdsForDragTarget(n.s);
    EXPECT_EQ(std::set<UUID>(moving.begin(), moving.end()), (std::set<UUID>{n.keyB, n.keyC}));
    EXPECT_EQ(scene.entityIdsForDragTarget(n.a), (std::vector<UUID>{n.a}));
    EXPECT_TRUE(scene.entityIdsForDragTarget(unknown).empty());
}

TEST(AssemblyHitTest, NothingIsHitBeforeAnyMeshArrives) {
    AssemblyView view(wheelAxle(), {Q::standard}, false);
    EXPECT_EQ(view.bench.scene->hitTestAssemblyParts(160, 120), std::nullopt);
    EXPECT_EQ(VulkanDocumentScene::extractEntryTransforms(std::nullopt).size(), 0U);
    EXPECT_EQ(VulkanDocumentScene::extractEntryTransforms(view.bench.source->currentDocument()).size(), 2U);
    const DOdi::DocumentV1_0 part{DOdi::newDocumentMetadata("Part"), DOdi::Primitives::cube(1)};
    EXPECT_TRUE(VulkanDocumentScene::extractEntryTransforms(part).empty());
}

// ---- Pictures ----

std::shared_ptr<const ReadbackFrame> drawAssembly(const std::optional<std::string>& scope) {
    return drawDocumentScene("assembly:wheel-axle", "", scope);
}

TEST(AssemblyPicture, TheWheelAndTheAxleShowWhereTheFittedCameraPutsThemAndTheScopeHidesTheAxle) {
    // Framed over both parts from above (target 9.5, 0, 10 at 52.5): the wheel's top face is a disc
    // about pixel (187, 120), the axle a short streak about (105, 120) running out from its foot.
    const auto whole = drawAssembly(std::nullopt);
    const auto wheelOnly = drawAssembly("Wheel");
    ASSERT_TRUE(whole && wheelOnly);
    EXPECT_TRUE(covered(*whole, 187, 120));
    EXPECT_TRUE(covered(*whole, 187, 100));
    EXPECT_TRUE(covered(*whole, 105, 120));
    EXPECT_FALSE(covered(*whole, 140, 120));
    EXPECT_FALSE(covered(*whole, 187, 60));
    EXPECT_FALSE(covered(*whole, 300, 20));
    EXPECT_EQ(whole->rgba(187, 120), wheelOnly->rgba(187, 120));
    EXPECT_FALSE(covered(*wheelOnly, 105, 120));
}

}  // namespace
}  // namespace zintrel::test
