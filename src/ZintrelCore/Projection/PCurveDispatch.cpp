// Pcurves by surface kind: the planar projection, the closed forms on extruded and revolved faces
// (profile search, meridian search, iso-parameter tests), their check against the 3D curve, the
// fallbacks to the sampled fit, and the entry that reads curve and surface from B-rep records.
#include "ZintrelCore/Projection/PCurveDispatch.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Geometry/CurveMakers.hpp"
#include "ZintrelCore/Geometry/PlaneFrames.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Projection/PCurveFitting.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"
#include "ZintrelCore/Projection/internal/InversionLimits.hpp"

namespace zintrel {
namespace {

using projection::collapsedScale;
using projection::infinity;
using projection::seamSnapSlack;

// The tolerance argument is a length (model units). A closed-form pcurve must reproduce the curve
// within this many tolerances (model units, measured in space), the slack of the
// revolution's iso test: a closed form that does not apply misses by far more, while curves that lie
// on their face only approximately (fitted intersection curves) keep their exact straight line.
constexpr double closedFormAcceptance = 100;
// Iso-parameter tests: the curve's middle may stray this many tolerances (taken as parameter units,
// as the dispatcher's rules fix it) from the middle of the straight UV line (extruded faces test
// tighter than revolved ones). A straight line that passes is still measured in space above.
constexpr double extrudedIsoSlack = 10;
constexpr double revolutionIsoSlack = 100;
// End parameters this many tolerances (taken as parameter units) apart are one parameter: a closed
// curve around a closed profile (u) or along a closed meridian (v).
constexpr double sameParameterSlack = 10;
// The degree of the sampled fit on extruded faces whose curve has no closed form.
constexpr int64_t extrudedSampledDegree = 3;

// Closest parameter on a curve: a scan of equal steps, then Gauss-Newton steps until one moves the
// point less than closestStepFactor tolerances (model units) along the curve. Speeds below stationarySpeed (model
// units per parameter unit) give no direction to step in.
constexpr int closestScanIntervals = 20;
constexpr int closestMaxSteps = 10;
constexpr double closestStepFactor = 0.001;
constexpr double stationarySpeed = 1e-10;

// Meridian search on a surface of revolution: a scan of equal steps over the profile, a golden-
// section search across the two steps around the best sample, then Gauss-Newton polishing.
constexpr int meridianScanIntervals = 40;
constexpr int goldenMaxSteps = 20;
constexpr double goldenRatio = 1.618033988749895;
constexpr double goldenStopFactor = 0.001;  // tolerances, taken as parameter width
constexpr int polishMaxSteps = 10;
// A turning angle this many tolerances (radians) beyond the revolution's still lies on the face.
constexpr double turnSlack = 10;

double clampTo(double x, ClosedRange range) {
    return std::max(std::min(x, range.upper), range.lower);
}

// The straight pcurve from a to b: degree 1, weights (1, 1), knots (0, 0, 1, 1).
NURBSCurve2D straightLine(Vec2d a, Vec2d b) {
    return NURBSCurve2D::line(a, b, exactCurveRecordTolerance);
}

// The pcurve made of the given (u, v) control points with the curve's degree, weights and knots.
NURBSCurve2D withControlPoints(const NURBSCurve& curve, const std::vector<Vec2d>& uv) {
    std::vector<Vec3d> points;
    points.reserve(uv.size());
    for (const Vec2d p : uv) points.push_back({p.x, p.y, 0});
    return NURBSCurve2D(NURBSCurve(curve.degree(), std::move(points), curve.weights(), curve.knots(),
                                   exactCurveRecordTolerance));
}

// The curve's points the closed forms are decided on: start, middle, end and the quarter point.
struct CurvePoints {
    Vec3d start;
    Vec3d middle;
    Vec3d end;
    Vec3d quarter;
};

CurvePoints curvePoints(const NURBSCurve& curve) {
    const ClosedRange r = curve.parameterRange();
    return {curve.point(r.lower), curve.point((r.lower + r.upper) / 2), curve.point(r.upper),
            curve.point(r.lower + 0.25 * (r.upper - r.lower))};
}

// The closed-form pcurve when it reproduces the curve within closedFormAcceptance tolerances;
// otherwise CannotAchieveTolerance, which sends the dispatcher to the sampled fit.
NURBSCurve2D accepted(NURBSCurve2D pcurve, const NURBSCurve& curve, const NURBSSurface& surface,
                      double tolerance) {
    const double deviation = maxPCurveDeviation(pcurve, curve, surface);
    if (!(deviation <= closedFormAcceptance * tolerance)) {
        throw PCurveError(PCurveError::CannotAchieveTolerance{deviation, tolerance});
    }
    return pcurve;
}

// A profile parameter range with no width has no fractions to map to.
ClosedRange requireParameterWidth(const NURBSCurve& profile) {
    const ClosedRange range = profile.parameterRange();
    if (!(range.width() > 0) || !std::isfinite(range.width())) {
        throw PCurveError(PCurveError::InsufficientSamples{});
    }
    return range;
}

// ---- Closest parameter on a curve --------------------------------------------------------------------

// The parameter of the curve point nearest `point`: the nearest of 21 equally spaced samples (the
// first of equal distances), refined, when it is not within `tolerance`, by at most closestMaxSteps
// Gauss-Newton steps δ = ((C − P)·C′) / (C′·C′) in parameter units, clamped to the range. The best
// parameter met is returned, so a step that overshoots costs nothing. Never throws.
double closestParameter(Vec3d point, const NURBSCurve& curve, double tolerance) {
    const ClosedRange range = curve.parameterRange();
    double best = range.lower;
    double bestDistance = infinity;
    for (int i = 0; i <= closestScanIntervals; ++i) {
        const double t = range.lower + range.width() * i / closestScanIntervals;
        const double d = length(curve.point(t) - point);
        if (d < bestDistance) {
            best = t;
            bestDistance = d;
        }
    }
    if (bestDistance < tolerance) return best;

    double t = best;
    for (int step = 0; step < closestMaxSteps; ++step) {
        const Vec3d derivative = curve.firstDerivatives(t)[1];
        const double speedSquared = dot(derivative, derivative);
        if (!(std::sqrt(speedSquared) > stationarySpeed)) break;
        const double delta = dot(curve.point(t) - point, derivative) / speedSquared;
        t = clampTo(t - delta, range);
        const double d = length(curve.point(t) - point);
        if (d < bestDistance) {
            best = t;
            bestDistance = d;
        }
        if (!(std::abs(delta) * std::sqrt(speedSquared) >= closestStepFactor * tolerance)) break;
    }
    return best;
}

// ---- Extruded faces ---------------------------------------------------------------------------------

// The map from points of an extruded face back to its parameters. The face is the profile swept
// along d = direction / L (L = |direction|, the height at v = 1), each cross-section at height h
// scaled about the scaling centre C by s = draftedSweepScale(draft, h). When C lies e above the
// profile's plane the scaling also lifts every point by e·(1 − s), so a point's measured height above
// the profile's start is h·(1 − tan(draft)·e); for the extrusions the kernel builds e = 0.
class ExtrudedFaceMap {
public:
    ExtrudedFaceMap(const SurfaceType::Extruded& face, const NURBSSurface& surface, double tolerance)
        : face_(face),
          surface_(surface),
          tolerance_(tolerance),
          profileRange_(requireParameterWidth(face.profile)),
          u_(surface.parameterRangeU()),
          v_(surface.parameterRangeV()),
          L_(length(face.direction)),
          d_(normalize(face.direction)),
          base_(face.profile.point(profileRange_.lower)),
          tanDraft_(std::tan(face.draftAngle.radians())),
          drafted_(std::abs(tanDraft_) > noDraftTangent) {
        const double lift = dot(face.scalingCenter - base_, d_);
        centre_ = face.scalingCenter - d_ * lift;
        heightStretch_ = drafted_ ? 1 - tanDraft_ * lift : 1;
        if (!(std::abs(heightStretch_) > collapsedScale))
            throw PCurveError(PCurveError::InsufficientSamples{});
    }

