// Surface-surface intersection results, the pcurve swap, and the one rule by which intersection
// routines fit a curve's image on a surface; with the small helpers the routines share.
#include "ZintrelCore/Intersection/SSIResult.hpp"

#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Values/AABB.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <variant>

#include "ZintrelCore/Geometry/CurveMakers.hpp"
#include "ZintrelCore/Geometry/SurfaceClassification.hpp"
#include "ZintrelCore/Intersection/internal/SSIHelpers.hpp"
#include "ZintrelCore/Projection/PCurveFitting.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"

namespace zintrel {
namespace {

// The fixed length (model units) an intersection curve whose size is not a number is fitted to,
// where others are fitted to fittingShareOfSize of their size.
constexpr double fittingFloor = 1e-4;
// The fits hold their pcurves much closer than the tolerance. A pcurve of cubic spans strays to one
// side of its curve over each span (the spans meet the curve at their ends, with its tangents), so
// the region a face's pcurves bound is off by about half their largest error times their length,
// never averaging out. On a face curved both ways (a sphere, a torus: its parameters' speed varies
// across it) that shows: held to a tenth of the tolerance, a ball cut by a tilted plane came out
// 1.5e-9 of its volume off, and held to a thousandth, 3e-11. On a face straight one way (a plane,
// a cylinder, a cone, a disk, an extrusion) a tenth keeps every cut's volume within 1e-9, and a
// thousandth would cost three times the spans, in every step that reads them after.
constexpr double heldFraction = 1e-1;
constexpr double heldFractionCurvedBothWays = 1e-3;
// The samples are placed on the surface closer still, by this fraction of the tolerance.
constexpr double placedFraction = 1e-5;
// A partial derivative shorter than this share of the longer one (unitless) vanishes: the sample lies
// on a pole of the surface, where that parameter says nothing about the point.
constexpr double vanishingSpeedShare = 1e-9;
// Two parameters of a curve within this share of its range (unitless) are one knot.
constexpr double sameKnotShare = 1e-9;
// A squared partial derivative no larger than this (model units squared) gives no step along it: a
// guard of the division on a singular surface, where the other derivative carries the step.
constexpr double vanishingSquaredSpeed = 1e-14;
// An affine patch's corners are compared within the coincidence distance of the store tolerance, never
// of less than this (model units), so that a tolerance of 0 still accepts a plane's own rounding.
constexpr double smallestAffineTolerance = 1e-12;
// A direction no longer than this (the cross product of a unit axis with a coordinate axis) is no
// direction: the axis runs along that coordinate axis, and the other is taken.
constexpr double alongCoordinateAxis = 1e-10;
// A point lies on a seam where it is this share of its distance from the origin (never below 1) from
// the seam's point beside it: the rounding of a point evaluated on the seam itself.
constexpr double onSeamRoundingShare = 1e-12;

// The adaptive fit's limits: its first samples per knot span of the curve (and at least in all),
// its rounds of halving, and the samples it may place. A curve passing a hair d beside a pole
// sweeps the pole's parameter over a few d and holds only in spans about (held d^3)^(1/4) long
// there: from the first spans, a sixteenth of the curve, some 28 halvings where d is down to the
// held distance (a cut 5e-8 beside a disk's centre needs about 24). Curves that hold stop halving
// long before.
constexpr int samplesPerSpan = 4;
constexpr int firstSamples = 16;
constexpr int halvingRounds = 32;
constexpr size_t mostSamples = 20000;

// A face with a pole (a disk about its centre, a cone at its apex) is held as closely: there the
// speed of one parameter falls to nothing, and a cut passing near the pole sweeps that parameter
// fast over a short length. A tenth left a revolved cylinder, less a box whose side passes 3e-4 from
// the end disk's centre, 4e-5 off in volume.
double heldFractionOn(const NURBSSurface& surface, double tolerance) {
    if (surface.degreeU() >= 2 && surface.degreeV() >= 2) return heldFractionCurvedBothWays;
    return ssi::polesOf(surface, tolerance).empty() ? heldFraction : heldFractionCurvedBothWays;
}

// How close a pcurve must follow its curve on the surface: the held share of the fit's tolerance, but
// never below the rounding of points as far from the origin as the curve's: a ball less a rod a
// million units away had its circles' samples placed 5e-10 off the ball, over the 4.5e-10 held, and
// the fit fell back to one 2e-6 off.
double heldOn(const NURBSSurface& surface, const NURBSCurve& curve, double fitTolerance, double tolerance) {
    double farthest = 0;
    for (const Vec3d& p : curve.controlPoints()) farthest = std::max(farthest, length(p));
    return std::max(heldFractionOn(surface, tolerance) * fitTolerance, roundingAt(farthest));
}

// The whole periods that move a point of the parameter plane onto the surface's ranges, in each
// direction the surface closes: none where it lies in them already, the upper end included. A
// curve that ends on a seam may read that end at the top of the range; moved down a period there,
// its pcurve would run off the bottom, outside the face.
Vec2d periodsOntoRanges(Vec2d p, const NURBSSurface& surface, bool closedU, bool closedV) {
    const auto periods = [](double x, ClosedRange range) {
        const double w = range.width();
        if (!(w > 0) || !std::isfinite(x) || (x >= range.lower && x <= range.upper)) return 0.0;
        return -w * std::floor((x - range.lower) / w);
    };
    return {closedU ? periods(p.x, surface.parameterRangeU()) : 0.0,
            closedV ? periods(p.y, surface.parameterRangeV()) : 0.0};
}

// A point's parameters on a surface, and how far the surface's point there lies from it (the
// parameters stay within the ranges: a point the surface does not reach lies that far off).
struct Placed {
    Vec2d uv;
    double off;
};

// Newton steps from uv towards the point, while they bring the surface's point nearer and it lies
// farther off than the samples are placed. Across a closed direction's seam a step goes on from the
// range's other end: the closed form answers a point a hair short of the seam (within its snap of a
// whole turn) on the seam itself, and held at the range's end the steps could not reach it.
void stepOnto(const NURBSSurface& surface, Vec3d p, double fitTolerance, Placed& at) {
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    const bool closedU = isClosedAcrossU(surface);
    const bool closedV = isClosedAcrossV(surface);
    const auto into = [](double x, ClosedRange range, bool closed) {
        if (closed && (x < range.lower || x > range.upper))
            x -= range.width() * std::floor((x - range.lower) / range.width());
        return std::clamp(x, range.lower, range.upper);
    };
    for (int step = 0; step < 4 && at.off > placedFraction * fitTolerance; ++step) {
        const Vec2d moved =
            at.uv + ssi::parameterStep(surface.partialDerivatives(at.uv.x, at.uv.y), p - surface.point(at.uv.x, at.uv.y));
        const Vec2d next{into(moved.x, ru, closedU), into(moved.y, rv, closedV)};
        const double nextOff = length(surface.point(next.x, next.y) - p);
        if (!(nextOff < at.off)) break;
        at = {next, nextOff};
    }
}

// Beside a pole a row (or column) is a small loop about it. The closed form takes a point within
// its tolerance of the pole for the pole itself and answers the loop's start, up to the loop's
// width off the point, and Newton steps from there cannot turn the parameter half a turn round:
// a cut passing 5e-7 beside a disk's centre could not be placed there, and its pcurve was lost.
// Where the loop through the answer is no longer than the loop round that tolerance (2 pi of it,
// at most twice as long again where a rational arc's parameter runs slower), it is scanned for its
// point nearest the point, and the steps start from there (from the answer, they would slide onto
// the pole itself, nearer the point than the loop's start, and stop there).
constexpr double loopRoundTheTolerance = 16;
constexpr int loopSamples = 64;

std::optional<Placed> roundThePole(const NURBSSurface& surface, Vec3d p, const Placed& at, double fitTolerance) {
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    const auto d = surface.partialDerivatives(at.uv.x, at.uv.y);
    const bool alongU = length(d.du) * ru.width() <= loopRoundTheTolerance * fitTolerance;
    const bool alongV = length(d.dv) * rv.width() <= loopRoundTheTolerance * fitTolerance;
    if (alongU == alongV) return std::nullopt;  // no loop, or the point itself a pole both ways
    const ClosedRange round = alongU ? ru : rv;
    Placed best = at;
    for (int k = 0; k <= loopSamples; ++k) {
        const double s = round.lower + round.width() * k / loopSamples;
        const Vec2d uv = alongU ? Vec2d{s, at.uv.y} : Vec2d{at.uv.x, s};
        const double off = length(surface.point(uv.x, uv.y) - p);
        if (off < best.off) best = {uv, off};
    }
    if (!(best.off < at.off)) return std::nullopt;
    return best;
}

// The closed form may answer within its slack of a hundred tolerances rather than at the point
// itself: a few Newton steps move it onto the point.
// It may also answer a point a hair short of a closed direction's seam with a parameter beyond the
// range's end, on the end span carried on past the seam. That span meets the other end's only at
// the seam itself: away from it their parameters run at different speeds, and the same parameter
// moved by a whole period is another point. The fits read the surface only on its ranges, so the
// parameter is moved by whole periods onto the range first, and the steps start from there: a line
// passing 5e-3 beside a disk's centre, 0.6 units out, was read 8e-3 rad short of its seam, and its
// samples moved a period on lay 1.8e-5 off it, where the fit held to 1e-5.
Placed placed(const NURBSSurface& surface, Vec3d p, const std::optional<SurfaceGeometry>& hint, double fitTolerance) {
    const std::optional<Vec2d> analytic = invertPointAnalytical(surface, p, hint, fitTolerance);
    Vec2d uv = analytic ? *analytic : invertPoint(surface, p, fitTolerance / 10, inversionIterations);
    uv = uv + periodsOntoRanges(uv, surface, isClosedAcrossU(surface), isClosedAcrossV(surface));
    Placed at{uv, length(surface.point(uv.x, uv.y) - p)};
    if (at.off > placedFraction * fitTolerance) {
        if (const auto nearer = roundThePole(surface, p, at, fitTolerance)) at = *nearer;
    }
    stepOnto(surface, p, fitTolerance, at);
    return at;
}

}  // namespace

Vec2d ssi::placeOnSurface(const NURBSSurface& surface, Vec3d p, const std::optional<SurfaceGeometry>& hint,
                     double fitTolerance) {
    return placed(surface, p, hint, fitTolerance).uv;
}

std::optional<std::vector<Vec2d>> ssi::placedAlong(const std::vector<Vec3d>& points, SSIFace face,
                                                   double fitTolerance) {
    if (points.empty()) return std::nullopt;
    const NURBSSurface& surface = face.surface;
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    const bool closedU = isClosedAcrossU(surface);
    const bool closedV = isClosedAcrossV(surface);
    std::vector<Vec2d> uvs;
    std::vector<std::pair<bool, bool>> poles;
    for (const Vec3d& p : points) {
        const std::optional<Vec2d> onSurface =
            unlessFails<PointInversionError>([&] { return placeOnSurface(surface, p, face.hint, fitTolerance); });
        if (!onSurface) return std::nullopt;
        Vec2d uv = *onSurface;
        if (!uvs.empty()) {
            if (closedU) uv.x += ru.width() * std::round((uvs.back().x - uv.x) / ru.width());
            if (closedV) uv.y += rv.width() * std::round((uvs.back().y - uv.y) / rv.width());
        }
        const auto d = surface.partialDerivatives(uv.x, uv.y);
        const double scale = std::max(length(d.du), length(d.dv));
        poles.emplace_back(!(length(d.du) > vanishingSpeedShare * scale),
                           !(length(d.dv) > vanishingSpeedShare * scale));
        uvs.push_back(uv);
    }
    // At a pole one parameter is undefined; an end there takes it from its neighbour, along which
    // the curve runs into the pole.
    if (uvs.size() >= 2) {
        const size_t last = uvs.size() - 1;
        if (poles[0].first) uvs[0].x = uvs[1].x;
        if (poles[0].second) uvs[0].y = uvs[1].y;
        if (poles[last].first) uvs[last].x = uvs[last - 1].x;
        if (poles[last].second) uvs[last].y = uvs[last - 1].y;
    }
    const Vec2d by = periodsOntoRanges(uvs[uvs.size() / 2], surface, closedU, closedV);
    for (Vec2d& uv : uvs) {
        uv = uv + by;
        if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) return std::nullopt;
    }
    return uvs;
}

