// Planes against planes and cylinders in closed form. The plane-plane line runs 1.5 union-box
// diagonals either way, so it reaches past both faces; its pcurve on an affine patch is the exact
// image of its ends. A disk-shaped face (a revolution of a line perpendicular to its axis, polar in
// its parameters) maps lines to curves: the line is clipped to the faces, cut where it crosses the
// disk's seam and at its pole, and each piece gets its own fitted pcurve; a piece that gets none
// fails the intersection, unless it is shorter than the modelling tolerance or runs along the
// disk's rim (`mayLeaveOut`). A plane cuts a cylinder
// in a circle (two halves meeting at the seam), an ellipse (two halves from the seam) or lines.
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "ZintrelCore/Intersection/SurfaceIntersection.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Intersection/internal/SSIHelpers.hpp"
#include "ZintrelCore/Intersection/internal/SSIRoutines.hpp"
#include "ZintrelCore/Projection/PCurveFitting.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"
#include "ZintrelCore/Values/AABB.hpp"

namespace zintrel {
namespace {

using ssi::AffinePatch;

// Two directions whose cross product's square is no larger than this share of the product of their
// squares (unitless: the sine of the angle between them below 1e-12) give no point where their lines
// meet, nor a circle through three points along them: the division by that square would carry
// nothing but rounding. A guard of the division, far below the angle at which directions are
// parallel to the kernel (areParallel), as a nearly parallel line still meets the other at one point.
constexpr double meetingSineSquared = 1e-24;
// A line meets a disk's boundary where it comes within this many store tolerances of a crossing.
constexpr double diskBoundarySnapFactor = 100;
// Cuts at a disk's pole or seam within this share of the line's parameter range of either end are
// not cuts: the piece they would leave there has no length to the line's other stages.
constexpr double diskCutEndShare = 1e-9;
// A 2×2 system of two planes' normals whose determinant is this small (unitless: the normals' sine
// within the coordinate plane solved in) is singular: the planes' common point is taken as the middle
// of their origins instead of dividing by it.
constexpr double planePairGuard = 1e-14;

// A planar face that is no affine patch: a disk or ring turned about an axis. It may have a pole
// (a parameter edge collapsed to a point) and a seam (the iso-line where the turning parameter
// starts and ends again).
struct DiskShape {
    std::optional<Vec3d> pole;
    std::optional<std::pair<Vec3d, Vec3d>> seam;  // the seam iso-line's two ends
    bool turnsInU = true;                         // the turning parameter is u
};

DiskShape diskShape(const NURBSSurface& surface, double tol) {
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    DiskShape shape;
    shape.turnsInU = isClosedAcrossU(surface) || !isClosedAcrossV(surface);
    if (shape.turnsInU) {
        shape.pole = collapsedEdge(surface, SurfaceEdge::vMin, tol);
        if (!shape.pole) shape.pole = collapsedEdge(surface, SurfaceEdge::vMax, tol);
        if (isClosedAcrossU(surface)) shape.seam = {{surface.point(ru.lower, rv.lower), surface.point(ru.lower, rv.upper)}};
    } else {
        shape.pole = collapsedEdge(surface, SurfaceEdge::uMin, tol);
        if (!shape.pole) shape.pole = collapsedEdge(surface, SurfaceEdge::uMax, tol);
        shape.seam = {{surface.point(ru.lower, rv.lower), surface.point(ru.upper, rv.lower)}};
    }
    return shape;
}

std::optional<Vec2d> placeOnFace(SSIFace face, Vec3d point, double tol) {
    if (auto uv = invertPointAnalytical(face.surface, point, face.hint, tol)) return uv;
    if (face.hint) return std::nullopt;
    return unlessFails<PointInversionError>(
        [&] { return invertPoint(face.surface, point, tol, inversionIterations); });
}

// The straight pcurve of a piece that runs radially out of a disk's pole: the turning parameter of
// its far end, the other parameter from the pole's to the far end's.
std::optional<NURBSCurve2D> radialPcurve(const NURBSCurve& piece, bool poleAtStart, const DiskShape& disk,
                                         SSIFace face, double tol) {
    const ClosedRange ru = face.surface.parameterRangeU();
    const ClosedRange rv = face.surface.parameterRangeV();
    const Vec3d far = poleAtStart ? piece.endPoint() : piece.startPoint();
    const std::optional<Vec2d> uv = placeOnFace(face, far, tol);
    if (!uv) return std::nullopt;
    Vec2d poleUV = *uv;
    if (disk.turnsInU) {
        poleUV.y = samePoint(*disk.pole, face.surface.point(ru.lower, rv.lower), tol) ? rv.lower : rv.upper;
    } else {
        poleUV.x = samePoint(*disk.pole, face.surface.point(ru.lower, rv.lower), tol) ? ru.lower : ru.upper;
    }
    const NURBSCurve2D line = poleAtStart ? NURBSCurve2D::line(poleUV, *uv, exactCurveRecordTolerance)
                                          : NURBSCurve2D::line(*uv, poleUV, exactCurveRecordTolerance);
    if (!(ssi::pcurveDeviation(line, piece, face.surface) <= modellingFloor(tol))) return std::nullopt;
    return line;
}

// The pcurve of a straight piece on a planar face: the exact image on an affine patch, otherwise
// the disk's. Throws where neither can be made.
NURBSCurve2D planePcurve(const NURBSCurve& piece, SSIFace face, double tol) {
    if (const auto patch = ssi::affinePatch(face.surface, tol)) {
        auto exact = ssi::affinePcurve(piece, *patch);
        if (!exact) throw PCurveError(PCurveError::InversionFailed{piece.startPoint()});
        return std::move(*exact);
    }
    return ssi::invertDiskPcurve(piece, face, tol);
}

// The circle through three points: its centre and radius; nothing when they lie on a line.
std::optional<std::pair<Vec3d, double>> circleThrough(Vec3d a, Vec3d b, Vec3d c) {
    const Vec3d ab = b - a;
    const Vec3d ac = c - a;
    const Vec3d n = cross(ab, ac);
    const double nn = dot(n, n);
    if (!(nn > meetingSineSquared * dot(ab, ab) * dot(ac, ac))) return std::nullopt;
    const Vec3d centre = a + (cross(n, ab) * dot(ac, ac) + cross(ac, n) * dot(ab, ab)) / (2 * nn);
    return std::pair{centre, (length(a - centre) + length(b - centre) + length(c - centre)) / 3};
}

// Where p + t·d, lying in the disk's plane, crosses the disk's boundary: its rims (circles about the
// axis, where the radial parameter ends) and, on a partial turn, its straight ends. They are solved
// in closed form, so a run on the disk ends on its rim to rounding. Each crossing keeps its piece of
// boundary, to measure how far a point lies from it.
struct BoundaryCrossing {
    double t;
    Vec3d centre;  // of the rim, or a point of the straight end
    double radius;
    Vec3d along;   // the straight end's direction; zero for a rim
    double other;  // where the line crosses the same rim again; t itself at a straight end

