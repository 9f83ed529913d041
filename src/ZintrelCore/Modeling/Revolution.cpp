// The revolve entry points: profile checks in the order a user meets them, face generation, the
// solid build, and the error's texts through the localised-strings lookup.
#include "ZintrelCore/Modeling/Revolution.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>

#include "ZintrelCore/Modeling/BRepHelpers.hpp"
#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Modeling/RevolvedFaces.hpp"
#include "ZintrelCore/Modeling/SolidBuilder.hpp"

namespace zintrel {
namespace {

// A plane normal must be longer than this to define a direction to view the profile from.
constexpr double shortestPlaneNormal = 1e-9;
// Points sampled along each boundary curve to find the sides of the axis it reaches.
constexpr int64_t axisSideSamples = 33;

// The application's table of localised strings, looked up by the English text, which is also what
// comes back when there is no translation; `comment` names the text for translators. This build
// carries no tables, so the English text is the answer.
std::string localizedString(std::string_view english, std::string_view comment) {
    static_cast<void>(comment);
    return std::string(english);
}

struct CaseText {
    std::string_view name;
    std::string_view english;
};

// In case order, so that a case's variant index finds its text.
constexpr std::array<CaseText, std::variant_size_v<RevolveError::Case>> caseTexts{{
    {"holeNotClosed", "Hole #%d does not form a closed loop."},
    {"holeWrongWinding", "Hole #%d has the wrong winding order (expected CW)."},
    {"surfaceCreationFailed", "Failed to create surface during revolve: %@"},
    {"topologyCreationFailed", "Failed to create topology during revolve: %@"},
    {"emptyCurves", "No curves provided to revolve."},
    {"invalidPlane", "The provided plane for revolution is invalid."},
    {"invalidAxis", "The axis of revolution is invalid or has zero length."},
    {"boundaryNotClosed", "The boundary curves do not form a closed loop."},
    {"boundaryWrongWinding", "Boundary curves have the wrong winding order (expected CCW)."},
    {"curveShorterThanTolerance",
     "Curve #%d of %@ is %@ long, shorter than the store tolerance (%@): a feature smaller than the "
     "modelling tolerance."},
    {"loopAtOnePoint",
     "All of %@ lies within %@ of one point, within the coincidence distance (%@): a feature smaller than "
     "the modelling tolerance."},
    {"curveOffPlane",
     "Curve #%d of %@ lies %@ off the profile plane, beyond the coincidence distance (%@): "
     "a profile must lie in its plane."},
}};

// The text with its first `placeholder` replaced by `value`; a text without one (a translation that
// leaves it out) is kept as it is.
std::string substituted(std::string text, std::string_view placeholder, std::string_view value) {
    const std::size_t at = text.find(placeholder);
    if (at != std::string::npos) text.replace(at, placeholder.size(), value);
    return text;
}

std::string decimal(int64_t value) {
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

// Three significant digits, as lengths near the tolerances read best.
std::string shortDecimal(double value) {
    std::array<char, 32> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, 3);
    return std::string(buffer.data(), result.ptr);
}

// The loop a finding names: the boundary (hole −1) or a hole by its index.
std::string loopName(int64_t hole) {
    if (hole < 0) return localizedString("the boundary", "RevolveError.boundary");
    return substituted(localizedString("hole #%d", "RevolveError.hole"), "%d", decimal(hole));
}

// A finding about one curve of the profile: its index, its loop, then two lengths in the text's order.
std::string curveText(std::string text, int64_t index, int64_t hole, double first, double second) {
    text = substituted(std::move(text), "%d", decimal(index));
    text = substituted(std::move(text), "%@", loopName(hole));
    text = substituted(std::move(text), "%@", shortDecimal(first));
    return substituted(std::move(text), "%@", shortDecimal(second));
}

std::string revolveErrorMessage(const RevolveError::Case& c) {
    const CaseText& text = caseTexts[c.index()];
    std::string localized = localizedString(text.english, "RevolveError." + std::string(text.name));
    return std::visit(Overloaded{
                          [&](const RevolveError::HoleNotClosed& e) {
                              return substituted(std::move(localized), "%d", decimal(e.index));
                          },
                          [&](const RevolveError::HoleWrongWinding& e) {
                              return substituted(std::move(localized), "%d", decimal(e.index));
                          },
                          [&](const RevolveError::SurfaceCreationFailed& e) {
                              return substituted(std::move(localized), "%@", e.reason);
                          },
                          [&](const RevolveError::TopologyCreationFailed& e) {
                              return substituted(std::move(localized), "%@", e.reason);
                          },
                          [&](const RevolveError::CurveShorterThanTolerance& e) {
                              return curveText(std::move(localized), e.index, e.hole, e.length, e.tolerance);
                          },
                          [&](const RevolveError::CurveOffPlane& e) {
                              return curveText(std::move(localized), e.index, e.hole, e.distance, e.allowed);
                          },
                          [&](const RevolveError::LoopAtOnePoint& e) {
                              std::string message = substituted(std::move(localized), "%@", loopName(e.hole));
                              message = substituted(std::move(message), "%@", shortDecimal(e.reach));
                              return substituted(std::move(message), "%@", shortDecimal(e.distance));
                          },
                          [&](const auto&) { return std::move(localized); },
                      },
                      c);
}

// Checks 1 to 9 of the profile, in order. A loop within the coincidence distance of one point was
// turned into a ring 1e-9 thick that the booleans would take for a circle (or, on the axis, refused
// as "noFaces"), and a curve shorter than the store tolerance came back as a builder error about an
// edge of a cap or side. A profile off its plane was refused (1e-6 off or more) only by a check of
// the caps' (u, v) curves that builds without assertions skip, with a logic error naming a pcurve.
void checkRevolveProfile(double storeTolerance, const std::vector<NURBSCurve>& boundaryCurves,
                         const std::vector<std::vector<NURBSCurve>>& holeCurves, const Plane& plane,
                         const Axis& axis) {
    if (boundaryCurves.empty()) throw RevolveError(RevolveError::EmptyCurves{});
    // Written so that lengths that are not numbers fail; an infinite normal or direction has a
    // length but no direction.
    if (!(length(plane.normal) > shortestPlaneNormal) || !isFinite(plane.normal) || !isFinite(plane.point))
        throw RevolveError(RevolveError::InvalidPlane{});
    if (!(length(axis.direction) > storeTolerance) || !isFinite(axis.direction) || !isFinite(axis.origin))
        throw RevolveError(RevolveError::InvalidAxis{});
    if (!BRepHelpers::validateClosedLoop(boundaryCurves, BRepHelpers::profileClosureTolerance))
        throw RevolveError(RevolveError::BoundaryNotClosed{});
    for (std::size_t h = 0; h < holeCurves.size(); ++h)
        if (!BRepHelpers::validateClosedLoop(holeCurves[h], BRepHelpers::profileClosureTolerance))
            throw RevolveError(RevolveError::HoleNotClosed{static_cast<int64_t>(h)});
    if (const auto feature = BRepHelpers::featureBelowTolerance(boundaryCurves, holeCurves, storeTolerance))
        std::visit([](const auto& found) { throw RevolveError(found); }, *feature);
    if (const auto off = BRepHelpers::curveOffPlane(boundaryCurves, holeCurves, plane, storeTolerance))
        throw RevolveError(*off);
    if (!BRepHelpers::isCounterClockwise(boundaryCurves, plane.normal))
        throw RevolveError(RevolveError::BoundaryWrongWinding{});
    // A hole must wind clockwise seen from the normal, that is counter-clockwise seen from its
    // opposite: like the boundary, a hole of no area or of samples that are not numbers is refused.
    for (std::size_t h = 0; h < holeCurves.size(); ++h)
        if (!BRepHelpers::isCounterClockwise(holeCurves[h], -plane.normal))
            throw RevolveError(RevolveError::HoleWrongWinding{static_cast<int64_t>(h)});
}

// A turn beyond a full revolution sweeps the profile through the solid it has already made, and a
// profile reaching to both sides of the axis sweeps through itself: either way the faces would bound
// a self-intersecting body that no later operation can trust, so the revolve is refused instead of
// reporting such a body as a solid. Points within the snapping distance of the axis count as on it,
// as the face generation snaps them there.
// A partial turn whose ends lie closer than the modelling tolerance where the profile is nearest
// the axis (at its curve ends off the axis: ends on the axis are shared by both caps) leaves a gap
// that no later operation can tell from no gap: a boolean across it would snap its two sides
// together and swallow it. The revolve is refused, naming the gap.
void refuseNarrowGap(double storeTolerance, const std::vector<NURBSCurve>& boundaryCurves,
                     const std::vector<std::vector<NURBSCurve>>& holeCurves, const Axis& axis, Angle angle) {
    const AxisFrame frame(axis);
    const double onAxisDistance = axisSnapDistance(storeTolerance);
    double nearest = std::numeric_limits<double>::infinity();
    const auto visit = [&](const std::vector<NURBSCurve>& loop) {
        for (const NURBSCurve& curve : loop)
            for (const Vec3d end : {curve.startPoint(), curve.endPoint()}) {
                const double radius = length(frame.radial(end));
                if (radius > onAxisDistance) nearest = std::min(nearest, radius);
            }
    };
    visit(boundaryCurves);
    for (const std::vector<NURBSCurve>& hole : holeCurves) visit(hole);
    if (!std::isfinite(nearest)) return;
    const double gap = turnGap(angle.radians(), nearest);
    const double snap = revolveReach(boundaryCurves, axis).snap;
    if (gap < snap)
        throw RevolveError(RevolveError::SurfaceCreationFailed{
            "the ends of the turn lie " + formatDouble(gap) + " apart at radius " + formatDouble(nearest) +
            ", closer than the modelling tolerance " + formatDouble(snap) +
            ": turn it a whole turn or leave a wider gap"});
}

void checkSweptBody(double storeTolerance, const std::vector<NURBSCurve>& boundaryCurves,
                    const std::vector<std::vector<NURBSCurve>>& holeCurves, const Plane& plane, const Axis& axis,
                    Angle angle) {
    using E = RevolveError;
    // Judged by the gap the ends leave at the profile's reach (angles that are not finite are left
    // to the surface maker, which refuses them).
    const TurnJudgement turn = judgeRevolveTurn(boundaryCurves, axis, angle);
    if (turn == TurnJudgement::pastWhole) throw E(E::SurfaceCreationFailed{"the angle exceeds a full turn"});
    if (turn == TurnJudgement::partial) refuseNarrowGap(storeTolerance, boundaryCurves, holeCurves, axis, angle);

    // The side of the axis within the profile plane: across the axis in that plane.
    const Vec3d across = normalize(cross(normalize(plane.normal), normalize(axis.direction)));
    if (across == Vec3d{}) return;  // an axis along the normal keeps every point on one side
    const double onAxisDistance = axisSnapDistance(storeTolerance);
    bool below = false;
    bool above = false;
    for (const NURBSCurve& curve : boundaryCurves)
        for (const Vec3d& p : curve.evenlySpacedPoints(axisSideSamples)) {
            const double side = dot(p - axis.origin, across);
            below = below || side < -onAxisDistance;
            above = above || side > onAxisDistance;
        }
    if (below && above) throw E(E::SurfaceCreationFailed{"the profile crosses the axis of revolution"});
}

std::vector<std::vector<NURBSCurve>> memberLists(const std::vector<CompositeNURBSCurve>& composites) {
    std::vector<std::vector<NURBSCurve>> lists;
    lists.reserve(composites.size());
    for (const CompositeNURBSCurve& composite : composites) lists.push_back(composite.curves());
    return lists;
}

}  // namespace

RevolveError::RevolveError(Case c) : ZintrelError(revolveErrorMessage(c)), value_(std::move(c)) {}

ShapeID revolve(BRepDocument& store, const std::vector<NURBSCurve>& boundaryCurves,
                const std::vector<std::vector<NURBSCurve>>& holeCurves, const Plane& plane, const Axis& axis,
                Angle angle, const std::optional<std::vector<CurveElementType>>& boundaryCurveHints,
                const std::optional<std::vector<std::vector<CurveElementType>>>& holeCurveHints,
                const CancellationToken& cancellation) {
    checkRevolveProfile(store.tolerance(), boundaryCurves, holeCurves, plane, axis);
    checkSweptBody(store.tolerance(), boundaryCurves, holeCurves, plane, axis, angle);
    cancellation.throwIfCancelled();
    // The whole revolution either makes its solid or leaves the store as it was.
    BRepDocument::Transaction transaction(store);
    std::vector<TrimmedFace> faces =
        generateRevolveTrimmedFaces(boundaryCurves, holeCurves, plane, axis, angle, boundaryCurveHints,
                                    holeCurveHints, store.tolerance());
    cancellation.throwIfCancelled();
    try {
        const ShapeID shape = buildSolidWithTiming(store, std::move(faces), store.tolerance()).shape;
        transaction.commit();
        return shape;
    } catch (const SolidBuilderError& error) {
        throw RevolveError(RevolveError::TopologyCreationFailed{"Builder error: " + error.structuralText()});
    }
}

ShapeID revolve(BRepDocument& store, const CompositeNURBSCurve& boundary,
                const std::vector<CompositeNURBSCurve>& holes, const Plane& plane, const Axis& axis,
                Angle angle, const std::optional<std::vector<CurveElementType>>& boundaryCurveHints,
                const std::optional<std::vector<std::vector<CurveElementType>>>& holeCurveHints,
                const CancellationToken& cancellation) {
    return revolve(store, boundary.curves(), memberLists(holes), plane, axis, angle, boundaryCurveHints,
                   holeCurveHints, cancellation);
}

}  // namespace zintrel
