// Cuts a user makes in parts that are round: holes on bolt circles through revolved flanges (one
// always on the revolution's seam or its open end), cuts through the axis of revolved parts, slabs
// through balls. Each part is written in the part-description language and evaluated as the
// application does; the result is a closed valid solid of the exact volume (to 1e-9 where every
// cut is a line, circle or ellipse), and its STL passes admesh with nothing to mend. The long sweep
// (CutsAcrossSeamsLongRun) makes each part's body and tool apart and unites, intersects and cuts
// them in both orders, the volumes adding up to the exact ones, and cuts the body with the whole
// model moved and turned, about slanted axes too, where no face, axis or seam lies along a
// coordinate axis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iomanip>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ZintrelCore/Boolean/BooleanDriver.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"
#include "ZintrelCore/Tessellation/TessellationTestSupport.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel {
namespace {
// Named: the program's test files are compiled together in batches.
namespace acrossseams {

using booleantest::pi;

// The language's plain decimals: fixed notation to the given places, nought below their last.
std::string decimals(double x, int places) {
    std::ostringstream out;
    out << std::fixed;
    out.precision(places);
    out << (std::abs(x) < std::pow(10.0, -places) ? 0.0 : x);
    return out.str();
}

// A drawn number, to 12 places.
std::string number(double x) { return decimals(x, 12); }

// Where a sketch lies in the model: its origin, normal (an extrusion's direction) and x axis.
struct Frame {
    Vec3d origin;
    Vec3d normal;
    Vec3d xAxis;
};

Frame xyAt(double z) { return {{0, 0, z}, {0, 0, 1}, {1, 0, 0}}; }
const Frame xz{{0, 0, 0}, {0, -1, 0}, {1, 0, 0}};

// One extrude or revolve of a sketch: its profiles (the sketch's text between its braces, in the
// sketch's own coordinates), extruded along the plane's normal by the height or, when `turn` is
// given, turned about the model's z axis by that many degrees. Made whole by a constructor rather
// than member by member inside a case's braces: gcc 12 then lost track of which members of the
// case's temporary were made when reading its clean-up, and warned that a feature's text might be
// destroyed unmade.
struct Feature {
    Feature(Frame on, std::string sketch, double by, std::optional<double> degrees = std::nullopt)
        : plane(on), profiles(std::move(sketch)), height(by), turn(degrees) {}
    Frame plane;
    std::string profiles;
    double height = 0;
    std::optional<double> turn;
};

// The whole model moved rigidly: p ↦ R·p + offset, R the turn by `degrees` about `axis`.
struct Placement {
    std::string name;
    Vec3d axis{0, 0, 1};
    double degrees = 0;
    Vec3d offset{0, 0, 0};

