// Shared pieces of the solver tests: readable printing of expressions and results, and a small
// builder of sketch systems (points, lines and circles with numbered constraints).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Solver/ConstraintSystem.hpp"

namespace zintrel {

// Formats expressions and solver results as short strings for test failure messages, and builds
// small sketches whose constraint equations can be evaluated. The PrintTo overloads are found by
// GoogleTest through argument-dependent lookup, so they stay in the namespace of the types they
// print. SketchBuilder keeps entities, parameters and constraints in one ConstraintSystem, and the
// ids it returns are passed on to build lines, circles and constraints. Residuals are computed
// from the parameter values held at the time of the call.
inline std::string text(const ConstraintExpression& e) {
    // Indexed by the kind's integer value, so the order must follow ExpressionKind; a kind
    // inserted there but not here would shift the later names.
    static const char* const names[] = {"constant", "parameter", "add", "subtract", "multiply", "divide", "negate",
                                        "sqrt",     "square",    "sin", "cos",      "asin",     "acos"};
    switch (e.kind()) {
        case ExpressionKind::constant:
            // std::to_string prints six decimals, so a constant of 1e-7 shows as 0.000000.
            return std::to_string(e.constantValue());
        case ExpressionKind::parameter:
            return e.parameterID().description();
        case ExpressionKind::add:
        case ExpressionKind::subtract:
        case ExpressionKind::multiply:
        case ExpressionKind::divide:
            return std::string(names[static_cast<int>(e.kind())]) + "(" + text(e.left()) + ", " + text(e.right()) + ")";
        // Any kind not listed above is printed as unary through operand(), so a new binary kind
        // has to join the cases above.
        default:
            return std::string(names[static_cast<int>(e.kind())]) + "(" + text(e.operand()) + ")";
    }
}

inline void PrintTo(const ConstraintExpression& e, std::ostream* os) { *os << text(e); }
inline void PrintTo(const ParamID& id, std::ostream* os) { *os << id.description(); }
inline void PrintTo(const EntityID& id, std::ostream* os) { *os << id.description(); }
inline void PrintTo(const ConstraintID& id, std::ostream* os) { *os << id.description(); }

inline std::string text(const SolveResult& result) {
    // Every alternative needs a lambda and all must return the same type, which is why the last
    // one wraps its literal in std::string.
    return std::visit(Overloaded{[](const SolveResult::Solved& s) { return "solved(dof " + std::to_string(s.dof) + ")"; },
                                 [](const SolveResult::DidNotConverge& d) {
                                     std::string t = "didNotConverge(";
                                     for (const ConstraintID id : d.constraints) t += id.description() + " ";
                                     return t + ")";
                                 },
                                 [](const SolveResult::Inconsistent&) { return std::string("inconsistent"); }},
                      result.value);
}

namespace solvertest {

// Builds a system entity by entity; constraints get the ids C1, C2, … in the order they are added.
class SketchBuilder {
public:
    EntityID point(double x, double y) { return system.entities.addPoint(x, y, system.params).id; }
    EntityID line(EntityID from, EntityID to) { return system.entities.addLine(from, to).id; }
    EntityID circle(EntityID center, double radius) {
        return system.entities.addCircle(center, radius, system.params).id;
    }
    // The lookup result is dereferenced directly, so the id must name a circle of this system; the
    // point and line accessors below need a matching id too.
    ParamID radius(EntityID circle) const { return system.entities.circle(circle)->radiusParam; }
    ParamID x(EntityID point) const { return system.entities.point(point)->xParam; }
    ParamID y(EntityID point) const { return system.entities.point(point)->yParam; }
    double valueX(EntityID point) const { return system.params.get(x(point)); }
    double valueY(EntityID point) const { return system.params.get(y(point)); }
    EntityID start(EntityID line) const { return system.entities.line(line)->startPointID; }
    EntityID end(EntityID line) const { return system.entities.line(line)->endPointID; }

    // Adds a constraint of type C built from the next id and the arguments; returns its id.
    template <class C, class... Args>
    ConstraintID add(Args... args) {
        // The counter advances only here, so a constraint pushed straight into the system uses up
        // no number.
        const ConstraintID id{nextConstraint_++};
        system.constraints.push_back(std::make_shared<const C>(id, args...));
        return id;
    }

    // Every residual of the system at the current values.
    std::vector<double> residuals() const {
        std::vector<double> values;
        for (const ConstraintRef& c : system.constraints) {
            // One constraint may yield several equations, so positions in the result do not match
            // constraint positions: after a two-equation constraint, the next one starts at index
            // 2.
            for (const ConstraintExpression& e : c->generateEquations(system.entities)) {
                values.push_back(e.evaluate(system.params.values));
            }
        }
        return values;
    }

    ConstraintSystem system;

private:
    std::uint32_t nextConstraint_ = 1;
};

// Takes magnitudes, so residuals -3 and 2 give 3; a sketch without equations gives 0.
inline double largestResidual(const SketchBuilder& sketch) {
    double largest = 0;
    for (const double r : sketch.residuals()) largest = std::max(largest, std::abs(r));
    return largest;
}

// Keeps order and duplicates; ids({1, 3}) names the first and third constraints added through a
// new builder.
inline std::vector<ConstraintID> ids(std::initializer_list<std::uint32_t> raw) {
    std::vector<ConstraintID> out;
    for (const std::uint32_t r : raw) out.push_back(ConstraintID{r});
    return out;
}

}  // namespace solvertest
}  // namespace zintrel
