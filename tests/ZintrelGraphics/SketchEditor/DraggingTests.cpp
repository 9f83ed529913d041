// Dragging with live solving: segments, selections, end handles and centre handles, the fixed
// points pinned from the drag's start, the final solve and grading on release, and indices that
// name nothing.
#include "SketchEditorTestSupport.hpp"

namespace zintrel::sketcheditortest {
namespace {


// Lines joined end to start, the last to the first.
Sketch closedChain(std::vector<ProfileSegment> segments, std::vector<SketchConstraint> more = {}) {
    const auto n = static_cast<std::int64_t>(segments.size());
    std::vector<SketchConstraint> constraints;
    for (std::int64_t k = 0; k < n; ++k)
        constraints.push_back(SketchConstraint::coincident(EndpointRef::end(k), EndpointRef::start((k + 1) % n)));
    constraints.insert(constraints.end(), more.begin(), more.end());
    return sketchOf(std::move(segments), std::move(constraints));
}

// 40 × 30 with its sides horizontal and vertical and the corner at the origin fixed.
Sketch fixedRectangle() {
    return closedChain({ProfileSegment::line({0, 0}, {40, 0}), ProfileSegment::line({40, 0}, {40, 30}),
                        ProfileSegment::line({40, 30}, {0, 30}), ProfileSegment::line({0, 30}, {0, 0})},
                       {SketchConstraint::horizontal(0), SketchConstraint::vertical(1), SketchConstraint::horizontal(2),
                        SketchConstraint::vertical(3), SketchConstraint::fixed(EndpointRef::start(0))});
}

// A zigzag of fifty lines `width` wide joined end to start, its start fixed and every fifth line
// measured `width`.
Sketch looseChain(double width = 2) {
    std::vector<ProfileSegment> segments;
    std::vector<SketchConstraint> constraints{SketchConstraint::fixed(EndpointRef::start(0))};
    for (std::int64_t k = 0; k < 50; ++k) {
        segments.push_back(ProfileSegment::line({width * k, 0.5 * static_cast<double>(k % 2)},
                                                {width * (k + 1), 0.5 * static_cast<double>((k + 1) % 2)}));
        if (k > 0) constraints.push_back(SketchConstraint::coincident(EndpointRef::end(k - 1), EndpointRef::start(k)));
        if (k % 5 == 0) constraints.push_back(SketchConstraint::lineLength(k, width));
    }
    return sketchOf(std::move(segments), std::move(constraints));
}

// The steps of a drag change positions only: the sketch is translated for the solver once, at the
// press, and again for the release's full solve, not at every pointer move; a chain of fifty lines
// held loosely stays joined and measured throughout.
TEST(SketchEditorDrag, TheStepsOfADragShareOneTranslation) {
    EditorFixture f(looseChain());
    SketchEditor& e = f.editor;
    e.solveConstraints();
    const std::int64_t before = Access::translations(e);
    Script s{e};
    const Vec2d start = e.sketch.segments().back().end();
    s.press(start);
    EXPECT_EQ(s.drag({1, 0}), EditorAction::sketchModified());  // past the drag threshold, applied whole
    for (int step = 0; step < 11; ++step) EXPECT_EQ(s.drag({0.4, 0.3}), EditorAction::sketchModified()) << step;
    EXPECT_EQ(Access::translations(e), before + 1);
    s.release(e.sketch.segments().back().end());
    EXPECT_EQ(Access::translations(e), before + 2);
    EXPECT_LT(largestConstraintError(e.sketch), 1e-6);
    expectNear(e.sketch.segments().back().end(), start + Vec2d{1 + 11 * 0.4, 11 * 0.3}, 0.05);
}

// The press that may start a drag translates the sketch and does the solver's symbolic work for the
// points the drag will pull (a handle's point, a segment's ends, a selected group's points), so
// that its first step, like every later one, only iterates; a press that stays a click leaves the
// sketch as it was.
TEST(SketchEditorDrag, ThePressReadiesTheSolverForTheDragsSteps) {
    struct Case {
        const char* name;
        bool onHandle;  // the last line's end handle, else line 20's middle
        std::set<std::int64_t> selected;
    };
    for (const Case& c : {Case{"the last line's end handle", true, {}}, Case{"line 20", false, {}},
                          Case{"lines 20 and 21, selected", false, {20, 21}}}) {
        SCOPED_TRACE(c.name);
        EditorFixture f(looseChain(6));
        SketchEditor& e = f.editor;
        e.solveConstraints();
        for (const std::int64_t i : c.selected) e.selection.insert(SketchSelection::segment(i));
        const ProfileSegment& line = c.onHandle ? e.sketch.segments().back() : e.sketch.segments()[20];
        const Vec2d press = c.onHandle ? line.end() : (line.start() + line.end()) / 2.0;
        const std::int64_t translations = Access::translations(e);
        const std::int64_t preparations = Access::preparations(e);
        Script s{e};
        s.press(press);
        EXPECT_EQ(Access::translations(e), translations + 1);
        EXPECT_EQ(Access::preparations(e), preparations + 1);
        for (int step = 0; step < 4; ++step) EXPECT_EQ(s.drag({1, 0.5}), EditorAction::sketchModified()) << step;
        EXPECT_EQ(Access::translations(e), translations + 1);
        EXPECT_EQ(Access::preparations(e), preparations + 1);
        s.release(press + Vec2d{4, 2});
        EXPECT_LT(largestConstraintError(e.sketch), 1e-6);

        const Sketch before = e.sketch;
        s.click(e.sketch.segments().back().end());
        EXPECT_EQ(e.sketch, before);
    }
}

// A drag of a sketch whose constraints conflict (a line measured 10 whose ends are held 5 apart)
// cannot end in a solved sketch; the release puts everything back where the press found it and the
// notice names the conflict.
TEST(SketchEditorDrag, ADragThatCannotBeSolvedIsUndoneAtTheRelease) {
    const GeometryRef a = GeometryRef::point(EndpointRef::start(0));
    const GeometryRef b = GeometryRef::point(EndpointRef::end(0));
    EditorFixture f(sketchOf({ProfileSegment::line({0, 0}, {5, 0}), ProfileSegment::line({0, 20}, {10, 20})},
                             {SketchConstraint::horizontal(0), SketchConstraint::lineLength(0, 10),
                              SketchConstraint::horizontalDistance(a, b, 5), SketchConstraint::horizontal(1)}));
    SketchEditor& e = f.editor;
    const Sketch before = e.sketch;
    Script s{e};
    s.press({5, 20});
    for (int step = 0; step < 5; ++step) s.drag({1, 1});
    const EditorAction released = s.release({10, 25});
    EXPECT_EQ(e.sketch, before);
    EXPECT_EQ(released, actions({EditorAction::selectionChanged(), EditorAction::sketchModified()}));
    ASSERT_TRUE(e.solveNotice().has_value());
    EXPECT_EQ(e.solveNotice()->message.rfind("The drag was undone: ", 0), 0U) << e.solveNotice()->message;
    EXPECT_NE(e.solveNotice()->message.find("Line Length: 10.00"), std::string::npos) << e.solveNotice()->message;
}

TEST(SketchEditorDrag, CornerDragKeepsTheRectangleAndItsFixedCorner) {
    EditorFixture f(fixedRectangle());
    SketchEditor& e = f.editor;
    // The statuses of the last full solve stay on display while the drag runs.
    const std::map<std::int64_t, SegmentConstraintStatus> shown{{0, SegmentConstraintStatus::overConstrained}};
    e.cachedSegmentStatuses = shown;
    EXPECT_EQ(Access::press(e, {40, 30}), EditorAction::none());  // the far corner's handle
    for (int step = 0; step < 20; ++step) {
        SCOPED_TRACE(step);
        // The first step is long enough to start the drag and is applied in full.
        EXPECT_EQ(Access::drag(e, {1.0, 0.5 - 0.05 * step}), EditorAction::sketchModified());
        ASSERT_EQ(e.dragState(), std::optional(DragState::endHandle(1)));
        EXPECT_LT(largestConstraintError(e.sketch), 1e-5);
        EXPECT_LT(length(e.sketch.position(EndpointRef::start(0))), 1e-5);
        EXPECT_EQ(e.cachedSegmentStatuses, shown);
    }
    const Vec2d corner = e.sketch.position(EndpointRef::end(1));
    EXPECT_GT(corner.x, 55);  // the corner followed the pointer
    EXPECT_EQ(Access::release(e), EditorAction::selectionChanged());
    EXPECT_EQ(e.dragState(), std::nullopt);
    EXPECT_LT(largestConstraintError(e.sketch), 1e-9);
    EXPECT_LT(length(e.sketch.position(EndpointRef::start(0))), 1e-9);
    // The release grades the solved sketch: width and height are free, so every side can still
    // move, the two at the fixed corner included (their far ends move).
    const auto under = SegmentConstraintStatus::underConstrained;
    EXPECT_EQ(e.cachedSegmentStatuses,
              (std::map<std::int64_t, SegmentConstraintStatus>{{0, under}, {1, under}, {2, under}, {3, under}}));
}

TEST(SketchEditorDrag, ASegmentDragMovesItsFixedNeighbourBackToItsStart) {
    // The left side is dragged right; its start is the fixed corner, which the solve puts back.
    EditorFixture f(fixedRectangle());
    SketchEditor& e = f.editor;
    EXPECT_EQ(Access::press(e, {0, 15}), EditorAction::selectionChanged());
    ASSERT_EQ(e.dragState(), std::optional(DragState::segment(3, {0, -15})));
    for (int step = 0; step < 5; ++step) EXPECT_EQ(Access::drag(e, {1, 0}), EditorAction::sketchModified());
    Access::release(e);
    EXPECT_LT(length(e.sketch.position(EndpointRef::start(0))), 1e-9);
    EXPECT_LT(largestConstraintError(e.sketch), 1e-9);
}

TEST(SketchEditorDrag, SegmentAndSelectionMovesWithoutSolving) {
    // An open chain 0–1–2 and a loose line 3, no bridge: moves apply as they are.
    const Sketch chain = sketchOf({ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({10, 0}, {10, 10}),
                                   ProfileSegment::line({10, 10}, {0, 10}), ProfileSegment::line({30, 0}, {30, 10})},
                                  {SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::start(1)),
                                   SketchConstraint::coincident(EndpointRef::end(1), EndpointRef::start(2))});
    {
        SCOPED_TRACE("one segment drags the ends tied to it");
        EditorFixture f(chain, false);
        Access::press(f.editor, {10, 5});
        EXPECT_EQ(Access::drag(f.editor, {2, 0}), EditorAction::sketchModified());
        EXPECT_EQ(f.editor.sketch.segments()[0], ProfileSegment::line({0, 0}, {12, 0}));
        EXPECT_EQ(f.editor.sketch.segments()[1], ProfileSegment::line({12, 0}, {12, 10}));
        EXPECT_EQ(f.editor.sketch.segments()[2], ProfileSegment::line({12, 10}, {0, 10}));
        EXPECT_EQ(Access::release(f.editor), EditorAction::selectionChanged());
    }
    {
        SCOPED_TRACE("a selection moves every point once");
        EditorFixture f(chain, false);
        f.editor.selection = {SketchSelection::segment(0), SketchSelection::segment(1), SketchSelection::segment(3),
                              SketchSelection::segment(12)};
        EXPECT_EQ(Access::press(f.editor, {10, 5}), EditorAction::none());  // keeps the group
        EXPECT_EQ(Access::drag(f.editor, {1, 1}), EditorAction::sketchModified());
        EXPECT_EQ(f.editor.sketch.segments()[0], ProfileSegment::line({1, 1}, {11, 1}));
        EXPECT_EQ(f.editor.sketch.segments()[1], ProfileSegment::line({11, 1}, {11, 11}));
        EXPECT_EQ(f.editor.sketch.segments()[2], ProfileSegment::line({11, 11}, {0, 10}));
        EXPECT_EQ(f.editor.sketch.segments()[3], ProfileSegment::line({31, 1}, {31, 11}));
    }
}

TEST(SketchEditorDrag, SelectedCirclesMoveOnce) {
    // A circle whose centre is tied to a line's end, both selected: the centre moves once.
    EditorFixture f(sketchOf({ProfileSegment::circle({0, 0}, 5), ProfileSegment::line({0, 0}, {20, 0})},
                             {SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::start(1))}),
                    false);
    f.editor.selection = {SketchSelection::segment(0), SketchSelection::segment(1)};
    Access::press(f.editor, {10, 0.5});
    Access::drag(f.editor, {1, 0});
    EXPECT_EQ(f.editor.sketch.segments()[0], ProfileSegment::circle({1, 0}, 5));
    EXPECT_EQ(f.editor.sketch.segments()[1], ProfileSegment::line({1, 0}, {21, 0}));
}

