// Face selection in the part view as a user meets it (a cube framed by resetCamera in a 320 x 240
// view, clicks and hovers through the scene's input), the pointer ray, the ray tests, and the face
// overlay (the face itself, holes left open), including faces whose surface normal vanishes.
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <functional>
#include <future>
#include <latch>
#include <numbers>
#include <stdexcept>

#include "DocumentSceneTestSupport.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelGraphics/DocumentScene/ScenePicking.hpp"

namespace zintrel::test {
namespace {

InputEvent press(float x, float y, PointerButton button = PointerButton::left) {
    return InputEvent::PointerDown{x, y, button, KeyModifiers::none, 1};
}
InputEvent move(float x, float y) { return InputEvent::PointerMove{x, y}; }

Vec3d widened(Vec3f v) { return {v.x, v.y, v.z}; }

// A part shown in a 320 x 240 view, refreshed to its standard mesh and framed by resetCamera()
// (looking down -z), with face selection on and the callbacks counted.
struct PickingView {
    DocumentSceneBench bench;
    std::vector<DOdi::SketchPlane> planes;
    int noFaceClicks = 0;

    explicit PickingView(DOdi::PartV1_0 part, bool refreshed = true) : bench(std::move(part)) {
        bench.scene->setViewportSize(320, 240);
        bench.scene->setFaceSelectionEnabled(true);
        bench.scene->onPlanarFaceClicked = [this](const DOdi::SketchPlane& plane) { planes.push_back(plane); };
        bench.scene->onNoFaceClicked = [this] { ++noFaceClicks; };
        if (!refreshed) return;
        bench.scene->attachToScene(bench.renderer);
        EXPECT_TRUE(bench.pumpUntilSettled());
        bench.scene->resetCamera();
    }
    // The mesh in the selection entity, or null.
    std::shared_ptr<const Mesh> overlay() const {
        const std::optional<MeshEntityData> entity = bench.renderer->meshEntity(*bench.scene->selectionMeshEntityId());
        return entity ? entity->mesh : nullptr;
    }
};

TEST(FaceSelection, AClickOnTheTopFaceOfACubeReportsItsPlaneAndHighlightsIt) {
    PickingView view(DOdi::Primitives::cube(10));
    view.bench.scene->handleInput(press(160, 120));
    ASSERT_EQ(view.planes.size(), 1U);
    EXPECT_EQ(view.noFaceClicks, 0);
    EXPECT_NEAR(view.planes[0].normal.x, 0, 1e-12);
    EXPECT_NEAR(view.planes[0].normal.y, 0, 1e-12);
    EXPECT_NEAR(view.planes[0].normal.z, 1, 1e-12);
    EXPECT_NEAR(view.planes[0].origin.z, 10, 1e-9);
    // The highlight is the top face exactly: its square, on it.
    ASSERT_TRUE(view.overlay());
    EXPECT_NEAR(meshArea(*view.overlay()), 100, 1e-3);
    for (const Vec3f& v : view.overlay()->vertices) {
        EXPECT_NEAR(v.z, 10, 1e-5);
        EXPECT_LE(std::max(std::abs(v.x), std::abs(v.y)), 5 + 1e-5);
    }
    ASSERT_TRUE(view.bench.scene->selectedFaceId());
    EXPECT_EQ(view.bench.linesStartingWith("[FacePick:Click] planar face selected, plane=SketchPlane(origin: Vec3d(").size(), 1U);
    // The press went no further: the camera did not start turning.
    const Quatf before = view.bench.scene->orbitCamera().rotation;
    view.bench.scene->handleInput(InputEvent::PointerDrag{40, 0, PointerButton::left});
    EXPECT_EQ(view.bench.scene->orbitCamera().rotation, before);
}

TEST(FaceSelection, AClickBesideThePartClearsTheHighlightAndSaysNoFace) {
    PickingView view(DOdi::Primitives::cube(10));
    view.bench.scene->handleInput(press(160, 120));
    ASSERT_TRUE(view.overlay());
    view.bench.scene->handleInput(press(8, 8));
    EXPECT_EQ(view.noFaceClicks, 1);
    EXPECT_EQ(view.planes.size(), 1U);
    EXPECT_FALSE(view.overlay());
    EXPECT_FALSE(view.bench.scene->selectedFaceId());
    EXPECT_EQ(view.bench.linesStartingWith("[FacePick:Click] no hit").size(), 1U);
}

TEST(FaceSelection, TheSideOfACylinderIsNotAPlane) {
    PickingView view(DOdi::Primitives::cylinder(5, 10));
    // Seen from -y: a quarter turn about x puts the eye on the far side of the y axis.
    view.bench.scene->orbitCamera().rotation = quaternionAxisAngle({1, 0, 0}, renderPi / 2);
    view.bench.scene->handleInput(press(160, 120));
    EXPECT_EQ(view.noFaceClicks, 1);
    EXPECT_TRUE(view.planes.empty());
    EXPECT_FALSE(view.overlay());
    EXPECT_EQ(view.bench.linesStartingWith("[FacePick:Click] hit face is non-planar").size(), 1U);
}

// A click before anything is shown never waits on the main thread for the part's evaluation: held
// on its way, the click has returned all the same, and a later frame answers it from the
// evaluation; one the window's part evaluation has ready answers it at once.
TEST(FaceSelection, AClickBeforeAnythingIsShownNeverWaitsForTheEvaluation) {
    PickingView view(DOdi::Primitives::cube(10), false);
    view.bench.scene->resetCamera(Vec3f{0, 0, 5}, 25);
    std::latch arrived(1);
    std::latch release(1);
    std::atomic<bool> held{false};
    view.bench.source->evaluator = std::make_shared<PartEvaluationService>([&](PartEvaluationService::Work, const DOdi::PartV1_0&) {
        if (held.exchange(true)) return;
        arrived.count_down();
        release.wait();
    });
    EXPECT_FALSE(view.bench.scene->cachedSnapshot());
    auto clicking = std::async(std::launch::async, [&] { view.bench.scene->handleInput(press(160, 120)); });
    // A guard against a click held for good, no measure: it returns at once or never.
    const bool returned = clicking.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(returned);
    arrived.wait();
    EXPECT_TRUE(view.planes.empty());
    release.count_down();
    clicking.get();
    ASSERT_TRUE(view.bench.pumpUntil([&] { return !view.planes.empty(); }));
    const auto lines = view.bench.linesStartingWith("[FacePick:Click] ");
    ASSERT_GE(lines.size(), 5U);
    EXPECT_EQ(lines[1], "[FacePick:Click] cachedSnapshot is nil, evaluating document...");
    EXPECT_EQ(lines[2], "[FacePick:Click] snapshot created, faces=6");
    EXPECT_TRUE(lines[3].starts_with("[FacePick:Click] ray origin=Vec3d(")) << lines[3];
    EXPECT_EQ(view.planes.size(), 1U);
    EXPECT_NEAR(view.planes[0].origin.z, 10, 1e-9);
    EXPECT_TRUE(view.bench.scene->cachedSnapshot());

    // Ready (the export asked first): answered within the click.
    PickingView ready(DOdi::Primitives::cube(10), false);
    ready.bench.scene->resetCamera(Vec3f{0, 0, 5}, 25);
    ready.bench.evaluations->evaluate(*ready.bench.source->part);
    ready.bench.scene->handleInput(press(160, 120));
    EXPECT_EQ(ready.planes.size(), 1U);

    // A part that cannot be made, and no part at all: no face, and the click says so.
    PickingView failing(DOdi::Primitives::cube(10), false);
    failing.bench.source->part->cache.featureProfiles.clear();
    failing.bench.scene->handleInput(press(160, 120));
    ASSERT_TRUE(failing.bench.pumpUntil([&] { return failing.noFaceClicks == 1; }));
    PickingView empty(DOdi::Primitives::cube(10), false);
    empty.bench.source->part.reset();
    empty.bench.scene->handleInput(press(160, 120));
    EXPECT_EQ(empty.noFaceClicks, 1);
    for (const PickingView* nothing : {&failing, &empty}) {
        EXPECT_TRUE(nothing->planes.empty());
        EXPECT_EQ(nothing->bench.linesStartingWith("[FacePick:Click] failed to evaluate document").size(), 1U);
    }
}

// Of two clicks made while the part is still being evaluated, the later one is answered, once.
TEST(FaceSelection, ALaterClickReplacesOneStillWaiting) {
    PickingView view(DOdi::Primitives::cube(10), false);
    view.bench.scene->resetCamera(Vec3f{0, 0, 5}, 25);
    std::latch release(1);
    view.bench.source->evaluator =
        std::make_shared<PartEvaluationService>([&](PartEvaluationService::Work, const DOdi::PartV1_0&) { release.wait(); });
    view.bench.scene->handleInput(press(8, 8));  // beside the part
    view.bench.scene->handleInput(press(160, 120));
    release.count_down();
    ASSERT_TRUE(view.bench.pumpUntil([&] { return !view.planes.empty(); }));
    for (int frame = 0; frame < 5; ++frame) view.bench.scene->update();
    EXPECT_EQ(view.planes.size(), 1U);
    EXPECT_EQ(view.noFaceClicks, 0);
}

TEST(FaceSelection, HoveringBuildsTheOverlayOnceAndClearsItOnceWhenLeaving) {
    PickingView view(DOdi::Primitives::cube(10));
    view.bench.scene->handleInput(move(150, 110));
    const std::shared_ptr<const Mesh> first = view.overlay();
    ASSERT_TRUE(first);
    for (const float x : {155.0F, 160.0F, 170.0F}) view.bench.scene->handleInput(move(x, 120));
    EXPECT_EQ(view.overlay(), first);  // the same face: nothing rebuilt
    view.bench.scene->handleInput(move(5, 5));
    EXPECT_FALSE(view.overlay());
    EXPECT_FALSE(view.bench.scene->selectedFaceId());
    view.bench.scene->handleInput(move(6, 5));
    EXPECT_EQ(view.bench.linesStartingWith("[FacePick:Hover] hit faceId=").size(), 4U);
    // Hovering never reports a face.
    EXPECT_TRUE(view.planes.empty());
    EXPECT_EQ(view.noFaceClicks, 0);
    // Without a snapshot hovering evaluates nothing.
    PickingView cold(DOdi::Primitives::cube(10), false);
    cold.bench.scene->handleInput(move(160, 120));
    EXPECT_EQ(cold.bench.linesStartingWith("[FacePick:Hover] no cachedSnapshot").size(), 1U);
    EXPECT_FALSE(cold.bench.scene->cachedSnapshot());
}

TEST(FaceSelection, PickingLinesReadTheSameInEveryLocale) {
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    PickingView view(DOdi::Primitives::cube(10));
    view.bench.scene->handleInput(press(160.5F, 120.25F));
    std::setlocale(LC_ALL, "C");
    const auto lines = view.bench.linesStartingWith("[FacePick:Click] screen=");
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0], "[FacePick:Click] screen=(160.5, 120.25) viewSize=(320.0x240.0)") << (german ? "de_DE" : "C");
    const auto hit = view.bench.linesStartingWith("[FacePick:Click] hit faceId=");
    ASSERT_EQ(hit.size(), 1U);
    EXPECT_EQ(hit[0], "[FacePick:Click] hit faceId=" + view.bench.scene->selectedFaceId()->uuidString());
    EXPECT_EQ(hit[0].find_first_of("abcdef", 28), std::string::npos);  // upper-case
}

