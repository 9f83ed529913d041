// Sub-face classification. The sample point is chosen among candidates in a fixed order (the loop's
// 3D centroid where the surface bends away from it, the (u, v) centroid, points towards each edge
// midpoint, between neighbouring midpoints, rows across the surface when there are holes) so that it
// lies inside the sub-face and clear of its holes.
#include "ZintrelCore/Boolean/SubFaceClassification.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Boolean/BooleanDistances.hpp"
#include "ZintrelCore/Boolean/CurvePoints.hpp"
#include "ZintrelCore/Boolean/FaceReadouts.hpp"
#include "ZintrelCore/Boolean/UVCurveIntersection.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Intersection/RaySurfaceIntersection.hpp"
#include "ZintrelCore/Intersection/SSIResult.hpp"
#include "ZintrelCore/Intersection/internal/SSIHelpers.hpp"
#include "ZintrelCore/Projection/PointInversion.hpp"

namespace zintrel {
namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Adds the time the call takes to `total`.
template <class F>
auto timed(double& total, F&& f) {
    const auto start = Clock::now();
    if constexpr (std::is_void_v<decltype(f())>) {
        f();
        total += msSince(start);
    } else {
        auto result = f();
        total += msSince(start);
        return result;
    }
}

// Store tolerances (model units): a point's foot on a surface is sought to this distance, and a
// point whose foot lies this near it lies on the surface (a loop's centroid on its own face, a
// sample on a face of the other solid, whose answer is then tested against that face's trims).
constexpr double footFactor = 100;

Vec3d unitNormal(const NURBSSurface& surface, Vec2d uv) {
    const auto d = surface.partialDerivatives(uv.x, uv.y);
    return normalize(cross(d.du, d.dv));
}

std::optional<Vec2d> inverted(const NURBSSurface& surface, Vec3d point, double tol) {
    const auto uv = unlessFails<PointInversionError>(
        [&] { return invertPoint(surface, point, footFactor * tol, inversionIterations); });
    if (uv && std::isfinite(uv->x) && std::isfinite(uv->y)) return uv;
    return std::nullopt;
}

// Inside the face's trims: inside the outer loop (an empty list or outer loop accepts everything)
// and outside every hole.
bool insideTrims(Vec2d uv, const TrimLoops& loops, double tol) {
    if (loops.empty() || loops.front().empty()) return true;
    if (!pointInsideUVTrimLoop(uv, loops.front(), tol)) return false;
    return std::none_of(loops.begin() + 1, loops.end(), [&](const auto& hole) { return pointInsideUVTrimLoop(uv, hole, tol); });
}

// How far a face may stray from the canonical surface its hint is classified as, with room to spare:
// ten times what the classification allows, per unit of the face's size (an arc tilted that much
// off square to a long extrusion strays along it).
constexpr double canonicalStray = 10 * classificationLengthTolerance;
// Projections of one point taken two ways differ by rounding: this share of the largest coordinate.
constexpr double extentRounding = 1e-9;

// Whether a face closes on itself across the ends of its u (axis 0) or v (axis 1) range: only a
// full sweep (a whole turn, or an extruded whole circle) can, in u; in v only a whole turn of a
// closed profile. The surface is sampled only for those.
bool closesAcrossSeam(const std::optional<SurfaceGeometry>& hint, const NURBSSurface& surface, int axis) {
    if (!hint || std::holds_alternative<SurfaceGeometry::Plane>(hint->value()) || isPartialSweep(hint)) return false;
    if (const auto* extruded = std::get_if<SurfaceGeometry::Extruded>(&hint->value())) {
        if (extruded->profile.line() || axis == 1) return false;
    }
    return axis == 0 ? isClosedAcrossU(surface) : isClosedAcrossV(surface);
}
// A hit on the seam of a closed surface lies on its loop's seam curves, where the inside test falls
// either way; the face goes on across the seam, so the hit is moved this fraction of the range
// (unitless) into the face.
constexpr double seamNudge = 1e-6;

// Likewise a hit on a pole lies where the loop only jumps across: it is moved as far off the pole.
Vec2d offTheSeams(Vec2d uv, const OtherSurface& other) {
    const auto nudged = [](double x, ClosedRange r, bool lower, bool upper) {
        const double d = seamNudge * r.width();
        if (lower) x = std::max(x, r.lower + d);
        if (upper) x = std::min(x, r.upper - d);
        return x;
    };
    if (other.closedInU()) uv.x = nudged(uv.x, other.surface.parameterRangeU(), true, true);
    const bool closedInV = other.closedInV();
    if (closedInV || other.poleAtLowerV || other.poleAtUpperV)
        uv.y = nudged(uv.y, other.surface.parameterRangeV(), closedInV || other.poleAtLowerV,
                      closedInV || other.poleAtUpperV);
    return uv;
}

// The box grown over one more point, made of it when there is none yet: boxes grown so over a net
// are those AABB's constructor makes of its points, with no list of them.
void growBox(std::optional<AABB>& box, Vec3d p) {
    if (box) {
        box->include(p);
    } else {
        box = AABB(p, p);
    }
}

// The box of the surface's control points, which holds the whole surface where every weight is
// positive; nothing otherwise.
std::optional<AABB> holdingBox(const NURBSSurface& surface) {
    for (const auto& row : surface.weights()) {
        if (!std::all_of(row.begin(), row.end(), [](double w) { return w > 0; })) return std::nullopt;
    }
    std::optional<AABB> box;
    for (const auto& row : surface.controlPoints()) {
        for (const Vec3d& p : row) {
            if (!isFinite(p)) return std::nullopt;
            growBox(box, p);
        }
    }
    return box;
}

// The sample search of one sub-face.
// A sample keeps at least this far (model units) from the curves of the sub-face's holes, or this
// fraction of the sub-face's size where that is less.
constexpr double holeClearanceFloor = 0.1;
constexpr double holeClearanceOfSize = 0.01;
// Points of a face that no curve cuts are spread on a grid of this many cells each way.
constexpr int spreadSamples = 4;
// A loop's centroid in space is tried as a sample of its face before the point at its (u, v)
// centroid only where the two lie farther apart than this (model units), or this fraction of the
// loop's size where that is less: nearer, they sample the same place.
constexpr double distinctCentroidFloor = 0.01;
constexpr double distinctCentroidOfSize = 1e-3;
// A sample keeps this fraction of its loop's size from the chords of its outer loop, and never less
// than this many store tolerances (model units).
constexpr double outerClearanceOfSize = 1e-3;
constexpr double outerClearanceFactor = 100;
// The outer loop, projected onto the face's tangent plane at its (u, v) centroid, bounds no area
// when twice its area is below this (model units squared): seen edge on, it says neither in nor out.
constexpr double edgeOnTwiceArea = 1e-8;

class SampleSearch {
public:
    SampleSearch(const SubFace& sub, double tol) : sub_(sub), S_(sub.surface), tol_(tol) {}

