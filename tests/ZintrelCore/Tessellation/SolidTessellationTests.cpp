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
#include "ZintrelCore/Boolean/BooleanDriver.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Document/TestDocuments.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/ErrorTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"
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
            expectFaithfulMesh(*evaluated.store, mesh, quality.options, solid.volume, {},
                               folder / (std::string(solid.name) + quality.name + ".stl"));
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

// Refinement measures each edge at its fifths; an edge within e there strays at most e·25/24 at
// its middle (the sagitta profile t(1 − t) is 0.24 at the fifths next to it and 0.25 in the middle).
TEST(SolidTessellation, EdgeMiddlesStayWithinTheChordalError) {
    struct Curved {
        const char* name;
        DOdi::PartV1_0 part;
        AnalyticSurface surface;
    };
    const Curved curved[] = {{"Sphere", DOdi::Primitives::sphere(5), sphere({0, 0, 0}, 5)},
                             {"Torus", DOdi::Primitives::torus(10, 3), torus({0, 0, 0}, {0, 0, 1}, 10, 3)}};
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
                    worst = std::max(worst, solid.surface.distance((a + b) / 2.0));
                }
            }
            EXPECT_LE(worst, e * 25 / 24);
        }
    }
}

// The ring x 4…9, z 0…3 turned about z by every angle from 10° to 360°: its two flat faces (a ring
// sector, flat but parametrised by angle and radius) were cut by long triangles of their parameter
// rectangle that spanned more than half a turn and folded over. The same ring with a round hole
// (its wall a torus inside the ring) and a disc from the axis with a round hole, at the angles either
// side of a half and a full turn. And a full-turn bushing with two chamfers, whose flat rings folded
// too.
TEST(SolidTessellation, RevolvedRingsStayOnTheirFacesAtEveryAngle) {
    TempFolder folder;
    const Axis z{{0, 0, 0}, {0, 0, 1}};
    const DOdi::Profile ring = polygon({{4, 0}, {9, 0}, {9, 3}, {4, 3}});
    for (int degrees = 10; degrees <= 360; degrees += 10) {
        const double angle = degrees * pi / 180;
        const DOdi::EvaluatedPart evaluated = DOdi::evaluate(revolvedPart(DOdi::SketchPlane::xz, ring, z, Angle::rad(angle)));
        const std::vector<AnalyticSurface> surfaces{
            plane({0, 0, 0}, {0, 0, 1}), plane({0, 0, 3}, {0, 0, 1}), cylinder({0, 0, 0}, {0, 0, 1}, 4),
            cylinder({0, 0, 0}, {0, 0, 1}, 9), plane({0, 0, 0}, {0, 1, 0}),
            plane({0, 0, 0}, {-std::sin(angle), std::cos(angle), 0})};
        for (const Quality& quality : qualities) {
            if (quality.options.maxError() < 0.005 && degrees % 90 != 0) continue;
            SCOPED_TRACE(std::to_string(degrees) + "° at " + quality.name);
            const Mesh mesh = Triangulation::triangulate(*evaluated.store, quality.options);
            expectFaithfulMesh(*evaluated.store, mesh, quality.options, angle / 2 * (81 - 16) * 3, surfaces,
                               folder / "ring.stl");
        }
    }
    struct Holed {
        const char* name;
        DOdi::Profile boundary;
        double area;    // of the boundary
        double moment;  // of the boundary about the axis: its area times its centroid's radius
        DOdi::Profile hole;
        double holeArea, holeRadius;
        AnalyticSurface holeWall;  // a torus: the revolve keeps no hints of a hole's curves
    };
    const Holed holed[] = {
        {"ring with a round hole", ring, 15, 15 * 6.5, DOdi::Profile::circle({6.5, 1.5}, 1), pi, 6.5,
         torus({0, 0, 1.5}, {0, 0, 1}, 6.5, 1)},
        {"disc with a round hole", polygon({{0, 0}, {6, 0}, {6, 4}, {0, 4}}), 24, 24 * 3,
         DOdi::Profile::circle({3, 2}, 1), pi, 3, torus({0, 0, 2}, {0, 0, 1}, 3, 1)},
    };
    for (const Holed& profile : holed) {
        for (const int degrees : {10, 90, 179, 181, 270, 359, 360}) {
            const double angle = degrees * pi / 180;
            const DOdi::EvaluatedPart evaluated = DOdi::evaluate(
                revolvedPart(DOdi::SketchPlane::xz, profile.boundary, z, Angle::rad(angle), {profile.hole}));
            // Pappus: the profile's moment about the axis times the angle.
            const double volume = angle * (profile.moment - profile.holeArea * profile.holeRadius);
            for (const Quality& quality : qualities) {
                SCOPED_TRACE(std::string(profile.name) + ", " + std::to_string(degrees) + "° at " + quality.name);
                const Mesh mesh = Triangulation::triangulate(*evaluated.store, quality.options);
                expectFaithfulMesh(*evaluated.store, mesh, quality.options, volume, {profile.holeWall},
                                   folder / "holed.stl");
            }
        }
        EXPECT_GT(profile.area, profile.holeArea);
    }
    // Chamfers of 0.5 on both outer corners: two cones with their apexes on the axis.
    const DOdi::Profile bushing = polygon({{4, 0}, {8.5, 0}, {9, 0.5}, {9, 2.5}, {8.5, 3}, {4, 3}});
    const DOdi::EvaluatedPart evaluated = DOdi::evaluate(revolvedPart(DOdi::SketchPlane::xz, bushing, z, Angle::rad(2 * pi)));
    // Pappus: the profile's area times the path of its centroid.
    const double area = 15 - 2 * 0.125;
    const double moment = (81 - 16) / 2.0 * 3 - 2 * 0.125 * (9 - 0.5 / 3);
    const std::vector<AnalyticSurface> surfaces{plane({0, 0, 0}, {0, 0, 1}), plane({0, 0, 3}, {0, 0, 1}),
                                                cylinder({0, 0, 0}, {0, 0, 1}, 4), cylinder({0, 0, 0}, {0, 0, 1}, 9),
                                                cone({0, 0, -8.5}, {0, 0, 1}, pi / 4), cone({0, 0, 11.5}, {0, 0, -1}, pi / 4)};
    for (const Quality& quality : qualities) {
        SCOPED_TRACE(std::string("bushing at ") + quality.name);
        const Mesh mesh = Triangulation::triangulate(*evaluated.store, quality.options);
        expectFaithfulMesh(*evaluated.store, mesh, quality.options, 2 * pi * moment, surfaces, folder / "bushing.stl");
        EXPECT_GT(area, 0);
    }
}