std::vector<ssi::Pole> ssi::polesOf(const NURBSSurface& surface, double tolerance) {
    std::vector<Pole> poles;
    for (const SurfaceEdge edge : {SurfaceEdge::vMin, SurfaceEdge::vMax})
        if (const auto p = collapsedEdge(surface, edge, tolerance)) poles.push_back({*p, true});
    for (const SurfaceEdge edge : {SurfaceEdge::uMin, SurfaceEdge::uMax})
        if (const auto p = collapsedEdge(surface, edge, tolerance)) poles.push_back({*p, false});
    return poles;
}

double ssi::fittingTolerance(const AABB& box, double tol) {
    // The given tolerance follows the size of the model the curve belongs to (modelScaleInUse), not
    // the curve's own: a part scaled by 1e-3 is fitted as the part is, scaled, while a piece 3e-4
    // long of a line where a hole grazes an everyday rod's end is held to the store's tolerance,
    // a hundred-thousandth of the distance its ends are later joined within. Scaled by its own size
    // it was held to 3.2e-11, below what a line a hair beside a disk's pole can be placed on the
    // disk to (4.1e-10), and the hole was refused.
    const double size = box.diagonalLength();
    const double farthest = std::max({std::abs(box.min.x), std::abs(box.min.y), std::abs(box.min.z),
                                      std::abs(box.max.x), std::abs(box.max.y), std::abs(box.max.z)});
    return std::max({tol * modelScaleInUse(), std::isfinite(size) ? fittingShareOfSize * size : fittingFloor,
                     roundingAt(farthest)});
}