    // A direction no longer than the tolerance sweeps nothing to measure heights along: points are
    // then inverted numerically.
    bool hasHeight() const { return L_ > tolerance_; }
    bool isDrafted() const { return drafted_; }

    // The fraction of the height at the point, clamped to the v range.
    double heightFraction(Vec3d p) const { return clampTo(height(p) / L_, v_); }

    // (u, v) of a point of the face: its height fraction, and the profile parameter of the point
    // moved back down onto the profile's plane with the scaling of its cross-section undone.
    Vec2d map(Vec3d p) const {
        if (!hasHeight()) return invertPoint(surface_, p, tolerance_, inversionIterations);
        const double v = heightFraction(p);
        Vec3d onProfile = p - d_ * dot(p - base_, d_);
        if (drafted_) {
            const double s = NURBSSurface::draftedSweepScale(face_.draftAngle, L_ * v);
            if (std::abs(s) > collapsedScale) onProfile = centre_ + (onProfile - centre_) / s;
        }
        const double tau = closestParameter(onProfile, face_.profile, tolerance_);
        return {u_.lower + (u_.upper - u_.lower) * (tau - profileRange_.lower) / profileRange_.width(), v};
    }

    // Undrafted faces of a straight, uniformly weighted profile A → B of some length are the affine
    // image of their parameter rectangle, so every point of their plane, on the face or not, maps
    // back exactly (affineMap): v = height / L and u the fraction along A → B.
    bool isAffine() const {
        const NURBSCurve& profile = face_.profile;
        return !drafted_ && hasHeight() && profile.degree() == 1 && profile.controlPoints().size() == 2 &&
               profile.weights()[0] == profile.weights()[1] &&
               lengthSquared(profile.controlPoints()[1] - profile.controlPoints()[0]) > 0;
    }
    Vec2d affineMap(Vec3d p) const {
        const Vec3d a = face_.profile.controlPoints()[0];
        const Vec3d chord = face_.profile.controlPoints()[1] - a;
        const double measured = dot(p - base_, d_);
        const double f = dot(p - d_ * measured - a, chord) / lengthSquared(chord);
        return {u_.lower + (u_.upper - u_.lower) * f, measured / L_};
    }