TEST(PointerRay, TheCentreOfTheViewLooksAlongTheCamerasAxis) {
    OrbitCamera camera({1, 2, 3}, 50);
    camera.setViewSize(320, 240);
    const HitTesting::Ray centre = screenToWorldRay(camera, 320, 240, 160, 120);
    EXPECT_NEAR(centre.direction.z, -1, 1e-6);
    EXPECT_NEAR(centre.origin.x, 1, 1e-4);
    EXPECT_NEAR(centre.origin.z, 3 + 50 - 1, 1e-3);  // on the near plane, 1 in front of the eye
    // The top edge of the view is half the field of view above the axis; y grows downwards.
    const HitTesting::Ray top = screenToWorldRay(camera, 320, 240, 160, 0);
    EXPECT_NEAR(std::atan2(top.direction.y, -top.direction.z), renderPi / 8, 1e-5);
}

TEST(RayTests, ParallelRaysAndHitsAtTheOriginMissBackFacesAreHit) {
    const Vec3d a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
    EXPECT_FALSE(rayTriangleIntersection(HitTesting::Ray({0.2, 0.2, 1}, {1, 0, 0}), a, b, c));  // parallel
    EXPECT_FALSE(rayTriangleIntersection(HitTesting::Ray({0.2, 0.2, 0}, {0, 0, -1}), a, b, c));  // t = 0
    EXPECT_FALSE(rayTriangleIntersection(HitTesting::Ray({0.2, 0.2, 1e-11}, {0, 0, -1}), a, b, c));
    EXPECT_FALSE(rayTriangleIntersection(HitTesting::Ray({0.9, 0.9, 1}, {0, 0, -1}), a, b, c));  // outside
    const auto front = rayTriangleIntersection(HitTesting::Ray({0.2, 0.2, 2}, {0, 0, -1}), a, b, c);
    const auto back = rayTriangleIntersection(HitTesting::Ray({0.2, 0.2, -3}, {0, 0, 1}), a, b, c);
    ASSERT_TRUE(front && back);
    EXPECT_DOUBLE_EQ(*front, 2);
    EXPECT_DOUBLE_EQ(*back, 3);
}

