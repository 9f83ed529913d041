// One model at every scale: extrusions, revolutions, booleans, ray casts and the pcurves of the
// solids they build, made from the same profiles scaled by s (from a watch part at 1e-3 to a
// building at 1e4) or moved far from the origin, all at the store tolerance 1e-9. The results must
// be the unit model's scaled: volumes by s³, ray hits by s, every solid valid with its pcurves ending
// on their vertices and as many faces as the unit model's.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZintrelCore/Boolean/BooleanDriver.hpp"
#include "ZintrelCore/Geometry/SurfaceClassification.hpp"
#include "ZintrelCore/Intersection/RaySurfaceIntersection.hpp"
#include "ZintrelCore/Modeling/Extrusion.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"

namespace zintrel::scaletabletests {
namespace {

using booleantest::HintedLoop;
using booleantest::pi;
using booleantest::tolerance;
using Store = std::shared_ptr<BRepDocument>;

// Where the model is placed: p ↦ offset + s·p.
struct Placement {
    std::string name;
    double s;
    Vec3d offset;
    double volumeTolerance;  // relative
    Vec3d at(Vec3d p) const { return offset + p * s; }
};

void PrintTo(const Placement& p, std::ostream* os) { *os << p.name; }

HintedLoop polygon(const Placement& m, const std::vector<Vec3d>& corners) {
    std::vector<Vec3d> placed;
    for (const Vec3d& c : corners) placed.push_back(m.at(c));
    return booleantest::polygonLoop(placed);
}

ShapeID box(const Placement& m, Vec3d lo, Vec3d hi, const Store& store) {
    return booleantest::extruded(
               polygon(m, {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}}), {},
               m.at(lo).z, m.at(hi).z, store)
        .shape;
}

ShapeID cylinder(const Placement& m, Vec3d baseCentre, double radius, double z1, const Store& store) {
    return booleantest::extruded(booleantest::circleLoop(m.at(baseCentre), radius * m.s), {}, m.at(baseCentre).z,
                                 m.at({0, 0, z1}).z, store)
        .shape;
}

// The closed profile (in the plane y = 0 of the unit model, counter-clockwise with x right and z up)
// turned about the z axis by the angle.
ShapeID revolved(const Placement& m, const HintedLoop& profile, Angle angle, const Store& store) {
    const Plane xz{{0, -1, 0}, m.at({0, 0, 0})};
    return revolve(*store, profile.curves, {}, xz, Axis{m.at({0, 0, 0}), {0, 0, 1}}, angle, profile.hints);
}

// The circle about the centre sketched on the plane parallel to XZ through the model's origin.
HintedLoop circleInXZ(const Placement& m, Vec3d centre, double radius) {
    return booleantest::sketchedCircle({m.at({0, 0, 0}), {0, -1, 0}, {1, 0, 0}}, Vec2d{centre.x, centre.z} * m.s,
                                       radius * m.s);
}

ShapeID sphere(const Placement& m, double radius, const Store& store) {
    return booleantest::sphere(radius * m.s, store, m.at({0, 0, 0})).shape;
}

// Every shape left in the store forms one closed valid solid whose pcurves end on its vertices
// within the store tolerance, and its volume, about the model's own origin, is the unit model's
// times s³. Gives the solid's number of faces.
std::int64_t expectScaledSolid(const Placement& m, const Store& store, const ShapeID& shape, double unitVolume) {
    EXPECT_EQ(store->shapeCount(), 1);
    if (store->shapeCount() != 1) return 0;
    const solidtest::TopologyCounts counts{store->faceCount(), store->edgeCount(), store->vertexCount()};
    solidtest::expectClosedValidSolid(*store, counts, std::max(tolerance, 1e-15 * length(m.at({10, 10, 10}))));
    const double volume = solidtest::signedVolume(*store, shape, m.offset);
    const double expected = unitVolume * m.s * m.s * m.s;
    EXPECT_NEAR(volume / expected, 1, m.volumeTolerance) << volume << " vs " << expected;
    return store->faceCount();
}

using Operands = std::pair<ShapeID, ShapeID>;

std::int64_t expectScaledBoolean(const Placement& m, BooleanOp operation,
                                 const std::function<Operands(const Store&)>& make, double unitVolume) {
    const Store store = std::make_shared<BRepDocument>(tolerance);
    const auto [a, b] = make(store);
    const ShapeID result = boolean(*store, operation, a, b);
    store->removeShape(a);
    store->removeShape(b);
    return expectScaledSolid(m, store, result, unitVolume);
}

// The ray hits of one face that lie on it (inside its parameter ranges), as ray parameters.
std::vector<double> hitsOnFace(const BRepDocument& store, const FaceID& face, Vec3d origin, Vec3d direction,
                               bool numerical) {
    const Surface surface = store.surface(store.face(face).surface);
    const std::vector<RaySurfaceHit> hits =
        numerical ? intersectRaySurfaceNumerical(origin, direction, surface.geometry, tolerance)
                  : intersectRayAnalytical(origin, direction, surface.geometry, surface.geometryHint, tolerance)
                        .value_or(std::vector<RaySurfaceHit>{});
    std::vector<double> ts;
    for (const RaySurfaceHit& h : hits) ts.push_back(h.t);
    return ts;
}

// An operation on the model placed: gives the number of faces of the solid it makes (nought where
// it makes none).
struct Operation {
    std::string name;
    std::function<std::int64_t(const Placement&)> run;
};

void PrintTo(const Operation& o, std::ostream* os) { *os << o.name; }

const std::vector<Operation>& operations() {
    static const std::vector<Operation> list{
        {"ExtrudedBox",
         [](const Placement& m) {
             const Store store = std::make_shared<BRepDocument>(tolerance);
             return expectScaledSolid(m, store, box(m, {0, 0, 0}, {2, 2, 2}, store), 8);
         }},
        {"ExtrudedCylinder",
         [](const Placement& m) {
             const Store store = std::make_shared<BRepDocument>(tolerance);
             return expectScaledSolid(m, store, cylinder(m, {0, 0, 0}, 1, 2, store), 2 * pi);
         }},
        {"RevolvedQuarterRing",
         [](const Placement& m) {
             const Store store = std::make_shared<BRepDocument>(tolerance);
             const ShapeID shape =
                 revolved(m, polygon(m, {{1, 0, 0}, {2, 0, 0}, {2, 0, 1}, {1, 0, 1}}), Angle::rad(pi / 2), store);
             return expectScaledSolid(m, store, shape, 3 * pi / 4);
         }},
        {"RevolvedTorus",
         [](const Placement& m) {
             const Store store = std::make_shared<BRepDocument>(tolerance);
             const ShapeID shape = revolved(m, circleInXZ(m, {10, 0, 0}, 2), Angle::fullRotation(), store);
             return expectScaledSolid(m, store, shape, 2 * pi * pi * 10 * 4);
         }},
        {"UnitedBoxes",
         [](const Placement& m) {
             return expectScaledBoolean(m, BooleanOp::union_, [&](const Store& s) {
                 return Operands{box(m, {0, 0, 0}, {2, 2, 2}, s), box(m, {1, 1, 1}, {3, 3, 3}, s)};
             }, 15);
         }},
        {"SubtractedBoxes",
         [](const Placement& m) {
             return expectScaledBoolean(m, BooleanOp::subtraction, [&](const Store& s) {
                 return Operands{box(m, {0, 0, 0}, {2, 2, 2}, s), box(m, {1, 1, 1}, {3, 3, 3}, s)};
             }, 7);
         }},
        {"IntersectedBoxes",
         [](const Placement& m) {
             return expectScaledBoolean(m, BooleanOp::intersection, [&](const Store& s) {
                 return Operands{box(m, {0, 0, 0}, {2, 2, 2}, s), box(m, {1, 1, 1}, {3, 3, 3}, s)};
             }, 1);
         }},
        {"DrilledBox",
         [](const Placement& m) {
             return expectScaledBoolean(m, BooleanOp::subtraction, [&](const Store& s) {
                 return Operands{box(m, {0, 0, 0}, {10, 10, 10}, s), cylinder(m, {5, 5, -1}, 2, 11, s)};
             }, 1000 - 40 * pi);
         }},
        // Solids whose faces touch: an upright on a plate along one side, a boss flush with the
        // plate's side, a hole cut from the top face exactly to the bottom face and a blind one.
        {"LBracket",
         [](const Placement& m) {
             return expectScaledBoolean(m, BooleanOp::union_, [&](const Store& s) {
                 return Operands{box(m, {0, 0, 0}, {10, 10, 2}, s), box(m, {0, 0, 2}, {2, 10, 10}, s)};
             }, 360);
         }},
        {"BossFlushWithTheSide",
         [](const Placement& m) {
             return expectScaledBoolean(m, BooleanOp::union_, [&](const Store& s) {
                 return Operands{box(m, {0, 0, 0}, {10, 10, 2}, s), box(m, {0, 3, 2}, {4, 7, 5}, s)};
             }, 248);
         }},
        {"HoleFromFaceToFace",
         [](const Placement& m) {
             return expectScaledBoolean(m, BooleanOp::subtraction, [&](const Store& s) {
                 return Operands{box(m, {0, 0, 0}, {10, 10, 10}, s), cylinder(m, {5, 5, 0}, 2, 10, s)};
             }, 1000 - 40 * pi);
         }},
        {"BlindHoleFromAFace",
         [](const Placement& m) {
             return expectScaledBoolean(m, BooleanOp::subtraction, [&](const Store& s) {
                 return Operands{box(m, {0, 0, 0}, {10, 10, 10}, s), cylinder(m, {5, 5, 5}, 2, 10, s)};
             }, 1000 - 20 * pi);
         }},
        {"PiercedSphere",
         [](const Placement& m) {
             return expectScaledBoolean(m, BooleanOp::subtraction, [&](const Store& s) {
                 return Operands{sphere(m, 2, s), cylinder(m, {0, 0, -3}, 1, 3, s)};
             }, 4 * pi / 3 * 3 * std::sqrt(3.0));
         }},
        {"HalvedTorus",
         [](const Placement& m) {
             return expectScaledBoolean(m, BooleanOp::subtraction, [&](const Store& s) {
                 return Operands{revolved(m, circleInXZ(m, {10, 0, 0}, 2), Angle::fullRotation(), s),
                                 box(m, {-13, -13, 0}, {13, 13, 3}, s)};
             }, pi * pi * 10 * 4);
         }},
        {"RayCasts",
         [](const Placement& m) {
             // Up through the box's bottom (z = 0) at ray parameter s, and across the cylinder's
             // side (radius 1 about the z axis) at 4s and 6s, both ways of casting.
             const Store store = std::make_shared<BRepDocument>(tolerance);
             const booleantest::Operand b = booleantest::operandOf(store, box(m, {0, 0, 0}, {2, 2, 2}, store));
             const booleantest::Operand c =
                 booleantest::operandOf(store, cylinder(m, {5, 5, 0}, 1, 2, store));
             const auto expectHits = [&](const FaceID& face, Vec3d origin, Vec3d direction,
                                         const std::vector<double>& unitHits) {
                 for (bool numerical : {false, true}) {
                     std::vector<double> ts = hitsOnFace(*store, face, m.at(origin), direction, numerical);
                     ASSERT_EQ(ts.size(), unitHits.size()) << (numerical ? "numerical" : "analytic");
                     for (size_t k = 0; k < ts.size(); ++k)
                         EXPECT_NEAR(ts[k] / (unitHits[k] * m.s), 1, 1e-9) << (numerical ? "numerical" : "analytic");
                 }
             };
             const auto faceWhere = [&](const booleantest::Operand& o, const std::function<bool(Vec3d)>& test) {
                 for (const FaceID& f : o.faces) {
                     const NURBSSurface surface = store->surfaceGeometry(f);
                     const Vec3d middle = surface.point(0.5, 0.5);
                     if (test((middle - m.offset) / m.s)) return f;
                 }
                 ADD_FAILURE() << "no such face";
                 return o.faces.front();
             };
             expectHits(faceWhere(b, [](Vec3d p) { return std::abs(p.z) < 1e-6; }), {1, 1, -1}, {0, 0, 1}, {1});
             expectHits(faceWhere(c, [](Vec3d p) { return std::abs(std::hypot(p.x - 5, p.y - 5) - 1) < 1e-6; }),
                        {0, 5, 1}, {1, 0, 0}, {4, 6});
             return std::int64_t{0};
         }},
    };
    return list;
}

const std::vector<Placement>& placements() {
    static const std::vector<Placement> list{
        {"Micro", 1e-3, {0, 0, 0}, 1e-9},     {"Tenth", 1e-1, {0, 0, 0}, 1e-9},
        {"Unit", 1, {0, 0, 0}, 1e-9},         {"Hundred", 1e2, {0, 0, 0}, 1e-9},
        {"TenThousand", 1e4, {0, 0, 0}, 1e-9}, {"FarAway", 1, {1e6, -1e6, 1e6}, 1e-6},
    };
    return list;
}

class ScaleTable : public ::testing::TestWithParam<std::tuple<Operation, Placement>> {};

// The unit model's result scaled and moved: of the same number of faces as the unit model's.
TEST_P(ScaleTable, GivesTheUnitModelsResultScaled) {
    const auto& [operation, placement] = GetParam();
    const std::int64_t faces = operation.run(placement);
    if (placement.name == "Unit") return;
    const Placement unit{"Unit", 1, {0, 0, 0}, 1e-9};
    EXPECT_EQ(faces, operation.run(unit));
}

INSTANTIATE_TEST_SUITE_P(Models, ScaleTable,
                         ::testing::Combine(::testing::ValuesIn(operations()), ::testing::ValuesIn(placements())),
                         [](const ::testing::TestParamInfo<std::tuple<Operation, Placement>>& tested) {
                             return std::get<0>(tested.param).name + "_" + std::get<1>(tested.param).name;
                         });

// A model smaller than the store can tell apart is refused with the extrusion's error, leaving the
// store as it was.
TEST(ScaleTable, AModelBelowTheStoreToleranceIsRefused) {
    const Store store = std::make_shared<BRepDocument>(tolerance);
    const Placement tiny{"Tiny", 1e-10, {0, 0, 0}, 0};
    EXPECT_THROW(box(tiny, {0, 0, 0}, {2, 2, 2}, store), ExtrudeError);
    EXPECT_EQ(store->shapeCount(), 0);
    EXPECT_EQ(store->vertexCount(), 0);
}

}  // namespace
}  // namespace zintrel::scaletabletests
