#include <gtest/gtest.h>

#include "SharedUIModel/UIModel/MateWizardState.hpp"
#include "Support/HubTestSupport.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel {
namespace {

using namespace hubtest;

using MateTest = HubFixture;

const UUID& extrudeOf(const DOdi::PartV1_0& part) { return part.features[1].id(); }

std::vector<std::string> addMateLines(const LogCapture& capture) {
    std::vector<std::string> lines;
    for (const std::string& line : capture.consoleLines())
        if (line.starts_with("[addMate]")) lines.push_back(line);
    return lines;
}

void expectPlacement(const DOdi::EntryTransform& transform, Vec3d position, Vec4d rotation, const std::string& what) {
    EXPECT_NEAR(transform.position.x, position.x, 1e-6) << what;
    EXPECT_NEAR(transform.position.y, position.y, 1e-6) << what;
    EXPECT_NEAR(transform.position.z, position.z, 1e-6) << what;
    EXPECT_NEAR(std::abs(transform.rotation.w), std::abs(rotation.w), 1e-6) << what;
    EXPECT_NEAR(std::abs(transform.rotation.x), std::abs(rotation.x), 1e-6) << what;
    EXPECT_NEAR(std::abs(transform.rotation.y), std::abs(rotation.y), 1e-6) << what;
    EXPECT_NEAR(std::abs(transform.rotation.z), std::abs(rotation.z), 1e-6) << what;
}

// The wheel-axle test assembly as the user meets it: mates made in the mate wizard, undone, flipped
// and removed; the wheel duplicated and its copies removed again.
TEST_F(MateTest, TheWheelGoesOntoTheAxleAndComesBack) {
    const DOdi::DocumentV1_0 document = DOdi::wheelAxleAssemblyDocument();
    const auto h = hub();
    const auto s = session(part("Placeholder"), document);
    h->documentSessions().setPrimarySession(s);
    h->setupScenes();
    const DOdi::Assembly& initial = std::get<DOdi::Assembly>(document.content);
    const DOdi::AssemblyEntry& axle = initial.entries[0];
    const DOdi::AssemblyEntry& wheel = initial.entries[1];
    const DOdi::PartV1_0& axlePart = std::get<DOdi::InlinePart>(axle.kind).part;
    const DOdi::PartV1_0& wheelPart = std::get<DOdi::InlinePart>(wheel.kind).part;
    const std::int64_t mateVersion = h->sceneSwitching().mateVersion();

    MateWizardState coaxial;
    coaxial.selectedKind = DOdi::MateKind::coaxial;
    coaxial.referenceA = DOdi::GeometricReference(axle.id(), extrudeOf(axlePart), DOdi::FaceSelector::extrudeSide(0));
    EXPECT_FALSE(coaxial.isValid());
    coaxial.referenceB = DOdi::GeometricReference(wheel.id(), extrudeOf(wheelPart), DOdi::FaceSelector::extrudeSide(0));
    ASSERT_TRUE(coaxial.isValid());
    MateWizardState coincident;
    coincident.referenceA = DOdi::GeometricReference(axle.id(), extrudeOf(axlePart), DOdi::FaceSelector::extrudeTop());
    coincident.referenceB = DOdi::GeometricReference(wheel.id(), extrudeOf(wheelPart), DOdi::FaceSelector::extrudeBottom());
    ASSERT_TRUE(coincident.isValid());
    const MateWizardState::PartResolver resolver = [&](const UUID& entryId) { return h->resolvePartForEntry(entryId); };
    EXPECT_EQ(MateWizardState::resolveDisplayName(*coaxial.referenceA, initial, resolver), "Axle \u2014 Cylinder 1 \u2014 Side 1");
    EXPECT_EQ(MateWizardState::resolveDisplayName(*coincident.referenceB, initial, resolver), "Wheel \u2014 Cylinder 2 \u2014 Bottom");

    LogCapture capture;
    h->assemblyEditing().addMate(*coaxial.buildMate(std::nullopt));
    EXPECT_EQ(h->undoCheckpoints().undoManager().undoStack().size(), 1u);
    h->assemblyEditing().addMate(*coincident.buildMate(std::nullopt));
    EXPECT_EQ(h->undoCheckpoints().undoManager().undoStack().size(), 2u);
    const std::vector<std::string> lines = addMateLines(capture);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[addMate] kind=coaxial refA.entry=" + axle.id().uuidString().substr(0, 8) +
                            " refB.entry=" + wheel.id().uuidString().substr(0, 8) + " commonPrefix=0");
    EXPECT_TRUE(lines[1].starts_with("[addMate] kind=coincident ")) << lines[1];
    EXPECT_EQ(h->sceneSwitching().mateVersion(), mateVersion + 2);
    const DOdi::Assembly& mated = assemblyOf(*s);
    EXPECT_EQ(mated.mates.size(), 2u);
    expectPlacement(mated.entries[0].transform, {0, 0, 0}, {0, 0, 0, 1}, "the axle stays");
    expectPlacement(mated.entries[1].transform, {0, 0, 20}, {0, 0, 0, 1}, "the wheel on the axle's top");
    EXPECT_TRUE(s->hasUnsavedChanges());

