// The general constraint types of the solver and their residuals. Every residual is a polynomial in
// the parameters with the target values folded into constants when the equations are generated:
// distances compare squares, nothing is normalised (parallelism, perpendicularity and point-on-line
// scale with the lengths involved), lines count as infinite. So a residual needs neither a square
// root nor a division nor a trigonometric call to evaluate.
#pragma once

#include <vector>

#include "ZintrelCore/Solver/ConstraintSystem.hpp"

namespace zintrel {

// The identifier every constraint carries first.
class IdentifiedConstraint : public SketchConstraintType {
public:
    ConstraintID id() const final { return id_; }

protected:
    explicit IdentifiedConstraint(ConstraintID id) : id_(id) {}

private:
    ConstraintID id_;
};

// The two points coincide: A.x − B.x; A.y − B.y.
class CoincidentConstraint final : public IdentifiedConstraint {
public:
    CoincidentConstraint(ConstraintID id, EntityID a, EntityID b)
        : IdentifiedConstraint(id), pointA(a), pointB(b) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const override;
    std::vector<EntityID> referencedEntities() const override { return {pointA, pointB}; }

    const EntityID pointA;
    const EntityID pointB;
};

// |AB|² − d²; the sign of the distance does not matter.
class PointPointDistanceConstraint final : public IdentifiedConstraint {
public:
    PointPointDistanceConstraint(ConstraintID id, EntityID a, EntityID b, double d)
        : IdentifiedConstraint(id), pointA(a), pointB(b), distance(d) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const override;
    std::vector<EntityID> referencedEntities() const override { return {pointA, pointB}; }

    const EntityID pointA;
    const EntityID pointB;
    const double distance;
};

// (A.x − B.x)² − d², satisfied on either side of A.
class HorizontalDistanceConstraint final : public IdentifiedConstraint {
public:
    HorizontalDistanceConstraint(ConstraintID id, EntityID a, EntityID b, double d)
        : IdentifiedConstraint(id), pointA(a), pointB(b), distance(d) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const override;
    std::vector<EntityID> referencedEntities() const override { return {pointA, pointB}; }

    const EntityID pointA;
    const EntityID pointB;
    const double distance;
};

// (A.y − B.y)² − d², satisfied on either side of A.
class VerticalDistanceConstraint final : public IdentifiedConstraint {
public:
    VerticalDistanceConstraint(ConstraintID id, EntityID a, EntityID b, double d)
        : IdentifiedConstraint(id), pointA(a), pointB(b), distance(d) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const override;
    std::vector<EntityID> referencedEntities() const override { return {pointA, pointB}; }

    const EntityID pointA;
    const EntityID pointB;
    const double distance;
};

// The squared distance to the infinite line, scaled by the line's squared length:
// c² − d²·|dir|² with c the cross product of (P − S) and the direction.
class PointLineDistanceConstraint final : public IdentifiedConstraint {
public:
    PointLineDistanceConstraint(ConstraintID id, EntityID p, EntityID l, double d)
        : IdentifiedConstraint(id), point(p), line(l), distance(d) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const override;
    std::vector<EntityID> referencedEntities() const override { return {point, line}; }

    const EntityID point;
    const EntityID line;
    const double distance;
};

// S.y − E.y.
class HorizontalConstraint final : public IdentifiedConstraint {
public:
    HorizontalConstraint(ConstraintID id, EntityID l) : IdentifiedConstraint(id), line(l) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const override;
    std::vector<EntityID> referencedEntities() const override { return {line}; }

    const EntityID line;
};

// S.x − E.x.
class VerticalConstraint final : public IdentifiedConstraint {
public:
    VerticalConstraint(ConstraintID id, EntityID l) : IdentifiedConstraint(id), line(l) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const override;
    std::vector<EntityID> referencedEntities() const override { return {line}; }

    const EntityID line;
};

// P.x − targetX; P.y − targetY.
class FixedPointConstraint final : public IdentifiedConstraint {
public:
    FixedPointConstraint(ConstraintID id, EntityID p, double x, double y)
        : IdentifiedConstraint(id), point(p), targetX(x), targetY(y) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const override;
    std::vector<EntityID> referencedEntities() const override { return {point}; }

    const EntityID point;
    const double targetX;
    const double targetY;
};

// The cross product of the two directions.
class ParallelConstraint final : public IdentifiedConstraint {
public:
    ParallelConstraint(ConstraintID id, EntityID a, EntityID b)
        : IdentifiedConstraint(id), lineA(a), lineB(b) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const override;
    std::vector<EntityID> referencedEntities() const override { return {lineA, lineB}; }

