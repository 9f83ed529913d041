// The sketch bridge's solve: collapsed lines reopened, the solver run, the solution written back
// into the segments, and the grading of segments from the rank analysis.
#include "ZintrelCore/Solver/SketchConstraintBridge.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>

#include "ZintrelCore/Solver/SketchConstraints.hpp"
#include "ZintrelCore/Solver/internal/SketchBridgeSystem.hpp"

namespace zintrel {
namespace {

using DOdi::EndpointRef;
using DOdi::ProfileSegment;
using DOdi::Sketch;
using sketchbridge::EntityMapping;

// A line counts as collapsed once its ends have met, relative to the sketch's size: a short line
// the user drew (a 0.5 mm chamfer, a 0.5 in side) is never blown up to a neighbour's length.
constexpr double collapsedFraction = 1e-6;

// Only reached from solve when the sketch has no constraints and nothing is dragged, so no joins
// need subtracting: a line and a circle together count 4 + 3 = 7, and four lines drawn as a
// rectangle count 16 even if their corners touch.
std::int64_t countFreeParams(const Sketch& sketch) {
    std::int64_t count = 0;
    for (const ProfileSegment& segment : sketch.segments()) {
        // A circle: centre and radius; an arc: two end points and a centre tied by two equations
        // each, plus radius, start and sweep; a line: two end points.
        count += segment.isCircle() ? 3 : segment.isGeometricallyArc() ? 5 : 4;
    }
    return count;
}

// The diagonal of the box of the sketch's segments (circles with their radius); 0 when empty or
// when nothing is finite.
double sketchDiagonal(const Sketch& sketch) {
    // The box starts inside out, minimum at plus infinity and maximum at minus infinity, so the
    // first usable point sets all four sides.
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    const auto add = [&](Vec2d p, double margin) {
        // A point with a coordinate or margin that is not finite is left out whole, so one bad
        // segment cannot spoil the box of the others.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(margin)) return;
        minX = std::min(minX, p.x - margin);
        minY = std::min(minY, p.y - margin);
        maxX = std::max(maxX, p.x + margin);
        maxY = std::max(maxY, p.y + margin);
    };
    for (const ProfileSegment& segment : sketch.segments()) {
        // Only end points widen the box for lines and arcs; the bulge of an arc beyond its chord
        // is not counted, which is close enough for a size used to scale a tolerance.
        add(segment.start(), segment.isCircle() ? std::fabs(segment.radius()) : 0);
        add(segment.end(), segment.isCircle() ? std::fabs(segment.radius()) : 0);
    }
    // Still inside out means no point was added. A box of 30 by 40 gives 50, from which solve
    // derives a collapsed length of 0.00005.
    if (!(minX <= maxX)) return 0;
    return std::hypot(maxX - minX, maxY - minY);
}

// A parameter absent from the store reads as 0 instead of failing, so callers get a position for
// each point they look up.
Vec2d valueOf(const ParamStore& params, const Point2D& point) {
    const auto read = [&](ParamID id) {
        const auto found = params.values.find(id);
        return found == params.values.end() ? 0.0 : found->second;
    };
    return {read(point.xParam), read(point.yParam)};
}

// The defaults serve a collapsed line with no usable neighbour: it reopens along the x axis and
// asks for a length of 10.
struct Neighbor {
    Vec2d direction{1, 0};
    double length = 10;
};

// The longest line longer than the threshold sharing a point with the collapsed one (the lower
// segment index on ties), turned a quarter counter-clockwise: a collapsed side of a rectangle
// reopens at right angles to its adjacent side and asks for that side's length.
Neighbor neighborInfo(std::int64_t collapsed, const EntityMapping& mapping, const ConstraintSystem& system,
                      double threshold) {
    Neighbor result;
    const auto own = mapping.segmentToLine.find(collapsed);
    if (own == mapping.segmentToLine.end()) return result;
    const auto ownLine = system.entities.line(own->second);
    if (!ownLine) return result;
    double best = 0;
    for (const auto& [index, lineID] : mapping.segmentToLine) {
        if (index == collapsed) continue;
        const auto line = system.entities.line(lineID);
        // A missing line or point ends up as an empty optional here, and the candidate is skipped
        // below.
        const auto s = line ? system.entities.point(line->startPointID) : std::nullopt;
        const auto e = line ? system.entities.point(line->endPointID) : std::nullopt;
        if (!s || !e) continue;
        const Vec2d sv = valueOf(system.params, *s);
        const Vec2d ev = valueOf(system.params, *e);
        const double l = length(ev - sv);
        // Sharing is judged by point identity, not by position: two lines that merely touch,
        // without a coincidence joining their ends, are not neighbours.
        const bool shares = s->id == ownLine->startPointID || s->id == ownLine->endPointID ||
                            e->id == ownLine->startPointID || e->id == ownLine->endPointID;
        // Because best starts at 0, a line that passes has a length above zero, which makes the
        // divisions below valid; a length that is not a number fails the comparison. The strict
        // comparison with best is what leaves a tie with the lower index.
        if (l > threshold && shares && l > best) {
            best = l;
            // A neighbour from (0, 0) to (40, 0) gives the direction (0, 1) and the length 40, so
            // the collapsed line opens upwards.
            result = {{-(ev.y - sv.y) / l, (ev.x - sv.x) / l}, l};
        }
    }
    return result;
}

bool hasDistanceBetween(const ConstraintSystem& system, EntityID a, EntityID b) {
    // The two points may be stored in either order. Constraints of other types fail the cast and
    // are passed over, even if they tie the same two points.
    return std::any_of(system.constraints.begin(), system.constraints.end(), [&](const ConstraintRef& c) {
        const auto* d = dynamic_cast<const PointPointDistanceConstraint*>(c.get());
        return d && ((d->pointA == a && d->pointB == b) || (d->pointA == b && d->pointB == a));
    });
}

// Lines whose ends have met give the solver no direction to work with; each is reopened along its
// longest neighbour's perpendicular, keeping a dragged end where the user put it, and asked for a
// length so it does not collapse again. Lines are visited in ascending segment index.
void perturbCollapsedSegments(ConstraintSystem& system, EntityMapping& mapping, double collapsedLength,
                              double threshold) {
    // Positions are read from the parameters afresh for each line and written back inside the
    // loop, so a line reopened earlier can act as neighbour to a later one once it is longer than
    // the threshold.
    for (const auto& [index, lineID] : mapping.segmentToLine) {
        const auto line = system.entities.line(lineID);
        const auto a = line ? system.entities.point(line->startPointID) : std::nullopt;
        const auto b = line ? system.entities.point(line->endPointID) : std::nullopt;
        // A line whose two ends are one and the same point has nothing to pull apart, so it is
        // left as it is.
        if (!a || !b || a->id == b->id) continue;
        Vec2d pa = valueOf(system.params, *a);
        Vec2d pb = valueOf(system.params, *b);
        // Written as a negation so that a length that is not a number also skips the line.
        if (!(length(pb - pa) <= collapsedLength)) continue;
        const Neighbor neighbor = neighborInfo(index, mapping, system, threshold);
        // d is the length asked of the solver, at least 2, and r the length the line is opened to
        // as a starting guess, a tenth of d but at least 1. A neighbour of 40 gives d = 40 and r =
        // 4; one of 1.5 gives d = 2 and r = 1; no neighbour gives d = 10 and r = 1.
        const double d = neighbor.length > 2 ? neighbor.length : 2;
        const double r = 0.1 * d > 1 ? 0.1 * d : 1;
        // The x parameter alone decides whether an end counts as dragged.
        const bool aDragged = system.draggedParams.contains(a->xParam);
        const bool bDragged = system.draggedParams.contains(b->xParam);
        if (aDragged && !bDragged) {
            pb = pa + r * neighbor.direction;
        } else if (bDragged && !aDragged) {
            pa = pb - r * neighbor.direction;
        } else {
            // With neither end dragged, or both, the line opens evenly about its middle, r / 2 to
            // each side.
            const Vec2d m = (pa + pb) / 2.0;
            pa = m - (r / 2) * neighbor.direction;
            pb = m + (r / 2) * neighbor.direction;
        }
        // These writes move only the solver's starting point. Ends joined to this one share its
        // parameters, so the adjoining segments start from the moved position too.
        system.params.set(a->xParam, pa.x);
        system.params.set(a->yParam, pa.y);
        system.params.set(b->xParam, pb.x);
        system.params.set(b->yParam, pb.y);
        // A distance already stored between these points decides the length, and a second one
        // could contradict it; then only the positions change and the constraint list stays as it
        // was, which solve relies on to tell whether its prepared work still fits.
        if (!hasDistanceBetween(system, a->id, b->id)) {
            system.constraints.push_back(
                std::make_shared<PointPointDistanceConstraint>(mapping.takeConstraintID(), a->id, b->id, d));
        }
    }
}

bool isFinite(const ProfileSegment& segment) {
    return std::isfinite(segment.start().x) && std::isfinite(segment.start().y) && std::isfinite(segment.end().x) &&
           std::isfinite(segment.end().y) && std::isfinite(segment.radius());
}

// The segments the solved values give: every segment with both end points in the system takes their
// solved positions, arcs and circles their solved radius (an arc's raised to half its new chord when
// shorter); reference geometry is never written. Nothing when one of them is not finite (geometry
// near the end of the double range overflows, a chord's length first): such a sketch could be
// neither drawn nor stored, so the caller keeps the sketch as it was.
std::optional<std::vector<std::pair<std::int64_t, ProfileSegment>>> solvedSegments(const ConstraintSystem& system,
                                                                                     const EntityMapping& mapping,
                                                                                     const Sketch& sketch) {
    // The sign is dropped because a solver value may come out negative, while a segment's radius
    // is a size.
    const auto radiusOf = [&](ParamID id, double missing) {
        const auto found = system.params.values.find(id);
        return found == system.params.values.end() ? missing : std::fabs(found->second);
    };
    std::vector<std::pair<std::int64_t, ProfileSegment>> solved;
    // Walking the segments by index makes the result ascending, an order collapsedByTheSolve
    // passes on to its own list.
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(sketch.segments().size()); ++i) {
        const auto startID = mapping.endpointToEntity.find(EndpointRef::start(i));
        const auto endID = mapping.endpointToEntity.find(EndpointRef::end(i));
        if (startID == mapping.endpointToEntity.end() || endID == mapping.endpointToEntity.end()) continue;
        const auto start = system.entities.point(startID->second);
        const auto end = system.entities.point(endID->second);
        if (!start || !end) continue;
        const Vec2d p1 = valueOf(system.params, *start);
        const Vec2d p2 = valueOf(system.params, *end);
        const ProfileSegment& old = sketch.segments()[static_cast<std::size_t>(i)];
        // Stays empty when an arc or circle has no entity in the mapping; such a segment is
        // skipped below and keeps its old shape.
        std::optional<ProfileSegment> segment;
        switch (old.kind()) {
            case ProfileSegment::Kind::line:
                segment = ProfileSegment::line(p1, p2);
                break;
            case ProfileSegment::Kind::chamfer:
                segment = ProfileSegment::chamfer(p1, p2);
                break;
            case ProfileSegment::Kind::arc:
            case ProfileSegment::Kind::fillet: {
                const auto arcID = mapping.segmentToArc.find(i);
                if (arcID == mapping.segmentToArc.end()) break;
                const auto arc = system.entities.arc(arcID->second);
                // No circle with a radius under half the chord passes through both ends: with ends
                // 10 apart, a solved radius of 4 becomes 5. The fallback of 0.5 is subject to the
                // same minimum.
                const double radius = std::max(arc ? radiusOf(arc->radiusParam, 0.5) : 0.5, length(p2 - p1) / 2);
                // The sense of turning comes from the old segment; the solved start and sweep
                // angles are not read back.
                segment = old.isFillet() ? ProfileSegment::fillet(p1, p2, radius, old.direction())
                                         : ProfileSegment::arc(p1, p2, radius, old.direction());
                break;
            }
            case ProfileSegment::Kind::circle: {
                const auto circleID = mapping.segmentToCircle.find(i);
                if (circleID == mapping.segmentToCircle.end()) break;
                const auto circle = system.entities.circle(circleID->second);
                segment = ProfileSegment::circle(p1, circle ? radiusOf(circle->radiusParam, 1) : 1);
                break;
            }
        }
        if (!segment) continue;
        // One bad segment discards the whole result, so the caller never writes half a solution.
        if (!isFinite(*segment)) return std::nullopt;
        solved.emplace_back(i, *segment);
    }
    return solved;
}

// The set sorts the indices and removes repeats. An ID with no entry in the mapping is dropped,
// which is how constraints the bridge added itself stay out of its reports.
std::vector<std::int64_t> sketchIndicesOf(const std::vector<ConstraintID>& ids, const EntityMapping& mapping) {
    std::set<std::int64_t> indices;
    for (const ConstraintID id : ids) {
        if (const auto found = mapping.constraintToSketchIndex.find(id); found != mapping.constraintToSketchIndex.end())
            indices.insert(found->second);
    }
    return {indices.begin(), indices.end()};
}

// The segments a stored constraint names; the origin and other negative indices are left out.
std::set<std::int64_t> segmentIndicesForConstraint(const DOdi::SketchConstraint& constraint) {
    // A set, because one constraint may name the same segment more than once.
    std::set<std::int64_t> indices;
    constraint.forEachIndex([&](std::int64_t index, bool) {
        if (index >= 0) indices.insert(index);
    });
    return indices;
}

// The size by which a segment shrinks to a point: a line's or chord's length, a circle's radius.
double extent(const ProfileSegment& segment) {
    return segment.isCircle() ? std::fabs(segment.radius()) : length(segment.end() - segment.start());
}

// Segments a stored constraint names that had a size before the solve and would have none after it.
std::vector<std::int64_t> collapsedByTheSolve(const Sketch& sketch,
                                              const std::vector<std::pair<std::int64_t, ProfileSegment>>& solved,
                                              double collapsedLength) {
    // Only segments named by a stored constraint are of interest: for the others, shrinking does
    // not make a constraint hold trivially.
    std::set<std::int64_t> named;
    for (const DOdi::SketchConstraint& c : sketch.constraints()) {
        const std::set<std::int64_t> indices = segmentIndicesForConstraint(c);
        named.insert(indices.begin(), indices.end());
    }
    std::vector<std::int64_t> collapsed;
    for (const auto& [index, segment] : solved) {
        if (!named.contains(index)) continue;
        const double before = extent(sketch.segments()[static_cast<std::size_t>(index)]);
        // With a collapsed length of 0.00005, a line going from 20 to 0.000000001 is reported. One
        // that was already collapsed when it came in is not, even if it ends up collapsed again.
        if (before > collapsedLength && !(extent(segment) > collapsedLength)) collapsed.push_back(index);
    }
    return collapsed;
}

}  // namespace