    std::optional<FaceSampleResult> run() {
        if (sub_.outerLoop3D.empty()) return std::nullopt;
        // Without a point of its loop in the parameter plane, any sample is a guess at where the
        // piece lies.
        const auto prepared = prepare();
        if (!prepared) return std::nullopt;
        const std::vector<Vec2d>& edgeMidpoints = prepared->first;
        const Vec2d centroid = prepared->second;
        Vec3d loopCentroid{0, 0, 0};
        int count = 0;
        for (const NURBSCurve& c : sub_.outerLoop3D) {
            for (int k = 0; k < 20; ++k) {
                loopCentroid = loopCentroid + atFraction(c, (k + 0.5) / 20);
                ++count;
            }
        }
        loopCentroid = loopCentroid / static_cast<double>(count);
        const FaceSampleResult atLoopCentroid{loopCentroid, normalAtCentroid_, centroid};

        // A candidate on the outer loop itself (the centroid of an L lands on its inner corner) lies on
        // the neighbouring faces of the other solid too, where neither coincidence nor a ray decides.
        sampleOuterLoop();
        // The loop's centroid samples the face only where it lies on the surface: a loop round a
        // cylinder has its centroid on the axis.
        // Nor where the loop steps across a gap in the parameter plane (along a pole or a rim of a
        // fully revolved face, which has no edge): its 3D curves then leave that stretch out, and the
        // loop in space no longer bounds the piece.
        bool steps = false;
        if (sub_.outerLoopUV && sub_.outerLoopUV->size() > 1) {
            const auto& uvLoop = *sub_.outerLoopUV;
            for (size_t k = 0; k < uvLoop.size() && !steps; ++k) {
                const NURBSCurve2D& here = uvLoop[k];
                const NURBSCurve2D& next = uvLoop[(k + 1) % uvLoop.size()];
                steps = length(here.point(here.parameterRange().upper) - next.point(next.parameterRange().lower)) >
                        booleanMergeDistance(tol_);
            }
        }
        const auto onSurface = [&](Vec3d p) {
            if (steps) return false;
            const auto uv = inverted(S_, p, tol_);
            return uv && length(S_.point(uv->x, uv->y) - p) < footFactor * tol_;
        };
        if (length(S_.point(centroid.x, centroid.y) - loopCentroid) >
                std::min(distinctCentroidFloor, distinctCentroidOfSize * outerSize_) &&
            isClearOfOuterLoop(loopCentroid) &&
            isInsideOuterLoop3D(loopCentroid) == std::optional<bool>(true) && isOutsideAllHoles3D(loopCentroid) &&
            onSurface(loopCentroid))
            return atLoopCentroid;
        if (accepted(centroid)) return makeResult(centroid);
        for (const Vec2d& m : edgeMidpoints) {
            const Vec2d c = centroid * 0.1 + m * 0.9;
            if (accepted(c)) return makeResult(c);
        }
        for (size_t i = 0; i < edgeMidpoints.size(); ++i) {
            const Vec2d c = (edgeMidpoints[i] + edgeMidpoints[(i + 1) % edgeMidpoints.size()]) * 0.5;
            if (accepted(c)) return makeResult(c);
        }
        if (hasHoles_) {
            for (double row : {0.95, 0.05}) {
                for (int k = 0; k < 8; ++k) {
                    const Vec2d c{uMin_ + w_ * (k + 0.5) * 0.125, vMin_ + row * (vMax_ - vMin_)};
                    if (accepted(c)) return makeResult(c);
                }
            }
        }
        if (isInsideOuterLoop3D(loopCentroid) == std::optional<bool>(true) && isOutsideAllHoles3D(loopCentroid) &&
            onSurface(loopCentroid))
            return atLoopCentroid;
        // A ring narrower than the clearances (a cap with a hole nearly its own size): half way from
        // a point of the outer loop to the nearest point of a hole's curves, inside the piece and off
        // its holes, whatever the clearances. The nearest of a few samples of the hole will not do:
        // on a ring whose hole starts elsewhere on its circle than the rim (a turned part), the
        // sample may lie an eighth of a turn round from the point, and the middle of the chord
        // between them in the hole.
        if (hasHoles_) {
            for (const Vec2d& m : outer_) {
                const std::optional<Vec2d> nearest = nearestHolePoint(m);
                if (!nearest) continue;
                const Vec2d c = (m + *nearest) * 0.5;
                // Within the coincidence distance of its loops, a point may be taken for one on the
                // other solid's faces that bound the piece.
                if (length(S_.point(c.x, c.y) - S_.point(m.x, m.y)) > coincidenceDistance(tol_) &&
                    isInsideSubFace(c))
                    return makeResult(c);
            }
        }
        if (const std::optional<Vec2d> across = halfWayAcross()) return makeResult(*across);
        // Last the centroid, where it lies inside the piece though too near its loops for the
        // candidates above. One not inside would classify some other part of the surface, and the
        // piece would be kept or dropped by it: no sample then.
        if (isInsideSubFace(centroid)) return makeResult(centroid);
        return std::nullopt;
    }

    // Points of an n × n grid over the surface's parameters (at the middles of its cells) that lie
    // inside the sub-face and clear of its loops, as sampling accepts them; nothing without loops.
    std::vector<FaceSampleResult> spread(int n) {
        std::vector<FaceSampleResult> samples;
        if (sub_.outerLoop3D.empty() || !prepare()) return samples;
        sampleOuterLoop();
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                const Vec2d c{uMin_ + w_ * (i + 0.5) / n, vMin_ + (vMax_ - vMin_) * (j + 0.5) / n};
                if (accepted(c)) samples.push_back(makeResult(c));
            }
        }
        return samples;
    }

