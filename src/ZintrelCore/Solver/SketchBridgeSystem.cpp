// The sketch bridge's translation: merge groups, entities in their fixed order, arc ties and the
// stored constraints one by one.
#include <cmath>
#include <memory>
#include <optional>
#include <set>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Solver/BridgeConstraints.hpp"
#include "ZintrelCore/Solver/SketchConstraintBridge.hpp"
#include "ZintrelCore/Solver/internal/SketchBridgeSystem.hpp"

namespace zintrel {

// An arc given by its ends becomes a centre, a start angle and a signed sweep. The centre stands
// on the chord's perpendicular bisector, √(r² − h²) from the midpoint: left of start→end when
// counter-clockwise, right when clockwise, which picks the arc of at most half a turn. From (1,0)
// to (0,1) with radius 1, counter-clockwise gives centre (0,0) and sweep π/2, clockwise gives
// centre (1,1) and sweep −π/2.
ArcCenter SketchConstraintBridge::arcEndpointsToCenter(Vec2d start, Vec2d end, double radius, bool clockwise) {
    const double h = length(end - start) / 2;
    // A radius short of half the chord is taken as half the chord, so a half circle's centre lies
    // exactly on the chord's midpoint (pushing the radius past it would move the centre off by
    // √(2h·ε)). NaN reads as too short.
    double r = std::fabs(radius);
    if (!(r > h)) r = h;
    // The distance from the chord's midpoint to the centre. After the step above r is at least h,
    // and the max keeps a rounding error from putting a negative number under the root.
    const double d = std::sqrt(std::max(r * r - h * h, 0.0));
    const double s = clockwise ? -1.0 : 1.0;
    const double dx = end.x - start.x;
    const double dy = end.y - start.y;
    const Vec2d m = (start + end) / 2.0;
    // Ends that meet have no chord to stand on; the centre is put as for a chord along +x, so the
    // system stays finite and the arc's ties can pull it open.
    const Vec2d c = h > 0 ? Vec2d{m.x + s * d * -dy / (2 * h), m.y + s * d * dx / (2 * h)} : Vec2d{m.x, m.y + s * r};
    const double startAngle = std::atan2(start.y - c.y, start.x - c.x);
    // The difference of two atan2 results lies between −2π and 2π, so one added or subtracted turn
    // is enough to give it the sign of the direction. In the clockwise case from (1,0) to (0,1)
    // the angles are −π/2 and π, their difference is 3π/2, and taking off 2π leaves −π/2. Ends
    // that meet give a sweep of 0 in either direction.
    double sweep = std::atan2(end.y - c.y, end.x - c.x) - startAngle;
    if (!clockwise && sweep < 0) sweep += twoPi;
    if (clockwise && sweep > 0) sweep -= twoPi;
    return {c, startAngle, sweep};
}

namespace sketchbridge {
namespace {

using DOdi::EndpointRef;
using DOdi::GeometryRef;
using DOdi::ProfileSegment;
using DOdi::Sketch;
using DOdi::SketchConstraint;
using Kind = SketchConstraint::Kind;
using MergeGroups = std::map<EndpointRef, EndpointRef>;

// A held parameter: p − value. It pins the radius and angles of projected circles and arcs, which
// nothing else ties to their fixed points.
class HeldParameterConstraint final : public IdentifiedConstraint {
public:
    HeldParameterConstraint(ConstraintID id, ParamID p, double v) : IdentifiedConstraint(id), param(p), value(v) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore&) const override {
        // The residual is linear in the one parameter and zero exactly when it equals the stored
        // value.
        return {ConstraintExpression::parameter(param) - ConstraintExpression::constant(value)};
    }
    // The constraint hangs on a parameter and not on an entity, so it has no entity to report.
    std::vector<EntityID> referencedEntities() const override { return {}; }

