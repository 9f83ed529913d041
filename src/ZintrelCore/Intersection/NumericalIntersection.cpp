// Numerical surface-surface intersection by marching. Seeds come from a sample grid of both
// surfaces and from their parameter boundaries, each refined onto both surfaces by Newton's method.
// From a seed the march steps along the intersection tangent (Su × Sv) × (Tu × Tv): the step is
// mapped into each surface's parameters through its metric, corrected back onto both surfaces on
// the plane through the prediction normal to the tangent, and sized so the tangent turns by about
// 0.15 rad. A pass ends on a parameter boundary (solved onto it), at a tangent contact, or when it
// comes back to its seed (a closed loop, then there is no backward pass). The samples and their
// tangents give cubic Hermite curves in space and in both parameter planes on one shared
// chord-length parameter, refined at span middles until they lie on both surfaces.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "ZintrelCore/Intersection/SurfaceIntersection.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Intersection/internal/SSIHelpers.hpp"
#include "ZintrelCore/Values/AABB.hpp"

namespace zintrel {
namespace {

using ssi::hermiteCurve;
using ssi::parameterStep;

constexpr int gridDivisions = 20;        // 21 × 21 samples per surface
constexpr int newtonIterations = 20;
constexpr int secondPassCandidates = 40;
constexpr int boundarySamples = 41;      // per boundary iso-line, for boundary seeds
constexpr int maxStepsPerPass = 4000;    // hard cap; a curvature-sized step needs far fewer
constexpr double targetTurn = 0.15;      // radians of tangent turn per step
constexpr int refineRounds = 12;
constexpr size_t maxSamples = 20000;
// A parameter within this share of its range's width lies on its bound (unitless).
constexpr double boundSlack = 1e-9;
// How closely a traced curve lies on both surfaces, and its (u, v) curves follow it, where the curve
// is large against its faces (unitless: a share of the faces' size squared over the curve's size).
// Cubic spans between exact samples stray to one side over each span: a pcurve off its curve, and
// the curve itself off the surfaces' intersection (inside both of a rod and its cross hole, by up
// to 6e-8 on a curve 11 long). Either moves the region a face's pcurves bound by about the stray
// times the curve's length, never averaging out, and the solid's volume by about the stray times
// the curve's size over the faces' size squared, as a share. Held to a tenth of the fitting
// tolerance, 1e-8 of its size, a curve half as large as its faces cost 2.4e-9 of the volume (a rod
// less a cross hole three quarters as wide). Held to this share, no curve costs much more than it,
// so that a part cut by its six pieces (a rod less a cross hole breaking through its end) stays
// within 1e-9 of its volume; a curve under a tenth of its faces' size is held as before.
constexpr double strayFeltByVolume = 1e-10;
// Two surface normals whose sine is below this (unitless) give no intersection tangent: the surfaces
// touch there and a branch ends. Far below the angle at which directions are parallel to the kernel
// (areParallel, 1e-7): the tracer follows crossings at shallow angles, each step checked on both
// surfaces, and stops only where their cross product carries nothing but rounding.
constexpr double tangentContactSine = 1e-10;
// A parameter range narrower than this (parameter units) is taken as this wide for its bound's slack,
// so that the slack of a range of no width is not zero.
constexpr double narrowestRangeForSlack = 1e-300;
// A step whose tangent turned less than this (radians) is straight: the next step doubles instead of
// being sized by the turn, which would divide by it.
constexpr double straightStepTurn = 1e-12;
// Seeds closer than this many store tolerances (or than a fortieth of the smaller surface) start one
// branch; grid candidates farther than seedReachFactor store tolerances from the other surface are
// not refined in the first pass, and seeds on a boundary are sought that near before the wider reach
// of a twentieth of the larger surface.
constexpr double seedSeparationFactor = 100;
constexpr double seedReachFactor = 1000;
// A seed within this many store tolerances of a traced step (or onTraceStepShare of the step's
// length, where that is larger) lies on that trace already: a seed is placed to the trace's own
// accuracy, a hundred times the coincidence distance of the points it joins.
constexpr double onTraceFactor = 100;
constexpr double onTraceStepShare = 0.05;

using Sample = ssi::PointOnBoth;

// What the corrector holds besides A = B: nothing (least-norm step), the plane through `origin`
// normal to `normal` (while marching), or one parameter fixed (solving onto a boundary).
struct Constraint {
    enum class Kind { none, plane, fixed } kind = Kind::none;
    Vec3d origin;
    Vec3d normal;
    int index = 0;  // 0 uA, 1 vA, 2 uB, 3 vB
    double value = 0;
};

struct Surfaces {
    const NURBSSurface& a;
    const NURBSSurface& b;
    std::array<ClosedRange, 4> ranges;  // uA, vA, uB, vB
    double tol;
    double converged;  // Newton stops when the point lies on both within this (convergenceTolerance)