private:
    // The loops read into the parameter plane and the frame at their centroid: the edges' midpoints
    // and the centroid, or nothing when no edge could be placed.
    std::optional<std::pair<std::vector<Vec2d>, Vec2d>> prepare() {
        const ClosedRange ru = S_.parameterRangeU();
        const ClosedRange rv = S_.parameterRangeV();
        uMin_ = ru.lower;
        uMax_ = ru.upper;
        w_ = ru.width();
        vMin_ = rv.lower;
        vMax_ = rv.upper;

        // The lists are sized for the loop up front: a sub-face is sampled several times in a
        // boolean, and growing them point by point was a large part of the search's cost.
        std::vector<Vec2d> edgeMidpoints;
        edgeMidpoints.reserve(sub_.outerLoop3D.size());
        outer_.reserve(4 * sub_.outerLoop3D.size());
        if (sub_.outerLoopUV && sub_.outerLoopUV->size() == sub_.outerLoop3D.size()) {
            const std::vector<NURBSCurve2D>& loop = *sub_.outerLoopUV;
            outerFine_.reserve(21 * loop.size());
            for (size_t k = 0; k < loop.size(); ++k) {
                const NURBSCurve2D& c = loop[k];
                const ClosedRange r = c.parameterRange();
                edgeMidpoints.push_back(c.point((r.lower + r.upper) * 0.5));
                for (double f : {0.0, 0.25, 0.5, 0.75}) outer_.push_back(atFraction(c, f));
                // Its end too: whether the loop straddles the seam or runs from seam to seam is read
                // from how far in u its points reach, and a curve may sweep across much of the
                // period in the last sliver of its range (a chord passing a hair beside a disk's
                // centre, in the disk's polar parameters, runs straight out along one angle and
                // turns through a quarter turn at the centre).
                for (int j = 0; j <= 20; ++j) outerFine_.push_back(atFraction(c, j / 20.0));
                // A step to the next curve along a pole (a revolved disk's centre, where the loop
                // has no edge) bounds the piece as well: its points are the loop's too, so that
                // a piece between two cuts through the pole is no loop that jumps across the seam.
                const NURBSCurve2D& next = loop[(k + 1) % loop.size()];
                const Vec2d a = c.point(r.upper);
                const Vec2d b = next.point(next.parameterRange().lower);
                const Vec3d at = S_.point(a.x, a.y);
                const Vec2d middle = (a + b) * 0.5;
                if (length(b - a) > booleanMergeDistance(tol_) && samePoint(S_.point(middle.x, middle.y), at, tol_) &&
                    samePoint(S_.point(b.x, b.y), at, tol_)) {
                    for (double f : {0.25, 0.5, 0.75}) {
                        outer_.push_back(a + (b - a) * f);
                        outerFine_.push_back(a + (b - a) * f);
                    }
                }
            }
        } else {
            for (const NURBSCurve& c : sub_.outerLoop3D) {
                const ClosedRange r = c.parameterRange();
                if (auto uv = inverted(S_, c.point((r.lower + r.upper) * 0.5), tol_)) edgeMidpoints.push_back(*uv);
            }
            for (const NURBSCurve& c : sub_.outerLoop3D) {
                for (double f : {0.0, 0.25, 0.5, 0.75}) {
                    if (auto uv = inverted(S_, atFraction(c, f), tol_)) outer_.push_back(*uv);
                }
            }
        }
        if (edgeMidpoints.empty()) return std::nullopt;

        if (sub_.holesUV) {
            // The (u, v) curves answer every test: no polygons are drawn for them.
            hasHoles_ = std::ranges::any_of(*sub_.holesUV, [](const auto& hole) { return !hole.empty(); });
        } else {
            for (const auto& hole : sub_.holes3D) {
                std::vector<Vec2d> polygon;
                for (const NURBSCurve& c : hole) {
                    for (double f : {0.0, 0.25, 0.5, 0.75}) {
                        if (auto uv = inverted(S_, atFraction(c, f), tol_)) polygon.push_back(*uv);
                    }
                }
                if (!polygon.empty()) holes_.push_back(std::move(polygon));
            }
            hasHoles_ = !holes_.empty();
        }
        closedInU_ = w_ > 0 && isClosedAcrossU(S_);
        if (!outerFine_.empty()) outerLoop_ = exactOuterLoop(*sub_.outerLoopUV, outerFine_);
        if (sub_.holesUV) {
            for (const auto& hole : *sub_.holesUV) {
                if (!hole.empty()) holeLoops_.push_back({&hole, closedInU_ ? std::nullopt : loopControlBox(hole), {}});
            }
        }

        const std::vector<Vec2d>& points = outer_.empty() ? edgeMidpoints : outer_;
        const Vec2d centroid = uvCentroid(points);
        frameAt(centroid);
        return std::pair{std::move(edgeMidpoints), centroid};
    }

    // Inside the sub-face, clear of its outer loop and of its holes.
    bool accepted(Vec2d c) const {
        if (!isInsideSubFace(c)) return false;
        const Vec3d p = S_.point(c.x, c.y);
        if (!isClearOfOuterLoop(p)) return false;
        if (!hasHoles_) return true;
        return isOutsideAllHoles3D(p) && isFarFromHoleBoundaries(p);
    }

    // Each curve's points at twentieths of its range (k/20 for k = 0…20), evaluated once: every
    // candidate point is tested against the same points of the loops.
    static std::vector<std::vector<Vec3d>> twentieths(const std::vector<NURBSCurve>& loop) {
        std::vector<std::vector<Vec3d>> points;
        points.reserve(loop.size());
        for (const NURBSCurve& c : loop) {
            std::vector<Vec3d>& row = points.emplace_back();
            row.reserve(21);
            for (int k = 0; k <= 20; ++k) row.push_back(atFraction(c, k / 20.0));
        }
        return points;
    }
    const std::vector<std::vector<Vec3d>>& outerTwentieths() const {
        if (!outerTwentieths_) outerTwentieths_ = twentieths(sub_.outerLoop3D);
        return *outerTwentieths_;
    }
    // The twentieths of hole h's curves, evaluated when a point first comes near the hole.
    const std::vector<std::vector<Vec3d>>& holeTwentieths(size_t h) const {
        if (holeTwentieths_.empty()) holeTwentieths_.resize(sub_.holes3D.size());
        if (!holeTwentieths_[h]) holeTwentieths_[h] = twentieths(sub_.holes3D[h]);
        return *holeTwentieths_[h];
    }

    void sampleOuterLoop() {
        Vec3d lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                 std::numeric_limits<double>::infinity()};
        Vec3d hi = -lo;
        outerSamples_.reserve(outerSamples_.size() + 21 * outerTwentieths().size());
        for (const std::vector<Vec3d>& row : outerTwentieths()) {
            for (const Vec3d& q : row) {
                outerSamples_.push_back(q);
                lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
                hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
            }
        }
        outerSize_ = outerSamples_.empty() ? 0 : length(hi - lo);
        outerClearance_ =
            outerSamples_.empty() ? 0 : std::max(outerClearanceOfSize * outerSize_, outerClearanceFactor * tol_);
    }

    // A point half way across a strip narrower than twice the clearance (a hole grazing a rod's end
    // opens one 0.03 wide in an end disk 31 across, a thousandth of which is the clearance): from
    // the middle of one of its curves to the nearest point of another, in the parameter plane, where
    // that lies inside the piece and clear of its loop by a quarter of the way across. The middle of
    // a chord between two sides that face each other lies inside however thin the strip; between a
    // curve and its neighbour it lies on or beside the curve, and the clearance turns it away.
    // Nothing where the (u, v) curves are not at hand.
    std::optional<Vec2d> halfWayAcross() const {
        if (!sub_.outerLoopUV || sub_.outerLoopUV->size() != sub_.outerLoop3D.size()) return std::nullopt;
        const std::vector<NURBSCurve2D>& loop = *sub_.outerLoopUV;
        for (size_t k = 0; k < loop.size(); ++k) {
            const Vec2d m = atFraction(loop[k], 0.5);
            const Vec3d from = S_.point(m.x, m.y);
            for (size_t j = 0; j < loop.size(); ++j) {
                if (j == k) continue;
                const NURBSCurve& curve = loop[j].curve3D();
                const Vec3d nearest = curve.point(closestOnCurve(curve, {m.x, m.y, 0}).param);
                Vec2d foot{nearest.x, nearest.y};
                const Vec3d to = S_.point(foot.x, foot.y);
                // Across the seam the nearer copy of the foot is the one a period away.
                if (closedInU_ && std::abs(foot.x - m.x) > 0.5 * w_) foot.x += foot.x > m.x ? -w_ : w_;
                Vec2d c = (m + foot) * 0.5;
                if (closedInU_ && c.x < uMin_) c.x += w_;
                if (closedInU_ && c.x > uMax_) c.x -= w_;
                const double width = length(to - from);
                if (!(width > 4 * coincidenceDistance(tol_))) continue;
                if (isInsideSubFace(c) && isClearOfOuterLoop(S_.point(c.x, c.y), 0.25 * width)) return c;
            }
        }
        return std::nullopt;
    }

    // Farther than the clearance from every chord between consecutive samples of one outer curve.
    bool isClearOfOuterLoop(Vec3d p) const { return isClearOfOuterLoop(p, outerClearance_); }
    bool isClearOfOuterLoop(Vec3d p, double clearance) const {
        for (size_t i = 0; i + 1 < outerSamples_.size(); ++i) {
            if ((i + 1) % 21 == 0) continue;  // the next sample starts another curve
            const Vec3d a = outerSamples_[i];
            const Vec3d ab = outerSamples_[i + 1] - a;
            const double l2 = lengthSquared(ab);
            const double s = l2 > 0 ? std::max(std::min(dot(p - a, ab) / l2, 1.0), 0.0) : 0.0;
            if (length(p - (a + ab * s)) < clearance) return false;
        }
        return true;
    }

    FaceSampleResult makeResult(Vec2d uv) const { return {S_.point(uv.x, uv.y), unitNormal(S_, uv), uv}; }

    bool hasSeamJump(const std::vector<Vec2d>& points) const {
        for (size_t i = 0; i < points.size(); ++i) {
            if (std::abs(points[i].x - points[(i + 1) % points.size()].x) > 0.4 * w_) return true;
        }
        return false;
    }
    double unwrapped(double u) const { return u < uMin_ + 0.5 * w_ ? u + w_ : u; }

    Vec2d uvCentroid(const std::vector<Vec2d>& points) const {
        double su = 0, sv = 0, lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const Vec2d& p : points) {
            su += p.x;
            sv += p.y;
            lo = std::min(lo, p.x);
            hi = std::max(hi, p.x);
        }
        const double n = static_cast<double>(points.size());
        Vec2d c{su / n, sv / n};
        if (closedInU_ && points.size() >= 2 && (hi - lo) / w_ < 0.9 && hasSeamJump(points)) {
            double sum = 0;
            for (const Vec2d& p : points) sum += unwrapped(p.x);
            c.x = sum / n;
            if (c.x > uMax_) c.x -= w_;
        }
        return c;
    }

    void frameAt(Vec2d centroid) {
        const Vec3d n = unitNormal(S_, centroid);
        normalAtCentroid_ = n;
        Vec3d ref{0, 0, 1};
        if (std::abs(n.x) < std::abs(n.y) && std::abs(n.x) < std::abs(n.z)) {
            ref = {1, 0, 0};
        } else if (std::abs(n.y) < std::abs(n.z)) {
            ref = {0, 1, 0};
        }
        uAxis_ = normalize(cross(n, ref));
        vAxis_ = cross(n, uAxis_);
    }

    Vec2d project(Vec3d q, Vec3d p) const { return {dot(uAxis_, q - p), dot(vAxis_, q - p)}; }

    // The loop through 20 points of each curve (its end is the next one's start), projected.
    std::vector<Vec2d> projectedLoop(const std::vector<std::vector<Vec3d>>& loop, Vec3d p) const {
        std::vector<Vec2d> polygon;
        for (const std::vector<Vec3d>& row : loop) {
            for (int j = 0; j < 20; ++j) polygon.push_back(project(row[j], p));
        }
        return polygon;
    }

    std::optional<bool> isInsideOuterLoop3D(Vec3d p) const {
        const std::vector<Vec2d> polygon = projectedLoop(outerTwentieths(), p);
        if (polygon.size() < 3) return std::nullopt;
        double twiceArea = 0;
        for (size_t i = 0; i < polygon.size(); ++i) {
            const Vec2d a = polygon[i];
            const Vec2d b = polygon[(i + 1) % polygon.size()];
            twiceArea += a.x * b.y - a.y * b.x;
        }
        if (!(std::abs(twiceArea) >= edgeOnTwiceArea)) return std::nullopt;
        return pointInsideUVPolygon({0, 0}, polygon);
    }

    // Every point of a curve lies in its control points' hull (weights positive): a point that
    // projects outside the hole's control points along either axis of the frame (beyond rounding)
    // lies outside the hole's projected polygon, which winds round it zero times.
    bool isOutsideAllHoles3D(Vec3d p) const {
        const double u = dot(uAxis_, p);
        const double v = dot(vAxis_, p);
        for (size_t h = 0; h < sub_.holes3D.size(); ++h) {
            const auto clear = [&] {
                double uLo = std::numeric_limits<double>::infinity(), uHi = -uLo, vLo = uLo, vHi = -uLo;
                for (const NURBSCurve& c : sub_.holes3D[h]) {
                    if (!std::all_of(c.weights().begin(), c.weights().end(), [](double w) { return w > 0; }))
                        return false;
                    for (const Vec3d& q : c.controlPoints()) {
                        uLo = std::min(uLo, dot(uAxis_, q));
                        uHi = std::max(uHi, dot(uAxis_, q));
                        vLo = std::min(vLo, dot(vAxis_, q));
                        vHi = std::max(vHi, dot(vAxis_, q));
                    }
                }
                const double margin = extentRounding * std::max({1.0, std::abs(uLo), std::abs(uHi), std::abs(vLo),
                                                                 std::abs(vHi), std::abs(u), std::abs(v)});
                return u < uLo - margin || u > uHi + margin || v < vLo - margin || v > vHi + margin;
            };
            if (clear()) continue;
            const std::vector<Vec2d> polygon = projectedLoop(holeTwentieths(h), p);
            if (polygon.size() >= 3 && pointInsideUVPolygon({0, 0}, polygon)) return false;
        }
        return true;
    }

    bool isFarFromHoleBoundaries(Vec3d p) const {
        // At least a tenth of a unit from a hole's curves, or on a sub-face smaller than ten units a
        // hundredth of its size: a fixed tenth would leave no room on a small part.
        const double floor = std::min(holeClearanceFloor, holeClearanceOfSize * outerSize_);
        for (size_t h = 0; h < sub_.holes3D.size(); ++h) {
            const std::vector<NURBSCurve>& hole = sub_.holes3D[h];
            for (size_t k = 0; k < hole.size(); ++k) {
                // A curve's points lie in its control box (weights positive), and its clearance is
                // at most a twentieth of the box's diagonal or the floor: a point farther from the
                // box than that (beyond rounding) is clear of the curve unevaluated.
                const NURBSCurve& c = hole[k];
                if (std::all_of(c.weights().begin(), c.weights().end(), [](double w) { return w > 0; })) {
                    const AABB box(c.controlPoints());
                    const Vec3d nearest{std::clamp(p.x, box.min.x, box.max.x), std::clamp(p.y, box.min.y, box.max.y),
                                        std::clamp(p.z, box.min.z, box.max.z)};
                    const double reach = std::max(0.05 * box.diagonalLength(), floor);
                    const double margin = extentRounding * std::max({1.0, length(box.min), length(box.max), length(p)});
                    if (length(p - nearest) > reach + margin) continue;
                }
                const std::vector<Vec3d>& row = holeTwentieths(h)[k];
                double threshold = 0.05 * length(row.back() - row.front());
                if (!(threshold > floor)) threshold = floor;
                for (const Vec3d& q : row) {
                    if (length(q - p) < threshold) return false;
                }
            }
        }
        return true;
    }

    // A loop's (u, v) curves for the exact inside test, shifted by a period where the loop straddles
    // the seam, so that it bounds its region in one piece; one that runs the whole way round (from
    // seam to seam) already bounds it as it stands. An outer loop that straddles the seam within a
    // hundredth of the period holds every point (a sliver along the seam).
    struct ExactLoop {
        std::optional<UVLoopWinding> winding;
        bool unwrapped = false;
        bool holdsAll = false;
    };
    // A hole's (u, v) curves, as the sub-face holds them, with the exact loop once drawn.
    struct HoleLoop {
        const std::vector<NURBSCurve2D>* curves;
        std::optional<ControlBox> box;  // nothing: the loop is drawn for every point
        mutable std::optional<ExactLoop> exact;
    };

    bool straddlesSeam(const std::vector<Vec2d>& points) const {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (const Vec2d& p : points) {
            lo = std::min(lo, p.x);
            hi = std::max(hi, p.x);
        }
        return closedInU_ && (hi - lo) < 0.9 * w_ && hasSeamJump(points);
    }

    // How far in u the points reach once unwrapped.
    double unwrappedExtent(const std::vector<Vec2d>& points) const {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (const Vec2d& p : points) {
            lo = std::min(lo, unwrapped(p.x));
            hi = std::max(hi, unwrapped(p.x));
        }
        return hi - lo;
    }

    // The outer loop, whether it straddles the seam judged by its points in loop order.
    ExactLoop exactOuterLoop(const std::vector<NURBSCurve2D>& curves, const std::vector<Vec2d>& points) const {
        if (!straddlesSeam(points)) return {UVLoopWinding(curves), false, false};
        return {UVLoopWinding(unwrappedCurves(curves)), true, unwrappedExtent(points) < 0.01 * w_};
    }

    // Each curve of a loop that straddles the seam lies on one side of it, where the loop's curves
    // are cut: it moves by a period whole, as its middle does.
    std::vector<NURBSCurve2D> unwrappedCurves(const std::vector<NURBSCurve2D>& curves) const {
        std::vector<NURBSCurve2D> shifted;
        for (const NURBSCurve2D& c : curves) {
            const double u = atFraction(c, 0.5).x;
            shifted.push_back(c.translated({unwrapped(u) - u, 0}));
        }
        return shifted;
    }

    // A hole straddles the seam where it steps from one curve to the next across it, by about a
    // period: a hole cut at the seam. One whose curves turn far between their points (the hole of
    // a tool that crosses a narrow wall, drawn in two long curves) may seem to jump between samples
    // without straddling.
    ExactLoop exactHole(const std::vector<NURBSCurve2D>& curves) const {
        bool straddles = false;
        for (size_t k = 0; k < curves.size() && closedInU_ && !straddles; ++k) {
            const NURBSCurve2D& next = curves[(k + 1) % curves.size()];
            straddles = std::abs(atFraction(curves[k], 1.0).x - atFraction(next, 0.0).x) > 0.5 * w_;
        }
        if (!straddles) return {UVLoopWinding(curves), false, false};
        return {UVLoopWinding(unwrappedCurves(curves)), true, false};
    }

    bool holds(const ExactLoop& loop, Vec2d c) const {
        if (loop.holdsAll) return true;
        return loop.winding->contains(loop.unwrapped ? Vec2d{unwrapped(c.x), c.y} : c);
    }

    // A hole's exact loop is drawn when a point first comes within its curves' control box: a point
    // clear of it lies outside the hole, about which the loop cannot wind. On a surface closed in u
    // a hole may straddle the seam, and the point is unwrapped before the test: such holes are
    // always drawn.
    bool holds(const HoleLoop& hole, Vec2d c) const {
        if (hole.box && hole.box->isFartherThan(c, hole.box->margin())) return false;
        if (!hole.exact) hole.exact = exactHole(*hole.curves);
        return holds(*hole.exact, c);
    }

    // The point of the holes' curves nearest to m: the foot on their (u, v) curves where those are
    // at hand, else the foot on their 3D curves read back into the parameter plane.
    std::optional<Vec2d> nearestHolePoint(Vec2d m) const {
        std::optional<Vec3d> nearest;
        double best = std::numeric_limits<double>::infinity();
        const auto consider = [&](const NURBSCurve& c, Vec3d p) {
            const CurvePoint foot = closestOnCurve(c, p);
            if (foot.distance < best) {
                best = foot.distance;
                nearest = c.point(foot.param);
            }
        };
        if (sub_.holesUV) {
            for (const auto& hole : *sub_.holesUV) {
                for (const NURBSCurve2D& c : hole) consider(c.curve3D(), {m.x, m.y, 0});
            }
            if (!nearest) return std::nullopt;
            return Vec2d{nearest->x, nearest->y};
        }
        const Vec3d p = S_.point(m.x, m.y);
        for (const auto& hole : sub_.holes3D) {
            for (const NURBSCurve& c : hole) consider(c, p);
        }
        return nearest ? inverted(S_, *nearest, tol_) : std::nullopt;
    }

    // Inside the outer loop and outside every hole as their (u, v) curves run, where those are at
    // hand: a point in the lens between a curve and a chord through samples of it (a hole's circle
    // and the diamond through four of its points, a three-quarter turn of a loop round a hole's rim
    // cut short) lies on the other side of the loop from where the chords put it. Where the loops
    // come only as 3D curves, by polygons through the points of the curves inverted onto the
    // surface.
    bool isInsideSubFace(Vec2d c) const {
        if (outerLoop_) {
            if (!holds(*outerLoop_, c)) return false;
        } else if (!isInsideOuterPolygon(c)) {
            return false;
        }
        if (sub_.holesUV)
            return std::none_of(holeLoops_.begin(), holeLoops_.end(), [&](const HoleLoop& hole) { return holds(hole, c); });
        for (const auto& hole : holes_) {
            if (hole.size() >= 3 && pointInsideUVPolygon(c, hole)) return false;
        }
        return true;
    }

    bool isInsideOuterPolygon(Vec2d c) const {
        if (!straddlesSeam(outer_)) return pointInsideUVPolygon(c, outer_);
        if (unwrappedExtent(outer_) < 0.01 * w_) return true;
        std::vector<Vec2d> polygon;
        for (const Vec2d& p : outer_) polygon.push_back({unwrapped(p.x), p.y});
        return pointInsideUVPolygon({unwrapped(c.x), c.y}, polygon);
    }

    const SubFace& sub_;
    const NURBSSurface& S_;
    double tol_;
    double uMin_ = 0, uMax_ = 0, w_ = 0, vMin_ = 0, vMax_ = 0;
    bool closedInU_ = false;
    std::vector<Vec2d> outer_;      // four points to a curve
    std::vector<Vec2d> outerFine_;  // twenty and the end, where the (u, v) curves are at hand
    std::vector<std::vector<Vec2d>> holes_;  // four points to a curve, where no (u, v) curves are at hand
    bool hasHoles_ = false;                  // whether the sub-face has a hole
    std::optional<ExactLoop> outerLoop_;             // where the (u, v) curves are at hand
    std::vector<HoleLoop> holeLoops_;                // likewise
    std::vector<Vec3d> outerSamples_;
    mutable std::optional<std::vector<std::vector<Vec3d>>> outerTwentieths_;
    mutable std::vector<std::optional<std::vector<std::vector<Vec3d>>>> holeTwentieths_;
    double outerClearance_ = 0;
    double outerSize_ = 0;  // the diagonal of the outer loop's box (model units)
    Vec3d normalAtCentroid_{0, 0, 0};
    Vec3d uAxis_{0, 0, 0};
    Vec3d vAxis_{0, 0, 0};
};

