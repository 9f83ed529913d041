// What the readers of a cached B-rep snapshot do with one, done to a snapshot read from damaged
// bytes: whatever the reader accepted must survive it without reading out of bounds (the sanitizers
// watch). Free of GoogleTest, so that the snapshot's fuzz target uses it too.
#pragma once

#include "ZintrelCore/BRep/BRepDocument.hpp"

namespace zintrel::snapshotcheck {

// Looks up every face's and edge's geometry (a DocumentError for what is missing is an answer),
// evaluates it within its lists, then makes a store of the snapshot, validates it, searches it for a
// curve and removes every shape.
inline void useAsEveryReaderDoes(const BRepSnapshot& snapshot) {
    for (const auto& [id, face] : snapshot.faces()) {
        try {
            const NURBSSurface surface = snapshot.surfaceGeometry(id);
            (void)surface.point(0.5, 0.5);
            (void)surface.normal(0.25, 0.75);
        } catch (const DocumentError&) {
        }
    }
    for (const auto& [id, edge] : snapshot.edges()) {
        try {
            const NURBSCurve curve = snapshot.curveGeometry(id);
            (void)curve.point(edge.tStart);
            (void)curve.derivatives(edge.tEnd, 2);
        } catch (const DocumentError&) {
        }
    }
    for (const auto& [id, pcurve] : snapshot.pcurves()) (void)pcurve.geometry.point(0.5);
    BRepDocument store(snapshot, 1e-9);
    (void)store.validate();
    (void)store.findCurve(NURBSCurve::line({0, 0, 0}, {1, 0, 0}, 1e-9), 1e-6);
    for (const ShapeID& shape : store.allShapeIDs()) store.removeShape(shape);
}

}  // namespace zintrel::snapshotcheck
