// Face splitting: the split graph of a square cut in two, then the stages run as the driver runs
// them on solids from extrude and revolve, checked per face for the sub-faces, their share of the
// face's area in the parameter plane, their loops and their classes, both ways round.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "ZintrelCore/Boolean/internal/UVSplitGraph.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"
#include "ZintrelCore/Support/BooleanStagesFixture.hpp"

namespace zintrel::facesplittingtests {
namespace {

using booleantest::Operand;
using booleantest::StagedFace;
using booleantest::StagedOperands;
constexpr double tol = booleantest::tolerance;

NURBSCurve2D uvSegment(Vec2d a, Vec2d b) { return NURBSCurve2D::line(a, b, tol); }
NURBSCurve segment3(Vec2d a, Vec2d b) { return NURBSCurve::line({a.x, a.y, 0}, {b.x, b.y, 0}, tol); }
// A plane over the unit square of parameters, one unit of area in space per unit in (u, v).
const NURBSSurface unitPlane = NURBSSurface::plane(1, 1);

// The unit square, counter-clockwise from its bottom side, cut from the middle of the bottom to
// the middle of the top: six vertices, seven pieces each entered both ways, and the walk finds the
// square's outline (area +1) and then its two halves, clockwise (−0.5 each).
TEST(SplitGraph, SquareCutInTwo) {
    const std::vector<Vec2d> corners{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<split::BoundaryCurve> boundary;
    for (size_t i = 0; i < 4; ++i) {
        const Vec2d a = corners[i];
        const Vec2d b = corners[(i + 1) % 4];
        boundary.push_back({uvSegment(a, b), segment3(a, b), SeamHint::none, std::nullopt});
    }
    const std::vector<NURBSCurve2D> cut{uvSegment({0.5, 0}, {0.5, 1})};
    const std::vector<NURBSCurve> cut3{segment3({0.5, 0}, {0.5, 1})};
    split::SplitWork work(tol, unitPlane);
    split::BoundaryBoxes boxes;
    for (const split::BoundaryCurve& b : boundary) boxes.curves.push_back(controlBox(b.uv));
    const auto excluded = split::gatherSplitPoints(work, boundary, cut, cut3, std::nullopt,
                                                   {boundary[0].uv, boundary[1].uv, boundary[2].uv, boundary[3].uv}, {},
                                                   boxes);
    EXPECT_FALSE(excluded[0]);
    split::addBoundaryEdges(work, boundary, {{0, 4}}, {false}, {});
    split::addIntersectionEdges(work, 4, cut, cut3, {std::nullopt}, excluded);
    EXPECT_EQ(work.vertices.size(), 6u);
    EXPECT_EQ(work.edges.size(), 14u);
    const auto cycles = split::findMinimalCycles(work.vertices, work.edges, tol);
    ASSERT_EQ(cycles.size(), 3u);
    EXPECT_NEAR(split::signedArea(cycles[0], work.edges), 1, 1e-12);
    EXPECT_NEAR(split::signedArea(cycles[1], work.edges), -0.5, 1e-12);
    EXPECT_NEAR(split::signedArea(cycles[2], work.edges), -0.5, 1e-12);
    const auto records = split::cycleRecords(unitPlane, work, cycles);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].loop3D.size(), 4u);
}

// The unit square cut along y = 0.5 by a piece of a line as the intersection of two planes is made:
// its parameter runs over 0 … 1 along both faces' extent (a tool reaching `reach` either way), so a
// gap in space of g is g / (2·reach) in its parameter. Two cuts across it g = 1e-3 apart (well beyond
// the merge distance of the graph's vertices) each cut it: the square comes out in six pieces, a
// strip g wide between the two. The cuts were told apart by their gap in the line's parameter (ten
// tolerances) and the second one was lost once the line reached 5e4 either way: the piece of the
// line ran through that vertex uncut, and the square came out in other pieces.
TEST(SplitGraph, CutsOfALongLineApartInSpaceAreTwoCuts) {
    constexpr double g = 1e-3;
    for (const double reach : {10.0, 1e3, 1e5, 1e6}) {
        SCOPED_TRACE(::testing::Message() << "line reaching " << reach);
        const std::vector<Vec2d> corners{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        std::vector<split::BoundaryCurve> boundary;
        for (size_t i = 0; i < 4; ++i)
            boundary.push_back({uvSegment(corners[i], corners[(i + 1) % 4]), segment3(corners[i], corners[(i + 1) % 4]),
                                SeamHint::none, std::nullopt});
        // The line's piece over the square: parameters (x + reach) / (2·reach) for x from 0 to 1.
        const double from = reach / (2 * reach);
        const double to = (1 + reach) / (2 * reach);
        const std::vector<NURBSCurve2D> cuts{uvSegment({-reach, 0.5}, {reach, 0.5}).subCurve(from, to),
                                             uvSegment({0.5, 0}, {0.5, 1}), uvSegment({0.5 + g, 0}, {0.5 + g, 1})};
        const std::vector<NURBSCurve> cuts3{segment3({-reach, 0.5}, {reach, 0.5}).subCurve(from, to),
                                            segment3({0.5, 0}, {0.5, 1}), segment3({0.5 + g, 0}, {0.5 + g, 1})};
        split::SplitWork work(tol, unitPlane);
        split::BoundaryBoxes boxes;
        for (const split::BoundaryCurve& b : boundary) boxes.curves.push_back(controlBox(b.uv));
        const auto excluded = split::gatherSplitPoints(
            work, boundary, cuts, cuts3, std::nullopt, {boundary[0].uv, boundary[1].uv, boundary[2].uv, boundary[3].uv},
            {}, boxes);
        split::addBoundaryEdges(work, boundary, {{0, 4}}, {false}, {});
        split::addIntersectionEdges(work, 4, cuts, cuts3, {std::nullopt, std::nullopt, std::nullopt}, excluded);
        const auto cycles = split::findMinimalCycles(work.vertices, work.edges, tol);
        std::vector<double> areas;
        for (const split::CycleData& record : split::cycleRecords(unitPlane, work, cycles))
            if (record.area < 0) areas.push_back(-record.area);
        std::sort(areas.begin(), areas.end());
        const std::vector<double> expected{g / 2, g / 2, (0.5 - g) / 2, (0.5 - g) / 2, 0.25, 0.25};
        ASSERT_EQ(areas.size(), expected.size());
        for (size_t k = 0; k < areas.size(); ++k) EXPECT_NEAR(areas[k], expected[k], 1e-12) << k;
    }
}

// The parameter of a point on a closed curve just short of its end, or just past its start. The
// curve's two ends are one point, or apart by rounding either way (a rim turned a whole turn about
// a slanted axis ends an ulp off its start): the nearest samples are then both ends, as near as
// rounding tells, and from the wrong one the steps run into the end of the range. Taken there, a
// rim cut just short of its end gave the piece before the cut the whole circle.
TEST(SplitGraph, NearestParameterOnAClosedCurveFromEitherEnd) {
    for (const Vec3d centre : {Vec3d{0, 0, 0}, Vec3d{123.4, -56.7, 8.9}, Vec3d{1000, 1000, 1000}}) {
        const NURBSCurve circle = NURBSCurve::circle(5, Plane{normalize(Vec3d{1, 2, 3}), centre}, tol);
        for (const double nudge : {0.0, -1.0, 1.0}) {
            std::vector<Vec3d> points = copiedList(circle.controlPoints());
            Vec3d& last = points.back();
            last.x = nudge == 0 ? last.x : std::nextafter(last.x, nudge * std::numeric_limits<double>::infinity());
            const NURBSCurve rim(circle.degree(), points, circle.weights(), circle.knots(), tol);
            const ClosedRange r = rim.parameterRange();
            for (const double fraction : {1e-5, 1 - 1e-5}) {
                SCOPED_TRACE(::testing::Message() << "centre " << centre.x << ", end nudged " << nudge << ", at "
                                                  << fraction);
                const double t = r.lower + r.width() * fraction;
                EXPECT_NEAR(split::nearestParameter(rim, rim.point(t), 32), t, 1e-9);
            }
        }
    }
}

// A square of side s in the parameter plane cut in two, as SquareCutInTwo, wherever it lies: the
// walk finds the outline (all six vertices) and the two halves (four each), for squares down to
// 1e-8 of the parameter range (a small face on a large surface, whose points lie apart in space).
// The edge come by run back leaves where that edge arrived, to the rounding of two chords at 1 % of
// the piece: 1e-9 rad on a piece 1e-5 long. Taken for a turn, it sent the walk straight back and
// the square came out as one loop of no area.
TEST(SplitGraph, SmallSquaresCutInTwoAnywhere) {
    for (const double s : {1e-3, 1e-5, 1e-6, 1e-7, 1e-8}) {
        for (const Vec2d o : {Vec2d{0, 0}, Vec2d{0.1, 0.2}, Vec2d{0.3, 0.55}, Vec2d{0.7, 0.55},
                              Vec2d{0.9, 0.987654321}, Vec2d{0.123456789, 0.55}}) {
            SCOPED_TRACE(::testing::Message() << "side " << s << " at (" << o.x << ", " << o.y << ")");
            // Corners and the cut's ends counter-clockwise from the bottom left; in space a unit of
            // (u, v) spans 1e3 / s, so no two vertices are one.
            std::vector<Vec2d> at;
            for (const Vec2d corner : {Vec2d{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0.5, 1}, {0, 1}})
                at.push_back(o + corner * s);
            const auto inSpace = [&](Vec2d p) { return Vec3d{p.x, p.y, 0} * (1e3 / s); };
            split::SplitWork work(tol, unitPlane);
            std::vector<int64_t> vertex;
            for (const Vec2d p : at) vertex.push_back(work.addOrFindVertex(p, inSpace(p)));
            ASSERT_EQ(work.vertices.size(), 6u);
            for (const auto& [a, b] :
                 std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {1, 4}}) {
                const auto edge = [&](int from, int to) {
                    return split::UVEdge{vertex[from], vertex[to], uvSegment(at[from], at[to]),
                                         NURBSCurve::line(inSpace(at[from]), inSpace(at[to]), tol)};
                };
                work.edges.push_back(edge(a, b));
                work.edges.push_back(edge(b, a));
            }
            std::vector<std::vector<int64_t>> loops;
            for (const auto& cycle : split::findMinimalCycles(work.vertices, work.edges, tol)) {
                std::vector<int64_t> corners;
                for (const int64_t e : cycle) corners.push_back(work.edges[e].startVertex);
                std::sort(corners.begin(), corners.end());
                loops.push_back(corners);
            }
            std::sort(loops.begin(), loops.end());
            const std::vector<std::vector<int64_t>> expected{
                {vertex[0], vertex[1], vertex[2], vertex[3], vertex[4], vertex[5]},
                {vertex[0], vertex[1], vertex[4], vertex[5]},
                {vertex[1], vertex[2], vertex[3], vertex[4]}};
            EXPECT_EQ(loops, expected);
        }
    }
}

// A cycle with a departure tie: the walk keeps the earlier edge; a sliver cycle has no record.
TEST(SplitGraph, TwinPairsAloneMakeNoRecord) {
    split::SplitWork work(tol, unitPlane);
    const int64_t a = work.addOrFindVertex({0, 0}, {0, 0, 0});
    const int64_t b = work.addOrFindVertex({1, 0}, {1, 0, 0});
    EXPECT_EQ(work.addOrFindVertex({1 + 1e-5, 0}, {1, 1e-5, 0}), b);  // near in (u, v) and in space
    EXPECT_EQ(work.vertices[b].position3D, (Vec3d{1, 0, 0}));
    // Near in (u, v) but apart in space, where a parameter stretches (a chord's end on a disk's seam
    // beside the seam's end on the rim): a vertex of its own.
    EXPECT_NE(work.addOrFindVertex({1 + 1e-5, 0}, {1, 3e-4, 0}), b);
    work.edges.push_back({a, b, uvSegment({0, 0}, {1, 0}), segment3({0, 0}, {1, 0})});
    work.edges.push_back({b, a, uvSegment({1, 0}, {0, 0}), segment3({1, 0}, {0, 0})});
    const auto cycles = split::findMinimalCycles(work.vertices, work.edges, tol);
    EXPECT_TRUE(split::cycleRecords(unitPlane, work, cycles).empty());
}

// ---- The stages on solids --------------------------------------------------------------------------

double faceUVArea(const Operand& operand, const FaceID& id) {
    const Face face = operand.store->face(id);
    const SubFace whole = faceToSubFace(face, *operand.store, operand.store->surface(face.surface));
    return booleantest::uvArea(whole);
}

// Where a sub-face lies: its loop's first (u, v) curve's middle evaluated on the surface is no good
// for curved loops, so the mean of points along the outer 3D loop.
Vec3d loopCentre(const SubFace& sub) {
    Vec3d sum{0, 0, 0};
    int n = 0;
    for (const NURBSCurve& c : sub.outerLoop3D) {
        for (int k = 0; k < 8; ++k) {
            const ClosedRange r = c.parameterRange();
            sum = sum + c.point(r.lower + r.width() * k / 8);
            ++n;
        }
    }
    return n ? sum / static_cast<double>(n) : sum;
}

// Every split: areas add up to the face's, loops close in 3D, each (u, v) curve runs along its 3D
// curve, nothing is not a number.
void expectSoundSplit(const Operand& operand, const StagedFace& staged) {
    const Face face = operand.store->face(staged.face);
    const NURBSSurface surface = operand.store->surfaceGeometry(staged.face);
    double sum = 0;
    for (const SubFace& sub : staged.subFaces) {
        ASSERT_TRUE(sub.outerLoopUV);
        ASSERT_EQ(sub.outerLoopUV->size(), sub.outerLoop3D.size());
        sum += booleantest::uvArea(sub);
        const auto checkLoop = [&](const std::vector<NURBSCurve>& loop, const std::vector<NURBSCurve2D>& uv) {
            ASSERT_EQ(loop.size(), uv.size());
            for (size_t i = 0; i < loop.size(); ++i) {
                EXPECT_LT(length(loop[i].endPoint() - loop[(i + 1) % loop.size()].startPoint()), 1e-4);
                for (const Vec3d& p : loop[i].controlPoints()) ASSERT_TRUE(isFinite(p));
                const ClosedRange r = uv[i].parameterRange();
                for (double f : {0.0, 0.5, 1.0}) {
                    const Vec2d q = uv[i].point(r.lower + r.width() * f);
                    ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
                    const Vec3d onSurface = surface.point(q.x, q.y);
                    double nearest = std::numeric_limits<double>::infinity();
                    const ClosedRange r3 = loop[i].parameterRange();
                    for (int k = 0; k <= 256; ++k)
                        nearest = std::min(nearest, length(loop[i].point(r3.lower + r3.width() * k / 256) - onSurface));
                    EXPECT_LT(nearest, 1e-2);
                }
            }
        };
        checkLoop(sub.outerLoop3D, *sub.outerLoopUV);
        if (!sub.holes3D.empty()) {
            ASSERT_TRUE(sub.holesUV);
            ASSERT_EQ(sub.holesUV->size(), sub.holes3D.size());
            for (size_t h = 0; h < sub.holes3D.size(); ++h) checkLoop(sub.holes3D[h], (*sub.holesUV)[h]);
        }
    }
    EXPECT_NEAR(sum, faceUVArea(operand, staged.face), 1e-3 * faceUVArea(operand, staged.face)) << face.id.description();
}

void expectAllSound(const Operand& a, const Operand& b, const StagedOperands& staged) {
    for (const StagedFace& f : staged.a) expectSoundSplit(a, f);
    for (const StagedFace& f : staged.b) expectSoundSplit(b, f);
}

// The staged face of the operand whose surface passes the test at its parameter centre.
const StagedFace& faceWhere(const Operand& operand, const std::vector<StagedFace>& staged,
                            const std::function<bool(Vec3d)>& test) {
    for (const StagedFace& f : staged) {
        const NURBSSurface s = operand.store->surfaceGeometry(f.face);
        const ClosedRange ru = s.parameterRangeU();
        const ClosedRange rv = s.parameterRangeV();
        if (test(s.point((ru.lower + ru.upper) / 2, (rv.lower + rv.upper) / 2))) return f;
    }
    ADD_FAILURE() << "no such face";
    return staged.front();
}

std::string describe(const StagedFace& f) {
    std::string s;
    for (size_t k = 0; k < f.subFaces.size(); ++k) {
        const Vec3d c = loopCentre(f.subFaces[k]);
        const auto& cls = f.classes[k];
        s += "[" + std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.z) + " holes " +
             std::to_string(f.subFaces[k].holes3D.size()) + " " +
             (cls.isInside() ? "inside" : cls.isOutside() ? "outside" : (*cls.onBoundarySense() ? "onSame" : "onOpposite")) +
             "] ";
    }
    return s;
}

