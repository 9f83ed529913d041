// The analytic hints that B-rep curves and surfaces carry beside their exact NURBS geometry: the
// straight segment or circular arc an edge is (CurveElementType), the plane, extrusion or revolution
// a face was made as (SurfaceGeometry), where a coedge sits on its face's seam or boundary iso-lines
// (SeamHint), and the in-memory surface description with NURBS profiles that pcurve fitting takes
// (SurfaceType). Plain values, world coordinates, nothing validated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <variant>

#include "ZintrelCore/Base/ClosedRange.hpp"
#include "ZintrelCore/Geometry/CurveMakers.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"
#include "ZintrelCore/Values/Plane.hpp"
#include "ZintrelCore/Values/Angle.hpp"
#include "ZintrelCore/Values/Axis.hpp"
#include "ZintrelCore/Base/Vector.hpp"

namespace zintrel {

// Where a coedge lies on its face's surface: on no seam (none); on the seam of a surface closed in
// u, its pcurve placed at the start or the end of the u range (start, end); on the iso-line at the
// start or the end of the v range (vStart, vEnd). The enumerator values are the hashing ordinals.
enum class SeamHint : std::uint8_t { none, start, end, vStart, vEnd };

// Case names in case order (the index is the enumerator's value).
inline constexpr std::array<std::string_view, 5> seamHintCaseNames{"none", "start", "end", "vStart", "vEnd"};

// Positions about a revolution axis: the axial coordinate a(X) = (X − O)·â, the foot
// F(X) = O + â·a(X) and the radial vector r(X) = X − F(X), with O the axis origin and â its
// direction normalised (the zero vector for a direction of no length).
struct AxisFrame {
    Vec3d origin;
    Vec3d direction;

    explicit AxisFrame(const Axis& axis) : origin(axis.origin), direction(normalize(axis.direction)) {}
    double axial(Vec3d x) const { return dot(x - origin, direction); }
    Vec3d foot(Vec3d x) const { return origin + direction * axial(x); }
    Vec3d radial(Vec3d x) const { return x - foot(x); }
};

// The exact shape of an edge curve.
class CurveElementType {
public:
    // The straight segment from start to end.
    struct Line {
        Vec3d start;
        Vec3d end;
        bool operator==(const Line&) const = default;
    };
    // The circle of `radius` about `center` in the plane through center normal to plane.normal (a
    // unit vector), from the point at startAngle to the point at endAngle: increasing angles for
    // counterclockwise, decreasing for clockwise. Angles lie in [0, 2π), measured in arcFrame of the
    // normal; a full circle is 0 to 2π counterclockwise. plane.point is a point of the plane (the
    // sketch origin), not the centre; neither the arc nor its angles depend on it.
    struct Arc {
        Vec3d center;
        double radius;
        Angle startAngle;
        Angle endAngle;
        Plane plane;
        ArcDirection direction;

        // The angle swept from start to end in the arc's direction: endAngle − startAngle
        // (counterclockwise) or startAngle − endAngle (clockwise), plus 2π when negative; in
        // [0, 2π] for angles of the convention. Equal angles sweep 0; angles a full turn apart
        // sweep 2π in either direction (a round hole's wall runs clockwise from 0 to 2π).
        double sweep() const;

        bool operator==(const Arc&) const = default;
    };
    using Case = std::variant<Line, Arc>;
    static constexpr std::array<std::string_view, 2> caseNames{"line", "arc"};

    CurveElementType(Line line) : value_(line) {}
    CurveElementType(Arc arc) : value_(arc) {}

    const Case& value() const { return value_; }
    const Line* line() const { return std::get_if<Line>(&value_); }
    const Arc* arc() const { return std::get_if<Arc>(&value_); }

