// Quadric pairs by branch tracing: the swept surface's generator at angle θ meets the other quadric
// (or a plane) at the roots of a quadratic; roots are followed from sample to sample into branches,
// joined where they meet at turning points, cut to both faces and at the surfaces' seams,
// interpolated and given pcurves.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Intersection/internal/QuadricTracing.hpp"
#include "ZintrelCore/Intersection/internal/SSIHelpers.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"
#include "ZintrelCore/Values/AABB.hpp"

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
constexpr int turnApproachSamples = 12;  // samples on each side between a branch end and its turning point
constexpr int turnBisections = 60;       // halvings of the θ gap that holds a turning point
constexpr double sliverOfSampleGap = 1e-3;  // unitless: a piece this short against the mean sample gap is a point
// Two sweep angles this close (radians) are one sample: the sampling's mandatory angles (seams, face
// bounds) that repeat a regular one, and the sample a branch ends at when its neighbour beyond is
// looked up or a partner end at the same sample is sought. Samples lie at least a thousandth of a
// turn apart, so anything this close is the same number reached by two sums.
constexpr double sameSampleAngle = 1e-12;
// The seam line of a face is straight (the generator of a cylinder or cone) when its middle lies
// this close to the chord of its ends, relative to the chord and the ends' distances from the point
// it is measured about (unitless): rounding of the evaluation, not any bend a real profile has.
constexpr double straightSeamShare = 1e-12;
// A seam unwrapped across the period is cut at the bound only where the two samples' parameters
// (unwrapped) lie this far apart (parameter units): a guard of the division that places the bound
// between them, which otherwise takes the middle.
constexpr double unwrappedSpanGuard = 1e-12;
// A curve interpolated through the traced points whose parameter range (chord length, model units)
// is narrower than this is a point: there is nothing to fit a pcurve to.
constexpr double shortestInterpolatedSpan = 1e-12;
// A seam point this close to the sweep axis (model units) has no angle about it: the division that
// gives its direction would be by nothing.
constexpr double onSweepAxis = 1e-12;
// A cone whose half angle's cosine is no larger than this (unitless: about 1e-10 rad short of a right
// angle) is a plane through its apex: its generators' heights cannot be divided by the cosine.
constexpr double flatConeCosine = 1e-10;

// A discriminant within this many units in the last place of its terms (b² and 4ac) is zero: the
// line touches the surface (as a seam line lies tangent to the other surface where a curve touches
// the seam). Rounding leaves such a discriminant a few units either side of zero, and its square
// root would part the double root by about √ε·|b/a|, some 1e-8 of the line's size, or lose it.
constexpr double touchingDiscriminantUlps = 16;

// The real roots of a·t² + b·t + c (the linear root where |a| is below the guard), ascending; a
// touching discriminant gives the double root once.
std::vector<double> quadraticRoots(double a, double b, double c) {
    if (std::abs(a) < linearGuard) {
        if (std::abs(b) > linearGuard) return {-c / b};
        return {};
    }
    const double bb = b * b;
    const double ac4 = 4 * a * c;
    const double disc = bb - ac4;
    if (std::abs(disc) <= touchingDiscriminantUlps * std::numeric_limits<double>::epsilon() * (bb + std::abs(ac4)))
        return {-b / (2 * a)};
    if (disc < 0) return {};
    const double r1 = (-b - std::sqrt(disc)) / (2 * a);
    const double r2 = (-b + std::sqrt(disc)) / (2 * a);
    return {std::min(r1, r2), std::max(r1, r2)};
}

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
            if (kept.empty() || x - kept.back() > sameSampleAngle) kept.push_back(x);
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

// Whether the face closes across a seam: a whole sweep, not a plane nor a partial sweep.
bool hasSeam(SSIFace face) {
    return !isPartialSweep(face.hint) &&
           !(face.hint && std::holds_alternative<SurfaceGeometry::Plane>(face.hint->value()));
}

// The u parameter of a point on a face, by the hint's closed form or numerically; nothing
// when it cannot be placed.
//
// A traced point lies on both surfaces to rounding, so the closed form is asked first with a
// tolerance at rounding level: the analytic inversion snaps turning angles within a hundred
// tolerances (read as radians) below a full turn onto the seam, and at a looser tolerance a point a
// few degrees before the seam would read as on it, cutting the curve there. Points the tight
// inversion refuses are placed within `looseTolerance`.
constexpr double looseTolerance = 0.001;  // model units: a traced point lies this close to the face
constexpr double roundingOfSize = 1e-13;  // unitless: a point's rounding relative to its coordinates

double seamTolerance(Vec3d point) {
    return std::max(globalTolerance, roundingOfSize * std::max({std::abs(point.x), std::abs(point.y), std::abs(point.z)}));
}

std::optional<double> seamParameter(SSIFace face, Vec3d point) {
    const double tightTolerance = seamTolerance(point);
    std::optional<Vec2d> uv;
    if (face.hint && !std::holds_alternative<SurfaceGeometry::Plane>(face.hint->value())) {
        uv = invertPointAnalytical(face.surface, point, face.hint, tightTolerance);
        if (!uv) uv = invertPointAnalytical(face.surface, point, face.hint, looseTolerance);
    }
    if (!uv) {
        try {
            uv = invertPoint(face.surface, point, looseTolerance, inversionIterations);
        } catch (const PointInversionError&) {
            return std::nullopt;
        }
    }
    return uv->x;
}

struct SeamCrossing {
    size_t index;
    SweepPoint point;
};