// The special members are defined here because the header only declares Translation, and the
// owning pointer needs the complete type to destroy it.
SketchSolveCache::SketchSolveCache() = default;
// The members fall back to their initialisers, so the copy holds no translation and both counts
// are zero. Each cache owns its translation alone, since a solve changes the values inside it.
SketchSolveCache::SketchSolveCache(const SketchSolveCache&) {}
SketchSolveCache::SketchSolveCache(SketchSolveCache&&) noexcept = default;
SketchSolveCache& SketchSolveCache::operator=(const SketchSolveCache& other) {
    // Assigning a cache to itself must not throw away its translation.
    if (this != &other) {
        translation_.reset();
        translations_ = 0;
        preparations_ = 0;
    }
    return *this;
}
// The source of a move loses its translation but keeps its counts, so its next use translates the
// sketch anew.
SketchSolveCache& SketchSolveCache::operator=(SketchSolveCache&&) noexcept = default;
SketchSolveCache::~SketchSolveCache() = default;

// The sketch is translated or the cached translation refreshed, collapsed lines are reopened, the
// symbolic work is done if needed, and the solver then iterates on the parameters in place. The
// sketch itself is untouched until the last loop, so each earlier return leaves it exactly as it
// came.
BridgeSolveResult SketchConstraintBridge::solve(Sketch& sketch, const std::vector<EndpointRef>& draggedEndpoints,
                                                const std::map<EndpointRef, Vec2d>& fixedPositions,
                                                std::optional<std::int64_t> maxIterations,
                                                std::optional<double> convergenceTolerance,
                                                SketchSolveCache* cache) const {
    if (sketch.segments().empty()) return {true, 0, {}};
    // With nothing to satisfy and nothing pulled, the answer is a plain count and neither the
    // solver nor the cache is used.
    if (sketch.constraints().empty() && draggedEndpoints.empty()) return {true, countFreeParams(sketch), {}};
    // Without a caller's cache a temporary one takes its place, so both cases follow the same
    // path.
    SketchSolveCache local;
    SketchSolveCache& use = cache ? *cache : local;
    // A reused translation still holds the values the last solve left in it, so they must be
    // brought up to the sketch's present positions before anything reads them.
    if (!translateInto(use, sketch, draggedEndpoints, fixedPositions))
        sketchbridge::refreshValues(sketch, use.translation_->mapping, use.translation_->builtValues,
                                    use.translation_->system);
    // The references below point into the translation the cache owns, and hold only until
    // translateInto replaces it.
    sketchbridge::Translation* translation = use.translation_.get();
    ConstraintSystem& system = translation->system;
    EntityMapping& mapping = translation->mapping;
    // Counted before lines are reopened, since a growth in this number is the only sign that a
    // distance was added.
    const std::size_t constraintCount = system.constraints.size();
    // The floor of 1 keeps the tolerance at 0.000001 for tiny or empty boxes; a sketch 500 across
    // gets 0.0005.
    const double collapsedLength = collapsedFraction * std::max(1.0, sketchDiagonal(sketch));
    perturbCollapsedSegments(system, mapping, collapsedLength, threshold);
    // A reopened line asked for a length of its own changes the system for this solve alone.
    const bool extended = system.constraints.size() != constraintCount;
    // The added distance stays in this system, so the next solve must build a new one or it would
    // inherit a constraint the sketch does not have.
    if (extended) translation->reusable = false;
    // Prepared work belongs to one list of constraints, so an extended list needs it done again.
    // Reopening that changed only positions can keep what is there.
    if (extended || !translation->prepared) {
        translation->prepared = solver.prepare(system);
        ++use.preparations_;
    }
    const SolveResult result = solver.solve(*translation->prepared, system.params, maxIterations, convergenceTolerance);
    // An inconsistent result returns before any solved value is looked at.
    if (const auto* inconsistent = std::get_if<SolveResult::Inconsistent>(&result.value))
        return {false, solver.degreesOfFreedom(system), sketchIndicesOf(inconsistent->constraints, mapping)};
    // With inconsistency ruled out, a result that is not solved is taken as one that did not
    // converge. Its values still go on through the checks below and are written if they pass.
    const auto* solved = std::get_if<SolveResult::Solved>(&result.value);
    BridgeSolveResult outcome =
        solved ? BridgeSolveResult{true, solved->dof, {}}
               : BridgeSolveResult{false, solver.degreesOfFreedom(system),
                                   sketchIndicesOf(std::get<SolveResult::DidNotConverge>(result.value).constraints,
                                                   mapping)};
    const auto segments = solvedSegments(system, mapping, sketch);
    if (!segments) {
        outcome.converged = false;
        outcome.geometryNotFinite = true;
        return outcome;
    }
    // This compares the solution with the sketch's old segments, so it has to run before the
    // update loop overwrites them.
    outcome.collapsedSegmentIndices = collapsedByTheSolve(sketch, *segments, collapsedLength);
    if (!outcome.collapsedSegmentIndices.empty()) {
        outcome.converged = false;
        return outcome;
    }
    // The only place the sketch is changed, reached once every solved segment is finite and none a
    // constraint names has collapsed.
    for (const auto& [index, segment] : *segments) sketch.updateSegment(index, segment);
    return outcome;
}

