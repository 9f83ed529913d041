// A sketch drawn on the top face of a box: the box's edges in that plane as reference geometry that
// follows the box through its changes, and the box itself as a ghost behind the sketch. The box is
// 40 × 20 about the origin and 10 high, evaluated and cached as the document scene leaves it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "SketchViewTestSupport.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"
#include "ZintrelGraphics/DocumentScene/VulkanDocumentScene.hpp"

namespace zintrel::sketchviewtest {
namespace {

using Calls = std::vector<std::string>;

struct CachedGeometry {
    std::shared_ptr<const BRepSnapshot> brep;
    std::shared_ptr<const Mesh> mesh;
};

// The evaluated solid and its preview mesh of a box of these sizes.
CachedGeometry boxGeometry(double width, double depth, double height) {
    const DOdi::EvaluatedPart evaluated = DOdi::evaluate(DOdi::Primitives::box(width, depth, height));
    return {std::make_shared<const BRepSnapshot>(evaluated.store->snapshot()),
            std::make_shared<const Mesh>(Triangulation::triangulate(*evaluated.store, Triangulation::Options::preview()))};
}

// The top face's plane of the 10-high box.
const DOdi::SketchPlane topFace{{0, 0, 10}, {0, 0, 1}, {1, 0, 0}};

// A view of a sketch on the top face, after the box's sketch and extrude, with the box cached.
struct BoxSketch {
    ViewUnderTest t;
    UUID extrudeId;

