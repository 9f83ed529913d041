#include "ZintrelCore/Sketch/ReferenceProjection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ZintrelCore/Base/Error.hpp"

namespace zintrel::DOdi {
namespace {

// Samples along a curve without a hint, both ends included.
constexpr int planeSamples = 10;
// A match scoring this much or more is no match.
constexpr double unmatchedScore = 50;
// A best score above this fraction of the runner-up's cannot tell the two apart.
constexpr double ambiguousRatio = 0.9;
// Weights of the direction and relative length differences against the midpoint distance.
constexpr double directionWeight = 10;
constexpr double lengthWeight = 5;
// Chords shorter than this have no direction of their own.
constexpr double shortestChord = 1e-9;

Vec3d unitNormal(const SketchPlane& plane) { return normalize(plane.normal); }

double heightAbove(const SketchPlane& plane, Vec3d n, Vec3d point) { return std::abs(dot(n, point - plane.origin)); }

ArcDirection opposite(ArcDirection d) {
    return d == ArcDirection::counterclockwise ? ArcDirection::clockwise : ArcDirection::counterclockwise;
}

bool isFinite(Vec2d v) { return std::isfinite(v.x) && std::isfinite(v.y); }

bool hasFiniteGeometry(const ProfileSegment& s) {
    return isFinite(s.start()) && isFinite(s.end()) && std::isfinite(s.radius());
}

// A segment as matching sees it: its chord (a circle's is its centre twice).
struct Chord {
    Vec2d mid;
    Vec2d direction;
    double length;

    explicit Chord(const ProfileSegment& s) {
        const Vec2d d = s.end() - s.start();
        mid = (s.start() + s.end()) / 2.0;
        length = zintrel::length(d);
        direction = length > shortestChord ? d / length : Vec2d{1, 0};
    }
};

double score(const Chord& a, const Chord& b) {
    const double longer = std::max(std::max(a.length, b.length), shortestChord);
    return length(a.mid - b.mid) + directionWeight * (1 - std::abs(dot(a.direction, b.direction))) +
           lengthWeight * std::abs(a.length - b.length) / longer;
}

}  // namespace

bool edgeOnPlane(const Edge& edge, const std::optional<CurveElementType>& curveHint, const NURBSCurve& curveGeometry,
                 const SketchPlane& sketchPlane, double tolerance) {
    const Vec3d n = unitNormal(sketchPlane);
    if (curveHint) {
        if (const CurveElementType::Arc* arc = curveHint->arc()) {
            const Vec3d m = normalize(arc->plane.normal);
            return std::abs(std::abs(dot(n, m)) - 1) <= tolerance &&
                   heightAbove(sketchPlane, n, arc->plane.point) <= tolerance;
        }
        const CurveElementType::Line& line = *curveHint->line();
        return heightAbove(sketchPlane, n, line.start) <= tolerance && heightAbove(sketchPlane, n, line.end) <= tolerance;
    }
    for (int k = 0; k < planeSamples; ++k) {
        const double t = edge.tStart + (edge.tEnd - edge.tStart) * k / (planeSamples - 1);
        if (!(heightAbove(sketchPlane, n, curveGeometry.point(t)) <= tolerance)) return false;
    }
    return true;
}

ProfileSegment projectEdgeToSegment(const Edge& edge, const std::optional<CurveElementType>& curveHint,
                                    const NURBSCurve& curveGeometry, const SketchPlane& sketchPlane) {
    const Vec2d s = sketchPlane.point(curveGeometry.point(edge.tStart));
    const Vec2d e = sketchPlane.point(curveGeometry.point(edge.tEnd));
    const CurveElementType::Arc* arc = curveHint ? curveHint->arc() : nullptr;
    if (!arc) return ProfileSegment::line(s, e);
    const Vec2d c = sketchPlane.point(arc->center);
    const double measured = length(s - c);
    const double radius =
        std::abs(measured - arc->radius) < referenceProjectionTolerance ? arc->radius : measured;
    // A closed rim as an arc from a point to itself would have no chord, so its centre would land on
    // the rim and every later use (solver, drawing, containment) would see the wrong circle.
    if (length(e - s) <= referenceProjectionTolerance) return ProfileSegment::circle(c, radius);
    const ArcDirection direction =
        dot(unitNormal(sketchPlane), normalize(arc->plane.normal)) > 0 ? arc->direction : opposite(arc->direction);
    return ProfileSegment::arc(s, e, radius, direction);
}

std::vector<ReferenceElement> extractReferenceGeometry(const BRepDataProvider& provider, const SketchPlane& plane,
                                                       const UUID& sourceFeatureId, double tolerance) {
    std::vector<ReferenceElement> elements;
    for (const auto& [id, edge] : provider.allEdges()) {
        std::optional<Curve> curve;
        try {
            curve = provider.curve(edge.curve);
        } catch (const ZintrelError&) {
            continue;  // an edge without its curve has nothing to project
        }
        if (!edgeOnPlane(edge, curve->geometryHint, curve->geometry, plane, tolerance)) continue;
        const ProfileSegment segment = projectEdgeToSegment(edge, curve->geometryHint, curve->geometry, plane);
        // Damaged parameters or geometry would put numbers that are not finite into the sketch.
        if (!hasFiniteGeometry(segment)) continue;
        elements.push_back({UUID::random(), sourceFeatureId, segment, false});
    }
    return elements;
}

std::vector<ReferenceElement> matchReferenceGeometry(const std::vector<ReferenceElement>& oldElements,
                                                     const std::vector<ReferenceElement>& newElements) {
    if (oldElements.empty()) return newElements;
    std::vector<ReferenceElement> result = oldElements;
    if (newElements.empty()) {
        for (ReferenceElement& element : result) element.isBroken = true;
        return result;
    }
    std::vector<Chord> chords;
    chords.reserve(newElements.size());
    for (const ReferenceElement& element : newElements) chords.emplace_back(element.projectedSegment);
    std::vector<bool> taken(newElements.size(), false);
    constexpr double none = std::numeric_limits<double>::infinity();
    for (ReferenceElement& element : result) {
        const Chord chord(element.projectedSegment);
        double best = none;
        double second = none;
        std::optional<std::size_t> bestIndex;
        for (std::size_t k = 0; k < newElements.size(); ++k) {
            if (taken[k]) continue;
            const double candidate = score(chord, chords[k]);
            if (candidate < best) {
                second = best;
                best = candidate;
                bestIndex = k;
            } else if (candidate < second) {
                second = candidate;
            }
        }
        const bool ambiguous = second > 0 && second < unmatchedScore && best / second > ambiguousRatio;
        if (!bestIndex || !(best < unmatchedScore) || ambiguous) {
            element.isBroken = true;
            continue;
        }
        element.projectedSegment = newElements[*bestIndex].projectedSegment;
        element.isBroken = false;
        taken[*bestIndex] = true;
    }
    for (std::size_t k = 0; k < newElements.size(); ++k)
        if (!taken[k]) result.push_back(newElements[k]);
    return result;
}

}  // namespace zintrel::DOdi