// Returns false when the cached translation is kept, and then its values may be out of date: solve
// refreshes them, while prepare needs only the structure.
bool SketchConstraintBridge::translateInto(SketchSolveCache& cache, const Sketch& sketch,
                                           const std::vector<EndpointRef>& draggedEndpoints,
                                           const std::map<EndpointRef, Vec2d>& fixedPositions) const {
    std::unique_ptr<sketchbridge::Translation>& translation = cache.translation_;
    sketchbridge::Translation::Key key = sketchbridge::Translation::keyOf(sketch, draggedEndpoints, fixedPositions);
    // All three must hold: a translation exists, no reopened line has added a distance to it, and
    // it was built from an equal key.
    if (translation && translation->reusable && translation->key == key) return false;
    // Starting from a new object also drops the old prepared work, so whoever called has to
    // prepare again.
    translation = std::make_unique<sketchbridge::Translation>();
    translation->key = std::move(key);
    translation->system = sketchbridge::buildSystem(sketch, draggedEndpoints, fixedPositions, translation->mapping);
    // The values are copied straight after building, before reopening or solving can change them,
    // because a later refresh takes them as input.
    translation->builtValues = translation->system.params.values;
    ++cache.translations_;
    return true;
}

void SketchConstraintBridge::prepare(const Sketch& sketch, const std::vector<EndpointRef>& draggedEndpoints,
                                     const std::map<EndpointRef, Vec2d>& fixedPositions,
                                     SketchSolveCache& cache) const {
    // The same cases in which solve returns before touching its cache, so preparing for them would
    // be wasted.
    if (sketch.segments().empty() || (sketch.constraints().empty() && draggedEndpoints.empty())) return;
    translateInto(cache, sketch, draggedEndpoints, fixedPositions);
    sketchbridge::Translation& translation = *cache.translation_;
    // Already prepared for this same key, so a repeated call costs a key comparison and leaves
    // both counts as they are.
    if (translation.prepared) return;
    translation.prepared = solver.prepare(translation.system);
    ++cache.preparations_;
}