    double distance(Vec3d point) const {
        if (along == Vec3d{}) return std::abs(length(point - centre) - radius);
        return length(cross(point - centre, along)) / length(along);
    }
};

// The rims of a disk or ring: the circles about the axis where the radial parameter ends (a pole
// has none), each as its centre and radius.
std::vector<std::pair<Vec3d, double>> diskRims(const NURBSSurface& surface, bool turnsInU) {
    const ClosedRange turning = turnsInU ? surface.parameterRangeU() : surface.parameterRangeV();
    const ClosedRange radial = turnsInU ? surface.parameterRangeV() : surface.parameterRangeU();
    const auto at = [&](double turn, double out) { return turnsInU ? surface.point(turn, out) : surface.point(out, turn); };
    std::vector<std::pair<Vec3d, double>> rims;
    for (const double out : {radial.lower, radial.upper})
        if (const auto circle = circleThrough(at(turning.lower, out), at(turning.lower + turning.width() / 3, out),
                                              at(turning.lower + 2 * turning.width() / 3, out)))
            rims.push_back(*circle);
    return rims;
}

std::vector<BoundaryCrossing> diskBoundaryCrossings(const NURBSSurface& surface, bool turnsInU, Vec3d p, Vec3d d) {
    const ClosedRange turning = turnsInU ? surface.parameterRangeU() : surface.parameterRangeV();
    const ClosedRange radial = turnsInU ? surface.parameterRangeV() : surface.parameterRangeU();
    const auto at = [&](double turn, double out) { return turnsInU ? surface.point(turn, out) : surface.point(out, turn); };
    const double dd = dot(d, d);
    std::vector<BoundaryCrossing> crossings;
    for (const auto& circle : diskRims(surface, turnsInU)) {
        const Vec3d w = p - circle.first;
        const double half = dot(w, d) / dd;
        const double discriminant = half * half - (dot(w, w) - circle.second * circle.second) / dd;
        if (!(discriminant >= 0)) continue;
        const double root = std::sqrt(discriminant);
        crossings.push_back({-half - root, circle.first, circle.second, {}, -half + root});
        crossings.push_back({-half + root, circle.first, circle.second, {}, -half - root});
    }
    if (turnsInU ? !isClosedAcrossU(surface) : !isClosedAcrossV(surface)) {
        for (const double turn : {turning.lower, turning.upper}) {
            const Vec3d a = at(turn, radial.lower);
            const Vec3d e = at(turn, radial.upper) - a;
            // Where the line meets the straight end's line, in the plane both lie in.
            const Vec3d n = cross(d, e);
            const double nn = dot(n, n);
            if (!(nn > meetingSineSquared * dd * dot(e, e))) continue;
            const double t = dot(cross(a - p, e), n) / nn;
            crossings.push_back({t, a, 0, e, t});
        }
    }
    return crossings;
}

// Whether a straight piece of an intersection on a planar face, whose (u, v) curves could not be
// made, may be left out: a piece shorter than the modelling tolerance (the rounding of a touch at a
// hole's corner), or one lying within it along a rim of the face, where the face is a disk or ring
// (a face grazing the rim, which the rim's own edge bounds already; a flat patch has no rims). Both
// are judged in space. Any other piece is a real cut of both faces: left out, it would leave them
// uncut with no word of it.
bool mayLeaveOut(const NURBSCurve& piece, SSIFace face, double tol) {
    const double within = modellingFloor(tol);
    const Vec3d a = piece.startPoint();
    const Vec3d b = piece.endPoint();
    if (length(b - a) < within) return true;
    const Vec3d along = b - a;
    for (const auto& rim : diskRims(face.surface, diskShape(face.surface, tol).turnsInU)) {
        // The distance from the rim is largest at an end or where the piece passes nearest the centre.
        const double f = std::clamp(dot(rim.first - a, along) / dot(along, along), 0.0, 1.0);
        const auto off = [&](Vec3d p) { return std::abs(length(p - rim.first) - rim.second); };
        if (std::max({off(a), off(b), off(a + along * f)}) < within) return true;
    }
    return false;
}

// The parameter intervals of the segment p + t·d, t in [0, 1], that lie on a disk face, found by
// placing samples on the face and bisecting where they stop being placed. The placing accepts
// points a little off the face (and the segment may start or end there), so an end is moved onto
// the disk's boundary where the segment crosses it nearby: nearby in space across the boundary, not
// along the segment, since a segment that grazes a rim (a flat cut just inside it) runs on within
// the placing's reach of the rim far past where it crosses it. Not so where it lies nearer the
// crossing than the two crossings of one rim lie apart: a line that only touches the rim (its
// crossings one point, or apart by rounding) keeps the stretch that was placed. Where a crossing of
// a straight end lies between the two samples the placing changed between, the end is that
// crossing: the placing's slack past a straight end is one in the turning parameter, which a wide
// ring turns into more than the snap in space.
std::vector<std::pair<double, double>> onDisk(SSIFace face, Vec3d p, Vec3d d, double tol) {
    constexpr int samples = 64;
    const std::vector<BoundaryCrossing> boundary =
        diskBoundaryCrossings(face.surface, diskShape(face.surface, tol).turnsInU, p, d);
    const double snap = diskBoundarySnapFactor * tol;
    const auto onBoundary = [&](double t, double lo, double hi) {
        double bracketed = std::numeric_limits<double>::quiet_NaN();
        // So is a rim's crossing between them whose other crossing lies farther from it than they
        // lie apart: the line crosses that rim there (a line that only touches it, its crossings
        // apart by rounding, keeps the stretch that was placed). The placing's slack past a rim is
        // one in the radial parameter, which a disk wider than one unit turns into more than the snap
        // in space (1.55e-7 at a radius of 15.5).
        const auto crossesHere = [&](const BoundaryCrossing& c) {
            return c.along != Vec3d{} || (lo < hi && std::abs(c.other - c.t) > hi - lo);
        };
        for (const BoundaryCrossing& c : boundary)
            if (c.t >= lo && c.t <= hi && crossesHere(c) && !(std::abs(c.t - t) >= std::abs(bracketed - t)))
                bracketed = c.t;
        if (!std::isnan(bracketed)) return std::clamp(bracketed, 0.0, 1.0);
        double best = t;
        double nearest = std::numeric_limits<double>::infinity();
        for (const BoundaryCrossing& c : boundary) {
            const double along = std::abs(c.t - t) * length(d);
            const bool across = c.distance(p + d * t) <= snap &&
                                (c.other == c.t || std::abs(c.t - t) < std::abs(c.other - c.t));
            if (along < nearest && (along <= snap || across)) {
                nearest = along;
                best = c.t;
            }
        }
        return std::clamp(best, 0.0, 1.0);
    };
    const auto on = [&](double t) { return placeOnFace(face, p + d * t, tol).has_value(); };
    const auto edge = [&](double in, double out) {
        for (int k = 0; k < 50; ++k) {
            const double mid = (in + out) / 2;
            (on(mid) ? in : out) = mid;
        }
        return in;
    };
    // Evenly spaced samples, and the middle between every two crossings of the straight ends: a gap
    // narrower than the samples' spacing (between the two ends of a turn a hair short of a whole
    // one) lies between two of them, and its middle is off the face.
    std::vector<double> ts;
    for (int i = 0; i <= samples; ++i) ts.push_back(static_cast<double>(i) / samples);
    std::vector<double> crossed;
    for (const BoundaryCrossing& c : boundary)
        if (c.along != Vec3d{} && c.t > 0 && c.t < 1) crossed.push_back(c.t);
    std::ranges::sort(crossed);
    for (size_t k = 0; k + 1 < crossed.size(); ++k) ts.push_back((crossed[k] + crossed[k + 1]) / 2);
    std::ranges::sort(ts);
    std::vector<std::pair<double, double>> runs;
    bool previous = on(0);
    double start = onBoundary(0.0, 0.0, 0.0);
    for (size_t i = 1; i < ts.size(); ++i) {
        const double t = ts[i];
        const double before = ts[i - 1];
        if (!(t > before)) continue;
        const bool current = on(t);
        if (current && !previous) start = onBoundary(edge(t, before), before, t);
        if (!current && previous) runs.emplace_back(start, onBoundary(edge(before, t), before, t));
        previous = current;
    }
    if (previous) runs.emplace_back(start, onBoundary(1.0, 1.0, 1.0));
    return runs;
}

// Line parameters in (lo, hi) where p + t·d crosses a disk's seam or passes through its pole.
void addDiskCuts(const NURBSSurface& surface, Vec3d p, Vec3d d, double lo, double hi, double tol,
                 std::vector<double>& cuts) {
    const DiskShape disk = diskShape(surface, tol);
    const double margin = diskCutEndShare * (hi - lo);
    if (disk.pole) {
        const double tPole = dot(*disk.pole - p, d) / dot(d, d);
        if (samePoint(p + d * tPole, *disk.pole, tol) && tPole > lo + margin && tPole < hi - margin)
            cuts.push_back(tPole);
    }
    if (!disk.seam) return;
    // Closest approach of the line and the seam segment a + s·e.
    const Vec3d a = disk.seam->first;
    const Vec3d e = disk.seam->second - a;
    const Vec3d w = p - a;
    const double dd = dot(d, d);
    const double de = dot(d, e);
    const double ee = dot(e, e);
    const double den = dd * ee - de * de;
    // A line parallel to the seam has no closest point to it: it runs along it (or the seam or the
    // line has no length).
    if (!(den > 0) || areParallel(d, e)) return;
    const double t = (de * dot(w, e) - ee * dot(w, d)) / den;
    const double sSeam = (dd * dot(w, e) - de * dot(w, d)) / den;
    if (sSeam < 0 || sSeam > 1) return;
    if (samePoint(p + d * t, a + e * sSeam, tol) && t > lo + margin && t < hi - margin) cuts.push_back(t);
}

std::optional<CurveElementType> lineHint(const NURBSCurve& line) {
    return CurveElementType(CurveElementType::Line{line.startPoint(), line.endPoint()});
}

// The point where both planes meet, solved with the coordinate along which the line runs most set
// to zero; the midpoint of the origins when that system is singular.
Vec3d pointOnBothPlanes(Vec3d nA, Vec3d nB, Vec3d originA, Vec3d originB, Vec3d d) {
    const double dA = dot(nA, originA);
    const double dB = dot(nB, originB);
    const Vec3d middle = (originA + originB) * 0.5;
    if (std::abs(d.z) >= std::abs(d.x) && std::abs(d.z) >= std::abs(d.y)) {
        const double cz = nA.x * nB.y - nA.y * nB.x;
        if (std::abs(cz) <= planePairGuard) return middle;
        return {(dA * nB.y - dB * nA.y) / cz, (dB * nA.x - dA * nB.x) / cz, 0};
    }
    if (std::abs(d.x) <= std::abs(d.y)) {
        const double k = nA.x * nB.z - nA.z * nB.x;
        if (std::abs(k) <= planePairGuard) return middle;
        return {(nB.z * dA - nA.z * dB) / k, 0, (nA.x * dB - nB.x * dA) / k};
    }
    const double cx = nA.y * nB.z - nA.z * nB.y;
    if (std::abs(cx) <= planePairGuard) return middle;
    return {0, (dA * nB.z - dB * nA.z) / cx, (nA.y * dB - dA * nB.y) / cx};
}

}  // namespace

NURBSCurve ssi::ninePointEllipse(Vec3d c, Vec3d a1, Vec3d a2, double tol) {
    const double w = 0.7071067811865475;
    return NURBSCurve(2,
                      {c + a1, c + a1 + a2, c + a2, c - a1 + a2, c - a1, c - a1 - a2, c - a2, c + a1 - a2, c + a1},
                      {1, w, 1, w, 1, w, 1, w, 1}, {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1}, tol);
}

// Under polar parameters a straight line is no straight (u, v) line, so the piece is fitted rather
// than mapped; only a piece running straight out of the pole is a straight iso-line, and there the
// fit would have to start at a point where u is undefined.
NURBSCurve2D ssi::invertDiskPcurve(const NURBSCurve& piece, SSIFace face, double tol) {
    const DiskShape disk = diskShape(face.surface, tol);
    if (disk.pole) {
        const bool fromPole = samePoint(piece.startPoint(), *disk.pole, tol);
        if (fromPole || samePoint(piece.endPoint(), *disk.pole, tol)) {
            auto radial = radialPcurve(piece, fromPole, disk, face, tol);
            if (!radial) throw PCurveError(PCurveError::InsufficientSamples{});
            return std::move(*radial);
        }
    }
    return fitPcurveHinted(piece, face.surface, face.hint, tol, true);
}

SurfaceType makePlanarSurfaceType(Vec3d uAxis, Vec3d vAxis, const NURBSSurface& surface) {
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    const Vec3d p00 = surface.point(ru.lower, rv.lower);
    const Vec3d p10 = surface.point(ru.upper, rv.lower);
    const Vec3d p01 = surface.point(ru.lower, rv.upper);
    double lu = dot(uAxis, p10 - p00);
    double lv = dot(vAxis, p01 - p00);
    // The planar map divides by the range; an axis against the parameter direction is turned
    // round with its length, which gives the same fractions.
    if (lu < 0) {
        uAxis = -uAxis;
        lu = -lu;
    }
    if (lv < 0) {
        vAxis = -vAxis;
        lv = -lv;
    }
    return SurfaceType(SurfaceType::Planar{p00, uAxis, vAxis, {0, lu}, {0, lv}});
}

SSIResult ssiPlanePlane(const AnalyticSurfaceKind::Plane& planeA, SSIFace faceA,
                        const AnalyticSurfaceKind::Plane& planeB, SSIFace faceB, double tol) {
    const Vec3d nA = normalize(planeA.normal);
    const Vec3d nB = normalize(planeB.normal);
    const Vec3d c = cross(nA, nB);
    if (!isFinite(c) || !isFinite(planeA.origin) || !isFinite(planeB.origin)) return SSIResult::disjoint();
    if (areParallel(nA, nB)) {
        const double distance = std::abs(dot(nA, planeB.origin - planeA.origin));
        return distance < tol ? SSIResult::coincident() : SSIResult::disjoint();
    }
    const Vec3d d = c / length(c);
    const Vec3d p0 = pointOnBothPlanes(nA, nB, planeA.origin, planeB.origin, d);
    const AABB boxA = ssi::controlBox(faceA.surface);
    const AABB boxB = ssi::controlBox(faceB.surface);
    const AABB both = boxA.unionWith(boxB);
    const double reach = 1.5 * both.diagonalLength();
    const Vec3d q = p0 + d * dot(d, both.center() - p0);
    const Vec3d start = q - d * reach;
    const Vec3d end = q + d * reach;
    const AABB clipBox = boxA.intersection(boxB).value_or(both).expanded(coincidenceDistance(tol));
    if (!isFinite(start) || !isFinite(end)) return SSIResult::disjoint();
    {
        const auto patchA = ssi::affinePatch(faceA.surface, tol);
        const auto patchB = ssi::affinePatch(faceB.surface, tol);
        if (patchA && patchB) {
            const NURBSCurve line = NURBSCurve::line(start, end, tol);
            return ssi::resultOf({{line, planePcurve(line, faceA, tol), planePcurve(line, faceB, tol),
                                   SSICurveClassification::transversal, lineHint(line)}});
        }
        // A disk: only the part of the line over both faces, cut where a pcurve could not follow.
        const auto clipped = clipBox.clipLine(start, end);
        if (!clipped) return SSIResult::disjoint();
        const Vec3d dir = clipped->end - clipped->start;
        if (samePoint(clipped->end, clipped->start, tol)) return SSIResult::disjoint();
        // A disk's parameters reach no further than the disk: the line is cut to it (a ring may
        // leave two runs), then at the seams and poles.
        std::vector<std::pair<double, double>> runs{{0.0, 1.0}};
        for (SSIFace face : {faceA, faceB}) {
            if (&face.surface == &faceA.surface ? patchA.has_value() : patchB.has_value()) continue;
            std::vector<std::pair<double, double>> kept;
            for (const auto& [lo, hi] : onDisk(face, clipped->start, dir, tol)) {
                for (const auto& [a, b] : runs) {
                    if (std::min(hi, b) > std::max(lo, a)) kept.emplace_back(std::max(lo, a), std::min(hi, b));
                }
            }
            runs = std::move(kept);
        }
        std::vector<SSIIntersectionCurve> curves;
        for (const auto& [lo, hi] : runs) {
            std::vector<double> cuts{lo, hi};
            if (!patchA) addDiskCuts(faceA.surface, clipped->start, dir, lo, hi, tol, cuts);
            if (!patchB) addDiskCuts(faceB.surface, clipped->start, dir, lo, hi, tol, cuts);
            std::ranges::sort(cuts);
            for (size_t i = 0; i + 1 < cuts.size(); ++i) {
                const Vec3d a = clipped->start + dir * cuts[i];
                const Vec3d b = clipped->start + dir * cuts[i + 1];
                if (samePoint(a, b, tol)) continue;
                const NURBSCurve piece = NURBSCurve::line(a, b, tol);
                auto pcurves = ssi::handlingCurveFailures(
                    [&] { return std::optional(std::pair{planePcurve(piece, faceA, tol), planePcurve(piece, faceB, tol)}); },
                    [&](const ZintrelError&) -> std::optional<std::pair<NURBSCurve2D, NURBSCurve2D>> {
                        if ((!patchA && mayLeaveOut(piece, faceA, tol)) || (!patchB && mayLeaveOut(piece, faceB, tol)))
                            return std::nullopt;
                        throw;
                    });
                if (!pcurves) continue;
                curves.push_back({piece, std::move(pcurves->first), std::move(pcurves->second),
                                  SSICurveClassification::transversal, lineHint(piece)});
            }
        }
        return ssi::resultOf(std::move(curves));
    }
}

// ---- Plane and cylinder ----------------------------------------------------------------------

namespace {

struct PlaneCylinder {
    const AnalyticSurfaceKind::Plane& plane;
    SSIFace planeFace;
    const AnalyticSurfaceKind::Cylinder& cylinder;
    SSIFace cylinderFace;
    double tol;
    Vec3d n;  // unit plane normal
    Vec3d a;  // unit axis
    double r;

