#include "ZintrelCore/Boolean/CurvesAHairApart.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iomanip>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <variant>

#include "ZintrelCore/BRep/PointGrid.hpp"
#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Boolean/BooleanTypes.hpp"
#include "ZintrelCore/Boolean/CurvePoints.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Intersection/internal/SSIHelpers.hpp"
#include "ZintrelCore/Projection/PCurveDispatch.hpp"
#include "ZintrelCore/Projection/PCurveFitting.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"
#include "ZintrelCore/Values/AABB.hpp"

namespace zintrel {

namespace {

// Two curves closer than this many store tolerances, or than the share of their size the
// intersection curves and pcurves are fitted to (ssi::fittingShareOfSize), are one curve to the fits.
constexpr double sameCurveFactor = 100;
// The fractions of a curve looked at on the other face's surface.
constexpr std::array<double, 3> onSurfaceFractions{0.25, 0.5, 0.75};
// Samples of a curve whose feet on a face's surface a new pcurve runs through, and the Gauss-Newton
// steps to each foot (from a hair away); a singular step matrix (isSingularForm: a pole) ends them.
constexpr int footSamples = 48;
constexpr int footSteps = 8;
// Points inside a new pcurve checked against its curve.
constexpr int strayChecks = 32;
// A pcurve's end point and its end control point are one (a clamped end) within this share of
// their size.
constexpr double clampedEndShare = 1e-12;
// The point inversions accept points up to this many tolerances off the surface.
constexpr double inversionReach = 100;
// Two faces beside an edge fold onto each other (the solid between them no thicker than the hair
// their curves run apart) where they leave it in directions whose cosine exceeds this: a wall thinner
// than the fits tell apart, ending in an edge.
constexpr double foldedCosine = 0.999;
// A new pcurve's ends lie where the old one's did when this near, as a share of the surface's
// parameter ranges; else it is taken a period over, where the surface closes that way.
constexpr double sameEndShareOfRange = 1e-3;

// One loop curve of a face.
struct HairUse {
    std::size_t face;
    std::size_t loop;  // 0 the outer loop, h + 1 hole h
    std::size_t index;
    Vec3d start;
    Vec3d end;
    Vec3d middle;
    double same;  // the distance below which another curve is this one to the fits
    bool partnered = false;
};

const NURBSCurve& curveOf(const std::vector<TrimmedFace>& faces, const HairUse& use) {
    const TrimmedFace& face = faces[use.face];
    return use.loop == 0 ? face.outerLoop[use.index] : face.holes[use.loop - 1][use.index];
}

// The loop's pcurves where the face gives one for every curve, else null.
std::vector<NURBSCurve2D>* pcurvesOf(TrimmedFace& face, std::size_t loop) {
    if (loop == 0)
        return face.outerLoopPcurves && face.outerLoopPcurves->size() == face.outerLoop.size()
                   ? &*face.outerLoopPcurves
                   : nullptr;
    if (!face.holePcurves || loop - 1 >= face.holePcurves->size()) return nullptr;
    std::vector<NURBSCurve2D>& list = (*face.holePcurves)[loop - 1];
    return list.size() == face.holes[loop - 1].size() ? &list : nullptr;
}

std::optional<CurveElementType>* hintOf(TrimmedFace& face, std::size_t loop, std::size_t index) {
    if (loop == 0)
        return face.outerLoopHints && index < face.outerLoopHints->size() ? &(*face.outerLoopHints)[index] : nullptr;
    if (!face.holeHints || loop - 1 >= face.holeHints->size()) return nullptr;
    auto& list = (*face.holeHints)[loop - 1];
    return index < list.size() ? &list[index] : nullptr;
}

// Whether the point lies on the face's surface within the distance.
bool liesOnSurface(const TrimmedFace& face, Vec3d p, double within) {
    const double tolerance = within / inversionReach;
    std::optional<Vec2d> uv = invertPointAnalytical(face.surface, p, face.surfaceHint, tolerance);
    if (!uv)
        uv = unlessFails<PointInversionError>(
            [&] { return invertPoint(face.surface, p, tolerance, inversionIterations); });
    return uv && length(face.surface.point(uv->x, uv->y) - p) <= within;
}

bool curveLiesOnSurface(const NURBSCurve& curve, const TrimmedFace& face, double within) {
    const ClosedRange r = curve.parameterRange();
    return std::all_of(onSurfaceFractions.begin(), onSurfaceFractions.end(), [&](double f) {
        return liesOnSurface(face, curve.point(r.lower + r.width() * f), within);
    });
}

// The (u, v) of the point on the surface nearest p, by Gauss-Newton steps from `from`: the old
// pcurve's point at the same share of its range lies a hair away, on the right side of any seam.
Vec2d footFrom(const NURBSSurface& surface, Vec3d p, Vec2d from) {
    Vec2d uv = from;
    for (int step = 0; step < footSteps; ++step) {
        const Vec3d r = surface.point(uv.x, uv.y) - p;
        const NURBSSurface::PartialDerivatives d = surface.partialDerivatives(uv.x, uv.y);
        const double a11 = dot(d.du, d.du);
        const double a12 = dot(d.du, d.dv);
        const double a22 = dot(d.dv, d.dv);
        if (isSingularForm(a11, a12, a22)) break;
        const double det = a11 * a22 - a12 * a12;
        const double b1 = -dot(d.du, r);
        const double b2 = -dot(d.dv, r);
        const Vec2d delta{(a22 * b1 - a12 * b2) / det, (a11 * b2 - a12 * b1) / det};
        uv = uv + delta;
        if (!(length(delta) > 0)) break;
    }
    return uv;
}

// How far the surface along the pcurve strays from the curve, at points inside the pcurve (its ends
// may lie a hair off: the curve's ends are off the surface).
double strayInside(const NURBSCurve2D& pcurve, const NURBSCurve& curve, const NURBSSurface& surface) {
    const ClosedRange r = pcurve.parameterRange();
    double farthest = 0;
    for (int k = 1; k < strayChecks; ++k) {
        const Vec2d uv = pcurve.point(r.lower + r.width() * k / strayChecks);
        const double off = closestOnCurve(curve, surface.point(uv.x, uv.y)).distance;
        if (!(off <= farthest)) farthest = std::isnan(off) ? std::numeric_limits<double>::infinity() : off;
    }
    return farthest;
}

// The pcurve of the curve on the face, in place of the old one (its ends where the old one's were,
// on the same side of any seam). Three ways, the one that holds closest to the curve taken: each
// sample's foot on the surface from the old pcurve's point beside it; on a hinted face each sample
// placed in closed form, as the intersection's own pcurves are; the pcurve dispatch. The latter two
// are taken a period over where the surface closes and that puts their ends in place. The curve's
// ends may lie a hair off the face (snapped to where the cuts met), so none need hold to t there.
// Nothing where no way gives one in place.
std::optional<NURBSCurve2D> pcurveInPlaceOf(const NURBSCurve& curve, const TrimmedFace& face, const NURBSCurve2D& old,
                                            double t) {
    const ClosedRange ur = face.surface.parameterRangeU();
    const ClosedRange vr = face.surface.parameterRangeV();
    const Vec2d slack{sameEndShareOfRange * ur.width(), sameEndShareOfRange * vr.width()};
    const ClosedRange oldRange = old.parameterRange();
    const Vec2d oldStart = old.point(oldRange.lower);
    const Vec2d oldEnd = old.point(oldRange.upper);
    const auto inPlace = [&](const NURBSCurve2D& p) {
        const ClosedRange pr = p.parameterRange();
        const Vec2d ds = p.point(pr.lower) - oldStart;
        const Vec2d de = p.point(pr.upper) - oldEnd;
        return std::abs(ds.x) <= slack.x && std::abs(ds.y) <= slack.y && std::abs(de.x) <= slack.x &&
               std::abs(de.y) <= slack.y;
    };
    std::vector<Vec2d> periods{{0, 0}};
    if (isClosedAcrossU(face.surface)) periods.insert(periods.end(), {{ur.width(), 0}, {-ur.width(), 0}});
    if (isClosedAcrossV(face.surface)) periods.insert(periods.end(), {{0, vr.width()}, {0, -vr.width()}});
    std::optional<NURBSCurve2D> best;
    double bestDeviation = std::numeric_limits<double>::infinity();
    const auto consider = [&](const std::optional<NURBSCurve2D>& made) {
        if (!made) return;
        for (const Vec2d period : periods) {
            NURBSCurve2D moved = made->translated(period);
            if (!inPlace(moved)) continue;
            if (const double deviation = strayInside(moved, curve, face.surface); deviation < bestDeviation) {
                bestDeviation = deviation;
                best = std::move(moved);
            }
            return;
        }
    };
    consider(unlessFitFails([&] {
        const ClosedRange cr = curve.parameterRange();
        std::vector<Vec2d> feet;
        std::vector<double> shares;
        for (int k = 0; k <= footSamples; ++k) {
            const double share = static_cast<double>(k) / footSamples;
            feet.push_back(footFrom(face.surface, curve.point(cr.lower + share * cr.width()),
                                    old.point(oldRange.lower + share * oldRange.width())));
            shares.push_back(share);
        }
        return fitPCurveWithFallback(feet, shares, fittedPcurveDegree, t);
    }));
    if (face.surfaceHint)
        consider(unlessFitFails([&] {
            return invertCurveToUVAnalytical(curve, face.surface, *face.surfaceHint, t, fittedPcurveDegree,
                                             true);
        }));
    consider(unlessFitFails([&] {
        return invertCurveToUV(curve, face.surface, face.surfaceType, t, fittedPcurveDegree, SeamHint::none);
    }));
    return best;
}

// The loop's pcurves as the solid builder fits them where none are given: each curve by the
// pcurve dispatch at the store tolerance, on a revolution with the loop's seam hint for the
// surface's. Nothing where one cannot be fitted.
std::optional<std::vector<NURBSCurve2D>> builderPcurves(const TrimmedFace& face, std::size_t loop, double t) {
    const std::vector<NURBSCurve>& curves = loop == 0 ? face.outerLoop : face.holes[loop - 1];
    std::vector<NURBSCurve2D> pcurves;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const SeamHint seam = loop == 0 && face.outerLoopSeamHints && i < face.outerLoopSeamHints->size()
                                  ? (*face.outerLoopSeamHints)[i]
                                  : SeamHint::none;
        SurfaceType surfaceType = face.surfaceType;
        if (const auto* revolution = std::get_if<SurfaceType::Revolution>(&face.surfaceType.value());
            revolution && loop == 0 && face.outerLoopSeamHints && i < face.outerLoopSeamHints->size()) {
            SurfaceType::Revolution replaced = *revolution;
            replaced.seamHint = seam;
            surfaceType = replaced;
        }
        std::optional<NURBSCurve2D> pcurve = unlessFitFails([&] {
            return invertCurveToUV(curves[i], face.surface, surfaceType, t, fittedPcurveDegree, seam);
        });
        if (!pcurve) return std::nullopt;
        pcurves.push_back(std::move(*pcurve));
    }
    return pcurves;
}

// Gives the loop these pcurves; an empty list leaves them to the builder to fit.
void setPcurves(TrimmedFace& face, std::size_t loop, std::vector<NURBSCurve2D> pcurves) {
    if (loop == 0) {
        if (pcurves.empty())
            face.outerLoopPcurves.reset();
        else
            face.outerLoopPcurves = std::move(pcurves);
        return;
    }
    if (!face.holePcurves) {
        if (pcurves.empty()) return;
        face.holePcurves.emplace(face.holes.size());
    }
    if (loop - 1 < face.holePcurves->size()) (*face.holePcurves)[loop - 1] = std::move(pcurves);
}

// The pcurve with its start (or end) moved to the point, by its first (last) control point; as it
// was where that point is not its end (an end knot not clamped).
NURBSCurve2D withEndAt(const NURBSCurve2D& pcurve, bool start, Vec2d to) {
    std::vector<Vec2d> points = pcurve.controlPoints();
    const ClosedRange r = pcurve.parameterRange();
    Vec2d& end = start ? points.front() : points.back();
    if (length(pcurve.point(start ? r.lower : r.upper) - end) > clampedEndShare * (1 + length(end))) return pcurve;
    end = to;
    return NURBSCurve2D(pcurve.degree(), points, pcurve.weights(), pcurve.knots(), pcurve.tolerance());
}

// How near two ends of (u, v) curves of the face lie to be one end, per direction.
Vec2d slackOf(const TrimmedFace& face) {
    return {sameEndShareOfRange * face.surface.parameterRangeU().width(),
            sameEndShareOfRange * face.surface.parameterRangeV().width()};
}

// The loop's curves before and after curve i that met its old pcurve's ends now meet the new one's,
// so the loop closes in the parameter plane where it closed before (their curves in space end a hair
// off, within the loop tolerance).
void closeLoopOn(std::vector<NURBSCurve2D>& pcurves, std::size_t i, const NURBSCurve2D& replacement, Vec2d slack) {
    const std::size_t n = pcurves.size();
    const auto ends = [](const NURBSCurve2D& p) {
        const ClosedRange r = p.parameterRange();
        return std::pair{p.point(r.lower), p.point(r.upper)};
    };
    const auto near = [&](Vec2d a, Vec2d b) { return std::abs(a.x - b.x) <= slack.x && std::abs(a.y - b.y) <= slack.y; };
    const auto [oldStart, oldEnd] = ends(pcurves[i]);
    const auto [newStart, newEnd] = ends(replacement);
    if (n < 2) return;
    NURBSCurve2D& before = pcurves[(i + n - 1) % n];
    if (near(ends(before).second, oldStart)) before = withEndAt(before, false, newStart);
    NURBSCurve2D& after = pcurves[(i + 1) % n];
    if (near(ends(after).first, oldEnd)) after = withEndAt(after, true, newEnd);
}

// How the face lies beside its loop curve at the curve's middle: its outward normal there, and the
// direction in which it leaves the curve: across the curve, along the surface, into the face (loops
// run with the face on their left about the outward normal).
struct FaceBeside {
    Vec3d normal;
    Vec3d into;
};

// Nothing where the middle cannot be placed on the surface.
std::optional<FaceBeside> faceBeside(const TrimmedFace& face, const NURBSCurve& curve, double within) {
    const ClosedRange r = curve.parameterRange();
    const double middle = (r.lower + r.upper) / 2;
    const Vec3d p = curve.point(middle);
    std::optional<Vec2d> uv = invertPointAnalytical(face.surface, p, face.surfaceHint, within / inversionReach);
    if (!uv)
        uv = unlessFails<PointInversionError>(
            [&] { return invertPoint(face.surface, p, within / inversionReach, inversionIterations); });
    if (!uv) return std::nullopt;
    const Vec3d normal = face.surface.normal(uv->x, uv->y) * (face.normalOutward ? 1.0 : -1.0);
    return FaceBeside{normal, normalize(cross(normal, curve.tangent(middle)))};
}

// How far the curve b stands off the surface the face beside curve a lies on, at a's middle: the
// part across the face of the way from a's middle to b's nearest point. Two coplanar faces that go
// on from each other across an edge (the two ends of a half turn, meeting at its axis) bring curves
// for it that run apart along the plane only, as far as the cuts that ended them differ; a step
// sets its two faces' curves apart across them, by its height.
double heightBetween(const NURBSCurve& a, const FaceBeside& besideA, const NURBSCurve& b) {
    const ClosedRange r = a.parameterRange();
    const Vec3d middle = a.point((r.lower + r.upper) / 2);
    return std::abs(dot(b.point(closestOnCurve(b, middle).param) - middle, besideA.normal));
}

// The refusal of the feature between two faces of the result whose curves for one edge run a hair
// apart: `what` says how they meet.
[[noreturn]] void refuseHair(const std::vector<TrimmedFace>& faces, const HairUse& a, const HairUse& b, double apart,
                             std::size_t bodyFaceEnd, double loopTolerance, const char* what) {
    const auto name = [&](const HairUse& use) {
        return std::string(use.face < bodyFaceEnd ? "a face of shape A" : "a face of shape B");
    };
    std::ostringstream text;
    text << std::setprecision(3) << name(a) << " and " << name(b) << " of the result meet along edges " << apart
         << " apart, within the modelling tolerance (" << loopTolerance << ") of each other, and " << what
         << ": a feature smaller than the modelling tolerance between them, at "
         << pointText(curveOf(faces, a).midPoint());
    throw BooleanError(BooleanError::OperationFailed{text.str()});
}

}  // namespace

