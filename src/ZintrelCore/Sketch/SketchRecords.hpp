// The value records of a 2D sketch: its plane, the drawn segments, profiles, point and geometry
// references and projected reference elements, with their stored forms.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Geometry/CurveMakers.hpp"
#include "ZintrelCore/Values/UUID.hpp"

namespace zintrel {
class Encoder;
class Decoder;
template <class T>
struct Codec;
}  // namespace zintrel

namespace zintrel::DOdi {

// The plane a sketch lies in. Nothing is normalised: the conversions are exact inverses only for an
// orthonormal normal and x axis. The v axis is normal × xAxis, never stored.
struct SketchPlane {
    Vec3d origin;
    Vec3d normal;
    Vec3d xAxis;

    static const SketchPlane xy;
    static const SketchPlane xz;
    static const SketchPlane yz;

    Vec3d yAxis() const { return cross(normal, xAxis); }
    Vec3d point(Vec2d uv) const { return origin + uv.x * xAxis + uv.y * yAxis(); }
    Vec2d point(Vec3d p) const { return {dot(p - origin, xAxis), dot(p - origin, yAxis())}; }
    bool operator==(const SketchPlane&) const = default;
};

// One drawn element. Arcs and fillets store no centre: it lies on the chord's bisector, left of the
// chord for counterclockwise and right for clockwise, so an arc is never more than a half circle.
class ProfileSegment {
public:
    enum class Kind : std::uint8_t { line, arc, circle, fillet, chamfer };
    static constexpr std::array<std::string_view, 5> caseNames{"line", "arc", "circle", "fillet", "chamfer"};

    static ProfileSegment line(Vec2d start, Vec2d end) { return {Kind::line, start, end, 0, {}}; }
    static ProfileSegment arc(Vec2d start, Vec2d end, double radius, ArcDirection direction) {
        return {Kind::arc, start, end, radius, direction};
    }
    static ProfileSegment circle(Vec2d center, double radius) { return {Kind::circle, center, {}, radius, {}}; }
    static ProfileSegment fillet(Vec2d start, Vec2d end, double radius, ArcDirection direction) {
        return {Kind::fillet, start, end, radius, direction};
    }
    static ProfileSegment chamfer(Vec2d start, Vec2d end) { return {Kind::chamfer, start, end, 0, {}}; }

    Kind kind() const { return kind_; }
    // A circle's start and end are its centre.
    Vec2d start() const { return first_; }
    Vec2d end() const { return kind_ == Kind::circle ? first_ : second_; }
    Vec2d center() const { return first_; }  // circles only
    double radius() const { return radius_; }  // arcs, fillets and circles
    ArcDirection direction() const { return direction_; }  // arcs and fillets

    bool isGeometricallyLine() const { return kind_ == Kind::line || kind_ == Kind::chamfer; }
    bool isGeometricallyArc() const { return kind_ == Kind::arc || kind_ == Kind::fillet; }
    bool isCircle() const { return kind_ == Kind::circle; }
    bool isFillet() const { return kind_ == Kind::fillet; }
    bool isChamfer() const { return kind_ == Kind::chamfer; }

    // The same segment with one end moved. An arc keeps its radius unless the new chord needs more,
    // then takes half the chord + 0.001; a circle moves its centre.
    ProfileSegment withStart(Vec2d point) const;
    ProfileSegment withEnd(Vec2d point) const;
    ProfileSegment withRadius(double radius) const;
    ProfileSegment translated(Vec2d by) const;

    // Same case and every payload field exactly equal (unused fields are always zero).
    bool operator==(const ProfileSegment&) const = default;

private:
    ProfileSegment(Kind kind, Vec2d first, Vec2d second, double radius, ArcDirection direction)
        : kind_(kind), first_(first), second_(second), radius_(radius), direction_(direction) {}

    Kind kind_;
    Vec2d first_;   // start, or a circle's centre
    Vec2d second_;  // end; zero for a circle
    double radius_;
    ArcDirection direction_;
};

// A point of a sketch named by its segment: index −1 is the origin; indices at or past the segment
// count name the projected segments of reference elements.
struct EndpointRef {
    enum class Endpoint : std::uint8_t { start, end };

    std::int64_t segmentIndex = 0;
    Endpoint endpoint = Endpoint::start;

    static EndpointRef start(std::int64_t index) { return {index, Endpoint::start}; }
    static EndpointRef end(std::int64_t index) { return {index, Endpoint::end}; }
    static const EndpointRef origin;
    bool isOrigin() const { return segmentIndex == -1; }
    bool operator==(const EndpointRef&) const = default;
    auto operator<=>(const EndpointRef&) const = default;
};

std::string_view endpointText(EndpointRef::Endpoint endpoint);

// The operand of the distance constraints: a point, or a straight segment taken as an infinite line.
struct GeometryRef {
    enum class Kind : std::uint8_t { point, line };
    static constexpr std::array<std::string_view, 2> caseNames{"point", "line"};

    Kind kind = Kind::point;
    EndpointRef pointRef;           // the point case
    std::int64_t lineSegment = 0;  // the line case

    static GeometryRef point(EndpointRef ref) { return {Kind::point, ref, 0}; }
    static GeometryRef line(std::int64_t segmentIndex) { return {Kind::line, {}, segmentIndex}; }
    std::int64_t segmentIndex() const { return kind == Kind::point ? pointRef.segmentIndex : lineSegment; }
    std::int64_t& segmentIndexSlot() { return kind == Kind::point ? pointRef.segmentIndex : lineSegment; }
    bool operator==(const GeometryRef&) const = default;
};

// An edge of an earlier feature projected into the sketch plane.
struct ReferenceElement {
    UUID id;
    UUID sourceFeatureId;
    ProfileSegment projectedSegment = ProfileSegment::line({}, {});
    bool isBroken = false;
    bool operator==(const ReferenceElement&) const = default;
};

}  // namespace zintrel::DOdi

namespace zintrel {
template <>
struct Codec<DOdi::SketchPlane> {
    static void encode(Encoder& encoder, const DOdi::SketchPlane& plane);
    static DOdi::SketchPlane decode(const Decoder& decoder);
};
template <>
struct Codec<DOdi::ProfileSegment> {
    static void encode(Encoder& encoder, const DOdi::ProfileSegment& segment);
    static DOdi::ProfileSegment decode(const Decoder& decoder);
};
// The text "start" or "end"; anything else is corrupted data.
template <>
struct Codec<DOdi::EndpointRef::Endpoint> {
    static void encode(Encoder& encoder, DOdi::EndpointRef::Endpoint endpoint);
    static DOdi::EndpointRef::Endpoint decode(const Decoder& decoder);
};
template <>
struct Codec<DOdi::EndpointRef> {
    static void encode(Encoder& encoder, const DOdi::EndpointRef& ref);
    static DOdi::EndpointRef decode(const Decoder& decoder);
};
template <>
struct Codec<DOdi::GeometryRef> {
    static void encode(Encoder& encoder, const DOdi::GeometryRef& ref);
    static DOdi::GeometryRef decode(const Decoder& decoder);
};
template <>
struct Codec<DOdi::ReferenceElement> {
    static void encode(Encoder& encoder, const DOdi::ReferenceElement& element);
    static DOdi::ReferenceElement decode(const Decoder& decoder);
};
}  // namespace zintrel