    Surfaces(const NURBSSurface& sa, const NURBSSurface& sb, double t)
        : a(sa), b(sb),
          ranges{sa.parameterRangeU(), sa.parameterRangeV(), sb.parameterRangeU(), sb.parameterRangeV()}, tol(t),
          converged(t) {}
};

// Solves the m × m system G·y = r (m ≤ 4) by elimination with partial pivoting; false when a pivot
// is negligible relative to the matrix's scale: the share at which a Newton system is singular
// (singularSystemShare), so that a system scaled by any factor decides as the system itself does.
bool solveSmall(std::array<std::array<double, 4>, 4> g, std::array<double, 4>& r, int m) {
    double scale = 0;
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < m; ++j) scale = std::max(scale, std::abs(g[i][j]));
    }
    if (!(scale > 0) || !std::isfinite(scale)) return false;
    for (int k = 0; k < m; ++k) {
        int pivot = k;
        for (int i = k + 1; i < m; ++i) {
            if (std::abs(g[i][k]) > std::abs(g[pivot][k])) pivot = i;
        }
        if (!(std::abs(g[pivot][k]) > singularSystemShare * scale)) return false;
        std::swap(g[k], g[pivot]);
        std::swap(r[k], r[pivot]);
        for (int i = k + 1; i < m; ++i) {
            const double f = g[i][k] / g[k][k];
            for (int j = k; j < m; ++j) g[i][j] -= f * g[k][j];
            r[i] -= f * r[k];
        }
    }
    for (int k = m - 1; k >= 0; --k) {
        double sum = r[k];
        for (int j = k + 1; j < m; ++j) sum -= g[k][j] * r[j];
        r[k] = sum / g[k][k];
    }
    return true;
}

// Newton onto both surfaces. Three equations A(uA, vA) − B(uB, vB) = 0 in four unknowns take the
// least-norm step δ = Jᵀ·y with (J·Jᵀ)·y = −r; a constraint adds a fourth equation (or removes an
// unknown), making the system square. Parameters are clamped to their ranges after every step.
std::optional<Sample> newtonRefineSSI(const Surfaces& s, Vec2d uvA, Vec2d uvB, const Constraint& c,
                                      int maxIterations) {
    std::array<double, 4> x{uvA.x, uvA.y, uvB.x, uvB.y};
    if (c.kind == Constraint::Kind::fixed) x[c.index] = c.value;
    for (int it = 0; it < maxIterations; ++it) {
        const Vec3d pa = s.a.point(x[0], x[1]);
        const Vec3d pb = s.b.point(x[2], x[3]);
        const Vec3d r = pa - pb;
        const double extra = c.kind == Constraint::Kind::plane ? dot(c.normal, pa - c.origin) : 0.0;
        if (!isFinite(r) || !std::isfinite(extra)) return std::nullopt;
        const double converged = std::max(s.converged, roundingAt(length(pa)));
        if (length(r) < converged && std::abs(extra) < converged) return Sample{{x[0], x[1]}, {x[2], x[3]}, (pa + pb) * 0.5};
        const auto da = s.a.partialDerivatives(x[0], x[1]);
        const auto db = s.b.partialDerivatives(x[2], x[3]);
        std::array<std::array<double, 4>, 4> j{};  // rows: equations; columns: uA, vA, uB, vB
        for (int row = 0; row < 3; ++row) j[row] = {da.du[row], da.dv[row], -db.du[row], -db.dv[row]};
        int m = 3;
        std::array<double, 4> rhs{-r.x, -r.y, -r.z, 0};
        if (c.kind == Constraint::Kind::plane) {
            j[3] = {dot(c.normal, da.du), dot(c.normal, da.dv), 0, 0};
            rhs[3] = -extra;
            m = 4;
        } else if (c.kind == Constraint::Kind::fixed) {
            for (int row = 0; row < 3; ++row) j[row][c.index] = 0;
        }
        std::array<std::array<double, 4>, 4> g{};
        for (int p = 0; p < m; ++p) {
            for (int q = 0; q < m; ++q) {
                double sum = 0;
                for (int k = 0; k < 4; ++k) sum += j[p][k] * j[q][k];
                g[p][q] = sum;
            }
        }
        if (!solveSmall(g, rhs, m)) return std::nullopt;
        for (int k = 0; k < 4; ++k) {
            double delta = 0;
            for (int p = 0; p < m; ++p) delta += j[p][k] * rhs[p];
            x[k] = std::max(std::min(x[k] + delta, s.ranges[k].upper), s.ranges[k].lower);
        }
    }
    return std::nullopt;
}

