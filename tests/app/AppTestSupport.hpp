// Helpers of the application's tests: waiting while Qt's events run, synthetic pointer events, and
// a viewer widget started on lavapipe with a frame clock the test ticks by hand.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QImage>
#include <QMouseEvent>

#include "Viewer/CADViewerHost.hpp"
#include "Viewer/CADViewerWidget.hpp"

namespace zintrel::test {

// Runs Qt's events until `done` holds or `timeout` passes; whether it holds.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));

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
    // Ticks until a frame of at least the current render size is painted after `ticks` more ticks;
    // false after the timeout.
    bool runFrames(int ticks);
};

// The share of pixels in the rectangle whose red, green and blue are all at least `floor`.
double brightShare(const QImage& image, QRect area, int floor = 200);

}  // namespace zintrel::test
