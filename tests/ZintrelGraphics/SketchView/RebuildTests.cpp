// What one rebuild hands the renderer scene: the grid, the segments in their status colours, the
// references, the selection and the overlays that follow the editor.
#include <gtest/gtest.h>

#include <cmath>

#include "SketchViewTestSupport.hpp"

namespace zintrel::sketchviewtest {
namespace {

// Positions that went through the view's single-precision conversions.
void expectNear(Vec2f actual, Vec2f expected) {
    // Sketch positions are doubles, but the scene holds floats, so a point that went through
    // pointer and camera conversions comes back slightly off. The fixed tolerance of 1e-4 suits
    // coordinates in the tens, as the tests here use them.
    EXPECT_NEAR(actual.x, expected.x, 1e-4);
    EXPECT_NEAR(actual.y, expected.y, 1e-4);
}

// Colours are compared exactly, which works because the view passes theme colours through
// unchanged. A colour drawn with its own alpha has to be given with that alpha to be counted.
std::size_t countColored(const std::vector<VulkanLineSegment>& lines, Color color) {
    // std::count_if returns a signed difference; the cast lets callers compare the result with
    // container sizes without a signedness mismatch.
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const VulkanLineSegment& l) { return l.color == color; }));
}

// Pins the fixed base of the scene, which other tests rely on when they pick lines by their z:
// minor grid at -0.1, major grid at -0.05, axes at 0. The order within a layer matters as well,
// because the checks address lines by index.
TEST(SketchRebuild, AnEmptySketchIsTheGridTheAxesAndTheOrigin) {
    ViewUnderTest t(sketchOf({}));
    const auto lines = t.lines();
    ASSERT_EQ(lines.size(), 402U);
    // From -1000 to 1000 in steps of 10 there are 201 positions per direction. 21 of them are
    // multiples of 100 and belong to the major grid or an axis, which leaves 180, so 360 for both
    // directions.
    EXPECT_EQ(atZ(lines, -0.1F).size(), 360U);
    // 21 multiples of 100 per direction, less the one at 0 where the axis is drawn, give 20 and so
    // 40 in all. With the 360 minor lines and two axes that makes 402.
    EXPECT_EQ(atZ(lines, -0.05F).size(), 40U);
    const auto axes = atZ(lines, 0);
    ASSERT_EQ(axes.size(), 2U);
    EXPECT_EQ(axes[0].color, dark.axisX);
    EXPECT_EQ(axes[0].start, (Vec2f{-1000, 0}));
    EXPECT_EQ(axes[1].color, dark.axisY);
    EXPECT_EQ(axes[1].widthPixels, 2.0F);
    // Minor lines every 10 except on major lines; vertical ones first.
    EXPECT_EQ(lines[0].start, (Vec2f{-990, -1000}));
    EXPECT_EQ(lines[1].start, (Vec2f{-980, -1000}));
    // Index 180 is the first horizontal line, directly after the 180 vertical ones.
    EXPECT_EQ(lines[180].start, (Vec2f{-1000, -990}));
    EXPECT_EQ(atZ(lines, -0.05F)[0].start, (Vec2f{-1000, -1000}));
    const auto circles = t.circles();
    ASSERT_EQ(circles.size(), 1U);
    EXPECT_EQ(circles[0].radiusPixels, 6.0F);
    EXPECT_EQ(circles[0].fillColor, dark.origin);
    EXPECT_EQ(circles[0].outlineColor, Color::black);
    EXPECT_TRUE(t.polygons().empty());
    const auto printed = t.log.consoleLines();
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed[0], "[VulkanSketchScene] rebuildGeometry: 402 lines, 1 circles");
    ASSERT_EQ(printed.size(), 8U);
    EXPECT_EQ(printed[1], "[VulkanSketchScene] Camera: pos=(0.0, 0.0), zoom=100.0, viewport=1000.0x500.0");
    EXPECT_TRUE(printed[7].starts_with("[VulkanSketchScene] Proj matrix col 1: ("));
    // Once in the life of the view, also across attaches.
    t.attach();
    t.lines();
    EXPECT_EQ(t.log.consoleLines().size(), 8U);
}

