// Picking profiles for an extrude or a revolve, scripted through the view's input as a user picks
// them: a rectangle (-30, -20) to (30, 20) with a circle of radius 8 about (10, 0) inside it.
#include <gtest/gtest.h>

#include <cmath>

#include "SketchViewTestSupport.hpp"

namespace zintrel::sketchviewtest {
namespace {

// Builds the sketch these tests pick from. Segments 0 to 3 are the rectangle's sides, walked
// counterclockwise, and segment 4 is the circle. Tests rely on that numbering: a line added
// afterwards becomes segment 5, and index 4 names something that is not a line.
Sketch rectangleWithCircle(DOdi::SketchPlane plane = DOdi::SketchPlane::xy, Vec2d circleCentre = {10, 0}) {
    std::vector<ProfileSegment> segments{
        ProfileSegment::line({-30, -20}, {30, -20}), ProfileSegment::line({30, -20}, {30, 20}),
        ProfileSegment::line({30, 20}, {-30, 20}), ProfileSegment::line({-30, 20}, {-30, -20}),
        ProfileSegment::circle(circleCentre, 8)};
    std::vector<SketchConstraint> constraints;
    // Ties the end of each side to the start of the next. The modulo closes the loop: for k = 3
    // the end of side 3 meets the start of side 0.
    for (std::int64_t k = 0; k < 4; ++k)
        constraints.push_back(SketchConstraint::coincident(EndpointRef::end(k), EndpointRef::start((k + 1) % 4)));
    return sketchOf(std::move(segments), std::move(constraints), {}, plane);
}

// Two probe points, one per region. inRing is 30 units from the circle's centre, far outside its
// radius of 8 but within the rectangle. It stays in the ring even when a test moves the circle to
// (-10, 0), since 10 is still more than 8.
constexpr Vec2d inRing{-20, 0};
constexpr Vec2d inCircle{10, 0};

// Holds the view's reports in the order they came, so that a test can check their sequence as well
// as their content.
struct Picks {
    std::vector<std::string> events;
};

// Routes the view's three pick callbacks into one list. A region is named by the number of
// segments in its outline, which tells the two apart here: 4 for the rectangle, 1 for the circle.
// The callbacks keep a reference to picks, so it must still exist whenever the view reports
// something.
void record(VulkanSketchScene& view, Picks& picks) {
    view.onRegionSelected = [&](const DOdi::Region& region, bool isHole) {
        picks.events.push_back(std::string("selected ") + std::to_string(region.profile().segments.size()) +
                               (isHole ? " hole" : " boundary"));
    };
    view.onRegionDeselected = [&](const DOdi::Region& region, bool isHole) {
        picks.events.push_back(std::string("deselected ") + std::to_string(region.profile().segments.size()) +
                               (isHole ? " hole" : " boundary"));
    };
    view.onAxisSelected = [&](std::int64_t index) { picks.events.push_back("axis " + std::to_string(index)); };
}

TEST(SketchRegions, ARegionIsPickedAsABoundaryAndACircleAsAHole) {
    ViewUnderTest t(rectangleWithCircle());
    Picks picks;
    record(*t.view, picks);
    test::ValueFollower<SketchEditorMode> modes([&] { return t.view->editorMode(); });
    t.view->setEditorMode(SketchEditorMode::drawLine());
    // Drops the change to the line tool, so that what is told below comes from entering region
    // picking alone.
    modes.forget();
    t.view->enterRegionSelectionMode(false);
    EXPECT_EQ(modes.told(), std::vector<SketchEditorMode>{SketchEditorMode::select()});  // back to select, told once
    EXPECT_EQ(t.editor().mode(), SketchEditorMode::select());
    ASSERT_EQ(t.view->cachedRegions().size(), 2U);
    // Clears the rebuild flag left by entering the mode; otherwise the check after the move would
    // pass without any hover.
    t.view->update();

    t.move(inRing);
    EXPECT_TRUE(t.view->needsRebuild());
    ASSERT_TRUE(t.view->hoveredRegion());
    EXPECT_EQ(t.view->hoveredRegion()->profile().segments.size(), 4U);
    t.view->update();
    // Still in the ring, at (-15, 5). A move that stays in the hovered region must not ask for
    // another rebuild, or each pointer event would cost one.
    t.move(inRing + Vec2d{5, 5});
    EXPECT_FALSE(t.view->needsRebuild());

    t.click(inRing);
    t.move(inCircle);
    // Shift makes the pick a hole; the plain click before it made a boundary.
    t.click(inCircle, KeyModifiers::shift);
    EXPECT_EQ(picks.events, (std::vector<std::string>{"selected 4 boundary", "selected 1 hole"}));
    const auto profiles = t.view->getSelectedProfiles();
    ASSERT_TRUE(profiles);
    ASSERT_EQ(profiles->boundaries.size(), 1U);
    EXPECT_EQ(profiles->boundaries[0].segments.size(), 4U);
    ASSERT_EQ(profiles->holes.size(), 1U);
    EXPECT_TRUE(profiles->holes[0].isSingleCircle());

    // The same click on a region already picked takes the pick back, and the callback still says
    // which kind it was.
    t.click(inCircle, KeyModifiers::shift);
    EXPECT_EQ(picks.events.back(), "deselected 1 hole");
    EXPECT_TRUE(t.view->selectedHoleRegions().empty());
    // The editor saw none of it.
    EXPECT_FALSE(t.view->hasSelection());
    EXPECT_TRUE(t.source->calls.empty());

    // Only holes: no profiles yet.
    t.move(inRing);
    // The ring is still picked from before, so this click removes the boundary. The shift click
    // that follows picks the circle again, which leaves one hole and no boundary.
    t.click(inRing);
    t.move(inCircle);
    t.click(inCircle, KeyModifiers::shift);
    EXPECT_FALSE(t.view->getSelectedProfiles());

    std::vector<std::string> escapes;
    t.view->onEscapePressed = [&] { escapes.push_back("escape"); };
    // Enter is sent before Escape into the same mode, so a single entry in the list shows that
    // just one of the two keys is reported.
    t.view->handleInput(InputEvent::KeyDown{KeyCode::enter, KeyModifiers::none});
    t.view->handleInput(InputEvent::KeyDown{KeyCode::escape, KeyModifiers::none});
    EXPECT_EQ(escapes.size(), 1U);
    // Leaving the mode drops the found regions together with the picks, so no profiles are offered
    // afterwards.
    t.view->exitRegionSelectionMode();
    EXPECT_FALSE(t.view->isRegionSelectionMode());
    EXPECT_TRUE(t.view->cachedRegions().empty());
    EXPECT_FALSE(t.view->getSelectedProfiles());
}

// The sketch changes while its regions are picked (the document edited underneath): the view
// hovers and picks the new sketch's regions; a pick the sketch no longer has goes with its
// callback, one it still has stays, and the same sketch again changes nothing.
TEST(SketchRegions, ASketchChangedWhilePickingHasItsRegionsFoundAnew) {
    ViewUnderTest t(rectangleWithCircle());
    Picks picks;
    record(*t.view, picks);
    t.view->enterRegionSelectionMode(false);
    t.move(inRing);
    t.click(inRing);
    t.move(inCircle);
    t.click(inCircle, KeyModifiers::shift);
    ASSERT_EQ(picks.events, (std::vector<std::string>{"selected 4 boundary", "selected 1 hole"}));

    // The circle now spans x from -18 to -2, so the picked hole at (10, 0) matches nothing. The
    // rectangle's outline is unchanged, which is why the boundary pick survives although its hole
    // has moved.
    const Sketch moved = rectangleWithCircle(DOdi::SketchPlane::xy, {-10, 0});
    t.view->setSketch(moved);
    EXPECT_EQ(picks.events.back(), "deselected 1 hole");
    EXPECT_TRUE(t.view->selectedHoleRegions().empty());
    ASSERT_EQ(t.view->selectedBoundaryRegions().size(), 1U);
    EXPECT_EQ(t.view->selectedBoundaryRegions()[0].profile().segments.size(), 4U);
    // The old hover is dropped with the old regions and comes back with the next pointer move, not
    // with the new sketch itself.
    EXPECT_FALSE(t.view->hoveredRegion());
    EXPECT_EQ(t.view->cachedRegions(), DOdi::RegionFinder(moved).findRegions());
    t.move(inCircle);  // where the circle was: the ring's region now
    ASSERT_TRUE(t.view->hoveredRegion());
    EXPECT_EQ(t.view->hoveredRegion()->profile().segments.size(), 4U);
    t.move({-10, 0});
    ASSERT_TRUE(t.view->hoveredRegion());
    EXPECT_EQ(t.view->hoveredRegion()->profile().segments.size(), 1U);

    // An equal sketch must not start the search again: the count stays at 3 (two picks and one
    // deselection), and the hover, which a changed sketch would have dropped, is kept.
    t.view->setSketch(moved);
    EXPECT_EQ(picks.events.size(), 3U);
    EXPECT_TRUE(t.view->hoveredRegion());
    EXPECT_EQ(t.view->selectedBoundaryRegions().size(), 1U);
}

TEST(SketchRegions, OtherInputChangesNothingButTheCamera) {
    ViewUnderTest t(rectangleWithCircle());
    t.view->enterRegionSelectionMode(false);
    t.view->update();
    t.press(inRing, PointerButton::right);
    t.release(inRing, PointerButton::right);
    t.press({30, 0});  // a left press on a segment: no region hovered yet, nothing picked
    t.drag({5, 0});
    t.release({35, 0});
    t.view->handleInput(InputEvent::KeyDown{KeyCode::delete_, KeyModifiers::none});
    // Checked before any camera input, because a pan sets the same flag and would hide a rebuild
    // caused by the events above.
    EXPECT_FALSE(t.view->needsRebuild());
    EXPECT_TRUE(t.view->selectedBoundaryRegions().empty());
    EXPECT_EQ(t.view->sketch(), *t.source->documentSketch());
    EXPECT_TRUE(t.source->calls.empty());
    t.drag({5, 0}, PointerButton::middle);  // the camera pans only while its button is down
    t.press({0, 0}, PointerButton::middle);
    t.drag({5, 0}, PointerButton::middle);
    EXPECT_TRUE(t.view->needsRebuild());
    EXPECT_NE(t.view->panZoomCamera().position.x, 0.0F);
}

TEST(SketchRegions, TheAxisIsALineNearTheClick) {
    // On the xz plane the sketch's vertical direction is the world's Z, so a line drawn straight
    // up in the sketch must come out as the axis (0, 0, 1).
    Sketch sketch = rectangleWithCircle(DOdi::SketchPlane::xz);
    // These become segments 5, 6 and 7. The line stands inside the rectangle, so a click near it
    // could mean either the axis or the region. The chamfer and the arc stand outside, where no
    // region can answer for them.
    sketch.addSegment(ProfileSegment::line({0, 0}, {0, 10}));
    sketch.addSegment(ProfileSegment::chamfer({40, 0}, {40, 10}));
    // A half circle about (50, 5) that bulges to the right as far as (55, 5), so the click at
    // (55.5, 5) is half a unit from it.
    sketch.addSegment(ProfileSegment::arc({50, 0}, {50, 10}, 5, ArcDirection::counterclockwise));
    ViewUnderTest t(sketch);
    Picks picks;
    record(*t.view, picks);
    t.view->enterRegionSelectionMode(true);
    t.move({40.5, 5});
    t.click({40.5, 5});  // beside the chamfer: no axis, and no region there
    t.click({55.5, 5});  // beside the arc
    EXPECT_TRUE(picks.events.empty());
    // The point (1, 5) is about 10.3 units from the circle's centre, so it lies in the ring. The
    // hover is asserted first to show that a region was there to be picked when the axis won.
    t.move({1, 5});
    ASSERT_TRUE(t.view->hoveredRegion());
    t.click({1, 5});  // 1 unit from the line, within the threshold of 3: the axis, not the region
    EXPECT_EQ(picks.events, std::vector<std::string>{"axis 5"});
    EXPECT_TRUE(t.view->selectedBoundaryRegions().empty());
    const auto axis = t.view->getSelectedAxis();
    ASSERT_TRUE(axis);
    EXPECT_EQ(axis->origin, (Vec3d{0, 0, 0}));
    // The line is 10 units long, but the direction comes back with length 1.
    EXPECT_EQ(axis->direction, (Vec3d{0, 0, 1}));
    t.move({-4, 5});
    t.click({-4, 5});  // 4 units away: the region
    EXPECT_EQ(picks.events.back(), "selected 4 boundary");
    // Its line drawn thick in the selection colour.
    const auto axisLine = atZ(t.lines(), 0.22F);
    ASSERT_EQ(axisLine.size(), 1U);
    EXPECT_EQ(axisLine[0].widthPixels, 4.0F);
    EXPECT_EQ(axisLine[0].color, dark.selected);
}

TEST(SketchRegions, RestoringPicksMatchesProfilesByShape) {
    ViewUnderTest t(rectangleWithCircle());
    // The centre and size describe the same outline as the sketch's four lines, from (-30, -20) to
    // (30, 20). The profile is built separately, so a match has to come from the shape.
    const DOdi::Profile rectangle = DOdi::Profile::rectangle({0, 0}, 60, 40);
    const DOdi::Profile circle = DOdi::Profile::circle({10, 0}, 8);
    const DOdi::Profile elsewhere = DOdi::Profile::circle({100, 0}, 8);
    t.view->restoreSelections({rectangle}, {circle}, 4);  // picking is off: nothing at all
    EXPECT_TRUE(t.view->selectedBoundaryRegions().empty());
    EXPECT_FALSE(t.view->selectedAxisIndex());

    t.view->enterRegionSelectionMode(true);
    // Each list carries entries that must be dropped: the second rectangle is a duplicate, no
    // region lies at (100, 0), the rectangle among the holes is already a boundary, and the circle
    // is listed twice. One boundary and one hole remain.
    t.view->restoreSelections({rectangle, rectangle, elsewhere}, {rectangle, circle, circle}, 42);
    ASSERT_EQ(t.view->selectedBoundaryRegions().size(), 1U);
    EXPECT_EQ(t.view->selectedBoundaryRegions()[0].profile().segments.size(), 4U);
    // A hole is never a region already picked as a boundary, and never picked twice.
    ASSERT_EQ(t.view->selectedHoleRegions().size(), 1U);
    EXPECT_TRUE(t.view->selectedHoleRegions()[0].profile().isSingleCircle());
    // The axis index is stored as given; one that names nothing gives no axis and draws none.
    EXPECT_EQ(t.view->selectedAxisIndex(), 42);
    EXPECT_FALSE(t.view->getSelectedAxis());
    EXPECT_TRUE(atZ(t.lines(), 0.22F).empty());
    t.view->restoreSelections({}, {}, 4);  // the circle: not a line
    EXPECT_FALSE(t.view->getSelectedAxis());
    t.view->restoreSelections({}, {}, -1);
    EXPECT_FALSE(t.view->getSelectedAxis());
    // The calls with empty lists replaced the axis but left the boundary picked earlier in place,
    // so there are still profiles.
    EXPECT_TRUE(t.view->getSelectedProfiles());
}

TEST(SketchRegions, ASketchWithoutClosedRegionsOffersNone) {
    // A single open line encloses nothing, so hovering, clicking and restoring all have no region
    // to work with.
    ViewUnderTest t(sketchOf({ProfileSegment::line({0, 0}, {10, 0})}));
    t.view->enterRegionSelectionMode(false);
    EXPECT_TRUE(t.view->cachedRegions().empty());
    t.move({5, 5});
    t.click({5, 5});
    EXPECT_FALSE(t.view->hoveredRegion());
    EXPECT_FALSE(t.view->getSelectedProfiles());
    t.view->restoreSelections({DOdi::Profile::circle({0, 0}, 1)}, {DOdi::Profile::circle({0, 0}, 1)}, std::nullopt);
    EXPECT_FALSE(t.view->getSelectedProfiles());
}

TEST(SketchRegions, PicksAreFilledAndOutlined) {
    ViewUnderTest t(rectangleWithCircle());
    t.view->enterRegionSelectionMode(false);
    t.move(inRing);
    auto polygons = t.polygons();
    ASSERT_EQ(polygons.size(), 1U);
    EXPECT_EQ(polygons[0].color, dark.regionHover);
    EXPECT_EQ(polygons[0].vertices.size(), 4U);
    EXPECT_EQ(polygons[0].z, 0.01F);
    auto outlines = atZ(t.lines(), 0.2F);
    // One outline segment for each side of the rectangle, on a layer of its own above the fill at
    // 0.01.
    ASSERT_EQ(outlines.size(), 4U);
    EXPECT_EQ(outlines[0].color, dark.regionHoverOutline);
    EXPECT_EQ(outlines[0].widthPixels, 2.5F);

    t.click(inRing);
    t.move(inCircle);
    t.click(inCircle, KeyModifiers::shift);
    t.move(inRing);  // hovering a picked region shows only its picked look
    polygons = t.polygons();
    ASSERT_EQ(polygons.size(), 1U);
    EXPECT_EQ(polygons[0].color, dark.regionBoundary);
    // The picked circle is cut out of the boundary's polygon and gets no polygon of its own. It is
    // approximated by 32 points, which also gives the 32 outline segments counted below.
    ASSERT_EQ(polygons[0].holes.size(), 1U);
    EXPECT_EQ(polygons[0].holes[0].size(), 32U);
    outlines = atZ(t.lines(), 0.2F);
    ASSERT_EQ(outlines.size(), 4U + 32U);
    EXPECT_EQ(outlines[0].color, dark.regionBoundaryOutline);
    // The boundary's four segments come first, so index 4 is the first segment of the hole's
    // outline.
    EXPECT_EQ(outlines[4].color, dark.regionHoleOutline);
}

TEST(SketchRegions, TheBoundaryIsFilledAroundTheHoleInThePicture) {
    // Maps a sketch point to the pixel that shows it. The frame is 480 pixels high for 100 units,
    // so 4.8 pixels per unit about the centre (320, 240), with y turned over because rows count
    // downwards. The half is taken off because a pixel's centre lies half a pixel from its edge:
    // (10, 8) gives column 368 and row 201.
    const auto pixelAt = [](const ReadbackFrame& frame, Vec2d p) {
        return frame.rgba(static_cast<uint32_t>(std::lround(320 + p.x * 4.8 - 0.5)),
                          static_cast<uint32_t>(std::lround(240 - p.y * 4.8 - 0.5)));
    };
    const LogCapture quiet;
    // A renderer of its own, since this test reads pixels at 640 by 480. The view is therefore
    // built unattached and attached here by hand.
    test::SceneUnderTest renderer(640, 480);
    ViewUnderTest t(rectangleWithCircle(), {}, false);
    renderer.scene->clearAllEntities();
    t.view->setViewportSize(640, 480);
    t.view->attachToScene(renderer.scene);
    // The frame before any pick, kept as the reference for the hole's inside.
    const auto plain = drawView(renderer, *t.view);
    ASSERT_TRUE(plain);
    t.view->enterRegionSelectionMode(false);
    const auto pointer = [&](Vec2d p) {
        return InputEvent::PointerMove{static_cast<float>(320 + p.x * 4.8), static_cast<float>(240 - p.y * 4.8)};
    };
    // The move comes first so that the region is hovered when the press arrives. The press alone
    // makes the pick; no release is sent.
    for (const Vec2d at : {inRing, inCircle}) {
        t.view->handleInput(pointer(at));
        const InputEvent::PointerMove move = pointer(at);
        t.view->handleInput(InputEvent::PointerDown{move.x, move.y, PointerButton::left,
                                                    at == inCircle ? KeyModifiers::shift : KeyModifiers::none, 1});
    }
    t.view->handleInput(pointer({-45, 0}));  // nothing hovered
    const auto picked = drawView(renderer, *t.view);
    ASSERT_TRUE(picked);
    const Vec2d inFill{-15, 5};  // inside the ring, between grid lines
    const Color fill = dark.regionBoundary;
    const Color background = dark.background;
    // Ordinary alpha blending of the fill over the background: a fill with alpha a moves each
    // channel the fraction a of the way from the background to the fill. The comparison allows a
    // difference of 3 for rounding.
    const Color blended{background.r + (fill.r - background.r) * fill.a, background.g + (fill.g - background.g) * fill.a,
                        background.b + (fill.b - background.b) * fill.a, 1};
    EXPECT_TRUE(near(pixelAt(*picked, inFill), pixelOf(blended), 3)) << describe(pixelAt(*picked, inFill));
    EXPECT_EQ(pixelAt(*picked, {10, 5}), pixelAt(*plain, {10, 5}));  // the hole's inside, as before
    EXPECT_TRUE(near(pixelAt(*picked, {10, 8}), pixelOf(dark.regionHoleOutline), 3))
        << describe(pixelAt(*picked, {10, 8}));
}

}  // namespace
}  // namespace zintrel::sketchviewtest
