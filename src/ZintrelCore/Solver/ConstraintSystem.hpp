// What one solve works on: the parameter store (every scalar variable with its value), the entity
// store (points, lines, circles and arcs of a 2D sketch, each defined by parameters), the protocol
// every constraint implements, the system record, the symbolic Jacobian entry and the result.
// All records are values; constraints are immutable and shared between copies of a system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "ZintrelCore/Solver/ConstraintExpression.hpp"
#include "ZintrelCore/Solver/SolverIDs.hpp"

namespace zintrel {

class EntityStore;

// The scalar variables. Ids rise in creation order; values iterate by ascending id.
struct ParamStore {
    std::map<ParamID, double> values;
    std::uint32_t nextID = 1;

    ParamID add(double value);                 // throws SolverError once every id is handed out
    double get(ParamID id) const;              // throws SolverError when the id is not stored
    void set(ParamID id, double value) { values[id] = value; }
    std::vector<ParamID> allIDs() const;       // ascending
    const std::map<ParamID, double>& allValues() const { return values; }
    std::size_t count() const { return values.size(); }
    // Adds deltas[i] to the value of ids[i] (an absent id starts from 0); throws SolverError, changing
    // nothing, when there are fewer deltas than ids.
    void applyDeltas(std::span<const double> deltas, std::span<const ParamID> ids);
};

struct Point2D {
    EntityID id;
    ParamID xParam;
    ParamID yParam;

    std::pair<ConstraintExpression, ConstraintExpression> expressions() const;
};

struct LineSegment2D {
    EntityID id;
    EntityID startPointID;
    EntityID endPointID;

    // (end.x − start.x, end.y − start.y); throws SolverError when an end point is not stored.
    std::pair<ConstraintExpression, ConstraintExpression> directionExpressions(const EntityStore& store) const;
};

struct Circle2D {
    EntityID id;
    EntityID centerPointID;
    ParamID radiusParam;

    ConstraintExpression radiusExpression() const { return ConstraintExpression::parameter(radiusParam); }
};

// Angles in radians; the sweep is signed and measured from the start angle.
struct Arc2D {
    EntityID id;
    EntityID centerPointID;
    ParamID radiusParam;
    ParamID startAngleParam;
    ParamID sweepAngleParam;

    // centre + r·(cos a0, sin a0), and the same at a0 + sweep; throw SolverError without the centre.
    std::pair<ConstraintExpression, ConstraintExpression> startPointExpressions(const EntityStore& store) const;
    std::pair<ConstraintExpression, ConstraintExpression> endPointExpressions(const EntityStore& store) const;
};

// The entities of one system. One counter numbers all four kinds, so an id is unique in the store.
class EntityStore {
public:
    std::map<EntityID, Point2D> points;
    std::map<EntityID, LineSegment2D> lines;
    std::map<EntityID, Circle2D> circles;
    std::map<EntityID, Arc2D> arcs;
    std::uint32_t nextEntityID = 1;

    // Each takes the entity id first, then adds its parameters in field order.
    Point2D addPoint(double x, double y, ParamStore& params);
    LineSegment2D addLine(EntityID from, EntityID to);  // end points are not checked
    Circle2D addCircle(EntityID centerID, double radius, ParamStore& params);
    Arc2D addArc(EntityID centerID, double radius, double startAngle, double sweepAngle, ParamStore& params);

    std::optional<Point2D> point(EntityID id) const;
    std::optional<LineSegment2D> line(EntityID id) const;
    std::optional<Circle2D> circle(EntityID id) const;
    std::optional<Arc2D> arc(EntityID id) const;
    std::vector<EntityID> allEntityIDs() const;  // all four kinds, ascending

    // The same look-ups for code whose constraint names the entity: SolverError when it is missing.
    const Point2D& requirePoint(EntityID id) const;
    const LineSegment2D& requireLine(EntityID id) const;
    const Circle2D& requireCircle(EntityID id) const;
    const Arc2D& requireArc(EntityID id) const;

private:
    EntityID takeID();
};

// The protocol of every solver constraint.
class SketchConstraintType {
public:
    virtual ~SketchConstraintType() = default;
    virtual ConstraintID id() const = 0;
    // The residuals, each zero exactly when the constraint holds, in a fixed order. Throws SolverError
    // when the store lacks an entity the constraint names.
    virtual std::vector<ConstraintExpression> generateEquations(const EntityStore& store) const = 0;
    virtual std::vector<EntityID> referencedEntities() const = 0;
};

using ConstraintRef = std::shared_ptr<const SketchConstraintType>;

// The input of one solve; the solver changes only params.
struct ConstraintSystem {
    EntityStore entities;
    std::vector<ConstraintRef> constraints;
    ParamStore params;
    std::set<ParamID> draggedParams;  // the solver prefers to keep these where they are
};

struct JacobianEntry {
    std::int64_t row = 0;
    std::int64_t col = 0;
    ConstraintExpression expression;  // the simplified partial derivative
};

struct SolveResult {
    struct Solved {
        std::map<ParamID, double> paramValues;
        std::int64_t dof = 0;
    };
    // The constraints whose residuals were still too large, ascending.
    struct DidNotConverge {
        std::vector<ConstraintID> constraints;
    };
    // Never produced by the solver; the bridges accept it.
    struct Inconsistent {
        std::vector<ConstraintID> constraints;
    };

    std::variant<Solved, DidNotConverge, Inconsistent> value;

    bool isSolved() const { return std::holds_alternative<Solved>(value); }
};

}  // namespace zintrel
