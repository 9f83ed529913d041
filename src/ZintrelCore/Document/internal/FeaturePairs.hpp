// How the generated parts are put together: a sketch followed by the solid feature that uses it,
// with the sketch's segments as the feature's one cached boundary. Shared by the primitive parts and
// the built-in test documents.
#pragma once

#include <string>
#include <vector>

#include "ZintrelCore/Document/Part.hpp"

namespace zintrel::DOdi::detail {

// A part with no features, in millimetres, of the default material, with a fresh id.
PartV1_0 emptyGeneratedPart(std::string name);

// The segments as a profile built directly (no source segment indices).
Profile directProfile(std::vector<ProfileSegment> segments);

// Appends a sketch (fresh id, no constraints) and the feature, and caches the sketch's segments
// as the feature's one boundary. Returns the feature's id.
UUID appendExtrudePair(PartV1_0& part, std::string sketchName, std::string featureName, const SketchPlane& plane,
                       std::vector<ProfileSegment> segments, double height, Angle draftAngle,
                       BooleanOperation operation);
UUID appendRevolvePair(PartV1_0& part, std::string sketchName, std::string featureName, const SketchPlane& plane,
                       std::vector<ProfileSegment> segments, const Axis& axis, Angle angle,
                       BooleanOperation operation);

// The sketch segments of the common profiles, in sketch coordinates.
std::vector<ProfileSegment> rectangleSegments(double width, double height);
std::vector<ProfileSegment> circleSegments(Vec2d center, double radius);
// An arc from (0, r) to (0, −r) counterclockwise and the line back: the half disc left of the y axis.
std::vector<ProfileSegment> halfDiscSegments(double radius);

}  // namespace zintrel::DOdi::detail
