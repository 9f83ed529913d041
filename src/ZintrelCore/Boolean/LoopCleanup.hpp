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

// Turns each loop of the face whose sense in the parameter plane is known (from its pcurves, the
// loop closed with straight steps across any gap, as at a seam or a pole) so that the outer loop
// runs counter-clockwise about the face's outward normal and every hole clockwise. A surface of
// revolution may bound its solid with every loop running the other way round; splitting keeps the
// sense of the face it cuts, so without this its pieces and the other solid's would use their shared
// edges in one direction. Loops without pcurves, or of no area, stay as they are.
void orientLoopsAboutNormal(TrimmedFace& face);

// Finds, by matching curves in space (ends and middle within max(100·tolerance, 1e-6); closed curves
// by their quarter point), the loops every curve of which runs the same way as its copy on a
// neighbour, and reverses them: of two such neighbours only the later face's loop. Same length and
// order of faces; never throws.
std::vector<TrimmedFace> coordinateSharedEdgeDirections(std::vector<TrimmedFace> faces, double tolerance);

}  // namespace zintrel
