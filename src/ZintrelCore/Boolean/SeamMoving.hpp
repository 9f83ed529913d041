// Moving a closed face's seam away from a cut drawn beside it. A seam is where a face's parameters
// start again, no edge of the part; the stages merge points closer than the snap distance, so a cut
// a hair from a seam would end on the seam's vertices. Started again elsewhere, the face is the same
// face, and the cut lies far from where it now closes.
#pragma once

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/BRep/BRepIDs.hpp"
#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

// Starts the face again at the column that leads farthest from the point (a point of the cut, on
// or near the face) towards `toward` (where the face is not kept: a seam inside a kept piece would
// part it in two faces), among sixteen columns evenly round from the cut's: its surface, the closed
// edges its loop runs along at either end of the seam (their curves and both faces' (u, v) curves),
// the seam's curve and the two vertices where the seam meets them, each written again under its
// identifier. Only a face of one loop of four coedges (a closed edge, the seam, another closed
// edge, the seam back), its surface closed in u, its seam's curve a column of its surface, its
// seam's ends no other edge's, and none of its records shared with another face, edge or coedge;
// otherwise false, with nothing written.
bool moveSeamAwayFrom(BRepDocument& store, const FaceID& face, Vec3d point, Vec3d toward);

}  // namespace zintrel