// The unit intersection tangent (Su × Sv) × (Tu × Tv), or nothing where the normals are parallel
// (a tangent contact) relative to their lengths.
std::optional<Vec3d> tangentAt(const Surfaces& s, const Sample& x) {
    const auto da = s.a.partialDerivatives(x.uvA.x, x.uvA.y);
    const auto db = s.b.partialDerivatives(x.uvB.x, x.uvB.y);
    const Vec3d na = cross(da.du, da.dv);
    const Vec3d nb = cross(db.du, db.dv);
    const Vec3d t = cross(na, nb);
    const double lt = length(t);
    if (!(lt > tangentContactSine * length(na) * length(nb))) return std::nullopt;
    return t / lt;
}

double estimateSurfaceExtent(const NURBSSurface& surface) {
    return ssi::controlBox(surface).diagonalLength();
}

// Whether the samples lie within a quarter of every parameter range of each other: a point on a
// seam is two samples a period apart in a parameter, one on either side of it.
bool nearInParameters(const Surfaces& s, const Sample& x, const Sample& y) {
    const std::array<double, 4> dx{x.uvA.x - y.uvA.x, x.uvA.y - y.uvA.y, x.uvB.x - y.uvB.x, x.uvB.y - y.uvB.y};
    for (int k = 0; k < 4; ++k) {
        if (!(std::abs(dx[k]) <= 0.25 * s.ranges[k].width())) return false;
    }
    return true;
}

struct Trace {
    std::vector<Sample> samples;
    bool closed = false;
};

class Marcher {
public:
    Marcher(const Surfaces& s, double extent)
        : s_(s),
          hMin_(coincidenceDistance(s.tol)),
          hMax_(std::max(extent / 20, coincidenceDistance(s.tol))) {}

    double hMin() const { return hMin_; }
    double hMax() const { return hMax_; }

    Trace trace(const Sample& seed) const {
        Trace result;
        std::vector<Sample> forward{seed};
        result.closed = pass(seed, 1, forward);
        if (result.closed) {
            result.samples = std::move(forward);
            return result;
        }
        std::vector<Sample> backward{seed};
        pass(seed, -1, backward);
        result.samples.assign(backward.rbegin(), backward.rend());
        result.samples.insert(result.samples.end(), forward.begin() + 1, forward.end());
        return result;
    }

private:

