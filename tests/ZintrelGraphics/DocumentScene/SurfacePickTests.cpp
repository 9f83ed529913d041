// Picking the two faces of a new mate in the wheel-axle assembly through the scene's input: the
// references and their slots, the overlays, the surface-kind check, parts inside sub-assemblies,
// faces no feature made, and re-showing or clearing stored references.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "DocumentSceneTestSupport.hpp"
#include "ZintrelCore/Document/Primitives.hpp"

namespace zintrel::test {
namespace {

using Slot = VulkanDocumentScene::SurfacePickingSlot;
using Mode = VulkanDocumentScene::SurfacePickingMode;
using S = DOdi::FaceSelector;

// Returns the id of the first extrude in the entry's part, the feature these tests expect a picked
// top face to name. The entry must hold an inline part, since std::get throws for any other kind.
UUID extrudeOf(const DOdi::AssemblyEntry& entry) {
    for (const DOdi::Feature& feature : std::get<DOdi::InlinePart>(entry.kind).part.features) {
        if (const auto* extrude = std::get_if<DOdi::Extrude>(&feature.value())) return extrude->id();
    }
    // A part without an extrude yields a default-constructed id.
    return {};
}

// The assembly shown at its standard meshes, framed from above, the picks recorded.
struct PickView {
    // The bench starts without a part of its own, because the constructor puts an assembly into
    // its source instead.
    DocumentSceneBench bench{std::nullopt, {TriangulationQuality::standard}};
    std::vector<std::pair<DOdi::GeometricReference, Slot>> picks;