    ClosedRange uRange() const { return u_; }
    const NURBSCurve& profile() const { return face_.profile; }
    ClosedRange profileRange() const { return profileRange_; }

private:
    // The height of the cross-section through p above the profile's start.
    double height(Vec3d p) const { return dot(p - base_, d_) / heightStretch_; }

    const SurfaceType::Extruded& face_;
    const NURBSSurface& surface_;
    double tolerance_;
    ClosedRange profileRange_;
    ClosedRange u_;
    ClosedRange v_;
    double L_;
    Vec3d d_;
    Vec3d base_;
    double tanDraft_;
    bool drafted_;
    Vec3d centre_;
    double heightStretch_ = 1;
};

// The seam coedge at the start or end of the u range: straight between the heights of the curve's
// ends (numerical inversions of the ends on a face without height).
NURBSCurve2D extrudedSeamLine(const ExtrudedFaceMap& map, const NURBSSurface& surface, const CurvePoints& c,
                              SeamHint seamHint, double tolerance) {
    if (!map.hasHeight()) {
        return straightLine(invertPoint(surface, c.start, tolerance, inversionIterations),
                            invertPoint(surface, c.end, tolerance, inversionIterations));
    }
    const double u = seamHint == SeamHint::start ? map.uRange().lower : map.uRange().upper;
    return straightLine({u, map.heightFraction(c.start)}, {u, map.heightFraction(c.end)});
}

// The closed form on an extruded face, or nothing when the curve needs the sampled fit at
// extrudedSampledDegree. Throws whenever the closed form fails; the dispatcher then fits by samples.
std::optional<NURBSCurve2D> extrudedPcurve(const NURBSCurve& curve, const NURBSSurface& surface,
                                           const SurfaceType::Extruded& face, double tolerance,
                                           SeamHint seamHint) {
    const ExtrudedFaceMap map(face, surface, tolerance);
    const CurvePoints c = curvePoints(curve);
    if (seamHint == SeamHint::start || seamHint == SeamHint::end) {
        return accepted(extrudedSeamLine(map, surface, c, seamHint, tolerance), curve, surface, tolerance);
    }

    const Vec2d uv0 = map.map(c.start);
    const Vec2d uvm = map.map(c.middle);
    const Vec2d uv1 = map.map(c.end);
    Vec2d start = uv0;
    Vec2d end = uv1;
    const ClosedRange pr = map.profileRange();
    const bool closedProfile =
        length(map.profile().point(pr.lower) - map.profile().point(pr.upper)) < tolerance;
    // A closed curve whose ends sit at one profile parameter of a closed profile runs once around
    // it; the quarter point tells which way.
    if (closedProfile && length(c.start - c.end) < tolerance &&
        std::abs(uv1.x - uv0.x) < sameParameterSlack * tolerance) {
        const ClosedRange u = map.uRange();
        const bool backwards = map.map(c.quarter).x >= (u.lower + u.upper) / 2;
        start = {backwards ? u.upper : u.lower, uv0.y};
        end = {backwards ? u.lower : u.upper, uv1.y};
    }
    if (length(uvm - (start + end) / 2.0) <= extrudedIsoSlack * tolerance) {
        return accepted(straightLine(start, end), curve, surface, tolerance);
    }

    if (map.isAffine()) {
        std::vector<Vec2d> uv;
        uv.reserve(curve.controlPoints().size());
        for (const Vec3d& p : curve.controlPoints()) uv.push_back(map.affineMap(p));
        return accepted(withControlPoints(curve, uv), curve, surface, tolerance);
    }
    return std::nullopt;
}

// ---- Revolved faces ------------------------------------------------------------------------------------

// The map from points of a surface of revolution back to its parameters: u turns about the axis
// (the lower end at the profile, the upper end at the signed angle), v runs along the profile.
// Turning angles are measured about the axis in the sense of the revolution, so negative angles turn
// about −axis, and become u through the exact arc parameterisation (arcFraction).
class RevolutionFaceMap {
public:
    RevolutionFaceMap(const SurfaceType::Revolution& face, const NURBSSurface& surface, double tolerance)
        : face_(face),
          tolerance_(tolerance),
          axis_(face.axis),
          turnAxis_(face.angle.radians() < 0 ? -axis_.direction : axis_.direction),
          turn_(std::abs(face.angle.radians())),
          profileRange_(requireParameterWidth(face.profile)),
          u_(surface.parameterRangeU()),
          v_(surface.parameterRangeV()) {}