    h->undoCheckpoints().undo();
    h->undoCheckpoints().undo();
    expectPlacement(assemblyOf(*s).entries[1].transform, {15, 0, 0}, {0, 0, 0, 1}, "undone twice");
    EXPECT_TRUE(assemblyOf(*s).mates.empty());
    h->undoCheckpoints().redo();
    h->undoCheckpoints().redo();
    ASSERT_EQ(assemblyOf(*s).mates.size(), 2u);

    // Flipping twice restores the flag, each flip a step of its own; removing moves nothing.
    const UUID flipped = assemblyOf(*s).mates[1].id();
    h->assemblyEditing().flipMate(flipped);
    EXPECT_TRUE(assemblyOf(*s).mates[1].flipped);
    // Solved again: the wheel's bottom now faces the way the axle's top does, a half turn.
    EXPECT_LT(std::abs(assemblyOf(*s).entries[1].transform.rotation.w), 1e-6);
    EXPECT_NEAR(assemblyOf(*s).entries[1].transform.position.z, 20, 1e-6);
    h->assemblyEditing().flipMate(flipped);
    EXPECT_FALSE(assemblyOf(*s).mates[1].flipped);
    expectPlacement(assemblyOf(*s).entries[1].transform, {0, 0, 20}, {0, 0, 0, 1}, "flipped back");
    const std::vector<DOdi::AssemblyEntry> placed = assemblyOf(*s).entries;
    const std::size_t steps = h->undoCheckpoints().undoManager().undoStack().size();
    h->assemblyEditing().removeMate(flipped);
    EXPECT_EQ(assemblyOf(*s).mates.size(), 1u);
    EXPECT_EQ(assemblyOf(*s).entries, placed);
    EXPECT_EQ(h->undoCheckpoints().undoManager().undoStack().size(), steps + 1);
    EXPECT_EQ(h->sceneSwitching().mateVersion(),
              mateVersion + 5);  // two adds, two flips, one removal; undo and redo count none

    // Updating the remaining coaxial mate into a coincident one with an offset re-solves at once;
    // undo takes the change and its placements back in one step.
    DOdi::AssemblyMate offset = assemblyOf(*s).mates[0];
    offset.kind = DOdi::MateKind::coincident;
    offset.referenceA.faceSelector = DOdi::FaceSelector::extrudeTop();
    offset.referenceB->faceSelector = DOdi::FaceSelector::extrudeBottom();
    offset.value = 3.0;
    h->assemblyEditing().updateMate(offset);
    EXPECT_EQ(assemblyOf(*s).mates, std::vector<DOdi::AssemblyMate>{offset});
    // The offset is measured from the axle's top along its outward normal back to the wheel's
    // bottom: a positive offset sinks the wheel that far below the top.
    EXPECT_NEAR(assemblyOf(*s).entries[1].transform.position.z, 17, 1e-6);
    EXPECT_EQ(assemblyOf(*s).entries[0].transform, placed[0].transform);
    h->undoCheckpoints().undo();
    EXPECT_EQ(assemblyOf(*s).entries, placed);
    EXPECT_EQ(assemblyOf(*s).mates[0].kind, DOdi::MateKind::coaxial);
}

