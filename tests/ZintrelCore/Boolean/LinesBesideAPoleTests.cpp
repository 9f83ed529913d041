// A turned rod cut by a flat tool whose side passes through its end disks' centre or a hair beside
// it. A disk turned about its axis has polar parameters, angle and radius, with its pole at the
// centre: a straight line passing a distance d from the centre turns its angle by half a turn over
// a few d of its length, through the point nearest the centre, and exactly through the centre its
// angle jumps by half a turn. Each part is written in the part-description language with every
// number to all its digits, turned, moved and scaled before it is drawn, and evaluated as the
// application does: one closed valid solid of the volume the closed form gives, with its four faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/PartTextPlacement.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"

namespace zintrel {
namespace {
// Named: the program's test files are compiled together in batches.
namespace besidepole {

using booleantest::pi;

constexpr auto number = booleantest::decimalText;

// Where the whole part goes: p ↦ offset + s·R·p, R the motion's turn about its axis.
struct Placement {
    placementtest::Placement motion;
    double s = 1;

    Vec3d turned(Vec3d d) const { return motion.turned(d); }
    Vec3d at(Vec3d p) const { return motion.offset + turned(p) * s; }
};

void PrintTo(const Placement& p, std::ostream* os) {
    *os << p.motion.name;
}

std::string triple(Vec3d v) {
    return "(" + number(v.x) + ", " + number(v.y) + ", " + number(v.z) + ")";
}

// A sketch plane of the unit part (origin, normal, x axis), placed.
std::string plane(const Placement& where, Vec3d origin, Vec3d normal, Vec3d xAxis) {
    return "(origin: " + triple(where.at(origin)) + ", normal: " + triple(where.turned(normal)) +
           ", xAxis: " + triple(where.turned(xAxis)) + ")";
}

std::string rectangle(const Placement& where, double x, double y, double width, double height) {
    return "    Rectangle(center: (" + number(x * where.s) + ", " + number(y * where.s) +
           "), width: " + number(width * where.s) + ", height: " + number(height * where.s) + ")\n";
}

// ∫ √(r² − y²) dy from 0 to d.
double underCircle(double r, double d) {
    return (d * std::sqrt(r * r - d * d) + r * r * std::asin(d / r)) / 2;
}

// The rod r 5 turned a whole turn about z from its section on the XZ plane (z 0 … 10), so its wall
// and both end disks start their turning at +x, less everything beyond the plane p·n = d, n the
// direction at `facing` degrees round z from +x: a box drawn on the plane z = −1 and extruded 12.
// The plane meets each end disk along a line passing d from its centre, and the wall along two
// lines. What stays is the disk's part below that chord, times the height.
struct LineCase {
    std::string name;
    double facing;  // degrees round z from the disks' seam
    double d;       // the line's distance from the disks' centre, signed along n
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

std::string partText(const LineCase& c, const Placement& where) {
    const double a = c.facing * pi / 180;
    const Vec3d n{std::cos(a), std::sin(a), 0};
    return "Document(\"Part\") {\n  Sketch(\"Rod\", plane: " +
           plane(where, {0, 0, 0}, {0, -1, 0}, {1, 0, 0}) + ") {\n" + rectangle(where, 2.5, 5, 5, 10) +
           "  }\n  .revolve(\"Rod\", axis: (" + triple(where.at({0, 0, 0})) + ", " +
           triple(where.turned({0, 0, 1})) +
           "))\n  Sketch(\"Beyond\", plane: " + plane(where, {0, 0, -1}, {0, 0, 1}, n) + ") {\n" +
           rectangle(where, c.d + 10, 0, 20, 40) +
           "  }\n  .extrude(\"Beyond\", height: " + number(12 * where.s) + ", operation: .subtract)\n}";
}

double keptVolume(double d) {
    return 10 * (pi * 25 / 2 + 2 * underCircle(5, d));
}

// The rod's size, across the box it fills, for its modelling tolerance.
const double rodSize = std::sqrt(300.0);

// Lines through the centre and 1e-9, 1e-7, 1e-6 and 1e-3 of the radius beside it, on either side; across
// the disks' seam 60° from it (the line crosses the seam 2d from the centre) and along it (a line
// parallel to the seam, d to one side of it, the wall's seam a hair from the plane's line on it too).
std::vector<LineCase> lineCases() {
    std::vector<LineCase> list;
    for (const auto& [way, facing] : {std::pair{"AcrossTheSeam", 60.0}, std::pair{"AlongTheSeam", 90.0}}) {
        list.push_back({std::string("ThroughTheCentre") + way, facing, 0});
        for (const auto& [hair, share] : {std::pair{"1em9", 1e-9}, std::pair{"1em7", 1e-7},
                                          std::pair{"1em6", 1e-6}, std::pair{"1em3", 1e-3}})
            for (const double side : {1.0, -1.0})
                list.push_back(
                    {std::string(side > 0 ? "Beyond" : "Short") + hair + way, facing, side * 5 * share});
    }
    return list;
}

std::vector<Placement> placements() {
    const double degree = pi / 180;
    const Vec3d z{0, 0, 1};
    const Vec3d nowhere{0, 0, 0};
    return {
        {{"AsDrawn", z, 0, nowhere}},
        {{"Scaled1em3", z, 0, nowhere}, 1e-3},
        {{"Scaled1e4", z, 0, nowhere}, 1e4},
        {{"Turned", {-3, 1, 4}, 37.5 * degree, nowhere}},
        {{"TurnedOverAndMovedFar", {2, -5, 1}, 161 * degree, {2e4, 1e4, -3e4}}},
        {{"Scaled1e4AndTurned", {-3, 1, 4}, 37.5 * degree, nowhere}, 1e4},
    };
}

class LinesBesideAPole : public ::testing::TestWithParam<std::tuple<LineCase, Placement>> {};

// Made as drawn: closed, valid, its four faces and the volume of the closed form. A line beside the
// centre by less than the modelling tolerance of the part (at its size) is one with a line through
// the centre: the part may then be refused, naming the modelling tolerance, or made as drawn or with
// the line through the centre, its volume between the two.
TEST_P(LinesBesideAPole, CutTheDiskWhereTheyLie) {
    const auto& [c, where] = GetParam();
    const std::string text = partText(c, where);
    SCOPED_TRACE(text);
    const double cube = where.s * where.s * where.s;
    const bool withinTheModellingTolerance = std::abs(c.d) * where.s < modellingTolerance(rodSize * where.s);
    DOdi::EvaluatedPart part;
    try {
        part = DOdi::evaluate(DSLPRepParser::parseDocument(text));
    } catch (const std::exception& error) {
        if (withinTheModellingTolerance &&
            std::string(error.what()).find("the modelling tolerance") != std::string::npos)
            return;
        FAIL() << error.what();
    }
    ASSERT_EQ(part.bodies.size(), 1u);
    const double volume = keptVolume(c.d) * cube;
    const double measured = solidtest::signedVolume(*part.store, part.bodies[0], where.motion.offset);
    if (withinTheModellingTolerance) {
        const double throughTheCentre = keptVolume(0) * cube;
        EXPECT_GE(measured, std::min(volume, throughTheCentre) - 1e-9 * volume);
        EXPECT_LE(measured, std::max(volume, throughTheCentre) + 1e-9 * volume);
    } else {
        EXPECT_NEAR(measured, volume, 1e-9 * volume);
    }
    EXPECT_EQ(part.store->faceCount(), 4);
    solidtest::expectClosedValidSolid(
        *part.store, {part.store->faceCount(), part.store->edgeCount(), part.store->vertexCount()},
        1e-6 * std::max(where.s, 1.0));
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<LineCase, Placement>>& tested) {
    return std::get<0>(tested.param).name + "_" + std::get<1>(tested.param).motion.name;
}

INSTANTIATE_TEST_SUITE_P(Rods, LinesBesideAPole,
                         ::testing::Combine(::testing::ValuesIn(lineCases()),
                                            ::testing::ValuesIn(placements())),
                         caseName);

}  // namespace besidepole
}  // namespace
}  // namespace zintrel
