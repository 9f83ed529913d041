// The clocks the benchmarks report besides wall time: the machine they run on is shared and loaded,
// and wall time also counts the time other processes hold the core.
#pragma once

#include <ctime>

namespace zintrel::bench {

inline double secondsOf(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU seconds of the whole process so far, every thread included (on lavapipe the GPU's work is CPU
// time of the driver's threads; workers' reads and encodes count too).
inline double processCPUSeconds() { return secondsOf(CLOCK_PROCESS_CPUTIME_ID); }

// CPU seconds of the calling thread so far: what a step costs the thread that runs it (the main
// thread's share of a change, say).
inline double threadCPUSeconds() { return secondsOf(CLOCK_THREAD_CPUTIME_ID); }

}  // namespace zintrel::bench