// A plane's or quadric's implicit function about a local origin (zero on the surface, a polynomial of
// degree at most two in the coordinates) and its gradient; nothing for other surfaces. Taken about a
// point near where it is used, so that a part far from the origin rounds no worse than one at it.
struct Implicit {
    std::function<double(Vec3d)> value;     // of the offset from the local origin
    std::function<Vec3d(Vec3d)> gradient;  // likewise
};

std::optional<Implicit> implicitAbout(const std::optional<SurfaceGeometry>& hint, Vec3d local) {
    const AnalyticSurfaceKind kind = classifySurface(hint);
    if (const auto* plane = std::get_if<AnalyticSurfaceKind::Plane>(&kind.value())) {
        const Vec3d n = normalize(plane->normal);
        const double offset = dot(plane->origin - local, n);
        return Implicit{[=](Vec3d q) { return dot(q, n) - offset; }, [=](Vec3d) { return n; }};
    }
    if (const auto* cylinder = std::get_if<AnalyticSurfaceKind::Cylinder>(&kind.value())) {
        const Vec3d o = cylinder->axisOrigin - local;
        const Vec3d a = normalize(cylinder->axisDirection);
        const double r = cylinder->radius;
        const auto across = [=](Vec3d q) { return (q - o) - a * dot(q - o, a); };
        return Implicit{[=](Vec3d q) { return lengthSquared(across(q)) - r * r; },
                        [=](Vec3d q) { return across(q) * 2; }};
    }
    if (const auto* sphere = std::get_if<AnalyticSurfaceKind::Sphere>(&kind.value())) {
        const Vec3d c = sphere->center - local;
        const double r = sphere->radius;
        return Implicit{[=](Vec3d q) { return lengthSquared(q - c) - r * r; }, [=](Vec3d q) { return (q - c) * 2; }};
    }
    if (const auto* cone = std::get_if<AnalyticSurfaceKind::Cone>(&kind.value())) {
        const Vec3d apex = cone->apex - local;
        const Vec3d a = normalize(cone->axisDirection);
        const double k = std::pow(std::tan(cone->halfAngle.radians()), 2);
        const auto across = [=](Vec3d q) { return (q - apex) - a * dot(q - apex, a); };
        return Implicit{[=](Vec3d q) {
                            const double along = dot(q - apex, a);
                            return lengthSquared(across(q)) - k * along * along;
                        },
                        [=](Vec3d q) { return (across(q) - a * (k * dot(q - apex, a))) * 2; }};
    }
    return std::nullopt;
}

// Where a curve meets a face's seam, when the seam is a straight line (the seam line of a cylinder
// or cone) and the other surface a plane or quadric: the other's implicit function along the line
// is a quadratic, and the meeting is its root nearest `near`. Where the curve touches the seam
// rather than crossing it, the line is tangent to the other surface there: a double root, which
// rounding leaves as two roots close together or none, and the quadratic's vertex is the point.
// Halving on either side of the seam locates a crossing only as well as point inversion tells the
// sides apart near the seam, and a touch only to the square root of rounding; this is exact to
// rounding. Nothing where the seam is not straight, the other surface is no plane or quadric, or no
// meeting lies within `reach` of `near` on the other surface.
std::optional<Vec3d> seamLineMeeting(SSIFace face, SSIFace other, Vec3d near, double reach, double tol) {
    const ClosedRange ru = face.surface.parameterRangeU();
    const ClosedRange rv = face.surface.parameterRangeV();
    const Vec3d from = face.surface.point(ru.lower, rv.lower) - near;
    const Vec3d to = face.surface.point(ru.lower, rv.upper) - near;
    const Vec3d middle = face.surface.point(ru.lower, (rv.lower + rv.upper) / 2) - near;
    const Vec3d d = to - from;
    const double size = length(d);
    if (!(size > 0) ||
        length(middle - (from + to) * 0.5) > straightSeamShare * (size + length(from) + length(to)))
        return std::nullopt;
    const std::optional<Implicit> f = implicitAbout(other.hint, near);
    if (!f) return std::nullopt;
    // f along the line from + d·s is a quadratic in s: three values give it exactly.
    const double f0 = f->value(from);
    const double fHalf = f->value(from + d * 0.5);
    const double f1 = f->value(to);
    const double a = 2 * (f0 + f1 - 2 * fHalf);
    const double b = f1 - f0 - a;
    // The parameter of the point nearest `near` on the line.
    const double s0 = -dot(from, d) / (size * size);
    std::optional<double> s;
    const std::vector<double> roots = quadraticRoots(a, b, f0);
    const auto within = [&](double r) { return std::abs(r - s0) * size <= reach; };
    if (roots.size() == 2 && within(roots.front()) && within(roots.back()) && std::abs(a) > 0) {
        s = -b / (2 * a);
    } else if (roots.empty() && std::abs(a) > 0) {
        s = -b / (2 * a);
    } else {
        for (const double r : roots) {
            if (within(r) && (!s || std::abs(r - s0) < std::abs(*s - s0))) s = r;
        }
    }
    if (!s || !within(*s)) return std::nullopt;
    const Vec3d point = from + d * *s;
    const double slope = length(f->gradient(point));
    if (!(slope > 0) || std::abs(f->value(point)) / slope > coincidenceDistance(tol)) return std::nullopt;
    return near + point;
}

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

double discriminantAt(const SolveAt& solveAt, double theta) {
    const auto [a, b, c] = solveAt(theta);
    return b * b - 4 * a * c;
}

// One end of a traced branch: which branch, whether its last sample (else its first), and the
// sample there.
struct BranchEnd {
    size_t branch;
    bool last;
    SweepPoint point;
};

