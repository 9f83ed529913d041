// Everyday parts that do not depend on where they are placed: each is written in the
// part-description language with every sketch plane, height and axis already moved (the whole part
// turned, moved and scaled before it is drawn, as a user drawing on a tilted face would), evaluated
// as the application does, and must come out a closed valid solid of the exact volume (scaled) and
// the same number of faces as drawn unmoved. Placements: turns about slanted axes from 1e-9 rad to a
// half turn and its neighbours, the axes exchanged, random turns, moves up to 1000 away and scales
// from 1e-2 to 1e3. The ordinary run takes a few of them; the long run (PlacementTableLongRun) all.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ZintrelCore/Boolean/BooleanDriver.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"

namespace zintrel {
namespace {
// Named: the program's test files are compiled together in batches.
namespace placementtable {

using booleantest::pi;

// Where the whole part goes: p ↦ offset + scale·R·p, R a rotation given by its columns (the images
// of x, y and z).
struct Placement {
    std::string name;
    std::array<Vec3d, 3> columns{Vec3d{1, 0, 0}, Vec3d{0, 1, 0}, Vec3d{0, 0, 1}};
    double scale = 1;
    Vec3d offset{0, 0, 0};

    Vec3d turned(Vec3d d) const { return columns[0] * d.x + columns[1] * d.y + columns[2] * d.z; }
    Vec3d at(Vec3d p) const { return offset + turned(p) * scale; }
};

void PrintTo(const Placement& p, std::ostream* os) {
    *os << p.name;
}

// The turn by `radians` about `axis` (Rodrigues' formula), as a placement.
Placement turn(std::string name, Vec3d axis, double radians) {
    const Vec3d k = normalize(axis);
    const auto turnedBy = [&](Vec3d d) {
        return d * std::cos(radians) + cross(k, d) * std::sin(radians) +
               k * (dot(k, d) * (1 - std::cos(radians)));
    };
    return {std::move(name), {turnedBy({1, 0, 0}), turnedBy({0, 1, 0}), turnedBy({0, 0, 1})}};
}

// A random turn from the seeded generator: a uniformly drawn unit quaternion.
Placement randomTurn(std::string name, std::mt19937_64& random) {
    std::normal_distribution<double> normal;
    double q[4];
    double norm = 0;
    for (double& c : q) {
        c = normal(random);
        norm += c * c;
    }
    for (double& c : q) c /= std::sqrt(norm);
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    return {std::move(name),
            {Vec3d{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
             Vec3d{2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
             Vec3d{2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}}};
}

const Vec3d slanted = normalize(Vec3d{1, 2, 3});
const Vec3d steep = normalize(Vec3d{-2, 5, 1});

std::vector<Placement> allPlacements() {
    std::vector<Placement> list{{"AsDrawn"}};
    for (const auto& [name, radians] :
         {std::pair{"1e-9", 1e-9}, std::pair{"1e-7", 1e-7}, std::pair{"1e-6", 1e-6}, std::pair{"1e-5", 1e-5},
          std::pair{"3e-5", 3e-5}, std::pair{"1e-4", 1e-4}})
        list.push_back(turn(std::string("TurnedBy") + name, slanted, radians));
    list.push_back(turn("TurnedAQuarter", slanted, pi / 2));
    for (const auto& [name, off] :
         {std::pair{"HalfTurnLess1e-7", -1e-7}, std::pair{"HalfTurnLess1e-9", -1e-9},
          std::pair{"HalfTurnAnd1e-9", 1e-9}, std::pair{"HalfTurnAnd1e-7", 1e-7}})
        list.push_back(turn(std::string("TurnedBy") + name, steep, pi + off));
    list.push_back({"AxesCycled", {Vec3d{0, 1, 0}, Vec3d{0, 0, 1}, Vec3d{1, 0, 0}}});
    list.push_back({"AxesExchanged", {Vec3d{0, 0, 1}, Vec3d{0, -1, 0}, Vec3d{1, 0, 0}}});
    std::mt19937_64 random(98);
    for (int k = 0; k < 3; ++k) list.push_back(randomTurn("RandomTurn" + std::to_string(k), random));
    for (const auto& [name, offset] :
         {std::pair{"MovedAHair", Vec3d{0.5, -0.25, 0.125}}, std::pair{"Moved", Vec3d{123.4, -56.7, 8.9}},
          std::pair{"MovedFar", Vec3d{1000, -1000, 1000}}}) {
        Placement moved{name};
        moved.offset = offset;
        list.push_back(moved);
    }
    for (const auto& [name, scale] : {std::pair{"ScaledBy1e-2", 1e-2}, std::pair{"ScaledBy1e-1", 1e-1},
                                      std::pair{"ScaledBy10", 10.0}, std::pair{"ScaledBy1e3", 1e3}}) {
        Placement scaled{name};
        scaled.scale = scale;
        list.push_back(scaled);
    }
    Placement everything = turn("TurnedMovedAndScaled", steep, 0.7);
    everything.offset = {-31.4, 15.9, 26.5};
    everything.scale = 3;
    list.push_back(everything);
    return list;
}

// The placements of the ordinary run: a tiny turn below the plane frames' switch and one beyond it,
// a quarter turn about a slanted axis, a move and a scale.
std::vector<Placement> ordinaryPlacements() {
    std::vector<Placement> list;
    for (const Placement& p : allPlacements())
        if (p.name == "AsDrawn" || p.name == "TurnedBy1e-6" || p.name == "TurnedBy3e-5" ||
            p.name == "TurnedAQuarter" || p.name == "TurnedMovedAndScaled")
            list.push_back(p);
    return list;
}

// The language's plain decimals, to all the digits a double holds (the language reads no exponents).
std::string number(double x) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(std::abs(x) < 1 ? 20 : 17) << x;
    return out.str();
}

std::string triple(Vec3d v) {
    return "(" + number(v.x) + ", " + number(v.y) + ", " + number(v.z) + ")";
}

// A sketch's plane in the unit model: its origin, normal and x axis.
struct Frame {
    Vec3d origin;
    Vec3d normal;
    Vec3d xAxis;
};

Frame xyAt(double z) {
    return {{0, 0, z}, {0, 0, 1}, {1, 0, 0}};
}
const Frame xz{{0, 0, 0}, {0, -1, 0}, {1, 0, 0}};

// Profile statements in the sketch's own coordinates of the unit model, written at a scale.
using Profiles = std::function<std::string(double scale)>;

Profiles circle(double x, double y, double radius) {
    return [=](double s) {
        return "    Circle(center: (" + number(x * s) + ", " + number(y * s) +
               "), radius: " + number(radius * s) + ")\n";
    };
}

Profiles rectangle(double x, double y, double width, double height) {
    return [=](double s) {
        return "    Rectangle(center: (" + number(x * s) + ", " + number(y * s) +
               "), width: " + number(width * s) + ", height: " + number(height * s) + ")\n";
    };
}

// Profiles one after another, each its own.
Profiles apart(const std::vector<Profiles>& profiles) {
    return [=](double s) {
        std::string text;
        for (std::size_t k = 0; k < profiles.size(); ++k) text += (k > 0 ? "    ---\n" : "") + profiles[k](s);
        return text;
    };
}

// One feature: its sketch extruded along the plane's normal by the height, or turned about the
// model's z axis by `turn` degrees; subtracted from the bodies before it, or a body of its own.
struct Feature {
    Frame plane;
    Profiles profiles;
    double height = 0;
    std::optional<double> turn{};
    bool subtract = true;
};

std::string featureText(std::size_t index, const Feature& f, const Placement& where) {
    const std::string name = "F" + std::to_string(index);
    std::string text = "  Sketch(\"" + name + "\", plane: (origin: " + triple(where.at(f.plane.origin)) +
                       ", normal: " + triple(where.turned(f.plane.normal)) +
                       ", xAxis: " + triple(where.turned(f.plane.xAxis)) + ")) {\n" +
                       f.profiles(where.scale) + "  }\n";
    if (f.turn) {
        text += "  .revolve(\"" + name + "\", axis: (" + triple(where.at({0, 0, 0})) + ", " +
                triple(where.turned({0, 0, 1})) + ")";
        if (*f.turn < 360) text += ", angle: .deg(" + number(*f.turn) + ")";
    } else {
        text += "  .extrude(\"" + name + "\", height: " + number(f.height * where.scale);
    }
    return text + (f.subtract ? ", operation: .subtract)\n" : ")\n");
}

struct PartCase {
    std::string name;
    std::vector<Feature> features;  // the first makes the body
    double volume;                  // of the unit model
    std::int64_t faces;
};

void PrintTo(const PartCase& c, std::ostream* os) {
    *os << c.name;
}

std::string partText(const PartCase& c, const Placement& where) {
    std::string text = "Document(\"Part\") {\n";
    for (std::size_t k = 0; k < c.features.size(); ++k) text += featureText(k, c.features[k], where);
    return text + "}";
}

// The plane `distance` from the z axis facing out at `degrees` round it, its x axis running round
// the axis and its y axis along z.
Frame facing(double degrees, double distance) {
    const Vec3d n{std::cos(degrees * pi / 180), std::sin(degrees * pi / 180), 0};
    return {n * distance, n, {-n.y, n.x, 0}};
}

// The segment of the disk of radius r beyond a chord c from its centre.
double diskSegment(double r, double c) {
    return r * r * std::acos(c / r) - c * std::sqrt(r * r - c * c);
}

// ∫ √(a² − y²) dy from y0 to y1.
double underCircle(double a, double y0, double y1) {
    const auto f = [a](double y) { return (y * std::sqrt(a * a - y * y) + a * a * std::asin(y / a)) / 2; };
    return f(y1) - f(y0);
}

// The integral of f over [a, b] by the midpoint rule on n pieces, for the integrands over a turn or
// a rod's section below (each settled to rounding at the n given: four times as many agree).
double midpoints(const std::function<double(double)>& f, double a, double b, int n) {
    double sum = 0;
    const double h = (b - a) / n;
    for (int k = 0; k < n; ++k) sum += f(a + (k + 0.5) * h);
    return sum * h;
}

// The same by Simpson's rule on n (even) pieces, for smooth integrands that are not periodic.
double simpson(const std::function<double(double)>& f, double a, double b, int n) {
    const double h = (b - a) / n;
    double sum = f(a) + f(b);
    for (int k = 1; k < n; ++k) sum += (k % 2 == 1 ? 4 : 2) * f(a + k * h);
    return sum * h / 3;
}

// What a rod of radius 1 along the x axis, reaching from inside the hole to beyond the tube, takes
// of the torus of major radius R and minor radius r about z: across the rod's section at height
// z = sin φ, half width w = cos φ, the tube spans radii a ... b, so x from √(a² − y²) to √(b² − y²).
double radialRodInTorus(double R, double r) {
    return midpoints(
        [&](double phi) {
            const double z = std::sin(phi), w = std::cos(phi);
            const double half = std::sqrt(r * r - z * z);
            return (underCircle(R + half, -w, w) - underCircle(R - half, -w, w)) * w;
        },
        -pi / 2, pi / 2, 2000);
}

// What an upright rod of radius 1 about (R, 0), through the whole tube, takes of the same torus: the
// tube's height 2√(r² − (ρ − R)²) over the rod's disk, in polar coordinates (s, φ) about its axis.
double uprightRodInTorus(double R, double r) {
    return simpson(
        [&](double s) {
            return s * midpoints(
                           [&](double phi) {
                               const double rho = std::hypot(R + s * std::cos(phi), s * std::sin(phi));
                               return 2 * std::sqrt(r * r - (rho - R) * (rho - R));
                           },
                           0, 2 * pi, 64);
        },
        0, 1, 200);
}

std::vector<PartCase> cases() {
    const Feature plate{xyAt(0), rectangle(0, 0, 60, 30), 10, {}, false};
    const Feature shaft{xyAt(0), circle(0, 0, 10), 40, {}, false};
    const Feature cylinder{xyAt(0), circle(0, 0, 5), 10, {}, false};
    // The keyway's window in the shaft's side, 4 wide across x = 8: what one unit of its length takes.
    const double keywaySection = underCircle(10, -2, 2) - 4 * 8;
    const Frame acrossX{{8, 0, 0}, {1, 0, 0}, {0, 1, 0}};  // sketch (u, v) = (y, z)
    const double ball = 4 * pi * 125 / 3;
    const Feature flange{xz, rectangle(20, 5, 20, 10), 0, 360.0, false};
    const Feature sphere{xz,
                         [](double s) {
                             return "    Point(x: 0, y: " + number(-5 * s) + ")\n    Arc(to: (0, " +
                                    number(5 * s) + "), radius: " + number(5 * s) +
                                    ", direction: .counterclockwise)\n    Close()\n";
                         },
                         0, 360.0, false};
    const Feature torus{xz, circle(10, 0, 2), 0, 360.0, false};
    const double torusVolume = 2 * pi * pi * 10 * 4;
    return {
        // The solids alone.
        {"Plate", {plate}, 18000, 6},
        {"Cylinder", {cylinder}, pi * 250, 3},
        {"Flange", {flange}, pi * (900 - 100) * 10, 4},
        {"Sphere", {sphere}, ball, 1},
        {"Torus", {torus}, torusVolume, 1},
        {"PlateWithTwoHoles",
         {plate, {xyAt(10), apart({circle(-20, 0, 4), circle(20, 0, 4)}), -10}},
         18000 - 2 * 16 * pi * 10,
         8},
        {"Counterbore",
         {plate, {xyAt(10), circle(0, 0, 6), -3}, {xyAt(7), circle(0, 0, 3), -7}},
         18000 - 36 * pi * 3 - 9 * pi * 7,
         9},
        {"ClosedKeyway",
         {shaft, {acrossX, rectangle(0, 20, 4, 20), 5}},
         pi * 100 * 40 - 20 * keywaySection,
         8},
        {"OpenKeyway", {shaft, {acrossX, rectangle(0, 35, 4, 20), 5}}, pi * 100 * 40 - 15 * keywaySection, 7},
        // A groove of half a circle r3 along the plate's top, its axis in the top face.
        {"HalfRoundGroove",
         {plate, {{{-31, 0, 10}, {1, 0, 0}, {0, 1, 0}}, circle(0, 0, 3), 62}},
         18000 - 60 * pi * 9 / 2,
         8},
        {"HalfCylinder",
         {cylinder, {xyAt(-1), rectangle(0, 5, 12, 10), 12}},
         pi * 125,
         4},
        {"ThreeQuartersOfACylinder",
         {cylinder, {xyAt(-1), rectangle(3, 3, 6, 6), 12}},
         pi * 250 * 0.75,
         5},
        {"QuarterOfACylinder",
         {cylinder, {xyAt(-1), rectangle(-3, 0, 6, 12), 12}, {xyAt(-1), rectangle(3, -3, 6, 6), 12}},
         pi * 250 * 0.25,
         5},
        // A flange r10..30, 10 high, turned from the XZ plane (its seam at +x), with four holes r3
        // on the circle r20 from the seam on.
        {"FlangeWithBoltHolesAcrossItsSeam",
         {flange,
          {xyAt(-1), apart({circle(20, 0, 3), circle(0, 20, 3), circle(-20, 0, 3), circle(0, -20, 3)}), 12}},
         pi * (900 - 100) * 10 - 4 * pi * 9 * 10,
         8},
        {"SphereLessAnOctant",
         {sphere, {xyAt(0), rectangle(3, 3, 6, 6), 6}},
         ball * 7 / 8,
         4},
        // A torus R10 r2 less a rod r1 along the x axis from inside its hole out through the tube, and
        // less an upright rod r1 through the tube where its seam meridian lies (the profile's circle
        // is sketched on the XZ plane, its seam on the tube's outer equator).
        {"TorusLessARadialRod",
         {torus, {{{5, 0, 0}, {1, 0, 0}, {0, 1, 0}}, circle(0, 0, 1), 10}},
         torusVolume - radialRodInTorus(10, 2),
         2},
        {"TorusLessAnUprightRodThroughItsSeam",
         {torus, {xyAt(-5), circle(10, 0, 1), 10}},
         torusVolume - uprightRodInTorus(10, 2),
         2},
        {"BoxLessACylinderAlongAnAxis",
         {{xyAt(0), rectangle(5, 5, 10, 10), 10, {}, false}, {xyAt(-1), circle(5, 5, 2), 12}},
         1000 - 40 * pi,
         7},
        // A rod r13.5, 40 long, turned from its half section, less a flat 12 long on the plane 7.5
        // from its axis facing 301.25° (its x axis round the axis, its y axis along it): the cut takes
        // the disk's segment beyond that chord over the flat's length, and leaves a floor and two end
        // walls.
        {"TurnedRodWithAFlat",
         {{xz, rectangle(6.75, 20, 13.5, 40), 0, 360.0, false},
          {facing(301.25, 7.5), rectangle(0, 30, 31, 12), 13.5}},
         pi * 13.5 * 13.5 * 40 - 12 * diskSegment(13.5, 7.5),
         6},
        // A rod r10, 30 long, extruded from a circle on a plane whose x axis is turned 22.5°, less a
        // flat 0.6 deep along its top 8 facing +y: the flat's floor meets the rod's top in a chord
        // 0.6 inside the rim, and it has one end wall.
        {"RodWithAFlatAtItsRim",
         {{{{0, 0, 0}, {0, 0, 1}, {std::cos(pi / 8), std::sin(pi / 8), 0}}, circle(0, 0, 10), 30, {}, false},
          {facing(90, 9.4), rectangle(0, 27, 20, 10), 10}},
         pi * 100 * 30 - 8 * diskSegment(10, 9.4),
         5},
    };
}

// The part drawn at the placement: one body, closed and valid, of the unit model's volume times the
// scale cubed (measured about the placed origin) and the case's number of faces.
void expectPlacedPart(const PartCase& c, const Placement& where) {
    DOdi::EvaluatedPart part;
    try {
        part = DOdi::evaluate(DSLPRepParser::parseDocument(partText(c, where)));
    } catch (const std::exception& error) {
        FAIL() << error.what();
    }
    ASSERT_EQ(part.bodies.size(), 1u);
    const double expected = c.volume * where.scale * where.scale * where.scale;
    EXPECT_NEAR(solidtest::signedVolume(*part.store, part.bodies[0], where.offset), expected,
                1e-9 * expected);
    EXPECT_EQ(part.store->faceCount(), c.faces);
    const solidtest::TopologyCounts counts{part.store->faceCount(), part.store->edgeCount(),
                                           part.store->vertexCount()};
    solidtest::expectClosedValidSolid(*part.store, counts, 1e-6 * where.scale);
}

class PlacementTable : public ::testing::TestWithParam<std::tuple<PartCase, Placement>> {};

TEST_P(PlacementTable, GivesTheSameSolidWhereverThePartLies) {
    const auto& [c, where] = GetParam();
    expectPlacedPart(c, where);
}

class PlacementTableLongRun : public PlacementTable {};

TEST_P(PlacementTableLongRun, GivesTheSameSolidWhereverThePartLies) {
    const auto& [c, where] = GetParam();
    expectPlacedPart(c, where);
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<PartCase, Placement>>& tested) {
    std::string name = std::get<0>(tested.param).name + "_" + std::get<1>(tested.param).name;
    for (char& ch : name)
        if (ch == '-') ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Parts, PlacementTable,
                         ::testing::Combine(::testing::ValuesIn(cases()),
                                            ::testing::ValuesIn(ordinaryPlacements())),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Parts, PlacementTableLongRun,
                         ::testing::Combine(::testing::ValuesIn(cases()),
                                            ::testing::ValuesIn(allPlacements())),
                         caseName);

// The rods with a flat at every scale a user models at, from a watch part to a building, and moved
// 1e5 away: the line where the flat's floor meets the rod's side reaches over the floor's patch and
// is cut where it crosses the floor's edge (the end wall's rim). Small, the patch overhung that edge
// by the distance within which two places are one, and the line's end and its vertex stood that far
// beyond the rim by the rounding of the crossing (scaled by 1e-2, 5.5e-9 of the volume).
std::vector<Placement> flatPlacements() {
    std::vector<Placement> list;
    for (const auto& [name, scale] :
         {std::pair{"ScaledBy1e-4", 1e-4}, std::pair{"ScaledBy1e-3", 1e-3}, std::pair{"ScaledBy1e-2", 1e-2},
          std::pair{"ScaledBy1e3", 1e3}, std::pair{"ScaledBy1e4", 1e4}}) {
        Placement scaled{name};
        scaled.scale = scale;
        list.push_back(scaled);
    }
    Placement moved{"MovedBy1e5"};
    moved.offset = {1e5, -7e4, 3e4};
    list.push_back(moved);
    Placement small = turn("TurnedAHairScaledBy1e-2AndMoved", slanted, 3e-5);
    small.scale = 1e-2;
    small.offset = {1000, -700, 300};
    list.push_back(small);
    return list;
}

class FlatsAtEveryScale : public PlacementTable {};

TEST_P(FlatsAtEveryScale, GiveTheSameSolidWhereverThePartLies) {
    const auto& [c, where] = GetParam();
    expectPlacedPart(c, where);
}

INSTANTIATE_TEST_SUITE_P(Parts, FlatsAtEveryScale,
                         ::testing::Combine(::testing::ValuesIn([] {
                                                std::vector<PartCase> flats;
                                                for (const PartCase& c : cases())
                                                    if (c.name.find("WithAFlat") != std::string::npos)
                                                        flats.push_back(c);
                                                return flats;
                                            }()),
                                            ::testing::ValuesIn(flatPlacements())),
                         caseName);

// A rod through the torus's tube turned about the torus's axis to twenty places (from 0.01 rad on,
// the seam meridian at 0 among its neighbours), radial from inside the hole or upright through the
// tube's middle, each rod's sketch turned about its own axis too, so that its seam lands all round
// it: the same solid everywhere.
std::vector<PartCase> rodsRoundATorus() {
    const Feature torus{xz, circle(10, 0, 2), 0, 360.0, false};
    const double torusVolume = 2 * pi * pi * 10 * 4;
    std::vector<PartCase> list;
    for (int k = 0; k < 20; ++k) {
        const double a = 0.01 + k * 2 * pi / 20;
        const double b = 0.7 * k;
        const Vec3d radial{std::cos(a), std::sin(a), 0};
        const Vec3d across{-radial.y, radial.x, 0};
        const Vec3d up{0, 0, 1};
        const Frame radialSketch{radial * 5, radial, across * std::cos(b) + up * std::sin(b)};
        const Frame uprightSketch{radial * 10 + up * -5, up, radial * std::cos(b) + across * std::sin(b)};
        list.push_back({"Radial" + std::to_string(k), {torus, {radialSketch, circle(0, 0, 1), 10}},
                        torusVolume - radialRodInTorus(10, 2), 2});
        list.push_back({"Upright" + std::to_string(k), {torus, {uprightSketch, circle(0, 0, 1), 10}},
                        torusVolume - uprightRodInTorus(10, 2), 2});
    }
    return list;
}

class RodsRoundATorus : public ::testing::TestWithParam<PartCase> {};

TEST_P(RodsRoundATorus, CutTheSameSolidEverywhere) {
    expectPlacedPart(GetParam(), Placement{"AsDrawn"});
}

class RodsRoundATorusLongRun : public RodsRoundATorus {};

TEST_P(RodsRoundATorusLongRun, CutTheSameSolidEverywhere) {
    expectPlacedPart(GetParam(), Placement{"AsDrawn"});
}

std::string rodName(const ::testing::TestParamInfo<PartCase>& tested) {
    return tested.param.name;
}

INSTANTIATE_TEST_SUITE_P(Rods, RodsRoundATorus,
                         ::testing::ValuesIn([] {
                             std::vector<PartCase> first = rodsRoundATorus();
                             first.resize(2);  // the radial and the upright rod beside the seam
                             return first;
                         }()),
                         rodName);
INSTANTIATE_TEST_SUITE_P(Rods, RodsRoundATorusLongRun, ::testing::ValuesIn(rodsRoundATorus()), rodName);

// A cut drawn a hair from where a circle starts: a cylinder, extruded from a circle or turned from a
// rectangle with a side on the axis, and a turned tube, less everything beyond a plane along the axis
// (the half at y > d); and a plate less a groove whose circle starts a hair off the plate's top. The circle starts on its sketch's x axis, here turned by an angle e about the
// normal, so the seam of the wall (and of the tube's bore) lies e round from +x; the plane lies at
// y = d. Either is a hair of 1e-9 to 1e-5 of the radius, on either side, the other nought: the cut
// ends a hair before the seam or runs a hair past it. Kept: the disk's (or the ring's) part below
// the chord y = d, times the height 10, with one wall (the seam is where the surface's parameters
// start, not an edge of the part), whatever the turn of the whole part: a cut on the seam to
// rounding (a hair of 1e-9: 5e-9 off it) and one farther off but within the modelling tolerance
// alike, never refused and never made with the wall ending on the seam and the cut's face on the
// cut (the wedge between them off the volume).
struct SeamHair {
    std::string name;
    double angle;     // e, radians
    double distance;  // d, as a share of the outer radius
};

std::vector<SeamHair> seamHairs() {
    std::vector<SeamHair> list;
    for (const auto& [name, hair] : {std::pair{"1em9", 1e-9}, std::pair{"1em8", 1e-8}, std::pair{"1em7", 1e-7},
                                     std::pair{"1em6", 1e-6}, std::pair{"1em5", 1e-5}})
        for (const double side : {1.0, -1.0}) {
            const std::string sign = side > 0 ? "Past" : "Short";
            list.push_back({"SeamTurned" + sign + name, side * hair, 0});
            list.push_back({"CutMoved" + sign + name, 0, side * hair});
        }
    return list;
}

// The part of the disk of radius r below the chord y = d.
double diskBelow(double r, double d) {
    return pi * r * r / 2 + 2 * underCircle(r, 0, d);
}

struct HairCase {
    PartCase part;
    double hair;  // the larger of e and d, as a share of the radius
};

void PrintTo(const HairCase& c, std::ostream* os) {
    *os << c.part.name;
}

std::vector<HairCase> cutsAHairFromASeam() {
    std::vector<HairCase> list;
    for (const SeamHair& hair : seamHairs()) {
        const Vec3d xAxis{std::cos(hair.angle), std::sin(hair.angle), 0};
        const Frame base{{0, 0, 0}, {0, 0, 1}, xAxis};
        // The XZ plane turned by e about z: its x axis points to the seam, its y axis is z.
        const Frame section{{0, 0, 0}, cross(Vec3d{0, 0, 1}, xAxis) * -1, xAxis};
        const double d = 5 * hair.distance;
        const double share = std::max(std::abs(hair.angle), std::abs(hair.distance));
        const Feature cut{xyAt(-1), rectangle(0, d + 10, 40, 20), 12};
        list.push_back({{"HalfCylinder" + hair.name, {{base, circle(0, 0, 5), 10, {}, false}, cut},
                         10 * diskBelow(5, d), 4},
                        share});
        list.push_back({{"HalfATurnedCylinder" + hair.name,
                         {{section, rectangle(2.5, 5, 5, 10), 0, 360.0, false}, cut},
                         10 * diskBelow(5, d),
                         4},
                        share});
        // The same cylinder less everything beyond the plane x = d, across its seam (which lies along
        // +x where e is nought): past the axis, the cut crosses the seam of each end disk d from the
        // disk's centre, where the disk's parameters gather; the part left of the plane is the
        // part below the chord y = d turned a quarter.
        if (hair.distance != 0)
            list.push_back(
                {{"HalfATurnedCylinderCutAcrossItsSeam" + hair.name.substr(std::string("CutMoved").size()),
                  {{section, rectangle(2.5, 5, 5, 10), 0, 360.0, false},
                   {xyAt(-1), rectangle(d + 10, 0, 20, 40), 12}},
                  10 * diskBelow(5, d),
                  4},
                 share});
        // The tube r 2.5 .. 5: its bore's seam lies on the same side, half as far in distance.
        list.push_back({{"HalfATurnedTube" + hair.name,
                         {{section, rectangle(3.75, 5, 2.5, 10), 0, 360.0, false}, cut},
                         10 * (diskBelow(5, d) - diskBelow(2.5, d)),
                         6},
                        share});
        // The tool's seam: a half-round groove r 3 along the plate's top, its circle starting on
        // the top (turned by e off it) and its centre d above it. The groove takes the part of its
        // disk below the top, 3 d off the centre, over the plate's length.
        const Feature plate{xyAt(0), rectangle(0, 0, 60, 30), 10, {}, false};
        const double lift = 3 * hair.distance;
        const Frame groove{{-31, 0, 10 + lift}, {1, 0, 0}, {0, std::cos(hair.angle), std::sin(hair.angle)}};
        list.push_back({{"HalfRoundGroove" + hair.name,
                         {plate, {groove, circle(0, 0, 3), 62}},
                         18000 - 60 * diskBelow(3, -lift),
                         8},
                        share});
    }
    return list;
}

// The turns of the whole part (no moves or scales: the hair is what is tested).
std::vector<Placement> turnsOnly() {
    std::vector<Placement> list;
    for (const Placement& p : allPlacements())
        if (p.offset == Vec3d{0, 0, 0} && p.scale == 1) list.push_back(p);
    return list;
}

// Every row is made exactly, with its designed faces: the seam is where the surface's parameters
// start again, no feature of the part, and a cut beside it is cut as anywhere else (the seam moved
// away from it), a turned disk's centre left in the kept face too.
void expectHairCase(const HairCase& c, const Placement& where) {
    expectPlacedPart(c.part, where);
}

class CutsAHairFromASeam : public ::testing::TestWithParam<std::tuple<HairCase, Placement>> {};

TEST_P(CutsAHairFromASeam, AreMadeWithOneWallWhereverThePartLies) {
    const auto& [c, where] = GetParam();
    expectHairCase(c, where);
}

class CutsAHairFromASeamLongRun : public CutsAHairFromASeam {};

TEST_P(CutsAHairFromASeamLongRun, AreMadeWithOneWallWhereverThePartLies) {
    const auto& [c, where] = GetParam();
    expectHairCase(c, where);
}

std::string hairCaseName(const ::testing::TestParamInfo<std::tuple<HairCase, Placement>>& tested) {
    std::string name = std::get<0>(tested.param).part.name + "_" + std::get<1>(tested.param).name;
    for (char& ch : name)
        if (ch == '-') ch = '_';
    return name;
}

// The ordinary run: hairs of 1e-9 and 1e-7 on both sides, as drawn, turned by 3e-5 about the
// slanted axis and by a random turn.
INSTANTIATE_TEST_SUITE_P(Parts, CutsAHairFromASeam,
                         ::testing::Combine(::testing::ValuesIn([] {
                                                std::vector<HairCase> some;
                                                for (const HairCase& c : cutsAHairFromASeam())
                                                    if (c.hair < 2e-9 || (c.hair > 5e-8 && c.hair < 5e-7))
                                                        some.push_back(c);
                                                return some;
                                            }()),
                                            ::testing::ValuesIn([] {
                                                std::vector<Placement> some;
                                                for (const Placement& p : turnsOnly())
                                                    if (p.name == "AsDrawn" || p.name == "TurnedBy3e-5" ||
                                                        p.name == "RandomTurn0")
                                                        some.push_back(p);
                                                return some;
                                            }())),
                         hairCaseName);
INSTANTIATE_TEST_SUITE_P(Parts, CutsAHairFromASeamLongRun,
                         ::testing::Combine(::testing::ValuesIn(cutsAHairFromASeam()),
                                            ::testing::ValuesIn(turnsOnly())),
                         hairCaseName);

// What a cut beside a seam leaves of the operands, and what later features read of the face whose
// seam was moved for it. The cases a hair of 1e-7 before and past the seam.
std::vector<HairCase> movingHairCases() {
    std::vector<HairCase> some;
    for (const HairCase& c : cutsAHairFromASeam())
        if (c.hair > 5e-8 && c.hair < 5e-7) some.push_back(c);
    return some;
}

// The part's features as bodies of their own, all in one store (nothing subtracted).
DOdi::EvaluatedPart featuresAsBodies(PartCase c) {
    for (Feature& f : c.features) f.subtract = false;
    return DOdi::evaluate(DSLPRepParser::parseDocument(partText(c, Placement{"AsDrawn"})));
}

std::int64_t facesOf(const BRepDocument& store, const ShapeID& shape) {
    std::int64_t n = 0;
    for (const ShellID& shell : store.shape(shape).shells) n += static_cast<std::int64_t>(store.shell(shell).faces.size());
    return n;
}

// Every record the store held before is held after as it was: an operation adds records and never
// writes over one it found (a body kept for a later feature, a tool that cuts several bodies or a
// snapshot taken before would read records changed under it).
void expectRecordsKept(const BRepSnapshot& before, const BRepDocument& after) {
    const auto kept = [](const auto& old, const auto& now, const char* kind) {
        for (const auto& [id, record] : old) {
            const auto* found = now.find(id);
            ASSERT_NE(found, nullptr) << kind << " removed";
            EXPECT_TRUE(*found == record) << kind << " written over";
        }
    };
    kept(before.surfaces(), after.allSurfaces(), "surface");
    kept(before.curves(), after.allCurves(), "curve");
    kept(before.pcurves(), after.allPcurves(), "pcurve");
    kept(before.vertices(), after.allVertices(), "vertex");
    kept(before.edges(), after.allEdges(), "edge");
    kept(before.coedges(), after.allCoedges(), "coedge");
    kept(before.loops(), after.allLoops(), "loop");
    kept(before.faces(), after.allFaces(), "face");
}

// Every face of an extruded whole circle starts where its hint says: the profile's point at the
// hint's start angle is the surface's corner at the start of its u and v ranges; a turned face's
// straight profile is its first column. Readers of the hint
// (fitting (u, v) curves, finding where an intersection crosses the seam) measure the surface's
// parameters from that angle.
void expectHintsStartWhereSurfacesDo(const BRepDocument& store, const ShapeID& shape) {
    for (const ShellID& shell : store.shape(shape).shells)
        for (const FaceID& id : store.shell(shell).faces) {
            const Surface surface = store.surface(store.face(id).surface);
            if (!surface.geometryHint) continue;
            if (const auto* revolved = std::get_if<SurfaceGeometry::Revolved>(&surface.geometryHint->value())) {
                // A turned face's profile is its first column, from one end to the other.
                const NURBSCurve column = surface.geometry.boundaryUMin();
                std::vector<Vec3d> ends;
                if (const auto* line = revolved->profile.line()) ends = {line->start, line->end};
                if (ends.size() == 2 && length(ends[0] - column.startPoint()) > length(ends[0] - column.endPoint()))
                    std::swap(ends[0], ends[1]);
                if (ends.size() == 2) {
                    EXPECT_LT(length(ends[0] - column.startPoint()), 1e-8);
                    EXPECT_LT(length(ends[1] - column.endPoint()), 1e-8);
                }
                continue;
            }
            const auto* extruded = std::get_if<SurfaceGeometry::Extruded>(&surface.geometryHint->value());
            if (extruded == nullptr || !extruded->profile.arc() || extruded->profile.arc()->sweep() != 2 * pi) continue;
            const CurveElementType::Arc& arc = *extruded->profile.arc();
            const ArcFrame frame = arcFrame(arc.plane.normal);
            const double a = arc.startAngle.radians();
            const Vec3d start = arc.center + (frame.xAxis * std::cos(a) + frame.yAxis * std::sin(a)) * arc.radius;
            const NURBSSurface& geometry = surface.geometry;
            EXPECT_LT(length(geometry.point(geometry.parameterRangeU().lower, geometry.parameterRangeV().lower) - start),
                      1e-9 * arc.radius);
        }
}

// The same cut twice on the same kept body and tool: both results the designed solid, and neither
// operand changed by either cut.
TEST(CutsBesideASeam, LeaveTheirOperandsAsTheyWere) {
    for (const HairCase& c : movingHairCases()) {
        SCOPED_TRACE(c.part.name);
        const DOdi::EvaluatedPart bodies = featuresAsBodies(c.part);
        ASSERT_EQ(bodies.bodies.size(), 2u);
        BRepDocument& store = *bodies.store;
        for (int time = 0; time < 2; ++time) {
            SCOPED_TRACE(time);
            const BRepSnapshot before = store.snapshot();
            std::optional<ShapeID> made;
            try {
                made = performBooleanOperation(BooleanOp::subtraction, bodies.bodies[0], bodies.bodies[1], store).shape;
            } catch (const std::exception& error) {
                FAIL() << error.what();
            }
            ASSERT_TRUE(made.has_value());
            expectRecordsKept(before, store);
            EXPECT_NEAR(solidtest::signedVolume(store, *made), c.part.volume, 1e-9 * c.part.volume);
            EXPECT_EQ(facesOf(store, *made), c.part.faces);
            expectHintsStartWhereSurfacesDo(store, *made);
        }
    }
}

// A tool beside its own seam cutting two bodies, one after the other, with the same tool: the groove
// table's plate in two halves 29 long with a gap of 2 between them, along the groove. Each half is
// 29/60 of the grooved plate.
TEST(CutsBesideASeam, CutEveryBodyWithTheSameTool) {
    for (const HairCase& c : movingHairCases()) {
        if (c.part.name.rfind("HalfRoundGroove", 0) != 0) continue;
        SCOPED_TRACE(c.part.name);
        PartCase halves = c.part;
        const Frame base = halves.features[0].plane;
        halves.features[0] = Feature{base, rectangle(-15.5, 0, 29, 30), 10, {}, false};
        halves.features.insert(halves.features.begin() + 1, Feature{base, rectangle(15.5, 0, 29, 30), 10, {}, false});
        DOdi::EvaluatedPart part;
        try {
            part = DOdi::evaluate(DSLPRepParser::parseDocument(partText(halves, Placement{"AsDrawn"})));
        } catch (const std::exception& error) {
            FAIL() << error.what();
        }
        ASSERT_EQ(part.bodies.size(), 2u);
        const double volume = c.part.volume * 29 / 60;
        for (const ShapeID& body : part.bodies) {
            EXPECT_NEAR(solidtest::signedVolume(*part.store, body), volume, 1e-9 * volume);
            EXPECT_EQ(facesOf(*part.store, body), c.part.faces);
            expectHintsStartWhereSurfacesDo(*part.store, body);
        }
    }
}

// A later cut into a face whose seam was moved: a cylinder r 5, height 10, less the quarter x > 0,
// y > d (d a hair beside the seam, which lies on +x), then a blind hole r 1 drilled along +y from
// y = −7 to y = −3 through the kept wall, half a turn from where the seam was moved to. Removed by
// the hole: ∫ 2√(1 − x²) (√(25 − x²) − 3) dx over [−1, 1], with x = sin θ a smooth integrand over
// [−π/2, π/2], by quadrature. The same for a tube r 2.5 .. 5 turned about z, whose faces' seams
// all move together (the hole ends short of its bore).
TEST(CutsBesideASeam, LaterCutsIntoTheMovedFaceAreMadeRight) {
    const double hole = midpoints(
        [](double t) { return 2 * std::cos(t) * std::cos(t) * (std::sqrt(25 - std::sin(t) * std::sin(t)) - 3); },
        -pi / 2, pi / 2, 4000);
    for (const double d : {1e-7, -1e-7, 5e-6, -5e-6}) {
        SCOPED_TRACE(d);
        const Feature cylinder{xyAt(0), circle(0, 0, 5), 10, {}, false};
        const Frame section{{0, 0, 0}, {0, -1, 0}, {1, 0, 0}};
        const Feature tube{section, rectangle(3.75, 5, 2.5, 10), 0, 360.0, false};
        const Feature quarter{xyAt(-1), rectangle(10, d + 10, 20, 20), 12};
        const Feature drill{{{0, -7, 5}, {0, 1, 0}, {1, 0, 0}}, circle(0, 0, 1), 4};
        const double kept = 10 * (pi * 25 - underCircle(5, d, 5));
        const double keptOfTube = kept - 10 * (pi * 6.25 - underCircle(2.5, d, 2.5));
        for (const Placement& where : turnsOnly()) {
            if (where.name != "AsDrawn" && where.name != "TurnedBy3e-5" && where.name != "RandomTurn0") continue;
            SCOPED_TRACE(where.name);
            expectPlacedPart({"ThreeQuarters", {cylinder, quarter}, kept, 5}, where);
            expectPlacedPart({"ThreeQuartersDrilled", {cylinder, quarter, drill}, kept - hole, 7}, where);
            expectPlacedPart({"ThreeQuartersOfATube", {tube, quarter}, keptOfTube, 6}, where);
            expectPlacedPart({"ThreeQuartersOfATubeDrilled", {tube, quarter, drill}, keptOfTube - hole, 8}, where);
        }
    }
}

}  // namespace placementtable
}  // namespace
}  // namespace zintrel