    // Marches from the seed in direction sigma, appending to `samples` (which starts with the seed).
    // True when the march came back to the seed.
    bool pass(const Sample& seed, double sigma, std::vector<Sample>& samples) const {
        const auto t0 = tangentAt(s_, seed);
        if (!t0) return false;
        Vec3d tangent = *t0 * sigma;
        Sample current = seed;
        double h = std::max(std::min(hMax_ / 4, hMax_), hMin_);
        for (int step = 0; step < maxStepsPerPass; ++step) {
            // Back at the seed, ahead within one step, and there in both parameter planes: the
            // loop is closed. Near the seed in space but a period away in a parameter, the march is
            // at the seam across from it: it goes on to the boundary there.
            const Vec3d toSeed = seed.point - current.point;
            if (samples.size() >= 4 && length(toSeed) <= std::max(coincidenceDistance(s_.tol), h) &&
                dot(toSeed, tangent) > 0 && nearInParameters(s_, current, seed)) {
                samples.push_back(seed);
                return true;
            }
            const auto da = s_.a.partialDerivatives(current.uvA.x, current.uvA.y);
            const auto db = s_.b.partialDerivatives(current.uvB.x, current.uvB.y);
            const Vec2d stepA = parameterStep(da, tangent * h);
            const Vec2d stepB = parameterStep(db, tangent * h);
            const std::array<double, 4> from{current.uvA.x, current.uvA.y, current.uvB.x, current.uvB.y};
            const std::array<double, 4> delta{stepA.x, stepA.y, stepB.x, stepB.y};
            // The first parameter bound the predicted step crosses, as a fraction of the step.
            double fraction = 1;
            int bound = -1;
            double boundValue = 0;
            for (int k = 0; k < 4; ++k) {
                const ClosedRange r = s_.ranges[k];
                const double slack = boundSlack * std::max(r.width(), narrowestRangeForSlack);
                const double to = from[k] + delta[k];
                double f = 2;
                double value = 0;
                if (to > r.upper + slack && delta[k] > 0) {
                    f = (r.upper - from[k]) / delta[k];
                    value = r.upper;
                } else if (to < r.lower - slack && delta[k] < 0) {
                    f = (r.lower - from[k]) / delta[k];
                    value = r.lower;
                }
                if (f < fraction) {
                    fraction = std::max(f, 0.0);
                    bound = k;
                    boundValue = value;
                }
            }
            if (bound >= 0) {
                // Solve onto the bound, append that sample once, and end the pass.
                Constraint onBound{Constraint::Kind::fixed, {}, {}, bound, boundValue};
                const auto end = newtonRefineSSI(s_, current.uvA + stepA * fraction, current.uvB + stepB * fraction,
                                                 onBound, newtonIterations);
                if (end && length(end->point - current.point) <= 2 * h) {
                    if (length(end->point - current.point) > s_.tol) samples.push_back(*end);
                    return false;
                }
                if (h <= hMin_) return false;
                h = std::max(h / 2, hMin_);
                continue;
            }
            const Vec3d predicted = current.point + tangent * h;
            const auto next = newtonRefineSSI(s_, current.uvA + stepA, current.uvB + stepB,
                                              {Constraint::Kind::plane, predicted, tangent, 0, 0}, newtonIterations);
            const auto nextTangent = next ? tangentAt(s_, *next) : std::nullopt;
            const bool farOff = next && length(next->point - predicted) > 0.5 * h;
            double turn = 0;
            if (nextTangent) turn = std::acos(std::max(std::min(dot(*nextTangent * sigma, tangent), 1.0), -1.0));
            if (!next || farOff || (nextTangent && turn > 2 * targetTurn)) {
                if (h <= hMin_) {
                    // The smallest step still fails: a tangent contact or a singular point.
                    return false;
                }
                h = std::max(h / 2, hMin_);
                continue;
            }
            if (!nextTangent) {
                samples.push_back(*next);  // the surfaces touch here: the branch ends
                return false;
            }
            samples.push_back(*next);
            current = *next;
            tangent = *nextTangent * sigma;
            const double grown = turn > straightStepTurn ? h * (targetTurn / turn) : 2 * h;
            h = std::max(std::min(std::min(grown, 2 * h), hMax_), hMin_);
        }
        return false;
    }

    const Surfaces& s_;
    double hMin_;
    double hMax_;
};

// ---- Seeds -------------------------------------------------------------------------------------

struct GridSample {
    Vec2d uv;
    Vec3d point;
};

std::vector<GridSample> sampleGrid(const NURBSSurface& surface) {
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    std::vector<GridSample> grid;
    for (int i = 0; i <= gridDivisions; ++i) {
        for (int j = 0; j <= gridDivisions; ++j) {
            const double u = ru.lower + ru.width() * (static_cast<double>(i) / gridDivisions);
            const double v = rv.lower + rv.width() * (static_cast<double>(j) / gridDivisions);
            grid.push_back({{u, v}, surface.point(u, v)});
        }
    }
    return grid;
}

