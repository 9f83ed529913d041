// Pcurve checks shared by the dispatcher's tests: how far a pcurve strays from its curve, and how it
// was made.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"

namespace zintrel::pcurvetest {

// The largest distance between the surface at the pcurve and the curve, both at 101 equal
// fractions of their parameter ranges.
inline double deviation(const NURBSCurve2D& pcurve, const NURBSCurve& curve, const NURBSSurface& surface) {
    const ClosedRange c = curve.parameterRange();
    const ClosedRange p = pcurve.parameterRange();
    double worst = 0;
    for (int i = 0; i <= 100; ++i) {
        const double f = i / 100.0;
        const Vec2d uv = pcurve.point(p.lower + p.width() * f);
        const double d = length(surface.point(uv.x, uv.y) - curve.point(c.lower + c.width() * f));
        worst = std::isnan(d) ? INFINITY : std::max(worst, d);
    }
    return worst;
}

// How a pcurve was made: a straight UV line, the curve's own control structure (projection or
// control-point map), or an interpolation through samples.
enum class Kind { straight, mapped, sampled };

inline Kind kindOf(const NURBSCurve2D& pcurve, const NURBSCurve& curve) {
    if (pcurve.degree() == 1 && pcurve.controlPoints().size() == 2 &&
        pcurve.knots() == std::vector<double>{0, 0, 1, 1} && pcurve.weights() == std::vector<double>{1, 1})
        return Kind::straight;
    if (pcurve.degree() == curve.degree() && pcurve.knots() == curve.knots() &&
        pcurve.weights() == curve.weights())
        return Kind::mapped;
    return Kind::sampled;
}

inline std::string kindName(Kind kind) {
    return kind == Kind::straight ? "straight" : kind == Kind::mapped ? "mapped" : "sampled";
}

}  // namespace zintrel::pcurvetest
