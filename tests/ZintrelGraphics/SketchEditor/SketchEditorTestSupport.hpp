// What the sketch editor tests share: a stand-in camera host, an editor set up as the sketch view
// sets it up (view 1000 × 500, visible height 100, thresholds from that height), the door to the
// editor's private pointer steps, small sketch builders and readable actions in failure messages.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <ostream>
#include <vector>

#include "ZintrelCore/Sketch/Sketch.hpp"
#include "ZintrelGraphics/SketchEditor/SketchEditor.hpp"

namespace zintrel {

inline void PrintTo(const EditorAction& action, std::ostream* os) { *os << describe(action); }

// The door to the editor's private pointer steps.
class SketchEditorTestAccess {
public:
    static EditorAction press(SketchEditor& editor, Vec2d p, KeyModifiers modifiers = KeyModifiers::none) {
        return editor.handleSelectModeDown(p, modifiers);
    }
    static EditorAction drag(SketchEditor& editor, Vec2d delta) { return editor.handlePointerDrag(delta); }
    static EditorAction release(SketchEditor& editor) { return editor.handleLeftPointerUp(); }
    static EditorAction rightClickSelect(SketchEditor& editor, Vec2d p) {
        return editor.applyRightClickSelection(editor.hitTest(p));
    }
    static void box(SketchEditor& editor, Vec2d from, Vec2d to, bool addToExisting) {
        editor.boxSelectionStart_ = from;
        editor.boxSelectionEnd_ = to;
        editor.boxSelectionAddToExisting_ = addToExisting;
        editor.finishBoxSelection();
    }
    static void clearClipboard() { SketchEditor::clipboard_.reset(); }
    // How many of the editor's solves translated the sketch anew.
    static std::int64_t translations(const SketchEditor& editor) { return editor.solveCache_.translations(); }
    // How many of them did the solver's symbolic work anew.
    static std::int64_t preparations(const SketchEditor& editor) { return editor.solveCache_.preparations(); }
    static Vec2d screenToWorld(const SketchEditor& editor, float x, float y) { return editor.screenToWorld(x, y); }
    static Vec2d screenDeltaToWorld(const SketchEditor& editor, float dx, float dy) {
        return editor.screenDeltaToWorld(dx, dy);
    }
    static std::set<std::int64_t> connected(const SketchEditor& editor, std::int64_t i) {
        return editor.connectedSegmentIndices(i);
    }
    static void translate(SketchEditor& editor, const std::set<std::int64_t>& indices, Vec2d by) {
        editor.translateSegments(indices, by);
    }
    static void setDrawState(SketchEditor& editor, DrawState state, std::optional<Vec2d> ghost) {
        editor.drawState_ = state;
        editor.ghostPosition_ = ghost;
    }
    static void setDragState(SketchEditor& editor, std::optional<DragState> state) { editor.dragState_ = state; }
    static void setHoveredHandle(SketchEditor& editor, std::optional<HitTestResult> handle) {
        editor.hoveredHandle_ = handle;
    }
};

namespace sketcheditortest {

inline constexpr double pi = std::numbers::pi;
inline const ArcDirection ccw = ArcDirection::counterclockwise;
inline const ArcDirection cw = ArcDirection::clockwise;

using DOdi::EndpointRef;
using DOdi::GeometryRef;
using DOdi::ProfileSegment;
using DOdi::Sketch;
using DOdi::SketchConstraint;
using Access = SketchEditorTestAccess;

// The sketch view's camera as the editor sees it.
class FakeScene : public SketchEditorSceneProvider {
public:
    Vec2f position{0, 0};
    float zoom = 100;
    float aspect = 2;
    Vec2f cameraPosition() const override { return position; }
    float cameraZoom() const override { return zoom; }
    float cameraAspectRatio() const override { return aspect; }
};

inline Sketch sketchOf(std::vector<ProfileSegment> segments, std::vector<SketchConstraint> constraints = {},
                       std::vector<DOdi::ReferenceElement> references = {}) {
    return Sketch(UUID(), "Sketch", DOdi::SketchPlane::xy, std::move(segments), std::move(constraints), {},
                  std::move(references));
}

inline DOdi::ReferenceElement referenceOf(ProfileSegment segment) { return {UUID(), UUID(), segment, false}; }

// An editor on a 1000 × 500 view showing 100 units of height, thresholds set from that height as
// the sketch view sets them (hit 3, handles 1.5, snap 3), with the solver bridge.
struct EditorFixture {
    std::shared_ptr<FakeScene> scene = std::make_shared<FakeScene>();
    SketchEditor editor;

    explicit EditorFixture(Sketch sketch, bool withBridge = true) : editor(std::move(sketch), scene) {
        editor.setViewSize(1000, 500);
        editor.hitThreshold = 3;
        editor.handleRadius = 1.5;
        editor.snapThreshold = 3;
        if (withBridge) editor.constraintBridge.emplace(ConstraintSolver());
    }
};

// How far a stored constraint is from holding, measured on the geometry as with a ruler (tangency
// and fixed points give 0: the tests that make them check them).
double constraintError(const Sketch& sketch, const SketchConstraint& c);

inline double largestConstraintError(const Sketch& sketch) {
    double worst = 0;
    for (const SketchConstraint& c : sketch.constraints()) worst = std::max(worst, constraintError(sketch, c));
    return worst;
}

inline void expectNear(Vec2d actual, Vec2d expected, double tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

inline EditorAction actions(std::vector<EditorAction> list) { return EditorAction::multiple(std::move(list)); }
inline EditorAction discreteEdit() { return actions({EditorAction::checkpointReached(), EditorAction::sketchModified()}); }

// Events through handleInput, given in sketch units on the fixture's view (1000 × 500 showing
// 100 × 50 about the origin: 5 view units per sketch unit, view y downwards).
struct Script {
    SketchEditor& editor;

    static float viewX(double x) { return static_cast<float>((x + 100) * 5); }
    static float viewY(double y) { return static_cast<float>((50 - y) * 5); }

    EditorAction press(Vec2d p, PointerButton button = PointerButton::left, KeyModifiers modifiers = KeyModifiers::none,
                       std::int64_t clickCount = 1) {
        return editor.handleInput(InputEvent::PointerDown{viewX(p.x), viewY(p.y), button, modifiers, clickCount});
    }
    EditorAction release(Vec2d p, PointerButton button = PointerButton::left) {
        return editor.handleInput(InputEvent::PointerUp{viewX(p.x), viewY(p.y), button});
    }
    EditorAction drag(Vec2d delta, PointerButton button = PointerButton::left) {
        return editor.handleInput(
            InputEvent::PointerDrag{static_cast<float>(delta.x * 5), static_cast<float>(-delta.y * 5), button});
    }
    EditorAction move(Vec2d p) { return editor.handleInput(InputEvent::PointerMove{viewX(p.x), viewY(p.y)}); }
    EditorAction key(KeyCode code) { return editor.handleInput(InputEvent::KeyDown{code, KeyModifiers::none}); }
    // A press and release on one spot.
    EditorAction click(Vec2d p, KeyModifiers modifiers = KeyModifiers::none) {
        const EditorAction pressed = press(p, PointerButton::left, modifiers);
        release(p);
        return pressed;
    }
};

}  // namespace sketcheditortest
}  // namespace zintrel
