// Compiled once, optimised, into the check library (see MeshChecks.cpp): the volume integrals
// evaluate each face's surface hundreds of thousands of times for one boolean's result.
#include "ZintrelCore/Support/SolidTestSupport.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <sstream>
#include <utility>
#include <vector>

#include "ZintrelCore/Geometry/NURBSSurfaceKernels.hpp"

namespace zintrel::solidtest {
namespace {

// Nodes and weights of the n-point Gauss–Legendre rule on [-1, 1] (n up to 16), by Newton's method
// on P_n. The rule is exact for polynomials of degree up to 2n − 1.
struct GaussLegendre {
    static constexpr std::size_t most = 16;
    std::size_t n = 0;
    std::array<double, most> nodes{};
    std::array<double, most> weights{};

    explicit GaussLegendre(std::size_t points) : n(points) {
        constexpr double pi = std::numbers::pi;
        for (std::size_t i = 0; i < n; ++i) {
            double x = std::cos(pi * (static_cast<double>(i) + 0.75) / (static_cast<double>(n) + 0.5));
            double derivative = 0;
            for (int iteration = 0; iteration < 100; ++iteration) {
                double p0 = 1;
                double p1 = x;
                for (std::size_t k = 2; k <= n; ++k) {
                    const double p2 = ((2.0 * k - 1) * x * p1 - (k - 1.0) * p0) / static_cast<double>(k);
                    p0 = p1;
                    p1 = p2;
                }
                derivative = static_cast<double>(n) * (x * p1 - p0) / (x * x - 1);
                const double step = p1 / derivative;
                x -= step;
                if (std::fabs(step) < 1e-16) break;
            }
            nodes[i] = x;
            weights[i] = 2 / ((1 - x * x) * derivative * derivative);
        }
    }

    // ∫_a^b f over the rule mapped onto [a, b].
    template <class F>
    double integrate(double a, double b, F&& f) const {
        const double half = (b - a) / 2;
        const double middle = (a + b) / 2;
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) sum += weights[i] * f(middle + half * nodes[i]);
        return sum * half;
    }
};

// The rule of n points, 1 ≤ n ≤ 16.
const GaussLegendre& gaussRule(std::size_t n) {
    static const std::vector<GaussLegendre> rules = [] {
        std::vector<GaussLegendre> all;
        for (std::size_t points = 1; points <= GaussLegendre::most; ++points) all.emplace_back(points);
        return all;
    }();
    return rules.at(n - 1);
}

const GaussLegendre& gauss16() { return gaussRule(16); }

// The distinct knots of a knot vector strictly inside (lower, upper), with both ends: the pieces on
// which a B-spline is one rational polynomial.
std::vector<double> breakpoints(std::span<const double> knots, double lower, double upper) {
    std::vector<double> points{lower};
    for (double knot : knots)
        if (knot > points.back() && knot < upper) points.push_back(knot);
    points.push_back(upper);
    return points;
}

// ∫ over [a, b] split at the breakpoints of the knot vector that fall inside: the pieces of
// breakpoints(knots, lower, upper) in order, walked without making that list (an inner integral runs
// once per sample of the loop integral, and the list cost it a few allocations each time).
template <class F>
double integratePiecewise(std::span<const double> knots, double a, double b, F&& f,
                          const GaussLegendre& rule = gauss16()) {
    if (a == b) return 0;
    const double lower = std::min(a, b);
    const double upper = std::max(a, b);
    double sum = 0;
    double from = lower;
    for (double knot : knots)
        if (knot > from && knot < upper) {
            sum += rule.integrate(from, knot, f);
            from = knot;
        }
    sum += rule.integrate(from, upper, f);
    return a < b ? sum : -sum;
}

// The parameters between which the integrand along a pcurve is one rational function: the pcurve's
// own knots and where a span crosses a knot line of the surface. A straight seam of a surface of
// revolution runs across every knot of its profile, where the integrand is only once
// differentiable; one Gauss rule across those joints is off in the third digit. A curved span
// crosses them too: a line passing a hair beside a turned disk's centre sweeps its pcurve's angle
// across a quarter turn within one span, through the joints of the circle's arcs, where the
// integrand jumps (the arcs' parameters run at different speeds there), and the disk's integral
// came out 1.5e-4 off. A straight span's crossings are exact; a curved span's are found on each of
// crossingSamples equal pieces of it where the coordinate passes the knot, by bisection.
constexpr int crossingSamples = 16;
constexpr int crossingBisections = 60;

std::vector<double> pcurveBreakpoints(const NURBSCurve2D& pcurve, const NURBSSurface& surface) {
    std::vector<double> points = copiedList(pcurve.knots());
    const std::vector<double> spans =
        breakpoints(pcurve.knots(), pcurve.parameterRange().lower, pcurve.parameterRange().upper);
    const int pieces = pcurve.degree() == 1 ? 1 : crossingSamples;
    for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
        for (int k = 0; k < pieces; ++k) {
            const double t0 = spans[i] + (spans[i + 1] - spans[i]) * k / pieces;
            const double t1 =
                k + 1 == pieces ? spans[i + 1] : spans[i] + (spans[i + 1] - spans[i]) * (k + 1) / pieces;
            const Vec2d a = pcurve.point(t0);
            const Vec2d b = pcurve.point(t1);
            const auto addCrossings = [&](std::span<const double> knots, double from, double to,
                                          bool alongU) {
                for (double knot : knots) {
                    if (!(std::min(from, to) < knot && knot < std::max(from, to))) continue;
                    if (pcurve.degree() == 1) {
                        points.push_back(t0 + (knot - from) / (to - from) * (t1 - t0));
                        continue;
                    }
                    double lo = t0;
                    double hi = t1;
                    for (int step = 0; step < crossingBisections; ++step) {
                        const double mid = (lo + hi) / 2;
                        const Vec2d m = pcurve.point(mid);
                        if (((alongU ? m.x : m.y) < knot) == (from < knot)) {
                            lo = mid;
                        } else {
                            hi = mid;
                        }
                    }
                    points.push_back((lo + hi) / 2);
                }
            };
            addCrossings(surface.knotsU(), a.x, b.x, true);
            addCrossings(surface.knotsV(), a.y, b.y, false);
        }
    }
    std::sort(points.begin(), points.end());
    return points;
}

