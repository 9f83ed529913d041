// Everyday parts drawn on sketch planes tilted a hair off the coordinate planes, as a user gets them
// from a plane through three measured points or a face of a part turned by a rounding: tilts from
// 1e-9 to 1e-2 rad about the x axis, the y axis and a slanted axis, and planes facing down. Each
// part is written in the part-description language and evaluated as the application does: every
// curve drawn on a plane lies in it, and the part is a closed valid solid with the faces and the
// volume of the untilted one.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"

namespace zintrel {
namespace {
// Named: the program's test files are compiled together in batches.
namespace tiltedplanes {

using booleantest::pi;

// The language's plain decimals, to all the digits a double holds.
std::string digits(double x) {
    std::ostringstream out;
    out << std::fixed;
    out.precision(17);
    out << (std::abs(x) < 1e-17 ? 0.0 : x);
    return out.str();
}

std::string triple(Vec3d v) { return "(" + digits(v.x) + ", " + digits(v.y) + ", " + digits(v.z) + ")"; }

// The whole model turned by `radians` about the unit `axis` through the origin (Rodrigues).
struct Tilt {
    std::string name;
    Vec3d axis;
    double radians;

    Vec3d turned(Vec3d d) const {
        const double c = std::cos(radians);
        const double s = std::sin(radians);
        return d * c + cross(axis, d) * s + axis * (dot(axis, d) * (1 - c));
    }
};

void PrintTo(const Tilt& t, std::ostream* os) { *os << t.name; }

// A sketch plane of the untilted model: origin, normal and x axis.
struct Frame {
    Vec3d origin;
    Vec3d normal;
    Vec3d xAxis;
};

// One sketch and its operation: extruded along the plane's normal by `height`, or turned a full
// turn about the model's z axis when `revolve` is set.
struct Feature {
    Frame plane;
    std::string profiles;
    double height = 0;
    bool revolve = false;
    bool subtract = false;
};

struct PartCase {
    std::string name;
    std::vector<Feature> features;
    double volume;
    std::int64_t faces;
};

void PrintTo(const PartCase& c, std::ostream* os) { *os << c.name; }

// The text evaluates to one closed, valid body of the given volume (relative 1e-9) and faces.
void expectOneClosedBody(const std::string& text, double volume, int faces) {
    DOdi::EvaluatedPart part;
    try {
        part = DOdi::evaluate(DSLPRepParser::parseDocument(text));
    } catch (const std::exception& error) {
        FAIL() << error.what();
    }
    ASSERT_EQ(part.bodies.size(), 1u);
    EXPECT_NEAR(solidtest::signedVolume(*part.store, part.bodies[0]), volume, 1e-9 * volume);
    EXPECT_EQ(part.store->faceCount(), faces);
    solidtest::expectClosedValidSolid(
        *part.store, {part.store->faceCount(), part.store->edgeCount(), part.store->vertexCount()}, 1e-6);
}

std::string partText(const PartCase& c, const Tilt& tilt) {
    std::string text = "Document(\"Part\") {\n";
    int k = 0;
    for (const Feature& f : c.features) {
        const std::string name = "F" + std::to_string(k++);
        text += "  Sketch(\"" + name + "\", plane: (origin: " + triple(tilt.turned(f.plane.origin)) +
                ", normal: " + triple(tilt.turned(f.plane.normal)) + ", xAxis: " + triple(tilt.turned(f.plane.xAxis)) +
                ")) {\n" + f.profiles + "  }\n";
        if (f.revolve)
            text += "  .revolve(\"" + name + "\", axis: ((0, 0, 0), " + triple(tilt.turned({0, 0, 1})) + ")";
        else
            text += "  .extrude(\"" + name + "\", height: " + digits(f.height);
        text += f.subtract ? ", operation: .subtract)\n" : ")\n";
    }
    return text + "}";
}

const Frame xy{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
const Frame xyTop{{0, 0, 10}, {0, 0, 1}, {1, 0, 0}};
// Facing down: the plate is drawn on its top face and extruded down.
const Frame xyDown{{0, 0, 10}, {0, 0, -1}, {1, 0, 0}};
const Frame xz{{0, 0, 0}, {0, -1, 0}, {1, 0, 0}};

const std::string plate = "    Rectangle(center: (0, 0), width: 60, height: 30)\n";
const std::string hole = "    Circle(center: (7, 3), radius: 4)\n";
// A slot of two half circles r3 whose centres lie 20 apart, and a plate with rounded corners.
const std::string slot = "    Point(x: -10, y: -3)\n    Line(to: (10, -3))\n"
                         "    Arc(to: (10, 3), radius: 3, direction: .counterclockwise)\n"
                         "    Line(to: (-10, 3))\n"
                         "    Arc(to: (-10, -3), radius: 3, direction: .counterclockwise)\n    Close()\n";
const std::string roundedPlate = "    Rectangle(center: (0, 0), width: 60, height: 30).fillet(5)\n";

// A rod r13.5, 40 long, turned from its half section, and the plane 7.5 from its axis facing 301.25
// degrees round from +x (its x axis round the axis, its y axis along it), where a flat 12 long is
// drawn: the cut takes the disk's segment beyond that chord over the flat's length.
const Frame rodSection{{0, 0, 0}, {0, -1, 0}, {1, 0, 0}};
const std::string rod = "    Rectangle(center: (6.75, 20), width: 13.5, height: 40)\n";
const double flatFacing = 301.25 * pi / 180;
const Frame flatPlane{Vec3d{std::cos(flatFacing), std::sin(flatFacing), 0} * 7.5,
                      {std::cos(flatFacing), std::sin(flatFacing), 0},
                      {-std::sin(flatFacing), std::cos(flatFacing), 0}};
const std::string flat = "    Rectangle(center: (0, 30), width: 31, height: 12)\n";
const double rodWithAFlatVolume = pi * 13.5 * 13.5 * 40 - 12 * (13.5 * 13.5 * std::acos(7.5 / 13.5) -
                                                                7.5 * std::sqrt(13.5 * 13.5 - 7.5 * 7.5));

const double plateVolume = 60 * 30 * 10;
const double holeVolume = pi * 16 * 10;
const double slotVolume = (20 * 6 + pi * 9) * 10;
const double roundedPlateVolume = (60 * 30 - (100 - 25 * pi)) * 10;

std::vector<PartCase> parts() {
    return {
        // A hole drawn on the plate's top face and cut exactly to its bottom face.
        {"PlateWithAFlushHole", {{xy, plate, 10}, {xyTop, hole, -10, false, true}}, plateVolume - holeVolume, 7},
        // The same hole as a hole of the plate's sketch.
        {"PlateWithAHoleInItsSketch", {{xy, plate + "  } holes: {\n" + hole, 10}}, plateVolume - holeVolume, 7},
        {"PlateDrawnFacingDownWithAFlushHole",
         {{xyDown, plate, 10}, {xy, hole, 10, false, true}},
         plateVolume - holeVolume,
         7},
        {"PlateLessASlot", {{xy, plate, 10}, {xyTop, slot, -10, false, true}}, plateVolume - slotVolume, 10},
        {"RoundedPlateLessABlindHole",
         {{xy, roundedPlate, 10}, {xyTop, hole, -4, false, true}},
         roundedPlateVolume - holeVolume * 0.4,
         12},
        // A cylinder r10 h20 turned from its half section, less a hole drawn on its top face.
        {"TurnedCylinderLessAnOffCentreHole",
         {{xz, "    Rectangle(center: (5, 10), width: 10, height: 20)\n", 0, true},
          {{{0, 0, 20}, {0, 0, 1}, {1, 0, 0}}, "    Circle(center: (-4, 4), radius: 3)\n", -20, false, true}},
         pi * 100 * 20 - pi * 9 * 20,
         4},
        // The flat's floor and its two end walls join the rod's side and ends. The line where the
        // floor meets the rod's side, clipped to the faces' boxes, overhangs the floor's end walls by
        // the floor's size times the tilt.
        {"TurnedRodWithAFlat",
         {{rodSection, rod, 0, true}, {flatPlane, flat, 13.5, false, true}},
         rodWithAFlatVolume,
         6},
    };
}

// The tilts: the ones a sketch plane through measured points gets, including those where the
// curve makers and the arc hints used to disagree on the plane's frame (1.4e-5 to 4.5e-5 rad).
std::vector<Tilt> tilts() {
    std::vector<Tilt> list{{"Not", {0, 0, 1}, 0}};
    const std::vector<std::pair<std::string, Vec3d>> axes{
        {"AboutY", {0, 1, 0}}, {"AboutX", {1, 0, 0}}, {"AboutASlantedAxis", normalize(Vec3d{3, -2, 0.5})}};
    for (const auto& [axisName, axis] : axes)
        for (const auto& [angleName, radians] :
             std::vector<std::pair<std::string, double>>{{"1e_9", 1e-9},
                                                         {"1e_7", 1e-7},
                                                         {"1e_5", 1e-5},
                                                         {"1_4e_5", 1.4e-5},
                                                         {"3e_5", 3e-5},
                                                         {"4_5e_5", 4.5e-5},
                                                         {"1e_4", 1e-4},
                                                         {"4_47e_4", 4.47e-4},
                                                         {"1e_3", 1e-3},
                                                         {"1e_2", 1e-2}})
            list.push_back({axisName + angleName, axis, radians});
    return list;
}

class TiltedSketchPlanes : public ::testing::TestWithParam<std::tuple<PartCase, Tilt>> {};

TEST_P(TiltedSketchPlanes, MakeTheUntiltedPartsFacesAndVolume) {
    const auto& [c, tilt] = GetParam();
    expectOneClosedBody(partText(c, tilt), c.volume, c.faces);
}

INSTANTIATE_TEST_SUITE_P(Parts, TiltedSketchPlanes, ::testing::Combine(::testing::ValuesIn(parts()),
                                                                      ::testing::ValuesIn(tilts())),
                         [](const ::testing::TestParamInfo<std::tuple<PartCase, Tilt>>& param) {
                             return std::get<0>(param.param).name + "Tilted" + std::get<1>(param.param).name;
                         });

// A cylinder r 10, 20 high, less everything above a plane through its axis at half its height,
// the plane tilted off square by a hair: the cut is an ellipse (semi-axes 10 and 10 / cos θ) in the
// tilted plane, and what is left is exactly the lower half by symmetry, 1000π, with its side, its
// floor and the cut face. A plane up to 4.5e-4 rad off square used to be taken as square to the
// axis, its cut a circle square to the axis that left the tilted plane by up to 10 θ.
class CylinderCutByANearlySquarePlane : public ::testing::TestWithParam<double> {};

TEST_P(CylinderCutByANearlySquarePlane, KeepsTheLowerHalf) {
    const double theta = GetParam();
    const Vec3d normal{std::sin(theta), 0, std::cos(theta)};
    const Vec3d xAxis{std::cos(theta), 0, -std::sin(theta)};
    const std::string text = "Document(\"Part\") {\n"
                             "  Sketch(\"Base\", plane: .xy) {\n    Circle(center: (0, 0), radius: 10)\n  }\n"
                             "  .extrude(\"Cylinder\", height: 20)\n"
                             "  Sketch(\"Cut\", plane: (origin: (0, 0, 10), normal: " + triple(normal) +
                             ", xAxis: " + triple(xAxis) + ")) {\n"
                             "    Rectangle(center: (0, 0), width: 40, height: 40)\n  }\n"
                             "  .extrude(\"Cut\", height: 20, operation: .subtract)\n}";
    expectOneClosedBody(text, 1000 * pi, 3);
}

INSTANTIATE_TEST_SUITE_P(Tilts, CylinderCutByANearlySquarePlane,
                         ::testing::Values(1e-9, 1e-7, 1e-6, 1e-5, 4.4e-4, 1e-3),
                         [](const ::testing::TestParamInfo<double>& param) {
                             std::ostringstream name;
                             name << "Tilted" << param.param;
                             std::string text = name.str();
                             for (char& c : text)
                                 if (c == '-' || c == '.') c = '_';
                             return text;
                         });

// A ball r 5 turned half a turn about z from its section on the XZ plane, less a rod r 2 through its
// centre, the rod tilted by a hair off z: about x (its axis leaving the plane of the half ball's flat
// faces, which it crosses at the centre) or about y (its axis in that plane). The rod and the ball
// are each their own mirror image through the centre, which takes the half ball to the other half:
// what is left is half of the ball less the rod, (2/3)π(25 − 4)^(3/2), with its round face, its two
// flat faces and the rod's wall. A rod tilted 1e-8 rad about x was cut by the flat faces' plane in
// lines along its axis, 5e-8 off the plane 5 units from the centre, and its cuts ended inside the
// flat faces.
struct RodTilt {
    std::string name;
    Vec3d axis;
    double radians;
};

void PrintTo(const RodTilt& t, std::ostream* os) {
    *os << t.name;
}

class HalfBallLessATiltedRod : public ::testing::TestWithParam<RodTilt> {};

TEST_P(HalfBallLessATiltedRod, KeepsHalfOfTheBallLessTheRod) {
    const RodTilt& tilt = GetParam();
    const Vec3d k = tilt.axis;
    const auto turned = [&](Vec3d d) {
        return d * std::cos(tilt.radians) + cross(k, d) * std::sin(tilt.radians) +
               k * (dot(k, d) * (1 - std::cos(tilt.radians)));
    };
    const Vec3d normal = turned({0, 0, 1});
    const std::string text =
        "Document(\"Part\") {\n"
        "  Sketch(\"Section\", plane: .xz) {\n"
        "    Point(x: 0, y: -5)\n"
        "    Arc(to: (0, 5), radius: 5, direction: .counterclockwise)\n"
        "    Close()\n  }\n"
        "  .revolve(\"Ball\", axis: ((0, 0, 0), (0, 0, 1)), angle: .deg(180))\n"
        "  Sketch(\"Rod\", plane: (origin: " +
        triple(normal * -10) + ", normal: " + triple(normal) + ", xAxis: " + triple(turned({1, 0, 0})) +
        ")) {\n"
        "    Circle(center: (0, 0), radius: 2)\n  }\n"
        "  .extrude(\"Rod\", height: 20, operation: .subtract)\n}";
    const double volume = 2 * pi / 3 * std::pow(21.0, 1.5);
    expectOneClosedBody(text, volume, 4);
}

INSTANTIATE_TEST_SUITE_P(Tilts, HalfBallLessATiltedRod, ::testing::ValuesIn([] {
                             std::vector<RodTilt> list{{"Not", {1, 0, 0}, 0}};
                             for (const auto& [axisName, axis] :
                                  {std::pair{"AboutX", Vec3d{1, 0, 0}}, std::pair{"AboutY", Vec3d{0, 1, 0}}})
                                 for (const auto& [angleName, radians] :
                                      {std::pair{"1e_9", 1e-9}, std::pair{"1e_8", 1e-8},
                                       std::pair{"3e_8", 3e-8}, std::pair{"1e_7", 1e-7},
                                       std::pair{"3e_7", 3e-7}, std::pair{"1e_6", 1e-6}})
                                     list.push_back({std::string(axisName) + angleName, axis, radians});
                             return list;
                         }()),
                         [](const ::testing::TestParamInfo<RodTilt>& param) { return param.param.name; });

}  // namespace tiltedplanes
}  // namespace
}  // namespace zintrel