// The nearest grid sample (the first of equal distances) and its distance.
std::pair<size_t, double> nearest(const std::vector<GridSample>& grid, Vec3d p) {
    size_t best = 0;
    double bestDistance = INFINITY;
    for (size_t k = 0; k < grid.size(); ++k) {
        const double d = length(grid[k].point - p);
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    return {best, bestDistance};
}

std::vector<Sample> findSSISeeds(const Surfaces& s, double extentA, double extentB) {
    const double tol = s.tol;
    const double separation = std::max(seedSeparationFactor * tol, std::min(extentA, extentB) / 40);
    const std::vector<GridSample> gridA = sampleGrid(s.a);
    const std::vector<GridSample> gridB = sampleGrid(s.b);
    struct Candidate {
        Vec2d uvA, uvB;
        double dist;
    };
    std::vector<Candidate> candidates;
    for (const GridSample& a : gridA) {
        const auto [k, d] = nearest(gridB, a.point);
        candidates.push_back({a.uv, gridB[k].uv, d});
    }
    std::ranges::stable_sort(candidates, {}, &Candidate::dist);
    std::vector<Sample> seeds;
    // Seeds close together start one branch, unless they lie on either side of a seam.
    const auto accept = [&](const std::optional<Sample>& seed) {
        if (!seed) return;
        for (const Sample& other : seeds) {
            if (length(other.point - seed->point) < separation && nearInParameters(s, other, *seed)) return;
        }
        seeds.push_back(*seed);
    };
    for (const Candidate& c : candidates) {
        if (!(c.dist <= seedReachFactor * tol)) break;
        accept(newtonRefineSSI(s, c.uvA, c.uvB, {}, newtonIterations));
    }
    if (seeds.empty()) {
        const double limit = std::max(seedReachFactor * tol, std::max(extentA, extentB) / 20);
        for (size_t k = 0; k < candidates.size() && k < secondPassCandidates; ++k) {
            if (!(candidates[k].dist <= limit)) break;
            accept(newtonRefineSSI(s, candidates[k].uvA, candidates[k].uvB, {}, newtonIterations));
        }
    }
    // Open branches end on a parameter boundary: seeds there, solved with that parameter held, find
    // branches whose middle the grid misses.
    const double limit = std::max(seedReachFactor * tol, std::max(extentA, extentB) / 20);
    for (int index = 0; index < 4; ++index) {
        const bool onA = index < 2;
        const NURBSSurface& surface = onA ? s.a : s.b;
        const std::vector<GridSample>& other = onA ? gridB : gridA;
        const ClosedRange along = s.ranges[index % 2 == 0 ? index + 1 : index - 1];
        for (double fixedValue : {s.ranges[index].lower, s.ranges[index].upper}) {
            std::vector<std::pair<size_t, double>> near;
            std::vector<Vec2d> uvs;
            for (int k = 0; k < boundarySamples; ++k) {
                const double w = along.lower + along.width() * k / (boundarySamples - 1);
                const Vec2d uv = index % 2 == 0 ? Vec2d{fixedValue, w} : Vec2d{w, fixedValue};
                uvs.push_back(uv);
                near.push_back(nearest(other, surface.point(uv.x, uv.y)));
            }
            for (int k = 0; k < boundarySamples; ++k) {
                const double d = near[k].second;
                const bool localMinimum = (k == 0 || d <= near[k - 1].second) &&
                                          (k + 1 == boundarySamples || d <= near[k + 1].second);
                if (!localMinimum || !(d <= limit)) continue;
                const Vec2d otherUV = other[near[k].first].uv;
                const Constraint held{Constraint::Kind::fixed, {}, {}, index, fixedValue};
                accept(onA ? newtonRefineSSI(s, uvs[k], otherUV, held, newtonIterations)
                           : newtonRefineSSI(s, otherUV, uvs[k], held, newtonIterations));
            }
        }
    }
    return seeds;
}

// Whether the seed lies on the polyline of an accepted trace (within its chords' sagitta), there in
// both parameter planes too: a trace that ends on a seam ends where the branch across the seam
// starts, at the same point a period away, and a seed there (often its only one: a boundary seed on
// the seam) is that other branch's.
bool onTrace(const Surfaces& s, const std::vector<std::vector<Sample>>& traces, const Sample& seed) {
    const Vec3d p = seed.point;
    for (const auto& trace : traces) {
        for (size_t i = 0; i + 1 < trace.size(); ++i) {
            const Vec3d a = trace[i].point;
            const Vec3d d = trace[i + 1].point - a;
            const double len2 = lengthSquared(d);
            const double f = len2 > 0 ? std::max(std::min(dot(p - a, d) / len2, 1.0), 0.0) : 0.0;
            if (length(a + d * f - p) <=
                    std::max(onTraceFactor * s.tol, onTraceStepShare * std::sqrt(len2)) &&
                nearInParameters(s, seed, trace[f < 0.5 ? i : i + 1]))
                return true;
        }
    }
    return false;
}

// A branch that ends on the seam of a closed surface goes on across it, from the same point a period
// away in that surface's parameter: the other side's piece may be short and have no seed of its own
// (the grid's near it lie on this side; the seam's boundary seeds solve to another crossing of the
// seam), and left out it would leave its neighbours' ends open inside both faces.
class SeamSides {
public:
    explicit SeamSides(const Surfaces& s)
        : s_(s),
          closed_{isClosedAcrossU(s.a), isClosedAcrossV(s.a), isClosedAcrossU(s.b),
                  isClosedAcrossV(s.b)} {}

    // Appends the end's twins on the other side of each seam it lies on (of every combination of
    // them, where it lies on two).
    void addOtherSides(const Sample& end, std::vector<Sample>& seeds) const {
        std::array<double, 4> params{end.uvA.x, end.uvA.y, end.uvB.x, end.uvB.y};
        std::array<std::optional<double>, 4> across{};
        bool any = false;
        for (int k = 0; k < 4; ++k) {
            if (!closed_[k]) continue;
            const ClosedRange r = s_.ranges[k];
            const double slack = boundSlack * std::max(r.width(), narrowestRangeForSlack);
            // The tracer stops on the parameter bound it crosses, so its end lies on the seam in the
            // parameter plane; the twin is traced from, and checked, in space.
            const RangeEnd onSeam = rangeEndWithin(params[k], r, slack);
            if (onSeam == RangeEnd::lower) across[k] = r.upper;
            if (onSeam == RangeEnd::upper) across[k] = r.lower;
            any = any || across[k].has_value();
        }
        if (!any) return;
        for (int subset = 1; subset < 16; ++subset) {
            std::array<double, 4> twin = params;
            bool valid = true;
            for (int k = 0; k < 4 && valid; ++k) {
                if (!(subset & (1 << k))) continue;
                if (!across[k]) valid = false;
                else twin[k] = *across[k];
            }
            if (valid) seeds.push_back({{twin[0], twin[1]}, {twin[2], twin[3]}, end.point});
        }
    }

private:
    const Surfaces& s_;
    std::array<bool, 4> closed_;
};

// ---- Curves from samples ---------------------------------------------------------------------

// Drops samples closer than `gap` to the one kept before them (the last sample replaces the kept
// one it is close to, so the ends stay the ends).
std::vector<Sample> merged(const std::vector<Sample>& samples, double gap) {
    std::vector<Sample> kept;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (!kept.empty() && length(samples[i].point - kept.back().point) <= gap) {
            if (i + 1 == samples.size() && kept.size() > 1) kept.back() = samples[i];
            continue;
        }
        kept.push_back(samples[i]);
    }
    return kept;
}

