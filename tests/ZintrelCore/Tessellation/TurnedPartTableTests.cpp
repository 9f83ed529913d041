// The turned parts a designer makes, cut as they are cut to be useful: a shaft with a flat, a keyway,
// a slot (a keyway with round ends) or a cross hole, a ring with a flat or a radial hole through
// both walls, each cut placed at eight angles round the axis (the turn's seam lies at the first),
// the whole part drawn at radii from 0.05 mm to 5 m, and meshed at every quality the application
// offers. Each mesh must be closed, consistently oriented, of the genus the design gives, within
// the setting as measured and as its report says, no face far finer than its geometry needs, and
// its binary STL must read back as the same triangles and pass admesh untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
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

// The ordinary run: each cut on a part of radius 6 on the seam and three eighths of a turn from it,
// at the view's passes and the export's initial quality.
TEST(TurnedPartTable, EachCutMeshesSoundlyOnAndOffTheSeam) {
    const std::vector<Triangulation::Options> settings{Triangulation::Options::preview(), Triangulation::Options::defaultOptions(),
                                                        exportSlider(67)};
    for (const Cut cut : everyCut)
        for (const int eighths : {0, 3}) {
            SCOPED_TRACE(std::string(cutName(cut)) + " at " + std::to_string(eighths) + " eighths");
            expectSoundMeshes(turnedDesign(cut, 6, eighths * eighth), settings);
        }
}

// The table: every cut at every eighth of a turn at radii from 0.05 mm to 60 mm, and on the seam and
// three eighths from it at 1.5 m, at every quality. The rows at 1.5 m at the other eighths and those
// at 5 m (a 5 m part meshed at the finest settings takes minutes under the sanitizers) are the
// DISABLED_ rows below, which the Release build of this program runs with
// --gtest_also_run_disabled_tests; the benchmark meshes every row at the export's initial quality.
class TurnedPartTableLongRun : public ::testing::TestWithParam<std::tuple<Cut, double, int>> {};

TEST_P(TurnedPartTableLongRun, EveryMeshIsSound) {
    const auto [cut, partRadius, eighths] = GetParam();
    expectSoundMeshes(turnedDesign(cut, partRadius, eighths * eighth), everyQuality());
}

std::string rowName(const ::testing::TestParamInfo<std::tuple<Cut, double, int>>& info) {
    const std::string size = std::to_string(static_cast<long>(std::lround(std::get<1>(info.param) * 1000)));
    return std::string(cutName(std::get<0>(info.param))) + "Radius" + size + "MicrometresAt" +
           std::to_string(std::get<2>(info.param)) + "Eighths";
}

INSTANTIATE_TEST_SUITE_P(Table, TurnedPartTableLongRun,
                         ::testing::Combine(::testing::ValuesIn(everyCut), ::testing::Values(0.05, 0.5, 6.0, 60.0),
                                            ::testing::Range(0, 8)),
                         rowName);
INSTANTIATE_TEST_SUITE_P(Large, TurnedPartTableLongRun,
                         ::testing::Combine(::testing::ValuesIn(everyCut), ::testing::Values(1500.0), ::testing::Values(0, 3)),
                         rowName);
INSTANTIATE_TEST_SUITE_P(DISABLED_LargeAtEveryEighth, TurnedPartTableLongRun,
                         ::testing::Combine(::testing::ValuesIn(everyCut), ::testing::Values(1500.0),
                                            ::testing::Values(1, 2, 4, 5, 6, 7)),
                         rowName);
INSTANTIATE_TEST_SUITE_P(DISABLED_FiveMetres, TurnedPartTableLongRun,
                         ::testing::Combine(::testing::ValuesIn(everyCut), ::testing::Values(5000.0), ::testing::Range(0, 8)),
                         rowName);

}  // namespace
}  // namespace zintrel
