// The solid builder's entry points, which time the four stages, and its last stage: entity
// creation, which turns validated loops, merged vertices and matched curve pairs into the store's
// shape, shell, edges, faces, loops and coedges with pcurves, orientation and partners.
#include <array>
#include <chrono>
#include <optional>
#include <span>
#include <utility>

#include "ZintrelCore/Projection/PCurveDispatch.hpp"
#include "ZintrelCore/Modeling/SolidBuilder.hpp"
#include "ZintrelCore/Modeling/SolidBuilderStages.hpp"

namespace zintrel {
namespace {

using solidbuilder::MatchedEdge;
using solidbuilder::TrimmedCurveRef;

// Where a closed edge's direction is read: the point a quarter of the way along each curve's own
// parameter range, and the point three quarters along the edge's curve.
constexpr double quarterFraction = 0.25;
constexpr double threeQuarterFraction = 0.75;

Vec3d pointAtFraction(const NURBSCurve& curve, double fraction) {
    const ClosedRange range = curve.parameterRange();
    return curve.point(range.lower + (range.upper - range.lower) * fraction);
}

// One edge made for a matched pair, with the pair's first use, whose curve the edge runs along.
struct MadeEdge {
    EdgeID id;
    const TrimmedCurveRef* first;
    bool isClosed() const { return first->startVertex == first->endVertex; }
};

// Which edge each curve use (face, loop, position in the loop) belongs to, with the vertex that use
// starts at; uses without a partner have none. One flat list, loop after loop.
class EdgeTable {
public:
    struct Entry {
        std::size_t edgeIndex;
        VertexID useStartVertex;
    };

    explicit EdgeTable(const std::vector<TrimmedFace>& faces) {
        faceStart_.reserve(faces.size() + 1);
        std::size_t uses = 0;
        for (const TrimmedFace& face : faces) {
            faceStart_.push_back(loopStart_.size());
            loopStart_.push_back(uses);
            uses += face.outerLoop.size();
            for (const auto& hole : face.holes) {
                loopStart_.push_back(uses);
                uses += hole.size();
            }
        }
        faceStart_.push_back(loopStart_.size());
        loopStart_.push_back(uses);
        entries_.resize(uses);
    }

    void enter(const TrimmedCurveRef& ref, std::size_t edgeIndex) {
        if (const std::optional<std::size_t> i = index(ref.faceIndex, ref.loopIndex, ref.curveIndex))
            entries_[*i] = Entry{edgeIndex, ref.startVertex};
    }

    // The entry of a use, or nothing (also for a position outside the faces).
    std::optional<Entry> at(int64_t face, int64_t loop, int64_t curve) const {
        if (const std::optional<std::size_t> i = index(face, loop, curve)) return entries_[*i];
        return std::nullopt;
    }

private:
    static bool inRange(int64_t i, std::size_t size) { return i >= 0 && static_cast<std::size_t>(i) < size; }
    std::optional<std::size_t> index(int64_t face, int64_t loop, int64_t curve) const {
        if (!inRange(face, faceStart_.size() - 1)) return std::nullopt;
        const std::size_t f = static_cast<std::size_t>(face);
        if (!inRange(loop, faceStart_[f + 1] - faceStart_[f])) return std::nullopt;
        const std::size_t l = faceStart_[f] + static_cast<std::size_t>(loop);
        if (!inRange(curve, loopStart_[l + 1] - loopStart_[l])) return std::nullopt;
        return loopStart_[l] + static_cast<std::size_t>(curve);
    }

    std::vector<std::size_t> faceStart_;  // per face its first loop in loopStart_, and the end
    std::vector<std::size_t> loopStart_;  // per loop its first use in entries_, and the end
    std::vector<std::optional<Entry>> entries_;
};

// One boundary of a face on its way into the store.
struct LoopInput {
    int64_t loopIndex;
    LoopID id;
    const std::vector<NURBSCurve>* curves;
    const std::vector<NURBSCurve2D>* givenPcurves;  // null: fit every pcurve
};

class EntityCreator {
public:
    // `movable`: the same list as `faces`, when its surfaces and given pcurves may be moved out.
    EntityCreator(BRepDocument& store, const std::vector<TrimmedFace>& faces, std::vector<TrimmedFace>* movable,
                  const std::vector<MatchedEdge>& matchedEdges, double mergeTolerance)
        : store_(store),
          faces_(faces),
          movable_(movable),
          matchedEdges_(matchedEdges),
          mergeTolerance_(mergeTolerance),
          storeTolerance_(store.tolerance()),
          table_(faces) {
        // Asked for each edge a face's curve makes, and a face with many holes makes many: worked
        // out once per face. Moving curves, pcurves and surfaces out leaves every list its length,
        // so the answer stays.
        if (movable_ == nullptr) return;
        everyPcurveGiven_.reserve(faces.size());
        for (const TrimmedFace& face : faces) everyPcurveGiven_.push_back(givesEveryPcurve(face));
    }

