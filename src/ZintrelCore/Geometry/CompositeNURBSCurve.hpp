// CompositeNURBSCurve: a chain of NURBS curves joined end to start and evaluated as one curve over
// one global parameter, the shape in which outlines of several pieces travel through the kernel.
// Member i covers the global interval of its own parameter span, shifted (never rescaled) so that
// derivatives are the member's own. A plain value with no serialised form.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "ZintrelCore/Base/ClosedRange.hpp"
#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

// Why a chain could not be formed. Distances are in model units.
class CompositeNURBSCurveError : public ZintrelError {
public:
    // The joint after member curveIndex is open: its end lies `distance` (1e-9 or more) from the
    // next member's start.
    struct DisconnectedCurves {
        int64_t curveIndex;
        double distance;
        bool operator==(const DisconnectedCurves&) const = default;
    };
    // The member at this position fails curve validation.
    struct InvalidCurve {
        int64_t index;
        bool operator==(const InvalidCurve&) const = default;
    };
    struct EmptyCurves {
        bool operator==(const EmptyCurves&) const = default;
    };
    using Case = std::variant<DisconnectedCurves, InvalidCurve, EmptyCurves>;

    // The description is "CompositeNURBSCurveError.caseName(label: value, ...)".
    explicit CompositeNURBSCurveError(Case c);
    const Case& value() const { return value_; }
    bool operator==(const CompositeNURBSCurveError& other) const { return value_ == other.value_; }

private:
    Case value_;
};

// Every way of making a chain gives it at least one member, which evaluation relies on; a chain
// that has been moved from may only be assigned to or destroyed.
class CompositeNURBSCurve {
public:
    // Consecutive members join when the end of one (at its upper range end) lies closer than this
    // to the start of the next (at its lower range end). Model units.
    static constexpr double jointTolerance = 1e-9;

    // Throws the first of: EmptyCurves; InvalidCurve for the first member failing validation (all
    // members are validated before any joint is measured); DisconnectedCurves for the first joint
    // whose gap is 1e-9 or more (a gap that is not a number is not refused here).
    explicit CompositeNURBSCurve(std::vector<NURBSCurve> curves);

    // The one-member chain of this curve, whatever it is: nothing is validated, so isValid() tells.
    static CompositeNURBSCurve wrapping(NURBSCurve curve);

    // The members in chain order; never empty.
    const std::vector<NURBSCurve>& curves() const { return curves_; }

    // ---- Appending. The joint with the new part is accepted only when its gap is below 1e-9 (so a
    // gap that is not a number is refused), then the whole chain is validated again by the
    // constructor. append() replaces this chain only on success: when it throws, nothing changed.

    // Throws InvalidCurve{current member count} for an invalid curve before measuring the joint,
    // DisconnectedCurves{last index, gap} for an open joint.
    CompositeNURBSCurve appending(const NURBSCurve& curve) const;
    // The other chain's members are not validated before the joint is measured; the constructor
    // validates them afterwards.
    CompositeNURBSCurve appending(const CompositeNURBSCurve& other) const;
    void append(const NURBSCurve& curve);
    void append(const CompositeNURBSCurve& other);

    // The constructor's tests answered with false instead of an error.
    bool isValid() const;
    // The start of the first member lies within 1e-9 of the end of the last.
    bool isClosed() const;

    // 0 … the sum of the members' parameter spans.
    ClosedRange parameterRange() const { return {0, totalSpan_}; }

    // ---- Evaluation at a global parameter t. t is clamped to parameterRange() (a t that is not a
    // number evaluates at 0); t exactly at a joint belongs to the later member, at its lower range
    // end, so a member of zero span is never evaluated inside the chain. Each call costs a
    // bisection over the members plus one member evaluation, and delegates to the member's
    // operation of the same name at the local parameter.

    Vec3d point(double t) const;
    std::vector<Vec3d> derivatives(double t, int64_t count) const;
    FrenetFrame frenetFrame(double t) const;
    Vec3d tangent(double t) const;  // the tangent of frenetFrame(t)

    // ---- Sampling

    // point() at t_j = (totalSpan / (count − 1))·j for j = 0 … count − 1, the last at the chain's
    // end; one point at 0 for count 1; none for count 0 or less.
    std::vector<Vec3d> evenlySpacedPoints(int64_t count) const;

    // A polyline through every joint and every vertex of a straight (degree-1) member: the chain's
    // start, then per member its interior points and its end. A degree-1 member contributes its
    // point at each knot k with lower < k ≤ upper, skipping a knot within 1e-9 of the last one
    // kept for it (so repeated knots give one vertex); any other member contributes
    // samplesPerCurvedSegment points at equal parameter steps, the last at its end. A sample count
    // below 1 counts as 1.
    std::vector<Vec3d> sampledPointsPreservingCorners(int64_t samplesPerCurvedSegment) const;

    // ---- Derived chains: every member mapped by the curve operation of the same name, in order,
    // then the whole list through the validating constructor. A member operation's own error
    // (NURBSCurveError) propagates, as does the constructor's.

    CompositeNURBSCurve translated(Vec3d offset) const;
    CompositeNURBSCurve scaled(double factor) const;  // about the origin
    CompositeNURBSCurve scaled(double factor, Vec3d center) const;
    // The members in reverse order, each reversed: the result runs from the old end to the old start.
    CompositeNURBSCurve reversed() const;

    // The unweighted mean of all members' control points (a point shared at a joint counts once per
    // member), or the origin when there are none. A composite drafted sweep scales about it.
    Vec3d controlPointCentroid() const;

    // Members, spans and total, doubles exactly.
    bool operator==(const CompositeNURBSCurve&) const = default;

private:
    friend struct CompositeNURBSCurveTestAccess;  // tests read the stored spans

    struct Unchecked {};
    CompositeNURBSCurve(Unchecked, std::vector<NURBSCurve> curves);

    // The member holding global parameter t and t as that member's own parameter.
    struct LocalParameter {
        const NURBSCurve* curve;
        double t;
    };
    LocalParameter locate(double t) const;

    std::vector<NURBSCurve> curves_;
    // Entry i: the summed parameter spans of members 0 … i (so entry 0 is member 0's span).
    std::vector<double> cumulativeSpans_;
    double totalSpan_;
};

// Global-parameter bookkeeping shared by the composite curve and the composite surface.
namespace compositeparameter {

// The running sums of the spans (entry i = spans[0] + … + spans[i]), in that order, and their total.
struct CumulativeSpans {
    std::vector<double> cumulative;
    double total;
};
CumulativeSpans accumulate(const std::vector<double>& spans);

// t clamped to 0 … total: total when total < t, then 0 unless the value is ≥ 0 (NaN gives 0).
double clamped(double t, double total);

// The piece holding a clamped global parameter t: 0 when t ≤ 0, the last when t ≥ total, else the
// smallest i with cumulative[i] > t by bisection, so a t on a boundary takes the later piece. The
// bisection halves an integer interval, so it ends after about log2(pieces) steps whatever the
// values; the result is always a valid index of a non-empty list (0 for an empty one).
int64_t pieceIndex(const std::vector<double>& cumulative, double total, double t);

// The start of piece i on the global axis: 0 for the first, else cumulative[i − 1].
double pieceOffset(const std::vector<double>& cumulative, int64_t i);

}  // namespace compositeparameter

}  // namespace zintrel
