// Parameter and entity stores and the entities' expressions.
#include "ZintrelCore/Solver/ConstraintSystem.hpp"

#include <algorithm>
#include <limits>

#include "ZintrelCore/Solver/SolverError.hpp"

namespace zintrel {
namespace {

// Hands out ids, keeps parameter values, and turns stored entities into symbolic coordinates. An
// entity holds ids rather than numbers, so its expressions name parameters and the values stay in
// the ParamStore. Adding an entity draws one id from the shared entity counter and then its
// parameters from the ParamStore passed in. Expression building goes the other way, resolving
// point ids through the EntityStore, so those points must be stored by then. This constant is the
// largest id handed out, which leaves the counter room to step past it without wrapping.
constexpr std::uint32_t lastIdentifier = std::numeric_limits<std::uint32_t>::max() - 1;

// Gives a reference into the map, valid only while that entry stays there; `kind` only labels the
// error.
template <class Map>
const typename Map::mapped_type& require(const Map& map, EntityID id, const char* kind) {
    const auto found = map.find(id);
    if (found == map.end()) throw SolverError(SolverError::MissingEntity{id, kind});
    return found->second;
}

// Returns a copy, so the caller's record survives later changes to the store but does not follow
// them.
template <class Map>
auto find(const Map& map, EntityID id) -> std::optional<typename Map::mapped_type> {
    const auto found = map.find(id);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

// With centre (1, 2), radius 2 and angle π/2 the pair evaluates to (1, 4).
std::pair<ConstraintExpression, ConstraintExpression> pointOnCircle(const Point2D& center, ParamID radius,
                                                                    const ConstraintExpression& angle) {
    using Expr = ConstraintExpression;
    const auto [cx, cy] = center.expressions();
    const Expr r = Expr::parameter(radius);
    return {cx + r * angle.cos(), cy + r * angle.sin()};
}

}  // namespace

ParamID ParamStore::add(double value) {
    // Tested before anything changes, so a throw leaves the store as it was. A counter of 0 is
    // refused as well, since numbering starts at 1.
    if (nextID == 0 || nextID > lastIdentifier) {
        throw SolverError(SolverError::IdentifiersExhausted{"parameter"});
    }
    const ParamID id{nextID};
    ++nextID;
    values[id] = value;
    return id;
}

double ParamStore::get(ParamID id) const {
    const auto found = values.find(id);
    if (found == values.end()) throw SolverError(SolverError::MissingParameter{id});
    return found->second;
}

std::vector<ParamID> ParamStore::allIDs() const {
    std::vector<ParamID> ids;
    ids.reserve(values.size());
    for (const auto& [id, value] : values) ids.push_back(id);
    return ids;
}

void ParamStore::applyDeltas(std::span<const double> deltas, std::span<const ParamID> ids) {
    // Checked ahead of the loop so that a throw cannot leave some values moved. Surplus deltas are
    // ignored.
    if (deltas.size() < ids.size()) throw SolverError(SolverError::CountMismatch{deltas.size(), ids.size()});
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto found = values.find(ids[i]);
        // The value is read afresh on each pass, so a repeated id accumulates: from 5, deltas 1
        // and 2 on the same id give 8.
        const double current = found == values.end() ? 0.0 : found->second;
        values[ids[i]] = current + deltas[i];
    }
}

std::pair<ConstraintExpression, ConstraintExpression> Point2D::expressions() const {
    return {ConstraintExpression::parameter(xParam), ConstraintExpression::parameter(yParam)};
}

std::pair<ConstraintExpression, ConstraintExpression> LineSegment2D::directionExpressions(
    const EntityStore& store) const {
    const auto [sx, sy] = store.requirePoint(startPointID).expressions();
    const auto [ex, ey] = store.requirePoint(endPointID).expressions();
    return {ex - sx, ey - sy};
}

std::pair<ConstraintExpression, ConstraintExpression> Arc2D::startPointExpressions(
    const EntityStore& store) const {
    return pointOnCircle(store.requirePoint(centerPointID), radiusParam,
                         ConstraintExpression::parameter(startAngleParam));
}

// The sweep is added to the start angle, so its sign sets the direction: start π/2 with sweep −π/2
// ends at angle 0, at centre + (r, 0).
std::pair<ConstraintExpression, ConstraintExpression> Arc2D::endPointExpressions(const EntityStore& store) const {
    using Expr = ConstraintExpression;
    return pointOnCircle(store.requirePoint(centerPointID), radiusParam,
                         Expr::parameter(startAngleParam) + Expr::parameter(sweepAngleParam));
}

EntityID EntityStore::takeID() {
    if (nextEntityID == 0 || nextEntityID > lastIdentifier) {
        throw SolverError(SolverError::IdentifiersExhausted{"entity"});
    }
    // Postfix increment returns the current number and moves the counter on, so an id is used up
    // even if the caller fails afterwards.
    return EntityID{nextEntityID++};
}

Point2D EntityStore::addPoint(double x, double y, ParamStore& params) {
    const EntityID id = takeID();
    // Added in its own statement so that x gets the lower parameter id. The point is stored only
    // after both adds succeed.
    const ParamID xParam = params.add(x);
    const Point2D point{id, xParam, params.add(y)};
    points[id] = point;
    return point;
}

LineSegment2D EntityStore::addLine(EntityID from, EntityID to) {
    // A missing end point goes unnoticed here and surfaces as SolverError once
    // directionExpressions looks it up.
    const LineSegment2D line{takeID(), from, to};
    lines[line.id] = line;
    return line;
}

Circle2D EntityStore::addCircle(EntityID centerID, double radius, ParamStore& params) {
    const EntityID id = takeID();
    const Circle2D circle{id, centerID, params.add(radius)};
    circles[id] = circle;
    return circle;
}

Arc2D EntityStore::addArc(EntityID centerID, double radius, double startAngle, double sweepAngle,
                          ParamStore& params) {
    const EntityID id = takeID();
    // Separate statements fix the id order as radius, start angle, sweep.
    const ParamID r = params.add(radius);
    const ParamID a0 = params.add(startAngle);
    const Arc2D arc{id, centerID, r, a0, params.add(sweepAngle)};
    arcs[id] = arc;
    return arc;
}

std::optional<Point2D> EntityStore::point(EntityID id) const { return find(points, id); }
std::optional<LineSegment2D> EntityStore::line(EntityID id) const { return find(lines, id); }
std::optional<Circle2D> EntityStore::circle(EntityID id) const { return find(circles, id); }
std::optional<Arc2D> EntityStore::arc(EntityID id) const { return find(arcs, id); }

const Point2D& EntityStore::requirePoint(EntityID id) const { return require(points, id, "point"); }
const LineSegment2D& EntityStore::requireLine(EntityID id) const { return require(lines, id, "line"); }
const Circle2D& EntityStore::requireCircle(EntityID id) const { return require(circles, id, "circle"); }
const Arc2D& EntityStore::requireArc(EntityID id) const { return require(arcs, id, "arc"); }

std::vector<EntityID> EntityStore::allEntityIDs() const {
    std::vector<EntityID> ids;
    for (const auto& [id, e] : points) ids.push_back(id);
    for (const auto& [id, e] : lines) ids.push_back(id);
    for (const auto& [id, e] : circles) ids.push_back(id);
    for (const auto& [id, e] : arcs) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace zintrel
