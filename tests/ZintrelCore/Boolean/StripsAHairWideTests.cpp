// Solids whose sides lie a hair apart, closer than the distance within which trimming takes a cut
// for one along an edge yet farther than the fits tell apart: a boss sunk into a plate, its side a
// hair inside the plate's side or a hair beyond it, square or round, placed at everyday size, turned,
// moved far off or scaled down. Every operation in both orders either makes a closed valid solid of
// the volume the closed formulas give (to within the strip the hair makes), or, where its result
// would keep a strip a hair wide (a step, a wall or a lip that thin), is refused by a typed error
// naming a feature smaller than the modelling tolerance. A result with no such strip is made.
// Taken along the plate's edge, the boss's cut left the plate's top uncut there, and the strip of it
// between the cut and the edge went with the piece across the cut: the union and the plate less
// the boss came out open (as the wall between two pockets 1e-6 apart did), refused without saying
// why. Where the operation drops that strip (the common part, the boss less the plate), the top's
// piece inside the boss reached the edge while the boss's sides stop a hair before it: its loop a
// hair open (3e-6 in space for a hair of 3e-6), the volume 1.2e-5 off. On the square pair scaled to
// 1e-3 the split took a cut, or a cut's end, for one on the face's edge only within the merge
// distance (1.5e-5 there) in the face's parameters, which run 125 times faster than space along a
// side 0.008 long: a hair of 1.4e-7 was 1.75e-5 there, and three of the four pairs were refused
// unnamed ("faces … dropped as orphans", "all tool faces are orphans", an unpaired edge).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Boolean/BooleanDriver.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"

namespace zintrel {
namespace {
// Named: the program's test files are compiled together in batches.
namespace hairstrips {

using Store = std::shared_ptr<BRepDocument>;

// How the pair is placed: scaled about the origin, turned about an axis, then moved.
struct Placement {
    double scale = 1;
    Vec3d axis{0, 0, 1};
    double angle = 0;
    Vec3d shift{0, 0, 0};