void refuseCurvesCollapsedToAPoint(const std::vector<TrimmedFace>& faces, std::size_t bodyFaceEnd,
                                   double loopTolerance) {
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const auto check = [&](const std::vector<NURBSCurve>& loop) {
            for (const NURBSCurve& curve : loop) {
                if (!collapsesToAPoint(curve, loopTolerance)) continue;
                std::ostringstream text;
                text << std::setprecision(3) << (f < bodyFaceEnd ? "a face of shape A" : "a face of shape B")
                     << " of the result has an edge " << AABB(curve.controlPoints()).diagonalLength()
                     << " across, within the modelling tolerance (" << loopTolerance
                     << ") of one point: a feature smaller than the modelling tolerance, at "
                     << pointText(curve.midPoint());
                throw BooleanError(BooleanError::OperationFailed{text.str()});
            }
        };
        check(faces[f].outerLoop);
        for (const auto& hole : faces[f].holes) check(hole);
    }
}

double oneCurveToTheFits(double size, double t) {
    return std::max(sameCurveFactor * t, ssi::fittingShareOfSize * size);
}

std::vector<TrimmedFace> joinCurvesAHairApart(std::vector<TrimmedFace> faces, std::size_t bodyFaceEnd,
                                              double loopTolerance, double t) {
    std::vector<HairUse> uses;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const auto add = [&](std::size_t loop, const std::vector<NURBSCurve>& curves) {
            for (std::size_t i = 0; i < curves.size(); ++i) {
                const NURBSCurve& c = curves[i];
                const double size = AABB(c.controlPoints()).diagonalLength();
                uses.push_back(
                    {f, loop, i, c.startPoint(), c.endPoint(), c.midPoint(), oneCurveToTheFits(size, t)});
            }
        };
        add(0, faces[f].outerLoop);
        for (std::size_t h = 0; h < faces[f].holes.size(); ++h) add(h + 1, faces[f].holes[h]);
    }
    // Curves joining the same end points have their lower x of the two ends within the loop
    // tolerance of each other: a sweep along it, each curve against those after it in that order.
    const auto lowX = [&](const HairUse& u) { return std::min(u.start.x, u.end.x); };
    std::vector<std::size_t> order(uses.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return lowX(uses[x]) < lowX(uses[y]); });
    // So are their lower y and lower z: the corner of the lower coordinates of the two ends lies
    // within √3 loop tolerances, and a grid of those corners finds the candidates among the curves
    // nearby. A drilled body's holes in one column share their lower x, and a sweep along x alone
    // met every curve of the column with every other, cut after cut.
    const auto lowCorner = [&](const HairUse& u) {
        return Vec3d{lowX(u), std::min(u.start.y, u.end.y), std::min(u.start.z, u.end.z)};
    };
    std::optional<PointGrid<std::size_t>> corners = PointGrid<std::size_t>::make(2 * loopTolerance);
    if (corners) {
        corners->reserve(order.size());
        for (std::size_t y = 0; y < order.size(); ++y) corners->insert(lowCorner(uses[order[y]]), y);
    }
    // The places in the sweep's order of the curves after place x that it would meet, in order.
    std::vector<std::size_t> after;
    const auto candidatesAfter = [&](std::size_t x) -> const std::vector<std::size_t>& {
        after.clear();
        const double from = lowX(uses[order[x]]);
        const auto within = [&](std::size_t y) { return y > x && lowX(uses[order[y]]) - from <= loopTolerance; };
        if (corners && corners->visitNear(lowCorner(uses[order[x]]), [&](std::size_t y, Vec3d) {
                if (within(y)) after.push_back(y);
            })) {
            std::sort(after.begin(), after.end());
            return after;
        }
        for (std::size_t y = x + 1; y < order.size() && within(y); ++y) after.push_back(y);
        return after;
    };
    struct Pair {
        double apart;
        std::size_t a, b;
    };
    std::vector<Pair> hairs;
    std::vector<Pair> alongside;  // one curve to the fits, yet not the same curve
    const auto near = [&](Vec3d p, Vec3d q) { return length(p - q) <= loopTolerance; };
    for (std::size_t x = 0; x < order.size(); ++x) {
        HairUse& a = uses[order[x]];
        if (near(a.start, a.end)) continue;
        for (const std::size_t y : candidatesAfter(x)) {
            HairUse& b = uses[order[y]];
            if (b.face == a.face) continue;
            if (!((near(a.start, b.start) && near(a.end, b.end)) || (near(a.start, b.end) && near(a.end, b.start))))
                continue;
            const double same = std::max(a.same, b.same);
            double apart = length(a.middle - b.middle);
            if (!(apart < same) && apart <= 2 * loopTolerance)
                apart = std::min({apart, closestOnCurve(curveOf(faces, b), a.middle).distance,
                                  closestOnCurve(curveOf(faces, a), b.middle).distance});
            if (apart < same) {
                a.partnered = b.partnered = true;
                if (apart >= coincidenceDistance(t)) alongside.push_back({apart, order[x], order[y]});
            } else if (apart <= loopTolerance) {
                hairs.push_back({apart, order[x], order[y]});
            }
        }
    }
    // Curves one to the fits whose faces leave them the same way bound a wall no thicker than the
    // gap between them, ending in an edge (a counterbore 1e-7 outside a hole's wall): built, its two
    // faces would lie back to back.
    for (const Pair& pair : alongside) {
        const HairUse& a = uses[pair.a];
        const HairUse& b = uses[pair.b];
        const double within = std::max(a.same, b.same);
        const std::optional<FaceBeside> besideA = faceBeside(faces[a.face], curveOf(faces, a), within);
        const std::optional<FaceBeside> besideB = faceBeside(faces[b.face], curveOf(faces, b), within);
        if (!besideA || !besideB) continue;
        if (dot(besideA->into, besideB->into) > foldedCosine)
            refuseHair(faces, a, b, pair.apart, bodyFaceEnd, loopTolerance,
                       "their faces leave it back to back (a wall that thin)");
        // Faces going on from each other, facing the same way, with their curves no farther apart
        // across them than the coincidence distance, are one surface continued over the edge: no
        // step between them.
        const bool oneSurface = dot(besideA->normal, besideB->normal) > foldedCosine &&
                              heightBetween(curveOf(faces, a), *besideA, curveOf(faces, b)) < coincidenceDistance(t);
        if (dot(besideA->into, besideB->into) < -foldedCosine && !oneSurface)
            refuseHair(faces, a, b, pair.apart, bodyFaceEnd, loopTolerance,
                       "their faces go on from it side by side (a step that low)");
    }
    std::stable_sort(hairs.begin(), hairs.end(), [](const Pair& x, const Pair& y) { return x.apart < y.apart; });
    for (const Pair& hair : hairs) {
        HairUse& a = uses[hair.a];
        HairUse& b = uses[hair.b];
        if (a.partnered || b.partnered) continue;
        a.partnered = b.partnered = true;
        const double within = std::max(a.same, b.same);
        // The curve on both surfaces is the edge; the other face takes it.
        const bool aOnB = curveLiesOnSurface(curveOf(faces, a), faces[b.face], within);
        const bool bOnA = curveLiesOnSurface(curveOf(faces, b), faces[a.face], within);
        if (aOnB && bOnA) continue;
        if (!aOnB && !bOnA)
            refuseHair(faces, a, b, hair.apart, bodyFaceEnd, loopTolerance,
                       "neither lies on both faces (a ledge or a wall that narrow)");
        const HairUse& edge = aOnB ? a : b;
        const HairUse& taker = aOnB ? b : a;
        TrimmedFace& face = faces[taker.face];
        const NURBSCurve& given = curveOf(faces, edge);
        NURBSCurve curve = length(given.startPoint() - taker.start) <= length(given.startPoint() - taker.end)
                               ? given
                               : given.reversed();
        // The curve lies a hair inside the face, on no seam or boundary line of its surface (a rim's
        // hint would fit its pcurve to the rim again). Its pcurve goes where the old one went: given,
        // or as the builder would fit it, the loop's others then fitted as the builder would too.
        std::vector<NURBSCurve2D>* pcurves = pcurvesOf(face, taker.loop);
        std::optional<std::vector<NURBSCurve2D>> fitted;
        if (!pcurves) {
            fitted = builderPcurves(face, taker.loop, t);
            pcurves = fitted ? &*fitted : nullptr;
        }
        std::optional<NURBSCurve2D> pcurve;
        if (pcurves) pcurve = pcurveInPlaceOf(curve, face, (*pcurves)[taker.index], t);
        if (taker.loop == 0 && face.outerLoopSeamHints && taker.index < face.outerLoopSeamHints->size())
            (*face.outerLoopSeamHints)[taker.index] = SeamHint::none;
        if (pcurve) {
            closeLoopOn(*pcurves, taker.index, *pcurve, slackOf(face));
            (*pcurves)[taker.index] = std::move(*pcurve);
            if (fitted) setPcurves(face, taker.loop, std::move(*fitted));
        } else {
            setPcurves(face, taker.loop, {});  // the builder fits the loop's pcurves
        }
        if (std::optional<CurveElementType>* hint = hintOf(face, taker.loop, taker.index)) hint->reset();
        (taker.loop == 0 ? face.outerLoop[taker.index] : face.holes[taker.loop - 1][taker.index]) = std::move(curve);
    }
    return faces;
}

}  // namespace zintrel