// The pcurve as cubic Hermite spans between samples of the curve placed on the surface: each
// sample's (u, v) continues its neighbour's across a periodic direction, and its derivative is the
// curve's tangent taken through the surface's metric (from either side at a knot of the curve,
// where the curve's parameter may turn its speed). A span whose middle or quarter points lie
// farther than the held fraction of the tolerance from the curve is halved, until every span
// holds; so a pcurve that bends sharply (a circle passing near a sphere's pole) gets its samples
// where it bends. Those points are read on the surface where its net is, moved by whole periods into
// the ranges as the samples were: a pcurve continued over a seam runs outside the ranges, where
// the net's end spans, carried on, leave the surface, and its spans there would never hold.
// At a pole, where one parameter is undefined, an end takes it from its neighbour (the curve runs
// into the pole along it). Throws PCurveError when a sample cannot be placed on the surface within
// the held distance or the spans do not settle.
NURBSCurve2D ssi::adaptivePcurve(const NURBSCurve& curve, const NURBSSurface& surface,
                                 const std::optional<SurfaceGeometry>& hint, double fitTolerance, double tolerance) {
    const ClosedRange r = curve.parameterRange();
    if (!(r.width() > 0) || !(fitTolerance > 0)) throw PCurveError(PCurveError::InsufficientSamples{});
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    const bool closedU = isClosedAcrossU(surface);
    const bool closedV = isClosedAcrossV(surface);
    const std::vector<ssi::Pole> poles = ssi::polesOf(surface, tolerance);
    struct Node {
        double t;
        Vec2d uv;
        Vec2d dIn;   // derivative arriving from the left
        Vec2d dOut;  // and leaving to the right
        bool poleU;  // u undefined here
        bool poleV;
        bool settled = false;  // the span from here holds (it changes only with its two ends)
    };
    const auto continued = [&](Vec2d uv, const Node* from) {
        if (from == nullptr) return uv;
        if (closedU) uv.x += ru.width() * std::round((from->uv.x - uv.x) / ru.width());
        if (closedV) uv.y += rv.width() * std::round((from->uv.y - uv.y) / rv.width());
        return uv;
    };
    // The parameters moved by whole periods into the ranges, where the surface's net is.
    const auto wrapped = [&](Vec2d uv) {
        if (closedU) uv.x -= ru.width() * std::floor((uv.x - ru.lower) / ru.width());
        if (closedV) uv.y -= rv.width() * std::floor((uv.y - rv.lower) / rv.width());
        return Vec2d{std::clamp(uv.x, ru.lower, ru.upper), std::clamp(uv.y, rv.lower, rv.upper)};
    };
    const double knotGap = sameKnotShare * r.width();
    const auto isKnot = [&](double t) {
        return std::any_of(curve.knots().begin(), curve.knots().end(),
                           [&](double k) { return k > r.lower && k < r.upper && std::abs(k - t) <= knotGap; });
    };
    // The curve's tangent at t (from the left or right of a knot) in the surface's parameters at uv;
    // taken twice for every sample, so without derivatives()' list.
    const auto stepAt = [&](double t, Vec2d uv, bool fromLeft) {
        const double at = isKnot(t) ? t + (fromLeft ? -knotGap : knotGap) : t;
        const Vec2d inRange = wrapped(uv);
        return ssi::parameterStep(surface.partialDerivatives(inRange.x, inRange.y), curve.firstDerivatives(at)[1]);
    };
    // How close the spans must hold: the held share of the tolerance, or, where the curve itself
    // lies farther off the surface than that (though within the tolerance), twice as far as its
    // first samples lie: no pcurve comes closer than the curve does. A line where a plane meets a
    // hole lies that far off a disk turned about a placed part's axis, whose written directions
    // stand square to each other only to their last decimal (1e-9 off at the rim of a 15 mm
    // disk); held to a thousandth of its tolerance the fit refused it, and the boolean lost the
    // line.
    double held = heldOn(surface, curve, fitTolerance, tolerance);
    double reach = std::max(held, fitTolerance);
    double farthestOff = 0;
    const auto nodeAt = [&](double t, const Node* from) {
        const Vec3d p = curve.point(t);
        Placed sample;
        try {
            sample = placed(surface, p, hint, fitTolerance);
        } catch (const PointInversionError&) {
            throw PCurveError(PCurveError::InversionFailed{p});
        }
        // A sample the surface does not reach within the held distance (the curve runs past a
        // disk's rim, off the surface's ranges) is a point of the pcurve that far off the curve,
        // and so are the spans beside it however often they are halved: the fit cannot hold, and
        // halving on to the limit of samples cost a boolean seconds for each such curve.
        if (!(sample.off <= reach)) throw PCurveError(PCurveError::InversionFailed{p});
        farthestOff = std::max(farthestOff, sample.off);
        Node node{t, continued(sample.uv, from), {}, {}, false, false};
        // At the pole where any value of the parameter it leaves undefined places the sample within
        // the held distance; farther out that value counts (a cut ending on a disk's seam 5e-7
        // beside its centre, taken for the pole within the fitting tolerance, got its neighbour's
        // u, a quarter turn off the seam, and no span beside it could hold).
        for (const ssi::Pole& pole : poles) {
            if (length(pole.point - p) <= held / 2) (pole.uUndefined ? node.poleU : node.poleV) = true;
        }
        node.dIn = stepAt(t, sample.uv, true);
        node.dOut = stepAt(t, sample.uv, false);
        return node;
    };
    std::vector<double> ts;
    {
        std::vector<double> breaks{r.lower};
        for (double k : curve.knots()) {
            if (k > breaks.back() && k < r.upper) breaks.push_back(k);
        }
        breaks.push_back(r.upper);
        const int per = std::max(samplesPerSpan, firstSamples / static_cast<int>(breaks.size() - 1));
        for (size_t i = 0; i + 1 < breaks.size(); ++i) {
            for (int k = 0; k < per; ++k) ts.push_back(breaks[i] + (breaks[i + 1] - breaks[i]) * k / per);
        }
        ts.push_back(r.upper);
    }
    std::vector<Node> nodes;
    nodes.reserve(ts.size());
    for (double t : ts) nodes.push_back(nodeAt(t, nodes.empty() ? nullptr : &nodes.back()));
    if (farthestOff > held) held = 2 * farthestOff;
    reach = held;
    // Continued from the first sample, which may read either end of a periodic range, the samples
    // move by whole periods onto the face, as the sample at the middle of the curve's range lies.
    // Not the middle one of the list: a short last knot span (a curve cut a hair past a seam) gets
    // as many first samples as the rest, and the middle one is then on the seam, where either end
    // of the range is as near.
    {
        const double middle = (r.lower + r.upper) / 2;
        const auto central = std::min_element(nodes.begin(), nodes.end(), [&](const Node& a, const Node& b) {
            return std::abs(a.t - middle) < std::abs(b.t - middle);
        });
        const Vec2d by = periodsOntoRanges(central->uv, surface, closedU, closedV);
        for (Node& n : nodes) n.uv = n.uv + by;
    }
    // At a pole the undefined parameter of an end is its neighbour's (the curve runs into the pole
    // along it); the metric there, with that parameter, gives the other one's derivative, and the
    // chord the undefined one's.
    const auto settlePoles = [&] {
        const size_t last = nodes.size() - 1;
        for (const auto& [end, next] : {std::pair{size_t{0}, size_t{1}}, std::pair{last, last - 1}}) {
            Node& n = nodes[end];
            if (!n.poleU && !n.poleV) continue;
            if (n.poleU) n.uv.x = nodes[next].uv.x;
            if (n.poleV) n.uv.y = nodes[next].uv.y;
            const Vec2d chord = (nodes[next].uv - n.uv) / (nodes[next].t - n.t);
            for (Vec2d* d : {&n.dIn, &n.dOut}) {
                *d = stepAt(n.t, n.uv, d == &n.dIn);
                if (n.poleU) d->x = chord.x;
                if (n.poleV) d->y = chord.y;
            }
        }
    };
    settlePoles();
    const auto build = [&] {
        std::vector<Vec3d> values;
        std::vector<Vec3d> in;
        std::vector<Vec3d> out;
        std::vector<double> params;
        values.reserve(nodes.size());
        in.reserve(nodes.size());
        out.reserve(nodes.size());
        params.reserve(nodes.size());
        for (const Node& n : nodes) {
            values.push_back({n.uv.x, n.uv.y, 0});
            in.push_back({n.dIn.x, n.dIn.y, 0});
            out.push_back({n.dOut.x, n.dOut.y, 0});
            params.push_back(n.t);
        }
        return NURBSCurve2D(ssi::hermiteCurve(values, in, out, params, exactCurveRecordTolerance));
    };
    for (int round = 0; round < halvingRounds; ++round) {
        const NURBSCurve2D pcurve = build();
        std::vector<Node> refined;
        refined.reserve(2 * nodes.size());
        for (size_t i = 0; i + 1 < nodes.size(); ++i) {
            refined.push_back(nodes[i]);
            // A span that held in an earlier round is the same cubic now: only new spans are read.
            if (nodes[i].settled) continue;
            const double tm = (nodes[i].t + nodes[i + 1].t) / 2;
            if (!(tm > nodes[i].t && tm < nodes[i + 1].t)) continue;
            const auto holds = [&](double f) {
                const double tq = nodes[i].t + (nodes[i + 1].t - nodes[i].t) * f;
                const Vec2d uv = wrapped(pcurve.point(tq));
                return length(surface.point(uv.x, uv.y) - curve.point(tq)) <= held;
            };
            if (holds(0.5) && holds(0.25) && holds(0.75)) {
                refined.back().settled = true;
                continue;
            }
            // Continued from a neighbour whose parameters are defined (not a pole's).
            const bool leftAtPole = nodes[i].poleU || nodes[i].poleV;
            refined.push_back(nodeAt(tm, leftAtPole ? &nodes[i + 1] : &nodes[i]));
        }
        refined.push_back(nodes.back());
        if (refined.size() == nodes.size()) return pcurve;
        if (refined.size() > mostSamples) break;
        nodes = std::move(refined);
        settlePoles();
    }
    throw PCurveError(PCurveError::CannotAchieveTolerance{INFINITY, fitTolerance});
}

