// Passes over the faces a boolean keeps, before the solid builder stitches them: turning whole loops
// so that loops sharing an edge run it in opposite directions, and the loop reversal they and face
// selection share.
#pragma once

#include <cstddef>
#include <vector>

#include "ZintrelCore/Modeling/TrimmedFace.hpp"

namespace zintrel {

// Reverses a loop in place: curves in reverse order, each reversed, with the loop's hint lists in
// reverse order and its pcurves reversed with it. A 3D curve that cannot be reversed stays as it is;
// a pcurve that cannot makes the outer pcurve list absent, or the hole's list empty, so the builder
// fits them instead.
void reverseOuterLoop(TrimmedFace& face);
void reverseHoleLoop(TrimmedFace& face, std::size_t hole);

// Finds, by matching curves in space (ends and middle within max(100·tolerance, 1e-6); closed curves
// by their quarter point), the loops every curve of which runs the same way as its copy on a
// neighbour, and reverses them: of two such neighbours only the later face's loop. Same length and
// order of faces; never throws.
std::vector<TrimmedFace> coordinateSharedEdgeDirections(std::vector<TrimmedFace> faces, double tolerance);

}  // namespace zintrel