// A ray meeting a face at less than this sine of its angle to the surface grazes it: it may touch
// the surface without crossing it (a ray tangent to a hole's wall, a double root counted once), or
// cross it twice within the distance that counts as one crossing.
constexpr double grazingSine = 1e-3;

// A hit this share of the face's parameter ranges (unitless) from an edge of its trims lies on the
// edge: the inside test, by chords, may fall either way there, and where a ray passes through an
// edge of the other solid it may clip the solid there without entering it (a ray from a hole's wall
// along its normal passes the hole's axis, where a boss's floor edge touches the axis).
constexpr double trimEdgeReach = 1e-4;
// Hits on two faces' surfaces whose distances along the ray differ by no more than this many
// tolerances meet at one point.
constexpr double edgeMeeting = 1000;

// How far the point lies from the segment from a to b.
double distanceFromSegment(Vec2d p, Vec2d a, Vec2d b) {
    const Vec2d ab = b - a;
    const double squared = dot(ab, ab);
    const double f = squared > 0 ? std::clamp(dot(p - a, ab) / squared, 0.0, 1.0) : 0.0;
    return length(p - (a + ab * f));
}

// Whether a curve of the loop, or a step between two of them, comes within `reach` of the point.
// A face turned a whole turn steps from one end of the turn to the other along each rim, with no
// edge; the inside test closes the loop along the step, so the rim bounds the face as its curves do.
bool loopComesNear(const std::vector<NURBSCurve2D>& loop, Vec2d uv, double reach) {
    for (size_t k = 0; k < loop.size(); ++k) {
        const NURBSCurve2D& curve = loop[k];
        const std::optional<ControlBox> box = controlBox(curve);
        if (!box || box->distanceTo(uv) <= reach + box->margin()) return true;
        const NURBSCurve2D& next = loop[(k + 1) % loop.size()];
        if (distanceFromSegment(uv, curve.point(curve.parameterRange().upper),
                                next.point(next.parameterRange().lower)) <= reach)
            return true;
    }
    return false;
}

