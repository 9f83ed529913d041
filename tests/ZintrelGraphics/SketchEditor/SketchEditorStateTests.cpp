// The editor's value types, the tool switch and the handle state derived from drags and tools.
#include <unordered_set>

#include "SketchEditorTestSupport.hpp"

namespace zintrel::sketcheditortest {
namespace {

using Mode = SketchEditorMode;

// The sub-mode's kind and its number both take part in the comparison, so fillet(2) differs from
// fillet(3) and from chamfer(2). The mode switch test below depends on this: going from fillet 3
// to fillet 2 has to count as a switch.
TEST(SketchEditorTypes, ModesCompareByCaseAndFilletChamferPayload) {
    EXPECT_EQ(Mode::filletChamfer(FilletChamferSubMode::fillet(2)), Mode::filletChamfer(FilletChamferSubMode::fillet(2)));
    EXPECT_NE(Mode::filletChamfer(FilletChamferSubMode::fillet(2)), Mode::filletChamfer(FilletChamferSubMode::fillet(3)));
    EXPECT_NE(Mode::filletChamfer(FilletChamferSubMode::fillet(2)), Mode::filletChamfer(FilletChamferSubMode::chamfer(2)));
    EXPECT_EQ(Mode::drawLine(), Mode::drawLine());
    EXPECT_NE(Mode::drawLine(), Mode::drawArc());
}

// The three items share index 0, so only the kind of item, or which end it names, tells them
// apart. Each set is given four entries with one repeated, and a size of 3 shows that just the
// repeat was dropped, once through hash and equality and once through ordering.
TEST(SketchEditorTypes, SelectionItemsAreDistinctSetMembersByCaseAndPayload) {
    const SketchSelection start = SketchSelection::endpoint(EndpointRef::start(0));
    const SketchSelection end = SketchSelection::endpoint(EndpointRef::end(0));
    const SketchSelection segment = SketchSelection::segment(0);
    const std::unordered_set<SketchSelection> hashed{start, end, segment, start};
    const std::set<SketchSelection> ordered{start, end, segment, end};
    EXPECT_EQ(hashed.size(), 3u);
    EXPECT_EQ(ordered.size(), 3u);
    EXPECT_NE(start, segment);
    // The two values are built separately but are equal, and an unordered set needs equal values
    // to hash alike, or it could store both.
    EXPECT_EQ(std::hash<SketchSelection>{}(start), std::hash<SketchSelection>{}(SketchSelection::endpoint(EndpointRef::start(0))));
}

TEST(SketchEditorTypes, NestedListsReadAsTheyNest) {
    // The inner list stays a single element of the outer one, so describe prints a list within a
    // list rather than three actions in a row.
    const EditorAction nested = actions({actions({EditorAction::modeChanged(Mode::select()), EditorAction::hideGhostPreview()}),
                                         EditorAction::selectionChanged()});
    EXPECT_EQ(describe(nested), "multiple([multiple([modeChanged(select), hideGhostPreview]), selectionChanged])");
    EXPECT_EQ(describe(EditorAction::requestConstraintValueInput(3, 12.5, DOdi::UnitKind::length, true, {10, 20})),
              "requestConstraintValueInput(3, 12.5, length, flippable, (10.0, 20.0))");
}

// One editor goes through all the steps. Each setMode starts from the tool, selection and ghost
// that the step before left behind, so reordering the steps changes the expected actions.
TEST(SketchEditorMode, SwitchingToolsReportsWhatChanged) {
    EditorFixture f(sketchOf({ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({10, 0}, {10, 10})}));
    SketchEditor& e = f.editor;
    // A fresh editor is already in select mode, so asking for it again reports nothing.
    EXPECT_EQ(e.setMode(Mode::select()), EditorAction::none());

    // Into the line tool from select: the selection goes, the preview is left alone.
    e.selection = {SketchSelection::segment(0), SketchSelection::segment(1)};
    EXPECT_EQ(e.setMode(Mode::drawLine()),
              actions({EditorAction::modeChanged(Mode::drawLine()), EditorAction::selectionChanged()}));
    EXPECT_TRUE(e.selection.empty());

    // Circle tool: the ghost appears at the last pointer position.
    EXPECT_EQ(e.setMode(Mode::drawCircle()),
              actions({EditorAction::modeChanged(Mode::drawCircle()), EditorAction::updateGhostPreview()}));
    // No pointer event has reached this editor, so the last pointer position is still (0, 0).
    EXPECT_EQ(e.ghostPosition(), std::optional<Vec2d>(Vec2d{0, 0}));

    // From another tool into the line tool the ghost goes.
    EXPECT_EQ(e.setMode(Mode::drawLine()),
              actions({EditorAction::modeChanged(Mode::drawLine()), EditorAction::hideGhostPreview()}));
    EXPECT_EQ(e.ghostPosition(), std::nullopt);

    const Mode fillet3 = Mode::filletChamfer(FilletChamferSubMode::fillet(3));
    const Mode fillet2 = Mode::filletChamfer(FilletChamferSubMode::fillet(2));
    // The hide is reported here although the ghost is already gone, while the first switch, from
    // select into the line tool, came without it.
    EXPECT_EQ(e.setMode(fillet3), actions({EditorAction::modeChanged(fillet3), EditorAction::hideGhostPreview()}));
    EXPECT_EQ(e.setMode(fillet2), actions({EditorAction::modeChanged(fillet2), EditorAction::hideGhostPreview()}));
    EXPECT_EQ(e.setMode(Mode::select()),
              actions({EditorAction::modeChanged(Mode::select()), EditorAction::hideGhostPreview()}));
}

TEST(SketchEditorMode, ExitToolNestsTheModeSwitchAndEmptiesTheSelection) {
    EditorFixture f(sketchOf({ProfileSegment::line({0, 0}, {10, 0})}));
    SketchEditor& e = f.editor;
    // With select active and nothing selected there is no tool to leave, hence no action.
    EXPECT_EQ(e.exitTool(), EditorAction::none());

    e.setMode(Mode::drawArc());
    // Set after the switch, because entering a tool from select can empty the selection, as the
    // line tool step above shows.
    e.selection = {SketchSelection::segment(0)};
    // The inner list is the pair setMode reports on a return to select, kept whole. The emptied
    // selection is reported beside it, not merged into it.
    EXPECT_EQ(e.exitTool(),
              actions({actions({EditorAction::modeChanged(Mode::select()), EditorAction::hideGhostPreview()}),
                       EditorAction::selectionChanged()}));
    EXPECT_EQ(e.mode(), Mode::select());
    EXPECT_TRUE(e.selection.empty());
    EXPECT_EQ(e.firstSelectedEndpoint(), std::nullopt);
}

// An arc merely being in the sketch is not enough for currentArcCenter to report its centre. The
// next two tests set up what is: a centre drag and an arc being drawn.
TEST(SketchEditorHandles, NothingIsHighlightedWithoutADragOrHover) {
    EditorFixture f(sketchOf({ProfileSegment::arc({0, 0}, {10, 0}, 5, ArcDirection::counterclockwise)}));
    EXPECT_EQ(f.editor.currentArcCenter(), std::nullopt);
    EXPECT_EQ(f.editor.draggedHandlePosition(), std::nullopt);
    EXPECT_EQ(f.editor.highlightedHandlePosition(), std::nullopt);
    EXPECT_FALSE(f.editor.isDraggingArcHandle());
}

TEST(SketchEditorHandles, ACentreDragShowsTheArcCentre) {
    // An arc of radius 8 over the chord (0, 0)–(10, 0): counterclockwise, its centre lies above.
    EditorFixture f(sketchOf({ProfileSegment::arc({0, 0}, {10, 0}, 8, ArcDirection::counterclockwise)}), false);
    SketchEditor& e = f.editor;
    e.selection = {SketchSelection::segment(0)};
    // Half the chord is 5, so the centre lies sqrt(8² − 5²) ≈ 6.24 above the chord's midpoint (5,
    // 0).
    const Vec2d center{5, std::sqrt(64.0 - 25.0)};
    EXPECT_EQ(Access::press(e, center), EditorAction::none());
    // An ASSERT, so that the test stops here if the press armed no centre drag. The lines below
    // dereference positions that are empty without one.
    ASSERT_EQ(e.dragState(), std::optional(DragState::arcCenter(0)));
    expectNear(*e.currentArcCenter(), center, 1e-12);
    expectNear(*e.highlightedHandlePosition(), center, 1e-12);
    EXPECT_TRUE(e.isDraggingArcHandle());
    EXPECT_TRUE(e.isDraggingArcCenterHandle());
}

TEST(SketchEditorHandles, TheArcToolShowsTheCentreOfTheArcBeingDrawn) {
    EditorFixture f(sketchOf({}));
    // The sketch is empty, so the centre can come only from the draw state. Half the chord is 5
    // and the radius 4, which would put 4² − 5² = −9 under the root.
    Access::setDrawState(f.editor, DrawState::arcAdjustingRadius({0, 0}, {10, 0}, 4, ArcDirection::clockwise), {});
    // A radius below half the chord puts the centre on the chord's midpoint.
    EXPECT_EQ(f.editor.currentArcCenter(), std::optional(Vec2d{5, 0}));
}

TEST(SketchEditorHandles, HoveredHandlesOfVanishedSegmentsShowNothing) {
    EditorFixture f(sketchOf({ProfileSegment::circle({3, 4}, 2)}));
    Access::setHoveredHandle(f.editor, HitTestResult::circleCenter(0));
    EXPECT_EQ(f.editor.hoveredHandlePosition(), std::optional(Vec2d{3, 4}));
    Access::setHoveredHandle(f.editor, HitTestResult::arcCenter(0));  // a circle has no arc centre
    EXPECT_EQ(f.editor.hoveredHandlePosition(), std::nullopt);
    // Index 7 is past the sketch's single segment. The lookup has to give no position instead of
    // reading a segment that is not there.
    Access::setHoveredHandle(f.editor, HitTestResult::startHandle(7));
    EXPECT_EQ(f.editor.hoveredHandlePosition(), std::nullopt);
    EXPECT_TRUE(f.editor.getHandlePositions().empty());
}

}  // namespace
}  // namespace zintrel::sketcheditortest
