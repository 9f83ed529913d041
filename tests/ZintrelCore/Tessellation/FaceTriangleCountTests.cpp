// No face's mesh explodes: each face of the parts users make (turned parts with cuts, spheres,
// tori, rings near and far from the axis, booleans) takes, at every quality the application
// offers, at most a small factor of the triangles its geometry needs, estimated before meshing
// from its boundary, its area and its bending. A face beyond it is a fault to find here, not a file
// to write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <unordered_map>
#include <vector>

#include "TessellationTestSupport.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"

namespace zintrel {
namespace {

using namespace tessellationtest;

DOdi::EvaluatedPart textPart(const std::string& text) {
    return DOdi::evaluate(DSLPRepParser::parseDocument(text));
}

// The shaft of radius 6 and length 60 along z with a cut 20 long drawn on a plane off the axis.
std::string cutShaft(const std::string& plane, double width) {
    return "Document(\"Shaft\") {\n"
           "  Sketch(\"Section\", plane: .xz) { Rectangle(center: (3, 30), width: 6, height: 60) }\n"
           "  .revolve(\"Shaft\", axis: ((0, 0, 0), (0, 0, 1)))\n"
           "  Sketch(\"Cut\", plane: " + plane + ") { Rectangle(center: (0, 15), width: " + std::to_string(width) +
           ", height: 20) }\n"
           "  .extrude(\"Cut\", height: 3, operation: .subtract)\n}";
}

std::string turnedSection(const std::string& section) {
    return "Document(\"Turned\") {\n  Sketch(\"Section\", plane: .xz) { " + section +
           " }\n  .revolve(\"Turned\", axis: ((0, 0, 0), (0, 0, 1)))\n}";
}

// The table: each part's every face at every quality, meshed as the tessellation meshes it.
TEST(FaceTriangleCountLongRun, NoFaceTakesFarMoreTrianglesThanItNeeds) {
    struct Part {
        std::string name;
        DOdi::EvaluatedPart evaluated;
    };
    std::vector<Part> parts;
    parts.push_back({"sphere 5", DOdi::evaluate(DOdi::Primitives::sphere(5))});
    parts.push_back({"torus 10 3", DOdi::evaluate(DOdi::Primitives::torus(10, 3))});
    parts.push_back({"torus 10 9.5", textPart(turnedSection("Circle(center: (10, 0), radius: 9.5)"))});
    parts.push_back({"ring 1450", textPart(turnedSection("Rectangle(center: (1450, 0), width: 100, height: 100)"))});
    parts.push_back({"ring 5000", textPart(turnedSection("Rectangle(center: (5000, 0), width: 100, height: 100)"))});
    parts.push_back({"shaft, flat across the seam", textPart(cutShaft(".yz.offset(by: 5)", 20))});
    parts.push_back({"shaft, keyway across the seam", textPart(cutShaft(".yz.offset(by: 4.5)", 2))});
    parts.push_back({"shaft, flat on +y", textPart(cutShaft(".xz.offset(by: 5)", 20))});
    parts.push_back({"cell 3 3", DOdi::evaluate(DOdi::testBooleanSceneCellDocument(3, 3))});
    parts.push_back({"cell 1 2", DOdi::evaluate(DOdi::testBooleanSceneCellDocument(1, 2))});
    const std::vector<Triangulation::Options> qualities{
        Triangulation::Options::preview(),     Triangulation::Options::semiPreview(),
        Triangulation::Options::defaultOptions(), Triangulation::Options::lowQuality(),
        Triangulation::Options::highQuality(), exportSlider(0),
        exportSlider(50),                      exportSlider(67),
        exportSlider(100)};
    for (const Part& part : parts) {
        const BRepSnapshot snapshot = part.evaluated.store->snapshot();
        const std::vector<std::pair<FaceID, FaceNeed>> needs = faceNeeds(snapshot);
        for (const Triangulation::Options& options : qualities) {
            SCOPED_TRACE(part.name + " at " + std::to_string(options.maxError()));
            expectFacesWithinTheirNeed(snapshot, needs, options);
        }
    }
}

}  // namespace
}  // namespace zintrel
