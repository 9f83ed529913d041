// TrimmedFace: one face of a solid still to be built, as extrusion, revolution and the Boolean
// passes hand it to the solid builder: a surface with its boundary curves, not yet linked to any
// neighbour (a curve may be the very curve a neighbour runs the other way, run backwards). The builder
// finds the shared vertices and edges from the geometry alone.
#pragma once

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "ZintrelCore/Geometry/AnalyticHints.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"

namespace zintrel {

// A plain aggregate: built with designated initialisers in field order and stored unchanged; nothing
// is checked until the builder runs. Every loop is a list of 3D curves in loop order, each ending
// where the next begins and the last where the first begins; a curve is used over its whole
// parameter range, from its point at the lower end to its point at the upper end.
//
// The optional lists are parallel to their loops and are used only where they line up: a hint is
// taken for curve i when the list is present and holds an entry i (that entry may itself be absent);
// a pcurve list only when it holds exactly as many curves as its loop, else every pcurve of that loop
// is fitted. An absent list and an empty list are different values and are kept apart.
struct TrimmedFace {
    NURBSSurface surface;
    std::vector<NURBSCurve> outerLoop;
    std::vector<std::vector<NURBSCurve>> holes;
    // The surface normal points out of the solid; becomes the face's isForward.
    bool normalOutward;
    // The analytic kind of the surface, read only to fit the pcurves that are not given.
    SurfaceType surfaceType;
    // Per outer-loop curve: where it lies on a seam or boundary iso-line of the surface. Hole curves
    // have no seam hints (their coedges get SeamHint::none).
    std::optional<std::vector<SeamHint>> outerLoopSeamHints;
    // Stored with the face's surface record.
    std::optional<SurfaceGeometry> surfaceHint;
    // Per outer-loop curve, and per hole per curve: the segment or arc it was made as.
    std::optional<std::vector<std::optional<CurveElementType>>> outerLoopHints;
    std::optional<std::vector<std::vector<std::optional<CurveElementType>>>> holeHints;
    // Ready-made (u, v) curves, each running in its loop's direction.
    std::optional<std::vector<NURBSCurve2D>> outerLoopPcurves;
    std::optional<std::vector<std::vector<NURBSCurve2D>>> holePcurves;
    // Per outer-loop curve: true where the loop runs that curve backwards, from its upper parameter
    // end to its lower (a curve shared with the face across the edge, which runs it forwards);
    // curves past the list's end run forwards. Only the builder reads it.
    std::vector<bool> outerLoopReversed = {};
};

// Whether curve i of loop `loop` (0 the outer loop, h + 1 hole h) runs backwards in its loop.
inline bool runsBackwards(const TrimmedFace& face, std::size_t loop, std::size_t i) {
    return loop == 0 && i < face.outerLoopReversed.size() && face.outerLoopReversed[i];
}

// The curve with its points and weights in reverse order and each knot k at lower + upper − k,
// made afresh: the same values as NURBSCurve::reversed, without keeping a reversal in lists the
// curve shares (with the curve the body takes, for as long as the body lives).
NURBSCurve curveRunBackwards(const NURBSCurve& curve);

// Curve i of loop `loop` as its loop runs it.
NURBSCurve curveAsRun(const TrimmedFace& face, std::size_t loop, std::size_t i);

// A planar cap's patch overhangs its curves by at least this fraction of the cap's extent
// (unitless): surface evaluation takes a parameter within 1e-10 of an edge as on the edge, so a curve
// lying nearer its patch's edge than that fraction of the patch would be evaluated up to 1e-10 of the
// patch's size off (a large model's pcurves would miss their vertices by more than the tolerance).
inline constexpr double capMarginOfExtent = 1e-9;

// ... and by at least this many coincidence distances (model units), so that its boundary curves lie
// inside the patch, not on its rim, and two places on the cap's plane that far apart are two to
// every stage. A line where the cap's plane meets a wall reaches over the whole patch, and trimming
// cuts it where it crosses the cap's edge; with the margin at the coincidence distance itself (ten
// store tolerances, as caps up to ten units across had it), that crossing and the line's end were
// one place or two by their rounding, and where one the line ended, with its vertex, the margin
// beyond the edge: 1e-8 on a flat 0.12 long, 5.5e-9 of the volume of the rod it is cut from.
inline constexpr double capMarginInCoincidences = 2;

// The margin of a planar cap `extent` across (its patch's larger side before the margin).
inline double capMargin(double storeTolerance, double extent) {
    return std::max(capMarginInCoincidences * coincidenceDistance(storeTolerance),
                    capMarginOfExtent * extent);
}

// The values as a list, each moved in: a braced list would copy every curve into the vector.
template <class T, class... Rest>
std::vector<T> movedList(T&& first, Rest&&... rest) {
    std::vector<T> list;
    list.reserve(1 + sizeof...(Rest));
    list.push_back(std::move(first));
    (list.push_back(std::move(rest)), ...);
    return list;
}

// Hands a planar face its pcurves: each loop curve projected exactly into the frame of its planar
// surface type (planarPcurve), the same curves the builder would fit. A loop with a curve that has no
// projection (a range without width) is left to the builder: an absent outer list, an empty hole
// entry. A face whose surface type is not planar is left as it is.
void setPlanarPcurves(TrimmedFace& face);

// The consistency check of a producer that hands over pcurves it knows in closed form: in builds with
// assertions (and so in the tests) each given pcurve must reproduce its curve on the surface within
// 100·tolerance (or the rounding of coordinates of the curve's size, where that is coarser) at its
// start, middle and end, else std::logic_error names the face's fault. Builds
// without assertions skip it; the builder never refits a given pcurve.
void checkGivenPcurves(const TrimmedFace& face, double tolerance);

}  // namespace zintrel
