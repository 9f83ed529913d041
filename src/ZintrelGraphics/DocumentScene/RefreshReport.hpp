// The timing report a part refresh prints when the main thread shows one of its meshes, and the
// formatting of its numbers. Every number is written without the process locale: durations with a
// point ("12.50 ms"), counts as plain digits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZintrelGraphics/DocumentScene/PartGeometry.hpp"

namespace zintrel {

// Below 0.001 s as microseconds ("%6.2f µs"), below 1 s as milliseconds ("%6.2f ms"), otherwise as
// seconds with a trailing space ("%6.2f s "); two decimals, right-aligned in six characters. A
// value that is not finite prints as "nan" or "inf" in the seconds form.
std::string formatDuration(double seconds);
// Plain decimal digits, with a minus sign when negative.
std::string formatCount(int64_t count);

// The report's measurements of one applied update.
struct RefreshTiming {
    double upload = 0;        // main-thread upload of the arrays
    double totalLatency = 0;  // from the start of the refresh to right after the upload
    double mainActorWait = 0; // what is left of the latency after the other stages (never negative)
};

// The 21 lines (an empty line first and last) of the box that reports an applied update.
std::vector<std::string> refreshReportLines(const PendingMeshUpdate& update, const RefreshTiming& timing);

}  // namespace zintrel
