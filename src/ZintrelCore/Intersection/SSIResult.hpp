// Surface-surface intersection results: how two surfaces relate (intersecting, disjoint,
// coincident) and the curves in which they meet, each a 3D curve with its images (pcurves) in the
// parameter planes of both surfaces. A and B are always the first and second surface of the call
// that made a result. The three curves of one intersection curve share one parameterisation:
// surface A at pcurveA(t) and surface B at pcurveB(t) are curve3D(t), within the fitting tolerance.
// Plain values, safe to share across threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ZintrelCore/Base/Error.hpp"
#include "ZintrelCore/Geometry/AnalyticHints.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"

namespace zintrel {

enum class SSISurfaceRelation : uint8_t {
    intersecting,  // the surfaces meet; `curves` holds the curves
    disjoint,      // no curve in common
    coincident,    // the same surface within tolerance; no curves
};

enum class SSICurveClassification : uint8_t {
    transversal,  // the surfaces cross along the curve
    tangent,      // they touch along it without crossing
};

struct SSIIntersectionCurve {
    NURBSCurve curve3D;
    NURBSCurve2D pcurveA;  // on the first surface of the call
    NURBSCurve2D pcurveB;  // on the second
    SSICurveClassification classification = SSICurveClassification::transversal;
    std::optional<CurveElementType> curveHint;  // the exact line or arc, where the routine knows it
};

struct SSIResult {
    SSISurfaceRelation relation = SSISurfaceRelation::disjoint;
    std::vector<SSIIntersectionCurve> curves;

    // The shared results without curves (thread-safe first use).
    static const SSIResult& disjoint();
    static const SSIResult& coincident();
};

// Why an intersection routine refused the curves it built, rather than leave one out unsaid: left
// out, a curve that meets the faces would leave them uncut, and a boolean would report its solid as
// made. Like the failures of making or fitting a curve, it sends a routine to a more general one,
// and where none is left the boolean refuses the pair of faces by name.
class SSIError : public ZintrelError {
public:
    // "SSIError.nonFiniteCurve(curve I: PART)": intersection curve I (from 0, in the order built)
    // has a control point, weight or knot that is not a finite number in PART: "curve3D",
    // "pcurveA" or "pcurveB".
    struct NonFiniteCurve {
        int64_t index;
        std::string part;
        bool operator==(const NonFiniteCurve&) const = default;
    };
    using Case = std::variant<NonFiniteCurve>;

    explicit SSIError(Case c);
    const Case& value() const { return value_; }
    bool operator==(const SSIError& other) const { return value_ == other.value_; }

private:
    Case value_;
};

// A traced curve comes within the modelling tolerance of a bound of one of the faces, farther inside
// than the coincidence distance, and turns back without crossing it (a cross hole a hair inside a
// rod's end): the face between the curve and its bound is a wall thinner than the modelling
// tolerance there. Not a failure of making a curve: no more general routine is tried, and a boolean
// refuses the feature by name.
class CurveTouchesFaceBound : public ZintrelError {
public:
    CurveTouchesFaceBound(Vec3d at, double margin);
    Vec3d at;       // where the curve comes nearest the bound
    double margin;  // how far inside the face it stays there (model units; up to the tolerance outside)
};

// The same result with every curve's pcurves exchanged; relations, 3D curves, their direction,
// classifications and hints untouched.
SSIResult swapSSIPcurves(SSIResult result);

// The pcurve of an intersection curve on a surface that may be curved, parameterised like the
// curve itself (same parameter range, surface(pcurve(t)) = curve(t)). Fitted with tolerance
// max(tolerance, 1e-4) at degree 3: from the hint with the seam unwrapped when there is one, by
// numerical inversion otherwise; a closed-form fit that does not reproduce the curve within ten
// fitting tolerances is replaced by the numerical one. Throws PCurveError (or what the fit throws)
// when neither reproduces the curve or the pcurve is not finite.
NURBSCurve2D fitPcurveHinted(const NURBSCurve& curve, const NURBSSurface& surface,
                             const std::optional<SurfaceGeometry>& hint, double tolerance, bool unwrapSeam = true);

// A hint describes part of a surface of revolution (no seam inside the face): an extruded arc, or a
// revolution either way round (a whole turn in the negative sense closes on itself as one in the
// positive sense does), not a whole turn (isWholeTurn).
bool isPartialSweep(const std::optional<SurfaceGeometry>& hint);

}  // namespace zintrel