const auto isTop = [](double z) { return [z](Vec3d p) { return std::abs(p.z - z) < 1e-9; }; };

TEST(BooleanStages, BoxWithThroughCylinder) {
    const Operand box = booleantest::box({0, 0, 0}, {10, 10, 10});
    const Operand tool = booleantest::cylinder({5, 5, -1}, 2, 11);
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "forward");
        const StagedOperands staged = swapped ? booleantest::runStages(tool, box) : booleantest::runStages(box, tool);
        const auto& boxFaces = swapped ? staged.b : staged.a;
        const auto& toolFaces = swapped ? staged.a : staged.b;
        expectAllSound(swapped ? tool : box, swapped ? box : tool, staged);
        for (double z : {0.0, 10.0}) {
            const StagedFace& cap = faceWhere(box, boxFaces, isTop(z));
            ASSERT_EQ(cap.subFaces.size(), 2u) << describe(cap);
            EXPECT_EQ(cap.subFaces[0].holes3D.size(), 1u);
            EXPECT_TRUE(cap.classes[0].isOutside()) << describe(cap);
            EXPECT_TRUE(cap.subFaces[1].holes3D.empty());
            EXPECT_TRUE(cap.classes[1].isInside()) << describe(cap);
        }
        size_t wholeOutside = 0;
        for (const StagedFace& f : boxFaces) {
            if (f.subFaces.size() == 1 && f.classes[0].isOutside()) ++wholeOutside;
        }
        EXPECT_EQ(wholeOutside, 4u);
        const StagedFace& side = faceWhere(tool, toolFaces, [](Vec3d p) { return std::abs(std::hypot(p.x - 5, p.y - 5) - 2) < 1e-6; });
        ASSERT_EQ(side.subFaces.size(), 3u) << describe(side);
        for (size_t k = 0; k < 3; ++k) {
            const double z = loopCentre(side.subFaces[k]).z;
            EXPECT_EQ(side.classes[k].isInside(), z > 0 && z < 10) << describe(side);
        }
        for (const StagedFace& f : toolFaces) {
            if (&f == &side) continue;
            ASSERT_EQ(f.subFaces.size(), 1u);
            EXPECT_TRUE(f.classes[0].isOutside());
        }
    }
}

