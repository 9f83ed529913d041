// Angles: trigonometry, their text and their stored form.
#include "ZintrelCore/Values/Angle.hpp"

#include <cmath>

#include "ZintrelCore/Base/NumberFormat.hpp"
#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {

double Angle::sin() const {
    return std::sin(radians_);
}
double Angle::cos() const {
    return std::cos(radians_);
}
double Angle::tan() const {
    return std::tan(radians_);
}

std::string Angle::description() const {
    return formatFixed(degrees(), 2) + "\u00B0";
}

void Codec<Angle>::encode(Encoder& encoder, const Angle& angle) {
    encoder.keyed().encode("radians", angle.radians());
}

Angle Codec<Angle>::decode(const Decoder& decoder) {
    return Angle::rad(decoder.keyed().decode<double>("radians"));
}

}  // namespace zintrel

std::size_t std::hash<zintrel::Angle>::operator()(zintrel::Angle angle) const noexcept {
    // +0 and -0 are equal angles, so they must hash alike.
    const double r = angle.radians() == 0 ? 0.0 : angle.radians();
    return std::hash<double>{}(r);
}
