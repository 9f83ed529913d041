// Trimming works in each face's parameter plane: the pcurve is cut wherever it meets a loop curve or
// passes a loop vertex, and each stretch between cuts is judged by its midpoint. The pieces inside
// both faces are the overlaps of the two faces' inside intervals.
#include "ZintrelCore/Boolean/SSITrimming.hpp"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <optional>
#include <sstream>
#include <string>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Boolean/BooleanTypes.hpp"
#include "ZintrelCore/Boolean/CurvesAHairApart.hpp"
#include "ZintrelCore/Boolean/UVCurveIntersection.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Intersection/internal/SSIHelpers.hpp"
#include "ZintrelCore/Values/AABB.hpp"

namespace zintrel {
namespace {

double cross2(Vec2d a, Vec2d b) { return a.x * b.y - a.y * b.x; }

// A point of the parameter plane within this many tolerances of a loop curve lies on it (parameter
// units): a loop vertex the pcurve passes, a sample of the pcurve along the loops, a pcurve not
// wholly along them. A loop curve whose control box lies beyond that reach of the pcurve's is
// passed without sampling.
constexpr double onLoopFactor = 100;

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
        if (!(std::abs(den) >= parallelSegmentsCross)) return;
        const Vec2d w = q0 - p0;
        const double x = cross2(w, f) / den;
        const double k = cross2(w, d) / den;
        if (x >= -tol && x <= 1 + tol && k >= -tol && k <= 1 + tol) hits.push_back(r.lower + r.width() * x);
        return;
    }
    for (const Curve2DIntersectionPoint& p : numericalIntersection(pcurve, loopCurve, tol)) hits.push_back(p.paramOnFirst);
}

}  // namespace

double LatentRims::distance(Vec3d point) const {
    const Vec3d w = point - origin;
    const double height = dot(w, axis);
    const double radius = length(w - axis * height);
    double nearest = std::numeric_limits<double>::infinity();
    for (const Circle& c : circles) nearest = std::min(nearest, std::hypot(radius - c.radius, height - c.height));
    return nearest;
}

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
        if (!(len2 >= noDirectionSquared)) return std::nullopt;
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
        if (nearest > onLoopFactor * tolerance) return true;
    }
    return false;
}

namespace {

// The control boxes of a face's loops: those given with it, one per loop, or else worked out all at
// once the first time one is asked for.
class LoopBoxes {
public:
    LoopBoxes(const TrimLoops& loops, const std::vector<std::optional<ControlBox>>* given)
        : loops_(loops), given_(given && given->size() == loops.size() ? given : nullptr) {}

    const std::optional<ControlBox>& operator[](size_t loop) {
        if (given_) return (*given_)[loop];
        if (!found_) {
            found_.emplace();
            found_->reserve(loops_.size());
            for (const auto& l : loops_) found_->push_back(loopControlBox(l));
        }
        return (*found_)[loop];
    }

private:
    const TrimLoops& loops_;
    const std::vector<std::optional<ControlBox>>* given_;
    std::optional<std::vector<std::optional<ControlBox>>> found_;
};

// Where the pcurve meets a loop curve or passes a loop vertex, ascending: the parameters at which
// what side of the loops it lies on can change.
std::vector<double> loopHits(const NURBSCurve2D& pcurve, const TrimLoops& trimLoops, LoopBoxes& loopBoxes, double tol) {
    const ClosedRange range = pcurve.parameterRange();
    // A loop curve whose control box lies more than `onLoopFactor` tolerances from the pcurve's meets
    // it nowhere and has no vertex on it (a face with many holes has most of them far from any one
    // cut): it is passed by without sampling. Two segments are still crossed, their tolerance being
    // relative.
    const bool segment = isSegment(pcurve);
    const std::optional<ControlBox> pcurveBox = controlBox(pcurve);
    const auto far = [&](const NURBSCurve2D& c) {
        if (!pcurveBox) return false;
        const std::optional<ControlBox> box = controlBox(c);
        return box && pcurveBox->gapTo(*box) > onLoopFactor * tol;
    };
    // A loop whose box lies beyond twice that reach has every curve beyond it (a curve's box lies
    // in its loop's, with a rounding margin no larger), by far more than either gap's rounding: the
    // boxes of its curves are not worked out.
    const auto loopFar = [&](size_t l) {
        if (!pcurveBox) return false;
        const std::optional<ControlBox>& box = loopBoxes[l];
        return box && pcurveBox->gapTo(*box) > 2 * onLoopFactor * tol;
    };
    std::vector<double> hits;
    std::vector<bool> passed;
    for (size_t l = 0; l < trimLoops.size(); ++l) {
        const bool wholeLoopFar = loopFar(l);
        for (const NURBSCurve2D& c : trimLoops[l]) {
            passed.push_back(wholeLoopFar || far(c));
            if (!passed.back() || (segment && isSegment(c))) addCrossings(pcurve, c, tol, hits);
        }
    }
    // Loop vertices on the pcurve; a curved pcurve is sampled once for all of them.
    std::vector<Vec2d> samples;
    if (!segment && std::find(passed.begin(), passed.end(), false) != passed.end()) {
        for (int k = 0; k <= 64; ++k) samples.push_back(pcurve.point(range.lower + range.width() * k / 64));
    }
    size_t index = 0;
    for (const auto& loop : trimLoops) {
        for (const NURBSCurve2D& c : loop) {
            if (passed[index++]) continue;
            const Vec2d vertex = c.point(c.parameterRange().lower);
            std::optional<double> t;
            if (samples.empty()) {
                // The foot on the segment, not on its line: a vertex on the line beyond an end (the
                // seam point of a circle through whose centre a straight edge runs) is no hit, and
                // taken as one it would cut the range beyond its end.
                t = closestParameterOnCurve(pcurve, vertex);
                if (t) t = std::clamp(*t, range.lower, range.upper);
            } else {
                double best = std::numeric_limits<double>::infinity();
                for (int k = 0; k <= 64; ++k) {
                    const double d = length(samples[k] - vertex);
                    if (d < best) {
                        best = d;
                        t = range.lower + range.width() * k / 64;
                    }
                }
                if (!(best < onLoopFactor * tol)) continue;
            }
            if (t && length(pcurve.point(*t) - vertex) < onLoopFactor * tol) hits.push_back(*t);
        }
    }
    std::sort(hits.begin(), hits.end());
    return hits;
}

// How trimming judges two parameters of a pcurve one place, a stretch of it of no length: by the
// space between them (`noLengthBetween`), along the curve in space where it is known with the
// pcurve's parameters, else along the pcurve on the face's surface. A curve's parameter runs at its
// own speed: the line two planes meet in runs over 0 … 1 along three times the diagonal of their
// faces' boxes, some seventy units for an everyday plate, so a gap of one store tolerance in its
// parameter is 7e-8 of space there (the wall of a step 3e-8 high fell into it and was lost, its
// floor slanting up to the top), while round a disk's centre in polar parameters it is a turn's
// share of a radius. Only a pcurve known without either (findInsideIntervalsDetailed) is judged by
// the gap in its parameters.
struct PlacesAlong {
    const NURBSCurve2D& pcurve;
    const NURBSCurve* curve3D;
    const NURBSSurface* surface;
    double tol;

