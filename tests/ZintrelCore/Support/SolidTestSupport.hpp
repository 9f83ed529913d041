// Checks of finished solids, as a user of the kernel would make them: the shape's topology is closed
// and valid, and its volume, integrated over the faces exactly as stored (surfaces, pcurve loops and
// orientation flags), is the solid's volume.
//
// The volume uses the divergence theorem, V = 1/3 ∮∮ P·n dA. On a face of surface S(u, v),
// P·n dA = ±F(u, v) du dv with F = S·(Su × Sv), and the sign is the face's isForward flag. The
// integral of F over the face's trimmed region D turns, by Green's theorem, into a line integral over
// the pcurve loops: ∬_D F du dv = ∮_∂D G dv with G(u, v) = ∫_{u0}^{u} F(s, v) ds, or equally
// −∮_∂D H du with H(u, v) = ∫_{v0}^{v} F(u, s) ds, loop by loop; the inner integral runs along the
// direction where it costs less. Both integrals run Gauss–Legendre per knot span (sixteen points, or
// where the integrand is a polynomial, as along a direction in which the surface is, the fewest that
// are exact there), so for the kernel's exact faces the result is exact to rounding.
// The loops' sense in the parameter plane is taken from the outer loop (a clockwise outer loop
// negates), so a face contributes with the sign of its orientation flag alone, and hole loops must run
// against their outer loop, as the topology requires. A loop's curves meet end to start, jump along a
// seam or a pole, or lie apart by no more than a fitted curve's tolerance (1e-7 of the surface's
// size), bridged by their chord; a wider gap fails the calling test, naming the face and the gap. The integrals are compiled, optimised, in the
// library ZintrelSolidChecks (SolidTestSupport.cpp).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Values/AABB.hpp"

namespace zintrel::solidtest {

// ∬ F du dv over the region the face's loops bound, in the face's parameter plane (Green's theorem),
// with positions measured from `centre` (the volume of a closed shell does not depend on it, but a
// model far from the origin loses digits to it).
double trimmedRegionIntegral(const BRepDocument& store, const Face& face, Vec3d centre = {0, 0, 0});

// The volume of the shape, integrated over its faces with their orientation flags: positive and equal
// to the solid's volume exactly when every face is oriented outward and its loops bound the face.
double signedVolume(const BRepDocument& store, const ShapeID& shapeID, Vec3d centre = {0, 0, 0});

// The number of through holes of the single solid a store holds, from V − E + F − R = 2(1 − G), R
// the hole loops of its faces; E counts the rims that faces turned a whole turn step along without
// an edge (a closed edge at the seam's vertex).
std::int64_t genusOf(const BRepDocument& store);

// The distance from p to the curve: the nearest of 257 samples, refined by bisecting the
// neighbouring steps.
double distanceToCurve(const NURBSCurve& curve, Vec3d p);

struct TopologyCounts {
    std::int64_t faces;
    std::int64_t edges;
    std::int64_t vertices;
};

// A closed, valid solid: validation finds nothing; the store holds the expected numbers of faces,
// edges and vertices; every edge is used by exactly two coedges, which are each other's partners;
// and every coedge's pcurve, mapped through its face's surface, starts at the coedge's start vertex,
// ends at its end vertex and runs along its edge in between (its middle lies on the edge's curve,
// within a thousandth of the curve's size: two arcs between the same vertices are different edges).
inline void expectClosedValidSolid(const BRepDocument& store, const TopologyCounts& expected,
                                   double positionTolerance) {
    for (const BRepValidationError& finding : store.validate()) ADD_FAILURE() << finding.description();
    EXPECT_EQ(store.faceCount(), expected.faces);
    EXPECT_EQ(store.edgeCount(), expected.edges);
    EXPECT_EQ(store.vertexCount(), expected.vertices);
    EXPECT_EQ(store.coedgeCount(), 2 * expected.edges);

    for (const auto& [faceID, face] : store.allFaces()) {
        const NURBSSurface surface = store.surfaceGeometry(faceID);
        std::vector<LoopID> loops{face.outerLoop};
        loops.insert(loops.end(), face.holeLoops.begin(), face.holeLoops.end());
        for (const LoopID& loopID : loops)
            for (const CoedgeID& coedgeID : store.loop(loopID).coedges) {
                const Coedge coedge = store.coedge(coedgeID);
                ASSERT_TRUE(coedge.partner.has_value()) << coedgeID.description();
                EXPECT_EQ(store.coedge(*coedge.partner).partner, coedgeID);
                EXPECT_EQ(store.coedge(*coedge.partner).edge, coedge.edge);
                const Edge edge = store.edge(coedge.edge);
                const VertexID start = coedge.isForward ? edge.startVertex : edge.endVertex;
                const VertexID end = coedge.isForward ? edge.endVertex : edge.startVertex;
                const NURBSCurve2D pcurve = store.pcurve(coedge.pcurve).geometry;
                const Vec2d uvStart = pcurve.point(pcurve.parameterRange().lower);
                const Vec2d uvEnd = pcurve.point(pcurve.parameterRange().upper);
                EXPECT_LT(length(surface.point(uvStart.x, uvStart.y) - store.vertex(start).position),
                          positionTolerance)
                    << coedgeID.description();
                EXPECT_LT(length(surface.point(uvEnd.x, uvEnd.y) - store.vertex(end).position),
                          positionTolerance)
                    << coedgeID.description();
                const NURBSCurve curve = store.curveGeometry(coedge.edge);
                const Vec2d uvMiddle = pcurve.point((pcurve.parameterRange().lower + pcurve.parameterRange().upper) / 2);
                EXPECT_LT(distanceToCurve(curve, surface.point(uvMiddle.x, uvMiddle.y)),
                          std::max(positionTolerance, 1e-3 * AABB(curve.controlPoints()).diagonalLength()))
                    << coedgeID.description() << " runs off its edge";
            }
    }
}

}  // namespace zintrel::solidtest