CurveTouchesFaceBound::CurveTouchesFaceBound(Vec3d point, double distance)
    : ZintrelError("an intersection curve comes within " + std::to_string(distance) +
                   " of a face's edge without crossing it"),
      at(point),
      margin(distance) {}

SSIError::SSIError(Case c)
    : ZintrelError(std::visit(
          [](const NonFiniteCurve& n) {
              return "SSIError.nonFiniteCurve(curve " + std::to_string(n.index) + ": " + n.part + ")";
          },
          c)),
      value_(std::move(c)) {}

const SSIResult& SSIResult::disjoint() {
    static const SSIResult result{SSISurfaceRelation::disjoint, {}};
    return result;
}

const SSIResult& SSIResult::coincident() {
    static const SSIResult result{SSISurfaceRelation::coincident, {}};
    return result;
}

SSIResult swapSSIPcurves(SSIResult result) {
    for (SSIIntersectionCurve& curve : result.curves) std::swap(curve.pcurveA, curve.pcurveB);
    return result;
}

bool isPartialSweep(const std::optional<SurfaceGeometry>& hint) {
    if (!hint) return false;
    if (const auto* extruded = std::get_if<SurfaceGeometry::Extruded>(&hint->value())) {
        const auto* arc = extruded->profile.arc();
        return arc && !isWholeTurn(*arc);
    }
    if (const auto* revolved = std::get_if<SurfaceGeometry::Revolved>(&hint->value()))
        return !isWholeTurn(*revolved);
    return false;
}

