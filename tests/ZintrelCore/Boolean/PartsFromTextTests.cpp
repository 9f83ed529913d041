// Parts written in the part-description language, as the assistant and the panels make them, whose
// cuts start or end exactly on a face of the body, or whose bodies meet face to face: each body
// evaluates to a closed valid solid of the exact volume, and its mesh closes and exports to an STL
// file admesh finds nothing to fix in.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/MeshChecks.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"
#include "ZintrelCore/Tessellation/STLExporter.hpp"
#include "ZintrelCore/Tessellation/TessellationTestSupport.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"

namespace zintrel {
namespace {

using booleantest::pi;

struct TextCase {
    const char* name;
    std::string text;
    std::vector<double> volumes;  // of the bodies, in the order they were made
    std::vector<int64_t> genera;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class PartsFromText : public ::testing::TestWithParam<TextCase> {};

TEST_P(PartsFromText, EvaluateToClosedSolidsWhoseMeshesExportClean) {
    const TextCase& c = GetParam();
    const DOdi::PartV1_0 part = DSLPRepParser::parseDocument(c.text);
    DOdi::EvaluatedPart evaluated;
    try {
        evaluated = DOdi::evaluate(part);
    } catch (const DOdi::EvaluationError& error) {
        FAIL() << error.what();
    }
    ASSERT_EQ(evaluated.bodies.size(), c.volumes.size());
    tessellationtest::TempFolder folder;
    for (size_t k = 0; k < evaluated.bodies.size(); ++k) {
        SCOPED_TRACE("body " + std::to_string(k));
        // The body alone in a store of its own.
        BRepDocument alone(evaluated.store->snapshot(), evaluated.store->tolerance());
        for (size_t other = 0; other < evaluated.bodies.size(); ++other) {
            if (other != k) alone.removeShape(evaluated.bodies[other]);
        }
        solidtest::expectClosedValidSolid(alone, {alone.faceCount(), alone.edgeCount(), alone.vertexCount()},
                                          1e-6);
        EXPECT_NEAR(solidtest::signedVolume(alone, evaluated.bodies[k]), c.volumes[k], 1e-9 * c.volumes[k]);
        EXPECT_EQ(solidtest::genusOf(alone), c.genera[k]);

        const Mesh mesh = Triangulation::triangulate(alone, Triangulation::Options::defaultOptions());
        for (const std::string& problem : meshcheck::manifoldProblems(mesh, 0)) ADD_FAILURE() << problem;
        const auto path = folder / (std::string(c.name) + std::to_string(k) + ".stl");
        STLExporter::exportBinary(mesh, path);
        const std::string report = tessellationtest::admeshReport(path);
        ASSERT_NE(report.find("Results produced by ADMesh"), std::string::npos) << report;
        for (const char* label : {"Degenerate facets", "Edges fixed", "Facets added", "Facets reversed",
                                  "Backwards edges", "Total disconnected facets"})
            EXPECT_EQ(tessellationtest::admeshValue(report, label), 0) << label << "\n" << report;
        EXPECT_EQ(tessellationtest::admeshValue(report, "Number of parts"), 1) << report;
    }
}

// The plate every part starts from: 60 × 30 × 10 about the origin, its top face at z = 10.
const std::string plateText =
    "  Sketch(\"Base\", plane: .xy) {\n"
    "    Rectangle(center: (0, 0), width: 60, height: 30)\n"
    "  }\n"
    "  .extrude(\"Plate\", height: 10)\n";

std::string document(const std::string& body) {
    return "Document(\"Part\") {\n" + plateText + body + "}";
}

// A V-belt pulley: the section from the bore at radius 6 out to 30, 16 high, with a V groove down to
// radius 24 at half height, turned a whole turn about z; then a keyway 3 × 2 centred (6.5, 0) turned
// by `degrees` about z, cut from the pulley's floor to its top. The groove's two cones meet along the
// circle at half height, where the keyway's sides, inside the bore or in the material, are looked at
// from along their normals.
std::string keyedPulley(double degrees) {
    const double a = degrees * pi / 180;
    const std::string c = std::to_string(6.5 * std::cos(a)) + ", " + std::to_string(6.5 * std::sin(a));
    const bool across = std::abs(std::sin(a)) > 0.5;
    return "Document(\"Pulley\") {\n"
           "  Sketch(\"Pulley\", plane: .xz) {\n"
           "    Point(x: 6, y: 0)\n    Line(to: (30, 0))\n    Line(to: (30, 2))\n    Line(to: (24, 8))\n"
           "    Line(to: (30, 14))\n    Line(to: (30, 16))\n    Line(to: (6, 16))\n    Close()\n"
           "  }\n"
           "  .revolve(\"Pulley\", axis: ((0, 0, 0), (0, 0, 1)))\n"
           "  Sketch(\"Keyway\", plane: .xy) {\n"
           "    Rectangle(center: (" +
           c + "), width: " + (across ? "2" : "3") + ", height: " + (across ? "3" : "2") +
           ")\n"
           "  }\n"
           "  .extrude(\"Keyway\", height: 16, operation: .subtract)\n"
           "}";
}

// The pulley's volume, 2π ∫ x dA over its section (the shoelace moment of the polygon), less the
// keyway's part outside the bore: its 3 × 2 rectangle less the segment of the bore's disc it
// holds, ∫_{-1}^{1} (√(36 − y²) − 5) dy, over the height.
double keyedPulleyVolume() {
    const std::vector<std::pair<double, double>> section{{6, 0},   {30, 0},  {30, 2}, {24, 8},
                                                         {30, 14}, {30, 16}, {6, 16}};
    double moment = 0;
    for (size_t k = 0; k < section.size(); ++k) {
        const auto [x0, y0] = section[k];
        const auto [x1, y1] = section[(k + 1) % section.size()];
        moment += (x0 + x1) * (x0 * y1 - x1 * y0) / 6;
    }
    const double inBore = std::sqrt(35.0) + 36 * std::asin(1.0 / 6) - 10;
    return 2 * pi * moment - (6 - inBore) * 16;
}

INSTANTIATE_TEST_SUITE_P(
    Parts, PartsFromText,
    ::testing::Values(
        // Two holes of diameter 8 drawn on the top face and cut down exactly to the bottom face.
        TextCase{"HolesFromTheTopFaceToTheBottomFace",
                 document("  Sketch(\"Holes\", plane: .xy.offset(by: 10)) {\n"
                          "    Circle(center: (-20, 0), radius: 4)\n"
                          "    ---\n"
                          "    Circle(center: (20, 0), radius: 4)\n"
                          "  }\n"
                          "  .extrude(\"Drill\", height: -10, operation: .subtract)\n"),
                 {18000 - 2 * 16 * pi * 10},
                 {2}},
        // Later cuts on such a body: a second hole cut through from the top face by a feature of its
        // own, then a bore drawn on the top face over the first hole, its floor crossing that
        // hole's wall 3 below the top face.
        TextCase{"HolesCutOneAfterAnotherFromTheTopFace",
                 document("  Sketch(\"First\", plane: .xy.offset(by: 10)) {\n"
                          "    Circle(center: (-20, 0), radius: 4)\n"
                          "  }\n"
                          "  .extrude(\"First hole\", height: -10, operation: .subtract)\n"
                          "  Sketch(\"Second\", plane: .xy.offset(by: 10)) {\n"
                          "    Circle(center: (20, 0), radius: 4)\n"
                          "  }\n"
                          "  .extrude(\"Second hole\", height: -10, operation: .subtract)\n"
                          "  Sketch(\"Bore\", plane: .xy.offset(by: 10)) {\n"
                          "    Circle(center: (-20, 0), radius: 6)\n"
                          "  }\n"
                          "  .extrude(\"Bore\", height: -3, operation: .subtract)\n"),
                 {18000 - 2 * 16 * pi * 10 - (36 - 16) * pi * 3},
                 {2}},
        // The same hole drawn on the bottom face and cut up to the top face; and one drawn on the
        // top face cut 5 deep.
        TextCase{"HoleFromTheBottomFaceToTheTopFace",
                 document("  Sketch(\"Hole\", plane: .xy) {\n"
                          "    Circle(center: (0, 0), radius: 4)\n"
                          "  }\n"
                          "  .extrude(\"Drill\", height: 10, operation: .subtract)\n"),
                 {18000 - 16 * pi * 10},
                 {1}},
        TextCase{"BlindHoleFromTheTopFace",
                 document("  Sketch(\"Hole\", plane: .xy.offset(by: 10)) {\n"
                          "    Circle(center: (0, 0), radius: 4)\n"
                          "  }\n"
                          "  .extrude(\"Drill\", height: -5, operation: .subtract)\n"),
                 {18000 - 16 * pi * 5},
                 {0}},
        // A counterbore: the bore 3 deep from the top face, then the hole from the bore's floor to
        // the bottom face.
        TextCase{"CounterboreFromTheTopFace",
                 document("  Sketch(\"Bore\", plane: .xy.offset(by: 10)) {\n"
                          "    Circle(center: (0, 0), radius: 6)\n"
                          "  }\n"
                          "  .extrude(\"Bore\", height: -3, operation: .subtract)\n"
                          "  Sketch(\"Hole\", plane: .xy.offset(by: 7)) {\n"
                          "    Circle(center: (0, 0), radius: 3)\n"
                          "  }\n"
                          "  .extrude(\"Hole\", height: -7, operation: .subtract)\n"),
                 {18000 - 36 * pi * 3 - 9 * pi * 7},
                 {1}},
        // A pocket with filleted corners drawn on the top face and cut 5 deep.
        TextCase{"FilletedPocketFromTheTopFace",
                 document("  Sketch(\"Pocket\", plane: .xy.offset(by: 10)) {\n"
                          "    Rectangle(center: (0, 0), width: 20, height: 10).fillet(2)\n"
                          "  }\n"
                          "  .extrude(\"Pocket\", height: -5, operation: .subtract)\n"),
                 {18000 - (200 - (4 - pi) * 4) * 5},
                 {0}},
        // An L-bracket: a notch drawn on the top face flush with three sides and cut down to 2
        // above the bottom, leaving the upright at one end.
        TextCase{"LBracketNotchedFlushWithThreeSides",
                 document("  Sketch(\"Notch\", plane: .xy.offset(by: 10)) {\n"
                          "    Rectangle(center: (5, 0), width: 50, height: 30)\n"
                          "  }\n"
                          "  .extrude(\"Notch\", height: -8, operation: .subtract)\n"),
                 {18000 - 50 * 30 * 8},
                 {0}},
        // A boss left standing flush with one side: the top cut away 4 deep all round it.
        TextCase{"BossFlushWithTheSide",
                 document("  Sketch(\"Around the boss\", plane: .xy.offset(by: 10)) {\n"
                          "    Point(x: -30, y: -15)\n"
                          "    Line(to: (30, -15))\n"
                          "    Line(to: (30, 15))\n"
                          "    Line(to: (-30, 15))\n"
                          "    Line(to: (-30, 5))\n"
                          "    Line(to: (-20, 5))\n"
                          "    Line(to: (-20, -5))\n"
                          "    Line(to: (-30, -5))\n"
                          "    Close()\n"
                          "  }\n"
                          "  .extrude(\"Step\", height: -4, operation: .subtract)\n"),
                 {18000 - (1800 - 100) * 4},
                 {0}},
        // A boss added on the top face overhanging the side (a body of its own), then a hole
        // drawn on the boss's top through the boss down to the plate's top face.
        TextCase{"OverhangingBossDrilledToThePlate",
                 document("  Sketch(\"Boss\", plane: .xy.offset(by: 10)) {\n"
                          "    Rectangle(center: (-28, 0), width: 10, height: 10)\n"
                          "  }\n"
                          "  .extrude(\"Boss\", height: 5)\n"
                          "  Sketch(\"Hole\", plane: .xy.offset(by: 15)) {\n"
                          "    Circle(center: (-28, 0), radius: 2)\n"
                          "  }\n"
                          "  .extrude(\"Drill\", height: -5, operation: .subtract)\n"),
                 {18000, 500 - 4 * pi * 5},
                 {0, 1}},
        // The example of the assistant's instructions: a filleted pocket and a hole drawn on the
        // block's top face, the hole cut exactly through.
        TextCase{"BlockWithPocketAndHoleFromTheTopFace",
                 "Document(\"Block with pocket\") {\n"
                 "  Sketch(\"Block\", plane: .xy) {\n"
                 "    Rectangle(center: (0, 0), width: 50, height: 30)\n"
                 "  }\n"
                 "  .extrude(\"Body\", height: 20)\n"
                 "  Sketch(\"Pocket\", plane: .xy.offset(by: 20)) {\n"
                 "    Rectangle(center: (0, 0), width: 30, height: 12).fillet(2)\n"
                 "  }\n"
                 "  .extrude(\"Pocket cut\", height: -8, operation: .subtract)\n"
                 "  Sketch(\"Bore\", plane: .xy.offset(by: 20)) {\n"
                 "    Circle(center: (20, 0), radius: 3)\n"
                 "  }\n"
                 "  .extrude(\"Through hole\", height: -20, operation: .subtract)\n"
                 "}",
                 {30000 - (360 - (4 - pi) * 4) * 8 - 9 * pi * 20},
                 {1}},
        // A plate drawn with a hole in its profile, then a slot across it from halfway up whose side
        // lies tangent to the hole's wall, on the far side from where the circle starts: the slot
        // opens the hole's upper half, and the hole's lower half runs from the plate's bottom to
        // the slot's floor.
        TextCase{"PlateWithASketchedHoleCutBesideIt",
                 "Document(\"Plate\") {\n"
                 "  Sketch(\"Plate\", plane: .xy) {\n"
                 "    Rectangle(center: (10, 4), width: 20, height: 8)\n"
                 "  } holes: {\n"
                 "    Circle(center: (9, 4), radius: 1)\n"
                 "  }\n"
                 "  .extrude(\"Plate\", height: 2)\n"
                 "  Sketch(\"Slot\", plane: .xy.offset(by: 1)) {\n"
                 "    Rectangle(center: (10, 4), width: 4, height: 10)\n"
                 "  }\n"
                 "  .extrude(\"Slot\", height: 2, operation: .subtract)\n"
                 "}",
                 {320 - 2 * pi - (32 - pi)},
                 {1}},
        // A keyway broached through a V-belt pulley's bore, on the side of the turn's seam and a
        // quarter turn round.
        TextCase{"KeywayInAVBeltPulleysBoreOnTheSeamSide", keyedPulley(0), {keyedPulleyVolume()}, {1}},
        TextCase{"KeywayInAVBeltPulleysBoreAQuarterTurnRound", keyedPulley(90), {keyedPulleyVolume()}, {1}}),
    [](const ::testing::TestParamInfo<TextCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zintrel