using FittedTrace = ssi::CurveOnBoth;

// Hermite curves in space and in both parameter planes through the samples, on the normalised
// chord length of the 3D points. Derivatives with respect to that parameter are the unit tangent
// times the total length, mapped into each surface's parameters through its metric; where no
// tangent exists (a contact end, a pole) the neighbouring samples' difference stands in.
std::optional<FittedTrace> fitSamples(const Surfaces& s, const std::vector<Sample>& samples) {
    const size_t n = samples.size();
    if (n < 2) return std::nullopt;
    std::vector<double> t{0};
    for (size_t i = 1; i < n; ++i) t.push_back(t.back() + length(samples[i].point - samples[i - 1].point));
    const double total = t.back();
    if (!(total > 0)) return std::nullopt;
    for (double& x : t) x /= total;
    t.back() = 1;
    for (size_t i = 1; i < n; ++i) {
        if (!(t[i] > t[i - 1])) return std::nullopt;
    }
    std::vector<Vec3d> p(n), uvA(n), uvB(n), dp(n), dA(n), dB(n);
    std::vector<bool> known(n, false);
    for (size_t i = 0; i < n; ++i) {
        p[i] = samples[i].point;
        uvA[i] = {samples[i].uvA.x, samples[i].uvA.y, 0};
        uvB[i] = {samples[i].uvB.x, samples[i].uvB.y, 0};
    }
    for (size_t i = 0; i < n; ++i) {
        // The tangent's sense along the list: the way the chords run.
        const auto tangent = tangentAt(s, samples[i]);
        if (!tangent) continue;
        Vec3d dir = *tangent;
        const Vec3d chord = i + 1 < n ? p[i + 1] - p[i] : p[i] - p[i - 1];
        if (dot(dir, chord) < 0) dir = -dir;
        const Vec2d a = parameterStep(s.a.partialDerivatives(samples[i].uvA.x, samples[i].uvA.y), dir * total);
        const Vec2d b = parameterStep(s.b.partialDerivatives(samples[i].uvB.x, samples[i].uvB.y), dir * total);
        dp[i] = dir * total;
        dA[i] = {a.x, a.y, 0};
        dB[i] = {b.x, b.y, 0};
        known[i] = true;
    }
    const auto difference = [&](const std::vector<Vec3d>& v, size_t i) {
        const size_t lo = i == 0 ? 0 : i - 1;
        const size_t hi = i + 1 == n ? i : i + 1;
        return (v[hi] - v[lo]) / (t[hi] - t[lo]);
    };
    for (size_t i = 0; i < n; ++i) {
        if (known[i] && isFinite(dA[i]) && isFinite(dB[i])) continue;
        dp[i] = difference(p, i);
        dA[i] = difference(uvA, i);
        dB[i] = difference(uvB, i);
    }
    try {
        return FittedTrace{hermiteCurve(p, dp, t, s.tol),
                           NURBSCurve2D(hermiteCurve(uvA, dA, t, exactCurveRecordTolerance)),
                           NURBSCurve2D(hermiteCurve(uvB, dB, t, exactCurveRecordTolerance))};
    } catch (const NURBSCurveError&) {
        return std::nullopt;
    }
}

