#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SharedUIModel/FileSessions/DocumentUndoManager.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"

namespace zintrel {
namespace {

using Kind = DocumentUndoManager::SnapshotKind;

DOdi::PartV1_0 part(const std::string& name) {
    return DOdi::PartV1_0(UUID::random(), name, {}, {}, DOdi::UnitSystem::mmgs, {});
}

DOdi::DocumentV1_0 document(const std::string& name) {
    return {DOdi::newDocumentMetadata(name, Date(1000)), part(name)};
}

// The names of a stack's parts and documents, bottom first; a linked part as "id:name".
std::vector<std::string> names(const std::vector<DocumentUndoManager::Snapshot>& stack) {
    std::vector<std::string> result;
    for (const auto& snapshot : stack) {
        if (const auto* p = std::get_if<DocumentUndoManager::PartSnapshot>(&snapshot)) result.push_back(p->part->name());
        if (const auto* d = std::get_if<DocumentUndoManager::DocumentSnapshot>(&snapshot))
            result.push_back("doc " + d->document->metadata.name);
        if (const auto* l = std::get_if<DocumentUndoManager::LinkedPartSnapshot>(&snapshot))
            result.push_back(l->partId.uuidString().substr(0, 4) + ":" + l->part->name());
    }
    return result;
}

TEST(DocumentUndoManager, UndoAndRedoExchangeTheCurrentValueWithTheTopSnapshot) {
    DocumentUndoManager manager;
    EXPECT_EQ(manager.undo(part("C")), std::nullopt);
    EXPECT_EQ(manager.redoDocument(document("C")), std::nullopt);
    EXPECT_FALSE(manager.canUndo());
    EXPECT_FALSE(manager.canRedo());
    EXPECT_TRUE(manager.undoStack().empty() && manager.redoStack().empty()) << "nothing to take, nothing filed";

    manager.pushCheckpoint(part("A"));
    manager.pushCheckpoint(part("B"));
    const auto undone = manager.undo(part("C"));
    ASSERT_TRUE(undone);
    EXPECT_EQ(undone->name, "B");
    EXPECT_EQ(names(manager.undoStack()), std::vector<std::string>{"A"});
    EXPECT_EQ(names(manager.redoStack()), std::vector<std::string>{"C"});
    const auto redone = manager.redo(*undone);
    ASSERT_TRUE(redone);
    EXPECT_EQ(redone->name, "C");
    EXPECT_EQ(names(manager.undoStack()), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(manager.redoStack().empty());

    // Any push after an undo forgets the redo states.
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        switch (*manager.topUndoKind()) {
            case Kind::part: ASSERT_TRUE(manager.undo(part("now"))); break;
            case Kind::document: ASSERT_TRUE(manager.undoDocument(document("now"))); break;
            case Kind::linkedPart: ASSERT_TRUE(manager.undoLinkedPart(UUID::random(), part("now"))); break;
        }
        ASSERT_TRUE(manager.canRedo());
        if (kind == 0) manager.pushCheckpoint(part("P"));
        if (kind == 1) manager.pushDocumentCheckpoint(document("D"));
        if (kind == 2) manager.pushLinkedPartCheckpoint(UUID::random(), part("L"));
        EXPECT_FALSE(manager.canRedo());
    }
    manager.clear();
    EXPECT_FALSE(manager.canUndo());
}

TEST(DocumentUndoManager, KindsAndLinkedPartIdsOfTheTops) {
    DocumentUndoManager manager;
    const UUID wheel = *UUID::fromString("11111111-0000-4000-8000-000000000000");
    const UUID axle = *UUID::fromString("22222222-0000-4000-8000-000000000000");
    EXPECT_EQ(manager.topUndoKind(), std::nullopt);
    EXPECT_EQ(manager.topUndoLinkedPartId(), std::nullopt);

    manager.pushLinkedPartCheckpoint(wheel, part("wheel v1"));
    EXPECT_EQ(manager.topUndoKind(), Kind::linkedPart);
    EXPECT_EQ(manager.topUndoLinkedPartId(), wheel);
    manager.pushDocumentCheckpoint(document("assembly"));
    manager.pushCheckpoint(part("inline"));
    EXPECT_EQ(manager.topUndoKind(), Kind::part);
    EXPECT_EQ(manager.topUndoLinkedPartId(), std::nullopt) << "a linked part deeper down does not count";

    // A variant of the wrong kind takes nothing and files nothing.
    EXPECT_EQ(manager.undoDocument(document("now")), std::nullopt);
    EXPECT_EQ(manager.undoLinkedPart(axle, part("now")), std::nullopt);
    EXPECT_EQ(manager.undoStack().size(), 3u);
    EXPECT_TRUE(manager.redoStack().empty());

    ASSERT_TRUE(manager.undo(part("inline now")));
    const auto assembly = manager.undoDocument(document("assembly now"));
    ASSERT_TRUE(assembly);
    EXPECT_EQ(assembly->metadata.name, "assembly");
    EXPECT_EQ(manager.topRedoKind(), Kind::document);

    // The stored id comes back; the redo snapshot carries the caller's.
    const auto linked = manager.undoLinkedPart(axle, part("axle now"));
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->first, wheel);
    EXPECT_EQ(linked->second.name, "wheel v1");
    EXPECT_EQ(manager.topRedoKind(), Kind::linkedPart);
    EXPECT_EQ(manager.topRedoLinkedPartId(), axle);
    EXPECT_EQ(names(manager.redoStack()), (std::vector<std::string>{"inline now", "doc assembly now", "2222:axle now"}));