// The camera report has to keep its decimal point under a locale that writes a comma, where a
// locale-aware format would give "12,5". A zoom with a fraction and a non-zero decimal makes the
// difference plain in the expected text.
TEST(SketchRebuild, TheReportIsLocaleFree) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string that the returned
    // pointer refers to.
    const std::string saved = previous ? previous : "C";
    // A null result means the locale is not installed and the current one is unchanged, so
    // skipping here needs no restore.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale here";
    ViewUnderTest t(sketchOf({}), {}, false);
    // The zoom is set while the view is still detached. The report is written only once, so a
    // change after the first rebuild would not show in it.
    t.view->panZoomCamera().resetView(12.5F);
    t.attach();
    t.lines();
    // Restored before the assertions: a failing ASSERT leaves the function early and would
    // otherwise keep the German locale for the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
    const auto printed = t.log.consoleLines();
    ASSERT_GE(printed.size(), 2U);
    EXPECT_EQ(printed[1], "[VulkanSketchScene] Camera: pos=(0.0, 0.0), zoom=12.5, viewport=1000.0x500.0");
}

TEST(SketchRebuild, SegmentsTakeTheirStatusColours) {
    ViewUnderTest t(sketchOf({ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({0, 5}, {10, 5}),
                              ProfileSegment::line({0, 10}, {10, 10}), ProfileSegment::line({0, 15}, {10, 15}),
                              ProfileSegment::line({0, 20}, {10, 20})}));
    Sketch construction = t.view->sketch();
    construction.setConstruction(true, 4);
    t.view->setSketch(construction);
    // Index 3 is left out on purpose: a segment without a cached status is expected in the
    // under-constrained colour. Index 4 is fully constrained but also construction geometry, and
    // the construction colour wins.
    t.editor().cachedSegmentStatuses = {{0, SegmentConstraintStatus::fullyConstrained},
                                        {1, SegmentConstraintStatus::overConstrained},
                                        {2, SegmentConstraintStatus::underConstrained},
                                        {4, SegmentConstraintStatus::fullyConstrained}};
    const auto segments = atZ(t.lines(), 0.1F);
    ASSERT_EQ(segments.size(), 5U);
    const Color expected[] = {dark.sketchGeometry, dark.overConstrainedGeometry, dark.underConstrainedGeometry,
                              dark.underConstrainedGeometry, dark.constructionGeometry};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(segments[i].color, expected[i]) << i;
        EXPECT_EQ(segments[i].widthPixels, 2.0F);
    }
}

TEST(SketchRebuild, ASelectedSegmentIsDrawnOnceInTheSelectionColour) {
    ViewUnderTest t(sketchOf({ProfileSegment::line({0, 0}, {10, 0})}));
    t.click({5, 0});
    const auto lines = t.lines();
    // Selecting moves the segment from layer 0.1 to 0.15 instead of adding a second line on top,
    // so the ordinary layer is empty here.
    EXPECT_TRUE(atZ(lines, 0.1F).empty());
    const auto selected = atZ(lines, 0.15F);
    ASSERT_EQ(selected.size(), 1U);
    EXPECT_EQ(selected[0].widthPixels, 4.0F);
    EXPECT_EQ(selected[0].color, dark.selected);
    // Its handles: two ordinary ones at its ends.
    const auto handles = atZ(t.circles(), 0.25F);
    ASSERT_EQ(handles.size(), 2U);
    EXPECT_EQ(handles[0].fillColor, dark.handleFill);
    EXPECT_EQ(handles[0].radiusPixels, 5.0F);
    EXPECT_EQ(handles[0].outlineWidthPixels, 1.5F);
}