// Fits the samples, then checks every span's middle: the curve there must lie on both surfaces
// and on each surface at its pcurve's point, within a tenth of the fitting tolerance of the curve's
// size (both closer where the curve is large against its faces: strayFeltByVolume). A span that
// misses gets the exact intersection point at its middle as a new sample, and the fit is repeated.
std::optional<FittedTrace> fitTrace(const Surfaces& given, std::vector<Sample> samples) {
    std::vector<Vec3d> points;
    for (const Sample& x : samples) points.push_back(x.point);
    const AABB box(points);
    const double size = box.diagonalLength();
    const double fitTolerance = ssi::fittingTolerance(box, given.tol);
    const double faces = std::max(ssi::controlBox(given.a).diagonalLength(), ssi::controlBox(given.b).diagonalLength());
    const double held = std::min(fitTolerance / 10, strayFeltByVolume * faces * faces / size);
    // The exact points it inserts converge to a tenth of the check below, however small the curve.
    Surfaces s = given;
    s.converged = convergenceTolerance(given.converged, held);
    std::optional<FittedTrace> fit;
    for (int round = 0; round < refineRounds; ++round) {
        fit = fitSamples(s, samples);
        if (!fit) return std::nullopt;
        if (samples.size() >= maxSamples) return fit;
        const ClosedRange r = fit->curve3D.parameterRange();
        std::vector<double> t{r.lower};
        const auto& knots = fit->curve3D.knots();
        for (size_t k = 4; k + 4 < knots.size(); k += 2) t.push_back(knots[k]);
        t.push_back(r.upper);
        std::vector<Sample> refined;
        bool inserted = false;
        for (size_t i = 0; i + 1 < samples.size(); ++i) {
            refined.push_back(samples[i]);
            if (i + 1 >= t.size()) continue;
            // The pcurves are checked a quarter either side of the middle as well: the three
            // Hermite curves err differently, and their differences need not peak in the middle.
            double onPcurves = 0;
            for (const double f : {0.25, 0.75}) {
                const double tq = t[i] + (t[i + 1] - t[i]) * f;
                const Vec3d cq = fit->curve3D.point(tq);
                const Vec2d aq = fit->pcurveA.point(tq);
                const Vec2d bq = fit->pcurveB.point(tq);
                onPcurves = std::max({onPcurves, length(s.a.point(aq.x, aq.y) - cq), length(s.b.point(bq.x, bq.y) - cq)});
            }
            const double tm = (t[i] + t[i + 1]) / 2;
            const Vec3d c = fit->curve3D.point(tm);
            const Vec2d a = fit->pcurveA.point(tm);
            const Vec2d b = fit->pcurveB.point(tm);
            onPcurves = std::max({onPcurves, length(s.a.point(a.x, a.y) - c), length(s.b.point(b.x, b.y) - c)});
            const Vec3d along = samples[i + 1].point - samples[i].point;
            const auto exact = newtonRefineSSI(s, a, b, {Constraint::Kind::plane, c, normalize(along), 0, 0},
                                               newtonIterations);
            const double onSurfaces = exact ? length(exact->point - c) : 0.0;
            if (!(onPcurves <= held) || !(onSurfaces <= held)) {
                if (exact && length(exact->point - samples[i].point) > coincidenceDistance(s.tol) &&
                    length(exact->point - samples[i + 1].point) > coincidenceDistance(s.tol)) {
                    refined.push_back(*exact);
                    inserted = true;
                }
            }
        }
        refined.push_back(samples.back());
        if (!inserted) return fit;
        samples = std::move(refined);
    }
    return fit;
}

}  // namespace

