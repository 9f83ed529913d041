/*
 * Runs a function under read tracking and runs it again when something it read changes. Each run
 * registers a callback that leads to schedule, and schedule leads to the next run. Callbacks and
 * queued calls hold the state weakly, so they lapse once the binding is gone.
 */
#include "app/Shell/ViewBinding.hpp"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include "ZintrelCore/Concurrency/Observation.hpp"

namespace zintrel {

struct ViewBinding::State : std::enable_shared_from_this<State> {
    QPointer<QObject> owner;
    std::function<void()> sync;
    Timing timing = Timing::nextTurn;
    bool pending = false;
    int runs = 0;

    void run() {
        ++runs;
        const std::weak_ptr<State> weak = weak_from_this();
        withTracking(sync, [weak] {
            if (const auto self = weak.lock()) self->schedule();
        });
    }

    void schedule() {
        if (owner.isNull()) return;
        if (timing == Timing::atOnce) {
            run();
            return;
        }
        // Three changes in one turn queue one call: the first sets pending, the other two stop
        // here.
        if (pending) return;
        pending = true;
        const std::weak_ptr<State> weak = weak_from_this();
        QMetaObject::invokeMethod(
            owner.data(),
            [weak] {
                const auto self = weak.lock();
                if (!self) return;
                // Cleared before the run, so that a change made during sync can queue another one.
                self->pending = false;
                self->run();
            },
            Qt::QueuedConnection);
    }
};

ViewBinding::ViewBinding(QObject* owner, std::function<void()> sync, Timing timing) : state_(std::make_shared<State>()) {
    state_->owner = owner;
    state_->sync = std::move(sync);
    state_->timing = timing;
    state_->run();
}

ViewBinding::~ViewBinding() = default;

void ViewBinding::syncNow() { state_->run(); }

int ViewBinding::syncCount() const { return state_->runs; }

}  // namespace zintrel