// Where two roots of the generator's quadratic meet and vanish between two samples, the curve turns
// back: its generator touches the other surface at the turning point θ*, and the branch of the near
// roots and that of the far roots are one curve through it. The turn lies between a branch end at θe
// (real roots) and the sample beyond it (none): found by halving on the discriminant, it is joined
// to both ends through samples at θ* + (θe − θ*)·(j/J)², whose roots spread evenly about the double
// root, so the curve is sampled as finely at its turn as elsewhere. Nothing when the discriminant
// does not change sign there.
struct Turn {
    double theta;
    double t;
};

std::optional<Turn> turnBeyond(const SolveAt& solveAt, double thetaEnd, double thetaBeyond) {
    if (!(discriminantAt(solveAt, thetaEnd) >= 0) || !(discriminantAt(solveAt, thetaBeyond) < 0)) return std::nullopt;
    double inside = thetaEnd;
    double outside = thetaBeyond;
    for (int k = 0; k < turnBisections; ++k) {
        const double mid = (inside + outside) / 2;
        (discriminantAt(solveAt, mid) >= 0 ? inside : outside) = mid;
    }
    const auto [a, b, c] = solveAt(inside);
    if (!(std::abs(a) >= linearGuard)) return std::nullopt;
    return Turn{inside, -b / (2 * a)};
}

// The samples from a branch end towards the turn (excluding both), on the end's side of the double root.
Branch approachSamples(const SolveAt& solveAt, const PointAt& pointAt, const SweepPoint& end, const Turn& turn) {
    Branch samples;
    const bool below = end.t < turn.t;
    for (int j = turnApproachSamples - 1; j >= 1; --j) {
        const double f = static_cast<double>(j) / turnApproachSamples;
        const double theta = turn.theta + (end.theta - turn.theta) * f * f;
        const auto [a, b, c] = solveAt(theta);
        const double disc = b * b - 4 * a * c;
        if (!(disc >= 0) || !(std::abs(a) >= linearGuard)) continue;
        const double r1 = (-b - std::sqrt(disc)) / (2 * a);
        const double r2 = (-b + std::sqrt(disc)) / (2 * a);
        const double t = below == (r1 < r2) ? r1 : r2;
        samples.push_back({theta, t, pointAt(theta, t)});
    }
    return samples;
}