// Extrusions with and without draft, with holes: a drafted cylinder is a cone, a drafted box has
// leaning sides, and a plate with round holes keeps every hole open.
TEST(SolidTessellation, ExtrudedAndDraftedProfilesStayOnTheirFaces) {
    const double t = std::tan(5 * pi / 180);
    struct Extruded {
        const char* name;
        DOdi::PartV1_0 part;
        double volume;
        std::vector<AnalyticSurface> surfaces;  // empty: those of the solid's faces
    };
    // The drafted sweep scales each cross-section by 1 + t·h: a circle of radius 5 becomes a cone
    // with its apex 1/t below the sketch.
    const double coneHeight = 1 / t;
    const Extruded parts[] = {
        {"Plate", platePart(), (800 - 25 * pi) * 10,
         {plane({0, 0, 0}, {0, 0, 1}), plane({0, 0, 10}, {0, 0, 1}), plane({0, 0, 0}, {1, 0, 0}),
          plane({40, 0, 0}, {1, 0, 0}), plane({0, 0, 0}, {0, 1, 0}), plane({0, 20, 0}, {0, 1, 0}),
          cylinder({6, 6, 0}, {0, 0, 1}, 2.5), cylinder({34, 6, 0}, {0, 0, 1}, 2.5),
          cylinder({34, 14, 0}, {0, 0, 1}, 2.5), cylinder({6, 14, 0}, {0, 0, 1}, 2.5)}},
        {"DraftedCylinder",
         extrudedPart(DOdi::SketchPlane::xy, DOdi::Profile::circle({0, 0}, 5), {}, 10, Angle::rad(5 * pi / 180)),
         25 * pi * (10 + t * 100 + t * t * 1000 / 3),
         {plane({0, 0, 0}, {0, 0, 1}), plane({0, 0, 10}, {0, 0, 1}),
          cone({0, 0, -coneHeight}, {0, 0, 1}, std::atan(5 * t))}},
        {"DraftedBoxWithHole",
         extrudedPart(DOdi::SketchPlane::xy, DOdi::Profile::rectangle({0, 0}, 20, 12), {DOdi::Profile::circle({0, 0}, 3)}, 6,
                      Angle::rad(5 * pi / 180)),
         (240 - 9 * pi) * (6 + t * 36 + t * t * 216 / 3),
         {}},
    };
    TempFolder folder;
    for (const Extruded& part : parts) {
        const DOdi::EvaluatedPart evaluated = DOdi::evaluate(part.part);
        for (const Quality& quality : qualities) {
            SCOPED_TRACE(std::string(part.name) + " at " + quality.name);
            const Mesh mesh = Triangulation::triangulate(*evaluated.store, quality.options);
            expectFaithfulMesh(*evaluated.store, mesh, quality.options, part.volume, part.surfaces,
                               folder / (std::string(part.name) + ".stl"));
        }
    }
}

