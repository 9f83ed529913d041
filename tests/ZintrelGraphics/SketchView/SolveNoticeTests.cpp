// Edits the solver cannot satisfy, as a user meets them in the sketch view over a recording
// document: an impossible dimension is refused (sketch and document stay exactly as they were, no
// undo step) and the notice names the conflicting constraints as the context menu lists them; a
// corner brought onto the origin takes its rectangle along instead of flattening it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "SketchViewTestSupport.hpp"
#include "ZintrelCore/Document/Evaluation.hpp"
#include "ZintrelCore/Document/Regions.hpp"
#include "ZintrelCore/Support/SolidTestSupport.hpp"
#include "ZintrelGraphics/Resources/PNGImage.hpp"

namespace zintrel::sketchviewtest {
namespace {

using Calls = std::vector<std::string>;

std::vector<SketchConstraint> closedLoop(std::int64_t sides) {
    std::vector<SketchConstraint> joints;
    for (std::int64_t k = 0; k < sides; ++k)
        joints.push_back(SketchConstraint::coincident(EndpointRef::end(k), EndpointRef::start((k + 1) % sides)));
    return joints;
}

std::vector<ProfileSegment> rectangleSides(Vec2d corner, double width, double height) {
    const Vec2d a = corner, b = corner + Vec2d{width, 0}, c = corner + Vec2d{width, height}, d = corner + Vec2d{0, height};
    return {ProfileSegment::line(a, b), ProfileSegment::line(b, c), ProfileSegment::line(c, d), ProfileSegment::line(d, a)};
}

// 40 × 30 on the origin, sides horizontal and vertical, width (constraint 9) and height (10)
// measured, and the extra constraints given.
Sketch dimensionedRectangle(std::vector<SketchConstraint> extra = {}) {
    std::vector<SketchConstraint> constraints = closedLoop(4);
    constraints.push_back(SketchConstraint::coincident(EndpointRef::start(0), EndpointRef::origin));
    for (const SketchConstraint& c : {SketchConstraint::horizontal(0), SketchConstraint::vertical(1),
                                     SketchConstraint::horizontal(2), SketchConstraint::vertical(3),
                                     SketchConstraint::lineLength(0, 40), SketchConstraint::lineLength(1, 30)})
        constraints.push_back(c);
    constraints.insert(constraints.end(), extra.begin(), extra.end());
    return sketchOf(rectangleSides({0, 0}, 40, 30), std::move(constraints));
}

const SketchConstraint diagonal50 = SketchConstraint::distance(GeometryRef::point(EndpointRef::start(0)),
                                                               GeometryRef::point(EndpointRef::start(2)), 50);

// A 4-3-5 right triangle on the origin, its first side horizontal, every side measured (3, 4, 5).
Sketch measuredTriangle() {
    std::vector<SketchConstraint> constraints = closedLoop(3);
    for (const SketchConstraint& c :
         {SketchConstraint::coincident(EndpointRef::start(0), EndpointRef::origin), SketchConstraint::horizontal(0),
          SketchConstraint::lineLength(0, 4), SketchConstraint::lineLength(1, 3), SketchConstraint::lineLength(2, 5)})
        constraints.push_back(c);
    return sketchOf({ProfileSegment::line({0, 0}, {4, 0}), ProfileSegment::line({4, 0}, {4, 3}),
                     ProfileSegment::line({4, 3}, {0, 0})},
                    std::move(constraints));
}

// Two circles of diameter 10, each measured, held equal.
Sketch equalCircles() {
    return sketchOf({ProfileSegment::circle({0, 0}, 5), ProfileSegment::circle({20, 0}, 5)},
                    {SketchConstraint::fixed(EndpointRef::start(0)), SketchConstraint::fixed(EndpointRef::start(1)),
                     SketchConstraint::diameter(0, 10), SketchConstraint::equalRadius(0, 1),
                     SketchConstraint::diameter(1, 10)});
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void expectNearWithin(Vec2d actual, Vec2d expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

// A dimension set to a value the other constraints rule out: the solve fails, and the edit must
// leave nothing behind.
TEST(SketchSolveNotice, AnImpossibleDimensionIsRefusedAndItsConflictNamed) {
    const struct {
        const char* name;
        Sketch sketch;
        std::int64_t constraint;
        double impossible;
        std::vector<std::string> named;  // in the notice, as the context menu names them
    } cases[] = {
        {"the diagonal of a dimensioned rectangle", dimensionedRectangle({diagonal50}), 11, 45,
         {"Distance: 45.00", "Line Length: 40.00", "Line Length: 30.00"}},
        {"a side of a rectangle whose diagonal is measured", dimensionedRectangle({diagonal50}), 9, 45,
         {"Line Length: 45.00", "Distance: 50.00"}},
        {"the long side of a 4-3-5 triangle", measuredTriangle(), 7, 10,
         {"Line Length: 10.00", "Line Length: 4.00", "Line Length: 3.00"}},
        {"one of two circles held equal", equalCircles(), 4, 12, {"Diameter: 12.00", "Equal Radius", "Diameter: 10.00"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        ViewUnderTest t(k.sketch);
        // The sketch as it solves, before the edit.
        t.view->commitConstraintValue(k.constraint, k.sketch.constraints()[static_cast<std::size_t>(k.constraint)].value);
        const Sketch before = t.view->sketch();
        const auto statuses = t.editor().cachedSegmentStatuses;
        t.source->takeCalls();
        ASSERT_FALSE(t.view->solveNotice().has_value());

        t.view->commitConstraintValue(k.constraint, k.impossible);
        EXPECT_EQ(t.view->sketch(), before);
        EXPECT_EQ(t.editor().sketch, before);
        EXPECT_EQ(*t.source->documentSketch(), before);
        EXPECT_EQ(t.editor().cachedSegmentStatuses, statuses);
        const Calls calls = t.source->takeCalls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "updateCurrentSketch"), 0);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "pushUndoCheckpoint"), 0);
        ASSERT_TRUE(t.view->solveNotice().has_value());
        const std::string& message = t.view->solveNotice()->message;
        for (const std::string& name : k.named) EXPECT_TRUE(contains(message, name)) << message << " lacks " << name;
        EXPECT_TRUE(contains(message, "The sketch is unchanged.")) << message;
        // The named constraints the sketch still holds are marked, the refused value's own among them.
        const std::vector<std::int64_t>& marked = t.view->solveNotice()->constraintIndices;
        EXPECT_NE(std::find(marked.begin(), marked.end(), k.constraint), marked.end());
        EXPECT_TRUE(t.view->needsRebuild());

        // A value that fits is taken, and the notice goes.
        const double possible = k.sketch.constraints()[static_cast<std::size_t>(k.constraint)].value;
        t.view->commitConstraintValue(k.constraint, possible);
        EXPECT_FALSE(t.view->solveNotice().has_value());
        EXPECT_EQ(t.view->sketch(), before);
    }
}

// What the user sees: the notice's text at the view's top left, in the over-constrained colour, and
// nothing of that colour there before the refusal; a notice longer than the view is wide wraps onto
// further lines instead of running off the right edge. ZINTREL_KEEP_PICTURES keeps the pictures.
TEST(SketchSolveNotice, TheNoticeShowsAtTheTopLeftOfTheView) {
    const LogCapture quiet;
    test::SceneUnderTest renderer(640, 480);
    ViewUnderTest t(dimensionedRectangle({diagonal50}), {}, false);
    renderer.scene->clearAllEntities();
    t.view->setViewportSize(640, 480);
    t.view->attachToScene(renderer.scene);
    const Pixel marked = pixelOf(SketchThemeColors::dark.overConstrainedGeometry);
    const auto inkIn = [&](const ReadbackFrame& frame, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
        int count = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) count += near(frame.rgba(x, y), marked, 40) ? 1 : 0;
        return count;
    };
    const auto inkInTopLeft = [&](const ReadbackFrame& frame) { return inkIn(frame, 0, 320, 0, 40); };
    const auto keep = [](const ReadbackFrame& frame, const char* name) {
        if (!std::getenv("ZINTREL_KEEP_PICTURES")) return;
        const std::vector<std::byte> png = encodePNG({frame.width, frame.height, frame.rgbaPixels()});
        std::ofstream(std::filesystem::temp_directory_path() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    };
    const auto before = drawView(renderer, *t.view);
    ASSERT_TRUE(before);
    keep(*before, "zintrel-solve-notice-before.png");
    EXPECT_EQ(inkInTopLeft(*before), 0);
    t.view->commitConstraintValue(11, 45);
    ASSERT_TRUE(t.view->solveNotice().has_value());
    const auto after = drawView(renderer, *t.view);
    ASSERT_TRUE(after);
    keep(*after, "zintrel-solve-notice-after.png");
    EXPECT_GT(inkInTopLeft(*after), 100);
    // The notice names four constraints, more than one line of this view holds: its second line
    // shows, and no text reaches the right edge (nothing else of that colour is drawn up there).
    const std::string& message = t.view->solveNotice()->message;
    ASSERT_GT(message.size(), 100U) << message;
    EXPECT_GT(inkIn(*after, 0, 320, 24, 60), 100);
    EXPECT_EQ(inkIn(*after, 600, 640, 0, 60), 0);
}

// A constraint whose addition cannot be satisfied is not added at all.
TEST(SketchSolveNotice, AConflictingConstraintIsNotAdded) {
    ViewUnderTest t(dimensionedRectangle());
    const Sketch before = t.view->sketch();
    t.source->takeCalls();
    // A third length on the top side, from the menu: 40 measured, consistent, so it is added.
    t.editor().selection = {SketchSelection::segment(2)};
    t.view->applyConstraintFromMenu("lineLength", Vec2f{100, 100});
    ASSERT_EQ(t.view->sketch().constraints().size(), before.constraints().size() + 1);
    EXPECT_FALSE(t.view->solveNotice().has_value());
    // The top side held equal to a vertical side cannot be: 40 against 30.
    const Sketch withLength = t.view->sketch();
    t.source->takeCalls();
    t.editor().selection = {SketchSelection::segment(1), SketchSelection::segment(2)};
    t.view->applyConstraintFromMenu("equalLength", std::nullopt);
    EXPECT_EQ(t.view->sketch(), withLength);
    EXPECT_EQ(*t.source->documentSketch(), withLength);
    EXPECT_TRUE(t.source->takeCalls().empty());
    ASSERT_TRUE(t.view->solveNotice().has_value());
    EXPECT_TRUE(contains(t.view->solveNotice()->message, "Equal Length conflicts with")) << t.view->solveNotice()->message;
}

// A dimension added from the menu and then given a value the sketch cannot take does not stay at
// the value it was measured with (where, redundant, it painted the sketch over-constrained): the
// sketch, the document and the segments' statuses are again those from before it was added, and
// the notice still says why. A dimension that took a value keeps it, and its place, when a later
// value is refused; so does one the user pressed in the view after adding.
TEST(SketchSolveNotice, ADimensionRefusedTheValueItWasAddedForGoesAgain) {
    ViewUnderTest t(dimensionedRectangle());
    const Sketch before = t.view->sketch();
    const auto statuses = t.editor().cachedSegmentStatuses;
    const auto added = static_cast<std::int64_t>(before.constraints().size());
    const auto addTopLength = [&] {
        t.editor().selection = {SketchSelection::segment(2)};
        t.view->applyConstraintFromMenu("lineLength", Vec2f{100, 100});
        ASSERT_EQ(t.view->sketch().constraints().size(), before.constraints().size() + 1);
    };
    addTopLength();
    EXPECT_NE(t.editor().cachedSegmentStatuses, statuses);  // redundant: over-constrained
    t.view->commitConstraintValue(added, 45);
    EXPECT_EQ(t.view->sketch(), before);
    EXPECT_EQ(t.editor().sketch, before);
    EXPECT_EQ(*t.source->documentSketch(), before);
    EXPECT_EQ(t.editor().cachedSegmentStatuses, statuses);
    ASSERT_TRUE(t.view->solveNotice().has_value());
    EXPECT_TRUE(contains(t.view->solveNotice()->message, "The sketch is unchanged.")) << t.view->solveNotice()->message;
    for (const std::int64_t marked : t.view->solveNotice()->constraintIndices) EXPECT_LT(marked, added);

    addTopLength();
    t.view->commitConstraintValue(added, 40);
    const Sketch measured = t.view->sketch();
    ASSERT_EQ(measured.constraints().size(), before.constraints().size() + 1);
    t.view->commitConstraintValue(added, 45);
    EXPECT_EQ(t.view->sketch(), measured);

    t.view->removeConstraint(added);
    ASSERT_EQ(t.view->sketch().constraints().size(), before.constraints().size());
    addTopLength();
    const Sketch pressed = t.view->sketch();
    t.view->handleInput(InputEvent::PointerDown{600, 460, PointerButton::left, KeyModifiers::none, 1});
    t.view->handleInput(InputEvent::PointerUp{600, 460, PointerButton::left});
    t.view->commitConstraintValue(added, 45);
    EXPECT_EQ(t.view->sketch().constraints().size(), pressed.constraints().size());
}

// A fully dimensioned part sketch edited to ten impossible values in a row and back to its own
// value ends exactly where it started, and so does the solid built on it.
TEST(SketchSolveNotice, TenImpossibleValuesInARowLeaveThePartAsItWas) {
    const Sketch sketch = dimensionedRectangle({diagonal50});
    const UUID extrudeId = UUID::random();
    DOdi::PartV1_0 part = partOf({DOdi::Feature(sketch), DOdi::Feature(DOdi::Extrude(extrudeId, "Extrude", sketch.id(), 5,
                                                                                     Angle::zero(), DOdi::BooleanOperation::none))});
    part.cache.setProfile(extrudeId, {DOdi::RegionFinder(sketch).regionContaining({20, 15})->profile()}, {});
    ViewUnderTest t(sketch, part);
    const DOdi::PartV1_0 start = *t.source->part;
    const auto volumeOf = [](const DOdi::PartV1_0& p) {
        const DOdi::EvaluatedPart result = DOdi::evaluate(p);
        return solidtest::signedVolume(*result.store, result.bodies.at(0));
    };
    const double startVolume = volumeOf(start);
    EXPECT_NEAR(startVolume, 40 * 30 * 5, 1e-6);
    for (const double impossible : {45.0, 20.0, 49.0, 51.0, 0.5, 100.0, 49.999, 50.001, 1e6, 30.0}) {
        t.view->commitConstraintValue(11, impossible);
        EXPECT_TRUE(t.view->solveNotice().has_value()) << impossible;
    }
    EXPECT_EQ(t.source->part->features, start.features);
    EXPECT_TRUE(t.source->undoCheckpoints.empty());
    t.view->commitConstraintValue(11, 50);
    EXPECT_FALSE(t.view->solveNotice().has_value());
    EXPECT_EQ(t.view->sketch(), sketch);
    EXPECT_EQ(*t.source->documentSketch(), sketch);
    EXPECT_EQ(volumeOf(*t.source->part), startVolume);
}

// A corner of a rectangle brought onto the origin from the context menu: the rectangle moves there
// whole, keeping its shape and size, and the next drag of its top side moves that side by the step.
TEST(SketchSolveNotice, ACornerOnTheOriginTakesItsRectangleAlong) {
    enum class Hold { joints, width, widthAndHeight };  // beyond the joints: sides horizontal and vertical
    const struct {
        const char* name;
        Vec2d corner;
        Hold hold;
    } cases[] = {
        {"width and height measured, from (-5, -5)", {-5, -5}, Hold::widthAndHeight},
        {"width and height measured, from (3, 4)", {3, 4}, Hold::widthAndHeight},
        {"width measured, from (-5, -5)", {-5, -5}, Hold::width},
        {"width measured, from (3, 4)", {3, 4}, Hold::width},
        {"joined corners only, from (-5, -5)", {-5, -5}, Hold::joints},
        {"joined corners only, from (3, 4)", {3, 4}, Hold::joints},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const double width = 30, height = 20;
        std::vector<SketchConstraint> constraints = closedLoop(4);
        if (k.hold != Hold::joints) {
            for (const SketchConstraint& c : {SketchConstraint::horizontal(0), SketchConstraint::vertical(1),
                                             SketchConstraint::horizontal(2), SketchConstraint::vertical(3),
                                             SketchConstraint::lineLength(0, width)})
                constraints.push_back(c);
        }
        if (k.hold == Hold::widthAndHeight) constraints.push_back(SketchConstraint::lineLength(1, height));
        ViewUnderTest t(sketchOf(rectangleSides(k.corner, width, height), constraints));
        const Sketch before = t.view->sketch();
        t.editor().selection = {SketchSelection::endpoint(EndpointRef::start(0))};
        t.view->applyConstraintFromMenu("coincidentWithOrigin", Vec2f{100, 100});
        EXPECT_FALSE(t.view->solveNotice().has_value());
        const Sketch& after = *t.source->documentSketch();
        ASSERT_EQ(after.segments().size(), 4U);
        for (std::size_t i = 0; i < 4; ++i) {
            expectNearWithin(after.segments()[i].start(), before.segments()[i].start() - k.corner, 1e-9);
            expectNearWithin(after.segments()[i].end(), before.segments()[i].end() - k.corner, 1e-9);
        }
        EXPECT_EQ(after.constraints().back(), SketchConstraint::coincident(EndpointRef::start(0), EndpointRef::origin));

        // The top side dragged up by 9.5: it goes up by 9.5, or, when the height is measured, back
        // to where it was; the bottom stays on the origin while the sides are held.
        t.press({width / 2, height});
        t.drag({0, 9.5});
        t.release({width / 2, height + 9.5});
        const Sketch& dragged = *t.source->documentSketch();
        const double top = k.hold == Hold::widthAndHeight ? height : height + 9.5;
        EXPECT_NEAR(dragged.segments()[2].start().y, top, 1e-6);
        EXPECT_NEAR(dragged.segments()[2].end().y, top, 1e-6);
        if (k.hold != Hold::joints) {
            expectNearWithin(dragged.segments()[0].start(), {0, 0}, 1e-6);
            EXPECT_NEAR(dragged.segments()[0].end().x - dragged.segments()[0].start().x, width, 1e-6);
        }
    }
}

}  // namespace
}  // namespace zintrel::sketchviewtest
