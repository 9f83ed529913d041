// View conversion, hit testing with its priorities, snapping, and the overlay geometry the view
// draws: handles, tool previews, the selection box.
#include "SketchEditorTestSupport.hpp"

namespace zintrel::sketcheditortest {
namespace {

using Hit = HitTestResult;

TEST(SketchEditorView, ViewCornersMapToTheVisibleRectangle) {
    EditorFixture f(sketchOf({}));
    EXPECT_EQ(Access::screenToWorld(f.editor, 0, 0), (Vec2d{-100, 50}));
    EXPECT_EQ(Access::screenToWorld(f.editor, 1000, 500), (Vec2d{100, -50}));
    EXPECT_EQ(Access::screenToWorld(f.editor, 500, 250), (Vec2d{0, 0}));
    EXPECT_EQ(Access::screenDeltaToWorld(f.editor, 10, 10), (Vec2d{2, -2}));

    // A panned camera shifts the mapping by its position.
    f.scene->position = {30, -7};
    EXPECT_EQ(Access::screenToWorld(f.editor, 500, 250), (Vec2d{30, -7}));

    // Sketch points map back to where a pointer at them would be read.
    EXPECT_EQ(f.editor.viewPosition({30, -7}), (Vec2d{500, 250}));
    EXPECT_EQ(f.editor.viewPosition({-70, 43}), (Vec2d{0, 0}));
    for (const Vec2d view : {Vec2d{0, 0}, Vec2d{123, 456}, Vec2d{1000, 500}}) {
        const Vec2d world = Access::screenToWorld(f.editor, static_cast<float>(view.x), static_cast<float>(view.y));
        const std::optional<Vec2d> back = f.editor.viewPosition(world);
        ASSERT_TRUE(back);
        EXPECT_NEAR(back->x, view.x, 1e-3);
        EXPECT_NEAR(back->y, view.y, 1e-3);
    }
}

TEST(SketchEditorView, WithoutCameraOrViewSizePositionsPassThrough) {
    EditorFixture f(sketchOf({}));
    f.scene.reset();  // the host is gone
    EXPECT_EQ(Access::screenToWorld(f.editor, 12, 34), (Vec2d{12, 34}));
    EXPECT_EQ(Access::screenDeltaToWorld(f.editor, 3, 4), (Vec2d{3, 4}));

    const auto scene = std::make_shared<FakeScene>();
    SketchEditor unsized(sketchOf({}), scene);
    EXPECT_EQ(Access::screenToWorld(unsized, 12, 34), (Vec2d{12, 34}));
    // No camera, no place in the view.
    EXPECT_EQ(f.editor.viewPosition({1, 2}), std::nullopt);
    EXPECT_EQ(unsized.viewPosition({1, 2}), std::nullopt);
}

TEST(SketchEditorHitTest, ThresholdsFromAVisibleHeightOf100) {
    // hitThreshold 3: handles and segments within 1.5, a circle's centre ring from 1.5 to 1.95.
    EditorFixture f(sketchOf({ProfileSegment::circle({0, 20}, 10), ProfileSegment::line({30, 0}, {50, 0})}));
    const struct {
        const char* name;
        Vec2d at;
        Hit expected;
    } cases[] = {
        {"circle centre", {1.49, 20}, Hit::startHandle(0)},
        {"inner ring edge", {1.5, 20}, Hit::circleCenter(0)},
        {"outer ring edge", {1.94, 20}, Hit::circleCenter(0)},
        {"past the ring", {1.96, 20}, Hit::none()},
        {"on the circle", {0, 31.4}, Hit::segment(0)},
        {"beside the circle", {0, 31.5}, Hit::none()},
        {"line start", {31.4, 0.3}, Hit::startHandle(1)},
        {"line end", {50, -1.4}, Hit::endHandle(1)},
        {"line body", {40, 1.49}, Hit::segment(1)},
        {"beside the line", {40, 1.5}, Hit::none()},
        {"origin", {0, 1.4}, Hit::originPoint()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.editor.hitTest(c.at), c.expected);
    }
}

TEST(SketchEditorHitTest, PrioritiesAreSelectedHandlesHandlesSegmentsReferencesOrigin) {
    // Two lines ending near (10, 0), a third crossing there, reference line 0 through the origin.
    EditorFixture f(sketchOf({ProfileSegment::line({0, 5}, {10, 0.5}), ProfileSegment::line({10, -0.5}, {20, -5}),
                              ProfileSegment::line({10, -5}, {10, 5}), ProfileSegment::line({0, -3}, {0, 3})},
                             {}, {referenceOf(ProfileSegment::line({-20, -20}, {-20, 20}))}));
    SketchEditor& e = f.editor;
    const Vec2d joint{10, 0};
    EXPECT_EQ(e.hitTest(joint), Hit::endHandle(0));  // handles in index order
    e.selection = {SketchSelection::segment(1)};
    EXPECT_EQ(e.hitTest(joint), Hit::startHandle(1));  // a selected segment's handles first

    // Away from every handle, the bodies.
    e.selection.clear();
    EXPECT_EQ(e.hitTest({5.5, 2.4}), Hit::segment(0));
    EXPECT_EQ(e.hitTest({10.6, 3}), Hit::segment(2));

    // Reference geometry as index n + k: its ends, then its body; then the origin.
    EXPECT_EQ(e.hitTest({-20, 19}), Hit::endHandle(4));
    EXPECT_EQ(e.hitTest({-20.5, 3}), Hit::segment(4));
    EXPECT_EQ(e.hitTest({0.5, -4}), Hit::startHandle(3));
    EXPECT_EQ(e.hitTest({-1, 0}), Hit::segment(3));  // the segment through the origin wins over it
}

TEST(SketchEditorHitTest, OverlappingSegmentsGiveTheLowerIndex) {
    EditorFixture f(sketchOf({ProfileSegment::line({-10, 1}, {10, 1}), ProfileSegment::line({-10, 0}, {10, 0})}));
    EXPECT_EQ(f.editor.hitTest({0, 0.1}), Hit::segment(0));  // nearer segment 1, which loses
}

TEST(SketchEditorHitTest, ArcCentresArcSweepsAndStaleSelections) {
    // A counterclockwise half circle over the chord (10, 0)–(-10, 0): centre (0, 0), the sweep above.
    EditorFixture f(sketchOf({ProfileSegment::arc({10, 0}, {-10, 0}, 10, ArcDirection::counterclockwise)}));
    SketchEditor& e = f.editor;
    e.selection = {SketchSelection::segment(0), SketchSelection::segment(9)};  // 9 names nothing
    EXPECT_EQ(e.hitTest({0.3, 0.3}), Hit::arcCenter(0));
    EXPECT_EQ(e.hitTest({0, 10.5}), Hit::segment(0));
    EXPECT_EQ(e.hitTest({0, -10.5}), Hit::none());  // the other side of the circle is not the arc
}

TEST(SketchEditorHitTest, NoSegmentsMeansNoReferenceGeometry) {
    EditorFixture f(sketchOf({}, {}, {referenceOf(ProfileSegment::line({5, 0}, {5, 10}))}));
    EXPECT_EQ(f.editor.hitTest({5, 0}), Hit::none());
    EXPECT_EQ(f.editor.hitTest({0.5, 0}), Hit::originPoint());
}

TEST(SketchEditorSnap, NearestCandidateWithTiesToTheEarlier) {
    EditorFixture f(sketchOf({ProfileSegment::line({-10, 0}, {0, 0}), ProfileSegment::line({2, 0}, {10, 0}),
                              ProfileSegment::circle({20, 0}, 5)},
                             {}, {referenceOf(ProfileSegment::line({30, 0}, {30, 10}))}));
    SketchEditor& e = f.editor;
    // A point 1.0 from segment 0's end and segment 1's start snaps to the earlier.
    EXPECT_EQ(e.findSnapTarget({1, 0}), (SnapTarget{EndpointRef::end(0), {0, 0}}));
    EXPECT_EQ(e.findSnapTarget({1.5, 0}), (SnapTarget{EndpointRef::start(1), {2, 0}}));
    // A segment end at the origin beats the origin itself.
    EXPECT_EQ(e.findSnapTarget({0, 0}), (SnapTarget{EndpointRef::end(0), {0, 0}}));
    // A circle snaps at its centre, as its start.
    EXPECT_EQ(e.findSnapTarget({21, 1}), (SnapTarget{EndpointRef::start(2), {20, 0}}));
    // Reference points are numbered after the segments.
    EXPECT_EQ(e.findSnapTarget({30, 9}), (SnapTarget{EndpointRef::end(3), {30, 10}}));
    EXPECT_EQ(e.findSnapTarget({15, 15}), std::nullopt);
    EXPECT_EQ(e.findSnapTarget({2.9, 0.5}).value().endpointRef, EndpointRef::start(1));
}

TEST(SketchEditorSnap, TheOriginIsACandidate) {
    EditorFixture f(sketchOf({ProfileSegment::line({5, 5}, {10, 5})}));
    EXPECT_EQ(f.editor.findSnapTarget({0.5, -0.5}), (SnapTarget{EndpointRef::origin, {0, 0}}));
}

TEST(SketchEditorOverlay, HandlesOfSelectedAndHoveredSegments) {
    EditorFixture f(sketchOf({ProfileSegment::circle({1, 2}, 3), ProfileSegment::line({0, 0}, {4, 0}),
                              ProfileSegment::arc({10, 0}, {-10, 0}, 10, ArcDirection::counterclockwise)}));
    SketchEditor& e = f.editor;
    e.selection = {SketchSelection::segment(0), SketchSelection::segment(2), SketchSelection::segment(5)};
    Access::setHoveredHandle(e, HitTestResult::endHandle(1));
    using H = SketchEditor::HandlePosition;
    const std::vector<H> expected{{{1, 2}, false}, {{1, 2}, false}, {{1, 2}, true},  // a circle's centre thrice
                                  {{10, 0}, false}, {{-10, 0}, false}, {{0, 0}, true},
                                  {{4, 0}, false}};
    EXPECT_EQ(e.getHandlePositions(), expected);
    Access::setHoveredHandle(e, HitTestResult::startHandle(2));  // part of the selection already
    EXPECT_EQ(e.getHandlePositions().size(), 6u);
}

TEST(SketchEditorOverlay, GhostPreviewPerTool) {
    EditorFixture f(sketchOf({}));
    SketchEditor& e = f.editor;
    EXPECT_EQ(e.getGhostSegments(), std::nullopt);
    e.setMode(SketchEditorMode::drawRectangle());
    Access::setDrawState(e, DrawState::none(), Vec2d{5, 5});
    ASSERT_TRUE(e.getGhostSegments());
    EXPECT_EQ(e.getGhostSegments()->front(), ProfileSegment::line({15, 15}, {-5, 15}));

    e.setMode(SketchEditorMode::drawCircle());
    Access::setDrawState(e, DrawState::none(), Vec2d{1, 1});
    EXPECT_EQ(e.getGhostSegments(), std::optional(std::vector{ProfileSegment::circle({1, 1}, 10)}));

    e.setMode(SketchEditorMode::drawLine());
    Access::setDrawState(e, DrawState::none(), Vec2d{1, 1});
    EXPECT_EQ(e.getGhostSegments(), std::nullopt);
    Access::setDrawState(e, DrawState::firstPointPlaced({0, 0}), Vec2d{1, 1});
    EXPECT_EQ(e.getGhostSegments(), std::optional(std::vector{ProfileSegment::line({0, 0}, {1, 1})}));

    e.setMode(SketchEditorMode::drawArc());
    Access::setDrawState(e, DrawState::firstPointPlaced({0, 0}), Vec2d{30, 0});
    EXPECT_EQ(e.getGhostSegments(),
              std::optional(std::vector{ProfileSegment::arc({0, 0}, {30, 0}, 15.01, ArcDirection::counterclockwise)}));
    Access::setDrawState(e, DrawState::firstPointPlaced({0, 0}), Vec2d{4, 0});
    EXPECT_EQ(e.getGhostSegments()->front().radius(), 10);  // never below the default radius
    Access::setDrawState(e, DrawState::arcAdjustingRadius({0, 0}, {4, 0}, 7, ArcDirection::clockwise), Vec2d{9, 9});
    EXPECT_EQ(e.getGhostSegments(), std::optional(std::vector{ProfileSegment::arc({0, 0}, {4, 0}, 7, ArcDirection::clockwise)}));
    Access::setDrawState(e, DrawState::arcAdjustingRadius({0, 0}, {4, 0}, 7, ArcDirection::clockwise), std::nullopt);
    EXPECT_EQ(e.getGhostSegments(), std::nullopt);
}

TEST(SketchEditorOverlay, ArcCentreRule) {
    EXPECT_EQ(SketchEditor::calculateArcCenter({0, 0}, {8, 0}, 5, ccw), (Vec2d{4, 3}));
    EXPECT_EQ(SketchEditor::calculateArcCenter({0, 0}, {8, 0}, 5, cw), (Vec2d{4, -3}));
    EXPECT_EQ(SketchEditor::calculateArcCenter({0, 0}, {8, 0}, 2, ccw), (Vec2d{4, 0}));  // radius below half the chord
    EXPECT_EQ(SketchEditor::calculateArcCenter({3, 3}, {3, 3 + 1e-10}, 5, ccw), (Vec2d{3, 3}));  // ends meet
}

}  // namespace
}  // namespace zintrel::sketcheditortest
