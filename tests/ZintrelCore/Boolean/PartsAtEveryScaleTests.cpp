// Parts whose cuts are traced intersection curves, written in the part-description language and
// evaluated as the application does, at every scale a user models at (a watch part scaled by 1e-4
// to a building scaled by 3e4) and moved up to 1e6 from the origin: crossing cylinders, a ball less
// a rod, a flange less its bolt holes and a ball less an octant. Each comes out as the part at
// scale 1 scaled: a closed valid solid of the exact volume times s³ and the same faces. None of their
// features is too small to model at any scale (the modelling tolerance follows a small part's size), so
// none may be refused; and none may come out as an open or wrong solid reported as made.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"
#include "ZintrelCore/Zoo/ZooText.hpp"

namespace zintrel {
namespace {
// Named: the program's test files are compiled together in batches.
namespace everyscale {

using booleantest::pi;

constexpr auto number = booleantest::decimalText;

// Where the part lies: p ↦ offset + s·p.
struct Placement {
    std::string name;
    double s;
    Vec3d offset;
};

void PrintTo(const Placement& p, std::ostream* os) { *os << p.name; }

std::string point(Vec3d p) { return "(" + number(p.x) + ", " + number(p.y) + ", " + number(p.z) + ")"; }

// A sketch on the plane through `origin` (a point of the unit part) with the given normal and x
// axis, its profiles drawn in the part's unit and scaled.
struct Sketch {
    Vec3d origin;
    Vec3d normal;
    Vec3d xAxis;
    std::string profiles;  // with %s for every length, filled from `lengths`
};

// The document of the part placed: every sketch's plane moved and its lengths scaled.
struct PartText {
    const Placement& at;