    explicit BoxSketch(const Sketch& sketch, bool sketchFirst = false) : t(sketch, features(sketch, sketchFirst), false) {
        cache(boxGeometry(40, 20, 10));
        t.attach();
    }
    static std::vector<DOdi::Feature> features(const Sketch& sketch, bool sketchFirst) {
        std::vector<DOdi::Feature> list = DOdi::Primitives::box(40, 20, 10).features;
        list.insert(sketchFirst ? list.begin() : list.end(), DOdi::Feature(sketch));
        return list;
    }
    void cache(const CachedGeometry& geometry) {
        DOdi::PartV1_0& part = *t.source->part;
        part.cache.storeGeometry(geometry.brep, geometry.mesh, part.computeFeatureHash());
        for (const DOdi::Feature& feature : part.features)
            if (feature.isExtrude()) extrudeId = feature.id();
    }
    // The cache drained into the part with fresh geometry, and the frame that polls it.
    void drain(const CachedGeometry& geometry) {
        cache(geometry);
        bool fresh = true;
        t.view->pollDocumentCache = [&fresh] { return std::exchange(fresh, false); };
        t.view->update();
        t.view->pollDocumentCache = nullptr;
    }
    const std::vector<DOdi::ReferenceElement>& references() const { return t.view->sketch().referenceGeometry; }
};

std::set<std::pair<double, double>> endsOf(const std::vector<DOdi::ReferenceElement>& elements) {
    std::set<std::pair<double, double>> ends;
    for (const auto& element : elements) {
        for (const Vec2d p : {element.projectedSegment.start(), element.projectedSegment.end()})
            ends.insert({std::round(p.x * 1e6) / 1e6, std::round(p.y * 1e6) / 1e6});
    }
    return ends;
}

TEST(SketchReferences, TheTopFaceGivesFourReferenceLinesOfTheExtrude) {
    BoxSketch box(sketchOf({}, {}, {}, topFace));
    ASSERT_EQ(box.references().size(), 4U);
    for (const auto& element : box.references()) {
        EXPECT_EQ(element.sourceFeatureId, box.extrudeId);
        EXPECT_TRUE(element.projectedSegment.isGeometricallyLine());
        EXPECT_FALSE(element.isBroken);
    }
    EXPECT_EQ(endsOf(box.references()), (std::set<std::pair<double, double>>{{-20, -10}, {20, -10}, {20, 10}, {-20, 10}}));
    // Written once, and the document holds them.
    EXPECT_EQ(box.t.source->takeCalls(), Calls{"updateCurrentSketch"});
    EXPECT_EQ(box.t.source->documentSketch()->referenceGeometry, box.references());
    EXPECT_EQ(box.t.editor().sketch, box.t.view->sketch());
    // Drawn in their colour.
    EXPECT_EQ(atZ(box.t.lines(), 0.08F).size(), 4U);
    EXPECT_EQ(atZ(box.t.lines(), 0.08F)[0].color, dark.referenceGeometry);

    // The same B-rep again writes nothing.
    box.drain({box.t.source->part->cache.cachedBRep, box.t.source->part->cache.cachedMesh});
    box.t.view->refreshFromDocument();
    EXPECT_TRUE(box.t.source->calls.empty());
}

TEST(SketchReferences, ALineTiedToAReferenceFollowsTheWiderBox) {
    BoxSketch box(sketchOf({}, {}, {}, topFace));
    // A line from the origin to the reference corner (20, 10), its end tied to that corner.
    std::int64_t cornerElement = -1;
    DOdi::EndpointRef cornerRef;
    for (std::size_t k = 0; k < box.references().size(); ++k) {
        for (const auto end : {DOdi::EndpointRef::Endpoint::start, DOdi::EndpointRef::Endpoint::end}) {
            const DOdi::EndpointRef ref{1 + static_cast<std::int64_t>(k), end};
            const DOdi::ProfileSegment& s = box.references()[k].projectedSegment;
            const Vec2d p = end == DOdi::EndpointRef::Endpoint::start ? s.start() : s.end();
            if (cornerElement < 0 && length(p - Vec2d{20, 10}) < 1e-9) {
                cornerElement = static_cast<std::int64_t>(k);
                cornerRef = ref;
            }
        }
    }
    ASSERT_GE(cornerElement, 0);
    Sketch tied = box.t.view->sketch();
    tied.addSegment(ProfileSegment::line({0, 0}, {20, 10}));
    tied.addConstraint(SketchConstraint::coincident(EndpointRef::end(0), cornerRef));
    tied.addConstraint(SketchConstraint::fixed(EndpointRef::start(0)));
    box.t.view->updateSketch(tied);
    const std::vector<UUID> ids = [&] {
        std::vector<UUID> list;
        for (const auto& element : box.references()) list.push_back(element.id);
        return list;
    }();
    box.t.source->takeCalls();

    box.drain(boxGeometry(60, 20, 10));
    EXPECT_EQ(box.t.source->takeCalls(), Calls{"updateCurrentSketch"});
    ASSERT_EQ(box.references().size(), 4U);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(box.references()[k].id, ids[k]);
        EXPECT_FALSE(box.references()[k].isBroken);
    }
    const Sketch& written = *box.t.source->documentSketch();
    EXPECT_EQ(written, box.t.view->sketch());
    // References are renumbered past the one segment; the tie holds to 1e-9 at the moved corner.
    const Vec2d end = written.position(EndpointRef::end(0));
    EXPECT_NEAR(length(end - written.position(cornerRef)), 0, 1e-9);
    EXPECT_NEAR(end.x, 30, 1e-9);
    EXPECT_NEAR(end.y, 10, 1e-9);
    EXPECT_NEAR(length(written.position(EndpointRef::start(0))), 0, 1e-9);
}

TEST(SketchReferences, RaisingTheBoxLeavesTheElementsBrokenAndDashed) {
    BoxSketch box(sketchOf({}, {}, {}, topFace));
    const auto before = box.references();
    box.t.source->takeCalls();
    box.drain(boxGeometry(40, 20, 20));
    EXPECT_EQ(box.t.source->takeCalls(), Calls{"updateCurrentSketch"});
    ASSERT_EQ(box.references().size(), 4U);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_TRUE(box.references()[k].isBroken);
        EXPECT_EQ(box.references()[k].id, before[k].id);
        EXPECT_EQ(box.references()[k].projectedSegment, before[k].projectedSegment);
    }
    // 40 long: dashes of 4; 20 long: dashes of 2; 7 each.
    const auto lines = atZ(box.t.lines(), 0.08F);
    EXPECT_EQ(lines.size(), 28U);
    EXPECT_EQ(lines[0].color, dark.brokenReference);
    EXPECT_EQ(lines[0].widthPixels, 1.0F);
}

