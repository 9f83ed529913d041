// The settings that steer the tessellation of a B-rep into a triangle mesh, and their presets: the
// document view's three quality passes (preview, semiPreview, defaultOptions), the flat parameter-
// space layout of its UV debug view, and two presets no view uses yet. An immutable value, copied
// into every task of a tessellation.
#pragma once

#include <cstdint>

namespace zintrel::Triangulation {

class Options {
public:
    // Every argument is stored after these clamps, so no setting can be a NaN or out of range:
    // maxError below 1e-9 or NaN becomes 1e-9; maxDepth below 0 becomes 0; minEdgeLength and
    // maxAspectRatio below 0 or NaN become 0; debugUVFacesPerRow and targetDeviationTasks below 1
    // become 1. debugUVSize is kept as given (a negative size mirrors the layout) unless it is not a
    // finite number, which would put every debug vertex at NaN: it then becomes 1.
    Options(double maxError, int64_t maxDepth, double minEdgeLength, double maxAspectRatio, bool debugUVSpace,
            double debugUVSize, int64_t debugUVFacesPerRow, int64_t targetDeviationTasks);

    // maxError 0.01, maxDepth 4, minEdgeLength 1e-6; the others as in every preset: maxAspectRatio 0,
    // no UV layout, debugUVSize 1, 4 faces per row, 5 deviation tasks.
    static const Options& defaultOptions();
    static const Options& preview();      // 0.1, 1, 1e-4
    static const Options& semiPreview();  // 0.05, 2, 1e-5
    static const Options& highQuality();  // 0.001, 5, 1e-7
    static const Options& lowQuality();   // 0.01, 3, 1e-5
    // defaultOptions laid out flat in parameter space: each face in a square of the given size,
    // facesPerRow (at least 1) to a row.
    static Options uvDebug(double size, int64_t facesPerRow);

    // Chordal tolerance in model units: edges are sampled for half of it, faces refined to it.
    double maxError() const { return maxError_; }
    // How coarse a doubly curved face's interior grid starts: at min(10, 2^maxDepth) times the chord
    // the tolerance allows, for as many halvings. It no longer stops the refinement, which goes on
    // until every face is within maxError.
    int64_t maxDepth() const { return maxDepth_; }
    // A triangle edge shorter than this in 3D is never split.
    double minEdgeLength() const { return minEdgeLength_; }
    // Accepted and kept; no stage reads it.
    double maxAspectRatio() const { return maxAspectRatio_; }
    bool debugUVSpace() const { return debugUVSpace_; }
    double debugUVSize() const { return debugUVSize_; }
    int64_t debugUVFacesPerRow() const { return debugUVFacesPerRow_; }
    // How many parallel batches one face's refinement and vertex evaluation are cut into.
    int64_t targetDeviationTasks() const { return targetDeviationTasks_; }

    bool operator==(const Options&) const = default;

private:
    double maxError_;
    int64_t maxDepth_;
    double minEdgeLength_;
    double maxAspectRatio_;
    bool debugUVSpace_;
    double debugUVSize_;
    int64_t debugUVFacesPerRow_;
    int64_t targetDeviationTasks_;
};

}  // namespace zintrel::Triangulation
