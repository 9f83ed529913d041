#include "ZintrelCore/Boolean/BoundarySplitHints.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "ZintrelCore/Boolean/BooleanDistances.hpp"
#include "ZintrelCore/Boolean/BooleanTypes.hpp"
#include "ZintrelCore/Boolean/CurvePoints.hpp"
#include "ZintrelCore/Boolean/internal/UVSplitGraph.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"

namespace zintrel {

namespace {

// A hint cuts a boundary curve lying closer than this (model units, whatever the scale of the
// model: the cut rule fixes this bound).
constexpr double farthestCut = 1.0;

// Hints this near one another are one, and a hint this near a curve lies on it: the build merges
// points this near into one vertex.
double hintSnap(double tolerance) { return booleanMergeDistance(tolerance); }

}  // namespace

std::vector<SubFace> applyBoundarySplitHints(const SubFace& subFace, const std::vector<Vec3d>& hints, double tolerance) {
    const double snap = hintSnap(tolerance);
    const std::vector<NURBSCurve>& loop = subFace.outerLoop3D;

    std::vector<Vec3d> merged;
    for (const Vec3d& h : hints) {
        if (std::none_of(merged.begin(), merged.end(), [&](Vec3d k) { return length(h - k) < snap; }))
            merged.push_back(h);
    }

    std::map<size_t, std::vector<double>> cuts;
    for (const Vec3d& p : merged) {
        const bool atVertex = std::any_of(loop.begin(), loop.end(), [&](const NURBSCurve& c) {
            return length(c.point(c.parameterRange().lower) - p) < snap ||
                   length(c.point(c.parameterRange().upper) - p) < snap;
        });
        if (atVertex || loop.empty()) continue;
        size_t winner = 0;
        CurvePoint best{0, std::numeric_limits<double>::infinity()};
        for (size_t k = 0; k < loop.size(); ++k) {
            const CurvePoint c = closestOnCurve(loop[k], p);
            if (c.distance < best.distance) {
                best = c;
                winner = k;
            }
        }
        if (best.distance < farthestCut) cuts[winner].push_back(best.param);
    }
    if (cuts.empty()) return {subFace};

    const bool useUV = subFace.outerLoopUV && subFace.outerLoopUV->size() == loop.size();
    std::vector<NURBSCurve> curves;
    std::vector<SeamHint> seamHints;
    std::vector<std::optional<CurveElementType>> curveHints;
    std::vector<NURBSCurve2D> pcurves;
    for (size_t j = 0; j < loop.size(); ++j) {
        const SeamHint seam = subFace.outerLoopSeamHints && j < subFace.outerLoopSeamHints->size()
                                  ? (*subFace.outerLoopSeamHints)[j]
                                  : SeamHint::none;
        const std::optional<CurveElementType> hint =
            subFace.outerLoopHints && j < subFace.outerLoopHints->size() ? (*subFace.outerLoopHints)[j] : std::nullopt;
        const auto append = [&](double from, double to, bool whole) {
            if (whole) {
                curves.push_back(loop[j]);
                if (useUV) pcurves.push_back((*subFace.outerLoopUV)[j]);
            } else {
                curves.push_back(loop[j].subCurve(from, to));
                if (useUV) {
                    try {
                        pcurves.push_back((*subFace.outerLoopUV)[j].subCurve(from, to));
                    } catch (const NURBSCurveError&) {
                        // The pcurve list no longer matches the loop and is dropped below: the
                        // builder fits the pcurves from the curves, so nothing is lost.
                    }
                }
            }
            seamHints.push_back(seam);
            curveHints.push_back(hint);
        };
        const auto entry = cuts.find(j);
        const ClosedRange r = loop[j].parameterRange();
        if (entry == cuts.end()) {
            append(r.lower, r.upper, true);
            continue;
        }
        std::vector<double> params = entry->second;
        std::sort(params.begin(), params.end());
        try {
            double c = r.lower;
            // Cuts at one place of the curve, or at one place with an end of its range, are one cut:
            // judged by the length between them in space (a gap of the coincidence distance in the
            // parameter of a line 1e7 long was 0.1 of space, two cuts 0.05 apart made one).
            for (double z : params) {
                if (noLengthBetween(loop[j], c, z, tolerance) ||
                    noLengthBetween(loop[j], z, r.upper, tolerance))
                    continue;
                append(c, z, false);
                c = z;
            }
            append(c, r.upper, c == r.lower);
        } catch (const NURBSCurveError& error) {
            // Uncut, the face's edge would not share the vertices of the faces across it, which
            // are cut there.
            throw BooleanError(BooleanError::SplittingFailure{
                std::string("A face's boundary cannot be cut where curves along it end: ") + error.what()});
        }
    }
    if (curves.size() <= loop.size()) return {subFace};

    SubFace out = subFace;
    const size_t count = curves.size();
    out.outerLoop3D = std::move(curves);
    out.outerLoopSeamHints = std::move(seamHints);
    out.outerLoopHints = std::move(curveHints);
    if (useUV && pcurves.size() == count) {
        out.outerLoopUV = std::move(pcurves);
    } else {
        out.outerLoopUV.reset();
    }
    return {out};
}

SubFace cutRimsWhereCurvesEnd(SubFace subFace, const std::vector<Vec3d>& hints, double tolerance, bool& changed) {
    changed = false;
    const double snap = hintSnap(tolerance);
    const std::vector<NURBSCurve>& loop = subFace.outerLoop3D;
    if (hints.empty() || loop.empty() || !subFace.outerLoopUV || subFace.outerLoopUV->size() != loop.size())
        return subFace;
    const std::vector<NURBSCurve2D>& uv = *subFace.outerLoopUV;
    std::vector<NURBSCurve> curves;
    std::vector<NURBSCurve2D> pcurves;
    std::vector<SeamHint> seamHints;
    std::vector<std::optional<CurveElementType>> curveHints;
    const auto keep = [&](size_t j) {
        curves.push_back(loop[j]);
        pcurves.push_back(uv[j]);
        seamHints.push_back(subFace.outerLoopSeamHints && j < subFace.outerLoopSeamHints->size()
                                ? (*subFace.outerLoopSeamHints)[j]
                                : SeamHint::none);
        curveHints.push_back(subFace.outerLoopHints && j < subFace.outerLoopHints->size()
                                 ? (*subFace.outerLoopHints)[j]
                                 : std::nullopt);
    };
    try {
        for (size_t j = 0; j < loop.size(); ++j) {
            keep(j);
            const size_t next = (j + 1) % loop.size();
            const Vec2d a = uv[j].point(uv[j].parameterRange().upper);
            const Vec2d b = uv[next].point(uv[next].parameterRange().lower);
            const std::optional<split::BoundaryCurve> rim =
                split::latentRim(subFace.surface, a, b, loop[j].endPoint(), loop[next].startPoint(), snap);
            if (!rim) continue;
            // The rim in space runs from a to b; its parameter is the surface's u, run backwards
            // where b lies before a.
            const NURBSCurve& piece = rim->curve3D;
            const ClosedRange r = piece.parameterRange();
            const double v = a.y;
            const auto uAt = [&](double s) { return a.x < b.x ? s : a.x + b.x - s; };
            std::vector<double> cuts;
            for (const Vec3d& h : hints) {
                if (length(h - piece.startPoint()) < snap || length(h - piece.endPoint()) < snap) continue;
                const CurvePoint c = closestOnCurve(piece, h);
                if (c.distance < snap) cuts.push_back(c.param);
            }
            if (cuts.empty()) continue;
            std::sort(cuts.begin(), cuts.end());
            double from = r.lower;
            cuts.push_back(r.upper);
            for (const double to : cuts) {
                if (noLengthBetween(piece, from, to, tolerance) ||
                    (to < r.upper && noLengthBetween(piece, to, r.upper, tolerance)))
                    continue;
                curves.push_back(piece.subCurve(from, to));
                pcurves.push_back(NURBSCurve2D::line({uAt(from), v}, {uAt(to), v}, rim->uv.tolerance()));
                seamHints.push_back(SeamHint::none);
                curveHints.push_back(std::nullopt);
                from = to;
            }
            changed = true;
        }
    } catch (const NURBSCurveError& error) {
        // Left without its edges, the face would meet the faces across the rim at no edge of theirs.
        throw BooleanError(BooleanError::SplittingFailure{
            std::string("A rim of a face cannot be made an edge where curves along it end: ") + error.what()});
    }
    if (!changed) return subFace;
    subFace.outerLoop3D = std::move(curves);
    subFace.outerLoopUV = std::move(pcurves);
    subFace.outerLoopSeamHints = std::move(seamHints);
    subFace.outerLoopHints = std::move(curveHints);
    return subFace;
}

}  // namespace zintrel
