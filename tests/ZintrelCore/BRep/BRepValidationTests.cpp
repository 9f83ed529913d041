// Topological validation of the store: findings and their exact texts on small hand-built stores,
// their order, and what dangling references silence.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "ZintrelCore/Support/BRepTestSupport.hpp"

namespace zintrel {
namespace {

using Finding = BRepValidationError;

// Bare topology over a store: vertices, straight edges between them, and coedges in loops, with no
// surfaces or faces (validation reads none of those).
struct Sketch {
    BRepDocument store{1e-9};
    CurveID curve = store.addCurve(breptest::lineCurve({0, 0, 0}, {1, 0, 0}), std::nullopt);
    Pcurve2DID pcurve = store.addPcurve(breptest::uvLine({0, 0}, {1, 0}));
    std::vector<VertexID> v;

    explicit Sketch(int vertexCount) {
        for (int i = 0; i < vertexCount; ++i) v.push_back(store.addVertex({double(i), 0, 0}));
    }
    EdgeID edge(int from, int to) { return store.addEdge(curve, 0, 1, v[from], v[to]); }
    CoedgeID coedge(const EdgeID& edge, bool forward, const std::optional<CoedgeID>& partner = std::nullopt) {
        return store.addCoedge(edge, pcurve, forward, LoopID::generate(), partner, SeamHint::none);
    }
    // A forward coedge on a new edge from → to, for a loop; a second coedge outside any loop runs the
    // other way, so the edge is used twice and the manifold stage stays quiet.
    CoedgeID along(int from, int to) {
        const EdgeID e = edge(from, to);
        coedge(e, false);
        return coedge(e, true);
    }
    LoopID loop(const std::vector<CoedgeID>& coedges) {
        return store.addLoop(coedges, FaceID::generate(), true);
    }
};

std::vector<Finding::Case> cases(const std::vector<Finding>& findings) {
    std::vector<Finding::Case> result;
    for (const Finding& finding : findings) result.push_back(finding.value());
    return result;
}

std::vector<std::string> texts(const std::vector<Finding>& findings) {
    std::vector<std::string> result;
    for (const Finding& finding : findings) result.push_back(finding.description());
    return result;
}

TEST(BRepValidation, AClosedTetrahedronAndAnEmptyStoreHaveNoFindings) {
    BRepDocument empty(1e-9);
    EXPECT_TRUE(empty.validate().empty());
    EXPECT_NO_THROW(empty.validateOrThrow());

    BRepDocument s(1e-9);
    breptest::addTetrahedron(s, breptest::unitCorners);
    EXPECT_TRUE(s.validate().empty());
    EXPECT_NO_THROW(s.validateOrThrow());
}

TEST(BRepValidation, ABreakInsideALoopNamesTheCoedgeThatEndsAndTheOneThatStarts) {
    // Three coedges v0→v1, v2→v3 (its edge run backwards), v3→v0: only coedge 0 → 1 is broken (it
    // ends at v1, the next starts at v2).
    Sketch k(4);
    const EdgeID backwards = k.edge(3, 2);
    k.coedge(backwards, true);
    const LoopID loop = k.loop({k.along(0, 1), k.coedge(backwards, false), k.along(3, 0)});
    const std::vector<Finding> findings = k.store.validate();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0], Finding(Finding::LoopNotConnected{loop, 0, k.v[2], k.v[1]}));
    EXPECT_EQ(findings[0].description(), "Loop " + loop.description() + ": coedge[0] ends at " +
                                             k.v[1].description() + " but coedge[1] starts at " +
                                             k.v[2].description() + " - not connected");
}

TEST(BRepValidation, ABreakBetweenCoedgesOneAndTwoReportsIndexOne) {
    Sketch k(4);
    const LoopID loop = k.loop({k.along(0, 1), k.along(1, 2), k.along(3, 0)});
    const std::vector<std::string> found = texts(k.store.validate());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], "Loop " + loop.description() + ": coedge[1] ends at " + k.v[2].description() +
                            " but coedge[2] starts at " + k.v[3].description() + " - not connected");
}

