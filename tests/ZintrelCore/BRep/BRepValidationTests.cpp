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

TEST(BRepValidation, AClosedTetrahedronAndAnEmptyStoreHaveNoFindings) {
    BRepDocument empty(1e-9);
    EXPECT_TRUE(empty.validate().empty());
    EXPECT_NO_THROW(empty.validateOrThrow());

    BRepDocument s(1e-9);
    breptest::addTetrahedron(s, breptest::unitCorners);
    EXPECT_TRUE(s.validate().empty());
    EXPECT_NO_THROW(s.validateOrThrow());
}

// Loops whose coedges run along the given vertex pairs, each finding exactly one fault.
TEST(BRepValidation, ALoopReportsItsFirstBreakOrItsOpenEnds) {
    struct Use {
        int from, to;
        bool onReversedEdge;  // the edge runs to → from and the coedge against it
    };
    struct LoopRow {
        const char* name;
        std::vector<Use> uses;
        bool broken;         // LoopNotConnected at coedgeIndex; otherwise LoopNotClosed
        int64_t coedgeIndex;
        int expected;        // the vertex the next coedge starts at (or the first coedge starts at)
        int actual;          // the vertex the coedge ends at (or the last coedge ends at)
    };
    const LoopRow cases[] = {
        // Only coedge 0 → 1 is broken: it ends at v1, the next starts at v2.
        {"BreakAfterTheFirstCoedgeBeforeOneOnAReversedEdge",
         {{0, 1, false}, {2, 3, true}, {3, 0, false}}, true, 0, 2, 1},
        {"BreakBetweenCoedgesOneAndTwo", {{0, 1, false}, {1, 2, false}, {3, 0, false}}, true, 1, 3, 2},
        {"ConnectedChainThatDoesNotReturn", {{0, 1, false}, {1, 2, false}, {2, 3, false}}, false, 0, 0, 3},
    };
    for (const LoopRow& c : cases) {
        SCOPED_TRACE(c.name);
        Sketch k(4);
        std::vector<CoedgeID> coedges;
        for (const Use& use : c.uses) {
            if (!use.onReversedEdge) {
                coedges.push_back(k.along(use.from, use.to));
                continue;
            }
            const EdgeID reversed = k.edge(use.to, use.from);
            k.coedge(reversed, true);
            coedges.push_back(k.coedge(reversed, false));
        }
        const LoopID loop = k.loop(coedges);
        const Finding expected =
            c.broken ? Finding(Finding::LoopNotConnected{loop, c.coedgeIndex, k.v[c.expected], k.v[c.actual]})
                     : Finding(Finding::LoopNotClosed{loop, k.v[c.expected], k.v[c.actual]});
        EXPECT_EQ(k.store.validate(), std::vector<Finding>{expected});
    }
}

// Each finding's message, for identifiers of fixed UUIDs.
TEST(BRepValidation, FindingsReadAsTheirMessages) {
    using breptest::identifierOf;
    const LoopID loop = identifierOf<LoopID>("1A2B3C4D-0000-4000-8000-000000000001");
    const VertexID ending = identifierOf<VertexID>("2B3C4D5E-0000-4000-8000-000000000002");
    const VertexID starting = identifierOf<VertexID>("3C4D5E6F-0000-4000-8000-000000000003");
    const CoedgeID coedge = identifierOf<CoedgeID>("4D5E6F70-0000-4000-8000-000000000004");
    const CoedgeID partner = identifierOf<CoedgeID>("5E6F7081-0000-4000-8000-000000000005");
    const EdgeID edge = identifierOf<EdgeID>("6F708192-0000-4000-8000-000000000006");
    struct MessageRow {
        const char* name;
        Finding finding;
        const char* message;
    };
    const MessageRow cases[] = {
        {"LoopNotConnected", Finding(Finding::LoopNotConnected{loop, 0, starting, ending}),
         "Loop L-1A2B3C4D: coedge[0] ends at V-2B3C4D5E but coedge[1] starts at V-3C4D5E6F - not connected"},
        // The index of the next coedge is printed even past the largest 64-bit integer.
        {"LoopNotConnectedAtTheLargestIndex",
         Finding(Finding::LoopNotConnected{loop, std::numeric_limits<int64_t>::max(), starting, ending}),
         "Loop L-1A2B3C4D: coedge[9223372036854775807] ends at V-2B3C4D5E but "
         "coedge[9223372036854775808] starts at V-3C4D5E6F - not connected"},
        {"LoopNotClosed", Finding(Finding::LoopNotClosed{loop, starting, ending}),
         "Loop L-1A2B3C4D: last coedge ends at V-2B3C4D5E but first coedge starts at V-3C4D5E6F - not closed"},
        {"PartnerMismatch", Finding(Finding::PartnerMismatch{coedge, partner}),
         "Coedge CE-4D5E6F70 has partner CE-5E6F7081, but partner doesn't reference back"},
        {"PartnerSameDirectionBackward", Finding(Finding::PartnerSameDirection{coedge, partner, false}),
         "Coedges CE-4D5E6F70 and CE-5E6F7081 are partners but both have isForward=false"},
        {"PartnerSameDirectionForward", Finding(Finding::PartnerSameDirection{coedge, partner, true}),
         "Coedges CE-4D5E6F70 and CE-5E6F7081 are partners but both have isForward=true"},
        {"EdgeNotManifold", Finding(Finding::EdgeNotManifold{edge, 1}),
         "Edge E-6F708192 has 1 coedges (expected 2 for manifold geometry)"},
    };
    for (const MessageRow& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.finding.description(), c.message);
        EXPECT_STREQ(c.finding.what(), c.message);
    }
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

}  // namespace
}  // namespace zintrel
