// Parts written one by one, as a designer makes them in a week: brackets, plates with holes, slots,
// pockets, counterbores and countersinks, enclosures, heat sinks, thin walls, tiny and huge parts,
// sketches on faces of earlier bodies and on planes at odd angles, chains of cuts. Each volume is
// worked out beside the part from its design.
#include <cmath>
#include <string>
#include <vector>

#include "ZintrelCore/Zoo/ZooPart.hpp"
#include "ZintrelCore/Zoo/ZooText.hpp"

namespace zintrel::zootest {
namespace handwritten {

// The L section every angle bracket here starts from: a 60 long, 5 thick base and a 40 high, 5
// thick upright, drawn on the XZ plane and extruded 30 along −y.
const std::vector<Vec2d> angleSection{{0, 0}, {60, 0}, {60, 5}, {5, 5}, {5, 40}, {0, 40}};
constexpr double angleArea = 60 * 5 + 5 * 35;

std::vector<ZooPart> brackets() {
    std::vector<ZooPart> parts;
    // Two holes through the base, drawn on its top face, and one through the upright, drawn on its
    // outer face.
    parts.push_back({"AngleBracketWithHolesInBothLegs",
                     document("Angle bracket",
                              {{"Section", xz(), {polygon(angleSection).text()}, {}, extrude("Angle", 30)},
                               {"Base holes", xyAt(5), {circle(20, -15, 3), circle(45, -15, 3)}, {}, cut("Base holes", -5)},
                               {"Upright hole", yz(), {circle(-15, 25, 3)}, {}, cut("Upright hole", 5)}}),
                     {{angleArea * 30 - 3 * pi * 9 * 5, 3}},
                     true});
    // A U channel: holes up through its floor from below, a slot through each side wall.
    {
        const Path wallSlot = slot(-6, 18, -14, 18, 4);
        parts.push_back({"UChannelWithHolesAndWallSlots",
                         document("U channel",
                                  {{"Section", xz(),
                                    {polygon({{0, 0}, {50, 0}, {50, 30}, {45, 30}, {45, 5}, {5, 5}, {5, 30}, {0, 30}}).text()},
                                    {}, extrude("Channel", 20)},
                                   {"Floor holes", xy(), {circle(15, -10, 2.5), circle(35, -10, 2.5)}, {}, cut("Floor holes", 5)},
                                   {"Left slot", yz(), {wallSlot.text()}, {}, cut("Left slot", 5)},
                                   {"Right slot", yzAt(45), {wallSlot.text()}, {}, cut("Right slot", 5)}}),
                         {{500 * 20 - 2 * pi * 6.25 * 5 - 2 * 5 * wallSlot.moments().area, 4}}});
    }
    // An angle with a triangular gusset in its inside corner, a body of its own 10 to 14 behind the
    // front face.
    parts.push_back({"AngleWithGusset",
                     document("Gusseted angle",
                              {{"Section", xz(), {polygon(angleSection).text()}, {}, extrude("Angle", 30)},
                               {"Gusset", xzAt(10), {polygon({{5, 5}, {30, 5}, {5, 30}}).text()}, {}, extrude("Gusset", 4)}}),
                     {{angleArea * 30, 0}, {25.0 * 25 / 2 * 4, 0}}});
    // A Z bracket whose two flanges each carry a slot cut from their faces.
    {
        const std::vector<Vec2d> z{{0, 0}, {30, 0}, {30, 4}, {4, 4}, {4, 36}, {-22, 36}, {-22, 32}, {0, 32}};
        const double area = 30 * 4 + 4 * 28 + 26 * 4;
        const Path s1 = slot(12, -8, 24, -8, 5), s2 = slot(-16, -8, -7, -8, 5);
        parts.push_back({"ZBracketWithSlotsInBothFlanges",
                         document("Z bracket",
                                  {{"Section", xz(), {polygon(z).text()}, {}, extrude("Z", 16)},
                                   {"Lower slot", xyAt(4), {s1.text()}, {}, cut("Lower slot", -4)},
                                   {"Upper slot", xyAt(36), {s2.text()}, {}, cut("Upper slot", -4)}}),
                         {{area * 16 - 4 * (s1.moments().area + s2.moments().area), 2}}});
    }
    return parts;
}

std::vector<ZooPart> plates() {
    std::vector<ZooPart> parts;
    // Six holes drawn in the plate's own profile, and the same six drilled from its top face.
    std::vector<std::string> holes;
    for (double x : {20.0, 50.0, 80.0})
        for (double y : {15.0, 45.0}) holes.push_back(circle(x, y, 4));
    const double sixHoles = 100 * 60 * 8 - 6 * pi * 16 * 8;
    parts.push_back({"PlateWithSixHolesInItsProfile",
                     document("Plate", {{"Plate", xy(), {rectangle(50, 30, 100, 60)}, holes, extrude("Plate", 8)}}),
                     {{sixHoles, 6}},
                     true});
    parts.back().scaledInOrdinaryRun = true;
    parts.push_back({"PlateDrilledWithSixHolesFromItsTop",
                     document("Plate", {{"Plate", xy(), {rectangle(50, 30, 100, 60)}, {}, extrude("Plate", 8)},
                                        {"Drill", xyAt(8), holes, {}, cut("Drill", -8)}}),
                     {{sixHoles, 6}}});
    // Three slots, along x, along y and slanted, cut from the top face.
    {
        const Path a = slot(20, 25, 40, 25, 6), b = slot(55, 15, 55, 35, 6), c = slot(75, 10, 100, 40, 5);
        parts.push_back({"PlateWithThreeSlots",
                         document("Slotted plate",
                                  {{"Plate", xy(), {rectangle(60, 25, 120, 50)}, {}, extrude("Plate", 6)},
                                   {"Slots", xyAt(6), {a.text(), b.text(), c.text()}, {}, cut("Slots", -6)}}),
                         {{120 * 50 * 6 - 6 * (a.moments().area + b.moments().area + c.moments().area), 3}}});
    }
    // A pocket with rounded corners 4 deep, and a hole from the pocket's floor down through.
    parts.push_back({"PocketWithAHoleInItsFloor",
                     document("Pocketed plate",
                              {{"Plate", xy(), {rectangle(40, 25, 80, 50)}, {}, extrude("Plate", 10)},
                               {"Pocket", xyAt(10), {roundedRectangle(40, 25, 40, 24, 5)}, {}, cut("Pocket", -4)},
                               {"Hole", xyAt(6), {circle(40, 25, 3)}, {}, cut("Hole", -6)}}),
                     {{40000 - (960 - (4 - pi) * 25) * 4 - 9 * pi * 6, 1}}});
    // Four counterbores: the bores 5 deep from the top, then the holes from the bores' floors.
    {
        const std::vector<std::string> at5_5{circle(15, 15, 5.5), circle(65, 15, 5.5), circle(15, 65, 5.5), circle(65, 65, 5.5)};
        const std::vector<std::string> at3{circle(15, 15, 3), circle(65, 15, 3), circle(15, 65, 3), circle(65, 65, 3)};
        parts.push_back({"PlateWithFourCounterbores",
                         document("Counterbored plate",
                                  {{"Plate", xy(), {rectangle(40, 40, 80, 80)}, {}, extrude("Plate", 12)},
                                   {"Bores", xyAt(12), at5_5, {}, cut("Bores", -5)},
                                   {"Holes", xyAt(7), at3, {}, cut("Holes", -7)}}),
                         {{80 * 80 * 12 - 4 * pi * 30.25 * 5 - 4 * pi * 9 * 7, 4}},
                         true});
    }
    // A countersink turned about the hole's axis, its cone carried down to its apex inside the
    // hole: beyond the hole of radius r it takes π((R³ − r³)/3 − r²(R − r)), R its radius at the
    // top face.
    {
        const double r = 3, R = 6, t = 10;
        parts.push_back({"CountersinkCarriedToItsApex",
                         document("Countersunk plate",
                                  {{"Plate", xy(), {rectangle(30, 20, 60, 40)}, {circle(30, 20, r)}, extrude("Plate", t)},
                                   {"Countersink", xzAt(-20), {polygon({{30, t - R}, {30 + R + 1, t + 1}, {30, t + 1}}).text()}, {},
                                    revolve("Countersink", {30, 20, 0}, {0, 0, 1}, std::nullopt, true)}}),
                         {{60 * 40 * t - pi * r * r * t - pi * ((R * R * R - r * r * r) / 3 - r * r * (R - r)), 1}}});
    }
    // The countersink whose floor circle lies exactly on the hole's wall: a section from (0, 5.8)
    // over (2.2, 5.8) to (5.4, 9) turned about the axis of a hole of radius 2.2 through an 8 thick
    // plate; beyond the hole it takes π((4.4³ − 2.2³)/3 − 2.2² · 2.2).
    parts.push_back({"CountersinkWhoseFloorLiesOnTheHoleWall",
                     document("Countersunk plate",
                              {{"Plate", xy(), {rectangle(0, 0, 30, 30)}, {circle(0, 0, 2.2)}, extrude("Plate", 8)},
                               {"Countersink", xz(), {polygon({{0, 5.8}, {2.2, 5.8}, {5.4, 9}, {0, 9}}).text()}, {},
                                revolve("Countersink", {0, 0, 0}, {0, 0, 1}, std::nullopt, true)}}),
                     {{900 * 8 - pi * 2.2 * 2.2 * 8 - pi * ((4.4 * 4.4 * 4.4 - 2.2 * 2.2 * 2.2) / 3 - 2.2 * 2.2 * 2.2), 1}}});
    // Twenty holes, each a feature of its own, cut alternately from the top face and from the
    // bottom face.
    {
        std::vector<Sketch> sketches{{"Plate", xy(), {rectangle(100, 50, 200, 100)}, {}, extrude("Plate", 10)}};
        for (int i = 0; i < 20; ++i) {
            const double x = 10 + 20 * (i / 2), y = i % 2 == 0 ? 30 : 70;
            const std::string name = "Hole " + std::to_string(i + 1);
            if (i % 2 == 0) {
                sketches.push_back({name, xyAt(10), {circle(x, y, 3)}, {}, cut(name, -10)});
            } else {
                sketches.push_back({name, xy(), {circle(x, y, 3)}, {}, cut(name, 10)});
            }
        }
        ZooPart part{"PlateWithTwentyHolesCutOneByOne", document("Perforated plate", sketches),
                     {{200 * 100 * 10 - 20 * 9 * pi * 10, 20}}};
        part.timeScale = 3;
        parts.push_back(part);
    }
    return parts;
}

std::vector<ZooPart> housings() {
    std::vector<ZooPart> parts;
    // An enclosure: a box hollowed from its top down to a 2 thick floor, four bosses standing on the
    // floor (bodies of their own) drilled 10 deep from their tops, and five vent slots cut through
    // its right wall from outside.
    {
        std::vector<std::string> bosses, bossHoles, vents;
        for (const Vec2d c : {Vec2d{10, 10}, Vec2d{70, 10}, Vec2d{10, 50}, Vec2d{70, 50}}) {
            bosses.push_back(circle(c.x, c.y, 4));
            bossHoles.push_back(circle(c.x, c.y, 1.5));
        }
        double ventArea = 0;
        for (double z : {10.0, 16.0, 22.0, 28.0, 34.0}) {
            const Path vent = slot(15, z, 45, z, 3);
            vents.push_back(vent.text());
            ventArea += vent.moments().area;
        }
        const double boss = pi * 16 * 28 - pi * 2.25 * 10;
        parts.push_back({"EnclosureWithBossesAndVents",
                         document("Enclosure",
                                  {{"Box", xy(), {rectangle(40, 30, 80, 60)}, {}, extrude("Box", 40)},
                                   {"Cavity", xyAt(40), {rectangle(40, 30, 76, 56)}, {}, cut("Cavity", -38)},
                                   {"Bosses", xyAt(2), bosses, {}, extrude("Bosses", 28)},
                                   {"Boss holes", xyAt(30), bossHoles, {}, cut("Boss holes", -10)},
                                   {"Vents", yzAt(80), vents, {}, cut("Vents", -4)}}),
                         {{80 * 60 * 40 - 76 * 56 * 38 - 2 * ventArea, 5}, {boss, 0}, {boss, 0}, {boss, 0}, {boss, 0}},
                         true});
    }
    // A box with a lug standing out of each end (bodies of their own, flush with the box's bottom),
    // each lug drilled from its top.
    parts.push_back({"BoxWithDrilledLugs",
                     document("Lugged box",
                              {{"Box", xy(), {rectangle(0, 0, 60, 40)}, {}, extrude("Box", 25)},
                               {"Lugs", xy(), {rectangle(-38, 0, 16, 20), rectangle(38, 0, 16, 20)}, {}, extrude("Lugs", 6)},
                               {"Lug holes", xyAt(6), {circle(-40, 0, 3.25), circle(40, 0, 3.25)}, {}, cut("Lug holes", -6)}}),
                     {{60 * 40 * 25, 0}, {16 * 20 * 6 - pi * 3.25 * 3.25 * 6, 1}, {16 * 20 * 6 - pi * 3.25 * 3.25 * 6, 1}}});
    // A boss added on a block's top face, then one hole drilled down through both.
    // The hole's rim on the block's top face lies on the boss's bottom face too.
    ZooPart boss{"BossOnABlockDrilledThroughBoth",
                     document("Boss on block",
                              {{"Block", xy(), {rectangle(0, 0, 40, 40)}, {}, extrude("Block", 10)},
                               {"Boss", xyAt(10), {circle(0, 0, 8)}, {}, extrude("Boss", 10)},
                               {"Hole", xyAt(20), {circle(0, 0, 3)}, {}, cut("Hole", -20)}}),
                     {{16000 - 9 * pi * 10, 1}, {64 * pi * 10 - 9 * pi * 10, 1}}};
    boss.touching = true;
    parts.push_back(boss);
    return parts;
}

std::vector<ZooPart> heatSinks() {
    std::vector<ZooPart> parts;
    // Fifteen fins 2 thick at a pitch of 4 on a 5 thick base: drawn as one comb and extruded, and cut
    // from a block by fourteen slots, each a feature of its own. Both are 58 × 40 × 30.
    std::vector<Vec2d> comb{{0, 0}, {58, 0}};
    for (int i = 14; i >= 0; --i) {
        comb.push_back({4.0 * i + 2, 30});
        comb.push_back({4.0 * i, 30});
        if (i > 0) {
            comb.push_back({4.0 * i, 5});
            comb.push_back({4.0 * i - 2, 5});
        }
    }
    const double volume = (58 * 5 + 15 * 2 * 25) * 40;
    parts.push_back({"HeatSinkCombOfFifteenFins",
                     document("Heat sink", {{"Comb", xz(), {polygon(comb).text()}, {}, extrude("Fins", 40)}}),
                     {{volume, 0}},
                     true});
    std::vector<Sketch> sketches{{"Block", xy(), {rectangle(29, 20, 58, 40)}, {}, extrude("Block", 30)}};
    for (int i = 0; i < 14; ++i) {
        const std::string name = "Slot " + std::to_string(i + 1);
        sketches.push_back({name, xyAt(30), {rectangle(4.0 * i + 3, 20, 2, 42)}, {}, cut(name, -25)});
    }
    ZooPart cutOne{"HeatSinkCutByFourteenSlots", document("Heat sink", sketches), {{volume, 0}}};
    cutOne.timeScale = 3;
    parts.push_back(cutOne);
    return parts;
}

std::vector<ZooPart> sizes() {
    std::vector<ZooPart> parts;
    // Walls 0.2 thick: a box hollowed from the top to a 0.2 floor, and a tube.
    parts.push_back({"BoxWithWallsOfTwoTenths",
                     document("Thin box", {{"Box", xy(), {rectangle(0, 0, 20, 20)}, {}, extrude("Box", 10)},
                                           {"Cavity", xyAt(10), {rectangle(0, 0, 19.6, 19.6)}, {}, cut("Cavity", -9.8)}}),
                     {{4000 - 19.6 * 19.6 * 9.8, 0}}});
    parts.push_back({"TubeWithAWallOfTwoTenths",
                     document("Thin tube", {{"Tube", xy(), {circle(0, 0, 5)}, {circle(0, 0, 4.8)}, extrude("Tube", 30)}}),
                     {{pi * (25 - 4.8 * 4.8) * 30, 1}},
                     true});
    // A tenth of a millimetre: a plate with a hole, and a turned pin.
    parts.push_back({"PlateATenthLong",
                     document("Tiny plate", {{"Plate", xy(), {rectangle(0.05, 0.03, 0.1, 0.06)}, {circle(0.03, 0.03, 0.015)},
                                              extrude("Plate", 0.02)}}),
                     {{0.1 * 0.06 * 0.02 - pi * 0.015 * 0.015 * 0.02, 1}}});
    parts.push_back({"PinATenthLong",
                     document("Tiny pin", {{"Section", xz(), {polygon({{0, 0}, {0.025, 0}, {0.025, 0.08}, {0.02, 0.1}, {0, 0.1}}).text()}, {},
                                            revolve("Pin", {0, 0, 0}, {0, 0, 1})}}),
                     {{pi * 0.025 * 0.025 * 0.08 + pi * 0.02 / 3 * (0.025 * 0.025 + 0.025 * 0.02 + 0.02 * 0.02), 0}}});
    // Five metres: a plate with four holes, and a ring extruded from an annulus.
    parts.push_back({"PlateFiveMetresLong",
                     document("Huge plate",
                              {{"Plate", xy(), {rectangle(0, 0, 5000, 3000)},
                                {circle(-2000, -1000, 100), circle(2000, -1000, 100), circle(-2000, 1000, 100), circle(2000, 1000, 100)},
                                extrude("Plate", 50)}}),
                     {{5000.0 * 3000 * 50 - 4 * pi * 1e4 * 50, 4}}});
    parts.push_back({"RingFiveMetresAcross",
                     document("Huge ring", {{"Ring", xy(), {circle(0, 0, 2500)}, {circle(0, 0, 2400)}, extrude("Ring", 100)}}),
                     {{pi * (2500.0 * 2500 - 2400.0 * 2400) * 100, 1}}});
    return parts;
}

std::vector<ZooPart> oddPlanes() {
    std::vector<ZooPart> parts;
    // A hole drilled into a slab along a slanted axis, drawn on a plane tilted by θ about y above the
    // slab: its horizontal sections are ellipses of area πr²/cos θ, so it takes πr²t/cos θ. Once at
    // cos θ = 0.8, once at 30°, the formula taking the direction the text holds.
    const auto tiltedHole = [](const std::string& name, double c, double s) {
        const double nx = snap(s), nz = snap(c);
        const double cosTilt = nz / std::hypot(nx, nz);
        return ZooPart{name,
                       document("Slab with slanted hole",
                                {{"Slab", xy(), {rectangle(0, 0, 60, 60)}, {}, extrude("Slab", 10)},
                                 {"Hole", customPlane({0, 0, 20}, {nx, 0, nz}, {nz, 0, -nx}), {circle(0, 0, 4)}, {},
                                  cut("Hole", -40)}}),
                       {{36000 - pi * 16 * 10 / cosTilt, 1}}};
    };
    parts.push_back(tiltedHole("SlabWithAHoleSlantedByThreeInFive", 0.8, 0.6));
    parts.push_back(tiltedHole("SlabWithAHoleSlantedThirtyDegrees", std::cos(pi / 6), std::sin(pi / 6)));
    parts.back().inOrdinaryRun = true;
    // A block whose top is cut away above a plane through its top edge at x = 0, sloping down along
    // x by 0.28 in 0.96: the wedge W ∫ x tan a dx over the length.
    parts.push_back({"BlockWithItsTopSlopedOnATiltedPlane",
                     document("Sloped block",
                              {{"Block", xy(), {rectangle(20, 15, 40, 30)}, {}, extrude("Block", 20)},
                               {"Slope", customPlane({0, 0, 20}, {0.28, 0, 0.96}, {0.96, 0, -0.28}), {rectangle(20, 15, 60, 50)}, {},
                                cut("Slope", 30)}}),
                     {{24000 - 30 * 800 * (0.28 / 0.96), 0}}});
    return parts;
}

std::vector<ZooPart> drafts() {
    std::vector<ZooPart> parts;
    // A drafted extrusion scales its section by 1 + h tan a at height h about the section's centre,
    // so it holds A ∫_0^H (1 + h tan a)² dh = A ((1 + H tan a)³ − 1) / (3 tan a).
    const auto drafted = [](double area, double height, double degrees) {
        const double t = std::tan(degrees * pi / 180);
        return area * (std::pow(1 + height * t, 3) - 1) / (3 * t);
    };
    parts.push_back({"DraftedRoundBoss",
                     document("Drafted boss", {{"Boss", xy(), {circle(0, 0, 10)}, {}, extrude("Boss", 10, false, 2)}}),
                     {{drafted(pi * 100, 10, 2), 0}},
                     true});
    parts.push_back({"DraftedSquarePadTaperingIn",
                     document("Drafted pad", {{"Pad", xy(), {rectangle(0, 0, 30, 20)}, {}, extrude("Pad", 8, false, -3)}}),
                     {{drafted(600, 8, -3), 0}}});
    return parts;
}

}  // namespace handwritten

std::vector<ZooPart> handWrittenParts() {
    using namespace handwritten;
    std::vector<ZooPart> parts;
    for (auto* family : {brackets, plates, housings, heatSinks, sizes, oddPlanes, drafts}) {
        std::vector<ZooPart> some = family();
        parts.insert(parts.end(), some.begin(), some.end());
    }
    return parts;
}

}  // namespace zintrel::zootest
