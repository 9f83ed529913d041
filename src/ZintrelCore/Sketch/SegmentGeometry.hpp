// Small geometric services on one segment: an arc's centre from its ends, the tangents at its ends
// and its length.
#pragma once

#include "ZintrelCore/Sketch/SketchRecords.hpp"

namespace zintrel::DOdi {

// The centre of the shorter arc of that radius from start to end (left of the chord for
// counterclockwise); the chord's midpoint when the ends meet or the radius is below half the chord.
Vec2d arcCenterFromEndpoints(Vec2d start, Vec2d end, double radius, ArcDirection direction);
// The unit tangent in the direction of travel at the start; (0, 0) for circles and degenerate lines.
Vec2d segmentDirectionAtStart(const ProfileSegment& segment);
// The unit tangent at the end pointing back into the segment; (0, 0) for circles and degenerate lines.
Vec2d segmentDirectionAtEnd(const ProfileSegment& segment);
// A line's length, a circle's circumference, an arc's radius times its sweep (a zero sweep counts as
// a full turn).
double segmentLength(const ProfileSegment& segment);

inline double cross2(Vec2d a, Vec2d b) { return a.x * b.y - a.y * b.x; }

}  // namespace zintrel::DOdi
