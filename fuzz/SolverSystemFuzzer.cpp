// Builds small sketch systems from bytes (values that are not finite, constraints naming entities
// that are missing or of another kind, dragged parameters that do not exist, any limits) and solves
// and analyses them. Every call must return within its limits without reading outside the stores; a
// system naming what its stores lack is refused with SolverError and left unchanged; a solve that
// reports success has every residual finite and below the tolerance; the analysis stays consistent.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "ZintrelCore/Solver/ConstraintSolver.hpp"
#include "ZintrelCore/Solver/SketchConstraints.hpp"
#include "ZintrelCore/Solver/SolverError.hpp"

namespace zintrel {
namespace {

// A cursor over the input that takes one byte per read and gives 0 once the bytes run out. Input
// of any length, even none, therefore decodes to a complete system, and a short one behaves as if
// padded with zeros.
class Bytes {
public:
    explicit Bytes(std::span<const std::uint8_t> data) : data_(data) {}
    std::uint8_t next() { return at_ < data_.size() ? data_[at_++] : 0; }
    // Small numbers mostly, with the awkward values among them.
    double value() {
        const std::uint8_t b = next();
        switch (b) {
            case 250:
                return std::nan("");
            case 251:
                return INFINITY;
            case 252:
                return -INFINITY;
            case 253:
                return 1e300;
            case 254:
                return 1e-300;
            case 255:
                return -0.0;
            default:
                // Bytes 0 to 249 map to steps of 1/8 from -12.5 to 18.625; byte 100 gives exactly
                // 0.
                return (static_cast<double>(b) - 100.0) / 8.0;
        }
    }
    // Twenty ids are possible, while build adds at most 6 points, 4 lines and 2 circles, so some
    // references miss.
    EntityID entity() { return EntityID{next() % 20u}; }
    ParamID param() { return ParamID{next() % 24u}; }

private:
    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
};

// The first byte picks the kind, and the arguments are then drawn from the same cursor without
// checking that an entity exists or suits the constraint. Remainders 0 to 16 have a case and 17
// falls to the default, so a constraint is always returned.
ConstraintRef constraint(Bytes& in, ConstraintID id) {
    switch (in.next() % 18) {
        case 0:
            return std::make_shared<CoincidentConstraint>(id, in.entity(), in.entity());
        case 1:
            return std::make_shared<PointPointDistanceConstraint>(id, in.entity(), in.entity(), in.value());
        case 2:
            return std::make_shared<HorizontalDistanceConstraint>(id, in.entity(), in.entity(), in.value());
        case 3:
            return std::make_shared<VerticalDistanceConstraint>(id, in.entity(), in.entity(), in.value());
        case 4:
            return std::make_shared<PointLineDistanceConstraint>(id, in.entity(), in.entity(), in.value());
        case 5:
            return std::make_shared<HorizontalConstraint>(id, in.entity());
        case 6:
            return std::make_shared<VerticalConstraint>(id, in.entity());
        case 7:
            return std::make_shared<FixedPointConstraint>(id, in.entity(), in.value(), in.value());
        case 8:
            return std::make_shared<ParallelConstraint>(id, in.entity(), in.entity());
        case 9:
            return std::make_shared<PerpendicularConstraint>(id, in.entity(), in.entity());
        case 10:
            return std::make_shared<AngleConstraint>(id, in.entity(), in.entity(), in.value());
        case 11:
            return std::make_shared<EqualLengthConstraint>(id, in.entity(), in.entity());
        case 12:
            // This kind refers to parameters directly, so it draws from param() rather than
            // entity().
            return std::make_shared<EqualRadiusConstraint>(id, in.param(), in.param());
        case 13:
            return std::make_shared<PointOnLineConstraint>(id, in.entity(), in.entity());
        case 14:
            return std::make_shared<PointOnCircleConstraint>(id, in.entity(), in.entity());
        case 15:
            return std::make_shared<TangentLineCircleConstraint>(id, in.entity(), in.entity());
        case 16:
            return std::make_shared<SymmetricConstraint>(id, in.entity(), in.entity(), in.entity());
        default:
            return std::make_shared<MidpointConstraint>(id, in.entity(), in.entity());
    }
}

// Reads each count just before the items it governs, so changing a modulus or the order changes
// what existing inputs mean. Empty input gives one point at (-12.5, -12.5) and no lines, circles,
// constraints or dragged parameters.
ConstraintSystem build(Bytes& in) {
    ConstraintSystem s;
    const int points = 1 + in.next() % 6;
    for (int i = 0; i < points; ++i) s.entities.addPoint(in.value(), in.value(), s.params);
    const int lines = in.next() % 5;
    for (int i = 0; i < lines; ++i) s.entities.addLine(in.entity(), in.entity());
    const int circles = in.next() % 3;
    for (int i = 0; i < circles; ++i) s.entities.addCircle(in.entity(), in.value(), s.params);
    const int constraints = in.next() % 10;
    for (int i = 0; i < constraints; ++i) {
        // Ids run from 1 to 12 and may repeat within a system: bytes 0 and 12 both give id 1.
        s.constraints.push_back(constraint(in, ConstraintID{static_cast<std::uint32_t>(1 + in.next() % 12)}));
    }
    const int dragged = in.next() % 4;
    for (int i = 0; i < dragged; ++i) s.draggedParams.insert(in.param());
    return s;
}

// Aborts in every build, where assert would vanish under NDEBUG.
void check(bool condition) {
    if (!condition) std::abort();
}

// Equal keys and bit-equal values (a NaN left alone must count as unchanged).
bool unchanged(const ParamStore& a, const ParamStore& b) {
    // The sizes must match first, because the loop tests only i against its end while j advances
    // with it.
    if (a.values.size() != b.values.size()) return false;
    auto j = b.values.begin();
    for (auto i = a.values.begin(); i != a.values.end(); ++i, ++j) {
        if (i->first != j->first || std::memcmp(&i->second, &j->second, sizeof(double)) != 0) return false;
    }
    return true;
}

void exercise(std::span<const std::uint8_t> data) {
    Bytes in(data);
    ConstraintSystem system = build(in);
    // Limits run from -3 to 20, so zero and negative ones are tried too.
    const std::int64_t limit = static_cast<std::int64_t>(in.next() % 24) - 3;
    const double tolerance = in.next() % 2 ? 1e-5 : 1e-10;
    const ConstraintSolver solver(100, 1e-10, 1e10, 0.05, 0.01, 50.0, static_cast<std::int64_t>(in.next() % 10) - 1);

    // The solve writes its answer into system.params, so the starting values are copied here for
    // comparison after a refusal.
    const ParamStore before = system.params;
    try {
        const SolveResult result = solver.solve(system, limit, tolerance);
        // A solve that ends without success is acceptable and goes on to the analysis from
        // whatever values it left.
        if (result.isSolved()) {
            for (const ConstraintRef& c : system.constraints) {
                for (const ConstraintExpression& e : c->generateEquations(system.entities)) {
                    // The equations are generated anew and evaluated at the final parameters, so
                    // success is judged apart from the solver's own report.
                    const double r = e.evaluate(system.params.values);
                    check(std::isfinite(r) && std::abs(r) < tolerance);
                }
            }
        }
    } catch (const SolverError&) {
        check(unchanged(system.params, before));
        // A refused system is not analysed.
        return;
    }
    try {
        const std::int64_t dof = solver.degreesOfFreedom(system);
        check(dof >= 0 && dof <= static_cast<std::int64_t>(system.params.count()));
        // Every degree of freedom moves some parameter, and none is claimed when there is none.
        const auto free = static_cast<std::int64_t>(solver.freeParameters(system).size());
        // There can be more free parameters than degrees of freedom: two parameters held equal to
        // each other have one degree of freedom, yet both move.
        check(free >= dof && free <= static_cast<std::int64_t>(system.params.count()) && (free == 0) == (dof == 0));
        const std::vector<ConstraintID> redundant = solver.findRedundantConstraints(system);
        // Neighbouring equal ids pass this check, which matters because constraints may share an
        // id.
        check(std::is_sorted(redundant.begin(), redundant.end()));
    } catch (const SolverError&) {
    }
}

}  // namespace
}  // namespace zintrel

// Failures show as an abort, a sanitizer report or an escaping exception, never through the return
// value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zintrel::exercise(std::span(data, size));
    return 0;
}