    ShapeID run() {
        std::size_t loops = 0;
        for (const TrimmedFace& face : faces_) loops += 1 + face.holes.size();
        const std::size_t uses = 2 * matchedEdges_.size();  // each with its coedge and pcurve
        store_.reserve({.edges = matchedEdges_.size(),
                        .coedges = uses,
                        .loops = loops,
                        .faces = faces_.size(),
                        .shells = 1,
                        .shapes = 1,
                        .surfaces = faces_.size(),
                        .curves = matchedEdges_.size(),
                        .pcurves = uses});
        const ShapeID shape = store_.addShape({});
        const ShellID shell = store_.addShell({}, shape, true);
        makeEdges();
        std::vector<FaceID> faceIDs;
        faceIDs.reserve(faces_.size());
        for (std::size_t f = 0; f < faces_.size(); ++f) faceIDs.push_back(makeFace(f, shell));
        linkPartners();
        store_.updateShell(shell, faceIDs);
        store_.updateShape(shape, {shell});
        return shape;
    }

private:
    // Every edge exists before the first face is made.
    void makeEdges() {
        edges_.reserve(matchedEdges_.size());
        for (const MatchedEdge& matched : matchedEdges_) {
            const TrimmedCurveRef& first = *matched.curveRef1;
            NURBSCurve firstCurve = edgeCurve(first);
            const ClosedRange range = firstCurve.parameterRange();
            const CurveID curve = store_.addCurve(
                std::move(firstCurve), first.curveHint ? std::optional(*first.curveHint) : std::nullopt);
            const EdgeID edge =
                store_.addEdge(curve, range.lower, range.upper, first.startVertex, first.endVertex);
            table_.enter(first, edges_.size());
            table_.enter(*matched.curveRef2, edges_.size());
            edges_.push_back({edge, &first});
        }
        coedgesOfEdge_.assign(edges_.size(), {});
    }

    // The curve of the edge a matched pair makes: its first use's curve, moved out of a movable face
    // where nothing reads it again (the face gives every pcurve, so none is fitted to its curves, and
    // the direction of each use along an open edge is read from the vertices), else copied.
    NURBSCurve edgeCurve(const TrimmedCurveRef& first) const {
        // A use that runs its curve backwards gives the edge the curve the way the use runs it.
        if (backwards(first)) return curveRunBackwards(*first.curve);
        const bool isOpen = first.startVertex != first.endVertex;
        const auto f = static_cast<std::size_t>(first.faceIndex);
        if (movable_ == nullptr || !isOpen || !everyPcurveGiven_[f]) return *first.curve;
        TrimmedFace& face = (*movable_)[f];
        const auto i = static_cast<std::size_t>(first.curveIndex);
        std::vector<NURBSCurve>& loop =
            first.loopIndex == 0 ? face.outerLoop : face.holes[static_cast<std::size_t>(first.loopIndex - 1)];
        return std::move(loop[i]);
    }

    bool backwards(const TrimmedCurveRef& use) const {
        return runsBackwards(faces_[static_cast<std::size_t>(use.faceIndex)],
                             static_cast<std::size_t>(use.loopIndex),
                             static_cast<std::size_t>(use.curveIndex));
    }

    // The given pcurves of hole h, when they line up with its curves.
    static const std::vector<NURBSCurve2D>* givenHolePcurves(const TrimmedFace& face, std::size_t h) {
        if (face.holePcurves && h < face.holePcurves->size() &&
            (*face.holePcurves)[h].size() == face.holes[h].size())
            return &(*face.holePcurves)[h];
        return nullptr;
    }