TEST(RayTests, AMeshTakesWholeTrianglesOfExistingVerticesOnly) {
    Mesh mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {1, 0, -1}, {0, 1, -1}};
    mesh.indices = {0, 1, 2, 3, 4, 5, 0};  // seven indices: two triangles and one left over
    const HitTesting::Ray down({0.2, 0.2, 5}, {0, 0, -1});
    ASSERT_TRUE(rayMeshIntersection(down, mesh));
    EXPECT_DOUBLE_EQ(*rayMeshIntersection(down, mesh), 5);
    // A triangle naming a vertex past the list is passed over, the rest still count.
    mesh.indices = {0, 1, 9, 3, 4, 5};
    ASSERT_TRUE(rayMeshIntersection(down, mesh));
    EXPECT_DOUBLE_EQ(*rayMeshIntersection(down, mesh), 6);
    EXPECT_FALSE(rayMeshIntersection(HitTesting::Ray({5, 5, 5}, {0, 0, -1}), mesh));
    EXPECT_FALSE(rayMeshIntersection(down, Mesh()));
}

std::shared_ptr<const BRepSnapshot> evaluated(const DOdi::PartV1_0& part) {
    return std::make_shared<const BRepSnapshot>(DOdi::evaluate(part).store->snapshot());
}

// A 40 x 20 plate, 10 thick, its corner at the origin, with a round hole of radius 2.5 through it at
// (20, 10).
DOdi::PartV1_0 plateWithHole() {
    const DOdi::Profile boundary = DOdi::Profile::rectangle({20, 10}, 40, 20);
    const DOdi::Profile hole = DOdi::Profile::circle({20, 10}, 2.5);
    std::vector<DOdi::ProfileSegment> segments = boundary.segments;
    segments.insert(segments.end(), hole.segments.begin(), hole.segments.end());
    DOdi::PartV1_0 part(UUID::random(), "Plate", {}, DOdi::DocCache{}, DOdi::UnitSystem::mmgs, DOdi::PartProperties{});
    DOdi::Sketch sketch(UUID::random(), "Sketch", DOdi::SketchPlane::xy, segments, {}, {}, {});
    DOdi::Extrude extrude(UUID::random(), "Extrude", sketch.id(), 10, Angle::zero(), DOdi::BooleanOperation::none);
    part.cache.setProfile(extrude.id(), {boundary}, {hole});
    part.features.emplace_back(std::move(sketch));
    part.features.emplace_back(std::move(extrude));
    return part;
}