std::vector<std::int64_t> SketchConstraintBridge::constraintsDependentWith(const Sketch& sketch,
                                                                           std::int64_t index) const {
    EntityMapping mapping;
    const ConstraintSystem system = sketchbridge::buildSystem(sketch, {}, {}, mapping);
    // The mapping runs from solver ID to stored index, so finding the ID for an index takes a
    // search through it.
    for (const auto& [id, stored] : mapping.constraintToSketchIndex) {
        if (stored == index) return sketchIndicesOf(solver.constraintsDependentWith(system, id), mapping);
    }
    // No entry carried this index: either it is out of range or the constraint was given no solver
    // form.
    return {};
}

std::vector<std::int64_t> SketchConstraintBridge::constraintsSettlingConflict(
    const Sketch& sketch, const std::vector<std::int64_t>& suspects) const {
    std::vector<std::int64_t> settling;
    // Each suspect costs a full solve, so repeats are removed first; the set's order also makes
    // the result ascending.
    const std::set<std::int64_t> distinct(suspects.begin(), suspects.end());
    for (const std::int64_t index : distinct) {
        if (index < 0 || index >= static_cast<std::int64_t>(sketch.constraints().size())) continue;
        // Every trial starts from the original sketch, because removal shifts the indices behind
        // it. With suspects 2 and 5, the second copy still contains constraint 2 and lacks only 5.
        Sketch without = sketch;
        without.removeConstraint(index);
        // Converged is also false when a segment would collapse or turn out not finite, so a
        // suspect whose removal leads there is not offered.
        const BridgeSolveResult result = solve(without);
        if (result.converged) settling.push_back(index);
    }
    return settling;
}