    bool inSpace() const { return curve3D || surface; }

    // Whether the stretch [p, q] has no length.
    bool noStretch(double p, double q) const {
        if (curve3D) return noLengthBetween(*curve3D, p, q, tol);
        if (surface) return noLengthBetween(*surface, pcurve, p, q, tol);
        return !(std::abs(q - p) >= tol);
    }

    // Whether a cut at q is one with the cut at p: in space, else within the coincidence distance
    // read in the pcurve's parameters.
    bool oneCut(double p, double q) const {
        return inSpace() ? noStretch(p, q) : !(std::abs(q - p) > coincidenceDistance(tol));
    }
};

// The pcurve's range cut at the hits; a cut at the place of the last kept one collapses into it.
std::vector<double> breakpointsAt(const ClosedRange& range, const std::vector<double>& hits, const PlacesAlong& along) {
    std::vector<double> breaks{range.lower};
    for (double t : hits) {
        if (!along.oneCut(breaks.back(), t)) breaks.push_back(t);
    }
    breaks.push_back(range.upper);
    return breaks;
}

// Whether the (u, v) point lies inside the outer loop and outside every hole. A point beyond the
// outer loop's control box is turned away by the loop test itself; a box of samples of the loop
// curves would not hold them (nine samples of a circle miss its extremes by up to 8 % of its
// radius, at a start angle that puts none there), and turned a point beside a rim away.
bool insideLoops(Vec2d m, const TrimLoops& trimLoops, LoopBoxes& boxes) {
    if (!pointInsideBoxedUVTrimLoop(m, trimLoops.front(), boxes[0])) return false;
    for (size_t h = 1; h < trimLoops.size(); ++h)
        if (pointInsideBoxedUVTrimLoop(m, trimLoops[h], boxes[h])) return false;
    return true;
}

// Whether the whole curve runs along one of the face's rims without edges: its ends, quarter points
// and middle lie within the boundary distance of the rim's circle, and it bends as the circle does
// (its middle as far off its chord as the circle's arc over that chord, to a quarter, or for a
// closed curve a diameter away from its ends). Only an arc of that circle runs along a rim; any
// other curve meets it at points, and where it touches one (a plane tangent to a turned wall, along
// its end disk's rim) it lies that close for a short way, straight.
bool wholeCurveOnRims(const NURBSCurve* curve3D, const TrimFace& face) {
    if (!curve3D || !face.rims || !(face.boundary.distance() > 0)) return false;
    const LatentRims& rims = *face.rims;
    const double near = face.boundary.distance();
    const ClosedRange r = curve3D->parameterRange();
    const Vec3d a = curve3D->point(r.lower);
    const Vec3d b = curve3D->point(r.upper);
    const Vec3d m = curve3D->point((r.lower + r.upper) / 2);
    const LatentRims::Circle* circle = nullptr;
    for (const LatentRims::Circle& c : rims.circles) {
        const LatentRims one{rims.origin, rims.axis, {c}};
        if (one.distance(m) < near) circle = &c;
    }
    if (!circle) return false;
    const LatentRims one{rims.origin, rims.axis, {*circle}};
    for (const double f : {0.0, 0.25, 0.75, 1.0})
        if (!(one.distance(curve3D->point(r.lower + r.width() * f)) < near)) return false;
    const double chord = length(b - a);
    const double radius = circle->radius;
    if (chord < near) return std::abs(length(m - a) - 2 * radius) <= radius / 4;
    const double half = std::min(chord / 2, radius);
    const double circleSagitta = radius - std::sqrt(radius * radius - half * half);
    const Vec3d along = (b - a) / chord;
    const double curveSagitta = length((m - a) - along * dot(m - a, along));
    return std::abs(curveSagitta - circleSagitta) <= circleSagitta / 4;
}

// A curve lies on a seam where it strays from it by no more than this share of the snap distance,
// 1e-8 at everyday sizes: what rounding leaves of a cut drawn on a seam, a placed part's plane
// written to ten decimals included. Taken along the seam from farther off, a cut 5e-7 beside a
// cylinder's seam left the kept wall ending on the seam while the cut's other face ended on the
// cut: the solid was made off by the wedge between them (1e-8 to 3e-8 of a half cylinder's volume).
constexpr double seamContactShare = 1e-4;

// Whether the stretch [p, q] of the curve crosses the face's seams rather than runs along them: the
// seams' points nearest its two ends lie within the snap distance of each other. A hole as narrow
// as that distance meets a plate in a circle lying wholly that near its wall's seam, which it
// crosses; a cut a hair beside a seam runs along it from one place of it to another far off.
bool crossesASeam(const NURBSCurve& curve, const TrimFace& face, double p, double q) {
    const std::optional<Vec3d> from = face.seams.foot(curve.point(p));
    const std::optional<Vec3d> to = face.seams.foot(curve.point(q));
    return from && to && length(*from - *to) <= face.seams.distance();
}

// Whether the stretch [p, q] of the pcurve runs along the loops: its ends, quarter points and middle
// lie on a loop curve, in space where the face's curves in space are known, else in (u, v); or the
// whole curve runs along a rim the loop steps along without an edge (`onRims`). A circle along a rim
// lies on no edge of the face, and in (u, v) on the line the loop leaves out: read by its middle
// there, it fell inside or outside the face by rounding (a countersink's floor circle on the bore's
// wall, which the cone ends on). The ends as well: a stretch leaving an edge across it, up to 4/3
// of the snap distance long, has its inner points within the snap distance of the edge and only
// its far end beyond (a line clipped to the boxes of faces turned by a hair overhangs a face's edge
// by the face's size times the turn, 1.1e-4 on a flat 31 wide turned 1e-5 rad): taken along the
// edge, it was refused as a sliver beside it.
bool alongLoops(const NURBSCurve2D& pcurve, const NURBSCurve* curve3D, const TrimFace& face, double p, double q,
                double tol, bool onRims) {
    if (onRims) return true;
    for (const double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        const double t = p + (q - p) * f;
        if (curve3D && !(face.boundary.empty() && face.seams.empty())) {
            const Vec3d point = curve3D->point(t);
            if (face.boundary.holds(point)) continue;
            const std::optional<double> off = face.seams.nearestWithin(point);
            if (!off) return false;
            // A seam is no edge: a stretch within the snap distance of one that crosses it (a hole
            // as narrow as that distance crosses its wall's seam) cuts the face unless it lies on
            // the seam. One that runs along it is taken along the boundary, where it is refused as
            // beside the seam (or the seam moved) unless it lies on it: read by the middle of its
            // (u, v) curve, a hair inside the seam's parameter, it fell outside the face by rounding
            // and was dropped, with the cut it closes.
            if (*off > seamContactShare * face.seams.distance() && crossesASeam(*curve3D, face, p, q)) return false;
            continue;
        }
        const Vec2d m = pcurve.point(t);
        bool near = false;
        for (const auto& loop : face.loops) {
            for (const NURBSCurve2D& c : loop) {
                for (int k = 0; k <= 16 && !near; ++k)
                    near = length(atFraction(c, k / 16.0) - m) <= onLoopFactor * tol;
                if (near) break;
                // Between samples: the nearest point of a straight loop curve.
                if (isSegment(c)) {
                    const auto s = closestParameterOnCurve(c, m);
                    const ClosedRange r = c.parameterRange();
                    near = s && *s >= r.lower && *s <= r.upper &&
                           length(c.point(*s) - m) <= onLoopFactor * tol;
                }
                if (near) break;
            }
            if (near) break;
        }
        if (!near) return false;
    }
    return true;
}

}  // namespace