TEST(SketchRebuild, ArcsAndCirclesAreFlattened) {
    ViewUnderTest t(sketchOf({ProfileSegment::arc({10, 0}, {0, 10}, 10, ArcDirection::counterclockwise),
                              ProfileSegment::arc({10, 0}, {10 * std::cos(0.2), 10 * std::sin(0.2)}, 10,
                                                  ArcDirection::counterclockwise),
                              ProfileSegment::circle({40, 0}, 5),
                              ProfileSegment::arc({0, 0}, {10, 0}, 4, ArcDirection::clockwise)}));
    const auto segments = atZ(t.lines(), 0.1F);
    // In sketch order: the quarter arc takes 15 chords of 6° each, the arc of 0.2 rad (about
    // 11.5°) takes 3, and the full circle 32. The last arc has a chord of 10 but a radius of 4,
    // less than the 5 it needs, so it becomes one line.
    EXPECT_EQ(segments.size(), 15U + 3U + 32U + 1U);
    EXPECT_EQ(segments.back().start, (Vec2f{0, 0}));  // a radius below half the chord: straight
    EXPECT_EQ(segments.back().end, (Vec2f{10, 0}));
}

TEST(SketchRebuild, ReferencesAreDrawnInTheirColourAndBrokenLinesDashed) {
    const UUID source = UUID::random();
    const std::vector<DOdi::ReferenceElement> references{
        {UUID::random(), source, ProfileSegment::line({0, 0}, {10, 0}), true},
        {UUID::random(), source, ProfileSegment::line({0, 5}, {2, 5}), true},
        {UUID::random(), source, ProfileSegment::line({0, 10}, {10, 10}), false},
        {UUID::random(), source, ProfileSegment::circle({30, 0}, 3), true}};
    ViewUnderTest t(sketchOf({}, {}, references));
    const auto lines = atZ(t.lines(), 0.08F);
    // The broken line of length 10 gives 7 dashes at indices 0 to 6, the one of length 2 gives 3
    // at 7 to 9, the intact line is index 10, and the circle's 32 chords start at 11. The index
    // checks below depend on this order.
    ASSERT_EQ(lines.size(), 7U + 3U + 1U + 32U);
    // The last dash ends exactly at the line's end, so a dashed reference still shows its full
    // length.
    EXPECT_EQ(lines[6].end, (Vec2f{10, 0}));
    EXPECT_EQ(lines[0].widthPixels, 1.0F);
    EXPECT_EQ(lines[0].color, dark.brokenReference);
    EXPECT_EQ(lines[10].color, dark.referenceGeometry);
    EXPECT_EQ(lines[10].widthPixels, 2.0F);
    EXPECT_EQ(lines[11].color, dark.brokenReference);  // a broken circle is drawn whole, thin
    EXPECT_EQ(lines[11].widthPixels, 1.0F);
    const auto dots = atZ(t.circles(), 0.12F);
    // Two dots per reference, so reference k owns dots 2k and 2k + 1. Index 4 is the start of the
    // intact line; 6 and 7 belong to the circle, whose start and end both lie at its centre.
    ASSERT_EQ(dots.size(), 8U);
    EXPECT_EQ(dots[4].fillColor, dark.referenceGeometry);
    EXPECT_EQ(dots[4].radiusPixels, 3.0F);
    EXPECT_EQ(dots[6].center, (Vec2f{30, 0}));
    EXPECT_EQ(dots[7].center, (Vec2f{30, 0}));
    // The end markers of references come after the segments', addressed past them.
    const auto markers = atZ(t.circles(), 0.2F);
    ASSERT_EQ(markers.size(), 1U + 8U);  // the origin, then two per reference
    // With the origin at index 0, reference k starts at 1 + 2k: index 1 is the first, broken
    // reference and index 5 the intact third one.
    EXPECT_EQ(markers[1].fillColor, dark.brokenReference);
    EXPECT_EQ(markers[5].fillColor, dark.referenceGeometry);
}

TEST(SketchRebuild, EndpointMarkersShowTheSelectedPoints) {
    ViewUnderTest t(sketchOf({ProfileSegment::circle({5, 5}, 2), ProfileSegment::line({0, 0}, {10, 0})}));
    t.editor().selection = {SketchSelection::endpoint(EndpointRef::start(0)),
                            SketchSelection::endpoint(EndpointRef::origin)};
    const auto markers = atZ(t.circles(), 0.2F);
    // The origin comes first, then start and end of each segment in order. The circle has its two
    // markers on the same centre, yet only the start is enlarged below: selection goes by endpoint
    // reference, not by position.
    ASSERT_EQ(markers.size(), 5U);
    EXPECT_EQ(markers[0].radiusPixels, 8.0F);  // the origin, selected
    EXPECT_EQ(markers[0].fillColor, dark.selectedEndpoint);
    EXPECT_EQ(markers[1].center, (Vec2f{5, 5}));
    EXPECT_EQ(markers[1].radiusPixels, 8.0F);
    EXPECT_EQ(markers[2].center, (Vec2f{5, 5}));
    EXPECT_EQ(markers[2].radiusPixels, 5.0F);
    EXPECT_EQ(markers[2].fillColor, dark.point);
    EXPECT_EQ(markers[4].center, (Vec2f{10, 0}));
}