// F where it is one constant: a plane patch whose net is a parallelogram (degree 1 both ways, 2 x 2
// points, equal weights) is an affine map of (u, v), so S·(Su × Sv) is the same everywhere and the
// region's integral is that constant times the region's area in the parameter plane. Most faces of
// the booleans checked are such patches; their inner integrals were most of those checks' time.
std::optional<double> constantIntegrand(const NURBSSurface& surface, Vec3d centre) {
    if (surface.degreeU() != 1 || surface.degreeV() != 1) return std::nullopt;
    const SurfaceNet<Vec3d> net = surface.controlPoints();
    if (net.size() != 2 || net[0].size() != 2 || net[1].size() != 2) return std::nullopt;
    const SurfaceNet<double> w = surface.weights();
    if (w[0][0] != w[0][1] || w[0][0] != w[1][0] || w[0][0] != w[1][1]) return std::nullopt;
    const double size = std::max(length(net[0][1] - net[0][0]), length(net[1][0] - net[0][0]));
    // A skew of a rounding is a relative error of that rounding in the face's integral.
    if (length(net[0][0] + net[1][1] - net[0][1] - net[1][0]) > 1e-13 * size) return std::nullopt;
    const double u = surface.parameterRangeU().lower;
    const double v = surface.parameterRangeV().lower;
    const auto [du, dv] = surface.partialDerivatives(u, v);
    return dot(surface.point(u, v) - centre, cross(du, dv));
}

