// The arc hint's angle convention (its reference frame and its sweep) and the serialised forms of
// the hint records.
#include "ZintrelCore/Geometry/AnalyticHints.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "ZintrelCore/Base/Numerics.hpp"
#include "ZintrelCore/Base/Overloaded.hpp"
#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {
// Angles this close to a whole turn apart are a whole turn apart: a few units in the last place.
constexpr double fullTurnRounding = 8 * std::numeric_limits<double>::epsilon() * twoPi;

// Subtracting in the arc's own direction leaves a negative difference only where the sweep crosses
// angle zero. Counterclockwise from 270° to 90° gives −π, and the added turn makes it π. Clockwise
// from 0 to 2π gives −2π, which the whole-turn test answers before a turn could be added.
double CurveElementType::Arc::sweep() const {
    const double start = startAngle.radians();
    const double end = endAngle.radians();
    const double difference = direction == ArcDirection::counterclockwise ? end - start : start - end;
    // Adding a turn to −2π would leave nothing of a full circle recorded the other way round (its
    // angles may differ from a turn by the rounding of degrees to radians).
    if (std::abs(std::abs(difference) - twoPi) <= fullTurnRounding) return twoPi;
    // One turn at most is added and none is taken off, so the upper bound of 2π rests on the
    // stored angles lying no more than a turn apart. A difference of exactly 0 passes through as
    // 0.
    return difference < 0 ? difference + twoPi : difference;
}

bool isWholeTurn(const CurveElementType::Arc& arc) {
    return isWholeTurn(arc.sweep(), arc.radius);
}

// With an axis direction of no length, the frame's direction is zero, every foot is the axis
// origin, and the reach becomes a distance from that point.
bool isWholeTurn(const SurfaceGeometry::Revolved& revolved) {
    const AxisFrame frame(revolved.axis);
    // The arc case uses the triangle inequality instead of searching for the farthest point: a
    // centre 10 from the axis with radius 2 gives a reach of 12.
    const double reach = std::visit(
        Overloaded{
            [&](const CurveElementType::Line& line) {
                // Distance from an axis is convex along a straight segment, so no inner point lies
                // farther out than both ends. Ends at 3 and 5 give 5.
                return std::max(length(frame.radial(line.start)), length(frame.radial(line.end)));
            },
            [&](const CurveElementType::Arc& arc) { return length(frame.radial(arc.center)) + arc.radius; },
        },
        revolved.profile.value());
    return isWholeTurn(revolved.angle.radians(), reach);
}

// The result is ordered {u, v}. An extrusion has its profile along u and a revolution has it along
// v, so the profile's answer changes slot between the two cases.
std::array<bool, 2> wholeTurnsOf(const SurfaceGeometry& hint) {
    // A line profile gives a null arc and so false; the null test must come before the
    // dereference.
    const auto wholeArc = [](const CurveElementType& profile) {
        const CurveElementType::Arc* arc = profile.arc();
        return arc != nullptr && isWholeTurn(*arc);
    };
    // v runs along the straight sweep here, which never returns to its start, so only u can close.
    if (const auto* extruded = std::get_if<SurfaceGeometry::Extruded>(&hint.value()))
        return {wholeArc(extruded->profile), false};
    if (const auto* revolved = std::get_if<SurfaceGeometry::Revolved>(&hint.value()))
        return {isWholeTurn(*revolved), wholeArc(revolved->profile)};
    // What remains is a plane, which closes in neither direction.
    return {false, false};
}

// The name is looked up by the enumerator's value, so a new enumerator needs its name at the same
// position in seamHintCaseNames, or other hints would be written under the wrong name.
void Codec<SeamHint>::encode(Encoder& encoder, SeamHint hint) {
    encodeEnumCase(encoder, hint, seamHintCaseNames);
}

SeamHint Codec<SeamHint>::decode(const Decoder& decoder) {
    return decodeEnumCase<SeamHint>(decoder, seamHintCaseNames);
}

// The case names written here as literals must match CurveElementType::caseNames, since decoding
// finds the case through that list.
void Codec<CurveElementType>::encode(Encoder& encoder, const CurveElementType& element) {
    std::visit(Overloaded{
                   [&](const CurveElementType::Line& line) {
                       encodeCase(encoder, "line", [&](KeyedEncoder& payload) {
                           payload.encode("start", line.start);
                           payload.encode("end", line.end);
                       });
                   },
                   [&](const CurveElementType::Arc& arc) {
                       // All six fields are written, even plane.point, on which the arc's shape
                       // does not depend: equality compares it, so dropping it would make a reread
                       // arc differ from the one saved.
                       encodeCase(encoder, "arc", [&](KeyedEncoder& payload) {
                           payload.encode("center", arc.center);
                           payload.encode("radius", arc.radius);
                           payload.encode("startAngle", arc.startAngle);
                           payload.encode("endAngle", arc.endAngle);
                           payload.encode("plane", arc.plane);
                           payload.encode("direction", arc.direction);
                       });
                   },
               },
               element.value());
}

