// The application object of the benchmarks that drive the application's widgets.
#pragma once

#include <chrono>
#include <functional>

class QApplication;

namespace zintrel::bench {

// The process's QApplication, made on the first call and kept until the benchmarks are done: on Qt's
// offscreen platform and with the renderer on lavapipe unless the environment already chose
// otherwise, named `name` (the benchmark's program), with the numeric locale restored as the
// application itself does. Set any further environment the benchmark needs before the first call.
QApplication& offscreenApplication(const char* name);

// Runs `release` when the application ends, before its object is destroyed: for what a program keeps
// across its benchmarks (widgets above all, which must go before the application does). The last
// registered runs first.
void onApplicationEnd(std::function<void()> release);

// Runs what onApplicationEnd registered, then destroys the application object if one was made; the
// benchmarks' main calls it after the last benchmark.
void endOffscreenApplication();

// Runs Qt's events for `duration`, in slices of at most 2 ms.
void runEventsFor(std::chrono::milliseconds duration);

// Runs Qt's event loop for `duration` as the application's own loop runs, asleep while nothing is
// due: what the process costs then is its own (runEventsFor keeps a core busy polling).
void sleepInEventsFor(std::chrono::milliseconds duration);

}  // namespace zintrel::bench
