// The application object of the benchmarks that drive the application's widgets.
#pragma once

#include <chrono>

class QApplication;

namespace zintrel::bench {

// The process's QApplication, made on the first call and kept to the end: on Qt's offscreen platform
// and with the renderer on lavapipe unless the environment already chose otherwise, named `name`
// (the benchmark's program), with the numeric locale restored as the application itself does. Set
// any further environment the benchmark needs before the first call.
QApplication& offscreenApplication(const char* name);

// Runs Qt's events for `duration`, in slices of at most 2 ms.
void runEventsFor(std::chrono::milliseconds duration);

}  // namespace zintrel::bench
