// The zoo's own footing: its formulas against a second way of working them out, its placements
// against the points they move, and its list of parts and known failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <string>

#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Support/PartTextPlacement.hpp"
#include "ZintrelCore/Zoo/ZooChecks.hpp"
#include "ZintrelCore/Zoo/ZooPart.hpp"
#include "ZintrelCore/Zoo/ZooText.hpp"

namespace zintrel::zootest {
namespace {

// The share of n points, spread evenly over the box by a fixed seed, for which `inside` holds,
// times the box's volume: a coarse second reading of a volume (its error about volume / √n).
template <class Inside>
double monteCarloVolume(Vec3d lo, Vec3d hi, int n, Inside&& inside) {
    std::mt19937_64 engine(42);
    const auto unit = [&] { return static_cast<double>(engine() >> 11) / 9007199254740992.0; };
    int hits = 0;
    for (int i = 0; i < n; ++i) {
        const Vec3d p{lo.x + (hi.x - lo.x) * unit(), lo.y + (hi.y - lo.y) * unit(), lo.z + (hi.z - lo.z) * unit()};
        if (inside(p)) ++hits;
    }
    return (hi.x - lo.x) * (hi.y - lo.y) * (hi.z - lo.z) * hits / n;
}

TEST(ZooFormulas, PathsMeasureAsTheirShapes) {
    // A slot: its rectangle and two half discs.
    EXPECT_NEAR(slot(3, 4, 23, 4, 6).moments().area, slotArea(20, 6), 1e-12);
    // Slanted, its ends' half circles a hair short of the diameter as the text rounds them: the
    // centres move by the square root of the rounding.
    EXPECT_NEAR(slot(0, 0, 6, 8, 2).moments().area, slotArea(10, 2), 1e-6);
    // A circle as two half arcs, run either way: area πr², first moments at its centre.
    Path circleTwice(7, 2);
    circleTwice.arcTo(3, 2, 2, true).arcTo(7, 2, 2, true).close();
    EXPECT_NEAR(circleTwice.moments().area, 4 * pi, 1e-12);
    EXPECT_NEAR(circleTwice.moments().mx, 5 * 4 * pi, 1e-11);
    EXPECT_NEAR(circleTwice.moments().my, 2 * 4 * pi, 1e-11);
    // A D: a disc less the segment beyond its flat.
    Path d(2, 1.5);
    d.lineTo(-2, 1.5).arcTo(0, -2.5, 2.5, false).arcTo(2, 1.5, 2.5, false).close();
    EXPECT_NEAR(d.moments().area, pi * 6.25 - circularSegment(2.5, 1.5), 1e-12);
    // A triangle's centroid.
    const Moments triangle = polygon({{0, 0}, {6, 0}, {0, 3}}).moments();
    EXPECT_NEAR(triangle.area, 9, 1e-12);
    EXPECT_NEAR(triangle.mx / triangle.area, 2, 1e-12);
    EXPECT_NEAR(triangle.my / triangle.area, 1, 1e-12);
    // Pappus: a rectangle 2 wide at 5 from the axis turned a full turn is a tube.
    EXPECT_NEAR(rectangleMoments(5, 0, 2, 3).revolved(), pi * (36 - 16) * 3, 1e-10);
}

TEST(ZooFormulas, RoundHolesInRoundWallsAgreeWithASecondReading) {
    // Two crossing rods of one radius: the Steinmetz solid, 16 r³ / 3.
    EXPECT_NEAR(crossedRods(3, 3), 16.0 * 27 / 3, 1e-9);
    // Rods of radii 2.5 and 8, counted.
    const double counted = monteCarloVolume({-8, -2.5, -2.5}, {8, 2.5, 2.5}, 400000, [](Vec3d p) {
        return p.y * p.y + p.z * p.z <= 6.25 && p.x * p.x + p.y * p.y <= 64;
    });
    EXPECT_NEAR(crossedRods(2.5, 8), counted, 0.01 * counted);
    // A radial hole of radius 2.5 through a wall between radii 10 and 16, counted.
    const double wall = monteCarloVolume({9, -2.5, -2.5}, {16, 2.5, 2.5}, 400000, [](Vec3d p) {
        const double rr = p.x * p.x + p.y * p.y;
        return p.y * p.y + p.z * p.z <= 6.25 && rr >= 100 && rr <= 256;
    });
    EXPECT_NEAR(radialHoleThroughWall(2.5, 10, 16), wall, 0.01 * wall);
    // A keyway 3 wide, 1.5 deep in a rod of radius 6: the strip's area, by the mid-point rule.
    double strip = 0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        const double y = -1.5 + 3.0 * (i + 0.5) / n;
        strip += (std::sqrt(36 - y * y) - 4.5) * 3.0 / n;
    }
    EXPECT_NEAR(keywaySection(6, 3, 1.5), strip, 1e-8);
    // The segment beyond a chord at 5 in a disc of radius 6, the same way.
    double segment = 0;
    for (int i = 0; i < n; ++i) {
        const double x = 5 + 1.0 * (i + 0.5) / n;
        segment += 2 * std::sqrt(36 - x * x) / n;
    }
    EXPECT_NEAR(circularSegment(6, 5), segment, 1e-6);
}

// A placed part stands where the placement moves it: the corners of a box placed with each of the
// zoo's placements are the box's corners moved.
TEST(ZooPlacements, MoveEveryPlaneAndAxis) {
    const std::string text = document("Box", {{"Box", xyAt(2), {rectangle(1, 2, 4, 6)}, {}, extrude("Box", 3)},
                                              {"Turned", xz(), {rectangle(20, 0, 2, 2)}, {}, revolve("Ring", {0, 0, 0}, {0, 0, 1}, 90)}});
    const DOdi::EvaluatedPart unmoved = DOdi::evaluate(DSLPRepParser::parseDocument(text));
    for (const placementtest::Placement& placement : placements()) {
        SCOPED_TRACE(placement.name);
        const std::string moved = placementtest::placedText(text, placement);
        EXPECT_EQ(moved.find(".xy"), std::string::npos) << moved;
        const DOdi::EvaluatedPart placed = DOdi::evaluate(DSLPRepParser::parseDocument(moved));
        ASSERT_EQ(placed.bodies.size(), unmoved.bodies.size());
        std::vector<Vec3d> expected;
        for (const auto& entry : unmoved.store->allVertices()) expected.push_back(placement.moved(entry.value.position));
        for (const auto& entry : placed.store->allVertices()) {
            double nearest = 1e300;
            for (const Vec3d& p : expected) nearest = std::min(nearest, length(p - entry.value.position));
            EXPECT_LT(nearest, 1e-8) << "a corner at " << entry.value.position.x << ", " << entry.value.position.y << ", "
                                     << entry.value.position.z << " stands nowhere the placement moves one";
        }
        EXPECT_EQ(placed.store->vertexCount(), unmoved.store->vertexCount());
    }
}

// A scaled part is the part made larger or smaller about the origin: every corner of a part of
// every kind of length the language writes (points, radii, widths and heights, a rounded corner,
// heights, a plane's offset, a custom plane's origin and distance, a revolve axis's point) stands at
// s times a corner of the part as written, and its angles (a partial turn) are kept.
TEST(ZooScales, MultiplyEveryLength) {
    Path rounded(2, 1);
    rounded.lineTo(9, 1).arcTo(9, 5, 2, false).lineTo(2, 5).close();
    const std::string text =
        document("Every length",
                 {{"Plate", xyAt(2), {rectangle(1, 2, 14, 10)}, {circle(3, 3, 1.5)}, extrude("Plate", 3)},
                  {"Rounded",
                   customPlane({0, 0, 5}, {0, 0, 1}, {1, 0, 0}),
                   {rounded.text()},
                   {},
                   extrude("Rounded", 4)},
                  {"Ring", xz(), {rectangle(20, 0, 2, 2)}, {}, revolve("Ring", {0, 1, 0}, {0, 0, 1}, 90)},
                  {"Pad",
                   "(normal: (0, 1, 0), xAxis: (1, 0, 0), distance: -30)",
                   {roundedRectangle(0, 5, 4, 4, 1)},
                   {},
                   extrude("Pad", 6)}});
    const DOdi::EvaluatedPart asWritten = DOdi::evaluate(DSLPRepParser::parseDocument(text));
    for (const Scale& scale : scales()) {
        SCOPED_TRACE(scale.name);
        const std::string scaled = placementtest::scaledText(text, scale.factor);
        EXPECT_NE(scaled.find(".deg(90)"), std::string::npos) << scaled;
        const DOdi::EvaluatedPart made = DOdi::evaluate(DSLPRepParser::parseDocument(scaled));
        ASSERT_EQ(made.bodies.size(), asWritten.bodies.size());
        std::vector<Vec3d> expected;
        for (const auto& entry : asWritten.store->allVertices())
            expected.push_back(entry.value.position * scale.factor);
        for (const auto& entry : made.store->allVertices()) {
            double nearest = 1e300;
            for (const Vec3d& p : expected) nearest = std::min(nearest, length(p - entry.value.position));
            EXPECT_LT(nearest, 1e-9 * scale.factor)
                << "a corner at " << entry.value.position.x << ", " << entry.value.position.y << ", "
                << entry.value.position.z << " stands nowhere the scale moves one";
        }
        EXPECT_EQ(made.store->vertexCount(), asWritten.store->vertexCount());
    }
}

TEST(ZooList, HoldsUniquelyNamedPartsAndItsKnownFailuresNameThem) {
    EXPECT_GE(allParts().size(), 300u);
    std::set<std::string> names;
    for (const ZooPart& part : allParts()) {
        EXPECT_TRUE(names.insert(part.name).second) << "two parts are named " << part.name;
        for (const char c : part.name) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << part.name;
        EXPECT_FALSE(part.bodies.empty()) << part.name;
        for (const ZooBody& body : part.bodies) EXPECT_GT(body.volume, 0) << part.name;
    }
    for (const KnownFailureEntry& entry : knownFailures()) {
        EXPECT_EQ(names.count(entry.part), 1u) << "the known failure " << entry.part << " names no part of the zoo";
        EXPECT_NE(std::string(entry.error), "") << entry.part;
        EXPECT_NE(std::string(entry.note), "") << entry.part;
        if (entry.scale != nullptr) {
            EXPECT_TRUE(
                std::any_of(scales().begin(), scales().end(),
                            [&](const Scale& scale) { return std::string(scale.name) == entry.scale; }))
                << "the known failure " << entry.part
                << " names no scale the zoo makes parts at: " << entry.scale;
        }
    }
}

// A part, or a scaled copy of one, on the list of known failures that passes every check fails
// nothing: the run says it passes now, in the line scripts/test looks for.
TEST(ZooList, AKnownFailureThatPassesIsReportedNotFailed) {
    const ZooPart plate{
        "KnownButSound",
        document("Plate",
                 {{"Plate", xy(), {rectangle(0, 0, 20, 10)}, {circle(3, 0, 2)}, extrude("Plate", 4)}}),
        {{800 - 16 * pi, 1}}};
    struct Case {
        const char* scale;
        const char* said;
    };
    for (const Case& c :
         {Case{"", "[zoo] KnownButSound is on the list"},
          Case{"made 100 times smaller", "[zoo] KnownButSound made 100 times smaller is on the list"}}) {
        SCOPED_TRACE(c.said);
        ZooPart part = plate;
        const KnownFailure known{"unpairedEdge", "a note", c.scale};
        if (known.scale.empty()) {
            part.knownFailure = known;
        } else {
            part.knownScaledFailures.push_back(known);
        }
        ::testing::internal::CaptureStdout();
        checkZooPart(part, ScaledCopies::bodies);
        const std::string said = ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(::testing::Test::HasFailure());
        EXPECT_FALSE(::testing::Test::IsSkipped());
        EXPECT_NE(said.find(std::string(c.said) + " of known failures but passes every check now"),
                  std::string::npos)
            << said;
    }
}

// Not a check: prints the text of the part ZINTREL_ZOO_PART names, and of it placed by each of the
// placements (run with --gtest_also_run_disabled_tests --gtest_filter='*PrintsAPart').
TEST(ZooList, DISABLED_PrintsAPart) {
    const char* wanted = std::getenv("ZINTREL_ZOO_PART");
    for (const ZooPart& part : allParts()) {
        if (wanted == nullptr || part.name != wanted) continue;
        std::cout << part.text << "\n";
        for (const placementtest::Placement& placement : placements())
            std::cout << "\n" << placement.name << ":\n" << placementtest::placedText(part.text, placement) << "\n";
    }
}

}  // namespace
}  // namespace zintrel::zootest
