// Qt's events sent to the viewer widget, as the active scene receives them. No Vulkan here: a scene
// set before the start is already active and gets input.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <QLineEdit>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "AppTestSupport.hpp"
#include "ZintrelCore/Platform/PlatformLog.hpp"
#include "ZintrelGraphics/Viewer/ViewerTestSupport.hpp"

namespace zintrel::test {
namespace {

// Feeds hand-built mouse, wheel and gesture events to a viewer widget and compares, as text, what
// its scene recorded. The fixture puts a line edit and the fixed-size viewer in one window, so
// that keyboard focus has somewhere else to rest. A test sends events and then calls received(),
// which describes the recorded events and empties the list, so a comparison covers just what came
// since the previous call. SetUp has to end with the window active and the line edit focused,
// because the focus and hover checks start from that state.
class ViewerInput : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        other = new QLineEdit(&window);
        layout->addWidget(other);
        viewer = new CADViewerWidget(&window);
        viewer->setFixedSize(800, 600);
        layout->addWidget(viewer);
        viewer->onFocusRequested = [this] { ++focusRequests; };
        viewer->controller().setScene(scene);
        window.show();
        window.activateWindow();
        // Activation is asynchronous in Qt. Going on without the wait would let setFocus() below
        // run in an inactive window, where hasFocus() stays false.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        ASSERT_TRUE(pumpUntil([&] { return other->hasFocus(); }));
    }

    // What the scene received since the last call.
    std::vector<std::string> received() {
        std::vector<std::string> texts;
        for (const InputEvent& event : scene->events) texts.push_back(describe(event));
        scene->events.clear();
        return texts;
    }

    void sendWheel(QPoint pixelDelta, QPoint angleDelta, QPointF at) {
        // The event takes the local and the global position, which must describe the same point.
        // The final false means the scroll direction is not inverted.
        QWheelEvent event(at, viewer->mapToGlobal(at), pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewer, &event);
    }
    void sendGesture(Qt::NativeGestureType type, double value, QPointF at) {
        // The 2 is the number of fingers. The same point serves as local and scene position, and
        // the unused delta stays zero.
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at, viewer->mapToGlobal(at),
                                  value, QPointF());
        QCoreApplication::sendEvent(viewer, &event);
    }

    // Members are destroyed in reverse order, so the capture, declared first, is still in place
    // while the window and its children are torn down.
    const LogCapture quiet;
    QWidget window;
    // Both pointers are non-owning: the window is the parent of the line edit and the viewer and
    // deletes them.
    QLineEdit* other = nullptr;
    CADViewerWidget* viewer = nullptr;
    std::shared_ptr<RecordingPlainScene> scene = std::make_shared<RecordingPlainScene>("scene", std::make_shared<Journal>());
    int focusRequests = 0;
};

TEST_F(ViewerInput, ALeftPressTakesFocusOnceAndARightPressDoesNot) {
    sendMouse(*viewer, QEvent::MouseButtonPress, {10, 590}, Qt::LeftButton, Qt::LeftButton);
    // A y of 590 in a widget 600 high comes back as 590, so positions keep Qt's origin at the top
    // left and are not flipped.
    EXPECT_EQ(received(), std::vector<std::string>{"pointerDown(10, 590, left, 0, 1)"});
    EXPECT_TRUE(viewer->hasFocus());
    EXPECT_EQ(focusRequests, 1);
    sendMouse(*viewer, QEvent::MouseButtonRelease, {10, 590}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(received(), std::vector<std::string>{"pointerUp(10, 590, left)"});

    other->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return other->hasFocus(); }));
    // The right press still reaches the scene; what must not change is the focus, which stays on
    // the line edit, and the request count, which stays at 1.
    sendMouse(*viewer, QEvent::MouseButtonPress, {30, 40}, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(received(), std::vector<std::string>{"pointerDown(30, 40, right, 0, 1)"});
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(focusRequests, 1);
}