    const EntityID lineA;
    const EntityID lineB;
};

// The dot product of the two directions.
class PerpendicularConstraint final : public IdentifiedConstraint {
public:
    PerpendicularConstraint(ConstraintID id, EntityID a, EntityID b)
        : IdentifiedConstraint(id), lineA(a), lineB(b) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const override;
    std::vector<EntityID> referencedEntities() const override { return {lineA, lineB}; }

    const EntityID lineA;
    const EntityID lineB;
};

// |A|·|B|·sin(φ − θ), φ the counter-clockwise angle from A's direction to B's; zero also at
// φ = θ + π.
class AngleConstraint final : public IdentifiedConstraint {
public:
    AngleConstraint(ConstraintID id, EntityID a, EntityID b, double theta)
        : IdentifiedConstraint(id), lineA(a), lineB(b), angleRadians(theta) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const override;
    std::vector<EntityID> referencedEntities() const override { return {lineA, lineB}; }

    const EntityID lineA;
    const EntityID lineB;
    const double angleRadians;
};

// The difference of the squared lengths.
class EqualLengthConstraint final : public IdentifiedConstraint {
public:
    EqualLengthConstraint(ConstraintID id, EntityID a, EntityID b)
        : IdentifiedConstraint(id), lineA(a), lineB(b) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const override;
    std::vector<EntityID> referencedEntities() const override { return {lineA, lineB}; }

    const EntityID lineA;
    const EntityID lineB;
};

// rA − rB over the two radius parameters; it names no entity.
class EqualRadiusConstraint final : public IdentifiedConstraint {
public:
    EqualRadiusConstraint(ConstraintID id, ParamID a, ParamID b)
        : IdentifiedConstraint(id), radiusParamA(a), radiusParamB(b) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const override;
    std::vector<EntityID> referencedEntities() const override { return {}; }

    const ParamID radiusParamA;
    const ParamID radiusParamB;
};

// The cross product of (P − S) and the direction: the point on the infinite line.
class PointOnLineConstraint final : public IdentifiedConstraint {
public:
    PointOnLineConstraint(ConstraintID id, EntityID p, EntityID l)
        : IdentifiedConstraint(id), point(p), line(l) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const override;
    std::vector<EntityID> referencedEntities() const override { return {point, line}; }

    const EntityID point;
    const EntityID line;
};

// |PQ|² − r², Q the centre.
class PointOnCircleConstraint final : public IdentifiedConstraint {
public:
    PointOnCircleConstraint(ConstraintID id, EntityID p, EntityID c)
        : IdentifiedConstraint(id), point(p), circle(c) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const override;
    std::vector<EntityID> referencedEntities() const override { return {point, circle}; }

    const EntityID point;
    const EntityID circle;
};

// c² − r²·|dir|², c the cross product of (Q − S) and the direction: the circle touches the
// infinite line on either side.
class TangentLineCircleConstraint final : public IdentifiedConstraint {
public:
    TangentLineCircleConstraint(ConstraintID id, EntityID l, EntityID c)
        : IdentifiedConstraint(id), line(l), circle(c) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const override;
    std::vector<EntityID> referencedEntities() const override { return {line, circle}; }

    const EntityID line;
    const EntityID circle;
};

// The midpoint of AB on the (infinite) line, and AB perpendicular to it.
class SymmetricConstraint final : public IdentifiedConstraint {
public:
    SymmetricConstraint(ConstraintID id, EntityID a, EntityID b, EntityID axis)
        : IdentifiedConstraint(id), pointA(a), pointB(b), symmetryLine(axis) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const override;
    std::vector<EntityID> referencedEntities() const override { return {pointA, pointB, symmetryLine}; }

    const EntityID pointA;
    const EntityID pointB;
    const EntityID symmetryLine;
};

// The point at the midpoint of the line's ends, coordinate by coordinate.
class MidpointConstraint final : public IdentifiedConstraint {
public:
    MidpointConstraint(ConstraintID id, EntityID p, EntityID l)
        : IdentifiedConstraint(id), point(p), line(l) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const override;
    std::vector<EntityID> referencedEntities() const override { return {point, line}; }

    const EntityID point;
    const EntityID line;
};

}  // namespace zintrel
