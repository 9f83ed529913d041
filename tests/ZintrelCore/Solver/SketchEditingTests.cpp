// A sketch edited the way the sketch scene edits it: the document data source hands out the sketch
// solver, every drag step is solved and written back through the data source, and the solid built
// on the sketch's picked region follows.
#include <gtest/gtest.h>

#include "Support/RecordingDataSource.hpp"
#include "ZintrelCore/Document/DocumentTestSupport.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Document/Regions.hpp"
#include "ZintrelCore/Solver/SketchConstraintBridge.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"

namespace zintrel {
namespace {

using DOdi::EndpointRef;
using DOdi::SketchConstraint;
using Seg = DOdi::ProfileSegment;

using doctest::fixedId;

// A 10 × 6 rectangle with horizontal and vertical sides, extruded 5 from its picked region.
DOdi::PartV1_0 rectangleBlock() {
    std::vector<SketchConstraint> constraints{SketchConstraint::horizontal(0), SketchConstraint::vertical(1),
                                              SketchConstraint::horizontal(2), SketchConstraint::vertical(3)};
    for (std::int64_t k = 0; k < 4; ++k)
        constraints.push_back(SketchConstraint::coincident(EndpointRef::end(k), EndpointRef::start((k + 1) % 4)));
    const DOdi::Sketch sketch(fixedId(1), "Sketch", DOdi::SketchPlane::xy,
                              {Seg::line({0, 0}, {10, 0}), Seg::line({10, 0}, {10, 6}), Seg::line({10, 6}, {0, 6}),
                               Seg::line({0, 6}, {0, 0})},
                              constraints, {}, {});
    DOdi::DocCache cache;
    cache.setProfile(fixedId(2), {DOdi::RegionFinder(sketch).regionContaining({5, 3})->profile()}, {});
    return {fixedId(3), "Block", {sketch, DOdi::Extrude(fixedId(2), "Extrude", fixedId(1), 5, Angle::zero(), DOdi::BooleanOperation::none)},
            std::move(cache), DOdi::UnitSystem::mmgs, {}};
}

TEST(SketchEditing, ADraggedCornerReshapesTheSolid) {
    test::RecordingDataSource source(rectangleBlock());
    const DOdi::PartV1_0 before = *source.currentPart();
    DOdi::Sketch sketch = *before.sketch(fixedId(1));
    source.viewedSketchId = sketch.id();

    // Ten drag steps of the corner (10, 6), each solved with the editor's drag settings and written
    // back, then the release solve and the undo checkpoint of the part as it was.
    const EndpointRef corner = EndpointRef::end(1);
    for (int step = 0; step < 10; ++step) {
        sketch.moveEndpoint(corner, {0.2, 0.3});
        source.constraintBridge().solve(sketch, {corner}, {}, 15, 1e-5);
        source.updateCurrentSketch(sketch);
    }
    EXPECT_TRUE(source.constraintBridge().solve(sketch).converged);
    source.updateCurrentSketch(sketch);
    source.pushPartUndoCheckpoint(before);
    source.markModified();

    const auto& s = sketch.segments();
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(s[k].end(), s[(k + 1) % 4].start());
    const double width = s[0].end().x - s[0].start().x;
    const double height = s[1].end().y - s[1].start().y;
    EXPECT_GT(width, 11);
    EXPECT_GT(height, 7);

    const DOdi::PartV1_0 after = *source.currentPart();
    EXPECT_EQ(*after.sketch(fixedId(1)), sketch);
    EXPECT_FALSE(after.cache.profile(fixedId(2))->isStale);
    const auto result = DOdi::evaluate(after);
    EXPECT_NEAR(solidtest::signedVolume(*result.store, result.bodies.at(0)), width * height * 5, 1e-9 * width * height);
    EXPECT_EQ(source.partCheckpoints.size(), 1u);
    EXPECT_TRUE(source.modified);
}

}  // namespace
}  // namespace zintrel