TEST(SketchReferences, ASketchFirstInThePartGetsNoReferencesAndNoGhost) {
    const std::vector<DOdi::ReferenceElement> stored{
        {UUID::random(), UUID::random(), ProfileSegment::line({0, 0}, {5, 0}), false}};
    BoxSketch box(sketchOf({}, {}, stored, topFace), true);
    EXPECT_EQ(box.references(), stored);
    EXPECT_FALSE(box.t.view->ghostMeshEntityId());
    EXPECT_TRUE(box.t.source->calls.empty());
}

TEST(SketchReferences, TheGhostIsTheCachedMeshFlatBehindTheSketch) {
    BoxSketch box(sketchOf({}, {}, {}, topFace));
    ASSERT_TRUE(box.t.view->ghostMeshEntityId());
    const auto ghost = box.t.renderer->meshEntity(*box.t.view->ghostMeshEntityId());
    ASSERT_TRUE(ghost);
    EXPECT_TRUE(ghost->isGhostMesh);
    EXPECT_TRUE(ghost->state.isVisible);
    EXPECT_FALSE(ghost->showWireframe);
    EXPECT_EQ(ghost->material, Material::fixedColor({dark.ghostBody.r, dark.ghostBody.g, dark.ghostBody.b}));
    EXPECT_EQ(ghost->mesh->vertices.size(), box.t.source->part->cache.cachedMesh->vertices.size());
    ASSERT_TRUE(ghost->modelMatrixOverride);
    // A point of the top face lands at z 0 in sketch coordinates; the bottom 10 behind it.
    const Vec4f top = *ghost->modelMatrixOverride * Vec4f{20, 10, 10, 1};
    EXPECT_EQ(top, (Vec4f{20, 10, 0, 1}));
    const Vec4f bottom = *ghost->modelMatrixOverride * Vec4f{-20, 5, 0, 1};
    EXPECT_EQ(bottom, (Vec4f{-20, 5, -10, 1}));

    // A fresh cache: the poll refreshes references and ghost once, a quiet poll nothing.
    box.t.source->takeCalls();
    const CachedGeometry wider = boxGeometry(60, 20, 10);
    box.drain(wider);
    EXPECT_EQ(box.t.source->takeCalls(), Calls{"updateCurrentSketch"});
    EXPECT_EQ(box.t.renderer->meshEntity(*box.t.view->ghostMeshEntityId())->mesh->vertices, wider.mesh->vertices);
    int polls = 0;
    box.t.view->pollDocumentCache = [&] {
        ++polls;
        return false;
    };
    box.t.view->update();
    box.t.view->update();
    EXPECT_EQ(polls, 2);
    EXPECT_TRUE(box.t.source->calls.empty());
}

