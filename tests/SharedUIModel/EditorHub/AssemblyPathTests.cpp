#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "Support/HubTestSupport.hpp"
#include "Support/ValueFollower.hpp"

namespace zintrel {
namespace {

using namespace hubtest;

using AssemblyPathTest = HubFixture;

DOdi::EntryTransform turned(Vec3d position, double degreesAboutZ) {
    const double half = degreesAboutZ * Angle::pi / 360;
    return DOdi::EntryTransform{position, {0, 0, std::sin(half), std::cos(half)}};
}

Vec3d applied(const DOdi::EntryTransform& t, Vec3d p) {
    // Rotation by the unit quaternion about z, then the translation: what a placement does to a point.
    const double angle = 2 * std::atan2(t.rotation.z, t.rotation.w);
    return {std::cos(angle) * p.x - std::sin(angle) * p.y + t.position.x,
            std::sin(angle) * p.x + std::cos(angle) * p.y + t.position.y, p.z + t.position.z};
}

TEST_F(AssemblyPathTest, TheDocumentContextSaysWhatTheEditorShows) {
    {
        const auto h = hub();
        const DOdi::PartV1_0 body = part("Body");
        h->documentSessions().setPrimarySession(partSession(body));
        EXPECT_EQ(h->documentSessions().documentContext(), DocumentContext::part({}));
        h->documentSessions().setSelectedFeatureID(firstFeature(body));
        EXPECT_EQ(h->documentSessions().documentContext(), DocumentContext::sketch({}));
        EXPECT_TRUE(h->documentSessions().selectedPartPath().empty());
        EXPECT_TRUE(h->allAssemblyPartsWithTransforms().empty());
        EXPECT_TRUE(h->assemblyComponentPathMap().empty());
    }
    const AssemblyWindow w = assemblyWindow();
    const SyntheticAssembly& t = w.tree;
    const struct {
        std::optional<UUID> selected;
        DocumentContext context;
    } cases[] = {
        {std::nullopt, DocumentContext::assembly()},
        {UUID::random(), DocumentContext::assembly()},
        {t.p.features[1].id(), DocumentContext::part({0})},
        {firstFeature(t.q), DocumentContext::sketch({1, 0})},
        {t.entryS.id(), DocumentContext::assembly()},  // a sub-assembly carries no part
        {t.m.id(), DocumentContext::assembly()},       // a linked part without its session
        {t.e.id(), DocumentContext::part({2})},
    };
    for (const auto& c : cases) {
        w.hub->documentSessions().setSelectedFeatureID(c.selected);
        EXPECT_EQ(w.hub->documentSessions().documentContext(), c.context) << c.context.description();
    }
}

// Every occurrence once, in tree order, with its derived id, component path and world placement
// composed by hand.
TEST_F(AssemblyPathTest, CollectionsFlattenTheTreeWithDerivedIdsAndWorldPlacements) {
    const AssemblyWindow w = assemblyWindow();
    const SyntheticAssembly& t = w.tree;
    const UUID s = t.entryS.id();
    const UUID l = t.entryL.id();
    const struct {
        std::string name;
        UUID id;
        std::vector<UUID> componentPath;
        UUID leaf;
        Vec3d position;
    } expected[] = {
        {"P", t.entryP.id(), {}, t.entryP.id(), {1, 0, 0}},
        {"Q", t.entryQ.id().xored(s), {s}, t.entryQ.id(), {10, 5, 0}},
        {"X", t.entryI.id().xored(s), {s}, t.entryI.id(), {10, 0, 7}},
        {"E", t.entryE.id(), {}, t.entryE.id(), {0, 20, 0}},
        {"R", t.entryR.id().xored(l), {l}, t.entryR.id(), {30, 0, 3}},
    };
    const auto withTransforms = w.hub->allAssemblyPartsWithTransforms();
    const auto withIds = w.hub->allAssemblyPartsWithIds();
    const auto parts = w.hub->allAssemblyParts();
    const auto paths = w.hub->assemblyComponentPathMap();
    ASSERT_EQ(withTransforms.size(), std::size(expected));
    ASSERT_EQ(withIds.size(), std::size(expected));
    ASSERT_EQ(parts.size(), std::size(expected));
    EXPECT_EQ(paths.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = expected[i];
        EXPECT_EQ(withTransforms[i].part.name, e.name);
        EXPECT_EQ(withTransforms[i].id, e.id) << e.name;
        EXPECT_EQ(withTransforms[i].transform.position, e.position) << e.name;
        EXPECT_EQ(withIds[i].id, e.id);
        EXPECT_EQ(withIds[i].part, withTransforms[i].part);
        EXPECT_EQ(parts[i], withTransforms[i].part);
        ASSERT_TRUE(paths.contains(e.id)) << e.name;
        EXPECT_EQ(paths.at(e.id).componentPath, e.componentPath) << e.name;
        EXPECT_EQ(paths.at(e.id).leafEntryId, e.leaf) << e.name;
    }

    // Rotated placements compose parent first: a point of Q lands where the two turns put it.
    SyntheticAssembly rotated;
    std::get<DOdi::InlineAssembly>(rotated.root.entries[1].kind).assembly->entries[0].transform = turned({0, 5, 0}, 90);
    rotated.root.entries[1].transform = turned({10, 0, 0}, 30);
    const auto h = hub();
    h->documentSessions().setPrimarySession(assemblySession(rotated.root));
    const auto records = Access::collectPartsWithIds(*h, rotated.root, DOdi::EntryTransform::identity, {});
    ASSERT_EQ(records.size(), 3u);  // no linked sessions: E and R are skipped
    const Vec3d point{1, 2, 3};
    const Vec3d byHand = applied(rotated.root.entries[1].transform, applied(turned({0, 5, 0}, 90), point));
    const DOdi::EntryTransform& world = records[1].transform;
    const Vec3d collected = applied(world, point);
    EXPECT_NEAR(collected.x, byHand.x, 1e-12);
    EXPECT_NEAR(collected.y, byHand.y, 1e-12);
    EXPECT_NEAR(collected.z, byHand.z, 1e-12);

    // Under a parent transform and ancestors, ids and paths continue from them.
    const UUID outer = UUID::random();
    const auto nested = Access::collectPartsWithIds(*h, rotated.root, turned({0, 0, 100}, 0), {outer});
    EXPECT_EQ(nested[0].id, rotated.entryP.id().xored(outer));
    EXPECT_EQ(nested[1].componentPath, (std::vector<UUID>{outer, rotated.entryS.id()}));
    EXPECT_EQ(nested[0].transform.position, (Vec3d{1, 0, 100}));
}

TEST_F(AssemblyPathTest, ASharedPartInstancedTwiceGivesTwoOccurrences) {
    const DOdi::PartV1_0 wheel = part("Wheel");
    const DOdi::AssemblyEntry left = placed(DOdi::AssemblyEntry::partInstance(wheel.id()), {-5, 0, 0});
    const DOdi::AssemblyEntry right = placed(DOdi::AssemblyEntry::partInstance(wheel.id(), "Right"), {5, 0, 0});
    const auto h = hub();
    h->documentSessions().setPrimarySession(
        assemblySession(DOdi::Assembly("Axle", {left, right}, {{wheel.id(), wheel}}, {})));
    const auto records = h->allAssemblyPartsWithTransforms();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].part, wheel);
    EXPECT_EQ(records[1].part, wheel);
    EXPECT_EQ(records[0].id, left.id());
    EXPECT_EQ(records[1].id, right.id());
    EXPECT_EQ(records[0].transform, left.transform);
    EXPECT_EQ(records[1].transform, right.transform);
    const auto paths = h->assemblyComponentPathMap();
    EXPECT_TRUE(paths.at(right.id()).componentPath.empty());
    EXPECT_EQ(paths.at(right.id()).leafEntryId, right.id());