// Two selected lines nearly meet at (10, 0), where the pointer hovers the first one's end. The
// second line's start is offset by the gap in both x and y: 0.0005 puts it about 0.0007 away, so
// both handles light up, while 0.002 puts it about 0.0028 away and only the first does.
TEST(SketchRebuild, AHandleIsActiveWithinAThousandth) {
    for (const auto& [name, gap, active] : {std::tuple{"Within", 0.0005, 2}, std::tuple{"Beyond", 0.002, 1}}) {
        SCOPED_TRACE(name);
        ViewUnderTest t(
            sketchOf({ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({10 + gap, gap}, {20, 0})}));
        t.editor().selection = {SketchSelection::segment(0), SketchSelection::segment(1)};
        t.move({10, 0});
        // Without a hovered handle the count below would say nothing about the distance limit, so
        // the test stops here.
        ASSERT_TRUE(t.editor().hoveredHandlePosition());
        const auto handles = atZ(t.circles(), 0.25F);
        ASSERT_EQ(handles.size(), 4U);
        EXPECT_EQ(std::count_if(handles.begin(), handles.end(),
                                [](const VulkanCircle& c) { return c.outlineColor == dark.hovered; }),
                  active);
    }
}

// Both drags span the rectangle from (-30, -20) to (-10, -10), the second starting at the opposite
// corner. The edges must agree in order and direction too, since they are compared index by index.
TEST(SketchRebuild, TheSelectionBoxIsTheSameWhicheverWayItWasDragged) {
    ViewUnderTest t(sketchOf({}));
    const auto boxFrom = [&](Vec2d corner, Vec2d delta) {
        t.press(corner, PointerButton::right);
        t.drag(delta, PointerButton::right);
        // Read while the button is still down, because the box is gone after the release, as the
        // last check of this test confirms.
        const auto box = atZ(t.lines(), 0.35F);
        t.release(corner + delta, PointerButton::right);
        return box;
    };
    const auto first = boxFrom({-30, -20}, {20, 10});
    const auto second = boxFrom({-10, -10}, {-20, -10});
    ASSERT_EQ(first.size(), 4U);
    for (std::size_t k = 0; k < 4; ++k) {
        expectNear(first[k].start, second[k].start);
        expectNear(first[k].end, second[k].end);
        EXPECT_EQ(first[k].color, dark.boxSelection);
    }
    expectNear(first[0].start, {-30, -20});
    expectNear(first[0].end, {-10, -20});
    EXPECT_TRUE(atZ(t.lines(), 0.35F).empty());
}

