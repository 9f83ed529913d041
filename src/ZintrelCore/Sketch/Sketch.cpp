/*
 * Keeps a sketch consistent while it is edited. One index space runs through the sketch's own
 * segments and on into the reference geometry, and constraints name segments by these indices, so
 * inserting or removing a segment renumbers what follows it. Point moves follow the graph of
 * coincident constraints, which makes joined ends travel together. Corner treatments and their
 * removal combine these parts: they trim or extend the two neighbours, insert or remove the
 * segment between them, and mend the constraints to suit the new numbering.
 */
#include "ZintrelCore/Sketch/Sketch.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "ZintrelCore/Coding/Serialization.hpp"
#include "ZintrelCore/Sketch/SegmentGeometry.hpp"

namespace zintrel::DOdi {
namespace {

// Increments stop here, because adding one to the largest signed value would overflow.
constexpr std::int64_t largestIndex = std::numeric_limits<std::int64_t>::max();
// A corner treatment must leave more than this of each neighbour.
constexpr double shortestRemainder = 1e-9;
// Tangent lines closer to parallel than this meet nowhere.
constexpr double parallelTangents = 1e-12;

// A point reference must match the exact end, while a line reference touches both ends of its
// segment.
bool touchesPoint(const GeometryRef& g, EndpointRef r) {
    return g.kind == GeometryRef::Kind::point ? g.pointRef == r : g.lineSegment == r.segmentIndex;
}

// The point a reference names for moving: a circle's start and end are its one centre.
EndpointRef pointKey(const std::vector<ProfileSegment>& segments, EndpointRef r) {
    if (r.segmentIndex >= 0 && r.segmentIndex < static_cast<std::int64_t>(segments.size()) &&
        segments[static_cast<std::size_t>(r.segmentIndex)].isCircle())
        return EndpointRef::start(r.segmentIndex);
    return r;
}

// A missing segment passes this test and the next one alike, so an absent segment is never
// reported as having the wrong shape; the range check in validateConstraint deals with bad
// indices.
bool isStraight(const std::optional<ProfileSegment>& s) { return !s || s->isGeometricallyLine(); }
bool isCurved(const std::optional<ProfileSegment>& s) { return !s || s->isGeometricallyArc() || s->isCircle(); }

// Finds where the neighbours of a removed corner segment would meet if extended. Two lines use
// their full chords; as soon as one neighbour is an arc, the tangents at the facing ends stand in
// for it. Returns nothing for parallel directions, and also for a zero tangent or a NaN, since the
// comparison is negated.
std::optional<Vec2d> cornerIntersection(const ProfileSegment& p, const ProfileSegment& n) {
    if (p.isGeometricallyLine() && n.isGeometricallyLine()) {
        const Vec2d dp = p.end() - p.start();
        const Vec2d dn = n.end() - n.start();
        const double denominator = cross2(dp, dn);
        if (!(std::abs(denominator) > parallelTangents)) return std::nullopt;
        // For p from (0, 0) to (3, 0) and n from (4, 1) to (4, 3), the denominator is 6 and the
        // numerator 8, so the corner lies 8/6 along p, at (4, 0). A factor above 1 is normal here,
        // because p was trimmed.
        return p.start() + dp * (cross2(n.start() - p.start(), dn) / denominator);
    }
    // This tangent points back into p, but its sign does not matter: the intersection is taken on
    // the whole line through q.
    const Vec2d u = segmentDirectionAtEnd(p);
    const Vec2d v = segmentDirectionAtStart(n);
    const Vec2d q = p.end();
    const double denominator = cross2(u, v);
    if (!(std::abs(denominator) > parallelTangents)) return std::nullopt;
    return q + u * (cross2(n.start() - q, v) / denominator);
}

}  // namespace

Vec2d Sketch::position(EndpointRef ref) const {
    const std::optional<ProfileSegment> s = ref.segmentIndex >= 0 ? segment(ref.segmentIndex) : std::nullopt;
    // The origin, index −1, gets its position here; an index beyond the last reference element
    // gives the same point.
    if (!s) return {0, 0};
    return ref.endpoint == EndpointRef::Endpoint::start ? s->start() : s->end();
}

// ---- Segments and index upkeep ------------------------------------------------------------------

std::int64_t Sketch::totalSegmentCount() const {
    return static_cast<std::int64_t>(segments_.size() + referenceGeometry.size());
}

// Reference elements start directly after the sketch's own segments: with 4 segments and 2
// references, indices 4 and 5 are the references and 6 is nothing. The result is a copy, so
// changing it does not change the sketch.
std::optional<ProfileSegment> Sketch::segment(std::int64_t index) const {
    if (index < 0) return std::nullopt;
    const auto count = static_cast<std::int64_t>(segments_.size());
    if (index < count) return segments_[static_cast<std::size_t>(index)];
    if (index - count < static_cast<std::int64_t>(referenceGeometry.size()))
        return referenceGeometry[static_cast<std::size_t>(index - count)].projectedSegment;
    return std::nullopt;
}

void Sketch::updateSegment(std::int64_t index, const ProfileSegment& segment) {
    if (isSegmentIndex(index)) segments_[static_cast<std::size_t>(index)] = segment;
}

void Sketch::setConstruction(bool flag, std::int64_t index) {
    if (!isSegmentIndex(index)) return;
    if (flag)
        construction_.insert(index);
    else
        construction_.erase(index);
}

std::int64_t Sketch::addSegment(const ProfileSegment& segment) {
    const auto index = static_cast<std::int64_t>(segments_.size());
    segments_.push_back(segment);
    for (SketchConstraint& c : constraints_)
        c.forEachIndex([&](std::int64_t& i, bool) {
            // The new segment takes the index that the first reference element had, so constraints
            // on reference geometry must move up. With 4 segments, a constraint on index 4 named
            // the first reference and has to name 5 afterwards.
            if (i >= index && i < largestIndex) ++i;
        });
    return index;
}

// An index that cannot grow stays as it is: it names nothing either way, and the next removal
// drops its constraint.
void Sketch::shiftIndicesForInsertion(std::int64_t position) {
    for (SketchConstraint& c : constraints_)
        c.forEachIndex([&](std::int64_t& i, bool) {
            if (i >= position && i < largestIndex) ++i;
        });
    // The keys of a set cannot be changed in place, so the renumbered indices are gathered in a
    // second set.
    std::set<std::int64_t> shifted;
    for (const std::int64_t i : construction_) shifted.insert(i >= position && i < largestIndex ? i + 1 : i);
    construction_ = std::move(shifted);
}

void Sketch::insertSegment(const ProfileSegment& segment, std::int64_t position) {
    const auto count = static_cast<std::int64_t>(segments_.size());
    // Out-of-range positions are clamped: with 4 segments, 9 appends at 4 and −2 inserts at 0. The
    // renumbering must use the clamped value, or indices would shift from a place where nothing
    // was inserted.
    const std::int64_t p = std::max(std::min(position, count), std::int64_t{0});
    segments_.insert(segments_.begin() + p, segment);
    shiftIndicesForInsertion(p);
}

// Removes the segment together with the constraints that name it, then closes the gap in the
// numbering. Constraints that name p have to go before the shift: afterwards the former p + 1 is
// called p as well, and the two could no longer be told apart.
void Sketch::removeSegment(std::int64_t p) {
    if (!isSegmentIndex(p)) return;
    segments_.erase(segments_.begin() + p);
    std::erase_if(constraints_, [&](const SketchConstraint& c) {
        bool uses = false;
        c.forEachIndex([&](std::int64_t i, bool) { uses = uses || i == p; });
        return uses;
    });
    for (SketchConstraint& c : constraints_)
        c.forEachIndex([&](std::int64_t& i, bool) {
            // Reference indices lie above p too, so they follow their elements down by one.
            if (i > p) --i;
        });
    // The total is taken after the erase, so it fits the shifted indices. Anything still at or
    // above it names no segment and no reference element, and its constraint goes as well.
    const std::int64_t total = totalSegmentCount();
    std::erase_if(constraints_, [&](const SketchConstraint& c) {
        bool orphan = false;
        c.forEachIndex([&](std::int64_t i, bool) { orphan = orphan || i >= total; });
        return orphan;
    });
    construction_.erase(p);
    std::set<std::int64_t> shifted;
    for (const std::int64_t i : construction_) shifted.insert(i > p ? i - 1 : i);
    construction_ = std::move(shifted);
}

// Negative indices, such as the −1 of the origin, are left out; a segment named twice appears
// twice.
std::vector<std::int64_t> Sketch::segmentIndices(const SketchConstraint& constraint) {
    std::vector<std::int64_t> indices;
    constraint.forEachIndex([&](std::int64_t i, bool) {
        if (i >= 0) indices.push_back(i);
    });
    return indices;
}

std::optional<SketchConstraint> Sketch::remapConstraintIndices(
    const SketchConstraint& constraint, const std::unordered_map<std::int64_t, std::int64_t>& map) {
    SketchConstraint result = constraint;
    bool complete = true;
    result.forEachIndex([&](std::int64_t& i, bool isPoint) {
        // The origin belongs to no segment, so it stays as it is and needs no entry in the map.
        if (isPoint && i == -1) return;
        const auto found = map.find(i);
        if (found == map.end())
            complete = false;
        else
            i = found->second;
    });
    // One index without an entry rejects the whole constraint, so a half-translated one never
    // reaches the caller.
    if (!complete) return std::nullopt;
    return result;
}

// ---- Coincidence and moves -----------------------------------------------------------------------

std::vector<EndpointRef> Sketch::coincidentEndpoints(EndpointRef ref) const {
    // Breadth-first search over the coincident constraints, so indirect links count: with A–B and
    // B–C stored, A yields B and C. Marking a point as visited when it is queued ends the search
    // on loops and keeps each point single. The starting point is marked too, and so is absent
    // from the result.
    std::set<EndpointRef> visited{ref};
    std::deque<EndpointRef> queue{ref};
    std::vector<EndpointRef> result;
    while (!queue.empty()) {
        const EndpointRef current = queue.front();
        queue.pop_front();
        for (const SketchConstraint& c : constraints_) {
            if (c.kind != SketchConstraint::Kind::coincident) continue;
            std::optional<EndpointRef> other;
            if (c.point1 == current && !visited.contains(c.point2))
                other = c.point2;
            else if (c.point2 == current && !visited.contains(c.point1))
                other = c.point1;
            if (!other) continue;
            visited.insert(*other);
            queue.push_back(*other);
            result.push_back(*other);
        }
    }
    return result;
}

bool Sketch::areCoincident(EndpointRef a, EndpointRef b) const {
    if (a == b) return true;
    const std::vector<EndpointRef> group = coincidentEndpoints(a);
    return std::find(group.begin(), group.end(), b) != group.end();
}

// Pairs each constraint with its position in the list, the index that removeConstraint and
// replaceConstraint take. The positions hold only until a constraint is removed, since later ones
// then move down. What counts as touching depends on the kind: points match by exact end, segments
// by index.
std::vector<std::pair<std::int64_t, SketchConstraint>> Sketch::constraintsForEndpoint(EndpointRef r) const {
    using Kind = SketchConstraint::Kind;
    std::vector<std::pair<std::int64_t, SketchConstraint>> result;
    for (std::size_t k = 0; k < constraints_.size(); ++k) {
        const SketchConstraint& c = constraints_[k];
        bool touches = false;
        switch (c.kind) {
            case Kind::coincident:
                touches = c.point1 == r || c.point2 == r;
                break;
            case Kind::distance:
            case Kind::horizontalDistance:
            case Kind::verticalDistance:
                touches = touchesPoint(c.geometry1, r) || touchesPoint(c.geometry2, r);
                break;
            case Kind::pointOnLine:
            case Kind::pointOnCircle:
            case Kind::midpoint:
                // The constraint concerns the point itself as well as the carrier segment, and
                // both ends of the carrier count as touched.
                touches = c.point1 == r || c.segment1 == r.segmentIndex;
                break;
            case Kind::symmetric:
                touches = c.point1 == r || c.point2 == r || c.segment1 == r.segmentIndex;
                break;
            case Kind::fixed:
                touches = c.point1 == r;
                break;
            default:
                // The remaining kinds are matched by segment alone, so either end of a named
                // segment finds them.
                c.forEachIndex([&](std::int64_t i, bool) { touches = touches || i == r.segmentIndex; });
                break;
        }
        if (touches) result.emplace_back(static_cast<std::int64_t>(k), c);
    }
    return result;
}

void Sketch::setEndpointPosition(EndpointRef ref, Vec2d point) {
    // Only the sketch's own segments are written. The origin and reference elements may be members
    // of a coincident group, but they keep their place.
    if (!isSegmentIndex(ref.segmentIndex)) return;
    ProfileSegment& s = segments_[static_cast<std::size_t>(ref.segmentIndex)];
    s = ref.endpoint == EndpointRef::Endpoint::end ? s.withEnd(point) : s.withStart(point);
}

// Moves the point and everything coincident with it, directly or through other points, by the same
// offset. Each point is moved from its own position and not set to a common one, so a small gap
// between joined points is preserved.
void Sketch::moveEndpoint(EndpointRef ref, Vec2d offset) {
    std::vector<EndpointRef> list{ref};
    const std::vector<EndpointRef> group = coincidentEndpoints(ref);
    list.insert(list.end(), group.begin(), group.end());
    std::set<EndpointRef> moved;
    for (const EndpointRef q : list) {
        // If both ends of a circle are in the group, they share one key and the second insert
        // fails. Otherwise an offset of (1, 0) would move the centre by (2, 0).
        if (!isSegmentIndex(q.segmentIndex) || !moved.insert(pointKey(segments_, q)).second) continue;
        setEndpointPosition(q, position(q) + offset);
    }
}

// Leaves coincident partners where they are, unlike moveEndpoint.
void Sketch::moveEndpointDirect(EndpointRef ref, Vec2d offset) {
    if (isSegmentIndex(ref.segmentIndex)) setEndpointPosition(ref, position(ref) + offset);
}

void Sketch::moveSegment(std::int64_t index, Vec2d offset) {
    if (!isSegmentIndex(index)) return;
    const std::vector<EndpointRef> startGroup = coincidentEndpoints(EndpointRef::start(index));
    const std::vector<EndpointRef> endGroup = coincidentEndpoints(EndpointRef::end(index));
    ProfileSegment& s = segments_[static_cast<std::size_t>(index)];
    s = s.translated(offset);
    std::set<EndpointRef> moved;
    for (const auto* group : {&startGroup, &endGroup})
        for (const EndpointRef q : *group) {
            // The segment's own ends have already moved with the translation; they can turn up in
            // a group when its start and end are joined to each other.
            if (q.segmentIndex == index || !isSegmentIndex(q.segmentIndex)) continue;
            // A point tied to both ends of the segment is in both groups but may take the offset
            // only once.
            if (!moved.insert(pointKey(segments_, q)).second) continue;
            setEndpointPosition(q, position(q) + offset);
        }
}

// ---- Constraints ---------------------------------------------------------------------------------

std::optional<ConstraintError> Sketch::validateConstraint(const SketchConstraint& c) const {
    using Kind = SketchConstraint::Kind;
    // A plain segment index below 0, or a point's below −1 (the origin), names nothing.
    std::optional<ConstraintError> rangeError;
    const std::int64_t total = totalSegmentCount();
    c.forEachIndex([&](std::int64_t i, bool isPoint) {
        if (rangeError) return;
        // With a total of 6, a point may use −1 to 5 and a plain segment index 0 to 5.
        if (i >= total || i < (isPoint ? -1 : 0)) rangeError = ConstraintError::invalidSegmentIndex(i);
    });
    if (rangeError) return rangeError;

    const auto straight = [&](std::int64_t s) -> std::optional<ConstraintError> {
        if (isStraight(segment(s))) return std::nullopt;
        return ConstraintError::notALineSegment(s);
    };
    const auto curved = [&](std::int64_t s) -> std::optional<ConstraintError> {
        if (isCurved(segment(s))) return std::nullopt;
        return ConstraintError::notAnArcSegment(s);
    };
    // Used for horizontal and vertical only, which are fully described by their kind and one
    // segment.
    const auto duplicate = [&]() -> std::optional<ConstraintError> {
        for (const SketchConstraint& existing : constraints_)
            if (existing.kind == c.kind && existing.segment1 == c.segment1) return ConstraintError::duplicateConstraint();
        return std::nullopt;
    };
    switch (c.kind) {
        case Kind::coincident:
            // The test covers the whole group: with A–B and B–C stored, A–C is refused although no
            // such constraint exists. A point is also refused as a partner for itself.
            if (areCoincident(c.point1, c.point2)) return ConstraintError::alreadyCoincident(c.point1, c.point2);
            return std::nullopt;
        case Kind::horizontal:
        case Kind::vertical:
            if (auto e = straight(c.segment1)) return e;
            return duplicate();
        case Kind::distance:
        case Kind::horizontalDistance:
        case Kind::verticalDistance:
            for (const GeometryRef* g : {&c.geometry1, &c.geometry2})
                if (g->kind == GeometryRef::Kind::line)
                    if (auto e = straight(g->lineSegment)) return e;
            return std::nullopt;
        case Kind::lineLength:
        case Kind::pointOnLine:
        case Kind::midpoint:
        case Kind::symmetric:
            return straight(c.segment1);
        case Kind::radius:
        case Kind::pointOnCircle:
            return curved(c.segment1);
        case Kind::diameter: {
            const std::optional<ProfileSegment> s = segment(c.segment1);
            // Narrower than the radius check above, which also accepts arcs.
            if (s && !s->isCircle()) return ConstraintError::notACircleSegment(c.segment1);
            return std::nullopt;
        }
        case Kind::angle:
        case Kind::parallel:
        case Kind::perpendicular:
        case Kind::equalLength:
            if (auto e = straight(c.segment1)) return e;
            return straight(c.segment2);
        case Kind::equalRadius:
            if (auto e = curved(c.segment1)) return e;
            return curved(c.segment2);
        case Kind::tangent:
        case Kind::fixed:
            return std::nullopt;
    }
    return std::nullopt;
}

// Returns the position of the new constraint, or the reason it was refused, in which case the list
// is unchanged.
std::variant<std::int64_t, ConstraintError> Sketch::addConstraint(const SketchConstraint& constraint) {
    if (std::optional<ConstraintError> error = validateConstraint(constraint)) return *error;
    constraints_.push_back(constraint);
    return static_cast<std::int64_t>(constraints_.size()) - 1;
}

// Later constraints move down one place, so positions obtained earlier must be looked up again.
void Sketch::removeConstraint(std::int64_t index) {
    if (index >= 0 && index < static_cast<std::int64_t>(constraints_.size())) constraints_.erase(constraints_.begin() + index);
}

void Sketch::replaceConstraint(std::int64_t index, const SketchConstraint& constraint) {
    if (index >= 0 && index < static_cast<std::int64_t>(constraints_.size()))
        constraints_[static_cast<std::size_t>(index)] = constraint;
}

// ---- Corners -------------------------------------------------------------------------------------

std::optional<std::int64_t> Sketch::applyFillet(std::int64_t index, double radius) {
    return applyCornerTreatment(index, radius, true);
}

std::optional<std::int64_t> Sketch::applyChamfer(std::int64_t index, double distance) {
    return applyCornerTreatment(index, distance, false);
}

// Matches the pair in either order, but only when one constraint names both points; a link through
// a third point is not found.
bool Sketch::removeFirstCoincident(EndpointRef a, EndpointRef b) {
    const auto found = std::find_if(constraints_.begin(), constraints_.end(), [&](const SketchConstraint& c) {
        return c.kind == SketchConstraint::Kind::coincident &&
               ((c.point1 == a && c.point2 == b) || (c.point1 == b && c.point2 == a));
    });
    if (found == constraints_.end()) return false;
    constraints_.erase(found);
    return true;
}

bool Sketch::removeTangentConstraint(std::int64_t p, std::int64_t q) {
    const auto found = std::find_if(constraints_.begin(), constraints_.end(), [&](const SketchConstraint& c) {
        return c.kind == SketchConstraint::Kind::tangent &&
               ((c.segment1 == p && c.segment2 == q) || (c.segment1 == q && c.segment2 == p));
    });
    if (found == constraints_.end()) return false;
    constraints_.erase(found);
    return true;
}

// Cuts the corner at the end of segment i by distance d on both sides and puts the new segment
// between the two neighbours. Returns the index of the new segment. All refusals come before the
// first write, so an empty result means an unchanged sketch.
std::optional<std::int64_t> Sketch::applyCornerTreatment(std::int64_t i, double d, bool isFillet) {
    // A zero, negative or non-finite distance makes no corner: it would insert a degenerate segment
    // or move the neighbours' ends outwards.
    if (!isSegmentIndex(i) || !std::isfinite(d) || !(d > 0)) return std::nullopt;
    const auto count = static_cast<std::int64_t>(segments_.size());
    std::int64_t b = 0;
    if (i + 1 < count)
        b = i + 1;
    else if (i == 0)
        return std::nullopt;
    const ProfileSegment a = segments_[static_cast<std::size_t>(i)];
    const ProfileSegment next = segments_[static_cast<std::size_t>(b)];
    const auto plainCorner = [](const ProfileSegment& s) {
        return s.kind() == ProfileSegment::Kind::line || s.kind() == ProfileSegment::Kind::arc;
    };
    if (!plainCorner(a) || !plainCorner(next)) return std::nullopt;
    const Vec2d corner = a.end();
    const Vec2d dA = segmentDirectionAtEnd(a);
    const Vec2d dB = segmentDirectionAtStart(next);
    // Both neighbours must be longer than the cut, so d = 1 on a line of length 1 is refused.
    // Degenerate lines, whose direction is (0, 0), fail here too.
    if (!(d < segmentLength(a) - shortestRemainder) || !(d < segmentLength(next) - shortestRemainder))
        return std::nullopt;
    // Both directions point away from the corner. For lines (0, 0)–(4, 0) and (4, 0)–(4, 3) with d
    // = 1, they are (−1, 0) and (0, 1), so the cut runs from (3, 0) to (4, 1). Their cross product
    // is −1, a left turn, hence a counterclockwise fillet, centred at (3, 1).
    const Vec2d from = corner + d * dA;
    const Vec2d to = corner + d * dB;
    segments_[static_cast<std::size_t>(i)] = a.withEnd(from);
    segments_[static_cast<std::size_t>(b)] = next.withStart(to);
    const ArcDirection direction =
        cross2(dA, dB) < 0 ? ArcDirection::counterclockwise : ArcDirection::clockwise;
    const ProfileSegment inserted =
        isFillet ? ProfileSegment::fillet(from, to, d, direction) : ProfileSegment::chamfer(from, to);
    insertSegment(inserted, i + 1);
    // The insertion pushed the following segment from i + 1 to i + 2, but a wrapped partner stays
    // at 0.
    const std::int64_t bNew = b == 0 ? 0 : i + 2;
    // The insertion has already renumbered the constraints, so the old joint is looked up under
    // bNew. If it stayed, it would still tie together two ends that are now apart.
    removeFirstCoincident(EndpointRef::end(i), EndpointRef::start(bNew));
    std::vector<SketchConstraint> added{SketchConstraint::coincident(EndpointRef::end(i), EndpointRef::start(i + 1)),
                                        SketchConstraint::coincident(EndpointRef::end(i + 1), EndpointRef::start(bNew))};
    if (isFillet) {
        added.push_back(SketchConstraint::tangent(i, i + 1));
        added.push_back(SketchConstraint::tangent(i + 1, bNew));
    }
    for (const SketchConstraint& c : added) addConstraint(c);
    return i + 1;
}

// Undoes a corner treatment: the neighbours in list order, wrapping at both ends, are extended to
// their common corner and joined directly. Returns false, with nothing changed, for other segments
// or when there is no neighbour.
bool Sketch::removeFilletOrChamfer(std::int64_t i) {
    if (!isSegmentIndex(i)) return false;
    const ProfileSegment x = segments_[static_cast<std::size_t>(i)];
    if (!x.isFillet() && !x.isChamfer()) return false;
    const auto last = static_cast<std::int64_t>(segments_.size()) - 1;
    if (last == 0) return false;
    const std::int64_t next = i == last ? 0 : i + 1;
    const std::int64_t prev = i == 0 ? last : i - 1;
    if (prev == i) return false;
    const ProfileSegment p = segments_[static_cast<std::size_t>(prev)];
    const ProfileSegment n = segments_[static_cast<std::size_t>(next)];
    // These calls still use the numbering from before the removal; removeSegment below drops
    // whatever else names i.
    removeFirstCoincident(EndpointRef::end(prev), EndpointRef::start(i));
    removeFirstCoincident(EndpointRef::end(i), EndpointRef::start(next));
    removeTangentConstraint(prev, i);
    removeTangentConstraint(i, next);
    if (const std::optional<Vec2d> corner = cornerIntersection(p, n)) {
        segments_[static_cast<std::size_t>(prev)] = p.withEnd(*corner);
        // With only two segments, prev and next are the same one. Reading it again from the list,
        // instead of using the copy n, keeps the end that was just written.
        segments_[static_cast<std::size_t>(next)] = segments_[static_cast<std::size_t>(next)].withStart(*corner);
    } else {
        // Without a common corner, the neighbours take the end points of the segment being
        // removed.
        segments_[static_cast<std::size_t>(prev)] = p.withEnd(x.start());
        segments_[static_cast<std::size_t>(next)] = segments_[static_cast<std::size_t>(next)].withStart(x.end());
    }
    removeSegment(i);
    // Indices above i have dropped by one. Removing segment 0 of 4 gives prev = 3 and next = 1,
    // which become 2 and 0.
    const std::int64_t prevNew = prev > i ? prev - 1 : prev;
    const std::int64_t nextNew = next > i ? next - 1 : next;
    addConstraint(SketchConstraint::coincident(EndpointRef::end(prevNew), EndpointRef::start(nextNew)));
    return true;
}

}  // namespace zintrel::DOdi

