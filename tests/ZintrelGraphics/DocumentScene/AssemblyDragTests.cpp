// Dragging assembly parts as a user does it, through the scene's input with the recording data
// source: the wheel dragged onto the axle by its mates and committed as one undo step, presses that
// move nothing, drags without mates, presses that leave the parts alone, a part dragged inside the
// sub-assembly the scope isolates, the drag scale and free rotation, the mate highlight, and drag
// events whose motion is not a number. The drag's model alone: tests/ZintrelCore/Solver/.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <limits>

#include "DocumentSceneTestSupport.hpp"
#include "RenderScenes.hpp"
#include "ZintrelCore/Document/Primitives.hpp"

namespace zintrel::test {
namespace {

using Q = TriangulationQuality;

// The wheel-axle with a coaxial mate on the two cylinder sides and a coincident mate from the
// axle's top to the wheel's bottom (the axle first, so it stays put); the coaxial mate alone when
// asked.
DOdi::Assembly matedWheelAxle(bool coincident = true) {
    auto assembly = std::get<DOdi::Assembly>(render::matedWheelAxleDocument().content);
    if (!coincident) assembly.mates.pop_back();
    return assembly;
}

// An assembly shown in a 320 x 240 view at its standard meshes, framed by the first fit.
struct DragView {
    DocumentSceneBench bench{std::nullopt, {Q::standard}};
    std::vector<std::optional<UUID>> selections;
    std::vector<UUID> ended;

