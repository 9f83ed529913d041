// The main executor of the Qt application: posted work runs in the application's event loop, in
// posting order; delayed work runs from a timer on the main thread and can be called off until it
// starts. Posting is thread-safe. Needs a QCoreApplication; work posted while there is none (or
// after it is gone) is dropped.
#pragma once

#include "ZintrelCore/Concurrency/MainExecutor.hpp"

namespace zintrel {

class QtMainExecutor final : public MainExecutor {
public:
    void post(Task task) override;
    // A cancelled handle stops the timer at the next turn of the event loop and lets go of the task.
    TaskHandle postAfter(Duration delay, Task task) override;
};

}  // namespace zintrel
