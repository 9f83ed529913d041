// Small B-rep fixtures for the store, snapshot, removal and validation tests: straight edge curves,
// flat patches, and a closed tetrahedron entered into a store in the order the solid builder uses
// (shape, shell, edges, then per face surface, face, coedges and loop, then partners and lists).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Coding/JSONCoding.hpp"

namespace zintrel::breptest {

inline constexpr double fixtureTolerance = 1e-9;

inline NURBSCurve lineCurve(Vec3d from, Vec3d to) {
    return NURBSCurve::line(from, to, fixtureTolerance);
}

inline NURBSCurve2D uvLine(Vec2d from, Vec2d to) {
    return NURBSCurve2D::line(from, to, fixtureTolerance);
}

// The bilinear patch origin + s·u + t·v over s, t in 0 … 1.
inline NURBSSurface flatPatch(Vec3d origin, Vec3d u, Vec3d v) {
    return NURBSSurface(1, 1, {{origin, origin + u}, {origin + v, origin + u + v}}, {{1, 1}, {1, 1}},
                        {0, 0, 1, 1}, {0, 0, 1, 1}, fixtureTolerance);
}

struct Tetrahedron {
    ShapeID shape;
    ShellID shell;
    std::array<VertexID, 4> vertices;
    std::vector<EdgeID> edges;        // per corner pair (0,1) (0,2) (0,3) (1,2) (1,3) (2,3)
    std::vector<FaceID> faces;        // four faces
    std::vector<LoopID> loops;        // their outer loops
    std::vector<CoedgeID> coedges;    // three per face, face by face
    std::vector<SurfaceID> surfaces;  // one per face
};

// A closed, consistently oriented tetrahedron on the four corners. Corners within the tolerance of a
// stored vertex reuse it, and a corner pair already joined by a stored edge reuses that edge, as the
// solid builder does; so two tetrahedra on shared corners share vertices and edges.
inline Tetrahedron addTetrahedron(BRepDocument& store, const std::array<Vec3d, 4>& corners) {
    constexpr std::array<std::array<std::size_t, 2>, 6> pairs{
        {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}};
    // Each face's corners counterclockwise seen from outside for a positively oriented tetrahedron.
    constexpr std::array<std::array<std::size_t, 3>, 4> faceCorners{
        {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}};

    const ShapeID shape = store.addShape({});
    const ShellID shell = store.addShell({}, shape, true);
    Tetrahedron t{shape,
                  shell,
                  {store.addOrReuseVertex(corners[0], fixtureTolerance),
                   store.addOrReuseVertex(corners[1], fixtureTolerance),
                   store.addOrReuseVertex(corners[2], fixtureTolerance),
                   store.addOrReuseVertex(corners[3], fixtureTolerance)}};
    for (const auto& [a, b] : pairs) {
        if (const std::optional<EdgeID> found = store.findEdge(t.vertices[a], t.vertices[b])) {
            t.edges.push_back(*found);
            continue;
        }
        const CurveID curve = store.addCurve(lineCurve(corners[a], corners[b]), std::nullopt);
        t.edges.push_back(store.addEdge(curve, 0, 1, t.vertices[a], t.vertices[b]));
    }
    const auto edgeIndex = [&](std::size_t a, std::size_t b) {
        for (std::size_t i = 0; i < pairs.size(); ++i)
            if ((pairs[i][0] == a && pairs[i][1] == b) || (pairs[i][0] == b && pairs[i][1] == a)) return i;
        return pairs.size();
    };

    for (const auto& corner : faceCorners) {
        const Vec3d origin = corners[corner[0]];
        const SurfaceID surface = store.addSurface(
            flatPatch(origin, corners[corner[1]] - origin, corners[corner[2]] - origin), std::nullopt);
        const LoopID loop = LoopID::generate();
        const FaceID face = store.addFace(surface, loop, {}, shell, true);
        std::vector<CoedgeID> loopCoedges;
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t from = corner[k];
            const std::size_t to = corner[(k + 1) % 3];
            const EdgeID edge = t.edges[edgeIndex(from, to)];
            const bool forward = store.edge(edge).startVertex == t.vertices[from];
            const Pcurve2DID pcurve = store.addPcurve(uvLine({0, 0}, {1, 0}));
            loopCoedges.push_back(store.addCoedge(edge, pcurve, forward, loop, std::nullopt, SeamHint::none));
        }
        store.addLoop(loop, loopCoedges, face, true);
        t.faces.push_back(face);
        t.loops.push_back(loop);
        t.surfaces.push_back(surface);
        t.coedges.insert(t.coedges.end(), loopCoedges.begin(), loopCoedges.end());
    }
    // Partners: the two coedges of this tetrahedron on each edge.
    for (std::size_t i = 0; i < t.coedges.size(); ++i) {
        for (std::size_t j = i + 1; j < t.coedges.size(); ++j) {
            if (store.coedge(t.coedges[i]).edge == store.coedge(t.coedges[j]).edge)
                store.linkPartners(t.coedges[i], t.coedges[j]);
        }
    }
    store.updateShell(shell, t.faces);
    store.updateShape(shape, {shell});
    return t;
}

// The store holds exactly the snapshot's records, every map in the same order, so that it also
// saves as the same bytes: what an operation that failed or was undone must leave behind.
inline void expectSameStore(const BRepDocument& store, const BRepSnapshot& before) {
    const BRepSnapshot now = store.snapshot();
    EXPECT_TRUE(now == before);
    EXPECT_TRUE(now.vertices().keys() == before.vertices().keys());
    EXPECT_TRUE(now.edges().keys() == before.edges().keys());
    EXPECT_TRUE(now.coedges().keys() == before.coedges().keys());
    EXPECT_TRUE(now.loops().keys() == before.loops().keys());
    EXPECT_TRUE(now.faces().keys() == before.faces().keys());
    EXPECT_TRUE(now.shells().keys() == before.shells().keys());
    EXPECT_TRUE(now.shapes().keys() == before.shapes().keys());
    EXPECT_TRUE(now.surfaces().keys() == before.surfaces().keys());
    EXPECT_TRUE(now.curves().keys() == before.curves().keys());
    EXPECT_TRUE(now.pcurves().keys() == before.pcurves().keys());
}

// The read fails with a DecodingError of this kind at this coding path ("edges[3].tStart").
template <class Read>
void expectDecodingFailure(Read&& read, DecodingError::Kind kind, std::string_view path) {
    try {
        read();
        ADD_FAILURE() << "no DecodingError";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), kind) << error.description();
        EXPECT_EQ(codingPathText(error.codingPath()), path) << error.description();
    }
}

// The identifier of kind ID holding the UUID of the given text, read as a saved file gives it: fixed
// identifiers make the expected messages literal texts.
template <class ID>
ID identifierOf(std::string_view uuidText) {
    return JSONDecoder().decode<ID>("{\"uuid\":\"" + std::string(uuidText) + "\"}");
}

inline constexpr std::array<Vec3d, 4> unitCorners{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

}  // namespace zintrel::breptest