namespace zintrel {
void Codec<DOdi::Sketch>::encode(Encoder& encoder, const DOdi::Sketch& sketch) {
    KeyedEncoder record = encoder.keyed();
    record.encode("id", sketch.id());
    record.encode("name", sketch.name);
    record.encode("plane", sketch.plane);
    record.encode("segments", sketch.segments());
    record.encode("constraints", sketch.constraints());
    // Empty collections are left out of the record; decoding turns a missing key back into an
    // empty collection.
    if (!sketch.constructionSegmentIndices().empty())
        record.encode("constructionSegmentIndices", sketch.constructionSegmentIndices());
    if (!sketch.referenceGeometry.empty()) record.encode("referenceGeometry", sketch.referenceGeometry);
}

DOdi::Sketch Codec<DOdi::Sketch>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    auto id = record.decode<UUID>("id");
    auto name = record.decode<std::string>("name");
    auto plane = record.decode<DOdi::SketchPlane>("plane");
    auto segments = record.decode<std::vector<DOdi::ProfileSegment>>("segments");
    auto constraints = record.decode<std::vector<DOdi::SketchConstraint>>("constraints");
    auto construction = record.decodeIfPresent<std::set<std::int64_t>>("constructionSegmentIndices");
    auto references = record.decodeIfPresent<std::vector<DOdi::ReferenceElement>>("referenceGeometry");
    return DOdi::Sketch(id, std::move(name), plane, std::move(segments), std::move(constraints),
                        construction.value_or(std::set<std::int64_t>{}),
                        references.value_or(std::vector<DOdi::ReferenceElement>{}));
}
}  // namespace zintrel