// The slot's top cut leaves the body's top a C around the slot's mouth, touching the pocket along
// three sides: two regions, never one nested in the other.
TEST(BooleanStages, OpenSlotLeavesACShapeBesideThePocket) {
    const Operand body = booleantest::box({0, 0, 0}, {10, 10, 10});
    const Operand slot = booleantest::box({1, -1, 5}, {9, 9, 11});
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "forward");
        const StagedOperands staged = swapped ? booleantest::runStages(slot, body) : booleantest::runStages(body, slot);
        expectAllSound(swapped ? slot : body, swapped ? body : slot, staged);
        const StagedFace& top = faceWhere(body, swapped ? staged.b : staged.a, isTop(10));
        ASSERT_EQ(top.subFaces.size(), 2u) << describe(top);
        const double whole = faceUVArea(body, top.face);
        EXPECT_NEAR(booleantest::uvArea(top.subFaces[0]) / whole * 100, 72, 1e-6);
        EXPECT_TRUE(top.classes[0].isInside()) << describe(top);
        EXPECT_NEAR(booleantest::uvArea(top.subFaces[1]) / whole * 100, 28, 1e-6);
        EXPECT_TRUE(top.classes[1].isOutside()) << describe(top);
    }
}

// Runs the stages both ways round and checks the face of `body` chosen by `where` against the
// expected sub-faces: per sub-face a test on its loop's centre and its class.
struct ExpectedSub {
    std::function<bool(const SubFace&)> at;
    std::function<bool(const FaceClassification&)> is;
    ExpectedSub(std::function<bool(Vec3d)> centre, std::function<bool(const FaceClassification&)> cls)
        : at([centre](const SubFace& s) { return centre(loopCentre(s)); }), is(std::move(cls)) {}
    ExpectedSub(std::function<bool(const SubFace&)> sub, std::function<bool(const FaceClassification&)> cls)
        : at(std::move(sub)), is(std::move(cls)) {}
};
void expectFace(const Operand& body, const Operand& tool, const std::function<bool(Vec3d)>& where,
                const std::vector<ExpectedSub>& expected) {
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "forward");
        const StagedOperands staged = swapped ? booleantest::runStages(tool, body) : booleantest::runStages(body, tool);
        expectAllSound(swapped ? tool : body, swapped ? body : tool, staged);
        const StagedFace& face = faceWhere(body, swapped ? staged.b : staged.a, where);
        ASSERT_EQ(face.subFaces.size(), expected.size()) << describe(face);
        std::vector<bool> matched(expected.size(), false);
        for (size_t k = 0; k < face.subFaces.size(); ++k) {
            bool found = false;
            for (size_t e = 0; e < expected.size() && !found; ++e) {
                if (matched[e] || !expected[e].at(face.subFaces[k])) continue;
                EXPECT_TRUE(expected[e].is(face.classes[k])) << describe(face);
                matched[e] = found = true;
            }
            EXPECT_TRUE(found) << describe(face);
        }
    }
}
const auto inside = [](const FaceClassification& c) { return c.isInside(); };
const auto outside = [](const FaceClassification& c) { return c.isOutside(); };
const auto onBoundary = [](bool sameSense) {
    return [sameSense](const FaceClassification& c) { return c.onBoundarySense() == std::optional<bool>(sameSense); };
};

// A strip through a plate's round hole: the plate's top is cut along the strip's two sides, each
// cut ending on the hole, so four sub-faces bounded by the hole's arcs; the two in the strip lie
// inside it.
TEST(BooleanStages, CutsAcrossAHoleEndOnItsArcs) {
    const Operand plate = booleantest::extruded(booleantest::polygonLoop({{0, 0, 0}, {20, 0, 0}, {20, 10, 0}, {0, 10, 0}}),
                                                {booleantest::circleLoop({10, 5, 0}, 3, true)}, 0, 2);
    const Operand strip = booleantest::box({-1, 4, 1}, {21, 6, 3});
    const auto inStrip = [](Vec3d c) { return c.y > 4 && c.y < 6; };
    expectFace(plate, strip, isTop(2),
               {{[&](Vec3d c) { return inStrip(c) && c.x < 10; }, inside},
                {[&](Vec3d c) { return inStrip(c) && c.x > 10; }, inside},
                {[](Vec3d c) { return c.y > 6; }, outside},
                {[](Vec3d c) { return c.y < 4; }, outside}});
    // The sub-faces in the strip run along the hole: each has an arc among its loop's hints.
    const StagedOperands staged = booleantest::runStages(plate, strip);
    const StagedFace& top = faceWhere(plate, staged.a, isTop(2));
    for (const SubFace& sub : top.subFaces) {
        EXPECT_TRUE(sub.holes3D.empty());
        ASSERT_TRUE(sub.outerLoopHints);
        EXPECT_TRUE(std::any_of(sub.outerLoopHints->begin(), sub.outerLoopHints->end(),
                                [](const auto& h) { return h && h->arc(); }));
    }
}

