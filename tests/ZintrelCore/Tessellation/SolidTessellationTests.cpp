// Evaluated solids tessellated at the four qualities a user meets (the view's three passes and the
// export dialog's finest setting) and written as STL: the mesh must close into one watertight,
// consistently oriented surface, enclose the solid's volume within what the chordal error allows,
// survive admesh's checks untouched, and stay within the error of the exact surface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

#include "TessellationTestSupport.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Tessellation/STLExporter.hpp"
#include "ZintrelCore/Tessellation/Triangulation.hpp"

namespace zintrel {
namespace {

using namespace tessellationtest;
constexpr double pi = std::numbers::pi;

struct SolidCase {
    const char* name;
    DOdi::PartV1_0 (*part)();
    double volume;  // exact
    double area;    // exact
    bool convex;
};

const SolidCase solids[] = {
    {"Box", [] { return DOdi::Primitives::box(10, 20, 30); }, 6000, 2200, true},
    {"PlateWithHoles", [] { return platePart(); }, (800 - 25 * pi) * 10, 2800 + 150 * pi, false},
    {"Cylinder", [] { return DOdi::Primitives::cylinder(5, 10); }, 250 * pi, 150 * pi, true},
    {"Sphere", [] { return DOdi::Primitives::sphere(5); }, 500 * pi / 3, 100 * pi, true},
    {"Cone", [] { return DOdi::Primitives::cone(5, 8); }, 200 * pi / 3, 25 * pi + 5 * pi* std::sqrt(89.0),
     true},
    {"Torus", [] { return DOdi::Primitives::torus(10, 3); }, 180 * pi* pi, 120 * pi* pi, false},
    // A slot 0.001 from the plate's long side: the top face's triangulation has a hole almost
    // touching an edge sampled at only three points.
    {"PlateWithNearSlot",
     [] {
         return extrudedPart(DOdi::SketchPlane::xy, DOdi::Profile::rectangle({50, 5}, 100, 10),
                             {DOdi::Profile::rectangle({50, 9.499}, 10, 1)}, 5);
     },
     4950, 3190, false},
};

struct Quality {
    const char* name;
    Triangulation::Options options;
};

// The view's three passes and the export dialog at its finest.
const Quality qualities[] = {
    {"Preview", Triangulation::Options::preview()},
    {"SemiPreview", Triangulation::Options::semiPreview()},
    {"Default", Triangulation::Options::defaultOptions()},
    {"Export0001", Triangulation::Options(0.001, 4, 1e-6, 0, false, 1.0, 4, 5)},
};

float floatAt(const std::vector<char>& bytes, std::size_t offset) {
    float value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

Vec3d vectorAt(const std::vector<char>& bytes, std::size_t offset) {
    return {floatAt(bytes, offset), floatAt(bytes, offset + 4), floatAt(bytes, offset + 8)};
}

void expectSoundSTL(const std::filesystem::path& path, const Mesh& mesh) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t triangles = mesh.indices.size() / 3;
    ASSERT_EQ(bytes.size(), 84 + 50 * triangles);
    EXPECT_EQ(std::string(bytes.data(), 36), "Binary STL exported from Zintrel CAD");
    EXPECT_TRUE(std::all_of(bytes.begin() + 36, bytes.begin() + 80, [](char b) { return b == 0; }));
    std::uint32_t count = 0;
    std::memcpy(&count, bytes.data() + 80, 4);
    EXPECT_EQ(count, triangles);
    std::size_t clockwise = 0;
    for (std::size_t t = 0; t < triangles; ++t) {
        const std::size_t at = 84 + 50 * t;
        const Vec3d n = vectorAt(bytes, at), p = vectorAt(bytes, at + 12), q = vectorAt(bytes, at + 24),
                    r = vectorAt(bytes, at + 36);
        if (dot(cross(q - p, r - p), n) < 0) ++clockwise;
    }
    EXPECT_EQ(clockwise, 0u);
}

void expectAdmeshFindsNothingToFix(const std::filesystem::path& path) {
    const std::string report = admeshReport(path);
    ASSERT_NE(report.find("Results produced by ADMesh"), std::string::npos) << "admesh did not run:\n"
                                                                            << report;
    EXPECT_EQ(admeshValue(report, "Total disconnected facets"), 0) << report;
    EXPECT_EQ(admeshValue(report, "Number of parts"), 1) << report;
    EXPECT_EQ(admeshValue(report, "Degenerate facets"), 0) << report;
    EXPECT_EQ(admeshValue(report, "Edges fixed"), 0) << report;
    EXPECT_EQ(admeshValue(report, "Facets added"), 0) << report;
    EXPECT_EQ(admeshValue(report, "Facets reversed"), 0) << report;
    EXPECT_EQ(admeshValue(report, "Backwards edges"), 0) << report;
}

// Every edge of every face meets its neighbour exactly: welded by exact coordinates alone, the
// mesh closes. Welded at 1e-6 of the box diagonal, too, as a reader with a tolerance would.
TEST(SolidTessellation, ClosedSoundMeshesAtEveryQuality) {
    TempFolder folder;
    for (const SolidCase& solid : solids) {
        const DOdi::EvaluatedPart evaluated = DOdi::evaluate(solid.part());
        for (const Quality& quality : qualities) {
            SCOPED_TRACE(std::string(solid.name) + " at " + quality.name);
            const Mesh mesh = Triangulation::triangulate(*evaluated.store, quality.options);
            ASSERT_TRUE(mesh.validate());
            for (const std::string& problem : manifoldProblems(mesh, 0))
                ADD_FAILURE() << "exact weld: " << problem;
            for (const std::string& problem : manifoldProblems(mesh, 1e-6 * diagonal(mesh)))
                ADD_FAILURE() << "welded: " << problem;

            const double e = quality.options.maxError();
            const double volume = enclosedVolume(mesh);
            // Single-precision corners move the volume by far less than this slack.
            const double rounding = solid.area * 1e-6;
            if (solid.convex) {
                EXPECT_GE(volume, solid.volume - solid.area * e);
                EXPECT_LE(volume, solid.volume + rounding);
            } else {
                EXPECT_NEAR(volume, solid.volume, solid.area * e);
            }

            const auto path = folder / (std::string(solid.name) + quality.name + ".stl");
            STLExporter::exportBinary(mesh, path);
            expectSoundSTL(path, mesh);
            expectAdmeshFindsNothingToFix(path);
        }
    }
}

DOdi::Profile polygon(std::vector<Vec2d> corners) {
    DOdi::Profile profile{{}, std::nullopt};
    for (std::size_t i = 0; i < corners.size(); ++i)
        profile.segments.push_back(DOdi::ProfileSegment::line(corners[i], corners[(i + 1) % corners.size()]));
    return profile;
}

// Solids whose faces the triangulation found hard to close: straight edges whose middle points lie
// almost exactly in line with their ends (the triangulation dropped one, or kept a sliver of three
// points in line, or one outside the cap), a partial revolve touching the axis whose cone put a
// point between two of its pole's points, and caps with two edges in one line.
TEST(SolidTessellation, NearlyStraightLoopsAndPartialPolesStillClose) {
    const Axis z{{0, 0, 0}, {0, 0, 1}};
    const DOdi::PartV1_0 parts[] = {
        revolvedPart(DOdi::SketchPlane::xz, polygon({{13, -8}, {15.75, -5.5}, {13.25, 5.25}}), z,
                     Angle::rad(4.1887902047863905)),
        extrudedPart(DOdi::SketchPlane::xy, polygon({{4, 7}, {-5, -5}, {-8, -8}, {-7, -7.75}}), {}, 12.25),
        revolvedPart(DOdi::SketchPlane::xz, polygon({{0, -8}, {7.5, -1}, {0.5, 3.75}}), z,
                     Angle::straightAngle()),
        // Two edges meeting at a straight angle: five loop points in one line on each end cap.
        revolvedPart(DOdi::SketchPlane::xz, polygon({{1.75, 6.75}, {15.75, -7.25}, {15.75, 7.75}, {0.75, 7.75}}),
                     z, Angle::deg(240)),
    };
    const Triangulation::Options settings[] = {Triangulation::Options(0.02, 3, 1e-6, 0, false, 1, 4, 1),
                                               Triangulation::Options(0.1, 0, 1e-6, 0, false, 1, 4, 1),
                                               Triangulation::Options(0.05, 0, 1e-6, 0, false, 1, 4, 4),
                                               Triangulation::Options(0.02, 0, 1e-6, 0, false, 1, 4, 1)};
    for (std::size_t i = 0; i < std::size(parts); ++i) {
        SCOPED_TRACE(i);
        const DOdi::EvaluatedPart evaluated = DOdi::evaluate(parts[i]);
        for (const Triangulation::Options& options :
             {settings[i], Triangulation::Options::defaultOptions()}) {
            const Mesh mesh = Triangulation::triangulate(*evaluated.store, options);
            for (const std::string& problem : manifoldProblems(mesh, 0)) ADD_FAILURE() << problem;
            EXPECT_GT(enclosedVolume(mesh), 0);
        }
    }
}

// Distance from the exact surface, for the two curved solids centred on the origin about z.
double sphereDistance(Vec3d p) {
    return std::abs(length(p) - 5);
}
double torusDistance(Vec3d p) {
    return std::abs(std::hypot(std::hypot(p.x, p.y) - 10, p.z) - 3);
}

// Refinement measures each edge at its fifths; an edge within e there strays at most e·25/24 at
// its middle (the sagitta profile t(1 − t) is 0.24 at the fifths next to it and 0.25 in the middle).
TEST(SolidTessellation, EdgeMiddlesStayWithinTheChordalError) {
    struct Curved {
        const char* name;
        DOdi::PartV1_0 part;
        double (*distance)(Vec3d);
    };
    const Curved curved[] = {{"Sphere", DOdi::Primitives::sphere(5), sphereDistance},
                             {"Torus", DOdi::Primitives::torus(10, 3), torusDistance}};
    for (const Curved& solid : curved) {
        const DOdi::EvaluatedPart evaluated = DOdi::evaluate(solid.part);
        for (const double e : {0.1, 0.05, 0.01, 0.001}) {
            SCOPED_TRACE(std::string(solid.name) + " at " + std::to_string(e));
            const Mesh mesh = Triangulation::triangulate(
                *evaluated.store, Triangulation::Options(e, 8, 1e-6, 0, false, 1, 4, 5));
            double worst = 0;
            for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
                for (int k = 0; k < 3; ++k) {
                    const Vec3d a = widened(mesh.vertices[mesh.indices[t + k]]);
                    const Vec3d b = widened(mesh.vertices[mesh.indices[t + (k + 1) % 3]]);
                    worst = std::max(worst, solid.distance((a + b) / 2.0));
                }
            }
            EXPECT_LE(worst, e * 25 / 24);
        }
    }
}

}  // namespace
}  // namespace zintrel
