// The document scene's view state: materials, camera framing and saved views, the viewport size,
// re-attaching with a cached mesh, input routing, the wireframe and UV preview flags, and writing
// a pending update into the part's cache.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DocumentSceneTestSupport.hpp"
#include "ZintrelCore/Document/Primitives.hpp"

namespace zintrel::test {
namespace {

// Physically based materials equal within a float's rounding of a blend.
void expectMaterial(const Material& actual, const Material& expected) {
    const auto* a = std::get_if<Material::Pbr>(&actual.value);
    const auto* e = std::get_if<Material::Pbr>(&expected.value);
    ASSERT_TRUE(a && e);
    EXPECT_NEAR(a->baseColor.x, e->baseColor.x, 1e-6F);
    EXPECT_NEAR(a->baseColor.y, e->baseColor.y, 1e-6F);
    EXPECT_NEAR(a->baseColor.z, e->baseColor.z, 1e-6F);
    EXPECT_EQ(a->metallic, e->metallic);
    EXPECT_EQ(a->roughness, e->roughness);
}

using Q = TriangulationQuality;
using C = RefreshCheckpoint;

TEST(DocumentSceneMaterials, ThePartsCatalogueEntryTintedOrBrushedAluminiumWithoutAPart) {
    struct Case {
        const char* name;
        std::optional<std::string> materialId;  // no part at all when absent
        std::optional<Vec4f> tint;
        Material expected;
    };
    const MaterialAppearance steel = MaterialDatabase::material("metal.steel.carbon").appearance();
    const MaterialAppearance fallback = MaterialDatabase::material(MaterialDatabase::defaultMaterialId).appearance();
    const Case cases[] = {
        {"no part", std::nullopt, std::nullopt, Material::brushedAluminum},
        {"unknown id", "unobtainium", std::nullopt, Material::pbr(fallback.baseColor, fallback.metallic, fallback.roughness)},
        {"tint weight 0", "metal.steel.carbon", Vec4f{1, 0, 0, 0},
         Material::pbr(steel.baseColor, steel.metallic, steel.roughness)},
        {"tint weight 1", "metal.steel.carbon", Vec4f{1, 0, 0, 1},
         Material::pbr({1, 0, 0}, steel.metallic, steel.roughness)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<DOdi::PartV1_0> part;
        if (c.materialId) {
            part = DOdi::Primitives::cube(10);
            part->properties.materialId = *c.materialId;
            part->properties.materialTint = c.tint;
        }
        DocumentSceneBench bench(part);
        expectMaterial(bench.scene->resolvedMaterial(), c.expected);
        bench.scene->attachToScene(bench.renderer);
        expectMaterial(bench.renderer->meshEntity(*bench.scene->meshEntityId())->material, c.expected);
    }
}

// A new material of the part shown reaches its entity at the next frame as the data source
// publishes it: nothing is refreshed and the part is not read (every mesh applied used to read the
// whole part back for its material).
TEST(DocumentSceneMaterials, ThePartsEntityFollowsThePublishedMaterial) {
    DocumentSceneBench bench(DOdi::Primitives::cube(10), {Q::standard});
    bench.scene->attachToScene(bench.renderer);
    ASSERT_TRUE(bench.pumpUntilSettled());
    const int64_t generation = bench.scene->refreshGeneration();
    const int reads = bench.source->count("currentPart");
    bench.source->part->properties.materialId = "metal.steel.carbon";
    bench.source->part->properties.materialTint = Vec4f{1, 0, 0, 1};
    bench.scene->update();
    const MaterialAppearance steel = MaterialDatabase::material("metal.steel.carbon").appearance();
    expectMaterial(bench.renderer->meshEntity(*bench.scene->meshEntityId())->material,
                   Material::pbr({1, 0, 0}, steel.metallic, steel.roughness));
    EXPECT_EQ(bench.source->count("currentPart"), reads);
    EXPECT_EQ(bench.scene->refreshGeneration(), generation);
}

TEST(DocumentSceneCamera, FramingResetAndSavedViews) {
    DocumentSceneBench bench(std::nullopt);
    bench.scene->attachToScene(bench.renderer);
    // Nothing shown: the origin from 20 units.
    bench.scene->orbitCamera().rotation = quaternionAxisAngle({0, 1, 0}, 0.5F);
    bench.scene->resetCamera();
    EXPECT_EQ(bench.scene->orbitCamera().target, (Vec3f{0, 0, 0}));
    EXPECT_EQ(bench.scene->orbitCamera().distance, 20.0F);
    EXPECT_EQ(bench.scene->orbitCamera().rotation, Quatf::identity());
    // Focusing with nothing to frame changes nothing.
    bench.scene->orbitCamera().distance = 33;
    bench.scene->focusOnSelection();
    EXPECT_EQ(bench.scene->orbitCamera().distance, 33.0F);

    // A 10 x 4 x 2 box: its centre from 2.5 times its longest side.
    Mesh box;
    box.vertices = {{0, 0, 0}, {10, 4, 2}, {5, 1, 1}};
    const auto bounds = VulkanDocumentScene::computeSingleMeshBounds(box);
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->center, (Vec3f{5, 2, 1}));
    EXPECT_EQ(bounds->maxExtent, 10.0F);
    EXPECT_FALSE(VulkanDocumentScene::computeSingleMeshBounds(Mesh{}));

    // A real part: reset frames it; focus keeps a turned view's rotation.
    DocumentSceneBench part(DOdi::Primitives::box(10, 4, 2));
    part.scene->attachToScene(part.renderer);
    ASSERT_TRUE(part.pumpUntilSettled());
    part.scene->resetCamera();
    EXPECT_NEAR(part.scene->orbitCamera().distance, 25.0F, 1e-4F);
    const Quatf turned = quaternionAxisAngle({1, 0, 0}, 0.3F);
    part.scene->orbitCamera().rotation = turned;
    part.scene->orbitCamera().distance = 90;
    part.scene->focusOnSelection();
    EXPECT_EQ(part.scene->orbitCamera().rotation, turned);
    EXPECT_NEAR(part.scene->orbitCamera().distance, 25.0F, 1e-4F);
    // The upload reached the renderer scene.
    EXPECT_EQ(part.renderer->camera.cameraPosition, part.scene->orbitCamera().getPosition());

    // Saving and restoring keeps the view exactly.
    const DOdi::CameraState saved = part.scene->getCameraState();
    part.scene->resetCamera({1, 2, 3}, 7);
    part.scene->applyCameraState(saved);
    EXPECT_EQ(part.scene->getCameraState(), saved);
}

TEST(DocumentSceneCamera, AViewportWithoutAreaKeepsThePreviousSize) {
    DocumentSceneBench bench(std::nullopt);
    bench.scene->setViewportSize(800, 600);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const auto& [w, h] : {std::pair{0.0F, 600.0F}, {800.0F, 0.0F}, {-5.0F, 5.0F}, {nan, 10.0F}, {10.0F, inf}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        bench.scene->setViewportSize(w, h);
        EXPECT_EQ(bench.scene->viewWidth(), 800.0F);
        EXPECT_EQ(bench.scene->viewHeight(), 600.0F);
        EXPECT_FLOAT_EQ(bench.scene->orbitCamera().aspectRatio, 800.0F / 600.0F);
    }
}

TEST(DocumentScene, ReattachingShowsTheCachedMeshAtOnceWithoutARefresh) {
    DocumentSceneBench bench(DOdi::Primitives::cube(10));
    bench.scene->attachToScene(bench.renderer);
    ASSERT_TRUE(bench.pumpUntilSettled());
    const std::shared_ptr<const Mesh> shown = bench.scene->cachedMesh();
    // The viewer showed another scene in between and emptied the tables.
    bench.renderer->clearAllEntities();
    bench.renderer->camera.cameraPosition = {7, 7, 7};
    bench.scene->attachToScene(bench.renderer);
    EXPECT_EQ(bench.scene->refreshGeneration(), 1);
    ASSERT_TRUE(shownMesh(bench));
    EXPECT_EQ(shownMesh(bench)->indices, shown->indices);
    EXPECT_EQ(bench.renderer->camera.cameraPosition, bench.scene->orbitCamera().getPosition());
    // An entity removed between frames is made anew by the next application.
    bench.renderer->removeMeshEntity(*bench.scene->meshEntityId());
    bench.scene->refresh();
    ASSERT_TRUE(bench.pumpUntilSettled());
    EXPECT_TRUE(bench.renderer->hasMeshEntity(*bench.scene->meshEntityId()));
}

TEST(DocumentScene, FaceSelectionTakesLeftPressesButTheCameraStillGetsTheRest) {
    DocumentSceneBench bench(std::nullopt);
    bench.scene->attachToScene(bench.renderer);
    bench.scene->setFaceSelectionEnabled(true);
    const Quatf before = bench.scene->orbitCamera().rotation;
    bench.scene->handleInput(InputEvent::PointerDown{10, 10, PointerButton::left, KeyModifiers::none, 1});
    bench.scene->handleInput(InputEvent::PointerDrag{40, 0, PointerButton::left});
    EXPECT_EQ(bench.scene->orbitCamera().rotation, before);  // the press never reached the camera
    const Vec3f target = bench.scene->orbitCamera().target;
    bench.scene->handleInput(InputEvent::PointerDown{10, 10, PointerButton::middle, KeyModifiers::none, 1});
    bench.scene->handleInput(InputEvent::PointerDrag{40, 0, PointerButton::middle});
    EXPECT_NE(bench.scene->orbitCamera().target, target);
    EXPECT_EQ(bench.renderer->camera.cameraPosition, bench.scene->orbitCamera().getPosition());
}

TEST(DocumentScene, TheWireframeFlagReachesTheEntityAndAChangedUVPreviewRefreshes) {
    DocumentSceneBench bench(DOdi::Primitives::cube(10), {Q::preview, Q::standard});
    bench.scene->attachToScene(bench.renderer);
    ASSERT_TRUE(bench.pumpUntilSettled());
    // Stored with the part as the hub stores what the window's part evaluation publishes.
    const std::shared_ptr<const PartEvaluation> published = bench.evaluations->latest();
    bench.source->part->cache.storeGeometry(published->snapshot, published->mesh, published->featureHash);
    bench.scene->setShowWireframe(true);
    EXPECT_TRUE(bench.renderer->meshEntity(*bench.scene->meshEntityId())->showWireframe);
    bench.scene->setDebugUVPreview(false);
    EXPECT_EQ(bench.scene->refreshGeneration(), 1);
    bench.scene->setDebugUVPreview(true);
    EXPECT_EQ(bench.scene->refreshGeneration(), 2);
    ASSERT_TRUE(bench.pumpUntilSettled());
    // The stored geometry matches, yet the UV layout is made afresh in every pass.
    for (const char* pass : {"preview", "standard"}) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(bench.linesStartingWith(std::string("[CACHE] ") + pass +
                                          " | hasHash=true hashMatch=true hasBRep=true hasMesh=true uvDebug=true")
                      .size(),
                  1U);
    }
    EXPECT_TRUE(bench.linesStartingWith("[CACHE] HIT").empty());
}

// A refresh ended on another view's frames (an open sketch's) leaves its standard update waiting for
// the scene's own frame; that update carries the mesh the window's part evaluation published, and
// the part is left as it was (the hub alone stores what is published).
TEST(DocumentScene, TheStandardUpdateCarriesThePublishedMeshAndLeavesThePartAlone) {
    DocumentSceneBench bench(DOdi::Primitives::cube(10), {Q::preview, Q::standard});
    bench.scene->refresh();  // not attached: the update waits in the slot
    ASSERT_TRUE(bench.scene->refreshTask());
    bench.scene->refreshTask()->wait();
    bench.scene->endRefreshWhileHidden();
    EXPECT_FALSE(bench.scene->isProcessing());
    // The standard update waiting for a frame carries the published mesh.
    const std::shared_ptr<const Mesh> waiting = bench.scene->boxes().pendingUpdate->withLock(
        [](const std::optional<PendingMeshUpdate>& slot) { return slot ? slot->mesh : nullptr; });
    ASSERT_TRUE(waiting);
    EXPECT_EQ(bench.evaluations->latest()->mesh, waiting);
    bench.scene->update();
    EXPECT_EQ(bench.scene->currentDisplayedQuality(), Q::standard);
    EXPECT_FALSE(bench.source->part->cache.cachedMesh);
}

}  // namespace
}  // namespace zintrel::test
