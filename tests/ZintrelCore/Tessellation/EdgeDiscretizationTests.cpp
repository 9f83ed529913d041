// The tessellation's settings with their clamps and presets, and the samples fixed once per
// document along every edge and seam, or for one face meshed alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "TessellationTestSupport.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Geometry/PlaneFrames.hpp"
#include "ZintrelCore/Support/ErrorTestSupport.hpp"
#include "ZintrelCore/Tessellation/EdgeDiscretization.hpp"
#include "ZintrelCore/Tessellation/internal/TessellationSupport.hpp"

namespace zintrel::Triangulation {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct Settings {
    double maxError;
    int64_t maxDepth;
    double minEdgeLength;
    double maxAspectRatio;
    bool debugUVSpace;
    double debugUVSize;
    int64_t debugUVFacesPerRow;
    int64_t targetDeviationTasks;
};

Settings settingsOf(const Options& o) {
    return {o.maxError(),     o.maxDepth(),    o.minEdgeLength(),      o.maxAspectRatio(),
            o.debugUVSpace(), o.debugUVSize(), o.debugUVFacesPerRow(), o.targetDeviationTasks()};
}

void expectSettings(const Options& options, const Settings& expected) {
    const Settings actual = settingsOf(options);
    EXPECT_EQ(actual.maxError, expected.maxError);
    EXPECT_EQ(actual.maxDepth, expected.maxDepth);
    EXPECT_EQ(actual.minEdgeLength, expected.minEdgeLength);
    EXPECT_EQ(actual.maxAspectRatio, expected.maxAspectRatio);
    EXPECT_EQ(actual.debugUVSpace, expected.debugUVSpace);
    EXPECT_EQ(actual.debugUVSize, expected.debugUVSize);
    EXPECT_EQ(actual.debugUVFacesPerRow, expected.debugUVFacesPerRow);
    EXPECT_EQ(actual.targetDeviationTasks, expected.targetDeviationTasks);
}

TEST(TriangulationOptions, OutOfRangeAndNonNumbersAreClamped) {
    struct Case {
        const char* name;
        Options options;
        Settings expected;
    };
    const Case cases[] = {
        {"Zero", Options(0, -3, -1e-3, nan, false, -2, 0, 0), {1e-9, 0, 0, 0, false, -2, 1, 1}},
        {"Negative", Options(-5, 2, 1e-3, -1, true, 2, -2, 7), {1e-9, 2, 1e-3, 0, true, 2, 1, 7}},
        {"NotANumber", Options(nan, 1, nan, 3, false, nan, 4, 5), {1e-9, 1, 0, 3, false, 1, 4, 5}},
        {"InRange", Options(0.5, 3, 1e-6, 2, false, 1, 4, 5), {0.5, 3, 1e-6, 2, false, 1, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSettings(c.options, c.expected);
    }
}

TEST(TriangulationOptions, Presets) {
    expectSettings(Options::defaultOptions(), {0.01, 4, 1e-6, 0, false, 1, 4, 5});
    expectSettings(Options::preview(), {0.1, 1, 1e-4, 0, false, 1, 4, 5});
    expectSettings(Options::semiPreview(), {0.05, 2, 1e-5, 0, false, 1, 4, 5});
    expectSettings(Options::highQuality(), {0.001, 5, 1e-7, 0, false, 1, 4, 5});
    expectSettings(Options::lowQuality(), {0.01, 3, 1e-5, 0, false, 1, 4, 5});
    expectSettings(Options::uvDebug(2.0, 0), {0.01, 4, 1e-6, 0, true, 2.0, 1, 5});
    expectSettings(Options::uvDebug(-3.0, 6), {0.01, 4, 1e-6, 0, true, -3.0, 6, 5});
}

NURBSCurve quarterCircle(double radius) {
    return NURBSCurve::arc({0, 0, 0}, radius, Angle::zero(), Angle::rightAngle(), std::nullopt, 1e-9);
}

void expectEvenlySpaced(const std::vector<double>& params, std::size_t count) {
    ASSERT_EQ(params.size(), count);
    EXPECT_EQ(params.front(), 0);
    EXPECT_DOUBLE_EQ(params.back(), 1);
    for (std::size_t j = 1; j < params.size(); ++j)
        EXPECT_NEAR(params[j] - params[j - 1], 1.0 / static_cast<double>(count - 1), 1e-15);
}

// Chords of equal length, each within the tolerance of the curve: a rational arc runs at varying
// speed in its parameter, and parameters evenly spaced stretched its chords to 1.6 times the
// tolerance where it runs fastest.
void expectEqualChordsWithinTolerance(const NURBSCurve& curve, const std::vector<double>& params, std::size_t count,
                                      double tolerance) {
    ASSERT_EQ(params.size(), count);
    EXPECT_EQ(params.front(), curve.parameterRange().lower);
    EXPECT_EQ(params.back(), curve.parameterRange().upper);
    const double chord = length(curve.point(params[1]) - curve.point(params[0]));
    for (std::size_t j = 1; j < params.size(); ++j) {
        EXPECT_GT(params[j], params[j - 1]);
        const Vec3d a = curve.point(params[j - 1]), b = curve.point(params[j]);
        EXPECT_NEAR(length(b - a), chord, chord * 1e-3);
        // The curve's farthest point from the chord, among points between its ends.
        double sagitta = 0;
        for (int k = 1; k < 16; ++k) {
            const Vec3d p = curve.point(params[j - 1] + (params[j] - params[j - 1]) * k / 16);
            sagitta = std::max(sagitta, length(cross(p - a, b - a)) / length(b - a));
        }
        // Unless the count is at its cap, which no tolerance can push past.
        if (count < 65537) {
            EXPECT_LE(sagitta, tolerance * 1.002);
        }
    }
}

// A straight edge gets its two ends whatever its length; a curved one as many chords as keep a
// circle of its curvature within the tolerance: a quarter circle of radius 10 (20-chord length
// 15.70) at tolerance 0.005 needs ⌈15.70 / √(8 · 0.005 / 0.1)⌉ = 25 chords. Straight seams are
// spaced for the pole rows they fill.
TEST(EdgeSamples, CountFollowsLengthAndCurvature) {
    struct Case {
        const char* name;
        NURBSCurve curve;
        double tolerance;
        bool forSeam;
        std::size_t count;
    };
    const Case cases[] = {
        {"LongLine", NURBSCurve::line({0, 0, 0}, {1000, 0, 0}, 1e-9), 1e-6, false, 2},
        {"PointLine", NURBSCurve::line({1, 1, 1}, {1, 1, 1}, 1e-9), 0.005, false, 2},
        {"QuarterCircle", quarterCircle(10), 0.005, false, 26},
        {"QuarterCircleAsSeam", quarterCircle(10), 0.005, true, 26},
        {"TinyArc", quarterCircle(1e-3), 0.005, false, 3},
        // A quarter of a circle of radius 5 m at the export's finest setting (half of 0.001): its
        // 7,854 need ⌈7,853.98 / √(8 · 0.0005 · 5,000)⌉ = 1,757 chords, more than the 1,024 an edge
        // was once allowed.
        {"QuarterOfALargeCircle", quarterCircle(5000), 0.0005, false, 1758},
        {"HugeArc", quarterCircle(1e6), 5e-10, false, 65537},
        {"SeamOfLength1", NURBSCurve::line({0, 0, 0}, {0, 0, 1}, 1e-9), 0.005, true, 21},
        {"CoarseSeamOfLength1", NURBSCurve::line({0, 0, 0}, {0, 0, 1}, 1e-9), 0.05, true, 3},
        {"SeamOfLength10", NURBSCurve::line({0, 0, 0}, {0, 0, 10}, 1e-9), 0.005, true, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> params = generateTriangulationEdgeSamples(c.curve, c.tolerance, c.forSeam);
        if (std::string(c.name).find("Arc") != std::string::npos || std::string(c.name).find("Circle") != std::string::npos)
            expectEqualChordsWithinTolerance(c.curve, params, c.count, c.tolerance);
        else
            expectEvenlySpaced(params, c.count);
    }
    // A curve whose derivatives are not finite numbers (too large to square, or not numbers at all)
    // has no curvature to go by: it gets 1,024 chords, seam or not.
    const NURBSCurve broken[] = {
        NURBSCurve::line({-1e308, 0, 0}, {1e308, 0, 0}, 1e-9), NURBSCurve::line({nan, 0, 0}, {1, 0, 0}, 1e-9),
        NURBSCurve(2, {{0, 0, 0}, {nan, 1, 0}, {2, 0, 0}}, {1, 1, 1}, {0, 0, 0, 1, 1, 1}, 1e-9)};
    for (const NURBSCurve& curve : broken) {
        EXPECT_EQ(generateTriangulationEdgeSamples(curve, 0.005, false).size(), 1025u);
        EXPECT_EQ(generateTriangulationEdgeSamples(curve, 0.005, true).size(), 1025u);
    }
    // A straight seam so long that its chords sum to infinity saturates at the straight seams' cap.
    EXPECT_EQ(generateTriangulationEdgeSamples(NURBSCurve::line({0, 0, 0}, {1e308, 0, 0}, 1e-9), 0.005, true)
                  .size(),
              33u);
}

// A curve pinned to its end over a stretch a billionth of its range long, as a fitted curve is at a
// vertex: its last control point a hundred-millionth off the line bends it sharply there (curvature
// near 1 at the end) while it never strays measurably from its chord. The samples follow how far it
// strays, not one derivative at its end (which asked for 68 chords of a 10-unit line).
TEST(EdgeSamples, ASharpBendOfNoExtentAsksForNoChords) {
    const double k = 1 - 1e-9;
    const std::vector<double> knots{0, 0, 0, 0, k, 1, 1, 1, 1};
    std::vector<Vec3d> controlPoints;
    for (std::size_t i = 0; i < 5; ++i) controlPoints.push_back({10 * (knots[i + 1] + knots[i + 2] + knots[i + 3]) / 3, 0, 0});
    controlPoints[3].y = 1e-8;
    const NURBSCurve pinned(3, controlPoints, std::vector<double>(5, 1.0), knots, 1e-9);
    const std::vector<Vec3d> atEnd = pinned.derivatives(1, 2);
    EXPECT_GT(length(cross(atEnd[1], atEnd[2])) / std::pow(length(atEnd[1]), 3), 0.5);
    for (const bool forSeam : {false, true}) {
        SCOPED_TRACE(forSeam);
        const std::vector<double> params = generateTriangulationEdgeSamples(pinned, 0.0025, forSeam);
        EXPECT_LE(params.size(), 3u);
        EXPECT_EQ(params.front(), 0);
        EXPECT_EQ(params.back(), 1);
    }
}

// The polyline through an arc a revolve's rim traces, at even parameters, turns through the angle
// between its first chord and its last: the sweep less half the angles those two chords span. A
// whole turn closes on itself and turns through 2π. An arc a thousandth of a radian short of a whole
// turn is open (its ends 1e-3 apart, ten times the modelling tolerance), at the origin and at 3e6
// from it alike: judged by its ends' distance against a share of their coordinates, it was closed
// there and turned through 2π, its chords placed as round a full circle.
TEST(EdgeSamples, APolylineClosesWhereItsEndsAreOnePoint) {
    const Vec3d places[] = {{0, 0, 0}, {1e6, -2e6, 1.5e6}};
    const double sweeps[] = {2 * std::numbers::pi, 2 * std::numbers::pi - 1e-3, 2 * std::numbers::pi - 4e-3,
                             2 * std::numbers::pi - 0.1, std::numbers::pi};
    constexpr double radius = 1;
    constexpr std::size_t chords = 256;
    for (const Vec3d& centre : places) {
        for (const double sweep : sweeps) {
            SCOPED_TRACE(testing::Message() << "centre " << centre.x << ", sweep " << sweep);
            const Axis axis{centre, normalize(Vec3d{1, 2, 2})};
            const Vec3d through = centre + normalize(Vec3d{2, -2, 1}) * radius;
            const NURBSCurve arc = arcAround(axis, through, Angle::rad(sweep), 1e-9);
            std::vector<Vec3d> polyline;
            for (std::size_t i = 0; i <= chords; ++i)
                polyline.push_back(arc.point(static_cast<double>(i) / static_cast<double>(chords)));
            const auto spanned = [&](Vec3d a, Vec3d b) {
                return 2 * std::asin(length(b - a) / (2 * radius));
            };
            const bool whole = sweep == 2 * std::numbers::pi;
            const double expected = whole ? sweep
                                          : sweep - (spanned(polyline[0], polyline[1]) +
                                                     spanned(polyline[chords - 1], polyline[chords])) /
                                                        2;
            EXPECT_NEAR(detail::totalTurning(polyline, arc.tolerance()), expected, 1e-6);
        }
    }
}

TEST(EdgeDiscretization, EveryEdgeSampledOnceWithItsVerticesAtTheEnds) {
    const DOdi::EvaluatedPart cylinder = DOdi::evaluate(DOdi::Primitives::cylinder(5, 10));
    const BRepSnapshot snapshot = cylinder.store->snapshot();
    const EdgeDiscretization edges = discretizeEdges(snapshot, Options::defaultOptions());
    ASSERT_EQ(edges.edgeParams.size(), snapshot.edges().size());
    for (const auto& [id, edge] : snapshot.edges()) {
        const std::vector<double>& params = *edges.edgeParams.find(id);
        const std::vector<Vec3d>& points = *edges.edgePoints.find(id);
        ASSERT_EQ(points.size(), params.size());
        EXPECT_EQ(points.front(), snapshot.vertices().find(edge.startVertex)->position);
        EXPECT_EQ(points.back(), snapshot.vertices().find(edge.endVertex)->position);
        const NURBSCurve& curve = snapshot.curves().find(edge.curve)->geometry;
        for (std::size_t i = 1; i + 1 < params.size(); ++i) EXPECT_EQ(points[i], curve.point(params[i]));
    }
    // Only the side is closed in u: its seam, a straight line of length 10, gets 32 chords.
    const SeamDiscretization seams = discretizeSeams(snapshot, Options::defaultOptions());
    ASSERT_EQ(seams.seamVParams.size(), 1u);
    EXPECT_EQ(seams.seamVParams.begin()->value.size(), 33u);
    EXPECT_TRUE(discretizeSeams(DOdi::evaluate(DOdi::Primitives::box(1, 2, 3)).store->snapshot(),
                                Options::defaultOptions())
                    .seamVParams.empty());
}

// A cancelled tessellation stops in its sampling (a plate of many holes samples its edges for
// milliseconds), not after it.
TEST(EdgeDiscretization, ACancelledTokenStopsTheSampling) {
    const BRepSnapshot snapshot = DOdi::evaluate(tessellationtest::platePart()).store->snapshot();
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_THROW(discretizeEdges(snapshot, Options::defaultOptions(), cancelled), CancellationError);
    EXPECT_THROW(discretizeSeams(snapshot, Options::defaultOptions(), cancelled), CancellationError);
}

// One face alone: the edges of its loops (a plate's top: the rectangle and the four holes) with
// the parameters the whole document's sampling gives them and their curves' points, ends included;
// the seam only for a face closed in u.
TEST(EdgeDiscretization, AFaceAloneGetsItsOwnEdgesAsTheDocumentSamplesThem) {
    const BRepSnapshot snapshot = DOdi::evaluate(tessellationtest::platePart()).store->snapshot();
    const Options& options = Options::defaultOptions();
    const EdgeDiscretization all = discretizeEdges(snapshot, options);
    const SeamDiscretization seams = discretizeSeams(snapshot, options);
    std::size_t withHoles = 0, closed = 0;
    for (const auto& [faceID, face] : snapshot.faces()) {
        SCOPED_TRACE(faceID.description());
        const FaceDiscretization alone = discretizeFace(snapshot, faceID, options);
        std::vector<EdgeID> own;
        std::vector<LoopID> loops{face.outerLoop};
        loops.insert(loops.end(), face.holeLoops.begin(), face.holeLoops.end());
        for (const LoopID& loop : loops) {
            for (const CoedgeID& coedge : snapshot.loops().find(loop)->coedges) {
                const EdgeID edge = snapshot.coedges().find(coedge)->edge;
                if (std::find(own.begin(), own.end(), edge) == own.end()) own.push_back(edge);
            }
        }
        withHoles += face.holeLoops.empty() ? 0 : 1;
        EXPECT_EQ(alone.edges.edgeParams.size(), own.size());
        for (const EdgeID& edgeID : own) {
            ASSERT_TRUE(alone.edges.edgeParams.contains(edgeID));
            const std::vector<double>& params = *alone.edges.edgeParams.find(edgeID);
            EXPECT_EQ(params, *all.edgeParams.find(edgeID));
            const NURBSCurve curve = snapshot.curveGeometry(edgeID);
            const std::vector<Vec3d>& points = *alone.edges.edgePoints.find(edgeID);
            ASSERT_EQ(points.size(), params.size());
            for (std::size_t i = 0; i < params.size(); ++i) EXPECT_EQ(points[i], curve.point(params[i]));
        }
        const std::vector<double>* seam = seams.seamVParams.find(faceID);
        EXPECT_EQ(alone.seams.seamVParams.size(), seam != nullptr ? 1u : 0u);
        if (seam != nullptr) {
            ++closed;
            EXPECT_EQ(*alone.seams.seamVParams.find(faceID), *seam);
        }
    }
    EXPECT_EQ(withHoles, 2u);  // top and bottom
    EXPECT_EQ(closed, 4u);     // the holes' walls
}

TEST(EdgeDiscretization, MissingRecordsAreTheStoresErrors) {
    const BRepSnapshot snapshot = DOdi::evaluate(DOdi::Primitives::box(1, 2, 3)).store->snapshot();
    BRepMaps maps = snapshot.maps();
    const CurveID missingCurve = maps.edges.begin()->value.curve;
    maps.curves.erase(missingCurve);
    EXPECT_EQ(errortest::thrownCase<DocumentError>(
                  [&] { discretizeEdges(BRepSnapshot(maps), Options::preview()); }),
              DocumentError::Case(DocumentError::CurveNotFound{missingCurve}));

    maps = snapshot.maps();
    const SurfaceID missingSurface = maps.faces.begin()->value.surface;
    maps.surfaces.erase(missingSurface);
    EXPECT_EQ(errortest::thrownCase<DocumentError>(
                  [&] { discretizeSeams(BRepSnapshot(maps), Options::preview()); }),
              DocumentError::Case(DocumentError::SurfaceNotFound{missingSurface}));
    EXPECT_EQ(errortest::thrownCase<DocumentError>(
                  [&] { discretizeFace(BRepSnapshot(maps), maps.faces.begin()->key(), Options::preview()); }),
              DocumentError::Case(DocumentError::SurfaceNotFound{missingSurface}));

    maps = snapshot.maps();
    const LoopID missingLoop = maps.faces.begin()->value.outerLoop;
    maps.loops.erase(missingLoop);
    EXPECT_EQ(errortest::thrownCase<DocumentError>(
                  [&] { discretizeFace(BRepSnapshot(maps), maps.faces.begin()->key(), Options::preview()); }),
              DocumentError::Case(DocumentError::LoopNotFound{missingLoop}));
    const FaceID unknown = FaceID::generate();
    EXPECT_EQ(
        errortest::thrownCase<DocumentError>([&] { discretizeFace(snapshot, unknown, Options::preview()); }),
        DocumentError::Case(DocumentError::FaceNotFound{unknown}));
}

}  // namespace
}  // namespace zintrel::Triangulation
