// Quadric pairs by branch tracing: the swept surface's generator at angle θ meets the other quadric
// at the roots of a quadratic; roots are followed from sample to sample into branches, cut to a
// cone face's height range and at the surfaces' seams, interpolated and given pcurves.
#include <algorithm>
#include <cmath>
#include <utility>

#include "ZintrelCore/Intersection/internal/QuadricTracing.hpp"
#include "ZintrelCore/Intersection/internal/SSIHelpers.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"

namespace zintrel {
namespace ssi {
namespace {

// The roots are in t, the position along the swept line (model units for a cylinder's height, a
// cone's slant), at a fixed sweep angle.
constexpr double linearGuard = 1e-14;    // a leading coefficient this small (units of its quadratic) is 0
constexpr double rootSlack = 1e-6;       // roots this far (model units) outside the t range are clamped onto it
constexpr double sameRoot = 1e-10;       // two roots closer than this (model units) are one
constexpr int shortRunSamples = 20;      // root runs shorter than this are sampled again
constexpr size_t minimumBranch = 10;     // samples a traced branch needs
constexpr size_t curveSamples = 40;      // samples a curve is interpolated through

std::vector<double> rootsAt(const SolveAt& solveAt, double theta, ClosedRange tRange) {
    const auto [a, b, c] = solveAt(theta);
    std::vector<double> candidates;
    if (std::abs(a) < linearGuard) {
        if (std::abs(b) > linearGuard) candidates.push_back(-c / b);
    } else {
        const double disc = b * b - 4 * a * c;
        if (disc >= 0) {
            candidates.push_back((-b - std::sqrt(disc)) / (2 * a));
            candidates.push_back((-b + std::sqrt(disc)) / (2 * a));
        }
    }
    std::vector<double> roots;
    for (double t : candidates) {
        if (t >= tRange.lower - rootSlack && t <= tRange.upper + rootSlack)
            roots.push_back(std::max(std::min(t, tRange.upper), tRange.lower));
    }
    if (roots.size() == 2 && std::abs(roots[0] - roots[1]) < sameRoot) roots.pop_back();
    return roots;
}

// The θ samples: evenly spaced with both ends, the mandatory angles, and a finer pass over every
// short run of samples that have roots.
std::vector<double> sampleThetas(int steps, ClosedRange range, ClosedRange tRange,
                                 const std::vector<double>& mandatory, const SolveAt& solveAt) {
    const auto sortedUnique = [](std::vector<double> v) {
        std::ranges::sort(v);
        std::vector<double> kept;
        for (double x : v) {
            if (kept.empty() || x - kept.back() > 1e-12) kept.push_back(x);
        }
        return kept;
    };
    std::vector<double> thetas;
    for (int i = 0; i <= steps; ++i) thetas.push_back(range.lower + i * (range.upper - range.lower) / steps);
    for (double m : mandatory) {
        if (range.lower <= m && m <= range.upper) thetas.push_back(m);
    }
    thetas = sortedUnique(std::move(thetas));
    const double step = (range.upper - range.lower) / steps;
    std::vector<double> finer;
    size_t i = 0;
    while (i < thetas.size()) {
        if (rootsAt(solveAt, thetas[i], tRange).empty()) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j + 1 < thetas.size() && !rootsAt(solveAt, thetas[j + 1], tRange).empty()) ++j;
        if (static_cast<int>(j - i + 1) < shortRunSamples) {
            const double lo = std::max(thetas[i] - step, range.lower);
            const double hi = std::min(thetas[j] + step, range.upper);
            for (int k = 0; k <= steps; ++k) finer.push_back(lo + k * (hi - lo) / steps);
        }
        i = j + 1;
    }
    if (finer.empty()) return thetas;
    thetas.insert(thetas.end(), finer.begin(), finer.end());
    return sortedUnique(std::move(thetas));
}

// The u parameter of a point on a face, by the hint's closed form or numerically; nothing
// when it cannot be placed.
std::optional<double> seamParameter(SSIFace face, Vec3d point) {
    constexpr double tolerance = 0.001;  // model units: a traced point lies this close to the face
    std::optional<Vec2d> uv;
    if (face.hint && !std::holds_alternative<SurfaceGeometry::Plane>(face.hint->value()))
        uv = invertPointAnalytical(face.surface, point, face.hint, tolerance);
    if (!uv) {
        try {
            uv = invertPoint(face.surface, point, tolerance, 50);
        } catch (const ZintrelError&) {
            return std::nullopt;
        }
    }
    return uv->x;
}

struct SeamCrossing {
    size_t index;
    SweepPoint point;
};

// Consecutive samples closer than this merge before interpolation: a crossing refined next to a
// sample would otherwise leave two near-identical points that the interpolation cannot separate.
Branch mergedSamples(const Branch& piece, double gap) {
    Branch kept;
    for (size_t i = 0; i < piece.size(); ++i) {
        const bool last = i + 1 == piece.size();
        if (!kept.empty() && length(piece[i].point3D - kept.back().point3D) <= gap) {
            if (last) kept.back() = piece[i];  // keep the end itself
            continue;
        }
        kept.push_back(piece[i]);
    }
    return kept;
}

// Cuts a branch where its samples turn a corner: where two branches cross tangentially the
// nearest-root matching may follow one curve in and the other out, and a single interpolated curve
// through that corner would overshoot both surfaces.
std::vector<Branch> splitAtKinks(const Branch& branch) {
    constexpr double cornerCosine = 0.8775825618903728;  // cos(0.5 rad)
    std::vector<Branch> pieces{{}};
    for (size_t i = 0; i < branch.size(); ++i) {
        pieces.back().push_back(branch[i]);
        if (i == 0 || i + 1 >= branch.size()) continue;
        const Vec3d before = branch[i].point3D - branch[i - 1].point3D;
        const Vec3d after = branch[i + 1].point3D - branch[i].point3D;
        const double lengths = length(before) * length(after);
        if (lengths > 0 && dot(before, after) < cornerCosine * lengths) pieces.push_back({branch[i]});
    }
    return pieces;
}

}  // namespace

std::optional<double> solveQuadraticNearest(double a, double b, double c, double near) {
    if (std::abs(a) < linearGuard) {
        if (std::abs(b) > linearGuard) return -c / b;
        return std::nullopt;
    }
    const double disc = b * b - 4 * a * c;
    if (disc < 0) return std::nullopt;
    const double r1 = (-b - std::sqrt(disc)) / (2 * a);
    const double r2 = (-b + std::sqrt(disc)) / (2 * a);
    return std::abs(r1 - near) <= std::abs(r2 - near) ? r1 : r2;
}

std::vector<Branch> traceQuadricBranches(int thetaSteps, ClosedRange thetaRange, ClosedRange tRange,
                                         const std::vector<double>& mandatoryThetas, const SolveAt& solveAt,
                                         const PointAt& pointAt) {
    if (thetaSteps <= 0 || !(thetaRange.upper > thetaRange.lower) || !(tRange.upper >= tRange.lower)) return {};
    struct Active {
        Branch points;
        double lastT;
    };
    std::vector<Active> active;
    std::vector<Branch> finished;
    const double matchLimit = 0.3 * (tRange.upper - tRange.lower);
    std::vector<double> previousRoots;
    double previousTheta = thetaRange.lower;
    for (double theta : sampleThetas(thetaSteps, thetaRange, tRange, mandatoryThetas, solveAt)) {
        const std::vector<double> roots = rootsAt(solveAt, theta, tRange);
        std::vector<bool> branchMatched(active.size(), false);
        std::vector<bool> rootMatched(roots.size(), false);
        const size_t passes = std::min(active.size(), roots.size());
        for (size_t pass = 0; pass < passes; ++pass) {
            double best = INFINITY;
            size_t bestBranch = 0;
            size_t bestRoot = 0;
            for (size_t b = 0; b < active.size(); ++b) {
                if (branchMatched[b]) continue;
                for (size_t r = 0; r < roots.size(); ++r) {
                    if (rootMatched[r]) continue;
                    const double d = std::abs(roots[r] - active[b].lastT);
                    if (d < best) {
                        best = d;
                        bestBranch = b;
                        bestRoot = r;
                    }
                }
            }
            if (!(best < matchLimit)) continue;
            active[bestBranch].points.push_back({theta, roots[bestRoot], pointAt(theta, roots[bestRoot])});
            active[bestBranch].lastT = roots[bestRoot];
            branchMatched[bestBranch] = true;
            rootMatched[bestRoot] = true;
        }
        // Where two branches touch (a double root that does not vanish, as where two equal
        // cylinders cross), one branch ends and another starts one sample away. Each takes the
        // nearest root of the neighbouring sample as its end, so the pieces meet instead of
        // leaving a gap of one sample.
        const auto nearestRoot = [&](const std::vector<double>& candidates, double t) -> std::optional<double> {
            std::optional<double> best;
            for (double c : candidates) {
                if (std::abs(c - t) < matchLimit && (!best || std::abs(c - t) < std::abs(*best - t))) best = c;
            }
            return best;
        };
        for (size_t b = active.size(); b-- > 0;) {
            if (branchMatched[b]) continue;
            if (const auto end = nearestRoot(roots, active[b].lastT))
                active[b].points.push_back({theta, *end, pointAt(theta, *end)});
            if (active[b].points.size() >= 3) finished.push_back(std::move(active[b].points));
            active.erase(active.begin() + static_cast<std::ptrdiff_t>(b));
        }
        for (size_t r = 0; r < roots.size(); ++r) {
            if (rootMatched[r]) continue;
            Active started{{}, roots[r]};
            if (const auto start = nearestRoot(previousRoots, roots[r]))
                started.points.push_back({previousTheta, *start, pointAt(previousTheta, *start)});
            started.points.push_back({theta, roots[r], pointAt(theta, roots[r])});
            active.push_back(std::move(started));
        }
        previousRoots = roots;
        previousTheta = theta;
    }
    for (Active& a : active) {
        if (a.points.size() >= 3) finished.push_back(std::move(a.points));
    }
    std::vector<Branch> result;
    for (Branch& b : finished) {
        if (b.size() >= minimumBranch) result.push_back(std::move(b));
    }
    return result;
}

std::vector<Branch> clipBranchesToConeRange(const std::vector<Branch>& branches, Vec3d coneApex, Vec3d coneAxis,
                                            ClosedRange coneHRange, const SolveAt& solveAt,
                                            const PointAt& pointAt, double tol) {
    const double lo = coneHRange.lower - tol;
    const double hi = coneHRange.upper + tol;
    const auto height = [&](Vec3d p) { return dot(p - coneApex, coneAxis); };
    const auto inside = [&](const SweepPoint& s) {
        const double h = height(s.point3D);
        return lo <= h && h <= hi;
    };
    const auto crossing = [&](const SweepPoint& before, const SweepPoint& after, bool afterOutside) {
        const SweepPoint& outside = afterOutside ? after : before;
        const double target = height(outside.point3D) < lo ? coneHRange.lower : coneHRange.upper;
        double a = before.theta;
        double b = after.theta;
        double near = before.t;
        const double hBefore = height(before.point3D);
        SweepPoint x{(before.theta + after.theta) / 2, (before.t + after.t) / 2,
                     (before.point3D + after.point3D) * 0.5};
        for (int k = 0; k < 20; ++k) {
            const double mid = (a + b) / 2;
            const auto [qa, qb, qc] = solveAt(mid);
            const auto t = solveQuadraticNearest(qa, qb, qc, near);
            if (!t) break;
            x = {mid, *t, pointAt(mid, *t)};
            const double h = height(x.point3D);
            if (std::abs(h - target) < 0.1 * tol) break;
            if ((h < target) == (hBefore < target)) {
                a = mid;
                near = *t;
            } else {
                b = mid;
            }
        }
        return x;
    };
    std::vector<Branch> runs;
    for (const Branch& branch : branches) {
        if (branch.size() < 2) continue;
        Branch run;
        if (inside(branch[0])) run.push_back(branch[0]);
        for (size_t j = 1; j < branch.size(); ++j) {
            const bool was = inside(branch[j - 1]);
            const bool is = inside(branch[j]);
            if (was && is) {
                run.push_back(branch[j]);
            } else if (was && !is) {
                run.push_back(crossing(branch[j - 1], branch[j], true));
                if (run.size() >= 3) runs.push_back(std::move(run));
                run.clear();
            } else if (!was && is) {
                run = {crossing(branch[j - 1], branch[j], false), branch[j]};
            }
        }
        if (run.size() >= 3) runs.push_back(std::move(run));
    }
    return runs;
}

std::vector<Branch> splitBranchAtSeam(const Branch& branch, SSIFace faceA, SSIFace faceB, const SolveAt* solveAt,
                                      const PointAt* pointAt) {
    std::vector<SSIFace> faces;
    for (SSIFace f : {faceA, faceB}) {
        if (!isPartialSweep(f.hint)) faces.push_back(f);
    }
    if (faces.empty() || branch.size() < 2) return {branch};
    const bool refine = solveAt && pointAt;
    std::vector<SeamCrossing> crossings;
    for (SSIFace face : faces) {
        const ClosedRange ru = face.surface.parameterRangeU();
        const double range = ru.width();
        std::vector<std::optional<double>> u;
        for (const SweepPoint& s : branch) u.push_back(seamParameter(face, s.point3D));
        for (size_t r = 1; r < branch.size(); ++r) {
            // An unresolved sample has no u to compare: no crossing is found next to it.
            if (!u[r] || !u[r - 1] || !(std::abs(*u[r] - *u[r - 1]) > 0.4 * range)) continue;
            const SweepPoint& p = branch[r - 1];
            const SweepPoint& q = branch[r];
            const double uPrev = *u[r - 1];
            const double unwrapped = *u[r] < uPrev ? *u[r] + range : *u[r] - range;
            double f = 0.5;
            if (std::abs(unwrapped - uPrev) > 1e-12) {
                const double bound = uPrev < unwrapped ? ru.upper : ru.lower;
                f = std::max(std::min((bound - uPrev) / (unwrapped - uPrev), 0.99), 0.01);
            }
            SweepPoint at{p.theta + (q.theta - p.theta) * f, p.t + (q.t - p.t) * f,
                          p.point3D + (q.point3D - p.point3D) * f};
            if (refine) {
                double a = p.theta;
                double b = q.theta;
                double near = p.t;
                int halvings = 0;
                for (; halvings < 20; ++halvings) {
                    const double mid = (a + b) / 2;
                    const auto [qa, qb, qc] = (*solveAt)(mid);
                    const auto t = solveQuadraticNearest(qa, qb, qc, near);
                    if (!t) break;
                    const auto uMid = seamParameter(face, (*pointAt)(mid, *t));
                    if (!uMid) break;
                    if (std::abs(*uMid - uPrev) > 0.4 * range) {
                        b = mid;
                    } else {
                        a = mid;
                        near = *t;
                    }
                }
                if (halvings > 10) {
                    const double thetaS = (a + b) / 2;
                    const auto [qa, qb, qc] = (*solveAt)(thetaS);
                    const double t = solveQuadraticNearest(qa, qb, qc, near).value_or((p.t + q.t) / 2);
                    const Vec3d point = (*pointAt)(thetaS, t);
                    const double gap = length(q.point3D - p.point3D);
                    if (length(point - p.point3D) <= 1.5 * gap && length(point - q.point3D) <= 1.5 * gap)
                        at = {thetaS, t, point};
                }
            }
            crossings.push_back({r, at});
        }
    }
    if (crossings.empty()) return {branch};
    // One cut per sample gap; a later surface's crossing at the same gap replaces an earlier one.
    std::vector<SeamCrossing> cuts;
    std::ranges::stable_sort(crossings, {}, &SeamCrossing::index);
    for (const SeamCrossing& c : crossings) {
        if (!cuts.empty() && cuts.back().index == c.index) {
            cuts.back() = c;
        } else {
            cuts.push_back(c);
        }
    }
    std::vector<Branch> pieces;
    size_t previous = 0;
    std::optional<SweepPoint> carried;
    for (const SeamCrossing& cut : cuts) {
        Branch piece;
        if (carried) piece.push_back(*carried);
        piece.insert(piece.end(), branch.begin() + static_cast<std::ptrdiff_t>(previous),
                     branch.begin() + static_cast<std::ptrdiff_t>(cut.index));
        const bool hadSample = cut.index > previous;
        piece.push_back(cut.point);
        if (hadSample) pieces.push_back(std::move(piece));
        carried = cut.point;
        previous = cut.index;
    }
    Branch tail{*carried};
    tail.insert(tail.end(), branch.begin() + static_cast<std::ptrdiff_t>(previous), branch.end());
    if (tail.size() >= 2) pieces.push_back(std::move(tail));
    return pieces;
}

namespace {

std::vector<SSIIntersectionCurve> buildSSICurvesFromBranches(const std::vector<Branch>& branches, SSIFace faceA,
                                                             SSIFace faceB, double tol, const SolveAt* solveAt,
                                                             const PointAt* pointAt) {
    const bool bothPartial = isPartialSweep(faceA.hint) && isPartialSweep(faceB.hint);
    const double extent = std::min(controlBox(faceA.surface).diagonalLength(), controlBox(faceB.surface).diagonalLength());
    const double mergeGap = std::max(10 * tol, 1e-9 * extent);
    std::vector<SSIIntersectionCurve> curves;
    for (const Branch& branch : branches) {
        if (branch.size() < 3) continue;
        std::vector<Branch> pieces;
        for (const Branch& smooth : splitAtKinks(branch)) {
            if (smooth.size() < 2) continue;
            auto split = bothPartial ? std::vector<Branch>{smooth} : splitBranchAtSeam(smooth, faceA, faceB, solveAt, pointAt);
            pieces.insert(pieces.end(), split.begin(), split.end());
        }
        for (const Branch& raw : pieces) {
            const Branch piece = mergedSamples(raw, mergeGap);
            if (piece.size() < 2) continue;
            std::vector<Vec3d> points;
            const size_t n = piece.size();
            if (n > curveSamples) {
                for (size_t l = 0; l < curveSamples; ++l) {
                    const double at = std::floor(static_cast<double>(n - 1) / (curveSamples - 1) * l + 0.5);
                    points.push_back(piece[std::min(n - 1, static_cast<size_t>(at))].point3D);
                }
            } else {
                for (const SweepPoint& s : piece) points.push_back(s.point3D);
            }
            try {
                const int64_t degree = static_cast<int64_t>(std::min<size_t>(points.size(), 4)) - 1;
                const NURBSCurve curve = NURBSCurve::interpolating(points, std::nullopt, degree, tol);
                if (curve.parameterRange().width() < 1e-12) continue;
                auto fitted = checkedCurve({curve, fitPcurveHinted(curve, faceA.surface, faceA.hint, tol),
                                            fitPcurveHinted(curve, faceB.surface, faceB.hint, tol)});
                if (fitted) curves.push_back(std::move(*fitted));
            } catch (const ZintrelError&) {
                // This piece cannot be interpolated or fitted; the others stand.
            }
        }
    }
    return curves;
}

// The frame of the swept surface: unit axis n and the directions u, v across it.
struct SweepFrame {
    Vec3d origin;
    Vec3d n;
    Vec3d u;
    Vec3d v;
    SweepFrame(Vec3d o, Vec3d axis) : origin(o), n(normalize(axis)), u(perpToAxis(n)), v(normalize(cross(n, u))) {}
    Vec3d w(double theta) const { return u * std::cos(theta) + v * std::sin(theta); }
};

ClosedRange computeCylinderTRange(Vec3d origin, Vec3d dir, const NURBSSurface& surface) {
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    double lo = INFINITY;
    double hi = -INFINITY;
    for (double u : {ru.lower, ru.upper}) {
        for (double v : {rv.lower, rv.upper}) {
            const double t = dot(surface.point(u, v) - origin, dir);
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
    }
    return {lo - 0.1 * (hi - lo), hi + 0.1 * (hi - lo)};
}

ClosedRange computeConeTRange(Vec3d apex, Vec3d axis, const NURBSSurface& surface) {
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    double lo = INFINITY;
    double hi = -INFINITY;
    for (int i = 0; i <= 4; ++i) {
        for (int j = 0; j <= 4; ++j) {
            const double h = dot(surface.point(ru.lower + ru.width() * i / 4, rv.lower + rv.width() * j / 4) - apex, axis);
            lo = std::min(lo, h);
            hi = std::max(hi, h);
        }
    }
    return {lo - 0.1 * (hi - lo), hi + 0.1 * (hi - lo)};
}

// Angles about the swept axis of both surfaces' seams (not of partial sweeps).
std::vector<double> seamThetas(const SweepFrame& frame, SSIFace faceA, SSIFace faceB) {
    std::vector<double> thetas;
    for (SSIFace face : {faceA, faceB}) {
        if (isPartialSweep(face.hint)) continue;
        const ClosedRange ru = face.surface.parameterRangeU();
        const ClosedRange rv = face.surface.parameterRangeV();
        const Vec3d e = face.surface.point(ru.lower, (rv.lower + rv.upper) / 2) - frame.origin;
        const Vec3d radial = e - frame.n * dot(e, frame.n);
        if (!(length(radial) > 1e-12)) continue;
        double theta = std::atan2(dot(radial, frame.v), dot(radial, frame.u));
        if (theta < 0) theta += twoPi;
        thetas.push_back(theta);
    }
    return thetas;
}

bool finiteInputs(std::initializer_list<Vec3d> points, std::initializer_list<double> radii) {
    for (const Vec3d& p : points) {
        if (!isFinite(p)) return false;
    }
    for (double r : radii) {
        if (!(r > 0) || !std::isfinite(r)) return false;
    }
    return true;
}

}  // namespace
}  // namespace ssi

SSIResult ssiCylinderCylinderGeneral(const AnalyticSurfaceKind::Cylinder& cylinder1, SSIFace face1,
                                     const AnalyticSurfaceKind::Cylinder& cylinder2, SSIFace face2, double tol) {
    using namespace ssi;
    if (!finiteInputs({cylinder1.axisOrigin, cylinder1.axisDirection, cylinder2.axisOrigin, cylinder2.axisDirection},
                      {cylinder1.radius, cylinder2.radius}) ||
        length(cylinder1.axisDirection) == 0 || length(cylinder2.axisDirection) == 0)
        return SSIResult::disjoint();
    // The smaller cylinder is swept: a small hole in a large shaft spans a few degrees of the
    // shaft's sweep, but every generator of the hole meets the shaft.
    if (cylinder2.radius < cylinder1.radius)
        return swapSSIPcurves(ssiCylinderCylinderGeneral(cylinder2, face2, cylinder1, face1, tol));
    const SweepFrame frame(cylinder1.axisOrigin, cylinder1.axisDirection);
    const Vec3d a2 = normalize(cylinder2.axisDirection);
    const Vec3d m = cross(frame.n, a2);
    const double r = cylinder1.radius;
    const double r2 = cylinder2.radius;
    const SolveAt solveAt = [&](double theta) {
        const Vec3d q = frame.origin - cylinder2.axisOrigin + frame.w(theta) * r;
        const Vec3d qa = cross(q, a2);
        return std::array<double, 3>{lengthSquared(m), 2 * dot(qa, m), lengthSquared(qa) - r2 * r2};
    };
    const PointAt pointAt = [&](double theta, double t) { return frame.origin + frame.w(theta) * r + frame.n * t; };
    const ClosedRange tRange = computeCylinderTRange(frame.origin, frame.n, face1.surface);
    const auto branches =
        traceQuadricBranches(720, {0, twoPi}, tRange, seamThetas(frame, face1, face2), solveAt, pointAt);
    return resultOf(buildSSICurvesFromBranches(branches, face1, face2, tol, &solveAt, &pointAt));
}

SSIResult ssiCylinderSphereGeneral(const AnalyticSurfaceKind::Cylinder& cylinder, SSIFace cylinderFace,
                                   const AnalyticSurfaceKind::Sphere& sphere, SSIFace sphereFace, double tol) {
    using namespace ssi;
    if (!finiteInputs({cylinder.axisOrigin, cylinder.axisDirection, sphere.center}, {cylinder.radius, sphere.radius}) ||
        length(cylinder.axisDirection) == 0)
        return SSIResult::disjoint();
    const SweepFrame frame(cylinder.axisOrigin, cylinder.axisDirection);
    const double r = cylinder.radius;
    const double rs = sphere.radius;
    const SolveAt solveAt = [&](double theta) {
        const Vec3d q = frame.origin - sphere.center + frame.w(theta) * r;
        return std::array<double, 3>{1, 2 * dot(q, frame.n), lengthSquared(q) - rs * rs};
    };
    const PointAt pointAt = [&](double theta, double t) { return frame.origin + frame.w(theta) * r + frame.n * t; };
    const ClosedRange tRange = computeCylinderTRange(frame.origin, frame.n, cylinderFace.surface);
    const auto branches =
        traceQuadricBranches(1440, {0, twoPi}, tRange, seamThetas(frame, cylinderFace, sphereFace), solveAt, pointAt);
    return resultOf(buildSSICurvesFromBranches(branches, cylinderFace, sphereFace, tol, nullptr, nullptr));
}

SSIResult ssiConeCylinderGeneral(const AnalyticSurfaceKind::Cylinder& cylinder, SSIFace cylinderFace,
                                 const AnalyticSurfaceKind::Cone& cone, SSIFace coneFace, double tol) {
    using namespace ssi;
    if (!finiteInputs({cylinder.axisOrigin, cylinder.axisDirection, cone.apex, cone.axisDirection}, {cylinder.radius}) ||
        !std::isfinite(cone.halfAngle.radians()) || length(cylinder.axisDirection) == 0 ||
        length(cone.axisDirection) == 0)
        return SSIResult::disjoint();
    const SweepFrame frame(cylinder.axisOrigin, cylinder.axisDirection);
    const Vec3d k = normalize(cone.axisDirection);
    const double cosAlpha = std::cos(cone.halfAngle.radians());
    const double cos2 = cosAlpha * cosAlpha;
    const double r = cylinder.radius;
    const double nk = dot(frame.n, k);
    const SolveAt solveAt = [&](double theta) {
        const Vec3d q = frame.origin - cone.apex + frame.w(theta) * r;
        const double qk = dot(q, k);
        return std::array<double, 3>{nk * nk - cos2, 2 * (nk * qk - cos2 * dot(q, frame.n)),
                                     qk * qk - cos2 * lengthSquared(q)};
    };
    const PointAt pointAt = [&](double theta, double t) { return frame.origin + frame.w(theta) * r + frame.n * t; };
    const ClosedRange tRange = computeCylinderTRange(frame.origin, frame.n, cylinderFace.surface);
    auto branches =
        traceQuadricBranches(360, {0, twoPi}, tRange, seamThetas(frame, cylinderFace, coneFace), solveAt, pointAt);
    branches = clipBranchesToConeRange(branches, cone.apex, k, computeConeTRange(cone.apex, k, coneFace.surface),
                                       solveAt, pointAt, tol);
    return resultOf(buildSSICurvesFromBranches(branches, cylinderFace, coneFace, tol, &solveAt, &pointAt));
}

SSIResult ssiConeSphereGeneral(const AnalyticSurfaceKind::Cone& cone, SSIFace coneFace,
                               const AnalyticSurfaceKind::Sphere& sphere, SSIFace sphereFace, double tol) {
    using namespace ssi;
    if (!finiteInputs({cone.apex, cone.axisDirection, sphere.center}, {sphere.radius}) ||
        !std::isfinite(cone.halfAngle.radians()) || length(cone.axisDirection) == 0)
        return SSIResult::disjoint();
    const SweepFrame frame(cone.apex, cone.axisDirection);
    const double alpha = cone.halfAngle.radians();
    const double cosAlpha = std::cos(alpha);
    const double sinAlpha = std::sin(alpha);
    const double rs = sphere.radius;
    const Vec3d f = cone.apex - sphere.center;
    const auto g = [&](double theta) { return frame.n * cosAlpha + frame.w(theta) * sinAlpha; };
    const SolveAt solveAt = [&](double theta) {
        return std::array<double, 3>{1, 2 * dot(g(theta), f), lengthSquared(f) - rs * rs};
    };
    const PointAt pointAt = [&](double theta, double s) { return frame.origin + g(theta) * s; };
    const ClosedRange heights = computeConeTRange(cone.apex, frame.n, coneFace.surface);
    double sLo = heights.lower;
    double sHi = heights.upper;
    if (cosAlpha > 1e-10) {
        sLo = heights.lower / cosAlpha;
        sHi = heights.upper / cosAlpha;
    }
    auto branches = traceQuadricBranches(360, {0, twoPi}, {sLo - rs, sHi + rs}, seamThetas(frame, coneFace, sphereFace),
                                         solveAt, pointAt);
    branches = clipBranchesToConeRange(branches, cone.apex, frame.n, heights, solveAt, pointAt, tol);
    return resultOf(buildSSICurvesFromBranches(branches, coneFace, sphereFace, tol, &solveAt, &pointAt));
}

}  // namespace zintrel