// Whether the hit at uv lies on an edge of the trims: a step of the reach along u or v from it
// changes its side of a loop that comes within the reach (no other loop can change side, so only
// those are tested). A ray through a rim (where two turned faces meet along a circle with no edge,
// a V groove's bottom) passes an edge of the solid there.
bool onTrimEdge(Vec2d uv, const OtherSurface& other) {
    const double du = trimEdgeReach * other.surface.parameterRangeU().width();
    const double dv = trimEdgeReach * other.surface.parameterRangeV().width();
    for (const std::vector<NURBSCurve2D>& loop : other.loops()) {
        const bool near = loopComesNear(loop, uv, std::max(du, dv));
        if (!near) continue;
        const bool inside = pointInsideUVTrimLoop(uv, loop);
        for (const Vec2d step : {Vec2d{du, 0}, Vec2d{-du, 0}, Vec2d{0, dv}, Vec2d{0, -dv}}) {
            if (pointInsideUVTrimLoop(offTheSeams(uv + step, other), loop) != inside) return true;
        }
    }
    return false;
}

// The crossings at the distances along a ray where it enters or leaves faces, those within this many
// store tolerances (model units along the ray) of each other counting once: the ray passing where
// two faces meet hits both.
constexpr double sameCrossingFactor = 100;