template <class DU, class DV>
double regionIntegral(const BRepDocument& store, const Face& face, Vec3d centre, const NURBSSurface& surface, DU p,
                      DV q) {
    const std::optional<double> constant = constantIntegrand(surface, centre);
    const double u0 = surface.parameterRangeU().lower;
    const double v0 = surface.parameterRangeV().lower;
    // The point and the partials from one pass of the basis recurrences: point() and
    // partialDerivatives() each ran them, and F is most of the check's time. The pass takes the
    // partials at parameters pulled inside near an edge (or outside the range): its point is then
    // not point()'s, which is asked for instead.
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    const auto F = [&](double u, double v) {
        using surfacekernels::pulledInside;
        const surfacekernels::RationalFirst d = surfacekernels::firstDerivatives(surface, p, q, u, v);
        const bool pulled = pulledInside(u, ru) != u || pulledInside(v, rv) != v;
        return dot((pulled ? surface.point(u, v) : d.point) - centre, cross(d.du, d.dv));
    };
    // Each value of the inner integral costs up to 16 evaluations of F per knot span it crosses: a
    // face of revolution has four or more spans around its axis and often one along its profile,
    // where the inner integral along v costs a quarter of that along u, or less (below). ∮ G dv needs no pcurve where v stays
    // put, so a loop may leave out a pole (where the profile meets the axis) or jump along a seam;
    // ∮ H du serves only loops that close in the parameter plane.
    //
    // Around a loop that closes in the plane, the inner integral may start at any u0 of the loop's
    // own: another start adds h(v) = ∫ F ds between the two to G, and ∮ h(v) dv vanishes about a
    // closed loop (likewise for H). Started at the least u of the loop, a small loop's inner
    // integrals cross the one or two spans the loop lies in, not every span from the face's edge.
    const std::size_t spansU =
        breakpoints(surface.knotsU(), surface.parameterRangeU().lower, surface.parameterRangeU().upper).size();
    const std::size_t spansV =
        breakpoints(surface.knotsV(), surface.parameterRangeV().lower, surface.parameterRangeV().upper).size();
    // A loop's (u, v) curves join end to start, or lie apart in the plane (by more than 1e-9 of the
    // ranges) where both ends are one point in space (to 1e-9 of the surface's size): a jump along a
    // seam, a period apart, or a step along a pole, where the loop does not close in the plane and
    // the integral along v needs none. Ends apart in space by no more than a fitted curve's
    // tolerance, 1e-7 of the size, are bridged by the chord between them, as the kernel's inside
    // tests bridge them. Anything wider is a gap in the face's boundary, which would only show as
    // a volume off by what it leaves out (or not at all): it fails here, naming the face and gap.
    enum class Joint { meets, seamOrPole, bridged, open };
    const double gap = 1e-9 * (surface.parameterRangeU().width() + surface.parameterRangeV().width());
    std::vector<Vec3d> surfaceNet;
    for (const CurveList<Vec3d> row : surface.controlPoints())
        surfaceNet.insert(surfaceNet.end(), row.begin(), row.end());
    const double size = AABB(surfaceNet).diagonalLength();
    const auto jointOf = [&](Vec2d end, Vec2d start) {
        if (length(end - start) <= gap) return Joint::meets;
        const double apart = length(surface.point(end.x, end.y) - surface.point(start.x, start.y));
        if (apart <= 1e-9 * size) return Joint::seamOrPole;
        return apart <= 1e-7 * size ? Joint::bridged : Joint::open;
    };
    // f(end, start, joint) at each joint of the loop, from the first curve's end on.
    const auto joints = [&](const LoopID& loopID, auto&& visit) {
        const std::vector<CoedgeID>& coedges = store.loop(loopID).coedges;
        for (std::size_t i = 0; i < coedges.size(); ++i) {
            const NURBSCurve2D here = store.pcurve(store.coedge(coedges[i]).pcurve).geometry;
            const NURBSCurve2D next = store.pcurve(store.coedge(coedges[(i + 1) % coedges.size()]).pcurve).geometry;
            const Vec2d end = here.point(here.parameterRange().upper);
            const Vec2d start = next.point(next.parameterRange().lower);
            visit(end, start, jointOf(end, start));
        }
    };
    const auto closesInThePlane = [&](const LoopID& loopID) {
        bool closes = true;
        joints(loopID, [&](Vec2d, Vec2d, Joint joint) {
            closes = closes && (joint == Joint::meets || joint == Joint::bridged);
        });
        return closes;
    };
    const auto expectNoGaps = [&](const LoopID& loopID) {
        std::ostringstream gaps;
        joints(loopID, [&](Vec2d end, Vec2d start, Joint joint) {
            if (joint != Joint::open) return;
            gaps << "\n  a (u, v) curve ends at (" << end.x << ", " << end.y << ") and the next starts at (" << start.x
                 << ", " << start.y << "), " << length(end - start) << " apart in the plane and "
                 << length(surface.point(end.x, end.y) - surface.point(start.x, start.y)) << " in space";
        });
        if (!gaps.str().empty())
            ADD_FAILURE() << "The loop " << loopID.description() << " of the face " << face.id.description()
                          << " is open, where the surface measures " << size << ":" << gaps.str();
    };
    expectNoGaps(face.outerLoop);
    for (const LoopID& hole : face.holeLoops) expectNoGaps(hole);
    // Where the weights do not change along the inner integral's direction (an extrusion's straight
    // sides along v, any non-rational surface either way), the surface within one knot span is there
    // a polynomial of that direction's degree d, its derivative along it of degree d too and the other
    // of d − 1: F is a polynomial of degree 3d − 1, which the rule of ⌈3d / 2⌉ points integrates
    // exactly. Along a rational direction (a circle's) the sixteen points stay.
    const auto polynomialAlong = [&](bool alongV) {
        const SurfaceNet<double> w = surface.weights();
        for (std::size_t i = 0; i < w.size(); ++i)
            for (std::size_t j = 0; j < w[i].size(); ++j)
                if (alongV ? w[i][j] != w[0][j] : w[i][j] != w[i][0]) return false;
        return true;
    };
    const auto exactRule = [&](bool alongV) -> const GaussLegendre& {
        const std::int64_t degree = alongV ? surface.degreeV() : surface.degreeU();
        return polynomialAlong(alongV)
                   ? gaussRule(std::min(GaussLegendre::most, static_cast<std::size_t>((3 * degree + 1) / 2)))
                   : gauss16();
    };
    const std::array<const GaussLegendre*, 2> rules{&exactRule(false), &exactRule(true)};
    // The face's integral is the sum of its loops', and each loop that closes in the plane bounds
    // its own region, whose integral either form gives: such a loop takes the inner integral along
    // the cheaper direction, a loop that does not along u. (A hole of a face that straddles the seam
    // closes while its outer loop does not.)
    const bool vIsCheaper = (spansV - 1) * rules[1]->n < (spansU - 1) * rules[0]->n;
    const auto innerAlongVFor = [&](const LoopID& loopID) { return vIsCheaper && closesInThePlane(loopID); };
    // The integrand of the loop integral at a point of a pcurve, given the pcurve's derivative there:
    // G dv, or −H du, with the inner integral from `from` (a u, or a v).
    const auto innerTimesStep = [&](bool innerAlongV, double from, Vec2d uv, Vec2d step) {
        if (innerAlongV)
            return -integratePiecewise(
                       surface.knotsV(), from, uv.y, [&](double s) { return F(uv.x, s); }, *rules[1]) *
                   step.x;
        return integratePiecewise(surface.knotsU(), from, uv.x, [&](double s) { return F(s, uv.y); }, *rules[0]) *
               step.y;
    };

    struct LoopIntegrals {
        double ofF = 0;     // ∬ F du dv over the loop's inside: ∮ G dv or −∮ H du
        double uvArea = 0;  // ∮ u dv: the loop's signed area in the parameter plane
    };
    const auto integrateLoop = [&](const LoopID& loopID) {
        LoopIntegrals sums;
        const bool innerAlongV = innerAlongVFor(loopID);
        // Along a straight pcurve on which the inner integral's variable stays put (a seam, a line
        // along an extrusion), the inner integral's value is a polynomial of the same degree in the
        // other variable, which runs evenly along the pcurve: the other direction's rule is exact.
        const GaussLegendre& alongStraightRule = *rules[innerAlongV ? 0 : 1];
        // The least of the loop's control points along v (or u), no lower than the face's edge: every
        // inner integral then covers a piece of the one it covered from the edge.
        const auto leastOfLoop = [&](bool alongV, double edge) {
            double least = std::numeric_limits<double>::infinity();
            for (const CoedgeID& coedgeID : store.loop(loopID).coedges)
                for (const Vec2d point : store.pcurve(store.coedge(coedgeID).pcurve).geometry.controlPoints())
                    least = std::min(least, alongV ? point.y : point.x);
            return std::max(least, edge);
        };
        // Consecutive (u, v) curves meet only to a rounding of their parameters, and every such gap
        // adds its step in v times the u it is measured from: from the face's edge, a gap of 3e-10
        // on a loop half a kilometre along a face a kilometre across added 1.5e-4 to the area. From
        // the loop's own least u (any u serves a loop that closes in the plane), it adds no more
        // than the loop's width times the gap. A loop that jumps along a seam is measured from the edge.
        const double uFrom = closesInThePlane(loopID) ? leastOfLoop(false, u0) : u0;
        const double from = innerAlongV ? leastOfLoop(true, v0) : uFrom;
        for (const CoedgeID& coedgeID : store.loop(loopID).coedges) {
            const NURBSCurve2D pcurve = store.pcurve(store.coedge(coedgeID).pcurve).geometry;
            const ClosedRange range = pcurve.parameterRange();
            const std::vector<double> pieces = pcurveBreakpoints(pcurve, surface);
            const auto along = [&](auto&& integrand, const GaussLegendre& rule) {
                // The point and tangent as derivatives(t, 1) gives them, without its two lists per
                // quadrature node.
                return integratePiecewise(
                    pieces, range.lower, range.upper,
                    [&](double t) {
                        const std::array<Vec3d, 2> d = pcurve.curve3D().firstDerivatives(t);
                        return integrand(Vec2d{d[0].x, d[0].y}, Vec2d{d[1].x, d[1].y});
                    },
                    rule);
            };
            // Along a pcurve of one v (its control points all share it), dv is nought and so is its
            // share of ∮ G dv: a face of revolution's ends or a cap's straight sides; likewise du and
            // ∮ H du along a pcurve of one u.
            const std::vector<Vec2d> net = pcurve.controlPoints();
            const bool constantStep = std::all_of(net.begin(), net.end(), [&](Vec2d point) {
                return innerAlongV ? point.x == net.front().x : point.y == net.front().y;
            });
            const CurveList<double> w = pcurve.weights();
            const bool straightAcross = pcurve.degree() == 1 &&
                                        std::all_of(w.begin(), w.end(), [&](double x) { return x == w.front(); }) &&
                                        std::all_of(net.begin(), net.end(), [&](Vec2d point) {
                                            return innerAlongV ? point.y == net.front().y : point.x == net.front().x;
                                        });
            if (!constant && !constantStep)
                sums.ofF += along([&](Vec2d uv, Vec2d step) { return innerTimesStep(innerAlongV, from, uv, step); },
                                  straightAcross ? alongStraightRule : gauss16());
            sums.uvArea += along([&](Vec2d uv, Vec2d step) { return (uv.x - uFrom) * step.y; }, gauss16());
        }
        // The chords across bridged joints, as straight pcurves from end to start.
        joints(loopID, [&](Vec2d end, Vec2d start, Joint joint) {
            if (joint != Joint::bridged) return;
            const Vec2d step = start - end;
            if (!constant)
                sums.ofF += gauss16().integrate(
                    0, 1, [&](double t) { return innerTimesStep(innerAlongV, from, end + step * t, step); });
            sums.uvArea +=
                gauss16().integrate(0, 1, [&](double t) { return ((end + step * t).x - uFrom) * step.y; });
        });
        // With F constant, G = F·(u − uFrom), and ∮ uFrom dv vanishes about a closed loop.
        if (constant) sums.ofF = *constant * sums.uvArea;
        return sums;
    };

    const LoopIntegrals outer = integrateLoop(face.outerLoop);
    double sum = outer.ofF;
    for (const LoopID& hole : face.holeLoops) sum += integrateLoop(hole).ofF;
    return outer.uvArea < 0 ? -sum : sum;
}

}  // namespace

