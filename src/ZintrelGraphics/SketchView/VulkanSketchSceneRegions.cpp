// Picking closed regions of the sketch as the profiles of an extrude or revolve, and a line as the
// revolve axis; and how the picks are drawn. The regions are found when picking starts and again
// only when the sketch changes; the picks are kept in pick order and drawn anew at every rebuild.
#include <cmath>
#include <limits>

#include "ZintrelGraphics/Scene/VulkanScene.hpp"
#include "ZintrelGraphics/SketchView/SketchStrokes.hpp"
#include "ZintrelGraphics/SketchView/internal/SketchDrawing.hpp"

namespace zintrel {
namespace {

using DOdi::ProfileSegment;
using DOdi::Region;

// Restored profiles match regions whose boxes agree this closely.
constexpr double boxMatchTolerance = 1e-4;
// Lines shorter than this give no axis to pick.
constexpr double degenerateAxisLine = 1e-9;

// The box a profile is matched by: ends of lines; a circle's full extent; an arc's ends and its
// chord midpoint widened by the radius, which over-covers the arc but treats both sides alike.
DOdi::BoundingBox2D matchingBox(const std::vector<ProfileSegment>& segments) {
    DOdi::BoundingBox2D box;
    const auto add = [&](Vec2d p) {
        box.minX = std::min(box.minX, p.x);
        box.minY = std::min(box.minY, p.y);
        box.maxX = std::max(box.maxX, p.x);
        box.maxY = std::max(box.maxY, p.y);
    };
    for (const ProfileSegment& segment : segments) {
        const double r = segment.radius();
        if (segment.isCircle()) {
            add(segment.center() - Vec2d{r, r});
            add(segment.center() + Vec2d{r, r});
            continue;
        }
        add(segment.start());
        add(segment.end());
        if (segment.isGeometricallyArc()) {
            const Vec2d mid = (segment.start() + segment.end()) / 2.0;
            add(mid - Vec2d{r, r});
            add(mid + Vec2d{r, r});
        }
    }
    return box;
}

bool boxesAgree(const DOdi::BoundingBox2D& a, const DOdi::BoundingBox2D& b) {
    return std::abs(a.minX - b.minX) <= boxMatchTolerance && std::abs(a.minY - b.minY) <= boxMatchTolerance &&
           std::abs(a.maxX - b.maxX) <= boxMatchTolerance && std::abs(a.maxY - b.maxY) <= boxMatchTolerance;
}

bool contains(const std::vector<Region>& list, const Region& region) {
    return std::find(list.begin(), list.end(), region) != list.end();
}

}  // namespace

// ---- Entering and leaving ---------------------------------------------------------------------------

void VulkanSketchScene::enterRegionSelectionMode(bool requireAxis) {
    isRegionSelectionMode_ = true;
    requiresAxis_ = requireAxis;
    selectedAxisIndex_.reset();
    selectedBoundaryRegions_.clear();
    selectedHoleRegions_.clear();
    hoveredRegion_.reset();
    regionFinder_.emplace(sketch_);
    if (editor_) {
        applyEditorAction(editor_->setMode(SketchEditorMode::select()));
        applyEditorAction(editor_->clearSelection());
    }
    needsRebuild_ = true;
}

void VulkanSketchScene::exitRegionSelectionMode() {
    isRegionSelectionMode_ = false;
    requiresAxis_ = false;
    selectedAxisIndex_.reset();
    selectedBoundaryRegions_.clear();
    selectedHoleRegions_.clear();
    hoveredRegion_.reset();
    regionFinder_.reset();
    needsRebuild_ = true;
}

const std::vector<Region>& VulkanSketchScene::cachedRegions() const {
    static const std::vector<Region> none;
    return regionFinder_ ? regionFinder_->regions() : none;
}

// Regions found for an earlier sketch would hover and pick outlines the sketch no longer has, and
// hand them on as profiles.
void VulkanSketchScene::refreshRegions() {
    if (!regionFinder_ || regionFinder_->sketch() == sketch_) return;
    regionFinder_.emplace(sketch_);
    const std::vector<Region>& regions = regionFinder_->regions();
    if (hoveredRegion_ && !contains(regions, *hoveredRegion_)) hoveredRegion_.reset();
    for (const bool asHole : {false, true}) {
        std::vector<Region>& list = asHole ? selectedHoleRegions_ : selectedBoundaryRegions_;
        std::vector<Region> gone;
        std::erase_if(list, [&](const Region& region) {
            if (contains(regions, region)) return false;
            gone.push_back(region);
            return true;
        });
        if (onRegionDeselected) {
            for (const Region& region : gone) onRegionDeselected(region, asHole);
        }
    }
}

// ---- Input while picking -----------------------------------------------------------------------------

// A click tries the axis first (when one is wanted), then the region under the pointer; Shift picks
// holes. Everything else but Escape is ignored; the editor sees nothing.
void VulkanSketchScene::handleRegionSelectionInput(const InputEvent& event) {
    if (const auto* down = std::get_if<InputEvent::PointerDown>(&event.value)) {
        if (down->button != PointerButton::left) return;
        const Vec2d p = screenToWorld(down->x, down->y);
        if (requiresAxis_) {
            if (const std::optional<std::int64_t> line = hitTestLineSegment(p)) {
                selectAxis(*line);
                return;
            }
        }
        if (hoveredRegion_) selectCurrentRegion(down->modifiers.contains(KeyModifiers::shift));
    } else if (const auto* move = std::get_if<InputEvent::PointerMove>(&event.value)) {
        updateHoveredRegion(screenToWorld(move->x, move->y));
    } else if (const auto* key = std::get_if<InputEvent::KeyDown>(&event.value)) {
        if (key->key == KeyCode::escape && onEscapePressed) onEscapePressed();
    }
}

// Only a change of region asks for a rebuild.
void VulkanSketchScene::updateHoveredRegion(Vec2d point) {
    std::optional<Region> candidate;
    if (regionFinder_) candidate = regionFinder_->regionContaining(point);
    if (candidate == hoveredRegion_) return;
    hoveredRegion_ = std::move(candidate);
    needsRebuild_ = true;
}

// Picks or un-picks the hovered region in one list; the other list is not consulted, so a region
// can be both a boundary and a hole, and the caller decides what that means.
void VulkanSketchScene::selectCurrentRegion(bool asHole) {
    if (!hoveredRegion_) return;
    const Region region = *hoveredRegion_;
    std::vector<Region>& list = asHole ? selectedHoleRegions_ : selectedBoundaryRegions_;
    if (const auto found = std::find(list.begin(), list.end(), region); found != list.end()) {
        list.erase(found);
        if (onRegionDeselected) onRegionDeselected(region, asHole);
    } else {
        list.push_back(region);
        if (onRegionSelected) onRegionSelected(region, asHole);
    }
    needsRebuild_ = true;
}

void VulkanSketchScene::selectAxis(std::int64_t segmentIndex) {
    const auto count = static_cast<std::int64_t>(sketch_.segments().size());
    if (segmentIndex < 0 || segmentIndex >= count ||
        sketch_.segments()[static_cast<std::size_t>(segmentIndex)].kind() != ProfileSegment::Kind::line)
        return;
    selectedAxisIndex_ = segmentIndex;
    if (onAxisSelected) onAxisSelected(segmentIndex);
    needsRebuild_ = true;
}

// The lowest-numbered line (not chamfer, arc or circle) within the hit threshold of the point.
std::optional<std::int64_t> VulkanSketchScene::hitTestLineSegment(Vec2d point) const {
    const double threshold = static_cast<double>(panZoomCamera_.orthographicSize / 10) * 0.3;
    const std::vector<ProfileSegment>& segments = sketch_.segments();
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const ProfileSegment& s = segments[i];
        if (s.kind() != ProfileSegment::Kind::line) continue;
        const Vec2d d = s.end() - s.start();
        if (!(length(d) > degenerateAxisLine)) continue;
        const double t = std::max(std::min(dot(point - s.start(), d) / dot(d, d), 1.0), 0.0);
        if (length(point - (s.start() + d * t)) < threshold) return static_cast<std::int64_t>(i);
    }
    return std::nullopt;
}