int64_t countCrossings(std::vector<double> ts, double tol) {
    std::sort(ts.begin(), ts.end());
    int64_t crossings = 0;
    double last = -std::numeric_limits<double>::infinity();
    for (double t : ts) {
        if (t - last > sameCrossingFactor * tol) {
            ++crossings;
            last = t;
        }
    }
    return crossings;
}

// Whether the ray runs in the plane of a flat face: it then hits no point of that surface, yet
// where it crosses the face's edges it passes edges of the other solid (a ray from a hole's wall
// through its axis, in the plane of a block's side whose edge lies on the hole's seam).
// `dLength` is the length of d.
bool runsInPlaneOf(Vec3d origin, Vec3d d, double dLength, const OtherSurface& other, double tol) {
    const std::optional<FacePlane>& plane = other.plane();
    return plane && std::abs(dot(plane->normal, d)) < grazingSine * dLength &&
           std::abs(dot(plane->normal, origin) - plane->offset) <= edgeMeeting * tol;
}

// The number of the ray's crossings with the other solid's faces, counting only hits within each
// face's trims: the surfaces of trimmed faces reach beyond them (a cap's bounding square, a face
// cut by an earlier boolean), and a hit out there crosses no face. Nothing where the ray grazes a
// face it hits (at a shallow angle, or at a double root), crosses two faces at one point, or meets
// a face on an edge of its trims where another face's surface is hit too or where the ray runs in
// the plane of another face, as its parity then says nothing, unless `grazesCount`.
std::optional<int64_t> rayCrossings(Vec3d origin, Vec3d d, Vec3d point, const std::vector<OtherSurface>& others,
                                    double tol, ClassifyTimingInfo& timing, bool grazesCount = false) {
    std::vector<double> ts;
    bool grazing = false;
    // Every hit on a surface, in or out of its face's trims: where two faces' surfaces are hit at one
    // point the ray passes an edge of the other solid (the line where those faces meet), and a hit
    // on an edge of a face's trims is looked for only there, as every edge of a closed solid has a
    // face on either side.
    struct SurfaceHit {
        double t;
        size_t face;
        Vec2d uv;
        bool inTrims;
    };
    std::vector<SurfaceHit> surfaceHits;
    for (size_t f = 0; f < others.size(); ++f) {
        const OtherSurface& other = others[f];
        const std::vector<RaySurfaceHit> hits = ssi::handlingCurveFailures(
            [&] {
                if (other.hint)
                    if (auto analytic = intersectRayAnalytical(origin, d, other.surface, other.hint, tol))
                        return std::move(*analytic);
                if (!other.hint) ++timing.numericalRays;
                return intersectRaySurfaceNumerical(origin, d, other.surface, tol);
            },
            [&](const ZintrelError& error) -> std::vector<RaySurfaceHit> {
                // A face the ray cannot be tested against may be one it crosses: the parity is unknown.
                throw BooleanError(BooleanError::ClassificationFailure{
                    "A ray from " + pointText(point) + " cannot be tested against a face: " + error.what()});
            });
        for (const RaySurfaceHit& hit : hits) {
            if (!(hit.t > tol)) continue;
            const Vec2d uv = offTheSeams(hit.uv, other);
            const bool inTrims = insideTrims(uv, other.loops(), tol);
            surfaceHits.push_back({hit.t, f, uv, inTrims});
            if (!inTrims) continue;
            ts.push_back(hit.t);
            // A double root touches the face or passes it twice at once (across a tube thinner
            // than the tolerance, the turn of a section's side a rounding off its axis): counted
            // once, it would turn the parity.
            if (hit.doubleRoot) grazing = true;
            // A pole or a surface without a normal there: nothing to judge the angle by.
            const Vec3d n = unitNormal(other.surface, hit.uv);
            if (isFinite(n) && std::abs(dot(n, d)) < grazingSine * length(d)) grazing = true;
        }
    }
    if (grazesCount) return countCrossings(std::move(ts), tol);
    // Worked out the first time a hit has no other surface's hit beside it.
    std::optional<bool> inAPlane;
    for (size_t k = 0; k < surfaceHits.size() && !grazing; ++k) {
        const SurfaceHit& hit = surfaceHits[k];
        const auto meets = [&](const SurfaceHit& h) {
            return h.face != hit.face && std::abs(h.t - hit.t) <= edgeMeeting * tol;
        };
        // Two faces crossed at one point, each within its trims, say nothing by their parity: at
        // an edge they are one crossing, but where they meet off their edges the solid touches
        // itself there (a hole's wall touching a side along a line), and the ray passes into it
        // and out again at once.
        if (hit.inTrims &&
            std::ranges::any_of(surfaceHits, [&](const SurfaceHit& h) { return h.inTrims && meets(h); })) {
            grazing = true;
            break;
        }
        bool atAnEdge = std::ranges::any_of(surfaceHits, meets);
        if (!atAnEdge) {
            if (!inAPlane) {
                const double dLength = length(d);
                inAPlane = std::ranges::any_of(
                    others, [&](const OtherSurface& other) { return runsInPlaneOf(origin, d, dLength, other, tol); });
            }
            atAnEdge = *inAPlane;
        }
        if (atAnEdge && onTrimEdge(hit.uv, others[hit.face])) grazing = true;
    }
    if (grazing) return std::nullopt;
    return countCrossings(std::move(ts), tol);
}

// Whether the point just off the face, on the side the normal (or its opposite) points to, lies in
// the other solid: the parity of a ray's crossings. The ray runs along that side's normal unless it
// grazes a face of the other solid there; then, from the same origin, along directions tilted from
// it by fixed amounts that no part's faces line up with, until one crosses cleanly.
FaceClassification castRay(Vec3d point, Vec3d normal, bool normalOutward, const std::vector<OtherSurface>& others,
                           double tol, ClassifyTimingInfo& timing) {
    const Vec3d d = normalOutward ? normal : -normal;
    const Vec3d origin = point + d * coincidenceDistance(tol);
    std::optional<int64_t> crossings = rayCrossings(origin, d, point, others, tol, timing);
    if (!crossings) {
        const Vec3d side = std::abs(d.x) < 0.6 ? Vec3d{1, 0, 0} : Vec3d{0, 1, 0};
        const Vec3d e1 = normalize(cross(d, side));
        const Vec3d e2 = cross(d, e1);
        constexpr double tilts[][2] = {{0.3183, 0.1727}, {-0.2113, 0.3571}, {0.1371, -0.4142}, {-0.3989, -0.2251}};
        for (const auto& [a, b] : tilts) {
            crossings = rayCrossings(origin, normalize(d + e1 * a + e2 * b), point, others, tol, timing);
            if (crossings) break;
        }
    }
    // Grazing every way: the ray along the normal, counting each touch as one crossing.
    if (!crossings) crossings = rayCrossings(origin, d, point, others, tol, timing, true);
    return *crossings % 2 == 1 ? FaceClassification::inside() : FaceClassification::outside();
}

}  // namespace

bool pointInsideUVPolygon(Vec2d p, const std::vector<Vec2d>& polygon) {
    return polygon.size() >= 3 && windingNumber(p, polygon) != 0;
}

std::optional<FaceSampleResult> getSubFaceSamplePoint(const SubFace& subFace, double tolerance) {
    std::optional<std::optional<FaceSampleResult>> sample =
        ssi::unlessCurveFails([&] { return SampleSearch(subFace, tolerance).run(); });
    return sample ? std::move(*sample) : std::nullopt;
}

