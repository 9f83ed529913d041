// The sketch view as an object: before and after attaching, thresholds and axis letters that follow
// the camera, camera operations and the view size.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "SketchViewTestSupport.hpp"

namespace zintrel::sketchviewtest {
namespace {

// Drives a view that has no scene and no editor. Editing input and commands must neither reach the
// data source nor ask for a rebuild, while the scroll at the end must still zoom.
TEST(SketchScene, BeforeAttachOnlyTheCameraListens) {
    const auto source = std::make_shared<test::RecordingDataSource>();
    const auto view = std::make_shared<VulkanSketchScene>(source);
    const LogCapture quiet;
    EXPECT_EQ(view->editorMode(), SketchEditorMode::select());
    EXPECT_FALSE(view->hasSelection());
    EXPECT_FALSE(view->canCopy());
    EXPECT_FALSE(view->canPaste());
    EXPECT_FALSE(view->hasEditor());
    EXPECT_TRUE(view->needsRebuild());
    // A new view starts out needing a rebuild. This clears the flag, so that the checks below see
    // just what the ignored input does.
    view->update();
    EXPECT_FALSE(view->needsRebuild());

    const InputEvent ignored[] = {
        InputEvent::PointerDown{10, 10, PointerButton::left, KeyModifiers::none, 1},
        InputEvent::PointerDrag{5, 5, PointerButton::left},
        InputEvent::PointerUp{15, 15, PointerButton::left},
        InputEvent::PointerMove{20, 20},
        InputEvent::KeyDown{KeyCode::delete_, KeyModifiers::none},
        InputEvent::PointerDown{10, 10, PointerButton::right, KeyModifiers::none, 1},
    };
    for (const InputEvent& event : ignored) view->handleInput(event);
    EXPECT_FALSE(view->needsRebuild());
    view->removeConstraint(0);
    view->removeFilletOrChamfer(0);
    view->toggleConstruction();
    view->flipConstraint(0);
    view->applyConstraintFromMenu("coincident", Vec2f{1, 2});
    view->deleteSelection();
    view->pasteClipboard();
    view->setEditorMode(SketchEditorMode::drawLine());
    view->centerOnSelection();
    // One check covers the whole list of commands: had one of them passed an edit on, the
    // recording source would hold a call.
    EXPECT_TRUE(source->calls.empty());
    EXPECT_FALSE(view->needsRebuild());
    EXPECT_TRUE(view->applicableConstraintKinds().empty());

    // A positive scroll zooms in, which makes the visible height smaller than its initial 100.
    view->handleInput(InputEvent::Scroll{2, 960, 540});
    EXPECT_TRUE(view->needsRebuild());
    EXPECT_LT(view->panZoomCamera().orthographicSize, 100.0F);
}

// Checks what one attach leaves behind: the sketch copied to view and editor, the view size passed
// on, one entity for each kind of shape, the two axis letters and the clear colour. None of it may
// write to the document.
TEST(SketchScene, AttachTakesTheViewedSketchAndMakesItsEntities) {
    const Sketch sketch = sketchOf({ProfileSegment::line({0, 0}, {10, 0})});
    ViewUnderTest t(sketch);
    EXPECT_EQ(t.view->sketch(), sketch);
    ASSERT_TRUE(t.view->hasEditor());
    EXPECT_EQ(t.editor().sketch, sketch);
    EXPECT_EQ(t.editor().lengthUnitSuffix, "mm");
    ASSERT_TRUE(t.editor().viewWidth());
    EXPECT_EQ(*t.editor().viewWidth(), 1000.0F);
    EXPECT_EQ(*t.editor().viewHeight(), 500.0F);
    EXPECT_TRUE(t.editor().constraintBridge.has_value());
    // Asserted before the ids are dereferenced below, since reading an empty optional would be
    // undefined behaviour.
    for (const auto* id : {&t.view->lineEntityId(), &t.view->circleEntityId(), &t.view->polygonEntityId()})
        ASSERT_TRUE(id->has_value());
    EXPECT_TRUE(t.renderer->lineEntity(*t.view->lineEntityId()));
    EXPECT_TRUE(t.renderer->circleEntity(*t.view->circleEntityId()));
    EXPECT_TRUE(t.renderer->polygonEntity(*t.view->polygonEntityId()));
    const auto x = t.renderer->textEntity(*t.view->xAxisLabelId());
    const auto y = t.renderer->textEntity(*t.view->yAxisLabelId());
    ASSERT_TRUE(x && y);
    EXPECT_EQ(x->color, SketchThemeColors::dark.axisX);
    EXPECT_EQ(y->anchor, TextAnchor::bottomLeft);
    const Color& background = SketchThemeColors::dark.background;
    EXPECT_EQ(t.renderer->clearColor(), (ClearColor{background.r, background.g, background.b, background.a}));
    EXPECT_TRUE(t.source->calls.empty());
}

TEST(SketchScene, AttachKeepsItsSketchWhenNoneIsViewedAndReadsTheUnit) {
    const Sketch first = sketchOf({ProfileSegment::line({0, 0}, {10, 0})});
    ViewUnderTest t(first);
    // With no sketch named by the source, the attach has nothing to look up and must fall back on
    // the sketch the view already holds.
    t.source->viewedSketchId.reset();
    t.source->part->unitSystem = DOdi::UnitSystem{DOdi::Unit::in};
    // Placed directly in the current editor, so that its absence after the attach shows that the
    // editor was replaced and not reused.
    t.editor().selection.insert(SketchSelection::segment(0));
    t.attach();
    EXPECT_EQ(t.view->sketch(), first);
    EXPECT_FALSE(t.view->hasSelection());  // a new editor
    EXPECT_EQ(t.editor().lengthUnitSuffix, "in");

    // Without a part there is no unit system to read, and the suffix goes back to millimetres
    // although the previous editor had inches.
    t.source->part.reset();
    t.attach();
    EXPECT_EQ(t.editor().lengthUnitSuffix, "mm");
}

// The hub sets the window's tool before the viewer attaches the view; the editor the attach makes
// starts with that tool, and one set back to select by the editor stays select.
TEST(SketchScene, TheToolSetBeforeAnAttachIsTheNewEditorsTool) {
    ViewUnderTest t(sketchOf({ProfileSegment::line({0, 0}, {10, 0})}), {}, false);
    const test::ValueFollower<SketchEditorMode> reported([&] { return t.view->editorMode(); });
    t.view->setEditorMode(SketchEditorMode::drawCircle());
    EXPECT_EQ(t.view->editorMode(), SketchEditorMode::drawCircle());
    t.attach();
    EXPECT_EQ(t.editor().mode(), SketchEditorMode::drawCircle());
    t.view->setEditorMode(SketchEditorMode::drawLine());
    t.attach();
    EXPECT_EQ(t.editor().mode(), SketchEditorMode::drawLine());
    // The view must remember this change too. If it kept the line tool it was last given from
    // outside, the next attach would bring that tool back.
    t.view->exitTool();
    EXPECT_EQ(t.view->editorMode(), SketchEditorMode::select());
    t.attach();
    EXPECT_EQ(t.editor().mode(), SketchEditorMode::select());
    ASSERT_FALSE(reported.told().empty());
    EXPECT_EQ(reported.told().back(), SketchEditorMode::select());
}

// The tool is state the window follows: each writer tells a follower of each change, once, the
// editor's own changes (leaving a tool, Escape, region picking) included; the tool set before an
// attach is told when set, and the new editor taking it up, or a tool set again, tells nothing.
TEST(SketchScene, EveryWriterOfTheToolTellsItsFollowers) {
    using Mode = SketchEditorMode;
    // Each case names a writer, says whether the view has an editor before the write, and lists
    // what a follower must hear, in order. An empty list means silence.
    const struct {
        const char* writer;
        bool attached;
        std::function<void(ViewUnderTest& t)> write;
        std::vector<Mode> told;
    } cases[] = {
        {"set before an attach", false,
         [](ViewUnderTest& t) {
             t.view->setEditorMode(Mode::drawCircle());
             // The attach belongs to the write here: the circle tool must be told once, when it is
             // set, and not again when the new editor takes it up.
             t.attach();
         },
         {Mode::drawCircle()}},
        {"set with an editor", true, [](ViewUnderTest& t) { t.view->setEditorMode(Mode::drawLine()); }, {Mode::drawLine()}},
        {"the tool it has", true, [](ViewUnderTest& t) { t.view->setEditorMode(Mode::select()); }, {}},
        {"the tool left", true,
         [](ViewUnderTest& t) {
             t.view->setEditorMode(Mode::drawLine());
             t.view->exitTool();
         },
         {Mode::drawLine(), Mode::select()}},
        {"Escape in the editor", true,
         [](ViewUnderTest& t) {
             t.view->setEditorMode(Mode::drawArc());
             t.view->handleInput(InputEvent::KeyDown{KeyCode::escape, KeyModifiers::none});
         },
         {Mode::drawArc(), Mode::select()}},
        {"region picking entered", true,
         [](ViewUnderTest& t) {
             t.view->setEditorMode(Mode::drawRectangle());
             t.view->enterRegionSelectionMode(false);
         },
         {Mode::drawRectangle(), Mode::select()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        ViewUnderTest t(sketchOf({ProfileSegment::line({0, 0}, {10, 0})}), {}, c.attached);
        // Made after the view is built, and after its attach where there is one, so that the list
        // holds nothing but what the write causes.
        const test::ValueFollower<Mode> follower([&] { return t.view->editorMode(); });
        c.write(t);
        EXPECT_EQ(follower.told(), c.told);
        // The last value told must also be the tool in force. Where nothing was told, the view is
        // still at select, the tool it starts with.
        EXPECT_EQ(t.editor().mode(), c.told.empty() ? Mode::select() : c.told.back());
        EXPECT_EQ(t.view->editorMode(), t.editor().mode());
    }
}

// The selection is state the window follows: every report of the editor's reaches a follower, and
// what it is told last is the editor's selection; an attach, whose new editor has nothing selected,
// tells it so, and an attach with nothing selected, or a clear of nothing, tells nothing.
TEST(SketchScene, EveryWriterOfTheSelectionTellsItsFollowers) {
    using Selection = std::set<SketchSelection>;
    const Selection line = {SketchSelection::segment(0)};
    // The number of reports is left open here. A case states whether there is any report at all
    // and what the last one says, so an editor may report in several steps without breaking the
    // test.
    const struct {
        const char* writer;
        std::function<void(ViewUnderTest& t)> write;
        bool told;  // whether the follower hears anything
        Selection last;
    } cases[] = {
        {"a click on the line", [](ViewUnderTest& t) { t.click({5, 0}); }, true, line},
        {"a click beside it", [](ViewUnderTest& t) {
             t.click({5, 0});
             // This is 20 units above the nearer line at y = 20, well beyond the hit threshold of
             // 3, so the click lands on nothing and empties the selection.
             t.click({5, 40});
         }, true, {}},
        {"the selection cleared", [](ViewUnderTest& t) {
             t.click({5, 0});
             t.view->clearEditorSelection();
         }, true, {}},
        {"a tool chosen", [](ViewUnderTest& t) {
             // Selects first, so that the tool change has something to clear; with an empty
             // selection there would be nothing to tell.
             t.click({5, 0});
             t.view->setEditorMode(SketchEditorMode::drawLine());
         }, true, {}},
        {"the line deleted", [](ViewUnderTest& t) {
             t.click({5, 0});
             t.view->deleteSelection();
         }, true, {}},
        {"a new editor by an attach", [](ViewUnderTest& t) {
             t.click({5, 0});
             t.attach();
         }, true, {}},
        {"an attach with nothing selected", [](ViewUnderTest& t) { t.attach(); }, false, {}},
        {"a clear of nothing", [](ViewUnderTest& t) { t.view->clearEditorSelection(); }, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writer);
        // The second line outlives the deletion of the first, so the empty selection in that case
        // is not just the result of an empty sketch.
        ViewUnderTest t(sketchOf({ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::line({0, 20}, {10, 20})}));
        const test::ValueFollower<Selection> follower([&] { return t.view->selection(); });
        c.write(t);
        EXPECT_EQ(!follower.told().empty(), c.told);
        // Calling back() on an empty list is undefined, and the silent cases do leave it empty.
        if (!follower.told().empty()) {
            EXPECT_EQ(follower.told().back(), c.last);
        }
        EXPECT_EQ(t.view->selection(), t.editor().selection);
    }
}

TEST(SketchScene, ThresholdsFollowTheZoom) {
    ViewUnderTest t(sketchOf({}));
    EXPECT_EQ(t.editor().hitThreshold, 3.0);
    EXPECT_EQ(t.editor().handleRadius, 1.5);
    EXPECT_EQ(t.editor().snapThreshold, 3.0);
    // Changes the camera directly, with no update or input event in between, so the editor's
    // values have to follow the camera by themselves.
    t.view->panZoomCamera().resetView(10);
    EXPECT_DOUBLE_EQ(t.editor().hitThreshold, 0.3);
    EXPECT_DOUBLE_EQ(t.editor().handleRadius, 0.15);
    EXPECT_DOUBLE_EQ(t.editor().snapThreshold, 0.3);
    // A wheel step zooms through the camera first and reaches the editor at once.
    t.view->handleInput(InputEvent::Scroll{-4, 500, 250});
    // The height after the wheel step is not fixed by the test. It is taken as a multiple of 10,
    // the height for which the threshold was 0.3 above.
    const double tenth = t.view->panZoomCamera().orthographicSize / 10;
    EXPECT_DOUBLE_EQ(t.editor().hitThreshold, tenth * 0.3);
    t.view->resetCamera();
    EXPECT_EQ(t.view->panZoomCamera().orthographicSize, 100.0F);
    EXPECT_EQ(t.view->panZoomCamera().position, (Vec3f{0, 0, 10}));
    EXPECT_EQ(t.editor().hitThreshold, 3.0);
}

TEST(SketchScene, AxisLettersNameThePlaneAxes) {
    // The last plane has axes that lie along no world axis, and its letters are still a plain X
    // and Y.
    const struct {
        const char* name;
        DOdi::SketchPlane plane;
        const char* horizontal;
        const char* vertical;
    } cases[] = {
        {"XY", DOdi::SketchPlane::xy, "X", "Y"},
        {"XZ", DOdi::SketchPlane::xz, "X", "Z"},
        {"YZ", DOdi::SketchPlane::yz, "Y", "Z"},
        {"Tilted", {{0, 0, 0}, {0, 0, 1}, {0.6, 0.8, 0}}, "X", "Y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewUnderTest t(sketchOf({}, {}, {}, c.plane));
        t.view->update();
        const auto x = t.renderer->textEntity(*t.view->xAxisLabelId());
        const auto y = t.renderer->textEntity(*t.view->yAxisLabelId());
        EXPECT_EQ(x->text, c.horizontal);
        EXPECT_EQ(y->text, c.vertical);
        // At size 100 and aspect 2: the inset is 2.5, the right edge at 100, the top edge at 50.
        EXPECT_EQ(x->state.position, (Vec3f{95, 1.25F, 0.02F}));
        // Each letter sits two insets in from its edge and half an inset off the axis: 50 - 5 = 45
        // and 2.5 / 2 = 1.25 here, and 100 - 5 = 95 for the X letter.
        EXPECT_EQ(y->state.position, (Vec3f{1.25F, 45, 0.02F}));
        EXPECT_EQ(x->fontSize, 2.5F);
    }
}

TEST(SketchScene, CenterOnSelectionGoesToTheMeanOfTheSelectedEnds) {
    ViewUnderTest t(sketchOf({ProfileSegment::circle({5, 5}, 2), ProfileSegment::line({0, 0}, {10, 0})}));
    t.editor().selection = {SketchSelection::segment(0)};
    t.view->centerOnSelection();
    EXPECT_EQ(t.view->panZoomCamera().position, (Vec3f{5, 5, 10}));
    // The circle weighs as much as the line, its centre standing for both its ends: y is (5 + 5 +
    // 0 + 0) / 4 = 2.5, and x stays 5. Index 7 names no segment and is left out of the mean. The
    // camera's distance of 10 is kept.
    t.editor().selection = {SketchSelection::segment(0), SketchSelection::segment(1), SketchSelection::segment(7)};
    t.view->centerOnSelection();
    EXPECT_EQ(t.view->panZoomCamera().position, (Vec3f{5, 2.5F, 10}));
    // Points alone, or indices that name nothing, leave the camera where it is.
    t.editor().selection = {SketchSelection::endpoint(EndpointRef::start(1)), SketchSelection::segment(9)};
    t.view->centerOnSelection();
    EXPECT_EQ(t.view->panZoomCamera().position, (Vec3f{5, 2.5F, 10}));
}

TEST(SketchScene, AViewSizeWithoutAreaKeepsThePreviousOne) {
    ViewUnderTest t(sketchOf({}));
    // One pair for each way a size can be useless: zero, negative, not a number and infinite. One
    // bad value rejects the pair as a whole, so the good value beside it is not taken over and the
    // aspect ratio stays 1000 / 500 = 2.
    for (const auto& [w, h] : {std::pair{0.0F, 500.0F}, {1000.0F, -3.0F}, {NAN, 500.0F}, {1000.0F, INFINITY}}) {
        t.view->setViewportSize(w, h);
        EXPECT_EQ(t.view->panZoomCamera().viewWidth, 1000.0F);
        EXPECT_EQ(t.view->panZoomCamera().aspectRatio, 2.0F);
        EXPECT_EQ(*t.editor().viewHeight(), 500.0F);
    }
    t.view->setViewportSize(800, 400);
    EXPECT_EQ(t.view->panZoomCamera().viewWidth, 800.0F);
    EXPECT_EQ(*t.editor().viewWidth(), 800.0F);
}

TEST(SketchScene, ScreenPositionsMapThroughTheCamera) {
    ViewUnderTest t(sketchOf({ProfileSegment::line({0, 0}, {10, 0})}));
    // With this camera the point (5, 0) is at (425, 200) in the view. A mapping that ignored the
    // camera's position would read that as (-15, 10), far outside the hit threshold, and select
    // nothing.
    t.view->panZoomCamera().position = {20, -10, 10};
    // A click on the line's middle under the moved camera selects it.
    t.click({5, 0});
    EXPECT_EQ(t.editor().selectedSegmentIndices(), (std::set<std::int64_t>{0}));
}

}  // namespace
}  // namespace zintrel::sketchviewtest
