// The stored constraints of a sketch: twenty kinds, each naming segments by index or points by
// reference, the dimensional kinds with their value (lengths in model units, angles in radians).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "ZintrelCore/Sketch/SketchRecords.hpp"

namespace zintrel::DOdi {

// A flat tagged record: kind says which of the payload fields below carry meaning, and the
// factories fill exactly those. Operands are plain indices into a sketch's geometry, so a
// constraint owns no segment and cannot tell by itself whether an index still names one. Code that
// renumbers segments goes through forEachIndex to reach each stored index. The factories check
// neither indices nor values; they store what they are given.
class SketchConstraint {
public:
    // The order is shared with caseNames, which the codec indexes by these values. A new kind
    // needs a name at the same position there, a case in forEachIndexOf and one in each codec
    // switch; without the visitor case its indices would be skipped when segments are renumbered.
    enum class Kind : std::uint8_t {
        coincident,
        horizontal,
        vertical,
        distance,
        horizontalDistance,
        verticalDistance,
        lineLength,
        radius,
        diameter,
        angle,
        parallel,
        perpendicular,
        tangent,
        equalLength,
        equalRadius,
        pointOnLine,
        pointOnCircle,
        symmetric,
        midpoint,
        fixed
    };
    // Entry n names the enumerator with value n, for example 9 for angle and 17 for symmetric.
    // Swapping two entries without swapping the enumerators would make the codec write one kind
    // under the other's name.
    static constexpr std::array<std::string_view, 20> caseNames{
        "coincident",    "horizontal",    "vertical",  "distance",      "horizontalDistance",
        "verticalDistance", "lineLength", "radius",    "diameter",      "angle",
        "parallel",      "perpendicular", "tangent",   "equalLength",   "equalRadius",
        "pointOnLine",   "pointOnCircle", "symmetric", "midpoint",      "fixed"};

    static SketchConstraint coincident(EndpointRef a, EndpointRef b) { return withPoints(Kind::coincident, a, b); }
    static SketchConstraint horizontal(std::int64_t segmentIndex) { return withSegment(Kind::horizontal, segmentIndex); }
    static SketchConstraint vertical(std::int64_t segmentIndex) { return withSegment(Kind::vertical, segmentIndex); }
    static SketchConstraint distance(GeometryRef a, GeometryRef b, double value) {
        return withGeometry(Kind::distance, a, b, value);
    }
    static SketchConstraint horizontalDistance(GeometryRef a, GeometryRef b, double value) {
        return withGeometry(Kind::horizontalDistance, a, b, value);
    }
    static SketchConstraint verticalDistance(GeometryRef a, GeometryRef b, double value) {
        return withGeometry(Kind::verticalDistance, a, b, value);
    }
    static SketchConstraint lineLength(std::int64_t segmentIndex, double value) {
        return withSegment(Kind::lineLength, segmentIndex, value);
    }
    static SketchConstraint radius(std::int64_t segmentIndex, double value) {
        return withSegment(Kind::radius, segmentIndex, value);
    }
    static SketchConstraint diameter(std::int64_t segmentIndex, double value) {
        return withSegment(Kind::diameter, segmentIndex, value);
    }
    static SketchConstraint angle(std::int64_t segmentIndex1, std::int64_t segmentIndex2, double value) {
        return withTwoSegments(Kind::angle, segmentIndex1, segmentIndex2, value);
    }
    static SketchConstraint parallel(std::int64_t s1, std::int64_t s2) { return withTwoSegments(Kind::parallel, s1, s2); }
    static SketchConstraint perpendicular(std::int64_t s1, std::int64_t s2) {
        return withTwoSegments(Kind::perpendicular, s1, s2);
    }
    static SketchConstraint tangent(std::int64_t s1, std::int64_t s2) { return withTwoSegments(Kind::tangent, s1, s2); }
    static SketchConstraint equalLength(std::int64_t s1, std::int64_t s2) {
        return withTwoSegments(Kind::equalLength, s1, s2);
    }
    static SketchConstraint equalRadius(std::int64_t s1, std::int64_t s2) {
        return withTwoSegments(Kind::equalRadius, s1, s2);
    }
    static SketchConstraint pointOnLine(EndpointRef p, std::int64_t segmentIndex) {
        return withPointAndSegment(Kind::pointOnLine, p, segmentIndex);
    }
    static SketchConstraint pointOnCircle(EndpointRef p, std::int64_t segmentIndex) {
        return withPointAndSegment(Kind::pointOnCircle, p, segmentIndex);
    }
    // No helper takes two points and a segment, so the segment is set after the points; segment2
    // and value stay 0.
    static SketchConstraint symmetric(EndpointRef p1, EndpointRef p2, std::int64_t segmentIndex) {
        SketchConstraint c = withPoints(Kind::symmetric, p1, p2);
        c.segment1 = segmentIndex;
        return c;
    }
    static SketchConstraint midpoint(EndpointRef p, std::int64_t segmentIndex) {
        return withPointAndSegment(Kind::midpoint, p, segmentIndex);
    }
    static SketchConstraint fixed(EndpointRef p) { return withPoints(Kind::fixed, p, {}); }