    // A feature of the instance is found by its own id and by its id xored with the entry's; a write
    // changes the shared part, so the other instance shows it too.
    h->documentSessions().setSelectedFeatureID(firstFeature(wheel).xored(right.id()));
    EXPECT_EQ(h->documentSessions().selectedPartPath(), (PartPath{1}));
    h->documentSessions().setSelectedFeatureID(firstFeature(wheel));
    EXPECT_EQ(h->documentSessions().selectedPartPath(), (PartPath{0}));
    h->documentSessions().modifyCurrentPart([](DOdi::PartV1_0& p) { p.name = "Rim"; });
    const auto after = h->allAssemblyParts();
    EXPECT_EQ(after[0].name, "Rim");
    EXPECT_EQ(after[1].name, "Rim");
}

TEST_F(AssemblyPathTest, PathsReadAndWriteThroughNestedAssemblies) {
    // Two inline sub-assemblies deep.
    const DOdi::PartV1_0 deep = part("Deep");
    const DOdi::AssemblyEntry deepEntry = placed(DOdi::AssemblyEntry::inlinePart(deep), {0, 0, 1});
    const DOdi::AssemblyEntry inner = placed(DOdi::AssemblyEntry::inlineAssembly(DOdi::Assembly("Inner", {deepEntry}, {}, {})), {0, 2, 0});
    const DOdi::AssemblyEntry outer = placed(
        DOdi::AssemblyEntry::inlineAssembly(DOdi::Assembly("Outer", {DOdi::AssemblyEntry::inlinePart(part("Side")), inner}, {}, {})),
        {3, 0, 0});
    const DOdi::Assembly root("Root", {DOdi::AssemblyEntry::inlinePart(part("Top")), outer}, {}, {});
    const auto h = hub();
    const auto primary = assemblySession(root);
    h->documentSessions().setPrimarySession(primary);
    h->documentSessions().setSelectedFeatureID(deep.features[1].id());
    EXPECT_EQ(h->documentSessions().selectedPartPath(), (PartPath{1, 1, 0}));
    EXPECT_EQ(Access::resolvePartRecursive(*h, root, {1, 1, 0}), deep);
    EXPECT_EQ(Access::resolvePartRecursive(*h, root, {1, 1}), std::nullopt);  // ends at a sub-assembly

    h->documentSessions().modifyCurrentPart([](DOdi::PartV1_0& p) { p.name = "Deeper"; });
    const DOdi::Assembly& stored = assemblyIn(*primary);
    const DOdi::AssemblyEntry& storedOuter = stored.entries[1];
    const DOdi::AssemblyEntry& storedInner = std::get<DOdi::InlineAssembly>(storedOuter.kind).assembly->entries[1];
    const DOdi::AssemblyEntry& storedDeep = std::get<DOdi::InlineAssembly>(storedInner.kind).assembly->entries[0];
    EXPECT_EQ(std::get<DOdi::InlinePart>(storedDeep.kind).part.name, "Deeper");
    EXPECT_EQ(storedOuter.transform, outer.transform);
    EXPECT_EQ(storedInner.transform, inner.transform);
    EXPECT_EQ(storedDeep.id(), deepEntry.id());
    EXPECT_EQ(storedDeep.transform, deepEntry.transform);

    // Paths that end at a sub-assembly or go on past a part write nothing.
    DOdi::Assembly copy = stored;
    EXPECT_FALSE(Access::updatePartAtPath(*h, {1, 1}, copy, deep));
    EXPECT_FALSE(Access::updatePartAtPath(*h, {0, 0}, copy, deep));
    EXPECT_FALSE(Access::updatePartAtPath(*h, {}, copy, deep));
    EXPECT_EQ(copy, stored);
}

