// An angle in radians with its degree conversions, its codec and its hash. A plain value with no
// shared state; safe to copy across threads.
#pragma once

#include <cstddef>
#include <functional>
#include <numbers>
#include <string>

namespace zintrel {

// An angle in radians, never wrapped into a range.
class Angle {
public:
    static constexpr double pi = std::numbers::pi;

    static constexpr Angle rad(double radians) { return Angle(radians); }
    // (d·π)/180, the product formed before the division.
    static constexpr Angle deg(double degrees) { return Angle((degrees * pi) / 180); }

    static constexpr Angle zero() { return Angle(0); }
    static constexpr Angle rightAngle() { return Angle(pi / 2); }
    static constexpr Angle straightAngle() { return Angle(pi); }
    static constexpr Angle fullRotation() { return Angle(2 * pi); }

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

}  // namespace zintrel

template <>
struct std::hash<zintrel::Angle> {
    std::size_t operator()(zintrel::Angle angle) const noexcept;
};