    Vec3d turned(Vec3d d) const {  // Rodrigues' formula
        const double a = degrees * pi / 180;
        return d * std::cos(a) + cross(axis, d) * std::sin(a) + axis * (dot(axis, d) * (1 - std::cos(a)));
    }
    Vec3d at(Vec3d p) const { return turned(p) + offset; }
};

void PrintTo(const Placement& p, std::ostream* os) { *os << p.name; }

const Placement asDrawn{"as drawn"};
// Moved far off; turned a quarter about x (the revolutions' axis along −y); turned by an odd angle
// about z and moved; turned by that angle about the slanted axis (1, 2, 3) and moved, which leaves
// no plane, axis or seam along a coordinate axis.
const Placement moved{"moved", {0, 0, 1}, 0, {123.4, -56.7, 8.9}};
const Placement turnedAboutX{"turned about x", {1, 0, 0}, 90, {0, 0, 0}};
const Placement movedAndTurnedAboutZ{"moved and turned about z", {0, 0, 1}, 37, {123.4, -56.7, 8.9}};
const Placement movedAndTurnedAboutASlantedAxis{"moved and turned about a slanted axis", normalize(Vec3d{1, 2, 3}), 37,
                                                {123.4, -56.7, 8.9}};
// Turned by odd angles about two more slanted axes and moved: the circles a cut leaves on a turned
// disk start elsewhere on them than its rim or bore does, so a narrow ring between two has no two
// points of its loops at one angle.
const Placement movedAndTurnedAboutASteepAxis{"moved and turned about a steep axis", normalize(Vec3d{-2, 5, 1}), 77.7,
                                              {-31.4, 15.9, 26.5}};
const Placement movedAndTurnedBackAboutAnUpwardAxis{"moved and turned back about an upward axis",
                                                    normalize(Vec3d{-0.58, -0.57, 0.96}), 314, {-21.1, 46.1, 3.9}};

// A placed coordinate to all the digits a double holds.
std::string digits(double x) { return decimals(x, 17); }

std::string triple(Vec3d v) { return "(" + digits(v.x) + ", " + digits(v.y) + ", " + digits(v.z) + ")"; }

std::string featureText(const std::string& name, const Feature& f, const Placement& where, bool subtract) {
    std::string text = "  Sketch(\"" + name + "\", plane: (origin: " + triple(where.at(f.plane.origin)) +
                       ", normal: " + triple(where.turned(f.plane.normal)) +
                       ", xAxis: " + triple(where.turned(f.plane.xAxis)) + ")) {\n" + f.profiles + "  }\n";
    if (f.turn) {
        text += "  .revolve(\"" + name + "\", axis: (" + triple(where.at({0, 0, 0})) + ", " +
                triple(where.turned({0, 0, 1})) + ")";
        if (*f.turn < 360) text += ", angle: .deg(" + number(*f.turn) + ")";
    } else {
        text += "  .extrude(\"" + name + "\", height: " + number(f.height);
    }
    return text + (subtract ? ", operation: .subtract)\n" : ")\n");
}

struct PartCase {
    std::string name;
    Feature body;
    Feature tool;  // each of its profiles makes a piece of its own
    double bodyVolume;
    double toolVolume;  // of all its pieces
    double volume;      // of the body less the tool
    double relative;    // volume tolerance, relative
    int parts = 1;      // separate pieces of the body less the tool (shells of the mesh)
    // The solid touches itself along a line (a hole tangent to a side): admesh's counts of
    // backwards edges, reversed facets and parts are not checked (expectMeshExportsClean).
    bool touching = false;
    // Separate pieces of each tool piece less the body, one number for every piece alike or one
    // each.
    std::vector<int> toolLessBodyParts{1};
    // What the body shares with each tool piece where the tool has several (of equal volume).
    std::vector<double> pieceCommon{};
    // Results of the long sweep (CutsAcrossSeamsLongRun) the kernel does not yet make right, by the
    // names the sweep gives them, left out of its checks: each is a fault still to mend.
    std::set<std::string> notYet{};
};

void PrintTo(const PartCase& c, std::ostream* os) { *os << c.name; }

// The part as a user draws it: the body, then the tool extruded or revolved as a subtraction; or,
// with `subtract` false, the body and the tool's pieces as bodies of their own.
std::string partText(const PartCase& c, const Placement& where, bool subtract) {
    return "Document(\"Part\") {\n" + featureText("Body", c.body, where, false) +
           featureText("Tool", c.tool, where, subtract) + "}";
}

// A circle's text in a sketch.
std::string circle(double x, double y, double radius) {
    return "    Circle(center: (" + number(x) + ", " + number(y) + "), radius: " + number(radius) + ")\n";
}

std::string rectangle(double x, double y, double width, double height) {
    return "    Rectangle(center: (" + number(x) + ", " + number(y) + "), width: " + number(width) +
           ", height: " + number(height) + ")\n";
}

// Profiles one after another, each its own.
std::string apart(const std::vector<std::string>& profiles) {
    std::string text;
    for (std::size_t k = 0; k < profiles.size(); ++k) text += (k > 0 ? "    ---\n" : "") + profiles[k];
    return text;
}

// Holes of radius 3 on the circle of radius `at` at the given angles (degrees from +x, where the
// revolution's seam or open end lies), drilled from `from` (1 below the body's floor) `height` up
// (12, through the flange's top at 10), or down where the height is negative.
Feature boltHoles(double at, const std::vector<double>& angles, double from = -1, double height = 12) {
    std::vector<std::string> circles;
    for (const double degrees : angles) {
        const double a = degrees * pi / 180;
        circles.push_back(circle(at * std::cos(a), at * std::sin(a), 3));
    }
    return {xyAt(from), apart(circles), height};
}

// A flange: the 20 × 10 section centred (30, 5) on the XZ plane turned about z by `degrees` (a
// full turn when 360), with holes on the circle of radius 30 at the given angles.
PartCase flange(std::string name, double degrees, const std::vector<double>& holeAngles, double from = -1,
                double height = 12) {
    const double hole = pi * 9 * 10;
    // A hole on an open end of a partial turn loses half of itself to the gap; less the flange, a
    // rod through it stays one piece, while one through the flange falls into what reaches beyond
    // its floor and its top (none where it is flush with both).
    const int beyond =
        (std::min(from, from + height) < 0 ? 1 : 0) + (std::max(from, from + height) > 10 ? 1 : 0);
    double holes = 0;
    std::vector<int> rodParts;
    std::vector<double> common;
    for (const double a : holeAngles) {
        const bool onAnEnd = degrees < 360 && (std::fmod(a, 360) == 0 || std::fmod(a, 360) == degrees);
        holes += onAnEnd ? 0.5 : 1;
        rodParts.push_back(onAnEnd ? 1 : beyond);
        common.push_back(onAnEnd ? hole / 2 : hole);
    }
    const double ring = pi * (1600 - 400) * 10 * degrees / 360;
    return {std::move(name),
            {xz, rectangle(30, 5, 20, 10), 0, degrees},
            boltHoles(30, holeAngles, from, height),
            ring,
            static_cast<double>(holeAngles.size()) * pi * 9 * std::abs(height),
            ring - holes * hole,
            1e-9,
            1,
            false,
            rodParts,
            common};
}

// n holes from the given angle on, spread over the turn: round a full turn, or on a partial one
// from its open end at 0° on, the last short of its other end.
std::vector<double> boltCircle(int n, double from = 0, double over = 360) {
    std::vector<double> angles;
    for (int k = 0; k < n; ++k) angles.push_back(from + over * k / n);
    return angles;
}

// ∫∫ f over the unit disk about the origin: Gauss–Legendre across the radius (weighted by it) and
// the trapezoid rule round it, both far finer than 1e-12 for the smooth integrands below.
double overUnitDisk(const std::function<double(double, double)>& f) {
    constexpr int radial = 40;
    constexpr int around = 128;
    double sum = 0;
    for (int i = 1; i <= radial; ++i) {
        // The i-th root of the Legendre polynomial of degree `radial`, by Newton's method, and its weight.
        double x = std::cos(pi * (i - 0.25) / (radial + 0.5));
        double derivative = 0;
        for (int step = 0; step < 100; ++step) {
            double p0 = 1;
            double p1 = x;
            for (int k = 2; k <= radial; ++k) {
                const double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            derivative = radial * (x * p1 - p0) / (x * x - 1);
            const double dx = p1 / derivative;
            x -= dx;
            if (std::abs(dx) < 1e-16) break;
        }
        const double weight = 2 / ((1 - x * x) * derivative * derivative);
        const double rho = (x + 1) / 2;
        for (int k = 0; k < around; ++k) {
            const double phi = 2 * pi * k / around;
            sum += weight / 2 * rho * (2 * pi / around) * f(rho * std::cos(phi), rho * std::sin(phi));
        }
    }
    return sum;
}

// What a rod r1 along a radius of the torus R10 r2, reaching past its tube both ways, takes off: at
// (y, z) across the rod it spans the tube from radius 10 − √(4 − z²) to 10 + √(4 − z²).
double radialRodInTorus() {
    return overUnitDisk([](double y, double z) {
        const double half = std::sqrt(4 - z * z);
        return std::sqrt((10 + half) * (10 + half) - y * y) - std::sqrt((10 - half) * (10 - half) - y * y);
    });
}

// What an upright rod r1 about (10, 0), reaching past the tube both ways, takes off that torus: at
// (x, y) the tube's height 2√(4 − (ρ − 10)²), ρ the distance from the axis.
double uprightRodInTorus() {
    return overUnitDisk([](double x, double y) {
        const double off = std::hypot(10 + x, y) - 10;
        return 2 * std::sqrt(4 - off * off);
    });
}

std::vector<PartCase> cases() {
    std::vector<PartCase> list;
    const double hole = pi * 9 * 10;
    for (int n = 3; n <= 12; ++n) {
        list.push_back(flange("BoltCircleOf" + std::to_string(n) + "OnTheSeam", 360, boltCircle(n)));
        // Through a partial turn, the first hole on its open end at 0°.
        const double turn = n % 2 == 0 ? 200 : 270;
        list.push_back(flange("BoltCircleOf" + std::to_string(n) + "FromTheOpenEndOf" + std::to_string(int(turn)) +
                                  "Degrees",
                              turn, boltCircle(n, 0, turn)));
    }
    // A hole across the seam, not centred on it.
    list.push_back(flange("HoleAcrossTheSeam", 360, {3.8}));
    // Holes drilled from the top face down, as a user sketches them on it: flush with the top and
    // the floor, or with one of them, on the seam, across it either side, and just clear of it.
    // Each end face, turned a whole turn, gets the hole's circle from the hole's cap lying in it.
    for (const auto& [at, where] :
         {std::pair{0.0, "OnTheSeam"}, std::pair{3.8, "AcrossTheSeam"},
          std::pair{-1.0, "AcrossTheSeamBelowIt"}, std::pair{6.0, "BesideTheSeam"}}) {
        const std::string named = std::string("Hole") + where;
        list.push_back(flange(named + "FromTheTopToTheFloor", 360, {at}, 10, -10));
        list.push_back(flange(named + "FromTheTopThroughTheFloor", 360, {at}, 10, -12));
        list.push_back(flange(named + "FromAboveToTheFloor", 360, {at}, 11, -11));
    }
    // Partial turns: a hole on an open end loses half of itself to the gap. A half turn has its
    // ends at 0° and 180°; of three quarters, 150° and 210° lie inside whichever way it turns.
    list.push_back(flange("HalvesOfHolesAtTheOpenEndsOfAHalfTurn", 180, {0, 180}));
    list.push_back(flange("HalfOfAHoleAtTheOpenEndOfThreeQuarters", 270, {0, 150, 210}));
    // Holes inside a partial turn, clear of both open ends.
    for (const auto& [degrees, at] : {std::pair{200, 90}, std::pair{200, 150}, std::pair{100, 45}, std::pair{300, 250}}) {
        list.push_back(flange("HoleAt" + std::to_string(at) + "DegreesInA" + std::to_string(degrees) + "DegreeTurn",
                              degrees, {static_cast<double>(at)}));
    }
    // A pulley: a hub r 5..10 and a rim r 40..45, both 20 high, joined by a web r 10..40 from
    // z = 6 to 10, turned a full turn or 240°; a bolt circle of n holes at radius 25 through the web.
    // Less the pulley, a rod through the web falls into two.
    for (const auto& [n, turn] : {std::pair{4, 360.0}, std::pair{7, 360.0}, std::pair{12, 360.0}, std::pair{5, 240.0}}) {
        const std::string section = "    Point(x: 5, y: 0)\n    Line(to: (10, 0))\n    Line(to: (10, 6))\n"
                                    "    Line(to: (40, 6))\n    Line(to: (40, 0))\n    Line(to: (45, 0))\n"
                                    "    Line(to: (45, 20))\n    Line(to: (40, 20))\n    Line(to: (40, 10))\n"
                                    "    Line(to: (10, 10))\n    Line(to: (10, 20))\n    Line(to: (5, 20))\n"
                                    "    Close()\n";
        const double pulley = pi * ((100 - 25) * 20 + (1600 - 100) * 4 + (2025 - 1600) * 20) * turn / 360;
        std::vector<double> angles = boltCircle(n, 0, turn);
        const double inWeb = pi * 9 * 4;
        const double holes = (turn < 360 ? n - 0.5 : n) * inWeb;
        std::vector<int> rodParts(static_cast<std::size_t>(n), 2);
        std::vector<double> common(static_cast<std::size_t>(n), inWeb);
        if (turn < 360) {
            rodParts[0] = 1;
            common[0] = inWeb / 2;
        }
        list.push_back({"PulleyWebOf" + std::to_string(int(turn)) + "DegreesWithABoltCircleOf" + std::to_string(n),
                        {xz, section, 0, turn},
                        boltHoles(25, angles),
                        pulley,
                        n * pi * 9 * 12,
                        pulley - holes,
                        1e-9,
                        1,
                        false,
                        rodParts,
                        common});
    }
    // A ring of section 3 × 3 at radius 5 to 8 turned 200° about z, less a rod r1 through it at 90°;
    // the same rod from the ring's floor up, its cap in the floor; and a rod as wide as a narrower
    // ring, touching its inner and outer wall along a line each.
    const Feature ring200{xz, rectangle(6.5, 1.5, 3, 3), 0, 200};
    const Feature narrowRing200{xz, rectangle(6.5, 1.5, 2, 3), 0, 200};
    const double ringVolume = pi * (64 - 25) * 3 * 200 / 360;
    const double narrowRingVolume = pi * (56.25 - 30.25) * 3 * 200 / 360;
    list.push_back({"RodThroughARingOf200Degrees", ring200, {xyAt(-1), circle(0, 6.5, 1), 5}, ringVolume, pi * 5,
                    ringVolume - pi * 3, 1e-9, 1, false, {2}});
    list.push_back({"RodFromTheFloorOfARingOf200Degrees", ring200, {xyAt(0), circle(0, 6.5, 1), 5}, ringVolume,
                    pi * 5, ringVolume - pi * 3, 1e-9});
    list.push_back({"RodTouchingBothWallsOfARingOf200Degrees", narrowRing200, {xyAt(-1), circle(0, 6.5, 1), 5},
                    narrowRingVolume, pi * 5, narrowRingVolume - pi * 3, 1e-9, 1, true});
    // Grooves: a 3 × 2 section centred at radius 13.5, height 100 turned about the axis of a shaft
    // or tube of radius 14 and height 120, a whole turn or a quarter. The shaft extruded from a
    // circle or revolved from its half section, the tube with a bore of radius 8.
    const Feature extrudedShaft{xyAt(0), circle(0, 0, 14), 120};
    const Feature revolvedShaft{xz, rectangle(7, 60, 14, 120), 0, 360.0};
    const Feature extrudedTube{xyAt(0), circle(0, 0, 14) + "  } holes: {\n" + circle(0, 0, 8), 120};
    const Feature revolvedTube{xz, rectangle(11, 60, 6, 120), 0, 360.0};
    const double shaft = pi * 196 * 120;
    const double tube = pi * (196 - 64) * 120;
    const double groove = pi * (196 - 144) * 2;
    for (const double turn : {360.0, 90.0}) {
        const std::string of = turn < 360 ? "QuarterGroove" : "Groove";
        const Feature tool{xz, rectangle(13.5, 100, 3, 2), 0, turn};
        const double toolVolume = pi * (225 - 144) * 2 * turn / 360;
        list.push_back({of + "InAnExtrudedShaft", extrudedShaft, tool, shaft, toolVolume, shaft - groove * turn / 360, 1e-9});
        list.push_back({of + "InARevolvedShaft", revolvedShaft, tool, shaft, toolVolume, shaft - groove * turn / 360, 1e-9});
        list.push_back({of + "InAnExtrudedTube", extrudedTube, tool, tube, toolVolume, tube - groove * turn / 360, 1e-9});
        list.push_back({of + "InARevolvedTube", revolvedTube, tool, tube, toolVolume, tube - groove * turn / 360, 1e-9});
    }
    // A disc r30 h20 less a 12 × 10 section centred (25, 20) turned a quarter about its axis: the
    // cut's start face crosses the rim where the disc's side begins.
    list.push_back({"QuarterTurnCutThroughARim", {xyAt(0), circle(0, 0, 30), 20}, {xz, rectangle(25, 20, 12, 10), 0, 90.0},
                    pi * 900 * 20, pi / 4 * (961 - 361) * 10, pi * 900 * 20 - pi / 4 * (900 - 361) * 5, 1e-9});
    // Cylinders r5 h10 whose circle starts at 0°, 90° or 37° (where the side's seam lies, and the
    // seam of a revolved part's end disks), extruded from a circle or revolved from a rectangle,
    // less boxes whose faces pass through the axis and the quarter points or along a chord, or lie
    // tangent to the wall. A box is the rectangle (x0, y0)–(x1, y1) drilled from z0 to z1.
    struct Box {
        std::string name;
        double x0, y0, x1, y1, z0, z1;
        double removed;  // of the cylinder r5 h10
        bool touching = false;
    };
    const double segment = 25 * std::acos(0.5) - 2.5 * std::sqrt(18.75);  // beyond the chord x = 2.5
    // Beyond the chord x = 3e-4: on a revolved end disk's polar parameters (v across the radius)
    // the cut's line passes 6e-5 in v from the pole, crossing the seam there or running beside it.
    const double nearCentre = 3e-4;
    const double pastTheCentre = 25 * std::acos(nearCentre / 5) - nearCentre * std::sqrt(25 - nearCentre * nearCentre);
    const std::vector<Box> boxes{
        {"UpperHalfOfTheTopHalf", -10, 0, 10, 10, 5, 11, pi * 25 / 2 * 5},
        {"UpperHalf", -10, 0, 10, 10, -1, 11, pi * 25 / 2 * 10},
        {"RightHalfOfTheTopHalf", 0, -10, 10, 10, 5, 11, pi * 25 / 2 * 5},
        {"Quarter", 0, 0, 10, 10, -1, 11, pi * 25 / 4 * 10},
        {"TopOfAQuarter", 0, 0, 10, 10, 5, 11, pi * 25 / 4 * 5},
        {"BeyondAChord", 2.5, -10, 10, 10, -1, 11, segment * 10},
        {"BeyondTheTopOfAChord", 2.5, -10, 10, 10, 5, 11, segment * 5},
        {"BeyondAChordPastTheCentre", nearCentre, -10, 10, 10, -1, 11, pastTheCentre * 10},
        // Sides tangent to the wall at the quarter points x = ±5, or at all four.
        {"UpperHalfOfTheTopHalfBetweenTangentSides", -5, 0, 5, 10, 5, 11, pi * 25 / 2 * 5},
        {"TopHalfInATangentBox", -5, -5, 5, 5, 5, 11, pi * 25 * 5},
    };
    for (const double start : {0.0, 90.0, 37.0}) {
        const double c = std::cos(start * pi / 180);
        const double s = std::sin(start * pi / 180);
        const Feature extruded{{{0, 0, 0}, {0, 0, 1}, {c, s, 0}}, circle(0, 0, 5), 10};
        const Feature revolved{{{0, 0, 0}, {s, -c, 0}, {c, s, 0}}, rectangle(2.5, 5, 5, 10), 0, 360.0};
        for (const Box& box : boxes) {
            const Feature cut{xyAt(box.z0),
                              rectangle((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2, box.x1 - box.x0, box.y1 - box.y0),
                              box.z1 - box.z0};
            const double boxVolume = (box.x1 - box.x0) * (box.y1 - box.y0) * (box.z1 - box.z0);
            const std::string at = "StartingAt" + std::to_string(static_cast<int>(start));
            list.push_back({"ExtrudedCylinder" + at + "Less" + box.name, extruded, cut, pi * 250, boxVolume,
                            pi * 250 - box.removed, 1e-9, 1, box.touching});
            // Revolved, the cylinder's end disks have polar parameters: a cut's line runs out of the
            // pole, or along a chord, to the rim.
            list.push_back({"RevolvedCylinder" + at + "Less" + box.name, revolved, cut, pi * 250, boxVolume,
                            pi * 250 - box.removed, 1e-9, 1, box.touching});
            // Revolved the other way (-360°) it is the same solid; with the seam on the cut's plane
            // (at 0° and 90°) its faces must still be taken as closing on themselves.
            if (start != 37) {
                Feature backwards = revolved;
                backwards.turn = -360.0;
                list.push_back({"BackwardsRevolvedCylinder" + at + "Less" + box.name, backwards, cut, pi * 250,
                                boxVolume, pi * 250 - box.removed, 1e-9, 1, box.touching});
            }
        }
    }
    // A small cylinder r1 h2 less the quarter x, y ≥ 0, extruded or revolved.
    const Feature quarterBox{xyAt(-1), rectangle(1, 1, 2, 2), 4};
    list.push_back({"SmallExtrudedCylinderLessAQuarter", {xyAt(0), circle(0, 0, 1), 2}, quarterBox, pi * 2, 16,
                    pi * 2 * 0.75, 1e-9});
    list.push_back({"SmallRevolvedCylinderLessAQuarter", {xz, rectangle(0.5, 1, 1, 2), 0, 360.0}, quarterBox, pi * 2, 16,
                    pi * 2 * 0.75, 1e-9});
    // A torus R5 r1.5 about z, its section's circle turned a full turn from the XZ plane (the seam in
    // y = 0, x > 0), less boxes whose sides pass through the axis: on the seam, at the quarter points
    // or at 37°, taking a half or a quarter off, or the top of a quarter. Each side cuts it along two
    // of its meridian circles, or one where the side ends on the axis.
    const Feature torus{xz, circle(5, 0, 1.5), 0, 360.0};
    const double torusVolume = 2 * pi * pi * 5 * 1.5 * 1.5;
    struct Wedge {
        std::string name;
        double degrees;  // the box's sides measured from this direction about z
        double x0, y0, x1, y1, z0, z1;
        double share;  // of the torus the box takes
    };
    const std::vector<Wedge> wedges{
        {"QuarterFromTheSeam", 0, 0, 0, 10, 10, -2, 2, 0.25},
        {"QuarterUpToTheSeam", 0, 0, -10, 10, 0, -2, 2, 0.25},
        {"QuarterAcrossFromTheSeam", 0, -10, -10, 0, 0, -2, 2, 0.25},
        {"HalfFromTheSeam", 0, -10, 0, 10, 10, -2, 2, 0.5},
        {"HalfAroundTheSeam", 0, 0, -10, 10, 10, -2, 2, 0.5},
        {"HalfAwayFromTheSeam", 0, -10, -10, 0, 10, -2, 2, 0.5},
        {"TopOfAQuarterFromTheSeam", 0, 0, 0, 10, 10, 0, 2, 0.125},
        {"QuarterAt37Degrees", 37, 0, 0, 10, 10, -2, 2, 0.25},
        {"HalfAt37Degrees", 37, -10, 0, 10, 10, -2, 2, 0.5},
    };
    for (const Wedge& wedge : wedges) {
        const double a = wedge.degrees * pi / 180;
        const Feature cut{{{0, 0, wedge.z0}, {0, 0, 1}, {std::cos(a), std::sin(a), 0}},
                          rectangle((wedge.x0 + wedge.x1) / 2, (wedge.y0 + wedge.y1) / 2, wedge.x1 - wedge.x0,
                                    wedge.y1 - wedge.y0),
                          wedge.z1 - wedge.z0};
        list.push_back({"TorusLess" + wedge.name, torus, cut, torusVolume,
                        (wedge.x1 - wedge.x0) * (wedge.y1 - wedge.y0) * (wedge.z1 - wedge.z0),
                        torusVolume * (1 - wedge.share), 1e-9});
    }
    // The torus less a rod on its axis that touches the tube all round its outer equator,
    // from below the torus to 0.5 up: the rod's top cuts the tube in two circles, and the torus above
    // it stays, 4πR ∫ √(r² − z²) dz from 0.5 to 1.5.
    const auto underCircle = [](double z) { return z / 2 * std::sqrt(2.25 - z * z) + 1.125 * std::asin(z / 1.5); };
    const double aboveHalf = 4 * pi * 5 * (underCircle(1.5) - underCircle(0.5));
    list.push_back({"TorusLessARodTouchingItAllRound", torus, {xyAt(-2), circle(0, 0, 6.5), 2.5}, torusVolume,
                    pi * 42.25 * 2.5, aboveHalf, 1e-9});
    // A torus R10 r2 about z less rods r1 through its tube: radial ones from 5 out to 15, along x
    // (through the seam's meridian), the other way, along y and turned off the seam by 0.01 rad and
    // odd angles; and an upright one through the tube where the seam's meridian lies, whose circle's
    // knots lie on the seam's plane. What they take off is by quadrature.
    const Feature bigTorus{xz, circle(10, 0, 2), 0, 360.0};
    const double bigTorusVolume = 2 * pi * pi * 10 * 4;
    for (const auto& [name, radians] : {std::pair{"AlongX", 0.0}, std::pair{"AlongMinusX", pi}, std::pair{"AlongY", pi / 2},
                                        std::pair{"TurnedOffTheSeam", 0.01}, std::pair{"At37Degrees", 37 * pi / 180},
                                        std::pair{"At342Degrees", 342 * pi / 180}}) {
        const Vec3d out{std::cos(radians), std::sin(radians), 0};
        list.push_back({std::string("TorusLessARadialRod") + name, bigTorus,
                        {{out * 5, out, {-out.y, out.x, 0}}, circle(0, 0, 1), 10}, bigTorusVolume, pi * 10,
                        bigTorusVolume - radialRodInTorus(), 1e-9, 1, false, {2}});
    }
    list.push_back({"TorusLessAnUprightRodOnItsSeam", bigTorus, {xyAt(-3), circle(10, 0, 1), 6}, bigTorusVolume,
                    pi * 6, bigTorusVolume - uprightRodInTorus(), 1e-9, 1, false, {2}});
    // A tube r3..5, 10 high, less a rod on its axis from 1 below it to 6 up, just wider than its
    // bore or just inside its wall: the rod's top, or the tube's floor, keeps a ring 0.05 wide
    // between the rod's circle and the tube's.
    const Feature thinWalled{xz, rectangle(4, 5, 2, 10), 0, 360.0};
    for (const auto& [name, radius] : {std::pair{"TubeLessARodJustWiderThanItsBore", 3.05},
                                       std::pair{"TubeLessARodJustInsideItsWall", 4.95}}) {
        list.push_back({name, thinWalled, {xyAt(-1), circle(0, 0, radius), 7}, pi * 160, pi * radius * radius * 7,
                        pi * (160 - (radius * radius - 9) * 6), 1e-9});
    }
    // A box 10³ less a hole r2 that touches one side, or two, along a line.
    for (const auto& [name, x, y] : {std::tuple{"HoleTangentToTheRightSide", 8, 5}, std::tuple{"HoleTangentToTheFront", 5, 2},
                                      std::tuple{"HoleTangentToTheLeftSide", 2, 5}, std::tuple{"HoleTangentToTwoSides", 8, 8}}) {
        list.push_back({name, {xyAt(0), rectangle(5, 5, 10, 10), 10}, {xyAt(-1), circle(x, y, 2), 12}, 1000, 48 * pi,
                        1000 - 40 * pi, 1e-9, 1, true, {2}});
    }
    // A cone r5 h10 less everything at x ≥ 2: the line across its revolved base crosses the base's
    // seam (the cut's plane comes first in the intersection). Volume by quadrature of the segments.
    // The plane cuts the cone's side in a hyperbola, which is fitted: 1e-8.
    list.push_back({"ConeLessEverythingPastAPlane",
                    {xz, "    Point(x: 0, y: 0)\n    Line(to: (5, 0))\n    Line(to: (0, 10))\n    Close()\n", 0, 360.0},
                    {xyAt(-1), rectangle(10, 0, 16, 20), 12}, pi * 25 * 10 / 3, 16 * 20 * 12, 217.93751107409039, 1e-8});
    // A ball r5 less a slab between the planes 1 below and 2 above its centre along (1, 2, 3): both
    // cut it in circles, which cross its seam.
    const double r = 5;
    const auto below = [&](double c) { return pi * (r + c) * (r + c) * (2 * r - c) / 3; };
    const Vec3d along = normalize(Vec3d{1, 2, 3});
    list.push_back({"BallLessATiltedSlab",
                    {xz, "    Point(x: 0, y: -5)\n    Arc(to: (0, 5), radius: 5, direction: .counterclockwise)\n"
                         "    Close()\n", 0, 360.0},
                    {{along * -1, along, normalize(Vec3d{2, -1, 0})}, rectangle(0, 0, 30, 30), 3},
                    4 * pi * 125 / 3, 2700, 4 * pi * 125 / 3 - (below(2) - below(-1)), 1e-9, 2});
    // A ball r5 turned three quarters about z, less a rod r3 on its axis, which meets its wall in
    // circles 4 either side of its centre: they run from one open end to the other, past the rod's
    // seam. Three quarters of a ring of (π/6)·8³ stay.
    const std::string ballSection =
        "    Point(x: 0, y: -5)\n    Arc(to: (0, 5), radius: 5, direction: .counterclockwise)\n    Close()\n";
    list.push_back({"BallTurnedThreeQuartersLessARodOnItsAxis", {xz, ballSection, 0, 270.0},
                    {xyAt(-6), circle(0, 0, 3), 12}, pi * 125, pi * 108, pi * 64, 1e-9});
    // A cone r5 h10 turned three quarters, less a rod r2 on its axis: the rod's wall crosses the cone's
    // base, a disk turned three quarters, in a circle about its centre, from one open end to the
    // other. The cone loses three quarters of the rod's 24π below the circle 6 up and of the tip of
    // 16π/3 above it.
    list.push_back({"ConeTurnedThreeQuartersLessARodOnItsAxis",
                    {xz, "    Point(x: 0, y: 0)\n    Line(to: (5, 0))\n    Line(to: (0, 10))\n    Close()\n", 0, 270.0},
                    {xyAt(-1), circle(0, 0, 2), 12}, pi * 62.5, pi * 48, pi * 40.5, 1e-9});
    (void)hole;
    return list;
}

class CutsAcrossSeams : public ::testing::TestWithParam<PartCase> {};

TEST_P(CutsAcrossSeams, MakeAClosedValidSolidOfTheExactVolume) {
    const PartCase& c = GetParam();
    const DOdi::EvaluatedPart part = DOdi::evaluate(DSLPRepParser::parseDocument(partText(c, asDrawn, true)));
    ASSERT_EQ(part.bodies.size(), 1u);
    EXPECT_NEAR(solidtest::signedVolume(*part.store, part.bodies[0]), c.volume, c.volume * c.relative);
    const solidtest::TopologyCounts counts{part.store->faceCount(), part.store->edgeCount(), part.store->vertexCount()};
    solidtest::expectClosedValidSolid(*part.store, counts, 1e-6);
    tessellationtest::expectMeshExportsClean(*part.store, c.name, c.parts, c.touching);
}

// A box's side tangent to the wall meets the end disk's plane in a line tangent to its rim: the side
// and the disk touch at one point. Placed, the line comes out a rounding inside the rim, and its chord
// there the square root of that rounding times the radius (1.25e-8 at the rim's seam, the revolved
// cylinder moved and turned about z): it bounds no feature, and the part is made as drawn, wherever
// it lies, of the same volume and faces.
class TangentSidesAtTheRim : public ::testing::TestWithParam<PartCase> {};

TEST_P(TangentSidesAtTheRim, TouchTheEndDisksAtAPointWhereverThePartLies) {
    const PartCase& c = GetParam();
    const std::int64_t faces =
        DOdi::evaluate(DSLPRepParser::parseDocument(partText(c, asDrawn, true))).store->faceCount();
    for (const Placement& where : {moved, movedAndTurnedAboutZ, movedAndTurnedAboutASlantedAxis}) {
        SCOPED_TRACE(where.name);
        DOdi::EvaluatedPart part;
        try {
            part = DOdi::evaluate(DSLPRepParser::parseDocument(partText(c, where, true)));
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
            continue;
        }
        ASSERT_EQ(part.bodies.size(), 1u);
        EXPECT_NEAR(solidtest::signedVolume(*part.store, part.bodies[0], where.offset), c.volume,
                    c.volume * c.relative);
        solidtest::expectClosedValidSolid(*part.store,
                                          {faces, part.store->edgeCount(), part.store->vertexCount()}, 1e-6);
    }
}

// What one boolean made: its volume and the store's faces, edges and vertices.
struct Made {
    double volume = 0;
    std::tuple<std::int64_t, std::int64_t, std::int64_t> counts{0, 0, 0};
};

// The body and the tool's pieces as bodies of their own in one store; `combine` runs booleans on
// them and hands back the result, which is left alone in the store (every operand and step between
// removed) and checked as a closed valid solid whose STL admesh finds clean.
Made make(const PartCase& c, const Placement& where, const std::string& what, int parts,
          const std::function<std::optional<ShapeID>(BRepDocument&, const std::vector<ShapeID>&)>& combine) {
    SCOPED_TRACE(what);
    const DOdi::EvaluatedPart part = DOdi::evaluate(DSLPRepParser::parseDocument(partText(c, where, false)));
    std::optional<ShapeID> result;
    try {
        result = combine(*part.store, part.bodies);
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
        return {};
    }
    if (!result) return {};
    for (const auto& [id, shape] : part.store->allShapes())
        if (id != *result) part.store->removeShape(id);
    Made made{solidtest::signedVolume(*part.store, *result, where.offset),
              {part.store->faceCount(), part.store->edgeCount(), part.store->vertexCount()}};
    solidtest::expectClosedValidSolid(*part.store, {std::get<0>(made.counts), std::get<1>(made.counts),
                                                    std::get<2>(made.counts)}, 1e-6);
    tessellationtest::expectMeshExportsClean(*part.store, c.name, parts, c.touching);
    return made;
}

class CutsAcrossSeamsLongRun : public ::testing::TestWithParam<PartCase> {};

// The body and the tool's first two pieces, where it has several apart (the one on the seam or open
// end and the next), or its one piece: every operation in both orders where it has two. A − B and
// A ∪ B = B ∪ A take the pieces one after another, as the application does; B − A and A ∩ B = B ∩ A
// each piece alone. Each result is a closed valid solid whose STL admesh finds clean, of the volume
// the exact ones give. The body less the tool is the same solid when the whole model is moved (the
// same faces, edges and vertices), and of the same volume and faces when it is turned about an axis
// across the revolutions' or along it, or about slanted ones (where the extruded circles' seams may
// lie elsewhere on them, and with them the edges and vertices their cuts leave).
TEST_P(CutsAcrossSeamsLongRun, UniteIntersectAndCutInBothOrdersWhereverThePartLies) {
    const PartCase& c = GetParam();
    const std::vector<double> pieceCommon =
        c.pieceCommon.empty() ? std::vector<double>{c.bodyVolume - c.volume} : c.pieceCommon;
    const double pieceVolume = c.toolVolume / static_cast<double>(pieceCommon.size());
    const std::size_t pieces = std::min<std::size_t>(2, pieceCommon.size());
    double common = 0;
    for (std::size_t piece = 0; piece < pieces; ++piece) common += pieceCommon[piece];
    const double cutVolume = c.bodyVolume - common;
    const double united = c.bodyVolume + static_cast<double>(pieces) * pieceVolume - common;
    // The body with the first pieces in turn, the body first or each piece first.
    const auto inTurn = [pieces](BooleanOp operation, bool toolFirst) {
        return [=](BRepDocument& store, const std::vector<ShapeID>& bodies) -> std::optional<ShapeID> {
            ShapeID result = bodies[0];
            for (std::size_t k = 1; k <= pieces; ++k) {
                const std::optional<ShapeID> next =
                    (toolFirst ? performBooleanOperation(operation, bodies[k], result, store)
                               : performBooleanOperation(operation, result, bodies[k], store))
                        .shape;
                if (!next) return std::nullopt;
                result = *next;
            }
            return result;
        };
    };
    const auto check = [&](const std::string& what, const Placement& where, int parts, double volume,
                           const std::function<std::optional<ShapeID>(BRepDocument&, const std::vector<ShapeID>&)>&
                               combine) {
        if (c.notYet.contains(what)) return Made{};
        const Made made = make(c, where, what, parts, combine);
        EXPECT_NEAR(made.volume, volume, c.relative * united) << what << ", " << where.name;
        return made;
    };
    const Made cut = check("body less tool", asDrawn, c.parts, cutVolume, inTurn(BooleanOp::subtraction, false));
    check("body and tool", asDrawn, 1, united, inTurn(BooleanOp::union_, false));
    check("tool and body", asDrawn, 1, united, inTurn(BooleanOp::union_, true));
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        SCOPED_TRACE("tool piece " + std::to_string(piece));
        const auto with = [&](BooleanOp operation, bool toolFirst) {
            return [=](BRepDocument& s, const std::vector<ShapeID>& b) {
                const ShapeID tool = b[piece + 1];
                return (toolFirst ? performBooleanOperation(operation, tool, b[0], s)
                                  : performBooleanOperation(operation, b[0], tool, s))
                    .shape;
            };
        };
        check("body with tool", asDrawn, 1, pieceCommon[piece], with(BooleanOp::intersection, false));
        check("tool with body", asDrawn, 1, pieceCommon[piece], with(BooleanOp::intersection, true));
        check("tool less body", asDrawn, c.toolLessBodyParts[c.toolLessBodyParts.size() == 1 ? 0 : piece],
              pieceVolume - pieceCommon[piece], with(BooleanOp::subtraction, true));
    }
    for (const Placement& where : {moved, turnedAboutX, movedAndTurnedAboutZ, movedAndTurnedAboutASlantedAxis,
                                   movedAndTurnedAboutASteepAxis, movedAndTurnedBackAboutAnUpwardAxis}) {
        const Made placed =
            check("body less tool " + where.name, where, c.parts, cutVolume, inTurn(BooleanOp::subtraction, false));
        if (c.notYet.contains("body less tool") || c.notYet.contains("body less tool " + where.name)) continue;
        if (where.degrees == 0) {
            EXPECT_EQ(placed.counts, cut.counts) << where.name;
        }
        EXPECT_EQ(std::get<0>(placed.counts), std::get<0>(cut.counts)) << "faces, " << where.name;
    }
}

// The torus R10 r2 less a radial rod r1, turned about the torus's axis to twenty places round it
// (each 0.01 rad past a twentieth of a turn), and less the upright rod through the tube where its
// seam's meridian lies, with the whole part moved up to 1000 away: a closed valid solid of the
// exact volume everywhere, with as many faces as the rod along x makes (edges and vertices follow
// the seams the rod's cuts cross).
TEST(TorusLessRodsLongRun, MakeTheSameSolidWhereverTheRodOrThePartLies) {
    const Feature torus{xz, circle(10, 0, 2), 0, 360.0};
    const double torusVolume = 2 * pi * pi * 10 * 4;
    const auto cut = [&](const Feature& rod, const Placement& where, double volume) {
        const PartCase c{"TorusLessARod", torus, rod, torusVolume, 0, volume, 1e-9};
        const DOdi::EvaluatedPart part = DOdi::evaluate(DSLPRepParser::parseDocument(partText(c, where, true)));
        EXPECT_EQ(part.bodies.size(), 1u);
        if (part.bodies.size() != 1) return std::int64_t{0};
        EXPECT_NEAR(solidtest::signedVolume(*part.store, part.bodies[0], where.offset), volume, 1e-9 * volume);
        const solidtest::TopologyCounts counts{part.store->faceCount(), part.store->edgeCount(), part.store->vertexCount()};
        solidtest::expectClosedValidSolid(*part.store, counts, 1e-6);
        return counts.faces;
    };
    const auto radialRod = [](double radians) {
        const Vec3d out{std::cos(radians), std::sin(radians), 0};
        return Feature{{out * 5, out, {-out.y, out.x, 0}}, circle(0, 0, 1), 10};
    };
    const auto alongX = cut(radialRod(0), asDrawn, torusVolume - radialRodInTorus());
    for (int k = 0; k < 20; ++k) {
        const double radians = 2 * pi * k / 20 + 0.01;
        SCOPED_TRACE("radial rod at " + std::to_string(radians) + " rad");
        EXPECT_EQ(cut(radialRod(radians), asDrawn, torusVolume - radialRodInTorus()), alongX);
    }
    const Feature upright{xyAt(-3), circle(10, 0, 1), 6};
    const auto unmoved = cut(upright, asDrawn, torusVolume - uprightRodInTorus());
    for (const Vec3d offset : {Vec3d{1, 0, 0}, Vec3d{0.3, -0.7, 0.2}, Vec3d{12.5, 3.25, -7}, Vec3d{-100, 250, 75},
                               Vec3d{1000, 0, 0}, Vec3d{-640, 480, 360}}) {
        SCOPED_TRACE("upright rod moved by " + triple(offset));
        EXPECT_EQ(cut(upright, {"moved", {0, 0, 1}, 0, offset}, torusVolume - uprightRodInTorus()), unmoved);
    }
}

// A bolt circle on the seam makes one solid whatever order its faces come in: the faces' random
// identifiers order the stages' tables and the mesh, and the sketch lists the holes in any order.
// Under two fixed identifier seeds, with the holes listed from the seam or from the fourth one, the
// solid has the same faces, edges, vertices and volume.
TEST(CutsAcrossSeamsInAnyOrder, BoltCirclesOnTheSeamMakeOneSolid) {
    for (const int n : {9, 10}) {
        std::optional<std::tuple<std::int64_t, std::int64_t, std::int64_t>> first;
        double firstVolume = 0;
        for (const auto& [seed, rotated] : {std::pair{1u, false}, std::pair{2u, true}}) {
            SCOPED_TRACE(std::to_string(n) + " holes, seed " + std::to_string(seed) + (rotated ? ", rotated" : ""));
            std::vector<double> angles = boltCircle(n);
            if (rotated) std::rotate(angles.begin(), angles.begin() + 3, angles.end());
            const UUID::ScopedDeterministicSeed identifiers(seed);
            const DOdi::EvaluatedPart part =
                DOdi::evaluate(DSLPRepParser::parseDocument(partText(flange("", 360, angles), asDrawn, true)));
            ASSERT_EQ(part.bodies.size(), 1u);
            EXPECT_TRUE(part.store->validate().empty());
            const auto counts = std::tuple{part.store->faceCount(), part.store->edgeCount(), part.store->vertexCount()};
            const double volume = solidtest::signedVolume(*part.store, part.bodies[0]);
            if (!first) {
                first = counts;
                firstVolume = volume;
                EXPECT_NEAR(volume, pi * 12000 - n * pi * 90, 1e-9 * volume);
            }
            EXPECT_EQ(counts, *first);
            EXPECT_NEAR(volume, firstVolume, 1e-12 * firstVolume);
        }
    }
}

// A flat cut on a round part: the box x ≥ r − depth (or its mirror, x ≤ depth − r) takes a sliver
// off a cylinder r5 h10 whose circle starts at 0°, 90° or 37°, extruded or revolved, or off a
// revolved tube r3..5 of that height (the deepest flat reaches into its bore) or a revolved cone of
// that base and height (where the plane meets its side in a hyperbola). The plane meets the
// wall in two lines a chord apart that shrinks with the square root of the depth, so the cut's loops
// on the wall run very close together in the wall's parameters; on a revolved part's end faces, in
// polar parameters, the chord runs a sagitta inside the rim, closer still in v.
struct Flat {
    std::string name;
    Feature body;
    Feature tool;
    double bodyVolume;
    double toolVolume;
    double common;  // the sliver
    double depth;
};

void PrintTo(const Flat& f, std::ostream* os) { *os << f.name; }

// The area beyond the chord at `depth` inside a circle of radius r, without the cancellation of
// r²·acos − c·√(r² − c²) where the depth is small: r²/2·(x − sin x), x the chord's angle.
double segmentArea(double r, double depth) {
    const double x = 4 * std::asin(std::sqrt(depth / (2 * r)));
    double lessSine = x - std::sin(x);
    if (x < 0.1) {  // x³/3! − x⁵/5! + x⁷/7! − x⁹/9!
        const double x2 = x * x;
        lessSine = x * x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42 * (1 - x2 / 72)));
    }
    return r * r / 2 * lessSine;
}

// The sliver a flat `depth` deep takes off a cone of base radius r and height h: the plane meets it
// from the base up to depth·h/r, each height's section a segment of that height's circle, of depth
// depth − z·r/h. Written as depth·s², the integrand runs smoothly (as s⁴) from the sliver's top, so
// Simpson's rule on s is exact to rounding.
double coneSliver(double r, double h, double depth) {
    const double top = depth * h / r;
    const auto at = [&](double s) {
        const double z = top * (1 - s * s);
        return segmentArea(r - z * r / h, depth * s * s) * 2 * top * s;
    };
    const int n = 2000;
    double sum = at(0) + at(1);
    for (int k = 1; k < n; ++k) sum += (k % 2 == 1 ? 4 : 2) * at(static_cast<double>(k) / n);
    return sum / (3.0 * n);
}

std::vector<Flat> flats() {
    std::vector<Flat> list;
    const double r = 5;
    const double height = 10;
    for (const double start : {0.0, 90.0, 37.0}) {
        const double c = std::cos(start * pi / 180);
        const double s = std::sin(start * pi / 180);
        const std::string at = "StartingAt" + std::to_string(static_cast<int>(start));
        const Frame revolved{{0, 0, 0}, {s, -c, 0}, {c, s, 0}};
        const double bore = 3;
        // Each body with its volume and the sliver a flat of a depth takes off it.
        const auto onCylinder = [&](double depth) { return segmentArea(r, depth) * height; };
        const auto onTube = [&](double depth) {
            const double intoTheBore = depth - (r - bore);
            return onCylinder(depth) - (intoTheBore > 0 ? segmentArea(bore, intoTheBore) * height : 0);
        };
        const auto onCone = [&](double depth) { return coneSliver(r, height, depth); };
        const std::string cone = "    Point(x: 0, y: 0)\n    Line(to: (5, 0))\n    Line(to: (0, 10))\n    Close()\n";
        const std::vector<std::tuple<std::string, Feature, double, std::function<double(double)>>> bodies{
            {"ExtrudedCylinder" + at, {{{0, 0, 0}, {0, 0, 1}, {c, s, 0}}, circle(0, 0, r), height}, pi * r * r * height,
             onCylinder},
            {"RevolvedCylinder" + at, {revolved, rectangle(r / 2, height / 2, r, height), 0, 360.0}, pi * r * r * height,
             onCylinder},
            {"RevolvedTube" + at, {revolved, rectangle((r + bore) / 2, height / 2, r - bore, height), 0, 360.0},
             pi * (r * r - bore * bore) * height, onTube},
            {"RevolvedCone" + at, {revolved, cone, 0, 360.0}, pi * r * r * height / 3, onCone},
        };
        for (const auto& [bodyName, body, bodyVolume, sliver] : bodies) {
            // 1e-6 of the part's size, 3e-6 and 1e-5 of it (all three leave the chord on an end face
            // within the modelling tolerance of the rim), the sliver of the issue, and on to half the
            // radius.
            for (const auto& [depthName, depth] : {std::pair{"0_00001", 1e-5}, std::pair{"0_00003", 3e-5},
                                                   std::pair{"0_0001", 1e-4}, std::pair{"0_0003", 3e-4},
                                                   std::pair{"0_001", 1e-3}, std::pair{"0_01", 1e-2},
                                                   std::pair{"2_5", 2.5}}) {
                for (const double side : {1.0, -1.0}) {
                    const double inner = side * (r - depth);
                    const double outer = side * 4 * r;
                    const Feature box{xyAt(-1), rectangle((inner + outer) / 2, 0, std::abs(outer - inner), 8 * r), height + 2};
                    list.push_back({bodyName + "Less" + (side > 0 ? "Right" : "Left") + "FlatOfDepth" + depthName, body,
                                    box, bodyVolume, std::abs(outer - inner) * 8 * r * (height + 2), sliver(depth),
                                    depth});
                }
            }
        }
    }
    return list;
}

// A flat no deeper than the modelling tolerance (the snap and loop tolerance, 1e-4) meets an end face
// in a chord that close to the rim: the sliver between them is narrower than the distance within
// which the stages take points, vertices and curves for one, so the kernel cannot cut it and refuses
// it, saying why: measured against the rim's edge on the extruded cylinder, and against the circle
// the profile's end traces on the revolved parts, whose end disks have no edge along the rim.
constexpr double modellingTolerance = 1e-4;

bool belowTheTolerance(const Flat& f) { return f.depth <= modellingTolerance; }

// Deeper flats the kernel does not yet cut right, refused: none at present.
const std::set<std::string> flatsNotYet{};

class FlatsOnACylinder : public ::testing::TestWithParam<Flat> {};

// One of the six operations a flat is put through, and the volume it must give.
struct FlatOperation {
    const char* what;
    BooleanOp operation;
    bool toolFirst;
    double volume;
};

std::vector<FlatOperation> operationsOn(const Flat& f) {
    const double united = f.bodyVolume + f.toolVolume - f.common;
    return {{"body less tool", BooleanOp::subtraction, false, f.bodyVolume - f.common},
            {"tool less body", BooleanOp::subtraction, true, f.toolVolume - f.common},
            {"body and tool", BooleanOp::union_, false, united},
            {"tool and body", BooleanOp::union_, true, united},
            {"body with tool", BooleanOp::intersection, false, f.common},
            {"tool with body", BooleanOp::intersection, true, f.common}};
}

PartCase flatPart(const Flat& f) {
    return {f.name, f.body, f.tool, f.bodyVolume, f.toolVolume, f.bodyVolume - f.common, 1e-9};
}

std::optional<ShapeID> performFlat(const FlatOperation& o, BRepDocument& store, const std::vector<ShapeID>& bodies) {
    return (o.toolFirst ? performBooleanOperation(o.operation, bodies[1], bodies[0], store)
                        : performBooleanOperation(o.operation, bodies[0], bodies[1], store))
        .shape;
}

// Each operation in both orders makes a closed valid solid whose STL admesh finds clean, of the
// exact volume to 1e-9 of the cylinder's: the sliver alone, where the two are intersected, is
// bounded by curves that stand within the fits' tolerance of the true ones over faces of the
// cylinder's size, so its own volume is as near as that, no nearer.
TEST_P(FlatsOnACylinder, UniteIntersectAndCutInBothOrders) {
    const Flat& f = GetParam();
    if (belowTheTolerance(f)) GTEST_SKIP() << "shallower than the modelling tolerance, refused";
    if (flatsNotYet.contains(f.name)) GTEST_SKIP() << "not yet cut right";
    for (const FlatOperation& o : operationsOn(f)) {
        const Made made = make(flatPart(f), asDrawn, o.what, 1,
                               [&](BRepDocument& store, const std::vector<ShapeID>& bodies) { return performFlat(o, store, bodies); });
        EXPECT_NEAR(made.volume, o.volume, 1e-9 * f.bodyVolume) << o.what;
    }
}

// The rows not yet cut right, and the flats shallower than the modelling tolerance, are refused with
// a typed error, never made wrong: whatever one of them hands back is of the exact volume. Where the
// flat is too shallow, every operation is refused, and the refusal names the cause.
TEST_P(FlatsOnACylinder, RowsNotYetCutRightAreRefusedNeverMadeWrong) {
    const Flat& f = GetParam();
    if (!flatsNotYet.contains(f.name) && !belowTheTolerance(f)) GTEST_SKIP() << "cut right, checked above";
    for (const FlatOperation& o : operationsOn(f)) {
        const DOdi::EvaluatedPart made = DOdi::evaluate(DSLPRepParser::parseDocument(partText(flatPart(f), asDrawn, false)));
        std::optional<ShapeID> result;
        try {
            result = performFlat(o, *made.store, made.bodies);
        } catch (const ZintrelError& error) {
            if (belowTheTolerance(f)) {
                EXPECT_NE(std::string(error.what()).find("a feature smaller than the modelling tolerance"),
                          std::string::npos)
                    << o.what << ": " << error.what();
            }
            continue;
        }
        EXPECT_FALSE(belowTheTolerance(f)) << o.what << " made";
        const double got = result ? solidtest::signedVolume(*made.store, *result, asDrawn.offset) : 0.0;
        EXPECT_NEAR(got, o.volume, 1e-9 * f.bodyVolume) << o.what;
    }
}

// A ball r5 less a slab between the planes 1 below and 2 above its centre along (1, 2, 3), the
// whole model turned by odd angles about odd axes and moved: the planes cut the ball's face in
// circles at every tilt against its seam and poles, and each result, in both operand orders, has
// its volume in closed form to 1e-9 of itself. The ball's face is bounded by pcurves on its
// (u, v) plane: where they stray from the circles by the fitting tolerance, the face they bound
// holds a little more or less than the plane's face on the other side of the same edge.
class BallsLessTiltedSlabsLongRun : public ::testing::TestWithParam<Placement> {};

TEST_P(BallsLessTiltedSlabsLongRun, HaveTheirExactVolumesWhereverTheyLie) {
    const Placement& where = GetParam();
    const std::vector<PartCase> all = cases();
    const PartCase& c = *std::ranges::find(all, std::string("BallLessATiltedSlab"), &PartCase::name);
    const double common = c.bodyVolume - c.volume;
    struct Operation {
        std::string what;
        BooleanOp op;
        bool slabFirst;
        int parts;
        double volume;
    };
    const std::vector<Operation> operations{
        {"ball less slab", BooleanOp::subtraction, false, 2, c.volume},
        {"slab less ball", BooleanOp::subtraction, true, 1, c.toolVolume - common},
        {"ball with slab", BooleanOp::intersection, false, 1, common},
        {"slab with ball", BooleanOp::intersection, true, 1, common},
        {"ball and slab", BooleanOp::union_, false, 1, c.bodyVolume + c.toolVolume - common},
        {"slab and ball", BooleanOp::union_, true, 1, c.bodyVolume + c.toolVolume - common},
    };
    for (const Operation& o : operations) {
        const Made made = make(c, where, o.what, o.parts, [&](BRepDocument& store, const std::vector<ShapeID>& bodies) {
            return (o.slabFirst ? performBooleanOperation(o.op, bodies[1], bodies[0], store)
                                : performBooleanOperation(o.op, bodies[0], bodies[1], store))
                .shape;
        });
        EXPECT_NEAR(made.volume, o.volume, 1e-9 * o.volume) << o.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Placements, BallsLessTiltedSlabsLongRun,
    ::testing::Values(Placement{"TurnedBy211DegreesAbout3Minus1Half", normalize(Vec3d{3, -1, 0.5}), 211, {0, 0, 0}},
                      Placement{"TurnedBy77DegreesAboutMinus251AndMoved", normalize(Vec3d{-2, 5, 1}), 77.7,
                                {-31.4, 15.9, 26.5}},
                      Placement{"TurnedBy143DegreesAboutADownwardAxisAndMovedFar", normalize(Vec3d{0.3, 0.4, -1}),
                                143.3, {1234.5, -678.9, 42}},
                      Placement{"TurnedBy301DegreesAboutTheDiagonal", normalize(Vec3d{1, 1, 1}), 301, {0, 0, 0}}),
    [](const ::testing::TestParamInfo<Placement>& param) { return param.param.name; });

const auto caseName = [](const ::testing::TestParamInfo<PartCase>& param) { return param.param.name; };
INSTANTIATE_TEST_SUITE_P(Parts, CutsAcrossSeams, ::testing::ValuesIn(cases()), caseName);
INSTANTIATE_TEST_SUITE_P(Parts, CutsAcrossSeamsLongRun, ::testing::ValuesIn(cases()), caseName);
INSTANTIATE_TEST_SUITE_P(Parts, TangentSidesAtTheRim, ::testing::ValuesIn([] {
                             std::vector<PartCase> tangent = cases();
                             std::erase_if(tangent, [](const PartCase& c) {
                                 return c.name.find("Tangent") == std::string::npos;
                             });
                             return tangent;
                         }()),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Parts, FlatsOnACylinder, ::testing::ValuesIn(flats()),
                         [](const ::testing::TestParamInfo<Flat>& param) { return param.param.name; });

}  // namespace acrossseams
}  // namespace
}  // namespace zintrel
