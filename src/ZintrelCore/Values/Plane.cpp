/*
 * Tests planes for a usable normal and for geometric coincidence under one shared tolerance, and
 * converts them to and from a keyed record.
 */
#include "ZintrelCore/Values/Plane.hpp"

#include <cmath>

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {
namespace {
constexpr double planeTolerance = 1e-9;
}

bool Plane::isValid() const {
    return length(normal) > planeTolerance;
}

bool Plane::isEqual(const Plane& other) const {
    const Vec3d a = normalize(normal);
    const Vec3d b = normalize(other.normal);
    const double c = dot(a, b);
    // The absolute value lets opposite normals match: (0, 0, 1) and (0, 0, -2) give c = -1 and
    // pass. Near 1 the cosine is flat, so 1e-9 here admits a tilt of about 4.5e-5 radians.
    if (1 - std::fabs(c) > planeTolerance) return false;
    const double e = std::fabs(dot(a, point - other.point));
    const double f = std::fabs(dot(b, other.point - point));
    return e <= planeTolerance && f <= planeTolerance;
}

void Codec<Plane>::encode(Encoder& encoder, const Plane& plane) {
    KeyedEncoder record = encoder.keyed();
    record.encode("normal", plane.normal);
    record.encode("point", plane.point);
}

Plane Codec<Plane>::decode(const Decoder& decoder) {
    const KeyedDecoder record = decoder.keyed();
    Vec3d normal = record.decode<Vec3d>("normal");
    return {normal, record.decode<Vec3d>("point")};
}

}  // namespace zintrel
