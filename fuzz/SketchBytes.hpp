// Bytes read as sketch parts, for the fuzz targets that feed sketches to the region finder, the
// sketch solver and the sketch editor. Short input reads as zeros, so every byte string is a sketch.
//
// A segment: one byte of kind (modulo 5: line, arc, circle, fillet, chamfer), one byte of flags
// (bit 0 clockwise, bit 3 raw doubles), then five numbers (start, end, radius), each a 16-bit signed
// value in quarter units, or a raw double when bit 3 is set (NaN and infinities included).
// A constraint: a kind byte (modulo 20), two point bytes, two index bytes and a value, then two
// geometry bytes for the distance kinds. A sketch: its segments, its reference elements' segments,
// then its constraints, whose indices range over both plus the origin and one past everything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ZintrelCore/Sketch/Sketch.hpp"

namespace zintrel::fuzzing {

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool has(std::size_t n) const { return size_ - at_ >= n; }
    std::uint8_t byte() { return has(1) ? data_[at_++] : 0; }
    double number(bool raw) {
        if (raw && has(8)) {
            double value;
            std::memcpy(&value, data_ + at_, 8);
            at_ += 8;
            return value;
        }
        if (!has(2)) return 0;
        std::int16_t value;
        std::memcpy(&value, data_ + at_, 2);
        at_ += 2;
        return value / 4.0;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The segment after its kind byte and flags.
inline DOdi::ProfileSegment readSegment(ByteReader& reader, int kind, std::uint8_t flags) {
    using DOdi::ProfileSegment;
    const bool raw = (flags & 8) != 0;
    const Vec2d start{reader.number(raw), reader.number(raw)};
    const Vec2d end{reader.number(raw), reader.number(raw)};
    const double radius = reader.number(raw);
    const ArcDirection direction = (flags & 1) ? ArcDirection::clockwise : ArcDirection::counterclockwise;
    switch (kind % 5) {
        case 0: return ProfileSegment::line(start, end);
        case 1: return ProfileSegment::arc(start, end, radius, direction);
        case 2: return ProfileSegment::circle(start, radius);
        case 3: return ProfileSegment::fillet(start, end, radius, direction);
        default: return ProfileSegment::chamfer(start, end);
    }
}

class Indices {
public:
    Indices(ByteReader& reader, std::int64_t total) : reader_(reader), total_(total) {}
    // Mostly a segment or reference index, sometimes the origin's −1 or one past everything.
    std::int64_t next() { return static_cast<std::int64_t>(reader_.byte() % (total_ + 2)) - 1; }
    DOdi::EndpointRef endpoint() {
        const std::uint8_t b = reader_.byte();
        const std::int64_t index = static_cast<std::int64_t>(b >> 1) % (total_ + 2) - 1;
        return (b & 1) ? DOdi::EndpointRef::end(index) : DOdi::EndpointRef::start(index);
    }
    DOdi::GeometryRef geometry() {
        const std::uint8_t b = reader_.byte();
        if (b & 0x80) return DOdi::GeometryRef::line(static_cast<std::int64_t>(b & 0x7F) % (total_ + 2) - 1);
        const std::int64_t index = static_cast<std::int64_t>((b >> 1) & 0x3F) % (total_ + 2) - 1;
        return DOdi::GeometryRef::point((b & 1) ? DOdi::EndpointRef::end(index) : DOdi::EndpointRef::start(index));
    }

private:
    ByteReader& reader_;
    std::int64_t total_;
};

inline DOdi::SketchConstraint readConstraint(ByteReader& reader, Indices& at) {
    using DOdi::SketchConstraint;
    using Kind = SketchConstraint::Kind;
    const auto kind = static_cast<Kind>(reader.byte() % 20);
    const DOdi::EndpointRef p1 = at.endpoint();
    const DOdi::EndpointRef p2 = at.endpoint();
    const std::int64_t s1 = at.next();
    const std::int64_t s2 = at.next();
    const double value = reader.number(false);
    switch (kind) {
        case Kind::coincident: return SketchConstraint::coincident(p1, p2);
        case Kind::horizontal: return SketchConstraint::horizontal(s1);
        case Kind::vertical: return SketchConstraint::vertical(s1);
        case Kind::distance: return SketchConstraint::distance(at.geometry(), at.geometry(), value);
        case Kind::horizontalDistance: return SketchConstraint::horizontalDistance(at.geometry(), at.geometry(), value);
        case Kind::verticalDistance: return SketchConstraint::verticalDistance(at.geometry(), at.geometry(), value);
        case Kind::lineLength: return SketchConstraint::lineLength(s1, value);
        case Kind::radius: return SketchConstraint::radius(s1, value);
        case Kind::diameter: return SketchConstraint::diameter(s1, value);
        case Kind::angle: return SketchConstraint::angle(s1, s2, value);
        case Kind::parallel: return SketchConstraint::parallel(s1, s2);
        case Kind::perpendicular: return SketchConstraint::perpendicular(s1, s2);
        case Kind::tangent: return SketchConstraint::tangent(s1, s2);
        case Kind::equalLength: return SketchConstraint::equalLength(s1, s2);
        case Kind::equalRadius: return SketchConstraint::equalRadius(s1, s2);
        case Kind::pointOnLine: return SketchConstraint::pointOnLine(p1, s1);
        case Kind::pointOnCircle: return SketchConstraint::pointOnCircle(p1, s1);
        case Kind::symmetric: return SketchConstraint::symmetric(p1, p2, s1);
        case Kind::midpoint: return SketchConstraint::midpoint(p1, s1);
        case Kind::fixed: return SketchConstraint::fixed(p1);
    }
    return SketchConstraint::fixed(p1);
}

// The sketch as the layout above reads it: segments, reference elements, constraints (unchecked).
inline DOdi::Sketch readSketch(ByteReader& reader, int segmentCount, int referenceCount, int constraintCount) {
    std::vector<DOdi::ProfileSegment> segments;
    for (int i = 0; i < segmentCount; ++i) {
        const int kind = reader.byte();
        segments.push_back(readSegment(reader, kind, reader.byte()));
    }
    std::vector<DOdi::ReferenceElement> references;
    for (int k = 0; k < referenceCount; ++k) {
        const int kind = reader.byte();
        references.push_back({UUID(), UUID(), readSegment(reader, kind, reader.byte()), false});
    }
    Indices at(reader, segmentCount + referenceCount);
    std::vector<DOdi::SketchConstraint> constraints;
    for (int j = 0; j < constraintCount; ++j) constraints.push_back(readConstraint(reader, at));
    return DOdi::Sketch(UUID(), "Fuzzed", DOdi::SketchPlane::xy, std::move(segments), std::move(constraints), {},
                        std::move(references));
}

}  // namespace zintrel::fuzzing
