// The constraint types that exist only for translating sketches: arcs held to their end points, a
// point on an arc's circle, tangency of a line and an arc (at a shared point, or of the infinite
// line), and a radius parameter held at a value. Like the general types, their residuals are
// polynomials: an arc counts as its full circle, a line as infinite. A constraint whose entities the
// store lacks gives no residuals, so a system stays solvable around a mapping that named nothing.
#pragma once

#include "ZintrelCore/Solver/SketchConstraints.hpp"

namespace zintrel {

// ((P.x − C.x)² + (P.y − C.y)²) − r², C and r the arc's centre and radius.
class PointOnArcConstraint final : public IdentifiedConstraint {
public:
    PointOnArcConstraint(ConstraintID id, EntityID p, EntityID a) : IdentifiedConstraint(id), point(p), arc(a) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const override;
    std::vector<EntityID> referencedEntities() const override { return {point, arc}; }

    const EntityID point;
    const EntityID arc;
};

// The point at the arc's start (isStart) or end: P.x − A.x; P.y − A.y.
class ArcEndpointConstraint final : public IdentifiedConstraint {
public:
    ArcEndpointConstraint(ConstraintID id, EntityID arc, EntityID point, bool start)
        : IdentifiedConstraint(id), arcID(arc), pointID(point), isStart(start) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const override;
    std::vector<EntityID> referencedEntities() const override { return {arcID, pointID}; }

    const EntityID arcID;
    const EntityID pointID;
    const bool isStart;
};

// The line from the shared point T to O perpendicular to the arc's radius at T:
// ((T.x − O.x)·(T.x − C.x)) + ((T.y − O.y)·(T.y − C.y)).
class TangentAtPointConstraint final : public IdentifiedConstraint {
public:
    TangentAtPointConstraint(ConstraintID id, EntityID shared, EntityID other, EntityID arc)
        : IdentifiedConstraint(id), sharedPointID(shared), otherLinePointID(other), arcID(arc) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const override;
    std::vector<EntityID> referencedEntities() const override { return {sharedPointID, otherLinePointID, arcID}; }

    const EntityID sharedPointID;
    const EntityID otherLinePointID;
    const EntityID arcID;
};

// The infinite line touching the arc's circle: (c·c) − (r²·|dir|²), c = (C − S) × dir.
class TangentLineArcConstraint final : public IdentifiedConstraint {
public:
    TangentLineArcConstraint(ConstraintID id, EntityID line, EntityID arc)
        : IdentifiedConstraint(id), lineID(line), arcID(arc) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const override;
    std::vector<EntityID> referencedEntities() const override { return {lineID, arcID}; }

    const EntityID lineID;
    const EntityID arcID;
};

// r − target over the radius parameter; it names no entity.
class RadiusValueConstraint final : public IdentifiedConstraint {
public:
    RadiusValueConstraint(ConstraintID id, ParamID radius, double target)
        : IdentifiedConstraint(id), radiusParam(radius), targetRadius(target) {}
    std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const override;
    std::vector<EntityID> referencedEntities() const override { return {}; }

    const ParamID radiusParam;
    const double targetRadius;
};

}  // namespace zintrel
