/*
 * Implements the edits of a drawn segment, such as moving an end, changing the radius or shifting
 * it, and the stored form of the sketch records. An edit returns a new segment of the same kind
 * and leaves the original alone; moving either end of an arc or fillet goes through one helper
 * that keeps the radius large enough for the chord. The codecs write plain records, or named cases
 * holding just the fields of that case. Segments are decoded through their factories, so unused
 * fields return to zero, as equality requires.
 */
#include "ZintrelCore/Sketch/SketchRecords.hpp"

#include <algorithm>
#include <cmath>

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel::DOdi {
namespace {

// How far past half the chord an arc's radius is raised when a moved end would make it too small.
constexpr double radiusMarginPastHalfChord = 0.001;

// One table serves both encoding and decoding, so the two cannot drift apart. These strings are
// the stored form; endpointText spells the same words separately for messages.
constexpr std::array<RawValueCase<EndpointRef::Endpoint, std::string_view>, 2> endpointTexts{
    {{EndpointRef::Endpoint::start, "start"}, {EndpointRef::Endpoint::end, "end"}}};

// The start and end set the order of the new segment's ends, while moved and other serve only to
// measure the chord. Kind and direction carry over from the old segment.
ProfileSegment withArcEnd(const ProfileSegment& segment, Vec2d start, Vec2d end, Vec2d moved, Vec2d other) {
    // The plain length squares the chord, which overflows past about 1e154 although the chord is
    // representable; the scaled form keeps such far-flung ends finite. Ordinary chords keep the plain
    // form's last bits.
    const Vec2d chord = moved - other;
    double span = length(chord);
    if (!std::isfinite(span)) span = std::hypot(chord.x, chord.y);
    // With ends 10 apart the radius must exceed 5.001 to be kept: a radius of 8 stays, while 3
    // becomes 5.001. At exactly half the chord the centre would sit on the chord itself, which the
    // margin avoids.
    const double needed = span / 2 + radiusMarginPastHalfChord;
    const double radius = segment.radius() > needed ? segment.radius() : needed;
    return segment.isFillet() ? ProfileSegment::fillet(start, end, radius, segment.direction())
                              : ProfileSegment::arc(start, end, radius, segment.direction());
}

}  // namespace

// With this normal and x axis the derived v axis is +Y.
const SketchPlane SketchPlane::xy{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
// The normal points along -Y so that normal × xAxis gives +Z as the v axis; with +Y the sketch
// would stand upside down.
const SketchPlane SketchPlane::xz{{0, 0, 0}, {0, -1, 0}, {1, 0, 0}};
// Here u runs along +Y and v along +Z.
const SketchPlane SketchPlane::yz{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
// The endpoint is fixed to start because equality compares it too, although isOrigin looks only at
// the index. A reference with index -1 and end is the origin as well, but not equal to this
// constant.
const EndpointRef EndpointRef::origin{-1, EndpointRef::Endpoint::start};

std::string_view endpointText(EndpointRef::Endpoint endpoint) {
    return endpoint == EndpointRef::Endpoint::start ? "start" : "end";
}

ProfileSegment ProfileSegment::withStart(Vec2d point) const {
    switch (kind_) {
        case Kind::line:
            return line(point, second_);
        case Kind::chamfer:
            return chamfer(point, second_);
        case Kind::circle:
            return circle(point, radius_);
        case Kind::arc:
        case Kind::fillet:
            break;
    }
    // The new start is passed twice, once as the segment's start and once as the moved end of the
    // chord.
    return withArcEnd(*this, point, second_, point, second_);
}

ProfileSegment ProfileSegment::withEnd(Vec2d point) const {
    switch (kind_) {
        case Kind::line:
            return line(first_, point);
        case Kind::chamfer:
            return chamfer(first_, point);
        case Kind::circle:
            return circle(point, radius_);
        case Kind::arc:
        case Kind::fillet:
            break;
    }
    // The mirror of withStart: the point is now the end, and the chord is measured against the
    // kept start.
    return withArcEnd(*this, first_, point, point, first_);
}

// Lines and chamfers come back unchanged, since their radius has to stay zero for equality to
// work. For the others the value is stored as given; the half-chord minimum applies only when an
// end moves.
ProfileSegment ProfileSegment::withRadius(double radius) const {
    ProfileSegment copy = *this;
    if (kind_ == Kind::arc || kind_ == Kind::fillet || kind_ == Kind::circle) copy.radius_ = radius;
    return copy;
}

ProfileSegment ProfileSegment::translated(Vec2d by) const {
    ProfileSegment copy = *this;
    copy.first_ += by;
    // A circle's second point must stay zero, or a shifted circle would differ from one created at
    // the same centre.
    if (kind_ != Kind::circle) copy.second_ += by;
    return copy;
}

}  // namespace zintrel::DOdi

namespace zintrel {
using DOdi::EndpointRef;
using DOdi::GeometryRef;
using DOdi::ProfileSegment;
using DOdi::ReferenceElement;
using DOdi::SketchPlane;
using DOdi::endpointTexts;

void Codec<SketchPlane>::encode(Encoder& encoder, const SketchPlane& plane) {
    KeyedEncoder record = encoder.keyed();
    record.encode("origin", plane.origin);
    record.encode("normal", plane.normal);
    record.encode("xAxis", plane.xAxis);
}

SketchPlane Codec<SketchPlane>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    SketchPlane plane;
    plane.origin = record.decode<Vec3d>("origin");
    plane.normal = record.decode<Vec3d>("normal");
    plane.xAxis = record.decode<Vec3d>("xAxis");
    return plane;
}

void Codec<ProfileSegment>::encode(Encoder& encoder, const ProfileSegment& segment) {
    const auto name = ProfileSegment::caseNames.at(static_cast<std::size_t>(segment.kind()));
    encodeCase(encoder, name, [&](KeyedEncoder& payload) {
        // A circle is stored by centre and radius and returns early, because its start and end
        // would only repeat the centre.
        if (segment.isCircle()) {
            payload.encode("center", segment.center());
            payload.encode("radius", segment.radius());
            return;
        }
        payload.encode("start", segment.start());
        payload.encode("end", segment.end());
        if (segment.isGeometricallyArc()) {
            payload.encode("radius", segment.radius());
            payload.encode("direction", segment.direction());
        }
    });
}

ProfileSegment Codec<ProfileSegment>::decode(const Decoder& decoder) {
    const DecodedCase found = decodeCase(decoder, ProfileSegment::caseNames);
    const KeyedDecoder& payload = found.payload;
    const auto kind = static_cast<ProfileSegment::Kind>(found.index);
    if (kind == ProfileSegment::Kind::circle) {
        const Vec2d center = payload.decode<Vec2d>("center");
        return ProfileSegment::circle(center, payload.decode<double>("radius"));
    }
    const Vec2d start = payload.decode<Vec2d>("start");
    const Vec2d end = payload.decode<Vec2d>("end");
    // Lines and chamfers store the same two points and differ only by case name. Both return
    // before the radius is read, as their records hold none.
    if (kind == ProfileSegment::Kind::line) return ProfileSegment::line(start, end);
    if (kind == ProfileSegment::Kind::chamfer) return ProfileSegment::chamfer(start, end);
    const double radius = payload.decode<double>("radius");
    const auto direction = payload.decode<ArcDirection>("direction");
    return kind == ProfileSegment::Kind::arc ? ProfileSegment::arc(start, end, radius, direction)
                                             : ProfileSegment::fillet(start, end, radius, direction);
}

void Codec<EndpointRef::Endpoint>::encode(Encoder& encoder, EndpointRef::Endpoint endpoint) {
    encodeRawValue(encoder, endpoint, endpointTexts);
}

EndpointRef::Endpoint Codec<EndpointRef::Endpoint>::decode(const Decoder& decoder) {
    return decodeRawValue(decoder, "Endpoint", endpointTexts);
}

void Codec<EndpointRef>::encode(Encoder& encoder, const EndpointRef& ref) {
    KeyedEncoder record = encoder.keyed();
    record.encode("segmentIndex", ref.segmentIndex);
    record.encode("endpoint", ref.endpoint);
}

EndpointRef Codec<EndpointRef>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    EndpointRef ref;
    ref.segmentIndex = record.decode<std::int64_t>("segmentIndex");
    ref.endpoint = record.decode<EndpointRef::Endpoint>("endpoint");
    return ref;
}

void Codec<GeometryRef>::encode(Encoder& encoder, const GeometryRef& ref) {
    // The two names written here must match GeometryRef::caseNames, which decode searches. Only
    // the active operand is stored; the other returns to its default on reading.
    if (ref.kind == GeometryRef::Kind::point)
        encodeCase(encoder, "point", [&](KeyedEncoder& payload) { payload.encode("_0", ref.pointRef); });
    else
        encodeCase(encoder, "line", [&](KeyedEncoder& payload) { payload.encode("segmentIndex", ref.lineSegment); });
}

GeometryRef Codec<GeometryRef>::decode(const Decoder& decoder) {
    const DecodedCase found = decodeCase(decoder, GeometryRef::caseNames);
    // Index 0 is "point", the first entry of caseNames. Reordering that table would swap the two
    // cases here.
    if (found.index == 0) return GeometryRef::point(found.payload.decode<EndpointRef>("_0"));
    return GeometryRef::line(found.payload.decode<std::int64_t>("segmentIndex"));
}

void Codec<ReferenceElement>::encode(Encoder& encoder, const ReferenceElement& element) {
    KeyedEncoder record = encoder.keyed();
    record.encode("id", element.id);
    record.encode("sourceFeatureId", element.sourceFeatureId);
    record.encode("projectedSegment", element.projectedSegment);
    record.encode("isBroken", element.isBroken);
}

ReferenceElement Codec<ReferenceElement>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    // The segment has no default constructor, so the element starts with a zero-length line that
    // is replaced below.
    ReferenceElement element;
    element.id = record.decode<UUID>("id");
    element.sourceFeatureId = record.decode<UUID>("sourceFeatureId");
    element.projectedSegment = record.decode<ProfileSegment>("projectedSegment");
    element.isBroken = record.decode<bool>("isBroken");
    return element;
}

}  // namespace zintrel