    static bool outerPcurvesLineUp(const TrimmedFace& face) {
        return face.outerLoopPcurves && face.outerLoopPcurves->size() == face.outerLoop.size();
    }

    // Whether every loop of the face has its pcurves given (lined up with its curves).
    static bool givesEveryPcurve(const TrimmedFace& face) {
        if (!outerPcurvesLineUp(face)) return false;
        for (std::size_t h = 0; h < face.holes.size(); ++h)
            if (givenHolePcurves(face, h) == nullptr) return false;
        return true;
    }

    FaceID makeFace(std::size_t f, const ShellID& shell) {
        const TrimmedFace& face = faces_[f];
        const bool outerPcurvesFit = outerPcurvesLineUp(face);
        // Only fitting reads the surface after this, so a face that fits nothing gives its surface up.
        const SurfaceID surface = movable_ != nullptr && everyPcurveGiven_[f]
                                      ? store_.addSurface(std::move((*movable_)[f].surface), face.surfaceHint)
                                      : store_.addSurface(face.surface, face.surfaceHint);
        const LoopID outerLoop = store_.newLoopID();
        const FaceID faceID = store_.addFace(surface, outerLoop, {}, shell, face.normalOutward);

        store_.addLoop(outerLoop,
                       makeCoedges(f, {0, outerLoop, &face.outerLoop,
                                       outerPcurvesFit ? &*face.outerLoopPcurves : nullptr}),
                       faceID, true);

        std::vector<LoopID> holeLoops;
        for (std::size_t h = 0; h < face.holes.size(); ++h) {
            const LoopID loop = store_.newLoopID();
            store_.addLoop(loop,
                           makeCoedges(f, {static_cast<int64_t>(h) + 1, loop, &face.holes[h],
                                           givenHolePcurves(face, h)}),
                           faceID, false);
            holeLoops.push_back(loop);
        }
        if (!holeLoops.empty()) store_.updateFaceHoleLoops(faceID, holeLoops);
        return faceID;
    }

    std::vector<CoedgeID> makeCoedges(std::size_t f, const LoopInput& loop) {
        // At most one coedge per curve: a cap's loop of thousands would otherwise grow its list a
        // dozen times, each time freeing a block large enough to make the allocator sweep every
        // small block freed so far.
        std::vector<CoedgeID> coedges;
        coedges.reserve(loop.curves->size());
        for (std::size_t i = 0; i < loop.curves->size(); ++i) {
            if (std::optional<CoedgeID> coedge = makeCoedge(f, loop, i)) coedges.push_back(*coedge);
        }
        return coedges;
    }

    // The seam hint of curve i: from the outer loop's list when it has an entry i, else none.
    SeamHint seamHint(const TrimmedFace& face, const LoopInput& loop, std::size_t i) const {
        if (loop.loopIndex == 0 && face.outerLoopSeamHints && i < face.outerLoopSeamHints->size())
            return (*face.outerLoopSeamHints)[i];
        return SeamHint::none;
    }

    // The face's surface type, except that on a revolution the outer loop's own seam hint replaces
    // the surface's, so fitting puts a seam curve on the side of the seam its loop runs along.
    SurfaceType surfaceTypeFor(const TrimmedFace& face, const LoopInput& loop, std::size_t i) const {
        const bool hinted =
            loop.loopIndex == 0 && face.outerLoopSeamHints && i < face.outerLoopSeamHints->size();
        if (const auto* revolution = std::get_if<SurfaceType::Revolution>(&face.surfaceType.value());
            hinted && revolution) {
            SurfaceType::Revolution replaced = *revolution;
            replaced.seamHint = (*face.outerLoopSeamHints)[i];
            return replaced;
        }
        return face.surfaceType;
    }

