// The drawing tools driven by scripted pointer events: chained lines with snapped coincidences,
// rectangles, circles, three-click arcs, fillets and chamfers with their preview.
#include "SketchEditorTestSupport.hpp"

namespace zintrel::sketcheditortest {
namespace {

using Mode = SketchEditorMode;
// View positions pass through single precision.
constexpr double viewPrecision = 1e-5;

// Kind and direction must match exactly, while positions and radius may differ by the tolerance.
// The default suits segments built from clicks; callers whose geometry comes from the sketch's own
// coordinates pass a tighter one.
void expectSegment(const ProfileSegment& actual, const ProfileSegment& expected, double tolerance = viewPrecision) {
    EXPECT_EQ(actual.kind(), expected.kind());
    expectNear(actual.start(), expected.start(), tolerance);
    expectNear(actual.end(), expected.end(), tolerance);
    EXPECT_NEAR(actual.radius(), expected.radius(), tolerance);
    EXPECT_EQ(actual.direction(), expected.direction());
}

TEST(SketchEditorLineTool, ChainedClicksTieEachLineToTheLast) {
    EditorFixture f(sketchOf({}));
    Script s{f.editor};
    f.editor.setMode(Mode::drawLine());
    // The first click only stores a start point, so it asks for a new ghost and edits nothing.
    // Each later click completes a line from the previous point.
    EXPECT_EQ(s.click({0, 0}), EditorAction::updateGhostPreview());  // snaps to the origin
    EXPECT_EQ(s.click({10, 0}), discreteEdit());
    EXPECT_EQ(s.click({10, 10}), discreteEdit());
    EXPECT_EQ(s.click({0.6, 0.4}), discreteEdit());  // onto the first line's start
    const auto& segments = f.editor.sketch.segments();
    ASSERT_EQ(segments.size(), 3u);
    expectSegment(segments[0], ProfileSegment::line({0, 0}, {10, 0}));
    expectSegment(segments[1], ProfileSegment::line({10, 0}, {10, 10}));
    // A snapped end takes the target's own coordinates, so it is compared without the tolerance
    // that free clicks need.
    EXPECT_EQ(segments[2].end(), (Vec2d{0, 0}));  // snapped exactly
    // The order matters, because the lists are compared element by element: click by click, and
    // for the closing line its start before its end.
    const std::vector<SketchConstraint> expected{
        SketchConstraint::coincident(EndpointRef::start(0), EndpointRef::origin),
        SketchConstraint::coincident(EndpointRef::start(1), EndpointRef::end(0)),
        SketchConstraint::coincident(EndpointRef::start(2), EndpointRef::end(1)),
        SketchConstraint::coincident(EndpointRef::end(2), EndpointRef::start(0))};
    EXPECT_EQ(f.editor.sketch.constraints(), expected);
    // Closing the loop does not end the chain: the snapped closing point is already the start of
    // the next line.
    EXPECT_EQ(f.editor.drawState(), DrawState::firstPointPlaced({0, 0}));  // the chain goes on
    // The status cache has to grow with the sketch, one entry per segment.
    EXPECT_EQ(f.editor.cachedSegmentStatuses.size(), 3u);
}

TEST(SketchEditorLineTool, PointerMovesSnapAndPreview) {
    EditorFixture f(sketchOf({ProfileSegment::line({20, 20}, {30, 20})}));
    Script s{f.editor};
    f.editor.setMode(Mode::drawLine());
    // Before the first click a snap change is shown as a highlight; the ghost waits.
    EXPECT_EQ(s.move({20.5, 20.5}), EditorAction::selectionChanged());
    EXPECT_EQ(f.editor.currentSnapTarget()->endpointRef, EndpointRef::start(0));
    EXPECT_EQ(s.move({20.4, 20.5}), EditorAction::none());  // same point
    EXPECT_EQ(f.editor.ghostPosition(), std::nullopt);
    s.click({-10, -10});
    // With a start placed, a move refreshes the ghost and, if the snap target changed, the
    // highlight too, in that order. (29, 19) is about 1.41 from the line's end at (30, 20), near
    // enough to snap.
    EXPECT_EQ(s.move({29, 19}), actions({EditorAction::updateGhostPreview(), EditorAction::selectionChanged()}));
    EXPECT_EQ(f.editor.ghostPosition(), std::optional(Vec2d{30, 20}));  // on the snapped point
    // Leaving a snap point changes the highlight just as reaching one does. The next move goes
    // from one free position to another, so only the ghost is refreshed.
    EXPECT_EQ(s.move({-40, -20}), actions({EditorAction::updateGhostPreview(), EditorAction::selectionChanged()}));
    expectNear(*f.editor.ghostPosition(), {-40, -20}, viewPrecision);
    EXPECT_EQ(s.move({-41, -20}), EditorAction::updateGhostPreview());
}

TEST(SketchEditorLineTool, SnapsToReferenceGeometryShiftWithTheAppend) {
    // Five segments and two reference lines: reference element 1 is index 6 before the click and 7
    // after the new line is appended.
    std::vector<ProfileSegment> five;
    // The five lines stand at x = -40, -35, -30, -25 and -20, far from both clicks, so they cannot
    // take the snap from the reference lines.
    for (int k = 0; k < 5; ++k) five.push_back(ProfileSegment::line({-40.0 + 5 * k, -20}, {-40.0 + 5 * k, -10}));
    EditorFixture f(sketchOf(five, {}, {referenceOf(ProfileSegment::line({20, 0}, {20, 10})),
                                        referenceOf(ProfileSegment::line({30, 0}, {30, 10}))}));
    Script s{f.editor};
    f.editor.setMode(Mode::drawLine());
    s.click({40, 20});
    s.click({30.2, 10.1});
    // The new line takes index 5 and pushes both reference lines up by one. A snap index kept at 6
    // would now name the reference line at x = 20 and tie the end to (20, 10).
    EXPECT_EQ(f.editor.sketch.constraints(),
              std::vector{SketchConstraint::coincident(EndpointRef::end(5), EndpointRef::end(7))});
    EXPECT_EQ(f.editor.sketch.position(EndpointRef::end(7)), (Vec2d{30, 10}));
}

TEST(SketchEditorRectangleTool, OneClickPlacesASolvedSquare) {
    // The circle takes index 0, so the rectangle's sides begin at 1 and constraints that assumed a
    // start at 0 would show up as wrong.
    EditorFixture f(sketchOf({ProfileSegment::circle({60, 0}, 1)}));
    Script s{f.editor};
    // The rectangle needs no first point, so choosing the tool already asks for a ghost.
    EXPECT_EQ(f.editor.setMode(Mode::drawRectangle()),
              actions({EditorAction::modeChanged(Mode::drawRectangle()), EditorAction::updateGhostPreview()}));
    EXPECT_EQ(s.click({5, 5}), discreteEdit());
    const auto& segments = f.editor.sketch.segments();
    ASSERT_EQ(segments.size(), 5u);
    // The square reaches 10 to each side of the click: 5 + 10 = 15 and 5 - 10 = -5. Its sides run
    // counterclockwise from the top right corner.
    expectSegment(segments[1], ProfileSegment::line({15, 15}, {-5, 15}));
    expectSegment(segments[2], ProfileSegment::line({-5, 15}, {-5, -5}));
    expectSegment(segments[3], ProfileSegment::line({-5, -5}, {15, -5}));
    expectSegment(segments[4], ProfileSegment::line({15, -5}, {15, 15}));
    std::vector<SketchConstraint> expected;
    // The remainder closes the loop: for k = 3 the end of segment 4 meets the start of segment 1.
    for (std::int64_t k = 0; k < 4; ++k)
        expected.push_back(SketchConstraint::coincident(EndpointRef::end(1 + k), EndpointRef::start(1 + (k + 1) % 4)));
    // Three right angles in a closed four-sided figure force the fourth, so a fourth perpendicular
    // would be redundant.
    for (std::int64_t k = 0; k < 3; ++k) expected.push_back(SketchConstraint::perpendicular(1 + k, 2 + k));
    EXPECT_EQ(f.editor.sketch.constraints(), expected);
    EXPECT_LT(largestConstraintError(f.editor.sketch), 1e-9);
    EXPECT_EQ(f.editor.cachedSegmentStatuses.size(), 5u);
    EXPECT_EQ(f.editor.mode(), Mode::drawRectangle());  // the tool stays
}

TEST(SketchEditorCircleTool, OneClickPlacesADefaultCircleAndTheGhostFollows) {
    EditorFixture f(sketchOf({}));
    Script s{f.editor};
    f.editor.setMode(Mode::drawCircle());
    EXPECT_EQ(s.move({7, 8}), EditorAction::updateGhostPreview());
    expectNear(f.editor.getGhostSegments()->front().center(), {7, 8}, viewPrecision);
    EXPECT_EQ(s.click({-3, 2}), discreteEdit());
    ASSERT_EQ(f.editor.sketch.segments().size(), 1u);
    expectSegment(f.editor.sketch.segments()[0], ProfileSegment::circle({-3, 2}, 10));
    EXPECT_TRUE(f.editor.sketch.constraints().empty());
}

TEST(SketchEditorArcTool, ThreeClicksWithTheDefaultOrTheChordsRadius) {
    EditorFixture f(sketchOf({}));
    Script s{f.editor};
    f.editor.setMode(Mode::drawArc());
    EXPECT_EQ(s.click({0, 0}), EditorAction::updateGhostPreview());
    EXPECT_EQ(s.click({4, 0}), EditorAction::updateGhostPreview());
    // The starting radius is 10 unless the chord is too long for it. Half of this chord is 2,
    // which with the margin of 0.01 would give only 2.01.
    EXPECT_EQ(f.editor.drawState().radius, 10);  // the default, not 2.01
    // No move is scripted after the second click, so the arc keeps its starting radius of 10
    // although this click lands far from the chord.
    EXPECT_EQ(s.click({50, 50}), actions({EditorAction::checkpointReached(), EditorAction::sketchModified(),
                                          EditorAction::updateGhostPreview()}));
    expectSegment(f.editor.sketch.segments()[0], ProfileSegment::arc({0, 0}, {4, 0}, 10, ccw));
    EXPECT_EQ(f.editor.drawState(), DrawState::none());  // arcs do not chain
    EXPECT_EQ(f.editor.ghostPosition(), std::nullopt);

    s.click({0, 0});  // snaps to the first arc's start
    s.click({30, 0});
    s.click({-20, -20});
    // Half the chord of 30 is 15, more than the default can span, so the radius becomes 15 + 0.01.
    // A radius below half the chord could not reach both ends.
    expectSegment(f.editor.sketch.segments()[1], ProfileSegment::arc({0, 0}, {30, 0}, 15.01, ccw));
    EXPECT_EQ(f.editor.sketch.constraints().front(),
              SketchConstraint::coincident(EndpointRef::start(0), EndpointRef::origin));
    // The origin lies at the same spot, yet the second arc is tied to the first arc's start, as
    // with lines.
    EXPECT_EQ(f.editor.sketch.constraints().back(),
              SketchConstraint::coincident(EndpointRef::start(1), EndpointRef::start(0)));
}

TEST(SketchEditorArcTool, ThePointerChoosesSideAndRadius) {
    EditorFixture f(sketchOf({}));
    Script s{f.editor};
    f.editor.setMode(Mode::drawArc());
    s.click({-10, 10});
    s.click({10, 10});
    // Onto the chord: a half circle (a pointer exactly on it counts as the clockwise side).
    EXPECT_EQ(s.move({0, 10}), EditorAction::updateGhostPreview());
    EXPECT_EQ(f.editor.drawState().kind, DrawState::Kind::arcAdjustingRadius);
    EXPECT_NEAR(f.editor.drawState().radius, 10, viewPrecision);
    EXPECT_EQ(f.editor.drawState().direction, cw);
    // Below the chord, 5 off: clockwise with radius √125.
    s.move({0, 5});
    EXPECT_EQ(f.editor.drawState().direction, cw);
    // The pointer's distance from the chord becomes the centre's distance. With half the chord at
    // 10 and the pointer 5 below, the radius is √(10² + 5²) and the centre sits at (0, 5).
    EXPECT_NEAR(f.editor.drawState().radius, std::sqrt(125.0), viewPrecision);
    expectNear(*f.editor.currentArcCenter(), {0, 10 - 5}, viewPrecision);
    s.move({3, 10.1});  // within 1% of the chord from it: a half circle again, on the pointer's side
    // The pointer is 0.1 above the chord and the limit is 1% of 20, which is 0.2. The radius is
    // then half the chord itself, so it is compared exactly with the stored ends, which carry the
    // rounding of the clicks.
    EXPECT_EQ(f.editor.drawState().radius, length(f.editor.drawState().end - f.editor.drawState().start) / 2);
    EXPECT_EQ(f.editor.drawState().direction, ccw);
    s.click({3, 10.1});
    expectSegment(f.editor.sketch.segments()[0], ProfileSegment::arc({-10, 10}, {10, 10}, 10, ccw));
}

// Both ends coincide, so the chord has length 0 and no direction; dividing by that length would
// give a NaN. The arc is still added, and the test asks only that its radius is finite.
TEST(SketchEditorArcTool, TwoClicksOnOneSpotNeverMakeANaN) {
    EditorFixture f(sketchOf({}));
    Script s{f.editor};
    f.editor.setMode(Mode::drawArc());
    s.click({5, 5});
    s.click({5, 5});
    EXPECT_EQ(s.move({8, 8}), EditorAction::updateGhostPreview());
    s.click({8, 8});
    ASSERT_EQ(f.editor.sketch.segments().size(), 1u);
    EXPECT_TRUE(std::isfinite(f.editor.sketch.segments()[0].radius()));
}

// Two lines meeting at the origin: 20 long down the y axis, then 8 along x.
Sketch corner() {
    return sketchOf({ProfileSegment::line({0, 20}, {0, 0}), ProfileSegment::line({0, 0}, {8, 0})},
                    {SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::start(1))});
}

TEST(SketchEditorFilletTool, CornersAreSizedFromTheShorterSegment) {
    // Both kinds run the same script. The expected size is 2, a quarter of the shorter line's 8; a
    // quarter of the longer line's 20 would be 5, so using the wrong line would show.
    for (const FilletChamferSubMode sub : {FilletChamferSubMode::fillet(5), FilletChamferSubMode::chamfer(5)}) {
        SCOPED_TRACE(sub.kind == FilletChamferSubMode::Kind::fillet ? "fillet" : "chamfer");
        EditorFixture f(corner());
        Script s{f.editor};
        f.editor.setMode(Mode::filletChamfer(sub));
        EXPECT_EQ(s.move({1, 1}), actions({EditorAction::updateGhostPreview(), EditorAction::hoverChanged()}));
        // A corner is named by the index of the segment that ends in it, here segment 0.
        EXPECT_EQ(f.editor.hoveredCornerIndex(), std::optional<std::int64_t>(0));
        // The pointer is still near the same corner, and the preview does not depend on where
        // exactly it is, so nothing needs redrawing.
        EXPECT_EQ(s.move({1.2, 1}), EditorAction::none());
        // The preview is what the click inserts: from 2 up the first line to 2 along the second.
        const ProfileSegment expected = sub.kind == FilletChamferSubMode::Kind::fillet
                                            ? ProfileSegment::fillet({0, 2}, {2, 0}, 2, ccw)
                                            : ProfileSegment::chamfer({0, 2}, {2, 0});
        ASSERT_TRUE(f.editor.getGhostSegments());
        expectSegment(f.editor.getGhostSegments()->front(), expected, 1e-12);
        EXPECT_EQ(s.click({1.2, 1}), discreteEdit());
        ASSERT_EQ(f.editor.sketch.segments().size(), 3u);
        // The new segment goes between the two lines at index 1 and is not appended at the end.
        expectSegment(f.editor.sketch.segments()[1], expected, 1e-9);
        // The edit replaced the joint that the hover named, so the hover is dropped.
        EXPECT_EQ(f.editor.hoveredCornerIndex(), std::nullopt);
        // No corner hovered: a click does nothing.
        EXPECT_EQ(s.click({50, 50}), EditorAction::none());
    }
}

TEST(SketchEditorFilletTool, OnlyJointsOfLinesAndArcsNearThePointerAreCorners) {
    EditorFixture f(sketchOf({ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::circle({10, 0}, 3),
                              ProfileSegment::line({20, 0}, {30, 0}),
                              ProfileSegment::fillet({30, 0}, {32, 2}, 2, ccw), ProfileSegment::line({32, 2}, {32, 10}),
                              ProfileSegment::arc({32, 10}, {0, 0}, 40, ccw)}));
    Script s{f.editor};
    f.editor.hitThreshold = 0.3;  // corners within 3
    f.editor.setMode(Mode::filletChamfer(FilletChamferSubMode::fillet(2)));
    s.move({10, 0});  // a line meeting a circle
    EXPECT_EQ(f.editor.hoveredCornerIndex(), std::nullopt);
    s.move({30, 0});  // a line meeting a fillet
    EXPECT_EQ(f.editor.hoveredCornerIndex(), std::nullopt);
    s.move({32, 9});  // a line meeting an arc
    EXPECT_EQ(f.editor.hoveredCornerIndex(), std::optional<std::int64_t>(4));
    s.move({0.5, 0.5});  // the last segment wraps to the first
    EXPECT_EQ(f.editor.hoveredCornerIndex(), std::optional<std::int64_t>(5));
    s.move({0, 3.1});  // beyond 10 × the hit threshold
    EXPECT_EQ(f.editor.hoveredCornerIndex(), std::nullopt);
}

TEST(SketchEditorFilletTool, ARefusedCornerKeepsItsHover) {
    // A zero-length line leaves no room for a corner: the model refuses a size of 0.
    EditorFixture f(sketchOf({ProfileSegment::line({5, 0}, {5, 0}), ProfileSegment::line({5, 0}, {10, 0})}));
    Script s{f.editor};
    f.editor.setMode(Mode::filletChamfer(FilletChamferSubMode::fillet(2)));
    s.move({5, 1});
    // The hover depends on the joint's position, not on whether a corner would fit, so it is set
    // even here. The missing ghost is the sign that the corner cannot be made.
    ASSERT_EQ(f.editor.hoveredCornerIndex(), std::optional<std::int64_t>(0));
    EXPECT_EQ(f.editor.getGhostSegments(), std::nullopt);
    const Sketch before = f.editor.sketch;
    // The refusal leaves the sketch as it was, so the hovered index still names the same joint and
    // can stay.
    EXPECT_EQ(s.click({5, 1}), EditorAction::none());
    EXPECT_EQ(f.editor.sketch, before);
    EXPECT_EQ(f.editor.hoveredCornerIndex(), std::optional<std::int64_t>(0));
}

}  // namespace
}  // namespace zintrel::sketcheditortest