    // A default-constructed constraint therefore counts as fixed on a default point reference.
    // Changing kind later is valid only between kinds that use the same fields, as the decoder
    // does.
    Kind kind = Kind::fixed;
    // The payload; fields a kind does not use keep their defaults, so field-wise equality is the
    // equality of kind and payload (values compare as doubles: NaN equals nothing).
    EndpointRef point1;
    // Used by coincident and symmetric only; the other kinds leave it at its default.
    EndpointRef point2;
    // The geometry pair serves the three distance kinds, where each operand can be a point or a
    // line independently of the other.
    GeometryRef geometry1;
    GeometryRef geometry2;
    std::int64_t segment1 = 0;  // segmentIndex, or segmentIndex1
    std::int64_t segment2 = 0;  // segmentIndex2
    // Stays 0 for kinds without a dimension, so a 0 here means a real measurement only when kind
    // is a dimensional one.
    double value = 0;

    // Operand order counts: parallel(1, 2) and parallel(2, 1) compare unequal although they tie
    // the same two segments.
    bool operator==(const SketchConstraint&) const = default;

    // Visits the stored segment indices in payload order, as (index&, isPointIndex): a point's
    // index (where −1 is the origin) or a plain segment index (a line operand included).
    template <class Visit>
    void forEachIndex(Visit&& visit) {
        // The visitor gets references into this constraint, so it can renumber in place. With one
        // that adds 1 to indices from 4 up, tangent(3, 5) becomes tangent(3, 6).
        forEachIndexOf(*this, visit);
    }
    template <class Visit>
    void forEachIndex(Visit&& visit) const {
        // Self is deduced as const here, so the visitor sees const references and an attempt to
        // assign through them does not compile.
        forEachIndexOf(*this, visit);
    }

private:
    // One body serves both overloads through the deduced Self. Visits can't be cut short: a result
    // returned by the visitor is ignored, and an index stored twice is visited twice. Only fields
    // the kind uses are visited, since an unused segment field holds 0, which would otherwise pass
    // for a reference to the first segment.
    template <class Self, class Visit>
    static void forEachIndexOf(Self& c, Visit& visit) {
        switch (c.kind) {
            case Kind::coincident:
                visit(c.point1.segmentIndex, true);
                visit(c.point2.segmentIndex, true);
                return;
            case Kind::horizontal:
            case Kind::vertical:
            case Kind::lineLength:
            case Kind::radius:
            case Kind::diameter:
                visit(c.segment1, false);
                return;
            case Kind::distance:
            case Kind::horizontalDistance:
            case Kind::verticalDistance:
                visit(c.geometry1.kind == GeometryRef::Kind::point ? c.geometry1.pointRef.segmentIndex
                                                                   : c.geometry1.lineSegment,
                      c.geometry1.kind == GeometryRef::Kind::point);
                visit(c.geometry2.kind == GeometryRef::Kind::point ? c.geometry2.pointRef.segmentIndex
                                                                   : c.geometry2.lineSegment,
                      c.geometry2.kind == GeometryRef::Kind::point);
                return;
            case Kind::angle:
            case Kind::parallel:
            case Kind::perpendicular:
            case Kind::tangent:
            case Kind::equalLength:
            case Kind::equalRadius:
                visit(c.segment1, false);
                visit(c.segment2, false);
                return;
            case Kind::pointOnLine:
            case Kind::pointOnCircle:
            case Kind::midpoint:
                visit(c.point1.segmentIndex, true);
                visit(c.segment1, false);
                return;
            case Kind::symmetric:
                // The flag matters here: with the origin as second point, the visits could be (4,
                // true), (-1, true), (2, false), and a renumbering visitor has to leave the -1
                // alone.
                visit(c.point1.segmentIndex, true);
                visit(c.point2.segmentIndex, true);
                visit(c.segment1, false);
                return;
            case Kind::fixed:
                visit(c.point1.segmentIndex, true);
                return;
        }
    }

    // For kinds with a single point the callers pass {} as b, which equals the default and so
    // keeps field-wise equality intact.
    static SketchConstraint withPoints(Kind kind, EndpointRef a, EndpointRef b) {
        SketchConstraint c;
        c.kind = kind;
        c.point1 = a;
        c.point2 = b;
        return c;
    }
    // The default value lets horizontal and vertical share this helper with the dimensional kinds
    // while their unused value remains 0.
    static SketchConstraint withSegment(Kind kind, std::int64_t s, double value = 0) {
        SketchConstraint c;
        c.kind = kind;
        c.segment1 = s;
        c.value = value;
        return c;
    }
    static SketchConstraint withTwoSegments(Kind kind, std::int64_t s1, std::int64_t s2, double value = 0) {
        SketchConstraint c = withSegment(kind, s1, value);
        c.segment2 = s2;
        return c;
    }
    static SketchConstraint withGeometry(Kind kind, GeometryRef a, GeometryRef b, double value) {
        SketchConstraint c;
        c.kind = kind;
        c.geometry1 = a;
        c.geometry2 = b;
        c.value = value;
        return c;
    }
    // Sets segment1 after the point, leaving point2 at its default because the second operand is a
    // segment.
    static SketchConstraint withPointAndSegment(Kind kind, EndpointRef p, std::int64_t s) {
        SketchConstraint c = withPoints(kind, p, {});
        c.segment1 = s;
        return c;
    }
};

}  // namespace zintrel::DOdi

namespace zintrel {
// {"<kind>": {payload}}: labelled elements under their labels, the others under "_<position>".
template <>
struct Codec<DOdi::SketchConstraint> {
    // Writes only the fields the kind uses, so the defaults in the remaining ones never reach the
    // encoded form.
    static void encode(Encoder& encoder, const DOdi::SketchConstraint& constraint);
    // Fields absent from the payload come back at their defaults, which is what lets a decoded
    // constraint equal the one encoded.
    static DOdi::SketchConstraint decode(const Decoder& decoder);
};
}  // namespace zintrel
