/*
 * Checks how two cameras turn input events into view and projection matrices. The tests build a
 * camera, feed it events through handleInput or call its methods directly, then compare public
 * fields and matrices with values worked out by hand. Drags depend on state: an earlier press
 * decides what a later drag does, so the order of events within a test matters. The orbit tests
 * cover turning, rolling, panning, zoom limits and saving and restoring a view. The pan-zoom tests
 * project world points to pixels, to show that content stays under the cursor or follows the
 * pointer.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ModelTestSupport.hpp"

#include "ZintrelGraphics/Model/OrbitCamera.hpp"
#include "ZintrelGraphics/Model/PanZoomCamera.hpp"

namespace zintrel {
namespace {

InputEvent down(PointerButton button) { return InputEvent::PointerDown{10, 20, button, KeyModifiers::none, 1}; }
InputEvent up(PointerButton button) { return InputEvent::PointerUp{10, 20, button}; }
InputEvent drag(float dx, float dy, PointerButton button) { return InputEvent::PointerDrag{dx, dy, button}; }

TEST(OrbitCamera, NewCameraLooksDownMinusZFromItsDistance) {
    const OrbitCamera camera({0, 0, 0}, 5);
    EXPECT_EQ(camera.getPosition(), Vec3f(0, 0, 5));
    EXPECT_EQ(camera.viewRight(), Vec3f(1, 0, 0));
    EXPECT_EQ(camera.viewUp(), Vec3f(0, 1, 0));
    Mat4f translation;
    // The view moves the world by the negated eye position: an eye at z = 5 puts -5 in the
    // translation column, and the rotation part stays the identity.
    translation.columns[3] = {0, 0, -5, 1};
    EXPECT_EQ(camera.getViewMatrix(), translation);
    EXPECT_FLOAT_EQ(camera.aspectRatio, 1.7777778f);
    const Mat4f projection = camera.getProjectionMatrix();
    // The camera's projection has the y scale of the plain perspective matrix with its sign
    // flipped, so clip-space y grows downwards.
    EXPECT_EQ(projection(1, 1), -matrix_perspective_right_hand(renderPi / 4, camera.aspectRatio, 1, 10000)(1, 1));
}

TEST(OrbitCamera, LeftDragTurnsAboutTheUpAxisAndKeepsTheDistance) {
    OrbitCamera camera({0, 0, 0}, 10);
    EXPECT_TRUE(camera.handleInput(down(PointerButton::left)));
    EXPECT_TRUE(camera.handleInput(drag(100, 0, PointerButton::left)));
    // 100 units of drag turn the camera by 0.5 radians, which is 0.005 per unit at the default
    // sensitivity. Dragging right moves the eye towards -x: from (0, 0, 10) to about (-4.79, 0,
    // 8.78).
    expectNear(camera.getPosition(), {-std::sin(0.5f) * 10, 0, std::cos(0.5f) * 10}, 1e-5f);

    // Any sequence of turns, rolls and pans leaves the eye at `distance` from the target, and the
    // view matrix agrees with the look-at of the same eye, target and up.
    camera.target = {1, 2, 3};
    for (int step = 0; step < 20; ++step) {
        // The remainders give a fixed, repeatable mix of steps, -6 to 6 across and -5 to 5 down.
        // The left press above is still in force, so these drags turn the camera although they
        // name the right button.
        camera.handleInput(drag(static_cast<float>(step * 7 % 13) - 6, static_cast<float>(step * 5 % 11) - 5,
                                PointerButton::right));  // the button of the drag does not route it
        camera.handleInput(InputEvent::Rotate{0.05f});
        // The tolerance leaves room for float rounding that builds up over the 20 turns and rolls.
        EXPECT_NEAR(length(camera.getPosition() - camera.target), 10, 1e-3f);
    }
    // Passing the camera's own up vector carries the accumulated roll into the look-at; a fixed
    // world up would give a different matrix.
    expectNear(camera.getViewMatrix(),
               matrix_look_at_right_hand(camera.getPosition(), camera.target, camera.viewUp()), 1e-3f);
}

TEST(OrbitCamera, InputTable) {
    struct Row {
        const char* name;
        std::vector<InputEvent> before;
        InputEvent event;
        bool consumed;
        bool changes;
    };
    // Each row gives the events sent first, the event under test, whether handleInput reports it
    // as consumed, and whether the view changes. The two flags are separate: a press is consumed
    // without moving anything. The drags all name the left button, so the differing results come
    // from the earlier presses. Releasing the right button also ends a drag begun with the left
    // one.
    const std::vector<Row> rows{
        {"right drag", {down(PointerButton::right)}, drag(5, 5, PointerButton::left), false, false},
        {"drag before any press", {}, drag(5, 5, PointerButton::left), false, false},
        {"drag after release", {down(PointerButton::left), up(PointerButton::right)}, drag(5, 5, PointerButton::left),
         false, false},
        {"pointer move", {}, InputEvent::PointerMove{1, 2}, false, false},
        {"key press", {}, InputEvent::KeyDown{KeyCode::escape, KeyModifiers::none}, false, false},
        {"middle drag", {down(PointerButton::middle)}, drag(5, 5, PointerButton::left), true, true},
        {"scroll", {}, InputEvent::Scroll{2, 0, 0}, true, true},
        {"pan gesture", {}, InputEvent::Pan{3, 4}, true, true},
        {"rotation gesture", {}, InputEvent::Rotate{0.2f}, true, true},
        {"press", {}, down(PointerButton::right), true, false},
        {"release", {}, up(PointerButton::left), true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new camera for each row keeps the drag state of one row out of the next.
        OrbitCamera camera({1, 2, 3}, 20);
        for (const InputEvent& event : row.before) camera.handleInput(event);
        const Mat4f before = camera.getViewMatrix();
        EXPECT_EQ(camera.handleInput(row.event), row.consumed);
        // The view matrix depends on target, distance and rotation together, so one exact
        // comparison catches a change to any of them.
        EXPECT_EQ(camera.getViewMatrix() != before, row.changes);
    }
}

TEST(OrbitCamera, ZoomStepsOutsideTheLimitsAreDropped) {
    OrbitCamera camera({0, 0, 0}, 3);
    // Scrolling by 2 takes the distance from 3 to 1, which is exactly the lower limit and is still
    // accepted.
    camera.handleInput(InputEvent::Scroll{2, 100, 100});
    EXPECT_EQ(camera.distance, 1);
    camera.handleInput(InputEvent::Scroll{2, 100, 100});  // candidate -1
    EXPECT_EQ(camera.distance, 1);
    camera.distance = 5;
    // A negative zoom moves away from the target. The candidate 5 + 20000 lies above the upper
    // limit, so the step is dropped and not clamped to that limit.
    camera.zoom(-20000);
    EXPECT_EQ(camera.distance, 5);
    // A NaN step makes a NaN candidate, which must be dropped too; once stored it would spoil the
    // distance for good.
    camera.zoom(std::nanf(""));
    EXPECT_EQ(camera.distance, 5);
}

TEST(OrbitCamera, PanStepGrowsWithTheDistance) {
    OrbitCamera camera({0, 0, 0}, 200);
    camera.handleInput(down(PointerButton::middle));
    camera.handleInput(drag(10, 0, PointerButton::middle));
    // The step per unit is 0.001 times the distance: 0.001 * 200 = 0.2, so 10 units move the
    // target by 2. The target moves against the drag in x, so the content follows the pointer.
    expectNear(camera.target, {-2, 0, 0}, 1e-5f);
    // Below distance 1 the factor stays at its floor: 0.001 per unit.
    camera.target = {0, 0, 0};
    camera.distance = 0.2f;
    camera.pan(0, 10);
    expectNear(camera.target, {0, 0.01f, 0}, 1e-7f);
    // With a NaN distance the pan factor falls back to the same floor, so the target stays finite.
    camera.distance = std::nanf("");
    camera.target = {0, 0, 0};
    camera.pan(0, 10);
    expectNear(camera.target, {0, 0.01f, 0}, 1e-7f);
}

TEST(OrbitCamera, RotationGestureEqualsRoll) {
    OrbitCamera gesture({0, 0, 0}, 10);
    OrbitCamera direct({0, 0, 0}, 10);
    gesture.rotate(30, -12);
    direct.rotate(30, -12);
    gesture.handleInput(InputEvent::Rotate{0.4f});
    direct.roll(0.4f);
    // Exact equality holds because both cameras go through the same sequence of operations from
    // the same start.
    EXPECT_EQ(gesture.rotation, direct.rotation);
}

TEST(OrbitCamera, ResetKeepsSensitivitiesAndDragState) {
    OrbitCamera camera({0, 0, 0}, 10);
    camera.rotationSensitivity = 0.01f;
    camera.handleInput(down(PointerButton::left));
    // Turning first makes the identity check after the reset meaningful.
    camera.rotate(40, 40);
    camera.reset({1, 1, 1}, 0.1f);  // not range-checked
    EXPECT_EQ(camera.rotation, Quatf::identity());
    EXPECT_EQ(camera.distance, 0.1f);
    EXPECT_EQ(camera.rotationSensitivity, 0.01f);
    // The drag turns the camera even though it names the middle button: reset kept the left press,
    // and the press decides the action.
    EXPECT_TRUE(camera.handleInput(drag(1, 0, PointerButton::middle)));  // still dragging with the left button
    EXPECT_NE(camera.rotation, Quatf::identity());
}

TEST(OrbitCamera, SavedStateRestoresTheSameView) {
    OrbitCamera camera({1, -2, 3}, 150);
    camera.rotate(37, -12);
    camera.roll(0.3f);
    camera.pan(4, 9);
    const DOdi::CameraState saved = camera.getCameraState();
    EXPECT_EQ(saved.target, camera.target);
    EXPECT_EQ(saved.distance, 150);
    EXPECT_EQ(saved.rotation, camera.rotation.vector());
    const Mat4f view = camera.getViewMatrix();

    camera.rotate(-80, 44);
    camera.zoom(30);
    camera.pan(-7, 2);
    // Stops here if the moves left the view unchanged, since the restore below would then prove
    // nothing.
    ASSERT_NE(camera.getViewMatrix(), view);
    camera.applyCameraState(saved);
    // Exact equality requires the state to carry target, distance and rotation without rounding or
    // renormalising.
    EXPECT_EQ(camera.getViewMatrix(), view);

    // A fresh camera restored from the state shows the same view too.
    OrbitCamera other({0, 0, 0}, 200);
    // This camera starts with another target, distance and rotation, so the saved state alone must
    // determine the view.
    other.applyCameraState(saved);
    EXPECT_EQ(other.getViewMatrix(), view);
}

TEST(OrbitCamera, AppliedStateIsTakenAsItIs) {
    OrbitCamera camera({0, 0, 0}, 10);
    camera.handleInput(down(PointerButton::left));
    DOdi::CameraState state;
    state.target = {1, 2, 3};
    state.distance = 0.1f;  // below minDistance
    state.rotation = {0, 0, 0, 2};  // not of unit length
    camera.applyCameraState(state);
    EXPECT_EQ(camera.distance, 0.1f);
    EXPECT_EQ(camera.rotation, Quatf(0, 0, 0, 2));
    camera.rotation = Quatf::identity();
    // The limits apply to the candidate, not to the current distance. From 0.1 a step to 0.3 is
    // dropped, while a step to 1.1 lands inside the range and is taken, so a camera restored
    // outside the limits can still get back in.
    camera.zoom(-0.2f);  // candidate 0.3 lies below the limit
    EXPECT_EQ(camera.distance, 0.1f);
    camera.zoom(-1);
    EXPECT_FLOAT_EQ(camera.distance, 1.1f);
    EXPECT_TRUE(camera.handleInput(drag(1, 0, PointerButton::left)));  // still dragging
}

// Where the world point lands on screen, in view pixels from the top-left corner.
Vec2f toPixels(const PanZoomCamera& camera, Vec3f world) {
    // Dividing by w gives coordinates from -1 to 1, which are then scaled to the view size. The y
    // coordinate needs no flip here because the projection already points y down.
    const Vec4f clip = camera.getProjectionMatrix() * (camera.getViewMatrix() * Vec4f(world.x, world.y, world.z, 1));
    return {(clip.x / clip.w + 1) / 2 * camera.viewWidth, (clip.y / clip.w + 1) / 2 * camera.viewHeight};
}

// With the default orthographicSize of 100 and an aspect ratio of 1.5, the view shows 150 by 100
// world units. One pixel is then 100 / 800 = 0.125 units, the scale behind the numbers in the
// tests below.
PanZoomCamera sketchCamera() {
    PanZoomCamera camera;
    camera.position = {3, -2, 10};
    camera.setViewSize(1200, 800);
    return camera;
}

TEST(PanZoomCamera, ZoomAboutTheCursor) {
    struct Row {
        float delta, cursorX, cursorY;
        float size;
        Vec2f position;
    };
    // First row: the cursor is over world point (-34.5, 23). At size 90 the half extents are 67.5
    // and 45, and the cursor sits half of each from the centre, so the centre becomes (-34.5 +
    // 33.75, 23 - 22.5) = (-0.75, 0.5). In the second row the cursor is at the centre and the
    // position stays. The third row runs into the smallest size, 0.1, and the point must still
    // hold.
    for (const Row& row : {Row{2, 300, 200, 90, {-0.75f, 0.5f}}, Row{2, 600, 400, 90, {3, -2}},
                           Row{30, 0, 0, 0.1f, {-71.925f, 47.95f}}, Row{-100, 1200, 800, 600, {-372, 248}}}) {
        SCOPED_TRACE(row.delta);
        PanZoomCamera camera = sketchCamera();
        EXPECT_EQ(camera.aspectRatio, 1.5f);
        // The world point under the cursor before the zoom.
        const float ndcX = row.cursorX / 1200 * 2 - 1;
        const float ndcY = 1 - row.cursorY / 800 * 2;
        // 50 is half of the starting size 100, and 1.5 widens it to the half width of 75. World y
        // points up while pixel rows count down, hence the reversed sign in ndcY.
        const Vec3f world{3 + ndcX * 50 * 1.5f, -2 + ndcY * 50, 0};
        const Vec2f pixelBefore = toPixels(camera, world);
        EXPECT_NEAR(pixelBefore.x, row.cursorX, 1e-3f);
        EXPECT_NEAR(pixelBefore.y, row.cursorY, 1e-3f);

        int calls = 0;
        camera.onZoomChanged = [&calls] { ++calls; };
        EXPECT_TRUE(camera.handleInput(InputEvent::Scroll{row.delta, row.cursorX, row.cursorY}));
        // One scroll gives one notification, also when the size is held at its limit or the
        // position does not change.
        EXPECT_EQ(calls, 1);
        EXPECT_NEAR(camera.orthographicSize, row.size, 1e-4f);
        EXPECT_NEAR(camera.position.x, row.position.x, 1e-4f);
        EXPECT_NEAR(camera.position.y, row.position.y, 1e-4f);
        EXPECT_EQ(camera.position.z, 10);
        const Vec2f pixelAfter = toPixels(camera, world);
        // The tolerance is wider than before the zoom. At size 0.1 a pixel covers only 0.000125
        // units, so float rounding of positions near 72 already shows as a few hundredths of a
        // pixel.
        EXPECT_NEAR(pixelAfter.x, row.cursorX, 0.05f);
        EXPECT_NEAR(pixelAfter.y, row.cursorY, 0.05f);
    }
}

TEST(PanZoomCamera, PanFollowsThePointerAndNeverReportsAZoom) {
    PanZoomCamera camera = sketchCamera();
    int calls = 0;
    camera.onZoomChanged = [&calls] { ++calls; };
    EXPECT_TRUE(camera.handleInput(InputEvent::Pan{10, -6}));
    // At 0.125 units per pixel, 10 pixels are 1.25 units and 6 pixels are 0.75. The x step is
    // subtracted and the y step added, because pixel y points down and world y up.
    EXPECT_NEAR(camera.position.x, 1.75f, 1e-6f);
    EXPECT_NEAR(camera.position.y, -2.75f, 1e-6f);
    // A middle drag moves the content with the pointer: the world point under it follows it.
    const Vec3f world{0, 0, 0};
    const Vec2f before = toPixels(camera, world);
    EXPECT_TRUE(camera.handleInput(down(PointerButton::middle)));
    EXPECT_TRUE(camera.handleInput(drag(30, 40, PointerButton::middle)));
    const Vec2f after = toPixels(camera, world);
    EXPECT_NEAR(after.x - before.x, 30, 1e-3f);
    EXPECT_NEAR(after.y - before.y, 40, 1e-3f);
    EXPECT_EQ(calls, 0);
}

TEST(PanZoomCamera, TakesOnlyMiddleButtonScrollAndPan) {
    PanZoomCamera camera = sketchCamera();
    EXPECT_FALSE(camera.handleInput(down(PointerButton::left)));
    EXPECT_FALSE(camera.handleInput(drag(5, 5, PointerButton::left)));
    EXPECT_FALSE(camera.handleInput(up(PointerButton::left)));
    // The button named in a drag is not enough; a middle press must come first.
    EXPECT_FALSE(camera.handleInput(drag(5, 5, PointerButton::middle)));  // no middle press yet
    EXPECT_FALSE(camera.handleInput(InputEvent::PointerMove{1, 1}));
    EXPECT_FALSE(camera.handleInput(InputEvent::Rotate{1}));
    EXPECT_FALSE(camera.handleInput(InputEvent::KeyDown{KeyCode::enter, KeyModifiers::none}));
    EXPECT_EQ(camera.position, Vec3f(3, -2, 10));
    EXPECT_TRUE(camera.handleInput(down(PointerButton::middle)));
    // Unlike the orbit camera, where any release ends the drag, this one ends it on the middle
    // release and reports other releases as not consumed.
    EXPECT_FALSE(camera.handleInput(up(PointerButton::right)));  // does not end the middle drag
    EXPECT_TRUE(camera.handleInput(drag(5, 5, PointerButton::middle)));
    EXPECT_TRUE(camera.handleInput(up(PointerButton::middle)));
    EXPECT_FALSE(camera.handleInput(drag(5, 5, PointerButton::middle)));
}

TEST(PanZoomCamera, ViewWithoutAreaOrNonFiniteInputLeavesThePositionFinite) {
    PanZoomCamera camera = sketchCamera();
    // An empty size is ignored as a whole, so the last usable size and aspect ratio stay in force
    // and panning keeps its scale.
    camera.setViewSize(0, 0);  // a minimised window
    EXPECT_EQ(camera.viewWidth, 1200);
    EXPECT_EQ(camera.viewHeight, 800);
    EXPECT_EQ(camera.aspectRatio, 1.5f);
    camera.setViewSize(std::nanf(""), 800);
    EXPECT_EQ(camera.viewWidth, 1200);
    EXPECT_TRUE(camera.handleInput(InputEvent::Pan{10, -6}));
    EXPECT_NEAR(camera.position.x, 1.75f, 1e-6f);

    // With no height there is no scale from pixels to world units, so the pan and the scroll below
    // must leave position and size as they were.
    camera.viewHeight = 0;  // set directly, past setViewSize
    camera.handleInput(InputEvent::Pan{10, 10});
    camera.handleInput(InputEvent::Scroll{2, 300, 200});
    camera.viewHeight = 800;
    // Infinite and NaN input is dropped at a valid view size as well, which the unchanged values
    // below confirm.
    camera.handleInput(InputEvent::Pan{std::numeric_limits<float>::infinity(), 0});
    camera.handleInput(InputEvent::Scroll{std::nanf(""), 300, 200});
    EXPECT_NEAR(camera.position.x, 1.75f, 1e-6f);
    EXPECT_NEAR(camera.position.y, -2.75f, 1e-6f);
    EXPECT_EQ(camera.orthographicSize, 100);
}

TEST(PanZoomCamera, ProjectionResetAndView) {
    PanZoomCamera camera;
    camera.aspectRatio = 1.5f;
    const Mat4f p = camera.getProjectionMatrix();
    EXPECT_FLOAT_EQ(p(0, 0), 1.0f / 75);
    EXPECT_FLOAT_EQ(p(1, 1), -0.02f);
    // The depth entries match a near plane at 0.1 and a far plane at 100: -1 / 99.9 and -0.1 /
    // 99.9, which map depth to the range 0 to 1.
    EXPECT_NEAR(p(2, 2), -0.01001f, 1e-7f);
    EXPECT_NEAR(p(2, 3), -0.001001f, 1e-8f);
    camera.position = {4, 5, 6};
    EXPECT_EQ(camera.getViewMatrix().columns[3], Vec4f(-4, -5, -6, 1));
    int calls = 0;
    camera.onZoomChanged = [&calls] { ++calls; };
    // A reset counts as a zoom and calls the callback once. It also puts z back to 10, after the 6
    // set above.
    camera.resetView(25);
    EXPECT_EQ(camera.position, Vec3f(0, 0, 10));
    EXPECT_EQ(camera.orthographicSize, 25);
    EXPECT_EQ(calls, 1);
    camera.resetView(5000);  // not bounded by the limits
    EXPECT_EQ(camera.orthographicSize, 5000);
}

}  // namespace
}  // namespace zintrel