// Every cell of the boolean test scene (a base body less a tool: cylinders, cones and tilted rods
// cut into boxes and round bodies), and the scene of primitives and boolean rows, at every quality:
// every edge of their B-reps has two uses, so their meshes must close, with no triangle turned over,
// the volume of the B-rep and every triangle within the setting of the faces' surfaces, and admesh
// must find nothing to mend in their files.
TEST(SolidTessellation, TestDocumentsCloseCellByCell) {
    TempFolder folder;
    const auto expectFaithfulAtEveryQuality = [&](const DOdi::EvaluatedPart& evaluated, const std::string& name,
                                                  const std::vector<AnalyticSurface>& unhinted) {
        double volume = 0;
        for (const ShapeID& body : evaluated.bodies) volume += solidtest::signedVolume(*evaluated.store, body);
        for (const Quality& quality : qualities) {
            SCOPED_TRACE(name + " at " + quality.name);
            const Mesh mesh = Triangulation::triangulate(*evaluated.store, quality.options);
            expectFaithfulMesh(*evaluated.store, mesh, quality.options, volume, unhinted, folder / "cell.stl");
        }
    };
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 5; ++column)
            expectFaithfulAtEveryQuality(DOdi::evaluate(DOdi::testBooleanSceneCellDocument(row, column)),
                                         "cell " + std::to_string(row) + ", " + std::to_string(column), {});
    // The holed ring's square channel, turned about the axis through (−60, 0, 0): its inner and outer
    // walls are cylinders (its floor and roof are flat).
    expectFaithfulAtEveryQuality(DOdi::evaluate(DOdi::testSceneDocument()), "test scene",
                                 {cylinder({-60, 0, 0}, {0, 0, 1}, 4 - 0.625), cylinder({-60, 0, 0}, {0, 0, 1}, 4 + 0.625)});
}

// Distance from the exact surface, for the curved solids centred on the origin about z.
struct CurvedSolid {
    const char* name;
    DOdi::PartV1_0 part;
    std::vector<AnalyticSurface> surfaces;
};

// At the view's qualities and the export's, with the export dialog's depth, every triangle stays
// within the setting: refinement no longer stops at a fixed depth short of it.
TEST(SolidTessellation, CurvedSolidsMeetTheSettingAtEveryQuality) {
    const CurvedSolid curvedSolids[] = {
        {"Sphere5", DOdi::Primitives::sphere(5), {sphere({0, 0, 0}, 5)}},
        {"Sphere50", DOdi::Primitives::sphere(50), {sphere({0, 0, 0}, 50)}},
        {"Torus", DOdi::Primitives::torus(10, 3), {torus({0, 0, 0}, {0, 0, 1}, 10, 3)}},
        {"Cylinder", DOdi::Primitives::cylinder(5, 10),
         {cylinder({0, 0, 0}, {0, 0, 1}, 5), plane({0, 0, 0}, {0, 0, 1}), plane({0, 0, 10}, {0, 0, 1})}},
        {"Cone", DOdi::Primitives::cone(5, 8), {cone({0, 0, 8}, {0, 0, -1}, std::atan(5.0 / 8)), plane({0, 0, 0}, {0, 0, 1})}},
    };
    for (const CurvedSolid& solid : curvedSolids) {
        const DOdi::EvaluatedPart evaluated = DOdi::evaluate(solid.part);
        for (const Quality& quality : qualities) {
            SCOPED_TRACE(std::string(solid.name) + " at " + quality.name);
            const Triangulation::TriangulationReport report =
                Triangulation::triangulateWithReport(*evaluated.store, quality.options);
            const double measured = meshDeviation(report.mesh, solid.surfaces);
            EXPECT_LE(measured, quality.options.maxError() + singlePrecisionSlack(report.mesh));
            // The report says what was reached, within single-precision rounding of the corners.
            EXPECT_TRUE(report.withinTolerance);
            EXPECT_LE(report.deviation, quality.options.maxError());
            EXPECT_NEAR(report.deviation, measured, quality.options.maxError() * 0.05);
        }
    }
}

