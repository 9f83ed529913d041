#include "ZintrelCore/Tessellation/HitTesting.hpp"

#include <algorithm>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Geometry/SurfaceClassification.hpp"
#include "ZintrelCore/Intersection/RaySurfaceIntersection.hpp"

namespace zintrel::HitTesting {

namespace {

// Tolerance of the ray–surface intersections (model units).
constexpr double intersectionTolerance = 1e-9;
// Points each coedge contributes to a loop's polygon, its far end left to the next coedge.
constexpr int samplesPerCoedge = 32;

// v rotated by the quaternion q = (x, y, z, w): 2(u·v)u + (w² − u·u)v + 2w(u × v), u = (x, y, z).
Vec3d rotateVector(Vec3d v, const Vec4d& q) {
    const Vec3d u{q.x, q.y, q.z};
    return 2 * dot(u, v) * u + (q.w * q.w - dot(u, u)) * v + 2 * q.w * cross(u, v);
}

// How close to a loop, as a fraction of the loop's extent in parameter space, a point counts as on
// it. The intersections place a hit exactly on a face's boundary where the ray meets the start of a
// closed surface's parametrisation (a seam, the equator where a torus's profile starts, a pole or
// an apex), or a hair outside it after rounding; such a hit belongs to the face.
constexpr double onLoopFraction = 1e-7;

double distanceToSegment(Vec2d p, Vec2d a, Vec2d b) {
    const Vec2d ab = b - a;
    const double lengthSq = lengthSquared(ab);
    const double t = lengthSq > 0 ? std::clamp(dot(p - a, ab) / lengthSq, 0.0, 1.0) : 0.0;
    return length(p - (a + t * ab));
}

// Whether the point lies within `tolerance` of the closed polygon's boundary.
bool isOnLoop(Vec2d p, std::span<const Vec2d> polygon, double tolerance) {
    for (std::size_t i = 0; i < polygon.size(); ++i)
        if (distanceToSegment(p, polygon[i], polygon[(i + 1) % polygon.size()]) <= tolerance) return true;
    return false;
}

double extentOf(std::span<const Vec2d> polygon) {
    Vec2d lo = polygon[0], hi = polygon[0];
    for (const Vec2d& p : polygon) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    return std::max(hi.x - lo.x, hi.y - lo.y);
}

// Halvings of a polygon chord near the point asked about, at most.
constexpr int maxRefinement = 40;

// The samples from p0 (included) towards p1 (left out) along the pcurve between t0 and t1. A chord
// cuts a curved boundary short by its stray from the curve: a point of the face just inside a round
// rim can lie outside the chord, and a ray aimed at it passed through the face (a cylinder of radius
// 50 clicked 0.1 inside its top face's rim, in 28 of 48 directions). So a chord the point lies
// nearer to than twice the curve's stray at its middle is halved, until the stray is below fineStray.
void appendNear(const NURBSCurve2D& curve, double t0, double t1, Vec2d p0, Vec2d p1, Vec2d near, double fineStray,
                int depth, std::vector<Vec2d>& samples) {
    const double tm = (t0 + t1) / 2;
    const Vec2d pm = curve.point(tm);
    const double stray = distanceToSegment(pm, p0, p1);
    if (depth < maxRefinement && stray > fineStray && distanceToSegment(near, p0, p1) <= 2 * stray) {
        appendNear(curve, t0, tm, p0, pm, near, fineStray, depth + 1, samples);
        appendNear(curve, tm, t1, pm, p1, near, fineStray, depth + 1, samples);
        return;
    }
    samples.push_back(p0);
}

// The loop as a polygon in the face's parameter space, or nothing when a coedge or pcurve of it is
// missing. Every pcurve runs with its coedge, whichever way the coedge runs along its edge, so the
// samples are taken from each pcurve's start, to its end: where the next coedge starts elsewhere (at
// a pole, which a loop of a closed surface crosses without a coedge), the polygon runs straight from
// this coedge's end to the next one's start, along the pole's line, instead of cutting a corner of
// the face off. Near the point `near` the polygon follows the pcurves within fineStray (relative to
// the loop's extent).
std::optional<std::vector<Vec2d>> sampleLoopUV(const Loop& loop, const BRepDataProvider& document, Vec2d near,
                                               double fineStray) {
    std::vector<NURBSCurve2D> curves;
    std::vector<Vec2d> coarse;
    coarse.reserve(loop.coedges.size() * (samplesPerCoedge + 1));
    for (const CoedgeID& coedgeID : loop.coedges) {
        try {
            curves.push_back(document.pcurve(document.coedge(coedgeID).pcurve).geometry);
        } catch (const DocumentError&) {
            return std::nullopt;
        }
        const NURBSCurve2D& curve = curves.back();
        const ClosedRange range = curve.parameterRange();
        for (int j = 0; j <= samplesPerCoedge; ++j)
            coarse.push_back(curve.point(range.lower + (range.upper - range.lower) * j / samplesPerCoedge));
    }
    if (coarse.empty()) return coarse;
    const double stray = fineStray * extentOf(coarse);
    std::vector<Vec2d> samples;
    samples.reserve(coarse.size());
    for (std::size_t c = 0; c < curves.size(); ++c) {
        const ClosedRange range = curves[c].parameterRange();
        const std::size_t first = c * (samplesPerCoedge + 1);
        for (int j = 0; j < samplesPerCoedge; ++j) {
            const double t0 = range.lower + (range.upper - range.lower) * j / samplesPerCoedge;
            const double t1 = range.lower + (range.upper - range.lower) * (j + 1) / samplesPerCoedge;
            appendNear(curves[c], t0, t1, coarse[first + j], coarse[first + j + 1], near, stray, 0, samples);
        }
        samples.push_back(coarse[first + samplesPerCoedge]);
    }
    return samples;
}

// Whether the point lies in the face's trimmed region, its boundary included.
bool isUVInsideFace(Vec2d uv, const FaceID& faceID, const BRepDataProvider& document) {
    std::optional<std::vector<Vec2d>> boundary;
    std::vector<LoopID> holeLoops;
    try {
        const Face face = document.face(faceID);
        boundary = sampleLoopUV(document.loop(face.outerLoop), document, uv, onLoopFraction);
        holeLoops = face.holeLoops;
    } catch (const DocumentError&) {
        return false;
    }
    if (!boundary || boundary->size() < 3) return false;
    std::vector<std::vector<Vec2d>> holes;
    for (const LoopID& loopID : holeLoops) {
        try {
            std::optional<std::vector<Vec2d>> hole = sampleLoopUV(document.loop(loopID), document, uv, onLoopFraction);
            if (hole && hole->size() >= 3) holes.push_back(std::move(*hole));
        } catch (const DocumentError&) {
        }
    }
    const double tolerance = onLoopFraction * extentOf(*boundary);
    if (!pointInPolygon(uv, *boundary) && !isOnLoop(uv, *boundary, tolerance)) return false;
    return std::none_of(holes.begin(), holes.end(), [&](const std::vector<Vec2d>& hole) {
        return pointInPolygon(uv, hole) && !isOnLoop(uv, hole, tolerance);
    });
}

// The winding number of the polygon about the point.
int windingNumber(Vec2d p, std::span<const Vec2d> polygon) {
    int winding = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Vec2d a = polygon[i], b = polygon[(i + 1) % polygon.size()];
        const double side = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
        if (a.y <= p.y) {
            if (b.y > p.y && side > 0) ++winding;
        } else if (b.y <= p.y && side < 0) {
            --winding;
        }
    }
    return winding;
}

}  // namespace

