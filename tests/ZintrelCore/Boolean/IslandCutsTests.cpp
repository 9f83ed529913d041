// Cuts that leave a hub, boss or island standing, and countersinks and counterbores whose floors end
// on a hole's wall, written in the part-description language as a user writes them. Each part
// evaluates to a closed valid solid of the volume a closed formula gives, and its mesh closes, has
// no triangle folded over and exports to an STL file admesh finds nothing to fix in.
//
// The island cuts: a tool drawn as an outline with a hole (square, round, hexagonal, a star, a gear
// of 12 to 120 teeth) cut into a box, a cylinder or a turned flange, its outer wall outside the body
// all round, inside it, or across one side, from above the top, from the top face (10 deep, or 12:
// into the flange's step), from inside to inside, or right through. The ordinary run takes the cuts
// with the outer wall outside the body (the cut that leaves a hub standing); the long run
// (IslandCutsLongRun) the others.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Document/EvaluationError.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Support/MeshChecks.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"
#include "ZintrelCore/Tessellation/TessellationTestSupport.hpp"

namespace zintrel::islandcuttests {
namespace {

constexpr double pi = std::numbers::pi;

// A number as the part's text holds it, and the value that text reads back as: the expected
// volumes are worked out from the values the part is made of.
std::string text(double x) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(12) << x;
    return out.str();
}

double asRead(double x) {
    return std::strtod(text(x).c_str(), nullptr);
}

// A closed outline in a sketch's coordinates and the area it bounds.
struct Outline {
    std::string text;
    double area;
};

Outline rectangle(double centreX, double width, double height) {
    return {"Rectangle(center: (" + text(centreX) + ", 0), width: " + text(width) + ", height: " + text(height) + ")",
            width * height};
}

Outline circle(double radius) {
    return {"Circle(center: (0, 0), radius: " + text(radius) + ")", pi * radius * radius};
}

// A path through the points, closed; its area by the shoelace formula over the points as read.
Outline polygon(const std::vector<Vec2d>& corners) {
    Outline outline{"Point(x: " + text(corners[0].x) + ", y: " + text(corners[0].y) + ")\n", 0};
    for (size_t k = 1; k < corners.size(); ++k)
        outline.text += "Line(to: (" + text(corners[k].x) + ", " + text(corners[k].y) + "))\n";
    outline.text += "Close()";
    double twice = 0;
    for (size_t k = 0; k < corners.size(); ++k) {
        const Vec2d a{asRead(corners[k].x), asRead(corners[k].y)};
        const Vec2d b{asRead(corners[(k + 1) % corners.size()].x), asRead(corners[(k + 1) % corners.size()].y)};
        twice += a.x * b.y - b.x * a.y;
    }
    outline.area = std::abs(twice) / 2;
    return outline;
}

Vec2d polar(double radius, double angle) {
    return {radius * std::cos(angle), radius * std::sin(angle)};
}

Outline hexagon(double radius) {
    std::vector<Vec2d> corners;
    for (int k = 0; k < 6; ++k) corners.push_back(polar(radius, k * pi / 3));
    return polygon(corners);
}

Outline star(int points, double outer, double inner) {
    std::vector<Vec2d> corners;
    for (int k = 0; k < 2 * points; ++k) corners.push_back(polar(k % 2 == 0 ? outer : inner, k * pi / points + pi / 2));
    return polygon(corners);
}

// Straight-flanked teeth: per tooth a quarter of its pitch at the root, a rise, a quarter at the tip
// and a fall.
Outline gear(int teeth, double root, double tip) {
    std::vector<Vec2d> corners;
    const double pitch = 2 * pi / teeth;
    for (int k = 0; k < teeth; ++k) {
        const double at = k * pitch;
        corners.push_back(polar(root, at));
        corners.push_back(polar(root, at + pitch / 4));
        corners.push_back(polar(tip, at + pitch / 2));
        corners.push_back(polar(tip, at + 3 * pitch / 4));
    }
    return polygon(corners);
}

// The part of the disc of radius r about the origin with x ≤ a (|a| < r).
double discUpTo(double r, double a) {
    return r * r * (pi - std::acos(a / r)) + a * std::sqrt(r * r - a * a);
}

// The bodies, z from 0 to 20, about the z axis.
enum class Body { box, cylinder, flange };

// The body in the part language.
std::string bodyText(Body body) {
    switch (body) {
        case Body::box:
            return "  Sketch(\"Body\", plane: .xy) { Rectangle(center: (0, 0), width: 60, height: 60) }\n"
                   "  .extrude(\"Body\", height: 20)\n";
        case Body::cylinder:
            return "  Sketch(\"Body\", plane: .xy) { Circle(center: (0, 0), radius: 30) }\n"
                   "  .extrude(\"Body\", height: 20)\n";
        case Body::flange:
            // A disc r 30, 8 thick, with a boss r 20 up to 20, turned about the z axis.
            return "  Sketch(\"Section\", plane: .xz) {\n"
                   "    Point(x: 0, y: 0)\n    Line(to: (30, 0))\n    Line(to: (30, 8))\n    Line(to: (20, 8))\n"
                   "    Line(to: (20, 20))\n    Line(to: (0, 20))\n    Close()\n  }\n"
                   "  .revolve(\"Body\", axis: ((0, 0, 0), (0, 0, 1)))\n";
    }
    return {};
}

const char* bodyName(Body body) {
    return body == Body::box ? "Box" : body == Body::cylinder ? "Cylinder" : "Flange";
}

// Where the tool's outer wall lies: outside the body all round (a circle r 60), inside it (a
// circle r 17, inside the flange's boss), or across its +x side (the half-plane x ≤ 15).
enum class Wall { outside, inside, across };

Outline wallOutline(Wall wall) {
    switch (wall) {
        case Wall::outside:
            return circle(60);
        case Wall::inside:
            return circle(17);
        case Wall::across:
            return rectangle(-42.5, 115, 200);
    }
    return {};
}

// The area of the body's cross-section at height z (0 < z < 20) inside the tool's outer wall.
double sectionInsideWall(Body body, Wall wall, double z) {
    if (wall == Wall::inside) return pi * 17 * 17;
    if (body == Body::box) return wall == Wall::outside ? 3600 : 60 * (15 + 30);
    const double r = body == Body::flange && z > 8 ? 20 : 30;
    return wall == Wall::outside ? pi * r * r : discUpTo(r, 15);
}

double bodyVolume(Body body) {
    return body == Body::box ? 72000 : body == Body::cylinder ? pi * 900 * 20 : pi * (900 * 8 + 400 * 12);
}

// How far the tool reaches: drawn at `from`, extruded by `height` (downwards).
struct Depth {
    const char* name;
    double from;
    double height;
};

const Depth blind{"FromAbove", 21, -11};
const Depth flush{"FromTheTop", 20, -10};
const Depth flushDeeper{"FromTheTopTo8", 20, -12};  // its floor in the flange's step
const Depth inside{"InsideToInside", 15, -10};
const Depth through{"Through", 21, -22};

struct IslandCase {
    std::string name;
    Body body;
    Outline hole;
    Wall wall;
    Depth depth;
};

void PrintTo(const IslandCase& c, std::ostream* os) {
    *os << c.name;
}

std::string partText(const IslandCase& c) {
    return "Document(\"Part\") {\n" + bodyText(c.body) + "  Sketch(\"Tool\", plane: .xy.offset(by: " +
           text(c.depth.from) + ")) {\n" + wallOutline(c.wall).text + "\n  } holes: {\n" + c.hole.text +
           "\n  }\n  .extrude(\"Cut\", height: " + text(c.depth.height) + ", operation: .subtract)\n}";
}

// The body less the tool: what the tool removes is, at each height it reaches within the body, the
// cross-section inside its outer wall less its hole (which lies within every cross-section).
double expectedVolume(const IslandCase& c) {
    const double lo = std::max(0.0, c.depth.from + c.depth.height);
    const double hi = std::min(20.0, c.depth.from);
    double removed = 0;
    // The flange's cross-section changes at 8.
    std::vector<double> levels{lo};
    if (lo < 8 && hi > 8) levels.push_back(8);
    levels.push_back(hi);
    for (size_t k = 0; k + 1 < levels.size(); ++k) {
        const double middle = (levels[k] + levels[k + 1]) / 2;
        removed += (sectionInsideWall(c.body, c.wall, middle) - c.hole.area) * (levels[k + 1] - levels[k]);
    }
    return bodyVolume(c.body) - removed;
}

// Through, with the outer wall not outside all round, the hub stands apart from the rest; a tool
// inside the body from inside to inside leaves a ring-shaped cavity, a shell of its own in the mesh.
int expectedParts(const IslandCase& c) {
    const bool throughTheBody = c.depth.from + c.depth.height < 0 && c.depth.from > 20;
    const bool cavity = c.wall == Wall::inside && c.depth.from < 20 && c.depth.from + c.depth.height > 0;
    return (throughTheBody && c.wall != Wall::outside) || cavity ? 2 : 1;
}

// The plane x = 15 meets the flange's turned faces in curves whose (u, v) curves are fitted (a line
// across a disk in polar parameters), within 1e-7 of their size: the volume integrated along them is
// that close, about 1e-9 of the whole.
double relativeVolumeTolerance(const IslandCase& c) {
    return c.body == Body::flange && c.wall == Wall::across ? 1e-8 : 1e-9;
}

// The part evaluates to one closed valid solid of the volume given, whose mesh is closed, unfolded
// and exports clean.
void expectMadeRight(const std::string& name, const std::string& part, double volume, int parts,
                     double relative = 1e-9, double vertexTolerance = 1e-6) {
    DOdi::EvaluatedPart evaluated;
    try {
        evaluated = DOdi::evaluate(DSLPRepParser::parseDocument(part));
    } catch (const std::exception& error) {
        FAIL() << error.what() << "\n" << part;
    }
    ASSERT_EQ(evaluated.bodies.size(), 1u);
    const BRepDocument& store = *evaluated.store;
    EXPECT_NEAR(solidtest::signedVolume(store, evaluated.bodies[0]), volume, relative * volume);
    solidtest::expectClosedValidSolid(store, {store.faceCount(), store.edgeCount(), store.vertexCount()},
                                      vertexTolerance);
    const Mesh mesh = Triangulation::triangulate(store, Triangulation::Options::defaultOptions());
    EXPECT_EQ(tessellationtest::foldedTriangles(mesh), 0u);
    EXPECT_NEAR(meshcheck::enclosedVolume(mesh), volume, 2e-3 * volume);
    tessellationtest::expectMeshExportsClean(store, name, parts, false);
}

struct HoleShape {
    const char* name;
    Outline outline;
};

std::vector<HoleShape> holeShapes() {
    return {{"Square", rectangle(0, 20, 20)},   {"Round", circle(10)},
            {"Hexagonal", hexagon(10)},         {"Star", star(5, 12, 5)},
            {"Gear12", gear(12, 10.5, 12)},     {"Gear48", gear(48, 10.5, 12)},
            {"Gear120", gear(120, 10.5, 12)}};
}

// The ordinary run takes the cuts that leave a hub standing (the outer wall outside the body), the
// large gears only as gear blanks (the cylinder cut from the top face, 10 and 12 deep); the long run
// the rest, the large gears on the cylinder alone (a gear of 120 teeth takes seconds a cut).
std::vector<IslandCase> islandCases(bool longRun) {
    std::vector<IslandCase> cases;
    const char* wallNames[] = {"WallOutside", "WallInside", "WallAcross"};
    for (const Body body : {Body::box, Body::cylinder, Body::flange})
        for (const HoleShape& hole : holeShapes())
            for (const Wall wall : {Wall::outside, Wall::inside, Wall::across})
                for (const Depth* depth : {&blind, &flush, &flushDeeper, &inside, &through}) {
                    const bool largeGear = std::string(hole.name) == "Gear48" || std::string(hole.name) == "Gear120";
                    const bool blank = body == Body::cylinder && (depth == &flush || depth == &flushDeeper);
                    const bool ordinary = wall == Wall::outside && (!largeGear || blank);
                    if (ordinary == longRun || (largeGear && body != Body::cylinder)) continue;
                    cases.push_back({std::string(bodyName(body)) + hole.name + "Hole" +
                                         wallNames[static_cast<int>(wall)] + depth->name,
                                     body, hole.outline, wall, *depth});
                }
    return cases;
}

class IslandCuts : public ::testing::TestWithParam<IslandCase> {};

TEST_P(IslandCuts, LeaveTheHubStandingAsAClosedSolidOfTheExactVolume) {
    const IslandCase& c = GetParam();
    expectMadeRight(c.name, partText(c), expectedVolume(c), expectedParts(c), relativeVolumeTolerance(c));
}

INSTANTIATE_TEST_SUITE_P(Parts, IslandCuts, ::testing::ValuesIn(islandCases(false)),
                         [](const auto& row) { return row.param.name; });

class IslandCutsLongRun : public ::testing::TestWithParam<IslandCase> {};

TEST_P(IslandCutsLongRun, LeaveTheHubStandingAsAClosedSolidOfTheExactVolume) {
    const IslandCase& c = GetParam();
    expectMadeRight(c.name, partText(c), expectedVolume(c), expectedParts(c), relativeVolumeTolerance(c));
}

INSTANTIATE_TEST_SUITE_P(Parts, IslandCutsLongRun,
                         ::testing::ValuesIn(islandCases(true)),
                         [](const auto& row) { return row.param.name; });

// Countersinks and counterbores on a plate 8 thick with a hole r 2.2 through it, drawn about the
// hole's axis, at the origin or at (10, 5) (there the revolves' sections lie on a plane of their own
// through the axis): a 45° countersink down to 5.8, where its floor circle (radius `floor`) lies on
// the hole's wall, and a counterbore r 4 down to 5, its inner wall (radius `floor`) on the hole's
// wall; each made by a revolve of its section or by an extrude (drafted, for the countersink) of its
// outline, from above the plate (9) or flush with its top (8). The plate is a 30 × 30 square with
// the hole, extruded, or a washer r 15 turned about the hole's axis. Controls: the countersink
// carried down to its apex and the counterbore drawn to the axis, both crossing the wall.
enum class Sink { countersinkRevolved, countersinkExtruded, counterboreRevolved, counterboreExtruded };
enum class Plate { extruded, revolved };

struct SinkCase {
    std::string name;
    Sink sink;
    double floor;  // the radius at the floor: of the cone, or of the counterbore's inner wall
    double top;    // where the tool starts
    Vec2d centre;
    double floorHeight = 0;  // the countersink's floor where not at 5.8 (its apex, below)
    Plate plate = Plate::extruded;
};

void PrintTo(const SinkCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr double holeRadius = 2.2;
constexpr double sinkFloor = 5.8;  // the countersink's
constexpr double boreFloor = 5;    // the counterbore's
constexpr double boreRadius = 4;

std::string point2(Vec2d p) {
    return "(" + text(p.x) + ", " + text(p.y) + ")";
}

std::string sinkText(const SinkCase& c) {
    const std::string axisPoint = "(" + text(c.centre.x) + ", " + text(c.centre.y) + ", 0)";
    const bool atOrigin = c.centre.x == 0 && c.centre.y == 0;
    const std::string sectionPlane =
        atOrigin ? ".xz" : "(origin: " + axisPoint + ", normal: (0, -1, 0), xAxis: (1, 0, 0))";
    const auto revolvedAs = [&](const std::string& name, const std::vector<Vec2d>& section, const char* operation) {
        std::string path = "Point(x: " + text(section[0].x) + ", y: " + text(section[0].y) + ")\n";
        for (size_t k = 1; k < section.size(); ++k) path += "    Line(to: " + point2(section[k]) + ")\n";
        return "  Sketch(\"" + name + "Section\", plane: " + sectionPlane + ") {\n    " + path + "    Close()\n  }\n" +
               "  .revolve(\"" + name + "\", axis: (" + axisPoint + ", (0, 0, 1))" + operation + ")\n";
    };
    const auto revolved = [&](const std::vector<Vec2d>& section) {
        return revolvedAs("Sink", section, ", operation: .subtract");
    };
    const std::string plate =
        c.plate == Plate::revolved
            ? revolvedAs("Plate", {{holeRadius, 0}, {15, 0}, {15, 8}, {holeRadius, 8}}, "")
            : "  Sketch(\"Plate\", plane: .xy) { Rectangle(center: " + point2(c.centre) +
                  ", width: 30, height: 30) } holes: { Circle(center: " + point2(c.centre) +
                  ", radius: " + text(holeRadius) + ") }\n  .extrude(\"Plate\", height: 8)\n";
    const std::string sketchAtTop = "  Sketch(\"Outline\", plane: .xy.offset(by: " + text(c.top) + ")) {\n    ";
    switch (c.sink) {
        case Sink::countersinkRevolved: {
            const double from = c.floorHeight > 0 ? c.floorHeight : sinkFloor;
            std::vector<Vec2d> section{{0, from}, {c.floor, from}, {c.floor + c.top - from, c.top}, {0, c.top}};
            if (c.floor == 0) section.erase(section.begin() + 1);
            return "Document(\"Part\") {\n" + plate + revolved(section) + "}";
        }
        case Sink::countersinkExtruded: {
            // Each section at depth d is the outline scaled by 1 + d·tan(draft): 45° walls down to
            // the floor's radius.
            const double depth = c.top - sinkFloor;
            const double radius = c.floor + depth;
            return "Document(\"Part\") {\n" + plate + sketchAtTop + "Circle(center: " + point2(c.centre) +
                   ", radius: " + text(radius) + ")\n  }\n  .extrude(\"Sink\", height: " + text(-depth) +
                   ", draftAngle: .rad(" + text(std::atan(-1 / radius)) + "), operation: .subtract)\n}";
        }
        case Sink::counterboreRevolved:
            return "Document(\"Part\") {\n" + plate +
                   revolved({{c.floor, boreFloor}, {boreRadius, boreFloor}, {boreRadius, c.top}, {c.floor, c.top}}) +
                   "}";
        case Sink::counterboreExtruded: {
            const std::string inner =
                c.floor > 0 ? "\n  } holes: {\n    Circle(center: " + point2(c.centre) + ", radius: " + text(c.floor) + ")"
                            : "";
            return "Document(\"Part\") {\n" + plate + sketchAtTop + "Circle(center: " + point2(c.centre) +
                   ", radius: " + text(boreRadius) + ")" + inner + "\n  }\n  .extrude(\"Sink\", height: " +
                   text(boreFloor - c.top) + ", operation: .subtract)\n}";
        }
    }
    return {};
}

// The plate less what the tool takes beyond the hole: for the countersink the cone's cross-sections
// r(z) = floor + (z − 5.8) less the hole's, from where the cone meets the wall (or its floor lies
// beyond it) up to the top; for the counterbore the ring from its inner wall (or the hole's, where
// that lies within the hole) out to r 4, from 5 up.
double sinkVolume(const SinkCase& c) {
    const double plate = (c.plate == Plate::revolved ? pi * 15 * 15 : 900) * 8 - pi * holeRadius * holeRadius * 8;
    const bool countersink = c.sink == Sink::countersinkRevolved || c.sink == Sink::countersinkExtruded;
    if (countersink) {
        // A floor below the hole's radius lies in the hole until the cone reaches the wall.
        const double floorAt = c.floorHeight > 0 ? c.floorHeight : sinkFloor;
        const double from = floorAt + std::max(0.0, holeRadius - c.floor);
        const double r0 = c.floor + (from - floorAt);
        const double r1 = c.floor + (8 - floorAt);
        return plate - pi * ((r1 * r1 * r1 - r0 * r0 * r0) / 3 - holeRadius * holeRadius * (8 - from));
    }
    const double inner = std::max(c.floor, holeRadius);
    return plate - pi * (boreRadius * boreRadius - inner * inner) * (8 - boreFloor);
}

class SinksOnTheWall : public ::testing::TestWithParam<SinkCase> {};

TEST_P(SinksOnTheWall, MakeAClosedSolidOfTheExactVolume) {
    const SinkCase& c = GetParam();
    expectMadeRight(c.name, sinkText(c), sinkVolume(c), 1);
}

const std::pair<Sink, const char*> sinks[] = {{Sink::countersinkRevolved, "CountersinkByRevolve"},
                                              {Sink::countersinkExtruded, "CountersinkByExtrude"},
                                              {Sink::counterboreRevolved, "CounterboreByRevolve"},
                                              {Sink::counterboreExtruded, "CounterboreByExtrude"}};

std::string placeName(double top, Vec2d centre) {
    return std::string(top > 8 ? "FromAbove" : "FlushWithTheTop") + (centre.x == 0 ? "AtTheOrigin" : "Moved");
}

std::vector<SinkCase> sinkCases() {
    std::vector<SinkCase> cases;
    for (const auto& [sink, sinkName] : sinks)
        for (const double top : {9.0, 8.0})
            for (const Vec2d centre : {Vec2d{0, 0}, Vec2d{10, 5}})
                cases.push_back({std::string(sinkName) + "OnTheWall" + placeName(top, centre), sink, holeRadius, top,
                                 centre});
    // Crossing the wall: the countersink to its apex, the counterbore to the axis.
    cases.push_back({"CountersinkToItsApex", Sink::countersinkRevolved, 0, 9, {0, 0}, sinkFloor - holeRadius});
    cases.push_back({"CounterboreToTheAxis", Sink::counterboreRevolved, 0, 9, {0, 0}});
    cases.push_back({"CounterboreFullCircle", Sink::counterboreExtruded, 0, 9, {0, 0}});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Parts, SinksOnTheWall, ::testing::ValuesIn(sinkCases()),
                         [](const auto& row) { return row.param.name; });

// The floor's circle (the counterbore's inner wall) a hair inside the hole or outside it: one with
// the hole's wall within the modelling tolerance, two to the fits. The tool's own edge then lies that
// near the wall, and so do the cuts its faces make in it (two: where the floor's plane and where the
// cone meet it).
//
// Inside the hole the part is as sound as on the wall: the tool's floor lies in the hole, and the
// cone meets the wall (the counterbore's floor meets it) in a circle a hair from the tool's rim. The
// part is made, of the volume the closed formula gives for the hair. Outside it, the plate keeps a
// ledge as wide as the hair round the hole under the countersink, or a wall that thin between the
// hole and the counterbore: a feature smaller than the modelling tolerance, which is refused as
// such. A ledge narrower than the fits tell apart (1e-7) is no feature: the countersink's cone meets
// the wall where it was, the volume a hair's square off; a wall that thin is still one, its two faces
// back to back. A hair of 1e-5 lies beyond the distance the trimming takes a curve for along an
// edge, and the part is refused at once. Never a solid open anywhere, nor one folded onto itself.
//
// Where the cuts a hair apart meet, their ends snap to one point, a hair off the tool's face: the
// vertex lies up to √2 hairs (across the 45° cone) from the ends of the tool face's (u, v) curves.
struct HairCase {
    SinkCase sink;
    double hair;  // negative inside the hole
};

void PrintTo(const HairCase& c, std::ostream* os) {
    *os << c.sink.name;
}

bool madeRight(const HairCase& c) {
    const bool countersink = c.sink.sink == Sink::countersinkRevolved || c.sink.sink == Sink::countersinkExtruded;
    return std::abs(c.hair) < 5e-6 && (c.hair < 0 || (countersink && c.hair < 5e-7));
}

void expectHairCase(const HairCase& c) {
    if (madeRight(c)) {
        expectMadeRight(c.sink.name, sinkText(c.sink), sinkVolume(c.sink), 1, 1e-9,
                        std::max(1e-6, 2 * std::abs(c.hair)));
        return;
    }
    try {
        DOdi::evaluate(DSLPRepParser::parseDocument(sinkText(c.sink)));
        ADD_FAILURE() << "made, where a feature smaller than the modelling tolerance should be refused";
    } catch (const DOdi::EvaluationError& error) {
        EXPECT_EQ(error.kind(), DOdi::EvaluationError::Kind::booleanFailed);
        EXPECT_NE(std::string(error.what()).find("a feature smaller than the modelling tolerance"), std::string::npos)
            << error.what();
    }
}

std::string hairName(double hair) {
    return std::string(hair < 0 ? "InsideTheHole" : "OutsideTheHole") + "ByAHairOf1em" +
           std::to_string(-std::lround(std::log10(std::abs(hair))));
}

// The ordinary run takes hairs of 1e-7 and 1e-6 on the square plate at the origin; the long run the
// washer, the plates moved, and hairs of 1e-5.
std::vector<HairCase> hairCases(bool longRun) {
    std::vector<HairCase> cases;
    for (const Plate plate : {Plate::extruded, Plate::revolved})
        for (const auto& [sink, sinkName] : sinks)
            for (const double hair : {-1e-7, 1e-7, -1e-6, 1e-6, -1e-5, 1e-5})
                for (const double top : {9.0, 8.0})
                    for (const Vec2d centre : {Vec2d{0, 0}, Vec2d{10, 5}}) {
                        const bool ordinary = plate == Plate::extruded && centre.x == 0 && std::abs(hair) < 5e-6;
                        if (ordinary == longRun) continue;
                        cases.push_back({{std::string(sinkName) + (plate == Plate::revolved ? "OnAWasher" : "") +
                                              hairName(hair) + placeName(top, centre),
                                          sink, holeRadius + hair, top, centre, 0, plate},
                                         hair});
                    }
    return cases;
}

class SinksAHairOffTheWall : public ::testing::TestWithParam<HairCase> {};

TEST_P(SinksAHairOffTheWall, AreMadeRightOrRefusedAsTooSmall) {
    expectHairCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Parts, SinksAHairOffTheWall, ::testing::ValuesIn(hairCases(false)),
                         [](const auto& row) { return row.param.sink.name; });

class SinksAHairOffTheWallLongRun : public ::testing::TestWithParam<HairCase> {};

TEST_P(SinksAHairOffTheWallLongRun, AreMadeRightOrRefusedAsTooSmall) {
    expectHairCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Parts, SinksAHairOffTheWallLongRun, ::testing::ValuesIn(hairCases(true)),
                         [](const auto& row) { return row.param.sink.name; });

}  // namespace
}  // namespace zintrel::islandcuttests