    // Same case and every payload field exactly equal, in field order (no tolerance anywhere).
    bool operator==(const CurveElementType&) const = default;

private:
    Case value_;
};

// The exact shape of a face surface, as it was made.
class SurfaceGeometry {
public:
    // The rectangle origin + s·û + t·v̂, s in uRange and t in vRange, with û and v̂ the axes
    // normalised (the ranges are distances along the unit axes). Surface parameters are fractions of
    // the ranges: s = uRange.lower + u·(uRange.upper − uRange.lower), likewise t with v.
    struct Plane {
        Vec3d origin;
        Vec3d uAxis;
        Vec3d vAxis;
        ClosedRange uRange;
        ClosedRange vRange;
        bool operator==(const Plane&) const = default;
    };
    // The profile swept along `direction` (whose length is the height), v the fraction of the
    // height travelled, u along the profile. A draft scales each cross-section about scalingCenter
    // by 1 + tan(draftAngle)·h at height h, as the drafted sweep builds it
    // (NURBSSurface::draftedSweepScale).
    struct Extruded {
        CurveElementType profile;
        Vec3d direction;
        Angle draftAngle;
        Vec3d scalingCenter;
        bool operator==(const Extruded&) const = default;
    };
    // The profile turned about the axis (right-handed about axis.direction) by `angle`; u follows
    // the turning, from the profile (start of the u range) to `angle` (end of the u range), v runs
    // along the profile.
    struct Revolved {
        CurveElementType profile;
        Axis axis;
        Angle angle;
        SeamHint seamHint;
        bool operator==(const Revolved&) const = default;
    };
    using Case = std::variant<Plane, Extruded, Revolved>;
    static constexpr std::array<std::string_view, 3> caseNames{"plane", "extruded", "revolved"};

    SurfaceGeometry(Plane plane) : value_(plane) {}
    SurfaceGeometry(Extruded extruded) : value_(extruded) {}
    SurfaceGeometry(Revolved revolved) : value_(revolved) {}

    const Case& value() const { return value_; }

    bool operator==(const SurfaceGeometry&) const = default;

private:
    Case value_;
};

// Whether the arc runs a whole turn: its sweep judged at its radius (isWholeTurn).
bool isWholeTurn(const CurveElementType::Arc& arc);

// Whether the revolution turns a whole turn: its angle judged at the largest distance its profile
// reaches from the axis (a line's farther end; an arc's centre's distance plus its radius, which
// bounds it), as the revolve judged the turn of the profile it made the face of (isWholeTurn).
bool isWholeTurn(const SurfaceGeometry::Revolved& revolved);

// Whether a surface made as the hint goes on across its seam in u (an extruded whole arc, a whole
// revolution) and in v (a revolved whole arc): each by isWholeTurn.
std::array<bool, 2> wholeTurnsOf(const SurfaceGeometry& hint);

// The surface kinds of SurfaceGeometry with the profile as an exact NURBS curve, for pcurve
// fitting; `general` marks a surface with no analytic form. Memory only: no equality, no hashing,
// never written.
class SurfaceType {
public:
    struct Planar {
        Vec3d origin;
        Vec3d uAxis;
        Vec3d vAxis;
        ClosedRange uRange;
        ClosedRange vRange;
    };
    struct Extruded {
        NURBSCurve profile;
        Vec3d direction;
        Angle draftAngle;
        Vec3d scalingCenter;
    };
    // seamHint tells pcurve fitting on which side of the seam a curve on the seam belongs.
    struct Revolution {
        NURBSCurve profile;
        Axis axis;
        Angle angle;
        SeamHint seamHint;
    };
    struct General {};
    using Case = std::variant<Planar, Extruded, Revolution, General>;

    SurfaceType(Planar planar) : value_(std::move(planar)) {}
    SurfaceType(Extruded extruded) : value_(std::move(extruded)) {}
    SurfaceType(Revolution revolution) : value_(std::move(revolution)) {}
    SurfaceType(General general) : value_(general) {}

    const Case& value() const { return value_; }

private:
    Case value_;
};

class Encoder;
class Decoder;
template <class T>
struct Codec;

// The serialised forms: a record with one key, the case name, holding the record of the case's
// payload labels in payload order ({"none": {}} for a seam hint). Reading ignores keys that name no
// case, fails with typeMismatch "Invalid number of keys found, expected one." unless exactly one key
// names a case, requires every payload key and validates nothing beyond the value forms (a range
// must be ordered and free of NaN).
template <>
struct Codec<SeamHint> {
    static void encode(Encoder& encoder, SeamHint hint);
    static SeamHint decode(const Decoder& decoder);
};
template <>
struct Codec<CurveElementType> {
    static void encode(Encoder& encoder, const CurveElementType& element);
    static CurveElementType decode(const Decoder& decoder);
};
template <>
struct Codec<SurfaceGeometry> {
    static void encode(Encoder& encoder, const SurfaceGeometry& geometry);
    static SurfaceGeometry decode(const Decoder& decoder);
};

}  // namespace zintrel

// The ordinal (0 for none ... 4 for vEnd) as one machine word.
template <>
struct std::hash<zintrel::SeamHint> {
    std::size_t operator()(zintrel::SeamHint hint) const noexcept {
        return std::hash<std::size_t>{}(static_cast<std::size_t>(hint));
    }
};
