// The distances a boolean derives from its store's tolerance t, each asked by every stage that must
// agree on it: where a trimming stage snapped two curve ends together and a clean-up pass judged them
// apart at another distance, the face's loop came out open. Each is a multiple of t floored by the
// modelling tolerance of the model worked on (modellingFloor): with part evaluation's t = 1e-9 both
// are 1e-4 for everyday parts.
#pragma once

#include "ZintrelCore/Geometry/Tolerances.hpp"

namespace zintrel {

// Curve ends this near one another meet at one registered point (model units): the trimmed
// intersection curves' ends, the points where three faces meet, a curve's end on a curve that takes
// it in, a stretch this near a face's loop curves running along its boundary.
inline constexpr double snapFactor = 1000;
inline double booleanSnapDistance(double tolerance) { return modellingFloor(snapFactor * tolerance); }

// Points this near one another are one vertex of the result (model units): the result's build
// closes loop gaps and merges vertices within it, so every stage whose points the build will merge
// (hints on a loop, an end on the face's boundary, a coedge's (u, v) curve ending on its vertex) asks
// with it.
inline constexpr double mergeFactor = 100;
inline double booleanMergeDistance(double tolerance) { return modellingFloor(mergeFactor * tolerance); }

}  // namespace zintrel
