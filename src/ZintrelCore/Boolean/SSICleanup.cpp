#include "ZintrelCore/Boolean/SSICleanup.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <vector>

#include "ZintrelCore/Boolean/BooleanDistances.hpp"
#include "ZintrelCore/Boolean/SSITrimming.hpp"
#include "ZintrelCore/Boolean/UVCurveIntersection.hpp"
#include "ZintrelCore/Boolean/internal/UVSplitGraph.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Values/AABB.hpp"

namespace zintrel {

namespace {

Vec3d middleOf(const NURBSCurve& curve) {
    const ClosedRange r = curve.parameterRange();
    return curve.point((r.lower + r.upper) / 2);
}

// The ends and middle of every curve of one face, evaluated once.
struct CurvePoints {
    Vec3d start;
    Vec3d end;
    Vec3d middle;
};

// The kept curves, each one that took in another curve cut where that curve ended inside it: the
// other operand's faces hold the cut as those pieces, so the edge gets the same vertices on both
// sides. A pcurve and its paired pcurve share the 3D curve's parameter and are cut alike; a cut the
// curves refuse leaves the curve whole.
FaceSSIData cutAtEnds(const FaceSSIData& data, const std::vector<bool>& kept,
                      const std::map<size_t, std::vector<Vec3d>>& endsOnSubsumer, double tolerance) {
    const double snap = booleanSnapDistance(tolerance);
    FaceSSIData out;
    const auto file = [&](size_t i, const NURBSCurve& curve, const NURBSCurve2D& pcurve, const NURBSCurve2D& paired,
                          const std::optional<CurveElementType>& hint) {
        out.pcurves.push_back(pcurve);
        out.curves3D.push_back(curve);
        out.curveHints.push_back(hint);
        out.pairedFaceIndices.push_back(data.pairedFaceIndices[i]);
        out.pairedPcurves.push_back(paired);
        out.fileAlongPairedBoundary(data.runsAlongPairedBoundary(i));
    };
    for (size_t i = 0; i < kept.size(); ++i) {
        if (!kept[i]) continue;
        const NURBSCurve& curve = data.curves3D[i];
        const ClosedRange r = curve.parameterRange();
        std::vector<double> cuts;
        if (const auto ends = endsOnSubsumer.find(i); ends != endsOnSubsumer.end()) {
            for (const Vec3d& p : ends->second) {
                if (length(p - curve.startPoint()) < snap || length(p - curve.endPoint()) < snap) continue;
                const double at = split::closestParam(curve, p);
                if (length(curve.point(at) - p) < snap) cuts.push_back(at);
            }
        }
        std::sort(cuts.begin(), cuts.end());
        std::vector<double> bounds{r.lower};
        for (double c : cuts) {
            if (!noLengthBetween(curve, c, bounds.back(), tolerance) && !noLengthBetween(curve, c, r.upper, tolerance))
                bounds.push_back(c);
        }
        bounds.push_back(r.upper);
        if (bounds.size() == 2) {
            file(i, curve, data.pcurves[i], data.pairedPcurves[i], data.curveHints[i]);
            continue;
        }
        try {
            std::vector<std::tuple<NURBSCurve, NURBSCurve2D, NURBSCurve2D>> pieces;
            for (size_t k = 0; k + 1 < bounds.size(); ++k) {
                pieces.emplace_back(curve.subCurve(bounds[k], bounds[k + 1]),
                                    data.pcurves[i].subCurve(bounds[k], bounds[k + 1]),
                                    data.pairedPcurves[i].subCurve(bounds[k], bounds[k + 1]));
            }
            for (const auto& [piece, pcurve, paired] : pieces)
                file(i, piece, pcurve, paired, hintCutToPiece(data.curveHints[i], piece));
        } catch (const NURBSCurveError&) {
            file(i, curve, data.pcurves[i], data.pairedPcurves[i], data.curveHints[i]);
        }
    }
    return out;
}

}  // namespace

bool curvesAreCollinearOverlapping(Vec3d startI, Vec3d endI, Vec3d startJ, Vec3d endJ, std::optional<Vec3d> midI,
                                   std::optional<Vec3d> midJ, double tolerance) {
    const double lengthI = length(endI - startI);
    const double lengthJ = length(endJ - startJ);
    if (!(lengthI > tolerance) || !(lengthJ > tolerance)) return false;
    const Vec3d uI = (endI - startI) / lengthI;
    const Vec3d uJ = (endJ - startJ) / lengthJ;
    if (length(cross(uI, uJ)) > 0.01) return false;
    const auto offLine = [&](Vec3d p) {
        const Vec3d w = p - startI;
        return length(w - uI * dot(w, uI)) > tolerance;
    };
    if (offLine(startJ) || (midI && offLine(*midI)) || (midJ && offLine(*midJ))) return false;
    const double a = dot(startJ - startI, uI);
    const double b = dot(endJ - startI, uI);
    const double overlap = std::min(std::max(a, b), lengthI) - std::max(std::min(a, b), 0.0);
    return overlap > tolerance;
}

bool curveGeometricallySubsumes(const NURBSCurve& curve, const NURBSCurve& other, double tolerance) {
    const std::vector<Vec3d> probes = other.evenlySpacedPoints(5);
    const std::vector<Vec3d> samples = curve.evenlySpacedPoints(32);
    const double allowance = std::max(tolerance, 1.5 * curve.estimateArcLength(std::nullopt, std::nullopt, 32) / 32);
    // Near its samples, each probe must also lie on the curve itself within the distance at which
    // end points are snapped together: the sample allowance alone takes the short piece that closes
    // a nearly closed curve, lying in its gap, for a piece along it.
    // (The tolerance here is the coincidence distance, ten store tolerances, so this is the driver's
    // snap distance, booleanSnapDistance of the store tolerance.)
    const double onCurve = booleanMergeDistance(tolerance);
    for (const Vec3d& p : probes) {
        double nearest = std::numeric_limits<double>::infinity();
        for (const Vec3d& q : samples) nearest = std::min(nearest, length(p - q));
        if (!(nearest <= allowance)) return false;
        if (!(length(curve.point(split::closestParam(curve, p)) - p) <= onCurve)) return false;
    }
    return true;
}

std::set<int64_t> dropLinesWhereTheOtherSolidTouchesItself(SSITable& table, const FaceNormalAt& ownNormal,
                                                           const FaceNormalAt& otherNormal, double tolerance) {
    const double d = coincidenceDistance(tolerance);
    const double snap = booleanSnapDistance(tolerance);
    const auto middleParameter = [](const auto& curve) {
        const ClosedRange r = curve.parameterRange();
        return (r.lower + r.upper) / 2;
    };
    std::set<int64_t> changed;
    for (auto entry = table.begin(); entry != table.end();) {
        const int64_t index = entry->first;
        FaceSSIData& data = entry->second;
        const size_t n = std::min(data.curves3D.size(), data.pcurves.size());
        std::vector<bool> kept(data.curves3D.size(), true);
        // Where a copy lies along a longer one, the longer one is cut at its ends and loses the
        // stretch between them: by the longer copy, those ends, and the face it came from.
        std::map<size_t, std::vector<Vec3d>> cutsAt;
        std::vector<std::pair<int64_t, std::pair<Vec3d, Vec3d>>> stretches;
        // Which side of the line, within this face, the other solid lies on as the face copy k
        // crosses bounds it at the copy's parameter: +1 or −1 along `across`, 0 where unclear.
        const auto sideOf = [&](size_t k, double at, Vec3d across) {
            const std::optional<Vec3d> outward =
                otherNormal(data.pairedFaceIndices[k], data.pairedPcurves[k].point(at));
            if (!outward) return 0;
            const double lean = dot(*outward, across);
            return lean < -0.1 ? 1 : lean > 0.1 ? -1 : 0;
        };
        // Whether copies `outer` and `inner` (which lies along it, its middle at the outer's
        // parameter `at`) bound the other solid from opposite sides.
        const auto opposite = [&](size_t outer, double at, size_t inner) {
            const std::optional<Vec3d> normal = ownNormal(index, data.pcurves[outer].point(at));
            if (!normal) return false;
            const Vec3d across = cross(*normal, data.curves3D[outer].tangent(at));
            const int side = sideOf(outer, at, across);
            return side != 0 && side == -sideOf(inner, middleParameter(data.curves3D[inner]), across);
        };
        for (size_t i = 0; i < n; ++i) {
            if (!kept[i] || data.runsAlongPairedBoundary(i)) continue;
            const NURBSCurve& outer = data.curves3D[i];
            // With positive weights the outer copy lies within its control points' box, so a
            // middle more than d outside that box cannot lie on it: the nearest-point searches
            // below, run for every pair of a face's curves, are skipped for the many that are far.
            // Otherwise the box is the whole space, which every middle lies in.
            const std::span<const double> weights = outer.weights();
            constexpr double far = std::numeric_limits<double>::infinity();
            const AABB reach = std::ranges::all_of(weights, [](double w) { return w > 0; })
                                   ? AABB(outer.controlPoints()).expanded(d)
                                   : AABB({-far, -far, -far}, {far, far, far});
            for (size_t j = 0; j < n && kept[i]; ++j) {
                if (j == i || !kept[j] || data.runsAlongPairedBoundary(j) ||
                    data.pairedFaceIndices[j] == data.pairedFaceIndices[i])
                    continue;
                const NURBSCurve& inner = data.curves3D[j];
                const Vec3d middle = middleOf(inner);
                if (middle.x < reach.min.x || middle.y < reach.min.y || middle.z < reach.min.z ||
                    middle.x > reach.max.x || middle.y > reach.max.y || middle.z > reach.max.z)
                    continue;
                const Vec3d start = inner.startPoint();
                const Vec3d end = inner.endPoint();
                // The inner copy's ends and middle on the outer one, the middle not at an end.
                const double at = split::closestParam(outer, middle);
                if (!samePoint(outer.point(at), middle, tolerance) ||
                    !samePoint(outer.point(split::closestParam(outer, start)), start, tolerance) ||
                    !samePoint(outer.point(split::closestParam(outer, end)), end, tolerance))
                    continue;
                if (!opposite(i, at, j)) continue;
                kept[j] = false;
                cutsAt[i].insert(cutsAt[i].end(), {start, end});
                stretches.push_back({data.pairedFaceIndices[i], {start, end}});
            }
        }
        if (stretches.empty()) {
            ++entry;
            continue;
        }
        changed.insert(index);
        data = cutAtEnds(data, kept, cutsAt, tolerance);
        // The pieces of the longer copies between the shorter ones' ends.
        std::vector<bool> piecesKept(data.curves3D.size(), true);
        for (size_t k = 0; k < data.curves3D.size(); ++k) {
            const Vec3d s = data.curves3D[k].startPoint();
            const Vec3d e = data.curves3D[k].endPoint();
            for (const auto& [face, ends] : stretches) {
                const bool along = (length(s - ends.first) < snap && length(e - ends.second) < snap) ||
                                   (length(s - ends.second) < snap && length(e - ends.first) < snap);
                if (face == data.pairedFaceIndices[k] && along) piecesKept[k] = false;
            }
        }
        data = cutAtEnds(data, piecesKept, {}, 0);
        entry = data.curves3D.empty() ? table.erase(entry) : std::next(entry);
    }
    return changed;
}

void deduplicateSSICurvesExtended(SSITable& table, double tolerance) {
    const double d = coincidenceDistance(tolerance);
    const auto same = [tolerance](Vec3d a, Vec3d b) { return samePoint(a, b, tolerance); };
    for (auto& [index, data] : table) {
        const size_t n = data.curves3D.size();
        if (n < 2) continue;
        std::vector<CurvePoints> points;
        points.reserve(n);
        for (const NURBSCurve& c : data.curves3D) points.push_back({c.startPoint(), c.endPoint(), middleOf(c)});
        std::vector<bool> kept(n, true);
        // The ends of a curve dropped as lying along another, by the curve it lies along.
        std::map<size_t, std::vector<Vec3d>> endsOnSubsumer;
        for (size_t i = 0; i < n; ++i) {
            if (!kept[i]) continue;
            const CurvePoints& ci = points[i];
            const double chordI = length(ci.end - ci.start);
            for (size_t j = i + 1; j < n && kept[i]; ++j) {
                if (!kept[j]) continue;
                const CurvePoints& cj = points[j];
                const bool endsMatch = (same(ci.start, cj.start) && same(ci.end, cj.end)) ||
                                       (same(ci.start, cj.end) && same(ci.end, cj.start));
                if (endsMatch && same(ci.middle, cj.middle)) {
                    kept[j] = false;
                    continue;
                }
                // Keeps the shorter of two overlapping collinear cuts, though the longer one's
                // overhang is lost with it.
                if (curvesAreCollinearOverlapping(ci.start, ci.end, cj.start, cj.end, ci.middle, cj.middle, d)) {
                    if (chordI > length(cj.end - cj.start)) {
                        kept[i] = false;
                    } else {
                        kept[j] = false;
                    }
                    continue;
                }
                if (curveGeometricallySubsumes(data.curves3D[j], data.curves3D[i], d)) {
                    kept[i] = false;
                    endsOnSubsumer[j].insert(endsOnSubsumer[j].end(), {ci.start, ci.end});
                } else if (curveGeometricallySubsumes(data.curves3D[i], data.curves3D[j], d)) {
                    kept[j] = false;
                    endsOnSubsumer[i].insert(endsOnSubsumer[i].end(), {cj.start, cj.end});
                }
            }
        }
        if (std::find(kept.begin(), kept.end(), false) == kept.end()) continue;
        data = cutAtEnds(data, kept, endsOnSubsumer, tolerance);
    }
}

void computeTriplePointSplits(const SSITable& sourceFaceData, SplitTable& targetSplitPoints,
                              const SSITable& targetFaceData, double tolerance) {
    const double snap = booleanSnapDistance(tolerance);
    // The copy, on target face `face`, of the source face's curve whose middle is given.
    const auto partnerOf = [&](int64_t face, int64_t sourceFace, Vec3d middle) -> std::optional<size_t> {
        const auto entry = targetFaceData.find(face);
        if (entry == targetFaceData.end()) return std::nullopt;
        const FaceSSIData& data = entry->second;
        for (size_t l = 0; l < data.curves3D.size(); ++l) {
            if (data.pairedFaceIndices[l] == sourceFace && length(middleOf(data.curves3D[l]) - middle) < snap) return l;
        }
        return std::nullopt;
    };
    for (const auto& entry : sourceFaceData) {
        // A named copy: clang does not let the lambdas below capture a structured binding.
        const int64_t f = entry.first;
        const FaceSSIData& data = entry.second;
        const size_t n = data.curves3D.size();
        if (n < 2) continue;
        for (size_t i = 0; i < n; ++i) {
            for (size_t j = i + 1; j < n; ++j) {
                const int64_t g = data.pairedFaceIndices[i];
                const int64_t h = data.pairedFaceIndices[j];
                if (g == h || g < 0 || h < 0) continue;
                std::vector<Curve2DIntersectionPoint> crossings;
                if (isSegment(data.pcurves[i]) && isSegment(data.pcurves[j])) {
                    crossings = tryLineLineIntersection(data.pcurves[i], data.pcurves[j], tolerance).value_or(
                        std::vector<Curve2DIntersectionPoint>{});
                } else {
                    crossings = numericalIntersection(data.pcurves[i], data.pcurves[j], tolerance);
                }
                if (crossings.empty()) continue;
                const Vec3d middleI = middleOf(data.curves3D[i]);
                const Vec3d middleJ = middleOf(data.curves3D[j]);
                for (const Curve2DIntersectionPoint& crossing : crossings) {
                    const Vec3d p = data.curves3D[i].point(crossing.paramOnFirst);
                    const auto file = [&](int64_t face, Vec3d middle, double param) {
                        const auto l = partnerOf(face, f, middle);
                        if (!l) return;
                        const NURBSCurve2D& pcurve = targetFaceData.at(face).pcurves[*l];
                        targetSplitPoints[face].push_back(
                            {static_cast<int64_t>(*l), param, pcurve.point(param), p});
                    };
                    file(g, middleI, crossing.paramOnFirst);
                    file(h, middleJ, crossing.paramOnSecond);
                }
            }
        }
    }
}

namespace {

// The point of the (u, v) curve, as it lies on the surface, nearest the point in space: the nearest
// of 65 samples, then the interval about it narrowed by golden sections, so that a point on the
// curve between samples is on it. Measured in space, as the surface's parameters run at their own
// speeds: a gap in the parameter plane of a face 0.01 across is a hundredth of it in space.
Vec3d nearestOnSurfaceCurve(const NURBSSurface& surface, const NURBSCurve2D& curve, Vec3d point) {
    constexpr int samples = 64;
    constexpr int sections = 40;
    const ClosedRange r = curve.parameterRange();
    const auto on = [&](double s) {
        const Vec2d uv = curve.point(s);
        return surface.point(uv.x, uv.y);
    };
    const auto at = [&](double s) { return length(on(s) - point); };
    int first = 0;
    int last = 0;
    double nearest = std::numeric_limits<double>::infinity();
    for (int k = 0; k <= samples; ++k) {
        const double d = at(r.lower + r.width() * k / samples);
        if (d < nearest) {
            nearest = d;
            first = k;
            last = k;
        } else if (d == nearest) {
            last = k;
        }
    }
    // About the first nearest sample and, where the last as near lies elsewhere (both ends of a
    // closed loop curve), about that one too: a point just short of a closed curve's end is found
    // only beside its end.
    const auto about = [&](int best) {
        double a = r.lower + r.width() * std::max(best - 1, 0) / samples;
        double b = r.lower + r.width() * std::min(best + 1, samples) / samples;
        const double golden = 0.6180339887498949;
        for (int k = 0; k < sections; ++k) {
            const double c = b - golden * (b - a);
            const double d = a + golden * (b - a);
            if (at(c) < at(d)) {
                b = d;
            } else {
                a = c;
            }
        }
        return (a + b) / 2;
    };
    const double aboutFirst = about(first);
    const double aboutLast = last == first ? aboutFirst : about(last);
    return on(at(aboutFirst) <= at(aboutLast) ? aboutFirst : aboutLast);
}

// How far past its control points' hull a point evaluated on a curve or surface may land by
// rounding, as a share of the magnitude of its coordinates (parameters in the parameter plane,
// points in space): thousands of units in the last place, far more than the sums of a few basis
// functions round by, and still nothing beside the distances a box is grown by.
constexpr double evaluationReachShare = 1e-12;

// The box in space holding a (u, v) curve as it lies on the surface, or nothing where no bound is
// known (a weight not above 0, or one that is not a number). The curve lies in its control points'
// hull, so in their box in the parameter plane, clamped to the surface's ranges as its evaluation
// clamps a parameter beyond them. Over that box a patch of one span of degree 1 by 1 (a flat face)
// lies in the hull of the points at the box's four corners, a patch of any other kind in the hull
// of the control points whose basis functions do not vanish there (and a row more on each side,
// for a parameter rounded across a knot). The bound is the exact surface's: the evaluation's snap
// of a point near an edge of the surface onto it moves it by up to the coincidence distance.
std::optional<AABB> boxOnSurface(const NURBSSurface& surface, const NURBSCurve2D& curve) {
    const auto positive = [](std::span<const double> weights) {
        return std::all_of(weights.begin(), weights.end(),
                           [](double w) { return w > 0 && std::isfinite(w); });
    };
    const std::optional<ControlBox> inPlane = controlBox(curve);
    const SurfaceNet<Vec3d> net = surface.controlPoints();
    const SurfaceNet<double> netWeights = surface.weights();
    if (!inPlane || net.empty() || net.front().empty()) return std::nullopt;
    double u0 = inPlane->lo.x, u1 = inPlane->hi.x, v0 = inPlane->lo.y, v1 = inPlane->hi.y;
    const auto widened = [](double& lo, double& hi, ClosedRange range) {
        const double reach = evaluationReachShare * std::max(std::abs(lo), std::abs(hi));
        lo = std::clamp(lo - reach, range.lower, range.upper);
        hi = std::clamp(hi + reach, range.lower, range.upper);
    };
    widened(u0, u1, surface.parameterRangeU());
    widened(v0, v1, surface.parameterRangeV());
    if (!(u0 <= u1) || !(v0 <= v1)) return std::nullopt;

    // The net's rows run along u, one per v control point: point (i, j) of u and v is net[j][i].
    const CurveList<double> knotsU = surface.knotsU();
    const CurveList<double> knotsV = surface.knotsV();
    const size_t rows = net.size();
    const size_t columns = net.front().size();
    std::optional<AABB> box;
    const auto include = [&](Vec3d q) {
        if (box)
            box->include(q);
        else
            box = AABB(q, q);
    };
    if (surface.degreeU() == 1 && surface.degreeV() == 1 && rows == 2 && columns == 2 && knotsU.size() == 4 &&
        knotsV.size() == 4) {
        for (const auto& row : netWeights)
            if (!positive(row)) return std::nullopt;
        const auto share = [](double x, CurveList<double> knots) {
            return std::clamp((x - knots[1]) / (knots[2] - knots[1]), 0.0, 1.0);
        };
        for (const double u : {u0, u1})
            for (const double v : {v0, v1}) {
                const double a = share(u, knotsU);
                const double b = share(v, knotsV);
                const double basis[2][2] = {{(1 - a) * (1 - b), (1 - a) * b}, {a * (1 - b), a * b}};
                Vec3d sum{0, 0, 0};
                double weight = 0;
                for (size_t i = 0; i < 2; ++i)
                    for (size_t j = 0; j < 2; ++j) {
                        sum += net[j][i] * (netWeights[j][i] * basis[i][j]);
                        weight += netWeights[j][i] * basis[i][j];
                    }
                include(sum / weight);
            }
        return box;
    }
    // The control points whose basis functions reach from lo to hi: those of the spans holding them.
    const auto reach = [](double lo, double hi, CurveList<double> knots, int64_t degree,
                          size_t count) {
        const auto span = [&](double x) {
            const auto after = std::upper_bound(knots.begin(), knots.end(), x);
            return static_cast<int64_t>(std::distance(knots.begin(), after)) - 1;
        };
        const int64_t last = static_cast<int64_t>(count) - 1;
        const int64_t first = std::clamp<int64_t>(span(lo) - degree - 1, 0, last);
        const int64_t end = std::clamp<int64_t>(span(hi) + 1, 0, last);
        return std::pair{static_cast<size_t>(first), static_cast<size_t>(end)};
    };
    const auto [i0, i1] = reach(u0, u1, knotsU, surface.degreeU(), columns);
    const auto [j0, j1] = reach(v0, v1, knotsV, surface.degreeV(), rows);
    for (size_t j = j0; j <= j1; ++j)
        for (size_t i = i0; i <= i1; ++i) {
            if (!(netWeights[j][i] > 0) || !std::isfinite(netWeights[j][i])) return std::nullopt;
            include(net[j][i]);
        }
    return box;
}

// Whether the point lies farther from the box than any point the surface evaluates to in it can lie
// and still be within `within` of it as `endsOnVertex` judges: the box grown by that distance, by
// the evaluation's snap onto an edge (the coincidence distance at the surface's tolerance) and by
// the evaluation's reach past the hull, which is far more than the roundings both judgements add
// (4 units in the last place of the larger point).
bool beyondBox(Vec3d point, const AABB& box, double within, double surfaceTolerance) {
    double magnitude = 0;
    for (const Vec3d q : {point, box.min, box.max})
        magnitude = std::max({magnitude, std::abs(q.x), std::abs(q.y), std::abs(q.z)});
    const double margin = within + coincidenceDistance(surfaceTolerance) + evaluationReachShare * magnitude;
    Vec3d outside{0, 0, 0};
    for (int axis = 0; axis < 3; ++axis)
        outside[axis] = std::max({box.min[axis] - point[axis], 0.0, point[axis] - box.max[axis]});
    return length(outside) > margin;
}

}  // namespace

namespace {

// An end of a curve filed under a face: where it lies in space and on the face, and which curve's.
struct CurveEnd {
    Vec3d point;
    Vec2d uv;
    size_t curve;
};

std::vector<CurveEnd> openEnds(const FaceSSIData& data, const NURBSSurface& surface, const TrimLoops& loops,
                               double joinDistance, double boundaryDistance) {
    std::vector<CurveEnd> ends;
    const size_t n = std::min(data.curves3D.size(), data.pcurves.size());
    for (size_t i = 0; i < n; ++i) {
        const NURBSCurve& curve = data.curves3D[i];
        const NURBSCurve2D& pcurve = data.pcurves[i];
        const ClosedRange r = curve.parameterRange();
        const ClosedRange rp = pcurve.parameterRange();
        ends.push_back({curve.point(r.lower), pcurve.point(rp.lower), i});
        ends.push_back({curve.point(r.upper), pcurve.point(rp.upper), i});
    }
    // The end's point on the surface, and whether it ends on a curve of the face's parameter plane
    // as that curve lies on the surface: within the loop tolerance in space, as the build will
    // join them.
    // A curve whose box on the surface the end lies beyond is not looked for the end on: the search
    // samples the surface 65 times and more.
    const auto onSurface = [&](const CurveEnd& end) { return surface.point(end.uv.x, end.uv.y); };
    std::map<const NURBSCurve2D*, std::optional<AABB>> boxes;
    const auto endsOn = [&](const CurveEnd& end, const NURBSCurve2D& c) {
        const Vec3d p = onSurface(end);
        auto known = boxes.find(&c);
        if (known == boxes.end()) known = boxes.emplace(&c, boxOnSurface(surface, c)).first;
        if (known->second && beyondBox(p, *known->second, boundaryDistance, surface.tolerance()))
            return false;
        return endsOnVertex(p, nearestOnSurfaceCurve(surface, c, p), boundaryDistance);
    };
    // On the face's boundary: at an edge of its rectangle, or on its loops.
    const auto onBoundary = [&](const CurveEnd& end) {
        for (const SurfaceEdge edge :
             {SurfaceEdge::uMin, SurfaceEdge::uMax, SurfaceEdge::vMin, SurfaceEdge::vMax})
            if (endsOnSurfaceEdge(surface, end.uv, edge, boundaryDistance)) return true;
        return std::any_of(loops.begin(), loops.end(), [&](const std::vector<NURBSCurve2D>& loop) {
            return std::any_of(loop.begin(), loop.end(),
                               [&](const NURBSCurve2D& c) { return endsOn(end, c); });
        });
    };
    // Where a face touches the other solid along a line (a hole tangent to a side), that line runs
    // between two of the loops and ends on them where they pass, not where they end.
    const auto onAnotherCurve = [&](const CurveEnd& end) {
        for (size_t i = 0; i < n; ++i) {
            if (i != end.curve && endsOn(end, data.pcurves[i])) return true;
        }
        return false;
    };
    std::vector<CurveEnd> open;
    for (size_t a = 0; a < ends.size(); ++a) {
        bool closed = false;
        for (size_t b = 0; b < ends.size() && !closed; ++b)
            closed = b != a && length(ends[a].point - ends[b].point) < joinDistance;
        if (!closed && !onBoundary(ends[a]) && !onAnotherCurve(ends[a])) open.push_back(ends[a]);
    }
    return open;
}

std::vector<Vec3d> pointsOf(const std::vector<CurveEnd>& ends) {
    std::vector<Vec3d> points;
    points.reserve(ends.size());
    for (const CurveEnd& end : ends) points.push_back(end.point);
    return points;
}

}  // namespace

std::vector<Vec3d> openCurveEnds(const FaceSSIData& data, const NURBSSurface& surface, const TrimLoops& loops,
                                 double joinDistance, double boundaryDistance) {
    return pointsOf(openEnds(data, surface, loops, joinDistance, boundaryDistance));
}

std::vector<Vec3d> dropLinesOfTouchThatEndInside(FaceSSIData& data, const NURBSSurface& surface,
                                                 const TrimLoops& loops, double joinDistance,
                                                 double boundaryDistance) {
    for (;;) {
        const std::vector<CurveEnd> open = openEnds(data, surface, loops, joinDistance, boundaryDistance);
        std::vector<bool> kept(data.curves3D.size(), true);
        bool dropped = false;
        for (const CurveEnd& end : open) {
            if (!data.runsAlongPairedBoundary(end.curve)) continue;
            kept[end.curve] = false;
            dropped = true;
        }
        if (!dropped) return pointsOf(open);
        // A tolerance for no cuts at all: cutAtEnds is given no ends to cut at.
        data = cutAtEnds(data, kept, {}, 0);
    }
}

}  // namespace zintrel