TEST_F(AssemblyPathTest, ALinkedPartWithoutItsSessionIsFoundOnlyByItsPartId) {
    AssemblyWindow w = assemblyWindow();
    const SyntheticAssembly& t = w.tree;
    w.hub->documentSessions().setSelectedFeatureID(firstFeature(t.m));
    EXPECT_TRUE(w.hub->documentSessions().selectedPartPath().empty());
    w.hub->documentSessions().setSelectedFeatureID(t.m.id());
    EXPECT_EQ(w.hub->documentSessions().selectedPartPath(), (PartPath{4}));
    EXPECT_EQ(w.hub->currentPart(), std::nullopt);

    // A path that goes on past a linked part still reads that part, but writes nothing along it.
    EXPECT_EQ(Access::resolvePartRecursive(*w.hub, t.root, {2, 7}), t.e);
    DOdi::Assembly copy = t.root;
    EXPECT_FALSE(Access::updatePartAtPath(*w.hub, {2, 7}, copy, t.p));
    EXPECT_EQ(w.sessionE->part(), t.e);
    EXPECT_FALSE(w.sessionE->hasUnsavedChanges());
}

// The path of the selection is found again only after something it was found from changed; each
// such change is followed, also by a view tracking the current part while the path is reused.
TEST_F(AssemblyPathTest, TheSelectedPathFollowsEveryChangeItDependsOn) {
    AssemblyWindow w = assemblyWindow();
    const SyntheticAssembly& t = w.tree;
    const UUID feature = firstFeature(t.e);
    w.hub->documentSessions().setSelectedFeatureID(feature);
    EXPECT_EQ(w.hub->documentSessions().selectedPartPath(), (PartPath{2}));
    NotificationCounter view([&] { w.hub->currentPart(); });  // reads the reused path

    // An earlier entry gains the feature (the document replaced from outside, as an undo does).
    DOdi::Assembly changed = t.root;
    std::get<DOdi::InlinePart>(changed.entries[0].kind).part.features.push_back(t.e.features[0]);
    w.primary->setDocument(DOdi::DocumentV1_0{DOdi::newDocumentMetadata("Root"), changed});
    EXPECT_EQ(view.count(), 1);
    EXPECT_EQ(w.hub->documentSessions().selectedPartPath(), (PartPath{0}));

    // A write at the path that drops the feature: the search goes on to E again.
    w.hub->documentSessions().modifyCurrentPart([&](DOdi::PartV1_0& p) { p.features.pop_back(); });
    EXPECT_EQ(view.count(), 2);
    EXPECT_EQ(w.hub->documentSessions().selectedPartPath(), (PartPath{2}));
    // A write that keeps it keeps the path.
    w.hub->documentSessions().modifyCurrentPart([&](DOdi::PartV1_0& p) { p.name = "E renamed"; });
    EXPECT_EQ(w.hub->documentSessions().selectedPartPath(), (PartPath{2}));

    // The linked part loses it; the linked sessions change.
    w.sessionE->modifyPart([](DOdi::PartV1_0& p) { p.features.erase(p.features.begin()); });
    EXPECT_TRUE(w.hub->documentSessions().selectedPartPath().empty());
    w.hub->documentSessions().setSelectedFeatureID(t.e.id());
    EXPECT_EQ(w.hub->documentSessions().selectedPartPath(), (PartPath{2}));
    w.hub->documentSessions().setSelectedFeatureID(firstFeature(t.r).xored(t.entryL.id()));
    EXPECT_EQ(w.hub->documentSessions().selectedPartPath(), (PartPath{3, 0}));
    w.hub->documentSessions().modifyLinkedSessions(
        [&](LinkedSessions& sessions) { sessions.erase(t.linkedAssemblyKey); });
    EXPECT_TRUE(w.hub->documentSessions().selectedPartPath().empty());
    EXPECT_GE(view.count(), 5);

    // Changes made while the hub writes the selected part are followed too: here a follower of the
    // session's writes moves the selection while the write runs, after reading the path itself.
    AssemblyWindow v = assemblyWindow();
    v.hub->documentSessions().setSelectedFeatureID(firstFeature(v.tree.p));
    EXPECT_EQ(v.hub->documentSessions().selectedPartPath(), (PartPath{0}));
    std::vector<PartPath> seen;
    const test::ValueFollower<std::uint64_t> written(
        [&v] { return v.primary->contentVersion(); },
        [&](const std::uint64_t&) {
            seen.push_back(v.hub->documentSessions().selectedPartPath());
            v.hub->documentSessions().setSelectedFeatureID(firstFeature(v.tree.q));
        });
    v.hub->documentSessions().modifyCurrentPart([](DOdi::PartV1_0& p) { p.name = "P renamed"; });
    EXPECT_EQ(seen, std::vector<PartPath>{PartPath{0}});
    EXPECT_EQ(v.hub->documentSessions().selectedPartPath(), (PartPath{1, 0}));

    // A write through one instance of a shared part can make an earlier instance match first.
    const DOdi::PartV1_0 wheel = part("Wheel");
    const DOdi::AssemblyEntry left = DOdi::AssemblyEntry::partInstance(wheel.id());
    const DOdi::AssemblyEntry right = DOdi::AssemblyEntry::partInstance(wheel.id());
    const auto h = hub();
    h->documentSessions().setPrimarySession(
        assemblySession(DOdi::Assembly("Axle", {left, right}, {{wheel.id(), wheel}}, {})));
    h->documentSessions().setSelectedFeatureID(firstFeature(wheel).xored(right.id()));
    EXPECT_EQ(h->documentSessions().selectedPartPath(), (PartPath{1}));
    // The new feature's id, xored with the left instance's id, is what is selected.
    h->documentSessions().modifyCurrentPart([&](DOdi::PartV1_0& p) {
        p.features.push_back(square("Added", firstFeature(wheel).xored(right.id()).xored(left.id())));
    });
    EXPECT_EQ(h->documentSessions().selectedPartPath(), (PartPath{0}));
}

