// Parts written in the part-description language at every size a user draws them, from a few
// micrometres to a hundred metres across, and placed on slanted planes away from the origin: a
// part scaled by s and meshed at a setting scaled by s is the part itself, scaled. Each mesh must
// close, hold no triangle with two corners at one point, and enclose the volume of its design (a
// closed formula) to within the chordal error over its area.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <numbers>
#include <sstream>
#include <string>

#include "TessellationTestSupport.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"

namespace zintrel::placedparttest {

using namespace tessellationtest;

std::string fullDigits(double x) {
    std::ostringstream text;
    text << std::setprecision(17) << x;
    return text.str();
}

std::string pointText(Vec3d p) { return "(" + fullDigits(p.x) + ", " + fullDigits(p.y) + ", " + fullDigits(p.z) + ")"; }

// Where a part's sketch lies: its plane's origin (model units, before scaling), normal and x axis.
struct SketchPlacement {
    const char* name;
    Vec3d origin;
    Vec3d normal;
    Vec3d xAxis;
};

const SketchPlacement sketchPlacements[] = {
    {"on the XZ plane", {0, 0, 0}, {0, -1, 0}, {1, 0, 0}},
    {"on a slanted plane", {0, 0, 0}, {0.3, 0.5, 0.8}, {0.5, -0.3, 0}},
    {"a hundred times its size away", {100, 20, -30}, {0.3, 0.5, 0.8}, {0.5, -0.3, 0}},
    {"a thousand times its size away", {1000, 200, -300}, {0.3, 0.5, 0.8}, {0.5, -0.3, 0}},
    {"ten thousand times its size away", {1e4, 2e3, -3e3}, {0.3, 0.5, 0.8}, {0.5, -0.3, 0}},
};

// A profile (the language's statements) on the placement's plane, turned a whole turn about the
// plane's y axis through its origin, everything scaled by `scale`.
std::string turnedText(const std::string& profile, const SketchPlacement& at, double scale) {
    const Vec3d n = normalize(at.normal), x = normalize(at.xAxis), y = cross(n, x);
    const Vec3d origin = at.origin * scale;
    return "Document(\"Turned\") {\n  Sketch(\"Section\", plane: (origin: " + pointText(origin) + ", normal: " + pointText(n) +
           ", xAxis: " + pointText(x) + ")) {\n" + profile + "  }\n  .revolve(\"Turned\", axis: (" + pointText(origin) + ", " +
           pointText(y) + "))\n}";
}

struct TurnedShape {
    const char* name;
    std::string profile;
    double volume;
};

// A ball of radius 5 (a half disc against the axis) and a cone of radius 5 and height 8 (a right
// triangle against it), each with a pole on the axis, scaled by s.
std::vector<TurnedShape> polarShapes(double s) {
    const double r = 5 * s, h = 8 * s;
    return {{"ball",
             "    Point(x: 0, y: " + fullDigits(-r) + ")\n    Arc(to: (0, " + fullDigits(r) + "), radius: " + fullDigits(r) +
                 ", direction: .counterclockwise)\n    Close()\n",
             4 * std::numbers::pi * r * r * r / 3},
            {"cone",
             "    Point(x: 0, y: 0)\n    Line(to: (" + fullDigits(r) + ", 0))\n    Line(to: (0, " + fullDigits(h) +
                 "))\n    Close()\n",
             std::numbers::pi * r * r * h / 3}};
}

// The view's standard setting, scaled with the part.
Triangulation::Options scaledDefault(double s) { return Triangulation::Options(0.01 * s, 4, 1e-6 * s, 0, false, 1.0, 4, 5); }

void expectClosedMeshOfVolume(const BRepDocument& store, const Triangulation::Options& options, double volume) {
    const Mesh mesh = Triangulation::triangulate(store, options);
    for (const std::string& problem : manifoldProblems(mesh, 0)) ADD_FAILURE() << problem;
    EXPECT_EQ(collapsedTriangles(mesh), 0u) << "of " << mesh.indices.size() / 3 << " triangles";
    EXPECT_NEAR(enclosedVolume(mesh), volume, meshArea(mesh) * options.maxError() + volume * 1e-6);
}

// The pole of a part placed away from the origin is a row of its surface's net that lies on the axis
// only up to the rounding of its coordinates: judged by its length (against 1e-9), the rows of a
// ball or cone 1,000 times its size away at scale 1,000, or 100 times at 30,000, were circles, and
// their fans tens of thousands of triangles with no area (28,860 of 33,900 for the ball; the cone 1e4
// times its size away at scale 1,000 came out open, enclosing 865 times its volume).
TEST(PlacedPartTessellation, PolesStayPointsAtEverySizeAndPlacement) {
    for (const double s : {1e-3, 1.0, 1e3, 3e4}) {
        for (const SketchPlacement& placement : sketchPlacements) {
            for (const TurnedShape& shape : polarShapes(s)) {
                SCOPED_TRACE(std::string(shape.name) + " at scale " + fullDigits(s) + " " + placement.name);
                const DOdi::EvaluatedPart part =
                    DOdi::evaluate(DSLPRepParser::parseDocument(turnedText(shape.profile, placement, s)));
                expectClosedMeshOfVolume(*part.store, scaledDefault(s), shape.volume);
            }
        }
    }
}

}  // namespace zintrel::placedparttest
