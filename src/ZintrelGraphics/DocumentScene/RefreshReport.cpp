/*
 * Turns the timings and sizes of one applied mesh update into the lines of a boxed text report.
 * refreshReportLines looks up the quality's label, adds the stage times up into three sums and
 * passes the numbers through formatDuration and formatCount. It keeps no state and prints nothing
 * itself: the caller gets the lines.
 */
#include "ZintrelGraphics/DocumentScene/RefreshReport.hpp"

#include <charconv>
#include <cmath>

namespace zintrel {

namespace {

// Writes two decimals and pads on the left to six characters: 12.5 becomes " 12.50". A longer
// number keeps its full length, so 1234.5 gives "1234.50" and shifts the unit by one column.
std::string fixedSix(double value) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2).ptr;
    std::string text(buffer, end);
    if (text.size() < 6) text.insert(0, 6 - text.size(), ' ');
    return text;
}

struct Label {
    const char* symbol;
    const char* name;
};

Label labelOf(TriangulationQuality quality) {
    switch (quality) {
        case TriangulationQuality::preview: return {"⚡", "Preview"};
        case TriangulationQuality::semiPreview: return {"🔶", "Semi-Preview"};
        case TriangulationQuality::standard: return {"📐", "Standard"};
        case TriangulationQuality::high: return {"✨", "High"};
    }
    return {"?", "?"};
}

}  // namespace

// The unit follows the unrounded value: 0.0005 gives "500.00 µs" and 0.0125 gives " 12.50 ms".
// Negative finite values take the microsecond form.
std::string formatDuration(double seconds) {
    if (std::isfinite(seconds) && seconds < 0.001) return fixedSix(seconds * 1'000'000) + " µs";
    if (std::isfinite(seconds) && seconds < 1) return fixedSix(seconds * 1000) + " ms";
    return fixedSix(seconds) + " s ";
}

std::string formatCount(int64_t count) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, count).ptr;
    return std::string(buffer, end);
}

std::vector<std::string> refreshReportLines(const PendingMeshUpdate& update, const RefreshTiming& timing) {
    const std::string bar = "─────────────────────────────────────────────────────";
    const std::string separator = "├" + bar + "┤";
    const Label label = labelOf(update.quality);
    // The sums overlap, since the upload counts both as processing and as main-thread time. With
    // upload 2 ms, evaluation 10 ms, triangulation 5 ms and setup 1 ms, processing is 17 ms and
    // main thread 3 ms.
    const double processing = timing.upload + update.evalTime + update.triTime;
    const double scheduling = update.detachedSchedulingLatency + timing.mainActorWait;
    const double mainThread = timing.upload + update.setupTime;
    // An update without a mesh reports zero vertices and triangles.
    const std::size_t vertices = update.mesh ? update.mesh->vertices.size() : 0;
    const std::size_t triangles = update.mesh ? update.mesh->indices.size() / 3 : 0;
    return {
        "",
        "┌" + bar + "┐",
        std::string("│  ") + label.symbol + " Vulkan Document Scene Refresh (" + label.name + ")",
        separator,
        "│  📋 Setup:           " + formatDuration(update.setupTime),
        "│  🚀 Task.detached:   " + formatDuration(update.detachedSchedulingLatency),
        "│  🔧 Evaluate:        " + formatDuration(update.evalTime),
        "│  🔺 Triangulate:     " + formatDuration(update.triTime),
        "│  🎯 MainActor.run:   " + formatDuration(timing.mainActorWait),
        "│  📤 GPU Upload:      " + formatDuration(timing.upload),
        separator,
        "│  ⏱️  Processing:      " + formatDuration(processing),
        "│  🔄 Scheduling:      " + formatDuration(scheduling),
        "│  🏁 Total Latency:   " + formatDuration(timing.totalLatency),
        "│  🛑 Main Thread:     " + formatDuration(mainThread),
        separator,
        "│  BRep Faces: " + formatCount(update.faceCount),
        "│  Vertices:   " + formatCount(static_cast<int64_t>(vertices)),
        "│  Triangles:  " + formatCount(static_cast<int64_t>(triangles)),
        "└" + bar + "┘",
        "",
    };
}

}  // namespace zintrel