namespace {

// A straight line along an undrafted extrusion's direction runs along one column of it, and the
// surface is straight along its columns: the line's image is the straight (u, v) segment between
// its ends' parameters, exactly (a plane through a rod's axis, a flat or keyway's floor along a
// shaft). Fitted as a cubic, it would cost the trimming a curve to intersect with every loop curve
// numerically. Nothing for other curves and surfaces.
std::optional<NURBSCurve2D> alongAColumn(const NURBSCurve& curve, const NURBSSurface& surface,
                                         const SurfaceGeometry& hint, double tolerance) {
    // An undrafted extrusion of an arc is what classifies as a cylinder.
    const auto* extruded = std::get_if<SurfaceGeometry::Extruded>(&hint.value());
    if (!extruded || !std::holds_alternative<AnalyticSurfaceKind::Cylinder>(classifySurface(hint).value()))
        return std::nullopt;
    if (curve.degree() != 1 || curve.controlPoints().size() != 2 || surface.degreeV() != 1 ||
        surface.controlPoints().size() != 2)
        return std::nullopt;
    const Vec3d start = curve.startPoint();
    const Vec3d end = curve.endPoint();
    const double reach = length(end - start);
    const double directionLength = length(extruded->direction);
    if (!(reach > 0) || !(directionLength > 0) ||
        !(length(cross(end - start, extruded->direction)) / directionLength <= tolerance))
        return std::nullopt;
    const std::optional<Vec2d> from = invertPointAnalytical(surface, start, hint, tolerance);
    const std::optional<Vec2d> to = invertPointAnalytical(surface, end, hint, tolerance);
    if (!from || !to) return std::nullopt;
    // Both ends on one column: a seam's two copies are one column, taken at the start's.
    const double u = from->x;
    return NURBSCurve2D(
        NURBSCurve(1, {Vec3d{u, from->y, 0}, Vec3d{u, to->y, 0}}, {1, 1}, {0, 0, 1, 1}, globalTolerance));
}

}  // namespace

NURBSCurve2D fitPcurveHinted(const NURBSCurve& curve, const NURBSSurface& surface,
                             const std::optional<SurfaceGeometry>& hint, double tolerance, bool unwrapSeam) {
    return ssi::fitPcurve(curve, surface, hint, ssi::fittingTolerance(AABB(curve.controlPoints()), tolerance),
                          tolerance, unwrapSeam);
}

