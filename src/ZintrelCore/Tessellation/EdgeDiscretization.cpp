#include "ZintrelCore/Tessellation/EdgeDiscretization.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Tessellation/internal/TessellationSupport.hpp"

namespace zintrel::Triangulation {

namespace {

using detail::lengthChords;
// Most chords of a curve: far above what any part needs (a circle of radius 5 m takes 7,025 at the
// export's finest 0.001), so a large part still meets its setting; the cap only keeps an absurd
// request (a kilometre at a billionth) from filling the memory.
constexpr int64_t maxSegments = 65536;
// The most a chord's curve may turn (radians), whatever the tolerance allows.
constexpr double maxTurningPerChord = std::numbers::pi / 3;
// Chords of a curve whose length or bending is not a finite number, spaced evenly in its parameter.
constexpr int64_t unmeasuredSegments = 1024;
constexpr int64_t maxStraightSeamSegments = 32;
// Below this curvature (1/model units) a curve counts as straight.
constexpr double straightCurvature = 1e-10;
// Below this speed |C′| a curvature sample says nothing.
constexpr double stationarySpeed = 1e-10;
// Chords of the polyline that measures where a curve bends, per control point, and its bounds.
constexpr int64_t bendChordsPerControlPoint = 4;
constexpr int64_t minBendChords = 128;
constexpr int64_t maxBendChords = 1024;
// Polyline steps per placed chord, and at most, where the placement needs a finer polyline.
constexpr int64_t placementSteps = 8;
constexpr std::size_t maxPlacementChords = 8192;
// A chord is cut again only when the curve strays from it by more than this many tolerances: the
// placement aims at the tolerance itself, and the check is there for bends the polyline missed.
constexpr double checkSlack = 1.1;
// Rounds of that check.
constexpr int64_t checkRounds = 8;
// A chord of length h on a curve of curvature κ strays h²κ / sagittaDivisor from it (the sagitta).
constexpr double sagittaDivisor = 8;
// A straight seam is cut into one chord per this many tolerances of its length (up to
// maxStraightSeamSegments), so that the faces on both sides of it share its points.
constexpr double straightSeamChordFactor = 10;

// The largest curvature |C′ × C″| / |C′|³ at the 21 parameters of the length estimate; NaN when a
// sample is not a finite number.
double largestCurvature(const NURBSCurve& curve, double a, double b) {
    double largest = 0;
    for (int64_t i = 0; i <= lengthChords; ++i) {
        const double t = a + (b - a) * static_cast<double>(i) / static_cast<double>(lengthChords);
        const std::vector<Vec3d> d = curve.derivatives(t, 2);
        const double speed = length(d[1]);
        if (speed < stationarySpeed) continue;
        const double kappa = length(cross(d[1], d[2])) / (speed * speed * speed);
        if (!std::isfinite(kappa)) return std::numeric_limits<double>::quiet_NaN();
        largest = std::max(largest, kappa);
    }
    return largest;
}

std::vector<double> evenlySpaced(double a, double b, int64_t n) {
    std::vector<double> params;
    params.reserve(static_cast<std::size_t>(n) + 1);
    for (int64_t j = 0; j <= n; ++j) params.push_back(a + (b - a) * static_cast<double>(j) / static_cast<double>(n));
    params.back() = b;
    return params;
}

// The polyline of `count` chords at even parameters of the curve, and those parameters.
struct Polyline {
    std::vector<double> t;
    std::vector<Vec3d> points;
};

Polyline polylineOf(const NURBSCurve& curve, double a, double b, std::size_t count) {
    Polyline polyline{std::vector<double>(count + 1), std::vector<Vec3d>(count + 1)};
    for (std::size_t i = 0; i <= count; ++i) {
        polyline.t[i] = a + (b - a) * static_cast<double>(i) / static_cast<double>(count);
        polyline.points[i] = curve.point(polyline.t[i]);
    }
    polyline.t.back() = b;
    return polyline;
}

// n + 1 parameters that share the curve's bending out evenly: a chord of length h on a circle of
// curvature κ strays κ·h²/8 from it, so n = ∫ √(κ / (8·tolerance)) ds chords (at least 2), placed at
// equal steps of that integral, each straying the tolerance at most. Empty when the polyline is not
// finite.
std::vector<double> placeByBending(const NURBSCurve& curve, double a, double b, double tolerance) {
    auto count = static_cast<std::size_t>(std::clamp<int64_t>(
        bendChordsPerControlPoint * static_cast<int64_t>(curve.controlPoints().size()), minBendChords, maxBendChords));
    for (;;) {
        const Polyline polyline = polylineOf(curve, a, b, count);
        const std::vector<double> along =
            detail::bendingIntegral(polyline.points, tolerance, curve.tolerance());
        const double total = along.back();
        if (!std::isfinite(total)) return {};
        // However large the tolerance, a chord per sixth of a turn the curve makes: a circle smaller
        // than the tolerance took 2 chords, two points, and its face had no area (a pin's cap), or
        // its hole closed up.
        const double turns = detail::totalTurning(polyline.points, curve.tolerance()) / maxTurningPerChord;
        const int64_t n = detail::clampedCount(std::ceil(std::max(total, turns)), 2, maxSegments);
        // Samples placed between polyline points follow the parameter there, not the arc: the
        // polyline is made finer until each chord spans several of its steps.
        const auto wanted = static_cast<std::size_t>(placementSteps * n);
        if (wanted > count && count < maxPlacementChords) {
            count = std::min(wanted, maxPlacementChords);
            continue;
        }
        std::vector<double> params = evenlySpaced(a, b, n);
        if (!(total > 0)) return params;
        std::size_t k = 0;
        for (int64_t j = 1; j < n; ++j) {
            const double target = total * static_cast<double>(j) / static_cast<double>(n);
            while (k + 1 < count && along[k + 1] < target) ++k;
            const double step = along[k + 1] - along[k];
            const double f = step > 0 ? std::clamp((target - along[k]) / step, 0.0, 1.0) : 0.0;
            params[static_cast<std::size_t>(j)] = polyline.t[k] + (polyline.t[k + 1] - polyline.t[k]) * f;
        }
        return params;
    }
}

// The curve's largest distance from the chord between two of its parameters, at the quarters.
double strayFromChord(const NURBSCurve& curve, double t0, double t1, Vec3d p0, Vec3d p1) {
    const Vec3d chord = p1 - p0;
    const double chordSquared = lengthSquared(chord);
    double largest = 0;
    for (const double f : {0.25, 0.5, 0.75}) {
        const Vec3d q = curve.point(t0 + (t1 - t0) * f);
        const double s = chordSquared > 0 ? std::clamp(dot(q - p0, chord) / chordSquared, 0.0, 1.0) : 0.0;
        largest = std::max(largest, length(q - (p0 + s * chord)));
    }
    return largest;
}

// Every chord that strays from the curve by more than the tolerance (with some slack) is cut into
// as many equal pieces as its stray asks for, until none does or the cap is reached.
void cutStrayingChords(const NURBSCurve& curve, double tolerance, std::vector<double>& params) {
    for (int64_t round = 0; round < checkRounds; ++round) {
        std::vector<Vec3d> points;
        points.reserve(params.size());
        for (const double t : params) points.push_back(curve.point(t));
        std::vector<double> refined{params.front()};
        bool cut = false;
        for (std::size_t j = 0; j + 1 < params.size(); ++j) {
            const double stray = strayFromChord(curve, params[j], params[j + 1], points[j], points[j + 1]);
            if (stray > checkSlack * tolerance &&
                static_cast<int64_t>(params.size()) < maxSegments + 1) {
                const int64_t pieces = detail::clampedCount(std::ceil(std::sqrt(stray / tolerance)), 2, 64);
                for (int64_t k = 1; k < pieces; ++k)
                    refined.push_back(params[j] + (params[j + 1] - params[j]) * static_cast<double>(k) /
                                                      static_cast<double>(pieces));
                cut = true;
            }
            refined.push_back(params[j + 1]);
        }
        if (static_cast<int64_t>(refined.size()) > maxSegments + 1) {
            params = evenlySpaced(params.front(), params.back(), maxSegments);
            return;
        }
        params = std::move(refined);
        if (!cut) return;
    }
}

}  // namespace

namespace detail {

namespace {

// The angle between two vectors whose cross product has length s ≥ 0 and whose dot product is c,
// atan2(s, c). A polyline fine enough to measure a curve turns by a few degrees at most at each
// point: there (s ≤ c/8) the series atan x = x − x³/3 + x⁵/5 − … to its x¹⁵ term is as exact as
// double precision (the next term is below 2^-48 of the first), at a tenth of atan2's cost.
double turningAngle(double s, double c) {
    if (!(c > 0 && s <= 0.125 * c)) return std::atan2(s, c);
    const double x = s / c, x2 = x * x;
    return x * (1 + x2 * (-1.0 / 3 + x2 * (1.0 / 5 + x2 * (-1.0 / 7 + x2 * (1.0 / 9 + x2 * (-1.0 / 11 + x2 * (1.0 / 13 - x2 / 15)))))));
}

// Whether a polyline sampled from a curve comes back to its start: its last sample and its first are
// one point (samePoint, at the tolerance of the curve or surface sampled). A closed curve's ends meet
// to the rounding of their coordinates; an open one's lie at least the modelling tolerance apart,
// wherever the part lies: a share of the ends' distance from the origin took an arc 1e-3 short of a
// whole turn for closed 3e6 from the origin.
bool closesOnItself(const std::vector<Vec3d>& p, double pointTolerance) {
    return samePoint(p.back(), p.front(), pointTolerance);
}

}  // namespace

std::vector<double> bendingIntegral(const std::vector<Vec3d>& p, double tolerance, double pointTolerance) {
    std::vector<double> along(p.size(), 0.0);
    if (p.size() < 3) return along;
    const std::size_t count = p.size() - 1;
    std::vector<double> h(count);
    for (std::size_t i = 0; i < count; ++i) h[i] = length(p[i + 1] - p[i]);
    // Curvature at each polyline point: the turning from the chord `before` into the chord `after`
    // (an angle stable however small) over their mean length. A closed curve turns at its start
    // too; an open one's ends take their neighbours' curvature.
    const auto curvatureAt = [&](std::size_t before, std::size_t after) {
        const double span = h[before] + h[after];
        const Vec3d in = p[before + 1] - p[before], out = p[after + 1] - p[after];
        return span > 0 ? 2 * turningAngle(length(cross(in, out)), dot(in, out)) / span : 0.0;
    };
    std::vector<double> curvature(count + 1, 0.0);
    for (std::size_t i = 1; i < count; ++i) curvature[i] = curvatureAt(i - 1, i);
    const bool closed = closesOnItself(p, pointTolerance);
    if (closed) {
        curvature[0] = curvature[count] = curvatureAt(count - 1, 0);
    } else {
        curvature[0] = curvature[1];
        curvature[count] = curvature[count - 1];
    }
    // Each chord takes the mean curvature of its ends: on a circle exactly its own, however unevenly
    // the parameter spaces the polyline.
    for (std::size_t i = 0; i < count; ++i)
        along[i + 1] =
            along[i] + h[i] * std::sqrt((curvature[i] + curvature[i + 1]) / 2 / (sagittaDivisor * tolerance));
    return along;
}

double totalTurning(const std::vector<Vec3d>& p, double pointTolerance) {
    if (p.size() < 3) return 0;
    const std::size_t count = p.size() - 1;
    double turning = 0;
    for (std::size_t i = 1; i < count; ++i) {
        const Vec3d in = p[i] - p[i - 1], out = p[i + 1] - p[i];
        turning += turningAngle(length(cross(in, out)), dot(in, out));
    }
    if (closesOnItself(p, pointTolerance)) {
        const Vec3d in = p[count] - p[count - 1], out = p[1] - p[0];
        turning += turningAngle(length(cross(in, out)), dot(in, out));
    }
    return turning;
}

}  // namespace detail

std::vector<double> generateTriangulationEdgeSamples(const NURBSCurve& curve, double tolerance,
                                                     bool forSeam) {
    const double a = curve.parameterRange().lower;
    const double b = curve.parameterRange().upper;
    const double kappa = largestCurvature(curve, a, b);
    if (!std::isfinite(kappa)) return evenlySpaced(a, b, unmeasuredSegments);
    std::vector<double> params;
    if (kappa >= straightCurvature) {
        params = placeByBending(curve, a, b, tolerance);
        if (params.empty()) return evenlySpaced(a, b, unmeasuredSegments);
    } else if (forSeam) {
        const double length = curve.estimateArcLength(std::nullopt, std::nullopt, lengthChords);
        params = evenlySpaced(a, b,
                              detail::clampedCount(std::ceil(length / (straightSeamChordFactor * tolerance)),
                                                   2, maxStraightSeamSegments));
    } else {
        params = {a, b};
    }
    cutStrayingChords(curve, tolerance, params);
    return params;
}

namespace {

struct EdgeSamples {
    std::vector<double> params;
    std::vector<Vec3d> points;
};

// The edge curve's parameters for half of maxError and its points there.
EdgeSamples sampleEdge(const NURBSCurve& curve, const Options& options) {
    EdgeSamples samples{generateTriangulationEdgeSamples(curve, options.maxError() * 0.5, false), {}};
    samples.points.reserve(samples.params.size());
    for (const double t : samples.params) samples.points.push_back(curve.point(t));
    return samples;
}

void store(const EdgeID& edgeID, EdgeSamples samples, EdgeDiscretization& result) {
    result.edgeParams.insertOrAssign(edgeID, std::move(samples.params));
    result.edgePoints.insertOrAssign(edgeID, std::move(samples.points));
}

std::vector<double> seamSamples(const NURBSSurface& surface, const Options& options) {
    return generateTriangulationEdgeSamples(surface.boundaryUMin(), options.maxError() * 0.5, true);
}

}  // namespace

namespace {

// One edge of the document sampled, its range ends at its vertices.
void discretizeEdge(const BRepSnapshot& document, const EdgeID& edgeID, const Edge& edge, const Options& options,
                    EdgeDiscretization& result) {
    const NURBSCurve curve = document.curveGeometry(edgeID);
    EdgeSamples samples = sampleEdge(curve, options);
    // The edge's start vertex sits at tStart; whichever range end that is nearer takes it.
    const ClosedRange range = curve.parameterRange();
    const bool startAtLower = edge.tStart - range.lower <= range.upper - edge.tStart;
    const Vertex* lower = document.vertices().find(startAtLower ? edge.startVertex : edge.endVertex);
    const Vertex* upper = document.vertices().find(startAtLower ? edge.endVertex : edge.startVertex);
    if (lower != nullptr) samples.points.front() = lower->position;
    if (upper != nullptr) samples.points.back() = upper->position;
    store(edgeID, std::move(samples), result);
}

void discretizeSeam(const BRepDataProvider& document, const FaceID& faceID, const Options& options,
                    SeamDiscretization& result) {
    const NURBSSurface surface = document.surfaceGeometry(faceID);
    if (isClosedAcrossU(surface)) result.seamVParams.insertOrAssign(faceID, seamSamples(surface, options));
}

}  // namespace

EdgeDiscretization discretizeEdges(const BRepSnapshot& document, const Options& options,
                                   const CancellationToken& cancellation) {
    EdgeDiscretization result;
    for (const auto& [edgeID, edge] : document.edges()) {
        cancellation.throwIfCancelled();
        discretizeEdge(document, edgeID, edge, options, result);
    }
    return result;
}

EdgeDiscretization discretizeEdges(const BRepSnapshot& document, const std::vector<EdgeID>& edges,
                                   const Options& options, const CancellationToken& cancellation) {
    EdgeDiscretization result;
    for (const EdgeID& edgeID : edges) {
        cancellation.throwIfCancelled();
        if (result.edgeParams.contains(edgeID)) continue;
        discretizeEdge(document, edgeID, document.edge(edgeID), options, result);
    }
    return result;
}

SeamDiscretization discretizeSeams(const BRepDataProvider& document, const Options& options,
                                   const CancellationToken& cancellation) {
    SeamDiscretization result;
    for (const auto& [faceID, face] : document.allFaces()) {
        cancellation.throwIfCancelled();
        discretizeSeam(document, faceID, options, result);
    }
    return result;
}

SeamDiscretization discretizeSeams(const BRepDataProvider& document, const std::vector<FaceID>& faces,
                                   const Options& options, const CancellationToken& cancellation) {
    SeamDiscretization result;
    for (const FaceID& faceID : faces) {
        cancellation.throwIfCancelled();
        discretizeSeam(document, faceID, options, result);
    }
    return result;
}

FaceDiscretization discretizeFace(const BRepDataProvider& document, const FaceID& faceID,
                                  const Options& options) {
    FaceDiscretization result;
    const Face face = document.face(faceID);
    std::vector<LoopID> loops{face.outerLoop};
    loops.insert(loops.end(), face.holeLoops.begin(), face.holeLoops.end());
    for (const LoopID& loopID : loops) {
        for (const CoedgeID& coedgeID : document.loop(loopID).coedges) {
            const EdgeID edgeID = document.coedge(coedgeID).edge;
            if (!result.edges.edgeParams.contains(edgeID))
                store(edgeID, sampleEdge(document.curveGeometry(edgeID), options), result.edges);
        }
    }
    const NURBSSurface surface = document.surfaceGeometry(faceID);
    if (isClosedAcrossU(surface)) result.seams.seamVParams.insertOrAssign(faceID, seamSamples(surface, options));
    return result;
}

}  // namespace zintrel::Triangulation
