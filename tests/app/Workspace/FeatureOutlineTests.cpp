// The outline keeps rows in place across rebuilds. Every test replays what the listener announced
// onto a mirror tree, the way a tree view's model would, and checks that the mirror ends equal to
// the tree asked for: an announcement in the wrong place, order or count shows up there.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/Workspace/Logic/FeatureOutline.hpp"

namespace zintrel {
namespace {

// Runs Outline with a minimal node type and replays its announcements on a copy of the rows. The
// listener copies the outline's rows when it is built, then applies each announced insert, remove,
// move and row change to that copy while the outline updates. Outline items and requested nodes
// are both converted to Mirror, so updateAndCheck can compare the outline, the replayed copy and
// the request in one form. A listener therefore has to be built after the starting tree is set and
// before the update under test. Fixed edits, item addresses and seeded random trees are checked
// this way.
struct TestNode {
    UUID id;
    std::string name;
    // No value means the row has no child list at all, while an empty vector means a list without
    // entries. The tests keep the two apart through hasChildList.
    std::optional<std::vector<TestNode>> children;
};

struct TestTraits {
    static const UUID& id(const TestNode& node) { return node.id; }
    // Moving from an optional leaves it holding a moved-from vector, so the reset is what makes
    // the node report no child list afterwards.
    static std::optional<std::vector<TestNode>> takeChildren(TestNode& node) {
        std::optional<std::vector<TestNode>> children = std::move(node.children);
        node.children.reset();
        return children;
    }
    // Children are left out on purpose of the comparison: a row whose subtree differs but whose id
    // and name match still counts as the same row.
    static bool sameRow(const TestNode& a, const TestNode& b) { return a.id == b.id && a.name == b.name; }
};

using TestOutline = Outline<TestNode, TestTraits>;
using Item = TestOutline::Item;

struct Mirror {
    UUID id;
    std::string name;
    bool hasChildList = false;
    std::vector<Mirror> children;
};

// Copies the subtree depth first. The flag has to come from the item itself, because its children
// container looks the same for an empty list and for no list.
Mirror mirrorOf(const Item& item) {
    Mirror mirror{item.node.id, item.node.name, item.hasChildList, {}};
    for (const auto& child : item.children) mirror.children.push_back(mirrorOf(*child));
    return mirror;
}

Mirror mirrorOf(const TestNode& node) {
    Mirror mirror{node.id, node.name, node.children.has_value(), {}};
    if (node.children) {
        for (const TestNode& child : *node.children) mirror.children.push_back(mirrorOf(child));
    }
    return mirror;
}

bool operator==(const Mirror& a, const Mirror& b) {
    return a.id == b.id && a.name == b.name && a.hasChildList == b.hasChildList && a.children == b.children;
}

// Replays the announcements onto a mirror, checking each against the outline as it stands.
class RecordingListener final : public TestOutline::Listener {
public:
    // Copies the outline as it stands now, so announcements made before construction are neither
    // seen nor needed.
    explicit RecordingListener(const TestOutline& outline) : outline_(outline) {
        for (const auto& root : outline.roots()) mirror_.push_back(mirrorOf(*root));
    }

