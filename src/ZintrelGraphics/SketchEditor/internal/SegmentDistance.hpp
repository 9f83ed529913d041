// Distances from a point to sketch geometry, shared by the editor's hit testing, glyph picking and
// box selection. Sketch coordinates; exact in the order the pick tests rely on.
#pragma once

#include "ZintrelCore/Sketch/SketchRecords.hpp"

namespace zintrel::sketcheditor {

// Chords and pieces at most this long have no direction: an arc's centre is its start, a piece's
// distance is to its start, an arc's centre handle moves nothing.
inline constexpr double degenerateChord = 1e-9;

// To the closed piece from a to b; to a when the piece is shorter than 1e-9.
double distanceToLineSegment(Vec2d p, Vec2d a, Vec2d b);
// To a line or chamfer as a piece, to a circle's ring, to an arc's sweep (outside the sweep, to the
// nearer end).
double distanceToSegment(const DOdi::ProfileSegment& segment, Vec2d p);

}  // namespace zintrel::sketcheditor