    // (u, v) of a point of the face. Throws InversionFailed where no turning parameter exists.
    Vec2d map(Vec3d p) const {
        const double B = length(axis_.radial(p));
        if (B < tolerance_) {
            const double u = face_.seamHint == SeamHint::end ? u_.upper : u_.lower;
            return {u, vAt(closestParameter(p, face_.profile, tolerance_))};
        }
        if (face_.seamHint == SeamHint::start)
            return {u_.lower, vAt(closestParameter(p, face_.profile, tolerance_))};
        if (face_.seamHint == SeamHint::end) {
            const Vec3d back = rotatePoint(p, face_.axis, -face_.angle);
            return {u_.upper, vAt(closestParameter(back, face_.profile, tolerance_))};
        }
        const Vec3d pHat = axis_.radial(p) / B;
        const double tau = meridianParameter(axis_.axial(p), B, pHat);
        const Vec3d rQ = axis_.radial(face_.profile.point(tau));
        const double rQLength = length(rQ);
        const double theta = rQLength < tolerance_ ? 0 : turning(rQ / rQLength, pHat);
        const std::optional<double> fraction = arcFraction(theta, turn_);
        if (!fraction) throw PCurveError(PCurveError::InversionFailed{p});
        return {clampTo(u_.lower + (u_.upper - u_.lower) * *fraction, u_), vAt(tau)};
    }