TEST(BRepValidation, AConnectedChainThatDoesNotReturnIsNotClosed) {
    Sketch k(4);
    const LoopID loop = k.loop({k.along(0, 1), k.along(1, 2), k.along(2, 3)});
    const std::vector<Finding> findings = k.store.validate();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0], Finding(Finding::LoopNotClosed{loop, k.v[0], k.v[3]}));
    EXPECT_EQ(findings[0].description(), "Loop " + loop.description() + ": last coedge ends at " +
                                             k.v[3].description() + " but first coedge starts at " +
                                             k.v[0].description() + " - not closed");
}

TEST(BRepValidation, LoopsThatAreNotTestedGiveNoFindings) {
    Sketch k(4);
    // A single coedge between two different vertices.
    k.loop({k.coedge(k.edge(0, 1), true)});
    // A missing coedge silences the break between v1 and v2 (stored below, past the store's test).
    const LoopID withMissing = LoopID::generate();
    const std::vector<CoedgeID> listed{k.coedge(k.edge(0, 1), true), CoedgeID::generate(),
                                       k.coedge(k.edge(2, 3), true)};
    // A coedge whose edge goes missing silences the break between v3 and v1.
    const EdgeID doomed = k.edge(2, 3);
    k.loop({k.coedge(doomed, true), k.coedge(k.edge(1, 0), true)});
    k.loop({});
    BRepMaps maps = k.store.snapshot().maps();
    maps.edges.erase(doomed);
    maps.loops.insertOrAssign(withMissing, Loop{withMissing, listed, FaceID::generate(), true});
    const BRepDocument s(BRepSnapshot(maps), 1e-9);
    // Only the manifold stage speaks: every edge here is used once.
    const std::vector<Finding> findings = s.validate();
    EXPECT_EQ(findings.size(), 5u);
    for (const Finding& finding : findings)
        EXPECT_TRUE(std::holds_alternative<Finding::EdgeNotManifold>(finding.value()))
            << finding.description();
}

TEST(BRepValidation, PartnersMustNameEachOtherAndRunOppositeWays) {
    Sketch k(2);
    const EdgeID e = k.edge(0, 1);
    // A names B, B names nobody: one mismatch, from A.
    const CoedgeID b = k.coedge(e, false);
    const CoedgeID a = k.coedge(e, true, b);
    std::vector<Finding> findings = k.store.validate();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0], Finding(Finding::PartnerMismatch{a, b}));
    EXPECT_EQ(findings[0].description(), "Coedge " + a.description() + " has partner " + b.description() +
                                             ", but partner doesn't reference back");

    // Mutual partners running the same way: one finding, from the one whose UUID text sorts first.
    k.store.setPartner(b, a);
    k.store.setPartner(a, b);
    EXPECT_TRUE(k.store.validate().empty());
    Sketch same(2);
    const EdgeID f = same.edge(0, 1);
    const CoedgeID c = same.coedge(f, false);
    const CoedgeID d = same.coedge(f, false);
    same.store.linkPartners(c, d);
    const bool cFirst = c.uuid().uuidString() < d.uuid().uuidString();
    const CoedgeID& first = cFirst ? c : d;
    const CoedgeID& second = cFirst ? d : c;
    findings = same.store.validate();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0], Finding(Finding::PartnerSameDirection{first, second, false}));
    EXPECT_EQ(findings[0].description(), "Coedges " + first.description() + " and " + second.description() +
                                             " are partners but both have isForward=false");
}

