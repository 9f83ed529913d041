// A pass over the faces a boolean keeps, just before the solid builder stitches them: edges a hair
// apart made one. Two faces that meet in the result may bring two curves for their common edge that
// join the same end points (within the loop tolerance, which merges them into the same vertices) and
// run beside each other closer than the loop tolerance, yet farther apart than the fits hold curves
// to their surfaces. A tool's rim a hair off a hole's wall does this: the wall is cut where the
// tool's face meets it, and the tool's face keeps its own rim, which the cut runs along within the
// distance the trimming takes for along. Built as they come, the faces would leave a gap as wide as
// the hair between them, and the solid's volume would be off by the strip it leaves open.
#pragma once

#include <cstddef>
#include <vector>

#include "ZintrelCore/Modeling/TrimmedFace.hpp"

namespace zintrel {

// Pairs, nearest first, the loop curves of different faces that join the same end points within
// loopTolerance, run apart by no more than it at their middles (or a middle that near the other
// curve), and have no partner closer than the fits hold curves, max(100·t, 1e-7 of the curve's size).
// Of each pair, the curve that lies on both faces' surfaces (within that same distance, at its
// quarter points and middle) is the edge: the other face takes it in place of its own curve, turned
// to run as its own did, with its pcurve made on that face (fitted to t, taken a period over where
// the face closes across a seam to lie where its own did) and no curve hint. Where neither curve
// lies on both surfaces, the faces leave between them a feature narrower than the loop tolerance (a
// ledge or a wall that thin) that the build cannot keep or close: the operation fails with
// `operationFailed` naming the faces (`bodyFaceEnd`: faces before it are of shape A, the rest of
// shape B), how far apart the curves run and where. So it does where two curves one to the fits, yet
// farther apart than the coincidence distance (10·t), have their faces leave them the same way (their
// directions across the curve into the faces at its middle of cosine above 0.999): the faces lie
// back to back, a wall that thin between them; and where they leave it in opposite directions (cosine
// below −0.999): the faces go on from each other side by side, a step that low between them (a pocket
// 1e-7 deep had its floor glued to the rim above it and the walls lost), unless they face the same
// way and the curves lie apart across them by less than the coincidence distance: then the faces are
// one surface continued over the edge, the curves apart along it only (the two end faces of a half
// turn meet at its axis, and a hole along them ends each face's edge there a hair from the other's).
// Same faces in the same order.
// The distance below which two curves of a boolean are one curve to the fits, for curves this
// large: max(100·t, 1e-7 of the size), as the intersection curves and pcurves hold to 1e-7 of theirs.
double oneCurveToTheFits(double size, double t);

std::vector<TrimmedFace> joinCurvesAHairApart(std::vector<TrimmedFace> faces, std::size_t bodyFaceEnd,
                                              double loopTolerance, double t);

// Fails with `operationFailed`, naming the face and where, when a loop curve of the faces lies
// wholly within loopTolerance of its start (collapsesToAPoint): the build, which merges ends that
// near into one vertex, would make it an edge from a vertex to itself bounding nothing, and the
// feature it bounds (a slot, a wall or a hole narrower than the modelling tolerance) is lost.
void refuseCurvesCollapsedToAPoint(const std::vector<TrimmedFace>& faces, std::size_t bodyFaceEnd,
                                   double loopTolerance);

}  // namespace zintrel
