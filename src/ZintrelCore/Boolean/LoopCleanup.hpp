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
// edges in one direction. Loops without pcurves, or of no area, stay as they are. Returns whether
// it turned a loop.
bool orientLoopsAboutNormal(TrimmedFace& face);
// The same, leaving hole h as it is where settledHoles[h] holds: a hole whose (u, v) curves are
// known to need no turning about a face of this sense (one a piece took whole from a face an earlier
// boolean noted), so that its area is not summed again.
bool orientLoopsAboutNormal(TrimmedFace& face, const std::vector<bool>& settledHoles);

// Finds, by matching curves in space (ends and middle within max(100·tolerance, 1e-6); closed curves
// by their quarter point), the loops every curve of which runs the same way as its copy on a
// neighbour, and reverses them: of two such neighbours only the later face's loop. Same length and
// order of faces; never throws.
std::vector<TrimmedFace> coordinateSharedEdgeDirections(std::vector<TrimmedFace> faces, double tolerance);

// Removes from every outer loop of four curves or more the second half of a palindrome: a closed
// chain of curves run out and then straight back over itself (each curve's reverse copy within
// max(100·tolerance, 1e-6)), longest palindrome first, until none is left. Holes are not touched.
// Same length and order of faces.
std::vector<TrimmedFace> removePalindromeArcs(std::vector<TrimmedFace> faces, double tolerance);

// Removes spikes from the outer loops: a curve run out to a closed chain hanging at its tip, round
// the chain and back along the same curve, when at least three curves remain. The chain becomes a
// hole of the face when another face has a hole starting at the spike's tip, and is dropped
// otherwise. Hole pcurves stay paired with their holes: existing holes without pcurves get empty
// entries before the chain's are appended. Same length and order of faces.
std::vector<TrimmedFace> extractOuterLoopSpikes(std::vector<TrimmedFace> faces, double tolerance);

// removePalindromeArcs and then extractOuterLoopSpikes, with the same result, each face's outer
// curves evaluated once for both where the first pass leaves the face as it was.
std::vector<TrimmedFace> removePalindromeArcsAndSpikes(std::vector<TrimmedFace> faces, double tolerance);

// Removes holes made of one curve and its reverse copy (within e = max(100·tolerance, 1e-4)) from
// every face, then the tool's faces (those from bodyFaceEndIndex on) whose outer boundary connects
// to no other face: an open outer-loop curve that matches no other face's edge and has no twin in
// its own loop makes an orphan, as does one that only has a twin there unless a closed curve
// matches another face's closed edge, another open curve meets another face's edge, the face has
// no holes and every end of its loop lies on another face's loop or on the axis its surface is
// turned about, one at least on another face's loop (a band a whole turn sweeps, a disk swept from
// its axis), or the face's holes close and share an edge. The body's faces
// are never removed; the others keep their order.
std::vector<TrimmedFace> removeSlitHolesAndOrphanFaces(std::vector<TrimmedFace> faces, std::size_t bodyFaceEndIndex,
                                                        double tolerance);

}  // namespace zintrel
