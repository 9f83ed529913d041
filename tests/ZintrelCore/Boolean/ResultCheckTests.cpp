// The check every boolean result passes before it is handed out: a closed, consistently stitched
// solid passes; a store with one record changed the way a faulty stage would leave it fails, the
// message naming the edge.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "ZintrelCore/Boolean/ResultChecks.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"

namespace zintrel {
namespace {

using booleantest::tolerance;

// The loop tolerance the driver builds its results with at the store tolerance 1e-9.
constexpr double loopTolerance = 1e-4;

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
    EXPECT_EQ(firstOpenEdge(*store, box.shape, usesOf(box), 1e-3, loopTolerance), std::nullopt);
    EXPECT_EQ(firstOpenEdge(*store, drum.shape, usesOf(drum), 1e-3, loopTolerance), std::nullopt);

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
        // A (u, v) curve moved across its face by twice the loop tolerance: its loop still closes
        // vertex to vertex and its middle lies near its edge (by less than a thousandth of the
        // edge), but in space it ends off both its vertices, so the face's boundary is open there.
        {"a (u, v) curve ending off its vertices by more than the loop tolerance",
         [](BRepMaps& m, const BRepDocument& s, const booleantest::Operand& b) {
             const FaceID top = b.faces[1];
             const NURBSSurface surface = s.surfaceGeometry(top);
             const Coedge first = s.coedge(s.loop(s.face(top).outerLoop).coedges[0]);
             Pcurve2D moved = s.pcurve(first.pcurve);
             // The plane's parameters are affine: one unit of u is this long in space.
             const double perU = length(surface.point(1, 0) - surface.point(0, 0));
             moved.geometry = moved.geometry.translated({2 * loopTolerance / perU, 0});
             m.pcurves.insertOrAssign(moved.id, moved);
         },
         0, " from its vertex"},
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
    // The loops of faces, as a cut leaves settled the faces it does not reach.
    const auto loopsOf = [&](std::span<const FaceID> faces) {
        std::vector<LoopID> loops;
        for (const FaceID& id : faces) {
            const Face face = store->face(id);
            loops.push_back(face.outerLoop);
            loops.insert(loops.end(), face.holeLoops.begin(), face.holeLoops.end());
        }
        return loops;
    };
    // The faults lie in the box's first two faces, the last (left out) or no face: with the other
    // faces' loops taken as settled, each is named all the same, the faults on the edges those faces
    // share with the damaged ones included.
    const std::vector<LoopID> othersSettled = loopsOf(std::span(box.faces).subspan(2));
    for (const std::span<const LoopID> settled : {std::span<const LoopID>{}, std::span<const LoopID>(othersSettled)}) {
        for (const Fault& fault : faults) {
            SCOPED_TRACE(fault.name + (settled.empty() ? "" : ", the undamaged faces settled"));
            BRepMaps maps = store->snapshot().maps();
            fault.make(maps, *store, box);
            const BRepDocument damaged(BRepSnapshot(std::move(maps)), tolerance);
            const auto found =
                firstOpenEdge(damaged, box.shape, usesOf(box) + fault.extraUses, 1e-3, loopTolerance, settled);
            ASSERT_TRUE(found.has_value());
            EXPECT_NE(found->find(fault.message), std::string::npos) << *found;
        }
    }
    // Every loop settled, the closed box still passes, and so does the drum, its seam and rims.
    EXPECT_EQ(firstOpenEdge(*store, box.shape, usesOf(box), 1e-3, loopTolerance, loopsOf(box.faces)), std::nullopt);
    EXPECT_EQ(firstOpenEdge(*store, drum.shape, usesOf(drum), 1e-3, loopTolerance, loopsOf(drum.faces)), std::nullopt);

