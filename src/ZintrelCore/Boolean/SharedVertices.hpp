// The last pass over the faces a boolean keeps, before the solid builder stitches them: every loop
// curve is cut at the vertices of the face set that lie along it, so that two faces meeting along
// an edge meet vertex to vertex. A face of one operand touches the other operand's faces along part
// of its boundary (a plate under a bracket's upright, a boss flush with the plate's side, a cut
// whose cap lies in the body's face): the faces across that boundary end where the touching face's
// edges end, and its own edge must end there too.
#pragma once

#include <cstddef>
#include <vector>

#include "ZintrelCore/Modeling/TrimmedFace.hpp"

namespace zintrel {

// Cuts each curve of every loop (outer and holes) at every end point of the face set's curves that
// lies on it within `distance`, farther than `distance` from its ends. A closed curve that no such
// point cuts is cut in halves at the middle of its range, and every copy of it (another face's
// closed curve through that point) there too: no edge of the result is closed, as no piece of a
// trimmed intersection curve is. Each piece carries its curve's seam hint and its curve hint cut to
// the piece; a pcurve is cut where it meets the vertex on the face's surface, and a loop whose
// pcurves cannot all be cut (a vertex not on one, or two cuts, or a cut and an end, at one
// parameter of it) is left to the builder to fit. Never throws. Same faces in the same order.
std::vector<TrimmedFace> cutLoopsAtSharedVertices(std::vector<TrimmedFace> faces, double distance);

// The same, where carriedFrom[f] ≥ 0 says that face f is a face of that solid taken over whole (no
// cut touches it or its boundary; faces carried from one solid name it by one number, -1 or no entry
// is a face made anew). A closed solid's faces meet vertex to vertex, so a carried face is looked
// at only where a point of the face set lies within its curves' box that is none of its own
// solid's vertices (or where it has a closed curve): the passes over a body with many faces cost
// in proportion to the faces a cut touches.
std::vector<TrimmedFace> cutLoopsAtSharedVertices(std::vector<TrimmedFace> faces, double distance,
                                                  const std::vector<int>& carriedFrom);

// The holes of a face made anew that it took over whole from a face of a solid (no cut reached
// them): the solid, numbered as carriedFrom numbers it, and the holes' places among the face's.
struct WholeHoles {
    int solid = -1;
    std::vector<std::size_t> holes;
};

// The same again, where wholeHoles[f] names such holes of face f (no entry, or solid −1: none). Their
// curves are edges of that solid, so each is looked at, as a carried face is, only where a point
// that is none of the solid's vertices lies within its curves' box (or where it has a closed curve):
// a piece of a face with many holes costs in proportion to the holes a cut comes near.
std::vector<TrimmedFace> cutLoopsAtSharedVertices(std::vector<TrimmedFace> faces, double distance,
                                                  const std::vector<int>& carriedFrom,
                                                  const std::vector<WholeHoles>& wholeHoles);

}  // namespace zintrel