namespace ssi {

NURBSCurve2D fitPcurve(const NURBSCurve& curve, const NURBSSurface& surface,
                       const std::optional<SurfaceGeometry>& hint, double fitTolerance, double tolerance,
                       bool unwrapSeam) {
    constexpr int checkSamples = 48;
    const ClosedRange range = curve.parameterRange();
    // The fits answer on the fractions of the curve's range; the pcurve is moved onto the range
    // itself so that the two meet at equal parameters, and by whole periods onto the face. The
    // exact image on a flat patch comes first, then that of a conic on a cylinder, then the closed
    // form of the hint, then samples placed where the pcurve bends; the older fits stand behind them. The closest one is kept if it is
    // within ten tolerances.
    std::optional<NURBSCurve2D> best;
    double bestDeviation = std::numeric_limits<double>::infinity();
    const double held = heldOn(surface, curve, fitTolerance, tolerance);
    const auto consider = [&](auto&& fit) {
        // A route that fails has no pcurve for the curve; the next one decides.
        std::optional<std::optional<NURBSCurve2D>> fitted = unlessCurveFails([&] { return fit(); });
        if (!fitted || !*fitted) return false;
        std::optional<NURBSCurve2D> pcurve =
            unlessFails<NURBSCurveError>([&] { return intoRange(onRange(**fitted, range), surface); });
        if (!pcurve || !isFinite(*pcurve)) return false;
        const double deviation = pcurveDeviation(*pcurve, curve, surface, checkSamples);
        if (deviation < bestDeviation) {
            bestDeviation = deviation;
            best = std::move(*pcurve);
        }
        return deviation <= held;
    };
    if (consider([&]() -> std::optional<NURBSCurve2D> {
            const auto patch = affinePatch(surface, globalTolerance);
            return patch ? affinePcurve(curve, *patch) : std::nullopt;
        }))
        return *best;
    if (hint && consider([&] { return conicPcurveOnCylinder(curve, surface, *hint, fitTolerance); })) return *best;
    if (hint && consider([&] { return alongAColumn(curve, surface, *hint, fitTolerance); })) return *best;
    if (hint && consider([&] {
            return std::optional(invertCurveToUVAnalytical(curve, surface, *hint, fitTolerance,
                                                           fittedPcurveDegree, unwrapSeam));
        }))
        return *best;
    if (consider([&] { return std::optional(adaptivePcurve(curve, surface, hint, fitTolerance, tolerance)); })) return *best;
    for (double scale : {0.1, 0.01}) {
        if (hint && consider([&] {
                return std::optional(invertCurveToUVAnalytical(curve, surface, *hint, fitTolerance * scale,
                                                               fittedPcurveDegree, unwrapSeam));
            }))
            return *best;
    }
    for (double scale : {1.0, 0.1}) {
        if (consider([&] {
                return std::optional(
                    invertCurveToUVNewton(curve, surface, fitTolerance * scale, fittedPcurveDegree));
            }))
            return *best;
    }
    if (best && bestDeviation <= 10 * fitTolerance) return *best;
    throw PCurveError(PCurveError::CannotAchieveTolerance{bestDeviation, fitTolerance});
}

NURBSCurve2D intoRange(const NURBSCurve2D& pcurve, const NURBSSurface& surface) {
    const bool closedU = isClosedAcrossU(surface);
    const bool closedV = isClosedAcrossV(surface);
    if (!closedU && !closedV) return pcurve;
    const ClosedRange r = pcurve.parameterRange();
    const Vec2d by = periodsOntoRanges(pcurve.point((r.lower + r.upper) / 2), surface, closedU, closedV);
    if (by.x == 0 && by.y == 0) return pcurve;
    std::vector<Vec2d> points = pcurve.controlPoints();
    for (Vec2d& p : points) p = p + by;
    return NURBSCurve2D(pcurve.degree(), points, pcurve.weights(), pcurve.knots(), pcurve.tolerance());
}

Vec2d parameterStep(const NURBSSurface::PartialDerivatives& d, Vec3d step) {
    const double uu = dot(d.du, d.du);
    const double uv = dot(d.du, d.dv);
    const double vv = dot(d.dv, d.dv);
    const double bu = dot(d.du, step);
    const double bv = dot(d.dv, step);
    const double det = uu * vv - uv * uv;
    if (!isSingularForm(uu, uv, vv)) return {(bu * vv - bv * uv) / det, (bv * uu - bu * uv) / det};
    return {uu > vanishingSquaredSpeed ? bu / uu : 0.0, vv > vanishingSquaredSpeed ? bv / vv : 0.0};
}

NURBSCurve hermiteCurve(const std::vector<Vec3d>& values, const std::vector<Vec3d>& derivatives,
                        const std::vector<double>& t, double tol) {
    return hermiteCurve(values, derivatives, derivatives, t, tol);
}

NURBSCurve hermiteCurve(const std::vector<Vec3d>& values, const std::vector<Vec3d>& arriving,
                        const std::vector<Vec3d>& leaving, const std::vector<double>& t, double tol) {
    const size_t n = values.size();
    if (n < 2) throw NURBSCurveError(NURBSCurveError::NonMonotonicKnots{});
    // Three control points a span and a double knot between spans, reserved at once (every sampled
    // pcurve is built from these, round after round).
    std::vector<Vec3d> controlPoints;
    controlPoints.reserve(3 * n - 2);
    controlPoints.push_back(values[0]);
    std::vector<double> knots;
    knots.reserve(2 * n + 4);
    knots.insert(knots.end(), {t[0], t[0], t[0], t[0]});
    for (size_t i = 0; i + 1 < n; ++i) {
        const double span = t[i + 1] - t[i];
        controlPoints.push_back(values[i] + leaving[i] * (span / 3));
        controlPoints.push_back(values[i + 1] - arriving[i + 1] * (span / 3));
        if (i + 2 < n) knots.insert(knots.end(), {t[i + 1], t[i + 1]});
    }
    controlPoints.push_back(values[n - 1]);
    knots.insert(knots.end(), {t[n - 1], t[n - 1], t[n - 1], t[n - 1]});
    std::vector<double> weights(controlPoints.size(), 1.0);
    return NURBSCurve(3, std::move(controlPoints), std::move(weights), std::move(knots), tol);
}

Vec2d AffinePatch::map(Vec3d x) const {
    // Solve d = eU·a + eV·b in the least-squares sense (exact in the plane): the 2×2 Gram system.
    const Vec3d d = x - origin;
    const double uu = dot(eU, eU);
    const double uv = dot(eU, eV);
    const double vv = dot(eV, eV);
    const double du = dot(d, eU);
    const double dv = dot(d, eV);
    const double det = uu * vv - uv * uv;
    const double a = (du * vv - dv * uv) / det;
    const double b = (dv * uu - du * uv) / det;
    return {u.lower + u.width() * a, v.lower + v.width() * b};
}

std::optional<AffinePatch> affinePatch(const NURBSSurface& surface, double tol) {
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    const Vec3d p00 = surface.point(ru.lower, rv.lower);
    const Vec3d p10 = surface.point(ru.upper, rv.lower);
    const Vec3d p01 = surface.point(ru.lower, rv.upper);
    const Vec3d p11 = surface.point(ru.upper, rv.upper);
    const Vec3d eU = p10 - p00;
    const Vec3d eV = p01 - p00;
    const double slack = coincidenceDistance(std::max(tol, smallestAffineTolerance));
    if (!(lengthSquared(eU) > tol * tol) || !(lengthSquared(eV) > tol * tol)) return std::nullopt;
    // Edges parallel to the kernel make no patch: its map divides by the area they span, and loses
    // the rounding over their sine of the patch's size (the plane patches every maker lays out have
    // square corners, so this refuses only slivers no part makes).
    if (areParallel(eU, eV)) return std::nullopt;
    if (!(length(p11 - (p10 + eV)) <= slack)) return std::nullopt;
    AffinePatch patch{p00, eU, eV, ru, rv};
    // Corners alone do not tell a flat parallelogram from a patch that bulges in between.
    for (int i = 1; i < 4; ++i) {
        for (int j = 1; j < 4; ++j) {
            const double fu = i / 4.0;
            const double fv = j / 4.0;
            const Vec3d expected = p00 + eU * fu + eV * fv;
            const Vec3d actual = surface.point(ru.lower + ru.width() * fu, rv.lower + rv.width() * fv);
            if (!(length(actual - expected) <= slack)) return std::nullopt;
        }
    }
    return patch;
}

std::optional<NURBSCurve2D> affinePcurve(const NURBSCurve& curve, const AffinePatch& patch) {
    std::vector<Vec2d> points;
    for (const Vec3d& p : curve.controlPoints()) {
        const Vec2d uv = patch.map(p);
        if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) return std::nullopt;
        points.push_back(uv);
    }
    return NURBSCurve2D(curve.degree(), points, curve.weights(), curve.knots(), exactCurveRecordTolerance);
}

