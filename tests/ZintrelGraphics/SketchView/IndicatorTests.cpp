// Constraint glyphs as the view draws them: texts in pooled text entities at their places, line
// glyphs at z 0.19 in the constraint colour, sizes that follow the zoom.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <numbers>

#include "SketchViewTestSupport.hpp"

namespace zintrel::sketchviewtest {
namespace {

// Offsets written in this unit hold only at that height; at 200 the unit doubles to 2.4.
constexpr float g = 1.2F;  // the glyph unit at a visible height of 100

struct Text {
    std::string text;
    Vec3f position;
};

// The visible constraint texts after a frame's update, in pool order.
std::vector<Text> visibleTexts(ViewUnderTest& t) {
    // The update brings the pool in line with the current sketch, so the pool must be read after
    // it.
    t.view->update();
    std::vector<Text> texts;
    for (const EntityId& id : t.view->constraintLabelPool()) {
        const std::optional<TextEntityData> entity = t.renderer->textEntity(id);
        // The pool also keeps hidden entities for later use, so its size says nothing about how
        // many texts are shown.
        if (entity && entity->state.isVisible) texts.push_back({entity->text, entity->state.position});
    }
    return texts;
}

void expectAt(const Text& text, Vec2f expected, float tolerance = 1e-5F) {
    EXPECT_NEAR(text.position.x, expected.x, tolerance) << text.text;
    EXPECT_NEAR(text.position.y, expected.y, tolerance) << text.text;
    // The depth is a fixed value and not a computed one, so it is compared exactly.
    EXPECT_EQ(text.position.z, 0.19F);
}

// Depth alone separates the glyph lines from the other lines the view draws.
std::vector<VulkanLineSegment> glyphLines(ViewUnderTest& t) { return atZ(t.lines(), 0.19F); }

TEST(SketchIndicators, ADimensionLineIsOffsetWithItsValueBesideIt) {
    // The two points are at y = 0 and y = 4, so the dimension starts from the height midway, 2.
    // The line lies 2.4 above that at 4.4, and the text a further 1.44 up at 5.84.
    ViewUnderTest t(sketchOf({ProfileSegment::line({0, 0}, {1, 1}), ProfileSegment::line({10, 4}, {12, 8})},
                             {SketchConstraint::horizontalDistance(GeometryRef::point(EndpointRef::start(0)),
                                                                   GeometryRef::point(EndpointRef::start(1)), 10)}));
    const auto texts = visibleTexts(t);
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_EQ(texts[0].text, "H 10.00mm");
    // From (0, 2) to (10, 2), raised by 2g; the text a further 1.2g out.
    expectAt(texts[0], {5, 2 + 2 * g + 1.2F * g});
    const auto lines = glyphLines(t);
    // One dimension line, two extension lines and four arrow strokes, two at each end, in that
    // order.
    ASSERT_EQ(lines.size(), 7U);
    EXPECT_EQ(lines[0].start, (Vec2f{0, 2 + 2 * g}));
    EXPECT_EQ(lines[0].end, (Vec2f{10, 2 + 2 * g}));
    EXPECT_EQ(lines[0].widthPixels, 1.5F);
    EXPECT_EQ(lines[1].start, (Vec2f{0, 2}));  // extension line
    EXPECT_EQ(lines[1].widthPixels, 1.0F);
    // The stroke runs from the tip at x = 0 inwards by 0.72 and sideways by 0.288.
    EXPECT_NEAR(lines[3].end.x, 0.6F * g, 1e-6);  // an arrow stroke
    EXPECT_NEAR(lines[3].end.y, 2 + 2 * g + 0.24F * g, 1e-6);
    for (const VulkanLineSegment& line : lines) EXPECT_EQ(line.color, dark.constraint);
    const auto entity = t.renderer->textEntity(t.view->constraintLabelPool()[0]);
    EXPECT_EQ(entity->fontSize, 2.5F);
    EXPECT_EQ(entity->color, dark.constraint);
    // The anchor makes the positions checked in these tests the middle of each text.
    EXPECT_EQ(entity->anchor, TextAnchor::center);
}

TEST(SketchIndicators, EachKindHasItsGlyph) {
    const double pi = std::numbers::pi;
    const struct Case {
        const char* name;
        std::vector<ProfileSegment> segments;
        // An angle is stored between the lines' directions but shown as the corner between them
        // when they join end to start: π/3 at a shared point reads 180 - 60 = 120 degrees, while
        // the same value on separate lines reads 60.
        std::vector<SketchConstraint> constraints;
        // An angle's text starts from the mean of the two lines' midpoints: (5, 0) and (10, 5)
        // give (7.5, 2.5), then it is raised by 1.5g.
        std::vector<std::pair<std::string, Vec2f>> texts;  // text and place, in order
        // A dimension accounts for 7 lines, an equal radius for two bars at each circle, and a
        // fixed point for the four sides of its diamond. Glyphs made of text alone add none.
        std::size_t lineGlyphs;
    } cases[] = {
        {"VerticalAndLengthOnOneLine",
         {ProfileSegment::line({0, 0}, {0, 10})},
         {SketchConstraint::vertical(0), SketchConstraint::lineLength(0, 10)},
         // The dimension line runs left of start → end: offset towards −x.
         {{"V", {0, 5 + 1.5F * g}}, {"10.00mm", {-2 * g - 1.2F * g, 5}}},
         7},
        {"PointToLineFootPastTheSegment",
         {ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({20, 5}, {20, 9})},
         {SketchConstraint::distance(GeometryRef::line(0), GeometryRef::point(EndpointRef::start(1)), 5)},
         // From (20, 5) down to its foot (20, 0), offset left of that direction (towards +x).
         {{"⊥ 5.00mm", {20 + 2 * g + 1.2F * g, 2.5F}}},
         7},
        {"AnglesJoinedAndNot",
         {ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({10, 0}, {10, 10}),
          ProfileSegment::line({20, 0}, {30, 0}), ProfileSegment::line({40, 0}, {40, 10})},
         {SketchConstraint::angle(0, 1, pi / 2), SketchConstraint::angle(0, 1, pi / 3),
          SketchConstraint::angle(2, 3, pi / 3)},
         {{"90.0deg", {7.5F, 2.5F + 1.5F * g}}, {"120.0deg", {7.5F, 2.5F + 1.5F * g}},
          {"60.0deg", {32.5F, 2.5F + 1.5F * g}}},
         0},
        {"PerpendicularInsideTheCorner",
         {ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({0, 0}, {0, 20})},
         {SketchConstraint::perpendicular(0, 1)},
         // 0.2 of the shorter line (10) out along the bisector.
         {{"_|_", {static_cast<float>(2 / std::sqrt(2.0)), static_cast<float>(2 / std::sqrt(2.0)) + 1.5F * g}}},
         0},
        {"ParallelAndEqualRadius",
         {ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({0, 5}, {10, 5}),
          ProfileSegment::circle({30, 0}, 2), ProfileSegment::circle({40, 0}, 3)},
         {SketchConstraint::parallel(0, 1), SketchConstraint::equalRadius(2, 3)},
         {{"||", {5, 1.5F * g}}, {"||", {5, 5 + 1.5F * g}}},
         4},
        {"NothingForCoincidencesUnknownIndicesAndCircleLengths",
         {ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::circle({30, 0}, 2)},
         {SketchConstraint::coincident(EndpointRef::start(0), EndpointRef::origin), SketchConstraint::horizontal(9),
          SketchConstraint::lineLength(1, 4)},
         {},
         0},
        {"FixedPointDiamond",
         {ProfileSegment::line({3, 4}, {10, 0})},
         {SketchConstraint::fixed(EndpointRef::start(0))},
         {},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewUnderTest t(sketchOf(c.segments, c.constraints));
        const auto texts = visibleTexts(t);
        // This has to stop the case on a mismatch, since the loop uses the same index for both
        // lists.
        ASSERT_EQ(texts.size(), c.texts.size());
        for (std::size_t k = 0; k < texts.size(); ++k) {
            EXPECT_EQ(texts[k].text, c.texts[k].first);
            expectAt(texts[k], c.texts[k].second, 1e-4F);
        }
        EXPECT_EQ(glyphLines(t).size(), c.lineGlyphs);
    }
}

TEST(SketchIndicators, EqualMarksAndDiamondsSitOnTheirPoints) {
    ViewUnderTest t(sketchOf({ProfileSegment::circle({30, 0}, 2), ProfileSegment::circle({40, 0}, 3)},
                             {SketchConstraint::equalRadius(0, 1), SketchConstraint::fixed(EndpointRef::start(0))}));
    const auto lines = glyphLines(t);
    ASSERT_EQ(lines.size(), 8U);
    // The bars are centred 1.5g = 1.8 above the circle's centre and 0.18 to either side of that,
    // at y = 1.98 and 1.62.
    EXPECT_EQ(lines[0].start, (Vec2f{30 - 0.5F * g, 1.5F * g + 0.15F * g}));  // upper bar first
    EXPECT_EQ(lines[1].end, (Vec2f{30 + 0.5F * g, 1.5F * g - 0.15F * g}));
    EXPECT_EQ(lines[2].start.x, 40 - 0.5F * g);
    // The start of a circle stands for its centre. The diamond begins at the bottom, goes to the
    // right first and closes at the bottom again, 1.2 tall and 0.72 wide to each side.
    EXPECT_EQ(lines[4].start, (Vec2f{30, -g}));  // the diamond around the circle's centre
    EXPECT_EQ(lines[4].end, (Vec2f{30 + 0.6F * g, 0}));
    EXPECT_EQ(lines[7].end, (Vec2f{30, -g}));
    EXPECT_EQ(lines[4].widthPixels, 2.0F);
}

TEST(SketchIndicators, TextsArePooledAndKeepTheirLayout) {
    const Sketch sketch = sketchOf({ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({0, 5}, {0, 15})},
                                   {SketchConstraint::horizontal(0), SketchConstraint::vertical(1),
                                    SketchConstraint::lineLength(0, 10)});
    ViewUnderTest t(sketch);
    ASSERT_EQ(visibleTexts(t).size(), 3U);
    const std::vector<EntityId> pool = t.view->constraintLabelPool();
    test::recordedFrame(*t.renderer);  // lays the texts out
    for (const EntityId& id : pool) EXPECT_FALSE(t.renderer->textEntity(id)->needsLayout);
    // Setting the same sketch again must reuse the entities without marking their texts for a new
    // layout, which would repeat that work for unchanged labels.
    t.view->setSketch(t.view->sketch());
    EXPECT_EQ(visibleTexts(t).size(), 3U);
    EXPECT_EQ(t.view->constraintLabelPool(), pool);
    for (const EntityId& id : pool) EXPECT_FALSE(t.renderer->textEntity(id)->needsLayout);

    // Fewer constraints hide the surplus; the pool keeps its entities.
    Sketch fewer = sketch;
    // The higher index goes first, because removing 1 would move the last constraint down into its
    // place.
    fewer.removeConstraint(2);
    fewer.removeConstraint(1);
    t.view->setSketch(fewer);
    const auto texts = visibleTexts(t);
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_EQ(texts[0].text, "H");
    EXPECT_EQ(t.view->constraintLabelPool(), pool);
    // The surplus entity still exists and is only hidden, so a later sketch with more constraints
    // can use it again.
    EXPECT_FALSE(t.renderer->textEntity(pool[2])->state.isVisible);
    // No constraints at all hide the whole pool.
    t.view->setSketch(sketchOf({}));
    EXPECT_TRUE(visibleTexts(t).empty());
    // A new attach starts a new pool in the emptied renderer scene.
    t.attach();
    // No update has run since the attach, so the new pool has no entities yet.
    EXPECT_TRUE(t.view->constraintLabelPool().empty());
}

TEST(SketchIndicators, GlyphsFollowTheZoom) {
    ViewUnderTest t(sketchOf({ProfileSegment::line({0, 0}, {10, 0})}, {SketchConstraint::horizontal(0)}));
    t.view->panZoomCamera().resetView(200);
    t.view->setSketch(t.view->sketch());
    const auto texts = visibleTexts(t);
    ASSERT_EQ(texts.size(), 1U);
    // At twice the visible height the unit is 2.4, which puts the text at y = 3.6 and doubles the
    // font size from 2.5 to 5, so glyphs keep their size on screen.
    expectAt(texts[0], {5, 1.5F * 2.4F});
    EXPECT_EQ(t.renderer->textEntity(t.view->constraintLabelPool()[0])->fontSize, 5.0F);
}

TEST(SketchIndicators, TextsAreLocaleFree) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // A later setlocale call may overwrite the returned string, so the name is copied before the
    // locale changes.
    const std::string saved = previous ? previous : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale here";
    ViewUnderTest t(sketchOf({ProfileSegment::line({0, 0}, {12.5, 0}), ProfileSegment::circle({30, 0}, 2.25)},
                             {SketchConstraint::lineLength(0, 12.5), SketchConstraint::radius(1, 2.25)}));
    // The texts must be made while the German locale is active; formatting that followed it would
    // write a decimal comma, as in 12,50mm.
    const auto texts = visibleTexts(t);
    // The locale belongs to the whole process, so it is restored before the checks, where a failed
    // ASSERT would leave the test early and carry it into later tests.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_EQ(texts.size(), 2U);
    EXPECT_EQ(texts[0].text, "12.50mm");
    EXPECT_EQ(texts[1].text, "R2.25mm");
}

}  // namespace
}  // namespace zintrel::sketchviewtest