TEST(SketchReferences, TheDocumentScenesFinishedGeometryReachesTheView) {
    // As the hub wires them: the document scene refreshes the part in the background (one standard
    // pass here), the window's part evaluation publishes its result, the hub stores it in the part
    // and the sketch view hears of that when it polls at its frames.
    ViewUnderTest t(sketchOf({}, {}, {}, topFace), DOdi::Primitives::box(40, 20, 10));
    EXPECT_TRUE(t.view->sketch().referenceGeometry.empty());
    EXPECT_FALSE(t.view->ghostMeshEntityId());
    WorkerPool pool(6);
    VulkanDocumentScene::Settings settings;
    settings.pool = &pool;
    settings.passes = {TriangulationQuality::standard};
    const auto document = std::make_shared<VulkanDocumentScene>(t.source, settings);
    t.view->pollDocumentCache = [&t, weakDocument = std::weak_ptr<VulkanDocumentScene>(document)] {
        if (const auto scene = weakDocument.lock()) scene->endRefreshWhileHidden();
        const std::shared_ptr<const PartEvaluation> published = t.source->evaluator->latest();
        DOdi::DocCache& cache = t.source->part->cache;
        if (!published || !published->mesh || !published->isOf(*t.source->part) || cache.cachedMesh == published->mesh)
            return false;
        cache.storeGeometry(published->snapshot, published->mesh, published->featureHash);
        return true;
    };
    document->refresh();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (t.view->sketch().referenceGeometry.empty() && std::chrono::steady_clock::now() < deadline) {
        t.view->update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(t.view->sketch().referenceGeometry.size(), 4U);
    EXPECT_EQ(t.source->takeCalls(), (Calls{"updateCurrentSketch"}));
    ASSERT_TRUE(t.view->ghostMeshEntityId());
    const auto ghost = t.renderer->meshEntity(*t.view->ghostMeshEntityId());
    EXPECT_TRUE(ghost->isGhostMesh);
    EXPECT_EQ(ghost->mesh, t.source->part->cache.cachedMesh);  // shared, not copied
    for (int frame = 0; frame < 5; ++frame) t.view->update();
    EXPECT_TRUE(t.source->calls.empty());  // stored once
}

TEST(SketchReferences, APlaneWithoutUsableAxesHidesTheGhost) {
    BoxSketch box(sketchOf({}, {}, {}, topFace));
    const EntityId ghost = *box.t.view->ghostMeshEntityId();
    for (const DOdi::SketchPlane& plane : {DOdi::SketchPlane{{0, 0, 10}, {0, 0, 0}, {1, 0, 0}},
                                          DOdi::SketchPlane{{0, 0, 10}, {0, 0, 1}, {NAN, 0, 0}},
                                          DOdi::SketchPlane{{0, 0, 10}, {1, 0, 0}, {1, 0, 0}}}) {
        Sketch tilted = box.t.view->sketch();
        tilted.plane = plane;
        box.t.view->updateSketch(tilted);
        const auto entity = box.t.renderer->meshEntity(ghost);
        EXPECT_FALSE(entity->state.isVisible);
        EXPECT_EQ(box.t.view->ghostMeshEntityId(), ghost);
    }
}

TEST(SketchReferences, TheGhostIsDrawnInItsColourUnderTheSketch) {
    const LogCapture quiet;
    test::SceneUnderTest renderer(640, 480);
    const Sketch sketch = sketchOf({ProfileSegment::line({-15, 5}, {15, 5})}, {}, {}, topFace);
    BoxSketch box(sketch);
    renderer.scene->clearAllEntities();
    box.t.view->setViewportSize(640, 480);
    box.t.view->attachToScene(renderer.scene);
    const auto frame = drawView(renderer, *box.t.view);
    ASSERT_TRUE(frame);
    const auto pixel = [&](double x, double y) {
        return frame->rgba(static_cast<uint32_t>(std::lround(320 + x * 4.8 - 0.5)),
                           static_cast<uint32_t>(std::lround(240 - y * 4.8 - 0.5)));
    };
    EXPECT_TRUE(near(pixel(-15, -5), pixelOf(dark.ghostBody), 2)) << describe(pixel(-15, -5));
    EXPECT_TRUE(near(pixel(-25, -5), pixelOf(dark.background), 2)) << describe(pixel(-25, -5));
    // The sketch's line over the ghost keeps its colour (free: under-constrained).
    EXPECT_TRUE(near(pixel(-5, 5), pixelOf(dark.underConstrainedGeometry), 2)) << describe(pixel(-5, 5));
}

}  // namespace
}  // namespace zintrel::sketchviewtest