NURBSCurve2D onRange(const NURBSCurve2D& pcurve, ClosedRange range) {
    const ClosedRange own = pcurve.parameterRange();
    if (own == range) return pcurve;
    const double width = own.width();
    if (!(width > 0)) throw NURBSCurveError(NURBSCurveError::NonMonotonicKnots{});
    // The range ends land exactly on the new ends, so the pcurve starts and ends where the curve does.
    std::vector<double> knots = copiedList(pcurve.knots());
    for (double& k : knots) {
        if (k == own.lower) {
            k = range.lower;
        } else if (k == own.upper) {
            k = range.upper;
        } else {
            k = range.lower + (k - own.lower) * (range.width() / width);
        }
    }
    const NURBSCurve& c = pcurve.curve3D();
    return NURBSCurve2D(NURBSCurve(c.degree(), c.controlPoints(), c.weights(), std::move(knots), c.tolerance()));
}

bool isFinite(const NURBSCurve& curve) {
    for (const Vec3d& p : curve.controlPoints()) {
        if (!zintrel::isFinite(p)) return false;
    }
    for (double w : curve.weights()) {
        if (!std::isfinite(w)) return false;
    }
    for (double k : curve.knots()) {
        if (!std::isfinite(k)) return false;
    }
    return true;
}

bool isFinite(const NURBSCurve2D& curve) {
    return isFinite(curve.curve3D());
}

double pcurveDeviation(const NURBSCurve2D& pcurve, const NURBSCurve& curve, const NURBSSurface& surface,
                       int samples) {
    const ClosedRange r = curve.parameterRange();
    double worst = 0;
    for (int i = 0; i <= samples; ++i) {
        const double t = i == samples ? r.upper : r.lower + r.width() * i / samples;
        const Vec2d uv = pcurve.point(t);
        if (!std::isfinite(uv.x) || !std::isfinite(uv.y) || std::abs(uv.x) > 1e12 || std::abs(uv.y) > 1e12)
            return std::numeric_limits<double>::infinity();
        const double d = length(surface.point(uv.x, uv.y) - curve.point(t));
        if (!(d <= worst)) worst = std::isnan(d) ? std::numeric_limits<double>::infinity() : d;
    }
    return worst;
}

bool isFullRevolution(const std::optional<SurfaceGeometry>& hint) {
    return fullRevolutionAxis(hint).has_value();
}

std::optional<Vec3d> fullRevolutionAxis(const std::optional<SurfaceGeometry>& hint) {
    if (!hint) return std::nullopt;
    if (const auto* extruded = std::get_if<SurfaceGeometry::Extruded>(&hint->value())) {
        const auto* arc = extruded->profile.arc();
        if (arc && isWholeTurn(*arc)) return normalize(extruded->direction);
        return std::nullopt;
    }
    if (const auto* revolved = std::get_if<SurfaceGeometry::Revolved>(&hint->value())) {
        if (isWholeTurn(*revolved)) return normalize(revolved->axis.direction);
    }
    return std::nullopt;
}

Vec3d perpToAxis(Vec3d axis) {
    Vec3d v = cross(axis, Vec3d{1, 0, 0});
    if (length(v) < alongCoordinateAxis) v = cross(axis, Vec3d{0, 1, 0});
    return normalize(v);
}

AngleFrame::AngleFrame(Vec3d centrePoint, Vec3d unitAxis)
    : centre(centrePoint), axis(unitAxis), e1(perpToAxis(unitAxis)),
      e2(normalize(cross(unitAxis, perpToAxis(unitAxis)))) {}

std::optional<double> AngleFrame::angleOf(Vec3d p, double tol) const {
    const double x = dot(p - centre, e1);
    const double y = dot(p - centre, e2);
    if (!(std::hypot(x, y) > tol)) return std::nullopt;
    const double a = std::atan2(y, x);
    return a < 0 ? a + twoPi : a;
}

Vec3d AngleFrame::at(double angle, double radius) const {
    return centre + (e1 * std::cos(angle) + e2 * std::sin(angle)) * radius;
}

double counterclockwise(double from, double to) {
    const double d = std::fmod(to - from, twoPi);
    return d < 0 ? d + twoPi : d;
}

