// NURBSCurve2D: a planar NURBS curve, the parameter-space curve (pcurve) of an edge on a surface
// with x read as u and y as v. It wraps one 3D NURBSCurve whose control points lie in z = 0 and
// forwards every operation to it, dropping z on the way out. A plain value.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ZintrelCore/Base/ClosedRange.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Values/Angle.hpp"
#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

// The zero 2-vector, as the sketch editor names it.
inline constexpr Vec2d zeroVec2d{0, 0};

class NURBSCurve2D {
public:
    // Lifts each point to (x, y, 0) and builds the 3D curve; throws its NURBSCurveError.
    // The lists may be vectors, braced lists, another curve's lists or any mix, read through views
    // as NURBSCurve's constructor reads them.
    template <class Points = std::vector<Vec2d>, class Weights = std::vector<double>,
              class Knots = std::vector<double>>
    requires std::convertible_to<const Points&, std::span<const Vec2d>> &&
        std::convertible_to<const Weights&, std::span<const double>> &&
        std::convertible_to<const Knots&, std::span<const double>>
        NURBSCurve2D(int64_t degree, const Points& controlPoints, const Weights& weights, const Knots& knots,
                     double tolerance)
        : NURBSCurve2D(degree, std::span<const Vec2d>(controlPoints), std::span<const double>(weights),
                       std::span<const double>(knots), tolerance) {}
    // The same from views of lists (another curve's weights and knots, say).
    NURBSCurve2D(int64_t degree, std::span<const Vec2d> controlPoints, std::span<const double> weights,
                 std::span<const double> knots, double tolerance);

    // Kernel-internal: wraps a curve built elsewhere as it is. Its control points are expected to
    // have z = 0 but are not tested; the 2D readers ignore z.
    explicit NURBSCurve2D(NURBSCurve curve3D) : curve3D_(std::move(curve3D)) {}

    // ---- Makers. Each throws what the 3D operation it forwards to throws.

    // Degree 1 from `from` to `to` on 0 … 1, weights (1, 1), knots (0, 0, 1, 1).
    static NURBSCurve2D line(Vec2d from, Vec2d to, double tolerance);
    // NURBSCurve::arc by angles in the plane z = 0 about center (normal +Z); ArcError or
    // NURBSCurveError.
    static NURBSCurve2D arc(Vec2d center, double radius, Angle startAngle, Angle endAngle, double tolerance);
    // NURBSCurve::circle about center in z = 0, from center + (r, 0), counterclockwise.
    static NURBSCurve2D circle(Vec2d center, double radius, double tolerance);
    // NURBSCurve::interpolating through the points lifted to z = 0; InterpolationError or
    // NURBSCurveError.
    static NURBSCurve2D interpolating(const std::vector<Vec2d>& points,
                                      const std::optional<std::vector<double>>& parameters, int64_t degree,
                                      double tolerance);

    // ---- Transforms: the 3D ones on the wrapped curve.
    NURBSCurve2D translated(Vec2d offset) const;
    NURBSCurve2D scaled(double factor) const;  // about the origin
    NURBSCurve2D reversed() const;

    // ---- Splitting: as NURBSCurve::split and friends, results wrapped again, except that two
    // parameters are one place only where they differ by rounding (restartedAt: as NURBSCurve's):
    // the curve's lengths are parameters of a surface it does not know, so whoever cuts it judges
    // its pieces on the surface.
    std::pair<NURBSCurve2D, NURBSCurve2D> split(double t) const;
    NURBSCurve2D subCurve(double from, double to) const;
    NURBSCurve2D restartedAt(double t) const;
    int64_t knotMultiplicity(double t) const;
    static int64_t findKnotSpan(double t, std::span<const double> knots, int64_t degree) {
        return NURBSCurve::findKnotSpan(t, knots, degree);
    }

    // ---- Readers; none fails.
    const NURBSCurve& curve3D() const { return curve3D_; }  // kernel-internal
    int64_t degree() const { return curve3D_.degree(); }
    std::vector<Vec2d> controlPoints() const;  // (x, y) of each 3D control point
    CurveList<double> weights() const { return curve3D_.weights(); }
    CurveList<double> knots() const { return curve3D_.knots(); }
    double tolerance() const { return curve3D_.tolerance(); }
    ClosedRange parameterRange() const { return curve3D_.parameterRange(); }

    Vec2d point(double t) const;
    // The first derivative at t pulled 1e-10 inside the range.
    Vec2d derivative(double t) const;
    // The point and its first count derivatives (count + 1 entries) at t pulled 1e-10 inside.
    std::vector<Vec2d> derivatives(double t, int64_t count) const;
    std::vector<Vec2d> evenlySpacedPoints(int64_t count) const;

    bool isValid() const noexcept { return curve3D_.isValid(); }
    // The range ends' points lie less than 1e-9 apart in the plane (NaN is not closed).
    bool isClosed() const;

    // The wrapped curves equal field for field, z components and caches included.
    bool operator==(const NURBSCurve2D&) const = default;

private:
    NURBSCurve curve3D_;
};

// The record {"curve3D": the wrapped curve}, read as the curve's own codec reads it: z = 0 is not
// tested.
template <>
struct Codec<NURBSCurve2D> {
    static void encode(Encoder& encoder, const NURBSCurve2D& curve);
    static NURBSCurve2D decode(const Decoder& decoder);
};

}  // namespace zintrel
