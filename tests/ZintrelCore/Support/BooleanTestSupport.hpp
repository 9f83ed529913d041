// Operands of the boolean's stages as a user makes them: boxes, plates with round holes and
// cylinders extruded from hinted profiles, spheres revolved from a hinted half circle, each in a
// store of its own, with the face list in the shape's order.
#pragma once

#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Modeling/Extrusion.hpp"
#include "ZintrelCore/Modeling/Revolution.hpp"

namespace zintrel::booleantest {

inline constexpr double tolerance = 1e-9;
inline constexpr double pi = std::numbers::pi;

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

// A full circle about the centre in the plane z = centre.z, counter-clockwise from angle 0 seen from
// +z, or clockwise (a hole).
inline HintedLoop circleLoop(Vec3d centre, double radius, bool clockwise = false) {
    const Plane plane{{0, 0, 1}, centre};
    const NURBSCurve circle = NURBSCurve::arc(centre, radius, Angle::zero(), Angle::rad(clockwise ? -2 * pi : 2 * pi),
                                              plane, tolerance);
    return {{circle},
            {CurveElementType::Arc{centre, radius, Angle::zero(), Angle::fullRotation(), plane,
                                   clockwise ? ArcDirection::clockwise : ArcDirection::counterclockwise}}};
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
    const Plane xz{{0, -1, 0}, centre};
    const Vec3d south = centre + Vec3d{0, 0, -radius};
    const Vec3d north = centre + Vec3d{0, 0, radius};
    const NURBSCurve arc = NURBSCurve::arc(centre, radius, Angle::rad(-pi / 2), Angle::rad(pi / 2), xz, tolerance);
    const CurveElementType arcHint = CurveElementType::Arc{centre, radius, Angle::rad(-pi / 2), Angle::rad(pi / 2),
                                                           xz, ArcDirection::counterclockwise};
    const ShapeID shape =
        revolve(*store, {arc, NURBSCurve::line(north, south, tolerance)}, {}, xz, Axis{centre, {0, 0, 1}},
                Angle::fullRotation(), std::vector<CurveElementType>{arcHint, CurveElementType::Line{north, south}});
    return operandOf(std::move(store), shape);
}

// A rod: the circle of the radius about `from` in the plane across `axis`, extruded along it by
// `length` (drafted by the angle when given).
inline Operand rod(Vec3d from, Vec3d axis, double radius, double length, std::shared_ptr<BRepDocument> store = nullptr,
                   Angle draft = Angle::zero()) {
    if (!store) store = std::make_shared<BRepDocument>(tolerance);
    const Plane plane{normalize(axis), from};
    const NURBSCurve circle = NURBSCurve::arc(from, radius, Angle::zero(), Angle::rad(2 * pi), plane, tolerance);
    const CurveElementType hint =
        CurveElementType::Arc{from, radius, Angle::zero(), Angle::fullRotation(), plane, ArcDirection::counterclockwise};
    const ShapeID shape = extrude(*store, std::vector<NURBSCurve>{circle}, {}, plane, length, draft,
                                  std::vector<CurveElementType>{hint});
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

// A torus about the z axis: the circle of the minor radius about (major, 0, 0) in the plane y = 0.
inline Operand torus(double major, double minor, std::shared_ptr<BRepDocument> store = nullptr) {
    const Vec3d centre{major, 0, 0};
    const Plane xz{{0, -1, 0}, centre};
    const NURBSCurve circle = NURBSCurve::arc(centre, minor, Angle::zero(), Angle::rad(2 * pi), xz, tolerance);
    return revolvedAboutZ(
        {{circle},
         {CurveElementType::Arc{centre, minor, Angle::zero(), Angle::fullRotation(), xz, ArcDirection::counterclockwise}}},
        std::move(store));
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