    // The coedge of curve i of a loop, or nothing for a closed curve no other use shares.
    std::optional<CoedgeID> makeCoedge(std::size_t f, const LoopInput& loop, std::size_t i) {
        const TrimmedFace& face = faces_[f];
        const NURBSCurve& curve = (*loop.curves)[i];
        const bool useBackwards = runsBackwards(face, static_cast<std::size_t>(loop.loopIndex), i);
        const std::optional<EdgeTable::Entry> entry =
            table_.at(static_cast<int64_t>(f), loop.loopIndex, static_cast<int64_t>(i));
        if (!entry) {
            const Vec3d start = useBackwards ? curve.endPoint() : curve.startPoint();
            const Vec3d end = useBackwards ? curve.startPoint() : curve.endPoint();
            if (length(start - end) < mergeTolerance_) return std::nullopt;
            throw SolidBuilderError(SolidBuilderError::UnpairedEdge{start, end});
        }
        const SeamHint seam = seamHint(face, loop, i);
        const Pcurve2DID pcurve =
            store_.addPcurve(NURBSCurve2D(pcurveLists_.shared(pcurveOf(f, loop, i, seam).curve3D())));
        const MadeEdge& edge = edges_[entry->edgeIndex];
        const bool forward = isForward(edge, curve, useBackwards, entry->useStartVertex);
        // The second use of an edge is made with the first as its partner, which saves finding and
        // changing its record later; the first gets its partner once the second exists.
        UsesOfEdge& uses = coedgesOfEdge_[entry->edgeIndex];
        const std::optional<CoedgeID> partner = uses.count == 1 ? uses.coedges[0] : std::nullopt;
        const CoedgeID coedge = store_.addCoedge(edge.id, pcurve, forward, loop.id, partner, seam);
        if (uses.count < uses.coedges.size()) uses.coedges[uses.count] = coedge;
        ++uses.count;
        return coedge;
    }

    // The given pcurve, or one fitted to the face's own curve; either runs in the loop's direction.
    NURBSCurve2D pcurveOf(std::size_t f, const LoopInput& loop, std::size_t i, SeamHint seam) const {
        if (loop.givenPcurves) {
            if (movable_ == nullptr) return (*loop.givenPcurves)[i];
            // The list is the movable face's own; only this coedge reads its entry.
            return std::move(const_cast<NURBSCurve2D&>((*loop.givenPcurves)[i]));
        }
        const TrimmedFace& face = faces_[f];
        const NURBSCurve& loopCurve = (*loop.curves)[i];
        const NURBSCurve curve = runsBackwards(face, static_cast<std::size_t>(loop.loopIndex), i)
                                     ? curveRunBackwards(loopCurve)
                                     : loopCurve;
        const SurfaceType surfaceType = surfaceTypeFor(face, loop, i);
        if (std::optional<NURBSCurve2D> pcurve = unlessFitFails([&] {
                return invertCurveToUV(curve, face.surface, surfaceType, storeTolerance_, fittedPcurveDegree,
                                       seam);
            }))
            return std::move(*pcurve);
        throw SolidBuilderError(
            SolidBuilderError::PointInversionFailed{curve.startPoint(), static_cast<int64_t>(f)});
    }

    // Whether a use runs the way its edge does. An open edge: the use starts at the edge's start
    // vertex. Deciding by the vertices stage 2 gave the use, rather than by the distance from its
    // start point to the vertex's position, keeps the two uses of an edge apart even where the merge
    // placed a vertex more than the tolerance from a curve end (a reused or cell-shared vertex).
    // A closed edge: the use's quarter point lies nearer the edge curve's quarter point than its
    // three-quarter point (where a reversed copy has its quarter point), whatever the curve's size.
    // A use or edge curve run backwards has its quarter point at its curve's three-quarter point.
    bool isForward(const MadeEdge& edge, const NURBSCurve& useCurve, bool useBackwards,
                   const VertexID& useStartVertex) const {
        if (!edge.isClosed()) return useStartVertex == edge.first->startVertex;
        const NURBSCurve& edgeCurve = *edge.first->curve;
        const bool edgeBackwards = backwards(*edge.first);
        const Vec3d quarter =
            pointAtFraction(useCurve, useBackwards ? threeQuarterFraction : quarterFraction);
        return length(quarter -
                      pointAtFraction(edgeCurve, edgeBackwards ? threeQuarterFraction : quarterFraction)) <
               length(quarter -
                      pointAtFraction(edgeCurve, edgeBackwards ? quarterFraction : threeQuarterFraction));
    }

    // The first use of each edge with two takes the second as its partner (the second was made
    // with the first).
    void linkPartners() {
        for (const UsesOfEdge& uses : coedgesOfEdge_) {
            if (uses.count != 2) continue;
            store_.setPartner(*uses.coedges[0], *uses.coedges[1]);
        }
    }

