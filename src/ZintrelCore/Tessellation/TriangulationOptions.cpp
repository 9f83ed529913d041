#include "ZintrelCore/Tessellation/TriangulationOptions.hpp"

#include <algorithm>
#include <cmath>

namespace zintrel::Triangulation {

namespace {

// The finest chordal error (model units) a setting may ask for: the store tolerance of part
// evaluation, below which the exact surfaces are themselves not known; a finer or NaN setting is
// raised to it.
constexpr double finestMaxError = 1e-9;
// The presets' shortest edges (model units): refinement cuts no edge shorter.
constexpr double defaultShortestEdge = 1e-6;
constexpr double previewShortestEdge = 1e-4;
constexpr double semiPreviewShortestEdge = 1e-5;
constexpr double highQualityShortestEdge = 1e-7;
constexpr double lowQualityShortestEdge = 1e-5;

// max(x, 0) that also takes a NaN to 0.
double nonNegative(double x) {
    return x >= 0 ? x : 0;
}

}  // namespace

Options::Options(double maxError, int64_t maxDepth, double minEdgeLength, double maxAspectRatio,
                 bool debugUVSpace, double debugUVSize, int64_t debugUVFacesPerRow,
                 int64_t targetDeviationTasks)
    : maxError_(maxError >= finestMaxError ? maxError : finestMaxError),
      maxDepth_(std::max<int64_t>(maxDepth, 0)),
      minEdgeLength_(nonNegative(minEdgeLength)),
      maxAspectRatio_(nonNegative(maxAspectRatio)),
      debugUVSpace_(debugUVSpace),
      debugUVSize_(std::isfinite(debugUVSize) ? debugUVSize : 1.0),
      debugUVFacesPerRow_(std::max<int64_t>(debugUVFacesPerRow, 1)),
      targetDeviationTasks_(std::max<int64_t>(targetDeviationTasks, 1)) {}

const Options& Options::defaultOptions() {
    static const Options options(0.01, 4, defaultShortestEdge, 0, false, 1.0, 4, 5);
    return options;
}

const Options& Options::preview() {
    static const Options options(0.1, 1, previewShortestEdge, 0, false, 1.0, 4, 5);
    return options;
}

const Options& Options::semiPreview() {
    static const Options options(0.05, 2, semiPreviewShortestEdge, 0, false, 1.0, 4, 5);
    return options;
}

const Options& Options::highQuality() {
    static const Options options(0.001, 5, highQualityShortestEdge, 0, false, 1.0, 4, 5);
    return options;
}

const Options& Options::lowQuality() {
    static const Options options(0.01, 3, lowQualityShortestEdge, 0, false, 1.0, 4, 5);
    return options;
}

Options Options::uvDebug(double size, int64_t facesPerRow) {
    const Options& base = defaultOptions();
    return Options(base.maxError(), base.maxDepth(), base.minEdgeLength(), 0, true, size, facesPerRow, 5);
}

}  // namespace zintrel::Triangulation