double trimmedRegionIntegral(const BRepDocument& store, const Face& face, Vec3d centre) {
    const NURBSSurface surface = store.surfaceGeometry(face.id);
    // The degrees as compile-time constants where the surface's own evaluation unrolls them.
    return surfacekernels::withDegrees(surface, [&](auto p, auto q) {
        return regionIntegral(store, face, centre, surface, p, q);
    });
}

double signedVolume(const BRepDocument& store, const ShapeID& shapeID, Vec3d centre) {
    double volume = 0;
    for (const ShellID& shellID : store.shape(shapeID).shells)
        for (const FaceID& faceID : store.shell(shellID).faces) {
            const Face face = store.face(faceID);
            const double integral = trimmedRegionIntegral(store, face, centre);
            volume += face.isForward ? integral : -integral;
        }
    return volume / 3;
}

namespace {

// The steps a loop of the face takes along rims with no edge: where a (u, v) curve ends across the
// parameter plane (more than half the range in u or in v) from where the next begins, at one end of
// the other range. A face turned a whole turn steps from one end of the turn to the other along
// the circle each end of its profile traces, and so does the face beyond it. A step along a row
// that is a point (a pole, a cone's apex) bounds nothing.
std::int64_t rimSteps(const BRepDocument& store, const Face& face) {
    const NURBSSurface surface = store.surfaceGeometry(face.id);
    const ClosedRange ru = surface.parameterRangeU();
    const ClosedRange rv = surface.parameterRangeV();
    const auto atAnEnd = [](double x, ClosedRange r) {
        return std::abs(x - r.lower) <= 1e-6 * r.width() || std::abs(x - r.upper) <= 1e-6 * r.width();
    };
    std::int64_t steps = 0;
    std::vector<LoopID> loops{face.outerLoop};
    loops.insert(loops.end(), face.holeLoops.begin(), face.holeLoops.end());
    for (const LoopID& id : loops) {
        std::vector<std::pair<Vec2d, Vec2d>> ends;
        for (const CoedgeID& coedge : store.loop(id).coedges) {
            const NURBSCurve2D pcurve = store.pcurve(store.coedge(coedge).pcurve).geometry;
            const ClosedRange r = pcurve.parameterRange();
            ends.emplace_back(pcurve.point(r.lower), pcurve.point(r.upper));
        }
        for (size_t k = 0; k < ends.size(); ++k) {
            const Vec2d from = ends[k].second;
            const Vec2d to = ends[(k + 1) % ends.size()].first;
            const bool alongU = std::abs(to.x - from.x) > ru.width() / 2 && atAnEnd(from.y, rv);
            const bool alongV = std::abs(to.y - from.y) > rv.width() / 2 && atAnEnd(from.x, ru);
            if (!alongU && !alongV) continue;
            // Half a turn along the row from the step's start: as far as the rim is across.
            const Vec3d across = alongU ? surface.point(ru.lower + ru.width() / 2, from.y)
                                        : surface.point(from.x, rv.lower + rv.width() / 2);
            if (length(across - surface.point(from.x, from.y)) > 1e-6) ++steps;
        }
    }
    return steps;
}

}  // namespace