    ClosedRange vRange() const { return v_; }

private:
    double vAt(double tau) const {
        return v_.lower + (v_.upper - v_.lower) * (tau - profileRange_.lower) / profileRange_.width();
    }

    // The angle from the profile's radial direction qHat to the point's pHat about the turning axis,
    // in [0, 2π); a turn within seamSnapSlack tolerances of a full one is the seam at 0.
    double turning(Vec3d qHat, Vec3d pHat) const {
        double theta = std::atan2(dot(turnAxis_, cross(qHat, pHat)), dot(qHat, pHat));
        if (theta < 0) theta += twoPi;
        if (theta > twoPi - seamSnapSlack * tolerance_) theta = 0;
        return theta;
    }

    // How far the profile point at tau is from the circle the point turns on (axial height w,
    // radius B), and whether the turn from it to the point lies within the revolution.
    struct Candidate {
        double score;
        bool withinTurn;
    };
    Candidate candidate(double tau, double w, double B, Vec3d pHat) const {
        const Vec3d q = face_.profile.point(tau);
        const Vec3d rQ = axis_.radial(q);
        const double rQLength = length(rQ);
        const double score = std::abs(axis_.axial(q) - w) + std::abs(rQLength - B);
        const bool withinTurn =
            rQLength < tolerance_ || turning(rQ / rQLength, pHat) <= turn_ + turnSlack * tolerance_;
        return {score, withinTurn};
    }

    // The profile parameter whose point turns onto the circle (w, B) within the revolution: the best
    // of 41 samples, narrowed by golden section across its neighbouring steps (out-of-turn parameters
    // count as infinitely far), then polished by Gauss-Newton on the meridian residual.
    double meridianParameter(double w, double B, Vec3d pHat) const {
        const ClosedRange pr = profileRange_;
        double best = pr.lower;
        double bestScore = infinity;
        for (int i = 0; i <= meridianScanIntervals; ++i) {
            const double tau = pr.lower + pr.width() * i / meridianScanIntervals;
            const Candidate c = candidate(tau, w, B, pHat);
            if (c.withinTurn && c.score < bestScore) {
                best = tau;
                bestScore = c.score;
            }
        }
        if (bestScore < tolerance_) return best;
        best = goldenSection(best, w, B, pHat);
        return polished(best, w, B, pHat);
    }

    double goldenSection(double around, double w, double B, Vec3d pHat) const {
        const double step = profileRange_.width() / meridianScanIntervals;
        double a = std::max(profileRange_.lower, around - step);
        double b = std::min(profileRange_.upper, around + step);
        const auto f = [&](double x) {
            const Candidate c = candidate(x, w, B, pHat);
            return c.withinTurn ? c.score : infinity;
        };
        for (int k = 0; k < goldenMaxSteps && !(b - a < goldenStopFactor * tolerance_); ++k) {
            const double c = b - (b - a) / goldenRatio;
            const double d = a + (b - a) / goldenRatio;
            const double fc = f(c);
            const double fd = f(d);
            const bool keepLower = std::isinf(fd) ? std::isfinite(fc) : fc < fd;
            if (keepLower) {
                b = d;
            } else {
                a = c;
            }
        }
        return (a + b) / 2;
    }

    // Gauss-Newton on r(τ) = (axial(Q) − w, |r(Q)| − B) with Jacobian (â·Q′, r̂(Q)·Q′), kept only
    // while each step improves the score within the turn; it converges quadratically onto a point of
    // the face where the sampled search stops at a fraction of a step.
    double polished(double tau, double w, double B, Vec3d pHat) const {
        double score = candidate(tau, w, B, pHat).score;
        for (int step = 0; step < polishMaxSteps; ++step) {
            const Vec3d q = face_.profile.point(tau);
            const Vec3d rQ = axis_.radial(q);
            const double rQLength = length(rQ);
            if (!(rQLength >= tolerance_)) break;
            const Vec3d derivative = face_.profile.firstDerivatives(tau)[1];
            const Vec2d residual{axis_.axial(q) - w, rQLength - B};
            const Vec2d jacobian{dot(axis_.direction, derivative), dot(rQ / rQLength, derivative)};
            const double jj = dot(jacobian, jacobian);
            if (!(std::sqrt(jj) > stationarySpeed)) break;
            const double delta = dot(residual, jacobian) / jj;
            const double next = clampTo(tau - delta, profileRange_);
            const Candidate c = candidate(next, w, B, pHat);
            if (!c.withinTurn || !(c.score < score)) break;
            tau = next;
            score = c.score;
            if (!(std::abs(delta) * std::sqrt(jj) >= closestStepFactor * tolerance_)) break;
        }
        return tau;
    }