// Payload keys are read one statement at a time, in payload order, so the first missing one is the
// one reported.
CurveElementType Codec<CurveElementType>::decode(const Decoder& decoder) {
    const DecodedCase found = decodeCase(decoder, CurveElementType::caseNames);
    const KeyedDecoder& payload = found.payload;
    // The index follows caseNames, which has two entries, so whatever is not 0 is an arc.
    if (found.index == 0) {
        const Vec3d start = payload.decode<Vec3d>("start");
        const Vec3d end = payload.decode<Vec3d>("end");
        return CurveElementType::Line{start, end};
    }
    const Vec3d center = payload.decode<Vec3d>("center");
    const double radius = payload.decode<double>("radius");
    const Angle startAngle = payload.decode<Angle>("startAngle");
    const Angle endAngle = payload.decode<Angle>("endAngle");
    const Plane plane = payload.decode<Plane>("plane");
    const auto direction = payload.decode<ArcDirection>("direction");
    return CurveElementType::Arc{center, radius, startAngle, endAngle, plane, direction};
}

// A profile is written through its own codec and so nests as a case record, for example
// {"extruded": {"profile": {"line": {...}}, ...}}.
void Codec<SurfaceGeometry>::encode(Encoder& encoder, const SurfaceGeometry& geometry) {
    std::visit(Overloaded{
                   [&](const SurfaceGeometry::Plane& plane) {
                       encodeCase(encoder, "plane", [&](KeyedEncoder& payload) {
                           payload.encode("origin", plane.origin);
                           payload.encode("uAxis", plane.uAxis);
                           payload.encode("vAxis", plane.vAxis);
                           payload.encode("uRange", plane.uRange);
                           payload.encode("vRange", plane.vRange);
                       });
                   },
                   [&](const SurfaceGeometry::Extruded& extruded) {
                       encodeCase(encoder, "extruded", [&](KeyedEncoder& payload) {
                           payload.encode("profile", extruded.profile);
                           payload.encode("direction", extruded.direction);
                           payload.encode("draftAngle", extruded.draftAngle);
                           payload.encode("scalingCenter", extruded.scalingCenter);
                       });
                   },
                   [&](const SurfaceGeometry::Revolved& revolved) {
                       encodeCase(encoder, "revolved", [&](KeyedEncoder& payload) {
                           payload.encode("profile", revolved.profile);
                           payload.encode("axis", revolved.axis);
                           payload.encode("angle", revolved.angle);
                           payload.encode("seamHint", revolved.seamHint);
                       });
                   },
               },
               geometry.value());
}

SurfaceGeometry Codec<SurfaceGeometry>::decode(const Decoder& decoder) {
    const DecodedCase found = decodeCase(decoder, SurfaceGeometry::caseNames);
    const KeyedDecoder& payload = found.payload;
    // The plane must be handled and returned first, because its payload has no "profile" key and
    // the shared read below would fail on it.
    if (found.index == 0) {
        const Vec3d origin = payload.decode<Vec3d>("origin");
        const Vec3d uAxis = payload.decode<Vec3d>("uAxis");
        const Vec3d vAxis = payload.decode<Vec3d>("vAxis");
        const ClosedRange uRange = payload.decode<ClosedRange>("uRange");
        const ClosedRange vRange = payload.decode<ClosedRange>("vRange");
        return SurfaceGeometry::Plane{origin, uAxis, vAxis, uRange, vRange};
    }
    // Both remaining cases store the profile as their first key, so reading it once here keeps the
    // payload order for each.
    const CurveElementType profile = payload.decode<CurveElementType>("profile");
    if (found.index == 1) {
        const Vec3d direction = payload.decode<Vec3d>("direction");
        const Angle draftAngle = payload.decode<Angle>("draftAngle");
        const Vec3d scalingCenter = payload.decode<Vec3d>("scalingCenter");
        return SurfaceGeometry::Extruded{profile, direction, draftAngle, scalingCenter};
    }
    // Only index 2, the revolution, gets this far. A case added to caseNames would also fall
    // through to here unless it gets its own branch.
    const Axis axis = payload.decode<Axis>("axis");
    const Angle angle = payload.decode<Angle>("angle");
    const SeamHint seamHint = payload.decode<SeamHint>("seamHint");
    return SurfaceGeometry::Revolved{profile, axis, angle, seamHint};
}

}  // namespace zintrel
