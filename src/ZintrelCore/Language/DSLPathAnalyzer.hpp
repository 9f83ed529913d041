// Cuts an older-dialect path into runs of elements that share one corner treatment, so that a run
// can print as a group with one .fillet(...) or .chamfer(...).
#pragma once

#include <optional>
#include <vector>

#include "ZintrelCore/Language/PathBuilder.hpp"

namespace zintrel {

struct PathSegment {
    std::vector<PathModel::PathElement> elements;  // consecutive elements of the path
    std::optional<PathModel::EndCap> modifier;     // the treatment the run shares
    bool shouldGroup = false;                      // at least two elements and a modifier
};

struct PathAnalysis {
    std::vector<PathSegment> segments;  // every element exactly once, in order
    bool isClosed = false;              // the first element's start is the last one's end
    std::optional<Vec2d> startPoint;    // the first element's start; none for an empty path
};

namespace DSLPathAnalyzer {
// A corner between two elements matches when the end cap before it and the start cap after it are
// the same treatment, mismatches when both are treatments that differ, and is open otherwise; runs
// grow over matching corners of their treatment and end at the others.
PathAnalysis analyze(const PathModel::Path& path);
}  // namespace DSLPathAnalyzer

}  // namespace zintrel
