// Residuals of the general constraint types, in exactly the grouping each comment gives. A square is
// the product of one subtree with itself.
#include "ZintrelCore/Solver/SketchConstraints.hpp"

#include <cmath>

namespace zintrel {
namespace {

using E = ConstraintExpression;

// Turns each constraint into residual expressions that are zero when the constraint holds. Each
// generateEquations reads coordinates from the entity store through pointOf, lineOf or the line
// and circle records, then combines them with constants taken from the constraint's own fields.
// The result holds one residual, or two where two separate conditions must hold. No state is kept
// between calls, so the same constraint can be expanded again against the store.
struct XY {
    E x;
    E y;
};

XY pointOf(const EntityStore& store, EntityID id) {
    auto [x, y] = store.requirePoint(id).expressions();
    return {std::move(x), std::move(y)};
}

// A line's start point S, end point E and direction (E − S).
struct Line {
    XY start;
    XY direction;
};

// Only the start point and direction are kept. Constraints that need the end point itself read
// endPointID from the line record instead.
Line lineOf(const EntityStore& store, EntityID id) {
    const LineSegment2D& line = store.requireLine(id);
    auto [dx, dy] = line.directionExpressions(store);
    return {pointOf(store, line.startPointID), {std::move(dx), std::move(dy)}};
}

// (P − S) × direction = ((P.x − S.x)·dy) − ((P.y − S.y)·dx).
E crossFromStart(const XY& p, const Line& line) {
    // The value is the signed distance from the line times the line's length. With S = (0,0),
    // direction (4,0) and P = (1,3) it is 1·0 − 3·4 = −12, distance 3 times length 4; the sign
    // tells the side.
    return (p.x - line.start.x) * line.direction.y - (p.y - line.start.y) * line.direction.x;
}

// (dx·dx) + (dy·dy).
E squaredLength(const XY& d) { return d.x * d.x + d.y * d.y; }

}  // namespace

std::vector<E> CoincidentConstraint::generateEquations(const EntityStore& store) const {
    const XY a = pointOf(store, pointA);
    const XY b = pointOf(store, pointB);
    return {a.x - b.x, a.y - b.y};
}

// ((A.x − B.x)·(A.x − B.x) + (A.y − B.y)·(A.y − B.y)) − d²
std::vector<E> PointPointDistanceConstraint::generateEquations(const EntityStore& store) const {
    const XY a = pointOf(store, pointA);
    const XY b = pointOf(store, pointB);
    const E dx = a.x - b.x;
    const E dy = a.y - b.y;
    // For A = (0,0), B = (3,4) and d = 5 this gives 9 + 16 − 25 = 0.
    return {(dx * dx + dy * dy) - E::constant(distance * distance)};
}

std::vector<E> HorizontalDistanceConstraint::generateEquations(const EntityStore& store) const {
    const E dx = pointOf(store, pointA).x - pointOf(store, pointB).x;
    return {dx * dx - E::constant(distance * distance)};
}

std::vector<E> VerticalDistanceConstraint::generateEquations(const EntityStore& store) const {
    const E dy = pointOf(store, pointA).y - pointOf(store, pointB).y;
    return {dy * dy - E::constant(distance * distance)};
}

// (c·c) − (d²·((dx·dx) + (dy·dy)))
std::vector<E> PointLineDistanceConstraint::generateEquations(const EntityStore& store) const {
    const XY p = pointOf(store, point);
    const Line l = lineOf(store, line);
    const E c = crossFromStart(p, l);
    // Multiplying d² by the squared length replaces a division of c². With c = −12, direction
    // (4,0) and d = 3: 144 − 9·16 = 0. A line of zero length makes both terms zero, wherever P
    // lies.
    return {c * c - E::constant(distance * distance) * squaredLength(l.direction)};
}

std::vector<E> HorizontalConstraint::generateEquations(const EntityStore& store) const {
    const LineSegment2D& l = store.requireLine(line);
    return {pointOf(store, l.startPointID).y - pointOf(store, l.endPointID).y};
}

std::vector<E> VerticalConstraint::generateEquations(const EntityStore& store) const {
    const LineSegment2D& l = store.requireLine(line);
    return {pointOf(store, l.startPointID).x - pointOf(store, l.endPointID).x};
}

std::vector<E> FixedPointConstraint::generateEquations(const EntityStore& store) const {
    const XY p = pointOf(store, point);
    return {p.x - E::constant(targetX), p.y - E::constant(targetY)};
}

// (dxA·dyB) − (dyA·dxB)
std::vector<E> ParallelConstraint::generateEquations(const EntityStore& store) const {
    const XY a = lineOf(store, lineA).direction;
    const XY b = lineOf(store, lineB).direction;
    // Opposed directions also give zero: (2,0) and (−3,0) yield 2·0 − 0·(−3).
    return {a.x * b.y - a.y * b.x};
}

// (dxA·dxB) + (dyA·dyB)
std::vector<E> PerpendicularConstraint::generateEquations(const EntityStore& store) const {
    const XY a = lineOf(store, lineA).direction;
    const XY b = lineOf(store, lineB).direction;
    return {a.x * b.x + a.y * b.y};
}

// (((dxA·dyB) − (dyA·dxB))·cos θ) − (((dxA·dxB) + (dyA·dyB))·sin θ)
std::vector<E> AngleConstraint::generateEquations(const EntityStore& store) const {
    const XY a = lineOf(store, lineA).direction;
    const XY b = lineOf(store, lineB).direction;
    const double cosine = std::cos(angleRadians);
    const double sine = std::sin(angleRadians);
    // The bracketed cross and dot products are |A|·|B|·sin φ and |A|·|B|·cos φ, which is how the
    // sine of the difference arises. At θ = 0 this reduces to the parallel residual. Swapping the
    // lines reverses the sign of φ, so their order matters.
    return {(a.x * b.y - a.y * b.x) * E::constant(cosine) - (a.x * b.x + a.y * b.y) * E::constant(sine)};
}

std::vector<E> EqualLengthConstraint::generateEquations(const EntityStore& store) const {
    // Lengths are not negative, so equal squares mean equal lengths: (3,4) and (5,0) give 25 − 25.
    return {squaredLength(lineOf(store, lineA).direction) - squaredLength(lineOf(store, lineB).direction)};
}

// The store is not consulted: both IDs go straight into the expression, and nothing here checks
// that they exist.
std::vector<E> EqualRadiusConstraint::generateEquations(const EntityStore&) const {
    return {E::parameter(radiusParamA) - E::parameter(radiusParamB)};
}

std::vector<E> PointOnLineConstraint::generateEquations(const EntityStore& store) const {
    return {crossFromStart(pointOf(store, point), lineOf(store, line))};
}

// ((P.x − Q.x)·(P.x − Q.x) + (P.y − Q.y)·(P.y − Q.y)) − (r·r)
std::vector<E> PointOnCircleConstraint::generateEquations(const EntityStore& store) const {
    const Circle2D& c = store.requireCircle(circle);
    const XY p = pointOf(store, point);
    const XY q = pointOf(store, c.centerPointID);
    const E dx = p.x - q.x;
    const E dy = p.y - q.y;
    const E r = c.radiusExpression();
    // The radius enters as the circle's expression, not as a number stored in the constraint as
    // the distance constraints do.
    return {(dx * dx + dy * dy) - r * r};
}

// (c·c) − ((r·r)·((dx·dx) + (dy·dy))), c = ((Q.x − S.x)·dy) − ((Q.y − S.y)·dx)
std::vector<E> TangentLineCircleConstraint::generateEquations(const EntityStore& store) const {
    const Line l = lineOf(store, line);
    const Circle2D& c = store.requireCircle(circle);
    // The centre takes the place of P, so the residual has the form of the point-line distance
    // with r for d.
    const E cross = crossFromStart(pointOf(store, c.centerPointID), l);
    const E r = c.radiusExpression();
    return {cross * cross - (r * r) * squaredLength(l.direction)};
}

// ((mx − S.x)·dy) − ((my − S.y)·dx) with m = (A + B)·0.5; then ((B.x − A.x)·dx) + ((B.y − A.y)·dy).
std::vector<E> SymmetricConstraint::generateEquations(const EntityStore& store) const {
    const XY a = pointOf(store, pointA);
    const XY b = pointOf(store, pointB);
    const Line l = lineOf(store, symmetryLine);
    const E half = E::constant(0.5);
    const XY middle{(a.x + b.x) * half, (a.y + b.y) * half};
    // Both residuals are needed. For a vertical axis through the origin, A = (−1,2) and B = (3,2)
    // satisfy the second but not the first, as their midpoint has x = 1; B = (1,2) satisfies both.
    // The first alone would let AB cross the axis at a slant.
    return {crossFromStart(middle, l), (b.x - a.x) * l.direction.x + (b.y - a.y) * l.direction.y};
}

// P.x − ((S.x + E.x)·0.5); P.y − ((S.y + E.y)·0.5)
std::vector<E> MidpointConstraint::generateEquations(const EntityStore& store) const {
    const XY p = pointOf(store, point);
    const LineSegment2D& l = store.requireLine(line);
    const XY s = pointOf(store, l.startPointID);
    const XY e = pointOf(store, l.endPointID);
    const E half = E::constant(0.5);
    return {p.x - (s.x + e.x) * half, p.y - (s.y + e.y) * half};
}

}  // namespace zintrel