// Each mate is stored in the deepest inline assembly holding both of its parts, its paths
// shortened by what they share; every level is solved with its own fixed entry.
TEST_F(MateTest, MatesAreStoredAtTheLevelThatHoldsBothParts) {
    const auto reference = [](const DOdi::AssemblyEntry& entry, const DOdi::PartV1_0& part, DOdi::FaceSelector face,
                              std::vector<UUID> path = {}) {
        return DOdi::GeometricReference(entry.id(), extrudeOf(part), face, std::move(path));
    };
    const auto mate = [](DOdi::MateKind kind, DOdi::GeometricReference a, std::optional<DOdi::GeometricReference> b) {
        return DOdi::AssemblyMate(UUID::random(), kind, std::move(a), std::move(b), std::nullopt, false);
    };

    AssemblyWindow w = assemblyWindow();
    const SyntheticAssembly& t = w.tree;
    const UUID s = t.entryS.id();
    LogCapture capture;

    // Both in the root: stored there unchanged.
    const DOdi::AssemblyMate rootMate = mate(DOdi::MateKind::parallel, reference(t.entryP, t.p, DOdi::FaceSelector::extrudeTop()),
                                             reference(t.entryE, t.e, DOdi::FaceSelector::extrudeTop()));
    w.hub->assemblyEditing().addMate(rootMate);
    // One in the root, one in S: no shared path, stored in the root with both paths.
    const DOdi::AssemblyMate acrossMate = mate(DOdi::MateKind::parallel, reference(t.entryP, t.p, DOdi::FaceSelector::extrudeTop()),
                                               reference(t.entryQ, t.q, DOdi::FaceSelector::extrudeTop(), {s}));
    w.hub->assemblyEditing().addMate(acrossMate);
    // A lock of I inside S, then Q's top on I's bottom: both stored in S with empty paths, and S is
    // solved with I held, so Q moves.
    const DOdi::AssemblyMate lock = mate(DOdi::MateKind::lock, reference(t.entryI, t.x, DOdi::FaceSelector::extrudeTop(), {s}), std::nullopt);
    w.hub->assemblyEditing().addMate(lock);
    const DOdi::AssemblyMate inside = mate(DOdi::MateKind::coincident, reference(t.entryQ, t.q, DOdi::FaceSelector::extrudeTop(), {s}),
                                           reference(t.entryI, t.x, DOdi::FaceSelector::extrudeBottom(), {s}));
    w.hub->assemblyEditing().addMate(inside);

    const std::vector<std::string> lines = addMateLines(capture);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].ends_with(" commonPrefix=0")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" commonPrefix=0")) << lines[1];
    EXPECT_TRUE(lines[2].ends_with(" refB.entry=nil commonPrefix=1")) << lines[2];
    EXPECT_TRUE(lines[3].ends_with(" commonPrefix=1")) << lines[3];

    const DOdi::Assembly& root = assemblyOf(*w.primary);
    ASSERT_EQ(root.mates.size(), 2u);
    EXPECT_EQ(root.mates[0], rootMate);
    EXPECT_EQ(root.mates[1], acrossMate);
    const DOdi::Assembly& sub = *root.entries[1].subAssembly();
    ASSERT_EQ(sub.mates.size(), 2u);
    EXPECT_TRUE(sub.mates[0].referenceA.componentPath.empty());
    EXPECT_EQ(sub.mates[0].kind, DOdi::MateKind::lock);
    EXPECT_TRUE(sub.mates[1].referenceA.componentPath.empty());
    EXPECT_TRUE(sub.mates[1].referenceB->componentPath.empty());
    // I held at its place (0, 0, 7); Q's top (its z of 5) put on I's bottom.
    expectPlacement(sub.entries[1].transform, {0, 0, 7}, {0, 0, 0, 1}, "the locked instance");
    const auto worldZ = [](const DOdi::EntryTransform& placement, Vec3d point) {
        return placement.composed(DOdi::EntryTransform{point, {0, 0, 0, 1}}).position.z;
    };
    EXPECT_NEAR(worldZ(sub.entries[0].transform, {5, 5, 5}), 7, 1e-6);

    // Updating the mate inside S keeps it there, its references as given.
    DOdi::AssemblyMate updated = sub.mates[1];
    updated.value = 1.0;
    w.hub->assemblyEditing().updateMate(updated);
    EXPECT_EQ(assemblyOf(*w.primary).entries[1].subAssembly()->mates[1], updated);
    EXPECT_TRUE(assemblyOf(*w.primary).mates == root.mates);
}

// A mate to a linked part is solved through the part its session holds; the root's first entry
// stays put (there is no lock) and the linked entry moves, its file untouched.
TEST_F(MateTest, AMateToALinkedPartIsSolvedThroughItsSession) {
    AssemblyWindow w = assemblyWindow();
    const SyntheticAssembly& t = w.tree;
    const DOdi::PartV1_0 linkedPart = w.sessionE->part();
    w.hub->assemblyEditing().addMate(DOdi::AssemblyMate(
        UUID::random(), DOdi::MateKind::coincident,
        DOdi::GeometricReference(t.entryP.id(), extrudeOf(t.p), DOdi::FaceSelector::extrudeTop()),
        DOdi::GeometricReference(t.entryE.id(), extrudeOf(t.e), DOdi::FaceSelector::extrudeBottom()),
        std::nullopt, false));
    const DOdi::Assembly& root = assemblyOf(*w.primary);
    EXPECT_EQ(root.entries[0].transform, t.entryP.transform);
    // P's top lies at z 5: E's bottom is put there.
    EXPECT_NEAR(root.entries[2].transform.position.z, 5, 1e-6);
    EXPECT_EQ(root.entries[2].kind, t.entryE.kind);
    EXPECT_EQ(root.entries[1], t.entryS);  // S has no mates: nothing inside it moves
    EXPECT_EQ(w.sessionE->part(), linkedPart);
    EXPECT_FALSE(w.sessionE->hasUnsavedChanges());
}

