// Moving a closed face's seam away from a cut drawn beside it. A seam is where a face's parameters
// start again, no edge of the part; the stages merge points closer than the snap distance, so a cut
// a hair from a seam would end on the seam's vertices. Started again elsewhere, the face is the same
// face, and the cut lies far from where it now closes.
#pragma once

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/BRep/BRepIDs.hpp"
#include "ZintrelCore/Base/Vector.hpp"

#include <functional>
#include <optional>
#include <vector>

namespace zintrel {

// A shape whose face was started again elsewhere: the copy, the copy of the face, and the shape's
// vertices at the old seam's ends, which the copy has not (a build from the copy must not reuse
// them: they lie beside the cut).
struct ReseamedShape {
    ShapeID shape;
    FaceID face;
    std::vector<VertexID> oldSeamEnds;
};

// The shape again (new records throughout its topology) with the face started again away from the
// point (a point of the cut, on or near the face), where the face is not kept (a seam inside a kept
// piece would part it in two faces): of sixteen columns evenly round from the cut's, the middle of
// the longest run of those whose points `discarded` (given the point and the face's normal there)
// says are not kept. New records for its surface, the closed edges its
// loop runs along at either end of the seam (their curves and both faces' (u, v) curves), the
// seam's curve and the two vertices where the seam meets them; everything else is shared with the
// shape, which is left as it was (a body kept for later features, or a tool that cuts several
// bodies, reads what it read before). Only a face of one loop of four coedges (a closed edge, the
// seam, another closed edge, the seam back), its surface closed in u, its seam's curve a column of
// its surface, its seam's ends no other edge's; otherwise nothing, with nothing written.
std::optional<ReseamedShape> reseamedCopy(BRepDocument& store, const ShapeID& shape, const FaceID& face, Vec3d point,
                                          const std::function<bool(Vec3d, Vec3d)>& discarded);

}  // namespace zintrel