InsideIntervalsResult findInsideIntervalsDetailed(const NURBSCurve2D& pcurve, const TrimLoops& trimLoops,
                                                  double tolerance) {
    const ClosedRange range = pcurve.parameterRange();
    if (trimLoops.empty()) return {{range}, 0};
    const double tol = tolerance;
    LoopBoxes boxes(trimLoops, nullptr);
    const std::vector<double> hits = loopHits(pcurve, trimLoops, boxes, tol);
    const std::vector<double> breaks = breakpointsAt(range, hits, PlacesAlong{pcurve, nullptr, nullptr, tol});
    std::vector<ClosedRange> inside;
    for (size_t i = 0; i + 1 < breaks.size(); ++i) {
        const double p = breaks[i];
        const double q = breaks[i + 1];
        if (q - p < tol) continue;
        if (insideLoops(pcurve.point((p + q) * 0.5), trimLoops, boxes)) inside.push_back({p, q});
    }
    return {mergeAdjacentIntervals(std::move(inside), tol), static_cast<int64_t>(hits.size())};
}

namespace {

std::vector<SidedInterval> sidesAlong(const NURBSCurve2D& pcurve, const NURBSCurve* curve3D,
                                      const NURBSSurface* surface, const TrimFace& face, double tolerance) {
    const ClosedRange range = pcurve.parameterRange();
    if (face.loops.empty()) return {{range, FaceSide::inside}};
    const double tol = tolerance;
    LoopBoxes boxes(face.loops, &face.loopBoxes);
    const PlacesAlong along{pcurve, curve3D, surface, tol};
    const std::vector<double> breaks = breakpointsAt(range, loopHits(pcurve, face.loops, boxes, tol), along);
    std::vector<SidedInterval> sides;
    const bool onRims = wholeCurveOnRims(curve3D, face);
    for (size_t i = 0; i + 1 < breaks.size(); ++i) {
        const double p = breaks[i];
        const double q = breaks[i + 1];
        if (along.noStretch(p, q)) continue;
        FaceSide side = FaceSide::outside;
        if (alongLoops(pcurve, curve3D, face, p, q, tol, onRims)) {
            side = FaceSide::boundary;
        } else if (insideLoops(pcurve.point((p + q) * 0.5), face.loops, boxes)) {
            side = FaceSide::inside;
        }
        if (side == FaceSide::outside) continue;
        // Neighbouring stretches on the same side are one.
        if (!sides.empty() && sides.back().side == side && along.noStretch(sides.back().range.upper, p)) {
            sides.back().range.upper = q;
        } else {
            sides.push_back({{p, q}, side});
        }
    }
    return sides;
}

}  // namespace

