#include "ZintrelCore/Boolean/LoopCleanup.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <set>
#include <utility>
#include <variant>

#include "ZintrelCore/BRep/PointGrid.hpp"
#include "ZintrelCore/Boolean/BooleanDistances.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Values/AABB.hpp"

namespace zintrel {

namespace {

// The clean-up distance (model units): loop curves whose ends and middles lie this near are one
// curve, run once each way (shared edges given opposite directions, palindromes and spikes cut
// out). cleanupFactor store tolerances, never below cleanupFloor, so that a tolerance of 0 still
// finds the copies rounding leaves apart.
constexpr double cleanupFactor = 100;
constexpr double cleanupFloor = 1e-6;
double cleanupDistance(double tolerance) { return std::max(cleanupFactor * tolerance, cleanupFloor); }

void reverseCurves(std::vector<NURBSCurve>& loop) {
    std::reverse(loop.begin(), loop.end());
    for (NURBSCurve& curve : loop) {
        try {
            curve = curve.reversed();
        } catch (const NURBSCurveError&) {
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
        } catch (const NURBSCurveError&) {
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
// The shoelace sum over nine points per curve, summed as the points come (every face of a result
// passes here): the same terms in the same order as over a list of them.
double doubleSignedArea(const std::vector<NURBSCurve2D>& loop) {
    double sum = 0;
    std::optional<Vec2d> first;
    Vec2d previous;
    for (const NURBSCurve2D& curve : loop) {
        const ClosedRange r = curve.parameterRange();
        for (int k = 0; k <= 8; ++k) {
            const Vec2d point = curve.point(r.lower + r.width() * k / 8);
            if (first) sum += previous.x * point.y - point.x * previous.y;
            else first = point;
            previous = point;
        }
    }
    if (first) sum += previous.x * first->y - first->x * previous.y;
    return std::isfinite(sum) ? sum : 0;
}

}  // namespace

bool orientLoopsAboutNormal(TrimmedFace& face) {
    return orientLoopsAboutNormal(face, {});
}

bool orientLoopsAboutNormal(TrimmedFace& face, const std::vector<bool>& settledHoles) {
    // Counter-clockwise in (u, v) is counter-clockwise about Su × Sv, which is the outward normal
    // when normalOutward holds.
    const double outward = face.normalOutward ? 1 : -1;
    bool turned = false;
    if (face.outerLoopPcurves && face.outerLoopPcurves->size() == face.outerLoop.size() &&
        doubleSignedArea(*face.outerLoopPcurves) * outward < 0) {
        reverseOuterLoop(face);
        turned = true;
    }
    if (!face.holePcurves) return turned;
    for (size_t h = 0; h < face.holes.size() && h < face.holePcurves->size(); ++h) {
        if (h < settledHoles.size() && settledHoles[h]) continue;
        const auto& pcurves = (*face.holePcurves)[h];
        if (pcurves.size() == face.holes[h].size() && doubleSignedArea(pcurves) * outward > 0) {
            reverseHoleLoop(face, h);
            turned = true;
        }
    }
    return turned;
}

namespace {

using FaceLoopID = std::pair<int64_t, int64_t>;  // face index, loop index (0 outer, h + 1 hole h)

struct CurveLocation {
    FaceLoopID loop;
    Vec3d startPos;
    Vec3d endPos;
    Vec3d midPos;
    Vec3d quarterPos;  // only for a curve closed within `closedWithin`: the others' is never read
};

CurveLocation locate(const NURBSCurve& curve, FaceLoopID loop, double closedWithin) {
    const ClosedRange r = curve.parameterRange();
    CurveLocation at{loop, curve.point(r.lower), curve.point(r.upper), curve.point((r.lower + r.upper) / 2), {}};
    if (length(at.startPos - at.endPos) < closedWithin)
        at.quarterPos = curve.point(r.lower + (r.upper - r.lower) * 0.25);
    return at;
}

std::size_t loopSize(const TrimmedFace& face, int64_t loopIndex) {
    return loopIndex == 0 ? face.outerLoop.size() : face.holes[static_cast<std::size_t>(loopIndex - 1)].size();
}

}  // namespace

std::vector<TrimmedFace> coordinateSharedEdgeDirections(std::vector<TrimmedFace> faces, double tolerance) {
    const double d = cleanupDistance(tolerance);
    std::vector<CurveLocation> locations;
    std::size_t curveCount = 0;
    for (const TrimmedFace& face : faces) {
        curveCount += face.outerLoop.size();
        for (const std::vector<NURBSCurve>& hole : face.holes) curveCount += hole.size();
    }
    locations.reserve(curveCount);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const auto fi = static_cast<int64_t>(f);
        for (const NURBSCurve& c : faces[f].outerLoop) locations.push_back(locate(c, {fi, 0}, d));
        for (std::size_t h = 0; h < faces[f].holes.size(); ++h) {
            for (const NURBSCurve& c : faces[f].holes[h])
                locations.push_back(locate(c, {fi, static_cast<int64_t>(h + 1)}, d));
        }
    }

    const auto near = [d](Vec3d a, Vec3d b) { return length(a - b) < d; };
    std::vector<bool> matched(locations.size(), false);
    // Whether curve j is the same curve as curve i, either way round.
    const auto copies = [&](const CurveLocation& a, const CurveLocation& b) {
        return near(a.midPos, b.midPos) && ((near(a.startPos, b.startPos) && near(a.endPos, b.endPos)) ||
                                            (near(a.startPos, b.endPos) && near(a.endPos, b.startPos)));
    };
    // Each curve pairs with the first unmatched copy after it. The middles in a grid find the
    // candidates among nearby curves only; where the grid cannot place a middle, every later curve
    // is tried in order, which finds the same copy.
    std::optional<PointGrid<std::size_t>> middles = PointGrid<std::size_t>::make(d);
    if (middles) {
        middles->reserve(locations.size());
        for (std::size_t j = 0; j < locations.size(); ++j) middles->insert(locations[j].midPos, j);
    }
    const auto firstCopyAfter = [&](std::size_t i) -> std::optional<std::size_t> {
        const CurveLocation& a = locations[i];
        std::optional<std::size_t> first;
        const auto consider = [&](std::size_t j, Vec3d) {
            if (j > i && !matched[j] && (!first || j < *first) && copies(a, locations[j])) first = j;
        };
        if (middles && middles->visitNear(a.midPos, consider)) return first;
        for (std::size_t j = i + 1; j < locations.size(); ++j)
            if (!matched[j] && copies(a, locations[j])) return j;
        return std::nullopt;
    };
    // Per loop (the face's first loop's place plus the loop index): matches, same-direction matches.
    std::vector<std::size_t> firstLoopOf(faces.size());
    std::size_t loopCount = 0;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        firstLoopOf[f] = loopCount;
        loopCount += 1 + faces[f].holes.size();
    }
    std::vector<std::pair<std::size_t, std::size_t>> counts(loopCount);
    const auto counters = [&](const FaceLoopID& loop) -> std::pair<std::size_t, std::size_t>& {
        return counts[firstLoopOf[static_cast<std::size_t>(loop.first)] + static_cast<std::size_t>(loop.second)];
    };
    std::vector<std::pair<FaceLoopID, FaceLoopID>> sameDirectionPairs;
    for (std::size_t i = 0; i < locations.size(); ++i) {
        if (matched[i]) continue;
        const std::optional<std::size_t> j = firstCopyAfter(i);
        if (!j) continue;
        const CurveLocation& a = locations[i];
        const CurveLocation& b = locations[*j];
        const bool same = near(a.startPos, b.startPos) && near(a.endPos, b.endPos);
        const bool bothClosed = near(a.startPos, a.endPos) && near(b.startPos, b.endPos);
        const bool sameDirection = bothClosed ? near(a.quarterPos, b.quarterPos) : same;
        ++counters(a.loop).first;
        ++counters(b.loop).first;
        if (sameDirection) {
            ++counters(a.loop).second;
            ++counters(b.loop).second;
            sameDirectionPairs.emplace_back(a.loop, b.loop);
        }
        matched[i] = true;
        matched[*j] = true;
    }

    const auto candidate = [&](const FaceLoopID& loop) {
        const auto& [matches, sameDirection] = counters(loop);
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

namespace {

struct Ends {
    Vec3d start;
    Vec3d end;
    Vec3d middle;
};

Ends endsOf(const NURBSCurve& curve) {
    const ClosedRange r = curve.parameterRange();
    return {curve.point(r.lower), curve.point(r.upper), curve.point((r.lower + r.upper) / 2)};
}

std::vector<Ends> endsOfEach(const std::vector<NURBSCurve>& curves) {
    std::vector<Ends> ends;
    ends.reserve(curves.size());
    for (const NURBSCurve& c : curves) ends.push_back(endsOf(c));
    return ends;
}

Vec3d startOf(const NURBSCurve& curve) {
    return curve.point(curve.parameterRange().lower);
}

// The axis a face's surface is turned about, where it is a surface of revolution.
std::optional<AxisFrame> axisOfRevolution(const TrimmedFace& face) {
    if (face.surfaceHint)
        if (const auto* revolved = std::get_if<SurfaceGeometry::Revolved>(&face.surfaceHint->value()))
            return AxisFrame(revolved->axis);
    if (const auto* revolution = std::get_if<SurfaceType::Revolution>(&face.surfaceType.value()))
        return AxisFrame(revolution->axis);
    return std::nullopt;
}

bool reverseCopies(const Ends& u, const Ends& v, double distance) {
    return length(u.start - v.end) < distance && length(u.end - v.start) < distance &&
           length(u.middle - v.middle) < distance;
}

// Whether a hole of two curves is a slit: each curve the other reversed. The middles are compared
// first: a hole's two curves meet end to end, so only their middles part a round hole (its two
// halves) from a slit, and a face with many holes would evaluate every hole's ends for nothing.
bool slitHole(const NURBSCurve& u, const NURBSCurve& v, double distance) {
    const auto middle = [](const NURBSCurve& c) {
        const ClosedRange r = c.parameterRange();
        return c.point((r.lower + r.upper) / 2);
    };
    if (!(length(middle(u) - middle(v)) < distance)) return false;
    return reverseCopies(endsOf(u), endsOf(v), distance);
}

// Removes the positions [from, to) from a list and from each present parallel list.
template <class T>
void eraseRange(std::vector<T>& list, std::size_t from, std::size_t to) {
    if (from >= list.size()) return;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(from),
               list.begin() + static_cast<std::ptrdiff_t>(std::min(to, list.size())));
}

void eraseOuterRange(TrimmedFace& face, std::size_t from, std::size_t to) {
    eraseRange(face.outerLoop, from, to);
    if (face.outerLoopPcurves) eraseRange(*face.outerLoopPcurves, from, to);
    if (face.outerLoopSeamHints) eraseRange(*face.outerLoopSeamHints, from, to);
    if (face.outerLoopHints) eraseRange(*face.outerLoopHints, from, to);
}

// Two (u, v) curves retrace each other where their ends and middles lie within this share of the
// first one's chord (unitless), the chord taken as at least retraceShortestChord (parameter units):
// the other side of a seam lies a whole period away.
constexpr double retraceShare = 1e-3;
constexpr double retraceShortestChord = 1e-3;

// Whether outer-loop curves i and j, reverse copies in space, retrace each other in the face's
// parameter plane too. The two sides of a seam are one curve in space but lie a period apart in
// (u, v): a loop that runs up a seam, round the face and down its other side is a band round a
// closed surface, not a spike or a palindrome. Without pcurves for the loop, space decides alone.
bool retracedInParameterPlane(const TrimmedFace& face, std::size_t i, std::size_t j) {
    if (!face.outerLoopPcurves || face.outerLoopPcurves->size() != face.outerLoop.size()) return true;
    const NURBSCurve2D& a = (*face.outerLoopPcurves)[i];
    const NURBSCurve2D& b = (*face.outerLoopPcurves)[j];
    const ClosedRange ra = a.parameterRange();
    const ClosedRange rb = b.parameterRange();
    const double d = retraceShare * std::max(length(a.point(ra.upper) - a.point(ra.lower)), retraceShortestChord);
    return length(a.point(ra.lower) - b.point(rb.upper)) < d && length(a.point(ra.upper) - b.point(rb.lower)) < d &&
           length(a.point((ra.lower + ra.upper) / 2) - b.point((rb.lower + rb.upper) / 2)) < d;
}

}  // namespace

namespace {

// Removes the face's palindromes (see removePalindromeArcs). Returns the ends of the outer loop's
// curves as the last search computed them, when it ran: they are those of the loop as it is left.
std::optional<std::vector<Ends>> removeFacePalindromes(TrimmedFace& face, double d) {
    if (face.outerLoop.size() < 4) return std::nullopt;
    bool found = true;
    std::vector<Ends> ends;
    while (found) {
        found = false;
        const std::size_t n = face.outerLoop.size();
        ends = endsOfEach(face.outerLoop);
        for (std::size_t b = n / 2; b >= 1 && !found; --b) {
            for (std::size_t g = 0; g + 2 * b <= n && !found; ++g) {
                bool palindrome = length(ends[g].start - ends[g + b - 1].end) < d;
                for (std::size_t k = 0; k < b && palindrome; ++k)
                    palindrome = reverseCopies(ends[g + k], ends[g + 2 * b - 1 - k], d) &&
                                 retracedInParameterPlane(face, g + k, g + 2 * b - 1 - k);
                if (!palindrome) continue;
                eraseOuterRange(face, g + b, g + 2 * b);
                found = true;
            }
        }
    }
    return ends;
}

struct HoleStart {
    std::size_t face;
    Vec3d point;
};

// Where every hole of the faces starts.
std::vector<HoleStart> holeStartsOf(const std::vector<TrimmedFace>& faces) {
    std::vector<HoleStart> holeStarts;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        for (const auto& hole : faces[f].holes) {
            if (!hole.empty()) holeStarts.push_back({f, startOf(hole.front())});
        }
    }
    return holeStarts;
}

// Extracts the spikes of face f (see extractOuterLoopSpikes); `outerEnds`, when given, are the ends
// of its outer loop's curves as they are now.
void extractFaceSpikes(std::vector<TrimmedFace>& faces, std::size_t f, const std::vector<HoleStart>& holeStarts,
                       double d, std::optional<std::vector<Ends>> outerEnds) {
    TrimmedFace& face = faces[f];
    if (face.outerLoop.size() < 3) return;
    bool changed = false;
    std::vector<std::vector<NURBSCurve2D>> newHolePcurves;
    bool again = true;
    while (again && face.outerLoop.size() > 2) {
        again = false;
        const std::size_t n = face.outerLoop.size();
        std::vector<Ends> ends = outerEnds ? std::move(*outerEnds) : endsOfEach(face.outerLoop);
        outerEnds.reset();
        for (std::size_t h = 0; h + 3 <= n && !again; ++h) {
            for (std::size_t q = h + 2; q < n && !again; ++q) {
                const bool back = length(ends[q].start - ends[h].end) < d && length(ends[q].end - ends[h].start) < d &&
                                  length(ends[q].middle - ends[h].middle) < d;
                const bool chain = length(ends[h + 1].start - ends[h].end) < d && length(ends[q - 1].end - ends[h].end) < d;
                if (!back || !chain || n - (q - h + 1) < 3 || !retracedInParameterPlane(face, h, q)) continue;
                const Vec3d tip = ends[h].end;
                const bool becomesHole = std::any_of(holeStarts.begin(), holeStarts.end(), [&](const HoleStart& s) {
                    return s.face != f && length(s.point - tip) < d;
                });
                if (becomesHole) {
                    face.holes.emplace_back(face.outerLoop.begin() + static_cast<std::ptrdiff_t>(h + 1),
                                            face.outerLoop.begin() + static_cast<std::ptrdiff_t>(q));
                    if (face.outerLoopPcurves) {
                        // Existing holes without pcurves get empty entries first, so the chain's
                        // pcurves stay with the chain's hole.
                        if (newHolePcurves.empty() && face.holePcurves) newHolePcurves = *face.holePcurves;
                        newHolePcurves.resize(face.holes.size() - 1);
                        newHolePcurves.emplace_back(
                            face.outerLoopPcurves->begin() + static_cast<std::ptrdiff_t>(h + 1),
                            face.outerLoopPcurves->begin() + static_cast<std::ptrdiff_t>(q));
                    }
                }
                eraseOuterRange(face, h, q + 1);
                changed = true;
                again = true;
            }
        }
    }
    if (!changed) return;
    if (!newHolePcurves.empty()) face.holePcurves = std::move(newHolePcurves);
    face.holeHints.reset();
}

}  // namespace

std::vector<TrimmedFace> removePalindromeArcs(std::vector<TrimmedFace> faces, double tolerance) {
    const double d = cleanupDistance(tolerance);
    for (TrimmedFace& face : faces) removeFacePalindromes(face, d);
    return faces;
}

std::vector<TrimmedFace> extractOuterLoopSpikes(std::vector<TrimmedFace> faces, double tolerance) {
    const double d = cleanupDistance(tolerance);
    const std::vector<HoleStart> holeStarts = holeStartsOf(faces);
    for (std::size_t f = 0; f < faces.size(); ++f) extractFaceSpikes(faces, f, holeStarts, d, std::nullopt);
    return faces;
}

std::vector<TrimmedFace> removePalindromeArcsAndSpikes(std::vector<TrimmedFace> faces, double tolerance) {
    const double d = cleanupDistance(tolerance);
    // Palindromes change no hole, so the holes start where they would after the palindrome pass.
    const std::vector<HoleStart> holeStarts = holeStartsOf(faces);
    for (std::size_t f = 0; f < faces.size(); ++f)
        extractFaceSpikes(faces, f, holeStarts, d, removeFacePalindromes(faces[f], d));
    return faces;
}

std::vector<TrimmedFace> removeSlitHolesAndOrphanFaces(std::vector<TrimmedFace> faces, std::size_t bodyFaceEndIndex,
                                                        double tolerance) {
    const double e = booleanMergeDistance(tolerance);
    for (TrimmedFace& face : faces) {
        std::vector<bool> keep(face.holes.size(), true);
        for (std::size_t h = 0; h < face.holes.size(); ++h) {
            const auto& hole = face.holes[h];
            keep[h] = !(hole.size() == 2 && slitHole(hole[0], hole[1], e));
        }
        if (std::all_of(keep.begin(), keep.end(), [](bool k) { return k; })) continue;
        std::vector<std::vector<NURBSCurve>> holes;
        std::optional<std::vector<std::vector<NURBSCurve2D>>> pcurves;
        if (face.holePcurves) pcurves.emplace();
        for (std::size_t h = 0; h < keep.size(); ++h) {
            if (!keep[h]) continue;
            holes.push_back(std::move(face.holes[h]));
            if (pcurves && h < face.holePcurves->size()) pcurves->push_back(std::move((*face.holePcurves)[h]));
        }
        face.holes = std::move(holes);
        face.holePcurves = std::move(pcurves);
        face.holeHints.reset();
    }
    if (bodyFaceEndIndex >= faces.size()) return faces;

    struct EdgeEnds {
        std::size_t face;
        Ends ends;
        bool degenerate;
    };
    // Every point the tool's faces are matched by: the ends of their curves, and the middles of the
    // closed ones. A curve of the table is only ever compared with those, closer than e to match: one
    // whose ends (or, closed, middle) all lie farther than that outside their box matches none, and
    // is left out. A body's many faces lie mostly far from the tool's few.
    std::optional<AABB> reach;
    const auto takeIn = [&](Vec3d p) {
        if (!isFinite(p)) return;  // a point without a place is closer than e to nothing
        reach = reach ? reach->unionWith(AABB(p, p)) : AABB(p, p);
    };
    for (std::size_t a = bodyFaceEndIndex; a < faces.size(); ++a) {
        const auto takeLoop = [&](const std::vector<NURBSCurve>& loop, bool middles) {
            for (const NURBSCurve& c : loop) {
                const ClosedRange r = c.parameterRange();
                const Vec3d start = c.point(r.lower);
                const Vec3d end = c.point(r.upper);
                takeIn(start);
                takeIn(end);
                if (middles && length(start - end) < e) takeIn(c.point((r.lower + r.upper) / 2));
            }
        };
        takeLoop(faces[a].outerLoop, true);
        for (const auto& hole : faces[a].holes) takeLoop(hole, false);
    }
    // Twice e of room: the distances are rounded, and the box's sides too.
    const std::optional<AABB> near = reach ? std::optional(reach->expanded(2 * e)) : std::nullopt;
    const auto inReach = [&](Vec3d p) {
        return near && p.x >= near->min.x && p.y >= near->min.y && p.z >= near->min.z && p.x <= near->max.x &&
               p.y <= near->max.y && p.z <= near->max.z;
    };
    std::vector<EdgeEnds> table;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        // Only a degenerate entry's middle is ever read: the others are matched by their ends.
        const auto add = [&](const std::vector<NURBSCurve>& loop) {
            for (const NURBSCurve& c : loop) {
                const ClosedRange r = c.parameterRange();
                Ends ends{c.point(r.lower), c.point(r.upper), {0, 0, 0}};
                const bool degenerate = length(ends.start - ends.end) < e;
                if (degenerate) ends.middle = c.point((r.lower + r.upper) / 2);
                const bool reached =
                    inReach(ends.start) || inReach(ends.end) || (degenerate && inReach(ends.middle));
                if (!reached) continue;
                table.push_back({f, ends, degenerate});
            }
        };
        add(faces[f].outerLoop);
        for (const auto& hole : faces[f].holes) add(hole);
    }
    const auto matchesEdge = [&](std::size_t f, const Ends& c) {
        return std::any_of(table.begin(), table.end(), [&](const EdgeEnds& x) {
            return x.face != f && ((length(x.ends.start - c.start) < e && length(x.ends.end - c.end) < e) ||
                                   (length(x.ends.start - c.end) < e && length(x.ends.end - c.start) < e));
        });
    };