    // The exact pcurve on the plane: by the plane hint, else through an affine patch.
    std::optional<NURBSCurve2D> analyticalPlanePcurve(const NURBSCurve& curve) const {
        if (planeFace.hint && std::holds_alternative<SurfaceGeometry::Plane>(planeFace.hint->value())) {
            std::vector<Vec2d> points;
            for (const Vec3d& p : curve.controlPoints()) {
                const auto uv = invertPointAnalytical(planeFace.surface, p, planeFace.hint, tol);
                if (!uv) return std::nullopt;
                points.push_back(*uv);
            }
            return unlessFails<NURBSCurveError>([&] {
                return NURBSCurve2D(curve.degree(), points, curve.weights(), curve.knots(),
                                    exactCurveRecordTolerance);
            });
        }
        if (const auto patch = ssi::affinePatch(planeFace.surface, tol)) return ssi::affinePcurve(curve, *patch);
        return std::nullopt;
    }

    // The pcurve on the plane, exact where the plane's parameters are affine; on a disk turned about
    // its axis (polar parameters) fitted to the curve's fitting tolerance, continuous up to the seam.
    NURBSCurve2D planePcurve(const NURBSCurve& curve) const {
        if (auto exact = analyticalPlanePcurve(curve)) return *exact;
        return fitPcurveHinted(curve, planeFace.surface, planeFace.hint, tol);
    }

