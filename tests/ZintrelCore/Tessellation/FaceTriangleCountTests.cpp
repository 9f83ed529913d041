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
#include "ZintrelCore/Tessellation/FaceTriangulation.hpp"

namespace zintrel {
namespace {

using namespace tessellationtest;

// A face's need, from its geometry alone: each coedge takes the chords its edge needs for half the
// tolerance (by the chordal rule for its length and largest bending, at least a chord per sixth of
// a turn it makes), the region about as many triangles as boundary points and two per hole, and a
// curved face as many triangles as fit in its area, a triangle being at most 2.6 e / κ in area
// where it bends by κ (a chord of its circumcircle then strays e). Area and bending come from a
// grid over the box of the face's (u, v) curves, which holds the face.
class FaceNeed {
public:
    FaceNeed(const BRepSnapshot& snapshot, const FaceID& faceID) {
        const Face face = snapshot.face(faceID);
        std::vector<LoopID> loops{face.outerLoop};
        loops.insert(loops.end(), face.holeLoops.begin(), face.holeLoops.end());
        holes_ = static_cast<double>(face.holeLoops.size());
        Vec2d lo{1e300, 1e300}, hi{-1e300, -1e300};
        for (const LoopID& loopID : loops)
            for (const CoedgeID& coedgeID : snapshot.loop(loopID).coedges) {
                const Coedge coedge = snapshot.coedge(coedgeID);
                const NURBSCurve curve = snapshot.curveGeometry(coedge.edge);
                const ClosedRange range = curve.parameterRange();
                double bending = 0, turn = 0;
                Vec3d previous{0, 0, 0};
                for (int i = 0; i <= 64; ++i) {
                    const std::vector<Vec3d> d = curve.derivatives(range.lower + (range.upper - range.lower) * i / 64, 2);
                    const double speed = length(d[1]);
                    if (!(speed > 1e-12)) continue;
                    bending = std::max(bending, length(cross(d[1], d[2])) / (speed * speed * speed));
                    const Vec3d tangent = d[1] / speed;
                    if (i > 0 && length(previous) > 0) turn += std::acos(std::clamp(dot(previous, tangent), -1.0, 1.0));
                    previous = tangent;
                }
                edges_.push_back({curve.estimateArcLength(std::nullopt, std::nullopt, 64), bending, turn});
                for (const Vec2d p : snapshot.pcurve(coedge.pcurve).geometry.controlPoints()) {
                    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
                    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
                }
            }
        const NURBSSurface surface = snapshot.surfaceGeometry(faceID);
        // The sides of the box as curves on the surface too: a full turn's faces meet along circles
        // their loops leave out (a turned ring's flat faces are bounded by their seam alone).
        for (int side = 0; side < 4; ++side) {
            std::vector<Vec3d> p;
            for (int i = 0; i <= 64; ++i) {
                const double f = i / 64.0;
                const Vec2d uv = side == 0   ? Vec2d{lo.x + (hi.x - lo.x) * f, lo.y}
                                 : side == 1 ? Vec2d{lo.x + (hi.x - lo.x) * f, hi.y}
                                 : side == 2 ? Vec2d{lo.x, lo.y + (hi.y - lo.y) * f}
                                             : Vec2d{hi.x, lo.y + (hi.y - lo.y) * f};
                p.push_back(surface.point(uv.x, uv.y));
            }
            Edge edge{0, 0, 0};
            for (std::size_t i = 1; i < p.size(); ++i) edge.length += length(p[i] - p[i - 1]);
            for (std::size_t i = 1; i + 1 < p.size(); ++i) {
                // The circle through three neighbouring points: κ = 2 sin(angle at the middle) / chord.
                const Vec3d a = p[i] - p[i - 1], b = p[i + 1] - p[i];
                const double la = length(a), lb = length(b), chord = length(p[i + 1] - p[i - 1]);
                if (!(la > 1e-12 && lb > 1e-12 && chord > 1e-12)) continue;
                const double turn = std::acos(std::clamp(dot(a, b) / (la * lb), -1.0, 1.0));
                edge.turn += turn;
                edge.bending = std::max(edge.bending, 2 * std::sin(turn) / chord);
            }
            if (edge.length > 0) edges_.push_back(edge);
        }
        bentArea_ = bentArea(surface, lo, hi);
    }

    double triangles(double e) const {
        double count = 2 * holes_ + bentArea_ / (2.6 * e);
        for (const Edge& edge : edges_) {
            const double chords =
                edge.bending > 1e-10 ? std::ceil(edge.length / std::sqrt(8 * (e / 2) / edge.bending)) : 1;
            count += std::max({chords, 2.0, std::ceil(edge.turn / (std::numbers::pi / 3))});
        }
        return count;
    }

private:
    struct Edge {
        double length, bending, turn;
    };
    std::vector<Edge> edges_;
    double holes_ = 0;
    double bentArea_ = 0;  // ∬ κ dA over the face's box
};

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

Triangulation::Options exportSlider(double slider) {
    return Triangulation::Options(0.1 * std::pow(0.01, slider / 100), 4, 1e-6, 0, false, 1.0, 4, 5);
}

// At most this many times a face's need (the faces here take up to 2.3 times it: a sphere's and a
// thick torus's triangles near their poles and inner side are smaller than their bending asks).
constexpr double faceBudget = 4;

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
        std::vector<std::pair<FaceID, FaceNeed>> needs;
        for (const auto& entry : snapshot.faces()) needs.emplace_back(entry.key, FaceNeed(snapshot, entry.key));
        for (const Triangulation::Options& options : qualities) {
            SCOPED_TRACE(part.name + " at " + std::to_string(options.maxError()));
            const Triangulation::EdgeDiscretization edges = Triangulation::discretizeEdges(snapshot, options);
            const Triangulation::SeamDiscretization seams = Triangulation::discretizeSeams(snapshot, options);
            int64_t index = 0;
            for (const auto& [faceID, need] : needs) {
                const Triangulation::FaceTriangulationResult result = Triangulation::triangulateFaceToResult(
                    faceID, index++, snapshot, options, edges, seams, CancellationToken());
                const double triangles = static_cast<double>(result.indices.size() / 3);
                const double estimate = need.triangles(options.maxError());
                EXPECT_LE(triangles, faceBudget * estimate)
                    << "face " << index - 1 << ": " << triangles << " triangles, " << triangles / estimate
                    << " times the estimate " << estimate;
            }
        }
    }
}

}  // namespace
}  // namespace zintrel
