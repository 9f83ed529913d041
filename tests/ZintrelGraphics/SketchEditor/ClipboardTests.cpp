// Copy, cut and paste through the clipboard every editor of the process shares, with and without
// constraints, and what they do with selections that hold no segment or stale indices.
#include "SketchEditorTestSupport.hpp"

namespace zintrel::sketcheditortest {
namespace {

// Lines 0 to 7 along the x axis, each 5 long, 10 apart; 2 ⟂ 5, 5 tied to 7, 2 tied to the origin, 5
// tied to reference element 0 (index 8).
Sketch eightLines() {
    std::vector<ProfileSegment> lines;
    for (int k = 0; k < 8; ++k) lines.push_back(ProfileSegment::line({10.0 * k, 0}, {10.0 * k + 5, 0}));
    return sketchOf(lines,
                    {SketchConstraint::perpendicular(2, 5), SketchConstraint::coincident(EndpointRef::end(5), EndpointRef::start(7)),
                     SketchConstraint::coincident(EndpointRef::start(2), EndpointRef::origin),
                     SketchConstraint::coincident(EndpointRef::start(5), EndpointRef::start(8)),
                     SketchConstraint::horizontal(5)},
                    {referenceOf(ProfileSegment::line({-50, 0}, {-50, 5}))});
}

// Moves the pointer to a sketch position exactly: the camera centred there, the pointer in the
// view's middle.
void pointAt(EditorFixture& f, Vec2d p) {
    f.scene->position = {static_cast<float>(p.x), static_cast<float>(p.y)};
    Script{f.editor}.move({0, 0});
    f.scene->position = {0, 0};
}

TEST(SketchEditorClipboard, CopyKeepsTheConstraintsAmongTheCopiedSegments) {
    SketchEditorTestAccess::clearClipboard();
    EditorFixture f(eightLines());
    SketchEditor& e = f.editor;
    EXPECT_FALSE(e.canPaste());
    EXPECT_FALSE(e.canCopy());
    e.selection = {SketchSelection::segment(5), SketchSelection::segment(2), SketchSelection::segment(40)};
    EXPECT_TRUE(e.canCopy());
    EXPECT_EQ(e.copySelection(), EditorAction::none());
    EXPECT_TRUE(e.canPaste());

    EditorFixture g(sketchOf({ProfileSegment::circle({0, 0}, 1)}));
    pointAt(g, {100, 100});
    EXPECT_EQ(g.editor.pasteClipboard(), actions({EditorAction::checkpointReached(), EditorAction::selectionChanged(),
                                                  EditorAction::sketchModified()}));
    // Lines 2 and 5 pasted at 1 and 2; the perpendicular, the horizontal and the tie to the origin
    // came along, the ties to line 7 and to reference geometry did not.
    const auto& segments = g.editor.sketch.segments();
    ASSERT_EQ(segments.size(), 3u);
    // The four ends' mean (37.5, 0) lands on the pointer.
    EXPECT_EQ(segments[1], ProfileSegment::line({82.5, 100}, {87.5, 100}));
    EXPECT_EQ(segments[2], ProfileSegment::line({112.5, 100}, {117.5, 100}));
    EXPECT_EQ(g.editor.sketch.constraints(),
              (std::vector{SketchConstraint::perpendicular(1, 2),
                           SketchConstraint::coincident(EndpointRef::start(1), EndpointRef::origin),
                           SketchConstraint::horizontal(2)}));
    EXPECT_EQ(g.editor.selection, (std::set{SketchSelection::segment(1), SketchSelection::segment(2)}));
}

TEST(SketchEditorClipboard, PastesCentreOnThePointerAndRepeat) {
    EditorFixture f(sketchOf({ProfileSegment::line({0, 0}, {10, 0}), ProfileSegment::circle({5, 9}, 2)}));
    SketchEditor& e = f.editor;
    e.selection = {SketchSelection::segment(0), SketchSelection::segment(1)};
    e.copySelection();
    pointAt(f, {100, 100});
    e.pasteClipboardGeometryOnly();
    EXPECT_EQ(e.sketch.segments()[2], ProfileSegment::line({95, 97}, {105, 97}));
    EXPECT_EQ(e.sketch.segments()[3], ProfileSegment::circle({100, 106}, 2));
    pointAt(f, {-20, 0});
    e.pasteClipboard();
    ASSERT_EQ(e.sketch.segments().size(), 6u);
    EXPECT_EQ(e.sketch.segments()[4], ProfileSegment::line({-25, -3}, {-15, -3}));
    EXPECT_EQ(e.selection, (std::set{SketchSelection::segment(4), SketchSelection::segment(5)}));
}

TEST(SketchEditorClipboard, GeometryOnlyPasteAddsNoConstraints) {
    EditorFixture f(eightLines());
    f.editor.selection = {SketchSelection::segment(2), SketchSelection::segment(5)};
    f.editor.copySelection();
    const std::size_t before = f.editor.sketch.constraints().size();
    f.editor.pasteClipboardGeometryOnly();
    EXPECT_EQ(f.editor.sketch.segments().size(), 10u);
    EXPECT_EQ(f.editor.sketch.constraints().size(), before);
}

TEST(SketchEditorClipboard, CutIsCopyThenDelete) {
    EditorFixture f(eightLines());
    SketchEditor& e = f.editor;
    e.selection = {SketchSelection::segment(2)};
    EXPECT_EQ(e.cutSelection(), actions({EditorAction::checkpointReached(), EditorAction::selectionChanged(),
                                         EditorAction::hoverChanged(), EditorAction::sketchModified()}));
    EXPECT_EQ(e.sketch.segments().size(), 7u);
    e.pasteClipboard();
    EXPECT_EQ(e.sketch.segments().size(), 8u);
    EXPECT_EQ(e.sketch.constraints().back(), SketchConstraint::coincident(EndpointRef::start(7), EndpointRef::origin));
}

TEST(SketchEditorClipboard, PointsAndStaleIndicesCopyNothing) {
    EditorFixture f(eightLines());
    SketchEditor& e = f.editor;
    e.selection = {SketchSelection::segment(3)};
    e.copySelection();
    // Only points, or only indices that name nothing: copy keeps the previous clipboard.
    for (const std::set<SketchSelection>& selection :
         {std::set{SketchSelection::endpoint(EndpointRef::start(0))},
          std::set{SketchSelection::segment(8), SketchSelection::segment(99), SketchSelection::segment(-3)}}) {
        e.selection = selection;
        EXPECT_EQ(e.copySelection(), EditorAction::none());
        const Sketch before = e.sketch;
        if (selection.begin()->kind == SketchSelection::Kind::endpoint) {
            EXPECT_FALSE(e.canCopy());
            EXPECT_EQ(e.cutSelection(), EditorAction::none());
            EXPECT_EQ(e.deleteSelection(), EditorAction::none());
        } else {
            // Stale indices delete nothing, but the selection is emptied.
            EXPECT_EQ(e.deleteSelection().kind, EditorAction::Kind::multiple);
        }
        EXPECT_EQ(e.sketch, before);
    }
    pointAt(f, {35, 0});
    e.pasteClipboardGeometryOnly();
    EXPECT_EQ(e.sketch.segments().back(), ProfileSegment::line({32.5, 0}, {37.5, 0}));
}

}  // namespace
}  // namespace zintrel::sketcheditortest