// ---- What the caller reads and restores ---------------------------------------------------------

std::optional<VulkanSketchScene::SelectedProfiles> VulkanSketchScene::getSelectedProfiles() const {
    if (selectedBoundaryRegions_.empty()) return std::nullopt;
    SelectedProfiles profiles;
    for (const Region& region : selectedBoundaryRegions_) profiles.boundaries.push_back(region.profile());
    for (const Region& region : selectedHoleRegions_) profiles.holes.push_back(region.profile());
    return profiles;
}

std::optional<Axis> VulkanSketchScene::getSelectedAxis() const {
    if (!selectedAxisIndex_) return std::nullopt;
    const std::optional<ProfileSegment> segment = sketch_.segment(*selectedAxisIndex_);
    const auto count = static_cast<std::int64_t>(sketch_.segments().size());
    if (!segment || *selectedAxisIndex_ >= count || segment->kind() != ProfileSegment::Kind::line) return std::nullopt;
    const Vec3d origin = sketch_.plane.point(segment->start());
    const Vec3d second = sketch_.plane.point(segment->end());
    return Axis{origin, normalize(second - origin)};
}

void VulkanSketchScene::restoreSelections(const std::vector<DOdi::Profile>& boundaryProfiles,
                                          const std::vector<DOdi::Profile>& holeProfiles,
                                          std::optional<std::int64_t> axisSegmentIndex) {
    if (!isRegionSelectionMode_) return;
    const auto firstMatch = [&](const DOdi::Profile& profile) -> const Region* {
        const DOdi::BoundingBox2D box = matchingBox(profile.segments);
        for (const Region& region : cachedRegions()) {
            if (region.profile().segments.size() != profile.segments.size()) continue;
            if (!boxesAgree(matchingBox(region.profile().segments), box)) continue;
            if (contains(selectedBoundaryRegions_, region)) continue;
            return &region;
        }
        return nullptr;
    };
    for (const DOdi::Profile& profile : boundaryProfiles) {
        if (const Region* region = firstMatch(profile)) selectedBoundaryRegions_.push_back(*region);
    }
    for (const DOdi::Profile& profile : holeProfiles) {
        const Region* region = firstMatch(profile);
        if (region && !contains(selectedHoleRegions_, *region)) selectedHoleRegions_.push_back(*region);
    }
    selectedAxisIndex_ = axisSegmentIndex;
    needsRebuild_ = true;
}