    // Rodrigues' rotation of the direction.
    Vec3d turned(Vec3d v) const {
        const Vec3d k = normalize(axis);
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        return v * c + cross(k, v) * s + k * (dot(k, v) * (1 - c));
    }
    Vec3d place(Vec3d p) const { return shift + turned(p * scale); }
};

// A prism standing on the plane z = lo.z as drawn, from lo.z to hi.z, placed: a box [lo, hi], or a
// round boss of the radius about (lo.x, lo.y) (hi.x, hi.y unused), extruded as a sketched profile is.
booleantest::Operand prism(bool round, Vec3d lo, Vec3d hi, double radius, const Placement& at,
                           const Store& store) {
    const Vec3d origin = at.place({0, 0, lo.z});
    const Vec3d normal = at.turned({0, 0, 1});
    const DOdi::SketchPlane plane{origin, normal, at.turned({1, 0, 0})};
    const booleantest::HintedLoop base =
        round ? booleantest::sketchedCircle(plane, {lo.x * at.scale, lo.y * at.scale}, radius * at.scale)
              : booleantest::polygonLoop({at.place({lo.x, lo.y, lo.z}), at.place({hi.x, lo.y, lo.z}),
                                          at.place({hi.x, hi.y, lo.z}), at.place({lo.x, hi.y, lo.z})});
    const ShapeID shape = extrude(*store, base.curves, {}, Plane{normal, origin}, (hi.z - lo.z) * at.scale,
                                  Angle::zero(), base.hints);
    return booleantest::operandOf(store, shape);
}

// The plate and the boss sunk 1 into it, drawn at scale 1 before placing. Square: the plate
// [0, 10] × [0, 10] × [0, 2], the boss [2, 10 + offset] × [2, 8] × [1, 5], its side a hair inside
// the plate's side (offset < 0) or beyond it. Round: the plate a disk of radius 5 about the origin,
// 2 thick, the boss a disk of radius 5 + offset about it from 1 to 5, its wall a hair inside the
// plate's round side or beyond it. The offset is in placed units.
struct HairCase {
    std::string name;
    double offset;
    bool round = false;
    Placement at{};
};

void PrintTo(const HairCase& c, std::ostream* os) {
    *os << c.name;
}

// The solids' volumes and their common part's, placed, in closed form; and the area of the boss's
// side within the plate (the strip a hair wide beside it is what a result running along the other
// side is off by).
struct Volumes {
    double plate;
    double boss;
    double common;
    double sideWithinPlate;
};

Volumes volumesOf(const HairCase& c) {
    const double s = c.at.scale;
    const double d = c.offset / s;  // drawn units
    if (c.round) {
        const double r = 5 + d;
        const double r2 = std::min(25.0, r * r);
        return {pi * 25 * 2 * s * s * s, pi * r * r * 4 * s * s * s, pi * r2 * 1 * s * s * s,
                2 * pi * std::min(5.0, r) * s * s};
    }
    return {10 * 10 * 2 * s * s * s, (8 + d) * 6 * 4 * s * s * s, (8 + std::min(0.0, d)) * 6 * 1 * s * s * s,
            6 * s * s};
}

// The operations, as the trace names them.
const std::pair<BooleanOp, const char*> operations[] = {{BooleanOp::union_, "union"},
                                                        {BooleanOp::subtraction, "subtraction"},
                                                        {BooleanOp::intersection, "intersection"}};

// Whether the operation's result keeps a strip as wide as the offset: the union's step (the plate's
// top beside the boss, or the boss's bottom beyond the plate), the wall the boss leaves of the
// plate's side within it, the lip the plate leaves of the boss beyond its side. The common part,
// and each solid less the other where the other's side lies beyond its own, have none: where the
// boss's side lies a hair inside the plate's, the plate's top is cut along it, a hair from its edge,
// and the strip between them goes with the part of the top the operation drops.
bool keepsAHairStrip(BooleanOp operation, bool plateFirst, double offset) {
    switch (operation) {
        case BooleanOp::union_:
            return true;
        case BooleanOp::subtraction:
            return plateFirst == (offset < 0);
        case BooleanOp::intersection:
            return false;
    }
    return false;
}

class StripsAHairWide : public ::testing::TestWithParam<HairCase> {};

TEST_P(StripsAHairWide, AreRefusedByNameWhereTheResultKeepsThemElseMade) {
    const HairCase& c = GetParam();
    const double d = c.offset / c.at.scale;
    const Vec3d plateLo{0, 0, 0};
    const Vec3d plateHi{10, 10, 2};
    const Vec3d bossLo = c.round ? Vec3d{0, 0, 1} : Vec3d{2, 2, 1};
    const Vec3d bossHi{10 + d, 8, 5};
    const Volumes v = volumesOf(c);
    for (const bool plateFirst : {true, false}) {
        for (const auto& [operation, operationName] : operations) {
            const std::string what = std::string(operationName) + (plateFirst ? " of the plate and the boss"
                                                                              : " of the boss and the plate");
            SCOPED_TRACE(what);
            const Store store = std::make_shared<BRepDocument>(booleantest::tolerance);
            const ShapeID plate = prism(c.round, plateLo, plateHi, 5, c.at, store).shape;
            const ShapeID boss = prism(c.round, bossLo, bossHi, 5 + d, c.at, store).shape;
            const ShapeID first = plateFirst ? plate : boss;
            const ShapeID second = plateFirst ? boss : plate;
            const double firstVolume = plateFirst ? v.plate : v.boss;
            const double expected = operation == BooleanOp::union_        ? v.plate + v.boss - v.common
                                    : operation == BooleanOp::subtraction ? firstVolume - v.common
                                                                          : v.common;
            std::optional<BooleanResult> result;
            try {
                result = performBooleanOperation(operation, first, second, *store);
            } catch (const BooleanError& error) {
                EXPECT_TRUE(keepsAHairStrip(operation, plateFirst, c.offset)) << error.what();
                EXPECT_TRUE(std::holds_alternative<BooleanError::OperationFailed>(error.value()))
                    << error.what();
                EXPECT_NE(std::string(error.what()).find("a feature smaller than the modelling tolerance"),
                          std::string::npos)
                    << error.what();
                continue;
            }
            ASSERT_TRUE(result->shape);
            // Within the hair: the boss's side and the plate's are one edge to the snap, and the
            // result may run along either, off by at most the strip between them; its vertices lie
            // as close to its faces.
            const double hair = std::abs(c.offset);
            EXPECT_NEAR(solidtest::signedVolume(*store, *result->shape), expected, v.sideWithinPlate * hair);
            store->removeShape(first);
            store->removeShape(second);
            solidtest::expectClosedValidSolid(
                *store, {store->faceCount(), store->edgeCount(), store->vertexCount()}, 2 * hair);
        }
    }
}

// Hairs between the fits (6e-7 of a side 6 long) and the share of the snap distance within which a
// cut is taken along an edge (5e-6), at everyday sizes; the same pair turned about a slanting axis,
// and moved 1e5 away; both pairs also scaled to 1e-3, as drawn and turned (the snap distance, and
// the share, 0.14 times as large: hairs of 1.4e-7 and 4.2e-7), and to 1e-4 (hairs ten times finer).
std::vector<HairCase> hairCases() {
    std::vector<HairCase> cases;
    const Placement turned{1, {1, 2, 3}, 0.3, {0, 0, 0}};
    const Placement farOff{1, {0, 0, 1}, 0, {1e5, -1e5, 1e5}};
    const Placement small{1e-3, {0, 0, 1}, 0, {0, 0, 0}};
    const Placement smallTurned{1e-3, {1, 2, 3}, 0.3, {0, 0, 0}};
    const Placement smaller{1e-4, {0, 0, 1}, 0, {0, 0, 0}};
    for (const bool round : {false, true}) {
        for (const auto& [placement, placementName, hairs] :
             {std::tuple{Placement{}, "",
                         std::vector<std::pair<double, const char*>>{{1e-6, "1em6"}, {3e-6, "3em6"}}},
              std::tuple{turned, "Turned", std::vector<std::pair<double, const char*>>{{3e-6, "3em6"}}},
              std::tuple{farOff, "MovedFarOff", std::vector<std::pair<double, const char*>>{{3e-6, "3em6"}}},
              std::tuple{small, "AtScale1em3",
                         std::vector<std::pair<double, const char*>>{{1.4e-7, "1p4em7"}, {4.2e-7, "4p2em7"}}},
              std::tuple{smallTurned, "TurnedAtScale1em3",
                         std::vector<std::pair<double, const char*>>{{1.4e-7, "1p4em7"}, {4.2e-7, "4p2em7"}}},
              std::tuple{
                  smaller, "AtScale1em4",
                  std::vector<std::pair<double, const char*>>{{1.4e-8, "1p4em8"}, {4.2e-8, "4p2em8"}}}}) {
            for (const auto& [hair, hairName] : hairs) {
                for (const double sign : {-1.0, 1.0}) {
                    cases.push_back({std::string(round ? "RoundBoss" : "Boss") + "AHair" +
                                         (sign < 0 ? "InsideTheSideBy" : "BeyondTheSideBy") + hairName +
                                         placementName,
                                     sign * hair, round, placement});
                }
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Plate, StripsAHairWide, ::testing::ValuesIn(hairCases()),
                         [](const auto& row) { return row.param.name; });

}  // namespace hairstrips
}  // namespace
}  // namespace zintrel
