// Operands of the boolean's stages as a user makes them: boxes, plates with round holes and
// cylinders extruded from hinted profiles, spheres revolved from a hinted half circle, each in a
// store of its own, with the face list in the shape's order. Circles and arcs are made by part
// evaluation's own makers from sketched segments, so the tables run the curves users' parts hold.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Document/ProfileCurves.hpp"
#include "ZintrelCore/Modeling/Extrusion.hpp"
#include "ZintrelCore/Modeling/Revolution.hpp"

namespace zintrel::booleantest {

inline constexpr double tolerance = 1e-9;
inline constexpr double pi = std::numbers::pi;

// A number as the part-description language reads it, to all the digits a double holds (plain
// decimals only), for part texts with lengths scaled.
inline std::string decimalText(double x) {
    if (x == 0) return "0";
    std::ostringstream out;
    out << std::fixed;
    out.precision(std::max(0, 17 - static_cast<int>(std::floor(std::log10(std::max(std::abs(x), 1e-300))))));
    out << x;
    return out.str();
}

struct HintedLoop {
    std::vector<NURBSCurve> curves;
    std::vector<CurveElementType> hints;
};

// Counter-clockwise seen from +z when the corners are.
inline HintedLoop polygonLoop(const std::vector<Vec3d>& corners) {
    HintedLoop loop;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Vec3d from = corners[i];
        const Vec3d to = corners[(i + 1) % corners.size()];
        loop.curves.push_back(NURBSCurve::line(from, to, tolerance));
        loop.hints.push_back(CurveElementType::Line{from, to});
    }
    return loop;
}

// The loop of the segments drawn on the sketch plane (in the plane's coordinates), made as part
// evaluation makes a sketched profile: each segment's curve and the hint its sketch gives it.
inline HintedLoop sketched(const DOdi::SketchPlane& plane, const std::vector<DOdi::ProfileSegment>& segments) {
    return {DOdi::toNURBSCurves(DOdi::Profile{segments, std::nullopt}, plane), DOdi::toCurveHints(DOdi::Profile{segments, std::nullopt}, plane)};
}

// A full circle drawn on the sketch plane about the centre, made as part evaluation makes a sketched
// circle: `NURBSCurve::circle` in the plane (two half circles, the knot between them where the
// circle starts), with the hint its sketch gives it. Counter-clockwise about the plane's normal, or
// clockwise (a hole), reversed with its hint as evaluation reverses a hole.
inline HintedLoop sketchedCircle(const DOdi::SketchPlane& plane, Vec2d centre, double radius, bool clockwise = false) {
    HintedLoop circle = sketched(plane, {DOdi::ProfileSegment::circle(centre, radius)});
    if (clockwise) return {{circle.curves.front().reversed()}, {DOdi::reversedHint(circle.hints.front())}};
    return circle;
}

// A sketch plane through the point with the normal and an x axis across it (a circle's curve does not
// depend on which).
inline DOdi::SketchPlane sketchPlaneAt(Vec3d origin, Vec3d normal) {
    const Vec3d n = normalize(normal);
    const Vec3d helper = std::abs(n.x) < 0.9 ? Vec3d{1, 0, 0} : Vec3d{0, 1, 0};
    return {origin, n, normalize(helper - n * dot(helper, n))};
}

// A full circle about the centre in the plane z = centre.z, sketched on the plane parallel to XY
// through that height: counter-clockwise from angle 0 seen from +z, or clockwise (a hole).
inline HintedLoop circleLoop(Vec3d centre, double radius, bool clockwise = false) {
    return sketchedCircle({{0, 0, centre.z}, {0, 0, 1}, {1, 0, 0}}, {centre.x, centre.y}, radius, clockwise);
}

// A solid in its own store, its faces in shell order.
struct Operand {
    std::shared_ptr<BRepDocument> store;
    ShapeID shape;
    std::vector<FaceID> faces;
};

inline Operand operandOf(std::shared_ptr<BRepDocument> store, const ShapeID& shape) {
    Operand operand{std::move(store), shape, {}};
    for (const ShellID& shell : operand.store->shape(shape).shells) {
        for (const FaceID& face : operand.store->shell(shell).faces) operand.faces.push_back(face);
    }
    return operand;
}