std::vector<SidedInterval> sidesAlongFace(const NURBSCurve2D& pcurve, const NURBSCurve* curve3D, const TrimFace& face,
                                          double tolerance) {
    return sidesAlong(pcurve, curve3D, nullptr, face, tolerance);
}

std::vector<SidedInterval> sidesAlongFace(const NURBSCurve2D& pcurve, const NURBSSurface& surface, const TrimFace& face,
                                          double tolerance) {
    return sidesAlong(pcurve, nullptr, &surface, face, tolerance);
}

namespace {

// The side of the face the stretch around t lies on, by the sided intervals.
FaceSide sideAt(const std::vector<SidedInterval>& sides, double t) {
    for (const SidedInterval& s : sides) {
        if (t >= s.range.lower && t <= s.range.upper) return s.side;
    }
    return FaceSide::outside;
}

// Every stretch of the curve on both faces, with the side of each face it lies on: the common
// refinement of both faces' sided intervals, neighbours on the same sides merged. A stretch is
// judged by its length in space: where one face's edge lies a hair beyond the other's, the stretch
// between them is a hair long in space, whatever its length in parameters.
struct SharedStretch {
    ClosedRange range;
    FaceSide onA;
    FaceSide onB;
};

std::vector<SharedStretch> sharedStretches(const std::vector<SidedInterval>& a, const std::vector<SidedInterval>& b,
                                           const NURBSCurve& curve, double tol) {
    std::vector<double> cuts;
    for (const auto* list : {&a, &b}) {
        for (const SidedInterval& s : *list) {
            cuts.push_back(s.range.lower);
            cuts.push_back(s.range.upper);
        }
    }
    std::sort(cuts.begin(), cuts.end());
    std::vector<SharedStretch> stretches;
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        const double p = cuts[k];
        const double q = cuts[k + 1];
        if (noLengthBetween(curve, p, q, tol)) continue;
        const double m = (p + q) * 0.5;
        const FaceSide onA = sideAt(a, m);
        const FaceSide onB = sideAt(b, m);
        if (onA == FaceSide::outside || onB == FaceSide::outside) continue;
        if (!stretches.empty() && stretches.back().onA == onA && stretches.back().onB == onB &&
            noLengthBetween(curve, stretches.back().range.upper, p, tol)) {
            stretches.back().range.upper = q;
        } else {
            stretches.push_back({{p, q}, onA, onB});
        }
    }
    return stretches;
}

// A curve whose pcurves or curve cannot be evaluated: fewer control points than its degree needs,
// or points or weights that are not finite numbers (weights not positive).
template <class Curve>
bool evaluable(const Curve& curve) {
    if (curve.controlPoints().size() <= static_cast<size_t>(curve.degree())) return false;
    for (const auto& p : curve.controlPoints()) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(lengthSquared(p))) return false;
    }
    for (const double w : curve.weights()) {
        if (!(w > 0) || !std::isfinite(w)) return false;
    }
    return true;
}