    explicit DragView(DOdi::Assembly assembly) {
        holdAssembly(*bench.source, std::move(assembly));
        bench.scene->setViewportSize(320, 240);
        bench.scene->onAssemblyPartSelected = [this](const std::optional<UUID>& key) { selections.push_back(key); };
        bench.scene->onDragEnded = [this](const UUID& id) { ended.push_back(id); };
        bench.scene->attachToScene(bench.renderer);
        EXPECT_TRUE(bench.pumpUntil([&] {
            return bench.scene->refreshTask()->isFinished() && bench.scene->assemblyMeshCacheCount() ==
                                                                   bench.source->assemblyParts.size();
        }));
        bench.scene->resetCamera();
        bench.source->takeCalls();
    }
    // Where a world point shows in the view.
    Vec2f screenOf(Vec3f world) const {
        const OrbitCamera& camera = bench.scene->orbitCamera();
        const Vec4f clip = camera.getProjectionMatrix() * (camera.getViewMatrix() * Vec4f(world.x, world.y, world.z, 1));
        return {(clip.x / clip.w + 1) * 160.0F, (clip.y / clip.w + 1) * 120.0F};
    }
    void press(Vec2f at, PointerButton button = PointerButton::left) {
        bench.scene->handleInput(InputEvent::PointerDown{at.x, at.y, button, KeyModifiers::none, 1});
    }
    void drag(float dx, float dy, PointerButton button = PointerButton::left) {
        bench.scene->handleInput(InputEvent::PointerDrag{dx, dy, button});
    }
    void release(PointerButton button = PointerButton::left) {
        bench.scene->handleInput(InputEvent::PointerUp{0, 0, button});
    }
    const DOdi::AssemblyEntry& stored(std::size_t index) const { return bench.source->assembly->entries.at(index); }
    Vec3f entityPosition(const UUID& key) const { return assemblyEntity(bench, key)->state.transform.position; }
};

TEST(AssemblyDrag, TheWheelDraggedWithItsMatesLandsOnTheAxleAsOneUndoStep) {
    DragView view(matedWheelAxle());
    const UUID axle = view.stored(0).id(), wheel = view.stored(1).id();
    const DOdi::Assembly atPress = *view.bench.source->assembly;
    // The console line reads the same under a locale that groups digits and writes decimal commas.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    view.press(view.screenOf({15, 0, 3}));
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(view.selections, (std::vector<std::optional<UUID>>{wheel}));
    EXPECT_EQ(view.bench.scene->dragTargetEntryId(), wheel);
    const auto started = view.bench.linesStartingWith("[DragStart] ");
    ASSERT_EQ(started.size(), 1U);
    EXPECT_EQ(started[0], "[DragStart] cachedAssembly mates=2 entries=2 entityIds=2 dragTarget=" +
                              wheel.uuidString().substr(0, 8));
    ASSERT_TRUE(view.bench.scene->dragFreeRotationAxis());
    EXPECT_NEAR(view.bench.scene->dragFreeRotationAxis()->z, 1, 1e-12);
    // The first step brings the wheel onto the axle; from then on the mates hold it there and each
    // step turns it about the axle.
    Transform last = assemblyEntity(view.bench, wheel)->state.transform;
    for (int step = 0; step < 10; ++step) {
        view.drag(10, 0);
        EXPECT_NE(assemblyEntity(view.bench, wheel)->state.transform, last) << step;
        last = assemblyEntity(view.bench, wheel)->state.transform;
        EXPECT_TRUE(view.bench.source->takeCalls().empty()) << step;
    }
    EXPECT_EQ(view.entityPosition(axle), (Vec3f{0, 0, 0}));
    view.release();
    EXPECT_EQ(view.bench.source->takeCalls(),
              (std::vector<std::string>{"pushDocumentUndoCheckpoint", "updateAssembly", "markModified"}));
    ASSERT_EQ(view.bench.source->documentCheckpoints.size(), 1U);
    EXPECT_EQ(std::get<DOdi::Assembly>(view.bench.source->documentCheckpoints[0].content), atPress);
    EXPECT_EQ(view.ended, (std::vector<UUID>{wheel}));
    // Both mates hold: on the axle's axis, its bottom on the axle's top, turned about z only.
    const DOdi::EntryTransform placed = view.stored(1).transform;
    EXPECT_NEAR(placed.position.x, 0, 1e-9);
    EXPECT_NEAR(placed.position.y, 0, 1e-9);
    EXPECT_NEAR(placed.position.z, 20, 1e-9);
    EXPECT_NEAR(placed.rotation.x, 0, 1e-9);
    EXPECT_NEAR(placed.rotation.y, 0, 1e-9);
    EXPECT_EQ(view.stored(0).transform, DOdi::EntryTransform::identity);
    EXPECT_EQ(assemblyEntity(view.bench, wheel)->state.transform, Transform(placed));
    EXPECT_FALSE(view.bench.scene->isDraggingPart());
    EXPECT_EQ(view.bench.scene->selectedAssemblyEntryId(), wheel);
}

TEST(AssemblyDrag, APressAndReleaseWithoutMotionWritesNothing) {
    DragView view(matedWheelAxle());
    view.press(view.screenOf({15, 0, 3}));
    view.release();
    EXPECT_TRUE(view.bench.source->takeCalls().empty());
    EXPECT_EQ(view.ended.size(), 1U);
    // A release with no drag running resets and writes nothing either.
    view.release();
    EXPECT_TRUE(view.bench.source->takeCalls().empty());
    EXPECT_EQ(view.ended.size(), 1U);
}

TEST(AssemblyDrag, WithoutMatesThePartMovesByTheSummedViewPlaneMotion) {
    DragView view(wheelAxle());
    const UUID wheel = view.stored(1).id();
    view.press(view.screenOf({15, 0, 3}));
    const int resolvedAtPress = view.bench.source->count("resolveLinkedEntries");
    const float u = view.bench.scene->dragWorldUnitsPerPixel();
    view.drag(10, 10);
    // The fitted camera is unturned: right is +x and up +y, and a pointer moving down moves the part down.
    EXPECT_EQ(view.bench.scene->dragAccumulatedOffset(), (Vec3d{10.0F * u, -10.0F * u, 0}));
    for (int step = 0; step < 9; ++step) view.drag(10, -10);
    EXPECT_FALSE(view.bench.scene->lastSolvedTransforms());
    view.release();
    // Ten steps of 10 to the right; one of 10 down and nine of 10 up.
    const double step = static_cast<double>(10.0F * u);
    const Vec3d expected{15 + 10 * step, 8 * step, 0};
    EXPECT_NEAR(view.stored(1).transform.position.x, expected.x, 1e-4);
    EXPECT_NEAR(view.stored(1).transform.position.y, expected.y, 1e-4);
    EXPECT_EQ(view.stored(1).transform.rotation, (Vec4d{0, 0, 0, 1}));
    EXPECT_EQ(view.bench.source->count("pushDocumentUndoCheckpoint"), 1);
    EXPECT_EQ(view.bench.source->count("resolveLinkedEntries"), resolvedAtPress);  // no solve ran
    EXPECT_NEAR(view.entityPosition(wheel).x, expected.x, 1e-4);
}

TEST(AssemblyDrag, PressesBesideThePartsOrWithOtherButtonsLeaveThemToTheCamera) {
    DragView view(matedWheelAxle());
    const Quatf unturned = view.bench.scene->orbitCamera().rotation;
    view.press({5, 5});
    EXPECT_EQ(view.selections, (std::vector<std::optional<UUID>>{std::nullopt}));
    view.drag(30, 0);
    EXPECT_NE(view.bench.scene->orbitCamera().rotation, unturned);  // the camera orbits
    view.release();
    for (const PointerButton button : {PointerButton::right, PointerButton::middle}) {
        view.press(view.screenOf({15, 0, 3}), button);
        view.drag(5, 0, button);
        view.release(button);
    }
    EXPECT_EQ(view.selections.size(), 1U);
    EXPECT_FALSE(view.bench.scene->isDraggingPart());
    EXPECT_TRUE(view.bench.source->takeCalls().empty());
    // A right release during a drag leaves it running.
    view.bench.scene->resetCamera();
    view.press(view.screenOf({15, 0, 3}));
    view.release(PointerButton::right);
    EXPECT_TRUE(view.bench.scene->isDraggingPart());
}

TEST(AssemblyDrag, APartInsideTheScopedSubAssemblyMovesWithinItInItsFrame) {
    // The axle at the top level; a sub-assembly turned a quarter about z and 30 along x holding the
    // wheel and a cube 10 along its own y.
    DOdi::Assembly top = wheelAxle();
    DOdi::AssemblyEntry wheel = std::move(top.entries[1]);
    wheel.transform = DOdi::EntryTransform::identity;
    top.entries.pop_back();
    DOdi::AssemblyEntry cube = DOdi::AssemblyEntry::inlinePart(DOdi::Primitives::cube(2));
    cube.transform.position = {0, 10, 0};
    const UUID wheelId = wheel.id(), cubeId = cube.id();
    std::vector<DOdi::AssemblyEntry> inner;
    inner.push_back(std::move(wheel));
    inner.push_back(std::move(cube));
    DOdi::AssemblyEntry sub = DOdi::AssemblyEntry::inlineAssembly(DOdi::Assembly("Sub", std::move(inner), {}, {}));
    const double h = std::sqrt(0.5);
    sub.transform = {{30, 0, 0}, {0, 0, h, h}};
    const UUID subId = sub.id();
    top.entries.push_back(std::move(sub));
    DragView view(std::move(top));
    const UUID key = wheelId.xored(subId);
    view.bench.scene->setScopedVisibility(subId);
    view.press(view.screenOf({30, 0, 3}));
    const auto* context = std::get_if<VulkanDocumentScene::SubAssemblyDrag>(&view.bench.scene->dragContext());
    ASSERT_TRUE(context);
    EXPECT_EQ(context->scopeEntryId, subId);
    EXPECT_EQ(context->subAssemblyIndex, 1U);
    EXPECT_EQ(context->leafEntryId, wheelId);
    EXPECT_EQ(view.bench.scene->dragTargetEntryId(), key);
    EXPECT_EQ(view.bench.scene->entityIdsForDragTarget(key), (std::vector<UUID>{key}));
    // The pre-drag table holds the top-level placements and the sub-assembly's own.
    EXPECT_TRUE(view.bench.scene->cachedPreDragTransforms().contains(cubeId));
    EXPECT_TRUE(view.bench.scene->cachedPreDragTransforms().contains(subId));
    const float u = view.bench.scene->dragWorldUnitsPerPixel();
    view.drag(10, 0);
    // Shown at the sub-assembly's placement composed with the part's new one inside it.
    const DOdi::EntryTransform shown = context->parentTransform.composed(view.bench.scene->lastSolvedTransforms()->at(wheelId));
    EXPECT_EQ(assemblyEntity(view.bench, key)->state.transform, Transform(shown));
    view.release();
    const DOdi::Assembly& stored = *view.bench.source->assembly;
    EXPECT_EQ(stored.entries[0].transform, DOdi::EntryTransform::identity);
    EXPECT_EQ(stored.entries[1].transform.position, (Vec3d{30, 0, 0}));
    const DOdi::Assembly& inside = *stored.entries[1].subAssembly();
    // World +x is the sub-assembly's -y.
    EXPECT_NEAR(inside.entries[0].transform.position.x, 0, 1e-6);
    EXPECT_NEAR(inside.entries[0].transform.position.y, -10 * static_cast<double>(u), 1e-5);
    EXPECT_EQ(inside.entries[1].transform.position, (Vec3d{0, 10, 0}));
    EXPECT_NEAR(view.entityPosition(key).x, 30 + 10 * u, 1e-4);
    EXPECT_NEAR(view.entityPosition(key).y, 0, 1e-4);
}

TEST(AssemblyDrag, MatesInsideTheScopedSubAssemblyAreSolvedInItsFrame) {
    // The mated wheel-axle as a sub-assembly turned a quarter about z and 30 along x, beside a cube.
    const DOdi::Assembly inner = matedWheelAxle();
    const UUID axleId = inner.entries[0].id(), wheelId = inner.entries[1].id();
    DOdi::AssemblyEntry sub = DOdi::AssemblyEntry::inlineAssembly(inner);
    const double h = std::sqrt(0.5);
    sub.transform = {{30, 0, 0}, {0, 0, h, h}};
    const UUID subId = sub.id();
    DOdi::AssemblyEntry cube = DOdi::AssemblyEntry::inlinePart(DOdi::Primitives::cube(2));
    cube.transform.position = {-10, 0, 0};
    std::vector<DOdi::AssemblyEntry> entries;
    entries.push_back(std::move(cube));
    entries.push_back(std::move(sub));
    DragView view(DOdi::Assembly("Top", std::move(entries), {}, {}));
    const UUID wheelKey = wheelId.xored(subId), axleKey = axleId.xored(subId);
    view.bench.scene->setScopedVisibility(subId);
    const Transform axleShown = assemblyEntity(view.bench, axleKey)->state.transform;
    // The wheel sits 15 along the sub-assembly's x, which is the world's y.
    view.press(view.screenOf({30, 15, 3}));
    ASSERT_EQ(view.bench.scene->dragTargetEntryId(), wheelKey);
    const auto* context = std::get_if<VulkanDocumentScene::SubAssemblyDrag>(&view.bench.scene->dragContext());
    ASSERT_TRUE(context);
    for (int step = 0; step < 3; ++step) view.drag(10, 0);
    // The solved child t shows at P o t under the child's key; the axle, held fixed, stays.
    const DOdi::EntryTransform solved = view.bench.scene->lastSolvedTransforms()->at(wheelId);
    EXPECT_NEAR(solved.position.x, 0, 1e-4);
    EXPECT_NEAR(solved.position.z, 20, 1e-4);
    EXPECT_EQ(assemblyEntity(view.bench, wheelKey)->state.transform, Transform(context->parentTransform.composed(solved)));
    EXPECT_EQ(assemblyEntity(view.bench, axleKey)->state.transform, axleShown);
    EXPECT_TRUE(view.bench.source->takeCalls().empty());
    view.release();
    EXPECT_EQ(view.bench.source->takeCalls(),
              (std::vector<std::string>{"pushDocumentUndoCheckpoint", "updateAssembly", "markModified"}));
    // Only placements inside the sub-assembly changed; the commit's solve settles them to 1e-9.
    const DOdi::Assembly& stored = *view.bench.source->assembly;
    EXPECT_EQ(stored.entries[0].transform.position, (Vec3d{-10, 0, 0}));
    EXPECT_EQ(stored.entries[1].transform.position, (Vec3d{30, 0, 0}));
    const DOdi::Assembly& inside = *stored.entries[1].subAssembly();
    EXPECT_EQ(inside.entries[0].transform, DOdi::EntryTransform::identity);
    EXPECT_NEAR(inside.entries[1].transform.position.x, 0, 1e-9);
    EXPECT_NEAR(inside.entries[1].transform.position.y, 0, 1e-9);
    EXPECT_NEAR(inside.entries[1].transform.position.z, 20, 1e-9);
    EXPECT_NEAR(view.entityPosition(wheelKey).x, 30, 1e-4);
    EXPECT_NEAR(view.entityPosition(wheelKey).y, 0, 1e-4);
}

TEST(AssemblyDrag, ADragWhoseTargetTheDocumentLacksMovesNothingAndItsCommitStopsEarly) {
    struct Case {
        const char* name;
        std::function<void(RecordingDataSource&)> change;
        std::vector<std::string> writes;
    };
    const std::vector<Case> cases{
        // The checkpoint comes first, so it is still pushed.
        {"wheel gone from the document", [](RecordingDataSource& source) { source.assembly->entries.pop_back(); },
         {"pushDocumentUndoCheckpoint"}},
        {"leaf gone from the scoped sub-assembly",
         [](RecordingDataSource& source) { source.assembly->entries[1].subAssembly()->entries.pop_back(); },
         {"pushDocumentUndoCheckpoint"}},
    };
    for (const Case& c : cases) {
        // The wheel inside a sub-assembly for the third case, at the top level for the others.
        const bool nested = c.name[0] == 'l';
        DOdi::Assembly assembly = matedWheelAxle();
        UUID subId;
        if (nested) {
            DOdi::AssemblyEntry sub = DOdi::AssemblyEntry::inlineAssembly(assembly);
            subId = sub.id();
            std::vector<DOdi::AssemblyEntry> entries;
            entries.push_back(DOdi::AssemblyEntry::inlinePart(DOdi::Primitives::cube(2)));
            entries.back().transform.position = {-10, 0, 0};
            entries.push_back(std::move(sub));
            assembly = DOdi::Assembly("Top", std::move(entries), {}, {});
        }
        DragView view(std::move(assembly));
        if (nested) view.bench.scene->setScopedVisibility(subId);
        const UUID wheel = nested ? view.stored(1).subAssembly()->entries[1].id().xored(subId) : view.stored(1).id();
        const Transform shown = assemblyEntity(view.bench, wheel)->state.transform;
        // The scene still shows the wheel; the document the press copies no longer holds it.
        c.change(*view.bench.source);
        view.press(view.screenOf({15, 0, 3}));
        ASSERT_EQ(view.bench.scene->dragTargetEntryId(), wheel) << c.name;
        view.drag(10, 0);
        EXPECT_EQ(assemblyEntity(view.bench, wheel)->state.transform, shown) << c.name;
        view.release();
        EXPECT_EQ(view.bench.source->takeCalls(), c.writes) << c.name;
        EXPECT_EQ(view.ended, (std::vector<UUID>{wheel})) << c.name;
        EXPECT_FALSE(view.bench.scene->isDraggingPart()) << c.name;
    }
}

TEST(AssemblyDrag, ThePixelScaleFollowsTheDepthOfTheGrabbedPart) {
    DragView view(wheelAxle());
    const UUID wheel = view.stored(1).id();
    // A view 600 high with the wheel's origin 100 ahead.
    view.bench.scene->setViewportSize(800, 600);
    view.bench.scene->resetCamera(Vec3f{15, 0, 0}, 100);
    view.bench.scene->handleInput(InputEvent::PointerDown{400, 300, PointerButton::left, KeyModifiers::none, 1});
    ASSERT_EQ(view.bench.scene->dragTargetEntryId(), wheel);
    EXPECT_NEAR(view.bench.scene->dragWorldUnitsPerPixel(), 0.13807, 1e-5);
    view.release();
    // Seen from below with the eye half a unit under the axle's origin: the depth counts as 1.
    view.bench.scene->resetCamera(Vec3f{0, 0, 9.5F}, 10);
    view.bench.scene->orbitCamera().rotation = quaternionAxisAngle({1, 0, 0}, renderPi);
    view.bench.scene->handleInput(InputEvent::PointerDown{400, 300, PointerButton::left, KeyModifiers::none, 1});
    ASSERT_EQ(view.bench.scene->dragTargetEntryId(), view.stored(0).id());
    EXPECT_NEAR(view.bench.scene->dragWorldUnitsPerPixel(), 2 * 0.41421354 / 600, 1e-7);
}

TEST(AssemblyDrag, HorizontalMotionTurnsAPartAboutItsCoaxialAxisBySidedness) {
    for (const bool fromAbove : {true, false}) {
        DOdi::Assembly assembly = matedWheelAxle(false);
        assembly.entries[1].transform.position = {0, 0, 25};  // already on the axle's axis
        DragView view(std::move(assembly));
        const UUID wheel = view.stored(1).id();
        // Between the axle's top (20) and the wheel's bottom (25) when looking up.
        view.bench.scene->resetCamera(Vec3f{0, 0, 26}, 4);
        if (!fromAbove) view.bench.scene->orbitCamera().rotation = quaternionAxisAngle({1, 0, 0}, renderPi);
        view.press({160, 120});
        ASSERT_EQ(view.bench.scene->dragTargetEntryId(), wheel) << fromAbove;
        view.drag(100, 0);
        // The axis (+z) points towards a viewer above and away from one below.
        const double angle = fromAbove ? 0.2 : -0.2;
        ASSERT_TRUE(view.bench.scene->lastSolverRotation());
        const Vec4d turned = *view.bench.scene->lastSolverRotation();
        EXPECT_NEAR(turned.z, std::sin(angle / 2), 1e-6) << fromAbove;
        EXPECT_NEAR(turned.w, std::cos(angle / 2), 1e-6) << fromAbove;
    }
}

TEST(AssemblyDrag, DragEventsWithoutANumberForMotionAreIgnored) {
    DragView view(matedWheelAxle());
    const UUID wheel = view.stored(1).id();
    view.press(view.screenOf({15, 0, 3}));
    view.drag(10, 0);
    const Vec3f shown = view.entityPosition(wheel);
    const Vec3d offset = view.bench.scene->dragAccumulatedOffset();
    view.drag(std::numeric_limits<float>::quiet_NaN(), 0);
    view.drag(0, std::numeric_limits<float>::infinity());
    EXPECT_EQ(view.entityPosition(wheel), shown);
    EXPECT_EQ(view.bench.scene->dragAccumulatedOffset(), offset);
    view.release();
    const DOdi::EntryTransform stored = view.stored(1).transform;
    EXPECT_TRUE(std::isfinite(stored.position.x) && std::isfinite(stored.position.y) && std::isfinite(stored.position.z));
    EXPECT_NEAR(stored.position.z, 20, 1e-9);
}

TEST(AssemblyDrag, SolveResultsThatAreNoNumbersAreNeitherShownNorStored) {
    // An axle placed at infinity (a document damaged in memory): every solve that holds it fixed
    // hands its placement back.
    DOdi::Assembly assembly = matedWheelAxle();
    assembly.entries[0].transform.position = {std::numeric_limits<double>::infinity(), 0, 0};
    DragView view(std::move(assembly));
    const UUID wheel = view.stored(1).id();
    view.bench.scene->resetCamera(Vec3f{15, 0, 0}, 100);
    view.press(view.screenOf({15, 0, 3}));
    ASSERT_EQ(view.bench.scene->dragTargetEntryId(), wheel);
    const Transform shown = assemblyEntity(view.bench, wheel)->state.transform;
    view.drag(10, 0);
    EXPECT_EQ(assemblyEntity(view.bench, wheel)->state.transform, shown);
    EXPECT_FALSE(view.bench.scene->lastSolvedTransforms());
    const Vec3d offset = view.bench.scene->dragAccumulatedOffset();
    view.release();
    // The wheel is stored where the drag's motion alone took it.
    const DOdi::EntryTransform stored = view.stored(1).transform;
    EXPECT_EQ(stored.position, (Vec3d{15, 0, 0} + offset));
    EXPECT_EQ(stored.rotation, (Vec4d{0, 0, 0, 1}));
}

TEST(AssemblyDrag, HighlightingTwoSetsInTurnLeavesTheSecondTinted) {
    DragView view(wheelAxle());
    const UUID axle = view.stored(0).id(), wheel = view.stored(1).id();
    view.bench.scene->highlightMateEntries({axle});
    EXPECT_EQ(assemblyEntity(view.bench, axle)->tintColor, VulkanDocumentScene::mateHighlightColor);
    view.bench.scene->highlightMateEntries({wheel, UUID::random()});
    EXPECT_FALSE(assemblyEntity(view.bench, axle)->tintColor);
    EXPECT_EQ(assemblyEntity(view.bench, wheel)->tintColor, VulkanDocumentScene::mateHighlightColor);
    EXPECT_EQ(view.bench.scene->mateHighlightedEntryIds().size(), 2U);
    view.bench.scene->clearMateHighlight();
    EXPECT_FALSE(assemblyEntity(view.bench, wheel)->tintColor);
    EXPECT_TRUE(view.bench.scene->mateHighlightedEntryIds().empty());
}

// ---- Pictures ----

TEST(AssemblyDragPicture, AfterTheDragTheWheelSitsOnTheAxle) {
    // The fitted camera shows the axle's top about (95, 120) and the wheel's top about (187, 120).
    const auto before = drawDocumentScene("assembly:wheel-axle-mated", "");
    const auto after = drawDocumentScene("assembly:wheel-axle-mated",
                                         "down 187 120; drag 10 0; drag 10 0; drag 10 0; drag 10 0; drag 10 0;"
                                         "drag 10 0; drag 10 0; drag 10 0; drag 10 0; drag 10 0; up 287 120");
    ASSERT_TRUE(before && after);
    EXPECT_TRUE(covered(*before, 187, 120));
    EXPECT_FALSE(covered(*before, 60, 120));
    // The wheel left its place and covers the axle's top, wider there as it is nearer the eye.
    EXPECT_FALSE(covered(*after, 187, 120));
    EXPECT_FALSE(covered(*after, 160, 120));
    for (const uint32_t x : {60U, 91U, 120U}) EXPECT_TRUE(covered(*after, x, 120)) << x;
    EXPECT_TRUE(covered(*after, 91, 90));
    EXPECT_TRUE(covered(*after, 91, 150));
}

}  // namespace
}  // namespace zintrel::test