    const SurfaceType::Revolution& face_;
    double tolerance_;
    AxisFrame axis_;
    Vec3d turnAxis_;
    double turn_;
    ClosedRange profileRange_;
    ClosedRange u_;
    ClosedRange v_;
};

// The closed form on a surface of revolution: a straight UV line. Throws NotIsoParameterCurve when
// the curve's middle strays from the line's, and the other PCurveError cases when a point cannot be
// placed or the line does not reproduce the curve; the dispatcher then fits by samples.
NURBSCurve2D revolutionPcurve(const NURBSCurve& curve, const NURBSSurface& surface,
                              const SurfaceType::Revolution& face, double tolerance) {
    const RevolutionFaceMap map(face, surface, tolerance);
    const CurvePoints c = curvePoints(curve);
    const Vec2d uv0 = map.map(c.start);
    const Vec2d uvm = map.map(c.middle);
    const Vec2d uv1 = map.map(c.end);
    const ClosedRange v = map.vRange();
    if (face.seamHint == SeamHint::vStart || face.seamHint == SeamHint::vEnd) {
        const double at = face.seamHint == SeamHint::vStart ? v.lower : v.upper;
        return accepted(straightLine({uv0.x, at}, {uv1.x, at}), curve, surface, tolerance);
    }

    Vec2d start = uv0;
    Vec2d end = uv1;
    // A closed curve whose ends sit at one profile parameter runs once along a closed profile; the
    // quarter point tells which way.
    if (length(c.start - c.end) < tolerance && std::abs(uv0.y - uv1.y) < sameParameterSlack * tolerance) {
        const bool backwards = map.map(c.quarter).y >= (v.lower + v.upper) / 2;
        start = {uv0.x, backwards ? v.upper : v.lower};
        end = {uv1.x, backwards ? v.lower : v.upper};
    }
    const double deviation = length(uvm - (start + end) / 2.0);
    if (deviation > revolutionIsoSlack * tolerance) {
        throw PCurveError(PCurveError::NotIsoParameterCurve{deviation, revolutionIsoSlack * tolerance});
    }
    return accepted(straightLine(start, end), curve, surface, tolerance);
}

// ---- From B-rep records -----------------------------------------------------------------------------

// The NURBS curve an analytic profile element describes: the line from start to end, or the arc
// made by the curve makers about the origin from the start angle through the signed sweep, then
// placed about the centre in the hint's own angle frame (arcFrame), so that the angles mean what the
// hint means by them. Throws ArcError for a zero sweep.
NURBSCurve profileCurve(const CurveElementType& element, double tolerance) {
    if (const auto* line = element.line()) return NURBSCurve::line(line->start, line->end, tolerance);
    const CurveElementType::Arc& arc = *element.arc();
    const double sweep = arc.direction == ArcDirection::counterclockwise ? arc.sweep() : -arc.sweep();
    const NURBSCurve local =
        NURBSCurve::arc(Vec3d{0, 0, 0}, arc.radius, arc.startAngle,
                        Angle::rad(arc.startAngle.radians() + sweep), std::nullopt, tolerance);
    const ArcFrame frame = arcFrame(arc.plane.normal);
    std::vector<Vec3d> points;
    points.reserve(local.controlPoints().size());
    for (const Vec3d& q : local.controlPoints())
        points.push_back(arc.center + frame.xAxis * q.x + frame.yAxis * q.y);
    return NURBSCurve(local.degree(), std::move(points), local.weights(), local.knots(), tolerance);
}


}  // namespace

std::optional<NURBSCurve2D> planarPcurve(const NURBSCurve& curve, const SurfaceType::Planar& plane) {
    const double uWidth = plane.uRange.width();
    const double vWidth = plane.vRange.width();
    std::vector<Vec3d> fractions;
    fractions.reserve(curve.controlPoints().size());
    for (const Vec3d& q : curve.controlPoints()) {
        const Vec2d p = projectToUV(q, plane.origin, plane.uAxis, plane.vAxis);
        const Vec2d f{(p.x - plane.uRange.lower) / uWidth, (p.y - plane.vRange.lower) / vWidth};
        if (!std::isfinite(f.x) || !std::isfinite(f.y)) return std::nullopt;
        fractions.push_back({f.x, f.y, 0});
    }
    return NURBSCurve2D(NURBSCurve(curve.degree(), std::move(fractions), curve.weights(), curve.knots(),
                                   exactCurveRecordTolerance));
}

SurfaceType surfaceTypeOf(const std::optional<SurfaceGeometry>& hint, double tolerance) {
    if (!hint) return SurfaceType::General{};
    try {
        return std::visit(
            Overloaded{
                [](const SurfaceGeometry::Plane& plane) -> SurfaceType {
                    const Vec3d uAxis = normalize(plane.uAxis);
                    const Vec3d vAxis = normalize(plane.vAxis);
                    if (uAxis == Vec3d{} || vAxis == Vec3d{}) return SurfaceType::General{};
                    return SurfaceType::Planar{plane.origin, uAxis, vAxis, plane.uRange, plane.vRange};
                },
                [&](const SurfaceGeometry::Extruded& extruded) -> SurfaceType {
                    return SurfaceType::Extruded{profileCurve(extruded.profile, tolerance),
                                                 extruded.direction, extruded.draftAngle,
                                                 extruded.scalingCenter};
                },
                [&](const SurfaceGeometry::Revolved& revolved) -> SurfaceType {
                    return SurfaceType::Revolution{profileCurve(revolved.profile, tolerance), revolved.axis,
                                                   revolved.angle, revolved.seamHint};
                },
            },
            hint->value());
    } catch (const ArcError&) {
        return SurfaceType::General{};
    } catch (const NURBSCurveError&) {
        return SurfaceType::General{};
    }
}

NURBSCurve2D invertCurveToUV(const NURBSCurve& curve, const NURBSSurface& surface,
                             const SurfaceType& surfaceType, double tolerance, int64_t targetDegree,
                             SeamHint seamHint) {
    const auto sampled = [&](int64_t degree) {
        return invertCurveToUVNewton(curve, surface, tolerance, degree);
    };
    return std::visit(
        Overloaded{
            [&](const SurfaceType::Planar& plane) {
                if (auto pcurve = planarPcurve(curve, plane)) return std::move(*pcurve);
                return sampled(targetDegree);
            },
            [&](const SurfaceType::Extruded& extruded) {
                // A closed form that fails goes to the sampled fit at the target degree; one that
                // does not apply, to the sampled fit at extrudedSampledDegree first.
                std::optional<std::optional<NURBSCurve2D>> closedForm = unlessFitFails(
                    [&] { return extrudedPcurve(curve, surface, extruded, tolerance, seamHint); });
                if (!closedForm) return sampled(targetDegree);
                if (*closedForm) return std::move(**closedForm);
                // The same fit again would fail the same way, so its error stands.
                if (targetDegree == extrudedSampledDegree) return sampled(targetDegree);
                if (auto fitted = unlessFitFails([&] { return sampled(extrudedSampledDegree); }))
                    return std::move(*fitted);
                return sampled(targetDegree);
            },
            [&](const SurfaceType::Revolution& revolution) {
                try {
                    return revolutionPcurve(curve, surface, revolution, tolerance);
                } catch (const PCurveError&) {
                    return sampled(targetDegree);
                }
            },
            [&](const SurfaceType::General&) { return sampled(targetDegree); },
        },
        surfaceType.value());
}

}  // namespace zintrel