// A stretch whose quarter points and middle lie within the boundary distance (the snap distance) of
// a face's boundary curves is taken to run along them; one along an edge lies on it within what
// rounding leaves, a small share of that distance, and a traced curve (no exact line or arc) within
// its fit as well, 1e-7 of its size. Farther off, it runs beside the edge (a flat 1e-5 deep meets an
// end disk in a chord that close to the rim): the sliver between them is narrower than the distance
// within which the stages take points, vertices and curves for one, so neither reading of it (a cut,
// or the edge itself) is sound.
constexpr double onEdgeShare = 0.05;

// How far the point lies from the face's boundary (its edges, and its rims without edges), where it
// lies within the boundary distance of it.
std::optional<double> offTheBoundary(Vec3d point, const TrimFace& face) {
    std::optional<double> d = face.boundary.nearestWithin(point);
    if (face.rims) {
        const double rim = face.rims->distance(point);
        if (rim < face.boundary.distance()) d = std::min(d.value_or(rim), rim);
    }
    return d;
}

// How far the stretch's quarter points and middle stray from the face's boundary (its edges, and
// its rims without edges) at most, where they all lie within the boundary distance of it yet one
// strays farther than an edge allows.
std::optional<double> besideTheBoundary(const SSIIntersectionCurve& curve, const TrimFace& face, ClosedRange range) {
    if (!(face.boundary.distance() > 0)) return std::nullopt;
    double farthest = 0;
    for (const double f : {0.25, 0.5, 0.75}) {
        const std::optional<double> d =
            offTheBoundary(curve.curve3D.point(range.lower + range.width() * f), face);
        if (!d) return std::nullopt;
        farthest = std::max(farthest, *d);
    }
    double allowed = onEdgeShare * face.boundary.distance();
    if (!curve.curveHint)
        allowed =
            std::max(allowed, ssi::fittingShareOfSize * AABB(curve.curve3D.controlPoints()).diagonalLength());
    if (!(farthest > allowed)) return std::nullopt;
    return farthest;
}

// Whether the stretch is a point at the modelling tolerance lying on a face's boundary: its ends,
// quarter points and middle all within the boundary distance (the snap distance) of its start, and
// its start within that distance of a face's boundary curves. Such a stretch is no feature: where a
// line clipped to the faces' boxes overhangs a face turned by a hair, or a curve is cut at a seam a
// hair from an edge, it is what rounding leaves between two points the stages take for one, and
// its neighbours' ends snap together across it. Beside an edge for its length, it would be refused
// as a sliver.
bool pointOnTheBoundary(const NURBSCurve& curve, ClosedRange range, const TrimFace& faceA, const TrimFace& faceB) {
    const double distance = std::max(faceA.boundary.distance(), faceB.boundary.distance());
    if (!(distance > 0)) return false;
    const Vec3d start = curve.point(range.lower);
    for (const double f : {0.25, 0.5, 0.75, 1.0}) {
        if (!(length(curve.point(range.lower + range.width() * f) - start) <= distance)) return false;
    }
    for (const TrimFace* face : {&faceA, &faceB})
        if (face->boundary.nearestWithin(start) || face->seams.nearestWithin(start)) return true;
    return false;
}

// Whether the stretch cuts the face: it lies inside it, not along its boundary by the trimming's
// sides nor with its ends, quarter points and middle each one point with the boundary
// (`coincidenceDistanceAt`). A line tangent to a face's rim, where a box's side touches a rod's wall
// and crosses its end's plane, lies along the rim to rounding wherever the sides found it inside:
// its chord there is the square root of that rounding times the radius, 1.25e-8 long on a rim of
// radius 5 from a rounding of 4e-18.
bool cutsTheFace(const NURBSCurve& curve, ClosedRange range, FaceSide side, const TrimFace& face,
                 double tol) {
    if (side != FaceSide::inside) return false;
    for (const double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        const Vec3d point = curve.point(range.lower + range.width() * f);
        const std::optional<double> d = offTheBoundary(point, face);
        if (!d || !(*d <= coincidenceDistanceAt(point, tol))) return true;
    }
    return false;
}

// The refusal of faces that meet only within the snap distance of one point, yet not within the
// coincidence distance of it (no rounding of a touch): a hole or a boss that narrow, the wall of a
// step that low. Each stretch of their curves, within the snap distance of its start and of an
// edge or seam it starts on, would be dropped as a point on the boundary, leaving the face it
// bounds kept and joined to nothing (a hole 1e-6 across through a plate: its wall dropped as an
// orphan) or the feature lost (a step 3e-8 high: its floor slanting up to the top). On a model
// larger than everyday parts the bound is the model's modelling tolerance (featureFloor), above the
// snap distance: a hole 5e-4 across through a plate 2e5 long meets it in curves longer than the
// snap, yet its wall, far thinner than what the fits of a model that size hold to, was lost later.
void refuseMeetingAtAPoint(const SSIResult& result, const TrimFace& faceA, const TrimFace& faceB, double tol) {
    const double boundary = std::max(faceA.boundary.distance(), faceB.boundary.distance());
    if (!(boundary > 0) || result.curves.empty()) return;
    const double snap = featureFloor(boundary);
    std::vector<Vec3d> points;
    for (const SSIIntersectionCurve& c : result.curves) {
        const auto& net = c.curve3D.controlPoints();
        points.insert(points.end(), net.begin(), net.end());
    }
    const AABB box(points);
    const double across = box.diagonalLength();
    if (!(across <= snap) || across <= coincidenceDistance(tol)) return;
    std::ostringstream text;
    text << std::setprecision(3) << "they meet only in curves " << across
         << " across, within the modelling tolerance (" << snap
         << ") of one point: a feature smaller than the modelling tolerance, at " << pointText(box.center());
    throw BooleanError(BooleanError::OperationFailed{text.str()});
}