// A surface the B-rep names no analytic form of (a hole's wall in a revolve, a surface from a file)
// is meshed as finely as the same surface measured in closed form: the sphere, the torus and the
// cone with their records' hints taken away. Closed iso-curves (a torus's circles, a sphere's
// parallels) passed for straight lines, whose surfaces need no interior points, so such faces were
// refined from their boundary alone into 4 to 20 times the triangles; at the poles their centroids
// were measured beside the triangles and refinement ran into its limit. The mesh stays within the
// setting and the report says the deviation reached.
TEST(SolidTessellation, SurfacesWithoutAnalyticFormMeshAsTheirAnalyticTwins) {
    const CurvedSolid curvedSolids[] = {
        {"Sphere5", DOdi::Primitives::sphere(5), {sphere({0, 0, 0}, 5)}},
        {"Torus", DOdi::Primitives::torus(10, 3), {torus({0, 0, 0}, {0, 0, 1}, 10, 3)}},
        {"Cone", DOdi::Primitives::cone(5, 8), {cone({0, 0, 8}, {0, 0, -1}, std::atan(5.0 / 8)), plane({0, 0, 0}, {0, 0, 1})}},
    };
    for (const CurvedSolid& solid : curvedSolids) {
        const DOdi::EvaluatedPart evaluated = DOdi::evaluate(solid.part);
        BRepMaps maps = evaluated.store->snapshot().maps();
        std::vector<Surface> unhinted;
        for (const auto& entry : maps.surfaces) {
            unhinted.push_back(entry.value);
            unhinted.back().geometryHint.reset();
        }
        for (const Surface& surface : unhinted) maps.surfaces.insertOrAssign(surface.id, surface);
        const BRepDocument general(BRepSnapshot(std::move(maps)), evaluated.store->tolerance());
        for (const Quality& quality : qualities) {
            SCOPED_TRACE(std::string(solid.name) + " at " + quality.name);
            const Mesh analytic = Triangulation::triangulate(*evaluated.store, quality.options);
            const Triangulation::TriangulationReport report = Triangulation::triangulateWithReport(general, quality.options);
            EXPECT_LE(report.mesh.indices.size(), analytic.indices.size() * 11 / 10);
            EXPECT_TRUE(report.withinTolerance);
            const double measured = meshDeviation(report.mesh, solid.surfaces);
            EXPECT_LE(measured, quality.options.maxError() + singlePrecisionSlack(report.mesh));
            EXPECT_LE(report.deviation, quality.options.maxError());
            EXPECT_NEAR(report.deviation, measured, quality.options.maxError() * 0.05);
            EXPECT_EQ(Triangulation::openEdgeCount(report.mesh), 0);
        }
    }
}

// The common part of two crossing rods of radius 5: its edges are fitted curves (halves of the
// ellipses where the rods meet, of curvature 0.1 to √2/5) that bend sharply over a millionth of
// their length where they were pinned to their vertices. Each edge takes as many chords as its
// own bending asks for, no more than a circle of the ellipses' largest curvature would: one
// derivative sample at such an end used to give every curve 1,024 chords and the solid 8,273
// triangles where 320 do. The mesh closes and stays within the setting.
TEST(SolidTessellation, IntersectionCurvesTakeTheChordsTheirBendingNeeds) {
    auto store = std::make_shared<BRepDocument>(booleantest::tolerance);
    const booleantest::Operand upright = booleantest::rod({0, 0, -10}, {0, 0, 1}, 5, 20, store);
    const booleantest::Operand across = booleantest::rod({-10, 0, 0}, {1, 0, 0}, 5, 20, store);
    const ShapeID common = boolean(*store, BooleanOp::intersection, upright.shape, across.shape);
    store->removeShape(upright.shape);
    store->removeShape(across.shape);
    ASSERT_TRUE(store->contains(common));
    const double largestCurvature = std::sqrt(2.0) / 5;
    for (const double maxError : {0.01, 0.001}) {
        SCOPED_TRACE(maxError);
        const Triangulation::Options options(maxError, 4, 1e-7, 0, false, 1.0, 4, 5);
        const BRepSnapshot snapshot = store->snapshot();
        const Triangulation::EdgeDiscretization edges = Triangulation::discretizeEdges(snapshot, options);
        for (const auto& [edgeID, samples] : edges.edgeParams) {
            const double length = snapshot.curveGeometry(edgeID).estimateArcLength(std::nullopt, std::nullopt, 200);
            const double circleChords = std::ceil(length / std::sqrt(8 * (maxError / 2) / largestCurvature));
            EXPECT_LE(static_cast<double>(samples.size() - 1), circleChords) << "an edge of length " << length;
        }
        const Mesh mesh = Triangulation::triangulateForExport(*store, options);
        EXPECT_EQ(Triangulation::openEdgeCount(mesh), 0);
        EXPECT_LE(meshDeviation(mesh, {cylinder({0, 0, 0}, {0, 0, 1}, 5), cylinder({0, 0, 0}, {1, 0, 0}, 5)}),
                  maxError + singlePrecisionSlack(mesh));
    }
}

