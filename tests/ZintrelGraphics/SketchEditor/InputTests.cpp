// Input routing through handleInput: the view size gate, hover, the handle drag threshold, the
// release, the right button's box and menu, double clicks on dimensions, keys, and events that
// carry no usable numbers.
#include <limits>
#include <numbers>

#include "SketchEditorTestSupport.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"

namespace zintrel::sketcheditortest {
namespace {

using Mode = SketchEditorMode;
const KeyModifiers shift = KeyModifiers::shift;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

TEST(SketchEditorInput, PointerInputWaitsForAUsableViewSizeAndWarnsOnce) {
    const auto scene = std::make_shared<FakeScene>();
    SketchEditor editor(sketchOf({ProfileSegment::line({0, 0}, {10, 0})}), scene);
    LogCapture log;
    const InputEvent press = InputEvent::PointerDown{500, 250, PointerButton::left, KeyModifiers::none, 1};
    EXPECT_EQ(editor.handleInput(press), EditorAction::none());
    EXPECT_EQ(editor.handleInput(InputEvent::PointerMove{1, 2}), EditorAction::none());
    // Keys need no view.
    editor.selection = {SketchSelection::segment(0)};
    EXPECT_EQ(editor.handleInput(InputEvent::KeyDown{KeyCode::escape, KeyModifiers::none}), EditorAction::selectionChanged());
    // A view without area is no view either.
    editor.setViewSize(0, 500);
    EXPECT_EQ(editor.handleInput(press), EditorAction::none());
    editor.setViewSize(1000, nan);
    EXPECT_EQ(editor.handleInput(press), EditorAction::none());
    EXPECT_EQ(log.consoleLines(),
              std::vector<std::string>{"⚠️ SketchEditor: Waiting for view size to be set before processing input"});
    // With a size the press arms the line's start handle, and the release selects its point.
    editor.setViewSize(1000, 500);
    EXPECT_EQ(editor.handleInput(press), EditorAction::none());
    EXPECT_EQ(editor.handleInput(InputEvent::PointerUp{500, 250, PointerButton::left}), EditorAction::selectionChanged());
    EXPECT_EQ(editor.selectedEndpoints(), std::vector{EndpointRef::start(0)});
}

TEST(SketchEditorInput, NonFiniteEventsChangeNothing) {
    EditorFixture f(sketchOf({ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::circle({30, 0}, 5)},
                             {SketchConstraint::horizontal(0)}));
    SketchEditor& e = f.editor;
    Script s{e};
    s.press({5, 0});  // a segment drag starts at the press
    const Sketch before = e.sketch;
    for (const float bad : {nan, inf, -inf}) {
        EXPECT_EQ(e.handleInput(InputEvent::PointerDrag{bad, 1, PointerButton::left}), EditorAction::none());
        EXPECT_EQ(e.handleInput(InputEvent::PointerDrag{1, bad, PointerButton::right}), EditorAction::none());
        EXPECT_EQ(e.handleInput(InputEvent::PointerMove{bad, 1}), EditorAction::none());
        EXPECT_EQ(e.handleInput(InputEvent::PointerDown{1, bad, PointerButton::left, KeyModifiers::none, 1}),
                  EditorAction::none());
    }
    EXPECT_EQ(e.sketch, before);
    expectNear(e.lastWorldPosition(), {5, 0}, 1e-5);
    // A camera that gives no finite mapping is refused the same way.
    f.scene->zoom = inf;
    EXPECT_EQ(s.drag({1, 1}), EditorAction::none());
    f.scene->zoom = 100;
    // A release whose position is not finite still ends the drag: it reads no position.
    EXPECT_EQ(e.handleInput(InputEvent::PointerUp{nan, nan, PointerButton::left}), EditorAction::selectionChanged());
    EXPECT_EQ(e.dragState(), std::nullopt);
    // Value edits that are not finite.
    e.sketch.addConstraint(SketchConstraint::diameter(1, 10));
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(e.applyConstraintValue(1, bad), EditorAction::none());
    EXPECT_EQ(e.sketch.constraints()[1], SketchConstraint::diameter(1, 10));
}

TEST(SketchEditorInput, HoverFollowsHandlesAndSegments) {
    EditorFixture f(sketchOf({ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({10, 10}, {20, 10})}));
    Script s{f.editor};
    EXPECT_EQ(s.move({5, 0.5}), EditorAction::hoverChanged());
    EXPECT_EQ(f.editor.hoveredIndex(), std::optional<std::int64_t>(0));
    EXPECT_EQ(s.move({6, 0.5}), EditorAction::none());
    EXPECT_EQ(s.move({9.5, 0}), EditorAction::selectionChanged());  // the end handle of the same segment
    EXPECT_EQ(f.editor.hoveredHandle(), std::optional(HitTestResult::endHandle(0)));
    EXPECT_EQ(s.move({10, 9.5}), actions({EditorAction::hoverChanged(), EditorAction::selectionChanged()}));
    EXPECT_EQ(f.editor.hoveredHandle(), std::optional(HitTestResult::startHandle(1)));
    EXPECT_EQ(s.move({0.2, -0.2}), actions({EditorAction::hoverChanged(), EditorAction::selectionChanged()}));  // line 0's start
    EXPECT_EQ(s.move({40, 40}), actions({EditorAction::hoverChanged(), EditorAction::selectionChanged()}));
    EXPECT_EQ(f.editor.hoveredIndex(), std::nullopt);
    expectNear(f.editor.lastWorldPosition(), {40, 40}, 1e-5);
    // While a drag runs, hover stays as it was.
    s.press({15, 10});
    EXPECT_EQ(s.move({5, 0}), EditorAction::none());
    EXPECT_EQ(f.editor.hoveredIndex(), std::nullopt);
}

TEST(SketchEditorInput, HandleDragThresholdThroughTheView) {
    const Sketch sketch = sketchOf({ProfileSegment::line({0, 0}, {10, 0})});
    {
        SCOPED_TRACE("pressed, moved 0.8, released: a click");
        EditorFixture f(sketch);
        Script s{f.editor};
        EXPECT_EQ(s.press({10, 0}), EditorAction::none());
        EXPECT_EQ(s.drag({0.8, 0}), EditorAction::none());
        EXPECT_EQ(s.release({10.8, 0}), EditorAction::selectionChanged());
        EXPECT_EQ(f.editor.selectedEndpoints(), std::vector{EndpointRef::end(0)});
        EXPECT_EQ(f.editor.sketch, sketch);
    }
    {
        SCOPED_TRACE("two moves of 0.5: the second starts the drag and alone moves the point");
        EditorFixture f(sketch);
        Script s{f.editor};
        s.press({10, 0});
        EXPECT_EQ(s.drag({0.5, 0}), EditorAction::none());
        EXPECT_EQ(s.drag({0.5, 0}), EditorAction::sketchModified());
        EXPECT_NEAR(f.editor.sketch.segments()[0].end().x, 10.5, 1e-6);
        // Without constraints the final solve moves nothing: the release writes nothing more.
        EXPECT_EQ(s.release({11, 0}), EditorAction::selectionChanged());
    }
}

TEST(SketchEditorInput, ShiftHeldAtAHandlePressAddsOnRelease) {
    EditorFixture f(sketchOf({ProfileSegment::line({0, 0}, {10, 0})}));
    Script s{f.editor};
    s.click({10, 0});
    s.press({0, 0}, PointerButton::left, shift);
    EXPECT_EQ(s.release({0, 0}), EditorAction::selectionChanged());  // Shift is not held any more
    EXPECT_EQ(f.editor.selectedEndpoints(), (std::vector{EndpointRef::start(0), EndpointRef::end(0)}));
}

TEST(SketchEditorInput, AReleaseWritesWhatItsFinalSolveMoved) {
    // A square held by perpendiculars, its corner dragged far in one step: the drag's short solve
    // leaves a residual that the release's full solve removes, and the release says so.
    EditorFixture f(sketchOf({}));
    Script s{f.editor};
    f.editor.setMode(Mode::drawRectangle());
    s.click({0, 0});
    f.editor.setMode(Mode::select());
    s.press({10, 10});
    s.drag({1, 0});
    s.drag({17, -9});
    const Sketch beforeRelease = f.editor.sketch;
    const EditorAction released = s.release({0, 0});
    const bool written = released == actions({EditorAction::selectionChanged(), EditorAction::sketchModified()});
    EXPECT_TRUE(written || released == EditorAction::selectionChanged()) << describe(released);
    EXPECT_EQ(written, f.editor.sketch != beforeRelease);
    EXPECT_LT(largestConstraintError(f.editor.sketch), 1e-9);

    // A still click solves nothing and writes nothing, even on a sketch that is not solved.
    EditorFixture g(sketchOf({ProfileSegment::line({0, 0}, {10, 3})}, {SketchConstraint::horizontal(0)}));
    Script t{g.editor};
    const Sketch unsolved = g.editor.sketch;
    EXPECT_EQ(t.click({5, 1.5}), EditorAction::selectionChanged());
    EXPECT_EQ(g.editor.sketch, unsolved);
}

TEST(SketchEditorInput, RightButtonBoxesOnEmptySpace) {
    EditorFixture f(sketchOf({ProfileSegment::line({0, 10}, {10, 10}), ProfileSegment::line({0, 20}, {10, 20}),
                              ProfileSegment::line({0, 30}, {10, 30})}));
    Script s{f.editor};
    f.editor.selection = {SketchSelection::segment(2)};
    EXPECT_EQ(s.press({-5, 5}, PointerButton::right, shift), EditorAction::boxSelectionChanged());
    EXPECT_TRUE(f.editor.boxSelectionAddToExisting());
    EXPECT_EQ(s.drag({10, 10}, PointerButton::right), EditorAction::boxSelectionChanged());
    EXPECT_EQ(s.drag({0, 5}, PointerButton::right), EditorAction::boxSelectionChanged());
    ASSERT_TRUE(f.editor.getBoxSelectionRect());
    expectNear(f.editor.getBoxSelectionRect()->end, {5, 20}, 1e-5);
    EXPECT_EQ(s.release({5, 20}, PointerButton::right),
              actions({EditorAction::boxSelectionChanged(), EditorAction::selectionChanged()}));
    EXPECT_EQ(f.editor.selection, (std::set{SketchSelection::segment(0), SketchSelection::segment(1),
                                            SketchSelection::segment(2)}));
    EXPECT_EQ(f.editor.getBoxSelectionRect(), std::nullopt);
    // Without a box a right drag does nothing.
    EXPECT_EQ(s.drag({1, 1}, PointerButton::right), EditorAction::none());
    EXPECT_EQ(s.release({0, 0}, PointerButton::right), EditorAction::none());
}

TEST(SketchEditorInput, RightClickOnGeometryOpensTheMenuOnRelease) {
    EditorFixture f(sketchOf({ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({10, 0}, {12, 2}),
                              ProfileSegment::fillet({12, 2}, {14, 2}, 1, ArcDirection::clockwise),
                              ProfileSegment::chamfer({14, 2}, {16, 4})},
                             {SketchConstraint::horizontal(0), SketchConstraint::lineLength(0, 10)}));
    Script s{f.editor};
    // A plain line away from every glyph: the menu has two empty lists.
    // (The length's dimension line, 2.4 above, is picked within 3 of it.)
    EXPECT_EQ(s.press({2, -0.7}, PointerButton::right), EditorAction::selectionChanged());
    EXPECT_EQ(s.release({2, -0.7}, PointerButton::right),
              EditorAction::showSketchContextMenu({}, {}, {Script::viewX(2), Script::viewY(-0.7)}));
    // On the "H" label (above the line's middle): its constraint is listed.
    s.press({5, 1.8}, PointerButton::right);
    const EditorAction menu = s.release({5, 1.8}, PointerButton::right);
    ASSERT_EQ(menu.kind, EditorAction::Kind::showSketchContextMenu);
    EXPECT_EQ(menu.removableConstraints,
              (std::vector<EditorAction::ConstraintEntry>{{0, "Horizontal"}, {1, "Line Length: 10.00"}}));
    // Fillets and chamfers among the selected segments are offered for removal.
    f.editor.selection = {SketchSelection::segment(0), SketchSelection::segment(2), SketchSelection::segment(3),
                          SketchSelection::segment(8)};
    s.press({5, -0.7}, PointerButton::right);
    EXPECT_EQ(s.release({5, -0.7}, PointerButton::right).removableFilletChamfers,
              (std::vector<EditorAction::ConstraintEntry>{{2, "Fillet"}, {3, "Chamfer"}}));
}

TEST(SketchEditorInput, RightClickInAToolOnlyLeavesIt) {
    EditorFixture f(sketchOf({ProfileSegment::line({0, 0}, {10, 0})}));
    Script s{f.editor};
    f.editor.setMode(Mode::drawLine());
    s.click({-20, -20});
    EXPECT_EQ(s.press({5, 0}, PointerButton::right),
              actions({EditorAction::modeChanged(Mode::select()), EditorAction::hideGhostPreview()}));
    EXPECT_EQ(f.editor.drawState(), DrawState::none());
    EXPECT_EQ(s.release({5, 0}, PointerButton::right), EditorAction::none());
}

TEST(SketchEditorInput, DoubleClicksOpenDimensionValues) {
    // 0 and 2 joined end to start at 30° with an angle of 1 rad between them; 1 horizontal; 3 with
    // a distance between its ends.
    const double thirtyDegrees = std::numbers::pi / 6;
    EditorFixture f(sketchOf({ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({-30, -30}, {-20, -30}),
                              ProfileSegment::line({10, 0}, {10 + 10 * std::cos(thirtyDegrees), 10 * std::sin(thirtyDegrees)}),
                              ProfileSegment::line({-30, 20}, {-20, 20})},
                             {SketchConstraint::angle(0, 2, 1.0), SketchConstraint::horizontal(1),
                              SketchConstraint::distance(GeometryRef::point(EndpointRef::start(3)),
                                                         GeometryRef::point(EndpointRef::end(3)), 10)}));
    Script s{f.editor};
    const auto doubleClick = [&](Vec2d p) {
        return f.editor.handleInput(
            InputEvent::PointerDown{Script::viewX(p.x), Script::viewY(p.y), PointerButton::left, KeyModifiers::none, 2});
    };
    // The distance's value text sits 2.4 + 1.44 above the line's middle: flippable.
    EXPECT_EQ(doubleClick({-25, 23.84}), EditorAction::requestConstraintValueInput(
                                             2, 10, DOdi::UnitKind::length, true, {Script::viewX(-25), Script::viewY(23.84)}));
    s.release({-25, 23.84});
    // On the "H" of line 1, where the line is picked too: an ordinary click, which selects the line.
    EXPECT_EQ(doubleClick({-25, -29.3}), EditorAction::selectionChanged());
    s.release({-25, -29.3});
    EXPECT_EQ(f.editor.selection, std::set{SketchSelection::segment(1)});
    // The angle between lines joined end to start shows the interior angle, (π − 1) × 180 / π.
    const SketchEditor::ConstraintIndicator angleLabel = f.editor.getConstraintIndicators().front();
    const EditorAction angle = doubleClick(angleLabel.position + Vec2d{0, 1.8});
    ASSERT_EQ(angle.kind, EditorAction::Kind::requestConstraintValueInput) << describe(angle);
    EXPECT_EQ(angle.constraintIndex, 0);
    EXPECT_NEAR(angle.currentValue, 122.70, 0.005);
    EXPECT_EQ(angle.valueKind, DOdi::UnitKind::angle);
    EXPECT_FALSE(angle.isFlippable);
}

TEST(SketchEditorInput, Keys) {
    EditorFixture f(sketchOf({ProfileSegment::line({0, 0}, {10, 0})}));
    Script s{f.editor};
    // Escape in the arc tool with nothing selected: the mode switch's own actions, not nested.
    f.editor.setMode(Mode::drawArc());
    EXPECT_EQ(s.key(KeyCode::escape), actions({EditorAction::modeChanged(Mode::select()), EditorAction::hideGhostPreview()}));
    // Escape in select mode with a selection.
    f.editor.selection = {SketchSelection::segment(0)};
    EXPECT_EQ(s.key(KeyCode::escape), EditorAction::selectionChanged());
    EXPECT_EQ(s.key(KeyCode::escape), EditorAction::none());
    // Backspace leaves a tool; Delete in a tool deletes the (empty) selection.
    f.editor.setMode(Mode::drawLine());
    EXPECT_EQ(s.key(KeyCode::delete_), EditorAction::none());
    EXPECT_EQ(s.key(KeyCode::backspace), actions({EditorAction::modeChanged(Mode::select()), EditorAction::hideGhostPreview()}));
    EXPECT_EQ(f.editor.mode(), Mode::select());
    EXPECT_EQ(s.key(KeyCode::enter), EditorAction::none());
    EXPECT_EQ(s.key(KeyCode::unknown), EditorAction::none());
    // Scroll, pan and rotate belong to the camera.
    EXPECT_EQ(f.editor.handleInput(InputEvent::Scroll{1, 500, 250}), EditorAction::none());
    EXPECT_EQ(f.editor.handleInput(InputEvent::Pan{1, 1}), EditorAction::none());
    EXPECT_EQ(f.editor.handleInput(InputEvent::Rotate{1}), EditorAction::none());
    EXPECT_EQ(s.press({5, 0}, PointerButton::middle), EditorAction::none());
}

TEST(SketchEditorInput, DeleteRemovesSelectedSegmentsHighestFirst) {
    // Five lines; constraints among 0, 2 and 4 survive renumbered, those on 1 and 3 go.
    std::vector<ProfileSegment> five;
    for (int k = 0; k < 5; ++k) five.push_back(ProfileSegment::line({10.0 * k, 0}, {10.0 * k + 5, 5}));
    EditorFixture f(sketchOf(five, {SketchConstraint::parallel(0, 2), SketchConstraint::equalLength(2, 4),
                                    SketchConstraint::parallel(1, 4), SketchConstraint::horizontal(3),
                                    SketchConstraint::coincident(EndpointRef::start(4), EndpointRef::origin)}));
    Script s{f.editor};
    f.editor.selection = {SketchSelection::segment(1), SketchSelection::segment(3), SketchSelection::segment(11),
                          SketchSelection::endpoint(EndpointRef::start(0))};
    EXPECT_EQ(s.key(KeyCode::delete_), actions({EditorAction::checkpointReached(), EditorAction::selectionChanged(),
                                                EditorAction::hoverChanged(), EditorAction::sketchModified()}));
    ASSERT_EQ(f.editor.sketch.segments().size(), 3u);
    EXPECT_EQ(f.editor.sketch.segments()[1], five[2]);
    EXPECT_EQ(f.editor.sketch.constraints(),
              (std::vector{SketchConstraint::parallel(0, 1), SketchConstraint::equalLength(1, 2),
                           SketchConstraint::coincident(EndpointRef::start(2), EndpointRef::origin)}));
    EXPECT_TRUE(f.editor.selection.empty());
    // Only points selected: nothing to delete, and the points stay.
    f.editor.selection = {SketchSelection::endpoint(EndpointRef::end(0))};
    EXPECT_EQ(s.key(KeyCode::backspace), EditorAction::none());
    EXPECT_EQ(f.editor.selection.size(), 1u);
}

}  // namespace
}  // namespace zintrel::sketcheditortest
