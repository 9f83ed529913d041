// Selection by clicks (with and without Shift), handle clicks on release, the right-click rule and
// the box that selects by touch.
#include "SketchEditorTestSupport.hpp"

namespace zintrel::sketcheditortest::selectiontests {
namespace {

const KeyModifiers shift = KeyModifiers::shift;

// Three horizontal lines 10 apart and a vertical one.
Sketch lines() {
    return sketchOf({ProfileSegment::line({-10, 10}, {10, 10}), ProfileSegment::line({-10, 20}, {10, 20}),
                     ProfileSegment::line({-10, 30}, {10, 30}), ProfileSegment::line({20, 0}, {20, 40})});
}

std::set<SketchSelection> segments(std::initializer_list<std::int64_t> indices) {
    std::set<SketchSelection> s;
    for (const std::int64_t i : indices) s.insert(SketchSelection::segment(i));
    return s;
}

TEST(SketchEditorSelection, SegmentClicks) {
    EditorFixture f(lines());
    SketchEditor& e = f.editor;
    e.selection = segments({0, 1, 2});
    // A plain click on a selected segment keeps the whole selection (it is about to move).
    EXPECT_EQ(Access::press(e, {0, 20}), EditorAction::none());
    EXPECT_EQ(e.selection, segments({0, 1, 2}));
    Access::release(e);
    // Shift toggles.
    EXPECT_EQ(Access::press(e, {0, 20}, shift), EditorAction::selectionChanged());
    EXPECT_EQ(e.selection, segments({0, 2}));
    Access::release(e);
    EXPECT_EQ(Access::press(e, {20, 5}, shift), EditorAction::selectionChanged());
    EXPECT_EQ(e.selection, segments({0, 2, 3}));
    Access::release(e);
    // Shift on empty space keeps the selection.
    EXPECT_EQ(Access::press(e, {50, 50}, shift), EditorAction::none());
    EXPECT_EQ(e.selection, segments({0, 2, 3}));
    // An unselected segment replaces it.
    EXPECT_EQ(Access::press(e, {0, 20}), EditorAction::selectionChanged());
    EXPECT_EQ(e.selection, segments({1}));
    Access::release(e);
    // Empty space empties it; a second time nothing changes.
    EXPECT_EQ(Access::press(e, {50, 50}), EditorAction::selectionChanged());
    EXPECT_TRUE(e.selection.empty());
    EXPECT_EQ(Access::press(e, {50, 50}), EditorAction::none());
}

TEST(SketchEditorSelection, HandleClicksSelectPointsOnRelease) {
    EditorFixture f(lines());
    SketchEditor& e = f.editor;
    // The press only arms; the release selects.
    EXPECT_EQ(Access::press(e, {-10, 10}), EditorAction::none());
    EXPECT_TRUE(e.selection.empty());
    EXPECT_EQ(Access::release(e), EditorAction::selectionChanged());
    EXPECT_EQ(e.selectedEndpoints(), std::vector{EndpointRef::start(0)});
    EXPECT_EQ(e.firstSelectedEndpoint(), EndpointRef::start(0));
    // Clicking the only selected point changes nothing.
    Access::press(e, {-10, 10});
    EXPECT_EQ(Access::release(e), EditorAction::none());

    // Shift at the press adds, and the first point stays the first.
    Access::press(e, {10, 20}, shift);
    EXPECT_EQ(Access::release(e), EditorAction::selectionChanged());
    Access::press(e, {10, 30}, shift);
    Access::release(e);
    EXPECT_EQ(e.selectedEndpoints().size(), 3u);
    EXPECT_EQ(e.firstSelectedEndpoint(), EndpointRef::start(0));

    // Shift-clicking the first of three removes it; another of the remaining two becomes first.
    Access::press(e, {-10, 10}, shift);
    Access::release(e);
    EXPECT_EQ(e.selectedEndpoints(), (std::vector{EndpointRef::end(1), EndpointRef::end(2)}));
    EXPECT_EQ(e.firstSelectedEndpoint(), EndpointRef::end(1));

    // A plain click on one point of several narrows the selection to it.
    Access::press(e, {10, 30});
    EXPECT_EQ(Access::release(e), EditorAction::selectionChanged());
    EXPECT_EQ(e.selectedEndpoints(), std::vector{EndpointRef::end(2)});
    EXPECT_EQ(e.firstSelectedEndpoint(), EndpointRef::end(2));
}

TEST(SketchEditorSelection, TheOriginIsAPoint) {
    EditorFixture f(lines());
    SketchEditor& e = f.editor;
    EXPECT_EQ(Access::press(e, {0.5, 0.5}), EditorAction::selectionChanged());
    EXPECT_EQ(e.selection, std::set{SketchSelection::endpoint(EndpointRef::origin)});
    EXPECT_EQ(e.firstSelectedEndpoint(), EndpointRef::origin);
}

TEST(SketchEditorSelection, RightClickRule) {
    EditorFixture f(lines());
    SketchEditor& e = f.editor;
    e.selection = segments({0, 1});
    // An already selected segment keeps the multiple selection for the menu.
    EXPECT_EQ(Access::rightClickSelect(e, {0, 20}), EditorAction::none());
    EXPECT_EQ(e.selection, segments({0, 1}));
    // The origin joins the selection.
    EXPECT_EQ(Access::rightClickSelect(e, {0.5, -0.5}), EditorAction::selectionChanged());
    EXPECT_EQ(e.selection.size(), 3u);
    EXPECT_EQ(e.firstSelectedEndpoint(), EndpointRef::origin);
    EXPECT_EQ(Access::rightClickSelect(e, {0.5, -0.5}), EditorAction::none());
    // An unselected handle or segment is selected alone.
    EXPECT_EQ(Access::rightClickSelect(e, {20, 40}), EditorAction::selectionChanged());
    EXPECT_EQ(e.selection, std::set{SketchSelection::endpoint(EndpointRef::end(3))});
    EXPECT_EQ(Access::rightClickSelect(e, {0, 30}), EditorAction::selectionChanged());
    EXPECT_EQ(e.selection, segments({2}));
    EXPECT_EQ(e.firstSelectedEndpoint(), std::nullopt);
    EXPECT_EQ(Access::rightClickSelect(e, {50, 50}), EditorAction::none());
}

TEST(SketchEditorBoxSelection, BoxesSelectByTouch) {
    const ArcDirection ccw = ArcDirection::counterclockwise;
    // 0: a circle of radius 10 about (0, 0); 1: a half circle above the chord (40, 0)–(60, 0);
    // 2: a line (100, 0)–(110, 10); 3: a fillet like 1, moved to x 140.
    const Sketch sketch = sketchOf({ProfileSegment::circle({0, 0}, 10), ProfileSegment::arc({60, 0}, {40, 0}, 10, ccw),
                                    ProfileSegment::line({100, 0}, {110, 10}),
                                    ProfileSegment::fillet({160, 0}, {140, 0}, 10, ccw)});
    const struct {
        const char* name;
        Vec2d from, to;
        std::set<SketchSelection> expected;
    } cases[] = {
        {"inside the circle", {-1, -1}, {1, 1}, segments({0})},
        {"across the circle's ring", {8, -1}, {12, 1}, segments({0})},
        {"in the circle's box corner, off its disc", {8, 8}, {9.5, 9.5}, {}},
        {"inside the arc's chord region", {48, 1}, {52, 5}, {}},
        {"across the arc's top", {49, 9}, {51, 11}, segments({1})},
        {"around an arc end", {59, -1}, {61, 1}, segments({1})},
        {"a line's end point only", {110, 10}, {115, 15}, segments({2})},
        {"a box crossing a line with no end inside", {104, -2}, {106, 20}, segments({2})},
        {"a fillet's top", {149, 9}, {151, 11}, segments({3})},
        {"everything", {-20, -20}, {200, 20}, segments({0, 1, 2, 3})},
        {"empty space", {300, 300}, {310, 310}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f(sketch);
        f.editor.selection = {SketchSelection::endpoint(EndpointRef::start(2))};
        Access::box(f.editor, c.from, c.to, false);
        EXPECT_EQ(f.editor.selection, c.expected);  // a plain box drops selected points too
        EXPECT_EQ(f.editor.getBoxSelectionRect(), std::nullopt);
    }
}

TEST(SketchEditorBoxSelection, ShiftBoxesToggle) {
    EditorFixture f(lines());
    SketchEditor& e = f.editor;
    e.selection = segments({0, 1});
    // Over two selected segments: both go.
    Access::box(e, {0, 5}, {1, 25}, true);
    EXPECT_TRUE(e.selection.empty());
    // Over one selected and one unselected: both are selected.
    e.selection = segments({0});
    Access::box(e, {0, 5}, {1, 25}, true);
    EXPECT_EQ(e.selection, segments({0, 1}));
    // Over nothing: nothing changes.
    Access::box(e, {50, 50}, {60, 60}, true);
    EXPECT_EQ(e.selection, segments({0, 1}));
}

TEST(SketchEditorBoxSelection, ConstructionCountsReferencesDoNot) {
    Sketch sketch = sketchOf({ProfileSegment::line({0, 0}, {10, 0})}, {},
                             {referenceOf(ProfileSegment::line({0, 5}, {10, 5}))});
    sketch.setConstruction(true, 0);
    EditorFixture f(sketch);
    Access::box(f.editor, {4, -1}, {6, 6}, false);
    EXPECT_EQ(f.editor.selection, segments({0}));
}

}  // namespace
}  // namespace zintrel::sketcheditortest::selectiontests