// A cylinder standing in a box's top: the ring of the box's top is outside it, though a ray from
// the ring upwards passes through the cylinder cap's bounding square (no face there); the disc is
// inside. The cylinder's wall is cut at the box's top: the lower band inside, the upper outside.
TEST(BooleanStages, RayCrossingsCountOnlyWithinTheCrossedFace) {
    const Operand box = booleantest::box({0, 0, 0}, {10, 10, 10});
    const Operand tool = booleantest::cylinder({5, 5, 5}, 4.9, 15);
    expectFace(box, tool, isTop(10),
               {{[](const SubFace& s) { return s.holes3D.size() == 1; }, outside},
                {[](const SubFace& s) { return s.holes3D.empty(); }, inside}});
    expectFace(tool, box, [](Vec3d p) { return std::abs(std::hypot(p.x - 5, p.y - 5) - 4.9) < 1e-6; },
               {{[](Vec3d c) { return c.z < 10; }, inside}, {[](Vec3d c) { return c.z > 10; }, outside}});
}

// Two unit boxes stacked: the first's top and the second's bottom touch, facing each other.
TEST(BooleanStages, StackedBoxesTouchFaceToFace) {
    const Operand lower = booleantest::box({0, 0, 0}, {1, 1, 1});
    const Operand upper = booleantest::box({0, 0, 1}, {1, 1, 2});
    expectFace(lower, upper, isTop(1), {{[](Vec3d) { return true; }, onBoundary(false)}});
    expectFace(upper, lower, isTop(1), {{[](Vec3d) { return true; }, onBoundary(false)}});
}

// A plate with a round hole under a block covering it: the plate's top, hole and all, lies on the
// block's bottom, facing it. The coincidence test runs for sub-faces with holes too.
TEST(BooleanStages, HoledFaceOnAnotherFace) {
    const Operand plate = booleantest::extruded(booleantest::polygonLoop({{0, 0, 0}, {20, 0, 0}, {20, 10, 0}, {0, 10, 0}}),
                                                {booleantest::circleLoop({10, 5, 0}, 3, true)}, 0, 2);
    const Operand block = booleantest::box({0, 0, 2}, {20, 10, 4});
    expectFace(plate, block, isTop(2), {{[](const SubFace& s) { return s.holes3D.size() == 1; }, onBoundary(false)}});
}

// Boxes side by side on one floor, overlapping in x from 1 to 2: the first's bottom is cut at
// x = 1; beyond it lies on the second's bottom, facing the same way.
TEST(BooleanStages, CoplanarBottomsShareTheOverlap) {
    const Operand first = booleantest::box({0, 0, 0}, {2, 2, 2});
    const Operand second = booleantest::box({1, 0, 0}, {3, 2, 2});
    expectFace(first, second, isTop(0),
               {{[](Vec3d c) { return c.x < 1; }, outside}, {[](Vec3d c) { return c.x > 1; }, onBoundary(true)}});
}

// A cylinder of radius 1 through a revolved sphere of radius 2: the sphere's polar caps lie inside
// the cylinder, its band outside; the cylinder's middle lies inside the sphere.
TEST(BooleanStages, CylinderThroughASphere) {
    const Operand sphere = booleantest::sphere(2);
    const Operand rod = booleantest::cylinder({0, 0, -3}, 1, 3);
    const auto onSphere = [](Vec3d p) { return std::abs(length(p) - 2) < 1e-6; };
    expectFace(sphere, rod, onSphere,
               {{[](Vec3d c) { return c.z > 1; }, inside},
                {[](Vec3d c) { return c.z < -1; }, inside},
                {[](Vec3d c) { return std::abs(c.z) < 1; }, outside}});
    expectFace(rod, sphere, [](Vec3d p) { return std::abs(std::hypot(p.x, p.y) - 1) < 1e-6; },
               {{[](Vec3d c) { return std::abs(c.z) < 1; }, inside},
                {[](Vec3d c) { return c.z > 1; }, outside},
                {[](Vec3d c) { return c.z < -1; }, outside}});
}

// A window cut through a cylinder's wall (radius 10, z 0 … 20) by a box reaching round from the
// side opposite its seam (x ≤ a, 8 ≤ z ≤ 12): an island of two arcs and two straight sides spanning
// 2·acos(−a / 10) of the turn, from 74° to 324°. Every loop of every piece runs with its piece on its
// left seen from outside (the island counter-clockwise, the window as a hole of the piece round it
// clockwise): a step to the left of a loop's middle, along the cylinder, lies in the window for the
// island's loop and outside it for the hole's. The face split turned the island by its area against
// the surface normals summed along it, which point away from the window's middle once it spans
// more than about 240° (a = 8 and 9.5 here): it came out clockwise, and the piece round it with it.
TEST(BooleanStages, AWindowRoundMostOfACylinderRunsWithItsPieceOnItsLeft) {
    const Operand cylinder = booleantest::cylinder({0, 0, 0}, 10, 20);
    for (const double a : {-8.0, -3.0, 3.0, 5.0, 8.0, 9.5}) {
        SCOPED_TRACE("a = " + std::to_string(a));
        const Operand box = booleantest::box({-20, -20, 8}, {a, 20, 12});
        const StagedOperands staged = booleantest::runStages(cylinder, box);
        const auto onWall = [](Vec3d p) { return std::abs(std::hypot(p.x, p.y) - 10) < 1e-6; };
        const StagedFace& wall = faceWhere(cylinder, staged.a, onWall);
        ASSERT_EQ(wall.subFaces.size(), 2u) << describe(wall);
        const auto inWindow = [a](Vec3d p) { return p.z > 8 && p.z < 12 && p.x < a; };
        const auto expectPieceOnLeft = [&](const std::vector<NURBSCurve>& loop, bool window) {
            for (const NURBSCurve& curve : loop) {
                const ClosedRange r = curve.parameterRange();
                const double middle = (r.lower + r.upper) / 2;
                const double step = r.width() * 1e-4;
                const Vec3d p = curve.point(middle);
                const Vec3d along = normalize(curve.point(middle + step) - curve.point(middle - step));
                const Vec3d outward = normalize(Vec3d{p.x, p.y, 0});
                const Vec3d left = p + cross(outward, along) * 0.1;
                const Vec3d onCylinder =
                    Vec3d{left.x, left.y, 0} * (10 / std::hypot(left.x, left.y)) + Vec3d{0, 0, left.z};
                EXPECT_EQ(inWindow(onCylinder), window) << "beside " << p.x << ", " << p.y << ", " << p.z;
            }
        };
        for (const SubFace& sub : wall.subFaces) {
            const bool island = sub.holes3D.empty();
            if (island) expectPieceOnLeft(sub.outerLoop3D, true);
            for (const std::vector<NURBSCurve>& hole : sub.holes3D) expectPieceOnLeft(hole, false);
        }
    }
}

}  // namespace
}  // namespace zintrel::facesplittingtests

