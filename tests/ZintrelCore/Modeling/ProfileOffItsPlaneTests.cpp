// A profile handed to a revolve or an extrusion with a plane it does not lie in: the section of a
// ring, with a round hole, sketched in a part and drawn by part evaluation's own makers, turned or
// pushed with its sketch plane moved along its normal, or tilted about the section's lower edge, by
// d at the section's far side. Within the coincidence distance (d = 1e-12, as rounding leaves a
// profile drawn on a plane written to ten decimals) the solid is made, of the closed-form volume.
// Farther off (1e-6, 0.1) it is refused by name, saying how far off which curve lies, and the store
// keeps what it held: the caps, made in the plane, met the profile's curves only where the plane
// passed through them, and the profile was refused by a check of a cap's (u, v) curves deep in the
// face builder, naming an edge of a face the user never drew, or not at all. At scales 1e-3 to 1e3.
#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <numbers>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ZintrelCore/Document/ProfileCurves.hpp"
#include "ZintrelCore/Language/DSLPRepBuilder.hpp"
#include "ZintrelCore/Modeling/Extrusion.hpp"
#include "ZintrelCore/Modeling/Revolution.hpp"
#include "ZintrelCore/Support/BRepTestSupport.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"

namespace zintrel::profileoffplanetests {
namespace {

using booleantest::decimalText;
constexpr double pi = std::numbers::pi;
// Part evaluation's store tolerance, and the distance within which the booleans take a point to
// lie on a plane (ten of it).
constexpr double storeTolerance = 1e-9;
constexpr double coincidence = 10 * storeTolerance;

enum class Operation { revolve, extrude };

// The section x 20 s … 40 s, z 0 … 10 s of the xz plane less a circle of radius 2 s about its middle,
// turned a quarter turn about z or pushed 5 s along the plane's normal.
std::string partText(double s, Operation operation) {
    const std::string section =
        "  Sketch(\"Section\", plane: .xz) {\n"
        "    Rectangle(center: (" +
        decimalText(30 * s) + ", " + decimalText(5 * s) + "), width: " + decimalText(20 * s) +
        ", height: " + decimalText(10 * s) +
        ")\n"
        "  } holes: {\n"
        "    Circle(center: (" +
        decimalText(30 * s) + ", " + decimalText(5 * s) + "), radius: " + decimalText(2 * s) +
        ")\n"
        "  }\n";
    const std::string feature = operation == Operation::revolve
                                    ? "  .revolve(\"Ring\", axis: ((0, 0, 0), (0, 0, 1)), angle: .deg(90))\n"
                                    : "  .extrude(\"Block\", height: " + decimalText(5 * s) + ")\n";
    return "Document(\"Section\") {\n" + section + feature + "}";
}

// By Pappus for the turn: the section's area about its centroid 30 s from the axis.
double expectedVolume(double s, Operation operation) {
    const double area = (200 - 4 * pi) * s * s;
    return operation == Operation::revolve ? pi / 2 * 30 * s * area : 5 * s * area;
}

// The part's profile as part evaluation draws it (its loops oriented, the boundary's hints), and the
// feature's values.
struct Drawn {
    DOdi::Sketch sketch;
    DOdi::CurveLoops loops;
    std::optional<std::vector<CurveElementType>> hints;
    Axis axis{{0, 0, 0}, {0, 0, 1}};
    Angle angle = Angle::zero();
    double height = 0;
};

Drawn drawn(double s, Operation operation) {
    const DOdi::PartV1_0 part = DSLPRepParser::parseDocument(partText(s, operation));
    const DOdi::Sketch& sketch = *part.features[0].sketch();
    const DOdi::Feature& feature = part.features[1];
    const auto* profiles = part.cache.profile(feature.id());
    Drawn d{sketch, DOdi::toNURBSCurves(sketch, profiles->boundaryProfiles, profiles->holeProfiles),
            DOdi::boundaryCurveHints(sketch, profiles->boundaryProfiles[0])};
    if (const auto* revolve = feature.revolve()) {
        d.axis = revolve->axis;
        d.angle = revolve->angle;
    } else {
        d.height = feature.extrude()->height;
    }
    return d;
}

ShapeID make(BRepDocument& store, const Drawn& d, const Plane& plane) {
    if (d.height == 0)
        return revolve(store, d.loops.boundaries[0], d.loops.holes, plane, d.axis, d.angle, d.hints);
    return extrude(store, d.loops.boundaries[0], d.loops.holes, plane, d.height, Angle::zero(), d.hints);
}

// The sketch plane moved by `off` along its normal, or turned about the x axis (the section's lower
// edge) so that its far side, 10 s up, lies `off` from it.
enum class Offset { moved, tilted };

Plane offPlane(const DOdi::SketchPlane& sketch, Offset how, double off, double s) {
    const Vec3d n = normalize(sketch.normal);
    if (how == Offset::moved) return Plane{n, sketch.origin + n * off};
    const double a = std::asin(off / (10 * s));
    return Plane{{n.x, n.y * std::cos(a), n.y * std::sin(a)}, sketch.origin};
}

struct OffPlaneFinding {
    int64_t hole;
    double distance;
    double allowed;
};

// The finding of an error that names a profile curve off its plane.
std::optional<OffPlaneFinding> offPlaneFinding(const std::exception& error) {
    if (const auto* r = dynamic_cast<const RevolveError*>(&error))
        if (const auto* f = std::get_if<RevolveError::CurveOffPlane>(&r->value()))
            return OffPlaneFinding{f->hole, f->distance, f->allowed};
    if (const auto* e = dynamic_cast<const ExtrudeError*>(&error))
        if (const auto* f = std::get_if<ExtrudeError::CurveOffPlane>(&e->value()))
            return OffPlaneFinding{f->hole, f->distance, f->allowed};
    return std::nullopt;
}

TEST(ProfileOffItsPlane, IsMadeWithinTheCoincidenceDistanceAndRefusedByNameBeyond) {
    for (const Operation operation : {Operation::revolve, Operation::extrude})
        for (const double s : {1e-3, 1.0, 1e3})
            for (const Offset how : {Offset::moved, Offset::tilted})
                for (const double off : {1e-12, 1e-6, 0.1}) {
                    SCOPED_TRACE(::testing::Message()
                                 << (operation == Operation::revolve ? "revolve" : "extrude") << " at scale "
                                 << s << (how == Offset::moved ? ", plane moved " : ", plane tilted ")
                                 << off);
                    // 0.1 is past a tenth of the smallest section's height: it tilts the plane
                    // past the section.
                    if (how == Offset::tilted && off >= 10 * s) continue;
                    const Drawn d = drawn(s, operation);
                    const Plane plane = offPlane(d.sketch.plane, how, off, s);
                    // In a store already holding the part's body, made on its own plane.
                    BRepDocument store(storeTolerance);
                    make(store, d, Plane{d.sketch.plane.normal, d.sketch.plane.origin});
                    const BRepSnapshot before = store.snapshot();
                    if (off < coincidence) {
                        BRepDocument alone(storeTolerance);
                        std::optional<ShapeID> shape;
                        try {
                            shape = make(alone, d, plane);
                        } catch (const std::exception& error) {
                            ADD_FAILURE() << "refused: " << error.what();
                            continue;
                        }
                        const double volume = expectedVolume(s, operation);
                        EXPECT_NEAR(std::abs(solidtest::signedVolume(alone, *shape)), volume, 1e-9 * volume);
                        EXPECT_EQ(alone.faceCount(), 7);
                        solidtest::expectClosedValidSolid(
                            alone, {alone.faceCount(), alone.edgeCount(), alone.vertexCount()}, 1e-6 * s);
                        continue;
                    }
                    try {
                        make(store, d, plane);
                        ADD_FAILURE() << "made";
                    } catch (const std::exception& error) {
                        const std::optional<OffPlaneFinding> found = offPlaneFinding(error);
                        if (!found) {
                            ADD_FAILURE() << "refused unnamed: " << error.what();
                        } else {
                            // The boundary's far side, or (moved) all of it, lies `off` from the plane.
                            EXPECT_EQ(found->hole, -1);
                            EXPECT_NEAR(found->distance, off, 1e-9 * off + 1e-14 * 40 * s);
                            EXPECT_EQ(found->allowed, coincidence);
                            EXPECT_NE(std::string(error.what()).find("off the profile plane"),
                                      std::string::npos)
                                << error.what();
                        }
                    }
                    breptest::expectSameStore(store, before);
                }
}

}  // namespace
}  // namespace zintrel::profileoffplanetests
