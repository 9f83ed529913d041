// Assembly trees: mate bookkeeping at every depth, moving mates down to the sub-assembly that holds
// both references, and the walks along component paths with the names and checks built on them.
#include <gtest/gtest.h>

#include "DocumentTestSupport.hpp"
#include "ZintrelCore/Document/Assembly.hpp"

namespace zintrel {
namespace {

using namespace DOdi;
using doctest::fixedId;
using doctest::namedPart;

// Builds a reference to an entry reached through the sub-assembly entries in path, outermost
// first. The other two arguments are the same each time, so two references differ only by entry
// and path.
GeometricReference ref(int entry, std::vector<UUID> path = {}) {
    return GeometricReference(fixedId(entry), fixedId(900), FaceSelector::extrudeTop(), std::move(path));
}

// Leaving pathB out gives a lock with one reference. Passing an empty vector is different: it
// gives a coincident mate whose second reference sits directly in the owning assembly. Entries 60
// and 61 exist in none of the trees here, so the tests using this helper depend on ids and paths,
// not on resolving the references.
AssemblyMate mate(int id, std::vector<UUID> pathA, std::optional<std::vector<UUID>> pathB = std::nullopt,
                  double value = 0) {
    std::optional<GeometricReference> b;
    if (pathB) b = ref(61, *pathB);
    return AssemblyMate(fixedId(id), b ? MateKind::coincident : MateKind::lock, ref(60, std::move(pathA)), b, value,
                        false);
}

AssemblyEntry entryWith(int id, AssemblyEntryKind kind, EntryTransform transform = EntryTransform::identity) {
    return AssemblyEntry(fixedId(id), std::move(kind), transform);
}

AssemblyEntry subAssemblyEntry(int id, Assembly assembly, EntryTransform transform = EntryTransform::identity) {
    return entryWith(id, InlineAssembly{AssemblyBox(std::move(assembly))}, transform);
}

// Each rotation has unit length, since 0.36 + 0.64 = 1, and each turns about a different axis.
// Composing them in the wrong order therefore gives a different result, which the world transform
// test relies on.
const EntryTransform placeA{{1, 2, 3}, {0, 0, 0.6, 0.8}};
const EntryTransform placeB{{-4, 0, 1}, {0.6, 0, 0, 0.8}};
const EntryTransform placeC{{0, 5, 0}, {0, 0.8, 0, 0.6}};

// Top (mate 101) holds part 10, sub-assembly 20 "Outer" (mate 102) and a linked assembly 30.
// Outer holds part 21 and sub-assembly 22 "Inner" (mate 103), which holds parts 23 and 24.
Assembly threeLevels() {
    // The tree is built from the inside out, because each assembly is placed in an entry of the
    // next one.
    Assembly inner(fixedId(3), "Inner",
                   {entryWith(23, InlinePart{namedPart("Leaf", 23)}, placeC), entryWith(24, InlinePart{namedPart("Other", 24)})},
                   {}, {mate(103, {}, std::vector<UUID>{})});
    Assembly outer(fixedId(2), "Outer",
                   {entryWith(21, InlinePart{namedPart("Middle", 21)}), subAssemblyEntry(22, inner, placeB)}, {},
                   {mate(102, {fixedId(22)})});
    return Assembly(fixedId(1), "Top",
                    {entryWith(10, InlinePart{namedPart("Base", 10)}), subAssemblyEntry(20, outer, placeA),
                     entryWith(30, ExternalAssembly{FileReference{"linked/Frame.zasm", fixedId(31), std::nullopt}})},
                    {}, {mate(101, {}, std::vector<UUID>{fixedId(20)})});
}

// Relies on the order used in threeLevels, where index 1 is entry 20 and then entry 22. Nothing is
// checked before dereferencing, and the result points into top, so top must outlive it.
const Assembly& innerOf(const Assembly& top) { return *top.entries[1].subAssembly()->entries[1].subAssembly(); }

TEST(MateBookkeeping, FindUpdateFlipAndRemoveReachEveryDepth) {
    // One mate from each depth: 101 in Top, 102 in Outer and 103 in Inner.
    for (const int id : {101, 102, 103}) {
        Assembly top = threeLevels();
        const Assembly original = top;
        ASSERT_TRUE(top.findMate(fixedId(id))) << id;

        // The change is made on a copy, so the tree sees it only through updateMateRecursive,
        // which finds the mate to replace by its id.
        AssemblyMate changed = *top.findMate(fixedId(id));
        changed.value = 42;
        EXPECT_TRUE(top.updateMateRecursive(changed));
        EXPECT_EQ(top.findMate(fixedId(id))->value, 42);

        // Starts again from the untouched tree. Two flips must cancel out, and comparing the whole
        // tree shows that nothing else moved on the way.
        Assembly flipped = original;
        EXPECT_TRUE(flipped.flipMateRecursive(fixedId(id)));
        EXPECT_TRUE(flipped.findMate(fixedId(id))->flipped);
        EXPECT_TRUE(flipped.flipMateRecursive(fixedId(id)));
        EXPECT_EQ(flipped, original);

        Assembly removed = original;
        EXPECT_TRUE(removed.removeMateRecursive(fixedId(id)));
        EXPECT_FALSE(removed.findMate(fixedId(id)));
        // Removing one mate must leave those at the other two depths in place.
        for (const int other : {101, 102, 103})
            if (other != id) {
                EXPECT_TRUE(removed.findMate(fixedId(other)));
            }
        // Every entry on the way keeps its id and placement.
        EXPECT_EQ(removed.entries[1].id(), fixedId(20));
        EXPECT_EQ(removed.entries[1].transform, placeA);
        EXPECT_EQ(removed.entries[1].subAssembly()->entries[1].transform, placeB);
        EXPECT_EQ(innerOf(removed).entries.size(), 2u);
    }
}

TEST(MateBookkeeping, UnknownIdsChangeNothingAndLinkedAssembliesAreNeverSearched) {
    Assembly top = threeLevels();
    const Assembly original = top;
    EXPECT_FALSE(top.findMate(fixedId(199)));
    EXPECT_FALSE(top.updateMateRecursive(mate(199, {})));
    EXPECT_FALSE(top.flipMateRecursive(fixedId(199)));
    EXPECT_FALSE(top.removeMateRecursive(fixedId(199)));
    // Comparing the whole tree catches a stray change at any depth, not just a wrong return value.
    EXPECT_EQ(top, original);
}

TEST(MateBookkeeping, OwnMatesComeFirstThenSubAssembliesDepthFirstInEntryOrder) {
    // The same id in self and in a sub-assembly: only the own one is seen.
    Assembly top = threeLevels();
    // Top's own mate 101 has the default value 0 and the duplicate in Outer has 7, so the value
    // tells which one was found. Removal takes only the first match, after which the duplicate
    // becomes visible.
    top.entries[1].subAssembly()->mates.push_back(mate(101, {}, std::vector<UUID>{}, 7));
    EXPECT_EQ(top.findMate(fixedId(101))->value, 0);
    EXPECT_TRUE(top.removeMateRecursive(fixedId(101)));
    EXPECT_EQ(top.findMate(fixedId(101))->value, 7);

    // An id in the first sub-assembly's own sub-assembly wins over the second sub-assembly's.
    Assembly deep(fixedId(4), "Deep", {}, {}, {mate(150, {}, std::vector<UUID>{}, 1)});
    Assembly first(fixedId(5), "First", {subAssemblyEntry(41, deep)}, {}, {});
    Assembly second(fixedId(6), "Second", {}, {}, {mate(150, {}, std::vector<UUID>{}, 2)});
    // The search goes Root, First, Deep, Second. Deep's mate lies one level lower than Second's,
    // so a search level by level would return 2 instead of 1.
    Assembly root("Root", {subAssemblyEntry(40, first), subAssemblyEntry(42, second)}, {}, {});
    EXPECT_EQ(root.findMate(fixedId(150))->value, 1);
    EXPECT_TRUE(root.removeMateRecursive(fixedId(150)));
    EXPECT_EQ(root.findMate(fixedId(150))->value, 2);
}

TEST(RescopeMates, MovesMatesIntoTheDeepestSharedSubAssembly) {
    const UUID outer = fixedId(20);
    const UUID inner = fixedId(22);
    Assembly top = threeLevels();
    // This replaces only Top's mates; 102 in Outer and 103 in Inner stay. A mate moves down by the
    // leading part its paths share, and that part is cut from each path.
    top.mates = {
        mate(1, {outer}),                                                 // lock one level down
        mate(2, {}),                                                      // lock at the top stays
        mate(3, {outer, inner}, std::vector<UUID>{outer, inner}),         // both two levels down
        mate(4, {outer}, std::vector<UUID>{outer, inner}),                // [E] and [E, G]
        mate(5, {fixedId(30), fixedId(1)}, std::vector<UUID>{fixedId(30)}),  // through a linked assembly
        mate(6, {outer}, std::vector<UUID>{}),                            // diverging at the top
    };
    // Mates 1, 3 and 4 move. Mate 3 goes down two levels but counts once.
    EXPECT_EQ(top.rescopeMates(), 3);
    ASSERT_EQ(top.mates.size(), 3u);
    EXPECT_EQ(top.mates[0].id(), fixedId(2));
    // Both paths start with entry 30, but that is a link with no inline assembly to receive the
    // mate, so it stays with its paths whole.
    EXPECT_EQ(top.mates[1], mate(5, {fixedId(30), fixedId(1)}, std::vector<UUID>{fixedId(30)}));
    EXPECT_EQ(top.mates[2].id(), fixedId(6));

    const Assembly& outerAssembly = *top.entries[1].subAssembly();
    ASSERT_EQ(outerAssembly.mates.size(), 3u);
    // Mate 102 has the path [22] and could itself go into Inner, yet it stays: the call moves only
    // mates held by the assembly it is called on.
    EXPECT_EQ(outerAssembly.mates[0].id(), fixedId(102));  // moved mates come after the ones there
    EXPECT_EQ(outerAssembly.mates[1], mate(1, {}));
    // Paths [20] and [20, 22] share only 20, so the mate stops in Outer with the paths [] and
    // [22].
    EXPECT_EQ(outerAssembly.mates[2], mate(4, {}, std::vector<UUID>{inner}));
    const Assembly& innerAssembly = innerOf(top);
    ASSERT_EQ(innerAssembly.mates.size(), 2u);
    // Index 1, behind Inner's own mate 103. Both paths were used up on the way down.
    EXPECT_EQ(innerAssembly.mates[1], mate(3, {}, std::vector<UUID>{}));

    const Assembly once = top;
    // A second call finds nothing to move, so rescoping can be repeated without harm.
    EXPECT_EQ(top.rescopeMates(), 0);
    EXPECT_EQ(top, once);
    Assembly empty("Empty", {}, {}, {});
    EXPECT_EQ(empty.rescopeMates(), 0);
    EXPECT_TRUE(empty.mates.empty());
}

TEST(ComponentPaths, WorldTransformsComposeEveryEntryOnThePathAndTheLeaf) {
    const Assembly top = threeLevels();
    // The path names the sub-assemblies to pass through and the second argument the entry at its
    // end, whose own placement is applied to a point first.
    const auto world = top.composeWorldTransform({fixedId(20), fixedId(22)}, fixedId(23));
    ASSERT_TRUE(world);
    EXPECT_EQ(*world, placeA.composed(placeB).composed(placeC));
    // The same as the matrices and translations applied one after the other along the path.
    const doctest::Matrix product = doctest::multiply(
        doctest::multiply(doctest::rotationMatrix(placeA.rotation), doctest::rotationMatrix(placeB.rotation)),
        doctest::rotationMatrix(placeC.rotation));
    const doctest::Matrix composed = doctest::rotationMatrix(world->rotation);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(composed[r][c], product[r][c], 1e-12);
    // Rotates first and then translates. Nesting the calls below takes the point from Leaf's space
    // through Inner and Outer to Top, as a check that does not use composed.
    const auto place = [](const EntryTransform& t, Vec3d p) { return doctest::rotate(doctest::rotationMatrix(t.rotation), p) + t.position; };
    const Vec3d p{0.5, -1, 2};
    const Vec3d expected = place(placeA, place(placeB, place(placeC, p)));
    const Vec3d actual = place(*world, p);
    EXPECT_NEAR(actual.x, expected.x, 1e-12);
    EXPECT_NEAR(actual.y, expected.y, 1e-12);
    EXPECT_NEAR(actual.z, expected.z, 1e-12);
    // With an empty path the result is just the entry's own placement.
    EXPECT_EQ(top.composeWorldTransform({}, fixedId(20)), placeA);
    EXPECT_FALSE(top.composeWorldTransform({}, fixedId(99)));
    // A part, a linked assembly and an unknown id cannot be walked through, so each gives no
    // transform.
    for (const auto& path : std::vector<std::vector<UUID>>{{fixedId(10)}, {fixedId(30)}, {fixedId(99)}})
        EXPECT_FALSE(top.composeWorldTransform(path, fixedId(23)));
}

TEST(ComponentPaths, ResolvingFindsInlineAndSharedPartsOfTheInnermostAssemblyOnly) {
    const PartV1_0 bolt = namedPart("Bolt", 77);
    // Entry 50 holds only the id 77; the part itself is in Sub's shared parts. Bare has an entry
    // with the same id but no such part, while Top has one.
    Assembly sub(fixedId(8), "Sub", {entryWith(50, PartInstance{fixedId(77), std::nullopt})}, {{fixedId(77), bolt}}, {});
    Assembly subWithoutPart(fixedId(9), "Bare", {entryWith(51, PartInstance{fixedId(77), std::nullopt})}, {}, {});
    Assembly top("Top",
                 {subAssemblyEntry(20, sub), subAssemblyEntry(21, subWithoutPart),
                  entryWith(22, ExternalPart{FileReference{"p.zpart", fixedId(1), std::nullopt}}),
                  entryWith(23, InlinePart{namedPart("Plate", 23)})},
                 {{fixedId(77), bolt}}, {});
    const auto found = top.resolveComponentPath(ref(50, {fixedId(20)}));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found->part, bolt);
    EXPECT_EQ(found->assembly->name, "Sub");
    // Fails although Top shares part 77: the lookup does not fall back to an outer assembly.
    EXPECT_FALSE(top.resolveComponentPath(ref(51, {fixedId(21)})));
    EXPECT_EQ(top.resolveComponentPath(ref(23))->part->name, "Plate");
    // Entry 20 is found but holds an assembly, entry 22 only links to a part file, and a path
    // cannot lead through the part link at 22.
    EXPECT_FALSE(top.resolveComponentPath(ref(20)));
    EXPECT_FALSE(top.resolveComponentPath(ref(22)));
    EXPECT_FALSE(top.resolveComponentPath(ref(23, {fixedId(22)})));
}

TEST(ComponentPaths, ReferenceChecksAndMateNames) {
    const Assembly top = threeLevels();
    EXPECT_TRUE(top.isValidReference(ref(23, {fixedId(20), fixedId(22)})));
    EXPECT_TRUE(top.isValidReference(ref(99, {fixedId(30), fixedId(98)})));  // inside a linked assembly
    // Entry 10 is a part, so no path can continue below it.
    EXPECT_FALSE(top.isValidReference(ref(23, {fixedId(10)})));
    EXPECT_FALSE(top.isValidReference(ref(99)));

    const GeometricReference deep = ref(23, {fixedId(20), fixedId(22)});
    const GeometricReference base = ref(10);
    const AssemblyMate coincident(fixedId(1), MateKind::coincident, deep, base, std::nullopt, false);
    // The name joins the assembly names along the path with the part's name, then adds the second
    // reference after a dash.
    EXPECT_EQ(coincident.displayName(top), "Coincident: Outer/Inner/Leaf \u2014 Base");
    EXPECT_FALSE(coincident.isBroken(top));
    const AssemblyMate lock(fixedId(2), MateKind::lock, base, deep, std::nullopt, false);
    // A lock shows only its first reference, even when a second one is given.
    EXPECT_EQ(lock.displayName(top), "Lock: Base");
    const AssemblyMate halfAngle(fixedId(3), MateKind::angle, base, std::nullopt, 1.0, false);
    // A missing second reference is shown as a question mark.
    EXPECT_EQ(halfAngle.displayName(top), "Angle: Base \u2014 ?");
    const AssemblyMate throughLink(fixedId(4), MateKind::parallel, ref(99, {fixedId(30)}), base, std::nullopt, false);
    // What lies behind a link cannot be looked up here, so the mate does not count as broken, but
    // its part has no name to show either. A question mark alone therefore does not mean a broken
    // mate.
    EXPECT_FALSE(throughLink.isBroken(top));
    EXPECT_EQ(throughLink.displayName(top), "Parallel: ? \u2014 Base");
    const AssemblyMate broken(fixedId(5), MateKind::tangent, base, ref(99), std::nullopt, false);
    EXPECT_TRUE(broken.isBroken(top));
    EXPECT_EQ(broken.displayName(top), "Tangent: Base \u2014 ?");
}

TEST(AssemblyTree, CopiesAreDeepAndRoundTripThroughTheStoredForms) {
    const Assembly top = threeLevels();
    Assembly copy = top;
    // The rename is made inside a nested assembly, so it would show up in top if the two trees
    // shared their sub-assemblies.
    copy.entries[1].subAssembly()->name = "Changed";
    EXPECT_EQ(top.entries[1].subAssembly()->name, "Outer");
    EXPECT_NE(copy, top);
    EXPECT_EQ(testing::payloadRoundTrip(top), top);
    EXPECT_EQ(testing::jsonRoundTrip(top), top);
}

}  // namespace
}  // namespace zintrel