    std::vector<bool> orphan(faces.size(), false);
    for (std::size_t a = bodyFaceEndIndex; a < faces.size(); ++a) {
        const TrimmedFace& face = faces[a];
        if (face.outerLoop.empty()) continue;
        std::vector<Ends> loop;
        for (const NURBSCurve& c : face.outerLoop) loop.push_back(endsOf(c));
        bool closedMatch = false;
        bool twinOnly = false;
        bool openMatch = false;
        for (std::size_t k = 0; k < loop.size() && !orphan[a]; ++k) {
            const Ends& c = loop[k];
            if (length(c.start - c.end) < e) {
                closedMatch = closedMatch || std::any_of(table.begin(), table.end(), [&](const EdgeEnds& x) {
                                  return x.face != a && x.degenerate && length(x.ends.middle - c.middle) < e;
                              });
                continue;
            }
            if (matchesEdge(a, c)) {
                openMatch = true;
                continue;
            }
            const bool twin = std::any_of(loop.begin(), loop.end(), [&](const Ends& o) {
                const bool itself = length(o.middle - c.middle) <= e && length(o.start - c.start) <= e;
                if (itself) return false;
                return (length(o.start - c.start) < e && length(o.end - c.end) < e) ||
                       (length(o.start - c.end) < e && length(o.end - c.start) < e);
            });
            if (twin) {
                twinOnly = true;
            } else {
                orphan[a] = true;
            }
        }
        // A seam run there and back is a twin too: a face one of whose other edges meets another
        // face is connected through it, however its closed curves were cut.
        if (orphan[a] || !twinOnly || closedMatch || openMatch) continue;
        // A band that a whole turn sweeps (a groove's floor) has nothing but its seam: it meets its
        // neighbours along its rims, the circles its seam's ends trace, which are no edges. A rim
        // that another face's loop passes through connects it.
        const auto onAnotherLoop = [&](Vec3d p) {
            return std::any_of(table.begin(), table.end(), [&](const EdgeEnds& x) {
                return x.face != a && (length(x.ends.start - p) < e || length(x.ends.end - p) < e);
            });
        };
        // A disk a whole turn sweeps from its axis (a revolved shaft's end) has one rim of no
        // length, its pole: nothing meets it there, and the rim at its seam's other end connects it.
        const std::optional<AxisFrame> turnedAbout = axisOfRevolution(face);
        const auto atThePole = [&](Vec3d p) { return turnedAbout && length(turnedAbout->radial(p)) < e; };
        const auto connects = [&](Vec3d p) { return onAnotherLoop(p) || atThePole(p); };
        if (face.holes.empty() &&
            std::all_of(loop.begin(), loop.end(), [&](const Ends& c) { return connects(c.start) && connects(c.end); }) &&
            std::any_of(loop.begin(), loop.end(), [&](const Ends& c) { return onAnotherLoop(c.start); }))
            continue;
        // Only edges run there and back: the face stays when its holes close and one of them
        // shares an edge with another face.
        bool holesClose = true;
        bool holeMatches = false;
        for (const auto& hole : face.holes) {
            if (hole.empty()) continue;
            for (std::size_t k = 0; k < hole.size(); ++k) {
                const Ends here = endsOf(hole[k]);
                if (length(here.end - endsOf(hole[(k + 1) % hole.size()]).start) > 10 * e) holesClose = false;
                holeMatches = holeMatches || matchesEdge(a, here);
            }
        }
        orphan[a] = !holesClose || !holeMatches;
    }
    std::vector<TrimmedFace> kept;
    kept.reserve(faces.size());
    for (std::size_t f = 0; f < faces.size(); ++f) {
        if (!orphan[f]) kept.push_back(std::move(faces[f]));
    }
    return kept;
}

}  // namespace zintrel
