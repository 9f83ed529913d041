// The pcurves extrusion and revolution hand the solid builder, compared with the ones the builder
// fits when it is given none: over a table of profiles (rectangles, holes, closed curves, drafts up
// and down, partial and full turns about either axis direction), the same faces built both ways must
// give the same topology and, coedge by coedge, the same pcurves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "ZintrelCore/Support/SolidTestSupport.hpp"
#include "ZintrelCore/Support/TrimmedFaceFixtures.hpp"
#include "ZintrelCore/Modeling/ExtrudedFaces.hpp"
#include "ZintrelCore/Modeling/RevolvedFaces.hpp"
#include "ZintrelCore/Modeling/SolidBuilder.hpp"

namespace zintrel::givenpcurvestests {
namespace {

constexpr double storeTolerance = 1e-9;
constexpr double pi = std::numbers::pi;
// Pcurves known exactly and pcurves found by inverting points differ by rounding only; the closed
// forms the builder fits must reproduce their curve within 100 tolerances, and so within that of
// each other in (u, v), whose units here are those of the model or of fractions of 1.
constexpr double pcurveAgreement = 100 * storeTolerance;

using CurveLoop = std::vector<NURBSCurve>;

CurveLoop polygon(const std::vector<Vec3d>& corners) {
    return solidtest::polygon(corners, storeTolerance);
}

CurveLoop reversedLoop(const CurveLoop& loop) {
    CurveLoop reversed;
    for (auto it = loop.rbegin(); it != loop.rend(); ++it) reversed.push_back(it->reversed());
    return reversed;
}

// A regular polygon of n corners and the given radius about the centre, counter-clockwise about +z.
CurveLoop regularPolygon(int n, double radius, Vec3d centre = {0, 0, 0}) {
    std::vector<Vec3d> corners;
    for (int i = 0; i < n; ++i) {
        const double angle = 2 * pi * i / n;
        corners.push_back(centre + Vec3d{radius * std::cos(angle), radius * std::sin(angle), 0});
    }
    return polygon(corners);
}

NURBSCurve circleAbout(Vec3d centre, double radius, Vec3d normal) {
    return NURBSCurve::circle(radius, Plane{normal, centre}, storeTolerance);
}

// Every pcurve of the shape, in the order of its shell's faces, their loops and coedges.
std::vector<NURBSCurve2D> pcurvesOf(const BRepDocument& store, const ShapeID& shape) {
    std::vector<NURBSCurve2D> pcurves;
    for (const ShellID& shellID : store.shape(shape).shells)
        for (const FaceID& faceID : store.shell(shellID).faces) {
            const Face face = store.face(faceID);
            std::vector<LoopID> loops{face.outerLoop};
            loops.insert(loops.end(), face.holeLoops.begin(), face.holeLoops.end());
            for (const LoopID& loop : loops)
                for (const CoedgeID& coedge : store.loop(loop).coedges)
                    pcurves.push_back(store.pcurve(store.coedge(coedge).pcurve).geometry);
        }
    return pcurves;
}

struct Case {
    std::string name;
    std::function<std::vector<TrimmedFace>()> faces;
};

TEST(GivenPcurves, EqualTheFittedOnesOnEveryProfile) {
    const Plane xy{{0, 0, 1}, {0, 0, 0}};
    const auto extruded = [&](CurveLoop boundary, std::vector<CurveLoop> holes, double height, double tanDraft) {
        return [=] {
            return generateTrimmedFaces(boundary, holes, xy, height, Angle::rad(std::atan(tanDraft)), std::nullopt,
                                        std::nullopt, storeTolerance);
        };
    };
    // Revolved profiles lie in the xz plane, counter-clockwise seen from −y.
    const Plane xz{{0, -1, 0}, {0, 0, 0}};
    const auto xzPolygon = [](const std::vector<std::pair<double, double>>& corners) {
        std::vector<Vec3d> points;
        for (const auto& [x, z] : corners) points.push_back({x, 0, z});
        return polygon(points);
    };
    const auto revolved = [&](CurveLoop boundary, std::vector<CurveLoop> holes, Axis axis, double degrees) {
        return [=] {
            return generateRevolveTrimmedFaces(boundary, holes, xz, axis, Angle::deg(degrees), std::nullopt,
                                               std::nullopt, storeTolerance);
        };
    };
    const CurveLoop rectangle = polygon({{0, 0, 0}, {20, 0, 0}, {20, 8, 0}, {0, 8, 0}});
    std::vector<CurveLoop> roundHoles;
    for (int i = 0; i < 4; ++i) roundHoles.push_back({circleAbout({2.5 + 5 * i, 4, 0}, 1.5, {0, 0, 1}).reversed()});
    const CurveLoop squareHole = reversedLoop(polygon({{5, 2, 0}, {15, 2, 0}, {15, 6, 0}, {5, 6, 0}}));
    const Axis up{{0, 0, 0}, {0, 0, 1}};
    const Axis down{{0, 0, 0}, {0, 0, -1}};
    const CurveLoop ring = xzPolygon({{1, 0}, {4, 0}, {4, 3}, {1, 3}});
    const CurveLoop ringHole = xzPolygon({{2, 1}, {2, 2}, {3, 2}, {3, 1}});
    const CurveLoop againstAxis = xzPolygon({{0, 0}, {2, 0}, {2, 1}, {0, 1}});
    const CurveLoop torusSection{circleAbout({3, 0, 1}, 1, {0, -1, 0})};

    const Case cases[] = {
        {"Rectangle", extruded(rectangle, {}, 2, 0)},
        {"RectangleDown", extruded(rectangle, {}, -2, 0)},
        {"PlateWithRoundHoles", extruded(rectangle, roundHoles, 2, 0)},
        {"PlateWithSquareHoleDown", extruded(rectangle, {squareHole}, -1.5, 0)},
        {"DraftedOutwardUp", extruded(regularPolygon(16, 10), {}, 3, 0.05)},
        {"DraftedInwardUp", extruded(rectangle, {squareHole}, 1, -0.1)},
        {"DraftedOutwardDown", extruded(rectangle, roundHoles, -1.5, 0.2)},
        {"DraftedInwardDown", extruded(regularPolygon(7, 5), {}, -2, -0.1)},
        {"DraftedDisc", extruded({circleAbout({0, 0, 0}, 2, {0, 0, 1})}, {}, 1, 0.3)},
        {"RingThreeQuarterTurn", revolved(ring, {ringHole}, up, 270)},
        {"RingThreeQuarterTurnAboutDownAxis", revolved(ring, {ringHole}, down, 270)},
        {"RingNegativeQuarterTurn", revolved(ring, {ringHole}, up, -90)},
        {"RingFullTurn", revolved(ring, {ringHole}, up, 360)},
        {"SideOnTheAxisQuarterTurn", revolved(againstAxis, {}, up, 90)},
        {"SideOnTheAxisFullTurn", revolved(againstAxis, {}, down, 360)},
        {"TorusSectionHalfTurn", revolved(torusSection, {}, up, 180)},
        {"TorusFullTurn", revolved(torusSection, {}, down, -360)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TrimmedFace> given = c.faces();
        std::vector<TrimmedFace> fitted = given;
        for (const TrimmedFace& face : given) {
            ASSERT_TRUE(face.outerLoopPcurves.has_value());
            EXPECT_EQ(face.outerLoopPcurves->size(), face.outerLoop.size());
            if (!face.holes.empty()) {
                ASSERT_TRUE(face.holePcurves.has_value());
                EXPECT_EQ(face.holePcurves->size(), face.holes.size());
            }
        }
        for (TrimmedFace& face : fitted) {
            face.outerLoopPcurves.reset();
            face.holePcurves.reset();
        }

        BRepDocument givenStore(storeTolerance);
        BRepDocument fittedStore(storeTolerance);
        const ShapeID givenShape = buildSolid(givenStore, given);
        const ShapeID fittedShape = buildSolid(fittedStore, fitted);
        EXPECT_EQ(givenStore.faceCount(), fittedStore.faceCount());
        EXPECT_EQ(givenStore.edgeCount(), fittedStore.edgeCount());
        EXPECT_EQ(givenStore.vertexCount(), fittedStore.vertexCount());
        EXPECT_EQ(givenStore.coedgeCount(), fittedStore.coedgeCount());
        for (const BRepValidationError& finding : givenStore.validate()) ADD_FAILURE() << finding.description();

        const std::vector<NURBSCurve2D> givenPcurves = pcurvesOf(givenStore, givenShape);
        const std::vector<NURBSCurve2D> fittedPcurves = pcurvesOf(fittedStore, fittedShape);
        ASSERT_EQ(givenPcurves.size(), fittedPcurves.size());
        for (std::size_t i = 0; i < givenPcurves.size(); ++i) {
            SCOPED_TRACE(i);
            const NURBSCurve2D& a = givenPcurves[i];
            const NURBSCurve2D& b = fittedPcurves[i];
            EXPECT_EQ(a.degree(), b.degree());
            const ClosedRange ra = a.parameterRange();
            const ClosedRange rb = b.parameterRange();
            for (int k = 0; k <= 8; ++k) {
                const double f = k / 8.0;
                EXPECT_LE(length(a.point(ra.lower + ra.width() * f) - b.point(rb.lower + rb.width() * f)),
                          pcurveAgreement)
                    << "at fraction " << f;
            }
        }
    }
}

}  // namespace
}  // namespace zintrel::givenpcurvestests