namespace zintrel::facesplittingtests {
namespace {

// The box's top (z = 10 over 0 … 10 in x and y), with the store it lives in.
FaceID topOf(const Operand& box) {
    for (const FaceID& id : box.faces) {
        const NURBSSurface s = box.store->surfaceGeometry(id);
        const ClosedRange ru = s.parameterRangeU();
        const ClosedRange rv = s.parameterRangeV();
        if (std::abs(s.point((ru.lower + ru.upper) / 2, (rv.lower + rv.upper) / 2).z - 10) < 1e-9) return id;
    }
    ADD_FAILURE() << "no top";
    return box.faces.front();
}

// Runs the split expecting splittingFailure, its message holding the text. The splits below name the
// structured bindings they use in init-captures: clang 14 cannot capture a binding itself.
void expectSplittingFailure(const std::function<void()>& split, const std::string& text) {
    try {
        split();
        ADD_FAILURE() << "split made";
    } catch (const BooleanError& error) {
        const auto* failure = std::get_if<BooleanError::SplittingFailure>(&error.value());
        ASSERT_NE(failure, nullptr) << error.what();
        EXPECT_NE(failure->message.find(text), std::string::npos) << failure->message;
    }
}

struct TopFace {
    Operand box = booleantest::box({0, 0, 0}, {10, 10, 10});
    Face face = box.store->face(topOf(box));
    Surface surface = box.store->surface(face.surface);
    Vec2d uv(Vec3d p) const {
        const auto found = invertPointAnalytical(surface.geometry, p, surface.geometryHint, tol);
        EXPECT_TRUE(found);
        return *found;
    }
    // The straight cut between two points of the top, as an intersection curve.
    std::pair<NURBSCurve2D, NURBSCurve> cut(Vec3d a, Vec3d b) const {
        return {NURBSCurve2D::line(uv(a), uv(b), tol), NURBSCurve::line(a, b, tol)};
    }
    // A circle on the top (radius r about c), counter-clockwise or clockwise seen from +z, in two
    // halves sharing its parameters with its (u, v) image.
    std::pair<std::vector<NURBSCurve2D>, std::vector<NURBSCurve>> circle(Vec3d c, double r, bool clockwise) const {
        std::vector<NURBSCurve2D> uvs;
        std::vector<NURBSCurve> curves;
        const double s = clockwise ? -1 : 1;
        for (int half = 0; half < 2; ++half) {
            const NURBSCurve arc = NURBSCurve::arc(c, r, Angle::rad(s * half * booleantest::pi),
                                                   Angle::rad(s * (half + 1) * booleantest::pi), Plane{{0, 0, 1}, c}, tol);
            std::vector<Vec2d> points;
            for (const Vec3d& p : arc.controlPoints()) points.push_back(uv(p));
            uvs.emplace_back(arc.degree(), points, arc.weights(), arc.knots(), tol);
            curves.push_back(arc);
        }
        return {uvs, curves};
    }
};

TEST(FaceSplitting, NothingToCutOrNoSurface) {
    const TopFace top;
    const auto whole = splitFace(top.face, *top.box.store, {}, {}, std::nullopt, std::nullopt, tol);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].outerLoop3D.size(), 4u);
    // A face whose surface is not in the store cannot be cut: left out, it would leave a gap.
    BRepMaps maps = top.box.store->snapshot().maps();
    maps.surfaces.erase(top.face.surface);
    const BRepDocument damaged(BRepSnapshot(std::move(maps)), tol);
    const auto [uv, curve] = top.cut({5, 0, 10}, {5, 10, 10});
    expectSplittingFailure(
        [&, &uv = uv, &curve = curve] {
            splitFace(top.face, damaged, {uv}, {curve}, std::nullopt, std::nullopt, tol);
        },
        "no surface in the store");
}

// A cut from side to side: two halves, each running like the face's boundary in (u, v), sharing the
// cut in opposite directions, each carrying the cut's line hint cut to its ends.
TEST(FaceSplitting, StraightCutGivesTwoHalvesSharingTheCut) {
    const TopFace top;
    const auto [uv, curve] = top.cut({5, 0, 10}, {5, 10, 10});
    const std::vector<std::optional<CurveElementType>> hints{CurveElementType::Line{{5, 0, 10}, {5, 10, 10}}};
    const auto halves = splitFace(top.face, *top.box.store, {uv}, {curve}, hints, std::nullopt, tol);
    ASSERT_EQ(halves.size(), 2u);
    const auto boundary = extractBoundaryCurves(top.face, *top.box.store);
    const double faceArea = split::boundarySignedArea(boundary->uvCurves);
    std::vector<std::pair<Vec3d, Vec3d>> cuts;
    for (const SubFace& half : halves) {
        EXPECT_NEAR(booleantest::uvArea(*half.outerLoopUV), faceArea / 2, 1e-9);
        for (size_t i = 0; i < half.outerLoop3D.size(); ++i) {
            const NURBSCurve& c = half.outerLoop3D[i];
            if (std::abs(c.startPoint().x - 5) < 1e-9 && std::abs(c.endPoint().x - 5) < 1e-9) {
                cuts.emplace_back(c.startPoint(), c.endPoint());
                const auto& hint = (*half.outerLoopHints)[i];
                ASSERT_TRUE(hint && hint->line());
            }
        }
    }
    ASSERT_EQ(cuts.size(), 2u);
    EXPECT_LT(length(cuts[0].first - cuts[1].second), 1e-9);
    EXPECT_LT(length(cuts[0].second - cuts[1].first), 1e-9);
}

// A curve the stages cannot evaluate (too few control points for its degree, a point that is not a
// number or infinite, a weight of zero) fails the split, named in the message, though a sound cut
// lies beside it: left out, it would leave the face cut short and the solid wrong. So does a
// surface with such a point. A cut that stops short of the far side cuts nothing (the driver fails
// such cuts before splitting); extra cut points naming curves that do not exist are ignored.
TEST(FaceSplitting, CurvesThatCannotBeEvaluatedFailTheSplit) {
    const TopFace top;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const auto [uv, curve] = top.cut({5, 0, 10}, {5, 10, 10});
    const auto [uv2, curve2] = top.cut({0, 5, 10}, {10, 5, 10});
    struct Case {
        std::string name;
        NURBSCurve2D uv;
        NURBSCurve curve;
        std::string message;
    };
    const std::vector<Case> cases{
        {"too few control points in (u, v)",
         NURBSCurve2D(3, {{0, 0}, {1, 1}, {2, 0}}, {1, 1, 1}, {0, 0, 0, 0, 1, 1, 1}, tol), curve2,
         "parameter curve 1 on a face has 3 control points for degree 3"},
        {"too few control points in space", uv2,
         NURBSCurve(3, {{0, 0, 10}, {1, 1, 10}, {2, 0, 10}}, {1, 1, 1}, {0, 0, 0, 0, 1, 1, 1}, tol),
         "curve 1 on a face has 3 control points for degree 3"},
        {"a (u, v) point that is not a number", NURBSCurve2D(1, {{nan, 0.5}, {0.8, 0.5}}, {1, 1}, {0, 0, 1, 1}, tol),
         curve2, "parameter curve 1 on a face has a control point that is not finite"},
        {"an infinite point in space", uv2, NURBSCurve::line({-inf, 5, 10}, {10, 5, 10}, tol),
         "curve 1 on a face has a control point that is not finite"},
        {"a weight of zero", uv2, NURBSCurve(1, {{0, 5, 10}, {10, 5, 10}}, {1, 0}, {0, 0, 1, 1}, tol),
         "curve 1 on a face has a weight that is not finite and positive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSplittingFailure(
            [&, &uv = uv, &curve = curve] {
                splitFace(top.face, *top.box.store, {uv, c.uv}, {curve, c.curve}, std::nullopt, std::nullopt,
                          tol);
            },
            c.message);
    }
    BRepMaps maps = top.box.store->snapshot().maps();
    Surface surface = top.surface;
    auto net = copiedNet(surface.geometry.controlPoints());
    net[0][0].x = nan;
    surface.geometry = NURBSSurface(
        surface.geometry.degreeU(), surface.geometry.degreeV(), net, copiedNet(surface.geometry.weights()),
        copiedList(surface.geometry.knotsU()), copiedList(surface.geometry.knotsV()), tol);
    maps.surfaces.insertOrAssign(surface.id, surface);
    const BRepDocument damaged(BRepSnapshot(std::move(maps)), tol);
    expectSplittingFailure(
        [&, &uv = uv, &curve = curve] {
            splitFace(top.face, damaged, {uv}, {curve}, std::nullopt, std::nullopt, tol);
        },
        "surface of a face to cut has a control point");

    const auto [dangling, dangling3] = top.cut({5, 0, 10}, {5, 5, 10});
    EXPECT_EQ(splitFace(top.face, *top.box.store, {dangling}, {dangling3}, std::nullopt, std::nullopt, tol).size(), 1u);
    EXPECT_EQ(splitFace(top.face, *top.box.store, {uv}, {curve}, std::nullopt,
                        std::vector<TriplePointSplit>{{7, 0.5, {0.5, 0.5}, {5, 5, 10}}, {-1, 0.5, {0.5, 0.5}, {5, 5, 10}}},
                        tol)
                  .size(),
              2u);
}

