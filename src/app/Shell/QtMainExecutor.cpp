/*
 * Queues work on the application object, so it runs from a later turn of the event loop and not
 * inside the caller, even when posted on the main thread. Delayed work is shared between its timer
 * and its cancel handler, and both reach it on the main thread, so it needs no lock.
 */
#include "app/Shell/QtMainExecutor.hpp"

#include <algorithm>
#include <climits>

#include <QCoreApplication>
#include <QTimer>

namespace zintrel {
namespace {

// One piece of delayed work; touched on the main thread only.
struct DelayedTask {
    MainExecutor::Task task;
    QTimer* timer = nullptr;

    void drop() {
        task = nullptr;
        if (timer != nullptr) {
            timer->stop();
            // This can run inside the timer's own timeout signal, so the event loop deletes the
            // timer afterwards.
            timer->deleteLater();
            timer = nullptr;
        }
    }
};

void onMainThread(std::function<void()> work) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) return;
    QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

}  // namespace

void QtMainExecutor::post(Task task) { onMainThread(std::move(task)); }

TaskHandle QtMainExecutor::postAfter(Duration delay, Task task) {
    auto delayed = std::make_shared<DelayedTask>();
    delayed->task = std::move(task);
    TaskHandle handle = TaskHandle::make([delayed] { onMainThread([delayed] { delayed->drop(); }); });
    // Rounding up keeps work from starting early: 1.2 ms becomes 2. A negative delay becomes 0.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
    const int interval = static_cast<int>(std::clamp<std::int64_t>(milliseconds, 0, INT_MAX));
    onMainThread([delayed, handle, interval] {
        // A cancel may arrive before this queued call; then no timer is made.
        if (handle.isCancelled() || !delayed->task) return delayed->drop();
        delayed->timer = new QTimer(QCoreApplication::instance());
        delayed->timer->setSingleShot(true);
        delayed->timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(delayed->timer, &QTimer::timeout, [delayed, handle] {
            // Moved out first, because drop() clears the task.
            Task work = std::move(delayed->task);
            delayed->drop();
            if (work && !handle.isCancelled()) work();
        });
        delayed->timer->start(interval);
    });
    return handle;
}

}  // namespace zintrel
