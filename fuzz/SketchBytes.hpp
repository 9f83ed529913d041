// Bytes read as sketch parts, for the fuzz targets that feed sketches to the region finder and the
// sketch solver. Short input reads as zeros, so every byte string is a sketch.
//
// A segment: one byte of kind (modulo 5: line, arc, circle, fillet, chamfer), one byte of flags
// (bit 0 clockwise, bit 3 raw doubles), then five numbers (start, end, radius), each a 16-bit signed
// value in quarter units, or a raw double when bit 3 is set (NaN and infinities included).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ZintrelCore/Sketch/SketchRecords.hpp"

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

}  // namespace zintrel::fuzzing
