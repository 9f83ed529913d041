// The passes between filing intersection curves and the final build: copies of one cut dropped per
// face, cut points where three faces meet, a whole face's boundary cut where curves along it end,
// loops turned to run shared edges oppositely, palindromes, spikes, slit holes and orphan faces.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "ZintrelCore/Boolean/BoundarySplitHints.hpp"
#include "ZintrelCore/Boolean/LoopCleanup.hpp"
#include "ZintrelCore/Boolean/SSICleanup.hpp"
#include "ZintrelCore/Boolean/SharedVertices.hpp"
#include "ZintrelCore/Support/TrimmedFaceFixtures.hpp"

namespace zintrel::cleanuppasstests {
namespace {

constexpr double tol = 1e-9;
constexpr double pi = std::numbers::pi;

NURBSCurve line(Vec3d a, Vec3d b) { return NURBSCurve::line(a, b, tol); }
NURBSCurve2D uvLine(Vec2d a, Vec2d b) { return NURBSCurve2D::line(a, b, tol); }

// A closed loop of (u, v) lines through the corners.
std::vector<NURBSCurve2D> loop(const std::vector<Vec2d>& corners) {
    std::vector<NURBSCurve2D> curves;
    for (size_t i = 0; i < corners.size(); ++i)
        curves.push_back(uvLine(corners[i], corners[(i + 1) % corners.size()]));
    return curves;
}

// A half circle of radius 1 about the origin in z = 0, from angle a0 to a0 + π.
NURBSCurve halfCircle(double a0) {
    return NURBSCurve::arc({0, 0, 0}, 1, Angle::rad(a0), Angle::rad(a0 + pi), Plane{{0, 0, 1}, {0, 0, 0}}, tol);
}

// A face entry of curves in the plane z = 0 whose pcurves are their (x, y), each from face `paired`.
FaceSSIData entryOf(const std::vector<NURBSCurve>& curves, const std::vector<int64_t>& paired) {
    FaceSSIData data;
    for (size_t i = 0; i < curves.size(); ++i) {
        std::vector<Vec2d> uv;
        for (const Vec3d& p : curves[i].controlPoints()) uv.push_back({p.x, p.y});
        const NURBSCurve2D pcurve(curves[i].degree(), uv, curves[i].weights(), curves[i].knots(), tol);
        data.pcurves.push_back(pcurve);
        data.curves3D.push_back(curves[i]);
        data.curveHints.push_back(std::nullopt);
        data.pairedFaceIndices.push_back(paired[i]);
        data.pairedPcurves.push_back(pcurve);
    }
    return data;
}

// The kept curves of face 0 after de-duplication, as their start points.
std::vector<Vec3d> keptStarts(const std::vector<NURBSCurve>& curves) {
    SSITable table{{0, entryOf(curves, std::vector<int64_t>(curves.size(), 1))}};
    deduplicateSSICurvesExtended(table, tol);
    std::vector<Vec3d> starts;
    for (const NURBSCurve& c : table.at(0).curves3D) starts.push_back(c.startPoint());
    EXPECT_EQ(table.at(0).pcurves.size(), starts.size());
    EXPECT_EQ(table.at(0).pairedFaceIndices.size(), starts.size());
    return starts;
}

TEST(SSICurveDeduplication, DropsCopiesAndOverlapsButKeepsDistinctCuts) {
    const NURBSCurve a = line({0, 0, 0}, {4, 0, 0});
    // A copy, forwards or backwards, goes; the earlier one stays.
    EXPECT_EQ(keptStarts({a, line({0, 0, 0}, {4, 0, 0})}), (std::vector<Vec3d>{{0, 0, 0}}));
    EXPECT_EQ(keptStarts({a, line({4, 0, 0}, {0, 0, 0})}), (std::vector<Vec3d>{{0, 0, 0}}));
    // The two halves of one circle share their ends, not their middles.
    EXPECT_EQ(keptStarts({halfCircle(0), halfCircle(pi)}).size(), 2U);
    // Collinear overlap: the longer chord goes, also when the shorter lies inside it.
    EXPECT_EQ(keptStarts({a, line({3, 0, 0}, {6, 0, 0})}), (std::vector<Vec3d>{{3, 0, 0}}));
    EXPECT_EQ(keptStarts({a, line({1, 0, 0}, {2, 0, 0})}), (std::vector<Vec3d>{{1, 0, 0}}));
    // Touching end to end is no overlap.
    EXPECT_EQ(keptStarts({a, line({4, 0, 0}, {6, 0, 0})}).size(), 2U);
    // A short arc lying along a longer one goes, and the longer one is cut where it ended, so the
    // faces that hold the cut in pieces and this one share its vertices.
    const NURBSCurve longArc = NURBSCurve::arc({0, 0, 0}, 1, Angle::zero(), Angle::rad(2), Plane{{0, 0, 1}, {0, 0, 0}}, tol);
    const NURBSCurve shortArc = NURBSCurve::arc({0, 0, 0}, 1, Angle::rad(0.5), Angle::rad(0.7), Plane{{0, 0, 1}, {0, 0, 0}}, tol);
    const std::vector<Vec3d> pieces = keptStarts({shortArc, longArc});
    ASSERT_EQ(pieces.size(), 3U);
    EXPECT_NEAR(length(pieces[0] - longArc.startPoint()), 0, 1e-12);
    EXPECT_NEAR(length(pieces[1] - shortArc.startPoint()), 0, 1e-9);
    EXPECT_NEAR(length(pieces[2] - shortArc.endPoint()), 0, 1e-9);
}

TEST(SSICurveDeduplication, LeavesFacesWithOneCurveAndNeverCallsAClosedCurveStraight) {
    SSITable table{{2, entryOf({line({0, 0, 0}, {1, 0, 0})}, {0})}};
    const SSITable before = table;
    deduplicateSSICurvesExtended(table, tol);
    EXPECT_EQ(table.at(2).curves3D, before.at(2).curves3D);
    const NURBSCurve circle = NURBSCurve::arc({0, 0, 0}, 1, Angle::zero(), Angle::rad(2 * pi), Plane{{0, 0, 1}, {0, 0, 0}}, tol);
    EXPECT_FALSE(curvesAreCollinearOverlapping(circle.startPoint(), circle.endPoint(), {0, 0, 0}, {1, 0, 0},
                                               std::nullopt, std::nullopt, 10 * tol));
}

// Cuts on the unit square of z = 0 (its (u, v) is (x, y)) with a square hole [0.6, 0.8]²: every
// end closes on another end or on the face's boundary, or it is reported.
TEST(OpenCurveEnds, AnEndOnNoOtherEndAndNoBoundaryIsOpen) {
    const NURBSSurface square = solidtest::patch({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, tol);
    const TrimLoops loops{loop({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), loop({{0.6, 0.6}, {0.6, 0.8}, {0.8, 0.8}, {0.8, 0.6}})};
    const auto open = [&](const std::vector<NURBSCurve>& curves, const TrimLoops& trims = {}, double join = 1e-7) {
        return openCurveEnds(entryOf(curves, std::vector<int64_t>(curves.size(), 1)), square, trims, join, 1e-4);
    };
    // From the boundary into the face, and on across it.
    EXPECT_EQ(open({line({0, 0.5, 0}, {0.5, 0.5, 0})}, loops), (std::vector<Vec3d>{{0.5, 0.5, 0}}));
    EXPECT_TRUE(open({line({0, 0.5, 0}, {0.5, 0.5, 0}), line({0.5, 0.5, 0}, {1, 0.5, 0})}, loops).empty());
    // Onto the hole's side, between its corners; from a point inside the face.
    EXPECT_EQ(open({line({0.3, 0.3, 0}, {0.6, 0.7, 0})}, loops), (std::vector<Vec3d>{{0.3, 0.3, 0}}));
    // A closed loop in halves.
    const Plane z0{{0, 0, 1}, {0.3, 0.3, 0}};
    const NURBSCurve first = NURBSCurve::arc({0.3, 0.3, 0}, 0.1, Angle::zero(), Angle::rad(pi), z0, tol);
    const NURBSCurve second = NURBSCurve::arc({0.3, 0.3, 0}, 0.1, Angle::rad(pi), Angle::rad(2 * pi), z0, tol);
    EXPECT_TRUE(open({first, second}, loops).empty());
    // Without loops, the ends of the surface's parameter ranges bound it (a rim or a seam without an
    // edge).
    EXPECT_EQ(open({line({0.5, 0, 0}, {0.5, 0.5, 0})}), (std::vector<Vec3d>{{0.5, 0.5, 0}}));
    // Ends 0.05 apart chain within a join distance of 0.1, not of 0.01.
    const std::vector<NURBSCurve> gap{line({0, 0.5, 0}, {0.5, 0.5, 0}), line({0.5, 0.55, 0}, {1, 0.55, 0})};
    EXPECT_TRUE(open(gap, loops, 0.1).empty());
    EXPECT_EQ(open(gap, loops, 0.01).size(), 2U);
}

// A cut from the edge v = 0 to a point a distance d in space short of the edge u = 1, of a square
// hole's side, or of another cut across the face, on squares 0.01, 1 and 1000 across whose (u, v)
// is the unit square: its end lies on the boundary where d is within the boundary distance (model
// units) and is open beyond it, at every size. Judged in (u, v), an end 4.2e-7 in from the edge of
// a top 0.01 across was 4.2e-5 from it there, taken for open, and the boolean refused unnamed; on a
// face 1000 across an end 1e-3 short of the edge passed for one on it.
TEST(OpenCurveEnds, AnEndIsOnTheBoundaryByItsDistanceInSpaceAtEverySize) {
    constexpr double within = 1e-4;
    for (const double side : {1e-2, 1.0, 1e3}) {
        const NURBSSurface square = solidtest::patch({0, 0, 0}, {side, 0, 0}, {0, side, 0}, tol);
        const TrimLoops hole{loop({{0, 0}, {1, 0}, {1, 1}, {0, 1}}),
                             loop({{0.6, 0.6}, {0.6, 0.8}, {0.8, 0.8}, {0.8, 0.6}})};
        // The cuts drawn in (u, v), their curves in space the same scaled by the side.
        const auto openEnds = [&](const std::vector<std::pair<Vec2d, Vec2d>>& cuts, const TrimLoops& trims) {
            std::vector<NURBSCurve> unit;
            for (const auto& [a, b] : cuts) unit.push_back(line({a.x, a.y, 0}, {b.x, b.y, 0}));
            FaceSSIData data = entryOf(unit, std::vector<int64_t>(unit.size(), 1));
            for (size_t i = 0; i < cuts.size(); ++i) {
                const auto& [a, b] = cuts[i];
                data.curves3D[i] = line({a.x * side, a.y * side, 0}, {b.x * side, b.y * side, 0});
            }
            return openCurveEnds(data, square, trims, 1e-7 * side, within).size();
        };
        for (const double share : {0.5, 2.0}) {
            SCOPED_TRACE(testing::Message()
                         << "side " << side << ", end " << share << " of the distance off");
            const double gap = share * within / side;
            const size_t expected = share < 1 ? 0 : 1;
            EXPECT_EQ(openEnds({{{0.5, 0}, {1 - gap, 0.5}}}, {}), expected) << "short of the edge u = 1";
            EXPECT_EQ(openEnds({{{0.5, 0}, {0.6 - gap, 0.7}}}, hole), expected) << "short of the hole";
            EXPECT_EQ(openEnds({{{0.5, 0}, {0.3 + gap, 0.5}}, {{0.3, 0}, {0.3, 1}}}, {}), expected)
                << "short of the other cut";
        }
    }
}

// The same on the wall of a cylinder (a line turned a whole turn: rational quarter arcs, knots at
// their joints), of radius r and height 2 r, r from 0.01 to 1000, about an axis at the origin and a
// hundred thousand units away: a cut runs along a line of the wall from a rim to a point a distance
// d in space short of a loop's arc around the wall (at half height, over a third of a turn from just
// past one arc joint across the next), at its middle or below its start, or short of another cut
// along the wall's circle. The end is on the arc or the cut where d is within
// the boundary distance, and open beyond it, wherever on the wall the arc lies.
TEST(OpenCurveEnds, AnEndIsOnALoopCurveOfACurvedFaceByItsDistanceInSpace) {
    constexpr double within = 1e-4;
    for (const double r : {1e-2, 1.0, 1e3})
        for (const Vec3d centre : {Vec3d{0, 0, 0}, Vec3d{1e5, -1e5, 1e5}}) {
            const Vec3d rim = centre + Vec3d{r, 0, 0};
            const NURBSSurface wall = NURBSSurface::revolved(
                line(rim, rim + Vec3d{0, 0, 2 * r}), Axis{centre, {0, 0, 1}}, Angle::rad(2 * pi), tol);
            const ClosedRange u = wall.parameterRangeU();
            const ClosedRange v = wall.parameterRangeV();
            // (u, v) of a share of the turn and of the height.
            const auto at = [&](double turn, double up) {
                return Vec2d{u.lower + turn * u.width(), v.lower + up * v.width()};
            };
            const auto space = [&](Vec2d uv) { return wall.point(uv.x, uv.y); };
            // A cut drawn in (u, v) down the wall, its curve in space the wall's line between its ends,
            // and a cut around the wall at a share of its height when one is given.
            const auto openEnds = [&](Vec2d from, Vec2d to, const TrimLoops& trims,
                                      std::optional<double> ringAt = std::nullopt) {
                FaceSSIData data;
                const auto file = [&](const NURBSCurve2D& pcurve, const NURBSCurve& curve) {
                    data.pcurves.push_back(pcurve);
                    data.curves3D.push_back(curve);
                    data.curveHints.push_back(std::nullopt);
                    data.pairedFaceIndices.push_back(1);
                    data.pairedPcurves.push_back(pcurve);
                };
                file(uvLine(from, to), line(space(from), space(to)));
                if (ringAt) {
                    const Vec3d ringCentre = centre + Vec3d{0, 0, 2 * r * *ringAt};
                    file(uvLine(at(0, *ringAt), at(1, *ringAt)),
                         NURBSCurve::arc(ringCentre, r, Angle::zero(), Angle::rad(2 * pi),
                                         Plane{{0, 0, 1}, ringCentre}, tol));
                }
                return openCurveEnds(data, wall, trims, 1e-7 * r, within).size();
            };
            const double arcStart = 0.26;
            const TrimLoops arc{{uvLine(at(arcStart, 0.5), at(arcStart + 1.0 / 3, 0.5))}};
            for (const double share : {0.5, 0.99, 1.01, 2.0}) {
                SCOPED_TRACE(testing::Message() << "radius " << r << " about " << centre.x << ", end "
                                                << share << " of the distance off");
                const double d = share * within;
                const size_t expected = share < 1 ? 0 : 1;
                // Down the wall at the arc's middle, d above it.
                const double middle = arcStart + 1.0 / 6;
                EXPECT_EQ(openEnds(at(middle, 1), at(middle, 0.5 + d / (2 * r)), arc), expected)
                    << "short of the arc's middle";
                // Up the wall to d below the arc's start, which is the arc's point nearest it.
                EXPECT_EQ(openEnds(at(arcStart, 0), at(arcStart, 0.5 - d / (2 * r)), arc), expected)
                    << "below the arc's start";
                // Down the wall to d short of a cut around it at a quarter of its height.
                EXPECT_EQ(openEnds(at(middle, 1), at(middle, 0.25 + d / (2 * r)), {}, 0.25), expected)
                    << "short of the other cut";
            }
        }
}

// Face 0 of the source holds two crossing cuts, from faces 1 and 2 of the other solid; those faces
// hold the copies, paired back to face 0.
TEST(TriplePoints, CutTheCopiesOnBothOtherFacesAtTheCrossing) {
    const NURBSCurve first = line({0, 1, 0}, {4, 1, 0});
    const NURBSCurve second = line({3, -1, 0}, {3, 3, 0});
    const SSITable source{{0, entryOf({first, second}, {1, 2})}};
    const SSITable target{{1, entryOf({line({9, 9, 9}, {9, 9, 8}), first}, {0, 0})}, {2, entryOf({second}, {0})}};
    SplitTable splits;
    computeTriplePointSplits(source, splits, target, tol);
    ASSERT_EQ(splits.size(), 2U);
    ASSERT_EQ(splits.at(1).size(), 1U);
    EXPECT_EQ(splits.at(1)[0].curveIdx, 1);  // the copy whose middle matches, not the first curve
    EXPECT_NEAR(splits.at(1)[0].param, 0.75, 1e-12);
    EXPECT_NEAR(length(splits.at(1)[0].pos3D - Vec3d{3, 1, 0}), 0, 1e-12);
    EXPECT_NEAR(splits.at(2)[0].param, 0.5, 1e-12);
    EXPECT_NEAR(length(splits.at(2)[0].pos3D - Vec3d{3, 1, 0}), 0, 1e-12);

    // Cuts from one face, or projected boundaries, meet no third face; a missing copy cuts nothing.
    for (const std::vector<int64_t>& paired : {std::vector<int64_t>{1, 1}, std::vector<int64_t>{-1, 2}}) {
        SplitTable none;
        computeTriplePointSplits({{0, entryOf({first, second}, paired)}}, none, target, tol);
        EXPECT_TRUE(none.empty());
    }
    SplitTable one;
    computeTriplePointSplits(source, one, {{2, entryOf({second}, {0})}}, tol);
    EXPECT_EQ(one.size(), 1U);
    EXPECT_TRUE(one.contains(2));
    // Parallel segments never cross, even overlapping.
    SplitTable parallel;
    computeTriplePointSplits({{0, entryOf({first, line({1, 1, 0}, {5, 1, 0})}, {1, 2})}}, parallel, target, tol);
    EXPECT_TRUE(parallel.empty());
}

// The square [0, size]² in z = 0 as a sub-face, counter-clockwise, with hints and pcurves (the
// pcurves in the unit square's parameters only where the size is 1).
SubFace squareSubFace(double size = 1) {
    const std::vector<Vec3d> corners{{0, 0, 0}, {size, 0, 0}, {size, size, 0}, {0, size, 0}};
    SubFace sub{.surface = solidtest::patch({0, 0, 0}, {size, 0, 0}, {0, size, 0}, tol)};
    sub.outerLoopHints.emplace();
    sub.outerLoopUV.emplace();
    for (size_t i = 0; i < 4; ++i) {
        const Vec3d a = corners[i];
        const Vec3d b = corners[(i + 1) % 4];
        sub.outerLoop3D.push_back(line(a, b));
        sub.outerLoopHints->push_back(CurveElementType::Line{a, b});
        sub.outerLoopUV->push_back(uvLine({a.x / size, a.y / size}, {b.x / size, b.y / size}));
    }
    return sub;
}

TEST(BoundarySplitHints, CutTheNearestEdgeOnceWhereAHintLiesOffTheVertices) {
    const SubFace square = squareSubFace();
    const auto only = [](const std::vector<SubFace>& r) {
        EXPECT_EQ(r.size(), 1U);
        return r.front();
    };
    // Nothing to cut: no hints, hints at vertices, hints too far away.
    for (const std::vector<Vec3d>& hints :
         {std::vector<Vec3d>{}, std::vector<Vec3d>{{1, 1e-6, 0}, {0, 0, 0}}, std::vector<Vec3d>{{0.5, -1.5, 0}}}) {
        EXPECT_EQ(only(applyBoundarySplitHints(square, hints, tol)).outerLoop3D, square.outerLoop3D);
    }
    // Two hints within the merge distance cut once; a hint 0.5 off the bottom edge's middle cuts it
    // at its closest point. Each piece keeps its parent's hints and gets its pcurve piece.
    const SubFace cut = only(applyBoundarySplitHints(square, {{0.25, 0, 0}, {0.25 + 1e-6, 0, 0}, {0.5, 1.5, 0}}, tol));
    ASSERT_EQ(cut.outerLoop3D.size(), 6U);
    EXPECT_NEAR(length(cut.outerLoop3D[0].endPoint() - Vec3d{0.25, 0, 0}), 0, 1e-12);
    EXPECT_NEAR(length(cut.outerLoop3D[3].endPoint() - Vec3d{0.5, 1, 0}), 0, 1e-12);
    ASSERT_TRUE(cut.outerLoopUV && cut.outerLoopUV->size() == 6);
    EXPECT_NEAR(length((*cut.outerLoopUV)[4].point(0.5) - Vec2d{0.5, 1}), 0, 1e-12);  // pieces keep the parameters
    ASSERT_TRUE(cut.outerLoopHints && cut.outerLoopSeamHints);
    EXPECT_EQ((*cut.outerLoopHints)[1], (*square.outerLoopHints)[0]);
    EXPECT_EQ(cut.outerLoopSeamHints->size(), 6U);  // none for each piece where the sub-face had none

    // Pcurves that do not line up with the loop are dropped.
    SubFace mismatched = square;
    mismatched.outerLoopUV->pop_back();
    EXPECT_FALSE(only(applyBoundarySplitHints(mismatched, {{0.5, 0, 0}}, tol)).outerLoopUV.has_value());
    // Holes are never cut.
    SubFace holed = square;
    holed.holes3D.push_back({line({0.2, 0.2, 0}, {0.2, 0.4, 0}), line({0.2, 0.4, 0}, {0.2, 0.2, 0})});
    EXPECT_EQ(only(applyBoundarySplitHints(holed, {{0.2, 0.3, 0}}, tol)).holes3D, holed.holes3D);
}

// On a face 1e7 across, hints 0.05 apart, and one 0.05 from a corner, each cut the edge they lie
// on: whether two cuts are one is judged by the length between them in space, not by the
// coincidence distance compared in the edge's parameter, which is 0.1 of space on an edge 1e7 long.
TEST(BoundarySplitHints, CutAHugeFacesEdgeWhereverHintsLieApartInSpace) {
    const double size = 1e7;
    const std::vector<Vec3d> hints{{3e6, 0, 0}, {3e6 + 0.05, 0, 0}, {size - 0.05, size, 0}};
    const std::vector<SubFace> cut = applyBoundarySplitHints(squareSubFace(size), hints, tol);
    ASSERT_EQ(cut.size(), 1U);
    const std::vector<NURBSCurve>& loop = cut.front().outerLoop3D;
    ASSERT_EQ(loop.size(), 7U);
    for (const Vec3d& h : hints)
        EXPECT_TRUE(std::any_of(loop.begin(), loop.end(),
                                [&](const NURBSCurve& c) { return length(c.endPoint() - h) < 1e-8; }))
            << h.x << ", " << h.y;
    ASSERT_TRUE(cut.front().outerLoopUV);
    EXPECT_EQ(cut.front().outerLoopUV->size(), 7U);
}

// The unit box with its top face's loop run the wrong way (every curve the way its neighbour runs it).
std::vector<TrimmedFace> boxWithTopTurned() {
    std::vector<TrimmedFace> faces = solidtest::unitBoxFaces(tol);
    reverseOuterLoop(faces[1]);
    return faces;
}

TEST(SharedEdgeDirections, TurnsTheLoopWhoseEveryEdgeRunsLikeItsNeighbours) {
    const std::vector<TrimmedFace> box = solidtest::unitBoxFaces(tol);
    const std::vector<TrimmedFace> unchanged = coordinateSharedEdgeDirections(box, tol);
    for (size_t f = 0; f < box.size(); ++f) EXPECT_EQ(unchanged[f].outerLoop, box[f].outerLoop);

    const std::vector<TrimmedFace> turned = boxWithTopTurned();
    const std::vector<TrimmedFace> mended = coordinateSharedEdgeDirections(turned, tol);
    for (size_t f = 0; f < box.size(); ++f) {
        ASSERT_EQ(mended[f].outerLoop.size(), 4U);
        // The top's loop is back to running against its neighbours: same curves as the box's,
        // whichever corner it starts from.
        for (const NURBSCurve& c : mended[f].outerLoop) {
            EXPECT_TRUE(std::any_of(box[f].outerLoop.begin(), box[f].outerLoop.end(), [&](const NURBSCurve& b) {
                return length(b.startPoint() - c.startPoint()) < 1e-12 && length(b.endPoint() - c.endPoint()) < 1e-12;
            })) << "face " << f;
        }
    }
    ASSERT_TRUE(mended[1].outerLoopPcurves);
    EXPECT_NEAR(length(mended[1].outerLoopPcurves->front().point(0) - Vec2d{mended[1].outerLoop.front().startPoint().x,
                                                                            mended[1].outerLoop.front().startPoint().y}),
                0, 1e-12);
}

TEST(LoopCleanup, RemovesThePalindromesSecondHalfAndLeavesShortLoops) {
    // a1 a2 then back over them: a2 reversed, a1 reversed; a1 and a2 close a circle.
    const NURBSCurve a1 = halfCircle(0);
    const NURBSCurve a2 = halfCircle(pi);
    TrimmedFace face = solidtest::patchFace({-2, -2, 0}, {4, 0, 0}, {0, 4, 0}, {a1, a2, a2.reversed(), a1.reversed()},
                                            true, tol);
    face.outerLoopHints = std::vector<std::optional<CurveElementType>>(4);
    const TrimmedFace cleaned = removePalindromeArcs({face}, tol).front();
    EXPECT_EQ(cleaned.outerLoop, (std::vector<NURBSCurve>{a1, a2}));
    EXPECT_EQ(cleaned.outerLoopPcurves->size(), 2U);
    EXPECT_EQ(cleaned.outerLoopHints->size(), 2U);

    const TrimmedFace triangle =
        solidtest::patchFace({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, solidtest::polygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, tol), true, tol);
    EXPECT_EQ(removePalindromeArcs({triangle}, tol).front().outerLoop, triangle.outerLoop);
}

// A square face with a spike from its corner (1, 1) out to (2, 2), round a closed chain of two half
// circles at the tip and back.
TrimmedFace spikedSquare(bool withExistingHole) {
    const NURBSCurve out = line({1, 1, 0}, {2, 2, 0});
    const Vec3d tip{2, 2, 0};
    const NURBSCurve round1 = NURBSCurve::arc(tip + Vec3d{0.5, 0, 0}, 0.5, Angle::rad(pi), Angle::rad(0), Plane{{0, 0, 1}, tip + Vec3d{0.5, 0, 0}}, tol);
    const NURBSCurve round2 = NURBSCurve::arc(tip + Vec3d{0.5, 0, 0}, 0.5, Angle::zero(), Angle::rad(-pi), Plane{{0, 0, 1}, tip + Vec3d{0.5, 0, 0}}, tol);
    std::vector<NURBSCurve> loop = solidtest::polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, tol);
    loop.insert(loop.begin() + 2, {out, round1, round2, out.reversed()});
    TrimmedFace face = solidtest::patchFace({-1, -1, 0}, {5, 0, 0}, {0, 5, 0}, loop, true, tol);
    if (withExistingHole) face.holes.push_back(solidtest::polygon({{0.2, 0.2, 0}, {0.2, 0.4, 0}, {0.4, 0.2, 0}}, tol));
    return face;
}

TEST(LoopCleanup, CutsSpikesOffAndKeepsTheirChainOnlyWhereAnotherFacesHoleStartsAtTheTip) {
    const TrimmedFace spiked = spikedSquare(false);
    const TrimmedFace dropped = extractOuterLoopSpikes({spiked}, tol).front();
    EXPECT_EQ(dropped.outerLoop, solidtest::polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, tol));
    EXPECT_TRUE(dropped.holes.empty());

    // Another face has a hole starting at the tip: the chain becomes a hole, and its pcurves are
    // filed behind an empty entry for the face's existing hole, which had none.
    TrimmedFace other = solidtest::patchFace({0, 0, 5}, {1, 0, 0}, {0, 1, 0},
                                             solidtest::polygon({{0, 0, 5}, {1, 0, 5}, {0, 1, 5}}, tol), true, tol);
    other.holes.push_back({line({2, 2, 0}, {3, 2, 0}), line({3, 2, 0}, {2, 2, 0})});
    const std::vector<TrimmedFace> kept = extractOuterLoopSpikes({spikedSquare(true), other}, tol);
    ASSERT_EQ(kept[0].holes.size(), 2U);
    EXPECT_EQ(kept[0].holes[1].size(), 2U);
    ASSERT_TRUE(kept[0].holePcurves);
    ASSERT_EQ(kept[0].holePcurves->size(), 2U);
    EXPECT_TRUE((*kept[0].holePcurves)[0].empty());
    EXPECT_EQ((*kept[0].holePcurves)[1].size(), 2U);
    EXPECT_FALSE(kept[0].holeHints.has_value());

    // Out and back without a closed chain at the tip is no spike.
    TrimmedFace noChain = solidtest::patchFace(
        {-1, -1, 0}, {5, 0, 0}, {0, 5, 0},
        {line({0, 0, 0}, {1, 0, 0}), line({1, 0, 0}, {2, 0, 0}), line({2, 0, 0}, {1, 0, 0}), line({1, 0, 0}, {1, 1, 0}),
         line({1, 1, 0}, {0, 0, 0})},
        true, tol);
    EXPECT_EQ(extractOuterLoopSpikes({noChain}, tol).front().outerLoop, noChain.outerLoop);
}

// The palindrome and spike passes run as one, each face's outer curves evaluated once for both, give
// what the two passes give one after the other: faces with a palindrome, a spike whose chain is
// dropped or kept as a hole (another face's hole starts at its tip), both at once, and neither.
TEST(LoopCleanup, PalindromesAndSpikesAtOnceAsOneAfterTheOther) {
    const NURBSCurve a1 = halfCircle(0);
    const NURBSCurve a2 = halfCircle(pi);
    const TrimmedFace palindrome = solidtest::patchFace({-2, -2, 0}, {4, 0, 0}, {0, 4, 0},
                                                        {a1, a2, a2.reversed(), a1.reversed()}, true, tol);
    // The spiked square with, at its corner (0, 1), a circle run round and straight back.
    TrimmedFace both = spikedSquare(false);
    const Plane atCorner{{0, 0, 1}, {0, 1.5, 0}};
    const NURBSCurve c1 = NURBSCurve::arc({0, 1.5, 0}, 0.5, Angle::rad(-pi / 2), Angle::rad(pi / 2), atCorner, tol);
    const NURBSCurve c2 = NURBSCurve::arc({0, 1.5, 0}, 0.5, Angle::rad(pi / 2), Angle::rad(3 * pi / 2), atCorner, tol);
    both.outerLoop.insert(both.outerLoop.end() - 1, {c1, c2, c2.reversed(), c1.reversed()});
    both.outerLoopPcurves.reset();
    TrimmedFace other = solidtest::patchFace({0, 0, 5}, {1, 0, 0}, {0, 1, 0},
                                             solidtest::polygon({{0, 0, 5}, {1, 0, 5}, {0, 1, 5}}, tol), true, tol);
    other.holes.push_back({line({2, 2, 0}, {3, 2, 0}), line({3, 2, 0}, {2, 2, 0})});
    const TrimmedFace triangle =
        solidtest::patchFace({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, solidtest::polygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, tol), true, tol);
    const std::vector<std::vector<TrimmedFace>> cases{
        {palindrome}, {spikedSquare(false)}, {spikedSquare(true), other}, {other, spikedSquare(true)},
        {both, other}, {triangle, palindrome, spikedSquare(false)}};
    for (size_t c = 0; c < cases.size(); ++c) {
        const std::vector<TrimmedFace> apart = extractOuterLoopSpikes(removePalindromeArcs(cases[c], tol), tol);
        const std::vector<TrimmedFace> together = removePalindromeArcsAndSpikes(cases[c], tol);
        ASSERT_EQ(together.size(), apart.size()) << "case " << c;
        for (size_t f = 0; f < apart.size(); ++f) {
            EXPECT_EQ(together[f].outerLoop, apart[f].outerLoop) << "case " << c << " face " << f;
            EXPECT_EQ(together[f].holes, apart[f].holes) << "case " << c << " face " << f;
            EXPECT_EQ(together[f].outerLoopPcurves, apart[f].outerLoopPcurves) << "case " << c << " face " << f;
            EXPECT_EQ(together[f].holePcurves, apart[f].holePcurves) << "case " << c << " face " << f;
            EXPECT_EQ(together[f].outerLoopHints, apart[f].outerLoopHints) << "case " << c << " face " << f;
            EXPECT_EQ(together[f].holeHints, apart[f].holeHints) << "case " << c << " face " << f;
        }
    }
    // The cases do what they are meant to: the palindrome's second half goes, and the spike, whose
    // chain becomes a hole.
    const std::vector<TrimmedFace> bothCleaned = removePalindromeArcsAndSpikes({both, other}, tol);
    std::vector<NURBSCurve> expected = solidtest::polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, tol);
    expected.insert(expected.end() - 1, {c1, c2});
    EXPECT_EQ(bothCleaned[0].outerLoop, expected);
    EXPECT_EQ(bothCleaned[0].holes.size(), 1U);
}

TEST(LoopCleanup, RemovesSlitHolesAndToolFacesConnectedToNothing) {
    std::vector<TrimmedFace> box = solidtest::unitBoxFaces(tol);
    // A slit hole goes from any face; two different arcs between the same points stay.
    box[0].holes.push_back({line({0.2, 0.2, 0}, {0.4, 0.4, 0}), line({0.4, 0.4, 0}, {0.2, 0.2, 0})});
    box[1].holes.push_back({halfCircle(0), halfCircle(pi)});
    std::vector<TrimmedFace> cleaned = removeSlitHolesAndOrphanFaces(box, box.size(), tol);
    EXPECT_TRUE(cleaned[0].holes.empty());
    EXPECT_EQ(cleaned[1].holes.size(), 1U);

    // Tool faces: one sharing every edge with the others stays; one with an edge that meets
    // nothing goes; one with a seam run there and back whose other edges meet the others stays.
    std::vector<TrimmedFace> faces = solidtest::unitBoxFaces(tol);
    faces.push_back(solidtest::patchFace({5, 5, 5}, {1, 0, 0}, {0, 1, 0},
                                         solidtest::polygon({{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}, tol), true, tol));
    const std::vector<TrimmedFace> withoutOrphan = removeSlitHolesAndOrphanFaces(faces, 5, tol);
    ASSERT_EQ(withoutOrphan.size(), 6U);
    EXPECT_EQ(withoutOrphan[5].outerLoop, faces[5].outerLoop);

    std::vector<TrimmedFace> seamed = solidtest::unitBoxFaces(tol);
    std::vector<NURBSCurve> loop = seamed[5].outerLoop;
    loop.insert(loop.begin() + 1, {line({1, 0, 0}, {1, 0.5, 0.5}), line({1, 0.5, 0.5}, {1, 0, 0})});
    seamed[5].outerLoop = loop;
    seamed[5].outerLoopPcurves.reset();
    EXPECT_EQ(removeSlitHolesAndOrphanFaces(seamed, 5, tol).size(), 6U);

    // A tool's end disk that a whole turn sweeps from its axis (a revolved shaft's top, united with
    // a ring the ring first) has only its seam, run from the rim in to the pole and back. Its rim
    // meets the body at the box's corner (1, 0, 0); at the pole nothing meets it. It stays where the
    // pole lies on the revolution's axis, and goes where the seam's inner end is a loose end.
    const auto seamOnlyDisk = [](Vec3d axisThrough) {
        TrimmedFace disk = solidtest::patchFace({0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                                {line({1, 0, 0}, {0.5, 0, 0}), line({0.5, 0, 0}, {1, 0, 0})}, true, tol);
        disk.outerLoopPcurves.reset();
        disk.surfaceHint = SurfaceGeometry(SurfaceGeometry::Revolved{
            CurveElementType::Line{{1, 0, 0}, {0.5, 0, 0}}, Axis{axisThrough, {0, 0, 1}}, Angle::rad(2 * pi), SeamHint::none});
        return disk;
    };
    for (const auto& [axisThrough, stays] : {std::pair{Vec3d{0.5, 0, 0}, true}, std::pair{Vec3d{0, 0, 0}, false}}) {
        std::vector<TrimmedFace> withDisk = solidtest::unitBoxFaces(tol);
        withDisk.push_back(seamOnlyDisk(axisThrough));
        EXPECT_EQ(removeSlitHolesAndOrphanFaces(withDisk, 6, tol).size(), stays ? 7U : 6U) << axisThrough.x;
    }
}

TEST(LoopCleanup, TurnsLoopsToRunAboutTheOutwardNormal) {
    // The box's top, its loop run clockwise about its outward normal, and a hole run counter-clockwise.
    TrimmedFace top = solidtest::unitBoxFaces(tol)[1];
    reverseOuterLoop(top);
    const std::vector<NURBSCurve> hole = solidtest::polygon({{0.2, 0.2, 1}, {0.4, 0.2, 1}, {0.2, 0.4, 1}}, tol);
    top.holes.push_back(hole);
    top.holePcurves = std::vector<std::vector<NURBSCurve2D>>(1);
    for (const NURBSCurve& c : hole) top.holePcurves->back().push_back(solidtest::patchPcurve(c, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}));
    EXPECT_TRUE(orientLoopsAboutNormal(top));
    EXPECT_EQ(top.outerLoop, solidtest::unitBoxFaces(tol)[1].outerLoop);
    ASSERT_EQ(top.holes.size(), 1U);
    EXPECT_EQ(top.holes[0].front().startPoint(), hole.back().endPoint());
    EXPECT_EQ(top.holes[0].front().endPoint(), hole.back().startPoint());
    // Turned once, the loops stay, and the pass says it turned nothing: a boolean notes such a face.
    const TrimmedFace oriented = top;
    EXPECT_FALSE(orientLoopsAboutNormal(top));
    EXPECT_EQ(top.outerLoop, oriented.outerLoop);
    EXPECT_EQ(top.holes, oriented.holes);
}

// A vertex of another face 1e-4 short of a loop curve's end, where the curve's pcurve (run over
// another range) stops a little shorter still: the pcurve meets the vertex only at its own end, so
// it has no piece to give beyond it. The curve is cut there and the loop's pcurves are left to the
// builder to fit, instead of the pass failing with the curve library's error.
TEST(SharedVertices, ACutAtTheEndOfAPcurveLeavesTheLoopsPcurvesToTheBuilder) {
    TrimmedFace face = solidtest::patchFace({0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                            solidtest::polygon({{0, 0, 0}, {10, 0, 0}, {10, 1, 0}, {0, 1, 0}}, tol), true, tol);
    (*face.outerLoopPcurves)[0] = NURBSCurve2D(1, {{0, 0}, {9.99985, 0}}, {1, 1}, {0, 0, 2, 2}, tol);
    const TrimmedFace beside = solidtest::patchFace(
        {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, solidtest::polygon({{9.9999, 0, 0}, {9, -1, 0}, {9.9999, -1, 0}}, tol), false, tol);
    const std::vector<TrimmedFace> cut = cutLoopsAtSharedVertices({face, beside}, 5e-5);
    ASSERT_EQ(cut.size(), 2U);
    ASSERT_EQ(cut[0].outerLoop.size(), 5U);
    EXPECT_LT(length(cut[0].outerLoop[0].endPoint() - Vec3d{9.9999, 0, 0}), 1e-9);
    EXPECT_FALSE(cut[0].outerLoopPcurves.has_value());
}

// Faces a boolean takes over whole from a solid, and holes a piece takes over whole from its face,
// are looked at only where a vertex that is none of their own solid's may lie on them; every such
// face set must come out of the pass as it does when every loop is looked at: cut where a piece's
// vertex, or a vertex of the other solid's face, lands on an edge, and with its closed rims halved.
TEST(SharedVertices, LoopsTakenOverWholeAreCutAsWhenEveryLoopIsLookedAt) {
    const auto square = [] {
        return solidtest::patchFace({0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                    solidtest::polygon({{0, 0, 0}, {10, 0, 0}, {10, 1, 0}, {0, 1, 0}}, tol), true, tol);
    };
    const auto triangle = [](Vec3d apex, Vec3d a, Vec3d b) {
        return solidtest::patchFace({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, solidtest::polygon({apex, a, b}, tol), false, tol);
    };
    // The square with a hole: a rectangle from x 2 to 3, or a circle of radius 0.3 about (5, 0.5).
    const auto holed = [&](bool round) {
        TrimmedFace face = square();
        const std::vector<NURBSCurve> hole =
            round ? std::vector<NURBSCurve>{NURBSCurve::circle(0.3, Plane{{0, 0, 1}, {5, 0.5, 0}}, tol).reversed()}
                  : solidtest::polygon({{2, 0.2, 0}, {2, 0.8, 0}, {3, 0.8, 0}, {3, 0.2, 0}}, tol);
        face.holes.push_back(hole);
        face.holePcurves = std::vector<std::vector<NURBSCurve2D>>(1);
        for (const NURBSCurve& c : hole)
            face.holePcurves->back().push_back(solidtest::patchPcurve(c, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}));
        return face;
    };
    struct Case {
        const char* name;
        std::vector<TrimmedFace> faces;
        std::vector<int> carriedFrom;
        std::vector<WholeHoles> wholeHoles;
        std::size_t cutLoop;  // the loop of face 0 the case cuts: 0 its outer loop, h + 1 its hole h
    };
    std::vector<Case> cases;
    cases.push_back({"a piece's vertex on a taken-over face's edge",
                     {square(), triangle({5, 0, 0}, {6, -1, 0}, {4, -1, 0})},
                     {0, -1},
                     {},
                     0});
    cases.push_back({"the other solid's vertex on a taken-over face's edge",
                     {square(), triangle({5, 0, 0}, {6, -1, 0}, {4, -1, 0})},
                     {0, 1},
                     {},
                     0});
    cases.push_back({"a taken-over cylinder's closed rims", solidtest::cylinderFaces(1, 2, tol), {0, 0, 0}, {}, 0});
    std::vector<TrimmedFace> notched = solidtest::cylinderFaces(1, 2, tol);
    notched.push_back(triangle({0, 1, 0}, {-0.5, 2, 0}, {0.5, 2, 0}));
    cases.push_back({"a piece's vertex on a taken-over cylinder's rim", std::move(notched), {0, 0, 0, -1}, {}, 0});
    cases.push_back({"a piece's vertex on the edge of a hole taken over whole",
                     {holed(false), triangle({2.5, 0.2, 0}, {2.7, 0.5, 0}, {2.3, 0.5, 0})},
                     {-1, -1},
                     {{0, {0}}, {}},
                     1});
    cases.push_back({"a vertex of a face taken over whole on the edge of a hole taken over whole",
                     {holed(false), triangle({3, 0.5, 0}, {2.7, 0.3, 0}, {2.7, 0.7, 0})},
                     {-1, 1},
                     {{0, {0}}, {}},
                     1});
    cases.push_back({"a hole taken over whole with a closed curve", {holed(true)}, {-1}, {{0, {0}}}, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TrimmedFace> all = cutLoopsAtSharedVertices(c.faces, 5e-5);
        const std::vector<TrimmedFace> carried = cutLoopsAtSharedVertices(c.faces, 5e-5, c.carriedFrom, c.wholeHoles);
        ASSERT_EQ(carried.size(), all.size());
        for (size_t f = 0; f < all.size(); ++f) {
            SCOPED_TRACE("face " + std::to_string(f));
            EXPECT_GT(all[f].outerLoop.size(), c.faces[f].outerLoop.size() == 1 ? 1U : 0U);
            ASSERT_EQ(carried[f].holes.size(), all[f].holes.size());
            for (size_t k = 0; k <= all[f].holes.size(); ++k) {
                const std::vector<NURBSCurve>& expected = k == 0 ? all[f].outerLoop : all[f].holes[k - 1];
                const std::vector<NURBSCurve>& got = k == 0 ? carried[f].outerLoop : carried[f].holes[k - 1];
                ASSERT_EQ(got.size(), expected.size()) << "loop " << k;
                for (size_t i = 0; i < expected.size(); ++i) {
                    EXPECT_EQ(got[i].startPoint(), expected[i].startPoint());
                    EXPECT_EQ(got[i].endPoint(), expected[i].endPoint());
                }
            }
        }
        const auto loopOf = [&](const TrimmedFace& face) {
            return c.cutLoop == 0 ? face.outerLoop.size() : face.holes[c.cutLoop - 1].size();
        };
        EXPECT_GT(loopOf(all[0]), loopOf(c.faces[0]));
    }
}

}  // namespace
}  // namespace zintrel::cleanuppasstests
