// Trimming intersection curves to both faces' loops: planar faces as patches over 0 … 1 in both
// parameters with loops drawn in that square, curves from computeSSI as the boolean gets them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ZintrelCore/Boolean/BooleanTypes.hpp"
#include "ZintrelCore/Boolean/SSITrimming.hpp"
#include "ZintrelCore/Intersection/SurfaceIntersection.hpp"
#include "ZintrelCore/Support/ErrorTestSupport.hpp"
#include "ZintrelCore/Support/HintTestSupport.hpp"

namespace zintrel::ssitrimmingtests {
namespace {

using hinttest::HintedFace;
constexpr double tol = 1e-9;

NURBSCurve2D segment(Vec2d a, Vec2d b) { return NURBSCurve2D::line(a, b, tol); }

// The closed polygon through the points, one segment per side.
std::vector<NURBSCurve2D> polygon(const std::vector<Vec2d>& corners) {
    std::vector<NURBSCurve2D> loop;
    for (size_t i = 0; i < corners.size(); ++i) loop.push_back(segment(corners[i], corners[(i + 1) % corners.size()]));
    return loop;
}
const std::vector<NURBSCurve2D> unitSquare = polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}});

// The plane z = 0 over x, y in 0 … 10 (u = x/10, v = y/10).
HintedFace floor10() { return hinttest::planarFace("floor", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 10}, {0, 10}); }
// The plane x = 5 over y in yLo … yHi, z in −5 … 5 (u along y, v along z).
HintedFace wallAtX5(double yLo, double yHi) {
    return hinttest::planarFace("wall", {5, 0, 0}, {0, 1, 0}, {0, 0, 1}, {yLo, yHi}, {-5, 5});
}

SSIResult ssi(const HintedFace& a, const HintedFace& b) { return computeSSI(a.surface, a.hint, b.surface, b.hint, tol); }

// Each piece: the three curves share one parameter range and meet at equal parameters.
void expectPiecesAgree(const std::vector<TrimmedSSICurve>& pieces, const HintedFace& a, const HintedFace& b) {
    for (const TrimmedSSICurve& p : pieces) {
        const ClosedRange r = p.curve3D.parameterRange();
        EXPECT_EQ(p.pcurveA.parameterRange(), r);
        EXPECT_EQ(p.pcurveB.parameterRange(), r);
        for (int i = 0; i <= 10; ++i) {
            const double t = r.lower + r.width() * i / 10;
            const Vec2d uvA = p.pcurveA.point(t);
            const Vec2d uvB = p.pcurveB.point(t);
            EXPECT_LT(length(a.surface.point(uvA.x, uvA.y) - p.curve3D.point(t)), 1e-6);
            EXPECT_LT(length(b.surface.point(uvB.x, uvB.y) - p.curve3D.point(t)), 1e-6);
        }
    }
}

