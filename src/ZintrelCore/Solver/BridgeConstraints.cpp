// Residuals of the bridge's constraint types, in exactly the grouping each comment gives.
#include "ZintrelCore/Solver/BridgeConstraints.hpp"

#include <optional>

namespace zintrel {
namespace {

using E = ConstraintExpression;

// A point as two expressions, so a residual reads like its formula; both are parameter leaves,
// never the point's current values.
struct XY {
    E x;
    E y;
};

// A point the store lacks gives none, which each caller below turns into an empty residual list.
std::optional<XY> pointOf(const EntityStore& store, EntityID id) {
    const auto point = store.point(id);
    if (!point) return std::nullopt;
    return XY{E::parameter(point->xParam), E::parameter(point->yParam)};
}

}  // namespace

// ((P.x − C.x)·(P.x − C.x) + (P.y − C.y)·(P.y − C.y)) − (r·r)
std::vector<E> PointOnArcConstraint::generateEquations(const EntityStore& store) const {
    const auto a = store.arc(arc);
    const auto p = pointOf(store, point);
    // The centre is looked up only through an arc that was found, so a missing arc leaves c empty
    // and the one test below covers both.
    const auto c = a ? pointOf(store, a->centerPointID) : std::nullopt;
    if (!p || !c) return {};
    const E dx = p->x - c->x;
    const E dy = p->y - c->y;
    const E r = E::parameter(a->radiusParam);
    // With C at (0, 0) and r = 5, P at (3, 4) gives 9 + 16 − 25 = 0; P at (6, 8) gives 75,
    // positive outside the circle.
    return {(dx * dx + dy * dy) - r * r};
}

std::vector<E> ArcEndpointConstraint::generateEquations(const EntityStore& store) const {
    const auto a = store.arc(arcID);
    const auto p = pointOf(store, pointID);
    // The centre must be in the store before the arc is asked for its end point expressions.
    if (!a || !p || !store.point(a->centerPointID)) return {};
    const auto [ax, ay] = isStart ? a->startPointExpressions(store) : a->endPointExpressions(store);
    return {p->x - ax, p->y - ay};
}

// ((T.x − O.x)·(T.x − C.x)) + ((T.y − O.y)·(T.y − C.y))
std::vector<E> TangentAtPointConstraint::generateEquations(const EntityStore& store) const {
    const auto a = store.arc(arcID);
    const auto t = pointOf(store, sharedPointID);
    const auto o = pointOf(store, otherLinePointID);
    const auto c = a ? pointOf(store, a->centerPointID) : std::nullopt;
    if (!t || !o || !c) return {};
    // With C (0, 0), T (5, 0) and O (5, 3): 0·5 + (−3)·0 = 0, so the line is tangent.
    return {(t->x - o->x) * (t->x - c->x) + (t->y - o->y) * (t->y - c->y)};
}

// (c·c) − ((r·r)·((dx·dx) + (dy·dy))), c = ((C.x − S.x)·dy) − ((C.y − S.y)·dx)
std::vector<E> TangentLineArcConstraint::generateEquations(const EntityStore& store) const {
    const auto line = store.line(lineID);
    const auto a = store.arc(arcID);
    if (!line || !a) return {};
    const auto s = pointOf(store, line->startPointID);
    const auto e = pointOf(store, line->endPointID);
    const auto c = pointOf(store, a->centerPointID);
    if (!s || !e || !c) return {};
    const E dx = e->x - s->x;
    const E dy = e->y - s->y;
    const E cross = (c->x - s->x) * dy - (c->y - s->y) * dx;
    const E r = E::parameter(a->radiusParam);
    // Cross is the centre's distance from the line times the line's length; squaring accepts
    // either side and needs no division. For S (0, 5), E (4, 5), C (0, 0), r = 5: 20² − 25·16 = 0.
    return {cross * cross - (r * r) * (dx * dx + dy * dy)};
}

// The store is not read, so there is always one residual: radius 5 against target 8 gives −3.
std::vector<E> RadiusValueConstraint::generateEquations(const EntityStore&) const {
    return {E::parameter(radiusParam) - E::constant(targetRadius)};
}

}  // namespace zintrel