    // Returns only once the view can be picked: the refresh has finished and the mesh cache holds
    // as many meshes as the source has parts. A failed wait is only recorded, as gtest's ASSERT
    // macros cannot be used in a constructor.
    explicit PickView(DOdi::Assembly assembly) {
        holdAssembly(*bench.source, std::move(assembly));
        bench.scene->setViewportSize(320, 240);
        // The callback keeps this, so a view has to stay where it was built; a copy or a move
        // would leave it writing to the old object.
        bench.scene->onSurfacePicked = [this](const DOdi::GeometricReference& reference, Slot slot) {
            picks.emplace_back(reference, slot);
        };
        bench.scene->attachToScene(bench.renderer);
        EXPECT_TRUE(bench.pumpUntil([&] {
            return bench.scene->refreshTask()->isFinished() &&
                   bench.scene->assemblyMeshCacheCount() == bench.source->assemblyParts.size();
        }));
        bench.scene->resetCamera();
    }
    // Presses the pixel under a world point by projecting it through the current camera, so it
    // still hits after the camera moves. The factors are half the 320 by 240 viewport: normalised
    // (0.5, -0.5) becomes pixel (240, 60). The y axis is not flipped, so -1 is the top row.
    void press(Vec3f world) {
        const OrbitCamera& camera = bench.scene->orbitCamera();
        const Vec4f clip = camera.getProjectionMatrix() * (camera.getViewMatrix() * Vec4f(world.x, world.y, world.z, 1));
        bench.scene->handleInput(InputEvent::PointerDown{(clip.x / clip.w + 1) * 160.0F, (clip.y / clip.w + 1) * 120.0F,
                                                         PointerButton::left, KeyModifiers::none, 1});
    }
    // An empty id gives an empty result, so a test can pass on whatever the scene returns without
    // checking it first.
    std::optional<MeshEntityData> overlay(const std::optional<EntityId>& id) const {
        return id ? bench.renderer->meshEntity(*id) : std::nullopt;
    }
};

TEST(SurfacePick, ACoincidentMateTakesTheWheelsTopAsAThenTheAxlesTopAsB) {
    PickView view(wheelAxle());
    // Both are references into the source's own entries, so they hold only while that list is left
    // unchanged. The axle is entry 0 and the wheel entry 1.
    const DOdi::AssemblyEntry &axle = view.bench.source->assembly->entries[0], &wheel = view.bench.source->assembly->entries[1];
    VulkanDocumentScene& scene = *view.bench.scene;
    scene.startSurfacePicking(DOdi::MateKind::coincident);
    EXPECT_EQ(scene.surfacePickingMode(), Mode::pickingReferenceA);
    // The wheel's axis stands at x = 15 and its top lies at z = 3, so this hits the middle of the
    // disc.
    view.press({15, 0, 3});
    ASSERT_EQ(view.picks.size(), 1U);
    const DOdi::GeometricReference wheelTop{wheel.id(), extrudeOf(wheel), S::extrudeTop()};
    EXPECT_EQ(view.picks[0].first, wheelTop);
    EXPECT_TRUE(view.picks[0].first.componentPath.empty());
    EXPECT_EQ(view.picks[0].second, Slot::referenceA);
    EXPECT_EQ(scene.pickedReferenceA(), wheelTop);
    EXPECT_EQ(scene.surfacePickingMode(), Mode::pickingReferenceB);
    const auto a = view.overlay(scene.surfacePickOverlayA());
    ASSERT_TRUE(a && a->mesh);
    EXPECT_EQ(a->tintColor, VulkanDocumentScene::referenceAColor);
    // The wheel's top itself (a disc of radius 5), placed in the assembly and lifted off the face.
    for (const Vec3f& v : a->mesh->vertices) {
        // The face lies at z = 3, so the lift is 0.003.
        EXPECT_NEAR(v.z, 3.003, 1e-5);
        EXPECT_LE(std::hypot(v.x - 15, v.y), 5 + 1e-4);
    }
    // The disc's area is about 78.54 and the tolerance about 0.157, a strip 0.005 wide along the
    // rim. A polygon whose edges cut in from the circle by no more than that passes, while a
    // square around the disc, with area 100, fails.
    EXPECT_NEAR(meshArea(*a->mesh), 25 * std::numbers::pi, 2 * std::numbers::pi * 5 * 0.005);

    view.press({0, 0, 20});
    const DOdi::GeometricReference axleTop{axle.id(), extrudeOf(axle), S::extrudeTop()};
    ASSERT_EQ(view.picks.size(), 2U);
    EXPECT_EQ(view.picks[1], std::make_pair(axleTop, Slot::referenceB));
    // Kept by value, to check later that the renderer dropped this very entity when B was
    // replaced.
    const std::optional<EntityId> firstB = scene.surfacePickOverlayB();
    EXPECT_EQ(view.overlay(firstB)->tintColor, VulkanDocumentScene::referenceBColor);
    // A third pick replaces B only.
    const std::optional<EntityId> keptA = scene.surfacePickOverlayA();
    // The mode stays on B after B is filled, so another press lands there again. The wheel's top
    // is now in both slots, which picking accepts.
    view.press({15, 0, 3});
    EXPECT_EQ(view.picks.back(), std::make_pair(wheelTop, Slot::referenceB));
    EXPECT_EQ(scene.pickedReferenceA(), wheelTop);
    EXPECT_EQ(scene.surfacePickOverlayA(), keptA);
    EXPECT_FALSE(view.bench.renderer->hasMeshEntity(*firstB));
    EXPECT_EQ(scene.surfacePickingMode(), Mode::pickingReferenceB);
    // Clearing A waits for A again and keeps B.
    scene.clearPickedReference(Slot::referenceA);
    EXPECT_EQ(scene.surfacePickingMode(), Mode::pickingReferenceA);
    EXPECT_FALSE(scene.pickedReferenceA());
    // The entity itself must be gone from the renderer, not merely forgotten by the scene.
    EXPECT_FALSE(view.bench.renderer->hasMeshEntity(*keptA));
    EXPECT_EQ(scene.pickedReferenceB(), wheelTop);
    EXPECT_TRUE(scene.surfacePickOverlayB());
    // Picking presses never select or drag.
    EXPECT_FALSE(scene.isDraggingPart());
    EXPECT_FALSE(scene.selectedAssemblyEntryId());
}

// The wheel's flat top has no axis to align, so the press is refused without a callback, a stored
// reference or a change of mode. The drag that follows turns the camera, which shows that picking
// did not swallow the press.
TEST(SurfacePick, ACoaxialMateRefusesAPlaneAndThePressReachesTheCamera) {
    PickView view(wheelAxle());
    VulkanDocumentScene& scene = *view.bench.scene;
    scene.startSurfacePicking(DOdi::MateKind::coaxial);
    // Taken before the press, so the comparison covers the press and the drag together.
    const Quatf before = scene.orbitCamera().rotation;
    view.press({15, 0, 3});
    EXPECT_TRUE(view.picks.empty());
    EXPECT_FALSE(scene.pickedReferenceA());
    EXPECT_EQ(scene.surfacePickingMode(), Mode::pickingReferenceA);
    scene.handleInput(InputEvent::PointerDrag{30, 0, PointerButton::left});
    EXPECT_NE(scene.orbitCamera().rotation, before);
    // Without a kind any mapped face goes.
    scene.resetCamera();
    scene.startSurfacePicking(std::nullopt);
    view.press({15, 0, 3});
    EXPECT_EQ(view.picks.size(), 1U);
    // Changing the kind checks later picks only.
    scene.updateMateKind(DOdi::MateKind::coaxial);
    EXPECT_EQ(scene.currentMateKind(), DOdi::MateKind::coaxial);
    // The plane picked while no kind was set stays in A, although a coaxial mate would have
    // refused it.
    EXPECT_TRUE(scene.pickedReferenceA());
    scene.stopSurfacePicking();
    EXPECT_EQ(scene.surfacePickingMode(), Mode::inactive);
    EXPECT_FALSE(scene.pickedReferenceA() || scene.surfacePickOverlayA() || scene.currentMateKind());
}

// Wraps the wheel in a sub-assembly without moving it, so the same world point hits the same face.
// Only the reference changes: it names the wheel as its entry and gains the sub-assembly's id as
// its path.
TEST(SurfacePick, AFaceInsideASubAssemblyCarriesThePathAndTheLeafEntry) {
    DOdi::Assembly top = wheelAxle();
    // The entry is moved out first and its empty shell popped afterwards, which works because the
    // wheel is the last entry.
    DOdi::AssemblyEntry wheel = std::move(top.entries[1]);
    top.entries.pop_back();
    // Both ids are read before the wheel is moved into the inner list.
    const UUID wheelId = wheel.id(), feature = extrudeOf(wheel);
    std::vector<DOdi::AssemblyEntry> inner;
    inner.push_back(std::move(wheel));
    DOdi::AssemblyEntry sub = DOdi::AssemblyEntry::inlineAssembly(DOdi::Assembly("Sub", std::move(inner), {}, {}));
    const UUID subId = sub.id();
    top.entries.push_back(std::move(sub));
    PickView view(std::move(top));
    view.bench.scene->startSurfacePicking(DOdi::MateKind::coincident);
    view.press({15, 0, 3});
    ASSERT_EQ(view.picks.size(), 1U);
    const DOdi::GeometricReference expected{wheelId, feature, S::extrudeTop(), {subId}};
    EXPECT_EQ(view.picks[0].first, expected);
    // The derived id combines the leaf's id with the path's by exclusive or, so it differs from
    // the plain id of the same wheel placed at the top level.
    EXPECT_EQ(VulkanDocumentScene::derivedEntityId(expected), wheelId.xored(subId));
    ASSERT_TRUE(view.overlay(view.bench.scene->surfacePickOverlayA()));

    // Re-showing stored references: known faces get overlays, unknown ones keep the stored value.
    VulkanDocumentScene& scene = *view.bench.scene;
    // The entry and the path exist but the feature id is random, so no face can match.
    const DOdi::GeometricReference gone{wheelId, UUID::random(), S::extrudeTop(), {subId}};
    scene.showOverlaysForReferences(gone, expected);
    EXPECT_FALSE(scene.surfacePickOverlayA());
    // A still holds the earlier pick: the unresolved reference neither replaces nor clears it.
    EXPECT_EQ(scene.pickedReferenceA(), expected);
    ASSERT_TRUE(scene.surfacePickOverlayB());
    EXPECT_EQ(view.overlay(scene.surfacePickOverlayB())->tintColor, VulkanDocumentScene::referenceBColor);
    EXPECT_EQ(scene.pickedReferenceB(), expected);
    EXPECT_EQ(scene.surfacePickingMode(), Mode::pickingReferenceB);
    // A reference to an entry the assembly does not hold gets no overlay either.
    const DOdi::GeometricReference stranger{UUID::random(), feature, S::extrudeTop()};
    scene.showOverlaysForReferences(stranger, std::nullopt);
    EXPECT_FALSE(scene.surfacePickOverlayA());
    EXPECT_EQ(scene.pickedReferenceA(), expected);
    // Passing nothing removes the overlays but leaves the stored B, and picking waits for A again.
    scene.showOverlaysForReferences(std::nullopt, std::nullopt);
    EXPECT_FALSE(scene.surfacePickOverlayA() || scene.surfacePickOverlayB());
    EXPECT_EQ(scene.pickedReferenceB(), expected);
    EXPECT_EQ(scene.surfacePickingMode(), Mode::pickingReferenceA);
}

// The sphere is a primitive with no feature behind its face. Picking starts without a mate kind,
// so the refusal can only come from the missing mapping and not from the surface-kind check.
TEST(SurfacePick, AFaceNoFeatureMapsIsRefusedWithAMessage) {
    DOdi::Assembly assembly = wheelAxle();
    assembly.entries.erase(assembly.entries.begin());
    DOdi::AssemblyEntry ball = DOdi::AssemblyEntry::inlinePart(DOdi::Primitives::sphere(3));
    // With radius 3 around (-10, 0, 0), the ball's highest point is (-10, 0, 3), where the press
    // goes.
    ball.transform.position = {-10, 0, 0};
    const UUID ballId = ball.id();
    assembly.entries.push_back(std::move(ball));
    PickView view(std::move(assembly));
    view.bench.scene->startSurfacePicking(std::nullopt);
    view.press({-10, 0, 3});
    EXPECT_TRUE(view.picks.empty());
    const auto lines = view.bench.linesStartingWith("⚠️ Surface pick: No face mapping for face ");
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_TRUE(lines[0].ends_with(" on entry " + ballId.uuidString())) << lines[0];
    // A UUID's text is 36 characters long. The prefix is measured in bytes by size(), which
    // matters because its warning sign takes several bytes.
    const std::string face = lines[0].substr(std::string("⚠️ Surface pick: No face mapping for face ").size(), 36);
    // The face id has to be printed with upper-case hex digits.
    EXPECT_EQ(face.find_first_of("abcdef"), std::string::npos) << face;
}

TEST(SurfacePick, ClearingTheAssemblyRemovesTheOverlays) {
    PickView view(wheelAxle());
    view.bench.scene->startSurfacePicking(DOdi::MateKind::coincident);
    view.press({15, 0, 3});
    // The id is copied because the scene no longer offers it after the refresh.
    const std::optional<EntityId> overlay = view.bench.scene->surfacePickOverlayA();
    ASSERT_TRUE(overlay);
    view.bench.source->assembly->entries.clear();
    view.bench.source->onAssemblyStored();
    view.bench.scene->refresh();
    // Nothing is pumped after refresh(), so the overlay has to be removed within that call.
    EXPECT_FALSE(view.bench.renderer->hasMeshEntity(*overlay));
    EXPECT_FALSE(view.bench.scene->surfacePickOverlayA());
    EXPECT_TRUE(view.bench.scene->pickedReferenceA());  // the reference is the wizard's to drop
}

// ---- Pictures ----

TEST(SurfacePickPicture, TheOverlaysShowInTheirSlotsColoursOverThePickedFaces) {
    // Framed from above: the wheel's top about (187, 120), the axle's top about (95, 120). The
    // overlay covers the picked face only: (166, 99) lies off the wheel's disc, in the corner of
    // the square around it.
    const auto plain = drawDocumentScene("assembly:wheel-axle", "");
    // The first click fills A and the second B, so the order of the script decides the colours.
    const auto picked = drawDocumentScene("mates:wheel-axle", "down 187 120; up 187 120; down 95 120; up 95 120");
    ASSERT_TRUE(plain && picked);
    const auto describe = [](std::array<uint8_t, 4> p) {
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    };
    // Reference A, (0.3, 0.5, 0.9): blue over the wheel, nothing beside it.
    const std::array<uint8_t, 4> a = picked->rgba(187, 120);
    // The pure tint would put blue 153 above red and 102 above green. The smaller margins leave
    // room for shading. The sums are ints, so they cannot wrap at 255.
    EXPECT_GT(a[2], a[0] + 60) << describe(a);
    EXPECT_GT(a[2], a[1] + 20) << describe(a);
    EXPECT_FALSE(covered(*plain, 166, 99));
    // The point is 21 pixels left of and 21 above the disc's centre, about 30 away in a straight
    // line. An overlay drawn as the bounding square would cover it.
    EXPECT_FALSE(covered(*picked, 166, 99)) << describe(picked->rgba(166, 99));
    // Reference B, (1.0, 0.55, 0.1): orange over the axle's top.
    const std::array<uint8_t, 4> b = picked->rgba(95, 120);
    // Here the pure tint leaves about 115 between red and green, and again between green and blue.
    EXPECT_GT(b[0], b[1] + 30) << describe(b);
    EXPECT_GT(b[1], b[2] + 30) << describe(b);
    // Off the parts nothing changes.
    EXPECT_EQ(picked->rgba(140, 60), plain->rgba(140, 60));
    EXPECT_NE(plain->rgba(187, 120), picked->rgba(187, 120));
}

}  // namespace
}  // namespace zintrel::test
