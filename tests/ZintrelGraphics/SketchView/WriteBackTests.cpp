// What reaches the document, and in which order, when a user edits a sketch in the view: every
// call into the data source of a scripted session, checked against the undo steps a user expects.
#include <gtest/gtest.h>

#include "SketchViewTestSupport.hpp"

namespace zintrel::sketchviewtest {
namespace {

using Calls = std::vector<std::string>;

// A line held horizontal, free to move.
Sketch horizontalLine() {
    // With neither a length nor a fixed point, a drag can carry the line in x and y; only its
    // slope is held. The constraint has index 0, which a test below removes.
    return sketchOf({ProfileSegment::line({0, 0}, {20, 0})}, {SketchConstraint::horizontal(0)});
}

// The press lands at the line's middle, away from its ends, so the whole line is dragged. While
// the button is down only sketch writes are recorded; the checkpoint and the modified mark follow
// on release.
TEST(SketchWriteBack, ASelectModeDragWritesEachStepAndLeavesOnePartCheckpoint) {
    ViewUnderTest t(horizontalLine());
    const DOdi::PartV1_0 before = *t.source->part;
    t.press({10, 0});
    for (int step = 0; step < 10; ++step) t.drag({1, 0.5});
    // Read without taking, so the same list goes on to collect the release's calls and can be
    // checked as one sequence.
    const Calls duringDrag = t.source->calls;
    EXPECT_EQ(duringDrag, Calls(10, "updateCurrentSketch"));
    t.release({20, 5});
    Calls calls = t.source->takeCalls();
    ASSERT_GE(calls.size(), 12U);
    // One more write when the release's final solve moved a point.
    const std::size_t writes = calls.size() - 2;
    EXPECT_TRUE(writes == 10 || writes == 11) << writes;
    EXPECT_EQ(Calls(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(writes)),
              Calls(writes, "updateCurrentSketch"));
    EXPECT_EQ(Calls(calls.end() - 2, calls.end()), (Calls{"pushPartUndoCheckpoint", "markModified"}));
    ASSERT_EQ(t.source->partCheckpoints.size(), 1U);
    // Although the checkpoint is pushed after the writes, it must hold the part as it was before
    // the press; a copy made on release would already contain the drag.
    EXPECT_EQ(t.source->partCheckpoints[0].features, before.features);
    ASSERT_NE(t.source->documentSketch(), nullptr);
    // The document, the editor and the view each give out a sketch, and after the release all
    // three must agree.
    EXPECT_EQ(*t.source->documentSketch(), t.editor().sketch);
    EXPECT_EQ(t.view->sketch(), t.editor().sketch);
    // The line moved by 10 along x and stayed horizontal.
    const ProfileSegment moved = t.editor().sketch.segments()[0];
    EXPECT_NEAR(moved.start().x, 10, 1e-6);
    EXPECT_NEAR(moved.start().y, moved.end().y, 1e-6);
}

TEST(SketchWriteBack, APressAndReleaseWithoutMotionWritesNothing) {
    ViewUnderTest t(horizontalLine());
    t.click({10, 0});
    // This point is well clear of the line, which runs from (0, 0) to (20, 0), so the selection
    // must be empty afterwards.
    t.click({50, 30});  // on nothing
    EXPECT_TRUE(t.source->calls.empty());
    EXPECT_EQ(t.editor().selectedSegmentIndices(), std::set<std::int64_t>{});
}

TEST(SketchWriteBack, OnlyASelectModeLeftPressOpensTheDragBracket) {
    ViewUnderTest t(horizontalLine());
    // The document changes between a right press and a left release: no bracket was open.
    t.press({10, 0}, PointerButton::right);
    Sketch changed = t.view->sketch();
    changed.name = "Renamed";
    // The part is edited directly, past the data source, so no call is recorded. Had the right
    // press opened a bracket, the left release would find a changed document and push a checkpoint
    // for it.
    DOdi::updateSketch(*t.source->part, changed);
    t.release({10, 0}, PointerButton::right);
    t.release({10, 0});
    EXPECT_TRUE(t.source->calls.empty());
    // In a drawing tool the tool takes its own checkpoints.
    t.view->setEditorMode(SketchEditorMode::drawLine());
    // The first click only sets the line's start; the second completes the line and brings the one
    // checkpoint and the one write.
    t.click({-30, -20});
    t.click({-10, -20});
    EXPECT_EQ(t.source->takeCalls(), (Calls{"pushUndoCheckpoint", "updateCurrentSketch"}));
}

TEST(SketchWriteBack, EachLineOfTheLineToolIsOneUndoStep) {
    ViewUnderTest t(sketchOf({}));
    t.view->setEditorMode(SketchEditorMode::drawLine());
    // Three clicks give two lines because the second click both ends the first line and starts the
    // next. Each line pushes its checkpoint before its write, which is why the checkpoints hold 0
    // and then 1 segments.
    for (const Vec2d p : {Vec2d{-30, -20}, Vec2d{-10, -20}, Vec2d{-10, 0}}) t.click(p);
    EXPECT_EQ(t.source->takeCalls(), (Calls{"pushUndoCheckpoint", "updateCurrentSketch", "pushUndoCheckpoint",
                                            "updateCurrentSketch"}));
    ASSERT_EQ(t.source->documentSketch()->segments().size(), 2U);
    // Each checkpoint holds the document as it was before its line.
    ASSERT_EQ(t.source->undoCheckpoints.size(), 2U);
    EXPECT_EQ(t.source->undoCheckpoints[0]->sketch(t.view->sketch().id())->segments().size(), 0U);
    EXPECT_EQ(t.source->undoCheckpoints[1]->sketch(t.view->sketch().id())->segments().size(), 1U);
}

TEST(SketchWriteBack, TheMenuCoincidenceMovesTheFirstPointOntoTheSecond) {
    ViewUnderTest t(sketchOf({ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({12, 3}, {20, 3})}));
    t.editor().selection = {SketchSelection::endpoint(EndpointRef::end(0)),
                            SketchSelection::endpoint(EndpointRef::start(1))};
    t.view->applyConstraintFromMenu("coincident", Vec2f{300, 200});
    const Calls calls = t.source->takeCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "pushUndoCheckpoint");
    // One checkpoint makes the move and the new constraint a single undo step; the number of
    // writes after it is left open.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "pushUndoCheckpoint"), 1);
    EXPECT_EQ(calls.back(), "updateCurrentSketch");
    const Sketch& written = *t.source->documentSketch();
    EXPECT_EQ(written.constraints().back(),
              SketchConstraint::coincident(EndpointRef::end(0), EndpointRef::start(1)));
    // The comparison is exact: the first line's end takes the coordinates (12, 3) as they are, and
    // the second line's start does not give way.
    EXPECT_EQ(written.position(EndpointRef::end(0)), (Vec2d{12, 3}));
    EXPECT_EQ(written.position(EndpointRef::start(1)), (Vec2d{12, 3}));
    // The checkpoint holds the sketch from before the move.
    EXPECT_EQ(t.source->undoCheckpoints[0]->sketch(written.id())->position(EndpointRef::end(0)), (Vec2d{10, 0}));