    // Only notes the range. The new items are read in endInsert, once they can be looked up under
    // their parent.
    void beginInsert(const Item* parent, int first, int last) override {
        ++structural;
        pending_ = {parent, first, last};
    }
    void endInsert() override {
        const auto [parent, first, last] = pending_;
        const auto& items = parent ? parent->children : outline_.roots();
        std::vector<Mirror>& level = levelOf(parent);
        ASSERT_LE(first, static_cast<int>(level.size()));
        // Going upwards puts each row straight at its final index, because the rows before it are
        // already in. With B present and the range 0 to 1 announced for A and E, A goes to 0 and E
        // to 1, giving A, E, B. A first index equal to the level's size appends.
        for (int i = first; i <= last; ++i) {
            level.insert(level.begin() + i, mirrorOf(*items[static_cast<std::size_t>(i)]));
        }
    }
    void beginRemove(const Item* parent, int first, int last) override {
        ++structural;
        std::vector<Mirror>& level = levelOf(parent);
        ASSERT_LT(last, static_cast<int>(level.size()));
        // The range includes last, hence the + 1: removing 1 to 2 from A, B, C, D leaves A, D.
        level.erase(level.begin() + first, level.begin() + last + 1);
    }
    void endRemove() override {}
    void beginMove(const Item* parent, int from, int to) override {
        ++structural;
        std::vector<Mirror>& level = levelOf(parent);
        // Moves are accepted only towards the front. The rotation below lifts the row at from into
        // place to and shifts the rows between down by one: from 3 to 0 turns A, B, C, D into D,
        // A, B, C.
        ASSERT_LT(to, from);
        ASSERT_LT(from, static_cast<int>(level.size()));
        std::rotate(level.begin() + to, level.begin() + from, level.begin() + from + 1);
    }
    void endMove() override {}
    void rowChanged(const Item& item) override {
        ++changes;
        // Takes over the name and the list flag but not the children, so a child list that appears
        // or goes must also be announced by inserts or removes, or the mirror ends up different.
        Mirror& mirror = levelOf(item.parent).at(static_cast<std::size_t>(item.row));
        EXPECT_EQ(mirror.id, item.node.id);
        mirror.name = item.node.name;
        mirror.hasChildList = item.hasChildList;
    }

    const std::vector<Mirror>& mirror() const { return mirror_; }
    int structural = 0;
    int changes = 0;

private:
    // The mirror's children of `parent`, found by the rows from the top down (the levels above a
    // changing one are already final).
    std::vector<Mirror>& levelOf(const Item* parent) {
        std::vector<int> rows;
        // Walks from the parent up to its root and puts each row in front, so the path reads from
        // the top: row 2 under root 0 gives 0, 2. A null parent gives an empty path and so the top
        // level.
        for (const Item* at = parent; at != nullptr; at = at->parent) rows.insert(rows.begin(), at->row);
        std::vector<Mirror>* level = &mirror_;
        for (const int row : rows) level = &level->at(static_cast<std::size_t>(row)).children;
        return *level;
    }