    std::string plane(Vec3d origin, Vec3d normal, Vec3d xAxis) const {
        return "(origin: " + point(at.offset + origin * at.s) + ", normal: " + point(normal) +
               ", xAxis: " + point(xAxis) + ")";
    }
    std::string length(double x) const { return number(x * at.s); }
    std::string circle(double x, double y, double r) const {
        return "    Circle(center: (" + length(x) + ", " + length(y) + "), radius: " + length(r) + ")\n";
    }
    std::string rectangle(double x, double y, double w, double h) const {
        return "    Rectangle(center: (" + length(x) + ", " + length(y) + "), width: " + length(w) +
               ", height: " + length(h) + ")\n";
    }
    std::string axisZ() const { return "(" + point(at.offset) + ", (0, 0, 1))"; }
};

// The half disk of radius r on the XZ plane (sketch x along X, sketch y along Z), for a ball turned
// about z.
std::string halfDisk(const PartText& t, double r) {
    return "    Point(x: 0, y: " + t.length(-r) + ")\n    Arc(to: (0, " + t.length(r) +
           "), radius: " + t.length(r) + ", direction: .counterclockwise)\n    Close()\n";
}

struct PartCase {
    std::string name;
    std::function<std::string(const PartText&)> text;
    double volume;  // at scale 1
    std::int64_t faces;
};

void PrintTo(const PartCase& c, std::ostream* os) { *os << c.name; }

// ∫ f over [a, b] by composite Gauss–Legendre (5 points on each of n panels).
double integrate(const std::function<double(double)>& f, double a, double b, int n) {
    static const double x[5] = {0, -0.5384693101056831, 0.5384693101056831, -0.9061798459386640, 0.9061798459386640};
    static const double w[5] = {0.5688888888888889, 0.4786286704993665, 0.4786286704993665, 0.2369268850561891,
                                0.2369268850561891};
    double sum = 0;
    const double h = (b - a) / n;
    for (int k = 0; k < n; ++k) {
        const double m = a + h * (k + 0.5);
        for (int i = 0; i < 5; ++i) sum += w[i] * f(m + x[i] * h / 2) * h / 2;
    }
    return sum;
}

std::vector<PartCase> parts() {
    // Two cylinders crossing at right angles: r 5 along z (z 0..20) less r 3 along x through
    // (0, 0, 10), which leaves its side, its ends and the rod's wall through it. Their common part is ∫ 2√(25 − y²) · 2√(9 − y²) dy over |y| ≤ 3 (the integrand's
    // square-root ends are taken out by y = 3 sin θ).
    const double common = integrate(
        [](double th) {
            const double y = 3 * std::sin(th);
            return 4 * std::sqrt(25 - y * y) * 3 * std::cos(th) * 3 * std::cos(th);
        },
        -pi / 2, pi / 2, 64);
    return {
        {"CrossingCylinders",
         [](const PartText& t) {
             return "  Sketch(\"A\", plane: " + t.plane({0, 0, 0}, {0, 0, 1}, {1, 0, 0}) + ") {\n" +
                    t.circle(0, 0, 5) + "  }\n  .extrude(\"A\", height: " + t.length(20) + ")\n" +
                    "  Sketch(\"B\", plane: " + t.plane({-10, 0, 0}, {1, 0, 0}, {0, 1, 0}) + ") {\n" +
                    t.circle(0, 10, 3) + "  }\n  .extrude(\"B\", height: " + t.length(20) +
                    ", operation: .subtract)\n";
         },
         pi * 25 * 20 - common, 4},
        // A ball r 5 less a rod r 2 through its centre along y: the ball less the rod is the ring
        // (4π/3)(25 − 4)^{3/2}.
        {"BallLessARod",
         [](const PartText& t) {
             return "  Sketch(\"Ball\", plane: " + t.plane({0, 0, 0}, {0, -1, 0}, {1, 0, 0}) + ") {\n" +
                    halfDisk(t, 5) + "  }\n  .revolve(\"Ball\", axis: " + t.axisZ() + ")\n" +
                    "  Sketch(\"Rod\", plane: " + t.plane({0, -6, 0}, {0, 1, 0}, {0, 0, 1}) + ") {\n" +
                    t.circle(0, 0, 2) + "  }\n  .extrude(\"Rod\", height: " + t.length(12) +
                    ", operation: .subtract)\n";
         },
         4 * pi / 3 * std::pow(21, 1.5), 2},
        // A flange: the section r 20..40, z 0..10 turned a whole turn, less four holes r 3 on the
        // circle of radius 30 at 45°, 135°, 225° and 315°, drilled from half a unit below it to half
        // a unit above.
        {"FlangeLessFourBoltHoles",
         [](const PartText& t) {
             const double a = 30 / std::sqrt(2.0);
             return "  Sketch(\"Section\", plane: " + t.plane({0, 0, 0}, {0, -1, 0}, {1, 0, 0}) + ") {\n" +
                    t.rectangle(30, 5, 20, 10) + "  }\n  .revolve(\"Flange\", axis: " + t.axisZ() + ")\n" +
                    "  Sketch(\"Holes\", plane: " + t.plane({0, 0, -0.5}, {0, 0, 1}, {1, 0, 0}) + ") {\n" +
                    t.circle(a, a, 3) + "    ---\n" + t.circle(-a, a, 3) + "    ---\n" + t.circle(-a, -a, 3) +
                    "    ---\n" + t.circle(a, -a, 3) + "  }\n  .extrude(\"Holes\", height: " + t.length(11) +
                    ", operation: .subtract)\n";
         },
         pi * 1200 * 10 - 4 * pi * 9 * 10, 8},
        // A ball r 5 less the box [0, 6]³: seven eighths of the ball, with three quarter disks.
        {"BallLessAnOctant",
         [](const PartText& t) {
             return "  Sketch(\"Ball\", plane: " + t.plane({0, 0, 0}, {0, -1, 0}, {1, 0, 0}) + ") {\n" +
                    halfDisk(t, 5) + "  }\n  .revolve(\"Ball\", axis: " + t.axisZ() + ")\n" +
                    "  Sketch(\"Box\", plane: " + t.plane({0, 0, 0}, {0, 0, 1}, {1, 0, 0}) + ") {\n" +
                    t.rectangle(3, 3, 6, 6) + "  }\n  .extrude(\"Box\", height: " + t.length(6) +
                    ", operation: .subtract)\n";
         },
         7.0 / 8 * 4 * pi / 3 * 125, 4},
        // A rod r 15.5 turned from a section 20 long, less a cross hole r 10 along x drilled 8 above
        // its bottom: the hole breaks through the rod's lower end, leaves two pieces of it and a
        // wall notched from below either side. The hole's circle starts straight down, the rod's
        // turning at +x: both seams lie where the hole takes the material away. The whole part is
        // turned 37.1° about the hole's axis, where the hole's wall leaves the rod's end (36.87°
        // either side of straight down round the hole, its cosine 8/10) within a sample of the
        // direction the tracing round the hole starts from. The hole removes the rods' common part
        // less what of it lies beyond the end (ZooText's closed forms).
        {"RodLessACrossHoleThroughItsLowerEnd",
         [](const PartText& t) {
             const Vec3d hole{1, 0, 0};
             const Vec3d centre{0, 0, 8};
             const double turn = 37.1 * pi / 180;
             const auto turned = [&](Vec3d d) {
                 return d * std::cos(turn) + cross(hole, d) * std::sin(turn) +
                        hole * (dot(hole, d) * (1 - std::cos(turn)));
             };
             const auto placed = [&](Vec3d p) { return centre + turned(p - centre); };
             const std::string axis = "(" + point(t.at.offset + placed({0, 0, 0}) * t.at.s) + ", " +
                                      point(turned({0, 0, 1})) + ")";
             return "  Sketch(\"Section\", plane: " +
                    t.plane(placed({0, 0, 0}), turned({0, -1, 0}), turned(hole)) + ") {\n" +
                    t.rectangle(7.75, 10, 15.5, 20) + "  }\n  .revolve(\"Rod\", axis: " + axis + ")\n" +
                    "  Sketch(\"Cross hole\", plane: " +
                    t.plane(placed(hole * -17.5), hole, turned({0, 0, -1})) + ") {\n" + t.circle(-8, 0, 10) +
                    "  }\n  .extrude(\"Cross hole\", height: " + t.length(35) + ", operation: .subtract)\n";
         },
         pi * 15.5 * 15.5 * 20 - (zootest::crossedRods(10, 15.5) - zootest::crossedRodsBeyond(10, 15.5, 8)),
         5},
    };
}

std::vector<Placement> placements() {
    std::vector<Placement> list;
    for (const auto& [name, s] : std::vector<std::pair<std::string, double>>{{"1e_4", 1e-4},
                                                                             {"1e_3", 1e-3},
                                                                             {"1e_2", 1e-2},
                                                                             {"0_1", 0.1},
                                                                             {"1", 1},
                                                                             {"10", 10},
                                                                             {"100", 100},
                                                                             {"1e3", 1e3},
                                                                             {"1e4", 1e4},
                                                                             {"3e4", 3e4}})
        list.push_back({"Scaled" + name, s, {0, 0, 0}});
    for (const auto& [name, d] :
         std::vector<std::pair<std::string, double>>{{"1e3", 1e3}, {"1e5", 1e5}, {"1e6", 1e6}})
        list.push_back({"Moved" + name, 1, {d, -0.7 * d, 0.3 * d}});
    list.push_back({"Scaled1e_3AndMoved1e3", 1e-3, {1e3, -700, 300}});
    list.push_back({"Scaled1e3AndMoved1e6", 1e3, {1e6, -7e5, 3e5}});
    return list;
}

// The part evaluated: the one body a closed valid solid of the scaled volume with the unit part's
// faces.
void expectPartAt(const PartCase& c, const Placement& at) {
    const std::string text = "Document(\"Part\") {\n" + c.text(PartText{at}) + "}";
    DOdi::EvaluatedPart part;
    try {
        part = DOdi::evaluate(DSLPRepParser::parseDocument(text));
    } catch (const DOdi::EvaluationError& error) {
        // Every feature of these parts is at least half a unit of theirs across (the holes' overhang
        // beyond the flange): none is too small to model at any scale.
        FAIL() << error.what() << "\n" << text;
    }
    ASSERT_EQ(part.bodies.size(), 1u);
    const double volume = c.volume * at.s * at.s * at.s;
    EXPECT_NEAR(solidtest::signedVolume(*part.store, part.bodies[0], at.offset), volume, 1e-9 * volume);
    EXPECT_EQ(part.store->faceCount(), c.faces);
    solidtest::expectClosedValidSolid(
        *part.store, {part.store->faceCount(), part.store->edgeCount(), part.store->vertexCount()},
        1e-6 * std::max(at.s, 1.0));
}

// The rod of RodLessACrossHoleThroughItsLowerEnd with its hole facing 33° round it, each closed
// face started at a chosen angle: the rod's turning (its wall's and both end disks' seams, one
// meridian) at `rodSeam` round the rod from the hole's axis, the hole's circle at `holeSeam` round
// the hole from level (on the side 90° round the rod from the hole's axis; -90° is straight down).
// Where a face starts again is no edge of the part: the solid and its faces are the same whichever
// way. The seams that land where material stays part the face they belong to in two pieces of its
// parameter rectangle that touch along them:
// - the hole leaves the rod's wall wholly between ±22.78° (sin = 6/15.5) round it from its axis at
//   the lower end and between ±40.2° (sin = 10/15.5) at its height, so a meridian between those
//   (or as far round from the axis's other end) runs from the lower end up a strip of wall under
//   the hole (2.64 long at 33°) that the wall holds on one side only;
// - the lower end keeps its two pieces beyond the strip |y| < 6 the hole opens (along the hole's
//   axis), so any meridian farther than 22.78° from that axis runs out through one of them;
// - the hole's wall stays wherever it lies inside the rod above its lower end: all round but the
//   lowest 2 × 36.87° (cos = 8/10), so a seam elsewhere runs the length of what stays.
struct SeamLayout {
    std::string name;
    double rodSeam;   // degrees round the rod from the hole's axis
    double holeSeam;  // degrees round the hole from level
};

void PrintTo(const SeamLayout& layout, std::ostream* os) {
    *os << layout.name;
}

std::vector<SeamLayout> seamLayouts() {
    return {
        // The rod started at 0°, the hole level: the wall, the lower end and the hole's wall parted.
        {"AllThreeSeamsWhereMaterialStays", -33, 0},
        // The wall and the lower end parted, the hole's seam straight down, where the hole opens the end.
        {"RodSeamsUnderTheHoleHoleSeamLow", -33, -90},
        // The wall under the hole's far end and the lower end parted, the hole's wall at its top.
        {"RodSeamsUnderTheHoleFarEndHoleSeamHigh", 150, 90},
        // The lower end parted; the wall's seam runs up its whole length, which stays one piece.
        {"LowerEndSeamOnlyHoleSeamLow", -90, -90},
        // The rod's seam along the hole, the hole's wall parted at its level's other side.
        {"HoleSeamOnly", 0, 180},
        {"NoSeamWhereMaterialStays", 0, -90},
    };
}

// The part's faces counted from its layout: the rod's wall, whole above the hole's top; its upper end,
// which the hole does not reach; its lower end, in two pieces where the hole breaks through it and
// its strip leaves the rim on both sides; the hole's wall, one piece where it leaves the rod at most
// through one end.
std::int64_t crossHoleFaces(double R, double length, double r, double z) {
    const bool throughTheLowerEnd = r > z;
    const bool lowerEndParted = throughTheLowerEnd && std::sqrt(r * r - z * z) < R;
    return 1 + (z + r < length ? 1 : 0) + (lowerEndParted ? 2 : 1) + 1;
}

PartCase rodWithSeamsAt(const SeamLayout& layout) {
    const double R = 15.5, length = 20, r = 10, z = 8;
    return {layout.name,
            [layout, z, r, R, length](const PartText& t) {
                const double degree = pi / 180;
                const double facing = 33 * degree;
                const Vec3d hole{std::cos(facing), std::sin(facing), 0};
                const Vec3d level{-hole.y, hole.x, 0};
                const Vec3d up{0, 0, 1};
                const Vec3d centre{0, 0, z};
                // The whole part turned 37.1° about the hole's axis, as the landed row is.
                const double turn = 37.1 * degree;
                const auto turned = [&](Vec3d d) {
                    return d * std::cos(turn) + cross(hole, d) * std::sin(turn) +
                           hole * (dot(hole, d) * (1 - std::cos(turn)));
                };
                const auto placed = [&](Vec3d p) { return centre + turned(p - centre); };
                const double rodStart = facing + layout.rodSeam * degree;
                const Vec3d meridian{std::cos(rodStart), std::sin(rodStart), 0};
                const Vec3d section{std::sin(rodStart), -std::cos(rodStart), 0};
                const double h = layout.holeSeam * degree;
                const Vec3d holeStart = level * std::cos(h) + up * std::sin(h);
                const std::string axis =
                    "(" + point(t.at.offset + placed({0, 0, 0}) * t.at.s) + ", " + point(turned(up)) + ")";
                return "  Sketch(\"Section\", plane: " +
                       t.plane(placed({0, 0, 0}), turned(section), turned(meridian)) + ") {\n" +
                       t.rectangle(R / 2, length / 2, R, length) + "  }\n  .revolve(\"Rod\", axis: " + axis +
                       ")\n" + "  Sketch(\"Cross hole\", plane: " +
                       t.plane(placed(hole * -(R + 2)), turned(hole), turned(holeStart)) + ") {\n" +
                       t.circle(z * std::sin(h), z * std::cos(h), r) +
                       "  }\n  .extrude(\"Cross hole\", height: " + t.length(2 * R + 4) +
                       ", operation: .subtract)\n";
            },
            pi * R * R * length - (zootest::crossedRods(r, R) - zootest::crossedRodsBeyond(r, R, z)),
            crossHoleFaces(R, length, r, z)};
}

std::vector<Placement> seamPlacements() {
    return {{"Scaled1e_3", 1e-3, {0, 0, 0}},
            {"Scaled1", 1, {0, 0, 0}},
            {"Scaled1e3", 1e3, {0, 0, 0}},
            {"Scaled1e4", 1e4, {0, 0, 0}},
            {"Moved1e6", 1, {1e6, -7e5, 3e5}}};
}

// Wherever its closed faces start again, the part has the faces it has: a seam through material
// that stays is no edge, and the face on both sides of it is one.
class SeamsWhereMaterialStays : public ::testing::TestWithParam<std::tuple<SeamLayout, Placement>> {};

TEST_P(SeamsWhereMaterialStays, LeaveThePartsFaces) {
    expectPartAt(rodWithSeamsAt(std::get<0>(GetParam())), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(RodLessACrossHoleThroughItsLowerEnd, SeamsWhereMaterialStays,
                         ::testing::Combine(::testing::ValuesIn(seamLayouts()),
                                            ::testing::ValuesIn(seamPlacements())),
                         [](const ::testing::TestParamInfo<std::tuple<SeamLayout, Placement>>& param) {
                             return std::get<0>(param.param).name + std::get<1>(param.param).name;
                         });

class PartsAtEveryScaleLongRun : public ::testing::TestWithParam<std::tuple<PartCase, Placement>> {};

TEST_P(PartsAtEveryScaleLongRun, AreTheUnitPartScaled) {
    expectPartAt(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Parts, PartsAtEveryScaleLongRun,
                         ::testing::Combine(::testing::ValuesIn(parts()), ::testing::ValuesIn(placements())),
                         [](const ::testing::TestParamInfo<std::tuple<PartCase, Placement>>& param) {
                             return std::get<0>(param.param).name + std::get<1>(param.param).name;
                         });

}  // namespace everyscale
}  // namespace
}  // namespace zintrel
