// Reads a box and a cylinder standing along z from the bytes (positions on a quarter-unit grid, so
// that faces often coincide and cuts often pass through edges) and runs the union, the subtraction
// and the intersection in one store. An operation may refuse with its typed error; whatever it
// returns must validate, and a failed one must leave the store as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ZintrelCore/BRep/BRepDocument.hpp"
#include "ZintrelCore/Boolean/BooleanDriver.hpp"
#include "ZintrelCore/Support/BooleanTestSupport.hpp"

namespace zintrel {
namespace {

class PlacementReader {
public:
    PlacementReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // A value in [lo, lo + 63/4] on a quarter-unit grid.
    double grid(double lo) { return lo + static_cast<double>(next() % 64) / 4; }

private:
    uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace
}  // namespace zintrel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zintrel;
    PlacementReader bytes(data, size);
    const Vec3d lo{bytes.grid(-4), bytes.grid(-4), bytes.grid(-4)};
    const Vec3d extent{bytes.grid(0.25), bytes.grid(0.25), bytes.grid(0.25)};
    const Vec3d base{bytes.grid(-4), bytes.grid(-4), bytes.grid(-4)};
    const double radius = bytes.grid(0.25);
    const double height = bytes.grid(0.25);
    const bool cylinderFirst = bytes.grid(0) >= 8;
    for (const BooleanOp operation : {BooleanOp::union_, BooleanOp::subtraction, BooleanOp::intersection}) {
        const auto shared = std::make_shared<BRepDocument>(booleantest::tolerance);
        BRepDocument& store = *shared;
        const ShapeID boxShape = booleantest::box(lo, lo + extent, shared).shape;
        const ShapeID cylinderShape = booleantest::cylinder(base, radius, base.z + height, shared).shape;
        const ShapeID a = cylinderFirst ? cylinderShape : boxShape;
        const ShapeID b = cylinderFirst ? boxShape : cylinderShape;
        const int64_t facesBefore = store.faceCount();
        try {
            const BooleanResult result = performBooleanOperation(operation, a, b, store);
            if (!store.validate().empty()) std::abort();
            if (result.shape && *result.shape != a) {
                store.removeShape(a);
                store.removeShape(b);
                if (!store.validate().empty()) std::abort();
            }
        } catch (const ZintrelError&) {
            if (store.faceCount() != facesBefore) std::abort();
        }
    }
    return 0;
}