// The line x = 5, z = 0 along y, kept where it lies on both faces: the wall reaches y 2 … 14, the
// floor 0 … 10, so one piece from y = 2 to y = 10. A notch into the floor's loop from the right
// (across u = 0.5 between v = 0.4 and 0.6), or a hole there, leaves two. Each piece carries a line
// hint cut to its own ends.
TEST(SSITrimming, PlanePlaneLineKeepsOnePiecePerOverlap) {
    const HintedFace floor = floor10();
    const HintedFace wall = wallAtX5(2, 14);
    const SSIResult result = ssi(floor, wall);
    ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
    ASSERT_EQ(result.curves.size(), 1u);
    struct Case {
        const char* name;
        TrimLoops floorLoops;
        std::vector<std::pair<double, double>> ys;
    };
    const std::vector<Case> cases{
        {"Square", {unitSquare}, {{2, 10}}},
        {"Notched", {polygon({{0, 0}, {1, 0}, {1, 0.4}, {0.3, 0.4}, {0.3, 0.6}, {1, 0.6}, {1, 1}, {0, 1}})}, {{2, 4}, {6, 10}}},
        {"Holed", {unitSquare, polygon({{0.4, 0.4}, {0.4, 0.6}, {0.6, 0.6}, {0.6, 0.4}})}, {{2, 4}, {6, 10}}},
        {"NoLoops", {}, {{2, 14}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pieces = trimSSICurves(result, c.floorLoops, {unitSquare}, tol);
        ASSERT_EQ(pieces.size(), c.ys.size());
        for (size_t k = 0; k < pieces.size(); ++k) {
            const Vec3d s = pieces[k].curve3D.startPoint();
            const Vec3d e = pieces[k].curve3D.endPoint();
            EXPECT_NEAR(std::min(s.y, e.y), c.ys[k].first, 1e-6);
            EXPECT_NEAR(std::max(s.y, e.y), c.ys[k].second, 1e-6);
            EXPECT_FALSE(pieces[k].onBoundaryOfA || pieces[k].onBoundaryOfB);
            ASSERT_TRUE(pieces[k].curveHint && pieces[k].curveHint->line());
            EXPECT_EQ(pieces[k].curveHint->line()->start, s);
            EXPECT_EQ(pieces[k].curveHint->line()->end, e);
        }
        expectPiecesAgree(pieces, floor, wall);
    }
    // Swapped operands: the same pieces with the pcurves exchanged.
    const auto forward = trimSSICurves(result, {unitSquare}, {unitSquare}, tol);
    const auto backward = trimSSICurves(swapSSIPcurves(result), {unitSquare}, {unitSquare}, tol);
    ASSERT_EQ(backward.size(), forward.size());
    EXPECT_EQ(backward[0].pcurveA, forward[0].pcurveB);
}

TEST(SSITrimming, CoincidentAndDisjointResultsGiveNoPieces) {
    EXPECT_TRUE(trimSSICurves(SSIResult::coincident(), {unitSquare}, {unitSquare}, tol).empty());
    EXPECT_TRUE(trimSSICurves(SSIResult::disjoint(), TrimLoops{}, TrimLoops{}, tol).empty());
}

// The plane z = 1 across a whole sphere of radius 2 meets it in a closed circle, inside the plane's
// face and on a sphere that has no loops: two halves that together make the circle.
TEST(SSITrimming, ClosedCircleInsideBothFacesComesBackInTwoHalves) {
    const HintedFace plane = hinttest::planarFace("plane", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {-5, 5}, {-5, 5});
    const HintedFace sphere = hinttest::revolvedFace("sphere", hinttest::arc({0, 0, 0}, 2, 270, 90, {0, 1, 0}),
                                                     Axis{{0, 0, 0}, {0, 0, 1}}, Angle::deg(360));
    const SSIResult result = ssi(plane, sphere);
    ASSERT_EQ(result.relation, SSISurfaceRelation::intersecting);
    const auto pieces = trimSSICurves(result, {unitSquare}, {}, tol);
    ASSERT_EQ(pieces.size(), 2u);
    double covered = 0;
    for (const auto& p : pieces) {
        EXPECT_GT(length(p.curve3D.startPoint() - p.curve3D.endPoint()), 1);  // no piece is closed
        const ClosedRange r = p.curve3D.parameterRange();
        for (int i = 0; i < 100; ++i)
            covered += length(p.curve3D.point(r.lower + r.width() * (i + 1) / 100) -
                              p.curve3D.point(r.lower + r.width() * i / 100));
    }
    EXPECT_NEAR(covered, 2 * hinttest::pi * std::sqrt(3.0), 1e-3);
    expectPiecesAgree(pieces, plane, sphere);

    // A hand-made closed curve is halved exactly at the middle of its range.
    const NURBSCurve circle = NURBSCurve::circle(1, Plane{{0, 0, 1}, {0, 0, 0}}, tol);
    const NURBSCurve2D uv = NURBSCurve2D(NURBSCurve::circle(0.25, Plane{{0, 0, 1}, {0.5, 0.5, 0}}, tol));
    const SSIResult loop{SSISurfaceRelation::intersecting, {{circle, uv, uv, SSICurveClassification::transversal, {}}}};
    const auto halves = trimSSICurves(loop, {unitSquare}, {unitSquare}, tol);
    ASSERT_EQ(halves.size(), 2u);
    const ClosedRange r = circle.parameterRange();
    EXPECT_EQ(halves[0].curve3D.parameterRange(), (ClosedRange{r.lower, (r.lower + r.upper) / 2}));
    EXPECT_EQ(halves[1].curve3D.parameterRange(), (ClosedRange{(r.lower + r.upper) / 2, r.upper}));
}

// A curve inside face A that runs along the top side of face B (drawn in four pieces, so the curve
// passes five of B's vertices): B's loops hold none of it. It is kept for A and flagged, so B is not
// cut along its own edge; with the faces the other way round the other flag is set. A curve lying on
// A's boundary as well gives nothing.
TEST(SSITrimming, CurveAlongTheOtherFacesBoundaryIsKeptAndFlagged) {
    const NURBSCurve line = NURBSCurve::line({1, 5, 0}, {9, 5, 0}, tol);
    const TrimLoops wallLoops{{segment({0, 0}, {1, 0}), segment({1, 0}, {1, 1}), segment({1, 1}, {0.75, 1}),
                               segment({0.75, 1}, {0.5, 1}), segment({0.5, 1}, {0.25, 1}), segment({0.25, 1}, {0, 1}),
                               segment({0, 1}, {0, 0})}};
    const auto along = [&](Vec2d onFloorFrom, Vec2d onFloorTo) {
        return SSIResult{SSISurfaceRelation::intersecting,
                         {{line, segment(onFloorFrom, onFloorTo), segment({0.1, 1}, {0.9, 1}),
                           SSICurveClassification::transversal, {}}}};
    };
    const SSIResult result = along({0.1, 0.5}, {0.9, 0.5});
    const auto pieces = trimSSICurves(result, {unitSquare}, wallLoops, tol);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_TRUE(pieces[0].onBoundaryOfB);
    EXPECT_FALSE(pieces[0].onBoundaryOfA);
    EXPECT_EQ(pieces[0].curve3D.parameterRange(), line.parameterRange());

    const auto mirrored = trimSSICurves(swapSSIPcurves(result), wallLoops, {unitSquare}, tol);
    ASSERT_EQ(mirrored.size(), 1u);
    EXPECT_TRUE(mirrored[0].onBoundaryOfA);
    EXPECT_FALSE(mirrored[0].onBoundaryOfB);

    EXPECT_TRUE(trimSSICurves(along({0, 0}, {1, 0}), {unitSquare}, wallLoops, tol).empty());
}

TEST(SSITrimming, InsideIntervalsCutAtLoopCurvesAndVertices) {
    // A diagonal through the square's corners: cut at both corners, one inside stretch between.
    const NURBSCurve2D diagonal = segment({-1, -1}, {2, 2});
    const InsideIntervalsResult r = findInsideIntervalsDetailed(diagonal, {unitSquare}, tol);
    ASSERT_EQ(r.intervals.size(), 1u);
    EXPECT_NEAR(r.intervals[0].lower, 1.0 / 3, 1e-9);
    EXPECT_NEAR(r.intervals[0].upper, 2.0 / 3, 1e-9);
    EXPECT_GE(r.boundaryHitCount, 2);
    // Touching the loop at a vertex from inside cuts there; the two inside stretches merge back.
    const NURBSCurve2D throughVertex = segment({0.2, 0.5}, {0.8, 0.5});
    const TrimLoops arrow{polygon({{0, 0}, {1, 0}, {1, 1}, {0.5, 0.5}, {0, 1}})};
    const InsideIntervalsResult touching = findInsideIntervalsDetailed(throughVertex, arrow, tol);
    ASSERT_EQ(touching.intervals.size(), 1u);
    EXPECT_EQ(touching.intervals[0], (ClosedRange{0, 1}));
    EXPECT_GE(touching.boundaryHitCount, 1);
    // An outer loop without curves holds nothing; no loops at all restrict nothing.
    EXPECT_TRUE(findInsideIntervalsDetailed(throughVertex, {{}}, tol).intervals.empty());
    EXPECT_EQ(findInsideIntervalsDetailed(throughVertex, {}, tol).intervals, (std::vector<ClosedRange>{{0, 1}}));
    // A curved pcurve crossing a curved hole twice keeps both stretches outside the hole.
    const NURBSCurve2D arc = NURBSCurve2D::arc({0.5, -1}, 1.5, Angle::deg(30), Angle::deg(150), tol);
    const TrimLoops holed{unitSquare, {NURBSCurve2D::circle({0.5, 0.5}, 0.1, tol)}};
    EXPECT_EQ(findInsideIntervalsDetailed(arc, holed, tol).intervals.size(), 2u);
}

// A face read with its loops' boxes and the same loops without them give every curve the same
// stretches: across a plate with a row of round holes, along the row, past it, through a square
// hole's corner, and ending inside a hole.
TEST(SSITrimming, LoopBoxesGivenWithAFaceDecideAsTheLoopsDo) {
    TrimLoops plate{unitSquare};
    for (int k = 0; k < 4; ++k) plate.push_back({NURBSCurve2D::circle({0.2 + 0.2 * k, 0.5}, 0.05, tol)});
    plate.push_back(polygon({{0.4, 0.8}, {0.4, 0.9}, {0.5, 0.9}, {0.5, 0.8}}));
    TrimFace boxed{plate, {}};
    for (const auto& loop : plate) boxed.loopBoxes.push_back(loopControlBox(loop));
    const TrimFace unboxed{plate, {}};
    const std::vector<NURBSCurve2D> curves{
        segment({-0.5, 0.5}, {1.5, 0.5}), segment({0.4, -0.5}, {0.4, 1.5}),
        segment({-0.5, 0.3}, {1.5, 0.3}), segment({0.3, 0.7}, {0.5, 0.9}),
        segment({0.6, 0.1}, {0.6, 0.5}),  NURBSCurve2D::arc({0.5, -1}, 1.5, Angle::deg(30), Angle::deg(150), tol)};
    for (size_t c = 0; c < curves.size(); ++c) {
        SCOPED_TRACE(c);
        const std::vector<SidedInterval> withBoxes = sidesAlongFace(curves[c], nullptr, boxed, tol);
        const std::vector<SidedInterval> without = sidesAlongFace(curves[c], nullptr, unboxed, tol);
        ASSERT_EQ(withBoxes.size(), without.size());
        for (size_t i = 0; i < without.size(); ++i) {
            EXPECT_EQ(withBoxes[i].range, without[i].range);
            EXPECT_EQ(withBoxes[i].side, without[i].side);
        }
    }
}

// A straight curve that ends on a circle through whose centre it runs (a block's edge through a
// hole floor's centre, ending on the floor's circle): the circle's seam point, on the curve's line
// beyond that end, is no cut of the curve, which lies outside but for its end. Taken as one, it
// bounded a stretch beyond the curve's end, over the circle's inside, that no curve can be cut to.
TEST(SSITrimming, AStraightCurvePassesLoopVerticesOnlyBetweenItsEnds) {
    const NURBSCurve2D toTheCircle = segment({0, 0.5}, {1, 0.5});
    const TrimLoops disk{{NURBSCurve2D::circle({1.5, 0.5}, 0.5, tol)}};
    ASSERT_LT(length(disk[0][0].point(disk[0][0].parameterRange().lower) - Vec2d{2, 0.5}), 1e-12);
    EXPECT_TRUE(findInsideIntervalsDetailed(toTheCircle, disk, tol).intervals.empty());
    EXPECT_TRUE(sidesAlongFace(toTheCircle, nullptr, TrimFace{disk, {}}, tol).empty());
}

TEST(SSITrimming, IntervalArithmetic) {
    using R = std::vector<ClosedRange>;
    EXPECT_EQ(intersectIntervals(R{{0, 2}, {3, 5}}, R{{1, 4}}), (R{{1, 2}, {3, 4}}));
    EXPECT_TRUE(intersectIntervals(R{{0, 1}}, R{{1, 2}}).empty());  // touching only
    EXPECT_EQ(mergeAdjacentIntervals(R{{3, 4}, {0, 1}, {1 + 0.5e-9, 2}}, tol), (R{{0, 2}, {3, 4}}));
    EXPECT_EQ(mergeAdjacentIntervals(R{{0, 1}, {1 + 2e-9, 2}}, tol), (R{{0, 1}, {1 + 2e-9, 2}}));
    EXPECT_TRUE(mergeAdjacentIntervals({}, tol).empty());
    // The closest parameter of a segment is not clamped; a segment of no length has none.
    EXPECT_DOUBLE_EQ(*closestParameterOnCurve(segment({0, 0}, {1, 0}), {2, 1}), 2.0);
    EXPECT_FALSE(closestParameterOnCurve(segment({1, 1}, {1, 1}), {0, 0}));
    EXPECT_TRUE(pcurveIsInterior(segment({0.2, 0.5}, {0.8, 0.5}), {unitSquare}, tol));
    EXPECT_FALSE(pcurveIsInterior(segment({0, 0}, {1, 0}), {unitSquare}, tol));
    EXPECT_TRUE(pcurveIsInterior(segment({0, 0}, {1, 0}), {{}}, tol));
}

// Pcurves that cannot be evaluated (more degree than control points, points that are not numbers)
// fail the trimming with ssiFailure: left out, they would read as faces that do not meet and leave
// both uncut. The sound curve alone comes through.
TEST(SSITrimming, BadCurvesFailWithATypedError) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const NURBSCurve line = NURBSCurve::line({0, 0, 0}, {1, 0, 0}, tol);
    const NURBSCurve2D good = segment({0.2, 0.5}, {0.8, 0.5});
    const NURBSCurve2D starved(3, {{0, 0}, {1, 1}, {2, 0}}, {1, 1, 1}, {0, 0, 0, 0, 1, 1, 1}, tol);
    const NURBSCurve2D notANumber(1, {{nan, 0.5}, {0.8, nan}}, {1, 1}, {0, 0, 1, 1}, tol);
    for (const NURBSCurve2D& bad : {starved, notANumber}) {
        for (const bool onA : {true, false}) {
            const SSIResult result{SSISurfaceRelation::intersecting,
                                   {{line, onA ? bad : good, onA ? good : bad, SSICurveClassification::transversal, {}}}};
            EXPECT_EQ(errortest::thrownCase<BooleanError>([&] { trimSSICurves(result, {unitSquare}, {unitSquare}, tol); }),
                      BooleanError::Case(BooleanError::SSIFailure{
                          "An intersection curve cannot be evaluated: its curve or a (u, v) curve has too few control "
                          "points, or points or weights that are not numbers"}));
        }
    }
    const SSIResult sound{SSISurfaceRelation::intersecting, {{line, good, good, SSICurveClassification::transversal, {}}}};
    EXPECT_EQ(trimSSICurves(sound, {unitSquare}, {unitSquare}, tol).size(), 1u);
}

// A stretch of a curve along a face's loops, found in space where the face's curves in space are
// known: a curve along the square's top side is on the face's boundary though it runs a little
// inside (within the distance the face's curves were given with), so it does not cut the face.
TEST(SSITrimming, AStretchAlongTheBoundaryInSpaceIsNoCut) {
    // The floor face z = 0 over 0 … 10 in x and y (u = x/10, v = y/10); its top side is y = 10.
    const std::vector<NURBSCurve> sides{NURBSCurve::line({0, 0, 0}, {10, 0, 0}, tol),
                                        NURBSCurve::line({10, 0, 0}, {10, 10, 0}, tol),
                                        NURBSCurve::line({10, 10, 0}, {0, 10, 0}, tol),
                                        NURBSCurve::line({0, 10, 0}, {0, 0, 0}, tol)};
    const TrimFace inSpace{{unitSquare}, CurvesNearby(sides, 1e-4)};
    // The line 5e-6 inside the top side, from x = 2 to 8, as a traced curve may run.
    const NURBSCurve along = NURBSCurve::line({2, 10 - 5e-6, 0}, {8, 10 - 5e-6, 0}, tol);
    const NURBSCurve2D uv = segment({0.2, 1 - 5e-7}, {0.8, 1 - 5e-7});
    const std::vector<SidedInterval> sides3D = sidesAlongFace(uv, &along, inSpace, tol);
    ASSERT_EQ(sides3D.size(), 1u);
    EXPECT_EQ(sides3D[0].side, FaceSide::boundary);
    // Read in (u, v) alone, 5e-7 is farther than 100·tolerance from the side: inside.
    const std::vector<SidedInterval> sidesUV = sidesAlongFace(uv, nullptr, TrimFace{{unitSquare}, {}}, tol);
    ASSERT_EQ(sidesUV.size(), 1u);
    EXPECT_EQ(sidesUV[0].side, FaceSide::inside);
    // A curve across the face from that side down to the bottom one is inside all the way.
    const NURBSCurve across = NURBSCurve::line({5, 10, 0}, {5, 0, 0}, tol);
    const std::vector<SidedInterval> crossing =
        sidesAlongFace(segment({0.5, 1}, {0.5, 0}), &across, inSpace, tol);
    ASSERT_EQ(crossing.size(), 1u);
    EXPECT_EQ(crossing[0].side, FaceSide::inside);
}

}  // namespace
}  // namespace zintrel::ssitrimmingtests