std::optional<RowTurn> rowTurn(const NURBSSurface& surface, double v, const AngleFrame& frame, double tol) {
    const ClosedRange ru = surface.parameterRangeU();
    const auto first = frame.angleOf(surface.point(ru.lower, v), tol);
    const auto last = frame.angleOf(surface.point(ru.upper, v), tol);
    const auto middle = frame.angleOf(surface.point((ru.lower + ru.upper) / 2, v), tol);
    if (!first || !last || !middle) return std::nullopt;
    if (counterclockwise(*first, *middle) < counterclockwise(*first, *last))
        return RowTurn{*first, counterclockwise(*first, *last)};
    return RowTurn{*last, counterclockwise(*last, *first)};
}

// Built about the origin in the frame of `from`'s direction, then carried onto the centre: the arc
// maker's chord form would place the centre from the chord, which for a half circle (a chord of
// twice the radius, to rounding) lands it up to 1e-8 of the radius beside where it is.
NURBSCurve arcAbout(Vec3d centre, double radius, Vec3d normal, Vec3d from, Vec3d to, Vec3d through, double tol) {
    const Vec3d n = normalize(normal);
    const Vec3d x = normalize((from - centre) - n * dot(from - centre, n));
    const Vec3d y = cross(n, x);
    const auto turn = [&](Vec3d p) {
        const double a = std::atan2(dot(p - centre, y), dot(p - centre, x));
        return a <= 0 ? a + twoPi : a;
    };
    const double end = turn(to);
    const double sweep = turn(through) < end ? end : end - twoPi;
    if (!isFinite(x) || !std::isfinite(sweep)) throw ArcError(ArcError::CoincidentPoints{});
    const NURBSCurve local = NURBSCurve::arc(Vec3d{0, 0, 0}, radius, Angle::rad(0), Angle::rad(sweep), std::nullopt, tol);
    std::vector<Vec3d> points;
    points.reserve(local.controlPoints().size());
    for (const Vec3d& q : local.controlPoints()) points.push_back((centre + x * q.x) + y * q.y);
    return NURBSCurve(2, std::move(points), local.weights(), local.knots(), tol);
}

std::optional<double> seamCrossing(SSIFace face, int axis, const std::function<Vec3d(double)>& pointAt, double a,
                                   double b, double tol) {
    constexpr int halvings = 60;
    const ClosedRange across = axis == 0 ? face.surface.parameterRangeU() : face.surface.parameterRangeV();
    // h, and how far the point lies from the seam's point beside it.
    struct Off {
        double h;
        double apart;
    };
    const auto off = [&](double s) -> std::optional<Off> {
        const Vec3d p = pointAt(s);
        std::optional<Vec2d> uv = invertPointAnalytical(face.surface, p, face.hint, tol);
        if (!uv) {
            uv = unlessFails<PointInversionError>([&] {
                return invertPoint(face.surface, p, std::max(tol, inversionFloor), inversionIterations);
            });
            if (!uv) return std::nullopt;
        }
        const Vec2d seam = axis == 0 ? Vec2d{across.lower, uv->y} : Vec2d{uv->x, across.lower};
        const auto d = face.surface.partialDerivatives(seam.x, seam.y);
        const Vec3d fromSeam = p - face.surface.point(seam.x, seam.y);
        return Off{dot(fromSeam, axis == 0 ? d.du : d.dv), length(fromSeam)};
    };
    const auto oa = off(a);
    const auto ob = off(b);
    if (!oa || !ob) return std::nullopt;
    // A sample taken on the seam itself (a circle's knot at its top, on a ball's seam) reads either
    // end of the range by rounding, so the jump may lie on either side of it, and h there has the
    // far end's sign as often as not: that end is the crossing. Halving the jump instead stops short
    // of the seam by the inversion's snap, and the pieces of the cut would run over it by as much.
    const double rounding = onSeamRoundingShare * std::max({1.0, length(pointAt(a)), length(pointAt(b))});
    if (!(oa->apart > rounding) && !(ob->apart > rounding)) return std::nullopt;
    if (!(oa->apart > rounding)) return a;
    if (!(ob->apart > rounding)) return b;
    if (!((oa->h < 0) != (ob->h < 0))) return std::nullopt;
    const bool negativeAtA = oa->h < 0;
    for (int k = 0; k < halvings; ++k) {
        const double mid = (a + b) / 2;
        const auto om = off(mid);
        if (!om) return std::nullopt;
        ((om->h < 0) == negativeAtA ? a : b) = mid;
    }
    return (a + b) / 2;
}

AABB controlBox(const NURBSSurface& surface) {
    std::vector<Vec3d> points;
    for (const auto& row : surface.controlPoints()) points.insert(points.end(), row.begin(), row.end());
    return AABB(points);
}

std::pair<double, double> extentAlong(const NURBSSurface& surface, const Vec3d& base, const Vec3d& direction) {
    double lo = INFINITY;
    double hi = -INFINITY;
    for (const auto& row : surface.controlPoints()) {
        for (const Vec3d& p : row) {
            const double t = dot(p - base, direction);
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
    }
    return {lo, hi};
}

std::optional<SSIIntersectionCurve> checkedCurve(SSIIntersectionCurve curve) {
    if (!isFinite(curve.curve3D) || !isFinite(curve.pcurveA) || !isFinite(curve.pcurveB)) return std::nullopt;
    return curve;
}

SSIResult resultOf(std::vector<SSIIntersectionCurve> curves) {
    for (size_t i = 0; i < curves.size(); ++i) {
        const SSIIntersectionCurve& c = curves[i];
        const char* part = !isFinite(c.curve3D)   ? "curve3D"
                           : !isFinite(c.pcurveA) ? "pcurveA"
                           : !isFinite(c.pcurveB) ? "pcurveB"
                                                  : nullptr;
        if (part) throw SSIError(SSIError::NonFiniteCurve{static_cast<int64_t>(i), part});
    }
    if (curves.empty()) return SSIResult::disjoint();
    return SSIResult{SSISurfaceRelation::intersecting, std::move(curves)};
}

}  // namespace ssi
}  // namespace zintrel
