// Cutting a whole face's outer boundary where intersection curves that run along it end. Such a
// curve does not split the face, but the faces across that boundary are split by it; so that the
// edge they share gets the same vertices on both sides, the face's outer-loop curves are cut at the
// curves' end points. Pure.
#pragma once

#include <vector>

#include "ZintrelCore/Boolean/SubFace.hpp"

namespace zintrel {

// The sub-face with its outer-loop curves cut at the hint points: hints are merged within
// snap = max(100·tolerance, 1e-4); a hint within snap of a loop curve's end is a vertex already;
// otherwise it cuts the nearest curve (65 samples, then up to five Newton steps) when that lies
// closer than 1.0 (an absolute model length, kept as the cut rule is specified), unless the cut
// falls within 10·tolerance in parameter of the curve's end or of another cut. Each piece keeps its
// curve's seam hint and curve hint; pcurves are cut at the same parameters (dropped as a list when
// one cannot be: the builder fits them again). Holes are never cut. Always one sub-face: the re-cut
// one, or the input unchanged when nothing was cut. A boundary curve that cannot be cut throws
// BooleanError (splittingFailure).
std::vector<SubFace> applyBoundarySplitHints(const SubFace& subFace, const std::vector<Vec3d>& hints, double tolerance);

// The sub-face with the rims its outer loop steps along without an edge (a fully revolved face's
// ends, `split::latentRim`) made edges where some hint lies on a rim off its ends (within snap =
// max(100·tolerance, 1e-4)): a curve of the other solid runs along the rim there, and the face that
// meets this one across the rim in the result (a face of the other solid, or the revolved face's
// neighbour, cut alike) has edges there, cut at the same points. Each rim is cut at its hints, its
// pieces placed between the loop curves it joined, with straight (u, v) lines at the rim's v and no
// seam or curve hint. Nothing where no hint lies on a rim, or the loop's (u, v) curves are not all
// given. A rim that cannot be built or cut throws BooleanError (splittingFailure).
SubFace cutRimsWhereCurvesEnd(SubFace subFace, const std::vector<Vec3d>& hints, double tolerance, bool& changed);

}  // namespace zintrel