std::int64_t genusOf(const BRepDocument& store) {
    std::int64_t rings = 0;
    std::int64_t steps = 0;
    for (const auto& [id, face] : store.allFaces()) {
        rings += static_cast<std::int64_t>(face.holeLoops.size());
        steps += rimSteps(store, face);
    }
    // Each rim is a closed edge the store does not hold, stepped along by the faces on both sides.
    const std::int64_t edges = store.edgeCount() + steps / 2;
    return 1 - (store.vertexCount() - edges + store.faceCount() - rings) / 2;
}

double distanceToCurve(const NURBSCurve& curve, Vec3d p) {
    const ClosedRange r = curve.parameterRange();
    const auto at = [&](double t) { return length(curve.point(t) - p); };
    double best = r.lower;
    for (int k = 1; k <= 256; ++k) {
        const double t = r.lower + r.width() * k / 256;
        if (at(t) < at(best)) best = t;
    }
    double lo = std::max(r.lower, best - r.width() / 256);
    double hi = std::min(r.upper, best + r.width() / 256);
    for (int step = 0; step < 100; ++step) {
        const double a = lo + (hi - lo) / 3;
        const double b = hi - (hi - lo) / 3;
        if (at(a) < at(b)) {
            hi = b;
        } else {
            lo = a;
        }
    }
    return std::min(at(best), at((lo + hi) / 2));
}

}  // namespace zintrel::solidtest
