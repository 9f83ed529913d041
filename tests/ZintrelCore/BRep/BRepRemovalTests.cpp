// Removing a shape: what goes unconditionally (shells, faces, loops, coedges), what survives through
// a remaining coedge or face (edges, vertices, curves, pcurves, surfaces), and what is never touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <unordered_set>

#include "ZintrelCore/Support/BRepTestSupport.hpp"
#include "ZintrelCore/Support/ErrorTestSupport.hpp"

namespace zintrel {
namespace {

using breptest::addTetrahedron;
using breptest::Tetrahedron;
using breptest::unitCorners;

int64_t recordCount(const BRepDocument& s) {
    return s.vertexCount() + s.edgeCount() + s.coedgeCount() + s.loopCount() + s.faceCount() +
           s.shellCount() + s.shapeCount() + s.surfaceCount() + s.curveCount() + s.pcurveCount();
}

TEST(BRepRemoval, AMissingShapeThrowsBeforeAnyChange) {
    BRepDocument s(1e-9);
    const Tetrahedron t = addTetrahedron(s, unitCorners);
    const BRepSnapshot before = s.snapshot();
    const ShapeID missing = ShapeID::generate();
    EXPECT_EQ(errortest::thrownCase<DocumentError>([&] { s.removeShape(missing); }),
              DocumentError::Case(DocumentError::ShapeNotFound{missing}));
    EXPECT_EQ(s.snapshot(), before);

    s.removeShape(t.shape);
    EXPECT_EQ(recordCount(s), 0);
    EXPECT_EQ(errortest::thrownCase<DocumentError>([&] { s.removeShape(t.shape); }),
              DocumentError::Case(DocumentError::ShapeNotFound{t.shape}));
}

TEST(BRepRemoval, AShapeWithoutShellsTakesOnlyItself) {
    BRepDocument s(1e-9);
    const Tetrahedron t = addTetrahedron(s, unitCorners);
    const ShapeID empty = s.addShape({});
    const int64_t count = recordCount(s);
    s.removeShape(empty);
    EXPECT_EQ(recordCount(s), count - 1);
    EXPECT_TRUE(s.validate().empty());
    EXPECT_TRUE(s.contains(t.shape));
}

// Two tetrahedra on two shared corners, as the solid builder makes them when a new body touches an
// old one: the second reuses the first one's two vertices and the edge between them. Removing the
// first keeps exactly what the second still uses, and the second is then a whole, valid body.
TEST(BRepRemoval, RecordsUsedByARemainingCoedgeSurvive) {
    BRepDocument s(1e-9);
    const Tetrahedron first = addTetrahedron(s, unitCorners);
    const Tetrahedron second = addTetrahedron(s, {{{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 1, 1}}});
    ASSERT_EQ(second.vertices[0], first.vertices[1]);
    ASSERT_EQ(second.vertices[1], first.vertices[2]);
    ASSERT_EQ(second.edges[0], first.edges[3]);  // corners 1–2 of the first

    s.removeShape(first.shape);
    EXPECT_EQ(s.allShapeIDs(), std::vector<ShapeID>{second.shape});
    EXPECT_EQ(s.allShellIDs(), std::vector<ShellID>{second.shell});
    EXPECT_EQ(s.allFaceIDs(), second.faces);
    EXPECT_EQ(s.allLoopIDs(), second.loops);
    EXPECT_EQ(s.allCoedgeIDs(), second.coedges);
    EXPECT_EQ(s.allSurfaceIDs(), second.surfaces);
    EXPECT_EQ(s.allEdgeIDs(), second.edges);
    EXPECT_EQ(s.allVertexIDs(), (std::vector<VertexID>{first.vertices[1], first.vertices[2],
                                                       second.vertices[2], second.vertices[3]}));
    EXPECT_EQ(s.curveCount(), 6);
    EXPECT_EQ(s.pcurveCount(), 12);
    EXPECT_TRUE(s.contains(s.edge(first.edges[3]).curve));
    EXPECT_TRUE(s.validate().empty());
    // Every reference of the survivor resolves.
    for (const auto& [id, coedge] : s.allCoedges()) {
        EXPECT_NO_THROW(s.curveGeometry(coedge.edge));
        EXPECT_NO_THROW(s.pcurve(coedge.pcurve));
        EXPECT_NO_THROW(s.vertex(s.edge(coedge.edge).startVertex));
    }

    s.removeShape(second.shape);
    EXPECT_EQ(recordCount(s), 0);
}

TEST(BRepRemoval, ASurfaceSurvivesThroughAnotherShapesFace) {
    BRepDocument s(1e-9);
    const Tetrahedron t = addTetrahedron(s, unitCorners);
    const SurfaceID shared = t.surfaces[0];
    const ShapeID other = s.addShape({});
    const FaceID face = s.addFace(shared, LoopID::generate(), {}, ShellID::generate(), true);
    s.updateShape(other, {s.addShell({face}, other, true)});

    s.removeShape(t.shape);
    EXPECT_EQ(s.allSurfaceIDs(), std::vector<SurfaceID>{shared});
    EXPECT_EQ(s.allFaceIDs(), std::vector<FaceID>{face});
    EXPECT_EQ(s.surfaceGeometry(face), breptest::flatPatch({0, 0, 0}, {0, 1, 0}, {1, 0, 0}));
}

TEST(BRepRemoval, SharedShellsFacesLoopsAndCoedgesGoWithTheRemovedShape) {
    BRepDocument s(1e-9);
    const Tetrahedron t = addTetrahedron(s, unitCorners);
    const ShapeID other = s.addShape({t.shell});
    s.removeShape(t.shape);
    EXPECT_EQ(s.allShapeIDs(), std::vector<ShapeID>{other});
    EXPECT_EQ(s.shape(other).shells, std::vector<ShellID>{t.shell});  // now dangling
    EXPECT_EQ(s.shellCount() + s.faceCount() + s.loopCount() + s.coedgeCount(), 0);
    // Nothing uses the geometry any more.
    EXPECT_EQ(s.edgeCount() + s.vertexCount() + s.curveCount() + s.pcurveCount() + s.surfaceCount(), 0);
}

TEST(BRepRemoval, UseByAnEdgeAloneKeepsNothingAlive) {
    BRepDocument s(1e-9);
    const Tetrahedron t = addTetrahedron(s, unitCorners);
    // A loose edge from a corner of the body: no coedge uses it.
    const VertexID outside = s.addVertex({5, 5, 5});
    const EdgeID loose = s.addEdge(s.edge(t.edges[0]).curve, 0, 1, t.vertices[0], outside);
    // And a second body's edge starting at another corner, used by a coedge of that body.
    const VertexID far = s.addVertex({-5, 0, 0});
    const CurveID curve = s.addCurve(breptest::lineCurve({1, 0, 0}, {-5, 0, 0}), std::nullopt);
    const EdgeID used = s.addEdge(curve, 0, 1, t.vertices[1], far);
    const Pcurve2DID pcurve = s.addPcurve(breptest::uvLine({0, 0}, {1, 1}));
    const CoedgeID user = s.addCoedge(used, pcurve, true, LoopID::generate(), std::nullopt, SeamHint::none);

    s.removeShape(t.shape);
    // Corner 1 survives through the used edge; corner 0 and the loose edge's curve do not, yet the
    // loose edge itself is outside the walk and stays (now dangling).
    EXPECT_EQ(s.allVertexIDs(), (std::vector<VertexID>{t.vertices[1], outside, far}));
    EXPECT_EQ(s.allEdgeIDs(), (std::vector<EdgeID>{loose, used}));
    EXPECT_EQ(s.allCurveIDs(), std::vector<CurveID>{curve});
    EXPECT_EQ(s.allCoedgeIDs(), std::vector<CoedgeID>{user});
    EXPECT_EQ(s.allPcurveIDs(), std::vector<Pcurve2DID>{pcurve});
}

// Records that do not resolve under the shape are skipped: the walk goes on with what does. Face 0
// loses its outer loop but has a hole loop listing coedge 0, so coedges 1 and 2 (only in the lost
// loop) are never reached and stay, keeping their edge and pcurves alive; coedge 3 loses its edge,
// but its pcurve is still a candidate; an outside coedge shares coedge 4's pcurve.
TEST(BRepRemoval, MissingRecordsUnderTheShapeAreSkipped) {
    BRepDocument built(1e-9);
    const Tetrahedron t = addTetrahedron(built, unitCorners);
    const LoopID hole = built.addLoop({t.coedges[0]}, t.faces[0], false);
    built.updateFaceHoleLoops(t.faces[0], {hole});
    const CoedgeID outsider = built.addCoedge(t.edges[5], built.coedge(t.coedges[4]).pcurve, true,
                                              LoopID::generate(), std::nullopt, SeamHint::none);
    const CurveID curveOfErasedEdge = built.edge(t.edges[0]).curve;
    const Coedge coedge1 = built.coedge(t.coedges[1]);
    const Coedge coedge2 = built.coedge(t.coedges[2]);
    const Coedge coedge3 = built.coedge(t.coedges[3]);
    ASSERT_EQ(coedge1.edge, t.edges[3]);
    ASSERT_EQ(coedge2.edge, t.edges[0]);
    ASSERT_EQ(coedge3.edge, t.edges[0]);
    BRepMaps maps = built.snapshot().maps();
    maps.loops.erase(t.loops[0]);
    maps.edges.erase(t.edges[0]);
    // The shell also lists a face that does not exist.
    maps.shells.insertOrAssign(
        t.shell,
        Shell{t.shell, {FaceID::generate(), t.faces[0], t.faces[1], t.faces[2], t.faces[3]}, t.shape, true});
    BRepDocument s(BRepSnapshot(maps), 1e-9);

    s.removeShape(t.shape);
    EXPECT_EQ(s.allCoedgeIDs(), (std::vector<CoedgeID>{t.coedges[1], t.coedges[2], outsider}));
    EXPECT_EQ(s.loopCount() + s.faceCount() + s.shellCount() + s.shapeCount() + s.surfaceCount(), 0);
    EXPECT_EQ(s.allPcurveIDs(),
              (std::vector<Pcurve2DID>{coedge1.pcurve, coedge2.pcurve, s.coedge(outsider).pcurve}));
    EXPECT_FALSE(s.contains(coedge3.pcurve));
    EXPECT_EQ(s.allEdgeIDs(), (std::vector<EdgeID>{t.edges[3], t.edges[5]}));
    EXPECT_EQ(s.allVertexIDs(), (std::vector<VertexID>{t.vertices[1], t.vertices[2], t.vertices[3]}));
    // The erased edge's curve was never reached, so it stays.
    EXPECT_EQ(s.allCurveIDs(),
              (std::vector<CurveID>{curveOfErasedEdge, s.edge(t.edges[3]).curve, s.edge(t.edges[5]).curve}));
}

TEST(BRepRemoval, RecordsOutsideTheWalkAreNeverDeleted) {
    BRepDocument s(1e-9);
    const Tetrahedron t = addTetrahedron(s, unitCorners);
    const VertexID vertex = s.addVertex({9, 9, 9});
    const CurveID curve = s.addCurve(breptest::lineCurve({0, 0, 0}, {9, 9, 9}), std::nullopt);
    const SurfaceID surface =
        s.addSurface(breptest::flatPatch({0, 0, 0}, {1, 0, 0}, {0, 0, 1}), std::nullopt);
    const Pcurve2DID pcurve = s.addPcurve(breptest::uvLine({0, 0}, {0, 1}));
    const LoopID loop = s.addLoop({}, FaceID::generate(), true);
    s.removeShape(t.shape);
    EXPECT_EQ(s.allVertexIDs(), std::vector<VertexID>{vertex});
    EXPECT_EQ(s.allCurveIDs(), std::vector<CurveID>{curve});
    EXPECT_EQ(s.allSurfaceIDs(), std::vector<SurfaceID>{surface});
    EXPECT_EQ(s.allPcurveIDs(), std::vector<Pcurve2DID>{pcurve});
    EXPECT_EQ(s.allLoopIDs(), std::vector<LoopID>{loop});
}


// The removal rule read literally: the walk, then what every coedge and face outside it still uses
// in the store as it stood, then the erasures. The store's removal must leave exactly this behind,
// map by map in order, however its bookkeeping got there.
BRepMaps removedByTheRule(BRepMaps maps, const ShapeID& shapeID) {
    std::unordered_set<ShellID, SaltedIDHash> shells;
    std::unordered_set<FaceID, SaltedIDHash> faces;
    std::unordered_set<LoopID, SaltedIDHash> loops;
    std::unordered_set<CoedgeID, SaltedIDHash> coedges;
    std::vector<EdgeID> edges;
    std::vector<VertexID> vertices;
    std::vector<CurveID> curves;
    std::vector<Pcurve2DID> pcurves;
    std::vector<SurfaceID> surfaces;
    const auto walkLoop = [&](const LoopID& id) {
        loops.insert(id);
        const Loop* loop = maps.loops.find(id);
        if (!loop) return;
        for (const CoedgeID& coedgeID : loop->coedges) {
            coedges.insert(coedgeID);
            const Coedge* coedge = maps.coedges.find(coedgeID);
            if (!coedge) continue;
            if (const Edge* edge = maps.edges.find(coedge->edge)) {
                edges.push_back(edge->id);
                vertices.push_back(edge->startVertex);
                vertices.push_back(edge->endVertex);
                curves.push_back(edge->curve);
            }
            pcurves.push_back(coedge->pcurve);
        }
    };
    for (const ShellID& shellID : maps.shapes.find(shapeID)->shells) {
        shells.insert(shellID);
        const Shell* shell = maps.shells.find(shellID);
        if (!shell) continue;
        for (const FaceID& faceID : shell->faces) {
            faces.insert(faceID);
            const Face* face = maps.faces.find(faceID);
            if (!face) continue;
            surfaces.push_back(face->surface);
            walkLoop(face->outerLoop);
            for (const LoopID& hole : face->holeLoops) walkLoop(hole);
        }
    }
    std::unordered_set<EdgeID, SaltedIDHash> usedEdges;
    std::unordered_set<VertexID, SaltedIDHash> usedVertices;
    std::unordered_set<CurveID, SaltedIDHash> usedCurves;
    std::unordered_set<Pcurve2DID, SaltedIDHash> usedPcurves;
    std::unordered_set<SurfaceID, SaltedIDHash> usedSurfaces;
    for (const auto& [id, coedge] : maps.coedges) {
        if (coedges.contains(id)) continue;
        usedEdges.insert(coedge.edge);
        usedPcurves.insert(coedge.pcurve);
        if (const Edge* edge = maps.edges.find(coedge.edge)) {
            usedVertices.insert(edge->startVertex);
            usedVertices.insert(edge->endVertex);
            usedCurves.insert(edge->curve);
        }
    }
    for (const auto& [id, face] : maps.faces)
        if (!faces.contains(id)) usedSurfaces.insert(face.surface);
    const auto eraseUnused = [](auto& map, const auto& candidates, const auto& used) {
        for (const auto& id : candidates)
            if (!used.contains(id)) map.erase(id);
    };
    maps.shapes.erase(shapeID);
    for (const ShellID& id : shells) maps.shells.erase(id);
    for (const FaceID& id : faces) maps.faces.erase(id);
    for (const LoopID& id : loops) maps.loops.erase(id);
    for (const CoedgeID& id : coedges) maps.coedges.erase(id);
    eraseUnused(maps.edges, edges, usedEdges);
    eraseUnused(maps.vertices, vertices, usedVertices);
    eraseUnused(maps.curves, curves, usedCurves);
    eraseUnused(maps.pcurves, pcurves, usedPcurves);
    eraseUnused(maps.surfaces, surfaces, usedSurfaces);
    return maps;
}

// Bodies on the points of a small lattice share vertices, edges and their curves as the solid
// builder's bodies do; loose coedges and faces outside every shape keep some of their records in use.
// Between removals, bodies are added, the store is snapshotted, rebuilt from its snapshot, and
// changed inside transactions that are undone; every removal must match the rule, and an undone
// transaction must leave the store as it was.
TEST(BRepRemoval, ManyRemovalsAmongAddsSnapshotsAndUndoneTransactionsFollowTheRule) {
    std::mt19937 random(104);
    const auto pick = [&](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    const auto corner = [&] { return Vec3d{double(pick(4)), double(pick(3)), double(pick(2))}; };
    auto store = std::make_unique<BRepDocument>(1e-9);
    std::vector<BRepSnapshot> held;
    const auto addBody = [&](BRepDocument& s) {
        std::array<Vec3d, 4> corners{corner(), corner(), corner(), corner()};
        for (std::size_t i = 1; i < 4; ++i)
            while (std::find(corners.begin(), corners.begin() + std::ptrdiff_t(i), corners[i]) !=
                   corners.begin() + std::ptrdiff_t(i))
                corners[i] = corner();
        addTetrahedron(s, corners);
    };
    const auto removeOne = [&](BRepDocument& s) {
        const std::vector<ShapeID> shapes = s.allShapeIDs();
        if (shapes.empty()) return;
        const ShapeID shape = shapes[pick(shapes.size())];
        const BRepMaps expected = removedByTheRule(s.snapshot().maps(), shape);
        s.removeShape(shape);
        breptest::expectSameStore(s, BRepSnapshot(expected));
    };
    const auto addLooseUse = [&](BRepDocument& s) {
        const std::vector<CoedgeID> coedges = s.allCoedgeIDs();
        if (coedges.empty()) return;
        const Coedge used = s.coedge(coedges[pick(coedges.size())]);
        s.addCoedge(used.edge, used.pcurve, true, LoopID::generate(), std::nullopt, SeamHint::none);
        const std::vector<FaceID> faces = s.allFaceIDs();
        s.addFace(s.face(faces[pick(faces.size())]).surface, LoopID::generate(), {}, ShellID::generate(), true);
    };
    for (int step = 0; step < 300; ++step) {
        switch (pick(12)) {
        case 0:
            held.push_back(store->snapshot());
            if (held.size() > 2) held.erase(held.begin());
            break;
        case 1:
            store = std::make_unique<BRepDocument>(store->snapshot(), 1e-9);
            break;
        case 2: {
            const BRepSnapshot before = store->snapshot();
            {
                BRepDocument::Transaction undone(*store);
                if (pick(2) == 0) addBody(*store);
                removeOne(*store);
                if (pick(2) == 0) addLooseUse(*store);
                removeOne(*store);
            }
            breptest::expectSameStore(*store, before);
            break;
        }
        case 3:
            addLooseUse(*store);
            break;
        case 4:
        case 5:
        case 6:
        case 7:
            addBody(*store);
            break;
        default:
            removeOne(*store);
        }
        if (HasFailure()) FAIL() << "at step " << step;
    }
}

}  // namespace
}  // namespace zintrel