std::map<std::int64_t, SegmentConstraintStatus> SketchConstraintBridge::segmentStatuses(const Sketch& sketch) const {
    std::map<std::int64_t, SegmentConstraintStatus> statuses;
    const auto count = static_cast<std::int64_t>(sketch.segments().size());
    // Without constraints nothing can be fixed or redundant, so the rank analysis is skipped.
    if (sketch.constraints().empty()) {
        for (std::int64_t i = 0; i < count; ++i) statuses[i] = SegmentConstraintStatus::underConstrained;
        return statuses;
    }
    EntityMapping mapping;
    const ConstraintSystem system = sketchbridge::buildSystem(sketch, {}, {}, mapping);
    const FreedomAnalysis analysis = solver.analyseFreedom(system);
    const std::set<ParamID>& free = analysis.freeParameters;
    std::set<std::int64_t> over;
    // A redundant constraint marks each segment it names, so one surplus constraint between two
    // lines grades both as over-constrained. Those that stand for no stored constraint are passed
    // over.
    for (const ConstraintID id : analysis.redundantConstraints) {
        const auto found = mapping.constraintToSketchIndex.find(id);
        if (found == mapping.constraintToSketchIndex.end()) continue;
        const auto named = segmentIndicesForConstraint(sketch.constraints()[static_cast<std::size_t>(found->second)]);
        over.insert(named.begin(), named.end());
    }
    // One free coordinate is enough to make the point free. An end point that is not in the system
    // counts as not free, so it never makes its segment under-constrained.
    const auto pointIsFree = [&](EndpointRef ref) {
        const auto found = mapping.endpointToEntity.find(ref);
        if (found == mapping.endpointToEntity.end()) return false;
        const auto point = system.entities.point(found->second);
        return point && (free.contains(point->xParam) || free.contains(point->yParam));
    };
    for (std::int64_t i = 0; i < count; ++i) {
        // Over-constrained wins: a segment named by a redundant constraint gets this grade even if
        // some of its parameters are still free.
        if (over.contains(i)) {
            statuses[i] = SegmentConstraintStatus::overConstrained;
            continue;
        }
        bool underConstrained = pointIsFree(EndpointRef::start(i)) || pointIsFree(EndpointRef::end(i));
        if (!underConstrained) {
            // Fixed ends do not settle an arc, whose radius, centre or angles may still vary
            // between them, so its own parameters are looked at as well. A circle has only its
            // radius left to check.
            if (const auto arc = mapping.segmentToArc.find(i); arc != mapping.segmentToArc.end()) {
                const Arc2D& a = system.entities.requireArc(arc->second);
                const Point2D& center = system.entities.requirePoint(a.centerPointID);
                underConstrained = free.contains(center.xParam) || free.contains(center.yParam) ||
                                   free.contains(a.radiusParam) || free.contains(a.startAngleParam) ||
                                   free.contains(a.sweepAngleParam);
            } else if (const auto circle = mapping.segmentToCircle.find(i); circle != mapping.segmentToCircle.end()) {
                underConstrained = free.contains(system.entities.requireCircle(circle->second).radiusParam);
            }
        }
        statuses[i] = underConstrained ? SegmentConstraintStatus::underConstrained
                                       : SegmentConstraintStatus::fullyConstrained;
    }
    return statuses;
}

}  // namespace zintrel