std::optional<FaceClassification> checkSubFaceCoincidence(Vec3d P, Vec3d sampleNormal, bool normalOutward,
                                                          const std::vector<OtherSurface>& otherSurfaces,
                                                          double tolerance, ClassifyTimingInfo& timing) {
    // The point carries the rounding of its own evaluation: a point of a face lying as far as the
    // coincidence distance from the other face's plane came out a unit in the last place beyond it at
    // one sample and within it at the next, and the face, on the plane by the one, was classified
    // by its ray from the other (a step that high made with its floor, its wall lost as a point).
    // On a surface is the same point as its foot there (`samePoint`), by the one rule.
    const double delta = coincidenceDistanceAt(P, tolerance);
    const auto trimTest = [&](const OtherSurface& other, Vec2d uv) {
        return timed(timing.coinTrimMs, [&] {
            const TrimLoops& loops = other.loops();
            if (loops.empty() || loops.front().empty()) return true;
            ++timing.coinTrimCallCount;
            // A point over one of the other face's holes is not on that face. One on the seam of a
            // closed face lies on its loop's seam curves, where the inside test falls either way
            // (a block's side touching a hole's wall along the line where its circle starts): it
            // is tested just inside the face, as a ray's hit there is.
            return insideTrims(offTheSeams(uv, other), loops, tolerance);
        });
    };
    const auto answer = [&](const OtherSurface& other, Vec3d otherNormal) {
        const Vec3d no = other.isForward ? otherNormal : -otherNormal;
        const Vec3d n = normalOutward ? sampleNormal : -sampleNormal;
        return FaceClassification::onBoundary(dot(no, n) > 0);
    };
    const auto analytic = [&](const OtherSurface& other) {
        return timed(timing.coinInvertAnalyticalMs,
                     [&] { return invertPointAnalytical(other.surface, P, other.hint, footFactor * tolerance); });
    };
    const auto surfaceNormal = [&](const OtherSurface& other, Vec2d uv) {
        return timed(timing.coinDerivMs, [&] { return unitNormal(other.surface, uv); });
    };
    const auto near = [&](const OtherSurface& other, Vec2d uv) {
        return timed(timing.coinSurfPointMs,
                     [&] { return samePoint(P, other.surface.point(uv.x, uv.y), tolerance); });
    };
    for (const OtherSurface& other : otherSurfaces) {
        ++timing.coinPreFilterCount;
        if (other.box && (P.x < other.box->min.x - delta || P.y < other.box->min.y - delta ||
                          P.z < other.box->min.z - delta || P.x > other.box->max.x + delta ||
                          P.y > other.box->max.y + delta || P.z > other.box->max.z + delta)) {
            ++timing.coinPreFilterRejectCount;
            continue;
        }
        enum class Route { general, plane, straight, revolvedLine } route = Route::general;
        Vec3d planeNormal{0, 0, 0};
        if (other.hint) {
            if (const auto* plane = std::get_if<SurfaceGeometry::Plane>(&other.hint->value())) {
                planeNormal = normalize(cross(plane->uAxis, plane->vAxis));
                if (std::abs(dot(P - plane->origin, planeNormal)) > delta) {
                    ++timing.coinPreFilterRejectCount;
                    continue;
                }
                route = Route::plane;
                ++timing.coinPlanePathCount;
                const auto fraction = [&](Vec3d axis, ClosedRange range) {
                    return (dot(P - plane->origin, axis) / lengthSquared(axis) - range.lower) / range.width();
                };
                const Vec2d s{fraction(plane->uAxis, plane->uRange), fraction(plane->vAxis, plane->vRange)};
                if (!(s.x >= -delta && s.x <= 1 + delta && s.y >= -delta && s.y <= 1 + delta)) continue;
                if (trimTest(other, s)) return answer(other, planeNormal);
                continue;
            }
            if (const auto* extruded = std::get_if<SurfaceGeometry::Extruded>(&other.hint->value())) {
                const auto* line = extruded->profile.line();
                if (line && std::abs(std::tan(extruded->draftAngle.radians())) < noDraftTangent) {
                    planeNormal = normalize(cross(line->end - line->start, extruded->direction));
                    if (std::abs(dot(P - line->start, planeNormal)) > delta) {
                        ++timing.coinPreFilterRejectCount;
                        continue;
                    }
                    ++timing.coinPlanePathCount;
                    const auto uv = analytic(other);
                    if (!uv) continue;
                    if (trimTest(other, *uv)) return answer(other, planeNormal);
                    continue;
                }
            } else if (const auto* revolved = std::get_if<SurfaceGeometry::Revolved>(&other.hint->value())) {
                if (revolved->profile.line()) route = Route::revolvedLine;
            }
        }
        if (route == Route::revolvedLine) {
            const auto uv = analytic(other);
            if (uv && near(other, *uv)) {
                if (trimTest(other, *uv)) return answer(other, surfaceNormal(other, *uv));
                continue;
            }
        }
        // A point off the canonical surface by more than the face may stray from it lies on no part
        // of the face: its inversions, the numerical one above all, would find nothing near.
        const double stray = canonicalStray * (other.box ? std::max(1.0, length(other.box->max - other.box->min)) : 1.0);
        if (const auto off = other.distanceFromCanonical(P); off && *off > delta + stray) {
            ++timing.coinPreFilterRejectCount;
            continue;
        }
        ++timing.coinGeneralPathCount;
        std::optional<Vec2d> uv = other.hint ? analytic(other) : std::nullopt;
        if (!uv) {
            ++timing.coinInvertNewtonCount;
            uv = timed(timing.coinInvertNewtonMs, [&] { return inverted(other.surface, P, tolerance); });
        }
        if (!uv || !near(other, *uv)) continue;
        if (trimTest(other, *uv)) return answer(other, surfaceNormal(other, *uv));
    }
    return std::nullopt;
}

std::vector<OtherSurface> collectOtherSurfaces(const std::vector<FaceID>& otherFaceIDs, const BRepDocument& document) {
    // Read in place: the maps are shared with the store, and a drilled body has a face per hole.
    const IDMap<FaceID, Face> faces = document.allFaces();
    const IDMap<SurfaceID, Surface> surfaces = document.allSurfaces();
    std::vector<OtherSurface> others;
    others.reserve(otherFaceIDs.size());
    for (const FaceID& id : otherFaceIDs) {
        const Face* face = faces.find(id);
        const Surface* surface = face ? surfaces.find(face->surface) : nullptr;
        if (!surface) continue;
        const auto& net = surface->geometry.controlPoints();
        // The box of the net's points, row by row.
        std::optional<AABB> box;
        for (const auto& row : net)
            for (const Vec3d& p : row) growBox(box, p);
        const bool poleAtLowerV =
            !net.empty() && collapsedEdge(surface->geometry, SurfaceEdge::vMin, document.tolerance()).has_value();
        const bool poleAtUpperV =
            !net.empty() && collapsedEdge(surface->geometry, SurfaceEdge::vMax, document.tolerance()).has_value();
        others.push_back({surface->geometry, face->isForward, surface->geometryHint, {}, box, poleAtLowerV,
                          poleAtUpperV, id, &document});
    }
    return others;
}

std::optional<double> OtherSurface::distanceFromCanonical(Vec3d point) const {
    if (!hint) return std::nullopt;
    if (!kindFound) kindFound = classifySurface(hint);
    return std::visit(
        Overloaded{
            [&](const AnalyticSurfaceKind::Cylinder& c) -> std::optional<double> {
                const Vec3d w = point - c.axisOrigin;
                return std::abs(length(w - c.axisDirection * dot(w, c.axisDirection)) - c.radius);
            },
            [&](const AnalyticSurfaceKind::Sphere& s) -> std::optional<double> {
                return std::abs(length(point - s.center) - s.radius);
            },
            // In the half-plane through the axis, the double cone is the two rays from the apex at
            // the half angle to the axis, both met at (ρ, |h|).
            [&](const AnalyticSurfaceKind::Cone& c) -> std::optional<double> {
                const Vec3d w = point - c.apex;
                const double h = dot(w, c.axisDirection);
                const double rho = length(w - c.axisDirection * h);
                const double a = c.halfAngle.radians();
                return std::abs(rho * std::cos(a) - std::abs(h) * std::sin(a));
            },
            [&](const AnalyticSurfaceKind::Torus& t) -> std::optional<double> {
                const Vec3d w = point - t.center;
                const double h = dot(w, t.axisDirection);
                const double rho = length(w - t.axisDirection * h);
                return std::abs(std::hypot(rho - t.majorRadius, h) - t.minorRadius);
            },
            [](const auto&) -> std::optional<double> { return std::nullopt; },
        },
        kindFound->value());
}

