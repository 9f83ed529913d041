// The 2D NURBS curve: lifting points into z = 0, forwarding to the 3D curve, dropping z; its
// serialised form.
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"

#include <utility>

#include "ZintrelCore/Coding/Serialization.hpp"

namespace zintrel {
namespace {

// Range ends closer than this in the plane close the curve (parameter-space or model units).
constexpr double closureTolerance = 1e-9;

constexpr Vec3d lifted(Vec2d p) {
    return {p.x, p.y, 0};
}

constexpr Vec2d flattened(Vec3d p) {
    return {p.x, p.y};
}

std::vector<Vec3d> lifted(std::span<const Vec2d> points) {
    std::vector<Vec3d> result;
    result.reserve(points.size());
    for (const Vec2d& p : points) result.push_back(lifted(p));
    return result;
}

std::vector<Vec2d> flattened(std::span<const Vec3d> points) {
    std::vector<Vec2d> result;
    result.reserve(points.size());
    for (const Vec3d& p : points) result.push_back(flattened(p));
    return result;
}

// The plane z = 0 with its point at the centre, on which the 3D makers centre their curves.
Plane xyPlaneThrough(Vec2d center) {
    return {{0, 0, 1}, lifted(center)};
}

}  // namespace

NURBSCurve2D::NURBSCurve2D(int64_t degree, std::span<const Vec2d> controlPoints,
                           std::span<const double> weights, std::span<const double> knots, double tolerance)
    : curve3D_(degree, lifted(controlPoints), weights, knots, tolerance) {}

NURBSCurve2D NURBSCurve2D::line(Vec2d from, Vec2d to, double tolerance) {
    // The 3D line's fields are these: lifting its two points directly spares a list of 2D points
    // made only to be copied (every pcurve of a side wall is one of these).
    return NURBSCurve2D(NURBSCurve::line(lifted(from), lifted(to), tolerance));
}

NURBSCurve2D NURBSCurve2D::arc(Vec2d center, double radius, Angle startAngle, Angle endAngle,
                               double tolerance) {
    return NURBSCurve2D(
        NURBSCurve::arc(lifted(center), radius, startAngle, endAngle, xyPlaneThrough(center), tolerance));
}

NURBSCurve2D NURBSCurve2D::circle(Vec2d center, double radius, double tolerance) {
    return NURBSCurve2D(NURBSCurve::circle(radius, xyPlaneThrough(center), tolerance));
}

NURBSCurve2D NURBSCurve2D::interpolating(const std::vector<Vec2d>& points,
                                         const std::optional<std::vector<double>>& parameters, int64_t degree,
                                         double tolerance) {
    return NURBSCurve2D(NURBSCurve::interpolating(lifted(points), parameters, degree, tolerance));
}

NURBSCurve2D NURBSCurve2D::translated(Vec2d offset) const {
    return NURBSCurve2D(curve3D_.translated(lifted(offset)));
}

NURBSCurve2D NURBSCurve2D::scaled(double factor) const {
    return NURBSCurve2D(curve3D_.scaled(factor));
}

NURBSCurve2D NURBSCurve2D::reversed() const {
    return NURBSCurve2D(curve3D_.reversed());
}

std::vector<Vec2d> NURBSCurve2D::controlPoints() const {
    return flattened(curve3D_.controlPoints());
}

Vec2d NURBSCurve2D::point(double t) const {
    return flattened(curve3D_.point(t));
}

Vec2d NURBSCurve2D::derivative(double t) const {
    return flattened(curve3D_.firstDerivatives(t)[1]);
}

std::vector<Vec2d> NURBSCurve2D::derivatives(double t, int64_t count) const {
    return flattened(curve3D_.derivatives(t, count));
}

std::vector<Vec2d> NURBSCurve2D::evenlySpacedPoints(int64_t count) const {
    return flattened(curve3D_.evenlySpacedPoints(count));
}

bool NURBSCurve2D::isClosed() const {
    const ClosedRange range = parameterRange();
    return length(point(range.lower) - point(range.upper)) < closureTolerance;
}

void Codec<NURBSCurve2D>::encode(Encoder& encoder, const NURBSCurve2D& curve) {
    encoder.keyed().encode("curve3D", curve.curve3D());
}

NURBSCurve2D Codec<NURBSCurve2D>::decode(const Decoder& decoder) {
    return NURBSCurve2D(decoder.keyed().decode<NURBSCurve>("curve3D"));
}

}  // namespace zintrel
