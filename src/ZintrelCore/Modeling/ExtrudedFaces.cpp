// Extruded prism faces: caps in the sketch plane and at the far end, and one drafted sweep per profile
// curve between them, each wall running the curves it shares with the top cap and the wall before it
// backwards rather than holding copies of its own.
#include "ZintrelCore/Modeling/ExtrudedFaces.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>

#include "ZintrelCore/Modeling/Extrusion.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Geometry/PlaneFrames.hpp"

namespace zintrel {
namespace {

constexpr const char* draftClosesProfileReason = "draft angle closes the profile before the requested height";

using CurveHints = std::optional<std::vector<CurveElementType>>;
using HoleCurveHints = std::optional<std::vector<std::vector<CurveElementType>>>;
using LoopHints = std::vector<std::optional<CurveElementType>>;
using CurveLoop = std::vector<NURBSCurve>;

Vec3d startOf(const NURBSCurve& curve) {
    return curve.point(curve.parameterRange().lower);
}
Vec3d endOf(const NURBSCurve& curve) {
    return curve.point(curve.parameterRange().upper);
}

// The hint of curve i, when the list has one for it.
std::optional<CurveElementType> hintAt(const std::vector<CurveElementType>& hints, std::size_t i) {
    if (i < hints.size()) return hints[i];
    return std::nullopt;
}
// The hints of hole h's curves; none when the list stops short of it.
const std::vector<CurveElementType>& holeHintsAt(const std::vector<std::vector<CurveElementType>>& hints,
                                                 std::size_t hole) {
    static const std::vector<CurveElementType> none;
    return hole < hints.size() ? hints[hole] : none;
}

// The control points that place the profile: every boundary curve's, except the last of a curve
// whose last point repeats its first, so that a closed curve does not pull the centre its way.
std::vector<Vec3d> profilePoints(const CurveLoop& boundary, double tolerance) {
    std::vector<Vec3d> points;
    for (const NURBSCurve& curve : boundary) {
        const std::span<const Vec3d> p = curve.controlPoints();
        const bool repeatsFirst = p.size() >= 2 && length(p.back() - p.front()) < tolerance;
        points.insert(points.end(), p.begin(), repeatsFirst ? p.end() - 1 : p.end());
    }
    return points;
}

Vec3d meanOf(const std::vector<Vec3d>& points) {
    Vec3d sum{0, 0, 0};
    for (const Vec3d& p : points) sum += p;
    return sum / static_cast<double>(points.size());
}

struct UVRanges {
    ClosedRange u;
    ClosedRange v;
};

// The smallest (u, v) rectangle of the frame holding every point, widened on all sides by the cap
// margin (`capMargin`). Needs at least one point.
UVRanges computeUVRange(const std::vector<Vec3d>& points, Vec3d origin, Vec3d uAxis, Vec3d vAxis,
                        double tolerance) {
    const Vec2d first = projectToUV(points.front(), origin, uAxis, vAxis);
    Vec2d low = first;
    Vec2d high = first;
    for (const Vec3d& p : points) {
        const Vec2d uv = projectToUV(p, origin, uAxis, vAxis);
        low = {std::min(low.x, uv.x), std::min(low.y, uv.y)};
        high = {std::max(high.x, uv.x), std::max(high.y, uv.y)};
    }
    const double margin = capMargin(tolerance, std::max(high.x - low.x, high.y - low.y));
    return {{low.x - margin, high.x + margin}, {low.y - margin, high.y + margin}};
}

std::vector<Vec3d> allControlPoints(const CurveLoop& curves) {
    std::vector<Vec3d> points;
    for (const NURBSCurve& curve : curves)
        points.insert(points.end(), curve.controlPoints().begin(), curve.controlPoints().end());
    return points;
}

// The map of the sketch profile onto the far one, T(p) = c + s·(p − c) + offset, evaluated exactly
// as the drafted sweep places its far row ((p − c)·s + c, then moved), so the far curves and the far
// edges of the side surfaces agree to the last bit.
class FarProfile {
public:
    FarProfile(Vec3d centre, double scale, Vec3d offset) : centre_(centre), scale_(scale), offset_(offset) {}