    // The pcurve on the plane of a piece of a line along the cylinder, as a plane's line gets it: on a
    // disk, a piece running out of the disk's centre (a line through it is cut there) has the radial
    // line, where a fit would start at a point whose angle is undefined. A hole's wall tangent to a
    // rod's end disk along a line 1e-9 beside its centre could not be fitted from there.
    NURBSCurve2D linePcurve(const NURBSCurve& piece) const {
        if (auto exact = analyticalPlanePcurve(piece)) return *exact;
        return ssi::invertDiskPcurve(piece, planeFace, tol);
    }

    // Whether the plane's face has a seam a curve may cross: a disk or ring turned a full turn.
    bool planeHasSeam() const {
        return !ssi::affinePatch(planeFace.surface, tol) &&
               (isClosedAcrossU(planeFace.surface) || isClosedAcrossV(planeFace.surface));
    }

    // The curve cut where it crosses the seam of the plane's face, each piece with its pcurve on the
    // plane and, by `onCylinder`, on the cylinder. A pcurve that cannot be fitted throws.
    template <class OnCylinder>
    std::vector<SSIIntersectionCurve> piecesOnBoth(const NURBSCurve& curve, OnCylinder&& onCylinder,
                                                   SSICurveClassification kind = SSICurveClassification::transversal,
                                                   bool isLine = false) const {
        const std::vector<NURBSCurve> pieces =
            planeHasSeam() ? ssi::piecesAcrossSeams(curve, std::vector<SSIFace>{planeFace}, tol)
                           : std::vector<NURBSCurve>{curve};
        std::vector<SSIIntersectionCurve> curves;
        for (const NURBSCurve& piece : pieces) {
            std::optional<CurveElementType> hint;
            if (isLine) hint = CurveElementType(CurveElementType::Line{piece.startPoint(), piece.endPoint()});
            auto checked = ssi::checkedCurve(
                {piece, isLine ? linePcurve(piece) : planePcurve(piece), onCylinder(piece), kind, hint});
            if (!checked) throw PCurveError(PCurveError::InsufficientSamples{});
            curves.push_back(std::move(*checked));
        }
        return curves;
    }
};

// The line along the cylinder through `base` over both faces' reach along the axis. On a
// disk-shaped plane face, whose parameters reach no further than the disk, only its runs over the
// disk (a ring may leave two), as a plane's line is cut, in pieces between the disk's seam and pole:
// the square of the disk's control points reaches past the disk, and a pcurve could not follow the
// line out there. A piece whose pcurves cannot be made is left out only where `mayLeaveOut` says so;
// otherwise the failure is thrown.
std::optional<std::vector<SSIIntersectionCurve>> parallelLine(const PlaneCylinder& pc, Vec3d base,
                                                              const AABB& clipBox, SSICurveClassification kind) {
    const auto [loP, hiP] = ssi::extentAlong(pc.planeFace.surface, base, pc.a);
    const auto [loC, hiC] = ssi::extentAlong(pc.cylinderFace.surface, base, pc.a);
    const double lo = std::max(loP, loC);
    const double hi = std::min(hiP, hiC);
    if (!(hi > lo)) return std::nullopt;
    const auto clipped = clipBox.clipLine(base + pc.a * lo, base + pc.a * hi);
    if (!clipped) return std::nullopt;
    // A wall turned part of the way round reaches only some of its cylinder's lines: one it does not
    // reach lies on neither face of the pair.
    if (!placeOnFace(pc.cylinderFace, (clipped->start + clipped->end) * 0.5, pc.tol)) return std::nullopt;
    const auto onCylinder = [&](const NURBSCurve& piece) {
        return fitPcurveHinted(piece, pc.cylinderFace.surface, pc.cylinderFace.hint, pc.tol, false);
    };
    std::vector<SSIIntersectionCurve> curves;
    const auto add = [&](Vec3d a, Vec3d b) {
        const NURBSCurve line = NURBSCurve::line(a, b, pc.tol);
        std::vector<SSIIntersectionCurve> pieces = ssi::handlingCurveFailures(
            [&] { return pc.piecesOnBoth(line, onCylinder, kind, true); },
            [&](const ZintrelError&) -> std::vector<SSIIntersectionCurve> {
                if (mayLeaveOut(line, pc.planeFace, pc.tol)) return {};
                throw;
            });
        curves.insert(curves.end(), std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
    };
    if (ssi::affinePatch(pc.planeFace.surface, pc.tol)) {
        add(clipped->start, clipped->end);
        return curves;
    }
    const Vec3d dir = clipped->end - clipped->start;
    for (const auto& [from, to] : onDisk(pc.planeFace, clipped->start, dir, pc.tol)) {
        std::vector<double> cuts{from, to};
        addDiskCuts(pc.planeFace.surface, clipped->start, dir, from, to, pc.tol, cuts);
        std::ranges::sort(cuts);
        for (size_t i = 0; i + 1 < cuts.size(); ++i) {
            const Vec3d a = clipped->start + dir * cuts[i];
            const Vec3d b = clipped->start + dir * cuts[i + 1];
            if (!(length(b - a) > coincidenceDistance(pc.tol))) continue;
            add(a, b);
        }
    }
    return curves;
}

SSIResult planeCylinderParallel(const PlaneCylinder& pc) {
    const Vec3d w = pc.plane.origin - pc.cylinder.axisOrigin;
    const double s = dot(pc.a, w);
    const double dist = dot(pc.n, w - pc.a * s);
    if (!(std::abs(dist) <= pc.r + pc.tol)) return SSIResult::disjoint();
    const Vec3d off = normalize(cross(pc.a, pc.n));
    const Vec3d base = pc.cylinder.axisOrigin + pc.a * s + pc.n * dist;
    const AABB boxP = ssi::controlBox(pc.planeFace.surface);
    const AABB boxC = ssi::controlBox(pc.cylinderFace.surface);
    const AABB clipBox =
        boxC.intersection(boxP).value_or(boxC.unionWith(boxP)).expanded(coincidenceDistance(pc.tol));
    if (std::abs(std::abs(dist) - pc.r) < pc.tol) {
        auto line = parallelLine(pc, base, clipBox, SSICurveClassification::tangent);
        if (!line) return SSIResult::disjoint();
        return ssi::resultOf(std::move(*line));
    }
    const double h = std::sqrt(pc.r * pc.r - dist * dist);
    std::vector<SSIIntersectionCurve> curves;
    for (const Vec3d q : {base - off * h, base + off * h}) {
        if (auto line = parallelLine(pc, q, clipBox, SSICurveClassification::transversal))
            curves.insert(curves.end(), line->begin(), line->end());
    }
    return ssi::resultOf(std::move(curves));
}

// The arc from `from` to `to` about `center` on the side of `through`; nothing where the points
// give none.
std::optional<NURBSCurve> arcThrough(Vec3d from, Vec3d to, Vec3d through, double r, Vec3d normal, Vec3d center,
                                     double tol) {
    return unlessFails<ArcError, NURBSCurveError>([&] { return ssi::arcAbout(center, r, normal, from, to, through, tol); });
}

// The row of an undrafted extrusion at v: the profile moved along the direction (the surface is
// straight in v, its two rows weighted alike), as a curve over the surface's u. Nothing for other
// surfaces.
std::optional<NURBSCurve> straightRowAt(const NURBSSurface& surface, double v, double tol) {
    const auto& rows = surface.controlPoints();
    const auto& weights = surface.weights();
    if (surface.degreeV() != 1 || rows.size() != 2 || weights[0] != weights[1]) return std::nullopt;
    const ClosedRange rv = surface.parameterRangeV();
    const double f = (v - rv.lower) / rv.width();
    if (!(f >= 0 && f <= 1)) return std::nullopt;
    std::vector<Vec3d> points;
    for (size_t j = 0; j < rows[0].size(); ++j) points.push_back(rows[0][j] * (1 - f) + rows[1][j] * f);
    return unlessFails<NURBSCurveError>(
        [&] { return NURBSCurve(surface.degreeU(), std::move(points), weights[0], surface.knotsU(), tol); });
}

// A disk or ring turned part of the way about an axis across it: its parameters (u turns, v runs
// across the radius) stop at its open ends, so no pcurve on it reaches past them.
struct TurnedDisk {
    ssi::AngleFrame frame;
    ssi::RowTurn turn;

    bool covers(Vec3d p, double tol) const {
        const auto angle = frame.angleOf(p, tol);
        return !angle || turn.holds(*angle);
    }
};

std::optional<TurnedDisk> turnedDisk(SSIFace face, double tol) {
    if (!isPartialSweep(face.hint) || ssi::affinePatch(face.surface, tol)) return std::nullopt;
    const auto* revolved = std::get_if<SurfaceGeometry::Revolved>(&face.hint->value());
    if (revolved == nullptr || !(length(revolved->axis.direction) > 0)) return std::nullopt;
    const ssi::AngleFrame frame(revolved->axis.origin, normalize(revolved->axis.direction));
    const NURBSSurface& s = face.surface;
    const ClosedRange ru = s.parameterRangeU();
    const ClosedRange rv = s.parameterRangeV();
    // The row farther from the axis: the nearer one may be the pole.
    const auto fromAxis = [&](double v) {
        const Vec3d w = s.point((ru.lower + ru.upper) / 2, v) - frame.centre;
        return length(w - frame.axis * dot(w, frame.axis));
    };
    const auto turn = ssi::rowTurn(s, fromAxis(rv.upper) > fromAxis(rv.lower) ? rv.upper : rv.lower, frame, tol);
    if (!turn) return std::nullopt;
    return TurnedDisk{frame, *turn};
}

// The angles about the circle (about its centre, of the radius, in the disk's plane) where it crosses
// the open ends of a turned disk, each a ray out of the disk's axis.
std::vector<double> crossingsWithOpenEnds(const ssi::AngleFrame& circle, double radius, const TurnedDisk& disk,
                                          double tol) {
    std::vector<double> angles;
    const Vec3d n = circle.axis;
    const Vec3d o = disk.frame.centre + n * dot(circle.centre - disk.frame.centre, n);
    const Vec3d w = o - circle.centre;
    for (const double end : {disk.turn.start, disk.turn.start + disk.turn.sweep}) {
        // o + d·t, t ≥ 0, at the radius from the centre.
        const Vec3d d = disk.frame.at(end, 1) - disk.frame.centre;
        const double b = dot(d, w);
        const double discriminant = b * b - (dot(w, w) - radius * radius);
        if (!(discriminant >= 0)) continue;
        for (const double t : {-b - std::sqrt(discriminant), -b + std::sqrt(discriminant)}) {
            if (!(t >= -tol)) continue;
            if (const auto a = circle.angleOf(o + d * t, tol)) angles.push_back(*a);
        }
    }
    return angles;
}

SSIResult planeCylinderCircle(const PlaneCylinder& pc) {
    const NURBSSurface& cyl = pc.cylinderFace.surface;
    const double t = dot(pc.plane.origin - pc.cylinder.axisOrigin, pc.n) / dot(pc.a, pc.n);
    const Vec3d center = pc.cylinder.axisOrigin + pc.a * t;
    const Vec3d xDir = ssi::perpToAxis(pc.a);
    const Vec3d yDir = normalize(cross(pc.a, xDir));
    const auto around = [&](double theta) {
        return center + (xDir * std::cos(theta) + yDir * std::sin(theta)) * pc.r;
    };
    // The circle's height on the cylinder: in closed form by the hint first. A long thin cylinder's
    // parameters run at speeds 1e-8 or less apart (a hole 1e-4 across through a plate 5e4 thick),
    // where the numerical inversion's normal equations are singular (isSingularForm) and its
    // damped steps stopped a unit off the circle: the circle went to the tracer, which found
    // nothing, and the plate kept no hole.
    // Within the face's height, as the numerical inversion clamps it: a plane a hair beyond the
    // rim (within the coincidence distance) meets the face in its rim.
    std::optional<double> v;
    if (const auto uv = invertPointAnalytical(cyl, around(0), pc.cylinderFace.hint, pc.tol))
        v = std::clamp(uv->y, cyl.parameterRangeV().lower, cyl.parameterRangeV().upper);
    for (int i = 0; i < 36 && !v; ++i) {
        try {
            v = invertPoint(cyl, around(twoPi * i / 36), modellingFloor(pc.tol), inversionIterations).y;
        } catch (const PointInversionError&) {
        }
    }
    // The plane does cross the cylinder here: a circle that cannot be placed on it is traced instead,
    // never answered as surfaces that do not meet.
    if (!v) return ssiNumerical(pc.planeFace.surface, cyl, pc.tol);
    const ClosedRange ru = cyl.parameterRangeU();
    const auto onCircle = [&](double u) { return center + normalize(cyl.point(u, *v) - center) * pc.r; };
    const Vec3d s0 = onCircle(ru.lower);
    const double uMid = (ru.lower + ru.upper) / 2;
    const auto onCylinder = [&](const NURBSCurve& piece) {
        return fitPcurveHinted(piece, cyl, pc.cylinderFace.hint, pc.tol);
    };
    if (!isPartialSweep(pc.cylinderFace.hint)) {
        const Vec3d m0 = onCircle(uMid);
        struct Half {
            Vec3d from, to;
            double u0, u1;
        };
        std::vector<SSIIntersectionCurve> curves;
        // Cut square across a straight extrusion, the circle is the surface's own row: each half is
        // a piece of that row, and its pcurve the straight line v = const at the same parameters
        // (the row's parameter is the cylinder's u).
        if (const auto row = straightRowAt(cyl, *v, pc.tol)) {
            const auto alongRow = [&](const NURBSCurve& piece) {
                const ClosedRange r = piece.parameterRange();
                return NURBSCurve2D(1, {{r.lower, *v}, {r.upper, *v}}, {1, 1},
                                    {r.lower, r.lower, r.upper, r.upper}, exactCurveRecordTolerance);
            };
            bool whole = true;
            for (const Half& half : {Half{s0, m0, ru.lower, uMid}, Half{m0, s0, uMid, ru.upper}}) {
                auto pieces = ssi::unlessCurveFails([&]() -> std::optional<std::vector<SSIIntersectionCurve>> {
                    const NURBSCurve arc = row->subCurve(half.u0, half.u1);
                    if (!(ssi::pcurveDeviation(alongRow(arc), arc, cyl) <=
                          ssi::fittingTolerance(AABB(arc.controlPoints()), pc.tol)))
                        return std::nullopt;
                    return pc.piecesOnBoth(arc, alongRow);
                });
                if (!pieces || !*pieces) {
                    whole = false;
                    break;
                }
                for (SSIIntersectionCurve& c : **pieces) curves.push_back(std::move(c));
            }
            if (whole) return ssi::resultOf(std::move(curves));
            curves.clear();
        }
        // The circle in arcs between the cylinder's seam and its middle, and, on a disk turned part
        // of the way, where the circle crosses the disk's open ends: the arcs beyond them are no part
        // of the face, and its pcurves cannot reach them. An arc that cannot be had
        // leaves the whole circle to the routes below.
        const ssi::AngleFrame frame(center, pc.n);
        const auto disk = turnedDisk(pc.planeFace, pc.tol);
        std::vector<double> cuts;
        for (const Vec3d p : {s0, m0}) {
            if (const auto a = frame.angleOf(p, pc.tol)) cuts.push_back(*a);
        }
        if (disk) {
            for (const double a : crossingsWithOpenEnds(frame, pc.r, *disk, pc.tol)) cuts.push_back(a);
        }
        std::ranges::sort(cuts);
        bool whole = cuts.size() >= 2;
        for (size_t k = 0; k < cuts.size() && whole; ++k) {
            const double from = cuts[k];
            const double sweep = ssi::counterclockwise(from, cuts[(k + 1) % cuts.size()]);
            if (!(sweep * pc.r > coincidenceDistance(pc.tol))) continue;
            const Vec3d middle = frame.at(from + sweep / 2, pc.r);
            if (disk && !disk->covers(middle, pc.tol)) continue;
            const auto arc = arcThrough(frame.at(from, pc.r), frame.at(from + sweep, pc.r), middle, pc.r, pc.n, center,
                                        pc.tol);
            if (!arc) {
                whole = false;
                break;
            }
            // The cylinder's u need not be proportional to the angle (a seven-point circle is
            // not), so its pcurve is fitted at the arc's own parameters, not drawn straight.
            auto pieces = ssi::unlessCurveFails([&] { return pc.piecesOnBoth(*arc, onCylinder); });
            if (!pieces) {
                whole = false;
                continue;
            }
            for (SSIIntersectionCurve& c : *pieces) curves.push_back(std::move(c));
        }
        if (whole) return ssi::resultOf(std::move(curves));
        curves.clear();
    }
    const Vec3d e = onCircle(ru.upper);
    if (const auto arc = arcThrough(s0, e, cyl.point(uMid, *v), pc.r, pc.n, center, pc.tol)) {
        if (auto pieces = ssi::unlessCurveFails([&] { return pc.piecesOnBoth(*arc, onCylinder); }))
            return ssi::resultOf(std::move(*pieces));
    }
    return ssiNumerical(pc.planeFace.surface, cyl, pc.tol);
}

SSIResult planeCylinderEllipse(const PlaneCylinder& pc) {
    // Only a plane exactly along the axis meets it nowhere; nearly along it, the ellipse is long.
    if (!(std::abs(dot(pc.n, pc.a)) > 0) || areParallel(pc.n, pc.a)) return SSIResult::disjoint();
    const NURBSSurface& cyl = pc.cylinderFace.surface;
    const double t = dot(pc.plane.origin - pc.cylinder.axisOrigin, pc.n) / dot(pc.n, pc.a);
    const Vec3d c = pc.cylinder.axisOrigin + pc.a * t;
    const Vec3d eMin = normalize(cross(pc.a, pc.n));
    const Vec3d eMaj = normalize(cross(pc.n, eMin));
    const double r = pc.r;
    const double R = r / std::abs(dot(pc.n, pc.a));
    if (!isPartialSweep(pc.cylinderFace.hint)) {
        const ClosedRange ru = cyl.parameterRangeU();
        const ClosedRange rv = cyl.parameterRangeV();
        const Vec3d k = cyl.point(ru.lower, (rv.lower + rv.upper) / 2);
        Vec3d s = k - (pc.cylinder.axisOrigin + pc.a * dot(k - pc.cylinder.axisOrigin, pc.a));
        if (length(s) > pc.tol) {
            s = normalize(s);
            const Vec3d tau = normalize(cross(pc.a, s));
            const Vec3d pMaj = eMaj - pc.a * dot(pc.a, eMaj);
            const Vec3d pMin = eMin - pc.a * dot(pc.a, eMin);
            double phi = std::atan2(-R * dot(pMaj, tau), r * dot(pMin, tau));
            if (R * std::cos(phi) * dot(pMaj, s) + r * std::sin(phi) * dot(pMin, s) < 0) phi += twoPi / 2;
            const Vec3d a1 = eMaj * (R * std::cos(phi)) + eMin * (r * std::sin(phi));
            const Vec3d a2 = eMaj * (-R * std::sin(phi)) + eMin * (r * std::cos(phi));
            if (length(a1) > pc.tol && length(a2) > pc.tol) {
                // Where either half fails, both go, and the whole ellipse is tried below.
                auto halves = ssi::unlessCurveFails([&] {
                    const auto [first, second] = ssi::ninePointEllipse(c, a1, a2, pc.tol).split(0.5);
                    std::vector<SSIIntersectionCurve> curves;
                    for (const NURBSCurve& half : {first, second}) {
                        for (SSIIntersectionCurve& piece : pc.piecesOnBoth(half, [&](const NURBSCurve& p) {
                                 return fitPcurveHinted(p, cyl, pc.cylinderFace.hint, pc.tol, true);
                             }))
                            curves.push_back(std::move(piece));
                    }
                    return curves;
                });
                if (halves) return ssi::resultOf(std::move(*halves));
            }
        }
    }
    auto whole = ssi::unlessCurveFails([&] {
        const NURBSCurve ellipse = ssi::ninePointEllipse(c, eMaj * R, eMin * r, pc.tol);
        return pc.piecesOnBoth(ellipse, [&](const NURBSCurve& piece) {
            return fitPcurveHinted(piece, cyl, pc.cylinderFace.hint, pc.tol, false);
        });
    });
    if (whole) return ssi::resultOf(std::move(*whole));
    return ssiNumerical(pc.planeFace.surface, cyl, pc.tol);
}

}  // namespace

SSIResult ssiPlaneCylinder(const AnalyticSurfaceKind::Plane& plane, SSIFace planeFace,
                           const AnalyticSurfaceKind::Cylinder& cylinder, SSIFace cylinderFace, double tol) {
    const PlaneCylinder pc{plane, planeFace, cylinder, cylinderFace, tol,
                           normalize(plane.normal), normalize(cylinder.axisDirection), cylinder.radius};
    if (!(pc.r > 0) || !std::isfinite(pc.r) || !isFinite(plane.origin) || !isFinite(cylinder.axisOrigin) ||
        length(pc.n) == 0 || length(pc.a) == 0)
        return SSIResult::disjoint();
    if (areParallel(pc.n, pc.a)) return planeCylinderCircle(pc);
    // Lines along the axis stand for the plane's cut only where they stay on the plane, within the
    // coincidence distance over the cylinder's reach. A plane along the axis to the kernel (its
    // normal's cosine with the axis below 1e-7) still leaves them farther off it on a part of some
    // size: a rod tilted 1e-8 rad off a plane through its axis had its lines 5e-8 off the plane 5
    // units from where they crossed it, and their ends lay off the plane's face. The ellipse is
    // exact at every tilt.
    const double reach = ssi::controlBox(pc.cylinderFace.surface).diagonalLength();
    if (arePerpendicular(pc.n, pc.a) && std::abs(dot(pc.n, pc.a)) * reach <= coincidenceDistance(pc.tol))
        return planeCylinderParallel(pc);
    return planeCylinderEllipse(pc);
}

}  // namespace zintrel
