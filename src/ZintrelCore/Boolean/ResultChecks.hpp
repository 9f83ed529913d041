// The check a boolean's result passes before the operation hands it out: a shape that is not a
// closed, consistently stitched solid is a failure, never a result. Cheap next to the operation: one
// walk over the shape's loops and one evaluation of each coedge's pcurve and edge curve.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "ZintrelCore/BRep/BRepDocument.hpp"

namespace zintrel {

// Nothing when the shape is closed: every loop of every face has coedges and closes (each coedge
// starts at the vertex where the one before it ends), every coedge has its pcurve in the store,
// that pcurve starts and ends, on the face's surface, within `loopTolerance` of the coedge's
// vertices (the distance the build joined curve ends by: a (u, v) curve ending farther off leaves
// its face's boundary open however its loop closes in the records), and it runs along its edge (its middle, on the face's surface, lies within `distance` of the
// edge's curve, and within a thousandth of the edge's size or a hundred-thousandth of the smaller
// surface beside it, whichever is larger: a chord is not the shallow arc over it), every edge is
// used by exactly two coedges of opposite sense, no edge has its face on both sides (two uses in one
// face along the same (u, v) curve, as a loop out along a rim and back along it; a seam's two uses
// lie a period apart), every rim a face turned a whole turn steps along without an edge (the
// circle an end of its profile traces, its loop stepping from one end of the turn to the other
// there) is stepped along by exactly one other face, within `loopTolerance` (a point's circle, a
// pole, by none: a face missing from the shell leaves no edge with one use, only its neighbours'
// rims unmet), and the shape holds
// `expectedUses` coedges (a curve given to the build that made no coedge left a face open there).
// Otherwise the first fault found, naming the edge by its end points ("Edge from (0, 0, 0) to (1, 0,
// 0) is used by 1 coedge").
std::optional<std::string> firstOpenEdge(const BRepDocument& store, const ShapeID& shape,
                                         int64_t expectedUses, double distance, double loopTolerance);

// The same, where `settledLoops` are loops of the shape's faces that stand as they stood in a solid
// this check passed (read whole from it, on the same surface, and built again from the very curves
// read): an edge both of whose uses lie in such loops is counted, its loops followed and its sides
// compared as every other edge, but its uses are not measured on their faces again (the ends of
// their (u, v) curves against the vertices, their middles against the edge). A cut changes a few
// faces of a large body; the check measures those and the loops beside them, and only walks the
// records of the rest.
std::optional<std::string> firstOpenEdge(const BRepDocument& store, const ShapeID& shape,
                                         int64_t expectedUses, double distance, double loopTolerance,
                                         std::span<const LoopID> settledLoops);

}  // namespace zintrel
