// Feeds arbitrary bytes to the reader of cached B-rep snapshots. Whatever reads must be usable by
// every reader of a snapshot without reading out of bounds: look-ups throw DocumentError for what is
// missing, stored geometry evaluates within its lists, a store made from it validates and removes
// its shapes, and it writes back to bytes that read and write again unchanged (values are kept as
// stored, so nothing may drift).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Coding/PayloadCoding.hpp"

namespace zintrel {
namespace {

void exercise(const BRepSnapshot& snapshot) {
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
    for (const ShapeID& shape : store.allShapeIDs()) store.removeShape(shape);
}

}  // namespace
}  // namespace zintrel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zintrel;
    try {
        const BRepSnapshot snapshot = PayloadDecoder().decode<BRepSnapshot>(std::span(data, size));
        exercise(snapshot);
        const Bytes again = PayloadEncoder().encode(snapshot);
        if (PayloadEncoder().encode(PayloadDecoder().decode<BRepSnapshot>(again)) != again) std::abort();
    } catch (const DecodingError&) {
    }
    return 0;
}
