// Text to part: sketches, profiles and their corners, holes, coincidences and operations, and the
// errors of whole sketches.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Language/DSLPRepStringFormatter.hpp"
#include "ZintrelCore/Support/LanguageTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"

namespace zintrel::dslprepbuildertests {
namespace {

using namespace languagetest;
using N = DSLNode;
using DOdi::ProfileSegment;
using Kind = DOdi::ProfileSegment::Kind;

constexpr double pi = std::numbers::pi;

DOdi::PartV1_0 build(const std::string& text) { return builtPart(text); }

// Hands out a reference into the part, so the part must outlive it. Callers that pass a temporary
// copy the segments within the same statement, before the part is destroyed. Feature 0 has to be a
// sketch, because the pointer is dereferenced without a check; an empty feature list makes at()
// throw.
const DOdi::Sketch& firstSketch(const DOdi::PartV1_0& part) { return *part.features.at(0).sketch(); }

// Drops the coordinates, so a test can compare just the order of edges and corner treatments.
std::vector<Kind> kinds(const std::vector<ProfileSegment>& segments) {
    std::vector<Kind> result;
    for (const ProfileSegment& s : segments) result.push_back(s.kind());
    return result;
}

// The area inside a closed chain of lines and arcs (arcs sampled finely), positive when the chain
// runs counterclockwise.
double area(const std::vector<ProfileSegment>& segments) {
    // A straight segment adds only its start and an arc adds samples that stop short of its end.
    // The end is the next segment's start, so no joint is entered twice.
    std::vector<Vec2d> points;
    for (const ProfileSegment& s : segments) {
        if (!s.isGeometricallyArc()) {
            points.push_back(s.start());
            continue;
        }
        // The centre of an arc is rebuilt from its chord and radius. Start and end must differ,
        // since u divides by the chord length.
        const Vec2d chord = s.end() - s.start();
        const double half = length(chord) / 2;
        const Vec2d mid = (s.start() + s.end()) * 0.5;
        const Vec2d u = chord / length(chord);
        // Distance from the middle of the chord to the centre. A half circle whose radius is
        // rounded slightly below half its chord would give a negative number here, and the max
        // keeps the root from becoming NaN.
        const double h = std::sqrt(std::max(s.radius() * s.radius() - half * half, 0.0));
        const bool ccw = s.direction() == ArcDirection::counterclockwise;
        // The centre lies left of the chord for a counterclockwise arc and right of it for a
        // clockwise one, which picks the arc of at most half a turn. For (-4, 3) to (-5, 2) with
        // radius 1, counterclockwise, the middle is (-4.5, 2.5), h is 0.7071 and the centre comes
        // out at (-4, 2).
        const Vec2d c = ccw ? mid + h * Vec2d{-u.y, u.x} : mid + h * Vec2d{u.y, -u.x};
        const double a1 = std::atan2(s.start().y - c.y, s.start().x - c.x);
        // atan2 jumps from pi to -pi, so the difference can have the wrong sign for the direction,
        // and a full turn puts it right. From (-5, -2) to (-4, -3) about (-4, -2) the angles are
        // pi and -pi/2; the difference -3pi/2 plus 2pi is the quarter turn pi/2.
        double sweep = std::atan2(s.end().y - c.y, s.end().x - c.x) - a1;
        if (ccw && sweep <= 0) sweep += 2 * pi;
        if (!ccw && sweep >= 0) sweep -= 2 * pi;
        for (int k = 0; k < 4000; ++k) {
            const double a = a1 + sweep * k / 4000;
            points.push_back(c + s.radius() * Vec2d{std::cos(a), std::sin(a)});
        }
    }
    // Shoelace sum over the sampled polygon. The modulo joins the last point to the first, so the
    // chain is treated as closed whether or not it ends where it began.
    double sum = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec2d p = points[i];
        const Vec2d q = points[(i + 1) % points.size()];
        sum += p.x * q.y - q.x * p.y;
    }
    return sum / 2;
}

TEST(DSLPRepBuilder, PrintedSampleBuildsAPart) {
    const DOdi::PartV1_0 part = build(
        "Document(\"My Part\") {\n  Sketch(\"Base\", plane: .xy) {\n    Rectangle(center: (0, 0), width: 10, height: "
        "5)\n  } holes: {\n    Circle(center: (2, 1), radius: 1)\n  }\n  .extrude(\"Body\", height: 10)\n}");
    EXPECT_EQ(part.name, "My Part");
    // The text names neither a unit nor a material, so these are the values a part gets by
    // default.
    EXPECT_EQ(part.unitSystem.lengthUnit, DOdi::Unit::mm);
    EXPECT_EQ(part.properties.materialId, "metal.aluminum.6061");
    EXPECT_FALSE(part.properties.materialTint);
    // The operation written after the sketch becomes a feature of its own directly behind it, so
    // the one Sketch statement yields two features.
    ASSERT_EQ(part.features.size(), 2u);
    const DOdi::Sketch& s = firstSketch(part);
    EXPECT_EQ(s.name, "Base");
    EXPECT_EQ(s.plane, DOdi::SketchPlane::xy);
    // The segments must match in order as well as in place, because the cached profile refers to
    // them by index. The hole's circle is not among them.
    EXPECT_EQ(s.segments(), DOdi::Profile::rectangle({0, 0}, 10, 5).segments);
    // One coincidence for each corner of the rectangle.
    EXPECT_EQ(s.constraints().size(), 4u);
    const DOdi::Extrude* extrude = part.features[1].extrude();
    ASSERT_NE(extrude, nullptr);
    EXPECT_EQ(extrude->name, "Body");
    EXPECT_EQ(extrude->sketchId, s.id());
    EXPECT_EQ(extrude->height, 10);
    EXPECT_EQ(extrude->draftAngle, Angle::zero());
    EXPECT_EQ(extrude->booleanOperation, DOdi::BooleanOperation::none);
    // Profiles are cached under the id of the operation that uses them, not under the sketch's id.
    const auto* cached = part.cache.profile(extrude->id());
    ASSERT_NE(cached, nullptr);
    EXPECT_FALSE(cached->isStale);
    ASSERT_EQ(cached->boundaryProfiles.size(), 1u);
    // The indices point into the sketch's segments: the rectangle's four edges are segments 0 to
    // 3.
    EXPECT_EQ(cached->boundaryProfiles[0].sourceSegmentIndices, (std::vector<std::int64_t>{0, 1, 2, 3}));
    ASSERT_EQ(cached->holeProfiles.size(), 1u);
    // A hole holds its segments itself and has no source indices, since the sketch's segment list
    // does not contain it.
    EXPECT_EQ(cached->holeProfiles[0], (DOdi::Profile{{ProfileSegment::circle({2, 1}, 1)}, std::nullopt}));
    // Every build draws fresh identities.
    const DOdi::PartV1_0 again = DSLPRepParser::parseDocument(
        "Document(\"My Part\") { Sketch(\"Base\", plane: .xy) { Circle(center: (0, 0), radius: 1) } }");
    EXPECT_NE(again.id(), part.id());
}

TEST(DSLPRepBuilder, PathsCloseAndTieTheirCorners) {
    // Close() supplies the third edge, from (10, 10) back to the starting point, so two Line
    // statements give a triangle.
    const DOdi::PartV1_0 part =
        build(document(sketch("Point(x: 0, y: 0)\nLine(to: (10, 0))\nLine(to: (10, 10))\nClose()")));
    const DOdi::Sketch& s = firstSketch(part);
    EXPECT_EQ(s.segments(), (std::vector<ProfileSegment>{ProfileSegment::line({0, 0}, {10, 0}),
                                                         ProfileSegment::line({10, 0}, {10, 10}),
                                                         ProfileSegment::line({10, 10}, {0, 0})}));
    // Each end is tied to the start of the next segment, and the last entry ties the closing edge
    // to segment 0. The comparison also fixes the order of the constraints.
    EXPECT_EQ(s.constraints(),
              (std::vector<DOdi::SketchConstraint>{
                  DOdi::SketchConstraint::coincident(DOdi::EndpointRef::end(0), DOdi::EndpointRef::start(1)),
                  DOdi::SketchConstraint::coincident(DOdi::EndpointRef::end(1), DOdi::EndpointRef::start(2)),
                  DOdi::SketchConstraint::coincident(DOdi::EndpointRef::end(2), DOdi::EndpointRef::start(0))}));
    // Close at the start point adds nothing; a Line after a Circle starts at its centre, after a
    // Rectangle at its first corner.
    const DOdi::PartV1_0 closed = build(document(
        sketch("Point(x: 0, y: 0)\nLine(to: (1, 0))\nLine(to: (0, 0))\nClose()\nCircle(center: (5, 5), radius: 1)\n"
               "Line(to: (6, 6))\nRectangle(center: (0, 0), width: 4, height: 2)\nLine(to: (3, 3))")));
    const auto& segments = firstSketch(closed).segments();
    // Two lines are segments 0 and 1, the circle is 2, the line from its centre is 3, the
    // rectangle's edges are 4 to 7 and the last line is 8. A closing edge of no length would shift
    // all that follow and make it ten.
    ASSERT_EQ(segments.size(), 9u);
    EXPECT_EQ(segments[3], ProfileSegment::line({5, 5}, {6, 6}));
    // The first corner of the rectangle is its upper right one: half of 4 and half of 2 from the
    // centre (0, 0) gives (2, 1).
    EXPECT_EQ(segments[8], ProfileSegment::line({2, 1}, {3, 3}));
}

TEST(DSLPRepBuilder, ArcsAndOperations) {
    const DOdi::PartV1_0 part = build(document(
        sketch("Point(x: 0, y: 0)\nArc(to: (10, 0), radius: 5, direction: .clockwise)\n"
               "Arc(to: (0, 0), radius: 4.9999999999, direction: .counterclockwise)",
               "\n  .revolve(\"R\", axis: ((0, 0, 0), (0, 0, 2)))") +
        "\n" +
        "  Sketch(\"Second\", plane: .xz.offset(by: 5)) { Circle(center: (0, 0), radius: 1) }\n"
        "  .extrude(\"E\", height: -3, draftAngle: .deg(90), operation: .subtract)\n"
        "  Sketch(\"Third\", plane: (normal: (0, 0, 2), xAxis: (1, 0, 0), distance: 3)) { Circle(center: (0, 0), "
        "radius: 1) }\n  .revolve(\"Half\", axis: ((0, 0, 0), (0, 1, 0)), angle: .rad(3))"));
    // Three sketches, each followed by its operation, so sketches sit at the even indices and
    // operations at the odd ones.
    ASSERT_EQ(part.features.size(), 6u);
    const auto& arcs = firstSketch(part).segments();
    EXPECT_EQ(arcs[0], ProfileSegment::arc({0, 0}, {10, 0}, 5, ArcDirection::clockwise));
    // The radius 4.9999999999 is 1e-10 short of half the chord of 10. So small a shortfall counts
    // as rounding and the arc is accepted.
    EXPECT_EQ(arcs[1].direction(), ArcDirection::counterclockwise);
    const DOdi::Revolve* revolve = part.features[1].revolve();
    ASSERT_NE(revolve, nullptr);
    // The direction (0, 0, 2) is stored as written and not scaled to unit length.
    EXPECT_EQ(revolve->axis, (Axis{{0, 0, 0}, {0, 0, 2}}));
    // A revolve written without an angle makes a full turn.
    EXPECT_EQ(revolve->angle.radians(), 2 * std::numbers::pi);
    const DOdi::Sketch& second = *part.features[2].sketch();
    // The offset runs along the plane's normal, and for .xz that is toward negative y, so an
    // offset of 5 puts the origin at y = -5.
    EXPECT_EQ(second.plane.origin, (Vec3d{0, -5, 0}));
    EXPECT_EQ(second.plane.normal, DOdi::SketchPlane::xz.normal);
    const DOdi::Extrude* extrude = part.features[3].extrude();
    // The expected value is computed as 90 * pi / 180 because the comparison is exact, and another
    // order of operations could round differently.
    EXPECT_EQ(extrude->draftAngle.radians(), 90 * pi / 180);
    EXPECT_EQ(extrude->height, -3);
    EXPECT_EQ(extrude->booleanOperation, DOdi::BooleanOperation::subtract);
    // The distance is measured along the direction of the normal, whatever its length: with normal
    // (0, 0, 2) and distance 3 the origin is at z = 3, not 6. The normal itself keeps its length,
    // as the next check shows.
    EXPECT_EQ(part.features[4].sketch()->plane.origin, (Vec3d{0, 0, 3}));
    EXPECT_EQ(part.features[4].sketch()->plane.normal, (Vec3d{0, 0, 2}));
    EXPECT_EQ(part.features[5].revolve()->angle.radians(), 3);
}

TEST(DSLPRepBuilder, FilletedRectangles) {
    // Returns the segments by value, because the part they are read from is gone once the lambda
    // returns.
    const auto segmentsOf = [](const std::string& rectangle) {
        return firstSketch(build(document(sketch(rectangle)))).segments();
    };
    const auto eight = segmentsOf("Rectangle(center: (0, 0), width: 10, height: 6).fillet(1)");
    EXPECT_EQ(kinds(eight), (std::vector<Kind>{Kind::line, Kind::fillet, Kind::line, Kind::fillet, Kind::line,
                                               Kind::fillet, Kind::line, Kind::fillet}));
    // The top edge ran from (5, 3) to (-5, 3). A fillet of radius 1 at a right angle takes 1 off
    // each adjoining edge, which leaves (4, 3) to (-4, 3).
    EXPECT_EQ(eight[0], ProfileSegment::line({4, 3}, {-4, 3}));
    EXPECT_EQ(eight[1], ProfileSegment::fillet({-4, 3}, {-5, 2}, 1, ArcDirection::counterclockwise));
    // Compared exactly: the last fillet has to end on the very point where the trimmed first edge
    // starts, or the outline would not be closed.
    EXPECT_EQ(eight[7].end(), eight[0].start());
    // Each fillet takes away a square of side r less a quarter disc, r * r * (1 - pi / 4). Four of
    // them with r = 1 leave about 59.14 of the 60. The tolerance leaves room for the arcs being
    // sampled.
    EXPECT_NEAR(area(eight), 60 - 4 * (1 - pi / 4), 1e-6);

    // A radius of 2 needs 2 of each adjoining edge and the short edges are only 1 long, so no
    // corner can be rounded and the plain rectangle remains.
    EXPECT_EQ(segmentsOf("Rectangle(center: (0, 0), width: 10, height: 1).fillet(2)"),
              DOdi::Profile::rectangle({0, 0}, 10, 1).segments);

    // Corners are decided in order on trimmed edges: only the first and third are rounded.
    const auto partly = segmentsOf("Rectangle(center: (0, 0), width: 10, height: 3).fillet(1.6)");
    // The short edges are 3 long. The corner at (-5, 1.5) takes 1.6 of the left edge and leaves
    // 1.4, too little for the corner at (-5, -1.5). The right edge is still whole at (5, -1.5),
    // which is rounded, and then it has too little left for (5, 1.5).
    EXPECT_EQ(kinds(partly),
              (std::vector<Kind>{Kind::line, Kind::fillet, Kind::line, Kind::line, Kind::fillet, Kind::line}));
    EXPECT_NEAR(area(partly), 30 - 2 * 1.6 * 1.6 * (1 - pi / 4), 1e-6);

    const auto chamfered = segmentsOf("Rectangle(center: (0, 0), width: 10, height: 6).chamfer(1)");
    EXPECT_EQ(chamfered.size(), 8u);
    // Each chamfer of 1 cuts off a triangle with legs of 1, half a unit of area, so 58 remains. No
    // arcs are sampled here, which allows the tighter tolerance.
    EXPECT_NEAR(area(chamfered), 60 - 4 * 0.5, 1e-9);
    // A cut of 1e-10 is too small to make an edge, so the four sharp corners stay.
    EXPECT_EQ(segmentsOf("Rectangle(center: (0, 0), width: 10, height: 6).chamfer(0.0000000001)").size(), 4u);
}

// A modifier written on a top-level Line, Arc or Close treats the corner at its end.
TEST(DSLPRepBuilder, ModifiersOnTopLevelStatements) {
    // A square of side 10 whose fillet of 2 belongs to the corner (10, 10), where its line ends.
    // The text stops before Close() so that each case can add its own ending.
    const std::string square = "Point(x: 0, y: 0)\nLine(to: (10, 0))\nLine(to: (10, 10)).fillet(2)\nLine(to: (0, 10))\n";
    const auto one = firstSketch(build(document(sketch(square + "Close()")))).segments();
    EXPECT_EQ(kinds(one), (std::vector<Kind>{Kind::line, Kind::line, Kind::fillet, Kind::line, Kind::line}));
    // The fillet takes away 2 * 2 * (1 - pi / 4) = 4 - pi, which leaves 96 + pi of the 100.
    EXPECT_NEAR(area(one), 96 + pi, 1e-6);

    // A modifier on Close() treats the corner where the path returns to its start. The chamfer
    // becomes the last segment, and the first line is shortened to start at (1, 0).
    const auto closing = firstSketch(build(document(sketch(square + "Close().chamfer(1)")))).segments();
    EXPECT_EQ(kinds(closing),
              (std::vector<Kind>{Kind::line, Kind::line, Kind::fillet, Kind::line, Kind::line, Kind::chamfer}));
    EXPECT_EQ(closing[0].start(), (Vec2d{1, 0}));
    EXPECT_NEAR(area(closing), 96 + pi - 0.5, 1e-6);

    // A path that does not close keeps its last corner; a modifier before a new chain has none.
    const auto open = firstSketch(build(document(sketch(
                                     "Point(x: 0, y: 0)\nLine(to: (10, 0)).fillet(1)\nPoint(x: 20, y: 0)\n"
                                     "Line(to: (30, 0))\nLine(to: (30, 10)).chamfer(1)"))))
                          .segments();
    // The second Point starts a new chain, so the fillet at (10, 0) has no following line to round
    // into, and the chamfer at (30, 10) sits on an open end. Only the three lines remain.
    EXPECT_EQ(kinds(open), (std::vector<Kind>{Kind::line, Kind::line, Kind::line}));
}

// A cut smaller than the rounding of coordinates far from the origin, or at a corner where the path
// turns straight back, leaves the corner sharp instead of making a corner segment of no length.
TEST(DSLPRepBuilder, CutsLostInRoundingLeaveTheCornerSharp) {
    const auto segments = firstSketch(build(document(sketch("Point(x: 0, y: 0)\nLine(to: (100000000000000000000, 0)).chamfer(0.5)\n"
                                                              "Line(to: (100000000000000000000, 100000000000000000000))\nClose()"))))
                              .segments();
    // Neighbouring doubles near 1e20 are 16384 apart, so moving the corner by 0.5 gives the same
    // point again and the chamfer would start and end there.
    EXPECT_EQ(kinds(segments), (std::vector<Kind>{Kind::line, Kind::line, Kind::line}));
    // A path turning straight back has no corner to cut.
    const auto back = firstSketch(build(document(sketch("Point(x: 0, y: 0)\nLine(to: (4, 0)).fillet(1)\nLine(to: (2, 0))\n"
                                                          "Line(to: (2, 3))\nClose()"))))
                          .segments();
    EXPECT_EQ(kinds(back), (std::vector<Kind>{Kind::line, Kind::line, Kind::line, Kind::line}));
}

// Inside a group a line's modifier can reach the corners at both its ends, unlike one on a
// top-level statement. A modifier on the group itself changes that: in the second case the corner
// before the chamfered line gets the group's fillet and only the one after it is chamfered.
TEST(DSLPRepBuilder, GroupCorners) {
    const auto segmentsOf = [](const std::string& group) {
        return firstSketch(build(document(sketch("Point(x: 0, y: 0)\n" + group)))).segments();
    };
    // Only the middle line carries the fillet: both its corners are rounded.
    EXPECT_EQ(kinds(segmentsOf("Group { Line(to: (10, 0)) Line(to: (10, 10)).fillet(1) Line(to: (0, 10)) }")),
              (std::vector<Kind>{Kind::line, Kind::fillet, Kind::line, Kind::fillet, Kind::line}));
    // The group's fillet everywhere except after the chamfered line.
    EXPECT_EQ(kinds(segmentsOf("Group { Line(to: (10, 0)) Line(to: (10, 10)).chamfer(2) Line(to: (0, 10)) Close() "
                               "}.fillet(1)")),
              (std::vector<Kind>{Kind::line, Kind::fillet, Kind::line, Kind::chamfer, Kind::line, Kind::fillet,
                                 Kind::line, Kind::fillet}));
    // Two segments: the inner corner only, even when closed.
    EXPECT_EQ(kinds(segmentsOf("Group { Arc(to: (10, 0), radius: 5, direction: .clockwise) Arc(to: (0, 0), radius: 5, "
                               "direction: .clockwise) }.chamfer(1)")),
              (std::vector<Kind>{Kind::arc, Kind::chamfer, Kind::arc}));
    // A right turn gives clockwise fillets.
    const auto right = segmentsOf("Group { Line(to: (0, 10)) Line(to: (10, 10)) Line(to: (10, 0)) Close() }.fillet(1)");
    for (const ProfileSegment& s : right) {
        if (s.isFillet()) {
            EXPECT_EQ(s.direction(), ArcDirection::clockwise);
        }
    }
    // The path runs clockwise, so the area is negative. Its size is the square of 100 less the
    // four rounded corners, about 99.14.
    EXPECT_NEAR(area(right), -(100 - 4 * (1 - pi / 4)), 1e-6);
}

TEST(DSLPRepBuilder, SegmentIndicesAreSketchWide) {
    const DOdi::PartV1_0 part = build(document(
        sketch("Rectangle(center: (0, 0), width: 4, height: 2)\n---\nPoint(x: 10, y: 0)\nLine(to: (12, 0))\n"
               "Line(to: (12, 2))\nClose()",
               " holes: {\n  Point(x: 0, y: 0) Line(to: (1, 0)) Line(to: (1, 1)) Close()\n  ---\n"
               "  Point(x: 10.5, y: 0.5) Line(to: (11, 0.5)) Line(to: (11, 1)) Close()\n}\n"
               "  .extrude(\"E\", height: 1)")));
    // Four edges of the rectangle and three of the triangle. The six hole edges are not counted,
    // because holes are kept only in the cache.
    EXPECT_EQ(firstSketch(part).segments().size(), 7u);
    const auto* cached = part.cache.profile(part.features[1].id());
    ASSERT_NE(cached, nullptr);
    ASSERT_EQ(cached->boundaryProfiles.size(), 2u);
    // Numbering goes on from the first profile's segments 0 to 3 and does not restart at the
    // separator.
    EXPECT_EQ(cached->boundaryProfiles[1].sourceSegmentIndices, (std::vector<std::int64_t>{4, 5, 6}));
    ASSERT_EQ(cached->holeProfiles.size(), 2u);
    for (const DOdi::Profile& hole : cached->holeProfiles) {
        EXPECT_EQ(hole.segments.size(), 3u);
        EXPECT_FALSE(hole.sourceSegmentIndices);
    }
}

// One faulty sketch body and the full message it must produce. The body is placed inside a sketch
// named "Base", so a case may close the profile braces itself and open a holes block, as "second
// hole" does.
struct SketchErrorCase {
    const char* name;
    std::string body;
    std::string message;
};

// Each failing sketch is one unlocated diagnostic with the long text; the others still build.
TEST(DSLPRepBuilder, SketchErrors) {
    // Statement numbers count from 0 within a profile and include Point, so the arc after a Point
    // is segment 1. A separator drops the current position, which leaves the arc after it without
    // a start. Holes count from 0 too: in the last case the circle is a hole by itself, and the
    // line that follows opens hole 1 with no starting point.
    const std::vector<SketchErrorCase> cases = {
        {"line without start", "Line(to: (1, 0))",
         "Build error: Line at segment 0 in sketch \"Base\" has no starting point. Use Point(x: N, y: N) to set the "
         "starting position."},
        {"arc without start", "Circle(center: (0, 0), radius: 1)\n---\nArc(to: (1, 0), radius: 1, direction: .clockwise)",
         "Build error: Arc at segment 0 in sketch \"Base\" has no starting point. Use Point(x: N, y: N) to set the "
         "starting position."},
        {"close without start", "Close()", "Build error: Close() at segment 0 in sketch \"Base\" requires a starting point."},
        {"small arc", "Point(x: 0, y: 0)\nArc(to: (10, 0), radius: 4.9, direction: .clockwise)",
         "Invalid arc in sketch \"Base\" at segment 1.\nRadius 4.9000 is too small for the chord length 10.\nMinimum "
         "radius required: 5.\n\nTo fix: Increase the radius to at least 5:\n  Arc(to: (...), radius: 5, direction: ...)"},
        {"point only", "Point(x: 1, y: 1)", DSLError(DSLError::EmptyProfile{"Base"}).errorDescription()},
        {"empty second profile", "Circle(center: (0, 0), radius: 1)\n---\n",
         DSLError(DSLError::EmptyProfile{"Base"}).errorDescription()},
        {"second hole", "Circle(center: (0, 0), radius: 9)\n  } holes: {\n Circle(center: (0, 0), radius: 1)\n"
                        " Line(to: (1, 1))",
         "Build error: Line at segment 0 in sketch \"Base hole 1\" has no starting point. Use Point(x: N, y: N) to set "
         "the starting position."},
    };
    for (const SketchErrorCase& c : cases) {
        // A valid sketch follows the faulty one. The single diagnostic expected below shows that
        // it adds no error of its own.
        const std::string text = document(sketch(c.body) + "\n  Sketch(\"Good\", plane: .yz) { Circle(center: (0, 0), "
                                                           "radius: 1) }");
        try {
            DSLPRepParser::parseDocument(text);
            // Reached only when parsing succeeds, which would otherwise let the case pass
            // unnoticed.
            ADD_FAILURE() << c.name;
        } catch (const DSLDiagnosticError& error) {
            // The size is asserted first because the next checks read element 0. A failure here
            // leaves the whole test, so later cases are not run.
            ASSERT_EQ(error.diagnostics().size(), 1u) << c.name << "\n" << error.formattedMessage();
            EXPECT_EQ(error.diagnostics()[0].span, std::nullopt) << c.name;
            EXPECT_EQ(error.diagnostics()[0].message, c.message) << c.name;
        }
    }
    // The counterpart of the "small arc" case: 4.9 is refused for a chord of 10, while
    // 4.9999999999 is close enough to 5 and builds its one segment.
    EXPECT_EQ(firstSketch(build(document(sketch("Point(x: 0, y: 0)\nArc(to: (10, 0), radius: 4.9999999999, direction: "
                                                ".clockwise)"))))
                  .segments()
                  .size(),
              1u);
}

// A slot drawn at a slant, its round ends half circles whose ends are written to ten decimals: at
// scale 1 they lie 3e-11 farther apart than the diameter, and the same slot made larger carries that
// hair as much larger (3e-9 at 100, 3e-7 at 1e4). At every size it is the slot, its volume its
// rectangle and two half discs times its height; a radius short of half the chord by a millionth of
// it is refused at every size.
TEST(DSLPRepBuilder, HalfCirclesWrittenToTenDecimalsBuildAtEverySize) {
    // The slot's two centres, 25 and 30 apart along x and y, ends of radius 2.5 at a slant.
    const std::vector<Vec2d> corners{{76.920553199, 8.3995390008},
                                     {101.920553199, 38.3995390008},
                                     {98.079446801, 41.6004609992},
                                     {73.079446801, 11.6004609992}};
    const double radius = 2.5, height = 4;
    for (const double s : {0.01, 1.0, 100.0, 1e4}) {
        SCOPED_TRACE(s);
        // Writes the slot as text at the current scale. The radius is a parameter so that the same
        // outline can also be written with one that is too small.
        const auto slot = [&](double r) {
            // Coordinates are scaled before they are formatted, so the text carries the corners'
            // small mismatch enlarged or reduced along with the slot.
            const auto at = [&](Vec2d p) {
                return "(" + DSLPRepStringFormatter::formatNumber(p.x * s) + ", " +
                       DSLPRepStringFormatter::formatNumber(p.y * s) + ")";
            };
            const std::string arc = ", radius: " + DSLPRepStringFormatter::formatNumber(r * s) +
                                    ", direction: .counterclockwise)\n";
            // The path runs along one side, around an end, back along the other side and around
            // the second end to corner 0. It is then already at its start, so Close() has no edge
            // to add.
            return "Point(x: " + DSLPRepStringFormatter::formatNumber(corners[0].x * s) +
                   ", y: " + DSLPRepStringFormatter::formatNumber(corners[0].y * s) +
                   ")\nLine(to: " + at(corners[1]) + ")\nArc(to: " + at(corners[2]) + arc +
                   "Line(to: " + at(corners[3]) + ")\nArc(to: " + at(corners[0]) + arc + "Close()";
        };
        const std::string extrude =
            "\n  .extrude(\"Slot\", height: " + DSLPRepStringFormatter::formatNumber(height * s) + ")";
        const DOdi::EvaluatedPart made = DOdi::evaluate(build(document(sketch(slot(radius), extrude))));
        ASSERT_EQ(made.bodies.size(), 1u);
        const double along = length(corners[1] - corners[0]);
        // The side is the root of 25 * 25 + 30 * 30, about 39.05. Times the width 5, plus a full
        // disc of radius 2.5 from the two ends, times the height 4, that is about 859.6 at scale
        // 1. Volume grows with the cube of the scale.
        const double volume = (along * 2 * radius + pi * radius * radius) * height * s * s * s;
        // The tolerance is a fraction of the volume, because the volumes differ by a factor of
        // 1e18 between the smallest and the largest slot. The point passed in lies near the slot's
        // middle and is scaled with it.
        EXPECT_NEAR(solidtest::signedVolume(*made.store, made.bodies[0], Vec3d{88 * s, 25 * s, 0}), volume,
                    1e-9 * volume);
        // At scale 1 this radius is 2.5e-6 too short, far more than the 3e-11 that passes as
        // rounding. Since both grow with the slot, the limit has to be relative to the size.
        EXPECT_THROW(DSLPRepParser::parseDocument(document(sketch(slot(radius * (1 - 1e-6)), extrude))),
                     DSLDiagnosticError);
    }
}

// These trees do not come from the parser, so the builder has to check for itself what the parser
// would have ruled out. It reports the first problem as a plain DSLError instead of a list of
// diagnostics.
TEST(DSLPRepBuilder, TreesMadeInCode) {
    const DSLPRepBuilder builder;
    // A sketch with one profile, no holes and no operation.
    const auto sketchNode = [](DSLNodePtr plane, DSLNodeList profile) {
        return N::make(N::DodiSketch{"S", std::move(plane), {std::move(profile)}, {}, nullptr});
    };
    const DSLNodePtr circle = N::make(N::CircleShape{N::make(N::Vec2D{0, 0}), 1});
    try {
        builder.buildDocument(N(N::DodiDocument{"D", {sketchNode(N::make(N::SketchPlanePreset{"zx"}), {circle})}}));
        ADD_FAILURE();
    } catch (const DSLError& error) {
        EXPECT_EQ(error.diagnosticMessage(), "Invalid plane preset '.zx'");
    }
    // Returns an empty string when the build succeeds, which matches none of the expected
    // messages, so a tree accepted by mistake fails its check.
    const auto buildErrorOf = [&](const N& root) -> std::string {
        try {
            builder.buildDocument(root);
        } catch (const DSLError& error) {
            return error.diagnosticMessage();
        }
        return "";
    };
    EXPECT_EQ(buildErrorOf(N(N::Close{})), "Build error: Expected dodiDocument node, got close");
    const DSLNodePtr xy = N::make(N::SketchPlanePreset{"xy"});
    const double inf = std::numeric_limits<double>::infinity();
    // An infinite coordinate is refused while building, before it can enter the part's geometry.
    EXPECT_EQ(buildErrorOf(N(N::DodiDocument{"D", {sketchNode(xy, {N::make(N::CircleShape{N::make(N::Vec2D{inf, 0}), 1})})}})),
              "Build error: Expected a finite number, got inf");
    // A bare point node is not a profile entry, although a sketch written as text may contain
    // Point statements.
    EXPECT_EQ(buildErrorOf(N(N::DodiDocument{"D", {sketchNode(xy, {N::make(N::Point{0, 0})})}})),
              "Build error: Unexpected profile node type: point(0.0, 0.0)");
    // The features of a document must be sketches; a shape placed directly under it is refused and
    // named in the message.
    EXPECT_EQ(buildErrorOf(N(N::DodiDocument{"D", {circle}})),
              "Build error: Expected dodiSketch node, got circleShape(1.0, vec2D(0.0, 0.0))");

    // Groups nested deeper than the parser allows are refused, not recursed into.
    DSLNodePtr group = circle;
    // Each pass wraps the previous group in a new one, so the circle ends up 100,000 levels deep.
    for (int i = 0; i < 100'000; ++i) group = N::make(N::Group{{group}, nullptr});
    EXPECT_EQ(buildErrorOf(N(N::DodiDocument{"D", {sketchNode(xy, {group})}})), "Build error: Nesting too deep");

    // A sketch without profiles and with an operation: the operation but no cache entry.
    const DOdi::PartV1_0 bare = builder.buildDocument(N(N::DodiDocument{
        "D", {N::make(N::DodiSketch{"S", xy, {}, {}, N::make(N::DodiExtrude{"E", 1, nullptr, DOdi::BooleanOperation::join})})}}));
    // The operation is kept as a feature even though it has no profile to work on.
    ASSERT_EQ(bare.features.size(), 2u);
    EXPECT_TRUE(bare.features[0].sketch()->segments().empty());
    EXPECT_TRUE(bare.cache.featureProfiles.empty());
    EXPECT_EQ(bare.features[1].extrude()->booleanOperation, DOdi::BooleanOperation::join);
}

// In contrast to deeply nested groups, a long chain of modifiers on one line is accepted. The
// 100,000 equal fillets still give a single fillet at the corner (10, 0), and the other two
// corners stay sharp.
TEST(DSLPRepBuilder, LongModifierChainsBuild) {
    std::string chain = "Point(x: 0, y: 0)\nLine(to: (10, 0))";
    for (int i = 0; i < 100'000; ++i) chain += ".fillet(1)";
    chain += "\nLine(to: (10, 10))\nClose()";
    const auto segments = firstSketch(build(document(sketch(chain)))).segments();
    EXPECT_EQ(kinds(segments), (std::vector<Kind>{Kind::line, Kind::fillet, Kind::line, Kind::line}));
}

}  // namespace
}  // namespace zintrel::dslprepbuildertests
