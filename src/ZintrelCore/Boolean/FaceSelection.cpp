#include "ZintrelCore/Boolean/FaceSelection.hpp"

#include <cstddef>

#include "ZintrelCore/Boolean/LoopCleanup.hpp"

namespace zintrel {

bool shouldKeepFace(const FaceClassification& classification, FaceSource source, BooleanOp operation) {
    if (const std::optional<bool> sameSense = classification.onBoundarySense()) {
        if (source == FaceSource::b) return false;
        return operation == BooleanOp::subtraction ? !*sameSense : *sameSense;
    }
    const bool outside = classification.isOutside();
    switch (operation) {
    case BooleanOp::union_:
        return outside;
    case BooleanOp::subtraction:
        return source == FaceSource::a ? outside : !outside;
    case BooleanOp::intersection:
        return !outside;
    }
    return false;
}

TrimmedFace subFaceToTrimmedFace(const SubFace& subFace, bool flipNormal) {
    TrimmedFace face{.surface = subFace.surface,
                     .outerLoop = subFace.outerLoop3D,
                     .holes = subFace.holes3D,
                     .normalOutward = subFace.normalOutward,
                     .surfaceType = subFace.surfaceType,
                     .outerLoopSeamHints = subFace.outerLoopSeamHints,
                     .surfaceHint = subFace.surfaceHint,
                     .outerLoopHints = subFace.outerLoopHints,
                     .holeHints = subFace.holeHints,
                     .outerLoopPcurves = subFace.outerLoopUV,
                     .holePcurves = subFace.holesUV};
    if (!flipNormal) return face;
    face.normalOutward = !face.normalOutward;
    reverseOuterLoop(face);
    for (std::size_t h = 0; h < face.holes.size(); ++h) reverseHoleLoop(face, h);
    return face;
}

}  // namespace zintrel
