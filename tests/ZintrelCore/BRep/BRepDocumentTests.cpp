// The B-rep store: look-ups and their errors, reference tests of the add operations with their
// reason texts, near-duplicate searches, patches, whole-map values and the error's descriptions.
#include "ZintrelCore/BRep/BRepDocument.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "ZintrelCore/Coding/PayloadCoding.hpp"
#include "ZintrelCore/Support/BRepTestSupport.hpp"
#include "ZintrelCore/Support/ErrorTestSupport.hpp"

namespace zintrel {
namespace {

using breptest::flatPatch;
using breptest::lineCurve;
using breptest::uvLine;
using errortest::thrownCase;
using Case = DocumentError::Case;

std::optional<Case> thrown(const std::function<void()>& call) {
    return thrownCase<DocumentError>(call);
}

// A store with one of everything, the references resolving.
struct Populated {
    std::shared_ptr<BRepDocument> store = std::make_shared<BRepDocument>(1e-9);
    VertexID a = store->addVertex({0, 0, 0});
    VertexID b = store->addVertex({1, 0, 0});
    CurveID curve = store->addCurve(lineCurve({0, 0, 0}, {1, 0, 0}), std::nullopt);
    EdgeID edge = store->addEdge(curve, 0, 1, a, b);
    Pcurve2DID pcurve = store->addPcurve(uvLine({0, 0}, {1, 0}));
    SurfaceID surface = store->addSurface(flatPatch({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), std::nullopt);
    LoopID loopID = LoopID::generate();
    FaceID face = store->addFace(surface, loopID, {}, ShellID::generate(), true);
    CoedgeID coedge = store->addCoedge(edge, pcurve, true, loopID, std::nullopt, SeamHint::none);
    LoopID loop = store->addLoop(loopID, {coedge}, face, true);
    ShapeID shape = store->addShape({});
    ShellID shell = store->addShell({face}, shape, true);

    // The ten counts, to show that a failed operation stored nothing.
    std::vector<int64_t> counts() const {
        return {store->vertexCount(), store->edgeCount(),  store->coedgeCount(), store->loopCount(),
                store->faceCount(),   store->shellCount(), store->shapeCount(),  store->surfaceCount(),
                store->curveCount(),  store->pcurveCount()};
    }
};

TEST(BRepDocument, AnEmptyStoreHoldsNothingAndFindsNothing) {
    const BRepDocument store(1e-9);
    const VertexID vertex = VertexID::generate();
    const EdgeID edge = EdgeID::generate();
    const CoedgeID coedge = CoedgeID::generate();
    const LoopID loop = LoopID::generate();
    const FaceID face = FaceID::generate();
    const ShellID shell = ShellID::generate();
    const ShapeID shape = ShapeID::generate();
    const SurfaceID surface = SurfaceID::generate();
    const CurveID curve = CurveID::generate();
    const Pcurve2DID pcurve = Pcurve2DID::generate();
    EXPECT_EQ(thrown([&] { store.vertex(vertex); }), Case(DocumentError::VertexNotFound{vertex}));
    EXPECT_EQ(thrown([&] { store.edge(edge); }), Case(DocumentError::EdgeNotFound{edge}));
    EXPECT_EQ(thrown([&] { store.coedge(coedge); }), Case(DocumentError::CoedgeNotFound{coedge}));
    EXPECT_EQ(thrown([&] { store.loop(loop); }), Case(DocumentError::LoopNotFound{loop}));
    EXPECT_EQ(thrown([&] { store.face(face); }), Case(DocumentError::FaceNotFound{face}));
    EXPECT_EQ(thrown([&] { store.shell(shell); }), Case(DocumentError::ShellNotFound{shell}));
    EXPECT_EQ(thrown([&] { store.shape(shape); }), Case(DocumentError::ShapeNotFound{shape}));
    EXPECT_EQ(thrown([&] { store.surface(surface); }), Case(DocumentError::SurfaceNotFound{surface}));
    EXPECT_EQ(thrown([&] { store.curve(curve); }), Case(DocumentError::CurveNotFound{curve}));
    EXPECT_EQ(thrown([&] { store.pcurve(pcurve); }), Case(DocumentError::PcurveNotFound{pcurve}));
    EXPECT_EQ(thrown([&] { store.curveGeometry(edge); }), Case(DocumentError::EdgeNotFound{edge}));
    EXPECT_EQ(thrown([&] { store.curveGeometry(curve); }), Case(DocumentError::CurveNotFound{curve}));
    EXPECT_EQ(thrown([&] { store.surfaceGeometry(face); }), Case(DocumentError::FaceNotFound{face}));

    EXPECT_EQ(store.vertexCount() + store.edgeCount() + store.coedgeCount() + store.loopCount() +
                  store.faceCount() + store.shellCount() + store.shapeCount() + store.surfaceCount() +
                  store.curveCount() + store.pcurveCount(),
              0);
    EXPECT_TRUE(store.allVertexIDs().empty() && store.allEdgeIDs().empty() && store.allFaceIDs().empty() &&
                store.allShapeIDs().empty() && store.allPcurveIDs().empty());
    EXPECT_FALSE(store.contains(vertex) || store.contains(face) || store.contains(pcurve));
    EXPECT_EQ(store.findVertexNear({0, 0, 0}, 1e9), std::nullopt);
    EXPECT_EQ(store.findVertexAt({0, 0, 0}), std::nullopt);
    EXPECT_EQ(store.findEdge(vertex, vertex), std::nullopt);
    EXPECT_EQ(store.findCurve(lineCurve({0, 0, 0}, {1, 0, 0}), 1e9), std::nullopt);

    BRepDocument growing(1e-9);
    const VertexID added = growing.addOrReuseVertex({1, 2, 3}, 1);
    EXPECT_EQ(growing.vertex(added), (Vertex{added, {1, 2, 3}}));
}

TEST(BRepDocument, AddsRecordsUnderFreshIdentifiersInAdditionOrder) {
    Populated p;
    EXPECT_EQ(p.store->allVertexIDs(), (std::vector<VertexID>{p.a, p.b}));
    EXPECT_EQ(p.store->vertex(p.b), (Vertex{p.b, {1, 0, 0}}));
    EXPECT_EQ(p.store->edge(p.edge), (Edge{p.edge, p.curve, 0, 1, p.a, p.b}));
    EXPECT_EQ(p.store->coedge(p.coedge),
              (Coedge{p.coedge, p.edge, p.pcurve, true, p.loopID, std::nullopt, SeamHint::none}));
    EXPECT_EQ(p.store->loop(p.loop), (Loop{p.loopID, {p.coedge}, p.face, true}));
    EXPECT_EQ(p.loop, p.loopID);
    EXPECT_EQ(p.store->face(p.face).outerLoop, p.loopID);
    EXPECT_EQ(p.store->shell(p.shell), (Shell{p.shell, {p.face}, p.shape, true}));
    EXPECT_EQ(p.store->shape(p.shape), (Shape{p.shape, {}}));
    EXPECT_EQ(p.store->surface(p.surface).geometry, flatPatch({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    EXPECT_EQ(p.store->curveGeometry(p.edge), lineCurve({0, 0, 0}, {1, 0, 0}));
    EXPECT_EQ(p.store->curveGeometry(p.curve), lineCurve({0, 0, 0}, {1, 0, 0}));
    EXPECT_EQ(p.store->surfaceGeometry(p.face), flatPatch({0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    EXPECT_EQ(p.store->pcurve(p.pcurve).geometry, uvLine({0, 0}, {1, 0}));
    EXPECT_EQ(p.counts(), (std::vector<int64_t>{2, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_TRUE(p.store->contains(p.edge) && p.store->contains(p.shell) && p.store->contains(p.curve));

    // Whole maps are values: later additions do not reach one taken before.
    const IDMap<VertexID, Vertex> before = p.store->allVertices();
    const VertexID c = p.store->addVertex({2, 0, 0});
    EXPECT_EQ(before.size(), 2u);
    EXPECT_FALSE(before.contains(c));
    EXPECT_EQ(p.store->allVertices().keys(), (std::vector<VertexID>{p.a, p.b, c}));

    p.store->setTolerance(1e-3);
    EXPECT_EQ(p.store->tolerance(), 1e-3);
}

// Reference tests: each failing operation throws the invalid case of the record being made (or the
// not-found case of the patched record) naming the first unresolved reference, and stores nothing.
TEST(BRepDocument, UnresolvedReferencesAreReportedInTestOrder) {
    Populated p;
    BRepDocument& s = *p.store;
    // Identifiers no record holds, of fixed UUIDs, so that the reasons are literal texts.
    const CurveID noCurve = breptest::identifierOf<CurveID>("A0000001-0000-4000-8000-000000000000");
    const VertexID noVertex = breptest::identifierOf<VertexID>("A0000002-0000-4000-8000-000000000000");
    const VertexID noOtherVertex = breptest::identifierOf<VertexID>("A0000003-0000-4000-8000-000000000000");
    const EdgeID noEdge = breptest::identifierOf<EdgeID>("A0000004-0000-4000-8000-000000000000");
    const Pcurve2DID noPcurve = breptest::identifierOf<Pcurve2DID>("A0000005-0000-4000-8000-000000000000");
    const CoedgeID noCoedge = breptest::identifierOf<CoedgeID>("A0000006-0000-4000-8000-000000000000");
    const SurfaceID noSurface = breptest::identifierOf<SurfaceID>("A0000007-0000-4000-8000-000000000000");
    const LoopID noLoop = breptest::identifierOf<LoopID>("A0000008-0000-4000-8000-000000000000");
    const FaceID noFace = breptest::identifierOf<FaceID>("A0000009-0000-4000-8000-000000000000");
    const ShellID noShell = breptest::identifierOf<ShellID>("A000000A-0000-4000-8000-000000000000");
    const ShapeID noShape = breptest::identifierOf<ShapeID>("A000000B-0000-4000-8000-000000000000");

    struct Row {
        const char* name;
        std::function<void()> call;
        Case expected;
    };
    const Row rows[] = {
        {"edge: curve before start vertex", [&] { s.addEdge(noCurve, 0, 1, noVertex, p.b); },
         DocumentError::InvalidEdge{"Curve CRV-A0000001 not found"}},
        {"edge: start before end vertex", [&] { s.addEdge(p.curve, 0, 1, noVertex, noOtherVertex); },
         DocumentError::InvalidEdge{"Start vertex V-A0000002 not found"}},
        {"edge: end vertex", [&] { s.addEdge(p.curve, 0, 1, p.a, noOtherVertex); },
         DocumentError::InvalidEdge{"End vertex V-A0000003 not found"}},
        {"reused edge that must be added", [&] { s.addOrReuseEdge(noCurve, 0, 1, p.a, noVertex); },
         DocumentError::InvalidEdge{"Curve CRV-A0000001 not found"}},
        {"coedge: edge before pcurve",
         [&] { s.addCoedge(noEdge, noPcurve, true, p.loop, std::nullopt, SeamHint::none); },
         DocumentError::InvalidCoedge{"Edge E-A0000004 not found"}},
        {"coedge: pcurve", [&] { s.addCoedge(p.edge, noPcurve, true, p.loop, std::nullopt, SeamHint::none); },
         DocumentError::InvalidCoedge{"Pcurve PC2D-A0000005 not found"}},
        {"loop: the missing coedge of the list",
         [&] {
             s.addLoop({p.coedge, noCoedge}, p.face, true);
         },
         DocumentError::InvalidLoop{"Coedge CE-A0000006 not found"}},
        {"loop under a given identifier", [&] { s.addLoop(p.loop, {noCoedge}, p.face, true); },
         DocumentError::InvalidLoop{"Coedge CE-A0000006 not found"}},
        {"face: surface before hole loops", [&] { s.addFace(noSurface, p.loop, {noLoop}, p.shell, true); },
         DocumentError::InvalidFace{"Surface SRF-A0000007 not found"}},
        {"face: hole loop",
         [&] {
             s.addFace(p.surface, p.loop, {p.loop, noLoop}, p.shell, true);
         },
         DocumentError::InvalidFace{"Hole loop L-A0000008 not found"}},
        {"shell: face",
         [&] {
             s.addShell({p.face, noFace}, p.shape, true);
         },
         DocumentError::InvalidShell{"Face F-A0000009 not found"}},
        {"shape: shell", [&] { s.addShape({noShell}); },
         DocumentError::InvalidShape{"Shell SH-A000000A not found"}},
        {"hole loops: face before loops", [&] { s.updateFaceHoleLoops(noFace, {noLoop}); },
         DocumentError::FaceNotFound{noFace}},
        {"hole loops: loop",
         [&] {
             s.updateFaceHoleLoops(p.face, {p.loop, noLoop});
         },
         DocumentError::InvalidFace{"Hole loop L-A0000008 not found"}},
        {"partner of a missing coedge", [&] { s.setPartner(noCoedge, p.coedge); },
         DocumentError::CoedgeNotFound{noCoedge}},
        {"link from a missing coedge", [&] { s.linkPartners(noCoedge, p.coedge); },
         DocumentError::CoedgeNotFound{noCoedge}},
        {"faces of a missing shell", [&] { s.updateShell(noShell, {p.face}); },
         DocumentError::ShellNotFound{noShell}},
        {"shells of a missing shape", [&] { s.updateShape(noShape, {p.shell}); },
         DocumentError::ShapeNotFound{noShape}},
        {"removal of a missing shape", [&] { s.removeShape(noShape); },
         DocumentError::ShapeNotFound{noShape}},
    };
    const std::vector<int64_t> counts = p.counts();
    const BRepSnapshot before = s.snapshot();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(thrown(row.call), row.expected);
        EXPECT_EQ(p.counts(), counts);
    }
    EXPECT_EQ(s.snapshot(), before);
}

// The adds look for the records they refer to at the map's end first: a record that was stored
// last and then undone, or whose successor in a list was undone, is no longer there and is refused.
TEST(BRepDocument, ReferencesToTheNewestRecordsUndoneAreRefused) {
    Populated p;
    BRepDocument& s = *p.store;
    // A pcurve and a coedge on it, added last and undone with the transaction that made them.
    const std::pair<Pcurve2DID, CoedgeID> undone = [&] {
        BRepDocument::Transaction transaction(s);
        const Pcurve2DID pcurve = s.addPcurve(uvLine({0, 0}, {0, 1}));
        return std::pair(pcurve, s.addCoedge(p.edge, pcurve, false, p.loop, std::nullopt, SeamHint::none));
    }();
    const Pcurve2DID undonePcurve = undone.first;
    const CoedgeID undoneCoedge = undone.second;
    const CoedgeID kept = s.addCoedge(p.edge, p.pcurve, false, p.loop, std::nullopt, SeamHint::none);
    struct Row {
        const char* name;
        std::function<void()> call;
        Case expected;
    };
    const Row rows[] = {
        {"coedge on the undone pcurve",
         [&] { s.addCoedge(p.edge, undonePcurve, true, p.loop, std::nullopt, SeamHint::none); },
         DocumentError::InvalidCoedge{"Pcurve " + undonePcurve.description() + " not found"}},
        {"loop ending with the undone coedge", [&] { s.addLoop({kept, undoneCoedge}, p.face, true); },
         DocumentError::InvalidLoop{"Coedge " + undoneCoedge.description() + " not found"}},
        {"the newest coedges with the undone one among them",
         [&] { s.addLoop({p.coedge, undoneCoedge, kept}, p.face, true); },
         DocumentError::InvalidLoop{"Coedge " + undoneCoedge.description() + " not found"}},
    };
    const std::vector<int64_t> counts = p.counts();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(thrown(row.call), row.expected);
        EXPECT_EQ(p.counts(), counts);
    }
    // The newest records themselves are accepted.
    EXPECT_NO_THROW(s.addLoop({p.coedge, kept}, p.face, true));
}

TEST(BRepDocument, ErrorsDescribeTheirCaseAndPayload) {
    const FaceID face = breptest::identifierOf<FaceID>("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const Pcurve2DID pcurve = breptest::identifierOf<Pcurve2DID>("0A1B2C3D-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(DocumentError(DocumentError::FaceNotFound{face}).description(),
              "DocumentError.faceNotFound(F-E621E1F8)");
    EXPECT_EQ(DocumentError(DocumentError::PcurveNotFound{pcurve}).description(),
              "DocumentError.pcurveNotFound(PC2D-0A1B2C3D)");
    EXPECT_EQ(DocumentError(DocumentError::InvalidEdge{"Curve CRV-0123ABCD not found"}).description(),
              "DocumentError.invalidEdge(reason: \"Curve CRV-0123ABCD not found\")");
    EXPECT_EQ(DocumentError(DocumentError::InvalidSurface{"x"}).description(),
              "DocumentError.invalidSurface(reason: \"x\")");
    EXPECT_NE(DocumentError(DocumentError::InvalidEdge{"x"}), DocumentError(DocumentError::InvalidFace{"x"}));
    const BRepDocument store(1e-9);
    try {
        store.face(face);
        FAIL();
    } catch (const ZintrelError& error) {
        EXPECT_STREQ(error.what(), "DocumentError.faceNotFound(F-E621E1F8)");
    }
}

TEST(BRepDocument, ReferencesOutsideTheTestedListAreStoredUntested) {
    Populated p;
    BRepDocument& s = *p.store;
    const LoopID danglingLoop = LoopID::generate();
    const CoedgeID danglingPartner = CoedgeID::generate();
    const CoedgeID c = s.addCoedge(p.edge, p.pcurve, false, danglingLoop, danglingPartner, SeamHint::start);
    EXPECT_EQ(s.coedge(c).loop, danglingLoop);
    EXPECT_EQ(s.coedge(c).partner, danglingPartner);

    const FaceID danglingFace = FaceID::generate();
    const LoopID empty = s.addLoop({}, danglingFace, false);
    EXPECT_EQ(s.loop(empty), (Loop{empty, {}, danglingFace, false}));

    const FaceID f = s.addFace(p.surface, danglingLoop, {empty}, ShellID::generate(), false);
    EXPECT_EQ(s.face(f).outerLoop, danglingLoop);
    EXPECT_EQ(s.shell(s.addShell({}, ShapeID::generate(), true)).faces, std::vector<FaceID>{});

    // Parameters are neither ordered nor held to the curve's range.
    const EdgeID backwards = s.addEdge(p.curve, 5, -3, p.b, p.b);
    EXPECT_EQ(s.edge(backwards).parameterRange(), (ClosedRange{-3, 5}));

    s.setPartner(p.coedge, danglingPartner);
    EXPECT_EQ(s.coedge(p.coedge).partner, danglingPartner);
    s.updateShell(p.shell, {danglingFace});
    EXPECT_EQ(s.shell(p.shell).faces, std::vector<FaceID>{danglingFace});
    s.updateShape(p.shape, {ShellID::generate(), p.shell});
    EXPECT_EQ(s.shape(p.shape).shells.back(), p.shell);
}

TEST(BRepDocument, PatchesReplaceOneFieldAndKeepTheRecordsPlace) {
    Populated p;
    BRepDocument& s = *p.store;
    const CoedgeID other = s.addCoedge(p.edge, p.pcurve, false, p.loop, std::nullopt, SeamHint::vStart);
    s.linkPartners(p.coedge, other);
    EXPECT_EQ(s.coedge(p.coedge),
              (Coedge{p.coedge, p.edge, p.pcurve, true, p.loopID, other, SeamHint::none}));
    EXPECT_EQ(s.coedge(other).partner, p.coedge);
    EXPECT_EQ(s.allCoedgeIDs(), (std::vector<CoedgeID>{p.coedge, other}));

    // Not atomic: the first half stays when the second coedge is missing.
    const CoedgeID missing = CoedgeID::generate();
    EXPECT_EQ(thrown([&] { s.linkPartners(other, missing); }), Case(DocumentError::CoedgeNotFound{missing}));
    EXPECT_EQ(s.coedge(other).partner, missing);

    const LoopID hole = s.addLoop({}, p.face, false);
    s.updateFaceHoleLoops(p.face, {hole});
    EXPECT_EQ(s.face(p.face).holeLoops, std::vector<LoopID>{hole});
    EXPECT_EQ(s.loop(hole).face, p.face);
    // A refused update leaves the list as it was.
    EXPECT_TRUE(thrown([&] { s.updateFaceHoleLoops(p.face, {LoopID::generate()}); }).has_value());
    EXPECT_EQ(s.face(p.face).holeLoops, std::vector<LoopID>{hole});

    // A loop stored again under its identifier is replaced where it stood.
    const LoopID later = s.addLoop({p.coedge}, p.face, false);
    EXPECT_EQ(s.addLoop(p.loop, {other, p.coedge}, p.face, false), p.loop);
    EXPECT_EQ(s.loop(p.loop), (Loop{p.loop, {other, p.coedge}, p.face, false}));
    EXPECT_EQ(s.allLoopIDs(), (std::vector<LoopID>{p.loop, hole, later}));
}

TEST(BRepDocument, VertexSearchIsStrictAndTakesTheFirstInOrder) {
    BRepDocument s(1e-3);
    const VertexID origin = s.addVertex({0, 0, 0});
    const VertexID near = s.addVertex({1e-6, 0, 0});
    EXPECT_EQ(s.findVertexNear({-0.5, 0, 0}, 0.5), std::nullopt);  // exactly at the tolerance
    EXPECT_EQ(s.findVertexNear({-0.5, 0, 0}, std::nextafter(0.5, 1.0)), origin);
    EXPECT_EQ(s.findVertexNear({0, 0, 0}, 0), std::nullopt);
    EXPECT_EQ(s.findVertexNear({1e-6, 0, 0}, 1e-3), origin);  // both qualify; the earlier one wins
    EXPECT_EQ(s.findVertexNear({1e-6, 0, 0}, 5e-7), near);
    EXPECT_EQ(s.findVertexNear({0, 0, 0}, std::nan("")), std::nullopt);

    // findVertexAt searches within 1e-9 whatever the store's tolerance is.
    EXPECT_EQ(s.findVertexAt({2e-6, 0, 0}), std::nullopt);
    EXPECT_EQ(s.findVertexAt({1e-6 + 1e-10, 0, 0}), near);

    // Reuse returns the found vertex unmoved; a zero tolerance always adds.
    EXPECT_EQ(s.addOrReuseVertex({3e-4, 0, 0}, 1e-3), origin);
    EXPECT_EQ(s.vertex(origin).position, (Vec3d{0, 0, 0}));
    EXPECT_EQ(s.vertexCount(), 2);
    const VertexID added = s.addOrReuseVertex({0, 0, 0}, 0);
    EXPECT_NE(added, origin);
    EXPECT_EQ(s.allVertexIDs(), (std::vector<VertexID>{origin, near, added}));
}

TEST(BRepDocument, EdgeReuseIgnoresTheCurveAndReportsTheDirection) {
    Populated p;
    BRepDocument& s = *p.store;
    const CurveID missingCurve = CurveID::generate();
    EXPECT_EQ(s.findEdge(p.b, p.a), p.edge);
    EXPECT_EQ(s.addOrReuseEdge(missingCurve, 7, 8, p.b, p.a), (BRepDocument::ReusedEdge{p.edge, false}));
    EXPECT_EQ(s.addOrReuseEdge(missingCurve, 7, 8, p.a, p.b), (BRepDocument::ReusedEdge{p.edge, true}));
    EXPECT_EQ(s.edgeCount(), 1);
    EXPECT_EQ(s.edge(p.edge), (Edge{p.edge, p.curve, 0, 1, p.a, p.b}));

    // A second edge between the same vertices is never the one found.
    const EdgeID second = s.addEdge(p.curve, 0, 1, p.b, p.a);
    EXPECT_EQ(s.findEdge(p.a, p.b), p.edge);
    EXPECT_NE(second, p.edge);

    // A closed edge at one vertex is found forward.
    const EdgeID loopEdge = s.addEdge(p.curve, 0, 1, p.a, p.a);
    EXPECT_EQ(s.addOrReuseEdge(p.curve, 0, 1, p.a, p.a), (BRepDocument::ReusedEdge{loopEdge, true}));

    const VertexID c = s.addVertex({0, 1, 0});
    const BRepDocument::ReusedEdge added = s.addOrReuseEdge(p.curve, 0.25, 0.75, c, p.a);
    EXPECT_TRUE(added.isForward);
    EXPECT_EQ(s.edge(added.edge), (Edge{added.edge, p.curve, 0.25, 0.75, c, p.a}));
}

TEST(BRepDocument, CurveMatchingComparesFivePointsAtTheSameFractions) {
    BRepDocument s(1e-9);
    const NURBSCurve line = lineCurve({0, 0, 0}, {4, 0, 0});
    const CurveID reversed = s.addCurve(lineCurve({4, 0, 0}, {0, 0, 0}), std::nullopt);
    // The same points over the parameter range 0 … 2: fractions, not parameters, are compared.
    const CurveID stretched = s.addCurve(NURBSCurve(1, {{0, 0, 0}, {4, 0, 0}}, {1, 1}, {0, 0, 2, 2}, 1e-9),
                                         CurveElementType::Line{{0, 0, 0}, {4, 0, 0}});
    const CurveID copy = s.addCurve(line, std::nullopt);

    EXPECT_EQ(s.findCurve(line, 1e-12), stretched);
    EXPECT_EQ(s.findCurve(line, 0), std::nullopt);
    EXPECT_EQ(s.findCurve(lineCurve({4, 0, 0}, {0, 0, 0}), 1e-12), reversed);
    // The ends coincide, but the inner samples lie 0.15 to 0.2 off: rejected at a tolerance of 0.1.
    EXPECT_EQ(
        s.findCurve(NURBSCurve(2, {{0, 0, 0}, {2, 0.4, 0}, {4, 0, 0}}, {1, 1, 1}, {0, 0, 0, 1, 1, 1}, 1e-9),
                    0.1),
        std::nullopt);
    EXPECT_NE(copy, stretched);
}

// ---- Notes of oriented faces --------------------------------------------------------------------

// A boolean notes a face whose loops need no turning; a later boolean that reads the face whole then
// trusts its loops. The note must go with every write that may change what it rests on (the face,
// its loops, their coedges' (u, v) curves), and a face made inside an undone transaction takes its
// note with it; the partner links a build makes, with or without a snapshot held, leave it.
TEST(BRepDocument, ANoteOfAnOrientedFaceGoesWithEveryWriteItRestsOn) {
    struct WriteCase {
        const char* name;
        std::function<void(Populated&)> write;
        bool kept;
    };
    const std::vector<WriteCase> cases{
        {"a partner linked", [](Populated& p) { p.store->linkPartners(p.coedge, p.coedge); }, true},
        {"a partner linked while a snapshot is held",
         [](Populated& p) {
             const BRepSnapshot held = p.store->snapshot();
             p.store->linkPartners(p.coedge, p.coedge);
         },
         true},
        {"records added and the shell patched",
         [](Populated& p) {
             p.store->addVertex({3, 3, 3});
             p.store->updateShell(p.shell, {p.face});
         },
         true},
        {"the face's holes patched", [](Populated& p) { p.store->updateFaceHoleLoops(p.face, {}); }, false},
        {"its loop written again",
         [](Populated& p) {
             const Loop loop = p.store->loop(p.loop);
             p.store->addLoop(loop.id, loop.coedges, loop.face, loop.isOuter);
         },
         false},
        {"its shape removed",
         [](Populated& p) {
             p.store->updateShape(p.shape, {p.shell});
             p.store->removeShape(p.shape);
         },
         false},
    };
    for (const WriteCase& c : cases) {
        Populated p;
        p.store->noteOrientedFace(p.face);
        c.write(p);
        EXPECT_EQ(p.store->isOrientedFace(p.face), c.kept) << c.name;
        // A store made from a snapshot (as one read from a file is) starts without notes.
        EXPECT_FALSE(BRepDocument(p.store->snapshot(), 1e-9).isOrientedFace(p.face)) << c.name;
    }

    Populated p;
    FaceID made = FaceID::generate();
    {
        BRepDocument::Transaction transaction(*p.store);
        made = p.store->addFace(p.surface, LoopID::generate(), {}, p.shell, true);
        p.store->noteOrientedFace(made);
        ASSERT_TRUE(p.store->isOrientedFace(made));
    }
    EXPECT_FALSE(p.store->contains(made));
    EXPECT_FALSE(p.store->isOrientedFace(made));
}

// ---- Transactions ------------------------------------------------------------------------------

// Every kind of write a multi-step operation makes: adds of each kind, a loop stored under a prepared
// identifier and one replaced in place, each patch, and the removal of a shape.
void writeEverything(Populated& p, const breptest::Tetrahedron& body) {
    BRepDocument& s = *p.store;
    const VertexID c = s.addVertex({0, 1, 0});
    const CurveID curve = s.addCurve(lineCurve({1, 0, 0}, {0, 1, 0}), std::nullopt);
    const EdgeID edge = s.addEdge(curve, 0, 1, p.b, c);
    const Pcurve2DID pcurve = s.addPcurve(uvLine({1, 0}, {0, 1}));
    const SurfaceID surface = s.addSurface(flatPatch({0, 0, 0}, {0, 1, 0}, {1, 0, 0}), std::nullopt);
    const LoopID loopID = LoopID::generate();
    const FaceID face = s.addFace(surface, loopID, {}, p.shell, false);
    const CoedgeID coedge = s.addCoedge(edge, pcurve, false, loopID, std::nullopt, SeamHint::none);
    s.addLoop(loopID, {coedge}, face, true);
    s.addLoop(p.loop, {coedge, p.coedge}, face, false);
    const LoopID hole = s.addLoop({}, p.face, false);
    s.updateFaceHoleLoops(p.face, {hole});
    s.linkPartners(p.coedge, coedge);
    s.updateShell(p.shell, {p.face, face});
    const ShapeID shape = s.addShape({p.shell});
    s.updateShape(p.shape, {p.shell});
    s.removeShape(body.shape);
    s.updateShape(shape, {});
}

TEST(BRepDocumentTransaction, UndoesEveryKindOfWriteUnlessCommitted) {
    Populated p;
    BRepDocument& s = *p.store;
    const breptest::Tetrahedron body = breptest::addTetrahedron(s, breptest::unitCorners);
    const BRepSnapshot before = s.snapshot();
    {
        BRepDocument::Transaction transaction(s);
        writeEverything(p, body);
        ASSERT_FALSE(s.snapshot() == before);
    }
    breptest::expectSameStore(s, before);

    {
        BRepDocument::Transaction transaction(s);
        writeEverything(p, body);
        transaction.commit();
    }
    EXPECT_FALSE(s.contains(body.shape));
    EXPECT_EQ(s.shapeCount(), 2);
}

// The undo runs however the operation ends, and a store written after a failed operation writes
// on from the state it had before it.
TEST(BRepDocumentTransaction, AThrowInsideLeavesTheStoreAsItWas) {
    Populated p;
    BRepDocument& s = *p.store;
    const BRepSnapshot before = s.snapshot();
    const VertexID missing = VertexID::generate();
    EXPECT_TRUE(thrown([&] {
                    BRepDocument::Transaction transaction(s);
                    const VertexID c = s.addVertex({0, 1, 0});
                    s.addEdge(p.curve, 0, 1, c, missing);
                    transaction.commit();
                }).has_value());
    breptest::expectSameStore(s, before);
    const VertexID after = s.addVertex({5, 5, 5});
    EXPECT_EQ(s.allVertexIDs(), (std::vector<VertexID>{p.a, p.b, after}));
}

// The journal counts adds rather than keeping an entry for each, and keeps the record a patch
// replaced only where the record is older than the innermost transaction: records added and then
// patched inside it go with it, records an enclosing transaction added come back as they were.
TEST(BRepDocumentTransaction, UndoesPatchesOfRecordsAddedInsideAndOutsideTheInnerTransaction) {
    Populated p;
    BRepDocument& s = *p.store;
    const BRepSnapshot before = s.snapshot();
    {
        BRepDocument::Transaction outer(s);
        const ShapeID shape = s.addShape({});
        s.updateShape(shape, {p.shell});
        const VertexID vertex = s.addVertex({0, 1, 0});
        const BRepSnapshot outerState = s.snapshot();
        {
            BRepDocument::Transaction inner(s);
            s.updateShape(shape, {});  // added by the outer transaction
            const ShapeID innerShape = s.addShape({p.shell});
            s.updateShape(innerShape, {});  // added and patched inside
            s.addVertex({0, 2, 0});
            s.updateShell(p.shell, {});  // older than both
            s.addVertex({0, 3, 0});
            ASSERT_FALSE(s.snapshot() == outerState);
        }
        breptest::expectSameStore(s, outerState);
        EXPECT_EQ(s.shape(shape).shells, std::vector<ShellID>{p.shell});
        // A committed inner transaction that removes a shape between its adds answers to the outer one.
        {
            BRepDocument::Transaction inner(s);
            const ShapeID innerShape = s.addShape({});
            s.updateShape(innerShape, {p.shell});
            s.removeShape(p.shape);
            s.addVertex({0, 4, 0});
            s.updateShape(innerShape, {});
            inner.commit();
        }
        EXPECT_FALSE(s.contains(p.shape));
        EXPECT_TRUE(s.contains(vertex));
    }
    breptest::expectSameStore(s, before);
    // The store writes on from its state before.
    const VertexID after = s.addVertex({5, 5, 5});
    EXPECT_EQ(s.allVertexIDs(), (std::vector<VertexID>{p.a, p.b, after}));
}

// The solid builder links the coedges it has just made. Where no snapshot shares the coedges (the
// tests above hold one, and every write then copies the map first) a link is made in the record
// where it lies, and undone by the coedge's age all the same: a coedge older than the innermost
// transaction comes back as it was, one added inside it goes with it.
TEST(BRepDocumentTransaction, UndoesPartnersLinkedWhileNoSnapshotIsHeld) {
    Populated p;
    BRepDocument& s = *p.store;
    // The snapshot lives only as long as its encoding takes.
    const auto bytes = [&] { return PayloadEncoder().encode(s.snapshot()); };
    const auto addCoedge = [&] {
        return s.addCoedge(p.edge, p.pcurve, false, p.loopID, std::nullopt, SeamHint::none);
    };
    const Bytes before = bytes();
    {
        BRepDocument::Transaction outer(s);
        const CoedgeID outerCoedge = addCoedge();
        const Bytes outerState = bytes();
        {
            BRepDocument::Transaction inner(s);
            const CoedgeID innerCoedge = addCoedge();
            s.linkPartners(p.coedge, innerCoedge);     // older than both transactions
            s.linkPartners(outerCoedge, innerCoedge);  // added by the outer one
            EXPECT_EQ(s.coedge(p.coedge).partner, innerCoedge);
            EXPECT_EQ(s.coedge(outerCoedge).partner, innerCoedge);
            EXPECT_EQ(s.coedge(innerCoedge).partner, outerCoedge);
        }
        EXPECT_EQ(bytes(), outerState);
        {
            BRepDocument::Transaction inner(s);
            s.linkPartners(p.coedge, outerCoedge);
            inner.commit();
        }
        EXPECT_EQ(s.coedge(p.coedge).partner, outerCoedge);
        EXPECT_EQ(s.coedge(outerCoedge).partner, p.coedge);
    }
    EXPECT_EQ(bytes(), before);
    s.setPartner(p.coedge, p.coedge);
    EXPECT_EQ(s.coedge(p.coedge).partner, p.coedge);
}

TEST(BRepDocumentTransaction, NestedTransactionsAnswerToTheOutermost) {
    Populated p;
    BRepDocument& s = *p.store;
    const BRepSnapshot before = s.snapshot();
    // An inner commit is undone with the outer transaction.
    {
        BRepDocument::Transaction outer(s);
        s.addVertex({0, 1, 0});
        {
            BRepDocument::Transaction inner(s);
            s.linkPartners(p.coedge, p.coedge);
            s.removeShape(p.shape);
            inner.commit();
        }
    }
    breptest::expectSameStore(s, before);

    // An inner failure is undone alone; the outer transaction keeps what came before and after it.
    std::vector<VertexID> kept;
    {
        BRepDocument::Transaction outer(s);
        kept.push_back(s.addVertex({0, 1, 0}));
        {
            BRepDocument::Transaction inner(s);
            s.addVertex({0, 2, 0});
            s.updateShell(p.shell, {});
        }
        kept.push_back(s.addVertex({0, 3, 0}));
        outer.commit();
    }
    EXPECT_EQ(s.allVertexIDs(), (std::vector<VertexID>{p.a, p.b, kept[0], kept[1]}));
    EXPECT_EQ(s.shell(p.shell).faces, std::vector<FaceID>{p.face});

    // A snapshot taken inside a transaction stays what it was when the transaction is undone.
    const BRepSnapshot beforeThird = s.snapshot();
    BRepSnapshot inside = beforeThird;
    {
        BRepDocument::Transaction transaction(s);
        s.addVertex({0, 4, 0});
        inside = s.snapshot();
    }
    breptest::expectSameStore(s, beforeThird);
    EXPECT_EQ(inside.vertices().size(), beforeThird.vertices().size() + 1);
}

}  // namespace
}  // namespace zintrel
