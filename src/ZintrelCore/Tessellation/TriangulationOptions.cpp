#include "ZintrelCore/Tessellation/TriangulationOptions.hpp"

#include <algorithm>
#include <cmath>

namespace zintrel::Triangulation {

namespace {

// max(x, 0) that also takes a NaN to 0.
double nonNegative(double x) {
    return x >= 0 ? x : 0;
}

}  // namespace

Options::Options(double maxError, int64_t maxDepth, double minEdgeLength, double maxAspectRatio,
                 bool debugUVSpace, double debugUVSize, int64_t debugUVFacesPerRow,
                 int64_t targetDeviationTasks)
    : maxError_(maxError >= 1e-9 ? maxError : 1e-9),
      maxDepth_(std::max<int64_t>(maxDepth, 0)),
      minEdgeLength_(nonNegative(minEdgeLength)),
      maxAspectRatio_(nonNegative(maxAspectRatio)),
      debugUVSpace_(debugUVSpace),
      debugUVSize_(std::isfinite(debugUVSize) ? debugUVSize : 1.0),
      debugUVFacesPerRow_(std::max<int64_t>(debugUVFacesPerRow, 1)),
      targetDeviationTasks_(std::max<int64_t>(targetDeviationTasks, 1)) {}

const Options& Options::defaultOptions() {
    static const Options options(0.01, 4, 1e-6, 0, false, 1.0, 4, 5);
    return options;
}

const Options& Options::preview() {
    static const Options options(0.1, 1, 1e-4, 0, false, 1.0, 4, 5);
    return options;
}

const Options& Options::semiPreview() {
    static const Options options(0.05, 2, 1e-5, 0, false, 1.0, 4, 5);
    return options;
}

const Options& Options::highQuality() {
    static const Options options(0.001, 5, 1e-7, 0, false, 1.0, 4, 5);
    return options;
}

const Options& Options::lowQuality() {
    static const Options options(0.01, 3, 1e-5, 0, false, 1.0, 4, 5);
    return options;
}

Options Options::uvDebug(double size, int64_t facesPerRow) {
    const Options& base = defaultOptions();
    return Options(base.maxError(), base.maxDepth(), base.minEdgeLength(), 0, true, size, facesPerRow, 5);
}

}  // namespace zintrel::Triangulation
