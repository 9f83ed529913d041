// The document scene asks the window's part evaluation, as face picking and the export do: the part
// is evaluated once whoever asks first, the geometry a part stores is served to both without
// evaluating, a refresh cancelled at any checkpoint leaves the latest published result as it was,
// and the UV preview's layout never becomes the part's mesh.
#include <gtest/gtest.h>

#include <functional>

#include "DocumentSceneTestSupport.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"

namespace zintrel::test {
namespace shared_evaluation_tests {

using C = RefreshCheckpoint;

// A cube refreshed once: its standard mesh and B-rep stored in its cache, as a saved file holds it.
DOdi::PartV1_0 cubeWithStoredGeometry() {
    DocumentSceneBench first(DOdi::Primitives::cube(10));
    first.scene->attachToScene(first.renderer);
    EXPECT_TRUE(first.pumpUntilSettled());
    return *first.source->part;
}

TEST(SharedEvaluation, TheSceneAndAFaceClickShareOneEvaluation) {
    struct Case {
        const char* name;
        DOdi::PartV1_0 part;
        bool clickFirst;
    };
    const Case cases[] = {
        {"the scene first", DOdi::Primitives::cube(10), false},
        {"a face click first", DOdi::Primitives::cube(10), true},
        {"stored geometry, the scene first", cubeWithStoredGeometry(), false},
        {"stored geometry, a face click first", cubeWithStoredGeometry(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentSceneBench bench(c.part);
        bench.scene->setViewportSize(320, 240);
        bench.scene->setFaceSelectionEnabled(true);
        const auto click = [&] {
            bench.scene->resetCamera(Vec3f{0, 0, 5}, 25);
            bench.scene->handleInput(InputEvent::PointerDown{160, 120, PointerButton::left, KeyModifiers::none, 1});
        };
        std::shared_ptr<const BRepSnapshot> clicked;
        if (c.clickFirst) {
            click();
            ASSERT_TRUE(bench.pumpUntil([&] { return bench.scene->cachedSnapshot() != nullptr; }));
            clicked = bench.scene->cachedSnapshot();
        }
        bench.scene->attachToScene(bench.renderer);
        ASSERT_TRUE(bench.pumpUntilSettled());
        const std::shared_ptr<const BRepSnapshot> shown = bench.scene->cachedSnapshot();
        ASSERT_TRUE(shown);
        if (!c.clickFirst) {
            // What a click asks for when nothing is shown, and the export.
            clicked = bench.evaluations->evaluate(*bench.source->part)->snapshot;
        }
        EXPECT_EQ(clicked, shown);
        const std::shared_ptr<const PartEvaluation> published = bench.evaluations->evaluate(*bench.source->part);
        EXPECT_EQ(published->snapshot, shown);
        EXPECT_EQ(bench.evaluations->latest(), published);
        if (c.part.cache.cachedBRep) {
            // Served as the part stores it, never evaluated.
            EXPECT_EQ(shown, c.part.cache.cachedBRep);
        } else {
            // The standard mesh on screen is the evaluation's, published with it.
            EXPECT_EQ(published->mesh, bench.scene->cachedMesh());
        }
    }
}

TEST(SharedEvaluation, ARefreshCancelledAtAnyCheckpointLeavesTheLatestResultAsItWas) {
    for (const C checkpoint : {C::passStart, C::beforeEvaluate, C::afterEvaluate, C::afterTriangulate, C::beforeStore}) {
        SCOPED_TRACE(static_cast<int>(checkpoint));
        DocumentSceneBench bench(DOdi::Primitives::cube(10));
        bench.scene->attachToScene(bench.renderer);
        ASSERT_TRUE(bench.pumpUntilSettled());
        const std::shared_ptr<const Mesh> shown = bench.scene->cachedMesh();

        bench.source->part = DOdi::Primitives::box(20, 10, 10);
        bench.gate.hold(checkpoint);
        bench.scene->refresh();
        ASSERT_TRUE(bench.gate.waitForArrivals(checkpoint, 3));
        const std::shared_ptr<const PartEvaluation> before = bench.evaluations->latest();
        ASSERT_TRUE(before);
        const DetachedTask cancelled = *bench.scene->refreshTask();
        cancelled.cancel();
        bench.gate.open();
        cancelled.wait();
        EXPECT_EQ(bench.evaluations->latest(), before);
        EXPECT_FALSE(before->error);
        ASSERT_TRUE(bench.pumpUntilSettled());
        EXPECT_EQ(bench.scene->cachedMesh(), shown);
    }
}

// Whether `mesh` is the B-rep tessellated at the view's standard settings, vertex for vertex.
void expectStandardMesh(const Mesh& mesh, const BRepSnapshot& brep) {
    const Mesh standard = Triangulation::triangulate(BRepDocument(brep, DOdi::evaluationTolerance),
                                                     Triangulation::Options::defaultOptions());
    EXPECT_TRUE(mesh == standard) << mesh.indices.size() / 3 << " triangles against " << standard.indices.size() / 3;
}

// What the window's part evaluation publishes (and so what the hub stores with the part, a save
// writes and a sketch's ghost shows) is the part's own standard mesh or none, never the UV
// preview's flat layout, whether the refresh's results were shown by the scene or ended while
// another view showed. The renderer draws the flat layout's faces from both sides (it is not the
// closed surface of a solid), and the part's mesh without the faces turned away.
TEST(SharedEvaluation, TheUVPreviewsLayoutNeverBecomesThePartsMesh) {
    struct Case {
        const char* name;
        bool uvPreview;
        std::function<bool(DocumentSceneBench&)> deliver;
    };
    const auto shown = [](DocumentSceneBench& bench) {
        bench.scene->attachToScene(bench.renderer);
        return bench.pumpUntilSettled();
    };
    const auto hidden = [](DocumentSceneBench& bench) {
        bench.scene->refresh();
        bench.scene->refreshTask()->wait();
        bench.scene->endRefreshWhileHidden();
        bench.scene->attachToScene(bench.renderer);
        return bench.pumpUntilSettled();
    };
    const Case cases[] = {
        {"the standard view, shown", false, shown},
        {"the standard view, ended while hidden", false, hidden},
        {"the UV preview, shown", true, shown},
        {"the UV preview, ended while hidden", true, hidden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentSceneBench bench(DOdi::Primitives::cube(10), {TriangulationQuality::standard});
        bench.scene->setDebugUVPreview(c.uvPreview);
        ASSERT_TRUE(c.deliver(bench));
        const std::shared_ptr<const PartEvaluation> published = bench.evaluations->latest();
        ASSERT_TRUE(published);
        if (published->mesh) expectStandardMesh(*published->mesh, *published->snapshot);
        EXPECT_EQ(published->mesh != nullptr, !c.uvPreview);
        const auto closed = [&] { return bench.renderer->meshEntity(*bench.scene->meshEntityId())->isClosed; };
        EXPECT_EQ(closed(), !c.uvPreview);
        // The service's mesh, which the export and the ghost of a sketch read.
        const std::shared_ptr<const PartEvaluation> served = bench.evaluations->evaluateWithMesh(*bench.source->part);
        expectStandardMesh(*served->mesh, *served->snapshot);
        // The standard view after the preview.
        bench.scene->setDebugUVPreview(false);
        ASSERT_TRUE(bench.pumpUntilSettled());
        ASSERT_TRUE(bench.scene->cachedMesh() && bench.scene->cachedSnapshot());
        expectStandardMesh(*bench.scene->cachedMesh(), *bench.scene->cachedSnapshot());
        EXPECT_TRUE(closed());
    }
}

}  // namespace shared_evaluation_tests
}  // namespace zintrel::test
