/*
 * Picks the sub-faces that make up a boolean's result and converts sub-faces into trimmed faces.
 * Selection looks only at classification, operand and operation; conversion moves the curves and
 * hints across, then reverses the face if asked.
 */
#include "ZintrelCore/Boolean/FaceSelection.hpp"

#include <cstddef>
#include <utility>

#include "ZintrelCore/Boolean/LoopCleanup.hpp"

namespace zintrel {

// A boundary sense settles the answer before the outside test. In a subtraction, a body piece of
// opposite sense gives !false, so it stays.
bool shouldKeepFace(const FaceClassification& classification, FaceSource source, BooleanOp operation) {
    if (const std::optional<bool> sameSense = classification.onBoundarySense()) {
        if (source == FaceSource::b) return false;
        return operation == BooleanOp::subtraction ? !*sameSense : *sameSense;
    }
    // Whatever is not outside counts as inside from here on.
    const bool outside = classification.isOutside();
    switch (operation) {
    case BooleanOp::union_:
        return outside;
    case BooleanOp::subtraction:
        return source == FaceSource::a ? outside : !outside;
    case BooleanOp::intersection:
        return !outside;
    }
    // Reached only by a value without a case above; the face is then dropped.
    return false;
}

namespace {

// Turns a face built from a tool's piece inside out.
TrimmedFace flippedIf(TrimmedFace face, bool flipNormal) {
    // The flag and every loop must turn together, since loop direction is read against the outward
    // normal.
    if (!flipNormal) return face;
    face.normalOutward = !face.normalOutward;
    reverseOuterLoop(face);
    for (std::size_t h = 0; h < face.holes.size(); ++h) reverseHoleLoop(face, h);
    return face;
}

}  // namespace

// The explicit copy is a temporary, so the rvalue overload is chosen; passing subFace itself would
// recurse endlessly.
TrimmedFace subFaceToTrimmedFace(const SubFace& subFace, bool flipNormal) {
    return subFaceToTrimmedFace(SubFace(subFace), flipNormal);
}

TrimmedFace subFaceToTrimmedFace(SubFace&& subFace, bool flipNormal) {
    return flippedIf(TrimmedFace{.surface = std::move(subFace.surface),
                                 .outerLoop = std::move(subFace.outerLoop3D),
                                 .holes = std::move(subFace.holes3D),
                                 .normalOutward = subFace.normalOutward,
                                 .surfaceType = std::move(subFace.surfaceType),
                                 .outerLoopSeamHints = std::move(subFace.outerLoopSeamHints),
                                 .surfaceHint = std::move(subFace.surfaceHint),
                                 .outerLoopHints = std::move(subFace.outerLoopHints),
                                 .holeHints = std::move(subFace.holeHints),
                                 .outerLoopPcurves = std::move(subFace.outerLoopUV),
                                 .holePcurves = std::move(subFace.holesUV)},
                     flipNormal);
}

}  // namespace zintrel