// The profile in the plane z = z0 extruded up to z1, into the given store or a new one.
inline Operand extruded(const HintedLoop& boundary, const std::vector<HintedLoop>& holes, double z0, double z1,
                        std::shared_ptr<BRepDocument> store = nullptr) {
    if (!store) store = std::make_shared<BRepDocument>(tolerance);
    std::vector<std::vector<NURBSCurve>> holeCurves;
    std::vector<std::vector<CurveElementType>> holeHints;
    for (const HintedLoop& hole : holes) {
        holeCurves.push_back(hole.curves);
        holeHints.push_back(hole.hints);
    }
    const ShapeID shape = extrude(*store, boundary.curves, holeCurves, Plane{{0, 0, 1}, {0, 0, z0}}, z1 - z0,
                                  Angle::zero(), boundary.hints, holeHints);
    return operandOf(std::move(store), shape);
}

inline Operand box(Vec3d lo, Vec3d hi, std::shared_ptr<BRepDocument> store = nullptr) {
    return extruded(polygonLoop({{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}}), {},
                    lo.z, hi.z, std::move(store));
}

inline Operand cylinder(Vec3d baseCentre, double radius, double z1, std::shared_ptr<BRepDocument> store = nullptr) {
    return extruded(circleLoop(baseCentre, radius), {}, baseCentre.z, z1, std::move(store));
}

// A sphere about the centre (the origin unless given): the half circle from the south to the north
// pole in the plane through the centre parallel to y = 0, closed along the axis, turned a full turn
// about the vertical axis.
inline Operand sphere(double radius, std::shared_ptr<BRepDocument> store = nullptr, Vec3d centre = {0, 0, 0}) {
    if (!store) store = std::make_shared<BRepDocument>(tolerance);
    const DOdi::SketchPlane xz{centre, {0, -1, 0}, {1, 0, 0}};
    const HintedLoop profile = sketched(xz, {DOdi::ProfileSegment::arc({0, -radius}, {0, radius}, radius,
                                                                       ArcDirection::counterclockwise),
                                             DOdi::ProfileSegment::line({0, radius}, {0, -radius})});
    const ShapeID shape = revolve(*store, profile.curves, {}, Plane{xz.normal, xz.origin}, Axis{centre, {0, 0, 1}},
                                  Angle::fullRotation(), profile.hints);
    return operandOf(std::move(store), shape);
}

// A rod: the circle of the radius about `from` sketched on the plane across `axis`, extruded along it
// by `length` (drafted by the angle when given).
inline Operand rod(Vec3d from, Vec3d axis, double radius, double length, std::shared_ptr<BRepDocument> store = nullptr,
                   Angle draft = Angle::zero()) {
    if (!store) store = std::make_shared<BRepDocument>(tolerance);
    const DOdi::SketchPlane sketch = sketchPlaneAt(from, axis);
    const HintedLoop circle = sketchedCircle(sketch, {0, 0}, radius);
    const ShapeID shape =
        extrude(*store, circle.curves, {}, Plane{sketch.normal, sketch.origin}, length, draft, circle.hints);
    return operandOf(std::move(store), shape);
}

// A solid of revolution about the z axis: the closed profile in the plane y = 0 (counter-clockwise
// with x to the right and z up), turned a full turn.
inline Operand revolvedAboutZ(const HintedLoop& profile, std::shared_ptr<BRepDocument> store = nullptr) {
    if (!store) store = std::make_shared<BRepDocument>(tolerance);
    const Plane xz{{0, -1, 0}, {0, 0, 0}};
    const ShapeID shape =
        revolve(*store, profile.curves, {}, xz, Axis{{0, 0, 0}, {0, 0, 1}}, Angle::fullRotation(), profile.hints);
    return operandOf(std::move(store), shape);
}

// A cylinder of the radius about the z axis from z0 to z1, revolved from its half section.
inline Operand revolvedCylinder(double radius, double z0, double z1, std::shared_ptr<BRepDocument> store = nullptr) {
    return revolvedAboutZ(polygonLoop({{0, 0, z0}, {radius, 0, z0}, {radius, 0, z1}, {0, 0, z1}}), std::move(store));
}

// A torus about the z axis: the circle of the minor radius about (major, 0, 0) sketched on the XZ
// plane (normal −y).
inline Operand torus(double major, double minor, std::shared_ptr<BRepDocument> store = nullptr) {
    return revolvedAboutZ(sketchedCircle(DOdi::SketchPlane::xz, {major, 0}, minor), std::move(store));
}

// A store of its own holding the records of `from` in their order under their identifiers, with the
// faces `from` notes as oriented noted again (a store made from a snapshot holds no note), so that
// a boolean in it runs as it would in `from`.
inline std::shared_ptr<BRepDocument> copyOf(const BRepDocument& from) {
    auto copy = std::make_shared<BRepDocument>(from.snapshot(), from.tolerance());
    for (const FaceID& face : from.allFaceIDs())
        if (from.isOrientedFace(face)) copy->noteOrientedFace(face);
    return copy;
}

}  // namespace zintrel::booleantest