TEST(SketchRebuild, ToolsShowTheirPreviewAndSnap) {
    ViewUnderTest t(sketchOf({ProfileSegment::line({0, 0}, {10, 0})}));
    t.view->setEditorMode(SketchEditorMode::drawLine());
    t.click({-30, -20});
    t.move({-20, -10});
    // The first click fixed the start and the move only supplies the open end, so a single
    // translucent line is expected.
    auto preview = atZ(t.lines(), 0.3F);
    ASSERT_EQ(preview.size(), 1U);
    EXPECT_EQ(preview[0].color, dark.previewGeometry.withAlpha(0.6F));
    expectNear(preview[0].end, {-20, -10});
    EXPECT_TRUE(atZ(t.circles(), 0.28F).empty());
    t.move({10.5, 0.5});  // snaps onto the line's end
    const auto snap = atZ(t.circles(), 0.28F);
    ASSERT_EQ(snap.size(), 1U);
    // The mark sits exactly on the line's end, not at the pointer's (10.5, 0.5), hence the exact
    // comparison.
    EXPECT_EQ(snap[0].center, (Vec2f{10, 0}));
    EXPECT_EQ(snap[0].radiusPixels, 8.0F);
    EXPECT_EQ(snap[0].fillColor, dark.snapPreview.withAlpha(0.4F));

    // The arc tool after two clicks shows the arc and its centre marker (cross and 16-chord ring).
    t.view->setEditorMode(SketchEditorMode::drawArc());
    t.click({-40, 20});
    t.click({-20, 20});
    // The third point is only hovered, not clicked, so the arc is still a preview.
    t.move({-30, 25});
    preview = atZ(t.lines(), 0.3F);
    const std::size_t marker = 2 + 16;
    // More lines than the marker alone needs, which shows that the arc itself is drawn as well.
    ASSERT_GT(preview.size(), marker);
    EXPECT_EQ(countColored(preview, dark.constraint), marker);
    // The marker's size: 0.08 of a tenth of the visible height.
    const auto cross = std::find_if(preview.begin(), preview.end(),
                                    [](const VulkanLineSegment& l) { return l.color == dark.constraint; });
    // At a visible height of 100 that is 0.8, reached on each side of the centre, so the
    // horizontal stroke is 1.6 long.
    EXPECT_NEAR(cross->end.x - cross->start.x, 1.6F, 1e-5);
}

TEST(SketchRebuild, HoverAndCoincidencesHaveTheirMarks) {
    ViewUnderTest t(sketchOf({ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({10, 0}, {10, 10})},
                             {SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::start(1))}));
    const auto markers = atZ(t.circles(), 0.18F);
    // The two tied endpoints share one mark; the constraint is not marked once per endpoint.
    ASSERT_EQ(markers.size(), 1U);
    EXPECT_EQ(markers[0].center, (Vec2f{10, 0}));
    EXPECT_EQ(markers[0].fillColor, dark.coincidentIndicator.withAlpha(0.6F));
    EXPECT_EQ(markers[0].radiusPixels, 6.0F);
    t.move({5, 0.5});
    auto lines = t.lines();
    ASSERT_EQ(atZ(lines, 0.12F).size(), 1U);
    EXPECT_EQ(atZ(lines, 0.12F)[0].color, dark.hovered);
    EXPECT_EQ(atZ(lines, 0.1F).size(), 1U);  // the hovered one is left to the hover layer
    // The pointer stays on the line after the click, so the segment is selected and hovered at
    // once.
    t.click({5, 0.5});
    lines = t.lines();
    EXPECT_TRUE(atZ(lines, 0.12F).empty());  // selected and hovered: drawn as selected only
    EXPECT_EQ(atZ(lines, 0.15F).size(), 1U);
}

TEST(SketchRebuild, ThemeChangesShowAtTheNextRebuild) {
    ViewUnderTest t(sketchOf({}));
    // A first rebuild uses up the pending one, so that needsRebuild() below can only be true
    // because of the theme change.
    t.lines();
    t.view->setThemeColors(SketchThemeColors::light);
    EXPECT_TRUE(t.view->needsRebuild());
    EXPECT_EQ(atZ(t.lines(), 0)[0].color, SketchThemeColors::light.axisX);
    const Color& background = SketchThemeColors::light.background;
    EXPECT_EQ(t.renderer->clearColor(), (ClearColor{background.r, background.g, background.b, background.a}));
}

// The view keeps the ids of its entities after the renderer has dropped them. An update must then
// pass over the missing entities without failing and without creating them anew; the line id is
// still set, but the renderer finds nothing under it.
TEST(SketchRebuild, EntitiesGoneFromTheRendererAreSkipped) {
    ViewUnderTest t(sketchOf({ProfileSegment::line({0, 0}, {10, 0})}));
    t.renderer->clearAllEntities();
    t.view->setSketch(t.view->sketch());
    t.view->update();
    EXPECT_FALSE(t.renderer->lineEntity(*t.view->lineEntityId()));
    EXPECT_EQ(t.renderer->textEntityCount(), 0U);
}

}  // namespace
}  // namespace zintrel::sketchviewtest
