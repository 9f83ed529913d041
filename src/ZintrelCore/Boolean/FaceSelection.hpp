// Which classified sub-faces form the result of a boolean, and their conversion into the faces the
// solid builder takes, turned inside out where the tool's faces bound a subtraction.
#pragma once

#include "ZintrelCore/Boolean/BooleanTypes.hpp"
#include "ZintrelCore/Boolean/SubFace.hpp"
#include "ZintrelCore/Modeling/TrimmedFace.hpp"

namespace zintrel {

// Whether a sub-face of the given operand becomes part of the result. Where both solids share
// boundary the body's copy is kept (same sense for union and intersection, opposite sense for a
// subtraction); the tool's copy never is.
bool shouldKeepFace(const FaceClassification& classification, FaceSource source, BooleanOp operation);

// The sub-face as a face to build. Flipping reverses every loop (curves in reverse order, each
// reversed) with its hint lists and negates the normal's sense. A 3D curve that cannot be reversed
// stays as it is; a pcurve that cannot makes the outer pcurve list absent, or its hole's list empty,
// so the builder fits them instead. Never throws.
TrimmedFace subFaceToTrimmedFace(const SubFace& subFace, bool flipNormal);
// The same, taking the sub-face's curves over instead of copying them.
TrimmedFace subFaceToTrimmedFace(SubFace&& subFace, bool flipNormal);

}  // namespace zintrel