// The refusal of a stretch dropped as a point on the boundary that is a cut from edge to edge: both
// its ends on an edge of either face, its middle off every edge, each beyond the coincidence
// distance. Such a stretch bounds a feature narrower than the snap distance (the end wall of a
// slot 1e-5 wide, the wall of a step 3e-8 high); dropped, the cuts beside it were left open or the
// feature lost. What rounding leaves at an edge (a line clipped to the faces' boxes overhanging a
// face turned by a hair) ends off every edge, where the clipping put it.
void refuseCutFromEdgeToEdge(const NURBSCurve& curve, ClosedRange range, const TrimFace& faceA,
                             const TrimFace& faceB, double tol) {
    const double coincidence = coincidenceDistance(tol);
    const auto offEdges = [&](Vec3d p) {
        for (const TrimFace* face : {&faceA, &faceB}) {
            const std::optional<double> d = face->boundary.nearestWithin(p);
            if (d && *d <= coincidence) return false;
        }
        return true;
    };
    const Vec3d start = curve.point(range.lower);
    const Vec3d end = curve.point(range.upper);
    const Vec3d middle = curve.point((range.lower + range.upper) / 2);
    if (!(length(end - start) > coincidence) || offEdges(start) || offEdges(end) || !offEdges(middle)) return;
    std::ostringstream text;
    text << std::setprecision(3) << "they meet in a cut " << length(end - start)
         << " long from edge to edge, within the modelling tolerance ("
         << std::max(faceA.boundary.distance(), faceB.boundary.distance())
         << ") of one point: a feature smaller than the modelling tolerance, at " << pointText(middle);
    throw BooleanError(BooleanError::OperationFailed{text.str()});
}

// How far the stretch's quarter points and middle stray from a seam of the face at most, where they
// all lie within the snap distance of one, one strays farther than seamContactShare allows, they do
// not all lie on the face's edges (a rim's stretch at the seam's end), and the stretch runs along
// the seam rather than across it.
std::optional<double> besideASeam(const NURBSCurve& curve, const TrimFace& face, ClosedRange range) {
    if (face.seams.empty()) return std::nullopt;
    double farthest = 0;
    bool allOnEdges = true;
    for (const double f : {0.25, 0.5, 0.75}) {
        const Vec3d point = curve.point(range.lower + range.width() * f);
        const std::optional<double> d = face.seams.nearestWithin(point);
        if (!d) return std::nullopt;
        farthest = std::max(farthest, *d);
        const std::optional<double> edge = face.boundary.nearestWithin(point);
        allOnEdges = allOnEdges && edge && *edge <= onEdgeShare * face.boundary.distance();
    }
    if (allOnEdges || !(farthest > seamContactShare * face.seams.distance())) return std::nullopt;
    // A stretch runs beside a seam only where it runs along it (`crossesASeam`).
    if (crossesASeam(curve, face, range.lower, range.upper)) return std::nullopt;
    return farthest;
}

// The refusal of a curve that runs beside an edge of face A or B, closer than the snap distance.
[[noreturn]] void refuseSliver(const NURBSCurve& curve, ClosedRange range, double off, const TrimFace& face,
                               const char* which) {
    std::ostringstream text;
    text << std::setprecision(3) << "they meet along a curve " << off << " from an edge of the face of shape "
         << which << ", within the modelling tolerance (" << face.boundary.distance()
         << ") of it but not along it: a feature smaller than the modelling tolerance, at "
         << pointText(curve.point((range.lower + range.upper) / 2));
    throw BooleanError(BooleanError::OperationFailed{text.str()});
}

// A strip between a stretch and the edge it is taken along leaves the other face's surface at a
// sine of at least this where its side of that face is told by the face's normal; at a shallower
// angle (faces meeting nearly tangent) the strip is left as trimming leaves it.
constexpr double stripLeavesSine = 1e-3;