// Bad trees: repeated entry ids, instances without their shared part, paths past the entries and
// linked sessions without a document are skipped or find nothing; the first match wins the
// search, the last occurrence the path map.
TEST_F(AssemblyPathTest, DamagedTreesAreSkippedWithoutHarm) {
    const DOdi::PartV1_0 a = part("A");
    const DOdi::PartV1_0 b = part("B");
    const UUID repeated = UUID::random();
    const DOdi::AssemblyEntry first(repeated, DOdi::InlinePart{a}, DOdi::EntryTransform::identity);
    const DOdi::AssemblyEntry second(repeated, DOdi::InlinePart{b}, placed(first, {1, 1, 1}).transform);
    const DOdi::AssemblyEntry orphan = DOdi::AssemblyEntry::partInstance(UUID::random());
    const UUID emptyKey = UUID::random();
    const DOdi::AssemblyEntry documentless = DOdi::AssemblyEntry::externalAssembly({"x.zassembly", emptyKey, std::nullopt});
    const DOdi::Assembly root("Damaged", {first, second, orphan, documentless}, {}, {});
    const auto h = hub();
    h->documentSessions().setLinkedSessions({{emptyKey, session(part("No Document"))}});
    h->documentSessions().setPrimarySession(assemblySession(root));

    const auto records = h->allAssemblyPartsWithTransforms();
    ASSERT_EQ(records.size(), 2u);
    const auto paths = h->assemblyComponentPathMap();
    ASSERT_EQ(paths.size(), 1u);
    h->documentSessions().setSelectedFeatureID(repeated);
    EXPECT_EQ(h->documentSessions().selectedPartPath(), (PartPath{0}));
    EXPECT_EQ(h->currentPart(), a);
    h->documentSessions().setSelectedFeatureID(orphan.id());
    EXPECT_EQ(h->documentSessions().selectedPartPath(), (PartPath{2}));
    EXPECT_EQ(h->currentPart(), std::nullopt);
    for (const PartPath& path : {PartPath{9}, PartPath{3, 0}, PartPath{0, 0, 0}}) {
        EXPECT_EQ(Access::resolvePartRecursive(*h, root, path), std::nullopt);
        EXPECT_EQ(h->assemblyVisibilityScope(path), AssemblyVisibilityScope::all());
    }
    // A write to the instance stores the part it reads from: the instance shows it from then on.
    EXPECT_TRUE(h->documentSessions().setCurrentPart(a));
    EXPECT_EQ(h->currentPart(), a);
}

