// Trimming works in each face's parameter plane: the pcurve is cut wherever it meets a loop curve or
// passes a loop vertex, and each stretch between cuts is judged by its midpoint. The pieces inside
// both faces are the overlaps of the two faces' inside intervals.
#include "ZintrelCore/Boolean/SSITrimming.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ZintrelCore/Boolean/UVCurveIntersection.hpp"

namespace zintrel {
namespace {

constexpr double pi = 3.141592653589793;

double cross2(Vec2d a, Vec2d b) { return a.x * b.y - a.y * b.x; }

bool isSegment(const NURBSCurve2D& curve) { return curve.degree() == 1 && curve.controlPoints().size() == 2; }

Vec2d atFraction(const NURBSCurve2D& curve, double f) {
    const ClosedRange r = curve.parameterRange();
    return curve.point(r.lower + r.width() * f);
}

double totalLength(const std::vector<ClosedRange>& intervals) {
    double sum = 0;
    for (const ClosedRange& r : intervals) sum += r.width();
    return sum;
}

// The box of 9 samples per curve of the outer loop; nothing when the loop has no curves.
struct UVBox {
    double uMin = std::numeric_limits<double>::infinity();
    double uMax = -std::numeric_limits<double>::infinity();
    double vMin = std::numeric_limits<double>::infinity();
    double vMax = -std::numeric_limits<double>::infinity();
    bool holds(Vec2d p, double margin) const {
        return p.x >= uMin - margin && p.x <= uMax + margin && p.y >= vMin - margin && p.y <= vMax + margin;
    }
};

UVBox outerBox(const std::vector<NURBSCurve2D>& outer) {
    UVBox box;
    for (const NURBSCurve2D& c : outer) {
        for (int k = 0; k <= 8; ++k) {
            const Vec2d p = atFraction(c, k / 8.0);
            box.uMin = std::min(box.uMin, p.x);
            box.uMax = std::max(box.uMax, p.x);
            box.vMin = std::min(box.vMin, p.y);
            box.vMax = std::max(box.vMax, p.y);
        }
    }
    return box;
}

// The parameters on the pcurve where it meets the loop curve.
void addCrossings(const NURBSCurve2D& pcurve, const NURBSCurve2D& loopCurve, double tol, std::vector<double>& hits) {
    if (isSegment(pcurve) && isSegment(loopCurve)) {
        const ClosedRange r = pcurve.parameterRange();
        const Vec2d p0 = pcurve.point(r.lower);
        const Vec2d d = pcurve.point(r.upper) - p0;
        const ClosedRange rq = loopCurve.parameterRange();
        const Vec2d q0 = loopCurve.point(rq.lower);
        const Vec2d f = loopCurve.point(rq.upper) - q0;
        const double den = cross2(d, f);
        if (!(std::abs(den) >= 1e-12)) return;
        const Vec2d w = q0 - p0;
        const double x = cross2(w, f) / den;
        const double k = cross2(w, d) / den;
        if (x >= -tol && x <= 1 + tol && k >= -tol && k <= 1 + tol) hits.push_back(r.lower + r.width() * x);
        return;
    }
    for (const Curve2DIntersectionPoint& p : numericalIntersection(pcurve, loopCurve, tol)) hits.push_back(p.paramOnFirst);
}

// The whole-range intervals of the curve that is closed in 3D, halved so no piece is closed.
std::vector<ClosedRange> halvedWhenClosed(std::vector<ClosedRange> intervals, const NURBSCurve& curve, double tol) {
    const ClosedRange r = curve.parameterRange();
    if (intervals.size() != 1) return intervals;
    const ClosedRange only = intervals.front();
    if (std::abs(only.lower - r.lower) < tol && std::abs(only.upper - r.upper) < tol &&
        length(curve.point(r.lower) - curve.point(r.upper)) < tol) {
        const double m = (only.lower + only.upper) * 0.5;
        return {{only.lower, m}, {m, only.upper}};
    }
    return intervals;
}

}  // namespace

std::optional<CurveElementType> hintCutToPiece(const std::optional<CurveElementType>& hint, const NURBSCurve& piece) {
    if (!hint) return hint;
    if (hint->line()) return CurveElementType(CurveElementType::Line{piece.startPoint(), piece.endPoint()});
    const auto* arc = hint->arc();
    if (!arc) return hint;
    const ArcFrame frame = arcFrame(arc->plane.normal);
    const auto angleOf = [&](Vec3d p) {
        const Vec3d w = p - arc->center;
        const double a = std::atan2(dot(w, frame.yAxis), dot(w, frame.xAxis));
        return a < 0 ? a + 2 * pi : a;
    };
    CurveElementType::Arc cut = *arc;
    cut.startAngle = Angle::rad(angleOf(piece.startPoint()));
    cut.endAngle = Angle::rad(angleOf(piece.endPoint()));
    return CurveElementType(cut);
}

std::optional<double> closestParameterOnCurve(const NURBSCurve2D& curve, Vec2d point) {
    const ClosedRange r = curve.parameterRange();
    if (isSegment(curve)) {
        const Vec2d p0 = curve.point(r.lower);
        const Vec2d d = curve.point(r.upper) - p0;
        const double len2 = lengthSquared(d);
        if (!(len2 >= 1e-30)) return std::nullopt;
        return r.lower + r.width() * (dot(point - p0, d) / len2);
    }
    double best = std::numeric_limits<double>::infinity();
    double bestT = r.lower;
    for (int k = 0; k <= 64; ++k) {
        const double t = r.lower + r.width() * k / 64;
        const double d = length(curve.point(t) - point);
        if (d < best) {
            best = d;
            bestT = t;
        }
    }
    return bestT;
}

std::vector<ClosedRange> intersectIntervals(const std::vector<ClosedRange>& a, const std::vector<ClosedRange>& b) {
    std::vector<ClosedRange> out;
    for (const ClosedRange& x : a) {
        for (const ClosedRange& y : b) {
            const double lo = std::max(x.lower, y.lower);
            const double hi = std::min(x.upper, y.upper);
            if (lo < hi) out.push_back({lo, hi});
        }
    }
    return out;
}

std::vector<ClosedRange> mergeAdjacentIntervals(std::vector<ClosedRange> intervals, double tolerance) {
    if (intervals.empty()) return intervals;
    std::stable_sort(intervals.begin(), intervals.end(),
                     [](const ClosedRange& x, const ClosedRange& y) { return x.lower < y.lower; });
    std::vector<ClosedRange> merged{intervals.front()};
    for (size_t i = 1; i < intervals.size(); ++i) {
        ClosedRange& last = merged.back();
        if (intervals[i].lower <= last.upper + tolerance) {
            last.upper = std::max(last.upper, intervals[i].upper);
        } else {
            merged.push_back(intervals[i]);
        }
    }
    return merged;
}

bool pcurveIsInterior(const NURBSCurve2D& pcurve, const TrimLoops& trimLoops, double tolerance) {
    if (trimLoops.empty() || trimLoops.front().empty()) return true;
    std::vector<Vec2d> loopSamples;
    for (const auto& loop : trimLoops) {
        for (const NURBSCurve2D& c : loop) {
            for (int k = 0; k <= 16; ++k) loopSamples.push_back(atFraction(c, k / 16.0));
        }
    }
    for (int k = 0; k <= 8; ++k) {
        const Vec2d p = atFraction(pcurve, k / 8.0);
        double nearest = std::numeric_limits<double>::infinity();
        for (const Vec2d& q : loopSamples) nearest = std::min(nearest, length(p - q));
        if (nearest > 100 * tolerance) return true;
    }
    return false;
}

InsideIntervalsResult findInsideIntervalsDetailed(const NURBSCurve2D& pcurve, const TrimLoops& trimLoops,
                                                  double tolerance) {
    const ClosedRange range = pcurve.parameterRange();
    if (trimLoops.empty()) return {{range}, 0};
    const double tol = tolerance;
    const UVBox box = outerBox(trimLoops.front());

    std::vector<double> hits;
    for (const auto& loop : trimLoops) {
        for (const NURBSCurve2D& c : loop) addCrossings(pcurve, c, tol, hits);
    }
    // Loop vertices on the pcurve; a curved pcurve is sampled once for all of them.
    std::vector<Vec2d> samples;
    if (!isSegment(pcurve)) {
        for (int k = 0; k <= 64; ++k) samples.push_back(pcurve.point(range.lower + range.width() * k / 64));
    }
    for (const auto& loop : trimLoops) {
        for (const NURBSCurve2D& c : loop) {
            const Vec2d vertex = c.point(c.parameterRange().lower);
            std::optional<double> t;
            if (samples.empty()) {
                t = closestParameterOnCurve(pcurve, vertex);
            } else {
                double best = std::numeric_limits<double>::infinity();
                for (int k = 0; k <= 64; ++k) {
                    const double d = length(samples[k] - vertex);
                    if (d < best) {
                        best = d;
                        t = range.lower + range.width() * k / 64;
                    }
                }
                if (!(best < 100 * tol)) continue;
            }
            if (t && length(pcurve.point(*t) - vertex) < 100 * tol) hits.push_back(*t);
        }
    }
    std::sort(hits.begin(), hits.end());

    std::vector<double> breaks{range.lower};
    for (double t : hits) {
        if (std::abs(t - breaks.back()) > 10 * tol) breaks.push_back(t);
    }
    breaks.push_back(range.upper);

    std::vector<ClosedRange> inside;
    for (size_t i = 0; i + 1 < breaks.size(); ++i) {
        const double p = breaks[i];
        const double q = breaks[i + 1];
        if (q - p < tol) continue;
        const Vec2d m = pcurve.point((p + q) * 0.5);
        if (!box.holds(m, 10 * tol)) continue;
        if (!pointInsideUVTrimLoop(m, trimLoops.front(), tol)) continue;
        const bool inHole = std::any_of(trimLoops.begin() + 1, trimLoops.end(),
                                        [&](const auto& hole) { return pointInsideUVTrimLoop(m, hole, tol); });
        if (!inHole) inside.push_back({p, q});
    }
    return {mergeAdjacentIntervals(std::move(inside), tol), static_cast<int64_t>(hits.size())};
}

std::vector<TrimmedSSICurve> trimSSICurves(const SSIResult& result, const TrimLoops& faceALoops,
                                           const TrimLoops& faceBLoops, double tolerance) {
    std::vector<TrimmedSSICurve> pieces;
    if (result.relation != SSISurfaceRelation::intersecting) return pieces;
    const double tol = tolerance;
    for (const SSIIntersectionCurve& curve : result.curves) {
        try {
            const InsideIntervalsResult rA = findInsideIntervalsDetailed(curve.pcurveA, faceALoops, tol);
            const InsideIntervalsResult rB = findInsideIntervalsDetailed(curve.pcurveB, faceBLoops, tol);
            std::vector<ClosedRange> kept = intersectIntervals(rA.intervals, rB.intervals);
            bool onBoundaryOfB = false;
            bool onBoundaryOfA = false;
            if (kept.empty()) {
                // A curve inside one face running along the other's boundary (the faces touch along
                // an edge of one of them): kept for the first face, flagged for the second.
                const double L = curve.curve3D.parameterRange().width();
                const double sumA = totalLength(rA.intervals);
                const double sumB = totalLength(rB.intervals);
                if (sumA > 0.9 * L && sumB < tol && rB.boundaryHitCount >= 5) {
                    if (pcurveIsInterior(curve.pcurveA, faceALoops, tol)) {
                        kept = rA.intervals;
                        onBoundaryOfB = true;
                    }
                } else if (sumB > 0.9 * L && sumA < tol && rA.boundaryHitCount >= 5 &&
                           pcurveIsInterior(curve.pcurveB, faceBLoops, tol)) {
                    kept = rB.intervals;
                    onBoundaryOfA = true;
                }
            }
            kept = halvedWhenClosed(std::move(kept), curve.curve3D, tol);
            const ClosedRange whole = curve.curve3D.parameterRange();
            for (const ClosedRange& interval : kept) {
                try {
                    NURBSCurve piece = curve.curve3D.subCurve(interval.lower, interval.upper);
                    NURBSCurve2D onA = curve.pcurveA.subCurve(interval.lower, interval.upper);
                    NURBSCurve2D onB = curve.pcurveB.subCurve(interval.lower, interval.upper);
                    const bool wholeCurve = std::abs(interval.lower - whole.lower) < tol &&
                                            std::abs(interval.upper - whole.upper) < tol;
                    auto hint = wholeCurve ? curve.curveHint : hintCutToPiece(curve.curveHint, piece);
                    pieces.push_back({std::move(piece), std::move(onA), std::move(onB), curve.classification,
                                      onBoundaryOfB, onBoundaryOfA, std::move(hint)});
                } catch (const ZintrelError&) {
                    // A piece that cannot be cut is left out; the curve's other pieces stay.
                }
            }
        } catch (const ZintrelError&) {
            // Curves whose data cannot be evaluated contribute nothing.
        }
    }
    return pieces;
}

}  // namespace zintrel
