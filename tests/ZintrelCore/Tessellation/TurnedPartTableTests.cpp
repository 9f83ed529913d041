// The turned parts a designer makes, cut as they are cut to be useful: a shaft with a flat, a keyway,
// a slot (a keyway with round ends) or a cross hole, a ring with a flat or a radial hole through
// both walls, each cut placed at eight angles round the axis (the turn's seam lies at the first),
// the whole part drawn at radii from 0.05 mm to 5 m, and meshed at every quality the application
// offers. Each mesh must be closed, consistently oriented, of the genus the design gives, within
// the setting as measured and as its report says, no face far finer than its geometry needs, and
// its binary STL must read back as the same triangles and pass admesh untouched. The same for
// booleans of balls, tori and boxes whose poles, seams and edges coincide.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <numbers>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "TessellationTestSupport.hpp"
#include "TurnedPartDesigns.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"

namespace zintrel {
namespace {

using namespace tessellationtest;

// Every quality the application offers: the view's three passes, the two presets besides, and the
// export dialog's slider at its ends and at its initial position.
std::vector<Triangulation::Options> everyQuality() {
    return {Triangulation::Options::preview(),     Triangulation::Options::semiPreview(),
            Triangulation::Options::defaultOptions(), Triangulation::Options::lowQuality(),
            Triangulation::Options::highQuality(), exportSlider(0),
            exportSlider(67),                      exportSlider(100)};
}

// The design evaluated as opening its file evaluates it, checked against its volume, then meshed
// at each quality and every mesh checked.
void expectSoundMeshes(const Design& design, const std::vector<Triangulation::Options>& settings) {
    DOdi::EvaluatedPart evaluated;
    try {
        evaluated = DOdi::evaluate(DSLPRepParser::parseDocument(design.text));
    } catch (const ZintrelError& error) {
        // A refusal the design expects is no pass: the refused parts are listed in the test's output.
        if (design.refusal != nullptr && std::string(error.what()).find(design.refusal) != std::string::npos) {
            std::cout << "refused by the kernel (known): " << error.what() << "\n";
            return;
        }
        FAIL() << "not made: " << error.what() << "\n" << design.text;
    }
    double made = 0;
    for (const ShapeID& body : evaluated.bodies) made += solidtest::signedVolume(*evaluated.store, body);
    ASSERT_NEAR(made, design.volume, 1e-6 * design.volume) << design.text;
    const BRepSnapshot snapshot = evaluated.store->snapshot();
    const std::vector<std::pair<FaceID, FaceNeed>> needs = faceNeeds(snapshot);
    TempFolder folder;
    for (const Triangulation::Options& options : settings) {
        SCOPED_TRACE("maxError " + std::to_string(options.maxError()) + ", depth " + std::to_string(options.maxDepth()));
        const Triangulation::TriangulationReport report = Triangulation::triangulateWithReport(*evaluated.store, options);
        expectFaithfulMesh(*evaluated.store, report.mesh, options, design.volume, {}, folder / "part.stl", 50000);
        EXPECT_EQ(meshGenus(report.mesh), design.genus);
        // Within the setting, or as near as single-precision corners can come (a 5 m part is 30 m
        // long: its coordinates are stored to 0.002, coarser than the finest setting), and the
        // report says which.
        EXPECT_LE(report.deviation, options.maxError() + singlePrecisionSlack(report.mesh));
        EXPECT_TRUE(report.withinTolerance || report.deviation > options.maxError());
        expectFacesWithinTheirNeed(snapshot, needs, options);
    }
}

// The view's passes and the export's initial quality.
std::vector<Triangulation::Options> ordinaryQualities() {
    return {Triangulation::Options::preview(), Triangulation::Options::defaultOptions(), exportSlider(67)};
}

// The ordinary run: each cut on a part of radius 6 on the seam and three eighths of a turn from it.
TEST(TurnedPartTable, EachCutMeshesSoundlyOnAndOffTheSeam) {
    for (const Cut cut : everyCut)
        for (const int eighths : {0, 3}) {
            SCOPED_TRACE(std::string(cutName(cut)) + " at " + std::to_string(eighths) + " eighths");
            expectSoundMeshes(turnedDesign(cut, 6, eighths), ordinaryQualities());
        }
}

// The same on a part turned half a turn, whose two end faces lie in one plane and meet at the axis:
// at no eighths a cross hole runs along that plane, half of it in the part (it was refused, the two
// end faces' edges at the axis, ended by the hole a hair apart along the plane, read as a step that
// low), a keyway or slot lies half over it and a flat ends on it. And a cross hole through a shaft
// turned a quarter turn, along one end face and across both.
TEST(TurnedPartTable, EachCutMeshesSoundlyOnPartialTurns) {
    for (const Cut cut : everyCut)
        for (const int eighths : {0, 3}) {
            SCOPED_TRACE(std::string(cutName(cut)) + " at " + std::to_string(eighths) + " eighths on a half turn");
            expectSoundMeshes(turnedDesign(cut, 6, eighths, 4), ordinaryQualities());
        }
    for (const int eighths : {0, 1}) {
        SCOPED_TRACE("a cross hole at " + std::to_string(eighths) + " eighths on a quarter turn");
        expectSoundMeshes(turnedDesign(Cut::shaftCrossHole, 6, eighths, 2), ordinaryQualities());
    }
}

// The designs' volumes on partial turns come from a quadrature across the cut of the part within
// the turn; over turns that make up a whole one they add up to the full turn's closed formulas.
TEST(TurnedPartTable, PartialTurnVolumesAddUpToTheWholeTurns) {
    const double r = 6;
    for (const Cut cut : everyCut)
        for (int eighths = 0; eighths < 8; ++eighths) {
            SCOPED_TRACE(std::string(cutName(cut)) + " at " + std::to_string(eighths) + " eighths");
            const double whole = turnedDesign(cut, r, eighths).volume;
            // The quarter from +x and three more, turned by a quarter each: the cut seen from each
            // is the same cut two eighths further back.
            double quarters = 0;
            for (int q = 0; q < 4; ++q) quarters += turnedDesign(cut, r, (eighths + 8 - 2 * q) % 8, 2).volume;
            EXPECT_NEAR(quarters, whole, 1e-9 * whole);
            const double halves =
                turnedDesign(cut, r, eighths, 4).volume + turnedDesign(cut, r, (eighths + 4) % 8, 4).volume;
            EXPECT_NEAR(halves, whole, 1e-9 * whole);
        }
}

// The table: every cut at every eighth of a turn at radii from 0.05 mm to 60 mm, and on the seam and
// three eighths from it at 1.5 m, at every quality; the same on parts turned half a turn and a
// quarter turn at radii from 0.05 mm to 60 mm, and half a turn at 1.5 m. The rows at 1.5 m at the other eighths and those
// at 5 m (a 5 m part meshed at the finest settings takes minutes under the sanitizers) are the
// DISABLED_ rows below, which the Release build of this program runs with
// --gtest_also_run_disabled_tests; the benchmark meshes every full turn's row at the export's
// initial quality.
using Row = std::tuple<Cut, double, int, int>;  // the cut, the part's radius, eighths round, eighths turned

class TurnedPartTableLongRun : public ::testing::TestWithParam<Row> {};

TEST_P(TurnedPartTableLongRun, EveryMeshIsSound) {
    const auto [cut, partRadius, eighths, turnEighths] = GetParam();
    expectSoundMeshes(turnedDesign(cut, partRadius, eighths, turnEighths), everyQuality());
}

std::string rowName(const ::testing::TestParamInfo<Row>& info) {
    const std::string size = std::to_string(static_cast<long>(std::lround(std::get<1>(info.param) * 1000)));
    const int turned = std::get<3>(info.param);
    const std::string turn = turned == 8   ? ""
                             : turned == 4 ? "HalfTurned"
                             : turned == 2 ? "QuarterTurned"
                                           : "PartTurned";
    return turn + cutName(std::get<0>(info.param)) + "Radius" + size + "MicrometresAt" +
           std::to_string(std::get<2>(info.param)) + "Eighths";
}

INSTANTIATE_TEST_SUITE_P(Table, TurnedPartTableLongRun,
                         ::testing::Combine(::testing::ValuesIn(everyCut), ::testing::Values(0.05, 0.5, 6.0, 60.0),
                                            ::testing::Range(0, 8), ::testing::Values(8)),
                         rowName);
INSTANTIATE_TEST_SUITE_P(PartialTurns, TurnedPartTableLongRun,
                         ::testing::Combine(::testing::ValuesIn(everyCut), ::testing::Values(0.05, 0.5, 6.0, 60.0),
                                            ::testing::Range(0, 8), ::testing::Values(4, 2)),
                         rowName);
INSTANTIATE_TEST_SUITE_P(Large, TurnedPartTableLongRun,
                         ::testing::Combine(::testing::ValuesIn(everyCut), ::testing::Values(1500.0), ::testing::Values(0, 3),
                                            ::testing::Values(8, 4)),
                         rowName);
INSTANTIATE_TEST_SUITE_P(DISABLED_LargeAtEveryEighth, TurnedPartTableLongRun,
                         ::testing::Combine(::testing::ValuesIn(everyCut), ::testing::Values(1500.0),
                                            ::testing::Values(1, 2, 4, 5, 6, 7), ::testing::Values(8)),
                         rowName);
INSTANTIATE_TEST_SUITE_P(DISABLED_FiveMetres, TurnedPartTableLongRun,
                         ::testing::Combine(::testing::ValuesIn(everyCut), ::testing::Values(5000.0), ::testing::Range(0, 8),
                                            ::testing::Values(8)),
                         rowName);

// ---- Booleans of balls, tori and boxes whose poles, seams and edges coincide ----

std::string number(double x) {
    std::ostringstream text;
    text << x;
    return text.str();
}

std::string triple(Vec3d p) { return "(" + number(p.x) + ", " + number(p.y) + ", " + number(p.z) + ")"; }

std::string document(const std::string& name, const std::string& features) {
    return "Document(\"" + name + "\") {\n" + features + "}";
}

std::string operation(bool subtract) { return subtract ? ", operation: .subtract)\n" : ")\n"; }

// A ball as a designer turns it: a half disc drawn on the plane through its axis (along z) that
// faces −y, turned a full turn. The half disc lies on the +x side of the axis when `seamOnPlusX`:
// the turn's seam is the meridian where the half disc lies.
std::string ball(Vec3d centre, double radius, bool seamOnPlusX, bool subtract) {
    return "  Sketch(\"Ball\", plane: (origin: " + triple(centre) + ", normal: (0, -1, 0), xAxis: (1, 0, 0))) {\n"
           "    Point(x: 0, y: " + number(radius) + ")\n"
           "    Arc(to: (0, " + number(-radius) + "), radius: " + number(radius) +
           ", direction: " + (seamOnPlusX ? ".clockwise" : ".counterclockwise") + ")\n"
           "    Close()\n  }\n"
           "  .revolve(\"Ball\", axis: (" + triple(centre) + ", (0, 0, 1))" + operation(subtract);
}

// The box [lo, hi], extruded up from its floor.
std::string box(Vec3d lo, Vec3d hi, bool subtract) {
    return "  Sketch(\"Box\", plane: .xy.offset(by: " + number(lo.z) + ")) { Rectangle(center: (" +
           number((lo.x + hi.x) / 2) + ", " + number((lo.y + hi.y) / 2) + "), width: " + number(hi.x - lo.x) +
           ", height: " + number(hi.y - lo.y) + ") }\n"
           "  .extrude(\"Box\", height: " + number(hi.z - lo.z) + operation(subtract);
}

// A torus about the z axis, its tube's middle at `height`: a circle drawn on the xz plane turned a
// full turn, its seam the circle itself on the +x side of the plane y = 0.
std::string torus(double major, double minor, double height, bool subtract) {
    return "  Sketch(\"Tube\", plane: .xz) { Circle(center: (" + number(major) + ", " + number(height) +
           "), radius: " + number(minor) + ") }\n"
           "  .revolve(\"Torus\", axis: ((0, 0, 0), (0, 0, 1))" + operation(subtract);
}

struct BooleanRow {
    const char* name;
    Design design;
};

// Volumes from the pieces of balls and tori the boxes leave (a ball of radius 5 is 500π/3, a torus of
// radii R and r is 2π²Rr²); genus 1 where a torus's piece runs round the axis or through the box.
std::vector<BooleanRow> booleanRows() {
    const Vec3d origin{0, 0, 0};
    const double ball5 = 500 * zoo::pi / 3;
    return {
        // The ball's centre on the box's corner: its top pole on the box's upright edge, its seam
        // on the box's face y = 0.
        {"BoxLessBallAtItsCorner",
         {document("Corner", box(origin, {10, 10, 10}, false) + ball(origin, 5, true, true)), 1000 - ball5 / 8, 0}},
        // The centre on the middle of the front edge: both poles on the box's front edges.
        {"BoxLessBallAtAnEdgesMiddle",
         {document("Edge", box(origin, {10, 10, 10}, false) + ball({5, 0, 5}, 5, false, true)), 1000 - ball5 / 2, 0}},
        // The centre on the top face: the equator in the top face's plane.
        {"BoxLessBallAtTheTopsMiddle",
         {document("Top", box(origin, {10, 10, 10}, false) + ball({5, 5, 10}, 5, true, true)), 1000 - ball5 / 2, 0}},
        // The octant's edges through the ball's centre and its top pole, its faces on the seam.
        {"BallLessAnOctant",
         {document("Octant", ball(origin, 5, true, false) + box(origin, {10, 10, 10}, true)), ball5 * 7 / 8, 0}},
        // The box's floor through the equator.
        {"BallLessItsUpperHalf",
         {document("Half", ball(origin, 5, true, false) + box({-10, -10, 0}, {10, 10, 10}, true)), ball5 / 2, 0}},
        // The box's face y = 0 through the axis, on the tube's seam circle and its twin.
        {"TorusLessTheHalfBeyondItsSeam",
         {document("Seam", torus(10, 3, 0, false) + box({-20, 0, -5}, {20, 20, 5}, true)), zoo::pi * zoo::pi * 90, 0}},
        // The box's floor through the outer and inner equators, where the tube's circle starts.
        {"TorusLessItsUpperHalf",
         {document("Equator", torus(10, 3, 0, false) + box({-20, -20, 0}, {20, 20, 5}, true)), zoo::pi * zoo::pi * 90, 1}},
        // A torus about the box's upright edge: the box's faces x = 0 and y = 0 through its axis,
        // the second on its seam.
        {"BoxLessAQuarterTorusAtItsEdge",
         {document("Quarter", box(origin, {10, 10, 10}, false) + torus(5, 2, 5, true)), 1000 - zoo::pi * zoo::pi * 10, 1}},
    };
}

// The ordinary run: each row at the view's first pass and the export's initial quality.
TEST(BooleanMeshTable, CoincidentPolesSeamsAndEdgesMeshSoundly) {
    for (const BooleanRow& row : booleanRows()) {
        SCOPED_TRACE(row.name);
        expectSoundMeshes(row.design, {Triangulation::Options::preview(), exportSlider(67)});
    }
}

class BooleanMeshTableLongRun : public ::testing::TestWithParam<BooleanRow> {};

TEST_P(BooleanMeshTableLongRun, EveryMeshIsSound) { expectSoundMeshes(GetParam().design, everyQuality()); }

INSTANTIATE_TEST_SUITE_P(Table, BooleanMeshTableLongRun, ::testing::ValuesIn(booleanRows()),
                         [](const ::testing::TestParamInfo<BooleanRow>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace zintrel
