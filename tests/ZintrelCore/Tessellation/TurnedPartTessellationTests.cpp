// Turned parts as a designer draws them in the part language (a shaft, a ring, a flange: a section
// revolved a full turn about z) with the cuts that make them useful (flats, keyways), meshed at the
// qualities the application offers: each mesh closed, consistently oriented, unfolded, within the
// setting of the exact surfaces, exported clean, and no finer than its surfaces need.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "TessellationTestSupport.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"

namespace zintrel {
namespace {

using namespace tessellationtest;

// The export dialog's settings at its slider's first position (67 of 100): maxError 0.1 · 0.01^0.67.
Triangulation::Options exportDialogAtFirst() {
    return Triangulation::Options(0.1 * std::pow(0.01, 0.67), 4, 1e-6, 0, false, 1.0, 4, 5);
}

DOdi::EvaluatedPart evaluatedText(const std::string& text) {
    return DOdi::evaluate(DSLPRepParser::parseDocument(text));
}

double turnedVolume(const DOdi::EvaluatedPart& evaluated) {
    double volume = 0;
    for (const ShapeID& body : evaluated.bodies) volume += solidtest::signedVolume(*evaluated.store, body);
    return volume;
}

// Chords a circle of radius r needs to stray at most half the tolerance, as its edge is sampled.
double chordsRound(double r, double maxError) {
    return std::ceil(2 * std::numbers::pi * r / std::sqrt(8 * r * maxError / 2));
}

// The shaft of radius 6 and length 60 along z, its seam on +x, with a cut of 20 along it drawn on a
// plane 5 from the axis (a flat 1 deep, or a keyway 2 wide and 1.5 deep) on the side given.
std::string shaftWithCut(const std::string& plane, double width, double depth) {
    return "Document(\"Shaft\") {\n"
           "  Sketch(\"Section\", plane: .xz) { Rectangle(center: (3, 30), width: 6, height: 60) }\n"
           "  .revolve(\"Shaft\", axis: ((0, 0, 0), (0, 0, 1)))\n"
           "  Sketch(\"Cut\", plane: " +
           plane + ") { Rectangle(center: (0, 15), width: " + std::to_string(width) +
           ", height: 20) }\n"
           "  .extrude(\"Cut\", height: " +
           std::to_string(depth) + ", operation: .subtract)\n}";
}

// A flat or keyway cut into a turned shaft over part of its length. Where the cut crossed the
// shaft's seam, the wall's triangulation had an edge from one side of the cut to the other, across
// the wall; its ends lay near either end of the u range, so it was frozen as an edge bridging the
// seam, though it runs through the middle of the face, and refinement, bound to meet the setting,
// cut the triangles beside it until the point limit: 557,350 triangles on the wall, 163,842 edges
// not matched, 187,887 triangles folded. Elsewhere the wall took 34,000 triangles where the
// strips a cylinder needs make about 280: its triangulation made triangles spanning wide arcs
// round the cut's corners, which refinement then cut up. About 4 chords of its circles are what
// a shaft with a cut needs (two caps, strips along the wall); 8 are allowed.
TEST(TurnedPartTessellation, CutsIntoAShaftMeshAsLeanlyAsTheShaft) {
    struct Cut {
        const char* name;
        std::string text;
        double removed;  // volume, from the chord of the cut's plane across the shaft's circle
    };
    // The segment of the circle of radius 6 beyond the chord 5 from the centre, over a length of 20.
    const double segment = (36 * std::acos(5.0 / 6) - 5 * std::sqrt(11.0)) * 20;
    // A keyway 2 wide from 4.5 outwards: the strip of the disc beyond x = 4.5 with |y| < 1.
    const double keyway = [] {
        double area = 0;
        constexpr int steps = 20000;
        for (int i = 0; i < steps; ++i) {
            const double y = -1 + 2 * (i + 0.5) / steps;
            area += (std::sqrt(36 - y * y) - 4.5) * 2.0 / steps;
        }
        return area * 20;
    }();
    const Cut cuts[] = {
        {"flat across the seam", shaftWithCut(".yz.offset(by: 5)", 20, 3), segment},
        {"keyway across the seam", shaftWithCut(".yz.offset(by: 4.5)", 2, 3), keyway},
        {"flat on -x", shaftWithCut(".yz.offset(by: -8)", 20, 3), segment},
        {"flat on +y", shaftWithCut(".xz.offset(by: 5)", 20, 3), segment},
    };
    const Triangulation::Options options = exportDialogAtFirst();
    TempFolder folder;
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        const DOdi::EvaluatedPart evaluated = evaluatedText(cut.text);
        const double volume = 36 * std::numbers::pi * 60 - cut.removed;
        EXPECT_NEAR(turnedVolume(evaluated), volume, 1e-6 * volume);
        const Triangulation::TriangulationReport report = Triangulation::triangulateWithReport(*evaluated.store, options);
        expectFaithfulMesh(*evaluated.store, report.mesh, options, volume, {}, folder / "shaft.stl");
        EXPECT_TRUE(report.withinTolerance);
        EXPECT_LE(report.mesh.indices.size() / 3, 8 * chordsRound(6, options.maxError()));
    }
}

// A section 100 by 100 turned a full turn about z with its centre at the radius given.
std::string ringAt(double radius) {
    return "Document(\"Ring\") {\n"
           "  Sketch(\"Section\", plane: .xz) { Rectangle(center: (" +
           std::to_string(radius) +
           ", 0), width: 100, height: 100) }\n"
           "  .revolve(\"Ring\", axis: ((0, 0, 0), (0, 0, 1)))\n}";
}

// Rings turned far from the axis. Their circles need more chords than the 1,024 an edge was
// allowed (a circle of radius 1,500 needs 1,830 at 0.00457), so their boundary strayed 0.0071
// from the exact circle, and refinement, bound to meet the setting beside it, cut the triangles
// along it until its point limit, into slivers that single-precision corners collapse: at 1,450
// from the axis 292,512 triangles, half of them with two corners at one point. Each face is a
// flat ring or a cylinder, which need about a triangle per chord of each circle they border.
TEST(TurnedPartTessellation, LargeRingsMeetTheSettingWithoutDegenerateTriangles) {
    const Triangulation::Options options = exportDialogAtFirst();
    TempFolder folder;
    for (const double radius : {1450.0, 2500.0}) {
        SCOPED_TRACE(radius);
        const DOdi::EvaluatedPart evaluated = evaluatedText(ringAt(radius));
        const double volume = 2 * std::numbers::pi * radius * 100 * 100;
        const Triangulation::TriangulationReport report = Triangulation::triangulateWithReport(*evaluated.store, options);
        expectFaithfulMesh(*evaluated.store, report.mesh, options, volume, {}, folder / "ring.stl");
        EXPECT_TRUE(report.withinTolerance);
        EXPECT_LE(report.deviation, options.maxError());
        const double chords = chordsRound(radius - 50, options.maxError()) + chordsRound(radius + 50, options.maxError());
        EXPECT_LE(report.mesh.indices.size() / 3, 8 * chords);
    }
}

// The qualities the view meshes at, and the export dialog's first.
std::vector<Triangulation::Options> viewAndExportQualities() {
    return {Triangulation::Options::preview(), Triangulation::Options::semiPreview(),
            Triangulation::Options::defaultOptions(), exportDialogAtFirst()};
}

// A ball of radius 5 about (5, 0, 5) taken out of the box [0, 10]³, its axis along z: its poles lie
// on the box's front edges at the top and the bottom, and its pocket's face runs from one pole to
// the other along two meridians, with no seam of its own. The loop jumps across each pole from one
// meridian to the other, but only a face holding both copies of a seam had its pole stretches
// filled with points of the pole, so the pocket's two corners at each pole stayed two points: a
// triangle with two corners at the pole at every quality, and refinement cutting the triangles
// beside it until its point limit (71,278 triangles at the export's first quality, 139 folded).
TEST(TurnedPartTessellation, APocketFromPoleToPoleMeetsAtEachPole) {
    const DOdi::EvaluatedPart evaluated = evaluatedText(
        "Document(\"Pocket\") {\n"
        "  Sketch(\"Box\", plane: .xy) { Rectangle(center: (5, 5), width: 10, height: 10) }\n"
        "  .extrude(\"Box\", height: 10)\n"
        "  Sketch(\"Ball\", plane: (origin: (5, 0, 5), normal: (0, -1, 0), xAxis: (1, 0, 0))) {\n"
        "    Point(x: 0, y: 5)\n"
        "    Arc(to: (0, -5), radius: 5, direction: .counterclockwise)\n"
        "    Close()\n"
        "  }\n"
        "  .revolve(\"Ball\", axis: ((5, 0, 5), (0, 0, 1)), operation: .subtract)\n}");
    const double volume = 1000 - 2 * std::numbers::pi * 125 / 3;
    TempFolder folder;
    for (const Triangulation::Options& options : viewAndExportQualities()) {
        SCOPED_TRACE(options.maxError());
        const Triangulation::TriangulationReport report = Triangulation::triangulateWithReport(*evaluated.store, options);
        expectFaithfulMesh(*evaluated.store, report.mesh, options, volume, {}, folder / "pocket.stl");
        EXPECT_TRUE(report.withinTolerance);
        // The half ball needs about two triangles per cell of the grid its meridians' and equator's
        // chords span; the box's faces a few more.
        const double half = chordsRound(5, options.maxError()) / 2;
        EXPECT_LE(report.mesh.indices.size() / 3, 4 * half * half + 200);
    }
}

// A torus of radii 10 and 9.5: its inner side turns round the axis at a radius of 0.5 and is a
// saddle, where a triangle within the setting can still turn away from its corners' normals. At
// the preview pass 31 triangles folded (3 at the second pass) that no flip of an edge removed; such
// folds are now cut until none is left.
TEST(TurnedPartTessellation, AThickTorusDoesNotFoldAtCoarseQualities) {
    const DOdi::EvaluatedPart evaluated = evaluatedText(
        "Document(\"Torus\") {\n"
        "  Sketch(\"Section\", plane: .xz) { Circle(center: (10, 0), radius: 9.5) }\n"
        "  .revolve(\"Torus\", axis: ((0, 0, 0), (0, 0, 1)))\n}");
    const double volume = 2 * std::numbers::pi * 10 * std::numbers::pi * 9.5 * 9.5;
    TempFolder folder;
    for (const Triangulation::Options& options : viewAndExportQualities()) {
        SCOPED_TRACE(options.maxError());
        const Triangulation::TriangulationReport report = Triangulation::triangulateWithReport(*evaluated.store, options);
        expectFaithfulMesh(*evaluated.store, report.mesh, options, volume, {}, folder / "torus.stl");
        EXPECT_TRUE(report.withinTolerance);
    }
}

// Parts a tenth of a millimetre long, meshed at settings as large as the part: a turned pin of
// radius 0.025 and a plate 0.1 x 0.06 x 0.02 with a hole of radius 0.015. A circle of radius 0.025
// strays less than half of 0.1 from any chord, so its edge took 2 chords, a circle of two points:
// the pin's caps had no area and its wall doubled back on itself (edges used twice each way), and
// the plate's hole, two points, closed up. A curve now takes at least a chord per sixth of a turn
// it makes, so every closed curve stays a polygon of its own shape.
TEST(TurnedPartTessellation, TinyPartsKeepTheirShapeAtEveryQuality) {
    struct Tiny {
        const char* name;
        std::string text;
        double volume;
        double genus;
    };
    const Tiny parts[] = {
        {"pin",
         "Document(\"Pin\") {\n"
         "  Sketch(\"Section\", plane: .xz) {\n"
         "    Point(x: 0, y: 0)\n    Line(to: (0.025, 0))\n    Line(to: (0.025, 0.08))\n"
         "    Line(to: (0.02, 0.1))\n    Line(to: (0, 0.1))\n    Close()\n  }\n"
         "  .revolve(\"Pin\", axis: ((0, 0, 0), (0, 0, 1)))\n}",
         std::numbers::pi * (0.025 * 0.025 * 0.08 + 0.02 / 3 * (0.025 * 0.025 + 0.025 * 0.02 + 0.02 * 0.02)), 0},
        {"plate",
         "Document(\"Plate\") {\n"
         "  Sketch(\"Plate\", plane: .xy) {\n    Rectangle(center: (0.05, 0.03), width: 0.1, height: 0.06)\n"
         "  } holes: {\n    Circle(center: (0.03, 0.03), radius: 0.015)\n  }\n"
         "  .extrude(\"Plate\", height: 0.02)\n}",
         0.1 * 0.06 * 0.02 - std::numbers::pi * 0.015 * 0.015 * 0.02, 1},
    };
    std::vector<Triangulation::Options> offered = viewAndExportQualities();
    offered.push_back(Triangulation::Options(0.1, 4, 1e-6, 0, false, 1.0, 4, 5));  // the export at its coarsest
    TempFolder folder;
    for (const Tiny& part : parts) {
        const DOdi::EvaluatedPart evaluated = evaluatedText(part.text);
        EXPECT_NEAR(turnedVolume(evaluated), part.volume, 1e-9 * part.volume);
        for (const Triangulation::Options& options : offered) {
            SCOPED_TRACE(std::string(part.name) + " at " + std::to_string(options.maxError()));
            const Triangulation::TriangulationReport report =
                Triangulation::triangulateWithReport(*evaluated.store, options);
            expectFaithfulMesh(*evaluated.store, report.mesh, options, part.volume, {}, folder / "tiny.stl");
            EXPECT_EQ(meshGenus(report.mesh), part.genus);
        }
    }
}

// A cross hole of radius 450 through a shaft of radius 1,500, an eighth of a turn off the seam: where
// the hole's rim runs along the shaft, the wall's triangles beside it are slivers 2 m long and a
// tenth of a millimetre wide, which the fold test's margin calls folded whichever way they face. A
// flip of the edge between two of them made one sound triangle and one turned over, one fold fewer
// by the count, and kept it: a triangle lying on its neighbours, its normal against the wall's. A
// flip now never leaves a triangle turned over.
TEST(TurnedPartTessellation, ACrossHoleThroughALargeShaftLeavesNoTriangleTurnedOver) {
    const std::string text = "Document(\"Shaft\") {\n"
                             "  Sketch(\"Section\", plane: .xz) { Rectangle(center: (750, 4500), width: 1500, height: 9000) }\n"
                             "  .revolve(\"Shaft\", axis: ((0, 0, 0), (0, 0, 1)))\n"
                             "  Sketch(\"Cut\", plane: (origin: (-2121.3203435596, -2121.3203435596, 0), normal: "
                             "(0.7071067812, 0.7071067812, 0), xAxis: (-0.7071067812, 0.7071067812, 0))) {\n"
                             "    Circle(center: (0, 4500), radius: 450)\n  }\n"
                             "  .extrude(\"Cut\", height: 6000, operation: .subtract)\n}";
    const DOdi::EvaluatedPart evaluated = evaluatedText(text);
    for (const Triangulation::Options& options : {Triangulation::Options::defaultOptions(), exportDialogAtFirst()}) {
        SCOPED_TRACE(options.maxError());
        const Mesh mesh = Triangulation::triangulate(*evaluated.store, options);
        for (const std::string& problem : manifoldProblems(mesh, 0)) ADD_FAILURE() << problem;
        EXPECT_EQ(foldedTriangles(mesh), 0u);
    }
}

// A torus of radii 1,500 and 50 (a circle turned far from the axis): its circles round the axis
// needed more chords than an edge was allowed, so its seam strayed from the surface and the mesh
// neither met the setting nor closed (1,751,204 triangles, 3,112 edges unmatched, 0.0081 from the
// surface at 0.00457). A doubly curved face needs about two triangles per cell of the grid its
// two circles' chords span.
TEST(TurnedPartTessellationLongRun, ALargeTorusMeetsTheSettingAndCloses) {
    const Triangulation::Options options = exportDialogAtFirst();
    const DOdi::EvaluatedPart evaluated = evaluatedText(
        "Document(\"Torus\") {\n"
        "  Sketch(\"Section\", plane: .xz) { Circle(center: (1500, 0), radius: 50) }\n"
        "  .revolve(\"Torus\", axis: ((0, 0, 0), (0, 0, 1)))\n}");
    const double volume = 2 * std::numbers::pi * 1500 * std::numbers::pi * 50 * 50;
    const Triangulation::TriangulationReport report = Triangulation::triangulateWithReport(*evaluated.store, options);
    TempFolder folder;
    expectFaithfulMesh(*evaluated.store, report.mesh, options, volume, {}, folder / "torus.stl");
    EXPECT_TRUE(report.withinTolerance);
    const double cells = chordsRound(50, options.maxError()) * chordsRound(1550, options.maxError());
    EXPECT_LE(report.mesh.indices.size() / 3, 4 * cells);
}

}  // namespace
}  // namespace zintrel
