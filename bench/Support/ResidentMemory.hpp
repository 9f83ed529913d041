// The process's resident memory as the system counts it for the process's address space, and its
// peak counted anew from a chosen moment. (getrusage's ru_maxrss will not do for a peak: exec
// carries the peak of the address space it replaces over to the new program, so a child spawned
// by a benchmark starts with its parent's peak, and a peak smaller than that never shows.)
#pragma once

#include <fstream>
#include <string>

namespace zintrel::bench {

// A figure of /proc/self/status in kB: "VmRSS" what is resident now, "VmHWM" the peak since the
// address space was made or since resetPeakResident; 0 where the field is missing.
inline long residentStatusKB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    return 0;
}

// Starts counting the peak resident memory ("VmHWM") anew from the present.
inline void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace zintrel::bench
