#include "ZintrelCore/Boolean/LoopCleanup.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace zintrel {

namespace {

void reverseCurves(std::vector<NURBSCurve>& loop) {
    std::reverse(loop.begin(), loop.end());
    for (NURBSCurve& curve : loop) {
        try {
            curve = curve.reversed();
        } catch (const std::exception&) {
            // Left in its old direction: the builder reports the loop if it no longer closes.
        }
    }
}

bool reverseUVCurves(std::vector<NURBSCurve2D>& loop) {
    std::vector<NURBSCurve2D> out;
    out.reserve(loop.size());
    for (auto it = loop.rbegin(); it != loop.rend(); ++it) {
        try {
            out.push_back(it->reversed());
        } catch (const std::exception&) {
            return false;
        }
    }
    loop = std::move(out);
    return true;
}

}  // namespace

void reverseOuterLoop(TrimmedFace& face) {
    reverseCurves(face.outerLoop);
    if (face.outerLoopSeamHints) std::reverse(face.outerLoopSeamHints->begin(), face.outerLoopSeamHints->end());
    if (face.outerLoopHints) std::reverse(face.outerLoopHints->begin(), face.outerLoopHints->end());
    if (face.outerLoopPcurves && !reverseUVCurves(*face.outerLoopPcurves)) face.outerLoopPcurves.reset();
}

void reverseHoleLoop(TrimmedFace& face, std::size_t hole) {
    if (hole >= face.holes.size()) return;
    reverseCurves(face.holes[hole]);
    if (face.holeHints && hole < face.holeHints->size())
        std::reverse((*face.holeHints)[hole].begin(), (*face.holeHints)[hole].end());
    if (face.holePcurves && hole < face.holePcurves->size() && !reverseUVCurves((*face.holePcurves)[hole]))
        (*face.holePcurves)[hole].clear();
}

namespace {

// Twice the signed area of the loop in the parameter plane, by nine samples per pcurve, the polygon
// closed across gaps between consecutive pcurves.
double doubleSignedArea(const std::vector<NURBSCurve2D>& loop) {
    std::vector<Vec2d> points;
    for (const NURBSCurve2D& curve : loop) {
        const ClosedRange r = curve.parameterRange();
        for (int k = 0; k <= 8; ++k) points.push_back(curve.point(r.lower + r.width() * k / 8));
    }
    double sum = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const Vec2d a = points[i];
        const Vec2d b = points[(i + 1) % points.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return std::isfinite(sum) ? sum : 0;
}

}  // namespace

void orientLoopsAboutNormal(TrimmedFace& face) {
    // Counter-clockwise in (u, v) is counter-clockwise about Su × Sv, which is the outward normal
    // when normalOutward holds.
    const double outward = face.normalOutward ? 1 : -1;
    if (face.outerLoopPcurves && face.outerLoopPcurves->size() == face.outerLoop.size() &&
        doubleSignedArea(*face.outerLoopPcurves) * outward < 0)
        reverseOuterLoop(face);
    if (!face.holePcurves) return;
    for (size_t h = 0; h < face.holes.size() && h < face.holePcurves->size(); ++h) {
        const auto& pcurves = (*face.holePcurves)[h];
        if (pcurves.size() == face.holes[h].size() && doubleSignedArea(pcurves) * outward > 0) reverseHoleLoop(face, h);
    }
}

namespace {

using FaceLoopID = std::pair<int64_t, int64_t>;  // face index, loop index (0 outer, h + 1 hole h)

struct CurveLocation {
    FaceLoopID loop;
    Vec3d startPos;
    Vec3d endPos;
    Vec3d midPos;
    Vec3d quarterPos;
};

CurveLocation locate(const NURBSCurve& curve, FaceLoopID loop) {
    const ClosedRange r = curve.parameterRange();
    return {loop, curve.point(r.lower), curve.point(r.upper), curve.point((r.lower + r.upper) / 2),
            curve.point(r.lower + (r.upper - r.lower) * 0.25)};
}

std::size_t loopSize(const TrimmedFace& face, int64_t loopIndex) {
    return loopIndex == 0 ? face.outerLoop.size() : face.holes[static_cast<std::size_t>(loopIndex - 1)].size();
}

}  // namespace

std::vector<TrimmedFace> coordinateSharedEdgeDirections(std::vector<TrimmedFace> faces, double tolerance) {
    const double d = std::max(100 * tolerance, 1e-6);
    std::vector<CurveLocation> locations;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const auto fi = static_cast<int64_t>(f);
        for (const NURBSCurve& c : faces[f].outerLoop) locations.push_back(locate(c, {fi, 0}));
        for (std::size_t h = 0; h < faces[f].holes.size(); ++h) {
            for (const NURBSCurve& c : faces[f].holes[h]) locations.push_back(locate(c, {fi, static_cast<int64_t>(h + 1)}));
        }
    }

    const auto near = [d](Vec3d a, Vec3d b) { return length(a - b) < d; };
    std::vector<bool> matched(locations.size(), false);
    std::map<FaceLoopID, std::pair<std::size_t, std::size_t>> counters;  // matches, same-direction matches
    std::vector<std::pair<FaceLoopID, FaceLoopID>> sameDirectionPairs;
    for (std::size_t i = 0; i < locations.size(); ++i) {
        if (matched[i]) continue;
        const CurveLocation& a = locations[i];
        for (std::size_t j = i + 1; j < locations.size(); ++j) {
            if (matched[j]) continue;
            const CurveLocation& b = locations[j];
            if (!near(a.midPos, b.midPos)) continue;
            const bool same = near(a.startPos, b.startPos) && near(a.endPos, b.endPos);
            const bool opposite = near(a.startPos, b.endPos) && near(a.endPos, b.startPos);
            if (!same && !opposite) continue;
            const bool bothClosed = near(a.startPos, a.endPos) && near(b.startPos, b.endPos);
            const bool sameDirection = bothClosed ? near(a.quarterPos, b.quarterPos) : same;
            ++counters[a.loop].first;
            ++counters[b.loop].first;
            if (sameDirection) {
                ++counters[a.loop].second;
                ++counters[b.loop].second;
                sameDirectionPairs.emplace_back(a.loop, b.loop);
            }
            matched[i] = true;
            matched[j] = true;
            break;
        }
    }

    const auto candidate = [&](const FaceLoopID& loop) {
        const auto& [matches, sameDirection] = counters[loop];
        return sameDirection >= 1 && sameDirection == matches &&
               sameDirection == loopSize(faces[static_cast<std::size_t>(loop.first)], loop.second);
    };
    std::set<FaceLoopID> decided;
    std::set<FaceLoopID> toReverse;
    for (const auto& [a, b] : sameDirectionPairs) {
        const bool ca = candidate(a);
        const bool cb = candidate(b);
        if (ca && cb) {
            if (decided.contains(a) || decided.contains(b)) continue;
            toReverse.insert(a.first > b.first ? a : b);
            decided.insert(a);
            decided.insert(b);
        } else if (cb) {
            if (decided.insert(b).second) toReverse.insert(b);
        } else if (ca) {
            if (decided.insert(a).second) toReverse.insert(a);
        }
    }
    for (const auto& [faceIndex, loopIndex] : toReverse) {
        TrimmedFace& face = faces[static_cast<std::size_t>(faceIndex)];
        if (loopIndex == 0)
            reverseOuterLoop(face);
        else
            reverseHoleLoop(face, static_cast<std::size_t>(loopIndex - 1));
    }
    return faces;
}

}  // namespace zintrel
