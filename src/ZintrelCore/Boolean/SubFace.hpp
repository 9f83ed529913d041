// A piece of a face as face splitting hands it on, and the read-outs of a face's loops from the
// store on which splitting works. Every loop list runs in the loop's direction: a 3D curve reversed
// where its coedge runs against its edge, a pcurve as stored (it belongs to its coedge). Optional
// lists are absent when there is no data and never stand for a loop without curves. Plain values.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "ZintrelCore/Geometry/AnalyticHints.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"

namespace zintrel {

// One piece of a face: the face's surface with its outer loop and holes. Present per-curve lists
// hold one entry per curve of their loop; present per-hole lists one entry per hole.
struct SubFace {
    NURBSSurface surface;
    std::optional<SurfaceGeometry> surfaceHint;
    std::vector<NURBSCurve> outerLoop3D;
    bool normalOutward = true;  // the face's isForward: Su × Sv points out of the solid
    SurfaceType surfaceType = SurfaceType::General{};
    std::optional<std::vector<SeamHint>> outerLoopSeamHints;
    std::optional<std::vector<std::optional<CurveElementType>>> outerLoopHints;
    std::vector<std::vector<NURBSCurve>> holes3D;
    std::optional<std::vector<std::vector<SeamHint>>> holeSeamHints;
    std::optional<std::vector<std::vector<std::optional<CurveElementType>>>> holeHints;
    std::optional<std::vector<NURBSCurve2D>> outerLoopUV;
    std::optional<std::vector<std::vector<NURBSCurve2D>>> holesUV;
    // The places in holes3D, ascending, of the face's own holes that went into this piece whole (no
    // cut reached them): their curves are edges of the face's solid as the store holds them. Empty
    // where the splitting did not say (every hole is then taken as new).
    std::vector<std::size_t> wholeHoles;
};

// The outer loop of a face, four lists of one entry per coedge in loop order.
struct BoundaryData {
    std::vector<NURBSCurve2D> uvCurves;
    std::vector<NURBSCurve> curves3D;
    std::vector<SeamHint> seamHints;
    std::vector<std::optional<CurveElementType>> curveHints;
};

// The hole loops of a face that have curves. holesUV holds one loop per hole, or nothing at all
// when the (u, v) data of some hole is incomplete.
struct HoleLoopData {
    std::vector<std::vector<NURBSCurve>> holes3D;
    std::vector<std::vector<SeamHint>> holeSeamHints;
    std::vector<std::vector<std::optional<CurveElementType>>> holeHints;
    std::vector<std::vector<NURBSCurve2D>> holesUV;
};

}  // namespace zintrel
