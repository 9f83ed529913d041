// The points of the surfaces a part's features make, beside the edges of their parameter rectangles,
// at every size a user draws the part: a point a sliver of the parameter range from an edge lies
// that sliver of the face's extent from it, as its straight sides say, however large the part.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ZintrelCore/BRep/BRepSnapshot.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Document/Primitives.hpp"
#include "ZintrelCore/Geometry/Tolerances.hpp"

namespace zintrel::DOdi::partsurfacepointstests {
namespace {

// Every face of a box is flat with straight sides, and its surface runs evenly along each of its
// parameters (a side swept straight up, a cap spanned by lines): the point at the fraction f of the
// range from an edge lies f times the face's extent across that edge from the edge's point. The
// surface evaluation put every point within 1e-10 of the range of an edge on the edge: on a box
// 8,000 high (scale 1,000), whose sides' parameters run over 0 … 1, a point 5e-11 of the range up
// the wall is 4e-7 above its floor, and at scale 30,000 1.2e-5, yet both evaluated on the floor.
TEST(PartSurfacePoints, PointsBesideAnEdgeLieTheirShareOfTheFaceFromItAtEverySize) {
    const double storeTolerance = 1e-9;
    for (const double s : {1e-3, 1.0, 1e3, 3e4}) {
        const EvaluatedPart part = evaluate(Primitives::box(10 * s, 6 * s, 8 * s));
        const BRepSnapshot snapshot = part.store->snapshot();
        int checked = 0;
        for (const auto& entry : snapshot.faces()) {
            const NURBSSurface& surface = snapshot.surfaces().find(entry.value.surface)->geometry;
            for (const bool alongU : {true, false}) {
                const ClosedRange along = alongU ? surface.parameterRangeU() : surface.parameterRangeV();
                const ClosedRange across = alongU ? surface.parameterRangeV() : surface.parameterRangeU();
                const double middle = (across.lower + across.upper) / 2;
                const auto at = [&](double x) { return alongU ? surface.point(x, middle) : surface.point(middle, x); };
                const double extent = length(at(along.upper) - at(along.lower));
                for (const double share : {5e-11, 9e-11}) {
                    for (const bool fromLower : {true, false}) {
                        SCOPED_TRACE("scale " + std::to_string(s) + (alongU ? " along u" : " along v") +
                                     (fromLower ? " from the lower end" : " from the upper end") + ", share " +
                                     std::to_string(share * 1e11) + "e-11");
                        const double end = fromLower ? along.lower : along.upper;
                        const double beside = fromLower ? end + share * along.width() : end - share * along.width();
                        EXPECT_NEAR(length(at(beside) - at(end)), share * extent,
                                    coincidenceDistance(storeTolerance) + roundingAt(3 * 10 * s));
                        ++checked;
                    }
                }
            }
        }
        EXPECT_EQ(checked, 6 * 2 * 2 * 2);
    }
}

}  // namespace
}  // namespace zintrel::DOdi::partsurfacepointstests
