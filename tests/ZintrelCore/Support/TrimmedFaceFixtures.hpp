// Trimmed-face lists for tests of the solid builder and its callers: faces on flat patches with their
// exact pcurves, the unit box, straight prisms with holes and a capped cylinder, each face oriented
// outwards unless asked otherwise.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Modeling/TrimmedFace.hpp"

namespace zintrel::solidtest {

// The bilinear patch origin + s·u + t·v over s, t in 0 … 1; its normal is u × v.
inline NURBSSurface patch(Vec3d origin, Vec3d u, Vec3d v, double tolerance) {
    return NURBSSurface(1, 1, {{origin, origin + u}, {origin + v, origin + u + v}}, {{1, 1}, {1, 1}},
                        {0, 0, 1, 1}, {0, 0, 1, 1}, tolerance);
}

// The plane of that patch as pcurve fitting reads it: unit axes, ranges the axes' lengths.
inline SurfaceType planarType(Vec3d origin, Vec3d u, Vec3d v) {
    return SurfaceType::Planar{origin, normalize(u), normalize(v), {0, length(u)}, {0, length(v)}};
}

// The exact pcurve on that patch (u and v perpendicular) of a curve lying in its plane: every
// control point mapped to its patch parameters, weights and knots kept.
inline NURBSCurve2D patchPcurve(const NURBSCurve& curve, Vec3d origin, Vec3d u, Vec3d v) {
    std::vector<Vec2d> points;
    for (const Vec3d& p : curve.controlPoints())
        points.push_back({dot(p - origin, u) / dot(u, u), dot(p - origin, v) / dot(v, v)});
    return NURBSCurve2D(curve.degree(), points, curve.weights(), curve.knots(), curve.tolerance());
}

// A face on the patch (origin, u, v) bounded by the given curves, with their exact pcurves.
inline TrimmedFace patchFace(Vec3d origin, Vec3d u, Vec3d v, std::vector<NURBSCurve> loop, bool normalOutward,
                             double tolerance) {
    std::vector<NURBSCurve2D> pcurves;
    for (const NURBSCurve& curve : loop) pcurves.push_back(patchPcurve(curve, origin, u, v));
    return TrimmedFace{.surface = patch(origin, u, v, tolerance),
                       .outerLoop = std::move(loop),
                       .holes = {},
                       .normalOutward = normalOutward,
                       .surfaceType = planarType(origin, u, v),
                       .outerLoopPcurves = std::move(pcurves)};
}

// The closed polygon through the points as straight curves.
inline std::vector<NURBSCurve> polygon(const std::vector<Vec3d>& corners, double tolerance) {
    std::vector<NURBSCurve> curves;
    for (std::size_t i = 0; i < corners.size(); ++i)
        curves.push_back(NURBSCurve::line(corners[i], corners[(i + 1) % corners.size()], tolerance));
    return curves;
}

// The patch frames of the unit box [0, 1]³'s faces, each with u × v pointing out of the box:
// bottom, top, front (y = 0), back, left (x = 0), right.
struct PatchFrame {
    Vec3d origin;
    Vec3d u;
    Vec3d v;
};
inline constexpr std::array<PatchFrame, 6> unitBoxFrames{{
    {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}},
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
    {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
    {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
    {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
}};

// The six faces of the unit box, each bounded by its own four straight curves running
// counterclockwise seen from outside, with exact pcurves. `corner` may move each face's copy of a
// corner (face index, corner) to test the merge; flipped faces carry the opposite surface (u and v
// swapped) with normalOutward false and the same loop.
inline Vec3d unmovedCorner(std::size_t /*face*/, Vec3d corner) {
    return corner;
}
inline std::vector<TrimmedFace> unitBoxFaces(
    double tolerance, const std::function<Vec3d(std::size_t, Vec3d)>& corner = unmovedCorner,
    bool flipped = false) {
    std::vector<TrimmedFace> faces;
    for (std::size_t f = 0; f < unitBoxFrames.size(); ++f) {
        const auto& [o, u, v] = unitBoxFrames[f];
        const std::vector<NURBSCurve> loop =
            polygon({corner(f, o), corner(f, o + u), corner(f, o + u + v), corner(f, o + v)}, tolerance);
        faces.push_back(flipped ? patchFace(o, v, u, loop, false, tolerance)
                                : patchFace(o, u, v, loop, true, tolerance));
    }
    return faces;
}

// The straight prism of the given height over a polygon in z = 0 (corners counterclockwise about
// +z) with polygonal holes (corners clockwise): the bottom cap (normal −z, every loop reversed), the
// top cap (the loops as given, lifted), then one side face per polygon side, outer sides first,
// each running along its side at the bottom, up, back along the top and down. Caps carry their
// hole pcurves; nothing carries hints.
inline std::vector<TrimmedFace> prismFaces(const std::vector<Vec3d>& outer,
                                           const std::vector<std::vector<Vec3d>>& holes, double height,
                                           double tolerance) {
    Vec3d low = outer[0];
    Vec3d high = outer[0];
    for (const Vec3d& p : outer) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y), 0};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), 0};
    }
    const Vec3d lift{0, 0, height};
    const auto lifted = [&](std::vector<Vec3d> corners) {
        for (Vec3d& p : corners) p = p + lift;
        return corners;
    };
    const auto reversedLoop = [](std::vector<Vec3d> corners) {
        std::reverse(corners.begin(), corners.end());
        return corners;
    };
    const auto cap = [&](Vec3d origin, Vec3d u, Vec3d v, const std::vector<Vec3d>& outerCorners,
                         const std::vector<std::vector<Vec3d>>& holeCorners) {
        TrimmedFace face = patchFace(origin, u, v, polygon(outerCorners, tolerance), true, tolerance);
        face.holePcurves.emplace();
        for (const auto& corners : holeCorners) {
            face.holes.push_back(polygon(corners, tolerance));
            std::vector<NURBSCurve2D> pcurves;
            for (const NURBSCurve& curve : face.holes.back())
                pcurves.push_back(patchPcurve(curve, origin, u, v));
            face.holePcurves->push_back(std::move(pcurves));
        }
        return face;
    };

    const Vec3d size = high - low;
    std::vector<std::vector<Vec3d>> bottomHoles;
    std::vector<std::vector<Vec3d>> topHoles;
    for (const auto& hole : holes) {
        bottomHoles.push_back(reversedLoop(hole));
        topHoles.push_back(lifted(hole));
    }
    std::vector<TrimmedFace> faces;
    faces.push_back(cap(low, {0, size.y, 0}, {size.x, 0, 0}, reversedLoop(outer), bottomHoles));
    faces.push_back(cap(low + lift, {size.x, 0, 0}, {0, size.y, 0}, lifted(outer), topHoles));
    std::vector<std::vector<Vec3d>> rings{outer};
    rings.insert(rings.end(), holes.begin(), holes.end());
    for (const auto& ring : rings) {
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Vec3d a = ring[i];
            const Vec3d b = ring[(i + 1) % ring.size()];
            faces.push_back(
                patchFace(a, b - a, lift, polygon({a, b, b + lift, a + lift}, tolerance), true, tolerance));
        }
    }
    return faces;
}

