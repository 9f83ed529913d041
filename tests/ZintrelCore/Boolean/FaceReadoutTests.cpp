// Reading faces of extruded solids for the boolean's stages: loops in the loop's direction, holes,
// the whole-face sub-face, what a damaged store still yields, the coplanar projection, and the small
// services of face splitting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ZintrelCore/Boolean/FaceReadouts.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/ErrorTestSupport.hpp"

namespace zintrel::facereadouttests {
namespace {

using booleantest::Operand;
constexpr double tol = booleantest::tolerance;

// The first face whose surface passes the test at the middle of its parameter ranges.
FaceID faceWhere(const Operand& operand, const std::function<bool(Vec3d)>& test) {
    for (const FaceID& id : operand.faces) {
        const NURBSSurface s = operand.store->surfaceGeometry(id);
        const ClosedRange ru = s.parameterRangeU();
        const ClosedRange rv = s.parameterRangeV();
        if (test(s.point((ru.lower + ru.upper) / 2, (rv.lower + rv.upper) / 2))) return id;
    }
    ADD_FAILURE() << "no such face";
    return operand.faces.front();
}

Operand plateWithHole() {
    return booleantest::extruded(booleantest::polygonLoop({{0, 0, 0}, {20, 0, 0}, {20, 10, 0}, {0, 10, 0}}),
                                 {booleantest::circleLoop({10, 5, 0}, 3, true)}, 0, 2);
}

// Consecutive curves meet, the last returns to the first, and each (u, v) curve starts and ends
// where its 3D curve does.
void expectClosedLoop(const std::vector<NURBSCurve>& curves, const std::vector<NURBSCurve2D>* uv,
                      const NURBSSurface& surface) {
    ASSERT_FALSE(curves.empty());
    for (size_t i = 0; i < curves.size(); ++i) {
        EXPECT_LT(length(curves[i].endPoint() - curves[(i + 1) % curves.size()].startPoint()), 1e-6);
        if (!uv) continue;
        const NURBSCurve2D& c = (*uv)[i];
        const Vec2d a = c.point(c.parameterRange().lower);
        const Vec2d b = c.point(c.parameterRange().upper);
        EXPECT_LT(length(surface.point(a.x, a.y) - curves[i].startPoint()), 1e-6);
        EXPECT_LT(length(surface.point(b.x, b.y) - curves[i].endPoint()), 1e-6);
    }
}

TEST(FaceReadouts, PlateTopReadsOutWithItsHole) {
    const Operand plate = plateWithHole();
    const FaceID top = faceWhere(plate, [](Vec3d p) { return std::abs(p.z - 2) < 1e-9; });
    const Face face = plate.store->face(top);
    const Surface surface = plate.store->surface(face.surface);

    const auto boundary = extractBoundaryCurves(face, *plate.store);
    ASSERT_TRUE(boundary);
    EXPECT_EQ(boundary->curves3D.size(), 4u);
    EXPECT_EQ(boundary->uvCurves.size(), 4u);
    expectClosedLoop(boundary->curves3D, &boundary->uvCurves, surface.geometry);

    const TrimLoops loops = extractUVLoops(top, *plate.store);
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(loops[0].size(), 4u);
    EXPECT_EQ(loops[1].size(), 1u);

    const SubFace whole = faceToSubFace(face, *plate.store, surface);
    EXPECT_EQ(whole.normalOutward, face.isForward);
    EXPECT_TRUE(std::holds_alternative<SurfaceType::Planar>(whole.surfaceType.value()));
    ASSERT_TRUE(whole.outerLoopUV && whole.outerLoopHints && whole.outerLoopSeamHints);
    expectClosedLoop(whole.outerLoop3D, &*whole.outerLoopUV, surface.geometry);
    ASSERT_EQ(whole.holes3D.size(), 1u);
    ASSERT_TRUE(whole.holesUV && whole.holeSeamHints && whole.holeHints);
    expectClosedLoop(whole.holes3D[0], &(*whole.holesUV)[0], surface.geometry);
    ASSERT_TRUE((*whole.holeHints)[0][0] && (*whole.holeHints)[0][0]->arc());

    // A face without holes: no hole lists at all.
    const Operand block = booleantest::box({0, 0, 0}, {1, 1, 1});
    const Face side = block.store->face(block.faces.back());
    const SubFace plain = faceToSubFace(side, *block.store, block.store->surface(side.surface));
    EXPECT_TRUE(plain.holes3D.empty());
    EXPECT_FALSE(plain.holeSeamHints || plain.holeHints || plain.holesUV);
    EXPECT_FALSE(extractExistingHoleLoopData(side, *block.store));
}

// A store whose records lost some pieces: the strict read-out refuses; the lenient ones do without
// (u, v) curves, which the 3D curves stand in for, and without a missing outer loop (the piece then
// has none to be sampled by), but refuse a gap in a loop or a missing hole (below).
TEST(FaceReadouts, DamagedStoreLosesOnlyWhatIsMissing) {
    const Operand plate = plateWithHole();
    const FaceID top = faceWhere(plate, [](Vec3d p) { return std::abs(p.z - 2) < 1e-9; });
    const Face face = plate.store->face(top);
    const Surface surface = plate.store->surface(face.surface);
    const auto damaged = [&](const std::function<void(BRepMaps&)>& damage) {
        BRepMaps maps = plate.store->snapshot().maps();
        damage(maps);
        return std::make_shared<BRepDocument>(BRepSnapshot(std::move(maps)), tol);
    };
    const Loop outer = plate.store->loop(face.outerLoop);
    const Loop hole = plate.store->loop(face.holeLoops.at(0));

    {
        SCOPED_TRACE("outer pcurve missing");
        const auto store = damaged([&](BRepMaps& m) { m.pcurves.erase(plate.store->coedge(outer.coedges[0]).pcurve); });
        EXPECT_FALSE(extractBoundaryCurves(face, *store));
        const SubFace whole = faceToSubFace(face, *store, surface);
        EXPECT_EQ(whole.outerLoop3D.size(), 4u);
        EXPECT_FALSE(whole.outerLoopUV);
        EXPECT_EQ(whole.outerLoopHints->size(), 4u);
        EXPECT_EQ(extractUVLoops(top, *store).at(0).size(), 3u);
    }
    {
        SCOPED_TRACE("hole pcurve missing");
        const auto store = damaged([&](BRepMaps& m) { m.pcurves.erase(plate.store->coedge(hole.coedges[0]).pcurve); });
        const SubFace whole = faceToSubFace(face, *store, surface);
        EXPECT_EQ(whole.holes3D.size(), 1u);
        EXPECT_FALSE(whole.holesUV);
        EXPECT_EQ(extractUVLoops(top, *store).size(), 1u);
    }
    {
        SCOPED_TRACE("outer loop missing");
        const auto store = damaged([&](BRepMaps& m) { m.loops.erase(face.outerLoop); });
        EXPECT_FALSE(extractBoundaryCurves(face, *store));
        const SubFace whole = faceToSubFace(face, *store, surface);
        EXPECT_TRUE(whole.outerLoop3D.empty());
        ASSERT_TRUE(whole.outerLoopUV);
        EXPECT_TRUE(whole.outerLoopUV->empty());
        EXPECT_FALSE(whole.outerLoopHints);
        EXPECT_EQ(whole.holes3D.size(), 1u);
        const TrimLoops loops = extractUVLoops(top, *store);
        ASSERT_EQ(loops.size(), 1u);  // only the hole
        EXPECT_EQ(loops[0].size(), 1u);
    }
    const auto store = damaged([&](BRepMaps& m) { m.faces.erase(top); });
    EXPECT_TRUE(extractUVLoops(top, *store).empty());
}

// A coedge without its record, edge or curve, or a hole loop the store lacks, would leave a gap in
// the face read leniently (a face left whole covering its hole, a loop cut short): splittingFailure
// naming the loop, the coedge and the fault, from the whole face and from its holes alike. The holes
// read with the face's trimming loops are kept for the split only where they read without a fault
// (the same holes as the lenient read-out gives), so that where they do not, the split reads them
// again and refuses the face as it would have.
TEST(FaceReadouts, LenientReadOutsRefuseAGapInAFace) {
    const Operand plate = plateWithHole();
    const BRepDocument& sound = *plate.store;
    const FaceID top = faceWhere(plate, [](Vec3d p) { return std::abs(p.z - 2) < 1e-9; });
    const Face face = sound.face(top);
    const Surface surface = sound.surface(face.surface);
    const CoedgeID outer1 = sound.loop(face.outerLoop).coedges.at(1);
    const CoedgeID hole0 = sound.loop(face.holeLoops.at(0)).coedges.at(0);
    const std::string outerRead =
        "The outer loop of a face cannot be read: its coedge 1 (" + outer1.description() + ") ";
    const std::string holeRead =
        "The hole 0 of a face cannot be read: its coedge 0 (" + hole0.description() + ") ";
    struct Case {
        std::string name;
        std::function<void(BRepMaps&)> damage;
        std::string message;
        bool inHoles;  // whether the hole read-out meets it too
    };
    const std::vector<Case> cases{
        {"an outer coedge missing", [&](BRepMaps& m) { m.coedges.erase(outer1); },
         outerRead + "is not in the store", false},
        {"an outer coedge's edge missing", [&](BRepMaps& m) { m.edges.erase(sound.coedge(outer1).edge); },
         outerRead + "has no edge in the store", false},
        {"an outer edge's curve missing",
         [&](BRepMaps& m) { m.curves.erase(sound.edge(sound.coedge(outer1).edge).curve); },
         outerRead + "has no curve in the store for its edge", false},
        {"a hole coedge's edge missing", [&](BRepMaps& m) { m.edges.erase(sound.coedge(hole0).edge); },
         holeRead + "has no edge in the store", true},
        {"a hole edge's curve missing",
         [&](BRepMaps& m) { m.curves.erase(sound.edge(sound.coedge(hole0).edge).curve); },
         holeRead + "has no curve in the store for its edge", true},
        {"the hole loop missing", [&](BRepMaps& m) { m.loops.erase(face.holeLoops.at(0)); },
         "The hole 0 of a face cannot be read: its loop (" + face.holeLoops.at(0).description() +
             ") is not in the store",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRepMaps maps = sound.snapshot().maps();
        c.damage(maps);
        const BRepDocument store(BRepSnapshot(std::move(maps)), tol);
        const BooleanError::Case expected = BooleanError::SplittingFailure{c.message};
        EXPECT_EQ(errortest::thrownCase<BooleanError>([&] { faceToSubFace(face, store, surface); }),
                  expected);
        if (c.inHoles) {
            EXPECT_EQ(errortest::thrownCase<BooleanError>([&] { extractExistingHoleLoopData(face, store); }),
                      expected);
        } else {
            EXPECT_FALSE(extractBoundaryCurves(face, store));
        }
        std::optional<ReadHoles> read;
        readTrimFace(top, store, 1e-4, &read);
        EXPECT_EQ(read.has_value(), !c.inHoles);
        if (c.inHoles) {
            EXPECT_EQ(errortest::thrownCase<BooleanError>([&] { faceToSubFace(face, store, Surface(surface), &read); }),
                      expected);
        }
    }
    std::optional<ReadHoles> read;
    const TrimFace trim = readTrimFace(top, sound, 1e-4, &read);
    EXPECT_EQ(trim.loops, readTrimFace(top, sound, 1e-4).loops);
    const std::optional<HoleLoopData> holes = extractExistingHoleLoopData(face, sound);
    ASSERT_TRUE(read && read->holes && holes);
    EXPECT_EQ(read->holes->holes3D, holes->holes3D);
    EXPECT_EQ(read->holes->holeSeamHints, holes->holeSeamHints);
    EXPECT_EQ(read->holes->holeHints, holes->holeHints);
    EXPECT_EQ(read->holes->holesUV, holes->holesUV);
    ASSERT_EQ(read->boxes.size(), 1u);
    ASSERT_TRUE(read->boxes[0]);
    const std::optional<ControlBox> box = loopControlBox(holes->holesUV.at(0));
    EXPECT_EQ(read->boxes[0]->lo, box->lo);
    EXPECT_EQ(read->boxes[0]->hi, box->hi);
}

// Two boxes side by side on one floor, the second shifted by half its width: the second's bottom
// outline carried onto the first's bottom keeps what lies over it, each piece with the edge's hint,
// paired with no face, its pcurve on the first's surface following the 3D piece.
TEST(FaceReadouts, CoplanarBoundaryIsClippedToTheTargetFace) {
    const Operand a = booleantest::box({0, 0, 0}, {2, 2, 2});
    const Operand b = booleantest::box({1, 0, 0}, {3, 2, 2});
    const FaceID aBottom = faceWhere(a, [](Vec3d p) { return std::abs(p.z) < 1e-9; });
    const FaceID bBottom = faceWhere(b, [](Vec3d p) { return std::abs(p.z) < 1e-9; });
    const Surface target = a.store->surface(a.store->face(aBottom).surface);
    SSITable table;
    projectCoplanarBoundary(bBottom, target.geometry, target.geometryHint, readTrimFace(aBottom, *a.store, 1e-4), table, 7,
                            *b.store, tol);
    ASSERT_EQ(table.count(7), 1u);
    const FaceSSIData& data = table.at(7);
    ASSERT_FALSE(data.pcurves.empty());
    EXPECT_EQ(data.curves3D.size(), data.pcurves.size());
    EXPECT_EQ(data.curveHints.size(), data.pcurves.size());
    EXPECT_EQ(data.pairedPcurves, data.pcurves);
    EXPECT_EQ(data.pairedFaceIndices, std::vector<int64_t>(data.pcurves.size(), -1));
    bool wholeInnerSide = false;
    for (size_t i = 0; i < data.pcurves.size(); ++i) {
        const NURBSCurve& c = data.curves3D[i];
        const ClosedRange r = c.parameterRange();
        EXPECT_EQ(data.pcurves[i].parameterRange(), r);
        for (int k = 0; k <= 8; ++k) {
            const double t = r.lower + r.width() * k / 8;
            const Vec3d p = c.point(t);
            EXPECT_LE(p.x, 2 + 1e-6);  // nothing of the far side
            const Vec2d uv = data.pcurves[i].point(t);
            EXPECT_LT(length(target.geometry.point(uv.x, uv.y) - p), 1e-6);
        }
        ASSERT_TRUE(data.curveHints[i] && data.curveHints[i]->line());
        wholeInnerSide = wholeInnerSide || (std::abs(c.startPoint().x - 1) < 1e-9 && std::abs(c.endPoint().x - 1) < 1e-9 &&
                                            std::abs(std::abs(c.startPoint().y - c.endPoint().y) - 2) < 1e-9);
    }
    EXPECT_TRUE(wholeInnerSide);
    // A source face missing from its store adds nothing.
    SSITable untouched;
    projectCoplanarBoundary(aBottom, target.geometry, target.geometryHint, {}, untouched, 0, *b.store, tol);
    EXPECT_TRUE(untouched.empty());
}

TEST(FaceReadouts, SurfaceTypeAndPolesFromTheHint) {
    const Surface record{SurfaceID::generate(), NURBSSurface(1, 1, {{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}},
                                                   {{1, 1}, {1, 1}}, {0, 0, 1, 1}, {0, 0, 1, 1}, tol),
                         std::nullopt};
    const Plane xz{{0, -1, 0}, {0, 0, 0}};
    const CurveElementType::Arc halfCircle{{0, 0, 0}, 2, Angle::rad(-booleantest::pi / 2),
                                           Angle::rad(booleantest::pi / 2), xz, ArcDirection::counterclockwise};
    const Axis z{{0, 0, 0}, {0, 0, 1}};
    const auto revolved = [&](CurveElementType profile, double angle) {
        return std::optional<SurfaceGeometry>(SurfaceGeometry::Revolved{profile, z, Angle::rad(angle), SeamHint::none});
    };
    const SurfaceGeometry::Plane plane{{1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {0, 4}, {0, 5}};
    const SurfaceType planar = determineSurfaceType(record, SurfaceGeometry(plane));
    ASSERT_TRUE(std::holds_alternative<SurfaceType::Planar>(planar.value()));
    EXPECT_EQ(std::get<SurfaceType::Planar>(planar.value()).vRange, (ClosedRange{0, 5}));
    EXPECT_TRUE(std::holds_alternative<SurfaceType::General>(determineSurfaceType(record, std::nullopt).value()));
    EXPECT_TRUE(std::holds_alternative<SurfaceType::General>(
        determineSurfaceType(record, revolved(halfCircle, 2 * booleantest::pi)).value()));
    EXPECT_TRUE(std::holds_alternative<SurfaceType::Revolution>(
        determineSurfaceType(record, revolved(CurveElementType::Line{{1, 0, 0}, {1, 0, 1}}, booleantest::pi)).value()));

    const auto sphereKind = std::optional<AnalyticSurfaceKind>(AnalyticSurfaceKind::Sphere{{0, 0, 0}, 2});
    const auto cylinderKind =
        std::optional<AnalyticSurfaceKind>(AnalyticSurfaceKind::Cylinder{{0, 0, 0}, {0, 0, 1}, 2});
    EXPECT_TRUE(hasDegeneratePoles(sphereKind, revolved(halfCircle, 2 * booleantest::pi)));
    EXPECT_FALSE(hasDegeneratePoles(cylinderKind, revolved(halfCircle, 2 * booleantest::pi)));
    EXPECT_FALSE(hasDegeneratePoles(sphereKind, revolved(halfCircle, booleantest::pi)));
    // A whole turn the other way round closes on itself as one this way does.
    EXPECT_TRUE(hasDegeneratePoles(sphereKind, revolved(halfCircle, -2 * booleantest::pi)));
    EXPECT_FALSE(hasDegeneratePoles(std::nullopt, revolved(halfCircle, 2 * booleantest::pi)));
    EXPECT_FALSE(hasDegeneratePoles(sphereKind, SurfaceGeometry(plane)));
}

TEST(FaceReadouts, ClosedChainsAndSnappedEnds) {
    const Vec3d p{0, 0, 0}, q{1, 0, 0}, r{1, 1, 0};
    const auto line = [](Vec3d a, Vec3d b) { return NURBSCurve::line(a, b, tol); };
    const std::vector<NURBSCurve> twoWays{line(p, q), line(p, q)};
    EXPECT_EQ(partitionIntoClosedChains({0, 1}, twoWays, 0.1), (std::vector<std::vector<int64_t>>{{0, 1}}));
    EXPECT_FALSE(partitionIntoClosedChains({0, 1}, {line(p, q), line(q, r)}, 0.1));
    EXPECT_FALSE(partitionIntoClosedChains({}, twoWays, 0.1));
    const NURBSCurve circle = NURBSCurve::circle(1, Plane{{0, 0, 1}, {5, 5, 0}}, tol);
    const std::vector<NURBSCurve> mixed{circle, line(p, q), line(q, p)};
    EXPECT_EQ(partitionIntoClosedChains({2, 0, 1, 0}, mixed, 0.1),
              (std::vector<std::vector<int64_t>>{{0}, {1, 2}}));
    // Ends exactly at the tolerance do not meet; an index outside the list is refused.
    EXPECT_FALSE(partitionIntoClosedChains({0, 1}, {line(p, q), line(q + Vec3d{0.5, 0, 0}, p)}, 0.5));
    EXPECT_FALSE(partitionIntoClosedChains({0, 5}, twoWays, 0.1));

    const NURBSCurve curve = line(p, r);
    EXPECT_EQ(snapCurveEndpoints(curve, p, r), curve);
    const NURBSCurve moved = snapCurveEndpoints(curve, p, r + Vec3d{0, 0, 1e-6});
    EXPECT_EQ(moved.controlPoints().front(), p);
    EXPECT_EQ(moved.endPoint(), (r + Vec3d{0, 0, 1e-6}));
}


// Where two cuts a hair apart end at one vertex, their curve's end moves by the hair. Moved by its
// end control point alone, a circle of two quarter spans left its circle along a whole quarter turn
// (7e-7 off a tenth of the way along for a move of 1e-6), while its pcurves, and the curve of the
// face beside it, kept to the circle or bent otherwise: the faces met it up to a hair apart round a
// quarter turn, and a countersink's volume came out 1e-9 of itself off. Moved now, every curve of degree two or more
// keeps to where it was beyond a thousandth of its range from the moved end; a line stays a line.
TEST(FaceReadouts, SnappedEndsBendOnlyTheEndStretch) {
    const double w = std::sqrt(0.5), radius = 2.2, height = 5.800001;
    const NURBSCurve halfCircle(2,
                                {{radius, 0, height}, {radius, radius, height}, {0, radius, height},
                                 {-radius, radius, height}, {-radius, 0, height}},
                                {1, w, 1, w, 1}, {0, 0, 0, 0.5, 0.5, 1, 1, 1}, tol);
    const NURBSCurve cubic(3, {{0, 0, 0}, {10.0 / 3, 0, 0}, {20.0 / 3, 10.0 / 3, 0}, {10, 10, 10}}, {1, 1, 1, 1},
                           {0, 0, 0, 0, 1, 1, 1, 1}, tol);
    for (const NURBSCurve& curve : {halfCircle, cubic})
        for (const Vec3d hair : {Vec3d{0, 0, -1e-6}, Vec3d{1e-6, 0, 0}, Vec3d{3e-5, -2e-5, 1e-5}}) {
            const Vec3d start = curve.startPoint() + hair;
            const Vec3d end = curve.endPoint() - hair;
            const NURBSCurve moved = snapCurveEndpoints(curve, start, end);
            EXPECT_EQ(moved.startPoint(), start);
            EXPECT_EQ(moved.endPoint(), end);
            // At equal parameters, as its pcurves are read.
            double inside = 0, nearEnds = 0;
            for (int k = 0; k <= 4000; ++k) {
                const double t = k / 4000.0;
                double& worst = t >= 1e-3 && t <= 1 - 1e-3 ? inside : nearEnds;
                worst = std::max(worst, length(moved.point(t) - curve.point(t)));
            }
            EXPECT_LT(inside, 1e-14) << curve.degree() << " " << hair.x;
            EXPECT_LE(nearEnds, length(hair) * (1 + 1e-9));
        }
    // A curve moved by rounding keeps its spans; a line moved stays one straight span.
    EXPECT_EQ(snapCurveEndpoints(halfCircle, halfCircle.startPoint() + Vec3d{0, 0, 1e-15}, halfCircle.endPoint())
                  .knots()
                  .size(),
              halfCircle.knots().size());
    const NURBSCurve line = snapCurveEndpoints(NURBSCurve::line({0, 0, 0}, {1, 1, 0}, tol), {0, 0, 1e-6}, {1, 1, 0});
    EXPECT_EQ(line.controlPoints().size(), 2u);
}

}  // namespace
}  // namespace zintrel::facereadouttests