// A file linked into itself, and two files linking each other: every walk ends, each linked
// assembly is entered once on a way down, and a chain of distinct links stops at 32.
TEST_F(AssemblyPathTest, LinkedCyclesEndEveryWalk) {
    const UUID selfKey = UUID::random();
    const DOdi::PartV1_0 inside = part("Inside");
    const DOdi::AssemblyEntry selfLink = DOdi::AssemblyEntry::externalAssembly({"self.zassembly", selfKey, std::nullopt});
    const DOdi::Assembly self("Self", {DOdi::AssemblyEntry::inlinePart(inside), selfLink}, {}, {});
    {
        const auto h = hub();
        h->documentSessions().setLinkedSessions({{selfKey, assemblySession(self)}});
        h->documentSessions().setPrimarySession(assemblySession(self));
        // The root, then the file once more below it; the link inside that copy adds nothing.
        EXPECT_EQ(h->allAssemblyPartsWithTransforms().size(), 2u);
        h->documentSessions().setSelectedFeatureID(UUID::random());
        EXPECT_TRUE(h->documentSessions().selectedPartPath().empty());
        h->documentSessions().setSelectedFeatureID(firstFeature(inside).xored(selfLink.id()));
        EXPECT_EQ(h->documentSessions().selectedPartPath(), (PartPath{1, 0}));
    }
    {
        const UUID keyA = UUID::random();
        const UUID keyB = UUID::random();
        const DOdi::Assembly a("A", {DOdi::AssemblyEntry::inlinePart(part("PA")),
                                     DOdi::AssemblyEntry::externalAssembly({"b.zassembly", keyB, std::nullopt})},
                               {}, {});
        const DOdi::Assembly b("B", {DOdi::AssemblyEntry::inlinePart(part("PB")),
                                     DOdi::AssemblyEntry::externalAssembly({"a.zassembly", keyA, std::nullopt})},
                               {}, {});
        const auto h = hub();
        h->documentSessions().setLinkedSessions({{keyA, assemblySession(a)}, {keyB, assemblySession(b)}});
        h->documentSessions().setPrimarySession(assemblySession(a));
        std::vector<std::string> names;
        for (const auto& record : h->allAssemblyPartsWithTransforms()) names.push_back(record.part.name);
        EXPECT_EQ(names, (std::vector<std::string>{"PA", "PB", "PA"}));
        h->documentSessions().setSelectedFeatureID(UUID::random());
        EXPECT_TRUE(h->documentSessions().selectedPartPath().empty());
    }
    {
        // Forty files, each linking the next: the walk goes 32 links deep.
        std::vector<UUID> keys(40);
        for (UUID& key : keys) key = UUID::random();
        LinkedSessions sessions;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            std::vector<DOdi::AssemblyEntry> entries{DOdi::AssemblyEntry::inlinePart(part("Level"))};
            if (i + 1 < keys.size())
                entries.push_back(DOdi::AssemblyEntry::externalAssembly({"next.zassembly", keys[i + 1], std::nullopt}));
            sessions[keys[i]] = assemblySession(DOdi::Assembly("Chain", std::move(entries), {}, {}));
        }
        const auto h = hub();
        h->documentSessions().setLinkedSessions(sessions);
        h->documentSessions().setPrimarySession(assemblySession(DOdi::Assembly(
            "Top", {DOdi::AssemblyEntry::externalAssembly({"0.zassembly", keys[0], std::nullopt})}, {}, {})));
        EXPECT_EQ(h->allAssemblyPartsWithTransforms().size(), EditorHub::maximumLinkedDepth);
    }
}

}  // namespace
}  // namespace zintrel
