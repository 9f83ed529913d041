// The geometry records of the B-rep: the surface of a face, the 3D curve of an edge and the
// parameter-space curve (pcurve) of a coedge, each under its own identifier. Surfaces and curves
// carry, beside the exact NURBS, the analytic shape they were made as when there is one (the hint),
// which lets point inversion and classification answer exactly; the hint is kept out of line, shared
// by the record's copies (most traced curves and an extrusion's walls have none). Plain values, fixed
// at creation.
#pragma once

#include <optional>

#include "ZintrelCore/Geometry/AnalyticHints.hpp"
#include "ZintrelCore/BRep/BRepIDs.hpp"
#include "ZintrelCore/Base/SharedOptional.hpp"
#include "ZintrelCore/Geometry/NURBSCurve.hpp"
#include "ZintrelCore/Geometry/NURBSCurve2D.hpp"
#include "ZintrelCore/Geometry/NURBSSurface.hpp"

namespace zintrel {

struct Surface {
    SurfaceID id;
    NURBSSurface geometry;
    SharedOptional<SurfaceGeometry> geometryHint;  // absent: no analytic description

    bool operator==(const Surface&) const = default;
};

struct Curve {
    CurveID id;
    NURBSCurve geometry;
    SharedOptional<CurveElementType> geometryHint;  // absent: no analytic description

    bool operator==(const Curve&) const = default;
};

// A curve in the (u, v) parameter plane of a face's surface.
struct Pcurve2D {
    Pcurve2DID id;
    NURBSCurve2D geometry;

    bool operator==(const Pcurve2D&) const = default;
};

// Records under their field names: "id", "geometry" and, only when present, "geometryHint". Reading
// requires "id" and "geometry", takes a missing (or null) "geometryHint" as none, ignores other keys.
template <>
struct Codec<Surface> {
    static void encode(Encoder& encoder, const Surface& surface);
    static Surface decode(const Decoder& decoder);
};
template <>
struct Codec<Curve> {
    static void encode(Encoder& encoder, const Curve& curve);
    static Curve decode(const Decoder& decoder);
};
template <>
struct Codec<Pcurve2D> {
    static void encode(Encoder& encoder, const Pcurve2D& pcurve);
    static Pcurve2D decode(const Decoder& decoder);
};

}  // namespace zintrel
