// Deleting the selected segments, and copy, cut and paste through the one in-application clipboard
// every sketch editor of the process shares. Selected points take no part; selected indices that
// no longer name a segment are skipped.
#include <unordered_map>

#include "ZintrelGraphics/SketchEditor/SketchEditor.hpp"

namespace zintrel {

using DOdi::ProfileSegment;
using DOdi::SketchConstraint;

std::optional<SketchEditor::SketchClipboardData> SketchEditor::clipboard_;

// Highest index first, so the lower ones still name their segments; nothing is solved.
EditorAction SketchEditor::deleteSelectedSegments() {
    const std::set<std::int64_t> indices = selectedSegmentIndices();
    if (indices.empty()) return EditorAction::none();
    for (auto i = indices.rbegin(); i != indices.rend(); ++i)
        if (isSegmentIndex(*i)) sketch.removeSegment(*i);
    selection.clear();
    firstSelectedEndpoint_.reset();
    hoveredIndex_.reset();
    return EditorAction::multiple({EditorAction::checkpointReached(), EditorAction::selectionChanged(),
                                   EditorAction::hoverChanged(), EditorAction::sketchModified()});
}

EditorAction SketchEditor::deleteSelection() { return deleteSelectedSegments(); }

// A constraint goes along when every segment it names is copied; its tie to the origin goes too, a
// tie to an uncopied segment or to reference geometry does not.
EditorAction SketchEditor::copySelection() {
    std::vector<std::int64_t> copied;
    for (const std::int64_t i : selectedSegmentIndices())
        if (isSegmentIndex(i)) copied.push_back(i);
    if (copied.empty()) return EditorAction::none();
    std::unordered_map<std::int64_t, std::int64_t> position;
    SketchClipboardData data;
    for (const std::int64_t i : copied) {
        position.emplace(i, static_cast<std::int64_t>(data.segments.size()));
        data.segments.push_back(segmentAt(i));
    }
    for (const SketchConstraint& c : sketch.constraints()) {
        const std::vector<std::int64_t> named = DOdi::Sketch::segmentIndices(c);
        if (named.empty() ||
            !std::all_of(named.begin(), named.end(), [&](std::int64_t i) { return position.contains(i); }))
            continue;
        if (std::optional<SketchConstraint> remapped = DOdi::Sketch::remapConstraintIndices(c, position))
            data.constraints.push_back(*remapped);
    }
    clipboard_ = std::move(data);
    return EditorAction::none();
}

EditorAction SketchEditor::cutSelection() {
    copySelection();
    return deleteSelectedSegments();
}

EditorAction SketchEditor::pasteClipboard() { return pasteFromClipboard(true); }

EditorAction SketchEditor::pasteClipboardGeometryOnly() { return pasteFromClipboard(false); }

// Centred on the last pointer position: the copy's points (a circle's centre, every other segment's
// ends) have their mean moved there. The clipboard keeps its content for the next paste.
EditorAction SketchEditor::pasteFromClipboard(bool withConstraints) {
    if (!clipboard_) return EditorAction::none();
    const SketchClipboardData& data = *clipboard_;
    Vec2d sum;
    double count = 0;
    for (const ProfileSegment& s : data.segments) {
        if (s.isCircle()) {
            sum += s.center();
            count += 1;
        } else {
            sum += s.start();
            sum += s.end();
            count += 2;
        }
    }
    const Vec2d centroid = count > 0 ? sum / count : Vec2d{0, 0};
    const Vec2d offset = lastWorldPosition_ - centroid;
    const auto base = static_cast<std::int64_t>(sketch.segments().size());
    std::set<SketchSelection> pasted;
    for (const ProfileSegment& s : data.segments) pasted.insert(SketchSelection::segment(sketch.addSegment(s.translated(offset))));
    if (withConstraints) {
        std::unordered_map<std::int64_t, std::int64_t> toSketch;
        for (std::size_t j = 0; j < data.segments.size(); ++j)
            toSketch.emplace(static_cast<std::int64_t>(j), base + static_cast<std::int64_t>(j));
        for (const SketchConstraint& c : data.constraints)
            if (std::optional<SketchConstraint> remapped = DOdi::Sketch::remapConstraintIndices(c, toSketch))
                sketch.addConstraint(*remapped);
    }
    selection = std::move(pasted);
    firstSelectedEndpoint_.reset();
    return EditorAction::multiple(
        {EditorAction::checkpointReached(), EditorAction::selectionChanged(), EditorAction::sketchModified()});
}

}  // namespace zintrel