TEST_F(ViewerInput, PointerEventsBecomeInputEvents) {
    struct Step {
        const char* name;
        std::function<void()> send;
        std::vector<std::string> expected;
    };
    const auto press = [&](QPointF at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Qt separates the button that caused an event from the set still held. A press names its
        // button in both places, while a release passes NoButton for the held set.
        sendMouse(*viewer, QEvent::MouseButtonPress, at, button, button, modifiers);
    };
    const auto release = [&](QPointF at, Qt::MouseButton button) {
        sendMouse(*viewer, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
    };
    // Qt delivers a double click to a widget as press, release, double click, release.
    const auto doubleClick = [&](QPointF at, Qt::MouseButton button) {
        press(at, button);
        release(at, button);
        // This event has to arrive as a second pointerDown. Its last number is 2 for the left
        // button but stays 1 for the middle one.
        sendMouse(*viewer, QEvent::MouseButtonDblClick, at, button, button);
        release(at, button);
    };
    // About 5.73 degrees. The scene is expected to get 0.15, which is the 0.1 rad times 1.5.
    const double rotation = 0.1 * 180.0 / std::numbers::pi;  // 0.1 rad in Qt's degrees
    // The steps share one widget, and the two modifier clicks send no release, so the drags that
    // follow must measure from their own press. Shift with Alt gives 5 as the fourth value, while
    // Meta leaves it at 0. A wheel event carrying both deltas pans by the pixel delta and does not
    // scroll as well. A pinch of 0.01 scrolls by 0.55, and one of 0.00001 is dropped.
    const Step steps[] = {
        {"double click",
         [&] { doubleClick({50, 60}, Qt::LeftButton); },
         {"pointerDown(50, 60, left, 0, 1)", "pointerUp(50, 60, left)", "pointerDown(50, 60, left, 0, 2)",
          "pointerUp(50, 60, left)"}},
        {"middle double click",
         [&] { doubleClick({5, 6}, Qt::MiddleButton); },
         {"pointerDown(5, 6, middle, 0, 1)", "pointerUp(5, 6, middle)", "pointerDown(5, 6, middle, 0, 1)",
          "pointerUp(5, 6, middle)"}},
        {"shift and alt click",
         [&] { press({1, 2}, Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier); },
         {"pointerDown(1, 2, left, 5, 1)"}},
        {"meta click",
         [&] { press({1, 2}, Qt::LeftButton, Qt::MetaModifier); },
         {"pointerDown(1, 2, left, 0, 1)"}},
        {"left drag",
         [&] {
             press({100, 100}, Qt::LeftButton);
             // A move has no causing button, so the held set is what makes it a drag. The delta is
             // 103 - 100 = 3 and 104 - 100 = 4.
             sendMouse(*viewer, QEvent::MouseMove, {103, 104}, Qt::NoButton, Qt::LeftButton);
             release({103, 104}, Qt::LeftButton);
         },
         {"pointerDown(100, 100, left, 0, 1)", "pointerDrag(3, 4, left)", "pointerUp(103, 104, left)"}},
        {"right drag",
         [&] {
             press({10, 10}, Qt::RightButton);
             sendMouse(*viewer, QEvent::MouseMove, {8, 15}, Qt::NoButton, Qt::RightButton);
             release({8, 15}, Qt::RightButton);
         },
         {"pointerDown(10, 10, right, 0, 1)", "pointerDrag(-2, 5, right)", "pointerUp(8, 15, right)"}},
        {"back button",
         [&] {
             // With an unmapped button held, the move must not turn into a pointerMove either; the
             // expected list is empty.
             press({10, 10}, Qt::BackButton);
             sendMouse(*viewer, QEvent::MouseMove, {12, 12}, Qt::NoButton, Qt::BackButton);
             release({12, 12}, Qt::BackButton);
         },
         {}},
        {"move", [&] { sendMouse(*viewer, QEvent::MouseMove, {7, 9}, Qt::NoButton, Qt::NoButton); },
         {"pointerMove(7, 9)"}},
        {"one wheel notch", [&] { sendWheel({}, {0, 120}, {20, 30}); }, {"scroll(1, 20, 30)"}},
        {"pixel delta", [&] { sendWheel({5, -3}, {0, 120}, {20, 30}); }, {"pan(5, -3)"}},
        {"tiny pinch", [&] { sendGesture(Qt::ZoomNativeGesture, 0.00001, {20, 30}); }, {}},
        {"pinch", [&] { sendGesture(Qt::ZoomNativeGesture, 0.01, {20, 30}); }, {"scroll(0.55, 20, 30)"}},
        {"rotation", [&] { sendGesture(Qt::RotateNativeGesture, rotation, {20, 30}); }, {"rotate(0.15)"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.send();
        EXPECT_EQ(received(), step.expected);
    }
}

TEST_F(ViewerInput, MovesCountOnlyWhileTheWindowIsActive) {
    // A second top-level window takes the activation away from the fixture's window, so the hover
    // move below has to be dropped.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    sendMouse(*viewer, QEvent::MouseMove, {7, 9}, Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(received().empty());
    // Drags still arrive: the pressed button holds the pointer.
    sendMouse(*viewer, QEvent::MouseButtonPress, {1, 1}, Qt::MiddleButton, Qt::MiddleButton);
    // The delta counts from the press: 2 - 1 = 1 and 3 - 1 = 2.
    sendMouse(*viewer, QEvent::MouseMove, {2, 3}, Qt::NoButton, Qt::MiddleButton);
    EXPECT_EQ(received(), (std::vector<std::string>{"pointerDown(1, 1, middle, 0, 1)", "pointerDrag(1, 2, middle)"}));
}

TEST_F(ViewerInput, TheCursorChangesOnlyWhenItDiffers) {
    int changes = 0;
    struct CursorCounter : QObject {
        int* count;
        explicit CursorCounter(int* c) : count(c) {}
        // The filter sees the viewer's events before the viewer does. Returning false lets them
        // continue, so counting doesn't alter what is being tested.
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::CursorChange) ++*count;
            return false;
        }
    } counter(&changes);
    viewer->installEventFilter(&counter);
    viewer->setCursorMode(true);
    // Repeating the same mode must not raise another CursorChange, hence a count of 1 after two
    // calls.
    viewer->setCursorMode(true);
    EXPECT_EQ(viewer->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(changes, 1);
    viewer->setCursorMode(false);
    EXPECT_EQ(viewer->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(changes, 2);
    // The counter lives on this test's stack, whereas the viewer lives on until the fixture is
    // destroyed.
    viewer->removeEventFilter(&counter);
}

}  // namespace
}  // namespace zintrel::test
