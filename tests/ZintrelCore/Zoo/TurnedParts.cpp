// Turned and round parts: shafts with steps, grooves, flats, keyways and cross holes, flanges with
// bolt circles, pulleys, gear blanks, knobs, collars with set screws, bushings, elbows and rings by
// partial and full turns. A turned body's volume is the turn's angle times the first moment of its
// section about the axis (Pappus), the section measured by ZooText's closed formulas; where a round
// hole meets a round wall, a 1-D quadrature.
#include <cmath>
#include <string>
#include <vector>

#include "ZintrelCore/Zoo/ZooPart.hpp"
#include "ZintrelCore/Zoo/ZooText.hpp"

namespace zintrel::zootest {
namespace turned {

const Vec3d origin{0, 0, 0}, zAxis{0, 0, 1};

// A section on the XZ plane turned a full turn about the z axis.
Sketch turnedSection(const std::string& name, const Path& section) {
    return {name, xz(), {section.text()}, {}, revolve(name, origin, zAxis)};
}

// The lens two discs of radii r and R whose centres lie d apart have in common.
double lens(double r, double R, double d) {
    return r * r * std::acos((d * d + r * r - R * R) / (2 * d * r)) + R * R * std::acos((d * d + R * R - r * r) / (2 * d * R)) -
           std::sqrt((-d + r + R) * (d + r - R) * (d - r + R) * (d + r + R)) / 2;
}

std::vector<ZooPart> shafts() {
    std::vector<ZooPart> parts;
    // Three steps: radius 10 over 30, 7.5 over 40, 5 over 20.
    const Path stepped = polygon({{0, 0}, {10, 0}, {10, 30}, {7.5, 30}, {7.5, 70}, {5, 70}, {5, 90}, {0, 90}});
    const double steppedVolume = pi * (100 * 30 + 56.25 * 40 + 25 * 20);
    parts.push_back({"SteppedShaft", document("Shaft", {turnedSection("Shaft", stepped)}), {{steppedVolume, 0}}});
    // A retaining-ring groove 0.6 deep and 1.2 wide turned into the middle step.
    parts.push_back({"SteppedShaftWithARetainingGroove",
                     document("Shaft", {turnedSection("Shaft", stepped),
                                        {"Groove", xz(), {rectangle(7.45, 50.6, 1.1, 1.2)}, {},
                                         revolve("Groove", origin, zAxis, std::nullopt, true)}}),
                     {{steppedVolume - pi * (56.25 - 6.9 * 6.9) * 1.2, 0}}});
    // The shaft of radius 6 and length 60 turned from a rectangle, and a flat or keyway cut into it
    // over 20 of its length from a plane parallel to its axis: on the side where the turn's seam
    // lies (+x), and a quarter turn round (+y). A flat at distance c from the axis takes the
    // circular segment beyond c; a keyway of width b down to c the strip between.
    const Sketch rod{"Section", xz(), {rectangle(3, 30, 6, 60)}, {}, revolve("Shaft", origin, zAxis)};
    const double rodVolume = pi * 36 * 60;
    parts.push_back({"TurnedShaftWithAFlatOnTheSeamSide",
                     document("Shaft", {rod, {"Flat", yzAt(5), {rectangle(0, 15, 20, 20)}, {}, cut("Flat", 3)}}),
                     {{rodVolume - 20 * circularSegment(6, 5), 0}}});
    parts.push_back({"TurnedShaftWithAFlatAQuarterTurnRound",
                     document("Shaft", {rod, {"Flat", xzAt(-5), {rectangle(0, 15, 20, 20)}, {}, cut("Flat", -3)}}),
                     {{rodVolume - 20 * circularSegment(6, 5), 0}}});
    parts.push_back({"TurnedShaftWithAKeywayOnTheSeamSide",
                     document("Shaft", {rod, {"Keyway", yzAt(4.5), {rectangle(0, 15, 3, 20)}, {}, cut("Keyway", 3)}}),
                     {{rodVolume - 20 * keywaySection(6, 3, 1.5), 0}}});
    parts.push_back({"TurnedShaftWithAKeywayAQuarterTurnRound",
                     document("Shaft", {rod, {"Keyway", xzAt(-4.5), {rectangle(0, 15, 3, 20)}, {}, cut("Keyway", -3)}}),
                     {{rodVolume - 20 * keywaySection(6, 3, 1.5), 0}}});
    // The same keyway in a rod extruded from a circle.
    parts.push_back({"ExtrudedRodWithAKeyway",
                     document("Rod", {{"Rod", xy(), {circle(0, 0, 6)}, {}, extrude("Rod", 60)},
                                      {"Keyway", yzAt(4.5), {rectangle(0, 15, 3, 20)}, {}, cut("Keyway", 3)}}),
                     {{rodVolume - 20 * keywaySection(6, 3, 1.5), 0}}});
    // A cross hole of radius 2.5 right through a rod of radius 8 at right angles: it takes the
    // common part of the two rods.
    parts.push_back({"ExtrudedRodWithACrossHole",
                     document("Pin", {{"Pin", xy(), {circle(0, 0, 8)}, {}, extrude("Pin", 60)},
                                      {"Cross hole", yzAt(-10), {circle(0, 30, 2.5)}, {}, cut("Cross hole", 20)}}),
                     {{pi * 64 * 60 - crossedRods(2.5, 8), 1}},
                     true});
    parts.push_back({"TurnedRodWithACrossHoleThroughItsSeam",
                     document("Pin", {{"Section", xz(), {rectangle(4, 30, 8, 60)}, {}, revolve("Pin", origin, zAxis)},
                                      {"Cross hole", yzAt(-10), {circle(0, 30, 2.5)}, {}, cut("Cross hole", 20)}}),
                     {{pi * 64 * 60 - crossedRods(2.5, 8), 1}}});
    return parts;
}

std::vector<ZooPart> flanges() {
    std::vector<ZooPart> parts;
    // A hub of radius 20 standing 30 on a flange of radius 50 and thickness 8, bored 10: six bolt
    // holes of radius 3.5 on the circle of radius 35, drilled from the flange's top, between the
    // turn's seam and its neighbours, and with one hole on the seam.
    const Path section = polygon({{10, 0}, {50, 0}, {50, 8}, {20, 8}, {20, 30}, {10, 30}});
    for (const double start : {30.0, 0.0}) {
        std::vector<std::string> holes;
        for (int k = 0; k < 6; ++k) {
            const double a = (start + 60 * k) * pi / 180;
            holes.push_back(circle(35 * std::cos(a), 35 * std::sin(a), 3.5));
        }
        parts.push_back({start == 0 ? "FlangeWithABoltHoleOnTheSeam" : "FlangeWithSixBoltHoles",
                         document("Flange", {turnedSection("Flange", section),
                                             {"Bolt holes", xyAt(8), holes, {}, cut("Bolt holes", -8)}}),
                         {{section.moments().revolved() - 6 * pi * 12.25 * 8, 7}}});
    }
    // A square flange (extruded) with a round spigot standing on it (a body of its own) and four
    // holes in the corners, bored through both.
    // The spigot stands on the flange, and the bore's rim lies on both: the mesh uses those edges
    // once each way for each body.
    ZooPart spigot{"SquareFlangeWithSpigot",
                     document("Square flange",
                              {{"Flange", xy(), {roundedRectangle(0, 0, 60, 60, 6)},
                                {circle(-22, -22, 3), circle(22, -22, 3), circle(-22, 22, 3), circle(22, 22, 3)}, extrude("Flange", 6)},
                               {"Spigot", xyAt(6), {circle(0, 0, 15)}, {}, extrude("Spigot", 10)},
                               {"Bore", xyAt(16), {circle(0, 0, 8)}, {}, cut("Bore", -16)}}),
                     {{(3600 - (4 - pi) * 36 - 4 * pi * 9 - pi * 64) * 6, 5}, {pi * (225 - 64) * 10, 1}}};
    spigot.inOrdinaryRun = true;
    spigot.scaledInOrdinaryRun = true;
    spigot.touching = true;
    parts.push_back(spigot);
    return parts;
}

std::vector<ZooPart> wheels() {
    std::vector<ZooPart> parts;
    // A V-belt pulley bored 6, its groove down to radius 24.
    const Path pulley = polygon({{6, 0}, {30, 0}, {30, 2}, {24, 8}, {30, 14}, {30, 16}, {6, 16}});
    parts.push_back({"VBeltPulley", document("Pulley", {turnedSection("Pulley", pulley)}), {{pulley.moments().revolved(), 1}}, true});
    // A pulley with a keyway broached through its bore.
    parts.push_back({"VBeltPulleyWithAKeywayInItsBore",
                     document("Pulley", {turnedSection("Pulley", pulley),
                                         {"Keyway", xy(), {rectangle(6.5, 0, 3, 2)}, {}, cut("Keyway", 16)}}),
                     {{pulley.moments().revolved() - 16 * (16 - halfDiscStrip(6, 1)), 1}}});
    // A gear blank of 24 teeth drawn tooth by tooth (root radius 26, tip 30, the tooth's flanks
    // straight), bored 5.
    {
        std::vector<Vec2d> teeth;
        const int n = 24;
        for (int k = 0; k < n; ++k) {
            const double a = 2 * pi * k / n, step = 2 * pi / n;
            for (const auto& [radius, fraction] : {std::pair{26.0, 0.0}, {30.0, 0.15}, {30.0, 0.4}, {26.0, 0.55}}) {
                const double t = a + step * fraction;
                teeth.push_back({snap(radius * std::cos(t)), snap(radius * std::sin(t))});
            }
        }
        const Path gear = polygon(teeth);
        parts.push_back({"GearBlankWith24Teeth",
                         document("Gear", {{"Gear", xy(), {gear.text()}, {circle(0, 0, 5)}, extrude("Gear", 10)}}),
                         {{(gear.moments().area - 25 * pi) * 10, 1}}});
    }
    // A disc with the rim cut down around a hub: the tool a ring whose outer wall lies outside the
    // disc all round, its hole the hub.
    parts.push_back({"DiscWithItsRimCutDownAroundTheHub",
                     document("Hub disc", {{"Disc", xy(), {circle(0, 0, 40)}, {}, extrude("Disc", 12)},
                                           {"Rim", xyAt(13), {circle(0, 0, 50)}, {circle(0, 0, 15)}, cut("Rim", -7)}}),
                     {{pi * 1600 * 12 - pi * (1600 - 225) * 6, 0}}});
    // The smallest island cut: a box whose top is cut away 10 deep all round a 20 × 20 island.
    parts.push_back({"BoxCutDownAroundASquareIsland",
                     "Document(\"Island\") {\n"
                     "  Sketch(\"Box\", plane: .xy) { Rectangle(center: (0, 0), width: 60, height: 60) } .extrude(\"Box\", height: 20)\n"
                     "  Sketch(\"T\", plane: .xy.offset(by: 21)) { Rectangle(center: (0, 0), width: 100, height: 100) } holes: { "
                     "Rectangle(center: (0, 0), width: 20, height: 20) }\n"
                     "  .extrude(\"T\", height: -11, operation: .subtract)\n"
                     "}",
                     {{40000, 0}}});
    // A knob: turned, its top edge rounded by 4, fluted by eight round cuts half outside its rim
    // (none on the turn's seam) over 12 of its height, and bored D-shaped for a shaft with a flat.
    {
        const Path section = [] {
            Path p(0, 0);
            p.lineTo(15, 0).lineTo(15, 16).arcTo(11, 20, 4, false).lineTo(0, 20).close();
            return p;
        }();
        std::vector<std::string> flutes;
        double flutesArea = 0;
        for (int k = 0; k < 8; ++k) {
            const double a = (22.5 + 45 * k) * pi / 180;
            const double x = snap(16 * std::cos(a)), y = snap(16 * std::sin(a));
            flutes.push_back(circle(x, y, 2));
            flutesArea += lens(2, 15, std::hypot(x, y));
        }
        Path d(2, 1.5);
        d.lineTo(-2, 1.5).arcTo(0, -2.5, 2.5, false).arcTo(2, 1.5, 2.5, false).close();
        parts.push_back({"FlutedKnobWithADBore",
                         document("Knob", {turnedSection("Knob", section),
                                           {"Flutes", xyAt(-1), flutes, {}, cut("Flutes", 13)},
                                           {"Bore", xy(), {d.text()}, {}, cut("Bore", 20)}}),
                         {{section.moments().revolved() - 12 * flutesArea - 20 * d.moments().area, 1}}});
    }
    return parts;
}

std::vector<ZooPart> ringsAndCollars() {
    std::vector<ZooPart> parts;
    // A collar turned from a ring section (bore 10, outside 16, 12 long) with a set screw hole of
    // radius 2.5 through its wall across the turn's seam (+x), and a quarter turn round (+y).
    const Sketch collar{"Section", xz(), {rectangle(13, 6, 6, 12)}, {}, revolve("Collar", origin, zAxis)};
    const double collarVolume = pi * (256 - 100) * 12 - radialHoleThroughWall(2.5, 10, 16);
    parts.push_back({"CollarWithASetScrewAcrossTheSeam",
                     document("Collar", {collar, {"Set screw", yzAt(20), {circle(0, 6, 2.5)}, {}, cut("Set screw", -12)}}),
                     {{collarVolume, 2}},
                     true});
    parts.push_back({"CollarWithASetScrewOffTheSeam",
                     document("Collar", {collar, {"Set screw", xzAt(-20), {circle(0, 6, 2.5)}, {}, cut("Set screw", 12)}}),
                     {{collarVolume, 2}}});
    // The same collar extruded from an annulus.
    parts.push_back({"ExtrudedCollarWithASetScrew",
                     document("Collar", {{"Ring", xy(), {circle(0, 0, 16)}, {circle(0, 0, 10)}, extrude("Ring", 12)},
                                         {"Set screw", yzAt(20), {circle(0, 6, 2.5)}, {}, cut("Set screw", -12)}}),
                     {{collarVolume, 2}}});
    // A flanged bushing.
    const Path bushing = polygon({{6, 0}, {9, 0}, {9, 20}, {13, 20}, {13, 23}, {6, 23}});
    parts.push_back({"FlangedBushing", document("Bushing", {turnedSection("Bushing", bushing)}), {{bushing.moments().revolved(), 1}}});
    // Elbows: a round bar of radius 8 bent a quarter turn at radius 40, and a tube (bore 6) the same.
    parts.push_back({"QuarterTurnBarElbow",
                     document("Elbow", {{"Section", xz(), {circle(40, 0, 8)}, {}, revolve("Elbow", origin, zAxis, 90)}}),
                     {{pi / 2 * 64 * pi * 40, 0}}});
    parts.push_back({"QuarterTurnTubeElbow",
                     document("Elbow", {{"Section", xz(), {circle(40, 0, 8)}, {circle(40, 0, 6)}, revolve("Elbow", origin, zAxis, 90)}}),
                     {{pi / 2 * 28 * pi * 40, 1}}});
    // A ring of round section turned a full turn (a torus), and a rectangular section turned half.
    parts.push_back({"RoundRing",
                     document("Ring", {{"Section", xz(), {circle(30, 0, 5)}, {}, revolve("Ring", origin, zAxis)}}),
                     {{2 * pi * pi * 30 * 25, 1}}});
    parts.push_back({"HalfTurnOfARectangularRing",
                     document("Half ring", {{"Section", xz(), {rectangle(25, 0, 10, 6)}, {}, revolve("Ring", origin, zAxis, 180)}}),
                     {{pi * 60 * 25, 0}}});
    // Large turned rings: a 100 × 100 section 1,450 from the axis, and a ring of 5 metres.
    parts.push_back({"TurnedRingOfRadius1450",
                     document("Large ring", {{"Section", xz(), {rectangle(1450, 0, 100, 100)}, {}, revolve("Ring", origin, zAxis)}}),
                     {{2 * pi * 1450 * 10000, 1}}});
    parts.push_back({"TurnedRingFiveMetresAcross",
                     document("Huge ring", {{"Section", xz(), {rectangle(2450, 0, 100, 100)}, {}, revolve("Ring", origin, zAxis)}}),
                     {{2 * pi * 2450 * 10000, 1}}});
    return parts;
}

}  // namespace turned

std::vector<ZooPart> turnedParts() {
    using namespace turned;
    std::vector<ZooPart> parts;
    for (auto* family : {shafts, flanges, wheels, ringsAndCollars}) {
        std::vector<ZooPart> some = family();
        parts.insert(parts.end(), some.begin(), some.end());
    }
    return parts;
}

}  // namespace zintrel::zootest