    // Carries the range from beginInsert to endInsert, which gets no arguments. There is one slot,
    // so a second insert begun before the first ends would overwrite it.
    struct Pending {
        const Item* parent = nullptr;
        int first = 0;
        int last = 0;
    };
    // A reference to the live outline, since endInsert reads the new rows from it. The outline
    // must outlive the listener.
    const TestOutline& outline_;
    std::vector<Mirror> mirror_;
    Pending pending_;
};

std::vector<Mirror> mirrorsOf(const std::vector<TestNode>& nodes) {
    std::vector<Mirror> mirrors;
    for (const TestNode& node : nodes) mirrors.push_back(mirrorOf(node));
    return mirrors;
}

std::vector<Mirror> mirrorsOf(const TestOutline& outline) {
    std::vector<Mirror> mirrors;
    for (const auto& root : outline.roots()) mirrors.push_back(mirrorOf(*root));
    return mirrors;
}

// Updates the outline to `nodes` and checks the outline and the replayed mirror against them.
void updateAndCheck(TestOutline& outline, const std::vector<TestNode>& nodes, RecordingListener& listener) {
    outline.update(nodes, &listener);
    const std::vector<Mirror> expected = mirrorsOf(nodes);
    EXPECT_TRUE(mirrorsOf(outline) == expected);
    EXPECT_TRUE(listener.mirror() == expected);
    // Follows each item's parent and row back to the item itself. A row number left stale by an
    // insert or move fails here even when the shape of the tree is right.
    outline.forEach([&](const Item& item) {
        const auto& siblings = item.parent ? item.parent->children : outline.roots();
        EXPECT_EQ(siblings.at(static_cast<std::size_t>(item.row)).get(), &item);
    });
}

// Leaves the child list out entirely, unlike a group with an empty vector, which still has one.
TestNode leaf(const UUID& id, std::string name) { return {id, std::move(name), std::nullopt}; }
TestNode group(const UUID& id, std::string name, std::vector<TestNode> children) {
    return {id, std::move(name), std::move(children)};
}

struct Ids {
    UUID root = UUID::random(), a = UUID::random(), b = UUID::random(), c = UUID::random(), d = UUID::random();
};

TEST(FeatureOutline, RebuildingTheSameTreeAnnouncesNothingAndKeepsEveryRow) {
    const Ids ids;
    const std::vector<TestNode> tree{group(ids.root, "Part", {group(ids.b, "B", {leaf(ids.a, "A")}), leaf(ids.c, "C")})};
    TestOutline outline;
    outline.update(tree, nullptr);
    // Holds item addresses in visiting order. Comparing them afterwards shows that the same
    // objects were kept, not replaced by equal ones.
    std::vector<const Item*> before;
    outline.forEach([&](const Item& item) { before.push_back(&item); });

    RecordingListener listener(outline);
    updateAndCheck(outline, tree, listener);
    EXPECT_EQ(listener.structural, 0);
    EXPECT_EQ(listener.changes, 0);
    std::vector<const Item*> after;
    outline.forEach([&](const Item& item) { after.push_back(&item); });
    EXPECT_EQ(before, after);
}

TEST(FeatureOutline, ARenamedRowChangesInPlace) {
    const Ids ids;
    TestOutline outline;
    outline.update({group(ids.root, "Part", {leaf(ids.a, "A"), leaf(ids.b, "B")})}, nullptr);
    const Item* b = outline.find(ids.b);
    RecordingListener listener(outline);
    updateAndCheck(outline, {group(ids.root, "Part", {leaf(ids.a, "A"), leaf(ids.b, "Renamed")})}, listener);
    EXPECT_EQ(listener.structural, 0);
    // One change, for B alone: sameRow ignores children, so the parent of the renamed row is not
    // reported.
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(outline.find(ids.b), b);
}

TEST(FeatureOutline, StructuralChangesAreAnnouncedWhereTheyHappen) {
    const Ids ids;
    const UUID e = UUID::random(), f = UUID::random();
    struct Case {
        const char* name;
        std::vector<TestNode> from, to;
    };
    const Case cases[] = {
        {"InsertInTheMiddle", {leaf(ids.a, "A"), leaf(ids.c, "C")}, {leaf(ids.a, "A"), leaf(ids.b, "B"), leaf(ids.c, "C")}},
        {"InsertRunsAtBothEnds", {leaf(ids.b, "B")}, {leaf(ids.a, "A"), leaf(e, "E"), leaf(ids.b, "B"), leaf(ids.c, "C"), leaf(f, "F")}},
        {"RemoveRuns", {leaf(ids.a, "A"), leaf(ids.b, "B"), leaf(ids.c, "C"), leaf(ids.d, "D")}, {leaf(ids.a, "A"), leaf(ids.d, "D")}},
        {"Reverse", {leaf(ids.a, "A"), leaf(ids.b, "B"), leaf(ids.c, "C"), leaf(ids.d, "D")},
         {leaf(ids.d, "D"), leaf(ids.c, "C"), leaf(ids.b, "B"), leaf(ids.a, "A")}},
        {"EverythingReplaced", {leaf(ids.a, "A"), leaf(ids.b, "B")}, {leaf(ids.c, "C"), leaf(ids.d, "D")}},
        {"EmptyDocument", {group(ids.root, "Part", {leaf(ids.a, "A")})}, {}},
        {"ChildListAppears", {leaf(ids.a, "A")}, {group(ids.a, "A", {leaf(ids.b, "B")})}},
        {"ChildListGoes", {group(ids.a, "A", {leaf(ids.b, "B"), leaf(ids.c, "C")})}, {leaf(ids.a, "A")}},
        {"EmptyChildListStaysAList", {leaf(ids.a, "A")}, {group(ids.a, "A", {})}},
        {"MoveAcrossParentsIsRemoveAndInsert",
         {group(ids.a, "A", {leaf(ids.c, "C")}), group(ids.b, "B", {})},
         {group(ids.a, "A", {}), group(ids.b, "B", {leaf(ids.c, "C")})}},
        // A sketch shown under the two extrudes that use it: one id, two rows.
        {"EqualIdsUnderTwoParents",
         {group(ids.a, "A", {leaf(ids.c, "S")}), group(ids.b, "B", {})},
         {group(ids.a, "A", {leaf(ids.c, "S")}), group(ids.b, "B", {leaf(ids.c, "S")})}},
        // One linked file listed twice at the same level, then once.
        {"EqualIdsAmongSiblings", {leaf(ids.a, "L"), leaf(ids.a, "L"), leaf(ids.b, "B")}, {leaf(ids.b, "B"), leaf(ids.a, "L2")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestOutline outline;
        outline.update(c.from, nullptr);
        // Built after the silent first update, so its copy starts from the case's from tree and
        // only the step to the to tree is replayed.
        RecordingListener listener(outline);
        updateAndCheck(outline, c.to, listener);
    }
}

TEST(FeatureOutline, RowsThatStayKeepTheirIdentityThroughInsertsAndMoves) {
    const Ids ids;
    TestOutline outline;
    outline.update({group(ids.root, "Part", {leaf(ids.a, "A"), group(ids.b, "B", {leaf(ids.c, "C")})})}, nullptr);
    const Item* a = outline.find(ids.a);
    const Item* c = outline.find(ids.c);
    RecordingListener listener(outline);
    updateAndCheck(outline,
                   {group(ids.root, "Part", {leaf(ids.d, "D"), group(ids.b, "B", {leaf(ids.c, "C")}), leaf(ids.a, "A")})},
                   listener);
    // A goes from before B to after it while D comes in, and C sits a level deeper under B. The
    // addresses taken before the update must still be the ones found.
    EXPECT_EQ(outline.find(ids.a), a);
    EXPECT_EQ(outline.find(ids.c), c);
}

// Random trees and random edits between them: whatever the edit, the announcements replayed onto
// the mirror give the new tree.
TEST(FeatureOutline, RandomEditsAlwaysReplayToTheNewTree) {
    // The fixed seed repeats the same shapes, names and picks from the pool on each run, though
    // the ids themselves are new.
    std::mt19937 rng{7};
    // Rows draw from a pool of twelve ids with repetition, so one id can occur twice in a level or
    // under several parents, and ids often return in the next round.
    std::vector<UUID> pool(12);
    for (UUID& id : pool) id = UUID::random();
    // The lambda receives itself as an argument because it cannot name itself while being
    // initialised.
    const auto randomLevel = [&](auto&& self, int depth) -> std::vector<TestNode> {
        std::vector<TestNode> level;
        // Gives 0 to 5 rows, so an empty top level and empty child lists both occur.
        const int count = static_cast<int>(rng() % 6);
        for (int i = 0; i < count; ++i) {
            TestNode node{pool[rng() % pool.size()], std::string(1, static_cast<char>('a' + rng() % 3)), std::nullopt};
            // Lists are nested from depth 0 down to depth 3, four levels at most. About half of
            // the rows above the last level get a list.
            if (depth < 3 && rng() % 2 == 0) node.children = self(self, depth + 1);
            level.push_back(std::move(node));
        }
        return level;
    };
    TestOutline outline;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // The outline is kept between rounds and the listener is not, so each round edits the
        // previous round's tree starting from a matching copy.
        RecordingListener listener(outline);
        updateAndCheck(outline, randomLevel(randomLevel, 0), listener);
        // Stops at the first failing round, since later rounds would start from an outline already
        // known to be off.
        if (HasFailure()) break;
    }
}

}  // namespace
}  // namespace zintrel
