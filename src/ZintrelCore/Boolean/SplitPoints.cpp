// Where the face's curves must be cut before the split graph is made, and which intersection curves
// take no part in it.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "ZintrelCore/Boolean/CurvePoints.hpp"
#include "ZintrelCore/Boolean/UVCurveIntersection.hpp"
#include "ZintrelCore/Boolean/internal/UVSplitGraph.hpp"

namespace zintrel::split {
namespace {

// Crossings of two (u, v) curves: in closed form for two segments (that answer is final), sampled
// otherwise.
std::vector<Curve2DIntersectionPoint> crossings(const NURBSCurve2D& first, const NURBSCurve2D& second, double t) {
    if (auto exact = tryLineLineIntersection(first, second, t)) return *exact;
    return numericalIntersection(first, second, t);
}

// How far apart, in tolerances ((u, v) units), the control boxes of two curves may lie and the
// sampled crossing still be sought: it meets curves only within ten tolerances of each other, its
// chords' boxes grown by as much, so boxes farther apart than this give none.
constexpr double crossingReachFactor = 100;

// Whether the curve (its (u, v) curve `uv`) has a cut at the place of the parameter already.
bool hasSplitNear(const SplitWork& work, int64_t curveIndex, bool isSSI, const NURBSCurve2D& uv, double parameter) {
    return std::any_of(work.splitInfos.begin(), work.splitInfos.end(), [&](const CurveSplitInfo& s) {
        return s.curveIndex == curveIndex && s.isSSI == isSSI && work.onePlace(uv, s.parameter, parameter);
    });
}

// The curve's point at the parameter taken into its range: a crossing found a tolerance past a
// curve's end (in parameter) lies at that end, where the curve extended would lie the tolerance
// times the curve's speed away, far more than the tolerance on a large model.
Vec3d pointWithin(const NURBSCurve& curve, double parameter) {
    const ClosedRange r = curve.parameterRange();
    return curve.point(std::min(std::max(parameter, r.lower), r.upper));
}

struct CurveEnd {
    double parameter;
    Vec2d uv;
    Vec3d point;
};

std::array<CurveEnd, 2> endsOf(const NURBSCurve2D& uv, const NURBSCurve& curve) {
    const ClosedRange r = uv.parameterRange();
    const ClosedRange r3 = curve.parameterRange();
    return {CurveEnd{r.lower, uv.point(r.lower), curve.point(r3.lower)},
            CurveEnd{r.upper, uv.point(r.upper), curve.point(r3.upper)}};
}

}  // namespace

double distanceToUVCurve(const NURBSCurve2D& curve, Vec2d p) {
    const ClosedRange r = curve.parameterRange();
    if (isSegment(curve)) {
        const Vec2d a = curve.point(r.lower);
        const Vec2d d = curve.point(r.upper) - a;
        const double len2 = lengthSquared(d);
        if (len2 < noDirectionSquared) return length(p - a);
        const double f = std::max(std::min(dot(p - a, d) / len2, 1.0), 0.0);
        return length(a + d * f - p);
    }
    double best = std::numeric_limits<double>::infinity();
    for (int k = 0; k <= 64; ++k) best = std::min(best, length(curve.point(r.lower + r.width() * k / 64) - p));
    return best;
}

std::optional<ControlBox> loopBoxOf(std::span<const std::optional<ControlBox>> curveBoxes) {
    if (curveBoxes.empty() || !curveBoxes.front()) return std::nullopt;
    ControlBox box = *curveBoxes.front();
    for (const std::optional<ControlBox>& next : curveBoxes.subspan(1)) {
        if (!next) return std::nullopt;
        box = box.unitedWith(*next);
    }
    return box;
}

std::vector<bool> gatherSplitPoints(SplitWork& work, const std::vector<BoundaryCurve>& boundary,
                                    const std::vector<NURBSCurve2D>& pcurves, const std::vector<NURBSCurve>& curves3D,
                                    const std::optional<std::vector<TriplePointSplit>>& additionalSplitPoints,
                                    const std::vector<NURBSCurve2D>& outerUV,
                                    const std::vector<std::vector<NURBSCurve2D>>& holesUV,
                                    const BoundaryBoxes& boundaryBoxes) {
    const int64_t nb = static_cast<int64_t>(boundary.size());
    const int64_t ns = static_cast<int64_t>(pcurves.size());
    const double t = work.t;
    const double m = work.m;
    auto& infos = work.splitInfos;

    // A boundary curve whose control box lies m or more from a point (beyond rounding) has no point
    // within m of it: the tests below pass such pairs by.
    const std::vector<std::optional<ControlBox>>& boxes = boundaryBoxes.curves;
    const auto farFrom = [&](size_t j, Vec2d p) {
        return boxes[j] && boxes[j]->isAtLeast(p, m + boxes[j]->margin());
    };
    // Curves running along the boundary keep no cut of their own. Curved boundary curves are
    // sampled once, when first needed, for all the distance tests.
    std::vector<std::vector<Vec2d>> boundarySamples(boundary.size());
    const auto nearBoundaryCurve = [&](size_t j, Vec2d p) {
        if (farFrom(j, p)) return false;
        const NURBSCurve2D& b = boundary[j].uv;
        if (isSegment(b)) return distanceToUVCurve(b, p) < m;
        if (boundarySamples[j].empty()) {
            const ClosedRange r = b.parameterRange();
            for (int k = 0; k <= 64; ++k) boundarySamples[j].push_back(b.point(r.lower + r.width() * k / 64));
        }
        return std::any_of(boundarySamples[j].begin(), boundarySamples[j].end(),
                           [&](Vec2d q) { return length(q - p) < m; });
    };
    // Near in the parameter plane is not near in space where a parameter stretches: on a disk's
    // polar parameters a chord a sagitta inside the rim (a shallow flat's cut) lies within m of the
    // rim in v, however far in space. The sample's point in space must lie within m of the boundary
    // curve too. A point outside the curve's control box grown by m lies farther from it.
    std::vector<AABB> reach;
    reach.reserve(boundary.size());
    for (const BoundaryCurve& b : boundary) reach.push_back(AABB(b.curve3D.controlPoints()).expanded(m));
    const auto nearBoundaryInSpace = [&](size_t j, Vec3d point) {
        if (!boxHolds(reach[j], point)) return false;
        const NURBSCurve& b = boundary[j].curve3D;
        return length(b.point(closestParam(b, point)) - point) < m;
    };
    // Near in space is not near in the parameter plane where the parameters run faster than space:
    // on a side 0.008 long over 0 … 1 a point 1.4e-7 from the side lies 1.75e-5 from it in (u, v),
    // beyond m, so the same cut a hair from an edge was taken along it on an everyday part and across
    // the face on a small one. A point within m of the curve in space (model units, as everywhere)
    // is on it where the (u, v) stretch to the curve's nearest (u, v) point lies on the point in
    // space too, at its far end and its middle; never across a seam, whose other side is the same
    // place in space but a period away in (u, v).
    const auto onBoundaryInSpace = [&](size_t j, Vec2d p, Vec3d point) {
        if (boundary[j].seamHint != SeamHint::none || !nearBoundaryInSpace(j, point)) return false;
        const NURBSCurve2D& b = boundary[j].uv;
        const Vec2d q = b.point(nearestParameter(b, p, 16));
        const Vec2d middle = (p + q) * 0.5;
        return endsOnVertex(point, work.surface->point(q.x, q.y), m) &&
               endsOnVertex(point, work.surface->point(middle.x, middle.y), m);
    };
    std::vector<bool> onBoundary(ns, false);
    for (int64_t i = 0; i < ns; ++i) {
        bool allNear = true;
        for (double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            const ClosedRange r = pcurves[i].parameterRange();
            const Vec2d p = pcurves[i].point(r.lower + r.width() * f);
            const ClosedRange r3 = curves3D[i].parameterRange();
            const Vec3d point = curves3D[i].point(r3.lower + r3.width() * f);
            bool near = false;
            for (size_t j = 0; j < boundary.size() && !near; ++j)
                near = (nearBoundaryCurve(j, p) && nearBoundaryInSpace(j, point)) ||
                       onBoundaryInSpace(j, p, point);
            if (!near) {
                allNear = false;
                break;
            }
        }
        onBoundary[i] = allNear;
    }
    // Crossings with the boundary, then of intersection curves with each other. A curve along the
    // boundary meets it everywhere, and sampled crossings of the two would cut the boundary at
    // rounding noise: it takes part only through its ends, below.
    // A boundary curve whose control box lies more than crossingReachFactor·t from the curve's (a
    // hole far from the cut) cannot cross it: sampling would find nothing. Two segments are still
    // crossed in closed form, their tolerance being relative.
    for (int64_t i = 0; i < ns; ++i) {
        if (onBoundary[i]) continue;
        const std::optional<ControlBox> box = controlBox(pcurves[i]);
        for (int64_t j = 0; j < nb; ++j) {
            if (box && boxes[j] && box->gapTo(*boxes[j]) > crossingReachFactor * t &&
                !(isSegment(pcurves[i]) && isSegment(boundary[j].uv)))
                continue;
            for (const Curve2DIntersectionPoint& x : crossings(pcurves[i], boundary[j].uv, t)) {
                const int64_t v = work.addOrFindVertex(x.point, pointWithin(curves3D[i], x.paramOnFirst));
                infos.push_back({nb + i, true, x.paramOnFirst, v});
                infos.push_back({j, false, x.paramOnSecond, v});
            }
        }
    }
    for (int64_t p = 0; p < ns; ++p) {
        for (int64_t q = p + 1; q < ns; ++q) {
            if (onBoundary[p] || onBoundary[q]) continue;
            for (const Curve2DIntersectionPoint& x : crossings(pcurves[p], pcurves[q], t)) {
                const int64_t v = work.addOrFindVertex(x.point, pointWithin(curves3D[p], x.paramOnFirst));
                infos.push_back({nb + p, true, x.paramOnFirst, v});
                infos.push_back({nb + q, true, x.paramOnSecond, v});
            }
        }
    }
    // Intersection curves ending where another one ends.
    for (int64_t p = 0; p < ns; ++p) {
        for (int64_t q = p + 1; q < ns; ++q) {
            for (const CurveEnd& a : endsOf(pcurves[p], curves3D[p])) {
                for (const CurveEnd& b : endsOf(pcurves[q], curves3D[q])) {
                    if (!(length(a.point - b.point) < m)) continue;
                    // Ends at one point in space but on the two sides of a seam are two places of
                    // the parameter plane: their mean would lie in the middle of the face.
                    const bool samePlace = length(a.uv - b.uv) < m;
                    const int64_t va = work.addOrFindVertex(samePlace ? (a.uv + b.uv) * 0.5 : a.uv, a.point);
                    const int64_t vb = samePlace ? va : work.addOrFindVertex(b.uv, b.point);
                    if (!hasSplitNear(work, nb + p, true, pcurves[p], a.parameter))
                        infos.push_back({nb + p, true, a.parameter, va});
                    if (!hasSplitNear(work, nb + q, true, pcurves[q], b.parameter))
                        infos.push_back({nb + q, true, b.parameter, vb});
                }
            }
        }
    }
    if (additionalSplitPoints) {
        for (const TriplePointSplit& s : *additionalSplitPoints) {
            if (s.curveIdx < 0 || s.curveIdx >= ns) continue;
            const int64_t v = work.addOrFindVertex(s.uvPos, s.pos3D);
            if (!hasSplitNear(work, nb + s.curveIdx, true, pcurves[s.curveIdx], s.param))
                infos.push_back({nb + s.curveIdx, true, s.param, v});
        }
    }
    // Intersection curves ending on a boundary curve: the boundary curve is cut there, unless the
    // end is at one of its own ends.
    for (int64_t i = 0; i < ns; ++i) {
        const std::array<CurveEnd, 2> ends = endsOf(pcurves[i], curves3D[i]);
        for (int64_t j = 0; j < nb; ++j) {
            const NURBSCurve2D& b = boundary[j].uv;
            const ClosedRange rb = b.parameterRange();
            for (const CurveEnd& e : ends) {
                const bool far = farFrom(static_cast<size_t>(j), e.uv);
                double tau = far ? 0.0 : nearestParameter(b, e.uv, 16);
                // Near in (u, v) says which side of a seam the end lies on, not that it lies on the
                // curve: on a plate 60 long over 0 … 1 a pocket's corner 1e-3 inside the plate's
                // side lay within m of it in (u, v), and the side was cut there and joined to it.
                const bool nearInUV = !far && length(b.point(tau) - e.uv) < m &&
                                      nearBoundaryInSpace(static_cast<size_t>(j), e.point);
                if (!nearInUV && !onBoundaryInSpace(static_cast<size_t>(j), e.uv, e.point)) continue;
                if (far) tau = nearestParameter(b, e.uv, 16);
                const int64_t v = work.addOrFindVertex(e.uv, curves3D[i].point(e.parameter));
                if (hasSplitNear(work, j, false, b, tau)) continue;
                // At one of the curve's own ends the cut meets the boundary at its vertex: the
                // curve is not cut, yet its loop is reached, and must take part in the graph.
                if (work.onePlace(b, tau, rb.lower)) tau = rb.lower;
                if (work.onePlace(b, tau, rb.upper)) tau = rb.upper;
                infos.push_back({j, false, tau, v});
                infos.push_back({nb + i, true, e.parameter, v});
            }
        }
    }

    std::erase_if(infos, [&](const CurveSplitInfo& s) { return s.isSSI && onBoundary[s.curveIndex - nb]; });

    // Curves that meet the boundary nowhere and lie outside the face, with the cuts they gave others.
    std::vector<bool> outside(ns, false);
    const auto insideFace = [&](Vec2d p) {
        if (!pointInsideUVTrimLoop(p, outerUV)) return false;
        for (size_t h = 0; h < holesUV.size(); ++h)
            if (pointInsideBoxedUVTrimLoop(p, holesUV[h], boundaryBoxes.holes[h])) return false;
        return true;
    };
    for (int64_t i = 0; i < ns; ++i) {
        if (onBoundary[i]) continue;
        std::set<int64_t> own;
        for (const CurveSplitInfo& s : infos) {
            if (s.isSSI && s.curveIndex == nb + i) own.insert(s.vertexIndex);
        }
        const bool meetsBoundary = std::any_of(infos.begin(), infos.end(), [&](const CurveSplitInfo& s) {
            return !s.isSSI && own.count(s.vertexIndex) > 0;
        });
        const ClosedRange r = pcurves[i].parameterRange();
        if (!meetsBoundary && !insideFace(pcurves[i].point((r.lower + r.upper) / 2))) outside[i] = true;
    }
    std::set<int64_t> outsideVertices;
    for (const CurveSplitInfo& s : infos) {
        if (s.isSSI && outside[s.curveIndex - nb]) outsideVertices.insert(s.vertexIndex);
    }
    std::erase_if(infos, [&](const CurveSplitInfo& s) { return s.isSSI && outside[s.curveIndex - nb]; });
    std::erase_if(infos, [&](const CurveSplitInfo& s) { return s.isSSI && outsideVertices.count(s.vertexIndex) > 0; });

    std::vector<bool> excluded(ns);
    for (int64_t i = 0; i < ns; ++i) excluded[i] = onBoundary[i] || outside[i];
    return excluded;
}

}  // namespace zintrel::split
