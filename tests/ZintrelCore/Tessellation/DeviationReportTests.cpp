// The tessellation's report of its mesh (how far the mesh strays from the exact surfaces, and
// whether it met the setting) must be true of the mesh a reader gets: the triangles as stored, with
// single-precision corners. It is checked against a second measure, dense sampling of the stored
// triangles against the exact surfaces, over the parts users make (turned parts, spheres, tori,
// booleans) at every quality the application offers: the reported figure is never below the
// measured one, and a mesh that says it met the setting does.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "TessellationTestSupport.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"

namespace zintrel {
namespace {

using namespace tessellationtest;

DOdi::EvaluatedPart partFromText(const std::string& text) {
    return DOdi::evaluate(DSLPRepParser::parseDocument(text));
}

// The export dialog's settings at a slider position (0 coarsest … 100 finest).
Triangulation::Options exportDialogAt(double slider) {
    return Triangulation::Options(0.1 * std::pow(0.01, slider / 100), 4, 1e-6, 0, false, 1.0, 4, 5);
}

struct ReportQuality {
    std::string name;
    Triangulation::Options options;
};

// Every quality the application offers: the view's three passes, the two other presets, and the
// export dialog's slider at its ends, its middle and its first position.
std::vector<ReportQuality> applicationQualities() {
    return {{"preview", Triangulation::Options::preview()},
            {"semiPreview", Triangulation::Options::semiPreview()},
            {"default", Triangulation::Options::defaultOptions()},
            {"lowQuality", Triangulation::Options::lowQuality()},
            {"highQuality", Triangulation::Options::highQuality()},
            {"export 0", exportDialogAt(0)},
            {"export 50", exportDialogAt(50)},
            {"export 67", exportDialogAt(67)},
            {"export 100", exportDialogAt(100)}};
}

// A section turned a full turn about z: a rectangle of the given width and height centred at
// (radius, 0) in the xz plane.
std::string turnedRingText(double radius, double width, double height) {
    return "Document(\"Ring\") {\n"
           "  Sketch(\"Section\", plane: .xz) { Rectangle(center: (" +
           std::to_string(radius) + ", 0), width: " + std::to_string(width) + ", height: " + std::to_string(height) +
           ") }\n"
           "  .revolve(\"Ring\", axis: ((0, 0, 0), (0, 0, 1)))\n}";
}

std::string turnedTorusText(double major, double minor) {
    return "Document(\"Torus\") {\n"
           "  Sketch(\"Section\", plane: .xz) { Circle(center: (" +
           std::to_string(major) + ", 0), radius: " + std::to_string(minor) +
           ") }\n"
           "  .revolve(\"Torus\", axis: ((0, 0, 0), (0, 0, 1)))\n}";
}

// A block on the xy plane: a rectangle of the given sides centred at (x, y), extruded by height.
std::string blockText(double x, double y, double width, double depth, double height) {
    return "Document(\"Block\") {\n"
           "  Sketch(\"Section\", plane: .xy) { Rectangle(center: (" +
           std::to_string(x) + ", " + std::to_string(y) + "), width: " + std::to_string(width) +
           ", height: " + std::to_string(depth) +
           ") }\n"
           "  .extrude(\"Block\", height: " + std::to_string(height) + ")\n}";
}

struct ReportMeasure {
    Triangulation::TriangulationReport report;
    double dense = 0;
};

ReportMeasure measureReport(const BRepDocument& store, const Triangulation::Options& options,
                 std::vector<AnalyticSurface> surfaces = {}) {
    ReportMeasure m;
    m.report = Triangulation::triangulateWithReport(store, options);
    const std::vector<AnalyticSurface> exact = exactSurfaces(store.snapshot());
    surfaces.insert(surfaces.end(), exact.begin(), exact.end());
    m.dense = meshcheck::denseMeshDeviation(m.report.mesh, surfaces);
    return m;
}

// The report is true: its figure is not below the measured one (but for the last digits, in which
// the two searches for the farthest point of a triangle may end a hair apart), and a mesh said to
// meet the setting does. Every mesh here can meet it, and does.
void expectTrueReport(const ReportMeasure& m, const Triangulation::Options& options) {
    EXPECT_GE(m.report.deviation * (1 + 1e-6), m.dense)
        << "the report says " << m.report.deviation << ", the mesh strays " << m.dense;
    if (m.report.withinTolerance) {
        EXPECT_LE(m.dense, options.maxError()) << "said to meet the setting";
    }
    EXPECT_TRUE(m.report.withinTolerance) << "strays " << m.dense << " at " << options.maxError();
}

// Meshes whose report was not true. The ring's corners, 5,000 from the axis, move by up to 0.00024
// when rounded to single precision, which the report, measured in double precision, left out: it
// said 0.00056 where the stored mesh strays 0.00073 (and its flat faces, whose triangles lie in
// their plane, said 0). Built with GCC 12 at -O2 or above, the report left the rounding out again
// (the compiler folded away the x and y of each corner's round trip through single precision): the
// ring said 0.00056 again. The block's sides, which lie between the floats, hold the flat faces'
// own measure of their rounded corners (up to 0.00024 off their planes) to the same. On the torus
// and the boolean cell the farthest point of a triangle lies inside it, away from the fifths and
// middles of its edges and its centroid where it was measured: the report said the setting was met
// where the mesh strays 1.5 and 3.6 per cent beyond it. The sphere's mesh met the setting, but
// strayed further than its report said.
TEST(DeviationReport, TheReportCountsRoundingAndTheFarthestPointOfEachTriangle) {
    struct Case {
        const char* name;
        DOdi::EvaluatedPart evaluated;
        Triangulation::Options options;
    };
    const Case cases[] = {
        {"a ring 5,000 from the axis", partFromText(turnedRingText(5000, 100, 100)), exportDialogAt(100)},
        {"a block 5,000 from the origin", partFromText(blockText(5000.123, 3000.456, 100.37, 60.11, 50.3)),
         exportDialogAt(100)},
        {"a torus of radii 10 and 9.5", partFromText(turnedTorusText(10, 9.5)), Triangulation::Options::defaultOptions()},
        {"the boolean cell 3, 3", DOdi::evaluate(DOdi::testBooleanSceneCellDocument(3, 3)),
         Triangulation::Options::highQuality()},
        {"a sphere of radius 5", DOdi::evaluate(DOdi::Primitives::sphere(5)), Triangulation::Options::preview()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectTrueReport(measureReport(*c.evaluated.store, c.options), c.options);
    }
}

// A face whose boundary strays beyond the setting (here its edges sampled for a setting 2.5 times
// as coarse as the face's): the boundary cannot be refined, and the report, though it counted the
// boundary's deviation, still said the face met the setting.
TEST(DeviationReport, ABoundaryBeyondTheSettingIsReported) {
    const DOdi::EvaluatedPart evaluated = DOdi::evaluate(DOdi::Primitives::cylinder(5, 10));
    const BRepSnapshot snapshot = evaluated.store->snapshot();
    const Triangulation::Options fine = exportDialogAt(67);
    const Triangulation::Options coarse(2.5 * fine.maxError(), 4, 1e-6, 0, false, 1.0, 4, 5);
    const Triangulation::EdgeDiscretization edges = Triangulation::discretizeEdges(snapshot, coarse);
    const Triangulation::SeamDiscretization seams = Triangulation::discretizeSeams(snapshot, coarse);
    int64_t index = 0;
    int curved = 0;
    for (const auto& entry : snapshot.faces()) {
        const Triangulation::FaceTriangulationResult result = Triangulation::triangulateFaceToResult(
            entry.key(), index++, snapshot, fine, edges, seams, CancellationToken());
        SCOPED_TRACE(index);
        // The wall: its circles' chords, sampled for half of 0.0025, stray up to 0.00125 from it.
        if (!(result.deviation > fine.maxError())) continue;
        ++curved;
        EXPECT_GT(result.deviation, 1.1 * fine.maxError());
        EXPECT_FALSE(result.withinTolerance) << "strays " << result.deviation << " at " << fine.maxError();
    }
    EXPECT_EQ(curved, 1);
}

struct ReportPart {
    std::string name;
    DOdi::EvaluatedPart evaluated;
};

// The table: spheres, tori, turned rings near and far from the axis, a flat disc and boolean cells
// at every quality the application offers.
TEST(DeviationReportLongRun, TheReportIsTrueOfEveryPartAtEveryQuality) {
    std::vector<ReportPart> parts;
    parts.push_back({"sphere 5", DOdi::evaluate(DOdi::Primitives::sphere(5))});
    parts.push_back({"sphere 50", DOdi::evaluate(DOdi::Primitives::sphere(50))});
    parts.push_back({"torus 10 3", DOdi::evaluate(DOdi::Primitives::torus(10, 3))});
    parts.push_back({"torus 10 9.5", partFromText(turnedTorusText(10, 9.5))});
    parts.push_back({"ring 1450", partFromText(turnedRingText(1450, 100, 100))});
    parts.push_back({"ring 5000", partFromText(turnedRingText(5000, 100, 100))});
    parts.push_back({"disc 30", partFromText(turnedRingText(15, 30, 4))});
    parts.push_back({"cell 3 3", DOdi::evaluate(DOdi::testBooleanSceneCellDocument(3, 3))});
    parts.push_back({"cell 1 2", DOdi::evaluate(DOdi::testBooleanSceneCellDocument(1, 2))});
    for (const ReportPart& part : parts) {
        for (const ReportQuality& quality : applicationQualities()) {
            SCOPED_TRACE(part.name + " at " + quality.name);
            expectTrueReport(measureReport(*part.evaluated.store, quality.options), quality.options);
        }
    }
}

}  // namespace
}  // namespace zintrel