// Both parts inside one linked sub-assembly: such a mate belongs to the linked file and would
// never resolve here. It is refused, the document untouched and no undo step taken.
TEST_F(MateTest, AMateInsideALinkedSubAssemblyIsRefused) {
    AssemblyWindow w = assemblyWindow();
    const SyntheticAssembly& t = w.tree;
    const DOdi::DocumentV1_0 before = *w.primary->document();
    const std::int64_t mateVersion = w.hub->sceneSwitching().mateVersion();
    LogCapture capture;
    const DOdi::GeometricReference r(t.entryR.id(), extrudeOf(t.r), DOdi::FaceSelector::extrudeTop(), {t.entryL.id()});
    w.hub->assemblyEditing().addMate(
        DOdi::AssemblyMate(UUID::random(), DOdi::MateKind::lock, r, std::nullopt, std::nullopt, false));
    // A path through an entry that is not there at all.
    const DOdi::GeometricReference lost(t.entryQ.id(), extrudeOf(t.q), DOdi::FaceSelector::extrudeTop(), {UUID::random()});
    w.hub->assemblyEditing().addMate(
        DOdi::AssemblyMate(UUID::random(), DOdi::MateKind::lock, lost, std::nullopt, std::nullopt, false));
    const std::vector<std::string> lines = addMateLines(capture);
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) EXPECT_TRUE(line.starts_with("[addMate] FAIL")) << line;
    EXPECT_EQ(*w.primary->document(), before);
    EXPECT_FALSE(w.hub->undoCheckpoints().undoManager().canUndo());
    EXPECT_FALSE(w.primary->hasUnsavedChanges());
    EXPECT_EQ(w.hub->sceneSwitching().mateVersion(), mateVersion);

    // Without an assembly: the line of the Part, nothing else.
    const auto empty = hub();
    LogCapture none;
    empty->assemblyEditing().addMate(
        DOdi::AssemblyMate(UUID::random(), DOdi::MateKind::lock, r, std::nullopt, std::nullopt, false));
    empty->assemblyEditing().flipMate(UUID::random());
    empty->assemblyEditing().removeMate(UUID::random());
    EXPECT_EQ(addMateLines(none), std::vector<std::string>{"[addMate] FAIL: currentAssembly is nil"});
    EXPECT_FALSE(empty->undoCheckpoints().undoManager().canUndo());
}

// A mate is an edit of the assembly: its undo step holds the whole document also while a linked
// part is being edited, so that undoing it takes the mate away.
TEST_F(MateTest, AMateAddedWhileALinkedPartIsSelectedIsUndoneWithTheDocument) {
    AssemblyWindow w = assemblyWindow();
    const SyntheticAssembly& t = w.tree;
    w.hub->documentSessions().setSelectedFeatureID(t.e.id());
    w.hub->assemblyEditing().addMate(DOdi::AssemblyMate(
        UUID::random(), DOdi::MateKind::parallel,
        DOdi::GeometricReference(t.entryP.id(), extrudeOf(t.p), DOdi::FaceSelector::extrudeTop()),
        DOdi::GeometricReference(t.entryE.id(), extrudeOf(t.e), DOdi::FaceSelector::extrudeTop()),
        std::nullopt, false));
    ASSERT_EQ(assemblyOf(*w.primary).mates.size(), 1u);
    EXPECT_EQ(w.hub->undoCheckpoints().undoManager().topUndoKind(),
              DocumentUndoManager::SnapshotKind::document);
    w.hub->undoCheckpoints().undo();
    EXPECT_TRUE(assemblyOf(*w.primary).mates.empty());
    // A mate id found nowhere still takes its step, as a flip does.
    w.hub->assemblyEditing().flipMate(UUID::random());
    EXPECT_TRUE(w.hub->undoCheckpoints().undoManager().canUndo());
}

}  // namespace
}  // namespace zintrel