// Branches whose ends meet at turning points, joined into longer branches (closed where a chain of
// joins returns to its start: then its first sample is repeated at its end).
std::vector<Branch> joinAtTurns(std::vector<Branch> branches, const std::vector<double>& thetas,
                                const SolveAt& solveAt, const PointAt& pointAt) {
    // The sample beyond a branch end: the neighbouring θ sample on the side away from the branch.
    const auto beyond = [&](double theta, bool last) -> std::optional<double> {
        const auto it = std::lower_bound(thetas.begin(), thetas.end(), theta - sameSampleAngle);
        if (it == thetas.end() || std::abs(*it - theta) > sameSampleAngle) return std::nullopt;
        if (last) return it + 1 == thetas.end() ? std::nullopt : std::optional(*(it + 1));
        return it == thetas.begin() ? std::nullopt : std::optional(*(it - 1));
    };
    struct Link {
        BranchEnd from;
        BranchEnd to;
        Branch between;  // from `from` to `to`, turning point included
    };
    std::vector<BranchEnd> open;
    for (size_t b = 0; b < branches.size(); ++b) {
        if (branches[b].size() < 2) continue;
        open.push_back({b, false, branches[b].front()});
        open.push_back({b, true, branches[b].back()});
    }
    std::vector<Link> links;
    std::vector<bool> linked(open.size(), false);
    for (size_t i = 0; i < open.size(); ++i) {
        if (linked[i]) continue;
        const auto next = beyond(open[i].point.theta, open[i].last);
        if (!next) continue;
        const auto turn = turnBeyond(solveAt, open[i].point.theta, *next);
        if (!turn) continue;
        // The partner: another open end at the same sample, on the other side of the double root.
        std::optional<size_t> partner;
        for (size_t j = 0; j < open.size(); ++j) {
            if (j == i || linked[j] || std::abs(open[j].point.theta - open[i].point.theta) > sameSampleAngle)
                continue;
            if ((open[j].point.t < turn->t) == (open[i].point.t < turn->t)) continue;
            if (!partner || std::abs(open[j].point.t - turn->t) < std::abs(open[*partner].point.t - turn->t)) partner = j;
        }
        if (!partner) continue;
        Branch between = approachSamples(solveAt, pointAt, open[i].point, *turn);
        between.push_back({turn->theta, turn->t, pointAt(turn->theta, turn->t)});
        Branch back = approachSamples(solveAt, pointAt, open[*partner].point, *turn);
        between.insert(between.end(), back.rbegin(), back.rend());
        links.push_back({open[i], open[*partner], std::move(between)});
        linked[i] = true;
        linked[*partner] = true;
    }
    if (links.empty()) return branches;

    // The link at an end of a branch, and the end it leads to.
    const auto linkAt = [&](size_t branch, bool last) -> std::optional<std::pair<Branch, BranchEnd>> {
        for (const Link& link : links) {
            if (link.from.branch == branch && link.from.last == last) return std::pair{link.between, link.to};
            if (link.to.branch == branch && link.to.last == last)
                return std::pair{Branch(link.between.rbegin(), link.between.rend()), link.from};
        }
        return std::nullopt;
    };
    std::vector<bool> used(branches.size(), false);
    std::vector<Branch> joined;
    const auto appendOriented = [](Branch& to, const Branch& branch, bool forward) {
        if (forward) {
            to.insert(to.end(), branch.begin(), branch.end());
        } else {
            to.insert(to.end(), branch.rbegin(), branch.rend());
        }
    };
    for (size_t b = 0; b < branches.size(); ++b) {
        if (used[b]) continue;
        // Walk back to the start of the chain (or round a closed one to b itself).
        size_t first = b;
        bool firstForward = true;
        for (size_t guard = 0; guard < branches.size(); ++guard) {
            const auto link = linkAt(first, !firstForward);
            if (!link || link->second.branch == b) break;
            first = link->second.branch;
            firstForward = link->second.last;  // entered at its last sample: walked backwards, it runs forwards
        }
        Branch chain;
        size_t current = first;
        bool forward = firstForward;
        for (size_t guard = 0; guard <= branches.size(); ++guard) {
            used[current] = true;
            appendOriented(chain, branches[current], forward);
            const auto link = linkAt(current, forward);
            if (!link) break;
            chain.insert(chain.end(), link->first.begin(), link->first.end());
            if (used[link->second.branch]) {
                // Back at the start: the loop closes on its first sample.
                chain.push_back(chain.front());
                break;
            }
            current = link->second.branch;
            forward = !link->second.last;
        }
        joined.push_back(std::move(chain));
    }
    return joined;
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
    const std::vector<double> thetas = sampleThetas(thetaSteps, thetaRange, tRange, mandatoryThetas, solveAt);
    for (double theta : thetas) {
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
    for (Branch& b : joinAtTurns(std::move(finished), thetas, solveAt, pointAt)) {
        if (b.size() >= minimumBranch) result.push_back(std::move(b));
    }
    return result;
}

ClosedRange faceHeights(Vec3d origin, Vec3d axis, const NURBSSurface& surface) {
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    double lo = INFINITY;
    double hi = -INFINITY;
    for (int i = 0; i <= 4; ++i) {
        for (int j = 0; j <= 4; ++j) {
            const double h = dot(surface.point(ru.lower + ru.width() * i / 4, rv.lower + rv.width() * j / 4) - origin, axis);
            lo = std::min(lo, h);
            hi = std::max(hi, h);
        }
    }
    return {lo, hi};
}

std::vector<Branch> clipBranches(const std::vector<Branch>& branches,
                                 const std::function<double(Vec3d)>& margin, const SolveAt& solveAt,
                                 const PointAt& pointAt, double tol) {
    constexpr int halvings = 60;
    const auto inside = [&](double m) { return m >= -tol; };
    // A point of the curve off the samples, with its margin.
    struct Placed {
        SweepPoint at;
        double margin = 0;
    };
    // The point between two samples where the margin is 0, by halving in θ.
    const auto crossing = [&](const SweepPoint& before, double marginBefore, const SweepPoint& after) {
        double a = before.theta;
        double b = after.theta;
        double near = before.t;
        const bool negativeBefore = marginBefore < 0;
        SweepPoint x{(before.theta + after.theta) / 2, (before.t + after.t) / 2,
                     (before.point3D + after.point3D) * 0.5};
        for (int k = 0; k < halvings; ++k) {
            const double mid = (a + b) / 2;
            const auto [qa, qb, qc] = solveAt(mid);
            const auto t = solveQuadraticNearest(qa, qb, qc, near);
            if (!t) break;
            x = {mid, *t, pointAt(mid, *t)};
            const double m = margin(x.point3D);
            // Converged where the face's bound, which keeps samples within tol, is this near.
            if (std::abs(m) < convergenceTolerance(tol, tol)) break;
            if ((m < 0) == negativeBefore) {
                a = mid;
                near = *t;
            } else {
                b = mid;
            }
        }
        return x;
    };
    // The point of least margin over [before, after], by golden section in θ.
    const auto leastBetween = [&](const SweepPoint& before,
                                  const SweepPoint& after) -> std::optional<Placed> {
        const auto at = [&](double theta) -> std::optional<Placed> {
            const double f = (theta - before.theta) / (after.theta - before.theta);
            const auto [qa, qb, qc] = solveAt(theta);
            const auto t = solveQuadraticNearest(qa, qb, qc, before.t + (after.t - before.t) * f);
            if (!t) return std::nullopt;
            const Vec3d p = pointAt(theta, *t);
            return Placed{{theta, *t, p}, margin(p)};
        };
        const double golden = (std::sqrt(5.0) - 1) / 2;
        double a = before.theta;
        double b = after.theta;
        std::optional<Placed> lo = at(b - golden * (b - a));
        std::optional<Placed> hi = at(a + golden * (b - a));
        for (int k = 0; k < halvings && lo && hi; ++k) {
            if (lo->margin < hi->margin) {
                b = hi->at.theta;
                hi = lo;
                lo = at(b - golden * (b - a));
            } else {
                a = lo->at.theta;
                lo = hi;
                hi = at(a + golden * (b - a));
            }
        }
        if (!lo || !hi) return std::nullopt;
        return lo->margin < hi->margin ? *lo : *hi;
    };
    // The point of least margin between two samples the face holds, where the curve may leave the
    // face between them and come back: a hole that grazes a rod's end by 1e-5 leaves the rod's wall
    // over 0.028 of its rim, a third of a sample's step round the hole, and the samples either side
    // lie on the wall. The margin is a distance in space, so it falls between the samples by no more
    // than the way along the curve from the nearer one: only where the two margins leave less than
    // that (the chord, twice over for the curve's bow) is the least one looked for. Nothing where it
    // stays within the face.
    const auto dip = [&](const SweepPoint& before, double marginBefore, const SweepPoint& after,
                         double marginAfter) -> std::optional<Placed> {
        const double way = 2 * length(after.point3D - before.point3D);
        const double leastPossible = (marginBefore + marginAfter - way) / 2;
        if (leastPossible >= -tol) return std::nullopt;
        const std::optional<Placed> least = leastBetween(before, after);
        if (!least || inside(least->margin)) return std::nullopt;
        return least;
    };
    // Each sample's margin, read once for the touch scan below, the dip search and the clipping: the
    // scan alone reads every sample three times over (as the one before, the one itself and the one
    // after).
    std::vector<std::vector<double>> margins(branches.size());
    for (size_t b = 0; b < branches.size(); ++b) {
        if (branches[b].size() < 2) continue;
        margins[b].reserve(branches[b].size());
        for (const SweepPoint& s : branches[b]) margins[b].push_back(margin(s.point3D));
    }
    // A curve that comes down to within the modelling tolerance of the face's bound, yet stays
    // farther inside than points the same are apart, and turns back into the face: the face between
    // the curve and its edge is a wall thinner than anything the model can hold (a cross hole 1e-6
    // inside a rod's end, whose end disk the hole's wall then meets along a line of touch that the
    // rod's wall, cut nowhere, has no edge for: the build was left with it unpaired). A refusal merges
    // nothing, so its bound follows large models too (featureFloor). Not a curve that crosses the
    // bound (its least margin lies below -tol, and the clipping below cuts it), nor one that reaches
    // it within the coincidence distance, a touch (a boss whose floor touches a cross hole from
    // above is made), nor one that runs along it, staying as near one sample on either way, where a
    // curve that turns back has risen by more than points the same are apart.
    const double touchFloor = featureFloor(tol);
    // A branch ends where its tracing was cut (at a seam of either face): the curve goes on past
    // its end, a step on in θ, where the touch may lie.
    const auto beyond = [&](const SweepPoint& end, const SweepPoint& inner) -> std::optional<Placed> {
        const double theta = 2 * end.theta - inner.theta;
        const auto [qa, qb, qc] = solveAt(theta);
        const auto t = solveQuadraticNearest(qa, qb, qc, end.t);
        if (!t) return std::nullopt;
        const Vec3d p = pointAt(theta, *t);
        return Placed{{theta, *t, p}, margin(p)};
    };
    for (size_t b = 0; b < branches.size(); ++b) {
        const Branch& branch = branches[b];
        const std::vector<double>& m = margins[b];
        if (branch.size() < 2) continue;
        for (size_t j = 0; j < branch.size(); ++j) {
            const std::optional<Placed> previous =
                j > 0 ? Placed{branch[j - 1], m[j - 1]} : beyond(branch[0], branch[1]);
            const std::optional<Placed> next =
                j + 1 < branch.size() ? Placed{branch[j + 1], m[j + 1]} : beyond(branch[j], branch[j - 1]);
            if (!previous || !next) continue;
            const double before = previous->margin;
            const double after = next->margin;
            if (!(m[j] <= before && m[j] <= after)) continue;
            if (!(m[j] < touchFloor + length(next->at.point3D - previous->at.point3D))) continue;
            const std::optional<Placed> touch = leastBetween(previous->at, next->at);
            if (!touch) continue;
            const double nearest = touch->margin;
            const double turnedBack = std::min(before, after) - nearest;
            const double same = coincidenceDistanceAt(touch->at.point3D, tol);
            if (nearest > same && nearest < touchFloor && turnedBack > same)
                throw CurveTouchesFaceBound(touch->at.point3D, nearest);
        }
    }
    std::vector<Branch> runs;
    for (size_t b = 0; b < branches.size(); ++b) {
        const Branch& branch = branches[b];
        const std::vector<double>& m = margins[b];
        if (branch.size() < 2) continue;
        std::vector<Branch> own;
        Branch run;
        if (inside(m[0])) run.push_back(branch[0]);
        for (size_t j = 1; j < branch.size(); ++j) {
            const bool was = inside(m[j - 1]);
            const bool is = inside(m[j]);
            const std::optional<Placed> outside =
                was && is ? dip(branch[j - 1], m[j - 1], branch[j], m[j]) : std::nullopt;
            if (outside) {
                run.push_back(crossing(branch[j - 1], m[j - 1], outside->at));
                own.push_back(std::move(run));
                run = {crossing(outside->at, outside->margin, branch[j]), branch[j]};
            } else if (was && is) {
                run.push_back(branch[j]);
            } else if (was && !is) {
                run.push_back(crossing(branch[j - 1], m[j - 1], branch[j]));
                own.push_back(std::move(run));
                run.clear();
            } else if (!was && is) {
                run = {crossing(branch[j - 1], m[j - 1], branch[j]), branch[j]};
            }
        }
        if (!run.empty()) own.push_back(std::move(run));
        // A closed branch (its last sample its first: a loop traced from θ = 0 round to 2π) that
        // the face holds where the trace started runs on across that start: its last run and its
        // first are one, and the start is no end of the curve, whichever bound (a turn, a height,
        // a plane face's side) cut the loop. Kept apart, where the loop left the face or came back
        // into it within a sample of the start one of the two runs was too short to keep, and the
        // other ended at the start, inside the face.
        const bool closed = samePoint(branch.back().point3D, branch.front().point3D, tol);
        if (closed && own.size() >= 2 && inside(m.front()) && inside(m.back())) {
            own.back().insert(own.back().end(), own.front().begin() + 1, own.front().end());
            own.front() = std::move(own.back());
            own.pop_back();
        }
        for (Branch& kept : own)
            if (kept.size() >= 3) runs.push_back(std::move(kept));
    }
    return runs;
}

std::vector<Branch> clipBranchesToHeights(const std::vector<Branch>& branches, Vec3d origin, Vec3d axis,
                                          ClosedRange heights, const SolveAt& solveAt, const PointAt& pointAt,
                                          double tol) {
    return clipBranches(
        branches,
        [&](Vec3d p) {
            const double h = dot(p - origin, axis);
            return std::min(h - heights.lower, heights.upper - h);
        },
        solveAt, pointAt, tol);
}

namespace {

// The axis a partially swept face turns about (a point on it and its direction): the cylinder's
// or cone's of an extruded arc, the axis of a revolution; nothing for any other face.
std::optional<std::pair<Vec3d, Vec3d>> partialSweepAxis(SSIFace face) {
    if (!isPartialSweep(face.hint)) return std::nullopt;
    if (const auto* revolved = std::get_if<SurfaceGeometry::Revolved>(&face.hint->value()))
        return std::pair{revolved->axis.origin, revolved->axis.direction};
    const AnalyticSurfaceKind kind = classifySurface(face.hint);
    if (const auto* cylinder = std::get_if<AnalyticSurfaceKind::Cylinder>(&kind.value()))
        return std::pair{cylinder->axisOrigin, cylinder->axisDirection};
    if (const auto* cone = std::get_if<AnalyticSurfaceKind::Cone>(&kind.value()))
        return std::pair{cone->apex, cone->axisDirection};
    return std::nullopt;
}

}  // namespace

std::optional<std::function<double(Vec3d)>> partialSweepMargin(SSIFace face) {
    const auto axis = partialSweepAxis(face);
    if (!axis || !(length(axis->second) > 0)) return std::nullopt;
    const Vec3d origin = axis->first;
    Vec3d n = normalize(axis->second);
    const auto radial = [origin](Vec3d p, Vec3d along) {
        const Vec3d w = p - origin;
        return w - along * dot(w, along);
    };
    // The face's first and last columns (u follows the turn, for an arc's extrusion as for a
    // revolution) at a row off the axis, and its middle column, which tells the sense of the turn.
    const NURBSSurface& surface = face.surface;
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    std::optional<double> row;
    double farthest = 0;
    for (const double f : {0.5, 0.25, 0.75, 0.0, 1.0}) {
        const double v = rv.lower + rv.width() * f;
        const double away = length(radial(surface.point(ru.lower, v), n));
        if (away > farthest) {
            farthest = away;
            row = v;
        }
    }
    if (!row) return std::nullopt;
    const Vec3d start = radial(surface.point(ru.lower, *row), n);
    const Vec3d middle = radial(surface.point((ru.lower + ru.upper) / 2, *row), n);
    const Vec3d end = radial(surface.point(ru.upper, *row), n);
    // The angle from the first column to x, turning right-handed about the unit axis, in [0, 2π).
    const auto turn = [start](Vec3d x, Vec3d about) {
        const double angle = std::atan2(dot(cross(start, x), about), dot(start, x));
        return angle < 0 ? angle + twoPi : angle;
    };
    if (turn(middle, n) > turn(end, n)) n = n * -1.0;
    const double half = turn(end, n) / 2;
    // Positive within the turn, negative beyond it, continuous all round (the far side of the
    // axis, opposite the middle, is as far outside from either end).
    return [=](Vec3d p) {
        const Vec3d r = radial(p, n);
        double off = turn(r, n) - half;
        if (off > pi) off -= twoPi;
        return (half - std::abs(off)) * length(r);
    };
}

std::vector<Branch> clipBranchesToSweeps(const std::vector<Branch>& branches, SSIFace faceA, SSIFace faceB,
                                         const SolveAt& solveAt, const PointAt& pointAt, double tol) {
    std::vector<Branch> clipped = branches;
    for (SSIFace face : {faceA, faceB}) {
        if (const auto margin = partialSweepMargin(face))
            clipped = clipBranches(clipped, *margin, solveAt, pointAt, tol);
    }
    return clipped;
}

std::vector<Branch> splitBranchAtSeam(const Branch& branch, SSIFace faceA, SSIFace faceB, const SolveAt* solveAt,
                                      const PointAt* pointAt) {
    std::vector<SSIFace> faces;
    for (SSIFace f : {faceA, faceB}) {
        if (hasSeam(f)) faces.push_back(f);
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
            if (std::abs(unwrapped - uPrev) > unwrappedSpanGuard) {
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
                // The root of the generator between the two samples: the one nearest the line
                // between their roots.
                const auto rootAt = [&](double theta) {
                    const double along = std::abs(q.theta - p.theta) > 0 ? (theta - p.theta) / (q.theta - p.theta) : 0.5;
                    const double line = p.t + (q.t - p.t) * along;
                    const auto [qa, qb, qc] = (*solveAt)(theta);
                    return solveQuadraticNearest(qa, qb, qc, line).value_or(line);
                };
                // The halving above stops short of the seam by the inversion's snap; the crossing
                // itself is found across the seam's iso-curve.
                std::optional<double> thetaS = seamCrossing(
                    face, 0, [&](double theta) { return (*pointAt)(theta, rootAt(theta)); }, p.theta, q.theta,
                    seamTolerance(p.point3D));
                if (!thetaS && halvings > 10) thetaS = (a + b) / 2;
                if (thetaS) {
                    const double t = rootAt(*thetaS);
                    Vec3d point = (*pointAt)(*thetaS, t);
                    const double gap = length(q.point3D - p.point3D);
                    const SSIFace other = &face.surface == &faceA.surface ? faceB : faceA;
                    point = seamLineMeeting(face, other, point, 0.1 * gap, globalTolerance).value_or(point);
                    if (length(point - p.point3D) <= 1.5 * gap && length(point - q.point3D) <= 1.5 * gap)
                        at = {*thetaS, t, point};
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
    // A sample that lies on a seam reads as on either side of it, so the crossings of the gaps on
    // both sides of it can both refine onto it: the piece between them is that one point, and the
    // next piece goes on from the first crossing.
    double chord = 0;
    for (size_t i = 1; i < branch.size(); ++i) chord += length(branch[i].point3D - branch[i - 1].point3D);
    const double sliverLength = sliverOfSampleGap * chord / static_cast<double>(branch.size() - 1);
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
        const bool sliver = std::all_of(piece.begin(), piece.end(), [&](const SweepPoint& s) {
            return length(s.point3D - cut.point.point3D) < sliverLength;
        });
        if (hadSample && !sliver) pieces.push_back(std::move(piece));
        if (!sliver || !carried) carried = cut.point;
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
    const double mergeGap = sampleMergeGap(tol, extent);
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
                // Samples evenly spread along the curve's length: θ samples crowd where the curve
                // is short per degree of sweep, and near a turning point they are dense on purpose.
                std::vector<double> along{0};
                for (size_t i = 1; i < n; ++i) along.push_back(along.back() + length(piece[i].point3D - piece[i - 1].point3D));
                points.push_back(piece.front().point3D);
                size_t last = 0;
                for (size_t l = 1; l + 1 < curveSamples; ++l) {
                    const double target = along.back() * static_cast<double>(l) / (curveSamples - 1);
                    size_t i = last + 1;
                    while (i + 1 < n - 1 && along[i + 1] <= target) ++i;
                    if (i + 1 < n - 1 && target - along[i] > along[i + 1] - target) ++i;
                    if (i >= n - 1) break;
                    points.push_back(piece[i].point3D);
                    last = i;
                }
                points.push_back(piece.back().point3D);
            } else {
                for (const SweepPoint& s : piece) points.push_back(s.point3D);
            }
            // The samples lie on both surfaces: placed on each, they are the nodes of a curve and
            // pcurves refined onto the intersection until they hold to the fitting tolerance.
            const double placing = fittingTolerance(AABB(points), tol);
            const auto onA = placedAlong(points, faceA, placing);
            const auto onB = placedAlong(points, faceB, placing);
            if (onA && onB) {
                std::vector<PointOnBoth> samples;
                for (size_t i = 0; i < points.size(); ++i) samples.push_back({(*onA)[i], (*onB)[i], points[i]});
                if (auto fit = fitOnBothSurfaces(faceA.surface, faceB.surface, std::move(samples), tol)) {
                    if (auto curve = checkedCurve({fit->curve3D, fit->pcurveA, fit->pcurveB})) {
                        curves.push_back(std::move(*curve));
                        continue;
                    }
                }
            }
            // A piece that cannot be interpolated or fitted is left out; the others stand.
            const auto fitted = unlessCurveFails([&]() -> std::optional<SSIIntersectionCurve> {
                const int64_t degree = static_cast<int64_t>(std::min<size_t>(points.size(), 4)) - 1;
                const NURBSCurve curve = NURBSCurve::interpolating(points, std::nullopt, degree, tol);
                if (curve.parameterRange().width() < shortestInterpolatedSpan) return std::nullopt;
                return checkedCurve({curve, fitPcurveHinted(curve, faceA.surface, faceA.hint, tol),
                                     fitPcurveHinted(curve, faceB.surface, faceB.hint, tol)});
            });
            if (fitted && *fitted) curves.push_back(std::move(**fitted));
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


// The heights widened by a tenth each way: roots are traced a little past the face, so a branch
// reaching its end is cut there on the true curve rather than lost at the last sample.
ClosedRange widened(ClosedRange heights) {
    const double margin = 0.1 * heights.width();
    return {heights.lower - margin, heights.upper + margin};
}

// Angles about the swept axis of both surfaces' seams (not of partial sweeps).
std::vector<double> seamThetas(const SweepFrame& frame, SSIFace faceA, SSIFace faceB) {
    std::vector<double> thetas;
    for (SSIFace face : {faceA, faceB}) {
        if (!hasSeam(face)) continue;
        const ClosedRange ru = face.surface.parameterRangeU();
        const ClosedRange rv = face.surface.parameterRangeV();
        const Vec3d e = face.surface.point(ru.lower, (rv.lower + rv.upper) / 2) - frame.origin;
        const Vec3d radial = e - frame.n * dot(e, frame.n);
        if (!(length(radial) > onSweepAxis)) continue;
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
    const ClosedRange heights = faceHeights(frame.origin, frame.n, face1.surface);
    auto branches =
        traceQuadricBranches(720, {0, twoPi}, widened(heights), seamThetas(frame, face1, face2), solveAt, pointAt);
    branches = clipBranchesToSweeps(branches, face1, face2, solveAt, pointAt, tol);
    branches = clipBranchesToHeights(branches, frame.origin, frame.n, heights, solveAt, pointAt, tol);
    branches = clipBranchesToHeights(branches, cylinder2.axisOrigin, a2, faceHeights(cylinder2.axisOrigin, a2, face2.surface),
                                     solveAt, pointAt, tol);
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
    const ClosedRange heights = faceHeights(frame.origin, frame.n, cylinderFace.surface);
    auto branches = traceQuadricBranches(1440, {0, twoPi}, widened(heights), seamThetas(frame, cylinderFace, sphereFace),
                                         solveAt, pointAt);
    branches = clipBranchesToSweeps(branches, cylinderFace, sphereFace, solveAt, pointAt, tol);
    branches = clipBranchesToHeights(branches, frame.origin, frame.n, heights, solveAt, pointAt, tol);
    return resultOf(buildSSICurvesFromBranches(branches, cylinderFace, sphereFace, tol, &solveAt, &pointAt));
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
    const ClosedRange heights = faceHeights(frame.origin, frame.n, cylinderFace.surface);
    auto branches = traceQuadricBranches(360, {0, twoPi}, widened(heights), seamThetas(frame, cylinderFace, coneFace),
                                         solveAt, pointAt);
    branches = clipBranchesToSweeps(branches, cylinderFace, coneFace, solveAt, pointAt, tol);
    branches = clipBranchesToHeights(branches, frame.origin, frame.n, heights, solveAt, pointAt, tol);
    branches = clipBranchesToHeights(branches, cone.apex, k, faceHeights(cone.apex, k, coneFace.surface), solveAt,
                                     pointAt, tol);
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
    const ClosedRange heights = faceHeights(cone.apex, frame.n, coneFace.surface);
    const ClosedRange traced = widened(heights);
    double sLo = traced.lower;
    double sHi = traced.upper;
    if (cosAlpha > flatConeCosine) {
        sLo = traced.lower / cosAlpha;
        sHi = traced.upper / cosAlpha;
    }
    auto branches = traceQuadricBranches(360, {0, twoPi}, {sLo - rs, sHi + rs}, seamThetas(frame, coneFace, sphereFace),
                                         solveAt, pointAt);
    branches = clipBranchesToSweeps(branches, coneFace, sphereFace, solveAt, pointAt, tol);
    branches = clipBranchesToHeights(branches, cone.apex, frame.n, heights, solveAt, pointAt, tol);
    return resultOf(buildSSICurvesFromBranches(branches, coneFace, sphereFace, tol, &solveAt, &pointAt));
}

namespace ssi {
namespace {

// How far (model units) a point of a plane lies inside the plane's face surface, negative outside:
// the distance to the nearer side of a parallelogram patch, or between the inner and outer radius
// of a disc or ring turned a whole turn about its axis. Nothing for other planar surfaces.
std::optional<std::function<double(Vec3d)>> planeFaceMargin(SSIFace face, double tol) {
    if (const auto patch = affinePatch(face.surface, tol)) {
        const double lengthU = length(patch->eU);
        const double lengthV = length(patch->eV);
        return [patch = *patch, lengthU, lengthV](Vec3d p) {
            const Vec2d uv = patch.map(p);
            const double fu = (uv.x - patch.u.lower) / patch.u.width();
            const double fv = (uv.y - patch.v.lower) / patch.v.width();
            return std::min(std::min(fu, 1 - fu) * lengthU, std::min(fv, 1 - fv) * lengthV);
        };
    }
    const auto* revolved = face.hint ? std::get_if<SurfaceGeometry::Revolved>(&face.hint->value()) : nullptr;
    const auto* line = revolved ? revolved->profile.line() : nullptr;
    if (line == nullptr || isPartialSweep(face.hint) || !(length(revolved->axis.direction) > 0)) return std::nullopt;
    const Vec3d origin = revolved->axis.origin;
    const Vec3d axis = normalize(revolved->axis.direction);
    const auto radius = [origin, axis](Vec3d p) {
        const Vec3d w = p - origin;
        return length(w - axis * dot(w, axis));
    };
    const double inner = std::min(radius(line->start), radius(line->end));
    const double outer = std::max(radius(line->start), radius(line->end));
    return [radius, inner, outer](Vec3d p) {
        const double r = radius(p);
        return std::min(r - inner, outer - r);
    };
}

}  // namespace
}  // namespace ssi

SSIResult ssiConePlaneGeneral(const AnalyticSurfaceKind::Cone& cone, SSIFace coneFace,
                              const AnalyticSurfaceKind::Plane& plane, SSIFace planeFace, double tol) {
    using namespace ssi;
    if (!finiteInputs({cone.apex, cone.axisDirection, plane.origin, plane.normal}, {}) ||
        !std::isfinite(cone.halfAngle.radians()) || length(cone.axisDirection) == 0 || length(plane.normal) == 0)
        return SSIResult::disjoint();
    const SweepFrame frame(cone.apex, cone.axisDirection);
    const double cosAlpha = std::cos(cone.halfAngle.radians());
    const double sinAlpha = std::sin(cone.halfAngle.radians());
    if (!(cosAlpha > flatConeCosine)) return SSIResult::disjoint();
    // The conic runs on past a bounded plane face, where the face's pcurve cannot follow it; a face
    // whose bounds are not known here is left to marching.
    const auto planeMargin = planeFaceMargin(planeFace, tol);
    if (!planeMargin) return swapSSIPcurves(ssiNumerical(planeFace.surface, coneFace.surface, tol));
    const Vec3d n = normalize(plane.normal);
    const double offset = dot(cone.apex - plane.origin, n);
    const auto g = [&](double theta) { return frame.n * cosAlpha + frame.w(theta) * sinAlpha; };
    // The generator's parameter s is linear: s·(g·n) + (apex − origin)·n = 0.
    const SolveAt solveAt = [&](double theta) { return std::array<double, 3>{0, dot(g(theta), n), offset}; };
    const PointAt pointAt = [&](double theta, double s) { return frame.origin + g(theta) * s; };
    const ClosedRange heights = faceHeights(cone.apex, frame.n, coneFace.surface);
    const ClosedRange traced = widened(heights);
    auto branches = traceQuadricBranches(360, {0, twoPi}, {traced.lower / cosAlpha, traced.upper / cosAlpha},
                                         seamThetas(frame, coneFace, planeFace), solveAt, pointAt);
    branches = clipBranchesToSweeps(branches, coneFace, planeFace, solveAt, pointAt, tol);
    branches = clipBranchesToHeights(branches, cone.apex, frame.n, heights, solveAt, pointAt, tol);
    branches = clipBranches(branches, *planeMargin, solveAt, pointAt, tol);
    return resultOf(buildSSICurvesFromBranches(branches, coneFace, planeFace, tol, &solveAt, &pointAt));
}

}  // namespace zintrel
