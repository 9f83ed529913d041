// Cuts a user makes in parts that are round: holes on bolt circles through revolved flanges (one
// always on the revolution's seam or its open end), cuts through the axis of revolved parts, slabs
// through balls. Each part is written in the part-description language and evaluated as the
// application does; the result is a closed valid solid of the exact volume (to 1e-9 where every
// cut is a line, circle or ellipse), and its STL passes admesh with nothing to mend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"
#include "ZintrelCore/Tessellation/TessellationTestSupport.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel {
namespace {

using booleantest::pi;

struct PartCase {
    std::string name;
    std::string text;
    double volume;
    double relative;  // volume tolerance, relative
    int parts = 1;    // separate pieces of the solid (shells of the mesh)
    // The solid touches itself along a line (a hole tangent to a side): admesh's counts of
    // backwards edges, reversed facets and parts are not checked (expectMeshExportsClean).
    bool touching = false;
};

void PrintTo(const PartCase& c, std::ostream* os) { *os << c.name; }

// The language's plain decimals: fixed notation, rounding off below 1e-12.
std::string number(double x) {
    std::ostringstream out;
    out << std::fixed;
    out.precision(12);
    out << (std::abs(x) < 1e-12 ? 0.0 : x);
    return out.str();
}

// A flange: the 20 × 10 section centred (30, 5) on the XZ plane turned about z by `degrees` (a
// full turn when 360), with holes of radius 3 on the circle of radius 30 at the given angles
// (degrees from +x, where the revolution's seam or open end lies), drilled from below.
std::string flange(double degrees, const std::vector<double>& holeAngles) {
    std::string text = "Document(\"Flange\") {\n  Sketch(\"Section\", plane: .xz) {\n"
                       "    Rectangle(center: (30, 5), width: 20, height: 10)\n  }\n"
                       "  .revolve(\"Ring\", axis: ((0, 0, 0), (0, 0, 1))";
    if (degrees < 360) text += ", angle: .deg(" + number(degrees) + ")";
    text += ")\n  Sketch(\"Bolts\", plane: .xy.offset(by: -1)) {\n";
    for (size_t k = 0; k < holeAngles.size(); ++k) {
        if (k > 0) text += "    ---\n";
        const double a = holeAngles[k] * pi / 180;
        text += "    Circle(center: (" + number(30 * std::cos(a)) + ", " + number(30 * std::sin(a)) + "), radius: 3)\n";
    }
    return text + "  }\n  .extrude(\"Holes\", height: 12, operation: .subtract)\n}";
}

std::vector<double> boltCircle(int n, double from = 0) {
    std::vector<double> angles;
    for (int k = 0; k < n; ++k) angles.push_back(from + 360.0 * k / n);
    return angles;
}

std::vector<PartCase> cases() {
    std::vector<PartCase> list;
    const double ring = pi * (1600 - 400) * 10;
    const double hole = pi * 9 * 10;
    for (int n = 3; n <= 12; ++n) {
        list.push_back({"BoltCircleOf" + std::to_string(n) + "OnTheSeam", flange(360, boltCircle(n)), ring - n * hole, 1e-9});
    }
    // A hole across the seam, not centred on it.
    list.push_back({"HoleAcrossTheSeam", flange(360, {3.8}), ring - hole, 1e-9});
    // Partial turns: a hole on an open end loses half of itself to the gap. A half turn has its
    // ends at 0° and 180°; of three quarters, 150° and 210° lie inside whichever way it turns.
    list.push_back({"HalvesOfHolesAtTheOpenEndsOfAHalfTurn", flange(180, {0, 180}), ring / 2 - hole, 1e-9});
    list.push_back({"HalfOfAHoleAtTheOpenEndOfThreeQuarters", flange(270, {0, 150, 210}), ring * 0.75 - 2.5 * hole,
                    1e-9});
    // Holes inside a partial turn, clear of both open ends.
    for (const auto& [degrees, at] : {std::pair{200, 90}, std::pair{200, 150}, std::pair{100, 45}, std::pair{300, 250}}) {
        list.push_back({"HoleAt" + std::to_string(at) + "DegreesInA" + std::to_string(degrees) + "DegreeTurn",
                        flange(degrees, {static_cast<double>(at)}), ring * degrees / 360 - hole, 1e-9});
    }
    // A ring of section 3 × 3 at radius 5 to 8 turned 200° about z, less a rod r1 through it at 90°.
    list.push_back({"RodThroughARingOf200Degrees",
                    "Document(\"Ring\") {\n  Sketch(\"Section\", plane: .xz) {\n"
                    "    Rectangle(center: (6.5, 1.5), width: 3, height: 3)\n  }\n"
                    "  .revolve(\"Ring\", axis: ((0, 0, 0), (0, 0, 1)), angle: .deg(200))\n"
                    "  Sketch(\"Rod\", plane: .xy.offset(by: -1)) {\n    Circle(center: (0, 6.5), radius: 1)\n  }\n"
                    "  .extrude(\"Rod\", height: 5, operation: .subtract)\n}",
                    pi * (64 - 25) * 3 * 200 / 360 - pi * 3, 1e-9});
    // The same rod from the ring's floor up, its cap in the floor.
    list.push_back({"RodFromTheFloorOfARingOf200Degrees",
                    "Document(\"Ring\") {\n  Sketch(\"Section\", plane: .xz) {\n"
                    "    Rectangle(center: (6.5, 1.5), width: 3, height: 3)\n  }\n"
                    "  .revolve(\"Ring\", axis: ((0, 0, 0), (0, 0, 1)), angle: .deg(200))\n"
                    "  Sketch(\"Rod\", plane: .xy) {\n    Circle(center: (0, 6.5), radius: 1)\n  }\n"
                    "  .extrude(\"Rod\", height: 5, operation: .subtract)\n}",
                    pi * (64 - 25) * 3 * 200 / 360 - pi * 3, 1e-9});
    // A rod as wide as the ring: it touches the inner and the outer wall along a line each.
    list.push_back({"RodTouchingBothWallsOfARingOf200Degrees",
                    "Document(\"Ring\") {\n  Sketch(\"Section\", plane: .xz) {\n"
                    "    Rectangle(center: (6.5, 1.5), width: 2, height: 3)\n  }\n"
                    "  .revolve(\"Ring\", axis: ((0, 0, 0), (0, 0, 1)), angle: .deg(200))\n"
                    "  Sketch(\"Rod\", plane: .xy.offset(by: -1)) {\n    Circle(center: (0, 6.5), radius: 1)\n  }\n"
                    "  .extrude(\"Rod\", height: 5, operation: .subtract)\n}",
                    pi * (56.25 - 30.25) * 3 * 200 / 360 - pi * 3, 1e-9, 1, true});
    // Grooves: a 3 × 2 section centred at radius 13.5, height 100 turned about the axis of a shaft
    // or tube of radius 14 and height 120, a whole turn or a quarter. The shaft extruded from a
    // circle or revolved from its half section, the tube with a bore of radius 8.
    const std::string extrudedShaft = "  Sketch(\"Shaft\", plane: .xy) {\n    Circle(center: (0, 0), radius: 14)\n  }\n"
                                      "  .extrude(\"Shaft\", height: 120)\n";
    const std::string revolvedShaft = "  Sketch(\"Shaft\", plane: .xz) {\n    Rectangle(center: (7, 60), width: 14, height: 120)\n"
                                      "  }\n  .revolve(\"Shaft\", axis: ((0, 0, 0), (0, 0, 1)))\n";
    const std::string extrudedTube = "  Sketch(\"Tube\", plane: .xy) {\n    Circle(center: (0, 0), radius: 14)\n  } holes: {\n"
                                     "    Circle(center: (0, 0), radius: 8)\n  }\n  .extrude(\"Tube\", height: 120)\n";
    const std::string revolvedTube = "  Sketch(\"Tube\", plane: .xz) {\n    Rectangle(center: (11, 60), width: 6, height: 120)\n"
                                     "  }\n  .revolve(\"Tube\", axis: ((0, 0, 0), (0, 0, 1)))\n";
    const auto grooved = [](const std::string& body, double degrees) {
        return "Document(\"Grooved\") {\n" + body +
               "  Sketch(\"Groove\", plane: .xz) {\n    Rectangle(center: (13.5, 100), width: 3, height: 2)\n  }\n"
               "  .revolve(\"Groove\", axis: ((0, 0, 0), (0, 0, 1))" +
               (degrees < 360 ? ", angle: .deg(" + number(degrees) + ")" : std::string()) +
               ", operation: .subtract)\n}";
    };
    const double shaft = pi * 196 * 120;
    const double tube = pi * (196 - 64) * 120;
    const double groove = pi * (196 - 144) * 2;
    for (const double turn : {360.0, 90.0}) {
        const std::string of = turn < 360 ? "QuarterGroove" : "Groove";
        list.push_back({of + "InAnExtrudedShaft", grooved(extrudedShaft, turn), shaft - groove * turn / 360, 1e-9});
        list.push_back({of + "InARevolvedShaft", grooved(revolvedShaft, turn), shaft - groove * turn / 360, 1e-9});
        list.push_back({of + "InAnExtrudedTube", grooved(extrudedTube, turn), tube - groove * turn / 360, 1e-9});
        list.push_back({of + "InARevolvedTube", grooved(revolvedTube, turn), tube - groove * turn / 360, 1e-9});
    }
    // A disc r30 h20 less a 12 × 10 section centred (25, 20) turned a quarter about its axis: the
    // cut's start face crosses the rim where the disc's side begins.
    list.push_back({"QuarterTurnCutThroughARim",
                    "Document(\"Disc\") {\n  Sketch(\"Disc\", plane: .xy) {\n    Circle(center: (0, 0), radius: 30)\n  }\n"
                    "  .extrude(\"Disc\", height: 20)\n"
                    "  Sketch(\"Cut\", plane: .xz) {\n    Rectangle(center: (25, 20), width: 12, height: 10)\n  }\n"
                    "  .revolve(\"Cut\", axis: ((0, 0, 0), (0, 0, 1)), angle: .deg(90), operation: .subtract)\n}",
                    pi * 900 * 20 - pi / 4 * (900 - 361) * 5, 1e-9});
    // Cylinders r5 h10 whose circle starts at 0°, 90° or 37° (where the side's seam lies, and the
    // seam of a revolved part's end disks), extruded from a circle or revolved from a rectangle,
    // less boxes whose faces pass through the axis and the quarter points or along a chord.
    // A box is the rectangle (x0, y0)–(x1, y1) drilled from z0 to z1.
    struct Box {
        std::string name;
        double x0, y0, x1, y1, z0, z1;
        double removed;  // of the cylinder r5 h10
    };
    const double segment = 25 * std::acos(0.5) - 2.5 * std::sqrt(18.75);  // beyond the chord x = 2.5
    const std::vector<Box> boxes{
        {"UpperHalfOfTheTopHalf", -10, 0, 10, 10, 5, 11, pi * 25 / 2 * 5},
        {"UpperHalf", -10, 0, 10, 10, -1, 11, pi * 25 / 2 * 10},
        {"RightHalfOfTheTopHalf", 0, -10, 10, 10, 5, 11, pi * 25 / 2 * 5},
        {"Quarter", 0, 0, 10, 10, -1, 11, pi * 25 / 4 * 10},
        {"TopOfAQuarter", 0, 0, 10, 10, 5, 11, pi * 25 / 4 * 5},
        {"BeyondAChord", 2.5, -10, 10, 10, -1, 11, segment * 10},
        {"BeyondTheTopOfAChord", 2.5, -10, 10, 10, 5, 11, segment * 5},
    };
    for (const double start : {0.0, 90.0, 37.0}) {
        const double c = std::cos(start * pi / 180);
        const double s = std::sin(start * pi / 180);
        const std::string along = "xAxis: (" + number(c) + ", " + number(s) + ", 0)";
        const std::string extruded = "  Sketch(\"Section\", plane: (origin: (0, 0, 0), normal: (0, 0, 1), " + along +
                                     ")) {\n    Circle(center: (0, 0), radius: 5)\n  }\n  .extrude(\"Cylinder\", height: 10)\n";
        const std::string revolved = "  Sketch(\"Section\", plane: (origin: (0, 0, 0), normal: (" + number(s) + ", " +
                                     number(-c) + ", 0), " + along +
                                     ")) {\n    Rectangle(center: (2.5, 5), width: 5, height: 10)\n  }\n"
                                     "  .revolve(\"Cylinder\", axis: ((0, 0, 0), (0, 0, 1)))\n";
        for (const Box& box : boxes) {
            const std::string cut = "  Sketch(\"Box\", plane: .xy.offset(by: " + number(box.z0) + ")) {\n    Rectangle(center: (" +
                                    number((box.x0 + box.x1) / 2) + ", " + number((box.y0 + box.y1) / 2) + "), width: " +
                                    number(box.x1 - box.x0) + ", height: " + number(box.y1 - box.y0) + ")\n  }\n"
                                    "  .extrude(\"Box\", height: " + number(box.z1 - box.z0) + ", operation: .subtract)\n";
            const std::string at = "StartingAt" + std::to_string(static_cast<int>(start));
            list.push_back({"ExtrudedCylinder" + at + "Less" + box.name, "Document(\"Cut\") {\n" + extruded + cut + "}",
                            pi * 250 - box.removed, 1e-9});
            // Revolved, the cylinder's end disks have polar parameters: a cut's line runs out of the
            // pole, or along a chord, to the rim.
            list.push_back({"RevolvedCylinder" + at + "Less" + box.name, "Document(\"Cut\") {\n" + revolved + cut + "}",
                            pi * 250 - box.removed, 1e-9});
        }
    }
    // A small cylinder r1 h2 less the quarter x, y ≥ 0, extruded or revolved.
    const std::string quarterBox = "  Sketch(\"Box\", plane: .xy.offset(by: -1)) {\n    Rectangle(center: (1, 1), width: 2, height: 2)\n"
                                   "  }\n  .extrude(\"Box\", height: 4, operation: .subtract)\n}";
    list.push_back({"SmallExtrudedCylinderLessAQuarter",
                    "Document(\"Cut\") {\n  Sketch(\"Section\", plane: .xy) {\n    Circle(center: (0, 0), radius: 1)\n  }\n"
                    "  .extrude(\"Cylinder\", height: 2)\n" + quarterBox,
                    pi * 2 * 0.75, 1e-9});
    list.push_back({"SmallRevolvedCylinderLessAQuarter",
                    "Document(\"Cut\") {\n  Sketch(\"Section\", plane: .xz) {\n    Rectangle(center: (0.5, 1), width: 1, height: 2)\n"
                    "  }\n  .revolve(\"Cylinder\", axis: ((0, 0, 0), (0, 0, 1)))\n" + quarterBox,
                    pi * 2 * 0.75, 1e-9});
    // A box 10³ less a hole r2 that touches one side, or two, along a line.
    for (const auto& [name, x, y] : {std::tuple{"HoleTangentToTheRightSide", 8, 5}, std::tuple{"HoleTangentToTheFront", 5, 2},
                                      std::tuple{"HoleTangentToTheLeftSide", 2, 5}, std::tuple{"HoleTangentToTwoSides", 8, 8}}) {
        list.push_back({name,
                        "Document(\"Box\") {\n  Sketch(\"Box\", plane: .xy) {\n    Rectangle(center: (5, 5), width: 10, height: 10)\n"
                        "  }\n  .extrude(\"Box\", height: 10)\n  Sketch(\"Hole\", plane: .xy.offset(by: -1)) {\n    Circle(center: (" +
                            std::to_string(x) + ", " + std::to_string(y) + "), radius: 2)\n  }\n"
                            "  .extrude(\"Hole\", height: 12, operation: .subtract)\n}",
                        1000 - 40 * pi, 1e-9, 1, true});
    }
    // A cone r5 h10 less everything at x ≥ 2: the line across its revolved base crosses the base's
    // seam (the cut's plane comes first in the intersection). Volume by quadrature of the segments.
    // The plane cuts the cone's side in a hyperbola, which is fitted: 1e-8.
    list.push_back({"ConeLessEverythingPastAPlane",
                    "Document(\"Cone\") {\n"
                    "  Sketch(\"Section\", plane: .xz) {\n    Point(x: 0, y: 0)\n    Line(to: (5, 0))\n"
                    "    Line(to: (0, 10))\n    Close()\n  }\n"
                    "  .revolve(\"Cone\", axis: ((0, 0, 0), (0, 0, 1)))\n"
                    "  Sketch(\"Cut\", plane: .xy.offset(by: -1)) {\n"
                    "    Rectangle(center: (10, 0), width: 16, height: 20)\n  }\n"
                    "  .extrude(\"Cut\", height: 12, operation: .subtract)\n}",
                    217.93751107409039, 1e-8});
    // A ball r5 less a slab between the planes 1 below and 2 above its centre along (1, 2, 3): both
    // cut it in circles, which cross its seam.
    const double r = 5;
    const auto below = [&](double c) { return pi * (r + c) * (r + c) * (2 * r - c) / 3; };
    list.push_back({"BallLessATiltedSlab",
                    "Document(\"Ball\") {\n"
                    "  Sketch(\"Section\", plane: .xz) {\n    Point(x: 0, y: -5)\n"
                    "    Arc(to: (0, 5), radius: 5, direction: .counterclockwise)\n    Close()\n  }\n"
                    "  .revolve(\"Ball\", axis: ((0, 0, 0), (0, 0, 1)))\n"
                    "  Sketch(\"Slab\", plane: (origin: (-0.2672612419124244, -0.5345224838248488, "
                    "-0.8017837257372732), normal: (0.2672612419124244, 0.5345224838248488, 0.8017837257372732), "
                    "xAxis: (0.8944271909999159, -0.4472135954999579, 0))) {\n"
                    "    Rectangle(center: (0, 0), width: 30, height: 30)\n  }\n"
                    "  .extrude(\"Slab\", height: 3, operation: .subtract)\n}",
                    4 * pi * 125 / 3 - (below(2) - below(-1)), 1e-9, 2});
    return list;
}

class CutsAcrossSeams : public ::testing::TestWithParam<PartCase> {};

TEST_P(CutsAcrossSeams, MakeAClosedValidSolidOfTheExactVolume) {
    const PartCase& c = GetParam();
    const DOdi::EvaluatedPart part = DOdi::evaluate(DSLPRepParser::parseDocument(c.text));
    ASSERT_EQ(part.bodies.size(), 1u);
    EXPECT_NEAR(solidtest::signedVolume(*part.store, part.bodies[0]), c.volume, c.volume * c.relative);
    const solidtest::TopologyCounts counts{part.store->faceCount(), part.store->edgeCount(), part.store->vertexCount()};
    solidtest::expectClosedValidSolid(*part.store, counts, 1e-6);
    tessellationtest::expectMeshExportsClean(*part.store, c.name, c.parts, c.touching);
}

// A bolt circle on the seam makes one solid whatever order its faces come in: the faces' random
// identifiers order the stages' tables and the mesh, and the sketch lists the holes in any order.
// Under two fixed identifier seeds, with the holes listed from the seam or from the fourth one, the
// solid has the same faces, edges, vertices and volume.
TEST(CutsAcrossSeamsInAnyOrder, BoltCirclesOnTheSeamMakeOneSolid) {
    for (const int n : {9, 10}) {
        std::optional<std::tuple<std::int64_t, std::int64_t, std::int64_t>> first;
        double firstVolume = 0;
        for (const auto& [seed, rotated] : {std::pair{1u, false}, std::pair{2u, true}}) {
            SCOPED_TRACE(std::to_string(n) + " holes, seed " + std::to_string(seed) + (rotated ? ", rotated" : ""));
            std::vector<double> angles = boltCircle(n);
            if (rotated) std::rotate(angles.begin(), angles.begin() + 3, angles.end());
            const UUID::ScopedDeterministicSeed identifiers(seed);
            const DOdi::EvaluatedPart part = DOdi::evaluate(DSLPRepParser::parseDocument(flange(360, angles)));
            ASSERT_EQ(part.bodies.size(), 1u);
            EXPECT_TRUE(part.store->validate().empty());
            const auto counts = std::tuple{part.store->faceCount(), part.store->edgeCount(), part.store->vertexCount()};
            const double volume = solidtest::signedVolume(*part.store, part.bodies[0]);
            if (!first) {
                first = counts;
                firstVolume = volume;
                EXPECT_NEAR(volume, pi * 12000 - n * pi * 90, 1e-9 * volume);
            }
            EXPECT_EQ(counts, *first);
            EXPECT_NEAR(volume, firstVolume, 1e-12 * firstVolume);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, CutsAcrossSeams, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<PartCase>& param) { return param.param.name; });

}  // namespace
}  // namespace zintrel
