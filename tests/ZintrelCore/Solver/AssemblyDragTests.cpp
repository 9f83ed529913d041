// A drag of an assembly entry apart from any view: the wheel of the wheel-axle assembly dragged
// with no mate, with coaxial and coincident mates, with mates that forbid the motion and turned
// about the axle's axis, the fixed axle never moving; a drag inside a turned sub-assembly; solves
// that are not finite; the fixed entry and the free axis.
#include "ZintrelCore/Solver/AssemblyDrag.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ZintrelCore/Document/TestDocuments.hpp"

namespace zintrel::assemblydragtests {
namespace {

using DOdi::EntryTransform;
using DOdi::FaceSelector;
using DOdi::GeometricReference;

// The axle (radius 1, 20 high) at the origin and the wheel (radius 5, 3 high) at (15, 0, 0), with
// the references of their faces.
struct DraggedWheel {
    DOdi::Assembly assembly = std::get<DOdi::Assembly>(DOdi::wheelAxleAssemblyDocument().content);
    UUID axle = assembly.entries[0].id(), wheel = assembly.entries[1].id();
    GeometricReference axleFace(FaceSelector selector) const { return {axle, extrudeOf(0), selector}; }
    GeometricReference wheelFace(FaceSelector selector) const { return {wheel, extrudeOf(1), selector}; }
    DOdi::AssemblyMate coaxial() const {
        return mateOf(DOdi::MateKind::coaxial, axleFace(FaceSelector::extrudeSide(0)),
                      wheelFace(FaceSelector::extrudeSide(0)));
    }
    DOdi::AssemblyMate seated() const {
        return mateOf(DOdi::MateKind::coincident, axleFace(FaceSelector::extrudeTop()),
                      wheelFace(FaceSelector::extrudeBottom()));
    }
    DOdi::AssemblyMate wheelLocked() const {
        return mateOf(DOdi::MateKind::lock, wheelFace(FaceSelector::extrudeTop()), std::nullopt);
    }
    static DOdi::AssemblyMate mateOf(DOdi::MateKind kind, GeometricReference a,
                                     std::optional<GeometricReference> b) {
        return {UUID::random(), kind, std::move(a), std::move(b), std::nullopt, false};
    }

private:
    UUID extrudeOf(std::size_t index) const {
        return std::get<DOdi::InlinePart>(assembly.entries[index].kind).part.features[1].id();
    }
};

std::map<UUID, EntryTransform> placementsOf(const DOdi::Assembly& assembly) {
    std::map<UUID, EntryTransform> placements;
    for (const DOdi::AssemblyEntry& entry : assembly.entries) placements[entry.id()] = entry.transform;
    return placements;
}

void expectNearPosition(Vec3d actual, Vec3d expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(AssemblyDrag, TheWheelDraggedAsItsMatesAllow) {
    const DraggedWheel w;
    const Vec3d down{0, 0, -1}, up{0, 0, 1};
    const double sine = std::sin(0.1), cosine = std::cos(0.1);
    struct Case {
        const char* name;
        std::vector<DOdi::AssemblyMate> mates;
        Vec3d wheelAt;
        std::vector<AssemblyDrag::StepInput> steps;
        bool solves;           // the steps hand back solved placements
        Vec3d wheelShown;      // after the last step
        double stepTolerance;  // of the live solve's 20 iterations
        Vec3d wheelStored;     // at the release, solved with the solver's own settings to 1e-9
        Vec4d wheelRotation;
    };
    // clang-format off
    const std::vector<Case> cases{
        {"no mate: moved by the summed motion", {}, {15, 0, 0}, {{{1, 2, 0}}, {{3, 0, 0}}}, false,
         {19, 2, 0}, 0, {19, 2, 0}, {0, 0, 0, 1}},
        {"coaxial and coincident: onto the axle's top", {w.coaxial(), w.seated()}, {15, 0, 0},
         {{{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 3}}}, true, {0, 0, 20}, 1e-4, {0, 0, 20}, {0, 0, 0, 1}},
        {"coincident alone: free across the axle's top plane, held on it", {w.seated()}, {15, 0, 0},
         {{{2, 0, 5}}}, true, {17, 0, 20}, 1e-4, {17, 0, 20}, {0, 0, 0, 1}},
        {"a lock forbids the drag", {w.wheelLocked()}, {15, 0, 0}, {{{5, 0, 0}}, {{0, 5, 0}}}, true,
         {15, 0, 0}, 1e-4, {15, 0, 0}, {0, 0, 0, 1}},
        // The axis (+z) points at a viewer looking down and away from one looking up.
        {"coaxial: turned about the axle's axis, seen from above", {w.coaxial()}, {0, 0, 25},
         {{{}, 0.2, down}}, true, {0, 0, 25}, 1e-6, {0, 0, 25}, {0, 0, sine, cosine}},
        {"coaxial: turned about the axle's axis, seen from below", {w.coaxial()}, {0, 0, 25},
         {{{}, 0.2, up}}, true, {0, 0, 25}, 1e-6, {0, 0, 25}, {0, 0, -sine, cosine}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DOdi::Assembly assembly = w.assembly;
        assembly.entries[1].transform.position = c.wheelAt;
        assembly.mates = c.mates;
        int resolved = 0;
        AssemblyDrag drag(assembly, w.wheel, std::nullopt, placementsOf(assembly),
                          [&](DOdi::Assembly&) { ++resolved; });
        EXPECT_EQ(resolved, 1);  // the free axis is taken once
        std::optional<AssemblyDrag::Step> step;
        for (const AssemblyDrag::StepInput& input : c.steps) {
            step = drag.step(input);
            ASSERT_TRUE(step);
            // The axle, the entry the solve holds, never moves.
            if (c.solves) {
                EXPECT_EQ(step->solved.at(w.axle), EntryTransform::identity);
            }
            EXPECT_EQ(step->solved.empty(), !c.solves);
            EXPECT_EQ(step->unsolvedDragged.has_value(), !c.solves);
        }
        // Only the solves read linked parts.
        EXPECT_EQ(resolved, 1 + (c.solves ? static_cast<int>(c.steps.size()) : 0));
        const EntryTransform shown = c.solves ? step->solved.at(w.wheel) : *step->unsolvedDragged;
        expectNearPosition(shown.position, c.wheelShown, c.stepTolerance);
        EXPECT_EQ(drag.lastSolved().has_value(), c.solves);
        EXPECT_TRUE(drag.moved());
        const std::optional<DOdi::Assembly> released = drag.released(assembly);
        ASSERT_TRUE(released);
        EXPECT_EQ(released->entries[0].transform, EntryTransform::identity);
        expectNearPosition(released->entries[1].transform.position, c.wheelStored, 1e-9);
        const Vec4d rotation = released->entries[1].transform.rotation;
        EXPECT_NEAR(rotation.x, c.wheelRotation.x, 1e-6);
        EXPECT_NEAR(rotation.y, c.wheelRotation.y, 1e-6);
        EXPECT_NEAR(rotation.z, c.wheelRotation.z, 1e-6);
        EXPECT_NEAR(rotation.w, c.wheelRotation.w, 1e-6);
        EXPECT_EQ(released->mates, assembly.mates);
    }
}

TEST(AssemblyDrag, WithoutMotionOrTurnTheReleaseHasNothingToWrite) {
    const DraggedWheel w;
    AssemblyDrag drag(w.assembly, w.wheel, std::nullopt, placementsOf(w.assembly), {});
    EXPECT_FALSE(drag.moved());
    drag.countMotion({0, 1, 0});
    EXPECT_TRUE(drag.moved());
    EXPECT_EQ(drag.accumulatedOffset(), (Vec3d{0, 1, 0}));
    // A motion nobody was shown still counts at the release.
    EXPECT_EQ(drag.released(w.assembly)->entries[1].transform.position, (Vec3d{15, 1, 0}));
}

TEST(AssemblyDrag, StepsOfAnEntryTheAssemblyLacksShowNothingAndStillCount) {
    const DraggedWheel w;
    DOdi::Assembly withoutWheel = w.assembly;
    withoutWheel.entries.pop_back();
    for (const std::optional<DOdi::Assembly>& assembly :
         {std::optional<DOdi::Assembly>{}, std::optional{withoutWheel}}) {
        AssemblyDrag drag(assembly, w.wheel, std::nullopt, {}, {});
        EXPECT_FALSE(drag.step({{1, 0, 0}}));
        EXPECT_EQ(drag.accumulatedOffset(), (Vec3d{1, 0, 0}));
        EXPECT_FALSE(drag.released(withoutWheel));
    }
}

TEST(AssemblyDrag, AnEntryInsideATurnedSubAssemblyMovesInItsFrame) {
    // The wheel-axle, mated or not, as a sub-assembly turned a quarter about z and 30 along x.
    const DraggedWheel w;
    const double h = std::sqrt(0.5);
    const EntryTransform parent{{30, 0, 0}, {0, 0, h, h}};
    for (const bool mated : {false, true}) {
        SCOPED_TRACE(mated);
        DOdi::Assembly inner = w.assembly;
        if (mated) inner.mates = {w.coaxial(), w.seated()};
        DOdi::AssemblyEntry sub = DOdi::AssemblyEntry::inlineAssembly(inner);
        sub.transform = parent;
        const UUID subId = sub.id();
        std::vector<DOdi::AssemblyEntry> entries;
        entries.push_back(
            DOdi::AssemblyEntry::inlinePart(std::get<DOdi::InlinePart>(w.assembly.entries[0].kind).part));
        entries.push_back(std::move(sub));
        const DOdi::Assembly top("Top", std::move(entries), {}, {});
        const UUID key = w.wheel.xored(subId);
        int resolved = 0;
        AssemblyDrag drag(top, key, AssemblyDrag::InSubAssembly{1, parent, w.wheel}, placementsOf(top),
                          [&](DOdi::Assembly&) { ++resolved; });
        // The sub-assembly's own placements join those before the drag.
        EXPECT_TRUE(drag.preDragTransforms().contains(subId));
        EXPECT_EQ(drag.preDragTransforms().at(w.wheel), (EntryTransform{{15, 0, 0}, {0, 0, 0, 1}}));
        // World +x is the sub-assembly's -y.
        const std::optional<AssemblyDrag::Step> step = drag.step({{2, 0, 0}});
        ASSERT_TRUE(step);
        const std::optional<DOdi::Assembly> released = drag.released(top);
        ASSERT_TRUE(released);
        const DOdi::Assembly& inside = *released->entries[1].subAssembly();
        EXPECT_EQ(released->entries[1].transform, parent);
        EXPECT_EQ(inside.entries[0].transform, EntryTransform::identity);
        if (mated) {
            expectNearPosition(step->solved.at(w.wheel).position, {0, 0, 20}, 1e-4);
            expectNearPosition(inside.entries[1].transform.position, {0, 0, 20}, 1e-9);
        } else {
            EXPECT_TRUE(step->solved.empty());
            expectNearPosition(step->unsolvedDragged->position, {15, -2, 0}, 1e-12);
            expectNearPosition(inside.entries[1].transform.position, {15, -2, 0}, 1e-12);
        }
        EXPECT_EQ(resolved, 1);  // solves inside a sub-assembly read no links
    }
}

TEST(AssemblyDrag, SolvesThatAreNoNumbersAreDropped) {
    // An axle placed at infinity (a document damaged in memory): every solve that holds it fixed
    // hands its placement back.
    const DraggedWheel w;
    DOdi::Assembly assembly = w.assembly;
    assembly.entries[0].transform.position = {std::numeric_limits<double>::infinity(), 0, 0};
    assembly.mates = {w.coaxial(), w.seated()};
    AssemblyDrag drag(assembly, w.wheel, std::nullopt, placementsOf(assembly), {});
    EXPECT_FALSE(drag.step({{1, 0, 0}}));
    EXPECT_FALSE(drag.lastSolved());
    // The wheel is stored where the drag's motion alone took it.
    const std::optional<DOdi::Assembly> released = drag.released(assembly);
    ASSERT_TRUE(released);
    EXPECT_EQ(released->entries[1].transform, (EntryTransform{{16, 0, 0}, {0, 0, 0, 1}}));
}

TEST(AssemblyDrag, TheFixedEntryIsTheFirstLockSideThatIsNotDraggedElseTheFirstEntry) {
    const DraggedWheel w;
    DOdi::Assembly assembly = w.assembly;
    assembly.mates = {w.coaxial(), w.seated()};
    EXPECT_EQ(AssemblyDrag::fixedEntryOf(assembly, w.wheel), w.axle);
    EXPECT_EQ(AssemblyDrag::fixedEntryOf(assembly, w.axle), std::nullopt);
    // A lock whose A side is the dragged entry is passed over, whatever its B side names.
    assembly.mates.push_back(DraggedWheel::mateOf(DOdi::MateKind::lock,
                                                  w.wheelFace(FaceSelector::extrudeTop()),
                                                  w.axleFace(FaceSelector::extrudeTop())));
    EXPECT_EQ(AssemblyDrag::fixedEntryOf(assembly, w.wheel), w.axle);
    EXPECT_EQ(AssemblyDrag::fixedEntryOf(assembly, w.axle), w.wheel);
    EXPECT_EQ(AssemblyDrag::fixedEntryOf(DOdi::Assembly("Empty", {}, {}, {}), w.wheel), std::nullopt);
    // The free axis needs a coaxial mate on a cylinder.
    EXPECT_TRUE(AssemblyDrag::freeRotationAxisOf(w.wheel, assembly));
    EXPECT_FALSE(AssemblyDrag::freeRotationAxisOf(w.wheel, w.assembly));
}

}  // namespace
}  // namespace zintrel::assemblydragtests