// The refusal of a stretch taken along an edge of `face` (within the share of the snap distance an
// edge allows) from farther than the fits hold curves, where the operation keeps the strip of
// `face` between the stretch and that edge. Taken along the edge, the stretch cuts only the other
// face: `face` is left whole there, and the strip goes with its piece across the stretch, which
// the operation drops (the top of a wall 1e-6 thick between two pockets: the second pocket's wall
// ends a hair from the top's edge, the top beside it dropped with the pocket's opening, the result
// open). Where the operation drops the strip (a countersink's cone a hair below its rim meeting a
// hole's wall: the cone's strip lies in the hole), the piece across reaches the edge and the pass
// joining curves a hair apart meets it with the stretch. The strip's side of the other solid is
// told by the other face's outward normal at the stretch's middle: the stretch lies inside that
// face, whose solid lies behind it there.
void refuseKeptStrip(const SSIIntersectionCurve& curve, ClosedRange range, const TrimFace& face,
                     const KeptSide& keeps, const NURBSCurve2D& ownPcurve, const NURBSCurve2D& otherPcurve,
                     const KeptSide& other, double tol, const char* which) {
    if (!other.surface) return;
    const double middle = (range.lower + range.upper) / 2;
    const Vec3d at = curve.curve3D.point(middle);
    const std::optional<double> off = face.boundary.nearestWithin(at);
    if (!off) return;
    // A strip narrower than the fits hold curves to (the stretch and the edge one curve to them) is
    // left to the pass that joins curves a hair apart, which closes it (a countersink's floor 1e-7
    // beyond a hole's wall: its cone meets the wall where the floor's rim was) or refuses the wall
    // or the step it bounds.
    std::vector<Vec3d> samples;
    for (const double f : {0.0, 0.25, 0.5, 0.75, 1.0})
        samples.push_back(curve.curve3D.point(range.lower + range.width() * f));
    if (*off < oneCurveToTheFits(AABB(samples).diagonalLength(), tol)) return;
    // A stretch beyond the edge, off the face, has no strip of it beside it.
    LoopBoxes boxes(face.loops, &face.loopBoxes);
    if (!face.loops.empty() && !insideLoops(ownPcurve.point(middle), face.loops, boxes)) return;
    // Beside a rim without an edge, the nearest edge is not the strip's.
    if (face.rims && !(face.rims->distance(at) > *off)) return;
    const std::optional<Vec3d> edge = face.boundary.foot(at);
    if (!edge) return;
    const Vec2d uv = otherPcurve.point(middle);
    const Vec3d normal = other.surface->normal(uv.x, uv.y) * (other.forward ? 1.0 : -1.0);
    const Vec3d across = *edge - at;
    const double sine = dot(across, normal) / length(across);
    if (!(std::abs(sine) >= stripLeavesSine)) return;
    const bool stripInsideOther = sine < 0;
    if (stripInsideOther != keeps.keptInsideOther) return;
    std::ostringstream text;
    text << std::setprecision(3) << "they meet along a curve " << *off
         << " from an edge of the face of shape " << which
         << ", taken along the edge within the modelling tolerance (" << face.boundary.distance()
         << "), while the operation keeps the strip of the face between them: a feature smaller than the "
            "modelling tolerance, at "
         << pointText(at);
    throw BooleanError(BooleanError::OperationFailed{text.str()});
}

// The refusal of a curve that runs beside a seam of face A or B, closer than the snap distance: the
// stages would take it for one along the seam (a seam's ends are vertices, which snap the cut's),
// and the solid would be made off by the strip between them.
[[noreturn]] void refuseBesideASeam(const SSIIntersectionCurve& cut, ClosedRange range, double off,
                                    const TrimFace& face, const char* which) {
    const NURBSCurve& curve = cut.curve3D;
    const double middle = (range.lower + range.upper) / 2;
    std::ostringstream text;
    text << std::setprecision(3) << "they meet along a curve " << off << " beside the seam of the face of shape "
         << which << " (where its surface starts and ends again), within the modelling tolerance ("
         << face.seams.distance()
         << ") of it but not on it: the face cannot be cut that near its seam (a circle drawn to start "
            "elsewhere moves the seam), at "
         << pointText(curve.point((range.lower + range.upper) / 2));
    const bool ofA = which[0] == 'A';
    throw CutBesideASeam(text.str(), ofA, curve.point(middle));
}

}  // namespace

