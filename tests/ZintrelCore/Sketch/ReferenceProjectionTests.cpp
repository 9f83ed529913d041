/*
 * Checks how edges of a solid become reference elements in a sketch, and how a fresh set of them
 * is matched to an older one. An edge is first tested for lying in the sketch plane, then turned
 * into a line, arc or circle segment from its curve and an optional hint that describes its shape.
 * Helpers build the curve and the hint separately, so a test can make them disagree and show which
 * of the two decides. The matching tests then follow ids, order and the broken flag when the fresh
 * elements differ from the old ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Modeling/Extrusion.hpp"
#include "ZintrelCore/Sketch/ReferenceProjection.hpp"
#include "ZintrelCore/Sketch/SegmentGeometry.hpp"

namespace zintrel::DOdi {
namespace {

constexpr double pi = std::numbers::pi;
// Offsets in these tests are multiples of this value, such as 0.5 * t for inside and 2 * t for
// outside, so they keep their meaning if the tolerance changes.
constexpr double t = referenceProjectionTolerance;
const SketchPlane xy = SketchPlane::xy;
const Plane upward{{0, 0, 1}, {0, 0, 0}};
// The same plane as upward with the opposite normal. An arc hint measures its sense about its own
// normal, so this swaps clockwise and counterclockwise as seen from above.
const Plane downward{{0, 0, -1}, {0, 0, 0}};

NURBSCurve lineCurve(Vec3d from, Vec3d to) { return NURBSCurve::line(from, to, 1e-9); }

// The hint carries its own end points, which need not agree with those of the curve it is used
// with.
CurveElementType lineHint(Vec3d from, Vec3d to) { return CurveElementType::Line{from, to}; }

// The angles are given in radians. A range of 2 * pi describes a full turn.
CurveElementType arcHint(Vec3d center, double radius, double from, double to, Plane plane, ArcDirection direction) {
    return CurveElementType::Arc{center, radius, Angle::rad(from), Angle::rad(to), plane, direction};
}

// A degree-1 curve through the ten points at parameters k/9, so each sample of the plane test hits
// one control point exactly.
NURBSCurve polylineThroughSamples(const std::vector<Vec3d>& points) {
    // A curve of degree 1 needs two more knots than points, with the end knots doubled so that it
    // starts and ends on its end points. Three points give 0, 0, 0.5, 1, 1. At least two points
    // are needed, since the spacing divides by their number less one.
    std::vector<double> knots{0};
    for (std::size_t k = 0; k < points.size(); ++k) knots.push_back(double(k) / double(points.size() - 1));
    knots.push_back(1);
    return NURBSCurve(1, points, std::vector<double>(points.size(), 1.0), knots, 1e-9);
}

// The edge gets new ids on each call, and its vertices are stored nowhere, so these tests must
// take end positions from the curve and the parameter range.
Edge edgeOn(const CurveID& curve, double tStart = 0, double tEnd = 1) {
    return Edge{EdgeID::generate(), curve, tStart, tEnd, VertexID::generate(), VertexID::generate()};
}

// A provider holding only edges and their curves: what projection reads.
class EdgeProvider {
public:
    // An edge on a new curve; the edge's id.
    EdgeID add(NURBSCurve geometry, std::optional<CurveElementType> hint, double tStart = 0, double tEnd = 1) {
        const CurveID curve = CurveID::generate();
        // The key and the id inside the record must be the same, because the edge made next refers
        // to the curve by that id.
        maps_.curves.insertOrAssign(curve, Curve{curve, std::move(geometry), std::move(hint)});
        return addEdge(edgeOn(curve, tStart, tEnd));
    }
    // Stores the edge without checking its curve, which lets a test add one whose curve does not
    // exist.
    EdgeID addEdge(const Edge& edge) {
        maps_.edges.insertOrAssign(edge.id, edge);
        return edge.id;
    }
    BRepSnapshot snapshot() const { return BRepSnapshot(maps_); }

private:
    BRepMaps maps_;
};

// Projects without any provider. The edge covers parameters 0 to 1 and its curve id names nothing,
// as the geometry is handed over directly.
ProfileSegment projected(const NURBSCurve& geometry, const std::optional<CurveElementType>& hint,
                         const SketchPlane& plane = xy) {
    return projectEdgeToSegment(edgeOn(CurveID::generate()), hint, geometry, plane);
}

// Five edges go in and one comes out. The others must drop out quietly, without an exception and
// without a broken element in their place.
TEST(ReferenceProjection, EdgesInThePlaneBecomeUnbrokenElementsAndTheRestAreSkipped) {
    EdgeProvider provider;
    provider.add(lineCurve({0, 0, 0}, {10, 0, 0}), lineHint({0, 0, 0}, {10, 0, 0}));
    provider.add(lineCurve({0, 0, 1}, {10, 0, 1}), lineHint({0, 0, 1}, {10, 0, 1}));  // above the plane
    provider.add(lineCurve({0, 0, 0}, {0, 0, 5}), lineHint({0, 0, 0}, {0, 0, 5}));    // leaves it
    provider.addEdge(edgeOn(CurveID::generate()));  // its curve is missing
    // Damaged parameters: the hint says in plane, but the ends are not numbers.
    provider.add(lineCurve({0, 0, 0}, {3, 0, 0}), lineHint({0, 0, 0}, {3, 0, 0}),
                 std::numeric_limits<double>::quiet_NaN(), 1);
    const UUID feature = UUID::random();
    const BRepSnapshot brep = provider.snapshot();
    const std::vector<ReferenceElement> elements = extractReferenceGeometry(brep, xy, feature, t);
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].projectedSegment, ProfileSegment::line({0, 0}, {10, 0}));
    EXPECT_EQ(elements[0].sourceFeatureId, feature);
    EXPECT_FALSE(elements[0].isBroken);

    // A second extraction gives equal segments but new ids. Keeping an identity across extractions
    // is the work of matchReferenceGeometry, so ids from two runs must not be compared directly.
    const std::vector<ReferenceElement> again = extractReferenceGeometry(brep, xy, feature, t);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0].id, elements[0].id);
    EXPECT_EQ(again[0].projectedSegment, elements[0].projectedSegment);
}

TEST(ReferenceProjection, SketchCoordinatesFollowTheStoredAxes) {
    // On the xz plane v runs along normal × x = (0, −1, 0) × (1, 0, 0) = (0, 0, 1).
    const SketchPlane xz = SketchPlane::xz;
    const NURBSCurve curve = lineCurve({1, 0, 2}, {4, 0, 6});
    EXPECT_TRUE(edgeOnPlane(edgeOn(CurveID::generate()), lineHint({1, 0, 2}, {4, 0, 6}), curve, xz, t));
    EXPECT_EQ(projected(curve, lineHint({1, 0, 2}, {4, 0, 6}), xz),
              ProfileSegment::line(xz.point(Vec3d{1, 0, 2}), xz.point(Vec3d{4, 0, 6})));
    // An unnormalised normal is judged by its direction.
    const SketchPlane tall{{0, 0, 0}, {0, 0, 1000}, {1, 0, 0}};
    // Multiplied by the raw normal, the offset of 0.5 * t would come out as 500 * t and be
    // refused. Dividing by the normal's length keeps it within the tolerance.
    EXPECT_TRUE(edgeOnPlane(edgeOn(CurveID::generate()), lineHint({0, 0, 0.5 * t}, {5, 5, 0}),
                            lineCurve({0, 0, 0}, {5, 5, 0}), tall, t));
    // The curve is the same as above and lies in the plane. Only the hint has moved, to 2 * t, so
    // a line is judged by the ends in its hint.
    EXPECT_FALSE(edgeOnPlane(edgeOn(CurveID::generate()), lineHint({0, 0, 2 * t}, {5, 5, 0}),
                             lineCurve({0, 0, 0}, {5, 5, 0}), tall, t));
}

TEST(ReferenceProjection, ArcsKeepOrFlipTheirSenseAndSnapTheRadius) {
    // The hinted radius is 5 in all the cases. The measured value is the distance of the curve's
    // ends from the centre, and radius is what the segment should report.
    struct Case {
        std::string name;
        double measured;
        Plane plane;
        ArcDirection hinted;
        double radius;
        ArcDirection projectedDirection;
    };
    // The sense flips when the hint's normal points away from the sketch normal. The hinted radius
    // replaces the measured one when they nearly agree: 5 + 5e-8 becomes exactly 5, while 5.001 is
    // kept as measured.
    const std::vector<Case> cases{
        {"same side", 5, upward, ArcDirection::counterclockwise, 5, ArcDirection::counterclockwise},
        {"plane facing away", 5, downward, ArcDirection::counterclockwise, 5, ArcDirection::clockwise},
        {"clockwise facing away", 5, downward, ArcDirection::clockwise, 5, ArcDirection::counterclockwise},
        {"measured within the snap", 5 + 5e-8, upward, ArcDirection::counterclockwise, 5,
         ArcDirection::counterclockwise},
        {"measured beyond the snap", 5.001, upward, ArcDirection::counterclockwise, 5.001,
         ArcDirection::counterclockwise},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3d from{c.measured, 0, 0};
        const Vec3d to{0, c.measured, 0};
        const CurveElementType hint = arcHint({0, 0, 0}, 5, 0, pi / 2, c.plane, c.hinted);
        const NURBSCurve curve = lineCurve(from, to);  // only the ends are read
        EXPECT_TRUE(edgeOnPlane(edgeOn(CurveID::generate()), hint, curve, xy, t));
        // The end points stay where the curve has them even when the radius snaps, so in the
        // fourth case they lie at 5 + 5e-8 beside a radius of 5.
        EXPECT_EQ(projected(curve, hint), ProfileSegment::arc({c.measured, 0}, {0, c.measured}, c.radius,
                                                              c.projectedDirection));
    }
    // The arc test reads the hint's plane, not the curve: tilted or lifted planes are off.
    const NURBSCurve curve = lineCurve({5, 0, 0}, {0, 5, 0});
    // The tilted plane still passes through the arc's centre, so its direction alone rules it out.
    // At radius 5 the tilt would lift the arc by about 0.005.
    const Plane tilted{normalize(Vec3d{0, 1e-3, 1}), {0, 0, 0}};
    // The normal matches and the hinted centre stays at height 0, so it is the origin of the
    // hint's plane that rules this one out.
    const Plane lifted{{0, 0, 1}, {0, 0, 2 * t}};
    for (const Plane& plane : {tilted, lifted})
        EXPECT_FALSE(edgeOnPlane(edgeOn(CurveID::generate()),
                                 arcHint({0, 0, 0}, 5, 0, pi / 2, plane, ArcDirection::counterclockwise), curve, xy, t));
}

// Without a hint the curve itself is sampled at ten evenly spaced parameters from 0 to 1. A single
// sample out of tolerance is enough to refuse the edge.
TEST(ReferenceProjection, ACurveWithoutAHintNeedsAllTenSamplesInThePlane) {
    std::vector<Vec3d> points;
    for (int k = 0; k < 10; ++k) points.push_back({double(k), std::sin(k * 0.3), 0});
    const Edge edge = edgeOn(CurveID::generate());
    EXPECT_TRUE(edgeOnPlane(edge, std::nullopt, polylineThroughSamples(points), xy, t));
    // Moves one point at a time, the two ends included, so a sample missed by the plane test shows
    // up under its own k.
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        std::vector<Vec3d> raised = points;
        raised[static_cast<std::size_t>(k)].z = 2 * t;
        EXPECT_FALSE(edgeOnPlane(edge, std::nullopt, polylineThroughSamples(raised), xy, t));
        // A small offset below the plane is accepted, so the tolerance is a distance from the
        // plane and not just an upper limit on height.
        raised[static_cast<std::size_t>(k)].z = -0.5 * t;
        EXPECT_TRUE(edgeOnPlane(edge, std::nullopt, polylineThroughSamples(raised), xy, t));
    }
    // Curved but without a hint: the straight line between its ends.
    EXPECT_EQ(projected(polylineThroughSamples(points), std::nullopt),
              ProfileSegment::line({0, 0}, {9, std::sin(9 * 0.3)}));
}

// The two ends of a full turn coincide, so an arc between them would have no chord to define it.
// The segment has to be a circle taken from centre and radius.
TEST(ReferenceProjection, AClosedCircularEdgeBecomesACircle) {
    const Plane around{{0, 0, 1}, {1, 2, 0}};
    const NURBSCurve rim = NURBSCurve::circle(5, around, 1e-9);
    const CurveElementType hint = arcHint({1, 2, 0}, 5, 0, 2 * pi, around, ArcDirection::counterclockwise);
    EXPECT_EQ(projected(rim, hint), ProfileSegment::circle({1, 2}, 5));
    // Running clockwise, or seen from the other side, changes nothing about a circle.
    EXPECT_EQ(projected(rim.reversed(), arcHint({1, 2, 0}, 5, 0, 2 * pi, around, ArcDirection::clockwise)),
              ProfileSegment::circle({1, 2}, 5));
    // This plane is seen from underneath. Its v axis is (0, 0, −1) × (1, 0, 0) = (0, −1, 0), so
    // the centre (1, 2, 0) lands at (1, −2).
    const SketchPlane below{{0, 0, 0}, {0, 0, -1}, {1, 0, 0}};
    EXPECT_EQ(projected(rim, hint, below), ProfileSegment::circle(below.point(Vec3d{1, 2, 0}), 5));
}

// The rim of an extruded cylinder, as the modeller stores it, projected into sketches on its end faces.
TEST(ReferenceProjection, TheRimsOfAnExtrudedCylinderProjectAsCircles) {
    BRepDocument store(1e-9);
    const NURBSCurve circle = NURBSCurve::circle(5, upward, 1e-9);
    // The hint goes in with the profile curve. The test shows that the rims made from it can still
    // be recognised as circles after the extrusion.
    extrude(store, {circle}, {}, upward, 10, Angle::zero(),
            std::vector<CurveElementType>{arcHint({0, 0, 0}, 5, 0, 2 * pi, upward, ArcDirection::counterclockwise)});
    const UUID feature = UUID::random();
    for (const double height : {0.0, 10.0}) {
        SCOPED_TRACE(height);
        // Both sketch planes have the upward normal, so the bottom rim at height 0 is seen from
        // inside the solid and the top rim at 10 from outside.
        const SketchPlane face{{0, 0, height}, {0, 0, 1}, {1, 0, 0}};
        const std::vector<ReferenceElement> elements = extractReferenceGeometry(store, face, feature, t);
        // Just one edge may pass per face: the other rim lies 10 away, and an edge running up the
        // side leaves the plane.
        ASSERT_EQ(elements.size(), 1u);
        const ProfileSegment& rim = elements[0].projectedSegment;
        // This has to stop the test on failure, because the centre and radius read next are meant
        // for a circle.
        ASSERT_TRUE(rim.isCircle()) << int(rim.kind());
        EXPECT_NEAR(rim.center().x, 0, 1e-9);
        EXPECT_NEAR(rim.center().y, 0, 1e-9);
        EXPECT_NEAR(rim.radius(), 5, 1e-9);
    }
}

// A segment arc is at most a half circle, so a longer arc edge keeps its ends, radius and sense but
// denotes the shorter arc between them: a known limit of the segment model.
TEST(ReferenceProjection, AnArcPastHalfACircleComesOutAsTheShorterArc) {
    // Three quarters of a turn run from (5, 0) to (0, −5). The shorter counterclockwise arc of
    // radius 5 between these points is a quarter turn about (5, −5), not about the origin.
    const CurveElementType hint = arcHint({0, 0, 0}, 5, 0, 1.5 * pi, upward, ArcDirection::counterclockwise);
    const NURBSCurve curve = NURBSCurve::arc({0, 0, 0}, 5, Angle::zero(), Angle::rad(1.5 * pi), upward, 1e-9);
    const ProfileSegment segment = projected(curve, hint);
    ASSERT_EQ(segment.kind(), ProfileSegment::Kind::arc);
    EXPECT_NEAR(segment.start().x, 5, 1e-12);
    EXPECT_NEAR(segment.end().y, -5, 1e-12);
    EXPECT_EQ(segment.radius(), 5);
    EXPECT_EQ(segment.direction(), ArcDirection::counterclockwise);
    EXPECT_NEAR(segmentLength(segment), 5 * pi / 2, 1e-9);  // not 15π/2
    // Up to a half circle the arc is exact.
    const NURBSCurve half = NURBSCurve::arc({0, 0, 0}, 5, Angle::zero(), Angle::rad(pi), upward, 1e-9);
    // At a half circle the chord equals the diameter, where an angle found by arcsine is very
    // sensitive. A relative error of 1e-16 there moves it by about 1.4e-8, hence a looser bound
    // than above.
    EXPECT_NEAR(segmentLength(projected(half, arcHint({0, 0, 0}, 5, 0, pi, upward, ArcDirection::counterclockwise))),
                5 * pi, 1e-6);
}

// Both ids are random, so two elements with the same segment can still be told apart by id.
ReferenceElement element(ProfileSegment segment) { return {UUID::random(), UUID::random(), segment, false}; }

// Matches a single old line from (0, 0) to (10, 0) against different fresh sets. The result begins
// with the old elements in their order, and the fresh ones that nobody took come after them.
TEST(ReferenceMatching, OldElementsKeepTheirPlacesAndIdentities) {
    const ReferenceElement old = element(ProfileSegment::line({0, 0}, {10, 0}));
    struct Case {
        std::string name;
        std::vector<ProfileSegment> fresh;
        bool broken;
        std::size_t taken;  // the fresh element the old one takes, when not broken
    };
    // Two exact copies resolve to the first, but two candidates equally far away, at 1 above and 1
    // below, leave the old element broken instead of guessing. Swapped ends still match, and so
    // does an arc with the same ends, so neither direction nor kind has to agree. A distance of 60
    // is too far even with no rival.
    const std::vector<Case> cases{
        {"exact beside a near one", {ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({0, 0.5}, {10, 0.5})},
         false, 0},
        {"the nearer one wins", {ProfileSegment::line({0, 3}, {10, 3}), ProfileSegment::line({0, 0.2}, {10, 0.2})},
         false, 1},
        {"two identical: the first", {ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({0, 0}, {10, 0})},
         false, 0},
        {"reversed ends score nothing", {ProfileSegment::line({10, 0}, {0, 0})}, false, 0},
        {"two equally near", {ProfileSegment::line({0, 1}, {10, 1}), ProfileSegment::line({0, -1}, {10, -1})},
         true, 0},
        {"too far", {ProfileSegment::line({0, 60}, {10, 60})}, true, 0},
        {"chord of an arc", {ProfileSegment::arc({0, 0}, {10, 0}, 7, ArcDirection::clockwise)}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ReferenceElement> fresh;
        for (const ProfileSegment& s : c.fresh) fresh.push_back(element(s));
        const std::vector<ReferenceElement> matched = matchReferenceGeometry({old}, fresh);
        // A taken element merges with the old one, so two fresh lines give 2 results when one is
        // taken and 3 when the old line is broken.
        ASSERT_EQ(matched.size(), 1 + fresh.size() - (c.broken ? 0 : 1));
        EXPECT_EQ(matched[0].id, old.id);
        EXPECT_EQ(matched[0].sourceFeatureId, old.sourceFeatureId);
        EXPECT_EQ(matched[0].isBroken, c.broken);
        // A match updates the segment to the fresh one under the old id. A broken element keeps
        // its last known segment, so the sketch still has something to show and to match against
        // later.
        EXPECT_EQ(matched[0].projectedSegment, c.broken ? old.projectedSegment : c.fresh[c.taken]);
        // The fresh elements not taken follow, in order and unchanged.
        std::vector<ReferenceElement> rest;
        for (std::size_t k = 0; k < fresh.size(); ++k)
            if (c.broken || k != c.taken) rest.push_back(fresh[k]);
        EXPECT_EQ(std::vector<ReferenceElement>(matched.begin() + 1, matched.end()), rest);
    }
}

TEST(ReferenceMatching, EmptySidesAndEachFreshElementTakenOnce) {
    const std::vector<ReferenceElement> some{element(ProfileSegment::line({0, 0}, {10, 0})),
                                             element(ProfileSegment::circle({3, 60}, 1))};
    // With nothing old to match, the fresh elements come back unchanged, ids included.
    EXPECT_EQ(matchReferenceGeometry({}, some), some);
    // With nothing fresh, the old elements stay in place with their ids and segments and are
    // marked broken, not removed.
    const std::vector<ReferenceElement> broken = matchReferenceGeometry(some, {});
    ASSERT_EQ(broken.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_TRUE(broken[k].isBroken);
        EXPECT_EQ(broken[k].id, some[k].id);
        EXPECT_EQ(broken[k].projectedSegment, some[k].projectedSegment);
    }
    // Two old copies of one line: the first takes the one fresh line, the second finds nothing left.
    // A broken element becomes whole again when its edge returns, and circles match by centre.
    std::vector<ReferenceElement> old{element(ProfileSegment::line({0, 0}, {10, 0})),
                                      element(ProfileSegment::line({0, 0}, {10, 0})),
                                      element(ProfileSegment::circle({3, 60}, 1))};
    // The earlier broken flag must not keep the element out of the matching.
    old[2].isBroken = true;
    // The fresh circle stands before the fresh line, the reverse of the old order, so the results
    // below show that the old order wins.
    const std::vector<ReferenceElement> matched = matchReferenceGeometry(
        old, {element(ProfileSegment::circle({3, 60}, 1.5)), element(ProfileSegment::line({0, 0}, {10, 0}))});
    // Both fresh elements are taken, so nothing is appended to the three old ones.
    ASSERT_EQ(matched.size(), 3u);
    EXPECT_FALSE(matched[0].isBroken);
    EXPECT_TRUE(matched[1].isBroken);
    EXPECT_FALSE(matched[2].isBroken);
    EXPECT_EQ(matched[2].id, old[2].id);
    // The centre is the same, so the change of radius from 1 to 1.5 does not prevent the match,
    // and the new radius is taken over.
    EXPECT_EQ(matched[2].projectedSegment, ProfileSegment::circle({3, 60}, 1.5));
}

}  // namespace
}  // namespace zintrel::DOdi