    const ParamID param;
    const double value;
};

// The state that the create, tie and translate steps below pass along. The sketch, the fixed
// positions and the mapping belong to the caller and must outlive it; the system is its own and is
// moved out at the end of buildSystem.
struct Build {
    const Sketch& sketch;
    const std::map<EndpointRef, Vec2d>& fixedPositions;
    // Filled as the entities are made; later steps find their points, lines, arcs and circles
    // through it, so an entity has to be entered before a step looks it up.
    EntityMapping& mapping;
    ConstraintSystem system;

    // Makes a constraint that no stored sketch constraint stands for. Its ID is drawn from the
    // mapping, as in Translator::make, so both kinds share one source of IDs and the order of the
    // calls decides who gets which. No entry goes into constraintToSketchIndex.
    template <class C, class... Args>
    void append(Args&&... args) {
        system.constraints.push_back(std::make_shared<C>(mapping.takeConstraintID(), std::forward<Args>(args)...));
    }
    void fixPoint(const Point2D& point, Vec2d at) { append<FixedPointConstraint>(point.id, at.x, at.y); }
    // Takes the parameter's present value as its target, so it must be called after the entity has
    // been added with its final value.
    void holdParameter(ParamID param) { append<HeldParameterConstraint>(param, system.params.get(param)); }
};

// Counts the sketch's own segments without the projected edges, whose indices start at this
// number.
std::int64_t segmentCount(const Sketch& sketch) { return static_cast<std::int64_t>(sketch.segments().size()); }

// Finds the representative of a group by following parents until an entry names itself. A
// reference that is not in the map is its own representative and is not added. The second loop
// then points each entry on the path straight at the root: with a→b→c, a lookup of a returns c and
// leaves a→c, so later lookups are short.
EndpointRef find(MergeGroups& parent, EndpointRef ref) {
    EndpointRef root = ref;
    for (auto it = parent.find(root); it != parent.end() && !(it->second == root); it = parent.find(root))
        root = it->second;
    for (auto it = parent.find(ref); it != parent.end() && !(it->second == root); it = parent.find(ref)) {
        const EndpointRef next = it->second;
        it->second = root;
        ref = next;
    }
    return root;
}

// Joins two groups by hanging b's root under a's. Linking the roots and not a and b themselves
// carries along what was joined to either before. Ends already in one group are left alone, so a
// repeated coincidence changes nothing.
void unite(MergeGroups& parent, EndpointRef a, EndpointRef b) {
    const EndpointRef ra = find(parent, a);
    const EndpointRef rb = find(parent, b);
    if (!(ra == rb)) parent[rb] = ra;
}

// Coincidence as topology: end points joined by chains of coincident constraints become one group;
// coincidences with the origin are not merged. A circle's end reference is its centre, so it joins
// its start first.
MergeGroups buildMergeGroups(const Sketch& sketch) {
    MergeGroups parent;
    // Each end starts as a group of its own, so an end without a coincidence still appears in the
    // result.
    for (std::int64_t i = 0; i < segmentCount(sketch); ++i) {
        parent[EndpointRef::start(i)] = EndpointRef::start(i);
        parent[EndpointRef::end(i)] = EndpointRef::end(i);
    }
    for (std::int64_t i = 0; i < segmentCount(sketch); ++i)
        if (sketch.segments()[static_cast<std::size_t>(i)].isCircle()) unite(parent, EndpointRef::start(i), EndpointRef::end(i));
    for (const SketchConstraint& c : sketch.constraints()) {
        // The origin stays out of the groups because it has its own point, fixed at (0,0) by
        // createOrigin; a coincidence with it becomes an equation in Translator::translate.
        if (c.kind != Kind::coincident || c.point1.segmentIndex == -1 || c.point2.segmentIndex == -1) continue;
        unite(parent, c.point1, c.point2);
    }
    MergeGroups groups;
    // Flattens the chains so that callers need one lookup and not a search. The find rewrites
    // values of existing keys but adds none, so the loop over the same map stays valid.
    for (const auto& [ref, unused] : parent) groups[ref] = find(parent, ref);
    return groups;
}

// Makes one solver point per merge group and enters it for each end in the group. Two lines joined
// at one end thus get three points, not four, and the joint needs no equation. Later steps rely on
// an entry for both ends of each of the sketch's own segments.
void createEndpointEntities(Build& b, const MergeGroups& groups) {
    std::map<EndpointRef, EntityID> pointOfGroup;
    for (std::int64_t i = 0; i < segmentCount(b.sketch); ++i) {
        for (const EndpointRef e : {EndpointRef::start(i), EndpointRef::end(i)}) {
            const auto group = groups.find(e);
            const EndpointRef key = group == groups.end() ? e : group->second;
            // The first end to reach a group inserts the slot and gives the point its position;
            // later ends of the group reuse the point even if their own stored position differs.
            // refreshValues must keep to the same choice.
            auto [slot, isNew] = pointOfGroup.try_emplace(key);
            if (isNew) {
                const Vec2d at = b.sketch.position(e);
                slot->second = b.system.entities.addPoint(at.x, at.y, b.system.params).id;
            }
            b.mapping.endpointToEntity[e] = slot->second;
        }
    }
}

bool isOriginPoint(const GeometryRef& ref) { return ref.kind == GeometryRef::Kind::point && ref.pointRef.isOrigin(); }

// Tells whether the system needs a point for the origin. buildSystem adds one only then, so that a
// sketch which does not name it carries no extra parameters and no extra fixing constraint.
bool namesOrigin(const Sketch& sketch) {
    for (const SketchConstraint& c : sketch.constraints()) {
        switch (c.kind) {
            case Kind::coincident:
                if (c.point1.isOrigin() || c.point2.isOrigin()) return true;
                break;
            case Kind::fixed:
                if (c.point1.isOrigin()) return true;
                break;
            case Kind::distance:
            case Kind::horizontalDistance:
            case Kind::verticalDistance:
                // Distances name their points through the two geometry references, not through
                // point1 and point2.
                if (isOriginPoint(c.geometry1) || isOriginPoint(c.geometry2)) return true;
                break;
            default:
                break;
        }
    }
    return false;
}

// Adds the origin as an ordinary point and fixes it, so that constraints can name it like any
// other. The fix is what keeps the solver from moving the origin to meet a distance or a
// coincidence.
void createOrigin(Build& b) {
    const Point2D origin = b.system.entities.addPoint(0, 0, b.system.params);
    b.mapping.endpointToEntity[EndpointRef::origin] = origin.id;
    b.fixPoint(origin, {0, 0});
}

// Projected edges are held where the projection put them: their end points and arc centres are
// fixed, and the radius and angles of projected circles and arcs are held, so they add no freedom.
void createReferenceGeometryEntities(Build& b) {
    const std::int64_t count = segmentCount(b.sketch);
    for (std::size_t k = 0; k < b.sketch.referenceGeometry.size(); ++k) {
        // Projected edges are numbered on from the sketch's own segments: with four of those, the
        // first projected edge has index 4. Stored constraints can name it by that index in the
        // same maps.
        const std::int64_t x = count + static_cast<std::int64_t>(k);
        const ProfileSegment& segment = b.sketch.referenceGeometry[k].projectedSegment;
        // The ends of projected edges are given points of their own and are not merged, not even
        // with a drawn end that is coincident with them. That coincidence is met by a constraint
        // between two different points.
        const Point2D start = b.system.entities.addPoint(segment.start().x, segment.start().y, b.system.params);
        b.mapping.endpointToEntity[EndpointRef::start(x)] = start.id;
        b.fixPoint(start, segment.start());
        const Point2D end = b.system.entities.addPoint(segment.end().x, segment.end().y, b.system.params);
        b.mapping.endpointToEntity[EndpointRef::end(x)] = end.id;
        b.fixPoint(end, segment.end());
        if (segment.isGeometricallyLine()) {
            b.mapping.segmentToLine[x] = b.system.entities.addLine(start.id, end.id).id;
        } else if (segment.isCircle()) {
            // The start point serves as the circle's centre, so fixing it and holding the radius
            // leaves the circle no freedom.
            const Circle2D circle = b.system.entities.addCircle(start.id, segment.radius(), b.system.params);
            b.mapping.segmentToCircle[x] = circle.id;
            b.holdParameter(circle.radiusParam);
        } else {
            const ArcCenter c = SketchConstraintBridge::arcEndpointsToCenter(
                segment.start(), segment.end(), segment.radius(), segment.direction() == ArcDirection::clockwise);
            const Point2D center = b.system.entities.addPoint(c.center.x, c.center.y, b.system.params);
            b.fixPoint(center, c.center);
            // The arc refers to its centre alone and not to its end points. Fixing those ends does
            // not hold it, so its radius and both angles are held one by one below.
            const Arc2D arc =
                b.system.entities.addArc(center.id, segment.radius(), c.startAngle, c.sweepAngle, b.system.params);
            b.mapping.segmentToArc[x] = arc.id;
            b.holdParameter(arc.radiusParam);
            b.holdParameter(arc.startAngleParam);
            b.holdParameter(arc.sweepAngleParam);
        }
    }
}

// Adds the lines, circles and arcs of the sketch's own segments on the points already made. It
// reads them with at(), which throws for a missing end, so createEndpointEntities has to run
// first. Unlike projected edges, nothing is fixed or held here.
void createSegmentEntities(Build& b) {
    for (std::int64_t i = 0; i < segmentCount(b.sketch); ++i) {
        const ProfileSegment& segment = b.sketch.segments()[static_cast<std::size_t>(i)];
        const EntityID start = b.mapping.endpointToEntity.at(EndpointRef::start(i));
        if (segment.isGeometricallyLine()) {
            const EntityID end = b.mapping.endpointToEntity.at(EndpointRef::end(i));
            b.mapping.segmentToLine[i] = b.system.entities.addLine(start, end).id;
        } else if (segment.isCircle()) {
            b.mapping.segmentToCircle[i] = b.system.entities.addCircle(start, segment.radius(), b.system.params).id;
        } else {
            const ArcCenter c = SketchConstraintBridge::arcEndpointsToCenter(
                b.sketch.position(EndpointRef::start(i)), b.sketch.position(EndpointRef::end(i)), segment.radius(),
                segment.direction() == ArcDirection::clockwise);
            // Each arc gets a new centre point that has no entry in endpointToEntity; it is
            // reached through the arc's centerPointID, as refreshValues does.
            const Point2D center = b.system.entities.addPoint(c.center.x, c.center.y, b.system.params);
            b.mapping.segmentToArc[i] =
                b.system.entities.addArc(center.id, segment.radius(), c.startAngle, c.sweepAngle, b.system.params).id;
        }
    }
}

template <class Map>
std::optional<EntityID> lookUp(const Map& map, const typename Map::key_type& key) {
    const auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

// Binds each drawn arc to its two end points, since the arc entity holds just centre, radius and
// angles. Without these two constraints the solver could move the ends and leave the arc behind.
// Projected arcs are not tied, as they are held in place already.
void tieArcsToEndpoints(Build& b) {
    for (std::int64_t i = 0; i < segmentCount(b.sketch); ++i) {
        if (!b.sketch.segments()[static_cast<std::size_t>(i)].isGeometricallyArc()) continue;
        const auto arc = lookUp(b.mapping.segmentToArc, i);
        const auto start = lookUp(b.mapping.endpointToEntity, EndpointRef::start(i));
        const auto end = lookUp(b.mapping.endpointToEntity, EndpointRef::end(i));
        if (!arc || !start || !end) continue;
        b.append<ArcEndpointConstraint>(*arc, *start, true);
        b.append<ArcEndpointConstraint>(*arc, *end, false);
    }
}

// Looks up the solver objects a stored constraint names; any missing one yields no constraint.
class Translator {
public:
    explicit Translator(Build& b) : b_(b) {}

    std::optional<EntityID> point(EndpointRef ref) const { return lookUp(b_.mapping.endpointToEntity, ref); }
    std::optional<EntityID> line(std::int64_t i) const { return lookUp(b_.mapping.segmentToLine, i); }
    std::optional<EntityID> arc(std::int64_t i) const { return lookUp(b_.mapping.segmentToArc, i); }
    std::optional<EntityID> circle(std::int64_t i) const { return lookUp(b_.mapping.segmentToCircle, i); }
    // The radius parameter of an arc or a circle, which lets radius constraints treat both alike.
    // A line has none and gives nullopt.
    std::optional<ParamID> radius(std::int64_t i) const {
        if (const auto a = arc(i)) return b_.system.entities.arc(*a)->radiusParam;
        if (const auto c = circle(i)) return b_.system.entities.circle(*c)->radiusParam;
        return std::nullopt;
    }

    // Turns one stored constraint into a solver constraint, or returns null when something it
    // names has no solver object. The lookups come before make, so a constraint that is dropped
    // uses up no ID.
    ConstraintRef translate(const SketchConstraint& c) const {
        switch (c.kind) {
            case Kind::coincident: {
                const auto a = point(c.point1);
                const auto p = point(c.point2);
                // Merged ends share one point and are coincident already; an equation between a
                // point and itself would add nothing but a redundant row. Coincidences with the
                // origin or with a projected edge join two different points and go on to the next
                // line.
                if (!a || !p || *a == *p) return nullptr;
                return make<CoincidentConstraint>(*a, *p);
            }
            case Kind::horizontal:
                return withLine<HorizontalConstraint>(c.segment1);
            case Kind::vertical:
                return withLine<VerticalConstraint>(c.segment1);
            case Kind::distance:
                return distance(c);
            case Kind::horizontalDistance:
                return pointPair<HorizontalDistanceConstraint>(c);
            case Kind::verticalDistance:
                return pointPair<VerticalDistanceConstraint>(c);
            case Kind::lineLength: {
                const auto l = line(c.segment1);
                if (!l) return nullptr;
                // A length is the distance between the line's two end points, so no constraint of
                // its own is needed.
                const LineSegment2D segment = *b_.system.entities.line(*l);
                return make<PointPointDistanceConstraint>(segment.startPointID, segment.endPointID, c.value);
            }
            case Kind::radius: {
                const auto r = radius(c.segment1);
                return r ? make<RadiusValueConstraint>(*r, c.value) : nullptr;
            }
            case Kind::diameter: {
                const auto circleID = circle(c.segment1);
                if (!circleID) return nullptr;
                // The solver's parameter is the radius, so the value is halved: a diameter of 10
                // asks for a radius of 5.
                return make<RadiusValueConstraint>(b_.system.entities.circle(*circleID)->radiusParam, c.value * 0.5);
            }
            case Kind::angle:
                return withTwoLines<AngleConstraint>(c, c.value);
            case Kind::parallel:
                return withTwoLines<ParallelConstraint>(c);
            case Kind::perpendicular:
                return withTwoLines<PerpendicularConstraint>(c);
            case Kind::tangent:
                return tangent(c.segment1, c.segment2);
            case Kind::equalLength:
                return withTwoLines<EqualLengthConstraint>(c);
            case Kind::equalRadius: {
                const auto a = radius(c.segment1);
                const auto r = radius(c.segment2);
                // Either side may be an arc or a circle, as both are compared by their radius
                // parameter.
                return a && r ? make<EqualRadiusConstraint>(*a, *r) : nullptr;
            }
            case Kind::pointOnLine: {
                const auto p = point(c.point1);
                const auto l = line(c.segment1);
                return p && l ? make<PointOnLineConstraint>(*p, *l) : nullptr;
            }
            case Kind::pointOnCircle: {
                const auto p = point(c.point1);
                if (!p) return nullptr;
                if (const auto circleID = circle(c.segment1)) return make<PointOnCircleConstraint>(*p, *circleID);
                if (const auto arcID = arc(c.segment1)) return make<PointOnArcConstraint>(*p, *arcID);
                return nullptr;
            }
            case Kind::symmetric: {
                const auto a = point(c.point1);
                const auto p = point(c.point2);
                const auto l = line(c.segment1);
                return a && p && l ? make<SymmetricConstraint>(*a, *p, *l) : nullptr;
            }
            case Kind::midpoint: {
                const auto p = point(c.point1);
                const auto l = line(c.segment1);
                return p && l ? make<MidpointConstraint>(*p, *l) : nullptr;
            }
            case Kind::fixed: {
                const auto p = point(c.point1);
                if (!p) return nullptr;
                const auto fixedAt = b_.fixedPositions.find(c.point1);
                // A position given by the caller goes before the one stored in the sketch. The
                // chosen target becomes part of the constraint, and refreshValues does not change
                // it; keyOf therefore records the sketch position when that is the one used.
                const Vec2d at = fixedAt != b_.fixedPositions.end() ? fixedAt->second : b_.sketch.position(c.point1);
                return make<FixedPointConstraint>(*p, at.x, at.y);
            }
        }
        // The cases above all return, so this is reached only by a kind that is not among them.
        return nullptr;
    }

private:
    // Draws the next ID and builds the constraint. The method can be const and still advance the
    // mapping, because b_ is a reference.
    template <class C, class... Args>
    ConstraintRef make(Args&&... args) const {
        return std::make_shared<C>(b_.mapping.takeConstraintID(), std::forward<Args>(args)...);
    }
    template <class C>
    ConstraintRef withLine(std::int64_t i) const {
        const auto l = line(i);
        return l ? make<C>(*l) : nullptr;
    }
    // Anything in extra is passed on after the two lines; the angle constraint gets its value that
    // way.
    template <class C, class... Extra>
    ConstraintRef withTwoLines(const SketchConstraint& c, Extra... extra) const {
        const auto a = line(c.segment1);
        const auto l = line(c.segment2);
        return a && l ? make<C>(*a, *l, extra...) : nullptr;
    }
    std::optional<EntityID> pointOf(const GeometryRef& ref) const {
        return ref.kind == GeometryRef::Kind::point ? point(ref.pointRef) : std::nullopt;
    }
    std::optional<EntityID> lineOf(const GeometryRef& ref) const {
        return ref.kind == GeometryRef::Kind::line ? line(ref.lineSegment) : std::nullopt;
    }
    template <class C>
    ConstraintRef pointPair(const SketchConstraint& c) const {
        const auto a = pointOf(c.geometry1);
        const auto p = pointOf(c.geometry2);
        return a && p ? make<C>(*a, *p, c.value) : nullptr;
    }
    // Picks the constraint by what the two references are: two points, or a point and a line in
    // either order. The mixed case is sorted first so that the point is always passed before the
    // line.
    ConstraintRef distance(const SketchConstraint& c) const {
        const bool firstIsPoint = c.geometry1.kind == GeometryRef::Kind::point;
        const bool secondIsPoint = c.geometry2.kind == GeometryRef::Kind::point;
        if (firstIsPoint && secondIsPoint) return pointPair<PointPointDistanceConstraint>(c);
        if (firstIsPoint == secondIsPoint) return nullptr;  // two lines
        const GeometryRef& p = firstIsPoint ? c.geometry1 : c.geometry2;
        const GeometryRef& l = firstIsPoint ? c.geometry2 : c.geometry1;
        const auto pointID = pointOf(p);
        const auto lineID = lineOf(l);
        return pointID && lineID ? make<PointLineDistanceConstraint>(*pointID, *lineID, c.value) : nullptr;
    }
    // The shared point counts only as (idx1, end) being (idx2, start).
    ConstraintRef tangent(std::int64_t idx1, std::int64_t idx2) const {
        const auto arc1 = arc(idx1);
        const auto arc2 = arc(idx2);
        const auto circle1 = circle(idx1);
        const auto circle2 = circle(idx2);
        const auto end1 = point(EndpointRef::end(idx1));
        const auto start2 = point(EndpointRef::start(idx2));
        std::optional<EntityID> shared;
        // Equal IDs mean that the two ends were merged into one point; ends that merely lie at the
        // same place do not count.
        if (end1 && start2 && *end1 == *start2) shared = *end1;
        // An arc followed by something that is neither arc nor circle. If that segment starts at
        // the arc's end, the tangency is set at the shared point, with the segment's far end
        // giving its direction; otherwise the line as a whole is made tangent to the arc.
        if (arc1 && !arc2 && !circle2) {
            const auto other = point(EndpointRef::end(idx2));
            if (shared && other) return make<TangentAtPointConstraint>(*shared, *other, *arc1);
            const auto l = line(idx2);
            return l ? make<TangentLineArcConstraint>(*l, *arc1) : nullptr;
        }
        if (!arc1 && !circle1 && arc2) {
            const auto other = point(EndpointRef::start(idx1));
            if (shared && other) return make<TangentAtPointConstraint>(*shared, *other, *arc2);
            const auto l = line(idx1);
            return l ? make<TangentLineArcConstraint>(*l, *arc2) : nullptr;
        }
        if (!arc1 && !circle1 && circle2) {
            const auto l = line(idx1);
            return l ? make<TangentLineCircleConstraint>(*l, *circle2) : nullptr;
        }
        if (circle1 && !arc2 && !circle2) {
            const auto l = line(idx2);
            return l ? make<TangentLineCircleConstraint>(*l, *circle1) : nullptr;
        }
        // Pairs of two curves and pairs of two lines end here and yield no constraint.
        return nullptr;
    }

    Build& b_;
};

// Translates the stored constraints in their order and notes for each result the index it came
// from, so that a solver constraint can be traced back to the sketch. Indices count the skipped
// ones too: if constraint 1 of 0, 1, 2 yields nothing, the two results map to 0 and 2.
void translateStoredConstraints(Build& b) {
    const Translator translator(b);
    const auto& constraints = b.sketch.constraints();
    for (std::size_t j = 0; j < constraints.size(); ++j) {
        ConstraintRef translated = translator.translate(constraints[j]);
        if (!translated) continue;
        // The ID has to be read before the next line moves the pointer away.
        b.mapping.constraintToSketchIndex[translated->id()] = static_cast<std::int64_t>(j);
        b.system.constraints.push_back(std::move(translated));
    }
}

}  // namespace

// Gathers what buildSystem reads from its inputs and refreshValues cannot bring up to date.
// Positions and radii of the sketch's own segments are left out, apart from the fixed targets
// below, so moving an end leaves the key as it was.
Translation::Key Translation::keyOf(const Sketch& sketch, const std::vector<EndpointRef>& dragged,
                                    const std::map<EndpointRef, Vec2d>& fixedPositions) {
    // The fields are filled by position, so this list has to follow the order in which Key
    // declares them.
    Key key{{}, sketch.constraints(), {}, dragged, fixedPositions, {}};
    key.segmentShapes.reserve(sketch.segments().size());
    // Only the shape is kept: 0 for a line, 1 for a circle, 2 for an arc. A line that turns into
    // an arc needs other entities and so changes the key.
    for (const ProfileSegment& segment : sketch.segments())
        key.segmentShapes.push_back(segment.isGeometricallyLine() ? 0 : segment.isCircle() ? 1 : 2);
    // Projected edges are kept whole because their coordinates are also the targets of their
    // fixing constraints, which a refresh of the parameters would not move.
    for (const DOdi::ReferenceElement& element : sketch.referenceGeometry) key.references.push_back(element.projectedSegment);
    for (const SketchConstraint& c : sketch.constraints()) {
        // Without a given position, the point's place in the sketch becomes the target of its
        // constraint. If the point has moved since, the old target is wrong and the key must
        // differ.
        if (c.kind == Kind::fixed && !fixedPositions.contains(c.point1)) key.fixedTargets.push_back(sketch.position(c.point1));
    }
    return key;
}

// The same order as the build: a point takes the position of the first end point (in segment
// order, start before end) that it stands for.
void refreshValues(const Sketch& sketch, const EntityMapping& mapping, const std::map<ParamID, double>& builtValues,
                   ConstraintSystem& system) {
    // Starting from the values at build time resets what the loops below do not visit, such as the
    // origin and the projected edges, and drops anything a solve left behind.
    system.params.values = builtValues;
    std::set<EntityID> placed;
    for (std::int64_t i = 0; i < segmentCount(sketch); ++i) {
        for (const EndpointRef e : {EndpointRef::start(i), EndpointRef::end(i)}) {
            const auto id = lookUp(mapping.endpointToEntity, e);
            // The first end to reach a shared point sets it, and later ends of its group are
            // skipped; without this the last one would win and the values would differ from those
            // of a fresh build.
            if (!id || !placed.insert(*id).second) continue;
            const Point2D& point = system.entities.requirePoint(*id);
            const Vec2d at = sketch.position(e);
            system.params.set(point.xParam, at.x);
            system.params.set(point.yParam, at.y);
        }
    }
    // Lines have no parameters beyond their end points, so only circles and arcs are handled. Arc
    // centres and angles are worked out again by the same call as in createSegmentEntities, so
    // equal input gives equal values.
    for (std::int64_t i = 0; i < segmentCount(sketch); ++i) {
        const ProfileSegment& segment = sketch.segments()[static_cast<std::size_t>(i)];
        if (const auto circle = lookUp(mapping.segmentToCircle, i)) {
            system.params.set(system.entities.requireCircle(*circle).radiusParam, segment.radius());
        } else if (const auto arc = lookUp(mapping.segmentToArc, i)) {
            const Arc2D& a = system.entities.requireArc(*arc);
            const Point2D& center = system.entities.requirePoint(a.centerPointID);
            const ArcCenter c = SketchConstraintBridge::arcEndpointsToCenter(
                sketch.position(EndpointRef::start(i)), sketch.position(EndpointRef::end(i)), segment.radius(),
                segment.direction() == ArcDirection::clockwise);
            system.params.set(center.xParam, c.center.x);
            system.params.set(center.yParam, c.center.y);
            system.params.set(a.radiusParam, segment.radius());
            system.params.set(a.startAngleParam, c.startAngle);
            system.params.set(a.sweepAngleParam, c.sweepAngle);
        }
    }
}

// Runs the steps in an order they depend on: end points before the segments built on them, arcs
// before their ties, and all entities, the origin and projected edges included, before the stored
// constraints that look them up. The order also settles the IDs, so changing it renumbers
// constraints.
ConstraintSystem buildSystem(const Sketch& sketch, const std::vector<EndpointRef>& draggedEndpoints,
                             const std::map<EndpointRef, Vec2d>& fixedPositions, EntityMapping& mapping) {
    Build b{sketch, fixedPositions, mapping, {}};
    createEndpointEntities(b, buildMergeGroups(sketch));
    if (namesOrigin(sketch)) createOrigin(b);
    createReferenceGeometryEntities(b);
    createSegmentEntities(b);
    tieArcsToEndpoints(b);
    translateStoredConstraints(b);
    // Marks both coordinates of each dragged end. The ends of a merge group share one point, so
    // dragging one marks the point for all of them; an end without a point is passed over.
    for (const EndpointRef& ref : draggedEndpoints) {
        const auto pointID = lookUp(mapping.endpointToEntity, ref);
        if (!pointID) continue;
        const Point2D& p = b.system.entities.requirePoint(*pointID);
        b.system.draggedParams.insert(p.xParam);
        b.system.draggedParams.insert(p.yParam);
    }
    // The system is a member of b and not a local variable, so without the move it would be
    // copied.
    return std::move(b.system);
}

}  // namespace sketchbridge
}  // namespace zintrel
