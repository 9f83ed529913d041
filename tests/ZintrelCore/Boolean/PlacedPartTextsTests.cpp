// Parts placed away from the origin as a user places them: the part's text rewritten by the part
// language's own parser and formatter, every sketch plane the custom plane it turns into under a
// rigid motion and every revolve axis moved with it (tests/ZintrelCore/Support/PartTextPlacement.hpp,
// as the part zoo places its parts). The formatter writes ten decimals, so a placed part is drawn a
// few 1e-9 off where the exact motion would put it: a section's side along its turn's axis lies that
// far off the axis, and its turn is a tube thinner than the tolerance rather than nothing. Each part
// is evaluated as the application does and must come out one closed valid solid of the volume its
// design gives, wherever it stands. Sections and slots are measured by the zoo's closed formulas
// (ZooText.hpp): a path of lines and arcs as the language draws it, by Green's theorem.
#include <gtest/gtest.h>

#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Support/PartTextPlacement.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"
#include "ZintrelCore/Zoo/ZooText.hpp"

namespace zintrel {
namespace {
// Named: the program's test files are compiled together in batches.
namespace placedtexts {

constexpr double pi = std::numbers::pi;

struct TextPart {
    const char* name;
    std::string text;
    double volume;  // of the design
};

void PrintTo(const TextPart& part, std::ostream* os) {
    *os << part.name;
}

// A plate 25 × 40 × 6 with a slot 2.5 wide right through it, 15.5 long between its ends' centres
// and turned 17.5° (the zoo's SlottedPlate04): its ends, written to ten decimals, lie a hair closer
// than the diameter, so each round end is a little less than half a circle, its centre moved off the
// chord by the square root of that hair (8.3e-6), as the language draws it.
TextPart plateWithASlantedSlot() {
    const double a = 17.5 * pi / 180;
    const Vec2d d{zootest::snap(7.75 * std::cos(a)), zootest::snap(7.75 * std::sin(a))};
    const zootest::Path slot = zootest::slot(-d.x, -d.y, d.x, d.y, 2.5);
    return {"PlateWithASlantedSlot",
            zootest::document("Slotted plate",
                              {{"Plate", zootest::xy(), {zootest::rectangle(0, 0, 25, 40)}, {}, zootest::extrude("Plate", 6)},
                               {"Slots", zootest::xyAt(6), {slot.text()}, {}, zootest::cut("Slots", -6)}}),
            (25 * 40 - slot.moments().area) * 6};
}

// A flange turned from a section with a hub, less a bolt hole drilled from the top of its disk
// through the disk (the zoo's Flange01, one hole of twelve). The hole's caps lie in the disk's top
// and bottom, planes that are faces turned about the flange's axis: placed, their planes come out
// of the text a few 1e-9 apart, and must still be one plane each.
TextPart flangeLessABoltHole() {
    const zootest::Path section = zootest::polygon({{5, 0}, {42.5, 0}, {42.5, 4.5}, {19, 4.5}, {19, 32}, {5, 32}});
    return {"FlangeLessABoltHole",
            zootest::document("Flange", {{"Section", zootest::xz(), {section.text()}, {},
                                          zootest::revolve("Flange", {0, 0, 0}, {0, 0, 1})},
                                         {"Bolt holes", zootest::xyAt(4.5), {zootest::circle(-30.75, 0, 2.25)}, {},
                                          zootest::cut("Bolt holes", -4.5)}}),
            section.moments().revolved() - pi * 2.25 * 2.25 * 4.5};
}

// A plate five metres long and three wide, 50 thick, with four holes (the zoo's
// PlateFiveMetresLong). Placed, the sketch's axes as written are a hair off square: drawn through
// them, its far corners stood off the plane its caps lie in by more than their (u, v) curves may
// miss their curves.
TextPart plateFiveMetresLong() {
    return {"PlateFiveMetresLong",
            zootest::document("Huge plate",
                              {{"Plate", zootest::xy(), {zootest::rectangle(0, 0, 5000, 3000)},
                                {zootest::circle(-2000, -1000, 100), zootest::circle(2000, -1000, 100),
                                 zootest::circle(-2000, 1000, 100), zootest::circle(2000, 1000, 100)},
                                zootest::extrude("Plate", 50)}}),
            (5000.0 * 3000 - 4 * pi * 1e4) * 50};
}

// A V-belt pulley bored 6 with a keyway broached right through its bore (the zoo's
// VBeltPulleyWithAKeywayInItsBore): the keyway's caps lie in the pulley's end disks, and its sides
// cross the bore's wall. Placed, the disks are turned from the section's ends, the caps drawn on
// the keyway's own plane: two sketches' axes as written, a few 1e-11 apart.
TextPart pulleyWithAKeyway() {
    const zootest::Path section = zootest::polygon({{6, 0}, {30, 0}, {30, 2}, {24, 8}, {30, 14}, {30, 16}, {6, 16}});
    return {"PulleyWithAKeyway",
            zootest::document("Pulley", {{"Pulley", zootest::xz(), {section.text()}, {},
                                          zootest::revolve("Pulley", {0, 0, 0}, {0, 0, 1})},
                                         {"Keyway", zootest::xy(), {zootest::rectangle(6.5, 0, 3, 2)}, {},
                                          zootest::cut("Keyway", 16)}}),
            section.moments().revolved() - 16 * (16 - zootest::halfDiscStrip(6, 1))};
}

// A knob turned from a section with a side on the axis and a rounded top edge, bored 2 right
// through along its axis (the zoo's FlutedKnob01 without its flutes). The bore's caps lie in the
// knob's end disks, which are turned about the axis (polar parameters, a pole at the centre):
// placed, a cap comes out of the text up to 1.15e-9 off its disk, and its circle, carried onto the
// disk, must still cut it.
TextPart knobLessABore() {
    zootest::Path section(0, 0);
    section.lineTo(13.5, 0).lineTo(13.5, 20).arcTo(10.5, 23, 3, false).lineTo(0, 23).close();
    return {"KnobLessABore",
            zootest::document("Knob", {{"Section", zootest::xz(), {section.text()}, {},
                                        zootest::revolve("Knob", {0, 0, 0}, {0, 0, 1})},
                                       {"Bore", zootest::xy(), {zootest::circle(0, 0, 2)}, {}, zootest::cut("Bore", 23)}}),
            section.moments().revolved() - pi * 4 * 23};
}

// A custom plane facing out at `degrees` round the z axis at `distance` from it, its x axis running
// round the axis, its y axis along z (written as the zoo writes it, to ten decimals).
std::string planeFacing(double degrees, double distance) {
    const double a = degrees * pi / 180;
    const Vec3d n{zootest::snap(std::cos(a)), zootest::snap(std::sin(a)), 0};
    return zootest::customPlane({zootest::snap(n.x * distance), zootest::snap(n.y * distance), 0}, n, {-n.y, n.x, 0});
}

// A rod extruded from a circle of radius 10 drawn on a plane whose x axis is turned 22.5°, less a
// flat 0.6 deep along its top 8 facing +y: the flat's floor meets the rod's top in a chord 0.6 inside
// the rim. The trimming turned away every point beyond the box of nine samples of the top's circle,
// which at this turn of the top's (u, v) axes against the circle's start stops short of the chord's
// middle (by up to 8 % of the radius): the chord was read as off the top, the top was left uncut and
// the flat's cut on the wall ended inside it. Drawn unturned, or facing +x, the rod was cut.
TextPart rodWithAFlatAtItsRim() {
    const double R = 10, length = 30, depth = 0.6, along = 8;
    const double a = 22.5 * pi / 180;
    const std::string turnedXY = zootest::customPlane({0, 0, 0}, {0, 0, 1}, {zootest::snap(std::cos(a)), zootest::snap(std::sin(a)), 0});
    return {"RodWithAFlatAtItsRim",
            zootest::document("Rod", {{"Rod", turnedXY, {zootest::circle(0, 0, R)}, {}, zootest::extrude("Rod", length)},
                                      {"Flat", planeFacing(90, R - depth),
                                       {zootest::rectangle(0, length - along / 2 + 1, 2 * R, along + 2)}, {}, zootest::cut("Flat", R)}}),
            pi * R * R * length - zootest::circularSegment(R, R - depth) * along};
}

// A rod turned from a section 15.5 wide and 20 long, less a cross hole of radius 10 drilled 12 up
// from the side facing 33° (the zoo's RodCrossHole07). The hole breaks through the rod's end disk and
// meets it in two lines, each cut where it crosses the disk's seam. Placed, the disk, turned about an
// axis written to ten decimals, stands square to it only to the last decimal and lies 1e-9 off the
// lines' plane at its rim: the piece of a line from the seam to the rim is 5 long, and its (u, v)
// curve on the disk was held to a thousandth of its fitting tolerance, closer than the line lies to
// the disk, so the line was lost and the hole's cut on its wall ended inside. Turned 0.7°, the
// volume came out 1.07e-9 off: see rodLessAWideCrossHole.
// The rod stands from `bottom` up, its hole `z` above its bottom; the hole breaks through either end
// that lies nearer its axis than its radius.
TextPart rodLessACrossHole(const char* name, double R, double length, double r, double z, double facing,
                           double bottom = 0) {
    const std::string section = zootest::rectangle(R / 2, bottom + length / 2, R, length);
    const std::string hole = zootest::circle(0, bottom + z, r);
    const double common = zootest::crossedRods(r, R) - zootest::crossedRodsBeyond(r, R, length - z) -
                          zootest::crossedRodsBeyond(r, R, z);
    const zootest::Sketch rod{
        "Section", zootest::xz(), {section}, {}, zootest::revolve("Rod", {0, 0, 0}, {0, 0, 1})};
    const zootest::Sketch crossHole{
        "Cross hole", planeFacing(facing, -(R + 2)), {hole}, {}, zootest::cut("Cross hole", 2 * R + 4)};
    return {name, zootest::document("Rod", {rod, crossHole}), pi * R * R * length - common};
}

TextPart rodLessACrossHoleThroughItsEnd() {
    return rodLessACrossHole("RodLessACrossHoleThroughItsEnd", 15.5, 20, 10, 12, 33);
}

// The same rod standing 6 up from the section's plane's origin, its hole 8 above its bottom: the
// hole breaks through the lower end disk, turned from a radius that runs from the axis out. Placed,
// that radius starts a hair off the axis (the text's rounding times its height), and the disk's
// turning was measured from the direction of that hair.
// The curves where the hole meets the rod's wall are traced round the hole from a direction fixed
// in space, and cut where they pass the rod's lower rim. Turned 161° (the zoo's third placement),
// they came back into the wall within a sample of where the tracing began, and the piece from
// there on was too short to keep: the other piece ended where the tracing began, 0.043 above the
// rim, and the cut was refused as ending inside the wall.
TextPart rodLessACrossHoleThroughItsLowerEnd() {
    return rodLessACrossHole("RodLessACrossHoleThroughItsLowerEnd", 15.5, 20, 10, 8, 33, 6);
}

// The same rod with holes that only just break through its lower or its upper end, 0.01 and 1e-3
// beyond the end disk: the hole's wall leaves the rod for a few degrees round the hole only, and
// opens a strip 0.89 and 0.28 wide (2√(r² − a²)) in the end disk. The hole's wall meets the disk
// along the strip's sides at 2.6° and 0.8° (its cosine a / r). The disk's copy of each side ended
// where the disk's placing stopped accepting points, 1.55e-7 past the rim, the wall's on the rim: the
// two copies' middles lay 7.75e-8 apart, and faces meeting that sharply were refused as a wall that
// thin, even drawn where it stands.
// A rod 26 long, the hole breaking through one end by 1e-4 or 1e-5 and 6 from the other: the strips
// are 0.089 and 0.028 wide, each about the end disk's centre, cut by the disk's seam. The strip's
// piece was refused as having no point to classify it by: every point tried lay within a thousandth
// of the piece's size (0.031) of its loop. Where the hole leaves the rod's wall it does so over 0.028
// of the rim, a third of a step of the tracing round the hole: turned 0.7°, the samples either side
// of it lay on the wall, the curve was not cut at the rim, and the disk's lines met no curve there.
std::vector<TextPart> rodsLessACrossHoleThatGrazesAnEnd() {
    return {
        rodLessACrossHole("RodLessACrossHoleGrazingItsLowerEnd", 15.5, 20, 10, 10 - 0.01, 33, 6),
        rodLessACrossHole("RodLessACrossHoleGrazingItsLowerEndByAThousandth", 15.5, 20, 10, 10 - 1e-3, 33, 6),
        rodLessACrossHole("RodLessACrossHoleGrazingItsUpperEnd", 15.5, 20, 10, 10 + 1e-3, 33, 6),
        rodLessACrossHole("RodLessACrossHoleGrazingItsLowerEndBy1e_4", 15.5, 26, 10, 10 - 1e-4, 33, 6),
        rodLessACrossHole("RodLessACrossHoleGrazingItsLowerEndBy1e_5", 15.5, 26, 10, 10 - 1e-5, 33, 6),
        rodLessACrossHole("RodLessACrossHoleGrazingItsUpperEndBy1e_4", 15.5, 26, 10, 16 + 1e-4, 33, 6),
        rodLessACrossHole("RodLessACrossHoleGrazingItsUpperEndBy1e_5", 15.5, 26, 10, 16 + 1e-5, 33, 6)};
}

// The rod 26 long, its hole d short of its lower end's reach: d > 0 breaks through the end by d,
// d < 0 leaves a wall -d thick along the hole's lowest line. Each is made, or refused by a message
// naming a feature smaller than the modelling tolerance: a wall a hair thick cannot be made, and was
// left with the disk's edge along the hole's lowest line unpaired, an open solid; grazes by 1e-6 and
// 1e-8, turned, had the disk's line pieces 3e-4 long held to 1e-7 of their own size and were refused
// fitting them. The rod 20 long reaches both ends' planes.
// A hole that stays inside the end by no more than the distance at which points are one (ten times
// part evaluation's store tolerance of 1e-9), or breaks through it by no more than that tolerance,
// touches the end along its lowest line, from rim to rim: the exact touch at every placement, 1e-8
// inside, and at scale 1e-3 the grazes and 1e-6 inside. The hole's wall and the end disk only touch
// along that line, and neither keeps it; the hole meets the rod's wall in a curve that comes down to
// the rim at one point and turns back. The wall's rim was cut there and the disk's was not, and the
// build was left with the wall's arcs of the rim unpaired. A boss whose floor touches a cross hole
// the same way is made (CutsOnCutBodies), so a touch is not refused as a thin wall.
struct EndCase {
    TextPart part;
    // Placements (by name) where the row fails for a cause of its own, and that cause.
    std::vector<std::pair<std::string, std::string>> known = {};
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.part.name;
}

std::vector<EndCase> crossHolesAtAnEnd() {
    std::vector<EndCase> cases;
    for (const auto& [d, name] :
         std::vector<std::pair<double, const char*>>{{1e-6, "RodLessACrossHoleGrazingItsLowerEndBy1e_6"},
                                                     {1e-8, "RodLessACrossHoleGrazingItsLowerEndBy1e_8"},
                                                     {0.0, "RodLessACrossHoleTouchingItsLowerEnd"},
                                                     {-1e-8, "RodLessACrossHole1e_8InsideItsLowerEnd"},
                                                     {-1e-6, "RodLessACrossHole1e_6InsideItsLowerEnd"}})
        cases.push_back({rodLessACrossHole(name, 15.5, 26, 10, 10 - d, 33, 6)});
    // Turned as written to ten decimals, the touching hole breaks through the end by about the store
    // tolerance: the end disk's plane meets the hole's wall in one line of touch, while the curve the
    // hole's wall meets the rod's wall in leaves the wall over 3e-4 of the rim (a graze), and the
    // disk's arc of the rim across that gap is left unpaired.
    const std::string twoWays = "the touch is a line of touch on the end disk and a graze on the rod's wall";
    const std::string pole =
        "the end disk's line of touch through its pole is not fitted at scale 1e4 (max error 1.8e5)";
    cases[1].known = {{"TurnedAndMoved", "the rim's arc across the strip 9e-4 wide is left unpaired"}};
    cases[2].known = {{"Turned", twoWays}, {"TurnedAndMoved", twoWays}, {"Scaled1e4", pole}};
    cases[4].known = {{"Scaled1e_3", "made as a touch, its volume 3.6e-8 of it below the design's"}};
    cases.push_back({rodLessACrossHole("RodLessACrossHoleTouchingBothEnds", 15.5, 20, 10, 10, 33, 6)});
    // Turned 161° and moved, the upper end's line of touch lies 1e-9 beside that disk's pole: its piece
    // out of the pole was fitted from a point whose angle is undefined (max error 0.61) before it took
    // the radial line a plane's line takes.
    cases.back().known = {{"Turned", twoWays},
                          {"TurnedAndMoved", twoWays},
                          {"TurnedAHair", twoWays},
                          {"TurnedAHairAndMoved", twoWays},
                          {"Scaled1e4", pole}};
    return cases;
}

// The same touch on faces of other kinds: a plate 30 × 20 × 10 less a cross hole of radius 3 whose
// wall touches the plate's bottom along a line from side to side (the plate's edges are edges, where
// the rod's rims are not); a block less a rod of radius 5 turned about z, its wall touching the
// block's side along the line where the rod's turning starts (its seam), the rod right through the
// block; and the rod less a block that touches its wall there from outside, which takes nothing away.
std::vector<EndCase> touchesOfAFace() {
    const double r = 3;
    const zootest::Sketch plate{
        "Plate", zootest::xy(), {zootest::rectangle(0, 0, 30, 20)}, {}, zootest::extrude("Plate", 10)};
    const zootest::Sketch crossHole{
        "Cross hole", zootest::yzAt(-20), {zootest::circle(0, r, r)}, {}, zootest::cut("Cross hole", 40)};
    const double R = 5;
    const std::string section = zootest::rectangle(R / 2, 5, R, 14);
    const zootest::Sketch block{"Block",
                                zootest::xy(),
                                {zootest::rectangle((R - 20) / 2, 0, R + 20, 30)},
                                {},
                                zootest::extrude("Block", 10)};
    const zootest::Sketch rod{
        "Rod", zootest::xz(), {section}, {}, zootest::revolve("Rod", {0, 0, 0}, {0, 0, 1})};
    const zootest::Sketch rodCut{"Rod",
                                 zootest::xz(),
                                 {section},
                                 {},
                                 zootest::revolve("Rod", {0, 0, 0}, {0, 0, 1}, std::nullopt, true)};
    const zootest::Sketch blockBeside{
        "Block", zootest::xyAt(-4), {zootest::rectangle(R + 10, 0, 20, 30)}, {}, zootest::cut("Block", 18)};
    return {{{"PlateLessACrossHoleTouchingItsBottom", zootest::document("Plate", {plate, crossHole}),
              30 * 20 * 10 - pi * r * r * 30}},
            {{"BlockLessARodTouchingItsSideAlongTheRodsSeam", zootest::document("Block", {block, rodCut}),
              (R + 20) * 30 * 10 - pi * R * R * 10}},
            {{"RodLessABlockTouchingItsSeamFromOutside", zootest::document("Rod", {rod, blockBeside}),
              pi * R * R * 14}}};
}

// A rod turned from a section 19 wide and 35 long, less a cross hole of radius 14.25 right through
// it at half its length, facing 315° (the zoo's RodCrossHole05). The curves where the hole meets the
// wall are about as large as the faces they bound, and their (u, v) curves stray to one side of
// them over every span: held to 1e-8 of the curves' size the volume came out 2.4e-9 off.
TextPart rodLessAWideCrossHole() {
    return rodLessACrossHole("RodLessAWideCrossHole", 19, 35, 14.25, 17.25, 315);
}

// A Z bracket extruded 16 from its section, less a slot cut from the top face of its upper flange
// down through it (the zoo's ZBracketWithSlotsInBothFlanges, its upper slot): the slot's cap lies in
// that face, 36 from the section's plane. Turned 1e-5 to 4.5e-5 rad, the section's plane is written
// with a normal up to 1e-9 longer than a unit: drawn through it, the face stood 2.5e-8 above the
// slot's plane, more than faces in one plane may be apart, and the cut left a skin over the slot.
TextPart zBracketWithASlot() {
    const zootest::Path section =
        zootest::polygon({{0, 0}, {30, 0}, {30, 4}, {4, 4}, {4, 36}, {-22, 36}, {-22, 32}, {0, 32}});
    const zootest::Path slot = zootest::slot(-16, -8, -7, -8, 5);
    return {"ZBracketWithASlot",
            zootest::document("Z bracket",
                              {{"Section", zootest::xz(), {section.text()}, {}, zootest::extrude("Z", 16)},
                               {"Slot", zootest::xyAt(36), {slot.text()}, {}, zootest::cut("Slot", -4)}}),
            section.moments().area * 16 - 4 * slot.moments().area};
}

std::vector<TextPart> parts() {
    return {
        zBracketWithASlot(),
        knobLessABore(),
        plateFiveMetresLong(),
        pulleyWithAKeyway(),
        flangeLessABoltHole(),
        // A shaft turned from a section 7.5 wide and 40 long with a side on the axis, less a
        // retaining-ring groove 0.6 deep and 1.2 wide turned into it (the groove's section reaches
        // 0.5 beyond the shaft). The groove's floor, the tool's bore, lies wholly inside the shaft:
        // its rays towards the axis pass the tube the shaft's side on the axis turns into.
        {"ShaftLessAGroove",
         "Document(\"Shaft\") {\n"
         "  Sketch(\"Shaft\", plane: .xz) {\n"
         "    Rectangle(center: (3.75, 20), width: 7.5, height: 40)\n"
         "  }\n"
         "  .revolve(\"Shaft\", axis: ((0, 0, 0), (0, 0, 1)))\n"
         "  Sketch(\"Groove\", plane: .xz) {\n"
         "    Rectangle(center: (7.45, 20.6), width: 1.1, height: 1.2)\n"
         "  }\n"
         "  .revolve(\"Groove\", axis: ((0, 0, 0), (0, 0, 1)), operation: .subtract)\n"
         "}\n",
         pi * 7.5 * 7.5 * 40 - pi * (7.5 * 7.5 - 6.9 * 6.9) * 1.2},
        plateWithASlantedSlot(),
        rodWithAFlatAtItsRim(),
        rodLessACrossHoleThroughItsEnd(),
        rodLessACrossHoleThroughItsLowerEnd(),
        rodLessAWideCrossHole(),
    };
}

// A placement, printed by its name.
struct Where {
    placementtest::Placement placement;
    double scale = 1;  // the part made this many times larger before it is placed
};

void PrintTo(const Where& where, std::ostream* os) {
    *os << where.placement.name;
}

// The zoo's placements (turned 0.7°, 37.5° and 161° about slanted axes and moved metres away), the
// same turns without the move, and turns that keep the planes' normals exact (about z, a quarter
// about x), where the side stays on the axis.
std::vector<Where> placements() {
    const double degree = pi / 180;
    return {
        {{"AsDrawn", {0, 0, 1}, 0, {0, 0, 0}}},
        {{"TurnedAHairAndMoved", {1, 2, 2}, 0.7 * degree, {1000, -2000, 1500}}},
        {{"TurnedAndMoved", {-3, 1, 4}, 37.5 * degree, {-4000, 2500, 3000}}},
        {{"TurnedOverAndMovedFar", {2, -5, 1}, 161 * degree, {20000, 10000, -30000}}},
        {{"TurnedAHair", {1, 2, 2}, 0.7 * degree, {0, 0, 0}}},
        {{"Turned", {-3, 1, 4}, 37.5 * degree, {0, 0, 0}}},
        {{"TurnedAboutZ", {0, 0, 1}, 30 * degree, {0, 0, 0}}},
        {{"TurnedAQuarterAboutX", {1, 0, 0}, 90 * degree, {0, 0, 0}}},
    };
}

// The zoo's placements, and the part made a thousand times smaller, a thousand and ten thousand
// times larger, and moved a million away.
std::vector<Where> placementsAndScales() {
    std::vector<Where> list = placements();
    list.push_back({{"Scaled1e_3", {0, 0, 1}, 0, {0, 0, 0}}, 1e-3});
    list.push_back({{"Scaled1e3", {0, 0, 1}, 0, {0, 0, 0}}, 1e3});
    list.push_back({{"Scaled1e4", {0, 0, 1}, 0, {0, 0, 0}}, 1e4});
    list.push_back({{"Moved1e6", {0, 0, 1}, 0, {1e6, -7e5, 3e5}}});
    return list;
}

// Turns by a hair, 1e-7 to 1e-2 rad about slanted axes, with and without a move, as a part picked
// off a face a rounding out of square gets them. Between about 1e-5 and 4.5e-5 rad a unit normal's
// largest component lies within 1e-9 of 1 and is written as 1 (the formatter writes a number that
// near a whole one as the whole one), so the normal as written is up to 1e-9 longer than a unit.
// At 4.47e-4 rad the same component lies 1e-7 below 1, and a profile's end drawn onto the axis of
// its turn stands 1.6e-9 off it.
// Not 1e-9: there the turn's own components (below 1e-9, written as 0 where positive) are lost from
// some axes and kept in others, and the text turns a section's side off its axis by 2e-10, a part
// 1e-9 larger than the design by its own text (the sketch tables write their planes to every digit
// and take 1e-9).
std::vector<Where> hairTurns() {
    return {
        {{"Turned1e_7AndMoved", {1, 2, 2}, 1e-7, {1000, -2000, 1500}}},
        {{"Turned1_4e_5", {2, -5, 1}, 1.4e-5, {0, 0, 0}}},
        {{"Turned3e_5AndMoved", {1, 2, 2}, 3e-5, {1000, -2000, 1500}}},
        {{"Turned4_5e_5", {-3, 1, 4}, 4.5e-5, {0, 0, 0}}},
        {{"Turned4_5e_5AndMoved", {-3, 1, 4}, 4.5e-5, {1000, -2000, 1500}}},
        {{"Turned4_47e_4", {2, -5, 1}, 4.47e-4, {0, 0, 0}}},
        {{"Turned1e_2AndMoved", {-3, 1, 4}, 1e-2, {-4000, 2500, 3000}}},
    };
}

// The rod whose cross hole breaks through its lower end, turned about its hole's axis (facing 33°,
// level) by angles round 36.87°, either way: the hole's wall leaves the lower end 36.87° either side
// of straight down round the hole (its cosine 8/10, the hole's height over its radius), so these
// turns carry that crossing past the direction the tracing round the hole starts from, a tenth of a
// degree at a time, through the width of one of its samples. Every one is the same solid: before,
// some were refused and some came out open, their volume 3e-7 and 5e-7 off, reported as made.
std::vector<Where> turnsAboutTheHole() {
    const double degree = pi / 180;
    const Vec3d hole{std::cos(33 * degree), std::sin(33 * degree), 0};
    return {
        {{"TurnedAboutTheHole36_9", hole, 36.9 * degree, {0, 0, 0}}},
        {{"TurnedAboutTheHole37", hole, 37 * degree, {0, 0, 0}}},
        {{"TurnedAboutTheHole37_1", hole, 37.1 * degree, {0, 0, 0}}},
        {{"TurnedAboutTheHole37_2", hole, 37.2 * degree, {0, 0, 0}}},
        {{"TurnedAboutTheHole37_3", hole, 37.3 * degree, {0, 0, 0}}},
        {{"TurnedBackAboutTheHole36_9", hole, -36.9 * degree, {0, 0, 0}}},
        {{"TurnedBackAboutTheHole37", hole, -37 * degree, {0, 0, 0}}},
        {{"TurnedBackAboutTheHole37_1", hole, -37.1 * degree, {0, 0, 0}}},
        {{"TurnedBackAboutTheHole37_2", hole, -37.2 * degree, {0, 0, 0}}},
        {{"TurnedBackAboutTheHole37_3", hole, -37.3 * degree, {0, 0, 0}}},
    };
}

class PlacedPartTexts : public ::testing::TestWithParam<std::tuple<TextPart, Where>> {};

// The part as its text makes it (the store is dropped on a failure).
DOdi::EvaluatedPart evaluated(const std::string& text) {
    return DOdi::evaluate(DSLPRepParser::parseDocument(text));
}

// Placed anywhere, the part is one closed valid solid of its design's volume, with as many faces as
// the part drawn where its text puts it.
TEST_P(PlacedPartTexts, MakeTheSolidOfTheirDesign) {
    const auto& [part, placed] = GetParam();
    const placementtest::Placement& where = placed.placement;
    const std::string text = placementtest::placedText(part.text, where);
    SCOPED_TRACE(text);
    DOdi::EvaluatedPart made;
    std::int64_t unmovedFaces = 0;
    try {
        made = evaluated(text);
        unmovedFaces = evaluated(part.text).store->faceCount();
    } catch (const std::exception& error) {
        FAIL() << error.what();
    }
    ASSERT_EQ(made.bodies.size(), 1u);
    // Measured about the placed origin: a model far from the origin loses digits to it.
    EXPECT_NEAR(solidtest::signedVolume(*made.store, made.bodies[0], where.offset), part.volume, 1e-9 * part.volume);
    for (const BRepValidationError& finding : made.store->validate()) ADD_FAILURE() << finding.description();
    EXPECT_EQ(made.store->coedgeCount(), 2 * made.store->edgeCount());
    EXPECT_EQ(made.store->faceCount(), unmovedFaces);
}

class CrossHolesAtAnEnd : public ::testing::TestWithParam<std::tuple<EndCase, Where>> {};

TEST_P(CrossHolesAtAnEnd, AreMadeOrRefusedByName) {
    const auto& [c, placed] = GetParam();
    const placementtest::Placement& where = placed.placement;
    for (const auto& [name, cause] : c.known)
        if (name == where.name) GTEST_SKIP() << cause;
    const std::string text =
        placementtest::placedText(placementtest::scaledText(c.part.text, placed.scale), where);
    SCOPED_TRACE(text);
    DOdi::EvaluatedPart made;
    try {
        made = evaluated(text);
    } catch (const DOdi::EvaluationError& error) {
        EXPECT_NE(std::string(error.what()).find("a feature smaller than the modelling tolerance"),
                  std::string::npos)
            << error.what();
        return;
    }
    ASSERT_EQ(made.bodies.size(), 1u);
    const double volume = c.part.volume * placed.scale * placed.scale * placed.scale;
    EXPECT_NEAR(solidtest::signedVolume(*made.store, made.bodies[0], where.offset), volume, 1e-9 * volume);
    for (const BRepValidationError& finding : made.store->validate()) ADD_FAILURE() << finding.description();
    EXPECT_EQ(made.store->coedgeCount(), 2 * made.store->edgeCount());
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<TextPart, Where>>& tested) {
    return std::string(std::get<0>(tested.param).name) + "_" + std::get<1>(tested.param).placement.name;
}

std::string endCaseName(const ::testing::TestParamInfo<std::tuple<EndCase, Where>>& tested) {
    return std::string(std::get<0>(tested.param).part.name) + "_" + std::get<1>(tested.param).placement.name;
}

INSTANTIATE_TEST_SUITE_P(Parts, PlacedPartTexts,
                         ::testing::Combine(::testing::ValuesIn(parts()), ::testing::ValuesIn(placements())),
                         caseName);
INSTANTIATE_TEST_SUITE_P(TurnedByAHair, PlacedPartTexts,
                         ::testing::Combine(::testing::ValuesIn(parts()), ::testing::ValuesIn(hairTurns())),
                         caseName);
INSTANTIATE_TEST_SUITE_P(GrazingAnEnd, PlacedPartTexts,
                         ::testing::Combine(::testing::ValuesIn(rodsLessACrossHoleThatGrazesAnEnd()),
                                            ::testing::ValuesIn(placements())),
                         caseName);
INSTANTIATE_TEST_SUITE_P(AtEachPlacement, CrossHolesAtAnEnd,
                         ::testing::Combine(::testing::ValuesIn(crossHolesAtAnEnd()),
                                            ::testing::ValuesIn(placementsAndScales())),
                         endCaseName);
INSTANTIATE_TEST_SUITE_P(TouchingAFace, CrossHolesAtAnEnd,
                         ::testing::Combine(::testing::ValuesIn(touchesOfAFace()),
                                            ::testing::ValuesIn(placementsAndScales())),
                         endCaseName);
INSTANTIATE_TEST_SUITE_P(TurnedAboutTheHole, PlacedPartTexts,
                         ::testing::Combine(::testing::Values(rodLessACrossHoleThroughItsLowerEnd()),
                                            ::testing::ValuesIn(turnsAboutTheHole())),
                         caseName);

}  // namespace placedtexts
}  // namespace
}  // namespace zintrel