// The face whose sketch plane faces +z, or the one face that has no sketch plane.
const Face& faceOf(const BRepSnapshot& snapshot, bool curved) {
    const Face* found = nullptr;
    for (const auto& [id, face] : snapshot.faces()) {
        const std::optional<DOdi::SketchPlane> plane = HitTesting::sketchPlaneForFace(id, snapshot);
        if (curved ? !plane : plane && plane->normal.z > 0.5) {
            EXPECT_EQ(found, nullptr) << "two such faces";
            found = &face;
        }
    }
    if (found == nullptr) throw std::logic_error("no such face");
    return *found;
}

constexpr double pi = std::numbers::pi;

// The overlay is the face and nothing else: every vertex, moved back off the face along its
// normal, lies on the face (within single precision), every triangle's centroid too (within the
// chord's sag, 0.01 at the standard settings, so a triangle over a hole is caught), the normals are
// the face's outward ones, the triangles run clockwise seen from them as the part's mesh runs, and
// the area is the face's within what the chords of its curved edges cut off (at most their length
// times half of 0.01). The old overlay, a grid over the face's parameter box, fails all but the
// square.
TEST(FaceOverlay, CoversTheFaceItselfAndNothingElse) {
    constexpr double offset = 0.25, vertexSlack = 1e-4, centroidSlack = 0.02;
    struct Case {
        const char* name;
        DOdi::PartV1_0 part;
        bool curved;
        double area, areaSlack;
        // Whether a point lies on the face within the slack.
        std::function<bool(Vec3d, double)> onFace;
        std::function<Vec3d(Vec3d)> outward;
    };
    const auto up = [](Vec3d) { return Vec3d{0, 0, 1}; };
    const auto radial = [](Vec3d p) { return Vec3d{p.x, p.y, 0} / std::hypot(p.x, p.y); };
    const Case cases[] = {
        {"Square", DOdi::Primitives::cube(10), false, 100, 1e-3,
         [](Vec3d p, double e) { return std::abs(p.x) <= 5 + e && std::abs(p.y) <= 5 + e && std::abs(p.z - 10) <= e; },
         up},
        {"Disc", DOdi::Primitives::cylinder(5, 10), false, 25 * pi, 2 * pi * 5 * 0.005,
         [](Vec3d p, double e) { return std::hypot(p.x, p.y) <= 5 + e && std::abs(p.z - 10) <= e; }, up},
        {"PlateWithHole", plateWithHole(), false, 800 - 6.25 * pi, 2 * pi * 2.5 * 0.005,
         [](Vec3d p, double e) {
             return p.x >= -e && p.x <= 40 + e && p.y >= -e && p.y <= 20 + e &&
                    std::hypot(p.x - 20, p.y - 10) >= 2.5 - e && std::abs(p.z - 10) <= e;
         },
         up},
        // Lifted by the offset, the side is a cylinder of radius 5.25; its chords run between
        // points on the true side.
        {"CylinderSide", DOdi::Primitives::cylinder(5, 10), true, 2 * pi * (5 + offset) * 10, 0.2,
         [](Vec3d p, double e) { return std::abs(std::hypot(p.x, p.y) - 5) <= e && p.z >= -e && p.z <= 10 + e; },
         radial},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto snapshot = evaluated(c.part);
        const std::optional<Mesh> overlay = buildFaceOverlayMesh(faceOf(*snapshot, c.curved), *snapshot, offset);
        ASSERT_TRUE(overlay);
        ASSERT_TRUE(overlay->validate());
        ASSERT_EQ(overlay->normals.size(), overlay->vertices.size());
        ASSERT_FALSE(overlay->indices.empty());
        const auto onFace = [&](std::size_t i) { return widened(overlay->vertices[i]) - widened(overlay->normals[i]) * offset; };
        for (std::size_t i = 0; i < overlay->vertices.size(); ++i) {
            const Vec3d p = onFace(i), n = widened(overlay->normals[i]);
            EXPECT_TRUE(c.onFace(p, vertexSlack)) << "vertex " << i << " at " << p.x << ", " << p.y << ", " << p.z;
            EXPECT_NEAR(length(n), 1, 1e-6) << i;
            EXPECT_GT(dot(n, c.outward(p)), 1 - 1e-6) << i;
        }
        std::size_t counterClockwise = 0;
        for (std::size_t t = 0; t < overlay->indices.size(); t += 3) {
            const uint32_t a = overlay->indices[t], b = overlay->indices[t + 1], d = overlay->indices[t + 2];
            const Vec3d centroid = (onFace(a) + onFace(b) + onFace(d)) / 3;
            EXPECT_TRUE(c.onFace(centroid, centroidSlack))
                << "triangle " << t / 3 << " around " << centroid.x << ", " << centroid.y << ", " << centroid.z;
            const Vec3d va = widened(overlay->vertices[a]);
            if (dot(cross(widened(overlay->vertices[b]) - va, widened(overlay->vertices[d]) - va),
                    widened(overlay->normals[a])) >= 0)
                ++counterClockwise;
        }
        EXPECT_EQ(counterClockwise, 0U);
        EXPECT_NEAR(meshArea(*overlay), c.area, c.areaSlack);
    }
}