    // The coedges made along one edge, in creation order: two for a matched pair (the table gives
    // each of its uses that edge and no other), so at most two are kept.
    struct UsesOfEdge {
        std::array<std::optional<CoedgeID>, 2> coedges;
        std::size_t count = 0;
    };

    BRepDocument& store_;
    const std::vector<TrimmedFace>& faces_;
    std::vector<TrimmedFace>* movable_;
    const std::vector<MatchedEdge>& matchedEdges_;
    double mergeTolerance_;
    double storeTolerance_;
    EdgeTable table_;
    std::vector<MadeEdge> edges_;
    std::vector<UsesOfEdge> coedgesOfEdge_;  // per edge
    std::vector<bool> everyPcurveGiven_;     // per face, when its lists may be moved out
    // Equal pcurves share one copy of their lists: the side faces of an extrusion all have the
    // four sides of the unit square.
    CurveListsPool pcurveLists_;
};

// Runs one stage between two readings of the monotonic clock and stores its duration in ms.
template <class Stage>
auto timed(double& milliseconds, Stage&& stage) {
    const auto start = std::chrono::steady_clock::now();
    auto result = stage();
    milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return result;
}

}  // namespace

namespace solidbuilder {

ShapeID createTrimmedFaceEntities(BRepDocument& store, const std::vector<TrimmedFace>& faces,
                                  const std::vector<MatchedEdge>& matchedEdges, double mergeTolerance) {
    return EntityCreator(store, faces, nullptr, matchedEdges, mergeTolerance).run();
}

ShapeID createTrimmedFaceEntities(BRepDocument& store, std::vector<TrimmedFace>&& faces,
                                  const std::vector<MatchedEdge>& matchedEdges, double mergeTolerance) {
    return EntityCreator(store, faces, &faces, matchedEdges, mergeTolerance).run();
}

}  // namespace solidbuilder

namespace {

// The four stages, timed; `Faces` is a const or an rvalue reference to the list.
template <class Faces>
TimedSolid buildTimed(BRepDocument& store, Faces&& faces, double loopTolerance,
                      std::span<const VertexID> notReused = {}) {
    if (faces.empty()) throw SolidBuilderError(SolidBuilderError::NoFaces{});
    // A failure at any stage leaves no vertex, edge or half-made shape behind.
    BRepDocument::Transaction transaction(store);
    const double storeTolerance = store.tolerance();
    ReconTimingInfo timing{0, 0, 0, 0, static_cast<int64_t>(faces.size())};
    solidbuilder::CurveEnds ends = timed(timing.validateMs, [&] {
        return solidbuilder::validateTrimmedFaceLoops(faces, loopTolerance, storeTolerance);
    });
    const auto refs = timed(timing.verticesMs, [&] {
        return solidbuilder::collectVerticesAndCurveRefs(store, faces, ends, loopTolerance, notReused);
    });
    // Only the merge reads the ends (48 bytes a curve use): let go here, their block is reused by the
    // matching and the records instead of lying beside them at the build's peak.
    ends = solidbuilder::CurveEnds();
    const auto matched =
        timed(timing.matchMs, [&] { return solidbuilder::matchEdgesByGeometry(refs, storeTolerance, loopTolerance); });
    const ShapeID shape = timed(timing.createMs, [&] {
        return solidbuilder::createTrimmedFaceEntities(store, std::forward<Faces>(faces), matched,
                                                       loopTolerance);
    });
    transaction.commit();
    return {shape, timing};
}

}  // namespace

TimedSolid buildSolidWithTiming(BRepDocument& store, const std::vector<TrimmedFace>& faces,
                                double loopTolerance) {
    return buildTimed(store, faces, loopTolerance);
}

TimedSolid buildSolidWithTiming(BRepDocument& store, std::vector<TrimmedFace>&& faces, double loopTolerance,
                                std::span<const VertexID> notReused) {
    return buildTimed(store, std::move(faces), loopTolerance, notReused);
}

ShapeID buildSolid(BRepDocument& store, const std::vector<TrimmedFace>& faces) {
    return buildSolidWithTiming(store, faces, store.tolerance()).shape;
}

}  // namespace zintrel