TEST(SketchEditorDrag, HandlePressStartsADragOnlyPastThreshold) {
    const Sketch sketch = sketchOf({ProfileSegment::line({0, 0}, {10, 0})});
    {
        SCOPED_TRACE("a press moved exactly the threshold is a click");
        EditorFixture f(sketch);
        Access::press(f.editor, {10, 0});
        EXPECT_EQ(Access::drag(f.editor, {0.3 * f.editor.hitThreshold, 0}), EditorAction::none());
        EXPECT_EQ(Access::release(f.editor), EditorAction::selectionChanged());
        EXPECT_EQ(f.editor.selectedEndpoints(), std::vector{EndpointRef::end(0)});
        EXPECT_EQ(f.editor.sketch.segments()[0], ProfileSegment::line({0, 0}, {10, 0}));
    }
    {
        SCOPED_TRACE("two moves of 0.5 start the drag on the second, which alone is applied");
        EditorFixture f(sketch);
        Access::press(f.editor, {10, 0});
        EXPECT_EQ(Access::drag(f.editor, {0.5, 0}), EditorAction::none());
        EXPECT_EQ(Access::drag(f.editor, {0.5, 0}), EditorAction::sketchModified());
        EXPECT_EQ(f.editor.sketch.segments()[0], ProfileSegment::line({0, 0}, {10.5, 0}));
        EXPECT_EQ(Access::release(f.editor), EditorAction::selectionChanged());
        EXPECT_TRUE(f.editor.selection.empty());
    }
    {
        SCOPED_TRACE("a handle whose segment went away starts nothing");
        EditorFixture f(sketch);
        Access::press(f.editor, {10, 0});
        f.editor.sketch.removeSegment(0);
        EXPECT_EQ(Access::drag(f.editor, {2, 0}), EditorAction::none());
        EXPECT_EQ(f.editor.dragState(), std::nullopt);
        EXPECT_EQ(Access::drag(f.editor, {2, 0}), EditorAction::none());
        EXPECT_EQ(Access::release(f.editor), EditorAction::none());
    }
}