    // A raw value that names no kind does nothing.
    t.view->applyConstraintFromMenu("notAKind", std::nullopt);
    EXPECT_TRUE(t.source->calls.empty());
}

TEST(SketchWriteBack, AFailedWriteBackIsPrintedOnceAndTheViewKeepsTheEdit) {
    ViewUnderTest t(horizontalLine());
    // With no part in the source the write has nowhere to go and fails. The call is still
    // recorded, so the expected sequence is the same as for an edit that succeeds.
    t.source->part.reset();
    t.view->removeConstraint(0);
    EXPECT_EQ(t.source->takeCalls(), (Calls{"pushUndoCheckpoint", "updateCurrentSketch"}));
    const auto printed = t.log.consoleLines();
    // Only the fixed beginning of the message is compared; the error's own text after it may
    // change freely.
    const std::string prefix = "[VulkanSketchScene] Failed to update document sketch after constraint removal: ";
    EXPECT_EQ(std::count_if(printed.begin(), printed.end(),
                            [&](const std::string& line) { return line.starts_with(prefix); }),
              1);
    // The failure does not roll the edit back: the view and the editor both drop the constraint
    // and stay in step with each other.
    EXPECT_TRUE(t.view->sketch().constraints().empty());
    EXPECT_TRUE(t.editor().sketch.constraints().empty());
    EXPECT_TRUE(t.view->needsRebuild());
    // An index outside the constraints does nothing at all.
    t.view->removeConstraint(0);
    t.view->removeConstraint(-1);
    EXPECT_TRUE(t.source->calls.empty());
}

TEST(SketchWriteBack, OnlyDistancesFlip) {
    const Sketch sketch = sketchOf(
        {ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({0, 5}, {10, 5})},
        {SketchConstraint::lineLength(0, 10),
         SketchConstraint::distance(GeometryRef::point(EndpointRef::start(0)), GeometryRef::line(1), 5)});
    ViewUnderTest t(sketch);
    t.view->flipConstraint(0);  // a line length
    t.view->flipConstraint(2);  // the constraint count
    t.view->flipConstraint(-1);
    EXPECT_TRUE(t.source->calls.empty());
    t.view->flipConstraint(1);
    EXPECT_EQ(t.source->takeCalls(), (Calls{"pushUndoCheckpoint", "updateCurrentSketch"}));
    // The checkpoint equals the sketch as built, so it was taken before the flip, and the three
    // ignored calls had left the sketch untouched.
    EXPECT_EQ(*t.source->undoCheckpoints[0]->sketch(sketch.id()), sketch);
}

// The steps build on each other: the click selects segment 0, the toggle acts on that selection,
// and the cut then removes the same segment.
TEST(SketchWriteBack, CommandsWriteThroughTheEditor) {
    ViewUnderTest t(sketchOf({ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({0, 5}, {10, 5})}));
    const test::ValueFollower<std::set<SketchSelection>> selections([&] { return t.view->selection(); });
    t.click({5, 0});
    ASSERT_FALSE(selections.told().empty());
    EXPECT_EQ(selections.told().back(), std::set<SketchSelection>{SketchSelection::segment(0)});  // a segment, no points

    t.view->toggleConstruction();
    EXPECT_TRUE(t.source->documentSketch()->isConstruction(0));
    EXPECT_EQ(t.view->selectedSegmentConstructionFlags(), std::vector<bool>{true});
    // Drops the toggle's calls so that the next check sees those of the cut alone.
    t.source->takeCalls();

    t.view->cutSelection();
    EXPECT_TRUE(t.view->canPaste());
    EXPECT_EQ(t.source->takeCalls(), (Calls{"pushUndoCheckpoint", "updateCurrentSketch"}));
    EXPECT_EQ(t.source->documentSketch()->segments().size(), 1U);

    t.view->commitConstraintValue(0, 5);  // no constraint: nothing
    EXPECT_TRUE(t.source->calls.empty());
}

TEST(SketchWriteBack, IndicesThatNameNoSegmentChangeNothing) {
    ViewUnderTest t(sketchOf({ProfileSegment::line({0, 0}, {10, 0})}));
    // The number of lines is taken before the bad indices are selected, to be compared once the
    // sketch has been set again at the end.
    const std::size_t drawn = t.lines().size();
    t.editor().selection = {SketchSelection::segment(7), SketchSelection::segment(-3)};
    // The sketch has one segment, so 7 lies past its end and -3 before its start; such entries are
    // left out of the flags instead of yielding a default.
    EXPECT_TRUE(t.view->selectedSegmentConstructionFlags().empty());
    t.view->toggleConstruction();
    t.view->removeFilletOrChamfer(7);
    t.view->centerOnSelection();
    EXPECT_EQ(*t.source->documentSketch(), t.view->sketch());
    EXPECT_TRUE(t.view->sketch().constructionSegmentIndices().empty());
    // With no segment found to centre on, the camera must stay where it was.
    EXPECT_EQ(t.view->panZoomCamera().position, (Vec3f{0, 0, 10}));
    t.view->setSketch(t.view->sketch());
    EXPECT_EQ(t.lines().size(), drawn);
}

TEST(SketchWriteBack, UpdateSketchPassesOnTheDataSourceError) {
    ViewUnderTest t(horizontalLine());
    // Each sketch from the helper gets a random id, so the part holds none with this one and the
    // data source throws.
    const Sketch elsewhere = sketchOf({ProfileSegment::line({1, 1}, {2, 2})});
    EXPECT_THROW(t.view->updateSketch(elsewhere), DOdi::PartEditError);
    // The error reaches the caller, unlike the one in constraint removal, which is printed. The
    // view and the editor hold the new sketch all the same, so a caller that catches the error is
    // left with a view that differs from the document.
    EXPECT_EQ(t.view->sketch(), elsewhere);
    EXPECT_EQ(t.editor().sketch, elsewhere);
    EXPECT_EQ(t.source->takeCalls(), Calls{"updateCurrentSketch"});
}

TEST(SketchWriteBack, MenuAndValueRequestsReachTheirCallbacks) {
    const Sketch sketch = sketchOf({ProfileSegment::line({0, 0}, {10, 0})}, {SketchConstraint::lineLength(0, 10)});
    ViewUnderTest t(sketch);
    std::vector<std::string> opened;
    // Each callback is noted as a short string, so one list shows which was called, in what order
    // and with which values.
    t.view->onShowSketchContextMenu = [&](const auto& constraints, const auto&, float, float) {
        opened.push_back("menu " + std::to_string(constraints.size()));
    };
    t.view->onRequestConstraintValueInput = [&](std::int64_t index, double value, DOdi::UnitKind, bool, float, float) {
        opened.push_back("value " + std::to_string(index) + " " + std::to_string(static_cast<int>(value)));
    };
    t.press({5, 0}, PointerButton::right);
    t.release({5, 0}, PointerButton::right);
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_EQ(opened[0], "menu 1");
    t.view->setEditorMode(SketchEditorMode::select());
    t.editor().selection = {SketchSelection::segment(0)};
    t.view->applyConstraintFromMenu(SketchEditor::ConstraintKind::lineLength, EditorAction::ScreenPosition{40, 50});
    ASSERT_EQ(opened.size(), 2U);
    // The new length is appended behind the existing one, hence index 1, and is offered with its
    // measured value of 10. The request comes although the line already has a length constraint.
    EXPECT_EQ(opened[1], "value 1 10");
}

}  // namespace
}  // namespace zintrel::sketchviewtest
