// Closed areas of a sketch: which walks become regions, which region lies under a point, and which
// regions are holes.
#include <gtest/gtest.h>

#include <string>

#include "ZintrelCore/Document/Regions.hpp"
#include "ZintrelCore/Support/SketchTestSupport.hpp"

namespace zintrel::DOdi {
namespace {

using Seg = ProfileSegment;

std::vector<Seg> rectangle(double x0, double y0, double x1, double y1) {
    return {Seg::line({x0, y0}, {x1, y0}), Seg::line({x1, y0}, {x1, y1}), Seg::line({x1, y1}, {x0, y1}),
            Seg::line({x0, y1}, {x0, y0})};
}

std::vector<Seg> joined(std::vector<Seg> a, const std::vector<Seg>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct RegionCase {
    std::string name;
    Sketch sketch;
    std::size_t regions;
    std::size_t holes;  // by classifyRegions over all the regions
};

std::vector<RegionCase> regionCases() {
    using sketchtest::emptySketch;
    Sketch construction = emptySketch({Seg::circle({0, 0}, 2)});
    construction.setConstruction(true, 0);
    // A loop whose last end is tied to its first start by a coincident constraint across 0.5.
    Sketch gapped = emptySketch({Seg::line({0, 0}, {4, 0}), Seg::line({4, 0}, {4, 4}), Seg::line({4, 4}, {0.5, 0})});
    gapped.addConstraint(SketchConstraint::coincident(EndpointRef::end(2), EndpointRef::start(0)));
    return {
        {"rectangle with an inner circle", emptySketch(joined(rectangle(0, 0, 10, 6), {Seg::circle({5, 3}, 1)})), 2, 1},
        // The two cells and the outline walked around the outside, which holds both cells.
        {"two adjacent squares", emptySketch(joined(rectangle(0, 0, 4, 4), {Seg::line({4, 0}, {8, 0}), Seg::line({8, 0}, {8, 4}),
                                                                          Seg::line({8, 4}, {4, 4})})),
         3, 2},
        // All three share one box whose centre lies on the diagonal, which the crossing count puts
        // inside the outline and inside the lower triangle: each region is held by another.
        {"rectangle with a diagonal", emptySketch(joined(rectangle(0, 0, 6, 4), {Seg::line({0, 0}, {6, 4})})), 3, 3},
        {"open chain", emptySketch({Seg::line({0, 0}, {4, 0}), Seg::line({4, 0}, {4, 4}), Seg::line({4, 4}, {0, 4})}),
         0, 0},
        {"construction circle", construction, 0, 0},
        {"loop closed only by a coincident across 0.5", gapped, 0, 0},
        {"ends 2e-9 apart", emptySketch({Seg::line({0, 0}, {4, 0}), Seg::line({4, 0}, {4, 4}),
                                         Seg::line({4, 4}, {2e-9, 0})}),
         0, 0},
        {"no segments", emptySketch(), 0, 0},
        {"rounded slot", emptySketch({Seg::line({0, 0}, {4, 0}), Seg::arc({4, 0}, {4, 2}, 1, ArcDirection::counterclockwise),
                                      Seg::line({4, 2}, {0, 2}), Seg::arc({0, 2}, {0, 0}, 1, ArcDirection::counterclockwise)}),
         1, 0},
    };
}

TEST(Regions, TableOfSketches) {
    for (const auto& c : regionCases()) {
        SCOPED_TRACE(c.name);
        const RegionFinder finder(c.sketch);
        const auto regions = finder.findRegions();
        EXPECT_EQ(regions.size(), c.regions);
        const auto classified = RegionFinder::classifyRegions(regions);
        EXPECT_EQ(classified.holes.size(), c.holes);
        EXPECT_EQ(classified.boundaries.size() + classified.holes.size(), regions.size());
        for (const auto& region : regions) {
            EXPECT_TRUE(region.profile().isClosed(1e-9));
            EXPECT_EQ(region.profile().sourceSegmentIndices, region.segmentIndices());
        }
    }
}

TEST(Regions, PointsPickTheSmallestEnclosingRegion) {
    const RegionFinder finder(sketchtest::emptySketch(joined(rectangle(0, 0, 10, 6), {Seg::circle({5, 3}, 1)})));
    const auto inCircle = finder.regionContaining({5.2, 3.1});
    ASSERT_TRUE(inCircle.has_value());
    EXPECT_EQ(inCircle->segmentIndices(), std::vector<std::int64_t>{4});
    const auto inRectangle = finder.regionContaining({1, 1});
    ASSERT_TRUE(inRectangle.has_value());
    EXPECT_EQ(inRectangle->segmentIndices().size(), 4u);
    EXPECT_FALSE(finder.regionContaining({11, 1}).has_value());
    // The rectangle is a boundary, the circle a hole.
    const auto classified = RegionFinder::classifyRegions(finder.findRegions());
    ASSERT_EQ(classified.holes.size(), 1u);
    EXPECT_EQ(classified.holes[0].segmentIndices(), std::vector<std::int64_t>{4});
}

// The regions are found once, of the finder's own copy of the sketch: repeated queries give the
// same answers, an edit of the sketch afterwards changes none of them, and a finder of the edited
// sketch answers for the edit. Every answer is the smallest enclosing region among findRegions().
TEST(Regions, AFinderAnswersForTheSketchItWasMadeOf) {
    Sketch sketch = sketchtest::emptySketch(joined(rectangle(0, 0, 10, 6), {Seg::circle({2, 3}, 1)}));
    const RegionFinder before(sketch);
    sketch.moveSegment(4, {6, 0});
    const RegionFinder after(sketch);
    const auto smallestAround = [](const std::vector<Region>& regions, Vec2d p) -> std::optional<Region> {
        std::optional<Region> best;
        const auto area = [](const BoundingBox2D& b) { return (b.maxX - b.minX) * (b.maxY - b.minY); };
        for (const Region& r : regions) {
            if (r.contains(p) && (!best || area(r.boundingBox()) < area(best->boundingBox()))) best = r;
        }
        return best;
    };
    for (const Vec2d p : {Vec2d{2, 3}, Vec2d{8, 3}, Vec2d{5, 5}, Vec2d{11, 3}}) {
        EXPECT_EQ(before.regionContaining(p), smallestAround(RegionFinder(before.sketch()).findRegions(), p));
        EXPECT_EQ(before.regionContaining(p), before.regionContaining(p));
        EXPECT_EQ(after.regionContaining(p), smallestAround(RegionFinder(sketch).findRegions(), p));
    }
    EXPECT_EQ(before.regionContaining({2, 3})->segmentIndices(), std::vector<std::int64_t>{4});
    EXPECT_EQ(after.regionContaining({2, 3})->segmentIndices().size(), 4u);
    EXPECT_EQ(after.regionContaining({8, 3})->segmentIndices(), std::vector<std::int64_t>{4});
    EXPECT_EQ(before.findRegions(), before.regions());
    EXPECT_NE(before.regions(), after.regions());
}

TEST(Regions, ProfilesRunTheWalkAndBoxesHoldTheArcs) {
    // The slot's arcs bulge to x = 5 and x = −1.
    const RegionFinder finder(sketchtest::emptySketch(
        {Seg::line({0, 0}, {4, 0}), Seg::arc({4, 0}, {4, 2}, 1, ArcDirection::counterclockwise),
         Seg::line({4, 2}, {0, 2}), Seg::arc({0, 2}, {0, 0}, 1, ArcDirection::counterclockwise)}));
    const auto regions = finder.findRegions();
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].boundingBox(), (BoundingBox2D{-1, 0, 5, 2}));
    EXPECT_TRUE(regions[0].contains({4.9, 1}));
    EXPECT_TRUE(regions[0].contains({-0.9, 1}));
    EXPECT_FALSE(regions[0].contains({4.9, 0.1}));
    // Each profile segment is the sketch segment, reversed where the walk ran backwards.
    const auto& segments = finder.sketch().segments();
    for (std::size_t i = 0; i < regions[0].segmentIndices().size(); ++i) {
        const auto& original = segments[static_cast<std::size_t>(regions[0].segmentIndices()[i])];
        EXPECT_EQ(regions[0].profile().segments[i], regions[0].segmentDirections()[i] ? original : reversed(original));
    }
    EXPECT_EQ(reversed(reversed(segments[1])), segments[1]);
    EXPECT_EQ(reversed(Seg::circle({1, 1}, 2)), Seg::circle({1, 1}, 2));
}

TEST(Regions, GridCellsAreEachFoundOnce) {
    std::vector<Seg> segments;
    constexpr int n = 5;
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j < n; ++j) {
            segments.push_back(Seg::line({double(j), double(i)}, {double(j + 1), double(i)}));
            segments.push_back(Seg::line({double(i), double(j)}, {double(i), double(j + 1)}));
        }
    }
    const auto regions = RegionFinder(sketchtest::emptySketch(segments)).findRegions();
    // Every cell, plus the outline walked around the outside.
    EXPECT_EQ(regions.size(), std::size_t{n * n + 1});
}

}  // namespace
}  // namespace zintrel::DOdi
