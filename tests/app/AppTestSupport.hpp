// Helpers of the application's tests: waiting while Qt's events run, synthetic pointer events, and
// a viewer widget started on lavapipe with a frame clock the test ticks by hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QMouseEvent>

#include "app/Viewer/CADViewerHost.hpp"
#include "app/Viewer/CADViewerWidget.hpp"

namespace zintrel::test {

// Runs Qt's events until `done` holds or `timeout` passes; whether it holds.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The serial the viewer's next recorded frame will carry (1 before its first).
int64_t nextFrameSerial(const CADViewerWidget& viewer);
// Runs Qt's events, ticking the clock until that frame is recorded, until the viewer has painted a
// frame of at least `serial`; false after the timeout. Painted frames trail recorded ones by up to
// the frames in flight (more on a busy machine), so a count of painted frames says nothing of what
// they show. A view at rest records nothing: ask only for a frame some change calls for.
bool paintedFrameFrom(CADViewerWidget& viewer, ManualFrameClock& clock, int64_t serial,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));
// Ticks the clock once, then runs Qt's events, ticking while the renderer scene has changes to
// draw, until none is left and its newest frame is painted: grab() then shows every scene, camera
// and size change made before this call. False after the timeout.
bool paintedFrameAfterNow(CADViewerWidget& viewer, ManualFrameClock& clock,
                          std::chrono::milliseconds timeout = std::chrono::seconds(60));

// A mouse event at `at` in the receiver's coordinates, sent straight to `receiver`.
void sendMouse(QWidget& receiver, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// A viewer widget (through the host, with no callbacks unless given) started at its size, with a
// manual frame clock.
struct StartedViewer {
    CADViewerHost host;
    CADViewerHost::Coordinator coordinator;
    std::unique_ptr<CADViewerWidget> widget;
    ManualFrameClock* clock = nullptr;

    explicit StartedViewer(QSize size = QSize(160, 120), CADViewerHost callbacks = {});
    ~StartedViewer();
    // Ticks `ticks` times, then until every change is drawn and painted at the widget's size (see
    // paintedFrameAfterNow); false after the timeout.
    bool runFrames(int ticks);
};

// The labels under `root` whose text does not show whole, each as "<object name or text>: why": a
// wrapped label lower than its text laid out at its width (or with a word wider than it), an
// unwrapped one narrower or lower than its line, or a label not wholly inside every widget around
// it up to `root` (cut at a panel's edge). Labels hidden or without text are passed over.
std::vector<std::string> labelsNotShownWhole(const QWidget& root);

// The share of pixels in the rectangle whose red, green and blue are all at least `floor`.
double brightShare(const QImage& image, QRect area, int floor = 200);

// Whether any installed family for Latin text gives a face Qt reports as fixed-pitch: without one,
// code cannot be shown fixed-pitch whatever the views ask for.
bool fixedPitchFaceInstalled();
// Whether the font draws as fixed-pitch: Qt reports the face it resolves to as fixed-pitch, and
// narrow and wide letters, digits and punctuation advance alike.
::testing::AssertionResult drawsFixedPitch(const QFont& font);

// Qt's name for the worker threads of a QThreadPool.
inline constexpr std::string_view pooledThreadName = "Thread (pooled)";
// The kernel's ids of this process's threads named `name`.
std::vector<int> threadsNamed(std::string_view name);
// Waits until no thread of this process has one of the ids; whether none was left in time.
bool waitUntilThreadsLeft(const std::vector<int>& ids, std::chrono::milliseconds timeout);

}  // namespace zintrel::test