std::optional<ssi::CurveOnBoth> ssi::fitOnBothSurfaces(const NURBSSurface& a, const NURBSSurface& b,
                                                       std::vector<PointOnBoth> samples, double tol) {
    if (samples.size() < 2 || !(tol > 0)) return std::nullopt;
    return fitTrace(Surfaces(a, b, tol), std::move(samples));
}

SSIResult ssiNumerical(const NURBSSurface& surfaceA, const NURBSSurface& surfaceB, double tolerance) {
    if (!(tolerance > 0) || !std::isfinite(tolerance)) return SSIResult::disjoint();
    const Surfaces s(surfaceA, surfaceB, tolerance);
    const double extentA = estimateSurfaceExtent(surfaceA);
    const double extentB = estimateSurfaceExtent(surfaceB);
    if (!std::isfinite(extentA) || !std::isfinite(extentB)) return SSIResult::disjoint();
    const Marcher marcher(s, std::min(extentA, extentB));
    const double mergeGap = ssi::sampleMergeGap(tolerance, std::max(extentA, extentB));
    std::vector<std::vector<Sample>> accepted;
    std::vector<SSIIntersectionCurve> curves;
    const std::vector<Sample> found = findSSISeeds(s, extentA, extentB);
    // Seeds still to march, the next at the back: the grid's and the boundaries' in their order,
    // each trace's continuations across seams before them.
    std::vector<Sample> pending(found.rbegin(), found.rend());
    const SeamSides seams(s);
    while (!pending.empty()) {
        const Sample seed = pending.back();
        pending.pop_back();
        if (onTrace(s, accepted, seed)) continue;
        const Trace trace = marcher.trace(seed);
        std::vector<Sample> samples = merged(trace.samples, mergeGap);
        if (trace.closed && samples.size() >= 2 && !(samples.back().point == seed.point)) samples.push_back(seed);
        if (samples.size() < 2) continue;
        // The trace is kept for the seed test even when it yields no curve, so its other seeds do
        // not march the same branch again.
        accepted.push_back(samples);
        if (!trace.closed) {
            for (const Sample& end : {samples.front(), samples.back()}) seams.addOtherSides(end, pending);
        }
        const auto fit = fitTrace(s, samples);
        if (!fit) continue;
        const ClosedRange r = fit->curve3D.parameterRange();
        const Vec3d p0 = fit->curve3D.point(r.lower);
        const Vec3d p1 = fit->curve3D.point(r.upper);
        const Vec3d pm = fit->curve3D.point((r.lower + r.upper) * 0.5);
        if (samePoint(p1, p0, tolerance) && samePoint(pm, p0, tolerance)) continue;
        const bool duplicate = std::ranges::any_of(curves, [&](const SSIIntersectionCurve& c) {
            return samePoint(c.curve3D.point(c.curve3D.parameterRange().lower), p0, tolerance) &&
                   samePoint(c.curve3D.point(c.curve3D.parameterRange().upper), p1, tolerance);
        });
        if (duplicate) continue;
        curves.push_back({fit->curve3D, fit->pcurveA, fit->pcurveB, SSICurveClassification::transversal, std::nullopt});
    }
    return ssi::resultOf(std::move(curves));
}

}  // namespace zintrel