TEST(SketchEditorDrag, CircleCentreHandleSetsTheRadius) {
    const struct {
        Vec2d step;
        double radius;
    } cases[] = {{{3, 0}, 13}, {{-12, 0}, 2}, {{0, 10}, std::sqrt(200.0)}, {{-10, 0}, 0.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("step " + std::to_string(c.step.x) + ", " + std::to_string(c.step.y));
        EditorFixture f(sketchOf({ProfileSegment::circle({5, 5}, 10)}));
        EXPECT_EQ(Access::press(f.editor, {6.7, 5}), EditorAction::selectionChanged());  // the centre ring
        ASSERT_EQ(f.editor.dragState(), std::optional(DragState::circleCenter(0)));
        EXPECT_EQ(Access::drag(f.editor, c.step),
                  actions({EditorAction::sketchModified(), EditorAction::updateGhostPreview()}));
        EXPECT_EQ(f.editor.sketch.segments()[0], ProfileSegment::circle({5, 5}, c.radius));
        EXPECT_EQ(f.editor.currentArcCenter(), std::optional(Vec2d{5, 5}));
        EXPECT_EQ(Access::release(f.editor),
                  actions({EditorAction::selectionChanged(), EditorAction::updateGhostPreview()}));
    }
}

TEST(SketchEditorDrag, CentreHandlesIgnoreRadiusAndDiameterConstraints) {
    EditorFixture f(sketchOf({ProfileSegment::circle({0, 0}, 10), ProfileSegment::arc({20, 0}, {30, 0}, 5, ccw)},
                             {SketchConstraint::diameter(0, 20), SketchConstraint::radius(1, 5)}));
    Access::press(f.editor, {1.7, 0});
    ASSERT_EQ(f.editor.dragState(), std::optional(DragState::circleCenter(0)));
    EXPECT_EQ(Access::drag(f.editor, {3, 0}), EditorAction::none());
    Access::release(f.editor);
    Access::press(f.editor, {25, 0.5});
    ASSERT_EQ(f.editor.dragState(), std::optional(DragState::arcCenter(1)));
    EXPECT_EQ(Access::drag(f.editor, {0, 3}), EditorAction::none());
    EXPECT_EQ(f.editor.sketch.segments()[0], ProfileSegment::circle({0, 0}, 10));
    EXPECT_EQ(f.editor.sketch.segments()[1], ProfileSegment::arc({20, 0}, {30, 0}, 5, ccw));
}

TEST(SketchEditorDrag, ArcCentreHandleFollowsTheChordNormal) {
    // Chord (0, 0)–(10, 0), radius 13: the centre lies 12 above (counterclockwise) or below.
    const auto centreDrag = [](ProfileSegment arc, Vec2d step) {
        EditorFixture f(sketchOf({arc}), false);
        const Vec2d centre = SketchEditor::calculateArcCenter(arc.start(), arc.end(), arc.radius(), arc.direction());
        Access::press(f.editor, centre);
        EXPECT_EQ(f.editor.dragState(), std::optional(DragState::arcCenter(0)));
        EXPECT_EQ(Access::drag(f.editor, step),
                  actions({EditorAction::sketchModified(), EditorAction::updateGhostPreview()}));
        return f.editor.sketch.segments()[0];
    };
    EXPECT_EQ(centreDrag(ProfileSegment::arc({0, 0}, {10, 0}, 13, ccw), {7, -7}),
              ProfileSegment::arc({0, 0}, {10, 0}, std::sqrt(25.0 + 25.0), ccw));
    // Across the chord the arc turns clockwise.
    EXPECT_EQ(centreDrag(ProfileSegment::arc({0, 0}, {10, 0}, 13, ccw), {0, -15}),
              ProfileSegment::arc({0, 0}, {10, 0}, std::sqrt(25.0 + 9.0), cw));
    // Near the chord on the same side it snaps to the half circle.
    EXPECT_EQ(centreDrag(ProfileSegment::arc({0, 0}, {10, 0}, 13, ccw), {0, -11.9}).radius(), 5);
    // A centre exactly on the chord counts as clockwise.
    EXPECT_EQ(centreDrag(ProfileSegment::arc({0, 0}, {10, 0}, 13, cw), {0, 12}),
              ProfileSegment::arc({0, 0}, {10, 0}, 5, cw));
}

TEST(SketchEditorDrag, ArcWithMeetingEndsIgnoresItsCentreHandle) {
    // Its ends 1e-10 apart, the arc has no chord direction to move its centre along. (Its centre is
    // its start, so a press finds the start handle; the centre drag is set up directly.)
    const ProfileSegment closed = ProfileSegment::arc({4, 4}, {4, 4 + 1e-10}, 3, ccw);
    EditorFixture f(sketchOf({closed}), false);
    EXPECT_EQ(f.editor.hitTest({4, 4}), HitTestResult::startHandle(0));
    Access::setDragState(f.editor, DragState::arcCenter(0));
    EXPECT_EQ(Access::drag(f.editor, {1, 1}), EditorAction::none());
    EXPECT_EQ(f.editor.sketch.segments()[0], closed);
}

TEST(SketchEditorDrag, ArcEndBeyondTheDiameterRaisesBothArcsOfACircle) {
    // Two half circles of radius 5 joined at both ends; the left joint is dragged 10 further left.
    const Sketch circle = closedChain({ProfileSegment::arc({5, 0}, {-5, 0}, 5, ccw), ProfileSegment::arc({-5, 0}, {5, 0}, 5, ccw)});
    EditorFixture f(circle, false);
    Access::press(f.editor, {-5, 0});
    Access::drag(f.editor, {-1, 0});  // starts the drag
    EXPECT_EQ(Access::drag(f.editor, {-9, 0}), EditorAction::sketchModified());
    EXPECT_EQ(f.editor.sketch.segments()[0], ProfileSegment::arc({5, 0}, {-15, 0}, 10.01, ccw));
    EXPECT_EQ(f.editor.sketch.segments()[1], ProfileSegment::arc({-15, 0}, {5, 0}, 10.01, ccw));
    EXPECT_TRUE(f.editor.isDraggingArcHandle());

    // A short move keeps the radius.
    EditorFixture g(circle, false);
    Access::press(g.editor, {-5, 0});
    Access::drag(g.editor, {1, 0});
    EXPECT_EQ(g.editor.sketch.segments()[0].radius(), 5);
}

TEST(SketchEditorDrag, WithABridgeButNoConstraintsNothingIsGraded) {
    EditorFixture f(sketchOf({ProfileSegment::line({0, 0}, {10, 0})}));
    f.editor.cachedSegmentStatuses = {{0, SegmentConstraintStatus::fullyConstrained}};
    Access::press(f.editor, {5, 0});
    Access::drag(f.editor, {1, 1});
    Access::release(f.editor);
    EXPECT_TRUE(f.editor.cachedSegmentStatuses.empty());
    EXPECT_EQ(f.editor.sketch.segments()[0], ProfileSegment::line({1, 1}, {11, 1}));
}

TEST(SketchEditorDrag, StaleIndicesMoveNothing) {
    EditorFixture f(sketchOf({ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::circle({30, 0}, 2)}));
    // A press on the line keeps a selection holding indices that name nothing, so the group moves.
    f.editor.selection = {SketchSelection::segment(0), SketchSelection::segment(5), SketchSelection::segment(-2)};
    Access::press(f.editor, {5, 0});
    EXPECT_EQ(Access::drag(f.editor, {1, 1}), EditorAction::sketchModified());
    EXPECT_EQ(f.editor.sketch.segments()[0], ProfileSegment::line({1, 1}, {11, 1}));
    // The sketch loses its segments behind the drag: the group has nothing left to move.
    f.editor.sketch.removeSegment(1);
    f.editor.sketch.removeSegment(0);
    EXPECT_EQ(Access::drag(f.editor, {1, 1}), EditorAction::none());
    // Nor does a drag state whose segment went away.
    for (const DragState state : {DragState::segment(4, {}), DragState::startHandle(0), DragState::endHandle(-1),
                                  DragState::arcCenter(0), DragState::circleCenter(9)}) {
        f.editor.selection.clear();
        Access::setDragState(f.editor, state);
        EXPECT_EQ(Access::drag(f.editor, {1, 1}), EditorAction::none());
    }
    EXPECT_TRUE(f.editor.sketch.segments().empty());
}

TEST(SketchEditorDrag, ConnectedPiecesStopAtReferenceGeometryAndTheOrigin) {
    // 0–1 joined; 1's end tied to reference element 0 (index 3) and 0's start to the origin; 2 loose.
    Sketch sketch = sketchOf({ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({10, 0}, {10, 10}),
                              ProfileSegment::line({20, 0}, {30, 0})},
                             {SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::start(1)),
                              SketchConstraint::coincident(EndpointRef::end(1), EndpointRef::start(3)),
                              SketchConstraint::coincident(EndpointRef::start(0), EndpointRef::origin)},
                             {referenceOf(ProfileSegment::line({10, 10}, {10, 20}))});
    EditorFixture f(sketch, false);
    EXPECT_EQ(Access::connected(f.editor, 1), (std::set<std::int64_t>{0, 1}));
    EXPECT_EQ(Access::connected(f.editor, 3), std::set<std::int64_t>{});
    EXPECT_EQ(Access::connected(f.editor, -1), std::set<std::int64_t>{});
    Access::translate(f.editor, {0, 1, 3, 7, -1}, {1, 2});
    EXPECT_EQ(f.editor.sketch.segments()[0], ProfileSegment::line({1, 2}, {11, 2}));
    EXPECT_EQ(f.editor.sketch.segments()[1], ProfileSegment::line({11, 2}, {11, 12}));
    EXPECT_EQ(f.editor.sketch.segments()[2], ProfileSegment::line({20, 0}, {30, 0}));
    EXPECT_EQ(f.editor.sketch.referenceGeometry[0].projectedSegment, ProfileSegment::line({10, 10}, {10, 20}));
}

}  // namespace
}  // namespace zintrel::sketcheditortest
