#include "ZintrelCore/Boolean/BoundarySplitHints.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "ZintrelCore/Boolean/BooleanTypes.hpp"
#include "ZintrelCore/Boolean/CurvePoints.hpp"

namespace zintrel {

namespace {

// A hint cuts a boundary curve lying closer than this (model units, whatever the scale of the
// model: the cut rule fixes this bound).
constexpr double farthestCut = 1.0;

}  // namespace

std::vector<SubFace> applyBoundarySplitHints(const SubFace& subFace, const std::vector<Vec3d>& hints, double tolerance) {
    const double snap = std::max(100 * tolerance, 1e-4);
    const double cutGap = 10 * tolerance;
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
                    } catch (const std::exception&) {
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
            for (double z : params) {
                if (z - c < cutGap || r.upper - z < cutGap) continue;
                append(c, z, false);
                c = z;
            }
            append(c, r.upper, c == r.lower);
        } catch (const ZintrelError& error) {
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

}  // namespace zintrel