    const auto back = manager.redoLinkedPart(wheel, part("wheel again"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->first, axle);
    EXPECT_EQ(manager.topUndoLinkedPartId(), wheel);
}

TEST(DocumentUndoManager, KeepsAThousandSnapshotsAndCopiesAsAValue) {
    DocumentUndoManager manager;
    for (int i = 0; i < 1000; ++i) manager.pushCheckpoint(part(std::to_string(i)));
    EXPECT_EQ(manager.undoStack().size(), 1000u);
    DocumentUndoManager copy = manager;
    ASSERT_TRUE(copy.undo(part("now")));
    EXPECT_EQ(manager.undoStack().size(), 1000u);
    EXPECT_EQ(copy.undoStack().size(), 999u);
    EXPECT_EQ(std::get<DocumentUndoManager::PartSnapshot>(manager.undoStack().front()).part->name(), "0");
    EXPECT_EQ(manager.undo(part("now"))->name, "999") << "the copy's undo left the original alone";
}

// Checkpoints of an unchanged part share one stored value; one whose cached mesh was replaced
// (equal as a part, not identical) gets its own, so undo brings back the geometry it had.
TEST(DocumentUndoManager, IdenticalCheckpointsShareStorageAndNewGeometryDoesNot) {
    using PartSnapshot = DocumentUndoManager::PartSnapshot;
    DOdi::PartV1_0 meshed = part("meshed");
    meshed.cache.cachedMesh = std::make_shared<Mesh>();
    DocumentUndoManager manager;
    manager.pushCheckpoint(meshed);
    manager.pushCheckpoint(meshed);
    const auto& stack = manager.undoStack();
    EXPECT_EQ(std::get<PartSnapshot>(stack[0]).part, std::get<PartSnapshot>(stack[1]).part);

    DOdi::PartV1_0 remeshed = meshed;
    remeshed.cache.cachedMesh = std::make_shared<Mesh>();
    ASSERT_EQ(remeshed, meshed);
    manager.pushCheckpoint(remeshed);
    EXPECT_NE(std::get<PartSnapshot>(stack[2]).part, std::get<PartSnapshot>(stack[1]).part);
    EXPECT_EQ(manager.undo(part("now"))->cache.cachedMesh, remeshed.cache.cachedMesh);
    const auto first = manager.undo(part("now"));
    EXPECT_EQ(first->cache.cachedMesh, meshed.cache.cachedMesh);
}

// The history is bounded: the newest thousand steps stay, and cached geometry only in the few
// snapshots nearest the top of each stack, so a long session of edits of a part whose mesh is made
// anew after each one does not keep every mesh. Undo and redo still bring back every part exactly,
// its geometry where it was kept.
TEST(DocumentUndoManager, KeepsTheNewestThousandStepsAndGeometryOnlyNearTheTop) {
    constexpr std::size_t kept = DocumentUndoManager::maximumUndoSteps;
    constexpr std::size_t withGeometry = DocumentUndoManager::stepsKeepingGeometry;
    DocumentUndoManager manager;
    std::vector<DOdi::PartV1_0> pushed;
    for (std::size_t i = 0; i < kept + 5; ++i) {
        DOdi::PartV1_0 step = part(std::to_string(i));
        step.cache.cachedMesh = std::make_shared<Mesh>();
        step.cache.featureHash = Bytes(std::vector<std::uint8_t>(8, static_cast<std::uint8_t>(i)));
        manager.pushCheckpoint(step);
        pushed.push_back(std::move(step));
    }
    ASSERT_EQ(manager.undoStack().size(), kept);
    EXPECT_EQ(names(manager.undoStack()).front(), "5") << "the oldest went first";

    // Each undo gives the part pushed at that step; deeper than the top few, without its geometry.
    DOdi::PartV1_0 current = part("now");
    for (std::size_t depth = 0; depth < 20; ++depth) {
        const DOdi::PartV1_0& expected = pushed[pushed.size() - 1 - depth];
        std::optional<DOdi::PartV1_0> back = manager.undo(current);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, depth < withGeometry ? expected : [&] {
            DOdi::PartV1_0 bare = expected;
            bare.cache.featureHash.reset();
            return bare;
        }()) << depth;
        EXPECT_EQ(back->cache.cachedMesh, depth < withGeometry ? expected.cache.cachedMesh : nullptr) << depth;
        current = std::move(*back);
    }
    // Redo walks back up: the values come back in order.
    for (std::size_t depth = 20; depth-- > 1;) {
        std::optional<DOdi::PartV1_0> forward = manager.redo(current);
        ASSERT_TRUE(forward);
        EXPECT_EQ(forward->name, pushed[pushed.size() - depth].name) << depth;
        current = std::move(*forward);
    }
}

// A long run of edits, each changing one feature of a part of fifty, comes back exactly by undo,
// and exactly again by redo.
TEST(DocumentUndoManager, EditsOfSingleFeaturesComeBackExactlyByUndoAndRedo) {
    DOdi::PartV1_0 start = DOdi::testBooleanSceneDocument();
    const DOdi::Sketch base = *start.features.front().sketch();
    start.features.clear();
    for (int i = 0; i < 50; ++i) {
        start.features.emplace_back(DOdi::Sketch(UUID::random(), "Sketch " + std::to_string(i), base.plane, base.segments(),
                                                 base.constraints(), base.constructionSegmentIndices(), base.referenceGeometry));
    }
    std::vector<DOdi::PartV1_0> states{start};
    DocumentUndoManager manager;
    for (int step = 0; step < 120; ++step) {
        manager.pushCheckpoint(states.back());
        DOdi::PartV1_0 next = states.back();
        next.features[static_cast<std::size_t>(step * 7) % next.features.size()].setName("Edit " + std::to_string(step));
        states.push_back(std::move(next));
    }
    DOdi::PartV1_0 current = states.back();
    for (std::size_t i = states.size() - 1; i-- > 0;) {
        current = *manager.undo(std::move(current));
        ASSERT_EQ(current, states[i]) << i;
    }
    for (std::size_t i = 1; i < states.size(); ++i) {
        current = *manager.redo(std::move(current));
        ASSERT_EQ(current, states[i]) << i;
    }
}

}  // namespace
}  // namespace zintrel