// ---- Drawing ----------------------------------------------------------------------------------------

// The axis line, the hovered region (unless already picked), every boundary filled with every hole
// cut out and outlined, every hole outlined.
void VulkanSketchScene::buildRegionSelectionVisuals(Drawing& drawing) const {
    if (selectedAxisIndex_ && *selectedAxisIndex_ >= 0 &&
        *selectedAxisIndex_ < static_cast<std::int64_t>(sketch_.segments().size())) {
        const ProfileSegment& axis = sketch_.segments()[static_cast<std::size_t>(*selectedAxisIndex_)];
        if (axis.kind() == ProfileSegment::Kind::line)
            drawing.lines.emplace_back(toSingle(axis.start()), toSingle(axis.end()), 0.22F, 4.0F, themeColors_.selected);
    }
    if (hoveredRegion_ && !contains(selectedBoundaryRegions_, *hoveredRegion_) &&
        !contains(selectedHoleRegions_, *hoveredRegion_)) {
        std::vector<Vec2f> ring = tessellateRegionToVertices(*hoveredRegion_);
        if (!ring.empty()) drawing.polygons.emplace_back(std::move(ring), std::vector<std::vector<Vec2f>>{}, 0.01F,
                                                         themeColors_.regionHover);
        buildRegionOutline(*hoveredRegion_, drawing.lines, 0.2F, themeColors_.regionHoverOutline);
    }
    std::vector<std::vector<Vec2f>> holes;
    for (const Region& hole : selectedHoleRegions_) {
        std::vector<Vec2f> ring = tessellateRegionToVertices(hole);
        if (!ring.empty()) holes.push_back(std::move(ring));
    }
    for (const Region& boundary : selectedBoundaryRegions_) {
        std::vector<Vec2f> ring = tessellateRegionToVertices(boundary);
        if (!ring.empty()) drawing.polygons.emplace_back(std::move(ring), holes, 0.01F, themeColors_.regionBoundary);
        buildRegionOutline(boundary, drawing.lines, 0.2F, themeColors_.regionBoundaryOutline);
    }
    for (const Region& hole : selectedHoleRegions_)
        buildRegionOutline(hole, drawing.lines, 0.2F, themeColors_.regionHoleOutline);
}

}  // namespace zintrel
