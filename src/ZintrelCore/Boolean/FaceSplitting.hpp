// Cutting one face of a boolean operand along the intersection curves that fall on it into
// sub-faces. The cut is made in the face's parameter plane: the boundary curves (of the outer loop
// and of every hole a curve reaches) and the intersection curves, cut at their crossings, make a
// planar graph whose bounded regions are the sub-faces; closed intersection loops that touch no
// boundary become islands cut out of the face, unless they close only as a network (a line where
// the face touches the other solid runs across an island), which the graph splits as well. The store is only read. A loop of no area (a sliver
// between copies of one cut) is dropped, losing nothing; one that has no area in the parameter plane
// while its curves enclose area in space throws BooleanError (splittingFailure), since neither
// keeping nor dropping it is right. So does every face that cannot be cut as its curves say (a curve
// or surface that cannot be evaluated, cut or reversed, a loop that cannot be read, cuts that end
// inside the face): left whole it would make a wrong solid that looks made.
#pragma once

#include <optional>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Boolean/BooleanTypes.hpp"
#include "ZintrelCore/Boolean/FaceReadouts.hpp"
#include "ZintrelCore/Boolean/SubFace.hpp"

namespace zintrel {

// How far apart (model units) the ends of intersection curves on a face of this surface may lie and
// still chain into one loop: 100 tolerances, or 0.1 for traced curves that do not quite meet (a
// hundredth of the face's size where that is less, so that on a small face ends apart stay apart).
double curveChainDistance(double tolerance, const NURBSSurface& surface);

// The sub-faces of the face cut along the curves (pcurves in the face's parameter plane, trimmed to
// the face; 3D curves sharing their parameters; optional hints, one per curve), with the extra cut
// points on them. The face whole when there is nothing to cut, or when every curve runs along its
// boundary or lies outside it. Throws BooleanError (splittingFailure, its message saying why) when the
// face's surface is missing from the store or has points or weights that are not finite (weights not
// positive), when a curve has no more control points than its degree or such points or weights,
// when the outer loop cannot be read whole or a hole has no (u, v) curves, when some curve or piece
// cannot be cut or reversed, and when the cut leaves no region. Each sub-face's outer loop runs like
// the face's outer boundary in the parameter plane, its holes the other way; neighbouring sub-faces
// share their cut edges, run in opposite directions. Lists shorter than `ssiPcurves` are read as far
// as they go. `readHoles`, when it holds the face's holes as readTrimFace read them, gives them up
// to the split instead of the face's holes being read again.
std::vector<SubFace> splitFace(const Face& face, const BRepDocument& document, const std::vector<NURBSCurve2D>& ssiPcurves,
                               const std::vector<NURBSCurve>& ssiCurves3D,
                               const std::optional<std::vector<std::optional<CurveElementType>>>& ssiCurveHints,
                               const std::optional<std::vector<TriplePointSplit>>& additionalSplitPoints,
                               double tolerance, std::optional<ReadHoles>* readHoles = nullptr);

// The face with each closed loop of intersection curves cut out: first the surrounding sub-face
// (the face's outer loop, every island as a hole, then the face's own holes that lie in no island),
// then one sub-face per island in chain order, with the islands inside it and the face's own holes
// whose smallest island it is as holes (those taken whole). Curves are chained end to end within
// `curveChainDistance`; each island runs counter-clockwise seen from the face's outward side. An
// island of no area is left out (or throws, as in `splitFace`). Curves that do not close into loops,
// or that cannot be reversed, throw BooleanError (splittingFailure).
std::vector<SubFace> buildInteriorIslandSubFaces(const Face& face, const BRepDocument& document, const Surface& surface,
                                                 const std::vector<NURBSCurve2D>& ssiPcurves,
                                                 const std::vector<NURBSCurve>& ssiCurves3D,
                                                 const std::optional<std::vector<std::optional<CurveElementType>>>& ssiCurveHints,
                                                 double tolerance);

}  // namespace zintrel