TEST(FaceOverlay, FacesThroughAPoleOrAnApexGetNoNaNVertex) {
    for (const DOdi::PartV1_0& part : {DOdi::Primitives::sphere(5), DOdi::Primitives::cone(5, 10)}) {
        const auto snapshot = evaluated(part);
        for (const auto& [id, face] : snapshot->faces()) {
            const std::optional<Mesh> overlay = buildFaceOverlayMesh(face, *snapshot, 0.003);
            ASSERT_TRUE(overlay) << part.name;
            ASSERT_FALSE(overlay->indices.empty()) << part.name;
            for (std::size_t i = 0; i < overlay->vertices.size(); ++i) {
                const Vec3f v = overlay->vertices[i], n = overlay->normals[i];
                EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << part.name << " " << i;
                EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1, 1e-5) << part.name << " " << i;
            }
        }
    }
}

// A face whose records the snapshot lacks gets no overlay, whichever record it is.
TEST(FaceOverlay, MissingRecordsGiveNothing) {
    const BRepSnapshot whole = *evaluated(plateWithHole());
    const Face top = faceOf(whole, false);
    ASSERT_EQ(top.holeLoops.size(), 1U);
    ASSERT_TRUE(buildFaceOverlayMesh(top, whole, 0));
    const Loop& hole = *whole.loops().find(top.holeLoops[0]);
    const Coedge& rim = *whole.coedges().find(hole.coedges[0]);
    const Edge& rimEdge = *whole.edges().find(rim.edge);
    struct Case {
        const char* name;
        std::function<void(BRepMaps&)> remove;
    };
    const Case cases[] = {
        {"Face", [&](BRepMaps& maps) { maps.faces.erase(top.id); }},
        {"Surface", [&](BRepMaps& maps) { maps.surfaces.erase(top.surface); }},
        {"OuterLoop", [&](BRepMaps& maps) { maps.loops.erase(top.outerLoop); }},
        {"HoleLoop", [&](BRepMaps& maps) { maps.loops.erase(top.holeLoops[0]); }},
        {"Coedge", [&](BRepMaps& maps) { maps.coedges.erase(hole.coedges[0]); }},
        {"Pcurve", [&](BRepMaps& maps) { maps.pcurves.erase(rim.pcurve); }},
        {"Edge", [&](BRepMaps& maps) { maps.edges.erase(rim.edge); }},
        {"Curve", [&](BRepMaps& maps) { maps.curves.erase(rimEdge.curve); }},
    };
    for (const Case& c : cases) {
        BRepMaps maps = whole.maps();
        c.remove(maps);
        EXPECT_FALSE(buildFaceOverlayMesh(top, BRepSnapshot(std::move(maps)), 0)) << c.name;
    }
}

}  // namespace
}  // namespace zintrel::test
