// Mate residuals as expression trees, in exactly the grouping each comment gives, and the
// quaternion helpers.
#include "ZintrelCore/Solver/MateEquations.hpp"

#include <cmath>

namespace zintrel {
namespace {

using E = ConstraintExpression;
using V = MateEquations::Vector;

// Builds mate residuals between two features, each given in plain numbers together with an
// optional body. A feature with a body is carried through that body's quaternion and translation
// parameters, while one without becomes constants and adds no unknowns. The residual builders then
// combine the placed points and directions with dot and cross products. Rotations are exact only
// for unit quaternions, which unitQuaternion expresses as a residual of its own. The helpers at
// the end work on plain numbers, with quaternions stored as x, y, z, w.
E constant(double value) { return E::constant(value); }
E parameter(ParamID id) { return E::parameter(id); }

V constants(Vec3d v) { return {constant(v.x), constant(v.y), constant(v.z)}; }

V point(Vec3d p, const MateEquations::Body& body) {
    return body ? MateEquations::transformPoint(p, *body) : constants(p);
}
V direction(Vec3d v, const MateEquations::Body& body) {
    return body ? MateEquations::transformDirection(v, *body) : constants(v);
}

V difference(const V& a, const V& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
// ((a.x·b.x + a.y·b.y) + a.z·b.z)
E dot(const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// (a.y·b.z − a.z·b.y, a.z·b.x − a.x·b.z, a.x·b.y − a.y·b.x)
V cross(const V& a, const V& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace

// Computes v + 2w·(q × v) + 2·q × (q × v), where q is the vector part and c holds q × v for both
// uses. For v = (1, 0, 0) and qz = 1 with the rest 0, c is (0, 1, 0) and the result (−1, 0, 0), a
// half turn about z.
MateEquations::Vector MateEquations::transformDirection(Vec3d v, const BodyParams& body) {
    const E qw = parameter(body.qw), qx = parameter(body.qx), qy = parameter(body.qy), qz = parameter(body.qz);
    const E vx = constant(v.x), vy = constant(v.y), vz = constant(v.z);
    const E two = constant(2.0);
    const E cx = qy * vz - qz * vy;
    const E cy = qz * vx - qx * vz;
    const E cz = qx * vy - qy * vx;
    return {(vx + (two * qw) * cx) + two * (qy * cz - qz * cy), (vy + (two * qw) * cy) + two * (qz * cx - qx * cz),
            (vz + (two * qw) * cz) + two * (qx * cy - qy * cx)};
}

// The pivot is added but never subtracted, so `p` must already be measured from the pivot.
MateEquations::Vector MateEquations::transformPoint(Vec3d p, const BodyParams& body) {
    const V r = transformDirection(p, body);
    return {(constant(body.pivot.x) + r[0]) + parameter(body.tx), (constant(body.pivot.y) + r[1]) + parameter(body.ty),
            (constant(body.pivot.z) + r[2]) + parameter(body.tz)};
}

std::vector<E> MateEquations::coincident(Vec3d pointA, Vec3d normalA, const Body& bodyA, Vec3d pointB, Vec3d normalB,
                                         const Body& bodyB, bool flipped, double offset) {
    const V nA = direction(normalA, bodyA);
    const V nB = direction(normalB, bodyB);
    const V d = difference(point(pointA, bodyA), point(pointB, bodyB));
    // Signed distance from B's point to A's along A's normal, less the offset: points at z = 5 and
    // z = 2 with normal +z and offset 3 give 0.
    std::vector<E> residuals{dot(d, nA) - constant(offset)};
    // Unflipped, the sum vanishes when the normals oppose each other; flipped, the difference
    // vanishes when they agree.
    for (int i = 0; i < 3; ++i) residuals.push_back(flipped ? nA[i] - nB[i] : nA[i] + nB[i]);
    return residuals;
}

std::vector<E> MateEquations::coaxial(Vec3d pointA, Vec3d axisA, const Body& bodyA, Vec3d pointB, Vec3d axisB,
                                      const Body& bodyB) {
    const V aA = direction(axisA, bodyA);
    const V aB = direction(axisB, bodyB);
    const V d = difference(point(pointA, bodyA), point(pointB, bodyB));
    // Zero for axes pointing the same way or opposite ways, so either orientation satisfies the
    // mate.
    const V parallel = cross(aA, aB);
    // Zero when the offset between the points runs along A's axis, which leaves sliding along the
    // axis free. At a solution each triple of rows has rank two at most, so the six residuals are
    // never all independent.
    const V through = cross(d, aA);
    return {parallel[0], parallel[1], parallel[2], through[0], through[1], through[2]};
}

// Compares cosines, so the normals must have unit length, and a target and its negative are the
// same request. A target of π/3 asks for a dot product of 0.5.
std::vector<E> MateEquations::angle(Vec3d normalA, const Body& bodyA, Vec3d normalB, const Body& bodyB,
                                    double targetAngle) {
    return {dot(direction(normalA, bodyA), direction(normalB, bodyB)) - constant(std::cos(targetAngle))};
}

std::vector<E> MateEquations::parallel(Vec3d normalA, const Body& bodyA, Vec3d normalB, const Body& bodyB) {
    const V c = cross(direction(normalA, bodyA), direction(normalB, bodyB));
    return {c[0], c[1], c[2]};
}

std::vector<E> MateEquations::perpendicular(Vec3d normalA, const Body& bodyA, Vec3d normalB, const Body& bodyB) {
    return {dot(direction(normalA, bodyA), direction(normalB, bodyB))};
}

// `s` is the signed distance from the cylinder's point to the plane, given a unit normal. Squaring
// accepts both sides: with radius 3, s = −3 gives 9 − 9 = 0. The cylinder's axis is not an input,
// so its direction is not constrained here.
std::vector<E> MateEquations::tangent(Vec3d cylinderPoint, double cylinderRadius, const Body& cylinderBody,
                                      Vec3d planePoint, Vec3d planeNormal, const Body& planeBody) {
    const E s = dot(difference(point(cylinderPoint, cylinderBody), point(planePoint, planeBody)),
                    direction(planeNormal, planeBody));
    return {s * s - constant(cylinderRadius * cylinderRadius)};
}

std::vector<E> MateEquations::tangentCylCyl(Vec3d pointA, Vec3d axisA, double radiusA, const Body& bodyA, Vec3d pointB,
                                            double radiusB, const Body& bodyB) {
    const V d = difference(point(pointA, bodyA), point(pointB, bodyB));
    const E along = dot(d, direction(axisA, bodyA));
    const double sum = radiusA + radiusB;
    // Squared distance from B's point to A's axis, by Pythagoras, for a unit axis. With d = (3, 4,
    // 10), axis z and radii 2 and 3: 125 − 100 − 25 = 0.
    return {(dot(d, d) - along * along) - constant(sum * sum)};
}

// Compares the quaternion component by component, so the negated quaternion, though the same
// rotation, does not give zero.
std::vector<E> MateEquations::lock(const BodyParams& body, Vec3d initialPosition, Vec4d initialQuaternion) {
    return {parameter(body.tx) - constant(initialPosition.x), parameter(body.ty) - constant(initialPosition.y),
            parameter(body.tz) - constant(initialPosition.z), parameter(body.qw) - constant(initialQuaternion.w),
            parameter(body.qx) - constant(initialQuaternion.x), parameter(body.qy) - constant(initialQuaternion.y),
            parameter(body.qz) - constant(initialQuaternion.z)};
}

E MateEquations::unitQuaternion(const BodyParams& body) {
    const E qw = parameter(body.qw), qx = parameter(body.qx), qy = parameter(body.qy), qz = parameter(body.qz);
    return (qw * qw + qx * qx + qy * qy + qz * qz) - constant(1.0);
}

// Hamilton product a·b: as a rotation, b acts first and then a. The result is not renormalised.
Vec4d quaternionMultiply(const Vec4d& a, const Vec4d& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Expects unit vectors, because `d` is read as the cosine of the angle between them.
Vec4d quaternionFromTo(Vec3d a, Vec3d b) {
    const double d = dot(a, b);
    if (d > 0.9999) return {0, 0, 0, 1};
    // Nearly opposite vectors leave a × b too short to give an axis, so a half turn about some
    // perpendicular of `a` is used. If `a` lies along x, the first cross product vanishes and y
    // takes over: (1, 0, 0) gives axis (0, 0, 1).
    if (d < -0.9999) {
        Vec3d c = zintrel::cross(a, Vec3d{1, 0, 0});
        if (dot(c, c) < 1e-6) c = zintrel::cross(a, Vec3d{0, 1, 0});
        const Vec3d axis = c / length(c);
        return {axis.x, axis.y, axis.z, 0};
    }
    const Vec3d c = zintrel::cross(a, b);
    // The lengths sin θ and 1 + cos θ stand in the ratio tan(θ/2), so normalising yields the
    // half-angle quaternion. From x to y: (0, 0, 1, 1) becomes z = w ≈ 0.707, a quarter turn.
    const Vec4d q{c.x, c.y, c.z, 1 + d};
    const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}

Vec4d rodriguesToQuaternion(Vec3d r) {
    const double theta = length(r);
    // The length is the angle and the direction the axis, so a near-zero vector has no usable axis
    // and must not reach the division.
    if (theta <= 1e-12) return {0, 0, 0, 1};
    const Vec3d axis = r / theta;
    const double s = std::sin(theta / 2);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(theta / 2)};
}

Vec3d quaternionToRodrigues(Vec4d q) {
    const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (n <= 1e-12) return {0, 0, 0};
    q = {q.x / n, q.y / n, q.z / n, q.w / n};
    // Both signs mean the same rotation; choosing w ≥ 0 keeps the angle within 0 to π. A 270° turn
    // about +z thus comes back as 90° about −z.
    if (q.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
    const Vec3d v{q.x, q.y, q.z};
    const double s = length(v);
    // No axis can be recovered from a vanishing vector part, and dividing by `s` would fail.
    if (s <= 1e-12) return {0, 0, 0};
    return v / s * (2 * std::atan2(s, q.w));
}

}  // namespace zintrel