// The cylinder of the given radius and height on the z axis: the side as the ruled surface between
// the bottom and top circles (u around counterclockwise from (r, 0), v upwards, normal outwards)
// bounded by the bottom circle, the seam up at u = 1, the top circle backwards and the seam down at
// u = 0; the bottom cap (normal −z) bounded by the bottom circle backwards; the top cap by the top
// circle. Every face carries exact pcurves; the side's seam hints are none, end, none, start.
inline std::vector<TrimmedFace> cylinderFaces(double radius, double height, double tolerance) {
    const NURBSCurve bottom = NURBSCurve::circle(radius, std::nullopt, tolerance);
    const NURBSCurve top = bottom.translated({0, 0, height});
    const Vec3d seamBottom{radius, 0, 0};
    const Vec3d seamTop{radius, 0, height};
    const double tol = tolerance;
    TrimmedFace side{.surface = NURBSSurface::ruled(bottom, top),
                     .outerLoop = {bottom, NURBSCurve::line(seamBottom, seamTop, tol), top.reversed(),
                                   NURBSCurve::line(seamTop, seamBottom, tol)},
                     .holes = {},
                     .normalOutward = true,
                     .surfaceType = SurfaceType::Extruded{bottom, {0, 0, height}, Angle::rad(0), {0, 0, 0}},
                     .outerLoopSeamHints = std::vector<SeamHint>{SeamHint::none, SeamHint::end,
                                                                 SeamHint::none, SeamHint::start},
                     .outerLoopPcurves = std::vector<NURBSCurve2D>{
                         NURBSCurve2D::line({0, 0}, {1, 0}, tol), NURBSCurve2D::line({1, 0}, {1, 1}, tol),
                         NURBSCurve2D::line({1, 1}, {0, 1}, tol), NURBSCurve2D::line({0, 1}, {0, 0}, tol)}};
    const double d = 2 * radius;
    TrimmedFace bottomCap =
        patchFace({-radius, -radius, 0}, {0, d, 0}, {d, 0, 0}, {bottom.reversed()}, true, tolerance);
    TrimmedFace topCap = patchFace({-radius, -radius, height}, {d, 0, 0}, {0, d, 0}, {top}, true, tolerance);
    std::vector<TrimmedFace> faces;
    faces.push_back(std::move(side));
    faces.push_back(std::move(bottomCap));
    faces.push_back(std::move(topCap));
    return faces;
}

}  // namespace zintrel::solidtest