// Geometry that can be evaluated but not cut as the face needs fails the split rather than leave
// the face whole: a cut whose curve in space does not share its pcurve's parameters (it cannot be cut
// where the pcurve crosses another cut), a cut inside the face that neither closes nor meets
// anything, and a face whose outer loop or hole lacks its (u, v) curves.
TEST(FaceSplitting, GeometryThatCannotBeCutFailsTheSplit) {
    const TopFace top;
    const auto [uv, curve] = top.cut({5, 0, 10}, {5, 10, 10});
    const auto [uv2, curve2] = top.cut({0, 5, 10}, {10, 5, 10});
    const NURBSCurve shifted(1, copiedList(curve2.controlPoints()), copiedList(curve2.weights()),
                             {7, 7, 8, 8}, tol);
    expectSplittingFailure(
        [&, &uv = uv, &uv2 = uv2, &curve = curve] {
            splitFace(top.face, *top.box.store, {uv, uv2}, {curve, shifted}, std::nullopt, std::nullopt, tol);
        },
        "cannot be cut");
    const auto [inner, inner3] = top.cut({3, 3, 10}, {7, 3, 10});
    expectSplittingFailure(
        [&, &inner = inner, &inner3 = inner3] {
            splitFace(top.face, *top.box.store, {inner}, {inner3}, std::nullopt, std::nullopt, tol);
        },
        "neither close nor meet its boundary");

    BRepMaps maps = top.box.store->snapshot().maps();
    maps.pcurves.erase(top.box.store->coedge(top.box.store->loop(top.face.outerLoop).coedges.front()).pcurve);
    const BRepDocument noOuterPcurve(BRepSnapshot(std::move(maps)), tol);
    expectSplittingFailure(
        [&, &uv = uv, &curve = curve] {
            splitFace(top.face, noOuterPcurve, {uv}, {curve}, std::nullopt, std::nullopt, tol);
        },
        "outer loop of a face to cut cannot be read");

    const Operand holed = booleantest::extruded(
        booleantest::polygonLoop({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}),
        {booleantest::circleLoop({7, 7, 0}, 1, true)}, 0, 10);
    const Face holedTop = holed.store->face(topOf(holed));
    ASSERT_EQ(holedTop.holeLoops.size(), 1u);
    BRepMaps holedMaps = holed.store->snapshot().maps();
    for (const CoedgeID& id : holed.store->loop(holedTop.holeLoops.front()).coedges)
        holedMaps.pcurves.erase(holed.store->coedge(id).pcurve);
    const BRepDocument noHolePcurves(BRepSnapshot(std::move(holedMaps)), tol);
    expectSplittingFailure(
        [&, &uv = uv, &curve = curve] {
            splitFace(holedTop, noHolePcurves, {uv}, {curve}, std::nullopt, std::nullopt, tol);
        },
        "hole of a face to cut has no parameter curves");
}

// Loops of no area: an out-and-back curve, alone or beside a cut, and a copy of a cut lying 5e-9 off
// it (the sliver between them narrower than ten tolerances) go, and the pieces left tile the face.
// A loop whose pcurves run out and back while its curves go round a circle (the (u, v) images
// of a cut closed on the wrong side of a seam) has no area in the face's parameters yet encloses
// area in space: neither keeping it nor dropping it is right, and the split fails.
TEST(FaceSplitting, LoopsOfNoAreaGoOrFailTheSplit) {
    const TopFace top;
    struct Cuts {
        std::vector<NURBSCurve2D> uv;
        std::vector<NURBSCurve> curves;
        void add(std::pair<NURBSCurve2D, NURBSCurve> cut) {
            uv.push_back(std::move(cut.first));
            curves.push_back(std::move(cut.second));
        }
    };
    // From a to b and straight back, in (u, v) and in space alike.
    const auto outAndBack = [&](Vec3d a, Vec3d b) {
        const std::vector<double> knots{0, 0, 0.5, 1, 1};
        const Vec2d ua = top.uv(a);
        const Vec2d ub = top.uv(b);
        return std::pair{NURBSCurve2D(1, {ua, ub, ua}, {1, 1, 1}, knots, tol), NURBSCurve(1, {a, b, a}, {1, 1, 1}, knots, tol)};
    };
    // The circle of radius 1 about c, each half over its chord in (u, v).
    const auto collapsedCircle = [&](Vec3d c, Cuts& cuts) {
        const auto [uvs, curves] = top.circle(c, 1, false);
        for (size_t h = 0; h < 2; ++h) {
            const Vec3d from = curves[h].startPoint();
            const Vec3d to = curves[h].endPoint();
            cuts.add({NURBSCurve2D::line(top.uv(from), top.uv(to), tol), curves[h]});
        }
    };
    const auto across = [&](double x) { return top.cut({x, 0, 10}, {x, 10, 10}); };
    struct Case {
        const char* name;
        std::function<void(Cuts&)> make;
        size_t pieces;  // 0: the split fails
    };
    const std::vector<Case> cases{
        {"out and back alone", [&](Cuts& c) { c.add(outAndBack({3, 3, 10}, {7, 7, 10})); }, 1},
        {"out and back beside a cut",
         [&](Cuts& c) {
             c.add(across(5));
             c.add(outAndBack({2, 3, 10}, {2, 7, 10}));
         },
         2},
        {"a copy of a cut beside it",
         [&](Cuts& c) {
             c.add(across(5));
             c.add(across(5 + 5e-9));
         },
         2},
        {"a collapsed circle alone", [&](Cuts& c) { collapsedCircle({3, 5, 10}, c); }, 0},
        {"a collapsed circle beside a cut",
         [&](Cuts& c) {
             c.add(across(5));
             collapsedCircle({2.5, 5, 10}, c);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cuts cuts;
        c.make(cuts);
        if (c.pieces == 0) {
            try {
                splitFace(top.face, *top.box.store, cuts.uv, cuts.curves, std::nullopt, std::nullopt, tol);
                ADD_FAILURE() << "split made";
            } catch (const BooleanError& error) {
                EXPECT_TRUE(std::holds_alternative<BooleanError::SplittingFailure>(error.value())) << error.what();
            }
            continue;
        }
        const auto subs = splitFace(top.face, *top.box.store, cuts.uv, cuts.curves, std::nullopt, std::nullopt, tol);
        EXPECT_EQ(subs.size(), c.pieces);
        double sum = 0;
        for (const SubFace& sub : subs) {
            EXPECT_TRUE(sub.holes3D.empty());
            sum += booleantest::uvArea(sub);
        }
        EXPECT_NEAR(sum, faceUVArea(top.box, top.face.id), 1e-9);
    }
}

// Closed loops inside the face become islands: the face with a hole per loop first, then one
// sub-face per loop, each running counter-clockwise seen from the face's outward side whichever
// way it was given.
TEST(FaceSplitting, ClosedLoopsBecomeIslands) {
    const TopFace top;
    const auto [ccwUV, ccw] = top.circle({3, 3, 10}, 1, false);
    const auto [cwUV, cw] = top.circle({7, 7, 10}, 1, true);
    std::vector<NURBSCurve2D> uvs = ccwUV;
    uvs.insert(uvs.end(), cwUV.begin(), cwUV.end());
    std::vector<NURBSCurve> curves = ccw;
    curves.insert(curves.end(), cw.begin(), cw.end());
    const auto subs = splitFace(top.face, *top.box.store, uvs, curves, std::nullopt, std::nullopt, tol);
    ASSERT_EQ(subs.size(), 3u);
    EXPECT_EQ(subs[0].holes3D.size(), 2u);
    ASSERT_TRUE(subs[0].holesUV && subs[0].holeSeamHints && subs[0].holeHints);
    const Vec3d outward = top.face.isForward ? Vec3d{0, 0, 1} : Vec3d{0, 0, -1};
    for (size_t k = 1; k < 3; ++k) {
        ASSERT_EQ(subs[k].outerLoop3D.size(), 2u);
        ASSERT_TRUE(subs[k].outerLoopHints);
        EXPECT_FALSE(subs[k].outerLoopSeamHints);
        // Counter-clockwise about +z: the vector area of the loop points along the outward normal.
        Vec3d area{0, 0, 0};
        const Vec3d centre = k == 1 ? Vec3d{3, 3, 10} : Vec3d{7, 7, 10};
        for (const NURBSCurve& c : subs[k].outerLoop3D) {
            const ClosedRange r = c.parameterRange();
            for (int i = 0; i < 16; ++i)
                area = area + cross(c.point(r.lower + r.width() * i / 16) - centre, c.point(r.lower + r.width() * (i + 1) / 16) - centre);
        }
        EXPECT_GT(dot(area, outward), 0) << k;
    }
    double sum = 0;
    for (const SubFace& s : subs) sum += booleantest::uvArea(s);
    EXPECT_NEAR(sum, faceUVArea(top.box, top.face.id), 1e-6);
}

// Two circles one inside the other (a ring drawn on the face): the outer circle is the surrounding
// piece's only hole, the inner one a hole of the ring, and the three pieces tile the face.
TEST(FaceSplitting, AnIslandInsideAnIslandIsAHoleOfTheRing) {
    const TopFace top;
    const auto [outerUV, outer] = top.circle({5, 5, 10}, 3, false);
    const auto [innerUV, inner] = top.circle({5, 5, 10}, 1, false);
    std::vector<NURBSCurve2D> uvs = innerUV;
    uvs.insert(uvs.end(), outerUV.begin(), outerUV.end());
    std::vector<NURBSCurve> curves = inner;
    curves.insert(curves.end(), outer.begin(), outer.end());
    const auto subs = splitFace(top.face, *top.box.store, uvs, curves, std::nullopt, std::nullopt, tol);
    ASSERT_EQ(subs.size(), 3u);
    const auto radiusOf = [](const std::vector<NURBSCurve>& loop) { return length(loop.front().startPoint() - Vec3d{5, 5, 10}); };
    ASSERT_EQ(subs[0].holes3D.size(), 1u);
    EXPECT_NEAR(radiusOf(subs[0].holes3D[0]), 3, 1e-9);
    const auto ring = std::find_if(subs.begin() + 1, subs.end(), [&](const SubFace& f) { return !f.holes3D.empty(); });
    ASSERT_NE(ring, subs.end());
    EXPECT_NEAR(radiusOf(ring->outerLoop3D), 3, 1e-9);
    ASSERT_EQ(ring->holes3D.size(), 1u);
    EXPECT_NEAR(radiusOf(ring->holes3D[0]), 1, 1e-9);
    // The ring's hole runs against its outer loop, as the two circles' uses of one edge must.
    ASSERT_TRUE(ring->holesUV);
    EXPECT_LT(booleantest::uvArea(*ring->outerLoopUV) * booleantest::uvArea(ring->holesUV->front()), 0);
    double sum = 0;
    for (const SubFace& f : subs) sum += booleantest::uvArea(f);
    EXPECT_NEAR(sum, faceUVArea(top.box, top.face.id), 1e-6);
}

}  // namespace
}  // namespace zintrel::facesplittingtests