    Vec3d operator()(Vec3d p) const { return ((p - centre_) * scale_ + centre_) + offset_; }
    NURBSCurve operator()(const NURBSCurve& curve) const {
        return curve.scaled(scale_, centre_).translated(offset_);
    }
    // The same on a curve about to be discarded, in its lists when no other curve shares them.
    NURBSCurve operator()(NURBSCurve&& curve) const {
        return std::move(curve).scaled(scale_, centre_).translated(offset_);
    }
    CurveLoop operator()(const CurveLoop& loop) const {
        CurveLoop far;
        far.reserve(loop.size());
        for (const NURBSCurve& curve : loop) far.push_back((*this)(curve));
        return far;
    }
    // The same segment or arc on the far profile: a positive scale about c and a move keep an arc's
    // plane normal and angles and scale its radius.
    CurveElementType operator()(const CurveElementType& hint) const {
        return std::visit(
            Overloaded{[&](const CurveElementType::Line& line) -> CurveElementType {
                           return CurveElementType::Line{(*this)(line.start), (*this)(line.end)};
                       },
                       [&](const CurveElementType::Arc& arc) -> CurveElementType {
                           return CurveElementType::Arc{(*this)(arc.center),
                                                        arc.radius * scale_,
                                                        arc.startAngle,
                                                        arc.endAngle,
                                                        Plane{arc.plane.normal, (*this)(arc.plane.point)},
                                                        arc.direction};
                       }},
            hint.value());
    }

private:
    Vec3d centre_;
    double scale_;
    Vec3d offset_;
};

// ---- Caps -------------------------------------------------------------------------------------------

// The loop run backwards: its curves last to first, each reversed.
CurveLoop reversedLoop(const CurveLoop& loop) {
    CurveLoop reversed;
    reversed.reserve(loop.size());
    for (auto curve = loop.rbegin(); curve != loop.rend(); ++curve) reversed.push_back(curve->reversed());
    return reversed;
}

// The hints of a loop run backwards: a line's ends exchanged, an arc kept (the same points).
LoopHints reversedLoopHints(const std::vector<CurveElementType>& hints, std::size_t curveCount) {
    LoopHints reversed;
    reversed.reserve(curveCount);
    for (std::size_t k = 0; k < curveCount; ++k) {
        std::optional<CurveElementType> hint = hintAt(hints, curveCount - 1 - k);
        if (hint && hint->line()) hint = CurveElementType::Line{hint->line()->end, hint->line()->start};
        reversed.push_back(std::move(hint));
    }
    return reversed;
}

LoopHints farLoopHints(const std::vector<CurveElementType>& hints, std::size_t curveCount,
                       const FarProfile& far) {
    LoopHints mapped;
    mapped.reserve(curveCount);
    for (std::size_t i = 0; i < curveCount; ++i) {
        const std::optional<CurveElementType> hint = hintAt(hints, i);
        mapped.push_back(hint ? std::optional(far(*hint)) : std::nullopt);
    }
    return mapped;
}

// A cap's loops: the boundary and the holes in order.
struct Profile {
    CurveLoop boundary;
    std::vector<CurveLoop> holes;
};

// A cap's hint lists from the profile's, each loop's hints passed through mapLoop(hints, curve count);
// a list that was not given stays absent.
struct CapHints {
    std::optional<LoopHints> outer;
    std::optional<std::vector<LoopHints>> holes;
};
template <class MapLoop>
CapHints capHints(const CurveLoop& boundary, const std::vector<CurveLoop>& holes,
                  const CurveHints& boundaryHints, const HoleCurveHints& holeHints, const MapLoop& mapLoop) {
    CapHints mapped;
    if (boundaryHints) mapped.outer = mapLoop(*boundaryHints, boundary.size());
    if (holeHints) {
        mapped.holes.emplace();
        for (std::size_t h = 0; h < holes.size(); ++h)
            mapped.holes->push_back(mapLoop(holeHintsAt(*holeHints, h), holes[h].size()));
    }
    return mapped;
}

// The cap bounded by the loops, on the planar patch over the frame at `origin` spanning the ranges,
// with each loop's pcurves: the loop projected into the frame.
TrimmedFace extrudedCapFace(Profile loops, CapHints hints, Vec3d origin, const PlaneBasis& basis,
                            UVRanges ranges, bool normalOutward, double tolerance) {
    const SurfaceType::Planar frame{origin, basis.uAxis, basis.vAxis, ranges.u, ranges.v};
    TrimmedFace face{
        .surface =
            makePlanarSurface(frame.origin, frame.uAxis, frame.vAxis, frame.uRange, frame.vRange, tolerance),
        .outerLoop = std::move(loops.boundary),
        .holes = std::move(loops.holes),
        .normalOutward = normalOutward,
        .surfaceType = frame,
        .outerLoopSeamHints = std::nullopt,
        .surfaceHint =
            SurfaceGeometry::Plane{frame.origin, frame.uAxis, frame.vAxis, frame.uRange, frame.vRange},
        .outerLoopHints = std::move(hints.outer),
        .holeHints = std::move(hints.holes),
        .outerLoopPcurves = std::nullopt,
        .holePcurves = std::nullopt,
    };
    setPlanarPcurves(face);
    checkGivenPcurves(face, tolerance);
    return face;
}

// ---- Side faces ------------------------------------------------------------------------------------

// The four (u, v) curves round a side face's parameter rectangle, [(u0, v0) → (u1, v0), (u1, v0) →
// (u1, v1), (u1, v1) → (u0, v1), (u0, v1) → (u0, v0)], made once for every side face with the same
// rectangle: the sides of an n-gon all run over the unit square, and a face list holding its own
// four per side held 0.8 KB a side more than the body keeps (the builder shares equal (u, v) curves
// anyway), 3.3 MB more at the peak of a 4096-gon's build. Rectangles are the same by their bytes,
// as the builder's sharing tells them apart, so that a −0 end keeps its own curves.
class SidePcurves {
public:
    const std::vector<NURBSCurve2D>& of(ClosedRange u, ClosedRange v) {
        const std::array<double, 4> ends{u.lower, u.upper, v.lower, v.upper};
        if (pcurves_.empty() || std::memcmp(ends.data(), ends_.data(), sizeof ends) != 0) {
            ends_ = ends;
            pcurves_ = movedList(straightPcurve({u.lower, v.lower}, {u.upper, v.lower}),
                                 straightPcurve({u.upper, v.lower}, {u.upper, v.upper}),
                                 straightPcurve({u.upper, v.upper}, {u.lower, v.upper}),
                                 straightPcurve({u.lower, v.upper}, {u.lower, v.lower}));
        }
        return pcurves_;
    }

private:
    std::array<double, 4> ends_{};
    std::vector<NURBSCurve2D> pcurves_;
};

// What every side face shares: the rail from the origin to n·height, the draft, the scaling centre,
// the map onto the far profile and the (u, v) curves of the rectangle last made.
struct Sweep {
    NURBSCurve rail;
    Vec3d direction;
    Angle draftAngle;
    Vec3d centre;
    const FarProfile& far;
    SidePcurves& pcurves;
};

// The side face swept from curve B up to its far curve T, bounded by B, the line up from B's end,
// T reversed and the line down to B's start. Its u runs along B and its v up the rail, so on a
// closed B the line up lies on the u-end seam and the line down on the u-start seam.
// `sharedUp`, `sharedDown`: the neighbour walls' lines along the same edges, run backwards here instead of
// made again (each is a second use of its edge, which the body does not keep).
TrimmedFace extrudedSideFace(const NURBSCurve& bottom, const NURBSCurve& top,
                             const std::optional<CurveElementType>& hint, const Sweep& sweep,
                             bool normalOutward, double tolerance, std::optional<NURBSCurve> sharedUp,
                             std::optional<NURBSCurve> sharedDown) {
    const Vec3d b0 = startOf(bottom);
    const Vec3d b1 = endOf(bottom);
    const Vec3d t0 = startOf(top);
    const Vec3d t1 = endOf(top);
    const bool upShared = sharedUp.has_value();
    const bool downShared = sharedDown.has_value();
    NURBSCurve up = upShared ? std::move(*sharedUp) : NURBSCurve::line(b1, t1, tolerance);
    NURBSCurve down = downShared ? std::move(*sharedDown) : NURBSCurve::line(t0, b0, tolerance);
    const bool closed = length(b1 - b0) < tolerance;

    std::optional<SurfaceGeometry> surfaceHint;
    std::optional<LoopHints> loopHints;
    if (hint) {
        surfaceHint = SurfaceGeometry::Extruded{*hint, sweep.direction, sweep.draftAngle, sweep.centre};
        std::optional<CurveElementType> topHint;
        if (const CurveElementType::Line* line = hint->line())
            topHint = CurveElementType::Line{sweep.far(line->end), sweep.far(line->start)};
        loopHints = LoopHints{*hint, CurveElementType::Line{b1, t1}, std::move(topHint),
                              CurveElementType::Line{t0, b0}};
    }
    NURBSSurface surface =
        NURBSSurface::draftedSweep(bottom, sweep.rail, sweep.draftAngle, sweep.centre, tolerance);
    // The loop runs around the parameter rectangle: B is the row v = lower, T the row v = upper, and
    // the lines the columns at the ends of B's parameter range.
    const ClosedRange u = surface.parameterRangeU();
    const ClosedRange v = surface.parameterRangeV();
    std::vector<NURBSCurve2D> pcurves = sweep.pcurves.of(u, v);
    TrimmedFace face{
        .surface = std::move(surface),
        .outerLoop = movedList(NURBSCurve(bottom), std::move(up), NURBSCurve(top), std::move(down)),
        .holes = {},
        .normalOutward = normalOutward,
        .surfaceType = SurfaceType::Extruded{bottom, sweep.direction, sweep.draftAngle, sweep.centre},
        .outerLoopSeamHints = closed ? std::optional(std::vector<SeamHint>{SeamHint::none, SeamHint::end,
                                                                           SeamHint::none, SeamHint::start})
                                     : std::nullopt,
        .surfaceHint = std::move(surfaceHint),
        .outerLoopHints = std::move(loopHints),
        .holeHints = std::nullopt,
        .outerLoopPcurves = std::move(pcurves),
        .holePcurves = std::nullopt,
        .outerLoopReversed = {false, upShared, true, downShared},
    };
    checkGivenPcurves(face, tolerance);
    return face;
}

// The walls of one profile loop, each sharing the line along an edge with the wall before it (its
// down line is that wall's up line run backwards) and the last its up line with the first wall's
// down line: of the two uses of an edge the one met first in the face list keeps its own curve,
// as the body takes that one.
void addLoopWalls(std::vector<TrimmedFace>& sides, const CurveLoop& loop, const CurveLoop& farLoop,
                  const std::vector<CurveElementType>* hints, const Sweep& sweep, bool normalOutward,
                  double tolerance) {
    const std::size_t n = loop.size();
    for (std::size_t k = 0; k < n; ++k) {
        std::optional<NURBSCurve> sharedUp;
        std::optional<NURBSCurve> sharedDown;
        if (n > 1 && k > 0) sharedDown = sides.back().outerLoop[1];
        if (n > 1 && k == n - 1) sharedUp = sides[sides.size() - (n - 1)].outerLoop[3];
        const std::optional<CurveElementType> hint = hints ? hintAt(*hints, k) : std::nullopt;
        sides.push_back(extrudedSideFace(loop[k], farLoop[k], hint, sweep, normalOutward, tolerance,
                                         std::move(sharedUp), std::move(sharedDown)));
        if (n == 1) {
            // One closed curve: its wall's down line is its own up line run backwards.
            TrimmedFace& wall = sides.back();
            wall.outerLoop[3] = wall.outerLoop[1];
            wall.outerLoopReversed[3] = true;
        }
    }
}

}  // namespace

std::vector<TrimmedFace> generateTrimmedFaces(const std::vector<NURBSCurve>& boundaryCurves,
                                              const std::vector<std::vector<NURBSCurve>>& holeCurves,
                                              const Plane& plane, double height, Angle draftAngle,
                                              const CurveHints& boundaryCurveHints,
                                              const HoleCurveHints& holeCurveHints, double tolerance) {
    const std::vector<Vec3d> points = profilePoints(boundaryCurves, tolerance);
    if (points.empty()) throw ExtrudeError(ExtrudeError::EmptyCurves{});
    const PlaneBasis basis = planeBasis(plane.normal);
    const Vec3d centre = meanOf(points);

    // One scale law on both sides of the plane: the sweep's, by the distance travelled.
    const double scale = NURBSSurface::draftedSweepScale(draftAngle, std::abs(height));
    if (scale <= 0) throw ExtrudeError(ExtrudeError::SurfaceCreationFailed{draftClosesProfileReason});
    const Vec3d direction = normalize(plane.normal) * height;
    const FarProfile far(centre, scale, direction);
    Profile top{far(boundaryCurves), {}};
    for (const CurveLoop& hole : holeCurves) top.holes.push_back(far(hole));
    Profile bottom{reversedLoop(boundaryCurves), {}};
    for (const CurveLoop& hole : holeCurves) bottom.holes.push_back(reversedLoop(hole));

    // The patches face along n and the walls along height·(tangent × n), outward since the material
    // lies left of every profile curve seen from n: below the plane only the bottom cap faces out.
    const bool downward = height < 0;
    std::vector<TrimmedFace> faces;
    std::size_t sideCount = boundaryCurves.size();
    for (const CurveLoop& hole : holeCurves) sideCount += hole.size();
    faces.reserve(2 + sideCount);
    const UVRanges bottomRanges = computeUVRange(points, plane.point, basis.uAxis, basis.vAxis, tolerance);
    faces.push_back(extrudedCapFace(
        std::move(bottom),
        capHints(boundaryCurves, holeCurves, boundaryCurveHints, holeCurveHints, reversedLoopHints),
        plane.point, basis, bottomRanges, downward, tolerance));
    const Vec3d topOrigin = plane.point + direction;
    const UVRanges topRanges =
        computeUVRange(allControlPoints(top.boundary), topOrigin, basis.uAxis, basis.vAxis, tolerance);
    const auto farHints = [&](const std::vector<CurveElementType>& hints, std::size_t count) {
        return farLoopHints(hints, count, far);
    };

    // The side faces are made first, while the far curves are still the profile's, which then moves
    // into the top cap; the list keeps its order. Their own list costs a block of its size, freed
    // on return; in a large build's first run that block, from a mapping of its own, is the first
    // large one freed, which lets the builder's large working lists come from the heap, where the
    // records reuse them: making the sides straight into `faces` raised a 4096-gon's first-build
    // page faults from 8,267 to 8,525 (docs/architecture.md, "Memory").
    std::vector<TrimmedFace> sides;
    sides.reserve(sideCount);
    SidePcurves sidePcurves;
    const Sweep sweep{
        NURBSCurve::line({0, 0, 0}, direction, tolerance), direction, draftAngle, centre, far, sidePcurves};
    addLoopWalls(sides, boundaryCurves, top.boundary, boundaryCurveHints ? &*boundaryCurveHints : nullptr,
                 sweep, !downward, tolerance);
    for (std::size_t h = 0; h < holeCurves.size(); ++h)
        addLoopWalls(sides, holeCurves[h], top.holes[h],
                     holeCurveHints ? &holeHintsAt(*holeCurveHints, h) : nullptr, sweep, !downward,
                     tolerance);
    faces.push_back(extrudedCapFace(
        std::move(top), capHints(boundaryCurves, holeCurves, boundaryCurveHints, holeCurveHints, farHints),
        topOrigin, basis, topRanges, !downward, tolerance));
    faces.insert(faces.end(), std::make_move_iterator(sides.begin()), std::make_move_iterator(sides.end()));
    return faces;
}

}  // namespace zintrel
