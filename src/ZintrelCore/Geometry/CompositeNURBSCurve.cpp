// The composite curve: chain validation with its ordered error cases, the global-parameter
// bookkeeping (running spans, clamping, bisection to a member), sampling, appending and the
// derived chains.
#include "ZintrelCore/Geometry/CompositeNURBSCurve.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "ZintrelCore/Base/NumberFormat.hpp"

namespace zintrel {
namespace {

// Consecutive knots of a straight member closer than this (parameter units) give one polyline
// vertex, so a repeated knot does not repeat its point.
constexpr double repeatedKnotTolerance = 1e-9;

// Builds text such as "CompositeNURBSCurveError.invalidCurve(index: 2)". The visitor needs an
// overload for each case, so a new case without one does not compile. The error's constructor
// calls this for its base class, which is initialised before the case is moved into value_.
std::string compositeCurveErrorMessage(const CompositeNURBSCurveError::Case& c) {
    struct Describe {
        std::string operator()(const CompositeNURBSCurveError::DisconnectedCurves& e) const {
            return "disconnectedCurves(curveIndex: " + std::to_string(e.curveIndex) +
                   ", distance: " + formatDouble(e.distance) + ")";
        }
        std::string operator()(const CompositeNURBSCurveError::InvalidCurve& e) const {
            return "invalidCurve(index: " + std::to_string(e.index) + ")";
        }
        std::string operator()(const CompositeNURBSCurveError::EmptyCurves&) const { return "emptyCurves"; }
    };
    return "CompositeNURBSCurveError." + std::visit(Describe{}, c);
}

// Evaluates the curve at the lower end of its range instead of taking the first control point,
// which a curve with unclamped knots need not pass through.
Vec3d startOf(const NURBSCurve& curve) {
    return curve.point(curve.parameterRange().lower);
}

Vec3d endOf(const NURBSCurve& curve) {
    return curve.point(curve.parameterRange().upper);
}

// The distance from the end of `before` to the start of `after`.
double jointGap(const NURBSCurve& before, const NURBSCurve& after) {
    return length(endOf(before) - startOf(after));
}

// The constructor's tests in their order: no members, then the first invalid member (all are
// validated before any joint), then the first joint whose gap is 1e-9 or more.
std::optional<CompositeNURBSCurveError::Case> chainFault(const std::vector<NURBSCurve>& curves) {
    if (curves.empty()) return CompositeNURBSCurveError::EmptyCurves{};
    // Joints are measured by evaluating curve ends, so that loop runs only once each member has
    // passed isValid.
    for (std::size_t i = 0; i < curves.size(); ++i) {
        if (!curves[i].isValid()) return CompositeNURBSCurveError::InvalidCurve{static_cast<int64_t>(i)};
    }
    // Writing i + 1 < size avoids an unsigned subtraction. A single member has no joints and
    // passes.
    for (std::size_t i = 0; i + 1 < curves.size(); ++i) {
        const double gap = jointGap(curves[i], curves[i + 1]);
        if (gap >= CompositeNURBSCurve::jointTolerance) {
            return CompositeNURBSCurveError::DisconnectedCurves{static_cast<int64_t>(i), gap};
        }
    }
    return std::nullopt;
}

// Runs while the delegating constructor's argument is being evaluated, so a faulty chain throws
// before any member of the composite is set up.
std::vector<NURBSCurve> checkedChain(std::vector<NURBSCurve> curves) {
    if (auto fault = chainFault(curves)) throw CompositeNURBSCurveError(*fault);
    return curves;
}

// Only widths count: a member with range [2, 5] adds 3 to the global parameter, wherever its own
// range begins.
std::vector<double> spansOf(const std::vector<NURBSCurve>& curves) {
    std::vector<double> spans;
    spans.reserve(curves.size());
    for (const NURBSCurve& curve : curves) spans.push_back(curve.parameterRange().width());
    return spans;
}

// The members followed by the given extra ones, through the validating constructor.
CompositeNURBSCurve joined(std::vector<NURBSCurve> members, const std::vector<NURBSCurve>& extra) {
    // `members` is the function's own copy, so `extra` may refer to the same chain it was copied
    // from, as when a composite is appended to itself.
    members.insert(members.end(), extra.begin(), extra.end());
    return CompositeNURBSCurve(std::move(members));
}

// Every member mapped in order, then validated as a chain.
CompositeNURBSCurve mapped(const std::vector<NURBSCurve>& curves, const auto& operation) {
    std::vector<NURBSCurve> result;
    result.reserve(curves.size());
    for (const NURBSCurve& curve : curves) result.push_back(operation(curve));
    // Mapping can break a chain that was valid: a joint gap of 5e-10 scaled by 10 becomes 5e-9,
    // and the constructor throws DisconnectedCurves.
    return CompositeNURBSCurve(std::move(result));
}

}  // namespace

// ---- Shared global-parameter bookkeeping

namespace compositeparameter {

// Spans 2, 3, 1 give cumulative ends 2, 5, 6 and total 6. The total is the same running sum as the
// last entry, so the two are exactly equal. No spans give an empty list and 0.
CumulativeSpans accumulate(const std::vector<double>& spans) {
    CumulativeSpans result{{}, 0};
    result.cumulative.reserve(spans.size());
    for (const double span : spans) {
        result.total += span;
        result.cumulative.push_back(result.total);
    }
    return result;
}

// The form of the comparisons sends NaN to 0: `total < t` is false and keeps it, then `>= 0` is
// false and replaces it.
double clamped(double t, double total) {
    const double belowTop = total < t ? total : t;
    return belowTop >= 0 ? belowTop : 0;
}

// Finds the first piece whose cumulative end lies strictly beyond t, so a joint belongs to the
// later piece. With ends 2, 5, 6, t = 2 gives piece 1 and t = 5 gives piece 2. A piece of zero
// span is passed over.
int64_t pieceIndex(const std::vector<double>& cumulative, double total, double t) {
    const int64_t pieces = std::ssize(cumulative);
    if (pieces < 2 || t <= 0) return 0;
    // No cumulative end exceeds the total, so the top of the range is assigned to the last piece
    // here instead of being searched for.
    if (t >= total) return pieces - 1;
    int64_t lo = 0;
    int64_t hi = pieces - 1;
    // The wanted index stays within [lo, hi]: an end beyond t may itself be the answer, so hi
    // keeps mid, while an end at or before t is ruled out.
    while (lo < hi) {
        const int64_t mid = (lo + hi) / 2;
        if (cumulative[static_cast<std::size_t>(mid)] > t) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

// The global parameter at which piece i begins, which is the end of the piece before it, or 0 for
// the first.
double pieceOffset(const std::vector<double>& cumulative, int64_t i) {
    return i >= 1 ? cumulative[static_cast<std::size_t>(i - 1)] : 0;
}

}  // namespace compositeparameter

// ---- Construction

CompositeNURBSCurveError::CompositeNURBSCurveError(Case c)
    : ZintrelError(compositeCurveErrorMessage(c)), value_(std::move(c)) {}

CompositeNURBSCurve::CompositeNURBSCurve(std::vector<NURBSCurve> curves)
    : CompositeNURBSCurve(Unchecked{}, checkedChain(std::move(curves))) {}

// Makes no checks, so callers must pass at least one curve: evaluation and appending use the first
// and last members without testing for them.
CompositeNURBSCurve::CompositeNURBSCurve(Unchecked, std::vector<NURBSCurve> curves)
    : curves_(std::move(curves)) {
    // Reads curves_, not the parameter, which has already been moved from.
    compositeparameter::CumulativeSpans spans = compositeparameter::accumulate(spansOf(curves_));
    cumulativeSpans_ = std::move(spans.cumulative);
    totalSpan_ = spans.total;
}

// Skips validation, so an invalid curve is accepted here and shows up only through isValid or a
// later validating step.
CompositeNURBSCurve CompositeNURBSCurve::wrapping(NURBSCurve curve) {
    std::vector<NURBSCurve> single;
    single.push_back(std::move(curve));
    return CompositeNURBSCurve(Unchecked{}, std::move(single));
}

// ---- Appending

CompositeNURBSCurve CompositeNURBSCurve::appending(const NURBSCurve& curve) const {
    // The index reported is the place the new curve would have taken: 3 for a chain of three
    // members.
    if (!curve.isValid())
        throw CompositeNURBSCurveError(CompositeNURBSCurveError::InvalidCurve{std::ssize(curves_)});
    const double gap = jointGap(curves_.back(), curve);
    // The negated test also refuses a NaN gap, which `gap >= jointTolerance` would let through.
    // The index names the member before the joint.
    if (!(gap < jointTolerance)) {
        throw CompositeNURBSCurveError(
            CompositeNURBSCurveError::DisconnectedCurves{std::ssize(curves_) - 1, gap});
    }
    // The whole chain is validated again, existing members included, so each append costs time in
    // proportion to the chain's length.
    return joined(curves_, {curve});
}

CompositeNURBSCurve CompositeNURBSCurve::appending(const CompositeNURBSCurve& other) const {
    const double gap = jointGap(curves_.back(), other.curves_.front());
    if (!(gap < jointTolerance)) {
        throw CompositeNURBSCurveError(
            CompositeNURBSCurveError::DisconnectedCurves{std::ssize(curves_) - 1, gap});
    }
    // Faults inside the combined chain are reported with indices counted from this chain's first
    // member.
    return joined(curves_, other.curves_);
}

// The new chain is complete before it is assigned, so a refused curve throws and leaves this
// composite unchanged.
void CompositeNURBSCurve::append(const NURBSCurve& curve) {
    *this = appending(curve);
}

void CompositeNURBSCurve::append(const CompositeNURBSCurve& other) {
    *this = appending(other);
}

// ---- Predicates

bool CompositeNURBSCurve::isValid() const {
    return !chainFault(curves_).has_value();
}

// Uses the same strict limit as the joints. A single member whose ends meet counts as closed.
bool CompositeNURBSCurve::isClosed() const {
    return length(startOf(curves_.front()) - endOf(curves_.back())) < jointTolerance;
}

// ---- Evaluation

CompositeNURBSCurve::LocalParameter CompositeNURBSCurve::locate(double t) const {
    // With member ranges [2, 4] and [10, 13], the ends are 2 and 5. Global t = 3 falls in the
    // second member at offset 2, giving the local parameter 3 − 2 + 10 = 11.
    const double global = compositeparameter::clamped(t, totalSpan_);
    const int64_t i = compositeparameter::pieceIndex(cumulativeSpans_, totalSpan_, global);
    const NURBSCurve& curve = curves_[static_cast<std::size_t>(i)];
    const double offset = compositeparameter::pieceOffset(cumulativeSpans_, i);
    // The pointer refers into curves_, so it must not outlive this composite or a change to it.
    return {&curve, global - offset + curve.parameterRange().lower};
}

Vec3d CompositeNURBSCurve::point(double t) const {
    const LocalParameter at = locate(t);
    return at.curve->point(at.t);
}

// Global and local parameters differ only by a shift, so the member's derivatives need no
// rescaling. At a joint they are those of the later member.
std::vector<Vec3d> CompositeNURBSCurve::derivatives(double t, int64_t count) const {
    const LocalParameter at = locate(t);
    return at.curve->derivatives(at.t, count);
}

FrenetFrame CompositeNURBSCurve::frenetFrame(double t) const {
    const LocalParameter at = locate(t);
    return at.curve->frenetFrame(at.t);
}

Vec3d CompositeNURBSCurve::tangent(double t) const {
    return frenetFrame(t).tangent;
}

// ---- Sampling

std::vector<Vec3d> CompositeNURBSCurve::evenlySpacedPoints(int64_t count) const {
    if (count <= 0) return {};
    // Answered separately because the step below would divide by zero.
    if (count == 1) return {point(0)};
    // The spacing is even in the global parameter, not in arc length: 5 points over a span of 8
    // lie at 0, 2, 4, 6 and 8. A last product rounded past the end is clamped by locate.
    const double step = totalSpan_ / static_cast<double>(count - 1);
    std::vector<Vec3d> points;
    points.reserve(static_cast<std::size_t>(count));
    for (int64_t j = 0; j < count; ++j) points.push_back(point(step * static_cast<double>(j)));
    return points;
}

std::vector<Vec3d> CompositeNURBSCurve::sampledPointsPreservingCorners(
    int64_t samplesPerCurvedSegment) const {
    // A count of zero or less is treated as 1, so a curved member still contributes its end point.
    const int64_t samples = std::max<int64_t>(samplesPerCurvedSegment, 1);
    // The chain's start is added once here; after that each member adds only points past its own
    // start, so a joint is not repeated.
    std::vector<Vec3d> points{startOf(curves_.front())};
    for (const NURBSCurve& curve : curves_) {
        const ClosedRange range = curve.parameterRange();
        if (curve.degree() == 1) {
            // Reset for each member, because knots are compared in that member's own parameter.
            std::optional<double> lastKept;
            for (const double k : curve.knots()) {
                // A degree-1 member can bend only at its knots, so these are its corners. Knots 0,
                // 0, 1, 2, 2 yield points at 1 and 2: the lower end is already present and the
                // repeated 2 is dropped.
                if (!(range.lower < k && k <= range.upper)) continue;
                if (lastKept && std::abs(k - *lastKept) <= repeatedKnotTolerance) continue;
                lastKept = k;
                points.push_back(curve.point(k));
            }
        } else {
            // For range [0, 2] and 4 samples, the points lie at 0.5, 1, 1.5 and 2.
            const double step = (range.upper - range.lower) / static_cast<double>(samples);
            for (int64_t j = 1; j <= samples; ++j) {
                points.push_back(curve.point(range.lower + step * static_cast<double>(j)));
            }
        }
    }
    return points;
}

// ---- Derived chains

CompositeNURBSCurve CompositeNURBSCurve::translated(Vec3d offset) const {
    return mapped(curves_, [&](const NURBSCurve& curve) { return curve.translated(offset); });
}

// Joint gaps scale with the factor while the tolerance does not, so enlarging can throw.
CompositeNURBSCurve CompositeNURBSCurve::scaled(double factor) const {
    return mapped(curves_, [&](const NURBSCurve& curve) { return curve.scaled(factor); });
}

CompositeNURBSCurve CompositeNURBSCurve::scaled(double factor, Vec3d center) const {
    return mapped(curves_, [&](const NURBSCurve& curve) { return curve.scaled(factor, center); });
}

// Both the member order and each member's direction must flip: A then B becomes B reversed, then A
// reversed, and the old joint still meets.
CompositeNURBSCurve CompositeNURBSCurve::reversed() const {
    std::vector<NURBSCurve> backwards(curves_.rbegin(), curves_.rend());
    return mapped(backwards, [](const NURBSCurve& curve) { return curve.reversed(); });
}

// A plain mean in which each control point counts equally, whatever its member's span. A position
// held by two members at a joint counts twice.
Vec3d CompositeNURBSCurve::controlPointCentroid() const {
    Vec3d sum{0, 0, 0};
    std::size_t pointCount = 0;
    for (const NURBSCurve& curve : curves_) {
        for (const Vec3d& p : curve.controlPoints()) sum += p;
        pointCount += curve.controlPoints().size();
    }
    // Guards the division when no member has control points.
    if (pointCount == 0) return {0, 0, 0};
    return sum / static_cast<double>(pointCount);
}

}  // namespace zintrel