std::vector<TrimmedSSICurve> trimSSICurves(const SSIResult& result, const TrimFace& faceA,
                                           const TrimFace& faceB, double tolerance,
                                           const std::optional<KeptSides>& keptSides) {
    std::vector<TrimmedSSICurve> pieces;
    if (result.relation != SSISurfaceRelation::intersecting) return pieces;
    const double tol = tolerance;
    for (const SSIIntersectionCurve& curve : result.curves) {
        if (!evaluable(curve.curve3D) || !evaluable(curve.pcurveA) || !evaluable(curve.pcurveB))
            throw BooleanError(BooleanError::SSIFailure{
                "An intersection curve cannot be evaluated: its curve or a (u, v) curve has too few control "
                "points, or points or weights that are not numbers"});
        std::vector<SharedStretch> kept = ssi::handlingCurveFailures(
            [&] {
                return sharedStretches(sidesAlongFace(curve.pcurveA, &curve.curve3D, faceA, tol),
                                       sidesAlongFace(curve.pcurveB, &curve.curve3D, faceB, tol), curve.curve3D,
                                       tol);
            },
            [](const ZintrelError& error) -> std::vector<SharedStretch> {
                // A curve that cannot be trimmed is no proof that the faces do not meet along it.
                throw BooleanError(BooleanError::SSIFailure{
                    std::string("An intersection curve cannot be trimmed to the faces: ") + error.what()});
            });
        // Where every stretch runs along an edge of one face and cuts the other nowhere, the faces touch
        // at their edges and bound no feature of their own: a face the other solid cuts meets it
        // in pairs of its own. The stretches, each within the snap distance of a point on the
        // boundary, are dropped below.
        const bool touchAtEdges = std::ranges::all_of(kept, [&](const SharedStretch& s) {
            return (s.onA == FaceSide::boundary || s.onB == FaceSide::boundary) &&
                   !cutsTheFace(curve.curve3D, s.range, s.onA, faceA, tol) &&
                   !cutsTheFace(curve.curve3D, s.range, s.onB, faceB, tol);
        });
        if (!kept.empty() && !touchAtEdges) refuseMeetingAtAPoint(result, faceA, faceB, tol);
        std::erase_if(kept, [&](const SharedStretch& s) {
            if (!((s.onA == FaceSide::boundary || s.onB == FaceSide::boundary) &&
                  pointOnTheBoundary(curve.curve3D, s.range, faceA, faceB)))
                return false;
            refuseCutFromEdgeToEdge(curve.curve3D, s.range, faceA, faceB, tol);
            return true;
        });
        for (const SharedStretch& stretch : kept) {
            if (const auto off = besideTheBoundary(curve, faceA, stretch.range))
                refuseSliver(curve.curve3D, stretch.range, *off, faceA, "A");
            if (const auto off = besideTheBoundary(curve, faceB, stretch.range))
                refuseSliver(curve.curve3D, stretch.range, *off, faceB, "B");
            if (keptSides && stretch.onA == FaceSide::boundary && stretch.onB == FaceSide::inside)
                refuseKeptStrip(curve, stretch.range, faceA, keptSides->a, curve.pcurveA, curve.pcurveB,
                                keptSides->b, tol, "A");
            if (keptSides && stretch.onB == FaceSide::boundary && stretch.onA == FaceSide::inside)
                refuseKeptStrip(curve, stretch.range, faceB, keptSides->b, curve.pcurveB, curve.pcurveA,
                                keptSides->a, tol, "B");
            if (const auto off = besideASeam(curve.curve3D, faceA, stretch.range))
                refuseBesideASeam(curve, stretch.range, *off, faceA, "A");
            if (const auto off = besideASeam(curve.curve3D, faceB, stretch.range))
                refuseBesideASeam(curve, stretch.range, *off, faceB, "B");
        }
        // Along the boundary of both faces the curve cuts neither: the faces meet edge to edge.
        std::erase_if(kept, [](const SharedStretch& s) {
            return s.onA == FaceSide::boundary && s.onB == FaceSide::boundary;
        });
        // A closed curve kept whole comes back in two halves: no piece is itself closed.
        const ClosedRange whole = curve.curve3D.parameterRange();
        if (kept.size() == 1 && spansWholeRange(curve.curve3D, kept[0].range.lower, kept[0].range.upper, tol) &&
            samePoint(curve.curve3D.point(whole.lower), curve.curve3D.point(whole.upper), tol)) {
            const SharedStretch only = kept[0];
            const double m = (only.range.lower + only.range.upper) * 0.5;
            kept = {{{only.range.lower, m}, only.onA, only.onB}, {{m, only.range.upper}, only.onA, only.onB}};
        }
        for (const SharedStretch& stretch : kept) {
            const ClosedRange& interval = stretch.range;
            // A stretch that stays at one point: where a curve touches a loop (the circle a hole
            // leaves in a cap, touched from inside by a tool's circle), the crossings found either
            // side of the touching point bound a stretch a rounding long. Kept, it would be a loop
            // of one point. Only within the coincidence distance: a longer one is a feature (the
            // wall of a step 3e-8 high, dropped at 100 store tolerances, left the step's floor
            // slanting up to the top), which the caller refuses when it is below the snap distance.
            // Asked as the cutting of the curve asks it (noLengthBetween), so that what is kept is a
            // piece it can make.
            if (noLengthBetween(curve.curve3D, interval.lower, interval.upper, tol)) continue;
            try {
                NURBSCurve piece = curve.curve3D.subCurve(interval.lower, interval.upper);
                NURBSCurve2D onA = curve.pcurveA.subCurve(interval.lower, interval.upper);
                NURBSCurve2D onB = curve.pcurveB.subCurve(interval.lower, interval.upper);
                const bool wholeCurve = spansWholeRange(curve.curve3D, interval.lower, interval.upper, tol);
                auto hint = wholeCurve ? curve.curveHint : hintCutToPiece(curve.curveHint, piece);
                pieces.push_back({std::move(piece), std::move(onA), std::move(onB), curve.classification,
                                  stretch.onB == FaceSide::boundary, stretch.onA == FaceSide::boundary,
                                  std::move(hint)});
            } catch (const NURBSCurveError& error) {
                // Left out, the piece would leave both faces uncut where the solids meet.
                throw BooleanError(BooleanError::SSIFailure{
                    std::string("An intersection curve cannot be cut to the faces: ") + error.what()});
            }
        }
    }
    return pieces;
}

std::vector<TrimmedSSICurve> trimSSICurves(const SSIResult& result, const TrimLoops& faceALoops,
                                           const TrimLoops& faceBLoops, double tolerance) {
    return trimSSICurves(result, TrimFace{faceALoops, {}}, TrimFace{faceBLoops, {}}, tolerance);
}

}  // namespace zintrel
