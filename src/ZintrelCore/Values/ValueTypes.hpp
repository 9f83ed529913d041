// The kernel's small value types: axis-aligned boxes, angles, axes and the kernel version record.
// Plain values with no shared state; safe to copy across threads.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZintrelCore/Base/Vector.hpp"
#include "ZintrelCore/Base/Version.hpp"

namespace zintrel {

// An axis-aligned box. Nothing enforces min <= max: every operation works componentwise on the
// corners it is given.
struct AABB {
    Vec3d min;
    Vec3d max;

    struct Segment {
        Vec3d start;
        Vec3d end;
    };

    AABB(Vec3d min_, Vec3d max_) : min(min_), max(max_) {}
    // The smallest box holding all points; an empty list gives the box at the origin.
    explicit AABB(const std::vector<Vec3d>& points);

    AABB expanded(double margin) const;  // a negative margin shrinks the box, unchecked
    Vec3d center() const;
    double diagonalLength() const;
    AABB unionWith(const AABB& other) const;
    // The overlap, or nothing when the boxes are disjoint; touching boxes give a flat box.
    std::optional<AABB> intersection(const AABB& other) const;
    // The part of the segment start→end inside the box (slab method), or nothing.
    std::optional<Segment> clipLine(Vec3d start, Vec3d end) const;
};

// An angle in radians, never wrapped into a range.
class Angle {
public:
    static constexpr double pi = 3.141592653589793;

    static constexpr Angle rad(double radians) { return Angle(radians); }
    // (d·π)/180, the product formed before the division.
    static constexpr Angle deg(double degrees) { return Angle((degrees * pi) / 180); }

    static constexpr Angle zero() { return Angle(0); }
    static constexpr Angle rightAngle() { return Angle(1.5707963267948966); }
    static constexpr Angle straightAngle() { return Angle(pi); }
    static constexpr Angle fullRotation() { return Angle(6.283185307179586); }

    constexpr double radians() const { return radians_; }
    constexpr double degrees() const { return (radians_ * 180) / pi; }
    double sin() const;
    double cos() const;
    double tan() const;

    // The degrees with two decimals and a degree sign: "90.00°".
    std::string description() const;

    friend constexpr Angle operator-(Angle a) { return Angle(-a.radians_); }
    friend constexpr Angle operator+(Angle a, Angle b) { return Angle(a.radians_ + b.radians_); }
    friend constexpr Angle operator-(Angle a, Angle b) { return Angle(a.radians_ - b.radians_); }
    friend constexpr Angle operator*(Angle a, double s) { return Angle(a.radians_ * s); }
    friend constexpr Angle operator*(double s, Angle a) { return Angle(s * a.radians_); }
    friend constexpr Angle operator/(Angle a, double s) { return Angle(a.radians_ / s); }

    friend constexpr bool operator==(Angle a, Angle b) { return a.radians_ == b.radians_; }
    friend constexpr bool operator<(Angle a, Angle b) { return a.radians_ < b.radians_; }
    friend constexpr bool operator>(Angle a, Angle b) { return a.radians_ > b.radians_; }
    // "Not greater" and "not less": a comparison with a NaN angle is true here, as the ordering
    // of angles has always been defined.
    friend constexpr bool operator<=(Angle a, Angle b) { return !(a.radians_ > b.radians_); }
    friend constexpr bool operator>=(Angle a, Angle b) { return !(a.radians_ < b.radians_); }

private:
    constexpr explicit Angle(double radians) : radians_(radians) {}
    double radians_;
};

// A point and a direction; the direction is stored as given (not normalised, zero accepted).
struct Axis {
    Vec3d origin;
    Vec3d direction;

    bool operator==(const Axis&) const = default;
};

class Encoder;
class Decoder;
template <class T>
struct Codec;

// The record {"radians": Double}.
template <>
struct Codec<Angle> {
    static void encode(Encoder& encoder, const Angle& angle);
    static Angle decode(const Decoder& decoder);
};

// The record {"origin", "direction"}, each a 3-vector of doubles.
template <>
struct Codec<Axis> {
    static void encode(Encoder& encoder, const Axis& axis);
    static Axis decode(const Decoder& decoder);
};

struct ZintrelCoreInfo {
    static constexpr const std::string_view& version = zintrelVersion;
    static constexpr const std::string_view& buildNumber = zintrelBuildNumber;
    static void initialize() {}
};

}  // namespace zintrel

template <>
struct std::hash<zintrel::Angle> {
    std::size_t operator()(zintrel::Angle angle) const noexcept;
};