    // A hole's rim the build gets wrong: the top cap's loop runs out along one of its rim edges and
    // back along the same edge, and the wall has no top rim. Every edge left has two uses of
    // opposite sense and every loop closes, but the cap covers nothing and the wall is open at its
    // top: the cap lies on both sides of that edge. The wall's seam, used twice too, is no fault.
    BRepMaps maps = store->snapshot().maps();
    const auto edgesOf = [&](const FaceID& id) {
        std::vector<EdgeID> edges;
        for (const CoedgeID& c : store->loop(store->face(id).outerLoop).coedges) edges.push_back(store->coedge(c).edge);
        return edges;
    };
    const auto wall = std::find_if(drum.faces.begin(), drum.faces.end(), [&](const FaceID& id) {
        const std::vector<EdgeID> edges = edgesOf(id);
        return std::any_of(edges.begin(), edges.end(),
                           [&](const EdgeID& e) { return std::count(edges.begin(), edges.end(), e) == 2; });
    });
    const auto cap = std::find_if(drum.faces.begin(), drum.faces.end(), [&](const FaceID& id) {
        return id != *wall && store->vertex(store->edge(edgesOf(id).front()).startVertex).position.z > 1;
    });
    ASSERT_NE(wall, drum.faces.end());
    ASSERT_NE(cap, drum.faces.end());
    Loop capLoop = store->loop(store->face(*cap).outerLoop);
    const Coedge out = store->coedge(capLoop.coedges.front());
    const Pcurve2D back{Pcurve2DID::generate(), store->pcurve(out.pcurve).geometry.reversed()};
    const Coedge in{CoedgeID::generate(), out.edge, back.id, !out.isForward, capLoop.id, std::nullopt, out.seamHint};
    maps.pcurves.insertOrAssign(back.id, back);
    maps.coedges.insertOrAssign(in.id, in);
    const std::vector<EdgeID> rim = edgesOf(*cap);
    capLoop.coedges = {out.id, in.id};
    maps.loops.insertOrAssign(capLoop.id, capLoop);
    Loop wallLoop = store->loop(store->face(*wall).outerLoop);
    std::erase_if(wallLoop.coedges, [&](const CoedgeID& c) {
        return std::find(rim.begin(), rim.end(), store->coedge(c).edge) != rim.end();
    });
    maps.loops.insertOrAssign(wallLoop.id, wallLoop);
    const BRepDocument slit(BRepSnapshot(std::move(maps)), tolerance);
    const int64_t uses = usesOf(drum) - 2 * static_cast<int64_t>(rim.size()) + 2;
    const auto found = firstOpenEdge(slit, drum.shape, uses, 1e-3, loopTolerance);
    ASSERT_TRUE(found.has_value());
    EXPECT_NE(found->find(" bounds its face on both sides"), std::string::npos) << *found;
}

// A face turned a whole turn meets the next section of its profile along a rim, the circle an end of
// its profile traces, with no edge: its loop steps along the rim from one end of the turn to the
// other. Left out of the shell (as a piece called outside when it lies inside was dropped: a
// groove's floor), it leaves every other edge used twice and every loop closed, but the faces beside
// it step along rims no face meets: the check names one. Solids turned whole pass: a drum (its caps
// each a pole and a rim), a torus (no rim: its profile closes) and a ball (two poles).
TEST(ResultCheck, NamesARimOfAWholeTurnThatNoOtherFaceMeets) {
    const auto store = std::make_shared<BRepDocument>(tolerance);
    const booleantest::Operand drum = booleantest::revolvedCylinder(5, 0, 10, store);
    const booleantest::Operand ring = booleantest::torus(10, 2, store);
    const booleantest::Operand ball = booleantest::sphere(4, store);
    const auto usesOf = [&](const BRepDocument& in, const ShapeID& shape) {
        int64_t uses = 0;
        for (const ShellID& shell : in.shape(shape).shells)
            for (const FaceID& id : in.shell(shell).faces) {
                const Face face = in.face(id);
                uses += static_cast<int64_t>(in.loop(face.outerLoop).coedges.size());
                for (const LoopID& hole : face.holeLoops)
                    uses += static_cast<int64_t>(in.loop(hole).coedges.size());
            }
        return uses;
    };
    for (const booleantest::Operand* solid : {&drum, &ring, &ball})
        EXPECT_EQ(firstOpenEdge(*store, solid->shape, usesOf(*store, solid->shape), 1e-3, loopTolerance),
                  std::nullopt);

    // The drum's wall: the face whose surface runs from z = 0 to z = 10.
    const auto wall = std::find_if(drum.faces.begin(), drum.faces.end(), [&](const FaceID& id) {
        const NURBSSurface surface = store->surfaceGeometry(id);
        const ClosedRange rv = surface.parameterRangeV();
        return std::abs(surface.point(0, rv.lower).z - surface.point(0, rv.upper).z) > 5;
    });
    ASSERT_NE(wall, drum.faces.end());
    BRepMaps maps = store->snapshot().maps();
    Shell shell = store->shell(store->shape(drum.shape).shells.front());
    std::erase(shell.faces, *wall);
    maps.shells.insertOrAssign(shell.id, shell);
    const BRepDocument open(BRepSnapshot(std::move(maps)), tolerance);
    const auto found = firstOpenEdge(open, drum.shape, usesOf(open, drum.shape), 1e-3, loopTolerance);
    ASSERT_TRUE(found.has_value());
    EXPECT_NE(found->find("the circle of radius 5 about"), std::string::npos) << *found;
    EXPECT_NE(found->find("bounds no other face"), std::string::npos) << *found;
}

// Two curves between the same two vertices, a chord and the shallow arc over it, are two edges: the
// builder pairs the only two uses of a vertex pair whatever runs between them, so the check is what
// tells a face whose (u, v) curve bows off its edge by the sagitta (a flat cut's sliver of a round
// face, its end caps lost, came out as two faces a third short in volume). On a cube of 0.1 the bow
// is 3e-4, less than the distance the check is given but a few thousandths of the edge: it fails,
// wherever the cube lies, and the cube as built passes.
TEST(ResultCheck, NamesAUseThatBowsOffAShortEdgeByLessThanTheDistance) {
    for (const Vec3d corner : {Vec3d{0, 0, 0}, Vec3d{123.4, -56.7, 8.9}}) {
        SCOPED_TRACE(corner.x);
        const auto store = std::make_shared<BRepDocument>(tolerance);
        const booleantest::Operand cube = booleantest::box(corner, corner + Vec3d{0.1, 0.1, 0.1}, store);
        int64_t uses = 0;
        for (const FaceID& id : cube.faces) uses += static_cast<int64_t>(store->loop(store->face(id).outerLoop).coedges.size());
        EXPECT_EQ(firstOpenEdge(*store, cube.shape, uses, 1e-3, loopTolerance), std::nullopt);

        const FaceID top = cube.faces[1];
        const NURBSSurface surface = store->surfaceGeometry(top);
        const Coedge side = store->coedge(store->loop(store->face(top).outerLoop).coedges.front());
        Pcurve2D bowed = store->pcurve(side.pcurve);
        const ClosedRange range = bowed.geometry.parameterRange();
        const Vec2d from = bowed.geometry.point(range.lower);
        const Vec2d to = bowed.geometry.point(range.upper);
        const Vec2d middle = (from + to) * 0.5;
        const Vec2d across = Vec2d{from.y - to.y, to.x - from.x} * (1 / length(to - from));
        // The quadratic through both ends whose middle lies the bow across the chord, measured in space.
        const double perParameter = length(surface.point(middle.x + across.x, middle.y + across.y) -
                                           surface.point(middle.x, middle.y));
        const double bow = 3e-4;
        bowed.geometry = NURBSCurve2D(2, {from, middle + across * (2 * bow / perParameter), to}, {1, 1, 1},
                                      {0, 0, 0, 1, 1, 1}, 1e-9);
        BRepMaps maps = store->snapshot().maps();
        maps.pcurves.insertOrAssign(bowed.id, bowed);
        const BRepDocument damaged(BRepSnapshot(std::move(maps)), tolerance);
        const Vec2d bowedMiddle = bowed.geometry.point(0.5);
        ASSERT_NEAR(length(surface.point(bowedMiddle.x, bowedMiddle.y) - surface.point(middle.x, middle.y)), bow, 1e-9);
        const auto found = firstOpenEdge(damaged, cube.shape, uses, 1e-3, loopTolerance);
        ASSERT_TRUE(found.has_value());
        EXPECT_NE(found->find(" has a use whose (u, v) curve runs elsewhere on its face"), std::string::npos) << *found;
    }
}

// The tests' own volume check of a solid (solidtest::signedVolume) fails the calling test where a
// face's loop is open, naming the face and the gap: a (u, v) curve of a box's top moved off its
// neighbours by a thousandth of the face leaves gaps that no seam or pole explains. Such a loop was
// taken as one that does not close in the plane, and only the volume, off by what the gap left out,
// could tell. The box as built passes with the volume 6.
TEST(ResultCheck, TheTestsVolumeCheckNamesAFaceWhoseLoopIsOpen) {
    const auto store = std::make_shared<BRepDocument>(tolerance);
    const booleantest::Operand box = booleantest::box({0, 0, 0}, {1, 2, 3}, store);
    EXPECT_NEAR(solidtest::signedVolume(*store, box.shape), 6, 1e-12);
    BRepMaps maps = store->snapshot().maps();
    const FaceID top = box.faces[1];
    const NURBSSurface surface = store->surfaceGeometry(top);
    const Coedge side = store->coedge(store->loop(store->face(top).outerLoop).coedges.front());
    Pcurve2D moved = store->pcurve(side.pcurve);
    moved.geometry = moved.geometry.translated({1e-3 * surface.parameterRangeU().width(), 0});
    maps.pcurves.insertOrAssign(moved.id, moved);
    const BRepDocument opened(BRepSnapshot(std::move(maps)), tolerance);
    EXPECT_NONFATAL_FAILURE(solidtest::signedVolume(opened, box.shape), "of the face " + top.description() + " is open");
}

}  // namespace
}  // namespace zintrel