TEST(BRepValidation, MismatchAndSameDirectionAreBothReportedAndSelfOrMissingPartnersAreNot) {
    Sketch k(2);
    const EdgeID e = k.edge(0, 1);
    // A names B, B names C: A's mismatch, and A and B run the same way (reported when A sorts first).
    const CoedgeID c = k.coedge(e, true);
    const CoedgeID b = k.coedge(e, true, c);
    const CoedgeID a = k.coedge(e, true, b);
    std::vector<Finding::Case> expected{Finding::PartnerMismatch{b, c}};
    if (b.uuid() < c.uuid()) expected.push_back(Finding::PartnerSameDirection{b, c, true});
    expected.push_back(Finding::PartnerMismatch{a, b});
    if (a.uuid() < b.uuid()) expected.push_back(Finding::PartnerSameDirection{a, b, true});
    expected.push_back(Finding::EdgeNotManifold{e, 3});
    EXPECT_EQ(cases(k.store.validate()), expected);

    Sketch quiet(2);
    const EdgeID g = quiet.edge(0, 1);
    const CoedgeID self = quiet.coedge(g, true);
    quiet.store.setPartner(self, self);
    quiet.coedge(g, false, CoedgeID::generate());  // partner missing from the store
    EXPECT_TRUE(quiet.store.validate().empty());
}

TEST(BRepValidation, EdgesUsedOtherThanTwiceAreNotManifold) {
    Sketch k(3);
    const EdgeID once = k.edge(0, 1);
    const EdgeID thrice = k.edge(1, 2);
    k.edge(2, 0);  // used by nobody: never reported
    const EdgeID missing = EdgeID::generate();
    k.coedge(thrice, true);
    k.coedge(once, true);
    k.coedge(thrice, false);
    k.coedge(thrice, false);
    BRepMaps maps = k.store.snapshot().maps();
    const CoedgeID onMissing = CoedgeID::generate();
    maps.coedges.insertOrAssign(onMissing, Coedge{onMissing, missing, k.pcurve, true, LoopID::generate(),
                                                  std::nullopt, SeamHint::none});
    BRepDocument s(BRepSnapshot(maps), 1e-9);
    const std::vector<Finding> findings = s.validate();
    EXPECT_EQ(cases(findings), (std::vector<Finding::Case>{Finding::EdgeNotManifold{thrice, 3},
                                                           Finding::EdgeNotManifold{once, 1},
                                                           Finding::EdgeNotManifold{missing, 1}}));
    EXPECT_EQ(findings[1].description(),
              "Edge " + once.description() + " has 1 coedges (expected 2 for manifold geometry)");
}

TEST(BRepValidation, StagesComeInOrderAndTheFirstFindingIsThrown) {
    Sketch k(3);
    k.coedge(k.edge(0, 2), true);  // a non-manifold edge made before the broken loop
    // Two coedges 0→1 then 1→0 on two edges: connected and closed, but each edge is used once.
    k.loop({k.coedge(k.edge(0, 1), true), k.coedge(k.edge(1, 0), true)});
    EXPECT_EQ(k.store.validate().size(), 3u);
    const LoopID broken = k.loop({k.coedge(k.edge(0, 1), true), k.coedge(k.edge(2, 0), true)});
    const std::vector<Finding> findings = k.store.validate();
    ASSERT_FALSE(findings.empty());
    EXPECT_TRUE(std::holds_alternative<Finding::LoopNotConnected>(findings[0].value()));
    EXPECT_TRUE(std::holds_alternative<Finding::EdgeNotManifold>(findings.back().value()));
    try {
        k.store.validateOrThrow();
        FAIL() << "no finding thrown";
    } catch (const BRepValidationError& error) {
        EXPECT_EQ(error, findings[0]);
        EXPECT_EQ(error.value(), Finding::Case(Finding::LoopNotConnected{broken, 0, k.v[2], k.v[1]}));
        EXPECT_STREQ(error.what(), findings[0].description().c_str());
    }
}

TEST(BRepValidation, TheLargestIndexStillPrintsItsSuccessor) {
    const LoopID loop = LoopID::generate();
    const VertexID a = VertexID::generate();
    const VertexID b = VertexID::generate();
    const Finding finding(Finding::LoopNotConnected{loop, std::numeric_limits<int64_t>::max(), a, b});
    EXPECT_NE(finding.description().find("coedge[9223372036854775807] ends at " + b.description() +
                                         " but coedge[9223372036854775808] starts at"),
              std::string::npos);
}

}  // namespace
}  // namespace zintrel