Ray::Ray(Vec3d rayOrigin, Vec3d rayDirection) : origin(rayOrigin), direction(normalize(rayDirection)) {}

Ray Ray::inverseTransformed(const DOdi::EntryTransform& transform) const {
    const Vec4d conjugate{-transform.rotation.x, -transform.rotation.y, -transform.rotation.z,
                          transform.rotation.w};
    return Ray(rotateVector(origin - transform.position, conjugate), rotateVector(direction, conjugate));
}

bool pointInPolygon(Vec2d point, std::span<const Vec2d> boundary) {
    return boundary.size() >= 3 && windingNumber(point, boundary) != 0;
}

bool pointInPolygonWithHoles(Vec2d point, std::span<const Vec2d> boundary,
                             const std::vector<std::vector<Vec2d>>& holes) {
    if (!pointInPolygon(point, boundary)) return false;
    return std::none_of(holes.begin(), holes.end(), [&point](const std::vector<Vec2d>& hole) {
        return hole.size() >= 3 && windingNumber(point, hole) != 0;
    });
}

std::optional<HitResult> hitTest(const BRepDataProvider& document, const Ray& ray) {
    std::optional<HitResult> best;
    for (const auto& [faceID, face] : document.allFaces()) {
        std::optional<Surface> surface;
        try {
            surface = document.surface(face.surface);
        } catch (const DocumentError&) {
            continue;
        }
        std::optional<std::vector<RaySurfaceHit>> hits;
        if (surface->geometryHint)
            hits = intersectRayAnalytical(ray.origin, ray.direction, surface->geometry, surface->geometryHint,
                                          intersectionTolerance);
        if (!hits)
            hits = intersectRaySurfaceNumerical(ray.origin, ray.direction, surface->geometry,
                                                intersectionTolerance);
        for (const RaySurfaceHit& hit : *hits) {
            if (!(hit.t > 0) || (best && hit.t >= best->distance)) continue;
            if (isUVInsideFace(hit.uv, faceID, document)) best = HitResult{faceID.uuid(), hit.t};
        }
    }
    return best;
}

std::optional<DOdi::SketchPlane> sketchPlaneForFace(const FaceID& faceID, const BRepDataProvider& document) {
    std::optional<Face> face;
    std::optional<Surface> surface;
    try {
        face = document.face(faceID);
        surface = document.surface(face->surface);
    } catch (const DocumentError&) {
        return std::nullopt;
    }
    if (!surface->geometryHint) return std::nullopt;
    const AnalyticSurfaceKind kind = classifySurface(surface->geometryHint);
    const auto* plane = std::get_if<AnalyticSurfaceKind::Plane>(&kind.value());
    if (plane == nullptr) return std::nullopt;
    return DOdi::SketchPlane{plane->origin, face->isForward ? plane->normal : -plane->normal,
                             normalize(plane->uAxis)};
}

std::optional<DOdi::SketchPlane> sketchPlaneForFace(const UUID& face, const BRepDataProvider& document) {
    for (const auto& entry : document.allFaces())
        if (entry.key().uuid() == face) return sketchPlaneForFace(entry.key(), document);
    return std::nullopt;
}

}  // namespace zintrel::HitTesting
