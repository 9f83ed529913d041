// How the sketch view turns sketch geometry into straight pieces: the flattening of arcs (about one
// piece per 0.1 radian, never fewer than 3) and circles (32 chords), strokes of whole segments, the
// dashes of a broken reference line, and the vertex ring and outline of a closed region. Every
// builder of the view draws through these, so a curve looks the same as a segment, a preview, a
// reference and a region border. Sketch coordinates, rounded to single precision as they are made.
#pragma once

#include <vector>

#include "ZintrelCore/Document/Regions.hpp"
#include "ZintrelCore/Sketch/SketchRecords.hpp"
#include "ZintrelCore/Values/Color.hpp"
#include "ZintrelGraphics/Model/GPULayouts.hpp"

namespace zintrel {

inline constexpr int sketchCircleChordCount = 32;

// The arc from start to end about the centre on the chord's left (counter-clockwise) or right
// (clockwise): start, then n points along it, the last standing for the end (n = max(3, sweep /
// 0.1 truncated)). A chord shorter than 1e-4, a radius below half the chord or not a number, or a
// centre that is not finite gives the straight piece: start and end.
std::vector<Vec2f> tessellateArcToPoints(Vec2f start, Vec2f end, float radius, bool clockwise);

// c + r (cos 2πj/32, sin 2πj/32) for j = 0 … 32: the first point again at the end.
std::vector<Vec2f> circleChordPoints(Vec2f center, float radius);

// The segment as pieces of one z, width and colour appended to `lines`: a line or chamfer as one
// piece, a circle as 32 chords, an arc or fillet as its flattened polyline.
void strokeSegment(const DOdi::ProfileSegment& segment, float z, float width, Color color,
                   std::vector<VulkanLineSegment>& lines);

// The dashes of a broken straight reference: dashes of a tenth of the length with half-dash gaps,
// or 0.5 with gaps of 0.25 where a tenth is at most 0.5; the last dash ends at the end. Nothing for
// a length of zero (or one that is not finite).
void strokeDashedLine(Vec2d start, Vec2d end, float z, float width, Color color, std::vector<VulkanLineSegment>& lines);

// The region's boundary as one open ring: a line's start, an arc's flattened points but the last, a
// circle's 32 points from angle 0. Empty for an empty profile.
std::vector<Vec2f> tessellateRegionToVertices(const DOdi::Region& region);

// Strokes every boundary segment of the region at width 2.5.
void buildRegionOutline(const DOdi::Region& region, std::vector<VulkanLineSegment>& lines, float z, Color color);

}  // namespace zintrel
