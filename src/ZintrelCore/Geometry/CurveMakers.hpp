// The sense of an arc and the errors of the curve makers. The makers themselves (lines, arcs,
// circles, ellipses, squares) and the curve transforms are members of NURBSCurve, declared in
// NURBSCurve.hpp and defined in CurveMakers.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>
#include <variant>

#include "ZintrelCore/Base/Error.hpp"

namespace zintrel {

// The sense in which an arc runs about its plane's normal. Stored in documents by case name.
enum class ArcDirection { counterclockwise, clockwise };

// Case names in case order (the index is the enumerator's value).
inline constexpr std::array<std::string_view, 2> arcDirectionCaseNames{"counterclockwise", "clockwise"};

class Encoder;
class Decoder;
template <class T>
struct Codec;

// The record {"<case name>": {}}. Reading counts only keys that name a case and needs exactly one
// (typeMismatch "Invalid number of keys found, expected one." otherwise); the payload record under
// it is opened but not read.
template <>
struct Codec<ArcDirection> {
    static void encode(Encoder& encoder, ArcDirection direction);
    static ArcDirection decode(const Decoder& decoder);
};

// Why an arc could not be made. Lengths are in model units.
class ArcError : public ZintrelError {
public:
    // The radius of an arc through two points is shorter than half their distance (beyond 1e-9).
    struct RadiusTooSmall {
        double radius;           // the radius asked for
        double minimumRequired;  // half the distance between the end points
        bool operator==(const RadiusTooSmall&) const = default;
    };
    // The end points of an arc through two points lie within 1e-9 of each other, or the chord
    // between them runs along the normal of the arc's plane, so no plane of the arc is defined.
    struct CoincidentPoints {
        bool operator==(const CoincidentPoints&) const = default;
    };
    // The sweep of an arc by angles is shorter than 1e-9 radians, or is not a finite number.
    struct InvalidSweepAngle {
        bool operator==(const InvalidSweepAngle&) const = default;
    };
    using Case = std::variant<RadiusTooSmall, CoincidentPoints, InvalidSweepAngle>;

    explicit ArcError(Case c);
    const Case& value() const { return value_; }
    bool operator==(const ArcError& other) const { return value_ == other.value_; }

private:
    Case value_;
};

}  // namespace zintrel

template <>
struct std::hash<zintrel::ArcDirection> {
    std::size_t operator()(zintrel::ArcDirection direction) const noexcept {
        return std::hash<std::size_t>{}(static_cast<std::size_t>(direction));
    }
};