namespace zintrel::facesplittingtests {
namespace {

// The top (z = 2) of a plate 20 by 10 by 2 with round holes (by default one, radius 3 about
// (10, 5)), and islands drawn on it.
struct PlateTop {
    PlateTop() : PlateTop({booleantest::circleLoop({10, 5, 0}, 3, true)}) {}
    explicit PlateTop(const std::vector<booleantest::HintedLoop>& holes)
        : plate(booleantest::extruded(booleantest::polygonLoop({{0, 0, 0}, {20, 0, 0}, {20, 10, 0}, {0, 10, 0}}),
                                      holes, 0, 2)),
          id([this] {
              for (const FaceID& f : plate.faces) {
                  const NURBSSurface s = plate.store->surfaceGeometry(f);
                  const ClosedRange ru = s.parameterRangeU();
                  const ClosedRange rv = s.parameterRangeV();
                  if (std::abs(s.point((ru.lower + ru.upper) / 2, (rv.lower + rv.upper) / 2).z - 2) < 1e-9) return f;
              }
              return plate.faces.front();
          }()) {}

    Operand plate;
    FaceID id;
    // A circle on the top as two halves with their (u, v) images.
    std::pair<std::vector<NURBSCurve2D>, std::vector<NURBSCurve>> circle(const BRepDocument& store, Vec3d c, double r) const {
        const Surface surface = store.surface(store.face(id).surface);
        std::vector<NURBSCurve2D> uvs;
        std::vector<NURBSCurve> curves;
        for (int half = 0; half < 2; ++half) {
            const NURBSCurve arc = NURBSCurve::arc(c, r, Angle::rad(half * booleantest::pi),
                                                   Angle::rad((half + 1) * booleantest::pi), Plane{{0, 0, 1}, c}, tol);
            std::vector<Vec2d> points;
            for (const Vec3d& p : arc.controlPoints())
                points.push_back(*invertPointAnalytical(surface.geometry, p, surface.geometryHint, tol));
            uvs.emplace_back(arc.degree(), points, arc.weights(), arc.knots(), tol);
            curves.push_back(arc);
        }
        return {uvs, curves};
    }
};

// The face's own hole next to an island stays a hole of the surrounding sub-face; one inside an
// island goes with the island's material; a hole whose (u, v) loop is missing keeps its 3D loop,
// and then no (u, v) hole list is given at all rather than one that pairs loops with the wrong holes.
TEST(FaceSplitting, IslandsAndTheFacesOwnHoles) {
    const PlateTop top;
    const BRepDocument& store = *top.plate.store;
    const Face face = store.face(top.id);
    const Surface surface = store.surface(face.surface);
    {
        const auto [uv, curves] = top.circle(store, {4, 5, 2}, 1);
        const auto subs = buildInteriorIslandSubFaces(face, store, surface, uv, curves, std::nullopt, tol);
        ASSERT_EQ(subs.size(), 2u);
        EXPECT_EQ(subs[0].holes3D.size(), 2u);
        ASSERT_TRUE(subs[0].holesUV && subs[0].holeSeamHints && subs[0].holeHints);
        EXPECT_EQ(subs[0].holesUV->size(), 2u);
        EXPECT_TRUE((*subs[0].holeSeamHints)[0].empty());
        EXPECT_EQ((*subs[0].holeSeamHints)[1].size(), 1u);
    }
    {
        const auto [uv, curves] = top.circle(store, {10, 5, 2}, 4);
        const auto subs = buildInteriorIslandSubFaces(face, store, surface, uv, curves, std::nullopt, tol);
        ASSERT_EQ(subs.size(), 2u);
        EXPECT_EQ(subs[0].holes3D.size(), 1u);  // the island only: the plate's hole lies inside it
        // The island round the hole (a hub left standing round its bore) keeps the hole, whole, with
        // its (u, v) loop running against the island's.
        ASSERT_EQ(subs[1].holes3D.size(), 1u);
        EXPECT_EQ(subs[1].wholeHoles, std::vector<size_t>{0});
        EXPECT_NEAR(length(subs[1].holes3D[0].front().startPoint() - Vec3d{10, 5, 2}), 3, 1e-9);
        ASSERT_TRUE(subs[1].holesUV && subs[1].holeSeamHints && subs[1].holeHints);
        EXPECT_LT(booleantest::uvArea(*subs[1].outerLoopUV) * booleantest::uvArea(subs[1].holesUV->front()), 0);
        EXPECT_NEAR(booleantest::uvArea(subs[0]) + booleantest::uvArea(subs[1]), faceUVArea(top.plate, top.id), 1e-6);
    }
    {
        BRepMaps maps = store.snapshot().maps();
        maps.pcurves.erase(store.coedge(store.loop(face.holeLoops.at(0)).coedges.at(0)).pcurve);
        const BRepDocument damaged(BRepSnapshot(std::move(maps)), tol);
        const auto [uv, curves] = top.circle(store, {4, 5, 2}, 1);
        const auto subs = buildInteriorIslandSubFaces(face, damaged, surface, uv, curves, std::nullopt, tol);
        ASSERT_EQ(subs.size(), 2u);
        EXPECT_EQ(subs[0].holes3D.size(), 2u);
        EXPECT_FALSE(subs[0].holesUV);
    }
}

// Many round holes on the plate's floor: small ones (radius 0.3) in rows, two of seven at y = 1.5
// and 3.5 and one of four at y = 8.5, and a large one (radius 1.5 about (16, 7)).
std::vector<booleantest::HintedLoop> manyHoles() {
    std::vector<booleantest::HintedLoop> holes;
    for (const double y : {1.5, 3.5})
        for (const double x : {1.0, 3.0, 5.0, 7.0, 9.0, 11.0, 13.0})
            holes.push_back(booleantest::circleLoop({x, y, 0}, 0.3, true));
    for (const double x : {1.0, 3.0, 5.0, 7.0}) holes.push_back(booleantest::circleLoop({x, 8.5, 0}, 0.3, true));
    holes.push_back(booleantest::circleLoop({16, 7, 0}, 1.5, true));
    return holes;
}

// The plate with those holes, its top face and the face's surface as the store has them.
struct ManyHolesTop {
    std::vector<booleantest::HintedLoop> holes = manyHoles();
    PlateTop top{holes};
    Face face = top.plate.store->face(top.id);
    Surface surface = top.plate.store->surface(face.surface);
};

// On a plate with many holes (small ones in rows, one large), an island drawn round some of them
// takes exactly those out of the piece around it and leaves every other one there, wherever on the
// plate it lies and however large the holes it meets.
TEST(FaceSplitting, AnIslandAmongManyHolesTakesOutOnlyThoseInsideIt) {
    const ManyHolesTop plate;
    const auto& [holes, top, face, surface] = plate;
    const BRepDocument& store = *top.plate.store;
    ASSERT_EQ(face.holeLoops.size(), holes.size());

    struct Case {
        Vec3d centre;
        double radius;
        size_t inside;  // holes of the plate inside the island
        const char* what;
    };
    const Case cases[] = {
        {{5, 1.5, 2}, 0.8, 1, "round one small hole"},
        {{10, 2.5, 2}, 1.8, 4, "round a block of four"},
        {{16, 7, 2}, 2.5, 1, "round the large hole"},
        {{15, 2, 2}, 0.5, 0, "between the holes"},
    };
    for (const Case& c : cases) {
        const auto [uv, curves] = top.circle(store, c.centre, c.radius);
        const auto subs = buildInteriorIslandSubFaces(face, store, surface, uv, curves, std::nullopt, tol);
        ASSERT_EQ(subs.size(), 2u) << c.what;
        // The island's own hole, then the plate's holes outside it; those inside it are the
        // island's.
        ASSERT_EQ(subs[0].holes3D.size(), 1 + holes.size() - c.inside) << c.what;
        EXPECT_EQ(subs[1].holes3D.size(), c.inside) << c.what;
        for (const auto& hole : subs[1].holes3D) {
            const Vec3d p = hole.front().startPoint();
            EXPECT_LT(length(Vec3d{p.x, p.y, 2} - c.centre), c.radius) << c.what;
        }
        ASSERT_TRUE(subs[0].holesUV) << c.what;
        EXPECT_EQ(subs[0].holesUV->size(), subs[0].holes3D.size()) << c.what;
        for (size_t h = 1; h < subs[0].holes3D.size(); ++h) {
            const Vec3d p = subs[0].holes3D[h].front().startPoint();
            EXPECT_GT(length(Vec3d{p.x, p.y, 2} - c.centre), c.radius) << c.what << " hole " << h;
        }
    }
}

// On a plate with many holes, cuts across it (lines from side to side, which make the split graph)
// or drawn inside it (circles, islands) reach some holes and keep far from the others: every hole
// no cut reaches goes whole, with its (u, v) loop, to the one piece that holds it, and the pieces
// tile the face, holes and all.
TEST(FaceSplitting, CutsAmongManyHolesHandEachHoleTheyDoNotReachToThePieceHoldingIt) {
    const ManyHolesTop plate;
    const std::vector<booleantest::HintedLoop>& holeLoops = plate.holes;
    const PlateTop& top = plate.top;
    const Face& face = plate.face;
    const Surface& surface = plate.surface;
    const BRepDocument& store = *top.plate.store;
    const auto uvOf = [&](Vec3d p) { return *invertPointAnalytical(surface.geometry, p, surface.geometryHint, tol); };

    struct Case {
        std::vector<double> linesAtY;  // lines across the plate, from side to side
        std::vector<std::pair<Vec3d, double>> circles;
        size_t reached;  // holes a cut reaches
        size_t pieces;
        const char* what;
    };
    const Case cases[] = {
        {{4.2, 4.8}, {}, 0, 3, "a strip between the rows"},
        {{7.0}, {}, 1, 2, "a line through the large hole"},
        {{2.5}, {{{16, 7, 2}, 2.5}}, 0, 3, "a line between the rows and a circle round the large hole"},
        {{}, {{{10, 2.5, 2}, 0.5}}, 0, 2, "a circle between four holes"},
    };
    for (const Case& c : cases) {
        std::vector<NURBSCurve2D> uvs;
        std::vector<NURBSCurve> curves;
        for (const double y : c.linesAtY) {
            const Vec3d a{0, y, 2};
            const Vec3d b{20, y, 2};
            uvs.push_back(NURBSCurve2D::line(uvOf(a), uvOf(b), tol));
            curves.push_back(NURBSCurve::line(a, b, tol));
        }
        for (const auto& [centre, radius] : c.circles) {
            const auto [uv, arcs] = top.circle(store, centre, radius);
            uvs.insert(uvs.end(), uv.begin(), uv.end());
            curves.insert(curves.end(), arcs.begin(), arcs.end());
        }
        const auto subs = splitFace(face, store, uvs, curves, std::nullopt, std::nullopt, tol);
        ASSERT_EQ(subs.size(), c.pieces) << c.what;
        size_t whole = 0;
        for (const SubFace& sub : subs) {
            ASSERT_TRUE(sub.outerLoopUV) << c.what;
            for (const size_t h : sub.wholeHoles) {
                ++whole;
                ASSERT_LT(h, sub.holes3D.size()) << c.what;
                ASSERT_TRUE(sub.holesUV && h < sub.holesUV->size()) << c.what;
                const Vec3d p = sub.holes3D[h].front().startPoint();
                EXPECT_TRUE(pointInsideUVTrimLoop(uvOf(p), *sub.outerLoopUV)) << c.what << " hole " << h;
                // Not in a hole of the piece: a circle round a hole leaves the hole to the piece
                // inside the circle, not to the one round it, whose outer loop holds it too.
                for (size_t k = 0; k < sub.holesUV->size(); ++k) {
                    if (k != h) {
                        EXPECT_FALSE(pointInsideUVTrimLoop(uvOf(p), (*sub.holesUV)[k])) << c.what << " hole " << h;
                    }
                }
                EXPECT_LT(booleantest::uvArea(*sub.outerLoopUV) * booleantest::uvArea((*sub.holesUV)[h]), 0)
                    << c.what << " hole " << h << " runs with its piece's outer loop";
            }
        }
        EXPECT_EQ(whole, holeLoops.size() - c.reached) << c.what;
        // Areas of sampled loops: a hole cut into arcs is sampled otherwise than whole.
        double sum = 0;
        for (const SubFace& f : subs) sum += booleantest::uvArea(f);
        EXPECT_NEAR(sum, faceUVArea(top.plate, top.id), 1e-4) << c.what;
    }
}
}  // namespace
}  // namespace zintrel::facesplittingtests
