#include "ZintrelCore/Tessellation/EdgeDiscretization.hpp"

#include <algorithm>
#include <cmath>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Tessellation/internal/TessellationSupport.hpp"

namespace zintrel::Triangulation {

namespace {

constexpr int64_t lengthChords = 20;
constexpr int64_t maxSegments = 1024;
constexpr int64_t maxStraightSeamSegments = 32;
// Below this curvature (1/model units) a curve counts as straight.
constexpr double straightCurvature = 1e-10;
// Below this speed |C′| a curvature sample says nothing.
constexpr double stationarySpeed = 1e-10;
// Chords of the polyline that measures arc length, per sample interval, and at most.
constexpr int64_t arcLengthSteps = 8;
constexpr int64_t maxArcLengthSteps = 8192;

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

int64_t segmentCount(const NURBSCurve& curve, double tolerance, bool forSeam, double kappa) {
    const double length = curve.estimateArcLength(std::nullopt, std::nullopt, lengthChords);
    if (!std::isfinite(kappa)) return maxSegments;
    if (kappa >= straightCurvature)
        return detail::clampedCount(std::ceil(length / std::sqrt(8 * tolerance / kappa)), 2, maxSegments);
    if (!forSeam) return 1;
    return detail::clampedCount(std::ceil(length / (10 * tolerance)), 2, maxStraightSeamSegments);
}

}  // namespace

std::vector<double> generateTriangulationEdgeSamples(const NURBSCurve& curve, double tolerance,
                                                     bool forSeam) {
    const double a = curve.parameterRange().lower;
    const double b = curve.parameterRange().upper;
    const double kappa = largestCurvature(curve, a, b);
    const int64_t n = segmentCount(curve, tolerance, forSeam, kappa);
    std::vector<double> params;
    params.reserve(static_cast<std::size_t>(n) + 1);
    for (int64_t j = 0; j <= n; ++j)
        params.push_back(a + (b - a) * static_cast<double>(j) / static_cast<double>(n));
    if (!(kappa >= straightCurvature) || !std::isfinite(kappa)) return params;
    // A curved curve is cut into chords of equal length, as the count assumes: a parametrisation
    // that runs at varying speed (a rational arc) would otherwise make the chords where it runs
    // fastest longer, and stray further from the curve, than the tolerance allows.
    const int64_t fine = std::clamp<int64_t>(arcLengthSteps * n, 64, maxArcLengthSteps);
    std::vector<double> along(static_cast<std::size_t>(fine) + 1, 0.0);
    Vec3d previous = curve.point(a);
    for (int64_t i = 1; i <= fine; ++i) {
        const Vec3d next = curve.point(a + (b - a) * static_cast<double>(i) / static_cast<double>(fine));
        along[static_cast<std::size_t>(i)] = along[static_cast<std::size_t>(i - 1)] + length(next - previous);
        previous = next;
    }
    const double total = along.back();
    if (!(total > 0) || !std::isfinite(total)) return params;
    std::size_t k = 0;
    for (int64_t j = 1; j < n; ++j) {
        const double target = total * static_cast<double>(j) / static_cast<double>(n);
        while (k + 1 < along.size() - 1 && along[k + 1] < target) ++k;
        const double step = along[k + 1] - along[k];
        const double f = step > 0 ? std::clamp((target - along[k]) / step, 0.0, 1.0) : 0.0;
        params[static_cast<std::size_t>(j)] =
            a + (b - a) * (static_cast<double>(k) + f) / static_cast<double>(fine);
    }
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

EdgeDiscretization discretizeEdges(const BRepSnapshot& document, const Options& options) {
    EdgeDiscretization result;
    for (const auto& [edgeID, edge] : document.edges()) {
        const NURBSCurve curve = document.curveGeometry(edgeID);
        EdgeSamples samples = sampleEdge(curve, options);
        // The edge's start vertex sits at tStart; whichever range end that is nearer takes it.
        const ClosedRange range = curve.parameterRange();
        const bool startAtLower = std::abs(edge.tStart - range.lower) <= std::abs(edge.tStart - range.upper);
        const Vertex* lower = document.vertices().find(startAtLower ? edge.startVertex : edge.endVertex);
        const Vertex* upper = document.vertices().find(startAtLower ? edge.endVertex : edge.startVertex);
        if (lower != nullptr) samples.points.front() = lower->position;
        if (upper != nullptr) samples.points.back() = upper->position;
        store(edgeID, std::move(samples), result);
    }
    return result;
}

SeamDiscretization discretizeSeams(const BRepDataProvider& document, const Options& options) {
    SeamDiscretization result;
    for (const auto& [faceID, face] : document.allFaces()) {
        const NURBSSurface surface = document.surfaceGeometry(faceID);
        if (!surface.isClosedInU()) continue;
        result.seamVParams.insertOrAssign(faceID, seamSamples(surface, options));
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
    if (surface.isClosedInU()) result.seams.seamVParams.insertOrAssign(faceID, seamSamples(surface, options));
    return result;
}

}  // namespace zintrel::Triangulation
