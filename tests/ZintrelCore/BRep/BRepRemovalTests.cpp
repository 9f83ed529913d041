// Removing a shape: what goes unconditionally (shells, faces, loops, coedges), what survives through
// a remaining coedge or face (edges, vertices, curves, pcurves, surfaces), and what is never touched.
#include <gtest/gtest.h>

#include <memory>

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

}  // namespace
}  // namespace zintrel