// A mesh of a closed solid that comes out open is refused for export, saying so, never written as
// if it were sound: a box's mesh with one triangle gone is open at three edges. A B-rep that is open
// itself (a face gone) makes no such promise.
TEST(SolidTessellation, ExportRefusesAnOpenMeshOfAClosedSolid) {
    const DOdi::EvaluatedPart box = DOdi::evaluate(DOdi::Primitives::box(4, 3, 2));
    const BRepSnapshot snapshot = box.store->snapshot();
    ASSERT_TRUE(Triangulation::isClosed(snapshot));
    const Mesh whole = Triangulation::triangulateForExport(*box.store, Triangulation::Options::preview());
    EXPECT_EQ(Triangulation::openEdgeCount(whole), 0);
    Mesh open = whole;
    open.indices.resize(open.indices.size() - 3);
    const auto refused = errortest::thrownCase<ExportError>([&] { Triangulation::checkClosedSolidMesh(snapshot, open); });
    ASSERT_TRUE(refused.has_value());
    const auto* invalid = std::get_if<ExportError::InvalidMesh>(&*refused);
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->message, "The tessellation of a closed solid is open at 3 edges");
    BRepMaps maps = snapshot.maps();
    maps.faces.erase(maps.faces.begin()->key());
    EXPECT_NO_THROW(Triangulation::checkClosedSolidMesh(BRepSnapshot(maps), open));
}

// The bodies of a part are not joined: two blocks extruded side by side from one sketch meet face to
// face, and their meshes share the edges of that face, each block using them once each way. The
// export writes them; it refused them as open before.
TEST(SolidTessellation, ExportWritesBodiesThatMeetAlongAnEdge) {
    const UUID sketchId = UUID::random();
    const DOdi::Profile left = DOdi::Profile::rectangle({5, 5}, 10, 10), right = DOdi::Profile::rectangle({15, 5}, 10, 10);
    DOdi::PartV1_0 part(UUID::random(), "Part", {}, DOdi::DocCache{}, DOdi::UnitSystem::mmgs, DOdi::PartProperties{});
    std::vector<DOdi::ProfileSegment> segments = left.segments;
    segments.insert(segments.end(), right.segments.begin(), right.segments.end());
    part.features.emplace_back(DOdi::Sketch(sketchId, "Blocks", DOdi::SketchPlane::xy, segments, {}, {}, {}));
    const DOdi::Extrude blocks(UUID::random(), "Blocks", sketchId, 4, Angle::zero(), DOdi::BooleanOperation::none);
    part.cache.setProfile(blocks.id(), {left, right}, {});
    part.features.emplace_back(blocks);
    const DOdi::EvaluatedPart evaluated = DOdi::evaluate(part);
    ASSERT_EQ(evaluated.bodies.size(), 2u);
    for (const Quality& quality : qualities) {
        SCOPED_TRACE(quality.name);
        Mesh mesh;
        ASSERT_NO_THROW(mesh = Triangulation::triangulateForExport(*evaluated.store, quality.options));
        EXPECT_EQ(Triangulation::openEdgeCount(mesh), 0);
        EXPECT_NEAR(enclosedVolume(mesh), 800, 1e-9 * 800);
    }
}

