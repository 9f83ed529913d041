// The boolean's stages run as its driver runs them, for tests: every pair of faces whose boxes meet
// is intersected; intersecting pairs are trimmed to both faces and each piece filed under the faces
// it cuts, coincident pairs carry each face's boundary onto the other; copies of one curve on a face
// are filed once; every face of A, then of B, is split; then each operand's sub-faces are classified
// against the other operand's faces. The report gives per face its sub-faces, their areas in the
// parameter plane and their classes.
#pragma once

#include <cmath>
#include <optional>
#include <vector>

#include "ZintrelCore/Boolean/FaceReadouts.hpp"
#include "ZintrelCore/Boolean/FaceSplitting.hpp"
#include "ZintrelCore/Boolean/SSITrimming.hpp"
#include "ZintrelCore/Boolean/SubFaceClassification.hpp"
#include "ZintrelCore/Geometry/SurfaceClassification.hpp"
#include "ZintrelCore/Intersection/SurfaceIntersection.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Values/AABB.hpp"

namespace zintrel::booleantest {

struct StagedFace {
    FaceID face;
    std::vector<SubFace> subFaces;
    std::vector<FaceClassification> classes;  // one per sub-face
};

struct StagedOperands {
    std::vector<StagedFace> a;
    std::vector<StagedFace> b;
    SSITable curvesA;
    SSITable curvesB;
};

inline AABB controlBox(const NURBSSurface& surface) {
    std::vector<Vec3d> points;
    for (const auto& row : surface.controlPoints()) points.insert(points.end(), row.begin(), row.end());
    return AABB(points);
}

// A whole sphere has no trim loops to speak of: its loop list is empty, which restricts nothing.
inline TrimFace faceForTrimming(const Operand& operand, const FaceID& face) {
    const Surface surface = operand.store->surface(operand.store->face(face).surface);
    if (hasDegeneratePoles(classifySurface(surface.geometryHint), surface.geometryHint)) return {};
    return readTrimFace(face, *operand.store, 1e-4);
}

// Files the curve unless the face already holds one with the same ends and middle (either way).
inline void file(FaceSSIData& data, const NURBSCurve2D& pcurve, const NURBSCurve& curve,
                 const std::optional<CurveElementType>& hint, int64_t paired, const NURBSCurve2D& pairedPcurve) {
    const auto mid = [](const NURBSCurve& c) {
        const ClosedRange r = c.parameterRange();
        return c.point((r.lower + r.upper) / 2);
    };
    for (const NURBSCurve& other : data.curves3D) {
        const bool same = length(other.startPoint() - curve.startPoint()) < 1e-6 &&
                          length(other.endPoint() - curve.endPoint()) < 1e-6;
        const bool reversed = length(other.startPoint() - curve.endPoint()) < 1e-6 &&
                              length(other.endPoint() - curve.startPoint()) < 1e-6;
        if ((same || reversed) && length(mid(other) - mid(curve)) < 1e-6) return;
    }
    data.pcurves.push_back(pcurve);
    data.curves3D.push_back(curve);
    data.curveHints.push_back(hint);
    data.pairedFaceIndices.push_back(paired);
    data.pairedPcurves.push_back(pairedPcurve);
}

inline std::vector<StagedFace> splitAll(const Operand& operand, const SSITable& table) {
    std::vector<StagedFace> staged;
    for (size_t i = 0; i < operand.faces.size(); ++i) {
        const Face face = operand.store->face(operand.faces[i]);
        const auto entry = table.find(static_cast<int64_t>(i));
        std::vector<SubFace> subFaces =
            entry == table.end()
                ? splitFace(face, *operand.store, {}, {}, std::nullopt, std::nullopt, tolerance)
                : splitFace(face, *operand.store, entry->second.pcurves, entry->second.curves3D, entry->second.curveHints,
                            std::nullopt, tolerance);
        staged.push_back({operand.faces[i], std::move(subFaces), {}});
    }
    return staged;
}

inline void classifyAll(std::vector<StagedFace>& staged, const Operand& other) {
    std::vector<SubFace> all;
    for (const StagedFace& f : staged) all.insert(all.end(), f.subFaces.begin(), f.subFaces.end());
    const auto [classes, timing] = classifySubFacesWithTiming(all, other.faces, *other.store, tolerance);
    size_t k = 0;
    for (StagedFace& f : staged) {
        for (size_t s = 0; s < f.subFaces.size(); ++s) f.classes.push_back(classes.at(k++));
    }
}

inline StagedOperands runStages(const Operand& a, const Operand& b) {
    StagedOperands out;
    for (size_t i = 0; i < a.faces.size(); ++i) {
        const Surface sa = a.store->surface(a.store->face(a.faces[i]).surface);
        for (size_t j = 0; j < b.faces.size(); ++j) {
            const Surface sb = b.store->surface(b.store->face(b.faces[j]).surface);
            if (!controlBox(sa.geometry).expanded(tolerance).intersection(controlBox(sb.geometry).expanded(tolerance)))
                continue;
            const SSIResult r = computeSSI(sa.geometry, sa.geometryHint, sb.geometry, sb.geometryHint, tolerance);
            const auto ia = static_cast<int64_t>(i);
            const auto jb = static_cast<int64_t>(j);
            if (r.relation == SSISurfaceRelation::coincident) {
                projectCoplanarBoundary(b.faces[j], sa.geometry, sa.geometryHint, readTrimFace(a.faces[i], *a.store, 1e-4),
                                        out.curvesA, ia, *b.store, tolerance);
                projectCoplanarBoundary(a.faces[i], sb.geometry, sb.geometryHint, readTrimFace(b.faces[j], *b.store, 1e-4),
                                        out.curvesB, jb, *a.store, tolerance);
                continue;
            }
            if (r.relation != SSISurfaceRelation::intersecting) continue;
            for (const TrimmedSSICurve& piece :
                 trimSSICurves(r, faceForTrimming(a, a.faces[i]), faceForTrimming(b, b.faces[j]), tolerance)) {
                if (!piece.onBoundaryOfA)
                    file(out.curvesA[ia], piece.pcurveA, piece.curve3D, piece.curveHint, jb, piece.pcurveB);
                if (!piece.onBoundaryOfB)
                    file(out.curvesB[jb], piece.pcurveB, piece.curve3D, piece.curveHint, ia, piece.pcurveA);
            }
        }
    }
    out.a = splitAll(a, out.curvesA);
    out.b = splitAll(b, out.curvesB);
    classifyAll(out.a, b);
    classifyAll(out.b, a);
    return out;
}

// Signed area of a (u, v) loop by many samples per curve, closed straight across gaps between
// consecutive curves (where a loop steps along a pole or across a seam).
inline double uvArea(const std::vector<NURBSCurve2D>& loop) {
    std::vector<Vec2d> points;
    for (const NURBSCurve2D& c : loop) {
        const ClosedRange r = c.parameterRange();
        for (int k = 0; k <= 64; ++k) points.push_back(c.point(r.lower + r.width() * k / 64));
    }
    double sum = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const Vec2d a = points[i];
        const Vec2d b = points[(i + 1) % points.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum / 2;
}

// The sub-face's area in the parameter plane: its outer loop less its holes.
inline double uvArea(const SubFace& sub) {
    double area = sub.outerLoopUV ? std::abs(uvArea(*sub.outerLoopUV)) : 0;
    if (sub.holesUV) {
        for (const auto& hole : *sub.holesUV) area -= std::abs(uvArea(hole));
    }
    return area;
}

}  // namespace zintrel::booleantest
