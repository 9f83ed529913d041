// The check every boolean result passes before it is handed out: a closed, consistently stitched
// solid passes; a store with one record changed the way a faulty stage would leave it fails, the
// message naming the edge.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ZintrelCore/Boolean/ResultChecks.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"

namespace zintrel {
namespace {

using booleantest::tolerance;

struct Fault {
    std::string name;
    std::function<void(BRepMaps&, const BRepDocument&, const booleantest::Operand&)> make;
    int64_t extraUses;  // curves given to the build beyond the coedges the store holds
    std::string message;
};

TEST(ResultCheck, PassesAClosedSolidAndNamesTheFirstFaultOfAnOpenOne) {
    const auto store = std::make_shared<BRepDocument>(tolerance);
    const booleantest::Operand box = booleantest::box({0, 0, 0}, {1, 2, 3}, store);
    const booleantest::Operand drum = booleantest::cylinder({5, 0, 0}, 1, 2, store);
    const auto usesOf = [&](const booleantest::Operand& operand) {
        int64_t uses = 0;
        for (const FaceID& id : operand.faces) {
            const Face face = store->face(id);
            uses += static_cast<int64_t>(store->loop(face.outerLoop).coedges.size());
            for (const LoopID& hole : face.holeLoops)
                uses += static_cast<int64_t>(store->loop(hole).coedges.size());
        }
        return uses;
    };
    EXPECT_EQ(firstOpenEdge(*store, box.shape, usesOf(box), 1e-3), std::nullopt);
    EXPECT_EQ(firstOpenEdge(*store, drum.shape, usesOf(drum), 1e-3), std::nullopt);

    const std::vector<Fault> faults{
        {"a face left out of the shell",
         [](BRepMaps& m, const BRepDocument& s, const booleantest::Operand& b) {
             Shell shell = s.shell(s.shape(b.shape).shells.front());
             shell.faces.pop_back();
             m.shells.insertOrAssign(shell.id, shell);
         },
         -4, " is used by 1 coedge"},
        {"a face turned inside out without its neighbours",
         [](BRepMaps& m, const BRepDocument& s, const booleantest::Operand& b) {
             Loop loop = s.loop(s.face(b.faces.front()).outerLoop);
             std::reverse(loop.coedges.begin(), loop.coedges.end());
             for (const CoedgeID& id : loop.coedges) {
                 Coedge coedge = s.coedge(id);
                 coedge.isForward = !coedge.isForward;
                 m.coedges.insertOrAssign(id, coedge);
             }
             m.loops.insertOrAssign(loop.id, loop);
         },
         0, " is used twice in the same sense"},
        {"a loop whose coedges are out of order",
         [](BRepMaps& m, const BRepDocument& s, const booleantest::Operand& b) {
             Loop loop = s.loop(s.face(b.faces.front()).outerLoop);
             std::swap(loop.coedges[0], loop.coedges[1]);
             m.loops.insertOrAssign(loop.id, loop);
         },
         0, " does not continue its loop"},
        {"a (u, v) curve along another edge of its face",
         [](BRepMaps& m, const BRepDocument& s, const booleantest::Operand& b) {
             const Loop loop = s.loop(s.face(b.faces.front()).outerLoop);
             const Coedge first = s.coedge(loop.coedges[0]);
             Pcurve2D moved = s.pcurve(first.pcurve);
             moved.geometry = s.pcurve(s.coedge(loop.coedges[2]).pcurve).geometry;
             m.pcurves.insertOrAssign(moved.id, moved);
         },
         0, " has a use whose (u, v) curve runs elsewhere on its face"},
        {"a coedge without its (u, v) curve",
         [](BRepMaps& m, const BRepDocument& s, const booleantest::Operand& b) {
             m.pcurves.erase(s.coedge(s.loop(s.face(b.faces.front()).outerLoop).coedges[0]).pcurve);
         },
         0, " has a use without a (u, v) curve"},
        // The builder leaves out a closed curve that no other face shares: the face keeps a loop
        // without it, and only the count of curves given shows the gap.
        {"a closed curve the build left out",
         [](BRepMaps&, const BRepDocument&, const booleantest::Operand&) {}, 1,
         "1 curves given to the build made no edge: a closed edge bounds only one face"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        BRepMaps maps = store->snapshot().maps();
        fault.make(maps, *store, box);
        const BRepDocument damaged(BRepSnapshot(std::move(maps)), tolerance);
        const auto found = firstOpenEdge(damaged, box.shape, usesOf(box) + fault.extraUses, 1e-3);
        ASSERT_TRUE(found.has_value());
        EXPECT_NE(found->find(fault.message), std::string::npos) << *found;
    }
}

}  // namespace
}  // namespace zintrel