const std::optional<FacePlane>& OtherSurface::plane() const {
    if (!planeFound) {
        const AnalyticSurfaceKind kind = classifySurface(hint);
        const auto* flat = std::get_if<AnalyticSurfaceKind::Plane>(&kind.value());
        const Vec3d n = flat ? normalize(flat->normal) : Vec3d{0, 0, 0};
        planeFound = flat && isFinite(n) ? std::optional(FacePlane{n, dot(n, flat->origin)}) : std::nullopt;
    }
    return *planeFound;
}

bool OtherSurface::closedInU() const {
    if (!closedInUFound) closedInUFound = closesAcrossSeam(hint, surface, 0);
    return *closedInUFound;
}

bool OtherSurface::closedInV() const {
    if (!closedInVFound) closedInVFound = closesAcrossSeam(hint, surface, 1);
    return *closedInVFound;
}

const TrimLoops& OtherSurface::loops() const {
    if (!loopsInStore || !store) return trimLoops;
    if (!loopsRead) loopsRead = extractUVLoops(*loopsInStore, *store);
    return *loopsRead;
}

std::optional<Vec3d> pointAcrossTheOtherSolid(const SubFace& subFace, const FaceClassification& classification,
                                              const std::vector<OtherSurface>& others, double tolerance) {
    if (!classification.isInside() && !classification.isOutside()) return std::nullopt;
    ClassifyTimingInfo timing;
    // This only looks for evidence against a classification already made; without points to test,
    // the classification stands as made.
    const std::optional<std::vector<FaceSampleResult>> samples =
        ssi::unlessCurveFails([&] { return SampleSearch(subFace, tolerance).spread(spreadSamples); });
    if (!samples) return std::nullopt;
    for (const FaceSampleResult& sample : *samples) {
        if (!(length(sample.normal) > 0)) continue;
        if (checkSubFaceCoincidence(sample.point, sample.normal, subFace.normalOutward, others, tolerance, timing))
            continue;
        // Along the normal and against it: two rays, each alone decisive, that meet the other
        // solid's faces in different places; a point counts only where they agree.
        const FaceClassification out = castRay(sample.point, sample.normal, true, others, tolerance, timing);
        const FaceClassification in = castRay(sample.point, sample.normal, false, others, tolerance, timing);
        if (out == in && out != classification) return sample.point;
    }
    return std::nullopt;
}

namespace {

// A point of the sub-face spread over it (as `pointAcrossTheOtherSolid` spreads them) that lies on no
// face of the other solid, or nothing.
std::optional<FaceSampleResult> spreadPointOffTheOtherSolid(const SubFace& subFace,
                                                            const std::vector<OtherSurface>& others, double tolerance,
                                                            ClassifyTimingInfo& timing) {
    // A piece narrower than the grid's cells (a strip of a wall between two cuts) holds none of its
    // points: the grid is made finer until some fall inside it.
    for (const int n : {spreadSamples, 4 * spreadSamples}) {
        const std::optional<std::vector<FaceSampleResult>> spread =
            ssi::unlessCurveFails([&] { return SampleSearch(subFace, tolerance).spread(n); });
        if (!spread) return std::nullopt;
        const std::vector<FaceSampleResult>& samples = *spread;
        for (const FaceSampleResult& sample : samples) {
            if (!(length(sample.normal) > 0)) continue;
            if (!checkSubFaceCoincidence(sample.point, sample.normal, subFace.normalOutward, others, tolerance, timing))
                return sample;
        }
        if (!samples.empty()) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

bool insideTheOtherSolid(Vec3d point, Vec3d direction, const std::vector<OtherSurface>& others, double tolerance) {
    ClassifyTimingInfo timing;
    return castRay(point, normalize(direction), true, others, tolerance, timing).isInside();
}

std::pair<std::vector<FaceClassification>, ClassifyTimingInfo> classifySubFacesWithTiming(
    const std::vector<SubFace>& subFaces, const std::vector<FaceID>& otherFaceIDs,
    const BRepDocument& document, double tolerance, const std::optional<AABB>& solidBox,
    const std::function<std::string(size_t)>& nameOf) {
    ClassifyTimingInfo timing;
    timing.subFaceCount = static_cast<int64_t>(subFaces.size());
    const std::vector<OtherSurface> others =
        timed(timing.collectMs, [&] { return collectOtherSurfaces(otherFaceIDs, document); });
    timing.otherSurfaceCount = static_cast<int64_t>(others.size());

    // A sub-face whose surface keeps clear of the solid's box lies outside it, touching nothing.
    const auto apart = [&](const SubFace& sub) {
        if (!solidBox) return false;
        const std::optional<AABB> box = holdingBox(sub.surface);
        return box && !box->expanded(coincidenceDistance(tolerance)).intersection(*solidBox);
    };

    std::vector<FaceClassification> classes;
    for (size_t k = 0; k < subFaces.size(); ++k) {
        const SubFace& sub = subFaces[k];
        if (apart(sub)) {
            classes.push_back(FaceClassification::outside());
            continue;
        }
        // With no face of the other solid, everything lies outside it.
        if (others.empty()) {
            classes.push_back(FaceClassification::outside());
            continue;
        }
        try {
            const auto sample = timed(timing.sampleMs, [&] { return getSubFaceSamplePoint(sub, tolerance); });
            // Called outside for want of a point, a piece inside would be kept or dropped wrongly.
            if (!sample)
                throw BooleanError(BooleanError::ClassificationFailure{
                    std::string("A piece of a face has no point to classify it by: ") +
                    (sub.outerLoop3D.empty()
                         ? "its loop has no curves"
                         : "no point of its surface can be shown to lie inside its loops")});
            // Sub-faces with holes are tested too: their sample lies clear of the holes, and coplanar
            // contact is exactly where a ray cannot decide.
            const auto onBoundary = timed(timing.coincidenceMs, [&] {
                return checkSubFaceCoincidence(sample->point, sample->normal, sub.normalOutward, others,
                                               tolerance, timing);
            });
            if (onBoundary) {
                // A piece lies on the other solid's boundary only where all of it does: a sample on
                // a line along which it merely touches a face of the other solid (the wall of a hole
                // that touches another hole's wall from inside) says nothing of the rest. A point of
                // the piece spread off every face of the other solid classifies it by its ray.
                const std::optional<FaceSampleResult> off = timed(
                    timing.coincidenceMs, [&] { return spreadPointOffTheOtherSolid(sub, others, tolerance, timing); });
                if (!off) {
                    classes.push_back(*onBoundary);
                    continue;
                }
                classes.push_back(timed(timing.rayMs, [&] {
                    return castRay(off->point, off->normal, sub.normalOutward, others, tolerance, timing);
                }));
                continue;
            }
            classes.push_back(timed(timing.rayMs, [&] {
                return castRay(sample->point, sample->normal, sub.normalOutward, others, tolerance, timing);
            }));
        } catch (const BooleanError& error) {
            const auto* failure = std::get_if<BooleanError::ClassificationFailure>(&error.value());
            if (!failure || !nameOf) throw;
            throw BooleanError(BooleanError::ClassificationFailure{nameOf(k) + ": " + failure->message});
        }
    }
    return {std::move(classes), timing};
}

}  // namespace zintrel