// A plate with a circle sketched on its top face and cut exactly through, as a user draws a hole:
// the top face's hole is bounded by the wall's top rim, so the mesh closes with the hole open in
// it at every quality and the export writes it. (When the top face's hole ran along one half of the
// rim twice and the wall had no top rim, the mesh stayed closed over the hole and open at the wall.)
TEST(SolidTessellation, ExportNeverPassesAnOpenMeshOfAPlateCutThrough) {
    const UUID plateSketch = UUID::random(), holeSketch = UUID::random();
    DOdi::PartV1_0 part(UUID::random(), "Part", {}, DOdi::DocCache{}, DOdi::UnitSystem::mmgs, DOdi::PartProperties{});
    const DOdi::Profile plate = DOdi::Profile::rectangle({0, 0}, 60, 30);
    const DOdi::Profile hole = DOdi::Profile::circle({0, 0}, 4);
    part.features.emplace_back(DOdi::Sketch(plateSketch, "Plate", DOdi::SketchPlane::xy, plate.segments, {}, {}, {}));
    const DOdi::Extrude base(UUID::random(), "Base", plateSketch, 10, Angle::zero(), DOdi::BooleanOperation::none);
    part.cache.setProfile(base.id(), {plate}, {});
    part.features.emplace_back(base);
    // On the top face, looking down into the plate: the cut runs the plate's whole thickness.
    const DOdi::SketchPlane top{{0, 0, 10}, {0, 0, -1}, {1, 0, 0}};
    part.features.emplace_back(DOdi::Sketch(holeSketch, "Hole", top, hole.segments, {}, {}, {}));
    const DOdi::Extrude cut(UUID::random(), "Cut", holeSketch, 10, Angle::zero(), DOdi::BooleanOperation::subtract);
    part.cache.setProfile(cut.id(), {hole}, {});
    part.features.emplace_back(cut);
    const DOdi::EvaluatedPart evaluated = DOdi::evaluate(part);
    ASSERT_TRUE(Triangulation::isClosed(evaluated.store->snapshot()));
    TempFolder folder;
    for (const Quality& quality : qualities) {
        SCOPED_TRACE(quality.name);
        Mesh mesh;
        ASSERT_NO_THROW(mesh = Triangulation::triangulateForExport(*evaluated.store, quality.options));
        EXPECT_EQ(Triangulation::openEdgeCount(mesh), 0);
        expectFaithfulMesh(*evaluated.store, mesh, quality.options, (1800 - 16 * pi) * 10, {},
                           folder / "plate.stl");
    }
}

// Open edges by matched positions, and closedness of a B-rep by the uses of its edges.
TEST(SolidTessellation, OpenEdgesAndClosedBReps) {
    Mesh tetrahedron;
    tetrahedron.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    tetrahedron.normals.assign(4, {0, 0, 1});
    tetrahedron.indices = {0, 1, 2, 0, 3, 1, 1, 3, 2, 2, 3, 0};
    EXPECT_EQ(Triangulation::openEdgeCount(tetrahedron), 0);
    // The same corner stored twice still closes: vertices are matched by position.
    Mesh split = tetrahedron;
    split.vertices.push_back({0, 0, 0});
    split.normals.push_back({0, 0, 1});
    split.indices[11] = 4;
    EXPECT_EQ(Triangulation::openEdgeCount(split), 0);
    Mesh open = tetrahedron;
    open.indices.resize(9);
    EXPECT_EQ(Triangulation::openEdgeCount(open), 3);
    Mesh twice = tetrahedron;
    twice.indices.insert(twice.indices.end(), {0, 1, 2});
    EXPECT_EQ(Triangulation::openEdgeCount(twice), 3);
    // A second tetrahedron on the edge from corner 0 to corner 1: closed surfaces that meet along an
    // edge use it once each way apiece.
    Mesh pair = tetrahedron;
    pair.vertices.insert(pair.vertices.end(), {{0, 0, -1}, {0, -1, 0}});
    pair.normals.insert(pair.normals.end(), 2, {0, 0, 1});
    pair.indices.insert(pair.indices.end(), {0, 1, 5, 0, 4, 1, 1, 4, 5, 5, 4, 0});
    EXPECT_EQ(Triangulation::openEdgeCount(pair), 0);

    const DOdi::EvaluatedPart box = DOdi::evaluate(DOdi::Primitives::box(1, 2, 3));
    EXPECT_TRUE(Triangulation::isClosed(box.store->snapshot()));
    BRepMaps maps = box.store->snapshot().maps();
    maps.faces.erase(maps.faces.begin()->key());
    EXPECT_FALSE(Triangulation::isClosed(BRepSnapshot(maps)));
}

}  // namespace
}  // namespace zintrel


